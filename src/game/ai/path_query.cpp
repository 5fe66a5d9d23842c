// Path node queries over the kd-trees of the path data. A level whose data
// carries no static tree is searched node by node (the same tests, in index
// order), so that every query answers the same questions either way.
#include "game/ai/path_query.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "collision/cm_contents.h"
#include "collision/cm_public.h"
#include "core/math/math_angles.h"
#include "game/ai/ai_actor_hooks.h"
#include "game/ai/path_node.h"
#include "game/g_entity.h"
#include "game/g_pmove.h"
#include "game/g_turret.h"

namespace {

// The parameters of the running radius search.
struct RadiusSearch {
  // Holds the world position at first, and is replaced by the position in the carrier's frame
  // while that carrier's trees are walked.
  float origin[3];
  float facing[3];
  bool hasFacing;
  float radiusSq;
  float heightSq;
  bool heightTest;
  uint32_t kindMask;
  PathNodeHit* out;
  int32_t capacity;
  int32_t count;
  bool local;  // node positions are the stored (carrier-frame) ones
};
// testNode and walkTree work on this one shared state, so a search must finish before the next
// begins, and two threads must not search at once.
RadiusSearch g_search;

// The standing line-test box of the nearest-node search: an actor from 17 to
// 72 units above the node; the 3D kinds use a box centred on the node.
constexpr float NEAREST_BOX[6] = {0.0f, 0.0f, 44.5f, 15.0f, 15.0f, 27.5f};
// The layout is centre, then half sizes, as sightClear unpacks it: 0 plus or minus 36 reaches from
// 36 below the node to 36 above.
constexpr float NEAREST_BOX_3D[6] = {0.0f, 0.0f, 0.0f, 15.0f, 15.0f, 36.0f};
constexpr uint32_t SIGHT_MASK_DROPPED = CONTENTS_BLOCKING;

void testNode(PathNode* node) {
  float pos[3];
  float fwd[2];
  // The node and the search origin must be in the same frame. Stored positions fit an origin
  // already converted for the tree; world positions fit the plain one.
  if (g_search.local) {
    std::memcpy(pos, node->origin, sizeof(pos));
    fwd[0] = node->forward[0];
    fwd[1] = node->forward[1];
  } else {
    Path_GetNodeOrigin(node, pos);
    Path_GetNodeWorldForward(node, fwd);
  }
  const float dx = pos[0] - g_search.origin[0];
  const float dy = pos[1] - g_search.origin[1];
  const float distSq = dx * dx + dy * dy;
  if (distSq > g_search.radiusSq) return;
  // The bound on the type keeps the shift below the width of the mask. The shift binds tighter
  // than the &, so kind 5 passes when bit 5 is set.
  if (node->type > 30 || !(g_search.kindMask >> node->type & 1u)) return;
  // Nodes with this flag are found only when the caller's mask includes bit 0.
  if ((node->spawnflags & PNF_SKIP_RADIUS) && !(g_search.kindMask & 1u)) return;
  if (g_search.heightTest) {
    const float dz = pos[2] - g_search.origin[2];
    if (dz * dz > g_search.heightSq) return;
  }
  // facing is a point, not a direction: the node is dropped when that point lies behind its
  // forward vector, while a point exactly to the side passes.
  if (g_search.hasFacing &&
      (g_search.facing[0] - pos[0]) * fwd[0] + (g_search.facing[1] - pos[1]) * fwd[1] < 0.0f)
    return;
  if (g_search.count >= g_search.capacity) return;
  g_search.out[g_search.count++] = PathNodeHit{node, distSq};
}

// Visits the leaves the search radius can reach, recursing into one child and looping on the
// other. depth is passed by value, so each branch counts its own levels, and the limit ends the
// descent in a tree that is too deep.
void walkTree(const PathNodeTree* tree, uint32_t depth) {
  PathNode* nodes = Path_GetLevelData()->nodes;
  while (tree && depth++ <= DB_MAX_PATH_TREE_DEPTH) {
    // The data's check at install keeps axes at 0..2 and leaf indices
    // inside the node array.
    if (tree->axis < 0) {
      for (uint32_t i = 0; i < tree->leaf.nodeCount; ++i) testNode(&nodes[tree->leaf.nodes[i]]);
      return;
    }
    const int32_t axis = tree->axis;
    float split;
    std::memcpy(&split, tree->pad_0x4, sizeof(split));
    const float d = g_search.origin[axis] - split;
    const float radius = std::sqrt(g_search.radiusSq);
    // Whole subtrees are skipped when the split lies farther away than the radius. With the origin
    // at 100 and a radius of 50, a split at 30 gives 70 and only children[1] is searched; a split
    // at 80 gives 20 and both are.
    if (d > radius) {
      tree = tree->children[1];
    } else if (d < -radius) {
      tree = tree->children[0];
    } else {
      walkTree(tree->children[0], depth);
      tree = tree->children[1];
    }
  }
}

uint16_t carrierOf(const PathNodeTreeList& list) {
  uint16_t carrier;
  std::memcpy(&carrier, list.pad_0x0, sizeof(carrier));
  return carrier;
}

bool sightClear(const float* start, const float* end, const float* box6, uint32_t mask) {
  bounds shape;
  std::memcpy(shape.midPoint, box6, 3 * sizeof(float));
  std::memcpy(shape.halfSize, box6 + 3, 3 * sizeof(float));
  TraceResult tr;
  G_TraceCapsuleEx(&tr, start, end, &shape, ENTITYNUM_NONE, mask, nullptr);
  // A trace that starts inside something solid does not count as clear, whatever its fraction.
  return tr.fraction >= 1.0f && !tr.startSolid;
}

// Accepts a node the origin practically stands on, sparing the trace. The height term lets the
// origin be from 1 unit below the node to 73 above it.
bool quickAccept(const float* origin, const float* n) {
  return std::fabs(origin[0] - n[0]) <= 16.0f && std::fabs(origin[1] - n[1]) <= 16.0f &&
         std::fabs(origin[2] - n[2] - 36.0f) <= 37.0f;
}

// Only x and y are tested. A point exactly on a plane is still inside, and a null set of planes
// accepts everything.
bool insidePlanes(const PathPlanes* planes, const float* p) {
  if (planes == nullptr) return true;
  for (int32_t i = 0; i < planes->count && i < PATH_MAX_PLANES; ++i)
    if (planes->normals[i][0] * p[0] + planes->normals[i][1] * p[1] > planes->dists[i]) return false;
  return true;
}

}  // namespace

