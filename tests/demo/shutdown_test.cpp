// The whole demo loaded on an offscreen device, a frame of each part drawn, then everything
// released in the order the program lets go of it at exit: no Direct3D object may be left.
// A program of its own, since it tears down the device the other scene tests share.
#include <gtest/gtest.h>

#include <string>

#include "app/display_settings.h"
#include "demo/content.h"
#include "demo/demo.h"
#include "demo/part_one.h"
#include "gfx/effects.h"
#include "gfx/host.h"
#include "gfx/mesh.h"
#include "gfx/quad.h"
#include "gfx/render_texture.h"
#include "gfx/textures.h"
#include "platform/d3d9_gl.h"
#include "sync/device.h"

IDirect3DDevice9* d3dDevice = nullptr;
int WIDTH = 160;
int HEIGHT = 120;
int RENDERHEIGHT = 90;
DisplaySettings displaySettings;

namespace {


TEST(Shutdown, EveryObjectOfTheWholeDemoIsReleasedOnce) {
    IDirect3D9* d3d = nullptr;
    ASSERT_TRUE(SUCCEEDED(d3d9glCreateOffscreenDevice(WIDTH, HEIGHT, &d3d, &d3dDevice)) && d3dDevice);
    displaySettings.width = displaySettings.renderWidth = WIDTH;
    displaySettings.height = HEIGHT;
    displaySettings.renderHeight = RENDERHEIGHT;
    displaySettings.multiSampleType = D3DMULTISAMPLE_4_SAMPLES;

    loadDemo();
    for (int part : {0, 1, 2, 3}) {
        syncValue(SyncTrack::Part) = (float)part;
        drawFrame(110.0f);
    }
    EXPECT_GT(d3d9glLiveObjectCount(D3d9glKind::Texture), 0);
    EXPECT_GT(d3d9glLiveObjectCount(D3d9glKind::VertexBuffer), 0);

    testing::internal::CaptureStderr();
    releaseAll();
    EXPECT_EQ(d3dDevice->Release(), 0u);
    d3dDevice = nullptr;
    EXPECT_EQ(d3d->Release(), 0u);
    const std::string complaints = testing::internal::GetCapturedStderr();

    EXPECT_EQ(d3d9glLiveObjectSummary(), "");
    for (int kind = 0; kind < kD3d9glKindCount; ++kind)
        EXPECT_EQ(d3d9glLiveObjectCount(static_cast<D3d9glKind>(kind)), 0) << d3d9glKindName(static_cast<D3d9glKind>(kind));
    EXPECT_EQ(d3d9glLiveObjectCount(), 0);
    EXPECT_EQ(complaints.find("of a released"), std::string::npos) << complaints;
}

}  // namespace
