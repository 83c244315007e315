// The development build's transport: pause, seek, loop and playback speed against the music.
// The music's position stays the one clock: every action becomes calls of the timer (setRow,
// pause, play, setSpeed), and the row a frame draws is read back from the timer, so the row
// drawn is always the row heard. No keys here: the host maps its keys onto the actions.
#pragma once

#include "sync/timer.h"
#include "sync/track.h"
#include "sync/tune.h"

#include <cstdint>

enum class TransportAction {
    TogglePause,
    RowBack,      // one row back, while paused
    RowForward,   // one row forward, while paused
    BeatBack,
    BeatForward,
    BarBack,
    BarForward,
    ToStart,
    ToLastPart,   // the start of the last part the part track reaches
    LoopStartHere,
    LoopEndHere,
    ToggleLoop,
    Slower,       // through 1, 0.5 and 0.25 times the tempo
    Faster,
};

// The music's rows: how many make a beat and a bar, and the last row a seek may reach.
struct TransportGrid {
    int rowsPerBeat = kRowsPerBeat;
    int beatsPerBar = kBeatsPerBar;
    float lastRow = 0.0f;
};

// The first row from which the part track stays on its last part (the part drawn is the
// track's value truncated to a whole number), counting a part reached partway between keys.
// 0 for a track without keys.
uint32_t lastPartStartRow(const sync::Track& part);

class Transport {
public:
    // Over a timer that plays (or is paused) as it is now. `part` is read when ToLastPart is
    // asked for, so edits of the track count; both must outlive the transport.
    Transport(sync::Timer& timer, const sync::Track& part, TransportGrid grid);

    // Once a frame, before the tracks are evaluated: while playing and looping, a position
    // that has run past the loop's end since the last frame goes round to its start, carrying
    // the overshoot. Returns the row to draw: the timer's row after that.
    float frameRow();

    // A seek lands on the grid: a step forward goes to the next whole row, beat or bar, a step
    // back to the previous one (the start of the current beat when playing just past it); every
    // seek is kept within 0 and the grid's last row.
    void apply(TransportAction action);
    void seek(float row);

    bool paused() const { return isPaused; }
    float speed() const { return currentSpeed; }
    bool looping() const { return loopOn; }
    // The loop runs from its start row up to, not including, its end row; it goes round only
    // while on and when its end lies after its start.
    uint32_t loopStart() const { return loopFrom; }
    uint32_t loopEnd() const { return loopTo; }

private:
    void step(int rows, int direction);
    void changeSpeed(int direction);

    sync::Timer& timer;
    const sync::Track& part;
    TransportGrid grid;
    bool isPaused;
    float currentSpeed = 1.0f;
    bool loopOn = false;
    uint32_t loopFrom = 0;
    uint32_t loopTo = 0;
    float lastFrameRow;
};
