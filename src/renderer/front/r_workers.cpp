// Worker command queues: the table, adding, running and taking commands.
//
// Each queue is a ring of fixed-size records. Producers reserve a byte
// offset with one atomic add and publish in reservation order (commitOffset
// moves only from a record to the next); consumers reserve through
// readyCount and move readIndex (a count of taken records whose remainder
// by the capacity is the slot) with a compare-and-swap after copying the
// records out. pendingCount counts a record from its reservation until its
// job returned and never passes the capacity, so no slot is written while
// its previous record may still be read. Records are moved in 32-bit words
// with relaxed atomic loads and stores: a consumer that lost the race for a
// head record may still be reading it while a producer refills the slot.
#include "renderer/front/r_workers.h"
#include "renderer/front/r_reactive_motion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/print.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_entity_cells_vis.h"
#include "renderer/front/r_occlusion.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/front/r_scene_ent_lists.h"
#include "renderer/front/r_xmodel_surfs.h"
#include "renderer/front/r_workers_local.h"
#include "renderer/r_backend.h"
#include "renderer/r_standin_local.h"
#include "renderer/back/frame/r_spot_shadow.h"

namespace {

// ---- blocked tests -------------------------------------------------------------

uint32_t word32(const void* record, uint32_t offset) {
  return __atomic_load_n(reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(record) + offset),
                         __ATOMIC_RELAXED);
}

uint64_t word64(const void* record, uint32_t offset) {
  return static_cast<uint64_t>(word32(record, offset)) | (static_cast<uint64_t>(word32(record, offset + 4)) << 32);
}

bool anyPending(std::initializer_list<int32_t> types) {
  for (int32_t t : types)
    if (R_WorkerQueuePending(t)) return true;
  return false;
}

bool onRenderThread() { return Sys_IsRenderThread(); }

// The effects passes wait for their system to reach a stage; once seen the
// latch keeps the command runnable.
bool fxStageBlocked(const void* record) {
  auto* latch = reinterpret_cast<uint32_t*>(
      const_cast<unsigned char*>(static_cast<const unsigned char*>(record)) + offsetof(WorkerFxStageHeader, latch));
  if (__atomic_load_n(latch, __ATOMIC_ACQUIRE)) return false;
  const auto* stageByte = reinterpret_cast<const uint8_t*>(
      static_cast<uintptr_t>(word64(record, offsetof(WorkerFxStageHeader, stageByte))));
  const uint32_t awaited = word32(record, offsetof(WorkerFxStageHeader, awaitedStage));
  // A record without a stage byte has nothing to wait for.
  const bool reached = !stageByte || __atomic_load_n(stageByte, __ATOMIC_ACQUIRE) == awaited;
  if (reached) __atomic_store_n(latch, 1u, __ATOMIC_RELEASE);
  return !reached;
}

std::atomic<bool> g_fxShadowVertsMayStart{true};
std::atomic<bool> g_fxCastsShadows{true};

bool physicsBlocked(const void* r) { return word32(r, 0) == 0 && anyPending({WRKCMD_FX_PASS5}); }
bool renderThreadBlocked(const void*) { return onRenderThread(); }
bool traceBlocked(const void*) {
  return anyPending({WRKCMD_CELL_SCENE_ENT, WRKCMD_DPVS_ENT, WRKCMD_BOUND_ENT, WRKCMD_SPOT_SHADOW_ENT});
}
bool traceToEntityBlocked(const void*) {
  return anyPending(
      {WRKCMD_CELL_SCENE_ENT, WRKCMD_DPVS_ENT, WRKCMD_BOUND_ENT, WRKCMD_SPOT_SHADOW_ENT, WRKCMD_GEN_DRAWSURFS});
}
// The effects' own wait tests, by slot (constant-initialised: the effects
// bind them from a static initialiser of their own library). While a slot
// is empty the renderer's stage test stands in, with the same waits.
constinit std::atomic<RWorkerCmdWaitTest> g_waitTests[R_WAIT_TEST_SLOTS] = {};

RWorkerCmdWaitTest waitTest(int32_t slot) { return g_waitTests[slot].load(std::memory_order_acquire); }

