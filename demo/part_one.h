// Part one: 200 copies of the star mesh "shape" in one hardware-instanced draw through "part1",
// over the animated background of "backgroundfx", both drawn into sceneTarget, then composited
// into the picture band of the back buffer under the vignetting overlay. Each frame depends on
// its music time and tracks alone.
#pragma once

#include <cstdint>

#include "demo/frame.h"

// An integer hash onto (-1, 1], the same for the same argument on every machine.
float hashNoise(int32_t n);

// Fills and binds the instance stream and issues the instanced draw; inside a pass of "part1".
void drawShapes();
// sceneTarget drawn anew: its background, then the shapes over it.
void drawPartOneTargets(const Frame& frame);
// sceneTarget composited into the band and the overlay over it, inside the scene the caller
// opened.
void drawPartOneScreen(const Frame& frame);
