// The sentient table, its knowledge records and the nearest-node cache.
#include "game/ai/sentient.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bgame/bg_player.h"
#include "core/error.h"
#include "core/math/math_angles.h"
#include "game/ai/ai_actor_hooks.h"
#include "game/ai/ai_entity.h"
#include "game/ai/ai_perception.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/ai/suppression.h"
#include "game/ai/threat_bias.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "script/scr_stringlist.h"

namespace {

// Other records name a sentient by its position in this table plus one, so that a zeroed record
// means none.
Sentient g_sentients[MAX_SENTIENTS];
// Row s: the handles that refer to sentient s (null entries free).
SentientHandle* g_handles[MAX_SENTIENTS][MAX_SENTIENT_HANDLES];
// Row s: what sentient s knows of every slot.
SentientInfo g_knowledge[MAX_SENTIENTS][MAX_SENTIENTS];

// Midpoint, then half sizes: a box 30 wide that reaches from 0 to 72 in height.
constexpr float STANDING_BOX[6] = {0.0f, 0.0f, 36.0f, 15.0f, 15.0f, 36.0f};

// A sentient with no entity yet counts as scripted too, which includes a slot between
// Sentient_Alloc and Sentient_Init.
bool isScriptSentient(const Sentient& s) { return s.actor == nullptr && (s.ent == nullptr || s.ent->client == nullptr); }

void clearInfo(SentientInfo* info) {
  std::memset(info, 0, sizeof(*info));
  // Zero would be a valid entity number, and SentientInfo_GetKnownPos would then treat entity 0 as
  // the carrier of the position.
  info->groundEntity = uint16_t(ENTITYNUM_NONE);
}

GameEntity* handleEntity(EntHandle h) {
  GameEntity* ent = EntHandle_GetEnt(h);
  return ent && ent->inUse ? ent : nullptr;
}

// Must run while gone is still tied to its entity, because the enemy test finds it through
// Sentient_ForEntity.
void everyoneForgets(const Sentient* gone) {
  for (Sentient& other : g_sentients) {
    if (!other.inUse || &other == gone) continue;
    Sentient_ForgetSentient(&other, gone);
    // Nobody keeps fighting what is gone or dead.
    if (Sentient_ForEntity(Sentient_GetEnemy(&other)) == gone) Sentient_SetEnemy(&other, nullptr, false);
  }
}

// Resets the handles at their holders as well as the row, so that none of them refers to whoever
// takes the slot next. The row stores addresses, so a registered handle has to stay where it is in
// memory.
void clearHandles(uint32_t slot) {
  for (SentientHandle*& h : g_handles[slot]) {
    if (h) *h = SentientHandle{};
    h = nullptr;
  }
}

void broadcastNewEnemy(const Sentient* s) {
  if (AI_GetActorHooks().broadcastEvent) AI_GetActorHooks().broadcastEvent(s, AI_EVENT_NEW_ENEMY);
}

}  // namespace

// Moves the handle's registration from its old sentient to s; null only unregisters it.
void SentientHandle_Set(SentientHandle* handle, Sentient* s) {
  if (handle->number != 0 && handle->number <= MAX_SENTIENTS && handle->index < MAX_SENTIENT_HANDLES) {
    // The entry is freed only if it points back to this very handle, so a plain copy of a handle
    // cannot remove the original's registration.
    SentientHandle*& entry = g_handles[handle->number - 1u][handle->index];
    if (entry == handle) entry = nullptr;
  }
  *handle = SentientHandle{};
  if (s == nullptr) return;
  const uint32_t slot = Sentient_Slot(s);
  for (uint32_t i = 0; i < MAX_SENTIENT_HANDLES; ++i) {
    if (g_handles[slot][i]) continue;
    g_handles[slot][i] = handle;
    // Slot plus one, so that a zeroed handle reads as null.
    handle->number = uint16_t(slot + 1);
    handle->index = uint16_t(i);
    return;
  }
  Com_Error(ERR_DROP, "\x1fSentient handle list full");
}

// There is no check for reuse of the slot. A stale handle reads as null because clearHandles reset
// it, which works only for handles registered through SentientHandle_Set.
Sentient* SentientHandle_Get(const SentientHandle* handle) {
  if (handle->number == 0 || handle->number > MAX_SENTIENTS) return nullptr;
  Sentient* s = &g_sentients[handle->number - 1u];
  return s->inUse ? s : nullptr;
}

