// The development build's overlay over real frames: it draws into the presented picture, the
// right way up, and the frame drawn after it is the frame drawn without it, to the bit, in
// every part: its GL state changes do not leak into the device's.
#include <gtest/gtest.h>

#include "demo/demo.h"
#include "demo_env.h"
#include "gfx/host.h"
#include "platform/overlay.h"
#include "platform/readout_view.h"
#include "sync/device.h"

namespace {

TEST(Overlay, DrawsOverThePictureAndLeavesTheNextFrameAsItWas) {
    ReadoutRecord readout;
    readout.time = "1:00.000";
    for (int part : {0, 1, 2, 3}) {
        SCOPED_TRACE(part);
        syncValue(SyncTrack::Part) = float(part);
        presentFrame(currentFrame(104.0f));
        const Pixels without = readBackBuffer();
        {
            Overlay overlay(d3dDevice);
            overlay.addPanel([&] { return readoutShows(readout); }, [&] { drawReadout(readout); });
            readout.shown = true;
            presentFrame(currentFrame(104.0f));  // ImGui sizes a new window in its first frame
            presentFrame(currentFrame(104.0f));
            const Pixels with = readBackBuffer();
            EXPECT_NE(with.at(12, 12), without.at(12, 12)) << "the readout at the top left";
            for (int x = 0; x < kSceneWidth; x += 7)
                ASSERT_EQ(with.at(x, kSceneHeight - 2), without.at(x, kSceneHeight - 2)) << "bottom row, x " << x;

            readout.shown = false;
            presentFrame(currentFrame(104.0f));
            EXPECT_EQ(readBackBuffer().argb, without.argb) << "hidden, the overlay draws nothing";
        }
        // A frame right after the overlay drew, and the overlay gone: the same picture.
        readout.shown = true;
        {
            Overlay overlay(d3dDevice);
            overlay.addPanel([&] { return readoutShows(readout); }, [&] { drawReadout(readout); });
            presentFrame(currentFrame(104.0f));
            presentFrame(currentFrame(104.0f));
        }
        presentFrame(currentFrame(104.0f));
        EXPECT_EQ(readBackBuffer().argb, without.argb);
    }
}

}  // namespace
