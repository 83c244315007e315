// The track editor panel's view: one window without decoration along the bottom of the picture,
// drawn straight into its draw list from the view data (no widgets, no input: the panel's logic
// reads the keys and the mouse itself).
#include "platform/track_panel_view.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Size given to AddText for every string in the panel. The status line rescales ImGui's measured
// widths by kFontSize / GetFontSize(), because ImGui measures at its current font size, not at
// this one.
constexpr float kFontSize = 13.0f;
constexpr float kCellPad = 4.0f;

// Alpha 175 keeps the picture visible through the panel. The header gets a more opaque fill of its
// own.
constexpr ImU32 kBackground = IM_COL32(10, 12, 18, 175);
constexpr ImU32 kHeaderBackground = IM_COL32(24, 28, 40, 220);
// Tint for the columns whose track the part on screen reads, laid over kBackground.
constexpr ImU32 kReadColumn = IM_COL32(40, 62, 96, 95);
constexpr ImU32 kMusicLine = IM_COL32(120, 88, 20, 130);
constexpr ImU32 kBarRule = IM_COL32(170, 170, 190, 190);
constexpr ImU32 kBeatRule = IM_COL32(90, 90, 105, 120);
constexpr ImU32 kColumnRule = IM_COL32(60, 64, 80, 120);
constexpr ImU32 kKeyText = IM_COL32(238, 238, 238, 255);
constexpr ImU32 kFaintText = IM_COL32(140, 140, 155, 150);
constexpr ImU32 kRowNumber = IM_COL32(120, 120, 135, 200);
constexpr ImU32 kBeatNumber = IM_COL32(190, 190, 205, 230);
constexpr ImU32 kLabelText = IM_COL32(150, 215, 150, 255);
constexpr ImU32 kName = IM_COL32(200, 205, 220, 255);
constexpr ImU32 kUnsavedName = IM_COL32(255, 170, 70, 255);
constexpr ImU32 kCursor = IM_COL32(255, 215, 60, 255);
constexpr ImU32 kCursorFill = IM_COL32(255, 215, 60, 60);
constexpr ImU32 kSelection = IM_COL32(70, 130, 230, 95);
constexpr ImU32 kDrop = IM_COL32(130, 210, 255, 235);
constexpr ImU32 kLoudness = IM_COL32(120, 150, 190, 200);
constexpr ImU32 kLowBand = IM_COL32(240, 130, 50, 230);
constexpr ImU32 kCurve = IM_COL32(255, 215, 60, 230);
constexpr ImU32 kCurveKey = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kFault = IM_COL32(255, 110, 100, 255);
constexpr ImU32 kStatus = IM_COL32(200, 200, 210, 255);

// Each interpolation's mark and colour: step, linear, smooth, ramp.
constexpr const char* kMarks[] = {"=", "/", "~", "^"};
// Indexed by the key's interpolation masked with & 3, in the same order as kMarks.
constexpr ImU32 kMarkColours[] = {IM_COL32(200, 200, 200, 255), IM_COL32(120, 220, 120, 255),
                                  IM_COL32(120, 190, 255, 255), IM_COL32(255, 140, 200, 255)};

// The value in at most six characters: fewer decimals as it grows.
void formatValue(float value, char (&text)[16]) {
    // Decimals are chosen by magnitude, so negative values format like positive ones. For example,
    // 1234.6 gives "1235", 123.456 gives "123.5" and 3.14159 gives "3.14".
    const float size = std::fabs(value);
    const char* format = size >= 1000.0f ? "%.0f" : size >= 100.0f ? "%.1f" : "%.2f";
    std::snprintf(text, sizeof text, format, double(value));
}

// Binds the draw list, the view and its layout. Each method paints one layer, and drawTrackPanel
// calls them in a fixed order so that later layers cover earlier ones.
struct Painter {
    ImDrawList& list;
    const TrackPanelView& view;
    const TrackPanelLayout& at;

