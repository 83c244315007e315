/*
 * Turns timeline text into tracks of keys and writes them out as binary track files. Parser::run
 * reads the source line by line and hands each line's words to directive(), which fills a
 * Timeline. Tempo settings must come first, then sections, then tracks whose keys are placed
 * either by absolute position or through repeat blocks. selectTracks() then checks the parsed
 * tracks against the wanted names, encodeTrack() lays each one out as bytes, and writeTrackFiles()
 * stages every file before one commit, so a set of track files is replaced together or not at all.
 */
#include "sync/timeline.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>

namespace timeline {

const Section* Timeline::findSection(const std::string& name) const {
    for (const Section& s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

const Track* Timeline::findTrack(const std::string& name) const {
    for (const Track& t : tracks)
        if (t.name == name) return &t;
    return nullptr;
}

// Bars are matched half-open, so a section's end bar belongs to the next section. The section
// directive makes each section start where the previous one ends, so these ranges never overlap.
const Section* Timeline::sectionAtBar(int bar) const {
    for (const Section& s : sections)
        if (bar >= s.firstBar && bar < s.endBar()) return &s;
    return nullptr;
}

std::string Diagnostic::text() const {
    std::string out = file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + message;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return out;
}

ParseError::ParseError(const Diagnostic& diagnostic)
    : std::runtime_error(diagnostic.text()), line(diagnostic.line), diagnostic(diagnostic) {}

ParseError::ParseError(const std::string& source, int line, const std::string& message)
    : ParseError(Diagnostic{source, line, message}) {}

namespace {

// A word of the source as a message shows it: quoted, and cut short when it is long.
std::string quote(const std::string& word) {
    constexpr size_t kLongest = 40;
    // A 45-character word shows as its first 40 characters followed by "...".
    return "'" + (word.size() <= kLongest ? word : word.substr(0, kLongest) + "...") + "'";
}

class Parser {
public:
    Parser(const std::string& source) : source(source) {}

    // Once input ends, an open repeat block is an error, the last track still gets its keys
    // sorted, and a source with no sections is refused.
    Timeline run(std::istream& in) {
        std::string text;
        while (std::getline(in, text)) {
            ++line;
            // A '#' anywhere starts a comment, even inside a word.
            if (size_t hash = text.find('#'); hash != std::string::npos) text.resize(hash);
            std::istringstream words(text);
            std::vector<std::string> tok;
            for (std::string w; words >> w;) tok.push_back(w);
            if (!tok.empty()) directive(tok);
        }
        if (inRepeat) fail("repeat block opened on line " + std::to_string(repeatLine) + " has no end");
        finishTrack();
        if (tl.sections.empty()) fail("no sections");
        return tl;
    }

private:
    // During emitRepeat, line holds the pattern key's own line, so an error there points at that
    // key rather than at 'end'.
    [[noreturn]] void fail(const std::string& message) const { throw ParseError(source, line, message); }

    void expectCount(const std::vector<std::string>& tok, size_t n, const char* usage) const {
        if (tok.size() != n) fail(std::string("expected '") + usage + "'");
    }

    long integer(const std::string& s, long lo, long hi) const {
        char* end = nullptr;
        long v = std::strtol(s.c_str(), &end, 10);
        // strtol stops at the first character that is not a digit, so "12x" leaves end on 'x' and
        // is refused, and an empty word is refused explicitly. A value too large for long is
        // clamped by strtol, and the range check then refuses it.
        if (s.empty() || *end != '\0') fail(quote(s) + " is not a whole number");
        if (v < lo || v > hi)
            fail(quote(s) + " is out of range " + std::to_string(lo) + " to " + std::to_string(hi));
        return v;
    }

    double number(const std::string& s) const {
        char* end = nullptr;
        double v = std::strtod(s.c_str(), &end);
        // Infinity and NaN are parsed by strtod but refused here.
        if (s.empty() || *end != '\0' || !std::isfinite(v)) fail(quote(s) + " is not a number");
        return v;
    }

    // "B", "B:b" (beat from 0, may have a decimal fraction) or "rN": a length in rows.
    int64_t offset(const std::string& s) const {
        // "r5" is 5 rows. A lone "r" falls through to the bar parse below and fails as not a whole
        // number.
        if (s.size() > 1 && s[0] == 'r') return integer(s.substr(1), 0, kMaxRow);
        size_t colon = s.find(':');
        long bars = integer(s.substr(0, colon), 0, kMaxBar);
        // With 16 rows a bar and 4 rows a beat, "2:1.5" gives 2*16 + 1.5*4 = 38 rows. "2:1.1"
        // gives 36.4 rows, which the whole-row check below refuses.
        double rows = double(bars) * tl.rowsPerBar();
        if (colon != std::string::npos) {
            double beat = number(s.substr(colon + 1));
            if (beat < 0.0) fail("negative beat in " + quote(s));
            rows += beat * tl.rowsPerBeat;
        }
        // Past the last row a track file can hold (and beyond any integer): refused, not wrapped.
        if (rows > double(UINT32_MAX)) fail(quote(s) + " is too far");
        double whole = std::round(rows);
        // The 1e-6 tolerance absorbs the rounding of decimal beat fractions such as .25.
        if (std::fabs(rows - whole) > 1e-6) fail(quote(s) + " does not fall on a whole row");
        return int64_t(whole);
    }

    // An absolute position: an offset from row 0, or a section name ("drop" for its first bar,
    // "drop.end" for the bar after it) optionally followed by +offset or -offset.
    uint32_t position(const std::string& s) const {
        if (s.empty()) fail("empty position");
        // A word starting with a digit, or with 'r' and a digit, is a plain offset from row 0.
        // Anything else must start with a section name, which the section directive keeps free of
        // leading digits.
        if (std::isdigit(static_cast<unsigned char>(s[0])) || (s[0] == 'r' && s.size() > 1 &&
                                                                std::isdigit(static_cast<unsigned char>(s[1]))))
            return uint32_t(offset(s));
        // Section names cannot hold '+' or '-', so the first sign found always ends the anchor.
        size_t sign = s.find_first_of("+-");
        std::string anchor = s.substr(0, sign);
        bool atEnd = false;
        // The size > 4 test keeps a bare ".end" from being read as the end of an empty name.
        if (anchor.size() > 4 && anchor.compare(anchor.size() - 4, 4, ".end") == 0) {
            atEnd = true;
            anchor.resize(anchor.size() - 4);
        }
        const Section* sec = tl.findSection(anchor);
        if (!sec) fail("unknown section " + quote(anchor) + " in position " + quote(s));
        // With 16 rows a bar and a section "drop" ending at bar 12, "drop.end-1" gives 12*16 - 16
        // = 176.
        int64_t row = int64_t(atEnd ? sec->endBar() : sec->firstBar) * tl.rowsPerBar();
        if (sign != std::string::npos) {
            int64_t delta = offset(s.substr(sign + 1));
            row += s[sign] == '+' ? delta : -delta;
        }
        // Only a '-' offset can bring the row below 0, and that is refused rather than wrapped.
        if (row < 0) fail("position " + quote(s) + " lies before row 0");
        if (row > int64_t(UINT32_MAX)) fail("position " + quote(s) + " is too far");
        return uint32_t(row);
    }

    int8_t keyType(const std::string& s) const {
        // The index returned is the type byte stored in track files; typeName maps it back.
        static const char* names[] = {"step", "linear", "smooth", "ramp"};
        for (int i = 0; i < 4; ++i)
            if (s == names[i]) return int8_t(i);
        fail("unknown interpolation " + quote(s) + " (step, linear, smooth or ramp)");
    }

    void addKey(uint32_t row, const std::string& value, const std::string& type) {
        const double number = this->number(value);
        // The value must fit in a float, since it is stored as one.
        if (std::fabs(number) > double(std::numeric_limits<float>::max()))
            fail(quote(value) + " is out of a key value's range");
        Key key{row, float(number), keyType(type)};
        // emplace keeps the first key's line, and the error message reports it. keyLines covers
        // only the current track, because finishTrack clears it.
        auto [it, fresh] = keyLines.emplace(row, line);
        if (!fresh)
            fail("track " + quote(current->name) + " has two keys at row " + std::to_string(row) +
                 " (the other on line " + std::to_string(it->second) + ")");
        // Keys are kept in source order here; finishTrack sorts them by row.
        current->keys.push_back(key);
    }

    // The current line belongs to the current track's block and starts at row.
    void noteLine(uint32_t row) {
        // A line inside a repeat block is recorded at the block's start row, not at the row of
        // each emitted key.
        current->lineRows.push_back({line, row});
        current->lastLine = line;
    }

    void finishTrack() {
        if (!current) return;
        // Each track's rows are unique after addKey, so the sort order is fully determined.
        std::sort(current->keys.begin(), current->keys.end(),
                  [](const Key& a, const Key& b) { return a.row < b.row; });
        current = nullptr;
        keyLines.clear();
    }

    void directive(const std::vector<std::string>& tok) {
        const std::string& word = tok[0];
        // Inside a repeat block, only '+OFFSET VALUE TYPE' lines and a bare 'end' are accepted.
        if (inRepeat) {
            if (word == "end" && tok.size() == 1) {
                emitRepeat();
                // The track's lastLine is moved to the 'end' line, so the track's extent covers
                // the whole block.
                current->lastLine = line;
                return;
            }
            if (word[0] != '+') fail("inside a repeat block, keys start with '+' (or close it with 'end')");
            expectCount(tok, 3, "+OFFSET VALUE TYPE");
            pattern.push_back({offset(word.substr(1)), tok[1], tok[2], line});
            noteLine(uint32_t(repeatFrom));
            return;
        }
        // These settings change rows per bar and beat, which every later position depends on. They
        // are therefore locked once a section or track exists. Repeating one before that point
        // lets the last value win.
        if (word == "tempo" || word == "rows_per_beat" || word == "beats_per_bar") {
            if (!tl.tracks.empty() || !tl.sections.empty()) fail(quote(word) + " must come before sections and tracks");
            expectCount(tok, 2, (word + " N").c_str());
            if (word == "tempo") {
                tl.bpm = number(tok[1]);
                if (tl.bpm <= 0.0) fail("tempo must be positive");
            } else if (word == "rows_per_beat") {
                tl.rowsPerBeat = int(integer(tok[1], 1, 1024));
            } else {
                tl.beatsPerBar = int(integer(tok[1], 1, 64));
            }
        } else if (word == "section") {
            if (!tl.tracks.empty()) fail("sections must come before the first track");
            expectCount(tok, 4, "section NAME FIRST_BAR BARS");
            Section s{tok[1], int(integer(tok[2], 0, 1 << 20)), int(integer(tok[3], 1, 1 << 20))};
            // The name checks keep position() unambiguous: no sign or '.' inside a name, and no
            // leading digit that could pass for an offset.
            if (s.name.find_first_of("+-.:") != std::string::npos || std::isdigit(static_cast<unsigned char>(s.name[0])))
                fail("section name " + quote(s.name) + " must not start with a digit or hold + - . :");
            if (tl.findSection(s.name)) fail("section " + quote(s.name) + " defined twice");
            // Sections must be contiguous from bar 0. A gap or an overlap with the previous
            // section is an error.
            int expected = tl.totalBars();
            if (s.firstBar != expected)
                fail("section " + quote(s.name) + " starts at bar " + std::to_string(s.firstBar) +
                     ", the previous one ends at bar " + std::to_string(expected));
            tl.sections.push_back(s);
        } else if (word == "track") {
            expectCount(tok, 2, "track NAME");
            if (tl.sections.empty()) fail("tracks must follow the sections");
            // finishTrack must run before push_back: push_back can move the stored tracks, and
            // current is only retaken from back() afterwards.
            finishTrack();
            if (tl.findTrack(tok[1])) fail("track " + quote(tok[1]) + " defined twice");
            tl.tracks.push_back({tok[1], line, line, {}, {}});
            current = &tl.tracks.back();
        } else if (word == "repeat") {
            if (!current) fail("repeat outside a track");
            expectCount(tok, 4, "repeat FROM TO EVERY");
            // FROM and TO are absolute positions and EVERY is a length. TO is exclusive, so a
            // repetition may start at any row before it.
            repeatFrom = position(tok[1]);
            repeatTo = position(tok[2]);
            repeatEvery = offset(tok[3]);
            if (repeatEvery <= 0) fail("repeat period must be positive");
            if (repeatTo <= repeatFrom) fail("repeat ends before it starts");
            inRepeat = true;
            repeatLine = line;
            pattern.clear();
            noteLine(uint32_t(repeatFrom));
        } else if (word == "end" && tok.size() == 1) {
            fail("'end' without a repeat block");
        } else if (word[0] == '+') {
            fail("offset key outside a repeat block");
        } else {
            if (!current) fail("unknown directive " + quote(word) + " (keys belong after a 'track' line)");
            expectCount(tok, 3, "POSITION VALUE TYPE");
            const uint32_t row = position(word);
            addKey(row, tok[1], tok[2]);
            noteLine(row);
        }
    }

    // Each repetition that starts before the block's end emits all of its keys.
    void emitRepeat() {
        if (pattern.empty()) fail("empty repeat block");
        int endLine = line;
        // From 0 to 64 every 16, with keys +0 and +r8, keys land at 0, 8, 16, 24 and so on up to
        // 56. A key's offset may carry it past TO. An offset of at least the period makes
        // repetitions collide, and addKey refuses the duplicate row.
        for (int64_t start = repeatFrom; start < repeatTo; start += repeatEvery) {
            for (const PatternKey& k : pattern) {
                line = k.line;
                int64_t row = start + k.offset;
                if (row > int64_t(UINT32_MAX)) fail("repeat runs past the last row");
                addKey(uint32_t(row), k.value, k.type);
            }
        }
        // The line is restored so that any later error names the 'end' line.
        line = endLine;
        inRepeat = false;
    }

    struct PatternKey {
        int64_t offset;
        std::string value, type;
        int line;
    };

    std::string source;
    int line = 0;
    Timeline tl;
    Track* current = nullptr;
    std::map<uint32_t, int> keyLines;  // row -> line of the current track's keys
    bool inRepeat = false;
    int repeatLine = 0;
    int64_t repeatFrom = 0, repeatTo = 0, repeatEvery = 0;
    std::vector<PatternKey> pattern;
};

void put32(std::vector<uint8_t>& out, uint32_t v) {
    // Each value is written little-endian, low byte first; get32 reads it back the same way.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

Timeline parse(std::istream& in, const std::string& sourceName) {
    Timeline tl = Parser(sourceName).run(in);
    return tl;
}

Timeline parseText(std::string_view text, const std::string& sourceName) {
    std::istringstream in{std::string(text)};
    return parse(in, sourceName);
}

Timeline parseFile(const std::string& path) {
    std::ifstream in(path);
    // An unopenable file raises a plain runtime_error, not a ParseError with a diagnostic.
    if (!in) throw std::runtime_error("cannot open " + path);
    return parse(in, path);
}

std::vector<CompiledTrack> selectTracks(const Timeline& tl, std::span<const char* const> names,
                                        const std::string& sourceName) {
    for (const Track& t : tl.tracks) {
        if (std::find(names.begin(), names.end(), t.name) == names.end())
            throw ParseError(sourceName, t.line, quote(t.name) + " is not a sync track name");
        if (t.keys.empty()) throw ParseError(sourceName, t.line, "track " + quote(t.name) + " has no keys");
    }
    std::vector<CompiledTrack> selected;
    for (const char* name : names) {
        const Track* t = tl.findTrack(name);
        if (!t) throw ParseError(sourceName, 0, "track " + quote(name) + " is missing");
        selected.push_back({t->name, t->keys});
    }
    return selected;
}

// Only ParseError is turned into a diagnostic; other exceptions propagate. If selection fails, the
// parsed timeline is kept but the tracks are emptied.
Compilation compile(std::string_view text, const std::string& sourceName, std::span<const char* const> names) {
    Compilation result;
    try {
        result.timeline = parseText(text, sourceName);
        result.tracks = selectTracks(result.timeline, names, sourceName);
    } catch (const ParseError& e) {
        result.tracks.clear();
        result.error = e.diagnostic;
    }
    return result;
}

// The file is read in 64 KiB blocks. On failure, text is left untouched and error carries
// strerror(errno) from the failing call.
bool readTextFile(const std::string& path, std::string& text, std::string& error) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (file) {
        std::string bytes;
        char block[1 << 16];
        for (size_t n; (n = std::fread(block, 1, sizeof block, file.get())) > 0;)
            bytes.append(block, n);
        if (!std::ferror(file.get())) {
            text = std::move(bytes);
            return true;
        }
    }
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
}

std::string trackFilePath(const std::string& basePath, const std::string& name) {
    return basePath + "_" + name + ".track";
}

bool writeTrackFiles(const std::vector<CompiledTrack>& tracks, const std::string& basePath, std::string& error,
                     FileCalls& calls) {
    // Every file is staged before anything is renamed. A failed stage drops all temporaries and
    // leaves the old files in place, and a failed commit puts back the files already renamed.
    FileReplacement files(calls);
    for (const CompiledTrack& t : tracks) {
        if (!files.stage(trackFilePath(basePath, t.name), encodeTrack(t.keys))) {
            error = files.error();
            return false;
        }
    }
    if (files.commit())
        return true;
    error = files.error();
    return false;
}

// The layout is a 4-byte key count, then 9 bytes per key: row, float bits, and type byte, all
// little-endian. Two keys take 4 + 18 = 22 bytes.
std::vector<uint8_t> encodeTrack(const std::vector<Key>& keys) {
    std::vector<uint8_t> out;
    out.reserve(4 + 9 * keys.size());
    put32(out, uint32_t(keys.size()));
    for (const Key& k : keys) {
        uint32_t bits;
        std::memcpy(&bits, &k.value, 4);
        put32(out, k.row);
        put32(out, bits);
        out.push_back(uint8_t(k.type));
    }
    return out;
}

std::vector<Key> decodeTrack(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 4) throw std::runtime_error("a track file holds at least its 4-byte key count");
    uint32_t n = get32(bytes.data());
    // The size is computed in 64 bits, so a count near UINT32_MAX cannot overflow the check. Any
    // size other than exactly 4 + 9n is refused.
    if (bytes.size() != 4 + 9 * uint64_t(n))
        throw std::runtime_error("key count " + std::to_string(n) + " needs " + std::to_string(4 + 9 * uint64_t(n)) +
                                 " bytes, the file has " + std::to_string(bytes.size()));
    std::map<uint32_t, Key> byRow;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = bytes.data() + 4 + 9 * size_t(i);
        Key k;
        k.row = get32(p);
        uint32_t bits = get32(p + 4);
        std::memcpy(&k.value, &bits, 4);
        k.type = int8_t(p[8]);
        // When two keys share a row, the later one in the file wins. The map also returns the keys
        // sorted by row.
        byRow[k.row] = k;
    }
    std::vector<Key> keys;
    for (auto& [row, k] : byRow) keys.push_back(k);
    return keys;
}

std::string formatPosition(uint32_t row, const Timeline& tl) {
    // With 4 rows a beat and 16 a bar, row 38 gives bar 2, 6 rows into it, so beat 1 with 2 rows
    // over. That prints "0.500000", cut to ".500000" and trimmed to "2:1.5". Row 32 prints "2:0".
    uint32_t bar = row / uint32_t(tl.rowsPerBar());
    uint32_t inBar = row % uint32_t(tl.rowsPerBar());
    uint32_t beat = inBar / uint32_t(tl.rowsPerBeat);
    uint32_t sub = inBar % uint32_t(tl.rowsPerBeat);
    char buf[64];
    if (sub == 0)
        std::snprintf(buf, sizeof buf, "%u:%u", bar, beat);
    else {
        // Print the fraction of a beat as a short decimal ("12:1.5").
        std::snprintf(buf, sizeof buf, "%u:%u%s", bar, beat,
                      std::to_string(double(sub) / tl.rowsPerBeat).substr(1, 7).c_str());
        std::string s = buf;
        while (s.back() == '0') s.pop_back();
        return s;
    }
    return buf;
}

const char* typeName(int type) {
    switch (type) {
        case 0: return "step";
        case 1: return "linear";
        case 2: return "smooth";
        case 3: return "ramp";
        default: return "step";  // any other stored type behaves like step
    }
}

}  // namespace timeline
