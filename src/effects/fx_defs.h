// Effect definitions: the "fx" asset as the fast files deliver it (the
// database's loaders fill these structures in place and fix up their
// pointers), the numbering of element types and flags, the lookup of a
// definition by name, and the evaluation of an element's visual-state graph
// and lighting that every drawing pass shares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct FxEffectDef;
struct FxElemDef;
struct FxEffect;
struct FxMarkVisual;
struct FxElementMesh;
struct FxElementCurves;
struct FxFirstSample;
struct FxSecondSample;
struct Material;
struct XModel;
struct ParticleSimAnimation;
struct LightDef;

// ---------------------------------------------------------------------------
// Records (memory images of the fast file: sizes and offsets are binding)
// ---------------------------------------------------------------------------

// The fast file keeps these records, and the arrays of them, 4-byte aligned:
// their pointers may sit at 4-byte addresses, so the records say so.
#pragma pack(push, 4)

// A base and an amplitude: value = base + random × amplitude.
struct FxFloatRange {
  float base;
  float amplitude;
};
struct FxIntRange {
  int32_t base;
  int32_t amplitude;
};

// One visual slot; what it holds depends on the element's type.
struct FxVisual {
  union {
    XModel* model;                      // type 11
    FxEffectDef* effect;                // type 16 (a runner's effect)
    const char* text;                   // types 14 (sound alias) and 17 (vector field)
    ParticleSimAnimation* particleSim;  // type 7
    LightDef* lightDef;                 // type 13
    uint8_t raw[8];                     // type 12 (no visual)
    Material* material;                 // the sprite, trail, cloud and spark types
  };
};
static_assert(sizeof(FxVisual) == 8);

// The texture atlas of a sprite element.
struct FxElemAtlas {
  uint8_t flags;
  uint8_t startFrame;
  uint8_t framesPerSecond;
  uint8_t loopCount;
  uint8_t colIndexBits;
  uint8_t rowIndexBits;
  int16_t frameCount;
};
static_assert(sizeof(FxElemAtlas) == 8);

// One half of a visual-state sample.
struct FxElemVisualState {
  float color[4];
  float lightingMultipliers[3];
  float rotationRate;
  float rotationTotal;
  float width;
  float height;
  float scale;
  float pivot[2];
};
static_assert(sizeof(FxElemVisualState) == 56);

// A visual-state sample: colour and lighting multipliers blend from `a` to
// `b`; the other fields are `a` + random × `b`.
struct FxElemVisStateSample {
  FxElemVisualState a;
  FxElemVisualState b;
};
static_assert(sizeof(FxElemVisStateSample) == 112);

// The three effects an element can start, in linkedEffects.
inline constexpr int32_t FX_LINKED_EFFECT_ON_IMPACT = 0;
inline constexpr int32_t FX_LINKED_EFFECT_ON_DEATH = 1;
inline constexpr int32_t FX_LINKED_EFFECT_EMITTED = 2;
inline constexpr int32_t FX_LINKED_EFFECT_COUNT = 3;

