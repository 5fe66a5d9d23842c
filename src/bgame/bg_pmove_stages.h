// The stages the movement frame runs within a slice: ground, air and
// friction; stance and prone; sprint, melee charge and swimming; view
// angles; ladders, noclip and flying; footsteps; jump; mantle; slide;
// platforms; the weapon state machine; aiming; dodge. The frame calls them
// in its fixed order (bg_pmove.cpp); each stage's module implements them.
// Stages whose module is not built yet do nothing, or answer the value that
// changes nothing (bg_pmove_standin.cpp).
#pragma once

#include <cstdint>

#include "bgame/bg_dodge.h"
#include "bgame/bg_ground.h"
#include "bgame/bg_jump.h"
#include "bgame/bg_mantle.h"
#include "bgame/bg_platform.h"
#include "bgame/bg_slide.h"
#include "bgame/bg_stance.h"

struct Pmove;
struct PmoveLocals;
struct PlayerState;
struct UserCmd;

// Sprint, melee charge and swimming.
void PM_UpdateSprint(Pmove* pm, PmoveLocals* pml);
// Ends a running sprint (the mantle's fall, the slide's end read it).
void PM_StopSprint(PlayerState* ps, Pmove* pm);
// Whether a sprint may start now (a mantle with such a request vaults).
bool PM_CanStartSprint(Pmove* pm);
// The sprint time left at time, in ms.
int32_t BG_GetSprintTimeLeft(const PlayerState* ps, int32_t time);
void PM_UpdateMeleeCharge(Pmove* pm, PmoveLocals* pml);
void PM_SwimMove(Pmove* pm, PmoveLocals* pml);
// The ground friction while a melee charge runs (in place of the normal one).
void PM_MeleeChargeFriction(Pmove* pm, PmoveLocals* pml);

// View angles from the command.
void PM_UpdateViewAngles(Pmove* pm, PlayerState* ps, float msec, UserCmd* cmd, uint8_t handler);

// Ladders, noclip and flying.
void PM_CheckLadder(Pmove* pm, PmoveLocals* pml);
void PM_LadderMove(Pmove* pm, PmoveLocals* pml);
void PM_NoclipMove(Pmove* pm, PmoveLocals* pml);
void PM_FlyMove(Pmove* pm, PmoveLocals* pml);

// Landing, footsteps, bob and foliage.
void PM_CrashLand(Pmove* pm, PmoveLocals* pml);
void PM_UpdateFootsteps(Pmove* pm, PmoveLocals* pml);
// Queues a footstep when the bob phase crosses a quarter between the two.
void PM_FootstepEvent(Pmove* pm, PmoveLocals* pml, int32_t oldBobCycle, int32_t newBobCycle);
void PM_FoliageSounds(Pmove* pm);

// Mantle: the check gets the movement flags and the five sprint words
// (sprintButtonUpRequired, sprintExhausted, sprintStartTime, sprintEndTime,
// sprintBudget) as they were at the start of the slice.
inline constexpr int32_t PM_SPRINT_WORD_COUNT = 5;

// The weapon state machine.
void PM_Weapon(Pmove* pm, PmoveLocals* pml);
// The weapon goes down for a mantle of time ms with its mantle animation.
void PM_Weapon_StartMantle(PlayerState* ps, int32_t time, uint32_t animation);
void PM_ResetWeaponState(PlayerState* ps, uint8_t handler);
bool PM_Weapon_AllowCrawl(Pmove* pm);

// Aiming down the sights and the aim spread.
void PM_UpdateAimSpreadScale(Pmove* pm, PmoveLocals* pml);
void PM_Weapon_UpdateAdsFlag(Pmove* pm);
void PM_Weapon_UpdateAdsFraction(Pmove* pm, int32_t msec);

// Shell shock: whether the player's active shock file slows movement.
bool BG_ShockSlowsMovement(const PlayerState* ps);
