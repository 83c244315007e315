// Private classes of the Direct3D 9 stand-in, shared by the d3d9*.cpp files.
// Implements: the reference-counting base of device children, the GL state shadow, the
//   classes behind IDirect3D9, IDirect3DDevice9 and each resource kind.
// Leaves out: anything callers outside platform/d3d9*.cpp may use (see d3d9.h, d3d9_gl.h).
#pragma once

#include <epoxy/gl.h>

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/d3d9.h"
#include "platform/d3d9_gl.h"
#include "platform/d3d9_refcounted.h"
#include "platform/gl_state.h"

namespace d3d9gl {

class Device;
class Direct3D;

// Counts the live objects of each kind (d3d9glLiveObjectCount).
void countLive(D3d9glKind kind, int delta);

// An object whose last reference has gone has freed its GL objects, but its memory is kept in
// a short queue of retired objects (the oldest is deleted when the queue is full), so that a
// late Release or AddRef through a stale pointer finds it marked and is reported, not undefined.
void retire(void* object, void (*destroy)(void*));
// Reports a call on an object whose references are all gone: "d3d9: Release of a released texture".
void reportReleased(const char* call, D3d9glKind kind);

template <class Iface>
constexpr D3d9glKind kindOf() {
    if constexpr (std::is_same_v<Iface, IDirect3DSurface9>) return D3d9glKind::Surface;
    else if constexpr (std::is_same_v<Iface, IDirect3DTexture9>) return D3d9glKind::Texture;
    else if constexpr (std::is_same_v<Iface, IDirect3DVertexBuffer9>) return D3d9glKind::VertexBuffer;
    else if constexpr (std::is_same_v<Iface, IDirect3DIndexBuffer9>) return D3d9glKind::IndexBuffer;
    else return D3d9glKind::VertexDeclaration;
}

// Limits of the GL implementation, probed once per IDirect3D9.
struct GlLimits {
    int maxTextureSize = 0;
    int maxRenderbufferSize = 0;
    int maxSamples = 0;       // largest sample count of the colour and depth formats
    int maxColorAttachments = 1;
    float maxAnisotropy = 1.0f;
    int uniformBufferAlignment = 256;
    int maxUniformBlockSize = 16384;
};

// How a D3DFORMAT lives in GL.
struct FormatInfo {
    GLenum internalFormat = 0;
    GLenum uploadFormat = 0;  // client format of locked data
    GLenum uploadType = 0;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    UINT bytesPerPixel = 0;
    bool depth = false;
    bool stencil = false;
    bool colorRenderable = false;
    bool opaque = false;  // X8 formats: alpha reads back as 1
};
// Null for formats the stand-in does not support.
const FormatInfo* formatInfo(D3DFORMAT format);

// Shared reference counting of every device child. `refs_` counts the references handed out
// through the interface (AddRef/Release); `bind_` counts the device's own holds (a bound target,
// texture, buffer or declaration). While refs_ > 0 the child holds one reference on its device;
// it is deleted once both counts reach zero, so a released but still bound object lives on
// until the device lets go of it, as in Direct3D 9.
template <class Iface>
class Child : public RefCounted<Iface> {
public:
    Child(Device* device, ULONG externalRefs);
    ~Child() override;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;

    virtual void bindRef() { ++bind_; }
    virtual void bindUnref();

    Device* device() const { return device_; }

protected:
    // Frees the GL objects and the device's hold on them, once, when the last reference goes.
    virtual void releaseResources() {}
    // Releases the resources and hands the memory to the retired queue.
    void retireSelf();

    void staleCall(const char* call) override { reportReleased(call, kindOf<Iface>()); }

    using RefCounted<Iface>::refs_;
    using RefCounted<Iface>::released_;
    Device* device_;
    ULONG bind_ = 0;
};

class Texture;

// A 2D image a device can draw into, read from or copy: a texture level, a render target, a
// depth-stencil surface or the back buffer.
class Surface final : public Child<IDirect3DSurface9> {
public:
    // A standalone surface backed by a renderbuffer.
    Surface(Device* device, ULONG externalRefs, UINT width, UINT height, D3DFORMAT format, DWORD usage,
            D3DMULTISAMPLE_TYPE ms, GLuint renderbuffer, int samples);
    // Level `level` of a texture; shares the texture's reference count.
    Surface(Texture* container, UINT level, UINT width, UINT height);
    ~Surface() override;

