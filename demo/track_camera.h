// TrackCamera steered by the camera tracks.
#pragma once

#include "demo/frame.h"

// Reads camera_mode, camera_1..3 and fov and updates TrackCamera: mode 0 orbits the origin,
// mode 1 keeps the last view, any other mode is said on the console and changes nothing.
void updateCameraFromTracks(const Frame& frame);
