// The three scenes of "backgroundfx": part one's animated background, the end screen's feedback
// loop with its Q (seed again) and E (raw view) keys, and the end still.
#pragma once

// End-screen feedback state, kept for the whole run.
extern bool feedbackSeeded;      // the feedback buffers have been seeded
extern bool feedbackToggle;      // true: the next step writes feedbackB from feedbackA
extern float lastFeedbackTime;   // music time of the last feedback step

// Part one's background into sceneTarget, inside the scene the caller opened.
void drawPartOneBackground(float time);
// Seeds and steps the feedback loop and composites it onto the back buffer; opens and ends its
// own scenes, does not present.
void drawEndScreen(float time);
// "endscreen" over the last feedback picture, inside the back-buffer scene the caller opened.
void drawEndStill(float time);
