// Dynamic lights: the light record the front end and the backend share,
// the frame's arrays of omni and spot lights the effects and the game add,
// their rejection per view, the choice of the best of them within the
// frame's budget (appended to the view's light list behind the world's
// static lights), the list the particles are tinted by, the colour one
// light gives at a point, and the light definitions by name.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "renderer/front/r_light_volume.h"

struct GfxImage;
struct GfxViewInfo;
struct GfxViewParms;

inline constexpr uint8_t R_LIGHT_DIRECTIONAL = 1;
inline constexpr uint8_t R_LIGHT_SPOT = 2;
inline constexpr uint8_t R_LIGHT_OMNI = 3;

// The "lightdef" asset: attenuation and cucoloris images with their
// sampler bytes (the stored record's layout; the database's loaders read
// it through their own mirror of the image slots).
struct LightDefImageSlot {
  GfxImage* image;
  uint8_t samplerState;
  uint8_t pad[7];
};
struct LightDef {
  const char* name;
  LightDefImageSlot attenuation;
  LightDefImageSlot cucoloris;  // image null: none
  uint8_t pad28[8];
};
static_assert(sizeof(LightDefImageSlot) == 16);
static_assert(sizeof(LightDef) == 48);
static_assert(offsetof(LightDef, attenuation) == 0x08 && offsetof(LightDef, cucoloris) == 0x18);

inline constexpr char R_DEFAULT_LIGHT_DEF[] = "light_dynamic";

// One light. Added lights, the world's static lights and the copies in a
// view's light list all use it.
struct SceneLight {
  uint8_t type;           // R_LIGHT_*
  uint8_t inverseSquare;  // 1: R_InverseSquareFalloff; 0: 1 - distance / radius
  uint8_t dynamicShadow;  // a spot light that may cast scene-entity shadows
  uint8_t unused03;
  uint8_t dopl;           // no static-model list; models only into the shadow list
  uint8_t primaryFlags;   // a world light's map byte, carried unread
  float color[3];         // linear, times the intensity
  float dir[3];           // towards the light (the negated emission direction)
  float size[3];
  float origin[3];
  float radius;           // never below 1.01
  float fadeOffset[2];
  float physicalSizeW;
  float physicalSize[3];
  float cosOuter;
  float cosInner;
  int32_t exponent;
  int32_t slot;           // -1 for added lights
  float nearDist;
  float farLength;        // radius - nearDist
  float cucolorisRotation;
  float cucolorisRotationSpeed;
  float cucolorisScrollSpeed[2];
  float diffuseW;
  float specularW;
  float cucolorisScroll[2];
  const LightDef* def;
};
static_assert(sizeof(SceneLight) == 152);
static_assert(offsetof(SceneLight, color) == 8 && offsetof(SceneLight, origin) == 44);
static_assert(offsetof(SceneLight, radius) == 56 && offsetof(SceneLight, cosOuter) == 84);
static_assert(offsetof(SceneLight, nearDist) == 100 && offsetof(SceneLight, def) == 144);

// ---- the frame's added lights ----------------------------------------------

inline constexpr int32_t R_MAX_ADDED_SPOT_LIGHTS = 2;
inline constexpr int32_t R_MAX_ADDED_OMNI_LIGHTS = 32;
inline constexpr int32_t R_MAX_DLIGHT_CANDIDATES = R_MAX_ADDED_SPOT_LIGHTS + R_MAX_ADDED_OMNI_LIGHTS;
inline constexpr int32_t R_MAX_DLIGHT_BUDGET = 8;
inline constexpr int32_t R_WARN_MAX_ADDED_DLIGHTS = 13;
inline constexpr int32_t R_WARN_MAX_ADDED_SPOT_LIGHTS = 14;

// The adders raise a count atomically and fill the record they claimed;
// a claim past the capacity is taken back. The outside flags are the
// current view's (non-zero: the view cannot see the light).
struct GfxSceneLights {
  SceneLight spot[R_MAX_ADDED_SPOT_LIGHTS];
  std::atomic<int32_t> spotCount;
  uint32_t spotOutside[R_MAX_ADDED_SPOT_LIGHTS];
  SceneLight omni[R_MAX_ADDED_OMNI_LIGHTS];
  std::atomic<int32_t> omniCount;
  uint8_t omniOutside[R_MAX_ADDED_OMNI_LIGHTS];
};
GfxSceneLights* R_GetSceneLights();
// The counts clamped to the capacities.
int32_t R_GetSceneSpotLightCount();
int32_t R_GetSceneOmniLightCount();
// Both arrays empty (the frame's start).
void R_ClearSceneLights();

// Sets the outside flags of the added lights from their spheres against
// the planes of the view's own culling record.
void R_CullOmniLightsForView(int32_t viewIndex);
void R_CullSpotLightsForView(int32_t viewIndex);