struct FxElemDef {
  uint32_t flags;
  uint8_t flags2;
  uint8_t pad5[3];
  // Looping definitions: the spawn interval in milliseconds; one-shot
  // definitions: the spawn count.
  FxIntRange spawn;
  FxFloatRange spawnRange;
  float fadeFarStart;
  float fadeFarRange;
  float fadeNearStart;
  float fadeNearRange;
  float spawnFrustumCullRadius;
  FxIntRange spawnDelayMsec;
  FxIntRange lifeSpanMsec;
  FxFloatRange spawnOrigin[3];
  FxFloatRange spawnOffsetRadius;
  FxFloatRange spawnOffsetHeight;
  FxFloatRange spawnAngles[3];
  FxFloatRange angularVelocity[3];
  FxFloatRange initialRotation;
  FxFloatRange gravity;
  FxFloatRange reflectionFactor;
  FxElemAtlas atlas;
  uint8_t elemType;
  uint8_t lightingMode;
  uint8_t visualCount;
  uint8_t velIntervalCount;       // the velocity graph has this many + 1 samples
  uint8_t visStateIntervalCount;  // the visual-state graph has this many + 1 samples
  uint8_t reserved185[7];
  FxFirstSample* velSamples;   // 96 bytes each
  FxSecondSample* visSamples;  // 112 bytes each: FxElemVisStateSample
  union {
    FxVisual visual;             // visualCount 1 (not decals)
    FxVisual* visualArray;       // visualCount 0 or above 1
    FxMarkVisual* markVisuals;   // decals: pairs of materials
  };
  float collMins[3];
  float collMaxs[3];
  FxEffectDef* linkedEffects[FX_LINKED_EFFECT_COUNT];  // FX_LINKED_EFFECT_*
  FxFloatRange emitDist;
  FxFloatRange emitDistVariance;
  union {  // the type-specific definition
    FxElementMesh* mesh;        // type 5: the trail definition
    FxElementCurves* curves;    // type 6: the flare definition
    uint8_t* extra52;           // type 10: the spark-fountain definition
    uint8_t* extra16;           // type 12: the omni-light definition
    uint8_t* extra48;           // type 13: the spot-light definition
    uint8_t* extraByte;         // the other types: one byte
  };
  uint8_t sortOrder;
  uint8_t tintStrength;
  uint8_t useAltCollisionMask;
  uint8_t markBytes[2];
  uint8_t pad293[3];
  uint32_t seedOffset;
  uint32_t reserved300;
  float lightScale;
  float shadowAlphaScale;
  float litTrailLightWrap;
  float litTrailViewThreshold;
};
static_assert(sizeof(FxElemDef) == 320);
static_assert(offsetof(FxElemDef, flags2) == 4);
static_assert(offsetof(FxElemDef, spawn) == 8);
static_assert(offsetof(FxElemDef, spawnRange) == 16);
static_assert(offsetof(FxElemDef, fadeFarStart) == 24);
static_assert(offsetof(FxElemDef, spawnFrustumCullRadius) == 40);
static_assert(offsetof(FxElemDef, spawnDelayMsec) == 44);
static_assert(offsetof(FxElemDef, lifeSpanMsec) == 52);
static_assert(offsetof(FxElemDef, spawnOrigin) == 60);
static_assert(offsetof(FxElemDef, spawnOffsetRadius) == 84);
static_assert(offsetof(FxElemDef, spawnOffsetHeight) == 92);
static_assert(offsetof(FxElemDef, spawnAngles) == 100);
static_assert(offsetof(FxElemDef, angularVelocity) == 124);
static_assert(offsetof(FxElemDef, initialRotation) == 148);
static_assert(offsetof(FxElemDef, gravity) == 156);
static_assert(offsetof(FxElemDef, reflectionFactor) == 164);
static_assert(offsetof(FxElemDef, atlas) == 172);
static_assert(offsetof(FxElemDef, elemType) == 180);
static_assert(offsetof(FxElemDef, lightingMode) == 181);
static_assert(offsetof(FxElemDef, visualCount) == 182);
static_assert(offsetof(FxElemDef, velIntervalCount) == 183);
static_assert(offsetof(FxElemDef, visStateIntervalCount) == 184);
static_assert(offsetof(FxElemDef, velSamples) == 192);
static_assert(offsetof(FxElemDef, visSamples) == 200);
static_assert(offsetof(FxElemDef, visual) == 208);
static_assert(offsetof(FxElemDef, collMins) == 216);
static_assert(offsetof(FxElemDef, collMaxs) == 228);
static_assert(offsetof(FxElemDef, linkedEffects) == 240);
static_assert(offsetof(FxElemDef, emitDist) == 264);
static_assert(offsetof(FxElemDef, emitDistVariance) == 272);
static_assert(offsetof(FxElemDef, mesh) == 280);
static_assert(offsetof(FxElemDef, sortOrder) == 288);
static_assert(offsetof(FxElemDef, tintStrength) == 289);
static_assert(offsetof(FxElemDef, useAltCollisionMask) == 290);
static_assert(offsetof(FxElemDef, markBytes) == 291);
static_assert(offsetof(FxElemDef, seedOffset) == 296);
static_assert(offsetof(FxElemDef, reserved300) == 300);
static_assert(offsetof(FxElemDef, lightScale) == 304);
static_assert(offsetof(FxElemDef, shadowAlphaScale) == 308);
static_assert(offsetof(FxElemDef, litTrailLightWrap) == 312);
static_assert(offsetof(FxElemDef, litTrailViewThreshold) == 316);

