// What the actor slots and the actor think call of the actor modules that
// come later (animation scripts, turret use, grenades, AI events, corpses,
// movement, look-at, the goal test). Each is the least those callers need;
// the modules that own them replace these bodies.
#pragma once

#include <cstdint>

struct Actor;
struct GameEntity;
struct Sentient;

// The current animation script becomes the previous one; a running
// animation-script thread hears "killanimscript" and is released, and the
// run-to request ends.
void Actor_KillAnimScript(Actor* actor);
// The actor stops using its turret (when its user) and forgets it
// (game/ai/actor_turret.cpp).
void Actor_ClearTurret(Actor* actor);
// Whether the grenade entity is still in the hand of the actor (not
// thrown): picked up and still the actor's grenade (game/ai/actor_grenade.cpp).
bool Grenade_IsHeldByActor(const GameEntity* grenade, const Actor* actor);
// (AIEvent_ClearListeners: game/ai/ai_events.h)
// A dead actor's entity becomes a corpse; false when no corpse slot is
// free (the caller then frees the entity). (game/ai/corpse.h)
bool Actor_BecomeCorpse(Actor* actor);
// The per-frame steps of movement, look-at and prone aim.
// (ActorPhys_PostMoveEvents: game/ai/actor_move.h)
// (Actor_UpdateLookAtBlend: game/ai/actor_orient.h)
// (Actor_UpdateProneBlend: game/ai/actor_motion.h)
void Actor_UpdateGroundEntityBelow(Actor* actor);
// The sentient's per-frame upkeep after the actor moved.
void Sentient_Update(Sentient* sentient);
// The actor stands at the node its sentient holds.
bool Actor_IsAtNode(const Actor* actor);
// The goal code's extra test before "goal" is notified (true until the goal
// code says otherwise).
bool Actor_GoalTestPasses(const Actor* actor);
// A requested weapon drop spawns its item (the item's entity number, or
// ENTITYNUM_NONE when none was made) and, once landed, takes its place.
int32_t Actor_SpawnDroppedWeapon(Actor* actor, int32_t dropIndex);
void Actor_PlaceDroppedWeapon(Actor* actor, int32_t dropIndex, bool atRest);
