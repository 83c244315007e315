// The track editor's edits on tracks keyed like a demo's (a dozen keys on the slow tracks,
// hundreds on the busy ones): each iteration makes one edit and undoes it, so the figure is the
// cost of an edit plus its undo. The second argument is how many edits the history already
// holds: a long session must not make editing slower. The goal is well under 50 µs an edit.
#include "sync/device.h"
#include "sync/track_editor.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kLastRow = 2600;  // 130 s at 20 rows a second

struct Session {
    std::vector<std::unique_ptr<sync::Track>> tracks;
    std::vector<sync::Track*> table;
    std::unique_ptr<TrackEditor> editor;
    std::vector<TrackCell> keyed;   // cells that hold a key
    std::vector<TrackCell> empty;   // cells that hold none

    explicit Session(int64_t history) {
        std::mt19937 random(2024);
        for (int i = 0; i < kSyncTrackCount; ++i) {
            auto track = std::make_unique<sync::Track>(kTrackNames[i]);
            const int keyCount = i < 2 ? 12 : 40 + int(random() % 360);
            for (int k = 0; k < keyCount; ++k)
                track->setKey(uint32_t(random() % kLastRow), {float(random() % 1000) / 100.0f, int(random() % 4)});
            table.push_back(track.get());
            tracks.push_back(std::move(track));
        }
        editor = std::make_unique<TrackEditor>(table);
        for (int n = 0; n < 4096; ++n) {
            const TrackCell cell{int(random() % kSyncTrackCount), uint32_t(random() % (kLastRow - 40))};
            (editor->keyAt(cell) ? keyed : empty).push_back(cell);
        }
        // Edits of cells far past the tune, so that they change nothing the timed edits touch.
        for (int64_t n = 0; n < history; ++n)
            editor->setValue({int(n % kSyncTrackCount), kLastRow + uint32_t(n)}, 1.0f);
    }
};

void editAndUndo(benchmark::State& state, const std::function<bool(TrackEditor&, TrackCell)>& edit, bool onKeys) {
    Session session(state.range(0));
    const std::vector<TrackCell>& cells = onKeys ? session.keyed : session.empty;
    size_t next = 0;
    for (auto _ : state) {
        const TrackCell cell = cells[next++ % cells.size()];
        if (edit(*session.editor, cell))
            session.editor->undo();
    }
}

void InsertKey(benchmark::State& state) {
    editAndUndo(state, [](TrackEditor& e, TrackCell c) { return e.setValue(c, 0.5f); }, false);
}
void ReplaceValue(benchmark::State& state) {
    editAndUndo(state, [](TrackEditor& e, TrackCell c) { return e.setValue(c, 12345.0f); }, true);
}
void DeleteKey(benchmark::State& state) {
    editAndUndo(state, [](TrackEditor& e, TrackCell c) { return e.deleteKey(c); }, true);
}
void CycleInterpolation(benchmark::State& state) {
    editAndUndo(state, [](TrackEditor& e, TrackCell c) { return e.cycleInterpolation(c); }, true);
}
void MoveKey(benchmark::State& state) {
    editAndUndo(state, [](TrackEditor& e, TrackCell c) { return e.moveKey(c, 1); }, true);
}
// A bar of four tracks, cut and pasted back one beat later.
void CutBlock(benchmark::State& state) {
    editAndUndo(state, [](TrackEditor& e, TrackCell c) {
        const int first = std::min(c.track, kSyncTrackCount - 4);
        return e.cut({first, first + 3, c.row, c.row + 31}).tracks == 4;
    }, true);
}
void PasteBlock(benchmark::State& state) {
    editAndUndo(state, [](TrackEditor& e, TrackCell c) {
        const int first = std::min(c.track, kSyncTrackCount - 4);
        return e.paste({first, c.row + 8}, e.copy({first, first + 3, c.row, c.row + 31}));
    }, true);
}

BENCHMARK(InsertKey)->Arg(0)->Arg(100000);
BENCHMARK(ReplaceValue)->Arg(0)->Arg(100000);
BENCHMARK(DeleteKey)->Arg(0)->Arg(100000);
BENCHMARK(CycleInterpolation)->Arg(0)->Arg(100000);
BENCHMARK(MoveKey)->Arg(0)->Arg(100000);
BENCHMARK(CutBlock)->Arg(0)->Arg(100000);
BENCHMARK(PasteBlock)->Arg(0)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
