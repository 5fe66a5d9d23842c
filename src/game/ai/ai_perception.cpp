// Knowledge records and the perception pass.
#include "game/ai/ai_perception.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/math_angles.h"
#include "game/ai/ai_perception_dvars.h"
#include "game/ai/ai_sight.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/g_public.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"

namespace {

// Maintains what each actor knows about other sentients and decides which enemies it looks for
// next. The perception pass collects enemies, ranks them by how long they have gone unchecked
// against their distance, and runs sight checks until one costs a trace. A positive sighting goes
// through the visibility recorder into the known-position update, which first tests for a surprise
// reaction against the old record, then overwrites it and notifies script. A knownTime of 0 means
// never known. Positions may be stored relative to a moving carrier, so they are read back through
// SentientInfo_GetKnownPos.
ActorPerception g_perception[ACTOR_MAX_COUNT];

float dot2(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1]; }

void clearRecord(SentientInfo* info) {
  std::memset(info, 0, sizeof(*info));
  // Zero is a valid entity number, so a zeroed record would seem to stand on entity 0; the none
  // value marks the position as world space.
  info->groundEntity = uint16_t(ENTITYNUM_NONE);
}

// What the sentient stands on: an actor's ground entity, a player's.
uint16_t groundOf(const Sentient* s) {
  if (s->actor) return s->actor->motion.groundEntNum;
  if (s->ent && s->ent->client) return s->ent->groundEntityNum;
  return uint16_t(ENTITYNUM_NONE);
}

bool knownWithin(const SentientInfo* info, int32_t ms) {
  // The test for a positive time keeps never-known records out. Early in a level, at time 3000
  // with a window of 5000, a record of 0 would otherwise look 3000 old and pass.
  return info->knownTime > 0 && G_GetTime() - info->knownTime < ms;
}

}  // namespace

ActorPerception* Actor_GetPerception(const Actor* actor) {
  const int32_t slot = Actor_GetSlotIndex(actor);
  return &g_perception[slot >= 0 && slot < ACTOR_MAX_COUNT ? slot : 0];
}

void Actor_ClearPerception(const Actor* actor) {
  ActorPerception* p = Actor_GetPerception(actor);
  *p = ActorPerception{};
  p->eyeTime = -1;
  p->muzzleTime = -1;
  for (OtherThreat& t : p->otherThreats) t.ent = 0;
}

// ---- knowledge records ----

SentientInfo* Actor_GetSentientInfo(const Sentient* self, const Sentient* other) { return Sentient_GetInfo(self, other); }

void SentientInfo_SetKnownPos(SentientInfo* info, const Sentient* sentient, const float* pos) {
  const uint16_t ground = groundOf(sentient);
  // Only ordinary entities can be carriers; the world and the none value fail this comparison.
  const GameEntity* carrier = ground < ENTITYNUM_WORLD ? G_GetEntity(ground) : nullptr;
  if (carrier && carrier->inUse && (carrier->linkFlags & ENT_LINKED)) {
    Axis axis;
    AnglesToAxis(carrier->currentAngles, axis);
    const float d[3] = {pos[0] - carrier->currentOrigin[0], pos[1] - carrier->currentOrigin[1],
                        pos[2] - carrier->currentOrigin[2]};
    // Projecting the offset onto the carrier's axes gives local coordinates, so the remembered
    // spot travels and turns with the carrier. With a carrier at (100, 0, 0) turned to yaw 90, the
    // point (100, 50, 0) is stored as (50, 0, 0).
    for (int r = 0; r < 3; ++r) info->knownPos[r] = d[0] * axis[r][0] + d[1] * axis[r][1] + d[2] * axis[r][2];
    info->groundEntity = ground;
  } else {
    std::memcpy(info->knownPos, pos, sizeof(info->knownPos));
    // Must be reset along with the position, or world coordinates would later be read as an offset
    // from the previous carrier.
    info->groundEntity = uint16_t(ENTITYNUM_NONE);
  }
}

void Actor_NotifyKnownEvent(Actor* actor, const GameEntity* ent, const float* pos, uint8_t source, int32_t time) {
  if (!actor->ent || !scr_const.known_event) return;
  // Without a running script system there is no stack to take the values.
  if (!Scr_IsSystemActive()) {
    Scr_Notify(actor->ent, scr_const.known_event, 0);
    return;
  }
  Scr_AddVector(pos);
  Scr_AddInt(time);
  Scr_AddInt(source);
  // The notify below announces four values, so a missing entity still has to push an undefined to
  // keep the count right.
  if (ent) Scr_AddEntity(ent);
  else Scr_AddUndefined();
  Scr_Notify(actor->ent, scr_const.known_event, 4);
}

