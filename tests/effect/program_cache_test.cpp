// The effects' program cache: a second build of the same source links from the cache and draws
// the same picture; entries that are damaged, cut short, made for another renderer or holding a
// binary the driver refuses are never trusted; a folder that cannot be made means no cache. And
// the compiler translates again after the memory of loading has been released.
#include <gtest/gtest.h>
#include <unistd.h>

#include <epoxy/gl.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3d9_gl.h"
#include "platform/d3dx9effect.h"
#include "platform/heap_policy.h"
#include "platform/program_cache.h"
#include "tests/support/offscreen_device.h"
#include "tests/support/scratch_dir.h"

namespace {

IDirect3D9* gD3d = nullptr;
IDirect3DDevice9* gDevice = nullptr;
const bool kDevice = addOffscreenDeviceEnvironment(16, 16, &gD3d, &gDevice);

const char* const kFixture = "tests/fixtures/effect_basic.fx";

class ProgramCacheTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(gDevice, nullptr);
        folder_ = scratchPath("programs");
        fx::ProgramCache::useFolder(folder_);
        const QuadVertex quad[4] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}};
        ASSERT_TRUE(makeQuad(gDevice, quad, &vb_, &decl_));
    }
    void TearDown() override {
        fx::ProgramCache::useFolder("");
        if (decl_) decl_->Release();
        if (vb_) vb_->Release();
    }

    // Builds the fixture and draws pass 0 over the back buffer; the picture, empty on failure.
    std::vector<uint32_t> buildAndDraw() {
        ID3DXEffect* effect = nullptr;
        if (FAILED(D3DXCreateEffectFromFileA(gDevice, kFixture, nullptr, nullptr, 0, nullptr, &effect, nullptr)))
            return {};
        const float colour[4] = {1.0f, 0.4f, 0.0f, 1.0f};
        effect->SetFloatArray("DiffuseColor", colour, 4);
        gDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        gDevice->BeginScene();
        gDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        gDevice->SetStreamSource(0, vb_, 0, sizeof(QuadVertex));
        gDevice->SetVertexDeclaration(decl_);
        UINT passes = 0;
        effect->Begin(&passes, 0);
        effect->BeginPass(0);
        gDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        effect->EndPass();
        effect->End();
        gDevice->EndScene();
        effect->Release();
        IDirect3DSurface9* back = nullptr;
        gDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        std::vector<uint32_t> argb;
        d3d9glReadSurface(back, argb, nullptr, nullptr);
        back->Release();
        return argb;
    }

    std::vector<std::filesystem::path> entries() const {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        for (const auto& e : std::filesystem::directory_iterator(folder_, error)) files.push_back(e.path());
        return files;
    }

    std::string folder_;
    IDirect3DVertexBuffer9* vb_ = nullptr;
    IDirect3DVertexDeclaration9* decl_ = nullptr;
};

bool driverOffersBinaries() {
    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    return formats > 0;
}

}  // namespace

TEST_F(ProgramCacheTest, ASecondBuildLinksFromTheCacheAndDrawsTheSame) {
    const fx::ProgramCacheStats before = fx::programCacheStats();
    const std::vector<uint32_t> first = buildAndDraw();
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(entries().size(), 1u) << "the folder is made and the entry written";
    EXPECT_EQ(fx::programCacheStats().written, before.written + 1);

    EXPECT_EQ(buildAndDraw(), first);
    const fx::ProgramCacheStats after = fx::programCacheStats();
    EXPECT_EQ(after.hits, before.hits + 1);
    EXPECT_EQ(after.written, before.written + 1) << "a hit writes nothing";
    EXPECT_EQ(after.binariesRefused, before.binariesRefused);
}

// Each kind of damage: the entry is passed over (a miss), the effect is translated anew and
// draws as before, and the entry is written again, so the next build hits.
TEST_F(ProgramCacheTest, DamagedEntriesAreRebuiltAndRewritten) {
    const std::vector<uint32_t> picture = buildAndDraw();
    ASSERT_EQ(entries().size(), 1u);
    const std::filesystem::path entry = entries()[0];
    std::vector<char> good(std::filesystem::file_size(entry));
    std::ifstream(entry, std::ios::binary).read(good.data(), std::streamsize(good.size()));

    struct Damage {
        const char* what;
        std::vector<char> bytes;
    };
    std::vector<char> flipped = good, cut = good, grown = good;
    flipped[flipped.size() / 2] ^= 0x40;
    cut.resize(cut.size() / 2);
    grown.insert(grown.end(), {'x', 'y'});
    for (const Damage& d : {Damage{"a changed byte", flipped}, Damage{"cut short", cut}, Damage{"grown", grown},
                            Damage{"empty", {}}, Damage{"another file", std::vector<char>(500, 'A')}}) {
        std::ofstream(entry, std::ios::binary | std::ios::trunc).write(d.bytes.data(), std::streamsize(d.bytes.size()));
        const fx::ProgramCacheStats before = fx::programCacheStats();
        EXPECT_EQ(buildAndDraw(), picture) << d.what;
        EXPECT_EQ(fx::programCacheStats().misses, before.misses + 1) << d.what;
        EXPECT_EQ(fx::programCacheStats().written, before.written + 1) << d.what;
        EXPECT_EQ(std::filesystem::file_size(entry), good.size()) << d.what;
        EXPECT_EQ(buildAndDraw(), picture) << d.what;
        EXPECT_EQ(fx::programCacheStats().hits, before.hits + 1) << d.what;
    }
}

