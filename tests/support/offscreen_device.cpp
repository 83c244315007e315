/*
 * Registers a global test environment that makes one offscreen Direct3D 9 device before the tests
 * and releases it after, writing it into the caller's pointers, and builds a textured quad's
 * vertex buffer and declaration.
 */
#include "offscreen_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "platform/d3d9_gl.h"

namespace {

class OffscreenDeviceEnvironment : public testing::Environment {
public:
    OffscreenDeviceEnvironment(UINT width, UINT height, IDirect3D9** d3d, IDirect3DDevice9** device,
                               std::function<void()> ready, std::function<void()> finished)
        : width_(width), height_(height), d3d_(d3d), device_(device), ready_(std::move(ready)),
          finished_(std::move(finished)) {}

    void SetUp() override {
        const HRESULT hr = d3d9glCreateOffscreenDevice(width_, height_, d3d_, device_);
        // A failed ASSERT returns from SetUp, so ready never runs without a device.
        ASSERT_TRUE(SUCCEEDED(hr) && *device_) << "no device (is a display with GL 4.5 running?): " << std::hex << hr;
        if (ready_) ready_();
    }
    void TearDown() override {
        // finished runs while the device is still alive, so it can release what it made on it
        // first.
        if (finished_) finished_();
        if (*device_) (*device_)->Release();
        // Both pointers are nulled so nothing later sees a released device.
        if (*d3d_) (*d3d_)->Release();
        *device_ = nullptr;
        *d3d_ = nullptr;
    }

private:
    UINT width_, height_;
    IDirect3D9** d3d_;
    IDirect3DDevice9** device_;
    std::function<void()> ready_, finished_;
};

}  // namespace

bool addOffscreenDeviceEnvironment(UINT width, UINT height, IDirect3D9** d3d, IDirect3DDevice9** device,
                                   std::function<void()> ready, std::function<void()> finished) {
    // Google Test takes ownership of the environment; the constant true lets the call initialise a
    // namespace-scope variable.
    testing::AddGlobalTestEnvironment(
        new OffscreenDeviceEnvironment(width, height, d3d, device, std::move(ready), std::move(finished)));
    return true;
}

bool makeQuad(IDirect3DDevice9* device, const QuadVertex (&corners)[4], IDirect3DVertexBuffer9** buffer,
              IDirect3DVertexDeclaration9** declaration) {
    *buffer = nullptr;
    *declaration = nullptr;
    // The buffer holds exactly the four corners.
    if (FAILED(device->CreateVertexBuffer(sizeof corners, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, buffer, nullptr)))
        return false;
    void* data = nullptr;
    // Size 0 locks the whole buffer; if the lock fails, data stays null and the function fails
    // below.
    if (SUCCEEDED((*buffer)->Lock(0, 0, &data, 0))) {
        std::memcpy(data, corners, sizeof corners);
        (*buffer)->Unlock();
    }
    // Position is three floats at offset 0, and texture coordinates two floats at offset 12, right
    // after them.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    // On any failure the buffer is released and both outputs are left null.
    if (data && SUCCEEDED(device->CreateVertexDeclaration(elements, declaration))) return true;
    (*buffer)->Release();
    *buffer = nullptr;
    return false;
}