struct FxEffectDef {
  const char* name;
  uint32_t flags;  // FX_DEF_*
  uint32_t reserved12;
  int32_t msecLoopingLife;  // 0: the effect does not loop
  int32_t elemDefCountLooping;
  int32_t elemDefCountOneShot;
  int32_t elemDefCountEmission;
  float vectorFieldRadius;
  float occlusionDepthBias;
  int32_t occlusionFadeInMsec;
  int32_t occlusionFadeOutMsec;
  float occlusionScaleBase;
  float occlusionScaleSlope;
  FxElemDef* elemDefs;  // looping, then one-shot, then emission definitions
};
static_assert(sizeof(FxEffectDef) == 64);
static_assert(offsetof(FxEffectDef, flags) == 8);
static_assert(offsetof(FxEffectDef, msecLoopingLife) == 16);
static_assert(offsetof(FxEffectDef, elemDefCountLooping) == 20);
static_assert(offsetof(FxEffectDef, elemDefCountOneShot) == 24);
static_assert(offsetof(FxEffectDef, elemDefCountEmission) == 28);
static_assert(offsetof(FxEffectDef, vectorFieldRadius) == 32);
static_assert(offsetof(FxEffectDef, occlusionDepthBias) == 36);
static_assert(offsetof(FxEffectDef, occlusionFadeInMsec) == 40);
static_assert(offsetof(FxEffectDef, occlusionFadeOutMsec) == 44);
static_assert(offsetof(FxEffectDef, occlusionScaleBase) == 48);
static_assert(offsetof(FxEffectDef, occlusionScaleSlope) == 52);
static_assert(offsetof(FxEffectDef, elemDefs) == 56);
#pragma pack(pop)

// An effect names its element definition in 6 bits.
inline constexpr int32_t FX_MAX_ELEM_DEFS = 64;

// FxEffectDef::flags
inline constexpr uint32_t FX_DEF_LIGHTING_AT_SPAWN = 0x1;
inline constexpr uint32_t FX_DEF_DRAW_IN_SHADOWS = 0x2;
inline constexpr uint32_t FX_DEF_LIGHTING_EACH_UPDATE = 0x4;
inline constexpr uint32_t FX_DEF_DYNAMIC_LIGHTS = 0x8;
inline constexpr uint32_t FX_DEF_EMISSIVE = 0x10;
inline constexpr uint32_t FX_DEF_VECTOR_FIELDS = 0x20;
inline constexpr uint32_t FX_DEF_FOLLOW_VIEW = 0x40;
inline constexpr uint32_t FX_DEF_SHOW_FOR_LOCAL_PLAYER = 0x80;
inline constexpr uint32_t FX_DEF_EMISSIVE_ALT = 0x100;

// FxElemDef::flags
inline constexpr uint32_t FX_ELEM_SPAWN_RELATIVE_TO_EFFECT = 0x2;
inline constexpr uint32_t FX_ELEM_SPAWN_FRUSTUM_CULL = 0x4;
inline constexpr uint32_t FX_ELEM_SPAWN_OFFSET_MASK = 0x30;
inline constexpr uint32_t FX_ELEM_SPAWN_OFFSET_NONE = 0x0;
inline constexpr uint32_t FX_ELEM_SPAWN_OFFSET_SPHERE = 0x10;
inline constexpr uint32_t FX_ELEM_RUN_MASK = 0x1C0;
inline constexpr uint32_t FX_ELEM_RUN_RELATIVE_TO_WORLD = 0x0;
inline constexpr uint32_t FX_ELEM_RUN_RELATIVE_TO_SPAWN = 0x40;
inline constexpr uint32_t FX_ELEM_RUN_RELATIVE_TO_EFFECT = 0x80;
inline constexpr uint32_t FX_ELEM_RUN_RELATIVE_TO_OFFSET = 0xC0;
inline constexpr uint32_t FX_ELEM_RUN_RELATIVE_TO_CAMERA = 0x100;
inline constexpr uint32_t FX_ELEM_DIE_ON_TOUCH = 0x200;
inline constexpr uint32_t FX_ELEM_CULL_FIVE_PLANES = 0x400;
inline constexpr uint32_t FX_ELEM_BLOCK_SIGHT = 0x1000;
inline constexpr uint32_t FX_ELEM_DRAW_VIEW_MODE_SET = 0x2000;
inline constexpr uint32_t FX_ELEM_EMIT_INTERPOLATED_AXES = 0x8000;
inline constexpr uint32_t FX_ELEM_USE_OCCLUSION_QUERY = 0x10000;
inline constexpr uint32_t FX_ELEM_DRAW_IN_SHADOWS = 0x20000;
inline constexpr uint32_t FX_ELEM_DRAW_VIEW_MODE_CLEAR = 0x40000;
inline constexpr uint32_t FX_ELEM_IMPACT_FROM_SURFACE_TABLE = 0x80000;
inline constexpr uint32_t FX_ELEM_DYNAMIC_LIGHTS = 0x100000;
inline constexpr uint32_t FX_ELEM_USE_COLLISION = 0x400000;
inline constexpr uint32_t FX_ELEM_USE_VECTOR_FIELDS = 0x800000;
inline constexpr uint32_t FX_ELEM_VELOCITY_RELATIVE = 0x1000000;
inline constexpr uint32_t FX_ELEM_VELOCITY_WORLD = 0x2000000;
inline constexpr uint32_t FX_ELEM_HAS_GRAVITY = 0x4000000;
inline constexpr uint32_t FX_ELEM_USE_MODEL_PHYSICS = 0x8000000;
inline constexpr uint32_t FX_ELEM_NONUNIFORM_SCALE = 0x10000000;
inline constexpr uint32_t FX_ELEM_CLOUD_SHAPE_MASK = 0x60000000;
inline constexpr uint32_t FX_ELEM_EMIT_ATTACHED = 0x80000000u;

