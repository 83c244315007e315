// The capture's command line and frame plan, without a device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/capture_options.h"
#include "app/capture_plan.h"

namespace {

// Takes the arguments by value and puts the program name in front, so the parser sees them as it
// would see argv; the caller's list is unchanged, and `options` and `error` are filled in by the
// parser.
ParseResult parse(std::vector<const char*> args, CaptureOptions& options, std::string& error) {
    args.insert(args.begin(), "orlunde_capture");
    return parseCaptureOptions((int)args.size(), args.data(), options, error);
}

TEST(CaptureOptions, DefaultsAreTheWholeDemoAt720p) {
    CaptureOptions options;
    std::string error;
    // An empty argument list still runs, with every field at its default.
    ASSERT_EQ(parse({}, options, error), ParseResult::Run) << error;
    EXPECT_EQ(options.width, 1280);
    EXPECT_EQ(options.height, 720);
    EXPECT_EQ(options.aspect, "16:9");
    EXPECT_EQ(options.msaa, 4);
    EXPECT_EQ(options.fps, 60);
    EXPECT_EQ(options.from, 0.0);
    EXPECT_EQ(options.to, 129.0);
    // With no --frames, the plan is a video rather than stills.
    EXPECT_TRUE(options.video());
}

TEST(CaptureOptions, ReadsEveryOptionInBothSpellings) {
    CaptureOptions options;
    std::string error;
    // Mixes "--name=value" with "--name value". Giving --frames turns the run into stills, so
    // video() is false further down.
    ASSERT_EQ(parse({"--width=640", "--height", "480", "--aspect", "4:3", "--msaa=0", "--fps", "30", "--from", "10.5",
                     "--to=20", "--out", "shots", "--frames", "11,12.25,20"},
                    options, error),
              ParseResult::Run)
        << error;
    EXPECT_EQ(options.width, 640);
    EXPECT_EQ(options.height, 480);
    EXPECT_FLOAT_EQ(options.aspectRatio, 4.0f / 3.0f);
    EXPECT_EQ(options.msaa, 0);
    EXPECT_EQ(options.fps, 30);
    EXPECT_EQ(options.from, 10.5);
    EXPECT_EQ(options.to, 20.0);
    EXPECT_FALSE(options.video());
    EXPECT_EQ(options.stills, (std::vector<double>{11.0, 12.25, 20.0}));
}

TEST(CaptureOptions, HelpNamesEveryOptionWithItsDefault) {
    CaptureOptions options;
    std::string error;
    // --help and --version are answered even after other valid options.
    EXPECT_EQ(parse({"--width", "800", "--help"}, options, error), ParseResult::Help);
    EXPECT_EQ(parse({"--width", "800", "--version"}, options, error), ParseResult::Version);
    const std::string usage = captureUsage();
    for (const char* text : {"--width", "Default 1280", "--height", "Default 720", "--aspect", "Default 16:9",
                             "--msaa", "Default 4", "--fps", "Default 60", "--from", "--to", "Default 129", "--out",
                             "--frames", "--version"})
        EXPECT_NE(usage.find(text), std::string::npos) << text;
}

// One refused argument list, and a piece of the error line it must produce.
struct Refusal {
    std::vector<const char*> args;
    const char* message;  // part of the error line
};

TEST(CaptureOptions, RefusesBadValuesNamingThem) {
    const Refusal cases[] = {
        {{"--width", "12x"}, "--width: '12x' is not a whole number"},
        {{"--width", "8"}, "--width: 8 is out of range (16 to 7680)"},
        {{"--height", "99999"}, "--height: 99999 is out of range (16 to 4320)"},
        {{"--width", "1281"}, "--width: 1281 is odd"},
        {{"--height", "721", "--out", "a.MP4"}, "--height: 721 is odd"},
        {{"--aspect", "5:4"}, "--aspect: '5:4' is not one of 4:3, 16:10, 16:9"},
        {{"--msaa", "3"}, "--msaa: '3' is not one of 0, 2, 4"},
        {{"--fps", "0"}, "--fps: 0 is out of range (1 to 240)"},
        {{"--fps", "29.97"}, "--fps: '29.97' is not a whole number"},
        {{"--from", "abc"}, "--from: 'abc' is not a number of seconds"},
        {{"--from", "nan"}, "--from: 'nan' is not a number of seconds"},
        {{"--to", "130"}, "--to: 130 is outside the demo (0 to 129 seconds)"},
        {{"--from", "-1"}, "--from: -1 is outside the demo"},
        {{"--from", "20", "--to", "10"}, "--to: 10 is not later than --from 20"},
        {{"--out", ""}, "--out: no path given"},
        {{"--out", "video.mkv"}, "--out: 'video.mkv' is neither an .mp4 file nor a folder name"},
        {{"--frames", "1,,2", "--out", "d"}, "--frames: '' is not a number of seconds"},
        {{"--frames", "1,x", "--out", "d"}, "--frames: 'x' is not a number of seconds"},
        {{"--frames", "5", "--from", "10", "--out", "d"}, "--frames: 5 lies outside --from 10 to --to 129"},
        {{"--frames", "5"}, "--frames: stills are PNG files, but --out 'orlunde.mp4' names an MP4 file"},
        {{"--fps"}, "--fps: a value is missing"},
        {{"--speed", "2"}, "unknown option '--speed'"},
        {{"demo.mp4"}, "unexpected argument 'demo.mp4'"},
    };
    for (const Refusal& refusal : cases) {
        CaptureOptions options;
        std::string error;
        // The message is streamed on failure so the broken case can be found among the others.
        EXPECT_EQ(parse(refusal.args, options, error), ParseResult::Refused) << refusal.message;
        // The error is searched for the expected text rather than compared whole, so it may carry
        // more around it.
        EXPECT_NE(error.find(refusal.message), std::string::npos) << "got: " << error;
    }
}

TEST(CapturePlan, FramesOfASpanAndTheFrameShownAtATime) {
    // 129 s at 60 frames a second gives 129 × 60 = 7740 frames.
    EXPECT_EQ(spanFrameCount(0.0, 129.0, 60), 7740);
    EXPECT_EQ(spanFrameCount(100.0, 102.0, 30), 60);
    EXPECT_EQ(spanFrameCount(0.0, 0.05, 60), 3);  // 0, 1/60 and 2/60 lie before 0.05
    // Decimal times must not fall one frame short through rounding, and 0.109 × 60 = 6.54 goes
    // down to 6.
    EXPECT_EQ(frameAtTime(0.0, 60, 0.1), 6);  // a time written in decimals lands on its frame
    EXPECT_EQ(frameAtTime(0.0, 60, 0.109), 6);
    // The time is counted from the span's start, so (103.55 − 100) × 10 gives frame 35.
    EXPECT_EQ(frameAtTime(100.0, 10, 103.55), 35);
    // The span's end gives 7740, which is the count from the first check here, one past the last
    // frame it holds.
    EXPECT_EQ(frameAtTime(0.0, 60, 129.0), 7740);
}

// Turns the plan's per-frame flags into the indexes of the frames that will be drawn.
std::vector<int> drawnFrames(const std::vector<int>& parts, const std::vector<int64_t>& stills) {
    const std::vector<bool> draw = framesToDraw(parts, stills);
    std::vector<int> drawn;
    for (size_t k = 0; k < draw.size(); ++k)
        if (draw[k])
            drawn.push_back((int)k);
    return drawn;
}

// `parts[k]` is the part shown at frame k; the stills are given as frame indexes.
TEST(CapturePlan, StillsDrawOnlyTheHistoryTheyDependOn) {
    //                               0  1  2  3  4  5  6  7  8  9
    const std::vector<int> parts = {0, 0, 1, 1, 1, 2, 2, 2, 3, 3};
    // Parts 0 and 1 depend on nothing before them.
    EXPECT_EQ(drawnFrames(parts, {1}), (std::vector<int>{1}));
    // Frame 3 is part 1, so it is drawn alone.
    EXPECT_EQ(drawnFrames(parts, {3}), (std::vector<int>{3}));
    // Part 2: every part-2 frame so far, and part 1's last picture that they read.
    EXPECT_EQ(drawnFrames(parts, {6}), (std::vector<int>{4, 5, 6}));
    // Part 3: the whole feedback history before it, not the other part-3 frames.
    EXPECT_EQ(drawnFrames(parts, {9}), (std::vector<int>{4, 5, 6, 7, 9}));
    // Several stills draw the union of their histories: frame 0 alone, plus frame 9's history.
    EXPECT_EQ(drawnFrames(parts, {0, 9}), (std::vector<int>{0, 4, 5, 6, 7, 9}));
}

TEST(CapturePlan, EachPartTwoFrameGetsTheLastPartOnePictureBeforeIt) {
    //                               0  1  2  3  4  5  6
    const std::vector<int> parts = {1, 1, 2, 2, 1, 2, 3};
    // Frame 6 is part 3, which needs every part-2 frame before it (2, 3 and 5). Frames 2 and 3
    // read frame 1, the last part-1 picture before them, and frame 5 reads frame 4. Frame 0 is
    // skipped because frame 1 comes later.
    EXPECT_EQ(drawnFrames(parts, {6}), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // Before any part-1 frame the scene target keeps its cleared picture.
    EXPECT_EQ(drawnFrames({2, 2, 3}, {2}), (std::vector<int>{0, 1, 2}));
}

}  // namespace
