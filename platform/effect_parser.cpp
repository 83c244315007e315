// Effect-file parser (see effect_parser.h for what it covers and leaves out).
#include "platform/effect_parser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "platform/d3d9.h"
#include "platform/effect_asm.h"

namespace fx {

// Linear search by exact, case-sensitive name; the first match wins, and parseDeclarator refuses a
// second parameter with the same name. Returns nullptr when no parameter has that name.
const Parameter* EffectSource::findParameter(const std::string& name) const {
    for (const Parameter& p : parameters)
        if (p.name == name) return &p;
    return nullptr;
}

// Lowercases the profile before comparing, so "VS_2_0" is accepted for a vertex shader while
// "vs_2_0" is rejected for a pixel one. Any stage other than Vertex is checked against the pixel
// list.
bool validProfile(const std::string& profile, Stage stage) {
    static const char* const vs[] = {"vs_1_1", "vs_2_0", "vs_2_a", "vs_2_sw", "vs_3_0", "vs_3_sw"};
    static const char* const ps[] = {"ps_1_1", "ps_1_2", "ps_1_3", "ps_1_4", "ps_2_0",
                                     "ps_2_a", "ps_2_b", "ps_2_sw", "ps_3_0", "ps_3_sw"};
    std::string p = profile;
    std::transform(p.begin(), p.end(), p.begin(), [](unsigned char c) { return std::tolower(c); });
    if (stage == Stage::Vertex) return std::find(std::begin(vs), std::end(vs), p) != std::end(vs);
    return std::find(std::begin(ps), std::end(ps), p) != std::end(ps);
}

// Both helpers take their argument by value and return the converted copy. The cast to unsigned
// char keeps tolower and toupper defined for characters with the high bit set.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

namespace {

// ---- State tables ---------------------------------------------------------------------------

enum class ValueKind { Bool, Int, Float, ZBuffer, Fill, Shade, Blend, BlendOp, Cull, Cmp, StencilOp, ColorWrite,
                       Filter, Address };

// One row of a state table: the name an effect file writes, the Direct3D state code stored in
// StateAssignment::state, and the kind that picks the value names enumValue accepts.
struct StateInfo {
    const char* name;
    uint32_t state;
    ValueKind kind;
};

// Render states a pass may set, matched without case by findState. Float kinds store the bit
// pattern of a float; the other kinds take integers or enum names, which may be joined with '|'.
const StateInfo kRenderStates[] = {
    {"ZEnable", D3DRS_ZENABLE, ValueKind::ZBuffer},
    {"FillMode", D3DRS_FILLMODE, ValueKind::Fill},
    {"ShadeMode", D3DRS_SHADEMODE, ValueKind::Shade},
    {"ZWriteEnable", D3DRS_ZWRITEENABLE, ValueKind::Bool},
    {"AlphaTestEnable", D3DRS_ALPHATESTENABLE, ValueKind::Bool},
    {"LastPixel", D3DRS_LASTPIXEL, ValueKind::Bool},
    {"SrcBlend", D3DRS_SRCBLEND, ValueKind::Blend},
    {"DestBlend", D3DRS_DESTBLEND, ValueKind::Blend},
    {"CullMode", D3DRS_CULLMODE, ValueKind::Cull},
    {"ZFunc", D3DRS_ZFUNC, ValueKind::Cmp},
    {"AlphaRef", D3DRS_ALPHAREF, ValueKind::Int},
    {"AlphaFunc", D3DRS_ALPHAFUNC, ValueKind::Cmp},
    {"DitherEnable", D3DRS_DITHERENABLE, ValueKind::Bool},
    {"AlphaBlendEnable", D3DRS_ALPHABLENDENABLE, ValueKind::Bool},
    {"FogEnable", D3DRS_FOGENABLE, ValueKind::Bool},
    {"SpecularEnable", D3DRS_SPECULARENABLE, ValueKind::Bool},
    {"StencilEnable", D3DRS_STENCILENABLE, ValueKind::Bool},
    {"StencilFail", D3DRS_STENCILFAIL, ValueKind::StencilOp},
    {"StencilZFail", D3DRS_STENCILZFAIL, ValueKind::StencilOp},
    {"StencilPass", D3DRS_STENCILPASS, ValueKind::StencilOp},
    {"StencilFunc", D3DRS_STENCILFUNC, ValueKind::Cmp},
    {"StencilRef", D3DRS_STENCILREF, ValueKind::Int},
    {"StencilMask", D3DRS_STENCILMASK, ValueKind::Int},
    {"StencilWriteMask", D3DRS_STENCILWRITEMASK, ValueKind::Int},
    {"TextureFactor", D3DRS_TEXTUREFACTOR, ValueKind::Int},
    {"Clipping", D3DRS_CLIPPING, ValueKind::Bool},
    {"Lighting", D3DRS_LIGHTING, ValueKind::Bool},
    {"ClipPlaneEnable", D3DRS_CLIPPLANEENABLE, ValueKind::Int},
    {"PointSize", D3DRS_POINTSIZE, ValueKind::Float},
    {"PointSpriteEnable", D3DRS_POINTSPRITEENABLE, ValueKind::Bool},
    {"MultiSampleAntialias", D3DRS_MULTISAMPLEANTIALIAS, ValueKind::Bool},
    {"MultiSampleMask", D3DRS_MULTISAMPLEMASK, ValueKind::Int},
    {"ColorWriteEnable", D3DRS_COLORWRITEENABLE, ValueKind::ColorWrite},
    {"BlendOp", D3DRS_BLENDOP, ValueKind::BlendOp},
    {"ScissorTestEnable", D3DRS_SCISSORTESTENABLE, ValueKind::Bool},
    {"SlopeScaleDepthBias", D3DRS_SLOPESCALEDEPTHBIAS, ValueKind::Float},
    {"AntialiasedLineEnable", D3DRS_ANTIALIASEDLINEENABLE, ValueKind::Bool},
    {"TwoSidedStencilMode", D3DRS_TWOSIDEDSTENCILMODE, ValueKind::Bool},
    {"CCW_StencilFail", D3DRS_CCW_STENCILFAIL, ValueKind::StencilOp},
    {"CCW_StencilZFail", D3DRS_CCW_STENCILZFAIL, ValueKind::StencilOp},
    {"CCW_StencilPass", D3DRS_CCW_STENCILPASS, ValueKind::StencilOp},
    {"CCW_StencilFunc", D3DRS_CCW_STENCILFUNC, ValueKind::Cmp},
    {"BlendFactor", D3DRS_BLENDFACTOR, ValueKind::Int},
    {"SRGBWriteEnable", D3DRS_SRGBWRITEENABLE, ValueKind::Bool},
    {"DepthBias", D3DRS_DEPTHBIAS, ValueKind::Float},
    {"SeparateAlphaBlendEnable", D3DRS_SEPARATEALPHABLENDENABLE, ValueKind::Bool},
    {"SrcBlendAlpha", D3DRS_SRCBLENDALPHA, ValueKind::Blend},
    {"DestBlendAlpha", D3DRS_DESTBLENDALPHA, ValueKind::Blend},
    {"BlendOpAlpha", D3DRS_BLENDOPALPHA, ValueKind::BlendOp},
};

// States allowed inside sampler_state blocks. Texture is not listed here because parseState
// handles it separately and records only the texture's name.
const StateInfo kSamplerStates[] = {
    {"AddressU", D3DSAMP_ADDRESSU, ValueKind::Address},
    {"AddressV", D3DSAMP_ADDRESSV, ValueKind::Address},
    {"AddressW", D3DSAMP_ADDRESSW, ValueKind::Address},
    {"BorderColor", D3DSAMP_BORDERCOLOR, ValueKind::Int},
    {"MagFilter", D3DSAMP_MAGFILTER, ValueKind::Filter},
    {"MinFilter", D3DSAMP_MINFILTER, ValueKind::Filter},
    {"MipFilter", D3DSAMP_MIPFILTER, ValueKind::Filter},
    {"MipMapLodBias", D3DSAMP_MIPMAPLODBIAS, ValueKind::Float},
    {"MaxMipLevel", D3DSAMP_MAXMIPLEVEL, ValueKind::Int},
    {"MaxAnisotropy", D3DSAMP_MAXANISOTROPY, ValueKind::Int},
    {"SRGBTexture", D3DSAMP_SRGBTEXTURE, ValueKind::Bool},
};

// States Direct3D 9 effects may set that the GL device does not honour (fixed-function
// lighting, fog, texture stages, transforms, tessellation, shader constants): they parse, and
// the effect warns once per name that it leaves them out. Compared without case; indexed ones
// (ColorOp[0]) by the name before the index.
const char* const kIgnoredStates[] = {
    "FogColor", "FogTableMode", "FogStart", "FogEnd", "FogDensity", "RangeFogEnable", "FogVertexMode",
    "Ambient", "ColorVertex", "LocalViewer", "NormalizeNormals", "DiffuseMaterialSource",
    "SpecularMaterialSource", "AmbientMaterialSource", "EmissiveMaterialSource", "VertexBlend",
    "IndexedVertexBlendEnable", "TweenFactor", "PointSize_Min", "PointSize_Max", "PointScaleEnable",
    "PointScale_A", "PointScale_B", "PointScale_C", "PatchEdgeStyle", "PatchSegments", "DebugMonitorToken",
    "PositionDegree", "NormalDegree", "MinTessellationLevel", "MaxTessellationLevel", "AdaptiveTess_X",
    "AdaptiveTess_Y", "AdaptiveTess_Z", "AdaptiveTess_W", "EnableAdaptiveTessellation", "ColorWriteEnable1",
    "ColorWriteEnable2", "ColorWriteEnable3", "Wrap0", "Wrap1", "Wrap2", "Wrap3", "Wrap4", "Wrap5", "Wrap6",
    "Wrap7", "Wrap8", "Wrap9", "Wrap10", "Wrap11", "Wrap12", "Wrap13", "Wrap14", "Wrap15", "ZBias",
    "ColorOp", "ColorArg0", "ColorArg1", "ColorArg2", "AlphaOp", "AlphaArg0", "AlphaArg1", "AlphaArg2",
    "ResultArg", "BumpEnvMat00", "BumpEnvMat01", "BumpEnvMat10", "BumpEnvMat11", "TexCoordIndex",
    "BumpEnvLScale", "BumpEnvLOffset", "TextureTransformFlags", "Constant", "Texture", "Sampler",
    "AddressU", "AddressV", "AddressW", "BorderColor", "MagFilter", "MinFilter", "MipFilter", "MipMapLodBias",
    "MaxMipLevel", "MaxAnisotropy", "SRGBTexture", "ElementIndex", "DMapOffset", "LightEnable", "LightType",
    "LightDiffuse", "LightSpecular", "LightAmbient", "LightPosition", "LightDirection", "LightRange",
    "LightFalloff", "LightAttenuation0", "LightAttenuation1", "LightAttenuation2", "LightTheta", "LightPhi",
    "MaterialDiffuse", "MaterialAmbient", "MaterialSpecular", "MaterialEmissive", "MaterialPower",
    "WorldTransform", "ViewTransform", "ProjectionTransform", "TextureTransform", "ClipPlane", "FVF",
    "VertexShaderConstant", "VertexShaderConstant1", "VertexShaderConstant2", "VertexShaderConstant3",
    "VertexShaderConstant4", "VertexShaderConstantF", "VertexShaderConstantB", "VertexShaderConstantI",
    "PixelShaderConstant", "PixelShaderConstant1", "PixelShaderConstant2", "PixelShaderConstant3",
    "PixelShaderConstant4", "PixelShaderConstantF", "PixelShaderConstantB", "PixelShaderConstantI",
};

// Lowercases both sides on every comparison. Indexed names arrive without their index, because
// parseState passes only the name token that precedes '['.
bool ignoredState(const std::string& name) {
    for (const char* s : kIgnoredStates)
        if (lower(s) == lower(name)) return true;
    return false;
}

// A value name without its D3D prefix and the number it stands for.
struct EnumValue {
    const char* name;
    uint32_t value;
};

// Enum names per value kind, without their D3D prefix (which is also accepted).
bool enumValue(ValueKind kind, const std::string& written, uint32_t& value) {
    // Keyed by kind. Int and Float have no entry, so they accept only numbers, plus TRUE and FALSE
    // for Int. The string in each pair is the optional prefix that gets stripped.
    static const std::map<ValueKind, std::pair<const char*, std::vector<EnumValue>>> table = {
        {ValueKind::Bool, {"", {{"TRUE", 1}, {"FALSE", 0}}}},
        {ValueKind::ZBuffer, {"D3DZB_", {{"TRUE", D3DZB_TRUE}, {"FALSE", D3DZB_FALSE}, {"USEW", D3DZB_USEW}}}},
        {ValueKind::Fill, {"D3DFILL_", {{"POINT", 1}, {"WIREFRAME", 2}, {"SOLID", 3}}}},
        {ValueKind::Shade, {"D3DSHADE_", {{"FLAT", 1}, {"GOURAUD", 2}, {"PHONG", 3}}}},
        {ValueKind::Blend,
         {"D3DBLEND_",
          {{"ZERO", 1}, {"ONE", 2}, {"SRCCOLOR", 3}, {"INVSRCCOLOR", 4}, {"SRCALPHA", 5}, {"INVSRCALPHA", 6},
           {"DESTALPHA", 7}, {"INVDESTALPHA", 8}, {"DESTCOLOR", 9}, {"INVDESTCOLOR", 10}, {"SRCALPHASAT", 11},
           {"BOTHSRCALPHA", 12}, {"BOTHINVSRCALPHA", 13}, {"BLENDFACTOR", 14}, {"INVBLENDFACTOR", 15}}}},
        {ValueKind::BlendOp,
         {"D3DBLENDOP_", {{"ADD", 1}, {"SUBTRACT", 2}, {"REVSUBTRACT", 3}, {"MIN", 4}, {"MAX", 5}}}},
        {ValueKind::Cull, {"D3DCULL_", {{"NONE", 1}, {"CW", 2}, {"CCW", 3}}}},
        {ValueKind::Cmp,
         {"D3DCMP_",
          {{"NEVER", 1}, {"LESS", 2}, {"EQUAL", 3}, {"LESSEQUAL", 4}, {"GREATER", 5}, {"NOTEQUAL", 6},
           {"GREATEREQUAL", 7}, {"ALWAYS", 8}}}},
        {ValueKind::StencilOp,
         {"D3DSTENCILOP_",
          {{"KEEP", 1}, {"ZERO", 2}, {"REPLACE", 3}, {"INCRSAT", 4}, {"DECRSAT", 5}, {"INVERT", 6}, {"INCR", 7},
           {"DECR", 8}}}},
        {ValueKind::ColorWrite,
         {"D3DCOLORWRITEENABLE_", {{"RED", 1}, {"GREEN", 2}, {"BLUE", 4}, {"ALPHA", 8}}}},
        {ValueKind::Filter,
         {"D3DTEXF_",
          {{"NONE", 0}, {"POINT", 1}, {"LINEAR", 2}, {"ANISOTROPIC", 3}, {"PYRAMIDALQUAD", 6},
           {"GAUSSIANQUAD", 7}}}},
        {ValueKind::Address,
         {"D3DTADDRESS_", {{"WRAP", 1}, {"MIRROR", 2}, {"CLAMP", 3}, {"BORDER", 4}, {"MIRRORONCE", 5}}}},
    };
    // Uppercased, so value names compare without case.
    std::string w = upper(written);
    // TRUE and FALSE short-circuit to 1 and 0 for Bool, ZBuffer and Int before the table is
    // consulted.
    if (w == "TRUE" || w == "FALSE") {
        if (kind == ValueKind::Bool || kind == ValueKind::ZBuffer || kind == ValueKind::Int) {
            value = w == "TRUE";
            return true;
        }
    }
    auto it = table.find(kind);
    if (it == table.end()) return false;
    std::string prefix = it->second.first;
    // Strips the prefix only when it leads the name. For example, "D3DBLEND_ONE" becomes "ONE",
    // which gives 2; a bare "ONE" gives the same value.
    if (!prefix.empty() && w.rfind(prefix, 0) == 0) w = w.substr(prefix.size());
    for (const EnumValue& e : it->second.second)
        if (w == e.name) {
            value = e.value;
            return true;
        }
    return false;
}

// ---- Tokens ---------------------------------------------------------------------------------

struct Tok {
    // Punct tokens are always one character, so "==" or "+=" arrive as two tokens; assignedAt
    // relies on their offsets to tell compound operators apart. A single End token closes the
    // list.
    enum Kind { Ident, Number, String, Punct, End } kind;
    std::string text;
    // Byte offset into the preprocessed text. blank() and the stage edits use it to address
    // out_.hlsl, whose offsets match because blanking keeps every character position.
    size_t offset = 0;
    int line = 1, column = 1;  // output line, 1-based column
};

std::vector<Tok> lex(const std::string& s) {
    std::vector<Tok> out;
    size_t i = 0;
    int line = 1;
    size_t lineStart = 0;
    bool atLineStart = true;
    while (i < s.size()) {
        char c = s[i];
        // A newline starts a new line and re-arms the '#' check for the next token.
        if (c == '\n') {
            ++line;
            lineStart = ++i;
            atLineStart = true;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '#' && atLineStart) {  // a kept #pragma line
            while (i < s.size() && s[i] != '\n') ++i;
            continue;
        }
        atLineStart = false;
        // The column is the offset from the line start plus one. A token at offset 10 on a line
        // that starts at offset 7 gets column 4.
        Tok t{Tok::Punct, "", i, line, static_cast<int>(i - lineStart) + 1};
        size_t start = i;
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
            t.kind = Tok::Ident;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            // A number starts with a digit, or with '.' followed by a digit. It then runs over
            // letters, digits and dots, so suffixes and hex digits stay in one token. '+' or '-'
            // continues it only straight after e or E and never in a hex literal: "1.5e-3f" is one
            // token, while "0x1e-2" splits at '-'.
            ++i;
            while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.' ||
                                    ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E') &&
                                     !(s[start] == '0' && start + 1 < s.size() && (s[start + 1] == 'x' || s[start + 1] == 'X')))))
                ++i;
            t.kind = Tok::Number;
        } else if (c == '"') {
            ++i;
            while (i < s.size() && s[i] != '"' && s[i] != '\n') i += (s[i] == '\\') ? 2 : 1;
            if (i < s.size() && s[i] == '"') ++i;
            t.kind = Tok::String;
        } else {
            // Any other character becomes a one-character Punct token.
            ++i;
        }
        t.text = s.substr(start, i - start);
        out.push_back(std::move(t));
    }
    // The End token sits just past the last character, on the last line, and gives end-of-file
    // errors a location.
    Tok end{Tok::End, "", s.size(), line, static_cast<int>(s.size() - lineStart) + 1};
    out.push_back(end);
    return out;
}