// FxElemDef::elemType
enum FxElemType : uint8_t {
  FX_ELEM_TYPE_SPRITE_BILLBOARD = 0,
  FX_ELEM_TYPE_SPRITE_ORIENTED = 1,
  FX_ELEM_TYPE_SPRITE_SPHERICAL = 2,
  FX_ELEM_TYPE_TAIL = 3,
  FX_ELEM_TYPE_TAIL_AHEAD = 4,
  FX_ELEM_TYPE_TRAIL = 5,
  FX_ELEM_TYPE_FLARE = 6,
  FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION = 7,
  FX_ELEM_TYPE_CLOUD = 8,
  FX_ELEM_TYPE_SPARK_CLOUD = 9,
  FX_ELEM_TYPE_SPARK_FOUNTAIN = 10,
  FX_ELEM_TYPE_MODEL = 11,
  FX_ELEM_TYPE_OMNI_LIGHT = 12,
  FX_ELEM_TYPE_SPOT_LIGHT = 13,
  FX_ELEM_TYPE_SOUND = 14,
  FX_ELEM_TYPE_DECAL = 15,
  FX_ELEM_TYPE_RUNNER = 16,
  FX_ELEM_TYPE_VECTOR_FIELD = 17,
  FX_ELEM_TYPE_COUNT = 18,
};

// The element list of an effect that holds elements of a type (0: types 0
// to 7, 1: types 10 to 12, 2: clouds), or -1 for types that never become
// elements in one of the three lists (trails, spot lights, sounds, decals,
// runners have their own places).
int32_t FX_ElemListOfType(uint32_t elemType);

// ---------------------------------------------------------------------------
// Lookup
// ---------------------------------------------------------------------------

// Where definitions come from: the asset database, which sits above effects,
// installs it at its start-up. `find` answers the loaded "fx" asset of the
// name, or the database's default definition when the name is not loaded.
struct FxEffectDefSource {
  const FxEffectDef* (*find)(const char* name);
  // Calls fn for every loaded "fx" asset (null: none are listed).
  void (*enumerate)(void (*fn)(const FxEffectDef* def, void* argument), void* argument);
};
void FX_SetEffectDefSource(const FxEffectDefSource* source);
const FxEffectDefSource* FX_GetEffectDefSource();

// The definition of that name (the default "vfx/code/missing_fx_vizu" when it
// is not loaded); null only before the database installed its source.
const FxEffectDef* FX_Register(const char* name);
// Whether the definition, or any definition it can start (impact, death and
// emitted effects, runners, followed recursively), has an element that blocks
// sight: its effects then take their seed from their start time.
bool FX_EffectDefUsesTimeSeed(const FxEffectDef* def);
// An effect's own random seed (0 to 16360): derived from msecBegin for a
// definition that uses the time seed, else from randomValue (0 to 32767).
uint16_t FX_EffectSeed(const FxEffectDef* def, int32_t msecBegin, int32_t randomValue);
// The element definitions of an effect in all (looping + one-shot + emission).
int32_t FX_ElemDefCount(const FxEffectDef* def);