int32_t Path_NodesInCylinder(const float* origin, const float* facing, float radius, float height, PathNodeHit* out,
                             int32_t capacity, uint32_t kindMask) {
  g_search = RadiusSearch{};
  std::memcpy(g_search.origin, origin, sizeof(g_search.origin));
  if (facing) std::memcpy(g_search.facing, facing, sizeof(g_search.facing));
  g_search.hasFacing = facing != nullptr;
  g_search.radiusSq = radius * radius;
  g_search.heightSq = height * height;
  g_search.heightTest = g_search.heightSq < PATH_UNLIMITED_HEIGHT_SQ;
  g_search.kindMask = kindMask;
  g_search.out = out;
  g_search.capacity = capacity;
  const PathData* data = Path_GetLevelData();
  if (data == nullptr || capacity <= 0) return 0;
  if (data->treeCount == 0 || data->trees == nullptr) {
    // No trees: every stored node, at its world position.
    for (uint32_t i = 0; i < data->nodeCount; ++i) testNode(&data->nodes[i]);
    return g_search.count;
  }
  // From here on testNode reads stored positions, so the origin must be converted for each carrier
  // before its trees are walked.
  g_search.local = true;
  walkTree(data->trees, 0);
  if (!data->scriptStringsAt38) return g_search.count;
  for (uint32_t t = 0; t < data->treeListCount; ++t) {
    const PathNodeTreeList& list = data->treeLists[t];
    const GameEntity* carrier = G_GetEntity(carrierOf(list));
    if (carrier == nullptr || !carrier->inUse || list.treeCount <= 0) continue;
    Axis axis;
    AnglesToAxis(carrier->currentAngles, axis);
    auto toLocal = [&](const float* p, float* o) {
      const float d[3] = {p[0] - carrier->currentOrigin[0], p[1] - carrier->currentOrigin[1],
                          p[2] - carrier->currentOrigin[2]};
      // Dot products with the carrier's axes turn a world offset into its frame. For a carrier at
      // yaw 90, an offset of 10 along world y becomes 10 along local x.
      for (int r = 0; r < 3; ++r) o[r] = d[0] * axis[r][0] + d[1] * axis[r][1] + d[2] * axis[r][2];
    };
    // Converted from the caller's origin each time, because g_search.origin may still hold the
    // previous carrier's frame.
    toLocal(origin, g_search.origin);
    if (facing) toLocal(facing, g_search.facing);
    walkTree(list.trees, 0);
  }
  return g_search.count;
}

bool Path_CompareNodeHits(const PathNodeHit& a, const PathNodeHit& b) {
  const bool linkedA = a.node->enabledLinkCount != 0;
  const bool linkedB = b.node->enabledLinkCount != 0;
  // Links outrank distance: a linked node with distSq 900 sorts before an unlinked one with distSq
  // 100.
  if (linkedA != linkedB) return linkedA;
  return a.distSq < b.distSq;
}

