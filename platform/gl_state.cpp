// The GL state record of the Direct3D 9 stand-in (gl_state.h) and its call counters.
#include "platform/gl_state.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace d3d9gl {

namespace {

// Shared by every GlState and UniformRing in the process: each GL request adds one to either
// `made` or `skipped` at its kind's index. The public functions at the end read and clear it.
D3d9glStateCounters counters;

// Counts one request of `kind`; true when it changes something and GL must be called.
inline bool changes(D3d9glStateCall kind, bool differs) {
    // A request that would leave the recorded value as it is goes to `skipped`. The caller then
    // makes no GL call, so skipped[k] counts the GL calls of kind k that were avoided.
    auto& slot = differs ? counters.made : counters.skipped;
    ++slot[static_cast<int>(kind)];
    return differs;
}

// Stores `value` into `field`; true (and counted as made) when that changed it.
template <class T>
inline bool update(D3d9glStateCall kind, T& field, const std::type_identity_t<T>& value) {
    // Compares with == only, so GlImage and the std::array fields need nothing more. Because of
    // type_identity_t, T is deduced from `field` alone, so callers can pass a braced list such as
    // {factor, units}.
    if (!changes(kind, !(field == value))) return false;
    field = value;
    return true;
}

// Indexed by GlCap. setCap never reads this table for PolygonOffset, and the static_assert below
// keeps it one entry per GlCap.
constexpr GLenum kCapNames[] = {GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_CULL_FACE, GL_BLEND, GL_STENCIL_TEST, 0,
                                GL_MULTISAMPLE};
static_assert(std::size(kCapNames) == static_cast<size_t>(GlCap::Count));

void setCap(GlCap cap, bool on) {
    // A depth bias offsets filled, wireframe and point polygons alike.
    if (cap == GlCap::PolygonOffset) {
        // A single D3D-style switch maps to three GL capabilities here. They are always enabled or
        // disabled together, so the record keeps one flag for them.
        for (GLenum c : {GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT})
            on ? glEnable(c) : glDisable(c);
        return;
    }
    const GLenum name = kCapNames[static_cast<size_t>(cap)];
    on ? glEnable(name) : glDisable(name);
}

// The `face` argument of stencilFunc and stencilOp indexes this table: 0 is the front face, 1 the
// back face.
constexpr GLenum kFaces[2] = {GL_FRONT, GL_BACK};

// Puts `image` (or nothing) at `attachment` of framebuffer `fbo`.
void attachImage(GLuint fbo, GLenum attachment, const GlImage& image) {
    // A non-zero renderbuffer wins over the texture fields. An empty image reaches the texture
    // branch, and attaching texture 0 detaches whatever was at that point.
    if (image.renderbuffer != 0)
        glNamedFramebufferRenderbuffer(fbo, attachment, GL_RENDERBUFFER, image.renderbuffer);
    else
        glNamedFramebufferTexture(fbo, attachment, image.texture, image.level);
}

}  // namespace

void GlState::reset(GLuint vao, const std::array<GLuint, kGlStateUnits>& samplers,
                    const std::array<GLuint, static_cast<size_t>(Fbo::Count)>& scratch, bool anisotropic) {
    *this = GlState{};
    resetFixedFunction();
    resetFramebuffers(scratch);
    resetProgramAndSamplers(samplers, anisotropic);
    resetVertexInput(vao);
    resetBuffersAndPixelStore();
}

