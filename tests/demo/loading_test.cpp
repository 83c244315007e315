// Loading: every content step in its order, with seven loading-screen frames turning the camera
// around the head between them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo/content.h"
#include "demo/demo.h"
#include "demo_env.h"
#include "gfx/effects.h"
#include "gfx/mesh.h"
#include "gfx/render_texture.h"
#include "gfx/textures.h"
#include "stdout_hook.h"
#include "sync/device.h"

namespace {

// The record is filled once, while the test program loads the demo, so every test in this file
// reads the same transcript and frame list rather than loading again.
TEST(Loading, PresentsSevenFramesAsTheCameraSwingsAroundTheHead) {
    const LoadingRecord& loading = loadingRecord();
    // Seven angles that swing the camera from one side of the head (90) to the other (-90), with
    // three frames bunched between -45 and -90.
    const float angles[] = {90.0f, 45.0f, 0.0f, -45.0f, -60.0f, -70.0f, -90.0f};
    ASSERT_EQ(loading.frames.size(), std::size(angles));
    for (std::size_t i = 0; i < std::size(angles); ++i)
        EXPECT_NEAR(loading.frames[i].angleDegrees, angles[i], 1e-3) << "frame " << i;

    // The first frame follows the head's content, the second the globals, and the frames at
    // 0, -45, -60 and -70 degrees follow each other with nothing loaded between them.
    const std::string& text = loading.transcript;
    // The search starts one character before the frame's console length. "Effects::Done
    // Compiling\n" is 24 characters, so the match plus 24 is where that line ends. That position
    // must equal the length, which means the frame was presented straight after the line.
    EXPECT_EQ(text.rfind("Effects::Done Compiling\n", loading.frames[0].consoleLength - 1) + 24,
              loading.frames[0].consoleLength);
    // Cuts the transcript at frame 1's length and keeps the last 18 characters, which is exactly
    // the length of "done with globals\n".
    EXPECT_EQ(text.substr(0, loading.frames[1].consoleLength).substr(loading.frames[1].consoleLength - 18),
              "done with globals\n");
    // Frames 3, 4 and 5 must have the same console length as frame 2: no text was written between
    // them.
    for (std::size_t i = 3; i <= 5; ++i)
        EXPECT_EQ(loading.frames[i].consoleLength, loading.frames[2].consoleLength);
}

// The whole transcript is compared as one string, so any reordered, missing or extra line fails.
// The three RenderTexture lines are the three targets checked for the band's 160 by 90 size in the
// next test.
TEST(Loading, SaysEachStepOnTheConsoleInOrder) {
    // The mesh lines count each file's vertex data; the render textures are the band's size.
    EXPECT_EQ(loadingRecord().transcript,
              "Loading Demo....\n"
              "Effects::Compiling data/gris/pig.fx\n"
              "Effects::Done Compiling\n"
              "Copy VertexBuffer new[3074] old[3074]\nyay\n"
              "Copy VertexBuffer new[10293] old[10293]\nyay\n"
              "Copy VertexBuffer new[2143] old[2143]\nyay\n"
              "Copy VertexBuffer new[846] old[846]\nyay\n"
              "Copy VertexBuffer new[1105] old[1105]\nyay\n"
              "Copy VertexBuffer new[2360] old[2360]\nyay\n"
              "InitQuad -> General.fxEffects::Compiling data/general.fx\n"
              "Effects::Done Compiling\n"
              "width = 160 height = 120\n"
              "RenderTexture [W = 160    H = 90\n"
              "created ms depthstencil\n"
              "RenderTexture [W = 160    H = 90\n"
              "RenderTexture [W = 160    H = 90\n"
              "loads effects\n"
              "Effects::Compiling data/general.fx\n"
              "Effects::Compiling data/backroundfx/backgroundfx.fx\n"
              "Effects::Compiling data/part_1/part_1.fx\n"
              "Effects::Done Compiling\n"
              "done loading effects\n"
              "done with globals\n"
              "loading background Fx\n"
              "Done loading background\n"
              "Copy VertexBuffer new[100] old[100]\nyay\n");
}

TEST(Loading, FillsEveryLibraryAndRenderTexture) {
    // After recompileEffects the hot-key test expects three main names, so this count of four
    // holds only for the state right after loading.
    EXPECT_EQ(mainEffects.size(), 4);  // "general" from the quad, then the three main effects
    EXPECT_EQ(headEffects.size(), 1);
    EXPECT_EQ(loadingTextures.names.size(), 2u);
    EXPECT_EQ(sceneTextures.names.size(), 9u);
    EXPECT_EQ(headMeshes.names.size(), 6u);
    EXPECT_EQ(partOneMeshes.names.size(), 1u);
    // A null entry in either texture library fails here. The mesh loop below needs every mesh to
    // have at least one triangle.
    for (const auto* library : {&loadingTextures, &sceneTextures})
        for (const auto* texture : library->objects)
            EXPECT_NE(texture, nullptr);
    for (const auto* library : {&headMeshes, &partOneMeshes})
        for (const auto* mesh : library->objects)
            EXPECT_GT(mesh->triangleCount, 0u);
    // Each target must have the band's size, 160 by 90, and not the screen's 160 by 120.
    for (const RenderTexture* target : {&sceneTarget, &feedbackA, &feedbackB}) {
        EXPECT_NE(target->texture, nullptr);
        EXPECT_EQ(target->width, kSceneWidth);
        EXPECT_EQ(target->height, kSceneBand);
    }
    // Of the three targets, only sceneTarget is required to have a multisample target.
    EXPECT_NE(sceneTarget.msTarget, nullptr);
    EXPECT_TRUE(effectFailures().empty());
}

}  // namespace

namespace {

// The development build's hot keys, served between frames of the running demo.
TEST(HotKeys, ReloadAndRecompileKeepTheDemoDrawing) {
    // The pointers are copied before the reload. Vector equality then checks that the same objects
    // are still held, in the same order.
    const std::vector<IDirect3DTexture9*> loading = loadingTextures.objects;
    reloadTextures();
    EXPECT_EQ(loadingTextures.objects, loading) << "the loading screen's textures are never reloaded";
    ASSERT_EQ(sceneTextures.objects.size(), 9u);
    for (const auto* texture : sceneTextures.objects)
        EXPECT_NE(texture, nullptr);

    StdoutHook console;
    recompileEffects();
    EXPECT_NE(console.text().find("Size: 3\n"), std::string::npos) << console.text();
    // After recompiling there are three names, where loading leaves four.
    EXPECT_EQ(std::vector<std::string>(mainEffects.names.begin(), mainEffects.names.end()),
              (std::vector<std::string>{"general", "backgroundfx", "part1"}));
    // Part values 0 to 3 each have a scene, so none of these frames should print "no part
    // selected".
    for (float part : {0.0f, 1.0f, 2.0f, 3.0f}) {
        syncValue(SyncTrack::Part) = part;
        drawFrame(30.0f);
    }
    EXPECT_EQ(console.text().find("no part selected"), std::string::npos);
}

}  // namespace
