// Shader assembly: reading asm blocks and translating them to HLSL (see effect_asm.h).
#include "platform/effect_asm.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace fx {

namespace {

// ---- Reading ---------------------------------------------------------------------------------

// Operands of each instruction: whether the first is a destination, and how many sources follow.
struct OpInfo {
    // The instruction word as opInfo matches it; forms with a comparison suffix (if_gt, break_lt,
    // setp_eq) are stored under one name ending in "_cmp".
    const char* name;
    // True when operand 0 is written through a write mask; statement() sends these instructions to
    // assign() and the rest to flow(), and the expected operand count grows by one.
    bool dest;
    // How many source operands follow; -1 makes the expected count zero, so only the separate
    // sincos check (two or four operands) can accept the instruction.
    int sources;
};

// Searched linearly by opInfo; def, defi, defb, dcl, tex and texcoord count their register as the
// single destination with no sources, and sgn also passes with two or four operands through a
// separate check in the reader.
const OpInfo kOps[] = {
    {"mov", true, 1},    {"mova", true, 1},   {"add", true, 2},     {"sub", true, 2},    {"mul", true, 2},
    {"mad", true, 3},    {"dp3", true, 2},    {"dp4", true, 2},     {"dp2add", true, 3}, {"rcp", true, 1},
    {"rsq", true, 1},    {"exp", true, 1},    {"expp", true, 1},    {"log", true, 1},    {"logp", true, 1},
    {"lit", true, 1},    {"dst", true, 2},    {"min", true, 2},     {"max", true, 2},    {"slt", true, 2},
    {"sge", true, 2},    {"frc", true, 1},    {"abs", true, 1},     {"nrm", true, 1},    {"pow", true, 2},
    {"crs", true, 2},    {"lrp", true, 3},    {"sincos", true, -1}, {"cmp", true, 3},    {"cnd", true, 3},
    {"m4x4", true, 2},   {"m4x3", true, 2},   {"m3x4", true, 2},    {"m3x3", true, 2},   {"m3x2", true, 2},
    {"sgn", true, 3},    {"dsx", true, 1},    {"dsy", true, 1},     {"texld", true, 2},  {"texldp", true, 2},
    {"texldb", true, 2}, {"texldl", true, 2}, {"texldd", true, 4},  {"texkill", false, 1}, {"tex", true, 0},
    {"texcoord", true, 0}, {"texcrd", true, 1}, {"def", true, 0},   {"defi", true, 0},   {"defb", true, 0},
    {"dcl", true, 0},    {"nop", false, 0},   {"phase", false, 0},  {"rep", false, 1},   {"endrep", false, 0},
    {"loop", false, 2},  {"endloop", false, 0}, {"if", false, 1},   {"else", false, 0},  {"endif", false, 0},
    {"break", false, 0}, {"breakp", false, 1}, {"ret", false, 0},   {"if_cmp", false, 2}, {"break_cmp", false, 2},
    {"setp_cmp", true, 2},
};

// Instructions read and left out, with a warning.
const char* const kLeftOut[] = {"call",        "callnz",      "label",       "texbem",      "texbeml",
                                 "texm3x2pad",  "texm3x2tex",  "texm3x2depth", "texm3x3pad", "texm3x3tex",
                                 "texm3x3spec", "texm3x3vspec", "texm3x3",    "texreg2ar",   "texreg2gb",
                                 "texreg2rgb",  "texdp3",      "texdp3tex",   "texdepth",    "bem"};

// Suffixes accepted after if, break and setp; comparison() maps each to an HLSL operator.
const char* const kComparisons[] = {"gt", "lt", "ge", "le", "eq", "ne"};

// dcl usages, matched after trailing digits are stripped, so "texcoord3" is found as "texcoord"
// and kept as the semantic TEXCOORD3.
const char* const kUsages[] = {"position", "blendweight", "blendindices", "normal", "psize", "texcoord", "tangent",
                               "binormal", "tessfactor",  "positiont",    "color",  "fog",   "depth",    "sample"};

// Register file prefixes; the reader takes every leading letter of an operand as the file, so
// multi-letter names such as "opos" or "vface" must match whole, and oD, oT and oC match as od, ot
// and oc because the operand is lowered first.
const char* const kFiles[] = {"r",  "v",  "c",  "i",  "b",  "a",      "al",   "p",   "s",   "t",    "o",
                              "opos", "ofog", "opts", "od", "ot", "oc", "odepth", "vpos", "vface"};

// Exact, case-sensitive comparison; callers lower the text first.
bool known(const char* const* list, size_t count, const std::string& s) {
    return std::any_of(list, list + count, [&](const char* x) { return s == x; });
}
// Lets a fixed array be passed without its length.
template <size_t N>
bool known(const char* const (&list)[N], const std::string& s) {
    return known(list, N, s);
}

// Returns a pointer into kOps, or null for an unknown word.
const OpInfo* opInfo(const std::string& op) {
    for (const OpInfo& o : kOps)
        if (op == o.name) return &o;
    return nullptr;
}

// Expands a swizzle to four components (the last one repeats); "" on a bad letter.
std::string expandSwizzle(const std::string& written) {
    std::string out;
    for (char c : lower(written)) {
        const char* at = std::strchr("xyzw", c);
        const char* colour = std::strchr("rgba", c);
        // The null check rejects a terminator byte, which strchr would otherwise find in both
        // alphabets; colour letters map by position, so "bgra" becomes "zyxw".
        if (!c || (!at && !colour)) return "";
        out += at ? c : "xyzw"[colour - "rgba"];
    }
    if (out.empty() || out.size() > 4) return "";
    while (out.size() < 4) out += out.back();
    return out;
}

// A write mask in xyzw order, each component once; "" when it is not one.
std::string writeMask(const std::string& written) {
    std::string out;
    int last = -1;
    for (char c : lower(written)) {
        const char* at = std::strchr("xyzw", c);
        const char* colour = std::strchr("rgba", c);
        if (!c || (!at && !colour)) return "";
        const int i = static_cast<int>(at ? at - "xyzw" : colour - "rgba");
        // Components must strictly increase: "xz" and "rb" pass, "zx" and "xx" fail.
        if (i <= last) return "";
        last = i;
        out += "xyzw"[i];
    }
    return out;
}

// Reads an asm block line by line into out_: the first non-blank line must start with the version,
// and every later line holds at most one instruction. Errors end the read, since each method
// returns false after recording a message; warnings are recorded and reading goes on.
class AsmReader {
public:
    AsmReader(Stage stage, AsmShader& out, std::vector<AsmMessage>& messages)
        : stage_(stage), out_(out), messages_(messages) {}

    bool line(const std::string& text, int number, int column);
    bool versionSeen() const { return versionSeen_; }

private:
    // Returns false so callers can end with return error(...); the message carries the line
    // currently being read.
    bool error(int column, const std::string& text) {
        messages_.push_back({line_, column, text, false});
        return false;
    }
    // A warning text is recorded once per shader, at the first line that raises it; the same text
    // from later lines is dropped.
    void warnOnce(int column, const std::string& text) {
        if (!warned_.insert(text).second) return;
        messages_.push_back({line_, column, text, true});
    }
    bool version(const std::string& word, int column);
    bool opcode(const std::string& word, int column, AsmInstruction& inst);
    bool operand(std::string text, int column, bool dest, AsmOperand& out);
    bool values(const std::vector<std::string>& operands, const std::vector<int>& columns, AsmInstruction& inst);

