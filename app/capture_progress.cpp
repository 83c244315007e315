/*
 * Draws a one-line progress report on standard error and rewrites it in place with a carriage
 * return. update throttles redraws to one every 200 ms after the first, finish always draws and
 * then ends the line, and both do nothing when the bar was built disabled.
 */
#include "app/capture_progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

std::string clock(double seconds) {
    // Rounds to whole seconds and clamps negatives to zero: 125.6 s becomes 126, printed as 2:06.
    const long whole = seconds < 0 ? 0 : (long)(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

}  // namespace

bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

// A zero or negative total becomes 1, so the fill and time-left divisions never divide by zero.
ProgressBar::ProgressBar(int64_t total, bool enabled)
    : total(total > 0 ? total : 1), enabled(enabled), start(std::chrono::steady_clock::now()), lastDraw(start) {}

void ProgressBar::update(int64_t done) {
    if (!enabled)
        return;
    const auto now = std::chrono::steady_clock::now();
    // The first draw is never throttled, because drawn starts false.
    if (drawn && now - lastDraw < kRedrawInterval)
        return;
    lastDraw = now;
    draw(done);
}

void ProgressBar::finish(int64_t done) {
    if (!enabled)
        return;
    draw(done);
    std::fputc('\n', stderr);
    drawn = false;
}

void ProgressBar::draw(int64_t done) {
    drawn = true;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = elapsed > 0 ? done / elapsed : 0.0;
    // The filled cells scale with done over total: 45 of 90 frames fills 15 of the 30 cells.
    const int filled = (int)(kBarWidth * done / total);
    std::string bar(filled, '#');
    bar.resize(kBarWidth, '-');
    // The time left is the remaining frames over the measured rate; while no frame is done the
    // rate is 0 and "?" is shown.
    const std::string left = rate > 0 ? clock((total - done) / rate) : "?";
    std::fprintf(stderr, "\r[%s] %lld/%lld frames  %.1f fps  %s left ", bar.c_str(), (long long)done,
                 (long long)total, rate, left.c_str());
    std::fflush(stderr);
}
