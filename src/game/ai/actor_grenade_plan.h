// Grenade throw planning: a launch velocity that carries a grenade from a
// throw origin to a target along an arc nothing blocks, by one of four
// solving methods, with aim adjusted for the bounce on the target's
// surface, and the level's grenade hints as ways over what is in between.
//
// Gravity of every planned arc is fixed (GRENADE_PLAN_GRAVITY), not the
// level's gravity setting; the speed limit is "ai_maxGrenadeThrowSpeed".
//
// Server thread only.
#pragma once

#include <cstdint>


struct Actor;
struct GameEntity;

inline constexpr float GRENADE_PLAN_GRAVITY = 800.0f;
inline constexpr int32_t GRENADE_MAX_HINTS = 512;
inline constexpr float GRENADE_DEFAULT_MAX_THROW_SPEED = 850.0f;
inline constexpr float GRENADE_DEFAULT_HINT_ARC = 150.0f;
// Offset of the throw origin above the base the planners use.
inline constexpr float GRENADE_THROW_HEIGHT = 57.0f;

// A throw to plan (filled by the callers).
struct GrenadeThrowRequest {
  float base[3];
  float offset[3];  // in the actor's axes: forward, left, up
  float target[3];
  float spread;     // not 0: x and y each moved by up to +-spread
  int32_t allowWhileHolding;
  int32_t adjustForBounce;
  const char* methods[4];  // null ends the list
};

// The actor's throw plan: the target the callers chose and what the last
// successful plan found.
struct ActorGrenadePlan {
  float throwTarget[3];
  int32_t targetChosen;
  const char* method;  // name of the method that solved the last plan (static text)
  int32_t bounceAdjusted;
  float origin[3];
  float velocity[3];
  int32_t throwPossible;  // the last projectile throw check found a way
};

// Registers the planning dvars and empties the hints and plans.
void GrenadePlan_Init();
void GrenadePlan_Shutdown();
// The level's end: its hints and every plan go.
void GrenadePlan_ClearLevel();

// The two bounce factors of a grenade weapon on a surface type (the skip
// along the surface and the one off it). The weapon definitions' loader
// installs it; without one no bounce shortens the aim.
using GrenadeBounceLookup = void (*)(uint32_t weapon, uint32_t surfaceType, float* along, float* off);
void GrenadePlan_SetBounceLookup(GrenadeBounceLookup lookup);

// The actor's plan record (null for an actor outside the slots).
ActorGrenadePlan* Actor_GetGrenadePlan(const Actor* actor);
void Actor_ClearGrenadePlan(const Actor* actor);

// The speed limit now in force.
float GrenadePlan_MaxThrowSpeed();

// ---- hints ----
// Empties the level's hints (map start).
void GrenadeHints_Clear();
int32_t GrenadeHints_Count();
const float* GrenadeHints_Get(int32_t index);
// The spawn of an info_grenade_hint: keeps its origin and frees it. The
// 513th ends the map with "MAX_GRENADE_HINTS (%i) exceeded\n".
void SP_info_grenade_hint(GameEntity* ent);

// ---- arcs and solvers ----
// Whether the arc launched at `velocity` from `origin` comes down on
// `target` with nothing in its way (the actor, when given, is passed and
// may hit a hostile sentient at the end).
bool Grenade_TrajectoryIsClear(const Actor* actor, const float* origin, const float* velocity, const float* target);
// The aim short of the target by the bounce the weapon's grenade takes on
// the target's surface.
void Grenade_BounceAdjustedAim(const float* origin, const float* target, float* aim, uint32_t weapon);
bool Grenade_SolveMinEnergy(const Actor* actor, const float* origin, const float* aim, float* velocity);
bool Grenade_SolveInfiniteEnergy(const Actor* actor, const float* origin, const float* aim, float* velocity);
bool Grenade_SolveMinTime(const Actor* actor, const float* origin, const float* aim, float* velocity);
bool Grenade_SolveMaxTime(const Actor* actor, const float* origin, const float* aim, float* velocity);
// An arc over one of the level's hints toward the target.
bool Grenade_SolveViaHints(const Actor* actor, const float* origin, const float* target, float* velocity);

// ---- planners ----
bool Actor_PlanGrenadeThrow(Actor* actor, const GrenadeThrowRequest* request, float* origin, float* velocity);
bool Actor_PlanGrenadeThrowAt(Actor* actor, const float* base, const float* target, float* origin, float* velocity);
bool Actor_PlanGrenadeThrowInfinite(Actor* actor, const float* base, const float* target, float* origin,
                                    float* velocity);
bool Actor_PlanGrenadeThrowAtEnemy(Actor* actor, GrenadeThrowRequest* request, float* origin, float* velocity);
bool Actor_PlanGrenadeThrowAtHint(Actor* actor, const float* point, float* velocity);

// A launch of exactly `speed` toward `target` from `origin` plus the
// optional local offset (actor axes; null for none): the low arc, then the
// high one; only an arc the arc check accepts. Writes the throw origin and
// the velocity. A target out of reach at the speed fails.
// The projectile throw check: the actor entity's weapon at its projectile
// speed from start plus the launch offset (actor axes) toward the plan's
// throw target. The launch point, velocity and the throw-possible flag go
// into the plan. A weapon index of 0 or past the weapon table, or a weapon
// without projectile speed, is a script error (false).
bool Actor_CheckProjectileThrow(Actor* actor, const float* start, const float* offset);

bool Actor_GrenadeLaunchAtSpeed(const Actor* actor, const float* origin, const float* offset, const float* target,
                                float speed, float* originOut, float* velocity);
