// The track editor's model: keys set, deleted, retyped, moved, copied and pasted on the live
// sync tracks, every edit undoable and redoable without limit, and what is unsaved. The tracks
// are the ones the frame reads; the caller edits between two frames. No user interface here:
// the cursor and the selection are plain data the panel moves.
#pragma once

#include "sync/track.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// A cell of the editor's grid: a track, by its index in the editor's table, and a whole row.
struct TrackCell {
    int track = 0;
    uint32_t row = 0;
    bool operator==(const TrackCell&) const = default;
};

// A rectangle of cells, both ends included.
struct TrackBlock {
    int firstTrack = 0;
    int lastTrack = 0;
    uint32_t firstRow = 0;
    uint32_t lastRow = 0;

    bool contains(TrackCell cell) const;
    bool operator==(const TrackBlock&) const = default;
};

// The cursor and the selection: the cell the cursor is on and, while a block is selected
// (Shift with the arrows, a mouse drag), the cell the selection started from.
struct EditorCursor {
    TrackCell cell;
    std::optional<TrackCell> anchor;

    // The block between the anchor and the cursor, or the cursor's cell alone.
    TrackBlock selection() const;
    // Moves by tracks and rows, kept on the grid of trackCount tracks and the rows a timeline
    // can name. With extend, the selection grows from where it started; without, it ends.
    void move(int tracks, int64_t rows, int trackCount, bool extend);
};

// Keys copied from a block: for each of its tracks, the keys with their rows counted from the
// block's first row.
struct TrackClip {
    int tracks = 0;
    uint32_t rows = 0;
    std::vector<std::vector<std::pair<uint32_t, sync::TrackKey>>> keys;
};

class TrackEditor {
public:
    // Edits the tracks in place; they stay the caller's. Their keys now count as saved.
    explicit TrackEditor(std::span<sync::Track* const> tracks);

    // Each edit changes the tracks at once and can be undone. An edit that would change nothing
    // (no key there, a value already set, a cell off the grid) changes and records nothing and
    // returns false.

    // Inserts a key, or replaces the value of the key there (its interpolation stays). A new
    // key runs the way the curve ran there: it takes the interpolation of the key before it,
    // Step when there is none. Only finite values are taken.
    bool setValue(TrackCell cell, float value);
    bool deleteKey(TrackCell cell);
    // Step, Linear, Smooth, Ramp and round again; a stored type outside these counts as Step.
    bool cycleInterpolation(TrackCell cell);
    // Moves the key one row up (-1) or down (+1). Onto another key, the two change places, so
    // a key carried along a track passes its neighbours and nothing is lost.
    bool moveKey(TrackCell cell, int direction);

    TrackClip copy(const TrackBlock& block) const;
    // Copies the block, then deletes its keys as one edit.
    TrackClip cut(const TrackBlock& block);
    // Puts the clip with its first cell at `at`: the covered cells, across tracks, hold exactly
    // the clip's keys afterwards, and keys there before are replaced or removed. The part that
    // falls off the grid is left out.
    bool paste(TrackCell at, const TrackClip& clip);
    // Moves the block's keys so that its first cell lands on `to`, as one edit: the cells it
    // leaves are emptied and the cells it covers hold exactly its keys, so a block dragged a
    // few rows down over itself arrives whole. The part that falls off the grid is left out.
    bool moveBlock(const TrackBlock& block, TrackCell to);

    // The cell the undone or redone edit was made at; nothing when there is none to undo / redo.
    std::optional<TrackCell> undo();
    std::optional<TrackCell> redo();
    bool canUndo() const { return undone < history.size(); }
    bool canRedo() const { return undone > 0; }

    // The tracks whose keys differ from the saved ones, by index, ascending.
    std::vector<int> unsavedTracks() const;
    bool hasUnsavedEdits() const { return !unsavedTracks().empty(); }
    // The tracks' present keys become the saved ones.
    void markSaved();
    bool isUnsaved(int track) const;
    // The track's keys on disk changed (its file or the timeline was saved by other means):
    // they become its saved keys. A track without unsaved edits takes them, and true is
    // returned; a track with unsaved edits keeps its keys, which stay unsaved. The history
    // stays: undo and redo go on working cell by cell on the keys as they are.
    bool takeSavedKeys(int track, sync::Track::KeyMap keys);

    int trackCount() const { return int(tracks.size()); }
    const sync::Track& track(int index) const { return *tracks[size_t(index)]; }
    // The key at a cell, or nothing.
    std::optional<sync::TrackKey> keyAt(TrackCell cell) const;

private:
    struct KeyChange {
        int track;
        uint32_t row;
        std::optional<sync::TrackKey> before;
        std::optional<sync::TrackKey> after;
    };
    struct Edit {
        TrackCell at;
        std::vector<KeyChange> changes;  // one per cell
    };

    bool onGrid(TrackCell cell) const;
    // Drops the changes that change nothing, applies the rest and records them as one edit.
    bool commit(TrackCell at, std::vector<KeyChange> changes);
    void apply(const KeyChange& change, bool forward);
    // One change for each row whose key differs between two versions of a track's keys.
    static void diffRows(int track, const sync::Track::KeyMap& before, const sync::Track::KeyMap& after,
                         std::vector<KeyChange>& changes);
    // Changes that give rows firstRow to lastRow of a track exactly the given keys (rows counted
    // from offset): none clears them.
    void replaceRows(int track, uint32_t firstRow, uint32_t lastRow,
                     std::span<const std::pair<uint32_t, sync::TrackKey>> keys, uint32_t offset,
                     std::vector<KeyChange>& changes) const;

    std::vector<sync::Track*> tracks;
    std::vector<sync::Track::KeyMap> saved;
    std::vector<Edit> history;  // oldest first; the last `undone` edits are undone
    size_t undone = 0;
};

// Whether two keys are the same to the bit: value and interpolation.
bool sameKey(const sync::TrackKey& a, const sync::TrackKey& b);
// Whether two tracks' keys are the same, row for row and to the bit.
bool sameKeys(const sync::Track::KeyMap& a, const sync::Track::KeyMap& b);
