// The client game's console variables: one registration step that every map
// spawn runs before the client game starts. Registering an existing dvar
// again returns its record, so a player's changes survive the next map.
#pragma once

#include <cstdint>

#include "core/dvars/dvar.h"

// The rows of the first table, in registration order: name, kind, default
// (up to four values), range, flags.
#define CG_DVARS_FIRST_TABLE(X)                                          \
  X(cg_drawGun, BOOL, 1, 0, 0, 0, 0, 0, 4)                               \
  X(cg_cursorHints, INT, 3, 0, 0, 0, 0, 4, 1)                            \
  X(cg_weaponHintsCrv1Style, BOOL, 1, 0, 0, 0, 0, 0, 64)                 \
  X(cg_hintFadeTime, INT, 100, 0, 0, 0, 0, CG_INT_MAX, 1)                \
  X(cg_fov, FLOAT, 65, 0, 0, 0, 1, 160, 68)                              \
  X(cg_fov1, FLOAT, 65, 0, 0, 0, 1, 160, 68)                             \
  X(cg_fovNonVehAdd, FLOAT, 0, 0, 0, 0, -90, 90, 68)                     \
  X(cg_viewVehicleInfluence, FLOAT, 1, 0, 0, 0, 0, 1, 68)                \
  X(cg_draw2D, BOOL, 1, 0, 0, 0, 0, 0, 0)                                \
  X(cg_drawHUD, BOOL, 1, 0, 0, 0, 0, 0, 0)                               \
  X(cg_drawHealth, BOOL, 0, 0, 0, 0, 0, 0, 4)                            \
  X(cg_drawBreathHint, BOOL, 1, 0, 0, 0, 0, 0, 64)                       \
  X(cg_drawMantleHint, BOOL, 1, 0, 0, 0, 0, 0, 65)                       \
  X(cg_drawFPS, ENUM_FPS, 0, 0, 0, 0, 0, 0, 1)                           \
  X(cg_drawViewpos, BOOL, 0, 0, 0, 0, 0, 0, 1)                           \
  X(cg_drawBuildName, BOOL, 0, 0, 0, 0, 0, 0, 1)                         \
  X(cg_drawEffectNum, BOOL, 0, 0, 0, 0, 0, 0, 4)                         \
  X(cg_drawFPSLabels, BOOL, 1, 0, 0, 0, 0, 0, 1)                         \
  X(snd_drawInfo, ENUM_SOUND, 0, 0, 0, 0, 0, 0, 0)                       \
  X(snd_virtualChannelInfo, BOOL, 0, 0, 0, 0, 0, 0, 0)                   \
  X(cg_drawScriptUsage, BOOL, 0, 0, 0, 0, 0, 0, 0)                       \
  X(cg_drawMaterial, ENUM_MATERIAL, 0, 0, 0, 0, 0, 0, 4)                 \
  X(cg_drawTurretCrosshair, BOOL, 1, 0, 0, 0, 0, 0, 1)                   \
  X(cg_drawDamageFlash, BOOL, 0, 0, 0, 0, 0, 0, 4)                       \
  X(cg_drawDamageDirection, BOOL, 1, 0, 0, 0, 0, 0, 4)                   \
  X(cg_constantSizeHeadIcons, BOOL, 0, 0, 0, 0, 0, 0, 4)                 \
  X(cg_headIconMinScreenRadius, FLOAT, 0.02f, 0, 0, 0, 0, 1, 1)          \
  X(cg_scriptIconSize, FLOAT, 0, 0, 0, 0, 0, 100, 1)                     \
  X(painVisionLerpInRate, FLOAT, 10, 0, 0, 0, 0, 30, 4)                  \
  X(painVisionLerpOutRate, FLOAT, 0.3f, 0, 0, 0, 0, 30, 4)               \
  X(cg_hudStanceFlash, COLOR, 1, 1, 1, 1, 0, 1, 0)                       \
  X(cg_hudStanceHintPrints, BOOL, 0, 0, 0, 0, 0, 0, 1)                   \
  X(cg_hudDamageIconWidth, FLOAT, 128, 0, 0, 0, 0, 512, 1)               \
  X(cg_hudDamageIconHeight, FLOAT, 64, 0, 0, 0, 0, 512, 1)               \
  X(cg_hudDamageIconOffset, FLOAT, 128, 0, 0, 0, 0, 512, 1)              \
  X(cg_hudDamageIconTime, INT, 6000, 0, 0, 0, 0, CG_INT_MAX, 65)         \
  X(cg_hudDamageIconInScope, BOOL, 0, 0, 0, 0, 0, 0, 1)                  \
  X(cg_hudGrenadeIconMaxRangeFrag, FLOAT, 256, 0, 0, 0, 0, 1000, 1)      \
  X(cg_hudGrenadeIconMaxRangeFlash, FLOAT, 500, 0, 0, 0, 0, 2000, 1)     \
  X(cg_hudGrenadeIconInScope, BOOL, 1, 0, 0, 0, 0, 0, 1)                 \
  X(cg_hudGrenadeIconOffset, FLOAT, 50, 0, 0, 0, 0, 512, 64)             \
  X(cg_hudGrenadeIconHeight, FLOAT, 75, 0, 0, 0, 0, 512, 64)             \
  X(cg_hudGrenadeIconWidth, FLOAT, 75, 0, 0, 0, 0, 512, 64)              \
  X(cg_hudGrenadeIconEnabledFlash, BOOL, 0, 0, 0, 0, 0, 0, 1)            \
  X(cg_hudGrenadePointerHeight, FLOAT, 36, 0, 0, 0, 0, 512, 64)          \
  X(cg_hudGrenadePointerWidth, FLOAT, 75, 0, 0, 0, 0, 512, 64)           \
  X(cg_hudGrenadePointerPivot, VEC2, 36, 81, 0, 0, 0, 512, 64)           \
  X(cg_hudGrenadePointerPulseFreq, FLOAT, 3, 0, 0, 0, 0.1f, 50, 0)       \
  X(cg_hudGrenadePointerPulseMax, FLOAT, 2, 0, 0, 0, 0, 3, 0)            \
  X(cg_hudGrenadePointerPulseMin, FLOAT, 0.1f, 0, 0, 0, -3, 1, 0)        \
  X(cg_weaponCycleDelay, INT, 0, 0, 0, 0, 0, CG_INT_MAX, 1)              \
  X(cg_crosshairAlpha, FLOAT, 1, 0, 0, 0, 0, 1, 4)                       \
  X(cg_crosshairAlphaMin, FLOAT, 0.5f, 0, 0, 0, 0, 1, 4)                 \
  X(cg_crosshairDynamic, BOOL, 0, 0, 0, 0, 0, 0, 4)                      \
  X(cg_crosshairEnemyColor, BOOL, 1, 0, 0, 0, 0, 0, 68)                  \
  X(cg_drawFriendlyFireCrosshair, BOOL, 0, 0, 0, 0, 0, 0, 4)             \
  X(cg_brass, BOOL, 1, 0, 0, 0, 0, 0, 1)                                 \
  X(cg_centertime, FLOAT, 3, 0, 0, 0, 0, CG_FLOAT_MAX, 4)                \
  X(cg_errordecay, FLOAT, 100, 0, 0, 0, 0, CG_FLOAT_MAX, 0)              \
  X(cg_cinematicFullscreen, BOOL, 1, 0, 0, 0, 0, 0, 64)                  \
  X(cg_showmiss, INT, 0, 0, 0, 0, 0, 2, 0)                               \
  X(cg_footsteps, BOOL, 1, 0, 0, 0, 0, 0, 68)                            \
  X(cg_footstepsSprint, BOOL, 1, 0, 0, 0, 0, 0, 68)                      \
  X(cg_equipmentSounds, BOOL, 1, 0, 0, 0, 0, 0, 68)                      \
  X(cg_landingSounds, BOOL, 1, 0, 0, 0, 0, 0, 68)                        \
  X(cg_marks_ents_player_only, BOOL, 0, 0, 0, 0, 0, 0, 1)                \
  X(tracer_thermalWidthMult, FLOAT, 2, 0, 0, 0, 0.1f, CG_FLOAT_MAX, 0)   \
  X(tracer_firstPersonMaxWidth, FLOAT, 4, 0, 0, 0, 0.1f, CG_FLOAT_MAX, 0) \
  X(cl_paused, INT, 0, 0, 0, 0, 0, 2, 0)                                 \
  X(cg_drawpaused, BOOL, 1, 0, 0, 0, 0, 0, 0)                            \
  X(cg_objectiveListWrapCountStandard, INT, 260, 0, 0, 0, 100, 640, 0)   \
  X(cg_objectiveListWrapCountWidescreen, INT, 340, 0, 0, 0, 100, 640, 0) \
  X(developer, INT, 0, 0, 0, 0, 0, 2, 0)                                 \
  X(cg_subtitleMinTime, FLOAT, 3, 0, 0, 0, 0, CG_FLOAT_MAX, 1)           \
  X(cg_subtitleWidthStandard, INT, 480, 0, 0, 0, 130, 1664, 0)           \
  X(cg_subtitleWidthWidescreen, INT, 600, 0, 0, 0, 130, 1664, 0)         \
  X(cg_gameMessageWidth, INT, 500, 0, 0, 0, 130, 1664, 1)                \
  X(cg_gameBoldMessageWidth, INT, 390, 0, 0, 0, 130, 1664, 1)            \
  X(cg_blood, BOOL, 1, 0, 0, 0, 0, 0, 1)                                 \
  X(cg_bloodLimit, BOOL, 0, 0, 0, 0, 0, 0, 1)                            \
  X(cg_bloodLimitMsec, INT, 330, 0, 0, 0, 1, 2000, 1)                    \
  X(cg_small_dev_string_fontscale, FLOAT, 1, 0, 0, 0, 0, CG_FLOAT_MAX, 1) \
  X(cg_mapLocationSelectionCursorSpeed, FLOAT, 0.6f, 0, 0, 0, 0.001f, 1, 1) \
  X(cg_viewZSmoothingMin, FLOAT, 1, 0, 0, 0, 0, CG_FLOAT_MAX, 1)         \
  X(cg_viewZSmoothingMax, FLOAT, 16, 0, 0, 0, 0, CG_FLOAT_MAX, 1)        \
  X(cg_viewZSmoothingTime, FLOAT, 0.1f, 0, 0, 0, 0, CG_FLOAT_MAX, 1)     \
  X(overrideNVGModelWithKnife, BOOL, 0, 0, 0, 0, 0, 0, 64)               \
  X(cg_weapHitCullAngle, FLOAT, 45, 0, 0, 0, 0, 180, 0)                  \
  X(cg_weapHitCullEnable, BOOL, 1, 0, 0, 0, 0, 0, 0)                     \
  X(objectiveAlpha, FLOAT, 0.6f, 0, 0, 0, 0, CG_FLOAT_MAX, 68)           \
  X(objectiveAlphaEnabled, BOOL, 0, 0, 0, 0, 0, 0, 64)                   \
  X(objectiveArrowWidth, FLOAT, 32, 0, 0, 0, CG_FLOAT_MIN, CG_FLOAT_MAX, 64) \
  X(objectiveArrowHeight, FLOAT, 16, 0, 0, 0, CG_FLOAT_MIN, CG_FLOAT_MAX, 0) \
  X(objectiveColor, COLOR3, 1, 1, 1, 0, 0, 1, 64)                        \
  X(objectiveHideIcon, BOOL, 0, 0, 0, 0, 0, 0, 68)                       \
  X(sv_znear, FLOAT, 0, 0, 0, 0, 0, 10000, 68)                           \
  X(cg_foliagesnd_alias, STRING, 0, 0, 0, 0, 0, 0, 64)

