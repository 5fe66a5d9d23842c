// The map's primary lights: scene-light copies, volume tests and the
// per-light shadow-surface lists.
#include "renderer/front/r_primary_lights.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/com_world.h"
#include "core/math/math_geom.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_light_volume.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/front/r_world.h"

namespace {

// Byte offset into the material record that keepsLightSet reads directly, so it must follow any
// change to that record's layout.
constexpr size_t MATERIAL_FLAGS = 0x08;
constexpr uint8_t MATERIAL_KEEPS_LIGHT_SET = 0x02;
// The draw-surface record's shadow bits.
constexpr int32_t DRAW_SURF_SHADOW_SHIFT = 25;
// Applied after the shift, so the test covers bits 25 to 29 of the record's fields.
constexpr uint64_t DRAW_SURF_SHADOW_MASK = 0x1F;

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The fade pair as shaders read it: t = d * scale + bias.
void fadeScaleBias(const ComPrimaryLight& from, float out[2]) {
  float start = from.fadeStart;
  float end = from.fadeEnd;
  const bool omni = from.type == R_LIGHT_OMNI;
  // Squaring both ends puts the omni fade in squared distance, so d in the formula above is a
  // squared distance for these lights.
  if (omni) {
    start *= start;
    end *= end;
  }
  // A fade range that is empty, reversed or almost zero would divide by zero or flip the ramp, so
  // it gets a constant pair with scale 0 instead.
  if (end - start > 0.001f) {
    out[0] = 1.0f / (end - start);
    out[1] = -start / (end - start);
  } else {
    out[0] = 0.0f;
    out[1] = 1.0f;
  }
  // Omni lights store the bias with its sign flipped, in both branches: start 10 and end 20 give
  // 100 and 400, so scale 1/300 and bias +1/3, while a collapsed range gives 0 and -1.
  if (omni) out[1] = -out[1];
}

bool keepsLightSet(const GfxSurface& surface) {
  if (!surface.material) return false;
  uint8_t flags;
  std::memcpy(&flags, reinterpret_cast<const uint8_t*>(surface.material) + MATERIAL_FLAGS, 1);
  return (flags & MATERIAL_KEEPS_LIGHT_SET) != 0;
}

// The lights past this number are the ones a surface's box is tested
// against (the sun and the static lights lead).
uint32_t leadingLights(const GfxWorldFront* w) { return std::max(w->sunLightCount, w->staticLightCount); }

// Cheapest rejection first: sphere, then cone, then volumes. A light without volumes is decided by
// the first two, because the volume test answers false for an empty list.
bool boxReachesLight(const GfxWorldPrimaryLight& l, const float* centre, const float* half) {
  const LightBox box{{centre[0], centre[1], centre[2]}, {half[0], half[1], half[2]}};
  if (R_BoxOutsideSphere(&box, l.origin, l.radius * l.radius)) return false;
  // A negative cosine means a half-angle beyond 90 degrees; such spots skip the cone test and rely
  // on the sphere and the volumes.
  if (l.type == R_LIGHT_SPOT && l.coneCos >= 0.0f) {
    // The cone opens from the origin against dir (which points back at the
    // light): the light's emission.
    if (CullBoxAgainstCone(l.origin, l.dir, l.coneCos, centre, half)) return false;
  }
  return !R_BoxOutsideLightVolumes(l.volumes, l.volumeCount, l.origin, centre, half);
}

// Callback of the sizing pass: capacity serves as the counter. It stops at 0xFFFF, and
// R_AppendLightSurface refuses entries past capacity, so a light reached by 70000 surfaces keeps
// the first 65535.
void countSurface(GfxWorldFront* w, uint32_t light, uint32_t) {
  GfxLightSurfaceList& list = w->shadowSurfaceLists[light];
  if (list.capacity < 0xFFFF) ++list.capacity;
}

}  // namespace

uint32_t R_GetWorldPrimaryLightCount() {
  const GfxWorldFront* w = R_GetWorld();
  return w ? w->primaryLightCount : 0;
}

