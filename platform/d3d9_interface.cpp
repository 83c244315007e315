// The Direct3D 9 interface object over SDL2 video and a probed OpenGL 4.5 core context.
// Implements: Direct3DCreate9, IDirect3D9 (adapters as SDL displays, their real modes sorted as
//   Direct3D lists them, multisample and format checks from the GL limits, device caps),
//   the D3DFORMAT to GL format table, the live-object count and the warning for calls the
//   stand-in does not implement.
// Leaves out: software devices, adapter identifiers and monitors, format conversion checks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <span>
#include <string>

#include "platform/d3d9_internal.h"

namespace d3d9gl {

namespace {

// Live counts per D3d9glKind, indexed by the enum value. countLive changes them and the
// d3d9glLiveObject functions read them. They are plain ints with no synchronisation.
std::array<int, kD3d9glKindCount> gLiveObjects{};

// Must stay in the same order as D3d9glKind, because d3d9glKindName and d3d9glLiveObjectSummary
// index this array by the enum value.
constexpr const char* kKindNames[kD3d9glKindCount] = {
    "interface", "device", "texture", "surface", "vertex buffer", "index buffer", "vertex declaration",
};

// Retired objects kept before their memory is deleted; a few hundred shells without GL objects.
constexpr size_t kRetiredKept = 512;

// A FIFO of released objects whose memory has not yet been freed. Each entry carries a type-erased
// deleter, so objects of any class can share the queue.
struct RetiredQueue {
    struct Entry {
        void* object;
        // Called with object when the entry leaves the queue; the lambda given to retire casts the
        // pointer back to the concrete type before deleting it.
        void (*destroy)(void*);
    };
    std::deque<Entry> entries;
};

// Never destroyed: owners that are statics themselves (the content libraries) release their
// objects during the program's exit, after any static queue would be gone.
RetiredQueue& retiredQueue() {
    // The function-local static is set up on the first retire. Entries still queued when the
    // process ends are never passed to their destroy function.
    static RetiredQueue* queue = new RetiredQueue;
    return *queue;
}

// Identity swizzle, where each channel reads itself; it is the default for color formats that need
// no remapping.
constexpr GLint kRGBA[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};

// Builds a color row. The swizzle is copied element by element, so the entry never points at the
// caller's array. Opaque marks the X formats, whose alpha the rgb1 swizzle replaces with one.
FormatInfo color(GLenum internal, GLenum format, GLenum type, UINT bpp, bool renderable, const GLint* swizzle = kRGBA,
                 bool opaque = false) {
    FormatInfo f;
    f.internalFormat = internal;
    f.uploadFormat = format;
    f.uploadType = type;
    for (int i = 0; i < 4; ++i) f.swizzle[i] = swizzle[i];
    f.bytesPerPixel = bpp;
    f.colorRenderable = renderable;
    f.opaque = opaque;
    return f;
}

// Depth rows leave swizzle, colorRenderable and opaque as FormatInfo's default initialisation sets
// them. The format checks below tell depth formats apart by the depth flag.
FormatInfo depthFormat(GLenum internal, GLenum format, GLenum type, UINT bpp, bool stencil) {
    FormatInfo f;
    f.internalFormat = internal;
    f.uploadFormat = format;
    f.uploadType = type;
    f.bytesPerPixel = bpp;
    f.depth = true;
    f.stencil = stencil;
    return f;
}

// One row of the lookup table. formatInfo scans the rows linearly and returns the first one whose
// format matches.
struct FormatEntry {
    D3DFORMAT format;
    FormatInfo info;
};

// A plain array: it is never destroyed, so that objects released at the program's exit (the
// content libraries are globals) can still read the formats of what they release.
std::span<const FormatEntry> formatTable() {
    // These swizzles map the GL texture's stored channels onto what the Direct3D format exposes.
    // rgb1 forces alpha to 1 for the X formats, and lum repeats red into RGB. alphaOnly moves red
    // into alpha over black, lumAlpha takes luminance from red and alpha from green, and r111 and
    // rg11 fill missing channels with 1. Example: an L8 texel of 200 samples as (200, 200, 200,
    // 255) in 8-bit terms.
    static const GLint rgb1[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ONE};
    static const GLint lum[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
    static const GLint alphaOnly[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
    static const GLint lumAlpha[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
    static const GLint r111[4] = {GL_RED, GL_ONE, GL_ONE, GL_ONE};
    static const GLint rg11[4] = {GL_RED, GL_GREEN, GL_ONE, GL_ONE};
    // A8R8G8B8 is the 32-bit value 0xAARRGGBB: bytes B, G, R, A in memory, GL's BGRA order.
    static const FormatEntry table[] = {
        {D3DFMT_A8R8G8B8, color(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, true)},
        {D3DFMT_X8R8G8B8, color(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, true, rgb1, true)},
        {D3DFMT_A8B8G8R8, color(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, true)},
        {D3DFMT_X8B8G8R8, color(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, true, rgb1, true)},
        {D3DFMT_R5G6B5, color(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, true)},
        {D3DFMT_A1R5G5B5, color(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, true)},
        {D3DFMT_X1R5G5B5, color(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, true, rgb1, true)},
        {D3DFMT_A4R4G4B4, color(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, true)},
        {D3DFMT_A2R10G10B10, color(GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, true)},
        {D3DFMT_A2B10G10R10, color(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, true)},
        {D3DFMT_G16R16, color(GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, true, rg11)},
        {D3DFMT_A16B16G16R16, color(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, true)},
        {D3DFMT_L8, color(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, lum)},
        {D3DFMT_A8, color(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, alphaOnly)},
        {D3DFMT_A8L8, color(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, false, lumAlpha)},
        {D3DFMT_R16F, color(GL_R16F, GL_RED, GL_HALF_FLOAT, 2, true, r111)},
        {D3DFMT_G16R16F, color(GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, true, rg11)},
        {D3DFMT_A16B16G16R16F, color(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, true)},
        {D3DFMT_R32F, color(GL_R32F, GL_RED, GL_FLOAT, 4, true, r111)},
        {D3DFMT_G32R32F, color(GL_RG32F, GL_RG, GL_FLOAT, 8, true, rg11)},
        {D3DFMT_A32B32G32R32F, color(GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, true)},
        {D3DFMT_D16, depthFormat(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false)},
        {D3DFMT_D16_LOCKABLE, depthFormat(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false)},
        {D3DFMT_D24X8, depthFormat(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, false)},
        {D3DFMT_D24S8, depthFormat(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, true)},
        {D3DFMT_D32, depthFormat(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, false)},
        {D3DFMT_D32F_LOCKABLE, depthFormat(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, false)},
        {D3DFMT_D24FS8, depthFormat(GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8,
                                    true)},
    };
    // The span covers every row. Order matters only if a format appears twice, because formatInfo
    // stops at the first match.
    return table;
}

// Returns the highest sample count GL lists for a renderbuffer of this format. It first asks how
// many counts exist, then fetches exactly that many. Example: counts {8, 4, 2} give 8.
int maxSamplesOf(GLenum internalFormat) {
    GLint count = 0;
    glGetInternalformativ(GL_RENDERBUFFER, internalFormat, GL_NUM_SAMPLE_COUNTS, 1, &count);
    // A format with no listed counts reports 0, which makes the minimum in probeLimits 0 and so
    // turns multisampling off.
    if (count <= 0) return 0;
    std::vector<GLint> samples(static_cast<size_t>(count));
    glGetInternalformativ(GL_RENDERBUFFER, internalFormat, GL_SAMPLES, count, samples.data());
    GLint best = 0;
    for (GLint s : samples) best = std::max(best, s);
    return best;
}

// Opens a hidden window with a GL 4.5 core context to read the implementation's limits.
bool probeLimits(GlLimits& limits) {
    // The attributes are set before the window and context exist, because SDL applies them when
    // the GL window and context are created.
    setContextAttributes();
    SDL_Window* window = SDL_CreateWindow("orlunde-probe", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 16, 16,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) {
        std::fprintf(stderr, "Direct3DCreate9: no window: %s\n", SDL_GetError());
        return false;
    }
    // Creating the probe context makes it current. The previous context and window are saved here
    // and restored at the end, so a context that was already current stays current.
    SDL_GLContext previous = SDL_GL_GetCurrentContext();
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        std::fprintf(stderr, "Direct3DCreate9: no OpenGL 4.5 core context: %s\n", SDL_GetError());
        SDL_DestroyWindow(window);
        return false;
    }
    // These queries run against the probe context, which SDL_GL_CreateContext made current.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limits.maxTextureSize);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limits.maxRenderbufferSize);
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &limits.maxColorAttachments);
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &limits.uniformBufferAlignment);
    glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &limits.maxUniformBlockSize);
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // The usable sample count is the smallest of the global maximum and the best counts for RGBA8
    // and D24S8. Any count checkMultiSample accepts therefore works for both a color and a depth
    // buffer. Example: 32, 8 and 16 give 8.
    limits.maxSamples = std::min({maxSamples, maxSamplesOf(GL_RGBA8), maxSamplesOf(GL_DEPTH24_STENCIL8)});
    // Without either anisotropy extension, maxAnisotropy keeps the value it had on entry. fillCaps
    // reports anisotropic filtering only when that value exceeds 1.
    if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic")) {
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &limits.maxAnisotropy);
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    // When no context was current before, none is made current again after the probe context is
    // deleted.
    if (previous) SDL_GL_MakeCurrent(previousWindow, previous);
    // A texture size of zero is taken to mean the context gave no usable limits, and
    // Direct3DCreate9 then returns null.
    return limits.maxTextureSize > 0;
}

}  // namespace

