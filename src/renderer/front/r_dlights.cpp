// The frame's added lights, their rejection per view, the selection within
// the budget, the effects' light list and the light definitions.
#include "renderer/front/r_dlights.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/hook_records.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_light_lists.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_services.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_backend.h"

namespace {

// The added lights and their outside flags exist once, not per view. Each cull overwrites the
// flags, so whatever reads them for a view (R_AppendVisibleSpotLights, the candidate gathering)
// has to run before the next view is culled.
GfxSceneLights g_lights;
GfxFrameLightBits g_frameLightBits[2];
GfxViewLights g_viewLights[R_MAX_FRAME_VIEWS];

// The effects' light list holds copies of the kept lights in two buffers:
// the effects' particle and vertex jobs of the frame before may still read
// the published one while the next frame builds the other (the scene
// arrays the copies come from are refilled meanwhile).
struct FxLightList {
  SceneLight lights[R_MAX_DLIGHT_BUDGET];
  uint32_t count;
};
FxLightList g_fxLightBuffers[2];
// Readers load this pointer with acquire and the builder stores it with release, so a reader that
// sees a new list also sees its lights and count. It starts at an empty buffer and is never null.
std::atomic<const FxLightList*> g_fxLights{&g_fxLightBuffers[0]};

const RLightDefSource* g_lightDefSource = nullptr;
// What the added lights use when no zone carries "light_dynamic": a
// definition without images, so that every light names one.
LightDef g_builtInDefaultDef{R_DEFAULT_LIGHT_DEF, {}, {}, {}};
// Never null: it points either at a definition the source found or at the built-in one.
const LightDef* g_defaultDef = &g_builtInDefaultDef;

const HookRecordRegistration R_LIGHT_DEF_SOURCE_RECORD{
    "RLightDefSource", [] { return hookRecord(g_lightDefSource); },
    HOOK_MEMBERS(RLightDefSource, HOOK_NEEDED(find))};

const float ZERO_EYE[3] = {0.0f, 0.0f, 0.0f};

// Picks the point distances are measured from: the caller's eye, else the front end's view origin,
// else the world origin.
const float* eyeOr(const float* eye) {
  if (eye) return eye;
  const float* front = R_GetFrontEndViewOrigin();
  return front ? front : ZERO_EYE;
}

float distSq(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// Lights outside the planes of the view's own culling record.
template <typename Flag>
void cullLights(int32_t viewIndex, const SceneLight* lights, int32_t count, Flag* outside) {
  // Without a culling record planeCount stays 0 and the lights are tested against no planes.
  const CullFrustum* frustum = R_GetCullFrustum(viewIndex, 0);
  RCullPlane planes[CULL_FRUSTUM_MAX_PLANES];
  uint32_t planeCount = 0;
  if (frustum) {
    planeCount = std::min<uint32_t>(frustum->planeCount, CULL_FRUSTUM_MAX_PLANES);
    for (uint32_t p = 0; p < planeCount; ++p) {
      std::memcpy(planes[p].normal, frustum->planes[p].normal, sizeof(planes[p].normal));
      planes[p].dist = frustum->planes[p].dist;
    }
  }
  for (int32_t i = 0; i < count; ++i)
    outside[i] = R_SphereOutsidePlanes(lights[i].origin, lights[i].radius, planes, planeCount) ? 1 : 0;
}

GfxViewLights* viewLights(int32_t viewIndex) {
  return viewIndex >= 0 && viewIndex < R_MAX_FRAME_VIEWS ? &g_viewLights[viewIndex] : nullptr;
}

// t^exponent by repeated squaring; a negative exponent gives the reciprocal.
float powInt(float t, int32_t exponent) {
  const bool negative = exponent < 0;
  // Negating in unsigned arithmetic keeps the lowest int32_t defined, where a signed negation
  // would overflow. Example: t = 0.5 and exponent 5 (binary 101) multiply result by 0.5, then by
  // 0.0625, giving 0.03125.
  uint32_t e = negative ? 0u - static_cast<uint32_t>(exponent) : static_cast<uint32_t>(exponent);
  float result = 1.0f;
  float base = t;
  while (e) {
    if (e & 1u) result *= base;
    base *= base;
    e >>= 1;
  }
  return negative ? 1.0f / result : result;
}

}  // namespace

// ---- the frame's added lights ----------------------------------------------

GfxSceneLights* R_GetSceneLights() { return &g_lights; }

int32_t R_GetSceneSpotLightCount() {
  // The clamp keeps every loop over the array inside its bounds, whatever the atomic counter
  // holds.
  return std::clamp(g_lights.spotCount.load(std::memory_order_acquire), 0, R_MAX_ADDED_SPOT_LIGHTS);
}

int32_t R_GetSceneOmniLightCount() {
  return std::clamp(g_lights.omniCount.load(std::memory_order_acquire), 0, R_MAX_ADDED_OMNI_LIGHTS);
}

// The light records themselves stay; with both counts at 0 nothing reads them. Clearing the flags
// makes lights added afterwards count as visible until a cull runs.
void R_ClearSceneLights() {
  g_lights.spotCount.store(0, std::memory_order_release);
  g_lights.omniCount.store(0, std::memory_order_release);
  std::memset(g_lights.spotOutside, 0, sizeof(g_lights.spotOutside));
  std::memset(g_lights.omniOutside, 0, sizeof(g_lights.omniOutside));
}

void R_CullOmniLightsForView(int32_t viewIndex) {
  cullLights(viewIndex, g_lights.omni, R_GetSceneOmniLightCount(), g_lights.omniOutside);
}

void R_CullSpotLightsForView(int32_t viewIndex) {
  cullLights(viewIndex, g_lights.spot, R_GetSceneSpotLightCount(), g_lights.spotOutside);
}

GfxFrameLightBits* R_GetFrameLightBits(int32_t slot) { return slot >= 0 && slot < 2 ? &g_frameLightBits[slot] : nullptr; }

void R_ClearFrameLightBits(int32_t slot) {
  if (GfxFrameLightBits* bits = R_GetFrameLightBits(slot)) *bits = GfxFrameLightBits{};
}

// ---- the view's light list -------------------------------------------------

GfxViewLights* R_GetViewLights(int32_t viewIndex) { return viewLights(viewIndex); }

// Call this before adding lights to the view: the indices R_AddLightToView returns are offset by
// staticCount, so changing it later would make them point at other lights.
void R_BeginViewLights(int32_t viewIndex, uint32_t staticCount) {
  GfxViewLights* v = viewLights(viewIndex);
  if (!v) return;
  v->staticCount = staticCount;
  v->dynamicCount = 0;
  v->keptCount = 0;
  v->oplCount = 0;
}

int32_t R_AddLightToView(int32_t viewIndex, const SceneLight* light) {
  GfxViewLights* v = viewLights(viewIndex);
  if (!v || !light || v->dynamicCount >= static_cast<uint32_t>(R_MAX_VIEW_DYNAMIC_LIGHTS)) return -1;
  v->dynamic[v->dynamicCount] = *light;
  // Dynamic lights are numbered after the static ones: with 12 static lights and 2 dynamic ones
  // already added, this light gets index 14.
  const int32_t index = static_cast<int32_t>(v->staticCount + v->dynamicCount++);
  if (light->dopl) {
    if (v->oplCount < static_cast<uint32_t>(R_MAX_VIEW_OPL_LIGHTS)) {
      GfxViewOplSlot& slot = v->opl[v->oplCount++];
      R_SpotLightPlanes(light, &slot.planes);
      R_SpotLightBoundingSphere(&slot.sphere, light);
      slot.lightIndex = index;
    } else {
      // Only the extra planes and sphere are lost here; the light stays in the view's list and its
      // index is still returned.
      R_WarnOncePerFrame(R_WARN_DOPL_LIMIT, R_MAX_VIEW_OPL_LIGHTS);
    }
  }
  return index;
}

void R_AppendVisibleSpotLights(int32_t viewIndex) {
  const int32_t count = R_GetSceneSpotLightCount();
  for (int32_t i = 0; i < count; ++i)
    if (!g_lights.spotOutside[i]) R_AddLightToView(viewIndex, &g_lights.spot[i]);
}

// ---- selection -------------------------------------------------------------

uint32_t R_GetDynamicLightBudget() {
  return static_cast<uint32_t>(std::clamp(R_GetSceneDynamicLightLimit(), 0, R_MAX_DLIGHT_BUDGET));
}

bool R_CompareLightPriority(const SceneLight* a, const SceneLight* b, const float* eye) {
  if (a->type != b->type) return a->type == R_LIGHT_SPOT;
  const float* p = eyeOr(eye);
  const float da = distSq(p, a->origin);
  const float db = distSq(p, b->origin);
  // Compares squared distance over squared radius, cross-multiplied so that a zero radius divides
  // nothing. A light 200 away with radius 100 (ratio 4) goes before one 100 away with radius 25
  // (ratio 16). Equal lights give true in both directions, so this is not a strict ordering and
  // must not be handed to std::sort.
  return db * a->radius * a->radius >= da * b->radius * b->radius;
}

// Moves the k lights of highest priority to the front, in no particular order among themselves, by
// partitioning around the first entry and going on only in the part that contains the cut. Nothing
// moves when k is below 1 or not below n.
void R_PartialSelectLights(const SceneLight** lights, int32_t n, int32_t k, const float* eye) {
  const float* p = eyeOr(eye);
  const SceneLight** a = lights;
  while (k >= 1 && k < n) {
    const SceneLight* pivot = a[0];
    // i and j start one step outside the range because each is advanced before its scan. The pivot
    // stays in a[0] throughout, and the scans stop where i and j meet, so neither leaves the
    // array.
    int32_t i = 0;
    int32_t j = n;
    for (;;) {
      ++i;
      while (i < j && R_CompareLightPriority(a[i], pivot, p)) ++i;
      if (i > j) break;
      --j;
      while (j >= i && R_CompareLightPriority(pivot, a[j], p)) --j;
      if (j < i) break;
      std::swap(a[i], a[j]);
    }
    int32_t c = i;
    // Every other light goes before the pivot, so the front part would be the whole range and the
    // next round would repeat this one. Moving the pivot to the end and leaving it out shrinks the
    // range by one.
    if (c == n) {
      std::swap(a[0], a[n - 1]);
      --c;
    }
    if (c == k) return;
    // Example with n = 8 and k = 3: a front part of 5 narrows the search to n = 5; a front part of
    // 2 in the next round is kept whole, leaving n = 3 and k = 1 behind it.
    if (c > k) {
      n = c;
    } else {
      a += c;
      n -= c;
      k -= c;
    }
  }
}

// The budget is applied only after every visible light has been written, so out needs room for all
// added spot and omni lights, not just for the budget. Within the budget the lights keep the order
// they were added in, spots first.
int32_t R_GatherDynamicLightCandidates(const SceneLight** out, const float* eye) {
  int32_t count = 0;
  const int32_t spots = R_GetSceneSpotLightCount();
  for (int32_t i = 0; i < spots; ++i)
    if (!g_lights.spotOutside[i]) out[count++] = &g_lights.spot[i];
  const int32_t omnis = R_GetSceneOmniLightCount();
  for (int32_t i = 0; i < omnis; ++i)
    if (!g_lights.omniOutside[i]) out[count++] = &g_lights.omni[i];
  const int32_t budget = static_cast<int32_t>(R_GetDynamicLightBudget());
  if (count > budget) {
    if (budget > 0) R_PartialSelectLights(out, count, budget, eye);
    count = budget;
  }
  return count;
}

int32_t R_SelectDynamicLightsFrom(GfxViewInfo* viewInfo, const float* eye) {
  if (!viewInfo) return 0;
  GfxViewLights* v = viewLights(viewInfo->viewIndex);
  if (!v) return 0;
  // Reset before the early returns, so a view with dynamic lights turned off does not keep an old
  // count.
  v->keptCount = 0;
  if (R_GetDynamicLightBudget() == 0 || viewInfo->setup.noDynamicLights) return 0;
  const SceneLight* kept[R_MAX_DLIGHT_CANDIDATES];
  const int32_t count = std::min(R_GatherDynamicLightCandidates(kept, eye), R_MAX_LIGHT_SLOTS);
  for (int32_t j = 0; j < count; ++j) {
    // Spot lights reach the view's list through R_AppendVisibleSpotLights; adding them here as
    // well would list them twice. They still count as kept and use up a light slot.
    if (kept[j]->type != R_LIGHT_SPOT) R_AddLightToView(viewInfo->viewIndex, kept[j]);
    R_ResetLightSlot(j);
  }
  v->keptCount = static_cast<uint32_t>(count);
  return count;
}

int32_t R_SelectDynamicLights(GfxViewInfo* viewInfo, const GfxViewParms*) {
  return R_SelectDynamicLightsFrom(viewInfo, nullptr);
}

// ---- the effects' light list -----------------------------------------------

void R_BuildFxLightListFrom(const float* eye) {
  const SceneLight* kept[R_MAX_DLIGHT_CANDIDATES];
  const int32_t count = std::min(R_GatherDynamicLightCandidates(kept, eye), R_MAX_DLIGHT_BUDGET);
  const FxLightList* published = g_fxLights.load(std::memory_order_acquire);
  // Always writes the buffer that is not published. The buffers alternate, so a job still reading
  // a list must finish before the second build after it, which refills that buffer.
  FxLightList& next = published == &g_fxLightBuffers[0] ? g_fxLightBuffers[1] : g_fxLightBuffers[0];
  for (int32_t i = 0; i < count; ++i) next.lights[i] = *kept[i];
  next.count = static_cast<uint32_t>(count);
  g_fxLights.store(&next, std::memory_order_release);
}

void R_BuildFxLightList() { R_BuildFxLightListFrom(nullptr); }

uint32_t R_GetFxLightCount() { return g_fxLights.load(std::memory_order_acquire)->count; }

// Loads the list anew, so a build between R_GetFxLightCount and this call can change it. The index
// is checked against the list read here, and callers must handle null.
const SceneLight* R_GetFxLight(uint32_t index) {
  const FxLightList* list = g_fxLights.load(std::memory_order_acquire);
  return index < list->count ? &list->lights[index] : nullptr;
}

void R_LightColorAtPoint(const SceneLight* light, const float* point, float scale, float* outRgb) {
  // A directional light gives its full colour everywhere; neither point nor scale affects it.
  if (light->type == R_LIGHT_DIRECTIONAL) {
    std::memcpy(outRgb, light->color, sizeof(light->color));
    return;
  }
  outRgb[0] = outRgb[1] = outRgb[2] = 0.0f;
  const float v[3] = {light->origin[0] - point[0], light->origin[1] - point[1], light->origin[2] - point[2]};
  const float d2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (d2 > light->radius * light->radius) return;
  const float d = std::sqrt(d2);
  // Keeps the cone test below from dividing by a distance near zero; a point on top of the light
  // stays black.
  if (d < 0.001f) return;
  float cone = 1.0f;
  if (light->type == R_LIGHT_SPOT) {
    // v runs from the point to the light, so a lit point needs dir to point the same way, back
    // towards the light.
    const float c = (v[0] * light->dir[0] + v[1] * light->dir[1] + v[2] * light->dir[2]) / d;
    if (c <= light->cosOuter) return;
    // With cosOuter 0.8, cosInner 0.9 and exponent 2, a cosine of 0.85 gives 0.5 squared, or 0.25.
    // The division cannot hit zero: c is above cosOuter and below cosInner here, so the two
    // differ.
    if (c < light->cosInner) cone = powInt((c - light->cosOuter) / (light->cosInner - light->cosOuter), light->exponent);
  }
  const float falloff =
      light->inverseSquare ? R_InverseSquareFalloff(d, light->radius) : 1.0f - std::clamp(d / light->radius, 0.0f, 1.0f);
  const float k = falloff * cone * (scale * 0.001f);
  for (int32_t i = 0; i < 3; ++i) outRgb[i] = light->color[i] * k;
}

// Adds a quarter of each light to what rgb already holds, so the caller sets the starting colour.
// One load of the list serves the whole loop, which keeps count and lights from the same build.
void R_AddFxLightingAtPoint(const float* point, float scale, float* rgb) {
  const FxLightList* list = g_fxLights.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < list->count; ++i) {
    float c[3];
    R_LightColorAtPoint(&list->lights[i], point, scale, c);
    for (int32_t k = 0; k < 3; ++k) rgb[k] += 0.25f * c[k];
  }
}

// ---- light definitions -----------------------------------------------------

void R_SetLightDefSource(const RLightDefSource* source) { g_lightDefSource = source; }

const LightDef* R_RegisterLightDef(const char* name) {
  if (!name || !*name || !g_lightDefSource || !g_lightDefSource->find) return nullptr;
  return g_lightDefSource->find(name);
}

void R_RegisterDefaultLightDef() {
  const LightDef* found = R_RegisterLightDef(R_DEFAULT_LIGHT_DEF);
  // Falling back on every failed lookup also drops a definition found by an earlier call, so the
  // default does not keep pointing at one the source no longer returns.
  g_defaultDef = found ? found : &g_builtInDefaultDef;
}

const LightDef* R_GetDefaultLightDef() { return g_defaultDef; }
