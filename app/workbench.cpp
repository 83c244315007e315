// The development build's live work: transport keys, readout, watched files and their reloads.
#include "app/workbench.h"

#include "app/demo_window.h"
#include "demo/content.h"
#include "demo/demo.h"
#include "gfx/host.h"
#include "sync/device.h"
#include "sync/music_profile.h"
#include "sync/timeline_save.h"
#include "sync/track_editor.h"
#include "sync/tune.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

// The row the demo ends at: 129 s, or the end of a shorter tune.
float endOfDemoRow(BassTimer& timer) {
    const double seconds = std::min(double(kDemoEndSeconds), timer.lengthSeconds());
    // Example: a 100.1 s tune at 10 rows a second gives row 1001.
    return float(std::floor(seconds * kRowsPerSecond));
}

const sync::Track& partTrack() {
    static const sync::Track none("part");
    // Without a bound track 0, a static empty track named "part" is returned, so the reference the
    // transport keeps stays valid.
    return SyncTracks[0] ? *SyncTracks[0] : none;
}

sync::Track::KeyMap keyMap(const std::vector<timeline::Key>& keys) {
    sync::Track::KeyMap map;
    // If two keys share a row, the later one wins.
    for (const timeline::Key& key : keys)
        map[key.row] = {key.value, key.type};
    return map;
}

// "m:ss.mmm"
std::string clockText(float seconds) {
    // Negative times show as 0. Example: 75.4567 s rounds to 75457 ms, giving "1:15.457".
    const long ms = std::lround(std::max(0.0f, seconds) * 1000.0f);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%03ld", ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
}

// "bar:beat", counted from 0.
std::string barBeat(float row) {
    // With 4 rows a beat and 4 beats a bar, row 37.5 becomes 37, giving "2:1".
    const long whole = long(std::floor(std::max(row, 0.0f)));
    return std::to_string(whole / kRowsPerBar) + ":" + std::to_string(whole / kRowsPerBeat % kBeatsPerBar);
}

timeline::Compilation compileTimeline(const std::string& text) {
    return timeline::compile(text, kTimelinePath, {kTrackNames, size_t(kSyncTrackCount)});
}

MusicProfile decodeMusicProfile() {
    MusicProfile profile;
    std::string error;
    // On failure the empty profile is returned, so the column stays blank.
    if (!loadMusicProfile(kMusicPath, kRowsPerSecond, profile, error))
        std::printf("the music column stays empty: %s\n", error.c_str());
    return profile;
}

const char* actionName(TransportAction action) {
    switch (action) {
    case TransportAction::TogglePause: return "play/pause";
    case TransportAction::RowBack: return "row back";
    case TransportAction::RowForward: return "row forward";
    case TransportAction::BeatBack: return "beat back";
    case TransportAction::BeatForward: return "beat forward";
    case TransportAction::BarBack: return "bar back";
    case TransportAction::BarForward: return "bar forward";
    case TransportAction::ToStart: return "start";
    case TransportAction::ToLastPart: return "last part";
    case TransportAction::LoopStartHere: return "loop start";
    case TransportAction::LoopEndHere: return "loop end";
    case TransportAction::ToggleLoop: return "loop";
    case TransportAction::Slower: return "slower";
    case TransportAction::Faster: return "faster";
    }
    return "?";
}

}  // namespace

