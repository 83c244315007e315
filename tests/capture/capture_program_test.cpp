// orlunde_capture as a program, run with no display at all (DISPLAY and WAYLAND_DISPLAY
// removed): refused options, stills against a full run and against themselves, thumbnails
// against reference pictures, a short MP4 checked by ffprobe, and failing encoders.
//
// The reference thumbnails in tests/fixtures/capture/ are rendered again, after a deliberate
// change to a scene or an effect, with (from the repository root):
//     ORLUNDE_UPDATE_REFERENCES=1 build/bin/capture_program_tests --gtest_filter='*Thumbnails*'
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/picture_file.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

struct ProgramRun {
    int status = -1;
    std::string output;  // standard output and standard error
};

// Runs a shell command line with no display; `prefix` goes before the program (e.g. PATH=...).
// It runs in `folder` (the repository root when empty), whose data/ it reads.
ProgramRun capture(const std::string& arguments, const std::string& prefix = "", const std::string& folder = "") {
    const std::string command = (folder.empty() ? "" : "cd '" + folder + "' && ") +
                                "env -u DISPLAY -u WAYLAND_DISPLAY " + prefix + " " CAPTURE_PROGRAM " " + arguments +
                                " 2>&1";
    ProgramRun run;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class CaptureProgram : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orlunde-capture-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    fs::path dir;
};

TEST_F(CaptureProgram, RefusesBadValuesWithExitCodeTwoBeforeRendering) {
    const std::string stills = " --out " + path("stills");
    const std::pair<std::string, std::string> cases[] = {
        {"--width 1281", "--width: 1281 is odd"},
        {"--aspect 21:9" + stills, "--aspect: '21:9' is not one of"},
        {"--msaa 5" + stills, "--msaa: '5' is not one of"},
        {"--fps 1000" + stills, "--fps: 1000 is out of range"},
        {"--from 50 --to 40" + stills, "--to: 40 is not later than --from 50"},
        {"--frames 1,a" + stills, "--frames: 'a' is not a number of seconds"},
        {"--frames 130" + stills, "--frames: 130 lies outside"},
        {"--out " + path("missing/demo.mp4"), "--out: the folder"},
    };
    for (const auto& [arguments, message] : cases) {
        const ProgramRun run = capture(arguments);
        EXPECT_EQ(run.status, 2) << arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(message), std::string::npos) << arguments << "\n" << run.output;
    }
    EXPECT_TRUE(filesIn(dir).empty()) << "a refused run made files";
}

// A small run: sixteen seconds of part 1, into the end screen's feedback loop and the end still.
// Part 1 runs long enough for its shapes to reach the edges of the multisampled scene target,
// where a picture that kept anything of an earlier frame would show it.
const std::string kSmallRun = "--width 160 --height 90 --fps 10 --from 85 --to 123";

TEST_F(CaptureProgram, StillsAreTheFullRunsFramesByteForByte) {
    const ProgramRun full = capture(kSmallRun + " --out " + path("full"));
    ASSERT_EQ(full.status, 0) << full.output;
    ASSERT_EQ(filesIn(path("full")).size(), 380u);
    // 101: part 1; 105.5: part 2 after 31 feedback steps; 110.3 and 122.2: deep into the
    // feedback and the end still that shows its last picture.
    const std::string stills = " --frames 101,105.5,110.3,122.2";
    for (const char* folder : {"stills_a", "stills_b"}) {
        const ProgramRun run = capture(kSmallRun + stills + " --out " + path(folder));
        ASSERT_EQ(run.status, 0) << run.output;
    }
    const std::vector<std::string> names = {"frame_000160.png", "frame_000205.png", "frame_000253.png",
                                            "frame_000372.png"};
    ASSERT_EQ(filesIn(path("stills_a")), names);
    for (const std::string& name : names) {
        const std::string still = fileText(dir / "stills_a" / name);
        EXPECT_EQ(still, fileText(dir / "stills_b" / name)) << name << " differs between two runs";
        EXPECT_EQ(still, fileText(dir / "full" / name)) << name << " differs from the full run's frame";
    }
}

// The data folder again under `to`, every file a link to the original.
void linkData(const fs::path& to) {
    fs::create_directories(to / "data");
    for (const auto& entry : fs::recursive_directory_iterator("data")) {
        if (entry.is_directory())
            fs::create_directories(to / entry.path());
        else
            fs::create_symlink(fs::absolute(entry.path()), to / entry.path());
    }
}

TEST_F(CaptureProgram, AnEffectThatDoesNotCompileEndsTheRunWithTheCompilersMessages) {
    linkData(dir / "copy");
    fs::remove(dir / "copy/data/part_1/part_1.fx");
    std::ofstream(dir / "copy/data/part_1/part_1.fx")
        << "float4 ps() : COLOR0 { return undeclared; }\n"
        << "technique t { pass p { PixelShader = compile ps_2_0 ps(); } }\n";
    const ProgramRun run = capture("--width 64 --height 36 --frames 20 --out " + path("stills"), "", path("copy"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("orlunde_capture: the effect data/part_1/part_1.fx does not compile:\n"),
              std::string::npos) << run.output;
    EXPECT_NE(run.output.find("undeclared"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("try again"), std::string::npos) << "nobody is there to answer";
    EXPECT_TRUE(filesIn(path("stills")).empty());
}

struct Picture {
    std::vector<uint32_t> argb;
    int width = 0, height = 0;
};

// Averages 2 x 2 blocks: small aliasing differences do not count, a changed scene does.
Picture halve(const Picture& in) {
    Picture out{std::vector<uint32_t>(size_t(in.width / 2) * (in.height / 2)), in.width / 2, in.height / 2};
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            uint32_t value = 0xFF000000u;
            for (int shift : {16, 8, 0}) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        sum += (in.argb[size_t(2 * y + dy) * in.width + 2 * x + dx] >> shift) & 0xFF;
                value |= uint32_t((sum + 2) / 4) << shift;
            }
            out.argb[size_t(y) * out.width + x] = value;
        }
    return out;
}

