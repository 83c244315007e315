// Demo content: loading behind the turning loading screen, and the per-frame part dispatcher.
#pragma once

// Loads every effect, texture, mesh and render target the scenes need, presenting seven
// loading-screen frames between the steps.
void loadDemo();

// Draws and presents one frame of the part the "part" track selects, for the music position
// `time` in seconds.
void drawFrame(float time);


// The head scene's effect file, as a registration list ("pig"); loadDemo compiles it first.
extern const char* const kHeadEffectList[];
