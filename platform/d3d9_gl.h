// Bridge between the Direct3D 9 stand-in and the code that drives GL beside it (the D3DX
// effect stand-in) or inspects it (tests).
// Implements: program selection with the pixel-offset uniform and the built-in vertex stage's
//   uniforms, the vertex attribute table, GL names of textures, surface read-back, a present
//   observer, a finish, a count of live Direct3D objects and the choice of rendering without a
//   display.
// Leaves out: everything the public interfaces already cover.
//
// Rules for code that calls GL itself while a device exists (there is one GL context, current
// on the main thread from CreateDevice to the device's last Release):
// - select programs only with d3d9glSetProgram, never glUseProgram;
// - set uniforms with glProgramUniform* and fill buffers with glNamedBufferSubData, so that no
//   binding the device shadows changes (array/element buffers, VAO, framebuffers, texture units,
//   samplers, blend/depth/raster state);
// - bind textures with IDirect3DDevice9::SetTexture(stage, ...): stage N is GL texture unit N,
//   so a sampler uniform for stage N is set to N, before the program's first d3d9glSetProgram
//   (the device reads which units a program samples then, and binds only those before a draw);
//   sampler state goes through SetSamplerState;
// - fill and bind uniform blocks with d3d9glUploadUniformBlock / d3d9glBindUniformBlock, never
//   glBindBuffer*;
// - call d3d9glForgetProgram before deleting a program handed to d3d9glSetProgram.
//
// Vertex shaders end with the pixel-offset epilogue:
//     uniform vec2 orl_PixelOffset;
//     ... gl_Position.xy += orl_PixelOffset * gl_Position.w;   (last statement of main)
// The device keeps it equal to the D3D9 half-pixel shift of the current viewport. Render
// targets keep D3D's top-left origin and depth range 0..1 through glClipControl, so shaders
// need no other fix-up. With that origin gl_FragCoord runs as Direct3D's screen does: (0.5, 0.5)
// is the centre of the top-left pixel (VPOS = gl_FragCoord.xy - 0.5), and dFdy grows downwards.
// Texture row 0 is the image's top row and is sampled at v = 0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d9.h"

// A pass with only a pixel shader draws with a built-in vertex stage that does Direct3D 9's
// fixed-function vertex processing. Its program declares these uniforms, which the device keeps
// up to date before each draw:
//   uniform mat4 orl_FFWorldViewProj;  world * view * projection of SetTransform (row vectors)
//   uniform vec4 orl_FFViewport;       the viewport's X, Y, Width, Height in pixels
//   uniform int orl_FFFormat;          kD3d9glFormatPretransformed when the position is
//                                      POSITIONT, and bit (shift + l) when the vertex
//                                      declaration feeds attribute location l
inline constexpr const char* kD3d9glWorldViewProjUniform = "orl_FFWorldViewProj";
inline constexpr const char* kD3d9glViewportUniform = "orl_FFViewport";
inline constexpr const char* kD3d9glFormatUniform = "orl_FFFormat";
constexpr int kD3d9glFormatPretransformed = 1;
constexpr int kD3d9glFormatLocationShift = 8;

// The GL program the following draws use (0: none). Cached by the device.
void d3d9glSetProgram(IDirect3DDevice9* device, unsigned program);
// The program last given to d3d9glSetProgram (0 when none or no device).
unsigned d3d9glProgram(IDirect3DDevice9* device);
// Drops what the device caches about a program (uniform locations) before it is deleted; if it
// is the current program, the device selects none.
void d3d9glForgetProgram(IDirect3DDevice9* device, unsigned program);

// Calls `observer` at every Present of the device, while the back buffer holds the frame being
// presented (tests watch the frames a sequence presents); an empty function removes it.
void d3d9glSetPresentObserver(IDirect3DDevice9* device, std::function<void()> observer);
// Calls `overlay` at every Present of the device, after the frame and before the observer and
// the copy to the window, with the back buffer bound for drawing in GL and the viewport over
// all of it (its width and height are passed). It may draw with its own GL objects into that
// framebuffer, and must leave every other GL state as it found it (Dear ImGui's renderer
// does); the device sets what it changed itself again before its next draw. An empty
// function removes it. Never into the demo's render targets: only the back buffer.
void d3d9glSetOverlay(IDirect3DDevice9* device, std::function<void(unsigned width, unsigned height)> overlay);
// Makes the device's GL context current on this thread (before deleting GL objects made for it).
void d3d9glMakeCurrent(IDirect3DDevice9* device);
// Waits until the GL has finished every command issued so far (benchmarks time GPU work).
void d3d9glFinish(IDirect3DDevice9* device);
// Number of vertex attribute locations the table below uses.
constexpr int kD3d9glAttribCount = 16;
// The GL vertex attribute location for a D3DDECLUSAGE and usage index, -1 when it has none:
//   POSITION0 0, BLENDWEIGHT0 1, NORMAL0 2, COLOR0 3, COLOR1 4, TANGENT0 5, BINORMAL0 6,
//   BLENDINDICES0 7, TEXCOORD0..7 8..15 (POSITIONT0 shares 0, PSIZE0 shares 1 with nothing
//   else: -1).
int d3d9glAttribLocation(unsigned usage, unsigned usageIndex);

// The GL texture name behind a texture created by this stand-in (0 for null or foreign ones).
unsigned d3d9glTextureName(IDirect3DBaseTexture9* texture);