    Stage stage_;
    AsmShader& out_;
    std::vector<AsmMessage>& messages_;
    std::set<std::string> warned_;
    bool versionSeen_ = false;
    // Line number of the text being read, stamped on every message.
    int line_ = 0;
};

// Dots become underscores, so "vs.2.0" reads as "vs_2_0". Only the listed names pass, all six
// characters long, which keeps the digit reads below in range: "ps_2_x" gives major 2 and minor 1,
// "vs_1_1" gives 1 and 1.
bool AsmReader::version(const std::string& word, int column) {
    std::string w = lower(word);
    std::replace(w.begin(), w.end(), '.', '_');
    const bool vs = w.rfind("vs_", 0) == 0, ps = w.rfind("ps_", 0) == 0;
    static const char* const versions[] = {"vs_1_1", "vs_2_0", "vs_2_x", "vs_3_0", "ps_1_1", "ps_1_2",
                                           "ps_1_3", "ps_1_4", "ps_2_0", "ps_2_x", "ps_3_0"};
    if ((!vs && !ps) || !known(versions, w))
        return error(column, "syntax error: an assembly shader starts with its version (vs_2_0, ps_2_0, ...), found '" +
                                 word + "'");
    // A vertex version in a pixel assignment, or the reverse, is an error.
    if (vs != (stage_ == Stage::Vertex))
        return error(column, std::string("a ") + (vs ? "vertex" : "pixel") + " shader version '" + word +
                                 "' in a " + (stage_ == Stage::Vertex ? "vertex" : "pixel") + " shader assignment");
    out_.profile = w;
    out_.major = w[3] - '0';
    out_.minor = w[5] == 'x' ? 1 : w[5] - '0';
    versionSeen_ = true;
    return true;
}

// Splits the word at underscores, dropping empty pieces (the appended "_" flushes the last one):
// "mad_sat_pp" gives op "mad" with modifiers sat and pp. For dcl the next piece may be a usage or
// sampler type, and for if, break and setp a comparison joins the op as "if_gt"; every piece left
// must be a known modifier.
bool AsmReader::opcode(const std::string& word, int column, AsmInstruction& inst) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : lower(word) + "_") {
        if (c != '_') {
            current += c;
        } else if (!current.empty()) {
            parts.push_back(current);
            current.clear();
        }
    }
    if (parts.empty()) return error(column, "syntax error: expected an instruction, found '" + word + "'");
    inst.op = parts[0];
    size_t next = 1;
    // "dcl_texcoord1" sets usage TEXCOORD1 and "dcl_cube" sets samplerType; a piece that is
    // neither stays and must pass as a modifier, such as centroid.
    if (inst.op == "dcl" && next < parts.size()) {
        std::string usage = parts[next];
        size_t digits = usage.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(usage[digits - 1]))) --digits;
        if (known(kUsages, usage.substr(0, digits))) {
            inst.usage = upper(usage);
            ++next;
        } else if (usage == "2d" || usage == "cube" || usage == "volume") {
            inst.samplerType = usage;
            ++next;
        }
    } else if ((inst.op == "if" || inst.op == "break" || inst.op == "setp") && next < parts.size() &&
               known(kComparisons, parts[next])) {
        inst.op += "_" + parts[next++];
    }
    for (; next < parts.size(); ++next) {
        static const char* const modifiers[] = {"sat", "pp", "centroid", "x2", "x4", "x8", "d2", "d4", "d8"};
        if (!known(modifiers, parts[next]))
            return error(column, "unknown instruction modifier '_" + parts[next] + "' in '" + word + "'");
        inst.modifiers.push_back(parts[next]);
    }
    return true;
}

// One operand: [-|1-|!] register [index] [[relative]] [_modifier] [.swizzle] [_modifier].
bool AsmReader::operand(std::string text, int column, bool dest, AsmOperand& out) {
    // Whitespace anywhere is removed first, so "- r0 . x" reads like "-r0.x"; written keeps this
    // form for messages.
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }), text.end());
    const std::string written = text;
    size_t i = 0;
    // "1-" is the complement modifier; "!" negates a boolean or predicate register.
    if (text.compare(0, 2, "1-") == 0) out.modifier = "comp", i = 2;
    else if (text[0] == '-') out.modifier = "-", i = 1;
    else if (text[0] == '!') out.modifier = "!", i = 1;
    size_t letters = i;
    while (letters < text.size() && std::isalpha(static_cast<unsigned char>(text[letters]))) ++letters;
    out.file = lower(text.substr(i, letters - i));
    if (!known(kFiles, out.file)) return error(column, "unknown register '" + written + "'");
    i = letters;
    size_t digits = i;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    // At most three digits and a value up to 255; with no digits the index is 0, as in "c[a0.x]".
    if (digits - i > 3) return error(column, "register index out of range in '" + written + "'");
    out.index = digits > i ? std::atoi(text.substr(i, digits - i).c_str()) : 0;
    if (out.index > 255) return error(column, "register index out of range in '" + written + "'");
    i = digits;
    // Inside the brackets, parts joined by '+' are either the address register (a0, a0.x or aL) or
    // constant offsets added to the index: "c10[a0.x + 2]" gives index 12 relative to a0.x. The
    // appended "+" flushes the last part.
    if (i < text.size() && text[i] == '[') {
        const size_t close = text.find(']', i);
        if (close == std::string::npos) return error(column, "syntax error: '[' is never closed in '" + written + "'");
        std::string inside = lower(text.substr(i + 1, close - i - 1)) + "+";
        std::string part;
        for (char c : inside) {
            if (c != '+') {
                part += c;
                continue;
            }
            if (part == "a0.x" || part == "a0" || part == "al") out.relative = part == "al" ? "aL" : "a0.x";
            else if (!part.empty() && part.size() <= 3 &&
                     std::all_of(part.begin(), part.end(), [](unsigned char d) { return std::isdigit(d); }))
                out.index += std::atoi(part.c_str());
            else return error(column, "unsupported relative address '" + part + "' in '" + written + "'");
            part.clear();
        }
        // Brackets holding only an offset are an error.
        if (out.relative.empty()) return error(column, "syntax error: expected a0.x or aL in '" + written + "'");
        if (out.index > 255) return error(column, "register index out of range in '" + written + "'");
        // Only c registers keep relative addressing; for other files the summed index stays and
        // the address is dropped with a warning.
        if (out.file != "c") {
            warnOnce(column, "relative addressing of '" + out.file + "' registers is left out");
            out.relative.clear();
        }
        i = close + 1;
    }
    // The rest is a series of pieces each begun by '.' or '_': '.' gives the swizzle or mask (the
    // last one wins), '_' a source modifier, which destinations may not carry.
    std::string swizzle;
    while (i < text.size()) {
        const char c = text[i];
        size_t end = i + 1;
        while (end < text.size() && text[end] != '_' && text[end] != '.') ++end;
        const std::string piece = lower(text.substr(i + 1, end - i - 1));
        if (c == '.') {
            swizzle = piece;
        } else if (c == '_' && !dest) {
            static const char* const sourceModifiers[] = {"abs", "bias", "bx2", "x2", "dz", "db", "dw", "da"};
            if (!known(sourceModifiers, piece)) return error(column, "unknown source modifier '_" + piece + "'");
            // db and da read as dz and dw; with a leading "-" the two join, so "-r1_abs" gives
            // "-abs", while any other earlier modifier is replaced.
            const std::string m = piece == "db" ? "dz" : piece == "da" ? "dw" : piece;
            out.modifier = out.modifier == "-" ? "-" + m : m;
        } else {
            return error(column, "syntax error in operand '" + written + "'");
        }
        i = end;
    }
    // No swizzle means the full mask "xyzw" for destinations and the identity swizzle for sources.
    if (dest) {
        out.mask = swizzle.empty() ? "xyzw" : writeMask(swizzle);
        if (out.mask.empty()) return error(column, "invalid write mask '." + swizzle + "'");
    } else {
        out.swizzle = swizzle.empty() ? "xyzw" : expandSwizzle(swizzle);
        if (out.swizzle.empty()) return error(column, "invalid swizzle '." + swizzle + "'");
    }
    return true;
}

