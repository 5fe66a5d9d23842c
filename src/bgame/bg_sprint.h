// Sprint and the melee charge: a timed speed boost whose meter recovers one
// millisecond per millisecond, and a short dash that carries the player to
// a melee target or over a given distance.
#pragma once

#include <cstdint>

struct Pmove;
struct PmoveLocals;
struct PlayerState;

// A sprint needs more than this much time left to start.
inline constexpr int32_t PM_SPRINT_MIN_START_MS = 1000;
// Forward input a sprint needs (more than this).
inline constexpr int32_t PM_SPRINT_MIN_FORWARD = 105;

void PM_UpdateSprint(Pmove* pm, PmoveLocals* pml);
bool PM_CanStartSprint(Pmove* pm);
bool PM_SprintStartBlocked(const PlayerState* ps, int32_t forwardMove, uint32_t buttons);
bool PM_SprintMustStop(const PlayerState* ps, int32_t forwardMove, uint32_t buttons);
void PM_StopSprint(PlayerState* ps, Pmove* pm);
int32_t BG_GetSprintTimeLeft(const PlayerState* ps, int32_t time);
int32_t BG_GetSprintMeterAtEnd(const PlayerState* ps);
bool BG_IsSprintUnlimited(const PlayerState* ps);
bool BG_IsSprinting(const PlayerState* ps);

// Called by the weapon state machine when a melee starts.
void PM_StartMeleeCharge(Pmove* pm, PmoveLocals* pml);
bool PM_CanStartMeleeCharge(const Pmove* pm);
void PM_UpdateMeleeCharge(Pmove* pm, PmoveLocals* pml);
// Clears the charge; answers the no-target number.
uint16_t PM_StopMeleeCharge(PlayerState* ps);
bool PM_GetMeleeChargeTarget(const Pmove* pm, float* originOut, float* velocityOut);
void PM_MeleeChargeLaunch(Pmove* pm);
void PM_MeleeChargeSteer(Pmove* pm, PmoveLocals* pml);
// The ground friction while a melee charge runs (in place of the normal one).
void PM_MeleeChargeFriction(Pmove* pm, PmoveLocals* pml);
float PM_MeleeChargeYaw(const Pmove* pm);
