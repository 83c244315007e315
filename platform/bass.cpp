// BASS stand-in over libmpg123 and SDL2 audio.
// Implements: BASS_Init/Free/Start/Update/ErrorGetCode, file and memory streams of MPEG audio
//   (measured exactly at creation, decoded as they play), play, pause, stop, seek, the heard
//   position, byte/second conversions, activity, the playback rate (tape-like speed), and
//   diagnostics for tests; a manual output for tests, which run the output callback and the
//   position's clock themselves.
// Leaves out: every other BASS feature (see bass.h); one output device at a time.
//
// A stream is prescanned at creation: every MPEG frame header is read (not decoded), which gives
// the exact length and an index for sample-exact seeking. The output callback then decodes as
// the device asks, from the file, and converts to the output format (the mix rate, stereo,
// 16-bit) on the way; a stream holds a decoder, a resampler and buffers of a few thousand
// frames, never the whole tune. Positions are kept in output frames and mapped to the stream's
// own frames, which is what byte positions count, at the playback rate: the stream's own, or
// the rate attribute's, which the resampler then follows. The heard position is the start of the block
// last handed to the device plus the time since then, never more than that block: the samples
// handed out minus those still in its buffer.
#include "platform/bass.h"

#include <SDL.h>
#include <mpg123.h>
#include <samplerate.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kOutputChannels = 2;
constexpr QWORD kBadPosition = std::numeric_limits<QWORD>::max();

std::atomic<int> liveStreams{0};
thread_local int lastError = BASS_OK;

// Where a stream's MPEG data comes from: a byte range of a file, read as the decoder asks, or
// a copy of a memory block (the caller's block is read during BASS_StreamCreateFile only).
struct Source {
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source() {
        if (fd >= 0)
            close(fd);
    }

    // Copies up to count bytes from offset `at` of the range; answers how many it copied.
    size_t readAt(QWORD at, void* out, size_t count) const {
        if (at >= size)
            return 0;
        count = size_t(std::min<QWORD>(count, size - at));
        if (fd < 0) {
            std::memcpy(out, copy.data() + at, count);
            return count;
        }
        size_t done = 0;
        while (done < count) {
            const ssize_t n = pread(fd, static_cast<unsigned char*>(out) + done, count - done, off_t(base + at + done));
            if (n <= 0)
                break;
            done += size_t(n);
        }
        return done;
    }

    int fd = -1;
    std::vector<unsigned char> copy;
    QWORD base = 0;      // the range's first byte in the file
    QWORD size = 0;      // bytes in the range
    QWORD position = 0;  // the decoder's read position in the range
};

using Mpg123Handle = std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)>;
using Resampler = std::unique_ptr<SRC_STATE, SRC_STATE* (*)(SRC_STATE*)>;

// Output frames the decoder works on at a time, in the callback: its buffers never grow.
constexpr size_t kChunkFrames = 2048;

struct Stream {
    Stream() { ++liveStreams; }
    ~Stream() { --liveStreams; }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // The stream's own format and length, which byte positions follow.
    int rate = 0;
    int channels = 0;
    QWORD length = 0;  // frames
    QWORD outFrames = 0;  // the length in output frames, at the playback rate
    double playRate = 0.0;  // stream frames played a second: `rate`, or the rate attribute's

    // The decoder, used by the output callback and by seeks, under the device lock.
    Source source;
    Mpg123Handle decoder{nullptr, &mpg123_delete};
    Resampler resampler{nullptr, &src_delete};  // null while the stream plays at the mix rate
    QWORD decodeFrame = 0;    // next stream frame the decoder delivers
    bool decoderFailed = false;  // data that no longer decodes: silence up to the length
    bool decoderStale = true;  // moved by a seek: the decoder goes there at the next block
    std::vector<int16_t> decoded;  // stream-format samples not yet used: [decodedAt, end)
    size_t decodedAt = 0;
    std::vector<float> resampleIn, resampleOut;
    size_t resampleInAt = 0;  // the samples the resampler has yet to take: [resampleInAt, resampleInEnd)
    size_t resampleInEnd = 0;
    std::vector<int16_t> block;  // stereo output frames of one chunk

