// The effect system of the local client: fixed pools of effects, elements,
// bolts, trails and the per-type records, the ring that orders the live
// effects, the reference counts that keep an effect alive, the ticket lock
// and request stacks other threads go through, and the rules by which
// effects follow their owners and end. Nothing allocates after start-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/fx_defs.h"
#include "effects/fx_public.h"

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

inline constexpr int32_t FX_EFFECT_LIMIT = 2048;
inline constexpr int32_t FX_ELEM_LIMIT = 16384;
inline constexpr int32_t FX_BOLT_LIMIT = 512;
inline constexpr int32_t FX_TRAIL_LIMIT = 512;
inline constexpr int32_t FX_TRAIL_ELEM_LIMIT = 4096;
inline constexpr int32_t FX_SPARK_CLOUD_HISTORY_LIMIT = 128;
inline constexpr int32_t FX_SPARK_FOUNTAIN_STATE_LIMIT = 256;
inline constexpr int32_t FX_SPARK_FOUNTAIN_BLOCK_LIMIT = 384;
inline constexpr int32_t FX_PHYSICS_CONTACT_LIMIT = 16384;
inline constexpr int32_t FX_SPAWN_REQUEST_LIMIT = 2048;
inline constexpr int32_t FX_SPOT_LIGHT_LIMIT = 2;
inline constexpr int32_t FX_SPARK_FOUNTAIN_MAX_BLOCKS = 16;
inline constexpr int32_t FX_VISIBILITY_POINT_LIMIT = 256;
inline constexpr int32_t FX_STOP_ON_TAG_LIMIT = 512;
inline constexpr int32_t FX_STOP_ON_OWNER_LIMIT = 256;
inline constexpr int32_t FX_STOP_EFFECT_LIMIT = 2048;
inline constexpr int32_t FX_PRETRIGGER_LIMIT = 2048;
inline constexpr int32_t FX_GLASS_DRAW_BLOCK_SIZE = 28688;

inline constexpr uint32_t FX_HANDLE_NONE = 0xFFFFFFFFu;
inline constexpr uint16_t FX_HANDLE16_NONE = 0xFFFF;

// The warnings the system raises (the renderer's numbered table).
inline constexpr int32_t FX_WARN_SPOT_LIGHT_LIMIT = 63;
inline constexpr int32_t FX_WARN_EFFECT_LIMIT = 64;
inline constexpr int32_t FX_WARN_BOLT_LIMIT = 66;
inline constexpr int32_t FX_WARN_SPAWN_REQUEST_LIMIT = 81;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// A placement: quaternion, then origin.
struct FxSpatialFrame {
  float quat[4];
  float origin[3];
};
static_assert(sizeof(FxSpatialFrame) == 28);

// FxEffect::status
inline constexpr uint32_t FX_STATUS_REF_COUNT_MASK = 0x1FFFu;
inline constexpr uint32_t FX_STATUS_HIDDEN = 0x2000u;
inline constexpr uint32_t FX_STATUS_LOOPING = 0x4000u;
inline constexpr uint32_t FX_STATUS_CHILD_UNIT = 0x8000u;
inline constexpr uint32_t FX_STATUS_CHILD_MASK = 0x3FF8000u;
inline constexpr uint32_t FX_STATUS_ROOT = 0x4000000u;
inline constexpr uint32_t FX_STATUS_UPDATE_NOW = 0x8000000u;

// FxEffect::effectFlags
inline constexpr uint16_t FX_EFFECT_TRAJECTORY = 0x10;
inline constexpr uint16_t FX_EFFECT_OWNS_SPOT_LIGHT = 0x20;
inline constexpr uint16_t FX_EFFECT_PLAYED_FOR_ENTITY = 0x40;
inline constexpr uint16_t FX_EFFECT_MARKS_SKIP_WORLD = 0x80;
inline constexpr uint16_t FX_EFFECT_MARKS_VIEW_MODEL = 0x100;
inline constexpr uint16_t FX_EFFECT_KILL_ON_OWNER_LOST = 0x200;
inline constexpr uint16_t FX_EFFECT_BOLT_TO_ORIGIN = 0x400;
// The frame is driven by the element that carries the effect.
inline constexpr uint16_t FX_EFFECT_FRAME_FROM_ELEM = 0x800;
inline constexpr uint16_t FX_EFFECT_STOPPING = 0x1000;