// A missing or unused entity restricts nothing. The human flag applies to clients as well as to
// actors of type 0.
bool Path_NodeUsableBy(const PathNode* node, uint32_t entnum) {
  if (entnum == ENTITYNUM_NONE) return true;
  const GameEntity* ent = G_GetEntity(entnum);
  if (ent == nullptr || !ent->inUse) return true;
  const int32_t actorType = AI_ActorTypeOf(ent);
  if ((node->spawnflags & PNF_NOT_HUMAN) && (ent->client || actorType == 0)) return false;
  if ((node->spawnflags & PNF_NOT_DOG) && actorType == 1) return false;
  return true;
}

PathNode* Path_FindNearestNode(const PathNearestQuery* query, PathNodeHit* work, int32_t capacity,
                               int32_t* outCandidates) {
  const float* origin = query->origin;
  int32_t count;
  if (query->unlimitedHeight) {
    count = Path_NodesInCylinder(origin, nullptr, query->radius, 1e9f, work, capacity, query->kindMask);
  } else {
    // Lowering the centre by 120 with a half height of 184 makes the band uneven: nodes from 304
    // below the origin to 64 above it are kept.
    const float low[3] = {origin[0], origin[1], origin[2] - 120.0f};
    count = Path_NodesInCylinder(low, nullptr, query->radius, 184.0f, work, capacity, query->kindMask);
    for (int32_t i = 0; i < count; ++i) {
      float n[3];
      Path_GetNodeOrigin(work[i].node, n);
      const float d[3] = {n[0] - origin[0], n[1] - origin[1], n[2] - origin[2]};
      // The cylinder search stored horizontal distances; these are replaced before sorting so that
      // height counts in what is nearest.
      work[i].distSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    }
  }
  if (outCandidates) *outCandidates = count;
  std::stable_sort(work, work + count, Path_CompareNodeHits);

  const bool withReference = query->referenceEntity != ENTITYNUM_NONE;
  const uint32_t sightMask = query->traceMask & ~SIGHT_MASK_DROPPED;
  auto boxOf = [&](const PathNode* n) {
    return query->box ? query->box : Path_NodeIsKind(n, PATH_KINDS_3D) ? NEAREST_BOX_3D : NEAREST_BOX;
  };
  // What the first pass makes of a candidate. The fallback candidates are
  // found again by the same tests in the second pass, so the sorted list
  // stays as it is for the caller and no list of them is needed.
  enum class Pass { TRY, FALLBACK, DROP };
  // A node without enabled links is a fallback even when allowFallback is off, since that setting
  // only concerns nodes the reference entity cannot use. A node accepted by quickAccept skips the
  // plane test.
  auto classify = [&](const PathNode* node, const float* n) {
    if (node->enabledLinkCount == 0) return Pass::FALLBACK;
    if (withReference && !Path_NodeUsableBy(node, query->referenceEntity))
      return query->allowFallback ? Pass::FALLBACK : Pass::DROP;
    if (quickAccept(origin, n)) return Pass::TRY;
    return insidePlanes(query->planes, n) ? Pass::TRY : Pass::FALLBACK;
  };
  bool anyFallback = false;
  for (int32_t i = 0; i < count; ++i) {
    PathNode* node = work[i].node;
    float n[3];
    Path_GetNodeOrigin(node, n);
    const Pass pass = classify(node, n);
    anyFallback |= pass == Pass::FALLBACK;
    if (pass != Pass::TRY) continue;
    // The list is sorted, so the first candidate to pass is the answer and no further traces are
    // run.
    if (quickAccept(origin, n) || sightClear(origin, n, boxOf(node), sightMask)) return node;
  }
  // Reached only when no first-choice node passed. Linked fallbacks still come before unlinked
  // ones, because the sort order is unchanged.
  for (int32_t i = 0; anyFallback && i < count; ++i) {
    PathNode* node = work[i].node;
    float n[3];
    Path_GetNodeOrigin(node, n);
    if (classify(node, n) != Pass::FALLBACK) continue;
    if (quickAccept(origin, n) || sightClear(origin, n, boxOf(node), sightMask)) return node;
  }
  return nullptr;
}

PathNode* Path_NearestNodeFromPoint(const float* position, uint32_t traceMask, const PathPlanes* planes) {
  PathNodeHit work[PATH_NEAREST_CANDIDATES];
  PathNearestQuery q{};
  q.origin = position;
  q.traceMask = traceMask;
  q.kindMask = PATH_KINDS_ALL_BUT_ERROR;
  q.radius = PATH_NEAREST_RADIUS;
  q.planes = planes;
  q.referenceEntity = uint16_t(ENTITYNUM_NONE);
  q.allowFallback = 1;
  return Path_FindNearestNode(&q, work, PATH_NEAREST_CANDIDATES, nullptr);
}

