// The one record of the GL context state the Direct3D 9 stand-in sets.
// Implements: a setter per piece of state that calls GL only when the value differs from the
//   record, counts the calls it makes and skips per kind (d3d9glStateCounters), one reset that
//   puts GL and the record into a known state, and the forgetting of deleted objects.
// Leaves out: object creation and storage (textures, buffers, renderbuffers), draws, clears and
//   blits, which are commands rather than state.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>

#include "platform/d3d9_gl.h"

namespace d3d9gl {

constexpr unsigned kGlStateUnits = 20;      // texture units: 16 pixel stages, then 4 vertex ones
constexpr unsigned kGlStateStreams = 16;    // vertex buffer binding points
constexpr unsigned kGlStateAttachments = 5;  // colour 0..3, then depth(-stencil)

// The capabilities the device switches.
enum class GlCap { Scissor, DepthTest, Cull, Blend, Stencil, PolygonOffset, Multisample, Count };

// The device's scratch framebuffers: drawing, reading (copies, read-backs) and copy targets.
enum class Fbo { Draw, Read, Blit, Count };

// An image a framebuffer attachment names: a level of a texture, or a renderbuffer (none when
// both names are 0). `stencil`: a depth image that carries stencil too.
struct GlImage {
    GLuint texture = 0;
    GLint level = 0;
    GLuint renderbuffer = 0;
    bool stencil = false;

    bool operator==(const GlImage&) const = default;
    explicit operator bool() const { return texture != 0 || renderbuffer != 0; }
};

// What the record holds about one sampler object.
struct SamplerRecord {
    GLint wrap[3] = {GL_REPEAT, GL_REPEAT, GL_REPEAT};
    GLint minFilter = GL_NEAREST_MIPMAP_LINEAR, magFilter = GL_LINEAR;
    float maxAnisotropy = 1.0f;
    float lodBias = 0.0f;
    float minLod = -1000.0f;
    uint32_t borderColor = 0;  // A8R8G8B8
};

// What the record holds about one vertex attribute location and one buffer binding point.
struct AttribRecord {
    GLuint binding = 0;
    GLint size = 4;
    GLenum type = GL_FLOAT;
    GLboolean normalized = GL_FALSE;
    GLuint offset = 0;
};
struct BindingRecord {
    GLuint buffer = 0;
    GLintptr offset = 0;
    GLsizei stride = 16;
    GLuint divisor = 0;
};

class GlState {
public:
    // Puts GL and the record into one known state: GL's defaults, except that the vertex array
    // `vao` is bound, sampler object samplers[u] is bound to unit u, pixel rows are packed and
    // unpacked byte-aligned, and the scratch framebuffers have nothing attached. Every call is
    // counted as made. `anisotropic`: the implementation has anisotropic filtering.
    void reset(GLuint vao, const std::array<GLuint, kGlStateUnits>& samplers,
               const std::array<GLuint, static_cast<size_t>(Fbo::Count)>& scratch, bool anisotropic);

    void enable(GlCap cap, bool on);
    // D3DCOLORWRITEENABLE bits: red 1, green 2, blue 4, alpha 8.
    void colorMask(uint32_t mask);
    void depthMask(bool on);
    void depthFunc(GLenum func);
    // face 0: GL_FRONT, 1: GL_BACK.
    void stencilFunc(int face, GLenum func, GLint ref, GLuint mask);
    void stencilOp(int face, GLenum fail, GLenum zfail, GLenum zpass);
    void stencilWriteMask(GLuint mask);  // both faces
    void cullFace(GLenum face);
    void frontFace(GLenum winding);
    void polygonMode(GLenum mode);
    void polygonOffset(float factor, float units);
    void blendFunc(GLenum src, GLenum dst, GLenum srcAlpha, GLenum dstAlpha);
    void blendEquation(GLenum rgb, GLenum alpha);
    void blendColor(uint32_t argb);
    void viewport(GLint x, GLint y, GLint w, GLint h);
    void depthRange(float nearZ, float farZ);
    void scissor(GLint x, GLint y, GLint w, GLint h);