bool fxPass0Blocked(const void* r) {
  if (RWorkerCmdWaitTest test = waitTest(R_WAIT_TEST_FX_PASS0)) return test(r);
  return fxStageBlocked(r);
}
bool fxPass2Blocked(const void* r) {
  if (RWorkerCmdWaitTest test = waitTest(R_WAIT_TEST_FX_PASS2)) return test(r);
  return onRenderThread() || anyPending({WRKCMD_BOUND_ENT}) || fxStageBlocked(r);
}
bool fxPass4Blocked(const void* r) {
  if (RWorkerCmdWaitTest test = waitTest(R_WAIT_TEST_FX_PASS4)) return test(r);
  return onRenderThread() || anyPending({WRKCMD_GLASS}) || fxStageBlocked(r);
}
bool fxPass5Blocked(const void*) { return onRenderThread() || anyPending({WRKCMD_FX_PASS4}); }
bool cellStaticBlocked(const void*) { return anyPending({WRKCMD_UMBRA_STATIC}); }
bool staticListsBlocked(const void*) { return anyPending({WRKCMD_CELL_STATIC, WRKCMD_UMBRA_STATIC}); }
bool genDrawSurfsBlocked(const void* r) {
  switch (word32(r, 0)) {
    case 0:
      return anyPending({WRKCMD_BOUND_ENT, WRKCMD_FX_PASS0, WRKCMD_FX_PASS2, WRKCMD_GLASS, WRKCMD_FX_PASS4,
                         WRKCMD_FX_PASS5, WRKCMD_ADD_SCENE_ENT});
    case 1:
      return anyPending({WRKCMD_ADD_BSP, WRKCMD_ADD_STATICMODEL, WRKCMD_ADD_BSP_SUN, WRKCMD_ADD_STATICMODEL_SUN,
                         WRKCMD_SKIN_MODEL, WRKCMD_ADD_SCENE_ENT, WRKCMD_FX_TRANS_VERTS, WRKCMD_REACTIVE_MOTION,
                         WRKCMD_FX_SHADOW_VERTS}) ||
             !Sys_RenderCommandsTaken();
    case 2:
      return anyPending(
          {WRKCMD_CELL_GLASS, WRKCMD_GLASS_LIGHT, WRKCMD_GLASS_VERTS, WRKCMD_MARK_VERTS, WRKCMD_DYN_MARK_VERTS});
    default:
      return anyPending({WRKCMD_FX_VERTS});
  }
}
bool cellGlassBlocked(const void*) { return anyPending({WRKCMD_GLASS}); }
bool glassLightBlocked(const void*) { return anyPending({WRKCMD_CELL_GLASS}); }
bool glassVertsBlocked(const void*) { return anyPending({WRKCMD_CELL_GLASS, WRKCMD_GLASS_LIGHT}); }
bool afterFxPass4Blocked(const void*) { return anyPending({WRKCMD_FX_PASS4}); }
bool dynMarkVertsBlocked(const void*) {
  return anyPending({WRKCMD_ADD_STATICMODEL, WRKCMD_ADD_SCENE_ENT, WRKCMD_MARK_VERTS});
}
bool fxShadowVertsBlocked(const void*) {
  return !g_fxShadowVertsMayStart.load() || anyPending({WRKCMD_FX_TRANS_VERTS});
}
bool fxVertsBlocked(const void*) { return anyPending({WRKCMD_FX_SHADOW_VERTS}); }
// The tabulation takes a busy word as it starts: the word its record's
// second field points to goes from 0 to 1 (the job clears it); while
// someone else holds it the command waits. A record without one runs.
bool streamTabulationBlocked(const void* r) {
  auto* word = reinterpret_cast<std::atomic<uint32_t>*>(static_cast<uintptr_t>(word64(r, 8)));
  if (!word) return false;
  uint32_t free = 0;
  return !word->compare_exchange_strong(free, 1);
}
bool drawBlocked(const void* r) {
  const auto executing = reinterpret_cast<uintptr_t>(R_GetExecutingFrameData());
  return executing != 0 && word64(r, 0) == executing;
}

// ---- the table ---------------------------------------------------------------------

using BlockedTest = bool (*)(const void* record);

struct QueueDef {
  const char* name;
  uint32_t recordSize;
  uint32_t capacity;
  BlockedTest blocked;
  // The blocked test reads (or writes) the head record's words in place.
  bool testReadsRecord = false;
};

constexpr QueueDef QUEUE_DEFS[R_WORKER_CMD_TYPES] = {
    {"physics", 16, 16, physicsBlocked, true},
    {"cell dyn brush", 16, 512, nullptr},
    {"cell dyn model", 16, 512, nullptr},
    {"cell scene ent", 16, 512, nullptr},
    {"dpvs ent", 32, 3072, renderThreadBlocked},
    {"bound ent", 8, 256, renderThreadBlocked},
    {"spot shadow ent", 16, 256, renderThreadBlocked},
    {"trace", 368, 32, traceBlocked},
    {"trace_to_entity", 368, 32, traceToEntityBlocked},
    {"fx pass 0", 48, 1, fxPass0Blocked, true},
    {"fx pass 2", 104, 1, fxPass2Blocked, true},
    {"glass", 4, 1, nullptr},
    {"fx pass 4", 128, 1, fxPass4Blocked, true},
    {"fx pass 5", 48, 6, fxPass5Blocked},
    {"cell static", 24, 256, cellStaticBlocked},
    {"umbra static", 40, 4, nullptr},
    {"add bsp", 8, 1, staticListsBlocked},
    {"add staticmodel", 8, 1, staticListsBlocked},
    {"add bsp sun", 8, 1, staticListsBlocked},
    {"add staticmodel sun", 8, 1, staticListsBlocked},
    {"skin model", 56, 1024, nullptr},
    {"add scene ent", 56, 1, nullptr},
    {"gen drawsurfs", 48, 4, genDrawSurfsBlocked, true},
    {"cell glass", 32, 256, cellGlassBlocked},
    {"glass light", 24, 1, glassLightBlocked},
    {"glass verts", 104, 1, glassVertsBlocked},
    {"mark verts", 96, 2, afterFxPass4Blocked},
    {"dyn mark verts", 88, 2, dynMarkVertsBlocked},
    {"fx trans verts", 96, 2, afterFxPass4Blocked},
    {"reactive motion", 8, 1, staticListsBlocked},
    {"fx shadow verts", 96, 2, fxShadowVertsBlocked},
    {"fx verts", 96, 2, fxVertsBlocked},
    {"compute cmds", 8, 1, nullptr},
    {"stream tabulation", 136, 1, streamTabulationBlocked, true},
    {"draw", 32, 170, drawBlocked, true},
    {"lui_workercmd_gc", 4, 1, renderThreadBlocked},
    {"add models to scene", 32, 1, nullptr},
};

constexpr uint32_t poolBytes() {
  uint32_t total = 0;
  for (const QueueDef& d : QUEUE_DEFS) total += (d.recordSize * d.capacity + 15u) & ~15u;
  return total;
}

constexpr bool recordsAreWords() {
  for (const QueueDef& d : QUEUE_DEFS)
    if (d.recordSize % 4 != 0 || d.recordSize > R_WORKER_CMD_LARGEST_RECORD) return false;
  return true;
}
static_assert(recordsAreWords(), "records move in 32-bit words and fit a taken batch's stack copy");

// Value queues: the job is given the record's one value.
constexpr bool passesValue(int32_t type) {
  return type == WRKCMD_GLASS || (type >= WRKCMD_ADD_BSP && type <= WRKCMD_ADD_STATICMODEL_SUN) ||
         type == WRKCMD_REACTIVE_MOTION;
}

struct Jobs {
  std::atomic<RWorkerCmdHandler> handler[R_WORKER_CMD_TYPES];
  std::atomic<uint32_t> cmdSize[R_WORKER_CMD_TYPES];  // bytes read from a producer's record
};

