// Enemy selection and threat scoring.
#include "game/ai/actor_enemy.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/ai/actor.h"
#include "game/ai/actor_state.h"
#include "game/ai/ai_perception.h"
#include "game/ai/ai_sight.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/ai/sentient.h"
#include "game/ai/suppression.h"
#include "game/ai/threat_bias.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_random.h"

namespace {

// Threats whose distances differ by less than this ratio count as one.
constexpr float SAME_DIST_LOW = 0.7f;
// The reciprocal of the lower bound (1 / 0.7), so sameThreat gives the same answer whichever of
// the two distances is divided by the other.
constexpr float SAME_DIST_HIGH = 1.4285715f;
// Cosine of about 30 degrees; both directions must have unit length for the dot product to be
// compared with it.
constexpr float SAME_DIR_DOT = 0.866f;

int32_t topState(const Actor* a) { return a->stateStack[a->stateLevel]; }

// A zero attackTime counts as no attack at all; without that test every sentient would pass as a
// recent attacker early in a level.
bool attackedWithin(const SentientInfo* info, int32_t ms) {
  return info->attackTime > 0 && G_GetTime() - info->attackTime < ms;
}

// The actor's node for the exposure test: its claimed node when near it,
// else its nearest node when that is near.
PathNode* standingNode(Actor* actor) {
  // Near means within 37.5 units horizontally and 80 vertically, so a node on another floor
  // straight above or below does not count. A null node is accepted and is never near.
  auto near = [&](PathNode* n) {
    if (!n) return false;
    float o[3];
    Path_GetNodeOrigin(n, o);
    const float* p = actor->ent->currentOrigin;
    const float dx = o[0] - p[0], dy = o[1] - p[1];
    return dx * dx + dy * dy <= 37.5f * 37.5f && std::fabs(o[2] - p[2]) <= 80.0f;
  };
  if (near(actor->sentient->node)) return actor->sentient->node;
  PathNode* nearest = Sentient_GetNearestNode(actor->sentient);
  return near(nearest) ? nearest : nullptr;
}

// Height is ignored. When both points share the same x and y the result is (0, 0) rather than a
// division by zero, and Actor_UpdateOtherThreats skips such entries.
void horizontalDir(const float* from, const float* to, float* out) {
  const float dx = to[0] - from[0], dy = to[1] - from[1];
  const float len = std::sqrt(dx * dx + dy * dy);
  out[0] = len > 0.0f ? dx / len : 0.0f;
  out[1] = len > 0.0f ? dy / len : 0.0f;
}

bool sameThreat(const float* dirA, const float* dirB, float ratio) {
  return dirA[0] * dirB[0] + dirA[1] * dirB[1] >= SAME_DIR_DOT && ratio > SAME_DIST_LOW && ratio < SAME_DIST_HIGH;
}

}  // namespace

// Rounds the time down to a whole period and takes off a random part of one, so the next
// Actor_SelectEnemy call is due at once while actors keep different phases. With a period of 500,
// a time of 1234 and a random 130, the result is 870; the selection then moves it to 1370.
void Actor_ScheduleEnemyUpdate(Actor* actor) {
  const int32_t now = G_GetTime();
  actor->nextThreatUpdateTime = now / AI_ENEMY_SELECT_PERIOD * AI_ENEMY_SELECT_PERIOD -
                                G_RandomIntRange(0, AI_ENEMY_SELECT_PERIOD);
}

// Gives 1000 when the actor's node has no cover from the sentient's node. An actor or sentient
// without a usable node earns nothing, and the distance test comes first to spare the node lookups
// for far threats.
int32_t Actor_ExposedTargetBonus(Actor* actor, Sentient* sentient, float distance) {
  if (distance >= 2500.0f) return 0;
  PathNode* mine = standingNode(actor);
  PathNode* theirs = Sentient_GetNearestNode(sentient);
  if (!mine || !theirs) return 0;
  return Path_NodeCoversFrom(mine, theirs) ? 0 : 1000;
}