// One bit per team, as Sentient_Next expects it. TEAM_NONE is hostile to every team, and a value
// not listed here to none.
uint32_t Sentient_EnemyMask(int32_t team) {
  switch (team) {
    case TEAM_NONE: return 0xFFFFFFFFu;
    case TEAM_AXIS: return (1u << TEAM_ALLIES) | (1u << TEAM_THREE);
    case TEAM_ALLIES: return (1u << TEAM_AXIS) | (1u << TEAM_THREE);
    case TEAM_THREE: return (1u << TEAM_AXIS) | (1u << TEAM_ALLIES);
    default: return 0;
  }
}

void Sentient_ClearAll() {
  for (Sentient& s : g_sentients)
    if (s.inUse && s.ent && s.ent->sentient == &s) s.ent->sentient = nullptr;
  // The back pointers of the entities go first, since the table that leads to them is wiped here.
  std::memset(g_sentients, 0, sizeof(g_sentients));
  std::memset(g_handles, 0, sizeof(g_handles));
  // A plain memset would not do, because an empty record has ENTITYNUM_NONE as its ground entity.
  for (auto& row : g_knowledge)
    for (SentientInfo& info : row) clearInfo(&info);
}

void Sentient_InitGame() {
  Sentient_ClearAll();
  ThreatBias_Init();
}

// Returns a slot that is in use but has no entity; Sentient_Init ties it to one. Null means that
// the table is full, or that the script limit is reached with nothing to evict.
Sentient* Sentient_Alloc(int32_t kind) {
  if (kind == SENTIENT_SCRIPT || kind == SENTIENT_SCRIPT_EVICTABLE) {
    uint32_t scripted = 0;
    // The script limit covers both script kinds, but only sentients allocated as evictable can
    // make room.
    for (const Sentient& s : g_sentients) scripted += s.inUse && isScriptSentient(s);
    if (scripted >= MAX_SCRIPT_SENTIENTS) {
      Sentient* victim = nullptr;
      // The victim is the first evictable one in slot order, not the oldest.
      for (Sentient& s : g_sentients)
        if (s.inUse && s.evictable) {
          victim = &s;
          break;
        }
      if (victim == nullptr) return nullptr;
      Sentient_Free(victim);
    }
  }
  for (Sentient& s : g_sentients) {
    if (s.inUse) continue;
    std::memset(&s, 0, sizeof(s));
    s.inUse = 1;
    s.evictable = kind == SENTIENT_SCRIPT_EVICTABLE;
    // Clears what this slot knows of others. What others knew of its previous owner was cleared
    // when that one was freed.
    for (SentientInfo& info : g_knowledge[Sentient_Slot(&s)]) clearInfo(&info);
    clearHandles(Sentient_Slot(&s));
    Actor_ResetSuppression(&s);
    return &s;
  }
  return nullptr;
}

void Sentient_Init(Sentient* s, GameEntity* ent, int32_t team) {
  s->ent = ent;
  // Set before the team, because Sentient_SetTeam tells the actor only if this pointer is in
  // place.
  s->actor = ent->actor;
  ent->sentient = s;
  Sentient_SetTeam(s, team);
  s->maxvisibledist = 8192.0f;
  s->attackeraccuracy = 1.0f;
  s->threatbias = 0;
  s->threatbiasgroup = 0;
  s->prevnode = nullptr;
  s->useorcaavoidance = 0;
  s->reciprocality = 0.0f;
  s->avoidanceboundshalfsize[0] = 360.0f;
  s->avoidanceboundshalfsize[1] = 360.0f;
  s->avoidanceboundshalfsize[2] = 120.0f;
  std::memcpy(s->startOrigin, ent->currentOrigin, sizeof(s->startOrigin));
  // Sentient_ForEntity finds the sentient through this number; zero means none.
  if (AiEntityState* st = AI_GetEntityState(ent->number)) st->sentientSlot = uint8_t(Sentient_Slot(s) + 1);
}

