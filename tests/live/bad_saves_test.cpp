// Bad saves against the workbench's reloads, on a copy of data/ with the whole demo loaded on an
// offscreen device: a file saved half-written then completed, deleted then created again, a
// binary file over an effect, the data folder renamed away and back. Each step ends in the new
// content or in the old content with a fault shown for the file, and the frame drawn after it
// is never black.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "demo/content.h"
#include "demo/demo.h"
#include "demo_env.h"
#include "gfx/host.h"
#include "platform/bass.h"
#include "sync/device.h"
#include "sync/timeline.h"
#include "sync/timer.h"
#include "sync/tune.h"
#include "workbench_fixture.h"

namespace fs = std::filesystem;

namespace {

// Before the scene environment loads the demo, the test moves into a copy of data/ of its own:
// the saves below change files, which the repository's must never see.
struct DataCopy {
    fs::path folder;
    DataCopy() {
        char pattern[] = "/tmp/orlunde_bad_saves_XXXXXX";
        folder = mkdtemp(pattern);
        fs::copy(fs::path(ORLUNDE_SOURCE_ROOT) / "data", folder / "data", fs::copy_options::recursive);
        fs::current_path(folder);
    }
    ~DataCopy() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
} dataCopy;

std::string text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class BadSaves : public WorkbenchOnTheTune {
protected:
    void SetUp() override {
        WorkbenchOnTheTune::SetUp();
        timer->setRow(1000.0f);  // part one
    }
    // A frame drawn as the frame loop draws one; true when some of its band is lit.
    bool frameIsLit() {
        evaluateSyncTracks(bench->frameRow());
        bench->drawFrame(timer->getSeconds(), {});
        const Pixels picture = readBackBuffer();
        return !rowsAreBlack(picture, kBarRows, kSceneHeight - kBarRows);
    }
};

TEST_F(BadSaves, EveryStepEndsInNewContentOrOldContentWithAFault) {
    const std::string fx = "data/backroundfx/backgroundfx.fx", picture = "data/backroundfx/surface.jpg";
    const std::string track = "data/sync_flash.track";
    const std::string goodFx = text(fx), goodPicture = text(picture), goodTrack = text(track);
    const std::string goodTimeline = text(kTimelinePath);
    struct Step {
        const char* what;
        std::function<void()> save;
        std::string path;
        bool faulty;  // the old content stays and a fault is shown
    } steps[] = {
        {"effect half-written", [&] { write(fx, goodFx.substr(0, goodFx.size() / 2)); }, fx, true},
        {"effect completed", [&] { write(fx, goodFx); }, fx, false},
        {"effect deleted", [&] { fs::remove(fx); }, fx, true},
        {"effect created again", [&] { write(fx, goodFx); }, fx, false},
        {"a binary file over the effect", [&] { write(fx, goodPicture); }, fx, true},
        {"the effect back", [&] { write(fx, goodFx); }, fx, false},
        {"picture half-written", [&] { write(picture, goodPicture.substr(0, 1000)); }, picture, true},
        {"picture completed", [&] { write(picture, goodPicture); }, picture, false},
        {"track file half-written", [&] { write(track, goodTrack.substr(0, goodTrack.size() / 2)); }, track, true},
        {"track file completed", [&] { write(track, goodTrack); }, track, false},
        {"track file deleted", [&] { fs::remove(track); }, track, true},
        {"track file created again", [&] { write(track, goodTrack); }, track, false},
        {"timeline half-written", [&] { write(kTimelinePath, goodTimeline.substr(0, goodTimeline.size() / 2)); },
         kTimelinePath, true},
        {"timeline completed", [&] { write(kTimelinePath, goodTimeline); }, kTimelinePath, false},
    };
    const sync::Track::KeyMap flashKeys = SyncTracks[trackIndex(SyncTrack::Flash)]->keys;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.save();
        testing::internal::CaptureStdout();
        bench->reload(step.path);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(bench->faults().count(step.path), step.faulty ? 1u : 0u) << console;
        EXPECT_EQ(console.empty(), false) << "every step says what it did";
        EXPECT_EQ(bench->readout().faults.size(), bench->faults().size());
        EXPECT_EQ(SyncTracks[trackIndex(SyncTrack::Flash)]->keys.size(), flashKeys.size()) << "the flash keys stay";
        EXPECT_TRUE(frameIsLit());
    }
    EXPECT_TRUE(bench->faults().empty());
}

TEST_F(BadSaves, TheDataFolderRenamedAwayAndBack) {
    const std::string fx = "data/part_1/part_1.fx";
    const auto reloadAll = [&] {
        for (const std::string& path : {fx, std::string("data/vignetting.png"), std::string("data/sync_part.track")})
            bench->reload(path);
    };
    fs::rename("data", "data.away");
    reloadAll();
    EXPECT_EQ(bench->faults().size(), 3u);
    EXPECT_TRUE(frameIsLit());
    fs::rename("data.away", "data");
    reloadAll();
    EXPECT_TRUE(bench->faults().empty());
    EXPECT_TRUE(frameIsLit());
}

}  // namespace