void Actor_UpdateKnownPos(Actor* actor, Sentient* sentient, uint8_t source) {
  if (!actor->sentient || !sentient->ent) return;
  // Has to run before the record is written: it compares the sentient's present origin with the
  // old known position and age, which the lines below replace.
  Actor_CheckNewEnemyReaction(actor, sentient);
  SentientInfo* info = Sentient_GetInfo(actor->sentient, sentient);
  const int32_t now = G_GetTime();
  info->knownTime = now;
  SentientInfo_SetKnownPos(info, sentient, sentient->ent->currentOrigin);
  info->knownNode = Sentient_GetNearestNode(sentient);
  info->source = source;
  Actor_NotifyKnownEvent(actor, sentient->ent, sentient->ent->currentOrigin, source, now);
}

void Actor_RecordAttack(Actor* actor, const GameEntity* attacker) {
  const Sentient* s = Sentient_ForEntity(attacker);
  if (!actor->sentient || !s || s == actor->sentient) return;
  // Only the attack time changes; being hurt does not by itself reveal where the attacker is.
  Sentient_GetInfo(actor->sentient, s)->attackTime = G_GetTime();
}

void Actor_LearnStalePos(Actor* actor, Sentient* sentient, const float* pos, uint8_t source) {
  if (!actor->sentient) return;
  SentientInfo* info = Sentient_GetInfo(actor->sentient, sentient);
  const int32_t now = G_GetTime();
  // A record still within AI_KNOWN_MS is kept, so a reported point never overwrites fresher
  // knowledge.
  if (now - info->knownTime <= AI_KNOWN_MS) return;
  info->knownTime = now;
  SentientInfo_SetKnownPos(info, sentient, pos);
  // The position is the caller's point, not necessarily where the sentient stands, so no node is
  // claimed for it. Actor_GetKnownNode then returns null although the sentient counts as known.
  info->knownNode = nullptr;
  info->source = source;
  Actor_NotifyKnownEvent(actor, sentient->ent, pos, source, now);
}

void Actor_RecordVisibility(Actor* actor, GameEntity* ent, SentientInfo* info, bool visible) {
  // Read before the setter overwrites it, since the script notify and alert level below depend on
  // the change from hidden to visible. An enemy that stays in view does not trigger them again.
  const bool wasVisible = info->visible != 0;
  SentientInfo_SetVisible(info, visible);
  if (!visible) return;
  if (!wasVisible && actor->sentient && ent == Sentient_GetEnemy(actor->sentient)) {
    if (scr_const.enemy_visible && actor->ent) Scr_Notify(actor->ent, scr_const.enemy_visible, 0);
    actor->alertlevel = 3;
  }
  if (!Actor_IsUsingTurret(actor)) info->enemyDelayTime = 0;
  if (Sentient* s = Sentient_ForEntity(ent)) Actor_UpdateKnownPos(actor, s, AI_KNOWN_SEEN);
}

void Actor_CheckNewEnemyReaction(Actor* actor, Sentient* sentient) {
  if (!actor->sentient || !sentient->ent || !actor->ent) return;
  SentientInfo* info = Sentient_GetInfo(actor->sentient, sentient);
  const int32_t now = G_GetTime();
  // A reaction already pending is not replaced, and an actor does not react during its first 2000
  // ms after spawning.
  if (info->reactionPending || now - actor->ent->spawnTime < 2000) return;
  if ((actor->combatmode == 2 || actor->combatmode == 3) && !Actor_CanSeeSentientCached(actor, sentient, 250)) return;
  const float* so = sentient->ent->currentOrigin;
  const float* ao = actor->ent->currentOrigin;
  const float d[3] = {so[0] - ao[0], so[1] - ao[1], so[2] - ao[2]};
  const float surprise = sentient->surprisedbymedistsq;
  // The surprise distance is measured in three dimensions and, when met, bypasses the actor's own
  // horizontal radius and 80-unit height limit. With a value of 10000, an enemy 90 units straight
  // above passes (8100). Zero turns this shortcut off.
  if (!(surprise != 0.0f && d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= surprise)) {
    if (d[0] * d[0] + d[1] * d[1] > actor->newenemyreactiondistsq || std::fabs(d[2]) > 80.0f) return;
  }
  // The helper compares with less-than, so the added 1 makes an age of exactly AI_KNOWN_MS count
  // as recent.
  const bool recentlyKnown = knownWithin(info, AI_KNOWN_MS + 1);
  // An unaware actor without recent knowledge reacts straight away. An alert or informed one
  // reacts only if the sentient is more than 256 units from where it was believed to be, or was
  // never known, and is also behind the actor.
  if (actor->alertlevel >= 2 || recentlyKnown) {
    if (info->knownTime > 0) {
      float known[3];
      SentientInfo_GetKnownPos(info, known);
      const float k[3] = {so[0] - known[0], so[1] - known[1], so[2] - known[2]};
      if (k[0] * k[0] + k[1] * k[1] + k[2] * k[2] <= 256.0f * 256.0f) return;
    }
    Axis axis;
    AnglesToAxis(actor->ent->currentAngles, axis);
    // The dot product of facing and direction is negative only behind the actor. Facing +x, an
    // offset of (-100, 50) gives -100 and reacts, while (0, 200) gives 0 and does not.
    if (dot2(axis[0], d) >= 0.0f) return;
  }
  info->reactionPending = 1;
  std::memcpy(actor->reactiontargetpos, so, sizeof(actor->reactiontargetpos));
}

