// The shared dvars: every registration of the movement and game code, in
// its order, with its type, default, range and flags; a second
// registration keeps what was set in between.
#include "bgame/bg_dvars.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "bgame/bg_jump.h"
#include "bgame/bg_perks.h"
#include "bgame_test_env.h"

namespace {

// One expected registration. Types: b bool, f float, i int, 2 vec2, 3 vec3,
// s string, e enum (text holds the value names joined by commas).
struct ExpectedDvar {
  // The key for Dvar_FindVar, and afterwards compared letter by letter with the record's own name.
  // Odd spellings such as player_moveThreshhold and mechProneeight are part of what is pinned
  // down, so tidying one here makes its row fail. A name must stand in one row of one table: the
  // count test adds up the rows of all tables, and a repeated row would make it expect one record
  // too many.
  const char* name;
  // Beside the letters listed above, '4' stands for a vec4, 'c' for a colour kept in bytes and 'k'
  // for a colour kept as three floats. The letter drives both the expected record type and the
  // choice of fields to compare, so a new letter needs a case in typeOf and in expectRegistered,
  // and one in typeName for a readable failure.
  char type;
  // The expected default. Scalars use the first element, an enum keeps its index there, a vec2
  // uses two elements and the other vectors and colours three; the rest is zero filler that is not
  // compared. String rows leave it alone and use text. Double holds any 32-bit integer exactly, so
  // one array serves floats and limits alike.
  double value[3];
  // Lower end of the allowed range, compared for floats, ints, vectors and the three-float colour.
  // For bools, strings, enums and byte colours the rows hold 0 here and nothing reads it, so a 0
  // in such a row says nothing about the record's domain.
  double min;
  // Upper end of the range, under the same conditions as min. It has to be a double: 2147483647,
  // the limit of riotshield_deployed_health, survives in it unchanged, while a float would round
  // it to 2147483648, which no longer fits an int32_t.
  double max;
  // Compared as a whole word, not bit by bit, so a flag too many fails just like a flag missing.
  // Hex case makes no difference: 0xC4 in the shared table and 0xc4 in the vehicle table are the
  // same value.
  uint32_t flags;
  // The default of a string row or the joined value names of an enum row, nullptr for the other
  // types. An enum row must have it, because the check compares it with a std::string, and that
  // comparison may not be given a null pointer.
  const char* text;
};

// In registration order: the view, bob, movement and sprint dvars, the
// shock dvars, melee, swimming, weapons and the rest; then jump, slide,
// mech suit, mantle, riot shield and perks; then the last three.
constexpr ExpectedDvar EXPECTED[] = {
    // A
    {"bg_viewKickScale", 'f', {1, 0, 0}, 0, 10, 0xC4, nullptr},
    {"bg_viewKickMax", 'f', {90, 0, 0}, 0, 90, 0xC4, nullptr},
    {"bg_viewKickMin", 'f', {5, 0, 0}, 0, 90, 0xC4, nullptr},
    {"bg_viewKickRandom", 'f', {0.4, 0, 0}, 0, 1, 0xC4, nullptr},
    {"bg_fallDamageMinHeight", 'f', {200, 0, 0}, 1, 3.4028235e38, 0x40, nullptr},
    {"bg_fallDamageMaxHeight", 'f', {350, 0, 0}, 1, 3.4028235e38, 0x40, nullptr},
    {"player_view_pitch_up", 'f', {85, 0, 0}, 0, 180, 0x1C0, nullptr},
    {"player_view_pitch_down", 'f', {85, 0, 0}, -180, 90, 0x1C0, nullptr},
    {"bg_viewBobAmplitudeBase", 'f', {0.16, 0, 0}, 0, 1, 0xC4, nullptr},
    {"bg_viewBobAmplitudeSprinting", '2', {0.02, 0.014, 0}, 0, 1, 0xC4, nullptr},
    {"bg_viewBobAmplitudeStanding", '2', {0.007, 0.007, 0}, 0, 1, 0xC4, nullptr},
    {"bg_viewBobAmplitudeStandingAds", '2', {0.007, 0.007, 0}, 0, 1, 0xC4, nullptr},
    {"bg_viewBobAmplitudeDucked", '2', {0.0075, 0.0075, 0}, 0, 1, 0xC4, nullptr},
    {"bg_viewBobAmplitudeDuckedAds", '2', {0.0075, 0.0075, 0}, 0, 1, 0xC4, nullptr},
    {"bg_viewBobAmplitudeProne", '2', {0.1, 0.04, 0}, 0, 1, 0xC4, nullptr},
    {"bg_viewBobAmplitudeRoll", 'f', {1.5, 0, 0}, 0, 90, 0xC4, nullptr},
    {"bg_viewBobMax", 'f', {8, 0, 0}, 0, 36, 0xC4, nullptr},
    {"bg_weaponBobAmplitudeBase", 'f', {0.16, 0, 0}, 0, 2, 0xC4, nullptr},
    {"bg_weaponBobAmplitudeSprinting", '2', {0.02, 0.014, 0}, 0, 1, 0xC4, nullptr},
    {"bg_weaponBobAmplitudeStanding", '2', {0.055, 0.025, 0}, 0, 1, 0xC4, nullptr},
    {"bg_weaponBobAmplitudeDucked", '2', {0.045, 0.025, 0}, 0, 1, 0xC4, nullptr},
    {"bg_weaponBobAmplitudeProne", '2', {0.02, 0.005, 0}, 0, 1, 0xC4, nullptr},
    {"bg_weaponBobAmplitudeRoll", 'f', {1.5, 0, 0}, 0, 90, 0xC4, nullptr},
    {"bg_weaponBobMax", 'f', {8, 0, 0}, 0, 36, 0xC4, nullptr},
    {"bg_weaponBobLag", 'f', {0.25, 0, 0}, -1, 1, 0xC4, nullptr},
    {"player_moveThreshhold", 'f', {10, 0, 0}, 1e-8, 20, 0xC4, nullptr},
    {"player_lateralPlane", 'e', {0, 0, 0}, 0, 0, 0xC4, "xy,xz,yz"},
    {"bg_bulletExplDmgFactor", 'f', {1, 0, 0}, 0, 100, 0x4, nullptr},
    {"bg_bulletExplRadius", 'f', {100, 0, 0}, 0, 10000, 0x4, nullptr},
    {"player_breath_snd_lerp", 'f', {2, 0, 0}, 0, 100, 0x4, nullptr},
    {"player_breath_snd_delay", 'f', {1, 0, 0}, 0, 2, 0x4, nullptr},
    {"player_sprintSpeedScale", 'f', {1.4, 0, 0}, 0, 5, 0xC4, nullptr},
    {"player_sprintUnlimited", 'b', {0, 0, 0}, 0, 0, 0xC4, nullptr},
    {"player_sprintJumpAnimRate", 'f', {0.15, 0, 0}, 0, 1, 0xC4, nullptr},
    {"player_sprintJumpDropWeaponScaler", 'f', {0.75, 0, 0}, 0, 1, 0xC4, nullptr},
    // SHOCK
    {"bg_shock_soundLoop", 's', {0, 0, 0}, 0, 0, 0x10004, "shellshock_loop"},
    {"bg_shock_soundLoopSilent", 's', {0, 0, 0}, 0, 0, 0x10004, "shellshock_loop_silent"},
    {"bg_shock_soundEnd", 's', {0, 0, 0}, 0, 0, 0x10004, "shellshock_end"},
    {"bg_shock_soundEndAbort", 's', {0, 0, 0}, 0, 0, 0x10004, "shellshock_end_abort"},
    {"bg_shock_screenType", 'e', {0, 0, 0}, 0, 0, 0x10004, "blurred,flashed,none"},
    {"bg_shock_screenBlurBlendTime", 'f', {0.4, 0, 0}, 0, 10, 0x10004, nullptr},
    {"bg_shock_screenBlurBlendFadeTime", 'f', {1, 0, 0}, 0, 1000, 0x10004, nullptr},
    {"bg_shock_screenFlashWhiteFadeTime", 'f', {0, 0, 0}, 0, 1000, 0x10004, nullptr},
    {"bg_shock_screenFlashShotFadeTime", 'f', {0, 0, 0}, 0, 1000, 0x10004, nullptr},
    {"bg_shock_viewKickPeriod", 'f', {0.75, 0, 0}, 0, 1000, 0x10004, nullptr},
    {"bg_shock_viewKickRadius", 'f', {0.05, 0, 0}, 0, 1, 0x10004, nullptr},
    {"bg_shock_viewKickFadeTime", 'f', {3, 0, 0}, 0, 1000, 0x10004, nullptr},
    {"bg_shock_sound", 'b', {1, 0, 0}, 0, 0, 0x10004, nullptr},
    {"bg_shock_soundFadeInTime", 'f', {0.25, 0, 0}, 0, 1000, 0x10004, nullptr},
    {"bg_shock_soundFadeOutTime", 'f', {2.5, 0, 0}, 0, 1000, 0x10004, nullptr},
    {"bg_shock_soundLoopFadeTime", 'f', {1.5, 0, 0}, 0, 1000, 0x10004, nullptr},
    {"bg_shock_soundLoopEndDelay", 'f', {-3, 0, 0}, -10, 1000, 0x10004, nullptr},
    {"bg_shock_soundRoomType", 's', {0, 0, 0}, 0, 0, 0x10004, "default"},
    {"bg_shock_soundDryLevel", 'f', {1, 0, 0}, 0, 1, 0x10004, nullptr},
    {"bg_shock_soundWetLevel", 'f', {0.5, 0, 0}, 0, 1, 0x10004, nullptr},
    {"bg_shock_soundModEndDelay", 'f', {2, 0, 0}, -1000, 1000, 0x10004, nullptr},
    {"bg_shock_soundSubmix", 's', {0, 0, 0}, 0, 0, 0x10004, ""},
    {"bg_shock_lookControl", 'b', {1, 0, 0}, 0, 0, 0x10004, nullptr},
    {"bg_shock_lookControl_maxpitchspeed", 'f', {90, 0, 0}, 0, 3.4028235e38, 0x10004, nullptr},
    {"bg_shock_lookControl_maxyawspeed", 'f', {90, 0, 0}, 0, 3.4028235e38, 0x10004, nullptr},
    {"bg_shock_lookControl_mousesensitivityscale", 'f', {0.5, 0, 0}, 0, 2, 0x10004, nullptr},
    {"bg_shock_lookControl_fadeTime", 'f', {2, 0, 0}, 0.001, 1000, 0x10004, nullptr},
    {"bg_shock_movement", 'b', {1, 0, 0}, 0, 0, 0x10004, nullptr},
    // B
    {"player_meleeRangeCharge", 'f', {100, 0, 0}, 0, 1000, 0x4, nullptr},
    {"player_meleeRange", 'f', {67, 0, 0}, 0, 1000, 0x4, nullptr},
    {"player_meleeWidth", 'f', {12, 0, 0}, 0, 1000, 0x4, nullptr},
    {"player_meleeHeight", 'f', {12, 0, 0}, 0, 1000, 0x4, nullptr},
    {"player_meleeChargeMaxSpeed", 'f', {150, 0, 0}, 0, 2000, 0x4, nullptr},
    {"player_meleeChargeMaxSpeedUp", 'f', {50, 0, 0}, 0, 2000, 0x4, nullptr},
    {"player_meleeChargeFriction", 'f', {1200, 0, 0}, 1, 5000, 0x4, nullptr},
    {"player_meleeChargeHeightTolerance", 'f', {36, 0, 0}, 0, 255, 0x4, nullptr},
    {"player_meleeIdealEndDistance", 'f', {1, 0, 0}, 0, 255, 0x4, nullptr},
    {"player_meleeSwipeViewLockReleaseTime", 'i', {450, 0, 0}, 0, 2000, 0x4, nullptr},
    {"player_meleeMinimumResponseGraceTime", 'i', {200, 0, 0}, 0, 1000, 0x4, nullptr},
    {"player_meleeMaxQuickRaiseTime", 'i', {0, 0, 0}, 0, 10000, 0x4, nullptr},
    {"player_meleeForceAlternate", 'i', {0, 0, 0}, 0, 1, 0x44, nullptr},
    {"aim_automelee_lerp", 'f', {1, 0, 0}, 0, 180, 0x4, nullptr},
    {"aim_automelee_region_width", 'f', {320, 0, 0}, 0, 640, 0x4, nullptr},
    {"aim_automelee_region_height", 'f', {240, 0, 0}, 0, 480, 0x4, nullptr},
    {"aim_automelee_range", 'f', {100, 0, 0}, 0, 255, 0x4, nullptr},
    {"aim_automelee_range_standing", 'f', {85, 0, 0}, 0, 255, 0x4, nullptr},
    {"aim_automelee_range_crouched", 'f', {60, 0, 0}, 0, 255, 0x4, nullptr},
    {"aim_automelee_range_prone", 'f', {60, 0, 0}, 0, 255, 0x4, nullptr},
    {"use_new_sva_system", 'b', {0, 0, 0}, 0, 0, 0x40, nullptr},
    {"player_swimSpeed", 'f', {80, 0, 0}, 0, 1000, 0xC0, nullptr},
    {"player_swimAcceleration", 'f', {100, 0, 0}, 0, 1000, 0xC0, nullptr},
    {"player_swimFriction", 'f', {30, 0, 0}, 0, 1000, 0xC0, nullptr},
    {"player_swimVerticalSpeed", 'f', {120, 0, 0}, 0, 1000, 0xC0, nullptr},
    {"player_swimVerticalAcceleration", 'f', {160, 0, 0}, 0, 1000, 0xC0, nullptr},
    {"player_swimVerticalFriction", 'f', {40, 0, 0}, 0, 1000, 0xC0, nullptr},
    {"player_swimWaterCurrent", '3', {0, 0, 0}, -20000, 20000, 0xC0, nullptr},
    {"player_swimCombatTimer", 'i', {10000, 0, 0}, 0, 600000, 0xC0, nullptr},
    {"player_swimForwardMinSpeed", 'f', {25, 0, 0}, 0, 10000, 0xC0, nullptr},
    {"player_swimForwardMinAngle", 'f', {45, 0, 0}, 0, 180, 0xC0, nullptr},
    {"player_swimForwardWarmupTime", 'i', {350, 0, 0}, 0, 600000, 0xC0, nullptr},
    {"player_swimForwardSettleTime", 'i', {2500, 0, 0}, 0, 600000, 0xC0, nullptr},
    {"player_spaceEnabled", 'b', {0, 0, 0}, 0, 0, 0xC0, nullptr},
    {"player_spaceViewHeight", 'i', {40, 0, 0}, 8, 60, 0xC0, nullptr},
    {"player_spaceCapsuleHeight", 'f', {50, 0, 0}, 30, 70, 0xC0, nullptr},
    {"actor_spaceLightingOffset", 'f', {12, 0, 0}, -1000, 1000, 0xC0, nullptr},
    {"player_swimWaterSurface", 'f', {0, 0, 0}, -999999, 999999, 0xC0, nullptr},
    {"player_swimWaterSurfaceEnabled", 'b', {0, 0, 0}, 0, 0, 0xC0, nullptr},
    {"g_gravity", 'f', {800, 0, 0}, 1, 3.4028235e38, 0xC0, nullptr},
    {"bullet_penetration_damage", 'b', {1, 0, 0}, 0, 0, 0xC4, nullptr},
    {"bullet_penetrationHitsClients", 'b', {0, 0, 0}, 0, 0, 0xC4, nullptr},
    {"bullet_penetrationActorHitsActors", 'b', {0, 0, 0}, 0, 0, 0xC4, nullptr},
    {"useTagFlashSilenced", 'b', {1, 0, 0}, 0, 0, 0xC4, nullptr},
    {"turret_adsEnabled", 'b', {1, 0, 0}, 0, 0, 0x44, nullptr},
    {"turret_adsTime", 'f', {250, 0, 0}, 0, 5000, 0x4, nullptr},
    {"bg_shieldHitEncodeWidthWorld", '2', {-14, 14, 0}, -3.4028235e38, 3.4028235e38, 0x84, nullptr},
    {"bg_shieldHitEncodeHeightWorld", '2', {-25, 20, 0}, -3.4028235e38, 3.4028235e38, 0x84, nullptr},
    {"bg_shieldHitEncodeWidthVM", '2', {-16, 16, 0}, -3.4028235e38, 3.4028235e38, 0x84, nullptr},
    {"bg_shieldHitEncodeHeightVM", '2', {-10, 10, 0}, -3.4028235e38, 3.4028235e38, 0x84, nullptr},
    {"missileRemoteSteerPitchRange", '2', {1, 87, 0}, -180, 180, 0xC4, nullptr},
    {"missileRemoteSteerPitchRate", 'f', {15, 0, 0}, 0, 3.4028235e38, 0xC4, nullptr},
    {"missileRemoteSteerYawRate", 'f', {20, 0, 0}, 0, 3.4028235e38, 0xC4, nullptr},
    {"ai_debugOverlay", 'b', {0, 0, 0}, 0, 0, 0x4, nullptr},
    {"cg_cinematicFullscreen", 'b', {1, 0, 0}, 0, 0, 0x40, nullptr},
    {"cg_cinematicCanPause", 'b', {0, 0, 0}, 0, 0, 0x40, nullptr},
    {"bg_compassShowEnemies", 'b', {0, 0, 0}, 0, 0, 0x44, nullptr},
    // JUMP
    {"jump_height", 'f', {39, 0, 0}, 0, 1000, 0xC4, nullptr},
    {"high_jump_height", 'f', {180, 0, 0}, 0, 1000, 0xC4, nullptr},
    {"high_jump_boost_time", 'f', {0.5, 0, 0}, 0, 10, 0xC4, nullptr},
    {"high_jump_boost_scalar", 'f', {715, 0, 0}, 2, 1000000, 0xC4, nullptr},
    {"high_jump_boost_exp", 'f', {0.1, 0, 0}, 0.000001, 1000000, 0xC4, nullptr},
    {"high_jump_initial_accel_time", 'f', {0.1, 0, 0}, 0, 100, 0xC4, nullptr},
    {"high_jump_initial_speed", 'f', {150, 0, 0}, 0, 10000, 0xC4, nullptr},
    {"high_jump_auto_mantle", 'b', {0, 0, 0}, 0, 0, 0xC4, nullptr},
    {"jump_auto_mantle", 'b', {0, 0, 0}, 0, 0, 0xC4, nullptr},
    {"jump_auto_mantle_max_z_vel", 'f', {0, 0, 0}, -10000, 100000, 0xC4, nullptr},
    {"high_jump_drop_acceleration", 'f', {1750, 0, 0}, 0, 10000, 0xC4, nullptr},
    {"high_jump_drop_initial_speed", 'f', {50, 0, 0}, 0, 10000, 0xC4, nullptr},
    {"high_jump_drop_max_speed", 'f', {5000, 0, 0}, 0, 10000, 0xC4, nullptr},
    {"high_jump_drop_pitch_limit_up", 'f', {53, 0, 0}, 0, 90, 0xC4, nullptr},
    {"high_jump_drop_min_ground_dist", 'f', {100, 0, 0}, 0, 10000, 0xC4, nullptr},
    {"high_jump_drop_jump_disabled_ms", 'i', {650, 0, 0}, 0, 5000, 0xC4, nullptr},
    {"high_jump_drop_preempt_trace_ms", 'i', {200, 0, 0}, 0, 5000, 0xC4, nullptr},
    {"high_jump_double_tap", 'b', {0, 0, 0}, 0, 0, 0xC4, nullptr},
    // SLIDE
    {"slide_enable", 'b', {1, 0, 0}, 0, 0, 0xC4, nullptr},
    {"slide_skip_hold", 'b', {0, 0, 0}, 0, 0, 0x40, nullptr},
    // MECH
    {"mechStandHeight", 'i', {90, 0, 0}, 0, 255, 0x40, nullptr},
    {"mechCrouchHeight", 'i', {80, 0, 0}, 0, 255, 0x40, nullptr},
    {"mechProneeight", 'i', {70, 0, 0}, 0, 255, 0x40, nullptr},
    {"mechCrouchTime", 'i', {200, 0, 0}, 0, 100000, 0x40, nullptr},
    {"mechProneTime", 'i', {200, 0, 0}, 0, 100000, 0x40, nullptr},
    {"mechJumpHorizontalAdj", 'f', {0.4, 0, 0}, 0, 100000, 0x40, nullptr},
    {"mechJumpSpeed", 'f', {250, 0, 0}, 0, 100000, 0x40, nullptr},
    {"mechPitchUpClamp", 'f', {50, 0, 0}, 0, 100000, 0x40, nullptr},
    {"mechPitchDownClamp", 'f', {45, 0, 0}, 0, 100000, 0x40, nullptr},
    {"mechLinearOffhand", 'b', {1, 0, 0}, 0, 0, 0x40, nullptr},
    {"mechViewDip", 'i', {20, 0, 0}, 0, 100000, 0x40, nullptr},
    {"mechBarrelSpinAnim", 's', {0, 0, 0}, 0, 0, 0x40, "playermech_barrel_spin"},
    {"mechDamageState", 'i', {0, 0, 0}, 0, 255, 0x40, nullptr},
    {"mechDamageSprintModifier", 'f', {1, 0, 0}, 0, 100000, 0x40, nullptr},
    {"mechStopSelfDamage", 'b', {1, 0, 0}, 0, 0, 0x40, nullptr},
    {"mechCrouchBobAdj", 'f', {0.6, 0, 0}, 0, 10000, 0x40, nullptr},
    {"mechSpeed", 'i', {450, 0, 0}, 0, 100000, 0x40, nullptr},
    {"mechAcceleration", 'f', {5, 0, 0}, 0, 100000, 0x40, nullptr},
    {"mechFriction", 'f', {1, 0, 0}, 0, 100000, 0x40, nullptr},
    {"mechStopFriction", 'f', {5, 0, 0}, 0, 100000, 0x40, nullptr},
    {"mechAirAcceleration", 'f', {5, 0, 0}, 0, 100000, 0x40, nullptr},
    {"mechCrouchSpeed", 'i', {320, 0, 0}, 0, 100000, 0x40, nullptr},
    {"mechCrouchAcceleration", 'f', {2, 0, 0}, 0, 100000, 0x40, nullptr},
    {"mechCrouchFriction", 'f', {3, 0, 0}, 0, 100000, 0x40, nullptr},
    {"mechCrouchStopFriction", 'f', {5, 0, 0}, 0, 100000, 0x40, nullptr},
    {"mechProneSpeed", 'i', {250, 0, 0}, 0, 100000, 0x40, nullptr},
    {"mechProneAcceleration", 'f', {2, 0, 0}, 0, 100000, 0x40, nullptr},
    {"mechProneFriction", 'f', {3, 0, 0}, 0, 100000, 0x40, nullptr},
    {"mechProneStopFriction", 'f', {5, 0, 0}, 0, 100000, 0x40, nullptr},
    // MANTLE
    {"mantle_enable", 'b', {1, 0, 0}, 0, 0, 0xC4, nullptr},
    {"mantle_check_range", 'f', {40, 0, 0}, 0, 64, 0xC4, nullptr},
    {"mantle_check_radius", 'f', {0.1, 0, 0}, 0, 15, 0x84, nullptr},
    {"mantle_check_angle", 'f', {60, 0, 0}, 0, 180, 0x84, nullptr},
    {"mantle_view_yawcap", 'f', {60, 0, 0}, 0, 180, 0x84, nullptr},
    {"mantle_max_vertical_end_velocity", 'f', {0, 0, 0}, 0, 1000, 0x84, nullptr},
    {"mantle_check_range_smooth", 'f', {64, 0, 0}, 0, 64, 0x84, nullptr},
    {"mantle_use_approach_angle", 'b', {1, 0, 0}, 0, 0, 0x84, nullptr},
    {"mantle_max_time", 'i', {2000, 0, 0}, 0, 2000, 0x84, nullptr},
    {"mantle_over_height_offset", 'f', {5, 0, 0}, 0, 12, 0x84, nullptr},
    {"mantle_end_height_tolerance", 'f', {24, 0, 0}, 0, 48, 0x84, nullptr},
    {"mantle_anim_rate_max", 'f', {1.5, 0, 0}, 1, 5, 0x84, nullptr},
    {"mantle_pitch_default_contact_time", 'i', {400, 0, 0}, 0, 60000, 0x84, nullptr},
    {"mantle_pitch_default_return_time_over", 'i', {900, 0, 0}, 0, 60000, 0x84, nullptr},
    {"mantle_pitch_default_return_time_on", 'i', {500, 0, 0}, 0, 60000, 0x84, nullptr},
    {"mantle_pitch_return_lerp_time", 'i', {1000, 0, 0}, 0, 60000, 0x84, nullptr},
    {"mantle_min_over_dist", 'f', {30, 0, 0}, 30, 84, 0x84, nullptr},
    {"mantle_over_dist_64", 'f', {64, 0, 0}, 30, 84, 0x84, nullptr},
    {"mantle_over_dist_56", 'f', {64, 0, 0}, 30, 84, 0x84, nullptr},
    {"mantle_over_dist_48", 'f', {64, 0, 0}, 30, 84, 0x84, nullptr},
    {"mantle_over_dist_40", 'f', {64, 0, 0}, 30, 84, 0x84, nullptr},
    {"mantle_over_dist_32", 'f', {64, 0, 0}, 30, 84, 0x84, nullptr},
    {"mantle_over_dist_24", 'f', {64, 0, 0}, 30, 84, 0x84, nullptr},
    {"mantle_over_dist_16", 'f', {64, 0, 0}, 30, 84, 0x84, nullptr},
    {"mantle_on_dist_override", 'f', {0, 0, 0}, 0, 10000, 0xC4, nullptr},
    // RIOT
    {"riotshield_deploy_limit_radius", 'f', {100, 0, 0}, 0, 3.4028235e38, 0x4, nullptr},
    {"riotshield_bullet_damage_scale", 'f', {0.025, 0, 0}, 0, 1, 0x4, nullptr},
    {"riotshield_explosive_damage_scale", 'f', {1, 0, 0}, 0, 1, 0x4, nullptr},
    {"riotshield_melee_damage_scale", 'f', {1, 0, 0}, 0, 1, 0x4, nullptr},
    {"riotshield_projectile_damage_scale", 'f', {0.01, 0, 0}, 0, 1, 0x4, nullptr},
    {"riotshield_deployed_health", 'i', {300, 0, 0}, 0, 2147483647, 0x4, nullptr},
    {"riotshield_destroyed_cleanup_time", 'f', {10, 0, 0}, 0, 3.4028235e38, 0x4, nullptr},
    {"riotshield_deploy_trace_parallel", 'i', {1, 0, 0}, 0, 1, 0x0, nullptr},
    // PERK
    {"perk_weapSpreadMultiplier", 'f', {0.65, 0, 0}, 0, 1, 0x40, nullptr},
    {"perk_weapReloadMultiplier", 'f', {0.5, 0, 0}, 0, 1, 0x40, nullptr},
    {"perk_weapRateMultiplier", 'f', {0.75, 0, 0}, 0, 1, 0x4, nullptr},
    {"perk_extraBreath", 'f', {5, 0, 0}, 0, 3.4028235e38, 0x4, nullptr},
    {"perk_improvedExtraBreath", 'f', {10, 0, 0}, 0, 3.4028235e38, 0x4, nullptr},
    {"perk_bulletPenetrationMultiplier", 'f', {2, 0, 0}, 0, 30, 0x4, nullptr},
    {"perk_grenadeDeath", 's', {0, 0, 0}, 0, 0, 0x4, "frag_grenade_short_mp"},
    {"perk_parabolicRadius", 'f', {400, 0, 0}, 0, 3.4028235e38, 0x4, nullptr},
    {"perk_parabolicAngle", 'f', {180, 0, 0}, 0, 180, 0x4, nullptr},
    {"perk_parabolicIcon", 's', {0, 0, 0}, 0, 0, 0x4, "specialty_parabolic"},
    {"perk_sprintMultiplier", 'f', {2, 0, 0}, 0, 3.4028235e38, 0x40, nullptr},
    {"perk_numExtraLethal", 'i', {1, 0, 0}, 0, 2, 0x40, nullptr},
    {"perk_numExtraTactical", 'i', {1, 0, 0}, 0, 2, 0x40, nullptr},
    {"perk_recoilMultiplier", 'f', {0.7, 0, 0}, 0, 1, 0x40, nullptr},
    {"perk_flinchMultiplier", 'f', {0.7, 0, 0}, 0, 1, 0x40, nullptr},
    {"perk_mantleSpeedMultiplier", 'f', {1, 0, 0}, 0, 5, 0x40, nullptr},
    {"perk_armorVestDamageMultiplier", 'f', {0.8, 0, 0}, 0, 1, 0x40, nullptr},
    {"perk_resistExplosionDamageMultiplier", 'f', {0.7, 0, 0}, 0, 1, 0x40, nullptr},
    {"perk_resistShellShockMultiplier", 'f', {0.5, 0, 0}, 0, 1, 0x40, nullptr},
    {"perk_extendedMagsRifleAmmo", 'i', {10, 0, 0}, 0, 2147483647, 0x4, nullptr},
    {"perk_extendedMagsMGAmmo", 'i', {10, 0, 0}, 0, 2147483647, 0x4, nullptr},
    {"perk_extendedMagsSMGAmmo", 'i', {10, 0, 0}, 0, 2147483647, 0x4, nullptr},
    {"perk_extendedMagsSpreadAmmo", 'i', {5, 0, 0}, 0, 2147483647, 0x4, nullptr},
    {"perk_extendedMagsPistolAmmo", 'i', {5, 0, 0}, 0, 2147483647, 0x4, nullptr},
    {"perk_lightWeightViewBobScale", 'f', {0.75, 0, 0}, 0, 3.4028235e38, 0x4, nullptr},
    {"perk_quickDrawSpeedScale", 'f', {1.5, 0, 0}, 0.1, 3.4028235e38, 0x40, nullptr},
    {"perk_fastSnipeScale", 'f', {2, 0, 0}, 0.1, 3.4028235e38, 0x4, nullptr},
    {"perk_sprintRecoveryMultiplierActual", 'f', {0.6, 0, 0}, 0, 1, 0x4, nullptr},
    {"perk_sprintRecoveryMultiplierVisual", 'f', {0.6, 0, 0}, 0, 1, 0x4, nullptr},
    {"perk_footstepVolumePlayer", 'f', {0.25, 0, 0}, 0, 3.4028235e38, 0x4, nullptr},
    {"perk_footstepVolumeAlly", 'f', {0.25, 0, 0}, 0, 3.4028235e38, 0x4, nullptr},
    {"perk_footstepVolumeEnemy", 'f', {2, 0, 0}, 0, 3.4028235e38, 0x4, nullptr},
    {"perk_footstepVolumeSelectiveHearingMin", 'f', {0.25, 0, 0}, 0, 3.4028235e38, 0x4, nullptr},
    // LAST
    {"radius_damage_debug", 'b', {0, 0, 0}, 0, 0, 0x4, nullptr},
    {"hudOutlineDuringADS", 'b', {0, 0, 0}, 0, 0, 0x0, nullptr},
    {"slide_move_callback_ignore_collision", 'b', {1, 0, 0}, 0, 0, 0x4, nullptr},
};

// Puts the expected type into words for the message of the type assertion in expectRegistered. The
// streamed part is evaluated only when that assertion fails, so what this returns has no influence
// on whether a test passes.
const char* typeName(char t) {
  switch (t) {
    case 'b': return "bool";
    case 'f': return "float";
    case 'i': return "int";
    case '2': return "vec2";
    case '3': return "vec3";
    case 's': return "string";
    case 'e': return "enum";
    case 'c': return "colour";
    case 'k': return "three-float colour";
  }
  // Reached by a letter that has no case above. Returning a placeholder after the switch keeps the
  // result a valid string that can be streamed.
  return "?";
}

// Maps a table letter to the type the registry must have stored. It goes hand in hand with the
// switch in expectRegistered: this one decides which type is demanded, that one which members are
// then read as that type.
DvarType typeOf(char t) {
  switch (t) {
    case 'b': return DVAR_TYPE_BOOL;
    case 'f': return DVAR_TYPE_FLOAT;
    case 'i': return DVAR_TYPE_INT;
    case '2': return DVAR_TYPE_VEC2;
    case '3': return DVAR_TYPE_VEC3;
    case '4': return DVAR_TYPE_VEC4;  // the fourth value is not checked
    case 's': return DVAR_TYPE_STRING;
    case 'c': return DVAR_TYPE_COLOR;
    case 'k': return DVAR_TYPE_COLOR_VEC3;
    // The enum letter 'e' has no case of its own and lands here, and so would a mistyped letter. A
    // row with such a letter would then be expected to be an enum, and against a record of another
    // type the type assertion would stop it.
    default: return DVAR_TYPE_ENUM;
  }
}

// Checks one row against the live registry: existence, spelling, type and flags first, then
// default and range by type. It compares reset, the default, and never current, so a value set at
// run time does not disturb it. The ASSERT macros return from this function alone, so a caller's
// loop goes on with the next row and one run can report several bad rows. They also require the
// function to return void.
void expectRegistered(const ExpectedDvar& e) {
  // The callers run this in loops, where file and line alone would be the same for each row. The
  // trace adds the dvar's name to any failure raised until this function returns.
  SCOPED_TRACE(e.name);
  const dvar* d = Dvar_FindVar(e.name);
  // Has to be an assertion that returns, since the lines below dereference the record. A dvar that
  // was not registered gives one failure for its row and not a crash of the whole test program.
  ASSERT_NE(d, nullptr);
  // Being found does not prove the spelling if the lookup is lenient about case, so the stored
  // name is compared too. EXPECT_STREQ looks at the characters; comparing the two pointers would
  // test addresses.
  EXPECT_STREQ(d->name, e.name) << "the name's spelling, case included";
  // Must hold before the switch below, which chooses the members of reset and domain by the
  // table's letter. With a different type stored, those members would not be the ones the
  // registration filled, and the failures that followed would only mislead; so the row ends here.
  ASSERT_EQ(d->type, typeOf(e.type)) << typeName(e.type);
  // A mere expectation, as a wrong flag word does not make the value checks meaningless. A row
  // with both wrong flags and a wrong default reports both in one run.
  EXPECT_EQ(d->flags, e.flags);
  // Narrows the table's double to the precision the record stores, so that the exact comparisons
  // below can hold. With 0.4 in the table and a float 0.4 in the record, comparing as doubles
  // would set 0.4 against about 0.400000006 and fail; after narrowing, both sides are the same
  // float.
  const auto f = [](double v) { return static_cast<float>(v); };
  // There is no default branch: a letter without a case would pass through with its name, type and
  // flags checked but neither default nor range. The cases also differ in how much they compare,
  // so adding a type means deciding here what counts as its range.
  switch (e.type) {
    // The table writes a bool as 0 or 1 in a double, and any non-zero value is taken as 1 before
    // the comparison. Bools have no range to compare, which is why the two zeros after the value
    // in such rows go unread.
    case 'b': EXPECT_EQ(d->reset.enabled, e.value[0] != 0.0 ? 1 : 0); break;
    case 'f':
      // Exact equality without a tolerance: the default must be the very float that the table's
      // number rounds to. A registration with 0.69 in place of 0.7 fails, and so does one that is
      // off in the last bit.
      EXPECT_EQ(d->reset.value, f(e.value[0]));
      // Narrowed like the default. The lower limit of player_moveThreshhold, 1e-8, is not exact in
      // binary, so its double and float forms differ and would not compare equal without the
      // conversion.
      EXPECT_EQ(d->domain.value.min, f(e.min));
      // The tables write 3.4028235e38 where a float has no practical upper limit. That decimal
      // lies a little above the largest finite float, and under the usual round-to-nearest
      // conversion it becomes exactly that float, so a record registered with FLT_MAX matches.
      EXPECT_EQ(d->domain.value.max, f(e.max));
      break;
    case 'i':
      // The casts cut off any fraction, so an integer row has to hold whole numbers: a 0.5 written
      // by mistake would be compared as 0. For mechStandHeight the three comparisons of this case
      // are 90, 0 and 255.
      EXPECT_EQ(d->reset.integer, static_cast<int32_t>(e.value[0]));
      EXPECT_EQ(d->domain.integer.min, static_cast<int32_t>(e.min));
      // The largest limit in the tables, 2147483647, is the top of int32_t and converts exactly.
      // One more would be out of range for the cast, whose result would then be undefined.
      EXPECT_EQ(d->domain.integer.max, static_cast<int32_t>(e.max));
      break;
    case 'c':
      // The row gives each channel as a fraction of 1 and the record keeps bytes, so the fraction
      // is scaled and rounded to the nearest: 1 gives 255.5, cut to 255, and 0 gives 0.5, cut to
      // 0. Half intensity would give 127.5 + 0.5 = 128. Three channels are compared; a fourth is
      // not, and neither is a range.
      for (int i = 0; i < 3; ++i) EXPECT_EQ(d->reset.color[i], static_cast<uint8_t>(e.value[i] * 255.0 + 0.5)) << i;
      break;
    case '2':
    case '3':
    case '4':
    case 'k':
      // For a vec2 the loop stops after two elements, so the third number in the row is filler:
      // missileRemoteSteerPitchRange is compared as 1 and 87, and the 0 behind them is ignored.
      // The other letters of this group compare three. The index streamed at the end tells which
      // component differs.
      for (int i = 0; i < (e.type == '2' ? 2 : 3); ++i) EXPECT_EQ(d->reset.vector[i], f(e.value[i])) << i;
      // A vector record has one minimum and one maximum for all its components, so a row has a
      // single pair too. The defaults of vehPlaneRadiusOfGyration, 16.33, 15.46 and 5.12, thus
      // share the range 0.1 to 1000000.
      EXPECT_EQ(d->domain.vector.min, f(e.min));
      EXPECT_EQ(d->domain.vector.max, f(e.max));
      break;
    // The default is fetched through Dvar_LoadString and not by reading a member directly, so the
    // test does not depend on how the value holds its text. The characters are compared. Strings
    // have no range, and min and max stay unread.
    case 's': EXPECT_STREQ(Dvar_LoadString(d->reset), e.text); break;
    case 'e': {
      // An enum's default is an index into its names, counted from 0. In the vehicle table
      // vehHelicopterControlsAltitude has 2, which is the third name, "left trigger and bumper".
      // The index means something only together with the list of names, so the two are checked
      // side by side.
      EXPECT_EQ(d->reset.integer, static_cast<int32_t>(e.value[0]));
      // Rebuilds the list in the form the table uses, so that one comparison covers the number of
      // names, their spelling and their order. The order matters because the stored value is an
      // index: swapping two names would change what an existing number selects.
      std::string names;
      for (int32_t i = 0; i < d->domain.enumeration.stringCount; ++i) {
        // The comma goes before each name but the first, which leaves none at the end. For
        // player_lateralPlane the string grows from "xy" to "xy,xz" to "xy,xz,yz". With no names
        // at all it would stay empty and fail against a row that lists some.
        if (i) names += ",";
        names += d->domain.enumeration.strings[i];
      }
      // Compares contents, since one side is a std::string. A record that had only
      // "blurred,flashed" for bg_shock_screenType would differ from the row's
      // "blurred,flashed,none", and the failure prints both lists in full.
      EXPECT_EQ(names, e.text);
      break;
    }
  }
}

// Adds nothing to BgameTest but gives these tests a suite name of their own. The bodies rely on
// the base for the setup: they look dvars up at once without registering them, so the registration
// has to be done by the time a body starts. GoogleTest builds a new fixture object for each test.
class DvarsTest : public BgameTest {};

// Walks the shared table and lets expectRegistered judge each row. A name in the registry but not
// in the table goes unnoticed here; the count in NothingElseIsRegistered catches that. Neither
// does this test see the order, which has a test of its own.
TEST_F(DvarsTest, EveryDvarIsRegisteredOnceWithItsTypeDefaultRangeAndFlags) {
  int32_t rifleAmmo = 0;
  for (const ExpectedDvar& e : EXPECTED) {
    expectRegistered(e);
    // The names are C strings, so strcmp is needed; == would compare addresses, and equal literals
    // need not share one. The counter counts rows of the table, not calls made by the
    // registration.
    if (std::strcmp(e.name, "perk_extendedMagsRifleAmmo") == 0) ++rifleAmmo;
  }
  // Guards the table: the dvar that is registered two times running may have just one row. That
  // the registry made one record for it follows from two other tests, the neighbour check, where
  // perk_extendedMagsMGAmmo must come directly after it, and the total count.
  EXPECT_EQ(rifleAmmo, 1) << "registered twice in a row, one record";
  // The pointer kept in perk_dvars must lead to the record found by name. Were the second of the
  // two registrations to yield a new record, code reading through the pointer and code looking up
  // the name could see different values.
  EXPECT_EQ(perk_dvars.perk_extendedMagsRifleAmmo, Dvar_FindVar("perk_extendedMagsRifleAmmo"));
}

// Turns the order of the table into a check on addresses: each record must lie directly behind the
// one of the row before. bg_viewKickMax, for instance, has to be found one element after
// bg_viewKickScale. Inserting, removing or moving a registration therefore means the same change
// at the same place in the table.
TEST_F(DvarsTest, TheDvarsAreRegisteredInTheirOrder) {
  // The registry keeps its records in one pool in creation order, and the
  // registration under test is the first one in a fresh registry.
  const dvar* previous = nullptr;
  for (const ExpectedDvar& e : EXPECTED) {
    const dvar* d = Dvar_FindVar(e.name);
    // Ends the test at the first missing dvar, unlike the row checks, which go on. The pointer is
    // needed for the next comparison and its name for the message, and with a record missing the
    // neighbours can no longer be judged.
    ASSERT_NE(d, nullptr) << e.name;
    // The first row has no predecessor and is only looked up. The test thus fixes the order of the
    // records relative to each other and not where in the pool they begin.
    if (previous) {
      // Asking for previous + 1, and not just for a higher address, also rules out a foreign
      // record in between. A dvar registered in the middle of the shared ones but absent from the
      // table would show up here, with the two names around the gap.
      EXPECT_EQ(d, previous + 1) << e.name << " follows " << previous->name;
    }
    // Moves on to the record just found even if the comparison failed. One stray record then gives
    // a single failure at its gap, and the rows behind it are compared among themselves again.
    previous = d;
  }
}

// The table tests search by name and would pass even if a registration stored its result in the
// wrong member of bg_dvars or jump_dvars. This one compares such members with the lookup by
// address. It is a sample, so a swapped pair among members not named here would not be noticed.
TEST_F(DvarsTest, TheRecordsAreTheOnesRegistered) {
  EXPECT_EQ(bg_dvars.player_moveThreshhold, Dvar_FindVar("player_moveThreshhold"));
  EXPECT_EQ(bg_dvars.g_gravity, Dvar_FindVar("g_gravity"));
  // This dvar is the last row of the shared table, so the pointer check reaches to the end of the
  // registration as well as into its middle, where g_gravity stands.
  EXPECT_EQ(bg_dvars.slide_move_callback_ignore_collision, Dvar_FindVar("slide_move_callback_ignore_collision"));
  // jump_dvars is a structure of its own beside bg_dvars, so it needs its own sample. The dvar
  // chosen is the last one of the jump group in the table.
  EXPECT_EQ(jump_dvars.high_jump_double_tap, Dvar_FindVar("high_jump_double_tap"));
}

// Changes three values, registers everything again and expects the values, the record and the
// number of records to be as before. Without that property a repeated registration would throw
// away settings made in the meantime or leave stale pointers behind. The body does not restore the
// values; the other tests here compare reset and not current, so they do not depend on them.
TEST_F(DvarsTest, ASecondRegistrationKeepsValuesAndRecords) {
  // Taken before the second registration, as the comparison is with this number and not with the
  // table sizes. The test thus stays valid when dvars are added elsewhere.
  const int32_t count = Dvar_GetCount();
  // 400 lies inside the registered range, which begins at 1, and differs from the default of 800.
  // Both are needed: a value out of range would bring range handling into play, and one equal to
  // the default could not show whether it was kept.
  Dvar_SetFloat(bg_dvars.g_gravity, 400.0f);
  // An int from the mech group, found by name. 100 differs from the default of 90 and lies within
  // 0 to 255. Together with the float before and the string after, it covers three value types
  // from three parts of the table.
  Dvar_SetInt(Dvar_FindVar("mechStandHeight"), 100);
  // The string case, set through the name. The new text differs from the default
  // "frag_grenade_short_mp", so falling back to the default would be visible.
  Dvar_SetStringByName("perk_grenadeDeath", "frag");
  // Kept in a local because the call below may assign bg_dvars.g_gravity anew. Without the copy
  // there would be nothing left to compare the member with afterwards.
  dvar* gravity = bg_dvars.g_gravity;
  BG_RegisterDvars();
  // An unchanged total means that no name received a second record. Values alone would not prove
  // it, since a duplicate could exist beside a record that kept its value.
  EXPECT_EQ(Dvar_GetCount(), count);
  // The member must still point to the same record. Code that saved the pointer earlier would
  // otherwise read one record while later settings went to another.
  EXPECT_EQ(bg_dvars.g_gravity, gravity);
  EXPECT_EQ(bg_dvars.g_gravity->current.value, 400.0f);
  // Looked up again by name and not through a saved pointer, so the check also shows that the name
  // still leads to the record holding the changed value.
  EXPECT_EQ(Dvar_FindVar("mechStandHeight")->current.integer, 100);
  EXPECT_STREQ(Dvar_GetStringByName("perk_grenadeDeath"), "frag");
  // The counterpart to the 400 above: current keeps what was set while reset stays at the
  // registered 800. This rules out a second registration that keeps the value by making it the new
  // default.
  EXPECT_EQ(bg_dvars.g_gravity->reset.value, 800.0f);
}

// Protects the spelling from a well-meant correction. The dvar is found by its string, so renaming
// it would cut off whatever asks for the old name, even though the code using the pointer in
// bg_dvars would go on working.
TEST_F(DvarsTest, TheMoveThresholdIsSpelledWithTwoH) {
  EXPECT_NE(Dvar_FindVar("player_moveThreshhold"), nullptr);
  // The other half of the check: the usual spelling must not exist beside the odd one. A second
  // dvar under that name could be set without any effect on the one the movement pointer refers
  // to.
  EXPECT_EQ(Dvar_FindVar("player_moveThreshold"), nullptr);
}

// The server game's start registers the vehicles' dvars beside the shared
// ones (the stance code reads vehHelicopterControlsAltitude), in this order.
constexpr ExpectedDvar VEHICLE_EXPECTED[] = {
    {"vehCam_mode", 'e', {0, 0, 0}, 0, 0, 0x44,
     "first_person,third_person,both,chase"},
    {"veh_drawTrack", 'b', {0, 0, 0}, 0, 0, 0x4, nullptr},
    {"vehBoatRockingScale", 'f', {1, 0, 0}, 0, 2, 0xc4, nullptr},
    {"veh_aiOverSteerScale", 'f', {1, 0, 0}, 0, 3.4028235e38, 0x84, nullptr},
    {"vehHelicopterMaxSpeed", 'f', {150, 0, 0}, 0.01, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterMaxSpeedVertical", 'f', {65, 0, 0}, 0.01, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterMaxAccel", 'f', {45, 0, 0}, 0.01, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterMaxAccelVertical", 'f', {30, 0, 0}, 0.01, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterMaxYawRate", 'f', {120, 0, 0}, 0.01, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterMaxYawAccel", 'f', {90, 0, 0}, 0.01, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterMaxPitch", 'f', {10, 0, 0}, 0.01, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterMaxRoll", 'f', {35, 0, 0}, 0.01, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterLookaheadTime", 'f', {1, 0, 0}, 0.01, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterHoverSpeedThreshold", 'f', {400, 0, 0}, 0.01, 3.4028235e38, 0x84, nullptr},
    {"vehHelicopterRightStickDeadzone", 'f', {0.3, 0, 0}, 0.01, 1, 0xc4, nullptr},
    {"vehHelicopterStrafeDeadzone", 'f', {0.3, 0, 0}, 0.01, 1, 0x84, nullptr},
    {"vehHelicopterScaleMovement", 'b', {1, 0, 0}, 0, 0, 0x84, nullptr},
    {"vehHelicopterPitchOffset", 'f', {0, 0, 0}, -180, 180, 0xc4, nullptr},
    {"vehHelicopterControlSystem", 'e', {0, 0, 0}, 0, 0, 0xc4,
     "default,free_look,view_lock"},
    {"vehHelicopterTiltFromLook", 'f', {0, 0, 0}, 0, 180, 0xc4, nullptr},
    {"vehHelicopterTiltFromLookRate", 'f', {1, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterPitchRate", 'f', {1, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterPitchReturn", 'f', {0.1, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterPitchThrust", 'f', {300, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterRollRate", 'f', {2, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterRollReturn", 'f', {0.05, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterRollThrust", 'f', {300, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterLateralDrag", 'f', {0.015, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterForwardDrag", 'f', {0.015, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterVerticalDrag", 'f', {0.03, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterMinAltitude", 'f', {-3.4028235e38, 0, 0}, -3.4028235e38, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterMaxAltitude", 'f', {3.4028235e38, 0, 0}, -3.4028235e38, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterControlsAltitude", 'e', {2, 0, 0}, 0, 0, 0xc4,
     "thumbstick,bumpers,left trigger and bumper,buttons,locked,bumper buttons swapped"},
    {"vehHelicopterSoftCollisions", 'b', {0, 0, 0}, 0, 0, 0xc4, nullptr},
    {"vehHelicopterDecelerationFwd", 'f', {0.5, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterDecelerationSide", 'f', {1, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterDecelerationUp", 'f', {1.5, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterInvertUpDown", 'b', {0, 0, 0}, 0, 0, 0xc4, nullptr},
    {"vehHelicopterYawOnLeftStick", 'f', {5, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterTiltSpeed", 'f', {1.2, 0, 0}, 0.01, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterTiltFromAcceleration", 'f', {2, 0, 0}, 0.01, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterTiltFromDeceleration", 'f', {2, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterTiltFromVelocity", 'f', {1, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterTiltFromControllerAxes", 'f', {0, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterTiltFromFwdAndYaw", 'f', {0, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterTiltFromFwdAndYaw_VelAtMaxTilt", 'f', {1, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterJitterJerkyness", 'f', {0.3, 0, 0}, 0.0001, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterHeadSwayDontSwayTheTurret", 'b', {1, 0, 0}, 0, 0, 0xc4, nullptr},
    {"vehHelicopterTiltMomentum", 'f', {0.4, 0, 0}, 0.0001, 3.4028235e38, 0xc4, nullptr},
    {"vehHelicopterBoundsRadius", 'f', {50, 0, 0}, 0.0001, 3.4028235e38, 0xc4, nullptr},
    {"vehSubmarineYawDampening", 'f', {0.95, 0, 0}, 0.0001, 1, 0xc4, nullptr},
    {"vehSubmarinePitchDampening", 'f', {0.9, 0, 0}, 0.0001, 1, 0xc4, nullptr},
    {"vehSubmarineRollDampening", 'f', {0.9, 0, 0}, 0.0001, 1, 0xc4, nullptr},
    {"vehSubmarinePitchRestore", 'f', {0.99, 0, 0}, 0.0001, 1, 0xc4, nullptr},
    {"vehSubmarineRollRestore", 'f', {0.95, 0, 0}, 0.0001, 1, 0xc4, nullptr},
    {"vehSubmarineMinVelNoRestore", 'f', {5, 0, 0}, 0, 1000, 0xc4, nullptr},
    {"vehSubmarineForwardDampening", 'f', {0.95, 0, 0}, 0.0001, 1, 0xc4, nullptr},
    {"vehSubmarineLateralDampening", 'f', {0.95, 0, 0}, 0.0001, 1, 0xc4, nullptr},
    {"vehSubmarineMaxUpPitch", 'f', {30, 0, 0}, 0, 90, 0xc4, nullptr},
    {"vehSubmarineMaxDownPitch", 'f', {30, 0, 0}, 0, 90, 0xc4, nullptr},
    {"vehSubmarineMaxRoll", 'f', {10, 0, 0}, 0, 90, 0xc4, nullptr},
    {"vehSubmarineMaxForwardAccel", 'f', {200, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehSubmarineMaxReverseAccel", 'f', {20, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehSubmarineMinForwardVel", 'f', {0, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehSubmarineMaxForwardVel", 'f', {200, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehSubmarineMaxReverseVel", 'f', {20, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehSubmarineMaxLateralVel", 'f', {20, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehSubmarineMaxPositiveBuoyancy", 'f', {40, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehSubmarineMaxNegativeBuoyancy", 'f', {40, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehSubmarineStoppedVel", 'f', {0.4, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehSubmarineMaxForwardPitchAccel", 'f', {10, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehSubmarineMaxForwardYawAccel", 'f', {10, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehSubmarineMaxReversePitchAccel", 'f', {5, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehSubmarineMaxReverseYawAccel", 'f', {5, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehSubmarineMaxStoppedPitchAccel", 'f', {3, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehSubmarineMaxStoppedYawAccel", 'f', {3, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehSubmarineMaxRollAccel", 'f', {3, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehSubmarineControls", 'i', {0, 0, 0}, 0, 2, 0xc4, nullptr},
    {"vehSubmarineInvertUpDown", 'b', {0, 0, 0}, 0, 0, 0xc4, nullptr},
    {"vehSubmarineAllowInSolid", 'b', {0, 0, 0}, 0, 0, 0xc4, nullptr},
    {"vehSubmarineSideProbeMinDist", 'f', {24, 0, 0}, 0, 3.4028235e38, 0x84, nullptr},
    {"vehSubmarineSideProbeMaxDist", 'f', {90, 0, 0}, 0, 3.4028235e38, 0x84, nullptr},
    {"vehSubmarineFwdProbeTime", 'f', {1.25, 0, 0}, 0, 3.4028235e38, 0x84, nullptr},
    {"vehSubmarineSideCollMaxAngAccel", 'f', {500, 0, 0}, 0, 3.4028235e38, 0x84, nullptr},
    {"vehSubmarineSideCollMaxAccel", 'f', {1000, 0, 0}, 0, 3.4028235e38, 0x84, nullptr},
    {"vehSubmarineFwdCollMaxAngAccel", 'f', {200, 0, 0}, 0, 3.4028235e38, 0x84, nullptr},
    {"vehSubmarineFwdCollMaxAccel", 'f', {100, 0, 0}, 0, 3.4028235e38, 0x84, nullptr},
    {"vehSubmarineMaxFwdVelRef", 'f', {500, 0, 0}, 0, 3.4028235e38, 0x84, nullptr},
    {"vehSubmarineHorizControlGamma", 'f', {1, 0, 0}, 0, 4, 0x84, nullptr},
    {"vehSubmarineVertControlGamma", 'f', {1, 0, 0}, 0, 4, 0x84, nullptr},
    {"vehSubmarineBodyRelRotation", 'i', {1, 0, 0}, 0, 7, 0xc4, nullptr},
    {"vehSubmarineRollDrivenYaw", 'f', {0, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"vehUGVWheelInfluence", 'f', {0.3, 0, 0}, 0, 1, 0xc4, nullptr},
    {"vehUGVPitchTrack", 'f', {6, 0, 0}, 0, 100, 0xc4, nullptr},
    {"vehUGVRollTrack", 'f', {6, 0, 0}, 0, 100, 0xc4, nullptr},
    {"vehWalkerControlMode", 'i', {1, 0, 0}, 0, 2, 0xc4, nullptr},
    {"vehPlaneMass", 'f', {800.0, 0, 0}, 1.0, 3.4028235e38, 0xc4, nullptr},
    {"vehPlaneWingLoading", 'f', {15.0, 0, 0}, 0.0, 3.4028235e38, 0xc4, nullptr},
    {"vehPlaneFuselageLoading", 'f', {60.0, 0, 0}, 0.0, 3.4028235e38, 0xc4, nullptr},
    {"vehPlaneThrustToWeightRatio", 'f', {0.9, 0, 0}, 0.0, 100.0, 0xc4, nullptr},
    {"vehPlaneParasiticDragCoeff", 'f', {0.055, 0, 0}, 0.0, 100.0, 0xc4, nullptr},
    {"vehPlaneGravity", 'f', {386.0, 0, 0}, 0.0, 10000.0, 0xc4, nullptr},
    {"vehPlaneMaxControlForceScale", 'f', {5.0, 0, 0}, 0.0, 10000.0, 0xc4, nullptr},
    {"vehPlaneMaxControlForceRoll", 'f', {1.0, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlaneMaxControlForcePitch", 'f', {1.0, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlaneMaxControlForceYaw", 'f', {0.3, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlaneControlForceReferenceSpeed", 'f', {25.0, 0, 0}, 0.0, 3.4028235e38, 0xc4, nullptr},
    {"vehPlaneMaxRightingForceScale", 'f', {0.5, 0, 0}, 0.0, 10000.0, 0xc4, nullptr},
    {"vehPlaneMaxRightingForcePitch", 'f', {1.0, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlaneMaxRightingForceYaw", 'f', {0.5, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlaneRightingForceReferenceSpeed", 'f', {25.0, 0, 0}, 0.0, 3.4028235e38, 0xc4, nullptr},
    {"vehPlaneDihedralCoeff", 'f', {0.05, 0, 0}, 0.0, 10000.0, 0xc4, nullptr},
    {"vehPlaneDampingRoll", 'f', {0.05, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlaneDampingYaw", 'f', {0.05, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlaneDampingPitch", 'f', {0.025, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlaneMaxLiftCoeff", 'f', {1.1, 0, 0}, 0.1, 10.0, 0xc4, nullptr},
    {"vehPlaneMaxLiftCoeffAoA", 'f', {12.0, 0, 0}, 0.1, 180.0, 0xc4, nullptr},
    {"vehPlaneSecondZeroLiftCoeffAoA", 'f', {45.0, 0, 0}, 0.1, 180.0, 0xc4, nullptr},
    {"vehPlaneMaxInducedDragCoeff", 'f', {1.8, 0, 0}, 0.001, 100.0, 0xc4, nullptr},
    {"vehPlaneInducedDragCoeffExponent", 'f', {1.5, 0, 0}, 0.0, 10.0, 0xc4, nullptr},
    {"vehPlaneChordPitchCenter", 'f', {3.0, 0, 0}, -90.0, 90.0, 0xc4, nullptr},
    {"vehPlaneChordPitchMin", 'f', {-2.0, 0, 0}, -90.0, 90.0, 0xc4, nullptr},
    {"vehPlaneChordPitchMax", 'f', {4.0, 0, 0}, -90.0, 90.0, 0xc4, nullptr},
    {"vehPlaneTurbulenceStrength", 'f', {1.0, 0, 0}, 0.0, 100.0, 0xc4, nullptr},
    {"vehPlaneTurbulenceSpatialFrequency", 'f', {0.005, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlaneAiLiftModifier", 'f', {2.0, 0, 0}, 0.0, 10.0, 0xc4, nullptr},
    {"vehPlaneStickPusherEngageAoA", 'f', {10.0, 0, 0}, -90.0, 90.0, 0xc4, nullptr},
    {"vehPlaneStickPusherFullAoA", 'f', {15.0, 0, 0}, -90.0, 90.0, 0xc4, nullptr},
    {"vehPlaneCenterOfForce", '3', {0.0, 0.0, 0.0}, -1e6, 1e6, 0xc4, nullptr},
    {"vehPlaneRadiusOfGyration", '3', {16.33, 15.46, 5.12}, 0.1, 1e6, 0xc4, nullptr},
    {"vehPlaneAiNoClip", 'b', {1, 0, 0}, 0, 0, 0xc4, nullptr},
    {"vehPlaneControlScheme", 'i', {0, 0, 0}, 0, 3, 0xc4, nullptr},
    {"vehPlaneSwapSticks", 'b', {0, 0, 0}, 0, 0, 0xc4, nullptr},
    {"vehPlaneControlSquaring", 'f', {0.8, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlaneControlExponent", 'f', {3.0, 0, 0}, 0.0, 100.0, 0xc4, nullptr},
    {"vehPlaneControlYawRollCoupling", 'f', {0.3, 0, 0}, -10.0, 10.0, 0xc4, nullptr},
    {"vehPlaneControlRollYawCoupling", 'f', {0.0, 0, 0}, -10.0, 10.0, 0xc4, nullptr},
    {"vehPlaneControlLowpassCoeff", 'f', {0.5, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlaneControlReduceRoll", 'f', {0.0, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlaneWingLeveling", 'f', {0.1, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlaneDeadZonePercent", 'f', {0.25, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlanePitchDeadZoneWhileRolling", 'f', {0.25, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlanePathAngle", 'f', {-1.0, 0, 0}, -1.0, 360.0, 0xc4, nullptr},
    {"vehPlanePathAllowance", 'f', {0.0, 0, 0}, 0.0, 180.0, 0xc4, nullptr},
    {"vehPlaneMaxPitchDiffPerSec", 'f', {90.0, 0, 0}, 0.0, 10000.0, 0xc4, nullptr},
    {"vehPlaneMaxYawRatePerSec", 'f', {360.0, 0, 0}, 0.0, 10000.0, 0xc4, nullptr},
    {"vehPlanePitchLerpRate", 'f', {0.75, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlaneYawLerpRate", 'f', {0.25, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlaneRollLerpRate", 'f', {0.25, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlaneCollisionLerpRate", 'f', {0.1, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlaneCollisionRollLerpRate", 'f', {0.25, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlaneCollisionLookAheadLerpRate", 'f', {0.025, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlaneCollisionLookAheadRollLerpRate", 'f', {0.15, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlaneCollisionLookAheadTime", 'f', {0.75, 0, 0}, 0.0, 10.0, 0xc4, nullptr},
    {"vehPlaneMaxPitch", 'f', {89.0, 0, 0}, 0.0, 180.0, 0xc4, nullptr},
    {"vehPlaneMaxRoll", 'f', {89.0, 0, 0}, 0.0, 180.0, 0xc4, nullptr},
    {"vehPlanePitchVelocityModifer", 'f', {0.05, 0, 0}, 0.0, 1000.0, 0xc4, nullptr},
    {"vehPlaneVelocityLerpRate", 'f', {0.25, 0, 0}, 0.0, 1.0, 0xc4, nullptr},
    {"vehPlaneRollModifierExponent", 'f', {2.0, 0, 0}, 0.001, 100.0, 0xc4, nullptr},
    {"vehPlaneGravityVelocity", 'f', {-1000.0, 0, 0}, -10000.0, 10000.0, 0xc4, nullptr},
    {"vehPlaneAiThrottleModifier", 'f', {2.0, 0, 0}, 0.0, 10.0, 0xc4, nullptr},
    {"vehPlaneAiThrottleResponseRate", 'f', {0.5, 0, 0}, 0.0, 10.0, 0xc4, nullptr},
    {"vehPlaneAiRollResponseRate", 'f', {0.5, 0, 0}, 0.0, 10.0, 0xc4, nullptr},
    {"vehPlaneAiPitchResponseRate", 'f', {0.5, 0, 0}, 0.0, 10.0, 0xc4, nullptr},
    {"vehPlaneAiYawResponseRate", 'f', {0.5, 0, 0}, 0.0, 10.0, 0xc4, nullptr},
    {"vehJetbikeControlScheme", 'i', {0, 0, 0}, 0, 3, 0xc4, nullptr},
    {"vehDiveboatControlScheme", 'i', {1, 0, 0}, 0, 2, 0xc4, nullptr},
};

// The server game's own dvar, registered by its start beside the shared ones.
constexpr ExpectedDvar GAME_EXPECTED[] = {
    {"g_disableBulletPenetration", 'b', {0, 0, 0}, 0, 0, 0x4, nullptr},
    {"g_deathDelay", 'i', {3000, 0, 0}, 0, 60000, 0, nullptr},
    {"morvaskCheat", 'b', {0, 0, 0}, 0, 0, 0xc4, nullptr},
    // Grenade throw planning's speed limit and the hint cone.
    {"ai_maxGrenadeThrowSpeed", 'f', {850, 0, 0}, 0, 3.4028235e38, 0, nullptr},
    {"ai_debugGrenadeHintArc", 'f', {150, 0, 0}, 0, 180, 0, nullptr},
    // The AI event distances, the threat-sight delay and the agent jump values.
    {"ai_eventDistFootstep", 'f', {256, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_eventDistFootstepWalk", 'f', {128, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_eventDistFootstepSprint", 'f', {400, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_eventDistNewEnemy", 'f', {1024, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_eventDistPain", 'f', {512, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_eventDistDeath", 'f', {1024, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_eventDistExplosion", 'f', {1024, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_eventDistGrenadePing", 'f', {512, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_eventDistProjPing", 'f', {128, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_eventDistGunShot", 'f', {2048, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_eventDistGunShotTeam", 'f', {2048, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_eventDistSilencedShot", 'f', {128, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_eventDistExoPower", 'f', {2048, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_eventDistBullet", 'f', {128, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_eventDistProjImpact", 'f', {256, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_eventDistBadPlace", 'f', {256, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_busyEventDistFootstep", 'f', {256, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_busyEventDistFootstepWalk", 'f', {128, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_busyEventDistFootstepSprint", 'f', {256, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_busyEventDistNewEnemy", 'f', {256, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_busyEventDistPain", 'f', {256, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_busyEventDistDeath", 'f', {256, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_busyEventDistExplosion", 'f', {1024, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_busyEventDistGrenadePing", 'f', {256, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_busyEventDistProjPing", 'f', {128, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_busyEventDistGunShot", 'f', {400, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_busyEventDistGunShotTeam", 'f', {256, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_busyEventDistSilencedShot", 'f', {128, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_busyEventDistExoPower", 'f', {400, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_busyEventDistBullet", 'f', {128, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"ai_busyEventDistProjImpact", 'f', {256, 0, 0}, 0, 3.4028235e38, 0xc4, nullptr},
    {"agent_jumpSpeed", 'f', {1.0, 0, 0}, 0, 3.4028235e38, 0x40, nullptr},
    {"agent_jumpWallSpeed", 'f', {1.12, 0, 0}, 0, 3.4028235e38, 0x40, nullptr},
    {"agent_jumpGravity", 'f', {1550, 0, 0}, 0, 3.4028235e38, 0x40, nullptr},
    {"agent_jumpWallGravity", 'f', {1100, 0, 0}, 0, 3.4028235e38, 0x40, nullptr},
    {"ai_threatSightDelayDistMin", 'f', {300, 0, 0}, 0, 3.4028235e38, 0x40, nullptr},
    {"ai_threatSightDelayDistMax", 'f', {1500, 0, 0}, 0, 3.4028235e38, 0x40, nullptr},
    {"ai_threatSightDelayRateMin", 'f', {0.5, 0, 0}, 0, 3.4028235e38, 0x40, nullptr},
    {"ai_threatSightDelayRateMax", 'f', {0.125, 0, 0}, 0, 3.4028235e38, 0x40, nullptr},
    {"ai_threatSightDelayFalloff", 'f', {0.25, 0, 0}, 0, 3.4028235e38, 0x40, nullptr},
    // The shake builtins' switch.
    {"g_earthquakeEnable", 'b', {1, 0, 0}, 0, 0, 0x4, nullptr},
};

// The fog builtins' read-only mirror, registered by the game's start.
constexpr uint32_t FOG_FLAGS = 0x2044;
// Each row carries the same FOG_FLAGS, so a change of the flag word is made once. The colours come
// in two forms: the 'c' rows are compared as bytes, where {1, 0, 0} means 255, 0, 0, and the 'k'
// rows as floats with a range, where 0.5 stays 0.5. Presence and contents are tested for this
// table, but not the order of its rows.
constexpr ExpectedDvar FOG_EXPECTED[] = {
    {"g_fogColorReadOnly", 'c', {1, 0, 0}, 0, 0, FOG_FLAGS, nullptr},
    {"g_fogColorIntensityReadOnly", 'f', {-8, 0, 0}, -8, 23, FOG_FLAGS, nullptr},
    {"g_fogStartDistReadOnly", 'f', {0, 0, 0}, 0, 3.4028235e38, FOG_FLAGS, nullptr},
    {"g_fogHalfDistReadOnly", 'f', {0.1, 0, 0}, 0, 3.4028235e38, FOG_FLAGS, nullptr},
    {"g_fogMaxOpacityReadOnly", 'f', {1, 0, 0}, 0, 1, FOG_FLAGS, nullptr},
    {"g_sunFogEnabledReadOnly", 'b', {0, 0, 0}, 0, 0, FOG_FLAGS, nullptr},
    {"g_sunFogColorReadOnly", 'c', {1, 0, 0}, 0, 0, FOG_FLAGS, nullptr},
    {"g_sunFogColorIntensityReadOnly", 'f', {-8, 0, 0}, -8, 23, FOG_FLAGS, nullptr},
    {"g_sunFogDirReadOnly", '3', {1, 0, 0}, -1, 1, FOG_FLAGS, nullptr},
    {"g_sunFogBeginFadeAngleReadOnly", 'f', {0, 0, 0}, 0, 180, FOG_FLAGS, nullptr},
    {"g_sunFogEndFadeAngleReadOnly", 'f', {180, 0, 0}, 0, 180, FOG_FLAGS, nullptr},
    {"g_sunFogScaleReadOnly", 'f', {1, 0, 0}, 0, 100, FOG_FLAGS, nullptr},
    {"g_heightFogEnabledReadOnly", 'b', {0, 0, 0}, 0, 0, FOG_FLAGS, nullptr},
    {"g_heightFogBaseHeightReadOnly", 'f', {0, 0, 0}, -10000, 10000, FOG_FLAGS, nullptr},
    {"g_heightFogHalfPlaneDistanceReadOnly", 'f', {1000, 0, 0}, 1, 10000, FOG_FLAGS, nullptr},
    {"g_atmosFogEnabledReadOnly", 'b', {0, 0, 0}, 0, 0, FOG_FLAGS, nullptr},
    {"g_atmosFogSunFogColorReadOnly", 'k', {0.5, 0.5, 0.5}, 0, 1, FOG_FLAGS, nullptr},
    {"g_atmosFogHazeColorReadOnly", 'k', {0.5, 0.5, 0.5}, 0, 1, FOG_FLAGS, nullptr},
    {"g_atmosFogHazeStrengthReadOnly", 'f', {0.5, 0, 0}, 0, 1, FOG_FLAGS, nullptr},
    {"g_atmosFogHazeSpreadReadOnly", 'f', {0.25, 0, 0}, 0, 1, FOG_FLAGS, nullptr},
    {"g_atmosFogExtinctionStrengthReadOnly", 'f', {1, 0, 0}, 0, 1, FOG_FLAGS, nullptr},
    {"g_atmosFogInScatterStrengthReadOnly", 'f', {0, 0, 0}, -8, 30, FOG_FLAGS, nullptr},
    {"g_atmosFogHalfPlaneDistanceReadOnly", 'f', {5000, 0, 0}, 1, 300000, FOG_FLAGS, nullptr},
    {"g_atmosFogStartDistanceReadOnly", 'f', {0, 0, 0}, -1000, 100000, FOG_FLAGS, nullptr},
    {"g_atmosFogDistanceScaleReadOnly", 'f', {1, 0, 0}, 0, 10, FOG_FLAGS, nullptr},
    {"g_atmosFogSkyDistanceReadOnly", 'f', {100000, 0, 0}, 0, 10000000, FOG_FLAGS, nullptr},
    {"g_atmosFogSkyAngularFalloffEnabledReadOnly", 'b', {0, 0, 0}, 0, 0, FOG_FLAGS, nullptr},
    {"g_atmosFogSkyFalloffStartAngleReadOnly", 'f', {0, 0, 0}, -90, 90, FOG_FLAGS, nullptr},
    {"g_atmosFogSkyFalloffAngleRangeReadOnly", 'f', {90, 0, 0}, 0, 720, FOG_FLAGS, nullptr},
    {"g_atmosFogSunDirectionReadOnly", '3', {0, 0, 1}, -1, 1, FOG_FLAGS, nullptr},
    {"g_atmosFogHeightFogEnabledReadOnly", 'b', {0, 0, 0}, 0, 0, FOG_FLAGS, nullptr},
    {"g_atmosFogHeightFogBaseHeightReadOnly", 'f', {0, 0, 0}, -10000, 10000, FOG_FLAGS, nullptr},
    {"g_atmosFogHeightFogHalfPlaneDistanceReadOnly", 'f', {1000, 0, 0}, 1, 10000, FOG_FLAGS, nullptr},
};

// The sentry placement's tuning, which the server and client game starts
// register beside the shared dvars.
constexpr ExpectedDvar SENTRY_EXPECTED[] = {
    {"sentry_placement_feet_offset", '3', {17, 20, 10}, 0, 3.4028235e38, 0, nullptr},
    {"sentry_placement_feet_trace_dist_z", 'f', {20, 0, 0}, 0, 3.4028235e38, 0, nullptr},
    {"sentry_placement_trace_radius", 'f', {30, 0, 0}, 0, 3.4028235e38, 0, nullptr},
    {"sentry_placement_trace_radius_canon_safety", 'f', {5, 0, 0}, 0, 3.4028235e38, 0, nullptr},
    {"sentry_placement_trace_dist", 'f', {42, 0, 0}, 0, 3.4028235e38, 0, nullptr},
    {"sentry_placement_trace_pitch", 'f', {20, 0, 0}, 0, 3.4028235e38, 0, nullptr},
    {"sentry_placement_trace_min_normal", 'f', {0.7, 0, 0}, 0, 3.4028235e38, 0, nullptr},
    {"sentry_placement_trace_parallel", 'i', {1, 0, 0}, 0, 2, 0, nullptr},
};

// The client game's own dvars, registered by its start: the tracers' and
// the view's.
constexpr ExpectedDvar CLIENT_GAME_EXPECTED[] = {
    {"tracer_thermalWidthMult", 'f', {2, 0, 0}, 0.1, 3.4028235e38, 0, nullptr},
    {"tracer_firstPersonMaxWidth", 'f', {4, 0, 0}, 0.1, 3.4028235e38, 0, nullptr},
    {"cameraShakeRemoteMissile_Angles", '3', {0.05, 0.7, 0.07}, 0, 90, 4, nullptr},
    {"cameraShakeRemoteMissile_Freqs", '3', {42, 0.7, 100}, 0, 3.4028235e38, 4, nullptr},
    {"cameraShakeRemoteMissile_SpeedRange", '2', {1000, 4000, 0}, 0, 3.4028235e38, 4, nullptr},
    {"cameraShakeRemoteHelo_Angles", '3', {0.221, 0.15, 2}, 0, 90, 4, nullptr},
    {"cameraShakeRemoteHelo_Freqs", '3', {31, 90, 0.5}, 0, 3.4028235e38, 4, nullptr},
    {"cameraShakeRemoteHelo_SpeedRange", '2', {2000, 5000, 0}, 0, 3.4028235e38, 4, nullptr},
    {"missileRemoteFOV", 'f', {15, 0, 0}, 1, 120, 0x44, nullptr},
    {"viewposNow", '3', {0, 0, 0}, -3.4028235e38, 3.4028235e38, 0x12000, nullptr},
    {"viewangNow", '3', {0, 0, 0}, -3.4028235e38, 3.4028235e38, 0x12000, nullptr},
    {"cg_crosshairVerticalOffset", 'f', {0, 0, 0}, -1, 1, 4, nullptr},
    {"RemoteCameraSounds_RoomType", 's', {0, 0, 0}, 0, 0, 4, "underwater"},
    {"RemoteCameraSounds_DryLevel", 'f', {0.8, 0, 0}, 0, 1, 4, nullptr},
    {"RemoteCameraSounds_WetLevel", 'f', {0.5, 0, 0}, 0, 1, 4, nullptr},
    {"radarjamDistMin", 'f', {500, 0, 0}, 0, 3.4028235e38, 4, nullptr},
    {"radarjamDistMax", 'f', {1000, 0, 0}, 1, 3.4028235e38, 4, nullptr},
    {"radarjamSinCurve", 'b', {1, 0, 0}, 0, 0, 4, nullptr},
    {"thermalBlurFactorScope", 'i', {250, 0, 0}, 0, 10000, 0x44, nullptr},
    {"thermalBlurFactorNoScope", 'i', {250, 0, 0}, 0, 10000, 0x44, nullptr},
    {"cg_waterSheeting_distortionScaleFactor", '4', {0.021961, 1, 0}, 0, 1, 1, nullptr},
    {"cg_waterSheeting_magnitude", 'f', {0.0655388, 0, 0}, 0, 1, 1, nullptr},
    {"cg_waterSheeting_radius", 'f', {4.44051, 0, 0}, 0, 32, 1, nullptr},
    {"cg_enableWaterSurfaceTransitionFx", 'b', {0, 0, 0}, 0, 0, 0x40, nullptr},
};

// The same neighbour check for the vehicle table as for the shared one. It compares only the
// vehicle records with each other, so it leaves open what lies before the first and behind the
// last of them. Types, defaults, ranges and flags of these rows are checked in
// NothingElseIsRegistered.
TEST_F(DvarsTest, TheVehicleDvarsFollowEachOtherInTheirOrder) {
  const dvar* previous = nullptr;
  for (const ExpectedDvar& e : VEHICLE_EXPECTED) {
    const dvar* d = Dvar_FindVar(e.name);
    // Stops here on a missing record, because both its address and its name are used for the row
    // that follows.
    ASSERT_NE(d, nullptr) << e.name;
    // Skips the first row, vehCam_mode, which has nothing in this table to follow. The first real
    // comparison is veh_drawTrack, expected one record after it.
    if (previous) {
      EXPECT_EQ(d, previous + 1) << e.name << " follows " << previous->name;
    }
    previous = d;
  }
}

// Checks the remaining tables row by row and then the size of the whole registry. The two parts
// need each other: the rows prove that the listed dvars exist, and the total that there is nothing
// beyond them. A new dvar anywhere in the start of the game needs a row in the table it belongs
// to, or this test fails.
TEST_F(DvarsTest, NothingElseIsRegistered) {
  // The shared table is missing from these loops because the first test already checks its rows;
  // here it only enters into the sum. If a shared dvar is absent, the total below comes out wrong
  // as well.
  for (const ExpectedDvar& e : VEHICLE_EXPECTED) expectRegistered(e);
  // From here on the rows are checked without regard to their order. Grouping them by subject in
  // these tables is therefore free, unlike in the shared and vehicle tables, where the position of
  // a row is part of the test.
  for (const ExpectedDvar& e : GAME_EXPECTED) expectRegistered(e);
  for (const ExpectedDvar& e : FOG_EXPECTED) expectRegistered(e);
  for (const ExpectedDvar& e : SENTRY_EXPECTED) expectRegistered(e);
  for (const ExpectedDvar& e : CLIENT_GAME_EXPECTED) expectRegistered(e);
  // An exact total, so one unlisted dvar makes the count too high by one. A missing and an extra
  // dvar would cancel out here, but the missing one has already failed its row check. std::size
  // follows the tables by itself, leaving no number to maintain by hand, and the cast matches the
  // unsigned sum to the signed count. The failure shows only the two totals, not the name of the
  // surplus dvar.
  EXPECT_EQ(Dvar_GetCount(),
            static_cast<int32_t>(std::size(EXPECTED) + std::size(VEHICLE_EXPECTED) + std::size(GAME_EXPECTED) + std::size(FOG_EXPECTED) +
                                 std::size(SENTRY_EXPECTED) + std::size(CLIENT_GAME_EXPECTED)));
}

}  // namespace