// The three element lists of an effect.
inline constexpr int32_t FX_ELEM_LIST_COUNT = 3;

struct FxEffect {
  const FxEffectDef* def;
  uint32_t status;
  uint32_t firstElemHandle[FX_ELEM_LIST_COUNT];
  uint32_t firstSortedElemHandle;
  uint32_t firstTrailHandle;
  uint32_t firstSparkFountainState;
  uint32_t firstSpotLightElemHandle;
  uint16_t occlusionQuery;
  uint16_t randomSeed;
  uint32_t owner;  // the parent's handle; its own for a root
  float lightingTint[3];
  uint16_t frameCounter;
  uint16_t markEntnum;
  uint16_t effectFlags;
  uint16_t ownerEntnum;
  uint8_t ownerSlot;
  uint8_t ownerBone;
  uint16_t boltIndex;
  uint8_t markOwner;
  uint8_t sortOrder;
  uint8_t pad74[2];
  uint32_t lastVisitedFrame;
  int32_t msecBegin;
  int32_t msecLastUpdate;
  float distanceTravelled;
  FxSpatialFrame frameAtSpawn;
  FxSpatialFrame frameNow;
  FxSpatialFrame framePrev;
  uint32_t trajectory[10];  // the trajectory's 9 words, then its end time
  // The vector fields near the effect (instance numbers), refreshed by each
  // update of a definition that asks for them.
  uint8_t vectorFieldCount;
  uint8_t vectorFields[8];
  uint8_t reserved225[3];
  // How visible the effect's occlusion query found it (0 to 1), moved
  // toward each new reading by the draw passes.
  float visibility;
  uint8_t reserved232[40];
};
static_assert(sizeof(FxEffect) == 272);
static_assert(offsetof(FxEffect, status) == 8);
static_assert(offsetof(FxEffect, occlusionQuery) == 40);
static_assert(offsetof(FxEffect, owner) == 44);
static_assert(offsetof(FxEffect, frameAtSpawn) == 92);
static_assert(offsetof(FxEffect, trajectory) == 176 && offsetof(FxEffect, vectorFieldCount) == 216);

// FxElem::defIndex
inline constexpr uint8_t FX_ELEM_DEF_INDEX_MASK = 0x3F;
inline constexpr uint8_t FX_ELEM_DEAD = 0x40;
inline constexpr uint8_t FX_ELEM_IN_USE = 0x80;

struct FxElem {
  union {
    struct {
      uint8_t defIndex;
      uint8_t sequence;
      uint8_t atRest;
      uint8_t emitResidual;
    };
    uint32_t nextFree;
  };
  int32_t msecBegin;
  float velocity[3];
  float origin[3];
  uint64_t physObject;
  uint32_t physContact;
  uint32_t pad44;
};
static_assert(sizeof(FxElem) == 48);
static_assert(offsetof(FxElem, physObject) == 32);

// FxBolt::packed
inline constexpr uint32_t FX_BOLT_ENTITY_MASK = 0xFFF;
inline constexpr uint32_t FX_BOLT_ENTITY_NONE = 4095;
inline constexpr uint32_t FX_BOLT_TAG_SHIFT = 12;
inline constexpr uint32_t FX_BOLT_TAG_MASK = 0x3;
inline constexpr uint32_t FX_BOLT_BONE_SHIFT = 14;
inline constexpr uint32_t FX_BOLT_BONE_MASK = 0x3FF;
inline constexpr uint32_t FX_BOLT_BONE_ORIGIN = 1023;

struct FxBolt {
  uint32_t packed;
  float quat[4];
  float offset[3];
};
static_assert(sizeof(FxBolt) == 32);
inline uint32_t FX_PackBolt(uint32_t entity, uint32_t tag, uint32_t bone) {
  return (entity & FX_BOLT_ENTITY_MASK) | ((tag & FX_BOLT_TAG_MASK) << FX_BOLT_TAG_SHIFT) |
         ((bone & FX_BOLT_BONE_MASK) << FX_BOLT_BONE_SHIFT);
}