// def, defi, defb: the register, then four values (one for defb).
bool AsmReader::values(const std::vector<std::string>& operands, const std::vector<int>& columns,
                       AsmInstruction& inst) {
    // The operands include the register, so def needs five and defb two.
    const size_t count = inst.op == "defb" ? 1 : 4;
    if (operands.size() != count + 1)
        return error(columns.empty() ? inst.column : columns[0], "'" + inst.op + "' takes a register and " + std::to_string(count) + " value" +
                                     (count == 1 ? "" : "s"));
    for (size_t k = 1; k < operands.size(); ++k) {
        std::string v = lower(operands[k]);
        v.erase(std::remove_if(v.begin(), v.end(), [](unsigned char c) { return std::isspace(c); }), v.end());
        // Only defb accepts true and false; they become 1 and 0.
        if (inst.op == "defb" && (v == "true" || v == "false")) {
            inst.values.push_back(v == "true" ? 1.0f : 0.0f);
            continue;
        }
        // A trailing f or h is dropped, so "1.5f" reads as 1.5; strtof must then consume the whole
        // text.
        if (!v.empty() && (v.back() == 'f' || v.back() == 'h')) v.pop_back();
        char* end = nullptr;
        const float f = std::strtof(v.c_str(), &end);
        if (v.empty() || *end != '\0') return error(columns[k], "'" + operands[k] + "' is not a number");
        inst.values.push_back(f);
    }
    return true;
}

// Splits "a, b, c" at its commas, with each piece's column.
void splitOperands(const std::string& text, int column, std::vector<std::string>& parts, std::vector<int>& columns) {
    std::string current;
    int start = column;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',') {
            // Leading blanks are trimmed and the column moves past them; trailing whitespace is
            // trimmed too. Example: " r0, c1" at column 10 gives "r0" at 11 and "c1" at 16. A
            // trailing comma yields an empty piece, reported later as a missing operand.
            size_t lead = current.find_first_not_of(" \t\r");
            parts.push_back(lead == std::string::npos ? "" : current.substr(lead));
            columns.push_back(start + static_cast<int>(lead == std::string::npos ? 0 : lead));
            while (!parts.back().empty() && std::isspace(static_cast<unsigned char>(parts.back().back()))) parts.back().pop_back();
            current.clear();
            start = column + static_cast<int>(i) + 1;
            continue;
        }
        current += text[i];
    }
}

// Reads one source line: strips the comment, skips a co-issue '+', reads an optional predicate,
// then the opcode and its comma-separated operands, and appends the instruction to out_.
bool AsmReader::line(const std::string& raw, int number, int column) {
    line_ = number;
    std::string text = raw.substr(0, raw.find(';'));  // ';' starts a comment
    size_t at = text.find_first_not_of(" \t\r");
    if (at == std::string::npos) return true;
    AsmInstruction inst;
    inst.line = number;
    if (text[at] == '+') at = text.find_first_not_of(" \t\r", at + 1);  // co-issued: run in order
    // A predicate such as "(p0.x)" or "(!p0.y)" is read as a source operand, so its swizzle is
    // expanded; any register file but p is an error.
    if (at != std::string::npos && text[at] == '(') {
        const size_t close = text.find(')', at);
        if (close == std::string::npos) return error(column + static_cast<int>(at), "syntax error: predicate '(' is never closed");
        std::string p = text.substr(at + 1, close - at - 1);
        p.erase(std::remove_if(p.begin(), p.end(), [](unsigned char c) { return std::isspace(c); }), p.end());
        inst.predicateNegated = !p.empty() && p[0] == '!';
        if (!operand(inst.predicateNegated ? p.substr(1) : p, column + static_cast<int>(at), false, inst.predicate) ||
            inst.predicate.file != "p")
            return error(column + static_cast<int>(at), "the predicate of an instruction must be p0");
        at = text.find_first_not_of(" \t\r", close + 1);
    }
    if (at == std::string::npos) return error(column, "syntax error: expected an instruction");
    size_t wordEnd = at;
    while (wordEnd < text.size() && !std::isspace(static_cast<unsigned char>(text[wordEnd]))) ++wordEnd;
    const std::string word = text.substr(at, wordEnd - at);
    inst.column = column + static_cast<int>(at);
    // Blank lines before the version return early above, so the first word found is the version;
    // the rest of that line is read again as a line of its own, its column shifted past the
    // version.
    if (!versionSeen_) {
        const std::string rest = text.substr(wordEnd);
        return version(word, inst.column) && line(rest, number, column + static_cast<int>(wordEnd));
    }
    if (!opcode(word, inst.column, inst)) return false;
    std::vector<std::string> parts;
    std::vector<int> columns;
    const std::string rest = text.substr(wordEnd);
    if (rest.find_first_not_of(" \t\r") != std::string::npos)
        splitOperands(rest, column + static_cast<int>(wordEnd), parts, columns);
    // Left-out instructions are dropped after their operands are split but before any is checked.
    if (known(kLeftOut, inst.op)) {
        warnOnce(inst.column, "instruction '" + inst.op + "' is left out");
        return true;
    }
    // Comparison forms are looked up under their base with "_cmp": "if_ge" finds the entry
    // "if_cmp".
    const std::string base = inst.op.substr(0, inst.op.find('_'));
    const bool compared = inst.op.find('_') != std::string::npos && inst.op != "dcl";
    const OpInfo* info = opInfo(compared ? base + "_cmp" : inst.op);
    if (!info) return error(inst.column, "unknown instruction '" + word + "'");
    // The values are parsed from the operands, then only the register is kept, so the count check
    // below sees one destination and no sources.
    if (inst.op == "def" || inst.op == "defi" || inst.op == "defb") {
        if (!values(parts, columns, inst)) return false;
        parts.resize(1);
    }
    const bool dest = info->dest;
    // Expected operands: the sources plus one for a destination, so mad needs four and texkill
    // one.
    const size_t wanted = info->sources < 0 ? 0 : static_cast<size_t>(info->sources) + (dest ? 1 : 0);
    const bool sincos = inst.op == "sincos" && (parts.size() == 2 || parts.size() == 4);
    const bool sgn = inst.op == "sgn" && (parts.size() == 2 || parts.size() == 4);
    // Model 1 texld takes a destination and a texture coordinate only, without a sampler register.
    const bool texld14 = inst.op == "texld" && out_.major == 1 && parts.size() == 2;
    if (!sincos && !sgn && !texld14 && parts.size() != wanted)
        return error(inst.column, "'" + word + "' takes " + std::to_string(wanted) + " operand" + (wanted == 1 ? "" : "s") +
                                      ", found " + std::to_string(parts.size()));
    for (size_t k = 0; k < parts.size(); ++k) {
        AsmOperand o;
        if (parts[k].empty()) return error(columns[k], "syntax error: missing operand");
        // Only operand 0 of an instruction with a destination is read as a destination (write
        // mask, no source modifiers).
        if (!operand(parts[k], columns[k], dest && k == 0, o)) return false;
        inst.operands.push_back(o);
    }
    // ret is checked like any instruction but not kept.
    if (inst.op == "ret") {
        warnOnce(inst.column, "instruction 'ret' is left out: the shader ends at its last instruction");
        return true;
    }
    out_.instructions.push_back(std::move(inst));
    return true;
}

