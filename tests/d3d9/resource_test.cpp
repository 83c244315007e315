// Resource creation failures, locking and reference counting of the Direct3D 9 stand-in.
#include <functional>
#include <string>

#include "tests/d3d9/d3d9_fixture.h"

namespace d3d9test {
namespace {

using ResourceTest = DeviceTest;

// Something that is not null, to prove a failed call clears its out-pointer.
template <class T>
T* junk() {
    // A fixed non-null address that is never dereferenced; each test seeds an out-pointer with it,
    // so a null afterwards proves that the failing call wrote the pointer and did not just leave
    // it alone.
    return reinterpret_cast<T*>(static_cast<uintptr_t>(0x1234));
}

// Every failing create must return its HRESULT, null its out-pointer and leave no object behind,
// which the live count at the end checks.
TEST_F(ResourceTest, FailedCreationsReturnTheirResultAndANullObject) {
    D3DCAPS9 caps{};
    ASSERT_EQ(device_->GetDeviceCaps(&caps), D3D_OK);
    // One past the device's reported maximum; for example, a MaxTextureWidth of 4096 gives 4097.
    // Both the texture case and the render-target case use it.
    const UINT tooBig = caps.MaxTextureWidth + 1;
    // The 16-sample render target below is expected to fail only when the interface refuses that
    // sample count for this format.
    const bool noSixteen = FAILED(
        d3d_->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, FALSE, D3DMULTISAMPLE_16_SAMPLES, nullptr));
    // The callable takes a void** so that one loop can drive every interface type; each lambda
    // casts that slot to its own typed out-pointer.
    struct Case {
        const char* what;
        std::function<HRESULT(void**)> call;
        HRESULT expected;
    };
    // A plain copy of the device pointer, captured by each lambda so that none of them has to
    // capture the fixture.
    IDirect3DDevice9* d = device_;
    const std::vector<Case> cases = {
        {"texture of width 0",
         [d](void** p) {
             return d->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, (IDirect3DTexture9**)p, nullptr);
         },
         D3DERR_INVALIDCALL},
        {"texture over the size limit",
         [d, tooBig](void** p) {
             return d->CreateTexture(tooBig, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, (IDirect3DTexture9**)p,
                                     nullptr);
         },
         D3DERR_INVALIDCALL},
        {"texture of a compressed format",
         [d](void** p) {
             return d->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, (IDirect3DTexture9**)p, nullptr);
         },
         D3DERR_INVALIDCALL},
        {"managed render-target texture",
         [d](void** p) {
             return d->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                     (IDirect3DTexture9**)p, nullptr);
         },
         D3DERR_INVALIDCALL},
        {"more levels than the chain has",
         [d](void** p) {
             // A 4x4 texture has only three levels (4x4, 2x2, 1x1), so asking for four is beyond
             // its chain.
             return d->CreateTexture(4, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, (IDirect3DTexture9**)p, nullptr);
         },
         D3DERR_INVALIDCALL},
        {"vertex buffer of length 0",
         [d](void** p) {
             return d->CreateVertexBuffer(0, 0, 0, D3DPOOL_DEFAULT, (IDirect3DVertexBuffer9**)p, nullptr);
         },
         D3DERR_INVALIDCALL},
        {"index buffer of a vertex format",
         [d](void** p) {
             // 12 bytes is a valid length; only the format, which is not an index format, makes
             // this call fail.
             return d->CreateIndexBuffer(12, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, (IDirect3DIndexBuffer9**)p,
                                         nullptr);
         },
         D3DERR_INVALIDCALL},
        {"depth-stencil surface of a colour format",
         [d](void** p) {
             return d->CreateDepthStencilSurface(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                 (IDirect3DSurface9**)p, nullptr);
         },
         D3DERR_INVALIDCALL},
        {"render target of a depth format",
         [d](void** p) {
             return d->CreateRenderTarget(8, 8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, (IDirect3DSurface9**)p,
                                          nullptr);
         },
         D3DERR_INVALIDCALL},
        {"render target over the size limit",
         [d, tooBig](void** p) {
             return d->CreateRenderTarget(tooBig, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                          (IDirect3DSurface9**)p, nullptr);
         },
         D3DERR_INVALIDCALL},
        {"render target with a quality level that does not exist",
         [d](void** p) {
             // Without multisampling the test expects only quality 0 to be accepted, so 3 must be
             // rejected.
             return d->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 3, FALSE,
                                          (IDirect3DSurface9**)p, nullptr);
         },
         D3DERR_INVALIDCALL},
        {"declaration without an end marker",
         [d](void** p) {
             // Seventy elements and none of them is D3DDECL_END, whose stream is 0xFF; these all
             // use stream 0, so the missing terminator is the fault under test.
             std::vector<D3DVERTEXELEMENT9> many(70, {0, 0, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_TEXCOORD, 0});
             // Distinct usage indices 0 to 69 keep the duplicate-usage rule from failing the call
             // first.
             for (size_t i = 0; i < many.size(); ++i) many[i].UsageIndex = static_cast<BYTE>(i);
             return d->CreateVertexDeclaration(many.data(), (IDirect3DVertexDeclaration9**)p);
         },
         D3DERR_INVALIDCALL},
        {"declaration naming one usage twice",
         [d](void** p) {
             // Both elements are POSITION with usage index 0; their offsets (0 and 12) do not
             // overlap, so the repeated usage is the only fault.
             const D3DVERTEXELEMENT9 e[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                            {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                            D3DDECL_END()};
             return d->CreateVertexDeclaration(e, (IDirect3DVertexDeclaration9**)p);
         },
         D3DERR_INVALIDCALL},
        {"declaration with an unaligned offset",
         [d](void** p) {
             // A FLOAT3 at offset 2 is not on a four-byte boundary.
             const D3DVERTEXELEMENT9 e[] = {{0, 2, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
             return d->CreateVertexDeclaration(e, (IDirect3DVertexDeclaration9**)p);
         },
         D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        // Re-seeded for every case, so that a case cannot pass on a null left over from the case
        // before it.
        void* out = junk<void>();
        EXPECT_EQ(c.call(&out), c.expected) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
    }
    if (noSixteen) {
        IDirect3DSurface9* s = junk<IDirect3DSurface9>();
        EXPECT_EQ(device_->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_16_SAMPLES, 0, FALSE, &s, nullptr),
                  D3DERR_INVALIDCALL);
        EXPECT_EQ(s, nullptr);
    }
    // Only the fixture's objects: interface, device, back buffer, its depth buffer, vb, ib, decl.
    EXPECT_EQ(d3d9glLiveObjectCount(), 7);
}

TEST_F(ResourceTest, MisusedCallsFailWithoutSideEffects) {
    EXPECT_EQ(device_->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device_->GetDepthStencilSurface(&depth), D3D_OK);
    EXPECT_EQ(device_->SetRenderTarget(0, depth), D3DERR_INVALIDCALL);  // a depth surface is no colour target
    // A valid stencil flag combined with a bit outside the clear flags must fail the whole call.
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_STENCIL | 0x100, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    // X 60 plus width 10 ends at 70, which the test expects to lie past the render target's edge.
    D3DVIEWPORT9 vp{60, 0, 10, 10, 0.0f, 1.0f};
    EXPECT_EQ(device_->SetViewport(&vp), D3DERR_INVALIDCALL);  // outside the render target
    EXPECT_EQ(device_->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INSTANCEDATA | 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->SetStreamSourceFreq(1, 0), D3DERR_INVALIDCALL);
    // Scenes do not nest: a second BeginScene fails, and so does an EndScene with no scene open.
    EXPECT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(device_->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->EndScene(), D3D_OK);
    EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);

    // A draw that would read past the end of the index buffer is refused.
    device_->SetStreamSource(0, vb_, 0, sizeof(Vertex));
    device_->SetVertexDeclaration(decl_);
    device_->SetIndices(ib_);
    // A triangle list of 2 primitives reads 6 indices. From 380 that is 380 to 385, which the test
    // expects to overrun; from 378 it is 378 to 383, which fits, so the fixture's index buffer
    // holds 384 or 385 indices.
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 380, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 378, 2), D3D_OK);

    // Without a depth-stencil surface there is no depth to clear.
    ASSERT_EQ(device_->SetDepthStencilSurface(nullptr), D3D_OK);
    // With no depth-stencil surface bound, a depth clear fails, but a colour-only clear still
    // succeeds.
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    // The original depth surface is bound again before its extra reference is released, so the
    // device still holds it for the tests and TearDown that follow.
    device_->SetDepthStencilSurface(depth);
    depth->Release();

    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target,
                                     nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr{};
    // The test expects a render-target texture in the default pool to refuse locking and to leave
    // pBits null.
    EXPECT_EQ(target->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);  // render targets are not lockable
    EXPECT_EQ(lr.pBits, nullptr);
    IDirect3DSurface9* s = junk<IDirect3DSurface9>();
    // A one-level texture has no level 1.
    EXPECT_EQ(target->GetSurfaceLevel(1, &s), D3DERR_INVALIDCALL);
    EXPECT_EQ(s, nullptr);
    // A count of 0 shows that the failed calls left no extra references on the texture.
    EXPECT_EQ(target->Release(), 0u);
}

