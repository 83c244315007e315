// PNG files through stb_image_write and stb_image (picture_file.h).
// Implements: writing A8R8G8B8 pictures as RGB PNG files with checked writes, reading PNG
//   files back as A8R8G8B8 values.
// Leaves out: other file formats, 16-bit channels, colour profiles.
#include "platform/picture_file.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void appendBytes(void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(context);
    const auto* begin = static_cast<const unsigned char*>(data);
    bytes->insert(bytes->end(), begin, begin + size);
}

std::vector<unsigned char> toRgb(const uint32_t* argb, int width, int height) {
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
        rgb[i * 3 + 0] = static_cast<unsigned char>(argb[i] >> 16);
        rgb[i * 3 + 1] = static_cast<unsigned char>(argb[i] >> 8);
        rgb[i * 3 + 2] = static_cast<unsigned char>(argb[i]);
    }
    return rgb;
}

}  // namespace

bool writePngFile(const std::string& path, const uint32_t* argb, int width, int height, std::string& error) {
    if (!argb || width <= 0 || height <= 0) {
        error = path + ": no picture to write";
        return false;
    }
    // Encode in memory first: stb's own file writer does not report a failed write or close.
    const std::vector<unsigned char> rgb = toRgb(argb, width, height);
    std::vector<unsigned char> png;
    if (!stbi_write_png_to_func(appendBytes, &png, width, height, 3, rgb.data(), width * 3)) {
        error = path + ": PNG encoding failed";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    const int writeErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && closed)
        return true;
    error = path + ": " + std::strerror(written ? errno : writeErrno);
    return false;
}

bool readPngFile(const std::string& path, std::vector<uint32_t>& argb, int& width, int& height) {
    int channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (!pixels)
        return false;
    argb.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < argb.size(); ++i) {
        const unsigned char* p = pixels + i * 4;
        argb[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    stbi_image_free(pixels);
    return true;
}
