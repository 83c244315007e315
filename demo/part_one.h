// Part one: 200 copies of the star mesh "shape" in one hardware-instanced draw through "part1",
// over the background already in sceneTarget, composited into the picture band of the back
// buffer under the vignetting overlay.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9.h"

inline constexpr int kShapeInstances = 200;
inline constexpr int kInstanceFloats = 8;  // two float4 records per instance

// Eight pseudo-random numbers per instance, rewritten with the same values every frame; empty
// until the instancing resources exist.
extern std::vector<float> instanceData;
extern IDirect3DVertexBuffer9* instanceBuffer;      // 200 records of 32 bytes, dynamic
extern IDirect3DVertexDeclaration9* instanceDecl;   // mesh vertices on stream 0, records on 1
extern const D3DVERTEXELEMENT9 kInstanceElements[];

// An integer hash onto (-1, 1], the same for the same argument on every machine.
float hashNoise(int32_t n);

// Creates the instance buffer, the declaration and instanceData; failures are reported and
// leave the later resources uncreated.
void createInstancingResources();
// Releases them (at shutdown, and before creating them again).
void releaseInstancingResources();

// Fills and binds the instance stream and issues the instanced draw; inside a pass of "part1".
void drawShapes();
// Draws the shapes over sceneTarget's background, composites, overlays and presents.
void drawPartOne(float time);
