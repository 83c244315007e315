// D3DX effect stand-in over the GL device (see d3dx9effect.h for what it covers and leaves out).
// An effect file is preprocessed, split by the effect parser, each entry point compiled once to
// SPIR-V, and each pass linked into one GL program. Parameter writes go straight into a CPU copy
// of the effect's std140 global block, which reaches GL at BeginPass/CommitChanges only when
// something changed.
#include "platform/d3dx9effect.h"
#include "platform/file_text.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3d9_gl.h"
#include "platform/d3d9_refcounted.h"
#include "platform/effect_parser.h"
#include "platform/effect_preprocessor.h"
#include "platform/hlsl_compiler.h"
#include "platform/program_cache.h"

namespace {

// ---- ID3DXBuffer ----------------------------------------------------------------------------

class Buffer final : public d3d9gl::RefCounted<ID3DXBuffer> {
public:
    // The buffer's size is fixed when it is made, and every byte starts at zero.
    explicit Buffer(size_t bytes) : data_(bytes, 0) {}
    LPVOID GetBufferPointer() override { return data_.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(data_.size()); }

private:
    std::vector<char> data_;
};

// Copies the text together with its terminating NUL, so callers can read GetBufferPointer as a C
// string. GetBufferSize counts that NUL, so "ab" gives a size of 3.
ID3DXBuffer* textBuffer(const std::string& text) {
    Buffer* b = new Buffer(text.size() + 1);
    std::memcpy(b->GetBufferPointer(), text.c_str(), text.size() + 1);
    return b;
}

// ---- The effect -----------------------------------------------------------------------------

// Name hash over 8-byte words: with the length it is the whole cost of a lookup besides one
// memcmp, a few nanoseconds for the demo's names.
inline uint32_t hashName(const char* s, size_t length) {
    // The length is mixed into the seed. Without it, names whose tails differ only by leading zero
    // bytes would fold to the same tail word.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ length;
    size_t i = 0;
    // Whole 8-byte words are read through memcpy, so names need no alignment. For an 11-character
    // name, one word covers bytes 0 to 7 and the tail loop takes the last 3.
    for (; i + 8 <= length; i += 8) {
        uint64_t w;
        std::memcpy(&w, s + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    uint64_t tail = 0;
    // Packs the 0 to 7 leftover bytes into one word, first byte highest. When the length is a
    // multiple of 8, the tail is 0 and is still mixed in.
    for (; i < length; ++i) tail = (tail << 8) | static_cast<unsigned char>(s[i]);
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    // Only the low 32 bits are kept. They go into hashes_, and their low bits, masked by
    // slotMask_, choose the first probe slot.
    return static_cast<uint32_t>(h);
}

// Maps a semantic name without its index, such as "TEXCOORD", to the Direct3D declaration usage.
// It returns -1 for any other name. The match is exact and case-sensitive, so "POSITION" does not
// match "POSITIONT" and "texcoord" matches nothing.
int declUsage(const std::string& semantic) {
    static const std::pair<const char*, int> usages[] = {
        {"POSITION", D3DDECLUSAGE_POSITION}, {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT},
        {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES}, {"NORMAL", D3DDECLUSAGE_NORMAL},
        {"PSIZE", D3DDECLUSAGE_PSIZE}, {"TEXCOORD", D3DDECLUSAGE_TEXCOORD},
        {"TANGENT", D3DDECLUSAGE_TANGENT}, {"BINORMAL", D3DDECLUSAGE_BINORMAL},
        {"TESSFACTOR", D3DDECLUSAGE_TESSFACTOR}, {"POSITIONT", D3DDECLUSAGE_POSITIONT},
        {"COLOR", D3DDECLUSAGE_COLOR}, {"FOG", D3DDECLUSAGE_FOG},
        {"DEPTH", D3DDECLUSAGE_DEPTH}, {"SAMPLE", D3DDECLUSAGE_SAMPLE}};
    for (const auto& u : usages)
        if (semantic == u.first) return u.second;
    return -1;
}

// One per effect parameter, built in buildParameters from the parser's description. member,
// offsets, contiguous and kind are filled only by buildGlobalBlock, and only when the global block
// has a member of the same name.
struct ParameterRuntime {
    fx::Parameter info;
    std::vector<float> values;  // valueCount() floats, row by row
    // A reference is held on the texture. SetTexture releases the old one when it is replaced, and
    // the destructor releases the last one.
    IDirect3DBaseTexture9* texture = nullptr;
    const fx::UniformMember* member = nullptr;  // its place in the global block, if any
    std::vector<uint32_t> offsets;               // block offset of each value; kNoOffset: not in the block
    bool contiguous = false;                     // float values packed one after another
    // The scalar kind of the block member. store uses it to choose how a value is converted before
    // it goes into the block.
    fx::ScalarKind kind = fx::ScalarKind::Float;
    int textureParam = -1;                      // samplers: the texture parameter they read
};

// Int and uint parameters keep their 32-bit values bit for bit in the value slots.
bool integer(const ParameterRuntime& p) {
    // Only Int and Uint count here. Bool parameters keep 0.0f or 1.0f as ordinary floats.
    return p.info.type == fx::BaseType::Int || p.info.type == fx::BaseType::Uint;
}

// Marks a value with no place in the block. This happens when it lies beyond the member's rows,
// columns or elements, or would end past the block.
constexpr uint32_t kNoOffset = 0xFFFFFFFFu;
constexpr size_t kMaxSamplerUnits = 16;  // the sampler stages of a Direct3D 9 pixel shader

// Declared ahead because buildGlobalBlock calls it before its definition.
void placeValues(ParameterRuntime& p, size_t blockSize);

// unit is the sampler's position in the pass's list. The same number is the texture stage passed
// to SetTexture and SetSamplerState, and the value written into the GLSL sampler uniform.
struct SamplerUnit {
    int param;  // the sampler parameter
    DWORD unit;
};

// One per pass of a technique. Its handle string's address is the pass handle that callers get
// back, and pass() looks passes up by that address.
struct PassRuntime {
    fx::Pass info;
    std::string handle;  // unique handle string: "technique.pass#index"
    // It stays 0 until a program is linked or loaded. The destructor deletes only non-zero
    // programs.
    GLuint program = 0;
    std::vector<SamplerUnit> samplers;
    const std::string* vertexGlsl = nullptr;  // the sources, kept as the keys of Effect::shaders_
    const std::string* pixelGlsl = nullptr;
};

// The address of name's characters is the technique handle handed out by GetTechnique and
// GetTechniqueByName.
struct TechniqueRuntime {
    std::string name;
    std::vector<PassRuntime> passes;
    // What Begin saves and End restores.
    std::vector<D3DRENDERSTATETYPE> renderStates;
    // Each entry pairs a sampler unit with one sampler state type.
    std::vector<std::pair<DWORD, D3DSAMPLERSTATETYPE>> samplerStates;
};

// A reference-counted effect that holds a reference on its device from construction to
// destruction. Parameter state, the block image and pass selection all live here.
class Effect final : public d3d9gl::RefCounted<ID3DXEffect> {
public:
    // The reference taken here is released as the last step of the destructor.
    explicit Effect(IDirect3DDevice9* device) : device_(device) { device_->AddRef(); }

    // Builds everything; on failure the messages say why and the effect is to be released.
    // `cache` (may be null) gives passes translated before and takes those translated now.
    bool build(const fx::PreprocessedSource& src, const fx::EffectSource& source, bool optimize,
               std::vector<fx::Diagnostic>& errors, fx::ProgramCacheEntry* cache);

    // The creator string is fixed. Functions is the number of functions the parser found in the
    // source.
    HRESULT GetDesc(D3DXEFFECT_DESC* desc) override {
        if (!desc) return D3DERR_INVALIDCALL;
        desc->Creator = "orlunde effect compiler";
        desc->Parameters = static_cast<UINT>(params_.size());
        desc->Techniques = static_cast<UINT>(techniques_.size());
        desc->Functions = functionCount_;
        return D3D_OK;
    }
    HRESULT GetParameterDesc(D3DXHANDLE handle, D3DXPARAMETER_DESC* desc) override;
    // Annotations are not kept, so the count is always 0. A technique can be named by its handle
    // or by its name string, because technique() accepts both.
    HRESULT GetTechniqueDesc(D3DXHANDLE handle, D3DXTECHNIQUE_DESC* desc) override {
        int t = technique(handle);
        if (t < 0 || !desc) return D3DERR_INVALIDCALL;
        desc->Name = techniques_[t].name.c_str();
        desc->Passes = static_cast<UINT>(techniques_[t].passes.size());
        desc->Annotations = 0;
        return D3D_OK;
    }
    // The shader entry and profile strings come from the parsed pass. They point into the effect,
    // so they stay valid while it lives.
    HRESULT GetPassDesc(D3DXHANDLE handle, D3DXPASS_DESC* desc) override {
        const PassRuntime* p = pass(handle);
        if (!p || !desc) return D3DERR_INVALIDCALL;
        desc->Name = p->info.name.c_str();
        desc->Annotations = 0;
        desc->VertexShaderEntry = p->info.vertex.entry.c_str();
        desc->VertexShaderProfile = p->info.vertex.profile.c_str();
        desc->PixelShaderEntry = p->info.pixel.entry.c_str();
        desc->PixelShaderProfile = p->info.pixel.profile.c_str();
        desc->States = static_cast<UINT>(p->info.states.size());
        return D3D_OK;
    }
    // index runs over the pass's state assignments in parse order. State and Value are the numbers
    // that BeginPass passes to SetRenderState.
    HRESULT GetPassState(D3DXHANDLE handle, UINT index, D3DXPASS_STATE* state) override {
        const PassRuntime* p = pass(handle);
        if (!p || !state || index >= p->info.states.size()) return D3DERR_INVALIDCALL;
        const fx::StateAssignment& s = p->info.states[index];
        state->Name = s.name.c_str();
        state->ValueText = s.valueText.c_str();
        state->State = s.state;
        state->Value = s.value;
        return D3D_OK;
    }
    // Only top-level parameters can be listed, so any non-null parent gives null. The handle is
    // the address of the parameter's name characters, which parameter() also accepts as a plain
    // name.
    D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) override {
        if (parent || index >= params_.size()) return nullptr;
        return params_[index].info.name.c_str();
    }
    // A name found in the hash table comes back as its own stored string, so the handle stays
    // valid for the effect's life.
    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override {
        int i = parent ? -1 : parameter(name);
        return i < 0 ? nullptr : params_[i].info.name.c_str();
    }
    // The index is the technique's position in the source.
    D3DXHANDLE GetTechnique(UINT index) override {
        return index < techniques_.size() ? techniques_[index].name.c_str() : nullptr;
    }
    // A linear scan that returns the first technique with that name.
    D3DXHANDLE GetTechniqueByName(LPCSTR name) override {
        if (!name) return nullptr;
        for (const TechniqueRuntime& t : techniques_)
            if (t.name == name) return t.name.c_str();
        return nullptr;
    }
    // Pass handles must come from here or from GetPassByName, because pass() compares addresses
    // only.
    D3DXHANDLE GetPass(D3DXHANDLE handle, UINT index) override {
        int t = technique(handle);
        if (t < 0 || index >= techniques_[t].passes.size()) return nullptr;
        return techniques_[t].passes[index].handle.c_str();
    }
    D3DXHANDLE GetPassByName(D3DXHANDLE handle, LPCSTR name) override {
        int t = technique(handle);
        if (t < 0 || !name) return nullptr;
        for (const PassRuntime& p : techniques_[t].passes)
            if (p.info.name == name) return p.handle.c_str();
        return nullptr;
    }

    // For texture and sampler parameters, the data holds a texture pointer value and goes through
    // SetTexture, which takes its own reference. Other data is handed to the parameter-level write
    // as raw 32-bit slots, so int parameters receive integer bits unconverted. An odd byte count
    // drops its remainder: 6 bytes write one value.
    HRESULT SetValue(D3DXHANDLE handle, LPCVOID data, UINT bytes) override {
        int i = parameter(handle);
        if (i < 0 || !data) return D3DERR_INVALIDCALL;
        ParameterRuntime& p = params_[i];
        if (p.info.type == fx::BaseType::Texture || p.info.type == fx::BaseType::Sampler) {
            if (bytes < sizeof(void*)) return D3DERR_INVALIDCALL;
            IDirect3DBaseTexture9* t = nullptr;
            std::memcpy(&t, data, sizeof t);
            return SetTexture(handle, t);
        }
        return write(p, static_cast<const float*>(data), bytes / 4);
    }
    // For texture and sampler parameters, the caller receives an added reference, or null.
    // Otherwise it gets the raw slots, up to bytes/4 of them, with int parameters as their integer
    // bits. Any rest of the caller's buffer is left untouched.
    HRESULT GetValue(D3DXHANDLE handle, LPVOID data, UINT bytes) override {
        int i = parameter(handle);
        if (i < 0 || !data) return D3DERR_INVALIDCALL;
        const ParameterRuntime& p = params_[i];
        if (p.info.type == fx::BaseType::Texture || p.info.type == fx::BaseType::Sampler) {
            if (bytes < sizeof(void*)) return D3DERR_INVALIDCALL;
            if (p.texture) p.texture->AddRef();
            std::memcpy(data, &p.texture, sizeof p.texture);
            return D3D_OK;
        }
        size_t n = std::min<size_t>(bytes / 4, p.values.size());
        std::memcpy(data, p.values.data(), n * 4);
        return D3D_OK;
    }
    // The handle-level write converts 1.0f to the integer 1 for int parameters.
    HRESULT SetBool(D3DXHANDLE handle, BOOL value) override {
        float v = value ? 1.0f : 0.0f;
        return write(handle, &v, 1);
    }
    // For int and uint parameters, the integer's bits go in directly. Any other parameter, or an
    // unknown handle, takes the float path, where the handle-level write rejects unknown names. A
    // float keeps integers exactly only up to 2^24, so 16777217 is stored as 16777216.
    HRESULT SetInt(D3DXHANDLE handle, INT value) override {
        int i = parameter(handle);
        if (i < 0 || !integer(params_[i])) {
            float v = static_cast<float>(value);
            return write(handle, &v, 1);
        }
        float bits;
        std::memcpy(&bits, &value, 4);
        return write(params_[i], &bits, 1);
    }
    // Reads the first value only. Int parameters return their stored bits, and others truncate the
    // float, so 2.7 gives 2.
    HRESULT GetInt(D3DXHANDLE handle, INT* value) override {
        int i = parameter(handle);
        if (i < 0 || !value || params_[i].values.empty()) return D3DERR_INVALIDCALL;
        if (integer(params_[i])) std::memcpy(value, params_[i].values.data(), 4);
        else *value = static_cast<INT>(params_[i].values[0]);
        return D3D_OK;
    }
    // The pointer refers to the parsed text inside the effect and lives as long as the effect.
    HRESULT GetString(D3DXHANDLE handle, LPCSTR* value) override {
        int i = parameter(handle);
        if (i < 0 || !value || params_[i].info.type != fx::BaseType::String) return D3DERR_INVALIDCALL;
        *value = params_[i].info.text.c_str();
        return D3D_OK;
    }
    HRESULT SetFloat(D3DXHANDLE handle, FLOAT value) override { return write(handle, &value, 1); }
    // Goes through GetFloatArray so that int parameters come back converted to float.
    HRESULT GetFloat(D3DXHANDLE handle, FLOAT* value) override { return GetFloatArray(handle, value, 1); }
    HRESULT SetFloatArray(D3DXHANDLE handle, const FLOAT* values, UINT count) override {
        if (!values) return D3DERR_INVALIDCALL;
        return write(handle, values, count);
    }
    // Copies at most count values, and fewer when the parameter holds fewer. Int parameters are
    // read back as signed integers and converted, so stored bits of 3 give 3.0f.
    HRESULT GetFloatArray(D3DXHANDLE handle, FLOAT* values, UINT count) override {
        int i = parameter(handle);
        if (i < 0 || !values || params_[i].values.empty()) return D3DERR_INVALIDCALL;
        size_t n = std::min<size_t>(count, params_[i].values.size());
        if (integer(params_[i])) {
            for (size_t k = 0; k < n; ++k) {
                int32_t bits;
                std::memcpy(&bits, &params_[i].values[k], 4);
                values[k] = static_cast<float>(bits);
            }
            return D3D_OK;
        }
        std::memcpy(values, params_[i].values.data(), n * 4);
        return D3D_OK;
    }
    // A null matrix is rejected here, before any lookup.
    HRESULT SetMatrix(D3DXHANDLE handle, const D3DMATRIX* matrix) override {
        return matrix ? SetMatrixArray(handle, matrix, 1) : D3DERR_INVALIDCALL;
    }
    HRESULT GetMatrix(D3DXHANDLE handle, D3DMATRIX* matrix) override;
    HRESULT SetMatrixArray(D3DXHANDLE handle, const D3DMATRIX* matrices, UINT count) override;
    // Setting the texture already held returns early without marking anything, so no rebinding
    // follows. The new reference is taken before the old one is dropped. texturesDirty_ makes the
    // next CommitChanges rebind the stages.
    HRESULT SetTexture(D3DXHANDLE handle, IDirect3DBaseTexture9* texture) override {
        int i = parameter(handle);
        if (i < 0) return D3DERR_INVALIDCALL;
        ParameterRuntime& p = params_[i];
        if (p.info.type != fx::BaseType::Texture && p.info.type != fx::BaseType::Sampler) return D3DERR_INVALIDCALL;
        if (p.texture == texture) return D3D_OK;
        if (texture) texture->AddRef();
        if (p.texture) p.texture->Release();
        p.texture = texture;
        texturesDirty_ = true;
        return D3D_OK;
    }

    // It is null when the effect has no techniques. current_ starts at 0, the first technique.
    D3DXHANDLE GetCurrentTechnique() override {
        return current_ < techniques_.size() ? techniques_[current_].name.c_str() : nullptr;
    }
    // Refused between Begin and End, because End restores states through the current technique's
    // lists.
    HRESULT SetTechnique(D3DXHANDLE handle) override {
        int t = technique(handle);
        if (t < 0 || begun_) return D3DERR_INVALIDCALL;
        current_ = static_cast<size_t>(t);
        return D3D_OK;
    }
    HRESULT Begin(UINT* passes, DWORD flags) override;
    HRESULT BeginPass(UINT pass) override;
    // Only valid inside BeginPass/EndPass. A changed block goes to a fresh uniform region, and a
    // texture change rebinds the active pass's stages.
    HRESULT CommitChanges() override {
        if (active_ == nullptr) return D3DERR_INVALIDCALL;
        if (blockDirty_) upload();
        if (texturesDirty_) bindSamplers(*active_);
        return D3D_OK;
    }
    // Render and sampler states stay as the pass set them. Only End restores the saved ones.
    HRESULT EndPass() override {
        if (active_ == nullptr) return D3DERR_INVALIDCALL;
        active_ = nullptr;
        return D3D_OK;
    }
    HRESULT End() override;

    // When the sampler names a texture, index 0 is a made-up "Texture" entry and the sampler
    // states follow from 1. With a texture and two states, indices 0 to 2 are valid and 3 fails.
    HRESULT GetSamplerStateDesc(D3DXHANDLE handle, UINT index, D3DXPASS_STATE* state) override {
        int i = parameter(handle);
        if (i < 0 || !state || params_[i].info.type != fx::BaseType::Sampler) return D3DERR_INVALIDCALL;
        const fx::Parameter& p = params_[i].info;
        if (!p.samplerTexture.empty()) {
            if (index == 0) {
                *state = D3DXPASS_STATE{"Texture", p.samplerTexture.c_str(), 0, 0};
                return D3D_OK;
            }
            --index;
        }
        if (index >= p.samplerStates.size()) return D3DERR_INVALIDCALL;
        const fx::StateAssignment& s = p.samplerStates[index];
        *state = D3DXPASS_STATE{s.name.c_str(), s.valueText.c_str(), s.state, s.value};
        return D3D_OK;
    }

    // The caller owns the added reference.
    HRESULT GetDevice(IDirect3DDevice9** device) override {
        if (!device) return D3DERR_INVALIDCALL;
        device_->AddRef();
        *device = device_;
        return D3D_OK;
    }

    // The GLSL sources are set only when the pass was compiled from GLSL in this run. A program
    // restored from the cache's binary leaves them null, and the call then fails.
    HRESULT passGlsl(D3DXHANDLE handle, LPCSTR* vertex, LPCSTR* pixel) const {
        const PassRuntime* p = pass(handle);
        if (!p || !p->vertexGlsl || !p->pixelGlsl) return D3DERR_INVALIDCALL;
        if (vertex) *vertex = p->vertexGlsl->c_str();
        if (pixel) *pixel = p->pixelGlsl->c_str();
        return D3D_OK;
    }

private:
    // Private: the effect goes away only through its reference count.
    ~Effect() override;

    // Linear probing from the hash's slot. An empty slot (-1) ends the search, and since the table
    // is never more than half full one is always reached. The stored hash and the length are
    // compared before the bytes.
    int parameter(const char* name) const {
        if (!name || slots_.empty()) return -1;
        const size_t length = std::strlen(name);
        const uint32_t h = hashName(name, length);
        for (uint32_t s = h & slotMask_;; s = (s + 1) & slotMask_) {
            int i = slots_[s];
            if (i < 0) return -1;
            const std::string& n = params_[i].info.name;
            if (hashes_[i] == h && n.size() == length && std::memcmp(n.data(), name, length) == 0) return i;
        }
    }
    // Handles handed out by this effect match on address first. Failing that, the handle is
    // compared as a name, so callers may pass plain technique names.
    int technique(D3DXHANDLE handle) const {
        if (!handle) return -1;
        for (size_t t = 0; t < techniques_.size(); ++t)
            if (techniques_[t].name.c_str() == handle) return static_cast<int>(t);
        for (size_t t = 0; t < techniques_.size(); ++t)
            if (techniques_[t].name == handle) return static_cast<int>(t);
        return -1;
    }
    // Matches on address only. A separate string with the same "technique.pass#index" text is not
    // found.
    const PassRuntime* pass(D3DXHANDLE handle) const {
        for (const TechniqueRuntime& t : techniques_)
            for (const PassRuntime& p : t.passes)
                if (p.handle.c_str() == handle) return &p;
        return nullptr;
    }

    // Float values, converted for int parameters.
    HRESULT write(D3DXHANDLE handle, const float* values, size_t count) {
        // Int parameters get each float converted to an int, with the int's bits stored. Every
        // other parameter takes the floats as given.
        int i = parameter(handle);
        if (i < 0) return D3DERR_INVALIDCALL;
        if (!integer(params_[i])) return write(params_[i], values, count);
        std::vector<float> bits(count);
        for (size_t k = 0; k < count; ++k) {
            // Truncated as a cast would be, out-of-range and NaN values saturated instead of undefined.
            const float v = std::isnan(values[k]) ? 0.0f : std::clamp(values[k], -2147483648.0f, 2147483520.0f);
            const int32_t n = static_cast<int32_t>(v);
            std::memcpy(&bits[k], &n, 4);
        }
        return write(params_[i], bits.data(), count);
    }
    // first is the index of the first value to replace. SetMatrixArray uses it to place matrix k
    // at k times the values per matrix.
    HRESULT write(ParameterRuntime& p, const float* values, size_t count, size_t first = 0);
    void store(const ParameterRuntime& p, size_t first, size_t count);
    // The block goes into a fresh region of the device's uniform ring, bound at point 0 for the
    // draws that follow; draws issued before keep reading the region of their time.
    void upload() {
        // slice_ remembers the region, so BeginPass can bind it again without uploading while it
        // has not been reused.
        d3d9glUploadUniformBlock(device_, 0, block_.data(), static_cast<unsigned>(block_.size()), &slice_);
        blockDirty_ = false;
    }
    void bindSamplers(const PassRuntime& pass);
    // The shader object compiled from source, shared by the passes; key receives the stored source.
    GLuint glShader(GLenum type, const std::string& source, std::string& log, const std::string** key);

    // The steps of build.
    struct Build;
    void buildParameters(const fx::EffectSource& source);
    bool linkSamplerTextures(Build& b);
    bool buildPass(Build& b, const fx::Technique& t, size_t index, PassRuntime& pr);
    bool translatePass(Build& b, const fx::Pass& p, fx::GlslStage& gv, fx::GlslStage& gp);
    bool linkProgram(Build& b, const fx::Pass& p, const fx::GlslStage& gv, const fx::GlslStage& gp,
                     PassRuntime& pr);
    bool linkFromGlsl(Build& b, const fx::Pass& p, const fx::GlslStage& gv, const fx::GlslStage& gp,
                      PassRuntime& pr);
    bool assignSamplerUnits(Build& b, const fx::Pass& p, const fx::GlslStage& gv, const fx::GlslStage& gp,
                            PassRuntime& pr);
    void recordSavedStates(TechniqueRuntime& tr, const PassRuntime& pr);
    void buildGlobalBlock();

    IDirect3DDevice9* device_;
    std::vector<ParameterRuntime> params_;
    // Same order as params_: hashes_[i] is the hash of params_[i]'s name.
    std::vector<uint32_t> hashes_;
    // Each slot holds an index into params_, or -1 when it is empty. Its size is a power of two.
    std::vector<int> slots_;
    uint32_t slotMask_ = 0;
    std::vector<TechniqueRuntime> techniques_;
    UINT functionCount_ = 0;
    // An index into techniques_. It stays out of range when there are none, and Begin then fails.
    size_t current_ = 0;

    // Copied from the first stage of the first pass that has a global block. Every later block
    // must match it exactly.
    fx::UniformBlock layout_;
    // It stays empty when no pass uses a global block, and BeginPass then uploads nothing.
    std::vector<uint8_t> block_;
    D3d9glUniformSlice slice_;  // where the block was last uploaded
    // Both dirty flags start true, so the first pass uploads the block and binds its textures.
    bool blockDirty_ = true;
    bool texturesDirty_ = true;

    bool begun_ = false;
    bool restore_ = false;
    // Non-null only between BeginPass and EndPass or End. CommitChanges and EndPass require it.
    const PassRuntime* active_ = nullptr;
    // Filled by Begin in the order of the current technique's state lists. End writes them back in
    // the same order.
    std::vector<DWORD> savedRender_, savedSampler_;
    // Identical GLSL text compiles to one shader object, shared by every pass that uses it.
    std::map<std::string, GLuint> shaders_;  // GL shader objects by source, shared by passes
};

// Each program is dropped from the device's records before it is deleted. Shaders go after the
// programs; they were already detached after linking.
Effect::~Effect() {
    for (TechniqueRuntime& t : techniques_)
        for (PassRuntime& p : t.passes)
            if (p.program) {
                d3d9glForgetProgram(device_, p.program);
                glDeleteProgram(p.program);
            }
    for (auto& s : shaders_) glDeleteShader(s.second);
    for (ParameterRuntime& p : params_)
        if (p.texture) p.texture->Release();
    device_->Release();
}

// On a hit, key is pointed at the stored map key. std::map keys never move, so the pointers saved
// in PassRuntime stay valid. On failure, the info log goes to log and the shader is deleted.
// Nothing is stored, so a later call with the same source compiles it again.
GLuint Effect::glShader(GLenum type, const std::string& source, std::string& log, const std::string** key) {
    auto it = shaders_.find(source);
    if (it != shaders_.end()) {
        *key = &it->first;
        return it->second;
    }
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // At least one byte, so data() is writable even when the driver reports an empty log.
        // c_str() then cuts the copy at the log's NUL.
        std::string text(static_cast<size_t>(std::max(length, 1)), '\0');
        glGetShaderInfoLog(shader, length, nullptr, text.data());
        log = text.c_str();
        glDeleteShader(shader);
        return 0;
    }
    *key = &shaders_.emplace(source, shader).first->first;
    return shader;
}

// What building one effect needs besides the effect itself: its source, the diagnostics, and
// the SPIR-V of each entry point compiled so far (one compilation per stage, entry point and
// argument list, shared by the passes).
struct Effect::Build {
    const fx::PreprocessedSource& src;
    const fx::EffectSource& source;
    bool optimize;
    std::vector<fx::Diagnostic>& errors;
    // The key is the stage number and the specialised string built in compiled(), so equal
    // bindings in different passes share one result.
    std::map<std::pair<int, std::string>, fx::SpirvShader> spirv;
    bool haveLayout = false;
    fx::ProgramCacheEntry* cache = nullptr;
    size_t passIndex = 0;  // the pass being built, counted over every technique

