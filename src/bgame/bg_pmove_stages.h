// The stages the movement frame runs within a slice: ground, air and
// friction; stance and prone; sprint, melee charge and swimming; view
// angles; ladders, noclip and flying; footsteps; jump; mantle; slide;
// platforms; the weapon state machine; aiming; dodge. The frame calls them
// in its fixed order (bg_pmove.cpp); each stage's module implements them.
// Stages whose module is not built yet do nothing, or answer the value that
// changes nothing (bg_pmove_standin.cpp).
#pragma once

#include <cstdint>

#include "bgame/bg_ground.h"
#include "bgame/bg_platform.h"
#include "bgame/bg_stance.h"

struct Pmove;
struct PmoveLocals;
struct PlayerState;
struct UserCmd;

// Sprint, melee charge and swimming.
void PM_UpdateSprint(Pmove* pm, PmoveLocals* pml);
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

// Jump, high jump and slam.
void HighJump_Update(Pmove* pm, PmoveLocals* pml);
void Jump_ClearState(PlayerState* ps);
// True when a jump started this slice.
bool Jump_Check(Pmove* pm, PmoveLocals* pml);
void Jump_ApplySlowdown(PlayerState* ps);
void Jump_ForceSlowdown(PlayerState* ps);
// The ground friction factor while jumping.
float Jump_GetFrictionScale(PlayerState* ps);
// A step the jump still allows from point: true with the size, false when
// the apex lies below the point.
bool Jump_GetStepSize(PlayerState* ps, const float* point, float* inOutSize);
bool Jump_ReachedApex(const PlayerState* ps);
void Jump_ClampVelocityToApex(PlayerState* ps, const float* point);
// The slam's start, checked by the stance update.
void HighJump_CheckSlam(Pmove* pm, PmoveLocals* pml);
// The server's look for players and actors ahead of a slam.
void HighJump_SlamLookAhead(Pmove* pm, PmoveLocals* pml);

// Mantle: the check gets the movement flags and the five sprint words
// (sprintButtonUpRequired, sprintExhausted, sprintStartTime, sprintEndTime,
// sprintBudget) as they were at the start of the slice.
inline constexpr int32_t PM_SPRINT_WORD_COUNT = 5;
void Mantle_Check(Pmove* pm, PmoveLocals* pml, uint32_t savedPmFlags, const int32_t* savedSprint);
void Mantle_Move(Pmove* pm, PlayerState* ps, PmoveLocals* pml);

// Slide: true when the slide ended during this command.
bool Slide_Check(Pmove* pm, PmoveLocals* pml);
// The ground friction factor while sliding.
float Slide_GetFrictionScale(Pmove* pm, PlayerState* ps);
// The eye-height target while sliding.
void Slide_SetViewHeight(Pmove* pm);

// The weapon state machine.
void PM_Weapon(Pmove* pm, PmoveLocals* pml);
void PM_ResetWeaponState(PlayerState* ps, uint8_t handler);
bool PM_Weapon_AllowCrawl(Pmove* pm);

// Aiming down the sights and the aim spread.
void PM_UpdateAimSpreadScale(Pmove* pm, PmoveLocals* pml);
void PM_Weapon_UpdateAdsFlag(Pmove* pm);
void PM_Weapon_UpdateAdsFraction(Pmove* pm, int32_t msec);

// Dodge.
void PM_CheckDodge(Pmove* pm, PmoveLocals* pml);
void PM_DodgeOverrideMove(Pmove* pm, int8_t* forwardmove, int8_t* rightmove);
void PM_DodgeLimitAirSpeed(Pmove* pm, PmoveLocals* pml);
// The move-speed scale while dodging.
void PM_DodgeMoveScale(Pmove* pm, float* inOutScale);
// The acceleration while dodging.
float PM_DodgeAcceleration(const PlayerState* ps);
// Whether a plane is too steep for a dodge to climb.
bool PM_DodgeBlocksClimb(const float* normal);

// Shell shock: whether the player's active shock file slows movement.
bool BG_ShockSlowsMovement(const PlayerState* ps);
