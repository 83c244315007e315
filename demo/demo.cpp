#include "demo/demo.h"

#include <cstdio>
#include <iterator>

#include "demo/content.h"
#include "demo/end_screen.h"
#include "demo/end_still.h"
#include "demo/head_scene.h"
#include "demo/part_one.h"
#include "demo/track_camera.h"
#include "gfx/host.h"
#include "math/transform.h"

namespace {

// The loading frames' camera angles, in the order they are shown; the last is part 0's.
constexpr float kLoadingAngleFirst = 90.0f;
constexpr float kLoadingAngleGlobals = 45.0f;
constexpr float kLoadingAnglesBackground[] = {0.0f, -45.0f, -60.0f, -70.0f};

// One part of the demo. Each step may be left out.
struct PartScenes {
    void (*update)(const Frame&);       // advances what moves with time
    void (*drawTargets)(const Frame&);  // render-texture passes, each in a scene of its own
    void (*drawScreen)(const Frame&);   // the back buffer, inside the scene drawFrame opened
};

void drawHeadFrame(const Frame&) { drawHeadScene(kHeadRestAngle); }

// A part number with no scene: said on the console, and a red screen (alpha 0; only the
// colour is cleared).
void drawUnknownPart(const Frame& frame) {
    std::printf("no part selected =%d\n", truncToInt(frame.track(SyncTrack::Part)));
    d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FF0000, 1.0f, 0);
}

constexpr PartScenes kParts[] = {
    {nullptr, nullptr, drawHeadFrame},
    {nullptr, drawPartOneTargets, drawPartOneScreen},
    {updateEndScreen, nullptr, drawEndScreen},
    {nullptr, nullptr, drawEndStill},
};
constexpr PartScenes kUnknownPart = {nullptr, nullptr, drawUnknownPart};

// The scenes of the part the frame's "part" track selects.
const PartScenes& scenesOf(const Frame& frame) {
    const int32_t part = truncToInt(frame.track(SyncTrack::Part));
    return part >= 0 && part < (int32_t)std::size(kParts) ? kParts[part] : kUnknownPart;
}

// The back buffer's scene around `draw`, then the present.
template <class Draw>
void presentScene(Draw&& draw) {
    d3dDevice->BeginScene();
    draw();
    d3dDevice->EndScene();
    d3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void drawFrame(float time, const FrameInput& input) { drawFrame(currentFrame(time, input)); }

void drawFrame(const Frame& frame) {
    updateFrame(frame);
    presentFrame(frame);
}

void updateFrame(const Frame& frame) {
    updateCameraFromTracks(frame);
    const PartScenes& scenes = scenesOf(frame);
    if (d3dDevice && scenes.update)
        scenes.update(frame);
}

void presentFrame(const Frame& frame) {
    if (!d3dDevice)
        return;
    const PartScenes& scenes = scenesOf(frame);
    if (scenes.drawTargets)
        scenes.drawTargets(frame);
    presentScene([&] { scenes.drawScreen(frame); });
}

void loadDemo() {
    // One loading-screen frame: the head seen from `angle`.
    const auto loadingFrame = [](float angle) {
        if (d3dDevice)
            presentScene([angle] { drawHeadScene(angle); });
    };
    std::printf("Loading Demo....\n");
    startLoading();
    loadHeadContent();
    loadingFrame(kLoadingAngleFirst);
    loadGlobals();
    std::printf("done with globals\n");
    loadingFrame(kLoadingAngleGlobals);
    loadBackground();
    for (float angle : kLoadingAnglesBackground)
        loadingFrame(angle);
    loadPartOne();
    finishLoading();
    loadingFrame(kHeadRestAngle);
}
