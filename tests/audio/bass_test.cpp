// The BASS stand-in under SDL's dummy audio driver. Positions are checked on the manual
// output, whose callback and clock the tests run themselves; one smoke test plays in real time.
#include "platform/bass.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const char* const kStereo = "tests/fixtures/tone_2s.mp3";      // 44100 Hz, 2 channels, 2.0 s
const char* const kMono = "tests/fixtures/tone_mono_22k.mp3";  // 22050 Hz, 1 channel, 1.0 s

std::filesystem::path scratchFile(const std::string& name, const std::vector<char>& bytes) {
    const std::filesystem::path path = scratchDir() / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

std::vector<char> fileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

double positionSeconds(HSTREAM s) {
    return BASS_ChannelBytes2Seconds(s, BASS_ChannelGetPosition(s, BASS_POS_BYTE));
}

int threadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

class Bass : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)); }
    void TearDown() override {
        EXPECT_TRUE(BASS_Free());
        EXPECT_EQ(bassLiveStreamCount(), 0);
        EXPECT_FALSE(bassDeviceIsOpen());
    }
    HSTREAM open(const char* path) {
        const HSTREAM s = BASS_StreamCreateFile(FALSE, path, 0, 0, BASS_STREAM_PRESCAN);
        EXPECT_NE(s, 0u) << path;
        return s;
    }
};

TEST(BassLifecycle, InitFailsWithoutAnOutputDevice) {
    struct Case {
        const char* driver;
        const char* device;
    };
    const char* const configured = std::getenv("SDL_AUDIODRIVER");
    const std::string driver = configured ? configured : "dummy";
    // An unknown driver fails to initialise; ALSA has no device by that name.
    for (const Case c : {Case{"no-such-driver", nullptr}, Case{"alsa", "hw:97,3"}}) {
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        if (c.device)
            setenv("AUDIODEV", c.device, 1);
        EXPECT_FALSE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << c.driver;
        EXPECT_NE(BASS_ErrorGetCode(), BASS_OK);
        EXPECT_FALSE(bassDeviceIsOpen());
        unsetenv("AUDIODEV");
    }
    setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
}

TEST(BassLifecycle, CallsNeedInitAndFreeLeavesNothingRunning) {
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, kStereo, 0, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_Free());
    EXPECT_FALSE(BASS_Init(0, 44100, 0, nullptr, nullptr));  // no "no sound" device here

    const int threadsBefore = threadCount();
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_FALSE(BASS_Init(1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    const HSTREAM s = BASS_StreamCreateFile(FALSE, kStereo, 0, 0, 0);
    ASSERT_NE(s, 0u);
    EXPECT_TRUE(BASS_ChannelPlay(s, FALSE));
    EXPECT_EQ(bassLiveStreamCount(), 1);

    // Free releases the streams still open, the device and its thread.
    EXPECT_TRUE(BASS_Free());
    EXPECT_EQ(bassLiveStreamCount(), 0);
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), QWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// The demo's error paths end the program without BASS_Free: the device's thread must not go
// on running the callback over an output that the exit has freed (a sanitizer build reports
// it, and the process can crash on its way out).
TEST(BassLifecycleDeathTest, EndingWithoutFreeStopsTheDeviceFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!BASS_Init(-1, 44100, 0, nullptr, nullptr))
                std::exit(2);
            const HSTREAM s = BASS_StreamCreateFile(FALSE, kStereo, 0, 0, 0);
            if (!s || !BASS_ChannelPlay(s, FALSE) || !bassWaitForOutputCallbacks(2, 10.0))
                std::exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Bass, RejectsFilesThatAreNotMpegAudio) {
    std::mt19937 random(1234);
    std::vector<char> noise(64 * 1024);
    for (char& c : noise)
        c = char(random());
    const std::vector<char> mp3 = fileBytes(kStereo);
    const std::vector<char> header(mp3.begin(), mp3.begin() + 300);  // part of the first frame
    // A few real frames lost in noise: the decoder would skip the noise and play them.
    std::vector<char> buried = noise;
    std::copy(mp3.begin() + 4000, mp3.begin() + 6000, buried.begin() + 30000);

    const std::string cases[] = {
        "tests/fixtures/no-such-file.mp3",
        scratchFile("empty.mp3", {}).string(),
        scratchFile("noise.mp3", noise).string(),
        scratchFile("header.mp3", header).string(),
        scratchFile("buried.mp3", buried).string(),
        "tests/fixtures/aac_in_mp4.mp3",  // false MPEG frames between AAC data
        scratchDir().string(),  // a directory
    };
    for (const std::string& path : cases) {
        EXPECT_EQ(BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_PRESCAN), 0u) << path;
        EXPECT_NE(BASS_ErrorGetCode(), BASS_OK) << path;
    }
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, noise.data(), 0, noise.size(), 0), 0u);
    EXPECT_EQ(bassLiveStreamCount(), 0);
}

