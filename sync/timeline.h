// The demo's timeline source: tempo, the song's sections and the keys of every sync track,
// written by hand in a small text format. The track compiler (trackc), the synthesizer and the
// development build share this one reading of it, so that the music's arrangement, the shipped
// track files and tracks compiled while the demo runs cannot drift apart.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sync/atomic_file.h"
#include "sync/tune.h"

namespace timeline {

// The last row a position can name as "rN"; positions past it are refused.
inline constexpr uint32_t kMaxRow = 1u << 30;
// The last bar a position can name.
inline constexpr uint32_t kMaxBar = 1u << 20;

// A stretch of the song, in whole bars; sections follow each other without gaps from bar 0.
struct Section {
    std::string name;
    int firstBar = 0;
    int bars = 0;
    int endBar() const { return firstBar + bars; }
};

// One key as stored in a track file: whole row, value, interpolation type (0 step, 1 linear,
// 2 smooth, 3 ramp).
struct Key {
    uint32_t row = 0;
    float value = 0.0f;
    int8_t type = 0;
    bool operator==(const Key&) const = default;
};

// A line of a track's block and the row it starts at: a key's row, or for a repeat line and
// the lines of its pattern, the repeat's first row.
struct LineRow {
    int line = 0;
    uint32_t row = 0;
};

struct Track {
    std::string name;
    int line = 0;                   // the `track` line
    int lastLine = 0;               // the block's last key, repeat or `end` line
    std::vector<Key> keys;          // ascending rows, one key per row
    std::vector<LineRow> lineRows;  // the block's key and repeat lines, in line order
};

struct Timeline {
    // The demo's own grid until the timeline's "tempo" line says otherwise.
    double bpm = kTempo;
    int rowsPerBeat = kRowsPerBeat;
    int beatsPerBar = kBeatsPerBar;
    std::vector<Section> sections;
    std::vector<Track> tracks;

    int rowsPerBar() const { return rowsPerBeat * beatsPerBar; }
    double secondsPerBar() const { return beatsPerBar * 60.0 / bpm; }
    double rowsPerSecond() const { return bpm / 60.0 * rowsPerBeat; }
    int totalBars() const { return sections.empty() ? 0 : sections.back().endBar(); }
    // Null when there is no such section / track.
    const Section* findSection(const std::string& name) const;
    const Track* findTrack(const std::string& name) const;
    // The section a bar lies in; null past the end.
    const Section* sectionAtBar(int bar) const;
};

// A fault in a source, fit for one console line or one line of an on-screen readout:
// text() is "file:line: message", or "file: message" when line is 0 (the file as a whole).
struct Diagnostic {
    std::string file;
    int line = 0;
    std::string message;
    // Control characters from the source are shown as '?', so the text stays on one line.
    std::string text() const;
};

// A malformed source, with the line it was found on.
class ParseError : public std::runtime_error {
public:
    explicit ParseError(const Diagnostic& diagnostic);
    ParseError(const std::string& source, int line, const std::string& message);
    int line;
    Diagnostic diagnostic;
};

// Parses a timeline source; sourceName only labels error messages ("name:line: message").
Timeline parse(std::istream& in, const std::string& sourceName);
Timeline parseText(std::string_view text, const std::string& sourceName);
Timeline parseFile(const std::string& path);

// The keys of one track, as its track file holds them.
struct CompiledTrack {
    std::string name;
    std::vector<Key> keys;
};

// A timeline compiled to the keys of the tracks a program reads, or the first fault found.
struct Compilation {
    Timeline timeline;
    std::vector<CompiledTrack> tracks;  // in the order of the names asked for
    std::optional<Diagnostic> error;
    bool ok() const { return !error; }
};

// The keys of exactly the named tracks, in that order. Every name must have a block with keys,
// and every block must belong to a name: a misspelt name would otherwise leave a track silently
// at zero. Throws ParseError.
std::vector<CompiledTrack> selectTracks(const Timeline& tl, std::span<const char* const> names,
                                        const std::string& sourceName);
// Parses and selects; never throws for a fault in the text.
Compilation compile(std::string_view text, const std::string& sourceName, std::span<const char* const> names);

// Reads a whole file as bytes; false with a reason when it cannot be read.
bool readTextFile(const std::string& path, std::string& text, std::string& error);

// The file of a track: basePath + "_" + name + ".track", as the sync device reads it.
std::string trackFilePath(const std::string& basePath, const std::string& name);
// Writes the track file of each compiled track. Every file is first written in full beside its
// target and only then moved over it, so a failure (a full disk, a read-only folder) leaves
// every old file whole; false with the reason.
bool writeTrackFiles(const std::vector<CompiledTrack>& tracks, const std::string& basePath, std::string& error,
                     FileCalls& calls = systemFileCalls());

// The bytes of a track file: key count, then 9-byte records (row u32, value f32, type s8),
// little-endian.
std::vector<uint8_t> encodeTrack(const std::vector<Key>& keys);
// Reads a track file's bytes back; throws std::runtime_error when the size does not match the
// key count. Later records for the same row replace earlier ones; the result is sorted by row.
std::vector<Key> decodeTrack(const std::vector<uint8_t>& bytes);

// "BAR:BEAT" (beat counted from 0, fractions of a beat as a decimal) for a row.
std::string formatPosition(uint32_t row, const Timeline& tl);
const char* typeName(int type);

}  // namespace timeline
