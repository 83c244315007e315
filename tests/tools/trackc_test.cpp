// The trackc program: it writes exactly the shipped track files from the shipped timeline, and
// reports a broken timeline as one line naming the file and the line.
#include "sync/device.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs trackc with the arguments; its exit code, with standard error in `errors`.
int trackc(const std::string& arguments, std::string& errors) {
    const fs::path errorFile = scratchDir() / "stderr.txt";
    const int status = std::system((std::string(TRACKC) + " " + arguments + " 2>" + errorFile.string()).c_str());
    errors = fileText(errorFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Trackc, WritesTheShippedTrackFilesByteForByte) {
    const fs::path out = scratchDir() / "data";
    fs::create_directory(out);
    std::string errors;
    ASSERT_EQ(trackc("compile data/src/timeline.txt " + out.string() + " >/dev/null", errors), 0) << errors;
    for (int i = 0; i < kSyncTrackCount; ++i) {
        const std::string name = std::string("sync_") + kTrackNames[i] + ".track";
        EXPECT_EQ(fileText(out / name), fileText(fs::path("data") / name)) << name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), kSyncTrackCount);
}

TEST(Trackc, NamesTheFileAndLineOfAFault) {
    const fs::path source = scratchDir() / "timeline.txt";
    std::ofstream(source) << "section a 0 1\ntrack part\n  0 1 bouncy\n";
    std::string errors;
    EXPECT_EQ(trackc("check " + source.string(), errors), 1);
    EXPECT_EQ(errors, "trackc: " + source.string() + ":3: unknown interpolation 'bouncy' (step, linear, smooth or ramp)\n");
}

}  // namespace
