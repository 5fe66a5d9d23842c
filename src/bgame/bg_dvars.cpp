// The shared movement and game dvars and the order they are registered in.
#include "bgame/bg_dvars.h"

#include "bgame/bg_jump.h"
#include "bgame/bg_mantle.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_riotshield.h"
#include "bgame/bg_sentry.h"
#include "bgame/bg_shock.h"
#include "bgame/bg_slide.h"
#include "core/error.h"

// A field holds no registered dvar until its table row has gone through registerRow, so
// BG_RegisterDvars has to run before anything reads a dvar through here. The object needs static
// storage, because the constexpr tables below store the addresses of its fields.
BgDvars bg_dvars;

namespace {

// An alias and not a copy: the rows' &d.field are addresses inside bg_dvars itself. It can be used
// in the constexpr tables only because it is bound to an object with static storage.
BgDvars& d = bg_dvars;

// The position of a name is the dvar's integer value, xy at 0, xz at 1 and yz at 2, so the order
// has to agree with the BG_LATERAL_PLANE constants. The null closes the list, as registration is
// given no count.
constexpr const char* LATERAL_PLANE_NAMES[] = {"xy", "xz", "yz", nullptr};

// View kick, fall damage and view pitch; view and weapon bob; movement,
// breath and sprint: everything before the shock dvars.
constexpr BgDvarDef BEFORE_SHOCK[] = {
    BG_DvarFloat("bg_viewKickScale", 1.0f, 0.0f, 10.0f, 0xC4, &d.bg_viewKickScale),
    BG_DvarFloat("bg_viewKickMax", 90.0f, 0.0f, 90.0f, 0xC4, &d.bg_viewKickMax),
    BG_DvarFloat("bg_viewKickMin", 5.0f, 0.0f, 90.0f, 0xC4, &d.bg_viewKickMin),
    BG_DvarFloat("bg_viewKickRandom", 0.4f, 0.0f, 1.0f, 0xC4, &d.bg_viewKickRandom),
    BG_DvarFloat("bg_fallDamageMinHeight", 200.0f, 1.0f, BG_FLT_MAX, 0x40, &d.bg_fallDamageMinHeight),
    BG_DvarFloat("bg_fallDamageMaxHeight", 350.0f, 1.0f, BG_FLT_MAX, 0x40, &d.bg_fallDamageMaxHeight),
    BG_DvarFloat("player_view_pitch_up", 85.0f, 0.0f, 180.0f, 0x1C0, &d.player_view_pitch_up),
    BG_DvarFloat("player_view_pitch_down", 85.0f, -180.0f, 90.0f, 0x1C0, &d.player_view_pitch_down),

    BG_DvarFloat("bg_viewBobAmplitudeBase", 0.16f, 0.0f, 1.0f, 0xC4, &d.bg_viewBobAmplitudeBase),
    BG_DvarVec2("bg_viewBobAmplitudeSprinting", 0.02f, 0.014f, 0.0f, 1.0f, 0xC4, &d.bg_viewBobAmplitudeSprinting),
    BG_DvarVec2("bg_viewBobAmplitudeStanding", 0.007f, 0.007f, 0.0f, 1.0f, 0xC4, &d.bg_viewBobAmplitudeStanding),
    BG_DvarVec2("bg_viewBobAmplitudeStandingAds", 0.007f, 0.007f, 0.0f, 1.0f, 0xC4,
                &d.bg_viewBobAmplitudeStandingAds),
    BG_DvarVec2("bg_viewBobAmplitudeDucked", 0.0075f, 0.0075f, 0.0f, 1.0f, 0xC4, &d.bg_viewBobAmplitudeDucked),
    BG_DvarVec2("bg_viewBobAmplitudeDuckedAds", 0.0075f, 0.0075f, 0.0f, 1.0f, 0xC4, &d.bg_viewBobAmplitudeDuckedAds),
    BG_DvarVec2("bg_viewBobAmplitudeProne", 0.1f, 0.04f, 0.0f, 1.0f, 0xC4, &d.bg_viewBobAmplitudeProne),
    BG_DvarFloat("bg_viewBobAmplitudeRoll", 1.5f, 0.0f, 90.0f, 0xC4, &d.bg_viewBobAmplitudeRoll),
    BG_DvarFloat("bg_viewBobMax", 8.0f, 0.0f, 36.0f, 0xC4, &d.bg_viewBobMax),
    BG_DvarFloat("bg_weaponBobAmplitudeBase", 0.16f, 0.0f, 2.0f, 0xC4, &d.bg_weaponBobAmplitudeBase),
    BG_DvarVec2("bg_weaponBobAmplitudeSprinting", 0.02f, 0.014f, 0.0f, 1.0f, 0xC4,
                &d.bg_weaponBobAmplitudeSprinting),
    BG_DvarVec2("bg_weaponBobAmplitudeStanding", 0.055f, 0.025f, 0.0f, 1.0f, 0xC4, &d.bg_weaponBobAmplitudeStanding),
    BG_DvarVec2("bg_weaponBobAmplitudeDucked", 0.045f, 0.025f, 0.0f, 1.0f, 0xC4, &d.bg_weaponBobAmplitudeDucked),
    BG_DvarVec2("bg_weaponBobAmplitudeProne", 0.02f, 0.005f, 0.0f, 1.0f, 0xC4, &d.bg_weaponBobAmplitudeProne),
    BG_DvarFloat("bg_weaponBobAmplitudeRoll", 1.5f, 0.0f, 90.0f, 0xC4, &d.bg_weaponBobAmplitudeRoll),
    BG_DvarFloat("bg_weaponBobMax", 8.0f, 0.0f, 36.0f, 0xC4, &d.bg_weaponBobMax),
    BG_DvarFloat("bg_weaponBobLag", 0.25f, -1.0f, 1.0f, 0xC4, &d.bg_weaponBobLag),

    // The spelling with two h is the dvar's name.
    BG_DvarFloat("player_moveThreshhold", 10.0f, 1e-8f, 20.0f, 0xC4, &d.player_moveThreshhold),
    BG_DvarEnum("player_lateralPlane", LATERAL_PLANE_NAMES, BG_LATERAL_PLANE_XY, 0xC4, &d.player_lateralPlane),
    BG_DvarFloat("bg_bulletExplDmgFactor", 1.0f, 0.0f, 100.0f, 0x4, &d.bg_bulletExplDmgFactor),
    BG_DvarFloat("bg_bulletExplRadius", 100.0f, 0.0f, 10000.0f, 0x4, &d.bg_bulletExplRadius),
    BG_DvarFloat("player_breath_snd_lerp", 2.0f, 0.0f, 100.0f, 0x4, &d.player_breath_snd_lerp),
    BG_DvarFloat("player_breath_snd_delay", 1.0f, 0.0f, 2.0f, 0x4, &d.player_breath_snd_delay),
    BG_DvarFloat("player_sprintSpeedScale", 1.4f, 0.0f, 5.0f, 0xC4, &d.player_sprintSpeedScale),
    BG_DvarBool("player_sprintUnlimited", false, 0xC4, &d.player_sprintUnlimited),
    BG_DvarFloat("player_sprintJumpAnimRate", 0.15f, 0.0f, 1.0f, 0xC4, &d.player_sprintJumpAnimRate),
    BG_DvarFloat("player_sprintJumpDropWeaponScaler", 0.75f, 0.0f, 1.0f, 0xC4,
                 &d.player_sprintJumpDropWeaponScaler),
};

// Melee and automatic melee aim; scripted view-model animations, swimming,
// space and gravity; weapons, shields, missiles and the rest, up to the
// sub-registrations.
constexpr BgDvarDef AFTER_SHOCK[] = {
    BG_DvarFloat("player_meleeRangeCharge", 100.0f, 0.0f, 1000.0f, 0x4, &d.player_meleeRangeCharge),
    BG_DvarFloat("player_meleeRange", 67.0f, 0.0f, 1000.0f, 0x4, &d.player_meleeRange),
    BG_DvarFloat("player_meleeWidth", 12.0f, 0.0f, 1000.0f, 0x4, &d.player_meleeWidth),
    BG_DvarFloat("player_meleeHeight", 12.0f, 0.0f, 1000.0f, 0x4, &d.player_meleeHeight),
    BG_DvarFloat("player_meleeChargeMaxSpeed", 150.0f, 0.0f, 2000.0f, 0x4, &d.player_meleeChargeMaxSpeed),
    BG_DvarFloat("player_meleeChargeMaxSpeedUp", 50.0f, 0.0f, 2000.0f, 0x4, &d.player_meleeChargeMaxSpeedUp),
    BG_DvarFloat("player_meleeChargeFriction", 1200.0f, 1.0f, 5000.0f, 0x4, &d.player_meleeChargeFriction),
    BG_DvarFloat("player_meleeChargeHeightTolerance", 36.0f, 0.0f, 255.0f, 0x4,
                 &d.player_meleeChargeHeightTolerance),
    BG_DvarFloat("player_meleeIdealEndDistance", 1.0f, 0.0f, 255.0f, 0x4, &d.player_meleeIdealEndDistance),
    BG_DvarInt("player_meleeSwipeViewLockReleaseTime", 450, 0, 2000, 0x4, &d.player_meleeSwipeViewLockReleaseTime),
    BG_DvarInt("player_meleeMinimumResponseGraceTime", 200, 0, 1000, 0x4, &d.player_meleeMinimumResponseGraceTime),
    BG_DvarInt("player_meleeMaxQuickRaiseTime", 0, 0, 10000, 0x4, &d.player_meleeMaxQuickRaiseTime),
    BG_DvarInt("player_meleeForceAlternate", 0, 0, 1, 0x44, &d.player_meleeForceAlternate),
    BG_DvarFloat("aim_automelee_lerp", 1.0f, 0.0f, 180.0f, 0x4, &d.aim_automelee_lerp),
    BG_DvarFloat("aim_automelee_region_width", 320.0f, 0.0f, 640.0f, 0x4, &d.aim_automelee_region_width),
    BG_DvarFloat("aim_automelee_region_height", 240.0f, 0.0f, 480.0f, 0x4, &d.aim_automelee_region_height),
    BG_DvarFloat("aim_automelee_range", 100.0f, 0.0f, 255.0f, 0x4, &d.aim_automelee_range),
    BG_DvarFloat("aim_automelee_range_standing", 85.0f, 0.0f, 255.0f, 0x4, &d.aim_automelee_range_standing),
    BG_DvarFloat("aim_automelee_range_crouched", 60.0f, 0.0f, 255.0f, 0x4, &d.aim_automelee_range_crouched),
    BG_DvarFloat("aim_automelee_range_prone", 60.0f, 0.0f, 255.0f, 0x4, &d.aim_automelee_range_prone),

    BG_DvarBool("use_new_sva_system", false, 0x40, &d.use_new_sva_system),
    BG_DvarFloat("player_swimSpeed", 80.0f, 0.0f, 1000.0f, 0xC0, &d.player_swimSpeed),
    BG_DvarFloat("player_swimAcceleration", 100.0f, 0.0f, 1000.0f, 0xC0, &d.player_swimAcceleration),
    BG_DvarFloat("player_swimFriction", 30.0f, 0.0f, 1000.0f, 0xC0, &d.player_swimFriction),
    BG_DvarFloat("player_swimVerticalSpeed", 120.0f, 0.0f, 1000.0f, 0xC0, &d.player_swimVerticalSpeed),
    BG_DvarFloat("player_swimVerticalAcceleration", 160.0f, 0.0f, 1000.0f, 0xC0,
                 &d.player_swimVerticalAcceleration),
    BG_DvarFloat("player_swimVerticalFriction", 40.0f, 0.0f, 1000.0f, 0xC0, &d.player_swimVerticalFriction),
    BG_DvarVec3("player_swimWaterCurrent", 0.0f, 0.0f, 0.0f, -20000.0f, 20000.0f, 0xC0, &d.player_swimWaterCurrent),
    BG_DvarInt("player_swimCombatTimer", 10000, 0, 600000, 0xC0, &d.player_swimCombatTimer),
    BG_DvarFloat("player_swimForwardMinSpeed", 25.0f, 0.0f, 10000.0f, 0xC0, &d.player_swimForwardMinSpeed),
    BG_DvarFloat("player_swimForwardMinAngle", 45.0f, 0.0f, 180.0f, 0xC0, &d.player_swimForwardMinAngle),
    BG_DvarInt("player_swimForwardWarmupTime", 350, 0, 600000, 0xC0, &d.player_swimForwardWarmupTime),
    BG_DvarInt("player_swimForwardSettleTime", 2500, 0, 600000, 0xC0, &d.player_swimForwardSettleTime),
    BG_DvarBool("player_spaceEnabled", false, 0xC0, &d.player_spaceEnabled),
    BG_DvarInt("player_spaceViewHeight", 40, 8, 60, 0xC0, &d.player_spaceViewHeight),
    BG_DvarFloat("player_spaceCapsuleHeight", 50.0f, 30.0f, 70.0f, 0xC0, &d.player_spaceCapsuleHeight),
    BG_DvarFloat("actor_spaceLightingOffset", 12.0f, -1000.0f, 1000.0f, 0xC0, &d.actor_spaceLightingOffset),
    BG_DvarFloat("player_swimWaterSurface", 0.0f, -999999.0f, 999999.0f, 0xC0, &d.player_swimWaterSurface),
    BG_DvarBool("player_swimWaterSurfaceEnabled", false, 0xC0, &d.player_swimWaterSurfaceEnabled),
    BG_DvarFloat("g_gravity", 800.0f, 1.0f, BG_FLT_MAX, 0xC0, &d.g_gravity),

    BG_DvarBool("bullet_penetration_damage", true, 0xC4, &d.bullet_penetration_damage),
    BG_DvarBool("bullet_penetrationHitsClients", false, 0xC4, &d.bullet_penetrationHitsClients),
    BG_DvarBool("bullet_penetrationActorHitsActors", false, 0xC4, &d.bullet_penetrationActorHitsActors),
    BG_DvarBool("useTagFlashSilenced", true, 0xC4, &d.useTagFlashSilenced),
    BG_DvarBool("turret_adsEnabled", true, 0x44, &d.turret_adsEnabled),
    BG_DvarFloat("turret_adsTime", 250.0f, 0.0f, 5000.0f, 0x4, &d.turret_adsTime),
    BG_DvarVec2("bg_shieldHitEncodeWidthWorld", -14.0f, 14.0f, -BG_FLT_MAX, BG_FLT_MAX, 0x84,
                &d.bg_shieldHitEncodeWidthWorld),
    BG_DvarVec2("bg_shieldHitEncodeHeightWorld", -25.0f, 20.0f, -BG_FLT_MAX, BG_FLT_MAX, 0x84,
                &d.bg_shieldHitEncodeHeightWorld),
    BG_DvarVec2("bg_shieldHitEncodeWidthVM", -16.0f, 16.0f, -BG_FLT_MAX, BG_FLT_MAX, 0x84,
                &d.bg_shieldHitEncodeWidthVM),
    BG_DvarVec2("bg_shieldHitEncodeHeightVM", -10.0f, 10.0f, -BG_FLT_MAX, BG_FLT_MAX, 0x84,
                &d.bg_shieldHitEncodeHeightVM),
    BG_DvarVec2("missileRemoteSteerPitchRange", 1.0f, 87.0f, -180.0f, 180.0f, 0xC4, &d.missileRemoteSteerPitchRange),
    BG_DvarFloat("missileRemoteSteerPitchRate", 15.0f, 0.0f, BG_FLT_MAX, 0xC4, &d.missileRemoteSteerPitchRate),
    BG_DvarFloat("missileRemoteSteerYawRate", 20.0f, 0.0f, BG_FLT_MAX, 0xC4, &d.missileRemoteSteerYawRate),
    BG_DvarBool("ai_debugOverlay", false, 0x4, &d.ai_debugOverlay),
    BG_DvarBool("cg_cinematicFullscreen", true, 0x40, &d.cg_cinematicFullscreen),
    BG_DvarBool("cg_cinematicCanPause", false, 0x40, &d.cg_cinematicCanPause),
    BG_DvarBool("bg_compassShowEnemies", false, 0x44, &d.bg_compassShowEnemies),
};

// After the sub-registrations.
constexpr BgDvarDef LAST[] = {
    BG_DvarBool("radius_damage_debug", false, 0x4, &d.radius_damage_debug),
    BG_DvarBool("hudOutlineDuringADS", false, 0, &d.hudOutlineDuringADS),
    BG_DvarBool("slide_move_callback_ignore_collision", true, 0x4, &d.slide_move_callback_ignore_collision),
};

// The row's type decides which of its fields are read: value, min and max for the float kinds,
// intValue and its limits for integers, enumNames for enums and text for strings. Fields of the
// other kinds are ignored, so a row with the wrong type would register the wrong default. The
// flags are passed on unchanged for every type.
dvar* registerRow(const BgDvarDef& row) {
  switch (row.type) {
    // A bool's default travels in the first float slot, where any nonzero value means true.
    case DVAR_TYPE_BOOL: return Dvar_RegisterBool(row.name, row.value[0] != 0.0f, row.flags);
    case DVAR_TYPE_FLOAT: return Dvar_RegisterFloat(row.name, row.value[0], row.min, row.max, row.flags);
    // One pair of limits serves both components. missileRemoteSteerPitchRange registers 1 and 87,
    // each held to -180 to 180, and nothing here requires the first to be below the second.
    case DVAR_TYPE_VEC2: return Dvar_RegisterVec2(row.name, row.value[0], row.value[1], row.min, row.max, row.flags);
    case DVAR_TYPE_VEC3:
      // The three components share one pair of limits as well: player_swimWaterCurrent starts at
      // 0, 0, 0 with -20000 to 20000 for each.
      return Dvar_RegisterVec3(row.name, row.value[0], row.value[1], row.value[2], row.min, row.max, row.flags);
    // Integers have limits of their own, apart from the float pair: player_swimCombatTimer
    // registers 10000 within 0 to 600000.
    case DVAR_TYPE_INT: return Dvar_RegisterInt(row.name, row.intValue, row.intMin, row.intMax, row.flags);
    // intValue is here an index into enumNames and not a free number. No limits are passed, since
    // the list of names bounds it.
    case DVAR_TYPE_ENUM: return Dvar_RegisterEnum(row.name, row.enumNames, row.intValue, row.flags);
    // None of the three tables in this file has a string row; the case serves tables handed to
    // BG_RegisterDvarTable from elsewhere.
    case DVAR_TYPE_STRING: return Dvar_RegisterString(row.name, row.text, row.flags);
    // Leaves the switch for the error below, so a type without a case stops the program with the
    // dvar's name and does not leave its record unset.
    default: break;
  }
  // Nothing is returned after this call, so the function relies on a fatal error not coming back.
  // The message names BG_RegisterDvarTable because that is the way in for callers; registerRow is
  // private to this file.
  Com_Error(ERR_FATAL, "BG_RegisterDvarTable: dvar '%s' has a type the tables do not register", row.name);
}

}  // namespace

