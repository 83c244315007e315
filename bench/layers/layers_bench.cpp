// The layers' cost against raw GL: every part of the demo at fixed music times, at 1280 x 720
// and 1920 x 1080, with and without 4x multisampling, rendered offscreen as fast as it goes.
//
//   scripts/bench-layers.sh               the table (see the script for its options)
//   scripts/bench-layers.sh --callgrind   adds instructions per frame of our own code
//
// The raw GL reference is the same frame without our Direct3D, D3DX and effect layers: one
// frame of each part is recorded at the GL boundary (GlReference: programs with the GLSL they
// were linked from, uniform values, textures, samplers, vertex formats and buffers, targets,
// clears, blits and resolves, fixed-function state) and played back by a plain GL player that
// owns copies of those objects and sets only the state that changes between its calls. Before
// any figure is taken, the player's picture is compared with the layers' picture of the same
// frame; the table shows the largest difference of a colour channel.
//
// Each figure stands beside the reference's:
// - frames per second: from the median time of a frame, one frame of each side in turn, each
//   ending with a finish of the GL work (the reference's includes saving and restoring the GL
//   state around it); the ratio of frame times is the median of the ratios of the pairs;
// - GL calls and redundant state changes per frame, counted by the GL call counter
//   (gl_trace.h) over a few frames after a warm-up frame;
// - peak memory: the layers' is the process's peak resident size after every part has run
//   through the layers; the reference's is the resident size of the process with only the
//   device's context, plus what each part's reference added while it lived;
// - start-up: the layers' from the created device to the first frame of music (loading,
//   effect translation and compilation, textures, meshes, music and tracks); the reference's
//   is compiling its programs from GLSL, making its objects and drawing the first frame, summed
//   over the parts. Decoding image and music files is not in the reference's figure. Each is
//   given in wall-clock and in processor time (every thread of the process): on a machine
//   shared with other work only the latter means much;
// The layers' start-up and peak memory are taken twice, each in a process that only loads and
// runs every part: with an empty program cache (cold), then with the cache that run filled
// (warm). The rest runs without the cache, since the reference is built from the GLSL that
// programs are linked from, and a program loaded from a cached binary has none.
//
// Each configuration runs in child processes of its own, since the content libraries are
// process-wide; the programs prepare memory as the demo does (heap_policy.h). The frame loop
// runs on a frame-stepped timer, so every frame stands at an exact music time.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define ORLUNDE_HAVE_CALLGRIND 1
#endif

#include "app/offline.h"
#include "demo/content.h"
#include "demo/demo.h"
#include "gfx/host.h"
#include "platform/bass.h"
#include "platform/d3d9_gl.h"
#include "platform/gl_reference.h"
#include "platform/gl_trace.h"
#include "platform/heap_policy.h"
#include "platform/program_cache.h"
#include "sync/device.h"
#include "sync/stepped_timer.h"
#include "sync/tune.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of every thread of the process (the driver's rasteriser threads too), in ms.
double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Wall-clock and processor time of a stretch of work. On a machine shared with other work the
// processor time moves far less than the wall clock, which waits for the other work too.
struct Spent {
    double wallMs = 0, cpuMs = 0;
    Spent& operator+=(const Spent& o) {
        wallMs += o.wallMs;
        cpuMs += o.cpuMs;
        return *this;
    }
};

class Stopwatch {
public:
    Spent spent() const { return {msSince(wall_), cpuMs() - cpu_}; }

private:
    Clock::time_point wall_ = Clock::now();
    double cpu_ = cpuMs();
};

struct Config {
    int width, height, msaa;
};
const Config kConfigs[] = {{1280, 720, 0}, {1280, 720, 4}, {1920, 1080, 0}, {1920, 1080, 4}};
// The size the instruction counts run at: our code's work does not depend on it.
const Config kProfileConfig = {640, 360, 0};

// A music time inside each part, and the part the track shows there.
const std::pair<float, int> kPartTimes[] = {{6.0f, 0}, {60.0f, 1}, {108.0f, 2}, {125.0f, 3}};