// The sentient keeps its slot, entity and handles, so it can still be looked up; only
// Sentient_Free gives those up.
void Sentient_SetDead(Sentient* s) {
  // Dropping the enemy first takes this sentient off the enemy's attacker count.
  Sentient_SetEnemy(s, nullptr, false);
  if (s->node) Path_ReleaseNode(s, 0);
  // Its bullets stop suppressing anyone, before its team changes.
  Actor_StopSuppressingEnemies(s);
  Sentient_SetTeam(s, TEAM_DEAD);
  everyoneForgets(s);
}

void Sentient_Free(Sentient* s) {
  if (!s->inUse) return;
  // Comes before the entity is untied: with the slot number already zero, Sentient_ForEntity would
  // no longer match, and others would keep this one as their enemy.
  Sentient_SetDead(s);
  if (s->ent) {
    if (AiEntityState* st = AI_GetEntityState(s->ent->number)) st->sentientSlot = 0;
    if (s->ent->sentient == s) s->ent->sentient = nullptr;
  }
  clearHandles(Sentient_Slot(s));
  for (SentientInfo& info : g_knowledge[Sentient_Slot(s)]) clearInfo(&info);
  std::memset(s, 0, sizeof(*s));
}

Sentient* Sentient_ForEntity(const GameEntity* ent) {
  if (ent == nullptr) return nullptr;
  const AiEntityState* st = AI_GetEntityState(ent->number);
  if (st == nullptr || st->sentientSlot == 0) return nullptr;
  Sentient* s = &g_sentients[st->sentientSlot - 1];
  // The entity is compared as well, so a slot number left over from an earlier owner does not lead
  // to the slot's new sentient.
  return s->inUse && s->ent == ent ? s : nullptr;
}

// Checks only the range: a free slot is returned too, so the caller has to look at inUse.
Sentient* Sentient_BySlot(uint32_t slot) { return slot < MAX_SENTIENTS ? &g_sentients[slot] : nullptr; }
uint32_t Sentient_Slot(const Sentient* s) { return uint32_t(s - g_sentients); }

// Continues from the slot of s without reading s itself, so a loop may free the sentient it has
// just been given. Teams outside 0 to 31 are skipped, as they have no bit in the mask.
Sentient* Sentient_Next(const Sentient* s, uint32_t teamMask) {
  for (uint32_t i = s ? Sentient_Slot(s) + 1 : 0; i < MAX_SENTIENTS; ++i) {
    Sentient& c = g_sentients[i];
    if (c.inUse && c.team >= 0 && c.team < 32 && (teamMask >> c.team & 1u)) return &c;
  }
  return nullptr;
}

Sentient* Sentient_First(uint32_t teamMask) { return Sentient_Next(nullptr, teamMask); }

void Sentient_SetTeam(Sentient* s, int32_t team) {
  s->team = team;
  if (s->actor && AI_GetActorHooks().teamChanged) AI_GetActorHooks().teamChanged(s->actor, team);
}

GameEntity* Sentient_GetEnemy(const Sentient* s) { return handleEntity(s->enemy); }

void Sentient_ForgetSentient(Sentient* observer, const Sentient* gone) {
  Sentient_Forget(observer, gone);
  if (observer->actor && AI_GetActorHooks().forgetSentient) AI_GetActorHooks().forgetSentient(observer->actor, gone);
  // The list below holds entity numbers, so without an entity there is nothing to look for. Zero
  // marks an empty entry.
  if (gone->ent == nullptr) return;
  for (uint32_t& e : observer->recentEntities)
    if (e == gone->ent->number) e = 0;
}

