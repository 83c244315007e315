/*
 * Turns a surface, the host device's back buffer or one level of a texture into a Pixels copy
 * through d3d9glReadSurface, and compares colours channel by channel. The back-buffer and texture
 * readers fetch a surface, read it and release it. When the fetch fails they return an empty
 * Pixels, so every later at() on it records a test failure and reads 0.
 */
#include "pixels.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "gfx/host.h"
#include "platform/d3d9_gl.h"

uint32_t Pixels::at(UINT x, UINT y) const {
    // The size check also catches a read that filled fewer pixels than width x height claims, so
    // the index below never runs past argb.
    if (x >= width || y >= height || argb.size() < (size_t)width * height) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") outside the " << width << "x" << height
                      << " picture of " << argb.size() << " pixels";
        return 0;
    }
    return argb[(size_t)y * width + x];
}

Pixels readSurface(IDirect3DSurface9* surface) {
    Pixels pixels;
    d3d9glReadSurface(surface, pixels.argb, &pixels.width, &pixels.height);
    return pixels;
}

Pixels readBackBuffer() {
    IDirect3DSurface9* back = nullptr;
    Pixels pixels;
    if (SUCCEEDED(d3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
        pixels = readSurface(back);
        back->Release();
    }
    return pixels;
}

Pixels readTextureLevel(IDirect3DTexture9* texture, UINT level) {
    IDirect3DSurface9* surface = nullptr;
    Pixels pixels;
    if (texture && SUCCEEDED(texture->GetSurfaceLevel(level, &surface))) {
        pixels = readSurface(surface);
        surface->Release();
    }
    return pixels;
}

// Each of the four bytes, alpha included, may differ by at most tolerance: 0xFF102030 and
// 0xFF122131 differ by 2, 1 and 1, so they match at tolerance 2 but not at 1.
bool nearColor(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int ca = (int)((a >> shift) & 0xff), cb = (int)((b >> shift) & 0xff);
        if (std::abs(ca - cb) > tolerance)
            return false;
    }
    return true;
}