    // Shared with the audio callback: changed only under the device lock.
    DWORD state = BASS_ACTIVE_STOPPED;
    QWORD cursor = 0;      // next output frame to hand to the device
    QWORD handStart = 0;   // the block last handed over: [handStart, handEnd)
    QWORD handEnd = 0;
    Uint64 handTicks = 0;  // when it was handed over

    // Used by the BASS calls only.
    QWORD seekStream = 0;  // the last seek, in stream frames and in output frames, from which
    QWORD seekOut = 0;     // output positions map back to stream positions exactly
    QWORD lastHeard = 0;   // keeps the heard position monotonic while playing

    DWORD bytesPerFrame() const { return DWORD(channels) * 2; }
};

struct Output {
    SDL_AudioDeviceID device = 0;
    int rate = 0;
    DWORD bufferFrames = 0;
    Uint64 ticksPerSecond = 1;
    // Manual output: the device is paused, tests run the callback and move this clock.
    bool manual = false;
    Uint64 manualTicks = 0;
    std::map<HSTREAM, std::unique_ptr<Stream>> streams;
    HSTREAM nextHandle = 1;

    // A program that ends without BASS_Free (its error path does) still has the device's thread
    // running the callback on this output: closing the device joins that thread before the
    // streams go.
    ~Output() {
        if (device)
            SDL_CloseAudioDevice(device);
    }
};

std::mutex apiMutex;            // serialises the BASS calls

// Counts the output callback's runs, so that a test can wait for the device to have played on.
std::mutex callbackMutex;
std::condition_variable callbackRan;
uint64_t callbackRuns = 0;
std::unique_ptr<Output> output;  // present between BASS_Init and BASS_Free

template <typename T>
T fail(int code, T result) {
    lastError = code;
    return result;
}

template <typename T>
T succeed(T result) {
    lastError = BASS_OK;
    return result;
}

