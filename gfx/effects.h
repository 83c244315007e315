// The effect library: compiled D3DX effects registered under short names, with a current
// effect that drawing code selects by name and brackets with begin/end around its draws.
#pragma once

#include <string>
#include <vector>

#include "gfx/resource_stack.h"
#include "platform/d3dx9effect.h"

// An effect file that did not compile, with the compiler's messages (empty when it gave none).
struct EffectFailure {
    const char* path;
    const char* name;
    std::string messages;
};

// What compile does after a failure: give up the rest of the list, or clear the library and
// compile the whole list again.
enum class CompileAnswer { GiveUp, Retry };
using CompileFailureHandler = CompileAnswer (*)(const EffectFailure& failure);

struct Effects : ResourceStack<ID3DXEffect> {
    // Name of the current effect; null until first set.
    const char* currentRef = nullptr;
    // Asked after every failed compile; without one a failure gives up the rest of the list.
    CompileFailureHandler onFailure = nullptr;

    Effects() = default;
    Effects(const Effects&) = delete;
    Effects& operator=(const Effects&) = delete;
    ~Effects();

    // Compiles and registers each (path, name) pair of a null-terminated list. A failed compile
    // ends the list and goes to onFailure; Retry clears the library and compiles the whole list
    // again. Returns every failure met, in order (none when the list compiled).
    std::vector<EffectFailure> compile(const char* const list[]);
    // Names the current effect; it is looked up once, by the next current, begin or end.
    void setCurrentRef(const char* name);
    // The current effect, or null (without a lookup) while no current name is set.
    ID3DXEffect* current();
    // Starts the effect named `ref` (the current one when null) at pass index `pass`.
    void begin(unsigned pass, const char* ref);
    // Ends the pass and the effect named `ref` (the current one when null).
    void end(const char* ref);
    // Removes and releases every effect.
    void clear();
    // Development build: compiles the file again and swaps the new effect in for every entry
    // loaded from it. On a failure each keeps its effect, and the error holds the compiler's
    // lines ("file(line,column): error: ..."); no one is asked anything.
    FileReload reloadFile(const char* path);
    int size() const { return (int)objects.size(); }

private:
    // The effect named `ref`, or the current one when null: one lookup per current name.
    ID3DXEffect* resolve(const char* ref);
    // Compiles the list once; false when it stopped early (a failure is appended to `failures`).
    bool compileOnce(const char* const list[], std::vector<EffectFailure>& failures);

    // Compiles one file; on failure the compiler's messages (empty when it gave none).
    static ID3DXEffect* compileFile(const char* path, std::string& messages);

    ID3DXEffect* currentEffect_ = nullptr;  // found for currentRef; null: not looked up yet
};
