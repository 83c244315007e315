// The track editor panel without a window: keys and the mouse turned into edits, cursor moves and
// seeks, and the view a frame draws from.
#include "app/track_panel.h"
#include "platform/win32.h"
#include "sync/device.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A track's keys as "row:value+type" words, type s step, l linear, m smooth, r ramp.
std::string keysOf(const sync::Track& track) {
    std::ostringstream out;
    for (const auto& [row, key] : track.keys) {
        static const char* const letters[] = {"s", "l", "m", "r"};
        out << (out.tellp() > 0 ? " " : "") << row << ":" << key.value << letters[key.type & 3];
    }
    return out.str();
}

// "Enter", "Right", "1", "-", "S-Up" (Shift), "C-z" (Ctrl), "CS-z" (both).
PanelKey keyOf(std::string word) {
    PanelKey key;
    if (const size_t dash = word.find('-'); dash != std::string::npos && dash > 0 && word.size() > dash + 1) {
        const std::string mods = word.substr(0, dash);
        key.control = mods.find('C') != std::string::npos;
        key.shift = mods.find('S') != std::string::npos;
        word = word.substr(dash + 1);
    }
    static const std::pair<const char*, unsigned> named[] = {
        {"Enter", VK_RETURN}, {"Left", VK_LEFT},     {"Right", VK_RIGHT},  {"Up", VK_UP},
        {"Down", VK_DOWN},    {"Delete", VK_DELETE}, {"Escape", VK_ESCAPE}, {"Back", VK_BACK},
        {"Space", VK_SPACE},  {"F1", VK_F1},         {"Next", VK_NEXT},     {"-", VK_OEM_MINUS},
        {".", VK_OEM_PERIOD},
    };
    for (const auto& [name, code] : named)
        if (word == name)
            key.virtualKey = code;
    if (!key.virtualKey)
        key.virtualKey = unsigned(std::toupper(static_cast<unsigned char>(word[0])));
    return key;
}

// Three tracks: a steps at 0, runs linear from 8 to 16; b has one smooth key; c is empty.
class Panel : public testing::Test {
protected:
    void SetUp() override {
        a.keys = {{0, {1, sync::Step}}, {8, {2, sync::Linear}}, {16, {3, sync::Step}}};
        b.keys = {{4, {5, sync::Smooth}}};
        panel.editor().markSaved();
        panel.toggle({8, 0.0f});
        frame(8);
    }
    // A frame at the music's row: the cursor takes it, the view is built.
    const TrackPanelView& frame(uint32_t row, int width = 1280, int height = 720) {
        music = row;
        return panel.update({row, 0.0f}, 1, sections, width, height);
    }
    // Presses the keys in order; a seek moves the music, and a frame follows each key.
    PanelResponse press(const std::string& keys) {
        std::istringstream words(keys);
        std::string word;
        PanelResponse last;
        while (words >> word) {
            last = panel.keyDown(keyOf(word));
            if (last.seekTo)
                music = *last.seekTo;
            frame(music);
        }
        return last;
    }
    std::vector<std::string> state() const { return {keysOf(a), keysOf(b), keysOf(c)}; }

    sync::Track a{"a"}, b{"b"}, c{"c"};
    sync::Track* const table[3] = {&a, &b, &c};
    const char* const names[3] = {"a", "b", "c"};
    timeline::Timeline sections;
    TrackPanel panel{table, names, 32, 8};
    uint32_t music = 0;
};

TEST_F(Panel, KeysEditTheTracksAtTheCursor) {
    struct Step {
        const char* keys;
        std::vector<std::string> after;
        uint32_t music;  // the music's row afterwards
    } steps[] = {
        {"1 . 5 Enter", {"0:1s 8:1.5l 16:3s", "4:5m", ""}, 8},
        // Nothing typed: a key at the curve's value there, of the kind the curve runs.
        {"Down Enter", {"0:1s 8:1.5l 9:1.6875l 16:3s", "4:5m", ""}, 9},
        {"Delete", {"0:1s 8:1.5l 16:3s", "4:5m", ""}, 9},
        {"Right - 2 Enter", {"0:1s 8:1.5l 16:3s", "4:5m 9:-2m", ""}, 9},
        // A second sign and a second point cannot go on the number.
        {"2 - . 5 . Enter", {"0:1s 8:1.5l 16:3s", "4:5m 9:2.5m", ""}, 9},
        {"I", {"0:1s 8:1.5l 16:3s", "4:5m 9:2.5r", ""}, 9},
        {"C-Down", {"0:1s 8:1.5l 16:3s", "4:5m 10:2.5r", ""}, 10},
        {"- Enter", {"0:1s 8:1.5l 16:3s", "4:5m 10:2.5r", ""}, 10},
        {"C-z", {"0:1s 8:1.5l 16:3s", "4:5m 9:2.5r", ""}, 9},
        // Undo and redo go to where the edit was made: a moved key's first row.
        {"C-y", {"0:1s 8:1.5l 16:3s", "4:5m 10:2.5r", ""}, 9},
        {"C-z CS-z", {"0:1s 8:1.5l 16:3s", "4:5m 10:2.5r", ""}, 9},
        // A block a..b, rows 8..10, copied and pasted one track to the right.
        {"Down S-Left S-Up S-Up C-c Right C-v", {"0:1s 8:1.5l 16:3s", "4:5m 8:1.5l", "10:2.5r"}, 8},
        {"C-z", {"0:1s 8:1.5l 16:3s", "4:5m 10:2.5r", ""}, 8},
        {"Left S-Right S-Down S-Down Delete", {"0:1s 16:3s", "4:5m", ""}, 10},
        {"C-z S-Right S-Down S-Down C-x", {"0:1s 16:3s", "4:5m", ""}, 10},
        {"Left Up Up C-v", {"0:1s 8:1.5l 16:3s", "4:5m 10:2.5r", ""}, 8},
        {"3 Back 4 Escape Enter", {"0:1s 8:1.5l 16:3s", "4:5m 10:2.5r", ""}, 8},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.keys);
        press(step.keys);
        EXPECT_EQ(state(), step.after);
        EXPECT_EQ(music, step.music);
        EXPECT_EQ(panel.cursorState().cell.row, step.music) << "the cursor's row is the music's";
    }
}

