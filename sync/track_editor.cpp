// The track editor's model: edits as lists of key changes, applied forward or backward.
#include "sync/track_editor.h"

#include "sync/timeline.h"

#include <algorithm>
#include <bit>
#include <cmath>

bool sameKey(const sync::TrackKey& a, const sync::TrackKey& b) {
    return std::bit_cast<uint32_t>(a.value) == std::bit_cast<uint32_t>(b.value) && a.type == b.type;
}

namespace {

bool sameSlot(const std::optional<sync::TrackKey>& a, const std::optional<sync::TrackKey>& b) {
    return a.has_value() == b.has_value() && (!a || sameKey(*a, *b));
}

bool sameKeys(const sync::Track::KeyMap& a, const sync::Track::KeyMap& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.first == y.first && sameKey(x.second, y.second); });
}

// The interpolation types a key cycles through; any other stored type runs like Step.
int knownType(int type) {
    return type == sync::Linear || type == sync::Smooth || type == sync::Ramp ? type : sync::Step;
}

}  // namespace

bool TrackBlock::contains(TrackCell cell) const {
    return cell.track >= firstTrack && cell.track <= lastTrack && cell.row >= firstRow && cell.row <= lastRow;
}

TrackBlock EditorCursor::selection() const {
    const TrackCell from = anchor.value_or(cell);
    return {std::min(from.track, cell.track), std::max(from.track, cell.track), std::min(from.row, cell.row),
            std::max(from.row, cell.row)};
}

void EditorCursor::move(int tracks, int64_t rows, int trackCount, bool extend) {
    if (!extend)
        anchor.reset();
    else if (!anchor)
        anchor = cell;
    cell.track = std::clamp(cell.track + tracks, 0, std::max(trackCount - 1, 0));
    cell.row = uint32_t(std::clamp<int64_t>(int64_t(cell.row) + rows, 0, timeline::kMaxRow));
}

TrackEditor::TrackEditor(std::span<sync::Track* const> tracks) : tracks(tracks.begin(), tracks.end()) {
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
        key.type = before->type;
    } else {
        const sync::Track::KeySearch around = track(cell.track).findKeys(cell.row);
        if (around.current != track(cell.track).keys.end())
            key.type = knownType(around.current->second.type);
    }
    return commit(cell, {{cell.track, cell.row, before, key}});
}

bool TrackEditor::deleteKey(TrackCell cell) {
    if (!onGrid(cell))
        return false;
    return commit(cell, {{cell.track, cell.row, keyAt(cell), std::nullopt}});
}

bool TrackEditor::cycleInterpolation(TrackCell cell) {
    const std::optional<sync::TrackKey> before = onGrid(cell) ? keyAt(cell) : std::nullopt;
    if (!before)
        return false;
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
    return commit(cell, {{cell.track, cell.row, moving, displaced}, {to.track, to.row, displaced, moving}});
}

TrackClip TrackEditor::copy(const TrackBlock& block) const {
    TrackClip clip;
    const int first = std::max(block.firstTrack, 0);
    const int last = std::min(block.lastTrack, trackCount() - 1);
    const uint32_t lastRow = std::min(block.lastRow, timeline::kMaxRow);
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
    const uint32_t lastRow = uint32_t(std::min<uint64_t>(uint64_t(at.row) + clip.rows - 1, timeline::kMaxRow));
    std::vector<KeyChange> changes;
    for (int t = 0; t < clip.tracks && at.track + t < trackCount(); ++t)
        replaceRows(at.track + t, at.row, lastRow, clip.keys[size_t(t)], at.row, changes);
    return commit(at, std::move(changes));
}

void TrackEditor::replaceRows(int track, uint32_t firstRow, uint32_t lastRow,
                              std::span<const std::pair<uint32_t, sync::TrackKey>> keys, uint32_t offset,
                              std::vector<KeyChange>& changes) const {
    const sync::Track::KeyMap& existing = tracks[size_t(track)]->keys;
    auto old = existing.lower_bound(firstRow);
    const auto oldEnd = existing.upper_bound(lastRow);
    size_t next = 0;
    // Both lists run in row order: merge them, one change per row.
    for (;;) {
        const bool haveOld = old != oldEnd;
        const bool haveNew = next < keys.size() && keys[next].first <= lastRow - offset;
        if (!haveOld && !haveNew)
            break;
        const uint32_t newRow = haveNew ? offset + keys[next].first : 0;
        const bool oldFirst = haveOld && (!haveNew || old->first <= newRow);
        const bool newFirst = haveNew && (!haveOld || newRow <= old->first);
        KeyChange change{track, oldFirst ? old->first : newRow, std::nullopt, std::nullopt};
        if (oldFirst)
            change.before = (old++)->second;
        if (newFirst)
            change.after = keys[next++].second;
        changes.push_back(change);
    }
}

bool TrackEditor::commit(TrackCell at, std::vector<KeyChange> changes) {
    std::erase_if(changes, [](const KeyChange& c) { return sameSlot(c.before, c.after); });
    if (changes.empty())
        return false;
    for (const KeyChange& change : changes)
        apply(change, true);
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
    const Edit& edit = history[history.size() - 1 - undone];
    for (auto change = edit.changes.rbegin(); change != edit.changes.rend(); ++change)
        apply(*change, false);
    ++undone;
    return edit.at;
}

std::optional<TrackCell> TrackEditor::redo() {
    if (!canRedo())
        return std::nullopt;
    const Edit& edit = history[history.size() - undone];
    for (const KeyChange& change : edit.changes)
        apply(change, true);
    --undone;
    return edit.at;
}

std::vector<int> TrackEditor::unsavedTracks() const {
    std::vector<int> unsaved;
    for (int t = 0; t < trackCount(); ++t)
        if (!sameKeys(track(t).keys, saved[size_t(t)]))
            unsaved.push_back(t);
    return unsaved;
}

void TrackEditor::markSaved() {
    saved.clear();
    for (const sync::Track* t : tracks)
        saved.push_back(t->keys);
}
