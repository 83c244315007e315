// Running the demo without a window: display settings for an offscreen device, the demo's
// sync tracks over any timer, and a quiet standard output while the demo prints its loading
// lines, and a frame-stepped run of the frame loop. Shared by the capture program and the
// benchmarks.
#pragma once

#include <cstdint>
#include <memory>

#include "sync/device.h"

// Fills displaySettings and WIDTH, HEIGHT, RENDERHEIGHT for a windowed back buffer of
// width x height: the picture band follows from the monitor aspect `aspectRatio` as the demo
// computes it; `multiSampleType` is the render targets' D3DMULTISAMPLE_TYPE.
void setOfflineDisplay(int width, int height, uint32_t multiSampleType, float aspectRatio);

// The sync device over the tune's track files driven by `timer`, with its 23 tracks bound into SyncTracks
// in kTrackNames order. Throws a text when there is no device.
std::unique_ptr<sync::Device> bindDemoTracks(sync::Timer* timer);

// Runs the demo's frame loop for `frames` frames on a frame-stepped timer at 60 frames a second
// from `startSeconds`, with `tracks` read at each frame's time, then waits until the GPU has
// finished them.
void runSteppedFrames(sync::Device& tracks, float startSeconds, int frames);

// Sends standard output to /dev/null while it lives (the demo's console lines would mix with
// a program's own output); the previous output is restored, flushed, at its end.
class QuietStdout {
public:
    QuietStdout();
    ~QuietStdout();
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved = -1;
};
