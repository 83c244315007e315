// The frame-stepped timer: exact music times per frame, whatever the frames cost.
#include <gtest/gtest.h>

#include "sync/tune.h"
#include "sync/stepped_timer.h"

TEST(SteppedTimer, EachFrameStandsAtItsExactMusicTime) {
    SteppedTimer timer(0.0, 60.0, kTempo, kRowsPerBeat);
    EXPECT_EQ(timer.getSeconds(), 0.0f);
    for (int i = 0; i < 60; ++i)
        timer.advanceFrame();
    EXPECT_EQ(timer.getSeconds(), 1.0f);
    EXPECT_EQ(timer.getRow(), 20.0f);  // 150 beats a minute, 8 rows a beat

    // A whole run accumulates no error: frame 7,740 at 60 fps is 129 s exactly.
    for (int i = 60; i < 129 * 60; ++i)
        timer.advanceFrame();
    EXPECT_EQ(timer.getSeconds(), 129.0f);
    EXPECT_EQ(timer.frameIndex(), 129 * 60);
}

TEST(SteppedTimer, StartsAnywhereHoldsWhilePausedAndSeeksByRow) {
    SteppedTimer timer(102.4, 25.0, kTempo, kRowsPerBeat);
    EXPECT_EQ(timer.getRow(), 2048.0f);
    timer.pause();
    timer.advanceFrame();
    EXPECT_FALSE(timer.isPlaying());
    EXPECT_EQ(timer.getSeconds(), 102.4f);
    timer.play();
    timer.advanceFrame();
    EXPECT_EQ(timer.getSeconds(), (float)(102.4 + 0.04));

    timer.setRow(2100.0f);  // 105 s: frame 65 after the start
    EXPECT_EQ(timer.frameIndex(), 65);
    EXPECT_EQ(timer.getSeconds(), 105.0f);
}
