// The sentient table, its knowledge records and the nearest-node cache.
#include "game/ai/sentient.h"

#include <cstring>

#include "bgame/bg_player.h"
#include "core/math/math_angles.h"
#include "game/ai/ai_entity.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/ai/suppression.h"
#include "game/ai/threat_bias.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "script/scr_stringlist.h"

namespace {

Sentient g_sentients[MAX_SENTIENTS];
// Row s: what sentient s knows of every slot.
SentientInfo g_knowledge[MAX_SENTIENTS][MAX_SENTIENTS];

constexpr float STANDING_BOX[6] = {0.0f, 0.0f, 36.0f, 15.0f, 15.0f, 36.0f};

bool isScriptSentient(const Sentient& s) { return s.actor == nullptr && (s.ent == nullptr || s.ent->client == nullptr); }

void clearInfo(SentientInfo* info) {
  std::memset(info, 0, sizeof(*info));
  info->groundEntity = uint16_t(ENTITYNUM_NONE);
}

GameEntity* handleEntity(EntHandle h) {
  GameEntity* ent = EntHandle_GetEnt(h);
  return ent && ent->inUse ? ent : nullptr;
}

void everyoneForgets(const Sentient* gone) {
  for (Sentient& other : g_sentients) {
    if (!other.inUse || &other == gone) continue;
    Sentient_Forget(&other, gone);
    if (Sentient_ForEntity(Sentient_GetEnemy(&other)) == gone) Sentient_SetEnemy(&other, nullptr, false);
    for (uint32_t& e : other.recentEntities)
      if (gone->ent && e == gone->ent->number) e = 0;
  }
}

}  // namespace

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
  std::memset(g_sentients, 0, sizeof(g_sentients));
  for (auto& row : g_knowledge)
    for (SentientInfo& info : row) clearInfo(&info);
}

void Sentient_InitGame() {
  Sentient_ClearAll();
  ThreatBias_Init();
}