// transport is built from grid, so grid has to be declared before transport in the class, which
// decides the order they are initialised in.
Workbench::Workbench(BassTimer& timer)
    : timer(timer),
      grid{kRowsPerBeat, kBeatsPerBar, endOfDemoRow(timer)},
      transport(timer, partTrack(), grid),
      overlay(d3dDevice),
      panel({SyncTracks, size_t(kSyncTrackCount)}, {kTrackNames, size_t(kSyncTrackCount)}, kRowsPerBar, kRowsPerBeat) {
    // Both panels read the workbench through this. Their show tests and draws see the panel and
    // record as they are at that moment.
    overlay.addPanel([this] { return panel.shown(); }, [this] { drawTrackPanel(panel.view()); });
    overlay.addPanel([this] { return readoutShows(record); }, [this] { drawReadout(record); });
    record.trackNames = kTrackNames;
    record.trackValues = SyncValues;
    record.trackCount = kSyncTrackCount;
    for (const char* path : contentFiles())
        watcher.watch(path);
    // Null names are skipped. Each named track's file is watched, as are the content files and the
    // timeline.
    for (const char* name : kTrackNames)
        if (name)
            watcher.watch(timeline::trackFilePath(kSyncBasePath, name));
    watcher.watch(kTimelinePath);
    // The section names come from the timeline as it is; its keys are what the track files say.
    std::string text, error;
    // If the timeline cannot be read, no fault is recorded and sections stay empty. If it does not
    // compile, a fault is recorded and sections stay empty.
    if (timeline::readTextFile(kTimelinePath, text, error)) {
        timelineAsRead = text;
        timeline::Compilation compiled = compileTimeline(text);
        if (compiled.ok())
            sections = std::move(compiled.timeline);
        else
            fault(kTimelinePath, compiled.error->text());
    }
}

float Workbench::frameRow() {
    float row = transport.frameRow();
    // This only acts once a key or the panel has moved the music. When playing runs past the end,
    // it loops back if a valid loop is set, or else pauses on the last row. The row is then read
    // again after the seek.
    if (steered && !transport.paused() && (timer.getSeconds() > kDemoEndSeconds || timer.musicEnded())) {
        if (transport.looping() && transport.loopEnd() > transport.loopStart()) {
            transport.seek(float(transport.loopStart()));
        } else {
            transport.apply(TransportAction::TogglePause);
            transport.seek(grid.lastRow);
            say("the end: paused");
        }
        row = timer.getRow();
    }
    return row;
}

void Workbench::drawFrame(float seconds, const FrameInput& input) {
    const auto now = std::chrono::steady_clock::now();
    const double took = std::chrono::duration<double>(now - lastFrame).count();
    lastFrame = now;
    // A running average weighted 0.1 to the new frame: at 16 ms with a 26 ms frame, it becomes 17
    // ms. The first frame sets it outright.
    frameSeconds = frameSeconds == 0.0 ? took : 0.9 * frameSeconds + 0.1 * took;
    if (record.shown)
        fillReadout(seconds);
    if (panel.shown()) {
        // Polled with a zero wait, so a frame never blocks. get() empties the future, and
        // profileTaken stops a second decode.
        if (musicProfile.valid() && musicProfile.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            panel.setMusicProfile(musicProfile.get());
            profileTaken = true;
        }
        const float row = std::max(SyncRow, 0.0f);
        panel.update({uint32_t(row), row - std::floor(row)}, int(SyncValues[0]), sections, WIDTH, HEIGHT);
    }
    const int part = int(SyncValues[0]);
    // Printed only when the part changes from the last frame.
    if (part != lastPart)
        std::printf("part %d from row %.0f\n", part, double(std::floor(SyncRow)));
    lastPart = part;
    const Frame frame = currentFrame(seconds, input);
    // Paused, the frame is drawn again as it stands: edits show, nothing moves on.
    if (transport.paused())
        presentFrame(frame);
    else
        ::drawFrame(frame);
}

void Workbench::fillReadout(float seconds) {
    record.time = clockText(seconds);
    record.row = SyncRow;
    record.barBeat = barBeat(SyncRow);
    // The section is looked up by whole bar: row 40 at 16 rows a bar is bar 2.
    const timeline::Section* section = sections.sectionAtBar(int(std::max(SyncRow, 0.0f)) / kRowsPerBar);
    record.section = section ? section->name : std::string();
    record.part = int(SyncValues[0]);
    record.msPerFrame = float(frameSeconds * 1000.0);
    // Before any frame has been timed, 0 frames a second is shown.
    record.framesPerSecond = frameSeconds > 0.0 ? float(1.0 / frameSeconds) : 0.0f;
    record.paused = transport.paused();
    record.looping = transport.looping();
    record.loopStart = transport.loopStart();
    record.loopEnd = transport.loopEnd();
    record.speed = transport.speed();
}

