// The track editor's model: edits as lists of key changes, applied forward or backward.
#include "sync/track_editor.h"

#include "sync/timeline.h"

#include <algorithm>
#include <bit>
#include <cmath>

bool sameKey(const sync::TrackKey& a, const sync::TrackKey& b) {
    return std::bit_cast<uint32_t>(a.value) == std::bit_cast<uint32_t>(b.value) && a.type == b.type;
}

bool sameKeys(const sync::Track::KeyMap& a, const sync::Track::KeyMap& b) {
    // The four-iterator std::equal also checks the lengths, so a map holding one extra key is
    // never equal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.first == y.first && sameKey(x.second, y.second); });
}

namespace {

bool sameSlot(const std::optional<sync::TrackKey>& a, const std::optional<sync::TrackKey>& b) {
    // Two empty slots match, and an empty and a full slot differ; *b is read only when both hold a
    // key.
    return a.has_value() == b.has_value() && (!a || sameKey(*a, *b));
}

// The keys of rows first to last (both included).
sync::Track::KeyMap keysIn(const sync::Track::KeyMap& keys, uint32_t first, uint32_t last) {
    // A copy of the range, not a view; callers pass first <= last.
    return {keys.lower_bound(first), keys.upper_bound(last)};
}

void eraseRows(sync::Track::KeyMap& keys, uint32_t first, uint32_t last) {
    keys.erase(keys.lower_bound(first), keys.upper_bound(last));
}

// The interpolation types a key cycles through; any other stored type runs like Step.
int knownType(int type) {
    // Values outside the four known types map to Step, so they cycle and get inherited as Step.
    return type == sync::Linear || type == sync::Smooth || type == sync::Ramp ? type : sync::Step;
}

}  // namespace

bool TrackBlock::contains(TrackCell cell) const {
    return cell.track >= firstTrack && cell.track <= lastTrack && cell.row >= firstRow && cell.row <= lastRow;
}

TrackBlock EditorCursor::selection() const {
    // With no anchor, the block runs from the cell to itself. With anchor (2, 10) and cell (0, 4),
    // it spans tracks 0 to 2 and rows 4 to 10.
    const TrackCell from = anchor.value_or(cell);
    return {std::min(from.track, cell.track), std::max(from.track, cell.track), std::min(from.row, cell.row),
            std::max(from.row, cell.row)};
}

void EditorCursor::move(int tracks, int64_t rows, int trackCount, bool extend) {
    // The anchor is set only on the first extended move, so further extended moves keep growing
    // from the same start.
    if (!extend)
        anchor.reset();
    else if (!anchor)
        anchor = cell;
    // The upper bound is kept at zero or above because std::clamp needs lo <= hi, even on a grid
    // with no tracks.
    cell.track = std::clamp(cell.track + tracks, 0, std::max(trackCount - 1, 0));
    // The sum is taken in 64 bits, so row 0 moved by -1 clamps to 0 instead of wrapping to a huge
    // row.
    cell.row = uint32_t(std::clamp<int64_t>(int64_t(cell.row) + rows, 0, timeline::kMaxRow));
}

TrackEditor::TrackEditor(std::span<sync::Track* const> tracks) : tracks(tracks.begin(), tracks.end()) {
    // The pointers are copied, and the tracks' current keys become the saved baseline.
    markSaved();
}

bool TrackEditor::onGrid(TrackCell cell) const {
    return cell.track >= 0 && cell.track < trackCount() && cell.row <= timeline::kMaxRow;
}

std::optional<sync::TrackKey> TrackEditor::keyAt(TrackCell cell) const {
    if (cell.track < 0 || cell.track >= trackCount())
        return std::nullopt;
    const sync::Track::KeyMap& keys = tracks[size_t(cell.track)]->keys;
    const auto found = keys.find(cell.row);
    return found == keys.end() ? std::nullopt : std::optional(found->second);
}

bool TrackEditor::setValue(TrackCell cell, float value) {
    if (!onGrid(cell) || !std::isfinite(value))
        return false;
    sync::TrackKey key{value, sync::Step};
    const std::optional<sync::TrackKey> before = keyAt(cell);
    if (before) {
        // An existing key keeps its raw stored type, even one outside the known four.
        key.type = before->type;
    } else {
        const sync::Track::KeySearch around = track(cell.track).findKeys(cell.row);
        // The key before the new one passes on its type through knownType, so an unknown stored
        // type gives Step.
        if (around.current != track(cell.track).keys.end())
            key.type = knownType(around.current->second.type);
    }
    // If the key already holds this exact value and type, commit drops the change and returns
    // false.
    return commit(cell, {{cell.track, cell.row, before, key}});
}

