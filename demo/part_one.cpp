#include "demo/part_one.h"

#include <cstring>

#include "demo/overlays.h"
#include "gfx/diagnostics.h"
#include "gfx/effects.h"
#include "gfx/host.h"
#include "gfx/mesh.h"
#include "gfx/quad.h"
#include "gfx/render_texture.h"
#include "math/camera.h"
#include "math/transform.h"
#include "platform/d3dx9mesh.h"
#include "sync/device.h"

std::vector<float> instanceData;
IDirect3DVertexBuffer9* instanceBuffer = nullptr;
IDirect3DVertexDeclaration9* instanceDecl = nullptr;

const D3DVERTEXELEMENT9 kInstanceElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    {1, 16, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
    D3DDECL_END(),
};

namespace {

constexpr UINT kInstanceBufferBytes = kShapeInstances * kInstanceFloats * sizeof(float);  // 6,400
constexpr float kShapeScale = 0.2f;
constexpr float kShapePitch = 1.5707964f;  // a quarter turn

template <class T>
void releaseHeld(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

void setSharedParameters(ID3DXEffect* effect, int height) {
    const float texelsize[2] = {1.0f / (float)WIDTH, 1.0f / (float)height};
    effect->SetFloatArray("texelsize", texelsize, 2);
}

// The instanced shapes into sceneTarget, over the background already there.
void drawShapesPass(ID3DXEffect* effect, float time) {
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
        effect->SetFloatArray("SYNC", SyncValues, kSyncTrackCount);
        setSharedParameters(effect, RENDERHEIGHT);
        effect->SetFloat("time", time);
        mainEffects.begin(2, nullptr);
        drawShapes();
        mainEffects.end(nullptr);
    }
    sceneTarget.end();
}

// sceneTarget into the picture band of the back buffer; the bars keep the clear's black.
void drawComposite(ID3DXEffect* effect) {
    if (!effect)
        return;
    const D3DXMATRIX projection = orthoMatrix((float)WIDTH, (float)HEIGHT);
    effect->SetMatrix("matWorldViewProjection", &projection);
    effect->SetTexture("tex0", sceneTarget.texture);
    setSharedParameters(effect, HEIGHT);
    effect->CommitChanges();
    mainEffects.begin(3, nullptr);
    drawFullScreenQuad();
    mainEffects.end(nullptr);
    effect->SetTexture("tex0", nullptr);
    effect->CommitChanges();
}

// Holds the instancing resources' references until the process ends, like the libraries do.
struct InstancingOwner {
    ~InstancingOwner() { releaseInstancingResources(); }
} instancingOwner;

}  // namespace

float hashNoise(int32_t n) {
    // Unsigned arithmetic wraps exactly as 32-bit two's complement does.
    uint32_t x = (uint32_t)n;
    x = (x << 13) ^ x;
    const uint32_t v = (x * (x * x * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
    return (float)(1.0 - (double)v / 1073741824.0);
}

void releaseInstancingResources() {
    releaseHeld(instanceDecl);
    releaseHeld(instanceBuffer);
    instanceData.clear();
}

void createInstancingResources() {
    releaseInstancingResources();
    if (!d3dDevice || FAILED(d3dDevice->CreateVertexBuffer(kInstanceBufferBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                           D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,
                                                           D3DPOOL_DEFAULT, &instanceBuffer, nullptr))) {
        instanceBuffer = nullptr;
        MessageBoxA(nullptr, "CreateVertexBuffer", "InstancingVBO", MB_OK);
        return;
    }
    const HRESULT hr = d3dDevice->CreateVertexDeclaration(kInstanceElements, &instanceDecl);
    if (FAILED(hr)) {
        instanceDecl = nullptr;
        reportResult(hr, "VertexDecl", "instancing");
        return;
    }
    instanceData.assign((size_t)kShapeInstances * kInstanceFloats, 0.0f);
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
        std::memcpy(locked, instanceData.data(), kInstanceBufferBytes);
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

void drawPartOne(float time) {
    if (!d3dDevice)
        return;
    TrackCamera.aspect = (float)WIDTH / (float)RENDERHEIGHT;
    mainEffects.setCurrentRef("part1");
    ID3DXEffect* effect = mainEffects.current();  // null when "part1" is missing: its draws are skipped
    drawShapesPass(effect, time);

    d3dDevice->BeginScene();
    d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    setBlend(0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    setCullAndDepth(D3DCULL_NONE, 0);
    drawComposite(effect);
    drawVignetting();
    d3dDevice->EndScene();
    d3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
}
