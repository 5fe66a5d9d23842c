// Animated model instances (DObj): an ordered list of models whose bones are
// numbered into one bone array, an optional anim tree, the skeleton computed
// from them, a mask of hidden bones and a few per-instance rendering
// settings. The storage of a DObj belongs to its caller (normally a record
// of the DObj pool, anim/dobj_pool.h); this module fills and empties it.
//
// Bone numbering: the bones of model 0 first, then those of model 1, and so
// on; model i owns the bones from its base bone (the bone counts of the
// models before it summed) on. Bone masks are eight u32 words; bone b is
// word b / 32, bit value 0x80000000 >> (b % 32).
//
// Limits are fatal (Sys_Error): more than DOBJ_MAX_MODELS models, more than
// DOBJ_MAX_BONES bones, more than DOBJ_MAX_BLEND_SHAPE_WEIGHTS weights or
// DOBJ_MAX_BLEND_SHAPE_TARGETS targets.
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"

struct DObjIkInfo;
struct DObjMaterialOverride;
struct DObjPhysBones;
struct XAnimTree;
struct XModel;

// Bones over all models of one DObj: bone indices are bytes, and 254 and 255
// are the "none" and "not found" answers.
inline constexpr int32_t DOBJ_MAX_BONES = 254;
// One ignore-collision bit per model in a u32, and one attach name per
// model in the rebuild record of a reload, bound the models to 32.
inline constexpr int32_t DOBJ_MAX_MODELS = 32;
inline constexpr int32_t DOBJ_MAX_BLEND_SHAPE_WEIGHTS = 1024;
inline constexpr int32_t DOBJ_MAX_BLEND_SHAPE_TARGETS = 1024;
inline constexpr int32_t DOBJ_BONE_MASK_WORDS = 8;
inline constexpr int32_t DOBJ_IK_STATE_SLOTS = 32;
static_assert(DOBJ_MAX_BONES < DOBJ_BONE_MASK_WORDS * 32);

// Bone index bytes: a bone the model lacks, none (or not looked up yet),
// not found.
inline constexpr uint8_t DOBJ_BONE_ABSENT = 253;
inline constexpr uint8_t DOBJ_BONE_NONE = 254;
inline constexpr uint8_t DOBJ_BONE_NOT_FOUND = 255;
// The attach byte of a model that hangs from no bone; the parent model of
// a model with none.
inline constexpr uint8_t DOBJ_NO_ATTACH = 255;

// DObj::flags.
inline constexpr uint8_t DOBJ_FLAG_RENDER_1 = 0x01;      // read by the renderer only
inline constexpr uint8_t DOBJ_FLAG_RENDER_2 = 0x02;      // read by the renderer only
inline constexpr uint8_t DOBJ_FLAG_SERVER = 0x04;        // a server DObj of the pool
inline constexpr uint8_t DOBJ_FLAG_MODEL_FLAG_100 = 0x08;  // some model has XMODEL_FLAG_100
inline constexpr uint8_t DOBJ_FLAG_DETECTABLE = 0x10;
inline constexpr uint8_t DOBJ_FLAG_ENHANCEABLE = 0x40;
inline constexpr uint8_t DOBJ_FLAG_DETECTED = 0x80;
inline constexpr uint8_t DOBJ_DETECTION_FLAGS = DOBJ_FLAG_DETECTABLE | DOBJ_FLAG_ENHANCEABLE | DOBJ_FLAG_DETECTED;

// DObj::lightingHandle when none was chosen.
inline constexpr uint8_t DOBJ_NO_LIGHTING_HANDLE = 127;
// What a fade time of 0 becomes, and what a fade of 0 reads as: the
// smallest positive normal float.
inline constexpr float DOBJ_FADE_MIN = 1.17549435e-38f;

// ---------------------------------------------------------------------------
// Skeleton
// ---------------------------------------------------------------------------

// One bone's matrix: rotation (x, y, z, w, not normalised), translation and
// 2 / |quat|^2. The layout of skeleton buffers and of base poses.
struct DObjAnimMat {
  float quat[4];
  float trans[3];
  float transWeight;
};
static_assert(sizeof(DObjAnimMat) == 32);

struct DObjSkel {
  uint32_t posedBits[DOBJ_BONE_MASK_WORDS];
  uint32_t rootFrameBits[DOBJ_BONE_MASK_WORDS];
  uint32_t modelRotationBits[DOBJ_BONE_MASK_WORDS];
  uint32_t computedBits[DOBJ_BONE_MASK_WORDS];
  uint8_t blendShapesDone;
  DObjAnimMat* mat;  // the frame's skeleton buffer, not owned
  uint32_t timeStamp;
  // Set when the roots of this frame's skeleton were placed in the world
  // against placementOffset (the view origin of the pass that placed them):
  // its bones then hold world rotations and positions less the offset.
  // Clear: the bones are in the model's own space, placed by the entity.
  // The entity's placement the roots took (unit quaternion, origin) turns a
  // placed bone back into model space.
  uint8_t placed;
  float placementOffset[3];
  float placementQuat[4];
  float placementOrigin[3];
};