// Mean absolute difference per channel, and the share of pixels with a channel off by more
// than 32.
void compare(const Picture& a, const Picture& b, double& mean, double& outliers) {
    double total = 0;
    int far = 0;
    for (size_t i = 0; i < a.argb.size(); ++i) {
        int worst = 0;
        for (int shift : {16, 8, 0}) {
            const int d = std::abs(int((a.argb[i] >> shift) & 0xFF) - int((b.argb[i] >> shift) & 0xFF));
            total += d;
            worst = std::max(worst, d);
        }
        far += worst > 32;
    }
    mean = total / (3.0 * a.argb.size());
    outliers = double(far) / a.argb.size();
}

TEST_F(CaptureProgram, ThumbnailsOfEachPartMatchTheReferences) {
    // One time inside each part, at the default frame rate and multisampling.
    const std::pair<const char*, const char*> parts[] = {
        {"6", "frame_000360.png"}, {"60", "frame_003600.png"}, {"108", "frame_006480.png"}, {"125", "frame_007500.png"}};
    const ProgramRun run = capture("--width 128 --height 72 --frames 6,60,108,125 --out " + path("thumbs"));
    ASSERT_EQ(run.status, 0) << run.output;
    const bool update = std::getenv("ORLUNDE_UPDATE_REFERENCES") != nullptr;
    for (int part = 0; part < 4; ++part) {
        Picture rendered;
        ASSERT_TRUE(readPngFile(path("thumbs/") + parts[part].second, rendered.argb, rendered.width, rendered.height));
        const Picture thumb = halve(rendered);
        const std::string reference = "tests/fixtures/capture/part" + std::to_string(part) + ".png";
        if (update) {
            std::string error;
            ASSERT_TRUE(writePngFile(reference, thumb.argb.data(), thumb.width, thumb.height, error)) << error;
            continue;
        }
        Picture expected;
        ASSERT_TRUE(readPngFile(reference, expected.argb, expected.width, expected.height)) << reference;
        ASSERT_EQ(expected.width, thumb.width);
        ASSERT_EQ(expected.height, thumb.height);
        double mean = 0, outliers = 0;
        compare(thumb, expected, mean, outliers);
        EXPECT_LE(mean, 2.0) << reference << " (part " << part << " at " << parts[part].first << " s)";
        EXPECT_LE(outliers, 0.01) << reference << " (part " << part << " at " << parts[part].first << " s)";
    }
}

// What ffprobe says about a file, one "key=value" per line.
std::string probe(const std::string& file) {
    const std::string command = "ffprobe -v error -show_entries stream=codec_type,codec_name,pix_fmt:format=duration "
                                "-of default=noprint_wrappers=1 '" + file + "'";
    std::string text;
    std::FILE* pipe = popen(command.c_str(), "r");
    char buffer[1024];
    size_t n = 0;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    if (pipe)
        pclose(pipe);
    return text;
}

TEST_F(CaptureProgram, TwoSecondsOfVideoWithTheirMusic) {
    const ProgramRun run = capture("--width 160 --height 90 --msaa 0 --fps 30 --from 100 --to 102 --out " + path("clip.mp4"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"clip.mp4"});
    const std::string info = probe(path("clip.mp4"));
    EXPECT_NE(info.find("codec_name=h264\ncodec_type=video\npix_fmt=yuv420p"), std::string::npos) << info;
    EXPECT_NE(info.find("codec_name=aac\ncodec_type=audio"), std::string::npos) << info;
    const size_t at = info.find("duration=");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_NEAR(std::stod(info.substr(at + 9)), 2.0, 0.05) << info;
}

TEST_F(CaptureProgram, AFailingEncoderEndsTheRunAndLeavesNoVideo) {
    fs::create_directory(dir / "bin");
    const auto fakeEncoder = [&](const std::string& name, const std::string& script) {
        fs::create_directory(dir / "bin" / name);
        std::ofstream(dir / "bin" / name / "ffmpeg") << "#!/bin/sh\n" << script;
        fs::permissions(dir / "bin" / name / "ffmpeg", fs::perms::owner_all);
        return "PATH=" + (dir / "bin" / name).string() + ":/usr/bin:/bin";
    };
    const std::pair<std::string, std::string> cases[] = {
        {"PATH=" + (dir / "bin").string(), "the encoder program ffmpeg was not found"},
        {fakeEncoder("quits", "echo 'no encoder today' >&2\nexit 3\n"),
         "the encoder stopped taking frames (Broken pipe); ffmpeg exited with status 3:\nno encoder today"},
        // Takes every frame and writes a file, then fails as a full disk would make it.
        {fakeEncoder("fails_late", "for last; do :; done\ncat > \"$last\"\necho 'No space left' >&2\nexit 1\n"),
         "the encoder failed: ffmpeg exited with status 1:\nNo space left"},
    };
    for (const auto& [environment, message] : cases) {
        const ProgramRun run = capture("--width 64 --height 36 --fps 10 --from 100 --to 101 --out " + path("clip.mp4"),
                                environment);
        EXPECT_EQ(run.status, 1) << environment << "\n" << run.output;
        EXPECT_NE(run.output.find(message), std::string::npos) << environment << "\n" << run.output;
        EXPECT_EQ(filesIn(dir), std::vector<std::string>{"bin"}) << environment;
    }
}

}  // namespace