struct FxTrail {
  uint32_t nextTrailHandle;
  uint32_t firstTrailElemHandle;
  uint32_t lastTrailElemHandle;
  uint8_t defIndex;
  uint8_t sequence;
  uint8_t pad14[2];
  float spawnResidual;
  uint32_t pad20;
};
static_assert(sizeof(FxTrail) == 24);

// A trail element: where the effect was, how far it had travelled and when,
// and the two cross axes of its frame packed into bytes (component × 127).
struct FxTrailElem {
  union {
    struct {
      float origin[3];
      float distance;
      int32_t msecBegin;
      uint32_t nextTrailElemHandle;
      int16_t verticalVelocity;  // thousandths of a unit per second
      int8_t basis[2][3];
      uint8_t sequence;
      uint8_t pad33[3];
    };
    uint32_t nextFree;
  };
};
static_assert(sizeof(FxTrailElem) == 36);
static_assert(offsetof(FxTrailElem, nextTrailElemHandle) == 20 && offsetof(FxTrailElem, sequence) == 32);

struct FxSparkCloudHistory {
  uint32_t nextFree;
  uint8_t data[2572];
};
static_assert(sizeof(FxSparkCloudHistory) == 2576);

// A spark fountain's state names its blocks by block handle (position /
// 1024); states of one effect chain through nextState (a byte position).
// Every element of its definition in the effect shares the blocks.
struct FxSparkFountainState {
  uint32_t nextState;
  uint16_t defIndex;
  uint8_t simulated;
  uint8_t blockCount;
  uint8_t simBlock;           // the block whose bounces are simulated next
  uint8_t simParticleOffset;  // 0, 16, 32 or 48
  uint8_t pad10[2];
  uint32_t blocks[FX_SPARK_FOUNTAIN_MAX_BLOCKS];
};
static_assert(sizeof(FxSparkFountainState) == 76);

// One launched spark: up to four arcs between bounces, each from its start
// time (ms after spawn; FLT_MAX never), position and velocity (units/ms).
inline constexpr int32_t FX_SPARK_SEGMENT_COUNT = 4;
inline constexpr int32_t FX_SPARK_BLOCK_PARTICLES = 64;
struct FxSparkFountainParticle {
  float segmentStart[FX_SPARK_SEGMENT_COUNT];
  float segmentOrigin[FX_SPARK_SEGMENT_COUNT][3];
  float segmentVelocity[FX_SPARK_SEGMENT_COUNT][3];
};
static_assert(sizeof(FxSparkFountainParticle) == 112);

struct FxSparkFountainBlock {
  union {
    FxSparkFountainParticle particles[FX_SPARK_BLOCK_PARTICLES];
    uint32_t nextFree;
  };
};
static_assert(sizeof(FxSparkFountainBlock) == 7168);

// What the physics library last reported for an element's object.
struct FxPhysicsContact {
  union {
    struct {
      float position[3];
      float normal[3];
      float strength;
      int32_t msec;  // -1: no contact yet
      uint8_t contact;
      uint8_t surfaceType;
      uint8_t pad34[2];
    };
    uint32_t nextFree;
  };
};
static_assert(sizeof(FxPhysicsContact) == 36);

// The description of one effect to start; linked through `next` on the
// free and pending stacks. A runner's prepared request is copied up to
// releaseAtOnce (FX_SPAWN_REQUEST_PREPARED_BYTES).
struct FxSpawnRequest {
  const FxEffectDef* def;
  float quat[4];
  float origin[3];
  FxSpatialFrame boltFrame;  // the frame relative to the followed entity or bone
  int32_t msecBegin;
  uint32_t entityNum;  // 4095: follows nothing
  uint32_t boneIndex;  // 1023: the entity's origin
  uint32_t sortOrder;  // 255: derived from the definition
  uint32_t parent;     // effect handle, -1 none
  uint32_t markEntnum;  // 3999: none
  uint32_t markOwner;
  uint32_t trajectory[9];
  uint32_t trajectoryEndTime;
  uint16_t flags;  // the effect's first effectFlags
  uint16_t ownerEntnum;
  uint8_t ownerSlot;
  uint8_t ownerBone;
  uint8_t pad138[2];
  uint32_t releaseAtOnce;
  uint32_t emitterElem;  // -1: no element carries the effect
  uint32_t emitterEffect;
  uint32_t emitterList;
  int32_t fxEntity;  // -1: no game effect entity receives it
  uint32_t fxEntityTime;
  uint32_t next;
  uint8_t reserved168[8];
};
static_assert(sizeof(FxSpawnRequest) == 176);
static_assert(offsetof(FxSpawnRequest, boltFrame) == 36 && offsetof(FxSpawnRequest, msecBegin) == 64);
static_assert(offsetof(FxSpawnRequest, trajectory) == 92 && offsetof(FxSpawnRequest, flags) == 132);
static_assert(offsetof(FxSpawnRequest, releaseAtOnce) == 140 && offsetof(FxSpawnRequest, next) == 164);
inline constexpr size_t FX_SPAWN_REQUEST_PREPARED_BYTES = 144;
static_assert(offsetof(FxSpawnRequest, releaseAtOnce) + 4 == FX_SPAWN_REQUEST_PREPARED_BYTES);