struct Options {
    std::string cache;  // the program cache's folder ("" none)
    bool startupOnly = false;  // load, run every part, add the start-up and peak to the cache's figures
    int frames = 8;    // timed frames of each side = frames x repeats
    int repeats = 4;
    int counted = 3;   // frames whose GL calls are counted
    int profiled = 3;  // frames per part under callgrind
    bool detail = false;  // GL calls of every function under each row
};
Options options;

sync::Device* tracks = nullptr;
HSTREAM music = 0;

void closeMusic() {
    if (music) BASS_StreamFree(music);
    BASS_Free();
}

void runFrames(float startSeconds, int frames) { runSteppedFrames(*tracks, startSeconds, frames); }

void playFrames(GlReference& reference, int frames) {
    reference.beginPlaying();
    for (int i = 0; i < frames; ++i) reference.playFrame();
    reference.endPlaying();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Resident sizes in kilobytes from /proc/self/status ("VmRSS", "VmHWM").
long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atol(line.c_str() + length + 1);
    return 0;
}

// The largest difference of one colour channel between two pictures (256: sizes differ).
int pictureDifference(const GlPicture& a, const GlPicture& b) {
    if (a.width != b.width || a.height != b.height || a.rgba.empty()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8) {
            const int x = static_cast<int>((a.rgba[i] >> shift) & 0xFF), y = static_cast<int>((b.rgba[i] >> shift) & 0xFF);
            worst = std::max(worst, std::abs(x - y));
        }
    return worst;
}

struct Counted {
    double calls = 0, redundant = 0;
    std::string worst;  // the function with the most redundant calls
    std::vector<GlTraceEntry> entries;
};

Counted countedPerFrame(int frames) {
    const GlTraceCounts counts = glTraceCounts();
    Counted c{static_cast<double>(counts.calls) / frames, static_cast<double>(counts.redundant) / frames, "-",
              counts.byFunction};
    uint64_t most = 0;
    for (const GlTraceEntry& e : counts.byFunction)
        if (e.redundant > most) most = e.redundant, c.worst = e.name;
    return c;
}

// Loads the demo on a fresh offscreen device; returns the time from the device to the first
// frame of music, a negative wall time on failure. contextKb: the resident size with only the
// device's context.
Spent loadDemoAndMusic(const Config& config, std::unique_ptr<sync::Device>& device, SteppedTimer& clock,
                        long* contextKb = nullptr) {
    setOfflineDisplay(config.width, config.height, static_cast<uint32_t>(config.msaa), 16.0f / 9.0f);
    IDirect3D9* d3d = nullptr;
    if (FAILED(d3d9glCreateOffscreenDevice(static_cast<UINT>(config.width), static_cast<UINT>(config.height), &d3d,
                                           &d3dDevice))) {
        std::fprintf(stderr, "no offscreen device (run under xvfb-run)\n");
        return {-1, 0};
    }
    if (contextKb) *contextKb = statusKb("VmRSS");
    // Installed before loading, so that the counter keeps the GLSL of every program linked.
    if (!glTraceInstall()) {
        std::fprintf(stderr, "cannot wrap the GL entry points\n");
        return {-1, 0};
    }
    const Stopwatch start;
    loadDemo();
    if (!BASS_Init(1, 44100, 0, nullptr, nullptr)) std::fprintf(stderr, "no audio output (set SDL_AUDIODRIVER=dummy)\n");
    music = BASS_StreamCreateFile(FALSE, kMusicPath, 0, 0, BASS_STREAM_PRESCAN);
    device = bindDemoTracks(&clock);
    tracks = device.get();
    releaseLoadingMemory();
    runFrames(0.0f, 1);
    return start.spent();
}

// The frame times of the part: music times 1/60 s apart, as in a run. The end screen steps its
// feedback only when the music has moved on, so repeating one time would leave out work the
// reference does.
using FrameTimes = std::function<float(int)>;

