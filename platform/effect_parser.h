// Effect-file parser: splits a preprocessed DX9 effect file into what the HLSL compiler sees
// and what the effect runtime needs.
// Implements: global parameters (type, rows, columns, elements, semantic, default values from
//   constant expressions with intrinsics, 32-bit int values, string values), array sizes from
//   constant expressions, texture and sampler declarations with sampler_state blocks (or a bare
//   block after a register), structs and function
//   signatures, technique/pass blocks with their shader bindings and render states (D3D9 names
//   and enum values; fixed-function and indexed states parsed and left out with one warning per
//   name), compile arguments bound to the entry's uniform parameters, annotation
//   skipping, and the per-stage HLSL text: effect-only syntax blanked
//   out line for line, DX9 output semantics rewritten for glslang, unreachable functions removed.
//   Assembly blocks (VertexShader = asm { ... }) with the registers and samplers the pass binds
//   to them (VertexShaderConstant[n], Sampler[n]), parsed by effect_asm.h; shader variables
//   (VertexShader vs = compile ...; or = asm { ... };) that passes assign by name.
// Leaves out: state arrays, arrays of shader variables, struct-typed parameter values,
//   expressions in pass states, Texture[n] stage states (warned).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/effect_preprocessor.h"

namespace fx {

enum class BaseType { Bool, Int, Uint, Float, Texture, Sampler, String, Struct, Void };
enum class ParamClass { Scalar, Vector, Matrix, Object, Struct };
enum class Stage { Vertex, Pixel };

struct StateAssignment {
    std::string name;       // as written, e.g. "CullMode"
    std::string valueText;  // as written, e.g. "NONE"
    uint32_t state = 0;     // D3DRENDERSTATETYPE or D3DSAMPLERSTATETYPE value
    uint32_t value = 0;
    int line = 0;  // output line of the preprocessed text
    int column = 0;
};

struct Parameter {
    std::string name;
    std::string semantic;
    std::string typeName;  // as written: "float4x4", "sampler2D", "texture"
    BaseType type = BaseType::Float;
    ParamClass cls = ParamClass::Scalar;
    int rows = 1, columns = 1;
    int elements = 0;             // 0: not an array
    std::vector<float> defaults;  // rows * columns * max(1, elements) values, row by row; empty: none
    std::vector<int32_t> integers;  // int and uint parameters: the defaults as 32-bit integers
    std::string text;               // string parameters: the value
    std::string registerName;       // "c4", "s0" from ': register(c4)', lower case; "" for none
    std::string dimensionsText;     // the array dimensions as written, e.g. "[4][2]"
    bool rowMajor = false;          // declared row_major: registers hold its rows, not its columns
    int line = 0;
    // Samplers: the texture parameter named by "Texture = <name>" and the other states.
    std::string samplerTexture;
    std::vector<StateAssignment> samplerStates;
    int samplerDimension = 2;  // 1, 2, 3, or 6 for a cube
    size_t typeOffset = 0, typeLength = 0;  // where the type word sits in the text
    size_t declarationEnd = 0;               // just past the ';' that ends its declaration

    int valueCount() const { return rows * columns * (elements > 0 ? elements : 1); }
};

// A register the pass sets with VertexShaderConstant[n] (or Pixel-, and the F, I, B and 1 to 4
// forms): from a parameter, filling as many registers as it takes, or from values, four a register.
struct ConstantState {
    char file = 'c';  // 'c' float, 'i' integer, 'b' bool registers
    int reg = 0;
    std::string parameter;
    std::vector<float> values;
    int line = 0, column = 0;
};

struct ShaderBinding {
    std::string entry;
    std::string profile;
    // The arguments of the compile expression, as written: they give the entry point's uniform
    // parameters their values, in order.
    std::vector<std::string> args;
    int asmShader = -1;  // an 'asm { }' block: its index in EffectSource::asmShaders
    // Assembly only: the registers the pass sets, and the sampler parameter of each sampler
    // register, by register number ("" for none).
    std::vector<ConstantState> constants;
    std::vector<std::string> samplers;
    int line = 0, column = 0;
    bool present() const { return !entry.empty(); }
};

struct Pass {
    std::string name;
    ShaderBinding vertex, pixel;
    std::vector<StateAssignment> states;
    int line = 0;
};

// An assembly shader as written in a pass: its profile, where its block sits in the text, and
// its instructions with their operands (see effect_asm.h).
struct AsmOperand {
    std::string file;     // register file: r v c i b a aL p s t o oPos oD oT oC oDepth oFog oPts vPos vFace
    int index = 0;
    std::string relative;  // relative addressing: "a0.x" or "aL"; "" for none
    std::string mask;      // destination write mask ("xyzw" when none is written)
    std::string swizzle;   // source swizzle, four components
    std::string modifier;  // source modifier: "-", "abs", "-abs", "bias", "-bias", "bx2", "-bx2", "comp",
                           // "x2", "-x2", "dz", "dw", "!"
};

struct AsmInstruction {
    std::string op;              // lower case, without modifiers: "mad", "dcl_texcoord", "if_gt"
    std::vector<std::string> modifiers;  // "sat", "pp", "x2", "d2", ...
    std::vector<AsmOperand> operands;
    std::vector<float> values;   // def, defi, defb: the register's values
    std::string usage;           // dcl: the semantic it declares ("TEXCOORD1", "" for a plain dcl)
    std::string samplerType;     // dcl of a sampler: "2d", "cube", "volume"
    AsmOperand predicate;        // (p0.x) before the instruction; file "" for none
    bool predicateNegated = false;
    int line = 0, column = 0;    // output line of the preprocessed text
};

struct AsmShader {
    Stage stage = Stage::Vertex;
    int major = 2, minor = 0;  // shader model
    std::string profile;       // as the version line writes it, normalised: "vs_2_0"
    size_t begin = 0, end = 0;  // the block's text: from 'asm' to just past its closing brace
    int line = 0;               // output line of the 'asm' keyword
    std::vector<AsmInstruction> instructions;
};

struct Technique {
    std::string name;
    std::vector<Pass> passes;
    int line = 0;
};

struct EffectSource {
    std::vector<Parameter> parameters;
    std::vector<Technique> techniques;
    std::vector<AsmShader> asmShaders;
    std::vector<std::string> functions;  // names of the functions defined, once each
    std::string hlsl;                    // the preprocessed text with the effect syntax blanked out

