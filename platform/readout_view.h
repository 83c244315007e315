// The development build's readout: what the frame shows, as plain data the host fills in, and
// its view over the picture.
#pragma once

#include <string>
#include <vector>

struct ReadoutRecord {
    bool shown = false;          // F1; off at start
    std::string time;            // the music position, "m:ss.mmm"
    float row = 0.0f;
    std::string barBeat;         // "bar:beat", both counted from 0
    std::string section;         // the timeline's section at that row; empty when none
    int part = 0;
    float framesPerSecond = 0.0f;
    float msPerFrame = 0.0f;
    bool paused = false;
    bool looping = false;
    unsigned loopStart = 0, loopEnd = 0;
    float speed = 1.0f;
    const char* const* trackNames = nullptr;  // trackCount names and values
    const float* trackValues = nullptr;
    int trackCount = 0;
    // Faults of the content as it is on disk (an effect that does not compile, a timeline with
    // an error): shown even while the readout is hidden, until fixed.
    std::vector<std::string> faults;
    std::string note;            // the last thing the live reload did, for a moment
};

// Whether anything is to be drawn: the readout, or a fault while it is hidden.
bool readoutShows(const ReadoutRecord& record);
// ImGui calls of the readout (between an overlay's NewFrame and Render).
void drawReadout(const ReadoutRecord& record);
