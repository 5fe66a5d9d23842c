#include "renderer/back/draw/r_model_instances.h"

#include <cmath>
#include <cstring>

namespace {

// The eye in the instances' fixed point, truncated toward zero.
int32_t eyeFixed(float e) { return int32_t(std::trunc(double(e) * R_INSTANCE_FIXED_ONE)); }

// Origin minus eye in 32-bit integers (wrapping, as the fixed point does).
float fixedDelta(int32_t origin, int32_t eye) {
  const int32_t d = int32_t(uint32_t(origin) - uint32_t(eye));
  return float(double(d) * R_INSTANCE_FIXED_INV);
}

}  // namespace

void R_BuildInstanceMatrix(float out[4][4], const GfxInstanceTransform& t, const float axisScale[4],
                           const float eye[4]) {
  // Double products, one rounding to f32 per element: the axis terms
  // cancel for near-axial rotations, where f32 sums lose the low bits.
  const double x = t.rotation[0], y = t.rotation[1], z = t.rotation[2], w = t.rotation[3];
  const double xx = x * x, yy = y * y, zz = z * z;
  const double xy = x * y, xz = x * z, yz = y * z, xw = x * w, yw = y * w, zw = z * w;
  const double axes[3][3] = {{1.0 - 2.0 * (yy + zz), 2.0 * (xy + zw), 2.0 * (xz - yw)},
                             {2.0 * (xy - zw), 1.0 - 2.0 * (xx + zz), 2.0 * (yz + xw)},
                             {2.0 * (xz + yw), 2.0 * (yz - xw), 1.0 - 2.0 * (xx + yy)}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[r][c] = float(axes[r][c] * double(axisScale[c]));
    out[r][3] = float(0.0 * double(axisScale[3]));
  }
  for (int c = 0; c < 3; ++c) out[3][c] = fixedDelta(t.origin[c], eyeFixed(eye[c]));
  out[3][3] = float(std::trunc(-double(eye[3]) * R_INSTANCE_FIXED_ONE) * R_INSTANCE_FIXED_INV);
}

void R_TransposeInstanceMatrix(const float in[4][4], float out[4][4]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) out[r][c] = in[c][r];
  out[3][0] = out[3][1] = out[3][2] = 0.0f;
  out[3][3] = 1.0f;
}

bool R_ModelColorClassKeepsList(uint32_t modelColorClass) {
  switch (modelColorClass) {
    case 2: case 4: case 6: case 8: case 10: case 12: case 26: case 28: case 30:
      return true;
    default:
      return false;
  }
}

GfxInstanceBatchMasks R_MaterialKeyedMasks(uint32_t modelColorClass) {
  const uint64_t keyed = ~((uint64_t(1) << 24) - 1);
  return {R_ModelColorClassKeepsList(modelColorClass) ? keyed | 0xFFFFu : keyed, ~uint64_t(0)};
}

bool R_EntityInfoBreaksBatch(const GfxEntityDrawInfo& a, const GfxEntityDrawInfo& b) {
  if ((a.flags ^ b.flags) & R_ENTITY_INFO_BATCH_FLAGS) return true;
  if (a.flags & R_ENTITY_INFO_MODEL_COLOR) {
    if (std::memcmp(a.modelColorData, b.modelColorData, sizeof a.modelColorData) != 0) return true;
    if (a.modelColorLast != b.modelColorLast) return true;
  }
  if (a.colorTransform[0] != b.colorTransform[0] || a.colorTransform[1] != b.colorTransform[1]) return true;
  // Written as "not equal" so that a NaN on either side is a difference.
  if (!(a.timeOffset == b.timeOffset) || !(a.scriptParm == b.scriptParm)) return true;
  return a.packedColor != b.packedColor;
}
