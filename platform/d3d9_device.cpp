// The Direct3D 9 device over one OpenGL 4.5 core context.
// Implements: device creation on an SDL window (or a hidden one of its own), the back buffer as
//   a framebuffer object presented with a flipping blit, fullscreen mode changes, presentation
//   intervals, render targets and depth-stencil surfaces, scenes, Clear, StretchRect (with
//   multisample resolves), ColorFill, viewports, scissor rectangles, the world, view, projection
//   and texture transforms (kept for the built-in vertex stage), streams with instancing
//   frequencies, indices, declarations, texture binding, indexed and plain draws.
// Leaves out: Reset and device loss, additional swap chains, cursors, gamma, user-pointer draws,
//   locking the back buffer, stretching into multisampled surfaces.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9_internal.h"

namespace d3d9gl {

namespace {

// Replaces a pointer held in a binding slot while keeping bind references balanced. The new object
// gains its reference before the slot changes, and the old object loses its reference only after
// the slot already holds the new one, so anything bindUnref triggers sees the updated slot.
template <class T>
void rebind(T*& slot, T* object) {
    // Setting a slot to the object it already holds changes no counts.
    if (slot == object) return;
    if (object) object->bindRef();
    T* old = slot;
    slot = object;
    if (old) old->bindUnref();
}

// Empties a binding slot. The slot is cleared before the old object's reference is dropped, so the
// slot never points at an object whose last bind reference is gone.
template <class T>
void unbind(T*& slot) {
    T* old = slot;
    slot = nullptr;
    if (old) old->bindUnref();
}

// The rectangle covering the whole surface, with right and bottom exclusive: for a 640x480 surface
// this is {0, 0, 640, 480}.
RECT wholeRect(const Surface* s) { return RECT{0, 0, static_cast<LONG>(s->width()), static_cast<LONG>(s->height())}; }

// Accepts only non-empty rectangles with non-negative origins whose exclusive right and bottom
// edges fit the surface. For a 640x480 surface, {0,0,640,480} passes, {0,0,641,480} fails and
// {10,10,10,20} fails as empty. The casts to UINT come after left >= 0 and left < right, so right
// and bottom are already positive.
bool rectInside(const RECT& r, const Surface* s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           static_cast<UINT>(r.right) <= s->width() && static_cast<UINT>(r.bottom) <= s->height();
}

// Converts a Direct3D primitive count into the vertex or index count OpenGL expects. For 4
// primitives, a triangle list gives 12, a triangle strip or fan gives 6, a line list gives 8 and a
// line strip gives 5. An unknown type sets count to 0 and returns 0.
GLenum primitiveMode(D3DPRIMITIVETYPE type, UINT primitives, GLsizei& count) {
    switch (type) {
    case D3DPT_POINTLIST: count = static_cast<GLsizei>(primitives); return GL_POINTS;
    case D3DPT_LINELIST: count = static_cast<GLsizei>(primitives * 2); return GL_LINES;
    case D3DPT_LINESTRIP: count = static_cast<GLsizei>(primitives + 1); return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST: count = static_cast<GLsizei>(primitives * 3); return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP: count = static_cast<GLsizei>(primitives + 2); return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: count = static_cast<GLsizei>(primitives + 2); return GL_TRIANGLE_FAN;
    default: count = 0; return 0;
    }
}

// A depth format carrying stencil must go on the combined depth-stencil attachment, otherwise its
// stencil bits would not be reachable through the framebuffer.
GLenum depthAttachment(const Surface* s) {
    return s->info()->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation and destruction
// ---------------------------------------------------------------------------------------------
Device::Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
               const D3DPRESENT_PARAMETERS& pp)
    : d3d_(d3d), limits_(d3d->limits()), pp_(pp) {
    // Counts live devices, and lastReleased takes the count back down.
    countLive(D3d9glKind::Device, +1);
    // Every transform starts as the identity matrix.
    D3DMATRIX identity{};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    // Transform states index this vector by their enum value. The world matrices start at
    // D3DTS_WORLD and span 256 slots, so the size covers them as well as the lower view,
    // projection and texture states.
    transforms_.assign(D3DTS_WORLD + 256, identity);
    // The device keeps the Direct3D object alive until shutDown releases it.
    d3d_->AddRef();
    creation_.AdapterOrdinal = adapter;
    creation_.DeviceType = type;
    creation_.hFocusWindow = focus;
    creation_.BehaviorFlags = flags;
}

// The order of steps matters here. The back buffer size may come from the adopted window, and a
// hidden window of the device's own needs that size. GL objects need the context to be current,
// and the viewport is taken from target 0, so the back buffer must be bound first. An early
// failure returns with the steps done so far left for shutDown to undo; videoInit_ is set first so
// that shutDown quits the video subsystem.
HRESULT Device::init(HWND window) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return D3DERR_NOTAVAILABLE;
    videoInit_ = true;
    if (HRESULT hr = adoptWindow(window); FAILED(hr)) return hr;
    if (HRESULT hr = settleBackBufferSize(); FAILED(hr)) return hr;
    if (HRESULT hr = createContext(); FAILED(hr)) return hr;
    if (HRESULT hr = enterFullscreen(); FAILED(hr)) return hr;
    createGlObjects();
    if (HRESULT hr = createBackBuffers(); FAILED(hr)) return hr;
    setDefaultStates();
    rebind(targets_[0], backBuffer_);
    // With no automatic depth buffer, autoDepth_ is null and this binds null.
    rebind(depth_, autoDepth_);
    resetViewportToTarget();
    // Marks every state group dirty so that the first draw sends everything.
    dirty_ = ~0u;
    return D3D_OK;
}

// Accepts a caller's window only if it was created with the OpenGL flag, because a GL context
// cannot be made on it otherwise.
HRESULT Device::adoptWindow(HWND window) {
    // createContext makes the hidden window when window_ is still null.
    if (!window) return D3D_OK;  // a hidden window of the device's own comes with the context
    window_ = win32SdlWindow(window);  // the Win32 stand-in's SDL window
    if (!window_) return D3DERR_INVALIDCALL;
    if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_OPENGL)) {
        std::fprintf(stderr, "CreateDevice: the window was not created for OpenGL\n");
        return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// Fills in back-buffer parameters that were left unset and checks the size. A zero width or height
// is allowed only for a windowed device on an adopted window. For example, width 0 and height 600
// on a 1280x720 drawable becomes 1280x600. The size must not exceed the smaller of the texture and
// renderbuffer limits.
HRESULT Device::settleBackBufferSize() {
    if (pp_.BackBufferWidth == 0 || pp_.BackBufferHeight == 0) {
        // A windowed back buffer of size zero takes the client area's size.
        if (!pp_.Windowed || !window_) return D3DERR_INVALIDCALL;
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        if (pp_.BackBufferWidth == 0) pp_.BackBufferWidth = static_cast<UINT>(std::max(0, w));
        if (pp_.BackBufferHeight == 0) pp_.BackBufferHeight = static_cast<UINT>(std::max(0, h));
        if (pp_.BackBufferWidth == 0 || pp_.BackBufferHeight == 0) return D3DERR_INVALIDCALL;
    }
    const UINT maxSize = static_cast<UINT>(std::min(limits_.maxTextureSize, limits_.maxRenderbufferSize));
    if (pp_.BackBufferWidth > maxSize || pp_.BackBufferHeight > maxSize) return D3DERR_NOTAVAILABLE;
    // An unknown format becomes X8R8G8B8 and a zero count becomes 1.
    if (pp_.BackBufferFormat == D3DFMT_UNKNOWN) pp_.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (pp_.BackBufferCount == 0) pp_.BackBufferCount = 1;
    return D3D_OK;
}

// Context attributes are set before the window and the context are created, because SDL reads them
// at creation.
HRESULT Device::createContext() {
    setContextAttributes();
    // With the variable set, the context is created with the debug flag, and synchronous debug
    // output is wired to standard error.
    const bool debugGl = std::getenv("ORLUNDE_GL_DEBUG") != nullptr;
    if (debugGl) SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
    // The hidden window is made at the back-buffer size with the OpenGL flag, and ownsWindow_
    // makes Present skip the blit and lets shutDown destroy the window.
    if (!window_) {
        window_ = SDL_CreateWindow("orlunde", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   static_cast<int>(pp_.BackBufferWidth), static_cast<int>(pp_.BackBufferHeight),
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window_) {
            std::fprintf(stderr, "CreateDevice: no window: %s\n", SDL_GetError());
            return D3DERR_NOTAVAILABLE;
        }
        ownsWindow_ = true;
    }
    context_ = SDL_GL_CreateContext(window_);
    // SDL's GL attributes are process-wide, so the debug flag is cleared again to keep it off
    // contexts created later.
    if (debugGl) SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    if (!context_) {
        std::fprintf(stderr, "CreateDevice: no OpenGL 4.5 core context: %s\n", SDL_GetError());
        return D3DERR_NOTAVAILABLE;
    }
    if (debugGl) {
        // ORLUNDE_GL_DEBUG: every GL error and warning of this context goes to standard error.
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        // Errors are always printed. Other messages are printed unless they are mere
        // notifications. Synchronous output delivers each message during the call that caused it.
        glDebugMessageCallback(
            [](GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message, const void*) {
                if (severity != GL_DEBUG_SEVERITY_NOTIFICATION || type == GL_DEBUG_TYPE_ERROR)
                    std::fprintf(stderr, "GL: %s\n", message);
            },
            nullptr);
    }
    // Immediate presentation never waits for the retrace; the default waits for one.
    const UINT interval = pp_.PresentationInterval;
    // D3DPRESENT_INTERVAL_TWO maps to 2, and DEFAULT, ONE or any other value maps to 1.
    int swap = interval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0
               : interval == D3DPRESENT_INTERVAL_TWO     ? 2
               : interval == D3DPRESENT_INTERVAL_THREE   ? 3
               : interval == D3DPRESENT_INTERVAL_FOUR    ? 4
                                                         : 1;
    // If the driver refuses an interval of 2 to 4, the device falls back to waiting for every
    // retrace. A refused 0 or 1 is left as the driver has it.
    if (SDL_GL_SetSwapInterval(swap) != 0 && swap > 1) SDL_GL_SetSwapInterval(1);
    return D3D_OK;
}

// Only a fullscreen device on an adopted window changes the display mode. The mode uses the
// back-buffer size and refresh rate, and madeFullscreen_ makes shutDown restore windowed mode.
HRESULT Device::enterFullscreen() {
    if (pp_.Windowed || ownsWindow_) return D3D_OK;
    // The requested mode is 24-bit RGB in a 32-bit pixel, matching the default X8R8G8B8 back
    // buffer.
    SDL_DisplayMode mode{};
    mode.format = SDL_PIXELFORMAT_RGB888;
    mode.w = static_cast<int>(pp_.BackBufferWidth);
    mode.h = static_cast<int>(pp_.BackBufferHeight);
    mode.refresh_rate = static_cast<int>(pp_.FullScreen_RefreshRateInHz);
    if (SDL_SetWindowDisplayMode(window_, &mode) != 0 || SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) != 0) {
        std::fprintf(stderr, "CreateDevice: no fullscreen mode %ux%u: %s\n", pp_.BackBufferWidth, pp_.BackBufferHeight,
                     SDL_GetError());
        return D3DERR_NOTAVAILABLE;
    }
    madeFullscreen_ = true;
    return D3D_OK;
}

