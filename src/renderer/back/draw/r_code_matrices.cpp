// Derived code matrices and the matrix setters.
#include "renderer/back/draw/r_code_matrices.h"

#include <cstring>

#include "core/math/math_matrix.h"
#include "core/math/math_quat.h"
#include "renderer/back/draw/r_target_binding.h"

namespace {

// Computes the matrices that shaders read from the source state, and writes the world, previous
// world and head rotation inputs. R_DeriveCodeMatrixBase picks the derivation by matrix group and
// then records the group's version as the one the result belongs to. A derivation that builds on
// another derived matrix fetches it through current, which refreshes it first. Vectors are rows
// here, so translation sits in row 3 and products read left to right, world before view before
// projection. Placements are stored relative to the eye, which is why the lookup matrices add the
// eye back.
Mat44 g_outdoor = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// There is no range check: the id must lie within the code matrices.
Mat44& slot(GfxSourceState* s, uint32_t id) { return s->matrices[id - R_CODE_MATRIX_FIRST]; }
// The id of a group's variant 0, the one derived directly.
uint32_t baseOf(uint32_t group) { return R_CODE_MATRIX_FIRST + group * R_CODE_MATRIX_VARIANTS; }
void copy44(const Mat44 in, Mat44 out) { std::memcpy(out, in, sizeof(Mat44)); }
bool depthHack(const GfxSourceState* s) { return (s->stateFlags & R_SOURCE_DEPTH_HACK) != 0; }

// A current matrix of another group, brought up to date first.
const Mat44& current(GfxSourceState* s, uint32_t id) {
  R_GetCodeMatrix(s, id, 0);
  return slot(s, id);
}

// World matrix `set`, eye-relative when drawing a 3D camera whose world
// matrices hold absolute positions.
void worldOf(GfxSourceState* s, uint32_t set, Mat44 out) {
  // Each object set takes three consecutive groups, hence the factor 3. The matrix is copied
  // because the eye is subtracted from the copy; the stored one must keep its absolute position.
  copy44(slot(s, baseOf(R_MATRIX_GROUP_WORLD + 3 * set)), out);
  if (s->viewMode == R_VIEW_MODE_3D && s->eyeRelativeWorldSet)
    for (int c = 0; c < 3; ++c) out[3][c] -= s->viewParms.origin[c];
}

void placementMatrix(const GfxPlacement* p, float scale, const float* eye, Mat44 out) {
  Axis axis;
  QuatToAxis(p->quat, axis);
  // The eye is subtracted before the matrix is built: an origin of 1000 seen from 990 is stored as
  // 10, which keeps float precision near the viewer.
  const float origin[3] = {p->origin[0] - eye[0], p->origin[1] - eye[1], p->origin[2] - eye[2]};
  MatrixSet44(out, origin, axis, scale);
}

}  // namespace

void R_SetWorldOutdoorTransform(const Mat44 transform) {
  if (transform)
    copy44(transform, g_outdoor);
  else
    MatrixIdentity44(g_outdoor);
}

void R_DeriveProjectionMatrix(GfxSourceState* s) {
  Mat44& out = slot(s, CONST_SRC_CODE_PROJECTION_MATRIX);
  copy44(s->viewParms.projectionMatrix, out);
  // Changes one depth term in the derived copy; the view parameters keep the ordinary projection.
  if (depthHack(s)) out[3][2] = s->depthHackProjectionTerm;
}

void R_DeriveViewProjectionMatrix(GfxSourceState* s) {
  if (!depthHack(s)) {
    copy44(s->viewParms.viewProjectionMatrix, slot(s, CONST_SRC_CODE_VIEW_PROJECTION_MATRIX));
    return;
  }
  Mat44 projection;
  // The ready-made product in the view parameters lacks the changed depth term, so it is rebuilt
  // from the derived projection.
  copy44(current(s, CONST_SRC_CODE_PROJECTION_MATRIX), projection);
  MatrixMultiply44(s->viewParms.viewMatrix, projection, slot(s, CONST_SRC_CODE_VIEW_PROJECTION_MATRIX));
}

