// The actor's path: up to 32 points taken from a successful search, stored
// goal first (point 0 the goal end, point count - 1 the start end), and the
// state the movement code reads every frame to steer: the current start
// point, the lookahead point found by an area budget that smooths corners,
// and the traversal that waits on the path. Positions are in the path's
// frame: the frame of the entity the start node rides on (0: the world).
// Server thread only; one global buffer holds a backed-up path.
#pragma once

#include <cstddef>
#include <cstdint>

struct PathNode;
struct GameEntity;

inline constexpr int32_t ACTOR_PATH_MAX_POINTS = 32;
// A fresh path's area budget, and the range it is kept in.
inline constexpr float PATH_BUDGET_FRESH = 32768.0f;
inline constexpr float PATH_BUDGET_MAX = 65536.0f;
// Fewer points than this left on a truncated path: search again.
inline constexpr int32_t PATH_REPATH_BELOW = 9;

// ActorPath::flags.
inline constexpr uint32_t ACTOR_PATH_FINISHED = 0x1;  // lookahead at the end of the usable path
inline constexpr uint32_t PATH_LOOKAHEAD_PASSED = 0x2;
inline constexpr uint32_t PATH_TRUNCATED = 0x4;
inline constexpr uint32_t PATH_NEGOTIATION = 0x10;
inline constexpr uint32_t PATH_OFF_PATH = 0x20;
inline constexpr uint32_t PATH_LOOKAHEAD_REACHED_END = 0x40;
inline constexpr uint32_t PATH_REBUILD_FULL = 0x80;
inline constexpr uint32_t PATH_REBUILD_CORNER = 0x100;
inline constexpr uint32_t PATH_REBUILD_KEEP = 0x200;
inline constexpr uint32_t PATH_LOOKAHEAD_PASSED_TWICE = 0x400;
inline constexpr uint32_t PATH_CHOKEPOINTS = 0x800;
inline constexpr uint32_t PATH_TIGHT_LOOKAHEAD = 0x1000;
inline constexpr uint32_t ACTOR_PATH_IN_BADPLACE = 0x2000;  // the lookahead check ignores badplaces
inline constexpr uint32_t PATH_NO_BACKTRACK_BUDGET = 0x4000;
inline constexpr uint32_t PATH_BACKTRACKED = 0x8000;
inline constexpr uint32_t PATH_3D = 0x10000;
inline constexpr uint32_t PATH_ATTACHED = 0x20000;
inline constexpr uint32_t PATH_LOOKAHEAD_EVER_PASSED = 0x40000;

struct PathPoint {
  float pos[3];
  float dir[2];   // unit 2D direction of the segment arriving here from the next higher index
  float length;   // that segment's length; 0 on the last point
  int32_t node;   // node index, -1 for a position that is no node
};
static_assert(sizeof(PathPoint) == 28);

struct ActorPath {
  PathPoint points[ACTOR_PATH_MAX_POINTS];
  int8_t pointCount;     // points ahead, the current start point included
  int8_t builtCount;     // count at the build; [count, built) are passed points
  int8_t insertedCount;  // detour points still ahead; -1 disables the bookkeeping
  int8_t traversalIndex; // point whose node begins the traversal, 0 none
  int8_t lookaheadIndex;
  int8_t sharpTurnIndex; // -1 none
  int16_t avoidEntity;   // 3999 none
  float endPos[3];       // pathgoalpos
  float buildStart[3];
  float lookaheadDir[3];
  float lastClearLookahead[3];
  float lookaheadDist;
  float areaBudget;
  float lookaheadRemainder;
  int32_t skipSegments;
  uint32_t flags;
  int32_t buildTime;
  int32_t clearTime;
  int32_t team;
  float firstSegmentLength;
  float startPoint[3];
  int32_t arrivalDeadline;
  float stopanimdistsq;
  uint8_t stopSoon;
  uint8_t lookaheadHitsStairs;
  uint8_t usechokepoints;  // default 1
  uint8_t pad;
  float lastSharpTurnPoint[2];
  int32_t pathrandompercent;  // 0 .. 200, default 50
  int32_t frameEntity;        // 0: the world
  uint32_t contentMask;       // the node-finding and trace mask
  // Kept with the path settings: the entity blocking the path
  // (ENTITYNUM_NONE none) and the actor's traversal mask, whose bits open
  // traversals restricted by spawnflag 0x800.
  int32_t blockerEntNum;
  uint32_t traversalMask;
};
static_assert(offsetof(ActorPath, pointCount) == 32 * 28);
static_assert(offsetof(ActorPath, endPos) == 904);

struct AnimScriptInfo {
  uint32_t handle;
  uint32_t zero;
  uint32_t animscript;  // a canonical string (a reference the caller owns)
};

// ---- building and clearing ----
void Path_Init(ActorPath* path);
// Turns the parent chain the search left from goalNode back to startNode
// into points; 0 (path cleared) when the chain needs a traversal that is not
// allowed.
int32_t Path_BuildFromSearch(ActorPath* path, const float* startPos, const float* goalPos, PathNode* startNode,
                             PathNode* goalNode, bool keepGoalPos, bool allowNegotiation, bool useChokepoints);
