// AI events: the short-lived stimuli (footsteps, shots, bullets passing,
// explosions, a teammate's pain or death, a new enemy, grenades, badplaces)
// by which actors and listening script entities learn what happens around
// them. A broadcast picks the actors of the teams in its mask that are close
// enough (or inside its shape), runs each one's reaction at once, and
// notifies the listening entities "ai_event". Nothing is queued.
//
// The event kinds, their names and their distance dvars are the table of
// game/ai/ai_perception_dvars.h; this module adds the script names, the
// listener table and the reactions.
//
// Server thread only; the listener table is an unsynchronised global.
#pragma once

#include <cstdint>

#include "game/ai/ai_perception_dvars.h"
#include "script/scr_stringlist.h"

struct Actor;
struct GameEntity;
struct MemFile;
struct Sentient;

// Entries of the listener table (one more than the actor slots).
inline constexpr int32_t AI_EVENT_MAX_LISTENERS = 65;
inline constexpr uint32_t AI_EVENT_NO_LISTENER = 3999;  // ENTITYNUM_NONE

struct AIEventListener {
  uint32_t entnum;  // AI_EVENT_NO_LISTENER: empty
  uint32_t mask;    // bit N: the entity hears events of type N
};
static_assert(sizeof(AIEventListener) == 8, "saved as 8 bytes per entry");

// Teams 1 to 4 (axis, allies, team3, neutral): explosions and shots.
inline constexpr uint32_t AI_EVENT_TEAMS_LIVING = 30;
// A knowledge record this young counts as noticed recently.
inline constexpr int32_t AI_EVENT_RECENT_MS = 2000;
// An actor on an active turret ignores footsteps of a sentient it has not
// noticed within this long.
inline constexpr int32_t AI_EVENT_TURRET_FOOTSTEP_MS = 3000;
// Height window of the line events is centred this far above an actor's origin.
inline constexpr float AI_EVENT_LINE_CENTRE_HEIGHT = 36.0f;
// Radius added to the plane distance of the arc test.
inline constexpr float AI_EVENT_ARC_SLACK = 15.0f;
// Within this distance an explosion's hostile source is noticed outright
// (squared: 512 units); farther away only a stale record learns the point.
inline constexpr float AI_EVENT_EXPLOSION_NOTICE_DIST_SQ = 262144.0f;

// ---- names ----
// The canonical name scripts use for the type ("enemy", "grenade danger",
// ...), 0 for a type without one.
ScrString AIEvent_GetScriptName(int32_t type);
// The first type (from 0 up) whose script name is `name`, -1 for none.
int32_t AIEvent_TypeForScriptName(ScrString name);

// ---- listeners ----
// The entity starts hearing the named type; a name that is no script name,
// or a new entity with every entry in use, is a script error and changes
// nothing.
void AIEvent_AddListener(uint32_t entnum, ScrString name);
void AIEvent_RemoveListenerByName(uint32_t entnum, ScrString name);
// Clears the type's bit; an entry left without bits goes, the last entry
// taking its place.
void AIEvent_RemoveListener(uint32_t entnum, int32_t type);
// Removes the entity's entry whatever its bits (the entity is freed or
// became a corpse).
void AIEvent_RemoveEntity(uint32_t entnum);
// Map start: no listener.
void AIEvent_ClearListeners();
int32_t AIEvent_GetListenerCount();
const AIEventListener* AIEvent_GetListener(int32_t index);  // null outside the table
// Walk of the listeners of a type whose entity has no sentient or one whose
// team bit is in the mask: the index, -1 at the end.
int32_t AIEvent_FirstListener(int32_t type, uint32_t teamMask);
int32_t AIEvent_NextListener(int32_t index, int32_t type, uint32_t teamMask);
GameEntity* AIEvent_GetListenerEntity(int32_t index);
// "ai_event" on an entity in use with the event's name, source (undefined
// for none) and position.
void AIEvent_NotifyListener(GameEntity* listener, GameEntity* source, int32_t type, const float* pos);

// ---- save ----
// The count, then the first count entries.
void AIEvent_SaveListeners(MemFile* save);
// A count above the table, an entry whose entity number lies outside the
// entity array or whose mask is empty, or a short read is a corrupt save:
// false, with the table left as it was.
bool AIEvent_LoadListeners(MemFile* save);
// The same check on a table already read; false refuses it unchanged.
bool AIEvent_RestoreListeners(int32_t count, const AIEventListener* entries);

// ---- broadcasts ----
// Team mask 0 stands for the enemies of the source's sentient team (nothing
// happens for a source without a sentient, or a team without enemies).
void AIEvent_Broadcast(GameEntity* source, int32_t type, uint32_t teamMask, const float* pos);
// From the sentient's entity at its origin to its own team.
void AIEvent_BroadcastFromSentient(const Sentient* sentient, int32_t type);
void AIEvent_BroadcastFootstep(GameEntity* source, int32_t type, uint32_t teamMask, const float* pos);
void AIEvent_BroadcastLine(GameEntity* source, int32_t type, uint32_t teamMask, const float* start, const float* end);
void AIEvent_BroadcastArc(GameEntity* source, int32_t type, uint32_t teamMask, const float* centre, float radius,
                          float yaw1, float yaw2, float halfHeight);
void AIEvent_BroadcastVolume(GameEntity* source, int32_t type, uint32_t teamMask, GameEntity* volume, float radius);

// ---- the game's senders ----
// A shot of the weapon from start toward end: "gunshot" (or "silenced_shot"
// for a silenced weapon) at start to the living teams other than the
// shooter's, and "bullet" along the line to the shooter's enemies.
void G_BroadcastWeaponFireEvents(GameEntity* shooter, uint32_t weapon, bool altMode, const float* start,
                                 const float* end);
// An explosion at the point (type 8, teams 1 to 4).
void G_BroadcastExplosionEvent(GameEntity* source, const float* pos);
// A live grenade or other missile at its position (type 9 or 10, all teams).
void G_BroadcastMissilePingEvent(GameEntity* missile, bool grenade);
// A player's footstep (type 2, 3 walking or 4 sprinting) to its enemies.
void G_BroadcastPlayerFootstepEvent(GameEntity* player, int32_t type);

// ---- reactions ----
void Actor_ReceiveAIEvent(Actor* actor, GameEntity* source, int32_t type, const float* pos);
bool Actor_CanPerceiveAttack(Actor* actor, GameEntity* source, const float* pos);
void Actor_OnAttackerEvent(Actor* actor, Sentient* attacker, uint8_t reason);
void Actor_OnNewEnemyEvent(Actor* actor, Sentient* source, uint8_t reason);
bool Actor_OnTeamGunshotEvent(Actor* actor, Sentient* source, uint8_t reason);
void Actor_OnExplosionEvent(Actor* actor, GameEntity* source, const float* pos, uint8_t reason);
// The actor was hurt by the attacker's sentient now: its record's attack
// time, and the alert level at least "alert".
void Actor_RecordAttackBy(Actor* actor, Sentient* attacker);

// The grenade reactions hear grenade and projectile pings through this
// (null: an actor does not react to them).
using AIEventGrenadePingFunc = void (*)(Actor* actor, GameEntity* grenade);
void AIEvent_SetGrenadePingReaction(AIEventGrenadePingFunc reaction);
void Actor_OnGrenadePing(Actor* actor, GameEntity* grenade);

// Installs the senders the AI code owns: the sentients' new-enemy event,
// the actors' footsteps and the badplaces' events. The game's start-up
// (G_Init) runs it, with the event dvars' registration.
void AIEvent_Init();