    // Turns a line of the preprocessed text back into the original file and line.
    fx::Diagnostic locate(int line, int column, const std::string& message) const {
        fx::SourceLine where = src.locate(line);
        return fx::Diagnostic{src.files[where.file], where.line, column, message, false};
    }
    bool fail(int line, int column, const std::string& message) {
        errors.push_back(locate(line, column, message));
        return false;
    }
    // The compiled entry point of a binding, null (with the messages in errors) on failure.
    const fx::SpirvShader* compiled(fx::Stage stage, const fx::ShaderBinding& b) {
        // The key text is the entry point, then each argument on its own line; "main" with
        // arguments "1" and "2" gives "main\n1\n2". Assembly blocks add their block index, each
        // constant register with its parameter and values, and each sampler.
        std::string specialised = b.entry;
        for (const std::string& a : b.args) specialised += "\n" + a;
        if (b.asmShader >= 0) {  // each block, with the registers its pass binds
            specialised += "\n" + std::to_string(b.asmShader);
            for (const fx::ConstantState& c : b.constants) {
                specialised += "\n" + std::string(1, c.file) + std::to_string(c.reg) + "=" + c.parameter;
                for (float v : c.values) {
                    uint32_t bits;
                    // The float's exact bits are used, not decimal text, so only identical
                    // constants share a compilation.
                    std::memcpy(&bits, &v, 4);
                    specialised += " " + std::to_string(bits);
                }
            }
            for (const std::string& sampler : b.samplers) specialised += "\ns=" + sampler;
        }
        auto key = std::make_pair(static_cast<int>(stage), specialised);
        auto it = spirv.find(key);
        if (it != spirv.end()) return &it->second;
        fx::SpirvShader s;
        // Errors that carry no position of their own are reported at the binding's line and
        // column.
        fx::Diagnostic fallback = locate(b.line, b.column, "");
        bool vpos = false;
        std::string entry;
        const std::string text = fx::stageSource(source, stage, b, &vpos, &entry);
        // A failure is not stored, so a later pass with the same binding compiles it again and
        // reports again.
        if (!fx::compileHlsl(text, stage, entry, src, fallback, optimize, s, errors)) return nullptr;
        s.entry = b.entry;
        s.vposFromPixelCentre = vpos;
        // Map elements keep their address, so the returned pointer stays valid as more entry
        // points are added.
        return &spirv.emplace(key, std::move(s)).first->second;
    }
};

bool Effect::build(const fx::PreprocessedSource& src, const fx::EffectSource& source, bool optimize,
                   std::vector<fx::Diagnostic>& errors, fx::ProgramCacheEntry* cache) {
    // The spirv map starts empty, and the cache is attached on the next line.
    Build b{src, source, optimize, errors, {}};
    b.cache = cache;
    functionCount_ = static_cast<UINT>(source.functions.size());
    // An effect without techniques is valid (parameters only); it has no current technique.
    buildParameters(source);
    // Runs after buildParameters, because it looks names up through the table built there.
    if (!linkSamplerTextures(b)) return false;
    // Techniques and passes are stored as they are built, so that the destructor frees the GL
    // objects of a build that fails half way.
    techniques_.reserve(source.techniques.size());
    for (const fx::Technique& t : source.techniques) {
        techniques_.emplace_back();
        TechniqueRuntime& tr = techniques_.back();
        tr.name = t.name;
        tr.passes.reserve(t.passes.size());
        for (size_t pi = 0; pi < t.passes.size(); ++pi) {
            tr.passes.emplace_back();
            // The pass is already in the vector, so a program linked before a later failure is
            // still deleted by the destructor.
            if (!buildPass(b, t, pi, tr.passes.back())) return false;
            // Recorded only after the pass has its sampler units, because the saved sampler states
            // are keyed by unit.
            recordSavedStates(tr, tr.passes.back());
        }
    }
    // Runs after every pass, so layout_ is final. When no pass had a global block, block_ stays
    // empty and nothing is ever uploaded.
    if (b.haveLayout) buildGlobalBlock();
    return true;
}

// Parameters with their default values, and their name table (open addressing, at most half full).
void Effect::buildParameters(const fx::EffectSource& source) {
    // Textures, samplers, structs and strings get no values. write therefore rejects them through
    // its check for empty values.
    for (const fx::Parameter& p : source.parameters) {
        ParameterRuntime r;
        r.info = p;
        if (p.type != fx::BaseType::Texture && p.type != fx::BaseType::Sampler && p.type != fx::BaseType::Struct &&
            p.type != fx::BaseType::String) {
            r.values = p.defaults;
            // The defaults are padded with zeros, or cut, to exactly valueCount() slots.
            r.values.resize(static_cast<size_t>(p.valueCount()), 0.0f);
            if (integer(r)) {  // the 32-bit integers themselves, in the float slots
                // The parser's integer defaults overwrite the float slots with their bits, padded
                // with 0 to the same count.
                std::vector<int32_t> bits = p.integers;
                bits.resize(r.values.size(), 0);
                std::memcpy(r.values.data(), bits.data(), bits.size() * 4);
            }
        }
        params_.push_back(std::move(r));
    }
    // The table size is the smallest power of two that is at least 8 and at least twice the
    // parameter count. 3 parameters give 8 slots, and 5 give 16.
    uint32_t slots = 8;
    while (slots < params_.size() * 2) slots *= 2;
    slots_.assign(slots, -1);
    slotMask_ = slots - 1;
    for (size_t i = 0; i < params_.size(); ++i) {
        const std::string& name = params_[i].info.name;
        uint32_t h = hashName(name.data(), name.size());
        hashes_.push_back(h);
        // If two parameters share a name, both are inserted. The earlier one sits earlier on the
        // shared probe sequence, so lookups always find it.
        uint32_t s = h & slotMask_;
        while (slots_[s] >= 0) s = (s + 1) & slotMask_;
        slots_[s] = static_cast<int>(i);
    }
}

// Each sampler that names its texture reads that texture parameter.
bool Effect::linkSamplerTextures(Build& b) {
    // Stops at the first sampler whose named texture is missing or is not a texture parameter. The
    // error sits on the sampler's line, column 1.
    for (ParameterRuntime& p : params_) {
        if (p.info.type != fx::BaseType::Sampler || p.info.samplerTexture.empty()) continue;
        p.textureParam = parameter(p.info.samplerTexture.c_str());
        if (p.textureParam < 0 || params_[p.textureParam].info.type != fx::BaseType::Texture)
            return b.fail(p.info.line, 1, "sampler '" + p.info.name + "' names '" + p.info.samplerTexture +
                                              "', which is not a texture parameter");
    }
    return true;
}

// One pass: its stages compiled and cross-compiled to GLSL (or taken from the program cache),
// the global block's layout checked against the other passes', the GL program linked and its
// samplers given units.
bool Effect::buildPass(Build& b, const fx::Technique& t, size_t index, PassRuntime& pr) {
    // The handle is "technique.pass#index", so two passes with the same name in one technique
    // still get distinct handles.
    const fx::Pass& p = t.passes[index];
    pr.info = p;
    pr.handle = t.name + "." + p.name + "#" + std::to_string(index);
    fx::GlslStage gv, gp;
    // Stages come from the cache by passIndex, which counts passes across all techniques in source
    // order. Only when the cache lacks them are the shaders compiled and translated.
    if (!(b.cache && b.cache->stages(b.passIndex, gv, gp)) && !translatePass(b, p, gv, gp)) return false;
    // One CPU block feeds every program, so each stage's global block must list the same members
    // as the first one seen.
    for (const fx::UniformBlock* block : {&gv.globals, &gp.globals}) {
        if (!block->present) continue;
        if (!b.haveLayout) {
            layout_ = *block;
            b.haveLayout = true;
        } else if (!(block->members == layout_.members)) {
            return b.fail(p.line, 1, "internal error: the global parameters are laid out differently in pass '" +
                                         p.name + "'");
        }
    }
    if (!linkProgram(b, p, gv, gp, pr)) return false;
    // It advances only after a successful link. Since any failure ends the build, the index stays
    // in step with the cache's records.
    ++b.passIndex;
    // Runs after linking, because sampler uniform locations exist only in a linked program.
    return assignSamplerUnits(b, p, gv, gp, pr);
}

bool Effect::translatePass(Build& b, const fx::Pass& p, fx::GlslStage& gv, fx::GlslStage& gp) {
    // Without a vertex shader the pass draws with the fixed-function vertex stage.
    if (!p.pixel.present()) return b.fail(p.line, 1, "pass '" + p.name + "' needs a pixel shader");
    const fx::SpirvShader* vs = p.vertex.present() ? b.compiled(fx::Stage::Vertex, p.vertex) : nullptr;
    const fx::SpirvShader* ps = b.compiled(fx::Stage::Pixel, p.pixel);
    if ((p.vertex.present() && !vs) || !ps) return false;
    // Maps a semantic and its index to the device's attribute location. A semantic that declUsage
    // does not know gives -1.
    auto attrib = [](const std::string& semantic, unsigned usageIndex) {
        int usage = declUsage(semantic);
        return usage < 0 ? -1 : d3d9glAttribLocation(static_cast<unsigned>(usage), usageIndex);
    };
    std::string why;
    // The profile's fourth character is the major shader model. "vs_2_0" gives '2' and sets the
    // flag, and "vs_3_0" does not. A missing or short profile leaves it false.
    const bool belowModel3 = p.vertex.profile.size() > 3 && p.vertex.profile[3] < '3';
    const bool crossed = vs ? fx::crossCompile(*vs, *ps, attrib, gv, gp, why, belowModel3)
                            : fx::crossCompileFixedVertex(*ps, attrib, gv, gp, why);
    // When translation fails, the reason is recorded at the pixel shader's position.
    return crossed || b.fail(p.pixel.line, p.pixel.column, why);
}

bool Effect::linkProgram(Build& b, const fx::Pass& p, const fx::GlslStage& gv, const fx::GlslStage& gp,
                         PassRuntime& pr) {
    // The cache's program binary is tried first. Only without one are the GLSL stages compiled and
    // linked.
    pr.program = b.cache ? b.cache->linkFromBinary(b.passIndex) : 0;
    if (!pr.program && !linkFromGlsl(b, p, gv, gp, pr)) return false;
    // Records the pass's stages and program whichever way it was made. cache.save in create writes
    // them out after a successful build.
    if (b.cache) b.cache->record(b.passIndex, gv, gp, pr.program);
    GLuint blockIndex = glGetUniformBlockIndex(pr.program, fx::kGlobalBlockName);
    // The global block is tied to binding point 0, where upload and BeginPass put the effect's
    // block. Programs without the block get GL_INVALID_INDEX and are left alone.
    if (blockIndex != GL_INVALID_INDEX) glUniformBlockBinding(pr.program, blockIndex, 0);
    return true;
}

bool Effect::linkFromGlsl(Build& b, const fx::Pass& p, const fx::GlslStage& gv, const fx::GlslStage& gp,
                          PassRuntime& pr) {
    std::string log;
    // The pixel stage is compiled only if the vertex stage compiled, so log always holds the first
    // failure.
    GLuint v = glShader(GL_VERTEX_SHADER, gv.source, log, &pr.vertexGlsl);
    GLuint f = v ? glShader(GL_FRAGMENT_SHADER, gp.source, log, &pr.pixelGlsl) : 0;
    if (!v || !f) return b.fail(p.line, 1, "GLSL compilation of pass '" + p.name + "' failed: " + log);
    // On link failure the program stays in pr.program, so the destructor deletes it.
    pr.program = glCreateProgram();
    // Asked before linking, so that the driver keeps what glGetProgramBinary returns.
    if (b.cache) glProgramParameteri(pr.program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    glAttachShader(pr.program, v);
    glAttachShader(pr.program, f);
    glLinkProgram(pr.program);
    GLint ok = 0;
    glGetProgramiv(pr.program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(pr.program, GL_INFO_LOG_LENGTH, &length);
        std::string text(static_cast<size_t>(std::max(length, 1)), '\0');
        glGetProgramInfoLog(pr.program, length, nullptr, text.data());
        return b.fail(p.line, 1, "linking pass '" + p.name + "' failed: " + text.c_str());
    }
    // The shaders remain owned by shaders_ and shared with other passes. Detaching only unhooks
    // them from this program.
    glDetachShader(pr.program, v);
    glDetachShader(pr.program, f);
    return true;
}

// Sampler units, per program, in order of first use.
bool Effect::assignSamplerUnits(Build& b, const fx::Pass& p, const fx::GlslStage& gv, const fx::GlslStage& gp,
                                PassRuntime& pr) {
    // Vertex-stage samplers come first, then pixel-stage samplers not seen before, and units
    // follow that order. A vertex shader using A and a pixel shader using B and A give A unit 0
    // and B unit 1.
    std::vector<std::string> used = gv.samplers;
    for (const std::string& s : gp.samplers)
        if (std::find(used.begin(), used.end(), s) == used.end()) used.push_back(s);
    for (const std::string& s : used) {
        int param = parameter(s.c_str());
        if (param < 0 || params_[param].info.type != fx::BaseType::Sampler)
            return b.fail(p.line, 1, "sampler '" + s + "' is not a global sampler parameter");
        // Checked before adding, so the 17th distinct sampler fails the pass.
        if (pr.samplers.size() >= kMaxSamplerUnits)
            return b.fail(p.line, 1, "pass '" + p.name + "' uses more than " + std::to_string(kMaxSamplerUnits) +
                                         " samplers");
        DWORD unit = static_cast<DWORD>(pr.samplers.size());
        // A sampler whose uniform is not found keeps its unit but sets nothing in the program.
        // glProgramUniform1i needs no bound program.
        GLint location = glGetUniformLocation(pr.program, fx::samplerUniformName(s).c_str());
        if (location >= 0) glProgramUniform1i(pr.program, location, static_cast<GLint>(unit));
        pr.samplers.push_back(SamplerUnit{param, unit});
    }
    return true;
}

// The render and sampler states a pass sets join those Begin saves and End restores.
void Effect::recordSavedStates(TechniqueRuntime& tr, const PassRuntime& pr) {
    // Each render state type appears once per technique, however many passes set it.
    for (const fx::StateAssignment& s : pr.info.states) {
        auto rs = static_cast<D3DRENDERSTATETYPE>(s.state);
        if (std::find(tr.renderStates.begin(), tr.renderStates.end(), rs) == tr.renderStates.end())
            tr.renderStates.push_back(rs);
    }
    for (const SamplerUnit& su : pr.samplers)
        for (const fx::StateAssignment& s : params_[su.param].info.samplerStates) {
            // Keyed by unit as well as state, so the same state on two units is saved and restored
            // twice.
            auto key = std::make_pair(su.unit, static_cast<D3DSAMPLERSTATETYPE>(s.state));
            if (std::find(tr.samplerStates.begin(), tr.samplerStates.end(), key) == tr.samplerStates.end())
                tr.samplerStates.push_back(key);
        }
}

// The global block: one CPU image for the effect with the defaults written in, uploaded at the
// first BeginPass.
void Effect::buildGlobalBlock() {
    // The block starts as zeros. Members with no parameter of the same name keep zero.
    block_.assign(layout_.size, 0);
    for (ParameterRuntime& p : params_) {
        for (const fx::UniformMember& m : layout_.members)
            if (m.name == p.info.name) p.member = &m;
        if (!p.member) continue;
        placeValues(p, block_.size());
        // Writes the defaults, so the first upload already carries them.
        store(p, 0, p.values.size());
    }
    blockDirty_ = true;
}

// Where each value of a parameter lives in the block: elements at the array stride, matrix rows
// at the matrix stride (or columns, for a column-major member).
void placeValues(ParameterRuntime& p, size_t blockSize) {
    // Example: a float4x3 member, row-major, value 5. Then within is 5, r is 1 and c is 2, so the
    // offset is offset + matrixStride + 8. Column-major, it would be offset + 2 × matrixStride +
    // 4.
    const fx::UniformMember& m = *p.member;
    const size_t rows = static_cast<size_t>(p.info.rows), columns = static_cast<size_t>(p.info.columns);
    const size_t perElement = rows * columns;
    p.kind = m.kind;
    p.offsets.assign(p.values.size(), kNoOffset);
    for (size_t v = 0; v < p.values.size(); ++v) {
        size_t element = v / perElement, within = v % perElement;
        size_t r = within / columns, c = within % columns;
        // A non-array member takes element 0 only, and an array takes at most its declared element
        // count. The first value past these ends the loop, leaving the rest at kNoOffset.
        if ((m.elements > 0 && element >= m.elements) || (m.elements == 0 && element > 0)) break;
        // Rows or columns the member lacks are skipped one by one, so later elements can still be
        // placed.
        if (r >= m.rows || c >= m.columns) continue;
        size_t offset = m.offset + element * m.arrayStride;
        if (m.rows > 1)
            offset += m.rowsContiguous ? r * m.matrixStride + c * 4 : c * m.matrixStride + r * 4;
        else
            offset += c * 4;
        // A value that would end past the block keeps kNoOffset.
        if (offset + 4 <= blockSize) p.offsets[v] = static_cast<uint32_t>(offset);
    }
    // True only for float members whose offsets step by 4 from the first. A float4 at 16 gives 16,
    // 20, 24, 28. A float3 array with a 16-byte stride breaks the run at the second element.
    p.contiguous = p.kind == fx::ScalarKind::Float && !p.offsets.empty();
    for (size_t v = 0; v < p.offsets.size() && p.contiguous; ++v)
        p.contiguous = p.offsets[v] == p.offsets[0] + 4 * v;
}

// Copies values [first, first + count) of a parameter into the block image.
void Effect::store(const ParameterRuntime& p, size_t first, size_t count) {
    // All values read here come from p.values, so write must update those before calling.
    uint8_t* block = block_.data();
    const uint32_t* offsets = p.offsets.data();
    const float* values = p.values.data();
    const size_t end = first + count;
    if (p.contiguous) {
        // With a contiguous layout, offsets[first] equals offsets[0] + 4 × first, so one copy of
        // the range lands in place.
        std::memcpy(block + offsets[first], values + first, count * 4);
        return;
    }
    if (p.kind == fx::ScalarKind::Float) {
        for (size_t v = first; v < end; ++v)
            if (offsets[v] != kNoOffset) std::memcpy(block + offsets[v], values + v, 4);
        return;
    }
    const bool isBool = p.info.type == fx::BaseType::Bool;
    const bool isInteger = integer(p);
    // Non-float members need converted bits. Int and uint parameters copy their stored integer
    // bits. A float into an int member truncates. A bool parameter becomes 1 or 0, and other
    // floats are cast to uint32_t.
    for (size_t v = first; v < end; ++v) {
        if (offsets[v] == kNoOffset) continue;
        uint32_t bits;
        if (isInteger) {
            std::memcpy(&bits, values + v, 4);
        } else if (p.kind == fx::ScalarKind::Int) {
            int32_t i = static_cast<int32_t>(values[v]);
            std::memcpy(&bits, &i, 4);
        } else {
            bits = isBool ? (values[v] != 0.0f ? 1u : 0u) : static_cast<uint32_t>(values[v]);
        }
        std::memcpy(block + offsets[v], &bits, 4);
    }
}

HRESULT Effect::write(ParameterRuntime& p, const float* values, size_t count, size_t first) {
    // Rejects parameters with no value slots, such as textures, samplers, strings and structs.
    if (p.values.empty()) return D3DERR_INVALIDCALL;
    // A start past the end writes nothing and still succeeds.
    if (first >= p.values.size()) return D3D_OK;
    size_t n = std::min(count, p.values.size() - first);
    float* at = p.values.data() + first;
    // Setting the same bytes again leaves the dirty flag alone, so resetting an unchanged matrix
    // costs no upload. Bytewise, -0.0f and 0.0f still count as different.
    if (std::memcmp(at, values, n * 4) == 0) return D3D_OK;  // unchanged: nothing to upload
    std::memcpy(at, values, n * 4);
    // Parameters that are not in the block only update their CPU values.
    if (p.member) {
        store(p, first, n);
        blockDirty_ = true;
    }
    return D3D_OK;
}

HRESULT Effect::SetMatrixArray(D3DXHANDLE handle, const D3DMATRIX* matrices, UINT count) {
    int i = parameter(handle);
    if (i < 0 || !matrices) return D3DERR_INVALIDCALL;
    ParameterRuntime& p = params_[i];
    if (p.values.empty()) return D3DERR_INVALIDCALL;
    // Each matrix fills rows x columns values; a float4x3 takes the first three columns.
    const size_t rows = std::min<size_t>(static_cast<size_t>(p.info.rows), 4);
    const size_t columns = std::min<size_t>(static_cast<size_t>(p.info.columns), 4);
    const size_t perMatrix = rows * columns;
    // It stops after count matrices or when the parameter is full. The last matrix may be cut
    // short by write. The results of the individual writes are not passed on.
    for (UINT k = 0; k < count && k * perMatrix < p.values.size(); ++k) {
        float values[16];
        // A 4x4 parameter copies the whole matrix. Smaller shapes take the top-left rows ×
        // columns, so a float4x3 fills values[r × 3 + c] from m[r][c] and drops the fourth column.
        if (perMatrix == 16) {
            std::memcpy(values, matrices[k].m, sizeof values);
        } else {
            for (size_t r = 0; r < rows; ++r)
                for (size_t c = 0; c < columns; ++c) values[r * columns + c] = matrices[k].m[r][c];
        }
        write(p, values, perMatrix, k * perMatrix);
    }
    return D3D_OK;
}

HRESULT Effect::GetMatrix(D3DXHANDLE handle, D3DMATRIX* matrix) {
    int i = parameter(handle);
    if (i < 0 || !matrix || params_[i].values.empty()) return D3DERR_INVALIDCALL;
    const ParameterRuntime& p = params_[i];
    // Cleared first, so cells outside the parameter's rows and columns read 0. Only the first
    // matrix of an array is returned.
    std::memset(matrix, 0, sizeof *matrix);
    const size_t rows = static_cast<size_t>(p.info.rows), columns = static_cast<size_t>(p.info.columns);
    for (size_t r = 0; r < rows && r < 4; ++r)
        for (size_t c = 0; c < columns && c < 4; ++c) matrix->m[r][c] = p.values[r * columns + c];
    return D3D_OK;
}

// Reports the parameter as parsed. Matrices always report the row-major class, and int and uint
// both report D3DXPT_INT.
HRESULT Effect::GetParameterDesc(D3DXHANDLE handle, D3DXPARAMETER_DESC* desc) {
    int i = parameter(handle);
    if (i < 0 || !desc) return D3DERR_INVALIDCALL;
    const fx::Parameter& p = params_[i].info;
    desc->Name = p.name.c_str();
    desc->Semantic = p.semantic.empty() ? nullptr : p.semantic.c_str();
    switch (p.cls) {
    case fx::ParamClass::Scalar: desc->Class = D3DXPC_SCALAR; break;
    case fx::ParamClass::Vector: desc->Class = D3DXPC_VECTOR; break;
    case fx::ParamClass::Matrix: desc->Class = D3DXPC_MATRIX_ROWS; break;
    case fx::ParamClass::Object: desc->Class = D3DXPC_OBJECT; break;
    case fx::ParamClass::Struct: desc->Class = D3DXPC_STRUCT; break;
    }
    switch (p.type) {
    case fx::BaseType::Bool: desc->Type = D3DXPT_BOOL; break;
    case fx::BaseType::Int:
    case fx::BaseType::Uint: desc->Type = D3DXPT_INT; break;
    case fx::BaseType::Float: desc->Type = D3DXPT_FLOAT; break;
    case fx::BaseType::String: desc->Type = D3DXPT_STRING; break;
    case fx::BaseType::Texture:
        // The texture's kind comes from its declared type name. Any other name gives the generic
        // D3DXPT_TEXTURE.
        desc->Type = p.typeName == "texture1D" ? D3DXPT_TEXTURE1D : p.typeName == "texture2D" ? D3DXPT_TEXTURE2D
                     : p.typeName == "texture3D" ? D3DXPT_TEXTURE3D : p.typeName == "textureCUBE" ? D3DXPT_TEXTURECUBE
                                                                                                  : D3DXPT_TEXTURE;
        break;
    case fx::BaseType::Sampler:
        desc->Type = p.samplerDimension == 1 ? D3DXPT_SAMPLER1D : p.samplerDimension == 3 ? D3DXPT_SAMPLER3D
                     : p.samplerDimension == 6 ? D3DXPT_SAMPLERCUBE : D3DXPT_SAMPLER2D;
        break;
    case fx::BaseType::Struct:
    case fx::BaseType::Void: desc->Type = D3DXPT_VOID; break;
    }
    // Object parameters report 0 rows and columns and 4 bytes. Others report 4 bytes per value
    // slot, which is 0 for structs and strings.
    bool object = p.cls == fx::ParamClass::Object;
    desc->Rows = object ? 0 : static_cast<UINT>(p.rows);
    desc->Columns = object ? 0 : static_cast<UINT>(p.columns);
    desc->Elements = static_cast<UINT>(p.elements);
    desc->Annotations = 0;
    desc->StructMembers = 0;
    desc->Flags = 0;
    desc->Bytes = object ? 4 : static_cast<UINT>(params_[i].values.size() * 4);
    return D3D_OK;
}

// Binds this pass's samplers only. A sampler reads the texture parameter it names, or else the
// texture set on the sampler itself. The dirty flag is cleared even though other passes' samplers
// were not bound.
void Effect::bindSamplers(const PassRuntime& pass) {
    for (const SamplerUnit& su : pass.samplers) {
        const ParameterRuntime& s = params_[su.param];
        IDirect3DBaseTexture9* texture = s.textureParam >= 0 ? params_[s.textureParam].texture : s.texture;
        device_->SetTexture(su.unit, texture);
    }
    texturesDirty_ = false;
}

HRESULT Effect::Begin(UINT* passes, DWORD flags) {
    // Needs a current technique and no Begin already in effect.
    if (current_ >= techniques_.size() || begun_) return D3DERR_INVALIDCALL;
    const TechniqueRuntime& t = techniques_[current_];
    if (passes) *passes = static_cast<UINT>(t.passes.size());
    begun_ = true;
    // With D3DXFX_DONOTSAVESTATE, nothing is read now and End restores nothing.
    restore_ = (flags & D3DXFX_DONOTSAVESTATE) == 0;
    if (restore_) {
        savedRender_.assign(t.renderStates.size(), 0);
        // Reads the device's current values of every state any pass of the technique sets. End
        // puts them back in the same order.
        for (size_t i = 0; i < t.renderStates.size(); ++i) device_->GetRenderState(t.renderStates[i], &savedRender_[i]);
        savedSampler_.assign(t.samplerStates.size(), 0);
        for (size_t i = 0; i < t.samplerStates.size(); ++i)
            device_->GetSamplerState(t.samplerStates[i].first, t.samplerStates[i].second, &savedSampler_[i]);
    }
    return D3D_OK;
}

HRESULT Effect::BeginPass(UINT index) {
    // Needs Begin first and no pass already open. EndPass must come before the next BeginPass.
    if (!begun_ || active_) return D3DERR_INVALIDCALL;
    const TechniqueRuntime& t = techniques_[current_];
    if (index >= t.passes.size()) return D3DERR_INVALIDCALL;
    const PassRuntime& p = t.passes[index];
    // The order is: program, pass render states, the samplers' states for their units, textures,
    // then the uniform block. Textures are always rebound here, because the device's stages may
    // have changed since the last pass.
    d3d9glSetProgram(device_, p.program);
    for (const fx::StateAssignment& s : p.info.states)
        device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s.state), s.value);
    for (const SamplerUnit& su : p.samplers)
        for (const fx::StateAssignment& s : params_[su.param].info.samplerStates)
            device_->SetSamplerState(su.unit, static_cast<D3DSAMPLERSTATETYPE>(s.state), s.value);
    bindSamplers(p);
    // Other effects bind their own block at the same point: bind this one's last upload again,
    // or upload it anew when it changed or its region has been reused.
    if (!block_.empty() && (blockDirty_ || !d3d9glBindUniformBlock(device_, 0, slice_))) upload();
    active_ = &p;
    return D3D_OK;
}