// The camera effects cull and draw with: the view origin, whether it was
// built (spawning is refused until it is), the frustum planes (normal,
// distance) and the view axis; the sun-shadow cascades follow.
inline constexpr int32_t FX_CAMERA_PLANE_LIMIT = 6;
struct FxCamera {
  float origin[3];
  uint32_t isValid;
  float frustum[FX_CAMERA_PLANE_LIMIT][4];
  float axis[3][3];
  uint32_t frustumPlaneCount;
  uint32_t viewModeFlags;
  float viewOffset[3];
  float tanHalfFov[2];
  float zNear;
  uint8_t cascades[796];
};
static_assert(offsetof(FxCamera, isValid) == 12 && offsetof(FxCamera, axis) == 112);
static_assert(offsetof(FxCamera, frustumPlaneCount) == 148 && offsetof(FxCamera, cascades) == 180);
static_assert(sizeof(FxCamera) == 976);

// A sight-blocking point: radius in sixteenths of a unit, transparency
// (1 - opacity) in 65536ths, both truncated.
struct FxVisibilityPoint {
  float origin[3];
  uint16_t radius;
  uint16_t transparency;
};
static_assert(sizeof(FxVisibilityPoint) == 16);
struct FxVisibilityBuffer {
  FxVisibilityPoint points[FX_VISIBILITY_POINT_LIMIT];
  int32_t count;
};
static_assert(sizeof(FxVisibilityBuffer) == 4100 || sizeof(FxVisibilityBuffer) == 4112);

struct FxCodeMeshBatch {
  uint16_t* firstIndex;
  const Material* material;
  const char* name;
  uint32_t indexCount;  // 0: no open batch
  uint32_t vertexBase;
  uint16_t sortKey;
  uint8_t pad[6];
};
static_assert(sizeof(FxCodeMeshBatch) == 40);

// FxSystem::flags
inline constexpr uint32_t FX_SYSTEM_DISABLED = 0x1;
inline constexpr uint32_t FX_SYSTEM_DRAW_DISABLED = 0x2;
inline constexpr uint32_t FX_SYSTEM_SPOT_LIGHTS_HIDDEN = 0x4;
inline constexpr uint32_t FX_SYSTEM_NEEDS_RECLAIM = 0x8;
inline constexpr uint32_t FX_SYSTEM_INITIALISED = 0x10;
// Set while the update runs its deferred element pass: elements spawned
// with the deferred flag then join the pass's list of new elements.
inline constexpr uint32_t FX_SYSTEM_IN_DEFERRED_PASS = 0x20;
inline constexpr uint32_t FX_SYSTEM_DEFER_ELEMS = 0x40;
inline constexpr uint32_t FX_SYSTEM_OMNI_LIGHTS_HIDDEN = 0x80;

struct FxFrameData;

