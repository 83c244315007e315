// The music timer over a BASS stream.
#include "sync/timer.h"

BassTimer::BassTimer(HSTREAM stream, float tempo, int rowsPerBeat)
    : stream(stream), rowRate(double(tempo) / 60.0 * rowsPerBeat) {}

BassTimer::~BassTimer() {}

void BassTimer::pause() {
    BASS_ChannelPause(stream);
}

void BassTimer::play() {
    BASS_ChannelPlay(stream, FALSE);
}

float BassTimer::getSeconds() {
    const QWORD position = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
    return float(BASS_ChannelBytes2Seconds(stream, position));
}

bool BassTimer::musicEnded() {
    const QWORD length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
    return length != QWORD(-1) && BASS_ChannelGetPosition(stream, BASS_POS_BYTE) >= length;
}

double BassTimer::lengthSeconds() {
    return BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetLength(stream, BASS_POS_BYTE));
}

float BassTimer::getRow() {
    return float(double(getSeconds()) * rowRate);
}

void BassTimer::setRow(float row) {
    // The seconds stay in double precision: rounded to float, a whole row such as 7 would land
    // a sample frame before itself, and the frame drawn after the seek would show the row above.
    const double seconds = double(row) / rowRate;
    BASS_ChannelSetPosition(stream, BASS_ChannelSeconds2Bytes(stream, seconds), BASS_POS_BYTE);
}

bool BassTimer::isPlaying() {
    return BASS_ChannelIsActive(stream) == BASS_ACTIVE_PLAYING;
}

bool BassTimer::setSpeed(float newSpeed) {
    // The stream's own rate is the rate now over the speed now: both are exact in float for
    // the speeds used (powers of two).
    float rate = 0.0f;
    if (!(newSpeed > 0.0f) || !BASS_ChannelGetAttribute(stream, BASS_ATTRIB_FREQ, &rate))
        return false;
    if (!BASS_ChannelSetAttribute(stream, BASS_ATTRIB_FREQ, newSpeed == 1.0f ? 0.0f : rate / speed * newSpeed))
        return false;
    speed = newSpeed;
    return true;
}
