// Timeline sources of any text: the track compiler parses them or throws a ParseError, and
// what it accepts encodes, decodes and prints positions.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "sync/timeline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    timeline::Timeline tl;
    try {
        tl = timeline::parse(in, "fuzz.timeline");
    } catch (const timeline::ParseError&) {
        return 0;
    }
    for (const timeline::Track& track : tl.tracks) {
        const std::vector<uint8_t> bytes = timeline::encodeTrack(track.keys);
        if (timeline::decodeTrack(bytes) != track.keys)
            __builtin_trap();  // what trackc writes must read back as the same keys
        for (const timeline::Key& key : track.keys)
            (void)timeline::formatPosition(key.row, tl);
    }
    for (int bar = -1; bar <= tl.totalBars(); ++bar)
        (void)tl.sectionAtBar(bar);
    return 0;
}
