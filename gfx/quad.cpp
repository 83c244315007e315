/*
 * Keeps one screen quad in the global quadMesh and draws it through Mesh::draw. InitQuad compiles
 * the general effect and creates the quad's buffers; each drawQuad rewrites the four vertices and
 * six indices for the requested rectangle, sets the counts and stride, and draws with the current
 * effect pass, so it draws nothing until InitQuad has succeeded. The render-state helpers set
 * culling, depth testing and blending on the host's device.
 */
#include "gfx/quad.h"

#include <cstdio>
#include <cstring>

#include "gfx/effects.h"
#include "gfx/host.h"

Mesh quadMesh;

namespace {

constexpr UINT kQuadVertexBufferBytes = 128;  // only the first four vertices are used
// Six 16-bit indices: two triangles.
constexpr UINT kQuadIndexBufferBytes = 12;

// A 20-byte layout matching QuadVertex, position at 0 and texcoord at 12, so the stride drawQuad
// sets fits it.
const D3DVERTEXELEMENT9 kQuadElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

// The declaration is made once and kept; a draw makes it if it is still missing.
void ensureQuadDeclaration() {
    // On failure the pointer is reset to null, so draw() skips and the next call tries again.
    if (!quadMesh.declaration && FAILED(d3dDevice->CreateVertexDeclaration(kQuadElements, &quadMesh.declaration)))
        quadMesh.declaration = nullptr;
}

}  // namespace

std::vector<EffectFailure> InitQuad(Effects& library) {
    std::printf("InitQuad -> General.fx");
    static const char* const generalList[] = {"data/general.fx", "general", nullptr};
    std::vector<EffectFailure> failures = library.compile(generalList);

    // Releasing first lets InitQuad run again without keeping old buffers; it also drops the
    // declaration, which ensureQuadDeclaration makes anew.
    quadMesh.release();
    if (!d3dDevice ||
        FAILED(d3dDevice->CreateVertexBuffer(kQuadVertexBufferBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                             D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, D3DPOOL_DEFAULT,
                                             &quadMesh.vertexBuffer, nullptr))) {
        quadMesh.vertexBuffer = nullptr;
        MessageBoxA(nullptr, "CreateVertexBuffer", "DrawQuad", MB_OK);
        // Buffer failures are only shown in message boxes; the returned list carries just the
        // effect compile's failures.
        return failures;
    }
    if (FAILED(d3dDevice->CreateIndexBuffer(kQuadIndexBufferBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                            D3DPOOL_MANAGED, &quadMesh.indexBuffer, nullptr))) {
        quadMesh.indexBuffer = nullptr;
        MessageBoxA(nullptr, "CreateIndexBuffer", "GenerateGrid", MB_OK);
        return failures;
    }
    ensureQuadDeclaration();
    return failures;
}

void drawQuad(float width, float height, float x, float y, float z) {
    // Without both buffers (InitQuad not run or failed) there is nothing to draw with.
    if (!d3dDevice || !quadMesh.vertexBuffer || !quadMesh.indexBuffer)
        return;
    const float hw = width / 2.0f;
    const float hh = height / 2.0f;
    // u runs from 1 at the left edge to 0 at the right, v from 0 at the bottom to 1 at the top.
    // Width 4, height 2 at (0, 0) gives corners (-2, -1), (2, -1), (-2, 1) and (2, 1).
    const QuadVertex vertices[4] = {
        {x - hw, y - hh, z, 1.0f, 0.0f},
        {x + hw, y - hh, z, 0.0f, 0.0f},
        {x - hw, y + hh, z, 1.0f, 1.0f},
        {x + hw, y + hh, z, 0.0f, 1.0f},
    };
    // Two triangles, 0-2-1 and 3-1-2, sharing the diagonal from corner 1 to corner 2.
    const WORD indices[6] = {0, 2, 1, 3, 1, 2};

    void* locked = nullptr;
    if (SUCCEEDED(quadMesh.vertexBuffer->Lock(0, 0, &locked, 0)) && locked) {
        std::memcpy(locked, vertices, sizeof vertices);
        quadMesh.vertexBuffer->Unlock();
    }
    locked = nullptr;
    if (SUCCEEDED(quadMesh.indexBuffer->Lock(0, 0, &locked, 0)) && locked) {
        std::memcpy(locked, indices, sizeof indices);
        quadMesh.indexBuffer->Unlock();
    }

    // Set on each draw because Mesh::draw reads them and InitQuad leaves them as they were.
    quadMesh.triangleCount = 2;
    quadMesh.vertexCount = 4;
    quadMesh.stride = sizeof(QuadVertex);
    ensureQuadDeclaration();
    quadMesh.draw();
}

// Uses RENDERHEIGHT, the letterboxed band, rather than the full back-buffer HEIGHT.
void drawFullScreenQuad() { drawQuad((float)WIDTH, (float)RENDERHEIGHT, 0.0f, 0.0f, 0.0f); }

void setCullAndDepth(D3DCULL cullMode, BYTE depthTest) {
    if (!d3dDevice)
        return;
    d3dDevice->SetRenderState(D3DRS_CULLMODE, cullMode);
    d3dDevice->SetRenderState(D3DRS_ZENABLE, depthTest);
}

void setBlend(BYTE enable, D3DBLENDOP blendOp, D3DBLEND source, D3DBLEND destination) {
    if (!d3dDevice)
        return;
    d3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, enable);
    if (!enable)
        return;
    d3dDevice->SetRenderState(D3DRS_BLENDOP, blendOp);
    d3dDevice->SetRenderState(D3DRS_SRCBLEND, source);
    d3dDevice->SetRenderState(D3DRS_DESTBLEND, destination);
}
