/*
 * Runs best-first searches over the path node graph, with costs, estimates and parents written
 * into the nodes themselves and the open list held in scratch memory. The public entry points fill
 * in missing end nodes, set up a SearchCtx and call runSearch, which picks one compiled loop per
 * search variant. When a node passes the variant's goal test, the path is built from the parent
 * chain, or success alone is returned if the request has no path. The flee and nearest variants
 * also remember the best node seen, so their callers can build a partial path after a failed run.
 * Stamp, last goal and node fields are shared, so one search must finish before another starts,
 * and its results last until the next one.
 */
#include "game/ai/path_search.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/memory/scratch_stack.h"
#include "game/ai/actor.h"
#include "game/ai/actor_path.h"
#include "game/ai/actor_state.h"
#include "game/ai/ai_actor_hooks.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_random.h"
#include "script/scr_stringlist.h"

namespace {

// Raised once per search. A node whose searchStamp differs has not been reached yet, so its old
// cost, parent and heap position are ignored and the nodes need no clearing between searches.
uint32_t s_stamp;
float s_lastGoal[3];
uint64_t s_expanded;

// The two pointers of the search fields sit in the record's run-time bytes
// after the stamp: a spare pointer (none once expanded) and the parent.
constexpr size_t kSpareOffset = 0x90;
constexpr size_t kParentOffset = 0x98;
// The asserts keep both raw pointer slots between the stamp and the cost, so a change to the
// record's layout cannot make the byte copies below overwrite a declared search field.
static_assert(kParentOffset + sizeof(void*) <= offsetof(PathNode, searchCost));
static_assert(kSpareOffset >= offsetof(PathNode, searchStamp) + sizeof(uint32_t));

inline PathNode* getParent(const PathNode* n) {
  PathNode* p;
  std::memcpy(&p, reinterpret_cast<const uint8_t*>(n) + kParentOffset, sizeof(p));
  return p;
}
inline void setParent(PathNode* n, PathNode* p) {
  std::memcpy(reinterpret_cast<uint8_t*>(n) + kParentOffset, &p, sizeof(p));
}
inline void clearSpare(PathNode* n) {
  void* none = nullptr;
  std::memcpy(reinterpret_cast<uint8_t*>(n) + kSpareOffset, &none, sizeof(none));
}

// One float for each of 8192 heap slots, matching the entry count that the pos and heap arrays are
// laid out for in runSearchOf.
constexpr uint64_t PATH_OPEN_LIST_KEY_BYTES = 8192 * sizeof(float);

inline float distSq3(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

constexpr uint32_t kJumpKinds = (1u << NODE_JUMP) | (1u << NODE_JUMP_ATTACK);
constexpr uint32_t kTraversalEndKinds =
    (1u << NODE_NEGOTIATION_END) | (1u << NODE_NEGOTIATION_END_3D) | kJumpKinds;

// ---- the open list ----
// Each heap slot keeps its entry's key beside it: the sifts compare keys
// without reading the nodes' records, which are large and scattered.
struct OpenList {
  uint16_t* pos;   // per node; PATH_HEAP_CLOSED once taken off
  uint16_t* heap;  // node indices
  uint32_t* count;
  PathNode* nodes;
  float* key;      // per heap slot: the entry's cost plus estimate

  // Reads the node's fields, so cost and estimate must be stored before a push or a key change.
  float f(uint16_t i) const { return nodes[i].searchCost + nodes[i].searchEstimate; }
  // Writes heap, key and pos together, which keeps heap[pos[n]] == n for each open node;
  // decreaseKey depends on that to find its slot.
  void place(uint32_t at, uint16_t node, float k) {
    heap[at] = node;
    key[at] = k;
    pos[node] = uint16_t(at);
  }
  // Holds the node aside and moves larger or equal parents down into the gap, then writes it once
  // at the end. From slot 6 the parents are slots 2 and 0. With equal keys the latest push
  // therefore comes off first.
  void siftUp(uint32_t i, float fn) {
    const uint16_t node = heap[i];
    while (i > 0) {
      const uint32_t parent = (i - 1) / 2;
      // An entry equal to its parent moves above it.
      if (fn > key[parent]) break;
      place(i, heap[parent], key[parent]);
      i = parent;
    }
    place(i, node, fn);
  }
  void siftDown(uint32_t i) {
    const uint32_t n = *count;
    const uint16_t node = heap[i];
    const float fn = key[i];
    for (;;) {
      const uint32_t l = 2 * i + 1;
      if (l >= n) break;
      // Of the node and its children (left first) the least key wins; a
      // child replaces the best so far only when strictly smaller. Written
      // without branches on the keys, which a search cannot predict.
      const uint32_t r = l + 1;
      const float fl = key[l];
      // A missing right child counts as infinitely dear, so the left one is chosen and the slot
      // past the end is not read.
      const float fr = r < n ? key[r] : std::numeric_limits<float>::infinity();
      const bool right = fr < fl;
      const uint32_t best = right ? r : l;
      const float fb = right ? fr : fl;
      if (!(fb < fn)) break;
      place(i, heap[best], fb);
      i = best;
    }
    place(i, node, fn);
  }
  void push(uint16_t node) {
    const uint32_t at = (*count)++;
    const float k = f(node);
    place(at, node, k);
    siftUp(at, k);
  }
  uint16_t top() const { return heap[0]; }
  void pop() {
    const uint16_t t = heap[0];
    // The closed mark must not be below any possible count, because decreaseKey recognises a
    // closed node by a position at or past the count.
    pos[t] = PATH_HEAP_CLOSED;
    const uint32_t n = --(*count);
    if (n > 0) {
      place(0, heap[n], key[n]);
      siftDown(0);
    }
  }
  // Lowers an open node's cost and gives it a new parent. The key can only fall here, so sifting
  // up is enough to restore the heap. A closed node is left as it is: it is not reopened even when
  // a cheaper way to it turns up.
  void decreaseKey(uint16_t node, float g, PathNode* parent) {
    if (pos[node] >= *count) return;  // closed
    nodes[node].searchCost = g;
    setParent(&nodes[node], parent);
    const float k = f(node);
    key[pos[node]] = k;
    if (*count >= 2) siftUp(pos[node], k);
  }
};

// Gives the block back on every return.
struct ScratchGuard {
  ScratchStackBlock block{};
  explicit ScratchGuard(uint64_t size) { ScratchStack_Alloc(&block, size); }
  ~ScratchGuard() { ScratchStack_Free(&block); }
  ScratchGuard(const ScratchGuard&) = delete;
  ScratchGuard& operator=(const ScratchGuard&) = delete;
};

// Selects the goal test, the neighbour filter, the penalty and the estimate of a search.
// VISIBLE_FROM has no estimate and so expands purely by cost; only the two TO_NODE variants use
// PathCostParams.
enum class Variant {
  VISIBLE_FROM,
  TO_NODE,
  TO_NODE_IN_PLANES,
  AWAY,
  AWAY_IN_PLANES,
  TO_NODE_OR_NEAREST,
  IN_GOAL_VOLUME,
  IN_GOAL_VOLUME_IN_PLANES,
};

// Inputs and results of one run. Callers that use best must set bestMeasure first: findAway starts
// at -1 and keeps the larger value, the nearest search starts at the largest float and keeps the
// smaller one.
struct SearchCtx {
  Variant variant;
  PathCostParams* params;      // A* variants
  const PathPlanes* planes;    // plane variants
  const ActorGoal* goal;       // goal-volume variants
  float radiusSq;
  PathNode* target;            // node-visible variant
  float point[3];              // flee point (local frame)
  float distance;
  float distanceSq;
  // out
  PathNode* best;
  float bestMeasure;
  PathNode* found;
};

constexpr bool isAStar(Variant v) { return v == Variant::TO_NODE || v == Variant::TO_NODE_IN_PLANES; }
constexpr bool usesPlanes(Variant v) {
  return v == Variant::TO_NODE_IN_PLANES || v == Variant::AWAY_IN_PLANES || v == Variant::IN_GOAL_VOLUME_IN_PLANES;
}
constexpr bool usesGoalVolume(Variant v) {
  return v == Variant::IN_GOAL_VOLUME || v == Variant::IN_GOAL_VOLUME_IN_PLANES;
}

// No planes means no restriction, and a point exactly on a plane is inside: with normal (1, 0) and
// distance 100, x = 100 passes and x = 101 fails. Points are given in world coordinates.
bool planesInside(const PathPlanes* planes, const float* p) {
  if (!planes) return true;
  for (int32_t i = 0; i < planes->count && i < PATH_MAX_PLANES; ++i)
    if (planes->normals[i][0] * p[0] + planes->normals[i][1] * p[1] > planes->dists[i]) return false;
  return true;
}

bool isLadderScript(ScrString s) {
  const char* text = s ? ScrString_GetTextOrNull(s) : nullptr;
  return text && (std::strcmp(text, "ladder_up") == 0 || std::strcmp(text, "ladder_down") == 0);
}

// Extra cost of entering a node, worked out when the node is first reached. Each call steps
// rotation through the four cost slots, so the random and chokepoint costs follow the order in
// which nodes are reached, not the node itself.
float nodePenalty(PathCostParams* p, const PathNode* node, const float* goalLocal) {
  float pen = 0.0f;
  // 65536 is 256 squared: the random cost applies only to nodes more than 256 units from both the
  // start and the goal, which leaves the two ends of the route undisturbed.
  if (distSq3(node->origin, p->startPos) > 65536.0f && distSq3(node->origin, goalLocal) > 65536.0f)
    pen += p->randomCosts[p->rotation];
  pen += float(node->traversePathCount) * p->claimPenalty;
  // Charges a start that is nearer to the node than the stored squared distance: a value of 10000
  // penalises starts within 100 units. Values up to 1 turn the test off.
  if (node->minusedistsq > 1.0f && node->minusedistsq > distSq3(node->origin, p->startPos)) pen += p->claimPenalty;
  if (node->spawnflags & PNF_CHOKEPOINT) pen += p->chokepointCosts[p->rotation];
  p->rotation = (p->rotation + 1) % 4;
  // Divides the whole sum, claim costs included, so a factor of 2 halves the penalty of a jump
  // node. The zero check also guards the division.
  if (p->jumpFactor != 0.0f && Path_NodeIsKind(node, kJumpKinds)) pen /= p->jumpFactor;
  return pen;
}

// The claim terms of nodePenalty without random, chokepoint or jump terms, for searches that carry
// no PathCostParams.
float volumePenalty(const PathSearchRequest* req, const PathNode* node) {
  float pen = float(node->traversePathCount) * PATH_CLAIM_PENALTY;
  if (node->minusedistsq > 1.0f && node->minusedistsq > distSq3(node->origin, req->startPos)) pen += PATH_CLAIM_PENALTY;
  return pen;
}

// Writes *out only when it returns true, so callers must test the result before they use the
// entity.
bool entityInUse(int32_t entnum, GameEntity** out) {
  if (entnum == int32_t(ENTITYNUM_NONE) || entnum < 0) return false;
  GameEntity* ent = G_GetEntity(uint32_t(entnum));
  if (!ent || !ent->inUse) return false;
  *out = ent;
  return true;
}

// One loop per variant: the variant's tests are fixed at compile time.
template <Variant V>
uint32_t runSearchOf(PathSearchRequest* req, int32_t team, bool keepGoalPos, SearchCtx* ctx) {
  PathNode* nodes = Path_NodeByIndex(0);
  PathNode* start = req->startNode;
  // Leaves before the stamp and the last goal change, so the results of the previous search stay
  // readable.
  if (!nodes || !start) return 0;

  ScratchGuard guard(PATH_OPEN_LIST_BYTES);
  uint8_t* mem = static_cast<uint8_t*>(ScratchStack_GetPtr(&guard.block));
  std::memset(mem, 0, PATH_OPEN_LIST_BYTES);
  // Written before read, slot by slot: no clearing.
  ScratchGuard keys(PATH_OPEN_LIST_KEY_BYTES);
  // The zeroed block holds 8192 positions, then 8192 heap entries, then the count. The key block
  // is declared second and so freed first, the order a stack allocator expects.
  OpenList open{reinterpret_cast<uint16_t*>(mem), reinterpret_cast<uint16_t*>(mem + 8192 * 2),
                reinterpret_cast<uint32_t*>(mem + 8192 * 4), nodes,
                static_cast<float*>(ScratchStack_GetPtr(&keys.block))};

  float goalLocal[3] = {0.0f, 0.0f, 0.0f};
  if (req->goalPos) {
    // The last goal keeps the position as given, while goalLocal is moved into the start node's
    // frame because it is compared with raw node origins below.
    std::memcpy(s_lastGoal, req->goalPos, sizeof(s_lastGoal));
    std::memcpy(goalLocal, req->goalPos, sizeof(goalLocal));
    Path_NodeWorldToLocal(start, goalLocal);
  } else {
    s_lastGoal[0] = s_lastGoal[1] = s_lastGoal[2] = 0.0f;
  }

  // A searcher of team 0 has no badplace count of its own and is never
  // blocked; teams above 3 share team 3's count.
  const int32_t teamIndex = (team < 3 ? team : 3) - 1;

  GameEntity* ent = nullptr;
  const bool hasEntity = entityInUse(req->entnum, &ent);
  constexpr bool aStar = isAStar(V);
  const uint32_t stamp = ++s_stamp;
  const float jump = req->jumpFactor;

  start->searchStamp = stamp;
  setParent(start, nullptr);
  start->searchCost = 0.0f;
  start->searchPenalty = 0.0f;
  start->searchEstimate = 0.0f;
  open.push(uint16_t(Path_NodeIndex(start)));

  // The goal test is made when a node reaches the top of the heap, not when it is pushed, so a
  // cheaper route found meanwhile still counts. The start node is tested too and can end the
  // search at once.
  while (*open.count > 0) {
    const uint16_t topIndex = open.top();
    PathNode* node = &nodes[topIndex];

    bool reached = false;
    switch (V) {
      case Variant::VISIBLE_FROM:
        reached = Path_NodesVisible(node, ctx->target);
        if (reached) ctx->found = node;
        break;
      case Variant::TO_NODE:
      case Variant::TO_NODE_IN_PLANES:
        reached = node == ctx->params->goalNode;
        break;
      case Variant::AWAY:
      case Variant::AWAY_IN_PLANES: {
        const float d = distSq3(ctx->point, node->origin);
        // Far enough from the flee point ends the search; otherwise the farthest node so far is
        // kept as findAway's fallback, the first one winning a tie.
        reached = d >= ctx->distanceSq;
        if (!reached && d > ctx->bestMeasure) {
          ctx->bestMeasure = d;
          ctx->best = node;
        }
        break;
      }
      case Variant::TO_NODE_OR_NEAREST: {
        reached = node == req->goalNode;
        if (!reached) {
          const float d = distSq3(node->origin, req->goalNode->origin);
          if (d < ctx->bestMeasure) {
            ctx->bestMeasure = d;
            ctx->best = node;
          }
        }
        break;
      }
      case Variant::IN_GOAL_VOLUME:
      case Variant::IN_GOAL_VOLUME_IN_PLANES:
        // Being close to the goal position is not enough: the node must also see the goal node, so
        // one behind a wall does not end the search.
        reached = distSq3(goalLocal, node->origin) < ctx->radiusSq && Path_NodesVisible(node, req->goalNode);
        break;
    }
    if (reached) {
      ctx->found = node;
      // Without a path to fill, the answer is only success; the caller can read ctx->found or
      // follow the parents.
      if (!req->path) return 1;
      return uint32_t(Path_BuildFromSearch(req->path, req->startPos, req->goalPos, start, node, keepGoalPos,
                                           req->allowNegotiation != 0, req->useChokepoints != 0));
    }

    open.pop();
    ++s_expanded;

    // A node the entity may not use can still be reached and accepted as the goal, but no links
    // are followed out of it.
    const bool expandable = !hasEntity || Path_NodeUsableBy(node, uint32_t(req->entnum));
    const bool nodeBegins = Path_NodeIsKind(node, PATH_KINDS_TRAVERSAL_START);
    const bool nodeJump = Path_NodeIsKind(node, kJumpKinds);
    const PathLink* links = Path_NodeLinks(node);
    const int32_t linkCount = expandable ? node->enabledLinkCount : 0;
    for (int32_t li = 0; li < linkCount; ++li) {
      const PathLink& link = links[li];
      if (teamIndex >= 0 && link.badplaceCounts[teamIndex] != 0) continue;
      PathNode* nb = &nodes[link.nodeNum];

      // Planes and goal volume are in world space, so the neighbour's world origin is needed. Only
      // neighbours are filtered: the start node is not tested here, and the callers that care test
      // it themselves.
      if constexpr (usesGoalVolume(V) || usesPlanes(V)) {
        float world[3];
        Path_GetNodeOrigin(nb, world);
        if (usesGoalVolume(V) && !Actor_PointInGoal(world, ctx->goal)) continue;
        if (usesPlanes(V) && !planesInside(ctx->planes, world)) continue;
      }

      bool traversalLink = false;
      if (nodeBegins && Path_NodeIsKind(nb, kTraversalEndKinds)) {
        const bool nbJump = Path_NodeIsKind(nb, kJumpKinds);
        // A jump factor of zero forbids going from one jump node to another, whether or not their
        // names match.
        if (jump == 0.0f && nodeJump && nbJump) continue;
        const ScrString target = node->names[PATH_NAME_TARGET];
        // The pair forms a traversal only when the first node's target names the second. The zero
        // check stops two unnamed nodes from matching; an unmatched pair is treated as an ordinary
        // link.
        if (target != 0 && target == nb->names[PATH_NAME_TARGETNAME]) {
          traversalLink = true;
          if (!req->allowNegotiation) continue;
          if (!req->allowLadders && isLadderScript(node->names[PATH_NAME_ANIMSCRIPT])) continue;
          if (!Path_TraverseAllowed(node, nb, req->entnum)) continue;
        }
        // The claim store counts only holds through overlapping nodes, not
        // a node's own claim, so the group is asked directly.
        if (hasEntity) {
          if (Path_NodeClaimedByOther(req->entnum, node)) continue;
          if (Path_NodeClaimedByOther(req->entnum, nb)) continue;
        }
      }

      float cost = link.cost;
      // A factor of 2 makes a jump link of cost 100 count as 50, so larger factors favour jumps.
      if (aStar && jump != 0.0f && traversalLink && nodeJump && Path_NodeIsKind(nb, kJumpKinds)) cost /= jump;

      if (nb->searchStamp == stamp) {
        // Reuses the penalty stored at first reach, since computing it again would step the
        // rotation. With 100 to this node, a link of 30 and a penalty of 20, the new cost is 150
        // and replaces 160 but not 150.
        const float g = cost + node->searchCost + nb->searchPenalty;
        if (g < nb->searchCost) open.decreaseKey(link.nodeNum, g, node);
        continue;
      }
      nb->searchStamp = stamp;
      float penalty = 0.0f;
      float h = 0.0f;
      switch (V) {
        case Variant::VISIBLE_FROM:
          break;
        case Variant::TO_NODE:
        case Variant::TO_NODE_IN_PLANES:
          penalty = nodePenalty(ctx->params, nb, goalLocal);
          h = std::sqrt(distSq3(goalLocal, nb->origin));
          // The estimate is scaled like the jump link's cost, which draws the search towards jump
          // nodes when the factor is above 1.
          if (jump != 0.0f && Path_NodeIsKind(nb, kJumpKinds)) h /= jump;
          break;
        case Variant::AWAY:
        case Variant::AWAY_IN_PLANES:
          // The distance still to be gained: fleeing 500 units, a node 120 from the point gets
          // 380. It goes negative beyond the wanted distance, which moves such nodes forward in
          // the heap.
          h = ctx->distance - std::sqrt(distSq3(ctx->point, nb->origin));
          break;
        case Variant::TO_NODE_OR_NEAREST:
          h = std::sqrt(distSq3(goalLocal, nb->origin));
          break;
        case Variant::IN_GOAL_VOLUME:
        case Variant::IN_GOAL_VOLUME_IN_PLANES:
          penalty = volumePenalty(req, nb);
          h = std::sqrt(distSq3(goalLocal, nb->origin));
          break;
      }
      nb->searchPenalty = penalty;
      nb->searchEstimate = h;
      // Cost, penalty and estimate must all be stored before the push, which computes the heap key
      // from the node.
      nb->searchCost = cost + node->searchCost + penalty;
      setParent(nb, node);
      open.push(link.nodeNum);
    }
    clearSpare(node);
  }
  // The open list ran dry. ctx->best may still hold a node for the caller to fall back on.
  return 0;
}

uint32_t runSearch(PathSearchRequest* req, int32_t team, bool keepGoalPos, SearchCtx* ctx) {
  switch (ctx->variant) {
    case Variant::VISIBLE_FROM: return runSearchOf<Variant::VISIBLE_FROM>(req, team, keepGoalPos, ctx);
    case Variant::TO_NODE: return runSearchOf<Variant::TO_NODE>(req, team, keepGoalPos, ctx);
    case Variant::TO_NODE_IN_PLANES: return runSearchOf<Variant::TO_NODE_IN_PLANES>(req, team, keepGoalPos, ctx);
    case Variant::AWAY: return runSearchOf<Variant::AWAY>(req, team, keepGoalPos, ctx);
    case Variant::AWAY_IN_PLANES: return runSearchOf<Variant::AWAY_IN_PLANES>(req, team, keepGoalPos, ctx);
    case Variant::TO_NODE_OR_NEAREST: return runSearchOf<Variant::TO_NODE_OR_NEAREST>(req, team, keepGoalPos, ctx);
    case Variant::IN_GOAL_VOLUME: return runSearchOf<Variant::IN_GOAL_VOLUME>(req, team, keepGoalPos, ctx);
    case Variant::IN_GOAL_VOLUME_IN_PLANES:
      return runSearchOf<Variant::IN_GOAL_VOLUME_IN_PLANES>(req, team, keepGoalPos, ctx);
  }
  return 0;
}

// A request without a path counts as team 0, so badplaces do not block its search.
int32_t requestTeam(const PathSearchRequest* req) { return req->path ? req->path->team : 0; }

// Zeroing leaves best and found null. It also sets bestMeasure to 0, so a caller needing another
// starting value must set it afterwards.
void initCtx(SearchCtx* ctx, Variant v) {
  std::memset(ctx, 0, sizeof(*ctx));
  ctx->variant = v;
}

void worldOrigin(const PathNode* n, float* out) { Path_GetNodeOrigin(n, out); }

}  // namespace

// ---------------------------------------------------------------------------

uint32_t Path_SearchStamp() { return s_stamp; }
void Path_GetLastSearchGoal(float* out) { std::memcpy(out, s_lastGoal, sizeof(s_lastGoal)); }
// Meaningful only for a node whose searchStamp equals Path_SearchStamp(); other nodes still hold
// the parent of an older search. The same goes for Path_SearchG.
PathNode* Path_SearchParent(const PathNode* node) { return getParent(node); }
float Path_SearchG(const PathNode* node) { return node->searchCost; }
uint64_t Path_ExpandedNodeCount() { return s_expanded; }

bool Path_PointInsidePlanes(const PathPlanes* planes, const float* point) { return planesInside(planes, point); }

void Path_ClearRequest(PathSearchRequest* request) {
  std::memset(request, 0, sizeof(*request));
  // Zero would name entity 0, so "no entity" has to be written explicitly.
  request->entnum = int16_t(ENTITYNUM_NONE);
}

// Sets only the path and the entity number; the other fields keep their values, so a fresh request
// must be cleared first.
void Path_InitRequest(PathSearchRequest* request, Actor* actor) {
  request->path = &actor->path;
  request->entnum = actor->ent ? int16_t(actor->ent->number) : int16_t(ENTITYNUM_NONE);
}

// Asks for the claimant of the node itself at index 0 and of its two overlap slots after that,
// where a negative slot is empty. Claimants without an entity are ignored.
bool Path_NodeClaimedByOther(int32_t entnum, const PathNode* node) {
  for (int32_t i = 0; i < 3; ++i) {
    if (i > 0 && node->overlapNodes[i - 1] < 0) continue;
    const Sentient* s = Path_GetNodeClaimant(node, i);
    if (s && s->ent && int32_t(s->ent->number) != entnum) return true;
  }
  return false;
}

// Negative numbers pass here, before the cast would turn them into huge entity numbers.
bool Path_NodeAllowsEntity(const PathNode* node, int32_t entnum) {
  return entnum < 0 || Path_NodeUsableBy(node, uint32_t(entnum));
}

// An unmasked traversal, or a search for no entity, is allowed. Otherwise the entity must be in
// use and have an actor whose traversalMask holds the node's bit: index 5 needs the bit of value
// 32. An index of 32 or more is refused, which also keeps the shift in range.
bool Path_TraverseAllowed(const PathNode* node, const PathNode*, int32_t entnum) {
  if (entnum == int32_t(ENTITYNUM_NONE) || !(node->spawnflags & PNF_TRAVERSAL_MASKED)) return true;
  GameEntity* ent = nullptr;
  if (!entityInUse(entnum, &ent) || !ent->actor) return false;
  const uint32_t bit = node->traverseBitIndex;
  return bit < 32 && (ent->actor->path.traversalMask >> bit & 1u) != 0;
}

// Looks up only the end nodes that are still null and stores them in the request, even if the
// other end then fails. A request reused with new positions must have its nodes cleared first, or
// the old ones are used.
bool Path_FindEndNodes(PathSearchRequest* request, const PathPlanes* planes) {
  const uint32_t mask = request->path ? request->path->contentMask : PATH_TRACE_MASK;
  if (!request->goalNode) {
    if (!request->goalPos) return false;
    request->goalNode = Path_NearestNodeFromPoint(request->goalPos, mask, planes);
    if (!request->goalNode) return false;
  }
  if (!request->startNode) {
    if (!request->startPos) return false;
    request->startNode = Path_NearestNodeFromPoint(request->startPos, mask, planes);
  }
  return request->startNode != nullptr && request->goalNode != nullptr;
}

void Path_InitCostParams(PathCostParams* params, const PathSearchRequest* request) {
  std::memset(params, 0, sizeof(*params));
  params->jumpFactor = request->jumpFactor;
  params->claimPenalty = PATH_CLAIM_PENALTY;
  params->goalNode = request->goalNode;
  if (request->startPos) std::memcpy(params->startPos, request->startPos, sizeof(params->startPos));
  const int32_t percent = request->path ? request->path->pathrandompercent : 0;
  if (request->goalNode && request->startPos && percent > 0) {
    float goal[3];
    worldOrigin(request->goalNode, goal);
    // 262144 is 512 squared, so short routes get no random cost. With a percentage of 50 the
    // remainder is 0 to 49 and each cost at most 250.88.
    if (distSq3(goal, request->startPos) > 262144.0f)
      for (float& c : params->randomCosts) c = float(G_RandomInt15() % percent) * 5.12f;
  }
  if (request->useChokepoints) {
    uint32_t r = uint32_t(G_RandomInt15());
    const uint32_t k = uint32_t(G_RandomInt15()) % 4u;
    // Clearing one randomly chosen bit leaves at least one of the four costs at zero. If the low
    // bits are 1111 and k is 2, slots 0, 1 and 3 are charged and slot 2 is free.
    r &= ~(1u << k);
    for (int32_t i = 0; i < 4; ++i) params->chokepointCosts[i] = (r >> i & 1u) ? PATH_CHOKEPOINT_COST : 0.0f;
  }
}

// Expects the start node to be set already, and takes the goal from params->goalNode, not from the
// request.
uint32_t Path_SearchToNode(PathSearchRequest* request, int32_t team, bool keepGoalPos, PathCostParams* params) {
  SearchCtx ctx;
  initCtx(&ctx, Variant::TO_NODE);
  ctx.params = params;
  return runSearch(request, team, keepGoalPos, &ctx);
}

uint32_t Path_SearchToNodeInPlanes(PathSearchRequest* request, int32_t team, bool keepGoalPos,
                                   PathCostParams* params) {
  SearchCtx ctx;
  initCtx(&ctx, Variant::TO_NODE_IN_PLANES);
  ctx.params = params;
  ctx.planes = nullptr;
  if (params->planeCount > 0) {
    // The planes are copied because the context wants a PathPlanes. The thread's next call
    // overwrites the copy, so nothing may keep the pointer after the search.
    static thread_local PathPlanes planes;
    planes.count = params->planeCount;
    for (int32_t i = 0; i < params->planeCount && i < PATH_MAX_PLANES; ++i) {
      planes.normals[i][0] = params->planeNormals[i][0];
      planes.normals[i][1] = params->planeNormals[i][1];
      planes.dists[i] = params->planeDists[i];
    }
    ctx.planes = &planes;
  }
  return runSearch(request, team, keepGoalPos, &ctx);
}

// The end nodes come first because the cost parameters copy the goal node and measure the distance
// to it.
uint32_t Path_FindPath(PathSearchRequest* request) {
  if (!Path_FindEndNodes(request, nullptr)) return 0;
  PathCostParams params;
  Path_InitCostParams(&params, request);
  return Path_SearchToNode(request, requestTeam(request), true, &params);
}

uint32_t Path_FindPathInPlanes(PathSearchRequest* request, const PathPlanes* planes) {
  if (!Path_FindEndNodes(request, planes)) return 0;
  float o[3];
  worldOrigin(request->startNode, o);
  // The nearest-node search may fall back on a node outside the planes, and the search loop does
  // not test the start. Checking both ends here also avoids a full search for a goal that the
  // filter would reject.
  if (!planesInside(planes, o)) return 0;
  worldOrigin(request->goalNode, o);
  if (!planesInside(planes, o)) return 0;
  PathCostParams params;
  Path_InitCostParams(&params, request);
  // Set after Path_InitCostParams, which zeroes the whole structure.
  params.planeCount = planes ? planes->count : 0;
  params.planeNormals = planes ? planes->normals : nullptr;
  params.planeDists = planes ? planes->dists : nullptr;
  return Path_SearchToNodeInPlanes(request, requestTeam(request), true, &params);
}

namespace {

// Searches for a node at least the given distance from the point, and failing that settles for the
// farthest node expanded.
uint32_t findAway(PathSearchRequest* request, const float* point, float distance, const PathPlanes* planes,
                  bool inPlanes) {
  if (!request->startNode) {
    const uint32_t mask = request->path ? request->path->contentMask : PATH_TRACE_MASK;
    if (!request->startPos) return 0;
    request->startNode = Path_NearestNodeFromPoint(request->startPos, mask, planes);
    if (!request->startNode) return 0;
  }
  if (inPlanes) {
    float o[3];
    worldOrigin(request->startNode, o);
    if (!planesInside(planes, o)) return 0;
  }
  SearchCtx ctx;
  initCtx(&ctx, inPlanes ? Variant::AWAY_IN_PLANES : Variant::AWAY);
  ctx.planes = planes;
  std::memcpy(ctx.point, point, sizeof(ctx.point));
  Path_NodeWorldToLocal(request->startNode, ctx.point);
  ctx.distance = distance;
  ctx.distanceSq = distance * distance;
  // Below any squared distance, so even a node exactly at the flee point can become the first
  // best.
  ctx.bestMeasure = -1.0f;
  if (runSearch(request, requestTeam(request), false, &ctx)) return 1;
  PathNode* best = ctx.best;
  // Staying at the start is no escape, so it counts as failure. With planes, a fallback node that
  // the start node can see is refused as well.
  if (!best || best == request->startNode) return 0;
  if (inPlanes && Path_NodesVisible(request->startNode, best)) return 0;
  if (!request->path) return 1;
  return uint32_t(Path_BuildFromSearch(request->path, request->startPos, nullptr, request->startNode, best, false,
                                       request->allowNegotiation != 0, request->useChokepoints != 0));
}

// Distance is measured to the goal position but visibility to the goal node. Null planes select
// the variant without the plane filter.
uint32_t findInGoalVolume(PathSearchRequest* request, const ActorGoal* goal, float radiusSq,
                          const PathPlanes* planes) {
  if (!Path_FindEndNodes(request, planes)) return 0;
  SearchCtx ctx;
  initCtx(&ctx, planes ? Variant::IN_GOAL_VOLUME_IN_PLANES : Variant::IN_GOAL_VOLUME);
  ctx.goal = goal;
  ctx.radiusSq = radiusSq;
  ctx.planes = planes;
  return runSearch(request, requestTeam(request), false, &ctx);
}

}  // namespace

uint32_t Path_FindPathAway(PathSearchRequest* request, const float* point, float distance) {
  return findAway(request, point, distance, nullptr, false);
}

uint32_t Path_FindPathAwayInPlanes(PathSearchRequest* request, const float* point, float distance,
                                   const PathPlanes* planes) {
  return findAway(request, point, distance, planes, true);
}

uint32_t Path_FindPathToNodeOrNearest(PathSearchRequest* request) {
  if (!Path_FindEndNodes(request, nullptr)) return 0;
  SearchCtx ctx;
  initCtx(&ctx, Variant::TO_NODE_OR_NEAREST);
  ctx.bestMeasure = std::numeric_limits<float>::max();
  if (runSearch(request, requestTeam(request), true, &ctx)) return 1;
  PathNode* best = ctx.best;
  if (!best) return 0;
  if (!request->path) return 1;
  // The partial path ends at the best node's own origin, not at the requested goal. Unlike in
  // findAway, the start node itself is accepted as the best.
  float end[3];
  worldOrigin(best, end);
  return uint32_t(Path_BuildFromSearch(request->path, request->startPos, end, request->startNode, best, false,
                                       request->allowNegotiation != 0, request->useChokepoints != 0));
}

uint32_t Path_FindPathInGoalVolume(PathSearchRequest* request, const ActorGoal* goal, float radiusSq) {
  return findInGoalVolume(request, goal, radiusSq, nullptr);
}

uint32_t Path_FindPathInGoalVolumeInPlanes(PathSearchRequest* request, const ActorGoal* goal, float radiusSq,
                                           const PathPlanes* planes) {
  return findInGoalVolume(request, goal, radiusSq, planes);
}

// Finds a node that sees the target, starting from where the sentient's information places the
// subject. The start node is looked up once and cached in info->knownNode. If it already sees the
// target no search is run; otherwise the first node in order of route cost that does is returned.
PathNode* Path_FindNodeSeeingNode(PathNode* target, Sentient* sentient, SentientInfo* info, uint32_t traceMask) {
  if (!target || !sentient || !info) return nullptr;
  PathNode* start = info->knownNode;
  if (!start) {
    start = Path_NearestNodeFromPoint(info->knownPos, traceMask, nullptr);
    info->knownNode = start;
  }
  if (!start) return nullptr;
  if (Path_NodesVisible(start, target)) return start;
  float goal[3];
  worldOrigin(target, goal);
  PathSearchRequest req;
  // Clearing leaves the jump factor at zero, so jump-to-jump links are refused, and the path null,
  // so the result is read from ctx.found.
  Path_ClearRequest(&req);
  req.startPos = info->knownPos;
  req.goalPos = goal;
  req.startNode = start;
  req.goalNode = target;
  req.allowNegotiation = 1;
  req.allowLadders = 1;
  req.entnum = sentient->ent ? int16_t(sentient->ent->number) : int16_t(ENTITYNUM_NONE);
  SearchCtx ctx;
  initCtx(&ctx, Variant::VISIBLE_FROM);
  ctx.target = target;
  // The team is passed directly because requestTeam would give 0 for a request without a path, and
  // badplaces would be ignored.
  if (!runSearch(&req, sentient->team, false, &ctx)) return nullptr;
  return ctx.found;
}
