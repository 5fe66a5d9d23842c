// What the path-node and sentient code asks of an actor record it does not
// own: the actor code installs this row when it starts. A null member (or
// no row) answers as for an entity without an actor: type 0, the accuracy
// of a sentient without a weapon, the entity's own eye, velocity and box,
// and nothing to tell the actor.
#pragma once

#include <cstdint>

struct Actor;
struct GameEntity;
struct Sentient;

struct AiActorHooks {
  // The actor type the node rules test (0, 1 and 4).
  int32_t (*actorType)(const Actor* actor);
  float (*weaponAccuracy)(const Actor* actor, float distance);
  // Refreshes the actor's cached eye on the way.
  void (*eyePosition)(Actor* actor, float* out);
  void (*velocity)(const Actor* actor, float* out);
  // Centre offset and half size.
  void (*bounds)(const Actor* actor, float* out6);
  // The sentient's enemy changed to enemy (null: none) from previous; with
  // forgetPosition and no new enemy the last enemy position goes too.
  void (*enemyChanged)(Actor* actor, GameEntity* enemy, GameEntity* previous, bool forgetPosition);
  // The sentient died or went: the actor drops what it knew of it.
  void (*forgetSentient)(Actor* actor, const Sentient* gone);
  // An AI event of the type from the sentient's entity at its origin with
  // its team bit.
  void (*broadcastEvent)(const Sentient* source, int32_t eventType);
  // Whether the actor can move from start to end (its move mask and ground
  // entity).
  bool (*moveTest)(const Actor* actor, const float* start, const float* end);
  // The sentient's team changed; the actor keeps a copy.
  void (*teamChanged)(Actor* actor, int32_t team);
};

// Null: no row.
void AI_SetActorHooks(const AiActorHooks* hooks);
const AiActorHooks& AI_GetActorHooks();

// The type of the entity's actor, -1 for an entity without one.
int32_t AI_ActorTypeOf(const GameEntity* ent);