// Writes a whole level of a lockable texture from memory (rows `pitch` bytes apart, top row
// first, in the texture's format), as LockRect, a copy and UnlockRect would, without the lock's
// buffer. D3DERR_INVALIDCALL for render targets, locked levels, a bad level or a short pitch.
HRESULT d3d9glWriteTextureLevel(IDirect3DTexture9* texture, UINT level, const void* bytes, UINT pitch);

// Reads a surface back as A8R8G8B8 values, row 0 = the surface's top row. Works for the back
// buffer, render targets (multisampled ones are resolved first), depth surfaces excepted, and
// texture levels. Fails with D3DERR_INVALIDCALL for null or unreadable surfaces.
HRESULT d3d9glReadSurface(IDirect3DSurface9* surface, std::vector<uint32_t>& argbTopRowFirst, UINT* width,
                          UINT* height);

// An offscreen device for tools, benchmarks and tests: a hidden window, an X8R8G8B8 back
// buffer of width x height with a D24S8 depth buffer, presenting without waiting. On success
// *d3d and *device each hold one reference; on failure both are null and the result says why
// (D3DERR_NOTAVAILABLE when there is no display at all).
HRESULT d3d9glCreateOffscreenDevice(UINT width, UINT height, IDirect3D9** d3d, IDirect3DDevice9** device);

// Makes every later device render without a display: SDL's offscreen video driver over EGL,
// which needs no X server and opens no window under one. Call before the first
// Direct3DCreate9; programs that never show a window (the effect checker, the capture) do.
void d3d9glUseOffscreenVideo();

// The kinds of GL state change the device makes, counted apart.
enum class D3d9glStateCall {
    Enable,           // glEnable/glDisable of a capability
    ColorMask,
    DepthMask,
    DepthFunc,
    StencilFunc,
    StencilOp,
    StencilWriteMask,
    CullFace,
    FrontFace,
    PolygonMode,
    PolygonOffset,
    BlendFunc,
    BlendEquation,
    BlendColor,
    Viewport,
    DepthRange,
    Scissor,
    BindFramebuffer,
    Attachment,       // scratch framebuffer attachments, draw and read buffers
    UseProgram,
    BindTexture,
    SamplerParameter,
    VertexAttrib,     // attribute enables, formats and binding points
    VertexBuffer,     // buffer binding points and their divisors
    ElementBuffer,
    UniformBuffer,    // uniform block bindings
    PixelStore,
    UniformUpload,    // uniform block uploads into the device's ring buffer
};
inline constexpr int kD3d9glStateCallCount = 28;
// GL calls made and skipped (the value was already set) per kind, process-wide, since the
// start or the last reset. A frame that sets nothing new makes no state call.
struct D3d9glStateCounters {
    unsigned long long made[kD3d9glStateCallCount] = {};
    unsigned long long skipped[kD3d9glStateCallCount] = {};
    unsigned long long totalMade() const;
    unsigned long long totalSkipped() const;
};
const D3d9glStateCounters& d3d9glStateCounters();
void d3d9glResetStateCounters();
// "blend func", "bind texture", ...
const char* d3d9glStateCallName(D3d9glStateCall call);
// Puts GL and the device's record of it into its known starting state; the next draw sets
// everything it needs again. For code that changed GL state behind the device's back.
void d3d9glResetState(IDirect3DDevice9* device);

// Uniform blocks go through a ring buffer of the device, one region per upload: a region is
// not written again until the GPU has finished with it, and a draw reads the block as it was
// at its upload. The slice says where an upload went, so that it can be bound again later.
struct D3d9glUniformSlice {
    unsigned long long position = ~0ull;  // byte position in the ring's history (none yet)
    unsigned size = 0;
};
// Copies `bytes` of `data` into a fresh region of the ring and binds it to uniform block
// binding point `binding`; *slice says where it went. False (nothing bound) without a device
// or for a block larger than GL allows.
bool d3d9glUploadUniformBlock(IDirect3DDevice9* device, unsigned binding, const void* data, unsigned bytes,
                              D3d9glUniformSlice* slice);
// Binds an earlier upload again; false when its region has been reused since (upload again).
bool d3d9glBindUniformBlock(IDirect3DDevice9* device, unsigned binding, const D3d9glUniformSlice& slice);

// Turns on (or off) a one-time warning on standard error for each Direct3D call the stand-in
// does not implement, naming it; off by default, on in the development build.
void d3d9glWarnUnimplemented(bool on);

// Live objects made by this stand-in: the IDirect3D9, devices, textures, surfaces, buffers and
// vertex declarations. Zero once every reference has been released.
int d3d9glLiveObjectCount();

// The kinds of object the stand-in makes, counted apart.
enum class D3d9glKind {
    Interface,
    Device,
    Texture,
    Surface,
    VertexBuffer,
    IndexBuffer,
    VertexDeclaration,
};
inline constexpr int kD3d9glKindCount = 7;
// Live objects of one kind (a texture's levels count as surfaces while the texture lives).
int d3d9glLiveObjectCount(D3d9glKind kind);
// "texture", "vertex buffer", ...
const char* d3d9glKindName(D3d9glKind kind);
// The kinds with live objects and their counts, e.g. "texture 2, surface 3"; empty when none.
std::string d3d9glLiveObjectSummary();
