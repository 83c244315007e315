// The timeline source format, the track file encoding and the shipped track files.
#include "sync/device.h"
#include "sync/track.h"
#include "sync/timeline.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// The shared header: 150 beats a minute at 8 rows a beat. The positions in the first test work out
// to 32 rows a bar, so intro covers bars 0 to 1 (rows 0 to 63) and main covers bars 2 to 5 (rows
// 64 to 191), six bars in all.
const char* kHeader =
    "tempo 150\n"
    "rows_per_beat 8\n"
    "section intro 0 2\n"
    "section main 2 4\n";

timeline::Timeline parseText(const std::string& body) {
    std::istringstream in(std::string(kHeader) + body);
    return timeline::parse(in, "test.txt");
}

TEST(TimelineSource, PositionsResolveToRows) {
    // Each key line is "position value interpolation". A position is bars:beats or a bare bar, r
    // plus a row, a section name, or a section with .end and a + or - offset. A fraction of a beat
    // is allowed when it comes to whole rows. For example, main.end-0:1 is bar 6, row 192, less
    // one beat of 8 rows, giving 184.
    timeline::Timeline tl = parseText(
        "track t\n"
        "  0        0  step\n"      // row 0
        "  1:2      1  linear\n"    // bar 1 beat 2: 32 + 16
        "  1:3.5    2  smooth\n"    // 32 + 28
        "  r100     3  ramp\n"
        "  main     4  step\n"      // bar 2
        "  main+1:1 5  step\n"      // 64 + 32 + 8
        "  main.end-0:1 6 step\n");  // bar 6 minus a beat: 192 - 8
    const timeline::Track* t = tl.findTrack("t");
    ASSERT_NE(t, nullptr);
    // A Key is {row, value, type}. The source words map to step 0, linear 1, smooth 2 and ramp 3.
    std::vector<timeline::Key> expected = {{0, 0, 0},   {48, 1, 1},  {60, 2, 2},  {64, 4, 0},
                                           {100, 3, 3}, {104, 5, 0}, {184, 6, 0}};
    EXPECT_EQ(t->keys, expected);  // sorted by row whatever the source order
    // totalBars is the sections' bars, 2 + 4.
    EXPECT_EQ(tl.totalBars(), 6);
}

TEST(TimelineSource, RepeatEmitsEveryRepetitionThatStartsBeforeItsEnd) {
    // The repeat runs from main (row 64) to main+1 (row 96) every 0:1, which is 8 rows. So it
    // starts at 64, 72, 80 and 88, and each start emits the two + keys, giving 1 + 4 × 2 keys. The
    // +r6 key of the last start lands at 94, still before 96.
    timeline::Timeline tl = parseText(
        "track flash\n"
        "  0 0 step\n"
        "  repeat main main+1 0:1\n"
        "    +0   1 linear\n"
        "    +r6  0 step\n"
        "  end\n");
    const timeline::Track* t = tl.findTrack("flash");
    ASSERT_EQ(t->keys.size(), 1u + 4 * 2);
    EXPECT_EQ(t->keys[1], (timeline::Key{64, 1, 1}));
    // The last key comes from the start at 88, which is 64 + 24, plus 6.
    EXPECT_EQ(t->keys[8], (timeline::Key{64 + 24 + 6, 0, 0}));
}

TEST(TimelineSource, MalformedSourcesNameTheirLine) {
    struct Case {
        const char* body;
        int line;  // counted from the first line of the header (4 lines)
        const char* message;
    } cases[] = {
        {"track t\n  0 1 bouncy\n", 6, "unknown interpolation"},
        {"track t\n  0 one step\n", 6, "not a number"},
        {"track t\n  nowhere 1 step\n", 6, "unknown section"},
        {"track t\n  0:0.3 1 step\n", 6, "whole row"},
        {"track t\n  intro-1 1 step\n", 6, "before row 0"},
        {"track t\n  0 1 step\n  r0 2 linear\n", 7, "two keys at row 0"},
        {"track t\n  0 1\n", 6, "expected"},
        {"  0 1 step\n", 5, "keys belong after a 'track' line"},
        {"track t\n  0 0 step\nsection late 6 2\n", 7, "before the first track"},
        {"track t\n  repeat 0 1 0:1\n    +0 1 step\n", 7, "has no end"},
        {"track t\n  end\n", 6, "without a repeat"},
        {"track t\n  repeat 0 1 0:1\n  0 1 step\n  end\n", 7, "start with '+'"},
        {"track t\n  0 0 step\ntrack t\n", 7, "defined twice"},
        {"wobble 3\n", 5, "unknown directive"},
        {"track t\n  0:1e100 1 step\n", 6, "too far"},
        {"track t\n  r1 1e39 step\n", 6, "out of a key value's range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        try {
            parseText(c.body);
            // Reaching this means the source parsed without a throw, which every case counts as a
            // failure.
            ADD_FAILURE() << "accepted";
        } catch (const timeline::ParseError& e) {
            EXPECT_EQ(e.line, c.line) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // rfind from position 0 can only match at the very start, so this checks the prefix.
            EXPECT_EQ(std::string(e.what()).rfind("test.txt:" + std::to_string(c.line) + ":", 0), 0u) << e.what();
        }
    }
}

