// The engine's job system: typed queues of fixed-size worker commands, the
// worker threads that drain them and the waits through which every waiting
// thread runs queued commands itself. The calls other subsystems make are in
// renderer/r_public.h; this header adds the queue table and what the
// renderer's own code and the tests look at.
#pragma once

#include <atomic>
#include <cstdint>

#include "renderer/r_public.h"

// Queue numbers (lower numbers are taken first).
enum WorkerCmdType : int32_t {
  WRKCMD_CELL_DYN_BRUSH = 1,
  WRKCMD_CELL_DYN_MODEL = 2,
  WRKCMD_CELL_SCENE_ENT = 3,
  WRKCMD_DPVS_ENT = 4,
  WRKCMD_BOUND_ENT = 5,
  WRKCMD_SPOT_SHADOW_ENT = 6,
  WRKCMD_TRACE = 7,
  WRKCMD_TRACE_TO_ENTITY = 8,
  WRKCMD_FX_PASS0 = 9,
  WRKCMD_FX_PASS2 = 10,
  WRKCMD_GLASS = 11,
  WRKCMD_FX_PASS4 = 12,
  WRKCMD_FX_PASS5 = 13,
  WRKCMD_CELL_STATIC = 14,
  WRKCMD_UMBRA_STATIC = 15,
  WRKCMD_ADD_BSP = 16,
  WRKCMD_ADD_STATICMODEL = 17,
  WRKCMD_ADD_BSP_SUN = 18,
  WRKCMD_ADD_STATICMODEL_SUN = 19,
  WRKCMD_SKIN_MODEL = 20,
  WRKCMD_ADD_SCENE_ENT = 21,
  WRKCMD_GEN_DRAWSURFS = 22,
  WRKCMD_CELL_GLASS = 23,
  WRKCMD_GLASS_LIGHT = 24,
  WRKCMD_GLASS_VERTS = 25,
  WRKCMD_MARK_VERTS = 26,
  WRKCMD_DYN_MARK_VERTS = 27,
  WRKCMD_FX_TRANS_VERTS = 28,
  WRKCMD_REACTIVE_MOTION = 29,
  WRKCMD_FX_SHADOW_VERTS = 30,
  WRKCMD_FX_VERTS = 31,
  WRKCMD_COMPUTE_CMDS = 32,
  WRKCMD_DRAW = 34,
  WRKCMD_LUI_GC = 35,
  WRKCMD_ADD_MODELS_TO_SCENE = 36,
};
static_assert(WRKCMD_ADD_MODELS_TO_SCENE + 1 == R_WORKER_CMD_TYPES);

// The names of the queues in queue order (warning 67 names the queue).
extern const char* const workerCmdQueueNames[R_WORKER_CMD_TYPES];

// The largest record of any queue ("trace"): a taken batch of ten such
// records is what a taking thread copies to its stack at most.
inline constexpr uint32_t R_WORKER_CMD_LARGEST_RECORD = 368;
// Records taken as one batch from a queue without a blocked test.
inline constexpr int32_t R_WORKER_CMD_BATCH = 10;
// No queue may hold ready records (firstBusyQueue).
inline constexpr int32_t R_WORKER_NO_BUSY_QUEUE = 0x7FFFFFFF;

// One queue. Every field is changed only by atomic operations; each queue
// lives in cache lines of its own. Within the block the fields that
// different threads change keep lines apart: the consumers' read index, the
// producers' reservation and publish counters, the two counts both sides
// change, and the sizes that every side only reads (measured: a single
// producer feeding eight takers spent about a third less per command than
// with the counters sharing one line).
struct alignas(64) WorkerCmdQueue {
  // The next record to take, counted over laps: its slot is readIndex
  // modulo capacity (a taker held up for a whole lap then fails its swap).
  std::atomic<uint32_t> readIndex;
  alignas(64) std::atomic<int32_t> writeOffset;   // byte reservations of producers
  std::atomic<uint32_t> commitOffset;             // records are complete up to here
  alignas(64) std::atomic<int32_t> pendingCount;  // queued or running
  alignas(64) std::atomic<int32_t> readyCount;    // complete and not taken
  alignas(64) uint32_t recordSize = 0;
  unsigned char* buffer = nullptr;
  uint32_t bufferSize = 0;
  uint32_t capacity = 0;
  // Set with the capacity, so that a take divides by nothing: the count at
  // which readIndex wraps (the largest multiple of the capacity a 32-bit
  // word holds) and the multiplier that gives a count's slot.
  uint64_t readSpan = 0;
  uint64_t slotMagic = 0;
};

// The slot of a read count: ticket modulo the capacity by one
// multiplication (exact for every 32-bit ticket and capacity, the
// multiplier being 2^64 / capacity rounded up).
inline uint32_t R_WorkerCmdSlot(const WorkerCmdQueue& q, uint32_t ticket) {
  const uint64_t fraction = q.slotMagic * ticket;
  __extension__ using Wide = unsigned __int128;
  return static_cast<uint32_t>((static_cast<Wide>(fraction) * q.capacity) >> 64);
}

// Sets every queue's sizes and empties it (no thread may use the queues).
void R_InitWorkerCmdQueues();
// The queue's record (tests and the renderer's own diagnostics).
const WorkerCmdQueue* R_GetWorkerCmdQueue(int32_t type);
int32_t R_GetWorkerPriorityQueue();
int32_t R_GetWorkerFirstBusyQueue();
int32_t R_GetWorkerThreadCount();
// Commands of the queue that ran on worker threads since the process
// started.
uint32_t R_GetWorkerThreadRunCount(int32_t type);
// Whether the queue's head record would be refused now (false for queues
// without a blocked test).
bool R_IsWorkerCmdBlocked(int32_t type, const void* record);
// A command is queued (runnable or waiting on another queue).
bool R_AnyWorkerCmdPending();

// The fields the effects passes 0, 2 and 4 start their records with; the
// stage test reads the latch, the stage byte and the awaited stage.
struct WorkerFxStageHeader {
  void* system;               // the effects system
  uint32_t latch;             // 0 until the awaited stage was seen
  uint32_t awaitedStage;
  const uint8_t* stageByte;   // the stage the effects system reached
};
static_assert(sizeof(WorkerFxStageHeader) == 24);

// The frame's switches for "fx shadow verts": whether its commands may
// start and whether the frame casts effect shadows at all. Both are set by
// default, so that a frame that never sets them does not hold the queue.
void R_SetFxShadowVertsFlags(bool mayStart, bool castsShadows);

// Warning 67 for the queue: printed at most once per repeat window.
void R_WarnWorkerQueueFull(int32_t type);
// Warning 67 prints so far (tests).
uint32_t R_GetWorkerQueueFullWarningCount();

// Stops the worker threads and forgets them (the process's exit and tests
// that made their own threads); the queues are emptied.
void R_ShutdownWorkerThreads();
// Whether R_InitWorkerThreads made the threads.
bool R_AreWorkerThreadsStarted();
