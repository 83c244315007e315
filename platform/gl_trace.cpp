// The wrappers behind the GL call counter (see gl_trace.h). Every entry point listed in
// gl_trace_functions.inc gets a wrapper that counts the call and runs the hooks of its function:
// state setters compare their arguments with the shadow of the state they set, actions are
// shown to the observer. The real functions are resolved through SDL, not through libepoxy's
// pointers, because libepoxy's first-call stubs would overwrite the wrappers.
#include "platform/gl_trace.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/gl_trace_internal.h"

namespace {

// One enumerator per X entry of gl_trace_functions.inc, in the file's order, so that Fn::name
// indexes calls, redundant and kFnNames alike; Count comes last and equals the number of wrapped
// functions.
enum class Fn : int {
#define X(ret, name, params, args) name,
#include "platform/gl_trace_functions.inc"
#undef X
    Count
};

constexpr int kFnCount = static_cast<int>(Fn::Count);

// Built from the same include as Fn, so entry i names function i; the "gl" prefix is joined by
// literal concatenation, so BindTextureUnit becomes "glBindTextureUnit".
const char* const kFnNames[] = {
#define X(ret, name, params, args) "gl" #name,
#include "platform/gl_trace_functions.inc"
#undef X
};

// Makes glTraceInstall and glTraceUninstall do nothing when repeated.
bool installed = false;
// The number of GlTraceQuiet objects alive. A count rather than a flag lets quiet scopes nest;
// while it is above zero, every wrapper calls straight through.
int quietDepth = 0;
// Null means actions are not shown. glTraceUninstall resets it.
GlTraceObserver* observer = nullptr;
// Incremented once per wrapped call made outside a quiet scope.
std::array<uint64_t, kFnCount> calls{};
// Incremented only by note, for the function in `current`.
std::array<uint64_t, kFnCount> redundant{};
// The wrapper sets this before any hook runs, so note() charges a redundancy to the function that
// made the call.
Fn current = Fn::Count;  // the function whose hooks run

// The shadow: one value per piece of state, keyed by a group and up to three sub-keys.
enum Group : uint64_t {
    // Groups start at 1 and fill word 0 of every key. forget and forgetProgram select entries by
    // this word, so each kind of state needs its own group.
    kEnable = 1, kBlendFunc, kBlendEquation, kBlendColor, kDepthFunc, kDepthMask, kColorMask, kStencilFunc,
    kStencilOp, kStencilMask, kCullFace, kFrontFace, kPolygonMode, kPolygonOffset, kDepthRange, kClipControl,
    kViewport, kScissor, kClearColor, kPixelStore, kUseProgram, kActiveTexture, kBindTexture, kBindSampler,
    kBindBuffer, kBindBufferBase, kBindFramebuffer, kBindVertexArray, kSamplerParam, kTexParam, kFbDrawBuffers,
    kFbReadBuffer, kFbAttach, kVaoBuffer, kVaoFormat, kVaoAttribBinding, kVaoDivisor, kVaoEnable, kUniform,
    kBlockBinding,
};
using Key = std::array<uint64_t, 4>;
// Folds the four key words in order, xor and then multiply. Keys holding the same words in a
// different order therefore hash apart.
struct KeyHash {
    size_t operator()(const Key& k) const {
        uint64_t h = 1469598103934665603ull;
        for (uint64_t v : k) h = (h ^ v) * 1099511628211ull;
        return static_cast<size_t>(h);
    }
};
// Holds the raw bytes of the arguments that last set each piece of state. A missing key means the
// state is unknown, and the next set of it is never redundant.
std::unordered_map<Key, std::string, KeyHash> shadow;
// The target of each texture name, learned from BindTexture with a nonzero name and from
// CreateTextures. BindTextureUnit needs it to build its key. glTraceForgetState does not clear it.
std::unordered_map<GLuint, GLenum> textureTargets;
// Serves as the third sub-key of element-array bindings, because that binding belongs to the
// vertex array. glTraceForgetState resets it to 0.
GLuint boundVao = 0;
// Stays -1 until an ActiveTexture call is seen; while it does, BindTexture records nothing in the
// shadow.
int activeUnit = -1;

// Sets one piece of state to `size` bytes; true when it already held them.
bool setState(const Key& key, const void* value, size_t size) {
    // A first insert returns false, so first sets never count. Equal bytes return true and keep
    // the entry; different bytes replace the entry and return false.
    std::string bytes(static_cast<const char*>(value), size);
    auto [it, inserted] = shadow.try_emplace(key, bytes);
    if (inserted) return false;
    if (it->second == bytes) return true;
    it->second = std::move(bytes);
    return false;
}

// Widens each value to 64 bits. For example, four viewport values pack into 32 bytes. Stored sizes
// must match for a call to compare equal, so each key must always be set with the same number of
// values.
template <class... V>
bool setValues(const Key& key, V... values) {
    const std::array<uint64_t, sizeof...(V)> packed{static_cast<uint64_t>(values)...};
    return setState(key, packed.data(), sizeof(packed));
}

// Floats are compared by bit pattern, so 0.0 and -0.0 count as different values.
uint64_t floatBits(GLfloat f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

void note(bool isRedundant) {
    if (isRedundant) ++redundant[static_cast<int>(current)];
}

// Scans the whole shadow and erases every entry whose group is listed, whatever sub-keys it has.
void forget(std::initializer_list<uint64_t> groups) {
    for (auto it = shadow.begin(); it != shadow.end();) {
        if (std::find(groups.begin(), groups.end(), it->first[0]) != groups.end())
            it = shadow.erase(it);
        else
            ++it;
    }
}

// Erases the uniforms and block bindings of one program (key word 1 is the program). LinkProgram
// and DeleteProgram both call it.
void forgetProgram(GLuint program) {
    for (auto it = shadow.begin(); it != shadow.end();) {
        if ((it->first[0] == kUniform || it->first[0] == kBlockBinding) && it->first[1] == program)
            it = shadow.erase(it);
        else
            ++it;
    }
}

// A kind tag goes ahead of the data, so the same bytes written through calls of different kinds do
// not compare equal. The key holds no element count; a change in length changes the byte size, so
// it counts as a change.
void setUniform(GLuint program, GLint location, int kind, const void* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(&kind), sizeof kind);
    bytes.append(static_cast<const char*>(data), size);
    note(setState({kUniform, program, static_cast<uint64_t>(location)}, bytes.data(), bytes.size()));
}

// Reads the first 8 bytes of the packed UseProgram value back out. It returns 0 when no UseProgram
// is known.
GLuint currentProgram() {
    auto it = shadow.find({kUseProgram, 0, 0, 0});
    if (it == shadow.end()) return 0;
    uint64_t p;
    std::memcpy(&p, it->second.data(), sizeof p);
    return static_cast<GLuint>(p);
}

// GL_FRONT_AND_BACK sets both face keys. setValues sits on the left of &&, so the back face is
// stored even when the front face already differed. The call is redundant only when every face it
// touched already held the values.
void setStencil(uint64_t group, GLenum face, uint64_t a, uint64_t b, uint64_t c) {
    bool same = true;
    if (face == GL_FRONT || face == GL_FRONT_AND_BACK) same = setValues({group, GL_FRONT}, a, b, c) && same;
    if (face == GL_BACK || face == GL_FRONT_AND_BACK) same = setValues({group, GL_BACK}, a, b, c) && same;
    note(same);
}

// Hooks run before the real call (state setters, draws) or after it (uploads).
template <Fn F>
struct Hook {
    // With these no-op defaults, functions that have no specialization are counted and passed
    // through, nothing more.
    template <class... A>
    static void before(A...) {}
    template <class... A>
    static void after(A...) {}
};

// The macro ends with the head of the definition of `before`, so the braces written after each use
// become its body.
#define HOOK_BEFORE(name, params) \
    template <>                   \
    struct Hook<Fn::name> {       \
        static void before params; \
        template <class... A>     \
        static void after(A...) {} \
    };                            \
    void Hook<Fn::name>::before params
#define HOOK_AFTER(name, params)  \
    template <>                   \
    struct Hook<Fn::name> {       \
        template <class... A>     \
        static void before(A...) {} \
        static void after params; \
    };                            \
    void Hook<Fn::name>::after params

// Enable and Disable share a key, so Disable after Enable of the same cap counts as a change.
HOOK_BEFORE(Enable, (GLenum cap)) { note(setValues({kEnable, cap}, 1)); }
HOOK_BEFORE(Disable, (GLenum cap)) { note(setValues({kEnable, cap}, 0)); }
HOOK_BEFORE(BlendFuncSeparate, (GLenum a, GLenum b, GLenum c, GLenum d)) { note(setValues({kBlendFunc}, a, b, c, d)); }
HOOK_BEFORE(BlendEquationSeparate, (GLenum a, GLenum b)) { note(setValues({kBlendEquation}, a, b)); }
HOOK_BEFORE(BlendColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a)) {
    note(setValues({kBlendColor}, floatBits(r), floatBits(g), floatBits(b), floatBits(a)));
}
HOOK_BEFORE(DepthFunc, (GLenum f)) { note(setValues({kDepthFunc}, f)); }
HOOK_BEFORE(DepthMask, (GLboolean m)) { note(setValues({kDepthMask}, m)); }
HOOK_BEFORE(ColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a)) {
    note(setValues({kColorMask}, r, g, b, a));
}
// ref passes through uint32_t, so a negative value is zero-extended instead of sign-extended.
HOOK_BEFORE(StencilFuncSeparate, (GLenum face, GLenum func, GLint ref, GLuint mask)) {
    setStencil(kStencilFunc, face, func, static_cast<uint32_t>(ref), mask);
}
HOOK_BEFORE(StencilOpSeparate, (GLenum face, GLenum a, GLenum b, GLenum c)) { setStencil(kStencilOp, face, a, b, c); }
HOOK_BEFORE(StencilMaskSeparate, (GLenum face, GLuint mask)) { setStencil(kStencilMask, face, mask, 0, 0); }
HOOK_BEFORE(CullFace, (GLenum m)) { note(setValues({kCullFace}, m)); }
HOOK_BEFORE(FrontFace, (GLenum m)) { note(setValues({kFrontFace}, m)); }
// Keyed per face, because each face keeps its own mode.
HOOK_BEFORE(PolygonMode, (GLenum face, GLenum m)) { note(setValues({kPolygonMode, face}, m)); }
HOOK_BEFORE(PolygonOffset, (GLfloat f, GLfloat u)) { note(setValues({kPolygonOffset}, floatBits(f), floatBits(u))); }
HOOK_BEFORE(DepthRangef, (GLfloat n, GLfloat f)) { note(setValues({kDepthRange}, floatBits(n), floatBits(f))); }
HOOK_BEFORE(ClipControl, (GLenum o, GLenum d)) { note(setValues({kClipControl}, o, d)); }
// x and y pass through uint32_t, so negative offsets pack as their 32-bit pattern.
HOOK_BEFORE(Viewport, (GLint x, GLint y, GLsizei w, GLsizei h)) {
    note(setValues({kViewport}, static_cast<uint32_t>(x), static_cast<uint32_t>(y), w, h));
}
HOOK_BEFORE(Scissor, (GLint x, GLint y, GLsizei w, GLsizei h)) {
    note(setValues({kScissor}, static_cast<uint32_t>(x), static_cast<uint32_t>(y), w, h));
}
HOOK_BEFORE(ClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a)) {
    note(setValues({kClearColor}, floatBits(r), floatBits(g), floatBits(b), floatBits(a)));
}
// Keyed by pname, so each pixel-store parameter is tracked on its own.
HOOK_BEFORE(PixelStorei, (GLenum pname, GLint v)) { note(setValues({kPixelStore, pname}, static_cast<uint32_t>(v))); }
HOOK_BEFORE(UseProgram, (GLuint p)) { note(setValues({kUseProgram}, p)); }
HOOK_BEFORE(ActiveTexture, (GLenum unit)) {
    note(setValues({kActiveTexture}, unit));
    // Turns the enum into a unit index, for example GL_TEXTURE0 + 3 into 3. BindTexture uses it as
    // a sub-key.
    activeUnit = static_cast<int>(unit - GL_TEXTURE0);
}
HOOK_BEFORE(BindTexture, (GLenum target, GLuint t)) {
    // The target is recorded even when the unit is unknown, so BindTextureUnit can use it later.
    if (t) textureTargets[t] = target;
    if (activeUnit < 0) return;  // the unit is unknown: so is the binding
    note(setValues({kBindTexture, static_cast<uint64_t>(activeUnit), target}, t));
}
// A nonzero texture whose target was never seen leaves the shadow untouched, and the call is not
// counted as redundant.
HOOK_BEFORE(BindTextureUnit, (GLuint unit, GLuint t)) {
    if (t) {
        auto target = textureTargets.find(t);
        if (target != textureTargets.end()) note(setValues({kBindTexture, unit, target->second}, t));
        return;
    }
    // Unbinding clears every target of the unit; redundant when all known ones are empty.
    bool any = false, empty = true;
    // Visits every known target of this unit and writes eight zero bytes into each. Eight zero
    // bytes are what setValues stores for 0, so a later BindTexture to 0 compares equal.
    for (auto& [key, value] : shadow) {
        if (key[0] != kBindTexture || key[1] != unit) continue;
        any = true;
        empty = empty && value == std::string(sizeof(uint64_t), '\0');
        value.assign(sizeof(uint64_t), '\0');
    }
    // Example: unit 2 known to hold 2D texture 5 gives a change. Repeating the unbind is then
    // redundant. A unit with no known targets never counts.
    note(any && empty);
}
HOOK_BEFORE(BindSampler, (GLuint unit, GLuint s)) { note(setValues({kBindSampler, unit}, s)); }
HOOK_BEFORE(BindBuffer, (GLenum target, GLuint b)) {
    // Only GL_ELEMENT_ARRAY_BUFFER is keyed by the bound vertex array; other targets use 0.
    note(setValues({kBindBuffer, target, target == GL_ELEMENT_ARRAY_BUFFER ? boundVao : 0}, b));
}
HOOK_BEFORE(BindBufferBase, (GLenum target, GLuint index, GLuint b)) {
    // A whole-buffer binding is stored as offset 0 and size ~0, so the same buffer bound through
    // BindBufferRange with an explicit range compares as a change.
    note(setValues({kBindBufferBase, target, index}, b, 0, ~0ull));
    shadow.erase({kBindBuffer, target, 0, 0});  // the generic binding changes too, unseen
}
HOOK_BEFORE(BindBufferRange, (GLenum target, GLuint index, GLuint b, GLintptr offset, GLsizeiptr size)) {
    note(setValues({kBindBufferBase, target, index}, b, offset, size));
    shadow.erase({kBindBuffer, target, 0, 0});
}
HOOK_BEFORE(BindFramebuffer, (GLenum target, GLuint f)) {
    bool same = true;
    // GL_FRAMEBUFFER sets both the draw key and the read key; it is redundant only if both already
    // held f.
    if (target == GL_FRAMEBUFFER || target == GL_DRAW_FRAMEBUFFER)
        same = setValues({kBindFramebuffer, GL_DRAW_FRAMEBUFFER}, f) && same;
    if (target == GL_FRAMEBUFFER || target == GL_READ_FRAMEBUFFER)
        same = setValues({kBindFramebuffer, GL_READ_FRAMEBUFFER}, f) && same;
    note(same);
}
HOOK_BEFORE(BindVertexArray, (GLuint v)) {
    note(setValues({kBindVertexArray}, v));
    // Updated after note, so only later BindBuffer calls for element arrays use the new vertex
    // array.
    boundVao = v;
}
HOOK_BEFORE(SamplerParameteri, (GLuint s, GLenum pname, GLint v)) {
    // The leading 0, 1 or 2 separates the integer, float and vector forms under one key.
    note(setValues({kSamplerParam, s, pname}, 0, static_cast<uint32_t>(v)));
}
HOOK_BEFORE(SamplerParameterf, (GLuint s, GLenum pname, GLfloat v)) {
    note(setValues({kSamplerParam, s, pname}, 1, floatBits(v)));
}
HOOK_BEFORE(SamplerParameterfv, (GLuint s, GLenum pname, const GLfloat* v)) {
    // Four floats are read only for the border colour. Other parameters read v[0] and pad with
    // zero bits.
    const int n = pname == GL_TEXTURE_BORDER_COLOR ? 4 : 1;
    note(setValues({kSamplerParam, s, pname}, 2, floatBits(v[0]), floatBits(n > 1 ? v[1] : 0),
                   floatBits(n > 1 ? v[2] : 0), floatBits(n > 1 ? v[3] : 0)));
}
HOOK_BEFORE(NamedFramebufferDrawBuffer, (GLuint f, GLenum b)) {
    note(setValues({kFbDrawBuffers, f}, b));
    // The single form lives at sub-key 0 and the list form at sub-key 1. Each erases the other, so
    // neither is compared against a stale value.
    shadow.erase({kFbDrawBuffers, f, 1, 0});  // the list form's value changes too, unseen
}
HOOK_BEFORE(NamedFramebufferDrawBuffers, (GLuint f, GLsizei n, const GLenum* list)) {
    // Compared as the raw bytes of the n enums, so lists of different lengths always differ.
    note(setState({kFbDrawBuffers, f, 1}, list, sizeof(GLenum) * static_cast<size_t>(n)));
    shadow.erase({kFbDrawBuffers, f, 0, 0});
}
HOOK_BEFORE(NamedFramebufferReadBuffer, (GLuint f, GLenum b)) { note(setValues({kFbReadBuffer, f}, b)); }
HOOK_BEFORE(NamedFramebufferTexture, (GLuint f, GLenum attachment, GLuint t, GLint level)) {
    // Tag 1 marks a texture and tag 2 a renderbuffer, so the same name attached under the other
    // kind counts as a change.
    note(setValues({kFbAttach, f, attachment}, 1, t, static_cast<uint32_t>(level)));
}
HOOK_BEFORE(NamedFramebufferRenderbuffer, (GLuint f, GLenum attachment, GLenum, GLuint rb)) {
    note(setValues({kFbAttach, f, attachment}, 2, rb, 0));
}
HOOK_BEFORE(VertexArrayVertexBuffer, (GLuint v, GLuint index, GLuint b, GLintptr offset, GLsizei stride)) {
    note(setValues({kVaoBuffer, v, index}, b, offset, stride));
}
HOOK_BEFORE(VertexArrayElementBuffer, (GLuint v, GLuint b)) {
    // Shares the key of BindBuffer's element-array binding for that vertex array, so the two forms
    // compare against each other.
    note(setValues({kBindBuffer, GL_ELEMENT_ARRAY_BUFFER, v}, b));
}
HOOK_BEFORE(VertexArrayAttribFormat, (GLuint v, GLuint a, GLint size, GLenum type, GLboolean norm, GLuint rel)) {
    note(setValues({kVaoFormat, v, a}, static_cast<uint32_t>(size), type, norm, rel));
}
HOOK_BEFORE(VertexArrayAttribBinding, (GLuint v, GLuint a, GLuint b)) { note(setValues({kVaoAttribBinding, v, a}, b)); }
HOOK_BEFORE(VertexArrayBindingDivisor, (GLuint v, GLuint b, GLuint d)) { note(setValues({kVaoDivisor, v, b}, d)); }
HOOK_BEFORE(EnableVertexArrayAttrib, (GLuint v, GLuint a)) { note(setValues({kVaoEnable, v, a}, 1)); }
HOOK_BEFORE(DisableVertexArrayAttrib, (GLuint v, GLuint a)) { note(setValues({kVaoEnable, v, a}, 0)); }
HOOK_BEFORE(UniformBlockBinding, (GLuint p, GLuint block, GLuint binding)) {
    note(setValues({kBlockBinding, p, block}, binding));
}
// Kinds: 1 int, 2 float, 3 vec2, 4 vec4, 5 vec3, 6 and 7 mat4 untransposed and transposed. A
// scalar call and its vector form with n = 1 share a kind, so they compare equal on the same
// value.
HOOK_BEFORE(ProgramUniform1i, (GLuint p, GLint loc, GLint v)) { setUniform(p, loc, 1, &v, sizeof v); }
HOOK_BEFORE(ProgramUniform1f, (GLuint p, GLint loc, GLfloat v)) { setUniform(p, loc, 2, &v, sizeof v); }
HOOK_BEFORE(ProgramUniform2f, (GLuint p, GLint loc, GLfloat x, GLfloat y)) {
    const GLfloat v[] = {x, y};
    setUniform(p, loc, 3, v, sizeof v);
}
HOOK_BEFORE(ProgramUniform4f, (GLuint p, GLint loc, GLfloat x, GLfloat y, GLfloat z, GLfloat w)) {
    const GLfloat v[] = {x, y, z, w};
    setUniform(p, loc, 4, v, sizeof v);
}
HOOK_BEFORE(ProgramUniform1fv, (GLuint p, GLint loc, GLsizei n, const GLfloat* v)) {
    setUniform(p, loc, 2, v, sizeof(GLfloat) * static_cast<size_t>(n));
}
HOOK_BEFORE(ProgramUniform2fv, (GLuint p, GLint loc, GLsizei n, const GLfloat* v)) {
    setUniform(p, loc, 3, v, 2 * sizeof(GLfloat) * static_cast<size_t>(n));
}
HOOK_BEFORE(ProgramUniform3fv, (GLuint p, GLint loc, GLsizei n, const GLfloat* v)) {
    setUniform(p, loc, 5, v, 3 * sizeof(GLfloat) * static_cast<size_t>(n));
}
HOOK_BEFORE(ProgramUniform4fv, (GLuint p, GLint loc, GLsizei n, const GLfloat* v)) {
    setUniform(p, loc, 4, v, 4 * sizeof(GLfloat) * static_cast<size_t>(n));
}
HOOK_BEFORE(ProgramUniform1iv, (GLuint p, GLint loc, GLsizei n, const GLint* v)) {
    setUniform(p, loc, 1, v, sizeof(GLint) * static_cast<size_t>(n));
}
HOOK_BEFORE(ProgramUniformMatrix4fv, (GLuint p, GLint loc, GLsizei n, GLboolean transpose, const GLfloat* v)) {
    setUniform(p, loc, transpose ? 7 : 6, v, 16 * sizeof(GLfloat) * static_cast<size_t>(n));
}
// Records under the program from the last known UseProgram, or under program 0 when none is known.
HOOK_BEFORE(Uniform1i, (GLint loc, GLint v)) { setUniform(currentProgram(), loc, 1, &v, sizeof v); }
// Filled by LinkProgram, erased by DeleteProgram, and read through glTraceProgramSources.
std::unordered_map<GLuint, std::vector<GlShaderSource>> programSources;
HOOK_BEFORE(LinkProgram, (GLuint p)) {
    forgetProgram(p);
    // The shaders may be detached and deleted after the link: keep their text now.
    GlTraceQuiet quiet;
    // At most eight shaders are read; n receives how many were written.
    GLuint shaders[8];
    GLsizei n = 0;
    glGetAttachedShaders(p, 8, &n, shaders);
    std::vector<GlShaderSource>& sources = programSources[p];
    sources.clear();
    for (GLsizei i = 0; i < n; ++i) {
        GLint type = 0, length = 0;
        glGetShaderiv(shaders[i], GL_SHADER_TYPE, &type);
        glGetShaderiv(shaders[i], GL_SHADER_SOURCE_LENGTH, &length);
        // The buffer is at least one byte long; strlen then trims it to the text. A shader with no
        // source, reporting length 0, yields an empty string.
        std::string text(static_cast<size_t>(std::max(length, 1)), '\0');
        glGetShaderSource(shaders[i], length, nullptr, text.data());
        text.resize(std::strlen(text.c_str()));
        sources.push_back({static_cast<GLenum>(type), std::move(text)});
    }
}
HOOK_BEFORE(DeleteProgram, (GLuint p)) {
    forgetProgram(p);
    programSources.erase(p);
    // Erasing the entry makes the next UseProgram count as a change even if it names the same
    // number again.
    if (currentProgram() == p) shadow.erase({kUseProgram, 0, 0, 0});
}
// Deleted names are not checked. Whole groups are dropped, because a name can appear as a stored
// value as well as in a key.
HOOK_BEFORE(DeleteTextures, (GLsizei, const GLuint*)) { forget({kBindTexture, kTexParam, kFbAttach}); }
HOOK_BEFORE(DeleteRenderbuffers, (GLsizei, const GLuint*)) { forget({kFbAttach}); }
HOOK_BEFORE(DeleteSamplers, (GLsizei, const GLuint*)) { forget({kBindSampler, kSamplerParam}); }
HOOK_BEFORE(DeleteBuffers, (GLsizei, const GLuint*)) { forget({kBindBuffer, kBindBufferBase, kVaoBuffer}); }
HOOK_BEFORE(DeleteFramebuffers, (GLsizei, const GLuint*)) {
    forget({kBindFramebuffer, kFbDrawBuffers, kFbReadBuffer, kFbAttach});
}
HOOK_BEFORE(DeleteVertexArrays, (GLsizei, const GLuint*)) {
    // kBindBuffer goes too, because element-array bindings are keyed by vertex array; boundVao
    // itself is left as it is.
    forget({kBindVertexArray, kVaoBuffer, kVaoFormat, kVaoAttribBinding, kVaoDivisor, kVaoEnable, kBindBuffer});
}
// Runs after the real call, when names holds the created textures.
HOOK_AFTER(CreateTextures, (GLenum target, GLsizei n, GLuint* names)) {
    for (GLsizei i = 0; i < n; ++i) textureTargets[names[i]] = target;
}

