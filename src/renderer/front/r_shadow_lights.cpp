// Shared light services. The spot shadow slots of a view persist across
// frames so that a light leaving the best few fades out instead of
// popping; the model light bits are rows of one bit per dynamic world
// primary light (the first dynamic light is bit 0, least significant
// first), one row per view and model and per static kind and model.
#include "renderer/front/r_shadow_lights.h"
#include "renderer/front/r_scene_ent_lists.h"
#include "renderer/front/r_sun_shadow.h"

#include <algorithm>
#include <memory>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/math/math_geom.h"
#include "core/math/math_vector.h"
#include "core/memory/static_state.h"
#include "renderer/back/frame/r_spot_shadow.h"
#include "renderer/front/r_codemesh.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_light_sets.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"
#include "renderer/r_backend.h"

namespace {

// These lookups are handed to the dvar getters together with a fallback, which stands in wherever
// the getter finds no variable.
DvarKeptLookup s_fadeTime{"sm_spotShadowFadeTime"};
DvarKeptLookup s_maxLights{"sm_maxLightsWithShadows"};
DvarKeptLookup s_modelScale{"sm_spotLightScoreModelScale"};
DvarKeptLookup s_minScore{"sm_minSpotLightScore"};
DvarKeptLookup s_spotEnable{"sm_spotEnable"};
DvarKeptLookup s_spotDistCull{"sm_spotDistCull"};
DvarKeptLookup s_eyeProject{"sm_lightScore_eyeProjectDist"};
DvarKeptLookup s_spotProject{"sm_lightScore_spotProjectFrac"};
DvarKeptLookup s_radiusPower{"sm_spotLightScoreRadiusPower"};
DvarKeptLookup s_fastLink{"r_fastModelPrimaryLightLink"};

float keptFloat(DvarKeptLookup* lookup, float fallback) { return Dvar_GetKeptFloat(lookup, fallback); }
// A missing dvar yields the fallback. A dvar set to 0 is a real value and is returned as 0, so
// callers clamp it themselves.
int32_t keptInt(DvarKeptLookup* lookup, int32_t fallback) {
  const dvar* d = Dvar_FindVarKept(lookup);
  return d ? Dvar_GetInt(d) : fallback;
}

// Counts from the least significant bit: light 33 is mask 0x00000002 of word 1. The frame's
// shadowCastingLights and the model rows use this order. The views' light-used sets run the other
// way and need bitHigh, where light 33 is mask 0x40000000 of word 1.
inline bool bitLow(const uint32_t* bits, uint32_t i) { return (bits[i >> 5] >> (i & 31)) & 1u; }
inline void setLow(uint32_t* bits, uint32_t i) { bits[i >> 5] |= 1u << (i & 31); }
// The views' light-used sets (and the state's copy of them) count from the
// most significant bit, as the surface passes mark them.
inline bool bitHigh(const uint32_t* bits, uint32_t i) { return (bits[i >> 5] << (i & 31)) & 0x80000000u; }

// Per-view state that outlives a frame. R_ResetModelLightBits clears the rows but leaves the spot
// slots alone; those are emptied one view at a time by R_ClearSpotShadowState.
struct LightBitState {
  uint32_t viewRows[R_LIGHT_BIT_VIEWS][R_LIGHT_BIT_MODELS][R_LIGHT_BIT_WORDS];
  SpotShadowState spot[R_LIGHT_BIT_VIEWS];
  // The view whose shadow slots limit which lights updateRow tests; a negative value means no view
  // has been chosen since the last reset.
  int32_t linkView;
};
constinit StaticState<LightBitState> g_bits;

// Rows for the world's fixed models, sized by R_ResetModelLightBits. Each kind is one flat array
// of counts[kind] * words entries, so with words = 2 the row of model 5 starts at entry 10.
struct StaticRows {
  std::vector<uint32_t> rows[R_STATIC_LIGHT_BIT_KINDS];
  uint32_t counts[R_STATIC_LIGHT_BIT_KINDS] = {};
  // One light set per static model, filled by R_UpdateStaticModelLightBits; 0 means no set was
  // found.
  std::vector<uint16_t> lightSets;  // kind 0
  uint32_t words = 0;
};
StaticRows g_static;

// Gathering space for the sun cascades. The vectors hold what was added since the last clear,
// while draw lists point into codeMeshArea or the frame pool, so clearing a vector does not
// disturb a list already handed out.
struct SunLists {
  std::vector<DrawSurf> staticSurfs[3];
  std::vector<GfxCodeMeshSurf> codeMesh[3];
  // How much of each cascade's area the frame has already given to views; moveSunCodeMesh advances
  // it and R_ResetSunShadowLists returns it to 0.
  uint32_t codeMeshUsed[3] = {};
  // The cascades' code meshes of a frame, where its code lists point: one
  // area per frame record, since the back end still draws the last frame's
  // lists from theirs while the front end fills the next frame's.
  GfxCodeMeshSurf codeMeshArea[2][3][R_SUN_CODE_MESH_PER_CASCADE];
  uint32_t areaRecord = 0;
  // What a cascade's code-mesh buffer held when its list was filled.
  GfxCodeMeshSurf gathered[R_CODE_MESH_SHADOW_SURFS];
  // Tile lists by view, sun partition and tile. They live here rather than in the view, and
  // R_SetupSunShadowLists clears a view's tiles when that view uses cached sun shadows.
  GfxDrawList tiles[R_LIGHT_BIT_VIEWS][3][9];
};
SunLists g_sunLists;

const GfxWorldFront* world() { return R_GetWorld(); }

}  // namespace

// ---- draw surfaces and lists -----------------------------------------------

bool R_AddDrawSurfsToList(const DrawSurf* surfs, uint32_t count, GfxDrawList* list) {
  // The list gets its pointer and count only once the pool has given room. On failure it keeps its
  // earlier surfaces, which R_AddSunShadowEntityCasters relies on to leave the static casters in
  // place.
  const DrawSurf* at = R_AddDrawSurfsToFramePool(surfs, count);
  if (!at) return false;
  list->surfs = at;
  list->surfCount = count;
  return true;
}

