// Replacing files through a temporary file and a rename, on a real folder, with faults put
// into the file-system calls: a full disk, a read-only folder, a failing flush or rename.
#include "sync/atomic_file.h"
#include "sync/timeline.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The system's calls, but the first one of a kind after a given count fails with an errno.
class FaultyCalls : public FileCalls {
public:
    int openError = 0;          // fails every open of a file
    int writeError = 0;         // fails writes once writeBudget bytes are written
    size_t writeBudget = 0;
    int fsyncError = 0;
    int renameError = 0;        // fails the rename after renamesAllowed renames
    int renamesAllowed = 0;

    int open(const char* path, int flags, mode_t mode) override {
        if (openError && !(flags & O_DIRECTORY))
            return errno = openError, -1;
        return FileCalls::open(path, flags, mode);
    }
    ssize_t write(int fd, const void* data, size_t size) override {
        if (writeError && writeBudget == 0)
            return errno = writeError, -1;
        if (writeError) {
            size = std::min(size, writeBudget);  // part of it fits
            writeBudget -= size;
        }
        return FileCalls::write(fd, data, size);
    }
    int fsync(int fd) override { return fsyncError ? (errno = fsyncError, -1) : FileCalls::fsync(fd); }
    int rename(const char* from, const char* to) override {
        if (renameError && renamesAllowed-- == 0)
            return errno = renameError, -1;
        return FileCalls::rename(from, to);
    }
};

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class AtomicFile : public testing::Test {
protected:
    void SetUp() override {
        dir = scratchDir();
        ASSERT_FALSE(dir.empty());
        writeText(dir / "a.track", "old a");
        writeText(dir / "b.txt", "old b");
    }
    // Stages new bytes for both files and commits them.
    bool replaceBoth(FileCalls& calls, std::string& error) {
        FileReplacement files(calls);
        const bool done = files.stage((dir / "a.track").string(), std::string_view("new a, longer than the old")) &&
                          files.stage((dir / "b.txt").string(), std::string_view("new b")) && files.commit();
        error = files.error();
        return done;
    }
    fs::path dir;
};

TEST_F(AtomicFile, ReplacesEveryFileAndKeepsItsPermissionsAndLinks) {
    fs::permissions(dir / "a.track", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::string error;
    ASSERT_TRUE(replaceBoth(systemFileCalls(), error)) << error;
    EXPECT_EQ(fileText(dir / "a.track"), "new a, longer than the old");
    EXPECT_EQ(fileText(dir / "b.txt"), "new b");
    EXPECT_EQ(fs::status(dir / "a.track").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"a.track", "b.txt"}));  // no temporary left

    // Through a link, the file it names is replaced and the link stays.
    fs::create_symlink("b.txt", dir / "link");
    ASSERT_TRUE(replaceFile((dir / "link").string(), std::vector<uint8_t>{'l'}, error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(fileText(dir / "b.txt"), "l");

    // A new file is made too.
    ASSERT_TRUE(replaceFile((dir / "c").string(), std::vector<uint8_t>{1, 2, 3}, error)) << error;
    EXPECT_EQ(fileText(dir / "c"), std::string("\x01\x02\x03"));
}

// Whatever fails while the new files are written, every old file stays whole, no temporary
// stays behind, and the error names the file and the reason.
TEST_F(AtomicFile, AFailedWriteLeavesEveryOldFileWhole) {
    struct Case {
        const char* name;
        void (*fault)(FaultyCalls&);
        const char* file;
        const char* reason;
    } cases[] = {
        {"disk full in the first file", [](FaultyCalls& c) { c.writeError = ENOSPC; c.writeBudget = 5; }, "a.track",
         "No space left on device"},
        {"disk full in the second file", [](FaultyCalls& c) { c.writeError = ENOSPC; c.writeBudget = 28; }, "b.txt",
         "No space left on device"},
        {"read-only folder", [](FaultyCalls& c) { c.openError = EROFS; }, "a.track", "Read-only file system"},
        {"flush fails", [](FaultyCalls& c) { c.fsyncError = EIO; }, "a.track", "Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyCalls calls;
        c.fault(calls);
        std::string error;
        EXPECT_FALSE(replaceBoth(calls, error));
        EXPECT_EQ(error, "cannot write " + (dir / c.file).string() + ": " + c.reason);
        EXPECT_EQ(fileText(dir / "a.track"), "old a");
        EXPECT_EQ(fileText(dir / "b.txt"), "old b");
        EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"a.track", "b.txt"}));
    }
}

// A rename that fails halfway leaves each file whole: the one renamed is new, the other old.
// The second rename fails: the first file, already replaced, is put back, so the set is
// replaced whole or not at all.
TEST_F(AtomicFile, AFailedRenamePutsBackTheFilesRenamedBeforeIt) {
    FaultyCalls calls;
    calls.renameError = EIO;
    calls.renamesAllowed = 1;
    std::string error;
    EXPECT_FALSE(replaceBoth(calls, error));
    EXPECT_NE(error.find("cannot replace"), std::string::npos) << error;
    EXPECT_EQ(fileText(dir / "a.track"), "old a");
    EXPECT_EQ(fileText(dir / "b.txt"), "old b");
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"a.track", "b.txt"}));
}

TEST_F(AtomicFile, AVanishedFolderIsReported) {
    const fs::path gone = dir / "gone";
    fs::create_directory(gone);
    fs::remove(gone);
    std::string error;
    EXPECT_FALSE(replaceFile((gone / "x.track").string(), std::vector<uint8_t>{1}, error));
    EXPECT_NE(error.find("x.track: No such file or directory"), std::string::npos) << error;
}

// The track compiler's writer keeps all old track files when the disk fills up on the last.
TEST_F(AtomicFile, TrackFilesAreAllOldOrAllNew) {
    const std::vector<timeline::CompiledTrack> tracks = {{"a", {{0, 1.0f, 0}}}, {"b", {{8, 2.0f, 1}}}};
    writeText(dir / "sync_a.track", "old");
    writeText(dir / "sync_b.track", "old");
    FaultyCalls calls;
    calls.writeError = ENOSPC;
    calls.writeBudget = 13 + 4;
    std::string error;
    EXPECT_FALSE(timeline::writeTrackFiles(tracks, (dir / "sync").string(), error, calls));
    EXPECT_NE(error.find("sync_b.track: No space left on device"), std::string::npos) << error;
    EXPECT_EQ(fileText(dir / "sync_a.track"), "old");
    EXPECT_EQ(fileText(dir / "sync_b.track"), "old");

    ASSERT_TRUE(timeline::writeTrackFiles(tracks, (dir / "sync").string(), error)) << error;
    const std::string b = fileText(dir / "sync_b.track");
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.end()), timeline::encodeTrack(tracks[1].keys));
}

}  // namespace
