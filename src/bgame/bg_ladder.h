// Ladders, noclip and flying: climbing a ladder surface held by the ladder
// probes, and the two ways of moving without collision (through walls with
// the view's pitch, or parallel to the ground).
#pragma once

struct Pmove;
struct PmoveLocals;

// No ladder is taken this soon after a jump.
inline constexpr int PM_LADDER_JUMP_GRACE_MS = 300;
// Probe lengths toward a ladder: while walking, otherwise.
inline constexpr float PM_LADDER_REACH_WALKING = 8.0f;
inline constexpr float PM_LADDER_REACH = 30.0f;
inline constexpr float PM_LADDER_ACCEL = 9.0f;
inline constexpr float PM_LADDER_SIDE_DECAY = 16.0f;
inline constexpr float PM_LADDER_PUSH = 50.0f;
inline constexpr float PM_NOCLIP_FRICTION = 8.25f;
inline constexpr float PM_NOCLIP_ACCEL = 9.0f;

void PM_CheckLadder(Pmove* pm, PmoveLocals* pml);
void PM_LadderMove(Pmove* pm, PmoveLocals* pml);
void PM_NoclipMove(Pmove* pm, PmoveLocals* pml);
void PM_FlyMove(Pmove* pm, PmoveLocals* pml);