TEST_F(Panel, TheTransportKeepsItsKeysAndAHiddenPanelTakesNone) {
    for (const char* key : {"Space", "F1", "Next", "L", "Escape"})
        EXPECT_FALSE(panel.keyDown(keyOf(key)).taken) << key;
    EXPECT_TRUE(panel.keyDown(keyOf("-")).taken) << "a sign, while the panel is shown";
    EXPECT_TRUE(panel.typing());
    EXPECT_TRUE(panel.keyDown(keyOf("Escape")).taken) << "Escape drops what is typed first";
    EXPECT_FALSE(panel.typing());
    EXPECT_TRUE(press("C-s").save);

    panel.toggle({8, 0.0f});
    for (const char* key : {"1", "Enter", "Up", "Delete", "C-z", "C-s"})
        EXPECT_FALSE(panel.keyDown(keyOf(key)).taken) << key;
    EXPECT_EQ(state()[0], "0:1s 8:2l 16:3s");
}

TEST_F(Panel, TheViewShowsKeysTheCurveAndTheGrid) {
    timeline::Timeline timeline;
    timeline.sections = {{"intro", 0, 1}, {"verse", 1, 4}};
    sections = timeline;
    MusicProfile profile;
    for (int row = 0; row < 100; ++row) {
        profile.loudness.push_back(float(row) / 100.0f);
        profile.lowBand.push_back(float(row) / 200.0f);
    }
    panel.setMusicProfile(profile);
    const TrackPanelView& view = frame(20);
    const TrackPanelLayout& at = view.layout;
    ASSERT_EQ(at.columns, 3);
    EXPECT_EQ(view.firstRow, 20 - at.musicLine) << "the music's row stays on its line";
    for (int line = 0; line < at.lines; ++line) {
        const int row = view.firstRow + line;
        SCOPED_TRACE(row);
        if (row < 0)
            continue;
        for (int column = 0; column < 3; ++column) {
            const TrackPanelCell& cell = view.cells[size_t(line * 3 + column)];
            const sync::Track& track = *table[column];
            const auto key = track.keys.find(uint32_t(row));
            EXPECT_EQ(cell.type, key == track.keys.end() ? -1 : key->second.type);
            EXPECT_EQ(cell.value, track.getValue(float(row)));
        }
        EXPECT_EQ(view.rules[size_t(line)], row % 32 == 0 ? PanelRule::Bar : row % 8 == 0 ? PanelRule::Beat
                                                                                          : PanelRule::None);
        EXPECT_EQ(view.labels[size_t(line)], row == 0 ? "intro" : row == 32 ? "verse" : "");
        EXPECT_EQ(view.loudness[size_t(line)], row < 100 ? float(row) / 100.0f : 0.0f);
    }
    // The curve of the cursor's track is sampled through the frame's own evaluation.
    EXPECT_STREQ(view.curveName, "a");
    for (size_t i = 0; i < view.curve.size(); ++i) {
        const float row = float(view.firstRow) + float(i) / float(view.curveSteps);
        if (row >= 0.0f) {
            EXPECT_EQ(view.curve[i], a.getValue(row)) << "at row " << row;
        }
    }
    std::vector<int> keyLines;
    for (uint32_t row : {0u, 8u, 16u})
        if (int(row) >= view.firstRow)
            keyLines.push_back(int(row) - view.firstRow);
    EXPECT_EQ(view.curveKeys, keyLines);
    const float shownLow = a.getValue(float(std::max(view.firstRow, 0)));
    const float shownHigh = a.getValue(float(view.firstRow + at.lines - 1));
    EXPECT_LT(view.curveLow, shownLow);
    EXPECT_GT(view.curveHigh, shownHigh);

    press("Right 7 Enter");
    EXPECT_TRUE(frame(20).columns[1].unsaved);
    EXPECT_FALSE(view.columns[0].unsaved);
    EXPECT_EQ(view.unsaved, "1 unsaved: b");
    EXPECT_EQ(view.cursorColumn, 1);
    EXPECT_EQ(view.cursorLine, at.musicLine);
}

