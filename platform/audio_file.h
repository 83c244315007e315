// A whole MPEG audio file (layers 1 to 3) decoded at once into 16-bit samples, for analysis of
// the music; playback streams it through the BASS stand-in instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DecodedAudio {
    int rate = 0;                  // sample frames a second
    int channels = 0;              // 1 or 2
    std::vector<int16_t> samples;  // interleaved, channels per frame

    size_t frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
};

// False, with the reason, when the file cannot be opened or holds no MPEG audio.
bool decodeAudioFile(const std::string& path, DecodedAudio& audio, std::string& error);
