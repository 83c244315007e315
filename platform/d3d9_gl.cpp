// The bridge between the Direct3D 9 stand-in and GL code beside it (d3d9_gl.h).
// Implements: program selection, the semantic-to-attribute-location table, GL texture names,
//   surface read-back, offscreen video.
// Leaves out: nothing of d3d9_gl.h (the live-object count is in d3d9_interface.cpp).
#include "platform/d3d9_internal.h"

#include <cstdlib>

using namespace d3d9gl;

// Each entry point here recovers the concrete Device with dynamic_cast, so a null pointer or an
// IDirect3DDevice9 that is not a Device turns the call into a no-op and never reaches Device
// members.
void d3d9glSetProgram(IDirect3DDevice9* device, unsigned program) {
    if (auto* d = dynamic_cast<Device*>(device)) d->setProgram(program);
}

// Returns 0 both when no program is selected and when the pointer is not a Device, so a caller
// cannot tell these two cases apart.
unsigned d3d9glProgram(IDirect3DDevice9* device) {
    auto* d = dynamic_cast<Device*>(device);
    return d ? d->program() : 0;
}

void d3d9glForgetProgram(IDirect3DDevice9* device, unsigned program) {
    if (auto* d = dynamic_cast<Device*>(device)) d->forgetProgram(program);
}

void d3d9glResetState(IDirect3DDevice9* device) {
    if (auto* d = dynamic_cast<Device*>(device)) d->resetGlState();
}

// The && chain short-circuits: with no Device, null data or a null slice, uploadUniforms is never
// called, *slice is left as it was, and the result is false.
bool d3d9glUploadUniformBlock(IDirect3DDevice9* device, unsigned binding, const void* data, unsigned bytes,
                              D3d9glUniformSlice* slice) {
    auto* d = dynamic_cast<Device*>(device);
    return d && data && slice && d->uploadUniforms(binding, data, bytes, *slice);
}

bool d3d9glBindUniformBlock(IDirect3DDevice9* device, unsigned binding, const D3d9glUniformSlice& slice) {
    auto* d = dynamic_cast<Device*>(device);
    return d && d->bindUniforms(binding, slice);
}

void d3d9glSetPresentObserver(IDirect3DDevice9* device, std::function<void()> observer) {
    if (auto* d = dynamic_cast<Device*>(device)) d->setPresentObserver(std::move(observer));
}

void d3d9glSetOverlay(IDirect3DDevice9* device, std::function<void(unsigned, unsigned)> overlay) {
    if (auto* d = dynamic_cast<Device*>(device)) d->setOverlay(std::move(overlay));
}

void d3d9glMakeCurrent(IDirect3DDevice9* device) {
    if (auto* d = dynamic_cast<Device*>(device)) d->makeCurrent();
}

// The device's context is made current first, so glFinish waits on that context's commands rather
// than on whatever context was current on this thread.
void d3d9glFinish(IDirect3DDevice9* device) {
    auto* d = dynamic_cast<Device*>(device);
    if (!d) return;
    d->makeCurrent();
    glFinish();
}

// Locations are fixed per semantic, so a vertex declaration and a shader agree without querying
// the program. Example: COLOR index 1 gives 3 + 1 = 4, TEXCOORD index 7 gives 8 + 7 = 15, and
// TEXCOORD index 8 falls off the table and gives -1. POSITION and POSITIONT share location 0.
int d3d9glAttribLocation(unsigned usage, unsigned usageIndex) {
    switch (usage) {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT: return usageIndex == 0 ? 0 : -1;
    case D3DDECLUSAGE_BLENDWEIGHT: return usageIndex == 0 ? 1 : -1;
    case D3DDECLUSAGE_NORMAL: return usageIndex == 0 ? 2 : -1;
    case D3DDECLUSAGE_COLOR: return usageIndex < 2 ? 3 + static_cast<int>(usageIndex) : -1;
    case D3DDECLUSAGE_TANGENT: return usageIndex == 0 ? 5 : -1;
    case D3DDECLUSAGE_BINORMAL: return usageIndex == 0 ? 6 : -1;
    case D3DDECLUSAGE_BLENDINDICES: return usageIndex == 0 ? 7 : -1;
    case D3DDECLUSAGE_TEXCOORD: return usageIndex < 8 ? 8 + static_cast<int>(usageIndex) : -1;
    default: return -1;
    }
}

unsigned d3d9glTextureName(IDirect3DBaseTexture9* texture) {
    auto* t = dynamic_cast<Texture*>(texture);
    return t ? t->name() : 0;
}

HRESULT d3d9glWriteTextureLevel(IDirect3DTexture9* texture, UINT level, const void* bytes, UINT pitch) {
    auto* t = dynamic_cast<Texture*>(texture);
    return t ? t->writeLevel(level, bytes, pitch) : D3DERR_INVALIDCALL;
}

// Width and height are written only after a successful read and only through non-null pointers, so
// callers may pass null for sizes they do not need; on failure both keep their old values.
HRESULT d3d9glReadSurface(IDirect3DSurface9* surface, std::vector<uint32_t>& argbTopRowFirst, UINT* width,
                          UINT* height) {
    auto* s = dynamic_cast<Surface*>(surface);
    if (!s) return D3DERR_INVALIDCALL;
    HRESULT hr = s->device()->readSurface(s, argbTopRowFirst);
    if (FAILED(hr)) return hr;
    if (width) *width = s->width();
    if (height) *height = s->height();
    return D3D_OK;
}

// Both outputs are cleared before anything else can fail, so every error path after the null check
// leaves the caller holding null pointers.
HRESULT d3d9glCreateOffscreenDevice(UINT width, UINT height, IDirect3D9** d3d, IDirect3DDevice9** device) {
    if (!d3d || !device) return D3DERR_INVALIDCALL;
    *d3d = nullptr;
    *device = nullptr;
    // The device is made through the ordinary Direct3DCreate9 and CreateDevice path, so the same
    // validation applies as for any other caller.
    IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!direct3d) return D3DERR_NOTAVAILABLE;
    D3DPRESENT_PARAMETERS present{};
    present.BackBufferWidth = width;
    present.BackBufferHeight = height;
    present.BackBufferFormat = D3DFMT_X8R8G8B8;
    present.BackBufferCount = 1;
    present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    present.Windowed = TRUE;
    present.EnableAutoDepthStencil = TRUE;
    present.AutoDepthStencilFormat = D3DFMT_D24S8;
    present.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // Neither a focus window nor present.hDeviceWindow is given, so Device::init receives a null
    // window handle.
    const HRESULT hr = direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                              D3DCREATE_HARDWARE_VERTEXPROCESSING, &present, device);
    // On failure the interface made above is released and *device is nulled again, so the caller
    // ends up with no references at all.
    if (FAILED(hr)) {
        *device = nullptr;
        direct3d->Release();
        return hr;
    }
    *d3d = direct3d;
    return D3D_OK;
}

// The overwrite flag replaces any SDL_VIDEODRIVER value already set; Direct3DCreate9 reads the
// variable on each call, so this must run before that call.
void d3d9glUseOffscreenVideo() {
    // Direct3DCreate9 treats SDL's offscreen driver as "no display" unless it was asked for
    // by name, which is what this does.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
}