// GL's defaults, with multisampling on as in a fresh context.
void GlState::resetFixedFunction() {
    // The only capability the record starts as on. The loop then sets each capability explicitly
    // rather than trusting the context's current state.
    caps_[index(GlCap::Multisample)] = true;
    for (size_t c = 0; c < caps_.size(); ++c) {
        changes(D3d9glStateCall::Enable, true);
        setCap(static_cast<GlCap>(c), caps_[c]);
    }
    changes(D3d9glStateCall::ColorMask, true);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    changes(D3d9glStateCall::DepthMask, true);
    glDepthMask(GL_TRUE);
    changes(D3d9glStateCall::DepthFunc, true);
    glDepthFunc(depthFunc_);
    for (int f = 0; f < 2; ++f) {
        changes(D3d9glStateCall::StencilFunc, true);
        glStencilFuncSeparate(kFaces[f], stencilFunc_[f], stencilRef_[f], stencilMask_[f]);
        changes(D3d9glStateCall::StencilOp, true);
        glStencilOpSeparate(kFaces[f], stencilOps_[f][0], stencilOps_[f][1], stencilOps_[f][2]);
    }
    changes(D3d9glStateCall::StencilWriteMask, true);
    glStencilMask(stencilWriteMask_);
    changes(D3d9glStateCall::CullFace, true);
    glCullFace(cullFace_);
    changes(D3d9glStateCall::FrontFace, true);
    glFrontFace(frontFace_);
    changes(D3d9glStateCall::PolygonMode, true);
    glPolygonMode(GL_FRONT_AND_BACK, polygonMode_);
    changes(D3d9glStateCall::PolygonOffset, true);
    glPolygonOffset(polygonOffset_[0], polygonOffset_[1]);
    changes(D3d9glStateCall::BlendFunc, true);
    glBlendFuncSeparate(blendFunc_[0], blendFunc_[1], blendFunc_[2], blendFunc_[3]);
    changes(D3d9glStateCall::BlendEquation, true);
    glBlendEquationSeparate(blendEquation_[0], blendEquation_[1]);
    changes(D3d9glStateCall::BlendColor, true);
    glBlendColor(0.0f, 0.0f, 0.0f, 0.0f);
    changes(D3d9glStateCall::Viewport, true);
    glViewport(0, 0, 0, 0);
    changes(D3d9glStateCall::DepthRange, true);
    glDepthRangef(0.0f, 1.0f);
    changes(D3d9glStateCall::Scissor, true);
    glScissor(0, 0, 0, 0);
}

void GlState::resetFramebuffers(const std::array<GLuint, static_cast<size_t>(Fbo::Count)>& scratch) {
    changes(D3d9glStateCall::BindFramebuffer, true);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (size_t i = 0; i < fbos_.size(); ++i) {
        FboRecord& f = fbos_[i];
        f.name = scratch[i];
        // Clearing GL_DEPTH_STENCIL_ATTACHMENT clears both the depth and the stencil point. This
        // gives seven counted Attachment calls per framebuffer: five detaches, draw buffers and
        // read buffer.
        for (GLenum a : {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3,
                         GL_DEPTH_STENCIL_ATTACHMENT}) {
            changes(D3d9glStateCall::Attachment, true);
            glNamedFramebufferTexture(f.name, a, 0, 0);
        }
        changes(D3d9glStateCall::Attachment, true);
        glNamedFramebufferDrawBuffers(f.name, f.drawBufferCount, f.drawBuffers.data());
        changes(D3d9glStateCall::Attachment, true);
        glNamedFramebufferReadBuffer(f.name, f.readBuffer);
    }
}

void GlState::resetProgramAndSamplers(const std::array<GLuint, kGlStateUnits>& samplers, bool anisotropic) {
    changes(D3d9glStateCall::UseProgram, true);
    glUseProgram(0);
    // Kept so that later sampler* calls can set parameters on the sampler object bound to their
    // unit.
    samplerNames_ = samplers;
    for (unsigned u = 0; u < kGlStateUnits; ++u) {
        changes(D3d9glStateCall::BindTexture, true);
        glBindTextureUnit(u, 0);
        // Not counted: no other method rebinds samplers. From here on, sampler state changes only
        // through these objects' parameters.
        glBindSampler(u, samplers[u]);  // for good: the record changes the sampler objects' parameters
        const SamplerRecord& s = samplers_[u];
        const GLenum wrapNames[3] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
        for (int a = 0; a < 3; ++a) glSamplerParameteri(samplers[u], wrapNames[a], s.wrap[a]);
        glSamplerParameteri(samplers[u], GL_TEXTURE_MIN_FILTER, s.minFilter);
        glSamplerParameteri(samplers[u], GL_TEXTURE_MAG_FILTER, s.magFilter);
        glSamplerParameterf(samplers[u], GL_TEXTURE_LOD_BIAS, s.lodBias);
        glSamplerParameterf(samplers[u], GL_TEXTURE_MIN_LOD, s.minLod);
        if (anisotropic) glSamplerParameterf(samplers[u], GL_TEXTURE_MAX_ANISOTROPY_EXT, s.maxAnisotropy);
        const std::array<float, 4> border = colorToFloats(s.borderColor);
        glSamplerParameterfv(samplers[u], GL_TEXTURE_BORDER_COLOR, border.data());
        // Counts the parameters set above: 3 wrap modes, min and mag filter, LOD bias, min LOD and
        // border colour make 8. Anisotropy, when supported, makes 9, so k starts at 0 instead of
        // 1.
        for (int k = anisotropic ? 0 : 1; k < 9; ++k) changes(D3d9glStateCall::SamplerParameter, true);
    }
}

