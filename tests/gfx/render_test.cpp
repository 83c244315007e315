// Render textures, the screen quad and the render-state helpers, checked on rendered pixels.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <string>

#include "app/display_settings.h"
#include "device_env.h"
#include "gfx/effects.h"
#include "gfx/quad.h"
#include "gfx/render_texture.h"
#include "platform/d3d9_gl.h"
#include "platform/d3dx9tex.h"

namespace {

// The test effect, compiled once per test that draws.
struct TestEffect {
    // fx only borrows the library's effect and stays null unless compiling yielded exactly one,
    // which the drawing tests assert on.
    Effects effects;
    ID3DXEffect* fx = nullptr;
    TestEffect() {
        const char* const list[] = {kTestEffectPath, "test", nullptr};
        // The hook silences the compile messages while it lives.
        StdoutHook quiet;
        effects.compile(list);
        if (effects.size() == 1)
            fx = effects.objects[0];
        // Tests call begin with no ref, so the current ref has to be set here.
        effects.setCurrentRef("test");
    }
};

// The library the screen quad compiles "general" into.
Effects quadEffects;

// The screen quad's buffers (and "general" in quadEffects), made once per test program.
void ensureQuad() {
    // A vertex buffer means InitQuad already ran in this program, so later tests reuse the quad
    // and "general".
    if (quadMesh.vertexBuffer)
        return;
    StdoutHook quiet;
    InitQuad(quadEffects);
}

// Culling is off so the quad draws whatever its winding, and depth is off. With blending disabled,
// setBlend leaves the operation and factors as they were, as the RenderStates test shows.
void quadStates() {
    setCullAndDepth(D3DCULL_NONE, 0);
    setBlend(0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
}

// A 2 x 2 texture: top-left red, top-right green, bottom-left blue, bottom-right white.
IDirect3DTexture9* cornerTexture() {
    // Each row holds two RGBA texels, so the row stride passed below is 8 bytes.
    const unsigned char rgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const std::string path = tempPath("gfx_corners.png");
    stbi_write_png(path.c_str(), 2, 2, 4, rgba, 8);
    IDirect3DTexture9* texture = nullptr;
    // texture stays null if loading fails, and callers check it.
    D3DXCreateTextureFromFileA(d3dDevice, path.c_str(), &texture);
    return texture;
}

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

class QuadTest : public testing::Test {
protected:
    void SetUp() override { ensureQuad(); }
    // GeneralShows changes RENDERHEIGHT, so the size globals are reset after every quad test.
    void TearDown() override {
        WIDTH = kTestWidth;
        HEIGHT = kTestHeight;
        RENDERHEIGHT = kTestHeight;
    }
};

TEST_F(QuadTest, InitQuadCompilesGeneralAndCreatesTheBuffers) {
    // The swap leaves quadEffects empty for InitQuad to compile into. The second swap puts the
    // original "general" back and hands the new one to saved, whose destruction releases it.
    Effects saved;
    std::swap(saved.names, quadEffects.names);
    std::swap(saved.objects, quadEffects.objects);
    // The buffers are released so that InitQuad must create them again.
    quadMesh.release();
    StdoutHook out;
    InitQuad(quadEffects);
    // The expected text joins InitQuad's message and the compiler's lines exactly as they are
    // printed.
    EXPECT_EQ(out.text(), "InitQuad -> General.fxEffects::Compiling data/general.fx\nEffects::Done Compiling\n");
    EXPECT_EQ(quadEffects.size(), 1);
    EXPECT_NE(quadEffects.find("general"), nullptr);
    ASSERT_NE(quadMesh.vertexBuffer, nullptr);
    ASSERT_NE(quadMesh.indexBuffer, nullptr);
    D3DVERTEXBUFFER_DESC vb{};
    quadMesh.vertexBuffer->GetDesc(&vb);
    EXPECT_EQ(vb.Size, 128u);
    EXPECT_EQ(vb.Usage, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
    D3DINDEXBUFFER_DESC ib{};
    quadMesh.indexBuffer->GetDesc(&ib);
    EXPECT_EQ(ib.Size, 12u);
    EXPECT_EQ(ib.Pool, D3DPOOL_MANAGED);
    std::swap(saved.names, quadEffects.names);
    std::swap(saved.objects, quadEffects.objects);
}

TEST_F(QuadTest, FullScreenQuadCornersCarryTheirTextureCoordinates) {
    TestEffect test;
    ASSERT_NE(test.fx, nullptr);
    IDirect3DTexture9* texture = cornerTexture();
    ASSERT_NE(texture, nullptr);
    // The projection spans the whole back buffer, so quad coordinates are screen pixels.
    const D3DMATRIX ortho = orthoMatrixLH((float)WIDTH, (float)HEIGHT);
    test.fx->SetMatrix("matWorldViewProjection", &ortho);
    test.fx->SetTexture("tex0", texture);

    d3dDevice->BeginScene();
    d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    quadStates();
    // Draws with pass 1 of the current "test" effect, since no ref is given.
    test.effects.begin(1, nullptr);
    drawFullScreenQuad();
    test.effects.end(nullptr);
    d3dDevice->EndScene();
    // Unbinding first leaves the effect's tex0 empty, not pointing at the texture released next.
    test.fx->SetTexture("tex0", nullptr);
    texture->Release();

    EXPECT_EQ(quadMesh.triangleCount, 2u);
    EXPECT_EQ(quadMesh.vertexCount, 4u);
    EXPECT_EQ(quadMesh.stride, 20u);
    // Screen bottom-left is vertex 0 with (u, v) = (1, 0), the texture's top-right texel, and
    // so on: the quad shows the texture turned half round.
    const Pixels px = readBackBuffer();
    // Each sample is one pixel in from a corner, clear of edge rasterisation; rows count downward,
    // so row 62 is the bottom.
    EXPECT_EQ(px.at(1, 62) & 0xFFFFFF, kGreen);
    EXPECT_EQ(px.at(62, 62) & 0xFFFFFF, kRed);
    EXPECT_EQ(px.at(1, 1) & 0xFFFFFF, kWhite);
    EXPECT_EQ(px.at(62, 1) & 0xFFFFFF, kBlue);
}

TEST_F(QuadTest, GeneralShowsTheTextureUprightInsideTheBand) {
    ID3DXEffect* general = quadEffects.find("general");
    ASSERT_NE(general, nullptr);
    IDirect3DTexture9* texture = cornerTexture();
    RENDERHEIGHT = 32;  // a letterboxed band of rows 16 to 47
    const D3DMATRIX ortho = orthoMatrixLH((float)WIDTH, (float)HEIGHT);
    // begin below gets no ref, so "general" must become quadEffects' current ref.
    quadEffects.setCurrentRef("general");
    general->SetMatrix("matWorldViewProjection", &ortho);
    general->SetTexture("tex0", texture);

    d3dDevice->BeginScene();
    d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    quadStates();
    quadEffects.begin(0, nullptr);
    drawFullScreenQuad();
    quadEffects.end(nullptr);
    d3dDevice->EndScene();
    general->SetTexture("tex0", nullptr);
    texture->Release();

    const Pixels px = readBackBuffer();
    // Rows 17 and 46 lie just inside the band. Unlike the test effect's pass 1, "general" puts the
    // texture's top-left at the band's top-left.
    EXPECT_EQ(px.at(1, 17) & 0xFFFFFF, kRed);
    EXPECT_EQ(px.at(62, 17) & 0xFFFFFF, kGreen);
    EXPECT_EQ(px.at(1, 46) & 0xFFFFFF, kBlue);
    EXPECT_EQ(px.at(62, 46) & 0xFFFFFF, kWhite);
    EXPECT_EQ(px.at(30, 14) & 0xFFFFFF, 0u);  // the bars keep their clear colour
    EXPECT_EQ(px.at(30, 49) & 0xFFFFFF, 0u);
}

TEST(RenderStates, SetBlendOffLeavesOperationAndFactors) {
    setBlend(1, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    setBlend(0, D3DBLENDOP_SUBTRACT, D3DBLEND_ONE, D3DBLEND_ZERO);
    // enable starts at 9, which neither call writes, so the check fails if GetRenderState leaves
    // it unfilled.
    DWORD enable = 9, op = 0, src = 0, dst = 0;
    d3dDevice->GetRenderState(D3DRS_ALPHABLENDENABLE, &enable);
    d3dDevice->GetRenderState(D3DRS_BLENDOP, &op);
    d3dDevice->GetRenderState(D3DRS_SRCBLEND, &src);
    d3dDevice->GetRenderState(D3DRS_DESTBLEND, &dst);
    // Turning blending off changes only the enable state: the second call's subtract operation and
    // one/zero factors are never applied.
    EXPECT_EQ(enable, 0u);
    EXPECT_EQ(op, (DWORD)D3DBLENDOP_ADD);
    EXPECT_EQ(src, (DWORD)D3DBLEND_SRCALPHA);
    EXPECT_EQ(dst, (DWORD)D3DBLEND_INVSRCALPHA);

    setCullAndDepth(D3DCULL_CCW, 1);
    DWORD cull = 0, z = 0;
    d3dDevice->GetRenderState(D3DRS_CULLMODE, &cull);
    d3dDevice->GetRenderState(D3DRS_ZENABLE, &z);
    EXPECT_EQ(cull, (DWORD)D3DCULL_CCW);
    EXPECT_EQ(z, 1u);
    // Puts back the no-cull, no-depth state the other tests draw with.
    setCullAndDepth(D3DCULL_NONE, 0);
}

TEST(RenderTextureCreate, ScaledSizesTruncateAndPrint) {
    // 1279 × 0.5 = 639.5 truncates to 639, and 33 × 1.0 stays 33, so the sizes show truncation
    // rather than rounding.
    displaySettings.renderWidth = 1279;
    displaySettings.renderHeight = 33;
    RenderTexture target;
    std::string created;
    {
        StdoutHook out;
        target.createScaled(0.5f, 1.0f, 0, D3DFMT_X8R8G8B8);
        created = out.text();
    }
    EXPECT_EQ(created, "RenderTexture [W = 639    H = 33\n");
    EXPECT_EQ(target.width, 639);
    EXPECT_EQ(target.height, 33);
    EXPECT_NE(target.texture, nullptr);
    EXPECT_NE(target.surface, nullptr);
    EXPECT_NE(target.depthStencil, nullptr);
    // No multisample target is made on this path.
    EXPECT_EQ(target.msTarget, nullptr);
    // Puts back the shared display settings for the tests that follow.
    displaySettings.renderWidth = kTestWidth;
    displaySettings.renderHeight = kTestHeight;
}

TEST(RenderTextureDraw, MultisampledDrawingResolvesIntoTheTextureAndTargetsComeBack) {
    TestEffect test;
    ASSERT_NE(test.fx, nullptr);
    ensureQuad();
    // Creation reads the sample type from displaySettings; it is reset to none at the end.
    displaySettings.multiSampleType = D3DMULTISAMPLE_4_SAMPLES;
    // The count is taken before the scope, so the final check shows the destructor released
    // everything created, multisample surfaces included.
    const int liveBefore = d3d9glLiveObjectCount();
    {
        RenderTexture target;
        std::string created;
        {
            StdoutHook out;
            target.create(32, 16, 1, D3DFMT_A8R8G8B8);
            created = out.text();
        }
        // With 1 as the third argument, creation also makes a multisample depth surface, as the
        // second printed line shows.
        EXPECT_EQ(created, "RenderTexture [W = 32    H = 16\ncreated ms depthstencil\n");
        ASSERT_NE(target.msTarget, nullptr);
        D3DSURFACE_DESC ms{};
        target.msTarget->GetDesc(&ms);
        EXPECT_EQ(ms.MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);

        IDirect3DSurface9* before = nullptr;
        IDirect3DSurface9* beforeDepth = nullptr;
        // Both Get calls add references, so all four surfaces are released after the comparison.
        d3dDevice->GetRenderTarget(0, &before);
        d3dDevice->GetDepthStencilSurface(&beforeDepth);

        // Left half blue over a red clear, drawn in the render texture's own pixel space.
        const D3DMATRIX ortho = orthoMatrixLH(32.0f, 16.0f);
        const float blue[4] = {0, 0, 1, 1};
        test.fx->SetMatrix("matWorldViewProjection", &ortho);
        test.fx->SetFloatArray("DiffuseColor", blue, 4);
        target.begin();
        d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0);
        quadStates();
        test.effects.begin(0, nullptr);
        drawQuad(16.0f, 16.0f, -8.0f, 0.0f, 0.0f);
        test.effects.end(nullptr);
        // end resolves the multisample target into the texture, puts back the saved target and
        // depth surface, and clears the saved pointers.
        target.end();

        IDirect3DSurface9* after = nullptr;
        IDirect3DSurface9* afterDepth = nullptr;
        d3dDevice->GetRenderTarget(0, &after);
        d3dDevice->GetDepthStencilSurface(&afterDepth);
        EXPECT_EQ(after, before);
        EXPECT_EQ(afterDepth, beforeDepth);
        EXPECT_EQ(target.savedTarget, nullptr);
        EXPECT_EQ(target.savedDepthStencil, nullptr);
        for (IDirect3DSurface9* s : {before, beforeDepth, after, afterDepth})
            if (s)
                s->Release();

        // Columns 2 and 13 lie in the blue left half and 18 and 30 in the red right half, all
        // clear of the boundary at 16.
        const Pixels px = readTextureLevel(target.texture, 0);
        ASSERT_EQ(px.width, 32u);
        EXPECT_EQ(px.at(2, 8) & 0xFFFFFF, kBlue);
        EXPECT_EQ(px.at(13, 2) & 0xFFFFFF, kBlue);
        EXPECT_EQ(px.at(18, 8) & 0xFFFFFF, kRed);
        EXPECT_EQ(px.at(30, 14) & 0xFFFFFF, kRed);
    }
    EXPECT_EQ(d3d9glLiveObjectCount(), liveBefore);
    displaySettings.multiSampleType = D3DMULTISAMPLE_NONE;
}

TEST(RenderTextureDraw, MultisampledWithoutSamplesStillResolves) {
    // Even with no multisampling requested, create with 1 as the third argument makes msTarget,
    // and the clear still reaches the texture through end.
    displaySettings.multiSampleType = D3DMULTISAMPLE_NONE;
    RenderTexture target;
    {
        StdoutHook quiet;
        target.create(16, 16, 1, D3DFMT_A8R8G8B8);
    }
    ASSERT_NE(target.msTarget, nullptr);
    target.begin();
    d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    target.end();
    EXPECT_EQ(readTextureLevel(target.texture, 0).at(8, 8) & 0xFFFFFF, kGreen);
}

TEST(RenderTextureDraw, AReleasedRenderTextureLeavesTheDeviceAlone) {
    RenderTexture target;  // never created
    IDirect3DSurface9* before = nullptr;
    d3dDevice->GetRenderTarget(0, &before);
    testing::internal::CaptureStderr();
    // With no texture, begin and end print nothing and leave the device's render target as it was.
    target.begin();
    target.end();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    IDirect3DSurface9* after = nullptr;
    d3dDevice->GetRenderTarget(0, &after);
    EXPECT_EQ(after, before);
    // Both references taken by GetRenderTarget are released.
    before->Release();
    after->Release();
}

}  // namespace

namespace {

TEST(RenderTextureDraw, ABeginThatCannotSaveTheDepthSurfaceReportsAndReleases) {
    IDirect3DSurface9* depth = nullptr;
    // This reference keeps the device's depth surface alive while it is unset, and it is released
    // after the surface is put back.
    ASSERT_TRUE(SUCCEEDED(d3dDevice->GetDepthStencilSurface(&depth)));
    RenderTexture target;
    {
        StdoutHook quiet;
        target.create(16, 16, 0, D3DFMT_X8R8G8B8);
    }
    ASSERT_NE(target.texture, nullptr);
    d3dDevice->SetDepthStencilSurface(nullptr);  // the device has none to hand back
    testing::internal::CaptureStderr();
    // With no depth surface to save, begin reports GetDepthStencil and releases the texture and
    // its surfaces but keeps the size; end then has nothing to restore.
    target.begin();
    target.end();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MessageBox [RenderTarget] GetDepthStencil\n");
    EXPECT_EQ(target.texture, nullptr);
    EXPECT_EQ(target.surface, nullptr);
    EXPECT_EQ(target.depthStencil, nullptr);
    EXPECT_EQ(target.savedTarget, nullptr);
    EXPECT_EQ(target.width, 16);
    d3dDevice->SetDepthStencilSurface(depth);
    depth->Release();
}

}  // namespace
