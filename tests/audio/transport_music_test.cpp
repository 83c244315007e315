// The transport over the music timer and the real stream of the demo's tune, on the manual
// output: the test hands the device its blocks and moves the clock, and keeps its own account
// of the music heard (the frames the device has played, at the speed they were played). After
// every one of a thousand random actions and the frames that follow, the row drawn is the row
// of that account, and every seek lands exactly on its row.
#include "manual_music.h"
#include "sync/timer.h"
#include "sync/transport.h"
#include "sync/tune.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

constexpr double kMixRate = 44100.0;  // the output's and the tune's frames a second
constexpr float kLastRow = 2580.0f;   // the demo's end: 129 s

// The row the music timer reads for a stream frame.
float rowOfFrame(uint64_t frame) {
    return float(double(float(double(frame) / kMixRate)) * kRowsPerSecond);
}

// The stream frame the music timer seeks to for a row.
uint64_t frameOfRow(float row) {
    return uint64_t(double(row) / kRowsPerSecond * kMixRate + 1e-6);
}

// What the listener has heard: from the frame of the last anchor (a seek, pause, play or change
// of speed, each of which starts the account again where the music was heard), the output
// frames of the device's last block that the clock has passed, and every block before it, at
// the speed of the moment.
struct HeardMusic {
    uint64_t anchor = 0;
    uint64_t blocksBefore = 0;  // output frames handed before the last block
    uint64_t lastBlock = 0;
    uint64_t elapsed = 0;       // output frames of clock since the last block was handed
    double speed = 1.0;
    bool playing = false;
    uint64_t length = 0;

    uint64_t frame() const {
        const uint64_t out = blocksBefore + std::min(elapsed, lastBlock);
        return std::min<uint64_t>(anchor + uint64_t(std::floor(double(out) * speed)), length);
    }
    void restartAt(uint64_t at) {
        anchor = std::min(at, length);
        blocksBefore = lastBlock = elapsed = 0;
    }
    void handBlock(uint64_t frames) {
        if (!playing)
            return;
        blocksBefore += lastBlock;
        // Past the end the stream gives nothing more.
        const uint64_t left = uint64_t(std::ceil(double(length - std::min(length, frame())) / speed));
        lastBlock = std::min<uint64_t>(frames, left);
        elapsed = 0;
    }
};

class TransportOnTheMusic : public testing::Test {
protected:
    void SetUp() override {
        stream = openTuneOnManualOutput();
        ASSERT_NE(stream, 0u);
        heard.length = BASS_ChannelGetLength(stream, BASS_POS_BYTE) / 4;
        part.keys = {{0, {0, sync::Step}}, {256, {1, sync::Step}}, {2048, {2, sync::Step}}, {2432, {3, sync::Step}}};
    }
    void TearDown() override { closeTuneOnManualOutput(stream); }
    // The device takes a block and the clock runs on by part of it (or all of it).
    void play(uint64_t frames, uint64_t clock) {
        ASSERT_TRUE(bassRenderFrames(DWORD(frames)));
        heard.handBlock(frames);
        ASSERT_TRUE(bassAdvanceClock(double(clock) / kMixRate));
        heard.elapsed += clock;
    }

    HSTREAM stream = 0;
    HeardMusic heard;
    sync::Track part{"part"};
};

bool isSeek(TransportAction action) {
    switch (action) {
    case TransportAction::RowBack: case TransportAction::RowForward: case TransportAction::BeatBack:
    case TransportAction::BeatForward: case TransportAction::BarBack: case TransportAction::BarForward:
    case TransportAction::ToStart: case TransportAction::ToLastPart:
        return true;
    default:
        return false;
    }
}

TEST_F(TransportOnTheMusic, TheRowDrawnIsTheRowHeardThroughAThousandRandomActions) {
    BassTimer timer(stream, kTempo, kRowsPerBeat);
    timer.play();
    heard.playing = true;
    Transport transport(timer, part, {kRowsPerBeat, kBeatsPerBar, kLastRow});
    float lastDrawn = transport.frameRow();

    std::mt19937 random(24);
    for (int i = 0; i < 1000; ++i) {
        const auto action = TransportAction(random() % (int(TransportAction::Faster) + 1));
        SCOPED_TRACE(testing::Message() << "action " << i << " (" << int(action) << ") at row " << lastDrawn);
        const uint64_t before = heard.frame();
        transport.apply(action);
        // Pausing, playing and a new speed take up the music where it was heard; a seek moves it.
        if (action == TransportAction::TogglePause || action == TransportAction::Slower ||
            action == TransportAction::Faster) {
            heard.playing = !transport.paused();
            heard.speed = transport.speed();
            heard.restartAt(before);
        }
        const float afterAction = timer.getRow();
        if (isSeek(action) && afterAction != rowOfFrame(before)) {
            // Seeks land on whole rows, on the grid of their step, exactly.
            ASSERT_EQ(afterAction, std::floor(afterAction));
            heard.restartAt(frameOfRow(afterAction));
            ASSERT_EQ(rowOfFrame(heard.frame()), afterAction);
        }
        if (isSeek(action))
            lastDrawn = afterAction;  // a seek's row counts as drawn for the loop

        for (int frames = int(random() % 4); frames > 0; --frames) {
            const uint64_t block = 1 + random() % 2048;
            play(block, random() % 3 == 0 ? random() % block : block);
            const float heardRow = rowOfFrame(heard.frame());
            const float from = float(transport.loopStart()), to = float(transport.loopEnd());
            const bool goesRound = transport.looping() && to > from && !transport.paused() && lastDrawn < to &&
                                   heardRow >= to;
            const float drawn = transport.frameRow();
            if (goesRound) {
                const float target = float(double(from) + std::fmod(double(heardRow) - double(to), double(to - from)));
                heard.restartAt(frameOfRow(target));
                ASSERT_GE(drawn, from);
                ASSERT_LT(drawn, to);
            }
            ASSERT_EQ(drawn, rowOfFrame(heard.frame())) << "block " << block;
            if (transport.paused()) {
                ASSERT_EQ(drawn, afterAction) << "a pause holds";
            }
            lastDrawn = drawn;
        }
    }
}

}  // namespace
