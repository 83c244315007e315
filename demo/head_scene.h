// The loading screen and the head scene: the loading picture in the picture band with a pig's
// head in front of it, seen by a camera that circles the head.
#pragma once

// The camera angle the loading ends with, which part 0 shows.
inline constexpr float kHeadRestAngle = -90.0f;

// "DiffuseColor" of the six head parts "g1" to "g6", in drawing order (r, g, b, a).
extern const float kHeadPartColors[6][4];

// Clears the back buffer and draws the whole picture with the camera `angleDegrees` around the
// vertical axis (0 in front of the head at +z, 90 at +x), inside the scene the caller opened.
// It depends on the angle alone: the loading frames and part 0 draw it.
void drawHeadScene(float angleDegrees);