TEST_F(Bass, LengthAndConversionsFollowTheStreamsOwnFormat) {
    struct Case {
        const char* path;
        QWORD frameBytes;
        double rate;
        double seconds;
    };
    for (const Case c : {Case{kStereo, 4, 44100, 2.0}, Case{kMono, 2, 22050, 1.0}}) {
        const HSTREAM s = open(c.path);
        const QWORD length = BASS_ChannelGetLength(s, BASS_POS_BYTE);
        EXPECT_EQ(length, QWORD(c.seconds * c.rate) * c.frameBytes) << c.path;
        EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(s, length), c.seconds);
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(s, 0.5), QWORD(c.rate / 2) * c.frameBytes);
        EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(s, QWORD(c.rate / 5) * c.frameBytes), 0.2);
        // Seconds from bytes convert back to the same bytes, whatever the rounding of the division.
        int roundTripMisses = 0;
        for (QWORD bytes = 0; bytes <= length; bytes += c.frameBytes)
            roundTripMisses += BASS_ChannelSeconds2Bytes(s, BASS_ChannelBytes2Seconds(s, bytes)) != bytes;
        EXPECT_EQ(roundTripMisses, 0);
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(s, -1.0), QWORD(-1));
        EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), 0u);
        EXPECT_EQ(BASS_ChannelIsActive(s), DWORD(BASS_ACTIVE_STOPPED));
        EXPECT_TRUE(BASS_StreamFree(s));
        EXPECT_FALSE(BASS_StreamFree(s));
    }
}

TEST_F(Bass, TruncatedAndInMemoryStreamsPlayWhatTheyHold) {
    const std::vector<char> whole = fileBytes(kStereo);
    const HSTREAM memory = BASS_StreamCreateFile(TRUE, whole.data(), 0, whole.size(), 0);
    ASSERT_NE(memory, 0u);
    EXPECT_EQ(BASS_ChannelGetLength(memory, BASS_POS_BYTE), 88200u * 4);

    // Cut anywhere, even a few frames in, a file plays the frames it holds completely.
    for (const size_t cut : {size_t(1000), size_t(2500)}) {
        const std::vector<char> start(whole.begin(), whole.begin() + long(cut));
        const HSTREAM s = open(scratchFile("start.mp3", start).c_str());
        EXPECT_GT(BASS_ChannelGetLength(s, BASS_POS_BYTE), 0u) << cut;
        BASS_StreamFree(s);
    }
    const std::vector<char> half(whole.begin(), whole.begin() + long(whole.size() / 2));
    const HSTREAM truncated = open(scratchFile("half.mp3", half).c_str());
    const double seconds = BASS_ChannelBytes2Seconds(truncated, BASS_ChannelGetLength(truncated, BASS_POS_BYTE));
    EXPECT_GT(seconds, 0.9);
    EXPECT_LT(seconds, 1.1);

    // A byte range of a file: the second half alone still decodes once the decoder resyncs.
    const HSTREAM range = BASS_StreamCreateFile(FALSE, kStereo, whole.size() / 2, 0, 0);
    ASSERT_NE(range, 0u);
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(range, BASS_ChannelGetLength(range, BASS_POS_BYTE)), 1.0, 0.1);
    EXPECT_EQ(bassLiveStreamCount(), 3);
}

TEST_F(Bass, SeekingIsExactAndBoundedByTheLength) {
    const HSTREAM s = open(kMono);
    const QWORD length = BASS_ChannelGetLength(s, BASS_POS_BYTE);
    EXPECT_TRUE(BASS_ChannelSetPosition(s, 12346, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), 12346u);
    EXPECT_TRUE(BASS_ChannelSetPosition(s, 12347, BASS_POS_BYTE));  // mid-frame: rounds down
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), 12346u);
    EXPECT_TRUE(BASS_ChannelSetPosition(s, length, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), length);
    EXPECT_FALSE(BASS_ChannelSetPosition(s, length + 2, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), length);
}

// The output's mix rate and the block the tests hand over at a time: 10 ms.
constexpr double kMixRate = 44100;
constexpr DWORD kBlock = 441;

