// The file watcher on a real folder: each way of saving a file is reported once, after the
// file has been quiet, and nothing else is.
#include "platform/file_watcher.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Paths = std::vector<std::string>;

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A copy of a small content tree: data/a.fx, data/sub/b.png, data/c.track.
class Watcher : public testing::Test {
protected:
    void SetUp() override {
        root = scratchDir();
        fs::create_directories(root / "data/sub");
        write(root / "data/a.fx", "a");
        write(root / "data/sub/b.png", "b");
        write(root / "data/c.track", "c");
        for (const char* path : {"data/a.fx", "data/sub/b.png", "data/c.track"})
            watcher.watch(path);
        ASSERT_TRUE(watcher.ok());
    }
    // What the watcher reports over the next second: nothing before the quiet time, then the
    // changed files once.
    Paths reported() {
        EXPECT_EQ(watcher.poll(10.0), Paths{}) << "reported before the file was quiet";
        Paths paths = watcher.poll(10.05);
        EXPECT_EQ(watcher.poll(10.06), Paths{}) << "reported again before the quiet time";
        const Paths later = watcher.poll(10.2);
        paths.insert(paths.end(), later.begin(), later.end());
        EXPECT_EQ(watcher.poll(11.0), Paths{}) << "reported twice";
        return paths;
    }

    fs::path root;
    FileWatcher watcher{scratchDir().string(), 0.1};
};

TEST_F(Watcher, EveryWayOfSavingIsReportedOnce) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> save;
        Paths changed;
    } cases[] = {
        {"written in place", [](const fs::path& r) { write(r / "data/a.fx", "new"); }, {"data/a.fx"}},
        {"written in two halves", [](const fs::path& r) {
             write(r / "data/a.fx", "ha");
             std::ofstream(r / "data/a.fx", std::ios::app) << "lf";
         }, {"data/a.fx"}},
        {"a temporary renamed over it", [](const fs::path& r) {
             write(r / "data/sub/.b.png.swp", "new");
             fs::rename(r / "data/sub/.b.png.swp", r / "data/sub/b.png");
         }, {"data/sub/b.png"}},
        {"kept as a backup, then written anew", [](const fs::path& r) {
             fs::rename(r / "data/c.track", r / "data/c.track~");
             write(r / "data/c.track", "new");
         }, {"data/c.track"}},
        {"deleted, then created again", [](const fs::path& r) {
             fs::remove(r / "data/a.fx");
             write(r / "data/a.fx", "again");
         }, {"data/a.fx"}},
        {"deleted", [](const fs::path& r) { fs::remove(r / "data/sub/b.png"); }, {"data/sub/b.png"}},
        {"two files saved at once", [](const fs::path& r) {
             write(r / "data/c.track", "1");
             write(r / "data/a.fx", "2");
         }, {"data/a.fx", "data/c.track"}},
        {"the folder renamed away and back", [](const fs::path& r) {
             fs::rename(r / "data", r / "data.away");
             fs::rename(r / "data.away", r / "data");
         }, {"data/a.fx", "data/sub/b.png", "data/c.track"}},
        {"a sub-folder deleted and made again", [](const fs::path& r) {
             fs::remove_all(r / "data/sub");
             fs::create_directories(r / "data/sub");
             write(r / "data/sub/b.png", "b");
         }, {"data/sub/b.png"}},
        {"files it does not watch", [](const fs::path& r) {
             write(r / "data/other.fx", "x");
             fs::create_directories(r / "data/new");
             write(r / "data/new/d.fx", "x");
             std::ifstream(r / "data/a.fx").get();
         }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.save(root);
        EXPECT_EQ(reported(), c.changed);
    }
}

// After the folder has been away, saves in it are seen again; while it is away, a save in its
// new place is reported under the file's name (its reload then finds no file there).
TEST_F(Watcher, AFolderRenamedAwayIsWatchedAgainWhenItComesBack) {
    fs::rename(root / "data", root / "data.away");
    EXPECT_EQ(reported(), (Paths{"data/a.fx", "data/sub/b.png", "data/c.track"}));
    // A new folder in its place is the one watched from now on.
    fs::create_directories(root / "data/sub");
    write(root / "data/a.fx", "fresh");
    EXPECT_EQ(reported(), (Paths{"data/a.fx", "data/sub/b.png", "data/c.track"}));
    write(root / "data.away/a.fx", "old place");
    EXPECT_EQ(reported(), Paths{});
    write(root / "data/sub/b.png", "new");
    EXPECT_EQ(reported(), Paths{"data/sub/b.png"});
}

// A busy editor that keeps saving is reported once it stops.
TEST_F(Watcher, ASaveIsReportedWhenTheFileHasBeenQuiet) {
    for (int i = 0; i < 20; ++i) {
        write(root / "data/a.fx", std::to_string(i));
        EXPECT_EQ(watcher.poll(1.0 + 0.05 * i), Paths{}) << i;
    }
    EXPECT_EQ(watcher.poll(2.1), Paths{"data/a.fx"});
    EXPECT_EQ(watcher.poll(3.0), Paths{});
}

}  // namespace
