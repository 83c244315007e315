// What the scenes of "backgroundfx" share: its render states, its per-target parameters and one
// full-screen pass. Part one's background, the end screen's feedback and the end still draw
// through it.
#pragma once

#include "demo/frame.h"
#include "platform/d3dx9effect.h"

// The passes of "backgroundfx".
enum BackgroundPass : unsigned {
    kSeedPass = 0,        // the end screen's feedback seeded from part one's picture
    kStepPass = 1,        // one feedback step
    kCompositePass = 2,   // the feedback onto the back buffer
    kBackgroundPass = 3,  // part one's background
    kStillPass = 4,       // the end still
};

// Screen-quad states (no blending, no culling, no depth) and "backgroundfx" made current; null
// when it is missing (the lookup has reported it).
ID3DXEffect* useBackgroundEffect();
// The projection and texel size of a target `height` rows high, the music time and the tracks.
void setBackgroundParameters(ID3DXEffect* effect, int height, const Frame& frame);
// One full-screen pass of the current effect of mainEffects.
void drawBackgroundPass(unsigned pass);
// Clears the bound target to black and its depth to far.
void clearToBlack();