struct WarningWindow {
  std::atomic<uint32_t> lastTime{0};
  std::atomic<uint32_t> windowMs{5000};
  std::atomic<bool> any{false};
  std::atomic<uint32_t> count{0};
};

// Commands of a queue that worker threads ran (diagnostics).
struct alignas(64) WorkerRuns {
  std::atomic<uint32_t> count;
};

struct Workers {
  WorkerCmdQueue queues[R_WORKER_CMD_TYPES];
  WorkerRuns workerRuns[R_WORKER_CMD_TYPES];
  alignas(64) std::atomic<int32_t> firstBusyQueue{R_WORKER_NO_BUSY_QUEUE};
  alignas(64) std::atomic<int32_t> priorityQueue{-1};
  std::atomic<int32_t> mainThreadWaitQueue{-1};
  alignas(64) std::atomic<int32_t> sleepingThreadCount{0};
  std::atomic<int32_t> workerThreadCount{0};
  Jobs jobs;
  WarningWindow fullWarning;
};
// Constant-initialised: the effects bind their jobs from a static
// initialiser of their own library, which in a static link may run before
// this file's dynamic initialisers would have.
constinit Workers g_w;
// Initial-exec: read on every add and take, and the library is never
// loaded after the program starts.
thread_local bool t_onWorker __attribute__((tls_model("initial-exec"))) = false;
// Records the calling thread took from the queues (its pacing reads it).
thread_local uint32_t t_takenRecords __attribute__((tls_model("initial-exec"))) = 0;
alignas(64) unsigned char g_pool[poolBytes()];

// Records that are whole 64-bit words move 64 bits at a time (the rings
// start 16-byte aligned, so every such slot is 8-byte aligned), unless the
// queue's blocked test reads its head record in place: those move in the
// 32-bit words the test reads. A taker racing a refill may see a mix of two records' words either
// way: its swap then fails and the copy is thrown away.
[[gnu::always_inline]] inline void copyIn(unsigned char* to, const unsigned char* from, uint32_t bytes, bool wide) {
  if (wide) {
    for (uint32_t i = 0; i < bytes; i += 8) {
      uint64_t v;
      std::memcpy(&v, from + i, 8);
      __atomic_store_n(reinterpret_cast<uint64_t*>(to + i), v, __ATOMIC_RELAXED);
    }
    return;
  }
  for (uint32_t i = 0; i < bytes; i += 4) {
    uint32_t v;
    std::memcpy(&v, from + i, 4);
    __atomic_store_n(reinterpret_cast<uint32_t*>(to + i), v, __ATOMIC_RELAXED);
  }
}

[[gnu::always_inline]] inline void copyOut(unsigned char* to, const unsigned char* from, uint32_t bytes, bool wide) {
  if (wide) {
    for (uint32_t i = 0; i < bytes; i += 8) {
      const uint64_t v = __atomic_load_n(reinterpret_cast<const uint64_t*>(from + i), __ATOMIC_RELAXED);
      std::memcpy(to + i, &v, 8);
    }
    return;
  }
  for (uint32_t i = 0; i < bytes; i += 4) {
    const uint32_t v = __atomic_load_n(reinterpret_cast<const uint32_t*>(from + i), __ATOMIC_RELAXED);
    std::memcpy(to + i, &v, 4);
  }
}

bool validType(int32_t type) { return type >= 0 && type < R_WORKER_CMD_TYPES; }

// The renderer's own jobs until their front-end code binds them here.
RWorkerCmdHandler builtInJob(int32_t type) {
  switch (type) {
    case WRKCMD_BOUND_ENT:
      return [](const void* r) { R_BoundEntWorkerCmd(const_cast<void*>(r)); };
    case WRKCMD_SPOT_SHADOW_ENT:
      return R_SpotShadowEntityJob;
    case WRKCMD_SKIN_MODEL:
      return R_SkinModelCmd;
    case WRKCMD_COMPUTE_CMDS:
      return [](const void* r) { R_RecordComputeCmds(const_cast<void*>(r)); };
    case WRKCMD_DRAW:
      return [](const void* r) { R_DrawListWorkerCmd(const_cast<void*>(r)); };
    case WRKCMD_CELL_STATIC:
      return R_CullCellStaticGeometry;
    case WRKCMD_CELL_DYN_MODEL:
      return R_CellDynModelJob;
    case WRKCMD_CELL_DYN_BRUSH:
      return R_CellDynBrushJob;
    case WRKCMD_CELL_SCENE_ENT:
      return R_CellSceneEntJob;
    case WRKCMD_DPVS_ENT:
      return R_CullSceneDObjForCell;
    case WRKCMD_UMBRA_STATIC:
      return R_RunOcclusionQueryPart;
    case WRKCMD_ADD_BSP:
      return R_AddWorldSurfacesCameraWorkerCmd;
    case WRKCMD_ADD_STATICMODEL:
      return R_AddStaticModelsCameraWorkerCmd;
    case WRKCMD_ADD_STATICMODEL_SUN:
      return R_AddStaticModelsSunWorkerCmd;
    case WRKCMD_GEN_DRAWSURFS:
      return [](const void* r) { R_GenerateDrawSurfsCmd(static_cast<const GfxGenDrawSurfsCmd*>(r)); };
    case WRKCMD_ADD_MODELS_TO_SCENE:
      return R_AddModelsToSceneCmd;
    case WRKCMD_ADD_SCENE_ENT:
      return R_AddSceneEntSurfacesCamera;
    case WRKCMD_REACTIVE_MOTION:
      return R_UpdateReactiveMotion;
    default:
      return nullptr;
  }
}

// The wake event is set once until the next reset: producers queue far
// more often than sleepers need waking, and setting a set event is a
// system call each time.
alignas(64) std::atomic<bool> g_wakeSet{false};

// The wake event, for the threads that wait on it or on a condition (a
// command run or finished may be what they wait for).
void setWakeEvent() {
  // The mark first: while the event is set (the common case while threads
  // are busy) a producer reads one line that rarely changes, not the
  // sleeper count that every wait changes twice.
  if (g_wakeSet.load() || g_w.sleepingThreadCount.load() == 0) return;
  if (!g_wakeSet.exchange(true)) Sys_WakeWorkers();
}

