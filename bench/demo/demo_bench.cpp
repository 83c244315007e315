// The demo's own cost on this machine: frames per second of every part at fixed music times,
// the slowest effect pass of each part, and the time from Run to the first frame of music,
// split into effects, textures, meshes, loading-screen frames and the rest.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" env SDL_AUDIODRIVER=dummy build/bin/bench_demo
//
// Run from the repository root. Each configuration runs in a child process of its own, since
// the content libraries are process-wide. The frame loop runs on a frame-stepped timer, so each
// frame stands at an exact music time and the end screen's feedback steps run as at 60 fps.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/offline.h"
#include "demo/content.h"
#include "demo/demo.h"
#include "gfx/effects.h"
#include "gfx/host.h"
#include "gfx/mesh.h"
#include "gfx/textures.h"
#include "math/transform.h"
#include "platform/bass.h"
#include "platform/d3d9_gl.h"
#include "sync/device.h"
#include "sync/stepped_timer.h"
#include "sync/tune.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Time spent inside the wrapped library entry points during loading.
struct StartupSplit {
    double effects = 0, textures = 0, meshes = 0, loadingFrames = 0;
};
StartupSplit startup;

// Per-pass GPU time, measured only while profiling (each pass is bracketed by finishes).
bool profiling = false;
std::map<std::string, double> passTimes;
Clock::time_point passStart;
unsigned passIndex = 0;

template <class F>
void timed(double& total, F&& call) {
    const Clock::time_point start = Clock::now();
    call();
    total += msSince(start);
}

}  // namespace

// Link-time wrappers (see CMakeLists.txt): the real functions are reached as __real_*.
extern "C" {
std::vector<EffectFailure> __real__ZN7Effects7compileEPKPKc(Effects* self, const char* const* list);
void __real__ZN12TextureStack4loadEPKPKc(TextureStack* self, const char* const* list);
void __real__ZN9MeshProxy4loadEPKPKc(MeshProxy* self, const char* const* list);
void __real__Z13drawHeadScenef(float angle);
void __real__ZN7Effects5beginEjPKc(Effects* self, unsigned pass, const char* ref);
void __real__ZN7Effects3endEPKc(Effects* self, const char* ref);

std::vector<EffectFailure> __wrap__ZN7Effects7compileEPKPKc(Effects* self, const char* const* list) {
    std::vector<EffectFailure> failures;
    timed(startup.effects, [&] { failures = __real__ZN7Effects7compileEPKPKc(self, list); });
    return failures;
}
void __wrap__ZN12TextureStack4loadEPKPKc(TextureStack* self, const char* const* list) {
    timed(startup.textures, [&] { __real__ZN12TextureStack4loadEPKPKc(self, list); });
}
void __wrap__ZN9MeshProxy4loadEPKPKc(MeshProxy* self, const char* const* list) {
    timed(startup.meshes, [&] { __real__ZN9MeshProxy4loadEPKPKc(self, list); });
}
void __wrap__Z13drawHeadScenef(float angle) {
    timed(startup.loadingFrames, [&] {
        __real__Z13drawHeadScenef(angle);
        d3d9glFinish(d3dDevice);
    });
}
void __wrap__ZN7Effects5beginEjPKc(Effects* self, unsigned pass, const char* ref) {
    if (profiling) {
        d3d9glFinish(d3dDevice);
        passStart = Clock::now();
        passIndex = pass;
    }
    __real__ZN7Effects5beginEjPKc(self, pass, ref);
}
void __wrap__ZN7Effects3endEPKc(Effects* self, const char* ref) {
    __real__ZN7Effects3endEPKc(self, ref);
    if (!profiling)
        return;
    d3d9glFinish(d3dDevice);
    const char* name = ref ? ref : self->currentRef;
    passTimes[std::string(name ? name : "?") + " pass " + std::to_string(passIndex)] += msSince(passStart);
}
}

