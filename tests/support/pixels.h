// Reading a device's pictures back in tests: the pixels of a surface, the back buffer of the
// host's device, or a texture level, with reads that check their bounds.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9.h"

// The pixels of a surface as A8R8G8B8 values, top row first.
struct Pixels {
    std::vector<uint32_t> argb;
    UINT width = 0;
    UINT height = 0;
    // A pixel outside the picture (or of a failed read, which holds none) fails the test
    // and reads as 0.
    uint32_t at(UINT x, UINT y) const;
};
Pixels readSurface(IDirect3DSurface9* surface);
// The back buffer of the host's device (d3dDevice).
Pixels readBackBuffer();
Pixels readTextureLevel(IDirect3DTexture9* texture, UINT level);

// Colour channels compared with a tolerance (for JPEG and filtered samples).
bool nearColor(uint32_t a, uint32_t b, int tolerance);
