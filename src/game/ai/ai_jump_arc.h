// Whether a jump between two points clears the world: the ballistic arc at
// the least speed that reaches the end (scaled), tested as two straight
// capsule sweeps, start to apex and apex to end.
#pragma once

#include <cstdint>

// How far both ends are moved along their directions before the arc is
// computed (they stand for the take-off and landing ledges).
inline constexpr float JUMP_ARC_END_OFFSET = 23.0f;

// start and end move JUMP_ARC_END_OFFSET along startDir and endDir; the
// speed is the least that reaches the end under gravity (a positive number)
// times speedScale. True when a player-sized capsule sweeps from the start
// to the apex (the horizontal midpoint at the height the arc reaches at
// half its flight time) and from there to the end without a hit and
// without starting in solid. An arc that cannot be computed (no horizontal
// distance, no gravity, a speed below what reaches the end) is not clear.
bool JumpArcTest(const float* startPos, const float* startDir, const float* endPos, const float* endDir,
                 float gravity, float speedScale);

// The same arc for the AI's jump links, swept as a box of half size 15.5
// centred on it (content mask 0x00800211). The arc's points go to arc (when
// not null) in the order start, end, apex.
bool Path_IsJumpArcClear(const float* startPos, const float* startDir, const float* endPos, const float* endDir,
                         float gravity, float speedScale, float (*arc)[3]);