// Actions shown to the observer.
HOOK_BEFORE(DrawArrays, (GLenum mode, GLint first, GLsizei count)) {
    // Runs before the real call, so the observer can query the state the draw will use.
    if (observer) observer->draw(mode, first, count, 0, 0, 0, 0);
}
HOOK_BEFORE(DrawElementsBaseVertex, (GLenum mode, GLsizei count, GLenum type, const void* offset, GLint base)) {
    // The pointer argument is the byte offset into the index buffer, passed on as an integer.
    if (observer) observer->draw(mode, 0, count, type, reinterpret_cast<uintptr_t>(offset), base, 0);
}
HOOK_BEFORE(DrawElementsInstancedBaseVertex,
            (GLenum mode, GLsizei count, GLenum type, const void* offset, GLsizei instances, GLint base)) {
    if (observer) observer->draw(mode, 0, count, type, reinterpret_cast<uintptr_t>(offset), base, instances);
}
HOOK_BEFORE(ClearNamedFramebufferfv, (GLuint fbo, GLenum buffer, GLint drawBuffer, const GLfloat* value)) {
    if (!observer) return;
    // A colour clear passes the four values; any other buffer passes its single depth value.
    if (buffer == GL_COLOR) observer->clear(fbo, buffer, drawBuffer, value, false, 0, 0);
    else observer->clear(fbo, buffer, drawBuffer, nullptr, false, value[0], 0);
}
HOOK_BEFORE(ClearNamedFramebufferiv, (GLuint fbo, GLenum buffer, GLint drawBuffer, const GLint* value)) {
    if (!observer) return;
    // Integer colours go through as the same pointer, with integer set to true.
    if (buffer == GL_COLOR) observer->clear(fbo, buffer, drawBuffer, reinterpret_cast<const GLfloat*>(value), true, 0, 0);
    else observer->clear(fbo, buffer, drawBuffer, nullptr, false, 0, value[0]);
}
HOOK_BEFORE(ClearNamedFramebufferfi, (GLuint fbo, GLenum buffer, GLint drawBuffer, GLfloat depth, GLint stencil)) {
    if (observer) observer->clear(fbo, buffer, drawBuffer, nullptr, false, depth, stencil);
}
HOOK_BEFORE(BlitNamedFramebuffer, (GLuint from, GLuint to, GLint a, GLint b, GLint c, GLint d, GLint e, GLint f,
                                   GLint g, GLint h, GLbitfield mask, GLenum filter)) {
    // Source rectangle, then destination rectangle.
    const GLint rects[] = {a, b, c, d, e, f, g, h};
    if (observer) observer->blit(from, to, rects, mask, filter);
}
HOOK_AFTER(GenerateTextureMipmap, (GLuint texture)) {
    if (observer) observer->mipmap(texture);
}
HOOK_AFTER(NamedBufferSubData, (GLuint buffer, GLintptr offset, GLsizeiptr size, const void*)) {
    if (observer) observer->bufferWritten(buffer, offset, size);
}
HOOK_AFTER(NamedBufferData, (GLuint buffer, GLsizeiptr size, const void*, GLenum)) {
    if (observer) observer->bufferWritten(buffer, 0, size);
}
struct MappedRange {
    GLintptr offset;
    GLsizeiptr length;
};
// The range from the last MapNamedBufferRange of each buffer, reported as written at unmap.
std::unordered_map<GLuint, MappedRange> mapped;
HOOK_AFTER(MapNamedBufferRange, (GLuint buffer, GLintptr offset, GLsizeiptr length, GLbitfield)) {
    mapped[buffer] = {offset, length};
}
HOOK_AFTER(UnmapNamedBuffer, (GLuint buffer)) {
    auto it = mapped.find(buffer);
    // Unmapping a buffer mapped with no recorded range shows nothing.
    if (it == mapped.end()) return;
    if (observer) observer->bufferWritten(buffer, it->second.offset, it->second.length);
    mapped.erase(it);
}
HOOK_AFTER(TextureSubImage2D, (GLuint texture, GLint level, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)) {
    if (observer) observer->textureWritten(texture, level);
}