// The second table, registered after the other modules' dvars.
#define CG_DVARS_SECOND_TABLE(X)                                              \
  X(cg_invalidCmdHintDuration, INT, 1800, 0, 0, 0, 0, CG_INT_MAX, 1)          \
  X(cg_invalidCmdHintBlinkInterval, INT, 600, 0, 0, 0, 1, CG_INT_MAX, 1)      \
  X(vehHelicopterFreeLookReleaseSpeed, FLOAT, 0, 0, 0, 0, 0, CG_FLOAT_MAX, 68) \
  X(hud_showStance, BOOL, 1, 0, 0, 0, 0, 0, 64)                               \
  X(hud_drawHUD, BOOL, 1, 0, 0, 0, 0, 0, 64)                                  \
  X(hud_missionFailed, BOOL, 0, 0, 0, 0, 0, 0, 64)                            \
  X(friendlyNameFontSize, FLOAT, 0.3f, 0, 0, 0, 0.01f, 100, 0)                \
  X(friendlyNameFontSizeSplitscreen, FLOAT, 0.5f, 0, 0, 0, 0.01f, 100, 0)     \
  X(friendlyNameFontColor, VEC4, 0.9f, 1, 0.9f, 0.7f, 0, 1, 0)                \
  X(friendlyNameFontGlowColor, VEC4, 0, 0.3f, 0, 1, 0, 1, 0)                  \
  X(hostileNameFontColor, VEC4, 1, 0.9f, 0.9f, 0.7f, 0, 1, 0)                 \
  X(hostileNameFontGlowColor, VEC4, 0.6f, 0, 0, 1, 0, 1, 0)                   \
  X(coopNameFontSize, FLOAT, 0.5f, 0, 0, 0, 0.01f, 100, 0)                    \
  X(coopNameFontSizeSplitscreen, FLOAT, 1, 0, 0, 0, 0.01f, 100, 0)            \
  X(cg_ColorBlind_EnemyTeam, VEC4, 1, 0.5f, 0, 1, 0, 1, 0)                    \
  X(cg_ColorBlind_MyTeam, VEC4, 0.35f, 1, 1, 1, 0, 1, 0)

