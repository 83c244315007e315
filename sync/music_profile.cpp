// Loudness per row: the mix folded to mono, split by a low-pass filter, RMS over each row.
#include "sync/music_profile.h"

#include "platform/audio_file.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kLowBandHz = 150.0;

// A second-order Butterworth low-pass section (the audio EQ cookbook's form).
class LowPass {
public:
    LowPass(double cutoff, int rate) {
        const double w = 2.0 * std::numbers::pi * cutoff / rate;
        const double alpha = std::sin(w) / std::numbers::sqrt2;  // Q = 1 / sqrt(2)
        const double a0 = 1.0 + alpha;
        b0 = (1.0 - std::cos(w)) / 2.0 / a0;
        b1 = 2.0 * b0;
        a1 = -2.0 * std::cos(w) / a0;
        a2 = (1.0 - alpha) / a0;
    }
    double operator()(double x) {
        const double y = b0 * (x + x2) + b1 * x1 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    double b0, b1, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

}  // namespace

MusicProfile profileMusic(std::span<const int16_t> samples, int channels, int rate, double rowsPerSecond) {
    MusicProfile profile;
    if (channels <= 0 || rate <= 0 || rowsPerSecond <= 0.0)
        return profile;
    const size_t frames = samples.size() / size_t(channels);
    const double framesPerRow = rate / rowsPerSecond;
    const size_t rows = size_t(std::ceil(double(frames) / framesPerRow));
    // Two sections in a row: 24 dB an octave, enough to keep the bass drum apart from the rest.
    LowPass low1(kLowBandHz, rate), low2(kLowBandHz, rate);
    size_t frame = 0;
    for (size_t row = 0; row < rows; ++row) {
        const size_t end = std::min(frames, size_t(std::llround(double(row + 1) * framesPerRow)));
        double sum = 0.0, lowSum = 0.0;
        const size_t first = frame;
        for (; frame < end; ++frame) {
            double mono = 0.0;
            for (int c = 0; c < channels; ++c)
                mono += samples[frame * size_t(channels) + size_t(c)];
            mono /= 32768.0 * channels;
            const double low = low2(low1(mono));
            sum += mono * mono;
            lowSum += low * low;
        }
        const double count = double(std::max<size_t>(frame - first, 1));
        profile.loudness.push_back(float(std::sqrt(sum / count)));
        profile.lowBand.push_back(float(std::sqrt(lowSum / count)));
    }
    return profile;
}

bool loadMusicProfile(const std::string& path, double rowsPerSecond, MusicProfile& profile, std::string& error) {
    DecodedAudio audio;
    if (!decodeAudioFile(path, audio, error))
        return false;
    profile = profileMusic(audio.samples, audio.channels, audio.rate, rowsPerSecond);
    return true;
}