// The skeleton as it was when saved, with the DObj's bone count then.
struct DObjPrevSkel {
  DObjSkel skel;
  uint32_t numBones;
};

// ---------------------------------------------------------------------------
// The duplicate-bone table
// ---------------------------------------------------------------------------

// Bones of a model that carry the names of bones of an earlier model take
// their matrices from those. The table: the duplicate mask (eight u32 words
// in the machine's byte order, a bit per duplicate bone), then the pairs
// (duplicate bone + 1, duplicated bone + 1) in increasing order of the
// duplicate, then a 0 byte. The table of a DObj without duplicates is the
// shared empty one (33 zero bytes) that DObjInit makes.
//
// A table lives in a reference-counted block of the script memory tree,
// sized for its pairs: up to one pair per bone, beyond the 111 pairs a
// canonical string (whose length is one byte) could hold. The block's
// bytes follow this header.
inline constexpr int32_t DOBJ_DUPLICATE_MASK_BYTES = DOBJ_BONE_MASK_WORDS * 4;
inline constexpr int32_t DOBJ_EMPTY_DUPLICATE_PARTS_SIZE = DOBJ_DUPLICATE_MASK_BYTES + 1;
inline constexpr int32_t DOBJ_MAX_DUPLICATE_PARTS_SIZE = DOBJ_EMPTY_DUPLICATE_PARTS_SIZE + 2 * DOBJ_MAX_BONES;

struct DObjDuplicateParts {
  uint32_t refCount;  // changed atomically; 0 for the shared empty table
  uint16_t size;      // bytes of the table after this header
  uint16_t reserved;
};
static_assert(sizeof(DObjDuplicateParts) == 8);

inline const uint8_t* DObjDuplicatePartsBytes(const DObjDuplicateParts* table) {
  return reinterpret_cast<const uint8_t*>(table + 1);
}

// ---------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------

struct DObj {
  XAnimTree* tree;                     // not owned: the creator frees it
  DObjDuplicateParts* duplicateParts;  // null after DObjFree
  uint16_t entnum;                     // entity number + 1; 0 for none
  uint16_t duplicatePartsSize;         // table bytes: 33 + 2 per duplicate
  uint8_t numModels;
  uint8_t numBones;
  uint8_t flags;  // DOBJ_FLAG_*
  // Set while the record holds only its rebuild record (between
  // DObjReleaseForReload and DObjRestoreAfterReload).
  uint8_t releasedForReload;
  uint32_t ignoreCollision;  // bit i: model i is skipped by hit-volume traces
  uint32_t locked;           // spin lock: 0 free, 1 held
  float radius;
  // The rebuild record of a reload is kept from here (plain data only, so
  // that a released record holds no pointer but the kept model array).
  uint32_t hidePartBits[DOBJ_BONE_MASK_WORDS];
  float ikState[DOBJ_IK_STATE_SLOTS];
  DObjSkel skel;
  // numModels model pointers followed by numModels attach bytes (the DObj
  // bone a model hangs from, DOBJ_NO_ATTACH for none).
  XModel** models;
  float animTime;
  DObjIkInfo* ikInfo;  // shared IK record of this model combination, or null
  DObjMaterialOverride* materialOverrides;
  DObjPhysBones* physBones;  // owned by physics
  float lightingOrigin[3];
  uint8_t hasLightingOrigin;
  uint8_t lightingHandle;
  uint8_t fadeEnabled;
  uint8_t fadeCurrent;  // 0..255
  uint8_t fadeTarget;   // 0..255
  float fadeTimeLeft;   // seconds
  uint16_t blendShapeWeightCount;
  uint16_t blendShapeTargetCount;
};

inline uint8_t* DObjGetAttachBytes(const DObj* obj) {
  return reinterpret_cast<uint8_t*>(obj->models + obj->numModels);
}

// One entry of the model list of DObjCreate.
struct DObjModelEntry {
  XModel* model;
  ScrString attachName;     // a bone of an earlier model; 0 or "" for none
  uint8_t ignoreCollision;  // non-zero sets the model's ignoreCollision bit
};

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

// Makes the shared empty duplicate-bone table and sets up the material
// override node pool (engine start-up and restart, after every pooled
// DObj was freed).
void DObjInit();
// Drops the shared empty table.
void DObjShutdown();
// The shared empty table (null outside DObjInit / DObjShutdown).
const DObjDuplicateParts* DObjGetEmptyDuplicateParts();

// ---------------------------------------------------------------------------
// Creation and lifetime
// ---------------------------------------------------------------------------

