// The device-free part of the mesh format: the vertex-format table and the check of a file's
// bytes against the promises of its header.
#include <cstring>

#include "gfx/mesh.h"

const VertexFormatBit kVertexFormatBits[kVertexFormatBitCount] = {
    {D3DDECLUSAGE_POSITION, D3DDECLTYPE_FLOAT3, 3},
    {D3DDECLUSAGE_NORMAL, D3DDECLTYPE_FLOAT3, 3},
    {D3DDECLUSAGE_TEXCOORD, D3DDECLTYPE_FLOAT2, 2},
    {D3DDECLUSAGE_TANGENT, D3DDECLTYPE_FLOAT3, 3},
    {D3DDECLUSAGE_BINORMAL, D3DDECLTYPE_FLOAT3, 3},
    {D3DDECLUSAGE_COLOR, D3DDECLTYPE_FLOAT3, 3},
    {D3DDECLUSAGE_BLENDWEIGHT, D3DDECLTYPE_FLOAT1, 1},
    {D3DDECLUSAGE_TEXCOORD, D3DDECLTYPE_FLOAT3, 3},
    {D3DDECLUSAGE_TEXCOORD, D3DDECLTYPE_FLOAT3, 3},
    {D3DDECLUSAGE_TEXCOORD, D3DDECLTYPE_FLOAT3, 3},
};

uint32_t formatBitsVertexSize(uint16_t formatBits) {
    uint32_t floats = 0;
    for (int bit = 0; bit < kVertexFormatBitCount; ++bit)
        if (formatBits & (1u << bit))
            floats += kVertexFormatBits[bit].floats;
    return 4 * floats;
}


namespace {

uint32_t readU32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

}  // namespace

const char* parseMeshFile(const unsigned char* bytes, size_t size, MeshFileContents& out) {
    out = MeshFileContents{};
    if (size < kMeshHeaderSize)
        return "shorter than its header";
    const uint32_t triangles = readU32(bytes + 72);
    const uint32_t vertices = readU32(bytes + 76);
    const uint32_t stride = readU32(bytes + 80);
    const uint16_t formatBits = (uint16_t)(bytes[84] | bytes[85] << 8);

    const uint64_t indexBytes = 6ull * triangles;
    const uint64_t vertexBytes = (uint64_t)stride * vertices;
    if (indexBytes > UINT32_MAX || vertexBytes > UINT32_MAX)
        return "buffer sizes beyond 32 bits";
    if (kMeshHeaderSize + indexBytes + vertexBytes > (uint64_t)size)
        return "counts promise more data than the file holds";
    if (vertices > 0 && stride < formatBitsVertexSize(formatBits))
        return "stride shorter than its vertex format";

    // Indices are little-endian 16-bit values, each naming a vertex the file holds.
    std::vector<uint16_t> indices(3ull * triangles);
    const unsigned char* indexData = bytes + kMeshHeaderSize;
    for (size_t i = 0; i < indices.size(); ++i) {
        indices[i] = (uint16_t)(indexData[2 * i] | indexData[2 * i + 1] << 8);
        if (indices[i] >= vertices)
            return "an index points past the vertices";
    }
    std::vector<float> vertexData((vertexBytes + 3) / 4);
    if (vertexBytes > 0)
        std::memcpy(vertexData.data(), indexData + indexBytes, vertexBytes);

    out.triangles = triangles;
    out.vertices = vertices;
    out.stride = stride;
    out.formatBits = formatBits;
    out.indices = std::move(indices);
    out.vertexData = std::move(vertexData);
    return nullptr;
}
