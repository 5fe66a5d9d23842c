// Where bullets and explosions end on the client: the impact effect and
// sound by impact kind and surface (blood limited, culled when the camera
// cannot see them), tracers (the local player's queued until the view model
// is placed), the shot's trace against the physics model it hit, and pushes
// of the client's physics bodies by bullets, melee swings and explosions.
// Main thread only.
#pragma once

#include <cstdint>

struct FxEffectDef;
struct SoundAliasList;
struct TraceResult;

// Hit flags of a bullet event (its third state byte).
inline constexpr uint8_t CG_HIT_FLESH_A = 0x1;
inline constexpr uint8_t CG_HIT_FLESH_B = 0x2;
inline constexpr uint8_t CG_HIT_EXIT = 0x4;
inline constexpr uint8_t CG_HIT_SILENT_A = 0x8;
inline constexpr uint8_t CG_HIT_SILENT_B = 0x10;
// Extra flags of a bullet event: no impact effect or sound at all.
inline constexpr uint32_t CG_HIT_EXTRA_NO_IMPACT = 0x800;

inline constexpr int32_t CG_SURFACE_FLESH = 7;
// Flesh entries follow the 53 surface entries of an impact row.
inline constexpr int32_t CG_IMPACT_FLESH_SLOT = 53;

// Tracers of the local player's own attacker number wait for the view model;
// one frame queues at most this many, later ones are dropped.
inline constexpr int32_t CG_MAX_QUEUED_TRACERS = 4;

// Traces of shots and melee swings against client entities.
inline constexpr uint32_t CG_BULLET_CONTENT_MASK = 0x280E831;
// Force of a bullet or melee push on a client body.
inline constexpr float CG_BULLET_PUSH_FORCE = 1000.0f;
// At most this many client entities an explosion lists.
inline constexpr int32_t CG_EXPLOSION_MAX_ENTITIES = 4000;

// The impact effect and sound of a hit (either may come back null). Weapon
// resolves through the alternate mode; surface 0..52.
void CG_GetImpactEffectAndSound(int32_t localClientNum, int32_t attacker, uint32_t weapon, bool alt, int32_t surface,
                                uint8_t hitFlags, const FxEffectDef** effect, const SoundAliasList** sound);
// Per impact kind 1 to 13 the effect and sound of each surface 0..52 for a
// plain hit (no flesh, no exit; kinds 8 and 11 take the weapon's own sounds
// and are left empty): what the dynamic entities play for bullet hits.
// Rebuilt from the current media at each call; main thread only.
struct FxImpactTables;
const FxImpactTables* CG_GetImpactTables();

struct CgBulletHit {
  int32_t attacker;
  int32_t hitEntity;  // 3998 the world, 3999 none
  uint32_t weapon;
  bool alt;
  int32_t shotValue;
  float start[3];
  float position[3];
  float normal[3];
  int32_t surface;
  uint32_t event;
  uint8_t hitFlags;
  uint32_t extraFlags;
  bool bolt;  // the effect travels with the hit entity
  int32_t scriptableValue;
};
void CG_BulletHitEffects(int32_t localClientNum, const CgBulletHit* hit);

// True when the impact at position (surface facing normal) is not worth
// playing: facing away from the view within "cg_weapHitCullAngle", or in a
// cell the view's cell cannot see.
bool CG_ShouldCullImpactEffect(int32_t localClientNum, const float* position, const float* normal, int32_t hitEntity);

// The shot's path: tracer, the shared path record, the trace against the hit
// entity's physics model and the path effects.
void CG_BulletPath(int32_t localClientNum, int32_t attacker, int32_t hitEntity, uint32_t weapon, bool alt,
                   int32_t shotValue, const float* start, const float* end, int32_t surface, uint32_t event);
// Spawns the tracers queued this frame from the attacker's tracer tag (the
// stored start when the tag is missing) and empties the queue.
void CG_FlushQueuedTracers(int32_t localClientNum);
int32_t CG_GetQueuedTracerCount(int32_t localClientNum);

void CG_BulletHitScriptable(int32_t localClientNum, int32_t attacker, int32_t hitEntity, uint32_t weapon, bool alt,
                            int32_t shotValue, int32_t bulletType, const float* start, const float* end,
                            int32_t scriptableValue);

// Shots and swings of the local player against the client's bodies.
void CG_BulletPhysicsTrace(int32_t localClientNum, int32_t attacker, const float* start, const float* end, bool melee,
                           bool alt);
void CG_BulletHitPhysicsObject(const TraceResult* trace, int32_t localClientNum, int32_t attacker, const float* start,
                               const float* hit, bool melee, bool alt);
// The five traces of a melee swing, stopping at the first that hits a
// dynamic entity.
void CG_MeleeTraceEffectsFor(int32_t localClientNum, int32_t entityNum, bool alt);

// Pushes the client's bodies around an explosion. Nothing for an outer
// radius of 0; with inner = outer every body inside gets the full strength.
void CG_PhysicsExplosionPush(int32_t localClientNum, bool cylinder, const float* origin, float inner, float outer,
                             const float* direction, float strength, bool small);

// The melee trace pattern: (right, up) factors in order.
inline constexpr float CG_MELEE_PATTERN[5][2] = {{0, 0}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

// Forgets the tracer queue and the blood time (the client game's start).
void CG_ResetBulletImpacts();
