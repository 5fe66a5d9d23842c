// What the effects system and the client's dynamic entities ask of the
// client game, which sits above them: its entities' and models'
// orientations, its clock and view, the trace elements collide through, its
// sound plays, its impact tables and the two steps of the effect frame that
// belong to it. The client game installs the record in its start-up; a
// member left null answers "nothing" (no orientation, time 0, a trace that
// hits nothing, no sound, no tables) and a frame step does nothing.
#pragma once

#include <cstdint>

struct DObj;
struct FxEffectDef;
struct SoundAliasList;
struct SurfaceFxTable;
struct TraceResult;

// Per impact type (the weapon's impact kind), an effect and a sound per
// surface type; types and surfaces the client game has nothing for are
// null. Dynamic entities play them for bullet hits.
inline constexpr int32_t FX_IMPACT_TYPE_COUNT = 14;
inline constexpr int32_t FX_IMPACT_SURFACE_COUNT = 64;
struct FxImpactTables {
  const FxEffectDef* effects[FX_IMPACT_TYPE_COUNT][FX_IMPACT_SURFACE_COUNT];
  const SoundAliasList* sounds[FX_IMPACT_TYPE_COUNT][FX_IMPACT_SURFACE_COUNT];
};

// What a bolted effect needs of its owner entity: its client model (null
// when none), the two generation bits the client game changes when the
// entity number is reused, its entity type and client number.
struct FxEntityOwner {
  DObj* obj;
  uint32_t generationTag;
  int32_t eType;
  int32_t clientNum;
};

struct FxElemTraceResult {
  float fraction;
  float normal[3];
  uint32_t surfaceFlags;
  uint8_t startSolid;
  uint8_t allSolid;
};

struct FxClientGameHooks {
  // ---- entities and models ----
  // An entity's axis rows (of its angles) and origin: effects bolted to an
  // entity without a bone.
  void (*entityOrientation)(int32_t localClientNum, int32_t entityNum, float (*axis)[3], float* origin);
  // A bone of a client model in the world; false when it cannot be placed.
  bool (*boneOrientation)(int32_t localClientNum, DObj* obj, int32_t bone, float (*axis)[3], float* origin);
  // The owner record of an entity; false when the entity is not valid.
  // Until the client game answers it, every entity is valid, of generation
  // 0, without a model.
  bool (*entityOwner)(int32_t localClientNum, int32_t entityNum, FxEntityOwner* out);
  // ---- time and view ----
  int32_t (*currentTime)();
  // Whether msec lies before the client game's previous frame (physics
  // model elements spawned earlier are not created).
  bool (*isBeforePreviousFrameTime)(int32_t localClientNum, int32_t msec);
  float (*viewFov)(int32_t localClientNum);
  // ---- traces ----
  // The collision trace of moving elements: box corners mins and maxs (both
  // zero for a point), the surface type in bits 20 to 25 of the result's
  // surface flags.
  void (*effectTrace)(TraceResult* results, const float* start, const float* end, const float* mins,
                      const float* maxs, uint32_t contentMask, int32_t skipEntity);
  // The same trace for element collision, answered in a record of effects'
  // own: the fraction done (1: nothing hit), the normal, the surface flags
  // and whether the start or the whole sweep lay in solid.
  void (*elemTrace)(int32_t localClientNum, const float* start, const float* end, const float* mins,
                    const float* maxs, uint32_t contentMask, struct FxElemTraceResult* out);
  // Where a trajectory (its 9 words as the game sends them) is at time.
  void (*evaluateTrajectory)(const uint32_t* trajectory, int32_t time, float* outOrigin);
  // ---- sounds ----
  // A sound element's alias at a point: played on the main thread, queued
  // from the others; both drop a request whose msec lies before the client
  // game's previous frame. -1: nothing played.
  int32_t (*playSoundAliasAt)(int32_t localClientNum, int32_t owner, const float* origin, const SoundAliasList* list,
                              int32_t msec);
  void (*queueSoundAliasAt)(int32_t localClientNum, const float* origin, const SoundAliasList* list, int32_t msec);
  int32_t (*playSoundAliasByName)(int32_t localClientNum, int32_t owner, const float* origin,
                                  const SoundAliasList* list);
  // The sound alias list a sound element names, or null when there is none
  // or no sound listener is active (nothing would hear it).
  const SoundAliasList* (*soundAliasFor)(const char* name);
  // The client game's sound for melee hits on dynamic entities (null: none).
  const SoundAliasList* (*meleeDynEntSound)();
  // ---- tables ----
  const FxImpactTables* (*impactTables)();
  const SurfaceFxTable* (*surfaceEffects)();
  // ---- the effect frame ----
  // Before the effects' physics step is queued in a frame that advanced
  // (the player's body in the client physics world follows the player).
  void (*stepEffectsPhysics)(int32_t arg);
  // At the end of the effect update pass that turns requests into effects,
  // the client game's step and then the HUD's.
  void (*updateAfterEffects)(int32_t localClientNum);
  void (*updateAfterEffects2)(int32_t localClientNum);
  // The light exposure the collision map holds for the first frame after
  // a start (the map-wide volume record); false when the map has none.
  bool (*mapLightExposure)(float* outExposure);
  // ---- spark arcs ----
  // A point trace of a spark's arc chord: the part done before a hit (1:
  // nothing hit) and the hit's normal. Null: sparks hit nothing.
  void (*particleTrace)(int32_t localClientNum, const float* start, const float* end, uint32_t contentMask,
                        float* outFraction, float* outNormal);
};

// Installs the record (copied; null: none).
void FX_SetClientGameHooks(const FxClientGameHooks* hooks);
const FxClientGameHooks& FX_GetClientGameHooks();
