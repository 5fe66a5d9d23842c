// Element update: moves one element over one update interval and decides
// whether it still lives (velocity graph in closed form, own velocity with
// gravity and vector-field pushes, collision traced in steps, bounces,
// physics-object following, emitted, impact and death effects, deferred
// sounds, spark histories and fountains, trail elements), and the frees of
// elements and of the records effects hold for them. Everything runs on the
// thread that holds the effect system for its update; nothing here locks.
#pragma once

#include <cstdint>

#include "effects/fx_elem_spawn.h"
#include "effects/fx_system.h"

struct FxElemTraceResult;

// Collision is traced in steps of at most this many milliseconds.
inline constexpr int32_t FX_COLLISION_STEP_MSEC = 50;
// Content masks of colliding elements (the second with the definition's
// alternative mask byte set).
inline constexpr uint32_t FX_ELEM_CONTENT_MASK = 0x811;
inline constexpr uint32_t FX_ELEM_CONTENT_MASK_ALT = 0xC11;
// A normal steeper than this counts as ground.
inline constexpr float FX_GROUND_NORMAL_Z = 0.7f;
inline constexpr float FX_GRAVITY_SCALE = 800.0f;
// A trail element's stored vertical velocity: thousandths of a unit per
// second in 16 bits.
inline constexpr int32_t FX_TRAIL_VELOCITY_LIMIT = 32767;
// The dying-emitter list's records: effect handle, element handle and
// element definition index.
inline constexpr int32_t FX_DYING_EMITTER_RECORD_BYTES = 12;
// A spark cloud's history: the sample count, the first kept sample, the
// newest sample's age, then 32 samples of 80 bytes.
inline constexpr int32_t FX_SPARK_HISTORY_SAMPLES = 32;
inline constexpr int32_t FX_SPARK_HISTORY_SAMPLE_BYTES = 80;
inline constexpr float FX_SPARK_HISTORY_INTERVAL_MSEC = 16.666f;
inline constexpr int32_t FX_SPARK_FOUNTAIN_STEP_PARTICLES = 16;

struct FxElemUpdateState {
  uint32_t effectHandle;
  uint32_t elemDefIndex;
  FxEffect* effect;
  uint32_t atRest;  // 255 while moving
  FxOrientation orient;
  int32_t seed;
  uint32_t sequence;
  float msecLifeSpan;
  int32_t msecBegin;
  int32_t msecDeath;
  int32_t msecUpdateBegin;
  int32_t msecUpdateEnd;
  float msecElapsed;  // the age at msecUpdateEnd
  float invLifeSpan;
  float* storedOrigin;
  float* velocity;
  float worldPos[3];
  uint32_t physContact;
  uint64_t physObject;
  uint8_t touchedGround;
  uint8_t emitsAlongPath;
  // What the update reaches through the handles above.
  const FxElemDef* elemDef;
  FxSystem* system;
};

// Nonzero while the element lives; the caller frees it when zero.
int32_t FX_UpdateElement(FxSystem* system, FxEffect* effect, uint32_t effectHandle, FxElem* elem, uint32_t elemHandle,
                         int32_t msecUpdateBegin, int32_t msecUpdateEnd);
bool FX_UpdateElementPosition(FxSystem* system, FxElemUpdateState* state);
bool FX_UpdateCollidingElement(FxElemUpdateState* state);
// The time the step continues from; state->atRest below 255 when the
// element came to rest; dead (false in alive) with flag 0x200.
int32_t FX_TraceElementMotion(FxElemUpdateState* state, int32_t msecFrom, int32_t msecTo, float* position,
                              bool* alive);
void FX_TraceElement(const FxElemUpdateState* state, const float* from, const float* to, FxElemTraceResult* trace);
int32_t FX_BounceElement(FxElemUpdateState* state, const FxElemTraceResult* trace, int32_t msecFrom, int32_t msecTo,
                         float* position);
bool FX_UpdatePhysicsElement(FxSystem* system, FxElemUpdateState* state);

