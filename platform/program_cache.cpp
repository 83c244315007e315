// The effects' program cache on disk (see program_cache.h).
//
// File layout, in this machine's byte order (the cache never leaves the machine):
//   "ORLPROG1", payload size (u64), FNV-1a 64 of the payload (u64), payload.
// Payload: the key, the pass count, then per pass the vertex and the pixel stage (GLSL source,
// global block, samplers) and the program binary's format and bytes. Strings and byte arrays
// are a u32 length and the bytes. Reading checks every length against what is left, so a file
// cut short or overwritten fails the checksum or a bound and is treated as missing.
#include "platform/program_cache.h"
#include "platform/file_text.h"

#include <epoxy/gl.h>
#include <glslang/build_info.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace fx {

namespace {

// Changes whenever the translation changes in a way the build identity below would not show.
constexpr const char* kTranslatorVersion = "orlunde-fx 1";
constexpr char kMagic[8] = {'O', 'R', 'L', 'P', 'R', 'O', 'G', '1'};
// Nothing an effect makes comes near this: a larger length is damage.
constexpr uint32_t kMaxLength = 64u << 20;

std::atomic<int> hits{0}, misses{0}, written{0}, refused{0};

uint64_t fnv1a(const void* data, size_t size, uint64_t hash = 0xcbf29ce484222325ull) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

// The linker's build id of the module holding this code: any change to the compiler's code
// gives the program a new one, so a cache entry never outlives the translator that made it.
std::string buildId() {
    struct Search {
        uintptr_t address;
        std::string id;
    } search{reinterpret_cast<uintptr_t>(&buildId), {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            bool holds = false;
            for (int i = 0; i < info->dlpi_phnum && !holds; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
                holds = ph.p_type == PT_LOAD && s->address >= start && s->address < start + ph.p_memsz;
            }
            if (!holds) return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_NOTE) continue;
                const char* note = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
                const char* end = note + ph.p_memsz;
                while (note + sizeof(ElfW(Nhdr)) <= end) {
                    const auto* header = reinterpret_cast<const ElfW(Nhdr)*>(note);
                    const char* name = note + sizeof(ElfW(Nhdr));
                    const char* desc = name + ((header->n_namesz + 3) & ~3u);
                    if (header->n_type == NT_GNU_BUILD_ID && desc + header->n_descsz <= end) {
                        static const char hex[] = "0123456789abcdef";
                        for (uint32_t k = 0; k < header->n_descsz; ++k) {
                            const unsigned char c = static_cast<unsigned char>(desc[k]);
                            s->id += hex[c >> 4];
                            s->id += hex[c & 15];
                        }
                        return 1;
                    }
                    note = desc + ((header->n_descsz + 3) & ~3u);
                }
            }
            return 1;
        },
        &search);
    // Without a build id, the time this file was compiled stands in.
    return search.id.empty() ? std::string(__DATE__ " " __TIME__) : search.id;
}

std::string compilerIdentity() {
    static const std::string identity = std::string(kTranslatorVersion) + "; build " + buildId() + "; glslang " +
                                        std::to_string(GLSLANG_VERSION_MAJOR) + "." +
                                        std::to_string(GLSLANG_VERSION_MINOR) + "." +
                                        std::to_string(GLSLANG_VERSION_PATCH);
    return identity;
}