// Requests a double-buffered OpenGL 4.5 core profile for the next context SDL creates; probeLimits
// calls it before opening its window.
void setContextAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// Linear search over the table. It returns null for unlisted formats, and the callers in this file
// turn null into D3DERR_NOTAVAILABLE or D3DERR_INVALIDCALL.
const FormatInfo* formatInfo(D3DFORMAT format) {
    for (const FormatEntry& e : formatTable()) {
        if (e.format == format) return &e.info;
    }
    return nullptr;
}

// Converts a multisample type to a GL sample count, with 0 meaning single-sampled. The numbered
// types carry their count as their value, so D3DMULTISAMPLE_4_SAMPLES gives 4.
int samplesFor(D3DMULTISAMPLE_TYPE type) {
    if (type == D3DMULTISAMPLE_NONE) return 0;
    if (type == D3DMULTISAMPLE_NONMASKABLE) return 2;  // its one quality level: the smallest count
    return static_cast<int>(type);
}

// Counting here and uncounting in lastReleased keeps the interface's share of
// d3d9glLiveObjectCount balanced.
Direct3D::Direct3D(const GlLimits& limits) : limits_(limits) { countLive(D3d9glKind::Interface, +1); }

// Balances the SDL_InitSubSystem call that Direct3DCreate9 made before creating this interface.
void Direct3D::shutDown() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

