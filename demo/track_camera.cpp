#include "demo/track_camera.h"

#include <cstdio>

#include "math/camera.h"
#include "math/transform.h"

void updateCameraFromTracks(const Frame& frame) {
    const float camera1 = frame.track(SyncTrack::Camera1);
    const float camera2 = frame.track(SyncTrack::Camera2);
    const float camera3 = frame.track(SyncTrack::Camera3);
    const float fovDegrees = frame.track(SyncTrack::Fov);

    const int mode = truncToInt(frame.track(SyncTrack::CameraMode));
    if (mode == 1) return;  // hold the last view
    if (mode != 0) {
        std::printf("no valdi cameramode selected [%d]\n", mode);
        return;
    }

    // Orbit about the origin: camera_1 is the angle in degrees (the camera stands opposite it),
    // camera_2 the radius, camera_3 the height; the fov track is in degrees.
    const double P = 3.1415927410125732;  // pi rounded to single precision
    const float angle = static_cast<float>((static_cast<double>(camera1) + camera1) * P / 360.0 + P);
    const float radius = camera2;
    const float height = camera3;
    const float fieldOfView = static_cast<float>(static_cast<double>(fovDegrees) * P * 2 / 360.0);
    const float x = sinF(angle) * radius;
    const float z = cosF(angle) * radius;
    TrackCamera.setView(D3DXVECTOR3(x, height, z), D3DXVECTOR3(0.0f, 0.0f, 0.0f), fieldOfView);
}
