// Part three, the end still: "endscreen" over the last feedback picture the end screen left
// in feedbackA.
#pragma once

#include "demo/frame.h"

// Clears the back buffer and draws the still, inside the scene the caller opened.
void drawEndStill(const Frame& frame);
