// The shared movement and game dvars: BG_RegisterDvars, which the server
// game and the client game both run at their start (the second run finds
// every dvar and changes nothing), and the records the readers use. Values
// are read from the records at each use.
//
// Registrations are tables of BgDvarDef rows, run in row order; each row
// names the record that keeps the result.
#pragma once

#include <cstdint>
#include <span>

#include "core/dvars/dvar.h"

// The largest finite float, the open end of many ranges.
inline constexpr float BG_FLT_MAX = 3.4028235e38f;

struct BgDvarDef {
  const char* name = nullptr;
  DvarType type = DVAR_TYPE_BOOL;
  uint32_t flags = 0;
  dvar** record = nullptr;
  float value[3] = {};  // bool (0/1), float, vec2 and vec3 defaults
  float min = 0.0f;     // float and vector ranges
  float max = 0.0f;
  int32_t intValue = 0;  // int defaults and ranges, enum default index
  int32_t intMin = 0;
  int32_t intMax = 0;
  const char* text = nullptr;              // string default
  const char* const* enumNames = nullptr;  // null-terminated
};

constexpr BgDvarDef BG_DvarBool(const char* name, bool value, uint32_t flags, dvar** record) {
  return {.name = name, .type = DVAR_TYPE_BOOL, .flags = flags, .record = record, .value = {value ? 1.0f : 0.0f}};
}
constexpr BgDvarDef BG_DvarFloat(const char* name, float value, float min, float max, uint32_t flags,
                                 dvar** record) {
  return {.name = name, .type = DVAR_TYPE_FLOAT, .flags = flags, .record = record, .value = {value}, .min = min,
          .max = max};
}
constexpr BgDvarDef BG_DvarInt(const char* name, int32_t value, int32_t min, int32_t max, uint32_t flags,
                               dvar** record) {
  return {.name = name, .type = DVAR_TYPE_INT, .flags = flags, .record = record, .intValue = value, .intMin = min,
          .intMax = max};
}
constexpr BgDvarDef BG_DvarVec2(const char* name, float x, float y, float min, float max, uint32_t flags,
                                dvar** record) {
  return {.name = name, .type = DVAR_TYPE_VEC2, .flags = flags, .record = record, .value = {x, y}, .min = min,
          .max = max};
}
constexpr BgDvarDef BG_DvarVec3(const char* name, float x, float y, float z, float min, float max, uint32_t flags,
                                dvar** record) {
  return {.name = name, .type = DVAR_TYPE_VEC3, .flags = flags, .record = record, .value = {x, y, z}, .min = min,
          .max = max};
}
constexpr BgDvarDef BG_DvarString(const char* name, const char* value, uint32_t flags, dvar** record) {
  return {.name = name, .type = DVAR_TYPE_STRING, .flags = flags, .record = record, .text = value};
}
constexpr BgDvarDef BG_DvarEnum(const char* name, const char* const* names, int32_t defaultIndex, uint32_t flags,
                                dvar** record) {
  return {.name = name, .type = DVAR_TYPE_ENUM, .flags = flags, .record = record, .intValue = defaultIndex,
          .enumNames = names};
}

// Registers the rows in order and stores each record.
void BG_RegisterDvarTable(std::span<const BgDvarDef> table);