struct FxSystem {
  FxCodeMeshBatch codeMeshBatch;
  FxEffect* effects;
  FxTrail* trails;
  FxBolt* bolts;
  FxSparkFountainState* sparkFountainStates;
  FxSparkFountainBlock* sparkFountainBlocks;
  uint32_t firstFreeTrail;
  uint32_t firstFreeBolt;
  uint32_t firstFreeSparkFountainState;
  uint32_t firstFreeSparkFountainBlock;
  FxSparkCloudHistory* sparkCloudHistories;
  FxTrailElem* trailElems;
  FxElem* elems;
  FxPhysicsContact* physicsContacts;
  uint16_t (*elemExtraHandles)[2];
  uint32_t* elemNext;
  uint32_t* elemPrev;
  uint32_t firstFreeElem;
  uint32_t firstFreeSparkCloudHistory;
  uint32_t firstFreeTrailElem;
  uint32_t firstFreePhysicsContact;
  uint32_t cloudDrawCount;
  uint32_t pad172;
  FxVisibilityBuffer* visibilityBuffers;
  FxVisibilityBuffer* visibilityFilling;
  FxVisibilityBuffer* visibilityReadable;
  uint32_t firstActiveEffect;
  uint32_t firstNewEffect;
  uint32_t firstFreeEffect;
  uint32_t pad212;
  uint32_t* effectRing;
  uint32_t spotLightEffect[FX_SPOT_LIGHT_LIMIT];
  int32_t activeSpotLightEffectCount;
  int32_t msecNow;
  int32_t msecDelta;
  int32_t msecLastFrame;
  uint32_t frameCount;
  float lightExposureInverse;
  float lightExposure;
  uint32_t localClientNum;
  FxEffect** restartList;
  uint32_t restartCount;
  uint32_t pad276;
  FxSpawnRequest* spawnRequests;
  uint64_t* pendingRequestHead;
  uint64_t* freeRequestHead;
  uint32_t* lockWord;
  uint32_t flags;
  uint32_t pad316;
  FxFrameData* frameData;
  uint8_t* deferredFree;
  int32_t deferredFreeCount;
  uint32_t pad340;
  uint32_t* scratchList;
  int32_t scratchCount;
  uint32_t pad356;
  uint32_t* newElemPairs;
  int32_t newElemCount;
  uint32_t pad372;
  FxCamera camera;
  FxCamera drawCamera;
  float viewOrigin[3];
  // The frame's draw time (ms); the draw passes do nothing while it is
  // negative.
  int32_t msecDraw;
  uint8_t reserved2344[8];
};
static_assert(sizeof(FxSystem) == 2352);
static_assert(offsetof(FxSystem, camera) == 376);

// The pools, lists and arrays of one effect system (saved region by region).
struct FxSystemBuffers {
  FxEffect effects[FX_EFFECT_LIMIT];
  FxElem elems[FX_ELEM_LIMIT];
  uint32_t effectRing[FX_EFFECT_LIMIT];
  uint16_t elemExtraHandles[FX_ELEM_LIMIT][2];
  uint32_t elemNext[FX_ELEM_LIMIT];
  uint32_t elemPrev[FX_ELEM_LIMIT];
  FxTrail trails[FX_TRAIL_LIMIT];
  FxTrailElem trailElems[FX_TRAIL_ELEM_LIMIT];
  FxBolt bolts[FX_BOLT_LIMIT];
  FxSparkCloudHistory sparkCloudHistories[FX_SPARK_CLOUD_HISTORY_LIMIT];
  FxSparkFountainBlock sparkFountainBlocks[FX_SPARK_FOUNTAIN_BLOCK_LIMIT];
  FxSparkFountainState sparkFountainStates[FX_SPARK_FOUNTAIN_STATE_LIMIT];
  FxPhysicsContact physicsContacts[FX_PHYSICS_CONTACT_LIMIT];
  uint8_t visibilityBuffers[8320];
  FxEffect* restartList[FX_EFFECT_LIMIT];
};
static_assert(sizeof(FxSystemBuffers) == 5440640);
static_assert(offsetof(FxSystemBuffers, elems) == 557056);
static_assert(offsetof(FxSystemBuffers, effectRing) == 1343488);
static_assert(offsetof(FxSystemBuffers, trails) == 1548288);
static_assert(offsetof(FxSystemBuffers, bolts) == 1708032);
static_assert(offsetof(FxSystemBuffers, sparkFountainBlocks) == 2054144);
static_assert(offsetof(FxSystemBuffers, physicsContacts) == 4826112);
static_assert(offsetof(FxSystemBuffers, restartList) == 5424256);