// Holds the audio device's lock, so that the callback sees no half-made change.
class DeviceLock {
public:
    explicit DeviceLock(const Output& out) : device(out.device) { SDL_LockAudioDevice(device); }
    ~DeviceLock() { SDL_UnlockAudioDevice(device); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    SDL_AudioDeviceID device;
};

// The clock of the heard position: the performance counter, or the manual output's clock.
Uint64 ticksNow(const Output& out) {
    return out.manual ? out.manualTicks : SDL_GetPerformanceCounter();
}

void mixStream(Stream& s, int16_t* mix, QWORD frames);

void mixCallback(void* userdata, Uint8* bytes, int len) {
    Output& out = *static_cast<Output*>(userdata);
    std::memset(bytes, 0, size_t(len));
    int16_t* mix = reinterpret_cast<int16_t*>(bytes);
    const QWORD frames = QWORD(len) / (kOutputChannels * sizeof(int16_t));
    const Uint64 now = ticksNow(out);
    for (auto& [handle, stream] : out.streams) {
        Stream& s = *stream;
        if (s.state != BASS_ACTIVE_PLAYING)
            continue;
        const QWORD n = std::min(frames, s.outFrames - s.cursor);
        mixStream(s, mix, n);
        s.handStart = s.cursor;
        s.handEnd = s.cursor + n;
        s.handTicks = now;
        s.cursor += n;
    }
    {
        std::lock_guard<std::mutex> guard(callbackMutex);
        ++callbackRuns;
    }
    callbackRan.notify_all();
}

Stream* findStream(DWORD handle) {
    if (!output)
        return nullptr;
    auto found = output->streams.find(handle);
    return found == output->streams.end() ? nullptr : found->second.get();
}

// The output frame being heard now; marks a stream whose last samples have been heard as
// stopped. Needs the device lock.
QWORD heardFrame(Stream& s) {
    if (s.state != BASS_ACTIVE_PLAYING)
        return s.cursor;
    const Uint64 now = ticksNow(*output);
    const Uint64 elapsed = now > s.handTicks ? now - s.handTicks : 0;
    const double elapsedFrames = double(elapsed) * double(output->rate) / double(output->ticksPerSecond);
    const QWORD block = s.handEnd - s.handStart;
    QWORD heard = s.handStart + (elapsedFrames >= double(block) ? block : QWORD(elapsedFrames));
    heard = std::max(heard, s.lastHeard);
    s.lastHeard = heard;
    if (heard >= s.outFrames) {
        s.state = BASS_ACTIVE_STOPPED;
        s.cursor = s.outFrames;
    }
    return heard;
}

// Whole frames of b per frame of a, rounded down; long double keeps the products of frame
// counts exact, so at the stream's own rate the mapping is the integer one.
QWORD scaleFrames(QWORD frames, double from, double to) {
    return QWORD(std::floor((long double)frames * (long double)to / (long double)from));
}

QWORD streamFrameOf(const Stream& s, QWORD outFrame) {
    if (outFrame >= s.outFrames)
        return s.length;
    const QWORD since = outFrame - s.seekOut;
    return std::min(s.seekStream + scaleFrames(since, output->rate, s.playRate), s.length);
}

QWORD outFrameOf(const Stream& s, QWORD streamFrame) {
    if (streamFrame >= s.length)
        return s.outFrames;
    return std::min(scaleFrames(streamFrame, s.playRate, output->rate), s.outFrames);
}

// Moves a stream to a stream frame. Needs the device lock.
void seekTo(Stream& s, QWORD streamFrame) {
    s.cursor = outFrameOf(s, streamFrame);
    s.seekStream = std::min(streamFrame, s.length);
    s.seekOut = s.cursor;
    s.handStart = s.handEnd = s.cursor;
    s.handTicks = ticksNow(*output);
    s.lastHeard = s.cursor;
    s.decoderStale = true;
}

// --- decoding ---

mpg123_ssize_t readSource(void* handle, void* buffer, size_t count) {
    Source& source = *static_cast<Source*>(handle);
    const size_t n = source.readAt(source.position, buffer, count);
    source.position += n;
    return mpg123_ssize_t(n);
}

off_t seekSource(void* handle, off_t offset, int whence) {
    Source& source = *static_cast<Source*>(handle);
    const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off_t(source.position) : off_t(source.size);
    const off_t target = base + offset;
    if (target < 0 || QWORD(target) > source.size)
        return -1;
    source.position = QWORD(target);
    return target;
}

bool openFileSource(const char* path, QWORD offset, QWORD length, Source& source) {
    source.fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (source.fd < 0 || fstat(source.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const QWORD size = QWORD(info.st_size);
    if (offset > size)
        return false;
    source.base = offset;
    source.size = length == 0 ? size - offset : std::min(length, size - offset);
    return true;
}

bool saneRate(long rate) {
    static const long rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    return std::find(std::begin(rates), std::end(rates), rate) != std::end(rates);
}

// Where the audio frames end: before an ID3v1 tag and an APEv2 tag at the end of the data.
QWORD audioEnd(const Source& source) {
    QWORD size = source.size;
    char tag[3];
    if (size >= 128 && source.readAt(size - 128, tag, 3) == 3 && std::memcmp(tag, "TAG", 3) == 0)
        size -= 128;
    unsigned char footer[32];
    if (size >= 32 && source.readAt(size - 32, footer, 32) == 32 && std::memcmp(footer, "APETAGEX", 8) == 0) {
        const QWORD tagSize = QWORD(footer[12]) | QWORD(footer[13]) << 8 | QWORD(footer[14]) << 16 |
                              QWORD(footer[15]) << 24;
        const bool hasHeader = (footer[23] & 0x80) != 0;
        size -= std::min(size, tagSize + (hasHeader ? 32 : 0));
    }
    return size;
}

// Opens the decoder on the stream's source and fixes its output to 16-bit samples in the
// stream's own format.
bool openDecoder(Stream& s) {
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { mpg123_init(); });

    s.decoder.reset(mpg123_new(nullptr, nullptr));
    mpg123_handle* mh = s.decoder.get();
    if (!mh)
        return false;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    if (mpg123_replace_reader_handle(mh, &readSource, &seekSource, nullptr) != MPG123_OK ||
        mpg123_open_handle(mh, &s.source) != MPG123_OK)
        return false;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK || !saneRate(rate) ||
        (channels != 1 && channels != 2))
        return false;
    mpg123_format_none(mh);
    if (mpg123_format(mh, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK)
        return false;
    s.rate = int(rate);
    s.channels = channels;
    return true;
}

// Measures the stream without decoding it: every frame header is read, which gives the exact
// (gapless) length and the seek index. Rejects data that is not made of MPEG frames: mpg123
// skips junk silently and finds false frames in other formats (AAC in MP4, for one), so the
// frames must fill nine tenths of the bytes from the first frame to the trailing tags, but for
// the frame a truncated file cuts short. A truncated file keeps what it holds.
bool prescan(Stream& s) {
    mpg123_handle* mh = s.decoder.get();
    QWORD frameBytes = 0;
    QWORD largestFrame = 0;
    auto count = [&] {
        mpg123_frameinfo info;
        if (mpg123_info(mh, &info) != MPG123_OK)
            return;
        frameBytes += QWORD(std::max(info.framesize, 0));
        largestFrame = std::max(largestFrame, QWORD(std::max(info.framesize, 0)));
    };
    // Opening has read the first frame already.
    const off_t firstFrameAt = mpg123_framepos(mh);
    count();
    for (;;) {
        const int result = mpg123_framebyframe_next(mh);
        if (result == MPG123_NEW_FORMAT)
            continue;
        if (result != MPG123_OK)
            break;  // the end, or data that no longer parses: keep what came before
        count();
    }
    // The scan counts the frames again from the start and reads the gapless information,
    // which the length then follows exactly as decoding does.
    if (mpg123_scan(mh) != MPG123_OK)
        return false;
    const off_t length = mpg123_length(mh);
    const QWORD end = audioEnd(s.source);
    const QWORD start = std::min(QWORD(std::max<off_t>(firstFrameAt, 0)), end);
    if (length <= 0 || (frameBytes + largestFrame) * 10 < (end - start) * 9)
        return false;
    s.length = QWORD(length);
    return true;
}

// The resampler and its buffers, made outside the output callback so that it allocates nothing.
bool makeResampler(Stream& s) {
    if (s.resampler)
        return true;
    int error = 0;
    s.resampler.reset(src_new(SRC_SINC_FASTEST, s.channels, &error));
    if (!s.resampler)
        return false;
    s.resampleIn.resize(kChunkFrames * size_t(s.channels));
    s.resampleOut.resize(kChunkFrames * size_t(s.channels));
    return true;
}

// The buffers the output callback decodes into, made once here so that the callback allocates
// nothing, and the resampler when the stream's rate is not the mix rate. libsamplerate adds no
// delay, so positions map back exactly.
bool prepareOutput(Stream& s, int outRate) {
    s.playRate = s.rate;
    s.outFrames = scaleFrames(s.length, s.playRate, outRate);
    if (s.rate != outRate && !makeResampler(s))
        return false;
    s.decoded.reserve(kChunkFrames * size_t(s.channels));
    s.block.resize(kChunkFrames * kOutputChannels);
    return true;
}

// Puts the decoder at the stream frame of the last seek. Needs the device lock.
void moveDecoder(Stream& s) {
    s.decoderStale = false;
    s.decoded.clear();
    s.decodedAt = 0;
    s.resampleInAt = s.resampleInEnd = 0;
    if (s.resampler)
        src_reset(s.resampler.get());
    s.decodeFrame = s.seekStream;
    s.decoderFailed = s.seekStream < s.length &&
                      mpg123_seek(s.decoder.get(), off_t(s.seekStream), SEEK_SET) != off_t(s.seekStream);
}

// Up to `frames` frames of stream-format samples at the decoder's position, into `out`; past
// what decodes, silence up to the length. Answers the frames written (0 at the end).
size_t decodeFrames(Stream& s, int16_t* out, size_t wanted) {
    const size_t channels = size_t(s.channels);
    const size_t frames = size_t(std::min<QWORD>(wanted, s.length - std::min(s.decodeFrame, s.length)));
    size_t done = 0;
    while (done < frames) {
        if (s.decodedAt == s.decoded.size()) {
            s.decoded.clear();
            s.decodedAt = 0;
            if (s.decoderFailed)
                break;
            s.decoded.resize(s.decoded.capacity());
            size_t bytes = 0;
            const int result = mpg123_read(s.decoder.get(), s.decoded.data(), s.decoded.size() * sizeof(int16_t), &bytes);
            s.decoded.resize(bytes / sizeof(int16_t));
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT && bytes == 0) {
                s.decoderFailed = true;
                break;
            }
            continue;
        }
        const size_t n = std::min(frames - done, (s.decoded.size() - s.decodedAt) / channels);
        std::memcpy(out + done * channels, s.decoded.data() + s.decodedAt, n * channels * sizeof(int16_t));
        s.decodedAt += n * channels;
        done += n;
        if (n == 0)  // a partial frame of samples: nothing more will come
            s.decoded.clear(), s.decodedAt = 0, s.decoderFailed = true;
    }
    std::fill(out + done * channels, out + wanted * channels, int16_t(0));
    s.decodeFrame += frames;
    return frames;
}

// Up to `frames` output frames at the mix rate, interleaved in the stream's channels, into
// `out`; silence once the resampler has given everything.
void resampleFrames(Stream& s, float* out, size_t frames) {
    const size_t channels = size_t(s.channels);
    size_t done = 0;
    while (done < frames) {
        if (s.resampleInAt == s.resampleInEnd && s.decodeFrame < s.length) {
            int16_t* pcm = s.block.data();  // free until the chunk is converted to stereo
            const size_t n = decodeFrames(s, pcm, kChunkFrames);
            src_short_to_float_array(pcm, s.resampleIn.data(), int(n * channels));
            s.resampleInAt = 0;
            s.resampleInEnd = n * channels;
        }
        SRC_DATA data{};
        data.data_in = s.resampleIn.data() + s.resampleInAt;
        data.input_frames = long((s.resampleInEnd - s.resampleInAt) / channels);
        data.data_out = out + done * channels;
        data.output_frames = long(frames - done);
        data.src_ratio = double(output->rate) / s.playRate;
        data.end_of_input = s.decodeFrame >= s.length;
        if (src_process(s.resampler.get(), &data) != 0)
            break;
        s.resampleInAt += size_t(data.input_frames_used) * channels;
        done += size_t(data.output_frames_gen);
        if (data.output_frames_gen == 0 && data.input_frames_used == 0)
            break;  // all given out
    }
    std::fill(out + done * channels, out + frames * channels, 0.0f);
}

// Adds `frames` output frames of the stream, from its cursor, to the stereo mix.
void mixStream(Stream& s, int16_t* mix, QWORD frames) {
    if (s.decoderStale)
        moveDecoder(s);
    while (frames > 0) {
        const size_t n = size_t(std::min<QWORD>(frames, kChunkFrames));
        int16_t* stereo = s.block.data();
        if (s.resampler) {
            float* pcm = s.resampleOut.data();
            resampleFrames(s, pcm, n);
            src_float_to_short_array(pcm, stereo, int(n * size_t(s.channels)));
        } else {
            decodeFrames(s, stereo, n);
        }
        if (s.channels == 1)
            for (size_t i = n; i-- > 0;)
                stereo[2 * i] = stereo[2 * i + 1] = stereo[i];
        for (size_t i = 0; i < n * kOutputChannels; ++i)
            mix[i] = int16_t(std::clamp(int(mix[i]) + int(stereo[i]), -32768, 32767));
        mix += n * kOutputChannels;
        frames -= n;
    }
}

DWORD chooseBufferFrames(int rate) {
    // The largest power of two that lasts at most 12 ms: the heard position is never further
    // than one buffer from what the device consumed.
    DWORD frames = 64;
    while (QWORD(frames) * 2 * 1000 <= QWORD(rate) * 12)
        frames *= 2;
    return frames;
}

}  // namespace

