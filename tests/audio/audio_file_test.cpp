// Whole audio files decoded at once: format and length of the fixtures, and the failures.
#include "platform/audio_file.h"

#include <gtest/gtest.h>

namespace {

TEST(AudioFile, DecodesAWholeFileInItsOwnFormat) {
    struct Case {
        const char* path;
        int rate;
        int channels;
        double seconds;
    } cases[] = {
        {"tests/fixtures/tone_2s.mp3", 44100, 2, 2.0},
        {"tests/fixtures/tone_mono_22k.mp3", 22050, 1, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DecodedAudio audio;
        std::string error;
        ASSERT_TRUE(decodeAudioFile(c.path, audio, error)) << error;
        EXPECT_EQ(audio.rate, c.rate);
        EXPECT_EQ(audio.channels, c.channels);
        // Gapless: the encoder's delay and padding are cut, so the length is the tone's own.
        EXPECT_NEAR(double(audio.frames()) / c.rate, c.seconds, 0.001);
    }
}

TEST(AudioFile, ReportsWhatCannotBeDecoded) {
    DecodedAudio audio;
    std::string error;
    EXPECT_FALSE(decodeAudioFile("tests/fixtures/no_such.mp3", audio, error));
    EXPECT_NE(error.find("tests/fixtures/no_such.mp3"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(decodeAudioFile("tests/fixtures/effect_basic.fx", audio, error));
    EXPECT_NE(error.find("effect_basic.fx"), std::string::npos) << error;
    EXPECT_EQ(audio.frames(), 0u);
}

}  // namespace
