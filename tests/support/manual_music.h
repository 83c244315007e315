// The demo's tune on the BASS stand-in's manual output, for tests that play the music block by
// block and move its clock themselves (link orlunde_bass).
#pragma once

#include <gtest/gtest.h>

#include "platform/bass.h"
#include "sync/tune.h"

// Opens the output in manual mode and a stream of the tune; 0, with a failure recorded, when
// either cannot be had.
inline HSTREAM openTuneOnManualOutput() {
    EXPECT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));
    EXPECT_TRUE(bassUseManualOutput(true));
    const HSTREAM stream = BASS_StreamCreateFile(FALSE, kMusicPath, 0, 0, BASS_STREAM_PRESCAN);
    EXPECT_NE(stream, 0u) << kMusicPath;
    return stream;
}

inline void closeTuneOnManualOutput(HSTREAM stream) {
    BASS_StreamFree(stream);
    BASS_Free();
}