bool TrackEditor::deleteKey(TrackCell cell) {
    if (!onGrid(cell))
        return false;
    // On an empty cell, both sides of the change are empty, so nothing is recorded.
    return commit(cell, {{cell.track, cell.row, keyAt(cell), std::nullopt}});
}

bool TrackEditor::cycleInterpolation(TrackCell cell) {
    const std::optional<sync::TrackKey> before = onGrid(cell) ? keyAt(cell) : std::nullopt;
    if (!before)
        return false;
    // Ramp (3) becomes (3 + 1) % 4 = 0, which is Step. An unknown type 7 counts as Step and
    // becomes Linear.
    const sync::TrackKey after{before->value, (knownType(before->type) + 1) % 4};
    return commit(cell, {{cell.track, cell.row, before, after}});
}

bool TrackEditor::moveKey(TrackCell cell, int direction) {
    const std::optional<sync::TrackKey> moving = onGrid(cell) ? keyAt(cell) : std::nullopt;
    if (!moving || (direction != -1 && direction != 1))
        return false;
    if ((direction < 0 && cell.row == 0) || (direction > 0 && cell.row >= timeline::kMaxRow))
        return false;
    const TrackCell to{cell.track, cell.row + uint32_t(direction)};
    const std::optional<sync::TrackKey> displaced = keyAt(to);
    // The first change puts the displaced key, or nothing, where the moving key was. The second
    // change puts the moving key on the target cell.
    return commit(cell, {{cell.track, cell.row, moving, displaced}, {to.track, to.row, displaced, moving}});
}

TrackClip TrackEditor::copy(const TrackBlock& block) const {
    TrackClip clip;
    const int first = std::max(block.firstTrack, 0);
    const int last = std::min(block.lastTrack, trackCount() - 1);
    const uint32_t lastRow = std::min(block.lastRow, timeline::kMaxRow);
    // A block lying wholly off the grid gives an empty clip, with zero tracks and rows.
    if (first > last || block.firstRow > lastRow)
        return clip;
    clip.tracks = last - first + 1;
    clip.rows = lastRow - block.firstRow + 1;
    for (int t = first; t <= last; ++t) {
        const sync::Track::KeyMap& keys = track(t).keys;
        auto& copied = clip.keys.emplace_back();
        for (auto it = keys.lower_bound(block.firstRow); it != keys.end() && it->first <= lastRow; ++it)
            copied.emplace_back(it->first - block.firstRow, it->second);
    }
    return clip;
}

TrackClip TrackEditor::cut(const TrackBlock& block) {
    TrackClip clip = copy(block);
    const int first = std::max(block.firstTrack, 0);
    std::vector<KeyChange> changes;
    for (int t = 0; t < clip.tracks; ++t)
        replaceRows(first + t, block.firstRow, block.firstRow + clip.rows - 1, {}, 0, changes);
    commit({first, block.firstRow}, std::move(changes));
    return clip;
}

bool TrackEditor::paste(TrackCell at, const TrackClip& clip) {
    if (!onGrid(at) || clip.rows == 0)
        return false;
    // The sum is taken in 64 bits so that a row near the end cannot wrap; rows past kMaxRow are
    // cut off.
    const uint32_t lastRow = uint32_t(std::min<uint64_t>(uint64_t(at.row) + clip.rows - 1, timeline::kMaxRow));
    std::vector<KeyChange> changes;
    // Clip tracks beyond the grid's last track are dropped.
    for (int t = 0; t < clip.tracks && at.track + t < trackCount(); ++t)
        replaceRows(at.track + t, at.row, lastRow, clip.keys[size_t(t)], at.row, changes);
    return commit(at, std::move(changes));
}

bool TrackEditor::moveBlock(const TrackBlock& block, TrackCell to) {
    const TrackClip clip = copy(block);
    if (clip.tracks == 0 || !onGrid(to))
        return false;
    const int from = std::max(block.firstTrack, 0);
    // clip.rows is already clipped to kMaxRow, so leftLast stays on the grid.
    const uint32_t leftLast = block.firstRow + clip.rows - 1;
    const uint32_t coveredLast = uint32_t(std::min<uint64_t>(uint64_t(to.row) + clip.rows - 1, timeline::kMaxRow));
    const uint32_t first = std::min(block.firstRow, to.row);
    // One row range covers both the rows the block leaves and the rows it lands on. Moving rows 4
    // to 7 to row 6 gives rows 4 to 9.
    const uint32_t last = std::max(leftLast, coveredLast);
    std::vector<KeyChange> changes;
    // Tracks lying between the source and the target are also visited. Their maps are unchanged,
    // so their changes all match and commit drops them.
    const int lastTrack = std::min(std::max(from, to.track) + clip.tracks - 1, trackCount() - 1);
    for (int t = std::min(from, to.track); t <= lastTrack; ++t) {
        const sync::Track::KeyMap before = keysIn(track(t).keys, first, last);
        sync::Track::KeyMap after = before;
        if (t >= from && t < from + clip.tracks)
            eraseRows(after, block.firstRow, leftLast);
        if (t >= to.track && t < to.track + clip.tracks) {
            eraseRows(after, to.row, coveredLast);
            for (const auto& [offset, key] : clip.keys[size_t(t - to.track)])
                if (offset <= coveredLast - to.row)
                    after.insert_or_assign(to.row + offset, key);
        }
        diffRows(t, before, after, changes);
    }
    return commit(to, std::move(changes));
}