// The two 65-word light bit sets of each of the frame's two records.
inline constexpr int32_t R_FRAME_LIGHT_BIT_WORDS = 65;
struct GfxFrameLightBits {
  uint32_t lit[R_FRAME_LIGHT_BIT_WORDS];
  uint32_t shadowed[R_FRAME_LIGHT_BIT_WORDS];
};
GfxFrameLightBits* R_GetFrameLightBits(int32_t slot);
void R_ClearFrameLightBits(int32_t slot);

// ---- the view's light list -------------------------------------------------

// The world's static lights come first (their number is fixed per map);
// every later entry is a dynamic light whose place behind them is its
// light slot.
inline constexpr int32_t R_MAX_VIEW_DYNAMIC_LIGHTS = R_MAX_ADDED_SPOT_LIGHTS + R_MAX_DLIGHT_BUDGET;
// At most two "dopl" lights a view keep their cone's planes and sphere for
// the lists that test against them.
inline constexpr int32_t R_MAX_VIEW_OPL_LIGHTS = 2;
inline constexpr int32_t R_WARN_DOPL_LIMIT = 111;
struct GfxViewOplSlot {
  LightPlanes planes;
  LightSphere sphere;
  int32_t lightIndex;  // in the view's whole list
};
struct GfxViewLights {
  uint32_t staticCount;
  uint32_t dynamicCount;  // entries in `dynamic`
  uint32_t keptCount;     // the selection's answer for this view
  SceneLight dynamic[R_MAX_VIEW_DYNAMIC_LIGHTS];
  uint32_t oplCount;
  GfxViewOplSlot opl[R_MAX_VIEW_OPL_LIGHTS];
};
GfxViewLights* R_GetViewLights(int32_t viewIndex);
// Empties the view's dynamic part, behind staticCount static lights.
void R_BeginViewLights(int32_t viewIndex, uint32_t staticCount);
// Copies the light behind the view's lights; its index in the whole list,
// or -1 when the view holds no more. A "dopl" light also takes the next
// OPL slot (warning 111 when both are taken: it is listed without one).
int32_t R_AddLightToView(int32_t viewIndex, const SceneLight* light);
// Every visible added spot light joins the view's list (before the
// selection, which then never appends a spot light).
void R_AppendVisibleSpotLights(int32_t viewIndex);

// ---- selection -------------------------------------------------------------

// The frame's budget: the smaller of "r_dlightLimit" and
// "r_dlightForceLimit", taken at the frame's start.
uint32_t R_GetDynamicLightBudget();
// True when a ranks before b as seen from eye (null: the front end's view
// origin): a spot light before any other type, else the smaller distance
// measured in units of the light's own radius, a tie to a.
bool R_CompareLightPriority(const SceneLight* a, const SceneLight* b, const float* eye = nullptr);
// Reorders lights so that its first k entries are the k best (1 <= k < n);
// the order inside both parts is whatever the quickselect leaves.
void R_PartialSelectLights(const SceneLight** lights, int32_t n, int32_t k, const float* eye = nullptr);
// The visible candidates (spots first, then omni lights, in array order),
// cut to the budget; returns how many are kept.
int32_t R_GatherDynamicLightCandidates(const SceneLight** out, const float* eye);
// The view's dynamic lights: kept omni lights join the view's list, each
// kept light's slot starts empty. 0 when the budget is 0 or the view
// allows no dynamic lights.
int32_t R_SelectDynamicLights(GfxViewInfo* viewInfo, const GfxViewParms* cullParms);
int32_t R_SelectDynamicLightsFrom(GfxViewInfo* viewInfo, const float* eye);

// ---- the effects' light list -----------------------------------------------

// Once a frame, before the particle jobs are queued: the candidates cut to
// the budget, as the selection takes them.
void R_BuildFxLightList();
void R_BuildFxLightListFrom(const float* eye);
uint32_t R_GetFxLightCount();
const SceneLight* R_GetFxLight(uint32_t index);
// Adds a quarter of each listed light's colour at point to rgb (any
// thread, while the list is stable).
void R_AddFxLightingAtPoint(const float* point, float scale, float* rgb);
// The colour one light gives at a point.
void R_LightColorAtPoint(const SceneLight* light, const float* point, float scale, float* outRgb);

// ---- light definitions -----------------------------------------------------

// Where the definitions are found: the database's "lightdef" assets, a
// missing name answering a default made under it.
struct RLightDefSource {
  const LightDef* (*find)(const char* name);
};
void R_SetLightDefSource(const RLightDefSource* source);
// The definition of that name (null without a source or name).
const LightDef* R_RegisterLightDef(const char* name);
// Looks up "light_dynamic" once and keeps it for the added lights.
void R_RegisterDefaultLightDef();
const LightDef* R_GetDefaultLightDef();