    void bindDrawFramebuffer(GLuint fbo);
    void bindReadFramebuffer(GLuint fbo);
    // Attaches `image` (an empty one: nothing) to slot 0..3 (colour) or 4 (depth) of a scratch
    // framebuffer.
    void attach(Fbo fbo, unsigned slot, const GlImage& image);
    const GlImage& attached(Fbo fbo, unsigned slot) const { return fbos_[index(fbo)].attached[slot]; }
    // Colour attachments drawn (GL_NONE for a gap) and read by a scratch framebuffer.
    void drawBuffers(Fbo fbo, GLsizei count, const GLenum* buffers);
    void readBuffer(Fbo fbo, GLenum buffer);
    GLuint name(Fbo fbo) const { return fbos_[index(fbo)].name; }

    void useProgram(GLuint program);
    GLuint program() const { return program_; }
    void bindTexture(unsigned unit, GLuint name);

    // Sampler object parameters of a unit.
    void samplerWrap(unsigned unit, int axis, GLint mode);
    void samplerFilters(unsigned unit, GLint min, GLint mag);
    void samplerAnisotropy(unsigned unit, float maxAnisotropy);
    void samplerLod(unsigned unit, float bias, float minLod);
    void samplerBorder(unsigned unit, uint32_t argb);

    // Vertex input of the bound vertex array.
    void enableAttrib(unsigned location, bool on);
    void attribFormat(unsigned location, GLint size, GLenum type, GLboolean normalized, GLuint offset);
    void attribBinding(unsigned location, GLuint binding);
    uint32_t enabledAttribs() const { return enabledAttribs_; }
    void vertexBuffer(unsigned stream, GLuint buffer, GLintptr offset, GLsizei stride);
    void bindingDivisor(unsigned stream, GLuint divisor);
    void elementBuffer(GLuint buffer);

    // A range of `buffer` bound to uniform block binding point `index` (0..kUniformBindings-1).
    static constexpr unsigned kUniformBindings = 4;
    void uniformBufferRange(unsigned index, GLuint buffer, GLintptr offset, GLsizeiptr size);

    // GL_PACK_ALIGNMENT, GL_UNPACK_ALIGNMENT, GL_PACK_ROW_LENGTH or GL_UNPACK_ROW_LENGTH.
    void pixelStore(GLenum name, GLint value);

    // Deleted objects: whatever the record says is bound or attached of them no longer is.
    void forgetTexture(GLuint name);
    void forgetBuffer(GLuint name);
    void forgetProgram(GLuint name);
    void forgetImage(const GlImage& image);

private:
    // The steps of reset.
    void resetFixedFunction();
    void resetFramebuffers(const std::array<GLuint, static_cast<size_t>(Fbo::Count)>& scratch);
    void resetProgramAndSamplers(const std::array<GLuint, kGlStateUnits>& samplers, bool anisotropic);
    void resetVertexInput(GLuint vao);
    void resetBuffersAndPixelStore();

    struct FboRecord {
        GLuint name = 0;
        std::array<GlImage, kGlStateAttachments> attached{};
        std::array<GLenum, 4> drawBuffers{GL_COLOR_ATTACHMENT0, GL_NONE, GL_NONE, GL_NONE};
        GLsizei drawBufferCount = 1;
        GLenum readBuffer = GL_COLOR_ATTACHMENT0;
    };
    struct UniformRange {
        GLuint buffer = 0;
        GLintptr offset = 0;
        GLsizeiptr size = 0;
    };
    static size_t index(Fbo fbo) { return static_cast<size_t>(fbo); }
    static size_t index(GlCap cap) { return static_cast<size_t>(cap); }