// A command queued (or a queue a waiter wants drained): the event, and one
// idle worker let out for it. Idle workers come out only for work: a
// command run or finished wakes none of them, and one command wakes one.
void wakeSleepers() {
  setWakeEvent();
  Sys_WakeAnotherWorker();
}

void bindJob(int32_t type, RWorkerCmdHandler handler, uint32_t cmdSize) {
  g_w.jobs.cmdSize[type].store(handler ? cmdSize : QUEUE_DEFS[type].recordSize);
  g_w.jobs.handler[type].store(handler ? handler : builtInJob(type));
}

}  // namespace

const char* const workerCmdQueueNames[R_WORKER_CMD_TYPES] = {
    QUEUE_DEFS[0].name,  QUEUE_DEFS[1].name,  QUEUE_DEFS[2].name,  QUEUE_DEFS[3].name,  QUEUE_DEFS[4].name,
    QUEUE_DEFS[5].name,  QUEUE_DEFS[6].name,  QUEUE_DEFS[7].name,  QUEUE_DEFS[8].name,  QUEUE_DEFS[9].name,
    QUEUE_DEFS[10].name, QUEUE_DEFS[11].name, QUEUE_DEFS[12].name, QUEUE_DEFS[13].name, QUEUE_DEFS[14].name,
    QUEUE_DEFS[15].name, QUEUE_DEFS[16].name, QUEUE_DEFS[17].name, QUEUE_DEFS[18].name, QUEUE_DEFS[19].name,
    QUEUE_DEFS[20].name, QUEUE_DEFS[21].name, QUEUE_DEFS[22].name, QUEUE_DEFS[23].name, QUEUE_DEFS[24].name,
    QUEUE_DEFS[25].name, QUEUE_DEFS[26].name, QUEUE_DEFS[27].name, QUEUE_DEFS[28].name, QUEUE_DEFS[29].name,
    QUEUE_DEFS[30].name, QUEUE_DEFS[31].name, QUEUE_DEFS[32].name, QUEUE_DEFS[33].name, QUEUE_DEFS[34].name,
    QUEUE_DEFS[35].name, QUEUE_DEFS[36].name,
};

// ---- shared values (r_workers_local.h) ------------------------------------------

bool R_WorkerQueuePending(int32_t type) { return g_w.queues[type].pendingCount.load() > 0; }
bool R_WorkerQueueReady(int32_t type) { return g_w.queues[type].readyCount.load() > 0; }

void R_LowerFirstBusyQueue(int32_t type) {
  // One compare-and-swap, not a loop: when it fails another thread has just
  // changed the hint (lowered it, or found its queue empty), and the hint
  // only steers scans that look at every queue above it anyway. Every
  // producer and every command run comes here; retrying on a line that all
  // threads write was most of a command's cost.
  int32_t current = g_w.firstBusyQueue.load(std::memory_order_relaxed);
  if (current > type) g_w.firstBusyQueue.compare_exchange_strong(current, type);
}

void R_ResetFirstBusyQueue(int32_t type) {
  // Looked at first: a compare-and-swap that fails still takes the cache
  // line every thread reads.
  int32_t expected = type;
  if (g_w.firstBusyQueue.load(std::memory_order_relaxed) == type)
    g_w.firstBusyQueue.compare_exchange_strong(expected, R_WORKER_NO_BUSY_QUEUE);
}

void R_WakeSleepingWorkers(int32_t type) {
  // The waits ask again after every wake of their own, which every command
  // run or finished brings. While the queue's commands are all running a
  // wake has nobody anything to take: an idle worker let out would scan,
  // find nothing and sleep again, as often as the waiter looks; and the
  // event set by the waiter's own test, just before it waits on it, ended
  // that wait at once, so that a thread waiting for the queues to empty
  // went round its passes without ever sleeping. No ready record is left
  // without a thread by it: its producer set the event and offered a wake
  // when it published it, and each reset of the event is followed by a
  // scan of every queue.
  if (g_w.queues[type].readyCount.load() <= 0) return;
  setWakeEvent();
  Sys_WakeAnotherWorker();
}
void R_ResetWorkerWake() {
  // Reset first: a producer that finds the mark still set meanwhile is seen
  // by the scan that follows every reset.
  Sys_ResetWorkerWake();
  if (g_wakeSet.load()) g_wakeSet.store(false);
}
void R_MarkWorkerThread() { t_onWorker = true; }
uint32_t R_GetThreadTakenWorkerCmds() { return t_takenRecords; }
bool R_WorkerQueueTakesBatches(int32_t type) { return validType(type) && !QUEUE_DEFS[type].blocked; }
bool R_AnyOtherWorkerBatchReady(int32_t type) {
  // Relaxed loads: a look that steers a wait, not a reservation.
  for (int32_t other = 0; other < R_WORKER_CMD_TYPES; ++other)
    if (other != type && g_w.queues[other].readyCount.load(std::memory_order_relaxed) >= R_WORKER_CMD_BATCH)
      return true;
  return false;
}
uint32_t R_GetWorkerThreadRunCount(int32_t type) {
  return validType(type) ? g_w.workerRuns[type].count.load(std::memory_order_relaxed) : 0;
}
std::atomic<int32_t>& R_WorkerPriorityQueue() { return g_w.priorityQueue; }
std::atomic<int32_t>& R_WorkerMainThreadWaitQueue() { return g_w.mainThreadWaitQueue; }
std::atomic<int32_t>& R_WorkerSleepingThreadCount() { return g_w.sleepingThreadCount; }
std::atomic<int32_t>& R_WorkerThreadCountValue() { return g_w.workerThreadCount; }

// ---- set-up and queries --------------------------------------------------------------