    void releaseResources() override;
    ULONG AddRef() override;
    ULONG Release() override;
    void bindRef() override;
    void bindUnref() override;

    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetContainer(REFIID, void** ppContainer) override;
    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect() override;

    // The GL image a framebuffer attachment of this surface names.
    GlImage glImage() const;
    // Called after anything drew into the surface.
    void contentsChanged();

    UINT width() const { return width_; }
    UINT height() const { return height_; }
    D3DFORMAT format() const { return format_; }
    const FormatInfo* info() const { return info_; }
    int samples() const { return samples_; }
    bool isDepth() const { return info_ && info_->depth; }
    Texture* container() const { return container_; }

private:
    Texture* container_ = nullptr;
    UINT level_ = 0;
    UINT width_, height_;
    D3DFORMAT format_;
    const FormatInfo* info_;
    DWORD usage_;
    D3DMULTISAMPLE_TYPE ms_ = D3DMULTISAMPLE_NONE;
    GLuint renderbuffer_ = 0;
    int samples_ = 0;
};

class Texture final : public Child<IDirect3DTexture9> {
public:
    Texture(Device* device, GLuint name, UINT width, UINT height, UINT levels, UINT glLevels, DWORD usage,
            D3DFORMAT format, D3DPOOL pool);
    void releaseResources() override;

    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return levels_; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) override;
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return autoGenFilter_; }
    void GenerateMipSubLevels() override;
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;
    // Writes a whole level from `bytes` (rows `pitch` bytes apart, top row first) straight into
    // GL, as a lock and unlock of the level would, without a lock buffer.
    HRESULT writeLevel(UINT level, const void* bytes, UINT pitch);

    GLuint name() const { return name_; }
    D3DFORMAT format() const { return format_; }
    DWORD usage() const { return usage_; }
    D3DPOOL pool() const { return pool_; }
    const FormatInfo* info() const { return info_; }
    UINT levelWidth(UINT level) const { return std::max(1u, width_ >> level); }
    UINT levelHeight(UINT level) const { return std::max(1u, height_ >> level); }
    // The sub-levels are regenerated before the next draw that samples the texture.
    void markMipsStale() {
        if (usage_ & D3DUSAGE_AUTOGENMIPMAP) mipsStale_ = true;
    }
    void refreshMips() {
        if (mipsStale_) GenerateMipSubLevels();
    }
    ULONG externalRefs() const { return refs_; }

    friend class Surface;

private:
    // Uploads rows of `pitch` bytes into `rect` of a level and marks it written.
    void upload(UINT level, const RECT& rect, UINT pitch, const void* bytes);

    struct Lock {
        std::vector<uint8_t> bytes;
        RECT rect{};
        UINT pitch = 0;
        DWORD flags = 0;
        bool active = false;
    };

    GLuint name_;
    UINT width_, height_;
    UINT levels_;    // as reported; 1 for automatic mipmaps
    UINT glLevels_;  // allocated in GL
    DWORD usage_;
    D3DFORMAT format_;
    const FormatInfo* info_;
    D3DPOOL pool_;
    D3DTEXTUREFILTERTYPE autoGenFilter_ = D3DTEXF_LINEAR;
    bool mipsStale_ = false;
    std::vector<std::unique_ptr<Surface>> surfaces_;  // created on first GetSurfaceLevel
    std::vector<Lock> locks_;
    std::vector<bool> written_;
};

inline GlImage Surface::glImage() const {
    GlImage image;
    if (container_) {
        image.texture = container_->name();
        image.level = static_cast<GLint>(level_);
    } else {
        image.renderbuffer = renderbuffer_;
    }
    image.stencil = info_ && info_->stencil;
    return image;
}

// Vertex and index buffers: a GL buffer with a CPU copy that Lock hands out, so that a lock
// never waits for the GPU; Unlock uploads the locked range (orphaning the storage when the
// whole buffer or a discarded one is written).
template <class Iface, class Desc>
class Buffer final : public Child<Iface> {
public:
    Buffer(Device* device, GLuint name, std::vector<uint8_t>&& shadow, DWORD usage, D3DPOOL pool, D3DFORMAT format,
           DWORD fvf);
    void releaseResources() override;

    D3DRESOURCETYPE GetType() override;
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(Desc* pDesc) override;