void FX_IntegrateVelocityGraph(const FxElemUpdateState* state, float t0, float t1, float* storedOrigin,
                               float* outWorldPos);
void FX_IntegrateVelocityWithinSample(const FxElemUpdateState* state, int32_t sample, float f0, float f1,
                                      float* storedOrigin, float* outWorldPos);
void FX_IntegrateVelocityAcrossSamples(const FxElemUpdateState* state, int32_t i0, float f0, int32_t i1, float f1,
                                       float* storedOrigin, float* outWorldPos);
// pair 0: frame-relative values, pair 2: world values.
void FX_AccumulateVelocitySample(const FxElemUpdateState* state, int32_t sample, int32_t pair, float factor, float w0,
                                 float w1, float* inOut);
void FX_MoveElement(FxElemUpdateState* state, int32_t msecFrom, int32_t msecTo);

void FX_UpdateElementEmitters(FxSystem* system, FxElem* elem, uint32_t elemHandle, FxElemUpdateState* state,
                              const float* originBeforeMove, bool* alive);
uint8_t FX_EmitEffectsAlongPath(FxSystem* system, FxElemUpdateState* state, uint8_t residual,
                                const FxSpatialFrame* frameBegin, const FxSpatialFrame* frameEnd);
void FX_GetRunModeQuat(const FxEffect* effect, const FxElemDef* elemDef, const FxSpatialFrame* effectFrame,
                       const FxOrientation* orient, float* outQuat, const FxCamera* camera);

void FX_SpawnDeathEffect(FxSystem* system, FxElemUpdateState* state);
void FX_SpawnImpactEffect(FxSystem* system, FxElemUpdateState* state, const FxEffectDef* impact, int32_t msec,
                          const float* normal);
// The resting effect of a shell-eject impact effect for the surface: entry
// kind × 53 + surface type of the client game's surface-effects table;
// nothing for other names, an empty entry or no table (fx_services.cpp).
void FX_SpawnSurfaceImpactEffect(FxSystem* system, FxElemUpdateState* state, const FxEffectDef* impact, int32_t msec,
                                 const float* normal, uint32_t surfaceType);

bool FX_UpdateTrailElement(FxSystem* system, FxEffect* effect, uint32_t effectHandle, FxTrail* trail,
                           FxTrailElem* trailElem, int32_t msecUpdateBegin, int32_t msecUpdateEnd);
void FX_StepSparkFountainSimulation(FxSystem* system, FxElemUpdateState* state, FxElem* elem, uint32_t elemHandle);
// Fills the history's newest sample with where the element is.
void FX_RecordSparkHistorySample(FxSparkCloudHistory* history, const FxElemUpdateState* state);

// ---- frees ----
void FX_FreeSpotLightElement(FxSystem* system, uint32_t elemHandle, FxEffect* effect);
// Always the trail's first element.
void FX_FreeTrailElement(FxSystem* system, uint32_t trailElemHandle, FxEffect* effect, FxTrail* trail);
void FX_StopElementEmitter(FxSystem* system, uint32_t elemHandle);
int32_t FX_CountOcclusionQueryElements(FxSystem* system, const FxEffect* effect);
void FX_FreeSparkFountainStates(FxSystem* system, FxEffect* effect);
void FX_FreeEffectTrails(FxSystem* system, FxEffect* effect);
// The end of the update: the elements that died with an attached emitter
// stop it again and only then go back to the pool.
void FX_ReleaseDyingEmitterElems(FxSystem* system);

// Trail element handles are byte positions / 4 (36-byte records).
inline uint32_t FX_TrailElemHandle(int32_t index) { return static_cast<uint32_t>(index) * 9u; }
inline FxTrailElem* FX_TrailElemFromHandle(FxSystem* system, uint32_t handle) {
  if (handle % 9 != 0 || handle / 9 >= static_cast<uint32_t>(FX_TRAIL_ELEM_LIMIT)) return nullptr;
  return &system->trailElems[handle / 9];
}
FxTrail* FX_TrailFromHandle(FxSystem* system, uint32_t handle);