BOOL BASS_Init(int device, DWORD freq, DWORD, HWND, const void*) {
    std::lock_guard<std::mutex> guard(apiMutex);
    if (output)
        return fail(BASS_ERROR_ALREADY, FALSE);
    if (device != -1 && device != 1)
        return fail(BASS_ERROR_DEVICE, FALSE);
    if (freq == 0)
        freq = 44100;
    if (freq < 8000 || freq > 192000)
        return fail(BASS_ERROR_FREQ, FALSE);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return fail(BASS_ERROR_DRIVER, FALSE);

    auto out = std::make_unique<Output>();
    SDL_AudioSpec want{};
    want.freq = int(freq);
    want.format = AUDIO_S16SYS;
    want.channels = kOutputChannels;
    want.samples = Uint16(chooseBufferFrames(int(freq)));
    want.callback = &mixCallback;
    want.userdata = out.get();
    SDL_AudioSpec have{};
    out->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (out->device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return fail(BASS_ERROR_DEVICE, FALSE);
    }
    out->rate = have.freq;
    out->bufferFrames = have.samples;
    out->ticksPerSecond = SDL_GetPerformanceFrequency();
    output = std::move(out);
    SDL_PauseAudioDevice(output->device, 0);
    return succeed(TRUE);
}

BOOL BASS_Free() {
    std::lock_guard<std::mutex> guard(apiMutex);
    if (!output)
        return fail(BASS_ERROR_INIT, FALSE);
    // Closing the device stops and joins its thread; only then do the streams go.
    SDL_CloseAudioDevice(output->device);
    output->device = 0;
    output.reset();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return succeed(TRUE);
}

