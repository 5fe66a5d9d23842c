// Path search over the level's node graph: one A*-style loop whose open
// list is an indexed binary heap in one scratch-stack block, and eight
// variants that differ in goal test, heuristic, node costs and filters.
// A successful search with a path in its request turns the parent chain it
// left in the nodes into path points (Path_BuildFromSearch). The per-node
// search fields live in the node records and are made stale by a stamp, so
// nodes are never cleared between searches. Server thread only: two
// searches must never run at once.
#pragma once

#include <cstdint>

struct ActorPath;
struct ActorGoal;
struct Actor;
struct PathNode;
struct PathPlanes;
struct Sentient;
struct SentientInfo;

inline constexpr float PATH_CLAIM_PENALTY = 300.0f;
inline constexpr float PATH_CHOKEPOINT_COST = 1024.0f;
// Bytes of the open list: heap position per node, the heap, the count.
inline constexpr uint32_t PATH_OPEN_LIST_BYTES = 8192 * 2 * 2 + 4;
static_assert(PATH_OPEN_LIST_BYTES == 32772);
inline constexpr uint16_t PATH_HEAP_CLOSED = 0xFFFF;

struct PathSearchRequest {
  ActorPath* path;         // filled on success; null: only report success
  const float* startPos;
  const float* goalPos;    // or null
  PathNode* startNode;     // found by Path_FindEndNodes when null
  PathNode* goalNode;
  uint32_t allowNegotiation;
  float jumpFactor;        // 0 forbids jump-to-jump links; else divides their cost
  uint32_t allowLadders;
  uint32_t useChokepoints;
  int16_t entnum;          // the searcher, 3999 none
};

struct PathCostParams {
  PathNode* goalNode;
  float startPos[3];
  int32_t rotation;
  float randomCosts[4];
  float chokepointCosts[4];
  float claimPenalty;
  float jumpFactor;
  int32_t planeCount;
  const float (*planeNormals)[2];
  const float* planeDists;
};

// Zeroed with entity 3999.
void Path_ClearRequest(PathSearchRequest* request);
// Path = the actor's, entity = the actor's entity.
void Path_InitRequest(PathSearchRequest* request, Actor* actor);
// Fills the missing end nodes with the nodes nearest the goal and start
// positions; true when both exist.
bool Path_FindEndNodes(PathSearchRequest* request, const PathPlanes* planes);
void Path_InitCostParams(PathCostParams* params, const PathSearchRequest* request);

// ---- the wrappers ----
uint32_t Path_FindPath(PathSearchRequest* request);
uint32_t Path_FindPathInPlanes(PathSearchRequest* request, const PathPlanes* planes);
uint32_t Path_FindPathAway(PathSearchRequest* request, const float* point, float distance);
uint32_t Path_FindPathAwayInPlanes(PathSearchRequest* request, const float* point, float distance,
                                   const PathPlanes* planes);
uint32_t Path_FindPathToNodeOrNearest(PathSearchRequest* request);
uint32_t Path_FindPathInGoalVolume(PathSearchRequest* request, const ActorGoal* goal, float radiusSq);
uint32_t Path_FindPathInGoalVolumeInPlanes(PathSearchRequest* request, const ActorGoal* goal, float radiusSq,
                                           const PathPlanes* planes);
PathNode* Path_FindNodeSeeingNode(PathNode* target, Sentient* sentient, SentientInfo* info, uint32_t traceMask);

// ---- the searches (team selects the links' badplace counts) ----
uint32_t Path_SearchToNode(PathSearchRequest* request, int32_t team, bool keepGoalPos, PathCostParams* params);
uint32_t Path_SearchToNodeInPlanes(PathSearchRequest* request, int32_t team, bool keepGoalPos,
                                   PathCostParams* params);

// ---- helpers ----
bool Path_NodeClaimedByOther(int32_t entnum, const PathNode* node);
bool Path_TraverseAllowed(const PathNode* node, const PathNode* neighbour, int32_t entnum);
// The spawn-flag rules of node use for the entity (true without one).
bool Path_NodeAllowsEntity(const PathNode* node, int32_t entnum);
bool Path_PointInsidePlanes(const PathPlanes* planes, const float* point);

// The stamp of the latest search and the goal it was given (zero when none).
uint32_t Path_SearchStamp();
void Path_GetLastSearchGoal(float* out);
// The node a search reached a node from (null for the start), while its
// stamp is the latest.
PathNode* Path_SearchParent(const PathNode* node);
float Path_SearchG(const PathNode* node);
// Nodes taken off the open list since start-up (benchmarks and tests).
uint64_t Path_ExpandedNodeCount();