HRESULT Effect::End() {
    // End also closes an open pass, so EndPass may be skipped.
    if (!begun_) return D3DERR_INVALIDCALL;
    active_ = nullptr;
    begun_ = false;
    if (restore_) {
        // SetTechnique is refused while begun, so current_ is the technique whose lists sized the
        // saved vectors.
        const TechniqueRuntime& t = techniques_[current_];
        for (size_t i = 0; i < t.renderStates.size(); ++i) device_->SetRenderState(t.renderStates[i], savedRender_[i]);
        for (size_t i = 0; i < t.samplerStates.size(); ++i)
            device_->SetSamplerState(t.samplerStates[i].first, t.samplerStates[i].second, savedSampler_[i]);
    }
    return D3D_OK;
}

// ---- Creation -------------------------------------------------------------------------------

// Each message names file, line and column, followed by the source line with a caret.
HRESULT fail(const std::vector<fx::Diagnostic>& errors, LPD3DXBUFFER* out, const fx::PreprocessedSource* src = nullptr) {
    // Builds the message buffer only when the caller asked for one. The result is
    // D3DXERR_INVALIDDATA either way.
    if (out) {
        std::string text;
        // With a preprocessed source, its formatter supplies each message. Without one, the plain
        // form gets a newline added.
        for (const fx::Diagnostic& d : errors) text += src ? src->format(d) : fx::formatDiagnostic(d) + "\n";
        *out = textBuffer(text);
    }
    return D3DXERR_INVALIDDATA;
}

