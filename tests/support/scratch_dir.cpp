/*
 * Keeps one temporary folder per test in a function-local static Scratch. The folder is made with
 * mkdtemp on a test's first scratchDir() call and reused for that test's later calls. A listener,
 * appended to gtest on the first call, deletes the folder when each test ends, and the static's
 * destructor deletes whatever is left at exit. fileText and filesIn are plain readers that give
 * empty results when they fail.
 */
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The folder of the running test; removed at the latest when the program exits.
struct Scratch {
    fs::path dir;
    const testing::TestInfo* owner = nullptr;  // the test it was made for

    void remove() {
        if (dir.empty())
            return;
        // Errors are ignored, so a folder already gone does not fail the test during cleanup or at
        // exit.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        dir.clear();
        owner = nullptr;
    }
    ~Scratch() { remove(); }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

void removeScratch() {
    scratch().remove();
}

class RemoveWhenTheTestEnds : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { removeScratch(); }
};

}  // namespace

fs::path scratchDir() {
    static const bool cleanerInstalled = [] {
        testing::UnitTest::GetInstance()->listeners().Append(new RemoveWhenTheTestEnds);
        return true;
    }();
    (void)cleanerInstalled;
    Scratch& s = scratch();
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // A folder left over from another test is dropped and a new one made, rather than reused, in
    // case the end-of-test listener has not removed it yet.
    if (!s.dir.empty() && s.owner == test)
        return s.dir;
    removeScratch();
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "orlunde-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is kept in a
    // writable std::string.
    if (error || !mkdtemp(pattern.data())) {
        ADD_FAILURE() << "cannot make a scratch folder from " << pattern;
        return {};
    }
    s.dir = pattern;
    s.owner = test;
    return s.dir;
}

std::string scratchPath(const std::string& name) {
    return (scratchDir() / name).string();
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code code;
    for (const auto& entry : fs::directory_iterator(folder, code))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