PathNode* Actor_GetKnownNode(const Actor* actor, const GameEntity* ent) {
  const Sentient* s = Sentient_ForEntity(ent);
  if (!s || !actor->sentient) return nullptr;
  const SentientInfo* info = Sentient_GetInfo(actor->sentient, s);
  return info->knownTime >= 1 ? info->knownNode : nullptr;
}

void Actor_UpdateLastEnemySightPos(Actor* actor) {
  if (!actor->sentient) return;
  const Sentient* enemy = Sentient_ForEntity(Sentient_GetEnemy(actor->sentient));
  if (!enemy) return;
  const SentientInfo* info = Sentient_GetInfo(actor->sentient, enemy);
  // Only a sighting made at the current game time counts, because the eye position taken below is
  // the present one. In other cases the last stored position stays.
  if (!info->visible || info->lastSeenTime != G_GetTime()) return;
  actor->hasLastEnemySightPos = 1;
  Sentient_GetEyePosition(enemy, actor->lastenemysightpos);
}

bool Actor_IsKnowledgeStale(const Actor* actor, const Sentient* sentient) {
  const SentientInfo* info = Sentient_GetInfo(actor->sentient, sentient);
  // The actor must have a sentient here; the caller ensures it. A sentient never known counts as
  // stale.
  return info->knownTime < 1 || G_GetTime() - info->knownTime >= AI_STALE_MS;
}

bool Actor_IsEnemyKnown(const Actor* actor) {
  if (!actor->sentient) return false;
  const Sentient* enemy = Sentient_ForEntity(Sentient_GetEnemy(actor->sentient));
  if (!enemy) return false;
  const SentientInfo* info = Sentient_GetInfo(actor->sentient, enemy);
  return info->knownTime != 0 && G_GetTime() - info->knownTime < AI_KNOWN_MS;
}

bool Actor_IsSentientKnown(const Actor* actor, Sentient* sentient, bool extend) {
  const SentientInfo* info = Sentient_GetInfo(actor->sentient, sentient);
  if (knownWithin(info, AI_KNOWN_MS)) return true;
  // With extend, knowledge that has run out still holds while the sentient is within 64 units of
  // its remembered position and the two path nodes see each other. A never-known record has no
  // position to extend.
  if (!extend || info->knownTime <= 0 || !sentient->ent) return false;
  float known[3];
  SentientInfo_GetKnownPos(info, known);
  const float* o = sentient->ent->currentOrigin;
  const float d[3] = {o[0] - known[0], o[1] - known[1], o[2] - known[2]};
  if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > 64.0f * 64.0f) return false;
  // The node the actor already holds is preferred, and the nearest-node search is only the
  // fallback. If either side has no node, the result is false.
  PathNode* mine = actor->sentient->node ? actor->sentient->node : Sentient_GetNearestNode(actor->sentient);
  PathNode* theirs = Sentient_GetNearestNode(sentient);
  return mine && theirs && Path_NodesVisible(mine, theirs);
}

void Actor_ForgetSentientKnowledge(Actor* actor, const Sentient* sentient) {
  if (!actor->sentient) return;
  // Wipes the whole record, including attack time, threat sight and any pending reaction, so the
  // sentient can surprise this actor again.
  clearRecord(Sentient_GetInfo(actor->sentient, sentient));
  if (sentient->ent && Sentient_GetEnemy(actor->sentient) == sentient->ent)
    Sentient_SetEnemy(actor->sentient, nullptr, true, true);
  if (actor->ent && sentient->ent && actor->ent->lookAtEntNum == sentient->ent->number)
    actor->ent->lookAtEntNum = static_cast<uint16_t>(ENTITYNUM_NONE);
}

// ---- the perception pass ----

