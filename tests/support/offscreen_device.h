// An offscreen Direct3D device shared by every test of a test program, and the clip-space quad
// with position and texture coordinates that the rendering tests draw with.
#pragma once

#include <functional>

#include "platform/d3d9.h"

// Registers a test environment that makes a width x height offscreen device before the first
// test and releases it after the last; *d3d and *device hold it meanwhile. `ready` runs right
// after it is made (for hooks that must see every GL object), `finished` before it goes.
// Call it while static objects are initialised, as gtest's environments are.
bool addOffscreenDeviceEnvironment(UINT width, UINT height, IDirect3D9** d3d, IDirect3DDevice9** device,
                                   std::function<void()> ready = {}, std::function<void()> finished = {});

// One corner of a quad: a position and a texture coordinate.
struct QuadVertex {
    float x, y, z, u, v;
};

// A managed vertex buffer holding the quad's four corners (a triangle strip) and the
// declaration that reads them; false, with nothing made, when either fails.
bool makeQuad(IDirect3DDevice9* device, const QuadVertex (&corners)[4], IDirect3DVertexBuffer9** buffer,
              IDirect3DVertexDeclaration9** declaration);
