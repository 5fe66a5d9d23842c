// The effect camera and the frame operations.
#include "effects/fx_camera.h"

#include <cmath>
#include <cstring>

#include "core/math/math_quat.h"
#include "core/math/math_vector.h"

namespace {


// (t × f + sign × side) / sqrt(1 + t²), its distance taken at the origin.
void sidePlane(const float* f, const float* side, float t, float sign, const float* origin, float* plane) {
  // Divides by the length of t × f + side, which is sqrt(1 + t²) only while f and side are unit
  // length and at right angles. With t = 1 the scale is about 0.707.
  const float scale = 1.0f / std::sqrt(1.0f + t * t);
  for (int32_t i = 0; i < 3; ++i) plane[i] = (t * f[i] + sign * side[i]) * scale;
  plane[3] = Vec3Dot(plane, origin);
}

}  // namespace

// The side planes all pass through the view origin with normals pointing inward, so a point in
// view has a positive distance to each of them. The axis rows must be orthonormal for those
// distances to be true lengths.
void FX_BuildCamera(const FxCameraView* view, float farDistance, uint32_t viewModeFlags, FxCamera* out) {
  const float* o = view->origin;
  const float* f = view->axis[0];
  const float* l = view->axis[1];
  const float* u = view->axis[2];
  std::memcpy(out->origin, o, sizeof(out->origin));
  std::memcpy(out->frustum[0], f, 3 * sizeof(float));
  out->frustum[0][3] = Vec3Dot(f, o);
  sidePlane(f, l, view->tanHalfFov[0], 1.0f, o, out->frustum[1]);
  sidePlane(f, l, view->tanHalfFov[0], -1.0f, o, out->frustum[2]);
  sidePlane(f, u, view->tanHalfFov[1], 1.0f, o, out->frustum[3]);
  sidePlane(f, u, view->tanHalfFov[1], -1.0f, o, out->frustum[4]);
  if (farDistance > 0.0f) {
    for (int32_t i = 0; i < 3; ++i) out->frustum[5][i] = -f[i];
    // A point at depth d along f gets the distance farDistance - d. With farDistance 1000 and d =
    // 1200 that is -200, so a sphere of radius 200 is culled and one of 201 is kept.
    out->frustum[5][3] = -Vec3Dot(f, o) - farDistance;
    out->frustumPlaneCount = 6;
  } else {
    // Plane 5 is not written here, so tests on this camera must stay within frustumPlaneCount.
    out->frustumPlaneCount = 5;
  }
  std::memcpy(out->axis, view->axis, sizeof(out->axis));
  out->viewModeFlags = viewModeFlags;
  std::memcpy(out->viewOffset, view->viewOffset, sizeof(out->viewOffset));
  out->tanHalfFov[0] = view->tanHalfFov[0];
  out->tanHalfFov[1] = view->tanHalfFov[1];
  out->zNear = view->zNear;
  out->isValid = 1;
}

bool FX_CullSphereByPlanes(const float (*planes)[4], uint32_t planeCount, const float* point, float radius) {
  for (uint32_t i = 0; i < planeCount; ++i)
    if (Vec3Dot(point, planes[i]) - planes[i][3] + radius <= 0.0f) return true;
  return false;
}

bool FX_CullSphere(const FxCamera* camera, uint32_t planeCount, const float* point, float radius) {
  if (planeCount > static_cast<uint32_t>(FX_CAMERA_PLANE_LIMIT)) planeCount = FX_CAMERA_PLANE_LIMIT;
  return FX_CullSphereByPlanes(camera->frustum, planeCount, point, radius);
}

// The conjugate is the inverse only for a unit quaternion. Both results are built in locals first,
// so out may be frame itself.
void FX_InvertFrame(const FxSpatialFrame* frame, FxSpatialFrame* out) {
  const float conj[4] = {-frame->quat[0], -frame->quat[1], -frame->quat[2], frame->quat[3]};
  const float negOrigin[3] = {-frame->origin[0], -frame->origin[1], -frame->origin[2]};
  float origin[3];
  QuatTransform(conj, negOrigin, origin);
  std::memcpy(out->quat, conj, sizeof(conj));
  std::memcpy(out->origin, origin, sizeof(origin));
}

void FX_MultiplyFrames(const FxSpatialFrame* a, const FxSpatialFrame* b, FxSpatialFrame* out) {
  float quat[4], origin[3];
  QuatMultiply(a->quat, b->quat, quat);
  QuatTransform(b->quat, a->origin, origin);
  for (int32_t i = 0; i < 3; ++i) origin[i] += b->origin[i];
  std::memcpy(out->quat, quat, sizeof(quat));
  std::memcpy(out->origin, origin, sizeof(origin));
}

void FX_IdentityFrame(FxSpatialFrame* out) {
  *out = FxSpatialFrame{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
}
