// The recorder and the plain player behind GlReference (see gl_reference.h).
#include "platform/gl_reference.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/gl_trace.h"
#include "platform/gl_trace_internal.h"

namespace {

// Order matters here: applyRaster reads Raster::enabled by position (0 blending, 1 depth test, 2
// culling, 3 stencil test, 4 to 6 the three polygon offset modes). Inserting an entry before index
// 7 would make the player test the wrong capability.
constexpr GLenum kCaps[] = {GL_BLEND,
                            GL_DEPTH_TEST,
                            GL_CULL_FACE,
                            GL_STENCIL_TEST,
                            GL_POLYGON_OFFSET_FILL,
                            GL_POLYGON_OFFSET_LINE,
                            GL_POLYGON_OFFSET_POINT,
                            GL_MULTISAMPLE,
                            GL_SAMPLE_ALPHA_TO_COVERAGE,
                            GL_FRAMEBUFFER_SRGB,
                            GL_DEPTH_CLAMP,
                            GL_PROGRAM_POINT_SIZE,
                            GL_RASTERIZER_DISCARD};
// Sizes Raster::enabled, so the array and kCaps stay the same length.
constexpr int kCapCount = static_cast<int>(std::size(kCaps));
// Texture units the player tracks, saves and restores. A sampler uniform that names a unit at or
// beyond this fails recording. touchedUnits keeps one bit per unit, so the count must fit in an
// unsigned.
constexpr int kUnits = 16;
// Uniform buffer binding points that save and restore cover. A block bound at or beyond this fails
// recording, so playDraw never indexes uniformBindings past its end.
constexpr int kUniformBindings = 8;
// Sentinel for the cached bindings after save. The first comparison against any name a draw needs
// then differs, which forces the bind call.
constexpr GLuint kUnknown = ~0u;

// Fixed-function state, all of it 4-byte fields so that two records compare as bytes.
struct Raster {
    // One 0/1 value per kCaps entry, in the same order, as glIsEnabled returns them.
    GLint enabled[kCapCount];
    // Kept outside kCaps because clears and blits apply the scissor part without touching the
    // other capabilities.
    GLint scissorTest;
    GLint blend[6];  // source/destination colour and alpha factors, colour and alpha equations
    GLfloat blendColor[4];
    // Depth write mask, held as a GLint rather than a GLboolean so that every field stays 4 bytes
    // wide.
    GLint depthFunc, depthMask;
    GLint colorMask[4];
    GLint stencil[2][6];  // front, back: function, reference, value mask, fail, depth fail, pass
    GLint stencilWriteMask[2];
    // polygonMode holds only the first value of the GL_POLYGON_MODE query, and the player sets it
    // for front and back together.
    GLint cullFace, frontFace, polygonMode;
    GLfloat polygonOffset[2];
    GLint viewport[4], scissor[4];
    GLfloat depthRange[2];
};

// Reads the current context's fixed-function state into a zero-initialised record. Every field is
// 4 bytes, so there is no padding, and two reads of unchanged state give identical bytes. That is
// what lets intern reuse one record for many actions.
Raster queryRaster() {
    Raster r{};
    for (int i = 0; i < kCapCount; ++i) r.enabled[i] = glIsEnabled(kCaps[i]);
    r.scissorTest = glIsEnabled(GL_SCISSOR_TEST);
    const GLenum blend[] = {GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA, GL_BLEND_DST_ALPHA,
                            GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA};
    for (int i = 0; i < 6; ++i) glGetIntegerv(blend[i], &r.blend[i]);
    glGetFloatv(GL_BLEND_COLOR, r.blendColor);
    glGetIntegerv(GL_DEPTH_FUNC, &r.depthFunc);
    // Sized for the colour mask's four values. The depth write mask query fills only b[0].
    GLboolean b[4] = {};
    glGetBooleanv(GL_DEPTH_WRITEMASK, b);
    r.depthMask = b[0];
    glGetBooleanv(GL_COLOR_WRITEMASK, b);
    for (int i = 0; i < 4; ++i) r.colorMask[i] = b[i];
    const GLenum stencil[2][6] = {
        {GL_STENCIL_FUNC, GL_STENCIL_REF, GL_STENCIL_VALUE_MASK, GL_STENCIL_FAIL, GL_STENCIL_PASS_DEPTH_FAIL,
         GL_STENCIL_PASS_DEPTH_PASS},
        {GL_STENCIL_BACK_FUNC, GL_STENCIL_BACK_REF, GL_STENCIL_BACK_VALUE_MASK, GL_STENCIL_BACK_FAIL,
         GL_STENCIL_BACK_PASS_DEPTH_FAIL, GL_STENCIL_BACK_PASS_DEPTH_PASS}};
    for (int f = 0; f < 2; ++f)
        for (int i = 0; i < 6; ++i) glGetIntegerv(stencil[f][i], &r.stencil[f][i]);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &r.stencilWriteMask[0]);
    glGetIntegerv(GL_STENCIL_BACK_WRITEMASK, &r.stencilWriteMask[1]);
    glGetIntegerv(GL_CULL_FACE_MODE, &r.cullFace);
    glGetIntegerv(GL_FRONT_FACE, &r.frontFace);
    // Sized two because the query may write a value per face. Only the first is kept.
    GLint mode[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, mode);
    r.polygonMode = mode[0];
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &r.polygonOffset[0]);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &r.polygonOffset[1]);
    glGetIntegerv(GL_VIEWPORT, r.viewport);
    glGetIntegerv(GL_SCISSOR_BOX, r.scissor);
    glGetFloatv(GL_DEPTH_RANGE, r.depthRange);
    return r;
}

// Parts of the fixed-function state: draws need all of them, clears the masks and the
// scissor, blits the scissor only.
enum : unsigned {
    // Bits for the parts argument of applyRaster. kPartsAll sets every bit, so draws get scissor,
    // masks and the draw-only settings.
    kPartScissor = 1,
    kPartMasks = 2,
    kPartDraw = 4,
    kPartsClear = kPartScissor | kPartMasks,
    kPartsAll = ~0u,
};

// Compares two same-sized arrays as raw bytes. For floats this means 0.0 and -0.0 count as
// different, which at worst costs one redundant GL call.
template <class T, size_t N>
bool differ(const T (&a)[N], const T (&b)[N]) {
    return std::memcmp(a, b, sizeof a) != 0;
}

// The box is only sent while the test is wanted on, so have.scissor keeps the last box actually
// set. Example: have is test off with box (0,0,10,10) and want is on with box (0,0,20,20). The
// test is enabled, then glScissor is called, and both fields now match want.
void applyScissor(const Raster& want, Raster& have) {
    if (want.scissorTest != have.scissorTest) {
        if (want.scissorTest) glEnable(GL_SCISSOR_TEST);
        else glDisable(GL_SCISSOR_TEST);
    }
    if (want.scissorTest && differ(want.scissor, have.scissor)) {
        glScissor(want.scissor[0], want.scissor[1], want.scissor[2], want.scissor[3]);
        std::memcpy(have.scissor, want.scissor, sizeof have.scissor);
    }
    // Updated even when no call was made, because the enable state now matches want either way.
    have.scissorTest = want.scissorTest;
}

// Colour, depth and stencil write masks. They also limit what glClear writes, which is why clears
// apply this part. When both stencil faces want the same mask, a single FRONT_AND_BACK call is
// used. Example: want {0xFF,0xFF} against have {0xFF,0x0F} gives one call.
void applyMasks(const Raster& want, Raster& have) {
    if (differ(want.colorMask, have.colorMask))
        glColorMask(static_cast<GLboolean>(want.colorMask[0]), static_cast<GLboolean>(want.colorMask[1]),
                    static_cast<GLboolean>(want.colorMask[2]), static_cast<GLboolean>(want.colorMask[3]));
    if (want.depthMask != have.depthMask) glDepthMask(static_cast<GLboolean>(want.depthMask));
    if (want.stencilWriteMask[0] == want.stencilWriteMask[1]) {
        if (differ(want.stencilWriteMask, have.stencilWriteMask))
            glStencilMaskSeparate(GL_FRONT_AND_BACK, static_cast<GLuint>(want.stencilWriteMask[0]));
    } else {
        for (int f = 0; f < 2; ++f)
            if (want.stencilWriteMask[f] != have.stencilWriteMask[f])
                glStencilMaskSeparate(f ? GL_BACK : GL_FRONT, static_cast<GLuint>(want.stencilWriteMask[f]));
    }
    // Every mask now matches want, whether or not a call was needed, so have is overwritten
    // wholesale.
    std::memcpy(have.colorMask, want.colorMask, sizeof have.colorMask);
    have.depthMask = want.depthMask;
    std::memcpy(have.stencilWriteMask, want.stencilWriteMask, sizeof have.stencilWriteMask);
}

// Only capabilities whose wanted value differs from have are toggled. Then have takes all of
// want's values.
void applyCaps(const Raster& want, Raster& have) {
    for (int i = 0; i < kCapCount; ++i) {
        if (want.enabled[i] == have.enabled[i]) continue;
        if (want.enabled[i]) glEnable(kCaps[i]);
        else glDisable(kCaps[i]);
    }
    std::memcpy(have.enabled, want.enabled, sizeof have.enabled);
}

// blend[0..3] are the four factors, compared with one memcmp. blend[4..5] are the equations.
// Example: only the alpha equation changed, so only glBlendEquationSeparate is issued and the
// factors are left alone.
void applyBlend(const Raster& want, Raster& have) {
    if (differ(want.blend, have.blend)) {
        if (std::memcmp(want.blend, have.blend, 4 * sizeof(GLint)) != 0)
            glBlendFuncSeparate(static_cast<GLenum>(want.blend[0]), static_cast<GLenum>(want.blend[1]),
                                static_cast<GLenum>(want.blend[2]), static_cast<GLenum>(want.blend[3]));
        if (want.blend[4] != have.blend[4] || want.blend[5] != have.blend[5])
            glBlendEquationSeparate(static_cast<GLenum>(want.blend[4]), static_cast<GLenum>(want.blend[5]));
        std::memcpy(have.blend, want.blend, sizeof have.blend);
    }
    if (differ(want.blendColor, have.blendColor)) {
        glBlendColor(want.blendColor[0], want.blendColor[1], want.blendColor[2], want.blendColor[3]);
        std::memcpy(have.blendColor, want.blendColor, sizeof have.blendColor);
    }
}

