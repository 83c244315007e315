// Timeline sources of any text: the track compiler parses them or throws a ParseError; what it
// accepts encodes, decodes and prints positions, and each track block the track editor rewrites
// from its own keys reads back as the same keys, every other track unchanged.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "sync/timeline.h"
#include "sync/timeline_save.h"

namespace {

// A block rewritten from its keys: the same keys come back, unless a key lies where no position
// can name it. An empty block comes back as a single 0.
void checkRewrite(const std::string& text, const timeline::Timeline& tl, const timeline::Track& track) {
    std::vector<timeline::Key> expected = track.keys;
    if (expected.empty())
        expected.push_back({0, 0.0f, 0});
    for (const timeline::Key& key : expected)
        if (key.row > timeline::kMaxRow && timeline::formatRow(key.row, tl)[0] == 'r')
            return;
    const std::string rewritten = timeline::rewriteTracks(text, tl, {{track.name, track.keys}});
    timeline::Timeline back;
    try {
        back = timeline::parseText(rewritten, "fuzz.timeline");
    } catch (const timeline::ParseError&) {
        __builtin_trap();  // the editor wrote a source the compiler refuses
    }
    for (const timeline::Track& t : tl.tracks) {
        const timeline::Track* again = back.findTrack(t.name);
        if (!again || again->keys != (t.name == track.name ? expected : t.keys))
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    timeline::Timeline tl;
    try {
        tl = timeline::parseText(text, "fuzz.timeline");
    } catch (const timeline::ParseError&) {
        return 0;
    }
    for (const timeline::Track& track : tl.tracks) {
        const std::vector<uint8_t> bytes = timeline::encodeTrack(track.keys);
        if (timeline::decodeTrack(bytes) != track.keys)
            __builtin_trap();  // what trackc writes must read back as the same keys
        for (const timeline::Key& key : track.keys)
            (void)timeline::formatPosition(key.row, tl);
        checkRewrite(text, tl, track);
    }
    for (int bar = -1; bar <= tl.totalBars(); ++bar)
        (void)tl.sectionAtBar(bar);
    return 0;
}
