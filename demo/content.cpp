/*
 * Owns the demo's global effect, texture and mesh libraries, render targets and instancing
 * resources, and the steps that fill them. startLoading must run before the loading steps so that
 * the prefetch workers decode their pictures ahead, and finishLoading after them. Every compile
 * failure from any step or recompile is appended to one list, in the order met. The development
 * build reloads single files or whole libraries, contentFiles lists what was loaded for the file
 * watcher, and releaseAll lets go of every Direct3D object.
 */
#include "demo/content.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "gfx/diagnostics.h"
#include "gfx/host.h"
#include "gfx/image_prefetch.h"
#include "gfx/quad.h"
#include "gfx/release.h"

Effects mainEffects;
Effects headEffects;
TextureStack sceneTextures;
TextureStack loadingTextures;
MeshProxy partOneMeshes;
MeshProxy headMeshes;

RenderTexture sceneTarget;
RenderTexture feedbackA;
RenderTexture feedbackB;

std::vector<float> instanceData;
IDirect3DVertexBuffer9* instanceBuffer = nullptr;
IDirect3DVertexDeclaration9* instanceDecl = nullptr;

// Stream 0 holds the mesh vertex (position, normal, texcoord: 32 bytes); stream 1 holds an
// instance's two float4 records at offsets 0 and 16, which is kInstanceFloats' 8 floats.
const D3DVERTEXELEMENT9 kInstanceElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    {1, 16, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
    D3DDECL_END(),
};

// Registration lists: pairs of file path and library name, ended by nullptr.
const char* const kMainEffectList[] = {
    "data/general.fx",       "general",
    "data/backroundfx/backgroundfx.fx", "backgroundfx",
    "data/part_1/part_1.fx", "part1",
    nullptr,
};
const char* const kHeadEffectList[] = {"data/gris/pig.fx", "pig", nullptr};

namespace {

// The other files, as the libraries load them.
const char* const kHeadMeshList[] = {
    "data/gris/h.SCENEauge2_3.mesh",        "g1", "data/gris/gris.SCENEgrismesh_1.mesh", "g2",
    "data/gris/gris.SCENEkjeft_0.mesh",     "g3", "data/gris/gris.SCENEnasabor_7.mesh",  "g4",
    "data/gris/gris.SCENEring_2.mesh",      "g5", "data/gris/gris.SCENEtann_8.mesh",     "g6",
    nullptr,
};
// These three lists are handed to the prefetch in the order the loading steps take them.
const char* const kLoadingTextureList[] = {
    "data/gris/augetext.JPG", "eyes", "data/loadingscreen/load_2.png", "loady", nullptr,
};
const char* const kBackgroundTextureList[] = {
    "data/backroundfx/surface.jpg", "surface1", "data/endscreen/endscreen.jpg", "endscreen", nullptr,
};
const char* const kOverlayTextureList[] = {
    "data/vignetting.png",   "vignetting", "data/vignetting_1.png", "overlay1",
    "data/vignetting_2.png", "overlay2",   "data/vignetting_3.png", "overlay3",
    "data/vignetting_4.png", "overlay4",   "data/vignetting_5.png", "overlay5",
    "data/vignetting_6.png", "overlay6",   nullptr,
};
const char* const kShapeMeshList[] = {"data/part_1/shape2.SCENEStar01.mesh", "shape", nullptr};

// 200 instances × 8 floats × 4 bytes = 6,400 bytes.
constexpr UINT kInstanceBufferBytes = kShapeInstances * kInstanceFloats * sizeof(float);  // 6,400

std::vector<EffectFailure> failures;

// Moves each failure onto the end of the program-wide list, keeping their order.
void keepFailures(std::vector<EffectFailure> met) {
    for (EffectFailure& failure : met)
        failures.push_back(std::move(failure));
}

void compileInto(Effects& library, const char* const list[]) { keepFailures(library.compile(list)); }

// The pictures being decoded ahead of the loading steps, while they run.
std::unique_ptr<ImagePrefetch> prefetch;
// Decoded pictures waiting to be taken at most: a few, so that decoding ahead does not raise
// loading's peak memory (a picture is up to 4 MB decoded).
constexpr unsigned kPicturesAhead = 2;

// A fresh render texture holds undefined memory: clear it to black (and its depth to far) so
// that a part shown before the one that draws it is black and every run is the same.
void clearRenderTexture(RenderTexture& target) {
    // With no device, as when running without a display, there is nothing to clear.
    if (!d3dDevice)
        return;
    target.begin();
    d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    target.end();
}

// Holds the instancing resources' references until the process ends, like the libraries do.
struct InstancingOwner {
    // A static object, so the release happens as static objects are destroyed at process end.
    ~InstancingOwner() { releaseInstancingResources(); }
} instancingOwner;

}  // namespace