TEST(TimelineSource, SectionsMustFollowEachOtherFromBarZero) {
    // These sources have no header. A section at bar 5 after one covering bars 0 to 3 leaves a
    // gap, and a first section at bar 2 leaves bars 0 and 1 uncovered; both must throw.
    std::istringstream gap("section a 0 4\nsection b 5 4\n");
    EXPECT_THROW(timeline::parse(gap, "x"), timeline::ParseError);
    std::istringstream late("section a 2 4\n");
    EXPECT_THROW(timeline::parse(late, "x"), timeline::ParseError);
}

TEST(TrackEncoding, RoundTripsKeysBitForBit) {
    // Covers -0.0f, a value near the float maximum, a row above the int32 range and a negative
    // type, listed out of row order.
    std::vector<timeline::Key> keys = {{0, -0.0f, 0}, {7, 1.5f, 1}, {64, 3.4e38f, 2}, {4000000000u, -2.25f, 3},
                                       {9, 0.1f, -1}};
    std::vector<uint8_t> bytes = timeline::encodeTrack(keys);
    // The layout is 4 bytes of count, then 9 bytes per key: 4 of row, 4 of float bits and 1 of
    // type.
    ASSERT_EQ(bytes.size(), 4 + 9 * keys.size());
    // Little-endian count and first record: row 0, -0.0f (0x80000000), type 0.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 13),
              (std::vector<uint8_t>{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0}));
    std::vector<timeline::Key> back = timeline::decodeTrack(bytes);
    // Decoding returns the keys sorted by row: 0, 7, 9, 64, 4000000000.
    std::vector<timeline::Key> sorted = {keys[0], keys[1], keys[4], keys[2], keys[3]};
    EXPECT_EQ(back, sorted);
    // Re-encoding the decoded keys gives the same length, so no key was dropped or merged.
    EXPECT_EQ(timeline::encodeTrack(back).size(), bytes.size());
}

TEST(TrackEncoding, RejectsFilesWhoseSizeDisagreesWithTheCount) {
    // One key makes 13 bytes. Dropping the last byte leaves 12, which disagrees with a count of 1.
    std::vector<uint8_t> bytes = timeline::encodeTrack({{1, 2.0f, 1}});
    bytes.pop_back();
    EXPECT_THROW(timeline::decodeTrack(bytes), std::runtime_error);
    // Two bytes cannot hold the count, while four zero bytes are a file with no keys.
    EXPECT_THROW(timeline::decodeTrack({1, 0}), std::runtime_error);
    EXPECT_TRUE(timeline::decodeTrack({0, 0, 0, 0}).empty());
}

TEST(TrackEncoding, LaterRecordForARowWins) {
    // There are two records for row 64, and decoding keeps only the second.
    std::vector<uint8_t> bytes = timeline::encodeTrack({{64, 1.0f, 1}, {64, 2.0f, 0}});
    EXPECT_EQ(timeline::decodeTrack(bytes), (std::vector<timeline::Key>{{64, 2.0f, 0}}));
}

// Two tracks a program reads, as the names handed to compile().
const char* const kTwoNames[] = {"a", "b"};

// compile takes the whole source, a file name for messages and the wanted track names. Tracks come
// back in the order of the names, not of the source, where b is defined first.
TEST(TimelineCompile, GivesTheNamedTracksInTheOrderAsked) {
    const timeline::Compilation c =
        timeline::compile(std::string(kHeader) + "track b\n  r3 2 linear\ntrack a\n  0 1 step\n", "t.txt", kTwoNames);
    // On failure, error holds the fault; its text() is streamed so a failing run shows it.
    ASSERT_TRUE(c.ok()) << c.error->text();
    ASSERT_EQ(c.tracks.size(), 2u);
    EXPECT_EQ(c.tracks[0].name, "a");
    EXPECT_EQ(c.tracks[0].keys, (std::vector<timeline::Key>{{0, 1, 0}}));
    EXPECT_EQ(c.tracks[1].keys, (std::vector<timeline::Key>{{3, 2, 1}}));
}

