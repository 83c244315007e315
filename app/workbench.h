// The development build's live work around the frame loop: the transport on the keys, the
// readout over the picture, and every loaded file watched and reloaded the moment it is saved.
// The host (app/main.cpp) hands it the frame loop's row, draws through it and passes it the
// key-downs of the message queue; the release build and the capture never see it.
//
// The end of the demo: a run nobody has steered ends as every build's does, once the music
// passes 129 s or has played out. Once the transport has been used (a pause, a seek, a loop, a
// speed), the end would throw away a working session: there the music goes round to the loop's
// start when a loop is on, and otherwise stops and holds the end's frame, paused; Space then
// plays from the start. Seeks stop at the end. Escape and the close box end the run always.
//
// Tab shows the track editor (app/track_panel.*) along the bottom of the picture: its keys go to
// it first, and what it does not take goes on to the transport. Its edits change the tracks
// between two frames; Ctrl+S writes the edited tracks' files and their blocks of the timeline.
// Leaving with edits not saved (Escape, the close box) asks once whether to save them.
#pragma once

#include "app/track_panel.h"
#include "demo/frame.h"
#include "platform/file_watcher.h"
#include "platform/overlay.h"
#include "platform/readout_view.h"
#include "sync/timeline.h"
#include "sync/timer.h"
#include "sync/transport.h"

#include <chrono>
#include <future>
#include <map>
#include <string>
#include <vector>

class Workbench {
public:
    // Over the music timer, playing; the tracks are bound (SyncTracks) and the content loaded.
    explicit Workbench(BassTimer& timer);

    // The row this frame draws: the transport's, after the loop and the end have had their say.
    float frameRow();
    // Draws the frame; while paused it is presented again without being moved on.
    void drawFrame(float seconds, const FrameInput& input);
    // The saves seen since the last frame, each reloaded once (between two frames).
    void serveReloads();
    // A key-down from the message queue (repeat: the key was down already). True when the
    // workbench took it.
    bool keyDown(unsigned virtualKey, bool repeat, bool shift = false, bool control = false);
    // Mouse messages in window pixels (WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP, WM_MOUSEWHEEL
    // with its notches): the track editor's, while it is shown.
    void mouse(unsigned message, float x, float y, bool shift, int notches = 0);
    // Asked before Escape or the close box ends the run: false keeps it running. With edits not
    // saved, a message box asks once: Yes saves (and stays if the save fails), No leaves them,
    // Cancel stays. Escape while a number is being typed only drops the number.
    bool mayLeave();
    // Ctrl+S: the edited tracks' files and the timeline written; what failed is shown until a
    // save succeeds. True when everything was saved.
    bool saveEdits();
    const TrackPanel& trackPanel() const { return panel; }

    // One saved file reloaded now: an effect file, a picture, the timeline or a track file.
    void reload(const std::string& path);
    // What is wrong with the content on disk, by file: shown until fixed.
    const std::map<std::string, std::string>& faults() const { return faultsByFile; }
    const ReadoutRecord& readout() const { return record; }
    const Transport& transportState() const { return transport; }
    // True once a transport key has been used: the end of the music then holds the picture.
    bool holdsTheEnd() const { return steered; }
    float endRow() const { return grid.lastRow; }

private:
    void reloadContent(const std::string& path);
    void reloadTimeline();
    void reloadTrackFile(int track, const std::string& path);
    void applyTimeline(const timeline::Compilation& compiled);
    void fault(const std::string& path, const std::string& message);
    void fixed(const std::string& path, const std::string& note);
    void act(TransportAction action);
    void fillReadout(float seconds);
    void say(const char* what);
    void answer(const PanelResponse& response);
    void takeKeys(int track, sync::Track::KeyMap keys);

    BassTimer& timer;
    TransportGrid grid;
    Transport transport;
    FileWatcher watcher;
    Overlay overlay;
    ReadoutRecord record;
    timeline::Timeline sections;  // the timeline as last compiled, for its section names
    std::string timelineAsRead;   // its text then: a save refuses to overwrite other changes
    TrackPanel panel;
    std::future<MusicProfile> musicProfile;  // decoded beside the frames for the music column
    bool profileTaken = false;
    bool leaving = false;                    // the question about unsaved edits was answered
    std::map<std::string, std::string> faultsByFile;
    int lastPart = -1;  // the part the last frame drew, to say when it changes
    bool steered = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastFrame = start;
    double frameSeconds = 0.0;  // smoothed
};
