// The workbench's transport keys and its rule for the end of the music, on the demo's tune over
// the manual output (no device: nothing is drawn here).
#include <gtest/gtest.h>

#include "workbench_fixture.h"

namespace {

using WorkbenchKeys = WorkbenchOnTheTune;

TEST_F(WorkbenchKeys, KeysDriveTheTransport) {
    struct Case {
        unsigned key;
        bool repeat;
        float row;      // after the key, the music paused
        bool paused;
    } cases[] = {
        {VK_SPACE, false, 0, true},      {VK_NEXT, false, 32, true},   {VK_RIGHT, false, 40, true},
        {VK_DOWN, false, 41, true},      {VK_DOWN, true, 42, true},    {VK_UP, false, 41, true},
        {VK_LEFT, false, 40, true},      {VK_PRIOR, false, 32, true},  {VK_END, false, 2432, true},
        {VK_HOME, false, 0, true},       {VK_SPACE, true, 0, true},    {VK_SPACE, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key);
        EXPECT_TRUE(bench->keyDown(c.key, c.repeat));
        EXPECT_EQ(bench->frameRow(), c.row);
        EXPECT_EQ(bench->transportState().paused(), c.paused);
    }
    EXPECT_FALSE(bench->keyDown('Q', false)) << "the end screen's keys stay the frame's";
    EXPECT_FALSE(bench->keyDown(VK_ESCAPE, false));

    bench->keyDown(VK_OEM_MINUS, false);
    bench->keyDown(VK_SUBTRACT, true);
    EXPECT_EQ(bench->transportState().speed(), 0.25f);
    bench->keyDown(VK_OEM_PLUS, false);
    EXPECT_EQ(bench->transportState().speed(), 0.5f);
    bench->keyDown(VK_NEXT, false);
    bench->keyDown(VK_OEM_4, false);
    bench->keyDown(VK_NEXT, false);
    bench->keyDown(VK_OEM_6, false);
    bench->keyDown('L', false);
    bench->keyDown('L', true);
    EXPECT_TRUE(bench->transportState().looping());
    EXPECT_EQ(bench->transportState().loopStart(), 32u);
    EXPECT_EQ(bench->transportState().loopEnd(), 64u);

    EXPECT_FALSE(bench->readout().shown) << "off at start";
    bench->keyDown(VK_F1, false);
    bench->keyDown(VK_F1, true);
    EXPECT_TRUE(bench->readout().shown);
}

// Unsteered, the run ends at 129 s as in every build: the workbench leaves the end alone.
TEST_F(WorkbenchKeys, ARunNobodySteeredEndsAsEveryBuildDoes) {
    timer->setRow(2570.0f);
    play(1.0);
    EXPECT_GT(bench->frameRow(), 2580.0f);
    EXPECT_FALSE(bench->holdsTheEnd());
    EXPECT_FALSE(bench->transportState().paused());
    bench->keyDown(VK_F1, false);
    EXPECT_FALSE(bench->holdsTheEnd()) << "the readout steers nothing";
}

// Steered, at 129 s the music stops and the end's frame holds, paused; Space plays from the
// start. With a loop on that reaches the end, the music goes round instead.
TEST_F(WorkbenchKeys, TheEndHoldsThePictureOrGoesRoundTheLoop) {
    EXPECT_EQ(bench->endRow(), 2580.0f);
    bench->keyDown(VK_END, false);  // 121.6 s
    EXPECT_TRUE(bench->holdsTheEnd());
    play(7.35);
    EXPECT_FALSE(bench->transportState().paused());
    EXPECT_LT(bench->frameRow(), 2580.0f);
    play(0.1);
    EXPECT_EQ(bench->frameRow(), 2580.0f);
    EXPECT_TRUE(bench->transportState().paused());
    play(1.0);
    EXPECT_EQ(bench->frameRow(), 2580.0f) << "held";
    bench->keyDown(VK_SPACE, false);
    EXPECT_EQ(bench->frameRow(), 0.0f);
    EXPECT_FALSE(bench->transportState().paused());

    // A loop from the last part to the end: round at the end, carrying the overshoot, playing on.
    bench->keyDown(VK_END, false);
    bench->keyDown(VK_OEM_4, false);
    for (int i = 0; i < 6; ++i)
        bench->keyDown(VK_NEXT, false);  // stops at the end row
    bench->keyDown(VK_OEM_6, false);
    bench->keyDown('L', false);
    bench->keyDown(VK_END, false);
    play(7.6);  // to row 2584
    EXPECT_EQ(bench->frameRow(), 2436.0f);
    EXPECT_FALSE(bench->transportState().paused());
}

}  // namespace