// A string literal's text: quotes removed, \" \\ \n \t read as what they stand for.
std::string unquote(const std::string& literal) {
    std::string out;
    for (size_t i = 1; i + 1 < literal.size(); ++i) {
        char c = literal[i];
        if (c == '\\' && i + 2 < literal.size()) {
            c = literal[++i];
            if (c == 'n') c = '\n';
            if (c == 't') c = '\t';
        }
        out += c;
    }
    return out;
}

// Matches without case; used for the uniform rule in parseField and for the binding in
// bindArguments.
bool isSamplerType(const std::string& type) {
    const std::string t = lower(type);
    return t == "sampler" || t == "sampler1d" || t == "sampler2d" || t == "sampler3d" || t == "samplercube";
}

// Matches case-sensitively, as HLSL keywords are written.
bool isTypeModifier(const std::string& s) {
    static const std::set<std::string> m = {"static",   "uniform", "extern",   "shared",          "volatile",
                                            "const",    "row_major", "column_major", "inline",    "precise",
                                            "nointerpolation", "linear", "centroid", "noperspective", "groupshared"};
    return m.count(s) > 0;
}

// Scalar, vector and matrix type names: bool, int, uint, dword, half, float, double and their
// N and NxM forms.
bool numericType(const std::string& name, BaseType& base, int& rows, int& columns) {
    // A base name is matched as a prefix, and the rest must be empty, one digit from 1 to 4, or
    // "RxC" with both from 1 to 4. "float4x3" gives rows 4 and columns 3; "float5" fails. base is
    // written before the suffix is checked, so callers must not read it when the function returns
    // false.
    static const std::pair<const char*, BaseType> bases[] = {
        {"bool", BaseType::Bool},        {"int", BaseType::Int},          {"uint", BaseType::Uint},
        {"dword", BaseType::Uint},       {"half", BaseType::Float},       {"float", BaseType::Float},
        {"double", BaseType::Float},     {"min16float", BaseType::Float}, {"min10float", BaseType::Float},
        {"min16int", BaseType::Int},     {"min12int", BaseType::Int},     {"min16uint", BaseType::Uint}};
    for (const auto& b : bases) {
        size_t n = std::strlen(b.first);
        if (name.compare(0, n, b.first) != 0) continue;
        std::string rest = name.substr(n);
        base = b.second;
        if (rest.empty()) {
            rows = columns = 1;
            return true;
        }
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
            rows = 1;
            columns = rest[0] - '0';
            return true;
        }
        if (rest.size() == 3 && rest[1] == 'x' && rest[0] >= '1' && rest[0] <= '4' && rest[2] >= '1' &&
            rest[2] <= '4') {
            rows = rest[0] - '0';
            columns = rest[2] - '0';
            return true;
        }
    }
    return false;
}

// A constant expression's components; integer values divide as integers do.
struct Value : std::vector<double> {
    using std::vector<double>::vector;
    // Set when every component came from integer literals, integer casts, constructors or
    // constants. constTerm uses it to choose integer division, and recordConstant uses it to
    // truncate.
    bool integer = false;
};

// Parses the whole effect in one pass over the tokens lexed in the constructor. Records come out
// in out_ while out_.hlsl is blanked where the compiler must not see effect-only syntax. A
// ParseError unwinds to run, or to recordConstant for speculative parses.
class Parser {
public:
    Parser(const PreprocessedSource& src, EffectSource& out, std::vector<Diagnostic>& errors)
        : src_(src), out_(out), errors_(errors), toks_(lex(src.text)) {}

    bool run();

private:
    struct ParseError {};

    // Clamps to the last token, so reading past the end keeps returning End instead of
    // overrunning.
    const Tok& peek(size_t ahead = 0) const { return toks_[std::min(pos_ + ahead, toks_.size() - 1)]; }
    // Never moves past End, so loops that check for End cannot spin beyond it.
    const Tok& next() {
        const Tok& t = peek();
        if (pos_ < toks_.size() - 1) ++pos_;
        return t;
    }
    bool is(const char* punct, size_t ahead = 0) const {
        const Tok& t = peek(ahead);
        return t.kind == Tok::Punct && t.text == punct;
    }
    bool isIdent(const char* word, size_t ahead = 0) const {
        const Tok& t = peek(ahead);
        return t.kind == Tok::Ident && t.text == word;
    }
    // Lowercases only the token, so word must be passed in lowercase.
    bool isIdentNoCase(const char* word, size_t ahead = 0) const {
        const Tok& t = peek(ahead);
        return t.kind == Tok::Ident && lower(t.text) == word;
    }

    // Records the error first, then throws, so the message survives the unwinding.
    [[noreturn]] void fail(const Tok& at, const std::string& message) {
        report(at, message);
        throw ParseError{};
    }
    // Maps the output line back to its source file and line through locate. A file index outside
    // the file list gives an empty file name.
    void report(const Tok& at, const std::string& message) {
        SourceLine where = src_.locate(at.line);
        const std::string& file = where.file < static_cast<int>(src_.files.size()) ? src_.files[where.file] : "";
        errors_.push_back(Diagnostic{file, where.line, at.column, message, false});
    }
    std::string describe(const Tok& t) const { return t.kind == Tok::End ? "end of file" : "'" + t.text + "'"; }
    void expect(const char* punct, const char* what) {
        if (!is(punct)) fail(peek(), std::string("syntax error: expected '") + punct + "' " + what + ", found " + describe(peek()));
        next();
    }
    const Tok& expectIdent(const char* what) {
        if (peek().kind != Tok::Ident) fail(peek(), std::string("syntax error: expected ") + what + ", found " + describe(peek()));
        return next();
    }

    // Turns characters into spaces but keeps newlines, so out_.hlsl keeps the same length, offsets
    // and line numbers as the preprocessed text. The range is clipped to the text's size.
    void blank(size_t begin, size_t end) {
        for (size_t i = begin; i < end && i < out_.hlsl.size(); ++i)
            if (out_.hlsl[i] != '\n') out_.hlsl[i] = ' ';
    }
    size_t endOf(const Tok& t) const { return t.offset + t.text.size(); }

    // Skips a balanced group opened by the current token (one of ( [ { <).
    void skipGroup(const char* open, const char* close) {
        // The current token must be the opening one; depth counts nested pairs, and the loop stops
        // after the token that closes the first. If the current token is not open, exactly one
        // token is consumed. Reaching End fails at the opening token.
        const Tok& first = peek();
        int depth = 0;
        do {
            if (peek().kind == Tok::End) fail(first, std::string("syntax error: '") + open + "' is never closed");
            if (is(open)) ++depth;
            if (is(close)) --depth;
            next();
        } while (depth > 0);
    }
    // Scans to the first '>' without nesting, then blanks from blankFrom through that '>'. Callers
    // pass a keyword's offset to blank a whole header, or the '<' offset to blank only the
    // annotation.
    void skipAnnotation(size_t blankFrom) {
        const Tok& first = next();  // '<'
        while (!is(">")) {
            if (peek().kind == Tok::End) fail(first, "syntax error: annotation '<' is never closed");
            next();
        }
        blank(blankFrom, endOf(next()));
    }

