/*
 * Turns the capture's arguments into CaptureOptions and refuses bad ones with a one-line message.
 * parseCaptureOptions reads each argument. It splits "--name=value", or else takes the next
 * argument as the value, and passes each pair to setOption, whose setters check format and range.
 * Once all arguments are read, checkTogether checks the options against each other.
 * checkOutputPath is a separate later step that looks at the file system. Options start from the
 * struct's defaults, and a repeated option overwrites its earlier value.
 */
#include "app/capture_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "sync/tune.h"

namespace {

// One accepted --aspect name, paired with the ratio that is stored beside it so the two always
// agree.
struct AspectChoice {
    const char* name;
    float ratio;
};
// The setup dialog's monitor aspects, with the same single-precision values.
constexpr AspectChoice kAspects[] = {{"4:3", 4.0f / 3.0f}, {"16:10", 1.6f}, {"16:9", 16.0f / 9.0f}};
// The setup dialog's multisampling levels.
constexpr int kSampleCounts[] = {0, 2, 4, 6, 8, 10, 12, 14, 16};

// kMinSize bounds both width and height; the maxima are inclusive.
constexpr int kMinSize = 16, kMaxWidth = 7680, kMaxHeight = 4320;
constexpr int kMaxFps = 240;

// Compares the last four characters without regard to case, so "Clip.MP4" counts as video; a path
// shorter than four characters never does.
bool endsWithMp4(const std::string& path) {
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail)
        c = (char)std::tolower((unsigned char)c);
    return tail == ".mp4";
}

// Accepts only a base-10 integer that uses the whole text: "12" passes, while "12px", "1.5" and ""
// fail. strtol skips leading spaces and accepts a sign.
bool parseWhole(const std::string& text, int& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // The cap of one million in either direction keeps the cast to int exact before any option's
    // own range is checked; ERANGE catches values beyond long.
    if (*end != '\0' || errno == ERANGE || parsed < -1000000 || parsed > 1000000)
        return false;
    value = (int)parsed;
    return true;
}

