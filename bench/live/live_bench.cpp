// The development build's live work per frame, in the benchmark thread's CPU time (the "CPU"
// column: Mesa's llvmpipe rasterizes on threads of its own, and each frame ends with a finish,
// so the column is what the frame costs the program's own thread). Part one at 1280 x 720:
// without an overlay, with the readout hidden (the overlay installed, nothing shown) and with
// it shown; the readout alone over an empty frame; and one poll of the file watcher over every
// file the demo loads, nothing changed. The track editor's panel: the view built from the
// tracks alone, and built and drawn over an empty frame, to set beside the empty frame with the
// readout hidden (the goal: at most 1.5 ms of our CPU a frame at 1280 x 720).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "app/offline.h"
#include "app/track_panel.h"
#include "demo/content.h"
#include "demo/demo.h"
#include "gfx/host.h"
#include "platform/d3d9_gl.h"
#include "platform/file_watcher.h"
#include "platform/overlay.h"
#include "platform/readout_view.h"
#include "sync/device.h"
#include "sync/music_profile.h"
#include "sync/timeline.h"
#include "sync/tune.h"

namespace {

constexpr float kPartOneSeconds = 40.0f;

ReadoutRecord readout() {
    ReadoutRecord record;
    record.time = "0:40.000";
    record.row = 800.0f;
    record.barBeat = "25:0";
    record.section = "verse";
    record.part = 1;
    record.framesPerSecond = 30.0f;
    record.msPerFrame = 33.3f;
    record.trackNames = kTrackNames;
    record.trackValues = SyncValues;
    record.trackCount = kSyncTrackCount;
    return record;
}

void frames(benchmark::State& state, Overlay* overlay, ReadoutRecord* record) {
    if (overlay)
        overlay->addPanel([record] { return readoutShows(*record); }, [record] { drawReadout(*record); });
    for (auto _ : state) {
        presentFrame(currentFrame(kPartOneSeconds));
        d3d9glFinish(d3dDevice);
    }
}

void BM_PartOneFrame_NoOverlay(benchmark::State& state) {
    frames(state, nullptr, nullptr);
}
BENCHMARK(BM_PartOneFrame_NoOverlay)->Unit(benchmark::kMillisecond);

void BM_PartOneFrame_ReadoutHidden(benchmark::State& state) {
    Overlay overlay(d3dDevice);
    ReadoutRecord record = readout();
    frames(state, &overlay, &record);
}
BENCHMARK(BM_PartOneFrame_ReadoutHidden)->Unit(benchmark::kMillisecond);

void BM_PartOneFrame_ReadoutShown(benchmark::State& state) {
    Overlay overlay(d3dDevice);
    ReadoutRecord record = readout();
    record.shown = true;
    frames(state, &overlay, &record);
}
BENCHMARK(BM_PartOneFrame_ReadoutShown)->Unit(benchmark::kMillisecond);

// The readout alone: an empty frame (a clear and a present) with it hidden and shown; the
// difference is what drawing it costs.
void emptyFrames(benchmark::State& state, bool shown) {
    Overlay overlay(d3dDevice);
    ReadoutRecord record = readout();
    record.shown = shown;
    overlay.addPanel([&] { return readoutShows(record); }, [&] { drawReadout(record); });
    for (auto _ : state) {
        d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        d3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
        d3d9glFinish(d3dDevice);
    }
}

void BM_EmptyFrame_ReadoutHidden(benchmark::State& state) {
    emptyFrames(state, false);
}
BENCHMARK(BM_EmptyFrame_ReadoutHidden)->Unit(benchmark::kMicrosecond);

void BM_EmptyFrame_ReadoutShown(benchmark::State& state) {
    emptyFrames(state, true);
}
BENCHMARK(BM_EmptyFrame_ReadoutShown)->Unit(benchmark::kMicrosecond);

// The panel over the demo's tracks, shown, on the music column of the tune, at part one.
struct PanelOnTheDemo {
    TrackPanel panel{{SyncTracks, size_t(kSyncTrackCount)}, {kTrackNames, size_t(kSyncTrackCount)}, kRowsPerBar,
                     kRowsPerBeat};
    timeline::Timeline sections;
    uint32_t row = uint32_t(kPartOneSeconds * kRowsPerSecond);

    PanelOnTheDemo() {
        MusicProfile profile;
        std::string error;
        loadMusicProfile(kMusicPath, kRowsPerSecond, profile, error);
        panel.setMusicProfile(std::move(profile));
        std::string text;
        if (timeline::readTextFile(kTimelinePath, text, error))
            sections = timeline::compile(text, kTimelinePath, {kTrackNames, size_t(kSyncTrackCount)}).timeline;
        QuietStdout quiet;
        panel.toggle({row, 0.0f});
        for (int i = 0; i < 7; ++i)  // on flash, the busiest track
            panel.keyDown({VK_RIGHT, false, false});
    }
    const TrackPanelView& update() { return panel.update({row, 0.5f}, 1, sections, 1280, 720); }
};

void BM_TrackPanelView(benchmark::State& state) {
    PanelOnTheDemo demo;
    for (auto _ : state)
        benchmark::DoNotOptimize(&demo.update());
}
BENCHMARK(BM_TrackPanelView)->Unit(benchmark::kMicrosecond);

void BM_EmptyFrame_TrackPanelShown(benchmark::State& state) {
    PanelOnTheDemo demo;
    Overlay overlay(d3dDevice);
    overlay.addPanel([&] { return demo.panel.shown(); }, [&] { drawTrackPanel(demo.panel.view()); });
    for (auto _ : state) {
        demo.update();
        d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        d3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
        d3d9glFinish(d3dDevice);
    }
}
BENCHMARK(BM_EmptyFrame_TrackPanelShown)->Unit(benchmark::kMicrosecond);

void BM_WatcherPoll(benchmark::State& state) {
    FileWatcher watcher;
    for (const char* path : contentFiles())
        watcher.watch(path);
    for (int i = 0; i < kSyncTrackCount; ++i)
        watcher.watch(timeline::trackFilePath(kSyncBasePath, kTrackNames[i]));
    watcher.watch(kTimelinePath);
    double now = 0.0;
    for (auto _ : state)
        benchmark::DoNotOptimize(watcher.poll(now += 0.016));
}
BENCHMARK(BM_WatcherPoll);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    IDirect3D9* d3d = nullptr;
    setOfflineDisplay(1280, 720, D3DMULTISAMPLE_NONE, 16.0f / 9.0f);
    if (FAILED(d3d9glCreateOffscreenDevice(1280, 720, &d3d, &d3dDevice))) {
        std::fprintf(stderr, "no offscreen device (is a display running?)\n");
        return 1;
    }
    std::unique_ptr<sync::Device> tracks;
    {
        QuietStdout quiet;
        loadDemo();
        tracks = bindDemoTracks(nullptr);
    }
    evaluateSyncTracks(float(kPartOneSeconds * kRowsPerSecond));
    benchmark::RunSpecifiedBenchmarks();
    releaseAll();
    d3dDevice->Release();
    d3d->Release();
    return 0;
}
