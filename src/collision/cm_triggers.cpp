// Trigger models: convex hulls (axis-aligned boxes cut by slabs) of the map
// entities, the addon entities and the world's areas; which contents hold a
// point, and whether an entity's capsule touches a trigger standing or
// moving. Every containment test is strict: a point on a face is outside,
// and so is a point that is not a number.
#include <cmath>

#include "collision/cm_local.h"
#include "core/error.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"

namespace {


// The set that holds trigger model `index`, and the model's index in it.
const CmTriggerSet* triggerSetOf(uint32_t index, uint32_t* local) {
  const uint32_t mapCount = CM_GetTriggerModelCount();
  if (index < mapCount) {
    *local = index;
    return &g_cm.map.mapEnts->triggers;
  }
  const AddonMapEnts* addon = g_cm.addon;
  const uint32_t addonCount = addon ? addon->triggers.modelCount : 0;
  // Index is at least mapCount here, so the subtraction cannot wrap: with 10 map models and 4 from
  // the addon, index 12 becomes 2 and index 14 is refused. Without an addon the count is 0, and
  // the code relies on Com_Error not returning before addon is followed.
  if (index - mapCount >= addonCount)
    Com_Error(ERR_DROP, "\x1f" "trigger model %u beyond the map's %u and the addon's %u", index, mapCount, addonCount);
  *local = index - mapCount;
  return &addon->triggers;
}

bool pointInHull(const CmTriggerSet& set, const CmTriggerHull& hull, const float* p) {
  // Written as !(a < b) and not as a >= b, because a comparison with NaN is false and has to end
  // as outside. With midpoint 10 and half size 4, 13.9 passes and 14 fails.
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(p[i] - hull.bounds.midPoint[i]) < hull.bounds.halfSize[i])) return false;
  for (uint32_t k = 0; k < hull.slabCount; ++k) {
    const CmTriggerBand& slab = set.slabs[hull.firstSlab + k];
    if (!(std::fabs(Vec3Dot(p, slab.dir) - slab.midPoint) < slab.halfWidth)) return false;
  }
  return true;
}

uint32_t pointContentsOfModel(const CmTriggerSet& set, const CmTriggerModel& model, const float* p) {
  uint32_t contents = 0;
  for (uint32_t h = 0; h < model.hullCount; ++h) {
    const CmTriggerHull& hull = set.hulls[model.firstHull + h];
    if (pointInHull(set, hull, p)) contents |= hull.contents;
  }
  return contents;
}

// A capsule for the trigger tests: radius half x, cylinder half length
// half z - radius.
struct Capsule {
  float radius;
  float halfLength;
};
// A box of half size 16, 16, 36 becomes radius 16 and half length 20. The y half size is not read,
// and a half length of 0 makes a sphere.
Capsule capsuleOf(const CmBounds* box) { return {box->halfSize[0], box->halfSize[2] - box->halfSize[0]}; }

inline bool pitchedOrRolled(const float* angles) { return angles[0] != 0.0f || angles[2] != 0.0f; }

// Narrows the sweep interval (-1 at the start, 1 at the end) to where the
// capsule centre m + u d lies within `reach` of the plane at distance `mid`
// along dir; false once it is empty.
bool narrowInterval(const float* dir, float mid, float reach, const float* m, const float* d, float* lo, float* hi) {
  const float v = Vec3Dot(dir, d);
  // Solves |dir . (m + u d) - mid| < reach for u. When v is negative, flipping the sign of q keeps
  // (q - reach) / av the lower end. With q 8, reach 5 and av 10 the bounds are 0.3 and 1.3, which
  // the sweep's end cuts to 1.
  const float q = (mid - Vec3Dot(dir, m)) * (v >= 0.0f ? 1.0f : -1.0f);
  const float av = std::fabs(v);
  // Without movement along dir a division would give infinities or NaN, so the distance alone
  // decides and the interval stays as it was.
  if (av == 0.0f) return q - reach < 0.0f && q + reach > 0.0f;
  *lo = CM_Max(*lo, (q - reach) / av);
  *hi = CM_Min(*hi, (q + reach) / av);
  return *lo < *hi;
}

}  // namespace

const CmTriggerModel* CM_GetTriggerModel(uint32_t index) {
  uint32_t local;
  const CmTriggerSet* set = triggerSetOf(index, &local);
  return &set->models[local];
}

uint32_t CM_GetTriggerModelContents(uint32_t index) { return CM_GetTriggerModel(index)->contents; }

const CmTriggerSet* CM_GetTriggerSet(uint32_t index) {
  uint32_t local;
  return triggerSetOf(index, &local);
}

