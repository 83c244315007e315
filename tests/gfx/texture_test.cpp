// Image files into textures (the D3DX loader) and the texture library's load and reload.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "device_env.h"
#include "gfx/image_prefetch.h"
#include "gfx/textures.h"
#include "platform/d3d9_gl.h"
#include "platform/d3dx9tex.h"

namespace {

// Builds the same expected message line as in the library tests.
std::string box(const std::string& caption, const std::string& text) {
    return "MessageBox [" + caption + "] " + text + "\n";
}

// 4 x 2 RGBA picture: top row red, green, blue, white; bottom row black, grey, yellow, cyan.
const unsigned char kPicture[4 * 2 * 4] = {
    255, 0,   0,   255, 0,   255, 0,   255, 0,   0,   255, 255, 255, 255, 255, 255,
    0,   0,   0,   255, 128, 128, 128, 255, 255, 255, 0,   255, 0,   255, 255, 255,
};
// These are kPicture's eight texels as 0xAARRGGBB values; grey 128 becomes 0x80.
const uint32_t kPictureArgb[8] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF,
                                  0xFF000000, 0xFF808080, 0xFFFFFF00, 0xFF00FFFF};

// Writes the picture in the given format (by extension) and returns the path.
std::string writePicture(const std::string& name) {
    const std::string path = tempPath(name);
    // The format follows the last three characters, so any other extension, jpg included, is
    // written as JPEG at quality 100.
    const std::string ext = path.substr(path.size() - 3);
    if (ext == "png")
        stbi_write_png(path.c_str(), 4, 2, 4, kPicture, 16);
    else if (ext == "bmp")
        stbi_write_bmp(path.c_str(), 4, 2, 4, kPicture);
    else if (ext == "tga")
        stbi_write_tga(path.c_str(), 4, 2, 4, kPicture);
    else
        stbi_write_jpg(path.c_str(), 4, 2, 4, kPicture, 100);
    return path;
}

std::vector<unsigned char> readBytes(const std::string& path) {
    // The buffer is sized from the file first, so one fread fills it.
    std::vector<unsigned char> bytes(std::filesystem::file_size(path));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return bytes;
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST(TextureFromFile, DecodesEachFormatTopRowFirstWithAFullMipChain) {
    struct Case {
        const char* name;
        int tolerance;  // JPEG is lossy and subsamples colour
    };
    // JPEG gets a wide tolerance, while the lossless formats must match exactly.
    for (const Case c : {Case{"gfx_pic.png", 0}, Case{"gfx_pic.bmp", 0}, Case{"gfx_pic.tga", 0}, Case{"gfx_pic.jpg", 80}}) {
        const std::string path = writePicture(c.name);
        IDirect3DTexture9* texture = nullptr;
        // Every format must decode with the picture's top row as row 0 of level 0.
        ASSERT_EQ(D3DXCreateTextureFromFileA(d3dDevice, path.c_str(), &texture), D3D_OK) << c.name;
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetLevelCount(), 3u) << c.name;  // 4x2, 2x1, 1x1
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);

        const Pixels level0 = readTextureLevel(texture, 0);
        ASSERT_EQ(level0.width, 4u);
        ASSERT_EQ(level0.height, 2u);
        for (UINT i = 0; i < 8; ++i)
            EXPECT_TRUE(nearColor(level0.argb[i], kPictureArgb[i], c.tolerance))
                << c.name << " texel " << i << ": " << std::hex << level0.argb[i];
        if (c.tolerance == 0) {
            // Level 1 averages 2 x 2 blocks: (red, green, black, grey) and (blue, white, yellow, cyan).
            const Pixels level1 = readTextureLevel(texture, 1);
            ASSERT_EQ(level1.width, 2u);
            ASSERT_EQ(level1.height, 1u);
            // Red, green, black and grey average to (95.75, 95.75, 32), near 0x60, 0x60, 0x20.
            // Blue, white, yellow and cyan give (127.5, 191.25, 191.25), near 0x80, 0xBF, 0xBF. A
            // tolerance of 1 allows either rounding.
            EXPECT_TRUE(nearColor(level1.argb[0], 0xFF606020, 1)) << std::hex << level1.argb[0];
            EXPECT_TRUE(nearColor(level1.argb[1], 0xFF80BFBF, 1)) << std::hex << level1.argb[1];
        }
        texture->Release();
    }
}