    std::array<bool, static_cast<size_t>(GlCap::Count)> caps_{};
    uint32_t colorMask_ = 0xF;
    bool depthMask_ = true;
    GLenum depthFunc_ = GL_LESS;
    GLenum stencilFunc_[2] = {GL_ALWAYS, GL_ALWAYS};
    GLint stencilRef_[2] = {0, 0};
    GLuint stencilMask_[2] = {~0u, ~0u};
    GLenum stencilOps_[2][3] = {{GL_KEEP, GL_KEEP, GL_KEEP}, {GL_KEEP, GL_KEEP, GL_KEEP}};
    GLuint stencilWriteMask_ = ~0u;
    GLenum cullFace_ = GL_BACK;
    GLenum frontFace_ = GL_CCW;
    GLenum polygonMode_ = GL_FILL;
    std::array<float, 2> polygonOffset_{0.0f, 0.0f};
    std::array<GLenum, 4> blendFunc_{GL_ONE, GL_ZERO, GL_ONE, GL_ZERO};
    std::array<GLenum, 2> blendEquation_{GL_FUNC_ADD, GL_FUNC_ADD};
    uint32_t blendColor_ = 0;
    std::array<GLint, 4> viewport_{0, 0, 0, 0};
    std::array<float, 2> depthRange_{0.0f, 1.0f};
    std::array<GLint, 4> scissor_{0, 0, 0, 0};

    GLuint drawFramebuffer_ = 0;
    GLuint readFramebuffer_ = 0;
    std::array<FboRecord, static_cast<size_t>(Fbo::Count)> fbos_{};

    GLuint program_ = 0;
    std::array<GLuint, kGlStateUnits> textures_{};
    std::array<GLuint, kGlStateUnits> samplerNames_{};
    std::array<SamplerRecord, kGlStateUnits> samplers_{};

    uint32_t enabledAttribs_ = 0;
    std::array<AttribRecord, kD3d9glAttribCount> attribs_{};
    std::array<BindingRecord, kGlStateStreams> bindings_{};
    GLuint vao_ = 0;
    GLuint elementBuffer_ = 0;

    std::array<UniformRange, kUniformBindings> uniformRanges_{};

    GLint packAlignment_ = 1, unpackAlignment_ = 1, packRowLength_ = 0, unpackRowLength_ = 0;
};

// Uniform block uploads, each into a fresh region of one persistently mapped buffer. The
// buffer is split into four segments; leaving a segment puts a fence behind its last use, and
// entering it again waits for that fence, so no region is written while a draw may read it.
class UniformRing {
public:
    // Makes the buffer on first use; false when GL cannot.
    bool ready(GLint alignment, GLint maxBlockSize);
    void release();
    // Copies `bytes` of `data` into a fresh region; *slice says where.
    void upload(const void* data, unsigned bytes, D3d9glUniformSlice& slice);
    // The slice's region still holds its upload and may be bound for more draws: it lies in
    // the segment being written, which no fence covers yet.
    bool intact(const D3d9glUniformSlice& slice) const;
    GLuint buffer() const { return buffer_; }
    GLintptr offset(const D3d9glUniformSlice& slice) const {
        return static_cast<GLintptr>(slice.position % capacity_);
    }
    // Waits for the GPU that the ring had to make (it wrapped onto a segment still in use).
    unsigned long long waits() const { return waits_; }

private:
    void enterSegment(unsigned long long segment);

    static constexpr unsigned kSegments = 4;
    GLuint buffer_ = 0;
    uint8_t* mapped_ = nullptr;
    unsigned long long segmentSize_ = 0, capacity_ = 0, alignment_ = 256;
    unsigned long long head_ = 0;     // next free absolute position
    unsigned long long segment_ = 0;  // absolute number of the segment being written
    GLsync fences_[kSegments] = {};
    unsigned long long waits_ = 0;
};

// The four channels of a D3DCOLOR (0xAARRGGBB) as red, green, blue, alpha in 0..1.
inline std::array<float, 4> colorToFloats(uint32_t argb) {
    return {static_cast<float>((argb >> 16) & 0xFFu) / 255.0f, static_cast<float>((argb >> 8) & 0xFFu) / 255.0f,
            static_cast<float>(argb & 0xFFu) / 255.0f, static_cast<float>(argb >> 24) / 255.0f};
}

}  // namespace d3d9gl