// Steers an actor giving covering fire toward enemies still worth pinning down: 0 leaves the score
// alone, -3000 pushes the sentient down the list. Players have no actor and so take the penalty.
int32_t Actor_CoveringFireAdjust(const Actor* actor, const Sentient* sentient) {
  if (!actor->providecoveringfire || actor->movemode >= 2) return 0;
  const Actor* other = sentient->actor;
  if (!other || !other->motion.isAlive || Actor_IsInDeathState(other) || topState(other) == AI_STATE_PAIN) return -3000;
  const ActorSuppression* sup = Actor_GetSuppression(sentient);
  if (!sup || sup->ignoresuppression) return -3000;
  // An enemy at or below a quarter of the meter is not yet held down, so it stays a full-value
  // target.
  if (sup->suppressionmeter <= 0.25f) return 0;
  if (PathNode* node = sentient->node; node && Path_NodeIsKind(node, PATH_KINDS_COVER)) {
    float o[3];
    Path_GetNodeOrigin(node, o);
    const float* p = sentient->ent->currentOrigin;
    const float dx = o[0] - p[0], dy = o[1] - p[1];
    if (dx * dx + dy * dy <= 37.5f * 37.5f) {
      float fwd[2];
      Path_GetNodeWorldForward(node, fwd);
      const float* a = actor->ent->currentOrigin;
      // A suppressed enemy standing at its cover node also escapes the penalty when this actor
      // lies behind the node's forward direction, which is what a negative dot product means.
      if (fwd[0] * (a[0] - o[0]) + fwd[1] * (a[1] - o[1]) < 0.0f) return 0;
    }
  }
  return -3000;
}

// Adds up independent terms, higher meaning more threatening; AI_THREAT_IGNORE drops the sentient
// altogether. The sentient must have an entity, which Actor_SelectEnemy checks before calling.
int32_t Actor_GetThreatScore(Actor* actor, Sentient* s, float d) {
  Sentient* self = actor->sentient;
  SentientInfo* info = Sentient_GetInfo(self, s);
  const int32_t now = G_GetTime();
  // A pacifist still scores those who attacked it within the last pacifistwait.
  if (actor->pacifist && !(info->attackTime > 0 && now - info->attackTime < actor->pacifistwait)) return AI_THREAT_IGNORE;
  const int32_t bias = ThreatBias_Get(s->threatbiasgroup, self->threatbiasgroup);
  if (bias == THREAT_BIAS_IGNORE) return AI_THREAT_IGNORE;
  const bool isEnemy = s->ent && Sentient_GetEnemy(self) == s->ent;
  const bool visibleOrKnown = info->visible || Actor_IsSentientKnown(actor, s, isEnemy);
  // Grace period for the current enemy alone: after contact is lost it keeps a reduced awareness
  // and current-enemy bonus, so the actor does not drop it at once.
  const bool recent = !visibleOrKnown && isEnemy && info->knownTime > 0 && now - info->knownTime < AI_KNOWN_MS;

  int32_t accuracy = 0;
  if (visibleOrKnown || recent) {
    // Compares how well each would hit the other at this distance. A lead of 3 becomes 300; the
    // clamp lets an advantage count for twice as much as a disadvantage.
    const float diff = 100.0f * (Sentient_GetAccuracyAtDistance(s, d) - Sentient_GetAccuracyAtDistance(self, d));
    accuracy = std::clamp(static_cast<int32_t>(std::max(diff, -1.0e6f)), -500, 1000);
  }
  const int32_t awareness = info->visible ? 1000 : visibleOrKnown ? 500 : recent ? 250 : 0;
  // Falls off with the square of the remaining range: 5000 at distance 0, 3200 at 500, 1250 at
  // 1250 and 0 from 2500 on.
  const int32_t distance = d >= 2500.0f ? 0 : static_cast<int32_t>(std::lround(0.0008 * double(2500.0f - d) * double(2500.0f - d)));
  // The actor's own attack on its current enemy is taken out, or it would be driven off its target
  // by itself. Three others cost 450; seven or more reach the floor of -1000.
  int32_t n = s->attackerCount - (isEnemy ? 1 : 0);
  int32_t attackers = std::max(-150 * n, -1000);
  // A sentient paired in a synced melee with someone else is all but ruled out, beyond what the
  // attacker floor allows.
  if (GameEntity* melee = EntHandle_GetEnt(s->syncedmeleetarget); melee && melee != actor->ent) attackers -= 10000;
  int32_t current = 0;
  if (isEnemy) {
    if (visibleOrKnown) {
      // A player below 80 percent health is worth 1000 instead of 500, so the actor tends to stay
      // on a wounded one.
      const GameEntity* e = s->ent;
      current = e->client && e->health < 0.8f * e->maxhealth ? 1000 : 500;
    } else {
      current = recent ? 200 : 100;
    }
  }
  int32_t blinded = 0;
  if (s->actor && topState(s->actor) == AI_STATE_FLASHBANGED) blinded = 200;
  else if (s->ent->client && AI_GetSightHooks().playerFlashed && AI_GetSightHooks().playerFlashed(s->ent)) blinded = 200;
  const int32_t exposure = Actor_ExposedTargetBonus(actor, s, d);
  const int32_t cover = d > 256.0f ? Actor_CoveringFireAdjust(actor, s) : 0;
  // Summed in 64 bits because the two biases come from outside and could overflow 32 bits before
  // the clamp.
  const int64_t score = int64_t(bias) + s->threatbias + accuracy + awareness + distance + attackers + current + blinded +
                        exposure + cover;
  return static_cast<int32_t>(std::clamp<int64_t>(score, INT32_MIN + 1, INT32_MAX - 1));
}

