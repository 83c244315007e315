/*
 * Builds per-frame schedules and runs the demo's frame loop over them on a frame-stepped timer.
 * outputStills reads the part track frame by frame, asks framesToDraw which frames feed the
 * stills, and marks the frames Track, Draw or Output. runCapture steps CaptureHost through
 * runFrameLoop: drawFrame draws or only moves the camera, endFrame reads Output frames back into
 * the writer and advances the timer, and drainMessages ends the loop.
 */
#include "app/capture_run.h"

#include <algorithm>

#include "app/capture_output.h"
#include "app/capture_plan.h"
#include "app/capture_progress.h"
#include "app/frame_loop.h"
#include "demo/demo.h"
#include "demo/track_camera.h"
#include "gfx/host.h"
#include "math/transform.h"
#include "platform/d3d9_gl.h"
#include "sync/stepped_timer.h"
#include "sync/tune.h"

// It is written from a signal handler and read in drainMessages, hence volatile sig_atomic_t.
volatile std::sig_atomic_t captureInterrupted = 0;

namespace {

// The frame loop's host: draws or skips each frame, hands output frames to the writer.
struct CaptureHost {
    const std::vector<FrameAction>& schedule;
    SteppedTimer& timer;
    FrameWriter* writer;
    ProgressBar* progress;
    IDirect3DSurface9* backBuffer;
    CaptureResult result;
    bool writerFailed = false;

    // The index stays inside the schedule because drainMessages stops the loop as soon as the
    // advanced index reaches its size.
    FrameAction action() const { return schedule[(size_t)timer.frameIndex()]; }

    void drawFrame(float seconds) {
        if (action() == FrameAction::Track) {
            // The camera may hold its last view, so it follows every frame.
            updateCameraFromTracks(currentFrame(seconds));
            return;
        }
        ::drawFrame(seconds);
        ++result.drawn;
    }

    void endFrame() {
        // With a null writer, Output frames are drawn but not read back or counted as written.
        if (action() == FrameAction::Output && writer)
            writeFrame();
        // Track-only frames skip the update, and the bar is fed the drawn count, not the frame
        // index.
        if (progress && action() != FrameAction::Track)
            progress->update(result.drawn);
        timer.advanceFrame();
    }

    void writeFrame() {
        // A failed read-back or a refused submit sets writerFailed, which ends the loop at the
        // next drainMessages.
        std::vector<uint32_t> pixels = writer->takeBuffer();
        if (FAILED(d3d9glReadSurface(backBuffer, pixels, nullptr, nullptr)) ||
            !writer->submit(timer.frameIndex(), std::move(pixels))) {
            writerFailed = true;
            return;
        }
        ++result.written;
    }

    // No reloads or audio run during a capture, but the loop still calls these hooks every frame.
    void serveReloads() {}
    void updateAudio() {}
    bool drainMessages() {
        return writerFailed || captureInterrupted || timer.frameIndex() >= (int64_t)schedule.size();
    }
};

}  // namespace

std::vector<FrameAction> outputEveryFrame(int64_t frames) {
    return std::vector<FrameAction>((size_t)frames, FrameAction::Output);
}

std::vector<FrameAction> outputStills(double from, int fps, const std::vector<int64_t>& stills) {
    // With no stills, last stays -1 and the schedule comes out empty, which runCapture answers
    // with an empty result.
    int64_t last = -1;
    for (int64_t still : stills)
        last = std::max(last, still);
    // The part of each frame up to the last still, read at the row the frame loop reads.
    std::vector<int> parts((size_t)(last + 1));
    // This timer has the same start and rate as runCapture's, so frame k here reads the same row
    // as frame k of the run.
    SteppedTimer timer(from, fps, kTempo, kRowsPerBeat);
    for (int& part : parts) {
        part = truncToInt(SyncTracks[trackIndex(SyncTrack::Part)]->getValue(timer.getRow()));
        timer.advanceFrame();
    }
    const std::vector<bool> draw = framesToDraw(parts, stills);
    std::vector<FrameAction> schedule(parts.size(), FrameAction::Track);
    for (size_t k = 0; k < draw.size(); ++k)
        if (draw[k])
            schedule[k] = FrameAction::Draw;
    // Stills are marked last, so Output overrides Draw.
    for (int64_t still : stills)
        schedule[(size_t)still] = FrameAction::Output;
    return schedule;
}

CaptureResult runCapture(const std::vector<FrameAction>& schedule, double from, int fps, sync::Device& device,
                         FrameWriter* writer, ProgressBar* progress) {
    // Without a schedule or a device, the result stays zero and incomplete.
    if (schedule.empty() || !d3dDevice)
        return {};
    IDirect3DSurface9* backBuffer = nullptr;
    if (FAILED(d3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
        return {};
    SteppedTimer timer(from, fps, kTempo, kRowsPerBeat);
    CaptureHost host{schedule, timer, writer, progress, backBuffer, {}};
    runFrameLoop(timer, device, host);
    d3d9glFinish(d3dDevice);
    backBuffer->Release();
    // An interrupt or a writer failure leaves complete false even though the frames before it were
    // drawn.
    host.result.complete = !host.writerFailed && timer.frameIndex() >= (int64_t)schedule.size();
    return host.result;
}
