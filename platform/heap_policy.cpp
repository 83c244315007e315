#include "platform/heap_policy.h"

#include <malloc.h>

#include "platform/hlsl_compiler.h"

namespace {

// glibc's default threshold at start; without a fixed value it grows to the largest block freed.
constexpr int kMapThreshold = 128 * 1024;

}  // namespace

void useReturningAllocator() {
    mallopt(M_MMAP_THRESHOLD, kMapThreshold);
}

void releaseLoadingMemory() {
    fx::releaseCompilerState();
    malloc_trim(0);
}
