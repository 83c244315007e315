// The tune the demo plays and the facts every host shares about it: where it lies, its tempo
// and grid, where the sync tracks are read from, and the music position the demo ends after.
#pragma once

inline constexpr const char* kMusicPath = "data/tarnvik.mp3";
inline constexpr const char* kSyncBasePath = "data/sync";
// The timeline the track files are compiled from (tools/trackc, and the development build live).
inline constexpr const char* kTimelinePath = "data/src/timeline.txt";

inline constexpr float kTempo = 150.0f;  // beats per minute
inline constexpr int kRowsPerBeat = 8;
inline constexpr int kBeatsPerBar = 4;
inline constexpr int kRowsPerBar = kRowsPerBeat * kBeatsPerBar;
// Rows of music per second: 150 / 60 * 8 = 20.
inline constexpr double kRowsPerSecond = double(kTempo) / 60.0 * kRowsPerBeat;

// The music position after which the demo ends; exactly this position does not end it.
inline constexpr float kDemoEndSeconds = 129.0f;
