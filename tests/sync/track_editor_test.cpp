// The track editor's model: each edit as a table of before and after, its undo and redo, the
// unsaved tracks, the cursor, and long random runs of edits undone and redone.
#include "sync/timeline.h"
#include "sync/track_editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A track's keys as "row:value+type" words, type s step, l linear, m smooth, r ramp, or the
// stored number.
std::string keysOf(const sync::Track& track) {
    // Writes one word per key in row order, with a space before all but the first; tellp() > 0
    // tells whether a word is already written. Values use the stream's default float format, so
    // -2.5 shows as -2.5 and 0.25 as 0.25.
    std::ostringstream out;
    for (const auto& [row, key] : track.keys) {
        static const char* const letters[] = {"s", "l", "m", "r"};
        out << (out.tellp() > 0 ? " " : "") << row << ":" << key.value
            << (key.type >= 0 && key.type <= 3 ? letters[key.type] : std::to_string(key.type));
    }
    return out.str();
}

// Three tracks: a steps at 0 and 8 then runs linear to 16; b has one smooth key; c is empty.
class Editor : public testing::Test {
protected:
    void SetUp() override { reset(); }
    // Restores the three tracks and builds a fresh editor over them, so each case starts from
    // kStart with an empty history.
    void reset() {
        a.keys = {{0, {1, sync::Step}}, {8, {2, sync::Linear}}, {16, {3, sync::Step}}};
        b.keys = {{4, {5, sync::Smooth}}};
        c.keys.clear();
        editor = TrackEditor(table);
    }
    std::vector<std::string> state() const { return {keysOf(a), keysOf(b), keysOf(c)}; }

    // The tracks are declared before table and table before editor, so the editor is built over
    // pointers to tracks that already exist.
    sync::Track a{"a"}, b{"b"}, c{"c"};
    sync::Track* const table[3] = {&a, &b, &c};
    TrackEditor editor{table};
};

// kStart is what state() gives right after reset().
const std::vector<std::string> kStart = {"0:1s 8:2l 16:3s", "4:5m", ""};