BOOL BASS_Start() {
    std::lock_guard<std::mutex> guard(apiMutex);
    if (!output)
        return fail(BASS_ERROR_INIT, FALSE);
    if (!output->manual)
        SDL_PauseAudioDevice(output->device, 0);
    return succeed(TRUE);
}

BOOL BASS_Update(DWORD) {
    std::lock_guard<std::mutex> guard(apiMutex);
    // Streams are decoded in the output callback, as the device asks: there is no buffer to fill.
    return output ? succeed(TRUE) : fail(BASS_ERROR_INIT, FALSE);
}

int BASS_ErrorGetCode() {
    return lastError;
}

namespace {

HSTREAM createStream(BOOL mem, const void* file, QWORD offset, QWORD length) {
    if (!output)
        return fail(BASS_ERROR_INIT, HSTREAM(0));
    if (!file || (mem && length == 0))
        return fail(BASS_ERROR_ILLPARAM, HSTREAM(0));

    auto stream = std::make_unique<Stream>();
    Source& source = stream->source;
    if (mem) {
        const unsigned char* bytes = static_cast<const unsigned char*>(file);
        source.copy.assign(bytes, bytes + length);
        source.size = length;
    } else if (!openFileSource(static_cast<const char*>(file), offset, length, source)) {
        return fail(BASS_ERROR_FILEOPEN, HSTREAM(0));
    }
    if (source.size == 0 || !openDecoder(*stream) || !prescan(*stream))
        return fail(BASS_ERROR_FILEFORM, HSTREAM(0));
    if (!prepareOutput(*stream, output->rate))
        return fail(BASS_ERROR_MEM, HSTREAM(0));

    HSTREAM handle = output->nextHandle++;
    if (handle == 0)
        handle = output->nextHandle++;
    DeviceLock lock(*output);
    output->streams.emplace(handle, std::move(stream));
    return succeed(handle);
}

}  // namespace

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD) {
    std::lock_guard<std::mutex> guard(apiMutex);
    try {
        return createStream(mem, file, offset, length);
    } catch (const std::bad_alloc&) {
        return fail(BASS_ERROR_MEM, HSTREAM(0));
    }
}

