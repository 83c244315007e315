#include "demo/part_one.h"

#include <cstring>

#include "demo/background.h"
#include "demo/content.h"
#include "demo/overlays.h"
#include "gfx/host.h"
#include "gfx/quad.h"
#include "math/camera.h"
#include "math/transform.h"
#include "platform/d3dx9mesh.h"

namespace {

constexpr float kShapeScale = 0.2f;
constexpr float kShapePitch = 1.5707964f;  // a quarter turn
constexpr unsigned kShapesPass = 2;     // of "part1"
constexpr unsigned kPartOneCompositePass = 3;

void setTexelSize(ID3DXEffect* effect, int height) {
    const float texelsize[2] = {1.0f / (float)WIDTH, 1.0f / (float)height};
    effect->SetFloatArray("texelsize", texelsize, 2);
}

// The background into sceneTarget. Its screen quad leaves the samples of the first row and
// column that lie before their pixel's centre uncovered on a multisampled target, and the
// shapes reach them: the colour is cleared first, so that nothing of an earlier frame stays
// there for the composite's blur to read.
void drawBackground(const Frame& frame) {
    sceneTarget.begin();
    d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    if (ID3DXEffect* effect = useBackgroundEffect()) {
        setBackgroundParameters(effect, RENDERHEIGHT, frame);
        effect->SetTexture("tex0", sceneTextures.find("surface1"));
        drawBackgroundPass(kBackgroundPass);
    }
    sceneTarget.end();
}

// The instanced shapes into sceneTarget, over the background already there.
void drawShapesPass(ID3DXEffect* effect, const Frame& frame) {
    sceneTarget.begin();
    d3dDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 40.0f, 0);
    setBlend(0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    setCullAndDepth(D3DCULL_CCW, 1);
    if (effect) {
        const D3DXMATRIX world =
            composeTransform(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, kShapePitch, 0.0f), kShapeScale);
        const D3DXMATRIX viewProjection = TrackCamera.viewProjectionMatrix();
        const D3DXMATRIX worldViewProjection = multiply(world, viewProjection);
        effect->SetMatrix("matWorldViewProjection", &worldViewProjection);
        effect->SetMatrix("matView", &viewProjection);
        effect->SetFloatArray("SYNC", frame.tracks, kSyncTrackCount);
        setTexelSize(effect, RENDERHEIGHT);
        effect->SetFloat("time", frame.time);
        mainEffects.begin(kShapesPass, nullptr);
        drawShapes();
        mainEffects.end(nullptr);
    }
    sceneTarget.end();
}

// "part1" made current; null when it is missing (its lookup has reported it).
ID3DXEffect* usePartOneEffect() {
    mainEffects.setCurrentRef("part1");
    return mainEffects.current();
}

}  // namespace

float hashNoise(int32_t n) {
    // Unsigned arithmetic wraps exactly as 32-bit two's complement does.
    uint32_t x = (uint32_t)n;
    x = (x << 13) ^ x;
    const uint32_t v = (x * (x * x * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
    return (float)(1.0 - (double)v / 1073741824.0);
}

void drawShapes() {
    const Mesh* shape = partOneMeshes.find("shape");
    // Without the instancing resources or the mesh's buffers there is nothing to bind.
    if (!d3dDevice || !instanceBuffer || !instanceDecl || instanceData.empty() || !shape ||
        !shape->vertexBuffer || !shape->indexBuffer)
        return;

    for (int i = 0; i < kShapeInstances * kInstanceFloats; ++i)
        instanceData[(size_t)i] = hashNoise(i);
    void* locked = nullptr;
    if (SUCCEEDED(instanceBuffer->Lock(0, 0, &locked, 0)) && locked) {
        std::memcpy(locked, instanceData.data(), instanceData.size() * sizeof(float));
        instanceBuffer->Unlock();
    }

    d3dDevice->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | kShapeInstances);
    d3dDevice->SetStreamSource(0, shape->vertexBuffer, 0, shape->stride);
    d3dDevice->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
    d3dDevice->SetStreamSource(1, instanceBuffer, 0, D3DXGetDeclVertexSize(kInstanceElements, 1));
    d3dDevice->SetVertexDeclaration(instanceDecl);
    d3dDevice->SetIndices(shape->indexBuffer);
    d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, shape->vertexCount, 0, shape->triangleCount);
    d3dDevice->SetStreamSourceFreq(0, 1);
    d3dDevice->SetStreamSourceFreq(1, 1);
}

void drawPartOneTargets(const Frame& frame) {
    TrackCamera.aspect = (float)WIDTH / (float)RENDERHEIGHT;
    drawBackground(frame);
    drawShapesPass(usePartOneEffect(), frame);
}

void drawPartOneScreen(const Frame& frame) {
    d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    setBlend(0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    setCullAndDepth(D3DCULL_NONE, 0);
    // sceneTarget into the picture band; the bars keep the clear's black.
    if (ID3DXEffect* effect = usePartOneEffect()) {
        const D3DXMATRIX projection = orthoMatrix((float)WIDTH, (float)HEIGHT);
        effect->SetMatrix("matWorldViewProjection", &projection);
        effect->SetTexture("tex0", sceneTarget.texture);
        setTexelSize(effect, HEIGHT);
        effect->CommitChanges();
        mainEffects.begin(kPartOneCompositePass, nullptr);
        drawFullScreenQuad();
        mainEffects.end(nullptr);
        effect->SetTexture("tex0", nullptr);
        effect->CommitChanges();
    }
    drawVignetting(frame);
}
