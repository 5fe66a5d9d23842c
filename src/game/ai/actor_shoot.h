// Actor shooting: where each shot of an actor goes. The chance to hit comes
// from the actor's accuracy, the weapon's two accuracy graphs ("AI vs AI"
// and "AI vs Player", read by distance), the target's stance and motion and
// the scale the animation script asks for; a roll below it aims at a point
// on the target, any other roll beside it. The shot then goes through the
// game's weapon fire, and the actor's team hears "gunshot_team".
//
// Server thread only.
#pragma once

#include <cstdint>

struct Actor;
struct GameEntity;
struct Sentient;
struct WeaponDef;
struct WeaponFireParams;

// Accuracy graph kinds.
inline constexpr int32_t AI_ACCURACY_GRAPH_AI = 0;      // "AI vs AI"
inline constexpr int32_t AI_ACCURACY_GRAPH_PLAYER = 1;  // "AI vs Player"
// A graph's abscissa is the distance over this, capped at 1.
inline constexpr float AI_ACCURACY_GRAPH_RANGE = 4000.0f;
// `finalaccuracy` of an actor that has not fired yet.
inline constexpr float AI_FINAL_ACCURACY_NONE = -6969.0f;
// Lateral speed (units per second) at which the motion factor is 0, and its floor.
inline constexpr float AI_LATERAL_SPEED_CAP = 250.0f;
inline constexpr float AI_LATERAL_FACTOR_FLOOR = 0.3f;
// Shots turn at most this far from the muzzle (cosine of 15 degrees).
inline constexpr float AI_SHOT_CLAMP_COS = 0.96592f;
// Within 10 degrees of the weapon's forward direction (cosine).
inline constexpr float AI_MISS_NEAR_FORWARD_COS = 0.984808f;
// A miss passes a player at least this far to the side.
inline constexpr float AI_MISS_PLAYER_MARGIN = 8.0f;
// Trace-budget kind of a shot.
inline constexpr int32_t AI_SHOT_TRACE_KIND = 3;

// Registers "ai_accuracyDistScale" (default 1) and
// "traceScheduler_throttleTraces" (default off); the game's start-up.
void Actor_RegisterShootDvars();

// The packed weapon of the actor's `weapon` name (0 for none).
uint32_t Actor_GetWeapon(const Actor* actor);
const WeaponDef* Actor_GetWeaponDef(const Actor* actor);
bool Actor_HasWeapon(const Actor* actor);

// The graph value at the distance; weapon 0 gives 0, a weapon without the
// graph is the drop error that names it.
float Actor_GetAccuracyGraphValue(const Actor* actor, float distance, uint32_t weapon, int32_t kind);
// The value of a graph's knots ({x, y} pairs, x rising) at x: linear between
// knots, the end values outside them.
float AI_EvaluateAccuracyGraph(const float* knots, int32_t knotCount, float x);
float Actor_GetAccuracyAtRange(const Actor* actor, const Sentient* target, uint32_t weapon, int32_t kind);
// The motion factor of a player crossing the line from the actor.
float Actor_GetLateralMotionFactor(const Actor* actor, const GameEntity* player);
// 0.5 + 0.5 x the share of four sight lines to the target that are clear.
float Actor_GetTargetVisibilityFactor(Actor* actor, Sentient* target);
// The chance to hit the enemy sentient, stored in `finalaccuracy`.
float Actor_ComputeFinalAccuracy(Actor* actor, const WeaponFireParams* params, float scale);

// The fire parameters: the muzzle and its direction (else the eye and the
// look direction) and the look vectors.
void Actor_FillWeaponFireParams(Actor* actor, WeaponFireParams* params);
// The accuracy roll: true after a hit (params->forward aims at the
// target); after a miss, whether the target lay more than 10 degrees off
// the weapon's forward direction.
bool Actor_RollShot(Actor* actor, WeaponFireParams* params, float scale);
// Aim points; each points params->forward from the muzzle at the point.
void Actor_AimAtTargetHit(Actor* actor, WeaponFireParams* params, Sentient* target, float chance);
bool Actor_AimMiss(Actor* actor, WeaponFireParams* params, Sentient* target, float chance);
void Actor_AimMissForTurret(const float* muzzle, const float* targetPoint, float* outPoint);
void Actor_AimAroundPoint(Actor* actor, WeaponFireParams* params, const float* point);
// A shot more than 15 degrees off the muzzle direction is turned to 15.
void Actor_ClampShotToWeapon(const float* muzzleDir, float* shotDir);

// One shot (at most one per game frame): aimed at `target` when given,
// else at the enemy through the accuracy roll.
void Actor_Shoot(Actor* actor, float scale, const float* target, bool moreShots, bool notFirstShot);
void Actor_ShootBlank(Actor* actor);
void Actor_EndFire(Actor* actor);
// The weapon's projectile toward the enemy's eye (or along dir without an
// enemy); null when the actor already fired this frame.
GameEntity* Actor_FireProjectileAtEnemy(Actor* actor, const float* dir);

// The world place and forward direction of "tag_flash" on the actor's
// model (the weapon's muzzle as the animation holds it this frame); false
// without a model or without the tag. Perception reads it as the muzzle.
bool Actor_GetWeaponFlashTag(const Actor* actor, float* pos, float* dir);

// The shot hook the trace scheduler installs: whether a shot's trace budget
// has room (null: always).
using ActorTraceBudgetFunc = bool (*)(int32_t kind, const GameEntity* ent);
void Actor_SetTraceBudgetTest(ActorTraceBudgetFunc test);