// Resets the whole list, including its kind, header and initialised mark, so a caller must clear
// first and set those fields afterwards. The second argument is not used.
void R_ClearSurfaceList(GfxDrawList* list, const char*) { *list = GfxDrawList{}; }

// Clears the bits first to first + count - 1, counted from the least significant, a word at a
// time. With first 30 and count 5, the first step clears bits 30 and 31 of word 0 and the second
// clears bits 0 to 2 of word 1. A count of 0 changes nothing.
void R_ClearBitRange(uint32_t* bits, uint32_t first, uint32_t count) {
  uint32_t i = first;
  const uint32_t end = first + count;
  while (i < end) {
    const uint32_t word = i >> 5;
    const uint32_t lo = i & 31;
    const uint32_t n = std::min<uint32_t>(32 - lo, end - i);
    // A full word needs its own case because shifting a 32-bit value by 32 is undefined in C++.
    const uint32_t mask = n == 32 ? ~0u : ((1u << n) - 1u) << lo;
    bits[word] &= ~mask;
    i += n;
  }
}

// ---- spot shadow selection -------------------------------------------------

SpotShadowState* R_GetSpotShadowState(int32_t viewIndex) {
  return viewIndex >= 0 && viewIndex < int32_t(R_LIGHT_BIT_VIEWS) ? &g_bits.value.spot[viewIndex] : nullptr;
}
void R_ClearSpotShadowState(int32_t viewIndex) {
  if (SpotShadowState* s = R_GetSpotShadowState(viewIndex)) *s = SpotShadowState{};
}

// Ages the slots before the new scores are applied. A slot whose refreshed field is 0 gets one
// pass without loss and is set to 1; R_RefreshShadowSlot puts it back to 0 if the light is chosen
// again. With a step of 0.25, a slot at fade 1 that is no longer chosen passes once unchanged,
// then falls to 0.75, 0.5, 0.25 and 0, and goes.
void R_FadeShadowSlots(const uint32_t* usedBits, SpotShadowState* state, float step) {
  for (uint32_t i = 0; i < state->slotCount;) {
    SpotShadowSlot& slot = state->slots[i];
    // A light that the view no longer uses loses its slot at once, without a fade, since nothing
    // it lights is being drawn.
    bool remove = !bitHigh(usedBits, slot.light);
    if (!remove) {
      if (!slot.refreshed) {
        slot.refreshed = 1;
      } else {
        slot.fade -= step;
        remove = slot.fade < 0.01f;
      }
    }
    // The last slot moves into the gap, so i must stay where it is; advancing it would leave the
    // moved slot unaged in this pass.
    if (remove)
      state->slots[i] = state->slots[--state->slotCount];
    else
      ++i;
  }
}

// Brightness times size over squared distance. The distance runs from a point ahead of the eye to
// a point moved from the light's origin against dir, which is the way the light shines. Both
// shifts are 0 when their dvars are missing.
float R_SpotLightScore(const float* eye, const float* forward, const SceneLight* light) {
  const float eyeProject = keptFloat(&s_eyeProject, 0.0f);
  const float spotProject = keptFloat(&s_spotProject, 0.0f);
  float ref[3], lp[3];
  for (int32_t k = 0; k < 3; ++k) {
    ref[k] = eye[k] + forward[k] * eyeProject;
    lp[k] = light->origin[k] - light->dir[k] * light->radius * spotProject;
  }
  const float dx = ref[0] - lp[0], dy = ref[1] - lp[1], dz = ref[2] - lp[2];
  const float d2 = dx * dx + dy * dy + dz * dz;
  const float luminance = 0.299f * light->color[0] + 0.587f * light->color[1] + 0.114f * light->color[2];
  // log10 times 3.321928 is the base-2 logarithm, so luminance 1 counts 1 and luminance 3 counts
  // 2. With luminance 3, radius 200, power 1 and a squared distance of 399, the score is 2 * 200 /
  // 400 = 1. The + 1 below the line keeps a light at the reference point from dividing by zero.
  return std::log10(luminance + 1.0f) * 3.321928f * std::pow(light->radius, keptFloat(&s_radiusPower, 1.0f)) /
         (d2 + 1.0f);
}

namespace {
// The smallest of the dvar, the view's own limit and the slot array's size. A negative dvar is
// raised to 0 before the cast, as it would otherwise become a huge unsigned number.
uint32_t viewLimit(const SpotShadowView& view) {
  const uint32_t dvarMax = static_cast<uint32_t>(std::max(keptInt(&s_maxLights, R_MAX_SPOT_SHADOW_SLOTS), 0));
  return std::min<uint32_t>({dvarMax, view.limit, uint32_t(R_MAX_SPOT_SHADOW_SLOTS)});
}
// Lights beyond the caller's bit array are ignored, and so is a request without an array, so
// callers need not test the range themselves.
void markShadowed(const SpotShadowView& view, uint32_t light) {
  if (view.shadowedBits && (light >> 5) < view.shadowedWords) setLow(view.shadowedBits, light);
}
// For unit vectors the limit of 0.9999 allows about 0.8 degrees between the light's direction and
// the sun's. Without a sun direction no light passes.
bool facesSun(const SpotShadowView& view, const SceneLight* light) {
  return view.sunDirection && Vec3Dot(light->dir, view.sunDirection) > 0.9999f;
}
}  // namespace

