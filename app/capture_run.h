// The capture's frame loop: the demo's own loop on a frame-stepped timer, drawing, reading
// back or only updating tracks and camera frame by frame as a schedule says.
#pragma once

#include <csignal>
#include <cstdint>
#include <vector>

#include "sync/device.h"

class FrameWriter;
class ProgressBar;

enum class FrameAction : uint8_t {
    Track,   // tracks and camera only: a frame no output depends on
    Draw,    // drawn, not kept: history an output frame depends on
    Output,  // drawn, read back and written
};

// Every frame of a span, drawn and written.
std::vector<FrameAction> outputEveryFrame(int64_t frames);
// The stills `stills` (frame indices) and the history they depend on; the part each frame
// shows is read from the "part" track, so the tracks must be bound.
std::vector<FrameAction> outputStills(double from, int fps, const std::vector<int64_t>& stills);

// Set from a signal handler: the loop ends after the current frame.
extern volatile std::sig_atomic_t captureInterrupted;

struct CaptureResult {
    int64_t drawn = 0;     // frames drawn
    int64_t written = 0;   // frames handed to the writer
    bool complete = false; // every scheduled frame ran and the writer took each output
};

// Runs the schedule from frame 0 at music time `from`. Output frames are read back from the
// back buffer into `writer` (null: output frames are only drawn). The GL work of the last
// frame is finished before it returns.
CaptureResult runCapture(const std::vector<FrameAction>& schedule, double from, int fps, sync::Device& device,
                         FrameWriter* writer, ProgressBar* progress);
