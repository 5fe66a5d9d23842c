// The pain and flashbanged states: short states pushed on top of whatever
// the actor does, each playing its species' script for the occasion and
// popping itself when that script ends. Every species table carries them.
//
// Server thread only.
#pragma once

#include <cstdint>

struct Actor;
struct GameEntity;

// Ms after the start of a pain before the team hears of it.
inline constexpr int32_t ACTOR_PAIN_EVENT_DELAY_MS = 500;

bool Actor_Flashbanged_Start(Actor* actor, int32_t previousState);
int32_t Actor_Flashbanged_Think(Actor* actor);
bool Actor_Pain_Start(Actor* actor, int32_t previousState);
int32_t Actor_Pain_Think(Actor* actor);

// The top of the actor's real state stack is flashbanged / pain.
bool Actor_IsFlashbanged(const Actor* actor);
bool Actor_IsInPain(const Actor* actor);

// Who hurt the actor last (the damage code sets it with the pain push); the
// pain's think tells the actor's team once and clears it.
void Actor_SetPainAttacker(Actor* actor, const GameEntity* attacker);
GameEntity* Actor_GetPainAttacker(const Actor* actor);
// Level time the current pain started.
int32_t Actor_GetPainStartTime(const Actor* actor);

// What a level save keeps of an actor's pain: its start time and the
// attacker's entity handle (0 none).
struct ActorPainSave {
  int32_t startTime;
  uint16_t attacker;
};
ActorPainSave Actor_GetPainSave(const Actor* actor);
void Actor_SetPainSave(Actor* actor, const ActorPainSave& saved);
// The level's start and end: every pain record goes.
void Actor_ClearPainRecords();

// Installs both rows into every species table (the game's start-up).
void Actor_InstallPainStates();