    void text(float x, float y, ImU32 colour, const char* text) const {
        // Text sits one pixel below the top of its row.
        list.AddText(nullptr, kFontSize, ImVec2(x, y + 1.0f), colour, text);
    }
    // The rectangle of a block of cells, clipped to the grid's lines.
    bool block(int firstColumn, int lastColumn, int firstLine, int lastLine, ImVec2& from, ImVec2& to) const {
        // Clamps the block to the shown lines and columns. For example, with 20 lines, lines -3..2
        // become 0..2. A block wholly outside collapses to first > last and draws nothing. The far
        // corner uses last + 1, so the last cell is covered fully.
        firstLine = std::max(firstLine, 0);
        lastLine = std::min(lastLine, at.lines - 1);
        firstColumn = std::max(firstColumn, 0);
        lastColumn = std::min(lastColumn, at.columns - 1);
        if (firstLine > lastLine || firstColumn > lastColumn)
            return false;
        from = ImVec2(at.columnLeft(firstColumn), at.lineTop(firstLine));
        to = ImVec2(at.columnLeft(lastColumn + 1), at.lineTop(lastLine + 1));
        return true;
    }

    void backgrounds() const {
        list.AddRectFilled(ImVec2(at.left, at.top), ImVec2(at.left + at.width, at.top + at.height), kBackground);
        // The highlight of read columns runs from the grid's top to the bottom edge of the last
        // line.
        const float bottom = at.lineTop(at.lines);
        for (int c = 0; c < at.columns; ++c)
            if (view.columns[size_t(c)].readByPart)
                list.AddRectFilled(ImVec2(at.columnLeft(c), at.gridTop()), ImVec2(at.columnLeft(c + 1), bottom),
                                   kReadColumn);
        const float musicTop = at.lineTop(at.musicLine);
        // The music line's band spans the row labels, the music column and the track columns,
        // stopping at the curve.
        list.AddRectFilled(ImVec2(at.left, musicTop), ImVec2(at.curveLeft(), musicTop + at.rowHeight), kMusicLine);
    }

    void rules() const {
        // A rule belongs to the top edge of its line, since it separates the line from the one
        // above. Rules run through the curve area too, and bars are drawn thicker.
        const float right = at.curveLeft() + at.curveWidth;
        for (int line = 0; line < at.lines; ++line) {
            const PanelRule rule = view.rules[size_t(line)];
            if (rule == PanelRule::None)
                continue;
            const float y = at.lineTop(line);
            list.AddLine(ImVec2(at.left, y), ImVec2(right, y), rule == PanelRule::Bar ? kBarRule : kBeatRule,
                         rule == PanelRule::Bar ? 1.5f : 1.0f);
        }
        // Draws columns + 1 vertical lines, giving both edges of every column.
        for (int c = 0; c <= at.columns; ++c)
            list.AddLine(ImVec2(at.columnLeft(c), at.gridTop()), ImVec2(at.columnLeft(c), at.lineTop(at.lines)),
                         kColumnRule);
    }

    void header() const {
        list.AddRectFilled(ImVec2(at.left, at.top), ImVec2(at.left + at.width, at.gridTop()), kHeaderBackground);
        text(at.left + kCellPad, at.top + 2.0f, kName, "row");
        text(at.left + at.rowLabelWidth + 2.0f, at.top + 2.0f, kName, "music");
        for (int c = 0; c < at.columns; ++c) {
            const TrackPanelColumn& column = view.columns[size_t(c)];
            const float x = at.columnLeft(c);
            // Names are clipped 2 px short of the column's right edge, so a long name cannot run
            // into the next header.
            list.PushClipRect(ImVec2(x, at.top), ImVec2(x + at.columnWidth - 2.0f, at.gridTop()), true);
            text(x + 2.0f, at.top + 2.0f, column.unsaved ? kUnsavedName : kName, column.name);
            list.PopClipRect();
        }
        text(at.curveLeft() + kCellPad, at.top + 2.0f, kCurve, view.curveName);
    }

    void rowLabels() const {
        list.PushClipRect(ImVec2(at.left, at.gridTop()), ImVec2(at.left + at.rowLabelWidth, at.lineTop(at.lines)),
                          true);
        char number[16];
        for (int line = 0; line < at.lines; ++line) {
            // Lines before row 0 stay blank. Rows are right-aligned in five characters by "%5d".
            const int row = view.firstRow + line;
            if (row < 0)
                continue;
            const float y = at.lineTop(line);
            std::snprintf(number, sizeof number, "%5d", row);
            // Numbers on lines that start a beat or a bar are brighter.
            text(at.left + kCellPad, y, view.rules[size_t(line)] == PanelRule::None ? kRowNumber : kBeatNumber, number);
            // The section label starts 46 px in. The clip rect cuts it at rowLabelWidth.
            if (!view.labels[size_t(line)].empty())
                text(at.left + 46.0f, y, kLabelText, view.labels[size_t(line)].c_str());
        }
        list.PopClipRect();
    }

