// Saving edited tracks: positions and values written so the source reads them back exactly, a
// block rewritten with everything else left byte for byte, and whole saves into a scratch copy
// of the data, with the failures a save must survive.
#include "sync/device.h"
#include "sync/timeline_save.h"
#include "sync/track_editor.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The first kSyncTrackCount entries of kTrackNames, leaving out the null at its end, in the form
// that compile and TrackSave take.
const std::span<const char* const> kNames(kTrackNames, kSyncTrackCount);

// A minimal timeline with one section; its rows_per_beat decides how formatRow splits a row into
// bar and beat.
timeline::Timeline tune(int rowsPerBeat = 8) {
    return timeline::parseText("rows_per_beat " + std::to_string(rowsPerBeat) + "\nsection a 0 1\n", "t");
}

TEST(TimelineSave, RowsAreBarAndBeatWhereExactAndRowsOtherwise) {
    // With 8 rows a beat a bar is 32 rows, so 32 * 5 + 31 = 191 is bar 5, beat 31 / 8 = 3.875, and
    // row 13 is 0:1.625. Rows that no beat fraction shows exactly (4 rows at 3 a beat, 1 row at 7)
    // and rows past kMaxBar fall back to the rN form.
    struct Case {
        int rowsPerBeat;
        uint32_t row;
        const char* text;
    } cases[] = {
        {8, 0, "0:0"},           {8, 8, "0:1"},           {8, 13, "0:1.625"},
        {8, 32 * 5 + 31, "5:3.875"}, {8, 32 * timeline::kMaxBar, "1048576:0"},
        {8, 32 * timeline::kMaxBar + 32, "r33554464"}, {3, 4, "r4"}, {3, 12, "1:0"},
        {7, 1, "r1"},            {16, 1, "0:0.0625"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const timeline::Timeline tl = tune(c.rowsPerBeat);
        const std::string text = timeline::formatRow(c.row, tl);
        EXPECT_EQ(text, c.text);
        // Whatever is written reads back as the row itself.
        const timeline::Timeline back = timeline::parseText("rows_per_beat " + std::to_string(c.rowsPerBeat) +
                                                                "\nsection a 0 1\ntrack t\n  " + text + " 1 step\n",
                                                            "t");
        // at() throws if the written position did not parse into a key, and gtest reports that
        // throw as a failure instead of crashing.
        EXPECT_EQ(back.tracks[0].keys.at(0).row, c.row);
    }
}

// The shortest text that reads back: no trailing zeros, whole numbers without a point, and the
// sign of -0 kept.
TEST(TimelineSave, ValuesReadBackToTheBit) {
    EXPECT_EQ(timeline::formatValue(0.0f), "0");
    EXPECT_EQ(timeline::formatValue(-0.0f), "-0");
    EXPECT_EQ(timeline::formatValue(0.1f), "0.1");
    EXPECT_EQ(timeline::formatValue(-2.5f), "-2.5");
    EXPECT_EQ(timeline::formatValue(1770.0f), "1770");
    // Random 32-bit patterns cover denormals and extreme exponents; NaN and the infinities are
    // skipped. The fixed seed makes any failure repeat.
    std::mt19937 random(7);
    for (int i = 0; i < 200000; ++i) {
        const float value = std::bit_cast<float>(uint32_t(random()));
        if (!std::isfinite(value))
            continue;
        const std::string text = timeline::formatValue(value);
        // strtod reads a double and float() rounds it. Equal bits mean formatValue printed enough
        // digits for that rounding to land back on the original value.
        ASSERT_EQ(std::bit_cast<uint32_t>(float(std::strtod(text.c_str(), nullptr))), std::bit_cast<uint32_t>(value))
            << text;
    }
}

// A source with the cases a rewrite must keep: trailing comments on section, track, key and end
// lines, comment lines inside and between blocks, a repeat block with relative +0 and +r6 keys,
// and text after the last track.
const char* const kSource =
    "tempo 150\n"
    "section intro 0 2   # the start\n"
    "section main 2 2\n"
    "\n"
    "# The first track.\n"
    "track part\n"
    "  0  0 step\n"
    "  main 1 step  # main\n"
    "\n"
    "# The second track, with its comments.\n"
    "track flash   # hits\n"
    "  0 0 step  # silent at first\n"
    "  # the hits of main\n"
    "  repeat main main.end 1\n"
    "    +0    1 linear\n"
    "    # fall off\n"
    "    +r6   0 step\n"
    "  end  # of the hits\n"
    "  # the last\n"
    "  r127 0.5 smooth\n"
    "\n"
    "# Trailing words.\n";

TEST(TimelineSave, AnEditedBlockBecomesExplicitKeysAndNothingElseChanges) {
    const timeline::Timeline parsed = timeline::parseText(kSource, "t");
    timeline::CompiledTrack flash = {"flash", parsed.findTrack("flash")->keys};
    // Row 65 lies in main's first bar, between the repeat's keys at 64 and 70, so the rewritten
    // block has to place it among the expanded keys. The third field is the interpolation: 0 step,
    // 1 linear, 2 smooth, 3 ramp.
    flash.keys.push_back({65, 0.3f, 2});
    flash.keys.push_back({1u << 26, 2, 3});  // past the last bar a position can name
    // Sorted by row, in the order the expected block lists them and the read-back keys are
    // compared in.
    std::sort(flash.keys.begin(), flash.keys.end(), [](auto& a, auto& b) { return a.row < b.row; });
    const std::string text = timeline::rewriteTracks(kSource, parsed, {flash});
    // Only the block changes: from its `track` line to its last key.
    const std::string source = kSource;
    const size_t blockStart = source.find("track flash");
    const size_t blockEnd = source.find("\n\n# Trailing words.");
    // main starts at bar 2 and the repeat steps one bar at a time, so +0 and +r6 become 2:0,
    // 2:0.75, 3:0 and 3:0.75. r127 is 3:3.875, and 1 << 26 = 67108864 is past kMaxBar, so it keeps
    // the rN form. Comments from the replaced lines stay, in order, as their own lines, and keys
    // are padded into columns.
    EXPECT_EQ(text, source.substr(0, blockStart) +
                        "track flash  # keys written by the track editor\n"
                        "  # hits\n"
                        "  # silent at first\n"
                        "  0:0       0   step\n"
                        "  # the hits of main\n"
                        "    # fall off\n"
                        "  2:0       1   linear\n"
                        "  2:0.125   0.3 smooth\n"
                        "  2:0.75    0   step\n"
                        "  3:0       1   linear\n"
                        "  3:0.75    0   step\n"
                        "  # of the hits\n"
                        "  # the last\n"
                        "  3:3.875   0.5 smooth\n"
                        "  r67108864 2   ramp" +
                        source.substr(blockEnd));
    const timeline::Timeline back = timeline::parseText(text, "t");
    EXPECT_EQ(back.findTrack("flash")->keys, flash.keys);
    // The part track, outside the edit, must compile to the same keys as before.
    EXPECT_EQ(back.findTrack("part")->keys, parsed.findTrack("part")->keys);
    // Saved again, the block stays as it is: no second mark, no comment written twice.
    EXPECT_EQ(timeline::rewriteTracks(text, back, {flash}), text);
}

// Every block of the shipped timeline, rewritten from its own keys, compiles to the same keys.
TEST(TimelineSave, TheShippedTimelineRewritesToTheSameTracks) {
    std::string source, error;
    ASSERT_TRUE(timeline::readTextFile("data/src/timeline.txt", source, error)) << error;
    // The loop below pairs tracks by index, so it relies on both compilations listing them in the
    // same order.
    const timeline::Compilation original = timeline::compile(source, "timeline.txt", kNames);
    ASSERT_TRUE(original.ok());
    // Every block is rewritten from its own keys, so every repeat, relative key and comment of the
    // shipped file passes through the rewrite.
    const std::string rewritten = timeline::rewriteTracks(source, original.timeline, original.tracks);
    const timeline::Compilation back = timeline::compile(rewritten, "timeline.txt", kNames);
    ASSERT_TRUE(back.ok()) << back.error->text();
    for (size_t i = 0; i < original.tracks.size(); ++i)
        EXPECT_EQ(back.tracks[i].keys, original.tracks[i].keys) << original.tracks[i].name;
    // The sections and the comments before the first track are untouched.
    const size_t firstTrack = source.find("\ntrack ");
    // firstTrack is found in the original and used for both texts, so a shifted start of the first
    // block fails here too.
    EXPECT_EQ(rewritten.substr(0, firstTrack), source.substr(0, firstTrack));
}

// A scratch copy of the shipped timeline and track files, the tracks loaded from it, and an
// editor over them.
class SaveTracks : public testing::Test {
protected:
    // Everything is copied into the scratch folder, so saves and the trackc build write only
    // there. Each track is loaded from its copy, so the editor starts from the shipped keys.
    void SetUp() override {
        dir = scratchDir();
        ASSERT_FALSE(dir.empty());
        fs::create_directories(dir / "src");
        fs::copy_file("data/src/timeline.txt", dir / "src/timeline.txt");
        for (const char* name : kNames) {
            const std::string file = "sync_" + std::string(name) + ".track";
            fs::copy_file(fs::path("data") / file, dir / file);
            tracks.push_back(std::make_unique<sync::Track>(name));
            ASSERT_TRUE(sync::loadTrack(*tracks.back(), timeline::trackFilePath(base(), name)));
            table.push_back(tracks.back().get());
        }
        // The editor holds raw pointers into tracks. Members are destroyed in reverse order, so
        // editor goes before the tracks it points into.
        editor = std::make_unique<TrackEditor>(table);
        // asRead is the timeline's text at load time; a save compares it with the file on disk to
        // notice outside changes, as the TimelineChanged test shows.
        asRead = fileText(timelinePath());
    }
    std::string base() const { return (dir / "sync").string(); }
    std::string timelinePath() const { return (dir / "src/timeline.txt").string(); }
    // A save of the tracks the editor holds unsaved.
    TrackSave request() const {
        // The timeline path, its text as read, the track-file base and the names; editedTracks is
        // filled below, and overwriteChangedTimeline starts off.
        TrackSave save{timelinePath(), asRead, base(), kNames, {}, false};
        for (int t : editor->unsavedTracks())
            save.editedTracks.push_back(compiledKeys(editor->track(t)));
        return save;
    }
    // Every file of the scratch data, by name.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> all;
        // Recursive, so the src/timeline.txt copy and any folder a test makes are compared too.
        // Keys are paths relative to dir.
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file())
                all[fs::relative(e.path(), dir).string()] = fileText(e.path());
        return all;
    }
    // Positions in kNames, used both as editor track indices and as indices into tracks.
    static constexpr int kFlash = 7;
    static constexpr int kPart = 0;

    fs::path dir;
    std::vector<std::unique_ptr<sync::Track>> tracks;
    std::vector<sync::Track*> table;
    std::unique_ptr<TrackEditor> editor;
    std::string asRead;
};