// A fault comes back as one line a console or a readout can show: file, line, message.
TEST(TimelineCompile, ReportsTheFirstFaultOnOneLine) {
    // The fault lines depend on the case. A track not among the names is reported at its track
    // line (7). A track with no keys is reported at its own track line (5), not where its keys
    // would be. A missing track has no source line, so its line is 0 and its text drops the
    // number. The escape byte shows as '?', and the 301-character word is cut to 40 characters
    // plus "...".
    struct Case {
        std::string body;
        int line;
        std::string text;
    } cases[] = {
        {"track a\n  0 1 step\ntrack c\n  0 1 step\n", 7, "t.txt:7: 'c' is not a sync track name"},
        {"track a\ntrack b\n  0 1 step\n", 5, "t.txt:5: track 'a' has no keys"},
        {"track a\n  0 1 step\n", 0, "t.txt: track 'b' is missing"},
        // Control characters of the source do not break the line; a long word is cut short.
        {"track a\n  0 1 st\x1b[2Jep\n", 6, "t.txt:6: unknown interpolation 'st?[2Jep' (step, linear, smooth or ramp)"},
        {"track a\n  0 " + std::string(300, '9') + "x step\n", 6,
         "t.txt:6: '" + std::string(40, '9') + "...' is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // kHeader is a const char*, and adding a std::string to it yields a std::string.
        const timeline::Compilation result = timeline::compile(kHeader + c.body, "t.txt", kTwoNames);
        ASSERT_FALSE(result.ok());
        // A failed compile gives no tracks at all, not even those that compiled before the fault.
        EXPECT_TRUE(result.tracks.empty());
        EXPECT_EQ(result.error->file, "t.txt");
        EXPECT_EQ(result.error->line, c.line);
        EXPECT_EQ(result.error->text(), c.text);
    }
}

// Reads the whole file in binary mode, for a byte-for-byte compare with encodeTrack.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The shipped track files are the compiled timeline, and the demo's parts come in order.
TEST(ShippedTracks, MatchTheTimelineAndRunThePartsInOrder) {
    // The paths are relative, so the test must run from the directory that holds data/.
    timeline::Timeline tl = timeline::parseFile("data/src/timeline.txt");
    for (int i = 0; i < kSyncTrackCount; ++i) {
        SCOPED_TRACE(kTrackNames[i]);
        const timeline::Track* t = tl.findTrack(kTrackNames[i]);
        ASSERT_NE(t, nullptr);
        // Each shipped file must be exactly the encoding of its track's keys in the parsed source.
        EXPECT_EQ(readFile(std::string("data/sync_") + kTrackNames[i] + ".track"), timeline::encodeTrack(t->keys));
    }
    std::vector<float> parts;
    // Consecutive keys with the same value count once, so parts lists each change of part. Every
    // part key must be step (type 0), so each part holds until the next key.
    for (const timeline::Key& k : tl.findTrack("part")->keys) {
        EXPECT_EQ(k.type, 0);
        if (parts.empty() || parts.back() != k.value) parts.push_back(k.value);
    }
    EXPECT_EQ(parts, (std::vector<float>{0, 1, 2, 3}));
    // The demo quits at 129 s; the last part must be on screen by then and the music outlast it.
    EXPECT_LT(tl.findTrack("part")->keys.back().row / tl.rowsPerSecond(), 129.0);
    // The music runs for totalBars × secondsPerBar seconds.
    EXPECT_GT(tl.totalBars() * tl.secondsPerBar(), 129.0);
    for (const timeline::Key& k : tl.findTrack("vignetting")->keys) {
        EXPECT_GE(k.value, 0.0f);
        EXPECT_LT(k.value, 7.0f);
    }
    for (const timeline::Key& k : tl.findTrack("camera_mode")->keys) EXPECT_EQ(k.value, 0.0f);
}

// The sync loader reads back exactly the keys the timeline gives, and the part track shows the
// head, part one, the end screen and the end still at their times.
TEST(ShippedTracks, LoadThroughTheSyncLoader) {
    timeline::Timeline tl = timeline::parseFile("data/src/timeline.txt");
    for (int i = 0; i < kSyncTrackCount; ++i) {
        SCOPED_TRACE(kTrackNames[i]);
        sync::Track track(kTrackNames[i]);
        ASSERT_TRUE(sync::loadTrack(track, std::string("data/sync_") + kTrackNames[i] + ".track"));
        const std::vector<timeline::Key>& keys = tl.findTrack(kTrackNames[i])->keys;
        // An equal count, plus each timeline row found with the same value and type, means the
        // loaded map holds exactly the timeline's keys.
        ASSERT_EQ(track.keys.size(), keys.size());
        for (const timeline::Key& k : keys) {
            auto it = track.keys.find(k.row);
            ASSERT_NE(it, track.keys.end());
            EXPECT_EQ(it->second.value, k.value);
            EXPECT_EQ(it->second.type, k.type);
        }
    }
    sync::Track part("part");
    ASSERT_TRUE(sync::loadTrack(part, "data/sync_part.track"));
    // Converts seconds to a row at the timeline's rate, then truncates the value to int. The
    // checks put the part changes between 12 and 13 s, between 102 and 103 s, and by 122 s, with
    // part 3 still showing at 129.5 s.
    auto partAt = [&](double seconds) { return int(part.getValue(float(seconds * tl.rowsPerSecond()))); };
    EXPECT_EQ(partAt(0.0), 0);
    EXPECT_EQ(partAt(12.0), 0);
    EXPECT_EQ(partAt(13.0), 1);
    EXPECT_EQ(partAt(102.0), 1);
    EXPECT_EQ(partAt(103.0), 2);
    EXPECT_EQ(partAt(122.0), 3);
    EXPECT_EQ(partAt(129.5), 3);
}

}  // namespace