    void topLevel();
    void parseStruct();
    void parseTechnique();
    void parsePass(Technique& technique);
    void parseState(std::vector<StateAssignment>& into, const StateInfo* table, size_t count, const char* what,
                    Parameter* sampler);
    // What a global declaration declares: parameters are neither static nor const.
    struct DeclarationKind {
        // Set by classifyDeclaration from the type name. isParameter is cleared by a static or
        // const modifier in parseDeclarationOrFunction.
        bool isTexture = false, isSampler = false, isString = false;
        bool isParameter = true;
        bool rowMajor = false;
    };
    void parseDeclarationOrFunction();
    void classifyDeclaration(const std::string& type, DeclarationKind& kind);
    // The parameter every name of a declaration starts from: its type, class and shape.
    Parameter declaredType(const Tok& typeTok, const std::string& type, const std::string& templateArgs,
                           const DeclarationKind& kind);
    // vector, matrix, vector<T,N> and matrix<T,R,C>.
    void templateVectorType(const std::string& type, const std::string& templateArgs, Parameter& proto);
    // One name of a declaration with its array sizes, semantics, annotation and initialiser.
    void parseDeclarator(const Parameter& proto, const DeclarationKind& kind, const Tok& declName,
                         const Tok& firstName);
    void parseSemantics(Parameter& p);
    void parseInitialiser(Parameter& p, const Parameter& proto, const DeclarationKind& kind, const Tok& firstName);
    void skipCompiledInitialiser(const Parameter& p, const Parameter& proto);
    void parseFunction(size_t begin, const std::string& returnType, const Tok& name);
    bool assignedAt(size_t i) const;
    EffectSource::Field parseField(bool parameter);
    Value constExpr(const std::string& what);
    Value constTerm(const std::string& what);
    Value constUnary(const std::string& what);
    Value constPrimary(const std::string& what);
    // A brace list or expression of constants, flattened.
    Value constInitializer(const std::string& what);
    // The value of a static or const global's initialiser, when it is a constant expression.
    void recordConstant(const std::string& name, bool integer, size_t initialiser);
    void parseDefault(Parameter& p, const Tok& name);
    // An array size: a constant integer expression.
    int arraySize(const std::string& name);
    int bracketedInteger(const std::string& what, int least);
    void parseSamplerState(Parameter& p);
    std::string parseType(std::string* templateText = nullptr);
    EffectSource::Semantic semanticOf(const Tok& t) const {
        return EffectSource::Semantic{t.offset, t.text.size(), upper(t.text)};
    }
    std::vector<std::string> parseCompileArguments(const Tok& entry);
    void parseShaderValue(Stage stage, ShaderBinding& b, const Tok& name);
    void parseAsmBlock(Stage stage, ShaderBinding& b);
    void parseShaderVariable();
    void parseConstantState(const Tok& name, std::vector<ConstantState>& into);
    void parseSamplerStage(const Tok& name, std::vector<std::pair<int, std::string>>& into);
    void bindAsmRegisters(ShaderBinding& b, const std::vector<ConstantState>& constants,
                          const std::vector<std::pair<int, std::string>>& samplers);
    const StateInfo* findState(const StateInfo* table, size_t count, const std::string& name) const;
    void skipStateValue(const Tok& name);
    // A warning, given once per message for the whole file.
    void warnOnce(const Tok& at, const std::string& message);
    void checkEntries();
    void inferSamplerTypes();

    const PreprocessedSource& src_;
    EffectSource& out_;
    std::vector<Diagnostic>& errors_;
    std::vector<Tok> toks_;
    size_t pos_ = 0;
    // Filled by recordConstant and read by constPrimary, so only constants declared earlier in the
    // file can appear in later constant expressions.
    std::map<std::string, Value> constants_;  // static and const globals with constant values
    // Integer operands divide as integers: in array sizes and integer initialisers. Float
    // initialisers keep dividing exactly, as parameter defaults always have here.
    bool integerDivision_ = false;
    // Keyed by message text, so the same message from two places is reported only at the first.
    std::set<std::string> warned_;
    // Filled as declarations are read; a pass can only name a shader variable declared above it,
    // and a redefinition replaces the earlier entry.
    std::map<std::string, std::pair<Stage, ShaderBinding>> shaderVariables_;  // VertexShader vs = ...;
};

// Resets the result and starts from an unblanked copy of the text. After the top-level loop, entry
// points are checked and plain sampler dimensions inferred. Success means no non-warning
// diagnostic sits in errors_, including any the vector held before the call.
bool Parser::run() {
    out_ = EffectSource{};
    out_.hlsl = src_.text;
    try {
        while (peek().kind != Tok::End) topLevel();
        checkEntries();
        inferSamplerTypes();
    } catch (const ParseError&) {
        return false;
    }
    return std::none_of(errors_.begin(), errors_.end(), [](const Diagnostic& d) { return !d.warning; });
}

// Stray semicolons are skipped. Technique keywords match without case; struct and typedef match as
// written. A typedef is skipped and not recorded, and its text stays for the compiler.
void Parser::topLevel() {
    if (is(";")) {
        next();
        return;
    }
    if (isIdentNoCase("technique") || isIdentNoCase("technique9")) {
        parseTechnique();
        return;
    }
    if (isIdent("struct")) {
        parseStruct();
        return;
    }
    if (isIdent("typedef")) {
        while (!is(";") && peek().kind != Tok::End) next();
        expect(";", "after typedef");
        return;
    }
    if (peek().kind != Tok::Ident) fail(peek(), "syntax error: unexpected " + describe(peek()));
    // A following identifier is required, so 'VertexShader name = ...' is taken as a shader
    // variable while other uses of the word fall through to declarations.
    if ((isIdentNoCase("vertexshader") || isIdentNoCase("pixelshader")) && peek(1).kind == Tok::Ident) {
        parseShaderVariable();
        return;
    }
    parseDeclarationOrFunction();
}

// For vector and matrix with '<', the template tokens are joined without spaces and appended, so
// `vector<float, 3>` gives "vector<float,3>". templateText receives "<float,3>" with its angles,
// which templateVectorType strips.
std::string Parser::parseType(std::string* templateText) {
    const Tok& t = expectIdent("a type");
    std::string type = t.text;
    if (is("<") && (type == "vector" || type == "matrix")) {
        std::string args;
        size_t from = pos_;
        skipGroup("<", ">");
        for (size_t i = from; i < pos_; ++i) args += toks_[i].text;
        if (templateText) *templateText = args;
        type += args;
    }
    return type;
}

// Reads one struct member, or with parameter set one function parameter. It records the source
// range, modifiers, type, name, array text and semantic. The range from begin to end is what
// bindArguments and faceInputs rewrite.
EffectSource::Field Parser::parseField(bool parameter) {
    EffectSource::Field f;
    f.begin = peek().offset;
    bool uniformKeyword = false;
    while (peek().kind == Tok::Ident &&
           (isTypeModifier(peek().text) || peek().text == "in" || peek().text == "out" || peek().text == "inout")) {
        const std::string& m = next().text;
        if (m == "out") f.in = false, f.out = true;
        if (m == "inout") f.in = true, f.out = true;
        if (m == "uniform") uniformKeyword = true;
    }
    f.type = parseType();
    f.name = expectIdent("a name").text;
    while (is("[")) {
        const size_t from = pos_;
        skipGroup("[", "]");
        for (size_t i = from; i < pos_; ++i) f.dimensions += toks_[i].text;
    }
    while (is(":")) {
        next();
        const Tok& s = expectIdent("a semantic");
        // register and packoffset are skipped with their parentheses and are not recorded as a
        // semantic.
        if (s.text == "register" || s.text == "packoffset") {
            if (is("(")) skipGroup("(", ")");
        } else {
            f.semantic = semanticOf(s);
        }
    }
    // A parameter's default value is skipped up to the comma or ')' that ends it at depth zero.
    if (parameter && is("=")) {
        next();
        int depth = 0;
        while (peek().kind != Tok::End && !(depth == 0 && (is(",") || is(")")))) {
            if (is("(")) ++depth;
            if (is(")")) --depth;
            next();
        }
    }
    // The end is the end of the last token consumed, so the range covers any default but not the
    // comma after it.
    f.end = endOf(toks_[pos_ - 1]);
    // An entry point's parameter without a semantic is uniform, as with the keyword.
    BaseType base;
    int rows, columns;
    // For example, an entry parameter `float4 tint` is uniform, while `float4 pos : POSITION` and
    // `out float4 c` are not. A struct-typed parameter without a semantic is not uniform because
    // numericType fails for it.
    f.uniform = uniformKeyword || (parameter && f.semantic.text.empty() && !f.out &&
                                   (numericType(f.type, base, rows, columns) || isSamplerType(f.type)));
    return f;
}

// Records the struct's members and semantics for InterfaceRenamer; its text stays in the source
// for the compiler.
void Parser::parseStruct() {
    next();  // struct
    EffectSource::Struct st;
    st.name = expectIdent("a struct name").text;
    expect("{", "after the struct name");
    while (!is("}")) {
        if (peek().kind == Tok::End) fail(peek(), "syntax error: struct '" + st.name + "' is never closed");
        EffectSource::Field f = parseField(false);
        st.members.push_back(f);
        // Later names copy the first member's type, modifiers and recorded array text; their own
        // brackets are skipped, and they get a semantic only when one is written after them.
        while (is(",")) {  // float a, b : TEXCOORD1;
            next();
            EffectSource::Field g = f;
            g.name = expectIdent("a member name").text;
            g.semantic = {};
            while (is("[")) skipGroup("[", "]");
            if (is(":")) {
                next();
                g.semantic = semanticOf(expectIdent("a semantic"));
            }
            st.members.push_back(g);
        }
        expect(";", "after a struct member");
    }
    // Whatever follows the closing brace up to ';', such as a declared variable, is skipped and
    // not recorded.
    next();
    while (!is(";")) {
        if (peek().kind == Tok::End) fail(peek(), "syntax error: expected ';' after struct '" + st.name + "'");
        next();
    }
    next();
    out_.structs.push_back(std::move(st));
}

// Reads an optional name and annotation, then passes only. The whole technique from keyword to
// closing brace is then blanked so the compiler never sees it. A technique with no pass fails;
// named techniques must be unique (case-sensitive), while unnamed ones may repeat.
void Parser::parseTechnique() {
    const Tok& keyword = next();
    Technique technique;
    technique.line = keyword.line;
    if (peek().kind == Tok::Ident) technique.name = next().text;
    if (is("<")) skipAnnotation(keyword.offset);
    expect("{", "to open the technique");
    while (!is("}")) {
        if (isIdentNoCase("pass")) {
            parsePass(technique);
        } else {
            fail(peek(), "syntax error: expected 'pass' or '}' in technique, found " + describe(peek()));
        }
    }
    const Tok& close = next();
    blank(keyword.offset, endOf(close));
    if (technique.passes.empty()) fail(keyword, "technique '" + technique.name + "' has no pass");
    for (const Technique& t : out_.techniques)
        if (!technique.name.empty() && t.name == technique.name)
            fail(keyword, "technique '" + technique.name + "' is defined twice");
    out_.techniques.push_back(std::move(technique));
}

// The constant and sampler states are collected across the whole pass and bound only after the
// closing brace. Their order relative to the shader assignments therefore does not matter.
void Parser::parsePass(Technique& technique) {
    const Tok& keyword = next();
    Pass pass;
    pass.line = keyword.line;
    std::vector<ConstantState> vertexConstants, pixelConstants;
    std::vector<std::pair<int, std::string>> samplers;
    if (peek().kind == Tok::Ident) pass.name = next().text;
    if (is("<")) skipAnnotation(keyword.offset);
    expect("{", "to open the pass");
    while (!is("}")) {
        if (peek().kind == Tok::End) fail(keyword, "syntax error: pass is never closed");
        const Tok& name = expectIdent("a state name");
        std::string key = lower(name.text);
        if (key == "vertexshader" || key == "pixelshader") {
            Stage stage = key == "vertexshader" ? Stage::Vertex : Stage::Pixel;
            expect("=", "after the state name");
            parseShaderValue(stage, stage == Stage::Vertex ? pass.vertex : pass.pixel, name);
            expect(";", "after the shader assignment");
            continue;
        }
        const bool indexed = is("[");
        if (indexed && (key.rfind("vertexshaderconstant", 0) == 0 || key.rfind("pixelshaderconstant", 0) == 0)) {
            parseConstantState(name, key[0] == 'v' ? vertexConstants : pixelConstants);
            continue;
        }
        if (indexed && key == "sampler") {
            parseSamplerStage(name, samplers);
            continue;
        }
        // Steps back onto the name token, because parseState reads the name itself.
        --pos_;
        parseState(pass.states, kRenderStates, std::size(kRenderStates), "render state", nullptr);
    }
    next();
    // A pass needs at least one of the two shaders; the other may be absent.
    if (!pass.vertex.present() && !pass.pixel.present())
        fail(keyword, "pass '" + pass.name + "' has neither a vertex nor a pixel shader");
    // Both stages receive the same Sampler[n] list. bindAsmRegisters tells them apart by the 257
    // offset for vertex stages.
    bindAsmRegisters(pass.vertex, vertexConstants, samplers);
    bindAsmRegisters(pass.pixel, pixelConstants, samplers);
    technique.passes.push_back(std::move(pass));
}

