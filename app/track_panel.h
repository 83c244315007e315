// The development build's track editor panel, without a window: the keys and the mouse turned
// into cursor moves and edits of the live tracks, and each frame's view of it as plain data for
// its ImGui view (platform/track_panel_view.*).
//
// The cursor's row is the music's row: a move up or down asks the host to seek the music there,
// and every frame the cursor takes the row the music is at. So keys are set where the music is,
// paused or playing, and the picture answers on the next frame. While the mouse button is held,
// the cursor stays where the mouse put it, and the music goes there when it is let go.
//
// Keys while the panel is shown (the host hands them here first; what is not taken goes on to
// the transport): Left and Right move a track, Up and Down a row, with Shift they select a block;
// digits, '.' and a leading '-' type a number, Backspace takes back a character, Enter sets the
// key (with nothing typed, a key at the value the curve has there), Escape drops what is typed;
// I cycles the key's interpolation, Delete removes the key or the selected block's keys;
// Ctrl+Up and Ctrl+Down move the key a row; Ctrl+C, Ctrl+X and Ctrl+V copy, cut and paste the
// block; Ctrl+Z undoes, Ctrl+Y (or Ctrl+Shift+Z) redoes; Ctrl+S asks the host to save.
#pragma once

#include "platform/track_panel_view.h"
#include "sync/music_profile.h"
#include "sync/timeline.h"
#include "sync/track_editor.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The layout for a window of this size, for up to `trackCount` track columns.
TrackPanelLayout trackPanelLayout(int windowWidth, int windowHeight, int trackCount);

// Where the music is, for the panel: its row, whole and within it.
struct PanelMusic {
    uint32_t row = 0;
    float fraction = 0.0f;
};

// What the host is asked to do after a key or a mouse event.
struct PanelResponse {
    bool taken = false;              // the panel used the event; it goes no further
    std::optional<uint32_t> seekTo;  // move the music to this row
    bool save = false;               // Ctrl+S
};

// Keys as the panel reads them: the Win32 virtual-key code and the modifiers held.
struct PanelKey {
    unsigned virtualKey = 0;
    bool shift = false;
    bool control = false;
};

class TrackPanel {
public:
    // Over the live tracks (the frame's), named in the same order; rowsPerBar rules the lines.
    TrackPanel(std::span<sync::Track* const> tracks, std::span<const char* const> names, int rowsPerBar,
               int rowsPerBeat);

    bool shown() const { return isShown; }
    // Tab: shows the panel with the cursor on the music's row, or hides it.
    void toggle(PanelMusic music);

    PanelResponse keyDown(PanelKey key);
    // Mouse events in window pixels, against the layout the last view was built for.
    PanelResponse mouseDown(float x, float y, bool shift);
    PanelResponse mouseMove(float x, float y);
    PanelResponse mouseUp(float x, float y);
    // Wheel notches, positive away from the user: the rows scroll up, four rows a notch.
    PanelResponse wheel(int notches);

    // Once a frame, after the music's row is known: the cursor takes it (unless the mouse holds
    // it), and the view is built for a window of that size. `part` picks the highlighted columns.
    const TrackPanelView& update(PanelMusic music, int part, const timeline::Timeline& sections, int windowWidth,
                                 int windowHeight);
    const TrackPanelView& view() const { return current; }

    // The music column's data, once decoded (the panel shows an empty column until then).
    void setMusicProfile(MusicProfile profile) { music = std::move(profile); }
    // The line along the bottom of the panel: what was done last, or what failed.
    void say(std::string text, bool fault = false);
    // A number is being typed (Escape then drops it instead of ending the run).
    bool typing() const { return !typed.empty(); }
    void dropTyping() { typed.clear(); }

    TrackEditor& editor() { return edits; }
    const TrackEditor& editor() const { return edits; }
    const EditorCursor& cursorState() const { return cursor; }

private:
    PanelResponse moveRows(int64_t rows, bool extend);
    PanelResponse enter();
    PanelResponse editKey(PanelKey key);
    PanelResponse controlKey(PanelKey key);
    PanelResponse goTo(std::optional<TrackCell> cell, const char* what);
    bool typeCharacter(char c);
    std::optional<TrackCell> cellAt(float x, float y) const;
    void keepCursorInView();
    void fillCells(const TrackPanelLayout& layout);
    void fillMusicAndRules(const timeline::Timeline& sections);
    void fillSelection();
    void fillCurve();
    std::string unsavedText(const std::vector<int>& unsaved) const;

    std::span<const char* const> names;
    int rowsPerBar, rowsPerBeat;
    TrackEditor edits;
    EditorCursor cursor;
    TrackClip clip;
    MusicProfile music;
    std::string typed;
    std::string status;
    bool statusIsFault = false;
    bool isShown = false;
    int firstTrack = 0;
    // The mouse: held down on the grid, selecting; or dragging the selected block from `grabbed`.
    bool mouseHeld = false;
    bool draggingBlock = false;
    TrackCell grabbed, hovered;
    TrackPanelView current;
};
