#include "app/capture_plan.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kPartOne = 1;
constexpr int kEndScreen = 2;  // the feedback loop
constexpr int kEndStill = 3;   // shows the feedback loop's last picture

}  // namespace

int64_t spanFrameCount(double from, double to, int fps) {
    if (to <= from || fps <= 0)
        return 0;
    return (int64_t)std::ceil((to - from) * fps - 1e-6);
}

int64_t frameAtTime(double from, int fps, double seconds) {
    return std::max<int64_t>(0, (int64_t)std::floor((seconds - from) * fps + 1e-6));
}

std::vector<bool> framesToDraw(const std::vector<int>& parts, const std::vector<int64_t>& stills) {
    const int64_t count = (int64_t)parts.size();
    std::vector<bool> draw(parts.size(), false);
    int64_t feedbackUntil = -1;  // every part-2 frame up to here feeds a still
    for (int64_t still : stills) {
        if (still < 0 || still >= count)
            continue;
        draw[still] = true;
        if (parts[still] == kEndScreen || parts[still] == kEndStill)
            feedbackUntil = std::max(feedbackUntil, still);
    }
    for (int64_t k = 0; k <= feedbackUntil; ++k)
        if (parts[k] == kEndScreen)
            draw[k] = true;
    // Each drawn part-2 frame reads the last part-1 picture before it.
    int64_t lastPartOne = -1;
    for (int64_t k = 0; k < count; ++k) {
        if (parts[k] == kPartOne)
            lastPartOne = k;
        else if (parts[k] == kEndScreen && draw[k] && lastPartOne >= 0)
            draw[lastPartOne] = true;
    }
    return draw;
}
