/*
 * Loads mesh files onto the Direct3D device and keeps a named list of them. Mesh::loadFile reads
 * the whole file, has parseMeshFile check it against its header, builds a vertex declaration from
 * the format bits, creates an index buffer and a vertex buffer of exactly the parsed sizes, fills
 * both through locks, and for 32-byte vertices keeps two CPU copies. Each failing step reports
 * through a message box or reportResult and stops, so device objects are only made from bytes that
 * passed the checks. Loading and drawing go through the host's global d3dDevice; when it is null,
 * loading reports and stops and draw does nothing.
 */
#include "gfx/mesh.h"

#include <cstdio>
#include <cstring>

#include "gfx/diagnostics.h"
#include "gfx/host.h"
#include "gfx/release.h"
#include "platform/set_bits.h"

namespace {

// The declaration element each vertex-format bit adds: stream 0, default method, usage index 0.
struct FormatBitElement {
    // The table is indexed by format bit, so entry 2 is the element bit 2 adds; offsets are not
    // stored here but summed from vertexFormatFloats.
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

// The whole file, read before anything is checked. Reports a file that cannot be opened or read.
bool readMeshFileBytes(const char* path, std::vector<unsigned char>& bytes) {
    std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) {
        MessageBoxA(nullptr, path ? path : "(null)", "Failed To Open The MeshFile", MB_OK);
        return false;
    }
    // The Closer closes the file on every return below, the read-error one included.
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{file};
    // Reads in 64 KiB pieces until fread returns 0, which happens both at end of file and on an
    // error; ferror then tells the two apart.
    unsigned char chunk[65536];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
    if (std::ferror(file)) {
        refuseMeshFile(path, "read error");
        return false;
    }
    return true;
}

// A managed index buffer and a dynamic vertex buffer of the mesh's sizes.
bool createMeshBuffers(Mesh& mesh, uint64_t indexBytes, uint64_t vertexBytes, const char* path) {
    if (!d3dDevice) {
        reportResult(D3DERR_INVALIDCALL, "IndexBuffer", path);
        return false;
    }
    // The 64-bit sizes fit UINT because checkMeshFileHeader refuses sizes beyond 32 bits. The
    // managed index buffer survives a device reset; the vertex buffer is dynamic in the default
    // pool, which is why it is filled with D3DLOCK_DISCARD.
    HRESULT hr = d3dDevice->CreateIndexBuffer((UINT)indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                              &mesh.indexBuffer, nullptr);
    if (FAILED(hr)) {
        // A failed call's pointer is reset to null so release() and draw() treat the buffer as
        // absent.
        mesh.indexBuffer = nullptr;
        reportResult(hr, "IndexBuffer", path);
        return false;
    }
    hr = d3dDevice->CreateVertexBuffer((UINT)vertexBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                       &mesh.vertexBuffer, nullptr);
    if (FAILED(hr)) {
        mesh.vertexBuffer = nullptr;
        reportResult(hr, "VertexBuffer", path);
        return false;
    }
    return true;
}

// Copies data into a whole buffer through a lock.
template <typename Buffer>
bool fillBuffer(Buffer* buffer, DWORD lockFlags, const void* data, uint64_t bytes, const char* what, const char* path) {
    void* locked = nullptr;
    // Offset 0 and size 0 lock the whole buffer; bytes never exceed it because the buffers were
    // created with these same sizes.
    const HRESULT hr = buffer->Lock(0, 0, &locked, lockFlags);
    if (FAILED(hr) || !locked) {
        reportResult(hr, what, path);
        return false;
    }
    std::memcpy(locked, data, bytes);
    buffer->Unlock();
    return true;
}

// 32-byte vertices are also kept twice on the CPU, for effects that move them.
void keepVertexCopies(Mesh& mesh, const std::vector<float>& vertexData, uint32_t vertices, uint64_t vertexBytes) {
    // Only a 32-byte stride matches MeshVertex (3 + 3 + 2 floats), so only then can the raw vertex
    // data be copied as MeshVertex records; vertices × 32 then equals vertexBytes.
    if (mesh.stride != sizeof(MeshVertex))
        return;
    std::printf("Copy VertexBuffer new[%d] old[%d]\n", (int)vertices, (int)mesh.vertexCount);
    mesh.vertexCopyA.resize(vertices);
    mesh.vertexCopyB.resize(vertices);
    std::memcpy(mesh.vertexCopyA.data(), vertexData.data(), vertexBytes);
    std::memcpy(mesh.vertexCopyB.data(), vertexData.data(), vertexBytes);
}

}  // namespace