// The recorded frame again through the layers and through the reference, both from the state
// the frames before it leave; returns the largest channel difference of the two pictures. Three
// frames go first, as before the recorded one: the end screen's feedback buffers swap at every
// step, and an even number of steps in between brings back the recorded frame's buffers.
int comparePictures(GlReference& reference, const FrameTimes& at) {
    runFrames(at(-3), 3);
    reference.refresh();
    runFrames(at(0), 1);
    const GlPicture layersPicture = reference.recordedPicture();
    reference.spoilPlayerPicture();
    playFrames(reference, 1);
    return pictureDifference(layersPicture, reference.playerPicture());
}

// The figures of one part, the layers' beside the reference's.
struct PartFigures {
    Counted layers, raw;
    double layersMs = 0, rawMs = 0, ratio = 0;
    int difference = 0;
};

// GL calls and redundant state changes per frame of each side; the counter goes out after.
void countCalls(GlReference& reference, const FrameTimes& at, PartFigures& figures) {
    runFrames(at(1), 1);
    glTraceResetCounts();
    runFrames(at(2), options.counted);
    figures.layers = countedPerFrame(options.counted);
    reference.beginPlaying();
    reference.playFrame();
    glTraceResetCounts();
    for (int i = 0; i < options.counted; ++i) reference.playFrame();
    figures.raw = countedPerFrame(options.counted);
    reference.endPlaying();
    glTraceUninstall();
}

// One frame of each side in turn, each ending with a finish, so that the load of a shared
// machine falls on both alike; the ratio is the median of the pairs' ratios.
void timeFrames(GlReference& reference, const FrameTimes& at, PartFigures& figures) {
    std::vector<double> layersMs, rawMs, ratios;
    for (int i = 0; i < options.frames * options.repeats; ++i) {
        Clock::time_point start = Clock::now();
        runFrames(at(2 + options.counted + i), 1);
        layersMs.push_back(msSince(start));
        start = Clock::now();
        playFrames(reference, 1);
        rawMs.push_back(msSince(start));
        ratios.push_back(layersMs.back() / rawMs.back());
    }
    figures.layersMs = median(layersMs);
    figures.rawMs = median(rawMs);
    figures.ratio = median(ratios);
}

void printPartRow(const Config& config, int part, int shown, int draws, const PartFigures& f) {
    std::printf("| %d%s | %d x %d | %s | %.1f | %.1f | %.3f | %.0f | %.0f | %.0f | %.0f | %s | %d | %d |\n", part,
                shown == part ? "" : " (?)", config.width, config.height, config.msaa ? "4x" : "none",
                1000.0 / f.layersMs, 1000.0 / f.rawMs, f.ratio, f.layers.calls, f.raw.calls, f.layers.redundant,
                f.raw.redundant, f.layers.worst.c_str(), draws, f.difference);
    if (options.detail)
        for (const Counted* side : {&f.layers, &f.raw})
            for (const GlTraceEntry& e : side->entries)
                std::printf("    %s %s: %.1f calls, %.1f redundant per frame\n", side == &f.layers ? "layers" : "raw",
                            e.name.c_str(), static_cast<double>(e.calls) / options.counted,
                            static_cast<double>(e.redundant) / options.counted);
    std::fflush(stdout);
}

// Records one frame of the part at `seconds`, builds its reference and prints the part's row;
// adds the reference's start-up time and memory to the totals.
void measurePart(const Config& config, float seconds, int part, Spent& referenceStartup, long& referenceKb) {
    const FrameTimes at = [seconds](int frame) { return seconds + static_cast<float>(frame) / 60.0f; };
    glTraceInstall();
    runFrames(at(-3), 3);
    std::string error;
    std::unique_ptr<GlReference> reference = GlReference::record([&] { runFrames(at(0), 1); }, error);
    const int shown = static_cast<int>(syncValue(SyncTrack::Part));
    const long beforeKb = statusKb("VmRSS");
    const Stopwatch start;
    if (!reference || !reference->build(error)) {
        std::printf("| %d | %d x %d | %s | reference failed: %s |\n", part, config.width, config.height,
                    config.msaa ? "4x" : "none", error.c_str());
        glTraceUninstall();
        return;
    }
    playFrames(*reference, 1);
    referenceStartup += start.spent();

    PartFigures figures;
    figures.difference = comparePictures(*reference, at);
    countCalls(*reference, at, figures);
    timeFrames(*reference, at, figures);
    referenceKb += std::max(0L, statusKb("VmRSS") - beforeKb);
    printPartRow(config, part, shown, reference->draws(), figures);
}

