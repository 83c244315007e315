#include "sync/stepped_timer.h"

#include <cmath>

SteppedTimer::SteppedTimer(double startSeconds, double framesPerSecond, float tempo, int rowsPerBeat)
    : startSeconds(startSeconds),
      framesPerSecond(framesPerSecond > 0.0 ? framesPerSecond : 60.0),
      rowRate(double(tempo) / 60.0 * rowsPerBeat) {}

void SteppedTimer::setRow(float row) {
    // Jump to the frame nearest that row, counted from the start position.
    const double seconds = double(row) / rowRate;
    frame = (int64_t)std::llround((seconds - startSeconds) * framesPerSecond);
}
