/*
 * Imports a model file with Assimp, keeps the meshes that hold triangles, and merges them into one
 * Mesh of interleaved float vertices with 16-bit indices. The vertex layout is the set of elements
 * that every kept mesh has. Elements are written in bit order: position, normal, two-component
 * texcoord, tangent, binormal, colour as three floats, then a three-component texcoord. Each later
 * mesh's indices are offset by the vertex count of the meshes before it.
 */
#include "tools/meshtool/convert.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <stdexcept>

namespace meshfile {

namespace {

// The elements a source mesh holds, as format bits.
uint16_t bitsOf(const aiMesh* m) {
    uint16_t bits = kPosition;
    if (m->HasNormals()) bits |= kNormal;
    // A first UV set with three components sets kTexcoord3a instead of kTexcoord. If one mesh has
    // 2D UVs and another has 3D UVs, the intersection at the merge drops both.
    if (m->HasTextureCoords(0)) bits |= m->mNumUVComponents[0] == 3 ? kTexcoord3a : kTexcoord;
    if (m->HasTangentsAndBitangents()) bits |= kTangent | kBinormal;
    if (m->HasVertexColors(0)) bits |= kColor;
    return bits;
}

}  // namespace

Mesh convert(const std::string& path, const ConvertOptions& options) {
    Assimp::Importer importer;
    // PreTransformVertices bakes node transforms into the vertices, so the merged meshes need no
    // per-node matrix. JoinIdenticalVertices shares repeated vertices, which keeps the count
    // further under the 65536 limit.
    unsigned flags = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_PreTransformVertices |
                     aiProcess_SortByPType | aiProcess_ValidateDataStructure;
    // main clears flipV for --keep-v, so V is then left as the file stores it.
    if (options.flipV) flags |= aiProcess_FlipUVs;
    if (options.tangents) flags |= aiProcess_CalcTangentSpace;
    if (options.generateNormals) flags |= aiProcess_GenSmoothNormals;
    const aiScene* scene = importer.ReadFile(path, flags);
    // ReadFile returns null on failure, and the importer's message is reported with the path.
    if (!scene) throw std::runtime_error(path + ": " + importer.GetErrorString());

    std::vector<const aiMesh*> meshes;
    for (unsigned i = 0; i < scene->mNumMeshes; ++i)
        if (scene->mMeshes[i]->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) meshes.push_back(scene->mMeshes[i]);
    if (meshes.empty()) throw std::runtime_error(path + ": no triangles");

    // Merged meshes keep only the elements all of them have.
    uint16_t bits = 0xffff;
    // Example: mesh A with normals and UVs and mesh B with only normals give position|normal, so
    // A's UVs are not written.
    for (const aiMesh* m : meshes) bits &= bitsOf(m);

    Mesh out;
    out.formatBits = bits;
    out.stride = formatBitsVertexSize(bits);
    out.name = options.name;
    if (out.name.empty()) {
        // Example: "models/ship.v2.obj" gives "ship.v2". For "dir.x/ship" the dot comes before the
        // name starts, so the whole "ship" is kept.
        size_t slash = path.find_last_of("/\\"), dot = path.rfind('.');
        size_t from = slash == std::string::npos ? 0 : slash + 1;
        out.name = path.substr(from, dot == std::string::npos || dot < from ? std::string::npos : dot - from);
    }
    uint32_t base = 0;
    for (const aiMesh* m : meshes) {
        // The sum is taken in 64 bits, and 65536 vertices allow indices 0..65535. Example: 60000
        // earlier vertices plus a 6000-vertex mesh make 66000, which throws.
        if (uint64_t(base) + m->mNumVertices > 65536)
            throw std::runtime_error(path + ": more than 65536 vertices do not fit 16-bit indices");
        for (unsigned v = 0; v < m->mNumVertices; ++v) {
            auto put3 = [&](const aiVector3D& a) { out.vertices.insert(out.vertices.end(), {a.x, a.y, a.z}); };
            put3(m->mVertices[v]);
            if (bits & kNormal) put3(m->mNormals[v]);
            if (bits & kTexcoord) out.vertices.insert(out.vertices.end(), {m->mTextureCoords[0][v].x, m->mTextureCoords[0][v].y});
            if (bits & kTangent) put3(m->mTangents[v]);
            if (bits & kBinormal) put3(m->mBitangents[v]);
            if (bits & kColor) {
                const aiColor4D& c = m->mColors[0][v];
                out.vertices.insert(out.vertices.end(), {c.r, c.g, c.b});
            }
            if (bits & kTexcoord3a) put3(m->mTextureCoords[0][v]);
        }
        for (unsigned f = 0; f < m->mNumFaces; ++f) {
            const aiFace& face = m->mFaces[f];
            if (face.mNumIndices != 3) continue;  // points and lines sorted out of triangle meshes
            // The vertex check above keeps base + index within 16 bits.
            for (int k = 0; k < 3; ++k) out.indices.push_back(uint16_t(base + face.mIndices[k]));
        }
        base += m->mNumVertices;
    }
    return out;
}

}  // namespace meshfile