// Tries one light and answers the new candidate count. The array stays sorted by falling score,
// and every way out before the insertion hands back count unchanged.
uint32_t R_ScoreShadowLight(const SpotShadowView& view, uint32_t light, SpotShadowCandidate* candidates,
                            uint32_t count, float weight) {
  const SceneLight* l = view.light(view.context, light);
  if (!l) return count;
  // Static world lights take no spot shadow slot; one that matches the sun is marked as shadowed
  // directly. Light 0 is outside this range and goes on to the tests below.
  if (light >= 1 && light < view.staticLightCount) {
    if (facesSun(view, l)) markShadowed(view, light);
    return count;
  }
  if (!l->dynamicShadow || !Dvar_GetKeptBool(&s_spotEnable, true) || l->type == R_LIGHT_DIRECTIONAL) return count;
  // A spot light takes the fixed maximum whatever its distance, and only the other types are rated
  // by R_SpotLightScore. The weight therefore has no effect on spot lights.
  float score = l->type == R_LIGHT_SPOT ? R_SPOT_SHADOW_MAX_SCORE
                                        : std::min(R_SpotLightScore(view.eye, view.forward, l) * weight,
                                                   R_SPOT_SHADOW_SCORE_LIMIT);
  if (score < keptFloat(&s_minScore, 0.001f)) return count;
  // Only the world's dynamic primary lights have the record these tests read. A light index past
  // them belongs to the view's own dynamic lights and must not index primaryLights.
  if (Dvar_GetKeptBool(&s_spotDistCull, true) && R_IsWorldPrimaryLight(light) &&
      light >= R_FirstDynamicPrimaryLight()) {
    const GfxWorldPrimaryLight* p = &world()->primaryLights[light];
    const float margin = view.sampleSize * 1048576.0f;
    if (R_LightOutsideSphere(p, view.eye, margin) || R_SphereOutsideLightVolumes(p, view.eye, margin)) return count;
  }
  const uint32_t limit = viewLimit(view);
  // The strict comparison puts a light behind those of equal score, so among spot lights, which
  // all share one score, the lower light number stays ahead.
  uint32_t at = count;
  while (at > 0 && candidates[at - 1].score < score) --at;
  // A place at or past the limit means the light is worse than everything kept. With limit 4 and
  // four better candidates, at is 4 and the light is dropped.
  if (at >= limit) return count;
  const uint32_t kept = std::min(count + 1, limit);
  // Shifts from the back so that no entry is overwritten before it is copied. When the array was
  // already full, the last candidate falls off here.
  for (uint32_t k = kept - 1; k > at; --k) candidates[k] = candidates[k - 1];
  candidates[at] = SpotShadowCandidate{static_cast<uint16_t>(light), score};
  return kept;
}

// Gives a chosen light its slot or renews the one it has, then moves it ahead of slots with lower
// scores. Must run after R_FadeShadowSlots in the same pass, since it resets the field that pass
// sets and adds back the step it may have taken.
void R_RefreshShadowSlot(SpotShadowState* state, uint32_t limit, uint16_t light, float score, float step) {
  uint32_t at = state->slotCount;
  for (uint32_t i = 0; i < state->slotCount; ++i)
    if (state->slots[i].light == light) {
      SpotShadowSlot& slot = state->slots[i];
      slot.score = score;
      slot.fade = std::min(slot.fade + step, 1.0f);
      slot.refreshed = 0;
      at = i;
      break;
    }
  if (at == state->slotCount) {
    // A new light does not push out an old one. When the slots are full it waits until a fading
    // slot has been removed.
    if (state->slotCount >= std::min<uint32_t>(limit, R_MAX_SPOT_SHADOW_SLOTS)) return;
    // A light the view already used in the previous pass was visible without a shadow, so its
    // shadow fades in from one step. A light that was not in use starts at full strength, as there
    // is no earlier picture of it to differ from.
    const float fade = bitHigh(state->lightBits, light) ? std::clamp(step, 0.0f, 1.0f) : 1.0f;
    state->slots[state->slotCount++] = SpotShadowSlot{light, score, fade, 0};
  }
  while (at > 0 && state->slots[at - 1].score < state->slots[at].score) {
    std::swap(state->slots[at - 1], state->slots[at]);
    --at;
  }
}

// Runs the whole choice for one view: age the slots, score the used lights, renew the winners'
// slots, then mark the shadowed lights. Slots change only when the time has moved forward, so a
// second call at the same time neither fades nor scores again.
uint32_t R_SelectSpotShadowLightsFor(const uint32_t* usedBits, const uint32_t* preferBits, const SpotShadowView& view,
                                     SpotShadowState* state) {
  const int32_t t = view.time;
  // Limits the later copy to what state->lightBits can hold and, through words * 32, the lights
  // that are scored.
  const uint32_t words = std::min<uint32_t>((view.lightCount + 31) / 32, R_SPOT_SHADOW_LIGHT_WORDS);
  bool rescore = false;
  float step = 0.0f;
  if (t >= 0 && t > state->lastTime) {
    const float fadeTime = keptFloat(&s_fadeTime, 0.0f);
    // The 0.001 turns milliseconds into seconds when the fade time is in seconds: a fade time of
    // 0.5 and 16 ms give 0.002 * 16 = 0.032 per pass. A fade time of 0 gives a step so large that
    // shadows switch at once.
    step = (fadeTime != 0.0f ? 0.001f / fadeTime : FLT_MAX) * static_cast<float>(t - state->lastTime);
    // Written as a negated test so that it catches a NaN as well as a negative step; both then
    // switch at once.
    if (!(step >= 0.0f)) step = FLT_MAX;
    state->lastTime = t;
    rescore = true;
  } else if (t != state->lastTime) {
    // A time that ran backwards is only taken over as the new reference. Without this the slots
    // would stand still until the clock had passed its old value again.
    state->lastTime = t;
  }
  if (rescore) {
    R_FadeShadowSlots(usedBits, state, step);
    SpotShadowCandidate candidates[R_MAX_SPOT_SHADOW_SLOTS];
    uint32_t count = 0;
    const float modelScale = keptFloat(&s_modelScale, 1.0f);
    for (uint32_t light = 0; light < std::min(view.lightCount, words * 32); ++light) {
      if (!bitHigh(usedBits, light)) continue;
      // Lights in the prefer set have their score scaled by the dvar; the caller passes those used
      // by entities only. A missing set leaves every weight at 1.
      const float weight = preferBits && bitHigh(preferBits, light) ? modelScale : 1.0f;
      count = R_ScoreShadowLight(view, light, candidates, count, weight);
    }
    const uint32_t limit = viewLimit(view);
    for (uint32_t i = 0; i < count; ++i) R_RefreshShadowSlot(state, limit, candidates[i].light, candidates[i].score, step);
    // The used bits are stored only after the slots are renewed, because R_RefreshShadowSlot must
    // still see the previous pass's bits to decide on a fade-in. The fill comes first so that
    // words past the copied range hold no old lights.
    std::fill(std::begin(state->lightBits), std::end(state->lightBits), 0u);
    std::copy(usedBits, usedBits + words, state->lightBits);
  } else {
    // The same time again: only the sun's static lights are marked.
    for (uint32_t light = 1; light < std::min(view.staticLightCount, view.lightCount); ++light) {
      if (!bitHigh(usedBits, light)) continue;
      const SceneLight* l = view.light(view.context, light);
      if (l && facesSun(view, l)) markShadowed(view, light);
    }
  }
  // Slots that are still fading out are marked too, as their lights keep a shadow until the slot
  // is gone. A slot whose light number is past the present list, or which casts no dynamic shadow
  // now, is passed over.
  for (uint32_t i = 0; i < state->slotCount; ++i) {
    const SpotShadowSlot& slot = state->slots[i];
    const SceneLight* l = slot.light < view.lightCount ? view.light(view.context, slot.light) : nullptr;
    if (l && l->dynamicShadow) markShadowed(view, slot.light);
  }
  return state->slotCount;
}