void R_DeriveShadowLookupMatrix(GfxSourceState* s, uint32_t k) {
  if (k >= 4) return;
  const Mat44& in = s->shadowLookupInput[k];
  Mat44& out = slot(s, baseOf(R_MATRIX_GROUP_SHADOW_LOOKUP + k));
  copy44(in, out);
  const float* e = s->eyeOrigin;
  // Equals a translation by the eye followed by the input matrix, so the result accepts
  // eye-relative positions. With an identity input and the eye at 10, 20, 30, row 3 becomes 10,
  // 20, 30, 1.
  for (int c = 0; c < 4; ++c) out[3][c] = e[0] * in[0][c] + e[1] * in[1][c] + e[2] * in[2][c] + in[3][c];
}

void R_DeriveWorldOutdoorLookupMatrix(GfxSourceState* s) {
  Mat44 t;
  MatrixIdentity44(t);
  for (int c = 0; c < 3; ++c) t[3][c] = s->eyeOrigin[c];
  Mat44& out = slot(s, CONST_SRC_CODE_WORLD_OUTDOOR_LOOKUP_MATRIX);
  MatrixMultiply44(t, g_outdoor, out);
  // The lookup sits 32 units below the eye, along the view's own axis.
  const Mat44& inverseView = current(s, CONST_SRC_CODE_INVERSE_VIEW_MATRIX);
  // The w of 0 makes this a direction, so the inverse view turns it without adding its
  // translation.
  const float down[4] = {0.0f, 0.0f, -32.0f, 0.0f};
  float v[4], o[4];
  for (int c = 0; c < 4; ++c)
    v[c] = down[0] * inverseView[0][c] + down[1] * inverseView[1][c] + down[2] * inverseView[2][c] +
           down[3] * inverseView[3][c];
  for (int c = 0; c < 4; ++c)
    o[c] = v[0] * g_outdoor[0][c] + v[1] * g_outdoor[1][c] + v[2] * g_outdoor[2][c] + v[3] * g_outdoor[3][c];
  // Shifts just the translation row. With identity inverse view and outdoor matrices and an eye at
  // height 100, the z term goes from 100 to 68.
  for (int c = 0; c < 4; ++c) out[3][c] += o[c];
}

void R_DeriveWorldViewMatrix(GfxSourceState* s, uint32_t set) {
  if (set >= R_OBJECT_MATRIX_SETS) return;
  Mat44 world;
  worldOf(s, set, world);
  MatrixMultiply44(world, s->viewParms.viewMatrix, slot(s, baseOf(R_MATRIX_GROUP_WORLD_VIEW + 3 * set)));
}

void R_DeriveWorldViewProjectionMatrix(GfxSourceState* s, uint32_t set) {
  if (set >= R_OBJECT_MATRIX_SETS) return;
  Mat44 world, viewProjection;
  worldOf(s, set, world);
  // World-view-projection must use the same altered depth as the view-projection matrix, so the
  // derived one is fetched under the depth hack; otherwise the view parameters' product serves
  // directly.
  if (depthHack(s))
    copy44(current(s, CONST_SRC_CODE_VIEW_PROJECTION_MATRIX), viewProjection);
  else
    copy44(s->viewParms.viewProjectionMatrix, viewProjection);
  MatrixMultiply44(world, viewProjection, slot(s, baseOf(R_MATRIX_GROUP_WORLD_VIEW_PROJECTION + 3 * set)));
}