// The value of a VertexShader or PixelShader assignment: 'compile profile Entry(args)', an
// 'asm { }' block, or a shader variable by name, (name) or <name>.
void Parser::parseShaderValue(Stage stage, ShaderBinding& b, const Tok& name) {
    if (isIdent("asm")) {
        parseAsmBlock(stage, b);
        return;
    }
    if (!isIdent("compile")) {
        // A shader variable may be written bare, as <name> or as (name), and must be of the same
        // stage. Its binding is copied into b.
        const bool angle = is("<"), paren = is("(");
        if (angle || paren) next();
        const Tok& variable = peek();
        auto it = variable.kind == Tok::Ident ? shaderVariables_.find(variable.text) : shaderVariables_.end();
        if (it == shaderVariables_.end() || it->second.first != stage)
            fail(peek(), "'" + name.text + "' must be assigned 'compile <profile> <entry>()', an asm block or a " +
                             (stage == Stage::Vertex ? "vertex" : "pixel") + " shader variable");
        next();
        if (angle) expect(">", "after the shader variable");
        if (paren) expect(")", "after the shader variable");
        b = it->second.second;
        return;
    }
    // Consumes 'compile'; the profile is checked before the entry point's name and arguments are
    // read.
    next();
    const Tok& profile = expectIdent("a shader profile");
    if (!validProfile(profile.text, stage))
        fail(profile, "invalid " + std::string(stage == Stage::Vertex ? "vertex" : "pixel") + " shader profile '" +
                          profile.text + "'");
    const Tok& entry = expectIdent("an entry-point name");
    b.args = parseCompileArguments(entry);
    b.entry = entry.text;
    b.profile = profile.text;
    b.line = entry.line;
    b.column = entry.column;
}

// 'asm { ... }': the block is read by the assembly reader, its messages located in the file.
void Parser::parseAsmBlock(Stage stage, ShaderBinding& b) {
    // Scans tokens to the first '}' without nesting, so the assembly between the braces is never
    // tokenised by this parser. parseAsm reads the raw characters from the end of '{' to the start
    // of '}'.
    const Tok& keyword = next();
    if (!is("{")) fail(peek(), "syntax error: expected '{' after 'asm', found " + describe(peek()));
    const Tok& open = next();
    while (!is("}")) {
        if (peek().kind == Tok::End) fail(keyword, "syntax error: asm block is never closed");
        next();
    }
    const Tok& close = next();
    AsmShader shader;
    shader.begin = keyword.offset;
    shader.end = endOf(close);
    shader.line = keyword.line;
    std::vector<AsmMessage> messages;
    // The first assembly character sits right after the one-character '{', which gives its column
    // plus one.
    const bool read = parseAsm(src_.text, endOf(open), close.offset, open.line, open.column + 1, stage, shader, messages);
    // Assembly messages become located diagnostics through a token that carries only their line
    // and column. Warnings go through warnOnce, errors are recorded first, and then a ParseError
    // is thrown so run returns false with them in place.
    for (const AsmMessage& m : messages) {
        const Tok at{Tok::Ident, "", 0, m.line, m.column};
        if (m.warning) warnOnce(at, m.text);
        else report(at, m.text);
    }
    if (!read) throw ParseError{};
    b.entry = "asm";
    b.profile = shader.profile;
    // Taken before the push, so the index equals the shader's position in asmShaders.
    b.asmShader = static_cast<int>(out_.asmShaders.size());
    b.line = keyword.line;
    b.column = keyword.column;
    out_.asmShaders.push_back(std::move(shader));
}

// VertexShaderConstant[n] = <parameter>; or = {values}; and the F, I, B and 1 to 4 forms.
void Parser::parseConstantState(const Tok& name, std::vector<ConstantState>& into) {
    const std::string key = lower(name.text);
    // The suffix after the prefix picks the register file. For example, "VertexShaderConstantI"
    // gives "i" and file 'i', while "...F", "...1" to "...4" and no suffix all give 'c'. Any other
    // suffix is an unknown state.
    const std::string form = key.substr(key[0] == 'v' ? std::strlen("vertexshaderconstant") : std::strlen("pixelshaderconstant"));
    ConstantState s;
    s.file = form == "i" ? 'i' : form == "b" ? 'b' : 'c';
    if (!(form.empty() || form == "f" || form == "i" || form == "b" || (form.size() == 1 && form[0] >= '1' && form[0] <= '4')))
        fail(name, "unknown render state '" + name.text + "'");
    // The register is a bracketed constant integer from 0 to 65536.
    s.reg = bracketedInteger("the register of '" + name.text + "'", 0);
    s.line = name.line;
    s.column = name.column;
    expect("=", "after the state name");
    // The '(' form is taken only when a known parameter follows, so a value such as (1 + 2) still
    // reaches the constant path. A bare identifier counts as a parameter only when one by that
    // name exists; anything else, such as {1, 0, 0, 1}, is read as constants.
    const bool angle = is("<"), paren = is("(") && peek(1).kind == Tok::Ident && out_.findParameter(peek(1).text);
    if (angle || paren || (peek().kind == Tok::Ident && out_.findParameter(peek().text))) {
        if (angle || paren) next();
        const Tok& parameter = expectIdent("a parameter name");
        if (!out_.findParameter(parameter.text)) fail(parameter, "'" + parameter.text + "' is not a parameter");
        s.parameter = parameter.text;
        if (angle) expect(">", "after the parameter name");
        if (paren) expect(")", "after the parameter name");
    } else {
        const Value v = constInitializer("the value of '" + name.text + "'");
        s.values.assign(v.begin(), v.end());
    }
    expect(";", "after the state");
    into.push_back(std::move(s));
}

// Sampler[n] = <sampler>; names the sampler of register sn for an assembly shader.
void Parser::parseSamplerStage(const Tok& name, std::vector<std::pair<int, std::string>>& into) {
    // The stage number is stored as written. bindAsmRegisters adds 257 to vertex sampler registers
    // before comparing.
    const int stage = bracketedInteger("the stage of '" + name.text + "'", 0);
    expect("=", "after the state name");
    const bool angle = is("<"), paren = is("(");
    if (angle || paren) next();
    const Tok& sampler = expectIdent("a sampler name");
    const Parameter* p = out_.findParameter(sampler.text);
    if (!p || p->type != BaseType::Sampler) fail(sampler, "'" + sampler.text + "' is not a sampler parameter");
    if (angle) expect(">", "after the sampler name");
    if (paren) expect(")", "after the sampler name");
    expect(";", "after the state");
    into.push_back({stage, sampler.text});
}

// An assembly shader takes the pass's constant states, and a sampler parameter for each sampler
// register it samples: the pass's Sampler[n] (n + 257 for vertex shaders, as Direct3D numbers
// their samplers), else the sampler declared with register(sn). HLSL shaders take none of them.
void Parser::bindAsmRegisters(ShaderBinding& b, const std::vector<ConstantState>& constants,
                              const std::vector<std::pair<int, std::string>>& samplers) {
    // HLSL shaders leave the constant states unused and warn once per message. Sampler states are
    // simply unused for them.
    if (b.asmShader < 0) {
        for (const ConstantState& c : constants)
            warnOnce(Tok{Tok::Ident, "", 0, c.line, c.column},
                     "shader constant states reach only assembly shaders and are left out for HLSL ones");
        return;
    }
    b.constants = constants;
    const AsmShader& shader = out_.asmShaders[static_cast<size_t>(b.asmShader)];
    // For each sampled register, the pass's Sampler[n] is tried first, and a later assignment to
    // the same stage wins. Otherwise the first sampler parameter declared with register(sN) is
    // used. For example, vertex register s0 looks for Sampler[257].
    for (int reg : asmSamplerRegisters(shader)) {
        std::string name;
        const int stage = shader.stage == Stage::Vertex ? reg + 257 : reg;
        for (const auto& s : samplers)
            if (s.first == stage) name = s.second;
        for (const Parameter& p : out_.parameters)
            if (name.empty() && p.type == BaseType::Sampler && p.registerName == "s" + std::to_string(reg)) name = p.name;
        if (name.empty())
            fail(Tok{Tok::Ident, "", 0, b.line, b.column},
                 "sampler register s" + std::to_string(reg) + " of the assembly shader has no sampler: set Sampler[" +
                     std::to_string(stage) + "] in the pass or declare a sampler with register(s" + std::to_string(reg) + ")");
        // Grown so that the index equals the register number; registers not sampled keep empty
        // names.
        if (b.samplers.size() <= static_cast<size_t>(reg)) b.samplers.resize(static_cast<size_t>(reg) + 1);
        b.samplers[static_cast<size_t>(reg)] = name;
    }
}

// 'VertexShader name = compile ...;' (or an asm block): a shader that passes assign by name.
void Parser::parseShaderVariable() {
    // topLevel has already checked that the token after the type is an identifier. The whole
    // declaration is blanked after reading, so the compiler never sees it.
    const Tok& type = next();
    const Stage stage = lower(type.text) == "vertexshader" ? Stage::Vertex : Stage::Pixel;
    const Tok& name = next();
    if (is("[")) fail(peek(), "arrays of shaders are not supported");
    expect("=", "after the shader variable's name");
    ShaderBinding b;
    parseShaderValue(stage, b, name);
    if (!is(";")) fail(peek(), "syntax error: expected ';' after the shader variable '" + name.text + "', found " + describe(peek()));
    blank(type.offset, endOf(next()));
    shaderVariables_[name.text] = {stage, b};
}

// The arguments of 'compile profile Entry(a, b + 1, c)': each one's text, split at the commas
// outside parentheses.
std::vector<std::string> Parser::parseCompileArguments(const Tok& entry) {
    // Each argument's tokens are joined with single spaces, so `b+1` gives "b + 1". An empty
    // argument between or after commas fails, `Entry()` gives an empty list, and a ';' before the
    // closing ')' fails.
    expect("(", "after the entry-point name");
    std::vector<std::string> args;
    std::string current;
    int depth = 0;
    while (!(depth == 0 && is(")"))) {
        if (peek().kind == Tok::End || is(";")) fail(entry, "syntax error: the arguments of '" + entry.text + "' are never closed");
        if (depth == 0 && is(",")) {
            if (current.empty()) fail(peek(), "syntax error: missing argument to '" + entry.text + "'");
            args.push_back(current);
            current.clear();
            next();
            continue;
        }
        if (is("(")) ++depth;
        if (is(")")) --depth;
        if (!current.empty()) current += ' ';
        current += next().text;
    }
    if (!current.empty()) args.push_back(current);
    else if (!args.empty()) fail(peek(), "syntax error: missing argument to '" + entry.text + "'");
    next();
    return args;
}

// Reads 'Name = value;' from a pass, or from a sampler_state when sampler is given. Indexed,
// ignored and unknown names are sorted out first. Values are parsed against the state's kind and
// OR'd together, and the text is kept as written in valueText.
void Parser::parseState(std::vector<StateAssignment>& into, const StateInfo* table, size_t count,
                        const char* what, Parameter* sampler) {
    const Tok& name = expectIdent("a state name");
    // Indexed states (MinFilter[0], ColorOp[1]) address fixed stages, which this device's
    // effects assign themselves; like the fixed-function states they are parsed and left out.
    const bool indexed = is("[");
    if (indexed) skipGroup("[", "]");
    // Texture inside a sampler_state is not in the sampler table but must still be read, so it is
    // exempt from the unknown-state check.
    const bool samplerTexture = sampler && !indexed && lower(name.text) == "texture";
    const StateInfo* known = findState(table, count, name.text);
    // A known name with an index, or a name on the ignored list, is skipped with a warning. A name
    // on neither list fails.
    if (!samplerTexture && (indexed || !known)) {
        if (!known && !ignoredState(name.text)) fail(name, std::string("unknown ") + what + " '" + name.text + "'");
        skipStateValue(name);
        warnOnce(name, "state '" + name.text + (indexed ? "[n]" : "") + "' has no effect on this device and is left out");
        return;
    }
    expect("=", "after the state name");
    // Only the texture's name is recorded, bare, in angles or in parentheses; no state assignment
    // is made.
    if (sampler && lower(name.text) == "texture") {
        bool angle = is("<"), paren = is("(");
        if (angle || paren) next();
        sampler->samplerTexture = expectIdent("a texture name").text;
        if (angle) expect(">", "after the texture name");
        if (paren) expect(")", "after the texture name");
        expect(";", "after the state");
        return;
    }
    const StateInfo* info = findState(table, count, name.text);
    if (!info) fail(name, std::string("unknown ") + what + " '" + name.text + "'");
    StateAssignment a;
    a.name = name.text;
    a.state = info->state;
    a.line = name.line;
    a.column = name.column;
    uint32_t value = 0;
    bool first = true;
    // The value is one or more parts joined by '|', each optionally preceded by '-'. For example,
    // "ColorWriteEnable = RED | GREEN" gives 1 | 2 = 3.
    while (!is(";")) {
        if (peek().kind == Tok::End) fail(name, "syntax error: expected ';' after the state");
        if (!first) {
            if (!is("|")) fail(peek(), "syntax error: unexpected " + describe(peek()) + " in the value of '" + name.text + "'");
            a.valueText += next().text;
        }
        bool negative = false;
        if (is("-")) {
            negative = true;
            a.valueText += next().text;
        }
        const Tok& v = next();
        a.valueText += v.text;
        uint32_t part = 0;
        if (v.kind == Tok::Number) {
            std::string digits = v.text;
            // A '.', 'e' or 'E' marks a float, except in a hex literal such as 0xE0, where E is a
            // digit.
            bool isFloat = digits.find_first_of(".eE") != std::string::npos &&
                           !(digits.size() > 1 && (digits[1] == 'x' || digits[1] == 'X'));
            while (!digits.empty() && std::strchr("fFhHuUlL", digits.back())) digits.pop_back();
            // Float states store the float's bits. DepthBias = -0.5 stores the bit pattern of
            // -0.5f, not -1 or 0.
            if (info->kind == ValueKind::Float) {
                float f = std::strtof(digits.c_str(), nullptr) * (negative ? -1.0f : 1.0f);
                std::memcpy(&part, &f, 4);
            } else if (isFloat) {
                fail(v, "render state '" + name.text + "' takes an integer, not '" + v.text + "'");
            } else {
                // Base 0 reads a leading 0x as hex. The negated value is narrowed to 32 bits, so
                // -1 becomes all bits set.
                long long n = std::strtoll(digits.c_str(), nullptr, 0);
                part = static_cast<uint32_t>(negative ? -n : n);
            }
        } else if (v.kind != Tok::Ident || !enumValue(info->kind, v.text, part)) {
            fail(v, "invalid value " + describe(v) + " for " + what + " '" + name.text + "'");
        }
        value |= part;
        first = false;
    }
    // Still set when no part was read, as in "ZEnable = ;".
    if (first) fail(peek(), std::string("missing value for ") + what + " '" + name.text + "'");
    next();
    a.value = value;
    into.push_back(std::move(a));
}

