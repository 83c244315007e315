/*
 * Provides the two frame sinks and the writer thread that feeds them. VideoSink starts ffmpeg with
 * raw BGRA frames on a pipe and the music span as a second input, writes to a ".part" name, and
 * renames that file only after ffmpeg exits with status 0. On failure or abandon it reaps or kills
 * ffmpeg and deletes the partial file. PictureFolder writes each frame as its own PNG through the
 * same write-then-rename step. FrameWriter passes a fixed set of buffers between the renderer and
 * its own thread, which writes queued frames to the sink in order; drain reports whether every
 * write succeeded.
 */
#include "app/capture_output.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/picture_file.h"

extern char** environ;

namespace {

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The last lines ffmpeg wrote to its error file, for the failure message.
std::string tailOf(std::FILE* file) {
    // Reads at most the last 600 bytes, so for a 1000-byte file it starts at byte 400, and it
    // trims trailing line ends so the message does not end in blank lines.
    if (!file)
        return {};
    std::fflush(file);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, size > 600 ? size - 600 : 0, SEEK_SET);
    std::string text(600, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string exitText(int status) {
    if (WIFEXITED(status))
        return "ffmpeg exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("ffmpeg was ended by signal ") + strsignal(WTERMSIG(status));
    return "ffmpeg ended abnormally";
}

class VideoSink final : public FrameSink {
public:
    VideoSink(const VideoSettings& settings) : settings(settings), partial(settings.path + ".part") {}
    ~VideoSink() override {
        // A sink destroyed while ffmpeg still runs kills it and removes the partial file, so no
        // unfinished video is left behind.
        if (pid > 0)
            abandon();
        if (errors)
            std::fclose(errors);
    }

    bool start();
    bool write(int64_t, const std::vector<uint32_t>& argb) override;
    bool finish() override;
    void abandon() override;

private:
    std::vector<std::string> arguments() const;
    int wait();
    void fail(const std::string& what);

    VideoSettings settings;
    std::string partial;     // ffmpeg's output until it has succeeded
    pid_t pid = -1;
    int pipeFd = -1;         // ffmpeg's standard input
    std::FILE* errors = nullptr;  // ffmpeg's standard error, kept for the failure message
};

std::vector<std::string> VideoSink::arguments() const {
    // The audio input is cut to the video's length: 7740 frames at 60 fps give -t 129.000000,
    // starting at -ss from.
    const double seconds = double(settings.frames) / settings.fps;
    return {
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostats", "-y",
        // Raw frames on standard input: bytes B, G, R, A per pixel, top row first.
        "-f", "rawvideo", "-pix_fmt", "bgra", "-video_size",
        std::to_string(settings.width) + "x" + std::to_string(settings.height), "-framerate",
        std::to_string(settings.fps), "-i", "pipe:0",
        // The music span that plays under these frames.
        "-ss", fixed(settings.from, 6), "-t", fixed(seconds, 6), "-i", settings.music,
        "-map", "0:v:0", "-map", "1:a:0",
        // superfast keeps the encoder's share of the two cores small beside the renderer.
        "-c:v", "libx264", "-preset", "superfast", "-crf", "18", "-pix_fmt", "yuv420p",
        "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "-f", "mp4", partial,
    };
}

// pipe2 with O_CLOEXEC keeps ffmpeg from inheriting the write end. If ffmpeg held that end open,
// closing pipeFd in finish would never give it end of input. dup2 onto standard input clears the
// flag on the copy ffmpeg reads.
bool VideoSink::start() {
    errors = std::tmpfile();
    int fds[2];
    if (!errors || pipe2(fds, O_CLOEXEC) != 0) {
        message = std::string("cannot set up the encoder: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(errors), STDERR_FILENO);
    const std::vector<std::string> args = arguments();
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // A process group of its own: Ctrl+C reaches the capture, which then ends ffmpeg itself,
    // instead of ffmpeg closing the video as if it were complete.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the read end so that, once ffmpeg exits, writes fail with
    // EPIPE instead of blocking on a pipe with no reader.
    close(fds[0]);
    pipeFd = fds[1];
    if (spawned != 0) {
        pid = -1;
        close(pipeFd);
        pipeFd = -1;
        message = spawned == ENOENT ? "the encoder program ffmpeg was not found (install the ffmpeg package)"
                                    : std::string("cannot start ffmpeg: ") + std::strerror(spawned);
        return false;
    }
    return true;
}

// Frames are sent in order, so the frame index is not needed. On a little-endian host each
// A8R8G8B8 value lies in memory as the bytes B, G, R, A that ffmpeg's bgra input expects.
bool VideoSink::write(int64_t, const std::vector<uint32_t>& argb) {
    if (pipeFd < 0)
        return false;
    const char* data = reinterpret_cast<const char*>(argb.data());
    size_t left = argb.size() * sizeof(uint32_t);
    // write may take only part of a large frame, so the loop continues from where it stopped.
    // EINTR, such as from the SIGINT handler, is retried.
    while (left > 0) {
        const ssize_t n = ::write(pipeFd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A closed pipe: ffmpeg has stopped; its exit status and messages say why.
            fail(std::string("the encoder stopped taking frames (") + std::strerror(errno) + ")");
            return false;
        }
        data += n;
        left -= (size_t)n;
    }
    return true;
}

int VideoSink::wait() {
    int status = 0;
    // Retries waitpid when a signal interrupts it. Setting pid to -1 afterwards keeps the
    // destructor and abandon from killing or waiting a second time.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return status;
}

void VideoSink::fail(const std::string& what) {
    // The pipe is closed before waiting so that ffmpeg sees end of input and exits; otherwise
    // waitpid could block on an ffmpeg still waiting for frames.
    if (pipeFd >= 0)
        close(pipeFd);
    pipeFd = -1;
    std::string detail;
    if (pid > 0)
        detail = exitText(wait());
    const std::string said = tailOf(errors);
    message = what + (detail.empty() ? "" : "; " + detail) + (said.empty() ? "" : ":\n" + said);
    std::remove(partial.c_str());
}

bool VideoSink::finish() {
    // A sink whose pid was already reset by fail or abandon has no encoder left to finish, and
    // fail has already set the message.
    if (pid <= 0)
        return false;
    // Closing standard input is ffmpeg's signal that the frames have ended; it then writes the
    // file's index, which +faststart moves to the front.
    close(pipeFd);
    pipeFd = -1;
    const int status = wait();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string said = tailOf(errors);
        message = "the encoder failed: " + exitText(status) + (said.empty() ? "" : ":\n" + said);
        std::remove(partial.c_str());
        return false;
    }
    if (std::rename(partial.c_str(), settings.path.c_str()) != 0) {
        message = "cannot name the video " + settings.path + ": " + std::strerror(errno);
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

void VideoSink::abandon() {
    if (pipeFd >= 0)
        close(pipeFd);
    pipeFd = -1;
    if (pid > 0) {
        // SIGKILL stops ffmpeg before it can close the file as a complete video; the wait that
        // follows reaps the process. A second call only removes the partial name again.
        kill(pid, SIGKILL);
        wait();
    }
    std::remove(partial.c_str());
}

class PictureFolder final : public FrameSink {
public:
    PictureFolder(std::string folder, int width, int height) : folder(std::move(folder)), width(width), height(height) {}

    bool write(int64_t frame, const std::vector<uint32_t>& argb) override {
        // A picture gets its name only once it is complete.
        const std::string path = (std::filesystem::path(folder) / pictureName(frame)).string();
        const std::string partial = path + ".part";
        if (!writePngFile(partial, argb.data(), width, height, message)) {
            std::remove(partial.c_str());
            return false;
        }
        if (std::rename(partial.c_str(), path.c_str()) != 0) {
            message = path + ": " + std::strerror(errno);
            std::remove(partial.c_str());
            return false;
        }
        return true;
    }
    // Each picture is complete once renamed, so there is nothing left to finish, and pictures
    // already written stay when the output is abandoned.
    bool finish() override { return true; }
    void abandon() override {}

private:
    std::string folder;
    int width, height;
};

}  // namespace

std::unique_ptr<FrameSink> startVideo(const VideoSettings& settings, std::string& error) {
    auto sink = std::make_unique<VideoSink>(settings);
    if (sink->start())
        return sink;
    // When start fails, the sink is destroyed here, and its destructor closes the error file.
    error = sink->error();
    return nullptr;
}

std::unique_ptr<FrameSink> openPictureFolder(const std::string& folder, int width, int height, std::string& error) {
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    // Also refuses a path that exists but is not a folder.
    if (code || !std::filesystem::is_directory(folder)) {
        error = "cannot make the folder " + folder + (code ? ": " + code.message() : "");
        return nullptr;
    }
    return std::make_unique<PictureFolder>(folder, width, height);
}

std::string pictureName(int64_t frame) {
    char name[32];
    // Pads to six digits, so frame 42 gives frame_000042.png; an index of seven digits or more
    // just widens the name.
    std::snprintf(name, sizeof name, "frame_%06lld.png", (long long)frame);
    return name;
}

// All buffers are allocated at full frame size up front. The thread starts last, after every
// member it uses has been constructed.
FrameWriter::FrameWriter(FrameSink& sink, size_t pixelsPerFrame, int buffers) : sink(sink) {
    for (int i = 0; i < buffers; ++i)
        free.emplace_back(pixelsPerFrame);
    thread = std::thread(&FrameWriter::run, this);
}

// Joining here keeps the thread from outliving the mutex, queue and sink reference; drain only
// joins once.
FrameWriter::~FrameWriter() { drain(); }

std::vector<uint32_t> FrameWriter::takeBuffer() {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return !free.empty(); });
    // Counts only the time blocked because every buffer was queued or being written.
    waited += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<uint32_t> buffer = std::move(free.back());
    free.pop_back();
    return buffer;
}

bool FrameWriter::submit(int64_t frame, std::vector<uint32_t>&& argb) {
    std::lock_guard lock(mutex);
    if (sinkFailed) {
        // After a failure the buffer goes back to the pool unwritten, so the pool keeps its size
        // and a later takeBuffer does not wait forever.
        free.push_back(std::move(argb));
        return false;
    }
    queue.push_back({frame, std::move(argb)});
    changed.notify_all();
    return true;
}

bool FrameWriter::drain() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
        changed.notify_all();
    }
    // run returns only once the queue is empty, so every frame submitted before drain is written,
    // or skipped after a failure, before the join returns.
    if (thread.joinable())
        thread.join();
    return !sinkFailed;
}

bool FrameWriter::failed() {
    std::lock_guard lock(mutex);
    return sinkFailed;
}

void FrameWriter::run() {
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [&] { return stopping || !queue.empty(); });
        // Reached empty only when stopping is set, because the wait ends on either condition.
        if (queue.empty())
            return;
        Queued next = std::move(queue.front());
        queue.pop_front();
        const bool skip = sinkFailed;
        // The lock is released during the slow write so that the renderer can take buffers and
        // submit frames at the same time.
        lock.unlock();
        // Once one write has failed, later frames are dropped without touching the sink, while
        // their buffers are still recycled below.
        const bool written = skip || sink.write(next.frame, next.argb);
        lock.lock();
        if (!written)
            sinkFailed = true;
        free.push_back(std::move(next.argb));
        // Wakes a takeBuffer waiting for this buffer, as well as the loop itself.
        changed.notify_all();
    }
}