TEST(TextureFromFile, MissingDamagedAndTruncatedFilesFail) {
    const std::string png = writePicture("gfx_cut.png");
    const std::string jpg = writePicture("gfx_cut.jpg");
    const std::string bmp = writePicture("gfx_cut.bmp");
    const std::string tga = writePicture("gfx_cut.tga");
    for (const std::string& path : {png, jpg, bmp, tga}) {
        std::vector<unsigned char> bytes = readBytes(path);
        // Keeping two thirds of each file cuts it inside its data, past any header.
        bytes.resize(bytes.size() * 2 / 3);
        writeBytes(path, bytes);
    }
    const std::string text = tempPath("gfx_not_an_image.png");
    writeTextFile(text, "this is not a picture at all, only some words in a file");
    const std::string empty = tempPath("gfx_empty.jpg");
    writeTextFile(empty, "");

    const int liveBefore = d3d9glLiveObjectCount();
    for (const std::string& path : {tempPath("gfx_no_such_file.png"), text, empty, png, jpg, bmp, tga}) {
        // A non-null start value proves the loader writes null on failure rather than leaving the
        // pointer alone.
        IDirect3DTexture9* texture = (IDirect3DTexture9*)&texture;  // must come back null
        // A missing file, plain text, an empty file and each truncated picture must all give
        // D3DXERR_INVALIDDATA.
        EXPECT_EQ(D3DXCreateTextureFromFileA(d3dDevice, path.c_str(), &texture), D3DXERR_INVALIDDATA) << path;
        EXPECT_EQ(texture, nullptr) << path;
    }
    // No failed load may leave a texture or surface alive.
    EXPECT_EQ(d3d9glLiveObjectCount(), liveBefore);
}

// The loader keeps no copy of the pixels: a lock after loading reads them back from GL, and
// what a program writes through a lock is what the next lock reads.
TEST(TextureFromFile, ALockAfterLoadingReadsThePixelsBack) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(d3dDevice, writePicture("gfx_lock.png").c_str(), &texture), D3D_OK);
    // Texels are 4 bytes and rows are Pitch bytes apart, so (x, y) sits at y * Pitch + x * 4.
    auto lockedTexel = [&](UINT level, int x, int y, DWORD flags) {
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(level, &locked, nullptr, flags), D3D_OK);
        uint32_t texel = 0;
        std::memcpy(&texel, (const unsigned char*)locked.pBits + y * locked.Pitch + x * 4, 4);
        texture->UnlockRect(level);
        return texel;
    };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(lockedTexel(0, i % 4, i / 4, D3DLOCK_READONLY), kPictureArgb[i]) << i;
    // Texel (1, 0) of level 1 averages the right-hand 2 × 2 block, the same 0xFF80BFBF as in the
    // decode test.
    EXPECT_TRUE(nearColor(lockedTexel(1, 1, 0, D3DLOCK_READONLY), 0xFF80BFBF, 1));

    D3DLOCKED_RECT locked{};
    // Flags of 0 give a writable lock; the write at Pitch + 8 lands on row 1, column 2.
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const uint32_t magenta = 0xFFFF00FF;
    std::memcpy((unsigned char*)locked.pBits + locked.Pitch + 8, &magenta, 4);  // texel (2, 1)
    texture->UnlockRect(0);
    EXPECT_EQ(lockedTexel(0, 2, 1, D3DLOCK_READONLY), magenta);
    // The neighbouring texel keeps its grey, so the write changed only the one texel.
    EXPECT_EQ(lockedTexel(0, 1, 1, D3DLOCK_READONLY), kPictureArgb[5]);
    texture->Release();
}

// Decoding touches no device and can run on another thread; the texture made from the decoded
// image on the device's thread is the one the one-call loader makes, and takes the image's memory.
TEST(TextureFromFile, DecodingApartFromTheDeviceMakesTheSameTexture) {
    for (const char* name : {"gfx_split.png", "gfx_split.jpg", "gfx_split.bmp"}) {
        const std::string path = writePicture(name);
        D3dxImage image;
        HRESULT decoded = E_FAIL;
        // The decode runs on its own thread, joined at once, with no device call.
        std::thread([&] { decoded = d3dxDecodeImageFile(path.c_str(), image); }).join();
        ASSERT_EQ(decoded, D3D_OK) << name;
        EXPECT_EQ(image.width, 4u);
        EXPECT_EQ(image.height, 2u);
        IDirect3DTexture9* split = nullptr;
        IDirect3DTexture9* whole = nullptr;
        // Moving the image into the texture leaves the image's pixel vector empty.
        ASSERT_EQ(d3dxCreateTextureFromImage(d3dDevice, std::move(image), &split), D3D_OK) << name;
        EXPECT_TRUE(image.bgra.empty());
        ASSERT_EQ(D3DXCreateTextureFromFileA(d3dDevice, path.c_str(), &whole), D3D_OK);
        // All three mip levels must match texel for texel, so both paths build the same chain.
        for (UINT level = 0; level < 3; ++level)
            EXPECT_EQ(readTextureLevel(split, level).argb, readTextureLevel(whole, level).argb) << name << level;
        split->Release();
        whole->Release();
    }
    // An image that was never decoded has no pixels, and it is refused with a null texture.
    D3dxImage empty;
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(d3dxCreateTextureFromImage(d3dDevice, std::move(empty), &texture), D3DXERR_INVALIDDATA);
    EXPECT_EQ(texture, nullptr);
}