// Registers the rows strictly in table order, so moving a row changes the order of registration.
// An empty table does nothing. The span only borrows the rows, but each row's record must point to
// a field that outlives the call.
void BG_RegisterDvarTable(std::span<const BgDvarDef> table) {
  // The row is constant but the field it points to is not: the returned dvar is stored there,
  // replacing whatever pointer the field held. Running a table again therefore refreshes its
  // fields.
  for (const BgDvarDef& row : table) *row.record = registerRow(row);
}

// Fills bg_dvars from the three tables and runs the other modules' registrations at fixed points
// between them. The order of the calls is the order of registration, so a new dvar's place is
// chosen by the table and row it goes in.
void BG_RegisterDvars() {
  BG_RegisterDvarTable(BEFORE_SHOCK);
  // The shock dvars come between two tables, which is why the rows are split into BEFORE_SHOCK and
  // AFTER_SHOCK. Joining the two would put this call before or after all of them.
  BG_RegisterShockDvars();
  BG_RegisterDvarTable(AFTER_SHOCK);
  // From here to the perks six modules register in turn. A dvar that must come before them belongs
  // in AFTER_SHOCK, and one that must follow them in LAST.
  Jump_RegisterDvars();
  Slide_RegisterDvars();
  Mech_RegisterDvars();
  // (an empty registration slot)
  Mantle_RegisterDvars();
  RiotShield_RegisterDvars();
  Perk_RegisterDvars();
  // Kept apart from AFTER_SHOCK because its rows follow the perks; appended there,
  // radius_damage_debug would be registered ahead of the jump dvars.
  BG_RegisterDvarTable(LAST);
}

// Forgets the records without unregistering any dvar: only the structs that point to them are put
// back to their initial state. Afterwards the fields must not be read until registration has run
// again. A new struct of records needs its own line here, or it keeps its old pointers through a
// reset.
void BG_ResetDvarRecords() {
  // Assigns a fresh value to the same object, so the addresses held by the table rows stay good
  // and the next registration writes to the same fields. Replacing the whole struct also covers
  // fields added later.
  bg_dvars = BgDvars{};
  jump_dvars = JumpDvars{};
  slide_dvars = SlideDvars{};
  mech_dvars = MechDvars{};
  mantle_dvars = MantleDvars{};
  riotshield_dvars = RiotShieldDvars{};
  perk_dvars = PerkDvars{};
  shock_dvars = ShockDvars{};
  // BG_RegisterDvars makes no sentry call of its own, so running it after a reset does not by
  // itself show that these records are filled again.
  sentry_dvars = SentryPlacementDvars{};
}
