// Real frames of every part with the shipped effects and pictures, read back from a screen
// whose picture band is lower than the screen.
#include <gtest/gtest.h>

#include <cmath>

#include "demo/content.h"
#include "demo/demo.h"
#include "demo/head_scene.h"
#include "demo/overlays.h"
#include "demo/part_one.h"
#include "demo_env.h"
#include "gfx/effects.h"
#include "gfx/host.h"
#include "gfx/textures.h"
#include "sync/device.h"

namespace {

void showPart(int part, float time) {
    syncValue(SyncTrack::Part) = (float)part;
    drawFrame(time);
}

// The share of band pixels that are not black.
double litShare(const Pixels& image) {
    int lit = 0;
    for (int y = kBarRows; y < kSceneHeight - kBarRows; ++y)
        for (int x = 0; x < kSceneWidth; ++x)
            lit += (image.at(x, y) & 0xF0F0F0) != 0;
    return (double)lit / (kSceneWidth * kSceneBand);
}

// Correlation of the brightness of two pictures over the band, -1 to 1.
double bandCorrelation(const Pixels& a, const Pixels& b) {
    auto luma = [](uint32_t c) { return 0.3 * ((c >> 16) & 0xFF) + 0.59 * ((c >> 8) & 0xFF) + 0.11 * (c & 0xFF); };
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    const int n = kSceneWidth * kSceneBand;
    for (int y = kBarRows; y < kSceneHeight - kBarRows; ++y)
        for (int x = 0; x < kSceneWidth; ++x) {
            const double la = luma(a.at(x, y)), lb = luma(b.at(x, y));
            sa += la, sb += lb, saa += la * la, sbb += lb * lb, sab += la * lb;
        }
    const double cov = sab / n - sa / n * sb / n;
    const double va = saa / n - sa / n * sa / n, vb = sbb / n - sb / n * sb / n;
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0.0;
}

// A texture copied alone into the band, as a reference picture.
Pixels letterboxedCopy(IDirect3DTexture9* texture) {
    d3dDevice->BeginScene();
    d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    drawTextureLetterboxed(texture);
    d3dDevice->EndScene();
    return readBackBuffer();
}

TEST(Frames, PartZeroShowsTheLoadingPictureWithTheHeadInFront) {
    showPart(0, 5.0f);
    const Pixels head = readBackBuffer();
    const Pixels picture = letterboxedCopy(loadingTextures.find("loady"));
    ASSERT_GT(litShare(picture), 0.5);

    // Away from the head the band is the loading picture; in the middle the head covers it.
    for (int x : {4, kSceneWidth - 5})
        for (int y : {kBarRows + 3, kSceneHeight - kBarRows - 4})
            EXPECT_TRUE(nearRgb(head.at(x, y), picture.at(x, y), 2)) << x << "," << y;
    int covered = 0;
    for (int y = kSceneHeight / 2 - 10; y < kSceneHeight / 2 + 10; ++y)
        for (int x = kSceneWidth / 2 - 10; x < kSceneWidth / 2 + 10; ++x)
            covered += !nearRgb(head.at(x, y), picture.at(x, y), 8);
    EXPECT_GT(covered, 300) << "the head should cover most of the middle";
    // The bars stay black where the head does not reach (it is narrower than the screen).
    EXPECT_EQ(head.at(2, 2) & 0xFFFFFF, 0u);
    EXPECT_EQ(head.at(kSceneWidth - 3, kSceneHeight - 3) & 0xFFFFFF, 0u);
}

TEST(Frames, PartOneDrawsAllItsShapesIntoTheBandOnly) {
    for (float t : {20.0f, 60.0f, 95.0f}) {
        syncValue(SyncTrack::Vignetting) = 3.0f;  // an overlay with a visible pattern
        showPart(1, t);
        const Pixels frame = readBackBuffer();
        EXPECT_TRUE(rowsAreBlack(frame, 0, kBarRows)) << t;
        EXPECT_TRUE(rowsAreBlack(frame, kSceneHeight - kBarRows, kSceneHeight)) << t;
        EXPECT_GT(litShare(frame), 0.5) << t;
    }

    // Every instance record in the buffer holds its hash values.
    ASSERT_NE(instanceBuffer, nullptr);
    void* data = nullptr;
    ASSERT_TRUE(SUCCEEDED(instanceBuffer->Lock(0, 0, &data, D3DLOCK_READONLY)));
    const float* records = (const float*)data;
    int wrong = 0;
    for (int i = 0; i < kShapeInstances * kInstanceFloats; ++i)
        wrong += records[i] != hashNoise(i);
    instanceBuffer->Unlock();
    EXPECT_EQ(wrong, 0);
    EXPECT_FLOAT_EQ(instanceData[0], -0.28179097f);
    EXPECT_FLOAT_EQ(instanceData[8], -0.81305557f);
}

// Drawing changes no state: the same frame presented again, without its update, is the same
// picture in every part.
TEST(Frames, PresentingAFrameAgainGivesTheSamePicture) {
    showPart(1, 60.0f);
    for (int part : {0, 1, 2, 3}) {
        showPart(part, 104.0f);
        const Pixels drawn = readBackBuffer();
        presentFrame(currentFrame(104.0f));
        EXPECT_EQ(readBackBuffer().argb, drawn.argb) << part;
    }
}

TEST(Frames, PartTwoKeepsTheBarsBlack) {
    showPart(1, 40.0f);
    for (float t : {103.0f, 103.1f, 110.0f}) {
        showPart(2, t);
        const Pixels frame = readBackBuffer();
        EXPECT_TRUE(rowsAreBlack(frame, 0, kBarRows)) << t;
        EXPECT_TRUE(rowsAreBlack(frame, kSceneHeight - kBarRows, kSceneHeight)) << t;
        EXPECT_GT(litShare(frame), 0.2) << t;
    }
}

TEST(Frames, PartThreeShowsTheEndScreenPicture) {
    showPart(3, 125.0f);
    const Pixels still = readBackBuffer();
    EXPECT_TRUE(rowsAreBlack(still, 0, kBarRows));
    EXPECT_TRUE(rowsAreBlack(still, kSceneHeight - kBarRows, kSceneHeight));
    const Pixels picture = letterboxedCopy(sceneTextures.find("endscreen"));
    EXPECT_GT(bandCorrelation(still, picture), 0.6);
}

// With every effect gone, each part still presents exactly one frame and keeps its bars black.
TEST(Frames, MissingEffectsSkipTheirDrawsAndStillPresent) {
    auto hide = [](Effects& effects) {
        for (const char*& name : effects.names)
            name = "hidden";
    };
    const auto mainNames = mainEffects.names, headNames = headEffects.names;
    hide(mainEffects);
    hide(headEffects);
    for (int part : {0, 1, 2, 3}) {
        takePresentCount();
        showPart(part, 110.0f);
        EXPECT_EQ(takePresentCount(), 1) << part;
        EXPECT_TRUE(rowsAreBlack(readBackBuffer(), 0, kBarRows)) << part;
    }
    mainEffects.names = mainNames;
    headEffects.names = headNames;
}

}  // namespace
