// Part two, the end screen: a picture fed back into itself through two render textures,
// starting from part one's last picture, and composited onto the back buffer.
#pragma once

#include "demo/frame.h"

// End-screen feedback state, kept for the whole run.
extern bool feedbackSeeded;      // the feedback buffers have been seeded
extern bool feedbackToggle;      // true: the next step writes feedbackB from feedbackA
extern float lastFeedbackTime;   // music time of the last feedback step

// Seeds the feedback on the part's first frame and on Q, and runs one feedback step when the
// music has moved more than 12.5 ms from the last step, in either direction: a jump back in
// time steps once and restarts the gate from there. Opens and ends its own scenes.
void updateEndScreen(const Frame& frame);
// Composites the feedback buffer the last step read onto the back buffer, or with E shows
// feedbackB over the whole screen; inside the scene the caller opened. Changes no state.
void drawEndScreen(const Frame& frame);
