// Where captured frames go: an MP4 made by the ffmpeg program from raw frames on a pipe, or a
// folder of PNG files; and the writer thread that feeds either while the next frame renders.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sync/tune.h"

// A frame is A8R8G8B8 values, top row first, of the capture's width x height.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Takes one frame; false once the output has failed (error() says why).
    virtual bool write(int64_t frame, const std::vector<uint32_t>& argb) = 0;
    // Completes the output after the last frame; false when it could not be completed.
    virtual bool finish() = 0;
    // Gives up: nothing that looks like a complete output is left behind.
    virtual void abandon() = 0;
    const std::string& error() const { return message; }

protected:
    std::string message;
};

struct VideoSettings {
    std::string path;       // the .mp4 to make
    int width = 0, height = 0, fps = 60;
    double from = 0.0;      // music span of the video: from .. from + frames / fps
    int64_t frames = 0;
    std::string music = kMusicPath;
};

// Starts ffmpeg writing to a temporary name beside `settings.path`; the file gets its name
// only once ffmpeg has finished successfully. Null with `error` set when ffmpeg cannot start.
std::unique_ptr<FrameSink> startVideo(const VideoSettings& settings, std::string& error);

// PNG files frame_NNNNNN.png (the frame index) in `folder`, which is created when missing.
// Null with `error` set when the folder cannot be made.
std::unique_ptr<FrameSink> openPictureFolder(const std::string& folder, int width, int height, std::string& error);

// The file name of frame `frame` in a picture folder.
std::string pictureName(int64_t frame);

// Hands frames to a sink on a thread of its own, so that reading back and encoding one frame
// overlap rendering the next. A few buffers circulate: taking one waits while all are queued.
class FrameWriter {
public:
    FrameWriter(FrameSink& sink, size_t pixelsPerFrame, int buffers = 3);
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // A free buffer to read the next frame into.
    std::vector<uint32_t> takeBuffer();
    // Queues a filled buffer; false once the sink has failed.
    bool submit(int64_t frame, std::vector<uint32_t>&& argb);
    // Writes what is queued and stops the thread; false when the sink failed on any frame.
    bool drain();
    bool failed();
    // Seconds the renderer spent waiting for a free buffer (the encoder being behind).
    double waitedSeconds() const { return waited; }

private:
    struct Queued {
        int64_t frame;
        std::vector<uint32_t> argb;
    };
    void run();

    FrameSink& sink;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Queued> queue;
    std::vector<std::vector<uint32_t>> free;
    bool stopping = false;
    bool sinkFailed = false;
    double waited = 0.0;
    std::thread thread;
};