namespace {
// The view's whole light list: its static world lights from the world's
// primary lights, then its dynamic lights.
struct ViewLightList {
  const GfxViewLights* lights;
  // Holds the converted light that viewLight returns when the world has no sceneLights. The next
  // such call overwrites it, so use one result before asking for another.
  mutable SceneLight scratch;
};
// Maps a light number to its record: numbers below staticCount are world primary lights, the rest
// index the view's dynamic list. With a staticCount of 10, light 12 is dynamic[2]. The result is
// null for a number outside both.
const SceneLight* viewLight(const void* context, uint32_t index) {
  const auto* list = static_cast<const ViewLightList*>(context);
  const GfxViewLights* v = list->lights;
  if (index >= v->staticCount) {
    const uint32_t d = index - v->staticCount;
    return d < v->dynamicCount ? &v->dynamic[d] : nullptr;
  }
  const GfxWorldFront* w = world();
  if (!w || !w->primaryLights || index >= w->primaryLightCount) return nullptr;
  // The map's own records, converted at the world's load.
  if (w->sceneLights) return &w->sceneLights[index];
  const GfxWorldPrimaryLight& p = w->primaryLights[index];
  SceneLight& s = list->scratch;
  s = SceneLight{};
  s.type = p.type;
  s.dynamicShadow = p.type == R_LIGHT_SPOT ? 1 : 0;
  std::memcpy(s.color, p.color, sizeof(s.color));
  std::memcpy(s.dir, p.dir, sizeof(s.dir));
  std::memcpy(s.origin, p.origin, sizeof(s.origin));
  s.radius = p.radius;
  s.cosOuter = p.coneCos;
  return &s;
}
}  // namespace

// Fills a SpotShadowView from the view and frame, runs the selection, and then sets up the shadows
// of the chosen lights. The view's light-used sets must be complete by now, since a light missing
// from them loses its slot.
void R_SelectSpotShadowLights(GfxViewInfo* viewInfo) {
  if (!viewInfo) return;
  SpotShadowState* state = R_GetSpotShadowState(viewInfo->viewIndex);
  const GfxViewLights* lights = R_GetViewLights(viewInfo->viewIndex);
  if (!state || !lights) return;
  ViewLightList list{lights, {}};
  GfxBackEndData* frame = viewInfo->frame;
  SpotShadowView view{};
  view.time = static_cast<int32_t>(viewInfo->setup.timeBlock[0]);
  view.eye = viewInfo->viewParms.origin;
  view.forward = viewInfo->viewParms.axis[0];
  view.lightCount = lights->staticCount + lights->dynamicCount;
  view.light = viewLight;
  view.context = &list;
  view.staticLightCount = std::min<uint32_t>(lights->staticCount, R_FirstDynamicPrimaryLight());
  view.sunDirection = frame ? frame->sunDirection : nullptr;
  // The limit is stored as a float; a negative one is raised to 0 before the cast to unsigned,
  // which turns spot shadows off for the view.
  view.limit = static_cast<uint32_t>(std::max(viewInfo->setup.sun.block[1], 0.0f));
  view.sampleSize = viewInfo->setup.sun.scaledNearSampleSize;
  view.shadowedBits = frame ? frame->shadowCastingLights : nullptr;
  view.shadowedWords = frame ? uint32_t(sizeof(frame->shadowCastingLights) / 4) : 0;
  const uint32_t slots = R_SelectSpotShadowLightsFor(viewInfo->drawLists.lightUsed,
                                                     viewInfo->drawLists.lightUsedByEntitiesOnly, view, state);
  for (uint32_t i = 0; i < slots; ++i) {
    const SpotShadowSlot& slot = state->slots[i];
    R_AddShadowedSpotLight(slot.light);
    // Each chosen spot light gets its shadow record, tile and cache slot.
    const SceneLight* l = viewLight(&list, slot.light);
    // Slots can also hold lights of other types. Those are still registered by the call above but
    // get no spot shadow record.
    if (!l || l->type != R_LIGHT_SPOT) continue;
    GfxSpotShadowLight shadow{};
    std::memcpy(shadow.origin, l->origin, sizeof(shadow.origin));
    std::memcpy(shadow.dir, l->dir, sizeof(shadow.dir));
    shadow.cosHalfAngle = l->cosOuter;
    shadow.radius = l->radius;
    shadow.nearOffset = l->nearDist;
    R_SetupSpotShadow(viewInfo, &shadow, slot.light, slot.fade);
  }
  R_AddSpotShadowSurfaces(viewInfo);
  // Models placed from now on link only against this view's shadowed
  // lights (under "r_fastModelPrimaryLightLink").
  R_SetLightLinkShadowView(viewInfo->viewIndex);
}

// ---- light tests -----------------------------------------------------------

bool R_IsWorldPrimaryLight(uint32_t light) {
  const GfxWorldFront* w = world();
  return w && w->primaryLights && light < w->primaryLightCount;
}
// World lights below this number are static or sun lights. Without a world both this and
// R_DynamicPrimaryLightEnd answer 0, so loops between the two run zero times and need no test for
// a world.
uint32_t R_FirstDynamicPrimaryLight() {
  const GfxWorldFront* w = world();
  return w && w->primaryLights ? std::max(w->staticLightCount, w->sunLightCount) + 1 : 0;
}
uint32_t R_DynamicPrimaryLightEnd() {
  const GfxWorldFront* w = world();
  return w && w->primaryLights ? w->primaryLightCount : 0;
}

