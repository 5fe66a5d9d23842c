// Suppression records of actors.
#include "game/ai/suppression.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "game/ai/actor.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"

namespace {

// Turns bullets that pass an actor into a suppression meter and up to four vertical planes, kept
// in one array indexed by sentient slot. Actor_OnBulletPass splits by team: enemy fire feeds the
// meter and a corner plane, friendly fire a plane along the shot. Actor_UpdateSuppression then
// ages both, and the queries and plane builders read what is left. A slot needs
// Actor_ResetSuppression before a new sentient uses it, since the records outlive their owner.
ActorSuppression g_suppression[MAX_SENTIENTS];

// Seven passes fill the meter from zero: six give 0.9 and the seventh is capped at 1. At
// METER_DECAY per update, one pass takes about 15 updates to fade.
constexpr float WHIZBY_METER_STEP = 0.15f;
constexpr float METER_DECAY = 0.01f;
constexpr float CORNER_PLANE_OFFSET = 32.0f;

bool isLive(const Suppressor& s) { return s.time != 0; }

void notify(Sentient* actor, const char* name) { Scr_Notify(actor->ent, ScrString_InternConst(name), 0); }

// "bulletwhizby" with the shooter's entity and the distance of the nearest
// point (the values go only to a running script system).
void notifyWhizby(Sentient* actor, const Sentient* shooter, const float* closest) {
  // The count given to Scr_Notify must match the values pushed, so it stays 0 when the script
  // system is inactive and nothing was pushed.
  uint32_t args = 0;
  if (Scr_IsSystemActive()) {
    const float* o = actor->ent->currentOrigin;
    const float d[3] = {closest[0] - o[0], closest[1] - o[1], closest[2] - o[2]};
    Scr_AddFloat(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    if (shooter && shooter->ent) Scr_AddEntity(shooter->ent);
    else Scr_AddUndefined();
    args = 2;
  }
  Scr_Notify(actor->ent, ScrString_InternConst("bulletwhizby"), args);
}

// Suppression ends once no live enemy record is left; friendly records do not hold it open.
// Clearing the start time makes the notify fire once per spell, so calling this again is harmless.
void endRule(Sentient* actor, ActorSuppression& sup) {
  for (const Suppressor& s : sup.suppressors)
    if (isLive(s) && s.kind == SUPPRESSOR_ENEMY) return;
  if (sup.suppressionstarttime > 0) notify(actor, "suppression_end");
  sup.suppressionstarttime = 0;
}

bool isCornerKind(const PathNode* n) {
  return n->type == NODE_COVER_RIGHT || n->type == NODE_COVER_LEFT || n->type == NODE_COVER_RIGHT_3D ||
         n->type == NODE_COVER_LEFT_3D;
}

// Height is tested apart from horizontal distance, so a node straight overhead but 81 units up is
// rejected.
bool nearCorner(const float* p, const PathNode* n) {
  float o[3];
  Path_GetNodeOrigin(n, o);
  const float dx = p[0] - o[0], dy = p[1] - o[1], dz = p[2] - o[2];
  return dx * dx + dy * dy <= 64.0f * 64.0f && dz * dz <= 80.0f * 80.0f && isCornerKind(n);
}

void onEnemyWhizby(Sentient* actor, ActorSuppression& sup, Sentient* shooter, const float* start, const float* end,
                   const float* closest) {
  // Meter and notify come before the cover lookup, so an actor in the open is suppressed too, just
  // without a plane.
  sup.suppressionmeter = std::min(sup.suppressionmeter + WHIZBY_METER_STEP, 1.0f);
  notifyWhizby(actor, shooter, closest);
  PathNode* node = Actor_GetCoverNodeForSuppression(actor);
  if (node == nullptr) return;
  if (actor->team >= TEAM_AXIS && actor->team <= TEAM_THREE) Path_MarkNodeUsedByTeam(node, actor->team);
  float f[2];
  Path_GetNodeWorldForward(node, f);
  // Points from the bullet's end back toward the shooter, in the horizontal plane. A purely
  // vertical shot has no such direction and leaves before the division.
  float u[2] = {start[0] - end[0], start[1] - end[1]};
  const float len = std::sqrt(u[0] * u[0] + u[1] * u[1]);
  if (len <= 0.0f) return;
  u[0] /= len;
  u[1] /= len;
  // With a unit forward, 0.5 is the cosine of 60 degrees: fire from further off the node's facing
  // records no plane.
  if (f[0] * u[0] + f[1] * u[1] < 0.5f) return;
  const bool left = node->type == NODE_COVER_LEFT || node->type == NODE_COVER_LEFT_3D;
  // The normal points out of the cover's open side. For a left node at (100, 200) facing (1, 0) it
  // is (0, 1) and dist is 200 + 32 = 232, so points with y above 232 lie beyond the plane.
  const float n[2] = {left ? -f[1] : f[1], left ? f[0] : -f[0]};
  float o[3];
  Path_GetNodeOrigin(node, o);
  const float dist = n[0] * (o[0] + CORNER_PLANE_OFFSET * n[0]) + n[1] * (o[1] + CORNER_PLANE_OFFSET * n[1]);
  // The first enemy (or free) record; else the oldest friendly one.
  Suppressor* slot = nullptr;
  // A cleared record has kind 0, which equals SUPPRESSOR_ENEMY, so this test finds free records as
  // well. The fallback below is reached only when all four are friendly.
  for (Suppressor& s : sup.suppressors)
    if (s.kind == SUPPRESSOR_ENEMY) {
      slot = &s;
      break;
    }
  if (slot == nullptr) {
    slot = &sup.suppressors[0];
    for (Suppressor& s : sup.suppressors)
      if (s.time < slot->time) slot = &s;
  }
  *slot = Suppressor{G_GetTime(), shooter, {n[0], n[1]}, dist, SUPPRESSOR_ENEMY};
  if (sup.ignoresuppression) {
    notifyWhizby(actor, shooter, closest);
    return;
  }
  // Set only at the start of a spell, so later bullets refresh the record's time but keep the
  // original start.
  if (sup.suppressionstarttime == 0) sup.suppressionstarttime = G_GetTime();
  uint32_t args = 0;
  if (Scr_IsSystemActive()) {
    if (shooter && shooter->ent) Scr_AddEntity(shooter->ent);
    else Scr_AddUndefined();
    args = 1;
  }
  Scr_Notify(actor->ent, ScrString_InternConst("suppression"), args);
}

void onFriendlyWhizby(Sentient* actor, ActorSuppression& sup, Sentient* shooter, const float* start,
                      const float* end, const float* closest) {
  // A duration of 0 turns friendly blocks off here, and Actor_UpdateSuppression then drops the
  // existing ones.
  if (Dvar_GetIntByName("ai_friendlyFireBlockDuration") == 0 || sup.ignoresuppression) return;
  if (shooter->actor) {
    const float* a = actor->ent->currentOrigin;
    const float* b = shooter->ent->currentOrigin;
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    const float limit = Dvar_GetFloatByName("ai_friendlySuppressionDist");
    // A teammate actor blocks only while near and not walking or running. Shooters that are not
    // actors skip both tests.
    if (Actor_GetSuppression(shooter)->moveMode > 1 || d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > limit * limit)
      return;
  } else {
    notifyWhizby(actor, shooter, closest);
  }
  // Perpendicular to the shot and not normalized, so plane distances are scaled by the shot's
  // length. Actor_CrossesFriendlyFire uses only their sign.
  float n[2] = {start[1] - end[1], end[0] - start[0]};
  float dist = n[0] * start[0] + n[1] * start[1];
  const float* o = actor->ent->currentOrigin;
  // Flips the plane so the actor is on the near side. A shot from (0, 0) to (100, 0) gives normal
  // (0, 100) and dist 0; an actor at (50, 20) scores 2000, so the normal becomes (0, -100).
  if (n[0] * o[0] + n[1] * o[1] > dist) {
    n[0] = -n[0];
    n[1] = -n[1];
    dist = -dist;
  }
  // A shooter's live record is reused, so steady fire from one teammate does not fill all four.
  // Otherwise the lowest time wins, which picks free records (time 0) first.
  Suppressor* slot = nullptr;
  for (Suppressor& s : sup.suppressors)
    if (isLive(s) && s.shooter == shooter) slot = &s;
  if (slot == nullptr) {
    slot = &sup.suppressors[0];
    for (Suppressor& s : sup.suppressors)
      if (s.time < slot->time) slot = &s;
  }
  *slot = Suppressor{G_GetTime(), shooter, {n[0], n[1]}, dist, SUPPRESSOR_FRIENDLY};
  // An exposed actor whose path leads into the line of fire stops instead.
  Actor* a = actor->actor;
  if (a && a->stateStack[a->stateLevel] == AI_STATE_EXPOSED && Actor_HasPath(a)) {
    // A positive dot product means the path heads toward the bullet's nearest point; paths leading
    // away are kept.
    const float toFire[2] = {closest[0] - o[0], closest[1] - o[1]};
    if (a->path.lookaheadDir[0] * toFire[0] + a->path.lookaheadDir[1] * toFire[1] > 0.0f) Actor_ClearPath(a);
  }
}

// Packs the chosen records from index 0, so a plane's index is not its record's index.
int32_t fillPlanes(const ActorSuppression& sup, bool friendlyOnly, PathPlanes* out) {
  out->count = 0;
  for (const Suppressor& s : sup.suppressors) {
    if (!isLive(s) || (friendlyOnly && s.kind != SUPPRESSOR_FRIENDLY)) continue;
    out->normals[out->count][0] = s.normal[0];
    out->normals[out->count][1] = s.normal[1];
    out->dists[out->count] = s.dist;
    ++out->count;
  }
  return out->count;
}

}  // namespace

void Suppression_RegisterDvars() {
  Dvar_RegisterInt("ai_friendlyFireBlockDuration", 2000, 0, 100000, 0);
  Dvar_RegisterFloat("ai_friendlySuppressionDist", 128.0f, 0.0f, 2048.0f, 0);
}

ActorSuppression* Actor_GetSuppression(const Sentient* actor) { return &g_suppression[Sentient_Slot(actor)]; }

// Wipes everything, including ignoresuppression and moveMode, without sending "suppression_end".
void Actor_ResetSuppression(const Sentient* actor) {
  ActorSuppression& sup = *Actor_GetSuppression(actor);
  std::memset(&sup, 0, sizeof(sup));
  sup.suppressionwait = 2000;
  sup.suppressionduration = 5000;
}

// The shooter must not be null, as its team picks the branch.
void Actor_OnBulletPass(Sentient* actor, Sentient* shooter, const float* start, const float* end,
                        const float* closest) {
  ActorSuppression& sup = *Actor_GetSuppression(actor);
  if (shooter->team != actor->team) onEnemyWhizby(actor, sup, shooter, start, end, closest);
  else onFriendlyWhizby(actor, sup, shooter, start, end, closest);
}

void Actor_UpdateSuppression(Sentient* actor) {
  ActorSuppression& sup = *Actor_GetSuppression(actor);
  sup.suppressionmeter = sup.ignoresuppression ? 0.0f : std::max(0.0f, sup.suppressionmeter - METER_DECAY);
  const int32_t now = G_GetTime();
  for (Suppressor& s : sup.suppressors) {
    if (!isLive(s)) continue;
    // Friendly records follow the dvar, enemy ones the actor's own duration, and ignoring
    // suppression makes the enemy limit 0. With 5000, a bullet at time 10000 expires at 15000
    // exactly.
    const int32_t limit = s.kind == SUPPRESSOR_FRIENDLY ? Dvar_GetIntByName("ai_friendlyFireBlockDuration")
                          : sup.ignoresuppression      ? 0
                                                       : sup.suppressionduration;
    if (now - s.time >= limit) s = Suppressor{};
  }
  // Runs after the expiry loop, so losing the last enemy record ends suppression in the same
  // update.
  endRule(actor, sup);
}

// The meter is left alone, so Actor_IsSuppressed can stay true until it decays.
void Actor_RemoveSuppressor(Sentient* actor, const Sentient* shooter) {
  ActorSuppression& sup = *Actor_GetSuppression(actor);
  for (Suppressor& s : sup.suppressors)
    if (isLive(s) && s.shooter == shooter) s = Suppressor{};
  endRule(actor, sup);
}

// Reads the shooter's team, so call it while the sentient is still valid.
void Actor_StopSuppressingEnemies(const Sentient* shooter) {
  const uint32_t mask = Sentient_EnemyMask(shooter->team);
  for (Sentient* s = Sentient_First(mask); s; s = Sentient_Next(s, mask)) {
    if (s->actor == nullptr) continue;
    const ActorSuppression& sup = *Actor_GetSuppression(s);
    if (sup.suppressionmeter > 0.0f || sup.suppressionstarttime >= 1) Actor_RemoveSuppressor(s, shooter);
  }
}

bool Actor_IsSuppressed(const Sentient* actor) {
  const ActorSuppression& sup = *Actor_GetSuppression(actor);
  return sup.suppressionmeter > 0.0f || sup.suppressionstarttime > 0;
}

// Unlike Actor_IsSuppressed, this ignores the meter but counts friendly records.
bool Actor_HasSuppressor(const Sentient* actor) {
  const ActorSuppression& sup = *Actor_GetSuppression(actor);
  if (sup.suppressionstarttime > 0) return true;
  for (const Suppressor& s : sup.suppressors)
    if (isLive(s)) return true;
  return false;
}

// Covers only the first part of a record's life: with the defaults, a bullet at 10000 counts up to
// 11999, while its record lasts until 15000.
bool Actor_IsSuppressionWaiting(const Sentient* actor) {
  const ActorSuppression& sup = *Actor_GetSuppression(actor);
  if (sup.ignoresuppression) return false;
  for (const Suppressor& s : sup.suppressors)
    if (isLive(s) && s.kind == SUPPRESSOR_ENEMY && G_GetTime() - s.time < sup.suppressionwait) return true;
  return false;
}

bool Actor_HasFriendlyFireBlock(const Sentient* actor) {
  for (const Suppressor& s : Actor_GetSuppression(actor)->suppressors)
    if (isLive(s) && s.kind == SUPPRESSOR_FRIENDLY) return true;
  return false;
}

int32_t Actor_BuildPathPlanes(const Sentient* actor, PathPlanes* out) {
  const ActorSuppression& sup = *Actor_GetSuppression(actor);
  if (sup.ignoresuppression) {
    out->count = 0;
    return 0;
  }
  return fillPlanes(sup, false, out);
}

// Not gated by ignoresuppression: blocks recorded before the flag was set stay visible until they
// expire.
int32_t Actor_GetFriendlyFirePlanes(const Sentient* actor, PathPlanes* out) {
  return fillPlanes(*Actor_GetSuppression(actor), true, out);
}

// The actor's own node takes precedence; the nearest-node query runs only when that one is missing
// or does not qualify.
PathNode* Actor_GetCoverNodeForSuppression(Sentient* actor) {
  const float* p = actor->ent->currentOrigin;
  if (actor->node && nearCorner(p, actor->node)) return actor->node;
  PathNode* nearest = Sentient_GetNearestNode(actor);
  return nearest && nearCorner(p, nearest) ? nearest : nullptr;
}

bool Actor_CrossesFriendlyFire(const Sentient* actor, const float* from, const float* target) {
  PathPlanes planes;
  if (Actor_GetFriendlyFirePlanes(actor, &planes) == 0) return false;
  const float d[2] = {target[0] - from[0], target[1] - from[1]};
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  if (len <= 0.0f) return false;
  // A little past the target: a body 30 across must clear the line too.
  const float reach = len + 30.0f;
  // From (0, 0) to (100, 0) the tested point is (130, 0), so a line at x = 120 counts as crossed
  // though the target stops short of it.
  const float p[2] = {from[0] + d[0] / len * reach, from[1] + d[1] / len * reach};
  for (int32_t i = 0; i < planes.count; ++i) {
    const float* nrm = planes.normals[i];
    const float atP = planes.dists[i] - (nrm[0] * p[0] + nrm[1] * p[1]);
    const float atFrom = planes.dists[i] - (nrm[0] * from[0] + nrm[1] * from[1]);
    // Differing signs put the two points on opposite sides. The line is unbounded, so a crossing
    // beyond either end of the shot counts too.
    if ((atP < 0.0f) != (atFrom < 0.0f)) return true;
  }
  return false;
}
