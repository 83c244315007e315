// Saving edited tracks: their track files, and the timeline source rewritten so that compiling
// it gives exactly those files again. Untouched tracks, comments and sections keep their bytes;
// an edited track's block becomes a list of explicit keys.
#pragma once

#include "sync/atomic_file.h"
#include "sync/timeline.h"
#include "sync/track.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace timeline {

// A row as a position the source reads back as exactly that row: "BAR:BEAT" (the beat with a
// decimal fraction where it has one), or "rN" where no bar and beat give the row exactly.
std::string formatRow(uint32_t row, const Timeline& tl);
// The shortest decimal the source reads back as exactly this value.
std::string formatValue(float value);

// The text with the block of each given track replaced by its keys, one explicit key a line,
// under a `track` line that says the track editor wrote it. Comments inside a block stay, each
// before the first key at or after the row of the line it stood above. A track without a
// block in the text gets one at the end. `parsed` is the text's own parse.
std::string rewriteTracks(std::string_view text, const Timeline& parsed, const std::vector<CompiledTrack>& edited);

}  // namespace timeline

// A track's keys as the timeline holds them.
timeline::CompiledTrack compiledKeys(const sync::Track& track);

// What a save of edited tracks needs to know.
struct TrackSave {
    std::string timelinePath;    // the timeline source, e.g. "data/src/timeline.txt"
    std::string timelineAsRead;  // its bytes when the tracks were loaded or last saved
    std::string trackBasePath;   // the track files' base path, e.g. "data/sync"
    std::span<const char* const> trackNames;          // every track the timeline must key
    std::vector<timeline::CompiledTrack> editedTracks;  // the tracks to save, by name
    // The timeline changed on disk since it was read: by default the save is refused. Set, the
    // edited tracks are written into the timeline as it is now, keeping the other changes.
    bool overwriteChangedTimeline = false;
};

enum class SaveFailure {
    None,
    TimelineChanged,     // changed on disk since it was read; ask before overwriting it
    TimelineUnreadable,  // the timeline cannot be read
    TimelineInvalid,     // the timeline on disk does not compile
    NotExpressible,      // the timeline cannot hold the keys exactly (or a name is unknown)
    WriteFailed,         // a file could not be written: full disk, read-only folder, ...
};

struct SaveOutcome {
    SaveFailure failure = SaveFailure::None;
    std::string message;                          // one line, for the console and the readout
    std::string timelineText;                     // after a save: the timeline as now on disk
    timeline::Timeline timeline;                  // after a save: that text's sections and tracks
    std::vector<timeline::CompiledTrack> tracks;  // after a save: the keys in the files written
    bool ok() const { return failure == SaveFailure::None; }
};

// Writes the edited tracks' files and the rewritten timeline. Nothing is written unless the
// new timeline compiles to exactly the edited keys (a type outside step, linear, smooth and
// ramp is written as step, which it runs like) and to unchanged keys for every other track.
// The files are then replaced together: each is left old or new, never half written, and a
// failure while writing leaves them all old. The timeline is renamed into place first, so
// that the source holds the edits whenever any track file does. With no edited tracks nothing
// is written.
SaveOutcome saveTracks(const TrackSave& save, FileCalls& calls = systemFileCalls());
