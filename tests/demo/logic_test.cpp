// The scenes' pure rules: the per-instance hash and the overlay the vignetting track picks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/display_settings.h"
#include "demo/overlays.h"
#include "demo/part_one.h"
#include "gfx/host.h"

IDirect3DDevice9* d3dDevice = nullptr;
int WIDTH = 0;
int HEIGHT = 0;
int RENDERHEIGHT = 0;
DisplaySettings displaySettings;

TEST(HashNoise, GivesTheValuesOfTheIntegerHash) {
    EXPECT_FLOAT_EQ(hashNoise(0), -0.28179097f);
    EXPECT_FLOAT_EQ(hashNoise(1), -0.22637305f);
    EXPECT_FLOAT_EQ(hashNoise(8), -0.81305557f);
    // Arguments whose intermediate products overflow 32 bits wrap instead of misbehaving.
    for (int n : {1599, 123456, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        const float value = hashNoise(n);
        EXPECT_GT(value, -1.0f) << n;
        EXPECT_LE(value, 1.0f) << n;
        EXPECT_EQ(value, hashNoise(n)) << n;
    }
}

TEST(HashNoise, SpreadsOverTheWholeRange) {
    // The 1,600 instance numbers place 200 shapes: they must not bunch up.
    int below = 0;
    double sum = 0.0;
    for (int i = 0; i < 1600; ++i) {
        const float value = hashNoise(i);
        below += value < 0.0f;
        sum += value;
    }
    EXPECT_NEAR(below, 800, 80);
    EXPECT_NEAR(sum / 1600.0, 0.0, 0.05);
}

TEST(Vignetting, TheTrackPicksOneOverlayByTruncation) {
    const struct {
        float value;
        const char* name;
    } cases[] = {
        {0.0f, "vignetting"}, {0.99f, "vignetting"}, {1.0f, "overlay1"}, {2.5f, "overlay2"},
        {6.7f, "overlay6"},   {7.0f, "vignetting"},  {-0.5f, "vignetting"}, {-1.0f, "vignetting"},
        {std::numeric_limits<float>::quiet_NaN(), "vignetting"}, {3.0e9f, "vignetting"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(vignettingTextureName(c.value), c.name) << c.value;
}