std::string glString(GLenum name) {
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

std::string defaultFolder() {
    const char* off = std::getenv("ORLUNDE_PROGRAM_CACHE");
    if (off && std::strcmp(off, "off") == 0) return "";
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/orlunde";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.cache/orlunde";
    return "";
}

std::mutex sharedMutex;
std::unique_ptr<std::string> folderOverride;

// ---- Encoding ----

class Writer {
public:
    void u8(uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
    void u32(uint32_t v) { bytes_.append(reinterpret_cast<const char*>(&v), 4); }
    void bytes(const void* data, size_t size) {
        u32(static_cast<uint32_t>(size));
        bytes_.append(static_cast<const char*>(data), size);
    }
    void text(const std::string& s) { bytes(s.data(), s.size()); }
    const std::string& data() const { return bytes_; }

private:
    std::string bytes_;
};

class Reader {
public:
    Reader(const char* data, size_t size) : at_(data), end_(data + size) {}
    bool u8(uint8_t& v) { return take(&v, 1); }
    bool u32(uint32_t& v) { return take(&v, 4); }
    bool u32(uint32_t& v, uint32_t limit) { return take(&v, 4) && v <= limit; }
    bool text(std::string& s) {
        uint32_t n = 0;
        if (!u32(n, kMaxLength) || n > static_cast<size_t>(end_ - at_)) return false;
        s.assign(at_, n);
        at_ += n;
        return true;
    }
    bool bytes(std::vector<uint8_t>& out) {
        std::string s;
        if (!text(s)) return false;
        out.assign(s.begin(), s.end());
        return true;
    }
    bool done() const { return at_ == end_; }

private:
    bool take(void* out, size_t n) {
        if (n > static_cast<size_t>(end_ - at_)) return false;
        std::memcpy(out, at_, n);
        at_ += n;
        return true;
    }
    const char* at_;
    const char* end_;
};

void writeStage(Writer& w, const GlslStage& s) {
    w.text(s.source);
    w.u8(s.globals.present);
    w.u32(s.globals.size);
    w.u32(static_cast<uint32_t>(s.globals.members.size()));
    for (const UniformMember& m : s.globals.members) {
        w.text(m.name);
        for (uint32_t v : {m.offset, m.size, static_cast<uint32_t>(m.kind), m.rows, m.columns, m.elements,
                           m.arrayStride, m.matrixStride})
            w.u32(v);
        w.u8(m.rowsContiguous);
    }
    w.u32(static_cast<uint32_t>(s.samplers.size()));
    for (const std::string& name : s.samplers) w.text(name);
}

bool readStage(Reader& r, GlslStage& s) {
    uint8_t present = 0, contiguous = 0;
    uint32_t members = 0, samplers = 0, kind = 0;
    if (!r.text(s.source) || !r.u8(present) || !r.u32(s.globals.size) || !r.u32(members, 4096)) return false;
    s.globals.present = present != 0;
    s.globals.members.resize(members);
    for (UniformMember& m : s.globals.members) {
        if (!r.text(m.name) || !r.u32(m.offset) || !r.u32(m.size) || !r.u32(kind, 2) || !r.u32(m.rows) ||
            !r.u32(m.columns) || !r.u32(m.elements) || !r.u32(m.arrayStride) || !r.u32(m.matrixStride) ||
            !r.u8(contiguous))
            return false;
        m.kind = static_cast<ScalarKind>(kind);
        m.rowsContiguous = contiguous != 0;
    }
    if (!r.u32(samplers, 4096)) return false;
    s.samplers.resize(samplers);
    for (std::string& name : s.samplers)
        if (!r.text(name)) return false;
    return true;
}

std::string encode(const std::string& key, const std::vector<CachedPass>& passes) {
    Writer w;
    w.text(key);
    w.u32(static_cast<uint32_t>(passes.size()));
    for (const CachedPass& p : passes) {
        writeStage(w, p.vertex);
        writeStage(w, p.pixel);
        w.u32(p.binaryFormat);
        w.bytes(p.binary.data(), p.binary.size());
    }
    return w.data();
}

bool decode(const std::string& payload, const std::string& key, std::vector<CachedPass>& passes) {
    Reader r(payload.data(), payload.size());
    std::string storedKey;
    uint32_t count = 0;
    if (!r.text(storedKey) || storedKey != key || !r.u32(count, 4096)) return false;
    passes.assign(count, CachedPass{});
    for (CachedPass& p : passes)
        if (!readStage(r, p.vertex) || !readStage(r, p.pixel) || !r.u32(p.binaryFormat) || !r.bytes(p.binary))
            return false;
    return r.done();
}

}  // namespace

ProgramCache::ProgramCache(std::string dir, std::string identity)
    : dir_(std::move(dir)), identity_(std::move(identity)) {}

ProgramCache& ProgramCache::shared() {
    std::lock_guard<std::mutex> guard(sharedMutex);
    // One per folder and GL context identity: a test may point the cache elsewhere, and a
    // process may meet another renderer (a software device beside a hardware one).
    static std::vector<std::unique_ptr<ProgramCache>> caches;
    const std::string dir = folderOverride ? *folderOverride : defaultFolder();
    const std::string identity =
        compilerIdentity() + "; " + glString(GL_RENDERER) + "; " + glString(GL_VERSION);
    for (auto& c : caches)
        if (c->dir_ == dir && c->identity_ == identity) return *c;
    caches.push_back(std::make_unique<ProgramCache>(dir, identity));
    return *caches.back();
}

void ProgramCache::useFolder(const std::string& dir) {
    std::lock_guard<std::mutex> guard(sharedMutex);
    folderOverride = std::make_unique<std::string>(dir);
}

std::string ProgramCache::keyOf(const std::string& source, const std::string& options) const {
    return identity_ + "\n" + options + "\n" + source;
}

std::string ProgramCache::pathOf(const std::string& key) const {
    if (dir_.empty()) return "";
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.prog", static_cast<unsigned long long>(fnv1a(key.data(), key.size())));
    return dir_ + "/" + name;
}

bool ProgramCache::read(const std::string& key, std::vector<CachedPass>& passes) const {
    std::string file;
    const std::string path = pathOf(key);
    uint64_t size = 0, sum = 0;
    const size_t header = sizeof kMagic + 16;
    const bool ok = !path.empty() && readFileText(path, file) && file.size() >= header &&
                    std::memcmp(file.data(), kMagic, sizeof kMagic) == 0 &&
                    (std::memcpy(&size, file.data() + 8, 8), std::memcpy(&sum, file.data() + 16, 8), true) &&
                    size == file.size() - header && fnv1a(file.data() + header, size) == sum &&
                    decode(file.substr(header), key, passes);
    if (!ok) {
        passes.clear();
        ++misses;
    }
    return ok;
}

bool ProgramCache::write(const std::string& key, const std::vector<CachedPass>& passes) const {
    const std::string path = pathOf(key);
    if (path.empty()) return false;
    std::error_code error;
    std::filesystem::create_directories(dir_, error);
    const std::string payload = encode(key, passes);
    const uint64_t size = payload.size(), sum = fnv1a(payload.data(), payload.size());
    // Written beside the entry and renamed over it: a reader sees the old file or the new one,
    // never half of one, and two processes writing at once each replace it whole.
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(kMagic, sizeof kMagic);
        out.write(reinterpret_cast<const char*>(&size), 8);
        out.write(reinterpret_cast<const char*>(&sum), 8);
        out.write(payload.data(), static_cast<std::streamsize>(payload.size()));
        if (!out.flush()) {
            out.close();
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    ++written;
    return true;
}

ProgramCacheStats programCacheStats() {
    return ProgramCacheStats{hits.load(), misses.load(), written.load(), refused.load()};
}

// ---- One effect's entry ----

ProgramCacheEntry::ProgramCacheEntry(const std::string& source, const std::string& options)
    : ProgramCacheEntry(ProgramCache::shared(), source, options) {}

ProgramCacheEntry::ProgramCacheEntry(const ProgramCache& cache, const std::string& source,
                                     const std::string& options)
    : cache_(cache), key_(cache.keyOf(source, options)) {
    changed_ = !cache_.read(key_, stored_);
}

bool ProgramCacheEntry::stages(size_t index, GlslStage& vertex, GlslStage& pixel) const {
    if (index >= stored_.size()) return false;
    vertex = stored_[index].vertex;
    pixel = stored_[index].pixel;
    return true;
}

unsigned ProgramCacheEntry::linkFromBinary(size_t index) {
    if (index >= stored_.size() || stored_[index].binary.empty()) return 0;
    const CachedPass& p = stored_[index];
    GLuint program = glCreateProgram();
    glProgramBinary(program, p.binaryFormat, p.binary.data(), static_cast<GLsizei>(p.binary.size()));
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked) return program;
    // A driver changed under the same version string: link the GLSL and store the new binary.
    glDeleteProgram(program);
    stored_[index].binary.clear();
    ++refused;
    return 0;
}

void ProgramCacheEntry::record(size_t index, const GlslStage& vertex, const GlslStage& pixel, unsigned program) {
    if (built_.size() <= index) built_.resize(index + 1);
    CachedPass& p = built_[index];
    if (index < stored_.size() && !changed_ && !stored_[index].binary.empty()) {
        p = stored_[index];  // linked from its binary: nothing new to keep
        return;
    }
    p.vertex = vertex;
    p.pixel = pixel;
    GLint formats = 0, length = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    if (formats > 0) glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
    if (length > 0) {
        p.binary.resize(static_cast<size_t>(length));
        GLenum format = 0;
        glGetProgramBinary(program, length, &length, &format, p.binary.data());
        p.binary.resize(static_cast<size_t>(std::max(length, 0)));
        p.binaryFormat = format;
    }
    // A pass whose stored entry had no binary gains one only when the driver offers it.
    if (index >= stored_.size() || !p.binary.empty()) changed_ = true;
}

void ProgramCacheEntry::save() {
    if (!changed_ && built_.size() == stored_.size()) {
        ++hits;
        return;
    }
    cache_.write(key_, built_);
}

}  // namespace fx