void R_InitWorkerCmdQueues() {
  uint32_t offset = 0;
  for (int32_t type = 0; type < R_WORKER_CMD_TYPES; ++type) {
    const QueueDef& d = QUEUE_DEFS[type];
    WorkerCmdQueue& q = g_w.queues[type];
    q.recordSize = d.recordSize;
    q.buffer = g_pool + offset;
    q.bufferSize = d.recordSize * d.capacity;
    offset += (q.bufferSize + 15u) & ~15u;
    q.readIndex.store(0);
    q.writeOffset.store(static_cast<int32_t>(q.bufferSize));
    q.commitOffset.store(0);
    q.pendingCount.store(0);
    q.readyCount.store(0);
    q.capacity = q.bufferSize / q.recordSize;
    q.readSpan = static_cast<uint64_t>(q.capacity) * (0xFFFFFFFFu / q.capacity);
    q.slotMagic = UINT64_C(0xFFFFFFFFFFFFFFFF) / q.capacity + 1;
    if (!g_w.jobs.handler[type].load()) bindJob(type, nullptr, 0);
  }
  g_w.firstBusyQueue.store(R_WORKER_NO_BUSY_QUEUE);
  g_w.priorityQueue.store(-1);
  g_w.mainThreadWaitQueue.store(-1);
}

namespace {
// Ready before any code can queue a command, even code that runs without
// the engine's start-up.
const bool g_queuesReady = (R_InitWorkerCmdQueues(), true);
}  // namespace

const WorkerCmdQueue* R_GetWorkerCmdQueue(int32_t type) { return validType(type) ? &g_w.queues[type] : nullptr; }
int32_t R_GetWorkerPriorityQueue() { return g_w.priorityQueue.load(); }
int32_t R_GetWorkerFirstBusyQueue() { return g_w.firstBusyQueue.load(); }
int32_t R_GetWorkerThreadCount() { return g_w.workerThreadCount.load(); }
uint32_t R_GetWorkerCmdSize(int32_t type) { return validType(type) ? QUEUE_DEFS[type].recordSize : 0; }

bool R_IsWorkerCmdBlocked(int32_t type, const void* record) {
  return validType(type) && QUEUE_DEFS[type].blocked && QUEUE_DEFS[type].blocked(record);
}

void R_SetFxShadowVertsFlags(bool mayStart, bool castsShadows) {
  g_fxShadowVertsMayStart.store(mayStart);
  g_fxCastsShadows.store(castsShadows);
}

bool R_GlassWorkerCmdsPending() { return R_WorkerQueuePending(WRKCMD_GLASS); }
bool R_BoundEntWorkerCmdsPending() { return R_WorkerQueuePending(WRKCMD_BOUND_ENT); }
bool R_LuiGcWorkerCmdsPending() { return R_WorkerQueuePending(WRKCMD_LUI_GC); }
bool R_IsDeviceUsable() { return !R_IsBackendDeviceLost(); }

void R_AddBoundEntWorkerCmd(void* entity) { R_AddWorkerCmd(WRKCMD_BOUND_ENT, &entity); }

// ---- binding jobs --------------------------------------------------------------------

void R_SetWorkerCmdHandler(int32_t type, RWorkerCmdHandler handler) {
  if (validType(type)) bindJob(type, handler, QUEUE_DEFS[type].recordSize);
}

void R_SetQueuedWorkerCmdHandler(int32_t type, RWorkerCmdHandler handler, uint32_t cmdSize) {
  if (!validType(type) || cmdSize > QUEUE_DEFS[type].recordSize) return;
  bindJob(type, handler, cmdSize);
}

void R_SetWorkerCmdWaitTest(int32_t slot, RWorkerCmdWaitTest test) {
  if (slot != R_WAIT_TEST_FX_PASS0 && slot != R_WAIT_TEST_FX_PASS2 && slot != R_WAIT_TEST_FX_PASS4) return;
  g_waitTests[slot].store(test, std::memory_order_release);
}

RWorkerCmdWaitTest R_GetWorkerCmdWaitTest(int32_t slot) {
  return slot >= 0 && slot < R_WAIT_TEST_SLOTS ? waitTest(slot) : nullptr;
}

namespace {
const HookRecordRegistration R_WAIT_TEST_FX_PASS0_RECORD{
    "R_SetWorkerCmdWaitTest[R_WAIT_TEST_FX_PASS0]", [] { return hookRecord(&g_waitTests[R_WAIT_TEST_FX_PASS0]); },
    HOOK_POINTER(RWorkerCmdWaitTest, test, HOOK_USE_NEEDED)};
const HookRecordRegistration R_WAIT_TEST_FX_PASS2_RECORD{
    "R_SetWorkerCmdWaitTest[R_WAIT_TEST_FX_PASS2]", [] { return hookRecord(&g_waitTests[R_WAIT_TEST_FX_PASS2]); },
    HOOK_POINTER(RWorkerCmdWaitTest, test, HOOK_USE_NEEDED)};
const HookRecordRegistration R_WAIT_TEST_FX_PASS4_RECORD{
    "R_SetWorkerCmdWaitTest[R_WAIT_TEST_FX_PASS4]", [] { return hookRecord(&g_waitTests[R_WAIT_TEST_FX_PASS4]); },
    HOOK_POINTER(RWorkerCmdWaitTest, test, HOOK_USE_NEEDED)};
const HookRecordRegistration R_SET_WORKER_CMD_HANDLER_STREAM_TABULATION_RECORD{
    "R_SetWorkerCmdHandler[WRKCMD_STREAM_TABULATION]",
    [] { return hookRecord(&g_w.jobs.handler[WRKCMD_STREAM_TABULATION]); },
    HOOK_POINTER(RWorkerCmdHandler, handler, HOOK_USE_NEEDED)};
const HookRecordRegistration R_SET_QUEUED_WORKER_CMD_HANDLER_PHYSICS_RECORD{
    "R_SetQueuedWorkerCmdHandler[WRKCMD_PHYSICS]", [] { return hookRecord(&g_w.jobs.handler[WRKCMD_PHYSICS]); },
    HOOK_POINTER(RWorkerCmdHandler, handler, HOOK_USE_NEEDED)};
}  // namespace