// The branch exists because a void result cannot be stored. Either way the after hook runs once
// the real call has returned.
template <class R, class Call, class After>
R pass(Call call, After after) {
    if constexpr (std::is_void_v<R>) {
        call();
        after();
    } else {
        R result = call();
        after();
        return result;
    }
}

// Real entry points resolved through SDL in glTraceInstall.
#define X(ret, name, params, args) ret(EPOXY_CALLSPEC* real_##name) params = nullptr;
#include "platform/gl_trace_functions.inc"
#undef X
// libepoxy's pointers as they were at install, put back by glTraceUninstall.
#define X(ret, name, params, args) ret(EPOXY_CALLSPEC* saved_##name) params = nullptr;
#include "platform/gl_trace_functions.inc"
#undef X

// Order per call: quiet check, count, set current, before hook, real call, after hook. The quiet
// path skips all of these.
#define X(ret, name, params, args)                                                              \
    ret EPOXY_CALLSPEC wrap_##name params {                                                     \
        if (quietDepth) return real_##name args;                                                \
        ++calls[static_cast<int>(Fn::name)];                                                    \
        current = Fn::name;                                                                     \
        Hook<Fn::name>::before args;                                                            \
        return pass<ret>([&] { return real_##name args; }, [&] { Hook<Fn::name>::after args; }); \
    }
#include "platform/gl_trace_functions.inc"
#undef X

}  // namespace