bool Path_NodesVisible(const PathNode* a, const PathNode* b) {
  if (a == b) return true;
  const PathData* data = Path_GetLevelData();
  if (data == nullptr || data->bytes20 == nullptr) return false;
  uint32_t i = Path_NodeIndex(a);
  uint32_t j = Path_NodeIndex(b);
  // Each pair is stored once with the larger index first, so the order of the arguments does not
  // matter. Equal indices have no bit, which is why a == b is answered earlier.
  if (i < j) std::swap(i, j);
  // Row i starts after the i * (i - 1) / 2 bits of the rows before it. Nodes 5 and 2 give 2 + 10 =
  // 12, which is bit 4 of byte 1.
  const uint64_t bit = uint64_t(j) + uint64_t(i) * (i - 1) / 2;
  // A table shorter than its pair count answers "not visible" past its end.
  if (bit / 8 >= data->bytes20Count) return false;
  return (data->bytes20[bit / 8] >> (bit % 8)) & 1u;
}

// A node out of sight of the other counts as covered whatever its kind; only between visible nodes
// do kind and direction matter.
bool Path_NodeCoversFrom(const PathNode* node, const PathNode* other) {
  if (!Path_NodesVisible(node, other)) return true;
  if (!Path_NodeIsKind(node, PATH_KINDS_DIRECTIONAL_COVER)) return false;
  float a[3], b[3], fwd[2];
  Path_GetNodeOrigin(node, a);
  Path_GetNodeOrigin(other, b);
  Path_GetNodeWorldForward(node, fwd);
  float u[2] = {b[0] - a[0], b[1] - a[1]};
  const float len = std::sqrt(u[0] * u[0] + u[1] * u[1]);
  if (len > 0.0f) {
    u[0] /= len;
    u[1] /= len;
  }
  // For a unit forward vector, 0.5 is the cosine of 60 degrees, so other must lie less than 60
  // degrees off it. Nodes at the same x and y leave u at zero and answer false.
  return fwd[0] * u[0] + fwd[1] * u[1] > 0.5f;
}

bool Path_IsPointInFrontOfNode(const PathNode* node, const float* point, float threshold) {
  float o[3], fwd[2];
  Path_GetNodeOrigin(node, o);
  Path_GetNodeWorldForward(node, fwd);
  return (point[0] - o[0]) * fwd[0] + (point[1] - o[1]) * fwd[1] > threshold;
}

float Path_GetNodeCoverYaw(const PathNode* node) { return Path_NodeFacingYaw(node); }

void Path_GetTurretNodeYawLimits(const PathNode* node, float* outFirst, float* outSecond) {
  const GameEntity* turret = node->turretEntity >= 0 ? G_GetEntity(uint32_t(node->turretEntity)) : nullptr;
  // Without a usable turret the limits are 315 and 45, a 90 degree arc through yaw 0.
  if (turret == nullptr || !turret->inUse || turret->turret == nullptr) {
    *outFirst = 315.0f;
    *outSecond = 45.0f;
    return;
  }
  auto reduce = [](float yaw) {
    // Brings any yaw into 0 to 360: -45 has a floor of -1 and becomes 315. A tiny negative yaw can
    // round up to 360 itself, which the next line turns into 0.
    const float r = yaw - 360.0f * std::floor(yaw / 360.0f);
    return r >= 360.0f ? 0.0f : r;
  };
  *outFirst = reduce(turret->turret->yawLimits[0]);
  *outSecond = reduce(turret->turret->yawLimits[1]);
}

bool Path_IsPointInArc(const float* point, const float* origin, float radius, float startYaw, float endYaw,
                       float halfHeight) {
  const float dx = point[0] - origin[0];
  const float dy = point[1] - origin[1];
  const float d = std::sqrt(dx * dx + dy * dy);
  // The grown circle: a point nearer the centre than 15 units is inside.
  const float grown = std::max(d - 15.0f, 0.0f);
  // With a radius of 60, a point 70 away shrinks to 55 and is inside, while one 80 away shrinks to
  // 65 and is not.
  if (grown * grown > radius * radius) return false;
  if (point[2] < origin[2] - halfHeight || point[2] > origin[2] + halfHeight) return false;
  float a = 0.0f;
  if (dx != 0.0f || dy != 0.0f) {
    a = std::atan2(dy, dx) * float(180.0 / M_PI);
    // atan2 gives -180 to 180, but the limits are compared as 0 to 360, so -90 becomes 270.
    if (a < 0.0f) a += 360.0f;
    if (a >= 360.0f) a -= 360.0f;
  }
  // An end above the start is a plain range. Otherwise the arc passes through 0: from 315 to 45,
  // yaws 350 and 20 are inside and 180 is not. Equal limits accept every yaw.
  if (endYaw > startYaw) return a >= startYaw && a <= endYaw;
  return a <= endYaw || a >= startYaw;
}
