// The music's loudness per row: the whole mix and its low band, on tones made here and on the
// demo's own tune, whose kick must show on the beats.
#include "sync/music_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kRowsPerSecond = 20.0;
constexpr int kFramesPerRow = 2205;

// Stereo samples: 20 rows of a 60 Hz sine, 20 of a 5 kHz sine, both at half scale, then 20 of
// silence and half a row more.
std::vector<int16_t> tones() {
    std::vector<int16_t> samples;
    const int frames = 60 * kFramesPerRow + kFramesPerRow / 2;
    for (int i = 0; i < frames; ++i) {
        const int row = i / kFramesPerRow;
        const double hz = row < 20 ? 60.0 : 5000.0;
        const double v = row < 40 ? 0.5 * std::sin(2.0 * std::numbers::pi * hz * i / kRate) : 0.0;
        samples.push_back(int16_t(std::lround(v * 32767.0)));
        samples.push_back(int16_t(std::lround(v * 32767.0)));
    }
    return samples;
}

TEST(MusicProfile, SetsTheLowBandApartFromTheMix) {
    const MusicProfile profile = profileMusic(tones(), 2, kRate, kRowsPerSecond);
    ASSERT_EQ(profile.loudness.size(), 61u);  // the half row at the end counts
    ASSERT_EQ(profile.lowBand.size(), 61u);
    const double sineRms = 0.5 / std::sqrt(2.0);
    for (int row = 2; row < 20; ++row) {  // once the filter has settled
        SCOPED_TRACE(row);
        EXPECT_NEAR(profile.loudness[row], sineRms, 0.01);
        EXPECT_NEAR(profile.lowBand[row], sineRms, 0.02);
    }
    for (int row = 22; row < 40; ++row) {
        SCOPED_TRACE(row);
        EXPECT_NEAR(profile.loudness[row], sineRms, 0.01);
        EXPECT_LT(profile.lowBand[row], 0.001);
    }
    for (int row = 42; row < 61; ++row) {
        EXPECT_EQ(profile.loudness[row], 0.0f);
        EXPECT_LT(profile.lowBand[row], 1e-6);
    }
    EXPECT_TRUE(profileMusic(tones(), 0, kRate, kRowsPerSecond).loudness.empty());
}

// In the drop the kick falls on every beat: the low band is stronger in the first half of each
// beat than in the second. The file is what the demo plays, 134.4 s at 20 rows a second.
TEST(MusicProfile, TheTunesKickShowsOnTheBeats) {
    MusicProfile profile;
    std::string error;
    ASSERT_TRUE(loadMusicProfile("data/tarnvik.mp3", kRowsPerSecond, profile, error)) << error;
    EXPECT_EQ(profile.loudness.size(), 2688u);
    double onBeat = 0.0, offBeat = 0.0;
    for (int row = 32 * 32; row < 48 * 32; ++row)
        (row % 8 < 4 ? onBeat : offBeat) += profile.lowBand[size_t(row)];
    EXPECT_GT(onBeat, 1.2 * offBeat);

    EXPECT_FALSE(loadMusicProfile("data/no_such.mp3", kRowsPerSecond, profile, error));
    EXPECT_NE(error.find("data/no_such.mp3"), std::string::npos) << error;
}

}  // namespace
