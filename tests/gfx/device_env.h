// One window and Direct3D device for a whole test program, set into the host globals, and
// helpers to read pixels back (console output is watched with StdoutHook).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "gfx/host.h"
#include "pixels.h"
#include "stdout_hook.h"
#include "platform/d3d9.h"

// Back-buffer size of the test device.
inline constexpr int kTestWidth = 64;
inline constexpr int kTestHeight = 64;

// Writes text to a file (a broken or fixed effect, a damaged image...).
void writeTextFile(const std::string& path, const std::string& text);
// A path in the running test's own scratch folder, removed when the test ends.
std::string tempPath(const std::string& name);

// Matrices built by hand, so these tests do not depend on the math library.
inline D3DMATRIX identityMatrix() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}
// Left-handed orthographic projection of a width x height box, depth 0 to 100000.
inline D3DMATRIX orthoMatrixLH(float width, float height) {
    D3DMATRIX m{};
    m._11 = 2.0f / width;
    m._22 = 2.0f / height;
    m._33 = 1.0f / 100000.0f;
    m._44 = 1.0f;
    return m;
}

// The test effect (tests/fixtures/gfx_test.fx): pass 0 solid DiffuseColor, pass 1 tex0 point-sampled.
inline constexpr const char* kTestEffectPath = "tests/fixtures/gfx_test.fx";
