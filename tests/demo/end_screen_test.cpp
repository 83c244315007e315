// The end screen's feedback loop on a scripted clock and scripted keys (the frame's input),
// drawn with a stand-in effect whose passes give colours that tell which buffer was read and
// how many steps ran.
#include <gtest/gtest.h>

#include "demo/content.h"
#include "demo/demo.h"
#include "demo/end_screen.h"
#include "demo_env.h"
#include "gfx/effects.h"
#include "gfx/render_texture.h"
#include "stdout_hook.h"
#include "sync/device.h"

namespace {

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kSeed = 0x00FF00;       // pass 0
constexpr uint32_t kOneStep = 0x40FF00;    // the seed after one step
constexpr uint32_t kTwoSteps = 0x80FF00;   // after two

// Puts the stand-in effect in front of the real "backgroundfx", so that lookups find it.
class EndScreen : public testing::Test {
protected:
    void SetUp() override {
        static const char* const list[] = {"tests/fixtures/demo_feedback.fx", "backgroundfx", nullptr};
        Effects stage;
        {
            StdoutHook quiet;
            stage.compile(list);
        }
        ASSERT_EQ(stage.size(), 1);
        mainEffects.names.insert(mainEffects.names.begin(), stage.names[0]);
        mainEffects.objects.insert(mainEffects.objects.begin(), stage.objects[0]);
        stage.names.clear();
        stage.objects.clear();

        feedbackSeeded = false;
        feedbackToggle = true;
        lastFeedbackTime = 0.0f;
    }
    void TearDown() override {
        mainEffects.objects.front()->Release();
        mainEffects.objects.erase(mainEffects.objects.begin());
        mainEffects.names.erase(mainEffects.names.begin());
    }

    // One frame of part two (or three) at music time t; returns the centre of the picture.
    uint32_t frame(float t, int part = 2, FrameInput input = {}) {
        syncValue(SyncTrack::Part) = (float)part;
        drawFrame(t, input);
        shown = readBackBuffer();
        return shown.at(kSceneWidth / 2, kSceneHeight / 2) & 0xFFFFFF;
    }
    uint32_t centreOf(RenderTexture& target) {
        return readTextureLevel(target.texture, 0).at(kSceneWidth / 2, kSceneBand / 2) & 0xFFFFFF;
    }

    Pixels shown;
};

TEST_F(EndScreen, SeedsOnceThenStepsWhenMoreThanTheIntervalHasPassed) {
    // Within 0.0125 s of the start: the seed runs but no step, so the composite shows the
    // cleared feedbackB.
    EXPECT_EQ(frame(0.0125f), kBlack);
    EXPECT_TRUE(feedbackSeeded);
    EXPECT_TRUE(feedbackToggle);
    EXPECT_EQ(lastFeedbackTime, 0.0f);
    EXPECT_EQ(centreOf(feedbackA), kSeed);

    // A step writes feedbackB from feedbackA and the composite shows the buffer it read.
    EXPECT_EQ(frame(1.0f), kSeed);
    EXPECT_FALSE(feedbackToggle);
    EXPECT_EQ(lastFeedbackTime, 1.0f);
    EXPECT_EQ(centreOf(feedbackB), kOneStep);
    EXPECT_TRUE(rowsAreBlack(shown, 0, kBarRows));
    EXPECT_TRUE(rowsAreBlack(shown, kSceneHeight - kBarRows, kSceneHeight));

    // 0.01 s later: no step, nothing changes.
    EXPECT_EQ(frame(1.01f), kSeed);
    EXPECT_FALSE(feedbackToggle);
    EXPECT_EQ(lastFeedbackTime, 1.0f);

    // The next step goes the other way: feedbackA from feedbackB, and feedbackB is shown.
    EXPECT_EQ(frame(1.02f), kOneStep);
    EXPECT_TRUE(feedbackToggle);
    EXPECT_EQ(centreOf(feedbackA), kTwoSteps);

    // Leaving the part and coming back does not seed again.
    frame(1.1f, 0);
    EXPECT_EQ(frame(1.2f), kTwoSteps);
    EXPECT_FALSE(feedbackToggle);
}

TEST_F(EndScreen, PresentingWithoutAnUpdateRepeatsThePictureAndStepsNothing) {
    frame(1.0f);
    frame(1.02f);
    const Pixels stepped = shown;
    for (float t : {1.02f, 1.5f}) {  // the same frame, and a later one, as a pause draws them
        presentFrame(currentFrame(t));
        EXPECT_EQ(readBackBuffer().argb, stepped.argb) << t;
    }
    EXPECT_TRUE(feedbackToggle);
    EXPECT_EQ(lastFeedbackTime, 1.02f);
    EXPECT_EQ(centreOf(feedbackA), kTwoSteps);
}

TEST_F(EndScreen, AJumpBackInTimeStepsOnceAndRestartsTheGateThere) {
    frame(1.0f);
    ASSERT_FALSE(feedbackToggle);
    EXPECT_EQ(frame(0.5f), kOneStep);  // more than the interval away, backwards: one step
    EXPECT_TRUE(feedbackToggle);
    EXPECT_EQ(lastFeedbackTime, 0.5f);
    EXPECT_EQ(frame(0.51f), kOneStep);  // within the interval of the new gate: no step
    EXPECT_TRUE(feedbackToggle);
}

TEST_F(EndScreen, QSeedsAgainAndEShowsFeedbackBOverTheWholeScreen) {
    frame(1.0f);
    frame(1.02f);
    ASSERT_EQ(centreOf(feedbackA), kTwoSteps);

    // Q in a frame without a step: the composite shows feedbackB, just cleared by the seed.
    const FrameInput q{true, false}, e{false, true};
    EXPECT_EQ(frame(1.03f, 2, q), kBlack);
    EXPECT_TRUE(feedbackToggle);
    EXPECT_EQ(centreOf(feedbackA), kSeed);

    // Q in a frame with a step: the composite shows feedbackA, the seed's picture.
    EXPECT_EQ(frame(1.05f, 2, q), kSeed);
    EXPECT_FALSE(feedbackToggle);

    // E: feedbackB stretched from the top of the screen to the bottom, bars included.
    EXPECT_EQ(frame(1.07f, 2, e), kOneStep);
    EXPECT_EQ(shown.at(3, 1) & 0xFFFFFF, kOneStep);
    EXPECT_EQ(shown.at(kSceneWidth - 3, kSceneHeight - 2) & 0xFFFFFF, kOneStep);
}

TEST_F(EndScreen, TheStillShowsTheLastFeedbackPictureInTheBand) {
    frame(1.0f);
    frame(1.02f);
    EXPECT_EQ(frame(1.03f, 3), kTwoSteps);
    EXPECT_TRUE(rowsAreBlack(shown, 0, kBarRows));
    EXPECT_TRUE(rowsAreBlack(shown, kSceneHeight - kBarRows, kSceneHeight));
}

}  // namespace
