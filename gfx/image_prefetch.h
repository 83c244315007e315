// Pictures decoded on worker threads while loading goes on. The loader names the image files
// it is about to load; workers decode them in that order (touching no device) while the main
// thread compiles effects and draws the loading frames, and the texture library takes each
// decoded image when it comes to that file and creates the texture on the device's thread.
// Only a few decoded images wait at a time, so that decoding ahead does not raise the peak
// memory of loading.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3dx9tex.h"

class ImagePrefetch {
public:
    // Starts decoding the path of every pair of the registration lists (path, name, ..., null),
    // in order, on `workers` threads, with at most `ahead` decoded images waiting to be taken.
    // While it lives, takePrefetchedImage serves them.
    ImagePrefetch(std::initializer_list<const char* const*> lists, unsigned workers, unsigned ahead);
    // Stops the workers after the images they are decoding; images nobody took are dropped.
    ~ImagePrefetch();
    ImagePrefetch(const ImagePrefetch&) = delete;
    ImagePrefetch& operator=(const ImagePrefetch&) = delete;

    // The decoded image of `path` and the decoder's result, waiting for it if it is still being
    // decoded; false when `path` is not one of the files, or was taken already.
    bool take(const char* path, D3dxImage& image, HRESULT& result);

private:
    struct Job {
        std::string path;
        D3dxImage image;
        HRESULT result = D3D_OK;
        // Abandoned: let go while a worker decodes it; Done: taken or let go.
        enum { Waiting, Decoding, Decoded, Abandoned, Done } state = Waiting;
    };

    void work();
    Job* nextWaiting();
    void letGoBefore(std::size_t index);

    std::vector<Job> jobs;
    std::size_t next = 0;   // no job before it waits for a worker
    unsigned inFlight = 0;  // images being decoded, or decoded and not taken yet
    unsigned ahead;
    bool stopping = false;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread> threads;
};

// The decoded image of `path` from the prefetch that lives now, if there is one and it holds
// that file (see ImagePrefetch::take); false otherwise.
bool takePrefetchedImage(const char* path, D3dxImage& image, HRESULT& result);