void R_CopyPrimaryLight(const ComPrimaryLight& from, SceneLight* to) {
  to->type = from.type;
  // The map keeps the shadow byte first and the falloff byte second.
  to->inverseSquare = from.inverseSquare;
  to->dynamicShadow = from.dynamicShadow;
  to->primaryFlags = from.lightFlags;
  std::memcpy(to->color, from.color, sizeof(to->color));
  std::memcpy(to->dir, from.direction, sizeof(to->dir));
  std::memcpy(to->size, from.size, sizeof(to->size));
  std::memcpy(to->origin, from.origin, sizeof(to->origin));
  to->radius = from.radius;
  fadeScaleBias(from, to->fadeOffset);
  to->physicalSizeW = from.physicalSizeW;
  std::memcpy(to->physicalSize, from.physicalSize, sizeof(to->physicalSize));
  to->cosOuter = from.coneCosine;
  to->cosInner = from.coneCosineInner;
  to->exponent = from.exponent;
  to->cucolorisRotation = from.cookie[0];
  to->cucolorisRotationSpeed = from.cookie[1];
  to->cucolorisScrollSpeed[0] = from.cookie[2];
  to->cucolorisScrollSpeed[1] = from.cookie[3];
  to->diffuseW = from.cookie[4];
  to->specularW = from.cookie[5];
  to->cucolorisScroll[0] = from.cookie[6];
  to->cucolorisScroll[1] = from.cookie[7];
  const char* name;
  // defName holds the bytes of a pointer to the name, not the characters. A null or empty name
  // leaves the light without a definition.
  std::memcpy(&name, from.defName, sizeof(name));
  to->def = name && name[0] ? R_RegisterLightDef(name) : nullptr;
}

uint32_t R_CopyWorldPrimaryLights(SceneLight* out) {
  const GfxWorldFront* w = R_GetWorld();
  if (!out || !w || !w->lightRecords) return 0;
  for (uint32_t i = 0; i < w->primaryLightCount; ++i) {
    ComPrimaryLight record;
    std::memcpy(&record, &w->lightRecords[i], sizeof(record));
    R_CopyPrimaryLight(record, &out[i]);
  }
  return w->primaryLightCount;
}

const SceneLight* R_GetWorldSceneLights() {
  const GfxWorldFront* w = R_GetWorld();
  return w ? w->sceneLights : nullptr;
}

// Separating-axis test on x, y, z and the six pairwise sums and differences. Those diagonals are
// not normalised, so centres and halfWidths must use the same scale. With centre (10,0,0) and
// half-size 1, x+y projects to 10 with reach 2; a volume centred at 0 with half-width 8 is then
// outside, since 10 >= 10. False means only that no tested axis separates the two.
bool R_BoxOutsideLightVolume(const GfxLightVolume* v, const float* c, const float* h) {
  const float projection[9] = {c[0],        c[1],        c[2],        c[0] + c[1], c[0] - c[1],
                               c[0] + c[2], c[0] - c[2], c[1] + c[2], c[1] - c[2]};
  const float reach[9] = {h[0],        h[1],        h[2],        h[0] + h[1], h[0] + h[1],
                          h[0] + h[2], h[0] + h[2], h[1] + h[2], h[1] + h[2]};
  for (int32_t a = 0; a < 9; ++a)
    if (std::fabs(projection[a] - v->centres[a]) >= reach[a] + v->halfWidths[a]) return true;
  for (uint32_t p = 0; v->slabs && p < v->slabCount; ++p) {
    const GfxLightSlab& s = v->slabs[p];
    // Half the box's length along the slab's normal; the absolute values pick the farthest corner
    // whatever the normal's signs.
    const float extent = std::fabs(s.normal[0]) * h[0] + std::fabs(s.normal[1]) * h[1] + std::fabs(s.normal[2]) * h[2];
    if (std::fabs(dot3(s.normal, c) - s.dist) >= extent + s.halfThickness) return true;
  }
  return false;
}

bool R_BoxOutsideLightVolumes(const GfxLightVolume* volumes, uint32_t volumeCount, const float* origin,
                              const float* centre, const float* halfSize) {
  if (!volumes || volumeCount == 0) return false;
  // The volumes are stored relative to their light, so the box is moved once here for all of them.
  const float rel[3] = {centre[0] - origin[0], centre[1] - origin[1], centre[2] - origin[2]};
  for (uint32_t i = 0; i < volumeCount; ++i)
    if (!R_BoxOutsideLightVolume(&volumes[i], rel, halfSize)) return false;
  return true;
}