// Records of the dvars BG_RegisterDvars registers itself (the jump, slide,
// mech suit, mantle, riot shield, perk and shock registrations keep their
// own). Null until BG_RegisterDvars has run.
struct BgDvars {
  dvar* bg_viewKickScale;
  dvar* bg_viewKickMax;
  dvar* bg_viewKickMin;
  dvar* bg_viewKickRandom;
  dvar* bg_fallDamageMinHeight;
  dvar* bg_fallDamageMaxHeight;
  dvar* player_view_pitch_up;
  dvar* player_view_pitch_down;
  dvar* bg_viewBobAmplitudeBase;
  dvar* bg_viewBobAmplitudeSprinting;
  dvar* bg_viewBobAmplitudeStanding;
  dvar* bg_viewBobAmplitudeStandingAds;
  dvar* bg_viewBobAmplitudeDucked;
  dvar* bg_viewBobAmplitudeDuckedAds;
  dvar* bg_viewBobAmplitudeProne;
  dvar* bg_viewBobAmplitudeRoll;
  dvar* bg_viewBobMax;
  dvar* bg_weaponBobAmplitudeBase;
  dvar* bg_weaponBobAmplitudeSprinting;
  dvar* bg_weaponBobAmplitudeStanding;
  dvar* bg_weaponBobAmplitudeDucked;
  dvar* bg_weaponBobAmplitudeProne;
  dvar* bg_weaponBobAmplitudeRoll;
  dvar* bg_weaponBobMax;
  dvar* bg_weaponBobLag;
  dvar* player_moveThreshhold;
  dvar* player_lateralPlane;
  dvar* bg_bulletExplDmgFactor;
  dvar* bg_bulletExplRadius;
  dvar* player_breath_snd_lerp;
  dvar* player_breath_snd_delay;
  dvar* player_sprintSpeedScale;
  dvar* player_sprintUnlimited;
  dvar* player_sprintJumpAnimRate;
  dvar* player_sprintJumpDropWeaponScaler;
  dvar* player_meleeRangeCharge;
  dvar* player_meleeRange;
  dvar* player_meleeWidth;
  dvar* player_meleeHeight;
  dvar* player_meleeChargeMaxSpeed;
  dvar* player_meleeChargeMaxSpeedUp;
  dvar* player_meleeChargeFriction;
  dvar* player_meleeChargeHeightTolerance;
  dvar* player_meleeIdealEndDistance;
  dvar* player_meleeSwipeViewLockReleaseTime;
  dvar* player_meleeMinimumResponseGraceTime;
  dvar* player_meleeMaxQuickRaiseTime;
  dvar* player_meleeForceAlternate;
  dvar* aim_automelee_lerp;
  dvar* aim_automelee_region_width;
  dvar* aim_automelee_region_height;
  dvar* aim_automelee_range;
  dvar* aim_automelee_range_standing;
  dvar* aim_automelee_range_crouched;
  dvar* aim_automelee_range_prone;
  dvar* use_new_sva_system;
  dvar* player_swimSpeed;
  dvar* player_swimAcceleration;
  dvar* player_swimFriction;
  dvar* player_swimVerticalSpeed;
  dvar* player_swimVerticalAcceleration;
  dvar* player_swimVerticalFriction;
  dvar* player_swimWaterCurrent;
  dvar* player_swimCombatTimer;
  dvar* player_swimForwardMinSpeed;
  dvar* player_swimForwardMinAngle;
  dvar* player_swimForwardWarmupTime;
  dvar* player_swimForwardSettleTime;
  dvar* player_spaceEnabled;
  dvar* player_spaceViewHeight;
  dvar* player_spaceCapsuleHeight;
  dvar* actor_spaceLightingOffset;
  dvar* player_swimWaterSurface;
  dvar* player_swimWaterSurfaceEnabled;
  dvar* g_gravity;
  dvar* bullet_penetration_damage;
  dvar* bullet_penetrationHitsClients;
  dvar* bullet_penetrationActorHitsActors;
  dvar* useTagFlashSilenced;
  dvar* turret_adsEnabled;
  dvar* turret_adsTime;
  dvar* bg_shieldHitEncodeWidthWorld;
  dvar* bg_shieldHitEncodeHeightWorld;
  dvar* bg_shieldHitEncodeWidthVM;
  dvar* bg_shieldHitEncodeHeightVM;
  dvar* missileRemoteSteerPitchRange;
  dvar* missileRemoteSteerPitchRate;
  dvar* missileRemoteSteerYawRate;
  dvar* ai_debugOverlay;
  dvar* cg_cinematicFullscreen;
  dvar* cg_cinematicCanPause;
  dvar* bg_compassShowEnemies;
  dvar* radius_damage_debug;
  dvar* hudOutlineDuringADS;
  dvar* slide_move_callback_ignore_collision;
};
extern BgDvars bg_dvars;

// Values of player_lateralPlane.
enum BgLateralPlane : int32_t {
  BG_LATERAL_PLANE_XY = 0,
  BG_LATERAL_PLANE_XZ = 1,
  BG_LATERAL_PLANE_YZ = 2,
};

// Registers the shared dvars in their order, with the jump, slide, mech
// suit, mantle, riot shield and perk registrations in between. Safe to call
// again: existing dvars keep their values.
void BG_RegisterDvars();

// Forgets every record the shared registrations keep (the registry they
// live in was reset; tests).
void BG_ResetDvarRecords();
