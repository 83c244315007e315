// HLSL to GLSL through glslang and SPIRV-Cross (see hlsl_compiler.h).
#include "platform/hlsl_compiler.h"

#include "platform/d3d9_gl.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <regex>
#include <set>
#include <spirv_cross/spirv_glsl.hpp>

namespace fx {

namespace {

// glslang's process-wide state (its built-in symbol tables), made at the first compile and
// dropped by releaseCompilerState until the next one.
std::mutex glslangMutex;
bool glslangReady = false;

void initGlslang() {
    std::lock_guard<std::mutex> guard(glslangMutex);
    if (!glslangReady) glslangReady = glslang::InitializeProcess();
}

// glslang reports "ERROR: 0:12: 'tok' : message"; the line is one of the stage text's.
void translateLog(const std::string& log, const std::string& source, const PreprocessedSource& src,
                  const Diagnostic& fallback, std::vector<Diagnostic>& errors) {
    static const std::regex located(R"(^(ERROR|WARNING): [^:]*:(\d+): (.*)$)");
    static const std::regex plain(R"(^(ERROR|WARNING): (.*)$)");
    size_t start = 0;
    bool any = false;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        start = end + 1;
        std::smatch m;
        if (std::regex_match(line, m, located)) {
            if (m[1] == "WARNING") continue;
            int outLine = std::stoi(m[2]);
            std::string message = m[3];
            while (!message.empty() && message.back() == ' ') message.pop_back();
            Diagnostic d;
            SourceLine where = src.locate(outLine);
            d.file = where.file < static_cast<int>(src.files.size()) ? src.files[where.file] : fallback.file;
            d.line = where.line;
            d.column = 1;
            // Columns: the first quoted token of the message, found on its line.
            size_t q = message.find('\'');
            size_t q2 = q == std::string::npos ? q : message.find('\'', q + 1);
            if (q2 != std::string::npos && q2 > q + 1) {
                std::string token = message.substr(q + 1, q2 - q - 1);
                size_t lineStart = 0;
                for (int l = 1; l < outLine && lineStart != std::string::npos; ++l) {
                    lineStart = source.find('\n', lineStart);
                    if (lineStart != std::string::npos) ++lineStart;
                }
                if (lineStart != std::string::npos) {
                    size_t lineEnd = source.find('\n', lineStart);
                    std::string text = source.substr(lineStart, lineEnd == std::string::npos ? std::string::npos
                                                                                               : lineEnd - lineStart);
                    size_t at = text.find(token);
                    if (at != std::string::npos) d.column = static_cast<int>(at) + 1;
                }
            }
            // glslang puts the offending token first: "'x' : undeclared identifier".
            static const std::regex expected(R"(^'(.*)' : Expected\s*$)");
            std::smatch e;
            d.message = std::regex_match(message, e, expected) ? "syntax error: expected '" + e[1].str() + "'" : message;
            errors.push_back(d);
            any = true;
        } else if (std::regex_match(line, m, plain)) {
            if (m[1] == "WARNING") continue;
            std::string message = m[2];
            if (message.find("compilation errors") != std::string::npos && any) continue;
            Diagnostic d = fallback;
            d.message = message;
            errors.push_back(d);
            any = true;
        }
    }
    if (!any) {
        Diagnostic d = fallback;
        d.message = "compilation failed";
        errors.push_back(d);
    }
}

bool isBuiltinSemantic(const std::string& s) { return s.rfind("SV_", 0) == 0; }

// Upper case with index 0 spelled out, so that TEXCOORD and TEXCOORD0 name one varying.
std::string normalSemantic(const std::string& semantic) {
    std::string s = upper(semantic);
    if (s.empty() || isBuiltinSemantic(s) || std::isdigit(static_cast<unsigned char>(s.back()))) return s;
    return s + "0";
}

// The GLSL spelling of a varying's type ("vec2", "ivec4", "float"), "" for what a varying
// cannot be here (matrices, arrays, structs).
std::string glslVaryingType(const spirv_cross::SPIRType& t) {
    if (t.array.size() > 1 || t.columns != 1 || t.vecsize < 1 || t.vecsize > 4) return "";
    const char* scalar = nullptr;
    const char* prefix = nullptr;
    switch (t.basetype) {
    case spirv_cross::SPIRType::Float: scalar = "float"; prefix = "vec"; break;
    case spirv_cross::SPIRType::Int: scalar = "int"; prefix = "ivec"; break;
    case spirv_cross::SPIRType::UInt: scalar = "uint"; prefix = "uvec"; break;
    default: return "";
    }
    return t.vecsize == 1 ? std::string(scalar) : prefix + std::to_string(t.vecsize);
}

bool isIntegerType(const std::string& glslType) { return !glslType.empty() && (glslType[0] == 'i' || glslType[0] == 'u'); }

// components of a vec4 expression converted to a varying's type.
std::string fromVec4(const std::string& value, const std::string& type) {
    const char last = type.back();
    const int n = std::isdigit(static_cast<unsigned char>(last)) ? last - '0' : 1;
    static const char* const swizzles[] = {"", ".x", ".xy", ".xyz", ""};
    const std::string picked = "(" + value + ")" + swizzles[n];
    return isIntegerType(type) ? type + "(" + picked + ")" : picked;
}

// Length of a one-dimensional array varying, 1 for others.
unsigned varyingCount(const spirv_cross::SPIRType& t) { return t.array.size() == 1 ? std::max(t.array[0], 1u) : 1u; }

// The semantics an interface variable takes: TEXCOORD2 with count 2 is TEXCOORD2 and TEXCOORD3.
std::vector<std::string> elementSemantics(const std::string& semantic, unsigned count) {
    if (count <= 1) return {semantic};
    std::string name;
    unsigned index = 0;
    splitSemantic(semantic, name, index);
    std::vector<std::string> out;
    for (unsigned i = 0; i < count; ++i) out.push_back(name + std::to_string(index + i));
    return out;
}

// The element an interface variable holds when glslang split an array member of a struct into
// one variable per element: it names them "<struct>.<member>[<element>]". -1 for others.
int splitElement(const std::string& name) {
    if (name.size() < 4 || name.back() != ']') return -1;
    size_t digits = name.size() - 1;
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    if (digits == name.size() - 1 || digits == 0 || name[digits - 1] != '[') return -1;
    return std::stoi(name.substr(digits, name.size() - 1 - digits));
}

// The semantic of each interface variable, in resource order. The split elements of an array
// member all carry the array's semantic: element k of TEXCOORD2 is TEXCOORD(2 + k). Elements the
// shader never uses are left out, so the number comes from the variable's name.
std::vector<std::string> interfaceSemantics(const spirv_cross::Compiler& compiler,
                                            const spirv_cross::SmallVector<spirv_cross::Resource>& resources) {
    std::vector<std::string> out;
    for (const spirv_cross::Resource& r : resources)
        out.push_back(normalSemantic(compiler.get_decoration_string(r.id, spv::DecorationHlslSemanticGOOGLE)));
    for (size_t i = 0; i < resources.size(); ++i) {
        const int element = splitElement(compiler.get_name(resources[i].id));
        if (element <= 0 || isBuiltinSemantic(out[i]) || !compiler.get_type(resources[i].type_id).array.empty()) continue;
        std::string name;
        unsigned index = 0;
        splitSemantic(out[i], name, index);
        out[i] = name + std::to_string(index + static_cast<unsigned>(element));
    }
    return out;
}

// Semantics ordered by name, then index as a number, so that an array's elements get
// consecutive locations.
struct SemanticOrder {
    bool operator()(const std::string& a, const std::string& b) const {
        std::string na, nb;
        unsigned ia = 0, ib = 0;
        splitSemantic(a, na, ia);
        splitSemantic(b, nb, ib);
        return na != nb ? na < nb : ia < ib;
    }
};
using VaryingLocations = std::map<std::string, uint32_t, SemanticOrder>;

// Declarations and assignments, appended to a vertex shader's GLSL, of outputs the shader itself
// does not write (zeros, or the fixed-function values). values holds one expression per element.
struct ExtraOutputs {
    std::string declarations;
    std::string assignments;
    void add(uint32_t location, const std::string& type, const std::vector<std::string>& values) {
        for (size_t i = 0; i < values.size(); ++i) {
            const std::string at = std::to_string(location + i);
            const std::string name = "orl_extra_out_" + at;
            declarations += "layout(location = " + at + ") " + (isIntegerType(type) ? "flat " : "") + "out " + type +
                            " " + name + ";\n";
            assignments += "    " + name + " = " + values[i] + ";\n";
        }
    }
};

}  // namespace