struct FxStopOnTagEntry {
  const FxEffectDef* def;
  uint32_t entityNum;
  uint32_t boneAndKill;
};
struct FxStopOnOwnerEntry {
  const FxEffectDef* def;
  uint32_t packed;
  uint32_t pad;
};
struct FxStopEffectEntry {
  FxEffect* effect;
  uint8_t kill;
  uint8_t pad[7];
};
struct FxPretriggerEntry {
  uint32_t effectHandle;
  int32_t msec;
};
static_assert(sizeof(FxStopOnTagEntry) == 16 && sizeof(FxStopOnOwnerEntry) == 16 && sizeof(FxStopEffectEntry) == 16);

struct alignas(128) FxCacheLineWord {
  uint32_t value;
};
// A request stack's head: the top request's index in the low word and a
// count of pops in the high word, so that a pop which read a head, lost
// the race and saw the same index come back cannot install a stale link.
struct alignas(128) FxCacheLineHead {
  uint64_t value;
};
static_assert(sizeof(FxCacheLineHead) == 128 && sizeof(FxCacheLineWord) == 128);

// Per-frame data of one effect system (never saved).
struct FxFrameData {
  FxSpawnRequest spawnRequests[FX_SPAWN_REQUEST_LIMIT];
  FxCacheLineHead pendingRequestHead;
  FxCacheLineHead freeRequestHead;
  FxCacheLineWord lockWord;
  uint32_t updateLists[2][FX_EFFECT_LIMIT];
  uint8_t deferredFree[FX_ELEM_LIMIT * 12];
  uint8_t scratch[262144];
  uint32_t newElemPairs[FX_ELEM_LIMIT * 2];
  FxStopOnTagEntry stopOnTag[2][FX_STOP_ON_TAG_LIMIT];
  FxStopOnOwnerEntry stopOnOwner[2][FX_STOP_ON_OWNER_LIMIT];
  FxStopEffectEntry stopEffect[2][FX_STOP_EFFECT_LIMIT];
  FxPretriggerEntry pretrigger[2][FX_PRETRIGGER_LIMIT];
  uint32_t halfSelector;
  int32_t updateListCount[2];
  int32_t stopOnTagCount[2];
  int32_t stopOnOwnerCount[2];
  int32_t stopEffectCount[2];
  int32_t pretriggerCount[2];
  FxCamera camera;
  int32_t pass5JobsOutstanding;
  uint8_t reserved[6272];
};
static_assert(sizeof(FxFrameData) == 1097216);
static_assert(offsetof(FxFrameData, pendingRequestHead) == 360448);

// ---------------------------------------------------------------------------
// System and pools
// ---------------------------------------------------------------------------

// The parts of the save game's effect block (FX_SaveSystem,
// FX_RestoreSystem): one definition-table entry (name, 8-byte address);
// the pool regions in their order (the spark-fountain blocks by their link
// only, their states with the simulated flag cleared on the way back);
// the visibility pointers moved by delta bytes; the physics objects of the
// live effects' list-1 elements.
struct MemFile;
void FX_SaveDefName(const FxEffectDef* def, MemFile* file);
void FX_SaveBuffers(FxSystemBuffers* buffers, MemFile* file);
void FX_RestoreBuffers(FxSystemBuffers* buffers, MemFile* file);
void FX_RestoreSparkFountains(FxSystemBuffers* buffers, MemFile* file);
void FX_RelocateSystem(FxSystem* system, int64_t delta);
void FX_SavePhysicsElems(FxSystem* system, MemFile* file);
void FX_RestorePhysicsElems(FxSystem* system, MemFile* file);

FxSystem* FX_GetSystem(int32_t localClientNum);
FxSystemBuffers* FX_GetSystemBuffers(int32_t localClientNum);
FxFrameData* FX_GetFrameData(int32_t localClientNum);
// The 28,688-byte block the glass worker commands share.
uint8_t* FX_GetGlassDrawBlock(int32_t localClientNum);

void FX_SetBufferPointers(FxSystem* system, FxSystemBuffers* buffers, FxFrameData* frameData);
void FX_InitPools(FxSystem* system);
// Links count records of recordSize bytes from first into a free list
// through their first u32 (the next record's index, -1 at the end).
void FX_InitFreeList(uint32_t* head, void* first, int32_t count, size_t recordSize);