void R_DeriveCodeMatrixBase(GfxSourceState* s, uint32_t baseId) {
  // Accepts base ids alone; other variants of a group are ignored, as are ids outside the matrix
  // range.
  if (baseId < R_CODE_MATRIX_FIRST || baseId >= R_CODE_CONSTANT_COUNT || R_MatrixVariant(baseId) != 0) return;
  const uint32_t g = R_MatrixGroup(baseId);
  switch (g) {
    case R_MATRIX_GROUP_VIEW: copy44(s->viewParms.viewMatrix, slot(s, baseId)); break;
    case R_MATRIX_GROUP_PROJECTION: R_DeriveProjectionMatrix(s); break;
    case R_MATRIX_GROUP_VIEW_PROJECTION: R_DeriveViewProjectionMatrix(s); break;
    case 3: case 4: case 5: case 6: R_DeriveShadowLookupMatrix(s, g - R_MATRIX_GROUP_SHADOW_LOOKUP); break;
    case R_MATRIX_GROUP_WORLD_OUTDOOR_LOOKUP: R_DeriveWorldOutdoorLookupMatrix(s); break;
    case R_MATRIX_GROUP_PREV_FRAME_WORLD:
    case 9: case 12: case 15: break;  // written, never derived
    default:
      // The offset from the first world group gives the set when divided by 3 and the kind as its
      // remainder: offset 4 is the world-view matrix of set 1, offset 5 its world-view-projection.
      if ((g - R_MATRIX_GROUP_WORLD) % 3 == 1)
        R_DeriveWorldViewMatrix(s, (g - R_MATRIX_GROUP_WORLD) / 3);
      else
        R_DeriveWorldViewProjectionMatrix(s, (g - R_MATRIX_GROUP_WORLD) / 3);
      break;
  }
  // Comes after the derivation and marks the base as up to date with its group, for the groups
  // that are written directly as well.
  s->constVersions[baseId] = s->matrixVersions[g];
}

// ===========================================================================
// Setters
// ===========================================================================

void R_SetWorldMatrixFromPlacement(GfxSourceState* s, const GfxPlacement* p, float scale, uint32_t k) {
  float* m = R_GetObjectMatrixForWrite(s, k);
  // A null answer means that no matrix can be written for k, and the call changes nothing.
  if (!m) return;
  Mat44 out;
  placementMatrix(p, scale, s->eyeOrigin, out);
  std::memcpy(m, out, sizeof(Mat44));
}

void R_SetWorldMatrix(GfxSourceState* s, const GfxPlacement* p) { R_SetWorldMatrixFromPlacement(s, p, p->scale, 0); }
void R_SetWorldMatrixUnscaled(GfxSourceState* s, const GfxPlacement* p) { R_SetWorldMatrixFromPlacement(s, p, 1.0f, 0); }
void R_SetWorldMatrixK(GfxSourceState* s, const GfxPlacement* p, uint32_t k) {
  R_SetWorldMatrixFromPlacement(s, p, p->scale, k);
}

void R_SetPrevWorldMatrixCached(GfxSourceState* s, const GfxPlacement* p) {
  // The flag keeps the first call from matching a cache that was never filled. The comparison is
  // by bytes, so 0 and -0 count as different and merely cause another write.
  if (s->prevWorldPlacementSet && std::memcmp(&s->prevWorldPlacement, p, sizeof(*p)) == 0) return;
  s->prevWorldPlacement = *p;
  s->prevWorldPlacementSet = 1;
  // The write access advances group 8 and marks the base current.
  float* m = R_GetPrevWorldMatrixForWrite(s);
  Mat44 out;
  // Relative to the previous frame's eye, unlike the current world matrices, which use eyeOrigin.
  placementMatrix(p, p->scale, s->prevEyeOrigin, out);
  std::memcpy(m, out, sizeof(Mat44));
}

void R_SetHeadRotationMatrix(GfxSourceState* s, const float* q) {
  // An unchanged rotation leaves the constants and their versions alone.
  if (std::memcmp(s->headRotation, q, sizeof(s->headRotation)) == 0) return;
  std::memcpy(s->headRotation, q, sizeof(s->headRotation));
  Axis axis;
  QuatToAxis(q, axis);
  for (uint32_t r = 0; r < 3; ++r) {
    float* v = s->input.consts[CONST_SRC_CODE_HEAD_ROT_MAT_R0 + r];
    v[0] = axis[r][0], v[1] = axis[r][1], v[2] = axis[r][2], v[3] = 0.0f;
    // Each row is a constant of its own, so each needs its version raised after the write.
    R_RaiseConstVersion(s, CONST_SRC_CODE_HEAD_ROT_MAT_R0 + r);
  }
}

void R_SetCodeConstantZeroOne(GfxSourceState* s, uint32_t id) {
  // Matrix ids lie outside the vector constants and are refused, which also keeps the index in
  // range.
  if (id >= R_CODE_VECTOR_COUNT) return;
  float* v = s->input.consts[id];
  v[0] = 0.0f, v[1] = 0.0f, v[2] = 1.0f, v[3] = 1.0f;
  R_RaiseConstVersion(s, id);
}