// ---- warning 67 ----------------------------------------------------------------------

void R_WarnWorkerQueueFull(int32_t type) {
  // A full queue is usually full many times in a row: the common case is
  // one clock read and two loads. The coarse clock: a producer that finds
  // its queue full runs a quarter of its commands itself and comes here for
  // each, where the precise clock was a fifth of its time; a window of
  // seconds does not need its milliseconds.
  WarningWindow& w = g_w.fullWarning;
  const uint32_t now = Sys_MillisecondsCoarse();
  uint32_t last = w.lastTime.load();
  if (w.any.load() && now - last < w.windowMs.load()) return;
  const dvar* delay = Dvar_FindVar("r_warningRepeatDelay");
  const uint32_t windowMs = static_cast<uint32_t>((delay ? delay->current.value : 5.0f) * 1000.0f);
  w.windowMs.store(windowMs);
  if (w.any.load() && now - last < windowMs) return;
  if (!w.lastTime.compare_exchange_strong(last, now) && w.any.load()) return;
  w.any.store(true);
  w.count.fetch_add(1);
  // The table's text on the renderer's warning channel; held back by its own
  // window in time rather than by renderer frames, since producers retry a
  // full queue from any thread while no frame may be moving on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  char text[R_WARNING_TEXT_SIZE];
  std::snprintf(text, sizeof(text), R_GetWarningFormat(R_WARN_WORKER_CMD_SIZE), workerCmdQueueNames[type]);
#pragma GCC diagnostic pop
  Com_PrintWarning(R_WARNING_CHANNEL, "%s", text);
}

uint32_t R_GetWorkerQueueFullWarningCount() { return g_w.fullWarning.count.load(); }

void R_ResetWorkerQueueFullWarning() {
  g_w.fullWarning.any.store(false);
  g_w.fullWarning.count.store(0);
}

// ---- running, adding, taking -----------------------------------------------------------

namespace {

// The dispatcher without the worker-run count (true when a job ran): a
// taken batch adds its runs once, so that eight workers on one queue do not
// each write the queue's count line for every record. Inlined into every
// take: a call per record is a good part of a small job's cost.
[[gnu::always_inline]] inline bool runWorkerCmd(int32_t type, const void* data);

}  // namespace

void R_RunWorkerCmd(int32_t type, const void* data) {
  if (!validType(type)) return;
  // Worker threads exist only while counted: without them (a full queue
  // run by its producer) the thread-local mark, a library call away, is
  // not looked at.
  if (runWorkerCmd(type, data) && g_w.workerThreadCount.load(std::memory_order_relaxed) && t_onWorker)
    g_w.workerRuns[type].count.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// How the dispatcher treats a queue's commands beyond calling its job.
enum RunRule : uint8_t {
  RUN_PLAIN,          // the job is given the record
  RUN_VALUE,          // the job is given the record's one value
  RUN_NOTHING,        // taken and discarded
  RUN_DEVICE_USABLE,  // only while the render device is not lost
  RUN_FX_SHADOWS,     // that, and only when the frame casts effect shadows
};

constexpr RunRule runRuleOf(int32_t type) {
  if (type == WRKCMD_TRACE || type == WRKCMD_TRACE_TO_ENTITY) return RUN_NOTHING;
  if (type == WRKCMD_FX_SHADOW_VERTS) return RUN_FX_SHADOWS;
  if ((type >= WRKCMD_GLASS_VERTS && type <= WRKCMD_FX_TRANS_VERTS) || type == WRKCMD_FX_VERTS)
    return RUN_DEVICE_USABLE;
  return passesValue(type) ? RUN_VALUE : RUN_PLAIN;
}

struct RunRules {
  RunRule rule[R_WORKER_CMD_TYPES];
  constexpr RunRules() : rule() {
    for (int32_t type = 0; type < R_WORKER_CMD_TYPES; ++type) rule[type] = runRuleOf(type);
  }
};
constexpr RunRules RUN_RULES;

[[gnu::always_inline]] inline bool runWorkerCmd(int32_t type, const void* data) {
  R_LowerFirstBusyQueue(type);
  setWakeEvent();
  const RunRule rule = RUN_RULES.rule[type];
  if (rule > RUN_VALUE) {
    if (rule == RUN_NOTHING) return false;
    if (!R_IsDeviceUsable()) return false;
    if (rule == RUN_FX_SHADOWS && !g_fxCastsShadows.load()) return false;
  }
  const RWorkerCmdHandler job = g_w.jobs.handler[type].load();
  if (!job) return false;
  if (rule == RUN_VALUE) {
    uintptr_t value = 0;
    if (type == WRKCMD_GLASS) {
      uint32_t v;
      std::memcpy(&v, data, sizeof(v));
      value = v;
    } else {
      std::memcpy(&value, data, sizeof(value));
    }
    job(reinterpret_cast<const void*>(value));
    return true;
  }
  job(data);
  return true;
}

}  // namespace

