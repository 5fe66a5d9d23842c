// Reactive motion: flexible static models (foliage) sway in the wind and
// bend away from the player, actors and helicopters. The client game hands
// the renderer its actors and helicopters each frame and fills the staging
// block of wind values and effectors; the renderer copies that block when
// it sets up a frame's data, and its "reactive motion" job evaluates one
// four-float result per bone for every nearby visible reactive static
// model into the frame's 256-byte slots, which the backend uploads into
// one constant buffer each.
//
// What the evaluation reads of a model (bone count, rest positions,
// reactive factors and extent) comes through RReactiveModelHooks, which the
// animation code installs.
#pragma once

#include <cstddef>
#include <cstdint>

struct XModel;
class ID3D11Buffer;

inline constexpr uint32_t R_REACTIVE_MAX_ACTORS = 30;
inline constexpr uint32_t R_REACTIVE_MAX_HELICOPTERS = 30;
inline constexpr uint32_t R_REACTIVE_MAX_SPHERES = 15;
inline constexpr uint32_t R_REACTIVE_MAX_HELI_EFFECTORS = 4;
inline constexpr uint32_t R_REACTIVE_SLOTS = 3472;
inline constexpr uint32_t R_REACTIVE_SLOT_BYTES = 256;
inline constexpr uint32_t R_REACTIVE_MAX_BONES = R_REACTIVE_SLOT_BYTES / 16;
inline constexpr uint32_t R_REACTIVE_SETS = 2;
inline constexpr int32_t R_WARN_REACTIVE_MODELS = 93;

struct ReactiveActor {
  float position[3];
  float radius;
  float direction[3];
  float speedFactor;
  float sortDistance;
  uint32_t flags;
};
static_assert(sizeof(ReactiveActor) == 40);

struct ReactiveHelicopter {
  float position[3];
  float radius;
  float strength[4];
};
static_assert(sizeof(ReactiveHelicopter) == 32);

struct ReactiveMotionBlock {
  float windDir[3];
  float windStrength;
  float windAreaScale;
  float windAmplitudeScale;
  float windTime;
  float velocityTailScale;
  float effectorStrengthScale;
  float unused;
  uint32_t sphereCount;
  uint32_t helicopterCount;
  float spheres[R_REACTIVE_MAX_SPHERES][8];      // x, y, z, radius; direction; speed factor
  float helicopters[R_REACTIVE_MAX_HELI_EFFECTORS][8];  // x, y, z, radius; four strengths
};
static_assert(offsetof(ReactiveMotionBlock, sphereCount) == 40);
static_assert(offsetof(ReactiveMotionBlock, spheres) == 48);
static_assert(sizeof(ReactiveMotionBlock) == 48 + 19 * 32);

// One reactive set: the slot blocks and their constant buffers.
struct ReactiveSet {
  alignas(16) uint8_t slots[R_REACTIVE_SLOTS][R_REACTIVE_SLOT_BYTES];
  ID3D11Buffer* buffers[R_REACTIVE_SLOTS];
};

// A model's reactive data as the evaluation reads it.
struct RReactiveModelData {
  uint32_t boneCount;
  const float* restPositions;  // boneCount positions, restStride floats apart (x, y, z first)
  uint32_t restStride;
  float factors[4];  // area, amplitude, time, tail
  float extent[4];
};
struct RReactiveModelHooks {
  // False for a model that does not react.
  bool (*modelData)(const XModel* model, RReactiveModelData* out);
};
void R_SetReactiveModelHooks(const RReactiveModelHooks* hooks);

// ---- effector lists (client game, main thread) ----
void R_AddReactiveActor(const float* position, const float* horizontalVelocity, uint32_t flags);
void R_AddReactiveHelicopter(const float* position);
int R_CompareReactiveActors(const void* a, const void* b);
ReactiveActor* R_GetReactiveActors(uint32_t* count);
const ReactiveHelicopter* R_GetReactiveHelicopters(uint32_t* count);
void R_ClearReactiveEffectors();

// ---- the block ----
// The client game's staging block; the frame's copy is taken by
// R_BeginReactiveFrame.
void R_SetReactiveMotionBlock(const ReactiveMotionBlock* block);
const ReactiveMotionBlock* R_GetFrameReactiveMotionBlock();

// ---- frame data ----
// The frame's data is set up: the next reactive set, its slot counter at
// 0, the block copied, the slot table cleared.
void R_BeginReactiveFrame();
uint32_t R_AllocReactiveSlot(uint32_t* counter);
// Slots used this frame, the frame's set, and the slot of a static model
// (its table entry, 0 when it was not evaluated).
uint32_t R_GetReactiveSlotCount();
ReactiveSet* R_GetFrameReactiveSet();
uint16_t R_GetReactiveSlotOfStaticModel(uint32_t staticModel);
// The world's reactive static models (bit i of word i / 32, high bit
// first), built from the models when the world changes; null: none.
const uint32_t* R_GetWorldReactiveBits();

void R_CreateReactiveBuffers(ReactiveSet* set);
void R_ReleaseReactiveBuffers(ReactiveSet* set);
// The sets the dynamic buffers create and release.
ReactiveSet* R_GetReactiveSet(uint32_t index);
// Releases the sets' memory (renderer shutdown).
void R_ShutdownReactiveMotion();

// The "reactive motion" worker command (a view-info pointer).
void R_UpdateReactiveMotion(const void* viewInfo);
// One model into 16 bytes a bone at out (the frame's block); matrix rows
// 0-2 are the axis, row 3 the origin (fourth components 0).
void R_EvalReactiveModel(const RReactiveModelData* model, const float (*matrix)[4], float scale, uint32_t boneCount,
                         float* out);
// The evaluation's sine (a polynomial, within 0.00001).
float R_ReactiveSin(float x);