    // Internal: what stageSource needs.
    struct Semantic {
        size_t offset = 0, length = 0;
        std::string text;  // upper case, e.g. "POSITION", "COLOR0"
    };
    struct Field {
        std::string type, name;
        bool out = false, in = true;
        bool uniform = false;  // declared 'uniform', or a parameter without a semantic
        Semantic semantic;
        std::string dimensions;                    // array dimensions as written, e.g. "[4]"
        size_t begin = 0, end = 0;                 // the declaration's text
        size_t commaAfter = std::string::npos;     // the separating comma that follows it
    };
    struct Struct {
        std::string name;
        std::vector<Field> members;
    };
    struct Function {
        std::string name, returnType;
        Semantic semantic;
        std::vector<Field> params;
        size_t begin = 0, end = 0;          // the whole definition
        size_t body = 0;                    // the body's opening brace
        std::vector<std::string> referenced;  // identifiers of its body
        // Each identifier of the body that is not a member name, and whether it is assigned there
        // (an operand of =, op= or ++/--, possibly through [index] and .member).
        struct Use {
            size_t offset = 0;
            std::string name;
            bool assigned = false;
        };
        std::vector<Use> uses;
    };
    std::vector<Struct> structs;
    std::vector<Function> functionDefs;
    std::vector<std::string> globalReferences;  // identifiers in static and const initialisers

    const Parameter* findParameter(const std::string& name) const;
};

// Parses the preprocessed text. Errors carry the preprocessed text's line numbers mapped back
// through src (file and line of the original).
bool parseEffect(const PreprocessedSource& src, EffectSource& out, std::vector<Diagnostic>& errors);

// The HLSL text for one entry point: output POSITION, COLORn and DEPTH semantics (and VPOS
// inputs) turned into SV_ ones, functions the entry cannot reach blanked out, the uniform
// parameters that args bind (in order) turned into constants of the body (array and sampler
// parameters: the global the argument names, in their place), and every global parameter that a
// reachable function assigns read through a copy of its own, set from the parameter as the entry
// starts. Line for line with
// the preprocessed text. readsVpos, when given, tells whether a VPOS input became SV_Position.
// An entry point with inout parameters is called from a generated one, whose name goes to
// compiledEntry (the entry itself otherwise): it takes each inout parameter in and hands it back
// out. A VFACE input reads +1 for front faces and -1 for back faces.
std::string stageSource(const EffectSource& effect, Stage stage, const std::string& entry, bool* readsVpos = nullptr,
                        const std::vector<std::string>& args = {}, std::string* compiledEntry = nullptr);
// The same for a pass's binding, an HLSL entry point or an assembly shader (translated to HLSL in
// the place of its block, line for line).
std::string stageSource(const EffectSource& effect, Stage stage, const ShaderBinding& binding, bool* readsVpos,
                        std::string* compiledEntry);

// ASCII case conversions, for the names the effect language compares without case.
std::string lower(std::string s);
std::string upper(std::string s);

// Profile checks: vs_1_1 .. vs_3_0 for vertex shaders, ps_1_1 .. ps_3_0 for pixel shaders.
bool validProfile(const std::string& profile, Stage stage);

}  // namespace fx
