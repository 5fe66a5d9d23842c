// Claim rules of path nodes, the team block times and the danger times.
#include "game/ai/path_claims.h"

#include <cmath>

#include "core/math/math_types.h"

#include "game/ai/actor.h"
#include "game/ai/ai_geom.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "script/scr_stringlist.h"

namespace {

// A rescan is allowed 2450 ms after the last one and a block lasts 2500 ms, so a caller that scans
// on time renews the block 50 ms before it ends.
constexpr int32_t COVER_SCAN_INTERVAL = 2450;
constexpr int32_t COVER_BLOCK_MS = 2500;

int32_t teamEntry(int32_t team) { return team <= 1 ? 0 : team >= 3 ? 2 : team - 1; }

Sentient* ownerOf(const PathNode* node) { return SentientHandle_Get(Path_NodeOwner(node)); }

void setOwner(PathNode* node, const Sentient* s) { SentientHandle_Set(Path_NodeOwner(node), const_cast<Sentient*>(s)); }

PathNode* overlap(const PathNode* node, int32_t i) {
  return node->overlapNodes[i] >= 0 ? Path_NodeByIndex(uint32_t(node->overlapNodes[i])) : nullptr;
}

// The end time itself still counts as held, and PATH_HELD_INDEFINITELY, the largest int32_t, can
// never be passed. A freeTime of 0 is free once the clock is above 0.
bool isFree(const PathNode* node) { return G_GetTime() > node->freeTime; }

float horizontalDistSq(const float* p, const PathNode* node) {
  float o[3];
  Path_GetNodeOrigin(node, o);
  return (p[0] - o[0]) * (p[0] - o[0]) + (p[1] - o[1]) * (p[1] - o[1]);
}

}  // namespace

// The team is not part of the answer.
Sentient* Path_GetNodeClaimant(const PathNode* node, int32_t i, int32_t) {
  if (i == 0) return ownerOf(node);
  if (i < 0 || i > 2) return nullptr;
  const PathNode* o = overlap(node, i - 1);
  return o ? ownerOf(o) : nullptr;
}

bool Path_IsNodeHeldOnlyBy(const PathNode* node, const Sentient* s) {
  bool holds = false;
  for (int32_t i = 0; i < 3; ++i) {
    const Sentient* h = Path_GetNodeClaimant(node, i);
    if (h && h != s) return false;
    holds |= h == s;
  }
  return holds;
}

bool Path_CanTakeOverHeldNode(const PathNode* node, const Sentient* s) {
  bool anyHolder = false;
  for (int32_t i = 0; i < 3; ++i) anyHolder |= Path_GetNodeClaimant(node, i) != nullptr;
  if (!anyHolder) return true;
  // A sentient without an actor never takes a held node, nor an actor that
  // is walking or running past it.
  if ((node->overlapHoldCount & 0xFF) > 1 || s->actor == nullptr || s->node || s->actor->movemode > 1) return false;
  for (int32_t i = 0; i < 3; ++i) {
    const Sentient* h = Path_GetNodeClaimant(node, i);
    if (h == nullptr || h == s) continue;
    // Each other holder must be an actor away from the node while s is already near it, so an
    // absent claimant gives way to one who has arrived.
    if (h->actor == nullptr || !Actor_PointNearNode(s->ent->currentOrigin, node) ||
        Actor_PointNearNode(h->ent->currentOrigin, node))
      return false;
  }
  return true;
}

bool Path_CanShareClaim(const PathNode* node, const Sentient* s) {
  bool anyHolder = false;
  for (int32_t i = 0; i < 3; ++i) anyHolder |= Path_GetNodeClaimant(node, i) != nullptr;
  if (!anyHolder) return true;
  if ((node->overlapHoldCount & 0xFF) > 1) return false;
  for (int32_t i = 0; i < 3; ++i) {
    const Sentient* h = Path_GetNodeClaimant(node, i);
    if (h == nullptr || h == s) continue;
    if (h->actor == nullptr || h->team != s->team) return false;
    // Distances are squared and ignore height. The holder must be farther off by more than 225 in
    // squared units: with s 20 units away (400), the holder has to be beyond 625, more than 25
    // units.
    const float dh = horizontalDistSq(h->ent->currentOrigin, node);
    const float ds = horizontalDistSq(s->ent->currentOrigin, node);
    if (dh < 225.0f || dh <= ds + 225.0f) return false;
  }
  return true;
}

bool Path_NodeAvailableTo(PathNode* node, Sentient* s) {
  if (Path_IsNodeHeldOnlyBy(node, s)) return true;
  // A sentient that already holds the node was answered above, so a block on its team does not
  // cost it the node.
  if (G_GetTime() <= node->teamBlockTimes[teamEntry(s->team)]) return false;
  if (isFree(node)) return true;
  // Only an endless hold can be taken over. A timed one, left by a release, has no owner and goes
  // on to the sharing test below.
  if (node->freeTime == PATH_HELD_INDEFINITELY && Path_CanTakeOverHeldNode(node, s)) {
    for (int32_t i = 0; i < 3; ++i)
      if (Sentient* h = Path_GetNodeClaimant(node, i))
        if (h != s && h->node) Path_ReleaseNode(h, 0);
    return true;
  }
  return (node->spawnflags & PNF_SHAREABLE) && Path_CanShareClaim(node, s);
}