// Case-insensitive linear search; nullptr when the name is not in the table.
const StateInfo* Parser::findState(const StateInfo* table, size_t count, const std::string& name) const {
    for (size_t i = 0; i < count; ++i)
        if (lower(table[i].name) == lower(name)) return &table[i];
    return nullptr;
}

// Skips '= value;' whatever the value: an expression, <name>, a constructor.
void Parser::skipStateValue(const Tok& name) {
    // Skips to the ';' that ends the value, counting parentheses and braces, so a ';' inside a
    // constructor's parentheses does not end it.
    expect("=", "after the state name");
    int depth = 0;
    while (!(depth == 0 && is(";"))) {
        if (peek().kind == Tok::End || is("}")) fail(name, "syntax error: expected ';' after the state");
        if (is("(") || is("{")) ++depth;
        if (is(")") || is("}")) --depth;
        next();
    }
    next();
}

void Parser::warnOnce(const Tok& at, const std::string& message) {
    // insert reports false for a message already given, which is then dropped.
    if (!warned_.insert(message).second) return;
    report(at, message);
    // report has just appended this diagnostic, so back() is the one to mark as a warning.
    errors_.back().warning = true;
}

// Each state is read against the sampler table with p passed in, so a Texture assignment lands in
// p.samplerTexture.
void Parser::parseSamplerState(Parameter& p) {
    expect("{", "after sampler_state");
    while (!is("}")) {
        if (peek().kind == Tok::End) fail(peek(), "syntax error: sampler_state is never closed");
        parseState(p.samplerStates, kSamplerStates, std::size(kSamplerStates), "sampler state", &p);
    }
    next();
}

// Constant initialiser values in order: brace lists of constant expressions.
Value Parser::constInitializer(const std::string& what) {
    // Nested braces flatten in order: {{1, 2}, {3, 4}} gives 1, 2, 3, 4. The result is integer
    // only when every element is. An empty {} gives no values, and a trailing comma before '}' is
    // allowed.
    if (!is("{")) return constExpr(what);
    next();
    Value values;
    values.integer = true;
    while (!is("}")) {
        Value v = constInitializer(what);
        values.insert(values.end(), v.begin(), v.end());
        values.integer = values.integer && v.integer;
        if (is(",")) next();
        else if (!is("}")) fail(peek(), "syntax error: expected ',' or '}' in " + what);
    }
    next();
    return values;
}

namespace {

// Applies f component by component; a scalar operand is widened, a longer vector truncated.
Value zip(const Value& a, const Value& b, const std::function<double(double, double)>& f) {
    // A scalar on either side is widened to the other's length; otherwise the shorter length wins.
    // For example, 2 with (1, 2, 3) gives three components, and (1, 2, 3) with (1, 2) gives two.
    const size_t n = a.size() == 1 ? b.size() : b.size() == 1 ? a.size() : std::min(a.size(), b.size());
    Value out(n);
    for (size_t i = 0; i < n; ++i) out[i] = f(a[a.size() == 1 ? 0 : i], b[b.size() == 1 ? 0 : i]);
    out.integer = a.integer && b.integer;
    return out;
}

Value each(const Value& a, double (*f)(double)) {
    Value out(a.size());
    for (size_t i = 0; i < a.size(); ++i) out[i] = f(a[i]);
    out.integer = a.integer;
    return out;
}

// Multiplies through zip, so vectors of different lengths are truncated to the shorter before
// summing.
double dot(const Value& a, const Value& b) {
    double d = 0;
    for (double v : zip(a, b, [](double x, double y) { return x * y; })) d += v;
    return d;
}

// The intrinsics a constant initialiser may call, evaluated as the shader would; false for an
// unknown name or the wrong number of arguments.
bool intrinsic(const std::string& name, const std::vector<Value>& a, Value& out) {
    // Unary functions apply to each component and keep the argument's integer flag, so floor(3)
    // stays integer.
    static const std::map<std::string, double (*)(double)> unary = {
        {"abs", [](double x) { return std::fabs(x); }},   {"sqrt", [](double x) { return std::sqrt(x); }},
        {"rsqrt", [](double x) { return 1.0 / std::sqrt(x); }}, {"sin", [](double x) { return std::sin(x); }},
        {"cos", [](double x) { return std::cos(x); }},   {"tan", [](double x) { return std::tan(x); }},
        {"asin", [](double x) { return std::asin(x); }}, {"acos", [](double x) { return std::acos(x); }},
        {"atan", [](double x) { return std::atan(x); }}, {"exp", [](double x) { return std::exp(x); }},
        {"exp2", [](double x) { return std::exp2(x); }}, {"log", [](double x) { return std::log(x); }},
        {"log2", [](double x) { return std::log2(x); }}, {"log10", [](double x) { return std::log10(x); }},
        {"floor", [](double x) { return std::floor(x); }}, {"ceil", [](double x) { return std::ceil(x); }},
        {"round", [](double x) { return std::round(x); }}, {"trunc", [](double x) { return std::trunc(x); }},
        {"frac", [](double x) { return x - std::floor(x); }},
        {"saturate", [](double x) { return std::clamp(x, 0.0, 1.0); }},
        {"radians", [](double x) { return x * 3.14159265358979323846 / 180.0; }},
        {"degrees", [](double x) { return x * 180.0 / 3.14159265358979323846; }},
        {"sign", [](double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0; }},
    };
    static const std::map<std::string, double (*)(double, double)> binary = {
        {"pow", [](double x, double y) { return std::pow(x, y); }},
        {"min", [](double x, double y) { return std::min(x, y); }},
        {"max", [](double x, double y) { return std::max(x, y); }},
        {"atan2", [](double y, double x) { return std::atan2(y, x); }},
        {"fmod", [](double x, double y) { return std::fmod(x, y); }},
        {"step", [](double edge, double x) { return x >= edge ? 1.0 : 0.0; }},
    };
    // The comma operator assigns out and then yields true, so a matching name with the right
    // argument count returns at once.
    if (auto u = unary.find(name); u != unary.end() && a.size() == 1) return out = each(a[0], u->second), true;
    if (auto b = binary.find(name); b != binary.end() && a.size() == 2) return out = zip(a[0], a[1], b->second), true;
    if (name == "dot" && a.size() == 2) return out = {dot(a[0], a[1])}, true;
    if (name == "length" && a.size() == 1) return out = {std::sqrt(dot(a[0], a[0]))}, true;
    if (name == "distance" && a.size() == 2) {
        Value d = zip(a[0], a[1], [](double x, double y) { return x - y; });
        return out = {std::sqrt(dot(d, d))}, true;
    }
    if (name == "normalize" && a.size() == 1) {
        const double l = std::sqrt(dot(a[0], a[0]));
        return out = zip(a[0], {l}, [](double x, double y) { return x / y; }), true;
    }
    // cross needs two 3-component vectors; anything else falls through to false, and the
    // expression is not a constant.
    if (name == "cross" && a.size() == 2 && a[0].size() == 3 && a[1].size() == 3) {
        const Value& x = a[0];
        const Value& y = a[1];
        return out = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]}, true;
    }
    if ((name == "lerp" || name == "clamp" || name == "smoothstep") && a.size() == 3) {
        // The result has as many components as the longest argument. Scalars broadcast, and a
        // shorter vector repeats its last component. The result's integer flag stays false, so
        // lerp(0, 10, 0.25) gives 2.5.
        auto mix3 = [&](double (*f)(double, double, double)) {
            const size_t n = std::max({a[0].size(), a[1].size(), a[2].size()});
            Value r(n);
            auto at = [&](const Value& v, size_t i) { return v[v.size() == 1 ? 0 : std::min(i, v.size() - 1)]; };
            for (size_t i = 0; i < n; ++i) r[i] = f(at(a[0], i), at(a[1], i), at(a[2], i));
            return r;
        };
        if (name == "lerp") out = mix3([](double x, double y, double t) { return x + (y - x) * t; });
        if (name == "clamp") out = mix3([](double x, double lo, double hi) { return std::min(std::max(x, lo), hi); });
        if (name == "smoothstep")
            out = mix3([](double e0, double e1, double x) {
                const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
                return t * t * (3 - 2 * t);
            });
        return true;
    }
    return false;
}

}  // namespace

// Additive level of a constant expression: numbers, true/false, static constants, constructors,
// intrinsic calls, swizzles, + - * / % and parentheses. what names the expression in messages.
Value Parser::constExpr(const std::string& what) {
    // Left-associative: 1 - 2 + 3 gives 2. The unary '+' turns each capture-less lambda into a
    // function pointer, so both arms of the conditional have one type.
    Value v = constTerm(what);
    while (is("+") || is("-")) {
        const bool add = next().text == "+";
        v = zip(v, constTerm(what), add ? +[](double x, double y) { return x + y; }
                                         : +[](double x, double y) { return x - y; });
    }
    return v;
}

Value Parser::constTerm(const std::string& what) {
    Value v = constUnary(what);
    while (is("*") || is("/") || is("%")) {
        const std::string op = next().text;
        Value r = constUnary(what);
        // Integer division needs the flag and two integer operands. Then 7 / 2 gives 3, truncated
        // toward zero, and a zero divisor gives 0; otherwise 7 / 2 gives 3.5. '%' uses fmod in
        // both cases.
        const bool integer = integerDivision_ && v.integer && r.integer;
        v = zip(v, r, op == "*" ? +[](double x, double y) { return x * y; }
                      : op == "/" ? (integer ? +[](double x, double y) { return y == 0 ? 0.0 : std::trunc(x / y); }
                                             : +[](double x, double y) { return x / y; })
                                  : +[](double x, double y) { return std::fmod(x, y); });
    }
    return v;
}

Value Parser::constUnary(const std::string& what) {
    // Prefix operators recurse, so "--1" reads as -(-1). '!' gives 1 for zero components and 0 for
    // the others.
    if (is("-")) return next(), each(constUnary(what), [](double x) { return -x; });
    if (is("+")) return next(), constUnary(what);
    if (is("!")) return next(), each(constUnary(what), [](double x) { return x == 0 ? 1.0 : 0.0; });
    // A cast: (float3)x.
    BaseType b;
    int r, c;
    // A cast is exactly '(', a numeric type name and ')'. A scalar operand widens to the type's
    // size, and int and uint casts truncate toward zero: (int)-2.7 gives -2.
    if (is("(") && peek(1).kind == Tok::Ident && is(")", 2) && numericType(peek(1).text, b, r, c)) {
        next(), next(), next();
        Value v = constUnary(what);
        if (v.size() == 1 && r * c > 1) v.assign(static_cast<size_t>(r * c), v[0]);
        v.integer = b == BaseType::Int || b == BaseType::Uint;
        if (v.integer)
            for (double& x : v) x = std::trunc(x);
        return v;
    }
    Value v = constPrimary(what);
    // Swizzles chain and may mix xyzw with rgba letters. float2(1, 2).yx gives 2, 1, while .z on a
    // 2-component value fails.
    while (is(".") && peek(1).kind == Tok::Ident) {
        next();
        const Tok& swizzle = next();
        Value picked;
        picked.integer = v.integer;
        for (char ch : swizzle.text) {
            const char* at = std::strchr("xyzw", ch);
            const char* colour = std::strchr("rgba", ch);
            size_t i = at ? static_cast<size_t>(at - "xyzw") : colour ? static_cast<size_t>(colour - "rgba") : 4;
            if (i >= v.size()) fail(swizzle, "invalid swizzle '" + swizzle.text + "' in " + what);
            picked.push_back(v[i]);
        }
        v = picked;
    }
    return v;
}