    // The music column: the low band from the left in orange, the whole mix beside it.
    void musicColumn() const {
        const float left = at.left + at.rowLabelWidth + 2.0f;
        // Half of the column less 6 px. The low band grows leftwards from this centre and the
        // loudness grows rightwards from 2 px past it. With the default musicWidth of 42, half is
        // 18.
        const float half = (at.musicWidth - 6.0f) * 0.5f;
        for (int line = 0; line < at.lines; ++line) {
            const float y = at.lineTop(line) + 1.0f;
            // Levels are scaled by 2.5 and clamped, so anything from 0.4 up fills the whole half.
            // For example, 0.2 gives 0.5 × 18 = 9 px. Bars of 0.5 px or less are skipped.
            const float low = std::clamp(view.lowBand[size_t(line)] * 2.5f, 0.0f, 1.0f) * half;
            const float loud = std::clamp(view.loudness[size_t(line)] * 2.5f, 0.0f, 1.0f) * half;
            if (low > 0.5f)
                list.AddRectFilled(ImVec2(left + half - low, y), ImVec2(left + half, y + at.rowHeight - 2.0f), kLowBand);
            if (loud > 0.5f)
                list.AddRectFilled(ImVec2(left + half + 2.0f, y), ImVec2(left + half + 2.0f + loud, y + at.rowHeight - 2.0f),
                                   kLoudness);
        }
        const float y = at.lineTop(at.musicLine) + view.musicFraction * at.rowHeight;
        list.AddLine(ImVec2(at.left + at.rowLabelWidth, y), ImVec2(at.gridLeft(), y), kCursor, 2.0f);
    }

    void cells() const {
        char value[16];
        for (int line = 0; line < at.lines; ++line) {
            // Skips the same lines before row 0 that rowLabels leaves blank.
            if (view.firstRow + line < 0)
                continue;
            const float y = at.lineTop(line);
            for (int c = 0; c < at.columns; ++c) {
                // Cells are stored line by line, so line L, column c is at L × columns + c.
                const TrackPanelCell& cell = view.cells[size_t(line) * size_t(at.columns) + size_t(c)];
                const float x = at.columnLeft(c);
                formatValue(cell.value, value);
                // Without a key, only the curve's value is shown, faintly and with no mark.
                if (cell.type < 0) {
                    text(x + kCellPad, y, kFaintText, value);
                    continue;
                }
                text(x + kCellPad, y, kKeyText, value);
                // The interpolation mark sits 10 px from the cell's right edge.
                text(x + at.columnWidth - 10.0f, y, kMarkColours[cell.type & 3], kMarks[cell.type & 3]);
            }
        }
    }

    void selection() const {
        ImVec2 from, to;
        // drawTrackPanel paints this before the rules and cells, so they stay readable over the
        // fill. The drop target is only outlined, 2 px wide.
        if (view.hasSelection && block(view.selectionFirstColumn, view.selectionLastColumn, view.selectionFirstLine,
                                       view.selectionLastLine, from, to))
            list.AddRectFilled(from, to, kSelection);
        if (view.dragging &&
            block(view.dropFirstColumn, view.dropLastColumn, view.dropFirstLine, view.dropLastLine, from, to))
            list.AddRect(from, to, kDrop, 0.0f, 0, 2.0f);
    }

    // Over the cells: the cursor, and the number being typed in place of its cell's value.
    void cursor() const {
        // A cursorColumn of -1 means the cursor's track is scrolled out of view, and a line
        // outside the shown lines has no cell to draw. In both cases nothing is drawn.
        if (view.cursorColumn < 0 || view.cursorLine < 0 || view.cursorLine >= at.lines)
            return;
        const ImVec2 cellFrom(at.columnLeft(view.cursorColumn), at.lineTop(view.cursorLine));
        const ImVec2 cellTo(cellFrom.x + at.columnWidth, cellFrom.y + at.rowHeight);
        list.AddRectFilled(cellFrom, cellTo, kCursorFill);
        list.AddRect(cellFrom, cellTo, kCursor, 0.0f, 0, 1.5f);
        // While a number is being typed, an opaque fill hides the cell's value. The typed text is
        // shown with a trailing "_" as its caret.
        if (!view.typed.empty()) {
            list.AddRectFilled(cellFrom, cellTo, IM_COL32(30, 26, 10, 240));
            const std::string typed = view.typed + "_";
            text(cellFrom.x + kCellPad, cellFrom.y, kCursor, typed.c_str());
        }
    }