HRESULT create(IDirect3DDevice9* device, const std::string& text, const std::string& name, const D3DXMACRO* defines,
               LPD3DXINCLUDE include, DWORD flags, LPD3DXEFFECT* effect, LPD3DXBUFFER* errors) {
    std::vector<fx::MacroDefinition> macros;
    // The macro list ends at the first entry with a null Name, and a null Definition becomes empty
    // text.
    for (const D3DXMACRO* m = defines; m && m->Name; ++m)
        macros.push_back(fx::MacroDefinition{m->Name, m->Definition ? m->Definition : ""});
    fx::IncludeOpener opener = fx::openIncludeFromDisk;
    // The application's include handler is used when one is given; otherwise includes are read
    // from disk. Its data is copied before Close, and the requested name becomes the file's path
    // in diagnostics.
    if (include)
        opener = [include](const std::string& file, bool system, const std::string&, std::string& out,
                           std::string& path) {
            LPCVOID data = nullptr;
            UINT bytes = 0;
            if (FAILED(include->Open(system ? D3DXINC_SYSTEM : D3DXINC_LOCAL, file.c_str(), nullptr, &data, &bytes)) ||
                !data)
                return false;
            out.assign(static_cast<const char*>(data), bytes);
            include->Close(data);
            path = file;
            return true;
        };
    std::vector<fx::Diagnostic> diagnostics;
    fx::PreprocessedSource pre;
    // Failures before the effect exists return at once, with the messages formatted against the
    // preprocessed source.
    if (!fx::preprocess(text, name, macros, opener, pre, diagnostics)) return fail(diagnostics, errors, &pre);
    fx::EffectSource source;
    if (!fx::parseEffect(pre, source, diagnostics)) return fail(diagnostics, errors, &pre);
    // Programs translated by an earlier run of the same source and options come from the cache.
    std::string options = "flags " + std::to_string(flags & D3DXSHADER_SKIPOPTIMIZATION);
    for (const fx::MacroDefinition& m : macros) options += "\n" + m.name + "=" + m.value;
    fx::ProgramCacheEntry cache(pre.text, options);
    Effect* e = new Effect(device);
    bool built = false;
    try {
        // Optimization is on unless D3DXSHADER_SKIPOPTIMIZATION is set.
        built = e->build(pre, source, (flags & D3DXSHADER_SKIPOPTIMIZATION) == 0, diagnostics, &cache);
    } catch (...) {
        // A thrown build releases the half-built effect before the exception goes on to
        // D3DXCreateEffectEx.
        e->Release();
        throw;
    }
    if (!built) {
        e->Release();
        return fail(diagnostics, errors, &pre);
    }
    // The cache is written only after a successful build.
    cache.save();
    // Warnings (states left out) come back in the message buffer of a successful build.
    if (errors && !diagnostics.empty()) {
        std::string text;
        for (const fx::Diagnostic& d : diagnostics) text += pre.format(d);
        *errors = textBuffer(text);
    }
    *effect = e;
    return D3D_OK;
}

}  // namespace

