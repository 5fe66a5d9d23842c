// The death state (state 6 of every species): the species' "death" script
// plays while the body keeps to the ground, nearby actors hear of the death
// once (after ACTOR_DEATH_ANNOUNCE_MS, or when the script ends first), and
// when the script ends the think answers ACTOR_THINK_DIED so that the
// entity becomes a corpse (game/ai/corpse.h). Server thread only.
#pragma once

#include <cstdint>

#include "game/ai/ai_perception_dvars.h"

struct Actor;

// Sub-states of the death state.
inline constexpr int32_t ACTOR_DEATH_DYING = 200;
inline constexpr int32_t ACTOR_DEATH_ANNOUNCED = 201;
// Ms after the state began when the death is announced.
inline constexpr int32_t ACTOR_DEATH_ANNOUNCE_MS = 800;
// Ms after the state began when the body stops blocking the living.
inline constexpr int32_t ACTOR_DEATH_NONSOLID_MS = 500;
// Contents of a body from then on.
inline constexpr uint32_t ACTOR_DEATH_CONTENTS = 0x4002000u;
// The AI event type of a death is AI_EVENT_DEATH (ai_perception_dvars.h).

bool Actor_Death_Start(Actor* actor, int32_t state);
int32_t Actor_Death_Think(Actor* actor);
// A body that follows its ground by itself falls 15 units/s faster each
// frame until the world stops it.
void Actor_Death_Fall(Actor* actor);
// The announcement: the AI event "death" from the actor's sentient, the
// sentient records its death, the path ends.
void Actor_AnnounceDeath(Actor* actor);

// Who hears of a death: the AI events install their broadcast (null:
// nobody; the death is still recorded).
using ActorDeathEventSink = void (*)(Actor* actor, int32_t eventType);
void Actor_SetDeathEventSink(ActorDeathEventSink sink);

// Installs the death rows of every species (the game's start-up).
void Actor_InstallDeathState();
