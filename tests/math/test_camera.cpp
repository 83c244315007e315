/*
 * Checks the Camera's default fields and its matrices: an up vector along -y mirrors x and y on
 * screen against +y, and view times projection puts the looked-at point at the picture's centre,
 * inside the depth range.
 */
#include "math/camera.h"

#include <gtest/gtest.h>

TEST(Camera, DefaultsPointUpDownTheYAxis) {
    Camera c;
    EXPECT_EQ(c.up.y, -1.0f);
    EXPECT_EQ(c.zNear, 0.2f);
    EXPECT_EQ(c.zFar, 1000.0f);
    EXPECT_EQ(c.aspect, 1.7777778f);
    EXPECT_EQ(c.fov, 0.0f);
}

TEST(Camera, UpsideDownUpReversesBothScreenAxes) {
    Camera down, upright;
    down.setView({0, 0, -5}, {0, 0, 0}, 1.0f);
    upright = down;
    upright.up = D3DXVECTOR3(0, 1, 0);
    D3DXVECTOR3 p(1, 2, 0), a, b;
    D3DXMATRIX vd = down.viewMatrix(), vu = upright.viewMatrix();
    D3DXVec3TransformCoord(&a, &p, &vd);
    D3DXVec3TransformCoord(&b, &p, &vu);
    // Flipping up reverses both the right and the up axis of the view, while the line of sight
    // stays, so depth is unchanged.
    EXPECT_NEAR(a.x, -b.x, 1e-6f);
    EXPECT_NEAR(a.y, -b.y, 1e-6f);
    EXPECT_NEAR(a.z, b.z, 1e-6f);

    // view * projection puts the looked-at point in the middle of the picture.
    D3DXMATRIX vp = upright.viewProjectionMatrix();
    D3DXVECTOR3 centre(0, 0, 0), c;
    D3DXVec3TransformCoord(&c, &centre, &vp);
    EXPECT_NEAR(c.x, 0.0f, 1e-6f);
    EXPECT_NEAR(c.y, 0.0f, 1e-6f);
    // Depth strictly between 0 and 1 means the target, 5 units from the eye, lies between zNear
    // 0.2 and zFar 1000.
    EXPECT_GT(c.z, 0.0f);
    EXPECT_LT(c.z, 1.0f);
}
