/*
 * Defines the two shared cameras and their matrices: a left-handed look-at view from eye, at and
 * up, a left-handed perspective projection from fov, aspect and the depth range, and their
 * product, view first.
 */
#include "math/camera.h"

#include "math/transform.h"

Camera TrackCamera;
Camera HeadCamera;

void Camera::setView(const D3DXVECTOR3& newEye, const D3DXVECTOR3& newAt, float newFov) {
    eye = newEye;
    at = newAt;
    fov = newFov;
}

D3DXMATRIX Camera::viewMatrix() const {
    D3DXMATRIX m = identityMatrix();
    D3DXMatrixLookAtLH(&m, &eye, &at, &up);
    return m;
}

D3DXMATRIX Camera::projectionMatrix() const {
    D3DXMATRIX m = identityMatrix();
    D3DXMatrixPerspectiveFovLH(&m, fov, aspect, zNear, zFar);
    return m;
}

D3DXMATRIX Camera::viewProjectionMatrix() const { return multiply(viewMatrix(), projectionMatrix()); }