// True when a sphere of radius margin around the point lies wholly outside the light's range or
// cone. Exactly touching the range counts as outside. A negative coneCos skips the cone test.
bool R_LightOutsideSphere(const GfxWorldPrimaryLight* light, const float* point, float margin) {
  const float d[3] = {point[0] - light->origin[0], point[1] - light->origin[1], point[2] - light->origin[2]};
  const float reach = light->radius + margin;
  if (Vec3Dot(d, d) >= reach * reach) return true;
  if (light->type == R_LIGHT_SPOT && light->coneCos >= 0.0f) {
    // The cone opens from the origin against its axis: dir points back at
    // the light, so the cone is the light's emission.
    return CullSphereFromCone(light->origin, light->dir, light->coneCos, point, margin);
  }
  return false;
}

namespace {
constexpr float VOLUME_AXES[9][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, -1, 0},
                                     {1, 0, 1}, {1, 0, -1}, {0, 1, 1}, {0, 1, -1}};
// The sphere's centre is given relative to the light. It must lie between the planes of all nine
// axes and of every extra slab, so the first failure decides. The diagonal axes are plain sums and
// differences: rel (3, 4, 0) gives 7 on {1, 1, 0} and -1 on {1, -1, 0}.
bool insideVolume(const GfxLightVolume& v, const float* rel, float radius) {
  for (int32_t a = 0; a < 9; ++a)
    if (std::fabs(Vec3Dot(rel, VOLUME_AXES[a]) - v.centres[a]) >= v.halfWidths[a] + radius) return false;
  for (uint32_t s = 0; v.slabs && s < v.slabCount; ++s) {
    const GfxLightSlab& slab = v.slabs[s];
    if (std::fabs(Vec3Dot(rel, slab.normal) - slab.dist) >= slab.halfThickness + radius) return false;
  }
  return true;
}
}  // namespace

// The volumes are joined: reaching any one of them is enough. A light without volumes is not
// limited by them, so the answer is false rather than true.
bool R_SphereOutsideLightVolumes(const GfxWorldPrimaryLight* light, const float* point, float radius) {
  if (light->volumeCount == 0 || !light->volumes) return false;  // unlimited
  const float rel[3] = {point[0] - light->origin[0], point[1] - light->origin[1], point[2] - light->origin[2]};
  for (uint32_t i = 0; i < light->volumeCount; ++i)
    if (insideVolume(light->volumes[i], rel, radius)) return false;
  return true;
}
bool R_PointOutsideLightVolumes(const GfxWorldPrimaryLight* light, const float* point) {
  return R_SphereOutsideLightVolumes(light, point, 0.0f);
}

namespace {
// A clientByte of 0 is seen by all clients; otherwise it holds the client number plus one, so 3
// means client 2 alone.
bool clientSees(const GfxWorldPrimaryLight& l, int32_t client) { return l.clientByte == 0 || l.clientByte == client + 1; }

// Does the sphere reach the light (range, cone, influence volumes)?
bool sphereReaches(const GfxWorldPrimaryLight& l, const float* p, float r) {
  const float d[3] = {p[0] - l.origin[0], p[1] - l.origin[1], p[2] - l.origin[2]};
  const float reach = l.radius + r;
  if (Vec3Dot(d, d) >= reach * reach) return false;
  if (l.type == R_LIGHT_SPOT && l.coneCos >= 0.0f) {
    if (CullSphereFromCone(l.origin, l.dir, l.coneCos, p, r)) return false;
  }
  return !R_SphereOutsideLightVolumes(&l, p, r);
}
// Tests the box itself against range and cone, but its enclosing sphere against the volumes. That
// sphere is larger than the box, so a light whose volume only comes near a corner can still count
// as reaching.
bool boxReaches(const GfxWorldPrimaryLight& l, const float* mins, const float* maxs) {
  const float centre[3] = {0.5f * (mins[0] + maxs[0]), 0.5f * (mins[1] + maxs[1]), 0.5f * (mins[2] + maxs[2])};
  const float half[3] = {0.5f * (maxs[0] - mins[0]), 0.5f * (maxs[1] - mins[1]), 0.5f * (maxs[2] - mins[2])};
  const LightBox box{{centre[0], centre[1], centre[2]}, {half[0], half[1], half[2]}};
  if (R_BoxOutsideSphere(&box, l.origin, l.radius * l.radius)) return false;
  if (l.type == R_LIGHT_SPOT && l.coneCos >= 0.0f) {
    if (CullBoxAgainstCone(l.origin, l.dir, l.coneCos, centre, half)) return false;
  }
  return !R_SphereOutsideLightVolumes(&l, centre, std::sqrt(Vec3Dot(half, half)));
}

// The qualifying lights (at most four kept); the number that qualified.
template <typename Reaches>
int32_t collectLights(int32_t client, uint16_t* out, Reaches reaches) {
  const GfxWorldFront* w = world();
  int32_t n = 0;
  for (uint32_t i = R_FirstDynamicPrimaryLight(); i < R_DynamicPrimaryLightEnd(); ++i) {
    const GfxWorldPrimaryLight& l = w->primaryLights[i];
    if (!clientSees(l, client) || !reaches(l)) continue;
    // Stops at the first light too many, so a result of R_LIGHT_SET_MAX_LIGHTS + 1 means more than
    // fit and not an exact number. The out array is full then but holds only the first lights
    // found.
    if (n == R_LIGHT_SET_MAX_LIGHTS) return n + 1;
    out[n++] = static_cast<uint16_t>(i);
  }
  return n;
}
}  // namespace

// Answers the set holding exactly the lights that reach the point, or 0 when there are none or too
// many for a set. The sphere and box lookups fall back on this.
uint32_t R_LightSetForPoint(const float* point, int32_t client) {
  uint16_t lights[R_LIGHT_SET_MAX_LIGHTS];
  const int32_t n = collectLights(client, lights, [&](const GfxWorldPrimaryLight& l) { return sphereReaches(l, point, 0.0f); });
  if (n == 0 || n > R_LIGHT_SET_MAX_LIGHTS) return 0;
  return R_FindLightSet(n, lights);
}