// Any number strtod reads, including exponents such as "1e2", provided the whole text is used.
bool parseSeconds(const std::string& text, double& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // isfinite refuses "inf" and "nan", which strtod would otherwise read.
    if (*end != '\0' || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

// Default stream formatting, six significant digits: 2.5 prints as "2.5" and 1.0 as "1".
std::string format(double seconds) {
    std::ostringstream text;
    text << seconds;
    return text.str();
}

// One option's value check; an empty result accepts it.
std::string setWhole(const std::string& name, const std::string& text, int low, int high, int& value) {
    // Format is checked before range, so "abc" gets the whole-number message and --fps 0 (range 1
    // to 240) gets the range message.
    if (!parseWhole(text, value))
        return name + ": '" + text + "' is not a whole number";
    if (value < low || value > high)
        return name + ": " + text + " is out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")";
    return {};
}

std::string setAspect(const std::string& text, CaptureOptions& options) {
    // Needs an exact match, so "16x9" and " 16:9" are refused.
    for (const AspectChoice& choice : kAspects) {
        if (text == choice.name) {
            options.aspect = choice.name;
            options.aspectRatio = choice.ratio;
            return {};
        }
    }
    return "--aspect: '" + text + "' is not one of 4:3, 16:10, 16:9";
}

std::string setMsaa(const std::string& text, int& msaa) {
    // The value must parse and equal one listed count: 3 parses but is not listed, so it is
    // refused with the list of choices.
    if (parseWhole(text, msaa))
        for (int count : kSampleCounts)
            if (msaa == count)
                return {};
    return "--msaa: '" + text + "' is not one of 0, 2, 4, 6, 8, 10, 12, 14, 16";
}

std::string setSeconds(const std::string& name, const std::string& text, double& value) {
    if (!parseSeconds(text, value))
        return name + ": '" + text + "' is not a number of seconds";
    // Both bounds are inclusive, so 0 and kDemoEndSeconds are accepted.
    if (value < 0.0 || value > kDemoEndSeconds)
        return name + ": " + text + " is outside the demo (0 to 129 seconds)";
    return {};
}

std::string setStills(const std::string& text, std::vector<double>& stills) {
    // Clearing first makes a repeated --frames replace the earlier list rather than add to it.
    stills.clear();
    std::string item;
    // The added comma makes the last item end with a separator like the others, so "1.5,3" reads
    // as the items "1.5" and "3". An empty item, as in "1,,3" or a trailing comma, fails
    // parseSeconds and refuses the whole list.
    std::istringstream list(text + ",");
    while (std::getline(list, item, ',')) {
        double seconds = 0.0;
        if (!parseSeconds(item, seconds))
            return "--frames: '" + item + "' is not a number of seconds";
        stills.push_back(seconds);
    }
    if (stills.empty())
        return "--frames: no times given";
    return {};
}

std::string setOption(const std::string& name, const std::string& value, CaptureOptions& options) {
    if (name == "--width")
        return setWhole(name, value, kMinSize, kMaxWidth, options.width);
    if (name == "--height")
        return setWhole(name, value, kMinSize, kMaxHeight, options.height);
    if (name == "--aspect")
        return setAspect(value, options);
    if (name == "--msaa")
        return setMsaa(value, options.msaa);
    if (name == "--fps")
        return setWhole(name, value, 1, kMaxFps, options.fps);
    if (name == "--from")
        return setSeconds(name, value, options.from);
    if (name == "--to")
        return setSeconds(name, value, options.to);
    if (name == "--frames")
        return setStills(value, options.stills);
    // --out is the only known name left after the tests above, so it is reached without a name
    // test; parseCaptureOptions passes only names from its list.
    if (value.empty())
        return "--out: no path given";
    options.out = value;
    return {};
}

// Checks between options, once all are read.
std::string checkTogether(const CaptureOptions& options) {
    // The order decides which message is shown: the span first, then --frames against the kind of
    // output and the span, then even sizes for MP4, and the extension last.
    if (options.to <= options.from)
        return "--to: " + format(options.to) + " is not later than --from " + format(options.from);
    if (options.video() && !options.stills.empty())
        return "--frames: stills are PNG files, but --out '" + options.out + "' names an MP4 file";
    // Inclusive at both ends, so a still exactly at --from or --to is kept.
    for (double seconds : options.stills)
        if (seconds < options.from || seconds > options.to)
            return "--frames: " + format(seconds) + " lies outside --from " + format(options.from) + " to --to " +
                   format(options.to);
    if (options.video() && options.width % 2 != 0)
        return "--width: " + std::to_string(options.width) + " is odd, and an MP4 (yuv420p) needs an even width";
    if (options.video() && options.height % 2 != 0)
        return "--height: " + std::to_string(options.height) + " is odd, and an MP4 (yuv420p) needs an even height";
    const std::string extension = std::filesystem::path(options.out).extension().string();
    // A folder output whose extension, dot included, is at most five characters long, such as
    // "shots.png", is refused as a likely file name; "run.backup1", with an eight-character
    // extension, is still taken as a folder.
    if (!options.video() && !extension.empty() && extension.size() <= 5)
        return "--out: '" + options.out + "' is neither an .mp4 file nor a folder name";
    return {};
}

}  // namespace

bool CaptureOptions::video() const { return endsWithMp4(out); }

