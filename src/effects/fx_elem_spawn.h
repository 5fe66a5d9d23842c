// Element spawning: the one place where an element of an effect comes into
// being (whether it spawns, when it starts, which seed it reads its random
// values with, where it starts, which pools it takes records from and what
// its type sets up), the looping and one-shot spawners around it, the spawn
// geometry that update and drawing share, and the trail, physics-model and
// spark-fountain set-ups. Everything runs on the thread that holds the
// effect system; only the calls that leave effects (physics, the renderer's
// occlusion queries, the client game's sounds and traces) lock for
// themselves.
#pragma once

#include <bit>
#include <cstdint>

#include "effects/fx_system.h"

// FxOrientation (an origin and its three axis rows: forward, left, up):
// fx_defs.h.

inline constexpr int32_t FX_WARN_ELEM_LIMIT = 65;
// msecUpdateEnd asking for every spawn left; a looping count without end.
inline constexpr int32_t FX_MSEC_ALL_REMAINING = 2147483647;
inline constexpr int32_t FX_LOOP_ENDLESS = 2147483647;
inline constexpr int32_t FX_LIFE_ENDLESS = 2147483647;
// Below this gap (ms) the looping spawner does not look for dead stretches.
inline constexpr int32_t FX_LOOP_SKIP_MIN_GAP = 128;
inline constexpr int32_t FX_ELEM_SPARK_CLOUD_HISTORY_NONE = FX_HANDLE16_NONE;

// Seed slots read by element code.
inline constexpr int32_t FX_RAND_VELOCITY = 0;          // 0..2
inline constexpr int32_t FX_RAND_ANGULAR_VELOCITY = 3;  // 3..5
inline constexpr int32_t FX_RAND_SPAWN_ORIGIN = 6;      // 6..8
inline constexpr int32_t FX_RAND_OFFSET_ANGLE = 9;
inline constexpr int32_t FX_RAND_OFFSET_HEIGHT = 10;
inline constexpr int32_t FX_RAND_OFFSET_RADIUS = 11;
inline constexpr int32_t FX_RAND_SPAWN_ANGLES = 12;  // 12..14
inline constexpr int32_t FX_RAND_GRAVITY = 15;
inline constexpr int32_t FX_RAND_REFLECTION = 16;
inline constexpr int32_t FX_RAND_LIFE_SPAN = 17;
inline constexpr int32_t FX_RAND_SPAWN_DELAY = 18;
inline constexpr int32_t FX_RAND_ONE_SHOT_COUNT = 19;
inline constexpr int32_t FX_RAND_EMIT_DIST = 20;

// ---------------------------------------------------------------------------
// Seeds and the random table
// ---------------------------------------------------------------------------

// ((sequence × 10111) + effect seed + definition seed offset + msecBegin)
// mod 16361 on unsigned 32-bit values.
int32_t FX_ElemSeed(uint8_t sequence, uint16_t effectSeed, uint32_t seedOffset, int32_t msecBegin);
// A trail element's seed: a signed sequence and no start time.
inline int32_t FX_TrailElemSeed(int8_t sequence, uint16_t effectSeed, uint32_t seedOffset) {
  const uint32_t sum = static_cast<uint32_t>(int32_t{sequence} * 10111) + effectSeed + seedOffset;
  return static_cast<int32_t>(sum % static_cast<uint32_t>(FX_RANDOM_SEED_LIMIT));
}
// The low 16 bits of the table entry's bit pattern (0 to 65535).
inline uint32_t FX_RandomFraction16(int32_t seed, int32_t slot) {
  return std::bit_cast<uint32_t>(FX_RandomValue(seed, slot)) & 0xFFFFu;
}
// base + ((r × (amplitude + 1)) >> 16), r the 16-bit fraction.
inline int32_t FX_RandomIntRange(int32_t seed, int32_t slot, int32_t base, int32_t amplitude) {
  const uint32_t product = FX_RandomFraction16(seed, slot) * (static_cast<uint32_t>(amplitude) + 1u);
  return static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(static_cast<int32_t>(product) >> 16));
}
// z = 2 × random(10) − 1, angle = 2π × random(9): a unit vector.
void FX_RandomUnitVectorFromTable(int32_t seed, float* out);
// The element's life span in ms (base + the slot-17 fraction).
inline int32_t FX_ElemLifeSpan(const FxElemDef* elemDef, int32_t seed) {
  return FX_RandomIntRange(seed, FX_RAND_LIFE_SPAN, elemDef->lifeSpanMsec.base, elemDef->lifeSpanMsec.amplitude);
}