namespace {

// The queue's records move in 64-bit words (see copyIn).
inline bool movesWide(int32_t type, const WorkerCmdQueue& q) {
  return !QUEUE_DEFS[type].testReadsRecord && (q.recordSize & 7u) == 0;
}

// The bytes of a producer's record that are read: the queue's record size,
// or the owner's shorter one.
uint32_t producerRecordBytes(int32_t type, const WorkerCmdQueue& q) {
  return std::min(g_w.jobs.cmdSize[type].load(std::memory_order_relaxed), q.recordSize);
}

// A producer's record into its slot: its bytes, then zeros to the queue's
// record size.
[[gnu::always_inline]] inline void copyRecordIn(unsigned char* to, const unsigned char* from, uint32_t size, uint32_t recordSize,
                         bool wide) {
  if (size == recordSize) {
    copyIn(to, from, size, wide);
    return;
  }
  if (wide) {
    alignas(16) unsigned char padded[R_WORKER_CMD_LARGEST_RECORD];
    std::memcpy(padded, from, size);
    std::memset(padded + size, 0, recordSize - size);
    copyIn(to, padded, recordSize, true);
    return;
  }
  const uint32_t whole = size & ~3u;
  copyIn(to, from, whole, false);
  uint32_t i = whole;
  if (i < size) {
    // Never a byte past the producer's record.
    uint32_t v = 0;
    std::memcpy(&v, from + i, size - i);
    __atomic_store_n(reinterpret_cast<uint32_t*>(to + i), v, __ATOMIC_RELAXED);
    i += 4;
  }
  for (; i < recordSize; i += 4) __atomic_store_n(reinterpret_cast<uint32_t*>(to + i), 0u, __ATOMIC_RELAXED);
}

// The full queue (steps after a refused count): warns, then runs the
// command on a copy of its own unless its head is blocked while workers
// exist, in which case it sleeps and tries to count the record again. True
// when the record was counted after all (the caller queues it), false when
// it ran here.
// warned: the caller's run of records already raised the warning (one
// add of several records looks at the repeat window once).
bool handleFullQueue(int32_t type, WorkerCmdQueue& q, const unsigned char* data, uint32_t size,
                     bool* warned = nullptr) {
  const QueueDef& def = QUEUE_DEFS[type];
  alignas(16) unsigned char record[R_WORKER_CMD_LARGEST_RECORD];
  std::memcpy(record, data, size);
  if (size < q.recordSize) std::memset(record + size, 0, q.recordSize - size);
  for (;;) {
    if (!warned || !*warned) R_WarnWorkerQueueFull(type);
    if (warned) *warned = true;
    if (!def.blocked || g_w.workerThreadCount.load() == 0 || !def.blocked(record)) {
      R_RunWorkerCmd(type, record);
      return false;
    }
    ShimClock_SleepReal(1);
    if (q.pendingCount.fetch_add(1) < static_cast<int32_t>(q.capacity)) return true;
    q.pendingCount.fetch_sub(1);
  }
}

// Counts one record in pendingCount; false when the queue is full. A queue
// seen full is not counted into and out of again: that pair of writes would
// change nothing but the line every producer and taker shares.
bool countOne(WorkerCmdQueue& q) {
  const auto capacity = static_cast<int32_t>(q.capacity);
  if (q.pendingCount.load(std::memory_order_relaxed) >= capacity) return false;
  if (q.pendingCount.fetch_add(1) < capacity) return true;
  q.pendingCount.fetch_sub(1);
  return false;
}

// Counts up to count records at once; the number counted (0 when full).
uint32_t countUpTo(WorkerCmdQueue& q, uint32_t count) {
  const auto capacity = static_cast<int32_t>(q.capacity);
  int32_t pending = q.pendingCount.load(std::memory_order_relaxed);
  for (;;) {
    if (pending >= capacity) return 0;
    const int32_t take = std::min(capacity - pending, static_cast<int32_t>(count));
    if (q.pendingCount.compare_exchange_weak(pending, pending + take)) return static_cast<uint32_t>(take);
  }
}

// Reserves the slots of n counted records, copies them in and publishes
// them in reservation order with one readyCount change.
[[gnu::always_inline]] inline void publishRecords(int32_t type, WorkerCmdQueue& q, const unsigned char* records,
                                                  uint32_t stride, uint32_t size, uint32_t n) {
  const uint32_t bytes = n * q.recordSize;
  const bool wide = movesWide(type, q);
  const auto reserved = static_cast<uint32_t>(q.writeOffset.fetch_add(static_cast<int32_t>(bytes)));
  // The counter stays below the buffer size between wraps: the division is
  // for the reservation that meets the wrap.
  const uint32_t offset = reserved < q.bufferSize ? reserved : reserved % q.bufferSize;
  // The reservation that holds the ring's offset 0 takes the buffer size
  // back off the counter (pendingCount keeps every reservation within one
  // buffer, so exactly one reservation holds each wrap).
  if (offset == 0 || offset + bytes > q.bufferSize) q.writeOffset.fetch_sub(static_cast<int32_t>(q.bufferSize));
  uint32_t at = offset;
  if (size == q.recordSize && (stride == size || n == 1)) {
    // Whole records side by side: one run of words, in two pieces when the
    // reservation wraps past the ring's end.
    const uint32_t first = std::min(bytes, q.bufferSize - offset);
    copyIn(q.buffer + offset, records, first, wide);
    if (first < bytes) copyIn(q.buffer, records + first, bytes - first, wide);
    at = offset + bytes;
    if (at >= q.bufferSize) at -= q.bufferSize;
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      copyRecordIn(q.buffer + at, records + static_cast<size_t>(i) * stride, size, q.recordSize, wide);
      at += q.recordSize;
      if (at == q.bufferSize) at = 0;
    }
  }
  // Publish in reservation order. Only the producer whose records start at
  // commitOffset may move it, and no two producers in flight hold the same
  // offset (pendingCount bounds what is reserved to one buffer), so a plain
  // release store moves it: the acquire load that saw the previous
  // producer's store orders this one after it, and readyCount's increment
  // carries both producers' records to the taker that counts them.
  while (q.commitOffset.load(std::memory_order_acquire) != offset) std::this_thread::yield();
  q.commitOffset.store(at, std::memory_order_release);
  q.readyCount.fetch_add(static_cast<int32_t>(n));
  R_LowerFirstBusyQueue(type);
  // A worker queues from inside its pass, which goes on to look at every
  // queue once the job returns: it wakes no other worker for the command
  // (one that takes it with more ready behind it does).
  if (t_onWorker)
    setWakeEvent();
  else
    wakeSleepers();
}

}  // namespace

void R_AddWorkerCmd(int32_t type, const void* data) {
  if (!validType(type) || !data) return;
  WorkerCmdQueue& q = g_w.queues[type];
  // The producer's record may be shorter than the queue's: only its bytes
  // are read.
  const auto* bytes = static_cast<const unsigned char*>(data);
  const uint32_t size = producerRecordBytes(type, q);
  if (!countOne(q) && !handleFullQueue(type, q, bytes, size)) return;
  publishRecords(type, q, bytes, 0, size, 1);
}

