#include "demo/overlays.h"

#include "demo/content.h"
#include "gfx/host.h"
#include "gfx/quad.h"
#include "math/transform.h"

namespace {

const char* const kOverlayNames[] = {
    "vignetting", "overlay1", "overlay2", "overlay3", "overlay4", "overlay5", "overlay6",
};

void opaqueScreenStates() {
    setBlend(0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    setCullAndDepth(D3DCULL_NONE, 0);
}

// Pass 0 of "general" over the screen quad, projected for a target `height` rows high: the
// back buffer's height keeps the quad in the band, the band's height stretches it to fill.
void drawThroughGeneral(int height, IDirect3DBaseTexture9* texture) {
    mainEffects.setCurrentRef("general");
    ID3DXEffect* effect = mainEffects.current();
    if (!effect)
        return;  // "general" is missing: its lookup has been reported, nothing to draw with
    const D3DXMATRIX projection = orthoMatrix((float)WIDTH, (float)height);
    const float texelsize[2] = {1.0f / (float)WIDTH, 1.0f / (float)height};
    effect->SetMatrix("matWorldViewProjection", &projection);
    effect->SetFloatArray("texelsize", texelsize, 2);
    effect->SetTexture("tex0", texture);
    mainEffects.begin(0, nullptr);
    drawFullScreenQuad();
    mainEffects.end(nullptr);
}

}  // namespace

const char* vignettingTextureName(float trackValue) {
    const int32_t index = truncToInt(trackValue);
    if (index < 0 || index > 6)
        return kOverlayNames[0];
    return kOverlayNames[index];
}

void drawVignetting(const Frame& frame) {
    setBlend(1, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    IDirect3DTexture9* overlay = sceneTextures.find(vignettingTextureName(frame.track(SyncTrack::Vignetting)));
    drawThroughGeneral(HEIGHT, overlay);
}

void drawTextureLetterboxed(IDirect3DBaseTexture9* texture) {
    opaqueScreenStates();
    drawThroughGeneral(HEIGHT, texture);
}

void drawTextureFull(IDirect3DBaseTexture9* texture) {
    opaqueScreenStates();
    drawThroughGeneral(RENDERHEIGHT, texture);
}
