// The music timer: turns the playback position of a BASS stream into rows and back.
#pragma once

#include "platform/bass.h"

inline namespace orlunde {
namespace sync {

// A source of music position in rows (fractional; keys sit on whole rows).
class Timer {
public:
    virtual ~Timer() {}
    virtual void pause() = 0;
    virtual void play() = 0;
    virtual float getRow() = 0;
    virtual void setRow(float row) = 0;
    virtual bool isPlaying() = 0;
    // Plays at `speed` times the normal rate, the pitch following as on tape; rows keep their
    // place in the music. True when the timer now plays at that speed; a timer that plays at
    // one speed only takes 1 alone.
    virtual bool setSpeed(float speed) { return speed == 1.0f; }
};

}  // namespace sync
}  // namespace orlunde

// Timer over a BASS stream it does not own: row = seconds * tempo / 60 * rowsPerBeat.
class BassTimer final : public sync::Timer {
public:
    BassTimer(HSTREAM stream, float tempo, int rowsPerBeat);
    ~BassTimer() override;

    void pause() override;
    void play() override;
    float getRow() override;
    void setRow(float row) override;
    bool isPlaying() override;
    // Through the stream's playback rate: 0.5 plays half as fast, an octave lower.
    bool setSpeed(float speed) override;

    // The music position in seconds, read anew from the stream at each call.
    float getSeconds();
    // True once the stream has been heard to its end: the position stands at its length.
    bool musicEnded();
    // The music's length in seconds.
    double lengthSeconds();

private:
    HSTREAM stream;
    double rowRate;
    float speed = 1.0f;
};