class TextureStackTest : public testing::Test {
protected:
    void SetUp() override {
        // Four files in three formats, all holding the same picture.
        paths_[0] = writePicture("gfx_stack0.png");
        paths_[1] = writePicture("gfx_stack1.bmp");
        paths_[2] = writePicture("gfx_stack2.tga");
        paths_[3] = writePicture("gfx_stack3.png");
        // list_ points into paths_, so it stays valid only while those strings are unchanged.
        // Entries are path, name pairs ended by null.
        list_ = {paths_[0].c_str(), "first", paths_[1].c_str(), "second", paths_[2].c_str(), "third",
                 paths_[3].c_str(), "fourth", nullptr};
    }
    std::string paths_[4];
    std::vector<const char*> list_;
};

TEST_F(TextureStackTest, LoadStopsAtTheFirstFailureNamingTheTexture) {
    // With the second file gone, load stops at it and names the texture, not the path, in its box.
    std::filesystem::remove(paths_[1]);
    TextureStack stack;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    stack.load(list_.data());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), box("TextureStack", "InvalidData With second"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // loading prints nothing
    // Only the pair before the failure is kept. "third" was never added, so looking it up prints
    // "No Match", unlike an entry that has lost its texture.
    ASSERT_EQ(stack.names.size(), 1u);
    EXPECT_NE(stack.find("first"), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(stack.find("third"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), box("No Match", "third"));
}

TEST_F(TextureStackTest, OddListKeepsThePairsBeforeIt) {
    TextureStack stack;
    // The second path has no name, so it is dropped with the parameter-list box, and only the
    // first pair stays in both names and paths.
    const char* const odd[] = {paths_[0].c_str(), "first", paths_[1].c_str(), nullptr};
    testing::internal::CaptureStderr();
    stack.load(odd);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), box("Error", "Check Your Texture ParamenterList "));
    ASSERT_EQ(stack.names.size(), 1u);
    EXPECT_STREQ(stack.names[0], "first");
    EXPECT_EQ(stack.paths.size(), 1u);
}

TEST_F(TextureStackTest, ReloadReplacesEveryTextureInOrderAndCanRepeat) {
    // The count is taken before the stack exists, so the last check covers everything load and
    // reload created.
    const int liveBefore = d3d9glLiveObjectCount();
    {
        TextureStack stack;
        stack.load(list_.data());
        ASSERT_EQ(stack.objects.size(), 4u);
        const int liveLoaded = d3d9glLiveObjectCount();
        for (int round = 0; round < 2; ++round) {
            StdoutHook out;
            // Each reload prints the size line, then one line per entry in list order, and
            // replaces every texture.
            stack.reloadAllTextures();
            std::string expected = "first sizeof stack = 4\n";
            const char* names[] = {"first", "second", "third", "fourth"};
            for (int i = 0; i < 4; ++i)
                expected += "loading  [" + paths_[i] + "][" + names[i] + "]\n";
            EXPECT_EQ(out.text(), expected);
            EXPECT_EQ(d3d9glLiveObjectCount(), liveLoaded);  // old ones released once, new ones held
            for (const char* name : names)
                EXPECT_EQ(readTextureLevel(stack.find(name), 0).at(2, 1), 0xFFFFFF00u) << name;
        }
    }
    EXPECT_EQ(d3d9glLiveObjectCount(), liveBefore);
}