// Returns at once if neither face changed. When the wanted front and back settings are equal, one
// FRONT_AND_BACK pair of calls sets both faces even if only one differed. Otherwise each face
// sends its function triple (s[0..2]) and its operation triple (s[3..5]) only where that triple
// changed.
void applyStencil(const Raster& want, Raster& have) {
    if (!differ(want.stencil, have.stencil)) return;
    if (std::memcmp(want.stencil[0], want.stencil[1], sizeof want.stencil[0]) == 0) {
        const GLint* s = want.stencil[0];
        glStencilFuncSeparate(GL_FRONT_AND_BACK, static_cast<GLenum>(s[0]), s[1], static_cast<GLuint>(s[2]));
        glStencilOpSeparate(GL_FRONT_AND_BACK, static_cast<GLenum>(s[3]), static_cast<GLenum>(s[4]),
                            static_cast<GLenum>(s[5]));
    } else {
        for (int f = 0; f < 2; ++f) {
            const GLint* s = want.stencil[f];
            const GLint* h = have.stencil[f];
            const GLenum face = f ? GL_BACK : GL_FRONT;
            if (std::memcmp(s, h, 3 * sizeof(GLint)) != 0)
                glStencilFuncSeparate(face, static_cast<GLenum>(s[0]), s[1], static_cast<GLuint>(s[2]));
            if (std::memcmp(s + 3, h + 3, 3 * sizeof(GLint)) != 0)
                glStencilOpSeparate(face, static_cast<GLenum>(s[3]), static_cast<GLenum>(s[4]),
                                    static_cast<GLenum>(s[5]));
        }
    }
    // Both faces now hold want's values on every path that got this far.
    std::memcpy(have.stencil, want.stencil, sizeof have.stencil);
}

// Depth function, culling, polygon mode and offset, viewport and depth range.
void applyGeometry(const Raster& want, Raster& have, bool depthTest, bool culling, bool offset) {
    // Skipped while the depth test is off, so have.depthFunc keeps the last function sent and is
    // compared again once a draw turns the test on.
    if (depthTest && want.depthFunc != have.depthFunc) {
        glDepthFunc(static_cast<GLenum>(want.depthFunc));
        have.depthFunc = want.depthFunc;
    }
    if (culling && want.cullFace != have.cullFace) {
        glCullFace(static_cast<GLenum>(want.cullFace));
        have.cullFace = want.cullFace;
    }
    if (culling && want.frontFace != have.frontFace) {
        glFrontFace(static_cast<GLenum>(want.frontFace));
        have.frontFace = want.frontFace;
    }
    // Polygon mode and viewport affect rasterisation whatever tests are on, so they are sent
    // whenever they differ.
    if (want.polygonMode != have.polygonMode) glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(want.polygonMode));
    have.polygonMode = want.polygonMode;
    if (offset && differ(want.polygonOffset, have.polygonOffset)) {
        glPolygonOffset(want.polygonOffset[0], want.polygonOffset[1]);
        std::memcpy(have.polygonOffset, want.polygonOffset, sizeof have.polygonOffset);
    }
    // have is updated unconditionally because after this line the context holds want's viewport.
    if (differ(want.viewport, have.viewport)) glViewport(want.viewport[0], want.viewport[1], want.viewport[2], want.viewport[3]);
    std::memcpy(have.viewport, want.viewport, sizeof have.viewport);
    // glDepthRangef takes the near and far values stored as floats by queryRaster.
    if (differ(want.depthRange, have.depthRange)) glDepthRangef(want.depthRange[0], want.depthRange[1]);
    std::memcpy(have.depthRange, want.depthRange, sizeof have.depthRange);
}

// Issues the calls that take the state from `have` to `want` for the given parts.
void applyRaster(const Raster& want, Raster& have, unsigned parts) {
    // Scissor first, then masks. Clears ask for these two parts, blits for the scissor alone.
    if (parts & kPartScissor) applyScissor(want, have);
    if (parts & kPartMasks) applyMasks(want, have);
    // Clears and blits stop here, so capabilities, blending, stencil and geometry stay as the last
    // draw left them.
    if (!(parts & kPartDraw)) return;
    // Capabilities go first so the flags read below match what is now enabled in the context.
    applyCaps(want, have);
    // Blend, depth, stencil, cull and offset settings matter only while their test is on; the
    // player sets them when they are used, as a renderer that knows its frame would.
    const bool blending = want.enabled[0], depthTest = want.enabled[1], culling = want.enabled[2];
    // Polygon offset values matter when any of the fill, line or point offset modes (kCaps 4 to 6)
    // is on.
    const bool stencilTest = want.enabled[3], offset = want.enabled[4] || want.enabled[5] || want.enabled[6];
    if (blending) applyBlend(want, have);
    if (stencilTest) applyStencil(want, have);
    // Always called for draws. Inside, depth function, culling and offset are gated by the flags,
    // while polygon mode, viewport and depth range are not.
    applyGeometry(want, have, depthTest, culling, offset);
}

// How a uniform's values are read and set.
enum class Base { Float, Int, Uint, Matrix };
// Describes one GLSL uniform type: the GL enum, how its values are read and set, and how many
// 4-byte values make up one element.
struct UniformType {
    GLenum type;
    Base base;
    int components;
    GLenum textureTarget;  // samplers: the binding they read; otherwise 0
};
// Lookup table for uniformType. Matrices count every entry (mat3 has 9), and booleans and samplers
// are read and set as ints. Shadow samplers share the texture target of their plain form, so both
// look up the same binding query.
constexpr UniformType kUniformTypes[] = {
    {GL_FLOAT, Base::Float, 1, 0},
    {GL_FLOAT_VEC2, Base::Float, 2, 0},
    {GL_FLOAT_VEC3, Base::Float, 3, 0},
    {GL_FLOAT_VEC4, Base::Float, 4, 0},
    {GL_FLOAT_MAT2, Base::Matrix, 4, 0},
    {GL_FLOAT_MAT3, Base::Matrix, 9, 0},
    {GL_FLOAT_MAT4, Base::Matrix, 16, 0},
    {GL_INT, Base::Int, 1, 0},
    {GL_INT_VEC2, Base::Int, 2, 0},
    {GL_INT_VEC3, Base::Int, 3, 0},
    {GL_INT_VEC4, Base::Int, 4, 0},
    {GL_BOOL, Base::Int, 1, 0},
    {GL_BOOL_VEC2, Base::Int, 2, 0},
    {GL_BOOL_VEC3, Base::Int, 3, 0},
    {GL_BOOL_VEC4, Base::Int, 4, 0},
    {GL_UNSIGNED_INT, Base::Uint, 1, 0},
    {GL_UNSIGNED_INT_VEC2, Base::Uint, 2, 0},
    {GL_UNSIGNED_INT_VEC3, Base::Uint, 3, 0},
    {GL_UNSIGNED_INT_VEC4, Base::Uint, 4, 0},
    {GL_SAMPLER_2D, Base::Int, 1, GL_TEXTURE_2D},
    {GL_SAMPLER_2D_SHADOW, Base::Int, 1, GL_TEXTURE_2D},
    {GL_SAMPLER_3D, Base::Int, 1, GL_TEXTURE_3D},
    {GL_SAMPLER_CUBE, Base::Int, 1, GL_TEXTURE_CUBE_MAP},
    {GL_SAMPLER_CUBE_SHADOW, Base::Int, 1, GL_TEXTURE_CUBE_MAP},
    {GL_SAMPLER_2D_ARRAY, Base::Int, 1, GL_TEXTURE_2D_ARRAY},
    {GL_SAMPLER_2D_MULTISAMPLE, Base::Int, 1, GL_TEXTURE_2D_MULTISAMPLE},
};

// Linear search. nullptr means the type is not in the table, which recordProgram turns into a
// recording failure.
const UniformType* uniformType(GLenum type) {
    for (const UniformType& t : kUniformTypes)
        if (t.type == type) return &t;
    return nullptr;
}

// Maps a texture target to the query for the texture bound to it on the active unit. GL_TEXTURE_2D
// and any target not listed fall through to the 2D binding.
GLenum textureBindingQuery(GLenum target) {
    switch (target) {
    case GL_TEXTURE_3D: return GL_TEXTURE_BINDING_3D;
    case GL_TEXTURE_CUBE_MAP: return GL_TEXTURE_BINDING_CUBE_MAP;
    case GL_TEXTURE_2D_ARRAY: return GL_TEXTURE_BINDING_2D_ARRAY;
    case GL_TEXTURE_2D_MULTISAMPLE: return GL_TEXTURE_BINDING_2D_MULTISAMPLE;
    default: return GL_TEXTURE_BINDING_2D;
    }
}

// Reads a per-unit value by switching the active unit and then switching back. Example: with unit
// 3, GL_TEXTURE3 becomes active for the query, and the application's previous active unit is
// restored before returning.
GLint queryUnit(int unit, GLenum pname) {
    GLint active = 0, value = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glGetIntegerv(pname, &value);
    glActiveTexture(static_cast<GLenum>(active));
    return value;
}

