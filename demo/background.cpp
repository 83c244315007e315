/*
 * Sets up and draws full-screen passes of the "backgroundfx" effect: a caller takes the effect
 * from useBackgroundEffect, hands it to setBackgroundParameters, then draws each pass with
 * drawBackgroundPass, which runs through mainEffects' current effect.
 */
#include "demo/background.h"

#include "demo/content.h"
#include "gfx/host.h"
#include "gfx/quad.h"
#include "math/transform.h"

ID3DXEffect* useBackgroundEffect() {
    setBlend(0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    setCullAndDepth(D3DCULL_NONE, 0);
    mainEffects.setCurrentRef("backgroundfx");
    return mainEffects.current();
}

void setBackgroundParameters(ID3DXEffect* effect, int height, const Frame& frame) {
    const D3DXMATRIX projection = orthoMatrix((float)WIDTH, (float)height);
    // One texel in screen-quad coordinates, e.g. a target 720 rows high gives 1/720 vertically.
    const float texelsize[2] = {1.0f / (float)WIDTH, 1.0f / (float)height};
    effect->SetMatrix("matWorldViewProjection", &projection);
    effect->SetFloatArray("texelsize", texelsize, 2);
    effect->SetFloat("time", frame.time);
    // Every sync track value goes over, so the shader reads them by index.
    effect->SetFloatArray("SYNC", frame.tracks, kSyncTrackCount);
}

void drawBackgroundPass(unsigned pass) {
    mainEffects.begin(pass, nullptr);
    drawFullScreenQuad();
    mainEffects.end(nullptr);
}

void clearToBlack() { d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0); }