Value Parser::constPrimary(const std::string& what) {
    // A parenthesised expression restarts at the additive level.
    if (is("(")) {
        next();
        Value v = constExpr(what);
        expect(")", "in the constant expression");
        return v;
    }
    const Tok& t = next();
    if (t.kind == Tok::Number) {
        std::string digits = t.text;
        // Hex literals are read in base 16 after their u and l suffixes are stripped. Other
        // numbers go through strtod, so "3" is integer and "3.0", "1e2" and "2f" are floats.
        bool hex = digits.size() > 1 && (digits[1] == 'x' || digits[1] == 'X');
        const bool floating = !hex && (digits.find_first_of(".eEfFhH") != std::string::npos);
        while (!digits.empty() && std::strchr(hex ? "uUlL" : "fFhHuUlL", digits.back())) digits.pop_back();
        Value v{hex ? static_cast<double>(std::strtoull(digits.c_str(), nullptr, 16)) : std::strtod(digits.c_str(), nullptr)};
        v.integer = !floating;
        return v;
    }
    if (t.kind == Tok::Ident && (t.text == "true" || t.text == "false")) {
        Value v{t.text == "true" ? 1.0 : 0.0};
        v.integer = true;
        return v;
    }
    // A bare name is a constant only if recordConstant stored it earlier; otherwise parsing falls
    // through to the failure below.
    if (t.kind == Tok::Ident && !is("(")) {
        auto k = constants_.find(t.text);
        if (k != constants_.end()) return k->second;
    }
    if (t.kind == Tok::Ident && is("(")) {
        next();
        std::vector<Value> args;
        while (!is(")")) {
            args.push_back(constExpr(what));
            if (is(",")) next();
            else if (!is(")")) fail(peek(), "syntax error: expected ',' or ')' in " + what);
        }
        next();
        BaseType b;
        int r, c;
        // A type-named call is a constructor that joins its arguments' components. A single
        // argument widens, as in float3(0.5), which gives three 0.5s. int, uint and bool
        // constructors truncate their values.
        if (numericType(t.text, b, r, c)) {  // a constructor: the arguments' components in order
            Value v;
            for (const Value& a : args) v.insert(v.end(), a.begin(), a.end());
            if (v.size() == 1 && r * c > 1) v.assign(static_cast<size_t>(r * c), v[0]);
            v.integer = b == BaseType::Int || b == BaseType::Uint || b == BaseType::Bool;
            if (v.integer)
                for (double& x : v) x = std::trunc(x);
            return v;
        }
        Value v;
        if (intrinsic(t.text, args, v)) return v;
    }
    // fail never returns, so no value is needed after it.
    fail(t, what + " is not a constant (at " + describe(t) + ")");
}

// A parameter's default: its initialiser's constant values, widened from one value or padded
// with zeros to the parameter's size.
void Parser::parseDefault(Parameter& p, const Tok& name) {
    // Integer division holds only for int and uint parameters, and the flag is cleared again right
    // after the initialiser. p.integers keeps each value's low 32 bits next to p.defaults.
    const Tok& at = peek();
    const bool integer = p.type == BaseType::Int || p.type == BaseType::Uint;
    integerDivision_ = integer;
    const Value values = constInitializer("the initialiser of '" + name.text + "'");
    integerDivision_ = false;
    p.defaults.assign(values.begin(), values.end());
    // Integers keep all 32 bits: 0xff202080 is -14671744, not a rounded float.
    for (double v : values) {
        // NaN and infinities become 0, and the clamp keeps the value inside the int64 range so the
        // cast is defined. The uint32 step then keeps the low 32 bits: 4294967295 gives -1.
        const double whole = std::isfinite(v) ? std::clamp(v, -9.0e18, 9.0e18) : 0.0;
        p.integers.push_back(static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(whole))));
    }
    size_t count = static_cast<size_t>(p.valueCount());
    if (p.cls != ParamClass::Struct) {
        // Only a non-array parameter widens a single value: float4 c = 0.5 gives four 0.5s. An
        // array pads instead: float a[3] = 1 gives 1, 0, 0.
        if (p.defaults.size() == 1 && count > 1 && p.elements == 0) {
            p.defaults.assign(count, p.defaults[0]);
            p.integers.assign(count, p.integers[0]);
        }
        // Struct parameters skip both the count check and the padding.
        if (p.defaults.size() > count) fail(at, "too many initialisers for '" + p.name + "'");
        p.defaults.resize(count, 0.0f);
        p.integers.resize(count, 0);
    }
    // Only int and uint parameters keep the 32-bit copies.
    if (!integer) p.integers.clear();
}

// Tries the initialiser as a constant expression; a failure erases its diagnostics, and the
// compiler evaluates the initialiser instead. pos_ returns to the initialiser either way, so
// skipCompiledInitialiser scans the same tokens again. For example, `static const int N = 8 / 3;`
// records 2.
void Parser::recordConstant(const std::string& name, bool integer, size_t initialiser) {
    const size_t errorsBefore = errors_.size();
    integerDivision_ = integer;
    try {
        Value v = constInitializer("the initialiser of '" + name + "'");
        v.integer = integer;
        if (integer)
            for (double& x : v) x = std::trunc(x);
        // Recorded only when the whole initialiser was consumed, so `2 * k + f(x)` with an unknown
        // f is not recorded.
        if (is(";") || is(",")) constants_[name] = v;
    } catch (const ParseError&) {
        errors_.resize(errorsBefore);  // not a constant: the compiler evaluates it
    }
    integerDivision_ = false;
    pos_ = initialiser;
}

int Parser::arraySize(const std::string& name) {
    return bracketedInteger("the array size of '" + name + "'", 1);
}

// [constant integer expression], at least least and at most 65536.
int Parser::bracketedInteger(const std::string& what, int least) {
    // The '[' is consumed without being checked; callers reach this only when is("[") holds.
    const Tok& open = next();  // [
    integerDivision_ = true;
    Value v = constExpr(what);
    integerDivision_ = false;
    expect("]", ("after " + what).c_str());
    // For example, [4 * 2] gives 8, while [2.5] fails. An array size of [0] fails as not positive,
    // while a register or stage of 0 is allowed.
    if (v.size() != 1 || v[0] != std::floor(v[0])) fail(open, what + " must be an integer");
    if (v[0] < least || v[0] > 65536) fail(open, what + (least > 0 ? " must be positive" : " is out of range"));
    return static_cast<int>(v[0]);
}

void Parser::parseDeclarationOrFunction() {
    // begin includes any modifiers, so a function's recorded range and a blanked declaration start
    // at the first of them.
    size_t begin = peek().offset;
    DeclarationKind kind;
    while (peek().kind == Tok::Ident && isTypeModifier(peek().text)) {
        const std::string& m = next().text;
        // static or const makes the declaration a compiler-side global rather than an effect
        // parameter.
        if (m == "static" || m == "const") kind.isParameter = false;
        if (m == "row_major") kind.rowMajor = true;
    }
    std::string templateArgs;
    const Tok& typeTok = peek();
    std::string type = parseType(&templateArgs);
    const Tok& name = expectIdent("a name");
    // A '(' after the first name makes the declaration a function.
    if (is("(")) {
        parseFunction(begin, type, name);
        return;
    }

    classifyDeclaration(type, kind);
    Parameter proto = declaredType(typeTok, type, templateArgs, kind);
    proto.rowMajor = kind.rowMajor;
    const size_t firstParameter = out_.parameters.size();
    const Tok* declName = &name;
    while (true) {
        parseDeclarator(proto, kind, *declName, name);
        if (!is(",")) break;
        next();
        declName = &expectIdent("a name");
    }
    if (!is(";")) fail(peek(), "syntax error: expected ';' after the declaration of '" + name.text + "', found " + describe(peek()));
    const Tok& semi = next();
    // Every name of the declaration gets the offset just past its ';', where copyAssignedGlobals
    // inserts a static copy.
    for (size_t i = firstParameter; i < out_.parameters.size(); ++i) out_.parameters[i].declarationEnd = endOf(semi);
    // Texture and string declarations are blanked whole. Sampler and numeric declarations stay,
    // with only their registers, annotations, sampler_state blocks and defaults blanked.
    if (kind.isTexture || kind.isString) blank(begin, endOf(semi));
}

// Texture and sampler names match without case, while "string" must be lowercase.
void Parser::classifyDeclaration(const std::string& type, DeclarationKind& kind) {
    std::string ltype = lower(type);
    kind.isTexture = ltype == "texture" || ltype == "texture1d" || ltype == "texture2d" || ltype == "texture3d" ||
                     ltype == "texturecube";
    kind.isSampler = ltype == "sampler" || ltype == "sampler1d" || ltype == "sampler2d" || ltype == "sampler3d" ||
                     ltype == "samplercube" || ltype == "sampler_state";
    kind.isString = type == "string";
}

Parameter Parser::declaredType(const Tok& typeTok, const std::string& type, const std::string& templateArgs,
                               const DeclarationKind& kind) {
    const std::string ltype = lower(type);
    Parameter proto;
    proto.typeName = type;
    proto.line = typeTok.line;
    proto.typeOffset = typeTok.offset;
    proto.typeLength = typeTok.text.size();
    if (kind.isTexture) {
        proto.type = BaseType::Texture;
        proto.cls = ParamClass::Object;
    } else if (kind.isSampler) {
        proto.type = BaseType::Sampler;
        proto.cls = ParamClass::Object;
        // The dimension is 1, 3 or 6 for sampler1D, sampler3D and samplerCUBE; any other sampler
        // type gets 2 until inferSamplerTypes looks at its use.
        proto.samplerDimension = ltype == "sampler1d" ? 1 : ltype == "sampler3d" ? 3 : ltype == "samplercube" ? 6 : 2;
    } else if (kind.isString) {
        proto.type = BaseType::String;
        proto.cls = ParamClass::Object;
    } else if (type == "vector" || type == "matrix" || type.rfind("vector<", 0) == 0 || type.rfind("matrix<", 0) == 0) {
        templateVectorType(type, templateArgs, proto);
    } else if (numericType(type, proto.type, proto.rows, proto.columns)) {
        proto.cls = proto.rows > 1 ? ParamClass::Matrix : proto.columns > 1 ? ParamClass::Vector : ParamClass::Scalar;
    } else {
        bool known = false;
        for (const auto& s : out_.structs) known = known || s.name == type;
        // Any other type must be a struct parsed earlier in the file.
        if (!known) fail(typeTok, "unknown type '" + type + "'");
        proto.type = BaseType::Struct;
        proto.cls = ParamClass::Struct;
    }
    // The sampler type glslang needs; a plain 'sampler' gets one from its use (inferSamplerTypes).
    if (kind.isSampler && (ltype == "sampler" || ltype == "sampler_state")) proto.typeName = "sampler";
    return proto;
}

// Without arguments, vector means a float 1x4 and matrix a float 4x4. With arguments, the angles
// are stripped and the text split at commas: vector<int,2> gives int, 1 row and 2 columns. Counts
// are read with atoi.
void Parser::templateVectorType(const std::string& type, const std::string& templateArgs, Parameter& proto) {
    proto.type = BaseType::Float;
    proto.rows = type[0] == 'm' ? 4 : 1;
    proto.columns = 4;
    if (!templateArgs.empty()) {  // <float,R,C> or <float,N>
        std::vector<std::string> parts;
        std::string cur;
        for (char c : templateArgs.substr(1, templateArgs.size() - 2)) {
            if (c == ',') parts.push_back(cur), cur.clear();
            else cur += c;
        }
        parts.push_back(cur);
        int r = 1, c = 1;
        numericType(parts[0], proto.type, r, c);
        if (type[0] == 'm' && parts.size() == 3) proto.rows = std::atoi(parts[1].c_str()), proto.columns = std::atoi(parts[2].c_str());
        if (type[0] == 'v' && parts.size() == 2) proto.rows = 1, proto.columns = std::atoi(parts[1].c_str());
    }
    proto.cls = proto.rows > 1 ? ParamClass::Matrix : ParamClass::Vector;
}

void Parser::parseDeclarator(const Parameter& proto, const DeclarationKind& kind, const Tok& declName,
                             const Tok& firstName) {
    Parameter p = proto;
    p.name = declName.text;
    while (is("[")) {
        const size_t from = pos_;
        int count = arraySize(p.name);
        // Dimensions multiply, so [2][3] gives 6 elements while dimensionsText keeps "[2][3]".
        p.elements = p.elements > 0 ? p.elements * count : count;
        for (size_t i = from; i < pos_; ++i) p.dimensionsText += toks_[i].text;
    }
    parseSemantics(p);
    // The annotation alone is blanked, starting at its '<'.
    if (is("<")) skipAnnotation(peek().offset);
    if (kind.isSampler && is("{")) {  // sampler S : register(s0) { ... }; without '= sampler_state'
        const size_t open = peek().offset;
        parseSamplerState(p);
        blank(open, toks_[pos_ - 1].offset + 1);
    }
    if (is("=")) parseInitialiser(p, proto, kind, firstName);
    // Static and const names are read but not recorded as parameters; a repeated parameter name
    // fails.
    if (kind.isParameter) {
        if (out_.findParameter(p.name)) fail(declName, "redefinition of '" + p.name + "'");
        out_.parameters.push_back(std::move(p));
    }
}