// One record per dvar of the two tables and the offhand flash dvars; null
// until CG_RegisterDvars has run.
struct CgDvars {
// Keeps a row's first argument and drops the other eight, so X(cg_drawGun, BOOL, 1, 0, 0, 0, 0, 0,
// 4) becomes the field dvar* cg_drawGun. Because the rest is dropped, the range constants named in
// the rows need no definition in this header. Adding a row to a table therefore adds the field and
// the registration together, and a name used twice, even across the two tables, fails to compile
// as a duplicate member. Field order follows row order, so adding or moving a row shifts the
// offsets of later fields, and all code that includes this header must be rebuilt.
#define CG_DVAR_FIELD(name, ...) dvar* name;
  CG_DVARS_FIRST_TABLE(CG_DVAR_FIELD)
  CG_DVARS_SECOND_TABLE(CG_DVAR_FIELD)
#undef CG_DVAR_FIELD
  dvar* hud_flash_time_offhand;
  // This field and the one before it are written out by hand because their dvars are registered
  // between other modules' steps, not from a table. A new dvar of this sort needs both a field
  // here and an assignment in the registration code.
  dvar* hud_flash_period_offhand;
};
// The struct holds pointers to the records, not values, so code that reads a setting through it
// sees the record's present value without registering again. The pointers are assigned anew in
// each registration pass and are not cleared in between, so from the second map on a field keeps
// its earlier pointer until its own step runs.
extern CgDvars cg_dvars;