void TrackEditor::diffRows(int track, const sync::Track::KeyMap& before, const sync::Track::KeyMap& after,
                           std::vector<KeyChange>& changes) {
    auto b = before.begin();
    auto a = after.begin();
    // This is a merge walk over two sorted maps. It gives one change for each row holding a key in
    // either map, including rows where both are equal, and commit filters those out. For before
    // {2, 5} and after {5, 9}, it gives changes at row 2 (key to nothing), row 5 (key to key) and
    // row 9 (nothing to key).
    while (b != before.end() || a != after.end()) {
        const bool fromBefore = b != before.end() && (a == after.end() || b->first <= a->first);
        const bool fromAfter = a != after.end() && (b == before.end() || a->first <= b->first);
        KeyChange change{track, fromBefore ? b->first : a->first, std::nullopt, std::nullopt};
        if (fromBefore)
            change.before = (b++)->second;
        if (fromAfter)
            change.after = (a++)->second;
        changes.push_back(change);
    }
}

void TrackEditor::replaceRows(int track, uint32_t firstRow, uint32_t lastRow,
                              std::span<const std::pair<uint32_t, sync::TrackKey>> keys, uint32_t offset,
                              std::vector<KeyChange>& changes) const {
    sync::Track::KeyMap after;
    for (const auto& [row, key] : keys)
        if (row <= lastRow - offset)
            after.emplace(offset + row, key);
    diffRows(track, keysIn(this->track(track).keys, firstRow, lastRow), after, changes);
}

bool TrackEditor::commit(TrackCell at, std::vector<KeyChange> changes) {
    // If everything is filtered out, the history is left alone, which keeps any redo edits
    // available.
    std::erase_if(changes, [](const KeyChange& c) { return sameSlot(c.before, c.after); });
    if (changes.empty())
        return false;
    for (const KeyChange& change : changes)
        apply(change, true);
    // A new edit discards every undone edit, so redo is no longer possible after it.
    history.erase(history.end() - std::ptrdiff_t(undone), history.end());
    undone = 0;
    history.push_back({at, std::move(changes)});
    return true;
}

void TrackEditor::apply(const KeyChange& change, bool forward) {
    const std::optional<sync::TrackKey>& key = forward ? change.after : change.before;
    sync::Track::KeyMap& keys = tracks[size_t(change.track)]->keys;
    if (key)
        keys.insert_or_assign(change.row, *key);
    else
        keys.erase(change.row);
}

std::optional<TrackCell> TrackEditor::undo() {
    if (!canUndo())
        return std::nullopt;
    // This is the newest edit not yet undone.
    const Edit& edit = history[history.size() - 1 - undone];
    // Each change restores its own cell, and undoing them newest-first gives back the state before
    // the edit.
    for (auto change = edit.changes.rbegin(); change != edit.changes.rend(); ++change)
        apply(*change, false);
    ++undone;
    return edit.at;
}

std::optional<TrackCell> TrackEditor::redo() {
    if (!canRedo())
        return std::nullopt;
    // history[size - undone] is the oldest undone edit, the next one to redo.
    const Edit& edit = history[history.size() - undone];
    for (const KeyChange& change : edit.changes)
        apply(change, true);
    --undone;
    return edit.at;
}

std::vector<int> TrackEditor::unsavedTracks() const {
    std::vector<int> unsaved;
    for (int t = 0; t < trackCount(); ++t)
        if (isUnsaved(t))
            unsaved.push_back(t);
    return unsaved;
}

bool TrackEditor::isUnsaved(int track) const {
    // The saved entry is found by the same index as the track, so saved must be rebuilt whenever
    // the tracks are, as markSaved does.
    return !sameKeys(this->track(track).keys, saved[size_t(track)]);
}

bool TrackEditor::takeSavedKeys(int track, sync::Track::KeyMap keys) {
    // This is decided before saved is overwritten; checked afterwards, it would compare against
    // the new keys.
    const bool take = !isUnsaved(track);
    saved[size_t(track)] = keys;
    // The keys are moved only after being copied into saved.
    if (take)
        tracks[size_t(track)]->keys = std::move(keys);
    return take;
}

void TrackEditor::markSaved() {
    saved.clear();
    for (const sync::Track* t : tracks)
        saved.push_back(t->keys);
}