bool buildVertexDecl(uint16_t formatBits, IDirect3DVertexDeclaration9** declaration) {
    // At most one element per format bit plus the end marker, so ten elements and D3DDECL_END
    // always fit.
    D3DVERTEXELEMENT9 elements[kVertexFormatBitCount + 1];
    int count = 0;
    // Offsets are summed in floats and stored as bytes: for bits 0, 1 and 2, position sits at byte
    // 0, normal at 12 and texcoord at 24.
    uint32_t offset = 0;  // in floats
    forEachSetBit(formatBits, [&](unsigned bit) {
        // Bits 10 to 15 have no table entry; each is reported and skipped, adding no element and
        // no offset.
        if (bit >= (unsigned)kVertexFormatBitCount) {
            MessageBoxA(nullptr, "There's something very wrong", "VertexDecl", MB_OK);
            std::printf("vertexdecl bit[%d]\n", (int)bit);
            return;
        }
        const FormatBitElement& format = kFormatBitElements[bit];
        elements[count++] = {0, (WORD)(4 * offset), format.type, D3DDECLMETHOD_DEFAULT, format.usage, 0};
        offset += vertexFormatFloats((int)bit);
    });
    elements[count] = D3DDECL_END();

    IDirect3DVertexDeclaration9* created = nullptr;
    const HRESULT hr = d3dDevice ? d3dDevice->CreateVertexDeclaration(elements, &created) : D3DERR_INVALIDCALL;
    if (FAILED(hr) || !created) {
        reportResult(hr, "VertexDecl", "Murvik");
        return false;
    }
    // With a null out-pointer the call only tests that the declaration can be made, and the
    // created object is released at once.
    if (declaration)
        *declaration = created;
    else
        created->Release();
    return true;
}

void Mesh::loadFile(const char* path) {
    // Emptying first means a refused file leaves no buffers, copies or counts from an earlier
    // load.
    release();
    vertexCount = stride = triangleCount = 0;
    std::vector<unsigned char> bytes;
    if (!readMeshFileBytes(path, bytes))
        return;
    MeshFileContents contents;
    if (const char* why = parseMeshFile(bytes.data(), bytes.size(), contents)) {
        refuseMeshFile(path, why);
        return;
    }

    // If the declaration cannot be made it stays null, and draw() then skips this mesh.
    triangleCount = contents.triangles;
    buildVertexDecl(contents.formatBits, &declaration);
    vertexCount = contents.vertices;
    stride = contents.stride;
    if (!createMeshBuffers(*this, contents.indexBytes(), contents.vertexBytes(), path))
        return;
    // The indices move into the mesh before filling, so the index buffer is filled from the mesh's
    // own copy, which stays for CPU use afterwards.
    indices = std::move(contents.indices);
    if (!fillBuffer(indexBuffer, 0, indices.data(), contents.indexBytes(), "IndexBuffer", path) ||
        !fillBuffer(vertexBuffer, D3DLOCK_DISCARD, contents.vertexData.data(), contents.vertexBytes(), "VertexBuffer",
                    path)) {
        // release() frees the buffers but keeps the counts; draw() returns early because the
        // buffers are null.
        release();
        return;
    }
    keepVertexCopies(*this, contents.vertexData, contents.vertices, contents.vertexBytes());
    std::printf("yay\n");
}

void Mesh::draw() const {
    // A mesh whose load failed part-way has nothing complete to draw.
    if (!vertexBuffer || !indexBuffer || !declaration || !d3dDevice)
        return;
    d3dDevice->SetStreamSource(0, vertexBuffer, 0, stride);
    d3dDevice->SetVertexDeclaration(declaration);
    d3dDevice->SetIndices(indexBuffer);
    // vertexCount bounds the vertices the indices may name; parseMeshFile has checked every index
    // is below it.
    d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, 0, triangleCount);
}

void Mesh::release() {
    // releaseHeld nulls each pointer, so release() can run again, as the destructor does after a
    // failed load.
    releaseHeld(vertexBuffer);
    releaseHeld(indexBuffer);
    releaseHeld(declaration);
    indices = {};
    vertexCopyA = {};
    vertexCopyB = {};
}

void MeshProxy::clear() {
    for (Mesh* mesh : objects)
        delete mesh;  // the destructor releases it
    // Both lists are cleared together so objects and names keep the same length.
    objects.clear();
    names.clear();
}

void MeshProxy::load(const char* const list[]) {
    // Each pair is appended even when its load failed, so entries keep their list positions and a
    // failed entry is an empty Mesh that draws nothing.
    forEachListPair(list, "Check Your Parameter List", "MeshProxy", [this](const char* path, const char* name) {
        Mesh* mesh = new Mesh;
        mesh->loadFile(path);
        objects.push_back(mesh);
        names.push_back(name);
        return true;
    });
}