void R_ForEachLightReachingSurface(GfxWorldFront* w, const GfxSurface& surface, const float* mins, const float* maxs,
                                   uint32_t surfaceIndex, GfxLightReachCallback callback) {
  if (!w || !callback || !w->primaryLights) return;
  if (keepsLightSet(surface)) {
    const uint32_t set = R_SurfaceLightSet(surface);
    // A surface that keeps its light set never falls back to the box test: an index out of range
    // means no light reaches it.
    if (!w->lightSets || set >= w->lightSetCount) return;
    const GfxLightSet& record = w->lightSets[set];
    // At most four entries are read, whatever count says. A light listed twice is called back
    // twice, in the sizing pass as well as the filling pass.
    for (uint32_t k = 0; k < record.count && k < 4; ++k)
      if (record.lights[k] < w->primaryLightCount) callback(w, record.lights[k], surfaceIndex);
    return;
  }
  float centre[3], half[3];
  for (int32_t k = 0; k < 3; ++k) {
    // Example: mins 0 and maxs 10 give hi 11, so centre and half-size are both 5.5.
    const float hi = maxs[k] + 1.0f;
    centre[k] = 0.5f * (mins[k] + hi);
    half[k] = 0.5f * (hi - mins[k]);
  }
  // Starts one past the larger leading count: sun count 1 and static count 3 make light 4 the
  // first one tested.
  for (uint32_t l = leadingLights(w) + 1; l < w->primaryLightCount; ++l) {
    const GfxWorldPrimaryLight& light = w->primaryLights[l];
    if (light.type != R_LIGHT_SPOT && light.type != R_LIGHT_OMNI) continue;
    if (boxReachesLight(light, centre, half)) callback(w, l, surfaceIndex);
  }
}

void R_AppendLightSurface(GfxWorldFront* w, uint32_t light, uint32_t surface) {
  if (!w || !w->shadowSurfaceLists || light >= w->primaryLightCount) return;
  GfxLightSurfaceList& list = w->shadowSurfaceLists[light];
  // A light that counted no surfaces has a null block, and a saturated one runs out of room; both
  // drop the surface silently.
  if (!list.surfaces || list.count >= list.capacity) return;
  list.surfaces[list.count++] = surface;
}

namespace {
// The lists' storage: one list a primary light, one block of entries.
std::vector<GfxLightSurfaceList> g_lists;
// The world's list pointer and each list's surfaces point into these two vectors, so neither may
// be resized once those pointers are taken.
std::vector<uint32_t> g_entries;

// Without draw-surface records no surface casts a shadow, and every list stays empty.
bool castsShadow(const GfxWorldFront* w, uint32_t s) {
  return w->drawSurfs && ((w->drawSurfs[s].fields >> DRAW_SURF_SHADOW_SHIFT) & DRAW_SURF_SHADOW_MASK) != 0;
}

void surfaceBox(const GfxSurfaceBounds& b, float* mins, float* maxs) {
  for (int32_t k = 0; k < 3; ++k) {
    mins[k] = b.centre[k] - float(b.radius);
    maxs[k] = b.centre[k] + float(b.radius);
  }
}

// Shared by the sizing and filling passes so both see the same surfaces in the same order; the
// counts fit only because of that. Each list therefore ends up in ascending surface order.
void forEachShadowSurface(GfxWorldFront* w, GfxLightReachCallback callback) {
  for (uint32_t s = 0; s < w->surfaceCount; ++s) {
    if (!castsShadow(w, s)) continue;
    float mins[3], maxs[3];
    surfaceBox(w->bounds[s], mins, maxs);
    R_ForEachLightReachingSurface(w, w->surfaces[s], mins, maxs, s, callback);
  }
}
}  // namespace

void R_BuildPrimaryLightSurfaceLists(GfxWorldFront* w) {
  g_lists.clear();
  g_entries.clear();
  if (!w) return;
  // Reset before the early return below, so the world never keeps a pointer into the vector just
  // cleared.
  w->shadowSurfaceLists = nullptr;
  if (!w->primaryLights || w->primaryLightCount == 0 || !w->surfaces || !w->bounds) return;
  // Sized by a first walk with the same test, then filled.
  g_lists.assign(w->primaryLightCount, GfxLightSurfaceList{});
  // Must be set before the first pass, since countSurface reaches the lists through the world.
  w->shadowSurfaceLists = g_lists.data();
  forEachShadowSurface(w, countSurface);
  size_t total = 0;
  for (const GfxLightSurfaceList& list : g_lists) total += list.capacity;
  g_entries.assign(total, 0);
  size_t at = 0;
  // Carves the shared block into consecutive runs: capacities 2, 0 and 3 start at 0, null and 2.
  // The null also avoids indexing one past the end when the last lists are empty.
  for (GfxLightSurfaceList& list : g_lists) {
    list.count = 0;
    list.surfaces = list.capacity ? &g_entries[at] : nullptr;
    at += list.capacity;
  }
  forEachShadowSurface(w, R_AppendLightSurface);
}

// A valid light that no surface reaches still gets a list, with count 0 and null surfaces. The
// pointer holds until the lists are next built or dropped.
const GfxLightSurfaceList* R_GetPrimaryLightSurfaces(uint32_t light) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w || !w->shadowSurfaceLists || light >= w->primaryLightCount) return nullptr;
  return &w->shadowSurfaceLists[light];
}