void Workbench::serveReloads() {
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const std::string& path : watcher.poll(now))
        reload(path);
}

void Workbench::reload(const std::string& path) {
    // The timeline is tried first, then each track file, and any other path counts as content.
    if (path == kTimelinePath)
        return reloadTimeline();
    for (int i = 0; i < kSyncTrackCount; ++i)
        if (path == timeline::trackFilePath(kSyncBasePath, kTrackNames[i]))
            return reloadTrackFile(i, path);
    reloadContent(path);
}

void Workbench::reloadContent(const std::string& path) {
    const FileReload result = reloadContentFile(path.c_str());
    // Zero entries means the path is not content, and it is ignored.
    if (result.entries == 0)
        return;
    if (result.failed())
        fault(path, result.error);
    else
        fixed(path, "reloaded " + path);
}

void Workbench::reloadTimeline() {
    std::string text, error;
    if (!timeline::readTextFile(kTimelinePath, text, error))
        return fault(kTimelinePath, error);
    const timeline::Compilation compiled = compileTimeline(text);
    if (!compiled.ok())
        return fault(kTimelinePath, compiled.error->text());
    timelineAsRead = text;
    applyTimeline(compiled);
}

// The keys on disk of one track changed: they become its saved keys, and the track takes them
// unless the track editor holds edits of it that are not saved, which stay.
void Workbench::takeKeys(int track, sync::Track::KeyMap keys) {
    // If the editor keeps unsaved edits, the track keeps them; this is only reported.
    if (!panel.editor().takeSavedKeys(track, std::move(keys)))
        std::printf("%s keeps its unsaved edits\n", kTrackNames[track]);
}

// The tracks take their new keys between two frames (the objects stay, so SyncTracks and
// anything holding a track stays valid); the track files that differ are written anew, all of
// them or none, so the release build sees the same.
void Workbench::applyTimeline(const timeline::Compilation& compiled) {
    int changed = 0;
    std::vector<timeline::CompiledTrack> files;
    for (int i = 0; i < kSyncTrackCount; ++i) {
        const timeline::CompiledTrack& track = compiled.tracks[size_t(i)];
        sync::Track::KeyMap keys = keyMap(track.keys);
        // changed counts tracks whose live keys differ. A separate check below writes a file
        // whenever its bytes differ from the compiled keys, even if the live keys already match.
        if (!sameKeys(keys, SyncTracks[i]->keys)) {
            takeKeys(i, std::move(keys));
            ++changed;
        }
        const std::vector<uint8_t> bytes = timeline::encodeTrack(track.keys);
        std::string onDisk, error;
        const std::string path = timeline::trackFilePath(kSyncBasePath, track.name);
        // A track file that cannot be read counts as different and is written.
        if (!timeline::readTextFile(path, onDisk, error) || onDisk != std::string(bytes.begin(), bytes.end()))
            files.push_back(track);
    }
    // The sections take the new timeline even when the files fail to be written.
    sections = compiled.timeline;
    std::string error;
    if (!files.empty() && !timeline::writeTrackFiles(files, kSyncBasePath, error))
        return fault(kTimelinePath, "the tracks changed, but their files could not be written: " + error);
    fixed(kTimelinePath, "timeline: " + std::to_string(changed) + " tracks changed, " + std::to_string(files.size()) +
                             " track files written");
}

