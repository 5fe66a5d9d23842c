// Grenade reactions: what an actor does about a live grenade near it. The
// AI events hand it every grenade ping and every projectile ping the actor
// did not fire itself; the grenade code calls Grenade_OnBounce when a
// grenade touches a body and Grenade_ForgetActors when one explodes or is
// thrown anew.
//
// The grenade state (3) runs the reaction in sub-states: flee along a path
// that keeps out of the blast, take cover at a node the blast does not
// reach, cower, fight on where it is safe, or go to the grenade, pick it up
// and throw it back. After the grenade is gone the standing sub-states
// linger a moment before the actor returns to the exposed state.
//
// Server thread only.
#pragma once

#include <cstdint>

struct Actor;
struct GameEntity;

// Sub-states of the grenade state.
inline constexpr int32_t ACTOR_GRENADE_FLEE = 300;
inline constexpr int32_t ACTOR_GRENADE_TAKECOVER = 301;
inline constexpr int32_t ACTOR_GRENADE_COWER = 302;
inline constexpr int32_t ACTOR_GRENADE_COMBAT = 303;
inline constexpr int32_t ACTOR_GRENADE_COVERATTACK = 304;
inline constexpr int32_t ACTOR_GRENADE_ACQUIRE = 305;
// An actor throwing a grenade back ignores pings.
inline constexpr int32_t ACTOR_GRENADE_THROWBACK = 306;
// 302 .. 304 lingering after the grenade is gone.
inline constexpr int32_t ACTOR_GRENADE_LINGER_COWER = 308;
inline constexpr int32_t ACTOR_GRENADE_LINGER_COMBAT = 309;
inline constexpr int32_t ACTOR_GRENADE_LINGER_COVERATTACK = 310;

// Squared distances that limit a return throw: the state's start, and a
// new try after a ping or a bounce.
inline constexpr float ACTOR_GRENADE_RETURN_FAR_SQ = 22500.0f;
inline constexpr float ACTOR_GRENADE_RETURN_NEAR_SQ = 4096.0f;
// Ms the fight goes on after the grenade is gone.
inline constexpr int32_t ACTOR_GRENADE_LINGER_MIN_MS = 500;
inline constexpr int32_t ACTOR_GRENADE_LINGER_MAX_MS = 1500;
// Actor::combatmode "no_cover": no cover search for a grenade.
inline constexpr int32_t ACTOR_COMBATMODE_NO_COVER = 1;
// Grenade flag word: claimed for a return; the fuse may not be put off.
inline constexpr uint32_t GRENADE_FLAG_CLAIMED = 32u;
inline constexpr uint32_t GRENADE_FLAG_FUSE_KEPT = 0x200u;
// The path node flag that makes the node's forward direction the flight's
// preference while the actor stands at it.
inline constexpr uint32_t PATH_NODE_FLAG_FORWARD_PREFERENCE = 0x80000u;

// What the reactions read of a grenade weapon. The weapon definitions
// carry no explosion radius yet: GRENADE_DEFAULT_EXPLOSION_RADIUS stands in
// until the weapon code installs its lookup. dangerClass
// GRENADE_CLASS_HARMLESS (a smoke grenade) is never a danger.
inline constexpr float GRENADE_DEFAULT_EXPLOSION_RADIUS = 256.0f;
inline constexpr int32_t GRENADE_CLASS_HARMLESS = 2;
struct GrenadeWeaponInfo {
  float explosionRadius;
  int32_t dangerClass;
  bool returnable;  // a grenade-type weapon of a class that allows returns
  bool isGrenade;   // the weapon's type is grenade (a projectile's is not)
};
using GrenadeWeaponInfoFunc = GrenadeWeaponInfo (*)(uint32_t weapon);
// Null restores the reading of the weapon definitions.
void GrenadeReact_SetWeaponInfoLookup(GrenadeWeaponInfoFunc lookup);
// The level's start and end: every grenade and reaction record goes.
void GrenadeReact_ClearLevel();