// One active uniform outside any block. name is as glGetActiveUniform reports it, including "[0]"
// for arrays. size is the element count, and location is that of the first element.
struct Uniform {
    std::string name;
    const UniformType* type;
    GLint size;
    GLint location;
    std::vector<GLint> elementLocations;  // the recorded program's, one per array element
};
// index is the active block index in the recorded program. dataSize is the block's padded size,
// used for both the snapshot and the player's buffer.
struct Block {
    std::string name;
    GLuint index;
    GLint dataSize;
};
// sources, uniforms and blocks come from recording. The fields from name on are filled by
// buildProgram and by play.
struct Program {
    std::vector<GlShaderSource> sources;
    std::vector<Uniform> uniforms;
    std::vector<Block> blocks;
    // The player's program.
    GLuint name = 0;
    // Locations in the player's program, in the same order as uniforms. They are looked up by the
    // recorded name, so an array gets its first element's location.
    std::vector<GLint> locations;
    // One buffer per block, owned by the player and sized dataSize.
    std::vector<GLuint> blockBuffers;
    // Binding point last given to each block with glUniformBlockBinding. It is kUnknown until the
    // first draw.
    std::vector<GLuint> blockBindings;
    std::vector<std::string> values;  // last uploaded, per uniform
    // Whether values[i] really is what the player's program holds. It is false before the first
    // upload.
    std::vector<bool> known;
    // Last contents uploaded into each block buffer. playFrame clears blockKnown at every frame,
    // which forces a fresh upload.
    std::vector<std::string> blockValues;
    std::vector<bool> blockKnown;
};

// A texture and sampler read by one sampler uniform during a draw, keyed by unit.
struct TextureBinding {
    int unit;
    GLenum target;
    GLuint texture;  // recorded name
    int sampler;     // index into samplers, -1 for none
};
// One recorded draw call. indexType 0 means a non-indexed draw. program, vertexArray, framebuffer
// and raster are indexes into Impl's lists.
struct Draw {
    GLenum mode;
    GLint first;
    GLsizei count;
    GLenum indexType;
    uintptr_t indexOffset;
    GLint baseVertex;
    GLsizei instances;
    int program, vertexArray, framebuffer, raster;
    std::vector<TextureBinding> textures;
    // For each uniform, components times 4 bytes per element, with the elements back to back.
    // Example: a vec3 array of 2 gives 24 bytes.
    std::vector<std::string> uniforms;  // per uniform of the program
    std::vector<std::string> blocks;    // per block of the program
    // Binding point each block used in the recording, in the same order as blocks.
    std::vector<GLuint> blockBindings;
};
// buffer is GL_COLOR, GL_DEPTH or GL_STENCIL, and any other value is replayed as a depth-stencil
// clear. When integer is set, color holds int bits.
struct Clear {
    int framebuffer;
    GLenum buffer;
    GLint drawBuffer;
    GLfloat color[4];
    bool integer;
    GLfloat depth;
    GLint stencil;
    int raster;
};
// rects holds the source x0, y0, x1, y1 followed by the destination x0, y0, x1, y1, as
// glBlitNamedFramebuffer takes them.
struct Blit {
    int from, to;
    GLint rects[8];
    GLbitfield mask;
    GLenum filter;
    int raster;
};
// bytes is read back right after the application's write, so it holds exactly the range written,
// to be replayed into the player's copy of buffer.
struct Upload {
    GLuint buffer;
    GLintptr offset;
    std::string bytes;
};
// One step of the recorded frame. actionList keeps them in the order the application issued them.
struct Action {
    enum Kind { kDraw, kClear, kBlit, kMipmap, kUpload } kind;
    int index;  // into the list of its kind; the texture for mipmaps
    GLuint texture;
};

// layer is the cube map face as an offset from +X, and 0 for other textures. level is the attached
// mip level.
struct Attachment {
    GLenum point;
    GLint type;  // GL_TEXTURE or GL_RENDERBUFFER
    GLuint name;
    GLint level, layer;
};
// A framebuffer as it was when used. player stays 0 for the default framebuffer, which is never
// copied.
struct Framebuffer {
    bool isDefault = false;
    std::vector<Attachment> attachments;
    // Draw buffers 0 to 3, with trailing GL_NONE entries dropped so the player sets only as many
    // as were in use.
    std::vector<GLenum> drawBuffers;
    GLint readBuffer = GL_NONE;
    GLuint player = 0;
};
// Format of one enabled vertex attribute. integer selects glVertexArrayAttribIFormat when build
// replays it.
struct Attrib {
    GLuint index;
    GLint size;
    GLint type, normalized, integer;
    GLint relativeOffset, binding;
};
// One vertex buffer binding point. buffer is a recorded name that build maps through
// Impl::buffers.
struct VertexBinding {
    GLuint index;
    GLuint buffer;
    GLint64 offset;
    GLint stride, divisor;
};
// elements is the recorded element buffer, or 0 for none. player is the vertex array that build
// creates.
struct VertexArray {
    GLuint elements = 0;
    std::vector<Attrib> attribs;
    std::vector<VertexBinding> bindings;
    GLuint player = 0;
};
// ints hold min and mag filter, wrap S, T and R, and compare mode and function. floats hold min
// LOD, max LOD, LOD bias, max anisotropy and the four border colour values. player is left out of
// the interning key.
struct Sampler {
    GLint ints[7];
    GLfloat floats[8];
    GLuint player = 0;
};

// Appends an object's raw bytes to a key string. Keys are only compared for equality, so two
// records with the same bytes map to one entry.
template <class T>
void appendBytes(std::string& key, const T& value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Player-side copies of a recorded texture or renderbuffer.
struct Copy {
    // target stays 0 until copyTexture reads the recorded texture's real target. name is the
    // player's copy, and 0 until build.
    GLenum target;
    GLuint name;
    GLint levels = 0, width = 0, height = 0, depth = 0;  // depth: layers, 6 for cube maps
};

// The GL state the player changes, saved before its frames and put back after them.
struct SavedState {
    // The fixed-function record that restore puts back through applyRaster.
    Raster raster;
    GLint program, vertexArray, drawFramebuffer, readFramebuffer, activeTexture, uniformBuffer;
    // For each unit, the textures bound to each of kSavedTargets, in that order.
    GLint textures[kUnits][3];
    GLint samplers[kUnits];
    GLint uniformBuffers[kUniformBindings];
    // Range start and size per binding point. A size of 0 makes restore rebind the whole buffer
    // with glBindBufferBase.
    GLint64 uniformStarts[kUniformBindings], uniformSizes[kUniformBindings];
};
// Only these three targets are saved per unit, and restore rebinds all three on every unit a frame
// touched.
constexpr GLenum kSavedTargets[3] = {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_2D_MULTISAMPLE};

}  // namespace

// Receives the trace callbacks while record runs the frame, keeping what each action needs and
// registering every object to copy. build then makes player-owned copies, and save, playFrame and
// restore replay the actions between a state capture and its restoration.
struct GlReference::Impl : GlTraceObserver {
    // First failure message. It stays empty while everything succeeds.
    std::string error;
    // Recorded program name to index in programs, so each program is read once.
    std::map<GLuint, int> programIndex;
    std::vector<Program> programs;
    std::vector<Draw> drawList;
    std::vector<Clear> clears;
    std::vector<Blit> blits;
    std::vector<Upload> uploads;
    std::vector<Action> actionList;
    // Distinct fixed-function records. Actions refer to them by index through intern.
    std::vector<Raster> rasters;
    // Byte keys to indexes, so identical state shares one entry whatever GL names it had.
    std::map<std::string, int> rasterIndex, framebufferIndex, vertexArrayIndex, samplerIndex;
    std::vector<Framebuffer> framebuffers;
    std::vector<VertexArray> vertexArrays;
    std::vector<Sampler> samplers;
    // Recorded name to player copy. Recording adds entries with empty copies, and build fills
    // them.
    std::map<GLuint, Copy> textures, renderbuffers;
    std::map<GLuint, GLuint> buffers;  // recorded name -> player name
    // Framebuffer of the last draw, or -1 before any. read and spoil use it.
    int finalFramebuffer = -1;

    // Playing.
    Raster have{};
    // The player's current bindings as it last set them. save resets them to kUnknown so the first
    // use rebinds.
    GLuint program = kUnknown, vertexArray = kUnknown, drawFramebuffer = kUnknown;
    GLuint unitTextures[kUnits], unitSamplers[kUnits], uniformBindings[kUniformBindings];
    // One bit per texture unit or uniform binding the player changed, so restore rebinds only
    // those.
    unsigned touchedUnits = 0, touchedBindings = 0;
    SavedState saved{};

    // Keeps the earliest message, since later failures often follow from the first.
    void fail(const std::string& why) {
        if (error.empty()) error = why;
    }

    // Uses the record's raw bytes as the key. Example: two draws with identical state get the same
    // index, and rasters grows only once.
    int intern(const Raster& r) {
        std::string key(reinterpret_cast<const char*>(&r), sizeof r);
        auto [it, inserted] = rasterIndex.try_emplace(key, static_cast<int>(rasters.size()));
        if (inserted) rasters.push_back(r);
        return it->second;
    }

