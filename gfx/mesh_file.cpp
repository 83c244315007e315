// The device-free part of the mesh format: the vertex-format table, the reader with its check
// of a file's bytes against the promises of its header, and the writer.
#include "gfx/mesh_file.h"

#include <cstring>

#include "platform/set_bits.h"

namespace {

// One row per format bit: the floats its element adds to a vertex and the name vertexFormatName
// gives it.
struct FormatElement {
    uint32_t floats;
    const char* name;
};
const FormatElement kFormatElements[kVertexFormatBitCount] = {
    {3, "position"}, {3, "normal"},   {2, "texcoord"},    {3, "tangent"},   {3, "binormal"},
    {3, "color"},    {1, "blendweight"}, {3, "texcoord3"}, {3, "texcoord3"}, {3, "texcoord3"},
};

// Assembles a little-endian value byte by byte, so it reads the same on any host byte order and at
// any alignment.
uint32_t readU32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Appends v least significant byte first, the order readU32 reads back.
void putU32(std::vector<unsigned char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back((unsigned char)(v >> (8 * i)));
}

// The header's promises that can be checked before the data is read.
const char* checkMeshFileHeader(const MeshFileHeader& header, size_t size) {
    // Checked first so the loader's 32-bit buffer sizes hold: 1,000,000,000 triangles would need
    // 6,000,000,000 index bytes and are refused.
    if (header.indexBytes() > UINT32_MAX || header.vertexBytes() > UINT32_MAX)
        return "buffer sizes beyond 32 bits";
    // A header of 2 triangles, 4 vertices and stride 32 promises 86 + 12 + 128 = 226 bytes; a
    // 225-byte file is refused, a 300-byte one accepted with its tail ignored.
    if (header.fileSize() > (uint64_t)size)
        return "counts promise more data than the file holds";
    // With no vertices the stride is never used, so it is not checked; otherwise bits 0, 1 and 2
    // need a stride of at least 32.
    if (header.vertices > 0 && header.stride < formatBitsVertexSize(header.formatBits))
        return "stride shorter than its vertex format";
    return nullptr;
}

}  // namespace

// Negative or too-high bits get 0 here and "-" below instead of reading outside the table.
uint32_t vertexFormatFloats(int bit) {
    return bit >= 0 && bit < kVertexFormatBitCount ? kFormatElements[bit].floats : 0;
}

const char* vertexFormatName(int bit) {
    return bit >= 0 && bit < kVertexFormatBitCount ? kFormatElements[bit].name : "-";
}

// Sums the floats of every set bit and turns them into bytes: bits 0 and 2 give 5 floats, 20
// bytes.
uint32_t formatBitsVertexSize(uint16_t formatBits) {
    uint32_t floats = 0;
    forEachSetBit(formatBits, [&floats](unsigned bit) { floats += vertexFormatFloats((int)bit); });
    return 4 * floats;
}

bool readMeshFileHeader(const unsigned char* bytes, size_t size, MeshFileHeader& out) {
    if (size < kMeshHeaderSize)
        return false;
    // Fields sit at fixed offsets: mesh count at 0, name at 4 to 67, key count at 68 (neither
    // count is read), triangles at 72, vertices at 76, stride at 80, format bits at 84 and 85.
    const char* name = reinterpret_cast<const char*>(bytes + 4);
    // strnlen stops at 64, so a name without a terminating zero still ends inside the header.
    out.name.assign(name, strnlen(name, 64));
    out.triangles = readU32(bytes + 72);
    out.vertices = readU32(bytes + 76);
    out.stride = readU32(bytes + 80);
    out.formatBits = (uint16_t)(bytes[84] | bytes[85] << 8);
    return true;
}

void readMeshFileData(const unsigned char* bytes, const MeshFileHeader& header, MeshFileContents& out) {
    static_cast<MeshFileHeader&>(out) = header;
    // Indices are little-endian 16-bit values.
    const unsigned char* indexData = bytes + kMeshHeaderSize;
    // 3ull keeps 3 × triangles from wrapping at 32 bits; each index takes two bytes, low byte
    // first.
    out.indices.resize(3ull * header.triangles);
    for (size_t i = 0; i < out.indices.size(); ++i)
        out.indices[i] = (uint16_t)(indexData[2 * i] | indexData[2 * i + 1] << 8);
    const uint64_t vertexBytes = header.vertexBytes();
    // Rounded up to whole floats: a stride of 30 with 3 vertices gives 90 bytes in 23 floats, and
    // the last two bytes stay zero.
    out.vertexData.assign((vertexBytes + 3) / 4, 0.0f);
    if (vertexBytes > 0)
        std::memcpy(out.vertexData.data(), indexData + header.indexBytes(), vertexBytes);
}

const char* parseMeshFile(const unsigned char* bytes, size_t size, MeshFileContents& out) {
    // Cleared first and filled only at the end from a local, so every refusal leaves out empty.
    out = MeshFileContents{};
    MeshFileHeader header;
    if (!readMeshFileHeader(bytes, size, header))
        return "shorter than its header";
    if (const char* why = checkMeshFileHeader(header, size))
        return why;
    MeshFileContents contents;
    readMeshFileData(bytes, header, contents);
    // An index equal to or past the vertex count is refused, so with 0 vertices any triangle is
    // refused.
    for (uint16_t index : contents.indices)
        if (index >= contents.vertices)
            return "an index points past the vertices";
    out = std::move(contents);
    return nullptr;
}

std::vector<unsigned char> encodeMeshFile(const MeshFileContents& mesh) {
    std::vector<unsigned char> out;
    putU32(out, 1);
    char name[64] = {};
    // At most 63 characters are copied, leaving the 64th byte zero, so a long name is cut and
    // still terminated.
    std::strncpy(name, mesh.name.c_str(), sizeof name - 1);
    out.insert(out.end(), name, name + sizeof name);
    // The key count, written as 0.
    putU32(out, 0);
    putU32(out, mesh.triangles);
    putU32(out, mesh.vertices);
    putU32(out, mesh.stride);
    out.push_back((unsigned char)(mesh.formatBits & 0xff));
    out.push_back((unsigned char)(mesh.formatBits >> 8));
    for (uint16_t i : mesh.indices) {
        out.push_back((unsigned char)(i & 0xff));
        out.push_back((unsigned char)(i >> 8));
    }
    for (float f : mesh.vertexData) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        putU32(out, bits);
    }
    return out;
}