// The explosion radius of the grenade's weapon plus 128.
float Grenade_DangerRadius(const GameEntity* grenade);
// The grenade cannot hurt a body standing at the point: a harmless class,
// out of the danger radius, or behind something the blast does not pass.
bool Grenade_IsPointSafe(GameEntity* grenade, const float* point);
// Where the grenade is predicted to come to rest (predicted now when it
// is not yet); Grenade_ClearPredictedStop makes the next ask predict again.
bool Grenade_GetPredictedStop(GameEntity* grenade, float* out);
void Grenade_ClearPredictedStop(GameEntity* grenade);
uint32_t Grenade_GetFlags(const GameEntity* grenade);
void Grenade_SetFlags(const GameEntity* grenade, uint32_t flags);
bool Grenade_IsHeldByAnyActor(const GameEntity* grenade);
// The entity is a grenade of a grenade-type weapon.
bool Grenade_IsGrenade(const GameEntity* ent);

// The state's rows (human, civilian and mech tables).
bool Actor_Grenade_Start(Actor* actor, int32_t previousState);
void Actor_Grenade_Finish(Actor* actor, int32_t nextState);
bool Actor_Grenade_Resume(Actor* actor, int32_t poppedState);
int32_t Actor_Grenade_Think(Actor* actor);
void Actor_InstallGrenadeState();
const char* Actor_GetGrenadeSubStateName(int32_t subState);
// With a grenade: the level time of the last think; after it is gone: the
// end of the linger.
int32_t Actor_GetGrenadeTime(const Actor* actor);
bool Actor_IsGrenadeReturnPlanned(const Actor* actor);

// What a level save keeps of an actor's reaction (the grenade itself is
// the actor's grenade handle).
struct ActorReactionSave {
  int32_t grenadeTime;
  int32_t lastPathTime;
  float pickup[3];
  bool planned;
};
ActorReactionSave Actor_GetReactionSave(const Actor* actor);
void Actor_SetReactionSave(Actor* actor, const ActorReactionSave& saved);

// Flee, take cover or cower (the sub-state is set); `reconsider` skips
// keeping the path the actor already follows.
void Actor_ChooseGrenadeReaction(Actor* actor, bool reconsider);
// Decides and plans a return throw of the actor's grenade lying within
// sqrt(maxDistSq); true when the actor goes for it ("grenade_acquire").
bool Actor_TryGrenadeReturn(Actor* actor, float maxDistSq);
// The actor lets go of its claim (and drops the grenade from its hand).
void Actor_ReleaseGrenade(Actor* actor);
// The grenade touched an entity: a body makes every reacting actor think
// again (a return, giving up a safe claim, or a new reaction).
void Grenade_OnBounce(GameEntity* grenade, GameEntity* touched);
// The grenade exploded or was thrown anew: no actor reacts to it any more.
void Grenade_ForgetActors(GameEntity* grenade);
// The ping's keeping of a noticed grenade: the actor takes it unless it is
// already moving away from it or safe where it stands.
void Actor_OnGrenadeNoticed(Actor* actor, GameEntity* grenade);
// A ping of a grenade while the actor has one; true when the ping is
// ignored (the grenade it has already has a predicted rest).
bool Actor_RepingKnownGrenade(Actor* actor, GameEntity* grenade);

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

// The actor takes the grenade it reacts to into its hand (the throw-back
// script asks for it): the grenade stops where it is, the actor becomes its
// owner, it faces the planned throw, and the grenade counts as held until
// it is thrown or the actor lets it go. False without a grenade.
bool Actor_PickUpGrenade(Actor* actor);
// The held grenade leaves the hand (it stays the actor's until thrown).
void Actor_ReleaseHeldGrenade(Actor* actor);

// Radius IsFriendlyClearOfPoint uses when the script gives none.
inline constexpr float ACTOR_FRIENDLY_CLEAR_RADIUS = 256.0f;
// No living sentient of the actor's team other than the actor stands
// within the radius of the point (ACTOR_FRIENDLY_CLEAR_RADIUS when the
// radius is 0 or less).
bool Actor_NoFriendlyNear(const Actor* actor, const float* point, float radius);