void Parser::parseSemantics(Parameter& p) {
    while (is(":")) {
        size_t colon = peek().offset;
        next();
        const Tok& s = expectIdent("a semantic");
        if (s.text == "register" || s.text == "packoffset") {
            // Only register(x) with a single identifier is kept, lowercased, so register(S0) gives
            // "s0" for bindAsmRegisters. A longer form is skipped without being recorded.
            if (s.text == "register" && is("(") && peek(1).kind == Tok::Ident && is(")", 2))
                p.registerName = lower(peek(1).text);
            if (is("(")) skipGroup("(", ")");
            // The whole ': register(...)' or ': packoffset(...)' is blanked; other semantics stay
            // in the text and are recorded.
            blank(colon, toks_[pos_ - 1].offset + 1);  // explicit registers need GL extensions
        } else {
            p.semantic = s.text;
        }
    }
}

void Parser::parseInitialiser(Parameter& p, const Parameter& proto, const DeclarationKind& kind, const Tok& firstName) {
    size_t eq = peek().offset;
    next();
    // The block is read, and then everything from '=' to its '}' is blanked.
    if (kind.isSampler && (isIdent("sampler_state") || isIdent("Sampler_State"))) {
        next();
        parseSamplerState(p);
        blank(eq, toks_[pos_ - 1].offset + 1);
    } else if (kind.isString && peek().kind == Tok::String) {
        while (peek().kind == Tok::String) p.text += unquote(next().text);  // "a" "b" joins
    } else if (kind.isTexture || kind.isString || kind.isSampler) {
        while (!is(";") && !is(",") && peek().kind != Tok::End) next();
    } else if (kind.isParameter) {
        parseDefault(p, firstName);
        blank(eq, toks_[pos_ - 1].offset + toks_[pos_ - 1].text.size());  // defaults are uploaded, not compiled
    } else {
        skipCompiledInitialiser(p, proto);
    }
}

// Every identifier in the initialiser goes to globalReferences, which blankUnreachableFunctions
// treats as reachable from every entry. Functions called only by static initialisers therefore
// survive.
void Parser::skipCompiledInitialiser(const Parameter& p, const Parameter& proto) {
    // A static or const initialiser stays for the compiler; the functions it calls must stay
    // with it. A constant value also serves later constant expressions.
    if (proto.cls != ParamClass::Object && proto.cls != ParamClass::Struct) recordConstant(p.name, proto.type == BaseType::Int || proto.type == BaseType::Uint || proto.type == BaseType::Bool, pos_);
    int depth = 0;
    while (peek().kind != Tok::End && !(depth == 0 && (is(";") || is(",")))) {
        if (is("(") || is("{")) ++depth;
        if (is(")") || is("}")) --depth;
        if (peek().kind == Tok::Ident) out_.globalReferences.push_back(peek().text);
        next();
    }
}

// Records a function definition's range, parameters, body start and identifier uses. A prototype
// ends at ';' and is not recorded, so only definitions count as entry points. Overloads each get a
// definition, while out_.functions lists each name once.
void Parser::parseFunction(size_t begin, const std::string& returnType, const Tok& name) {
    EffectSource::Function f;
    f.name = name.text;
    f.returnType = returnType;
    f.begin = begin;
    next();  // (
    // `(void)` counts as an empty parameter list.
    if (isIdent("void") && is(")", 1)) next();
    while (!is(")")) {
        if (peek().kind == Tok::End) fail(name, "syntax error: parameter list of '" + name.text + "' is never closed");
        f.params.push_back(parseField(true));
        // The comma's offset lets bindArguments blank it when it removes a parameter.
        if (is(",")) f.params.back().commaAfter = next().offset;
        else if (!is(")")) fail(peek(), "syntax error: expected ',' or ')' in the parameters of '" + name.text + "', found " + describe(peek()));
    }
    next();
    if (is(":")) {
        next();
        f.semantic = semanticOf(expectIdent("a semantic"));
    }
    if (is(";")) {  // a prototype
        next();
        return;
    }
    if (!is("{")) fail(peek(), "syntax error: expected '{' to open the body of '" + name.text + "', found " + describe(peek()));
    f.body = peek().offset;
    size_t from = pos_;
    skipGroup("{", "}");
    std::set<std::string> seen;
    for (size_t i = from; i < pos_; ++i) {
        if (toks_[i].kind != Tok::Ident) continue;
        // referenced holds each distinct identifier of the body in first-seen order, keywords and
        // locals included. blankUnreachableFunctions follows them as possible calls.
        if (seen.insert(toks_[i].text).second) f.referenced.push_back(toks_[i].text);
        // Identifiers after '.' are members or swizzles and are not uses. The token before the
        // body's first identifier always exists, since the '{' precedes it.
        if (toks_[i - 1].text != ".") f.uses.push_back({toks_[i].offset, toks_[i].text, assignedAt(i)});
    }
    f.end = endOf(toks_[pos_ - 1]);
    if (std::find(out_.functions.begin(), out_.functions.end(), f.name) == out_.functions.end())
        out_.functions.push_back(f.name);
    out_.functionDefs.push_back(std::move(f));
}

// Whether the identifier at token i is assigned: followed, past any [index] and .member, by =,
// op= or ++/--, or preceded by ++/--. Compound operators are adjacent characters.
bool Parser::assignedAt(size_t i) const {
    // True when token a+1 starts right after a's one character, so "+=" is compound while "+ =" is
    // not.
    auto adjacent = [&](size_t a) { return toks_[a].offset + 1 == toks_[a + 1].offset; };
    auto punct = [&](size_t a, const char* text) { return toks_[a].kind == Tok::Punct && toks_[a].text == text; };
    // Prefix form: ++x or --x, with the two signs adjacent.
    if (i >= 2 && ((punct(i - 1, "+") && punct(i - 2, "+")) || (punct(i - 1, "-") && punct(i - 2, "-"))) &&
        adjacent(i - 2))
        return true;
    size_t j = i + 1;
    while (j < toks_.size()) {
        // Skips a balanced [index], so a[i + 1] = v still finds its '='.
        if (punct(j, "[")) {
            int depth = 0;
            for (; j < toks_.size(); ++j) {
                depth += punct(j, "[") ? 1 : punct(j, "]") ? -1 : 0;
                if (depth == 0) break;
            }
            ++j;
        } else if (punct(j, ".") && j + 1 < toks_.size() && toks_[j + 1].kind == Tok::Ident) {
            j += 2;
        } else {
            break;
        }
    }
    if (j + 1 >= toks_.size() || toks_[j].kind != Tok::Punct) return false;
    const std::string& op = toks_[j].text;
    // '=' assigns unless a second '=' follows directly, which makes it the comparison "==".
    if (op == "=") return !(punct(j + 1, "=") && adjacent(j));
    if ((op == "+" || op == "-") && punct(j + 1, op.c_str()) && adjacent(j)) return true;
    // Covers op= for + - * / % & | ^; "x *= 2" assigns, while "x != y" and "x <= y" do not.
    if (std::strchr("+-*/%&|^", op[0]) && punct(j + 1, "=") && adjacent(j)) return true;
    // Shift-assignments, <<= and >>=, need three adjacent tokens.
    if ((op == "<" || op == ">") && j + 2 < toks_.size() && punct(j + 1, op.c_str()) && punct(j + 2, "=") &&
        adjacent(j) && adjacent(j + 1))
        return true;
    return false;
}

// Checks each HLSL binding of every pass: its entry point must be a defined function, and it may
// not pass more arguments than the entry has uniform parameters. Fewer are allowed. The uniform
// count comes from the last definition with that name. All problems are reported before the single
// throw.
void Parser::checkEntries() {
    for (const Technique& t : out_.techniques)
        for (const Pass& p : t.passes)
            for (const ShaderBinding* b : {&p.vertex, &p.pixel}) {
                if (!b->present() || b->asmShader >= 0) continue;
                Tok at{Tok::Ident, b->entry, 0, b->line, b->column};
                if (std::find(out_.functions.begin(), out_.functions.end(), b->entry) == out_.functions.end()) {
                    report(at, "entry point '" + b->entry + "' not found");
                    continue;
                }
                size_t uniforms = 0;
                for (const auto& f : out_.functionDefs)
                    if (f.name == b->entry) {
                        uniforms = 0;
                        for (const auto& param : f.params) uniforms += param.uniform ? 1 : 0;
                    }
                if (b->args.size() > uniforms)
                    report(at, "entry point '" + b->entry + "' has " + std::to_string(uniforms) +
                                   " uniform parameters, given " + std::to_string(b->args.size()) + " arguments");
            }
    if (std::any_of(errors_.begin(), errors_.end(), [](const Diagnostic& d) { return !d.warning; })) throw ParseError{};
}

// Scans the whole token list for calls whose first argument is the sampler, such as tex3D(s, uvw).
// The function's prefix decides the dimension, case-sensitively, and the last such call in the
// file wins. A sampler never passed first keeps 2.
void Parser::inferSamplerTypes() {
    for (Parameter& p : out_.parameters) {
        if (p.type != BaseType::Sampler || p.typeName != "sampler") continue;
        for (size_t i = 0; i + 2 < toks_.size(); ++i) {
            if (toks_[i].kind != Tok::Ident || toks_[i + 1].text != "(" || toks_[i + 2].text != p.name) continue;
            const std::string& fn = toks_[i].text;
            if (fn.rfind("texCUBE", 0) == 0) p.samplerDimension = 6;
            else if (fn.rfind("tex3D", 0) == 0) p.samplerDimension = 3;
            else if (fn.rfind("tex1D", 0) == 0) p.samplerDimension = 1;
            else if (fn.rfind("tex2D", 0) == 0) p.samplerDimension = 2;
        }
    }
}

}  // namespace

// Returns run's verdict: false when any error was reported.
bool parseEffect(const PreprocessedSource& src, EffectSource& out, std::vector<Diagnostic>& errors) {
    Parser parser(src, out, errors);
    return parser.run();
}

