// Track files of any bytes: the loader keeps what it can, and the curve evaluates anywhere.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sync/track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // fmemopen refuses an empty buffer; an empty file reads as no keys anyway.
    if (size == 0)
        return 0;
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file)
        return 0;
    sync::Track track("fuzz");
    sync::readTrack(track, file);
    std::fclose(file);

    // Around every key, between keys and far outside them.
    volatile float sink = 0.0f;
    for (const auto& [row, key] : track.keys) {
        sink = sink + track.getValue(float(row));
        sink = sink + track.getValue(float(row) + 0.5f);
        sink = sink + track.getValue(float(row) - 0.25f);
    }
    for (float row : {-1.0f, 0.0f, 1e10f, -1e30f, __builtin_nanf(""), __builtin_inff()})
        sink = sink + track.getValue(row);
    return 0;
}
