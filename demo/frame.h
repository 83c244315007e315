// The record every part is handed for one frame: the music position, the track values and the
// viewer's input. The host builds it; parts read tracks by name through it.
#pragma once

#include "sync/device.h"

// The end screen's keys, read by the host once per frame.
struct FrameInput {
    bool reseedFeedback = false;   // Q: seed the end screen's feedback anew
    bool showRawFeedback = false;  // E: show the raw feedback buffer over the whole screen
};

struct Frame {
    float time = 0.0f;  // music position in seconds
    float row = 0.0f;   // the row the track values were evaluated at
    const float* tracks = SyncValues;  // kSyncTrackCount values, in kTrackNames order
    FrameInput input;

    float track(SyncTrack which) const { return tracks[trackIndex(which)]; }
};

// The frame at music time `time` over the current track values (SyncValues at SyncRow).
inline Frame currentFrame(float time, const FrameInput& input = {}) { return Frame{time, SyncRow, SyncValues, input}; }