// Must run with the context current. The draw framebuffer carries the device's targets, the read
// framebuffer is the source of copies and resolves, and the blit framebuffer is the destination
// for StretchRect, ColorFill and the overlay.
void Device::createGlObjects() {
    // Direct3D's conventions: render-target row 0 is the top row, depth runs 0..1.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // With the upper-left clip origin, framebuffer row 0 holds Direct3D row 0, so the rectangles
    // in Clear, StretchRect and ColorFill pass through without flipping.
    glCreateFramebuffers(1, &drawFbo_);
    glCreateFramebuffers(1, &readFbo_);
    glCreateFramebuffers(1, &blitFbo_);
    glCreateVertexArrays(1, &vao_);
    // One sampler object per texture unit.
    glCreateSamplers(static_cast<GLsizei>(kMaxTextureUnits), samplers_.data());
    resetGlState();
}

// The back buffer and the automatic depth buffer belong to the device (no external ref).
HRESULT Device::createBackBuffers() {
    // These surfaces hold only bind references, taken here and dropped in shutDown, so the
    // application's Release calls on them never destroy them. If the depth buffer fails, the back
    // buffer is kept and shutDown releases it.
    const UINT w = pp_.BackBufferWidth, h = pp_.BackBufferHeight;
    HRESULT hr = createRenderbufferSurface(this, 0, w, h, pp_.BackBufferFormat, D3DUSAGE_RENDERTARGET,
                                           pp_.MultiSampleType, &backBuffer_);
    if (FAILED(hr)) return hr;
    backBuffer_->bindRef();
    if (!pp_.EnableAutoDepthStencil) return D3D_OK;
    hr = createRenderbufferSurface(this, 0, w, h, pp_.AutoDepthStencilFormat, D3DUSAGE_DEPTHSTENCIL,
                                   pp_.MultiSampleType, &autoDepth_);
    if (FAILED(hr)) return hr;
    autoDepth_->bindRef();
    return D3D_OK;
}

