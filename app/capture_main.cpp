// orlunde_capture: plays the demo offscreen on a frame-stepped timer and writes it as an MP4
// with the music, as a numbered PNG sequence, or as single stills. Settings come from the
// command line (captureUsage); the demo's own loading, tracks and frame loop do the rest.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "app/capture_options.h"
#include "app/capture_output.h"
#include "app/capture_plan.h"
#include "app/capture_progress.h"
#include "app/capture_run.h"
#include "app/content_root.h"
#include "app/offline.h"
#include "demo/content.h"
#include "demo/demo.h"
#include "gfx/host.h"
#include "platform/d3d9_gl.h"
#include "platform/heap_policy.h"
#include "sync/stepped_timer.h"
#include "sync/tune.h"

namespace {

constexpr int kFailed = 1;
constexpr int kRefused = 2;

using Clock = std::chrono::steady_clock;

void stopOnSignal(int) { captureInterrupted = 1; }

int refuse(const std::string& message) {
    std::fprintf(stderr, "orlunde_capture: %s (see --help)\n", message.c_str());
    return kRefused;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "orlunde_capture: %s\n", message.c_str());
    return kFailed;
}

// The offscreen device for the options' size and band, and the multisampling it supports.
std::string openDevice(const CaptureOptions& options, IDirect3D9*& d3d, bool& refused) {
    refused = false;
    {
        QuietStdout quiet;  // the band computation prints its result
        setOfflineDisplay(options.width, options.height, (uint32_t)options.msaa, options.aspectRatio);
    }
    if (FAILED(d3d9glCreateOffscreenDevice((UINT)options.width, (UINT)options.height, &d3d, &d3dDevice)))
        return "no Direct3D device of " + std::to_string(options.width) + " x " + std::to_string(options.height) +
               " (OpenGL 4.5 through EGL is needed)";
    if (options.msaa > 0 && FAILED(d3d->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL,
                                                                   D3DFMT_X8R8G8B8, FALSE,
                                                                   (D3DMULTISAMPLE_TYPE)options.msaa, nullptr))) {
        refused = true;
        return "--msaa: " + std::to_string(options.msaa) + " samples are not supported by this device";
    }
    return {};
}

// Every effect that failed to compile while loading, with the compiler's messages; empty when
// all compiled. The capture has no one to ask, so a failure gives up and ends the run.
std::string brokenEffects() {
    std::string problems;
    std::set<std::string> said;  // "general" is compiled twice, by the quad and the main list
    for (const EffectFailure& failure : effectFailures()) {
        if (!said.insert(failure.path).second)
            continue;
        problems += std::string("the effect ") + failure.path + " does not compile";
        if (!failure.messages.empty())
            problems += ":\n" + failure.messages;
        problems += "\n";
    }
    if (!problems.empty())
        problems.pop_back();
    return problems;
}

std::vector<int64_t> stillFrames(const CaptureOptions& options) {
    std::vector<int64_t> frames;
    for (double seconds : options.stills)
        frames.push_back(frameAtTime(options.from, options.fps, seconds));
    return frames;
}

std::unique_ptr<FrameSink> openOutput(const CaptureOptions& options, int64_t frames, std::string& error) {
    if (!options.video())
        return openPictureFolder(options.out, options.width, options.height, error);
    VideoSettings video;
    video.path = options.out;
    video.width = options.width;
    video.height = options.height;
    video.fps = options.fps;
    video.from = options.from;
    video.frames = frames;
    return startVideo(video, error);
}

void report(const CaptureOptions& options, const CaptureResult& result, double seconds, double waited) {
    std::printf("orlunde_capture: %lld frames written to %s (%lld drawn) in %.1f s, %.1f frames per second; "
                "%.1f s waiting for the output\n",
                (long long)result.written, options.out.c_str(), (long long)result.drawn, seconds,
                seconds > 0 ? result.drawn / seconds : 0.0, waited);
    if (!options.video())
        for (double still : options.stills)
            std::printf("  %.3f s: %s\n", still, pictureName(frameAtTime(options.from, options.fps, still)).c_str());
}