BOOL BASS_StreamFree(HSTREAM handle) {
    std::lock_guard<std::mutex> guard(apiMutex);
    if (!findStream(handle))
        return fail(BASS_ERROR_HANDLE, FALSE);
    std::unique_ptr<Stream> doomed;
    {
        DeviceLock lock(*output);
        auto found = output->streams.find(handle);
        doomed = std::move(found->second);
        output->streams.erase(found);
    }
    return succeed(TRUE);
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
    std::lock_guard<std::mutex> guard(apiMutex);
    Stream* s = findStream(handle);
    if (!s)
        return fail(BASS_ERROR_HANDLE, FALSE);
    DeviceLock lock(*output);
    if (restart)
        seekTo(*s, 0);
    else if (s->state == BASS_ACTIVE_PLAYING)
        return succeed(TRUE);
    else
        seekTo(*s, streamFrameOf(*s, s->cursor));
    // A stream at its end stays there: it is stopped again at the next position query.
    s->state = BASS_ACTIVE_PLAYING;
    return succeed(TRUE);
}

namespace {

// Halts a playing stream where it is being heard, so that playing resumes from there.
BOOL haltStream(DWORD handle, DWORD newState) {
    std::lock_guard<std::mutex> guard(apiMutex);
    Stream* s = findStream(handle);
    if (!s)
        return fail(BASS_ERROR_HANDLE, FALSE);
    DeviceLock lock(*output);
    const QWORD heard = heardFrame(*s);  // stops a stream whose end has been heard
    if (newState == BASS_ACTIVE_PAUSED && s->state != BASS_ACTIVE_PLAYING)
        return fail(BASS_ERROR_NOPLAY, FALSE);
    if (s->state == BASS_ACTIVE_PLAYING) {
        s->cursor = heard;
        s->handStart = s->handEnd = heard;
    }
    s->state = newState;
    return succeed(TRUE);
}

}  // namespace

