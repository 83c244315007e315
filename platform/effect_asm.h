// Direct3D 9 shader assembly in effect files (VertexShader = asm { vs_2_0 ... }), read into
// instructions and translated to an HLSL entry point that takes the compiler's usual path.
// Implements: versions vs_1_1, vs_2_0, vs_2_x, vs_3_0, ps_1_1 to ps_1_4, ps_2_0, ps_2_x, ps_3_0
//   (also written with dots, vs.2.0); dcl with usages, sampler types, vPos and vFace; def, defi,
//   defb; the arithmetic, matrix and texture instructions; source modifiers (-, _abs, _bias, _bx2,
//   1-, _x2, _dz, _dw, !), swizzles, write masks, instruction modifiers (_sat, _x2 to _x8, _d2 to
//   _d8, _pp and _centroid accepted); predication, setp; rep, loop with aL, if, if_comp, else,
//   break, break_comp, breakp; constants addressed through a0 or aL; ps_1_x texture registers
//   (tex, texcoord, texkill, and texld, texcrd with phase in 1_4) and co-issue (+).
// Leaves out, with a warning by name and line: subroutines (call, callnz, label, ret before the
//   end), the ps_1_x texture-address instructions (texbem, texbeml, texm3x2*, texm3x3*, texreg2*,
//   texdp3*, texdepth, bem), relative addressing of registers other than constants, and the
//   ps_1_x register range clamp.
#pragma once

#include <string>
#include <vector>

#include "platform/effect_parser.h"

namespace fx {

struct AsmMessage {
    int line = 0, column = 0;  // output line of the preprocessed text, 1-based column
    std::string text;
    bool warning = false;
};

// Reads the text of an asm block, text[begin, end) (the characters between its braces), whose
// first character sits on output line firstLine at column firstColumn. False with an error in
// messages when it cannot be read; warnings for what is left out.
bool parseAsm(const std::string& text, size_t begin, size_t end, int firstLine, int firstColumn, Stage stage,
              AsmShader& out, std::vector<AsmMessage>& messages);

// The sampler registers the shader samples, by register number.
std::vector<int> asmSamplerRegisters(const AsmShader& shader);

// The name of the entry point asmHlsl defines.
inline constexpr const char* kAsmEntry = "orl_asm_main";

// The HLSL function that does what the shader does, one string per line of its block (from the
// 'asm' keyword to the closing brace). Constant registers read the pass's constants, then the
// parameters declared with register(cN), then zero; def wins over both. readsVpos tells whether
// it reads vPos.
std::vector<std::string> asmHlsl(const EffectSource& effect, const AsmShader& shader, const ShaderBinding& binding,
                                 int lines, bool* readsVpos);

}  // namespace fx
