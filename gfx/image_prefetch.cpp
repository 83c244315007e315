#include "gfx/image_prefetch.h"

namespace {

ImagePrefetch* active = nullptr;  // the prefetch that serves takePrefetchedImage

}  // namespace

ImagePrefetch::ImagePrefetch(std::initializer_list<const char* const*> lists, unsigned workers, unsigned ahead)
    : ahead(ahead > 0 ? ahead : 1) {
    for (const char* const* list : lists)
        for (int i = 0; list && list[i] && list[i + 1]; i += 2)
            jobs.push_back(Job{list[i], {}, D3D_OK, Job::Waiting});
    for (unsigned w = 0; w < workers && w < jobs.size(); ++w)
        threads.emplace_back([this] { work(); });
    active = this;
}

ImagePrefetch::~ImagePrefetch() {
    if (active == this)
        active = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}

ImagePrefetch::Job* ImagePrefetch::nextWaiting() {
    while (next < jobs.size() && jobs[next].state != Job::Waiting)
        ++next;
    return next < jobs.size() ? &jobs[next] : nullptr;
}

// Each worker decodes the next waiting file, in order, while fewer than `ahead` images are in
// flight. Called with no lock held; holds it except while decoding.
void ImagePrefetch::work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return stopping || (inFlight < ahead && nextWaiting()); });
        if (stopping)
            return;
        Job& job = *nextWaiting();
        job.state = Job::Decoding;
        ++inFlight;
        lock.unlock();
        D3dxImage image;
        const HRESULT result = d3dxDecodeImageFile(job.path.c_str(), image);
        lock.lock();
        if (job.state == Job::Abandoned) {
            job.state = Job::Done;
            --inFlight;
        } else {
            job.image = std::move(image);
            job.result = result;
            job.state = Job::Decoded;
        }
        changed.notify_all();
    }
}

// The loader takes its files in the order it named them: the files before `index` that it has
// not taken were left out (a list that ended at a failure), so their images are let go.
void ImagePrefetch::letGoBefore(std::size_t index) {
    for (std::size_t j = 0; j < index; ++j) {
        Job& job = jobs[j];
        if (job.state == Job::Waiting) {
            job.state = Job::Done;
        } else if (job.state == Job::Decoding) {
            job.state = Job::Abandoned;
        } else if (job.state == Job::Decoded) {
            job.image = D3dxImage{};
            job.state = Job::Done;
            --inFlight;
        }
    }
}

bool ImagePrefetch::take(const char* path, D3dxImage& image, HRESULT& result) {
    std::unique_lock<std::mutex> lock(mutex);
    std::size_t index = 0;
    while (index < jobs.size() && (jobs[index].state == Job::Done || jobs[index].state == Job::Abandoned ||
                                   jobs[index].path != path))
        ++index;
    if (index == jobs.size())
        return false;
    letGoBefore(index);
    Job& job = jobs[index];
    if (job.state == Job::Waiting) {
        // No worker has come to it yet: decoding it here is no slower than waiting.
        job.state = Job::Done;
        lock.unlock();
        changed.notify_all();
        result = d3dxDecodeImageFile(path, image);
        return true;
    }
    changed.wait(lock, [&job] { return job.state == Job::Decoded; });
    image = std::move(job.image);
    result = job.result;
    job.state = Job::Done;
    --inFlight;
    changed.notify_all();
    return true;
}

bool takePrefetchedImage(const char* path, D3dxImage& image, HRESULT& result) {
    return active && path && active->take(path, image, result);
}
