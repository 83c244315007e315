// Which frames a capture draws. Frames lie on the grid from + k / fps. A video or a PNG
// sequence draws every frame of its span; stills draw only the history their pictures depend
// on: the end screen's feedback loop (part 2) carries state from frame to frame, part 3 shows
// its last picture, and each part-2 frame reads part 1's last picture from the scene target.
// Every other frame is skipped, with only its CPU-side track and camera update.
#pragma once

#include <cstdint>
#include <vector>

// Frames of a span: the frames whose times lie in [from, to).
int64_t spanFrameCount(double from, double to, int fps);

// The frame on screen at music time `seconds`: the last one whose time is not later (up to a
// millionth of a frame, so that a time written in decimals hits its frame).
int64_t frameAtTime(double from, int fps, double seconds);

// `parts[k]` is the part the "part" track selects at frame k; `stills` are frame indices below
// parts.size(). Returns, for every frame, whether it must be drawn so that each still shows
// what a run drawing every frame shows.
std::vector<bool> framesToDraw(const std::vector<int>& parts, const std::vector<int64_t>& stills);
