#include "gfx/mesh.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "gfx/diagnostics.h"
#include "gfx/host.h"


MeshProxy partOneMeshes;
MeshProxy headMeshes;

namespace {

// The declaration element each vertex-format bit adds: stream 0, default method, usage index 0.
struct FormatBitElement {
    BYTE usage;  // D3DDECLUSAGE
    BYTE type;   // D3DDECLTYPE
};
const FormatBitElement kFormatBitElements[kVertexFormatBitCount] = {
    {D3DDECLUSAGE_POSITION, D3DDECLTYPE_FLOAT3},    {D3DDECLUSAGE_NORMAL, D3DDECLTYPE_FLOAT3},
    {D3DDECLUSAGE_TEXCOORD, D3DDECLTYPE_FLOAT2},    {D3DDECLUSAGE_TANGENT, D3DDECLTYPE_FLOAT3},
    {D3DDECLUSAGE_BINORMAL, D3DDECLTYPE_FLOAT3},    {D3DDECLUSAGE_COLOR, D3DDECLTYPE_FLOAT3},
    {D3DDECLUSAGE_BLENDWEIGHT, D3DDECLTYPE_FLOAT1}, {D3DDECLUSAGE_TEXCOORD, D3DDECLTYPE_FLOAT3},
    {D3DDECLUSAGE_TEXCOORD, D3DDECLTYPE_FLOAT3},    {D3DDECLUSAGE_TEXCOORD, D3DDECLTYPE_FLOAT3},
};

// A file whose contents do not match its header is refused before anything is created.
void refuseMeshFile(const char* path, const char* why) {
    std::printf("MeshFile [%s] refused: %s\n", path, why);
    MessageBoxA(nullptr, path, "Invalid MeshFile", MB_OK);
}

}  // namespace

bool buildVertexDecl(uint16_t formatBits, IDirect3DVertexDeclaration9** declaration) {
    D3DVERTEXELEMENT9 elements[kVertexFormatBitCount + 1];
    int count = 0;
    uint32_t offset = 0;  // in floats
    for (unsigned rest = formatBits; rest; rest &= rest - 1) {
        const int bit = std::countr_zero(rest);
        if (bit >= kVertexFormatBitCount) {
            MessageBoxA(nullptr, "There's something very wrong", "VertexDecl", MB_OK);
            std::printf("vertexdecl bit[%d]\n", bit);
            continue;
        }
        const FormatBitElement& format = kFormatBitElements[bit];
        elements[count++] = {0, (WORD)(4 * offset), format.type, D3DDECLMETHOD_DEFAULT, format.usage, 0};
        offset += vertexFormatFloats(bit);
    }
    elements[count] = D3DDECL_END();

    IDirect3DVertexDeclaration9* created = nullptr;
    const HRESULT hr = d3dDevice ? d3dDevice->CreateVertexDeclaration(elements, &created) : D3DERR_INVALIDCALL;
    if (FAILED(hr) || !created) {
        reportResult(hr, "VertexDecl", "Murvik");
        return false;
    }
    if (declaration)
        *declaration = created;
    else
        created->Release();
    return true;
}

void Mesh::loadFile(const char* path) {
    release();
    vertexCount = stride = triangleCount = 0;
    std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) {
        MessageBoxA(nullptr, path ? path : "(null)", "Failed To Open The MeshFile", MB_OK);
        return;
    }
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{file};

    // The whole file is read, then checked against its header before anything is created.
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
    if (std::ferror(file)) {
        refuseMeshFile(path, "read error");
        return;
    }
    MeshFileContents contents;
    if (const char* why = parseMeshFile(bytes.data(), bytes.size(), contents)) {
        refuseMeshFile(path, why);
        return;
    }
    const uint32_t triangles = contents.triangles;
    const uint32_t vertices = contents.vertices;
    const uint32_t vertexStride = contents.stride;
    const uint16_t formatBits = contents.formatBits;
    const uint64_t indexBytes = 6ull * triangles;
    const uint64_t vertexBytes = (uint64_t)vertexStride * vertices;

    triangleCount = triangles;
    buildVertexDecl(formatBits, &declaration);
    vertexCount = vertices;
    stride = vertexStride;

    if (!d3dDevice) {
        reportResult(D3DERR_INVALIDCALL, "IndexBuffer", path);
        return;
    }
    HRESULT hr = d3dDevice->CreateIndexBuffer((UINT)indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                              D3DPOOL_MANAGED, &indexBuffer, nullptr);
    if (FAILED(hr)) {
        indexBuffer = nullptr;
        reportResult(hr, "IndexBuffer", path);
        return;
    }
    hr = d3dDevice->CreateVertexBuffer((UINT)vertexBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                       D3DPOOL_DEFAULT, &vertexBuffer, nullptr);
    if (FAILED(hr)) {
        vertexBuffer = nullptr;
        reportResult(hr, "VertexBuffer", path);
        return;
    }

    indices = std::move(contents.indices);
    void* locked = nullptr;
    hr = indexBuffer->Lock(0, 0, &locked, 0);
    if (FAILED(hr) || !locked) {
        reportResult(hr, "IndexBuffer", path);
        release();
        return;
    }
    std::memcpy(locked, indices.data(), indexBytes);
    indexBuffer->Unlock();

    locked = nullptr;
    hr = vertexBuffer->Lock(0, 0, &locked, D3DLOCK_DISCARD);
    if (FAILED(hr) || !locked) {
        reportResult(hr, "VertexBuffer", path);
        release();
        return;
    }
    std::memcpy(locked, contents.vertexData.data(), vertexBytes);
    vertexBuffer->Unlock();

    if (vertexStride == sizeof(MeshVertex)) {
        std::printf("Copy VertexBuffer new[%d] old[%d]\n", (int)vertices, (int)vertexCount);
        vertexCopyA.resize(vertices);
        vertexCopyB.resize(vertices);
        std::memcpy(vertexCopyA.data(), contents.vertexData.data(), vertexBytes);
        std::memcpy(vertexCopyB.data(), contents.vertexData.data(), vertexBytes);
    }
    std::printf("yay\n");
}

void Mesh::draw() const {
    // A mesh whose load failed part-way has nothing complete to draw.
    if (!vertexBuffer || !indexBuffer || !declaration || !d3dDevice)
        return;
    d3dDevice->SetStreamSource(0, vertexBuffer, 0, stride);
    d3dDevice->SetVertexDeclaration(declaration);
    d3dDevice->SetIndices(indexBuffer);
    d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, 0, triangleCount);
}

void Mesh::release() {
    if (vertexBuffer) {
        vertexBuffer->Release();
        vertexBuffer = nullptr;
    }
    if (indexBuffer) {
        indexBuffer->Release();
        indexBuffer = nullptr;
    }
    if (declaration) {
        declaration->Release();
        declaration = nullptr;
    }
    indices = {};
    vertexCopyA = {};
    vertexCopyB = {};
}

void MeshProxy::clear() {
    for (Mesh* mesh : objects)
        delete mesh;  // the destructor releases it
    objects.clear();
    names.clear();
}

void MeshProxy::load(const char* const list[]) {
    if (!list)
        return;
    for (int i = 0; list[i]; i += 2) {
        if (!list[i + 1]) {
            MessageBoxA(nullptr, "Check Your Parameter List", "MeshProxy", MB_OK);
            return;
        }
        Mesh* mesh = new Mesh;
        mesh->loadFile(list[i]);
        objects.push_back(mesh);
        names.push_back(list[i + 1]);
    }
}