// The count drops and video shuts down at once, but the memory goes to the retired queue. A call
// through a pointer kept after the last Release therefore reaches memory that still exists, until
// 512 later retirements push it out.
void Direct3D::lastReleased() {
    countLive(D3d9glKind::Interface, -1);
    shutDown();
    retire(this, [](void* object) { delete static_cast<Direct3D*>(object); });
}

// There is no bounds check, so kind must be one of the D3d9glKind values.
void countLive(D3d9glKind kind, int delta) { gLiveObjects[static_cast<size_t>(kind)] += delta; }

// Keeps at most kRetiredKept objects alive; when the queue is full, the oldest is destroyed before
// the new one is appended. Example: the 513th retirement deletes the first object retired, so each
// object outlives at least 512 later retirements.
void retire(void* object, void (*destroy)(void*)) {
    RetiredQueue& queue = retiredQueue();
    if (queue.entries.size() >= kRetiredKept) {
        queue.entries.front().destroy(queue.entries.front().object);
        queue.entries.pop_front();
    }
    queue.entries.push_back({object, destroy});
}

// Writes a message for a call made on an object whose last reference is gone, naming the call and
// the kind of object.
void reportReleased(const char* call, D3d9glKind kind) {
    std::fprintf(stderr, "d3d9: %s of a released %s\n", call, d3d9glKindName(kind));
}

// SDL returns a negative number on error. That is reported as zero adapters, which makes every
// Adapter check below fail with D3DERR_INVALIDCALL.
UINT Direct3D::GetAdapterCount() {
    int displays = SDL_GetNumVideoDisplays();
    return displays > 0 ? static_cast<UINT>(displays) : 0;
}