// The sentient's former node is not touched, so a caller has to release it first, or nothing would
// end that node's hold.
void Path_ClaimNodeDirect(PathNode* node, Sentient* s) {
  setOwner(node, s);
  node->freeTime = PATH_HELD_INDEFINITELY;
  for (int32_t i = 0; i < 2; ++i) {
    if (PathNode* o = overlap(node, i)) {
      setOwner(o, nullptr);
      o->freeTime = PATH_HELD_INDEFINITELY;
      // The low byte counts the claims that hold this node as an overlap, which lets two
      // neighbours hold it at once without either being its owner; the high byte is carried over
      // unchanged.
      o->overlapHoldCount = uint16_t((o->overlapHoldCount & 0xFF00) | ((o->overlapHoldCount + 1) & 0xFF));
    }
  }
  s->node = node;
  s->nextCoverScanTime = 0;
  Sentient_MarkFacingCoverNodes(s);
}

void Sentient_ClaimNode(Sentient* s, PathNode* node) {
  if (s->node && s->node != node) Path_ReleaseNode(s, PATH_RELEASE_HOLD_MS);
  if (ownerOf(node) == s) {
    if (s->node != node) Path_ClaimNodeDirect(node, s);
    return;
  }
  for (int32_t i = 0; i < 3; ++i) {
    PathNode* m = i == 0 ? node : overlap(node, i - 1);
    if (m == nullptr || m->freeTime != PATH_HELD_INDEFINITELY) continue;
    Sentient* h = ownerOf(m);
    // The block both releases the holder and bars its team for 3000 ms; a holder with a client is
    // spared. s may be of the barred team and still claims, since Path_ClaimNodeDirect reads no
    // block times.
    if (h && h != s && (h->ent == nullptr || h->ent->client == nullptr))
      Path_BlockNodeForTeam(m, h->team, PATH_DISPLACED_BLOCK_MS);
  }
  if (node->freeTime == PATH_HELD_INDEFINITELY) return;
  Path_ClaimNodeDirect(node, s);
}

void Path_ReleaseNode(Sentient* s, int32_t holdMs) {
  PathNode* node = s->node;
  if (node == nullptr) return;
  s->prevnode = node;
  s->node = nullptr;
  if (s->ent) Scr_Notify(s->ent, ScrString_InternConst("node_relinquished"), 0);
  if (s->actor) Sentient_InvalidateNearestNode(s);
  const int32_t freeTime = holdMs > 0 ? G_GetTime() + holdMs : 0;
  node->freeTime = freeTime;
  setOwner(node, nullptr);
  for (int32_t i = 0; i < 2; ++i) {
    PathNode* o = overlap(node, i);
    if (o == nullptr) continue;
    // The count stops at 0 instead of wrapping to 255. From 2 it falls to 1 and the overlap node
    // stays held for the other claim; from 1 it falls to 0 and takes the released node's end time.
    const uint16_t count = uint16_t((o->overlapHoldCount & 0xFF) ? (o->overlapHoldCount & 0xFF) - 1 : 0);
    o->overlapHoldCount = uint16_t((o->overlapHoldCount & 0xFF00) | count);
    if (count == 0) {
      setOwner(o, nullptr);
      o->freeTime = freeTime;
    }
  }
}

void Sentient_SetClaimedNode(Sentient* s, PathNode* node) {
  if (node == s->node) return;
  if (s->node) Path_ReleaseNode(s, 0);
  if (node == nullptr) return;
  if ((node->spawnflags & PNF_SHAREABLE) && !isFree(node)) Sentient_ClaimNode(s, node);
  else Path_ClaimNodeDirect(node, s);
}

void Sentient_RememberClaimedNode(Sentient* s) { s->prevnode = s->node; }

void Sentient_GiveClaimedNodeTo(Sentient* s, Sentient* other) {
  PathNode* node = s->node;
  if (node == nullptr) return;
  // Releasing first with no hold keeps Sentient_ClaimNode from seeing s as a holder to displace,
  // which would bar its team for 3000 ms. The local keeps the node because the release clears
  // s->node.
  Path_ReleaseNode(s, 0);
  Sentient_ClaimNode(other, node);
}

void Path_BlockNodeForTeam(PathNode* node, int32_t team, int32_t ms) {
  Sentient* owner = ownerOf(node);
  if (owner && owner->team == team && owner->node) Path_ReleaseNode(owner, 0);
  node->teamBlockTimes[teamEntry(team)] = G_GetTime() + ms;
  if ((node->overlapHoldCount & 0xFF) != 0) return;
  node->freeTime = 0;
  for (int32_t i = 0; i < 2; ++i) {
    PathNode* o = overlap(node, i);
    if (o == nullptr || (o->overlapHoldCount & 0xFF) != 0 || o->freeTime == PATH_HELD_INDEFINITELY) continue;
    if (Sentient* h = ownerOf(o))
      if (h->team == team) setOwner(o, nullptr);
    o->freeTime = 0;
  }
}