    // The cursor's track as a curve: value across, rows down, its keys as dots.
    void curve() const {
        // The curve is inset 8 px on each side. x maps curveLow..curveHigh across that width, and
        // y places sample s at s / curveSteps rows below the grid's top. For example, with 4 steps
        // and rowHeight 15, sample 6 lands 22.5 px down.
        const float left = at.curveLeft() + 8.0f;
        const float width = at.curveWidth - 16.0f;
        const float span = view.curveHigh - view.curveLow;
        const auto x = [&](float value) { return left + (value - view.curveLow) / span * width; };
        const auto y = [&](int sample) { return at.gridTop() + float(sample) * at.rowHeight / float(view.curveSteps); };
        list.PushClipRect(ImVec2(at.curveLeft(), at.gridTop()), ImVec2(at.curveLeft() + at.curveWidth, at.lineTop(at.lines)),
                          true);
        for (size_t i = 1; i < view.curve.size(); ++i) {
            const float a = view.curve[i - 1], b = view.curve[i];
            // A NaN sample leaves a gap: both segments touching it are skipped.
            if (std::isnan(a) || std::isnan(b))
                continue;
            list.AddLine(ImVec2(x(a), y(int(i - 1))), ImVec2(x(b), y(int(i))), kCurve, 1.5f);
        }
        for (int line : view.curveKeys) {
            // A key on line L is drawn at sample L × curveSteps, the top of its line. Keys past
            // the last sample get no dot.
            const size_t sample = size_t(line) * size_t(view.curveSteps);
            if (sample < view.curve.size())
                list.AddCircleFilled(ImVec2(x(view.curve[sample]), y(int(sample))), 3.0f, kCurveKey);
        }
        list.PopClipRect();
    }

    void statusLine() const {
        // Text starts 2 px into the status strip at the bottom of the panel.
        const float y = at.top + at.height - at.statusHeight + 2.0f;
        float x = at.left + kCellPad;
        if (!view.unsaved.empty()) {
            text(x, y, kUnsavedName, view.unsaved.c_str());
            // The status follows the unsaved list after a 16 px gap. The list's width is converted
            // to the size it was drawn at.
            x += ImGui::CalcTextSize(view.unsaved.c_str()).x * kFontSize / ImGui::GetFontSize() + 16.0f;
        }
        text(x, y, view.statusIsFault ? kFault : kStatus, view.status.c_str());
    }
};

}  // namespace

void drawTrackPanel(const TrackPanelView& view) {
    const TrackPanelLayout& at = view.layout;
    // Nothing is drawn without lines or columns, or when fewer column records exist than
    // layout.columns.
    if (at.lines <= 0 || at.columns <= 0 || view.columns.size() < size_t(at.columns))
        return;
    // The window is pinned to the layout every frame. NoInputs keeps ImGui from taking the mouse
    // or keys, and NoBackground leaves the fill to backgrounds().
    ImGui::SetNextWindowPos(ImVec2(at.left, at.top), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(at.width, at.height), ImGuiCond_Always);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                       ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs |
                                       ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus;
    // No padding and no border, so nothing of ImGui's own is drawn around the panel.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    if (ImGui::Begin("track editor", nullptr, flags)) {
        const Painter paint{*ImGui::GetWindowDrawList(), view, at};
        paint.backgrounds();
        paint.selection();
        paint.rules();
        paint.header();
        paint.rowLabels();
        paint.musicColumn();
        paint.cells();
        paint.cursor();
        paint.curve();
        paint.statusLine();
    }
    // End must pair with Begin whatever Begin returned. PopStyleVar(2) undoes the two pushes
    // above.
    ImGui::End();
    ImGui::PopStyleVar(2);
}
