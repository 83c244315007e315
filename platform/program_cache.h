// A cache on disk of the GL programs effects link, so that a later start skips glslang and
// SPIRV-Cross (and, where the driver offers program binaries, the GLSL compiler too).
// Implements: one file per effect in $XDG_CACHE_HOME/orlunde (or ~/.cache/orlunde), named by a
//   hash of its key: the effect's preprocessed source and build options, this build of the
//   compiler, and the GL renderer and version. Each file holds the whole key, the GLSL pair,
//   global block layout and samplers of every pass, and each pass's program binary when the
//   driver gives one, under a checksum. A file that is damaged, cut short or made for another
//   key is ignored and written anew; a binary the driver refuses falls back to the GLSL. A
//   folder that is missing is made; one that cannot be made or written just means no cache.
// Leaves out: eviction (a changed effect leaves its old file behind), sharing between users.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hlsl_compiler.h"

namespace fx {

// What linking one pass needs without translating it again.
struct CachedPass {
    GlslStage vertex, pixel;
    uint32_t binaryFormat = 0;  // 0: no program binary
    std::vector<uint8_t> binary;
};

// Counts since the process started, for tests and benchmarks.
struct ProgramCacheStats {
    int hits = 0;      // effects whose passes all came from the cache
    int misses = 0;    // effects with no usable entry (none, damaged, or another key's)
    int written = 0;   // entries written
    int binariesRefused = 0;  // stored binaries the driver would not load
};

class ProgramCache {
public:
    // A cache in `dir` ("" for none) whose keys start with `identity` (the compiler's build and
    // the GL renderer and version).
    ProgramCache(std::string dir, std::string identity);

    // The process's cache: $XDG_CACHE_HOME/orlunde, else ~/.cache/orlunde, with the identity of
    // this build and of the current GL context. ORLUNDE_PROGRAM_CACHE=off turns it off.
    static ProgramCache& shared();
    // Points the process's cache at another folder ("" for none): tests and benchmarks.
    static void useFolder(const std::string& dir);

    std::string keyOf(const std::string& source, const std::string& options) const;
    // The file of a key (empty without a folder).
    std::string pathOf(const std::string& key) const;
    // The passes stored under the key; false (and counted as a miss) when there is no entry
    // or it cannot be trusted.
    bool read(const std::string& key, std::vector<CachedPass>& passes) const;
    // Stores the passes under the key, replacing the file at once; false when it cannot.
    bool write(const std::string& key, const std::vector<CachedPass>& passes) const;

private:
    std::string dir_;
    std::string identity_;
};

ProgramCacheStats programCacheStats();

// One effect's entry while the effect builds: the passes found in the cache, and what the build
// makes of each pass, written back afterwards when anything was missing or refused.
class ProgramCacheEntry {
public:
    // The entry of an effect in the process's cache.
    ProgramCacheEntry(const std::string& source, const std::string& options);
    ProgramCacheEntry(const ProgramCache& cache, const std::string& source, const std::string& options);

    // The stored GLSL of the pass built `index`-th (counted over every technique): true on a hit.
    bool stages(size_t index, GlslStage& vertex, GlslStage& pixel) const;
    // A program linked from the pass's stored binary, or 0 when there is none or the driver
    // refuses it (the GLSL is linked instead).
    unsigned linkFromBinary(size_t index);
    // Records a pass as built: its stages and the program linked from them, whose binary is
    // read when the driver offers one.
    void record(size_t index, const GlslStage& vertex, const GlslStage& pixel, unsigned program);
    // After a successful build: writes the entry when it changed.
    void save();

private:
    const ProgramCache& cache_;
    std::string key_;
    std::vector<CachedPass> stored_;  // from the file
    std::vector<CachedPass> built_;   // as this build made them
    bool changed_ = false;
};

}  // namespace fx