// The key holds the renderer and version: an entry made for another renderer is not found, and
// a file holding another key under this key's name is not trusted.
TEST_F(ProgramCacheTest, EntriesOfAnotherRendererOrKeyAreNotUsed) {
    fx::CachedPass pass;
    pass.vertex.source = "void main() {}";
    pass.pixel.samplers = {"s0"};
    const fx::ProgramCache softwareA(folder_, "compiler 1; renderer A; 4.5");
    const fx::ProgramCache softwareB(folder_, "compiler 1; renderer B; 4.5");
    const std::string keyA = softwareA.keyOf("effect text", "flags 0");
    const std::string keyB = softwareB.keyOf("effect text", "flags 0");
    ASSERT_TRUE(softwareA.write(keyA, {pass}));

    std::vector<fx::CachedPass> read;
    EXPECT_FALSE(softwareB.read(keyB, read));
    ASSERT_TRUE(softwareA.read(keyA, read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].vertex.source, pass.vertex.source);
    EXPECT_EQ(read[0].pixel.samplers, pass.pixel.samplers);

    std::filesystem::copy_file(softwareA.pathOf(keyA), softwareB.pathOf(keyB));
    EXPECT_FALSE(softwareB.read(keyB, read));
}

// A stored binary the driver will not load (one from another driver build under the same
// version string): the GLSL is linked instead and the entry gets the driver's own binary.
TEST_F(ProgramCacheTest, ABinaryTheDriverRefusesFallsBackToTheGlsl) {
    if (!driverOffersBinaries()) GTEST_SKIP() << "the driver offers no program binary format";
    const std::vector<uint32_t> picture = buildAndDraw();
    ASSERT_EQ(entries().size(), 1u);
    const fx::ProgramCache& cache = fx::ProgramCache::shared();
    // The fixture's key, as the entry file holds it: rewrite the entry with spoiled binaries.
    std::ifstream in(entries()[0], std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), {});
    uint32_t keyLength = 0;
    std::memcpy(&keyLength, file.data() + 24, 4);
    const std::string key = file.substr(28, keyLength);
    std::vector<fx::CachedPass> passes;
    ASSERT_TRUE(cache.read(key, passes));
    for (fx::CachedPass& p : passes) {
        ASSERT_FALSE(p.binary.empty());
        for (size_t i = 0; i < p.binary.size(); i += 7) p.binary[i] ^= 0x5A;
    }
    ASSERT_TRUE(cache.write(key, passes));

    const fx::ProgramCacheStats before = fx::programCacheStats();
    EXPECT_EQ(buildAndDraw(), picture);
    const fx::ProgramCacheStats rebuilt = fx::programCacheStats();
    EXPECT_GT(rebuilt.binariesRefused, before.binariesRefused);
    EXPECT_EQ(rebuilt.written, before.written + 1);
    EXPECT_EQ(buildAndDraw(), picture);
    EXPECT_EQ(fx::programCacheStats().binariesRefused, rebuilt.binariesRefused) << "the rewritten binaries load";
    EXPECT_EQ(fx::programCacheStats().hits, rebuilt.hits + 1);
}

// A folder that cannot be made (its parent is a file) or written: effects build as without a
// cache, and nothing is written.
TEST_F(ProgramCacheTest, AFolderThatCannotBeMadeOrWrittenMeansNoCache) {
    const std::string file = scratchPath("a-file");
    std::ofstream(file) << "not a folder";
    std::vector<std::string> folders = {file + "/orlunde"};
    const std::string readOnly = scratchPath("read-only");
    std::filesystem::create_directory(readOnly);
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (geteuid() != 0) folders.push_back(readOnly);  // root writes into read-only folders
    fx::ProgramCache::useFolder("");
    const std::vector<uint32_t> uncached = buildAndDraw();
    for (const std::string& folder : folders) {
        fx::ProgramCache::useFolder(folder);
        const fx::ProgramCacheStats before = fx::programCacheStats();
        EXPECT_EQ(buildAndDraw(), uncached) << folder;
        EXPECT_EQ(fx::programCacheStats().written, before.written) << folder;
    }
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
}

// After loading the compiler's tables are freed; a later translation (a hot recompile with no
// cache) makes them again and builds the same effect.
TEST_F(ProgramCacheTest, EffectsStillTranslateAfterTheLoadingMemoryIsReleased) {
    fx::ProgramCache::useFolder("");
    const std::vector<uint32_t> before = buildAndDraw();
    ASSERT_FALSE(before.empty());
    releaseLoadingMemory();
    EXPECT_EQ(buildAndDraw(), before);
    releaseLoadingMemory();
    releaseLoadingMemory();
    EXPECT_EQ(buildAndDraw(), before);
}