// Edit, save, build the track files again from the saved timeline with trackc: the same bytes
// as the saved files; the untouched part of the timeline keeps its bytes.
TEST_F(SaveTracks, TheSavedTimelineBuildsTheSavedTrackFiles) {
    ASSERT_TRUE(editor->setValue({kFlash, 100}, 1.0f));
    ASSERT_TRUE(editor->deleteKey({kPart, 8 * 32}));  // part one starts not with the build ...
    ASSERT_TRUE(editor->setValue({kPart, 8 * 32 + 3}, 1.0f));  // ... but three rows into it
    const SaveOutcome outcome = saveTracks(request());
    ASSERT_TRUE(outcome.ok()) << outcome.message;
    editor->markSaved();

    const std::string saved = fileText(timelinePath());
    EXPECT_EQ(outcome.timelineText, saved);
    const fs::path again = dir / "again";
    fs::create_directory(again);
    // TRACKC is the trackc program's path, given by the build. Its output is discarded, and only
    // its exit status is checked.
    const std::string trackc = std::string(TRACKC) + " compile " + timelinePath() + " " + again.string() + " >/dev/null";
    ASSERT_EQ(std::system(trackc.c_str()), 0) << trackc;
    for (const char* name : kNames) {
        const std::string file = "sync_" + std::string(name) + ".track";
        // Every track file the save wrote must equal the one trackc compiles from the saved
        // timeline, for edited and untouched tracks alike.
        EXPECT_EQ(fileText(again / file), fileText(dir / file)) << file;
    }
    sync::Track flash("flash");
    sync::loadTrack(flash, timeline::trackFilePath(base(), "flash"));
    EXPECT_EQ(flash.keys.at(100).value, 1.0f);

    // Outside the two blocks the timeline has its old bytes.
    const auto blockOf = [](const std::string& text, const std::string& name) {
        // A block runs from the newline before its track line to the next blank line, so this
        // relies on each block in the shipped file ending with one.
        const size_t start = text.find("\ntrack " + name);
        return std::pair(start, text.find("\n\n", start));
    };
    std::string before = asRead, after = saved;
    // Each block is looked up again after the previous erase, so the offsets stay valid whatever
    // order the two blocks have.
    for (const char* name : {"flash", "part"}) {
        const auto [b0, b1] = blockOf(before, name);
        const auto [a0, a1] = blockOf(after, name);
        before.erase(b0, b1 - b0);
        after.erase(a0, a1 - a0);
    }
    EXPECT_EQ(after, before);
    // The deleted 8:0 key is gone, and the one at 8 * 32 + 3 = 259 shows as 8:0.375 (3 of 8 rows
    // into the beat). Positions are padded to the widest one, 8:0.375.
    EXPECT_NE(saved.find("\ntrack part  # keys written by the track editor\n"
                         "  0:0     0 step\n"
                         "  8:0.375 1 step\n"
                         "  64:0    2 step\n"
                         "  76:0    3 step\n\n"),
              std::string::npos)
        << saved;
}

