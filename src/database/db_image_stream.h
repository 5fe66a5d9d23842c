// Image streaming tables: where every streamed part of every image lies,
// which parts are resident, which a level needs at all times and which are
// never streamed; which images every material uses and at which level each
// is streamable; which materials every model shows. They are filled as
// images, materials and models are linked (the post-load steps), follow
// their headers through overrides (the copy steps), empty with them, and
// answer whether a material is ready to draw. The priorities and the
// scheduler that read the parts work on the same tables.
//
// Numbering: images, materials and models by their pool index; a part slot
// is image + level x STREAM_MAX_IMAGES (level-major), the index of every
// per-part set. Sets are 32-bit words, number n being bit 31 - n % 32 of
// word n / 32 (the most significant bit first), so scanners walking words
// in order and bits downwards meet numbers in ascending order.
//
// The tables belong to the database thread (registration, removal,
// requirements) and the renderer's update step (readiness); the lists of
// materials and models live in block 5 of their zone. The resident set is
// also read by other threads while the database thread reads parts in (the
// level start's wait for urgent parts): its words are atomic, a part's bit
// set (release) only after its data was handed to the renderer, and read
// with acquire.
#pragma once

#include <atomic>
#include <cstdint>

#include "database/db_stream_info.h"

struct DObj;
struct FxEffectDef;
struct GfxImage;
struct Material;
struct XModel;
struct XZoneFile;

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

// One slot per pool record of the three types.
inline constexpr uint32_t STREAM_MAX_IMAGES = 10624;
inline constexpr uint32_t STREAM_MAX_MATERIALS = 9856;
inline constexpr uint32_t STREAM_MAX_MODELS = 2560;
// Part levels of an image: 0 the smallest part, each higher level adding the
// next larger mip levels.
inline constexpr int32_t STREAM_PART_LEVELS = 4;
inline constexpr uint32_t STREAM_PART_SLOTS = STREAM_MAX_IMAGES * STREAM_PART_LEVELS;
// A stream record's file number: 0 the fast file being loaded, 95 no such
// part, any other the image pack of that number.
inline constexpr uint16_t STREAM_FILE_THIS_ZONE = 0;
inline constexpr uint16_t STREAM_FILE_NONE = 95;
inline constexpr int32_t IMAGE_PACK_FILE_COUNT = 96;
// Image stream kinds (the image's byte at 0x35): 0 not streamed; 1 and 2
// streamed (2: only parts without a file are required).
inline constexpr uint8_t IMAGE_STREAM_NONE = 0;
inline constexpr uint8_t IMAGE_STREAM_REQUIRED_WITHOUT_FILE = 2;
// The image flag of low-priority images, and the material flag that lets a
// material's images of a semantic other than 0 stream like kind 2.
inline constexpr uint8_t IMAGE_FLAG_LOW_PRIORITY = 0x10;
inline constexpr uint8_t MATERIAL_FLAG_STREAM_WITHOUT_FILE = 0x10;
// Texture semantic whose entry holds a water grid, not an image.
inline constexpr uint8_t TEXTURE_SEMANTIC_WATER = 11;
// Distances (f32) at rest: nothing near.
inline constexpr float STREAM_DISTANCE_FAR = 1e6f;

inline constexpr uint32_t DB_ImagePartSlot(uint32_t image, int32_t level) {
  return image + static_cast<uint32_t>(level) * STREAM_MAX_IMAGES;
}

// ---------------------------------------------------------------------------
// The tables
// ---------------------------------------------------------------------------

// Where a part's compressed bytes lie: [start, end) of the file (null: the
// part does not exist, or it has no bytes of its own).
struct StreamPartLocation {
  uint64_t start;
  uint64_t end;
  XZoneFile* file;
};

// The images of a material. The list holds 2 x imageCount image numbers:
// the first half sorted for levels 0 and 1, the second half (a copy) for
// levels 2 and 3; each level's run of streamable images lies in its half.
struct MaterialStreamInfo {
  uint16_t levelRunLength[STREAM_PART_LEVELS];
  uint16_t imageCount;
  uint16_t levelRunStart[STREAM_PART_LEVELS];
  uint16_t* images;
  float invSmallestDiagonal;  // 0 when no image of the list streams
};

// The materials of a model, one pair per distinct material, sorted by
// material number.
struct ModelStreamMaterial {
  uint16_t material;
  uint16_t texelDensity;
};
struct ModelStreamInfo {
  uint32_t materialCount;
  ModelStreamMaterial* materials;
  float invLastLodDistance;  // 0 when the last LOD reaches 1e6 or there is none
};

// The values the priorities work on (reset here when a material or model
// arrives).
struct MaterialStreamState {
  float distance;    // relative to the models' last LOD distance; at rest 16
  float texelValue;  // at rest 508
  float smoothedA;   // hysteresis of levels 0 to 2, starting at 16 and 5
  float smoothedB;
};
struct ModelStreamState {
  float viewDistance;
  float drawnDistance;
  float frameDistance;
  float reportedDistance;
  float radius;
};

inline constexpr uint32_t STREAM_PART_WORDS = STREAM_PART_SLOTS / 32;
inline constexpr uint32_t STREAM_IMAGE_WORDS = STREAM_MAX_IMAGES / 32;
inline constexpr uint32_t STREAM_MATERIAL_WORDS = STREAM_MAX_MATERIALS / 32;
inline constexpr uint32_t STREAM_MODEL_WORDS = STREAM_MAX_MODELS / 32;
static_assert(STREAM_MAX_IMAGES % 32 == 0 && STREAM_MAX_MATERIALS % 32 == 0 && STREAM_MAX_MODELS % 32 == 0,
              "the sets are whole words");

