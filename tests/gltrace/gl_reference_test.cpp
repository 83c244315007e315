// The raw GL reference against the layers on one small frame: a clear, a gradient drawn into a
// render texture, a blit, and that texture drawn with alpha blending into a second one. The
// reference's picture must equal the layers' picture, and the GL call counter must see the
// frame's calls and the redundant state changes of a renderer that forgot its state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/d3d9_gl.h"
#include "platform/d3dx9effect.h"
#include "platform/d3dx9math.h"
#include "platform/gl_reference.h"
#include "platform/gl_trace.h"
#include "platform/program_cache.h"
#include "tests/support/offscreen_device.h"

namespace {

IDirect3D9* gD3d = nullptr;
IDirect3DDevice9* gDevice = nullptr;

// The counter goes in before any effect is linked, so that it keeps the programs' GLSL; without
// the program cache, whose binaries bring no GLSL along.
const bool kDevice = addOffscreenDeviceEnvironment(
    32, 32, &gD3d, &gDevice,
    [] {
        fx::ProgramCache::useFolder("");
        ASSERT_TRUE(glTraceInstall());
    },
    [] { glTraceUninstall(); });

constexpr UINT kSize = 16;

uint64_t callsOf(const GlTraceCounts& counts, const char* name, bool redundant = false) {
    for (const GlTraceEntry& e : counts.byFunction)
        if (e.name == name) return redundant ? e.redundant : e.calls;
    return 0;
}

int largestDifference(const GlPicture& a, const GlPicture& b) {
    int worst = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(static_cast<int>((a.rgba[i] >> shift) & 0xFF) -
                                             static_cast<int>((b.rgba[i] >> shift) & 0xFF)));
    return worst;
}

class LayersAgainstReference : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(gDevice, nullptr);
        for (IDirect3DTexture9** t : {&gradient_, &target_})
            ASSERT_TRUE(SUCCEEDED(gDevice->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                                         D3DPOOL_DEFAULT, t, nullptr)));
        gradient_->GetSurfaceLevel(0, &gradientSurface_);
        target_->GetSurfaceLevel(0, &targetSurface_);
        gDevice->GetRenderTarget(0, &backBuffer_);
        // A quad a little smaller than the target, so that the clear colour stays at the rim.
        const QuadVertex quad[4] = {
            {-0.75f, 0.75f, 0, 0, 0}, {0.75f, 0.75f, 0, 1, 0}, {-0.75f, -0.75f, 0, 0, 1}, {0.75f, -0.75f, 0, 1, 1}};
        ASSERT_TRUE(makeQuad(gDevice, quad, &vb_, &decl_));
        ID3DXBuffer* errors = nullptr;
        D3DXCreateEffectFromFileA(gDevice, "tests/fixtures/effect_basic.fx", nullptr, nullptr, 0, nullptr, &effect_,
                                  &errors);
        if (errors) errors->Release();
        ASSERT_NE(effect_, nullptr);
        D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
        effect_->SetMatrix("matWorldViewProjection", &identity);
    }
    void TearDown() override {
        if (effect_) effect_->Release();
        if (backBuffer_) {
            gDevice->SetRenderTarget(0, backBuffer_);
            backBuffer_->Release();
        }
        for (IUnknown* o : std::initializer_list<IUnknown*>{decl_, vb_, gradientSurface_, targetSurface_, gradient_, target_})
            if (o) o->Release();
    }

    void drawPass(UINT pass) {
        UINT passes = 0;
        effect_->Begin(&passes, 0);
        effect_->BeginPass(pass);
        gDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        effect_->EndPass();
        effect_->End();
    }

    void frame() {
        gDevice->BeginScene();
        gDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        gDevice->SetStreamSource(0, vb_, 0, sizeof(QuadVertex));
        gDevice->SetVertexDeclaration(decl_);
        gDevice->SetRenderTarget(0, gradientSurface_);
        gDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 40, 80, 120), 1.0f, 0);
        drawPass(0);
        gDevice->SetRenderTarget(0, targetSurface_);
        gDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 200, 10, 10), 1.0f, 0);
        const RECT corner{0, 0, kSize / 2, kSize / 2};
        gDevice->StretchRect(gradientSurface_, &corner, targetSurface_, &corner, D3DTEXF_POINT);
        effect_->SetTexture("tex0", gradient_);
        drawPass(1);
        gDevice->EndScene();
        gDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }

    IDirect3DTexture9* gradient_ = nullptr;
    IDirect3DTexture9* target_ = nullptr;
    IDirect3DSurface9* gradientSurface_ = nullptr;
    IDirect3DSurface9* targetSurface_ = nullptr;
    IDirect3DSurface9* backBuffer_ = nullptr;
    IDirect3DVertexBuffer9* vb_ = nullptr;
    IDirect3DVertexDeclaration9* decl_ = nullptr;
    ID3DXEffect* effect_ = nullptr;
};

TEST_F(LayersAgainstReference, ReferencePicturesEqualTheLayersAndTheCounterCounts) {
    frame();
    std::string error;
    std::unique_ptr<GlReference> reference = GlReference::record([&] { frame(); }, error);
    ASSERT_NE(reference, nullptr) << error;
    EXPECT_EQ(reference->draws(), 2);
    ASSERT_TRUE(reference->build(error)) << error;

    frame();
    const GlPicture layers = reference->recordedPicture();
    ASSERT_EQ(layers.width, static_cast<int>(kSize));
    ASSERT_EQ(layers.rgba.size(), kSize * kSize);
    // Not one flat colour: the gradient, the blended quad and the clear rim are all there.
    EXPECT_GT(std::count(layers.rgba.begin(), layers.rgba.end(), layers.rgba[0]), 0);
    EXPECT_LT(std::count(layers.rgba.begin(), layers.rgba.end(), layers.rgba[0]), static_cast<long>(kSize * kSize / 2));
    reference->spoilPlayerPicture();
    reference->beginPlaying();
    reference->playFrame();
    reference->endPlaying();
    const GlPicture raw = reference->playerPicture();
    ASSERT_EQ(raw.width, layers.width);
    ASSERT_EQ(raw.height, layers.height);
    EXPECT_LE(largestDifference(layers, raw), 1);

    // The layers' frame: two draws, one clear each target, one blit; the counter sees them all.
    glTraceResetCounts();
    frame();
    const GlTraceCounts layerCounts = glTraceCounts();
    EXPECT_EQ(callsOf(layerCounts, "glDrawArrays"), 2u);
    EXPECT_EQ(callsOf(layerCounts, "glBlitNamedFramebuffer"), 1u);
    EXPECT_GE(callsOf(layerCounts, "glClearNamedFramebufferfv"), 2u);
    EXPECT_GT(layerCounts.calls, 10u);

    // The player sets only what changes: nothing it does is redundant, even from frame to frame.
    reference->beginPlaying();
    reference->playFrame();
    glTraceResetCounts();
    reference->playFrame();
    const GlTraceCounts rawCounts = glTraceCounts();
    EXPECT_EQ(callsOf(rawCounts, "glDrawArrays"), 2u);
    EXPECT_EQ(rawCounts.redundant, 0u);
    // Forgetting its own state makes it bind again what GL still holds, and the counter sees it.
    reference->beginPlaying();
    glTraceResetCounts();
    reference->playFrame();
    const GlTraceCounts forgetful = glTraceCounts();
    EXPECT_EQ(callsOf(forgetful, "glBindVertexArray"), 1u);
    EXPECT_EQ(callsOf(forgetful, "glBindVertexArray", true), 1u);
    EXPECT_GT(forgetful.redundant, 0u);
    reference->endPlaying();
}

}  // namespace
