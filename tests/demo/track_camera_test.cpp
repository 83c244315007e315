// TrackCamera steered by the camera tracks of a frame.
#include "demo/track_camera.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "math/camera.h"

namespace {

// TrackCamera is a global, and camera mode 1 keeps whatever view it last had. The fixture
// therefore resets it before and after each test so that no view carries over.
class CameraTracks : public ::testing::Test {
protected:
    void SetUp() override { TrackCamera = Camera(); }
    void TearDown() override { TrackCamera = Camera(); }

    // The fixture's frame refers to tracks, so values written here reach the next
    // updateCameraFromTracks call.
    void setTracks(float mode, float angle, float radius, float height, float fov) {
        tracks[trackIndex(SyncTrack::CameraMode)] = mode;
        tracks[trackIndex(SyncTrack::Camera1)] = angle;
        tracks[trackIndex(SyncTrack::Camera2)] = radius;
        tracks[trackIndex(SyncTrack::Camera3)] = height;
        tracks[trackIndex(SyncTrack::Fov)] = fov;
    }

    // Zero-initialised, so every track that setTracks does not write reads 0.
    float tracks[kSyncTrackCount] = {};
    const Frame frame{0.0f, 0.0f, tracks, {}};
};

TEST_F(CameraTracks, OrbitPlacesTheEyeOppositeTheAngle) {
    struct Case {
        float angle;
        float x, z;
    } cases[] = {{0.0f, 0.0f, -10.0f}, {90.0f, -10.0f, 0.0f}, {180.0f, 0.0f, 10.0f}};
    for (const Case& c : cases) {
        setTracks(0.0f, c.angle, 10.0f, 2.0f, 90.0f);
        updateCameraFromTracks(frame);
        EXPECT_NEAR(TrackCamera.eye.x, c.x, 1e-5f) << c.angle;
        EXPECT_EQ(TrackCamera.eye.y, 2.0f);
        EXPECT_NEAR(TrackCamera.eye.z, c.z, 1e-5f) << c.angle;
        EXPECT_EQ(TrackCamera.at, D3DXVECTOR3(0, 0, 0));
        // A fov track of 90 degrees becomes 1.5707964, which is pi/2 in single precision.
        EXPECT_EQ(TrackCamera.fov, 1.5707964f);
    }
    // The exact single-precision residue of sin(pi) shows in x.
    setTracks(0.0f, 0.0f, 10.0f, 2.0f, 90.0f);
    updateCameraFromTracks(frame);
    // The float sin of pi is about -8.74e-8; scaled by the radius of 10 it gives about -8.74e-7.
    EXPECT_NEAR(TrackCamera.eye.x, -8.74e-7f, 1e-8f);
}

TEST_F(CameraTracks, ModesTruncateTowardZero) {
    // 0.9 truncates to mode 0, so the camera orbits.
    setTracks(0.9f, 0.0f, 10.0f, 2.0f, 90.0f);
    updateCameraFromTracks(frame);
    EXPECT_NEAR(TrackCamera.eye.z, -10.0f, 1e-5f);

    // -0.5 truncates to 0, not -1, so this is still an orbit; 180 degrees puts the eye at z = +10.
    setTracks(-0.5f, 180.0f, 10.0f, 2.0f, 90.0f);
    updateCameraFromTracks(frame);
    EXPECT_NEAR(TrackCamera.eye.z, 10.0f, 1e-5f);

    // Mode 1 freezes the last view, whatever the other tracks do.
    setTracks(1.7f, 90.0f, 3.0f, 7.0f, 45.0f);
    updateCameraFromTracks(frame);
    // The eye is still at z = 10 from the previous call, and fov is still pi/2, although these
    // tracks ask for 45 degrees and other positions.
    EXPECT_NEAR(TrackCamera.eye.z, 10.0f, 1e-5f);
    EXPECT_EQ(TrackCamera.fov, 1.5707964f);
}

TEST_F(CameraTracks, InvalidModesPrintAndKeepTheView) {
    setTracks(0.0f, 0.0f, 10.0f, 2.0f, 90.0f);
    updateCameraFromTracks(frame);
    const D3DXVECTOR3 eye = TrackCamera.eye;
    // 2.0 and -1.2 truncate to 2 and -1, and the printed message shows each in brackets.
    for (auto [mode, text] : {std::pair{2.0f, "[2]"}, std::pair{-1.2f, "[-1]"}}) {
        tracks[trackIndex(SyncTrack::CameraMode)] = mode;
        // Only this one call's output is captured, so the message is compared character for
        // character.
        testing::internal::CaptureStdout();
        updateCameraFromTracks(frame);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, std::string("no valdi cameramode selected ") + text + "\n");
        EXPECT_EQ(TrackCamera.eye, eye);
    }
}

}  // namespace
