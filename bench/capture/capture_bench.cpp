// What capturing costs over rendering: the same frames at 1280 x 720 with 4x multisampling,
// 60 fps, first only drawn, then drawn, read back and encoded into an MP4 by ffmpeg (in a
// temporary folder, removed afterwards), and the ratio of the two times.
//
//   build/bin/bench_capture [SECONDS_PER_PART]      (from the repository root; default 2)
//
// A span of each part is measured (parts 2 and 3 without their feedback history, which costs
// the same to draw); the times include finishing the GL work and, for the capture, ffmpeg
// writing the last frames and the file.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/capture_output.h"
#include "app/capture_plan.h"
#include "app/capture_run.h"
#include "app/offline.h"
#include "demo/content.h"
#include "demo/demo.h"
#include "gfx/host.h"
#include "platform/d3d9_gl.h"
#include "sync/stepped_timer.h"
#include "sync/tune.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280, kHeight = 720, kMsaa = 4, kFps = 60;
const double kPartStarts[] = {4.0, 58.0, 106.0, 123.0};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double renderOnly(sync::Device& device, double from, int64_t frames) {
    const std::vector<FrameAction> schedule((size_t)frames, FrameAction::Draw);
    const Clock::time_point start = Clock::now();
    runCapture(schedule, from, kFps, device, nullptr, nullptr);
    return secondsSince(start);
}

// Seconds for the capture into `path`; negative when it failed.
double captureVideo(sync::Device& device, double from, int64_t frames, const std::string& path) {
    const Clock::time_point start = Clock::now();
    VideoSettings video{path, kWidth, kHeight, kFps, from, frames};
    std::string error;
    std::unique_ptr<FrameSink> sink = startVideo(video, error);
    if (!sink) {
        std::fprintf(stderr, "bench_capture: %s\n", error.c_str());
        return -1;
    }
    FrameWriter writer(*sink, (size_t)kWidth * kHeight);
    const CaptureResult result = runCapture(outputEveryFrame(frames), from, kFps, device, &writer, nullptr);
    if (!writer.drain() || !result.complete || !sink->finish()) {
        std::fprintf(stderr, "bench_capture: %s\n", sink->error().c_str());
        sink->abandon();
        return -1;
    }
    return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
    const double span = argc > 1 ? std::atof(argv[1]) : 2.0;
    const int64_t frames = spanFrameCount(0.0, span, kFps);
    if (frames <= 0) {
        std::fprintf(stderr, "usage: bench_capture [SECONDS_PER_PART]\n");
        return 2;
    }
    d3d9glUseOffscreenVideo();
    IDirect3D9* d3d = nullptr;
    SteppedTimer clock(0.0, kFps, kTempo, kRowsPerBeat);
    std::unique_ptr<sync::Device> device;
    {
        QuietStdout quiet;
        setOfflineDisplay(kWidth, kHeight, kMsaa, 16.0f / 9.0f);
        if (FAILED(d3d9glCreateOffscreenDevice(kWidth, kHeight, &d3d, &d3dDevice))) {
            std::fprintf(stderr, "bench_capture: no offscreen device\n");
            return 1;
        }
        loadDemo();
        device = bindDemoTracks(&clock);
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "orlunde-bench-capture-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "bench_capture: no temporary folder\n");
        return 1;
    }
    const std::filesystem::path folder = pattern;

    renderOnly(*device, kPartStarts[1], 30);  // warm-up: first use of every pass
    double rendered = 0, captured = 0;
    std::printf("| part span | frames | render only (s) | capture (s) | ratio |\n|---|---|---|---|---|\n");
    for (double from : kPartStarts) {
        const double render = renderOnly(*device, from, frames);
        const double capture = captureVideo(*device, from, frames, (folder / "span.mp4").string());
        if (capture < 0) {
            std::filesystem::remove_all(folder);
            return 1;
        }
        rendered += render;
        captured += capture;
        std::printf("| %.0f-%.0f s | %lld | %.2f | %.2f | %.2f |\n", from, from + span, (long long)frames, render,
                    capture, capture / render);
        std::fflush(stdout);
    }
    std::printf("| all | %lld | %.2f | %.2f | %.2f |\n", (long long)frames * 4, rendered, captured,
                captured / rendered);
    std::filesystem::remove_all(folder);
    return 0;
}