// Keeps three things in step: the enemy handle, the attacker counts of the old and new enemy, and
// the time at which the choice settles. Setting the same enemy again changes no count and sends no
// notify, but may announce a settled choice.
void Sentient_SetEnemy(Sentient* s, GameEntity* enemy, bool notify, bool forgetPosition) {
  const int32_t now = G_GetTime();
  GameEntity* current = Sentient_GetEnemy(s);
  if (current) {
    // A choice that settled is announced once, when the next one is made.
    if (notify && s->enemySettleTime && now >= s->enemySettleTime) {
      broadcastNewEnemy(s);
      s->enemySettleTime = 0;
    }
    if (current == enemy) return;
    if (Sentient* cs = Sentient_ForEntity(current)) {
      // A choice replaced before it settled is announced now; zeroing the time keeps it from being
      // announced twice.
      if (notify && s->enemySettleTime) {
        broadcastNewEnemy(s);
        s->enemySettleTime = 0;
      }
      // Pairs with the increment below. Both need the entity's sentient to be found, so an enemy
      // must be dropped while it is still tied to its entity.
      --cs->attackerCount;
    }
  } else if (enemy == nullptr) {
    // Sentient_GetEnemy also gives null for an entity no longer in use, so the stored handle is
    // cleared although there seems to be no enemy. The script gets no notify on this way out.
    s->enemy = 0;
    if (s->actor && AI_GetActorHooks().enemyChanged)
      AI_GetActorHooks().enemyChanged(s->actor, nullptr, nullptr, forgetPosition);
    return;
  }
  if (Sentient* es = Sentient_ForEntity(enemy)) {
    ++es->attackerCount;
    // The choice settles after one second: an enemy set at 5000 is announced by the first
    // notifying call at 6000 or later.
    s->enemySettleTime = now + 1000;
  } else {
    s->enemySettleTime = 0;
  }
  EntHandle_SetEnt(&s->enemy, enemy);
  if (notify && s->ent) Scr_Notify(s->ent, ScrString_InternConst("enemy"), 0);
  if (s->actor && AI_GetActorHooks().enemyChanged)
    AI_GetActorHooks().enemyChanged(s->actor, enemy, current, forgetPosition);
}

void Sentient_GetOrigin(const Sentient* s, float* out) { std::memcpy(out, s->ent->currentOrigin, 3 * sizeof(float)); }

// The actor's hook decides when there is one; otherwise a client's current view height or a fixed
// 64 is added to the origin. The entity must be set.
void Sentient_GetEyePosition(const Sentient* s, float* out) {
  if (s->actor && AI_GetActorHooks().eyePosition) {
    AI_GetActorHooks().eyePosition(s->actor, out);
    return;
  }
  Sentient_GetOrigin(s, out);
  if (s->ent->client) {
    out[2] += s->ent->client->ps.viewHeightCurrent;
  } else {
    out[2] += 64.0f;
  }
}

void Sentient_GetHeadPosition(const Sentient* s, float* out) {
  Sentient_GetOrigin(s, out);
  // The actor hook is not asked here, so an actor's head is taken as 56 above its origin whatever
  // its stance.
  out[2] += s->ent->client ? s->ent->client->ps.viewHeightCurrent : 56.0f;
}

float Sentient_GetEyeToTopOffset(const Sentient* s) {
  // Measured against a top at 70: a view height of 60 leaves 10 units.
  if (s->ent->client) return 70.0f - s->ent->client->ps.viewHeightCurrent;
  return s->actor ? 6.0f : 0.0f;
}

void Sentient_GetVelocity(const Sentient* s, float* out) {
  if (s->actor && AI_GetActorHooks().velocity) {
    AI_GetActorHooks().velocity(s->actor, out);
    return;
  }
  if (s->ent->client) {
    std::memcpy(out, s->ent->client->ps.velocity, 3 * sizeof(float));
    return;
  }
  out[0] = out[1] = out[2] = 0.0f;
}

// Writes midpoint and half sizes, six floats in all. The vehicle test comes first, so a vehicle
// uses its entity box even if it has a client or an actor. Whatever fits no case gets a box of
// size zero.
void Sentient_GetBounds(const Sentient* s, float* out6) {
  if (s->ent->eType == ET_VEHICLE) {
    std::memcpy(out6, &s->ent->box, sizeof(s->ent->box));
  } else if (s->ent->client) {
    bounds b;
    BG_GetPlayerBounds(&s->ent->client->ps, &b);
    std::memcpy(out6, &b, sizeof(b));
  } else if (s->actor) {
    if (AI_GetActorHooks().bounds) AI_GetActorHooks().bounds(s->actor, out6);
    else std::memcpy(out6, &s->ent->box, sizeof(s->ent->box));
  } else {
    std::memset(out6, 0, 6 * sizeof(float));
  }
}

float Sentient_GetAccuracyAtDistance(const Sentient* s, float distance) {
  if (s->actor && AI_GetActorHooks().weaponAccuracy) return AI_GetActorHooks().weaponAccuracy(s->actor, distance);
  if (distance <= 800.0f) return 2.5f;
  if (distance >= 2000.0f) return 0.5f;
  // Falls in a straight line between the two limits and meets both: 2.5 at 800, 5 * (0.5 - 0.2) =
  // 1.5 at 1400, and 0.5 at 2000.
  return 5.0f * (0.5f - 0.4f * (distance - 800.0f) / 1200.0f);
}

