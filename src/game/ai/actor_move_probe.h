// Move probes of the actor code: whether an actor's hull can walk along the
// ground from one point to another (the walk test of path following with a
// chosen step height), the plain move test the sentient side-step asks, and
// the probe the charge methods ask before sending an actor to a point.
// Server thread only.
#pragma once

#include <cstdint>

struct Actor;

// Step height of the move test and of the point probe.
inline constexpr float ACTOR_PROBE_STEP_HEIGHT = 10.0f;
// The point probe looks for ground this far above and below the target,
// and refuses (with the drop check) a target this far below the start.
inline constexpr float ACTOR_PROBE_GROUND_REACH = 72.0f;
inline constexpr float ACTOR_PROBE_MAX_DROP = 32.0f;
// Bodies and actors: out of the probe's mask with the mask flag, else in.
inline constexpr uint32_t ACTOR_PROBE_BODY_CONTENTS = 0x2004000u;
// Added to the point trace's mask.
inline constexpr uint32_t ACTOR_PROBE_POINT_EXTRA_CONTENTS = 0x2000u;

// The actor hull (radius 15) walked along the ground from start toward
// target passing passEnt: true when it arrives. A swimmer moves in one
// straight trace. endOut (may be null) takes where the walk stopped.
bool Actor_TraceGroundMove(const float* start, const float* target, int32_t passEnt, uint32_t mask, float* endOut,
                           float stepHeight, bool tolerateStartSolid, bool swimmer, int32_t groundEnt);
// The walk with the probe's step height, not tolerating a start in solid.
bool Actor_MoveTest(const float* start, const float* end, int32_t entnum, uint32_t mask, float* endOut,
                    int32_t groundEnt);
// The move test for the actor itself: its entity, move mask and ground
// entity (the sentient side-step's test).
bool Actor_MoveTestFor(const Actor* actor, const float* start, const float* end);

// Whether the actor may move from start to target: ground within
// ACTOR_PROBE_GROUND_REACH of the target (a point trace starting in solid
// fails), with checkDrop no fall of more than ACTOR_PROBE_MAX_DROP from the
// start's height, and the ground walk between. maskFlag takes bodies and
// actors out of the actor's move mask, else they are put in.
bool Actor_CheckMoveToPoint(const Actor* actor, const float* start, const float* target, bool tolerateStartSolid,
                            bool checkDrop, bool maskFlag);