ParseResult parseCaptureOptions(int argc, const char* const* argv, CaptureOptions& options, std::string& error) {
    static const char* const kValued[] = {"--width", "--height", "--aspect", "--msaa", "--fps",
                                          "--from",  "--to",     "--out",    "--frames"};
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i], value;
        // Help and version answer as soon as they are met, and any later arguments are not looked
        // at.
        if (name == "--help" || name == "-h")
            return ParseResult::Help;
        if (name == "--version")
            return ParseResult::Version;
        const size_t equals = name.find('=');
        // Only arguments that start with "--" are split, at the first '=': "--out=a=b" gives the
        // name "--out" and the value "a=b"; "-x=1" stays whole and is refused as unknown.
        const bool inlineValue = name.rfind("--", 0) == 0 && equals != std::string::npos;
        if (inlineValue) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        bool known = false;
        for (const char* option : kValued)
            known = known || name == option;
        if (!known) {
            // Any text starting with '-' is called an option, and bare words are called arguments,
            // because this program takes no positional arguments.
            error = name.rfind("-", 0) == 0 ? "unknown option '" + name + "'" : "unexpected argument '" + name + "'";
            return ParseResult::Refused;
        }
        if (!inlineValue) {
            if (i + 1 >= argc) {
                error = name + ": a value is missing";
                return ParseResult::Refused;
            }
            // The next argument becomes the value whatever it looks like, so "--out --width" sets
            // out to "--width".
            value = argv[++i];
        }
        error = setOption(name, value, options);
        if (!error.empty())
            return ParseResult::Refused;
    }
    error = checkTogether(options);
    return error.empty() ? ParseResult::Run : ParseResult::Refused;
}

bool checkOutputPath(const CaptureOptions& options, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code code;
    const fs::path out(options.out);
    if (options.video()) {
        // A bare name such as "clip.mp4" has an empty parent, so its folder is the current one.
        const fs::path folder = out.parent_path().empty() ? fs::path(".") : out.parent_path();
        // The error_code overloads report a failure as false rather than throwing, so a folder
        // that cannot be read is refused like a missing one.
        if (!fs::is_directory(folder, code)) {
            error = "--out: the folder '" + folder.string() + "' does not exist";
            return false;
        }
        if (fs::is_directory(out, code)) {
            error = "--out: '" + options.out + "' is a folder, not an MP4 file";
            return false;
        }
        return true;
    }
    // A missing picture folder passes here, because openPictureFolder creates it later.
    if (fs::exists(out, code) && !fs::is_directory(out, code)) {
        error = "--out: '" + options.out + "' is a file, not a folder for PNG files";
        return false;
    }
    return true;
}

std::string captureUsage() {
    return "usage: orlunde_capture [options]\n"
           "Plays the demo offscreen, frame by frame at exact music times, and writes it as an MP4\n"
           "video with the music or as PNG pictures. It reads the demo's data/ from the folder it is\n"
           "started in, or else from the installed data beside the program.\n"
           "No display is needed: it renders through EGL and never opens a window.\n"
           "\n"
           "  --width N        picture width in pixels (16 to 7680; even for MP4). Default 1280.\n"
           "  --height N       picture height in pixels (16 to 4320; even for MP4). Default 720.\n"
           "  --aspect A       monitor aspect, 4:3, 16:10 or 16:9: the demo letterboxes its picture band\n"
           "                   for it as the setup dialog's choice does. Default 16:9.\n"
           "  --msaa N         samples of the multisampled scene target: 0 (none), 2, 4, ..., 16, as far\n"
           "                   as the device supports them. Default 4.\n"
           "  --fps N          frames per second (1 to 240); each frame stands at an exact music time,\n"
           "                   first frame at --from. Default 60.\n"
           "  --from SECONDS   music time of the first frame (0 to 129). Default 0.\n"
           "  --to SECONDS     music time where the output ends (later than --from, at most 129).\n"
           "                   Default 129, the end of the demo.\n"
           "  --out PATH       a .mp4 file (H.264 yuv420p with the music of --from..--to as AAC, made by\n"
           "                   the ffmpeg program), or a folder that receives frame_NNNNNN.png, one per\n"
           "                   frame, NNNNNN counted from --from. Default orlunde.mp4.\n"
           "  --frames T1,T2,...\n"
           "                   only the pictures at these music times (within --from..--to), as PNG files\n"
           "                   in the --out folder, named as in a full sequence. Each is exactly the\n"
           "                   frame a full run at --fps from --from shows at that time. Default: none\n"
           "                   (every frame).\n"
           "  --help           this text.\n"
           "  --version        the version of the demo.\n"
           "\n"
           "A progress bar is shown when standard error is a terminal. Exit codes: 0 done, 1 the\n"
           "capture failed (device, content, encoder or disk), 2 a refused option.\n";
}
