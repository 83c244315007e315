// Writes mesh files in the demo's format from test code, through the demo's own writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gfx/mesh_file.h"

// A file's fields and data, damaged as a test likes: the header's counts are written as they
// are, whatever the data holds.
using MeshFileLayout = MeshFileContents;

// The file's bytes, cut to `keepBytes` when given.
inline std::vector<unsigned char> meshFileBytes(const MeshFileLayout& layout, size_t keepBytes = SIZE_MAX) {
    std::vector<unsigned char> out = encodeMeshFile(layout);
    if (keepBytes < out.size())
        out.resize(keepBytes);
    return out;
}

inline std::string writeMeshFile(const std::string& path, const MeshFileLayout& layout, size_t keepBytes = SIZE_MAX) {
    const std::vector<unsigned char> bytes = meshFileBytes(layout, keepBytes);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}
