// The stages the movement frame runs within a slice: ground, air and
// friction; stance and prone; sprint, melee charge and swimming; view
// angles; ladders, noclip and flying; footsteps; jump; mantle; slide;
// platforms; the weapon state machine; aiming; dodge. The frame calls them
// in its fixed order (bg_pmove.cpp); each stage's module implements them.
// Stages whose module is not built yet do nothing (bg_pmove_standin.cpp).
#pragma once

#include <cstdint>

struct Pmove;
struct PmoveLocals;
struct PlayerState;
struct UserCmd;

// Ground, air and friction.
void PM_GroundTrace(Pmove* pm, PmoveLocals* pml);
void PM_WalkMove(Pmove* pm, PmoveLocals* pml);
void PM_AirMove(Pmove* pm, PmoveLocals* pml);

// Stance, eye height and prone.
void PM_CheckStance(Pmove* pm, PmoveLocals* pml);
void PM_UpdateProne(Pmove* pm, PmoveLocals* pml);

// Sprint, melee charge and swimming.
void PM_UpdateSprint(Pmove* pm, PmoveLocals* pml);
void PM_UpdateMeleeCharge(Pmove* pm, PmoveLocals* pml);
void PM_SwimMove(Pmove* pm, PmoveLocals* pml);

// View angles from the command.
void PM_UpdateViewAngles(Pmove* pm, PlayerState* ps, float msec, UserCmd* cmd, uint8_t handler);

// Ladders, noclip and flying.
void PM_CheckLadder(Pmove* pm, PmoveLocals* pml);
void PM_LadderMove(Pmove* pm, PmoveLocals* pml);
void PM_NoclipMove(Pmove* pm, PmoveLocals* pml);
void PM_FlyMove(Pmove* pm, PmoveLocals* pml);

// Footsteps, bob and foliage.
void PM_UpdateFootsteps(Pmove* pm, PmoveLocals* pml);
void PM_FoliageSounds(Pmove* pm);

// Jump and high jump.
void HighJump_Update(Pmove* pm, PmoveLocals* pml);
void Jump_ClearState(PlayerState* ps);

// Mantle: the check gets the movement flags and the five sprint words
// (sprintButtonUpRequired, sprintExhausted, sprintStartTime, sprintEndTime,
// sprintBudget) as they were at the start of the slice.
inline constexpr int32_t PM_SPRINT_WORD_COUNT = 5;
void Mantle_Check(Pmove* pm, PmoveLocals* pml, uint32_t savedPmFlags, const int32_t* savedSprint);
void Mantle_Move(Pmove* pm, PlayerState* ps, PmoveLocals* pml);

// Slide: true when the slide ended during this command.
bool Slide_Check(Pmove* pm, PmoveLocals* pml);

// Moving platforms: the up axis of the ground-reference entity.
bool BG_GroundRefUpAxis(const PlayerState* ps, uint8_t handler, float* outAxis);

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