// Sends the state record a fresh baseline and marks everything dirty, so that the next draw or
// clear rebuilds GL state from the device's own values instead of trusting whatever is in the
// context.
void Device::resetGlState() {
    makeCurrent();
    gl_.reset(vao_, samplers_, {drawFbo_, readFbo_, blitFbo_}, limits_.maxAnisotropy > 1.0f);
    dirty_ = ~0u;
    // One bit per texture unit, all set.
    dirtySamplerUnits_ = (1u << kMaxTextureUnits) - 1;
    dirtyTextureUnits_ = (1u << kMaxTextureUnits) - 1;
    // Forces flushTargets to check framebuffer completeness again.
    drawFboComplete_ = false;
    for (auto& [name, info] : programs_) info.pixelOffsetSet = false;
}

// Copies uniform data into the shared uniform buffer and binds the slice's range to a binding
// point. It refuses a binding outside the record's range, an empty upload, a block larger than the
// GL limit, or a buffer that cannot be made ready. The slice it returns can be bound again later
// with bindUniforms.
bool Device::uploadUniforms(unsigned binding, const void* data, unsigned bytes, D3d9glUniformSlice& slice) {
    if (binding >= GlState::kUniformBindings || bytes == 0 ||
        bytes > static_cast<unsigned>(limits_.maxUniformBlockSize))
        return false;
    makeCurrent();
    // The buffer is prepared with the alignment that uniform ranges need on this context.
    if (!uniforms_.ready(limits_.uniformBufferAlignment, limits_.maxUniformBlockSize)) return false;
    uniforms_.upload(data, bytes, slice);
    gl_.uniformBufferRange(binding, uniforms_.buffer(), uniforms_.offset(slice), slice.size);
    return true;
}

// Rebinds an earlier slice without copying, provided the buffer still holds that slice's data.
// Otherwise it returns false and the caller must upload again.
bool Device::bindUniforms(unsigned binding, const D3d9glUniformSlice& slice) {
    if (binding >= GlState::kUniformBindings || !uniforms_.intact(slice)) return false;
    makeCurrent();
    gl_.uniformBufferRange(binding, uniforms_.buffer(), uniforms_.offset(slice), slice.size);
    return true;
}

// Takes the device apart in reverse of init. Bindings are released while the context is still
// current, because dropping a last bind reference may delete GL objects. SDL teardown then undoes
// only what init did: fullscreen, the device's own window and the video subsystem.
void Device::shutDown() {
    if (context_) {
        makeCurrent();
        // Every slot is emptied with unbind, so no slot keeps pointing at a released object.
        for (auto& t : targets_) unbind(t);
        unbind(depth_);
        for (auto& t : textures_) unbind(t);
        for (auto& s : streams_) unbind(s);
        unbind(indices_);
        unbind(decl_);
        // These drop the references taken in createBackBuffers. Target 0's and depth_'s own bind
        // references were already dropped above.
        if (backBuffer_) backBuffer_->bindUnref();
        if (autoDepth_) autoDepth_->bindUnref();
        uniforms_.release();
        glBindVertexArray(0);
        glDeleteVertexArrays(1, &vao_);
        glDeleteSamplers(static_cast<GLsizei>(kMaxTextureUnits), samplers_.data());
        // resolveFbo_ may still be 0, and OpenGL ignores name 0 on deletion.
        GLuint fbos[] = {drawFbo_, readFbo_, blitFbo_, resolveFbo_};
        glDeleteFramebuffers(4, fbos);
        if (resolveRenderbuffer_) glDeleteRenderbuffers(1, &resolveRenderbuffer_);
        // The context is released from the window before it is deleted.
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
    }
    if (madeFullscreen_) SDL_SetWindowFullscreen(window_, 0);
    if (ownsWindow_ && window_) SDL_DestroyWindow(window_);
    // Balances the SDL_InitSubSystem in init, which also happens when init failed after that call.
    if (videoInit_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    d3d_->Release();
}

// Runs when the last reference goes: the live count drops and GL and SDL resources are freed. The
// object itself is handed to retire with a deleter instead of being deleted here.
void Device::lastReleased() {
    countLive(D3d9glKind::Device, -1);
    shutDown();
    retire(this, [](void* object) { delete static_cast<Device*>(object); });
}

// Binds the device's context to its window on the calling thread.
void Device::makeCurrentSlow() { SDL_GL_MakeCurrent(window_, context_); }

HRESULT Device::GetDirect3D(IDirect3D9** ppD3D9) {
    if (!ppD3D9) return D3DERR_INVALIDCALL;
    d3d_->AddRef();
    *ppD3D9 = d3d_;
    return D3D_OK;
}

// Caps come from the Direct3D object, with both adapter ordinals set to the adapter the device was
// created on.
HRESULT Device::GetDeviceCaps(D3DCAPS9* pCaps) {
    if (!pCaps) return D3DERR_INVALIDCALL;
    d3d_->fillCaps(*pCaps);
    pCaps->AdapterOrdinal = pCaps->MasterAdapterOrdinal = creation_.AdapterOrdinal;
    return D3D_OK;
}

// A fullscreen device reports the mode it set from its present parameters, and a windowed one
// reports the adapter's current mode.
HRESULT Device::GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) {
    if (!pMode || iSwapChain != 0) return D3DERR_INVALIDCALL;
    // The fields are in D3DDISPLAYMODE order: width, height, refresh rate, format.
    if (!pp_.Windowed) {
        *pMode = D3DDISPLAYMODE{pp_.BackBufferWidth, pp_.BackBufferHeight, pp_.FullScreen_RefreshRateInHz,
                                pp_.BackBufferFormat};
        return D3D_OK;
    }
    return d3d_->GetAdapterDisplayMode(creation_.AdapterOrdinal, pMode);
}

