// A timer that runs on frames instead of the music: every frame moves the position by exactly
// one frame's duration, however long the frame took to draw. Benchmarks and offline rendering
// use it so that each frame stands at an exact music time.
#pragma once

#include <cstdint>

#include "sync/timer.h"

class SteppedTimer final : public sync::Timer {
public:
    // Starts at `startSeconds` and moves by 1 / framesPerSecond at each advanceFrame().
    SteppedTimer(double startSeconds, double framesPerSecond, float tempo, int rowsPerBeat);

    void pause() override { playing = false; }
    void play() override { playing = true; }
    // Rows and seconds round to float exactly as the music timer's readings do.
    float getRow() override { return float(double(getSeconds()) * rowRate); }
    void setRow(float row) override;
    bool isPlaying() override { return playing; }
    float getSeconds() const { return float(startSeconds + double(frame) / framesPerSecond); }

    // The next frame, while playing; the position is computed from the frame count, so no
    // rounding error accumulates over a long run.
    void advanceFrame() {
        if (playing)
            ++frame;
    }
    int64_t frameIndex() const { return frame; }

private:
    double startSeconds;
    double framesPerSecond;
    double rowRate;
    int64_t frame = 0;
    bool playing = true;
};
