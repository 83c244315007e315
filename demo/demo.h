// The per-frame part dispatcher: the one place that begins the back buffer's scene and
// presents, for the loading frames and for every part.
#pragma once

#include "demo/frame.h"

// Draws and presents one frame of the part the "part" track selects, for the music position
// `time` in seconds, over the current track values.
void drawFrame(float time, const FrameInput& input = {});
// The same for a frame record: updateFrame, then presentFrame.
void drawFrame(const Frame& frame);
// Advances what moves with time for the frame's part: the track camera, and the end screen's
// feedback (its seed, Q, and the step with its gate).
void updateFrame(const Frame& frame);
// Draws and presents the frame's part at the state the last update left. It changes none of
// that state: presenting the same frame twice gives the same picture.
void presentFrame(const Frame& frame);

// Loads every effect, texture, mesh and render target the scenes need (demo/content.h),
// presenting seven loading-screen frames between the steps.
void loadDemo();
