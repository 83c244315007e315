// D3DX 9 texture-loading stand-in: image files decoded with libjpeg-turbo (JPEG), libpng (PNG)
// and stb_image (every other format).
// Implements: D3DXCreateTextureFromFileA with D3DX's defaults (the image's own size, a full mip
//   chain, A8R8G8B8 in the managed pool), reading JPEG, PNG, BMP, TGA, GIF (first frame), PSD,
//   HDR, PIC and PNM; box-filtered mip levels; failure results for missing, unknown, damaged or
//   truncated files. Loading comes in two steps as well: decoding a file to memory, which
//   touches no device and may run on any thread, and creating the texture from the decoded
//   image, on the device's thread.
// Leaves out: the Ex variants with explicit size, format, filters and colour key, DDS files,
//   cube and volume textures, D3DXGetImageInfo, saving textures.
#pragma once

#include <vector>

#include "platform/d3d9.h"

#ifndef D3DXERR_INVALIDDATA
#define D3DXERR_INVALIDDATA ((HRESULT)0x88760B59u)
#endif

// Loads an image file into a new texture holding one reference. Failures leave *texture null:
// D3DERR_INVALIDCALL for a null device, path or out-pointer; D3DXERR_INVALIDDATA for a file
// that cannot be read or is not a complete image in a known format; otherwise the device's
// result for the texture it could not create or write.
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, LPCSTR srcFile, IDirect3DTexture9** texture);
#define D3DXCreateTextureFromFile D3DXCreateTextureFromFileA

// A decoded image: width x height texels of 4 bytes in A8R8G8B8's memory order (B, G, R, A),
// top row first, rows packed.
struct D3dxImage {
    UINT width = 0;
    UINT height = 0;
    std::vector<unsigned char> bgra;
};

// Which decoder reads JPEG and PNG files: the fastest (libjpeg-turbo, libpng), or stb_image,
// which reads every format (kept for comparing the two).
enum class D3dxDecoder { Fastest, StbImage };

// Decodes an image file into memory: D3D_OK, or D3DXERR_INVALIDDATA as the loader above (and
// D3DERR_INVALIDCALL for a null path). Uses no device and no shared state: safe on any thread.
HRESULT d3dxDecodeImageFile(const char* path, D3dxImage& image, D3dxDecoder decoder = D3dxDecoder::Fastest);
// The same from bytes in memory.
HRESULT d3dxDecodeImage(const unsigned char* bytes, size_t size, D3dxImage& image,
                        D3dxDecoder decoder = D3dxDecoder::Fastest);

// Creates the texture of a decoded image as D3DXCreateTextureFromFileA does, on the device's
// thread. The image's memory serves for building the mip levels and is left empty: once the
// texture exists, its pixels live in GL alone.
HRESULT d3dxCreateTextureFromImage(IDirect3DDevice9* device, D3dxImage&& image, IDirect3DTexture9** texture);
