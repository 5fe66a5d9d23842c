// Landing, footsteps and bob: the slowdown and landing events of a player
// touching ground again (they carry the fall damage to the game), the bob
// phase that paces the view bob and the footsteps, the footstep events, and
// the rustle of foliage the player walks through.
#pragma once

#include <cstdint>

#include "collision/cm_contents.h"

struct Pmove;
struct PmoveLocals;
struct PlayerState;

// The bob factors' common scale, and a standing forward sprint's own factor.
inline constexpr float PM_BOB_COMMON_FACTOR = 0.751705f;
inline constexpr float PM_BOB_SPRINT_FACTOR = 0.42167f;
// The swimmer's footsteps play this surface.
inline constexpr int32_t PM_SWIM_FOOTSTEP_SURFACE = 21;

void PM_CrashLand(Pmove* pm, PmoveLocals* pml);
int32_t PM_FallDamage(const PlayerState* ps, const PmoveLocals* pml, float fallHeight);
void PM_UpdateFootsteps(Pmove* pm, PmoveLocals* pml);
// The speed at which the bob runs at its table rate; 0 or less when the
// player's speed, bob scale or weapon scale is 0 (the phase then stays).
float PM_GetBobMaxSpeed(const Pmove* pm, bool aimWalk, bool sprinting);
void PM_LadderBob(Pmove* pm, PmoveLocals* pml);
void PM_FootstepsStopped(Pmove* pm, PmoveLocals* pml, int32_t stance);
// Queues a footstep when the phase crosses a quarter between the two.
void PM_FootstepEvent(Pmove* pm, PmoveLocals* pml, int32_t oldBobCycle, int32_t newBobCycle);
void PM_FoliageSounds(Pmove* pm);