uint32_t R_LightSetForSphere(const float* point, float radius, int32_t client) {
  uint16_t lights[R_LIGHT_SET_MAX_LIGHTS];
  const int32_t n = collectLights(client, lights, [&](const GfxWorldPrimaryLight& l) { return sphereReaches(l, point, radius); });
  if (n == 0) return 0;
  const uint32_t set = n > R_LIGHT_SET_MAX_LIGHTS ? 0 : R_FindLightSet(n, lights);
  // When the sphere's lights are too many or form no known set, its centre is tried instead, which
  // can be reached only by the same lights or fewer and so may match a smaller set.
  return set ? set : R_LightSetForPoint(point, client);
}

uint32_t R_LightSetForBox(const float* mins, const float* maxs, int32_t client) {
  uint16_t lights[R_LIGHT_SET_MAX_LIGHTS];
  const int32_t n = collectLights(client, lights, [&](const GfxWorldPrimaryLight& l) { return boxReaches(l, mins, maxs); });
  if (n == 0) return 0;
  const uint32_t set = n > R_LIGHT_SET_MAX_LIGHTS ? 0 : R_FindLightSet(n, lights);
  if (set) return set;
  // The same fallback as for the sphere, with the middle of the box as the point.
  const float centre[3] = {0.5f * (mins[0] + maxs[0]), 0.5f * (mins[1] + maxs[1]), 0.5f * (mins[2] + maxs[2])};
  return R_LightSetForPoint(centre, client);
}

// ---- model light bits ------------------------------------------------------

void R_ResetModelLightBits() {
  std::memset(g_bits.value.viewRows, 0, sizeof(g_bits.value.viewRows));
  const GfxWorldFront* w = world();
  // The min keeps the subtraction from wrapping: a world without dynamic lights can have a first
  // number one past its end, and the result must then be 0. For 40 dynamic lights the next line
  // gives 2 words.
  const uint32_t dynamic = R_DynamicPrimaryLightEnd() - std::min(R_FirstDynamicPrimaryLight(), R_DynamicPrimaryLightEnd());
  g_static.words = std::min<uint32_t>((dynamic + 31) / 32, R_LIGHT_BIT_WORDS);
  g_static.counts[0] = w ? w->statics.staticModelCount : 0;
  g_static.counts[1] = w ? w->statics.dynModelCount : 0;
  g_static.counts[2] = w ? w->statics.dynBrushCount : 0;
  for (uint32_t k = 0; k < R_STATIC_LIGHT_BIT_KINDS; ++k)
    g_static.rows[k].assign(size_t{g_static.counts[k]} * g_static.words, 0u);
  g_static.lightSets.assign(g_static.counts[0], 0);
  g_bits.value.linkView = -1;
}

void R_SetLightLinkShadowView(int32_t viewIndex) { g_bits.value.linkView = viewIndex; }

namespace {
uint32_t* viewRow(int32_t view, uint32_t model) {
  if (view < 0 || view >= int32_t(R_LIGHT_BIT_VIEWS) || model >= R_LIGHT_BIT_MODELS) return nullptr;
  return g_bits.value.viewRows[view][model];
}
// Null for an unknown kind, for a model past the count, and when the world has no dynamic lights,
// as the rows are then empty.
uint32_t* staticRow(uint32_t model, uint32_t kind) {
  if (kind >= R_STATIC_LIGHT_BIT_KINDS || model >= g_static.counts[kind] || g_static.words == 0) return nullptr;
  return &g_static.rows[kind][size_t{model} * g_static.words];
}
// Bit 0 stands for the first dynamic light, so with a first of 5, light 7 sets bit 2. The check
// uses R_LIGHT_BIT_WORDS, while a static row may be shorter, so callers must pass only lights
// below R_DynamicPrimaryLightEnd.
void setRowBit(uint32_t* row, uint32_t light, bool on) {
  const uint32_t first = R_FirstDynamicPrimaryLight();
  if (light < first) return;
  const uint32_t bit = light - first;
  if ((bit >> 5) >= R_LIGHT_BIT_WORDS) return;
  if (on)
    row[bit >> 5] |= 1u << (bit & 31);
  else
    row[bit >> 5] &= ~(1u << (bit & 31));
}
// Takes the row's true length, since view rows and static rows differ in width. A null row or a
// light outside it reads as not lit.
bool rowBit(const uint32_t* row, uint32_t light, uint32_t words) {
  const uint32_t first = R_FirstDynamicPrimaryLight();
  if (!row || light < first || ((light - first) >> 5) >= words) return false;
  return bitLow(row, light - first);
}

template <typename Reaches>
void updateRow(uint32_t* row, uint32_t words, Reaches reaches) {
  const GfxWorldFront* w = world();
  if (!row || !w || !w->primaryLights) return;
  const int32_t link = g_bits.value.linkView;
  // With a link view set, only the lights in that view's shadow slots are tested. The row is
  // cleared first because the loop sets bits and would leave those of lights that have since lost
  // their slot.
  if (Dvar_GetKeptBool(&s_fastLink, true) && link >= 0) {
    std::fill(row, row + words, 0u);
    const SpotShadowState* s = R_GetSpotShadowState(link);
    for (uint32_t i = 0; s && i < s->slotCount; ++i) {
      const uint32_t light = s->slots[i].light;
      if (light >= R_FirstDynamicPrimaryLight() && light < R_DynamicPrimaryLightEnd() && reaches(w->primaryLights[light]))
        setRowBit(row, light, true);
    }
    return;
  }
  // Every dynamic light's bit is written on or off here, so this path needs no clearing.
  for (uint32_t light = R_FirstDynamicPrimaryLight(); light < R_DynamicPrimaryLightEnd(); ++light)
    setRowBit(row, light, reaches(w->primaryLights[light]));
}
}  // namespace

void R_UpdateModelLightBits(int32_t viewIndex, uint32_t model, const float* mins, const float* maxs) {
  updateRow(viewRow(viewIndex, model), R_LIGHT_BIT_WORDS,
            [&](const GfxWorldPrimaryLight& l) { return boxReaches(l, mins, maxs); });
}
void R_UpdateModelLightBitsSphere(int32_t viewIndex, uint32_t model, const float* point, float radius) {
  updateRow(viewRow(viewIndex, model), R_LIGHT_BIT_WORDS,
            [&](const GfxWorldPrimaryLight& l) { return sphereReaches(l, point, radius); });
}

