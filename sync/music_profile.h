// The music's loudness row by row, for the track editor's music column: the whole mix, and its
// low band apart (the kick), so that keys can be put on the hits by eye. Computed once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct MusicProfile {
    std::vector<float> loudness;  // per row: the RMS of the mix, 0 to 1 of full scale
    std::vector<float> lowBand;   // per row: the RMS of the mix below about 150 Hz
};

// The profile of interleaved 16-bit samples; row i covers the samples from i / rowsPerSecond
// seconds to the next row, the last row what is left.
MusicProfile profileMusic(std::span<const int16_t> samples, int channels, int rate, double rowsPerSecond);

// Decodes the music file and profiles it; false with the reason when it cannot be decoded.
bool loadMusicProfile(const std::string& path, double rowsPerSecond, MusicProfile& profile, std::string& error);