TEST_F(TextureStackTest, ReloadStopsAtAMissingFileNamingItsPath) {
    TextureStack stack;
    stack.load(list_.data());
    const std::vector<unsigned char> saved = readBytes(paths_[3]);
    // Only the last entry's reload can fail now; its bytes are kept so the file can be restored.
    std::filesystem::remove(paths_[3]);

    StdoutHook out;
    testing::internal::CaptureStderr();
    stack.reloadAllTextures();
    // Reload's box names the path, where load's box names the texture.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), box("TextureStack", "InvalidData With " + paths_[3]));
    EXPECT_EQ(std::count(out.text().begin(), out.text().end(), '\n'), 5);  // size line and four loading lines
    // Entries before the failure received their new textures.
    EXPECT_NE(stack.find("third"), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(stack.find("fourth"), nullptr);  // no texture, and no "No Match" either
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    writeBytes(paths_[3], saved);
    // With the file restored, a further reload fills "fourth" again. Its size line reads 3 against
    // four names, so the printed count follows the texture entries left by the failed reload.
    stack.reloadAllTextures();
    EXPECT_NE(stack.find("fourth"), nullptr);
    EXPECT_NE(out.text().find("first sizeof stack = 3\n"), std::string::npos);
}

// Pictures decoded ahead on workers load as they would from their files: the same textures,
// the same message for a broken file. A list that ends at its failure leaves its later pictures
// untaken, which must not hold up the next list's, even with one picture allowed ahead; and a
// picture is taken once, so a reload reads its file anew.
TEST_F(TextureStackTest, PicturesDecodedAheadLoadAsTheirFilesDo) {
    // The removed second file is where the first list's load ends, so "third" is decoded ahead but
    // never taken.
    std::filesystem::remove(paths_[1]);
    const char* const first[] = {paths_[0].c_str(), "first", paths_[1].c_str(), "second", paths_[2].c_str(), "third",
                                 nullptr};
    const char* const second[] = {paths_[3].c_str(), "fourth", nullptr};
    TextureStack stack;
    StdoutHook out;
    {
        // Workers decode the pictures of both lists ahead while the loads below take them by path.
        ImagePrefetch prefetch({first, second}, 2, 1);
        testing::internal::CaptureStderr();
        stack.load(first);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), box("TextureStack", "InvalidData With second"));
        // The second list must still load even though the first list's "third" was never taken.
        stack.load(second);
        D3dxImage image;
        HRESULT result = D3D_OK;
        // The load already took "fourth", so a second take finds nothing.
        EXPECT_FALSE(takePrefetchedImage(paths_[3].c_str(), image, result)) << "taken twice";
    }
    // The prefetch ends with the scope, before these checks.
    ASSERT_EQ(stack.names.size(), 2u);
    for (const char* name : {"first", "fourth"}) {
        const Pixels level0 = readTextureLevel(stack.find(name), 0);
        for (UINT i = 0; i < 8; ++i)
            EXPECT_EQ(level0.at(i % 4, i / 4), kPictureArgb[i]) << name << " texel " << i;
    }
    writePicture("gfx_stack1.bmp");
    stack.reloadAllTextures();
    // The reload reads "fourth" from its file, since its prefetched picture was already taken.
    EXPECT_EQ(readTextureLevel(stack.find("fourth"), 0).at(2, 1), 0xFFFFFF00u);
}

}  // namespace

namespace {

// One file's entries reloaded alone: a bad file leaves every entry its texture and names the
// file, a good one replaces exactly its entries, and a file the library does not hold is none
// of its business.
TEST_F(TextureStackTest, OneFileReloadsAloneAndKeepsItsTextureOnAFailure) {
    const int liveBefore = d3d9glLiveObjectCount();
    {
        TextureStack stack;
        // "first" and "again" share paths_[0], so one file stands behind two entries.
        const char* const twice[] = {paths_[0].c_str(), "first", paths_[1].c_str(), "second",
                                     paths_[0].c_str(), "again", nullptr};
        stack.load(twice);
        const std::vector<IDirect3DTexture9*> before = stack.objects;
        // Only textures are counted: three, two from paths_[0] and one from paths_[1].
        const int texturesLoaded = d3d9glLiveObjectCount(D3d9glKind::Texture);

        // Overwriting the file with text makes it fail to decode.
        writeTextFile(paths_[0], "not a picture");
        testing::internal::CaptureStderr();
        // reloadFile reports through its result instead of a box.
        FileReload bad = stack.reloadFile(paths_[0].c_str());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no box on this path";
        EXPECT_EQ(bad.entries, 2);
        EXPECT_EQ(bad.error, paths_[0] + ": InvalidData With the picture");
        // Every entry keeps its old texture on the failure.
        EXPECT_EQ(stack.objects, before);

        // The picture goes back to the path paths_[0] came from, since both are made from this
        // bare file name.
        writePicture(std::filesystem::path(paths_[0]).filename().string());
        const FileReload good = stack.reloadFile(paths_[0].c_str());
        EXPECT_EQ(good.entries, 2);
        EXPECT_FALSE(good.failed());
        EXPECT_NE(stack.objects[0], before[0]);
        // Entries 0 and 2 now share one new texture, so the texture count drops from three to two.
        EXPECT_EQ(stack.objects[2], stack.objects[0]);
        EXPECT_EQ(stack.objects[1], before[1]) << "another file's entry stays";
        EXPECT_EQ(d3d9glLiveObjectCount(D3d9glKind::Texture), texturesLoaded - 1)
            << "both old textures were released; the two entries share the new one";
        // A path that no entry holds reloads nothing and reports zero entries.
        EXPECT_EQ(stack.reloadFile("data/none.png").entries, 0);
    }
    EXPECT_EQ(d3d9glLiveObjectCount(), liveBefore);
}

}  // namespace
