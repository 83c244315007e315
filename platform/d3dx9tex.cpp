// Image files to textures. JPEG and PNG go through libjpeg-turbo and libpng, which decode the
// demo's pictures several times faster than stb_image and write B, G, R, A bytes directly;
// stb_image reads the other formats. A decoded image is the only copy in system memory: its
// mip levels are built in place, each uploaded as soon as it is made, and it is freed once the
// texture exists.
#include "platform/d3dx9tex.h"

#include <cstdio>  // jpeglib.h needs FILE declared first

#include <jpeglib.h>
#include <png.h>
#include <stb_image.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/d3d9_gl.h"

namespace {

bool readWholeFile(const char* path, std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize((size_t)size);
        ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    return ok;
}

// The decoder reads the file through these callbacks, so that a decoder asking for bytes past
// the end (a truncated file, which stb_image would otherwise fill with zeros) is noticed.
struct ImageSource {
    const unsigned char* data;
    size_t size;
    size_t position;
    bool overrun;
};

int readSource(void* user, char* out, int wanted) {
    auto* source = (ImageSource*)user;
    const size_t left = source->size - source->position;
    const size_t count = std::min(left, (size_t)std::max(wanted, 0));
    if (count == 0) {
        // Nothing left to copy; an empty file has no buffer at all to copy from.
        if (wanted > 0)
            source->overrun = true;
        return 0;
    }
    std::memcpy(out, source->data + source->position, count);
    source->position += count;
    return (int)count;
}

void skipSource(void* user, int count) {
    auto* source = (ImageSource*)user;
    const long long target = (long long)source->position + count;
    source->position = (size_t)std::clamp<long long>(target, 0, (long long)source->size);
}

int sourceAtEnd(void* user) {
    auto* source = (ImageSource*)user;
    return source->position >= source->size;
}

bool decodeWithStb(const unsigned char* bytes, size_t size, D3dxImage& image) {
    ImageSource source{bytes, size, 0, false};
    const stbi_io_callbacks callbacks{readSource, skipSource, sourceAtEnd};
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_callbacks(&callbacks, &source, &width, &height, &channels, 4);
    if (!pixels || source.overrun || width <= 0 || height <= 0) {
        stbi_image_free(pixels);
        return false;
    }
    image.width = (UINT)width;
    image.height = (UINT)height;
    image.bgra.assign(pixels, pixels + (size_t)width * (size_t)height * 4);
    stbi_image_free(pixels);
    // A8R8G8B8 keeps the bytes B, G, R, A in memory: stb gives R, G, B, A.
    for (size_t i = 0; i < image.bgra.size(); i += 4)
        std::swap(image.bgra[i], image.bgra[i + 2]);
    return true;
}

// libjpeg reports errors by calling error_exit, which must not return: it jumps back here. A
// warning (data that is damaged or ends early, which libjpeg would fill in with grey) fails the
// decode as well.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

void jpegFailed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->back, 1);
}

void jpegMessage(j_common_ptr info, int level) {
    if (level < 0)
        jpegFailed(info);
}

bool decodeJpeg(const unsigned char* bytes, size_t size, D3dxImage& image) {
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFailed;
    error.manager.emit_message = jpegMessage;
    // Nothing with a destructor lives between here and the jumps.
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, (unsigned long)size);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    image.width = info.output_width;
    image.height = info.output_height;
    image.bgra.resize((size_t)image.width * image.height * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.bgra.data() + (size_t)info.output_scanline * image.width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image.width > 0 && image.height > 0;
}

bool decodePng(const unsigned char* bytes, size_t size, D3dxImage& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes, size))
        return false;
    png.format = PNG_FORMAT_BGRA;
    image.width = png.width;
    image.height = png.height;
    image.bgra.resize(PNG_IMAGE_SIZE(png));
    const bool ok = png_image_finish_read(&png, nullptr, image.bgra.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return ok && image.width > 0 && image.height > 0;
}

bool isJpeg(const unsigned char* bytes, size_t size) {
    return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

bool isPng(const unsigned char* bytes, size_t size) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= 8 && std::memcmp(bytes, signature, 8) == 0;
}

