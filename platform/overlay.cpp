// Dear ImGui over the presented picture.
// Implements: see overlay.h.
// Leaves out: see overlay.h.
#include "platform/overlay.h"

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <chrono>

#include "platform/d3d9_gl.h"

struct Overlay::State {
    ImGuiContext* context = nullptr;
    bool renderer = false;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
};

namespace {

// Keeps another ImGui context (a message box's dialog view may have one) current around ours.
class ContextScope {
public:
    explicit ContextScope(ImGuiContext* ours) : saved(ImGui::GetCurrentContext()) { ImGui::SetCurrentContext(ours); }
    ~ContextScope() { ImGui::SetCurrentContext(saved); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    ImGuiContext* saved;
};

// The device's render targets keep Direct3D's top-left origin (row 0 of the back buffer is the
// top of the picture), which ImGui's renderer does not expect: turned upside down in y, with
// its clipping rectangles, the lists land the right way up.
void flipVertically(ImDrawData& data) {
    const float height = data.DisplaySize.y + 2.0f * data.DisplayPos.y;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        ImDrawList& list = *data.CmdLists[l];
        for (ImDrawVert& vertex : list.VtxBuffer)
            vertex.pos.y = height - vertex.pos.y;
        for (ImDrawCmd& command : list.CmdBuffer) {
            const float top = command.ClipRect.y;
            command.ClipRect.y = height - command.ClipRect.w;
            command.ClipRect.w = height - top;
        }
    }
}

}  // namespace

Overlay::Overlay(IDirect3DDevice9* device) : device(device), state(std::make_unique<State>()) {
    d3d9glSetOverlay(device, [this](unsigned width, unsigned height) { present(width, height); });
}

Overlay::~Overlay() {
    d3d9glSetOverlay(device, {});
    if (!state->context)
        return;
    ContextScope scope(state->context);
    if (state->renderer) {
        d3d9glMakeCurrent(device);  // its GL objects belong to the device's context
        ImGui_ImplOpenGL3_Shutdown();
    }
    ImGui::DestroyContext(state->context);
}

void Overlay::addPanel(std::function<bool()> shown, std::function<void()> draw) {
    panels.push_back({std::move(shown), std::move(draw)});
}

void Overlay::present(unsigned width, unsigned height) {
    bool any = false;
    for (const Panel& panel : panels)
        any = any || panel.shown();
    if (!any)
        return;
    if (!state->context) {
        state->context = ImGui::CreateContext();
        ContextScope scope(state->context);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;  // panels place themselves; nothing is written to disk
        io.LogFilename = nullptr;
        ImFontConfig font;
        font.SizePixels = 15.0f;
        io.Fonts->AddFontDefault(&font);
        ImGui::StyleColorsDark();
        state->renderer = ImGui_ImplOpenGL3_Init("#version 410 core");
    }
    if (!state->renderer)
        return;
    ContextScope scope(state->context);
    ImGuiIO& io = ImGui::GetIO();
    const auto now = std::chrono::steady_clock::now();
    io.DeltaTime = std::max(std::chrono::duration<float>(now - state->last).count(), 1e-4f);
    state->last = now;
    io.DisplaySize = ImVec2(float(width), float(height));
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    for (const Panel& panel : panels)
        if (panel.shown())
            panel.draw();
    ImGui::Render();
    ImDrawData* data = ImGui::GetDrawData();
    flipVertically(*data);
    ImGui_ImplOpenGL3_RenderDrawData(data);
}
