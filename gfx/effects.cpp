/*
 * Compiles a null-terminated list of effect files into the library's parallel object, name and
 * path vectors, and compiles the whole list again after a failure when onFailure answers Retry.
 * Drawing code names a current effect with setCurrentRef, and resolve caches that lookup in
 * currentEffect_ until the name changes, a reload or a clear. As a result, current, begin and end
 * after one setCurrentRef share one lookup. begin opens the effect and one pass, and end closes
 * both.
 */
#include "gfx/effects.h"

#include <cstdio>

#include "gfx/diagnostics.h"
#include "gfx/host.h"
#include "gfx/release.h"

Effects::~Effects() { clear(); }

bool Effects::compileOnce(const char* const list[], std::vector<EffectFailure>& failures) {
    return forEachListPair(list, "Check Your Effect ParamenterList\n", "Error", [&](const char* path, const char* name) {
        std::printf("Effects::Compiling %s\n", path);
        std::string messages;
        ID3DXEffect* effect = compileFile(path, messages);
        if (effect) {
            objects.push_back(effect);
            names.push_back(name);
            paths.push_back(path);  // so that one entry can be found by its file
            return true;
        }
        failures.push_back({path, name, std::move(messages)});
        return false;
    });
}

ID3DXEffect* Effects::compileFile(const char* path, std::string& messages) {
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* buffer = nullptr;
    const HRESULT hr =
        D3DXCreateEffectFromFileA(d3dDevice, path, nullptr, nullptr, D3DXSHADER_DEBUG, nullptr, &effect, &buffer);
    messages.clear();
    if (FAILED(hr) || !effect) {
        // Either a failed result or a missing effect counts as failure, and an effect handed back
        // alongside a failure is released.
        releaseHeld(effect);
        const char* text = buffer ? (const char*)buffer->GetBufferPointer() : nullptr;
        messages = text ? text : "";
    }
    releaseHeld(buffer);  // warnings are not shown
    return effect;
}

FileReload Effects::reloadFile(const char* path) {
    currentEffect_ = nullptr;  // looked up again by the next draw
    return reloadEntries(path, [path](std::string& error) {
        ID3DXEffect* effect = compileFile(path, error);
        // Trailing newlines and NULs copied from the compiler buffer are trimmed, so the error
        // ends at its last line of text.
        while (!error.empty() && (error.back() == '\n' || error.back() == '\0'))
            error.pop_back();
        // Makes sure the error is never empty when no effect came back, even if the compiler gave
        // no messages.
        if (!effect && error.empty())
            error = std::string(path) + ": error: the effect did not compile";
        return effect;
    });
}

std::vector<EffectFailure> Effects::compile(const char* const list[]) {
    std::vector<EffectFailure> failures;
    for (;;) {
        const size_t failed = failures.size();
        if (compileOnce(list, failures)) {
            // Only a pass through the whole list says so.
            if (list)
                std::printf("Effects::Done Compiling\n");
            return failures;
        }
        // A list broken itself (a path without a name) is not compiled again.
        if (failures.size() == failed || !onFailure || onFailure(failures.back()) != CompileAnswer::Retry)
            return failures;
        // Releases everything registered before the failure, so the retry starts from an empty
        // library and no name is registered twice.
        clear();
    }
}

void Effects::setCurrentRef(const char* name) {
    // Only the pointer is kept, so the name must outlive its use as the current one.
    currentRef = name;
    currentEffect_ = nullptr;
}

ID3DXEffect* Effects::resolve(const char* ref) {
    if (ref)
        return find(ref);
    // A failed lookup leaves the cache null, so the current name is looked up again on the next
    // call.
    if (!currentEffect_)
        currentEffect_ = find(currentRef);
    return currentEffect_;
}

ID3DXEffect* Effects::current() {
    if (!currentRef)
        return nullptr;
    return resolve(nullptr);
}

void Effects::begin(unsigned pass, const char* ref) {
    const char* name = ref ? ref : currentRef;
    if (!name) {
        MessageBoxA(nullptr, "CurrentRef & Ref == NULL", "Effect", MB_OK);
        return;
    }
    ID3DXEffect* effect = resolve(ref);
    if (!effect)
        return;

    char text[kMessageTextSize];
    if (!effect->GetCurrentTechnique()) {
        std::snprintf(text, sizeof text, "Begin[Ref == %s] Doesn't Have An Current Technique", name);
        MessageBoxA(nullptr, text, "Effect->Begin", MB_OK);
        return;
    }
    UINT passes = 0;
    effect->Begin(&passes, 0);
    // An index equal to the pass count is let through to BeginPass, which refuses it itself.
    if (pass > passes) {
        std::snprintf(text, sizeof text, "Effect[%s] -  has MaxPasses[%d] and cannot use Pass[%d]\n",
                      name, (int)passes, (int)pass);
        MessageBoxA(nullptr, text, "Effect Error [Begin]", MB_OK);
        return;
    }
    effect->BeginPass(pass);
}

void Effects::end(const char* ref) {
    if (!ref && !currentRef) {
        MessageBoxA(nullptr, "CurrentRef & Ref == NULL", "Effect", MB_OK);
        return;
    }
    ID3DXEffect* effect = resolve(ref);
    if (!effect)
        return;
    effect->EndPass();
    effect->End();
}

void Effects::clear() {
    // Releases every effect before the vectors are emptied, keeping objects, names and paths the
    // same length.
    for (ID3DXEffect*& effect : objects)
        releaseHeld(effect);
    objects.clear();
    names.clear();
    paths.clear();
    // The cached effect would dangle after the release, so it is dropped too.
    currentEffect_ = nullptr;
}