// Halves a B, G, R, A image in place (each side down to at least 1) by averaging 2 x 2 blocks;
// on an odd side the last row or column pairs with itself. In place works because texel x of
// row y is written after every texel it overwrites has been read: its offset y * halfWidth + x
// never passes the offset 2y * width + 2x of the first texel it reads.
void halveInPlace(std::vector<unsigned char>& texels, UINT& width, UINT& height) {
    const UINT outWidth = std::max(1u, width / 2), outHeight = std::max(1u, height / 2);
    unsigned char* data = texels.data();
    for (UINT y = 0; y < outHeight; ++y) {
        const unsigned char* row0 = data + (size_t)std::min(2 * y, height - 1) * width * 4;
        const unsigned char* row1 = data + (size_t)std::min(2 * y + 1, height - 1) * width * 4;
        unsigned char* out = data + (size_t)y * outWidth * 4;
        for (UINT x = 0; x < outWidth; ++x) {
            const size_t a = (size_t)std::min(2 * x, width - 1) * 4, b = (size_t)std::min(2 * x + 1, width - 1) * 4;
            unsigned char texel[4];
            for (int c = 0; c < 4; ++c)
                texel[c] = (unsigned char)((row0[a + c] + row0[b + c] + row1[a + c] + row1[b + c] + 2) / 4);
            std::memcpy(out + 4 * x, texel, 4);
        }
    }
    width = outWidth;
    height = outHeight;
    texels.resize((size_t)width * height * 4);
}

}  // namespace

HRESULT d3dxDecodeImage(const unsigned char* bytes, size_t size, D3dxImage& image, D3dxDecoder decoder) {
    image = D3dxImage{};
    bool ok = false;
    try {
        if (decoder == D3dxDecoder::Fastest && isJpeg(bytes, size))
            ok = decodeJpeg(bytes, size, image);
        else if (decoder == D3dxDecoder::Fastest && isPng(bytes, size))
            ok = decodePng(bytes, size, image);
        else
            ok = size > 0 && decodeWithStb(bytes, size, image);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok)
        image = D3dxImage{};
    return ok ? D3D_OK : D3DXERR_INVALIDDATA;
}

HRESULT d3dxDecodeImageFile(const char* path, D3dxImage& image, D3dxDecoder decoder) {
    image = D3dxImage{};
    if (!path)
        return D3DERR_INVALIDCALL;
    std::vector<unsigned char> bytes;
    if (!readWholeFile(path, bytes))
        return D3DXERR_INVALIDDATA;
    return d3dxDecodeImage(bytes.data(), bytes.size(), image, decoder);
}

HRESULT d3dxCreateTextureFromImage(IDirect3DDevice9* device, D3dxImage&& image, IDirect3DTexture9** texture) {
    if (texture)
        *texture = nullptr;
    D3dxImage level = std::move(image);
    if (!device || !texture)
        return D3DERR_INVALIDCALL;
    if (level.width == 0 || level.height == 0 || level.bgra.size() != (size_t)level.width * level.height * 4)
        return D3DXERR_INVALIDDATA;
    IDirect3DTexture9* created = nullptr;
    HRESULT hr = device->CreateTexture(level.width, level.height, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &created,
                                       nullptr);
    if (FAILED(hr) || !created)
        return FAILED(hr) ? hr : D3DERR_INVALIDCALL;
    const DWORD levels = created->GetLevelCount();
    for (DWORD i = 0; i < levels; ++i) {
        if (i > 0)
            halveInPlace(level.bgra, level.width, level.height);
        hr = d3d9glWriteTextureLevel(created, i, level.bgra.data(), level.width * 4);
        if (FAILED(hr)) {
            created->Release();
            return hr;
        }
    }
    *texture = created;
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, LPCSTR srcFile, IDirect3DTexture9** texture) {
    if (texture)
        *texture = nullptr;
    if (!device || !srcFile || !texture)
        return D3DERR_INVALIDCALL;
    D3dxImage image;
    const HRESULT hr = d3dxDecodeImageFile(srcFile, image);
    return FAILED(hr) ? hr : d3dxCreateTextureFromImage(device, std::move(image), texture);
}
