// The stages the movement frame runs within a slice: ground, air and
// friction; stance and prone; sprint, melee charge and swimming; view
// angles; ladders, noclip and flying; landing and footsteps; jump; mantle;
// slide; platforms; the weapon state machine; aiming; dodge. The frame calls
// them in its fixed order (bg_pmove.cpp); each stage's module implements
// them. The weapon and aiming stages go through a hook record tests can
// fill (bg_pmove_weapon_stages.h).
#pragma once

#include <cstdint>

#include "bgame/bg_dodge.h"
#include "bgame/bg_ground.h"
#include "bgame/bg_jump.h"
#include "bgame/bg_ladder.h"
#include "bgame/bg_landing.h"
#include "bgame/bg_mantle.h"
#include "bgame/bg_platform.h"
#include "bgame/bg_slide.h"
#include "bgame/bg_sprint.h"
#include "bgame/bg_stance.h"
#include "bgame/bg_swim.h"
#include "bgame/bg_view.h"

struct Pmove;
struct PmoveLocals;
struct PlayerState;
struct UserCmd;

// Mantle: the check gets the movement flags and the five sprint words
// (sprintButtonUpRequired, sprintExhausted, sprintStartTime, sprintEndTime,
// sprintBudget) as they were at the start of the slice.
inline constexpr int32_t PM_SPRINT_WORD_COUNT = 5;

// The weapon state machine, as the frame reaches it: each runs the
// machine's own function (PM_Weapon, PM_ResetWeaponState,
// PM_Weapon_AllowCrawl) unless the stage hooks name another.
void PM_WeaponStage(Pmove* pm, PmoveLocals* pml);
void PM_ResetWeaponStateStage(PlayerState* ps, uint8_t handler);
bool PM_WeaponAllowCrawlStage(Pmove* pm);
// The weapon goes down for a mantle of time ms with its mantle animation.
void PM_Weapon_StartMantle(PlayerState* ps, int32_t time, uint32_t animation);

// Aiming down the sights and the aim spread, as the frame reaches them:
// each runs the aiming module's own function (bg_weapon_ads.h) unless the
// stage hooks name another.
void PM_UpdateAimSpreadScaleStage(Pmove* pm, PmoveLocals* pml);
void PM_Weapon_UpdateAdsFlagStage(Pmove* pm);
void PM_Weapon_UpdateAdsFractionStage(Pmove* pm, int32_t msec);