    GLuint name() const { return name_; }
    D3DFORMAT format() const { return format_; }
    UINT size() const { return static_cast<UINT>(shadow_.size()); }

private:
    GLuint name_;
    std::vector<uint8_t> shadow_;
    DWORD usage_;
    D3DPOOL pool_;
    D3DFORMAT format_;
    DWORD fvf_;
    UINT lockOffset_ = 0;
    UINT lockSize_ = 0;
    DWORD lockFlags_ = 0;
    int lockDepth_ = 0;
    bool dirtyAll_ = false;
};
using VertexBuffer = Buffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
using IndexBuffer = Buffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

// One vertex attribute as GL sees it.
struct AttribFormat {
    int location = -1;
    UINT stream = 0;
    GLint size = 0;
    GLenum type = 0;
    GLboolean normalized = GL_FALSE;
    GLuint offset = 0;
};

class VertexDecl final : public Child<IDirect3DVertexDeclaration9> {
public:
    VertexDecl(Device* device, std::vector<D3DVERTEXELEMENT9>&& elements, std::vector<AttribFormat>&& attribs);
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) override;

    const std::vector<AttribFormat>& attribs() const { return attribs_; }
    // Bit s set: the declaration reads stream s.
    uint32_t streamMask() const { return streamMask_; }
    // Bit l set: the declaration feeds attribute location l.
    uint32_t locationMask() const { return locationMask_; }
    // The position is POSITIONT: screen coordinates that skip the transforms.
    bool pretransformed() const { return pretransformed_; }

private:
    std::vector<D3DVERTEXELEMENT9> elements_;  // including the end marker
    std::vector<AttribFormat> attribs_;
    uint32_t streamMask_ = 0;
    uint32_t locationMask_ = 0;
    bool pretransformed_ = false;
};

constexpr UINT kMaxStreams = kGlStateStreams;
constexpr UINT kMaxTextureUnits = kGlStateUnits;  // 16 pixel stages, then 4 vertex-texture samplers
constexpr UINT kMaxRenderTargets = 4;
constexpr UINT kSamplerStates = 14;
constexpr UINT kRenderStates = 256;

class Direct3D final : public RefCounted<IDirect3D9> {
public:
    explicit Direct3D(const GlLimits& limits);
    ~Direct3D() override = default;

    UINT GetAdapterCount() override;
    UINT GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override;
    HRESULT EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) override;
    HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat,
                            BOOL bWindowed) override;
    HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                              D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL Windowed,
                                       D3DMULTISAMPLE_TYPE MultiSampleType, DWORD* pQualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                   D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override;
    HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override;
    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                         D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice9** ppReturnedDeviceInterface) override;

    const GlLimits& limits() const { return limits_; }
    void fillCaps(D3DCAPS9& caps) const;
    // Whether `type` samples can back a surface of `format` (D3D_OK or D3DERR_NOTAVAILABLE).
    HRESULT checkMultiSample(D3DFORMAT format, D3DMULTISAMPLE_TYPE type) const;

private:
    std::vector<D3DDISPLAYMODE> modes(UINT adapter, D3DFORMAT format) const;

    // What the destructor would do; the memory itself goes to the retired queue.
    void shutDown();
    void lastReleased() override;
    void staleCall(const char* call) override { reportReleased(call, D3d9glKind::Interface); }

    GlLimits limits_;
};

// Dirty groups flushed before a draw.
enum Dirty : uint32_t {
    kDirtyTargets = 1u << 0,
    kDirtyViewport = 1u << 1,
    kDirtyScissor = 1u << 2,
    kDirtyDepth = 1u << 3,
    kDirtyRaster = 1u << 4,
    kDirtyBlend = 1u << 5,
    kDirtyStencil = 1u << 6,
    kDirtyColorMask = 1u << 7,
    kDirtyDepthBias = 1u << 8,
    kDirtyMultisample = 1u << 9,
    kDirtyTextures = 1u << 10,
    kDirtySamplers = 1u << 11,
    kDirtyVertexInput = 1u << 12,
    kDirtyProgram = 1u << 13,
};

struct ProgramInfo {
    GLint pixelOffsetLocation = -1;
    // The built-in vertex stage's uniforms (d3d9_gl.h), -1 in programs with a vertex shader.
    GLint ffWorldViewProjLocation = -1;
    GLint ffViewportLocation = -1;
    GLint ffFormatLocation = -1;
    float pixelOffset[2] = {0.0f, 0.0f};
    bool pixelOffsetSet = false;
    // Bit u set: the program samples texture unit u; bit l: it reads attribute location l
    // (every bit for a program that could not be inspected).
    uint32_t samplerUnits = ~0u;
    uint32_t attribLocations = ~0u;
};

