// A workbench over the demo's tune on the manual output and the tracks of data/, playing from
// the start (link orlunde_workbench and orlunde_app).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/workbench.h"
#include "manual_music.h"
#include "sync/device.h"
#include "sync/timer.h"

class WorkbenchOnTheTune : public testing::Test {
protected:
    void SetUp() override {
        stream = openTuneOnManualOutput();
        ASSERT_NE(stream, 0u);
        timer = std::make_unique<BassTimer>(stream, kTempo, kRowsPerBeat);
        device = createSyncDevice(kSyncBasePath, timer.get());
        bindSyncTracks(*device);
        timer->play();
        bench = std::make_unique<Workbench>(*timer);
    }
    void TearDown() override {
        bench.reset();
        for (auto& track : SyncTracks)
            track = nullptr;
        device.reset();
        timer.reset();
        closeTuneOnManualOutput(stream);
    }
    // The device plays `seconds` of music, heard in full.
    void play(double seconds) {
        const DWORD frames = DWORD(seconds * 44100.0);
        ASSERT_TRUE(bassRenderFrames(frames));
        ASSERT_TRUE(bassAdvanceClock(double(frames) / 44100.0));
    }

    HSTREAM stream = 0;
    std::unique_ptr<BassTimer> timer;
    std::unique_ptr<sync::Device> device;
    std::unique_ptr<Workbench> bench;
};
