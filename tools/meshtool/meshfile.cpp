/*
 * Moves meshes between the tool's Mesh and the gfx library's MeshFileContents, and reads and
 * writes whole files as byte vectors. encode checks that the indices and floats fill whole
 * triangles and vertices. decode checks that the byte count and stride match the header.
 */
#include "tools/meshtool/meshfile.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace meshfile {

std::vector<uint8_t> encode(const Mesh& m) {
    // Example: seven indices throw here.
    if (m.indices.size() % 3) throw std::runtime_error("index count is not a multiple of three");
    // Testing stride == 0 first avoids a modulo by zero. Example: stride 32 with 20 floats is 80
    // bytes, and 80 % 32 = 16, which throws.
    if (m.stride == 0 || m.stride % 4 || (m.vertices.size() * 4) % m.stride)
        throw std::runtime_error("vertex data does not fill whole vertices of the stride");
    MeshFileContents file;
    file.name = m.name;
    // After the checks above, these counts are exact rather than rounded down.
    file.triangles = m.triangleCount();
    file.vertices = m.vertexCount();
    file.stride = m.stride;
    file.formatBits = m.formatBits;
    file.indices = m.indices;
    file.vertexData = m.vertices;
    return encodeMeshFile(file);
}

Mesh decode(const std::vector<uint8_t>& bytes) {
    MeshFileHeader header;
    if (!readMeshFileHeader(bytes.data(), bytes.size(), header))
        throw std::runtime_error("shorter than the 86-byte header");
    const uint64_t expected = header.fileSize();
    // An exact match rejects both truncated files and trailing bytes.
    if (bytes.size() != expected)
        throw std::runtime_error("header promises " + std::to_string(expected) + " bytes, the file has " +
                                 std::to_string(bytes.size()));
    if (header.stride % 4)
        throw std::runtime_error("stride " + std::to_string(header.stride) + " is not a multiple of 4");
    MeshFileContents file;
    readMeshFileData(bytes.data(), header, file);
    Mesh m;
    m.name = std::move(file.name);
    m.formatBits = file.formatBits;
    m.stride = file.stride;
    m.indices = std::move(file.indices);
    m.vertices = std::move(file.vertexData);
    return m;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    // Reads every byte up to end of file.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Checked after the write, so both a failed open and a short write throw.
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace meshfile