// ---------------------------------------------------------------------------
// Aligned copies of loaded definitions
// ---------------------------------------------------------------------------

// A fast file keeps an effect's element records and their visual arrays at
// 4-byte alignment, yet they hold pointers every drawing and spawning pass
// reads. When a definition is loaded its owner (the database, one owner per
// zone) hands it here: its element records and their visual or mark-visual
// arrays are copied into memory aligned for their pointers, and the
// definition is pointed at the copies. The copies live until their owner
// releases them (a zone's unload), as the zone's own memory would. The
// sample arrays hold floats only, and the trail and flare definitions are
// shared between effects and read as bytes: they stay where they are. Safe
// from any thread.
// Copies the definition's records (nothing for a definition without
// elements); false, the definition left unchanged, when memory ran out.
bool FX_CopyEffectDefAligned(FxEffectDef* def, uint32_t owner);
// Frees every copy made for the owner; the definitions pointed at them must
// no longer be read.
void FX_ReleaseEffectDefCopies(uint32_t owner);
// Frees every copy (the database's shutdown, after its last definition went).
void FX_ReleaseAllEffectDefCopies();
// How many definitions' copies the owner holds.
int32_t FX_EffectDefCopyCount(uint32_t owner);

// ---------------------------------------------------------------------------
// Visual states
// ---------------------------------------------------------------------------

// The constant random table (16,391 values in [0, 1)) read at seed + slot.
inline constexpr int32_t FX_RANDOM_TABLE_SIZE = 16391;
inline constexpr int32_t FX_RANDOM_SEED_LIMIT = 16361;
// Inline: a trail section or particle reads several values, and a call
// each cost more than the read.
extern const std::array<float, FX_RANDOM_TABLE_SIZE> FX_RANDOM_VALUES;
inline float FX_RandomValue(int32_t seed, int32_t slot) {
  int32_t index = seed + slot;
  if (index < 0 || index >= FX_RANDOM_TABLE_SIZE)
    index = ((index % FX_RANDOM_SEED_LIMIT) + FX_RANDOM_SEED_LIMIT) % FX_RANDOM_SEED_LIMIT;
  return FX_RANDOM_VALUES[static_cast<size_t>(index)];
}

inline constexpr int32_t FX_RAND_VISUAL = 21;
inline constexpr int32_t FX_RAND_COLOR = 23;
inline constexpr int32_t FX_RAND_ROTATION_INITIAL = 24;
inline constexpr int32_t FX_RAND_ROTATION_RATE = 25;
inline constexpr int32_t FX_RAND_WIDTH = 26;
inline constexpr int32_t FX_RAND_HEIGHT = 27;
inline constexpr int32_t FX_RAND_SCALE = 28;
inline constexpr int32_t FX_RAND_PIVOT0 = 29;
inline constexpr int32_t FX_RAND_PIVOT1 = 30;

// The chosen visual of an element: with visualCount 1 the visual itself,
// else entry (visualCount × r) >> 16 of the array, r the 16-bit fraction of
// the seed's visual slot. Null when the definition has no visual.
const FxVisual* FX_GetElemVisual(const FxElemDef* elemDef, int32_t seed);

struct FxVisStateSampler {
  float f;              // blend toward the second bracketing sample
  float oneMinusF;
  const FxElemDef* elemDef;
  const FxEffect* effect;  // null when there is none
  const FxElemVisStateSample* sample;  // the first bracketing sample
  const FxElemVisStateSample* next;    // the second (the same one for a graph of one sample)
  int32_t seed;
  float fade[2];  // both 1
};

// What the sample operations write.
struct FxVisualState {
  float color[4];
  float lightingMultipliers[3];
  float rotation;
  float size[2];  // width, height
  float scale;
  float pivot[2];
  const FxVisual* visual;
};

// normTime: the element's age over its life span, 0 to 1.
void FX_SetupVisStateSampler(const FxElemDef* elemDef, const FxEffect* effect, int32_t seed, float normTime,
                             FxVisStateSampler* sampler);
// Colour, lighting multipliers, rotation (duration: the length of one
// interval) and the chosen visual.
void FX_SampleVisStateColor(const FxVisStateSampler* sampler, float duration, FxVisualState* state);
void FX_SampleVisStateSize(const FxVisStateSampler* sampler, FxVisualState* state);
void FX_SampleVisStateScale(const FxVisStateSampler* sampler, FxVisualState* state);
void FX_SampleVisStatePivot(const FxVisStateSampler* sampler, FxVisualState* state);

