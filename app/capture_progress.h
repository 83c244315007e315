// A one-line progress bar on standard error: frames done, frames per second and the time
// left. Silent when standard error is not a terminal (a log file, a pipe, a test).
#pragma once

#include <chrono>
#include <cstdint>

class ProgressBar {
public:
    ProgressBar(int64_t total, bool enabled);
    // Redraws at most a few times a second.
    void update(int64_t done);
    // Draws the final state and ends the line.
    void finish(int64_t done);

private:
    void draw(int64_t done);

    int64_t total;
    bool enabled;
    std::chrono::steady_clock::time_point start, lastDraw;
    bool drawn = false;
};

// True when standard error is a terminal.
bool stderrIsTerminal();