void releaseCompilerState() {
    std::lock_guard<std::mutex> guard(glslangMutex);
    if (glslangReady) glslang::FinalizeProcess();
    glslangReady = false;
}

std::string samplerUniformName(const std::string& hlslName) { return "orl_sampler_" + hlslName; }

void splitSemantic(const std::string& semantic, std::string& name, unsigned& index) {
    size_t digits = semantic.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1]))) --digits;
    name = upper(semantic.substr(0, digits));
    index = digits < semantic.size() ? static_cast<unsigned>(std::stoul(semantic.substr(digits))) : 0;
}

bool compileHlsl(const std::string& source, Stage stage, const std::string& entry, const PreprocessedSource& src,
                 const Diagnostic& fallback, bool optimize, SpirvShader& out, std::vector<Diagnostic>& errors) {
    initGlslang();
    const EShLanguage language = stage == Stage::Vertex ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(language);
    const char* text = source.c_str();
    int length = static_cast<int>(source.size());
    shader.setStringsWithLengths(&text, &length, 1);
    shader.setEntryPoint(entry.c_str());
    // D3DX hands matrices over row by row; the file may still say otherwise with its own pragma.
    shader.setPreamble("#pragma pack_matrix(row_major)\n");
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
    const EShMessages messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl |
                                                          EShMsgHlslDX9Compatible);
    if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
        translateLog(shader.getInfoLog(), source, src, fallback, errors);
        return false;
    }
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages)) {
        translateLog(program.getInfoLog(), source, src, fallback, errors);
        return false;
    }
    glslang::SpvOptions options;
    options.disableOptimizer = !optimize;
    options.validate = false;
    spv::SpvBuildLogger logger;
    out = SpirvShader{};
    out.stage = stage;
    out.entry = entry;
    glslang::GlslangToSpv(*program.getIntermediate(language), out.words, &logger, &options);
    if (out.words.empty()) {
        Diagnostic d = fallback;
        d.message = "SPIR-V generation failed: " + logger.getAllMessages();
        errors.push_back(d);
        return false;
    }
    try {
        spirv_cross::Compiler reflect(out.words);
        spirv_cross::ShaderResources res = reflect.get_shader_resources();
        const std::vector<std::string> inputs = interfaceSemantics(reflect, res.stage_inputs);
        const std::vector<std::string> outputs = interfaceSemantics(reflect, res.stage_outputs);
        for (size_t i = 0; i < inputs.size(); ++i) {
            const std::string& semantic = inputs[i];
            const spirv_cross::SPIRType& type = reflect.get_type(res.stage_inputs[i].type_id);
            out.inputs.push_back(semantic);
            out.inputCounts.push_back(varyingCount(type));
            out.inputTypes.push_back(isBuiltinSemantic(semantic) ? "" : glslVaryingType(type));
        }
        for (size_t i = 0; i < outputs.size(); ++i) {
            out.outputs.push_back(outputs[i]);
            out.outputCounts.push_back(varyingCount(reflect.get_type(res.stage_outputs[i].type_id)));
        }
    } catch (const std::exception& e) {
        Diagnostic d = fallback;
        d.message = std::string("SPIR-V reflection failed: ") + e.what();
        errors.push_back(d);
        return false;
    }
    return true;
}

