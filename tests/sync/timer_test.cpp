// The music timer over a real stream on the dummy audio driver.
#include "sync/tune.h"
#include "sync/timer.h"

#include <gtest/gtest.h>

namespace {

class Timer : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)); }
    void TearDown() override { BASS_Free(); }
    HSTREAM open(const char* path) {
        const HSTREAM s = BASS_StreamCreateFile(FALSE, path, 0, 0, BASS_STREAM_PRESCAN);
        EXPECT_NE(s, 0u);
        return s;
    }
};

TEST_F(Timer, RowsFollowSecondsAtTheTempo) {
    struct Case {
        const char* path;
        double frameRate;
    };
    for (const Case c : {Case{"tests/fixtures/tone_2s.mp3", 44100}, Case{"tests/fixtures/tone_mono_22k.mp3", 22050}}) {
        const HSTREAM s = open(c.path);
        BassTimer timer(s, kTempo, kRowsPerBeat);
        EXPECT_EQ(timer.getRow(), 0.0f);
        EXPECT_EQ(timer.getSeconds(), 0.0f);

        timer.setRow(10.0f);
        EXPECT_EQ(timer.getSeconds(), 0.5f);
        EXPECT_EQ(timer.getRow(), 10.0f);
        EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), BASS_ChannelSeconds2Bytes(s, 0.5));

        // Round trips hold to one frame of the stream, one frame being 20 / rate rows.
        for (float row : {0.0f, 0.5f, 7.25f, 15.525f, 19.99f}) {
            timer.setRow(row);
            EXPECT_LE(timer.getRow(), row) << row;
            EXPECT_NEAR(timer.getRow(), row, 20.0 / c.frameRate) << row;
        }
        BASS_StreamFree(s);
    }

    const HSTREAM s = open("tests/fixtures/tone_2s.mp3");
    BassTimer timer(s, kTempo, kRowsPerBeat);
    timer.setRow(30.0f);
    EXPECT_EQ(timer.getSeconds(), 1.5f);
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), 66150u * 4);
    timer.setRow(30.5f);
    EXPECT_NEAR(timer.getSeconds(), 1.525f, 1.0f / 44100);

    // A seek to a whole row lands on it exactly, so the frame after it draws that row's keys.
    for (int row = 0; row < 40; ++row) {
        timer.setRow(float(row));
        EXPECT_EQ(timer.getRow(), float(row));
    }

    BassTimer slow(s, 120.0f, 4);  // 8 rows a second
    slow.setRow(12.0f);
    EXPECT_EQ(slow.getSeconds(), 1.5f);
    EXPECT_EQ(slow.getRow(), 12.0f);
}

// On the manual output, whose callback and clock the test runs: 20 rows a second.
TEST_F(Timer, PlayResumesWherePauseStopped) {
    ASSERT_TRUE(bassUseManualOutput(true));
    // The device takes `seconds` of music in blocks of 10 ms, each heard in full.
    const auto playFor = [](double seconds) {
        for (int i = 0; i < int(seconds * 100 + 0.5); ++i) {
            ASSERT_TRUE(bassRenderFrames(441));
            ASSERT_TRUE(bassAdvanceClock(0.01));
        }
    };
    const HSTREAM s = open("tests/fixtures/tone_2s.mp3");
    BassTimer timer(s, kTempo, kRowsPerBeat);
    EXPECT_FALSE(timer.isPlaying());
    timer.setRow(10.0f);
    timer.play();
    EXPECT_TRUE(timer.isPlaying());
    playFor(0.1);
    timer.pause();
    EXPECT_FALSE(timer.isPlaying());
    const float paused = timer.getRow();
    EXPECT_NEAR(paused, 12.0f, 20.0 / 44100);
    playFor(0.05);
    EXPECT_EQ(timer.getRow(), paused);

    timer.play();
    EXPECT_EQ(timer.getRow(), paused);
    playFor(0.05);
    EXPECT_NEAR(timer.getRow(), 13.0f, 20.0 / 44100);
}

}  // namespace
