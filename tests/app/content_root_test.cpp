// Which folder the programs take their content from: the one they start in when it holds
// data/, else the installed data beside them, against folders laid out as a checkout and as an
// installed prefix.
#include "app/content_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(ContentRoot, StartFolderWithDataElseTheInstalledData) {
    const fs::path checkout = scratchDir() / "checkout";      // holds data/
    const fs::path elsewhere = scratchDir() / "elsewhere";    // holds a file named data
    const fs::path empty = scratchDir() / "empty";
    const fs::path prefix = scratchDir() / "prefix";          // bin/ and share/orlunde/data/
    const fs::path bare = scratchDir() / "bare";              // bin/ with no data installed
    for (const fs::path& folder : {checkout / "data", empty, prefix / "bin", prefix / "share/orlunde/data",
                                   bare / "bin"})
        fs::create_directories(folder);
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "data") << "not a folder";

    const struct {
        fs::path startedIn, programFolder, expected;
    } cases[] = {
        {checkout, prefix / "bin", checkout},           // the start folder wins
        {empty, prefix / "bin", prefix / "share/orlunde"},
        {elsewhere, prefix / "bin", prefix / "share/orlunde"},
        {empty, bare / "bin", empty},                   // nothing installed: stay
        {empty, fs::path(), empty},                     // the program's folder is unknown
    };
    for (const auto& c : cases)
        EXPECT_EQ(findContentRoot(c.startedIn, c.programFolder), c.expected)
            << c.startedIn << " with the program in " << c.programFolder;
}

}  // namespace
