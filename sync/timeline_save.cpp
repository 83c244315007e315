// Saving edited tracks into their track files and the timeline source.
#include "sync/timeline_save.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace timeline {

namespace {

// The text's lines, each with its line end.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size() - 1) + 1;
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return lines;
}

constexpr std::string_view kEditorComment = "# keys written by the track editor";

// A line's comment, from its '#' up to the line end; empty when it has none.
std::string_view commentOf(std::string_view line) {
    const size_t hash = line.find('#');
    if (hash == std::string_view::npos)
        return {};
    line.remove_prefix(hash);
    return line.substr(0, line.find_last_not_of("\r\n") + 1);
}

// A line with nothing but white space and a comment.
bool holdsNoDirective(std::string_view line) {
    line = line.substr(0, line.find('#'));
    return line.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

// A comment of a block as it is written back: a comment or blank line as it stands, a comment
// at the end of a line on a line of its own; and the row of the first key it goes before.
struct BlockComment {
    std::string line;
    uint32_t row;
};

// The block's comments in line order. A comment line goes before the key of the first key or
// repeat line below it; a comment that ended a key or repeat line goes before that line's row,
// one that ended the `track` line goes first, and the mark this editor writes is left out.
std::vector<BlockComment> commentsOf(const Track& track, const std::vector<std::string_view>& lines) {
    std::vector<BlockComment> comments;
    const std::string_view own = commentOf(lines[size_t(track.line - 1)]);
    if (!own.empty() && own != kEditorComment)
        comments.push_back({"  " + std::string(own), 0});
    for (int line = track.line + 1; line <= track.lastLine; ++line) {
        const std::string_view text = lines[size_t(line - 1)];
        const bool whole = holdsNoDirective(text);
        if (!whole && commentOf(text).empty())
            continue;
        const auto below = std::find_if(track.lineRows.begin(), track.lineRows.end(),
                                        [&](const LineRow& r) { return whole ? r.line > line : r.line >= line; });
        const uint32_t row = below == track.lineRows.end() ? UINT32_MAX : below->row;
        comments.push_back({whole ? std::string(text) : "  " + std::string(commentOf(text)), row});
    }
    return comments;
}

void appendLine(std::string& out, std::string_view line) {
    out += line;
    if (out.empty() || out.back() != '\n')
        out += '\n';
}

// A track's block as explicit keys; an empty track as a single 0, which runs the same.
std::string writeBlock(const CompiledTrack& track, const Timeline& tl, const std::vector<BlockComment>& comments) {
    std::vector<Key> keys = track.keys;
    if (keys.empty())
        keys.push_back({0, 0.0f, 0});
    std::vector<std::string> rows, values;
    size_t rowWidth = 0, valueWidth = 0;
    for (const Key& k : keys) {
        rowWidth = std::max(rowWidth, rows.emplace_back(formatRow(k.row, tl)).size());
        valueWidth = std::max(valueWidth, values.emplace_back(formatValue(k.value)).size());
    }
    std::string out = "track " + track.name + "  " + std::string(kEditorComment) + "\n";
    std::vector<bool> written(comments.size());
    const auto writeComments = [&](uint32_t upToRow) {
        for (size_t c = 0; c < comments.size(); ++c) {
            if (!written[c] && comments[c].row <= upToRow) {
                appendLine(out, comments[c].line);
                written[c] = true;
            }
        }
    };
    for (size_t i = 0; i < keys.size(); ++i) {
        writeComments(keys[i].row);
        out += "  " + rows[i] + std::string(rowWidth - rows[i].size() + 1, ' ') + values[i] +
               std::string(valueWidth - values[i].size() + 1, ' ') + typeName(keys[i].type) + "\n";
    }
    writeComments(UINT32_MAX);
    return out;
}

const CompiledTrack* findEdited(const std::vector<CompiledTrack>& edited, const std::string& name) {
    const auto found = std::find_if(edited.begin(), edited.end(), [&](const CompiledTrack& t) { return t.name == name; });
    return found == edited.end() ? nullptr : &*found;
}

}  // namespace

std::string formatRow(uint32_t row, const Timeline& tl) {
    const uint32_t perBar = uint32_t(tl.rowsPerBar());
    const uint32_t perBeat = uint32_t(tl.rowsPerBeat);
    const uint32_t bar = row / perBar;
    const uint32_t beat = row % perBar / perBeat;
    const uint64_t sub = row % perBar % perBeat;
    if (bar > kMaxBar)
        return "r" + std::to_string(row);
    if (sub == 0)
        return std::to_string(bar) + ":" + std::to_string(beat);
    // The fraction of the beat as a decimal, where one of up to six digits is exact.
    uint64_t scale = 1;
    for (int digits = 1; digits <= 6; ++digits) {
        scale *= 10;
        if (sub * scale % perBeat == 0) {
            std::string fraction = std::to_string(sub * scale / perBeat);
            fraction.insert(0, size_t(digits) - fraction.size(), '0');
            return std::to_string(bar) + ":" + std::to_string(beat) + "." + fraction;
        }
    }
    return "r" + std::to_string(row);
}