    // Returns a cached index when the program was seen before, so its uniform list is read only
    // once while the values are read at every draw. On failure it sets error and returns -1, and
    // the draw is dropped.
    int recordProgram(GLuint name) {
        auto found = programIndex.find(name);
        if (found != programIndex.end()) return found->second;
        Program p;
        const std::vector<GlShaderSource>* sources = glTraceProgramSources(name);
        if (!sources || sources->empty()) {
            fail("program " + std::to_string(name) + " was linked before the call counter was installed");
            return -1;
        }
        p.sources = *sources;
        GLint count = 0;
        glGetProgramiv(name, GL_ACTIVE_UNIFORMS, &count);
        for (GLint i = 0; i < count; ++i) {
            char text[256];
            GLsizei length = 0;
            GLint size = 0;
            GLenum type = 0;
            // Names longer than 255 bytes come back cut short, since text holds 256 including the
            // terminator.
            glGetActiveUniform(name, static_cast<GLuint>(i), sizeof text, &length, &size, &type, text);
            const GLint location = glGetUniformLocation(name, text);
            if (location < 0) continue;  // a member of a uniform block
            Uniform u{text, uniformType(type), size, location, {}};
            // An unlisted type stops the whole program, because setUniform could not replay it.
            if (!u.type) {
                fail(std::string("uniform ") + text + " has a type the player does not set");
                return -1;
            }
            // Strips the "[0]" suffix to build each element's name. Example: "lights[0]" with size
            // 3 looks up "lights[0]", "lights[1]" and "lights[2]". A size of 1 reuses location.
            std::string base = u.name;
            if (base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0) base.resize(base.size() - 3);
            for (GLint e = 0; e < size; ++e)
                u.elementLocations.push_back(
                    size == 1 ? location : glGetUniformLocation(name, (base + "[" + std::to_string(e) + "]").c_str()));
            p.uniforms.push_back(std::move(u));
        }
        GLint blocks = 0;
        glGetProgramiv(name, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
        // Blocks are taken in active-index order, so p.blocks[i].index equals i.
        for (GLint i = 0; i < blocks; ++i) {
            char text[256];
            GLsizei length = 0;
            glGetActiveUniformBlockName(name, static_cast<GLuint>(i), sizeof text, &length, text);
            GLint size = 0;
            glGetActiveUniformBlockiv(name, static_cast<GLuint>(i), GL_UNIFORM_BLOCK_DATA_SIZE, &size);
            p.blocks.push_back({text, static_cast<GLuint>(i), size});
        }
        programs.push_back(std::move(p));
        // The index is stored only after success, so a failed program is queried again if another
        // draw uses it.
        programIndex[name] = static_cast<int>(programs.size() - 1);
        return static_cast<int>(programs.size() - 1);
    }

    // Describes a framebuffer by its attachments (colour 0 to 3, depth and stencil), draw buffers
    // and read buffer. Two objects with the same description share one entry. Attached textures
    // and renderbuffers are registered for copying. Name 0 maps to the default framebuffer.
    int recordFramebuffer(GLuint name) {
        Framebuffer f;
        std::string key;
        if (name == 0) {
            f.isDefault = true;
            key = "default";
        } else {
            const GLenum points[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                     GL_COLOR_ATTACHMENT3, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
            for (GLenum point : points) {
                Attachment a{point, GL_NONE, 0, 0, 0};
                glGetNamedFramebufferAttachmentParameteriv(name, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &a.type);
                // Unused points add nothing to the key or the attachment list.
                if (a.type == GL_NONE) continue;
                GLint object = 0;
                glGetNamedFramebufferAttachmentParameteriv(name, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &object);
                a.name = static_cast<GLuint>(object);
                if (a.type == GL_TEXTURE) {
                    glGetNamedFramebufferAttachmentParameteriv(name, point, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL,
                                                               &a.level);
                    GLint face = 0;
                    glGetNamedFramebufferAttachmentParameteriv(name, point,
                                                               GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE, &face);
                    // A face of 0 means the texture is not a cube map. Otherwise the face enum
                    // minus +X gives 0 to 5; for example, -Y gives 3.
                    a.layer = face ? face - static_cast<GLint>(GL_TEXTURE_CUBE_MAP_POSITIVE_X) : 0;
                    textures.try_emplace(a.name, Copy{0, 0, 0, 0, 0, 0});
                } else {
                    renderbuffers.try_emplace(a.name, Copy{GL_RENDERBUFFER, 0, 0, 0, 0, 0});
                }
                f.attachments.push_back(a);
                appendBytes(key, a);
            }
            // Draw and read buffers can only be queried on the bound framebuffer, so both bindings
            // are switched to it and then put back.
            GLint drawBound = 0, readBound = 0;
            glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBound);
            glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBound);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, name);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, name);
            for (int i = 0; i < 4; ++i) {
                GLint buffer = GL_NONE;
                glGetIntegerv(GL_DRAW_BUFFER0 + static_cast<GLenum>(i), &buffer);
                f.drawBuffers.push_back(static_cast<GLenum>(buffer));
                appendBytes(key, buffer);
            }
            while (!f.drawBuffers.empty() && f.drawBuffers.back() == GL_NONE) f.drawBuffers.pop_back();
            glGetIntegerv(GL_READ_BUFFER, &f.readBuffer);
            appendBytes(key, f.readBuffer);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawBound));
            glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readBound));
        }
        // The key built above decides whether this description is new. Only a new one is stored.
        auto [it, inserted] = framebufferIndex.try_emplace(key, static_cast<int>(framebuffers.size()));
        if (inserted) framebuffers.push_back(std::move(f));
        return it->second;
    }

    // Describes the currently bound vertex array by its element buffer, its enabled attributes and
    // the bindings they read. Referenced buffers enter Impl::buffers with player name 0, and build
    // copies them.
    int recordVertexArray() {
        VertexArray v;
        std::string key;
        GLint vao = 0, elements = 0;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
        glGetVertexArrayiv(static_cast<GLuint>(vao), GL_ELEMENT_ARRAY_BUFFER_BINDING, &elements);
        v.elements = static_cast<GLuint>(elements);
        if (v.elements) buffers.try_emplace(v.elements, 0);
        appendBytes(key, v.elements);
        // The fallback 16 is kept if the query writes nothing. The loop never looks past 16
        // attributes.
        GLint maxAttribs = 16;
        glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttribs);
        for (GLuint i = 0; i < static_cast<GLuint>(std::min(maxAttribs, 16)); ++i) {
            GLint enabled = 0;
            glGetVertexArrayIndexediv(static_cast<GLuint>(vao), i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
            if (!enabled) continue;
            Attrib a{i, 0, 0, 0, 0, 0, 0};
            const GLuint v2 = static_cast<GLuint>(vao);
            glGetVertexArrayIndexediv(v2, i, GL_VERTEX_ATTRIB_ARRAY_SIZE, &a.size);
            glGetVertexArrayIndexediv(v2, i, GL_VERTEX_ATTRIB_ARRAY_TYPE, &a.type);
            glGetVertexArrayIndexediv(v2, i, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &a.normalized);
            glGetVertexArrayIndexediv(v2, i, GL_VERTEX_ATTRIB_ARRAY_INTEGER, &a.integer);
            glGetVertexArrayIndexediv(v2, i, GL_VERTEX_ATTRIB_RELATIVE_OFFSET, &a.relativeOffset);
            // glGetVertexAttribiv reads the bound vertex array, which is vao itself.
            glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_BINDING, &a.binding);
            v.attribs.push_back(a);
            appendBytes(key, a);
            const GLuint b = static_cast<GLuint>(a.binding);
            // Each binding point is recorded once, even when several attributes read from it.
            if (std::none_of(v.bindings.begin(), v.bindings.end(), [&](const VertexBinding& x) { return x.index == b; })) {
                VertexBinding vb{b, 0, 0, 0, 0};
                GLint buffer = 0;
                // These indexed queries read the bound vertex array's binding points.
                glGetIntegeri_v(GL_VERTEX_BINDING_BUFFER, b, &buffer);
                vb.buffer = static_cast<GLuint>(buffer);
                glGetInteger64i_v(GL_VERTEX_BINDING_OFFSET, b, &vb.offset);
                glGetIntegeri_v(GL_VERTEX_BINDING_STRIDE, b, &vb.stride);
                glGetIntegeri_v(GL_VERTEX_BINDING_DIVISOR, b, &vb.divisor);
                if (vb.buffer) buffers.try_emplace(vb.buffer, 0);
                v.bindings.push_back(vb);
                appendBytes(key, vb);
            }
        }
        auto [it, inserted] = vertexArrayIndex.try_emplace(key, static_cast<int>(vertexArrays.size()));
        if (inserted) vertexArrays.push_back(std::move(v));
        return it->second;
    }

    // Name 0 means no sampler object was bound, and the draw records -1. Otherwise the parameters
    // are read and interned by their bytes.
    int recordSampler(GLuint name) {
        if (!name) return -1;
        Sampler s{};
        s.floats[3] = 1.0f;  // kept when the driver has no anisotropic filtering
        const GLenum ints[] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T,
                               GL_TEXTURE_WRAP_R, GL_TEXTURE_COMPARE_MODE, GL_TEXTURE_COMPARE_FUNC};
        for (int i = 0; i < 7; ++i) glGetSamplerParameteriv(name, ints[i], &s.ints[i]);
        glGetSamplerParameterfv(name, GL_TEXTURE_MIN_LOD, &s.floats[0]);
        glGetSamplerParameterfv(name, GL_TEXTURE_MAX_LOD, &s.floats[1]);
        glGetSamplerParameterfv(name, GL_TEXTURE_LOD_BIAS, &s.floats[2]);
        glGetSamplerParameterfv(name, GL_TEXTURE_MAX_ANISOTROPY, &s.floats[3]);
        // The border colour query fills floats[4] to floats[7].
        glGetSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, &s.floats[4]);
        std::string key(reinterpret_cast<const char*>(&s), offsetof(Sampler, player));
        auto [it, inserted] = samplerIndex.try_emplace(key, static_cast<int>(samplers.size()));
        if (inserted) samplers.push_back(s);
        return it->second;
    }

    // GlTraceObserver
    void draw(GLenum mode, GLint first, GLsizei count, GLenum indexType, uintptr_t indexOffset, GLint baseVertex,
              GLsizei instances) override {
        GlTraceQuiet quiet;
        // The -1 indexes are placeholders until each record call below fills them.
        Draw d{mode, first, count, indexType, indexOffset, baseVertex, instances, -1, -1, -1, -1, {}, {}, {}, {}};
        GLint name = 0, fbo = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &name);
        d.program = recordProgram(static_cast<GLuint>(name));
        // The draw is not stored, and fail has already set error, so record returns no reference.
        if (d.program < 0) return;
        d.vertexArray = recordVertexArray();
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
        d.framebuffer = recordFramebuffer(static_cast<GLuint>(fbo));
        // Overwritten at every draw, so after the frame it names the last draw's target.
        finalFramebuffer = d.framebuffer;
        d.raster = intern(queryRaster());
        const Program& p = programs[static_cast<size_t>(d.program)];
        for (const Uniform& u : p.uniforms) {
            std::string bytes;
            for (GLint location : u.elementLocations) {
                // 16 floats fit the largest listed type, mat4. Int and uint reads share the same
                // storage.
                GLfloat value[16] = {};
                if (u.type->base == Base::Int)
                    glGetUniformiv(static_cast<GLuint>(name), location, reinterpret_cast<GLint*>(value));
                else if (u.type->base == Base::Uint)
                    glGetUniformuiv(static_cast<GLuint>(name), location, reinterpret_cast<GLuint*>(value));
                else
                    glGetUniformfv(static_cast<GLuint>(name), location, value);
                // Only components times 4 bytes are kept. Example: a vec3 contributes 12 bytes per
                // element.
                bytes.append(reinterpret_cast<const char*>(value), sizeof(GLfloat) * static_cast<size_t>(u.type->components));
                // A sampler's int value is its texture unit. The texture bound there for the
                // sampler's target, and the unit's sampler object, are recorded with it.
                if (u.type->textureTarget) {
                    GLint unit = 0;
                    std::memcpy(&unit, value, sizeof unit);
                    if (unit < 0 || unit >= kUnits) {
                        fail("a sampler reads texture unit " + std::to_string(unit));
                        // The unit's value is already in bytes. Only the texture binding is
                        // skipped, and error makes the recording fail.
                        continue;
                    }
                    const GLuint texture =
                        static_cast<GLuint>(queryUnit(unit, textureBindingQuery(u.type->textureTarget)));
                    const int sampler = recordSampler(static_cast<GLuint>(queryUnit(unit, GL_SAMPLER_BINDING)));
                    if (texture) textures.try_emplace(texture, Copy{0, 0, 0, 0, 0, 0});
                    d.textures.push_back({unit, u.type->textureTarget, texture, sampler});
                }
            }
            d.uniforms.push_back(std::move(bytes));
        }
        for (const Block& b : p.blocks) {
            GLint binding = 0, buffer = 0;
            GLint64 start = 0;
            glGetActiveUniformBlockiv(static_cast<GLuint>(name), b.index, GL_UNIFORM_BLOCK_BINDING, &binding);
            glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, static_cast<GLuint>(binding), &buffer);
            glGetInteger64i_v(GL_UNIFORM_BUFFER_START, static_cast<GLuint>(binding), &start);
            // The buffer may end before the block's padded size: the rest reads as zeros.
            std::string bytes(static_cast<size_t>(b.dataSize), '\0');
            // The bytes read are the buffer size minus the start, capped at dataSize. Example: a
            // 256-byte buffer bound at 192 for a 128-byte block reads 64 bytes and leaves 64
            // zeros. With no buffer, available stays at or below 0 and nothing is read.
            GLint64 available = 0;
            if (buffer) glGetNamedBufferParameteri64v(static_cast<GLuint>(buffer), GL_BUFFER_SIZE, &available);
            available = std::min<GLint64>(available - start, b.dataSize);
            if (available > 0) glGetNamedBufferSubData(static_cast<GLuint>(buffer), start, available, bytes.data());
            d.blocks.push_back(std::move(bytes));
            d.blockBindings.push_back(static_cast<GLuint>(binding));
            // The block is still stored. error makes record reject the whole recording.
            if (binding >= kUniformBindings) fail("a uniform block uses binding " + std::to_string(binding));
        }
        // The index is taken before push_back, so it equals the draw's position in drawList.
        actionList.push_back({Action::kDraw, static_cast<int>(drawList.size()), 0});
        drawList.push_back(std::move(d));
    }

    // color may be null, for depth or stencil clears, and then stays all zeros.
    void clear(GLuint fbo, GLenum buffer, GLint drawBuffer, const GLfloat* color, bool integer, GLfloat depth,
               GLint stencil) override {
        GlTraceQuiet quiet;
        Clear c{recordFramebuffer(fbo), buffer, drawBuffer, {}, integer, depth, stencil, intern(queryRaster())};
        if (color) std::memcpy(c.color, color, sizeof c.color);
        actionList.push_back({Action::kClear, static_cast<int>(clears.size()), 0});
        clears.push_back(c);
    }

    void blit(GLuint from, GLuint to, const GLint* rects, GLbitfield mask, GLenum filter) override {
        GlTraceQuiet quiet;
        Blit b{recordFramebuffer(from), recordFramebuffer(to), {}, mask, filter, intern(queryRaster())};
        // Copies all eight coordinates, so rects must point to eight values.
        std::memcpy(b.rects, rects, sizeof b.rects);
        actionList.push_back({Action::kBlit, static_cast<int>(blits.size()), 0});
        blits.push_back(b);
    }

    // Only the texture name is needed, because the player regenerates mipmaps on its own copy.
    void mipmap(GLuint texture) override {
        textures.try_emplace(texture, Copy{0, 0, 0, 0, 0, 0});
        actionList.push_back({Action::kMipmap, 0, texture});
    }

    // Every buffer write is stored here. record later drops writes to buffers that no vertex array
    // references.
    void bufferWritten(GLuint buffer, GLintptr offset, GLsizeiptr size) override {
        GlTraceQuiet quiet;
        Upload u{buffer, offset, std::string(static_cast<size_t>(size), '\0')};
        glGetNamedBufferSubData(buffer, offset, size, u.bytes.data());
        actionList.push_back({Action::kUpload, static_cast<int>(uploads.size()), 0});
        uploads.push_back(std::move(u));
    }

    // Any texture write fails the recording, because the player copies texture contents only at
    // build and refresh.
    void textureWritten(GLuint texture, GLint) override {
        fail("the frame writes pixels into texture " + std::to_string(texture) + ", which the player does not repeat");
    }

    // Building.
    bool buildProgram(Program& p) {
        // Compiles each stored source and attaches it. The shaders are detached and deleted after
        // linking, since the linked program no longer needs them. Only the link status decides
        // success.
        p.name = glCreateProgram();
        std::vector<GLuint> shaders;
        for (const GlShaderSource& s : p.sources) {
            const GLuint shader = glCreateShader(s.type);
            const char* text = s.text.c_str();
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            glAttachShader(p.name, shader);
            shaders.push_back(shader);
        }
        glLinkProgram(p.name);
        for (GLuint shader : shaders) {
            glDetachShader(p.name, shader);
            glDeleteShader(shader);
        }
        GLint ok = 0;
        glGetProgramiv(p.name, GL_LINK_STATUS, &ok);
        if (!ok) {
            fail("a program does not link again from its GLSL");
            return false;
        }
        // Looked up by the recorded names, so arrays resolve to their first element.
        for (const Uniform& u : p.uniforms) p.locations.push_back(glGetUniformLocation(p.name, u.name.c_str()));
        p.values.assign(p.uniforms.size(), std::string());
        p.known.assign(p.uniforms.size(), false);
        for (const Block& b : p.blocks) {
            GLuint buffer = 0;
            glCreateBuffers(1, &buffer);
            // GL_DYNAMIC_STORAGE_BIT lets playDraw update the immutable storage with
            // glNamedBufferSubData.
            glNamedBufferStorage(buffer, b.dataSize, nullptr, GL_DYNAMIC_STORAGE_BIT);
            p.blockBuffers.push_back(buffer);
            p.blockBindings.push_back(kUnknown);
        }
        p.blockValues.assign(p.blocks.size(), std::string());
        p.blockKnown.assign(p.blocks.size(), false);
        return true;
    }

    // Creates immutable storage shaped like level 0 of the recorded texture, copies every level,
    // then copies its sampling parameters. The Copy gets the target and extents that copyContent
    // and refresh rely on.
    void copyTexture(GLuint from, Copy& to) {
        GLint target = 0, format = 0, width = 0, height = 0, depth = 0, samples = 0, immutable = 0, levels = 0;
        glGetTextureParameteriv(from, GL_TEXTURE_TARGET, &target);
        glGetTextureLevelParameteriv(from, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        glGetTextureLevelParameteriv(from, 0, GL_TEXTURE_WIDTH, &width);
        glGetTextureLevelParameteriv(from, 0, GL_TEXTURE_HEIGHT, &height);
        glGetTextureLevelParameteriv(from, 0, GL_TEXTURE_DEPTH, &depth);
        glGetTextureLevelParameteriv(from, 0, GL_TEXTURE_SAMPLES, &samples);
        glGetTextureParameteriv(from, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
        // An immutable texture reports its level count directly. Otherwise the loop counts levels
        // until one has width 0. Example: an 8x8 texture with four levels reads widths 8, 4, 2, 1,
        // 0, so levels reaches 5 and ends at 4.
        if (immutable) {
            glGetTextureParameteriv(from, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
        } else {
            for (GLint w = 1; levels < 16 && w > 0; ++levels)
                glGetTextureLevelParameteriv(from, levels, GL_TEXTURE_WIDTH, &w);
            --levels;
        }
        // At least one level, so the storage calls never get a zero count.
        levels = std::max(levels, 1);
        to.target = static_cast<GLenum>(target);
        glCreateTextures(to.target, 1, &to.name);
        const GLenum f = static_cast<GLenum>(format);
        // Multisample textures take samples and fixed locations instead of a level count.
        if (to.target == GL_TEXTURE_2D_MULTISAMPLE) {
            GLint fixed = GL_TRUE;
            glGetTextureLevelParameteriv(from, 0, GL_TEXTURE_FIXED_SAMPLE_LOCATIONS, &fixed);
            glTextureStorage2DMultisample(to.name, samples, f, width, height, static_cast<GLboolean>(fixed));
        } else if (to.target == GL_TEXTURE_3D || to.target == GL_TEXTURE_2D_ARRAY) {
            glTextureStorage3D(to.name, levels, f, width, height, depth);
        } else {
            glTextureStorage2D(to.name, levels, f, width, height);
        }
        to.levels = levels;
        to.width = width;
        to.height = height;
        // Six for cube maps, so copyContent copies all faces in one call per level.
        to.depth = to.target == GL_TEXTURE_CUBE_MAP ? 6 : depth;
        copyContent(from, to);
        // Multisample textures have no sampling parameters to copy.
        if (to.target == GL_TEXTURE_2D_MULTISAMPLE) return;
        const GLenum params[] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S,
                                 GL_TEXTURE_WRAP_T,     GL_TEXTURE_WRAP_R,     GL_TEXTURE_BASE_LEVEL,
                                 GL_TEXTURE_MAX_LEVEL,  GL_TEXTURE_COMPARE_MODE, GL_TEXTURE_COMPARE_FUNC};
        for (GLenum pname : params) {
            GLint value = 0;
            glGetTextureParameteriv(from, pname, &value);
            glTextureParameteri(to.name, pname, value);
        }
        GLint swizzle[4] = {};
        glGetTextureParameteriv(from, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        glTextureParameteriv(to.name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }

    // Copies every level with glCopyImageSubData, using the same target on both sides. Width and
    // height halve per level, to a minimum of 1. Depth halves only for 3D textures, while array
    // layers and cube faces keep their count. Example: a 64x32 array of 4 layers is copied as
    // 16x8x4 at level 2.
    void copyContent(GLuint from, const Copy& to) {
        for (GLint level = 0; level < to.levels; ++level) {
            const GLint w = std::max(to.width >> level, 1), h = std::max(to.height >> level, 1);
            const GLint d = to.target == GL_TEXTURE_3D ? std::max(to.depth >> level, 1) : std::max(to.depth, 1);
            glCopyImageSubData(from, to.target, level, 0, 0, 0, to.name, to.target, level, 0, 0, 0, w, h, d);
        }
    }

    // Copies the current contents of every recorded texture, renderbuffer and buffer into the
    // existing player copies. It needs build to have run first, since the copies must already
    // exist.
    void refresh() {
        for (auto& [name, copy] : textures) copyContent(name, copy);
        for (auto& [name, copy] : renderbuffers) copyContent(name, copy);
        for (auto& [name, copy] : buffers) {
            GLint64 size = 0;
            glGetNamedBufferParameteri64v(name, GL_BUFFER_SIZE, &size);
            // Copies the whole recorded buffer at its current size into the player copy made by
            // build.
            glCopyNamedBufferSubData(name, copy, 0, 0, size);
        }
    }

    // Makes a player renderbuffer with the same format, size and samples, then copies its content
    // as a single-level image.
    void copyRenderbuffer(GLuint from, Copy& to) {
        GLint format = 0, width = 0, height = 0, samples = 0;
        glGetNamedRenderbufferParameteriv(from, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
        glGetNamedRenderbufferParameteriv(from, GL_RENDERBUFFER_WIDTH, &width);
        glGetNamedRenderbufferParameteriv(from, GL_RENDERBUFFER_HEIGHT, &height);
        glGetNamedRenderbufferParameteriv(from, GL_RENDERBUFFER_SAMPLES, &samples);
        glCreateRenderbuffers(1, &to.name);
        glNamedRenderbufferStorageMultisample(to.name, samples, static_cast<GLenum>(format), width, height);
        to.levels = 1;
        to.width = width;
        to.height = height;
        to.depth = 1;
        copyContent(from, to);
    }

    // Programs are built first and the first failure stops the build. Textures, renderbuffers and
    // buffers are copied before vertex arrays and framebuffers, because those look up the copies'
    // player names.
    bool build() {
        for (Program& p : programs)
            if (!buildProgram(p)) return false;
        for (auto& [name, copy] : textures) copyTexture(name, copy);
        for (auto& [name, copy] : renderbuffers) copyRenderbuffer(name, copy);
        for (auto& [name, copy] : buffers) {
            GLint64 size = 0;
            glGetNamedBufferParameteri64v(name, GL_BUFFER_SIZE, &size);
            glCreateBuffers(1, &copy);
            glNamedBufferStorage(copy, size, nullptr, GL_DYNAMIC_STORAGE_BIT);
            glCopyNamedBufferSubData(name, copy, 0, 0, size);
        }
        for (Sampler& s : samplers) {
            glCreateSamplers(1, &s.player);
            const GLenum ints[] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T,
                                   GL_TEXTURE_WRAP_R, GL_TEXTURE_COMPARE_MODE, GL_TEXTURE_COMPARE_FUNC};
            for (int i = 0; i < 7; ++i) glSamplerParameteri(s.player, ints[i], s.ints[i]);
            glSamplerParameterf(s.player, GL_TEXTURE_MIN_LOD, s.floats[0]);
            glSamplerParameterf(s.player, GL_TEXTURE_MAX_LOD, s.floats[1]);
            glSamplerParameterf(s.player, GL_TEXTURE_LOD_BIAS, s.floats[2]);
            glSamplerParameterf(s.player, GL_TEXTURE_MAX_ANISOTROPY, s.floats[3]);
            glSamplerParameterfv(s.player, GL_TEXTURE_BORDER_COLOR, &s.floats[4]);
        }
        for (VertexArray& v : vertexArrays) {
            glCreateVertexArrays(1, &v.player);
            // Impl::buffers maps the recorded element buffer to its player copy.
            if (v.elements) glVertexArrayElementBuffer(v.player, buffers[v.elements]);
            for (const Attrib& a : v.attribs) {
                glEnableVertexArrayAttrib(v.player, a.index);
                if (a.integer)
                    glVertexArrayAttribIFormat(v.player, a.index, a.size, static_cast<GLenum>(a.type),
                                               static_cast<GLuint>(a.relativeOffset));
                else
                    glVertexArrayAttribFormat(v.player, a.index, a.size, static_cast<GLenum>(a.type),
                                              static_cast<GLboolean>(a.normalized), static_cast<GLuint>(a.relativeOffset));
                glVertexArrayAttribBinding(v.player, a.index, static_cast<GLuint>(a.binding));
            }
            for (const VertexBinding& b : v.bindings) {
                // A binding with no buffer stays unbound in the player's vertex array.
                glVertexArrayVertexBuffer(v.player, b.index, b.buffer ? buffers[b.buffer] : 0, b.offset, b.stride);
                glVertexArrayBindingDivisor(v.player, b.index, static_cast<GLuint>(b.divisor));
            }
        }
        for (Framebuffer& f : framebuffers) {
            if (f.isDefault) continue;
            glCreateFramebuffers(1, &f.player);
            for (const Attachment& a : f.attachments) {
                if (a.type == GL_RENDERBUFFER) {
                    glNamedFramebufferRenderbuffer(f.player, a.point, GL_RENDERBUFFER, renderbuffers[a.name].name);
                } else {
                    const Copy& t = textures[a.name];
                    // Cube maps are attached one face at a time as a layer. Other textures attach
                    // the whole level.
                    if (t.target == GL_TEXTURE_CUBE_MAP)
                        glNamedFramebufferTextureLayer(f.player, a.point, t.name, a.level, a.layer);
                    else
                        glNamedFramebufferTexture(f.player, a.point, t.name, a.level);
                }
            }
            if (f.drawBuffers.empty()) glNamedFramebufferDrawBuffer(f.player, GL_NONE);
            else glNamedFramebufferDrawBuffers(f.player, static_cast<GLsizei>(f.drawBuffers.size()), f.drawBuffers.data());
            glNamedFramebufferReadBuffer(f.player, static_cast<GLenum>(f.readBuffer));
            // An incomplete framebuffer stops the build with an error.
            if (glCheckNamedFramebufferStatus(f.player, GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                fail("a copied framebuffer is incomplete");
                return false;
            }
        }
        return true;
    }

    // Deletes only player-made objects, those with non-zero names. The recorded names are only
    // keys and are not deleted.
    ~Impl() override {
        for (Program& p : programs) {
            if (p.name) glDeleteProgram(p.name);
            if (!p.blockBuffers.empty()) glDeleteBuffers(static_cast<GLsizei>(p.blockBuffers.size()), p.blockBuffers.data());
        }
        for (auto& [name, copy] : textures)
            if (copy.name) glDeleteTextures(1, &copy.name);
        for (auto& [name, copy] : renderbuffers)
            if (copy.name) glDeleteRenderbuffers(1, &copy.name);
        for (auto& [name, copy] : buffers)
            if (copy) glDeleteBuffers(1, &copy);
        for (Sampler& s : samplers)
            if (s.player) glDeleteSamplers(1, &s.player);
        for (VertexArray& v : vertexArrays)
            if (v.player) glDeleteVertexArrays(1, &v.player);
        for (Framebuffer& f : framebuffers)
            if (f.player) glDeleteFramebuffers(1, &f.player);
    }

    // Playing.
    void setUniform(const Program& p, size_t i, const std::string& bytes) {
        // Sets every element of an array at once from its first location, since the bytes hold the
        // elements back to back. Example: a vec2 array of 3 sends 24 bytes with a count of 3.
        // Matrices go in untransposed, in the order glGetUniformfv returned them.
        const Uniform& u = p.uniforms[i];
        const GLint location = p.locations[i];
        const GLsizei n = u.size;
        const void* data = bytes.data();
        const auto* f = static_cast<const GLfloat*>(data);
        const auto* s = static_cast<const GLint*>(data);
        const auto* w = static_cast<const GLuint*>(data);
        switch (u.type->base) {
        case Base::Float:
            if (u.type->components == 1) glProgramUniform1fv(p.name, location, n, f);
            else if (u.type->components == 2) glProgramUniform2fv(p.name, location, n, f);
            else if (u.type->components == 3) glProgramUniform3fv(p.name, location, n, f);
            else glProgramUniform4fv(p.name, location, n, f);
            break;
        case Base::Matrix:
            if (u.type->components == 4) glProgramUniformMatrix2fv(p.name, location, n, GL_FALSE, f);
            else if (u.type->components == 9) glProgramUniformMatrix3fv(p.name, location, n, GL_FALSE, f);
            else glProgramUniformMatrix4fv(p.name, location, n, GL_FALSE, f);
            break;
        case Base::Int:
            if (u.type->components == 1) glProgramUniform1iv(p.name, location, n, s);
            else if (u.type->components == 2) glProgramUniform2iv(p.name, location, n, s);
            else if (u.type->components == 3) glProgramUniform3iv(p.name, location, n, s);
            else glProgramUniform4iv(p.name, location, n, s);
            break;
        case Base::Uint:
            if (u.type->components == 1) glProgramUniform1uiv(p.name, location, n, w);
            else if (u.type->components == 2) glProgramUniform2uiv(p.name, location, n, w);
            else if (u.type->components == 3) glProgramUniform3uiv(p.name, location, n, w);
            else glProgramUniform4uiv(p.name, location, n, w);
            break;
        }
    }

    // The default framebuffer maps to 0. Every other framebuffer maps to the copy made by build.
    GLuint player(int framebuffer) const {
        const Framebuffer& f = framebuffers[static_cast<size_t>(framebuffer)];
        return f.isDefault ? 0 : f.player;
    }

    // Binds program, draw framebuffer and vertex array only when they differ from the cache, then
    // applies the full raster. It binds textures and samplers, uploads only changed uniforms and
    // blocks, binds the block buffers, and issues the draw.
    void playDraw(const Draw& d) {
        Program& p = programs[static_cast<size_t>(d.program)];
        if (program != p.name) glUseProgram(program = p.name);
        const GLuint fbo = player(d.framebuffer);
        if (drawFramebuffer != fbo) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer = fbo);
        const GLuint vao = vertexArrays[static_cast<size_t>(d.vertexArray)].player;
        if (vertexArray != vao) glBindVertexArray(vertexArray = vao);
        applyRaster(rasters[static_cast<size_t>(d.raster)], have, kPartsAll);
        for (const TextureBinding& t : d.textures) {
            const GLuint texture = t.texture ? textures[t.texture].name : 0;
            const GLuint sampler = t.sampler < 0 ? 0 : samplers[static_cast<size_t>(t.sampler)].player;
            // Marked even when no bind was needed, so restore checks every unit the frame read.
            touchedUnits |= 1u << t.unit;
            if (unitTextures[t.unit] != texture) glBindTextureUnit(static_cast<GLuint>(t.unit), unitTextures[t.unit] = texture);
            if (unitSamplers[t.unit] != sampler) glBindSampler(static_cast<GLuint>(t.unit), unitSamplers[t.unit] = sampler);
        }
        for (size_t i = 0; i < p.uniforms.size(); ++i) {
            // Skips uniforms whose bytes equal the last upload to this program, since the program
            // keeps them across draws and frames.
            if (p.known[i] && p.values[i] == d.uniforms[i]) continue;
            setUniform(p, i, d.uniforms[i]);
            p.values[i] = d.uniforms[i];
            p.known[i] = true;
        }
        for (size_t i = 0; i < p.blocks.size(); ++i) {
            const GLuint binding = d.blockBindings[i];
            if (p.blockBindings[i] != binding) {
                glUniformBlockBinding(p.name, p.blocks[i].index, binding);
                p.blockBindings[i] = binding;
            }
            if (!p.blockKnown[i] || p.blockValues[i] != d.blocks[i]) {
                glNamedBufferSubData(p.blockBuffers[i], 0, static_cast<GLsizeiptr>(d.blocks[i].size()), d.blocks[i].data());
                p.blockValues[i] = d.blocks[i];
                p.blockKnown[i] = true;
            }
            // Marked before binding, so restore puts back every binding point a block used.
            touchedBindings |= 1u << binding;
            if (uniformBindings[binding] != p.blockBuffers[i])
                glBindBufferBase(GL_UNIFORM_BUFFER, binding, uniformBindings[binding] = p.blockBuffers[i]);
        }
        // indexOffset is a byte offset into the element buffer, passed as a pointer as GL expects.
        const void* offset = reinterpret_cast<const void*>(d.indexOffset);
        // indexType 0 means glDrawArrays. Indexed draws with instances 0 use the non-instanced
        // call.
        if (!d.indexType)
            glDrawArrays(d.mode, d.first, d.count);
        else if (d.instances)
            glDrawElementsInstancedBaseVertex(d.mode, d.count, d.indexType, offset, d.instances, d.baseVertex);
        else
            glDrawElementsBaseVertex(d.mode, d.count, d.indexType, offset, d.baseVertex);
    }

    // Replays actionList in recorded order against the player's objects. It relies on the caches
    // and have set up by save, so it belongs between save and restore.
    void playFrame() {
        // Uniform blocks carry the frame's parameters: a new frame uploads them again, as the
        // layers do. Other uniforms are set when their value changes.
        for (Program& p : programs) p.blockKnown.assign(p.blocks.size(), false);
        for (const Action& a : actionList) {
            switch (a.kind) {
            case Action::kDraw: playDraw(drawList[static_cast<size_t>(a.index)]); break;
            case Action::kClear: {
                const Clear& c = clears[static_cast<size_t>(a.index)];
                // Scissor and masks limit what a clear writes, so they are applied first.
                applyRaster(rasters[static_cast<size_t>(c.raster)], have, kPartsClear);
                const GLuint fbo = player(c.framebuffer);
                // For integer colour clears, the same 16 bytes are passed as four ints.
                if (c.buffer == GL_COLOR && c.integer)
                    glClearNamedFramebufferiv(fbo, GL_COLOR, c.drawBuffer, reinterpret_cast<const GLint*>(c.color));
                else if (c.buffer == GL_COLOR)
                    glClearNamedFramebufferfv(fbo, GL_COLOR, c.drawBuffer, c.color);
                else if (c.buffer == GL_DEPTH)
                    glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &c.depth);
                else if (c.buffer == GL_STENCIL)
                    glClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &c.stencil);
                else
                    glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, c.depth, c.stencil);
                break;
            }
            case Action::kBlit: {
                const Blit& b = blits[static_cast<size_t>(a.index)];
                // Only the scissor box limits a blit, so only that part is applied.
                applyRaster(rasters[static_cast<size_t>(b.raster)], have, kPartScissor);
                const GLint* r = b.rects;
                glBlitNamedFramebuffer(player(b.from), player(b.to), r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7],
                                       b.mask, b.filter);
                break;
            }
            // Regenerates mipmaps on the player's copy, not the recorded texture.
            case Action::kMipmap: glGenerateTextureMipmap(textures[a.texture].name); break;
            case Action::kUpload: {
                const Upload& u = uploads[static_cast<size_t>(a.index)];
                // Writes the recorded bytes into the player's copy of the buffer, at the recorded
                // offset.
                glNamedBufferSubData(buffers[u.buffer], u.offset, static_cast<GLsizeiptr>(u.bytes.size()), u.bytes.data());
                break;
            }
            }
        }
        // The frame ends as a present without a window ends it: the driver starts on the work.
        glFlush();
    }

    // Captures everything the player may change, then resets the caches. The per-unit loop
    // switches the active unit and then puts back the application's unit.
    void save() {
        GlTraceQuiet quiet;
        SavedState& s = saved;
        s.raster = queryRaster();
        glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.drawFramebuffer);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFramebuffer);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
        glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &s.uniformBuffer);
        for (int u = 0; u < kUnits; ++u) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
            for (int t = 0; t < 3; ++t) glGetIntegerv(textureBindingQuery(kSavedTargets[t]), &s.textures[u][t]);
            glGetIntegerv(GL_SAMPLER_BINDING, &s.samplers[u]);
        }
        glActiveTexture(static_cast<GLenum>(s.activeTexture));
        for (GLuint b = 0; b < kUniformBindings; ++b) {
            glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, b, &s.uniformBuffers[b]);
            glGetInteger64i_v(GL_UNIFORM_BUFFER_START, b, &s.uniformStarts[b]);
            glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, b, &s.uniformSizes[b]);
        }
        // Starting have from the current state means the first applyRaster sends only the settings
        // that differ.
        have = s.raster;
        // Unknown caches force the first draw to bind its program, vertex array and framebuffer.
        program = vertexArray = drawFramebuffer = kUnknown;
        std::fill(std::begin(unitTextures), std::end(unitTextures), kUnknown);
        std::fill(std::begin(unitSamplers), std::end(unitSamplers), kUnknown);
        std::fill(std::begin(uniformBindings), std::end(uniformBindings), kUnknown);
        touchedUnits = touchedBindings = 0;
    }

    // The player skips blend, depth function, stencil, culling and offset while their tests are
    // off, so have may disagree with the saved values for them. Example: a frame drew with ONE,ONE
    // blending; applyRaster then disables blending but skips applyBlend, and the block below
    // restores the saved factors.
    void restore() {
        const SavedState& s = saved;
        Raster want = s.raster;
        // Put every part back, including settings the player left alone while their test was off.
        applyRaster(want, have, kPartsAll);
        // If any of the settings gated by tests differs, all of them are sent back together.
        if (differ(want.blend, have.blend) || differ(want.blendColor, have.blendColor) ||
            want.depthFunc != have.depthFunc || differ(want.stencil, have.stencil) || want.cullFace != have.cullFace ||
            want.frontFace != have.frontFace || differ(want.polygonOffset, have.polygonOffset)) {
            glBlendFuncSeparate(static_cast<GLenum>(want.blend[0]), static_cast<GLenum>(want.blend[1]),
                                static_cast<GLenum>(want.blend[2]), static_cast<GLenum>(want.blend[3]));
            glBlendEquationSeparate(static_cast<GLenum>(want.blend[4]), static_cast<GLenum>(want.blend[5]));
            glBlendColor(want.blendColor[0], want.blendColor[1], want.blendColor[2], want.blendColor[3]);
            glDepthFunc(static_cast<GLenum>(want.depthFunc));
            for (int f = 0; f < 2; ++f) {
                const GLint* st = want.stencil[f];
                const GLenum face = f ? GL_BACK : GL_FRONT;
                glStencilFuncSeparate(face, static_cast<GLenum>(st[0]), st[1], static_cast<GLuint>(st[2]));
                glStencilOpSeparate(face, static_cast<GLenum>(st[3]), static_cast<GLenum>(st[4]), static_cast<GLenum>(st[5]));
            }
            glCullFace(static_cast<GLenum>(want.cullFace));
            glFrontFace(static_cast<GLenum>(want.frontFace));
            glPolygonOffset(want.polygonOffset[0], want.polygonOffset[1]);
        }
        // Compared with the cache, which is kUnknown when the frame never bound the object, so a
        // mismatch rebinds the saved one.
        if (program != static_cast<GLuint>(s.program)) glUseProgram(static_cast<GLuint>(s.program));
        if (vertexArray != static_cast<GLuint>(s.vertexArray)) glBindVertexArray(static_cast<GLuint>(s.vertexArray));
        if (drawFramebuffer != static_cast<GLuint>(s.drawFramebuffer))
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(s.drawFramebuffer));
        // Only units a draw used are rebound, each to all three saved targets and its sampler,
        // before the active unit is put back.
        if (touchedUnits) {
            for (int u = 0; u < kUnits; ++u) {
                if (!(touchedUnits & (1u << u))) continue;
                glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
                for (int t = 0; t < 3; ++t) glBindTexture(kSavedTargets[t], static_cast<GLuint>(s.textures[u][t]));
                glBindSampler(static_cast<GLuint>(u), static_cast<GLuint>(s.samplers[u]));
            }
            glActiveTexture(static_cast<GLenum>(s.activeTexture));
        }
        for (GLuint b = 0; b < kUniformBindings; ++b) {
            if (!(touchedBindings & (1u << b))) continue;
            // A non-zero saved size means the binding was a range. Otherwise the whole buffer is
            // bound again.
            if (s.uniformSizes[b] > 0)
                glBindBufferRange(GL_UNIFORM_BUFFER, b, static_cast<GLuint>(s.uniformBuffers[b]), s.uniformStarts[b],
                                  s.uniformSizes[b]);
            else
                glBindBufferBase(GL_UNIFORM_BUFFER, b, static_cast<GLuint>(s.uniformBuffers[b]));
        }
        // glBindBufferBase also changes the generic uniform buffer binding, so it is put back once
        // any binding point was touched.
        if (touchedBindings) glBindBuffer(GL_UNIFORM_BUFFER, static_cast<GLuint>(s.uniformBuffer));
    }

    // Reads colour attachment 0 of a framebuffer of the recording (resolved first when it is
    // multisampled), through framebuffers of its own and without leaving a trace in the GL state.
    GlPicture read(bool ofPlayer) const {
        // Returns an empty picture when no draw happened, when the target is the default
        // framebuffer, or when colour 0 is not its first attachment. ofPlayer picks the player's
        // copy, and otherwise the recorded object is read. A blit into an RGBA8 renderbuffer
        // resolves samples and converts the format.
        GlPicture picture;
        if (finalFramebuffer < 0) return picture;
        const Framebuffer& f = framebuffers[static_cast<size_t>(finalFramebuffer)];
        // Attachments are stored in the order colour 0 to 3, then depth and stencil, so colour 0
        // comes first whenever it exists.
        if (f.isDefault || f.attachments.empty() || f.attachments[0].point != GL_COLOR_ATTACHMENT0) return picture;
        GlTraceQuiet quiet;
        const Attachment& a = f.attachments[0];
        GLuint source = 0;
        glCreateFramebuffers(1, &source);
        GLint width = 0, height = 0, samples = 0;
        if (a.type == GL_RENDERBUFFER) {
            const GLuint rb = ofPlayer ? renderbuffers.at(a.name).name : a.name;
            glNamedFramebufferRenderbuffer(source, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
            glGetNamedRenderbufferParameteriv(rb, GL_RENDERBUFFER_WIDTH, &width);
            glGetNamedRenderbufferParameteriv(rb, GL_RENDERBUFFER_HEIGHT, &height);
            glGetNamedRenderbufferParameteriv(rb, GL_RENDERBUFFER_SAMPLES, &samples);
        } else {
            const GLuint t = ofPlayer ? textures.at(a.name).name : a.name;
            glNamedFramebufferTexture(source, GL_COLOR_ATTACHMENT0, t, a.level);
            glGetTextureLevelParameteriv(t, a.level, GL_TEXTURE_WIDTH, &width);
            glGetTextureLevelParameteriv(t, a.level, GL_TEXTURE_HEIGHT, &height);
            glGetTextureLevelParameteriv(t, a.level, GL_TEXTURE_SAMPLES, &samples);
        }
        glNamedFramebufferReadBuffer(source, GL_COLOR_ATTACHMENT0);
        GLuint resolved = 0, resolvedBuffer = 0;
        glCreateFramebuffers(1, &resolved);
        glCreateRenderbuffers(1, &resolvedBuffer);
        // The resolve target matches the source size, so the blit copies pixel for pixel.
        glNamedRenderbufferStorage(resolvedBuffer, GL_RGBA8, width, height);
        glNamedFramebufferRenderbuffer(resolved, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolvedBuffer);
        glNamedFramebufferDrawBuffer(resolved, GL_COLOR_ATTACHMENT0);
        glNamedFramebufferReadBuffer(resolved, GL_COLOR_ATTACHMENT0);
        // Blits honour the scissor, so it is disabled for the copy. It is restored afterwards,
        // together with the read binding and pack alignment.
        const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        GLint readBound = 0, packAlignment = 4;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBound);
        glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
        glDisable(GL_SCISSOR_TEST);
        glBlitNamedFramebuffer(source, resolved, 0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, resolved);
        // With RGBA8 rows there is no row padding at alignment 4, so each pixel fills one uint32
        // of rgba.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        picture.width = width;
        picture.height = height;
        picture.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        // The size limit equals the buffer, so the read cannot write past rgba.
        glReadnPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                      static_cast<GLsizei>(picture.rgba.size() * sizeof(uint32_t)), picture.rgba.data());
        glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readBound));
        if (scissor) glEnable(GL_SCISSOR_TEST);
        glDeleteFramebuffers(1, &source);
        glDeleteFramebuffers(1, &resolved);
        glDeleteRenderbuffers(1, &resolvedBuffer);
        return picture;
    }

    // Clears draw buffer 0 of the player's final framebuffer to magenta, with the scissor off and
    // all colour channels writable, then restores both. A later playerPicture shows magenta
    // wherever playFrame wrote nothing. It returns early when there is no draw or the target is
    // the default framebuffer.
    void spoil() {
        if (finalFramebuffer < 0 || framebuffers[static_cast<size_t>(finalFramebuffer)].isDefault) return;
        GlTraceQuiet quiet;
        const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        GLboolean mask[4] = {};
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const GLfloat magenta[4] = {1.0f, 0.0f, 1.0f, 1.0f};
        glClearNamedFramebufferfv(framebuffers[static_cast<size_t>(finalFramebuffer)].player, GL_COLOR, 0, magenta);
        glColorMask(mask[0], mask[1], mask[2], mask[3]);
        if (scissor) glEnable(GL_SCISSOR_TEST);
    }
};