// Unlike the view rows, this tests every dynamic light whatever the link view, as the result is
// kept for a fixed model. Kind 0 also gets a light set, built from the first lights found up to
// the set's size.
void R_UpdateStaticModelLightBits(uint32_t model, uint32_t kind, const float* mins, const float* maxs) {
  uint32_t* row = staticRow(model, kind);
  const GfxWorldFront* w = world();
  if (!row || !w || !w->primaryLights) return;
  uint16_t lights[R_LIGHT_SET_MAX_LIGHTS];
  int32_t n = 0;
  for (uint32_t light = R_FirstDynamicPrimaryLight(); light < R_DynamicPrimaryLightEnd(); ++light) {
    const bool on = boxReaches(w->primaryLights[light], mins, maxs);
    setRowBit(row, light, on);
    if (on && n < R_LIGHT_SET_MAX_LIGHTS) lights[n++] = static_cast<uint16_t>(light);
  }
  if (kind != 0) return;
  uint16_t sorted[R_LIGHT_SET_MAX_LIGHTS];
  R_SortLightNumbers(sorted, n, lights);
  uint32_t set = n > 0 ? R_FindSortedLightSet(n, sorted) : 0;
  // No record of them all: drop lights from the end, down to two.
  for (int32_t k = n - 1; set == 0 && k >= 2; --k) set = R_FindSortedLightSet(k, sorted);
  g_static.lightSets[model] = static_cast<uint16_t>(std::min<uint32_t>(set, 0x7FFF));
}

void R_ClearModelLightBits(int32_t viewIndex, uint32_t model) {
  if (uint32_t* row = viewRow(viewIndex, model)) std::fill(row, row + R_LIGHT_BIT_WORDS, 0u);
}
void R_ClearStaticModelLightBits(uint32_t model, uint32_t kind) {
  if (uint32_t* row = staticRow(model, kind)) std::fill(row, row + g_static.words, 0u);
}
bool R_ModelLightBit(int32_t viewIndex, uint32_t model, uint32_t light) {
  return rowBit(viewRow(viewIndex, model), light, R_LIGHT_BIT_WORDS);
}
bool R_StaticModelLightBit(uint32_t model, uint32_t kind, uint32_t light) {
  return rowBit(staticRow(model, kind), light, g_static.words);
}
uint32_t R_StaticModelLightSet(uint32_t model) {
  return model < g_static.lightSets.size() ? g_static.lightSets[model] : 0;
}

namespace {
template <typename Bit>
int32_t litByShadowedSpot(Bit bit) {
  const GfxBackEndData* frame = R_GetFrameData();
  if (!frame) return 0;
  // Looks at light numbers below 256 only, the eight words of shadow bits read here. Those bits
  // are indexed by the light number itself, while the model rows count from the first dynamic
  // light, so bit() does its own conversion.
  const uint32_t end = std::min<uint32_t>(R_DynamicPrimaryLightEnd(), 32 * 8);
  for (uint32_t light = R_FirstDynamicPrimaryLight(); light < end; ++light)
    if (bitLow(frame->shadowCastingLights, light) && bit(light)) return 1;
  return 0;
}
}  // namespace

// Reads the static rows, so the answer follows the last R_UpdateStaticModelLightBits for this
// model and kind.
int32_t R_EntityLitByShadowedSpot(uint32_t entity, uint32_t kind) {
  return litByShadowedSpot([&](uint32_t light) { return R_StaticModelLightBit(entity, kind, light); });
}
int32_t R_ModelLitByShadowedSpot(int32_t viewIndex, uint32_t model) {
  return litByShadowedSpot([&](uint32_t light) { return R_ModelLightBit(viewIndex, model, light); });
}

// ---- sun shadow lists and cube faces -------------------------------------

void R_AddSunShadowStaticSurfs(int32_t partition, const DrawSurf* surfs, uint32_t count) {
  if (partition < 0 || partition >= 3 || !surfs) return;
  g_sunLists.staticSurfs[partition].insert(g_sunLists.staticSurfs[partition].end(), surfs, surfs + count);
}
void R_AddSunShadowCodeMeshSurfs(int32_t cascade, const GfxCodeMeshSurf* surfs, uint32_t count) {
  if (cascade < 0 || cascade >= 3 || !surfs) return;
  g_sunLists.codeMesh[cascade].insert(g_sunLists.codeMesh[cascade].end(), surfs, surfs + count);
}
// Belongs at the start of a frame's gathering. Resetting codeMeshUsed makes the next views write
// from the start of the area, so areaRecord has to move to the new frame's half in the same call.
void R_ResetSunShadowLists() {
  const GfxBackEndData* frame = R_GetFrameData();
  g_sunLists.areaRecord = frame ? frame->recordIndex & 1 : 0;
  for (int32_t i = 0; i < 3; ++i) {
    g_sunLists.staticSurfs[i].clear();
    g_sunLists.codeMesh[i].clear();
    g_sunLists.codeMeshUsed[i] = 0;
  }
}
uint32_t R_GetSunCodeMeshUsed(int32_t cascade) { return cascade >= 0 && cascade < 3 ? g_sunLists.codeMeshUsed[cascade] : 0; }
GfxDrawList* R_GetSunTileList(int32_t viewIndex, int32_t partition, int32_t tile) {
  if (viewIndex < 0 || viewIndex >= int32_t(R_LIGHT_BIT_VIEWS) || partition < 0 || partition >= 3 || tile < 0 || tile >= 9)
    return nullptr;
  return &g_sunLists.tiles[viewIndex][partition][tile];
}