namespace {

// An array varying, which GL only links with an array of the same length on the other side: it
// is declared element by element (NAME_0 at its location, NAME_1 at the next) and copied to or
// from a plain array NAME, so that either stage may write or read the elements one by one.
struct ArrayVarying {
    std::string name;
    unsigned count = 0;
};

// Rewrites the declaration of each array varying in GLSL source; returns the copies that go at
// the start (inputs) or end (outputs) of main.
std::string splitArrayVaryings(std::string& source, const std::vector<ArrayVarying>& arrays, bool input) {
    std::string copies;
    for (const ArrayVarying& a : arrays) {
        const std::string array = " " + a.name + "[" + std::to_string(a.count) + "];";
        const size_t at = source.find(array);
        if (at == std::string::npos) continue;
        const size_t lineStart = source.rfind('\n', at) + 1;
        const std::string line = source.substr(lineStart, at - lineStart);  // "layout(location = L) in T"
        static const std::regex declaration(R"(^layout\(location = (\d+)\) (.*)\b(in|out) (\w+)$)");
        std::smatch m;
        if (!std::regex_match(line, m, declaration)) continue;
        const unsigned location = static_cast<unsigned>(std::stoul(m[1]));
        const std::string type = m[4];
        std::string replacement = type + array + "\n";
        for (unsigned i = 0; i < a.count; ++i) {
            const std::string element = a.name + "_" + std::to_string(i);
            replacement += "layout(location = " + std::to_string(location + i) + ") " + m[2].str() + m[3].str() + " " +
                           type + " " + element + ";\n";
            copies += "    " + (input ? a.name + "[" + std::to_string(i) + "] = " + element
                                      : element + " = " + a.name + "[" + std::to_string(i) + "]") + ";\n";
        }
        source.replace(lineStart, at + array.size() + 1 - lineStart, replacement);
    }
    return copies;
}

// Places the stage's interface: vertex inputs at their attributes, varyings at their semantic's
// location, split colour-array elements on consecutive targets. Array varyings get the names
// splitArrayVaryings looks for; colours lists the outputs to clamp.
bool placeInterface(spirv_cross::CompilerGLSL& glsl, const spirv_cross::ShaderResources& res, const SpirvShader& shader,
                    const VaryingLocations& varyings, const AttribLocator& attrib, bool clampColors,
                    std::vector<ArrayVarying>& arrays, std::vector<std::string>& colours, std::string& error) {
    const std::vector<std::string> inputSemantics = interfaceSemantics(glsl, res.stage_inputs);
    const std::vector<std::string> outputSemantics = interfaceSemantics(glsl, res.stage_outputs);
    auto nameArray = [&](const spirv_cross::Resource& r, int location) {
        const unsigned count = varyingCount(glsl.get_type(r.type_id));
        if (count <= 1 || location < 0) return;
        arrays.push_back(ArrayVarying{"orl_varying_" + std::to_string(location), count});
        glsl.set_name(r.id, arrays.back().name);
    };
    for (size_t i = 0; i < res.stage_inputs.size(); ++i) {
        const spirv_cross::Resource& r = res.stage_inputs[i];
        const std::string& semantic = inputSemantics[i];
        if (isBuiltinSemantic(semantic)) continue;
        int location = -1;
        if (shader.stage == Stage::Vertex) {
            std::string name;
            unsigned index = 0;
            splitSemantic(semantic, name, index);
            location = attrib ? attrib(name, index) : -1;
            if (location < 0) {
                error = "vertex input semantic '" + semantic + "' has no vertex attribute";
                return false;
            }
        } else {
            auto it = varyings.find(semantic);
            location = it == varyings.end() ? -1 : static_cast<int>(it->second);
            nameArray(r, location);
        }
        glsl.set_decoration(r.id, spv::DecorationLocation, static_cast<uint32_t>(location));
    }
    // A colour array in a returned struct comes split, every element on the array's target:
    // element k writes render target (first + k).
    if (shader.stage == Stage::Pixel)
        for (const auto& r : res.stage_outputs) {
            const int element = splitElement(glsl.get_name(r.id));
            if (element <= 0 || !glsl.has_decoration(r.id, spv::DecorationLocation)) continue;
            const uint32_t first = glsl.get_decoration(r.id, spv::DecorationLocation);
            glsl.set_decoration(r.id, spv::DecorationLocation, first + static_cast<uint32_t>(element));
        }
    if (shader.stage == Stage::Vertex)
        for (size_t i = 0; i < res.stage_outputs.size(); ++i) {
            const spirv_cross::Resource& r = res.stage_outputs[i];
            const std::string& semantic = outputSemantics[i];
            if (isBuiltinSemantic(semantic)) continue;
            glsl.set_decoration(r.id, spv::DecorationLocation, varyings.at(semantic));
            nameArray(r, static_cast<int>(varyings.at(semantic)));
            if (clampColors && semantic.rfind("COLOR", 0) == 0 && glsl.get_type(r.type_id).array.empty()) {
                std::string name = "orl_out_" + semantic;
                glsl.set_name(r.id, name);
                colours.push_back(name);
            }
        }
    return true;
}

UniformMember uniformMember(const spirv_cross::CompilerGLSL& glsl, const spirv_cross::SPIRType& block,
                            uint32_t blockTypeId, uint32_t i) {
    const spirv_cross::SPIRType& mt = glsl.get_type(block.member_types[i]);
    UniformMember m;
    m.name = glsl.get_member_name(blockTypeId, i);
    m.offset = glsl.type_struct_member_offset(block, i);
    m.size = static_cast<uint32_t>(glsl.get_declared_struct_member_size(block, i));
    m.kind = mt.basetype == spirv_cross::SPIRType::Float ? ScalarKind::Float
             : mt.basetype == spirv_cross::SPIRType::Int ? ScalarKind::Int
                                                         : ScalarKind::Uint;
    // glslang keeps an HLSL row as a SPIR-V column: columns = HLSL rows, vecsize = HLSL columns.
    m.rows = mt.columns;
    m.columns = mt.vecsize;
    if (!mt.array.empty()) {
        m.elements = 1;
        for (uint32_t n : mt.array) m.elements *= n;
        m.arrayStride = glsl.type_struct_member_array_stride(block, i);
    }
    if (mt.columns > 1) {
        m.matrixStride = glsl.type_struct_member_matrix_stride(block, i);
        m.rowsContiguous = !glsl.has_member_decoration(blockTypeId, i, spv::DecorationRowMajor);
    }
    return m;
}

// The globals: one block for the whole effect, bound by the effect at binding 0. Records its
// layout, member by member.
void placeGlobals(spirv_cross::CompilerGLSL& glsl, const spirv_cross::ShaderResources& res, UniformBlock& globals) {
    for (const auto& r : res.uniform_buffers) {
        glsl.set_name(r.base_type_id, kGlobalBlockName);
        glsl.set_name(r.id, "orl_g");
        glsl.unset_decoration(r.id, spv::DecorationBinding);
        glsl.unset_decoration(r.id, spv::DecorationDescriptorSet);
        const spirv_cross::SPIRType& type = glsl.get_type(r.base_type_id);
        globals.present = true;
        globals.size = static_cast<uint32_t>(glsl.get_declared_struct_size(type));
        for (uint32_t i = 0; i < type.member_types.size(); ++i)
            globals.members.push_back(uniformMember(glsl, type, r.base_type_id, i));
    }
}

// Samplers get the uniform names the effect binds them by; samplers lists their HLSL names.
bool placeSamplers(spirv_cross::CompilerGLSL& glsl, const spirv_cross::ShaderResources& res,
                   std::vector<std::string>& samplers, std::string& error) {
    for (const auto& r : res.sampled_images) {
        std::string name = glsl.get_name(r.id);
        if (name.empty()) name = r.name;
        glsl.set_name(r.id, samplerUniformName(name));
        glsl.unset_decoration(r.id, spv::DecorationBinding);
        glsl.unset_decoration(r.id, spv::DecorationDescriptorSet);
        samplers.push_back(name);
    }
    if (!res.separate_images.empty() || !res.separate_samplers.empty()) {
        error = "separate textures and samplers are not supported; use sampler2D with tex2D";
        return false;
    }
    return true;
}

// Pixel stage: array inputs are gathered from their split elements at the start of main, and
// VPOS may count from the pixel's centre.
bool finishPixelSource(std::string& source, const std::string& arrayCopies, bool vposFromPixelCentre,
                       std::string& error) {
    if (!arrayCopies.empty()) {
        const std::string mainBody = "void main()\n{\n";
        const size_t at = source.find(mainBody);
        if (at == std::string::npos) {
            error = "unexpected GLSL output: no main";
            return false;
        }
        source.insert(at + mainBody.size(), arrayCopies);
    }
    if (vposFromPixelCentre) {
        const std::string version = "#version 410\n";
        size_t at = source.find(version);
        for (size_t p = source.find("gl_FragCoord"); p != std::string::npos; p = source.find("gl_FragCoord", p))
            source.replace(p, 12, "orl_FragCoord"), p += 13;
        source.insert(at == std::string::npos ? 0 : at + version.size(),
                      "#define orl_FragCoord (gl_FragCoord - vec4(0.5, 0.5, 0.0, 0.0))\n");
    }
    return true;
}

// Vertex stage: the translated main runs first, then a new main clamps the colours, splits the
// array outputs, writes the extra outputs and applies the device's half-pixel shift last.
bool finishVertexSource(std::string& source, const std::vector<std::string>& colours, const std::string& arrayCopies,
                        const ExtraOutputs& extra, std::string& error) {
    const std::string mainDecl = "void main()";
    size_t at = source.find(mainDecl);
    if (at == std::string::npos) {
        error = "unexpected GLSL output: no main";
        return false;
    }
    source.replace(at, mainDecl.size(), "void orl_vertex_main()");
    std::string clamps;
    for (const std::string& c : colours) clamps += "    " + c + " = clamp(" + c + ", 0.0, 1.0);\n";
    source += "\nuniform vec2 orl_PixelOffset;\n" + extra.declarations + "void main()\n{\n    orl_vertex_main();\n" +
              clamps + arrayCopies + extra.assignments + "    gl_Position.xy += orl_PixelOffset * gl_Position.w;\n}\n";
    return true;
}

bool crossOne(const SpirvShader& shader, const VaryingLocations& varyings, const AttribLocator& attrib,
              bool clampColors, const ExtraOutputs& extra, GlslStage& out, std::string& error) {
    spirv_cross::CompilerGLSL glsl(shader.words);
    spirv_cross::CompilerGLSL::Options options;
    options.version = 410;
    options.es = false;
    options.vulkan_semantics = false;
    options.enable_420pack_extension = false;
    glsl.set_common_options(options);

    spirv_cross::ShaderResources res = glsl.get_shader_resources();
    std::vector<ArrayVarying> arrays;
    std::vector<std::string> colours;  // outputs that shader models below 3.0 clamp to 0..1
    if (!placeInterface(glsl, res, shader, varyings, attrib, clampColors, arrays, colours, error)) return false;
    placeGlobals(glsl, res, out.globals);
    if (!placeSamplers(glsl, res, out.samplers, error)) return false;

    out.source = glsl.compile();
    const bool pixel = shader.stage == Stage::Pixel;
    const std::string arrayCopies = splitArrayVaryings(out.source, arrays, pixel);
    if (pixel) return finishPixelSource(out.source, arrayCopies, shader.vposFromPixelCentre, error);
    if (shader.stage == Stage::Vertex) return finishVertexSource(out.source, colours, arrayCopies, extra, error);
    return true;
}

}  // namespace

