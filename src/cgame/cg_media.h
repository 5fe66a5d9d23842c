// The client game's media of one map: the materials, effects, tracer and
// tables the HUD, the view and the effects code use by handle, the models
// and effects the server named in configstrings, and the shell shocks.
#pragma once

#include <cstdint>

struct FxEffectDef;
struct ImpactFx;
struct Material;
struct SurfaceFxTable;
struct TracerDef;
struct XModel;

inline constexpr int32_t CG_HUD_MATERIAL_COUNT = 19;
inline constexpr int32_t CG_COMPASS_PING_KIND_COUNT = 5;
inline constexpr int32_t CG_SENTRY_PING_KIND_COUNT = 4;
inline constexpr int32_t CG_SINGLE_HUD_MATERIAL_COUNT = 8;
inline constexpr int32_t CG_VEHICLE_HUD_MATERIAL_COUNT = 4;
inline constexpr int32_t CG_CONFIGSTRING_EFFECT_COUNT = 511;
inline constexpr int32_t CG_FLESH_EFFECT_COUNT = 3;
inline constexpr int32_t CG_RIOT_SHIELD_EFFECT_COUNT = 4;
inline constexpr int32_t CG_MOVEMENT_EFFECT_COUNT = 34;
inline constexpr int32_t CG_NIGHT_VISION_MATERIAL_COUNT = 3;
// Model configstrings 2432 to 3454.
inline constexpr int32_t CG_MEDIA_MODEL_COUNT = 1023;
// The image track materials are registered on; the thermal tracer's own.
inline constexpr int32_t CG_MATERIAL_IMAGE_TRACK = 7;
inline constexpr int32_t CG_THERMAL_TRACER_IMAGE_TRACK = 6;

struct CgMedia {
  const TracerDef* defaultTracer;
  const Material* thermalTracerMaterial;
  const Material* hudMaterials[CG_HUD_MATERIAL_COUNT];
  // Two slots per ping kind: the empty-named one, then the kind's.
  const Material* compassPings[CG_COMPASS_PING_KIND_COUNT][2];
  const Material* sentryPings[CG_SENTRY_PING_KIND_COUNT][2];
  const Material* singleHudMaterials[CG_SINGLE_HUD_MATERIAL_COUNT];
  const Material* vehicleHudMaterials[CG_VEHICLE_HUD_MATERIAL_COUNT];
  const FxEffectDef* configstringEffects[CG_CONFIGSTRING_EFFECT_COUNT];
  const ImpactFx* impactEffects;
  const SurfaceFxTable* surfaceEffects;
  const FxEffectDef* fleshEffects[CG_FLESH_EFFECT_COUNT];
  const FxEffectDef* riotShieldEffects[CG_RIOT_SHIELD_EFFECT_COUNT];
  const FxEffectDef* movementEffects[CG_MOVEMENT_EFFECT_COUNT];
  const Material* nightVisionMaterials[CG_NIGHT_VISION_MATERIAL_COUNT];
  const XModel* nightVisionModel;
  // The configstring models registered, in index order.
  const XModel* models[CG_MEDIA_MODEL_COUNT];
  int32_t modelCount;
  int32_t effectCount;
  int32_t shockCount;
};

// Places of the movement view and landing effects in movementEffects (the
// order they are registered in); each "_SUPPRESSED" form follows its own.
enum CgMovementEffect : int32_t {
  CG_MOVEFX_HIGH_JUMP_VIEW_AIR,
  CG_MOVEFX_HIGH_JUMP_VIEW_AIR_SUPPRESSED,
  CG_MOVEFX_DODGE_FORWARD_VIEW,
  CG_MOVEFX_DODGE_FORWARD_VIEW_SUPPRESSED,
  CG_MOVEFX_DODGE_BACK_VIEW,
  CG_MOVEFX_DODGE_BACK_VIEW_SUPPRESSED,
  CG_MOVEFX_DODGE_LEFT_VIEW,
  CG_MOVEFX_DODGE_LEFT_VIEW_SUPPRESSED,
  CG_MOVEFX_DODGE_RIGHT_VIEW,
  CG_MOVEFX_DODGE_RIGHT_VIEW_SUPPRESSED,
  CG_MOVEFX_SLAM_VIEW,
  CG_MOVEFX_SLAM_VIEW_SUPPRESSED,
  CG_MOVEFX_SLIDE_VIEW,
  CG_MOVEFX_SLIDE_VIEW_SUPPRESSED,
  CG_MOVEFX_HIGH_JUMP_LAND_LIGHT,
  CG_MOVEFX_HIGH_JUMP_LAND_MEDIUM,
  CG_MOVEFX_HIGH_JUMP_LAND_HEAVY,
  CG_MOVEFX_HIGH_JUMP_LAND_PAIN,
  CG_MOVEFX_EXO_SLAM_IMPACT,
};
// Places of the riot-shield effects in riotShieldEffects.
enum CgRiotShieldEffect : int32_t {
  CG_RIOTFX_VIEWMODEL_HIT,
  CG_RIOTFX_DAMAGED_VIEWMODEL_HIT,
  CG_RIOTFX_BLOOD,
  CG_RIOTFX_SHIELD_DAMAGE,
};

// The impact-effects table read as one run of entries: row r, slot k is
// entry r * 60 + k (53 per-surface slots, then 7 more).
inline constexpr int32_t CG_IMPACT_FX_ROWS = 19;
inline constexpr int32_t CG_IMPACT_FX_ROW_ENTRIES = 60;
inline constexpr int32_t CG_IMPACT_FX_ENTRIES = CG_IMPACT_FX_ROWS * CG_IMPACT_FX_ROW_ENTRIES;

// The media of the current map.
const CgMedia* CG_GetMedia();
// The same record to fill in place (the registration's; tests set media
// through it).
CgMedia* CG_GetMutableMedia();
// The effect of configstring 4095 + index (index 1 to 511); null outside
// that range or when nothing is registered there.
const FxEffectDef* CG_GetMediaConfigstringEffect(int32_t index);
// An entry of the impact-effects table; null outside the table's entries
// or without a table.
const FxEffectDef* CG_GetImpactTableEffect(int32_t entry);
// Registers the media (the loading screen refreshes between registrations
// until the first snapshot). Raises the recoverable error for a shock file
// that does not load and a missing impact or surface table, the fatal
// "Could not find material '%s'" for a missing renderer material.
void CG_RegisterMedia(int32_t localClientNum);
// Configstring 2424 "1": the four sentry ping pairs; anything else: null.
void CG_RegisterCompassPingMaterials();
// Forgets the media (client-game shutdown).
void CG_ClearMedia();

// ---- what media registration asks of modules not built yet ---------------
// (Recording stand-ins, cg_start_standin.cpp.)

// The loading screen's briefing refresh: at most once in 100 ms, and only
// before the first snapshot (cg_init.h).
void CG_RefreshLoadingBriefing(int32_t localClientNum);
void CG_CacheWeaponNames(int32_t localClientNum);
void CG_RegisterRumbles(int32_t localClientNum);
// CG_RegisterMechEffects: cg_mech.h.
