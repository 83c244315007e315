#include "demo/end_screen.h"

#include <cmath>

#include "demo/overlays.h"
#include "gfx/effects.h"
#include "gfx/host.h"
#include "gfx/quad.h"
#include "gfx/render_texture.h"
#include "gfx/textures.h"
#include "math/transform.h"
#include "sync/device.h"

bool feedbackSeeded = false;
bool feedbackToggle = true;
float lastFeedbackTime = 0.0f;

namespace {

constexpr float kFeedbackInterval = 0.0125f;  // at most one feedback step per 12.5 ms of music
constexpr int kKeyQ = 0x51;
constexpr int kKeyE = 0x45;

enum BackgroundPass : unsigned { kSeedPass = 0, kStepPass = 1, kCompositePass = 2, kBackgroundPass = 3,
                                 kStillPass = 4 };

void screenStates() {
    setBlend(0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    setCullAndDepth(D3DCULL_NONE, 0);
}

// Makes "backgroundfx" current; null when it is missing (the lookup has reported it).
ID3DXEffect* useBackgroundEffect() {
    screenStates();
    mainEffects.setCurrentRef("backgroundfx");
    return mainEffects.current();
}

// The projection and texel size of a target `height` rows high, and the music's values.
void setFrameParameters(ID3DXEffect* effect, int height, float time) {
    const D3DXMATRIX projection = orthoMatrix((float)WIDTH, (float)height);
    const float texelsize[2] = {1.0f / (float)WIDTH, 1.0f / (float)height};
    effect->SetMatrix("matWorldViewProjection", &projection);
    effect->SetFloatArray("texelsize", texelsize, 2);
    effect->SetFloat("time", time);
    effect->SetFloatArray("SYNC", SyncValues, kSyncTrackCount);
}

void drawPass(unsigned pass) {
    mainEffects.begin(pass, nullptr);
    drawFullScreenQuad();
    mainEffects.end(nullptr);
}

void clearTarget() { d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0); }

// feedbackB cleared to black, feedbackA drawn afresh from part one's picture and "endscreen".
void seedFeedback(ID3DXEffect* effect) {
    // Pass 0 writes feedbackA, which "tex2" may still name from the last composite.
    effect->SetTexture("tex2", nullptr);
    feedbackB.begin();
    clearTarget();
    feedbackB.end();
    feedbackA.begin();
    clearTarget();
    drawPass(kSeedPass);
    feedbackA.end();
    feedbackSeeded = true;
    feedbackToggle = true;
}

// One step of the loop: the buffer not shown next is drawn from the other through pass 1.
void stepFeedback(ID3DXEffect* effect) {
    RenderTexture& source = feedbackToggle ? feedbackA : feedbackB;
    RenderTexture& destination = feedbackToggle ? feedbackB : feedbackA;
    destination.begin();
    effect->SetTexture("tex2", source.texture);
    drawPass(kStepPass);
    destination.end();
    effect->SetTexture("tex2", nullptr);
    feedbackToggle = !feedbackToggle;
}

// The differing time is taken in float, then compared in double with the float interval.
bool feedbackStepDue(float time) {
    const float elapsed = std::fabs(time - lastFeedbackTime);
    return (double)elapsed > (double)kFeedbackInterval;
}

void compositeFeedback(ID3DXEffect* effect) {
    screenStates();
    d3dDevice->BeginScene();
    clearTarget();
    const D3DXMATRIX projection = orthoMatrix((float)WIDTH, (float)HEIGHT);
    const float texelsize[2] = {1.0f / (float)WIDTH, 1.0f / (float)HEIGHT};
    effect->SetMatrix("matWorldViewProjection", &projection);
    effect->SetFloatArray("texelsize", texelsize, 2);
    effect->SetTexture("tex2", (feedbackToggle ? feedbackB : feedbackA).texture);
    drawPass(kCompositePass);
    d3dDevice->EndScene();
}

// Holding E shows feedbackB stretched over the whole back buffer instead of the composite.
void drawRawView() {
    d3dDevice->BeginScene();
    clearTarget();
    drawTextureFull(feedbackB.texture);
    d3dDevice->EndScene();
}

}  // namespace

void drawPartOneBackground(float time) {
    ID3DXEffect* effect = useBackgroundEffect();
    if (!effect)
        return;
    setFrameParameters(effect, RENDERHEIGHT, time);
    effect->SetTexture("tex0", sceneTextures.find("surface1"));
    drawPass(kBackgroundPass);
}

void drawEndScreen(float time) {
    if (!d3dDevice)
        return;
    ID3DXEffect* effect = useBackgroundEffect();
    if (!effect) {
        // Nothing to draw with: the frame is black, as the composite's scene would have left it.
        d3dDevice->BeginScene();
        clearTarget();
        d3dDevice->EndScene();
        return;
    }
    setFrameParameters(effect, RENDERHEIGHT, time);
    effect->SetTexture("tex0", sceneTarget.texture);
    effect->SetTexture("tex1", sceneTextures.find("endscreen"));

    // Q is not asked while unseeded, so a key pressed earlier in the run is not taken then.
    if (!feedbackSeeded || GetAsyncKeyState(kKeyQ) != 0)
        seedFeedback(effect);
    if (feedbackStepDue(time)) {
        lastFeedbackTime = time;
        stepFeedback(effect);
    }
    compositeFeedback(effect);
    if (GetAsyncKeyState(kKeyE) != 0)
        drawRawView();
}

void drawEndStill(float time) {
    ID3DXEffect* effect = useBackgroundEffect();
    if (!effect)
        return;
    setFrameParameters(effect, HEIGHT, time);
    effect->SetTexture("tex0", sceneTextures.find("endscreen"));
    effect->SetTexture("tex1", feedbackA.texture);
    drawPass(kStillPass);
}
