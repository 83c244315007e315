// The development build's track editor panel: where its parts lie in the window, what one frame
// of it shows as plain data (filled in by the panel's logic, app/track_panel.*), and its view
// over the picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The panel's geometry in window pixels. It lies along the bottom of the window, over the lower
// part of the picture, semi-transparent; from the left: the row labels (row number and the
// timeline's section names), the music column, the track columns that fit, and the curve of the
// track under the cursor. The music's row stays on one line, `musicLine`, and the rows scroll
// past it.
struct TrackPanelLayout {
    float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
    float headerHeight = 18.0f;  // the track names
    float statusHeight = 18.0f;  // the line along the bottom: the number typed, what was done
    float rowHeight = 15.0f;
    float rowLabelWidth = 84.0f;
    float musicWidth = 42.0f;
    float columnWidth = 56.0f;
    float curveWidth = 150.0f;
    int lines = 0;      // rows shown
    int columns = 0;    // track columns shown
    int musicLine = 0;  // the line the music's row is drawn on

    float gridLeft() const { return left + rowLabelWidth + musicWidth; }
    float gridTop() const { return top + headerHeight; }
    float curveLeft() const { return gridLeft() + float(columns) * columnWidth; }
    float lineTop(int line) const { return gridTop() + float(line) * rowHeight; }
    float columnLeft(int column) const { return gridLeft() + float(column) * columnWidth; }
};

// One cell as shown: the key's value and interpolation, or, where there is no key, the value the
// curve runs through there (drawn faintly).
struct TrackPanelCell {
    float value = 0.0f;
    int8_t type = -1;  // the key's interpolation (0 step, 1 linear, 2 smooth, 3 ramp); -1: no key
};

// What separates a line from the one above: nothing, a beat or a bar.
enum class PanelRule : uint8_t { None, Beat, Bar };

struct TrackPanelColumn {
    const char* name = "";
    bool readByPart = false;  // the part on screen reads this track: highlighted
    bool unsaved = false;     // the track has edits not yet saved
};

struct TrackPanelView {
    TrackPanelLayout layout;
    int firstRow = 0;    // the row on line 0; lines before row 0 are empty
    int firstTrack = 0;  // the track in column 0
    std::vector<TrackPanelColumn> columns;
    std::vector<TrackPanelCell> cells;  // lines x columns, line by line
    std::vector<PanelRule> rules;       // per line
    std::vector<std::string> labels;    // per line: the section that starts there, or empty
    std::vector<float> loudness;        // per line, 0 to 1: the whole mix
    std::vector<float> lowBand;         // per line, 0 to 1: below about 150 Hz (the kick)
    float musicFraction = 0.0f;         // where the music is within its row, 0 to 1
    int cursorColumn = -1;              // -1 when the cursor's track is scrolled out of view
    int cursorLine = 0;
    bool hasSelection = false;          // a block of more than the cursor's cell
    int selectionFirstColumn = 0, selectionLastColumn = 0, selectionFirstLine = 0, selectionLastLine = 0;
    bool dragging = false;              // a block is being dragged: where it would land
    int dropFirstColumn = 0, dropLastColumn = 0, dropFirstLine = 0, dropLastLine = 0;
    // The curve of the cursor's track over the shown lines: `curveSteps` samples a line, the
    // first at the top of line 0, and the lines that hold keys.
    const char* curveName = "";
    int curveSteps = 4;
    std::vector<float> curve;
    std::vector<int> curveKeys;  // the lines that hold a key of the cursor's track
    float curveLow = 0.0f, curveHigh = 1.0f;
    std::string typed;   // the number being typed, shown at the cursor
    std::string status;  // the last thing done, or why it failed
    bool statusIsFault = false;
    std::string unsaved;  // "2 unsaved: flash, part", or empty
};

// ImGui calls of the panel (between an overlay's NewFrame and Render).
void drawTrackPanel(const TrackPanelView& view);
