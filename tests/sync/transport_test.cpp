// The transport against a stream whose clock the test runs: seeks land exactly on the row asked
// for, pauses hold, speed and loop behave, and over a thousand random actions the row drawn is
// always the row heard.
#include "sync/transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

constexpr double kRate = 44100.0;    // the music's sample frames a second
constexpr double kRowRate = 20.0;    // 150 beats a minute, 8 rows a beat
constexpr float kLastRow = 2688.0f;  // the music's length: 134.4 s

// A stream of sample frames that the audio device plays: the test moves its clock, by the wall
// time it asks for times the speed while playing. Rows are read and set the way the music timer
// reads and sets a stream's byte position.
class FakeStream : public sync::Timer {
public:
    void pause() override { playing = false; }
    void play() override { playing = true; }
    float getRow() override { return float(double(float(double(frame) / kRate)) * kRowRate); }
    void setRow(float row) override { frame = std::min(uint64_t(double(row) / kRowRate * kRate + 1e-6), length); }
    bool isPlaying() override { return playing; }
    bool setSpeed(float s) override {
        speed = s;
        return true;
    }

    void advance(double seconds) {
        if (playing)
            frame = std::min(frame + uint64_t(seconds * kRate * speed), length);
    }

    uint64_t frame = 0;
    uint64_t length = uint64_t(kLastRow / kRowRate * kRate);
    bool playing = true;
    float speed = 1.0f;
};

// The demo's part track: the head, part one from the build, the end screen, the end still.
sync::Track partTrack() {
    sync::Track part("part");
    part.keys = {{0, {0, sync::Step}}, {256, {1, sync::Step}}, {2048, {2, sync::Step}}, {2432, {3, sync::Step}}};
    return part;
}

TEST(LastPartStart, IsWhereThePartTrackStaysOnItsLastPart) {
    struct Case {
        const char* name;
        sync::Track::KeyMap keys;
        uint32_t row;
    } cases[] = {
        {"no keys", {}, 0},
        {"the demo's parts", partTrack().keys, 2432},
        {"the last part seen before", {{0, {3, 0}}, {100, {1, 0}}, {300, {3, 0}}, {400, {3.5f, 0}}}, 300},
        {"reached partway along a ramp", {{0, {0, sync::Linear}}, {100, {3.5f, sync::Step}}}, 86},
        {"reached partway down a smooth curve", {{10, {9, sync::Smooth}}, {30, {2, sync::Step}}}, 26},
        {"one part only", {{40, {2, 0}}, {80, {2.9f, 0}}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sync::Track part("part");
        part.keys = c.keys;
        EXPECT_EQ(lastPartStartRow(part), c.row);
        if (c.row > 0) {
            EXPECT_NE(int(part.getValue(float(c.row - 1))), int(part.getValue(float(c.row))));
        }
    }
}

// A transport over a stream of the tune, playing from row 0.
class OverAStream : public testing::Test {
protected:
    FakeStream stream;
    const sync::Track part = partTrack();
    Transport transport{stream, part, {8, 4, kLastRow}};
};

TEST(Transport, SeeksLandExactlyOnTheGrid) {
    struct Case {
        float from;
        TransportAction action;
        float to;
    } cases[] = {
        {37, TransportAction::RowForward, 38},  {37, TransportAction::RowBack, 36},
        {37.5f, TransportAction::RowBack, 37},  {37, TransportAction::BeatForward, 40},
        {37, TransportAction::BeatBack, 32},    {40, TransportAction::BeatBack, 32},
        {37, TransportAction::BarForward, 64},  {37, TransportAction::BarBack, 32},
        {3, TransportAction::BarBack, 0},       {2670, TransportAction::BarForward, kLastRow},
        {1000, TransportAction::ToStart, 0},    {5, TransportAction::ToLastPart, 2432},
    };
    const sync::Track part = partTrack();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " " << int(c.action));
        FakeStream stream;
        stream.pause();
        Transport transport(stream, part, {8, 4, kLastRow});
        transport.seek(c.from);
        transport.apply(c.action);
        EXPECT_EQ(transport.frameRow(), c.to);
        EXPECT_EQ(stream.getRow(), c.to);
    }
    // A seek stops at the last row.
    FakeStream short129;
    Transport stops(short129, part, {8, 4, 2580.0f});
    stops.seek(2570);
    stops.apply(TransportAction::BarForward);
    EXPECT_EQ(stops.frameRow(), 2580.0f);

    // Every whole row of the tune is reached exactly.
    FakeStream stream;
    Transport transport(stream, part, {8, 4, kLastRow});
    transport.apply(TransportAction::TogglePause);
    for (int row = 1; row <= int(kLastRow); ++row) {
        transport.apply(TransportAction::RowForward);
        ASSERT_EQ(transport.frameRow(), float(row));
    }
}

TEST_F(OverAStream, RowStepsWaitForAPause) {
    transport.seek(100);
    transport.apply(TransportAction::RowForward);
    EXPECT_EQ(transport.frameRow(), 100.0f);
    transport.apply(TransportAction::TogglePause);
    EXPECT_TRUE(transport.paused());
    EXPECT_FALSE(stream.playing);
    stream.advance(1.0);
    EXPECT_EQ(transport.frameRow(), 100.0f);
    transport.apply(TransportAction::TogglePause);
    EXPECT_TRUE(stream.playing);
}