void R_AddWorkerCmds(int32_t type, const void* records, uint32_t count, uint32_t stride) {
  if (!validType(type) || !records || count == 0) return;
  WorkerCmdQueue& q = g_w.queues[type];
  const uint32_t size = producerRecordBytes(type, q);
  if (stride < size) return;
  const auto* bytes = static_cast<const unsigned char*>(records);
  // As many as there is room for go in at once; the rest are added one by
  // one, each meeting the full queue as its own add would.
  const uint32_t counted = countUpTo(q, count);
  if (counted) publishRecords(type, q, bytes, stride, size, counted);
  bool warned = false;
  const BlockedTest blocked = QUEUE_DEFS[type].blocked;
  for (uint32_t i = counted; i < count; ++i) {
    const unsigned char* record = bytes + static_cast<size_t>(i) * stride;
    if (countOne(q)) {
      publishRecords(type, q, record, 0, size, 1);
      continue;
    }
    // Still full, and the command would run here whatever its head says (no
    // blocked test, or no worker thread to wait for): it runs on the
    // producer's record itself when that is a whole one, without the padded
    // copy, and the warning was looked at for the first of the run.
    if (size == q.recordSize && (!blocked || g_w.workerThreadCount.load(std::memory_order_relaxed) == 0)) {
      if (!warned) R_WarnWorkerQueueFull(type);
      warned = true;
      R_RunWorkerCmd(type, record);
      continue;
    }
    if (handleFullQueue(type, q, record, size, &warned)) publishRecords(type, q, record, 0, size, 1);
  }
}

namespace {

// Takes one ready record's reservation; false when none is ready.
bool reserveOne(WorkerCmdQueue& q) {
  // Looked at first: the decrement and its back-out are two writes of the
  // line the producers publish through, and threads that scan find most
  // queues empty.
  if (q.readyCount.load() <= 0) return false;
  for (;;) {
    if (q.readyCount.fetch_sub(1) > 0) return true;
    if (q.readyCount.fetch_add(1) < 0) return false;
  }
}

// readIndex counts taken records over many laps of the ring (the slot is
// the count modulo the capacity, the count wraps at the largest multiple
// of the capacity a 32-bit word holds). A taker that copied records and was
// held up while the others took a whole lap must fail its swap: with a bare
// slot index the swap would succeed on the same index a lap later, run the
// stale copy a second time and skip the lap's records in those slots.
uint32_t readCountAfter(const WorkerCmdQueue& q, uint32_t ticket, uint32_t count) {
  const uint64_t next = static_cast<uint64_t>(ticket) + count;
  return static_cast<uint32_t>(next >= q.readSpan ? next - q.readSpan : next);
}

uint32_t takeBlockedTest(int32_t type, WorkerCmdQueue& q, BlockedTest blocked) {
  alignas(16) unsigned char record[R_WORKER_CMD_LARGEST_RECORD];
  uint32_t ticket = q.readIndex.load();
  for (;;) {
    const uint32_t index = R_WorkerCmdSlot(q, ticket);
    const unsigned char* head = q.buffer + index * q.recordSize;
    if (blocked(head)) {
      q.readyCount.fetch_add(1);
      return 0;
    }
    copyOut(record, head, q.recordSize, movesWide(type, q));
    if (q.readIndex.compare_exchange_strong(ticket, readCountAfter(q, ticket, 1))) break;
  }
  if (runWorkerCmd(type, record) && t_onWorker) g_w.workerRuns[type].count.fetch_add(1, std::memory_order_relaxed);
  q.pendingCount.fetch_sub(1);
  Sys_NoteWorkerCmdsDone();
  ++t_takenRecords;
  setWakeEvent();
  return 1;
}

uint32_t takeBatch(int32_t type, WorkerCmdQueue& q, uint32_t allowBatch) {
  uint32_t count = 1;
  constexpr int32_t more = R_WORKER_CMD_BATCH - 1;
  if (allowBatch && q.readyCount.load() >= more) {
    const int32_t before = q.readyCount.fetch_sub(more);
    const int32_t got = std::clamp(before, 0, more);
    if (got < more) q.readyCount.fetch_add(more - got);
    count += static_cast<uint32_t>(got);
  }
  alignas(16) unsigned char records[R_WORKER_CMD_BATCH * R_WORKER_CMD_LARGEST_RECORD];
  const bool wide = movesWide(type, q);
  uint32_t ticket = q.readIndex.load();
  for (;;) {
    const uint32_t index = R_WorkerCmdSlot(q, ticket);
    const uint32_t first = std::min(count, q.capacity - index);
    copyOut(records, q.buffer + index * q.recordSize, first * q.recordSize, wide);
    if (first < count) copyOut(records + first * q.recordSize, q.buffer, (count - first) * q.recordSize, wide);
    if (q.readIndex.compare_exchange_strong(ticket, readCountAfter(q, ticket, count))) break;
  }
  uint32_t ran = 0;
  for (uint32_t i = 0; i < count; ++i) ran += runWorkerCmd(type, records + i * q.recordSize) ? 1u : 0u;
  if (ran && t_onWorker) g_w.workerRuns[type].count.fetch_add(ran, std::memory_order_relaxed);
  q.pendingCount.fetch_sub(static_cast<int32_t>(count));
  Sys_NoteWorkerCmdsDone();
  t_takenRecords += count;
  setWakeEvent();
  return 1;
}

}  // namespace

uint32_t R_TakeWorkerCmds(int32_t type, uint32_t allowBatch) {
  if (!validType(type)) return 0;
  WorkerCmdQueue& q = g_w.queues[type];
  if (!reserveOne(q)) return 0;
  // More ready behind this one: the next sleeper comes out to help (a wake
  // lets out one thread, and each that finds work passes it on).
  if (q.readyCount.load() > 0) Sys_WakeAnotherWorker();
  if (BlockedTest blocked = QUEUE_DEFS[type].blocked) return takeBlockedTest(type, q, blocked);
  return takeBatch(type, q, allowBatch);
}
