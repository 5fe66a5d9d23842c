/*
 * Picks a reflection probe by comparing a point first with volume planes, then with probe
 * positions. R_ProbeForPoint drives the choice: a volume hit ends it, a known cell narrows the
 * distance search, and only a point without a usable cell is measured against the whole map. The
 * searches share one eligibility rule and return a byte, with 0 meaning no probe. The second half
 * matches portal groups to name ids through an installed callback and flips a flag bit on the
 * portals they list.
 */
#include "renderer/front/r_probes.h"

#include <cfloat>

#include "core/hook_records.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_world.h"

namespace {

const RPortalGroupNames* g_groupNames = nullptr;
const HookRecordRegistration R_PORTAL_GROUP_NAMES_RECORD{
    "RPortalGroupNames", [] { return hookRecord(g_groupNames); },
    HOOK_MEMBERS(RPortalGroupNames, HOOK_NEEDED(findName))};

// Without a name or an installed callback the group keeps its present id. A lookup that yields 0
// leaves the group open to another try in R_EnablePortalGroup.
void resolveGroup(GfxPortalGroup& group) {
  if (group.name && g_groupNames && g_groupNames->findName) group.nameId = g_groupNames->findName(group.name);
}

float distanceSq(const float* a, const float* b) {
  const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

bool insideVolume(const GfxReflectionProbeVolume& v, const GfxMapPlane* planes, uint32_t planeCount,
                  const float* point) {
  if (v.planeCount && !v.planes) return false;
  for (uint32_t k = 0; k < v.planeCount; ++k) {
    // The world checks keep the indices inside the planes; a volume that
    // names a plane past them holds no point.
    if (!planes || v.planes[k] >= planeCount) return false;
    const GfxMapPlane& p = planes[v.planes[k]];
    // The point must lie behind each plane, with half a unit of slack. For normal (1,0,0) and dist
    // 100, x = 100.5 gives d = -0.5 and passes, while x = 101 gives -1 and fails. A volume with no
    // planes holds any point.
    const float d = p.dist - (p.normal[0] * point[0] + p.normal[1] * point[1] + p.normal[2] * point[2]);
    if (d < -0.5f) return false;
  }
  return true;
}

// Probes with volumes are chosen only by their volumes.
bool eligible(const GfxReflectionProbe& p, int32_t lightingState) {
  return p.volumeCount == 0 && (p.lightingState == 0 || p.lightingState == static_cast<uint32_t>(lightingState));
}

}  // namespace

uint8_t R_ProbeByVolume(const GfxWorldProbes& probes, const GfxMapPlane* planes, uint32_t planeCount,
                        const float* point) {
  if (!probes.probes) return R_NO_PROBE;
  // Index 0 is reserved for "no probe", and the result is one byte, so indices from 256 up could
  // not be returned.
  for (uint32_t i = 1; i < probes.probeCount && i < 256; ++i) {
    const GfxReflectionProbe& p = probes.probes[i];
    if (!p.volumes) continue;
    for (uint32_t v = 0; v < p.volumeCount; ++v)
      if (insideVolume(p.volumes[v], planes, planeCount, point)) return static_cast<uint8_t>(i);
  }
  return R_NO_PROBE;
}

uint8_t R_NearestProbe(const GfxWorldProbes& probes, const float* point, int32_t lightingState) {
  if (probes.probeCount < 2 || !probes.probes) return R_NO_PROBE;
  uint8_t best = R_NO_PROBE;
  float bestDist = FLT_MAX;
  for (uint32_t i = 1; i < probes.probeCount && i < 256; ++i) {
    const GfxReflectionProbe& p = probes.probes[i];
    if (!eligible(p, lightingState)) continue;
    const float d = distanceSq(p.origin, point);
    // The strict comparison leaves a tie with the lower index.
    if (best == R_NO_PROBE || d < bestDist) {
      best = static_cast<uint8_t>(i);
      bestDist = d;
    }
  }
  return best;
}

uint8_t R_ProbeInCell(const GfxWorldProbes& probes, const GfxCell& cell, const float* point, int32_t lightingState) {
  uint8_t best = R_NO_PROBE;
  float bestDist = FLT_MAX;
  bool found = false;
  for (uint32_t k = 0; cell.probes && probes.probes && k < cell.probeCount; ++k) {
    const uint8_t i = cell.probes[k];
    if (i >= probes.probeCount) continue;
    const GfxReflectionProbe& p = probes.probes[i];
    if (!eligible(p, lightingState)) continue;
    const float d = distanceSq(p.origin, point);
    if (!found || d < bestDist) {
      best = i;
      bestDist = d;
      found = true;
    }
  }
  // Probe points compete against the distance left by the direct list, so a point wins only when
  // it is strictly nearer.
  for (uint32_t k = 0; cell.secondProbes && probes.points && probes.pointProbes && k < cell.secondProbeCount; ++k) {
    const uint8_t at = cell.secondProbes[k];
    if (at >= probes.pointCount) continue;
    const float d = distanceSq(probes.points[at], point);
    if (d < bestDist) {
      bestDist = d;
      // The table counts from zero while probe numbers start at 1: a stored 4 returns probe 5.
      best = static_cast<uint8_t>(probes.pointProbes[at] + 1);
    }
  }
  return best;
}

uint8_t R_ProbeForPoint(const float* point) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w || !point || w->probes.probeCount < 2) return R_NO_PROBE;
  const uint8_t byVolume = R_ProbeByVolume(w->probes, w->planes, w->planeCount, point);
  if (byVolume != R_NO_PROBE) return byVolume;
  const int32_t state = R_GetLightingState();
  const int32_t cell = R_CellForPoint(point);
  // Once the cell is valid its answer is final, even when it is 0; the map-wide search is for
  // points outside the cells.
  if (cell >= 0 && static_cast<uint32_t>(cell) < w->cellCount && w->cells)
    return R_ProbeInCell(w->probes, w->cells[cell], point, state);
  return R_NearestProbe(w->probes, point, state);
}

void R_SetPortalGroupNames(const RPortalGroupNames* names) { g_groupNames = names; }

void R_ResolvePortalGroupNames() {
  const GfxWorldFront* w = R_GetWorld();
  for (uint32_t g = 0; w && w->portalGroups && g < w->portalGroupCount; ++g) resolveGroup(w->portalGroups[g]);
}

void R_EnablePortalGroup(int32_t nameId, bool enable) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w || !w->portalGroups) return;
  for (uint32_t g = 0; g < w->portalGroupCount; ++g) {
    GfxPortalGroup& group = w->portalGroups[g];
    // A name the scripts had not made a string of at the world's load may
    // have one now.
    if (group.nameId == 0) resolveGroup(group);
    if (static_cast<int32_t>(group.nameId) != nameId) continue;
    for (uint32_t k = 0; group.pairs && k < group.pairCount; ++k) {
      const GfxPortalGroupPair& pair = group.pairs[k];
      // The world checks hold every pair inside the cells and their portals.
      if (pair.cell >= w->cellCount || !w->cells) continue;
      GfxCell& cell = w->cells[pair.cell];
      if (pair.portal >= cell.portalCount || !cell.portals) continue;
      GfxPortal& portal = cell.portals[pair.portal];
      if (enable)
        portal.flags = static_cast<uint16_t>(portal.flags & ~PORTAL_FLAG_DISABLED);
      else
        portal.flags = static_cast<uint16_t>(portal.flags | PORTAL_FLAG_DISABLED);
    }
    // Only the first group with this id is switched; later groups sharing it stay as they are.
    return;
  }
}
