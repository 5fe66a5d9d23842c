// Image streaming memory: the CPU-side arena the database reads the larger
// levels of streamed images into, and the texture switches that follow.
//
// The platform's physical memory hands address ranges to the arena at
// start-up. The database thread allocates space for a level, reads it and
// installs it as the image's data, then queues its upload; the main thread
// (or whoever flushes) creates the larger texture from it under the GPU
// context lock and gives the space back. When space runs out, blocks are
// moved together (the moves are queued copies, performed before the next
// uploads) and resident levels of less wanted images are dropped. Space
// given back is reused only after a GPU fence issued behind it has passed.
//
// Level indexes: level l of image number n is l x R_STREAM_MAX_IMAGES + n.
#pragma once

#include <cstdint>

struct GfxImage;

inline constexpr uint32_t R_STREAM_MAX_IMAGES = 10624;
inline constexpr int32_t R_STREAM_LEVELS = 4;
inline constexpr int32_t R_STREAM_PENDING_MAX = 1024;
inline constexpr int32_t R_STREAM_COPY_MAX = 1024;
// A request that must be met (else the program ends, Sys_OutOfMemError 1).
inline constexpr int32_t R_STREAM_PRIORITY_MUST_SUCCEED = static_cast<int32_t>(0xFFE04000u);
// A request that may pass the texture budget by the extra allowance.
inline constexpr int32_t R_STREAM_PRIORITY_OVER_BUDGET = static_cast<int32_t>(0xFFFFFFE8u);
inline constexpr int32_t R_STREAM_OUT_OF_MEMORY_CODE = 1;

inline constexpr uint32_t R_STREAM_PENDING_UPLOAD = 1;
inline constexpr uint32_t R_STREAM_PENDING_DROP = 2;

// What the arena needs of the database's streaming; installed by it.
struct RStreamDatabaseHooks {
  GfxImage* (*imageByNumber)(uint32_t number);
  uint32_t (*numberOfImage)(const GfxImage* image);  // R_STREAM_MAX_IMAGES when none
  // Eviction candidates (level indexes), most wanted first.
  const uint16_t* (*candidates)(int32_t* count);
  int32_t (*priority)(uint32_t levelIndex);
  bool (*isResident)(uint32_t levelIndex);
  // The image's levels from this one up are no longer resident.
  void (*clearResident)(uint32_t levelIndex);
  // The pending uploads were performed: what is ready changed.
  void (*uploadsDone)();
};
void R_StreamSetDatabaseHooks(const RStreamDatabaseHooks* hooks);

// ---- the arena ----

// Ranges handed over by the platform (start aligned up to 4 bytes); the
// arena's total and its free bytes.
void R_StreamAddFreeRange(uint8_t* start, uint8_t* end);
uint64_t R_StreamArenaBytes();
// The largest range handed over; false before any.
bool R_StreamGetLargestRange(uint8_t** start, uint8_t** end);
// Counts the releases of the whole arena (a reservation made before one is
// void).
uint32_t R_StreamArenaGeneration();
uint64_t R_StreamFreeBytes();
// Space of `bytes` (rounded up to 4) or null: see the .cpp for the order of
// spans, moves, eviction and compaction.
uint8_t* R_StreamAlloc(uint32_t bytes, int32_t priority);
// Whether the GPU memory total plus bytes stays within the texture budget;
// else one eviction, then false (priority R_STREAM_PRIORITY_OVER_BUDGET may
// use the extra allowance).
bool R_StreamCanFit(uint32_t bytes, int32_t priority);
// A lower texture budget for this run (0: the renderer's own).
void R_StreamSetBudgetLimit(uint64_t bytes);

// ---- images ----

// The image's data := address; its block joins the list; it is marked
// dirty. Data it still held is given back first.
void R_StreamInstallBlock(GfxImage* image, uint8_t* address, uint32_t bytes);
void R_StreamFreeImageData(GfxImage* image);
// Mip count, size and first estimate from that streamed level.
void R_SetImageToLevel(GfxImage* image, int32_t level);
// The image's texture and data go; it becomes 1 x 1 with one mip.
void R_StreamDropImage(GfxImage* image);
// False when the pending list is full: the image's arena data is then
// given back and the caller treats the level as not read.
bool R_QueueLevelUpload(GfxImage* image, int32_t level);
void R_QueueLevelDrop(GfxImage* image, int32_t level);
bool R_StreamHasPending(uint32_t imageNumber);

// ---- the main-thread step ----

// Performs the queued copies and the dirty images' texture switches under
// the GPU context lock, tells the database, and arms the fence when space
// was given back.
void R_StreamProcessPending();
// Runs the step when there is work.
void R_StreamFlushPending();
// Waits for the fence issued after space was given back (returns at once
// when none is armed); true when one was armed.
bool R_StreamWaitFreedMemory();
// Takes the range [start, start + bytes) out of the arena, moving the
// blocks in it elsewhere (must succeed), and gives such a range back.
void R_StreamReserveRange(uint8_t* start, uint32_t bytes);
void R_StreamReturnRange(uint8_t* start, uint32_t bytes);
// Called by the database once it stopped streaming: the GPU fence is
// waited for, the pending work and every block go.
void R_StreamShutdown();
// The arena forgets its ranges (the platform released them).
void R_StreamReleaseRanges();

// ---- inspection ----

struct RStreamCounts {
  int32_t freeRanges;
  int32_t blocks;
  int32_t pending;
  int32_t copies;
  bool fenceArmed;
  bool freedMemory;
  uint32_t fenceWaits;  // waits for the GPU before space given back was written
};
RStreamCounts R_StreamGetCounts();
// The address of the image's block (null when it has none).
const uint8_t* R_StreamBlockOf(uint32_t imageNumber, uint32_t* bytes);
// What an image shows now, read under the arena's lock and the GPU context
// lock (the database thread switches textures and drops levels while other
// threads look): its size and mip count, and its texture's.
struct RStreamImageView {
  uint16_t width;
  uint16_t height;
  uint8_t mipCount;
  uint32_t textureWidth;  // 0 without a texture
  uint32_t textureMips;
  uint32_t cardMemory;
};
RStreamImageView R_StreamDescribeImage(const GfxImage* image);
