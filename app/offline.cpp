/*
 * Prepares and drives runs of the demo with no window. setOfflineDisplay fills the shared display
 * globals, and bindDemoTracks makes a sync device over a caller's timer and binds the demo's
 * tracks to it. QuietStdout points standard output at /dev/null for as long as it lives.
 * runSteppedFrames hands the shared frame loop a host that counts its frames down while the
 * stepped timer moves one frame each time.
 */
#include "app/offline.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/display_settings.h"
#include "app/frame_loop.h"
#include "demo/demo.h"
#include "gfx/host.h"
#include "platform/d3d9_gl.h"
#include "sync/stepped_timer.h"
#include "sync/tune.h"

void setOfflineDisplay(int width, int height, uint32_t multiSampleType, float aspectRatio) {
    displaySettings.width = (uint32_t)width;
    displaySettings.height = (uint32_t)height;
    displaySettings.fullscreen = 0;
    displaySettings.vsync = 1;
    displaySettings.aspectRatio = aspectRatio;
    displaySettings.multiSampleType = multiSampleType;
    displaySettings.computeTargetRect();
    WIDTH = width;
    HEIGHT = height;
    RENDERHEIGHT = (int)displaySettings.renderHeight;
}

std::unique_ptr<sync::Device> bindDemoTracks(sync::Timer* timer) {
    std::unique_ptr<sync::Device> device = createSyncDevice(kSyncBasePath, timer);
    // The error is thrown as a std::string, not a std::exception, so callers have to catch that
    // type.
    if (!device)
        throw std::string("no sync device for ") + kSyncBasePath;
    bindSyncTracks(*device);
    return device;
}

QuietStdout::QuietStdout() {
    // Text already buffered is flushed first, so it reaches the real output rather than /dev/null.
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0)
        return;
    // The real stdout is saved with close-on-exec. If that fails, saved stays -1: stdout is left
    // as it is, and the destructor does nothing.
    saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved >= 0)
        dup2(null, STDOUT_FILENO);
    close(null);
}

QuietStdout::~QuietStdout() {
    if (saved < 0)
        return;
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

namespace {

// The host of a stepped run: it draws each frame, steps the timer, and ends after its frames.
struct SteppedHost {
    SteppedTimer& timer;
    int framesLeft;
    void drawFrame(float seconds) { ::drawFrame(seconds); }
    void endFrame() { timer.advanceFrame(); }
    void serveReloads() {}
    void updateAudio() {}
    // The count drops on each call. With frames = 3, the calls return false, false, then true.
    // With zero or fewer frames, the first call already returns true.
    bool drainMessages() { return --framesLeft <= 0; }
};

}  // namespace

void runSteppedFrames(sync::Device& tracks, float startSeconds, int frames) {
    SteppedTimer timer(startSeconds, 60.0, kTempo, kRowsPerBeat);
    SteppedHost host{timer, frames};
    runFrameLoop(timer, tracks, host);
    d3d9glFinish(d3dDevice);
}