void CM_GetTriggerModelBounds(uint32_t index, CmBounds* outBounds) {
  uint32_t local;
  const CmTriggerSet* set = triggerSetOf(index, &local);
  const CmTriggerModel& model = set->models[local];
  *outBounds = CmBounds{};
  // A model without hulls yields zero bounds; mn and mx are first set by hull 0 and must not be
  // read without it.
  if (model.hullCount == 0) return;
  float mn[3], mx[3];
  for (uint32_t h = 0; h < model.hullCount; ++h) {
    const CmBounds& b = set->hulls[model.firstHull + h].bounds;
    for (int i = 0; i < 3; ++i) {
      const float lo = b.midPoint[i] - b.halfSize[i], hi = b.midPoint[i] + b.halfSize[i];
      mn[i] = h == 0 ? lo : CM_Min(mn[i], lo);
      mx[i] = h == 0 ? hi : CM_Max(mx[i], hi);
    }
  }
  for (int i = 0; i < 3; ++i) {
    // Hulls spanning 0 to 10 and 20 to 40 merge to midpoint 20 and half size 20. Slabs are not
    // considered, so the box can be larger than the solid they leave.
    outBounds->midPoint[i] = (mn[i] + mx[i]) * 0.5f;
    outBounds->halfSize[i] = outBounds->midPoint[i] - mn[i];
  }
}

// The point is used as given: no origin or angles enter here, so the caller has to bring it into
// the model's frame first.
uint32_t CM_TriggerModelPointContents(uint32_t index, const float* localPoint) {
  uint32_t local;
  const CmTriggerSet* set = triggerSetOf(index, &local);
  return pointContentsOfModel(*set, set->models[local], localPoint);
}

bool CM_PointInAreaTrigger(uint32_t areaTriggerModel, const float* point) {
  const CmTriggerSet& set = g_cm.map.areaTriggers;
  if (areaTriggerModel >= set.modelCount)
    Com_Error(ERR_DROP, "\x1f" "area trigger model %u beyond the map's %u", areaTriggerModel, set.modelCount);
  const CmTriggerModel& model = set.models[areaTriggerModel];
  for (uint32_t h = 0; h < model.hullCount; ++h)
    if (pointInHull(set, set.hulls[model.firstHull + h], point)) return true;
  return false;
}

// A hull is ruled out by one direction along which it and the capsule do not overlap; one hull
// that is not ruled out is enough for a touch. Only face directions are tried, so near an edge or
// corner a capsule can count as touching while a gap remains.
bool CM_CapsuleTouchesTriggerModel(const CmBounds* capsule, uint32_t index, const float* origin,
                                   const float* angles) {
  uint32_t local;
  const CmTriggerSet* set = triggerSetOf(index, &local);
  const CmTriggerModel& model = set->models[local];
  const Capsule cap = capsuleOf(capsule);
  const float r = cap.radius, h = cap.halfLength;
  const float c[3] = {capsule->midPoint[0] - origin[0], capsule->midPoint[1] - origin[1],
                      capsule->midPoint[2] - origin[2]};

  if (!pitchedOrRolled(angles) || h == 0.0f) {
    const float extent[3] = {r, r, h + r};
    for (uint32_t n = 0; n < model.hullCount; ++n) {
      const CmTriggerHull& hull = set->hulls[model.firstHull + n];
      bool apart = false;
      for (int i = 0; i < 3 && !apart; ++i)
        apart = !(std::fabs(hull.bounds.midPoint[i] - c[i]) < hull.bounds.halfSize[i] + extent[i]);
      for (uint32_t k = 0; k < hull.slabCount && !apart; ++k) {
        // With radius 16, half length 20 and slab direction (0.6, 0, 0.8) the capsule reaches 0.8
        // * 20 + 16 = 32 along it, so with a half width of 8 the centre must be less than 40 from
        // the slab's middle.
        const CmTriggerBand& slab = set->slabs[hull.firstSlab + k];
        apart = !(std::fabs(Vec3Dot(c, slab.dir) - slab.midPoint) < std::fabs(slab.dir[2]) * h + r + slab.halfWidth);
      }
      if (!apart) return true;
    }
    return false;
  }

  Axis axis;
  AnglesToAxis(angles, axis);
  const float extent[3] = {std::fabs(axis[2][0]) * h + r, std::fabs(axis[2][1]) * h + r,
                           std::fabs(axis[2][2]) * h + r};
  for (uint32_t n = 0; n < model.hullCount; ++n) {
    const CmTriggerHull& hull = set->hulls[model.firstHull + n];
    bool apart = false;
    for (int i = 0; i < 3 && !apart; ++i)
      apart = !(std::fabs(hull.bounds.midPoint[i] - c[i]) < hull.bounds.halfSize[i] + extent[i]);
    for (uint32_t k = 0; k < hull.slabCount && !apart; ++k) {
      const CmTriggerBand& slab = set->slabs[hull.firstSlab + k];
      const float d[3] = {Vec3Dot(slab.dir, axis[0]), Vec3Dot(slab.dir, axis[1]), Vec3Dot(slab.dir, axis[2])};
      apart = !(std::fabs(Vec3Dot(c, d) - slab.midPoint) < std::fabs(d[2]) * h + r + slab.halfWidth);
    }
    // c . axis[i] is the centre's coordinate along the model's own axis i, and axis[i][2] is the
    // share of the upright capsule's axis along it, so this tests the faces of the hull's own box.
    for (int i = 0; i < 3 && !apart; ++i)
      apart = !(std::fabs(Vec3Dot(c, axis[i]) - hull.bounds.midPoint[i]) <
                std::fabs(axis[i][2]) * h + r + hull.bounds.halfSize[i]);
    if (!apart) return true;
  }
  return false;
}