TEST_F(ResourceTest, TextureLocksRoundTripPerLevel) {
    IDirect3DTexture9* tex = nullptr;
    // 0 levels asks for the full chain; each level halves both sides, with a floor of 1.
    ASSERT_EQ(device_->CreateTexture(8, 4, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    ASSERT_EQ(tex->GetLevelCount(), 4u);  // 8x4, 4x2, 2x1, 1x1
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(tex->GetLevelDesc(2, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Height, 1u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    for (UINT level = 0; level < 2; ++level) {
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(tex->LockRect(level, &lr, nullptr, 0), D3D_OK);
        D3DLOCKED_RECT again{};
        // A level that is already locked refuses a second lock and nulls the second pointer.
        EXPECT_EQ(tex->LockRect(level, &again, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
        EXPECT_EQ(again.pBits, nullptr);
        // Level 1 is 4x2; only levels 0 and 1 are written.
        const UINT w = 8 >> level, h = 4 >> level;
        for (UINT y = 0; y < h; ++y) {
            // Rows are reached through Pitch, not width times 4, so any padding the lock reports
            // is stepped over.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * static_cast<UINT>(lr.Pitch));
            // Every pixel gets a distinct value; for example, level 0, x 2, y 1 gives 0x00030609 +
            // 0x00100000 = 0x00130609.
            for (UINT x = 0; x < w; ++x) row[x] = 0x00010203u * (x + 1) + y * 0x00100000u + level;
        }
        ASSERT_EQ(tex->UnlockRect(level), D3D_OK);
    }
    // Both levels are unlocked by now, so unlocking level 0 again fails.
    EXPECT_EQ(tex->UnlockRect(0), D3DERR_INVALIDCALL);
    // A sub-rectangle lock sees what was written and updates only its pixels.
    RECT r{2, 1, 4, 3};
    D3DLOCKED_RECT lr{};
    // The rectangle covers x 2 to 3 and y 1 to 2, and pBits points at its top-left pixel (2,1).
    ASSERT_EQ(tex->LockRect(0, &lr, &r, 0), D3D_OK);
    auto* first = static_cast<uint32_t*>(lr.pBits);
    // Masked to 24 bits because the top byte of an X8 pixel is not defined; (2,1) was written as
    // 0x00130609.
    EXPECT_EQ(first[0] & 0x00FFFFFFu, 0x00010203u * 3 + 0x00100000u);
    first[1] = 0x00ABCDEFu;
    ASSERT_EQ(tex->UnlockRect(0), D3D_OK);

    IDirect3DSurface9* level0 = nullptr, *level1 = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(0, &level0), D3D_OK);
    ASSERT_EQ(tex->GetSurfaceLevel(1, &level1), D3D_OK);
    UINT w = 0, h = 0;
    std::vector<uint32_t> px = readBack(level0, &w, &h);
    ASSERT_EQ(px.size(), 32u);
    EXPECT_EQ(pixelAt(px, 8, 3, 1), 0xFFABCDEFu);  // X8 formats read back opaque
    // (0,0) is 0x00010203 times 1 with no row or level term.
    EXPECT_EQ(pixelAt(px, 8, 0, 0), 0xFF010203u);
    // (7,3): 0x00010203 * 8 + 3 * 0x00100000 = 0x00381018.
    EXPECT_EQ(pixelAt(px, 8, 7, 3), 0xFF000000u | ((0x00010203u * 8 + 3 * 0x00100000u) & 0x00FFFFFFu));
    px = readBack(level1, &w, &h);
    EXPECT_EQ(w, 4u);
    // Level 1, pixel (1,1): 0x00020406 + 0x00100000 + 1 = 0x00120407.
    EXPECT_EQ(pixelAt(px, 4, 1, 1), 0xFF000000u | (0x00010203u * 2 + 0x00100000u + 1));
    // Both surfaces are released first, so the texture's own Release is the one that brings the
    // count to 0.
    level0->Release();
    level1->Release();
    EXPECT_EQ(tex->Release(), 0u);
}

TEST_F(ResourceTest, ReferenceCountsFollowDirect3DAndReachZero) {
    const int base = d3d9glLiveObjectCount();
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device_->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr),
              D3D_OK);
    // Every child holds the device; the device reports it.
    EXPECT_EQ(device_->AddRef(), 6u);  // the test's, vb, ib, decl, texture, this one
    // AddRef and Release return the new count, so the device goes back to 5.
    EXPECT_EQ(device_->Release(), 5u);

    IDirect3DSurface9* level = nullptr;
    // The level adds one to the count it shares with the texture, taking it from 1 to 2.
    ASSERT_EQ(tex->GetSurfaceLevel(0, &level), D3D_OK);
    EXPECT_EQ(tex->AddRef(), 3u);  // a level shares its texture's count
    EXPECT_EQ(tex->Release(), 2u);
    // Dropping the level leaves only the creation reference, so the texture's count is 1.
    EXPECT_EQ(level->Release(), 1u);

    // Bound and released, the texture lives on until the device lets go of it.
    ASSERT_EQ(device_->SetTexture(0, tex), D3D_OK);
    EXPECT_EQ(tex->Release(), 0u);
    EXPECT_EQ(d3d9glLiveObjectCount(), base + 2);  // the texture and its level surface
    IDirect3DBaseTexture9* got = nullptr;
    // GetTexture returns the same bound object; releasing that pointer again reports 0, and the
    // object stays live.
    ASSERT_EQ(device_->GetTexture(0, &got), D3D_OK);
    EXPECT_EQ(got, static_cast<IDirect3DBaseTexture9*>(tex));
    EXPECT_EQ(got->Release(), 0u);
    // Unbinding the stage is what finally frees the texture and its level, bringing the count back
    // to base.
    ASSERT_EQ(device_->SetTexture(0, nullptr), D3D_OK);
    EXPECT_EQ(d3d9glLiveObjectCount(), base);

    // The host's order: a separate depth surface made current, then released before the device.
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilSurface(kWidth, kHeight, D3DFMT_D24X8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth,
                                                 nullptr),
              D3D_OK);
    ASSERT_EQ(device_->SetDepthStencilSurface(depth), D3D_OK);
    IDirect3DSurface9* current = nullptr;
    ASSERT_EQ(device_->GetDepthStencilSurface(&current), D3D_OK);
    EXPECT_EQ(current, depth);
    // The Get added one to the creation reference, so this Release reports 1, and the next one
    // reports 0 while the surface is still bound.
    EXPECT_EQ(current->Release(), 1u);
    EXPECT_EQ(depth->Release(), 0u);
    EXPECT_EQ(d3d9glLiveObjectCount(), base + 1);  // still the device's depth surface
    // TearDown releases the rest and expects every count to reach zero.
}

TEST_F(ResourceTest, DeclarationsReportTheirElements) {
    UINT count = 0;
    // A null array asks only for the count, and that count includes the D3DDECL_END element, which
    // is why e[2] has stream 0xFF.
    ASSERT_EQ(decl_->GetDeclaration(nullptr, &count), D3D_OK);
    ASSERT_EQ(count, 3u);
    D3DVERTEXELEMENT9 e[3];
    ASSERT_EQ(decl_->GetDeclaration(e, &count), D3D_OK);
    EXPECT_EQ(e[1].Offset, 12);
    EXPECT_EQ(e[1].Usage, D3DDECLUSAGE_TEXCOORD);
    EXPECT_EQ(e[2].Stream, 0xFF);
}

// Each usage and index pair maps to a fixed location: TEXCOORD n maps to 8 + n for n from 0 to 7.
// Pairs with no slot (TEXCOORD 8, a second POSITION, PSIZE, FOG) map to -1, and no case here uses
// location 7.
TEST(D3d9AttribTable, SemanticsMapToDistinctLocations) {
    struct Case {
        unsigned usage, index;
        int location;
    } cases[] = {{D3DDECLUSAGE_POSITION, 0, 0},   {D3DDECLUSAGE_BLENDWEIGHT, 0, 1}, {D3DDECLUSAGE_NORMAL, 0, 2},
                 {D3DDECLUSAGE_COLOR, 0, 3},      {D3DDECLUSAGE_COLOR, 1, 4},       {D3DDECLUSAGE_TANGENT, 0, 5},
                 {D3DDECLUSAGE_BINORMAL, 0, 6},   {D3DDECLUSAGE_TEXCOORD, 0, 8},    {D3DDECLUSAGE_TEXCOORD, 1, 9},
                 {D3DDECLUSAGE_TEXCOORD, 2, 10},  {D3DDECLUSAGE_TEXCOORD, 7, 15},   {D3DDECLUSAGE_TEXCOORD, 8, -1},
                 {D3DDECLUSAGE_POSITION, 1, -1},  {D3DDECLUSAGE_PSIZE, 0, -1},      {D3DDECLUSAGE_FOG, 0, -1}};
    for (const Case& c : cases) EXPECT_EQ(d3d9glAttribLocation(c.usage, c.index), c.location) << c.usage << "/" << c.index;
}

// Each kind is counted apart; a Release or AddRef past the last reference is reported with the
// object's kind and changes nothing, whether the object is gone or still lives on while bound.
TEST_F(ResourceTest, LiveObjectsAreCountedByKindAndOverReleaseIsReported) {
    // The summary lists only the kinds that have live objects (no texture appears yet); the two
    // surfaces are the back buffer and its depth buffer.
    EXPECT_EQ(d3d9glLiveObjectSummary(),
              "interface 1, device 1, surface 2, vertex buffer 1, index buffer 1, vertex declaration 1");
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    EXPECT_EQ(d3d9glLiveObjectCount(D3d9glKind::Texture), 1);
    EXPECT_EQ(d3d9glLiveObjectCount(D3d9glKind::VertexBuffer), 2);
    EXPECT_STREQ(d3d9glKindName(D3d9glKind::VertexDeclaration), "vertex declaration");

    // stderr is captured so that the exact complaints can be compared at the end.
    testing::internal::CaptureStderr();
    EXPECT_EQ(buffer->Release(), 0u);
    EXPECT_EQ(buffer->Release(), 0u);
    EXPECT_EQ(buffer->AddRef(), 0u);
    // Only the first Release freed anything: the vertex-buffer count falls from 2 to 1, and the
    // reported Release and AddRef that follow leave it there.
    EXPECT_EQ(d3d9glLiveObjectCount(D3d9glKind::VertexBuffer), 1);

    // Bound to a stage, the texture outlives its last reference; releasing it again is still wrong.
    ASSERT_EQ(device_->SetTexture(0, texture), D3D_OK);
    EXPECT_EQ(texture->Release(), 0u);
    // The binding keeps the texture counted after its last reference is gone, and an extra Release
    // is reported without freeing it.
    EXPECT_EQ(d3d9glLiveObjectCount(D3d9glKind::Texture), 1);
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(d3d9glLiveObjectCount(D3d9glKind::Texture), 1);
    ASSERT_EQ(device_->SetTexture(0, nullptr), D3D_OK);
    EXPECT_EQ(d3d9glLiveObjectCount(D3d9glKind::Texture), 0);
    const std::string complaints = testing::internal::GetCapturedStderr();

    // One line for each over-release or late AddRef, in call order; the first Release of each
    // object is legitimate and prints nothing.
    EXPECT_EQ(complaints,
              "d3d9: Release of a released vertex buffer\n"
              "d3d9: AddRef of a released vertex buffer\n"
              "d3d9: Release of a released texture\n");
}

// The device and the interface report a late Release of their own.
TEST(ReleasedInterface, ALateReleaseOfTheInterfaceIsReported) {
    // A plain test with no fixture, so the interface is the only live object and the count can be
    // checked to reach 0.
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(d3d9glLiveObjectCount(D3d9glKind::Interface), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(d3d->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "d3d9: Release of a released interface\n");
    EXPECT_EQ(d3d9glLiveObjectCount(), 0);
}

}  // namespace
}  // namespace d3d9test
