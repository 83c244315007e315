// The readout's view: a small window at the top left with the music position, the part, the
// frame rate, the transport and the track values, and the faults in a red box along the bottom.
#include "platform/readout_view.h"

#include <imgui.h>

namespace {

// Windows fixed in place, sized to their contents, never taking focus or input, so clicks pass
// through to the picture below.
constexpr ImGuiWindowFlags kFixed = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                    ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs |
                                    ImGuiWindowFlags_AlwaysAutoResize;

void drawTracks(const ReadoutRecord& r) {
    // Four columns hold two tracks per row, each as a name cell and a value cell; five tracks fill
    // two full rows and half a third.
    if (!ImGui::BeginTable("tracks", 4, ImGuiTableFlags_SizingFixedFit))
        return;
    for (int i = 0; i < r.trackCount; ++i) {
        ImGui::TableNextColumn();
        ImGui::TextDisabled("%s", r.trackNames[i]);
        ImGui::TableNextColumn();
        ImGui::Text("%9.3f", double(r.trackValues[i]));
    }
    ImGui::EndTable();
}

void drawFaults(const ReadoutRecord& r) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pivot (0, 1) pins the window's bottom-left corner 8 pixels in from the display's: at
    // 1280x720 it sits at (8, 712), at most 1264 wide and 360 tall.
    ImGui::SetNextWindowPos(ImVec2(8.0f, display.y - 8.0f), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(display.x - 16.0f, display.y * 0.5f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(110, 0, 0, 225));
    if (ImGui::Begin("faults", nullptr, kFixed)) {
        ImGui::PushTextWrapPos(display.x - 32.0f);
        for (const std::string& fault : r.faults)
            ImGui::TextUnformatted(fault.c_str());
        ImGui::PopTextWrapPos();
    }
    // ImGui needs End whether or not Begin returned true; the colour is popped only after it, so
    // the window keeps the red background.
    ImGui::End();
    ImGui::PopStyleColor();
}

}  // namespace

bool readoutShows(const ReadoutRecord& record) {
    // Faults make the overlay draw even while the readout itself is hidden.
    return record.shown || !record.faults.empty();
}

void drawReadout(const ReadoutRecord& r) {
    // Faults are drawn whether or not the readout is shown.
    if (!r.faults.empty())
        drawFaults(r);
    if (!r.shown)
        return;
    ImGui::SetNextWindowPos(ImVec2(8.0f, 8.0f), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.7f);
    if (ImGui::Begin("readout", nullptr, kFixed)) {
        ImGui::Text("%s  row %.2f  bar %s  %s", r.time.c_str(), double(r.row), r.barBeat.c_str(), r.section.c_str());
        ImGui::Text("part %d    %.1f fps  %.2f ms", r.part, double(r.framesPerSecond), double(r.msPerFrame));
        ImGui::Text("%s  loop %s %u-%u  speed %.2fx", r.paused ? "paused " : "playing", r.looping ? "on " : "off",
                    r.loopStart, r.loopEnd, double(r.speed));
        if (!r.note.empty())
            ImGui::TextDisabled("%s", r.note.c_str());
        ImGui::Separator();
        drawTracks(r);
    }
    ImGui::End();
}
