// A raw GL reference for one frame: the frame's draws, clears, blits and uploads recorded at the
// GL boundary, then played by a plain GL player that owns its objects and sets only the state
// that changes between two of its calls, as a renderer written by hand for that frame would.
//
// Recording runs the frame once with the GL call counter installed (gl_trace.h) and reads,
// before each action, the GL state it depends on with GL queries: the program and its uniform
// values (default block and uniform blocks), textures and sampler parameters of the units its
// samplers read, the vertex array's formats and buffers, the target framebuffer's attachments
// and the fixed-function state. Programs are rebuilt from the GLSL they were linked from, so the
// counter must have been installed before the programs were linked, and the effects' program
// cache must be off (fx::ProgramCache::useFolder("")): a program loaded from a cached binary has
// no GLSL to rebuild it from.
//
// The player's objects are copies of the recorded ones: textures, renderbuffers and buffers
// with the content they hold when build() runs (the state the next frame starts from), samplers
// and vertex arrays with the recorded parameters, and one framebuffer per distinct set of
// attachments. Uniform blocks are uploaded once per frame and again when a later draw of the
// same program needs other values; other uniforms only when their value changes. Uploads the
// frame made into vertex or index buffers are made again with the recorded bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct GlPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgba;  // row 0 = the picture's top row
};

class GlReference {
public:
    // Runs `frame` and records its GL work. On failure returns null and says why in `error`.
    static std::unique_ptr<GlReference> record(const std::function<void()>& frame, std::string& error);
    ~GlReference();
    GlReference(const GlReference&) = delete;
    GlReference& operator=(const GlReference&) = delete;

    // Makes the player's objects from the recorded objects' current content.
    bool build(std::string& error);
    // Copies the recorded objects' current content into the player's objects again.
    void refresh();
    // Saves the GL state that the code around (the device) expects, before the player's frames.
    void beginPlaying();
    // One frame, ended with a flush as the device's present without a window ends it.
    void playFrame();
    // Waits for the GL, deletes nothing, and puts the saved state back.
    void endPlaying();

    // The frame's final colour target (the colour attachment of the last draw's framebuffer):
    // the recorded object's content now, and the player's copy of it.
    GlPicture recordedPicture() const;
    GlPicture playerPicture() const;
    // Fills the player's final target with a colour the frame does not draw, so that a
    // picture check after playFrame() cannot pass on a stale copy.
    void spoilPlayerPicture();

    int draws() const;
    int actions() const;  // draws, clears, blits, mipmap generations and uploads

private:
    struct Impl;
    explicit GlReference(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};