// The enum dvars' value names, in index order.
inline constexpr const char* CG_DRAW_FPS_NAMES[] = {"Off", "Simple", "Extra", "Verbose", "Verbose+Viewpos", nullptr};
// The index is the dvar's value: 0 is "None", and the three plain modes at 1 to 3 come back at 4
// to 6 with volume info, so adding 3 to a plain mode gives its detailed form, as 2 "Stream"
// becomes 5 "Stream with volume info". Code that compares the integer depends on this order. The
// closing null marks the end of the list, because registration passes no count.
inline constexpr const char* CG_SND_DRAW_INFO_NAMES[] = {"None",
                                                         "3D",
                                                         "Stream",
                                                         "2D",
                                                         "3D with volume info",
                                                         "Stream with volume info",
                                                         "2D with volume info",
                                                         nullptr};
// Here too the position is the value: 0 is "Off", which is the default in the first table, 1 is
// "All Visible", and 2 to 5 are the named contents and masks. The strings are only labels; a new
// entry belongs just before the closing null so that the existing indices keep their meaning.
inline constexpr const char* CG_DRAW_MATERIAL_NAMES[] = {
    "Off", "All Visible", "CONTENTS_SOLID", "MASK_SHOT", "MASK_PLAYERSOLID", "MASK_BLOCKSIGHT", nullptr};

// The first table, the other modules' registrations in their order (the
// view's, the vehicles', dynamic entities', the offhand flash dvars, the
// compass, ammo counter, vehicle HUD, night vision, waypoints, lasers, view
// model, shared movement and sentry placement, HUD fade and lighting, mech
// suit, spline debug, aim assist, vector fields), then the second table.
// Run at every map spawn; safe to run again.
void CG_RegisterDvars();

// ---- the other modules' registration steps --------------------------------
// (Until their modules arrive, recording stand-ins: cg_dvars_standin.cpp.)
void CG_RegisterVehicleDvars();
// Does no more than record its call. The dynamic entities' dvars come from DynEnt_RegisterDvars,
// which the same pass calls later, just before the second table.
void CG_RegisterDynEntDvars();
// Runs right after the offhand flash dvars, so those two fields and the whole first table are
// already filled in.
void CG_RegisterCompassDvars();
void CG_RegisterAmmoDvars();
// Comes well before CG_ResetVehicleHud in the same pass, so the reset finds these dvars
// registered.
void CG_RegisterVehicleHudDvars();
// The first table's overrideNVGModelWithKnife is already registered when this runs.
void CG_RegisterNightVisionDvars();
// The objective rows of the first table are ready by now, but the friendly, hostile and coop name
// rows are in the second table and on the first pass are still null.
void CG_RegisterWaypointDvars();
void CG_RegisterLaserDvars();
// The last client step before the shared movement and sentry dvars, so on the first pass it must
// not count on those.
void CG_RegisterViewModelDvars();
// hud_showStance and hud_drawHUD belong to the second table, so on the first pass this step cannot
// read them through cg_dvars.
void CG_RegisterHudFadeDvars();
// Runs before CG_ResetHudFxRecorded, which the pass calls after the lens has been reset.
void CG_RegisterHudLightingDvars();
void CG_RegisterSplineDebugDvars();
// The cg_fov rows of the first table exist at this point, while CG_RegisterFovDvars has yet to
// run.
void AimAssist_RegisterDvars();
// Records its call and then forwards to VectorField_RegisterDvars, which does the registering; it
// is the last of these steps before the field of view and the lens.
void CG_RegisterVectorFieldDvars();