// Vertex shaders and ps_3_0 read only the inputs they declare; vs_3_0 writes only the outputs
// it declares, which give them their semantics.
bool checkDeclarations(const AsmShader& shader, std::vector<AsmMessage>& messages) {
    // Declarations are collected as they come, so a use that precedes its dcl is reported; the
    // first undeclared register ends the check with an error.
    std::set<int> inputs, outputs;
    const bool declaredInputs = shader.stage == Stage::Vertex || shader.major == 3;
    for (const AsmInstruction& inst : shader.instructions) {
        if (inst.op == "dcl") {
            const AsmOperand& o = inst.operands[0];
            (o.file == "v" ? inputs : outputs).insert(o.index);
            continue;
        }
        for (size_t k = 0; k < inst.operands.size(); ++k) {
            const AsmOperand& o = inst.operands[k];
            std::string missing;
            if (declaredInputs && o.file == "v" && !inputs.count(o.index)) missing = "input register 'v";
            // Only registers with the file o are checked here; oPos, oD, oT and oC have files of
            // their own and need no dcl.
            if (o.file == "o" && !outputs.count(o.index)) missing = "output register 'o";
            if (missing.empty()) continue;
            messages.push_back({inst.line, inst.column, missing + std::to_string(o.index) + "' has no dcl", false});
            return false;
        }
    }
    return true;
}

}  // namespace

// Reads text from begin up to end, one line at a time: the first line starts at firstLine and
// firstColumn, later ones at column 1. The first error stops the read; after the last line the
// version must have been seen and the declarations must check out.
bool parseAsm(const std::string& text, size_t begin, size_t end, int firstLine, int firstColumn, Stage stage,
              AsmShader& out, std::vector<AsmMessage>& messages) {
    out.stage = stage;
    AsmReader reader(stage, out, messages);
    int line = firstLine;
    int column = firstColumn;
    size_t start = begin;
    while (start <= end) {
        size_t stop = text.find('\n', start);
        // The last line ends at end whether or not a newline precedes it; a block ending in a
        // newline reads one more, empty line, which the reader skips.
        if (stop == std::string::npos || stop > end) stop = end;
        if (!reader.line(text.substr(start, stop - start), line, column)) return false;
        if (stop >= end) break;
        start = stop + 1;
        ++line;
        column = 1;
    }
    if (!reader.versionSeen()) {
        messages.push_back({firstLine, firstColumn, "an assembly shader needs its version (vs_2_0, ps_2_0, ...)", false});
        return false;
    }
    return checkDeclarations(out, messages);
}

// Sampler stages a shader uses, ascending and each once. In model 1, tex and ps_1_4's texld sample
// the stage matching their destination's index; later models name an s register as texld's third
// operand or in a dcl, so "texld r0, t0, s2" adds 2.
std::vector<int> asmSamplerRegisters(const AsmShader& shader) {
    std::set<int> used;
    const bool model1 = shader.major == 1;
    for (const AsmInstruction& inst : shader.instructions) {
        if (model1 && (inst.op == "tex" || (inst.op == "texld" && shader.minor == 4)))
            used.insert(inst.operands[0].index);
        else if (inst.op.rfind("texld", 0) == 0 && inst.operands.size() >= 3 && inst.operands[2].file == "s")
            used.insert(inst.operands[2].index);
        else if (inst.op == "dcl" && !inst.operands.empty() && inst.operands[0].file == "s")
            used.insert(inst.operands[0].index);
    }
    return {used.begin(), used.end()};
}

}  // namespace fx

