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

// ---- throws and launches ----

// Gravity a planned grenade falls under when "g_gravity" is not there.
inline constexpr float ACTOR_GRENADE_DEFAULT_GRAVITY = 800.0f;
// Segments of the flight tested for a clear arc.
inline constexpr int32_t ACTOR_GRENADE_ARC_SEGMENTS = 8;

// The velocity that carries a grenade from `from` to `to` under the
// level's gravity: with `speed` above 0 the low arc at that speed (false
// when the speed cannot reach), else the arc of least speed. The flight is
// tested against the world in ACTOR_GRENADE_ARC_SEGMENTS pieces (the last
// may meet what the target stands on); false when one is blocked. `high`
// takes the high arc at the speed instead of the low one.
bool Actor_PlanGrenadeArc(const Actor* actor, const float* from, const float* to, float speed, float* velocityOut,
                          bool high = false);

// The actor takes the grenade it reacts to into its hand: the grenade
// stops where it is and counts as held until it is thrown or the actor
// lets it go. False without a grenade.
bool Actor_PickUpGrenade(Actor* actor);
// The held grenade leaves the hand (it stays the actor's until thrown).
void Actor_ReleaseHeldGrenade(Actor* actor);

// Radius IsFriendlyClearOfPoint uses when the script gives none.
inline constexpr float ACTOR_FRIENDLY_CLEAR_RADIUS = 256.0f;
// No living sentient of the actor's team other than the actor stands
// within the radius of the point (ACTOR_FRIENDLY_CLEAR_RADIUS when the
// radius is 0 or less).
bool Actor_NoFriendlyNear(const Actor* actor, const float* point, float radius);