// The flags word the settings ask for (fx_enable, fx_draw,
// fx_draw_spotLight, fx_deferelem, fx_draw_omniLight), keeping the
// other bits of flags.
uint32_t FX_SettingsFlags(uint32_t flags, bool enable, bool draw, bool drawSpotLight, bool deferElems,
                          bool drawOmniLight);
// Reads the settings (found once at FX_InitSystem) into the system's flags.
void FX_ApplySettings(FxSystem* system);
// Whether effects run: the system is initialised and neither its flags nor
// "fx_enable" turn them off.
bool FX_EffectsEnabled(const FxSystem* system);
// r_particleHdr (false until the renderer registered it).
bool FX_ParticleHdrEnabled();

// Handles: an effect is 17 units of 16 bytes; an element 12 units of 4.
inline uint32_t FX_EffectHandle(int32_t index) { return static_cast<uint32_t>(index) * 17u; }
inline uint32_t FX_ElemHandle(int32_t index) { return static_cast<uint32_t>(index) * 12u; }
inline uint32_t FX_TrailHandle(int32_t index) { return static_cast<uint32_t>(index) * 6u; }
FxEffect* FX_EffectFromHandle(FxSystem* system, uint32_t handle);
uint32_t FX_EffectToHandle(const FxSystem* system, const FxEffect* effect);
FxElem* FX_ElemFromHandle(FxSystem* system, uint32_t handle);
uint32_t FX_ElemToHandle(const FxSystem* system, const FxElem* elem);
// The plain index (position / 272) the game's effect entities store.
FxEffect* FX_EffectFromIndex(int32_t localClientNum, int32_t index);
int32_t FX_EffectToIndex(int32_t localClientNum, const FxEffect* effect);

uint32_t FX_GetEffectStatus(const FxSystem* system, const FxEffect* effect);
void FX_SetEffectStatus(FxSystem* system, FxEffect* effect, uint32_t status);

// ---------------------------------------------------------------------------
// Allocation
// ---------------------------------------------------------------------------

// Takes the next free effect of the ring (warning 64 and null when all 2048
// live); free records are zero. Published by FX_PublishNewEffects.
FxEffect* FX_AllocEffect(FxSystem* system);
// Makes every effect allocated so far visible to the walks of live effects.
void FX_PublishNewEffects(FxSystem* system);
// Fills a new effect: one reference (two and the looping bit for a looping
// definition), a root or the child of parent, the definition's seed.
void FX_SetupNewEffect(FxSystem* system, FxEffect* effect, const FxEffectDef* def, int32_t msecBegin,
                       FxEffect* parent, int32_t randomValue);
// Whether the definition has spot-light elements.
bool FX_EffectDefHasSpotLight(const FxEffectDef* def);
// Claims one of the two spot-light slots for the effect (warning 63 and
// false when both are taken).
bool FX_ClaimSpotLightSlot(FxSystem* system, FxEffect* effect);
// A bolt (warning 66 and 65535 when none is free).
uint16_t FX_AllocBolt(FxSystem* system);
void FX_FreeBolt(FxSystem* system, uint16_t bolt);
uint32_t FX_AllocTrail(FxSystem* system);
// A spark-fountain state with up to blocksWanted blocks (fewer when the
// blocks run out); -1 when no state is free.
uint32_t FX_AllocSparkFountainState(FxSystem* system, int32_t blocksWanted);

// A record index popped from one of the system's pools (FX_HANDLE_NONE when
// it is empty), and a record zeroed and pushed back; safe between the
// update jobs that run side by side.
uint32_t FX_PoolPop(uint32_t* head, void* pool, size_t recordSize, uint32_t limit);
void FX_PoolPush(uint32_t* head, void* pool, size_t recordSize, uint32_t index);

// An element of the effect's list (-1 when the pool is empty); it holds a
// reference on the effect.
uint32_t FX_AllocElem(FxSystem* system, FxEffect* effect, int32_t list, int32_t defIndex, int32_t msecBegin);
// Unlinks and frees it, releasing its reference.
void FX_FreeElem(FxSystem* system, FxEffect* effect, int32_t list, uint32_t elemHandle);
// Live elements in one list of the effect.
int32_t FX_CountElems(FxSystem* system, const FxEffect* effect, int32_t list);