// The pair of samples and the blend of a graph of intervalCount + 1 samples
// at normTime: with no interval both are sample 0 and the blend is 0.
struct FxGraphBracket {
  int32_t index;
  float f;
};
FxGraphBracket FX_BracketGraph(int32_t intervalCount, float normTime);

// ---------------------------------------------------------------------------
// Lighting
// ---------------------------------------------------------------------------

// What the lighting operations need of the element being drawn.
// The last orientation built from an effect frame alone (the run modes
// relative to the effect and to its spawn frame), kept with a copy of that
// frame: the elements of one effect share it, and a pass over many of them
// builds it once. Zeroed it is empty.
// An origin and its three axis rows (forward, left, up).
struct FxOrientation {
  float origin[3];
  float axis[3][3];
};
struct FxOrientationMemo {
  float frame[7];  // quaternion, then origin
  uint32_t valid;
  FxOrientation orient;
};

// A packed unit vector with the vector it was packed from (compared as
// bits); zeroed it is empty.
struct FxPackedVecMemo {
  float v[3];
  uint32_t packed;
  uint32_t valid;
};

// The translucent sort key with the points and bias it came from; zeroed it
// is empty.
struct FxSortKeyMemo {
  float point[3];
  float viewOrigin[3];
  uint32_t generation;  // of the renderer's depth-sort settings
  uint8_t bias;
  uint8_t valid;
  uint16_t key;
};

// What the quads of one effect share, kept through a pass by its draw
// state, each memo with the inputs it was computed from so that a quad
// reads exactly what it would have computed.
struct FxDrawMemos {
  FxOrientationMemo orient;
  FxSortKeyMemo sortKey;
  FxPackedVecMemo normal;
  FxPackedVecMemo tangent;
};

struct FxDrawState {
  const FxElemDef* elemDef;
  const FxEffect* effect;  // its lightingTint
  FxVisStateSampler sampler;
  FxVisualState visState;
  float origin[3];        // the element's world position
  float axis[3][3];       // its orientation
  float msecElapsed;      // its age
  float msecLifeSpan;
  uint8_t atRest;         // 255 while moving
  float orientation[7];   // FX_SoftClampDrawRadius: quaternion, then origin
  // ---- what the draw passes keep for the element (fx_draw.h) ----
  // The camera's forward and left axes negated (toward the viewer, to the
  // right) and its up axis; in a shadow pass the cascade's view axes.
  float basis[3][4];
  struct FxSystem* system;
  FxEffect* drawEffect;  // the effect, for its visibility
  struct FxElem* elem;
  uint32_t elemHandle;
  struct CodeMeshBuffer* buffer;  // null for passes that add to scene lists
  const struct FxCamera* camera;
  float orientOrigin[3];
  int32_t randomSeed;
  float normTime;
  float velocity[3];
  int32_t msecDraw;
  float fadeFactor;
  float occlusionFactor;
  // Buffer index - 2: -2 translucent, -1 emissive (and scene lists), 0 and
  // up the shadow cascades.
  int32_t cascade;
  float dynamicLight[3];
  float tint[3];
  void* flareContext;
  FxDrawMemos memos;
};

// r_particleHdr on: colour × the lighting multipliers.
void FX_ApplyHdrMultipliers(FxDrawState* drawState);
// Lighting modes 1 to 4 (perElementSample for 3 and 4).
void FX_LightElemColor(FxDrawState* drawState, bool perElementSample, bool grey);
// The light at the element (light-grid sample or the effect's tint) into
// color (3 floats).
void FX_SampleElemLighting(FxDrawState* drawState, const FxVisStateSampler* sampler, const float* colour,
                           const Material* material, float* inOutColor, bool perElementSample, bool grey);
void FX_ApplyTintStrength(const FxVisStateSampler* sampler, float* color, const FxElemDef* elemDef);
// A light element's colour: multipliers × 1000 × the system's light exposure.
void FX_GetLightColor(const FxDrawState* drawState, float* outColor);
float FX_SoftClampRadius(float value, float scale, uint8_t restByte);
void FX_SoftClampDrawRadius(FxDrawState* drawState, float* outOrientation);
