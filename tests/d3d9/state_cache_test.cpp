// The device's one record of GL state: paths that change GL state outside a draw leave the
// next draw's masks, scissor and depth writes intact; unchanged state costs no GL call.
#include <cstring>
#include <functional>

#include "tests/d3d9/d3d9_fixture.h"

namespace d3d9test {
namespace {

constexpr RECT kScissor{8, 8, 40, 32};

// A path that changes GL state outside a draw.
struct Path {
    const char* name;
    std::function<void(IDirect3DDevice9*)> run;
};

class StateCacheTest : public DeviceTest {
protected:
    // Runs `path` after a draw that brought GL up to date with colour writes limited to red and
    // blue, a scissor rectangle and depth writes off, then draws twice under the same state and
    // checks the pixels those masks allow and nothing else.
    void checkMasksSurvive(const Path& path);
};

void StateCacheTest::checkMasksSurvive(const Path& path) {
    SCOPED_TRACE(path.name);
    IDirect3DDevice9* device = device_;
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0), D3D_OK);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_BLUE);
    device->SetScissorRect(&kScissor);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    // Outside the scissor rectangle: draws nothing, but GL now holds every mask.
    useShade(Shade::Solid, 0xFFFFFFFFu);
    ASSERT_EQ(drawQuads(pixelQuad(0, 0, 4, 4)), D3D_OK);

    path.run(device);

    // White at depth 0.5, then blue at 0.7: the blue passes only if the white wrote no depth.
    useShade(Shade::Solid, 0xFFFFFFFFu);
    ASSERT_EQ(drawQuads(pixelQuad(0, 0, kWidth, kHeight, 0.5f)), D3D_OK);
    useShade(Shade::Solid, 0xFF0000FFu);
    ASSERT_EQ(drawQuads(pixelQuad(0, 0, kWidth, 24, 0.7f)), D3D_OK);
    const std::vector<uint32_t> px = readBackBuffer();
    for (UINT y = 0; y < kHeight; ++y) {
        for (UINT x = 0; x < kWidth; ++x) {
            const bool inside = x >= 8 && x < 40 && y >= 8 && y < 32;
            const uint32_t want = !inside ? 0u : y < 24 ? 0x0000FFu : 0xFF00FFu;
            ASSERT_EQ(rgb(pixelAt(px, kWidth, x, y)), want) << x << "," << y;
        }
    }
}

TEST_F(StateCacheTest, PathsOutsideDrawsLeaveTheNextDrawsMasksScissorAndDepthWrites) {
    IDirect3DSurface9 *target = nullptr, *copy = nullptr;
    ASSERT_EQ(device_->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
    ASSERT_EQ(device_->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &copy, nullptr),
              D3D_OK);
    IDirect3DTexture9* managed = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);

    const Path paths[] = {
        {"Clear", [](IDirect3DDevice9* d) {
             const D3DRECT r{0, 0, 4, 4};  // outside the scissor rectangle: clears nothing
             EXPECT_EQ(d->Clear(1, &r, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0), D3D_OK);
         }},
        {"ColorFill", [&](IDirect3DDevice9* d) {
             const RECT r{2, 2, 6, 6};
             EXPECT_EQ(d->ColorFill(target, &r, 0xFF00FF00u), D3D_OK);
         }},
        {"StretchRect", [&](IDirect3DDevice9* d) {
             const RECT src{0, 0, 8, 8}, dst{4, 4, 16, 16};
             EXPECT_EQ(d->StretchRect(target, &src, copy, &dst, D3DTEXF_LINEAR), D3D_OK);
         }},
        {"Present", [](IDirect3DDevice9* d) {
             EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
         }},
        {"surface read", [&](IDirect3DDevice9*) {
             std::vector<uint32_t> pixels;
             EXPECT_EQ(d3d9glReadSurface(target, pixels, nullptr, nullptr), D3D_OK);
         }},
        {"texture lock", [&](IDirect3DDevice9*) {
             // A rectangle narrower than the texture needs a row length for both copies.
             const RECT r{1, 1, 4, 5};
             D3DLOCKED_RECT locked{};
             ASSERT_EQ(managed->LockRect(0, &locked, &r, 0), D3D_OK);
             std::memset(locked.pBits, 0x7F, static_cast<size_t>(locked.Pitch) * 4);
             ASSERT_EQ(managed->UnlockRect(0), D3D_OK);
             ASSERT_EQ(managed->LockRect(0, &locked, &r, D3DLOCK_READONLY), D3D_OK);
             EXPECT_EQ(*static_cast<const uint32_t*>(locked.pBits), 0x7F7F7F7Fu);
             ASSERT_EQ(managed->UnlockRect(0), D3D_OK);
         }},
    };
    for (const Path& path : paths) checkMasksSurvive(path);

    for (IUnknown* o : std::initializer_list<IUnknown*>{target, copy, managed}) EXPECT_EQ(o->Release(), 0u);
}

TEST_F(StateCacheTest, StateSetAgainToItsValueMakesNoSecondGlCall) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetTexture(0, tex);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    useShade(Shade::Textured);
    ASSERT_EQ(drawQuads(pixelQuad(0, 0, 8, 8)), D3D_OK);

    // The same frame again, each state changed and changed back before the draw.
    d3d9glResetStateCounters();
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device_->SetTexture(0, nullptr);
    device_->SetTexture(0, tex);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    D3DVIEWPORT9 vp{};
    device_->GetViewport(&vp);
    device_->SetViewport(&vp);
    d3d9glSetProgram(device_, 0);
    d3d9glSetProgram(device_, program_);
    ASSERT_EQ(drawQuads(pixelQuad(0, 0, 8, 8)), D3D_OK);
    const D3d9glStateCounters& counters = d3d9glStateCounters();
    for (int k = 0; k < kD3d9glStateCallCount; ++k)
        EXPECT_EQ(counters.made[k], 0u) << d3d9glStateCallName(static_cast<D3d9glStateCall>(k));
    EXPECT_GT(counters.skipped[static_cast<int>(D3d9glStateCall::BlendFunc)], 0u);
    EXPECT_GT(counters.skipped[static_cast<int>(D3d9glStateCall::BindTexture)], 0u);
    EXPECT_GT(counters.skipped[static_cast<int>(D3d9glStateCall::SamplerParameter)], 0u);

    // A real change is made, once.
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    ASSERT_EQ(drawQuads(pixelQuad(0, 0, 8, 8)), D3D_OK);
    EXPECT_EQ(counters.made[static_cast<int>(D3d9glStateCall::Enable)], 1u);
    EXPECT_EQ(counters.made[static_cast<int>(D3d9glStateCall::CullFace)], 1u);
    EXPECT_EQ(counters.totalMade(), 2u);

    device_->SetTexture(0, nullptr);
    EXPECT_EQ(tex->Release(), 0u);
}

TEST_F(StateCacheTest, ResetBringsBackStateChangedBehindTheDevicesBack) {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    useShade(Shade::Solid, 0xFFFF0000u);
    ASSERT_EQ(drawQuads(pixelQuad(0, 0, 8, 8)), D3D_OK);
    // Code beside the device closes every colour channel and scissors everything away.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 0, 0);
    d3d9glResetState(device_);
    ASSERT_EQ(drawQuads(pixelQuad(0, 0, 16, 16)), D3D_OK);
    EXPECT_EQ(rgb(pixelAt(readBackBuffer(), kWidth, 12, 12)), 0xFF0000u);
}

}  // namespace
}  // namespace d3d9test
