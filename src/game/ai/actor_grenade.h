// Grenade reactions: what an actor does about a live grenade near it. The
// AI events hand it every grenade ping and every projectile ping the actor
// did not fire itself.
//
// What is here is the noticing: the awareness roll, the alert, and the
// "grenade danger" an actor's scripts hear of a hostile thrower's grenade.
// The grenade state that flees, takes cover, cowers or throws back is not
// built yet: until it is, an actor takes no grenade as its own (an actor
// given one would enter a grenade state that never lets it go).
//
// Server thread only.
#pragma once

#include <cstdint>

struct Actor;
struct GameEntity;

// The grenade state's throw-back sub-state: an actor in it ignores pings.
inline constexpr int32_t ACTOR_GRENADE_THROWBACK = 306;

// One ping of the grenade entity. Ignored by an actor throwing a grenade
// back and by one whose grenadeawareness is 0; an actor with an enemy
// notices with the chance grenadeawareness (a 15-bit roll at most
// awareness x 32767). A noticed grenade raises the alert level to "alert"
// and, when its thrower's sentient is hostile to the actor's team, notifies
// the actor's entity "grenade danger" with the grenade.
void Actor_Grenade_OnPing(Actor* actor, GameEntity* grenade);

// Installs the ping reaction into the AI events; the game's start-up
// (G_Init) runs it after the events' own start.
void Actor_InstallGrenadeReactions();
