// What an actor knows of the sentients around it and how that knowledge
// comes in: learning positions (riding on what the sentient stands on),
// recording sight results, the new-enemy reaction, the highly-aware radius,
// sharing and forgetting, the "known_event" notification, and the per-think
// perception pass that spends at most one sight trace. The knowledge records
// themselves live by sentient slot (Sentient_GetInfo, game/ai/sentient.h);
// the few per-actor words perception keeps beside the actor record are here.
// Server thread only.
#pragma once

#include <cstdint>

#include "game/ai/actor.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"

// Where a learned position came from (SentientInfo::source).
inline constexpr uint8_t AI_KNOWN_SPAWN = 15;
inline constexpr uint8_t AI_KNOWN_SHARED = 16;
inline constexpr uint8_t AI_KNOWN_HIGHLY_AWARE = 18;
inline constexpr uint8_t AI_KNOWN_TURRET_TOUCH = 24;
inline constexpr uint8_t AI_KNOWN_SEEN = 25;

// Knowledge counts as current for this long.
inline constexpr int32_t AI_KNOWN_MS = 10000;
inline constexpr int32_t AI_STALE_MS = 2000;
// Unseen longer than this, a sighting is a reacquisition.
inline constexpr int32_t AI_REACQUIRE_MS = 4000;


// The bytes of Actor::perceptionFlags.
inline constexpr int32_t ACTOR_PERCEPTION_ENGAGED = 0;       // busy with its enemy
inline constexpr int32_t ACTOR_PERCEPTION_THREATS_FRONT = 1; // every threat ahead
inline constexpr int32_t ACTOR_PERCEPTION_REACTION = 2;      // new-enemy reactions folded in
inline bool Actor_IsEngaged(const Actor* actor) { return actor->perceptionFlags[ACTOR_PERCEPTION_ENGAGED] != 0; }

// A further threat direction the actor keeps beside its enemy.
struct OtherThreat {
  EntHandle ent;
  uint16_t pad;
  float dir[2];  // horizontal unit direction from the actor
  float dist;
  PathNode* node;  // of the actor's knowledge of it
};
static_assert(sizeof(OtherThreat) == 24);

// A direction scripts point the actor's attention at.
struct ActorThreatDirection {
  uint8_t set;
  float cosine;
  float sine;
};

// The per-actor words of perception kept beside the record: caches stamped
// with the level time, the sight-trace counter, the other threats and the
// scripted threat direction. Cleared when the slot is taken.
struct ActorPerception {
  int32_t eyeTime;  // -1: never
  float eye[3];
  float lookDir[3];
  int32_t muzzleTime;
  uint8_t muzzleValid;
  float muzzle[3];
  float muzzleDir[3];
  int32_t clearShotTime;
  uint8_t clearShot;
  uint32_t sightTraceCount;
  int32_t otherThreatCount;
  OtherThreat otherThreats[2];
  ActorThreatDirection threatDirection;
};
ActorPerception* Actor_GetPerception(const Actor* actor);
void Actor_ClearPerception(const Actor* actor);

// ---- knowledge records ----
// The actor's record about the other sentient.
SentientInfo* Actor_GetSentientInfo(const Sentient* self, const Sentient* other);
// Stores the position, local to what the sentient stands on (an actor's
// ground entity, a player's) when that entity is linked, else in world
// coordinates with ground entity 3999.
void SentientInfo_SetKnownPos(SentientInfo* info, const Sentient* sentient, const float* pos);
// Learned now: the new-enemy reaction check, the sentient's origin and
// nearest node, the source, then "known_event".
void Actor_UpdateKnownPos(Actor* actor, Sentient* sentient, uint8_t source);
// The attacker's sentient hit the actor now (its record's attack time).
void Actor_RecordAttack(Actor* actor, const GameEntity* attacker);
// Learned only when the last learning is more than 10000 ms old.
void Actor_LearnStalePos(Actor* actor, Sentient* sentient, const float* pos, uint8_t source);
// "known_event" on the actor with the position, time, source and entity
// (undefined for null).
void Actor_NotifyKnownEvent(Actor* actor, const GameEntity* ent, const float* pos, uint8_t source, int32_t time);
// Records a visibility result about the entity's sentient; a sighting
// of the enemy after none notifies "enemy_visible" and raises the alert
// level to combat, lifts the enemy delay (not on a turret) and learns.
void Actor_RecordVisibility(Actor* actor, GameEntity* ent, SentientInfo* info, bool visible);
void Actor_CheckNewEnemyReaction(Actor* actor, Sentient* sentient);
PathNode* Actor_GetKnownNode(const Actor* actor, const GameEntity* ent);
void Actor_UpdateLastEnemySightPos(Actor* actor);
bool Actor_IsKnowledgeStale(const Actor* actor, const Sentient* sentient);
bool Actor_IsEnemyKnown(const Actor* actor);
// Learned within 10000 ms; with extend, also when the sentient is within 64
// units of where it was known and its nearest node is visible from the
// actor's node.
bool Actor_IsSentientKnown(const Actor* actor, Sentient* sentient, bool extend);
// The record zeroed; the enemy cleared when it was that sentient; a look-at
// of its entity dropped.
void Actor_ForgetSentientKnowledge(Actor* actor, const Sentient* sentient);

// ---- the perception pass ----
struct PerceptionEntry {
  Sentient* sentient;
  float priority;
  float distSq;
};
static_assert(sizeof(PerceptionEntry) == 16);
// The enemies of the actor's team, oldest information relative to distance
// first; at most one new sight trace; then the highly-aware radius.
void Actor_UpdatePerception(Actor* actor);
// Learns every listed sentient nearer than the highly-aware radius (the
// list in its order, stopping at the first outside).
void Actor_UpdateHighlyAware(Actor* actor, const PerceptionEntry* list, int32_t count);
// One think's step of the threat-sight accumulator.
void Actor_UpdateThreatSightDelay(Actor* actor, SentientInfo* info, float distance);
