// The track editor panel's logic: keys and mouse to cursor moves and edits, and the frame's view.
#include "app/track_panel.h"

#include "demo/part_tracks.h"
#include "platform/win32.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRowsPerNotch = 4;

// Used the event without moving the music. seekTo also asks the host to move the music to that
// row.
PanelResponse taken() { return {true, std::nullopt, false}; }
PanelResponse seekTo(uint32_t row) { return {true, row, false}; }
// Caps the typed text at 16 characters. typeCharacter refuses any character past that.
constexpr size_t kLongestNumber = 16;

// The character a key types into a number, or 0.
char numberCharacter(unsigned key) {
    if (key >= '0' && key <= '9')
        return char(key);
    // Keypad keys map by their offset from VK_NUMPAD0, so VK_NUMPAD0 + 7 types '7'.
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9)
        return char('0' + (key - VK_NUMPAD0));
    if (key == VK_OEM_PERIOD || key == VK_DECIMAL)
        return '.';
    if (key == VK_OEM_MINUS || key == VK_SUBTRACT)
        return '-';
    return 0;
}

const char* typeName(int type) {
    switch (type) {
    case sync::Linear: return "linear";
    case sync::Smooth: return "smooth";
    case sync::Ramp: return "ramp";
    default: return "step";
    }
}