class Device final : public RefCounted<IDirect3DDevice9> {
public:
    Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
           const D3DPRESENT_PARAMETERS& pp);
    ~Device() override = default;
    // Opens the window and GL context and builds the back buffer; D3D_OK or the failure.
    HRESULT init(HWND window);

    HRESULT GetDirect3D(IDirect3D9** ppD3D9) override;
    HRESULT GetDeviceCaps(D3DCAPS9* pCaps) override;
    HRESULT GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion) override;
    HRESULT GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                          IDirect3DSurface9** ppBackBuffer) override;
    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
    HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                               IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override;
    HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override;
    HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                               DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** ppSurface,
                               HANDLE* pSharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                      DWORD MultisampleQuality, BOOL Discard, IDirect3DSurface9** ppSurface,
                                      HANDLE* pSharedHandle) override;
    HRESULT StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestSurface,
                        const RECT* pDestRect, D3DTEXTUREFILTERTYPE Filter) override;
    HRESULT ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override;
    HRESULT SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
    HRESULT GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) override;
    HRESULT SetViewport(const D3DVIEWPORT9* pViewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* pViewport) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
    HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
    HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    HRESULT SetScissorRect(const RECT* pRect) override;
    HRESULT GetScissorRect(RECT* pRect) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                                 UINT NumVertices, UINT startIndex, UINT primCount) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                    IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                            UINT Stride) override;
    HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes,
                            UINT* pStride) override;
    HRESULT SetStreamSourceFreq(UINT StreamNumber, UINT Setting) override;
    HRESULT GetStreamSourceFreq(UINT StreamNumber, UINT* pSetting) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** ppIndexData) override;

    // Bridge (d3d9_gl.h).
    void setProgram(GLuint program);
    GLuint program() const { return program_; }
    void forgetProgram(GLuint program);
    void setPresentObserver(std::function<void()> observer) { presentObserver_ = std::move(observer); }
    void setOverlay(std::function<void(unsigned, unsigned)> overlay) { overlay_ = std::move(overlay); }
    HRESULT readSurface(Surface* surface, std::vector<uint32_t>& argb);
    // Puts GL and the state record into their starting state; every group is flushed again.
    void resetGlState();
    // Runs the overlay over the back buffer (see d3d9glSetOverlay).
    void drawOverlay();
    bool uploadUniforms(unsigned binding, const void* data, unsigned bytes, D3d9glUniformSlice& slice);
    bool bindUniforms(unsigned binding, const D3d9glUniformSlice& slice);
    GlState& glState() { return gl_; }

    // Makes this device's GL context current (cheap when it already is). Asks SDL rather than
    // trusting a cache: dialogs and message boxes may make a context of their own current.
    void makeCurrent() {
        if (SDL_GL_GetCurrentContext() != context_) makeCurrentSlow();
    }
    const GlLimits& limits() const { return limits_; }
    Direct3D* d3d() const { return d3d_; }
    const D3DPRESENT_PARAMETERS& presentParameters() const { return pp_; }

    // Called by resources as their GL objects go away, so that no shadow names a dead object.
    void forgetTexture(GLuint name);
    void forgetBuffer(GLuint name);
    void forgetSurface(const Surface* surface);

    // GL error state around resource creation.
    static void clearGlErrors();
    static HRESULT glAllocationResult();