namespace {

// The semantic glslang needs for a DX9 one, "" when it keeps it: output POSITION, COLORn and
// DEPTH become SV_ ones, and pixel-shader POSITION and VPOS inputs SV_Position.
std::string glslangSemantic(const std::string& t, Stage stage, bool output) {
    if (stage == Stage::Vertex && output && (t == "POSITION" || t == "POSITION0")) return "SV_Position";
    if (stage == Stage::Pixel && output) {
        if (t.rfind("COLOR", 0) == 0 && (t.size() == 5 || std::isdigit(static_cast<unsigned char>(t[5]))))
            return "SV_Target" + t.substr(5);
        if (t == "DEPTH" || t == "DEPTH0") return "SV_Depth";
    }
    if (stage == Stage::Pixel && !output && (t.rfind("POSITION", 0) == 0 || t == "VPOS")) return "SV_Position";
    return "";
}

// Replaces length characters at offset with text; a zero length inserts.
struct StageEdit {
    size_t offset, length;
    std::string text;
};

// Every use of name in the function's body reads replacement instead.
void replaceUses(const EffectSource::Function& f, const std::string& name, const std::string& replacement,
                 std::vector<StageEdit>& edits) {
    // Only uses recorded in the body are replaced, so members after '.' keep their names.
    for (const EffectSource::Function::Use& u : f.uses)
        if (u.name == name) edits.push_back({u.offset, u.name.size(), replacement});
}

// Edits that bind compile arguments to the entry point's uniform parameters, in order: each bound
// parameter leaves the list (with one comma) and becomes a constant at the top of the body, on
// the brace's line. Arrays and samplers cannot be copied into constants: the body reads the
// global the argument names in their place.
void bindArguments(const EffectSource::Function& f, const std::vector<std::string>& args,
                   std::vector<StageEdit>& edits) {
    if (args.empty()) return;
    std::vector<bool> bound(f.params.size(), false);
    std::string constants;
    size_t next = 0;
    // Arguments bind to uniform parameters in declaration order, and extra uniforms stay
    // parameters. checkEntries has already ensured there are no more arguments than uniforms.
    for (size_t i = 0; i < f.params.size() && next < args.size(); ++i) {
        const EffectSource::Field& p = f.params[i];
        if (!p.uniform) continue;
        bound[i] = true;
        const std::string& arg = args[next++];
        if (!p.dimensions.empty() || isSamplerType(p.type)) {
            // A plain name replaces each use as written; any other argument text goes in
            // parentheses, so an expression keeps its grouping.
            const bool name = std::all_of(arg.begin(), arg.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
            replaceUses(f, p.name, name ? arg : "(" + arg + ")", edits);
            continue;
        }
        constants += " const " + p.type + " " + p.name + " = (" + p.type + ")(" + arg + ");";
    }
    auto blank = [&](size_t offset, size_t length) { edits.push_back({offset, length, std::string(length, ' ')}); };
    bool keptBefore = false;
    for (size_t i = 0; i < f.params.size(); ++i) {
        const EffectSource::Field& p = f.params[i];
        if (!bound[i]) {
            keptBefore = true;
            continue;
        }
        blank(p.begin, p.end - p.begin);
        // The comma before it when a kept parameter precedes it, else the one after it.
        if (keptBefore) {
            blank(f.params[i - 1].commaAfter, 1);
        } else if (p.commaAfter != std::string::npos) {
            blank(p.commaAfter, 1);
        }
    }
    // Inserted right after '{', so the declarations share the brace's line and no line number
    // moves.
    if (!constants.empty()) edits.push_back({f.body + 1, 0, constants});
}

// Direct3D 9 lets shader code assign global parameters: each one a reachable function assigns is
// read and written through a static copy declared beside it, which the entry sets from the
// parameter before anything else runs. A function with a parameter of the same name keeps it.
void copyAssignedGlobals(const EffectSource& effect, const EffectSource::Function& entry,
                         const std::set<std::string>& reachable, std::vector<StageEdit>& edits) {
    // Objects and parameters without a recorded declaration end are skipped. A parameter qualifies
    // only if a reachable function that does not shadow it assigns it.
    for (const Parameter& p : effect.parameters) {
        if (p.cls == ParamClass::Object || p.declarationEnd == 0) continue;
        auto shadows = [&](const EffectSource::Function& f) {
            return std::any_of(f.params.begin(), f.params.end(), [&](const auto& q) { return q.name == p.name; });
        };
        bool assigned = false;
        for (const auto& f : effect.functionDefs)
            if (reachable.count(f.name) && !shadows(f))
                for (const auto& u : f.uses) assigned = assigned || (u.assigned && u.name == p.name);
        if (!assigned) continue;
        // For example, `float4 g;` assigned in a reachable function gets " static float4
        // orl_global_g;" after its ';'. Every use in those functions reads orl_global_g, and the
        // entry starts with " orl_global_g = g;".
        const std::string copy = "orl_global_" + p.name;
        edits.push_back({p.declarationEnd, 0, " static " + p.typeName + " " + copy + p.dimensionsText + ";"});
        for (const auto& f : effect.functionDefs)
            if (reachable.count(f.name) && !shadows(f)) replaceUses(f, p.name, copy, edits);
        edits.push_back({entry.body + 1, 0, " " + copy + " = " + p.name + ";"});
    }
}

// VFACE parameters: glslang's front-face input is a bool, Direct3D's the sign of the facing.
void faceInputs(const EffectSource::Function& f, std::vector<StageEdit>& edits) {
    // Arrays and out parameters are left alone. For example, `float f : VFACE` becomes `bool
    // orl_front_f : SV_IsFrontFace`, and the body starts with " float f = orl_front_f ? 1.0 :
    // -1.0;".
    for (const EffectSource::Field& p : f.params) {
        if (p.semantic.text != "VFACE" || p.out || !p.dimensions.empty()) continue;
        const std::string flag = "orl_front_" + p.name;
        edits.push_back({p.begin, p.end - p.begin, "bool " + flag + " : SV_IsFrontFace"});
        edits.push_back({f.body + 1, 0, " " + p.type + " " + p.name + " = " + flag + " ? 1.0 : -1.0;"});
    }
}

constexpr const char* kInoutEntry = "orl_inout_entry";

// For an entry with inout parameters: a function that takes each of them in, hands a copy to
// the entry and gives it back out. "" for entries without any. The first `bound` uniform
// parameters have become constants (bindArguments) and are left out.
std::string inoutWrapper(const EffectSource::Function& f, Stage stage, size_t bound) {
    bool any = false;
    for (const EffectSource::Field& p : f.params) any = any || (p.in && p.out);
    if (!any) return "";
    auto semantic = [&](const EffectSource::Semantic& s, bool output) {
        if (s.text.empty()) return std::string();
        const std::string renamed = glslangSemantic(s.text, stage, output);
        return " : " + (renamed.empty() ? s.text : renamed);
    };
    std::string params, copies, call;
    auto add = [](std::string& list, const std::string& item) { list += (list.empty() ? "" : ", ") + item; };
    for (const EffectSource::Field& p : f.params) {
        if (p.uniform && bound > 0) {
            --bound;
            continue;
        }
        const std::string declared = p.type + " " + p.name + p.dimensions;
        // The out copy starts as the input and is handed to the entry's inout parameter, so
        // whatever the entry writes comes back as the wrapper's output.
        if (p.in && p.out) {
            const std::string out = "orl_out_" + p.name;
            add(params, "in " + declared + semantic(p.semantic, false));
            add(params, "out " + p.type + " " + out + p.dimensions + semantic(p.semantic, true));
            copies += out + " = " + p.name + "; ";
            add(call, out);
            continue;
        }
        add(params, std::string(p.uniform ? "uniform " : p.out ? "out " : "in ") + declared + semantic(p.semantic, p.out));
        add(call, p.name);
    }
    const bool returns = f.returnType != "void";
    return f.returnType + " " + kInoutEntry + "(" + params + ")" + semantic(f.semantic, true) + " { " + copies +
           (returns ? "return " : "") + f.name + "(" + call + "); }";
}

// Functions the entry point cannot reach are blanked out: they may use what this stage lacks.
// Returns the blanked ranges.
std::vector<std::pair<size_t, size_t>> blankUnreachableFunctions(const EffectSource& effect, const std::string& entry,
                                                                 std::string& text, std::set<std::string>& reachable) {
    // Reachability starts from the entry and from every identifier named in a global initialiser,
    // then follows each reached function's referenced names through a work list. Names that are
    // not functions are harmless members of the set. Overloads share a name, so they are kept or
    // blanked together.
    reachable = {entry};
    std::vector<std::string> work = {entry};
    for (const std::string& r : effect.globalReferences)
        if (reachable.insert(r).second) work.push_back(r);
    while (!work.empty()) {
        std::string name = work.back();
        work.pop_back();
        for (const auto& f : effect.functionDefs)
            if (f.name == name)
                for (const std::string& r : f.referenced)
                    if (reachable.insert(r).second) work.push_back(r);
    }
    std::vector<std::pair<size_t, size_t>> removed;
    for (const auto& f : effect.functionDefs)
        if (!reachable.count(f.name)) {
            removed.push_back({f.begin, f.end});
            // Blanking keeps newlines, so offsets and line numbers outside the function do not
            // move and later edits still apply.
            for (size_t i = f.begin; i < f.end; ++i)
                if (text[i] != '\n') text[i] = ' ';
        }
    return removed;
}

// Renames the semantics of the entry's interface, through the structs it passes, to the ones
// glslang maps for the stage.
struct InterfaceRenamer {
    // Members of one struct are visited once per direction through visited. A struct nested in
    // another, or reached twice, is renamed once for input and once for output.
    const EffectSource& effect;
    Stage stage;
    bool* readsVpos;
    std::vector<StageEdit>& edits;
    std::set<std::pair<std::string, bool>> visited;

    void semantic(const EffectSource::Semantic& s, bool output) {
        if (s.text.empty()) return;
        const std::string to = glslangSemantic(s.text, stage, output);
        // Only an input written as VPOS sets the flag; a pixel POSITION input is renamed to
        // SV_Position without setting it.
        if (stage == Stage::Pixel && !output && s.text == "VPOS" && readsVpos) *readsVpos = true;
        if (!to.empty()) edits.push_back(StageEdit{s.offset, s.length, to});
    }
    void structType(const std::string& type, bool output) {
        if (!visited.insert({type, output}).second) return;
        for (const auto& st : effect.structs)
            if (st.name == type)
                for (const auto& m : st.members) {
                    semantic(m.semantic, output);
                    structType(m.type, output);
                }
    }
    void function(const EffectSource::Function& f) {
        semantic(f.semantic, true);
        structType(f.returnType, true);
        for (const auto& p : f.params) {
            if (p.out) {
                semantic(p.semantic, true);
                structType(p.type, true);
            }
            if (p.in) {
                semantic(p.semantic, false);
                structType(p.type, false);
            }
        }
    }
};

// The entry's edits: bound arguments, face inputs, the in/out wrapper and its renamed semantics.
void editEntry(const EffectSource& effect, Stage stage, const std::string& entry, bool* readsVpos,
               const std::vector<std::string>& args, std::string* compiledEntry, const std::string& text,
               const std::set<std::string>& reachable, std::vector<StageEdit>& edits) {
    // Defaults to the entry itself; the wrapper's name replaces it only when a wrapper is added.
    if (compiledEntry) *compiledEntry = entry;
    // Only the first definition with the entry's name is edited; the loop breaks after it.
    for (const auto& f : effect.functionDefs) {
        if (f.name != entry) continue;
        bindArguments(f, args, edits);
        copyAssignedGlobals(effect, f, reachable, edits);
        if (stage == Stage::Pixel) faceInputs(f, edits);
        std::string wrapper = inoutWrapper(f, stage, args.size());
        if (!wrapper.empty()) {
            // On the last line, so that every line keeps its number.
            const size_t end = text.empty() || text.back() != '\n' ? text.size() : text.size() - 1;
            edits.push_back(StageEdit{end, 0, " " + wrapper});
            if (compiledEntry) *compiledEntry = kInoutEntry;
        }
        InterfaceRenamer{effect, stage, readsVpos, edits, {}}.function(f);
        break;
    }
}

// A plain 'sampler' needs its dimension spelled out.
void spellPlainSamplers(const EffectSource& effect, std::vector<StageEdit>& edits) {
    // Gives every plain sampler parameter the type of the dimension inferSamplerTypes found, or
    // sampler2D.
    for (const Parameter& p : effect.parameters) {
        if (p.type != BaseType::Sampler || p.typeName != "sampler") continue;
        const char* spelled = p.samplerDimension == 6 ? "samplerCUBE" : p.samplerDimension == 3 ? "sampler3D"
                              : p.samplerDimension == 1 ? "sampler1D" : "sampler2D";
        if (p.typeLength == 0) continue;
        bool dup = false;
        // Names declared together, as in `sampler a, b;`, share one type token; a second edit at
        // the same offset would replace it twice.
        for (const StageEdit& e : edits) dup = dup || e.offset == p.typeOffset;
        if (!dup) edits.push_back(StageEdit{p.typeOffset, p.typeLength, spelled});
    }
}

// Applies the edits from the back, so that earlier offsets stay valid; none lands in a blanked
// function.
void applyEdits(std::string& text, std::vector<StageEdit>& edits, const std::vector<std::pair<size_t, size_t>>& removed) {
    // Edits are applied from the highest offset down. Edits at equal offsets keep their push
    // order, so of several insertions at one offset, the one pushed last appears first in the
    // text. Edits that fall inside a blanked function are dropped.
    std::stable_sort(edits.begin(), edits.end(), [](const StageEdit& a, const StageEdit& b) { return a.offset > b.offset; });
    for (const StageEdit& e : edits) {
        bool inRemoved = false;
        for (const auto& r : removed) inRemoved = inRemoved || (e.offset >= r.first && e.offset < r.second);
        if (!inRemoved) text.replace(e.offset, e.length, e.text);
    }
}

}  // namespace

std::string stageSource(const EffectSource& effect, Stage stage, const std::string& entry, bool* readsVpos,
                        const std::vector<std::string>& args, std::string* compiledEntry) {
    // Cleared first, so only InterfaceRenamer can set it.
    if (readsVpos) *readsVpos = false;
    std::string text = effect.hlsl;
    std::set<std::string> reachable;
    // Blanking runs before the edits are built, yet all offsets stay valid because blanking
    // changes no length.
    const std::vector<std::pair<size_t, size_t>> removed = blankUnreachableFunctions(effect, entry, text, reachable);
    std::vector<StageEdit> edits;
    editEntry(effect, stage, entry, readsVpos, args, compiledEntry, text, reachable, edits);
    spellPlainSamplers(effect, edits);
    applyEdits(text, edits, removed);
    return text;
}

std::string stageSource(const EffectSource& effect, Stage stage, const ShaderBinding& binding, bool* readsVpos,
                        std::string* compiledEntry) {
    // HLSL bindings take the entry-point path with their compile arguments.
    if (binding.asmShader < 0) return stageSource(effect, stage, binding.entry, readsVpos, binding.args, compiledEntry);
    // Every function goes; the translated shader takes the place of its block.
    const AsmShader& shader = effect.asmShaders[static_cast<size_t>(binding.asmShader)];
    std::string text = effect.hlsl;
    std::set<std::string> reachable;
    // No function bears the assembly entry's name, so only functions named in global initialisers
    // survive.
    const std::vector<std::pair<size_t, size_t>> removed = blankUnreachableFunctions(effect, kAsmEntry, text, reachable);
    const int lines = static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(shader.begin),
                                                  text.begin() + static_cast<std::ptrdiff_t>(shader.end), '\n')) + 1;
    std::string translated;
    for (const std::string& line : asmHlsl(effect, shader, binding, lines, readsVpos))
        translated += (translated.empty() ? "" : "\n") + line;
    // The block's range was blanked with its technique or shader variable, so the translated
    // function takes the place of spaces.
    std::vector<StageEdit> edits = {{shader.begin, shader.end - shader.begin, translated}};
    spellPlainSamplers(effect, edits);
    applyEdits(text, edits, removed);
    if (compiledEntry) *compiledEntry = kAsmEntry;
    return text;
}

}  // namespace fx
