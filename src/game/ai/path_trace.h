// The walk tests of path following: whether an actor can walk straight from
// one point to another over the game's capsule traces (steps, stairs,
// ground under the feet, sentients in the way, badplaces), and the
// sharp-turn check the movement uses to turn early toward the next point.
// Server thread only.
#pragma once

#include <cstdint>

struct ActorPath;
struct TraceResult;

inline constexpr float PATH_WALK_STEP = 10.0f;
inline constexpr float PATH_STAIRS_RAISE = 30.0f;
inline constexpr float PATH_MIN_WALK_ADVANCE_SQ = 225.0f;  // 15 units
inline constexpr float PATH_MAX_RISE = 72.0f;

// A hit on a stairs surface whose normal does not point down.
bool Trace_HitStairs(const TraceResult* trace);

// Traces the actor's volume from 18 above the point to 54 below and moves
// the point where it stopped: false when nothing was hit; a stairs hit
// passes (and sets *stairs), any other passes when its normal z is above
// 0.7.
bool Path_GroundCheck(float* point, int32_t ignoreEnt, uint32_t mask, uint8_t* stairs, int32_t frameEntity);
// One trace: 1 passable, 0 blocked.
int32_t Path_TraceCapsuleOnce(const float* start, const float* end, int32_t ignoreEnt, uint32_t mask,
                              uint8_t* stairs, bool centred, float* endOut, int32_t frameEntity);
// The walk test with step height stepHeight (2D paths; a 3D path uses one
// centred trace).
bool Path_TraceMove(const float* start, const float* end, int32_t ignoreEnt, uint32_t mask, float* endOut,
                    float stepHeight, bool allowStartSolid, bool is3D, uint8_t* stairs, int32_t frameEntity);
// Whether the lookahead segment from -> to (world) is walkable for the path.
bool Path_LookaheadClear(ActorPath* path, const float* from, const float* to);

struct PathSharpTurnLimits {
  float lookaheadDist;      // sharpturnlookaheaddist
  float postLookaheadDist;  // postsharpturnlookaheaddist
  float tooCloseToDest;     // sharpturntooclosetodestdist
};
// Whether the actor at origin facing angles should turn early; the turn
// direction goes to dirOut. Fires at most once per lookahead index.
bool Path_CheckSharpTurn(ActorPath* path, const float* origin, const float* angles, int32_t stairsState,
                         float speed, const PathSharpTurnLimits* limits, float* dirOut);

// The walk test with entities the actor goes around: first the straight
// move at the start's height against each listed entity alone (2, end at
// the start, on the first hit), then the walk with step 10 (0 passable, 1
// blocked).
int32_t Path_TraceMoveWithEntities(const float* start, const float* end, const int32_t* entities, int32_t count,
                                   int32_t ignoreEnt, uint32_t mask, bool is3D, float* endOut, int32_t frameEntity);

// Splices a detour around an obstacle into the path: from the actor
// position beside it through the side point toward the rejoin point, back
// onto the path at point index, or, with tryLookahead, onto the lookahead
// segment. Positions are in world space. Changes the path only when it
// succeeds (it may drop goal points first to make room).
bool Path_InsertDetour(ActorPath* path, const float* actorPos, const float* sidePoint, const float* rejoinPoint,
                       int32_t index, const int32_t* entities, int32_t count, int32_t ignoreEnt, uint32_t mask,
                       bool tryLookahead);