private:
    void makeCurrentSlow();
    // The steps of init.
    HRESULT adoptWindow(HWND window);
    HRESULT settleBackBufferSize();
    HRESULT createContext();
    HRESULT enterFullscreen();
    void createGlObjects();
    HRESULT createBackBuffers();
    void setDefaultStates();
    void resetViewportToTarget();
    // Brings GL up to date for a draw; false when the draw cannot happen.
    bool flush(bool instanced);
    void flushTargets();
    void flushViewport();
    void flushScissor();
    void flushDepth();
    void flushRaster();
    void flushBlend();
    void flushStencil();
    void flushColorMask();
    void flushDepthBias();
    // The units of `used` only; the other dirty units stay dirty.
    void flushTextures(uint32_t used);
    void flushSamplers(uint32_t used);
    ProgramInfo inspectProgram(GLuint program);
    bool flushVertexInput(bool instanced);
    void flushProgram();
    void flushFixedFunctionVertex(const ProgramInfo& info);
    void afterDraw();

    // Resolves a multisampled surface into a single-sampled renderbuffer of its size;
    // returns the framebuffer to read from.
    GLuint resolveForRead(Surface* surface, GLbitfield mask);

    // What the destructor would do; the memory itself goes to the retired queue.
    void shutDown();
    void lastReleased() override;
    void staleCall(const char* call) override { reportReleased(call, D3d9glKind::Device); }

    Direct3D* d3d_;
    GlLimits limits_;
    D3DDEVICE_CREATION_PARAMETERS creation_{};
    D3DPRESENT_PARAMETERS pp_{};
    SDL_Window* window_ = nullptr;
    bool ownsWindow_ = false;
    std::function<void()> presentObserver_;  // told of every presented frame
    std::function<void(unsigned, unsigned)> overlay_;  // draws over every presented frame
    bool madeFullscreen_ = false;
    SDL_GLContext context_ = nullptr;
    bool videoInit_ = false;

    Surface* backBuffer_ = nullptr;
    Surface* autoDepth_ = nullptr;
    std::array<Surface*, kMaxRenderTargets> targets_{};
    Surface* depth_ = nullptr;
    std::array<Texture*, kMaxTextureUnits> textures_{};
    std::array<VertexBuffer*, kMaxStreams> streams_{};
    std::array<UINT, kMaxStreams> streamOffset_{};
    std::array<UINT, kMaxStreams> streamStride_{};
    std::array<UINT, kMaxStreams> streamFreq_{};
    IndexBuffer* indices_ = nullptr;
    VertexDecl* decl_ = nullptr;
    GLuint program_ = 0;
    std::unordered_map<GLuint, ProgramInfo> programs_;
    ProgramInfo* programInfo_ = nullptr;  // of program_ (element pointers survive rehashing)

    std::array<DWORD, kRenderStates> renderStates_{};
    std::array<std::array<DWORD, kSamplerStates>, kMaxTextureUnits> samplerStates_{};
    D3DVIEWPORT9 viewport_{};
    // SetTransform's matrices by D3DTRANSFORMSTATETYPE (view, projection, texture 0..7, world
    // 0..255); every one starts as the identity.
    std::vector<D3DMATRIX> transforms_;
    RECT scissorRect_{};
    bool inScene_ = false;

    uint32_t dirty_ = ~0u;
    uint32_t dirtyTextureUnits_ = 0;
    uint32_t dirtySamplerUnits_ = 0;
    uint32_t boundTextureUnits_ = 0;

    // GL objects and the one record of the GL state.
    GlState gl_;
    UniformRing uniforms_;
    GLuint drawFbo_ = 0;
    GLuint readFbo_ = 0;
    GLuint blitFbo_ = 0;
    GLuint vao_ = 0;
    GLuint resolveRenderbuffer_ = 0;
    GLuint resolveFbo_ = 0;
    UINT resolveWidth_ = 0, resolveHeight_ = 0;
    GLenum resolveFormat_ = 0;
    std::array<GLuint, kMaxTextureUnits> samplers_{};
    bool drawFboComplete_ = false;
    bool vertexInputInstanced_ = false;
    uint32_t vertexInputAttribs_ = 0;  // the program's attributes at the last vertex input flush
    float pixelOffset_[2] = {0.0f, 0.0f};
};

// GL texture unit of a Direct3D sampler stage (0..15, then the four vertex-texture samplers),
// -1 when there is none.
inline int stageUnit(DWORD stage) {
    if (stage < 16) return static_cast<int>(stage);
    if (stage >= D3DVERTEXTEXTURESAMPLER0 && stage <= D3DVERTEXTEXTURESAMPLER3)
        return static_cast<int>(16 + stage - D3DVERTEXTEXTURESAMPLER0);
    return -1;
}

// A standalone surface backed by a renderbuffer of `samples` for multisample type `ms`, with
// `externalRefs` references handed out; *out is set only on success.
HRESULT createRenderbufferSurface(Device* device, ULONG externalRefs, UINT width, UINT height, D3DFORMAT format,
                                  DWORD usage, D3DMULTISAMPLE_TYPE ms, Surface** out);

// The GL attributes every context of the stand-in asks for (4.5 core, double-buffered).
void setContextAttributes();

// Samples GL allocates for a multisample type (0 for none).
int samplesFor(D3DMULTISAMPLE_TYPE type);

}  // namespace d3d9gl