// The number typed, when it is one: a sign, digits and at most one point, and finite.
std::optional<float> parseNumber(const std::string& text) {
    char* end = nullptr;
    // strtof has to consume the whole text, so "-", "." or "1.5x" give no number. Empty text is
    // refused explicitly.
    const float value = std::strtof(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace

TrackPanelLayout trackPanelLayout(int windowWidth, int windowHeight, int trackCount) {
    TrackPanelLayout layout;
    // A negative window size counts as zero.
    layout.width = float(std::max(windowWidth, 0));
    // The lower 55 % of the window, and never less than eight lines where the window has room.
    const float minimum = layout.headerHeight + layout.statusHeight + 8.0f * layout.rowHeight;
    // For a 1000-pixel window this gives 550 pixels, unless the eight-line minimum is larger. A
    // window shorter than that minimum gives the whole window.
    layout.height = std::min(float(std::max(windowHeight, 0)), std::max(float(windowHeight) * 0.55f, minimum));
    layout.top = float(windowHeight) - layout.height;
    layout.left = 0.0f;
    const float rowsHeight = layout.height - layout.headerHeight - layout.statusHeight;
    // There is at least one line, even when the header and status leave no room for rows.
    layout.lines = std::max(int(rowsHeight / layout.rowHeight), 1);
    layout.musicLine = layout.lines / 2;
    const float columnsWidth = layout.width - layout.rowLabelWidth - layout.musicWidth - layout.curveWidth;
    // Columns stay between 1 and trackCount. With no tracks, there is still one column.
    layout.columns = std::clamp(int(columnsWidth / layout.columnWidth), 1, std::max(trackCount, 1));
    return layout;
}

TrackPanel::TrackPanel(std::span<sync::Track* const> tracks, std::span<const char* const> names, int rowsPerBar,
                       int rowsPerBeat)
    : names(names), rowsPerBar(rowsPerBar), rowsPerBeat(rowsPerBeat), edits(tracks) {}

// Typing, a held button and a drag are all cleared, so none of them survives a hide and a show.
void TrackPanel::toggle(PanelMusic musicAt) {
    isShown = !isShown;
    typed.clear();
    mouseHeld = draggingBlock = false;
    if (isShown)
        cursor.cell.row = musicAt.row;
    std::printf("track editor %s\n", isShown ? "shown" : "hidden");
    std::fflush(stdout);
}

// The text goes to the console and stays as the panel's status until the next say.
void TrackPanel::say(std::string text, bool fault) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    status = std::move(text);
    statusIsFault = fault;
}

// Hidden, the panel takes nothing. Control keys are checked before the number keys, so Ctrl with a
// digit or '-' reaches controlKey and not the typed number.
PanelResponse TrackPanel::keyDown(PanelKey key) {
    if (!isShown)
        return {};
    if (key.control)
        return controlKey(key);
    if (const char c = numberCharacter(key.virtualKey)) {
        typeCharacter(c);  // a character that cannot go on the number is dropped
        return taken();
    }
    switch (key.virtualKey) {
    case VK_LEFT:
    case VK_RIGHT:
        cursor.move(key.virtualKey == VK_LEFT ? -1 : 1, 0, edits.trackCount(), key.shift);
        keepCursorInView();
        return taken();
    case VK_UP: return moveRows(-1, key.shift);
    case VK_DOWN: return moveRows(1, key.shift);
    case VK_BACK:
        if (!typed.empty())
            typed.pop_back();
        return taken();
    case VK_RETURN: return enter();
    // With nothing typed, Escape is not taken, so it goes on to the host.
    case VK_ESCAPE:
        if (typed.empty())
            return {};
        typed.clear();
        return taken();
    case 'I':
    case VK_DELETE: return editKey(key);
    default: return {};
    }
}

// '-' is allowed only as the first character, '.' only once, and 16 characters at most. After
// "-1.5", a further '.' or '-' is refused.
bool TrackPanel::typeCharacter(char c) {
    if (typed.size() >= kLongestNumber)
        return false;
    if (c == '-' && !typed.empty())
        return false;
    if (c == '.' && typed.find('.') != std::string::npos)
        return false;
    typed += c;
    return true;
}

// The response always carries the cursor's row after the move, so the music follows the cursor.
PanelResponse TrackPanel::moveRows(int64_t rows, bool extend) {
    cursor.move(0, rows, edits.trackCount(), extend);
    return seekTo(cursor.cell.row);
}

// Enter: the typed number becomes the key at the cursor; with nothing typed, a key at the value
// the curve has there, which keeps the curve as it is and gives it a point to hold.
PanelResponse TrackPanel::enter() {
    const TrackCell at = cursor.cell;
    const sync::Track& track = edits.track(at.track);
    // A typed text that does not parse is reported with its characters, then dropped.
    std::optional<float> value = typed.empty() ? std::optional(track.getValue(float(at.row))) : parseNumber(typed);
    if (!value) {
        say("not a number: " + typed, true);
        typed.clear();
        return taken();
    }
    typed.clear();
    char text[96];
    // The message is built before setValue and printed only when setValue returns true. snprintf
    // cuts a long track name at the buffer's end.
    std::snprintf(text, sizeof text, "%s row %u: %g", track.name.c_str(), at.row, double(*value));
    if (edits.setValue(at, *value))
        say(text);
    return taken();
}

PanelResponse TrackPanel::editKey(PanelKey key) {
    const TrackBlock block = cursor.selection();
    const TrackCell at = cursor.cell;
    const std::string& name = edits.track(at.track).name;
    if (key.virtualKey == 'I') {
        if (edits.cycleInterpolation(at))
            say(name + " row " + std::to_string(at.row) + ": " + typeName(edits.keyAt(at)->type));
        return taken();
    }
    // A block is deleted only when the selection spans more than one cell. An anchor on the
    // cursor's own cell falls through to deleting the single key. The cut clip is not kept, so the
    // clipboard stays as it was.
    if (cursor.anchor && !(block.firstTrack == block.lastTrack && block.firstRow == block.lastRow)) {
        edits.cut(block);
        say("block deleted");
    } else if (edits.deleteKey(at)) {
        say(name + " row " + std::to_string(at.row) + ": deleted");
    }
    return taken();
}

PanelResponse TrackPanel::controlKey(PanelKey key) {
    const TrackBlock block = cursor.selection();
    switch (key.virtualKey) {
    case VK_UP:
    case VK_DOWN: {
        const int direction = key.virtualKey == VK_UP ? -1 : 1;
        // If the key cannot move, the key is still taken but the cursor and the music stay.
        // Otherwise the selection is dropped, and the cursor and the music follow the key one row.
        if (!edits.moveKey(cursor.cell, direction))
            return taken();
        cursor.anchor.reset();
        return moveRows(direction, false);
    }
    case 'C':
        clip = edits.copy(block);
        say("copied " + std::to_string(clip.tracks) + " x " + std::to_string(clip.rows));
        return taken();
    case 'X':
        clip = edits.cut(block);
        say("cut " + std::to_string(clip.tracks) + " x " + std::to_string(clip.rows));
        return taken();
    case 'V':
        // Pastes at the top-left cell of the selection. Nothing is pasted while the clip is empty.
        if (clip.tracks > 0 && edits.paste({block.firstTrack, block.firstRow}, clip))
            say("pasted " + std::to_string(clip.tracks) + " x " + std::to_string(clip.rows));
        return taken();
    case 'Z':
        // Shift turns Ctrl+Z into a redo.
        return key.shift ? goTo(edits.redo(), "redone") : goTo(edits.undo(), "undone");
    case 'Y': return goTo(edits.redo(), "redone");
    // The panel only raises the save flag; the host does the saving.
    case 'S': return PanelResponse{true, std::nullopt, true};
    default: return {};
    }
}

// After an undo or a redo: the cursor goes to where the edit was made, and the music with it.
PanelResponse TrackPanel::goTo(std::optional<TrackCell> cell, const char* what) {
    // Nothing to undo or redo: the key is still taken, and nothing moves.
    if (!cell)
        return taken();
    cursor.anchor.reset();
    cursor.cell = *cell;
    keepCursorInView();
    say(std::string(what) + " at " + edits.track(cell->track).name + " row " + std::to_string(cell->row));
    return seekTo(cell->row);
}

void TrackPanel::keepCursorInView() {
    // Uses the column count of the last view built. Example: 6 columns, firstTrack 0, cursor on
    // track 8 gives firstTrack 3, showing tracks 3 to 8.
    const int columns = std::max(current.layout.columns, 1);
    if (cursor.cell.track < firstTrack)
        firstTrack = cursor.cell.track;
    else if (cursor.cell.track >= firstTrack + columns)
        firstTrack = cursor.cell.track - columns + 1;
    // With 23 tracks and 6 columns, firstTrack never passes 17, so the last page is always full.
    firstTrack = std::clamp(firstTrack, 0, std::max(edits.trackCount() - columns, 0));
}

// Maps pixels through the layout, firstRow and firstTrack of the last view, so a click hits the
// cell that was drawn. x = gridLeft + 2.5 column widths lands in column 2.
std::optional<TrackCell> TrackPanel::cellAt(float x, float y) const {
    const TrackPanelLayout& layout = current.layout;
    if (layout.lines == 0 || x < layout.gridLeft() || x >= layout.curveLeft() || y < layout.gridTop() ||
        y >= layout.lineTop(layout.lines))
        return std::nullopt;
    const int column = int((x - layout.gridLeft()) / layout.columnWidth);
    const int line = int((y - layout.gridTop()) / layout.rowHeight);
    const int64_t row = int64_t(current.firstRow) + line;
    const int track = current.firstTrack + column;
    // Lines above row 0 (near the start, firstRow is negative), rows past kMaxRow and columns past
    // the last track hit no cell.
    if (row < 0 || row > int64_t(timeline::kMaxRow) || track >= edits.trackCount())
        return std::nullopt;
    return TrackCell{track, uint32_t(row)};
}

// A press on the selected block picks it up to drag it; elsewhere it puts the cursor there and
// starts a selection (with Shift, it grows the one there is).
PanelResponse TrackPanel::mouseDown(float x, float y, bool shift) {
    const std::optional<TrackCell> cell = isShown ? cellAt(x, y) : std::nullopt;
    if (!cell)
        return {};
    mouseHeld = true;
    const TrackBlock block = cursor.selection();
    // A drag starts only without Shift, with an anchor, and with the press inside the block.
    // grabbed and hovered start out equal, so a press without a move moves nothing.
    if (!shift && cursor.anchor && block.contains(*cell)) {
        draggingBlock = true;
        grabbed = hovered = *cell;
        return taken();
    }
    if (shift) {
        // Shift with no selection makes the old cursor cell the anchor, so the block runs from
        // there to the clicked cell.
        if (!cursor.anchor)
            cursor.anchor = cursor.cell;
    } else {
        cursor.anchor = *cell;
    }
    cursor.cell = *cell;
    return taken();
}

PanelResponse TrackPanel::mouseMove(float x, float y) {
    if (!mouseHeld)
        return {};
    // Outside the grid, the cursor or the drop target stays where it was, but the event is still
    // taken while the button is held.
    if (const std::optional<TrackCell> cell = cellAt(x, y)) {
        if (draggingBlock)
            hovered = *cell;
        else
            cursor.cell = *cell;
    }
    return taken();
}

// Letting go: a dragged block lands where it was dropped, as one edit; a click without a drag
// leaves the cursor on one cell. Either way the music goes to the cursor's row.
PanelResponse TrackPanel::mouseUp(float x, float y) {
    if (!mouseHeld)
        return {};
    // The release position counts as the last move, so a drop lands where the button came up.
    mouseMove(x, y);
    mouseHeld = false;
    const bool wasDragging = draggingBlock;
    draggingBlock = false;
    // A key may have ended the selection while the button was held: then there is no block.
    if (wasDragging && cursor.anchor) {
        const TrackBlock block = cursor.selection();
        // Example: grabbed at track 2, row 10, and hovered at track 3, row 14, give offsets 1 and
        // 4. A block starting at track 1, row 8, goes to track 2, row 12.
        const int tracksBy = hovered.track - grabbed.track;
        const int64_t rowsBy = int64_t(hovered.row) - int64_t(grabbed.row);
        const int64_t toRow = int64_t(block.firstRow) + rowsBy;
        const int toTrack = block.firstTrack + tracksBy;
        // A destination before track 0 or row 0 is refused before the row is cast to uint32_t.
        if ((tracksBy != 0 || rowsBy != 0) && toRow >= 0 && toTrack >= 0 &&
            edits.moveBlock(block, {toTrack, uint32_t(toRow)})) {
            // The selection goes with the block, kept on the grid where part of it fell off.
            const auto moved = [&](TrackCell cell) {
                return TrackCell{std::clamp(cell.track + tracksBy, 0, edits.trackCount() - 1),
                                 uint32_t(std::clamp<int64_t>(int64_t(cell.row) + rowsBy, 0, timeline::kMaxRow))};
            };
            cursor.cell = moved(cursor.cell);
            cursor.anchor = moved(*cursor.anchor);
            say("block moved");
        }
    } else if (!wasDragging && cursor.anchor == cursor.cell) {
        cursor.anchor.reset();
    }
    keepCursorInView();
    // Every release seeks the music to the cursor's row.
    return seekTo(cursor.cell.row);
}

PanelResponse TrackPanel::wheel(int notches) {
    if (!isShown || notches == 0)
        return {};
    // Positive notches scroll up: 2 notches give -8 rows. The selection grows only while the
    // button is held over an existing anchor.
    return moveRows(-int64_t(notches) * kRowsPerNotch, cursor.anchor.has_value() && mouseHeld);
}

const TrackPanelView& TrackPanel::update(PanelMusic musicAt, int part, const timeline::Timeline& sections,
                                         int windowWidth, int windowHeight) {
    // While the button is held, the cursor keeps the row the mouse gave it, not the music's row.
    if (!mouseHeld)
        cursor.cell.row = musicAt.row;
    current.layout = trackPanelLayout(windowWidth, windowHeight, edits.trackCount());
    keepCursorInView();
    current.firstTrack = firstTrack;
    // Puts the music's row on musicLine. Example: row 5 with musicLine 10 gives firstRow -5, so
    // the top five lines show no rows.
    current.firstRow = int(int64_t(musicAt.row) - current.layout.musicLine);
    current.musicFraction = musicAt.fraction;
    const std::vector<int> unsaved = edits.unsavedTracks();
    current.columns.clear();
    for (int c = 0; c < current.layout.columns && firstTrack + c < edits.trackCount(); ++c) {
        const int track = firstTrack + c;
        // The lookup relies on unsavedTracks listing its tracks in ascending order.
        current.columns.push_back({names[size_t(track)], partReadsTrack(part, track),
                                   std::binary_search(unsaved.begin(), unsaved.end(), track)});
    }
    // Near the last track fewer columns are built. Storing that count keeps fillCells,
    // fillSelection and cellAt on the columns actually shown.
    current.layout.columns = int(current.columns.size());
    fillCells(current.layout);
    fillMusicAndRules(sections);
    fillSelection();
    fillCurve();
    current.typed = typed;
    current.status = status;
    current.statusIsFault = statusIsFault;
    current.unsaved = unsavedText(unsaved);
    return current;
}

void TrackPanel::fillCells(const TrackPanelLayout& layout) {
    current.cells.assign(size_t(layout.lines) * size_t(layout.columns), {});
    for (int c = 0; c < layout.columns; ++c) {
        const sync::Track& track = edits.track(firstTrack + c);
        for (int line = 0; line < layout.lines; ++line) {
            const int64_t row = int64_t(current.firstRow) + line;
            if (row < 0)
                continue;
            TrackPanelCell& cell = current.cells[size_t(line) * size_t(layout.columns) + size_t(c)];
            const auto key = track.keys.find(uint32_t(row));
            if (key != track.keys.end())
                cell = {key->second.value, int8_t(std::clamp(key->second.type, 0, 3))};
            else
                cell = {track.getValue(float(row)), -1};
        }
    }
}

void TrackPanel::fillMusicAndRules(const timeline::Timeline& sections) {
    const int lines = current.layout.lines;
    current.rules.assign(size_t(lines), PanelRule::None);
    current.labels.assign(size_t(lines), std::string());
    current.loudness.assign(size_t(lines), 0.0f);
    current.lowBand.assign(size_t(lines), 0.0f);
    for (int line = 0; line < lines; ++line) {
        const int64_t row = int64_t(current.firstRow) + line;
        if (row < 0)
            continue;
        // A bar line wins over a beat line. With 16 rows a bar and 4 a beat, row 32 is Bar, row 36
        // is Beat and row 37 is None.
        current.rules[size_t(line)] = row % rowsPerBar == 0    ? PanelRule::Bar
                                      : row % rowsPerBeat == 0 ? PanelRule::Beat
                                                               : PanelRule::None;
        // Until the profile arrives, or past its end, the music values stay 0. lowBand is read
        // with loudness's length.
        if (size_t(row) < music.loudness.size()) {
            current.loudness[size_t(line)] = music.loudness[size_t(row)];
            current.lowBand[size_t(line)] = music.lowBand[size_t(row)];
        }
    }
    const int sectionRowsPerBar = sections.rowsPerBar();
    for (const timeline::Section& section : sections.sections) {
        const int64_t line = int64_t(section.firstBar) * sectionRowsPerBar - current.firstRow;
        if (line >= 0 && line < lines)
            current.labels[size_t(line)] = section.name;
    }
}

void TrackPanel::fillSelection() {
    const auto toColumn = [&](int track) { return track - firstTrack; };
    const auto toLine = [&](int64_t row) { return int(row - current.firstRow); };
    current.cursorColumn = toColumn(cursor.cell.track);
    // Columns and lines here are relative to the view and may lie outside it. Only a cursor right
    // of the last built column is marked -1.
    if (current.cursorColumn >= current.layout.columns)
        current.cursorColumn = -1;
    current.cursorLine = toLine(cursor.cell.row);
    const TrackBlock block = cursor.selection();
    // A selection that covers only the cursor's cell is not shown as a block.
    current.hasSelection = cursor.anchor.has_value() && block != TrackBlock{cursor.cell.track, cursor.cell.track,
                                                                            cursor.cell.row, cursor.cell.row};
    current.selectionFirstColumn = toColumn(block.firstTrack);
    current.selectionLastColumn = toColumn(block.lastTrack);
    current.selectionFirstLine = toLine(block.firstRow);
    current.selectionLastLine = toLine(block.lastRow);
    // The drop rectangle is the selection shifted by the drag's offsets. It is drawn only once the
    // pointer has left the grabbed cell.
    current.dragging = draggingBlock && hovered != grabbed;
    const int tracksBy = hovered.track - grabbed.track;
    const int rowsBy = int(int64_t(hovered.row) - int64_t(grabbed.row));
    current.dropFirstColumn = current.selectionFirstColumn + tracksBy;
    current.dropLastColumn = current.selectionLastColumn + tracksBy;
    current.dropFirstLine = current.selectionFirstLine + rowsBy;
    current.dropLastLine = current.selectionLastLine + rowsBy;
}

// The cursor's track, sampled through the same evaluation the frame uses.
void TrackPanel::fillCurve() {
    const sync::Track& track = edits.track(cursor.cell.track);
    current.curveName = names[size_t(cursor.cell.track)];
    // With 20 lines and 4 steps, there are 81 samples a quarter row apart. They cover firstRow to
    // firstRow + 20, both included.
    const int samples = current.layout.lines * current.curveSteps + 1;
    current.curve.resize(size_t(samples));
    float low = INFINITY, high = -INFINITY;
    for (int i = 0; i < samples; ++i) {
        const float row = float(current.firstRow) + float(i) / float(current.curveSteps);
        // Rows before 0 give NaN. These samples leave gaps and are kept out of the range.
        const float value = row < 0.0f ? NAN : track.getValue(row);
        current.curve[size_t(i)] = value;
        if (!std::isnan(value)) {
            low = std::min(low, value);
            high = std::max(high, value);
        }
    }
    // If every sample is NaN, low > high, and the range falls back to 0.
    if (!(low <= high))
        low = high = 0.0f;
    current.curveKeys.clear();
    const int64_t lastRow = int64_t(current.firstRow) + current.layout.lines - 1;
    // Keys from the first row shown (at least 0) to the last line, stored as line numbers.
    for (auto key = track.keys.lower_bound(uint32_t(std::max(current.firstRow, 0)));
         key != track.keys.end() && int64_t(key->first) <= lastRow; ++key)
        current.curveKeys.push_back(int(int64_t(key->first) - current.firstRow));
    // The range gets an 8 % margin each side: 0..10 becomes -0.8..10.8. A flat curve at 3 gets
    // 2..4.
    const float margin = high > low ? (high - low) * 0.08f : 1.0f;
    current.curveLow = low - margin;
    current.curveHigh = high + margin;
}

std::string TrackPanel::unsavedText(const std::vector<int>& unsaved) const {
    if (unsaved.empty())
        return {};
    // For example "2 unsaved: a b", with the names in unsavedTracks' order.
    std::string text = std::to_string(unsaved.size()) + " unsaved:";
    for (int track : unsaved)
        text += std::string(" ") + names[size_t(track)];
    return text;
}
