// Whom an actor fights: twice a second it scores every enemy sentient it
// knows about, picks one (with the favourite-enemy and entity-target
// overrides), sets its engaged flag and keeps up to two further threat
// directions; plus the small operations around the enemy (alert levels,
// delays, the scripted threat direction). Server thread only.
#pragma once

#include <climits>
#include <cstdint>

struct Actor;
struct GameEntity;
struct Sentient;
struct ActorThreatDirection;
struct OtherThreat;

// A threat score that means "ignore".
inline constexpr int32_t AI_THREAT_IGNORE = INT_MIN;
// The score a favourite enemy wins with.
inline constexpr int32_t AI_THREAT_FAVOURITE = 0x7FFFFFFE;
inline constexpr int32_t AI_ENEMY_SELECT_PERIOD = 500;

// One enemy considered by a selection pass (a list on the stack).
struct ThreatEntry {
  GameEntity* ent;
  int32_t score;
  float dist;
  float dir[2];
};
static_assert(sizeof(ThreatEntry) == 24);

void Actor_SelectEnemy(Actor* actor);
int32_t Actor_GetThreatScore(Actor* actor, Sentient* sentient, float distance);
// Spreads the actors' selections over the 500 ms period (spawn).
void Actor_ScheduleEnemyUpdate(Actor* actor);

void Actor_UpdateOtherThreats(Actor* actor, const ThreatEntry* list, int32_t count);
int32_t Actor_FindClosestThreatDir(const Actor* actor, const ThreatEntry* entry);
void Actor_SetOtherThreat(OtherThreat* record, const ThreatEntry* entry, const Actor* actor);
bool Actor_AreThreatsInFront(const Actor* actor);
bool Actor_HasOtherThreats(const Actor* actor);
int32_t Actor_GetOtherThreatCount(const Actor* actor);
const OtherThreat* Actor_GetOtherThreat(const Actor* actor, int32_t index);

void Actor_ClearEnemyDelays(Actor* actor);
void Actor_DelayCurrentEnemy(Actor* actor);
void Actor_RaiseAlertLevel(Actor* actor);
void Actor_SetCombatAlert(Actor* actor);

// The actor's side of a change of its sentient's enemy to enemy (null:
// none) from previous (null: none). A new enemy raises the alert level,
// none clears the engaged flag (and with no previous enemy that is all).
// The knowledge of a new enemy not visible at its last check is checked
// afresh; an actor giving covering fire takes a sentient enemy's eye as
// its last enemy sight, any other drops the last sight and takes it anew
// from what it sees this frame. forgetPosition: the sentient forgot its
// enemy's position as well (nothing more of it is kept here).
void Actor_OnEnemyChanged(Actor* actor, GameEntity* enemy, GameEntity* previous, bool forgetPosition);

void Actor_SetThreatDirection(ActorThreatDirection* record, float yawDegrees);
void Actor_ClearThreatDirection(ActorThreatDirection* record);
bool Actor_GetThreatDirection(const ActorThreatDirection* record, float* x, float* y);

// The score's two node-based terms, on their own for the actor code.
int32_t Actor_ExposedTargetBonus(Actor* actor, Sentient* sentient, float distance);
int32_t Actor_CoveringFireAdjust(const Actor* actor, const Sentient* sentient);
