// The frame loop: one iteration per frame until the music passes 129 seconds or has ended, a
// quit message arrives or Escape is pressed. The timer and the host are template parameters so that the
// same loop runs against the music timer, a frame-stepped timer or a test's scripted clock.
#pragma once

#include "sync/device.h"
#include "sync/tune.h"

// Timer: getRow() and getSeconds() (a fresh reading at each call); a timer over music that can
// run out (the music timer) also has musicEnded(), true once the last sample has been heard, so
// that a tune shorter than the demo ends it instead of holding its last frame in silence.
// Host: drawFrame(seconds), endFrame(), serveReloads(), updateAudio(), and drainMessages(),
// which returns true when a quit message or an Escape key-down was among the messages.
// A host that steers the music itself (the development build's workbench) also has
// frameRow(), the row to draw, read in place of the timer's, and playsOnAtTheEnd(), true when
// the end of the music does not end the loop.
// The quit flag is tested only at the top, so an iteration that sets it runs to its end.
template <class Timer, class Host>
void runFrameLoop(Timer& timer, sync::Device& device, Host& host) {
    bool quit = false;
    while (!quit) {
        float row;
        if constexpr (requires { host.frameRow(); })
            row = host.frameRow();
        else
            row = timer.getRow();
        if (!device.update(row)) quit = true;
        evaluateSyncTracks(row);
        host.drawFrame(timer.getSeconds());
        host.endFrame();
        host.serveReloads();
        host.updateAudio();
        if (host.drainMessages()) quit = true;
        if constexpr (requires { host.playsOnAtTheEnd(); })
            if (host.playsOnAtTheEnd()) continue;
        if (timer.getSeconds() > kDemoEndSeconds) quit = true;
        if constexpr (requires { timer.musicEnded(); })
            if (timer.musicEnded()) quit = true;
    }
}