PathNode* Sentient_GetEnemyNearestNode(Sentient* s) {
  Sentient* enemy = Sentient_ForEntity(Sentient_GetEnemy(s));
  return enemy ? Sentient_GetNearestNode(enemy) : nullptr;
}

bool Sentient_NearestNodeFlagged(const Sentient* s) {
  // Reads only the cache and starts no search, so an invalidated nearest node counts as not
  // flagged.
  return s->nearestValid && s->nearestNode && (s->nearestNode->spawnflags & PNF_NEAREST_FLAGGED);
}

bool Sentient_EnemyNodeFlagged(const Sentient* s) {
  const Sentient* enemy = Sentient_ForEntity(Sentient_GetEnemy(s));
  return enemy && Sentient_NearestNodeFlagged(enemy);
}

bool Sentient_IsIgnoredBy(const Sentient* self, const Sentient* other) {
  if (other->ignoreme) return true;
  if (other->ent && (other->ent->flags & FL_NOTARGET)) return true;
  // The bias is looked up from the group of other toward the group of self; the two arguments are
  // not interchangeable.
  return ThreatBias_Get(other->threatbiasgroup, self->threatbiasgroup) == THREAT_BIAS_IGNORE;
}

// ======== nearest node ========

namespace {
// The nearest-node query a sentient makes from where it stands.
PathNearestQuery nearestNodeQuery(const Sentient* s, const PathPlanes* planes) {
  PathNearestQuery q{};
  // Points at the live origin instead of a copy, so the query is good only while the entity exists
  // and describes wherever it stands when used.
  q.origin = s->ent->currentOrigin;
  q.traceMask = s->ent->clipmask ? s->ent->clipmask : PATH_TRACE_MASK;
  q.kindMask = PATH_KINDS_ALL_BUT_ERROR;
  q.radius = PATH_NEAREST_RADIUS;
  q.planes = planes;
  q.box = STANDING_BOX;
  q.referenceEntity = s->ent->number;
  q.allowFallback = 1;
  return q;
}
}  // namespace

PathNode* Sentient_GetNearestNode(Sentient* s) {
  if (s->nearestValid) return s->nearestNode;
  PathNodeHit work[PATH_NEAREST_CANDIDATES];
  const PathNearestQuery q = nearestNodeQuery(s, nullptr);
  int32_t candidates = 0;
  PathNode* node = Path_FindNearestNode(&q, work, PATH_NEAREST_CANDIDATES, &candidates);
  if (node) {
    s->nearestNode = node;
    s->nearestIsFallback = 0;
  } else {
    // With no good node, the first candidate stands in, unless the sentient accepts only good
    // nodes and still has an earlier one. With no candidates at all, the earlier node stays.
    if (candidates > 0 && !(s->onlygoodnearestnodes && s->nearestNode)) s->nearestNode = work[0].node;
    s->nearestIsFallback = 1;
  }
  // A failed search is cached too, so it is not repeated on each call but only after
  // Sentient_InvalidateNearestNode.
  s->nearestValid = 1;
  return s->nearestNode;
}

PathNode* Sentient_GetNearestNodeInPlanes(Sentient* s, const PathPlanes* planes) {
  if (planes == nullptr || planes->count < 1) return Sentient_GetNearestNode(s);
  PathNodeHit work[PATH_NEAREST_CANDIDATES];
  const PathNearestQuery q = nearestNodeQuery(s, planes);
  // The result is not cached, because it holds only for these planes and would mislead callers of
  // the general query.
  return Path_FindNearestNode(&q, work, PATH_NEAREST_CANDIDATES, nullptr);
}

void Sentient_InvalidateNearestNode(Sentient* s) { s->nearestValid = 0; }

bool Sentient_NearestNodeCheckDue(Sentient* s, bool force) {
  if (force) s->forceCheck = 1;
  // Spreads the checks over each second by entity number: entity 3 adds 150 and is due when the
  // time ends in 850, entity 4 when it ends in 800. The time has to land exactly on that value for
  // the check to happen.
  if ((int64_t(s->ent->number) * 50 + G_GetTime()) % 1000 != 0) return false;
  // A forced check waits here until the entity's turn comes. Without force, only a missing node or
  // one with no enabled links calls for a check.
  if (s->forceCheck) {
    s->forceCheck = 0;
    return true;
  }
  return s->nearestNode == nullptr || s->nearestNode->enabledLinkCount == 0;
}