TEST_F(SaveTracks, ATimelineChangedOnDiskIsNotOverwrittenUnlessAsked) {
    ASSERT_TRUE(editor->setValue({kFlash, 100}, 1.0f));
    // The file now differs from asRead, which request() still carries.
    std::ofstream(timelinePath(), std::ios::app) << "# a note added by hand\n";
    const std::map<std::string, std::string> untouched = files();
    const SaveOutcome refused = saveTracks(request());
    EXPECT_EQ(refused.failure, SaveFailure::TimelineChanged);
    EXPECT_EQ(refused.message, timelinePath() + " changed on disk since it was read");
    EXPECT_EQ(files(), untouched);

    // With the flag set the save goes through, and the hand-added note survives because it lies
    // outside the rewritten block.
    TrackSave overwrite = request();
    overwrite.overwriteChangedTimeline = true;
    const SaveOutcome saved = saveTracks(overwrite);
    ASSERT_TRUE(saved.ok()) << saved.message;
    EXPECT_NE(fileText(timelinePath()).find("# a note added by hand\n"), std::string::npos);
    EXPECT_NE(files(), untouched);
}

// The failures a save must survive: every file stays as it was, the edits stay in memory.
TEST_F(SaveTracks, AFailedSaveLeavesEveryFileAsItWas) {
    // Fails the open or the writes of the files whose path holds a given text.
    struct FaultyCalls : FileCalls {
        // An empty failIn matches every path, since finding an empty string always succeeds; the
        // read-only case uses that to fail the very first open.
        std::string failIn;
        int error = 0;
        bool atOpen = false;
        bool atRename = false;
        // The descriptor opened for a matching path, so only writes to that file fail; -1 matches
        // no real descriptor.
        int failing = -1;
        int open(const char* path, int flags, mode_t mode) override {
            if (atRename || std::string(path).find(failIn) == std::string::npos)
                return FileCalls::open(path, flags, mode);
            if (atOpen)
                return errno = error, -1;
            return failing = FileCalls::open(path, flags, mode);
        }
        ssize_t write(int fd, const void* data, size_t size) override {
            return fd == failing ? (errno = error, -1) : FileCalls::write(fd, data, size);
        }
        // With atRename, only the rename onto a matching target fails, after the timeline's.
        int rename(const char* from, const char* to) override {
            if (atRename && std::string(to).find(failIn) != std::string::npos)
                return errno = error, -1;
            return FileCalls::rename(from, to);
        }
    };
    // message is built from the fixture's paths, which is why the cases are made inside the test
    // body.
    struct Case {
        const char* name;
        const char* failIn;
        int error;
        bool atOpen;
        std::string message;
        bool atRename = false;
    } cases[] = {
        {"disk full in the timeline", "timeline.txt", ENOSPC, false,
         "cannot write " + timelinePath() + ": No space left on device"},
        {"disk full in a track file", "sync_flash", ENOSPC, false,
         "cannot write " + timeline::trackFilePath(base(), "flash") + ": No space left on device"},
        {"read-only folder", "", EROFS, true, "cannot write " + timelinePath() + ": Read-only file system"},
        {"a track file that cannot be replaced after the timeline was", "sync_flash", EISDIR, false,
         "cannot replace " + timeline::trackFilePath(base(), "flash") + ": Is a directory", true},
    };
    // Two tracks are edited, so a save has to write the timeline and two track files; a failure in
    // a later file leaves earlier ones to be undone.
    ASSERT_TRUE(editor->setValue({kFlash, 100}, 1.0f));
    ASSERT_TRUE(editor->setValue({kPart, 10000}, 3.0f));
    const std::map<std::string, std::string> before = files();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyCalls calls;
        calls.failIn = c.failIn;
        calls.error = c.error;
        calls.atOpen = c.atOpen;
        calls.atRename = c.atRename;
        // A failed save leaves every file as it was, so each case starts from the same files
        // without a reset.
        const SaveOutcome outcome = saveTracks(request(), calls);
        EXPECT_EQ(outcome.failure, SaveFailure::WriteFailed);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(files(), before);
        // The edits remain pending, listed by index: kPart before kFlash.
        EXPECT_EQ(editor->unsavedTracks(), (std::vector<int>{kPart, kFlash}));
    }
}

