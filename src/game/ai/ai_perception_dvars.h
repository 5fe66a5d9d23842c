// How far the actors' AI events carry (a normal and a busy distance per
// event kind), the threat-sight delay tuning of the perception pass and the
// agent jump values kept for configuration files. Registered once at game
// start; read on the server thread.
#pragma once

#include <cstdint>

#include "game/ai/badplace.h"

struct dvar;
struct GameEntity;
struct Actor;

// Event kinds of the actor code's event table.
inline constexpr int32_t AI_EVENT_FOOTSTEP = 2;
inline constexpr int32_t AI_EVENT_FOOTSTEP_WALK = 3;
inline constexpr int32_t AI_EVENT_FOOTSTEP_SPRINT = 4;
// AI_EVENT_NEW_ENEMY (5) is in game/ai/sentient.h.
inline constexpr int32_t AI_EVENT_PAIN = 6;
inline constexpr int32_t AI_EVENT_DEATH = 7;
inline constexpr int32_t AI_EVENT_EXPLOSION = 8;
inline constexpr int32_t AI_EVENT_GRENADE_PING = 9;
inline constexpr int32_t AI_EVENT_PROJECTILE_PING = 10;
inline constexpr int32_t AI_EVENT_GUNSHOT = 11;
inline constexpr int32_t AI_EVENT_GUNSHOT_TEAM = 12;
inline constexpr int32_t AI_EVENT_SILENCED_SHOT = 13;
inline constexpr int32_t AI_EVENT_EXO_POWER = 14;
inline constexpr int32_t AI_EVENT_BULLET = 17;
inline constexpr int32_t AI_EVENT_BLOCK_FRIENDLIES = 18;
inline constexpr int32_t AI_EVENT_PROJECTILE_IMPACT = 19;
// AI_EVENT_BADPLACE_ARC (22) and AI_EVENT_BADPLACE_VOLUME (25) are in
// game/ai/badplace.h.
inline constexpr int32_t AI_EVENT_TYPE_COUNT = 27;

// One row of the event table: unnamed rows carry no distances.
struct AIEventType {
  const char* name;        // null: no name
  const dvar* const* dist; // normal distance (null: none)
  const dvar* const* busyDist;
  float tolerance;         // line events: the listener's centre within this height
  uint32_t footstep;       // delivered by the footstep path
  uint8_t includeSource;   // the source hears its own event
};

struct AiPerceptionDvars {
  const dvar* ai_eventDistFootstep;
  const dvar* ai_eventDistFootstepWalk;
  const dvar* ai_eventDistFootstepSprint;
  const dvar* ai_eventDistNewEnemy;
  const dvar* ai_eventDistPain;
  const dvar* ai_eventDistDeath;
  const dvar* ai_eventDistExplosion;
  const dvar* ai_eventDistGrenadePing;
  const dvar* ai_eventDistProjPing;
  const dvar* ai_eventDistGunShot;
  const dvar* ai_eventDistGunShotTeam;
  const dvar* ai_eventDistSilencedShot;
  const dvar* ai_eventDistExoPower;
  const dvar* ai_eventDistBullet;
  const dvar* ai_eventDistProjImpact;
  const dvar* ai_eventDistBadPlace;
  const dvar* ai_busyEventDistFootstep;
  const dvar* ai_busyEventDistFootstepWalk;
  const dvar* ai_busyEventDistFootstepSprint;
  const dvar* ai_busyEventDistNewEnemy;
  const dvar* ai_busyEventDistPain;
  const dvar* ai_busyEventDistDeath;
  const dvar* ai_busyEventDistExplosion;
  const dvar* ai_busyEventDistGrenadePing;
  const dvar* ai_busyEventDistProjPing;
  const dvar* ai_busyEventDistGunShot;
  const dvar* ai_busyEventDistGunShotTeam;
  const dvar* ai_busyEventDistSilencedShot;
  const dvar* ai_busyEventDistExoPower;
  const dvar* ai_busyEventDistBullet;
  const dvar* ai_busyEventDistProjImpact;
  const dvar* agent_jumpSpeed;
  const dvar* agent_jumpWallSpeed;
  const dvar* agent_jumpGravity;
  const dvar* agent_jumpWallGravity;
  const dvar* ai_threatSightDelayDistMin;
  const dvar* ai_threatSightDelayDistMax;
  const dvar* ai_threatSightDelayRateMin;
  const dvar* ai_threatSightDelayRateMax;
  const dvar* ai_threatSightDelayFalloff;
};
extern AiPerceptionDvars ai_perceptionDvars;

// Registers every event-distance, threat-sight and agent jump dvar (floats,
// 0 to the largest float). Game start.
void AI_RegisterEventDvars();
// Drops the pointers into the registry (game end); readers fall back to the
// defaults until the next registration.
void AI_ForgetEventDvars();
// The row of an event kind; null outside 0..26.
const AIEventType* AI_GetEventType(int32_t type);
// A dvar's float, `fallback` before registration.
float AI_DvarFloat(const dvar* d, float fallback);

// Whether a listening actor hears an event of the kind from the source
// entity at the point: the busy distance when the listener is engaged with
// its enemy and the source is someone else, the normal one otherwise; heard
// within that distance. A kind without a distance is never heard.
bool AI_EventHeardBy(const Actor* listener, int32_t type, const GameEntity* source, const float* point);