class ManualBass : public Bass {
protected:
    void SetUp() override {
        Bass::SetUp();
        ASSERT_TRUE(bassUseManualOutput(true));
    }
    // The device takes `blocks` blocks, each heard in full before the next.
    void play(int blocks, std::vector<int16_t>* last = nullptr) {
        for (int i = 0; i < blocks; ++i) {
            ASSERT_TRUE(bassRenderFrames(kBlock, last));
            ASSERT_TRUE(bassAdvanceClock(kBlock / kMixRate));
        }
    }
    // The bytes of a stream position given in output frames.
    static QWORD bytesAt(QWORD outFrames, double rate, QWORD frameBytes) {
        return QWORD(double(outFrames) * rate / kMixRate) * frameBytes;
    }
};

bool silent(const std::vector<int16_t>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](int16_t v) { return v == 0; });
}

TEST_F(ManualBass, PositionFollowsTheFramesTheDeviceHasPlayed) {
    struct Case {
        const char* path;
        double rate;
        QWORD frameBytes;
    };
    for (const Case c : {Case{kStereo, 44100, 4}, Case{kMono, 22050, 2}}) {
        const HSTREAM s = open(c.path);
        ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
        EXPECT_EQ(BASS_ChannelIsActive(s), DWORD(BASS_ACTIVE_PLAYING));
        std::vector<int16_t> mixed;
        play(10, &mixed);
        EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), bytesAt(10 * kBlock, c.rate, c.frameBytes)) << c.path;
        EXPECT_FALSE(silent(mixed)) << c.path;
        EXPECT_EQ(bassHandedBytes(s), bytesAt(10 * kBlock, c.rate, c.frameBytes));

        // Within a block the position moves with the clock, and never past what was handed over.
        ASSERT_TRUE(bassRenderFrames(kBlock));
        EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), bytesAt(10 * kBlock, c.rate, c.frameBytes));
        ASSERT_TRUE(bassAdvanceClock(kBlock / 2 / kMixRate));
        EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), bytesAt(10 * kBlock + kBlock / 2, c.rate, c.frameBytes));
        ASSERT_TRUE(bassAdvanceClock(1.0));
        EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), bytesAt(11 * kBlock, c.rate, c.frameBytes));
        EXPECT_DOUBLE_EQ(positionSeconds(s), BASS_ChannelBytes2Seconds(s, bytesAt(11 * kBlock, c.rate, c.frameBytes)));
        BASS_StreamFree(s);
    }
}

TEST_F(ManualBass, PauseHoldsAndPlayResumesWhereItStopped) {
    const HSTREAM s = open(kMono);
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    play(20);
    ASSERT_TRUE(bassRenderFrames(kBlock));
    ASSERT_TRUE(bassAdvanceClock(kBlock / 4 / kMixRate));
    ASSERT_TRUE(BASS_ChannelPause(s));
    EXPECT_EQ(BASS_ChannelIsActive(s), DWORD(BASS_ACTIVE_PAUSED));
    const QWORD paused = BASS_ChannelGetPosition(s, BASS_POS_BYTE);
    EXPECT_EQ(paused, bytesAt(20 * kBlock + kBlock / 4, 22050, 2));
    EXPECT_FALSE(BASS_ChannelPause(s));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOPLAY);

    std::vector<int16_t> mixed;
    play(5, &mixed);
    EXPECT_TRUE(silent(mixed)) << "a paused stream adds nothing to the mix";
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), paused);

    // Playing again resumes where the pause left off: it neither rewinds nor skips.
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), paused);
    play(4);
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), bytesAt(24 * kBlock + kBlock / 4, 22050, 2));

    // Restart goes back to the beginning.
    ASSERT_TRUE(BASS_ChannelPlay(s, TRUE));
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), 0u);
    play(1);
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), bytesAt(kBlock, 22050, 2));
}

TEST_F(ManualBass, PositionStaysAtTheEndOnceTheMusicHasRunOut) {
    const HSTREAM s = open(kMono);
    const QWORD length = BASS_ChannelGetLength(s, BASS_POS_BYTE);
    ASSERT_TRUE(BASS_ChannelSetPosition(s, BASS_ChannelSeconds2Bytes(s, 0.85), BASS_POS_BYTE));
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    int blocks = 0;
    while (BASS_ChannelIsActive(s) == BASS_ACTIVE_PLAYING && blocks < 100) {
        play(1);
        ++blocks;
    }
    // 0.15 s of music left: 15 blocks of 10 ms, give or take the last partial one.
    EXPECT_GE(blocks, 15);
    EXPECT_LE(blocks, 16);
    EXPECT_EQ(BASS_ChannelIsActive(s), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), length);
    std::vector<int16_t> mixed;
    play(3, &mixed);
    EXPECT_TRUE(silent(mixed));
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), length);

    // Playing on at the end stays at the end.
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    play(2);
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), length);
    EXPECT_EQ(BASS_ChannelIsActive(s), DWORD(BASS_ACTIVE_STOPPED));
}