// Opens the output, loads the demo, runs the schedule into the output, and completes or
// abandons it.
int capture(const CaptureOptions& options) {
    const bool stills = !options.stills.empty();
    const int64_t spanFrames = spanFrameCount(options.from, options.to, options.fps);
    std::string error;
    std::unique_ptr<FrameSink> sink = openOutput(options, spanFrames, error);  // before the long loading
    if (!sink)
        return fail(error);

    SteppedTimer clock(options.from, options.fps, kTempo, kRowsPerBeat);
    std::unique_ptr<sync::Device> device;
    std::vector<FrameAction> schedule;
    {
        QuietStdout quiet;  // the demo's loading lines
        loadDemo();
        device = bindDemoTracks(&clock);
        releaseLoadingMemory();
        schedule = stills ? outputStills(options.from, options.fps, stillFrames(options)) : outputEveryFrame(spanFrames);
    }
    if (std::string broken = brokenEffects(); !broken.empty()) {
        sink->abandon();
        return fail(broken);
    }
    int64_t drawnTotal = 0;
    for (FrameAction action : schedule)
        drawnTotal += action != FrameAction::Track;

    FrameWriter writer(*sink, (size_t)options.width * options.height);
    ProgressBar progress(drawnTotal, stderrIsTerminal());
    const Clock::time_point start = Clock::now();
    CaptureResult result;
    {
        QuietStdout quiet;  // the scenes' diagnostic lines
        result = runCapture(schedule, options.from, options.fps, *device, &writer, &progress);
    }
    const bool written = writer.drain();
    progress.finish(result.drawn);
    if (!written || !result.complete) {
        sink->abandon();
        if (!written)
            return fail(sink->error().empty() ? "the output failed" : sink->error());
        return fail(captureInterrupted ? "interrupted; nothing was kept" : "a frame could not be read back");
    }
    if (!sink->finish())
        return fail(sink->error());
    report(options, result, std::chrono::duration<double>(Clock::now() - start).count(), writer.waitedSeconds());
    return 0;
}

int run(int argc, char** argv) {
    CaptureOptions options;
    std::string error;
    switch (parseCaptureOptions(argc, argv, options, error)) {
    case ParseResult::Help:
        std::fputs(captureUsage().c_str(), stdout);
        return 0;
    case ParseResult::Version:
        std::printf("orlunde_capture %s\n", ORLUNDE_VERSION);
        return 0;
    case ParseResult::Refused:
        return refuse(error);
    case ParseResult::Run:
        break;
    }
    if (!checkOutputPath(options, error))
        return refuse(error);
    // --out names a place seen from where the viewer started, whichever folder holds the data.
    options.out = (enterContentRoot() / options.out).string();
    if (!std::filesystem::is_regular_file(kMusicPath))
        return fail(std::string(kMusicPath) + " not found: run from the repository root or an installed release");

    // No window and no keyboard: render through EGL, and let message boxes print and return.
    d3d9glUseOffscreenVideo();
    setenv("ORLUNDE_MESSAGEBOX", "stderr", 0);
    signal(SIGPIPE, SIG_IGN);  // a closed encoder pipe is seen as a failed write
    signal(SIGINT, stopOnSignal);
    signal(SIGTERM, stopOnSignal);

    // The device and the content live until the process ends, as in the demo.
    IDirect3D9* d3d = nullptr;
    bool refused = false;
    error = openDevice(options, d3d, refused);
    if (!error.empty())
        return refused ? refuse(error) : fail(error);
    return capture(options);
}

}  // namespace

int main(int argc, char** argv) {
    useReturningAllocator();
    try {
        return run(argc, argv);
    } catch (const std::string& text) {
        return fail(text);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