std::string formatValue(float value) {
    char text[64];
    char* end = std::to_chars(text, text + sizeof text, value).ptr;
    // The source reads a number as a double and rounds it to a float; where the shortest float
    // text would round twice to another float, the float's exact value is written instead.
    if (std::bit_cast<uint32_t>(float(std::strtod(std::string(text, end).c_str(), nullptr))) !=
        std::bit_cast<uint32_t>(value))
        end = std::to_chars(text, text + sizeof text, double(value)).ptr;
    return std::string(text, end);
}

std::string rewriteTracks(std::string_view text, const Timeline& parsed, const std::vector<CompiledTrack>& edited) {
    const std::vector<std::string_view> lines = splitLines(text);
    std::string out;
    out.reserve(text.size() + 1024);
    for (size_t i = 0; i < lines.size(); ++i) {
        const int line = int(i) + 1;
        const auto block = std::find_if(parsed.tracks.begin(), parsed.tracks.end(),
                                        [&](const Track& t) { return t.line == line; });
        const CompiledTrack* replacement = block == parsed.tracks.end() ? nullptr : findEdited(edited, block->name);
        if (!replacement) {
            out += lines[i];
            continue;
        }
        out += writeBlock(*replacement, parsed, commentsOf(*block, lines));
        i = size_t(block->lastLine) - 1;
    }
    for (const CompiledTrack& t : edited) {
        if (parsed.findTrack(t.name))
            continue;
        if (!out.empty())
            appendLine(out, "");
        out += "\n" + writeBlock(t, parsed, {});
    }
    return out;
}

}  // namespace timeline

timeline::CompiledTrack compiledKeys(const sync::Track& track) {
    timeline::CompiledTrack compiled{track.name, {}};
    for (const auto& [row, key] : track.keys)
        compiled.keys.push_back({row, key.value, int8_t(key.type)});
    return compiled;
}

namespace {

SaveOutcome failed(SaveFailure failure, const std::string& message) {
    SaveOutcome outcome;
    outcome.failure = failure;
    outcome.message = message;
    return outcome;
}

// The keys the timeline will give for an edited track: what the frame reads, in the types the
// source can name.
std::vector<timeline::Key> expectedKeys(const timeline::CompiledTrack& edited) {
    std::vector<timeline::Key> keys = edited.keys;
    for (timeline::Key& k : keys)
        if (k.type < 0 || k.type > 3)
            k.type = 0;
    if (keys.empty())
        keys.push_back({0, 0.0f, 0});
    return keys;
}

// The first difference between what the rewritten timeline gives and what it should give.
std::string firstMismatch(const timeline::Compilation& before, const timeline::Compilation& after,
                          const std::vector<timeline::CompiledTrack>& edited) {
    for (size_t i = 0; i < after.tracks.size(); ++i) {
        const timeline::CompiledTrack* mine = timeline::findEdited(edited, after.tracks[i].name);
        const std::vector<timeline::Key> expected = mine ? expectedKeys(*mine) : before.tracks[i].keys;
        const std::vector<timeline::Key>& got = after.tracks[i].keys;
        if (got == expected)
            continue;
        const auto [a, b] = std::mismatch(expected.begin(), expected.end(), got.begin(), got.end());
        const uint32_t row = a != expected.end() ? a->row : b->row;
        return "track '" + after.tracks[i].name + "': the timeline cannot hold the key at row " + std::to_string(row);
    }
    return {};
}

}  // namespace

SaveOutcome saveTracks(const TrackSave& save, FileCalls& calls) {
    if (save.editedTracks.empty()) {
        SaveOutcome nothing;
        nothing.timelineText = save.timelineAsRead;
        nothing.message = "no edited tracks to save";
        return nothing;
    }
    std::string onDisk, error;
    if (!timeline::readTextFile(save.timelinePath, onDisk, error))
        return failed(SaveFailure::TimelineUnreadable, error);
    if (onDisk != save.timelineAsRead && !save.overwriteChangedTimeline)
        return failed(SaveFailure::TimelineChanged, save.timelinePath + " changed on disk since it was read");

    const timeline::Compilation before = timeline::compile(onDisk, save.timelinePath, save.trackNames);
    if (!before.ok())
        return failed(SaveFailure::TimelineInvalid, before.error->text());
    const std::string text = timeline::rewriteTracks(onDisk, before.timeline, save.editedTracks);
    const timeline::Compilation after = timeline::compile(text, save.timelinePath, save.trackNames);
    if (!after.ok())
        return failed(SaveFailure::NotExpressible, after.error->text());
    if (const std::string mismatch = firstMismatch(before, after, save.editedTracks); !mismatch.empty())
        return failed(SaveFailure::NotExpressible, mismatch);

    SaveOutcome outcome;
    FileReplacement files(calls);
    bool staged = files.stage(save.timelinePath, text);
    for (const timeline::CompiledTrack& t : after.tracks) {
        if (staged && timeline::findEdited(save.editedTracks, t.name)) {
            staged = files.stage(timeline::trackFilePath(save.trackBasePath, t.name), timeline::encodeTrack(t.keys));
            outcome.tracks.push_back(t);
        }
    }
    if (!staged || !files.commit())
        return failed(SaveFailure::WriteFailed, files.error());
    outcome.timelineText = text;
    outcome.timeline = after.timeline;
    outcome.message = "saved " + std::to_string(outcome.tracks.size()) + " tracks into " + save.timelinePath;
    return outcome;
}