// The stream decodes as it plays: what a seek lands on is, sample for sample, what playing from
// the start reaches there, and seeks are cheap enough to make many in a row.
TEST_F(ManualBass, SeekingLandsOnTheAskedSampleOfTheDecodedMusic) {
    const HSTREAM s = open(kStereo);  // the mix rate and stereo: output frames are stream frames
    const QWORD length = BASS_ChannelGetLength(s, BASS_POS_BYTE) / 4;
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    std::vector<int16_t> whole, block;
    while (whole.size() / 2 < length) {
        ASSERT_TRUE(bassRenderFrames(kBlock, &block));
        whole.insert(whole.end(), block.begin(), block.end());
    }
    // Mid-frame, on MPEG frame edges (1152 samples), the first sample and the last block.
    for (const QWORD at : {QWORD(1), QWORD(1151), QWORD(1152), QWORD(12345), QWORD(44101), length - kBlock}) {
        // Seeks in a row, as a transport does while it is dragged: only the last one counts.
        for (const QWORD other : {QWORD(7), length / 2, QWORD(60000)})
            ASSERT_TRUE(BASS_ChannelSetPosition(s, other * 4, BASS_POS_BYTE));
        ASSERT_TRUE(BASS_ChannelSetPosition(s, at * 4, BASS_POS_BYTE));
        ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
        ASSERT_TRUE(bassRenderFrames(kBlock, &block));
        const std::vector<int16_t> expected(whole.begin() + long(at * 2), whole.begin() + long((at + kBlock) * 2));
        EXPECT_EQ(block, expected) << "seek to " << at;
        ASSERT_TRUE(bassAdvanceClock(kBlock / 2 / kMixRate));
        EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), (at + kBlock / 2) * 4) << at;
    }
}

// A stream at another rate goes through the resampler block by block: it still gives exactly
// its length in output frames, then silence, and a seek restarts it at the asked position.
TEST_F(ManualBass, ResampledStreamsKeepTheirLengthAndSeekPositions) {
    const HSTREAM s = open(kMono);  // 22050 Hz mono, 1.0 s: 44100 output frames
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    std::vector<int16_t> mixed;
    QWORD sounding = 0;
    for (int i = 0; i < 110; ++i) {
        play(1, &mixed);
        for (size_t f = 0; f < mixed.size() / 2; ++f) {
            EXPECT_EQ(mixed[2 * f], mixed[2 * f + 1]) << "mono goes to both sides";
            if (mixed[2 * f] != 0) sounding = QWORD(i) * kBlock + f + 1;
        }
    }
    EXPECT_LE(sounding, 44100u);
    EXPECT_GT(sounding, 44100u - 200) << "the tone runs to the end";
    EXPECT_EQ(BASS_ChannelIsActive(s), DWORD(BASS_ACTIVE_STOPPED));

    ASSERT_TRUE(BASS_ChannelSetPosition(s, BASS_ChannelSeconds2Bytes(s, 0.25), BASS_POS_BYTE));
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    play(2, &mixed);
    EXPECT_FALSE(silent(mixed));
    // 0.25 s is stream frame 5512; two blocks at the mix rate later, 441 stream frames on.
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), (5512u + 441u) * 2);
}

// The whole demo tune, open and playing: a decoder and its buffers, not the decoded music
// (16-bit stereo for 134 s would be 24 MB).
TEST_F(ManualBass, AStreamHoldsAFewBuffersNotItsMusic) {
    const size_t before = mallinfo2().uordblks;
    const HSTREAM s = open("data/tarnvik.mp3");
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    play(50);
    EXPECT_LT(mallinfo2().uordblks - before, size_t(4) << 20);
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(s, BASS_ChannelGetLength(s, BASS_POS_BYTE)), 134.4, 0.1);
}

TEST_F(Bass, ManualOutputNeedsAnOpenDeviceAndHandsTheDeviceBack) {
    EXPECT_FALSE(bassRenderFrames(kBlock)) << "not in manual mode";
    EXPECT_FALSE(bassAdvanceClock(0.01));
    ASSERT_TRUE(bassUseManualOutput(true));
    EXPECT_FALSE(bassAdvanceClock(-1.0));
    ASSERT_TRUE(bassUseManualOutput(false));
    EXPECT_FALSE(bassRenderFrames(kBlock));
    ASSERT_TRUE(BASS_Free());
    EXPECT_FALSE(bassUseManualOutput(true));
    ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));  // for TearDown
}

