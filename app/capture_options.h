// The capture's command line: picture size and band, multisampling, frame rate, the span of
// music, the output (an MP4 file or a folder of PNG files) and the optional still times.
#pragma once

#include <string>

#include "sync/tune.h"
#include <vector>

struct CaptureOptions {
    int width = 1280;
    int height = 720;
    std::string aspect = "16:9";       // monitor aspect: sets the letterboxed picture band
    float aspectRatio = 16.0f / 9.0f;  // the setup dialog's value for `aspect`
    int msaa = 4;                      // samples of the multisampled render targets; 0 = none
    int fps = 60;
    double from = 0.0;                 // music seconds of the first frame
    double to = kDemoEndSeconds;       // music seconds where the output ends
    std::string out = "orlunde.mp4";
    std::vector<double> stills;        // --frames: music times of single pictures

    // The output is an MP4 file (else a folder of PNG files).
    bool video() const;
};

enum class ParseResult { Run, Help, Version, Refused };

// Reads the arguments after the program name. On Refused, `error` is one line that names the
// option and the value it refuses. Checks the values only; the file system is not looked at.
ParseResult parseCaptureOptions(int argc, const char* const* argv, CaptureOptions& options, std::string& error);

// Checks --out against the file system: an MP4's folder must exist, and a folder output must
// not be an existing file. False with `error` set otherwise.
bool checkOutputPath(const CaptureOptions& options, std::string& error);

// The --help text: every option with its default.
std::string captureUsage();