bool CM_SweptCapsuleTouchesTriggerModel(const float* start, const float* end, const CmBounds* capsule,
                                        uint32_t index, uint32_t contentsMask, const float* origin,
                                        const float* angles) {
  uint32_t local;
  const CmTriggerSet* set = triggerSetOf(index, &local);
  const CmTriggerModel& model = set->models[local];
  // The model's contents serve as a quick reject, so they must include the bits of its hulls; a
  // bit carried by a hull alone would not be found here.
  if (!(model.contents & contentsMask)) return false;
  const Capsule cap = capsuleOf(capsule);
  const float r = cap.radius, h = cap.halfLength;

  float s[3], e[3];
  for (int i = 0; i < 3; ++i) {
    s[i] = start[i] + capsule->midPoint[i] - origin[i];
    e[i] = end[i] + capsule->midPoint[i] - origin[i];
  }
  // The capsule's axis in the model's frame: upright unless the model is
  // pitched or rolled. The points are turned into the model's frame once;
  // hull axes and slab directions are then used as stored.
  float up[3] = {0.0f, 0.0f, 1.0f};
  if (angles[0] != 0.0f || angles[1] != 0.0f || angles[2] != 0.0f) {
    Axis axis;
    AnglesToAxis(angles, axis);
    // Copies, because s and e are overwritten row by row while later rows still need the unturned
    // points.
    const float ws[3] = {s[0], s[1], s[2]}, we[3] = {e[0], e[1], e[2]};
    for (int row = 0; row < 3; ++row) {
      s[row] = Vec3Dot(ws, axis[row]);
      e[row] = Vec3Dot(we, axis[row]);
    }
    if (h != 0.0f && pitchedOrRolled(angles)) {
      for (int row = 0; row < 3; ++row) up[row] = axis[row][2];
    }
  }
  float m[3], d[3], extent[3];
  for (int i = 0; i < 3; ++i) {
    // The sweep is m + u d, with u = -1 at the start and 1 at the end. extent is the half size of
    // the box around the whole sweep, hence |d| on top of the capsule's own reach.
    m[i] = (s[i] + e[i]) * 0.5f;
    d[i] = (e[i] - s[i]) * 0.5f;
    extent[i] = std::fabs(d[i]) + std::fabs(up[i]) * h + r;
  }
  const bool moving = d[0] != 0.0f || d[1] != 0.0f || d[2] != 0.0f;

  for (uint32_t n = 0; n < model.hullCount; ++n) {
    const CmTriggerHull& hull = set->hulls[model.firstHull + n];
    if (!(hull.contents & contentsMask)) continue;
    bool apart = false;
    for (int i = 0; i < 3 && !apart; ++i)
      apart = !(std::fabs(hull.bounds.midPoint[i] - m[i]) < hull.bounds.halfSize[i] + extent[i]);
    if (apart) continue;
    if (!moving) {
      for (uint32_t k = 0; k < hull.slabCount && !apart; ++k) {
        const CmTriggerBand& slab = set->slabs[hull.firstSlab + k];
        apart = !(std::fabs(Vec3Dot(m, slab.dir) - slab.midPoint) <
                  std::fabs(Vec3Dot(slab.dir, up)) * h + r + slab.halfWidth);
      }
      if (!apart) return true;
      continue;
    }
    // The directions share one interval, because they must overlap at the same moment: if x allows
    // -0.5 to 0 and y allows 0.2 to 0.6, the hull is missed although both overlap at some time.
    float lo = -1.0f, hi = 1.0f;
    bool open = true;
    for (int i = 0; i < 3 && open; ++i) {
      float axisDir[3] = {0.0f, 0.0f, 0.0f};
      axisDir[i] = 1.0f;
      open = narrowInterval(axisDir, hull.bounds.midPoint[i], std::fabs(up[i]) * h + r + hull.bounds.halfSize[i], m,
                            d, &lo, &hi);
    }
    for (uint32_t k = 0; k < hull.slabCount && open; ++k) {
      const CmTriggerBand& slab = set->slabs[hull.firstSlab + k];
      open = narrowInterval(slab.dir, slab.midPoint, std::fabs(Vec3Dot(slab.dir, up)) * h + r + slab.halfWidth, m, d,
                            &lo, &hi);
    }
    if (open) return true;
  }
  return false;
}