// Fills `obj` from the list: composite models are replaced by their parts,
// a model names a bone of an earlier model to hang from, and a model's
// bones that carry names of bones of earlier models duplicate them.
void DObjCreate(const DObjModelEntry* entries, int32_t count, XAnimTree* tree, DObj* obj, uint16_t entnumPlusOne);
// Releases what the record holds; the storage stays with the caller.
void DObjFree(DObj* obj);
// Makes `to` an independent copy of `from`, without tree, skeleton, lock
// or physics bones.
void DObjCopy(const DObj* from, DObj* to);
void DObjSetTree(DObj* obj, XAnimTree* tree);
// Around a reload of zones: release what depends on the zones, keeping a
// rebuild record in the DObj's storage, and make the DObj again from it.
void DObjReleaseForReload(DObj* obj);
void DObjRestoreAfterReload(DObj* obj);

// ---------------------------------------------------------------------------
// Lock
// ---------------------------------------------------------------------------

// Spins (giving up the time slice between tries) until the lock is taken.
void DObjLock(DObj* obj);
void DObjUnlock(DObj* obj);

// ---------------------------------------------------------------------------
// Skeleton records
// ---------------------------------------------------------------------------

// Clears the skeleton and, for a pool record, its previous skeleton.
void DObjClearSkel(DObj* obj);

// ---------------------------------------------------------------------------
// Bones
// ---------------------------------------------------------------------------

// The bone of that canonical name: true with its index in *cacheByte, or
// false with 255 there. Callers keep one cache byte per name, starting at
// 254; a cached index whose bone still has the name answers without a
// search, and a cached 255 answers false without one.
bool DObjGetBoneIndex(const DObj* obj, ScrString name, uint8_t* cacheByte);
// Linear search of the model's bone names: on a match writes baseBone +
// position and returns true; leaves *outIndex alone otherwise.
bool XModelGetBoneIndex(const XModel* model, ScrString name, uint32_t baseBone, uint8_t* outIndex);
// Whether bone is set in the duplicate mask, and the bone it duplicates
// (255 for a bone that duplicates none).
bool DObjIsDuplicateBone(const DObj* obj, int32_t bone);
uint8_t DObjGetDuplicatedBone(const DObj* obj, int32_t bone);
void DObjGetHidePartBits(const DObj* obj, uint32_t* outBits);
void DObjSetHidePartBits(DObj* obj, const uint32_t* bits);

// ---------------------------------------------------------------------------
// Accessors and per-instance settings
// ---------------------------------------------------------------------------

inline uint16_t DObjGetEntNum(const DObj* obj) { return obj->entnum; }
inline int32_t DObjGetNumModels(const DObj* obj) { return obj->numModels; }
inline int32_t DObjGetNumBones(const DObj* obj) { return obj->numBones; }
XModel* DObjGetModel(const DObj* obj, int32_t slot);
inline float DObjGetRadius(const DObj* obj) { return obj->radius; }
// The byte the model list keeps beside model slot's pointer: the DObj bone
// the model hangs from, DOBJ_NO_ATTACH for none (and for a slot the DObj
// does not have). Recorded with the models when an entity's models change.
inline uint8_t DObjGetModelExtra(const DObj* obj, int32_t slot) {
  if (!obj->models || slot < 0 || slot >= obj->numModels) return DOBJ_NO_ATTACH;
  return DObjGetAttachBytes(obj)[slot];
}
inline uint16_t DObjGetBlendShapeTargetCount(const DObj* obj) { return obj->blendShapeTargetCount; }
inline uint8_t DObjGetDetectionFlags(const DObj* obj) { return obj->flags & DOBJ_DETECTION_FLAGS; }
inline uint8_t DObjGetFlag1(const DObj* obj) { return obj->flags & DOBJ_FLAG_RENDER_1; }
inline uint8_t DObjGetFlag2(const DObj* obj) { return (obj->flags & DOBJ_FLAG_RENDER_2) ? 1 : 0; }
inline uint8_t DObjHasModelFlag100(const DObj* obj) { return obj->flags & DOBJ_FLAG_MODEL_FLAG_100; }
inline uint8_t DObjGetFadeEnabled(const DObj* obj) { return obj->fadeEnabled; }

// Mode 0 none, 1 enhanceable, 2 detectable, anything else detected.
void DObjSetDetectionMode(DObj* obj, int32_t mode);
void DObjSetLightingOrigin(DObj* obj, const float* origin);
void DObjClearLightingOrigin(DObj* obj);
// Copies the origin out; true only when one is set.
bool DObjGetLightingOrigin(const DObj* obj, float* out);
// Stores the renderer's lighting handle for the position.
void DObjSetLightingHandle(DObj* obj, const float* position);
void DObjClearLightingHandle(DObj* obj);
inline uint8_t DObjGetLightingHandle(const DObj* obj) { return obj->lightingHandle; }
// Approach `fraction` (0..1) over `seconds`; a negative time jumps there.
void DObjSetFade(DObj* obj, float fraction, float seconds, bool enable);
float DObjGetFade(const DObj* obj);