// The new buffer holds bytes zero bytes.
HRESULT D3DXCreateBuffer(DWORD bytes, LPD3DXBUFFER* buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = new Buffer(bytes);
    return D3D_OK;
}

// Effects not created by this file fail the cast and give D3DERR_INVALIDCALL.
HRESULT d3dxEffectPassGlsl(ID3DXEffect* effect, D3DXHANDLE pass, LPCSTR* vertex, LPCSTR* pixel) {
    const Effect* e = dynamic_cast<const Effect*>(effect);
    return e ? e->passGlsl(pass, vertex, pixel) : D3DERR_INVALIDCALL;
}

HRESULT D3DXCreateEffectEx(IDirect3DDevice9* device, LPCVOID srcData, UINT srcLength, LPCSTR srcName,
                           const D3DXMACRO* defines, LPD3DXINCLUDE include, DWORD flags, LPD3DXEFFECTPOOL /*pool*/,
                           LPD3DXEFFECT* effect, LPD3DXBUFFER* errors) {
    // Both outputs are cleared first, so every failure leaves them null unless a message buffer is
    // made. The pool argument is not used.
    if (errors) *errors = nullptr;
    if (!effect) return D3DERR_INVALIDCALL;
    *effect = nullptr;
    if (!device || !srcData) return D3DERR_INVALIDCALL;
    try {
        std::string text(static_cast<const char*>(srcData), srcLength);
        // Without a name, diagnostics refer to "memory".
        return create(device, text, srcName ? srcName : "memory", defines, include, flags, effect, errors);
    } catch (const std::exception& e) {
        return fail({fx::Diagnostic{srcName ? srcName : "memory", 1, 1, std::string("internal error: ") + e.what()}},
                    errors);
    }
}

