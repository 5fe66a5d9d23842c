// Scene-entity visibility marks and the motion-blur rule.
#include "renderer/front/r_entity_vis.h"

#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_quat.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_ent.h"

namespace {

// "r_postAA" values whose resolve needs the velocity of every entity.
constexpr int32_t POST_AA_SMAA_T2X = 3;
constexpr int32_t POST_AA_FILMIC_SMAA_T2X = 5;

enum MotionBlurMode : int32_t {
  MB_OFF = 0,
  MB_SCRIPT_ENABLED_ONLY = 1,
  MB_ALL = 2,
  MB_ALL_BUT_SCRIPT_DISABLED = 3,
};

int32_t dvarInt(dvar* d, int32_t fallback) { return d ? Dvar_GetInt(d) : fallback; }

// The distance is positive on the visible side of the plane, so the callers below read a result of
// 0 or less as behind it.
float planeDist(const DpvsPlane& p, const float* point) {
  return point[0] * p.normal[0] + point[1] * p.normal[1] + point[2] * p.normal[2] + p.dist;
}

// One plane with the whole sphere behind it is enough. With normal (1, 0, 0), dist -10, a centre
// at x = 4 and radius 5, the sum is 4 - 10 + 5 = -1, so it is outside. A sphere that only touches
// the plane (sum 0) counts as outside too, and one that straddles two planes near a corner is
// kept.
bool sphereOutside(const CullFrustum& f, const float* centre, float radius) {
  for (uint32_t i = 0; i < f.planeCount; ++i)
    if (planeDist(f.planes[i], centre) + radius <= 0.0f) return true;
  return false;
}

// Outside when the box's corner farthest along some plane's normal is
// still behind it.
bool boxOutside(const CullFrustum& f, const float* centre, const float* halfSize) {
  for (uint32_t i = 0; i < f.planeCount; ++i) {
    const DpvsPlane& p = f.planes[i];
    // The box's half extent along the normal. A normal of (0.6, 0.8, 0) and half sizes (10, 5, 2)
    // give 6 + 4 + 0 = 10, so the box is dropped once its centre lies 10 or more behind the plane.
    const float reach = std::fabs(p.normal[0]) * halfSize[0] + std::fabs(p.normal[1]) * halfSize[1] +
                        std::fabs(p.normal[2]) * halfSize[2];
    if (planeDist(p, centre) + reach <= 0.0f) return true;
  }
  return false;
}

// The world box of a brush model placed by the scene record: its local
// box turned by the record's rotation (the box around the turned box).
void brushWorldBox(const GfxSceneBrush& b, float* centre, float* halfSize) {
  Axis axis;
  UnitQuatToAxis(b.quat, axis);
  const float* c = b.bmodel->localCenter;
  const float* h = b.bmodel->localHalfSize;
  for (int32_t j = 0; j < 3; ++j) {
    centre[j] = b.origin[j];
    halfSize[j] = 0.0f;
    for (int32_t i = 0; i < 3; ++i) {
      // Row i of the axis is local axis i in world space. The local centre is turned along with
      // the box, since a brush model's box need not be centred on its origin.
      centre[j] += c[i] * axis[i][j];
      // Absolute values keep the contributions of the three axes from cancelling, so the result
      // encloses the turned box. Half sizes of 10 by 10 turned by 45 degrees give about 14.1 on
      // both axes.
      halfSize[j] += h[i] * std::fabs(axis[i][j]);
    }
  }
}

void markOutside(uint8_t* vis, uint32_t entityNum) {
  if (entityNum < uint32_t(R_GetSceneBufferParms().entityCount)) vis[entityNum] = R_ENTITY_VIS_OUTSIDE;
}

}  // namespace

