// Client-game media registration at map start.
#include "cgame/cg_start.h"
#include "cgame/cg_mech.h"
#include "cgame/cg_media.h"
#include "cgame/hud/cg_small_services.h"
#include "cgame/cg_lasers.h"
#include "cgame/cg_public.h"

#include <cstddef>
#include <cstring>

#include "bgame/bg_helpers.h"
#include "bgame/bg_shock.h"
#include "core/error.h"
#include "database/db_lookup.h"
#include "database/records/db_records.h"
#include "effects/fx_public.h"
#include "renderer/r_public.h"

namespace {

// Fills the one CgMedia record at map start and hands its handles out to the rest of the client
// game. CG_RegisterMedia zeroes the record, then works through numbered steps: materials from the
// name tables below, then the models, effects and shocks the server named in configstrings, then
// the impact and surface tables and the remaining effects. The record is shared by all local
// clients; the client number is only passed on to helpers such as the briefing refresh. Until a
// slot is registered it reads as null, and the range-checked getters return null for it too.
CgMedia media;

// The order is the index order of media.hudMaterials, so a name may not move without its readers.
// The array has a fixed size: dropping a name without lowering CG_HUD_MATERIAL_COUNT leaves a null
// pointer at the end that would be registered as a name.
constexpr const char* HUD_MATERIALS[CG_HUD_MATERIAL_COUNT] = {
    "hint_health",    "hint_friendly",       "stance_stand",        "stance_crouch",
    "stance_prone",   "stance_flash",        "objective",           "objective_ring",
    "objective_onscreen", "objective_onscreen_arrow", "white",      "line_horizontal",
    "hit_direction",  "hit_direction_stun",  "hint_mantle",         "hud_checkbox_active",
    "hud_checkbox_current", "hud_checkbox_done", "hud_checkbox_fail"};
// Name k goes to compassPings[k][1]; slot 0 of each pair gets the empty-named material.
constexpr const char* COMPASS_PINGS[CG_COMPASS_PING_KIND_COUNT] = {
    "cb_compassping_arrow", "cb_compassping_arrow_firing", "cb_compassping_chatting",
    "cb_compassping_enemyfiring", "cb_compassping_enemyyelling"};
constexpr const char* SINGLE_HUD_MATERIALS[CG_SINGLE_HUD_MATERIAL_COUNT] = {
    "compassping_grenade", "compassping_explosion", "hud_grenadeicon", "hud_flashbangicon",
    "hud_grenadethrowback", "hud_grenadepointer", "hud_offscreenobjectivepointer", "reticle_lean_hint"};
// The vehicle HUD's materials; the last slot is registered with the empty
// name.
constexpr const char* VEHICLE_HUD_MATERIALS[CG_VEHICLE_HUD_MATERIAL_COUNT] = {"veh_centercircle", "veh_movingcircle",
                                                                             "veh_hud_line", ""};
// Laid out like the compass pings, but registered only while the CS_SENTRIES configstring is "1".
constexpr const char* SENTRY_PINGS[CG_SENTRY_PING_KIND_COUNT] = {
    "cb_compassping_sentry_friendly", "cb_compassping_sentry_friendlyfiring", "cb_compassping_sentry_enemy",
    "cb_compassping_sentry_enemyfiring"};
constexpr const char* FLESH_EFFECTS[CG_FLESH_EFFECT_COUNT] = {"vfx/weaponimpact/flesh_impact_noblood",
                                                             "vfx/weaponimpact/flesh_impact_knife",
                                                             "vfx/weaponimpact/flesh_impact_knife_noblood"};
constexpr const char* RIOT_SHIELD_EFFECTS[CG_RIOT_SHIELD_EFFECT_COUNT] = {
    "vfx/weaponimpact/riotshield_viewmodel_hit", "vfx/weaponimpact/riotshield_damaged_viewmodel_hit",
    "vfx/blood/blood_on_riotshield", "vfx/weaponimpact/riot_shield_dmg"};
// The order must match CgMovementEffect, which names places 0 to 18 (the last is exo_slam_impact).
// The boots impact and the jetpack effects at 19 to 33 have no enum name and are reached by number
// alone.
constexpr const char* MOVEMENT_EFFECTS[CG_MOVEMENT_EFFECT_COUNT] = {
    "vfx/code/high_jump_view_air",        "vfx/code/high_jump_view_air_suppressed",
    "vfx/code/dodge_forward_view",        "vfx/code/dodge_forward_view_suppressed",
    "vfx/code/dodge_back_view",           "vfx/code/dodge_back_view_suppressed",
    "vfx/code/dodge_left_view",           "vfx/code/dodge_left_view_suppressed",
    "vfx/code/dodge_right_view",          "vfx/code/dodge_right_view_suppressed",
    "vfx/code/slam_view",                 "vfx/code/slam_view_suppressed",
    "vfx/code/slide_view",                "vfx/code/slide_view_suppressed",
    "vfx/code/high_jump_land_light",      "vfx/code/high_jump_land_medium",
    "vfx/code/high_jump_land_heavy",      "vfx/code/high_jump_land_pain",
    "vfx/code/exo_slam_impact",           "vfx/code/exo_slam_boots_impact",
    "vfx/code/high_jump_jetpack",         "vfx/code/high_jump_jetpack_suppressed",
    "vfx/code/dodge_forward_jetpack",     "vfx/code/dodge_forward_jetpack_suppressed",
    "vfx/code/dodge_back_jetpack",        "vfx/code/dodge_back_jetpack_suppressed",
    "vfx/code/dodge_left_jetpack",        "vfx/code/dodge_left_jetpack_suppressed",
    "vfx/code/dodge_right_jetpack",       "vfx/code/dodge_right_jetpack_suppressed",
    "vfx/code/slam_jetpack",              "vfx/code/slam_jetpack_suppressed",
    "vfx/code/slide_jetpack",             "vfx/code/slide_jetpack_suppressed"};
// A comparison that can run inside static_assert, which std::strcmp can't. It stops at the first
// difference or at the end of a, and the last test holds only when both texts end together: "slam"
// against "slam_view" stops at the terminator and '_', so it is false.
constexpr bool sameText(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}
// The places the events read by name stay where the registration puts them.
static_assert(sameText(MOVEMENT_EFFECTS[CG_MOVEFX_HIGH_JUMP_VIEW_AIR], "vfx/code/high_jump_view_air"));
// These checks pin chosen places, not the whole table. Swapping two names between them, such as
// the medium and heavy landings at 15 and 16, still compiles, so the enum and the table have to be
// edited together.
static_assert(sameText(MOVEMENT_EFFECTS[CG_MOVEFX_DODGE_RIGHT_VIEW_SUPPRESSED], "vfx/code/dodge_right_view_suppressed"));
static_assert(sameText(MOVEMENT_EFFECTS[CG_MOVEFX_SLAM_VIEW], "vfx/code/slam_view"));
static_assert(sameText(MOVEMENT_EFFECTS[CG_MOVEFX_SLIDE_VIEW_SUPPRESSED], "vfx/code/slide_view_suppressed"));
static_assert(sameText(MOVEMENT_EFFECTS[CG_MOVEFX_HIGH_JUMP_LAND_LIGHT], "vfx/code/high_jump_land_light"));
static_assert(sameText(MOVEMENT_EFFECTS[CG_MOVEFX_HIGH_JUMP_LAND_PAIN], "vfx/code/high_jump_land_pain"));
static_assert(sameText(MOVEMENT_EFFECTS[CG_MOVEFX_EXO_SLAM_IMPACT], "vfx/code/exo_slam_impact"));
static_assert(sameText(RIOT_SHIELD_EFFECTS[CG_RIOTFX_SHIELD_DAMAGE], "vfx/weaponimpact/riot_shield_dmg"));
// One row of the impact table holds the 60 entries of a stretch of the run.
static_assert(sizeof(ImpactFxRow) == CG_IMPACT_FX_ROW_ENTRIES * sizeof(FxEffectDef*));
// No padding lies between the two arrays, so in run order slot 53 of a row is moreEffects[0].
// CG_GetImpactTableEffect splits a slot number at the same border.
static_assert(offsetof(ImpactFxRow, moreEffects) == sizeof(ImpactFxRow::effects));

constexpr const char* NIGHT_VISION_MATERIALS[CG_NIGHT_VISION_MATERIAL_COUNT] = {
    "nightvision_overlay_goggles_grain", "nightvision_grain", "hud_icon_nvg"};
// The renderer's material sets, looked up directly in the database.
constexpr const char* RENDERER_NIGHT_VISION_SET[] = {
    "nightvision_overlay_goggles_grain", "postfx_grain",      "postfx_grain_color", "postfx_grain_color2",
    "postfx_grain_dof",                  "postfx_grain_dof_color", "postfx_grain_dof_color2", "nightvision_grain"};
constexpr const char* RENDERER_DISTORTION_SET[] = {"digital_distort"};
constexpr const char* RENDERER_VISION_SET[] = {"sonar_vision_hss", "harmonic_breach_hss"};

// Registers on image track 7. The thermal tracer has a track of its own and therefore doesn't go
// through here.
const Material* material(const char* name) { return R_RegisterMaterial(name, CG_MATERIAL_IMAGE_TRACK); }

// Only the exact text "1" switches a feature on; an empty string, "01" or "2" counts as off.
bool configstringIsOne(int32_t index) { return std::strcmp(CL_GetConfigstring(index), "1") == 0; }

template <size_t N>
void requireRendererMaterials(const char* const (&names)[N]) {
  // The headers found are not kept: the loop only proves that the materials are in the database,
  // so nothing from these sets appears in media.
  for (const char* name : names)
    if (!DB_FindAssetHeader(ASSET_TYPE_MATERIAL, name, false).data)
      Com_Error(ERR_FATAL, "Could not find material '%s'", name);
}

void registerModels(int32_t localClientNum) {
  // Names are packed from 0, so configstring CS_MODELS + n lands in models[n]. The range 2432 to
  // 3454 holds 1023 names, exactly the size of the array.
  media.modelCount = 0;
  for (int32_t i = CS_MODELS; i <= CS_MODELS_LAST; ++i) {
    const char* name = CL_GetConfigstring(i);
    // The first empty name ends the list; a model named after a gap would not be registered.
    if (!name[0]) break;
    // Called for each model because a long run of loads would otherwise leave the loading screen
    // still; the refresh limits its own rate.
    CG_RefreshLoadingBriefing(localClientNum);
    media.models[media.modelCount++] = R_RegisterModel(name);
  }
}

void registerConfigstringEffects() {
  // Slots count from 0 here, while CG_GetMediaConfigstringEffect counts from 1: the effect in slot
  // 0 is its index 1.
  media.effectCount = 0;
  for (int32_t i = CS_EFFECTS; i <= CS_EFFECTS_LAST; ++i) {
    const char* name = CL_GetConfigstring(i);
    if (!name[0]) break;
    media.configstringEffects[media.effectCount++] = FX_Register(name);
  }
}

void registerShocks() {
  media.shockCount = 0;
  for (int32_t i = CS_SHOCKS; i <= CS_SHOCKS_LAST; ++i) {
    const char* name = CL_GetConfigstring(i);
    if (!name[0]) break;
    // The file is loaded first and its values are then taken from the dvars into the slot, so both
    // calls must stay together within one pass, before the next shock file is loaded.
    if (!BG_LoadShockFile(name)) Com_Error(ERR_DROP, "\x1f" "couldn't register shell shock '%s' -- see console", name);
    // Slot 0 is never a shock: configstring 5120 + i fills slot i + 1.
    BG_SetShockParamsFromDvars(BG_GetShockParams(i - CS_SHOCKS + 1));
    // Because slots start at 1, the count is also the highest slot filled: three names fill slots
    // 1 to 3 and leave a count of 3.
    ++media.shockCount;
  }
}

}  // namespace