bool glTraceInstall() {
    if (installed) return true;
// Every function is resolved before any libepoxy pointer is replaced. A failure therefore leaves
// the pointers unchanged and installed false.
#define X(ret, name, params, args)                                                                    \
    real_##name = reinterpret_cast<decltype(real_##name)>(SDL_GL_GetProcAddress("gl" #name));        \
    if (!real_##name) return false;
#include "platform/gl_trace_functions.inc"
#undef X
#define X(ret, name, params, args) \
    saved_##name = epoxy_gl##name; \
    epoxy_gl##name = wrap_##name;
#include "platform/gl_trace_functions.inc"
#undef X
    installed = true;
    // Each install starts with zero counts and an empty shadow.
    glTraceResetCounts();
    glTraceForgetState();
    return true;
}

// Restores libepoxy's pointers and drops the observer. The shadow and the captured sources are
// kept.
void glTraceUninstall() {
    if (!installed) return;
#define X(ret, name, params, args) epoxy_gl##name = saved_##name;
#include "platform/gl_trace_functions.inc"
#undef X
    installed = false;
    observer = nullptr;
}

bool glTraceInstalled() { return installed; }

void glTraceResetCounts() {
    calls.fill(0);
    redundant.fill(0);
}

// Clears the shadow only; textureTargets, programSources and mapped ranges survive.
void glTraceForgetState() {
    shadow.clear();
    boundVao = 0;
    activeUnit = -1;
}

// Totals sum all functions, but byFunction lists only called ones. stable_sort keeps the order of
// Fn among functions with equal counts.
GlTraceCounts glTraceCounts() {
    GlTraceCounts counts;
    for (int i = 0; i < kFnCount; ++i) {
        counts.calls += calls[i];
        counts.redundant += redundant[i];
        if (calls[i]) counts.byFunction.push_back({kFnNames[i], calls[i], redundant[i]});
    }
    std::stable_sort(counts.byFunction.begin(), counts.byFunction.end(),
                     [](const GlTraceEntry& a, const GlTraceEntry& b) { return a.calls > b.calls; });
    return counts;
}

void glTraceSetObserver(GlTraceObserver* o) { observer = o; }

// Points into the map entry, which a later link of the program refills and its deletion erases.
const std::vector<GlShaderSource>* glTraceProgramSources(GLuint program) {
    auto it = programSources.find(program);
    return it == programSources.end() ? nullptr : &it->second;
}

// Raising the depth sends every wrapped call straight through until the destructor lowers it.
GlTraceQuiet::GlTraceQuiet() { ++quietDepth; }
GlTraceQuiet::~GlTraceQuiet() { --quietDepth; }
