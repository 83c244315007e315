// Direct3D 9 resources over GL objects, and the device calls that create them.
// Implements: reference counting of device children, textures (immutable GL storage, CPU locks
//   of managed, system-memory and dynamic textures, automatic mipmaps), surfaces (texture levels,
//   renderbuffer render targets and depth-stencil surfaces), vertex and index buffers (CPU copy,
//   orphaning uploads), vertex declarations (D3DDECLTYPE to GL attribute formats).
// Leaves out: locking render targets and depth surfaces, compressed formats, private data,
//   resource priorities, shared handles.
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/d3d9_internal.h"

namespace d3d9gl {

// ---------------------------------------------------------------------------------------------
// Reference counting
// ---------------------------------------------------------------------------------------------
template <class Iface>
Child<Iface>::Child(Device* device, ULONG externalRefs) : device_(device) {
    // The count starts at the caller's external references; objects made with none, such as
    // texture levels, take no device reference here.
    refs_ = externalRefs;
    countLive(kindOf<Iface>(), +1);
    // One device reference stands for all external references of this object, not one per
    // reference.
    if (refs_ > 0) device_->AddRef();
}

// Only texture levels are deleted directly (by their texture); everything else was retired.
template <class Iface>
Child<Iface>::~Child() {
    // released_ is set only by retireSelf, which has already counted the object down, so this
    // branch catches just the objects deleted directly and the live count drops once per object.
    if (!released_) countLive(kindOf<Iface>(), -1);
}

template <class Iface>
void Child<Iface>::retireSelf() {
    // Setting released_ first turns any later AddRef or Release into a stale call rather than a
    // second retirement.
    released_ = true;
    countLive(kindOf<Iface>(), -1);
    // GL objects are freed now; deleting the C++ object is left to retire, with a deleter that
    // casts back to this Child type, so the object stays readable for staleCall reports.
    releaseResources();
    retire(this, [](void* object) { delete static_cast<Child*>(object); });
}

template <class Iface>
ULONG Child<Iface>::AddRef() {
    // Like RefCounted, a released object answers 0 and reports the call.
    if (released_) {
        staleCall("AddRef");
        return 0;
    }
    // Going from 0 to 1 takes back the device reference dropped at the last Release, as when an
    // object kept alive only by a binding is referenced again.
    if (refs_++ == 0) device_->AddRef();
    return refs_;
}

template <class Iface>
ULONG Child<Iface>::Release() {
    // No reference left to give back: the object is gone, or lives on only while bound.
    if (released_ || refs_ == 0) {
        staleCall("Release");
        return 0;
    }
    ULONG left = --refs_;
    if (left == 0) {
        // The device reference goes last: releasing this object needs the device's context.
        Device* device = device_;
        // A bound object is not retired yet: bindUnref retires it when the last binding goes while
        // the count is still zero. Example: bound once and released to 0, bind_ stays 1; the later
        // bindUnref drops it to 0 and retires.
        if (bind_ == 0) retireSelf();
        // The device pointer was read into a local before retireSelf, so this call does not depend
        // on the retired object's members.
        device->Release();
    }
    return left;
}

template <class Iface>
void Child<Iface>::bindUnref() {
    // bind_ counts bindings apart from refs_; it only decrements while positive, so an unmatched
    // bindUnref changes nothing.
    if (bind_ > 0 && --bind_ == 0 && refs_ == 0) retireSelf();
}

template <class Iface>
HRESULT Child<Iface>::GetDevice(IDirect3DDevice9** ppDevice) {
    if (!ppDevice) return D3DERR_INVALIDCALL;
    // The returned device carries a new reference that the caller must release.
    device_->AddRef();
    *ppDevice = device_;
    return D3D_OK;
}

// The member templates are defined in this file, so each interface that derives from Child gets an
// explicit instantiation here.
template class Child<IDirect3DSurface9>;
template class Child<IDirect3DTexture9>;
template class Child<IDirect3DVertexBuffer9>;
template class Child<IDirect3DIndexBuffer9>;
template class Child<IDirect3DVertexDeclaration9>;

namespace {

// Rounds a row's byte width up to a multiple of 4. Example: 5 pixels of 2 bytes give 10 bytes, and
// (10 + 3) & ~3 = 12.
UINT alignedPitch(UINT width, UINT bpp) { return (width * bpp + 3u) & ~3u; }

// Accepts only non-empty rectangles wholly inside width by height, with right and bottom
// exclusive; the unsigned casts run only after left and top are known non-negative and right and
// bottom exceed them, so they never see a negative value.
bool validRect(const RECT& r, UINT width, UINT height) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && static_cast<UINT>(r.right) <= width &&
           static_cast<UINT>(r.bottom) <= height;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------------------------
Surface::Surface(Device* device, ULONG externalRefs, UINT width, UINT height, D3DFORMAT format, DWORD usage,
                 D3DMULTISAMPLE_TYPE ms, GLuint renderbuffer, int samples)
    : Child(device, externalRefs),
      width_(width),
      height_(height),
      format_(format),
      info_(formatInfo(format)),
      usage_(usage),
      ms_(ms),
      renderbuffer_(renderbuffer),
      samples_(samples) {}

// A texture level has no renderbuffer and no references of its own; format, format info and usage
// come from the container, and the texture's surfaces_ table owns it.
Surface::Surface(Texture* container, UINT level, UINT width, UINT height)
    : Child(container->device(), 0),
      container_(container),
      level_(level),
      width_(width),
      height_(height),
      format_(container->format()),
      info_(container->info()),
      usage_(container->usage()) {}

// A texture level is deleted by its texture, which has already been retired.
Surface::~Surface() {
    // released_ is false only for a level deleted by its texture, so its forget step runs here
    // instead of in retireSelf.
    if (!released_) releaseResources();
}

// The device's context is made current before any GL call; a texture level has no renderbuffer, so
// for it only the device's forgetSurface applies.
void Surface::releaseResources() {
    device_->makeCurrent();
    device_->forgetSurface(this);
    if (renderbuffer_) glDeleteRenderbuffers(1, &renderbuffer_);
}

// A texture level shares the reference count of its texture.
ULONG Surface::AddRef() { return container_ ? container_->AddRef() : Child::AddRef(); }
ULONG Surface::Release() { return container_ ? container_->Release() : Child::Release(); }
// Binding a level binds its texture, so the texture survives its last Release while any of its
// levels is bound.
void Surface::bindRef() {
    if (container_)
        container_->bindRef();
    else
        Child::bindRef();
}
// Mirrors bindRef, so each binding of a level is given back to the same object that took it.
void Surface::bindUnref() {
    if (container_)
        container_->bindUnref();
    else
        Child::bindUnref();
}

// The interface ID is not checked: a level always returns its texture with a new reference, and a
// standalone surface gets E_NOINTERFACE with the output set to null.
HRESULT Surface::GetContainer(REFIID, void** ppContainer) {
    if (!ppContainer) return D3DERR_INVALIDCALL;
    *ppContainer = nullptr;
    if (!container_) return E_NOINTERFACE;
    container_->AddRef();
    *ppContainer = static_cast<IDirect3DTexture9*>(container_);
    return D3D_OK;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    pDesc->Format = format_;
    pDesc->Type = D3DRTYPE_SURFACE;
    pDesc->Usage = usage_;
    // Standalone render-target and depth surfaces report D3DPOOL_DEFAULT; a level reports its
    // texture's pool.
    pDesc->Pool = container_ ? container_->pool() : D3DPOOL_DEFAULT;
    pDesc->MultiSampleType = ms_;
    // Quality is reported as 0; createSurface refuses any other quality.
    pDesc->MultiSampleQuality = 0;
    pDesc->Width = width_;
    pDesc->Height = height_;
    return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    // Only texture levels can be locked; the request is forwarded with this level's index, so the
    // checks and lock state live in the texture.
    if (!container_) return D3DERR_INVALIDCALL;
    return container_->LockRect(level_, pLockedRect, pRect, Flags);
}

HRESULT Surface::UnlockRect() {
    if (!container_) return D3DERR_INVALIDCALL;
    return container_->UnlockRect(level_);
}

// Marking the level written makes the next non-discarding lock read it back from GL instead of
// handing out zeros; a change to level 0 also marks the mip chain stale. Standalone surfaces have
// nothing to mark.
void Surface::contentsChanged() {
    if (!container_) return;
    container_->written_[level_] = true;
    if (level_ == 0) container_->markMipsStale();
}

// ---------------------------------------------------------------------------------------------
// Textures
// ---------------------------------------------------------------------------------------------
Texture::Texture(Device* device, GLuint name, UINT width, UINT height, UINT levels, UINT glLevels, DWORD usage,
                 D3DFORMAT format, D3DPOOL pool)
    : Child(device, 1),
      name_(name),
      width_(width),
      height_(height),
      levels_(levels),
      glLevels_(glLevels),
      usage_(usage),
      format_(format),
      info_(formatInfo(format)),
      pool_(pool),
      surfaces_(levels),
      locks_(levels),
      written_(levels, false) {}

void Texture::releaseResources() {
    device_->makeCurrent();
    // Clearing surfaces_ deletes the level surfaces, whose destructors run their own
    // releaseResources because they were never retired; the device forgets the GL name before GL
    // deletes it.
    surfaces_.clear();
    locks_.clear();
    device_->forgetTexture(name_);
    glDeleteTextures(1, &name_);
}

HRESULT Texture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) {
    // D3DTEXF_NONE and values beyond D3DTEXF_GAUSSIANQUAD are refused; others are only recorded
    // here.
    if (FilterType == D3DTEXF_NONE || FilterType > D3DTEXF_GAUSSIANQUAD) return D3DERR_INVALIDCALL;
    autoGenFilter_ = FilterType;
    return D3D_OK;
}

void Texture::GenerateMipSubLevels() {
    // The stale flag is cleared even when GL holds a single level and there is nothing to
    // generate.
    mipsStale_ = false;
    // glLevels_ can exceed levels_: an autogen texture exposes one level but has the full chain in
    // GL, which this call fills from level 0.
    if (glLevels_ < 2) return;
    device_->makeCurrent();
    glGenerateTextureMipmap(name_);
}

HRESULT Texture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
    if (!pDesc || Level >= levels_) return D3DERR_INVALIDCALL;
    pDesc->Format = format_;
    pDesc->Type = D3DRTYPE_SURFACE;
    pDesc->Usage = usage_;
    pDesc->Pool = pool_;
    // Texture levels are never multisampled; width and height come from levelWidth and levelHeight
    // for the requested level.
    pDesc->MultiSampleType = D3DMULTISAMPLE_NONE;
    pDesc->MultiSampleQuality = 0;
    pDesc->Width = levelWidth(Level);
    pDesc->Height = levelHeight(Level);
    return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) {
    if (!ppSurfaceLevel) return D3DERR_INVALIDCALL;
    *ppSurfaceLevel = nullptr;
    if (Level >= levels_) return D3DERR_INVALIDCALL;
    // Each level's surface is made on first request and kept in surfaces_, so repeated calls
    // return the same pointer; on allocation failure the slot stays empty and a later call
    // retries.
    if (!surfaces_[Level]) {
        surfaces_[Level].reset(new (std::nothrow) Surface(this, Level, levelWidth(Level), levelHeight(Level)));
        if (!surfaces_[Level]) return E_OUTOFMEMORY;
    }
    // The reference goes on the texture, since a level shares its texture's count.
    AddRef();
    *ppSurfaceLevel = surfaces_[Level].get();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    if (!pLockedRect) return D3DERR_INVALIDCALL;
    // Clearing the output first means every failure hands back null bits and pitch 0.
    pLockedRect->pBits = nullptr;
    pLockedRect->Pitch = 0;
    // One lock per level at a time.
    if (Level >= levels_ || locks_[Level].active) return D3DERR_INVALIDCALL;
    if (usage_ & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    // Render-target and depth textures cannot be locked, nor default-pool textures without
    // D3DUSAGE_DYNAMIC.
    if (pool_ == D3DPOOL_DEFAULT && !(usage_ & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
    const UINT w = levelWidth(Level), h = levelHeight(Level);
    RECT r{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    if (pRect) {
        if (!validRect(*pRect, w, h)) return D3DERR_INVALIDCALL;
        r = *pRect;
    }
    Lock& lock = locks_[Level];
    const UINT bpp = info_->bytesPerPixel;
    const UINT rw = static_cast<UINT>(r.right - r.left), rh = static_cast<UINT>(r.bottom - r.top);
    // The locked copy holds only the rectangle, rows padded to 4 bytes. Example: a rectangle 5
    // pixels wide at 2 bytes per pixel gets pitch 12, so a GL row length of 6 pixels.
    lock.pitch = alignedPitch(rw, bpp);
    try {
        // The copy is freshly zeroed on each lock; an allocation failure returns with the lock
        // still inactive.
        lock.bytes.assign(static_cast<size_t>(lock.pitch) * rh, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Contents are read back only if the level was ever written and the caller did not discard;
    // otherwise the caller starts from zeros.
    if (written_[Level] && !(Flags & D3DLOCK_DISCARD)) {
        device_->makeCurrent();
        GlState& gl = device_->glState();
        // Pack alignment 1 with the row length in pixels places rows pitch bytes apart whenever
        // pitch is a whole number of pixels, matching the Pitch handed out.
        gl.pixelStore(GL_PACK_ALIGNMENT, 1);
        gl.pixelStore(GL_PACK_ROW_LENGTH, static_cast<GLint>(lock.pitch / bpp));
        glGetTextureSubImage(name_, static_cast<GLint>(Level), r.left, r.top, 0, static_cast<GLsizei>(rw),
                             static_cast<GLsizei>(rh), 1, info_->uploadFormat, info_->uploadType,
                             static_cast<GLsizei>(lock.bytes.size()), lock.bytes.data());
    }
    // Rectangle and flags are kept for UnlockRect, which uploads that same rectangle.
    lock.rect = r;
    lock.flags = Flags;
    lock.active = true;
    pLockedRect->pBits = lock.bytes.data();
    pLockedRect->Pitch = static_cast<INT>(lock.pitch);
    return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT Level) {
    if (Level >= levels_ || !locks_[Level].active) return D3DERR_INVALIDCALL;
    Lock& lock = locks_[Level];
    // D3DLOCK_READONLY skips the upload; any other lock uploads the whole locked rectangle,
    // changed or not.
    if (!(lock.flags & D3DLOCK_READONLY)) upload(Level, lock.rect, lock.pitch, lock.bytes.data());
    // No copy stays behind: a later lock reads the level back from GL.
    std::vector<uint8_t>().swap(lock.bytes);
    lock.active = false;
    return D3D_OK;
}

HRESULT Texture::writeLevel(UINT level, const void* bytes, UINT pitch) {
    // Writes a whole level from caller memory without a lock, under the same usage and pool rules
    // as LockRect, and is refused while that level is locked.
    if (!bytes || level >= levels_ || locks_[level].active) return D3DERR_INVALIDCALL;
    if (usage_ & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    if (pool_ == D3DPOOL_DEFAULT && !(usage_ & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
    // Pitch must cover one full row and be a whole number of pixels, so pitch / bytesPerPixel is
    // an exact GL row length. Example: width 10 at 4 bytes needs pitch of at least 40 and
    // divisible by 4.
    if (pitch < levelWidth(level) * info_->bytesPerPixel || pitch % info_->bytesPerPixel) return D3DERR_INVALIDCALL;
    const RECT whole{0, 0, static_cast<LONG>(levelWidth(level)), static_cast<LONG>(levelHeight(level))};
    upload(level, whole, pitch, bytes);
    return D3D_OK;
}

// Shared by UnlockRect and writeLevel; afterwards the level counts as written so later locks read
// it back, and a write to level 0 marks the mips stale.
void Texture::upload(UINT level, const RECT& rect, UINT pitch, const void* bytes) {
    device_->makeCurrent();
    GlState& gl = device_->glState();
    gl.pixelStore(GL_UNPACK_ALIGNMENT, 1);
    // Row length in pixels with alignment 1 lets GL step over any padding at the end of each
    // source row.
    gl.pixelStore(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / info_->bytesPerPixel));
    glTextureSubImage2D(name_, static_cast<GLint>(level), rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, info_->uploadFormat, info_->uploadType, bytes);
    written_[level] = true;
    if (level == 0) markMipsStale();
}

// ---------------------------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------------------------
template <class Iface, class Desc>
Buffer<Iface, Desc>::Buffer(Device* device, GLuint name, std::vector<uint8_t>&& shadow, DWORD usage, D3DPOOL pool,
                            D3DFORMAT format, DWORD fvf)
    : Child<Iface>(device, 1),
      name_(name),
      shadow_(std::move(shadow)),
      usage_(usage),
      pool_(pool),
      format_(format),
      fvf_(fvf) {}

template <class Iface, class Desc>
void Buffer<Iface, Desc>::releaseResources() {
    this->device_->makeCurrent();
    this->device_->forgetBuffer(name_);
    glDeleteBuffers(1, &name_);
    // Swapping with an empty vector releases the shadow's capacity, which clear would keep.
    std::vector<uint8_t>().swap(shadow_);
}

template <class Iface, class Desc>
D3DRESOURCETYPE Buffer<Iface, Desc>::GetType() {
    // Chosen at compile time from the interface.
    return std::is_same_v<Iface, IDirect3DVertexBuffer9> ? D3DRTYPE_VERTEXBUFFER : D3DRTYPE_INDEXBUFFER;
}

template <class Iface, class Desc>
HRESULT Buffer<Iface, Desc>::Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) {
    if (!ppbData) return D3DERR_INVALIDCALL;
    *ppbData = nullptr;
    const UINT total = size();
    // Size 0 means up to the end. Example: with 64 bytes, offset 16 locks 48 bytes, offset 64
    // locks nothing, offset 65 fails.
    if (SizeToLock == 0) {
        if (OffsetToLock > total) return D3DERR_INVALIDCALL;
        SizeToLock = total - OffsetToLock;
    }
    // Written as a subtraction so offset plus size cannot overflow.
    if (OffsetToLock > total || SizeToLock > total - OffsetToLock) return D3DERR_INVALIDCALL;
    // The outermost lock starts a fresh range and clears any earlier discard.
    if (lockDepth_ == 0) {
        lockOffset_ = OffsetToLock;
        lockSize_ = SizeToLock;
        lockFlags_ = Flags;
        dirtyAll_ = false;
    } else {
        // Nested locks widen the range that Unlock uploads.
        const UINT end = std::max(lockOffset_ + lockSize_, OffsetToLock + SizeToLock);
        // Example: a lock of 0 to 16 then one of 32 to 48 gives offset 0 and size 48, so the gap
        // between them is uploaded too.
        lockOffset_ = std::min(lockOffset_, OffsetToLock);
        lockSize_ = end - lockOffset_;
        // READONLY and NOOVERWRITE survive only if every nested lock carried them.
        if (!(Flags & D3DLOCK_READONLY)) lockFlags_ &= ~D3DLOCK_READONLY;
        if (!(Flags & D3DLOCK_NOOVERWRITE)) lockFlags_ &= ~D3DLOCK_NOOVERWRITE;
    }
    // DISCARD counts only on dynamic buffers; once any nested lock sets it, Unlock replaces the
    // whole buffer.
    if ((Flags & D3DLOCK_DISCARD) && (usage_ & D3DUSAGE_DYNAMIC)) dirtyAll_ = true;
    ++lockDepth_;
    *ppbData = shadow_.data() + OffsetToLock;
    return D3D_OK;
}

template <class Iface, class Desc>
HRESULT Buffer<Iface, Desc>::Unlock() {
    // An Unlock without a matching Lock fails.
    if (lockDepth_ == 0) return D3DERR_INVALIDCALL;
    // Inner unlocks only count down; the upload waits for the outermost one.
    if (--lockDepth_ > 0) return D3D_OK;
    if (lockFlags_ & D3DLOCK_READONLY) return D3D_OK;
    this->device_->makeCurrent();
    const UINT total = size();
    // The whole buffer is replaced when a discard was asked for or the locked range already covers
    // all of it.
    if (dirtyAll_ || lockSize_ == total) {
        // New storage for the whole buffer: draws still reading the old contents keep theirs,
        // so the upload never waits for the GPU.
        glNamedBufferData(name_, total, shadow_.data(), (usage_ & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    } else if (lockFlags_ & D3DLOCK_NOOVERWRITE) {
        // The caller promises not to touch data in use: write without synchronising.
        void* p = glMapNamedBufferRange(name_, lockOffset_, lockSize_,
                                        GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        if (p) {
            std::memcpy(p, shadow_.data() + lockOffset_, lockSize_);
            glUnmapNamedBuffer(name_);
        } else {
            glNamedBufferSubData(name_, lockOffset_, lockSize_, shadow_.data() + lockOffset_);
        }
    } else {
        // A plain lock uploads only the locked range.
        glNamedBufferSubData(name_, lockOffset_, lockSize_, shadow_.data() + lockOffset_);
    }
    return D3D_OK;
}

template <class Iface, class Desc>
HRESULT Buffer<Iface, Desc>::GetDesc(Desc* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    pDesc->Format = format_;
    pDesc->Type = GetType();
    pDesc->Usage = usage_;
    pDesc->Pool = pool_;
    pDesc->Size = size();
    // Only vertex buffer descriptions carry an FVF; the branch is chosen at compile time.
    if constexpr (std::is_same_v<Desc, D3DVERTEXBUFFER_DESC>) pDesc->FVF = fvf_;
    return D3D_OK;
}

template class Buffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
template class Buffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

// ---------------------------------------------------------------------------------------------
// Vertex declarations
// ---------------------------------------------------------------------------------------------
VertexDecl::VertexDecl(Device* device, std::vector<D3DVERTEXELEMENT9>&& elements, std::vector<AttribFormat>&& attribs)
    : Child(device, 1), elements_(std::move(elements)), attribs_(std::move(attribs)) {
    // Each attribute sets the bit of its stream and of its GL location. Example: attributes on
    // streams 0 and 2 at locations 0 and 3 give streamMask_ 0b101 and locationMask_ 0b1001.
    for (const AttribFormat& a : attribs_) {
        streamMask_ |= 1u << a.stream;
        locationMask_ |= 1u << a.location;
    }
    // The end marker is skipped; a POSITIONT element with usage index 0 marks the declaration as
    // carrying pretransformed vertices.
    for (const D3DVERTEXELEMENT9& e : elements_)
        if (e.Stream != 0xFF && e.Usage == D3DDECLUSAGE_POSITIONT && e.UsageIndex == 0) pretransformed_ = true;
}

// elements_ includes the end marker, so the count does too; with pElement null only the count is
// written, otherwise the caller's array must hold that many elements.
HRESULT VertexDecl::GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) {
    if (!pNumElements) return D3DERR_INVALIDCALL;
    *pNumElements = static_cast<UINT>(elements_.size());
    if (pElement) std::memcpy(pElement, elements_.data(), elements_.size() * sizeof(D3DVERTEXELEMENT9));
    return D3D_OK;
}

namespace {

// GL attribute format of a D3DDECLTYPE; false for D3DDECLTYPE_UNUSED and unknown types.
bool declTypeFormat(BYTE type, AttribFormat& f) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1: f.size = 1; f.type = GL_FLOAT; return true;
    case D3DDECLTYPE_FLOAT2: f.size = 2; f.type = GL_FLOAT; return true;
    case D3DDECLTYPE_FLOAT3: f.size = 3; f.type = GL_FLOAT; return true;
    case D3DDECLTYPE_FLOAT4: f.size = 4; f.type = GL_FLOAT; return true;
    // D3DCOLOR is the value 0xAARRGGBB: GL reads it with the BGRA size and gets (r, g, b, a).
    case D3DDECLTYPE_D3DCOLOR: f.size = GL_BGRA; f.type = GL_UNSIGNED_BYTE; f.normalized = GL_TRUE; return true;
    case D3DDECLTYPE_UBYTE4: f.size = 4; f.type = GL_UNSIGNED_BYTE; return true;
    case D3DDECLTYPE_SHORT2: f.size = 2; f.type = GL_SHORT; return true;
    case D3DDECLTYPE_SHORT4: f.size = 4; f.type = GL_SHORT; return true;
    case D3DDECLTYPE_UBYTE4N: f.size = 4; f.type = GL_UNSIGNED_BYTE; f.normalized = GL_TRUE; return true;
    case D3DDECLTYPE_SHORT2N: f.size = 2; f.type = GL_SHORT; f.normalized = GL_TRUE; return true;
    case D3DDECLTYPE_SHORT4N: f.size = 4; f.type = GL_SHORT; f.normalized = GL_TRUE; return true;
    case D3DDECLTYPE_USHORT2N: f.size = 2; f.type = GL_UNSIGNED_SHORT; f.normalized = GL_TRUE; return true;
    case D3DDECLTYPE_USHORT4N: f.size = 4; f.type = GL_UNSIGNED_SHORT; f.normalized = GL_TRUE; return true;
    // GL accepts the packed 2_10_10_10 types only with size 4 or GL_BGRA, so the three-component
    // D3D types still use size 4.
    case D3DDECLTYPE_UDEC3: f.size = 4; f.type = GL_UNSIGNED_INT_2_10_10_10_REV; return true;
    case D3DDECLTYPE_DEC3N: f.size = 4; f.type = GL_INT_2_10_10_10_REV; f.normalized = GL_TRUE; return true;
    case D3DDECLTYPE_FLOAT16_2: f.size = 2; f.type = GL_HALF_FLOAT; return true;
    case D3DDECLTYPE_FLOAT16_4: f.size = 4; f.type = GL_HALF_FLOAT; return true;
    default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------------------
void Device::clearGlErrors() {
    // Drains at most 16 pending error flags, so the loop ends however many errors GL keeps
    // reporting.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// The first pending error is taken as the result of the allocation just made, then the rest are
// drained; callers clear errors before allocating so older ones are not blamed on it.
HRESULT Device::glAllocationResult() {
    GLenum err = glGetError();
    clearGlErrors();
    if (err == GL_NO_ERROR) return D3D_OK;
    // GL_OUT_OF_MEMORY becomes D3DERR_OUTOFVIDEOMEMORY; any other GL error becomes
    // D3DERR_INVALIDCALL.
    return err == GL_OUT_OF_MEMORY ? D3DERR_OUTOFVIDEOMEMORY : D3DERR_INVALIDCALL;
}

HRESULT Device::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) {
    if (!ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    // Shared handles are refused.
    if (pSharedHandle) return D3DERR_INVALIDCALL;
    const UINT maxSize = static_cast<UINT>(limits_.maxTextureSize);
    if (Width == 0 || Height == 0 || Width > maxSize || Height > maxSize) return D3DERR_INVALIDCALL;
    const FormatInfo* info = formatInfo(Format);
    // Unknown formats and pools beyond D3DPOOL_SCRATCH are refused.
    if (!info || Pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    const bool target = Usage & D3DUSAGE_RENDERTARGET, depth = Usage & D3DUSAGE_DEPTHSTENCIL;
    // Render-target and depth textures must be in the default pool with a format of that kind, and
    // a depth format also requires D3DUSAGE_DEPTHSTENCIL.
    if (target && (!info->colorRenderable || Pool != D3DPOOL_DEFAULT)) return D3DERR_INVALIDCALL;
    if (depth && (!info->depth || Pool != D3DPOOL_DEFAULT)) return D3DERR_INVALIDCALL;
    if (info->depth && !depth) return D3DERR_INVALIDCALL;
    // Dynamic usage is refused for managed textures and for render-target or depth textures.
    if ((Usage & D3DUSAGE_DYNAMIC) && (Pool == D3DPOOL_MANAGED || target || depth)) return D3DERR_INVALIDCALL;
    UINT full = 1;
    // full counts levels down to 1 along the longer side. Example: 256 by 64 gives 9 (256, 128,
    // down to 1).
    for (UINT s = std::max(Width, Height); s > 1; s >>= 1) ++full;
    UINT levels = Levels, glLevels = Levels;
    // Autogen textures expose one level but allocate the full chain in GL; Levels must be 0 or 1,
    // and system-memory, scratch and depth textures cannot use it.
    if (Usage & D3DUSAGE_AUTOGENMIPMAP) {
        if (Levels > 1 || Pool == D3DPOOL_SYSTEMMEM || Pool == D3DPOOL_SCRATCH || depth) return D3DERR_INVALIDCALL;
        levels = 1;
        glLevels = full;
    } else {
        // Levels 0 means the full chain; asking for more than the full chain fails.
        if (levels == 0) levels = full;
        if (levels > full) return D3DERR_INVALIDCALL;
        glLevels = levels;
    }

    makeCurrent();
    // Stale errors are cleared so glAllocationResult sees only the storage allocation's error.
    clearGlErrors();
    GLuint name = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    glTextureStorage2D(name, static_cast<GLsizei>(glLevels), info->internalFormat, static_cast<GLsizei>(Width),
                       static_cast<GLsizei>(Height));
    HRESULT hr = glAllocationResult();
    if (FAILED(hr)) {
        // The GL name is deleted on failure, so nothing is left behind.
        glDeleteTextures(1, &name);
        return hr;
    }
    glTextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, info->swizzle);
    // The texture starts with one reference, which holds one device reference.
    auto* texture = new (std::nothrow) Texture(this, name, Width, Height, levels, glLevels, Usage, Format, Pool);
    if (!texture) {
        glDeleteTextures(1, &name);
        return E_OUTOFMEMORY;
    }
    *ppTexture = texture;
    return D3D_OK;
}

namespace {

// A vertex or index buffer: a CPU shadow that Lock hands out, and the GL buffer it uploads to.
template <class Buffer, class Interface>
HRESULT createBuffer(Device* device, UINT length, DWORD usage, D3DPOOL pool, D3DFORMAT format, DWORD fvf,
                     Interface** out) {
    // Dynamic buffers cannot be managed.
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    std::vector<uint8_t> shadow;
    try {
        // The shadow is length zero-filled bytes; an allocation failure returns before any GL
        // object exists.
        shadow.resize(length);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    device->makeCurrent();
    Device::clearGlErrors();
    GLuint name = 0;
    glCreateBuffers(1, &name);
    // GL storage is allocated without contents; data reaches it only through Unlock.
    glNamedBufferData(name, length, nullptr, (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    HRESULT hr = Device::glAllocationResult();
    if (FAILED(hr)) {
        glDeleteBuffers(1, &name);
        return hr;
    }
    // On success the shadow moves into the buffer, which starts with one reference.
    auto* buffer = new (std::nothrow) Buffer(device, name, std::move(shadow), usage, pool, format, fvf);
    if (!buffer) {
        glDeleteBuffers(1, &name);
        return E_OUTOFMEMORY;
    }
    *out = buffer;
    return D3D_OK;
}

}  // namespace

HRESULT Device::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                   IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) {
    if (!ppVertexBuffer) return D3DERR_INVALIDCALL;
    *ppVertexBuffer = nullptr;
    // Zero length, shared handles and pools beyond D3DPOOL_SYSTEMMEM, scratch included, are
    // refused.
    if (pSharedHandle || Length == 0 || Pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    return createBuffer<VertexBuffer>(this, Length, Usage, Pool, D3DFMT_VERTEXDATA, FVF, ppVertexBuffer);
}

HRESULT Device::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                  IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) {
    if (!ppIndexBuffer) return D3DERR_INVALIDCALL;
    *ppIndexBuffer = nullptr;
    if (pSharedHandle || Length == 0 || Pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    // Index buffers take only 16-bit or 32-bit index formats.
    if (Format != D3DFMT_INDEX16 && Format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    return createBuffer<IndexBuffer>(this, Length, Usage, Pool, Format, 0, ppIndexBuffer);
}

namespace {

// Checks shared by render targets and depth surfaces: sizes against the renderbuffer limit, a
// format that is depth or colour-renderable to match the usage, a sample type that passes
// checkMultiSample, and quality 0 only.
HRESULT createSurface(Device* device, UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                      DWORD quality, DWORD usage, IDirect3DSurface9** ppSurface, HANDLE* shared) {
    if (!ppSurface) return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    if (shared) return D3DERR_INVALIDCALL;
    const UINT maxSize = static_cast<UINT>(device->limits().maxRenderbufferSize);
    if (width == 0 || height == 0 || width > maxSize || height > maxSize) return D3DERR_INVALIDCALL;
    const FormatInfo* info = formatInfo(format);
    const bool depth = usage & D3DUSAGE_DEPTHSTENCIL;
    if (!info || (depth ? !info->depth : !info->colorRenderable)) return D3DERR_INVALIDCALL;
    if (FAILED(device->d3d()->checkMultiSample(format, ms)) || quality >= 1) return D3DERR_INVALIDCALL;
    Surface* surface = nullptr;
    // The surface is made with one external reference, handed to the caller.
    HRESULT hr = createRenderbufferSurface(device, 1, width, height, format, usage, ms, &surface);
    if (SUCCEEDED(hr)) *ppSurface = surface;
    return hr;
}

}  // namespace

// The renderbuffer is allocated first and wrapped only if GL reports no error; externalRefs lets
// callers make surfaces that start with no references.
HRESULT createRenderbufferSurface(Device* device, ULONG externalRefs, UINT width, UINT height, D3DFORMAT format,
                                  DWORD usage, D3DMULTISAMPLE_TYPE ms, Surface** out) {
    const FormatInfo* info = formatInfo(format);
    if (!info) return D3DERR_INVALIDCALL;
    device->makeCurrent();
    Device::clearGlErrors();
    GLuint rb = 0;
    glCreateRenderbuffers(1, &rb);
    glNamedRenderbufferStorageMultisample(rb, samplesFor(ms), info->internalFormat, static_cast<GLsizei>(width),
                                          static_cast<GLsizei>(height));
    if (HRESULT hr = Device::glAllocationResult(); FAILED(hr)) {
        glDeleteRenderbuffers(1, &rb);
        return hr;
    }
    GLint samples = 0;
    // The sample count GL actually allocated is stored, since it need not equal samplesFor(ms).
    glGetNamedRenderbufferParameteriv(rb, GL_RENDERBUFFER_SAMPLES, &samples);
    auto* surface = new (std::nothrow) Surface(device, externalRefs, width, height, format, usage, ms, rb, samples);
    if (!surface) {
        glDeleteRenderbuffers(1, &rb);
        return E_OUTOFMEMORY;
    }
    *out = surface;
    return D3D_OK;
}

HRESULT Device::CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                   DWORD MultisampleQuality, BOOL, IDirect3DSurface9** ppSurface,
                                   HANDLE* pSharedHandle) {
    // The lockable flag is ignored; LockRect refuses standalone surfaces anyway.
    return createSurface(this, Width, Height, Format, MultiSample, MultisampleQuality, D3DUSAGE_RENDERTARGET,
                         ppSurface, pSharedHandle);
}

HRESULT Device::CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                          DWORD MultisampleQuality, BOOL, IDirect3DSurface9** ppSurface,
                                          HANDLE* pSharedHandle) {
    return createSurface(this, Width, Height, Format, MultiSample, MultisampleQuality, D3DUSAGE_DEPTHSTENCIL,
                         ppSurface, pSharedHandle);
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                        IDirect3DVertexDeclaration9** ppDecl) {
    if (!ppDecl) return D3DERR_INVALIDCALL;
    *ppDecl = nullptr;
    if (!pVertexElements) return D3DERR_INVALIDCALL;
    std::vector<D3DVERTEXELEMENT9> elements;
    std::vector<AttribFormat> attribs;
    uint32_t usedLocations = 0;
    // Elements are read until the end marker; a declaration without one within MAXD3DDECLLENGTH is
    // refused.
    for (UINT i = 0;; ++i) {
        if (i >= MAXD3DDECLLENGTH) return D3DERR_INVALIDCALL;  // no end marker within bounds
        const D3DVERTEXELEMENT9& e = pVertexElements[i];
        elements.push_back(e);
        // The end marker is stored before stopping, so GetDeclaration returns it.
        if (e.Stream == 0xFF) break;
        AttribFormat f;
        // Each element needs a stream below kMaxStreams, an offset that is a multiple of 4, a
        // known type other than unused, and usage and method within range.
        if (e.Stream >= kMaxStreams || (e.Offset & 3u) != 0 || !declTypeFormat(e.Type, f) ||
            e.Usage > D3DDECLUSAGE_SAMPLE || e.Method > D3DDECLMETHOD_LOOKUPPRESAMPLED)
            return D3DERR_INVALIDCALL;
        // Only earlier elements are compared, as the current one is last; a repeated usage and
        // usage index pair refuses the whole declaration.
        for (UINT j = 0; j + 1 < elements.size(); ++j) {
            if (elements[j].Usage == e.Usage && elements[j].UsageIndex == e.UsageIndex) return D3DERR_INVALIDCALL;
        }
        f.location = d3d9glAttribLocation(e.Usage, e.UsageIndex);
        // When different usages map to the same GL location, the first element keeps it and later
        // ones stay only in elements.
        if (f.location < 0 || (usedLocations & (1u << f.location))) continue;  // nothing in GL reads it
        usedLocations |= 1u << f.location;
        f.stream = e.Stream;
        f.offset = e.Offset;
        attribs.push_back(f);
    }
    // The declaration starts with one reference.
    auto* decl = new (std::nothrow) VertexDecl(this, std::move(elements), std::move(attribs));
    if (!decl) return E_OUTOFMEMORY;
    *ppDecl = decl;
    return D3D_OK;
}

}  // namespace d3d9gl
