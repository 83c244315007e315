// The part dispatcher: the part track truncated toward zero picks the scene; a number without
// a scene is said on the console and shown as a red screen.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "demo/content.h"
#include "demo/demo.h"
#include "demo_env.h"
#include "math/camera.h"
#include "stdout_hook.h"
#include "sync/device.h"

namespace {

struct DispatchCase {
    float part;
    int scene;  // 0 head, 1 part one, or -1 for the red screen
    const char* line;
};

class Dispatch : public testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, TruncatesThePartTrackAndDrawsOneFrame) {
    const DispatchCase& c = GetParam();
    syncValue(SyncTrack::Part) = c.part;
    TrackCamera.aspect = 0.0f;  // only part one sets it, to the band's aspect
    takePresentCount();
    StdoutHook console;
    drawFrame(20.0f);
    EXPECT_EQ(console.text(), c.line);
    EXPECT_EQ(takePresentCount(), 1);

    const Pixels frame = readBackBuffer();
    const bool red = (frame.at(kSceneWidth / 2, kSceneHeight / 2) & 0xFFFFFF) == 0xFF0000 &&
                     (frame.at(0, 0) & 0xFFFFFF) == 0xFF0000;
    EXPECT_EQ(red, c.scene == -1);
    if (c.scene == -1)
        return;
    EXPECT_EQ(TrackCamera.aspect == (float)kSceneWidth / (float)kSceneBand, c.scene == 1);
}

INSTANTIATE_TEST_SUITE_P(
    PartTrack, Dispatch,
    testing::Values(DispatchCase{0.999f, 0, ""}, DispatchCase{1.0f, 1, ""}, DispatchCase{-0.5f, 0, ""},
                    DispatchCase{4.0f, -1, "no part selected =4\n"}, DispatchCase{-1.0f, -1, "no part selected =-1\n"},
                    DispatchCase{std::numeric_limits<float>::quiet_NaN(), -1, "no part selected =-2147483648\n"}));

}  // namespace