bool crossCompile(const SpirvShader& vertex, const SpirvShader& pixel, const AttribLocator& attrib,
                  GlslStage& vertexOut, GlslStage& pixelOut, std::string& error, bool clampVertexColours) {
    // Varyings meet by semantic: both stages give each semantic the same location.
    // A pixel input no vertex output feeds reads zero, as an unwritten register does.
    std::set<std::string> written;
    VaryingLocations varyings;
    for (size_t i = 0; i < vertex.outputs.size(); ++i)
        if (!isBuiltinSemantic(vertex.outputs[i]))
            for (const std::string& e : elementSemantics(vertex.outputs[i], vertex.outputCounts[i])) {
                written.insert(e);
                varyings.emplace(e, 0);
            }
    for (size_t i = 0; i < pixel.inputs.size(); ++i)
        if (!isBuiltinSemantic(pixel.inputs[i]))
            for (const std::string& e : elementSemantics(pixel.inputs[i], pixel.inputCounts[i])) varyings.emplace(e, 0);
    uint32_t next = 0;
    for (auto& v : varyings) v.second = next++;
    ExtraOutputs zeros;
    for (size_t i = 0; i < pixel.inputs.size(); ++i) {
        const std::string& s = pixel.inputs[i];
        if (isBuiltinSemantic(s)) continue;
        const std::string& type = pixel.inputTypes[i];
        const std::vector<std::string> elements = elementSemantics(s, pixel.inputCounts[i]);
        size_t missing = 0;
        for (const std::string& e : elements) missing += written.count(e) ? 0 : 1;
        if (missing == 0) continue;
        if (type.empty()) {
            error = "pixel shader '" + pixel.entry + "' reads '" + s + "', which vertex shader '" + vertex.entry +
                    "' does not write";
            return false;
        }
        if (missing == elements.size()) {
            zeros.add(varyings.at(s), type, std::vector<std::string>(elements.size(), type + "(0)"));
            continue;
        }
        for (const std::string& e : elements)
            if (!written.count(e)) zeros.add(varyings.at(e), type, {type + "(0)"});
    }
    vertexOut = GlslStage{};
    pixelOut = GlslStage{};
    try {
        return crossOne(vertex, varyings, attrib, clampVertexColours, zeros, vertexOut, error) &&
               crossOne(pixel, varyings, attrib, false, ExtraOutputs{}, pixelOut, error);
    } catch (const std::exception& e) {
        error = std::string("GLSL generation failed: ") + e.what();
        return false;
    }
}