// Builds the list fresh from SDL on each call and skips modes with a non-positive size. Modes that
// differ only in SDL pixel format collapse into one entry, because only width, height and refresh
// rate are compared. Example: 1920x1080 at 60 Hz listed at two depths yields one entry carrying
// the requested format.
std::vector<D3DDISPLAYMODE> Direct3D::modes(UINT adapter, D3DFORMAT format) const {
    std::vector<D3DDISPLAYMODE> list;
    // The adapter formats are X8R8G8B8 and R5G6B5. GL renders 32-bit colour whatever the
    // desktop depth, so every display mode is offered in both.
    if (format != D3DFMT_X8R8G8B8 && format != D3DFMT_R5G6B5) return list;
    int count = SDL_GetNumDisplayModes(static_cast<int>(adapter));
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(static_cast<int>(adapter), i, &m) != 0) continue;
        if (m.w <= 0 || m.h <= 0) continue;
        // Negative refresh rates are clamped to 0 before the unsigned cast.
        D3DDISPLAYMODE d{static_cast<UINT>(m.w), static_cast<UINT>(m.h), static_cast<UINT>(std::max(0, m.refresh_rate)),
                         format};
        // Linear scan over what is already listed. The sort below does not remove duplicates, so
        // this scan is the only deduplication.
        bool seen = false;
        for (const D3DDISPLAYMODE& e : list) {
            seen = seen || (e.Width == d.Width && e.Height == d.Height && e.RefreshRate == d.RefreshRate);
        }
        if (!seen) list.push_back(d);
    }
    // Some video drivers (offscreen rendering) list no usable mode: offer the desktop's.
    SDL_DisplayMode desktop;
    if (list.empty() && SDL_GetDesktopDisplayMode(static_cast<int>(adapter), &desktop) == 0 && desktop.w > 0 &&
        desktop.h > 0) {
        list.push_back(D3DDISPLAYMODE{static_cast<UINT>(desktop.w), static_cast<UINT>(desktop.h),
                                      static_cast<UINT>(std::max(0, desktop.refresh_rate)), format});
    }
    // Direct3D lists modes from the smallest up: by width, then height, then refresh rate.
    std::sort(list.begin(), list.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
        if (a.Width != b.Width) return a.Width < b.Width;
        if (a.Height != b.Height) return a.Height < b.Height;
        return a.RefreshRate < b.RefreshRate;
    });
    return list;
}

// Rebuilds the whole list just to count it, so the count matches what EnumAdapterModes returns for
// the same arguments.
UINT Direct3D::GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) {
    if (Adapter >= GetAdapterCount()) return 0;
    return static_cast<UINT>(modes(Adapter, Format).size());
}