// ---------------------------------------------------------------------------
// Spawn geometry (shared with update and drawing)
// ---------------------------------------------------------------------------

void FX_OrientationTransformPoint(const FxOrientation* orient, const float* local, float* world);
void FX_WorldToOrientation(const FxOrientation* orient, const float* world, float* local);
// The frame's origin plus the definition's random origin offset (rotated
// into the frame with flag 0x2).
void FX_GetSpawnOrigin(const FxSpatialFrame* frame, const FxElemDef* elemDef, int32_t seed, float* out);
// Adds the sphere or cylinder offset of the definition's offset shape.
void FX_OffsetSpawnOrigin(const FxSpatialFrame* frame, const FxElemDef* elemDef, int32_t seed, float* inOut);
// Local to the run-mode frame (world coordinates in run mode 0).
void FX_GetElementSpawnOrigin(const FxEffect* effect, const FxElemDef* elemDef, const FxSpatialFrame* frame,
                              int32_t seed, float* out);
void FX_GetElementOrientation(const FxElemDef* elemDef, const FxEffect* effect, const FxSpatialFrame* effectFrame,
                              int32_t seed, FxOrientation* out, const FxCamera* camera);
// FX_GetElementOrientation through a memo (FxOrientationMemo, fx_defs.h):
// the same orientation, bit for bit, in the memo or, when the element's
// does not come from an effect frame alone (or there is no memo), built in
// scratch.
const FxOrientation* FX_GetElementOrientationMemo(const FxElemDef* elemDef, const FxEffect* effect,
                                                  const FxSpatialFrame* effectFrame, int32_t seed,
                                                  const FxCamera* camera, FxOrientationMemo* memo,
                                                  FxOrientation* scratch);
void FX_GetElementAxis(const FxElemDef* elemDef, int32_t seed, const FxOrientation* orient, int32_t msecAge,
                       float* outAngles, float (*outAxis)[3]);
// Units per second.
void FX_GetElementVelocity(const FxElemDef* elemDef, int32_t seed, int32_t msecLifeSpan, int32_t msecAge,
                           const FxOrientation* orient, const float* ownVelocity, float* out);
// The cull view's answer for a spawn at origin (false without a valid view).
bool FX_ShouldSpawnElement(const FxCamera* cullView, const FxElemDef* elemDef, const float* origin);
// The run mode an element follows (0x400 effects run in their current frame).
uint32_t FX_ElemRunMode(const FxElemDef* elemDef, const FxEffect* effect);

// ---------------------------------------------------------------------------
// Lives
// ---------------------------------------------------------------------------

// The longest a definition's elements (and what they start) can live,
// capped at limit; withLoopingSpan adds the looping spawns' stretch.
int32_t FX_GetElementDefMaxLife(const FxElemDef* elemDef, bool withLoopingSpan, int32_t limit);
int32_t FX_GetEffectDefMaxLife(const FxEffectDef* def, int32_t limit);

// ---------------------------------------------------------------------------
// Spawning
// ---------------------------------------------------------------------------

void FX_SpawnElement(FxSystem* system, bool deferred, FxEffect* effect, uint32_t effectHandle, int32_t elemDefIndex,
                     const FxSpatialFrame* spawnFrame, int32_t msecBase, int32_t sequence);
void FX_SpawnLoopingElements(FxSystem* system, bool deferred, FxEffect* effect, uint32_t effectHandle,
                             int32_t elemDefIndex, const FxSpatialFrame* frameBegin, const FxSpatialFrame* frameEnd,
                             int32_t msecEffectBegin, int32_t msecUpdateBegin, int32_t msecUpdateEnd);
void FX_SpawnLoopingAndTrailElements(FxSystem* system, bool deferred, FxEffect* effect, uint32_t effectHandle,
                                     int32_t firstElemDef, int32_t elemDefCount, const FxSpatialFrame* frameBegin,
                                     const FxSpatialFrame* frameEnd, int32_t msecEffectBegin, int32_t msecUpdateBegin,
                                     int32_t msecUpdateEnd, float distanceBegin, float distanceEnd, float turnAngle);
void FX_SpawnRemainingLoopingElements(FxSystem* system, bool deferred, FxEffect* effect, uint32_t effectHandle);
// FX_SpawnInitialLoopingElems and FX_SpawnOneShotElems: fx_spawn.h.

// Frees an element of one of the effect's lists (3: the spot-light list)
// with what its type holds: its spark-cloud history, its physics object
// and contact record.
void FX_FreeElement(FxSystem* system, uint32_t elemHandle, FxEffect* effect, int32_t list);

// ---------------------------------------------------------------------------
// Type set-ups
// ---------------------------------------------------------------------------