struct DBStreamTables {
  // Per part slot.
  StreamPartLocation locations[STREAM_PART_SLOTS];  // indexed image x 4 + level (image-major)
  std::atomic<uint32_t> resident[STREAM_PART_WORDS];
  uint32_t required[STREAM_PART_WORDS];
  uint32_t locked[STREAM_PART_WORDS];
  // Per image.
  float diagonal[STREAM_MAX_IMAGES];
  uint32_t lowPriority[STREAM_IMAGE_WORDS];
  // Per material.
  MaterialStreamInfo materials[STREAM_MAX_MATERIALS];
  MaterialStreamState materialState[STREAM_MAX_MATERIALS];
  uint32_t levelComplete[STREAM_PART_LEVELS][STREAM_MATERIAL_WORDS];
  uint32_t streamable[STREAM_MATERIAL_WORDS];
  // Read by the render thread and the workers as they draw while the
  // database thread updates it.
  std::atomic<uint32_t> notReady[STREAM_MATERIAL_WORDS];
  uint32_t materialForced[STREAM_MATERIAL_WORDS];
  // Per model.
  ModelStreamInfo models[STREAM_MAX_MODELS];
  ModelStreamState modelState[STREAM_MAX_MODELS];
  uint32_t hasStreamInfo[STREAM_MODEL_WORDS];
  uint32_t modelUsed[STREAM_MODEL_WORDS];
  uint32_t modelForced[STREAM_MODEL_WORDS];
  uint32_t modelMark[STREAM_MODEL_WORDS];
};

// The process's tables.
DBStreamTables* DB_GetStreamTables();

inline bool DB_StreamBitTest(const uint32_t* set, uint32_t n) { return set[n >> 5] & (0x80000000u >> (n & 31)); }
inline void DB_StreamBitSet(uint32_t* set, uint32_t n) { set[n >> 5] |= 0x80000000u >> (n & 31); }
inline void DB_StreamBitClear(uint32_t* set, uint32_t n) { set[n >> 5] &= ~(0x80000000u >> (n & 31)); }
// The same for a set other threads read while it changes.
inline bool DB_StreamBitTest(const std::atomic<uint32_t>* set, uint32_t n) {
  return set[n >> 5].load(std::memory_order_acquire) & (0x80000000u >> (n & 31));
}
inline void DB_StreamBitSet(std::atomic<uint32_t>* set, uint32_t n) {
  set[n >> 5].fetch_or(0x80000000u >> (n & 31), std::memory_order_release);
}
inline void DB_StreamBitClear(std::atomic<uint32_t>* set, uint32_t n) {
  set[n >> 5].fetch_and(~(0x80000000u >> (n & 31)), std::memory_order_release);
}

// Empties every table (the pools were set up afresh: every number is free).
void DB_ResetImageStreamTables();
// Closes the image packs (at database shutdown; the next use opens them).
void DB_CloseImagePackFiles();
// The image pack of that number as the fast-file reader reads it (fd -1
// until it is opened), or null outside 0..95.
XZoneFile* DB_GetImagePackFile(int32_t index);

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

// Block 5 of the zone being loaded is the bump area the material and model
// lists come from; the fast-file reader sets it once the zone's blocks are
// allocated (null: no zone is loading).
void DB_SetStreamInfoBlock(uint8_t* base, uint64_t size);
// size bytes at the next multiple of alignment. A request that does not
// fit the block is the fatal disc read error (the zone's file promised too
// little); null for 0 bytes.
void* DB_AllocStreamInfo(uint64_t size, uint64_t alignment);

// An image record was read: consumes its four stream records (none for
// stream kind 0) and fills its part locations, low-priority bit and
// diagonal. A pack that cannot be opened is the fatal disc read error of the
// fast file being read.
void DB_RegisterStreamedImage(uint32_t index, GfxImage* image);
void DB_RegisterModelStreamInfo(XModel* model, uint32_t index, bool isNew);
// What the streaming tables ask of the animation module, which sits above
// the database and installs the row when it starts (DObjInit): a model's
// bounding radius and the models of a DObj. Without it radii are 0 and a
// DObj has no models.
struct DBStreamModelHooks {
  float (*radius)(const XModel* model);
  int32_t (*dobjModelCount)(const DObj* dobj);
  const XModel* (*dobjModel)(const DObj* dobj, int32_t slot);
};
void DB_SetStreamModelHooks(const DBStreamModelHooks* hooks);  // null: none
// The image's parts: consecutive from level 0 while the part's width is not
// 0.
int32_t DB_GetImagePartCount(const GfxImage* image);

// ---------------------------------------------------------------------------
// Requirements and readiness
// ---------------------------------------------------------------------------

// Rebuilds the required, locked, level-complete and streamable sets and the
// materials' level runs for the loaded materials and models (under the
// stream lock, whenever the loaded zones changed). Used at level 0: the
// world's surface materials, the glass materials of the effect map and
// the materials of every loaded model; used at every level: the world's
// two extra materials, the materials effects show and the tracers'.
void DB_BuildStreamRequirements();

// Marks every material the effect's elements show as used at every level
// (a step of DB_BuildStreamRequirements).
void DB_MarkEffectMaterials(const FxEffectDef* effect);
// Recomputes the not-ready set: a streamable material not complete at level
// 0 is pending while an image of its list misses its level-0 part.
void DB_UpdateMaterialStreamReadiness();

bool DB_MaterialHasStreamedImages(const Material* material);
bool DB_IsMaterialStreamPending(const Material* material);
// Forces the materials of the DObj's first LODs to full quality; true when
// none of them is pending.
bool DB_ForceDObjMaterials(const DObj* dobj);
