// The effect system's camera: built from the client game's view with its
// five frustum planes (six with a far plane), the sphere tests every cull
// of effects uses, and the three operations on effect frames (quaternion,
// then origin).
#pragma once

#include <cstdint>

#include "effects/fx_system.h"

// What the camera is built from: the client game's view origin, its axis
// rows (forward, left, up), the tangents of half its horizontal and
// vertical fields of view, and the view values the camera carries along.
struct FxCameraView {
  float origin[3];
  float axis[3][3];
  float tanHalfFov[2];
  float viewOffset[3];
  float zNear;
};

// Planes 0 (forward), 1 and 2 (the sides), 3 and 4 (top and bottom), and
// with farDistance > 0 plane 5 facing back from the far distance.
void FX_BuildCamera(const FxCameraView* view, float farDistance, uint32_t viewModeFlags, FxCamera* out);
// True when the sphere lies outside one of the first planeCount planes
// (dot(point, normal) - distance + radius <= 0); planes are tested in order.
bool FX_CullSphereByPlanes(const float (*planes)[4], uint32_t planeCount, const float* point, float radius);
bool FX_CullSphere(const FxCamera* camera, uint32_t planeCount, const float* point, float radius);

// The conjugate quaternion and the negated origin turned by it.
void FX_InvertFrame(const FxSpatialFrame* frame, FxSpatialFrame* out);
// a expressed in the frame b: quaternion QuatMultiply(a, b), origin b's
// quaternion applied to a's origin plus b's origin. out may be a or b.
void FX_MultiplyFrames(const FxSpatialFrame* a, const FxSpatialFrame* b, FxSpatialFrame* out);
void FX_IdentityFrame(FxSpatialFrame* out);