uint32_t R_ApplyMotionBlurRule(uint32_t renderFlags) {
  const int32_t postAA = dvarInt(rdv.r_postAA, 0);
  // The test is a range, so the value 4 between the two named modes forces the bit as well. It
  // comes first because these modes override the motion-blur dvars.
  if (postAA >= POST_AA_SMAA_T2X && postAA <= POST_AA_FILMIC_SMAA_T2X) return renderFlags | RF_MOTION_BLUR;
  // A limit of 0 turns blur off whatever r_mbEnable holds. Before the dvars are registered the
  // fallbacks apply: limit 2 does not force it off, but the missing mode does.
  const int32_t mode = dvarInt(rdv.r_mbLimit, 2) == 0 ? MB_OFF : dvarInt(rdv.r_mbEnable, MB_OFF);
  switch (mode) {
    case MB_OFF:
      return renderFlags & ~RF_MOTION_BLUR;
    case MB_ALL:
      return renderFlags | RF_MOTION_BLUR;
    case MB_ALL_BUT_SCRIPT_DISABLED:
      return renderFlags ^ RF_MOTION_BLUR;  // the caller's bit means disabled
    default:
      return renderFlags;
  }
}

void R_ClearEntityVisibility() {
  if (!R_SceneBuffersReady()) return;
  const size_t bytes = size_t(R_GetSceneBufferParms().entityCount);
  for (int32_t v = 0; v < R_SCENE_VIS_VIEWS; ++v)
    if (uint8_t* vis = R_GetSceneEntVisBytes(v)) std::memset(vis, 0, bytes);
}

void R_MarkSceneEntsOutsideFrustum(GfxViewInfo* viewInfo, int32_t frustumCount) {
  // The buffers must be ready before the scene arrays are read and before markOutside takes its
  // bound from their entity count.
  if (!viewInfo || !R_SceneBuffersReady()) return;
  if (viewInfo->viewIndex < 0 || viewInfo->viewIndex >= CULL_VIEW_SLOTS) return;
  if (frustumCount > CULL_FRUSTUMS_PER_VIEW) frustumCount = CULL_FRUSTUMS_PER_VIEW;
  const GfxSceneEntity* dobjs = R_GetSceneDObjs();
  const GfxSceneModel* models = R_GetSceneModels();
  const GfxSceneBrush* brushes = R_GetSceneBrushes();
  const uint32_t dobjCount = R_GetSceneDObjCount();
  const uint32_t modelCount = R_GetSceneModelCount();
  const uint32_t brushCount = R_GetSceneBrushCount();
  for (int32_t k = 0; k < frustumCount; ++k) {
    const CullFrustum* f = R_GetCullFrustum(viewInfo->viewIndex, k);
    // k picks both the culling record in the view's slot and the visibility array. The array does
    // not depend on viewIndex, so views in different slots write to the same arrays.
    uint8_t* vis = R_GetSceneEntVisBytes(k);
    if (!f || !vis || f->planeCount == 0) continue;
    // A DObj without a model instance has no bounds to test.
    for (uint32_t i = 0; i < dobjCount; ++i) {
      const GfxSceneEntity& e = dobjs[i];
      if (e.obj && boxOutside(*f, e.cullCentre, e.cullHalfSize)) markOutside(vis, R_SceneEntityNum(e.packed));
    }
    for (uint32_t i = 0; i < modelCount; ++i) {
      const GfxSceneModel& m = models[i];
      if (sphereOutside(*f, m.origin, m.radius)) markOutside(vis, R_SceneEntityNum(m.packed));
    }
    for (uint32_t i = 0; i < brushCount; ++i) {
      const GfxSceneBrush& b = brushes[i];
      // A brush record without a model has no local box to turn, so its byte stays as it was.
      if (!b.bmodel) continue;
      float centre[3], halfSize[3];
      brushWorldBox(b, centre, halfSize);
      if (boxOutside(*f, centre, halfSize)) markOutside(vis, b.entityNum);
    }
  }
}

void R_MarkEntityVisibleForView(int32_t entityNum, int32_t viewKind) {
  uint8_t* vis = R_GetSceneEntVisBytes(viewKind);
  if (!vis || entityNum < 0 || entityNum >= R_GetSceneBufferParms().entityCount) return;
  // Several threads may mark the same entity. They all store the same value and nothing else is
  // published through it, so relaxed order is enough. The store is unconditional and also replaces
  // an outside mark made earlier.
  __atomic_store_n(&vis[entityNum], R_ENTITY_VIS_SEEN, __ATOMIC_RELAXED);
}
