// Whole MPEG audio files decoded with libmpg123.
#include "platform/audio_file.h"

#include <mpg123.h>

#include <memory>

bool decodeAudioFile(const std::string& path, DecodedAudio& audio, std::string& error) {
    mpg123_init();  // nothing to do since mpg123 1.27; older versions need it once
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> decoder(mpg123_new(nullptr, nullptr), &mpg123_delete);
    if (!decoder) {
        error = "cannot start the MPEG decoder";
        return false;
    }
    mpg123_param(decoder.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_open(decoder.get(), path.c_str()) != MPG123_OK ||
        mpg123_getformat(decoder.get(), &rate, &channels, &encoding) != MPG123_OK) {
        error = "cannot decode " + path + ": " + mpg123_strerror(decoder.get());
        return false;
    }
    // One output format for the whole file, whatever its frames say.
    mpg123_format_none(decoder.get());
    mpg123_format(decoder.get(), rate, channels, MPG123_ENC_SIGNED_16);

    DecodedAudio decoded{int(rate), channels, {}};
    int16_t block[8192];
    for (;;) {
        size_t bytes = 0;
        const int result = mpg123_read(decoder.get(), block, sizeof block, &bytes);
        decoded.samples.insert(decoded.samples.end(), block, block + bytes / sizeof(int16_t));
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            break;  // the end, or data that no longer decodes: keep what came before
    }
    mpg123_close(decoder.get());
    if (decoded.frames() == 0) {
        error = "no audio in " + path;
        return false;
    }
    audio = std::move(decoded);
    return true;
}