GlReference::GlReference(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GlReference::~GlReference() = default;

// Runs frame once with the observer installed. It returns no reference, and sets error, when
// tracing is not installed, when nothing was drawn or when any callback failed. Otherwise it drops
// uploads the player does not need.
std::unique_ptr<GlReference> GlReference::record(const std::function<void()>& frame, std::string& error) {
    if (!glTraceInstalled()) {
        error = "the GL call counter is not installed";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    glTraceSetObserver(impl.get());
    frame();
    glTraceSetObserver(nullptr);
    if (impl->drawList.empty()) impl->fail("the frame draws nothing");
    if (!impl->error.empty()) {
        error = impl->error;
        return nullptr;
    }
    // Uploads into buffers the frame never draws from (uniform blocks) are the programs' values.
    std::vector<Action> kept;
    // Keeps only uploads into buffers that a vertex array references. Example: an upload into a
    // uniform buffer absent from Impl::buffers is dropped, since its bytes already sit in the
    // draw's block snapshot.
    for (const Action& a : impl->actionList)
        if (a.kind != Action::kUpload || impl->buffers.count(impl->uploads[static_cast<size_t>(a.index)].buffer))
            kept.push_back(a);
    impl->actionList = std::move(kept);
    return std::unique_ptr<GlReference>(new GlReference(std::move(impl)));
}

// Copies the error out only on failure.
bool GlReference::build(std::string& error) {
    const bool ok = impl_->build();
    if (!ok) error = impl_->error;
    return ok;
}

void GlReference::refresh() {
    GlTraceQuiet quiet;
    impl_->refresh();
}
// Call order is beginPlaying, then any number of playFrame calls, then endPlaying.
void GlReference::beginPlaying() { impl_->save(); }
void GlReference::playFrame() { impl_->playFrame(); }
void GlReference::endPlaying() {
    // glFinish returns only when the issued GL work has completed, so the played frames are done
    // before the state is put back.
    glFinish();
    impl_->restore();
}
// Reads the application's own framebuffer attachment. playerPicture reads the player's copy of the
// same attachment.
GlPicture GlReference::recordedPicture() const { return impl_->read(false); }
GlPicture GlReference::playerPicture() const { return impl_->read(true); }
void GlReference::spoilPlayerPicture() { impl_->spoil(); }
int GlReference::draws() const { return static_cast<int>(impl_->drawList.size()); }
// Counts actions after record has dropped unneeded uploads.
int GlReference::actions() const { return static_cast<int>(impl_->actionList.size()); }