void startLoading() {
    // hardware_concurrency may answer 0 when it cannot tell; the max keeps at least one worker.
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    prefetch = std::make_unique<ImagePrefetch>(
        std::initializer_list<const char* const*>{kLoadingTextureList, kBackgroundTextureList, kOverlayTextureList},
        workers, kPicturesAhead);
}

// Destroying the prefetch stops its workers and drops any decoded picture no step took.
void finishLoading() { prefetch.reset(); }

void loadHeadContent() {
    compileInto(headEffects, kHeadEffectList);
    headMeshes.load(kHeadMeshList);
    loadingTextures.load(kLoadingTextureList);
    keepFailures(InitQuad(mainEffects));
}

void loadGlobals() {
    std::printf("width = %d height = %d\n", WIDTH, HEIGHT);
    sceneTarget.createScaled(1.0f, 1.0f, 1, D3DFMT_A8R8G8B8);
    feedbackA.createScaled(1.0f, 1.0f, 0, D3DFMT_X8R8G8B8);
    feedbackB.createScaled(1.0f, 1.0f, 0, D3DFMT_X8R8G8B8);
    // Cleared straight after creation, before any part can sample them.
    for (RenderTexture* target : {&sceneTarget, &feedbackA, &feedbackB})
        clearRenderTexture(*target);
    std::printf("loads effects\n");
    compileInto(mainEffects, kMainEffectList);
    std::printf("done loading effects\n");
}

void loadBackground() {
    std::printf("loading background Fx\n");
    sceneTextures.load(kBackgroundTextureList);
    std::printf("Done loading background\n");
}

void loadPartOne() {
    sceneTextures.load(kOverlayTextureList);
    partOneMeshes.load(kShapeMeshList);
    createInstancingResources();
}

void setEffectFailureHandler(CompileFailureHandler handler) {
    mainEffects.onFailure = handler;
    headEffects.onFailure = handler;
}

const std::vector<EffectFailure>& effectFailures() { return failures; }

void reloadTextures() { sceneTextures.reloadAllTextures(); }

void recompileEffects() {
    // The library is emptied and compiled again from the whole list; new failures are appended to
    // the same list as loading's.
    mainEffects.clear();
    compileInto(mainEffects, kMainEffectList);
    std::printf("Size: %d\n", mainEffects.size());
}

FileReload reloadContentFile(const char* path) {
    FileReload total;
    // Every library is asked, since one file may feed several; entries are summed and only the
    // first non-empty error is kept. E.g. 1 entry with no error plus 2 entries with error "x"
    // gives 3 entries and "x".
    for (FileReload one : {mainEffects.reloadFile(path), headEffects.reloadFile(path), sceneTextures.reloadFile(path),
                           loadingTextures.reloadFile(path)}) {
        total.entries += one.entries;
        if (total.error.empty())
            total.error = std::move(one.error);
    }
    return total;
}

std::vector<const char*> contentFiles() {
    std::vector<const char*> files;
    // Skips null paths and any path already listed (compared by text), so the first occurrence
    // keeps its place.
    const auto add = [&](const std::vector<const char*>& paths) {
        for (const char* path : paths)
            if (path && std::none_of(files.begin(), files.end(), [&](const char* f) { return std::strcmp(f, path) == 0; }))
                files.push_back(path);
    };
    add(mainEffects.paths);
    add(headEffects.paths);
    add(sceneTextures.paths);
    add(loadingTextures.paths);
    return files;
}

void releaseAll() {
    mainEffects.clear();
    headEffects.clear();
    sceneTextures.clear();
    loadingTextures.clear();
    partOneMeshes.clear();
    headMeshes.clear();
    sceneTarget.release();
    feedbackA.release();
    feedbackB.release();
    releaseInstancingResources();
    quadMesh.release();
}

void releaseInstancingResources() {
    releaseHeld(instanceDecl);
    releaseHeld(instanceBuffer);
    instanceData.clear();
}

void createInstancingResources() {
    // Releases what an earlier call made, so calling again replaces the resources instead of
    // holding two sets.
    releaseInstancingResources();
    // Without a device or a buffer, the declaration and instanceData stay uncreated and
    // instanceData stays empty.
    if (!d3dDevice || FAILED(d3dDevice->CreateVertexBuffer(kInstanceBufferBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                           D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,
                                                           D3DPOOL_DEFAULT, &instanceBuffer, nullptr))) {
        instanceBuffer = nullptr;
        MessageBoxA(nullptr, "CreateVertexBuffer", "InstancingVBO", MB_OK);
        return;
    }
    // On failure the buffer is kept but instanceData stays empty.
    const HRESULT hr = d3dDevice->CreateVertexDeclaration(kInstanceElements, &instanceDecl);
    if (FAILED(hr)) {
        instanceDecl = nullptr;
        reportResult(hr, "VertexDecl", "instancing");
        return;
    }
    // 200 × 8 = 1,600 zeros, sized to fill the instance buffer exactly.
    instanceData.assign((size_t)kShapeInstances * kInstanceFloats, 0.0f);
}