// The cold and warm figures, one line each, in the cache's folder.
std::string figuresFile() { return options.cache + "/startup-figures.txt"; }

// Loads, runs every part, and adds "start-up ms, peak kB" to the figures: the cold run writes the
// first line, the warm run the second.
int runStartup(const Config& config) {
    auto quiet = std::make_unique<QuietStdout>();
    std::unique_ptr<sync::Device> device;
    SteppedTimer clock(0.0, 60.0, kTempo, kRowsPerBeat);
    const Spent startup = loadDemoAndMusic(config, device, clock);
    if (startup.wallMs < 0) return 1;
    glTraceUninstall();
    for (const auto& part : kPartTimes) runFrames(part.first, 2);
    std::ofstream(figuresFile(), std::ios::app) << startup.wallMs << " " << startup.cpuMs << " " << statusKb("VmHWM")
                                                << "\n";
    closeMusic();
    return 0;
}

int runConfig(const Config& config, bool printHeader) {
    auto quiet = std::make_unique<QuietStdout>();
    std::unique_ptr<sync::Device> device;
    SteppedTimer clock(0.0, 60.0, kTempo, kRowsPerBeat);
    long baseKb = 0;
    const Spent startup = loadDemoAndMusic(config, device, clock, &baseKb);
    if (startup.wallMs < 0) return 1;
    glTraceUninstall();
    for (const auto& part : kPartTimes) runFrames(part.first, 2);
    const long layersPeakKb = statusKb("VmHWM");
    quiet.reset();
    if (printHeader) {
        std::printf("| part | size | MSAA | fps layers | fps raw | frame time layers/raw | GL calls/frame layers "
                    "| raw | redundant/frame layers | raw | most redundant | draws | picture diff |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    }
    Spent referenceStartup;
    long referenceKb = 0;
    for (const auto& [seconds, part] : kPartTimes) measurePart(config, seconds, part, referenceStartup, referenceKb);
    Spent cold{-1, -1}, warm{-1, -1};
    long coldKb = 0, warmKb = 0;
    std::ifstream(figuresFile()) >> cold.wallMs >> cold.cpuMs >> coldKb >> warm.wallMs >> warm.cpuMs >> warmKb;
    auto times = [](const Spent& t) { return std::to_string(std::lround(t.wallMs)) + " / " + std::to_string(std::lround(t.cpuMs)); };
    std::printf("|  | %d x %d | %s | start-up (wall / processor ms): layers cold %s, warm %s, uncached %s, raw %s; "
                "peak memory: layers cold %.0f MB, warm %.0f MB, uncached %.0f MB, raw %.0f MB |\n",
                config.width, config.height, config.msaa ? "4x" : "none", times(cold).c_str(), times(warm).c_str(),
                times(startup).c_str(), times(referenceStartup).c_str(), coldKb / 1024.0, warmKb / 1024.0,
                layersPeakKb / 1024.0, (baseKb + referenceKb) / 1024.0);
    std::fflush(stdout);
    closeMusic();
    return 0;
}

}  // namespace

namespace {

// Under callgrind (started with collection off): collects over `frames` only, then writes a
// dump of what they cost.
template <class Frames>
void profiled(const char* label, Frames&& frames) {
#ifdef ORLUNDE_HAVE_CALLGRIND
    CALLGRIND_TOGGLE_COLLECT;
    frames();
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(label);
#else
    (void)label;
    frames();
#endif
}

// Under callgrind: for each part, a few frames through the layers, then a few of the
// reference. Prints one line per dump in the order callgrind writes them.
int runProfile() {
    auto quiet = std::make_unique<QuietStdout>();
    std::unique_ptr<sync::Device> device;
    SteppedTimer clock(0.0, 60.0, kTempo, kRowsPerBeat);
    if (loadDemoAndMusic(kProfileConfig, device, clock).wallMs < 0) return 1;
    quiet.reset();
    for (const auto& [seconds, part] : kPartTimes) {
        auto at = [&, seconds = seconds](int frame) { return seconds + static_cast<float>(frame) / 60.0f; };
        runFrames(at(-3), 3);
        std::string error;
        std::unique_ptr<GlReference> reference = GlReference::record([&] { runFrames(at(0), 1); }, error);
        if (!reference || !reference->build(error)) {
            std::fprintf(stderr, "part %d: reference failed: %s\n", part, error.c_str());
            return 1;
        }
        glTraceUninstall();
        profiled("layers", [&, at = at] { runFrames(at(1), options.profiled); });
        std::printf("dump part=%d side=layers frames=%d\n", part, options.profiled);
        reference->beginPlaying();
        reference->playFrame();
        profiled("raw", [&] {
            for (int i = 0; i < options.profiled; ++i) reference->playFrame();
        });
        reference->endPlaying();
        std::printf("dump part=%d side=raw frames=%d\n", part, options.profiled);
        std::fflush(stdout);
        glTraceInstall();
    }
    glTraceUninstall();
    closeMusic();
    return 0;
}

}  // namespace

// Runs this program again with the arguments; true when it succeeded.
bool runChild(const std::vector<std::string>& arguments) {
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One configuration: cold and warm start-up in a fresh program cache, then the figures of every
// part without the cache.
bool measureConfig(const char* program, int config) {
    char folder[] = "/tmp/bench-layers-XXXXXX";
    if (!mkdtemp(folder)) return false;
    const std::string index = std::to_string(config), frames = std::to_string(options.frames),
                      repeats = std::to_string(options.repeats);
    const std::vector<std::string> startup = {program, "--config", index, "--cache", folder, "--startup-only"};
    std::vector<std::string> full = {program, "--config", index, "--cache", folder, "--frames", frames, "--repeats",
                                     repeats};
    if (options.detail) full.push_back("--detail");
    const bool ok = runChild(startup) && runChild(startup) && runChild(full);
    std::filesystem::remove_all(folder);
    return ok;
}

int main(int argc, char** argv) {
    useReturningAllocator();
    int config = -1;
    bool profile = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
        if (arg == "--config") config = value();
        else if (arg == "--cache" && i + 1 < argc) options.cache = argv[++i];
        else if (arg == "--startup-only") options.startupOnly = true;
        else if (arg == "--frames") options.frames = std::max(1, value());
        else if (arg == "--repeats") options.repeats = std::max(1, value());
        else if (arg == "--profile") profile = true;
        else if (arg == "--detail") options.detail = true;
        else {
            std::fprintf(stderr, "usage: bench_layers [--config N] [--frames N] [--repeats N] [--detail] [--profile]\n");
            return 2;
        }
    }
    fx::ProgramCache::useFolder(options.startupOnly ? options.cache : "");
    if (profile) return runProfile();
    if (config >= 0 && config >= static_cast<int>(std::size(kConfigs))) return 2;
    if (config >= 0 && options.cache.empty()) return measureConfig(argv[0], config) ? 0 : 1;
    if (config >= 0) return options.startupOnly ? runStartup(kConfigs[config]) : runConfig(kConfigs[config], config == 0);
    int failures = 0;
    for (int i = 0; i < static_cast<int>(std::size(kConfigs)); ++i) failures += !measureConfig(argv[0], i);
    return failures ? 1 : 0;
}
