// What the GL call counter shows to the frame recorder: the actions of a frame (draws, clears,
// blits, mipmap generation, uploads) as they pass the GL boundary, and a way to issue GL calls
// that the counter neither counts nor shows.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <string>
#include <vector>

class GlTraceObserver {
public:
    virtual ~GlTraceObserver() = default;
    // Before the draw: the GL state it uses can be queried.
    virtual void draw(GLenum mode, GLint first, GLsizei count, GLenum indexType, uintptr_t indexOffset,
                      GLint baseVertex, GLsizei instances) = 0;
    // Before a clear of one buffer of framebuffer `fbo` (GL_COLOR, GL_DEPTH, GL_STENCIL or
    // GL_DEPTH_STENCIL); `color` holds the colour as floats, or as integers when `integer`.
    virtual void clear(GLuint fbo, GLenum buffer, GLint drawBuffer, const GLfloat* color, bool integer,
                       GLfloat depth, GLint stencil) = 0;
    // Before a blit between framebuffers.
    virtual void blit(GLuint from, GLuint to, const GLint* rects, GLbitfield mask, GLenum filter) = 0;
    // After a texture's mipmap levels were generated.
    virtual void mipmap(GLuint texture) = 0;
    // After bytes were written into a buffer (a sub-data upload or an unmapped range).
    virtual void bufferWritten(GLuint buffer, GLintptr offset, GLsizeiptr size) = 0;
    // After pixels were written into a texture level.
    virtual void textureWritten(GLuint texture, GLint level) = 0;
};

// The observer that sees the actions (null: none). Needs the counter installed.
void glTraceSetObserver(GlTraceObserver* observer);

struct GlShaderSource {
    GLenum type;
    std::string text;
};
// The shaders a program was linked from while the counter was installed (null when unknown).
const std::vector<GlShaderSource>* glTraceProgramSources(GLuint program);

// While one lives, GL calls pass the wrappers uncounted and unobserved (the recorder's queries).
class GlTraceQuiet {
public:
    GlTraceQuiet();
    ~GlTraceQuiet();
    GlTraceQuiet(const GlTraceQuiet&) = delete;
    GlTraceQuiet& operator=(const GlTraceQuiet&) = delete;
};