void Workbench::reloadTrackFile(int track, const std::string& path) {
    std::string bytes, error;
    if (!timeline::readTextFile(path, bytes, error))
        return fault(path, error + "; the track keeps its keys");
    sync::Track::KeyMap keys;
    try {
        // A decode error leaves the track's keys as they were.
        keys = keyMap(timeline::decodeTrack(std::vector<uint8_t>(bytes.begin(), bytes.end())));
    } catch (const std::exception& e) {
        return fault(path, path + ": " + e.what() + "; the track keeps its keys");
    }
    // The files the timeline's reload (or the track editor's save) has just written hold the
    // keys the tracks have already.
    if (sameKeys(keys, SyncTracks[track]->keys)) {
        // Matching keys also clear any fault earlier recorded for this file.
        if (faultsByFile.count(path))
            fixed(path, path + " is whole again");
        return;
    }
    takeKeys(track, std::move(keys));
    fixed(path, "reloaded " + path);
}

void Workbench::fault(const std::string& path, const std::string& message) {
    std::printf("%s\n", message.c_str());
    // Each path keeps one message, so a new fault replaces the old one for that file. The
    // readout's list is rebuilt from all of them.
    faultsByFile[path] = message;
    record.faults.clear();
    for (const auto& [file, text] : faultsByFile)
        record.faults.push_back(text);
}

void Workbench::fixed(const std::string& path, const std::string& note) {
    std::printf("%s\n", note.c_str());
    record.note = note;
    // The note is always set. The faults list is rebuilt only when this path had a fault.
    if (faultsByFile.erase(path)) {
        record.faults.clear();
        for (const auto& [file, text] : faultsByFile)
            record.faults.push_back(text);
    }
}

bool Workbench::keyDown(unsigned virtualKey, bool repeat, bool shift, bool control) {
    // Tab is checked before the panel, so it always toggles. Repeats are taken but do nothing.
    if (virtualKey == VK_TAB && !control) {
        if (!repeat) {
            const float row = std::max(timer.getRow(), 0.0f);
            panel.toggle({uint32_t(row), row - std::floor(row)});
            // The music column's data is decoded beside the frames the first time it is shown.
            if (panel.shown() && !musicProfile.valid() && !profileTaken)
                musicProfile = std::async(std::launch::async, decodeMusicProfile);
        }
        return true;
    }
    // Keys the panel does not take go on to the transport below.
    if (panel.shown()) {
        const PanelResponse response = panel.keyDown({virtualKey, shift, control});
        if (response.taken) {
            answer(response);
            return true;
        }
    }
    switch (virtualKey) {
    case VK_SPACE:
        if (repeat)
            return true;
        // Paused at the end, playing starts from the top.
        if (transport.paused() && timer.getRow() >= grid.lastRow)
            transport.seek(0.0f);
        act(TransportAction::TogglePause);
        return true;
    case VK_LEFT: act(TransportAction::BeatBack); return true;
    case VK_RIGHT: act(TransportAction::BeatForward); return true;
    case VK_UP: act(TransportAction::RowBack); return true;
    case VK_DOWN: act(TransportAction::RowForward); return true;
    case VK_PRIOR: act(TransportAction::BarBack); return true;
    case VK_NEXT: act(TransportAction::BarForward); return true;
    case VK_HOME: act(TransportAction::ToStart); return true;
    case VK_END: act(TransportAction::ToLastPart); return true;
    case VK_OEM_4: act(TransportAction::LoopStartHere); return true;
    case VK_OEM_6: act(TransportAction::LoopEndHere); return true;
    case VK_OEM_MINUS: case VK_SUBTRACT: act(TransportAction::Slower); return true;
    case VK_OEM_PLUS: case VK_ADD: act(TransportAction::Faster); return true;
    case 'L':
        if (!repeat)
            act(TransportAction::ToggleLoop);
        return true;
    case VK_F1:
        if (!repeat)
            record.shown = !record.shown;
        return true;
    default:
        return false;
    }
}

void Workbench::act(TransportAction action) {
    // Marking the run as steered turns on frameRow's handling of the end.
    steered = true;
    transport.apply(action);
    say(actionName(action));
}