// The one check in real time, on the dummy driver: the position advances with the music and
// holds while paused. Its bounds leave room for a busy machine; the exact arithmetic is
// checked on the manual output above.
TEST_F(Bass, PlaysInRealTime) {
    const HSTREAM s = open(kStereo);
    ASSERT_TRUE(BASS_Start());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    // Each step waits for the device to ask for its next block, the sign that it played on.
    QWORD last = 0;
    while (positionSeconds(s) < 0.25 && std::chrono::steady_clock::now() - start < 10s) {
        const QWORD position = BASS_ChannelGetPosition(s, BASS_POS_BYTE);
        EXPECT_GE(position, last);
        last = position;
        ASSERT_TRUE(bassWaitForOutputCallbacks(1, 10.0)) << "the device stopped asking for samples";
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_GE(positionSeconds(s), 0.25) << "the position did not advance in " << elapsed << " s";
    // The dummy driver runs a few per cent fast; far faster would mean a wrong rate or format,
    // and a stall of more than half a second a driver that is not consuming.
    EXPECT_GT(elapsed, 0.2);
    EXPECT_LT(elapsed, 0.25 + 0.5);

    ASSERT_TRUE(BASS_ChannelPause(s));
    const QWORD paused = BASS_ChannelGetPosition(s, BASS_POS_BYTE);
    // Paused, the position holds while the device asks for two more blocks.
    ASSERT_TRUE(bassWaitForOutputCallbacks(2, 10.0));
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), paused);
}

}  // namespace

namespace {

// Sign changes of the left channel: twice the tone's frequency times the block's duration.
int zeroCrossings(const std::vector<int16_t>& stereo) {
    int count = 0;
    for (size_t i = 2; i < stereo.size(); i += 2)
        count += (stereo[i - 2] < 0) != (stereo[i] < 0);
    return count;
}

}  // namespace

// The rate attribute plays the stream like tape: at half its rate the tone sounds an octave
// lower and the position moves half as fast, from exactly the frame heard when it changed.
TEST_F(ManualBass, TheRateAttributePlaysLikeTape) {
    const HSTREAM s = open(kStereo);
    float rate = 0.0f;
    ASSERT_TRUE(BASS_ChannelGetAttribute(s, BASS_ATTRIB_FREQ, &rate));
    EXPECT_EQ(rate, 44100.0f);
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    std::vector<int16_t> block;
    play(10);
    ASSERT_TRUE(bassRenderFrames(4410, &block));
    const int normal = zeroCrossings(block);
    // A quarter of that block heard, then half speed: the position stands where it was heard.
    ASSERT_TRUE(bassAdvanceClock(1000 / kMixRate));
    const QWORD heard = (10 * kBlock + 1000) * 4;
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), heard);
    ASSERT_TRUE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_FREQ, 22050.0f));
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), heard);
    ASSERT_TRUE(bassRenderFrames(4410, &block));
    ASSERT_TRUE(bassAdvanceClock(4410 / kMixRate));
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), heard + 2205 * 4);
    EXPECT_NEAR(zeroCrossings(block), normal / 2.0, normal * 0.05);
    // Back to its own rate (0), then a seek: exact again.
    ASSERT_TRUE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_FREQ, 0.0f));
    ASSERT_TRUE(BASS_ChannelGetAttribute(s, BASS_ATTRIB_FREQ, &rate));
    EXPECT_EQ(rate, 44100.0f);
    ASSERT_TRUE(BASS_ChannelSetPosition(s, 12345 * 4, BASS_POS_BYTE));
    play(1);
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), (12345 + kBlock) * 4);

    for (const float bad : {-1.0f, 1000.0f, 44100.0f * 17})
        EXPECT_FALSE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_FREQ, bad)) << bad;
    EXPECT_FALSE(BASS_ChannelSetAttribute(s, 2, 1.0f)) << "only the rate";
    EXPECT_FALSE(BASS_ChannelSetAttribute(12345, BASS_ATTRIB_FREQ, 0.0f));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// At a quarter speed a stream lasts four times as long, and still stops at its length.
TEST_F(ManualBass, ASlowedStreamEndsAtItsLength) {
    const HSTREAM s = open(kMono);  // 1.0 s
    ASSERT_TRUE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_FREQ, 22050.0f / 4));
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    play(390);  // 3.9 s
    EXPECT_EQ(BASS_ChannelIsActive(s), DWORD(BASS_ACTIVE_PLAYING));
    play(20);
    EXPECT_EQ(BASS_ChannelIsActive(s), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), BASS_ChannelGetLength(s, BASS_POS_BYTE));
}