// Returns the values stored by the constructor, including the focus window and behaviour flags as
// passed.
HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) {
    if (!pParameters) return D3DERR_INVALIDCALL;
    *pParameters = creation_;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Presentation
// ---------------------------------------------------------------------------------------------
HRESULT Device::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND, const RGNDATA*) {
    // Presents the back buffer. The source rectangle is checked against the back buffer. The
    // overlay is drawn into the back buffer first and the observer runs before any copy. On an
    // adopted window, the back buffer is resolved if it is multisampled, blitted flipped to the
    // default framebuffer and swapped. The window-override and dirty-region arguments are ignored.
    makeCurrent();
    RECT src = wholeRect(backBuffer_);
    // A source rectangle outside the back buffer fails before anything is drawn.
    if (pSourceRect) {
        if (!rectInside(*pSourceRect, backBuffer_)) return D3DERR_INVALIDCALL;
        src = *pSourceRect;
    }
    // The overlay lands in the back buffer itself, so it is part of whatever the blit copies.
    if (overlay_) drawOverlay();
    if (presentObserver_) presentObserver_();
    // A hidden window of the device's own is never swapped.
    if (ownsWindow_) {
        // Nothing is on screen: finishing the submitted work is all a present means here.
        glFlush();
        return D3D_OK;
    }
    // The destination defaults to the whole drawable and is given in top-down window coordinates.
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    RECT dst{0, 0, dw, dh};
    if (pDestRect) dst = *pDestRect;
    // Yields the read framebuffer directly for a single-sample back buffer, or a resolved copy for
    // a multisampled one.
    GLuint fbo = resolveForRead(backBuffer_, GL_COLOR_BUFFER_BIT);
    // Linear filtering is used only when the sizes differ. Equal sizes copy pixel for pixel with
    // nearest filtering.
    const bool scaled = (src.right - src.left) != (dst.right - dst.left) || (src.bottom - src.top) != (dst.bottom - dst.top);
    // The window's framebuffer has its origin at the bottom: flip while copying.
    glBlitNamedFramebuffer(fbo, 0, src.left, src.top, src.right, src.bottom, dst.left, dh - dst.top, dst.right,
                           dh - dst.bottom, GL_COLOR_BUFFER_BIT, scaled ? GL_LINEAR : GL_NEAREST);
    // The blit above flips rows: for a drawable 720 high and a destination {0,0,1280,720}, the
    // destination y runs from 720 down to 0, so back-buffer row 0 lands at the top of the window.
    SDL_GL_SwapWindow(window_);
    return D3D_OK;
}

// Draws the overlay into the back buffer through the blit framebuffer. Every state change goes
// through gl_, so the record stays accurate. Only the viewport and colour mask are marked dirty,
// because those are the draw states changed here.
void Device::drawOverlay() {
    // The back buffer goes on the copy target framebuffer, so that the drawing framebuffer keeps
    // the device's targets; everything set here goes through the record, which stays true.
    const GLenum colour = GL_COLOR_ATTACHMENT0;
    // Slot 0 is the colour attachment.
    gl_.attach(Fbo::Blit, 0, backBuffer_->glImage());
    // Slot 4 is the one this file uses for depth surfaces. Emptying it leaves the overlay without
    // a depth buffer.
    gl_.attach(Fbo::Blit, 4, GlImage{});
    gl_.drawBuffers(Fbo::Blit, 1, &colour);
    gl_.bindDrawFramebuffer(blitFbo_);
    const GLint width = static_cast<GLint>(backBuffer_->width()), height = static_cast<GLint>(backBuffer_->height());
    gl_.viewport(0, 0, width, height);
    gl_.colorMask(0xF);
    // Texture uploads made by the overlay read tightly packed rows.
    gl_.pixelStore(GL_UNPACK_ROW_LENGTH, 0);
    // The callback gets the back-buffer size in pixels.
    overlay_(static_cast<unsigned>(width), static_cast<unsigned>(height));
    // The next draw sets its viewport and colour mask again.
    dirty_ |= kDirtyViewport | kDirtyColorMask;
}