void GlState::resetVertexInput(GLuint vao) {
    // Later attribute and binding calls address this vertex array by name through vao_. Binding it
    // here makes it the one that draws use.
    vao_ = vao;
    glBindVertexArray(vao);
    for (unsigned l = 0; l < kD3d9glAttribCount; ++l) {
        AttribRecord& a = attribs_[l];
        // Set before the format and binding calls below, so GL receives the identity mapping the
        // record now holds.
        a.binding = l;  // GL's default: location l reads binding point l
        // Counts the three GL calls that follow: disable, format and binding.
        for (int k = 0; k < 3; ++k) changes(D3d9glStateCall::VertexAttrib, true);
        glDisableVertexArrayAttrib(vao, l);
        glVertexArrayAttribFormat(vao, l, a.size, a.type, a.normalized, a.offset);
        glVertexArrayAttribBinding(vao, l, a.binding);
    }
    for (unsigned s = 0; s < kGlStateStreams; ++s) {
        const BindingRecord& b = bindings_[s];
        // Two counted calls per stream: the vertex buffer and its divisor.
        changes(D3d9glStateCall::VertexBuffer, true);
        changes(D3d9glStateCall::VertexBuffer, true);
        glVertexArrayVertexBuffer(vao, s, 0, b.offset, b.stride);
        glVertexArrayBindingDivisor(vao, s, b.divisor);
    }
    changes(D3d9glStateCall::ElementBuffer, true);
    glVertexArrayElementBuffer(vao, 0);
}