namespace {

// The value the fixed-function vertex stage gives a pixel input: colours and texture
// coordinates from their attributes, zero for the rest.
std::string fixedVertexValue(const std::string& semantic, const std::string& type, const AttribLocator& attrib,
                             std::string& attributes) {
    std::string name;
    unsigned index = 0;
    splitSemantic(semantic, name, index);
    const bool colour = name == "COLOR" && index < 2;
    const bool texcoord = name == "TEXCOORD" && index < 8;
    const int location = (colour || texcoord) && attrib ? attrib(name, index) : -1;
    if (location < 0) return type + "(0)";
    const std::string input = "orl_ff_in_" + std::to_string(location);
    const std::string declaration = "layout(location = " + std::to_string(location) + ") in vec4 " + input + ";\n";
    if (attributes.find(declaration) == std::string::npos) attributes += declaration;
    if (!(colour && index == 0)) return fromVec4(input, type);
    // Without a diffuse colour in the format, Direct3D's fixed function draws white.
    const std::string bit = std::to_string(kD3d9glFormatLocationShift + location);
    return fromVec4("(" + std::string(kD3d9glFormatUniform) + " & (1 << " + bit + ")) != 0 ? " + input + " : vec4(1.0)",
                    type);
}

std::string fixedVertexSource(const SpirvShader& pixel, const VaryingLocations& varyings,
                              const AttribLocator& attrib, std::string& error) {
    const int position = attrib ? attrib("POSITION", 0) : -1;
    if (position < 0) {
        error = "no vertex attribute for POSITION";
        return "";
    }
    std::string attributes = "layout(location = " + std::to_string(position) + ") in vec4 orl_ff_position;\n";
    ExtraOutputs outputs;
    for (size_t i = 0; i < pixel.inputs.size(); ++i) {
        const std::string& s = pixel.inputs[i];
        if (isBuiltinSemantic(s)) continue;
        const std::string& type = pixel.inputTypes[i];
        if (type.empty()) {
            error = "pixel shader '" + pixel.entry + "' reads '" + s + "', which has no fixed-function value";
            return "";
        }
        std::vector<std::string> values;
        for (const std::string& e : elementSemantics(s, pixel.inputCounts[i]))
            values.push_back(fixedVertexValue(e, type, attrib, attributes));
        outputs.add(varyings.at(s), type, values);
    }
    const std::string ff = std::to_string(kD3d9glFormatPretransformed);
    return "#version 410\n" + attributes + "uniform mat4 " + kD3d9glWorldViewProjUniform + ";\nuniform vec4 " +
           kD3d9glViewportUniform + ";\nuniform int " + kD3d9glFormatUniform +
           ";\nuniform vec2 orl_PixelOffset;\n" + outputs.declarations +
           "void main()\n{\n"
           "    vec4 p = orl_ff_position;\n"
           "    if ((" + kD3d9glFormatUniform + " & " + ff + ") != 0) {\n"
           "        // Pixels and 1/w: back to clip space, with w kept for perspective-correct varyings.\n"
           "        vec4 vp = " + kD3d9glViewportUniform + ";\n"
           "        float w = p.w != 0.0 ? 1.0 / p.w : 1.0;\n"
           "        gl_Position = vec4((p.x - vp.x) / vp.z * 2.0 - 1.0, 1.0 - (p.y - vp.y) / vp.w * 2.0, p.z, 1.0) * w;\n"
           "    } else {\n"
           "        gl_Position = " + kD3d9glWorldViewProjUniform + " * vec4(p.xyz, 1.0);\n"
           "    }\n" +
           outputs.assignments + "    gl_Position.xy += orl_PixelOffset * gl_Position.w;\n}\n";
}

}  // namespace

bool crossCompileFixedVertex(const SpirvShader& pixel, const AttribLocator& attrib, GlslStage& vertexOut,
                             GlslStage& pixelOut, std::string& error) {
    VaryingLocations varyings;
    for (size_t i = 0; i < pixel.inputs.size(); ++i)
        if (!isBuiltinSemantic(pixel.inputs[i]))
            for (const std::string& e : elementSemantics(pixel.inputs[i], pixel.inputCounts[i])) varyings.emplace(e, 0);
    uint32_t next = 0;
    for (auto& v : varyings) v.second = next++;
    vertexOut = GlslStage{};
    pixelOut = GlslStage{};
    vertexOut.source = fixedVertexSource(pixel, varyings, attrib, error);
    if (vertexOut.source.empty()) return false;
    try {
        return crossOne(pixel, varyings, attrib, false, ExtraOutputs{}, pixelOut, error);
    } catch (const std::exception& e) {
        error = std::string("GLSL generation failed: ") + e.what();
        return false;
    }
}

}  // namespace fx