TEST(PanelColumns, ThePartsTracksAreHighlightedAndTheCursorsColumnStaysInView) {
    std::vector<std::unique_ptr<sync::Track>> owned;
    std::vector<sync::Track*> tracks;
    for (int i = 0; i < 23; ++i) {
        owned.push_back(std::make_unique<sync::Track>(kTrackNames[i]));
        tracks.push_back(owned.back().get());
    }
    TrackPanel panel(tracks, {kTrackNames, 23}, 32, 8);
    panel.toggle({0, 0.0f});
    const timeline::Timeline none;
    const TrackPanelView* view = &panel.update({0, 0.0f}, 2, none, 1280, 720);
    const int shown = view->layout.columns;
    ASSERT_LT(shown, 23) << "not every column fits at 1280 pixels";
    EXPECT_TRUE(view->columns[0].readByPart);   // part
    EXPECT_FALSE(view->columns[1].readByPart);  // camera_mode: part two does not read it
    EXPECT_TRUE(view->columns[7].readByPart);   // flash
    for (int i = 1; i < 23; ++i) {
        panel.keyDown({VK_RIGHT, false, false});
        view = &panel.update({0, 0.0f}, 2, none, 1280, 720);
        ASSERT_GE(view->cursorColumn, 0);
        ASSERT_LT(view->cursorColumn, shown);
        EXPECT_EQ(view->firstTrack + view->cursorColumn, i);
    }
    EXPECT_EQ(view->firstTrack, 23 - shown);
    EXPECT_STREQ(view->columns[size_t(shown - 1)].name, "vignetting");
}

TEST_F(Panel, TheMouseSelectsDragsAndScrolls) {
    const TrackPanelLayout at = panel.view().layout;
    // The middle of the cell of column c on the music's line and `lines` below it.
    const auto x = [&](int column) { return at.columnLeft(column) + at.columnWidth / 2; };
    const auto y = [&](int lines) { return at.lineTop(at.musicLine + lines) + at.rowHeight / 2; };

    EXPECT_FALSE(panel.mouseDown(x(0), at.top + 2.0f, false).taken) << "the header is not a cell";
    EXPECT_TRUE(panel.mouseDown(x(1), y(2), false).taken);
    EXPECT_FALSE(panel.mouseMove(x(1), y(2)).seekTo) << "the music waits for the button to be let go";
    EXPECT_EQ(panel.mouseUp(x(1), y(2)).seekTo, 10u);
    EXPECT_EQ(panel.cursorState().cell, (TrackCell{1, 10}));
    EXPECT_FALSE(panel.cursorState().anchor) << "a click selects no block";
    frame(10);

    // A block a..b, rows 8..10, selected with a drag; dragged one row down, it lands whole.
    panel.mouseDown(x(0), y(-2), false);
    panel.mouseMove(x(1), y(0));
    EXPECT_EQ(panel.mouseUp(x(1), y(0)).seekTo, 10u);
    EXPECT_EQ(panel.cursorState().selection(), (TrackBlock{0, 1, 8, 10}));
    frame(10);
    panel.mouseDown(x(0), y(-2), false);
    panel.mouseMove(x(0), y(-1));
    EXPECT_TRUE(panel.update({10, 0.0f}, 1, sections, 1280, 720).dragging);
    panel.mouseUp(x(0), y(-1));
    EXPECT_EQ(state(), (std::vector<std::string>{"0:1s 9:2l 16:3s", "4:5m", ""}));
    EXPECT_EQ(panel.cursorState().selection(), (TrackBlock{0, 1, 9, 11})) << "the selection goes with the block";
    panel.editor().undo();

    // Dragged two tracks right, b's keys fall off the grid and are left out, and the cursor
    // stays on it.
    frame(10);
    panel.mouseDown(x(0), y(-2), false);
    panel.mouseMove(x(1), y(0));
    panel.mouseUp(x(1), y(0));
    frame(10);
    panel.mouseDown(x(0), y(-2), false);
    panel.mouseUp(x(2), y(-2));
    EXPECT_EQ(state(), (std::vector<std::string>{"0:1s 16:3s", "4:5m", "8:2l"}));
    EXPECT_EQ(panel.cursorState().cell, (TrackCell{2, 10}));
    panel.editor().undo();
    // A key that ends the selection while the button is held leaves no block to move.
    panel.mouseDown(x(2), y(-1), false);
    panel.keyDown(keyOf("Left"));
    panel.mouseUp(x(2), y(0));
    EXPECT_EQ(state(), (std::vector<std::string>{"0:1s 8:2l 16:3s", "4:5m", ""}));

    frame(10);
    EXPECT_EQ(panel.wheel(1).seekTo, 6u) << "a notch away from the user: four rows up";
    frame(6);
    EXPECT_EQ(panel.wheel(-2).seekTo, 14u);
}

}  // namespace
