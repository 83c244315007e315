// Render, sampler and pipeline state of the Direct3D 9 device, and the one flush before a draw.
// Implements: Direct3D's default render and sampler states, SetRenderState/SetSamplerState as
//   shadowed stores with dirty groups, translation of each group to GL (depth, culling with
//   Direct3D's on-screen winding, fill mode, blending, stencil with two-sided mode, colour
//   writes, depth bias, scissor, multisampling), GL sampler objects per stage, the vertex array
//   built from declaration and streams (instancing divisors), the program and its pixel-offset
//   uniform, and a shadow of every GL binding so nothing is set twice.
// Leaves out: fixed-function states (lighting, fog, texture stages, alpha test: core GL has no
//   alpha test, shaders discard), point sprites, clip planes, sRGB writes.
#include <bit>
#include <cstring>
#include <string>

#include "platform/d3d9_internal.h"
#include "platform/set_bits.h"

namespace d3d9gl {

namespace {

// Direct3D keeps float-valued render and sampler states (fog end, point sizes, depth bias, LOD
// bias) as the raw 32-bit pattern of the float in a DWORD. bit_cast keeps those bits, where a
// numeric conversion would turn 1.0f into the integer 1.
constexpr DWORD floatBits(float f) {
    return std::bit_cast<DWORD>(f);
}
// The reverse of floatBits. The flush code uses it to read the depth-bias and LOD-bias states back
// as floats.
float bitsFloat(DWORD d) { return std::bit_cast<float>(d); }

// Which dirty group each render state belongs to (0: no GL state behind it).
constexpr std::array<uint32_t, kRenderStates> makeStateGroups() {
    // Any state not assigned below stays 0, so SetRenderState only stores new values of it in the
    // shadow and marks no group dirty.
    std::array<uint32_t, kRenderStates> g{};
    g[D3DRS_ZENABLE] = g[D3DRS_ZWRITEENABLE] = g[D3DRS_ZFUNC] = kDirtyDepth;
    g[D3DRS_FILLMODE] = g[D3DRS_CULLMODE] = kDirtyRaster;
    g[D3DRS_SRCBLEND] = g[D3DRS_DESTBLEND] = g[D3DRS_ALPHABLENDENABLE] = g[D3DRS_BLENDOP] = kDirtyBlend;
    g[D3DRS_BLENDFACTOR] = g[D3DRS_SEPARATEALPHABLENDENABLE] = g[D3DRS_SRCBLENDALPHA] = kDirtyBlend;
    g[D3DRS_DESTBLENDALPHA] = g[D3DRS_BLENDOPALPHA] = kDirtyBlend;
    // Every state numbered from D3DRS_STENCILENABLE through D3DRS_STENCILWRITEMASK lands in the
    // stencil group, including the reference and the masks between them. The second loop does the
    // same for the two-sided and CCW_ range.
    for (DWORD s = D3DRS_STENCILENABLE; s <= D3DRS_STENCILWRITEMASK; ++s) g[s] = kDirtyStencil;
    for (DWORD s = D3DRS_TWOSIDEDSTENCILMODE; s <= D3DRS_CCW_STENCILFUNC; ++s) g[s] = kDirtyStencil;
    g[D3DRS_COLORWRITEENABLE] = kDirtyColorMask;
    g[D3DRS_SCISSORTESTENABLE] = kDirtyScissor;
    g[D3DRS_DEPTHBIAS] = g[D3DRS_SLOPESCALEDEPTHBIAS] = kDirtyDepthBias;
    g[D3DRS_MULTISAMPLEANTIALIAS] = kDirtyMultisample;
    return g;
}
// Built at compile time. SetRenderState indexes it only after checking State against
// kRenderStates.
constexpr std::array<uint32_t, kRenderStates> kStateGroups = makeStateGroups();

// D3DCMP_ALWAYS and any unknown value, including 0, become GL_ALWAYS.
GLenum cmpFunc(DWORD f) {
    switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// Unknown factors fall back to GL_ONE. The BOTH* factors never reach here because blendPair
// handles them first.
GLenum blendFactor(DWORD b) {
    switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

// D3DBLENDOP_ADD and any unknown operation become GL_FUNC_ADD.
GLenum blendOp(DWORD op) {
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// D3DBLEND_BOTHSRCALPHA and BOTHINVSRCALPHA set both factors from the source one.
void blendPair(DWORD src, DWORD dst, GLenum& glSrc, GLenum& glDst) {
    // With either BOTH* source factor the destination argument is ignored. BOTHINVSRCALPHA yields
    // the mirror pair, e.g. src = 1-As and dst = As.
    if (src == D3DBLEND_BOTHSRCALPHA) {
        glSrc = GL_SRC_ALPHA;
        glDst = GL_ONE_MINUS_SRC_ALPHA;
    } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
        glSrc = GL_ONE_MINUS_SRC_ALPHA;
        glDst = GL_SRC_ALPHA;
    } else {
        glSrc = blendFactor(src);
        glDst = blendFactor(dst);
    }
}

// Direct3D's saturating INCRSAT/DECRSAT map to GL's clamping INCR/DECR, and its wrapping INCR/DECR
// map to the _WRAP forms. Unknown operations keep the stencil value.
GLenum stencilOp(DWORD op) {
    switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

// D3DTADDRESS_WRAP and any unknown mode become GL_REPEAT.
GLint wrapMode(DWORD a) {
    switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

// The upper-left clip origin also turns GL's facing test over, so GL's winding is the one seen
// on screen. GL's front face is Direct3D's clockwise one: D3DCULL_CCW culls GL's back faces,
// D3DCULL_CW its front faces.
constexpr GLenum kFrontFaceScreenClockwise = GL_CW;

}  // namespace

// ---------------------------------------------------------------------------------------------
// State storage
// ---------------------------------------------------------------------------------------------
void Device::setDefaultStates() {
    // The zero fill gives every state a defined value before the non-zero Direct3D defaults are
    // written. The depth test starts on only when the presentation parameters asked for an
    // automatic depth-stencil buffer.
    auto& rs = renderStates_;
    rs.fill(0);
    rs[D3DRS_ZENABLE] = pp_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGEND] = floatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = floatBits(1.0f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_POINTSIZE] = floatBits(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = floatBits(1.0f);
    rs[D3DRS_POINTSIZE_MAX] = floatBits(64.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
        rs[D3DRS_COLORWRITEENABLE3] = 0xFu;
    rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    // Every stage gets the same defaults. Index 0 of each array is never read or written through
    // the public calls, because they reject Type 0.
    for (auto& s : samplerStates_) {
        s.fill(0);
        s[D3DSAMP_ADDRESSU] = s[D3DSAMP_ADDRESSV] = s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        s[D3DSAMP_MAGFILTER] = s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        s[D3DSAMP_MAXANISOTROPY] = 1;
    }
    // A frequency of 1 carries no D3DSTREAMSOURCE_INSTANCEDATA flag, so flushVertexInput gives
    // every stream divisor 0 until the application sets one.
    for (auto& f : streamFreq_) f = 1;
    // Every dirty group and every texture and sampler unit is marked, so the next successful flush
    // sends the whole state to GL. This only works while kMaxTextureUnits is below 32; with 8
    // units, for example, the mask is 0xFF.
    dirty_ = ~0u;
    dirtySamplerUnits_ = (1u << kMaxTextureUnits) - 1;
    dirtyTextureUnits_ = (1u << kMaxTextureUnits) - 1;
}

// An index at or past kRenderStates is rejected before kStateGroups or renderStates_ is touched.
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
    if (State >= kRenderStates) return D3DERR_INVALIDCALL;
    DWORD& slot = renderStates_[State];
    // Writing the value already held returns early without dirtying anything, so repeated sets
    // cost no GL work at the next draw.
    if (slot == Value) return D3D_OK;
    slot = Value;
    dirty_ |= kStateGroups[State];
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
    if (!pValue || State >= kRenderStates) return D3DERR_INVALIDCALL;
    *pValue = renderStates_[State];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) {
    // stageUnit returns a negative unit for a sampler index the device does not map, and that is
    // rejected along with Type 0 and out-of-range types.
    const int unit = stageUnit(Sampler);
    if (unit < 0 || Type == 0 || Type >= kSamplerStates) return D3DERR_INVALIDCALL;
    DWORD& slot = samplerStates_[unit][Type];
    if (slot == Value) return D3D_OK;
    slot = Value;
    // Both marks are needed. The unit bit says which sampler object to rewrite, and kDirtySamplers
    // makes flush call flushSamplers at all.
    dirtySamplerUnits_ |= 1u << unit;
    dirty_ |= kDirtySamplers;
    return D3D_OK;
}

// Same checks as SetSamplerState, plus a null output pointer.
HRESULT Device::GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) {
    const int unit = stageUnit(Sampler);
    if (!pValue || unit < 0 || Type == 0 || Type >= kSamplerStates) return D3DERR_INVALIDCALL;
    *pValue = samplerStates_[unit][Type];
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Deleted objects
// ---------------------------------------------------------------------------------------------
void Device::forgetTexture(GLuint name) { gl_.forgetTexture(name); }

void Device::forgetBuffer(GLuint name) { gl_.forgetBuffer(name); }

// Marking the targets makes the next flush re-attach the current surfaces and recheck framebuffer
// completeness.
void Device::forgetSurface(const Surface* surface) {
    gl_.forgetImage(surface->glImage());
    dirty_ |= kDirtyTargets;
}

// ---------------------------------------------------------------------------------------------
// Flush
// ---------------------------------------------------------------------------------------------
bool Device::flush(bool instanced) {
    // A false result means the draw must be skipped: there is no program, the framebuffer is
    // incomplete, or the vertex input could not be built. These early returns leave dirty_ as it
    // was, so the skipped groups are sent by the next successful flush.
    if (!program_) return false;
    if (dirty_ & kDirtyTargets) flushTargets();
    if (!drawFboComplete_) return false;
    gl_.bindDrawFramebuffer(drawFbo_);
    // A change between instanced and plain draws also rebuilds the vertex input, because stream
    // divisors depend on it.
    if ((dirty_ & kDirtyVertexInput) || instanced != vertexInputInstanced_) {
        if (!flushVertexInput(instanced)) return false;
    }
    if (dirty_ & kDirtyViewport) flushViewport();
    if (dirty_ & kDirtyScissor) flushScissor();
    if (dirty_ & kDirtyDepth) flushDepth();
    if (dirty_ & kDirtyRaster) flushRaster();
    if (dirty_ & kDirtyBlend) flushBlend();
    if (dirty_ & kDirtyStencil) flushStencil();
    if (dirty_ & kDirtyColorMask) flushColorMask();
    if (dirty_ & kDirtyDepthBias) flushDepthBias();
    if (dirty_ & kDirtyMultisample) gl_.enable(GlCap::Multisample, renderStates_[D3DRS_MULTISAMPLEANTIALIAS] != 0);
    // Only the units the program samples are brought up to date; the others wait for a program
    // that reads them.
    const uint32_t units = programInfo_ ? programInfo_->samplerUnits : ~0u;
    if (dirty_ & kDirtyTextures) flushTextures(units);
    if (dirty_ & kDirtySamplers) flushSamplers(units);
    // Textures drawn into since they were bound get their automatic mipmaps now.
    forEachSetBit(boundTextureUnits_ & units, [this](unsigned u) { textures_[u]->refreshMips(); });
    if (dirty_ & kDirtyProgram) flushProgram();
    // The per-unit masks may still hold units this program does not sample. Their groups stay set
    // so a later program that reads them gets them. For example, if samplers 0 and 3 are dirty and
    // the program uses only unit 0, bit 3 remains and kDirtySamplers is kept.
    dirty_ = (dirtyTextureUnits_ ? kDirtyTextures : 0u) | (dirtySamplerUnits_ ? kDirtySamplers : 0u);
    return true;
}

void Device::flushTargets() {
    bool changed = false;
    // A null surface maps to an empty GlImage, which detaches that slot.
    const auto imageOf = [](const Surface* surface) { return surface ? surface->glImage() : GlImage{}; };
    // Every slot is attached on each call. changed records whether any attachment differed from
    // what gl_ reported as attached.
    for (UINT i = 0; i < kMaxRenderTargets; ++i) {
        const GlImage target = imageOf(targets_[i]);
        changed |= gl_.attached(Fbo::Draw, i) != target;
        gl_.attach(Fbo::Draw, i, target);
    }
    const GlImage depth = imageOf(depth_);
    changed |= gl_.attached(Fbo::Draw, 4) != depth;
    gl_.attach(Fbo::Draw, 4, depth);
    // The draw buffers and completeness are recomputed only after a change, or while the
    // framebuffer is still incomplete. count is the highest bound target plus one: targets 0 and 2
    // give {ATTACHMENT0, NONE, ATTACHMENT2}, count 3.
    if (changed || !drawFboComplete_) {
        GLenum buffers[kMaxRenderTargets];
        GLsizei count = 0;
        for (UINT i = 0; i < kMaxRenderTargets; ++i) {
            buffers[i] = targets_[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
            if (targets_[i]) count = static_cast<GLsizei>(i + 1);
        }
        // At least one entry is passed. With no colour targets that entry is GL_NONE.
        gl_.drawBuffers(Fbo::Draw, std::max<GLsizei>(count, 1), buffers);
        drawFboComplete_ = glCheckNamedFramebufferStatus(drawFbo_, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // Cleared here as well as at the end of flush, since flush can return before reaching its end
    // when the framebuffer is incomplete.
    dirty_ &= ~kDirtyTargets;
}

void Device::flushViewport() {
    const GLint v[4] = {static_cast<GLint>(viewport_.X), static_cast<GLint>(viewport_.Y),
                        static_cast<GLint>(viewport_.Width), static_cast<GLint>(viewport_.Height)};
    gl_.viewport(v[0], v[1], v[2], v[3]);
    gl_.depthRange(viewport_.MinZ, viewport_.MaxZ);
    // Direct3D 9 pixel centres sit on integer coordinates, GL's half a pixel further: move
    // every vertex half a pixel right and down (down is -y in clip space). Down is one
    // sub-pixel step (1/256) short of half a pixel: an edge on a row of pixel centres then
    // lies just above it, so that row goes to the triangle below, as Direct3D's top-left rule
    // decides; GL's own tie rule would give it to the triangle above and leave a screen quad's
    // top row undrawn.
    pixelOffset_[0] = 1.0f / static_cast<float>(viewport_.Width);
    pixelOffset_[1] = -(1.0f - 2.0f / 256.0f) / static_cast<float>(viewport_.Height);
    // The offset reaches the shader as a uniform, so the program group must be flushed after any
    // viewport change.
    dirty_ |= kDirtyProgram;
}

void Device::flushScissor() {
    const bool on = renderStates_[D3DRS_SCISSORTESTENABLE] != 0;
    gl_.enable(GlCap::Scissor, on);
    // The rectangle is sent only while the test is on. Width and height come from the edges: {10,
    // 20, 110, 70} gives scissor(10, 20, 100, 50).
    if (on) {
        const RECT& r = scissorRect_;
        gl_.scissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
}

void Device::flushDepth() {
    // Any value but D3DZB_FALSE, D3DZB_USEW included, turns the test on.
    gl_.enable(GlCap::DepthTest, renderStates_[D3DRS_ZENABLE] != D3DZB_FALSE);
    gl_.depthFunc(cmpFunc(renderStates_[D3DRS_ZFUNC]));
    gl_.depthMask(renderStates_[D3DRS_ZWRITEENABLE] != 0);
}

void Device::flushRaster() {
    const DWORD cull = renderStates_[D3DRS_CULLMODE];
    // D3DCULL_NONE and unknown values disable culling. The face is still set so a later enable
    // needs no other change.
    gl_.enable(GlCap::Cull, cull == D3DCULL_CW || cull == D3DCULL_CCW);
    gl_.cullFace(cull == D3DCULL_CW ? GL_FRONT : GL_BACK);
    gl_.frontFace(kFrontFaceScreenClockwise);
    const DWORD fill = renderStates_[D3DRS_FILLMODE];
    // Any fill mode other than point or wireframe draws solid.
    gl_.polygonMode(fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
}

void Device::flushBlend() {
    const auto& rs = renderStates_;
    gl_.enable(GlCap::Blend, rs[D3DRS_ALPHABLENDENABLE] != 0);
    // Re-enabling blending goes through SetRenderState, which marks this same group, so the
    // factors are sent then.
    if (!rs[D3DRS_ALPHABLENDENABLE]) return;  // the rest is set when blending is next on
    GLenum src, dst, srcA, dstA;
    blendPair(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], src, dst);
    GLenum eq = blendOp(rs[D3DRS_BLENDOP]), eqA = eq;
    // Without separate alpha blending, alpha uses the colour factors and equation.
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
        blendPair(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], srcA, dstA);
        eqA = blendOp(rs[D3DRS_BLENDOPALPHA]);
    } else {
        srcA = src;
        dstA = dst;
    }
    gl_.blendFunc(src, dst, srcA, dstA);
    gl_.blendEquation(eq, eqA);
    gl_.blendColor(rs[D3DRS_BLENDFACTOR]);
}

void Device::flushStencil() {
    const auto& rs = renderStates_;
    gl_.enable(GlCap::Stencil, rs[D3DRS_STENCILENABLE] != 0);
    const bool twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
    // f = 0 sets GL's front faces and f = 1 its back faces. With two-sided mode off, both faces
    // take the clockwise states, as one-sided stencil requires.
    for (int f = 0; f < 2; ++f) {
        // GL's front faces are Direct3D's clockwise ones; the CCW_ states drive the others.
        const bool ccw = f == 1 && twoSided;
        gl_.stencilFunc(f, cmpFunc(rs[ccw ? D3DRS_CCW_STENCILFUNC : D3DRS_STENCILFUNC]),
                        static_cast<GLint>(rs[D3DRS_STENCILREF] & 0xFF), rs[D3DRS_STENCILMASK]);
        gl_.stencilOp(f, stencilOp(rs[ccw ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL]),
                      stencilOp(rs[ccw ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL]),
                      stencilOp(rs[ccw ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS]));
    }
    gl_.stencilWriteMask(rs[D3DRS_STENCILWRITEMASK]);
}

// Only D3DRS_COLORWRITEENABLE is sent; the per-target COLORWRITEENABLE1 to 3 states are stored
// with no group.
void Device::flushColorMask() { gl_.colorMask(renderStates_[D3DRS_COLORWRITEENABLE]); }

void Device::flushDepthBias() {
    const float bias = bitsFloat(renderStates_[D3DRS_DEPTHBIAS]);
    const float slope = bitsFloat(renderStates_[D3DRS_SLOPESCALEDEPTHBIAS]);
    // Polygon offset is enabled only when either value is non-zero. Slope scale passes through
    // unchanged as GL's factor.
    const bool on = bias != 0.0f || slope != 0.0f;
    gl_.enable(GlCap::PolygonOffset, on);
    // Direct3D's bias is in depth units; GL's units are steps of a 24-bit depth buffer.
    if (on) gl_.polygonOffset(slope, bias * 16777216.0f);
}

void Device::flushTextures(uint32_t used) {
    // Only dirty units the program samples are bound; a stage with no texture binds 0. Unused
    // units stay dirty for later programs.
    forEachSetBit(dirtyTextureUnits_ & used,
                  [this](unsigned u) { gl_.bindTexture(u, textures_[u] ? textures_[u]->name() : 0); });
    dirtyTextureUnits_ &= ~used;
}

void Device::flushSamplers(uint32_t used) {
    // The anisotropy call is made only when the GL limits allow more than 1.
    const bool anisotropic = limits_.maxAnisotropy > 1.0f;
    forEachSetBit(dirtySamplerUnits_ & used, [&](unsigned u) {
        const auto& s = samplerStates_[u];
        gl_.samplerWrap(u, 0, wrapMode(s[D3DSAMP_ADDRESSU]));
        gl_.samplerWrap(u, 1, wrapMode(s[D3DSAMP_ADDRESSV]));
        gl_.samplerWrap(u, 2, wrapMode(s[D3DSAMP_ADDRESSW]));
        const DWORD minF = s[D3DSAMP_MINFILTER], magF = s[D3DSAMP_MAGFILTER], mipF = s[D3DSAMP_MIPFILTER];
        // This relies on Direct3D's filter order NONE < POINT < LINEAR < ANISOTROPIC, so
        // anisotropic minification also counts as linear here.
        const bool minLinear = minF >= D3DTEXF_LINEAR;
        GLint min = minLinear ? GL_LINEAR : GL_NEAREST;
        // Example: MINFILTER LINEAR with MIPFILTER POINT gives GL_LINEAR_MIPMAP_NEAREST. With
        // MIPFILTER NONE no mipmap filter is used.
        if (mipF == D3DTEXF_POINT) min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        if (mipF >= D3DTEXF_LINEAR) min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        gl_.samplerFilters(u, min, magF >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        if (anisotropic) {
            const bool on = minF == D3DTEXF_ANISOTROPIC || magF == D3DTEXF_ANISOTROPIC;
            gl_.samplerAnisotropy(
                u, on ? std::clamp(static_cast<float>(s[D3DSAMP_MAXANISOTROPY]), 1.0f, limits_.maxAnisotropy) : 1.0f);
        }
        // D3DSAMP_MAXMIPLEVEL names the most detailed level sampled.
        gl_.samplerLod(u, bitsFloat(s[D3DSAMP_MIPMAPLODBIAS]), static_cast<float>(s[D3DSAMP_MAXMIPLEVEL]));
        // Border colour is passed as the packed D3DCOLOR DWORD.
        gl_.samplerBorder(u, s[D3DSAMP_BORDERCOLOR]);
    });
    // Units not used here keep their dirty bit for a later program.
    dirtySamplerUnits_ &= ~used;
}

bool Device::flushVertexInput(bool instanced) {
    // With no declaration there is nothing to feed, and the draw is skipped.
    if (!decl_) return false;
    // Only what both the declaration feeds and the program reads is set up.
    const uint32_t read = programInfo_ ? programInfo_->attribLocations : ~0u;
    uint32_t wanted = 0;
    for (const AttribFormat& a : decl_->attribs()) {
        // The stream check runs for every attribute, including ones the program skips.
        if (!streams_[a.stream]) return false;  // the declaration reads a stream with no buffer
        const auto location = static_cast<unsigned>(a.location);
        // Attributes the program does not read are left out of wanted, so they end up disabled.
        if (!(read & (1u << location))) continue;
        wanted |= 1u << location;
        gl_.enableAttrib(location, true);
        gl_.attribFormat(location, a.size, a.type, a.normalized, a.offset);
        gl_.attribBinding(location, a.stream);
    }
    // Locations enabled by an earlier declaration or program but not wanted now are switched off.
    forEachSetBit(gl_.enabledAttribs() & ~wanted, [this](unsigned location) { gl_.enableAttrib(location, false); });
    // Every stream the declaration uses is bound with its current offset and stride.
    forEachSetBit(decl_->streamMask(), [this, instanced](unsigned s) {
        gl_.vertexBuffer(s, streams_[s]->name(), static_cast<GLintptr>(streamOffset_[s]),
                         static_cast<GLsizei>(streamStride_[s]));
        // Instance data advances once per `divisor` instances, and only in instanced draws.
        const UINT freq = streamFreq_[s];
        // Example: INSTANCEDATA | 1 gives divisor 1 in an instanced draw. Indexed-data streams,
        // and any stream in a plain draw, get 0, which advances per vertex.
        gl_.bindingDivisor(s, (instanced && (freq & D3DSTREAMSOURCE_INSTANCEDATA)) ? (freq & 0x3FFFFFFFu) : 0);
    });
    gl_.elementBuffer(indices_ ? indices_->name() : 0);
    vertexInputInstanced_ = instanced;
    // setProgram compares against this mask to decide whether a new program needs the vertex input
    // rebuilt.
    vertexInputAttribs_ = programInfo_ ? programInfo_->attribLocations : ~0u;
    return true;
}

void Device::flushProgram() {
    gl_.useProgram(program_);
    // Without program information neither the fixed-function uniforms nor the pixel offset can be
    // located.
    if (!programInfo_) return;
    ProgramInfo& info = *programInfo_;
    if (info.ffFormatLocation >= 0) flushFixedFunctionVertex(info);
    if (info.pixelOffsetLocation < 0) return;
    // The last value sent is cached per program, because glProgramUniform stores the value in the
    // program object. Switching back to a program with an unchanged viewport therefore sends
    // nothing.
    if (!info.pixelOffsetSet || info.pixelOffset[0] != pixelOffset_[0] || info.pixelOffset[1] != pixelOffset_[1]) {
        info.pixelOffsetSet = true;
        info.pixelOffset[0] = pixelOffset_[0];
        info.pixelOffset[1] = pixelOffset_[1];
        glProgramUniform2f(program_, info.pixelOffsetLocation, pixelOffset_[0], pixelOffset_[1]);
    }
}

namespace {

// Only uniforms of these types count as samplers in samplerUnitsOf; all others are skipped.
bool isSamplerType(GLenum type) {
    switch (type) {
    case GL_SAMPLER_1D: case GL_SAMPLER_2D: case GL_SAMPLER_3D: case GL_SAMPLER_CUBE:
    case GL_SAMPLER_1D_SHADOW: case GL_SAMPLER_2D_SHADOW: case GL_SAMPLER_CUBE_SHADOW:
    case GL_SAMPLER_1D_ARRAY: case GL_SAMPLER_2D_ARRAY: case GL_SAMPLER_1D_ARRAY_SHADOW:
    case GL_SAMPLER_2D_ARRAY_SHADOW: case GL_SAMPLER_2D_MULTISAMPLE: case GL_SAMPLER_2D_RECT:
    case GL_SAMPLER_2D_RECT_SHADOW: case GL_SAMPLER_BUFFER: case GL_SAMPLER_CUBE_MAP_ARRAY:
    case GL_INT_SAMPLER_2D: case GL_INT_SAMPLER_3D: case GL_INT_SAMPLER_CUBE: case GL_INT_SAMPLER_2D_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_2D: case GL_UNSIGNED_INT_SAMPLER_3D: case GL_UNSIGNED_INT_SAMPLER_CUBE:
    case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY: return true;
    default: return false;
    }
}

// The texture units a linked program's sampler uniforms name (their values when first seen).
uint32_t samplerUnitsOf(GLuint program) {
    GLint count = 0, maxLength = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
    // The name buffer holds at least one byte, even when the program reports no active uniforms.
    std::string name(static_cast<size_t>(std::max(maxLength, 1)), '\0');
    uint32_t units = 0;
    for (GLuint i = 0; i < static_cast<GLuint>(count); ++i) {
        GLint size = 0;
        GLenum type = 0;
        GLsizei length = 0;
        glGetActiveUniform(program, i, maxLength, &length, &size, &type, name.data());
        if (!isSamplerType(type)) continue;
        // An array's name ends in "[0]"; its elements follow as name[1], name[2], ...
        std::string base(name.data(), static_cast<size_t>(length));
        // Example: a sampler array "tex[0]" of size 4 becomes base "tex", and "tex[0]" to "tex[3]"
        // are each looked up.
        if (base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0) base.resize(base.size() - 3);
        for (GLint e = 0; e < size; ++e) {
            const std::string element = size > 1 ? base + "[" + std::to_string(e) + "]" : base;
            const GLint location = glGetUniformLocation(program, element.c_str());
            GLint unit = -1;
            if (location >= 0) glGetUniformiv(program, location, &unit);
            // Elements with no location, or whose unit is outside the device's texture units, add
            // no bit.
            if (unit >= 0 && unit < static_cast<GLint>(kMaxTextureUnits)) units |= 1u << unit;
        }
    }
    return units;
}

// The vertex attribute locations a linked program reads.
uint32_t attribLocationsOf(GLuint program) {
    GLint count = 0, maxLength = 0;
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &maxLength);
    std::string name(static_cast<size_t>(std::max(maxLength, 1)), '\0');
    uint32_t locations = 0;
    for (GLuint i = 0; i < static_cast<GLuint>(count); ++i) {
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(program, i, maxLength, nullptr, &size, &type, name.data());
        // Built-in inputs have location -1, and the loop guard below skips them.
        const GLint location = glGetAttribLocation(program, name.c_str());
        // Matrices and arrays take consecutive locations.
        const GLint slots = size * (type == GL_FLOAT_MAT4 || type == GL_FLOAT_MAT4x3 || type == GL_FLOAT_MAT4x2 ? 4
                                    : type == GL_FLOAT_MAT3 || type == GL_FLOAT_MAT3x4 || type == GL_FLOAT_MAT3x2 ? 3
                                    : type == GL_FLOAT_MAT2 || type == GL_FLOAT_MAT2x3 || type == GL_FLOAT_MAT2x4 ? 2
                                                                                                                 : 1);
        // Example: a mat4 attribute at location 2 sets bits 2 to 5. Locations at or past
        // kD3d9glAttribCount are dropped.
        for (GLint l = location; location >= 0 && l < location + slots && l < kD3d9glAttribCount; ++l)
            locations |= 1u << l;
    }
    return locations;
}

}  // namespace

ProgramInfo Device::inspectProgram(GLuint program) {
    ProgramInfo info;
    GLint linked = GL_FALSE;
    // A name that is no program, or one that failed to link, yields a default ProgramInfo.
    if (glIsProgram(program)) glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) return info;
    info.pixelOffsetLocation = glGetUniformLocation(program, "orl_PixelOffset");
    info.ffFormatLocation = glGetUniformLocation(program, kD3d9glFormatUniform);
    info.ffWorldViewProjLocation = glGetUniformLocation(program, kD3d9glWorldViewProjUniform);
    info.ffViewportLocation = glGetUniformLocation(program, kD3d9glViewportUniform);
    // Sampler units and attribute locations are read once here. setProgram caches the result in
    // programs_, keyed by program name.
    info.samplerUnits = samplerUnitsOf(program);
    info.attribLocations = attribLocationsOf(program);
    return info;
}

// The built-in vertex stage of a pass without a vertex shader: world * view * projection for
// untransformed positions, the viewport for POSITIONT ones, and which attributes the format has.
void Device::flushFixedFunctionVertex(const ProgramInfo& info) {
    const D3DMATRIX& w = transforms_[D3DTS_WORLD];
    const D3DMATRIX& v = transforms_[D3DTS_VIEW];
    const D3DMATRIX& p = transforms_[D3DTS_PROJECTION];
    D3DMATRIX wv{}, wvp{};
    // Direct3D's row-vector convention composes world, then view, then projection, left to right.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) wv.m[r][c] += w.m[r][k] * v.m[k][c];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) wvp.m[r][c] += wv.m[r][k] * p.m[k][c];
    // Row vectors times the matrix: GL's column-major reading of the rows is the transpose.
    glProgramUniformMatrix4fv(program_, info.ffWorldViewProjLocation, 1, GL_FALSE, &wvp.m[0][0]);
    glProgramUniform4f(program_, info.ffViewportLocation, static_cast<float>(viewport_.X),
                       static_cast<float>(viewport_.Y), static_cast<float>(viewport_.Width),
                       static_cast<float>(viewport_.Height));
    GLint format = 0;
    if (decl_) {
        // The declaration's location mask is shifted into the format uniform, with a flag for
        // pretransformed positions. With no declaration the shader receives 0.
        format = static_cast<GLint>(decl_->locationMask() << kD3d9glFormatLocationShift);
        if (decl_->pretransformed()) format |= kD3d9glFormatPretransformed;
    }
    glProgramUniform1i(program_, info.ffFormatLocation, format);
}

void Device::setProgram(GLuint program) {
    // Setting the current program again changes nothing and dirties nothing.
    if (program == program_) return;
    program_ = program;
    dirty_ |= kDirtyProgram;
    programInfo_ = nullptr;
    // Program 0 leaves programInfo_ null, and flush then returns false.
    if (!program) return;
    auto it = programs_.find(program);
    if (it == programs_.end()) {
        // Inspection issues GL queries, so the context is made current first. Each program is
        // inspected only once, on its first use.
        makeCurrent();
        it = programs_.emplace(program, inspectProgram(program)).first;
    }
    programInfo_ = &it->second;
    // The attributes to feed follow the program.
    if (programInfo_->attribLocations != vertexInputAttribs_) dirty_ |= kDirtyVertexInput;
}

// Clears the device's reference to the program and drops its cached information.
void Device::forgetProgram(GLuint program) {
    if (program_ == program) {
        program_ = 0;
        programInfo_ = nullptr;
    }
    programs_.erase(program);
    // gl_ is told only when its shadow still holds this non-zero program, after making the context
    // current.
    if (gl_.program() == program && program != 0) {
        makeCurrent();
        gl_.forgetProgram(program);
    }
}

}  // namespace d3d9gl