bool FX_SpawnPhysicsElement(FxSystem* system, FxEffect* effect, const FxElemDef* elemDef, FxElem* elem,
                            int32_t seed);
bool FX_SpawnSparkFountainElement(FxSystem* system, FxEffect* effect, int32_t elemDefIndex, FxElem* elem,
                                  int32_t seed);
// The element's vector-field instance (false: none; it then pushes nothing).
bool FX_SpawnVectorFieldElement(FxSystem* system, FxEffect* effect, const FxElemDef* elemDef, uint32_t elemHandle,
                                const FxSpatialFrame* spawnFrame, int32_t seed);
void FX_AllocEffectOcclusionQuery(FxSystem* system, FxEffect* effect);
// A decal element's impact mark.
void FX_SpawnImpactMark(int32_t localClientNum, const FxElemDef* elemDef, const FxSpatialFrame* spawnFrame,
                        int32_t seed, uint16_t markEntnum, bool viewModel, bool skipWorld, uint8_t markOwner);

// The occlusion query an effect takes (local client, no position, value,
// depth bias) → handle, 65535 when the slots are used up: the renderer's
// R_AllocOcclusionQuery unless a test installs another (null: the
// renderer's again).
using FxOcclusionQueryAlloc = uint16_t (*)(int32_t localClientNum, const float* position, int32_t value,
                                           float depthBias);
void FX_SetOcclusionQueryAlloc(FxOcclusionQueryAlloc alloc);

// ---------------------------------------------------------------------------
// Trails
// ---------------------------------------------------------------------------

void FX_SpawnTrailElementsAlongPath(FxSystem* system, FxEffect* effect, uint32_t effectHandle, FxTrail* trail,
                                    const FxSpatialFrame* frameBegin, const FxSpatialFrame* frameEnd,
                                    int32_t msecBegin, int32_t msecEnd, float distanceBegin, float distanceEnd,
                                    float turnAngle);
// Thinned by distance (the counter's trailing zero bits), else spawned.
void FX_TrySpawnTrailElement(FxSystem* system, FxEffect* effect, uint32_t effectHandle, FxTrail* trail,
                             const FxSpatialFrame* frame, int32_t msec, float distance);
void FX_SpawnTrailElement(FxSystem* system, FxEffect* effect, uint32_t effectHandle, FxTrail* trail,
                          const FxSpatialFrame* frame, int32_t msec, float distance);
float FX_GetEffectTurnAngle(const FxEffect* effect);
void FX_GetTrailElementFrame(const FxElemDef* elemDef, const FxTrail* trail, const FxSpatialFrame* frame,
                             int32_t seed, float* outOrigin, float* outLeft, float* outUp);
// The trail definition's rates: elements per unit, per radian, per ms.
struct FxTrailRates {
  float perDistance;
  float perRadian;
  float perMsec;
};
FxTrailRates FX_GetTrailRates(const FxElemDef* elemDef);

// ---------------------------------------------------------------------------
// Physics contacts and spark fountains
// ---------------------------------------------------------------------------

// The contact callback: user data = local client (low 32 bits) and the
// contact record's index (high 32 bits).
void FX_RecordPhysicsContact(const float* position, const float* normal, float strength, uint8_t contact,
                             uint8_t surfaceType, uint64_t userData);

// The spark-fountain definition's launch fields.
struct FxSparkFountainParams {
  float gravity;  // units per ms², along world z
  float bounceFactor;
  float bounceSpread;
  float minSpeed;  // units per ms
  float maxSpeed;
  float launchSpread;
};
FxSparkFountainParams FX_GetSparkFountainParams(const FxElemDef* elemDef);
void FX_RandomDirectionAround(const float* axis, float spread, int32_t seed, float* out);
// Simulates the bounces of the next 16 particles of the state.
void FX_SimulateParticleBounces(FxSystem* system, const FxElemDef* elemDef, FxSparkFountainState* state);
// Traces the arc from P with V under gravity g for up to msecLimit:
// true on a hit, with its time, point, normal and the corrected velocity.
bool FX_TraceParticleArc(const float* start, const float* velocity, float gravity, float msecLimit,
                         uint32_t contentMask, float* outTime, float* outPoint, float* outNormal,
                         float* outCorrectedVelocity);
float FX_SmallestNonNegativeRoot(float a, float b, float c);
FxSparkFountainState* FX_FindSparkFountainState(FxSystem* system, FxEffect* effect, int32_t elemDefIndex);
FxSparkFountainBlock* FX_SparkFountainBlock(FxSystem* system, uint32_t blockHandle);