// Runs once per period: handles the forced cases, then walks the enemy teams' sentients, keeps the
// best candidate and hands the whole list to Actor_UpdateOtherThreats.
void Actor_SelectEnemy(Actor* actor) {
  Sentient* self = actor->sentient;
  if (!self || !actor->ent) return;
  const int32_t now = G_GetTime();
  if (now < actor->nextThreatUpdateTime) return;
  actor->nextThreatUpdateTime += AI_ENEMY_SELECT_PERIOD;
  if (actor->nextThreatUpdateTime <= now) {
    // Reached when updates were missed for longer than a period. The double modulo keeps the phase
    // positive even for a negative scheduled time. With a period of 500, a scheduled 1370 and a
    // time of 2100, the phase is 370 and the next update falls at 2870.
    const int32_t phase = ((actor->nextThreatUpdateTime % AI_ENEMY_SELECT_PERIOD) + AI_ENEMY_SELECT_PERIOD) %
                          AI_ENEMY_SELECT_PERIOD;
    actor->nextThreatUpdateTime = (now / AI_ENEMY_SELECT_PERIOD + 1) * AI_ENEMY_SELECT_PERIOD + phase;
  }
  actor->perceptionFlags[ACTOR_PERCEPTION_ENGAGED] = 0;
  if (self->ignoreall) {
    if (Sentient_GetEnemy(self)) Sentient_SetEnemy(self, nullptr, true);
    return;
  }
  GameEntity* target = EntHandle_GetEnt(self->entityTarget);
  if (target && !target->inUse) target = nullptr;
  // A target threat of exactly 1 bypasses scoring, so the engaged flag stays cleared and the other
  // threats are left as they were.
  if (target && self->targetThreat == 1.0f) {
    Sentient_SetEnemy(self, target, true);
    return;
  }
  const uint32_t mask = Sentient_EnemyMask(self->team);
  if (!mask) return;
  const bool using_ = Actor_IsUsingTurret(actor);
  int32_t best = INT32_MIN + 1;
  GameEntity* chosen = nullptr;
  // On a turret this starts true, which switches off the preference for engageable candidates
  // below; there the others are skipped outright.
  bool chosenEngaged = using_;
  const Sentient* favourite = SentientHandle_Get(&actor->favoriteenemy);
  ThreatEntry list[MAX_SENTIENTS];
  int32_t count = 0;
  for (Sentient* s = Sentient_First(mask); s; s = Sentient_Next(s, mask)) {
    if (s == self || !s->ent) continue;
    SentientInfo* info = Sentient_GetInfo(self, s);
    // Taken and cleared before the filters, so a pending reaction lasts for one selection even
    // when its sentient is then passed over.
    const uint8_t reaction = info->reactionPending;
    info->reactionPending = 0;
    if (info->knownTime < 1 || s->ignoreme || (s->ent->flags & FL_NOTARGET) ||
        ThreatBias_Get(s->threatbiasgroup, self->threatbiasgroup) == THREAT_BIAS_IGNORE)
      continue;
    const bool seen = using_ || (info->lastSeenTime > 0 && now - info->lastSeenTime < AI_KNOWN_MS);
    const bool attacked = attackedWithin(info, AI_KNOWN_MS);
    float p[3];
    SentientInfo_GetKnownPos(info, p);
    const float* o = actor->ent->currentOrigin;
    const float dv[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
    const float d = std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
    const bool near = d < 512.0f && now - info->knownTime < AI_KNOWN_MS;
    // Contact must be recent in at least one way, and any delay set by Actor_DelayCurrentEnemy
    // must have run out.
    const bool canEngage = (seen || attacked || near) && info->enemyDelayTime <= now;
    // Entered before the remaining tests, so a sentient that cannot be chosen still counts as
    // another threat, with a score of 0 if it is never scored.
    ThreatEntry& e = list[count++];
    e = ThreatEntry{s->ent, 0, d, {0.0f, 0.0f}};
    horizontalDir(o, p, e.dir);
    if (using_ && !canEngage) continue;
    if (using_ && s->turretinvulnerability) continue;
    if (s->actor && s->actor->damageshield && topState(s->actor) == AI_STATE_PAIN) continue;
    const int32_t score = Actor_GetThreatScore(actor, s, d);
    e.score = score;
    if (score == AI_THREAT_IGNORE) continue;
    // With the sight delay enabled, threatSight must reach 1 before the sentient can be chosen,
    // unless it attacked recently.
    if (actor->threatsightdelayenabled && info->threatSight < 1.0f && !attacked) continue;
    const bool isFavourite = favourite == s;
    // An engageable candidate replaces a leader that is not, even with a lower score: 4000 takes
    // over from 6000, and 4000 becomes the score to beat. A favourite takes the lead whatever its
    // score, and later scores are compared with AI_THREAT_FAVOURITE instead.
    if (best < score || (!chosenEngaged && canEngage) || isFavourite) {
      best = isFavourite ? AI_THREAT_FAVOURITE : score;
      chosen = s->ent;
      chosenEngaged = canEngage;
      if (info->visible) actor->perceptionFlags[ACTOR_PERCEPTION_REACTION] |= reaction;
    }
  }
  actor->perceptionFlags[ACTOR_PERCEPTION_ENGAGED] = chosenEngaged ? 1 : 0;
  // Scales the score so that 7000 matches a target threat of 1; a target at 0.5 wins against any
  // best below 3500. With no candidate, best is hugely negative and an ordinary target threat
  // wins.
  if (target && self->targetThreat > static_cast<float>(best) / 7000.0f) chosen = target;
  // Must come before the other threats are updated, since they are measured against the enemy set
  // here.
  Sentient_SetEnemy(self, chosen, true);
  Actor_UpdateOtherThreats(actor, list, count);
}

// ---- other threats ----

int32_t Actor_FindClosestThreatDir(const Actor* actor, const ThreatEntry* entry) {
  const ActorPerception* p = Actor_GetPerception(actor);
  int32_t best = 0;
  float bestDot = -1.0f;
  for (int32_t k = 0; k < p->otherThreatCount; ++k) {
    const float dot = p->otherThreats[k].dir[0] * entry->dir[0] + p->otherThreats[k].dir[1] * entry->dir[1];
    if (dot > bestDot) {
      bestDot = dot;
      best = k;
    }
  }
  return best;
}

void Actor_SetOtherThreat(OtherThreat* record, const ThreatEntry* entry, const Actor* actor) {
  EntHandle_SetEnt(&record->ent, entry->ent);
  record->dir[0] = entry->dir[0];
  record->dir[1] = entry->dir[1];
  record->dist = entry->dist;
  record->node = Actor_GetKnownNode(actor, entry->ent);
}

// Rebuilds up to two records of threats that lie apart from the enemy in direction or distance.
// Without an enemy the list stays empty and the front flag stays set.
void Actor_UpdateOtherThreats(Actor* actor, const ThreatEntry* list, int32_t count) {
  ActorPerception* p = Actor_GetPerception(actor);
  p->otherThreatCount = 0;
  actor->perceptionFlags[ACTOR_PERCEPTION_THREATS_FRONT] = 1;
  GameEntity* enemy = actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr;
  if (!enemy) return;
  const float* o = actor->ent->currentOrigin;
  float e[2];
  horizontalDir(o, enemy->currentOrigin, e);
  const float dv[3] = {enemy->currentOrigin[0] - o[0], enemy->currentOrigin[1] - o[1], enemy->currentOrigin[2] - o[2]};
  const float enemyDist = std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
  int32_t scores[2] = {0, 0};
  for (int32_t i = 0; i < count; ++i) {
    const ThreatEntry& t = list[i];
    // The lower distance limit also keeps the divisions by t.dist below away from zero.
    if (t.ent == enemy || t.dist < 15.0f || t.dist > 2048.0f || (t.dir[0] == 0.0f && t.dir[1] == 0.0f)) continue;
    // Threats grouped with the enemy need no record. In the same direction with the enemy at 1000,
    // one at 800 gives 1.25 and is dropped, while one at 600 gives 1.67 and is kept.
    if (sameThreat(t.dir, e, enemyDist / t.dist)) continue;
    if (p->otherThreatCount == 0) {
      Actor_SetOtherThreat(&p->otherThreats[0], &t, actor);
      scores[0] = t.score;
      p->otherThreatCount = 1;
      continue;
    }
    const int32_t k = Actor_FindClosestThreatDir(actor, &t);
    if (p->otherThreatCount < 2) {
      // With one record, a similar threat competes for it by score and a distinct one opens the
      // second. Once both are filled, a newcomer can only displace the record closest to it in
      // direction, by a higher score.
      if (sameThreat(t.dir, p->otherThreats[k].dir, p->otherThreats[k].dist / t.dist)) {
        if (t.score > scores[k]) {
          Actor_SetOtherThreat(&p->otherThreats[k], &t, actor);
          scores[k] = t.score;
        }
      } else {
        Actor_SetOtherThreat(&p->otherThreats[1], &t, actor);
        scores[1] = t.score;
        p->otherThreatCount = 2;
      }
    } else if (t.score > scores[k]) {
      Actor_SetOtherThreat(&p->otherThreats[k], &t, actor);
      scores[k] = t.score;
    }
  }
  // Reads the finished records, so it has to follow the loop.
  actor->perceptionFlags[ACTOR_PERCEPTION_THREATS_FRONT] = Actor_AreThreatsInFront(actor) ? 1 : 0;
}

bool Actor_AreThreatsInFront(const Actor* actor) {
  const ActorPerception* p = Actor_GetPerception(actor);
  GameEntity* enemy = actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr;
  if (!enemy || p->otherThreatCount == 0) return true;
  float e[2];
  horizontalDir(actor->ent->currentOrigin, enemy->currentOrigin, e);
  // A negative dot product puts a threat more than 90 degrees away from the enemy's direction; one
  // such threat is enough.
  for (int32_t k = 0; k < p->otherThreatCount; ++k)
    if (p->otherThreats[k].dir[0] * e[0] + p->otherThreats[k].dir[1] * e[1] < 0.0f) return false;
  return true;
}

bool Actor_HasOtherThreats(const Actor* actor) { return Actor_GetPerception(actor)->otherThreatCount > 0; }
int32_t Actor_GetOtherThreatCount(const Actor* actor) { return Actor_GetPerception(actor)->otherThreatCount; }
// Null for an index out of range. The pointer leads into the actor's own records, which the next
// enemy selection may overwrite.
const OtherThreat* Actor_GetOtherThreat(const Actor* actor, int32_t index) {
  const ActorPerception* p = Actor_GetPerception(actor);
  return index >= 0 && index < p->otherThreatCount ? &p->otherThreats[index] : nullptr;
}

// ---- enemy operations ----

void Actor_ClearEnemyDelays(Actor* actor) {
  if (!actor->sentient) return;
  const uint32_t mask = Sentient_EnemyMask(actor->sentient->team);
  for (Sentient* s = Sentient_First(mask); s; s = Sentient_Next(s, mask))
    Sentient_GetInfo(actor->sentient, s)->enemyDelayTime = 0;
}

// Makes the current enemy not engageable for 5 seconds, in the exposed state only. Off a turret it
// can still be selected if nothing better turns up.
void Actor_DelayCurrentEnemy(Actor* actor) {
  if (!actor->sentient) return;
  Sentient* enemy = Sentient_ForEntity(Sentient_GetEnemy(actor->sentient));
  if (!enemy || topState(actor) != AI_STATE_EXPOSED) return;
  Sentient_GetInfo(actor->sentient, enemy)->enemyDelayTime = G_GetTime() + 5000;
  Actor_SetSubState(actor, 101);
}

// Lifts the level to at least 2 and leaves a higher one alone.
void Actor_RaiseAlertLevel(Actor* actor) { actor->alertlevel = std::max(actor->alertlevel, 2); }
void Actor_SetCombatAlert(Actor* actor) { actor->alertlevel = 3; }

void Actor_OnEnemyChanged(Actor* actor, GameEntity* enemy, GameEntity* previous, bool) {
  if (enemy) Actor_RaiseAlertLevel(actor);
  else actor->perceptionFlags[ACTOR_PERCEPTION_ENGAGED] = 0;
  // Nothing to nothing is no change, so the last sight position is kept.
  if (!enemy && !previous) return;
  Sentient* es = enemy ? Sentient_ForEntity(enemy) : nullptr;
  if (es && actor->sentient) {
    // A stale check of an unseen new enemy would keep it unseen for the
    // check's latency.
    SentientInfo* info = Sentient_GetInfo(actor->sentient, es);
    if (!info->visible) info->lastCheckTime = 0;
  }
  if (actor->providecoveringfire && es) {
    // Covering fire needs a point to aim at straight away, so the enemy's eye position is taken
    // even if it has not been seen.
    Sentient_GetEyePosition(es, actor->lastenemysightpos);
    actor->hasLastEnemySightPos = 1;
    return;
  }
  // Dropped first, so that the previous enemy's position does not pass for the new one's.
  actor->hasLastEnemySightPos = 0;
  Actor_UpdateLastEnemySightPos(actor);
}

void Actor_SetThreatDirection(ActorThreatDirection* record, float yawDegrees) {
  // Degrees to radians. The direction is stored as a unit vector: a yaw of 90 gives about (0, 1).
  const float r = yawDegrees * 0.017453292f;
  record->set = 1;
  record->cosine = std::cos(r);
  record->sine = std::sin(r);
}
void Actor_ClearThreatDirection(ActorThreatDirection* record) { record->set = 0; }
bool Actor_GetThreatDirection(const ActorThreatDirection* record, float* x, float* y) {
  // When no direction is set, x and y are left untouched, so callers must check the result.
  if (!record->set) return false;
  *x = record->cosine;
  *y = record->sine;
  return true;
}