TEST_F(OverAStream, SpeedStepsThroughAQuarterAHalfAndWhole) {
    const TransportAction steps[] = {TransportAction::Faster, TransportAction::Slower, TransportAction::Slower,
                                     TransportAction::Slower, TransportAction::Faster};
    const float speeds[] = {1.0f, 0.5f, 0.25f, 0.25f, 0.5f};
    for (int i = 0; i < 5; ++i) {
        transport.apply(steps[i]);
        EXPECT_EQ(transport.speed(), speeds[i]);
        EXPECT_EQ(stream.speed, speeds[i]);
    }
    stream.advance(2.0);  // at half speed, two seconds of the clock are one of the music
    EXPECT_EQ(transport.frameRow(), 20.0f);

    // A timer that plays at one speed only keeps the transport at 1.
    struct OneSpeed : FakeStream {
        bool setSpeed(float s) override { return sync::Timer::setSpeed(s); }
    } fixed;
    Transport plain(fixed, part, {8, 4, kLastRow});
    plain.apply(TransportAction::Slower);
    EXPECT_EQ(plain.speed(), 1.0f);
}

TEST_F(OverAStream, TheLoopGoesRoundCarryingTheOvershoot) {
    transport.seek(64);
    transport.apply(TransportAction::LoopStartHere);
    transport.seek(96);
    transport.apply(TransportAction::LoopEndHere);
    transport.apply(TransportAction::ToggleLoop);
    transport.seek(90);
    EXPECT_EQ(transport.frameRow(), 90.0f);
    stream.advance(0.5);  // 10 rows: 4 past the end
    EXPECT_EQ(transport.frameRow(), 68.0f);
    stream.advance(0.5);
    EXPECT_EQ(transport.frameRow(), 78.0f);

    // A seek past the end plays on from there; an end before the start makes no loop.
    transport.seek(200);
    stream.advance(0.5);
    EXPECT_EQ(transport.frameRow(), 210.0f);
    transport.seek(50);
    transport.apply(TransportAction::LoopEndHere);
    stream.advance(0.5);
    EXPECT_EQ(transport.frameRow(), 60.0f);
    EXPECT_EQ(transport.loopStart(), 64u);
    EXPECT_EQ(transport.loopEnd(), 50u);
}

// A thousand random actions, each followed by a few frames of random length: every frame draws
// the row the stream is at, a seek lands on its grid, pauses hold and the loop keeps playback
// inside it.
TEST_F(OverAStream, TheRowDrawnIsTheRowHeardThroughRandomActions) {
    std::mt19937 random(20);
    for (int i = 0; i < 1000; ++i) {
        const auto action = TransportAction(random() % (int(TransportAction::Faster) + 1));
        const float before = stream.getRow();
        transport.apply(action);
        const float after = stream.getRow();
        SCOPED_TRACE(testing::Message() << "action " << i << " (" << int(action) << ") from row " << before);
        int step = 0;
        switch (action) {
        case TransportAction::RowBack:
        case TransportAction::RowForward:
            step = transport.paused() ? 1 : 0;
            if (step == 0) {
                EXPECT_EQ(after, before);  // rows step only while paused
            }
            break;
        case TransportAction::BeatBack: case TransportAction::BeatForward: step = 8; break;
        case TransportAction::BarBack: case TransportAction::BarForward: step = 32; break;
        case TransportAction::ToStart: EXPECT_EQ(after, 0.0f); break;
        case TransportAction::ToLastPart: EXPECT_EQ(after, 2432.0f); break;
        default: EXPECT_EQ(after, before);
        }
        if (step > 0) {
            const bool forward = action == TransportAction::RowForward || action == TransportAction::BeatForward ||
                                 action == TransportAction::BarForward;
            EXPECT_TRUE(after == kLastRow || after == 0.0f || std::fmod(after, float(step)) == 0.0f) << after;
            EXPECT_TRUE(forward ? (after > before || after == kLastRow) : (after < before || after == 0.0f)) << after;
            EXPECT_LE(std::fabs(after - before), float(step));
        }
        EXPECT_EQ(stream.playing, !transport.paused());
        EXPECT_EQ(stream.speed, transport.speed());

        for (int frames = int(random() % 4); frames > 0; --frames) {
            const float drawnBefore = stream.getRow();
            stream.advance(double(random() % 200) / 1000.0);
            const float heard = stream.getRow();
            const float drawn = transport.frameRow();
            ASSERT_EQ(drawn, stream.getRow());
            if (transport.paused()) {
                ASSERT_EQ(drawn, drawnBefore);
            }
            const float from = float(transport.loopStart()), to = float(transport.loopEnd());
            if (transport.looping() && to > from && !transport.paused() && drawnBefore < to && heard >= to) {
                ASSERT_GE(drawn, from);
                ASSERT_LT(drawn, to);
                ASSERT_NEAR(drawn, from + std::fmod(heard - to, to - from), 0.001);
            }
        }
    }
}

}  // namespace
