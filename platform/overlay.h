// Panels drawn with Dear ImGui over the presented picture of a Direct3D device.
// Implements: an ImGui context of its own, drawn at every Present after the frame, into the
//   back buffer and never into the demo's render targets, only while a panel is shown (with
//   none shown, ImGui is not run at all); panels added in order, each with its own test of
//   whether it shows.
// Leaves out: ImGui's own keyboard and mouse input: a panel that answers keys or the mouse (the
//   track editor) reads them in its own logic from the window's messages.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/d3d9.h"

class Overlay {
public:
    // Hooks itself into the device's Present; the device must outlive it.
    explicit Overlay(IDirect3DDevice9* device);
    ~Overlay();
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    // `draw` makes ImGui calls for one panel (the views in platform/ do) while `shown` answers
    // true; panels are drawn in the order they were added.
    void addPanel(std::function<bool()> shown, std::function<void()> draw);

    struct State;  // the ImGui context and its renderer, made at the first shown frame

private:
    void present(unsigned width, unsigned height);

    IDirect3DDevice9* device;
    struct Panel {
        std::function<bool()> shown;
        std::function<void()> draw;
    };
    std::vector<Panel> panels;
    std::unique_ptr<State> state;
};