void GlState::resetBuffersAndPixelStore() {
    // Unbinds every uniform block binding point. Later uniformBufferRange calls bind ranges, not
    // whole buffers.
    for (unsigned i = 0; i < kUniformBindings; ++i) {
        changes(D3d9glStateCall::UniformBuffer, true);
        glBindBufferBase(GL_UNIFORM_BUFFER, i, 0);
    }
    // An alignment of 1 means rows of any byte width are read and written without padding.
    for (GLenum name : {GL_PACK_ALIGNMENT, GL_UNPACK_ALIGNMENT}) {
        changes(D3d9glStateCall::PixelStore, true);
        glPixelStorei(name, 1);
    }
    // A row length of 0 makes GL take each row's length from the width of the transfer.
    for (GLenum name : {GL_PACK_ROW_LENGTH, GL_UNPACK_ROW_LENGTH}) {
        changes(D3d9glStateCall::PixelStore, true);
        glPixelStorei(name, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Fixed-function state
// ---------------------------------------------------------------------------------------------
void GlState::enable(GlCap cap, bool on) {
    // From here on, each setter has the same form: record first, and call GL only when the
    // recorded value changed.
    if (update(D3d9glStateCall::Enable, caps_[index(cap)], on)) setCap(cap, on);
}

void GlState::colorMask(uint32_t mask) {
    // Only bits 0–3 (red, green, blue, alpha in glColorMask order) are kept. For example, 0x1F and
    // 0x0F are recorded alike and the second makes no GL call.
    mask &= 0xFu;
    if (update(D3d9glStateCall::ColorMask, colorMask_, mask))
        glColorMask((mask & 1u) != 0, (mask & 2u) != 0, (mask & 4u) != 0, (mask & 8u) != 0);
}

void GlState::depthMask(bool on) {
    if (update(D3d9glStateCall::DepthMask, depthMask_, on)) glDepthMask(on ? GL_TRUE : GL_FALSE);
}

void GlState::depthFunc(GLenum func) {
    if (update(D3d9glStateCall::DepthFunc, depthFunc_, func)) glDepthFunc(func);
}

void GlState::stencilFunc(int face, GLenum func, GLint ref, GLuint mask) {
    // Function, reference and mask form one GL call, so a change in any of the three resends all
    // of them for that face.
    const bool differs = stencilFunc_[face] != func || stencilRef_[face] != ref || stencilMask_[face] != mask;
    if (!changes(D3d9glStateCall::StencilFunc, differs)) return;
    stencilFunc_[face] = func;
    stencilRef_[face] = ref;
    stencilMask_[face] = mask;
    glStencilFuncSeparate(kFaces[face], func, ref, mask);
}

void GlState::stencilOp(int face, GLenum fail, GLenum zfail, GLenum zpass) {
    // The three ops are fail, depth-fail and depth-pass, in glStencilOpSeparate order.
    GLenum* ops = stencilOps_[face];
    if (!changes(D3d9glStateCall::StencilOp, ops[0] != fail || ops[1] != zfail || ops[2] != zpass)) return;
    ops[0] = fail;
    ops[1] = zfail;
    ops[2] = zpass;
    glStencilOpSeparate(kFaces[face], fail, zfail, zpass);
}

void GlState::stencilWriteMask(GLuint mask) {
    if (update(D3d9glStateCall::StencilWriteMask, stencilWriteMask_, mask)) glStencilMask(mask);
}

void GlState::cullFace(GLenum face) {
    if (update(D3d9glStateCall::CullFace, cullFace_, face)) glCullFace(face);
}

void GlState::frontFace(GLenum winding) {
    if (update(D3d9glStateCall::FrontFace, frontFace_, winding)) glFrontFace(winding);
}

void GlState::polygonMode(GLenum mode) {
    if (update(D3d9glStateCall::PolygonMode, polygonMode_, mode)) glPolygonMode(GL_FRONT_AND_BACK, mode);
}

void GlState::polygonOffset(float factor, float units) {
    // The braced pair becomes the field's type through type_identity_t, and both values are
    // compared together.
    if (update(D3d9glStateCall::PolygonOffset, polygonOffset_, {factor, units})) glPolygonOffset(factor, units);
}

void GlState::blendFunc(GLenum src, GLenum dst, GLenum srcAlpha, GLenum dstAlpha) {
    if (update(D3d9glStateCall::BlendFunc, blendFunc_, {src, dst, srcAlpha, dstAlpha}))
        glBlendFuncSeparate(src, dst, srcAlpha, dstAlpha);
}

void GlState::blendEquation(GLenum rgb, GLenum alpha) {
    if (update(D3d9glStateCall::BlendEquation, blendEquation_, {rgb, alpha})) glBlendEquationSeparate(rgb, alpha);
}

void GlState::blendColor(uint32_t argb) {
    if (!update(D3d9glStateCall::BlendColor, blendColor_, argb)) return;
    // The record keeps the packed 32-bit colour; only GL gets floats. A repeated packed value
    // therefore never reaches GL.
    const std::array<float, 4> c = colorToFloats(argb);
    glBlendColor(c[0], c[1], c[2], c[3]);
}

void GlState::viewport(GLint x, GLint y, GLint w, GLint h) {
    if (update(D3d9glStateCall::Viewport, viewport_, {x, y, w, h})) glViewport(x, y, w, h);
}

void GlState::depthRange(float nearZ, float farZ) {
    if (update(D3d9glStateCall::DepthRange, depthRange_, {nearZ, farZ})) glDepthRangef(nearZ, farZ);
}

void GlState::scissor(GLint x, GLint y, GLint w, GLint h) {
    if (update(D3d9glStateCall::Scissor, scissor_, {x, y, w, h})) glScissor(x, y, w, h);
}

// ---------------------------------------------------------------------------------------------
// Framebuffers
// ---------------------------------------------------------------------------------------------
void GlState::bindDrawFramebuffer(GLuint fbo) {
    // Draw and read bindings are recorded apart, so binding one never resends the other.
    if (update(D3d9glStateCall::BindFramebuffer, drawFramebuffer_, fbo)) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
}

void GlState::bindReadFramebuffer(GLuint fbo) {
    if (update(D3d9glStateCall::BindFramebuffer, readFramebuffer_, fbo)) glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
}

void GlState::attach(Fbo fbo, unsigned slot, const GlImage& image) {
    FboRecord& f = fbos_[index(fbo)];
    // Slots 0–3 are colour attachments 0–3; any higher slot is the depth (or depth-stencil) image.
    if (!update(D3d9glStateCall::Attachment, f.attached[slot], image)) return;
    if (slot < 4) {
        attachImage(f.name, GL_COLOR_ATTACHMENT0 + slot, image);
        return;
    }
    // Depth alone or depth and stencil: the other kind of attachment must not stay behind.
    glNamedFramebufferTexture(f.name, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
    // After the clear above, an image that tests false leaves both depth and stencil detached.
    // Otherwise the image goes to the depth-stencil point when its stencil flag is set, and to the
    // depth point when it is not.
    if (image) attachImage(f.name, image.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, image);
}

void GlState::drawBuffers(Fbo fbo, GLsizei count, const GLenum* buffers) {
    FboRecord& f = fbos_[index(fbo)];
    // Only the first `count` entries are compared and copied, so `count` must fit within
    // f.drawBuffers. The equal check and the copy both assume this.
    const bool differs =
        f.drawBufferCount != count || !std::equal(buffers, buffers + count, f.drawBuffers.begin());
    if (!changes(D3d9glStateCall::Attachment, differs)) return;
    f.drawBufferCount = count;
    std::copy(buffers, buffers + count, f.drawBuffers.begin());
    glNamedFramebufferDrawBuffers(f.name, count, buffers);
}

void GlState::readBuffer(Fbo fbo, GLenum buffer) {
    FboRecord& f = fbos_[index(fbo)];
    if (update(D3d9glStateCall::Attachment, f.readBuffer, buffer)) glNamedFramebufferReadBuffer(f.name, buffer);
}

// ---------------------------------------------------------------------------------------------
// Program, textures, samplers
// ---------------------------------------------------------------------------------------------
void GlState::useProgram(GLuint program) {
    if (update(D3d9glStateCall::UseProgram, program_, program)) glUseProgram(program);
}

void GlState::bindTexture(unsigned unit, GLuint name) {
    if (update(D3d9glStateCall::BindTexture, textures_[unit], name)) glBindTextureUnit(unit, name);
}

void GlState::samplerWrap(unsigned unit, int axis, GLint mode) {
    static constexpr GLenum kNames[3] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
    if (update(D3d9glStateCall::SamplerParameter, samplers_[unit].wrap[axis], mode))
        glSamplerParameteri(samplerNames_[unit], kNames[axis], mode);
}

void GlState::samplerFilters(unsigned unit, GLint min, GLint mag) {
    SamplerRecord& s = samplers_[unit];
    if (update(D3d9glStateCall::SamplerParameter, s.minFilter, min))
        glSamplerParameteri(samplerNames_[unit], GL_TEXTURE_MIN_FILTER, min);
    if (update(D3d9glStateCall::SamplerParameter, s.magFilter, mag))
        glSamplerParameteri(samplerNames_[unit], GL_TEXTURE_MAG_FILTER, mag);
}

void GlState::samplerAnisotropy(unsigned unit, float maxAnisotropy) {
    if (update(D3d9glStateCall::SamplerParameter, samplers_[unit].maxAnisotropy, maxAnisotropy))
        glSamplerParameterf(samplerNames_[unit], GL_TEXTURE_MAX_ANISOTROPY_EXT, maxAnisotropy);
}

void GlState::samplerLod(unsigned unit, float bias, float minLod) {
    SamplerRecord& s = samplers_[unit];
    if (update(D3d9glStateCall::SamplerParameter, s.lodBias, bias))
        glSamplerParameterf(samplerNames_[unit], GL_TEXTURE_LOD_BIAS, bias);
    if (update(D3d9glStateCall::SamplerParameter, s.minLod, minLod))
        glSamplerParameterf(samplerNames_[unit], GL_TEXTURE_MIN_LOD, minLod);
}

void GlState::samplerBorder(unsigned unit, uint32_t argb) {
    if (!update(D3d9glStateCall::SamplerParameter, samplers_[unit].borderColor, argb)) return;
    const std::array<float, 4> c = colorToFloats(argb);
    glSamplerParameterfv(samplerNames_[unit], GL_TEXTURE_BORDER_COLOR, c.data());
}

// ---------------------------------------------------------------------------------------------
// Vertex input, uniform blocks, pixel store
// ---------------------------------------------------------------------------------------------
void GlState::enableAttrib(unsigned location, bool on) {
    // enabledAttribs_ keeps one bit per location. For example, location 3 is bit 0x8, so location
    // must stay below 32.
    const uint32_t bit = 1u << location;
    if (!changes(D3d9glStateCall::VertexAttrib, ((enabledAttribs_ & bit) != 0) != on)) return;
    // The request differs only when the bit disagrees with `on`, so flipping the bit gives the
    // requested state.
    enabledAttribs_ ^= bit;
    on ? glEnableVertexArrayAttrib(vao_, location) : glDisableVertexArrayAttrib(vao_, location);
}

void GlState::attribFormat(unsigned location, GLint size, GLenum type, GLboolean normalized, GLuint offset) {
    AttribRecord& a = attribs_[location];
    const bool differs = a.size != size || a.type != type || a.normalized != normalized || a.offset != offset;
    if (!changes(D3d9glStateCall::VertexAttrib, differs)) return;
    a.size = size;
    a.type = type;
    a.normalized = normalized;
    a.offset = offset;
    glVertexArrayAttribFormat(vao_, location, size, type, normalized, offset);
}

void GlState::attribBinding(unsigned location, GLuint binding) {
    if (update(D3d9glStateCall::VertexAttrib, attribs_[location].binding, binding))
        glVertexArrayAttribBinding(vao_, location, binding);
}

void GlState::vertexBuffer(unsigned stream, GLuint buffer, GLintptr offset, GLsizei stride) {
    BindingRecord& b = bindings_[stream];
    // Buffer, offset and stride form one GL call, so a change in any of them resends the whole
    // binding.
    if (!changes(D3d9glStateCall::VertexBuffer, b.buffer != buffer || b.offset != offset || b.stride != stride))
        return;
    b.buffer = buffer;
    b.offset = offset;
    b.stride = stride;
    glVertexArrayVertexBuffer(vao_, stream, buffer, offset, stride);
}

void GlState::bindingDivisor(unsigned stream, GLuint divisor) {
    if (update(D3d9glStateCall::VertexBuffer, bindings_[stream].divisor, divisor))
        glVertexArrayBindingDivisor(vao_, stream, divisor);
}

void GlState::elementBuffer(GLuint buffer) {
    if (update(D3d9glStateCall::ElementBuffer, elementBuffer_, buffer)) glVertexArrayElementBuffer(vao_, buffer);
}

void GlState::uniformBufferRange(unsigned index, GLuint buffer, GLintptr offset, GLsizeiptr size) {
    UniformRange& r = uniformRanges_[index];
    if (!changes(D3d9glStateCall::UniformBuffer, r.buffer != buffer || r.offset != offset || r.size != size)) return;
    // A change in any of the three fields rebinds the whole range.
    r = UniformRange{buffer, offset, size};
    glBindBufferRange(GL_UNIFORM_BUFFER, index, buffer, offset, size);
}

void GlState::pixelStore(GLenum name, GLint value) {
    // Only the four names set by resetBuffersAndPixelStore are tracked. The last branch takes
    // GL_UNPACK_ROW_LENGTH.
    GLint* field = name == GL_PACK_ALIGNMENT     ? &packAlignment_
                   : name == GL_UNPACK_ALIGNMENT ? &unpackAlignment_
                   : name == GL_PACK_ROW_LENGTH  ? &packRowLength_
                                                 : &unpackRowLength_;
    if (update(D3d9glStateCall::PixelStore, *field, value)) glPixelStorei(name, value);
}

// ---------------------------------------------------------------------------------------------
// Deleted objects
// ---------------------------------------------------------------------------------------------
void GlState::forgetTexture(GLuint name) {
    // Deleting a texture unbinds it from every unit of the current context.
    for (GLuint& t : textures_)
        if (t == name) t = 0;
}

// Makes no GL call: GL has already removed the binding, and only the record must follow. Otherwise
// a later bind of a new buffer that reuses the name would be skipped as unchanged.
void GlState::forgetBuffer(GLuint name) {
    // Deleting a buffer unbinds it from the bound vertex array and the uniform binding points.
    for (BindingRecord& b : bindings_)
        if (b.buffer == name) b.buffer = 0;
    if (elementBuffer_ == name) elementBuffer_ = 0;
    for (UniformRange& r : uniformRanges_)
        if (r.buffer == name) r = UniformRange{};
}

void GlState::forgetProgram(GLuint name) {
    // A deleted program that is still in use stays current in GL, so it is unbound explicitly. The
    // zero check keeps forgetProgram(0) from counting a request.
    if (name != 0 && program_ == name) useProgram(0);
}

// Deleting an image detaches it only from framebuffers bound at that moment. Each scratch
// framebuffer still holding it is therefore detached through attach(), which updates both GL and
// the record.
void GlState::forgetImage(const GlImage& image) {
    if (!image) return;
    for (size_t f = 0; f < fbos_.size(); ++f)
        for (unsigned slot = 0; slot < kGlStateAttachments; ++slot)
            if (fbos_[f].attached[slot] == image) attach(static_cast<Fbo>(f), slot, GlImage{});
}

// ---------------------------------------------------------------------------------------------
// Uniform ring
// ---------------------------------------------------------------------------------------------
bool UniformRing::ready(GLint alignment, GLint maxBlockSize) {
    // Once mapped, the ring keeps its first size, and later arguments are ignored until release().
    if (mapped_) return true;
    // Alignment is at least 16 bytes and the largest block at least 16384 bytes, whatever the
    // driver reports.
    alignment_ = static_cast<unsigned long long>(std::max(alignment, 16));
    const auto block = static_cast<unsigned long long>(std::max(maxBlockSize, 16384));
    // A segment is at least 256 KiB and never smaller than one maximal block rounded up to the
    // alignment. For example, a 1,000,000-byte block with 256 alignment gives 1,000,192 bytes.
    segmentSize_ = std::max(256ull * 1024, (block + alignment_ - 1) / alignment_ * alignment_);
    capacity_ = segmentSize_ * kSegments;
    glCreateBuffers(1, &buffer_);
    // A persistent, coherent mapping stays valid while the GL reads the buffer. Writes through
    // `mapped_` reach the GL without explicit flushes.
    const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    glNamedBufferStorage(buffer_, static_cast<GLsizeiptr>(capacity_), nullptr, flags);
    mapped_ = static_cast<uint8_t*>(glMapNamedBufferRange(buffer_, 0, static_cast<GLsizeiptr>(capacity_), flags));
    // On a failed map the buffer is deleted at once, so a later ready() tries again from scratch.
    if (!mapped_) release();
    return mapped_ != nullptr;
}

void UniformRing::release() {
    for (GLsync& f : fences_) {
        if (f) glDeleteSync(f);
        f = nullptr;
    }
    if (mapped_) glUnmapNamedBuffer(buffer_);
    if (buffer_) glDeleteBuffers(1, &buffer_);
    mapped_ = nullptr;
    buffer_ = 0;
}

void UniformRing::enterSegment(unsigned long long segment) {
    // segment_ counts segments without wrapping, and segment % kSegments picks the buffer slice. A
    // fence marks when the GPU has finished with each segment that is left.
    while (segment_ < segment) {
        GLsync& left = fences_[segment_ % kSegments];
        left = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        ++segment_;
        // The segment being entered reuses the slice last filled kSegments segments earlier. Its
        // fence must signal before that memory is overwritten.
        GLsync& entered = fences_[segment_ % kSegments];
        if (!entered) continue;
        // A zero-timeout poll first, so waits_ counts only the times the GPU was really behind.
        if (glClientWaitSync(entered, 0, 0) == GL_TIMEOUT_EXPIRED) {
            ++waits_;
            // Flushes so the fence can signal, then waits in one-second steps until it does.
            while (glClientWaitSync(entered, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull) == GL_TIMEOUT_EXPIRED) {
            }
        }
        glDeleteSync(entered);
        entered = nullptr;
    }
}

void UniformRing::upload(const void* data, unsigned bytes, D3d9glUniformSlice& slice) {
    // Regions are rounded up to the alignment. For example, 100 bytes with 256 alignment take 256.
    const unsigned long long size = (bytes + alignment_ - 1) / alignment_ * alignment_;
    unsigned long long position = head_;
    // A region never runs over the end of the buffer: it starts again at the beginning.
    if (position % capacity_ + size > capacity_) position = (position / capacity_ + 1) * capacity_;
    // Positions are absolute: position % capacity_ is the buffer offset. The segment entered is
    // the one holding the region's last byte, after the jump above to the start of the next lap.
    // For example, with a 1 MiB capacity, head 1,048,320 and a 512-byte region, the region starts
    // at 1,048,576.
    enterSegment((position + size - 1) / segmentSize_);
    std::memcpy(mapped_ + position % capacity_, data, bytes);
    head_ = position + size;
    slice.position = position;
    // The slice keeps the caller's byte count, not the rounded size.
    slice.size = bytes;
    // Counted directly as made: an upload is never skipped.
    ++counters.made[static_cast<int>(D3d9glStateCall::UniformUpload)];
}

bool UniformRing::intact(const D3d9glUniformSlice& slice) const {
    // ~0ull marks a slice that was never uploaded. A slice counts as intact only while it starts
    // in the segment being filled and ends at or before head_.
    return mapped_ && slice.position != ~0ull && slice.position >= segment_ * segmentSize_ &&
           slice.position + slice.size <= head_;
}

}  // namespace d3d9gl

// ---------------------------------------------------------------------------------------------
// Counters (d3d9_gl.h)
// ---------------------------------------------------------------------------------------------
unsigned long long D3d9glStateCounters::totalMade() const {
    // Sums every kind's made count.
    unsigned long long n = 0;
    for (unsigned long long m : made) n += m;
    return n;
}

unsigned long long D3d9glStateCounters::totalSkipped() const {
    unsigned long long n = 0;
    for (unsigned long long s : skipped) n += s;
    return n;
}

// Gives read-only access to the shared counters that every GlState and UniformRing update.
const D3d9glStateCounters& d3d9glStateCounters() { return d3d9gl::counters; }

// Clears both the made and the skipped counts for all kinds at once.
void d3d9glResetStateCounters() { d3d9gl::counters = D3d9glStateCounters{}; }

const char* d3d9glStateCallName(D3d9glStateCall call) {
    // Names follow D3d9glStateCall order, one per kind.
    static constexpr const char* kNames[kD3d9glStateCallCount] = {
        "enable",        "color mask",      "depth mask",     "depth func",      "stencil func",
        "stencil op",    "stencil write mask", "cull face",   "front face",      "polygon mode",
        "polygon offset", "blend func",     "blend equation", "blend color",     "viewport",
        "depth range",   "scissor",         "bind framebuffer", "attachment",    "use program",
        "bind texture",  "sampler parameter", "vertex attrib", "vertex buffer",  "element buffer",
        "uniform buffer", "pixel store",    "uniform upload"};
    const int i = static_cast<int>(call);
    // Any value outside the enum's range gets "?" rather than an out-of-bounds read.
    return i >= 0 && i < kD3d9glStateCallCount ? kNames[i] : "?";
}
