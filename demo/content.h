// Everything the demo draws with, in one place: the effect, texture and mesh libraries, the
// render targets and part one's instancing resources, with the steps that load them (loadDemo
// in demo/demo.h runs them between its loading frames), the development build's reloads, and
// the release of it all.
#pragma once

#include <vector>

#include "gfx/effects.h"
#include "gfx/mesh.h"
#include "gfx/render_texture.h"
#include "gfx/textures.h"
#include "platform/d3d9.h"

extern Effects mainEffects;           // the screen quad's "general" and the scenes' effects
extern Effects headEffects;           // the head scene's "pig"
extern TextureStack sceneTextures;    // the scenes' textures, reloaded on T
extern TextureStack loadingTextures;  // the loading screen's textures, never reloaded
extern MeshProxy partOneMeshes;       // "shape"
extern MeshProxy headMeshes;          // "g1" to "g6"

extern RenderTexture sceneTarget;  // part one's picture, multisampled
extern RenderTexture feedbackA;    // the end screen's feedback pair
extern RenderTexture feedbackB;

// Part one's instances: eight pseudo-random numbers each, rewritten with the same values every
// frame; empty until the instancing resources exist.
inline constexpr int kShapeInstances = 200;
inline constexpr int kInstanceFloats = 8;  // two float4 records per instance
extern std::vector<float> instanceData;
extern IDirect3DVertexBuffer9* instanceBuffer;      // 200 records of 32 bytes, dynamic
extern IDirect3DVertexDeclaration9* instanceDecl;   // mesh vertices on stream 0, records on 1
extern const D3DVERTEXELEMENT9 kInstanceElements[];

// The effect files of each library, as registration lists.
extern const char* const kMainEffectList[];  // "general", "backgroundfx", "part1"
extern const char* const kHeadEffectList[];  // "pig"

// Asked after a failed effect compile, during loading and recompiling; none gives up the rest
// of that list. The demo's hosts ask the author; the capture leaves it unset and reports.
void setEffectFailureHandler(CompileFailureHandler handler);
// Every effect failure met since the program started, in order.
const std::vector<EffectFailure>& effectFailures();

// Starts decoding the pictures of the loading steps on worker threads, in the order the steps
// load them, while the steps before them run; each step takes its pictures as it comes to them.
// finishLoading lets go of the workers and of any picture no step took.
void startLoading();
void finishLoading();
// The loading steps, in the order loadDemo runs them. Each reports its own failures and goes on.
void loadHeadContent();  // "pig", the head's meshes, the loading pictures, "general" and the quad
void loadGlobals();      // the render targets, then the main effects
void loadBackground();   // the background and end-screen pictures
void loadPartOne();      // the overlays, the star mesh and the instancing resources
// Development build: every scene texture from its file again (T).
void reloadTextures();
// Development build: mainEffects rebuilt from kMainEffectList, its size said (R).
void recompileEffects();
// Development build: every effect and texture loaded from `path` loaded again, on its own. On
// a failure what they held stays; the error says why.
FileReload reloadContentFile(const char* path);
// The effect and texture files the content loaded, each once.
std::vector<const char*> contentFiles();
// Releases every Direct3D object the content holds, the screen quad's included.
void releaseAll();

// Creates the instance buffer, the declaration and instanceData; failures are reported and
// leave the later resources uncreated.
void createInstancingResources();
// Releases them (at shutdown, and before creating them again).
void releaseInstancingResources();