// Each call queries SDL again, so enumerating n modes builds the list n times. An empty list gives
// D3DERR_NOTAVAILABLE, and an index past its end gives D3DERR_INVALIDCALL.
HRESULT Direct3D::EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) {
    if (!pMode || Adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    std::vector<D3DDISPLAYMODE> list = modes(Adapter, Format);
    if (list.empty()) return D3DERR_NOTAVAILABLE;
    if (Mode >= list.size()) return D3DERR_INVALIDCALL;
    *pMode = list[Mode];
    return D3D_OK;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) {
    if (!pMode || Adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(static_cast<int>(Adapter), &m) != 0) return D3DERR_NOTAVAILABLE;
    pMode->Width = static_cast<UINT>(m.w);
    pMode->Height = static_cast<UINT>(m.h);
    pMode->RefreshRate = static_cast<UINT>(std::max(0, m.refresh_rate));
    // SDL reports the desktop depth. 16 bits becomes R5G6B5 and every other depth becomes
    // X8R8G8B8, the only two formats that modes accepts.
    pMode->Format = SDL_BITSPERPIXEL(m.format) == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
    return D3D_OK;
}

// The windowed flag is ignored. UNKNOWN passes as a back buffer format, which matches CreateDevice
// accepting UNKNOWN only for windowed devices.
HRESULT Direct3D::CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                                  D3DFORMAT BackBufferFormat, BOOL) {
    if (Adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (DevType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    if (AdapterFormat != D3DFMT_X8R8G8B8 && AdapterFormat != D3DFMT_R5G6B5) return D3DERR_NOTAVAILABLE;
    if (BackBufferFormat != D3DFMT_X8R8G8B8 && BackBufferFormat != D3DFMT_A8R8G8B8 &&
        BackBufferFormat != D3DFMT_R5G6B5 && BackBufferFormat != D3DFMT_UNKNOWN)
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

// The adapter format is ignored. Only surface and texture resource types pass; every other
// resource type gets D3DERR_NOTAVAILABLE.
HRESULT Direct3D::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT, DWORD Usage,
                                    D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) {
    if (Adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (DeviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    const FormatInfo* f = formatInfo(CheckFormat);
    if (!f) return D3DERR_NOTAVAILABLE;
    if (RType != D3DRTYPE_SURFACE && RType != D3DRTYPE_TEXTURE) return D3DERR_NOTAVAILABLE;
    // Render-target usage needs a color-renderable format, so L8, A8 and A8L8 fail here.
    // Depth-stencil usage needs a depth format.
    if ((Usage & D3DUSAGE_RENDERTARGET) && !f->colorRenderable) return D3DERR_NOTAVAILABLE;
    if ((Usage & D3DUSAGE_DEPTHSTENCIL) && !f->depth) return D3DERR_NOTAVAILABLE;
    // A depth format passes as a texture only with depth-stencil usage, but as a plain surface it
    // passes without it.
    if (!(Usage & D3DUSAGE_DEPTHSTENCIL) && f->depth && RType == D3DRTYPE_TEXTURE) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

// Shared by CheckDeviceMultiSampleType and CreateDevice. The format must be renderable as color or
// depth. NONE then always passes, and anything above 16 samples is refused as invalid rather than
// unavailable.
HRESULT Direct3D::checkMultiSample(D3DFORMAT format, D3DMULTISAMPLE_TYPE type) const {
    const FormatInfo* f = formatInfo(format);
    if (!f || (!f->colorRenderable && !f->depth)) return D3DERR_NOTAVAILABLE;
    if (type == D3DMULTISAMPLE_NONE) return D3D_OK;
    if (type > D3DMULTISAMPLE_16_SAMPLES) return D3DERR_INVALIDCALL;
    // With fewer than 2 samples available, no multisample type passes, NONMASKABLE included.
    if (limits_.maxSamples < 2) return D3DERR_NOTAVAILABLE;
    // NONMASKABLE asks for 2 samples, as samplesFor does, so it passes or fails together with 2
    // samples. Example: maxSamples 8 accepts 2, 4 and 8 but refuses 16.
    int want = type == D3DMULTISAMPLE_NONMASKABLE ? 2 : static_cast<int>(type);
    return want <= limits_.maxSamples ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// Reports one quality level for every supported type. CreateDevice matches this by refusing a
// MultiSampleQuality of 1 or more when multisampling.
HRESULT Direct3D::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL,
                                             D3DMULTISAMPLE_TYPE MultiSampleType, DWORD* pQualityLevels) {
    // Zeroed first, so every failure path leaves a defined quality count.
    if (pQualityLevels) *pQualityLevels = 0;
    if (Adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (DeviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    HRESULT hr = checkMultiSample(SurfaceFormat, MultiSampleType);
    if (FAILED(hr)) return hr;
    // One quality level per type: GL offers no vendor quality settings.
    if (pQualityLevels) *pQualityLevels = 1;
    return D3D_OK;
}

// The adapter format is ignored. Any color-renderable target pairs with any depth format, with no
// comparison of bit depths.
HRESULT Direct3D::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT, D3DFORMAT RenderTargetFormat,
                                         D3DFORMAT DepthStencilFormat) {
    if (Adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (DeviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    const FormatInfo* rt = formatInfo(RenderTargetFormat);
    const FormatInfo* ds = formatInfo(DepthStencilFormat);
    return rt && rt->colorRenderable && ds && ds->depth ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// Zeroes the whole struct first, so every cap not set below reads as zero or unsupported. Texture
// size, anisotropy and color attachments come from the probed limits; the other caps are
// constants.
void Direct3D::fillCaps(D3DCAPS9& caps) const {
    std::memset(&caps, 0, sizeof caps);
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.Caps2 = D3DCAPS2_CANAUTOGENMIPMAP;
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE |
                                 D3DPRESENT_INTERVAL_TWO | D3DPRESENT_INTERVAL_THREE | D3DPRESENT_INTERVAL_FOUR;
    caps.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                   D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
                   D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX |
                   D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_PUREDEVICE;
    caps.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW |
                             D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP |
                             D3DPMISCCAPS_INDEPENDENTWRITEMASKS | D3DPMISCCAPS_SEPARATEALPHABLEND;
    // Anisotropy caps appear only when the probe found a maximum above 1, which needs one of the
    // anisotropy extensions.
    caps.RasterCaps = D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS |
                      D3DPRASTERCAPS_MIPMAPLODBIAS | (limits_.maxAnisotropy > 1.0f ? D3DPRASTERCAPS_ANISOTROPY : 0u);
    caps.ZCmpCaps = caps.AlphaCmpCaps = D3DPCMPCAPS_ALL;
    caps.SrcBlendCaps = caps.DestBlendCaps = 0x3FFFu;
    caps.TextureCaps = D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
    caps.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                             D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR |
                             (limits_.maxAnisotropy > 1.0f
                                  ? D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC
                                  : 0u);
    caps.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                              D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    caps.MaxTextureWidth = caps.MaxTextureHeight = static_cast<DWORD>(limits_.maxTextureSize);
    caps.MaxTextureRepeat = 8192;
    // The aspect ratio limit equals the size limit, so any shape within the maximum texture size
    // passes.
    caps.MaxTextureAspectRatio = static_cast<DWORD>(limits_.maxTextureSize);
    // The float maximum is truncated, so a probed 16.0 reports 16.
    caps.MaxAnisotropy = static_cast<DWORD>(limits_.maxAnisotropy);
    caps.MaxVertexW = 1e10f;
    caps.GuardBandLeft = caps.GuardBandTop = -32768.0f;
    caps.GuardBandRight = caps.GuardBandBottom = 32768.0f;
    caps.StencilCaps = D3DSTENCILCAPS_ALL;
    caps.MaxTextureBlendStages = 8;
    caps.MaxSimultaneousTextures = 8;
    caps.MaxUserClipPlanes = 0;
    caps.MaxPointSize = 256.0f;
    caps.MaxPrimitiveCount = 0xFFFFFFu;
    caps.MaxVertexIndex = 0xFFFFFFu;
    caps.MaxStreams = kMaxStreams;
    caps.MaxStreamStride = 2048;
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps.MaxVertexShaderConst = 256;
    caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    caps.PixelShader1xMaxValue = 65504.0f;
    caps.NumberOfAdaptersInGroup = 1;
    caps.DeclTypes = 0x3FFu;
    // Capped at kMaxRenderTargets even when GL offers more color attachments.
    caps.NumSimultaneousRTs = static_cast<DWORD>(std::min<int>(limits_.maxColorAttachments, kMaxRenderTargets));
    caps.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                                 D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    caps.VS20Caps.NumTemps = caps.PS20Caps.NumTemps = 32;
    caps.VS20Caps.DynamicFlowControlDepth = caps.PS20Caps.DynamicFlowControlDepth = 24;
    caps.VS20Caps.StaticFlowControlDepth = caps.PS20Caps.StaticFlowControlDepth = 4;
    caps.PS20Caps.NumInstructionSlots = 512;
    caps.VertexTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
    caps.MaxVShaderInstructionsExecuted = caps.MaxPShaderInstructionsExecuted = 65535;
    caps.MaxVertexShader30InstructionSlots = caps.MaxPixelShader30InstructionSlots = 32768;
}

// The adapter ordinals are set after fillCaps, because fillCaps zeroes the whole struct.
HRESULT Direct3D::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) {
    if (!pCaps || Adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (DeviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    fillCaps(*pCaps);
    pCaps->AdapterOrdinal = Adapter;
    pCaps->MasterAdapterOrdinal = Adapter;
    return D3D_OK;
}

// Validates the arguments and parameters in turn, then builds and initialises a Device; on every
// failure *ppDevice stays null.
HRESULT Direct3D::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                               D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** ppDevice) {
    if (!ppDevice) return D3DERR_INVALIDCALL;
    *ppDevice = nullptr;
    if (!pp || Adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (DeviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // Example: HARDWARE alone passes, while HARDWARE | MIXED leaves two bits set, so v & (v - 1)
    // is nonzero and the call is invalid.
    const DWORD vertexProcessing = BehaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                                    D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                                    D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one vertex-processing mode must be named.
    if (vertexProcessing == 0 || (vertexProcessing & (vertexProcessing - 1)) != 0) return D3DERR_INVALIDCALL;
    // When there are too many back buffers, the count in pp is clamped to the maximum before
    // failing, so the caller can retry with the corrected value.
    if (pp->BackBufferCount > D3DPRESENT_BACK_BUFFERS_MAX) {
        pp->BackBufferCount = D3DPRESENT_BACK_BUFFERS_MAX;
        return D3DERR_INVALIDCALL;
    }
    // Values outside the DISCARD to COPY range are refused.
    if (pp->SwapEffect < D3DSWAPEFFECT_DISCARD || pp->SwapEffect > D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;
    // A multisampled back buffer is allowed only with DISCARD.
    if (pp->MultiSampleType != D3DMULTISAMPLE_NONE && pp->SwapEffect != D3DSWAPEFFECT_DISCARD)
        return D3DERR_INVALIDCALL;
    const UINT interval = pp->PresentationInterval;
    if (interval != D3DPRESENT_INTERVAL_DEFAULT && interval != D3DPRESENT_INTERVAL_IMMEDIATE &&
        interval != D3DPRESENT_INTERVAL_ONE && interval != D3DPRESENT_INTERVAL_TWO &&
        interval != D3DPRESENT_INTERVAL_THREE && interval != D3DPRESENT_INTERVAL_FOUR)
        return D3DERR_INVALIDCALL;
    // A windowed device may leave the format UNKNOWN, but a fullscreen device must name one.
    if (pp->BackBufferFormat == D3DFMT_UNKNOWN && !pp->Windowed) return D3DERR_INVALIDCALL;
    if (pp->BackBufferFormat != D3DFMT_UNKNOWN && pp->BackBufferFormat != D3DFMT_X8R8G8B8 &&
        pp->BackBufferFormat != D3DFMT_A8R8G8B8 && pp->BackBufferFormat != D3DFMT_R5G6B5)
        return D3DERR_NOTAVAILABLE;
    if (pp->EnableAutoDepthStencil) {
        const FormatInfo* ds = formatInfo(pp->AutoDepthStencilFormat);
        if (!ds || !ds->depth) return D3DERR_INVALIDCALL;
    }
    // Multisampling is checked against X8R8G8B8 whatever back buffer format was chosen. Every
    // failure becomes D3DERR_NOTAVAILABLE, including types above 16 that checkMultiSample calls
    // invalid.
    if (FAILED(checkMultiSample(D3DFMT_X8R8G8B8, pp->MultiSampleType))) return D3DERR_NOTAVAILABLE;
    // Only quality 0 exists, matching the single level that CheckDeviceMultiSampleType reports.
    if (pp->MultiSampleType != D3DMULTISAMPLE_NONE && pp->MultiSampleQuality >= 1) return D3DERR_INVALIDCALL;

    // The device window takes precedence over the focus window; both may be null.
    HWND window = pp->hDeviceWindow ? pp->hDeviceWindow : hFocusWindow;
    // Uses nothrow new, so an allocation failure becomes E_OUTOFMEMORY instead of an exception.
    auto* device = new (std::nothrow) Device(this, Adapter, DeviceType, hFocusWindow, BehaviorFlags, *pp);
    if (!device) return E_OUTOFMEMORY;
    HRESULT hr = device->init(window);
    // A device whose init failed is released rather than deleted, so it leaves through the same
    // path as any other device.
    if (FAILED(hr)) {
        device->Release();
        return hr;
    }
    // The sizes, format and count the device settled on go back to the caller, as in Direct3D.
    const D3DPRESENT_PARAMETERS& chosen = device->presentParameters();
    pp->BackBufferWidth = chosen.BackBufferWidth;
    pp->BackBufferHeight = chosen.BackBufferHeight;
    pp->BackBufferFormat = chosen.BackBufferFormat;
    pp->BackBufferCount = chosen.BackBufferCount;
    *ppDevice = device;
    return D3D_OK;
}

}  // namespace d3d9gl

using namespace d3d9gl;

// Any SDK version other than D3D_SDK_VERSION yields null.
IDirect3D9* Direct3DCreate9(UINT SdkVersion) {
    if (SdkVersion != D3D_SDK_VERSION) return nullptr;
    // With no display SDL falls back to its offscreen driver; that counts as no display unless
    // offscreen rendering was asked for (SDL_VIDEODRIVER=offscreen). An X server that resets
    // after its last client left refuses connections for a moment: try a few times.
    const char* wanted = std::getenv("SDL_VIDEODRIVER");
    // Only the exact value "offscreen" counts as a request; any other driver named in the variable
    // leaves offscreenWanted false.
    const bool offscreenWanted = wanted && std::strcmp(wanted, "offscreen") == 0;
    bool open = false;
    // Makes up to 10 attempts 20 ms apart, so at most 180 ms of waiting. A failed attempt leaves
    // video uninitialised, so success holds exactly one init for shutDown to balance.
    for (int attempt = 0; attempt < 10 && !open; ++attempt) {
        if (attempt > 0) SDL_Delay(20);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) continue;
        const char* driver = SDL_GetCurrentVideoDriver();
        // A null driver name counts as a display. The result is open when offscreen was requested
        // or when SDL picked any driver other than its offscreen one.
        open = offscreenWanted || !driver || std::strcmp(driver, "offscreen") != 0;
        if (!open) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    if (!open) {
        std::fprintf(stderr, "Direct3DCreate9: no display\n");
        return nullptr;
    }
    // The GL implementation does not change while the process runs: probe it once.
    static GlLimits probed;
    static bool haveProbe = false;
    if (!haveProbe) {
        if (!probeLimits(probed)) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return nullptr;
        }
        haveProbe = true;
    }
    // A copy, so the override below changes only this interface and never the cached probe.
    GlLimits limits = probed;
    // A development override to stand in for hardware with fewer (or no) samples.
    if (const char* cap = std::getenv("ORLUNDE_D3D9_MAX_SAMPLES")) {
        // atoi gives 0 for text that is not a number, which turns multisampling off, and a value
        // above the probed maximum has no effect. Example: a probed 8 and "4" give 4.
        limits.maxSamples = std::min(limits.maxSamples, std::atoi(cap));
    }
    auto* d3d = new (std::nothrow) Direct3D(limits);
    // Undoes the video init when allocation fails, so a null result leaves no subsystem reference
    // behind.
    if (!d3d) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return d3d;
}

// Adds every kind's count, so a leaked texture together with its level surfaces shows up as
// several objects.
int d3d9glLiveObjectCount() {
    int total = 0;
    for (int count : d3d9gl::gLiveObjects) total += count;
    return total;
}

int d3d9glLiveObjectCount(D3d9glKind kind) {
    int index = static_cast<int>(kind);
    // Values cast into the enum from outside its range give 0 instead of indexing past the array.
    if (index < 0 || index >= kD3d9glKindCount) return 0;
    return d3d9gl::gLiveObjects[static_cast<size_t>(index)];
}

const char* d3d9glKindName(D3d9glKind kind) {
    int index = static_cast<int>(kind);
    // Uses the same range check; unknown kinds are named "object", so reportReleased always has a
    // word to print.
    if (index < 0 || index >= kD3d9glKindCount) return "object";
    return d3d9gl::kKindNames[index];
}

// Kinds appear in enum order, so interface and device come before texture. Only zero counts are
// skipped, so a negative count would also be listed.
std::string d3d9glLiveObjectSummary() {
    std::string summary;
    for (int i = 0; i < kD3d9glKindCount; ++i) {
        int count = d3d9gl::gLiveObjects[static_cast<size_t>(i)];
        if (count == 0) continue;
        if (!summary.empty()) summary += ", ";
        // The parenthesised part builds a std::string first, because adding a const char* to a
        // string literal does not compile.
        summary += d3d9gl::kKindNames[i] + (" " + std::to_string(count));
    }
    return summary;
}

// ---------------------------------------------------------------------------------------------
// Calls the stand-in does not implement
// ---------------------------------------------------------------------------------------------
namespace {

// Stays off until d3d9glWarnUnimplemented turns it on; only d3d9Unimplemented reads it.
bool gWarnUnimplemented = false;

}  // namespace

void d3d9glWarnUnimplemented(bool on) { gWarnUnimplemented = on; }

// Every unimplemented call returns D3DERR_INVALIDCALL, with or without the warning.
HRESULT d3d9Unimplemented(const char* call) {
    if (gWarnUnimplemented) {
        // Never destroyed: a call may come from a static's destructor at exit.
        static auto* warned = new std::set<std::string>;
        // insert reports whether the name was new, so later calls with the same name print
        // nothing.
        if (warned->insert(call).second) std::fprintf(stderr, "d3d9: %s is not implemented\n", call);
    }
    return D3DERR_INVALIDCALL;
}