// The spawn-request stacks (lock-free; any thread).
FxSpawnRequest* FX_PopFreeRequest(FxSystem* system);  // warning 81 when empty
void FX_PushPendingRequest(FxSystem* system, FxSpawnRequest* request);
FxSpawnRequest* FX_PopPendingRequest(FxSystem* system);
void FX_PushFreeRequest(FxSystem* system, FxSpawnRequest* request);
// A seam for tests that read what was asked of the effects once the frame
// has turned it into effects: called with every request as it is queued
// (any thread; null: none).
using FxSpawnRequestObserver = void (*)(int32_t localClientNum, const FxSpawnRequest* request);
void FX_SetSpawnRequestObserver(FxSpawnRequestObserver observer);

// ---------------------------------------------------------------------------
// References and ending effects
// ---------------------------------------------------------------------------

void FX_RetainEffect(FxSystem* system, FxEffect* effect);
uint32_t FX_ReleaseEffect(FxSystem* system, FxEffect* effect);
void FX_ReleaseParentRef(FxSystem* system, FxEffect* child);
void FX_StopEffect(FxSystem* system, FxEffect* effect);
void FX_KillEffect(FxSystem* system, FxEffect* effect, uint32_t handle, bool freeRecords);
void FX_KillEffectElements(FxSystem* system, FxEffect* effect);
void FX_MarkEffectStopping(FxSystem* system, FxEffect* effect);
void FX_StartLooping(FxSystem* system, FxEffect* effect);
void FX_StopLooping(FxSystem* system, FxEffect* effect);
// Frees every dead effect and keeps the live ones in order (while flag 3).
void FX_RetireDeadEffects(FxSystem* system);
// Live effects (firstNewEffect − firstActiveEffect).
int32_t FX_LiveEffectCount(const FxSystem* system);

// ---------------------------------------------------------------------------
// Owners
// ---------------------------------------------------------------------------

// With bone ≥ 0 that bone of the entity's client model; with bone < 0 the
// entity's own placement. Rows of axis: forward, left, up.
bool FX_GetBoneOrientation(int32_t localClientNum, int32_t entityNum, int32_t bone, float (*axis)[3],
                           float* origin);
// Tests: every bone of that entity answers FX_GetBoneWorldMatrix with the
// origin and an identity axis (null origin: none is placed).
void FX_SetBonePlacementForTest(int32_t entityNum, const float* origin);
// Refreshes a bolted effect's current frame from its owner, or ends it when
// the owner is gone.
void FX_UpdateEffectBolt(FxSystem* system, FxEffect* effect);

// ---------------------------------------------------------------------------
// The system lock: a reader-writer ticket lock in one word (byte 0 the
// write-serving number, byte 1 the read-serving number, byte 2 the next
// ticket).
// ---------------------------------------------------------------------------

// The lock calls answer the ticket they were served with.
uint8_t FX_WriteLock(uint32_t* lockWord);
uint8_t FX_WriteUnlock(uint32_t* lockWord);
uint8_t FX_ReadLock(uint32_t* lockWord);
void FX_ReadUnlock(uint32_t* lockWord);
// Takes a ticket for a worker job without waiting; its wait test is
// FX_TicketServed, and the job ends with FX_WriteUnlock.
uint8_t FX_TakeTicket(uint32_t* lockWord);
bool FX_TicketServed(const uint32_t* lockWord, uint8_t ticket);

// ---------------------------------------------------------------------------
// What the client game, the server and the database call
// ---------------------------------------------------------------------------

// FX_InitSystem, FX_ShutdownSystem, FX_KillAllEffects, FX_KillEffectsUsingDef
// and FX_FreeActiveEffects are in fx_public.h.

// Raises one of the system's numbered warnings through the renderer's
// warning table (fx_warnings.cpp): its text prints, then is held back for
// the table's repeat delay; every raise is counted.
void FX_RaiseWarning(int32_t number);
// How often the warning was raised and printed since the last reset.
int32_t FX_WarningRaisedCount(int32_t number);
int32_t FX_WarningPrintedCount(int32_t number);
void FX_ResetWarningCounts();