namespace {

struct Config {
    int width, height, msaa;
};
const Config kConfigs[] = {{800, 600, 0}, {800, 600, 4}, {1280, 720, 0}, {1280, 720, 4}};

// A music time inside each part, and the part the track shows there.
const std::pair<float, int> kPartTimes[] = {{6.0f, 0}, {60.0f, 1}, {108.0f, 2}, {125.0f, 3}};

constexpr int kWarmupFrames = 10;
constexpr int kMeasuredFrames = 60;
constexpr int kProfiledFrames = 10;

void printStartup(const StartupSplit& split, double loading, double audio, double firstFrame) {
    const double total = loading + audio + firstFrame;
    const double rest = loading - split.effects - split.textures - split.meshes - split.loadingFrames;
    std::printf("Start-up, Run to the first frame of music (after the device exists): %.0f ms\n", total);
    std::printf("  effects %.0f ms, textures %.0f ms, meshes %.0f ms, loading-screen frames %.0f ms,\n",
                split.effects, split.textures, split.meshes, split.loadingFrames);
    std::printf("  music decoding and sync tracks %.0f ms, first frame %.0f ms, the rest %.0f ms\n\n", audio,
                firstFrame, rest);
}

// Loads the demo on a fresh device of one configuration and measures every part.
int runConfig(const Config& config, bool reportStartup) {
    // Loading's console lines would break the table.
    auto quiet = std::make_unique<QuietStdout>();
    setOfflineDisplay(config.width, config.height, (uint32_t)config.msaa, 16.0f / 9.0f);
    IDirect3D9* d3d = nullptr;
    if (FAILED(d3d9glCreateOffscreenDevice((UINT)config.width, (UINT)config.height, &d3d, &d3dDevice))) {
        std::fprintf(stderr, "no offscreen device (run under xvfb-run)\n");
        return 1;
    }
    Clock::time_point start = Clock::now();
    loadDemo();
    const double loading = msSince(start);
    const StartupSplit split = startup;  // later head-scene frames are not loading
    start = Clock::now();
    if (!BASS_Init(1, 44100, 0, nullptr, nullptr))
        std::fprintf(stderr, "no audio output (set SDL_AUDIODRIVER=dummy)\n");
    const HSTREAM stream = BASS_StreamCreateFile(FALSE, kMusicPath, 0, 0, BASS_STREAM_PRESCAN);
    SteppedTimer clock(0.0, 60.0, kTempo, kRowsPerBeat);
    std::unique_ptr<sync::Device> device = bindDemoTracks(&clock);
    const double audio = msSince(start);
    start = Clock::now();
    runSteppedFrames(*device, 0.0f, 1);
    const double firstFrame = msSince(start);

    quiet.reset();
    if (reportStartup) {
        printStartup(split, loading, audio, firstFrame);
        std::printf("| part | size | multisampling | frames per second | ms per frame | slowest pass (ms per frame) |\n");
        std::printf("|---|---|---|---|---|---|\n");
    }

    for (const auto& [seconds, part] : kPartTimes) {
        runSteppedFrames(*device, seconds, kWarmupFrames);
        start = Clock::now();
        runSteppedFrames(*device, seconds, kMeasuredFrames);
        const double perFrame = msSince(start) / kMeasuredFrames;
        const int shown = truncToInt(syncValue(SyncTrack::Part));

        passTimes.clear();
        profiling = true;
        runSteppedFrames(*device, seconds, kProfiledFrames);
        profiling = false;
        std::string slowest = "-";
        double slowestMs = 0;
        for (const auto& [name, ms] : passTimes)
            if (ms > slowestMs)
                slowest = name, slowestMs = ms;
        std::printf("| %d%s | %d x %d | %s | %.1f | %.2f | %s %.2f ms |\n", part, shown == part ? "" : " (?)",
                    config.width, config.height, config.msaa ? "4x" : "none", 1000.0 / perFrame, perFrame,
                    slowest.c_str(), slowestMs / kProfiledFrames);
        std::fflush(stdout);
    }
    if (stream)
        BASS_StreamFree(stream);
    BASS_Free();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--config") == 0) {
        const int index = std::atoi(argv[2]);
        if (index < 0 || index >= (int)std::size(kConfigs))
            return 2;
        return runConfig(kConfigs[index], index == 0);
    }
    int failures = 0;
    for (int i = 0; i < (int)std::size(kConfigs); ++i) {
        const pid_t child = fork();
        if (child == 0) {
            const std::string index = std::to_string(i);
            execl("/proc/self/exe", argv[0], "--config", index.c_str(), (char*)nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        failures += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    return failures ? 1 : 0;
}
