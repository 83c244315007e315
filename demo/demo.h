// The per-frame part dispatcher: the one place that begins the back buffer's scene and
// presents, for the loading frames and for every part.
#pragma once

#include "demo/frame.h"

// Draws and presents one frame of the part the "part" track selects, for the music position
// `time` in seconds, over the current track values.
void drawFrame(float time, const FrameInput& input = {});
// The same for a frame record: the part's update (what moves with time), then its drawing.
void drawFrame(const Frame& frame);

// One loading-screen frame: the head seen from `angleDegrees`, presented.
void presentLoadingFrame(float angleDegrees);