void Path_Clear(ActorPath* path);
void Path_Backup(const ActorPath* path);
void Path_Restore(ActorPath* path);
void Path_RemoveGoalPoints(ActorPath* path, int32_t n, bool keepGoalPos);
void Path_SetStartIndex(ActorPath* path, int32_t i);
// Before a rebuild: the passed part's area goes back into the budget.
void Path_CarryBudget(ActorPath* path, const float* position);
// Cuts the path at its first link blocked for the team.
void Path_CutAtBadplace(ActorPath* path, int32_t team);
// After the points changed under the actor: keeps the old lookahead where
// the new points allow, else puts it back on the start point.
void Path_KeepLookaheadAfterRebuild(ActorPath* path, const float* position);

// ---- following ----
void Path_Update(ActorPath* path, const float* position, bool ignoreChecks, bool spend, bool backtrack,
                 const float* motion);
void Path_FindLookahead(ActorPath* path, const float* position, bool ignoreChecks);
void Path_SetTightLookahead(ActorPath* path, bool on);
void Path_Resync(ActorPath* path, const float* oldPos, const float* newPos);

// ---- frames ----
void Path_WorldToLocal(const ActorPath* path, float* point);
void Path_LocalToWorld(const ActorPath* path, float* point);
void Path_DirWorldToLocal(const ActorPath* path, float* dir);
void Path_DirLocalToWorld(const ActorPath* path, float* dir);

// ---- queries ----
inline bool Path_Exists(const ActorPath* path) { return path->pointCount > 0; }
inline bool Path_HasTraversal(const ActorPath* path) { return path->pointCount >= 1 && path->traversalIndex > 0; }
PathNode* Path_GetTraversalNode(const ActorPath* path);
bool Path_GetTraversalInfo(const ActorPath* path, AnimScriptInfo* out);
void Path_GetGoalPos(const ActorPath* path, float* out);
void Path_GetStartPoint(const ActorPath* path, float* out);
void Path_GetPoint(const ActorPath* path, int32_t i, float* out);
inline bool Path_LookaheadAtEnd(const ActorPath* path) { return (path->flags & ACTOR_PATH_FINISHED) != 0; }
inline bool Path_LookaheadReachedEnd(const ActorPath* path) { return (path->flags & PATH_LOOKAHEAD_REACHED_END) != 0; }
inline bool Path_AllowsNegotiation(const ActorPath* path) { return (path->flags & PATH_NEGOTIATION) != 0; }
inline bool Path_BudgetSpent(const ActorPath* path) { return path->areaBudget <= 0.001f; }
inline bool Path_BudgetOutOfRange(const ActorPath* path) {
  return path->areaBudget < 1024.0f || path->areaBudget > 32768.0f;
}
bool Path_FirstLinkDisconnected(const ActorPath* path);
bool Path_NeedsRepath(const ActorPath* path);
bool Path_StartsDownhill(const ActorPath* path);
bool Path_RemainingLengthExceeds(const ActorPath* path, float d);
bool Path_ShorterThan(const ActorPath* path, float d);
bool Path_PredictPosition(const ActorPath* path, float* position);

// The stepwise search for the first point of the path, walking from the
// start, from which a target can be seen; the path is then ended there.
// The caller keeps the state between steps.
struct PathSightSearch {
  int32_t index;
  int32_t step;
};
struct Actor;
void Path_InitSightSearch(const ActorPath* path, PathSightSearch* state);
// One or two sight tests from path points raised by 64 units: 1 while the
// search goes on, 0 once it is over (the path cut at the point found, or
// cleared when no point sees the target).
int32_t Path_SightSearchStep(ActorPath* path, PathSightSearch* state, Actor* actor, float maxRangeSq,
                             const float* target, int32_t ignoreEnt);

// More queries, in world space.
void Path_GetPointDir(const ActorPath* path, int32_t i, float* out);
void Path_GetLookaheadDir(const ActorPath* path, float* out);
void Path_GetLastClearLookahead(const ActorPath* path, float* out);
void Path_GetBuildStart(const ActorPath* path, float* out);
// Angles into and out of the path's frame.
void Path_AnglesWorldToLocal(const ActorPath* path, float* angles);
void Path_AnglesLocalToWorld(const ActorPath* path, float* angles);
// Moves pathgoalpos (given in world space) into the path's frame.
void Path_RelocalizeGoalPos(ActorPath* path);

// The node's count of paths whose traversal begins there (for tests).
uint32_t Path_TraversalCountOf(const PathNode* node);

struct ActorGoal;
// Between two node points of the first segment, on the path.
bool Path_OnNodeLink(const ActorPath* path);
// The stances allowed at the first non-cover node ahead (7: all).
uint32_t Path_GetAllowedStances(const ActorPath* path);
// 0 when the start point lies outside the goal; else 1 after cutting the
// path at its first point outside.
int32_t Path_CutAtGoalVolume(ActorPath* path, const ActorGoal* goal);
// Whether the rest of the path passes within sqrt(radiusSq) of the point.
bool Path_PassesNear(const ActorPath* path, const float* from, const float* point, float radiusSq);
// The direction from the position to the point where the summed segment
// areas reach area.
void Path_GetSmoothedDir(const ActorPath* path, const float* position, float area, float* dirOut);