// The record is static and is cleared in place, so the pointer stays good across maps while the
// handles behind it change.
const CgMedia* CG_GetMedia() { return &media; }
CgMedia* CG_GetMutableMedia() { return &media; }

const FxEffectDef* CG_GetMediaConfigstringEffect(int32_t index) {
  // Index 0 gives null, as does an index above 511. An index inside the range but past effectCount
  // reads a slot that the clear left null.
  if (index < 1 || index > CG_CONFIGSTRING_EFFECT_COUNT) return nullptr;
  return media.configstringEffects[index - 1];
}

const FxEffectDef* CG_GetImpactTableEffect(int32_t entry) {
  if (!media.impactEffects || !media.impactEffects->rows || entry < 0 || entry >= CG_IMPACT_FX_ENTRIES)
    return nullptr;
  // Entry 175 is row 175 / 60 = 2, slot 175 % 60 = 55; with 53 surface slots that is
  // moreEffects[55 - 53], so moreEffects[2]. The range check above keeps the row within 0 to 18.
  const ImpactFxRow& row = media.impactEffects->rows[entry / CG_IMPACT_FX_ROW_ENTRIES];
  const int32_t slot = entry % CG_IMPACT_FX_ROW_ENTRIES;
  constexpr int32_t SURFACE_SLOTS = int32_t(sizeof(row.effects) / sizeof(row.effects[0]));
  return slot < SURFACE_SLOTS ? row.effects[slot] : row.moreEffects[slot - SURFACE_SLOTS];
}