BOOL BASS_ChannelPause(DWORD handle) {
    return haltStream(handle, BASS_ACTIVE_PAUSED);
}

BOOL BASS_ChannelStop(DWORD handle) {
    return haltStream(handle, BASS_ACTIVE_STOPPED);
}

DWORD BASS_ChannelIsActive(DWORD handle) {
    std::lock_guard<std::mutex> guard(apiMutex);
    Stream* s = findStream(handle);
    if (!s)
        return fail(BASS_ERROR_HANDLE, DWORD(BASS_ACTIVE_STOPPED));
    DeviceLock lock(*output);
    heardFrame(*s);
    return succeed(s->state);
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) {
    std::lock_guard<std::mutex> guard(apiMutex);
    const Stream* s = findStream(handle);
    if (!s)
        return fail(BASS_ERROR_HANDLE, kBadPosition);
    if (mode != BASS_POS_BYTE)
        return fail(BASS_ERROR_NOTAVAIL, kBadPosition);
    return succeed(s->length * s->bytesPerFrame());
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
    std::lock_guard<std::mutex> guard(apiMutex);
    Stream* s = findStream(handle);
    if (!s)
        return fail(BASS_ERROR_HANDLE, kBadPosition);
    if (mode != BASS_POS_BYTE)
        return fail(BASS_ERROR_NOTAVAIL, kBadPosition);
    DeviceLock lock(*output);
    return succeed(streamFrameOf(*s, heardFrame(*s)) * s->bytesPerFrame());
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
    std::lock_guard<std::mutex> guard(apiMutex);
    Stream* s = findStream(handle);
    if (!s)
        return fail(BASS_ERROR_HANDLE, FALSE);
    if (mode != BASS_POS_BYTE)
        return fail(BASS_ERROR_NOTAVAIL, FALSE);
    if (pos > s->length * s->bytesPerFrame())
        return fail(BASS_ERROR_POSITION, FALSE);
    DeviceLock lock(*output);
    seekTo(*s, pos / s->bytesPerFrame());
    return succeed(TRUE);
}

BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
    std::lock_guard<std::mutex> guard(apiMutex);
    Stream* s = findStream(handle);
    if (!s)
        return fail(BASS_ERROR_HANDLE, FALSE);
    if (attrib != BASS_ATTRIB_FREQ)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    const double rate = value == 0.0f ? double(s->rate) : double(value);
    if (!(rate >= s->rate / 16.0 && rate <= s->rate * 16.0))
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    DeviceLock lock(*output);
    if (!makeResampler(*s))
        return fail(BASS_ERROR_MEM, FALSE);
    // The music goes on from the frame being heard, at the new rate: a seek there keeps the
    // position exact, and the decoder starts again from it, so that what the device plays next
    // is that frame, not the frames it was handed at the old rate.
    const QWORD heard = streamFrameOf(*s, heardFrame(*s));
    s->playRate = rate;
    s->outFrames = scaleFrames(s->length, rate, output->rate);
    seekTo(*s, heard);
    return succeed(TRUE);
}

BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value) {
    std::lock_guard<std::mutex> guard(apiMutex);
    const Stream* s = findStream(handle);
    if (!s)
        return fail(BASS_ERROR_HANDLE, FALSE);
    if (attrib != BASS_ATTRIB_FREQ || !value)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    *value = float(s->playRate);
    return succeed(TRUE);
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
    std::lock_guard<std::mutex> guard(apiMutex);
    const Stream* s = findStream(handle);
    if (!s)
        return fail(BASS_ERROR_HANDLE, -1.0);
    return succeed(double(pos / s->bytesPerFrame()) / double(s->rate));
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos) {
    std::lock_guard<std::mutex> guard(apiMutex);
    const Stream* s = findStream(handle);
    if (!s)
        return fail(BASS_ERROR_HANDLE, kBadPosition);
    if (!(pos >= 0.0) || pos * s->rate >= 1.8e19)
        return fail(BASS_ERROR_ILLPARAM, kBadPosition);
    // Whole frames, with a margin far below a frame so that seconds from
    // BASS_ChannelBytes2Seconds convert back to the same bytes despite the rounding of the division.
    return succeed(QWORD(pos * double(s->rate) + 1e-6) * s->bytesPerFrame());
}

int bassLiveStreamCount() {
    return liveStreams.load();
}

bool bassDeviceIsOpen() {
    std::lock_guard<std::mutex> guard(apiMutex);
    return output != nullptr;
}

QWORD bassHandedBytes(DWORD handle) {
    std::lock_guard<std::mutex> guard(apiMutex);
    Stream* s = findStream(handle);
    if (!s)
        return kBadPosition;
    DeviceLock lock(*output);
    return streamFrameOf(*s, s->cursor) * s->bytesPerFrame();
}

bool bassWaitForOutputCallbacks(unsigned count, double timeoutSeconds) {
    std::unique_lock<std::mutex> lock(callbackMutex);
    const uint64_t target = callbackRuns + count;
    return callbackRan.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                [target] { return callbackRuns >= target; });
}

DWORD bassDeviceBufferFrames() {
    std::lock_guard<std::mutex> guard(apiMutex);
    return output ? output->bufferFrames : 0;
}

bool bassUseManualOutput(bool manual) {
    std::lock_guard<std::mutex> guard(apiMutex);
    if (!output)
        return false;
    // Paused first: once that returns, the device's thread is not in the callback and does
    // not call it again.
    if (manual)
        SDL_PauseAudioDevice(output->device, 1);
    {
        DeviceLock lock(*output);
        output->manual = manual;
        output->manualTicks = SDL_GetPerformanceCounter();
        // Blocks handed over on the other clock start now on this one.
        for (auto& [handle, stream] : output->streams)
            stream->handTicks = ticksNow(*output);
    }
    if (!manual)
        SDL_PauseAudioDevice(output->device, 0);
    return true;
}

bool bassRenderFrames(DWORD frames, std::vector<int16_t>* mixed) {
    std::lock_guard<std::mutex> guard(apiMutex);
    if (!output || !output->manual)
        return false;
    std::vector<int16_t> block(size_t(frames) * kOutputChannels);
    {
        DeviceLock lock(*output);
        mixCallback(output.get(), reinterpret_cast<Uint8*>(block.data()), int(block.size() * sizeof(int16_t)));
    }
    if (mixed)
        *mixed = std::move(block);
    return true;
}

bool bassAdvanceClock(double seconds) {
    std::lock_guard<std::mutex> guard(apiMutex);
    if (!output || !output->manual || !(seconds >= 0.0))
        return false;
    DeviceLock lock(*output);
    // Rounded up to whole ticks, so that a time of whole frames is never heard a frame short.
    output->manualTicks += Uint64(std::ceil(seconds * double(output->ticksPerSecond)));
    return true;
}