void Path_MarkNodeDangerous(PathNode* node, int32_t team) {
  const int32_t now = G_GetTime();
  const int32_t e = teamEntry(team);
  // At time 100000 a first mark lasts until 115000; a second at 110000 finds it running and lasts
  // until 170000.
  node->dangerTimes[e] = node->dangerTimes[e] > now ? now + PATH_DANGER_LONG_MS : now + PATH_DANGER_MS;
  const PathLink* links = Path_NodeLinks(node);
  for (uint32_t l = 0; l < node->linkCount; ++l) {
    PathNode* n = Path_NodeByIndex(links[l].nodeNum);
    const bool was = n->dangerTimes[e] > now;
    n->dangerTimes[e] = now + PATH_DANGER_MS + (was ? PATH_DANGER_LONG_MS - PATH_DANGER_MS : 0);
  }
}

void Path_MarkNodeUsedByTeam(PathNode* node, int32_t team) {
  const int32_t until = G_GetTime() + PATH_DANGER_MS;
  const int32_t e = teamEntry(team);
  node->dangerTimes[e] = until;
  for (int32_t i = 0; i < 2; ++i)
    if (PathNode* o = overlap(node, i)) o->dangerTimes[e] = until;
}

bool Path_NodeIsDangerous(const PathNode* node, int32_t team) { return node->dangerTimes[teamEntry(team)] > G_GetTime(); }

// Only a 60000 ms mark passes, and just for its first 45000 ms: marked at 110000 until 170000, the
// test holds while the time is below 155000.
bool Path_NodeIsDangerousLong(const PathNode* node, int32_t team) {
  return node->dangerTimes[teamEntry(team)] > G_GetTime() + PATH_DANGER_MS;
}

void Sentient_MarkFacingCoverNodes(Sentient* s) {
  PathNode* held = s->node;
  if (held == nullptr || !(held->spawnflags & PNF_FACE_ANGLE)) return;
  const int32_t now = G_GetTime();
  if (now < s->nextCoverScanTime) return;
  s->nextCoverScanTime = now + COVER_SCAN_INTERVAL;
  float o[3], heldFwd[2];
  Path_GetNodeOrigin(held, o);
  Path_GetNodeWorldForward(held, heldFwd);
  PathNodeHit near[64];
  const int32_t count = Path_NodesInCylinder(o, nullptr, 80.0f, 80.0f, near, 64, PATH_KINDS_COVER);
  for (int32_t i = 0; i < count; ++i) {
    PathNode* m = near[i].node;
    if (m == held || !(m->spawnflags & PNF_FACE_ANGLE) || m->freeTime == PATH_HELD_INDEFINITELY) continue;
    float mo[3], mf[2];
    Path_GetNodeOrigin(m, mo);
    Path_GetNodeWorldForward(m, mf);
    float u[2] = {o[0] - mo[0], o[1] - mo[1]};
    const float len = std::sqrt(u[0] * u[0] + u[1] * u[1]);
    if (len <= 0.0f) continue;
    u[0] /= len;
    u[1] /= len;
    // u runs from m to the held node, and 0.5 is the cosine of 60 degrees: each must face the
    // other within that angle. Held at (0,0) facing (1,0) and m at (50,0) facing (-1,0) give u =
    // (-1,0) and products -1 and 1, so m is barred.
    if (heldFwd[0] * u[0] + heldFwd[1] * u[1] <= -0.5f && mf[0] * u[0] + mf[1] * u[1] >= 0.5f)
      Path_BlockNodeForTeam(m, s->team, COVER_BLOCK_MS);
  }
}

void Sentient_MarkCoverNodesAhead(Sentient* s, float radius) {
  if (s->ent == nullptr) return;
  const int32_t now = G_GetTime();
  // The timer is shared with Sentient_MarkFacingCoverNodes, so whichever scan runs first holds off
  // the other.
  if (now < s->nextCoverScanTime) return;
  s->nextCoverScanTime = now + COVER_SCAN_INTERVAL;
  const float yaw = s->ent->currentAngles[1] * DEG2RAD;
  const float f[2] = {std::cos(yaw), std::sin(yaw)};
  PathNodeHit near[64];
  const int32_t count = Path_NodesInCylinder(s->ent->currentOrigin, nullptr, radius, 80.0f, near, 64, PATH_KINDS_COVER);
  for (int32_t i = 0; i < count; ++i) {
    PathNode* m = near[i].node;
    if (!(m->spawnflags & PNF_FACE_ANGLE) || m->freeTime == PATH_HELD_INDEFINITELY) continue;
    float mf[2];
    Path_GetNodeWorldForward(m, mf);
    // Only the facings are compared, within 90 degrees; a node behind the sentient counts as well
    // if it looks the same way.
    if (mf[0] * f[0] + mf[1] * f[1] >= 0.0f) Path_BlockNodeForTeam(m, s->team, COVER_BLOCK_MS);
  }
}