// Each back-buffer index below BackBufferCount returns the same surface with a new reference. The
// output is nulled first, so any failure leaves null.
HRESULT Device::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE, IDirect3DSurface9** ppBackBuffer) {
    if (!ppBackBuffer) return D3DERR_INVALIDCALL;
    *ppBackBuffer = nullptr;
    if (iSwapChain != 0 || iBackBuffer >= pp_.BackBufferCount) return D3DERR_INVALIDCALL;
    backBuffer_->AddRef();
    *ppBackBuffer = backBuffer_;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Targets
// ---------------------------------------------------------------------------------------------
void Device::resetViewportToTarget() {
    // Makes the viewport and the scissor rectangle cover all of target 0, with depth 0..1. The
    // program is marked dirty as well, as SetViewport also does when the viewport changes.
    const Surface* rt = targets_[0];
    viewport_ = D3DVIEWPORT9{0, 0, rt->width(), rt->height(), 0.0f, 1.0f};
    scissorRect_ = RECT{0, 0, static_cast<LONG>(rt->width()), static_cast<LONG>(rt->height())};
    dirty_ |= kDirtyViewport | kDirtyScissor | kDirtyProgram;
}

// Binds a colour target to a slot. The slot must exist both in the device's table and in the
// context's colour-attachment limit. The surface must belong to this device, must not be depth,
// and must have render-target usage. Null unbinds a slot, except slot 0, which must always hold a
// target because viewport checks read its size.
HRESULT Device::SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) {
    // Slots beyond the GL limit are refused here, though GetRenderTarget still reads them as
    // empty.
    const UINT slots = std::min<UINT>(kMaxRenderTargets, static_cast<UINT>(limits_.maxColorAttachments));
    if (RenderTargetIndex >= slots) return D3DERR_INVALIDCALL;
    Surface* s = nullptr;
    if (pRenderTarget) {
        s = dynamic_cast<Surface*>(pRenderTarget);
        // A surface from another device or a depth surface is refused before its description is
        // read.
        if (!s || s->device() != this || s->isDepth()) return D3DERR_INVALIDCALL;
        D3DSURFACE_DESC desc;
        s->GetDesc(&desc);
        if (!(desc.Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    } else if (RenderTargetIndex == 0) {
        return D3DERR_INVALIDCALL;
    }
    // The framebuffer is rebuilt lazily: flushTargets runs at the next clear or draw that sees
    // kDirtyTargets.
    rebind(targets_[RenderTargetIndex], s);
    dirty_ |= kDirtyTargets;
    // Setting target 0 resets the viewport and scissor rectangle to the whole target.
    if (RenderTargetIndex == 0) resetViewportToTarget();
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) {
    if (!ppRenderTarget) return D3DERR_INVALIDCALL;
    *ppRenderTarget = nullptr;
    if (RenderTargetIndex >= kMaxRenderTargets) return D3DERR_INVALIDCALL;
    Surface* s = targets_[RenderTargetIndex];
    if (!s) return D3DERR_NOTFOUND;
    s->AddRef();
    *ppRenderTarget = s;
    return D3D_OK;
}

// Binds a depth surface or, with null, none. With none bound, Clear with the Z or stencil flag
// fails.
HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) {
    Surface* s = nullptr;
    if (pNewZStencil) {
        s = dynamic_cast<Surface*>(pNewZStencil);
        if (!s || s->device() != this || !s->isDepth()) return D3DERR_INVALIDCALL;
    }
    rebind(depth_, s);
    dirty_ |= kDirtyTargets;
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) {
    if (!ppZStencilSurface) return D3DERR_INVALIDCALL;
    *ppZStencilSurface = nullptr;
    if (!depth_) return D3DERR_NOTFOUND;
    depth_->AddRef();
    *ppZStencilSurface = depth_;
    return D3D_OK;
}

// Only tracks whether a scene is open. Draws do not check it, but StretchRect refuses depth copies
// inside a scene.
HRESULT Device::BeginScene() {
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

// Clears the bound targets within the viewport, the scissor rectangle when it is on, and each
// given rectangle. For example, a viewport 800x600 at the origin, a scissor rectangle
// {100,100,300,300} that is on, and a rectangle {200,50,900,250} give a cleared area of
// {200,100,300,250}.
HRESULT Device::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) {
    // Flags must be non-zero and contain nothing beyond target, Z and stencil.
    if (Flags == 0 || (Flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return D3DERR_INVALIDCALL;
    if (Count > 0 && !pRects) return D3DERR_INVALIDCALL;
    // Z and stencil clears need a depth surface.
    if ((Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth_) return D3DERR_INVALIDCALL;
    // The check above guarantees depth_ is not null whenever the stencil flag is set.
    if ((Flags & D3DCLEAR_STENCIL) && !depth_->info()->stencil) return D3DERR_INVALIDCALL;
    makeCurrent();
    if (dirty_ & kDirtyTargets) flushTargets();
    // Fails without touching any pixel when the target combination does not form a complete
    // framebuffer.
    if (!drawFboComplete_) return D3DERR_INVALIDCALL;

    // Clears reach the viewport (and the scissor rectangle when it is on) with every mask open.
    RECT area{static_cast<LONG>(viewport_.X), static_cast<LONG>(viewport_.Y),
              static_cast<LONG>(viewport_.X + viewport_.Width), static_cast<LONG>(viewport_.Y + viewport_.Height)};
    if (renderStates_[D3DRS_SCISSORTESTENABLE]) {
        area.left = std::max(area.left, scissorRect_.left);
        area.top = std::max(area.top, scissorRect_.top);
        area.right = std::min(area.right, scissorRect_.right);
        area.bottom = std::min(area.bottom, scissorRect_.bottom);
    }
    // GL clears obey the write masks, so every mask is opened for the clear.
    gl_.colorMask(0xF);
    gl_.depthMask(true);
    gl_.stencilWriteMask(0xFFu);
    gl_.enable(GlCap::Scissor, true);
    // The next draw sets its own masks and scissor again.
    dirty_ |= kDirtyColorMask | kDirtyDepth | kDirtyStencil | kDirtyScissor;

    // The Z value is clamped to 0..1 and the stencil value keeps only its low 8 bits: a stencil of
    // 0x1FF clears to 0xFF.
    const std::array<float, 4> rgba = colorToFloats(Color);
    const float depth = std::clamp(Z, 0.0f, 1.0f);
    const GLint stencil = static_cast<GLint>(Stencil & 0xFF);
    // With no rectangles, the loop runs once over the whole area.
    const DWORD rects = Count > 0 ? Count : 1;
    for (DWORD i = 0; i < rects; ++i) {
        RECT r = area;
        if (Count > 0) {
            r.left = std::max(r.left, pRects[i].x1);
            r.top = std::max(r.top, pRects[i].y1);
            r.right = std::min(r.right, pRects[i].x2);
            r.bottom = std::min(r.bottom, pRects[i].y2);
        }
        // A rectangle that misses the area is skipped, and it is not an error.
        if (r.left >= r.right || r.top >= r.bottom) continue;
        gl_.scissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        if (Flags & D3DCLEAR_TARGET) {
            // Each bound colour target is cleared at its own draw-buffer index.
            for (UINT t = 0; t < kMaxRenderTargets; ++t) {
                if (targets_[t]) glClearNamedFramebufferfv(drawFbo_, GL_COLOR, static_cast<GLint>(t), rgba.data());
            }
        }
        // When both Z and stencil are cleared, a single depth-stencil clear writes both.
        const bool z = Flags & D3DCLEAR_ZBUFFER, s = Flags & D3DCLEAR_STENCIL;
        if (z && s)
            glClearNamedFramebufferfi(drawFbo_, GL_DEPTH_STENCIL, 0, depth, stencil);
        else if (z)
            glClearNamedFramebufferfv(drawFbo_, GL_DEPTH, 0, &depth);
        else if (s)
            glClearNamedFramebufferiv(drawFbo_, GL_STENCIL, 0, &stencil);
    }
    // Only colour clears mark the targets as changed.
    if (Flags & D3DCLEAR_TARGET) afterDraw();
    return D3D_OK;
}

// Copies between two surfaces of this device with a blit. The source and destination must differ
// and be of the same kind, colour or depth. The destination must be a render target or a
// depth-stencil surface, and both rectangles must lie inside their surfaces.
HRESULT Device::StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestSurface,
                            const RECT* pDestRect, D3DTEXTUREFILTERTYPE Filter) {
    auto* src = dynamic_cast<Surface*>(pSourceSurface);
    auto* dst = dynamic_cast<Surface*>(pDestSurface);
    // Copying a surface onto itself is refused.
    if (!src || !dst || src == dst || src->device() != this || dst->device() != this) return D3DERR_INVALIDCALL;
    if (Filter != D3DTEXF_NONE && Filter != D3DTEXF_POINT && Filter != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
    if (src->isDepth() != dst->isDepth()) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC dd;
    dst->GetDesc(&dd);
    // Depth surfaces pass this test through their depth-stencil usage.
    if (!(dd.Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))) return D3DERR_INVALIDCALL;
    RECT sr = pSourceRect ? *pSourceRect : wholeRect(src);
    RECT dr = pDestRect ? *pDestRect : wholeRect(dst);
    if (!rectInside(sr, src) || !rectInside(dr, dst)) return D3DERR_INVALIDCALL;
    const bool scaled = (sr.right - sr.left) != (dr.right - dr.left) || (sr.bottom - sr.top) != (dr.bottom - dr.top);
    // A multisampled destination takes only an unscaled copy from a source with the same sample
    // count.
    if (dst->samples() > 0 && (src->samples() != dst->samples() || scaled)) return D3DERR_INVALIDCALL;
    // Depth copies must be unscaled, keep the format and happen outside a scene.
    if (src->isDepth() && (scaled || src->format() != dst->format() || inScene_)) return D3DERR_INVALIDCALL;

    makeCurrent();
    // A depth copy also carries stencil when the source format has it.
    const GLbitfield mask = src->isDepth() ? (GL_DEPTH_BUFFER_BIT | (src->info()->stencil ? GL_STENCIL_BUFFER_BIT : 0))
                                           : GL_COLOR_BUFFER_BIT;
    // Normally the source goes straight onto the read framebuffer.
    GLuint from = readFbo_;
    // resolveForRead blits the whole source into a single-sample copy of the same size, so sr
    // still addresses the right pixels in that copy.
    if (src->samples() > 0 && dst->samples() == 0 && scaled) {
        from = resolveForRead(src, mask);  // resolve first: a multisample blit cannot scale
    } else {
        // This covers single-sample sources and unscaled multisample sources; a same-size blit
        // into a single-sample destination resolves the samples itself.
        gl_.attach(Fbo::Read, src->isDepth() ? 4 : 0, src->glImage());
    }
    // The destination goes on the blit framebuffer, leaving the draw framebuffer with the device's
    // targets.
    gl_.attach(Fbo::Blit, dst->isDepth() ? 4 : 0, dst->glImage());
    // Copies ignore the scissor test in Direct3D; the next draw sets it again.
    gl_.enable(GlCap::Scissor, false);
    dirty_ |= kDirtyScissor;
    // Only scaled colour copies filter linearly. GL blits of depth or stencil allow nearest
    // filtering only.
    const GLenum filter = (Filter == D3DTEXF_LINEAR && scaled && !src->isDepth()) ? GL_LINEAR : GL_NEAREST;
    glBlitNamedFramebuffer(from, blitFbo_, sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                           mask, filter);
    // The destination is told that its contents changed.
    dst->contentsChanged();
    return D3D_OK;
}

// Fills a rectangle of a colour render-target surface. The surface is attached to the blit
// framebuffer and cleared under a scissor set to the rectangle, so the device's bound targets are
// left untouched.
HRESULT Device::ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) {
    auto* s = dynamic_cast<Surface*>(pSurface);
    if (!s || s->device() != this || s->isDepth()) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc;
    s->GetDesc(&desc);
    if (!(desc.Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    RECT r = pRect ? *pRect : wholeRect(s);
    if (!rectInside(r, s)) return D3DERR_INVALIDCALL;
    makeCurrent();
    // Attaching the surface here means it need not be bound as a render target.
    gl_.attach(Fbo::Blit, 0, s->glImage());
    gl_.colorMask(0xF);
    gl_.enable(GlCap::Scissor, true);
    // The clear below is limited to this scissor box. Both the scissor and the colour mask are
    // marked dirty for the next draw.
    gl_.scissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    dirty_ |= kDirtyColorMask | kDirtyScissor;
    const std::array<float, 4> rgba = colorToFloats(color);
    glClearNamedFramebufferfv(blitFbo_, GL_COLOR, 0, rgba.data());
    s->contentsChanged();
    return D3D_OK;
}

// Makes a surface readable as a single-sample framebuffer and returns that framebuffer. A
// single-sample surface is simply attached to the read framebuffer. A multisampled one is resolved
// in full into a cached single-sample renderbuffer, which is made again when the size or format
// changes: a 1280x720 resolve followed by a 640x480 one recreates it, and a second 640x480 one
// reuses it.
GLuint Device::resolveForRead(Surface* surface, GLbitfield mask) {
    // Blits obey the scissor test, so it is turned off and marked for the next draw to set again.
    gl_.enable(GlCap::Scissor, false);
    dirty_ |= kDirtyScissor;
    const bool depth = surface->isDepth();
    gl_.attach(Fbo::Read, depth ? 4 : 0, surface->glImage());
    // A single-sample surface needs no resolve.
    if (surface->samples() == 0) return readFbo_;
    const GLenum format = surface->info()->internalFormat;
    // The cache is reused only for the same size and internal format.
    if (!resolveFbo_ || resolveWidth_ != surface->width() || resolveHeight_ != surface->height() ||
        resolveFormat_ != format) {
        if (resolveRenderbuffer_) glDeleteRenderbuffers(1, &resolveRenderbuffer_);
        if (!resolveFbo_) glCreateFramebuffers(1, &resolveFbo_);
        glCreateRenderbuffers(1, &resolveRenderbuffer_);
        glNamedRenderbufferStorage(resolveRenderbuffer_, format, static_cast<GLsizei>(surface->width()),
                                   static_cast<GLsizei>(surface->height()));
        // Both attachment points are emptied first, so a colour resolve and a depth resolve never
        // sit on the framebuffer together.
        glNamedFramebufferRenderbuffer(resolveFbo_, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
        glNamedFramebufferRenderbuffer(resolveFbo_, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        glNamedFramebufferRenderbuffer(resolveFbo_, depth ? depthAttachment(surface) : GL_COLOR_ATTACHMENT0,
                                       GL_RENDERBUFFER, resolveRenderbuffer_);
        // A new framebuffer draws and reads colour attachment 0, which is all it ever has.
        resolveWidth_ = surface->width();
        resolveHeight_ = surface->height();
        resolveFormat_ = format;
    }
    const GLint w = static_cast<GLint>(surface->width()), h = static_cast<GLint>(surface->height());
    // The whole surface is resolved, whatever part the caller will read.
    glBlitNamedFramebuffer(readFbo_, resolveFbo_, 0, 0, w, h, 0, 0, w, h, mask, GL_NEAREST);
    return resolveFbo_;
}

// Reads a colour surface into 32-bit ARGB pixels, one uint32_t per pixel and rows tightly packed.
// BGRA with 8_8_8_8_REV packs each pixel as 0xAARRGGBB in a uint32_t. Because framebuffer row 0
// holds Direct3D row 0, the first row in the vector is the surface's top row.
HRESULT Device::readSurface(Surface* surface, std::vector<uint32_t>& argb) {
    if (surface->isDepth()) return D3DERR_INVALIDCALL;
    makeCurrent();
    GLuint fbo = resolveForRead(surface, GL_COLOR_BUFFER_BIT);
    gl_.bindReadFramebuffer(fbo);
    // Rows of w times 4 bytes always meet an alignment of 4, so no padding appears between rows.
    gl_.pixelStore(GL_PACK_ALIGNMENT, 4);
    gl_.pixelStore(GL_PACK_ROW_LENGTH, 0);
    const UINT w = surface->width(), h = surface->height();
    argb.assign(static_cast<size_t>(w) * h, 0);
    // The bounded read never writes past the vector.
    glReadnPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                  static_cast<GLsizei>(argb.size() * sizeof(uint32_t)), argb.data());
    // A scratch framebuffer left bound for reading would be revalidated, and found empty, once
    // its surface is gone.
    gl_.bindReadFramebuffer(0);
    // For formats flagged opaque, alpha is forced to 0xFF, whatever the read returned.
    if (surface->info()->opaque) {
        for (uint32_t& p : argb) p |= 0xFF000000u;
    }
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Viewport and scissor
// ---------------------------------------------------------------------------------------------
HRESULT Device::SetViewport(const D3DVIEWPORT9* vp) {
    // The viewport must have a non-zero size and fit inside target 0. For an 800x600 target, X=700
    // with Width=200 reaches 900 and fails. Depth values must lie in 0..1, and a NaN fails because
    // every comparison with it is false.
    if (!vp) return D3DERR_INVALIDCALL;
    const Surface* rt = targets_[0];
    if (vp->Width == 0 || vp->Height == 0 || vp->X + vp->Width > rt->width() || vp->Y + vp->Height > rt->height() ||
        vp->X > rt->width() || vp->Y > rt->height())
        return D3DERR_INVALIDCALL;
    if (!(vp->MinZ >= 0.0f && vp->MinZ <= 1.0f && vp->MaxZ >= 0.0f && vp->MaxZ <= 1.0f)) return D3DERR_INVALIDCALL;
    // An identical viewport leaves the dirty bits alone.
    if (std::memcmp(vp, &viewport_, sizeof viewport_) == 0) return D3D_OK;
    viewport_ = *vp;
    dirty_ |= kDirtyViewport | kDirtyProgram;
    return D3D_OK;
}

namespace {

// Index of a transform state in Device::transforms_, -1 for values Direct3D 9 does not define.
int transformSlot(D3DTRANSFORMSTATETYPE state) {
    // The index is the enum value itself. View and projection are small values, the eight texture
    // matrices start at D3DTS_TEXTURE0, and the 256 world matrices start at D3DTS_WORLD. The
    // vector sized in the constructor covers all of them.
    const DWORD s = static_cast<DWORD>(state);
    if (s == D3DTS_VIEW || s == D3DTS_PROJECTION) return static_cast<int>(s);
    // Only the eight texture matrices from D3DTS_TEXTURE0 are accepted.
    if (s >= D3DTS_TEXTURE0 && s < D3DTS_TEXTURE0 + 8) return static_cast<int>(s);
    // The world matrices run from D3DTS_WORLD for 256 slots, the last index the constructor's
    // vector has.
    if (s >= D3DTS_WORLD && s < D3DTS_WORLD + 256) return static_cast<int>(s);
    return -1;
}

}  // namespace

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
    // Every set transform marks the program dirty, because the built-in vertex stage reads these
    // matrices.
    const int slot = transformSlot(State);
    if (slot < 0 || !pMatrix) return D3DERR_INVALIDCALL;
    transforms_[static_cast<size_t>(slot)] = *pMatrix;
    dirty_ |= kDirtyProgram;
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) {
    const int slot = transformSlot(State);
    if (slot < 0 || !pMatrix) return D3DERR_INVALIDCALL;
    *pMatrix = transforms_[static_cast<size_t>(slot)];
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* pViewport) {
    if (!pViewport) return D3DERR_INVALIDCALL;
    *pViewport = viewport_;
    return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* pRect) {
    // An empty rectangle is accepted, but an inverted one is not. It is not checked against the
    // target size.
    if (!pRect || pRect->left > pRect->right || pRect->top > pRect->bottom) return D3DERR_INVALIDCALL;
    scissorRect_ = *pRect;
    dirty_ |= kDirtyScissor;
    return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* pRect) {
    if (!pRect) return D3DERR_INVALIDCALL;
    *pRect = scissorRect_;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Vertex input, textures
// ---------------------------------------------------------------------------------------------
HRESULT Device::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                                UINT Stride) {
    // Binds a vertex buffer with its offset and stride. Null unbinds the buffer but still stores
    // the offset and stride. Setting an unchanged triple returns without marking vertex input
    // dirty.
    if (StreamNumber >= kMaxStreams) return D3DERR_INVALIDCALL;
    VertexBuffer* vb = nullptr;
    if (pStreamData) {
        vb = dynamic_cast<VertexBuffer*>(pStreamData);
        if (!vb || vb->device() != this) return D3DERR_INVALIDCALL;
    }
    // Comparing all three values first avoids rebuilding vertex input for repeated identical
    // calls.
    if (streams_[StreamNumber] == vb && streamOffset_[StreamNumber] == OffsetInBytes &&
        streamStride_[StreamNumber] == Stride)
        return D3D_OK;
    rebind(streams_[StreamNumber], vb);
    streamOffset_[StreamNumber] = OffsetInBytes;
    streamStride_[StreamNumber] = Stride;
    dirty_ |= kDirtyVertexInput;
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes,
                                UINT* pStride) {
    if (!ppStreamData || !pOffsetInBytes || !pStride) return D3DERR_INVALIDCALL;
    *ppStreamData = nullptr;
    if (StreamNumber >= kMaxStreams) return D3DERR_INVALIDCALL;
    if (VertexBuffer* vb = streams_[StreamNumber]) {
        vb->AddRef();
        *ppStreamData = vb;
    }
    *pOffsetInBytes = streamOffset_[StreamNumber];
    *pStride = streamStride_[StreamNumber];
    return D3D_OK;
}

// The top two bits of Setting are the indexed-data and instance-data flags, and the low 30 bits
// are the count. Both flags at once or a zero count is refused, and stream 0 cannot carry instance
// data. For example, INDEXEDDATA with a count of 10 on stream 0 makes DrawIndexedPrimitive draw 10
// instances.
HRESULT Device::SetStreamSourceFreq(UINT StreamNumber, UINT Setting) {
    if (StreamNumber >= kMaxStreams) return D3DERR_INVALIDCALL;
    const bool indexed = Setting & D3DSTREAMSOURCE_INDEXEDDATA, instance = Setting & D3DSTREAMSOURCE_INSTANCEDATA;
    if ((indexed && instance) || (Setting & 0x3FFFFFFFu) == 0) return D3DERR_INVALIDCALL;
    if (StreamNumber == 0 && instance) return D3DERR_INVALIDCALL;
    if (streamFreq_[StreamNumber] == Setting) return D3D_OK;
    streamFreq_[StreamNumber] = Setting;
    dirty_ |= kDirtyVertexInput;
    return D3D_OK;
}

HRESULT Device::GetStreamSourceFreq(UINT StreamNumber, UINT* pSetting) {
    if (!pSetting || StreamNumber >= kMaxStreams) return D3DERR_INVALIDCALL;
    *pSetting = streamFreq_[StreamNumber];
    return D3D_OK;
}

// Binds an index buffer of this device, or none with null. An unchanged buffer returns early.
HRESULT Device::SetIndices(IDirect3DIndexBuffer9* pIndexData) {
    IndexBuffer* ib = nullptr;
    if (pIndexData) {
        ib = dynamic_cast<IndexBuffer*>(pIndexData);
        if (!ib || ib->device() != this) return D3DERR_INVALIDCALL;
    }
    // The same buffer leaves vertex input clean.
    if (indices_ == ib) return D3D_OK;
    rebind(indices_, ib);
    dirty_ |= kDirtyVertexInput;
    return D3D_OK;
}

// The caller gets a new reference, or null when no index buffer is bound.
HRESULT Device::GetIndices(IDirect3DIndexBuffer9** ppIndexData) {
    if (!ppIndexData) return D3DERR_INVALIDCALL;
    *ppIndexData = indices_;
    if (indices_) indices_->AddRef();
    return D3D_OK;
}

// Binds a vertex declaration of this device. A change also dirties the program, since the built-in
// vertex stage depends on the vertex format.
HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) {
    VertexDecl* decl = nullptr;
    if (pDecl) {
        decl = dynamic_cast<VertexDecl*>(pDecl);
        if (!decl || decl->device() != this) return D3DERR_INVALIDCALL;
    }
    if (decl_ == decl) return D3D_OK;
    rebind(decl_, decl);
    dirty_ |= kDirtyVertexInput | kDirtyProgram;  // the built-in vertex stage follows the format
    return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) {
    if (!ppDecl) return D3DERR_INVALIDCALL;
    *ppDecl = decl_;
    if (decl_) decl_->AddRef();
    return D3D_OK;
}

// Binds a texture to the unit stageUnit gives for the stage, where a negative unit means an
// invalid stage. Textures in system-memory or scratch pools are refused. boundTextureUnits_ keeps
// one bit per occupied unit, and dirtyTextureUnits_ marks the unit for the next draw.
HRESULT Device::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
    const int unit = stageUnit(Stage);
    if (unit < 0) return D3DERR_INVALIDCALL;
    // The same pointer returns before any checks, so rebinding the bound texture is free.
    if (static_cast<IDirect3DBaseTexture9*>(textures_[unit]) == pTexture) return D3D_OK;
    Texture* t = nullptr;
    if (pTexture) {
        t = dynamic_cast<Texture*>(pTexture);
        if (!t || t->device() != this || t->pool() == D3DPOOL_SYSTEMMEM || t->pool() == D3DPOOL_SCRATCH)
            return D3DERR_INVALIDCALL;
    }
    rebind(textures_[unit], t);
    // Setting or clearing the unit's bit keeps boundTextureUnits_ equal to the set of non-null
    // slots.
    if (t)
        boundTextureUnits_ |= 1u << unit;
    else
        boundTextureUnits_ &= ~(1u << unit);
    dirtyTextureUnits_ |= 1u << unit;
    dirty_ |= kDirtyTextures;
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) {
    if (!ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    const int unit = stageUnit(Stage);
    if (unit < 0) return D3DERR_INVALIDCALL;
    if (Texture* t = textures_[unit]) {
        t->AddRef();
        *ppTexture = t;
    }
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Draws
// ---------------------------------------------------------------------------------------------
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT, UINT,
                                     UINT startIndex, UINT primCount) {
    // Draws from the bound index buffer. The index count comes from primitiveMode, and the range
    // is checked against the buffer's size in 64-bit arithmetic so that large values cannot wrap.
    // For example, 50 triangles of 16-bit indices from index 100 read (100 + 150) * 2 = 500 bytes.
    // MinVertexIndex and NumVertices are ignored.
    GLsizei count = 0;
    const GLenum mode = primitiveMode(PrimitiveType, primCount, count);
    // An unknown type, zero primitives or no index buffer fails the draw.
    if (!mode || primCount == 0 || !indices_) return D3DERR_INVALIDCALL;
    const bool wide = indices_->format() == D3DFMT_INDEX32;
    const UINT indexSize = wide ? 4u : 2u;
    // Never read past the index buffer.
    const uint64_t end = (static_cast<uint64_t>(startIndex) + static_cast<uint64_t>(count)) * indexSize;
    if (end > indices_->size()) return D3DERR_INVALIDCALL;
    // Instancing comes from stream 0's indexed-data flag, with the instance count in its low 30
    // bits.
    const bool instanced = streamFreq_[0] & D3DSTREAMSOURCE_INDEXEDDATA;
    makeCurrent();
    if (!flush(instanced)) return D3DERR_INVALIDCALL;
    // With an element buffer bound, OpenGL takes this pointer as a byte offset into it.
    const void* offset = reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * indexSize);
    const GLenum type = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    if (instanced) {
        const GLsizei instances = static_cast<GLsizei>(streamFreq_[0] & 0x3FFFFFFFu);
        glDrawElementsInstancedBaseVertex(mode, count, type, offset, instances, BaseVertexIndex);
    } else {
        glDrawElementsBaseVertex(mode, count, type, offset, BaseVertexIndex);
    }
    afterDraw();
    return D3D_OK;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) {
    GLsizei count = 0;
    const GLenum mode = primitiveMode(PrimitiveType, PrimitiveCount, count);
    // An unknown type or zero primitives fails before any state is sent.
    if (!mode || PrimitiveCount == 0) return D3DERR_INVALIDCALL;
    makeCurrent();
    // Instancing frequencies apply to indexed draws only.
    if (!flush(false)) return D3DERR_INVALIDCALL;
    // Vertices are taken in order from StartVertex, through the streams set up by flush.
    glDrawArrays(mode, static_cast<GLint>(StartVertex), count);
    afterDraw();
    return D3D_OK;
}

// Every bound colour target is told its contents changed after a draw or a colour clear. The depth
// surface is not told.
void Device::afterDraw() {
    for (Surface* t : targets_) {
        if (t) t->contentsChanged();
    }
}

}  // namespace d3d9gl