namespace fx {

namespace {

// ---- Translation ----------------------------------------------------------------------------

std::string number(float v) {
    if (!std::isfinite(v)) v = v < 0 ? -3.4e38f : 3.4e38f;
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    std::string s = text;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// An n-component value widened to four: zeros, and w = 1 when asked (texture coordinates).
std::string widen(const std::string& value, int n, const char* type = "float4", bool wOne = false) {
    if (n >= 4) return value;
    std::string s = std::string(type) + "(" + value;
    // Example: widen("x", 2) gives "float4(x, 0, 0)"; with wOne and n = 3 it gives "float4(x, 1)".
    for (int k = n; k < 4; ++k) s += k == 3 && wOne ? ", 1" : ", 0";
    return s + ")";
}

// The width a mask needs: one past its highest component, at least 1, so "xz" needs 3 and "w"
// needs 4.
int components(const std::string& mask) {
    int n = 0;
    for (char c : mask) n = std::max(n, static_cast<int>(std::strchr("xyzw", c) - "xyzw") + 1);
    return std::max(n, 1);
}

std::string floatType(int n) { return n == 1 ? "float" : "float" + std::to_string(n); }

// The text after the first '_' picks the operator; "ne" and anything unmatched give "!=".
std::string comparison(const std::string& op) {
    const std::string c = op.substr(op.find('_') + 1);
    return c == "gt" ? ">" : c == "lt" ? "<" : c == "ge" ? ">=" : c == "le" ? "<=" : c == "eq" ? "==" : "!=";
}

// A dcl of an input or output register: its usage as semantic (such as TEXCOORD1) and the width of
// its write mask.
struct Declared {
    std::string semantic;
    int components = 4;
};

// Turns one parsed asm shader into HLSL: collect() gathers the registers used, the declarations
// and constant sources, header() opens the entry function with its parameters and locals, each
// instruction becomes one statement, and footer() copies the locals to the out parameters. Each
// asm register is a local named "orl_" plus its name, such as orl_r0 or orl_c5.
class AsmTranslator {
public:
    AsmTranslator(const EffectSource& effect, const AsmShader& shader, const ShaderBinding& binding)
        : effect_(effect), shader_(shader), binding_(binding),
          pixel_(shader.stage == Stage::Pixel), model1_(shader.major == 1) {}

    std::vector<std::string> run(int lines, bool* readsVpos);

private:
    void collect();
    void constantSources();
    std::vector<std::string> parameterRegisters(const Parameter& p, const char* type) const;
    std::string header();
    std::string footer() const;
    std::string statement(const AsmInstruction& inst);
    std::string value(const AsmInstruction& inst);
    std::string texture(const AsmInstruction& inst);
    std::string flow(const AsmInstruction& inst);
    std::string assign(const AsmInstruction& inst, const std::string& value) const;
    std::string name(const std::string& file, int index) const;
    std::string reg(const AsmOperand& o) const;
    std::string source(const AsmInstruction& inst, size_t k) const;
    std::string scalar(const AsmInstruction& inst, size_t k) const { return "(" + source(inst, k) + ").w"; }
    int samplerDimension(int reg) const;

    const EffectSource& effect_;
    const AsmShader& shader_;
    const ShaderBinding& binding_;
    const bool pixel_, model1_;
    // Register file to the indices read or written; "al", "a" and "p" get index 0 when the loop,
    // address or predicate register is used.
    std::map<std::string, std::set<int>> used_;
    std::map<std::string, int> written_;  // output register name -> components written
    std::map<int, Declared> inputs_, outputs_;  // dcl of v and o registers
    // The sampler type of each dcl'd s register (2d, cube or volume).
    std::map<int, std::string> samplerTypes_;
    std::map<int, std::string> c_, i_, b_;  // register sources
    // Set when any c operand is relatively addressed; the constants then become one array indexed
    // at run time.
    bool relative_ = false;
    // Size of that array, and the upper bound relative indices are clamped to.
    int constantCount_ = 0;
    std::vector<std::string> loops_;  // what each open loop's end needs
    // Numbers the variables of each rep and loop so nested loops do not share names.
    int counter_ = 0;
};

// Fixed names for the single registers, index ignored: ("opos", 0) gives "orl_oPos", ("a", 0)
// "orl_a0". Other files join file and index, with oD, oT and oC capitalised: ("od", 1) gives
// "orl_oD1", ("r", 3) "orl_r3".
std::string AsmTranslator::name(const std::string& file, int index) const {
    static const std::map<std::string, std::string> named = {
        {"opos", "oPos"}, {"ofog", "oFog"}, {"opts", "oPts"}, {"odepth", "oDepth"}, {"vpos", "vPos"},
        {"vface", "vFace"}, {"al", "aL"}, {"a", "a0"}, {"p", "p0"}};
    auto it = named.find(file);
    if (it != named.end()) return "orl_" + it->second;
    const std::string shown = file == "od" ? "oD" : file == "ot" ? "oT" : file == "oc" ? "oC" : file;
    return "orl_" + shown + std::to_string(index);
}

// With relative addressing every c register is an array element; a relative one adds its address
// register and is clamped into the array: "c[a0.x + 5]" with 20 constants gives
// "orl_c[clamp(orl_a0.x + 5, 0, 19)]".
std::string AsmTranslator::reg(const AsmOperand& o) const {
    if (o.file != "c") return name(o.file, o.index);
    if (!relative_) return name("c", o.index);
    if (o.relative.empty()) return "orl_c[" + std::to_string(o.index) + "]";
    const std::string base = o.relative == "aL" ? "orl_aL" : "orl_a0.x";
    return "orl_c[clamp(" + base + " + " + std::to_string(o.index) + ", 0, " + std::to_string(constantCount_ - 1) + ")]";
}

// Reads an operand as a float4 expression: integer, boolean, address and predicate registers are
// cast, the swizzle is added unless it is the identity, then the modifier wraps it. Example:
// "-r1_bx2.x" gives "(1.0 - 2.0 * orl_r1.xxxx)".
std::string AsmTranslator::source(const AsmInstruction& inst, size_t k) const {
    const AsmOperand& o = inst.operands[k];
    std::string v = reg(o);
    if (o.file == "i" || o.file == "b" || o.file == "al" || o.file == "a" || o.file == "p") v = "((float4)" + v + ")";
    if (o.swizzle != "xyzw") v += "." + o.swizzle;
    const std::string& m = o.modifier;
    if (m == "-") return "(-" + v + ")";
    if (m == "abs") return "abs(" + v + ")";
    if (m == "-abs") return "(-abs(" + v + "))";
    if (m == "bias") return "(" + v + " - 0.5)";
    if (m == "-bias") return "(0.5 - " + v + ")";
    if (m == "bx2") return "(2.0 * " + v + " - 1.0)";
    if (m == "-bx2") return "(1.0 - 2.0 * " + v + ")";
    if (m == "comp") return "(1.0 - " + v + ")";
    if (m == "x2") return "(2.0 * " + v + ")";
    if (m == "-x2") return "(-2.0 * " + v + ")";
    if (m == "dz" || m == "-dz") return "(" + v + " / " + v + ".z)";
    if (m == "dw" || m == "-dw") return "(" + v + " / " + v + ".w)";
    return v;
}

// One pass over the instructions fills used_, written_, the dcl maps and relative_;
// constantSources() runs last because it sizes the constant array from used_.
void AsmTranslator::collect() {
    for (const AsmInstruction& inst : shader_.instructions) {
        for (size_t k = 0; k < inst.operands.size(); ++k) {
            const AsmOperand& o = inst.operands[k];
            used_[o.file].insert(o.index);
            if (o.file == "c" && !o.relative.empty()) relative_ = true;
            if (o.relative == "aL") used_["al"].insert(0);
            if (o.relative == "a0.x") used_["a"].insert(0);
            // "m4x3 r0, v0, c4" reads c4, c5 and c6: the op's last digit counts the rows read from
            // operand 2.
            if (k == 2 && inst.op.size() == 4 && inst.op[0] == 'm' && inst.op[2] == 'x')  // m4x4 reads rows
                for (int row = 1; row < inst.op[3] - '0'; ++row) used_[o.file].insert(o.index + row);
            // Outputs are the files starting with 'o' and, in ps_1_x, r0; written_ keeps the
            // widest mask seen, so "mov oT0.xy" then "mov oT0.z" record 3.
            const bool output = o.file[0] == 'o' || (pixel_ && model1_ && o.file == "r" && o.index == 0);
            if (k == 0 && output && inst.op != "dcl") {
                int& n = written_[name(o.file, o.index)];
                n = std::max(n, components(o.mask));
            }
        }
        if (!inst.predicate.file.empty()) used_["p"].insert(0);
        if (inst.op == "loop") used_["al"].insert(0);
        if (inst.op != "dcl" || inst.operands.empty()) continue;
        const AsmOperand& o = inst.operands[0];
        if (o.file == "s") samplerTypes_[o.index] = inst.samplerType;
        // t registers are keyed at 100 plus their index so they share the map with v without
        // colliding.
        if (o.file == "v" || o.file == "t") inputs_[o.file == "t" ? 100 + o.index : o.index] = {inst.usage, components(o.mask)};
        if (o.file == "o") outputs_[o.index] = {inst.usage, components(o.mask)};
    }
    if (pixel_ && model1_) {  // ps_1_x leave their colour in r0
        used_["r"].insert(0);
        written_["orl_r0"] = 4;
    }
    constantSources();
}

// The registers a parameter fills from its first: scalars and vectors one each, matrices one
// per column (per row when declared row_major), array elements one after another.
std::vector<std::string> AsmTranslator::parameterRegisters(const Parameter& p, const char* type) const {
    std::vector<std::string> out;
    // Objects, structs and arrays of more than one dimension fill nothing.
    if (p.cls == ParamClass::Object || p.cls == ParamClass::Struct ||
        std::count(p.dimensionsText.begin(), p.dimensionsText.end(), '[') > 1)
        return out;
    // The cast's scalar follows the register type: float for c, int for i, bool otherwise.
    // Example: a three-column vector parameter p gives "float4((float3)p, 0)".
    const std::string scalar = std::string(type) == "float4" ? "float" : type[0] == 'i' ? "int" : "bool";
    for (int e = 0; e < std::max(p.elements, 1); ++e) {
        const std::string element = p.name + (p.elements > 0 ? "[" + std::to_string(e) + "]" : "");
        if (p.cls != ParamClass::Matrix) {
            const std::string cast = "(" + scalar + (p.columns > 1 ? std::to_string(p.columns) : "") + ")" + element;
            out.push_back(widen(cast, p.columns, type));
            continue;
        }
        // A column-major matrix fills one register per column, taken as a row of its transpose and
        // widened by its row count; a row_major one fills one register per row.
        const int registers = p.rowMajor ? p.rows : p.columns;
        for (int r = 0; r < registers; ++r) {
            const std::string row = p.rowMajor ? element + "[" + std::to_string(r) + "]"
                                               : "transpose(" + element + ")[" + std::to_string(r) + "]";
            out.push_back(widen(row, p.rowMajor ? p.columns : p.rows, type));
        }
    }
    return out;
}

// Constant registers: parameters declared with a register, then the pass's states, then def.
void AsmTranslator::constantSources() {
    // Later placements overwrite earlier ones at the same index, which gives the order above its
    // precedence: def wins over pass states, which win over declared registers.
    auto place = [](std::map<int, std::string>& into, int first, const std::vector<std::string>& values) {
        for (size_t k = 0; k < values.size(); ++k) into[first + static_cast<int>(k)] = values[k];
    };
    for (const Parameter& p : effect_.parameters) {
        // registerName must be a file letter then digits: "c12" places from c12 on; b registers
        // take scalar parameters only.
        if (p.registerName.size() < 2 || !std::isdigit(static_cast<unsigned char>(p.registerName[1]))) continue;
        const int first = std::atoi(p.registerName.c_str() + 1);
        if (p.registerName[0] == 'c') place(c_, first, parameterRegisters(p, "float4"));
        if (p.registerName[0] == 'i') place(i_, first, parameterRegisters(p, "int4"));
        if (p.registerName[0] == 'b' && p.cls == ParamClass::Scalar) place(b_, first, {"(bool)" + p.name});
    }
    for (const ConstantState& s : binding_.constants) {
        std::map<int, std::string>& into = s.file == 'c' ? c_ : s.file == 'i' ? i_ : b_;
        const char* type = s.file == 'c' ? "float4" : s.file == 'i' ? "int4" : "bool";
        if (!s.parameter.empty()) {
            const Parameter* p = effect_.findParameter(s.parameter);
            if (p && s.file == 'b') place(into, s.reg, {"(bool)" + p->name});
            else if (p) place(into, s.reg, parameterRegisters(*p, type));
            continue;
        }
        // Literal values fill registers four at a time for c and i, padded with zeros, and one at
        // a time for b: values 1, 2, 3, 4, 5 at c3 give c3 = float4(1.0, 2.0, 3.0, 4.0) and c4 =
        // float4(5.0, 0.0, 0.0, 0.0). Integer values are truncated.
        std::vector<std::string> values;
        for (size_t k = 0; k < s.values.size(); k += s.file == 'b' ? 1 : 4) {
            if (s.file == 'b') {
                values.push_back(s.values[k] != 0 ? "true" : "false");
                continue;
            }
            std::string v = std::string(type) + "(";
            for (size_t n = 0; n < 4; ++n) {
                const float x = k + n < s.values.size() ? s.values[k + n] : 0.0f;
                v += (n ? ", " : "") + (s.file == 'i' ? std::to_string(static_cast<int>(x)) : number(x));
            }
            values.push_back(v + ")");
        }
        place(into, s.reg, values);
    }
    for (const AsmInstruction& inst : shader_.instructions) {
        if (inst.op == "def" || inst.op == "defi") {
            std::string v = inst.op == "def" ? "float4(" : "int4(";
            for (size_t n = 0; n < 4; ++n)
                v += (n ? ", " : "") + (inst.op == "def" ? number(inst.values[n]) : std::to_string(static_cast<int>(inst.values[n])));
            (inst.op == "def" ? c_ : i_)[inst.operands[0].index] = v + ")";
        }
        if (inst.op == "defb") b_[inst.operands[0].index] = inst.values[0] != 0 ? "true" : "false";
    }
    // The array covers the highest c register used and, with relative addressing, every c register
    // that has a source: c0 to c3 used plus a source at c10 gives 11.
    for (int k : used_["c"]) constantCount_ = std::max(constantCount_, k + 1);
    if (relative_)
        for (const auto& c : c_) constantCount_ = std::max(constantCount_, c.first + 1);
}

// Opens the entry function: each input becomes an "in" parameter orl_in_X plus a float4 local
// orl_X widened from it, each written output an "out" parameter orl_out_X, followed by locals for
// temporaries, address, loop and predicate registers and constants, all on the first string.
std::string AsmTranslator::header() {
    std::vector<std::string> params;
    std::string decls;
    auto input = [&](const std::string& file, int index, const std::string& semantic, int n, bool wOne) {
        const std::string var = name(file, index);
        params.push_back("in " + floatType(n) + " orl_in_" + var.substr(4) + " : " + semantic);
        decls += " float4 " + var + " = " + widen("orl_in_" + var.substr(4), n, "float4", wOne) + ";";
    };
    // Vertex shaders and ps_3_0 take the dcl semantic (TEXCOORDn without one), with the declared
    // width only in pixel shaders; earlier pixel shaders read v registers as COLORn.
    for (int v : used_["v"]) {
        auto d = inputs_.find(v);
        if (!pixel_ || shader_.major == 3) {
            input("v", v, d != inputs_.end() && !d->second.semantic.empty() ? d->second.semantic : "TEXCOORD" + std::to_string(v),
                  pixel_ && d != inputs_.end() ? d->second.components : 4, false);
        } else {
            input("v", v, "COLOR" + std::to_string(v), d != inputs_.end() ? d->second.components : 4, false);
        }
    }
    if (pixel_)
        for (int t : used_["t"]) {
            auto d = inputs_.find(100 + t);
            input("t", t, "TEXCOORD" + std::to_string(t), d != inputs_.end() ? d->second.components : 4, true);
        }
    if (used_.count("vpos")) input("vpos", 0, "SV_Position", 4, false);
    // The front-face flag is a bool; the local turns it into 1 or -1.
    if (used_.count("vface")) {
        params.push_back("in bool orl_in_vFace : SV_IsFrontFace");
        decls += " float4 orl_vFace = orl_in_vFace ? 1.0 : -1.0;";
    }
    // Output semantics: oPos as SV_Position, oFog, oPts and oDepth as scalars, oDn and oTn as
    // COLORn and TEXCOORDn at the width written, oCn and ps_1_x r0 as SV_Target, and o registers
    // by their dcl, POSITION becoming SV_Position and FOG or PSIZE scalar.
    for (const auto& w : written_) {
        const std::string& var = w.first;
        std::string semantic;
        int n = w.second;
        if (var == "orl_oPos" || var == "orl_oFog" || var == "orl_oPts" || var == "orl_oDepth") {
            semantic = var == "orl_oPos" ? "SV_Position" : var == "orl_oFog" ? "FOG" : var == "orl_oPts" ? "PSIZE" : "SV_Depth";
            n = var == "orl_oPos" ? 4 : 1;
        } else if (var.rfind("orl_oD", 0) == 0 || var.rfind("orl_oT", 0) == 0) {
            // var[5] is the letter after "orl_o" and var.substr(6) the index: "orl_oT2" gives
            // TEXCOORD2.
            semantic = (var[5] == 'D' ? "COLOR" : "TEXCOORD") + var.substr(6);
        } else if (var.rfind("orl_oC", 0) == 0 || var == "orl_r0") {
            semantic = "SV_Target" + (var == "orl_r0" ? std::string("0") : var.substr(6));
            n = 4;
        } else {
            const int index = std::atoi(var.c_str() + 5);
            const Declared& d = outputs_[index];
            semantic = d.semantic.rfind("POSITION", 0) == 0 ? "SV_Position" : d.semantic;
            n = semantic == "SV_Position" ? 4 : d.semantic.rfind("FOG", 0) == 0 || d.semantic.rfind("PSIZE", 0) == 0 ? 1 : d.components;
        }
        params.push_back("out " + floatType(n) + " orl_out_" + var.substr(4) + " : " + semantic);
        // r0 of ps_1_x is declared with the temporaries below.
        if (var != "orl_r0") decls += " float4 " + var + " = 0;";
    }
    // A vertex shader below 3.0 that never writes oPos still gets a position output; footer() sets
    // it to 0.
    if (!pixel_ && !written_.count("orl_oPos") && shader_.major < 3) params.push_back("out float4 orl_out_oPos : SV_Position");
    for (int r : used_["r"]) decls += " float4 " + name("r", r) + " = 0;";
    if (used_.count("a")) decls += " int4 orl_a0 = 0;";
    if (used_.count("al")) decls += " int orl_aL = 0;";
    if (used_.count("p")) decls += " bool4 orl_p0 = false;";
    for (int i : used_["i"]) decls += " int4 " + name("i", i) + " = " + (i_.count(i) ? i_[i] : "0") + ";";
    for (int b : used_["b"]) decls += " bool " + name("b", b) + " = " + (b_.count(b) ? b_[b] : "false") + ";";
    // Relative addressing needs an indexable array filled element by element; constants with no
    // source start at 0.
    if (relative_) {
        decls += " float4 orl_c[" + std::to_string(constantCount_) + "];";
        for (int k = 0; k < constantCount_; ++k)
            decls += " orl_c[" + std::to_string(k) + "] = " + (c_.count(k) ? c_[k] : "0") + ";";
    } else {
        for (int k : used_["c"]) decls += " float4 " + name("c", k) + " = " + (c_.count(k) ? c_[k] : "0") + ";";
    }
    std::string list;
    for (const std::string& p : params) list += (list.empty() ? "" : ", ") + p;
    // The brace stays open; footer() closes it.
    return "void " + std::string(kAsmEntry) + "(" + list + ") {" + decls;
}

// Copies each output local into its out parameter, trimmed to the width header() gave it: picks[1]
// is ".x", picks[4] the whole float4. The digit test tells an o register ("orl_o3") from oD, oT
// and oC.
std::string AsmTranslator::footer() const {
    std::string copies;
    for (const auto& w : written_) {
        const std::string out = "orl_out_" + w.first.substr(4);
        const bool scalar = w.first == "orl_oFog" || w.first == "orl_oPts" || w.first == "orl_oDepth";
        int n = 4;
        if (w.first.rfind("orl_oD", 0) == 0 || w.first.rfind("orl_oT", 0) == 0) n = w.second;
        if (w.first.rfind("orl_o", 0) == 0 && std::isdigit(static_cast<unsigned char>(w.first[5]))) {
            const Declared& d = outputs_.at(std::atoi(w.first.c_str() + 5));
            n = d.semantic.rfind("POSITION", 0) == 0 ? 4 : d.components;
            if (d.semantic.rfind("FOG", 0) == 0 || d.semantic.rfind("PSIZE", 0) == 0) n = 1;
        }
        static const char* const picks[] = {"", ".x", ".xy", ".xyz", ""};
        copies += " " + out + " = " + w.first + (scalar ? ".x" : picks[n]) + ";";
    }
    // Matches the position output header() adds when none is written.
    if (!pixel_ && !written_.count("orl_oPos") && shader_.major < 3) copies += " orl_out_oPos = 0;";
    return copies + " }";
}

// A dcl's sampler type decides first; otherwise the dimension of the sampler parameter bound to
// that stage; 2 when neither is known.
int AsmTranslator::samplerDimension(int reg) const {
    auto t = samplerTypes_.find(reg);
    if (t != samplerTypes_.end() && !t->second.empty()) return t->second == "cube" ? 6 : t->second == "volume" ? 3 : 2;
    const std::string& sampler = static_cast<size_t>(reg) < binding_.samplers.size() ? binding_.samplers[reg] : "";
    const Parameter* p = effect_.findParameter(sampler);
    return p ? p->samplerDimension : 2;
}

// Texture instructions; ps_1_x sample with the register's own stage and texture coordinates.
std::string AsmTranslator::texture(const AsmInstruction& inst) {
    int stage = 0;
    std::string coordinates;
    if (model1_) {
        // The destination's index is the stage; tex reads the stage's coordinate input parameter
        // directly.
        stage = inst.operands[0].index;
        if (inst.op == "tex") coordinates = "orl_in_t" + std::to_string(stage);
        else coordinates = source(inst, 1);
    } else {
        stage = inst.operands[2].index;
        coordinates = source(inst, 1);
    }
    // Empty when the pass binds no sampler to this stage.
    const std::string sampler = static_cast<size_t>(stage) < binding_.samplers.size() ? binding_.samplers[stage] : "";
    const int dimension = samplerDimension(stage);
    const std::string kind = dimension == 6 ? "texCUBE" : dimension == 3 ? "tex3D" : dimension == 1 ? "tex1D" : "tex2D";
    const std::string c = "(" + coordinates + ")";
    const std::string swizzled = c + (dimension == 6 || dimension == 3 ? ".xyz" : dimension == 1 ? ".x" : ".xy");
    // texldl passes all four components, its w the level.
    if (inst.op == "texldl") return kind + "lod(" + sampler + ", " + c + ")";
    // Vertex shaders have no derivatives, so each fetch takes an explicit level: a 2D fetch from
    // r1 becomes tex2Dlod with "float4((orl_r1).xy, 0, 0)", level 0.
    if (!pixel_) return kind + "lod(" + sampler + ", " + widen(swizzled, dimension == 2 ? 2 : 3) + ")";
    // texldp divides by w and texldb biases by w, so both take the full coordinate.
    if (inst.op == "texldp") return kind + "proj(" + sampler + ", " + c + ")";
    if (inst.op == "texldb") return kind + "bias(" + sampler + ", " + c + ")";
    // The gradients are operands 3 and 4, trimmed to the texture's dimension.
    if (inst.op == "texldd") {
        const char* pick = dimension == 2 ? ".xy" : ".xyz";
        return kind + "grad(" + sampler + ", " + swizzled + ", (" + source(inst, 3) + ")" + pick + ", (" + source(inst, 4) +
               ")" + pick + ")";
    }
    return kind + "(" + sampler + ", " + swizzled + ")";
}

// The four components an arithmetic or texture instruction computes.
std::string AsmTranslator::value(const AsmInstruction& inst) {
    const std::string& op = inst.op;
    // scalar() reads .w of a source after its swizzle, the last component written since
    // expandSwizzle repeats it: "rcp r0, r1.y" reads "(orl_r1.yyyy).w".
    auto s = [&](size_t k) { return source(inst, k); };
    // Matrix instructions dot the vector with consecutive registers from operand 2's index,
    // filling count components and zeroing the rest: "m3x3 r0, v0, c4" dots v0.xyz with c4, c5 and
    // c6, then 0.0. The matrix operand's own swizzle and modifier are not applied.
    auto rows = [&](int count, const char* pick) {
        const AsmOperand& m = inst.operands[2];
        std::string v = "float4(";
        for (int k = 0; k < 4; ++k) {
            AsmOperand row = m;
            row.index += k;
            v += (k ? ", " : "") + (k < count ? "dot((" + s(1) + ")" + pick + ", " + reg(row) + pick + ")" : std::string("0.0"));
        }
        return v + ")";
    };
    if (op == "mov" || op == "mova") return s(1);
    if (op == "add") return s(1) + " + " + s(2);
    if (op == "sub") return s(1) + " - " + s(2);
    if (op == "mul") return s(1) + " * " + s(2);
    if (op == "mad") return s(1) + " * " + s(2) + " + " + s(3);
    if (op == "dp3") return "(float4)dot((" + s(1) + ").xyz, (" + s(2) + ").xyz)";
    if (op == "dp4") return "(float4)dot(" + s(1) + ", " + s(2) + ")";
    if (op == "dp2add") return "(float4)(dot((" + s(1) + ").xy, (" + s(2) + ").xy) + " + scalar(inst, 3) + ")";
    if (op == "rcp") return "(float4)(1.0 / " + scalar(inst, 1) + ")";
    // rsq and log take the absolute value of their input.
    if (op == "rsq") return "(float4)rsqrt(abs(" + scalar(inst, 1) + "))";
    if (op == "exp" || op == "expp") return "(float4)exp2(" + scalar(inst, 1) + ")";
    if (op == "log" || op == "logp") return "(float4)log2(abs(" + scalar(inst, 1) + "))";
    if (op == "lit") return "lit((" + s(1) + ").x, (" + s(1) + ").y, clamp((" + s(1) + ").w, -128.0, 128.0))";
    if (op == "dst") return "float4(1.0, (" + s(1) + ").y * (" + s(2) + ").y, (" + s(1) + ").z, (" + s(2) + ").w)";
    if (op == "min" || op == "max") return op + "(" + s(1) + ", " + s(2) + ")";
    if (op == "slt") return "(float4)(" + s(1) + " < " + s(2) + ")";
    if (op == "sge") return "(float4)(" + s(1) + " >= " + s(2) + ")";
    if (op == "frc") return "frac(" + s(1) + ")";
    if (op == "abs") return "abs(" + s(1) + ")";
    if (op == "nrm") return s(1) + " * rsqrt(dot((" + s(1) + ").xyz, (" + s(1) + ").xyz))";
    if (op == "pow") return "(float4)pow(abs(" + scalar(inst, 1) + "), " + scalar(inst, 2) + ")";
    if (op == "crs") return "float4(cross((" + s(1) + ").xyz, (" + s(2) + ").xyz), 0.0)";
    // lerp(s3, s2, s1) computes s1 * s2 + (1 - s1) * s3, lrp's result.
    if (op == "lrp") return "lerp(" + s(3) + ", " + s(2) + ", " + s(1) + ")";
    if (op == "sincos") return "float4(cos(" + scalar(inst, 1) + "), sin(" + scalar(inst, 1) + "), 0.0, 0.0)";
    // cmp picks its second source where the first is at least 0; cnd where it exceeds 0.5.
    if (op == "cmp") return "(" + s(1) + " >= 0.0 ? " + s(2) + " : " + s(3) + ")";
    if (op == "cnd") return "(" + s(1) + " > 0.5 ? " + s(2) + " : " + s(3) + ")";
    if (op == "m4x4") return rows(4, "");
    if (op == "m4x3") return rows(3, "");
    if (op == "m3x4") return rows(4, ".xyz");
    if (op == "m3x3") return rows(3, ".xyz");
    if (op == "m3x2") return rows(2, ".xyz");
    if (op == "sgn") return "sign(" + s(1) + ")";
    if (op == "dsx") return "ddx(" + s(1) + ")";
    if (op == "dsy") return "ddy(" + s(1) + ")";
    // texcoord passes the clamped coordinate with w set to 1.
    if (op == "texcoord") return "float4(saturate(orl_in_t" + std::to_string(inst.operands[0].index) + ".xyz), 1.0)";
    if (op == "texcrd") return s(1);
    if (op.rfind("setp_", 0) == 0) return "(float4)(" + s(1) + " " + comparison(op) + " " + s(2) + ")";
    // Anything left is a texture fetch.
    return texture(inst);
}

// Writes an instruction's value through its modifiers, write mask and predicate.
std::string AsmTranslator::assign(const AsmInstruction& inst, const std::string& computed) const {
    std::string v = "orl_value";
    for (const std::string& m : inst.modifiers) {
        if (m[0] == 'x') v = "(" + v + " * " + m.substr(1) + ".0)";
        if (m[0] == 'd') v = "(" + v + " / " + m.substr(1) + ".0)";
    }
    if (std::find(inst.modifiers.begin(), inst.modifiers.end(), "sat") != inst.modifiers.end()) v = "saturate(" + v + ")";
    const AsmOperand& d = inst.operands[0];
    // Address registers hold integers: mova rounds to nearest, mov rounds down.
    if (d.file == "a") v = inst.op == "mova" ? "(int4)floor(" + v + " + 0.5)" : "(int4)floor(" + v + ")";
    if (d.file == "p") v = "(" + v + " != 0.0)";
    const std::string target = reg(d);
    std::string mask = d.mask == "xyzw" ? "" : "." + d.mask;
    // A predicated write keeps the old register value in components whose predicate is false; the
    // select comes before the mask, so both sides have four components.
    if (!inst.predicate.file.empty()) {
        const std::string p = std::string(inst.predicateNegated ? "!" : "") + "orl_p0." + inst.predicate.swizzle;
        v = "(" + p + " ? " + v + " : " + target + ")";
    }
    if (!mask.empty()) v = "(" + v + ")" + mask;
    return "{ float4 orl_value = " + computed + "; " + target + mask + " = " + v + "; }";
}

// Control flow maps to braces; loops_ holds what each open rep or loop needs at its end, so endrep
// and endloop close the innermost one.
std::string AsmTranslator::flow(const AsmInstruction& inst) {
    const std::string& op = inst.op;
    // A condition is a boolean register or one predicate component, negated by "!".
    auto condition = [&](size_t k) {
        const AsmOperand& o = inst.operands[k];
        const std::string bit = o.file == "p" ? name("p", 0) + "." + o.swizzle.substr(0, 1) : name(o.file, o.index);
        return (o.modifier == "!" ? "!" : "") + bit;
    };
    if (op == "rep") {
        const std::string n = "orl_rep" + std::to_string(counter_++);
        loops_.push_back("}");
        return "for (int " + n + " = 0; " + n + " < " + name("i", inst.operands[0].index) + ".x; ++" + n + ") {";
    }
    // loop saves aL, starts it at i.y, runs i.x times, adds i.z after each pass and restores it at
    // the end: with counter 0 and i0 the end is "orl_aL += orl_i0.z; } orl_aL = orl_saved0; }".
    if (op == "loop") {
        const std::string i = name("i", inst.operands[1].index);
        const std::string k = std::to_string(counter_++);
        loops_.push_back("orl_aL += " + i + ".z; } orl_aL = orl_saved" + k + "; }");
        return "{ int orl_saved" + k + " = orl_aL; orl_aL = " + i + ".y; for (int orl_loop" + k + " = 0; orl_loop" + k +
               " < " + i + ".x; ++orl_loop" + k + ") {";
    }
    if (op == "endrep" || op == "endloop") {
        if (loops_.empty()) return "";
        std::string end = loops_.back();
        loops_.pop_back();
        return end;
    }
    if (op == "if") return "if (" + condition(0) + ") {";
    // Comparison forms compare the .w of their two sources after swizzling.
    if (op.rfind("if_", 0) == 0) return "if (" + scalar(inst, 0) + " " + comparison(op) + " " + scalar(inst, 1) + ") {";
    if (op == "else") return "} else {";
    if (op == "endif") return "}";
    if (op == "break") return "break;";
    if (op == "breakp") return "if (" + condition(0) + ") break;";
    if (op.rfind("break_", 0) == 0) return "if (" + scalar(inst, 0) + " " + comparison(op) + " " + scalar(inst, 1) + ") break;";
    return "";
}

// Declarations, nop and phase produce no statement, having served collect(); ops with a
// destination are assigned, the rest are control flow.
std::string AsmTranslator::statement(const AsmInstruction& inst) {
    const std::string& op = inst.op;
    if (op == "dcl" || op == "def" || op == "defi" || op == "defb" || op == "nop" || op == "phase") return "";
    // ps_1_x texkill tests only xyz.
    if (op == "texkill") return "clip((" + source(inst, 0) + ")" + (model1_ ? ".xyz" : "") + ");";
    const OpInfo* info = opInfo(op.find('_') != std::string::npos ? op.substr(0, op.find('_')) + "_cmp" : op);
    if (!info || !info->dest) return flow(inst);
    return assign(inst, value(inst));
}

std::vector<std::string> AsmTranslator::run(int lines, bool* readsVpos) {
    collect();
    // Set after collect() so reads of vPos are counted.
    if (readsVpos) *readsVpos = used_.count("vpos") > 0;
    std::vector<std::string> out(static_cast<size_t>(std::max(lines, 1)));
    out[0] = header();
    for (const AsmInstruction& inst : shader_.instructions) {
        const int at = inst.line - shader_.line;
        if (at >= 0 && at < lines) out[static_cast<size_t>(at)] += " " + statement(inst);
    }
    while (!loops_.empty()) {  // a loop left open ends with the shader
        out.back() += " " + loops_.back();
        loops_.pop_back();
    }
    out.back() += footer();
    return out;
}

}  // namespace

// A new translator for each call, so its maps and loop state start empty.
std::vector<std::string> asmHlsl(const EffectSource& effect, const AsmShader& shader, const ShaderBinding& binding,
                                 int lines, bool* readsVpos) {
    return AsmTranslator(effect, shader, binding).run(lines, readsVpos);
}

}  // namespace fx
