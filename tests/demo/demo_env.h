// One offscreen device for the scene tests, with a letterboxed picture band lower than the
// screen, and the whole demo loaded on it once per test program. Loading is watched: the
// console transcript and, for every presented frame, the head camera's angle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pixels.h"
#include "platform/d3d9.h"

inline constexpr int kSceneWidth = 160;
inline constexpr int kSceneHeight = 120;
inline constexpr int kSceneBand = 90;  // 16:9 of the width: a bar of 15 rows above and below
inline constexpr int kBarRows = (kSceneHeight - kSceneBand) / 2;

struct LoadingFrame {
    float angleDegrees;         // the head camera's angle around the vertical axis
    std::size_t consoleLength;  // how much of the transcript was written before it
};
struct LoadingRecord {
    std::string transcript;
    std::vector<LoadingFrame> frames;
};
const LoadingRecord& loadingRecord();

// Frames presented since the last call.
int takePresentCount();

// Red, green and blue of a pixel, each within `tolerance` of the expected value.
bool nearRgb(uint32_t actual, uint32_t expected, int tolerance);
// True when every pixel of rows [top, bottom) is black.
bool rowsAreBlack(const Pixels& image, int top, int bottom);
