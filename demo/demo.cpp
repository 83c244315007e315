#include "demo/demo.h"

#include <cstdio>

#include "demo/end_screen.h"
#include "demo/head_scene.h"
#include "demo/part_one.h"
#include "gfx/effects.h"
#include "gfx/host.h"
#include "gfx/mesh.h"
#include "gfx/quad.h"
#include "gfx/render_texture.h"
#include "gfx/textures.h"
#include "math/camera.h"
#include "math/transform.h"
#include "sync/device.h"

namespace {

// The loading frames' camera angles, in the order they are shown.
constexpr float kLoadingAngleFirst = 90.0f;
constexpr float kLoadingAngleGlobals = 45.0f;
constexpr float kLoadingAnglesBackground[] = {0.0f, -45.0f, -60.0f, -70.0f};
constexpr float kHeadAngle = -90.0f;  // the last loading frame, and part 0

// A fresh render texture holds undefined memory: clear it to black (and its depth to far) so
// that a part shown before the one that draws it is black and every run is the same.
void clearRenderTexture(RenderTexture& target) {
    if (!d3dDevice)
        return;
    target.begin();
    d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    target.end();
}

void loadHeadContent() {
    headEffects.compile(kHeadEffectList);
    static const char* const headMeshList[] = {
        "data/gris/h.SCENEauge2_3.mesh",        "g1", "data/gris/gris.SCENEgrismesh_1.mesh", "g2",
        "data/gris/gris.SCENEkjeft_0.mesh",     "g3", "data/gris/gris.SCENEnasabor_7.mesh",  "g4",
        "data/gris/gris.SCENEring_2.mesh",      "g5", "data/gris/gris.SCENEtann_8.mesh",     "g6",
        nullptr,
    };
    headMeshes.load(headMeshList);
    static const char* const loadingTextureList[] = {
        "data/gris/augetext.JPG", "eyes", "data/loadingscreen/load_2.png", "loady", nullptr,
    };
    loadingTextures.load(loadingTextureList);
    InitQuad();
}

void loadGlobals() {
    std::printf("width = %d height = %d\n", WIDTH, HEIGHT);
    sceneTarget.createScaled(1.0f, 1.0f, 1, D3DFMT_A8R8G8B8);
    feedbackA.createScaled(1.0f, 1.0f, 0, D3DFMT_X8R8G8B8);
    feedbackB.createScaled(1.0f, 1.0f, 0, D3DFMT_X8R8G8B8);
    for (RenderTexture* target : {&sceneTarget, &feedbackA, &feedbackB})
        clearRenderTexture(*target);
    std::printf("loads effects\n");
    mainEffects.compile(kMainEffectList);
    std::printf("done loading effects\n");
}

void loadBackground() {
    std::printf("loading background Fx\n");
    static const char* const backgroundList[] = {
        "data/backroundfx/surface.jpg", "surface1", "data/endscreen/endscreen.jpg", "endscreen", nullptr,
    };
    sceneTextures.load(backgroundList);
    std::printf("Done loading background\n");
}

void loadPartOne() {
    static const char* const overlayList[] = {
        "data/vignetting.png",   "vignetting", "data/vignetting_1.png", "overlay1",
        "data/vignetting_2.png", "overlay2",   "data/vignetting_3.png", "overlay3",
        "data/vignetting_4.png", "overlay4",   "data/vignetting_5.png", "overlay5",
        "data/vignetting_6.png", "overlay6",   nullptr,
    };
    sceneTextures.load(overlayList);
    static const char* const shapeList[] = {"data/part_1/shape2.SCENEStar01.mesh", "shape", nullptr};
    partOneMeshes.load(shapeList);
    createInstancingResources();
}

void drawPartOneFrame(float time) {
    sceneTarget.begin();
    drawPartOneBackground(time);
    sceneTarget.end();
    drawPartOne(time);
}

void drawEndStillFrame(float time) {
    d3dDevice->BeginScene();
    d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    drawEndStill(time);
    d3dDevice->EndScene();
    d3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
}

// A part number with no scene: said on the console and shown as a red screen.
void drawUnknownPart(int part) {
    std::printf("no part selected =%d\n", part);
    d3dDevice->BeginScene();
    d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FF0000, 1.0f, 0);
    d3dDevice->EndScene();
    d3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

const char* const kHeadEffectList[] = {"data/gris/pig.fx", "pig", nullptr};

void loadDemo() {
    std::printf("Loading Demo....\n");
    loadHeadContent();
    drawHeadScene(kLoadingAngleFirst);
    loadGlobals();
    std::printf("done with globals\n");
    drawHeadScene(kLoadingAngleGlobals);
    loadBackground();
    for (float angle : kLoadingAnglesBackground)
        drawHeadScene(angle);
    loadPartOne();
    drawHeadScene(kHeadAngle);
}

void drawFrame(float time) {
    updateCameraFromTracks();
    if (!d3dDevice)
        return;
    const int32_t part = truncToInt(SyncValues[0]);
    switch (part) {
    case 0:
        drawHeadScene(kHeadAngle);
        break;
    case 1:
        drawPartOneFrame(time);
        break;
    case 2:
        drawEndScreen(time);
        d3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
        break;
    case 3:
        drawEndStillFrame(time);
        break;
    default:
        drawUnknownPart(part);
        break;
    }
}