void Actor_UpdateThreatSightDelay(Actor* actor, SentientInfo* info, float distance) {
  const AiPerceptionDvars& d = ai_perceptionDvars;
  float v = info->threatSight;
  if (info->visible) {
    const float distMin = AI_DvarFloat(d.ai_threatSightDelayDistMin, 300.0f);
    // Closer than the minimum distance, a visible threat is recognised in a single step, as 1 is
    // the full value.
    if (distance < distMin) {
      v += 1.0f;
    } else {
      const float distMax = AI_DvarFloat(d.ai_threatSightDelayDistMax, 1500.0f);
      const float span = distMax - distMin;
      // When the two distances leave no span, the far rate is used and the division by zero is
      // avoided.
      float t = span > 0.0f ? (distance - distMin) / span : 1.0f;
      t = std::clamp(t, 0.0f, 1.0f);
      const float rateMin = AI_DvarFloat(d.ai_threatSightDelayRateMin, 0.5f);
      const float rateMax = AI_DvarFloat(d.ai_threatSightDelayRateMax, 0.125f);
      // The rates are per second and 0.05 is the step length. With the fallback numbers, a
      // distance of 900 gives t 0.5 and rate 0.3125, so 0.015625 a step and 64 steps to full.
      v += (rateMin + (rateMax - rateMin) * t) * 0.05f;
    }
  } else if (actor->threatsightdelayfalloff) {
    v -= AI_DvarFloat(d.ai_threatSightDelayFalloff, 0.25f) * 0.05f;
  }
  // Float sums of the per-step rates fall a hair short of 1 (40 steps of
  // 0.025 at the near distance); within that rounding the threat is full,
  // so recognition takes the whole number of steps its rate gives.
  if (v > 1.0f - 1.0e-5f) v = 1.0f;
  info->threatSight = std::clamp(v, 0.0f, 1.0f);
}

void Actor_UpdateHighlyAware(Actor* actor, const PerceptionEntry* list, int32_t count) {
  const float radiusSq = actor->highlyawareradius * actor->highlyawareradius;
  for (int32_t i = 0; i < count; ++i) {
    if (!(list[i].distSq < radiusSq)) break;
    Actor_UpdateKnownPos(actor, list[i].sentient, AI_KNOWN_HIGHLY_AWARE);
  }
}

void Actor_UpdatePerception(Actor* actor) {
  if (!actor->sentient || !actor->ent) return;
  const uint32_t mask = Sentient_EnemyMask(actor->sentient->team);
  if (!mask) return;
  PerceptionEntry list[MAX_SENTIENTS];
  int32_t count = 0;
  const int32_t now = G_GetTime();
  const float* origin = actor->ent->currentOrigin;
  for (Sentient* s = Sentient_First(mask); s; s = Sentient_Next(s, mask)) {
    if (s == actor->sentient || !s->ent || s->ent->eType == ET_INVISIBLE) continue;
    const float* o = s->ent->currentOrigin;
    const float d[3] = {o[0] - origin[0], o[1] - origin[1], o[2] - origin[2]};
    const float dSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Skips a sentient at exactly the actor's origin, because the priority divides by the
    // distance.
    if (dSq == 0.0f) continue;
    SentientInfo* info = Sentient_GetInfo(actor->sentient, s);
    const float dist = std::sqrt(dSq);
    // The first 100 ms after a check earn no priority. Checked 600 ms ago at 500 units gives 500 /
    // 500 = 1, while 300 ms ago at 100 units gives 200 / 100 = 2 and goes first.
    const int32_t age = std::max(0, now - info->lastCheckTime - 100);
    list[count++] = PerceptionEntry{s, static_cast<float>(age) / dist, dSq};
    // Runs for each candidate on each pass, whether or not its sight check gets a turn below, so
    // it uses the visibility left by earlier checks.
    if (actor->threatsightdelayenabled) Actor_UpdateThreatSightDelay(actor, info, dist);
  }
  // Highest priority first. The stable sort keeps equal entries, such as several at 0, in the
  // order of the sentient walk.
  std::stable_sort(list, list + count,
                   [](const PerceptionEntry& a, const PerceptionEntry& b) { return a.priority > b.priority; });
  const uint32_t traces = Actor_GetSightTraceCount(actor);
  for (int32_t i = 0; i < count; ++i) {
    const SentientInfo* info = Sentient_GetInfo(actor->sentient, list[i].sentient);
    // 262144 is 512 squared. Beyond that distance a check is repeated only after sightlatency has
    // passed; nearer sentients may be checked again as soon as time has advanced.
    const int32_t latency = list[i].distSq > 262144.0f ? actor->sightlatency : 0;
    if (info->lastCheckTime == 0 || now - info->lastCheckTime > latency) Actor_CanSeeEntity(actor, list[i].sentient->ent);
    // The actor is tested again after each candidate, since the next turn reads its sentient's
    // record.
    if (!actor->inUse || !actor->sentient) return;
    // The count moves only when a check really traced, so the pass ends after the first candidate
    // that cost a trace, while those settled without one let the loop go on.
    if (Actor_GetSightTraceCount(actor) != traces) break;
  }
  if (actor->highlyawareradius != 0.0f) Actor_UpdateHighlyAware(actor, list, count);
}