TEST_F(Editor, EachEditChangesTheTracksAndUndoesAndRedoes) {
    using Action = std::function<bool(TrackEditor&)>;
    // The insert cases show the rules. A new key takes the interpolation of the key before it, so
    // row 4 between step keys gets s and row 12 after the linear key at 8 gets l. With no key
    // before it, or in an empty track, it gets step, and a replaced key keeps its own type.
    // moveKey shifts by one row; the chain of eight moves carries the key from 8 down to 1, and
    // the last step onto row 0 swaps it with the key there.
    struct Case {
        const char* name;
        // Blocks are {first track, last track, first row, last row}. A paste writes the clip at
        // {track, row} and clears every row it covers. For example, copying a and b over rows 0 to
        // 8 and pasting at track 1, row 2 replaces b with 2:1s 10:2l and puts b's key, four rows
        // in, at c's row 6. Columns past track 2 are dropped: dragging a and b's rows 0 to 4 to
        // track 2 moves a's key into c and loses b's key at row 4.
        Action edit;
        std::vector<std::string> after;  // empty: the edit changes nothing and returns false
    } cases[] = {
        {"insert in a step stretch", [](TrackEditor& e) { return e.setValue({0, 4}, 7); },
         {"0:1s 4:7s 8:2l 16:3s", "4:5m", ""}},
        {"insert in a linear stretch", [](TrackEditor& e) { return e.setValue({0, 12}, -2.5f); },
         {"0:1s 8:2l 12:-2.5l 16:3s", "4:5m", ""}},
        {"insert before the first key", [](TrackEditor& e) { return e.setValue({1, 0}, 1); },
         {"0:1s 8:2l 16:3s", "0:1s 4:5m", ""}},
        {"insert into an empty track", [](TrackEditor& e) { return e.setValue({2, 100}, 0.25f); },
         {"0:1s 8:2l 16:3s", "4:5m", "100:0.25s"}},
        {"replace keeps the interpolation", [](TrackEditor& e) { return e.setValue({1, 4}, 6); },
         {"0:1s 8:2l 16:3s", "4:6m", ""}},
        {"replace with the same value", [](TrackEditor& e) { return e.setValue({1, 4}, 5); }, {}},
        {"a value that is not finite", [](TrackEditor& e) { return e.setValue({2, 0}, NAN); }, {}},
        {"a track off the grid", [](TrackEditor& e) { return e.setValue({3, 0}, 1); }, {}},
        {"a row past the last", [](TrackEditor& e) { return e.setValue({2, timeline::kMaxRow + 1}, 1); }, {}},
        {"delete", [](TrackEditor& e) { return e.deleteKey({0, 8}); }, {"0:1s 16:3s", "4:5m", ""}},
        {"delete where no key is", [](TrackEditor& e) { return e.deleteKey({0, 9}); }, {}},
        {"cycle step to linear", [](TrackEditor& e) { return e.cycleInterpolation({0, 0}); },
         {"0:1l 8:2l 16:3s", "4:5m", ""}},
        {"cycle smooth to ramp", [](TrackEditor& e) { return e.cycleInterpolation({1, 4}); },
         {"0:1s 8:2l 16:3s", "4:5r", ""}},
        {"cycle where no key is", [](TrackEditor& e) { return e.cycleInterpolation({2, 4}); }, {}},
        {"move down", [](TrackEditor& e) { return e.moveKey({1, 4}, 1); }, {"0:1s 8:2l 16:3s", "5:5m", ""}},
        {"move up", [](TrackEditor& e) { return e.moveKey({0, 8}, -1); }, {"0:1s 7:2l 16:3s", "4:5m", ""}},
        {"move up from row 0", [](TrackEditor& e) { return e.moveKey({0, 0}, -1); }, {}},
        {"move where no key is", [](TrackEditor& e) { return e.moveKey({0, 1}, 1); }, {}},
        {"move onto a key swaps the two",
         [](TrackEditor& e) { return e.moveKey({0, 8}, -1) && e.moveKey({0, 7}, -1) && e.moveKey({0, 6}, -1) &&
                                     e.moveKey({0, 5}, -1) && e.moveKey({0, 4}, -1) && e.moveKey({0, 3}, -1) &&
                                     e.moveKey({0, 2}, -1) && e.moveKey({0, 1}, -1); },
         {"0:2l 1:1s 16:3s", "4:5m", ""}},
        {"cut a block across tracks",
         [](TrackEditor& e) { return e.cut({0, 1, 4, 8}).tracks == 2; }, {"0:1s 16:3s", "", ""}},
        {"cut where no key is", [](TrackEditor& e) { e.cut({2, 2, 0, 99}); return e.canUndo(); }, {}},
        {"paste over keys across tracks",
         [](TrackEditor& e) { return e.paste({1, 2}, e.copy({0, 1, 0, 8})); },
         {"0:1s 8:2l 16:3s", "2:1s 10:2l", "6:5m"}},
        {"paste clipped at the last track",
         [](TrackEditor& e) { return e.paste({2, 20}, e.copy({0, 1, 8, 8})); },
         {"0:1s 8:2l 16:3s", "4:5m", "20:2l"}},
        {"paste an empty block clears what it covers",
         [](TrackEditor& e) { return e.paste({0, 6}, e.copy({2, 2, 0, 10})); }, {"0:1s", "4:5m", ""}},
        {"paste the same keys", [](TrackEditor& e) { return e.paste({0, 0}, e.copy({0, 2, 0, 20})); }, {}},
        {"drag a block to other tracks and rows",
         [](TrackEditor& e) { return e.moveBlock({0, 1, 4, 8}, {1, 20}); }, {"0:1s 16:3s", "24:2l", "20:5m"}},
        {"drag a block down over itself",
         [](TrackEditor& e) { return e.moveBlock({0, 0, 0, 8}, {0, 4}); }, {"4:1s 12:2l 16:3s", "4:5m", ""}},
        {"drag a block up over keys it covers",
         [](TrackEditor& e) { return e.moveBlock({1, 1, 4, 6}, {0, 7}); }, {"0:1s 7:5m 16:3s", "", ""}},
        {"drag a block past the last track",
         [](TrackEditor& e) { return e.moveBlock({0, 1, 0, 4}, {2, 0}); }, {"8:2l 16:3s", "", "0:1s"}},
        {"drag a block onto itself", [](TrackEditor& e) { return e.moveBlock({0, 1, 0, 16}, {0, 0}); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        const bool changed = c.edit(editor);
        // An edit that changes nothing must return false and leave no undo step.
        if (c.after.empty()) {
            EXPECT_FALSE(changed);
            EXPECT_EQ(state(), kStart);
            EXPECT_FALSE(editor.canUndo());
            continue;
        }
        EXPECT_TRUE(changed);
        EXPECT_EQ(state(), c.after);
        // undo and redo return a TrackCell that tests false once the history is exhausted, so
        // these loops run to either end.
        while (editor.undo()) {
        }
        EXPECT_EQ(state(), kStart);
        // Undoing back to the state the editor was built with counts as saved.
        EXPECT_FALSE(editor.hasUnsavedEdits());
        while (editor.redo()) {
        }
        EXPECT_EQ(state(), c.after);
    }
}

TEST_F(Editor, UndoGoesBackThroughEveryEditAndANewEditEndsRedo) {
    // With an empty history, undo returns false.
    EXPECT_FALSE(editor.undo());
    // 1000 inserts into track c, each one undo step.
    for (uint32_t row = 100; row < 1100; ++row)
        ASSERT_TRUE(editor.setValue({2, row}, float(row)));
    ASSERT_TRUE(editor.deleteKey({0, 8}));
    // undo and redo return the cell the edit touched.
    EXPECT_EQ(editor.undo(), (TrackCell{0, 8}));
    EXPECT_EQ(editor.redo(), (TrackCell{0, 8}));
    EXPECT_FALSE(editor.redo());
    // The 1000 inserts plus the delete make 1001 steps. Undoing them all reaches kStart, so no
    // step was dropped from the history.
    for (int i = 0; i < 1001; ++i)
        ASSERT_TRUE(editor.undo());
    EXPECT_EQ(state(), kStart);
    EXPECT_FALSE(editor.canUndo());

    // Redoes the first insert (row 100), after which a new edit must clear the rest of the redo
    // list.
    ASSERT_TRUE(editor.redo());
    ASSERT_TRUE(editor.setValue({1, 0}, 9));
    EXPECT_FALSE(editor.canRedo());
    EXPECT_EQ(state(), (std::vector<std::string>{"0:1s 8:2l 16:3s", "0:9s 4:5m", "100:100s"}));
}

TEST_F(Editor, UnsavedTracksAreThoseThatDifferFromTheSavedKeys) {
    // unsavedTracks lists, in increasing order, the indices of tracks whose keys differ from the
    // saved ones.
    EXPECT_TRUE(editor.unsavedTracks().empty());
    editor.setValue({2, 3}, 1);
    editor.cycleInterpolation({0, 0});
    EXPECT_EQ(editor.unsavedTracks(), (std::vector<int>{0, 2}));
    editor.markSaved();
    EXPECT_FALSE(editor.hasUnsavedEdits());
    // Only the interpolation change is undone. Track 2 still has the key at row 3, which was
    // saved, so only track 0 is unsaved.
    editor.undo();  // back past the save: track 0 differs from what was saved
    EXPECT_EQ(editor.unsavedTracks(), (std::vector<int>{0}));
    editor.cycleInterpolation({0, 0});  // a new edit that gives back what was saved
    // Unsaved follows the keys themselves, not the position in the history.
    EXPECT_FALSE(editor.hasUnsavedEdits());
}

// Keys changed on disk become the saved keys: a track without edits takes them, a track with
// edits keeps its own, and undo goes on working on whatever the keys are.
TEST_F(Editor, KeysChangedOnDiskBecomeTheSavedKeys) {
    ASSERT_TRUE(editor.setValue({1, 10}, 7));
    // Track 0 has no edits, so it takes the keys from disk and returns true. Track 1 has one edit,
    // so it keeps its own keys and returns false, while the disk keys become its saved keys.
    EXPECT_TRUE(editor.takeSavedKeys(0, {{2, {9, sync::Linear}}}));
    EXPECT_FALSE(editor.takeSavedKeys(1, {{4, {6, sync::Smooth}}}));
    EXPECT_EQ(state(), (std::vector<std::string>{"2:9l", "4:5m 10:7m", ""}));
    EXPECT_EQ(editor.unsavedTracks(), (std::vector<int>{1}));
    EXPECT_EQ(editor.undo(), (TrackCell{1, 10}));
    EXPECT_EQ(state(), (std::vector<std::string>{"2:9l", "4:5m", ""}));
    EXPECT_TRUE(editor.isUnsaved(1)) << "its keys on disk are another value at row 4";
    EXPECT_FALSE(editor.isUnsaved(0));
}

TEST(EditorCursor, MovesOnTheGridAndSelectsABlock) {
    EditorCursor cursor;
    // move takes a track delta, a row delta, the track count and whether to extend the selection.
    // Track and row clamp at 0, so (-1, -5) stays at (0, 0).
    cursor.move(-1, -5, 23, false);
    EXPECT_EQ(cursor.cell, (TrackCell{0, 0}));
    cursor.move(3, 10, 23, true);
    cursor.move(-1, 2, 23, true);
    // The anchor stays where the selecting moves began, (0, 0), while the cell is now (2, 12), and
    // the block spans both.
    EXPECT_EQ(cursor.selection(), (TrackBlock{0, 2, 0, 12}));
    cursor.move(-5, -20, 23, true);  // past the anchor: the block turns round it
    EXPECT_EQ(cursor.selection(), (TrackBlock{0, 0, 0, 0}));
    // The row delta is int64_t, so twice kMaxRow does not overflow. The cell clamps to the last
    // track (22 of 23) and to kMaxRow, and a move without select collapses the block to the cell.
    cursor.move(30, int64_t(timeline::kMaxRow) * 2, 23, false);
    EXPECT_EQ(cursor.cell, (TrackCell{22, timeline::kMaxRow}));
    EXPECT_EQ(cursor.selection(), (TrackBlock{22, 22, timeline::kMaxRow, timeline::kMaxRow}));
    EXPECT_TRUE(cursor.selection().contains({22, timeline::kMaxRow}));
    EXPECT_FALSE(cursor.selection().contains({21, timeline::kMaxRow}));
}

// Thousands of random edits, then all undone: the tracks come back exactly; all redone: they
// are exactly what the edits made, at every step on the way.
TEST_F(Editor, RandomEditsUndoAndRedoExactly) {
    // A fixed seed makes the run the same every time.
    std::mt19937 random(24);
    // pick(n) gives a value from 0 to n-1.
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // states[i] is the tracks after the i-th edit that changed them; states[0] is kStart.
    std::vector<std::vector<std::string>> states = {state()};
    TrackClip clip;
    for (int i = 0; i < 3000; ++i) {
        const TrackCell cell{pick(3), uint32_t(pick(40))};
        switch (pick(8)) {
        case 0: editor.setValue(cell, float(pick(9) - 4) * 0.5f); break;
        case 1: editor.deleteKey(cell); break;
        case 2: editor.cycleInterpolation(cell); break;
        case 3: editor.moveKey(cell, pick(2) ? 1 : -1); break;
        // The copy spans one to three tracks, clamped at track 2, and 1 to 12 rows. The clip is
        // kept for later pastes.
        case 4: clip = editor.copy({cell.track, std::min(cell.track + pick(3), 2), cell.row, cell.row + pick(12)}); break;
        case 5: editor.paste(cell, clip); break;
        // Cuts all three tracks over 1 to 6 rows.
        case 6: editor.cut({0, 2, cell.row, cell.row + uint32_t(pick(6))}); break;
        case 7:
            editor.moveBlock({cell.track, std::min(cell.track + pick(2), 2), cell.row, cell.row + uint32_t(pick(9))},
                             {pick(3), uint32_t(pick(40))});
            break;
        }
        // Every edit that changes the tracks is one step of the history, and only those are.
        if (state() != states.back())
            states.push_back(state());
    }
    // Walking back from the last state, each undo must land on the state before it.
    for (size_t i = states.size() - 1; i > 0; --i) {
        ASSERT_EQ(state(), states[i]) << i;
        ASSERT_TRUE(editor.undo());
    }
    EXPECT_EQ(state(), states[0]);
    // Every changing edit has been undone, so no step is left.
    EXPECT_FALSE(editor.undo());
    for (size_t i = 1; i < states.size(); ++i) {
        ASSERT_TRUE(editor.redo());
        ASSERT_EQ(state(), states[i]) << i;
    }
}

}  // namespace
