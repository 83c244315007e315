// The track editor inside the workbench, on a copy of the timeline and the track files: keys
// reach the panel before the transport, saves write the files and the timeline, a reload of the
// timeline keeps edits that are not saved, and a save that fails keeps them and says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_dir.h"
#include "sync/device.h"
#include "sync/timeline.h"
#include "sync/tune.h"
#include "workbench_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFlash = 7;
constexpr int kFov = 5;

class WorkbenchEditing : public WorkbenchOnTheTune {
protected:
    void SetUp() override {
        home = fs::current_path();
        const fs::path dir = scratchDir();
        fs::create_directories(dir / "data/src");
        fs::copy_file(home / kTimelinePath, dir / kTimelinePath);
        for (int i = 0; i < kSyncTrackCount; ++i) {
            const std::string file = timeline::trackFilePath(kSyncBasePath, kTrackNames[i]);
            fs::copy_file(home / file, dir / file);
        }
        fs::create_symlink(home / kMusicPath, dir / kMusicPath);
        fs::current_path(dir);
        WorkbenchOnTheTune::SetUp();
        bench->keyDown(VK_SPACE, false);  // paused at the start
        bench->keyDown(VK_TAB, false);
    }
    void TearDown() override {
        WorkbenchOnTheTune::TearDown();
        fs::current_path(home);
    }
    void type(const std::string& keys) {
        for (char c : keys)
            bench->keyDown(unsigned(c == '.' ? VK_OEM_PERIOD : c == '-' ? VK_OEM_MINUS : c), false);
        bench->keyDown(VK_RETURN, false);
    }
    // The keys the timeline on disk gives a track.
    std::vector<timeline::Key> keysOnDisk(int track) {
        const timeline::Compilation compiled =
            timeline::compile(fileText(kTimelinePath), kTimelinePath, {kTrackNames, size_t(kSyncTrackCount)});
        EXPECT_TRUE(compiled.ok()) << (compiled.error ? compiled.error->text() : "");
        return compiled.ok() ? compiled.tracks[size_t(track)].keys : std::vector<timeline::Key>{};
    }
    std::vector<timeline::Key> trackFileKeys(int track) {
        const std::string bytes = fileText(timeline::trackFilePath(kSyncBasePath, kTrackNames[track]));
        return timeline::decodeTrack(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    // The timeline with one line of a track's block changed, as an editor of the text would.
    void retypeTimeline(const std::string& from, const std::string& to) {
        std::string text = fileText(kTimelinePath);
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        std::ofstream(kTimelinePath, std::ios::binary) << text;
    }

    fs::path home;
};

std::vector<timeline::Key> keysOf(const sync::Track& track) {
    std::vector<timeline::Key> keys;
    for (const auto& [row, key] : track.keys)
        keys.push_back({row, key.value, int8_t(key.type)});
    return keys;
}

TEST_F(WorkbenchEditing, AnEditIsSavedAndAReloadKeepsEditsNotSaved) {
    for (int i = 0; i < kFlash; ++i)
        EXPECT_TRUE(bench->keyDown(VK_RIGHT, false)) << "the panel's, not a beat forward";
    EXPECT_EQ(bench->frameRow(), 0.0f);
    type("0.75");
    evaluateSyncTracks(0.0f);
    EXPECT_EQ(SyncValues[kFlash], 0.75f) << "the frame reads the edit at once";

    // The timeline edited as text meanwhile: its fov changes, the unsaved flash stays.
    const std::vector<timeline::Key> fovBefore = keysOf(*SyncTracks[kFov]);
    const std::string timelineFov = fileText(kTimelinePath);
    ASSERT_NE(timelineFov.find("track fov"), std::string::npos);
    const size_t fovLine = timelineFov.find("track fov");
    const size_t firstKey = timelineFov.find('\n', fovLine) + 1;
    const std::string keyLine = timelineFov.substr(firstKey, timelineFov.find('\n', firstKey) - firstKey);
    retypeTimeline(keyLine + "\n", keyLine + "\n  r1  12.5  step\n");
    bench->reload(kTimelinePath);
    EXPECT_NE(keysOf(*SyncTracks[kFov]), fovBefore) << "the other tracks take the text's keys";
    EXPECT_EQ(SyncTracks[kFlash]->getValue(0.0f), 0.75f) << "the unsaved edit stays";

    EXPECT_TRUE(bench->keyDown('S', false, false, true));
    EXPECT_EQ(trackFileKeys(kFlash), keysOf(*SyncTracks[kFlash]));
    EXPECT_EQ(keysOnDisk(kFlash), keysOf(*SyncTracks[kFlash])) << "the timeline builds the saved file";
    EXPECT_EQ(keysOnDisk(kFov), keysOf(*SyncTracks[kFov])) << "the text's own change is kept";
    EXPECT_FALSE(bench->trackPanel().editor().hasUnsavedEdits());
    EXPECT_TRUE(bench->mayLeave()) << "nothing to ask";
}

TEST_F(WorkbenchEditing, AFailedSaveKeepsTheEditsAndSaysWhyUntilASaveSucceeds) {
    const std::string flashFile = timeline::trackFilePath(kSyncBasePath, kTrackNames[kFlash]);
    const std::string timelineBefore = fileText(kTimelinePath);
    // A folder where the track file should be: it cannot be replaced.
    fs::remove(flashFile);
    fs::create_directories(fs::path(flashFile) / "in the way");
    for (int i = 0; i < kFlash; ++i)
        bench->keyDown(VK_RIGHT, false);
    type("1");
    EXPECT_FALSE(bench->saveEdits());
    ASSERT_EQ(bench->readout().faults.size(), 1u);
    EXPECT_EQ(bench->readout().faults[0].rfind("not saved: ", 0), 0u) << bench->readout().faults[0];
    EXPECT_EQ(fileText(kTimelinePath), timelineBefore) << "nothing half written";
    EXPECT_EQ(SyncTracks[kFlash]->getValue(0.0f), 1.0f) << "the edit stays in memory";

    fs::remove_all(flashFile);
    EXPECT_TRUE(bench->saveEdits());
    EXPECT_TRUE(bench->readout().faults.empty());
    EXPECT_EQ(trackFileKeys(kFlash), keysOf(*SyncTracks[kFlash]));
}

TEST_F(WorkbenchEditing, ATimelineChangedOnDiskIsOverwrittenOnlyWhenTheQuestionIsAnsweredYes) {
    for (int i = 0; i < kFlash; ++i)
        bench->keyDown(VK_RIGHT, false);
    type("1");
    // Changed on disk and not yet reloaded: the save asks; the box answers its default, Yes.
    retypeTimeline("track fov", "# a comment written meanwhile\ntrack fov");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(bench->saveEdits());
    const std::string asked = testing::internal::GetCapturedStderr();
    EXPECT_NE(asked.find("MessageBox [orlunde: save the tracks]"), std::string::npos) << asked;
    EXPECT_NE(fileText(kTimelinePath).find("# a comment written meanwhile\ntrack fov"), std::string::npos)
        << "the other change is kept";
    EXPECT_EQ(keysOnDisk(kFlash), keysOf(*SyncTracks[kFlash]));
}

}  // namespace