namespace {
// The cascade's gathered code meshes into its share of the frame's area,
// behind what earlier views of the frame used (warning 48 past 2048).
void moveSunCodeMesh(GfxDrawList* code, int32_t i) {
  uint32_t& used = g_sunLists.codeMeshUsed[i];
  GfxCodeMeshSurf* const area = g_sunLists.codeMeshArea[g_sunLists.areaRecord][i];
  code->codeSurfs = area + used;
  const std::vector<GfxCodeMeshSurf>& meshes = g_sunLists.codeMesh[i];
  const uint32_t room = R_SUN_CODE_MESH_PER_CASCADE - used;
  // Takes only what still fits: with 2000 of 2048 used and 100 meshes gathered, 48 are moved, the
  // warning is raised and the other 52 are left out. A full area gives a list of count 0.
  const uint32_t moved = std::min<uint32_t>(room, uint32_t(meshes.size()));
  if (moved < meshes.size()) R_WarnOncePerFrame(R_WARN_CODE_MESH_SUN_SHADOW_LIMIT);
  std::copy(meshes.begin(), meshes.begin() + moved, area + used);
  code->codeSurfCount = moved;
  used += moved;
}
}  // namespace

// Prepares the view's caster and code-mesh lists for each partition from what was gathered before.
// It clears those lists, so R_AddSunShadowEntityCasters and R_AddSunShadowCodeMeshLists must come
// after it.
void R_SetupSunShadowLists(GfxViewInfo* v, int32_t partitionCount) {
  if (!v) return;
  const int32_t parts = std::clamp(partitionCount, 0, 3);
  for (int32_t i = 0; i < parts; ++i) {
    GfxDrawList& casters = v->drawLists.lists[25 + i];
    R_ClearSurfaceList(&casters, "sun shadow");
    casters.initialised = 1;
    casters.kind = R_SURFACE_LIST_SUN_SHADOW;
    casters.header.viewInfo = v;
    const std::vector<DrawSurf>& gathered = g_sunLists.staticSurfs[i];
    // If the pool has no room the list stays as cleared, prepared but empty.
    if (!gathered.empty()) R_AddDrawSurfsToList(gathered.data(), uint32_t(gathered.size()), &casters);
    if (v->drawLists.cachedSunShadows)
      for (int32_t k = 0; k < 9; ++k)
        if (GfxDrawList* tile = R_GetSunTileList(v->viewIndex, i, k)) {
          R_ClearSurfaceList(tile, "sun tile");
          tile->kind = R_SURFACE_LIST_SUN_SHADOW;
          tile->header.viewInfo = v;
        }
    GfxDrawList& code = v->drawLists.lists[29 + i];
    R_ClearSurfaceList(&code, "sun code mesh");
    code.initialised = 1;
    code.kind = R_SURFACE_LIST_SUN_SHADOW;
    code.header.viewInfo = v;
    code.partitionPlus2 = static_cast<uint8_t>(i + 2);
    moveSunCodeMesh(&code, i);
  }
}

void R_AddSunShadowCodeMeshLists(GfxViewInfo* v) {
  if (!v) return;
  const int32_t parts = std::clamp(R_GetSunShadowPartitionCount(v->viewIndex), 0, 3);
  for (int32_t i = 0; i < parts; ++i) {
    GfxDrawList& code = v->drawLists.lists[29 + i];
    // Only a list the view's set-up prepared takes the cascade's meshes.
    if (code.kind != R_SURFACE_LIST_SUN_SHADOW) continue;
    // The cascade's quads of this frame replace what the set-up found
    // (the effects draw into the buffer after the lists were cleared).
    g_sunLists.codeMesh[i].clear();
    GfxCodeMeshList gathered{g_sunLists.gathered, 0, R_CODE_MESH_SHADOW_SURFS};
    R_SortCodeMeshSurfs(&gathered, R_CODE_MESH_FIRST_SHADOW + i);
    R_AddSunShadowCodeMeshSurfs(i, gathered.surfs, gathered.count);
    // Points the list at a new stretch behind everything used so far, including what the set-up
    // took for this view; that earlier share stays counted in codeMeshUsed.
    moveSunCodeMesh(&code, i);
    g_sunLists.codeMesh[i].clear();
  }
}

void R_AddSunShadowEntityCasters(GfxViewInfo* v) {
  if (!v) return;
  const int32_t parts = std::clamp(R_GetSunShadowPartitionCount(v->viewIndex), 0, 3);
  if (parts == 0) return;
  constexpr uint32_t CAPACITY = 1024;
  struct Scratch {
    DrawSurf surfs[3][CAPACITY];
    std::vector<DrawSurf> joined;
  };
  // The three surface arrays are large, so they sit on the heap, one set per thread, and are kept
  // for later calls along with the capacity of joined.
  thread_local std::unique_ptr<Scratch> scratch;
  if (!scratch) scratch = std::make_unique<Scratch>();
  RShadowCasterList lists[3];
  for (int32_t i = 0; i < 3; ++i) lists[i] = RShadowCasterList{scratch->surfs[i], CAPACITY, 0};
  R_AddSunPartitionCasters(lists, parts, nullptr);
  for (int32_t i = 0; i < parts; ++i) {
    if (lists[i].count == 0) continue;
    GfxDrawList& casters = v->drawLists.lists[25 + i];
    std::vector<DrawSurf>& joined = scratch->joined;
    // A draw list holds one unbroken run of surfaces, so the static casters already there are
    // copied out, the entity casters are added behind them, and the whole run goes to the pool
    // again. An empty list contributes nothing.
    joined.assign(casters.surfs, casters.surfs + (casters.surfs ? casters.surfCount : 0));
    joined.insert(joined.end(), lists[i].surfs, lists[i].surfs + lists[i].count);
    R_AddDrawSurfsToList(joined.data(), uint32_t(joined.size()), &casters);
  }
}

// Faces are numbered from 1, and the first axis row runs through +x, -x, +y, -y, +z and -z; each
// set of rows is right-handed. Bad arguments leave the view untouched.
void R_SetupCubeFaceView(CubeFaceView* view, int32_t face, int32_t size, int32_t border) {
  static constexpr float AXES[6][3][3] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
      {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
  };
  if (!view || face < 1 || face > 6 || size <= 0) return;
  view->first = 0;
  view->last = 0;
  const int32_t full = size + 2 * border;
  view->width = view->height = static_cast<uint16_t>(full);
  // Widens the view so that the inner size still covers the exact face while the border shows what
  // lies beyond it. Size 256 with border 8 gives 272 pixels and a scale of 1.0625.
  view->scale[0] = view->scale[1] = static_cast<float>(full) / static_cast<float>(size);
  std::memcpy(view->axis, AXES[face - 1], sizeof(view->axis));
}
