// The server game's side of player movement: the capsule trace through the
// collision world and the game entities, the server's handler row, and the
// move of a player by one command.
#pragma once

#include <cstdint>

#include "bgame/bg_pmove.h"

struct GameEntity;

// A capsule trace through the world and the solid game entities linked in
// the server's world (those whose contents meet the mask: their collision
// model, or the capsule of their box), through the server's row (G_Trace);
// the pass entity is skipped, and so are the entities the player's traces
// pass through when the pass entity is a player.
void G_TraceCapsuleEx(TraceResult* results, const float* start, const float* end, const bounds* shape,
                      int32_t passEntityNum, uint32_t contentMask, const TraceOptions* options);

// The world position of a tag of the entity's server skeletal object at the
// entity's current placement (a melee charge aims at an actor's "j_neck");
// false without the object or the tag. The server row's tag entry answers
// through it.
bool G_DObjGetWorldTagPos(const GameEntity* ent, uint32_t tagName, float* out);

// The server's handler row (movement reaches it as PMOVE_HANDLER_SERVER)
// and its trace-only row; G_Init installs both.
const PmoveHandler* G_GetPmoveHandler();
const PmoveHandler* G_GetTraceOnlyHandler();

// Moves a player entity by one received command: a zeroed movement record
// with the player's state, the command, the previous command kept with the
// client, the entity's clip mask (PM_DEAD_TRACE_MASK while dead) and the
// server's row. The command becomes the client's previous one.
void G_PlayerMove(GameEntity* player, const UserCmd* cmd);
// Sound's "foley" notices go to the level's scripts through the game.
void G_InstallFoleyHooks();

// The AI footstep event type of a movement event (AI_EVENT_FOOTSTEP_WALK
// for the slow steps, AI_EVENT_FOOTSTEP_SPRINT for sprinting,
// AI_EVENT_FOOTSTEP for the others), -1 for an event that is no footstep.
int32_t G_FootstepEventType(uint32_t event);
// The footsteps among the player's predictable events queued since
// fromSequence (at most the ring's last PS_EVENT_COUNT) are heard by the
// actors of the player's enemies, at the player's current origin.
void G_BroadcastPlayerMoveEvents(GameEntity* player, int32_t fromSequence);
