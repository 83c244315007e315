// trackc: compiles the demo's timeline source into one track file per sync track, and prints
// track files or the section table back as text. The reading of the source and the writing of
// the files are the timeline library's, shared with the development build.
//
//   trackc compile TIMELINE OUTDIR [PREFIX]   writes OUTDIR/PREFIX_<name>.track (PREFIX: sync)
//   trackc check TIMELINE                     parses the source and reports the first fault
//   trackc print FILE.track [TIMELINE]        lists the keys (bar:beat positions with TIMELINE)
//   trackc sections TIMELINE                  lists the sections with their rows and seconds
#include "sync/device.h"
#include "sync/timeline.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: trackc compile TIMELINE OUTDIR [PREFIX]\n"
                 "       trackc check TIMELINE\n"
                 "       trackc print FILE.track [TIMELINE]\n"
                 "       trackc sections TIMELINE\n");
    return 2;
}

// The demo's tracks, in the order of its track table.
std::span<const char* const> syncTrackNames() {
    return std::span(kTrackNames, kSyncTrackCount);
}

timeline::Compilation compileFile(const std::string& source) {
    std::string text, error;
    if (!timeline::readTextFile(source, text, error)) throw std::runtime_error(error);
    timeline::Compilation compiled = timeline::compile(text, source, syncTrackNames());
    if (!compiled.ok()) throw std::runtime_error(compiled.error->text());
    return compiled;
}

int compile(const std::string& source, const std::string& outDir, const std::string& prefix) {
    const timeline::Compilation compiled = compileFile(source);
    std::string error;
    if (!timeline::writeTrackFiles(compiled.tracks, outDir + "/" + prefix, error)) throw std::runtime_error(error);
    std::printf("trackc: %d tracks from %s into %s\n", kSyncTrackCount, source.c_str(), outDir.c_str());
    return 0;
}

int print(const std::string& path, const std::string& source) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<timeline::Key> keys = timeline::decodeTrack(bytes);
    timeline::Timeline tl;  // the default tempo when no source is given
    if (!source.empty()) tl = timeline::parseFile(source);
    std::printf("# %s: %zu keys\n", path.c_str(), keys.size());
    std::printf("# %8s  %-9s %9s  %14s  %s\n", "row", "bar:beat", "seconds", "value", "type");
    for (const timeline::Key& k : keys) {
        std::string type = timeline::typeName(k.type);
        if (k.type < 0 || k.type > 3) type = std::to_string(k.type) + " (as step)";
        std::printf("  %8u  %-9s %9.3f  %14.6g  %s\n", k.row, timeline::formatPosition(k.row, tl).c_str(),
                    k.row / tl.rowsPerSecond(), k.value, type.c_str());
    }
    return 0;
}

int sections(const std::string& source) {
    timeline::Timeline tl = timeline::parseFile(source);
    std::printf("# tempo %g, %d rows per beat, %d beats per bar (%.3f s per bar)\n", tl.bpm, tl.rowsPerBeat,
                tl.beatsPerBar, tl.secondsPerBar());
    std::printf("# %-10s %5s %5s %7s %9s %9s\n", "section", "bar", "bars", "row", "start s", "end s");
    for (const timeline::Section& s : tl.sections)
        std::printf("  %-10s %5d %5d %7d %9.2f %9.2f\n", s.name.c_str(), s.firstBar, s.bars,
                    s.firstBar * tl.rowsPerBar(), s.firstBar * tl.secondsPerBar(), s.endBar() * tl.secondsPerBar());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 3 && args.size() <= 4 && args[0] == "compile")
            return compile(args[1], args[2], args.size() == 4 ? args[3] : "sync");
        if (args.size() == 2 && args[0] == "check") {
            compileFile(args[1]);
            return 0;
        }
        if ((args.size() == 2 || args.size() == 3) && args[0] == "print")
            return print(args[1], args.size() == 3 ? args[2] : "");
        if (args.size() == 2 && args[0] == "sections") return sections(args[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trackc: %s\n", e.what());
        return 1;
    }
    return usage();
}
