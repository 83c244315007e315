// The demo's mesh file format, free of any device: a fixed header, 16-bit triangle-list indices
// and raw vertices whose layout the vertex-format bits describe. The demo's loader and the
// mesh tool both read and write it through these functions.
//
// Header (86 bytes, little-endian): u32 mesh count (1), a 64-byte zero-padded name, u32 key count
// (0: the files carry no animation keys), then u32 triangles, u32 vertices, u32 stride (bytes per
// vertex) and u16 format bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t kMeshHeaderSize = 86;

// Each of the low vertex-format bits adds one element to every vertex, after the elements of
// the lower bits. Bits 10 to 15 add nothing.
inline constexpr int kVertexFormatBitCount = 10;
// Floats the element of a format bit takes; 0 for bits without an element.
uint32_t vertexFormatFloats(int bit);
// The element's name, "-" for bits without an element.
const char* vertexFormatName(int bit);
// Bytes per vertex that a set of format bits describes (bits 10 to 15 count nothing).
uint32_t formatBitsVertexSize(uint16_t formatBits);

// What a mesh file's header says.
struct MeshFileHeader {
    std::string name;
    uint32_t triangles = 0;
    uint32_t vertices = 0;
    uint32_t stride = 0;  // bytes per vertex
    uint16_t formatBits = 0;

    uint64_t indexBytes() const { return 6ull * triangles; }
    uint64_t vertexBytes() const { return uint64_t(stride) * vertices; }
    // The size of a file holding exactly what the header promises.
    uint64_t fileSize() const { return kMeshHeaderSize + indexBytes() + vertexBytes(); }
};

// A mesh file's header with the data it describes.
struct MeshFileContents : MeshFileHeader {
    std::vector<uint16_t> indices;  // three per triangle
    std::vector<float> vertexData;  // vertices * stride bytes, rounded up to whole floats
};

// Reads the header; false when the bytes are shorter than it.
bool readMeshFileHeader(const unsigned char* bytes, size_t size, MeshFileHeader& out);
// Copies the header and reads the indices and vertices after it. The caller has checked that
// the bytes hold header.fileSize() bytes.
void readMeshFileData(const unsigned char* bytes, const MeshFileHeader& header, MeshFileContents& out);

// Checks a mesh file's bytes: the header must fit, its counts must fit 32-bit buffers and the
// file, the stride must hold the vertex format and every index must name a vertex. Returns null
// and fills out, or the reason the file is refused (out left empty). Bytes after the data are
// ignored.
const char* parseMeshFile(const unsigned char* bytes, size_t size, MeshFileContents& out);

// The file's bytes: the header as the fields say (mesh count 1, no keys), every index, then
// every float of vertexData. Nothing is checked, so tests can write damaged files too.
std::vector<unsigned char> encodeMeshFile(const MeshFileContents& mesh);
