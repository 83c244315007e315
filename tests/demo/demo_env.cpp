/*
 * Creates one offscreen Direct3D 9 device for the whole demo test binary as a googletest global
 * environment, fills the globals and display settings that the demo code reads, and loads the demo
 * once, recording every frame presented during loading. After loading, a second present observer
 * only counts presents, and tests drain that count with takePresentCount. TearDown detaches the
 * observer before releasing the device and then the interface. The remaining helpers compare
 * colours and check rows of a read-back image.
 */
#include "app/display_settings.h"
#include "demo_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "demo/content.h"
#include "demo/demo.h"
#include "gfx/host.h"
#include "math/camera.h"
#include "platform/d3d9_gl.h"
#include "stdout_hook.h"

// Shared with the demo code, which draws through this device; SetUp assigns it and TearDown nulls
// it after the release.
IDirect3DDevice9* d3dDevice = nullptr;
int WIDTH = kSceneWidth;
int HEIGHT = kSceneHeight;
int RENDERHEIGHT = kSceneBand;
DisplaySettings displaySettings;

namespace {

LoadingRecord gLoading;
int gPresents = 0;

class SceneEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // Creates both the interface and the device at the full scene size; an assert that fails
        // here stops SetUp before any demo loading.
        const HRESULT hr = d3d9glCreateOffscreenDevice(kSceneWidth, kSceneHeight, &d3d_, &d3dDevice);
        ASSERT_TRUE(SUCCEEDED(hr) && d3dDevice) << "no offscreen device (is a display running?) " << std::hex << hr;
        displaySettings.width = displaySettings.renderWidth = kSceneWidth;
        displaySettings.height = kSceneHeight;
        displaySettings.renderHeight = kSceneBand;
        displaySettings.multiSampleType = D3DMULTISAMPLE_4_SAMPLES;

        // Each presented frame during loading records the head camera's angle, recovered from
        // the eye on its circle, and how far the console had got.
        StdoutHook console;
        d3d9glSetPresentObserver(d3dDevice, [&console] {
            // atan2(x, z) converted to degrees; for example, an eye at x 1, z 0 gives 90, and one
            // at x 0, z 1 gives 0.
            const float angle = (float)(std::atan2(HeadCamera.eye.x, HeadCamera.eye.z) * 180.0 / M_PI);
            gLoading.frames.push_back({angle, console.text().size()});
        });
        loadDemo();
        gLoading.transcript = console.text();
        // From here on each present only bumps the counter that takePresentCount reads and resets.
        d3d9glSetPresentObserver(d3dDevice, [] { ++gPresents; });
    }

    void TearDown() override {
        if (d3dDevice) {
            // An empty observer is set before the release, so no callback runs while the device is
            // torn down.
            d3d9glSetPresentObserver(d3dDevice, {});
            d3dDevice->Release();
        }
        d3dDevice = nullptr;
        if (d3d_)
            d3d_->Release();
    }

private:
    IDirect3D9* d3d_ = nullptr;
};

// Runs during static initialisation; googletest takes ownership of the environment and calls SetUp
// before the first test.
const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new SceneEnvironment);

}  // namespace

const LoadingRecord& loadingRecord() { return gLoading; }

// Returns the presents since the previous call and starts the next count from zero.
int takePresentCount() {
    const int count = gPresents;
    gPresents = 0;
    return count;
}

// Compares only the low three bytes, channel by channel, and ignores the top byte; for example,
// 0x102030 against 0x122030 passes with tolerance 2 and fails with tolerance 1.
bool nearRgb(uint32_t actual, uint32_t expected, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = (int)((actual >> shift) & 0xFF), e = (int)((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance)
            return false;
    }
    return true;
}

// Checks rows top up to but not including bottom, ignoring the top byte of each pixel; an empty
// range (top >= bottom) counts as black.
bool rowsAreBlack(const Pixels& image, int top, int bottom) {
    for (int y = top; y < bottom; ++y)
        for (UINT x = 0; x < image.width; ++x)
            if ((image.at(x, (UINT)y) & 0xFFFFFF) != 0)
                return false;
    return true;
}