void Sentient_GetKnownPosition(const Sentient* observer, const GameEntity* ent, int32_t minAgeMs, float* out) {
  const Sentient* other = Sentient_ForEntity(ent);
  if (other) {
    const SentientInfo* info = Sentient_GetInfo(observer, other);
    // The remembered position is used only once the record is older than minAgeMs; a fresher
    // record, or none at all, gives the entity's true position.
    if (info->knownTime > 0 && G_GetTime() - info->knownTime > minAgeMs) {
      SentientInfo_GetKnownPos(info, out);
      return;
    }
  }
  std::memcpy(out, ent->currentOrigin, 3 * sizeof(float));
}

// ======== movement services ========

namespace {
// Half size along x only, taken as the radius by the tests below.
float halfWidth(const Sentient* s) {
  float b[6];
  Sentient_GetBounds(s, b);
  return b[3];
}
}  // namespace

// Returns the nearest living sentient in a corridor along direction, which must have length 1 in
// the plane, because the dot products are used as distances.
GameEntity* Sentient_FindBlockerAhead(const Sentient* s, const float* direction, float maxDistance,
                                      const GameEntity* excluded, bool ignoreSameWay) {
  const GameEntity* enemy = Sentient_GetEnemy(s);
  const float* self = s->ent->currentOrigin;
  const float ownHalf = halfWidth(s);
  GameEntity* best = nullptr;
  float bestAhead = 0.0f;
  for (const Sentient& o : g_sentients) {
    GameEntity* ent = o.ent;
    if (!o.inUse || ent == nullptr || !ent->inUse || ent->eType == ET_INVISIBLE || ent == s->ent || ent->health <= 0 ||
        ent == excluded || ent == enemy)
      continue;
    const float d[3] = {ent->currentOrigin[0] - self[0], ent->currentOrigin[1] - self[1],
                        ent->currentOrigin[2] - self[2]};
    if (std::fabs(d[2]) > 36.0f) continue;
    const float ahead = d[0] * direction[0] + d[1] * direction[1];
    // Slightly behind still counts, so a sentient standing right beside or overlapping this one is
    // found.
    if (ahead < -10.0f || ahead > maxDistance) continue;
    if (ignoreSameWay) {
      float v[3];
      Sentient_GetVelocity(&o, v);
      const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1]);
      // 0.7 is the cosine of about 45 degrees: whoever moves within that angle of the same
      // direction is not in the way.
      if (speed > 0.0f && (v[0] * direction[0] + v[1] * direction[1]) / speed > 0.7f) continue;
    }
    const float side = std::fabs(d[0] * -direction[1] + d[1] * direction[0]);
    // Two sentients with a half width of 15 collide when their centres pass within 33 units of
    // each other.
    if (side > ownHalf + halfWidth(&o) + 3.0f) continue;
    if (best == nullptr || ahead < bestAhead) {
      best = ent;
      bestAhead = ahead;
    }
  }
  return best;
}