HRESULT D3DXCreateEffect(IDirect3DDevice9* device, LPCVOID srcData, UINT srcLength, const D3DXMACRO* defines,
                         LPD3DXINCLUDE include, DWORD flags, LPD3DXEFFECTPOOL pool, LPD3DXEFFECT* effect,
                         LPD3DXBUFFER* errors) {
    // Same as D3DXCreateEffectEx with no source name.
    return D3DXCreateEffectEx(device, srcData, srcLength, nullptr, defines, include, flags, pool, effect, errors);
}

HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* device, LPCSTR srcFile, const D3DXMACRO* defines,
                                  LPD3DXINCLUDE include, DWORD flags, LPD3DXEFFECTPOOL pool, LPD3DXEFFECT* effect,
                                  LPD3DXBUFFER* errors) {
    if (errors) *errors = nullptr;
    if (!effect) return D3DERR_INVALIDCALL;
    *effect = nullptr;
    if (!device || !srcFile) return D3DERR_INVALIDCALL;
    std::string s;
    try {
        // The path becomes the effect's name, so diagnostics name the file. A file that cannot be
        // read gets one message in the usual file(line,column) form.
        if (!readFileText(srcFile, s)) {
            if (errors) *errors = textBuffer(std::string(srcFile) + "(1,1): error: cannot open the effect file\n");
            return D3DXERR_INVALIDDATA;
        }
    } catch (const std::exception&) {
        // Exceptions while reading are reported as out of memory.
        return E_OUTOFMEMORY;
    }
    return D3DXCreateEffectEx(device, s.data(), static_cast<UINT>(s.size()), srcFile, defines, include, flags, pool,
                              effect, errors);
}