const Material* CG_GetThermalTracerMaterial() { return media.thermalTracerMaterial; }
const TracerDef* CG_GetDefaultTracer() { return media.defaultTracer; }

// CgMedia holds only pointers and counts, so zero bytes are enough to make it empty.
void CG_ClearMedia() { std::memset(&media, 0, sizeof(media)); }

void CG_RegisterCompassPingMaterials() {
  // Both slots of each pair are written whether the setting is on or off, so a repeated call after
  // the configstring changes also takes the pings away again.
  const bool sentries = configstringIsOne(CS_SENTRIES);
  for (int32_t k = 0; k < CG_SENTRY_PING_KIND_COUNT; ++k) {
    media.sentryPings[k][0] = sentries ? material("") : nullptr;
    media.sentryPings[k][1] = sentries ? material(SENTRY_PINGS[k]) : nullptr;
  }
}

void CG_RegisterMedia(int32_t localClientNum) {
  CG_NotifyStep("CG_RegisterMedia");
  // Must come before the first registration: the slots filled only under a condition, such as
  // night vision, would otherwise keep handles from the previous map.
  CG_ClearMedia();
  CG_RefreshLoadingBriefing(localClientNum);
  // 1
  media.defaultTracer = BG_FindTracer("defaulttracer");
  media.thermalTracerMaterial = R_RegisterMaterial("gfx_tracer_thermal", CG_THERMAL_TRACER_IMAGE_TRACK);
  CG_RegisterLasers();
  // 2-3
  for (int32_t i = 0; i < CG_HUD_MATERIAL_COUNT; ++i) media.hudMaterials[i] = material(HUD_MATERIALS[i]);
  for (int32_t k = 0; k < CG_COMPASS_PING_KIND_COUNT; ++k) {
    media.compassPings[k][0] = material("");
    media.compassPings[k][1] = material(COMPASS_PINGS[k]);
  }
  for (int32_t i = 0; i < CG_SINGLE_HUD_MATERIAL_COUNT; ++i)
    media.singleHudMaterials[i] = material(SINGLE_HUD_MATERIALS[i]);
  for (int32_t i = 0; i < CG_VEHICLE_HUD_MATERIAL_COUNT; ++i)
    media.vehicleHudMaterials[i] = material(VEHICLE_HUD_MATERIALS[i]);
  // 4-5
  CG_RegisterCompassPingMaterials();
  CG_CacheWeaponNames(localClientNum);
  // 6-8
  registerModels(localClientNum);
  registerConfigstringEffects();
  registerShocks();
  // 9
  CG_RegisterRumbles(localClientNum);
  // 10-13: the zone's one table of each kind has the empty name.
  media.impactEffects = CG_FindImpactEffects("");
  if (!media.impactEffects)
    Com_Error(ERR_DROP, "\x1f" "Error reading CSV files in the fx directory to identify impact effects");
  for (int32_t i = 0; i < CG_FLESH_EFFECT_COUNT; ++i) media.fleshEffects[i] = FX_Register(FLESH_EFFECTS[i]);
  media.surfaceEffects = CG_FindSurfaceEffects("");
  if (!media.surfaceEffects)
    Com_Error(ERR_DROP, "\x1f" "Error reading CSV files in the fx directory to identify surface effects");
  for (int32_t i = 0; i < CG_RIOT_SHIELD_EFFECT_COUNT; ++i)
    media.riotShieldEffects[i] = FX_Register(RIOT_SHIELD_EFFECTS[i]);
  // 14-15
  CG_RegisterMechEffects(localClientNum);
  for (int32_t i = 0; i < CG_MOVEMENT_EFFECT_COUNT; ++i) media.movementEffects[i] = FX_Register(MOVEMENT_EFFECTS[i]);
  // 16-18
  if (configstringIsOne(CS_NIGHT_VISION)) {
    // With the configstring off, this block is skipped and these three materials and the model
    // stay null.
    for (int32_t i = 0; i < CG_NIGHT_VISION_MATERIAL_COUNT; ++i)
      media.nightVisionMaterials[i] = material(NIGHT_VISION_MATERIALS[i]);
    CG_RefreshLoadingBriefing(localClientNum);
    media.nightVisionModel = R_RegisterModel("viewmodel_NVG");
    requireRendererMaterials(RENDERER_NIGHT_VISION_SET);
  }
  // The three renderer sets are demanded only when their own configstring is "1", so a map without
  // the feature need not carry the materials.
  if (configstringIsOne(CS_DISTORTION)) requireRendererMaterials(RENDERER_DISTORTION_SET);
  if (configstringIsOne(CS_VISION_MATERIALS)) requireRendererMaterials(RENDERER_VISION_SET);
}