// Aims past one side of the other sentient, then past the opposite side, and takes the first
// heading that the actor's move test accepts. direction changes only on success.
bool Sentient_FindSidestep(const Sentient* mover, const GameEntity* other, float* direction) {
  const Sentient* os = Sentient_ForEntity(other);
  if (os == nullptr) return false;
  const float* p = mover->ent->currentOrigin;
  float v[3];
  Sentient_GetVelocity(os, v);
  // Where the other will be in a tenth of a second decides the preferred side, so a crossing
  // sentient is passed behind.
  const float predicted[2] = {other->currentOrigin[0] + v[0] / 10.0f, other->currentOrigin[1] + v[1] / 10.0f};
  const float saved[2] = {direction[0], direction[1]};
  float d[2] = {direction[0], direction[1]};
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  if (len > 0.0f) {
    d[0] /= len;
    d[1] /= len;
  }
  const float rel[2] = {predicted[0] - p[0], predicted[1] - p[1]};
  // Step to the side the other is not on.
  float side[2];
  // The sign of the cross product tells the side: heading (1, 0) with the other at (10, -2) gives
  // -2, so the step goes to (0, 1).
  if (d[0] * rel[1] - d[1] * rel[0] < 0.0f) {
    side[0] = -d[1];
    side[1] = d[0];
  } else {
    side[0] = d[1];
    side[1] = -d[0];
  }
  const float offset = 1.2f * (halfWidth(mover) + halfWidth(os));
  float mv[3];
  Sentient_GetVelocity(mover, mv);
  // Tests half a second of movement but at least 80 units: speed 100 tests 80, speed 240 tests
  // 120.
  const float moveLength = std::max(80.0f, 0.5f * std::sqrt(mv[0] * mv[0] + mv[1] * mv[1]));
  for (const float sign : {1.0f, -1.0f}) {
    float c[2] = {other->currentOrigin[0] + sign * side[0] * offset - p[0],
                  other->currentOrigin[1] + sign * side[1] * offset - p[1]};
    const float cl = std::sqrt(c[0] * c[0] + c[1] * c[1]);
    if (cl <= 0.0f) continue;
    c[0] /= cl;
    c[1] /= cl;
    const float end[3] = {p[0] + c[0] * moveLength, p[1] + c[1] * moveLength, p[2]};
    // Without an actor or the hook nothing can be tested, and the sidestep fails.
    const bool moves = mover->actor && AI_GetActorHooks().moveTest ? AI_GetActorHooks().moveTest(mover->actor, p, end)
                                                                    : false;
    if (moves) {
      direction[0] = c[0];
      direction[1] = c[1];
      return true;
    }
  }
  direction[0] = saved[0];
  direction[1] = saved[1];
  return false;
}

// ======== knowledge ========

SentientInfo* Sentient_GetInfo(const Sentient* self, const Sentient* other) {
  return &g_knowledge[Sentient_Slot(self)][Sentient_Slot(other)];
}

void Sentient_UpdateKnowledge(Sentient* self, Sentient* other, uint8_t source) {
  SentientInfo* info = Sentient_GetInfo(self, other);
  info->knownTime = G_GetTime();
  // Positions ride on what the sentient stands on while that is linked.
  SentientInfo_SetKnownPos(info, other, other->ent->currentOrigin);
  // May run a node search for other when its cached node has been invalidated.
  info->knownNode = Sentient_GetNearestNode(other);
  info->source = source;
}

void SentientInfo_GetKnownPos(const SentientInfo* info, float* out) {
  const GameEntity* carrier = info->groundEntity < ENTITYNUM_WORLD ? G_GetEntity(info->groundEntity) : nullptr;
  // Once the carrier is gone or unlinked, the stored numbers are returned as they are, without a
  // transform.
  if (carrier == nullptr || !carrier->inUse || !(carrier->linkFlags & ENT_LINKED)) {
    std::memcpy(out, info->knownPos, 3 * sizeof(float));
    return;
  }
  Axis axis;
  AnglesToAxis(carrier->currentAngles, axis);
  const float* p = info->knownPos;
  // Turns the carrier's local offset into world space: with the carrier at yaw 90, a stored (10,
  // 0, 0) lies 10 units along world y from its origin.
  for (int k = 0; k < 3; ++k) out[k] = p[0] * axis[0][k] + p[1] * axis[1][k] + p[2] * axis[2][k] + carrier->currentOrigin[k];
}

void SentientInfo_SetVisible(SentientInfo* info, bool visible) {
  const int32_t now = G_GetTime();
  const int32_t previousCheck = info->lastCheckTime;
  info->visible = visible;
  info->lastCheckTime = now;
  if (!visible) return;
  // The two times are equal exactly when the previous check saw the target, so a long gap between
  // checks alone is no reacquisition. Last seen at 1000, checked without success at 5900 and seen
  // at 6000 is one, since 5000 exceeds 4000.
  if (previousCheck != info->lastSeenTime && now - info->lastSeenTime > 4000) info->reacquireTime = now;
  info->lastSeenTime = now;
}

// Clears only the record; Sentient_ForgetSentient also tells the actor and cleans the recent
// entities.
void Sentient_Forget(Sentient* self, const Sentient* other) { clearInfo(Sentient_GetInfo(self, other)); }