// One console line per transport action: where the music is now, and how it plays.
void Workbench::say(const char* what) {
    const float row = timer.getRow();
    std::printf("%s: %s at %s, row %.0f (bar %s), speed %.2f%s\n", what, transport.paused() ? "paused" : "playing",
                clockText(float(row / kRowsPerSecond)).c_str(), double(std::floor(row)), barBeat(row).c_str(),
                double(transport.speed()), transport.looping() ? ", looping" : "");
}

void Workbench::mouse(unsigned message, float x, float y, bool shift, int notches) {
    PanelResponse response;
    switch (message) {
    case WM_LBUTTONDOWN: response = panel.mouseDown(x, y, shift); break;
    case WM_MOUSEMOVE: response = panel.mouseMove(x, y); break;
    case WM_LBUTTONUP: response = panel.mouseUp(x, y); break;
    case WM_MOUSEWHEEL: response = panel.wheel(notches); break;
    default: return;
    }
    answer(response);
}

// What the track editor asks of the host: the music moved to the cursor's row, or a save.
void Workbench::answer(const PanelResponse& response) {
    if (response.seekTo) {
        // A seek from the panel also marks the run as steered.
        steered = true;
        transport.seek(float(*response.seekTo));
    }
    if (response.save)
        saveEdits();
}

bool Workbench::saveEdits() {
    TrackSave save{kTimelinePath, timelineAsRead, kSyncBasePath, {kTrackNames, size_t(kSyncTrackCount)}, {}};
    // Only tracks the editor lists as unsaved are written.
    for (int track : panel.editor().unsavedTracks())
        save.editedTracks.push_back(compiledKeys(*SyncTracks[track]));
    if (save.editedTracks.empty()) {
        panel.say("nothing to save");
        return true;
    }
    SaveOutcome outcome = saveTracks(save);
    // Only a timeline changed on disk gets a question. Yes retries with the overwrite flag; No
    // leaves the first failure to be reported.
    if (outcome.failure == SaveFailure::TimelineChanged &&
        MessageBoxA(nullptr,
                    "The timeline was changed on disk since it was read.\n"
                    "Write the edited tracks into it as it is now, keeping its other changes?",
                    "orlunde: save the tracks", MB_YESNO | MB_ICONWARNING) == IDYES) {
        save.overwriteChangedTimeline = true;
        outcome = saveTracks(save);
    }
    if (!outcome.ok()) {
        panel.say("not saved: " + outcome.message, true);
        fault("save", "not saved: " + outcome.message);
        return false;
    }
    panel.editor().markSaved();
    // The written text becomes the text read, so the next save is checked against it.
    timelineAsRead = outcome.timelineText;
    sections = std::move(outcome.timeline);
    std::string names;
    for (const timeline::CompiledTrack& track : outcome.tracks)
        names += " " + track.name;
    panel.say("saved " + std::to_string(outcome.tracks.size()) + (outcome.tracks.size() == 1 ? " track:" : " tracks:") +
              names);
    // A success clears an earlier save fault.
    if (faultsByFile.count("save"))
        fixed("save", "saved the tracks and the timeline");
    return true;
}

bool Workbench::mayLeave() {
    // If a number is being typed, the first request to leave only drops it.
    if (panel.typing()) {
        panel.dropTyping();
        return false;
    }
    // Once leaving is set, later calls return true without asking again.
    if (leaving || !panel.editor().hasUnsavedEdits())
        return true;
    const std::vector<int> unsaved = panel.editor().unsavedTracks();
    std::string text = "The track editor has unsaved edits of";
    for (int track : unsaved)
        text += std::string(" ") + kTrackNames[track];
    text += ".\nSave them before leaving?";
    switch (MessageBoxA(nullptr, text.c_str(), "orlunde: unsaved edits", MB_YESNOCANCEL | MB_ICONWARNING)) {
    case IDYES:
        // Yes saves, and stays if the save fails. No leaves without saving. Cancel, or closing the
        // box, stays.
        if (!saveEdits())
            return false;
        break;
    case IDNO: break;
    default: return false;
    }
    leaving = true;
    return true;
}
