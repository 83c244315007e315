#include "demo/head_scene.h"

#include <cmath>

#include "demo/content.h"
#include "demo/overlays.h"
#include "gfx/host.h"
#include "gfx/quad.h"
#include "math/camera.h"
#include "math/transform.h"

namespace {

// Packed A8R8G8B8 bytes to the floats colorFromArgb gives, at compile time.
constexpr float kByte = 0.003921569f;

const char* const kHeadPartMeshes[6] = {"g1", "g2", "g3", "g4", "g5", "g6"};

constexpr double kPi = 3.1415927410125732;  // pi rounded to single precision
constexpr float kCameraRadius = 4.5f;
constexpr float kHeadFov = 1.0471976f;  // 60 degrees

void headStates() {
    setCullAndDepth(D3DCULL_CCW, 1);
    setBlend(0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
}

// Places HeadCamera on its circle and looks at the head's centre, with the back buffer's aspect.
void placeHeadCamera(float angleDegrees) {
    const float theta = (float)((double)angleDegrees * kPi * 2.0 / 360.0);
    const float x = (float)(std::sin((double)theta) * kCameraRadius);
    const float z = (float)(std::cos((double)theta) * kCameraRadius);
    HeadCamera.setView(D3DXVECTOR3(x, 0.0f, z), D3DXVECTOR3(0.0f, 0.3f, 0.0f), kHeadFov);
    HeadCamera.aspect = (float)WIDTH / (float)HEIGHT;
    HeadCamera.up = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
}

// Sets one part's matrices, camera and colour on the effect and draws its mesh.
void drawHeadPart(ID3DXEffect* effect, int part) {
    const Mesh* mesh = headMeshes.find(kHeadPartMeshes[part]);
    const D3DXMATRIX world = mesh ? meshTransform(*mesh, 0.0f) : identityMatrix();
    const D3DXMATRIX worldViewProjection = multiply(world, HeadCamera.viewProjectionMatrix());
    const D3DXMATRIX worldView = multiply(world, HeadCamera.viewMatrix());
    const float eye[3] = {HeadCamera.eye.x, HeadCamera.eye.y, HeadCamera.eye.z};
    effect->SetMatrix("matWorldViewProjection", &worldViewProjection);
    effect->SetMatrix("matWorldView", &worldView);
    effect->SetMatrix("matWorld", &world);
    effect->SetFloatArray("CameraPosition", eye, 3);
    effect->SetFloatArray("DiffuseColor", kHeadPartColors[part], 4);
    if (part == 0)
        effect->SetTexture("tex0", loadingTextures.find("eyes"));
    effect->CommitChanges();
    if (mesh)
        mesh->draw();
}

// The eyes through pass 1 with their texture, then the other five parts through pass 0.
void drawHead() {
    headEffects.setCurrentRef("pig");
    ID3DXEffect* effect = headEffects.current();
    if (!effect)
        return;  // "pig" is missing: its lookup has been reported; the head is left out
    headEffects.begin(1, nullptr);
    drawHeadPart(effect, 0);
    headEffects.end(nullptr);
    headEffects.begin(0, nullptr);
    for (int part = 1; part < 6; ++part)
        drawHeadPart(effect, part);
    headEffects.end(nullptr);
}

}  // namespace

const float kHeadPartColors[6][4] = {
    {1.0f, 0.0f, 0.0f, 0.0f},
    {0xB2 * kByte, 0x91 * kByte, 0x80 * kByte, 0.0f},
    {0xB2 * kByte, 0x91 * kByte, 0x80 * kByte, 0.0f},
    {0.0f, 0.0f, 0.0f, 0.0f},
    {0x7F * kByte, 0x77 * kByte, 0x4E * kByte, 0.0f},
    {0x7F * kByte, 0x77 * kByte, 0x4E * kByte, 0.0f},
};

void drawHeadScene(float angleDegrees) {
    d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    placeHeadCamera(angleDegrees);
    headStates();
    drawTextureLetterboxed(loadingTextures.find("loady"));
    headStates();
    drawHead();
}
