// Texture copies through pass 0 of "general": the vignetting overlay over part one's band, an
// opaque copy into the letterboxed band, and an opaque copy over a whole target.
#pragma once

#include "demo/frame.h"
#include "platform/d3d9.h"

// The texture name the vignetting track's value picks: "vignetting" and "overlay1" to
// "overlay6" for 0 to 6 after truncation toward zero, "vignetting" for anything else.
const char* vignettingTextureName(float trackValue);

// Blends the overlay picked by the vignetting track over the picture band. Leaves blending on.
void drawVignetting(const Frame& frame);
// Copies a texture (or none) into the picture band of the back buffer, opaque.
void drawTextureLetterboxed(IDirect3DBaseTexture9* texture);
// Copies a texture (or none) over the whole target, opaque, with a render-size projection.
void drawTextureFull(IDirect3DBaseTexture9* texture);
