// Actors leaving badplaces.
#include "game/ai/badplace_flee.h"

#include <algorithm>

#include "game/ai/actor.h"
#include "game/ai/actor_cover_select.h"
#include "game/ai/actor_goal.h"
#include "game/ai/actor_path.h"
#include "game/ai/badplace.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_random.h"
#include "game/g_public.h"
#include "script/scr_const_strings.h"

// Sets and clears the flee state of actors that stand in badplaces and picks the nodes they can
// run to. An event may start the flight by a random draw, and the recheck ends it once no badplace
// of the actor's team holds it. Node choice prefers the actor's own path and can otherwise search
// the surroundings; both apply the same test, which turns down a node in a badplace of any team,
// not just the actor's.
bool Actor_IsInBadplace(const Actor* actor) {
  if (actor == nullptr || actor->ent == nullptr || actor->sentient == nullptr) return false;
  return Badplace_IsEntityInside(actor->ent, actor->sentient->team);
}

// An awareness of 1 accepts every draw and 0.5 accepts 0 to 16383. At 0 a draw of exactly 0 still
// passes.
void Actor_TryFleeBadplace(Actor* actor) {
  if (float(G_RandomInt15()) <= actor->badplaceawareness * 32767.0f) Actor_SetFleeBadplace(actor);
}

void Actor_SetFleeBadplace(Actor* actor) {
  actor->inBadplace = 1;
  actor->path.flags |= ACTOR_PATH_IN_BADPLACE;
}

void Actor_ClearFleeBadplace(Actor* actor) {
  actor->inBadplace = 0;
  actor->path.flags &= ~ACTOR_PATH_IN_BADPLACE;
}

// Ends flights but starts none. Call it after the records are gone, since it tests against the
// table as it stands.
void BadPlace_RecheckFleeing() {
  for (uint32_t slot = 0; slot < MAX_SENTIENTS; ++slot) {
    Sentient* s = Sentient_BySlot(slot);
    if (s == nullptr || !s->inUse || s->actor == nullptr || !s->actor->inBadplace) continue;
    if (!Actor_IsInBadplace(s->actor)) Actor_ClearFleeBadplace(s->actor);
  }
}

// Covers all actors with a path, near or far. The new badplace must have marked its links already,
// because the cut looks for those marks.
void BadPlace_RecheckPaths() {
  for (uint32_t slot = 0; slot < MAX_SENTIENTS; ++slot) {
    Sentient* s = Sentient_BySlot(slot);
    if (s == nullptr || !s->inUse || s->actor == nullptr || !Path_Exists(&s->actor->path)) continue;
    Path_CutAtBadplace(&s->actor->path, s->team);
  }
}

namespace {

// A node the fleeing actor may go to: outside every badplace and free for
// its sentient.
bool safeFor(Actor* actor, PathNode* node) {
  return !Badplace_IsNodeInside(node) && Path_NodeAvailableTo(node, actor->sentient);
}

}  // namespace

PathNode* Actor_GetSafePathNode(Actor* actor) {
  if (actor == nullptr || actor->sentient == nullptr) return nullptr;
  if (!Path_Exists(&actor->path)) Actor_UpdateGoalPath(actor);
  const ActorPath& path = actor->path;
  // The goal code may not have produced a path either.
  if (!Path_Exists(&path)) return nullptr;
  // Index 0 is the goal end; the points above the lookahead lie behind.
  const int32_t last = std::min(int32_t(path.lookaheadIndex) + 1, int32_t(path.pointCount) - 1);
  // Runs from the goal backwards, so the node closest to the goal wins. With a lookahead of 3 and
  // 10 points it tries 0 to 4; with 4 points it stops at 3.
  for (int32_t i = 0; i <= last; ++i) {
    // A negative index is a path point without a node.
    if (path.points[i].node < 0) continue;
    PathNode* node = Path_NodeByIndex(uint32_t(path.points[i].node));
    if (node != nullptr && safeFor(actor, node)) return node;
  }
  return nullptr;
}

int32_t Actor_FindBadplaceFleeNodes(Actor* actor, PathNodeHit* out, int32_t capacity, float radius) {
  if (actor == nullptr || actor->ent == nullptr || actor->sentient == nullptr || capacity <= 0) return 0;
  // Shared by all calls, so results must be copied out before the next one. The second list cannot
  // overflow: each node found adds one entry at most.
  static PathNodeHit near[BADPLACE_FLEE_MAX_NODES];
  static PathNodeHit kept[BADPLACE_FLEE_MAX_NODES];
  const float* origin = actor->ent->currentOrigin;
  const int32_t found =
      Path_NodesInCylinder(origin, nullptr, radius, BADPLACE_FLEE_HEIGHT, near, BADPLACE_FLEE_MAX_NODES, 0xFFFFFFFFu);
  int32_t count = 0;
  for (int32_t i = 0; i < found; ++i) {
    PathNode* node = near[i].node;
    if (std::any_of(kept, kept + count, [node](const PathNodeHit& h) { return h.node == node; })) continue;
    if (!safeFor(actor, node)) continue;
    const bool cover = Path_NodeIsKind(node, PATH_KINDS_COVER);
    // A cover node that cannot be used as cover is dropped, not offered as a plain node.
    if (cover && !Actor_IsCoverNodeUsable(actor, node)) continue;
    float o[3];
    Path_GetNodeOrigin(node, o);
    const float dx = o[0] - origin[0], dy = o[1] - origin[1], dz = o[2] - origin[2];
    // The squared distance is what gets scaled: cover 100 units away counts 9000 instead of 10000,
    // like a plain node about 95 away.
    const float d = dx * dx + dy * dy + dz * dz;
    // Cover is worth a little more ground.
    kept[count++] = PathNodeHit{node, cover ? d * 0.9f : d};
  }
  // The whole list is ordered before it is cut to the caller's room.
  std::stable_sort(kept, kept + count, [](const PathNodeHit& a, const PathNodeHit& b) { return a.distSq < b.distSq; });
  count = std::min(count, capacity);
  std::copy(kept, kept + count, out);
  return count;
}

void Actor_SetBadplaceFleeGoal(Actor* actor, PathNode* node) {
  actor->keepclaimednode = 0;
  actor->requestarrivalnotify = 0;
  // A null or unavailable node leaves the claim as it was, yet the goal change below is still
  // announced.
  if (node != nullptr && actor->sentient != nullptr && Path_NodeAvailableTo(node, actor->sentient))
    Sentient_ClaimNode(actor->sentient, node);
  if (actor->ent && scr_const.goal_changed) Scr_Notify(actor->ent, scr_const.goal_changed, 0);
  actor->moveStartNotified = 0;
  actor->badplaceFleeLength = uint8_t(std::max<int32_t>(actor->path.pointCount, 0));
}
