// Effect files of any text: preprocessing, the technique/pass/sampler-state parse, assembly
// blocks and the per-stage source that goes on to glslang either succeed or report, never crash
// or hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/effect_parser.h"
#include "platform/effect_preprocessor.h"

namespace {

// One include file is available, "common.fxh", holding a macro and a function; any other
// name fails to open.
bool openInclude(const std::string& name, bool, const std::string&, std::string& text, std::string& path) {
    if (name != "common.fxh")
        return false;
    text = "#define SCALE 2\nfloat4 tint(float4 c) { return c * SCALE; }\n";
    path = name;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string source(reinterpret_cast<const char*>(data), size);
    fx::PreprocessedSource preprocessed;
    std::vector<fx::Diagnostic> errors;
    if (!fx::preprocess(source, "fuzz.fx", {{"FUZZ", "1"}}, openInclude, preprocessed, errors))
        return 0;
    for (const fx::Diagnostic& d : errors)
        (void)preprocessed.format(d);

    fx::EffectSource effect;
    errors.clear();
    const bool parsed = fx::parseEffect(preprocessed, effect, errors);
    for (const fx::Diagnostic& d : errors)
        (void)preprocessed.format(d);
    if (!parsed)
        return 0;
    for (const fx::Technique& technique : effect.techniques)
        for (const fx::Pass& pass : technique.passes) {
            if (pass.vertex.present())
                (void)fx::stageSource(effect, fx::Stage::Vertex, pass.vertex, nullptr, nullptr);
            if (pass.pixel.present())
                (void)fx::stageSource(effect, fx::Stage::Pixel, pass.pixel, nullptr, nullptr);
        }
    return 0;
}
