// Path node queries: the radius search over the path data's kd-trees (the
// static tree of unattached nodes and the trees carried by entities), the
// nearest usable node of a point, the node-pair visibility bits and small
// geometric tests on nodes. The radius search keeps its parameters in module
// state for one search: it is not re-entrant. Server thread only.
#pragma once

#include <cstdint>

struct GameEntity;
struct PathNode;

// One search result: the node and its distance measure (squared horizontal
// distance; the nearest-node search replaces it by the squared 3D one).
struct PathNodeHit {
  PathNode* node;
  float distSq;
};
static_assert(sizeof(PathNodeHit) == 16);

// Up to four vertical half-planes a node must lie inside (normal . p.xy <=
// distance).
inline constexpr int32_t PATH_MAX_PLANES = 4;
struct PathPlanes {
  float normals[PATH_MAX_PLANES][2];
  float dists[PATH_MAX_PLANES];
  int32_t count;
};

// The nearest-node search's radius and candidate budget.
inline constexpr float PATH_NEAREST_RADIUS = 192.0f;
inline constexpr int32_t PATH_NEAREST_CANDIDATES = 64;
// Content mask of the AI's line tests.
inline constexpr uint32_t PATH_TRACE_MASK = 0x02820011u;
// A height whose square reaches this disables the height test.
inline constexpr float PATH_UNLIMITED_HEIGHT_SQ = 999999995904.0f;

// The nodes of the kinds in the mask within the plane radius (a node exactly
// at the radius counts) and the height of the origin, facing the point when
// one is given; nodes with spawnflag 0x1 only when the mask has bit 0. At
// most capacity (later matches are not added); returns the count.
int32_t Path_NodesInCylinder(const float* origin, const float* facing, float radius, float height, PathNodeHit* out,
                             int32_t capacity, uint32_t kindMask);
// Linked nodes before unlinked ones, then the smaller measure.
bool Path_CompareNodeHits(const PathNodeHit& a, const PathNodeHit& b);

struct PathNearestQuery {
  const float* origin;
  uint32_t traceMask;
  uint32_t kindMask;
  float radius;
  const PathPlanes* planes;  // or null
  const float* box;          // centre offset and half size; null: the standard box
  uint32_t unlimitedHeight;
  uint16_t referenceEntity;  // for the usability test; 3999 none
  uint8_t allowFallback;     // unusable nodes are tried last instead of dropped
};
// The nearest node that passes the line test from the origin, linked nodes
// first; nodes without enabled links, outside the planes or (with fallback
// allowed) unusable by the reference entity are tried only after every
// other candidate. *outCandidates the number the radius search found (work
// list of capacity entries, sorted on return). Null when none passes.
PathNode* Path_FindNearestNode(const PathNearestQuery* query, PathNodeHit* work, int32_t capacity,
                               int32_t* outCandidates);
// Radius 192, every kind but Error, the standard box, no reference entity,
// fallback allowed, 64 candidates.
PathNode* Path_NearestNodeFromPoint(const float* position, uint32_t traceMask, const PathPlanes* planes);
// Whether the node may be used by the entity: spawnflag 0x100 bars players
// and actors of type 0, 0x200 actors of type 1. Entity 3999 (none) and
// entities not in use may use every node.
bool Path_NodeUsableBy(const PathNode* node, uint32_t entnum);

// False without a visibility table; true for the same node; else the bit of
// the unordered pair (i < j: bit j (j - 1) / 2 + i).
bool Path_NodesVisible(const PathNode* a, const PathNode* b);
// The nodes do not see each other, or the node gives directional cover and
// the other lies in front of it (forward . direction > 0.5).
bool Path_NodeCoversFrom(const PathNode* node, const PathNode* other);
bool Path_IsPointInFrontOfNode(const PathNode* node, const float* point, float threshold);
// The world yaw, -90 for the right cover kinds and +90 for the left ones.
float Path_GetNodeCoverYaw(const PathNode* node);
// The yaws a turret node's gunner may face: 315 and 45 without a turret on
// it, else the turret's two yaw limits, each in [0, 360).
void Path_GetTurretNodeYawLimits(const PathNode* node, float* outFirst, float* outSecond);
// Whether the point lies in the arc badplace grown by 15 units (an actor's
// half width): the arc runs from start to end yaw, through 0 when end <=
// start.
bool Path_IsPointInArc(const float* point, const float* origin, float radius, float startYaw, float endYaw,
                       float halfHeight);