TEST_F(SaveTracks, KeysTheTimelineCannotHoldAreRefusedBeforeAnythingIsWritten) {
    const std::map<std::string, std::string> before = files();
    tracks[kFlash]->setKey(timeline::kMaxRow + 5, {1.0f, sync::Step});  // read from a file, past what a source can name
    TrackSave save = request();
    save.editedTracks = {compiledKeys(*tracks[kFlash])};
    const SaveOutcome outcome = saveTracks(save);
    // Refused before any file is opened, as the unchanged files show.
    EXPECT_EQ(outcome.failure, SaveFailure::NotExpressible);
    EXPECT_EQ(files(), before);

    // A name not in kNames is refused the same way.
    save.editedTracks = {{"flahs", {}}};
    EXPECT_EQ(saveTracks(save).failure, SaveFailure::NotExpressible);
    // timelineAsRead is updated, so the changed-on-disk check passes and the unparsable line
    // itself is reported, with the path followed by a colon.
    std::ofstream(timelinePath(), std::ios::app) << "bogus line\n";
    save.timelineAsRead = fileText(timelinePath());
    const SaveOutcome invalid = saveTracks(save);
    EXPECT_EQ(invalid.failure, SaveFailure::TimelineInvalid);
    EXPECT_NE(invalid.message.find(timelinePath() + ":"), std::string::npos) << invalid.message;
}

// A track whose keys were all deleted is saved as a single 0, which runs the same.
TEST_F(SaveTracks, AnEmptiedTrackIsSavedAsZero) {
    // The selection covers flash alone and every row up to kMaxRow, so all of its keys go.
    ASSERT_TRUE(editor->cut({kFlash, kFlash, 0, timeline::kMaxRow}).tracks == 1);
    ASSERT_TRUE(tracks[kFlash]->keys.empty());
    const SaveOutcome outcome = saveTracks(request());
    ASSERT_TRUE(outcome.ok()) << outcome.message;
    // One key: row 0, value 0, interpolation 0 (step).
    EXPECT_EQ(outcome.tracks.at(0).keys, (std::vector<timeline::Key>{{0, 0.0f, 0}}));
}

}  // namespace