Sentient* Sentient_Alloc(int32_t kind) {
  if (kind == SENTIENT_SCRIPT || kind == SENTIENT_SCRIPT_EVICTABLE) {
    uint32_t scripted = 0;
    for (const Sentient& s : g_sentients) scripted += s.inUse && isScriptSentient(s);
    if (scripted >= MAX_SCRIPT_SENTIENTS) {
      Sentient* victim = nullptr;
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
    for (SentientInfo& info : g_knowledge[Sentient_Slot(&s)]) clearInfo(&info);
    Actor_ResetSuppression(&s);
    return &s;
  }
  return nullptr;
}

void Sentient_Init(Sentient* s, GameEntity* ent, int32_t team) {
  s->ent = ent;
  s->team = team;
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
  if (AiEntityState* st = AI_GetEntityState(ent->number)) st->sentientSlot = uint8_t(Sentient_Slot(s) + 1);
}

void Sentient_Die(Sentient* s) {
  Sentient_SetEnemy(s, nullptr, false);
  if (s->node) Path_ReleaseNode(s, 0);
  // Its bullets stop suppressing anyone, before its team changes.
  Actor_StopSuppressingEnemies(s);
  s->team = TEAM_DEAD;
  everyoneForgets(s);
}

void Sentient_Free(Sentient* s) {
  if (!s->inUse) return;
  Sentient_Die(s);
  if (s->ent)
    if (AiEntityState* st = AI_GetEntityState(s->ent->number)) st->sentientSlot = 0;
  for (SentientInfo& info : g_knowledge[Sentient_Slot(s)]) clearInfo(&info);
  std::memset(s, 0, sizeof(*s));
}

Sentient* Sentient_ForEntity(const GameEntity* ent) {
  if (ent == nullptr) return nullptr;
  const AiEntityState* st = AI_GetEntityState(ent->number);
  if (st == nullptr || st->sentientSlot == 0) return nullptr;
  Sentient* s = &g_sentients[st->sentientSlot - 1];
  return s->inUse && s->ent == ent ? s : nullptr;
}

Sentient* Sentient_BySlot(uint32_t slot) { return slot < MAX_SENTIENTS ? &g_sentients[slot] : nullptr; }
uint32_t Sentient_Slot(const Sentient* s) { return uint32_t(s - g_sentients); }

Sentient* Sentient_Next(const Sentient* s, uint32_t teamMask) {
  for (uint32_t i = s ? Sentient_Slot(s) + 1 : 0; i < MAX_SENTIENTS; ++i) {
    Sentient& c = g_sentients[i];
    if (c.inUse && c.team >= 0 && c.team < 32 && (teamMask >> c.team & 1u)) return &c;
  }
  return nullptr;
}

Sentient* Sentient_First(uint32_t teamMask) { return Sentient_Next(nullptr, teamMask); }

void Sentient_SetTeam(Sentient* s, int32_t team) { s->team = team; }

GameEntity* Sentient_GetEnemy(const Sentient* s) { return handleEntity(s->enemy); }

void Sentient_SetEnemy(Sentient* s, GameEntity* enemy, bool notify) {
  GameEntity* current = Sentient_GetEnemy(s);
  if (current) {
    if (current == enemy) return;
    if (Sentient* cs = Sentient_ForEntity(current)) --cs->attackerCount;
  } else if (enemy == nullptr) {
    s->enemy = 0;
    return;
  }
  if (Sentient* es = Sentient_ForEntity(enemy)) {
    ++es->attackerCount;
    s->enemySettleTime = G_GetTime() + 1000;
  } else {
    s->enemySettleTime = 0;
  }
  EntHandle_SetEnt(&s->enemy, enemy);
  if (notify && s->ent) Scr_Notify(s->ent, ScrString_InternConst("enemy"), 0);
}

void Sentient_GetOrigin(const Sentient* s, float* out) { std::memcpy(out, s->ent->currentOrigin, 3 * sizeof(float)); }

void Sentient_GetEyePosition(const Sentient* s, float* out) {
  Sentient_GetOrigin(s, out);
  if (s->ent->client) {
    out[2] += s->ent->client->ps.viewHeightCurrent;
  } else {
    out[2] += 64.0f;
  }
}

void Sentient_GetHeadPosition(const Sentient* s, float* out) {
  Sentient_GetOrigin(s, out);
  out[2] += s->ent->client ? s->ent->client->ps.viewHeightCurrent : 56.0f;
}

float Sentient_GetEyeToTopOffset(const Sentient* s) {
  if (s->ent->client) return 70.0f - s->ent->client->ps.viewHeightCurrent;
  return s->actor ? 6.0f : 0.0f;
}

void Sentient_GetVelocity(const Sentient* s, float* out) {
  if (s->ent->client) {
    std::memcpy(out, s->ent->client->ps.velocity, 3 * sizeof(float));
    return;
  }
  out[0] = out[1] = out[2] = 0.0f;
}

void Sentient_GetBounds(const Sentient* s, float* out6) {
  if (s->ent->client) {
    bounds b;
    BG_GetPlayerBounds(&s->ent->client->ps, &b);
    std::memcpy(out6, &b, sizeof(b));
  } else if (s->actor) {
    std::memcpy(out6, &s->ent->box, sizeof(s->ent->box));
  } else {
    std::memset(out6, 0, 6 * sizeof(float));
  }
}

float Sentient_GetAccuracyAtDistance(const Sentient*, float distance) {
  if (distance <= 800.0f) return 2.5f;
  if (distance >= 2000.0f) return 0.5f;
  return 5.0f * (0.5f - 0.4f * (distance - 800.0f) / 1200.0f);
}

PathNode* Sentient_GetEnemyNearestNode(Sentient* s) {
  Sentient* enemy = Sentient_ForEntity(Sentient_GetEnemy(s));
  return enemy ? Sentient_GetNearestNode(enemy) : nullptr;
}

bool Sentient_NearestNodeFlagged(const Sentient* s) {
  return s->nearestValid && s->nearestNode && (s->nearestNode->spawnflags & PNF_NEAREST_FLAGGED);
}

bool Sentient_EnemyNodeFlagged(const Sentient* s) {
  const Sentient* enemy = Sentient_ForEntity(Sentient_GetEnemy(s));
  return enemy && Sentient_NearestNodeFlagged(enemy);
}

bool Sentient_IsIgnoredBy(const Sentient* self, const Sentient* other) {
  if (other->ignoreme) return true;
  return ThreatBias_Get(other->threatbiasgroup, self->threatbiasgroup) == THREAT_BIAS_IGNORE;
}

// ======== nearest node ========

PathNode* Sentient_GetNearestNode(Sentient* s) {
  if (s->nearestValid) return s->nearestNode;
  PathNodeHit work[PATH_NEAREST_CANDIDATES];
  PathNearestQuery q{};
  q.origin = s->ent->currentOrigin;
  q.traceMask = s->ent->clipmask ? s->ent->clipmask : PATH_TRACE_MASK;
  q.kindMask = PATH_KINDS_ALL_BUT_ERROR;
  q.radius = PATH_NEAREST_RADIUS;
  q.box = STANDING_BOX;
  q.referenceEntity = s->ent->number;
  q.allowFallback = 1;
  int32_t candidates = 0;
  PathNode* node = Path_FindNearestNode(&q, work, PATH_NEAREST_CANDIDATES, &candidates);
  if (node) {
    s->nearestNode = node;
    s->nearestIsFallback = 0;
  } else {
    if (candidates > 0 && !(s->onlygoodnearestnodes && s->nearestNode)) s->nearestNode = work[0].node;
    s->nearestIsFallback = 1;
  }
  s->nearestValid = 1;
  return s->nearestNode;
}

PathNode* Sentient_GetNearestNodeInPlanes(Sentient* s, const PathPlanes* planes) {
  if (planes == nullptr || planes->count < 1) return Sentient_GetNearestNode(s);
  PathNodeHit work[PATH_NEAREST_CANDIDATES];
  PathNearestQuery q{};
  q.origin = s->ent->currentOrigin;
  q.traceMask = s->ent->clipmask ? s->ent->clipmask : PATH_TRACE_MASK;
  q.kindMask = PATH_KINDS_ALL_BUT_ERROR;
  q.radius = PATH_NEAREST_RADIUS;
  q.planes = planes;
  q.box = STANDING_BOX;
  q.referenceEntity = s->ent->number;
  q.allowFallback = 1;
  return Path_FindNearestNode(&q, work, PATH_NEAREST_CANDIDATES, nullptr);
}

void Sentient_InvalidateNearestNode(Sentient* s) { s->nearestValid = 0; }

bool Sentient_NoteMove(Sentient* s, bool force) {
  if (force) s->forceCheck = 1;
  if ((int64_t(s->ent->number) * 50 + G_GetTime()) % 1000 != 0) return false;
  if (s->forceCheck) {
    s->forceCheck = 0;
    return true;
  }
  return s->nearestNode == nullptr || s->nearestNode->enabledLinkCount == 0;
}

// ======== knowledge ========

SentientInfo* Sentient_GetInfo(const Sentient* self, const Sentient* other) {
  return &g_knowledge[Sentient_Slot(self)][Sentient_Slot(other)];
}

void Sentient_UpdateKnowledge(Sentient* self, Sentient* other, uint8_t source) {
  SentientInfo* info = Sentient_GetInfo(self, other);
  info->knownTime = G_GetTime();
  // Positions ride on what the sentient stands on while that is linked.
  const uint16_t ground = other->ent->client ? other->ent->groundEntityNum : uint16_t(ENTITYNUM_NONE);
  const GameEntity* carrier = ground < ENTITYNUM_WORLD ? G_GetEntity(ground) : nullptr;
  if (carrier && carrier->inUse && (carrier->linkFlags & ENT_LINKED)) {
    Axis axis;
    AnglesToAxis(carrier->currentAngles, axis);
    const float* p = other->ent->currentOrigin;
    const float d[3] = {p[0] - carrier->currentOrigin[0], p[1] - carrier->currentOrigin[1],
                        p[2] - carrier->currentOrigin[2]};
    for (int r = 0; r < 3; ++r) info->knownPos[r] = d[0] * axis[r][0] + d[1] * axis[r][1] + d[2] * axis[r][2];
    info->groundEntity = ground;
  } else {
    std::memcpy(info->knownPos, other->ent->currentOrigin, sizeof(info->knownPos));
    info->groundEntity = uint16_t(ENTITYNUM_NONE);
  }
  info->knownNode = Sentient_GetNearestNode(other);
  info->source = source;
}

void SentientInfo_GetKnownPos(const SentientInfo* info, float* out) {
  const GameEntity* carrier = info->groundEntity < ENTITYNUM_WORLD ? G_GetEntity(info->groundEntity) : nullptr;
  if (carrier == nullptr || !carrier->inUse || !(carrier->linkFlags & ENT_LINKED)) {
    std::memcpy(out, info->knownPos, 3 * sizeof(float));
    return;
  }
  Axis axis;
  AnglesToAxis(carrier->currentAngles, axis);
  const float* p = info->knownPos;
  for (int k = 0; k < 3; ++k) out[k] = p[0] * axis[0][k] + p[1] * axis[1][k] + p[2] * axis[2][k] + carrier->currentOrigin[k];
}

void SentientInfo_SetVisible(SentientInfo* info, bool visible) {
  const int32_t now = G_GetTime();
  const int32_t previousCheck = info->lastCheckTime;
  info->visible = visible;
  info->lastCheckTime = now;
  if (!visible) return;
  if (previousCheck != info->lastSeenTime && now - info->lastSeenTime > 4000) info->reacquireTime = now;
  info->lastSeenTime = now;
}

void Sentient_Forget(Sentient* self, const Sentient* other) { clearInfo(Sentient_GetInfo(self, other)); }
