// The worker command queues without worker threads: full queues, blocked
// heads, batches, the waits' steering and the thread-free paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_workers.h"

namespace {

struct Record16 {
  uint32_t first;
  uint32_t value;
  uint32_t pad[2];
};

// What the jobs ran, in order: (queue, value).
struct Ran {
  int32_t type;
  uint32_t value;
};
std::vector<Ran> g_ran;

template <int32_t TYPE>
void recordJob(const void* data) {
  uint32_t value;
  std::memcpy(&value, static_cast<const unsigned char*>(data) + 4, sizeof(value));
  g_ran.push_back({TYPE, value});
}

template <int32_t TYPE>
void recordValueJob(const void* value) {
  g_ran.push_back({TYPE, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value))});
}

class WorkerQueues : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Dvar_Init();
    R_ShutdownWorkerThreads();
    g_ran.clear();
  }
  void TearDown() override {
    for (int32_t type = 0; type < R_WORKER_CMD_TYPES; ++type) R_SetWorkerCmdHandler(type, nullptr);
    R_ShutdownWorkerThreads();
    while (Sys_TakeRenderCommands()) {
    }
  }
  static void add(int32_t type, uint32_t first, uint32_t value) {
    unsigned char record[R_WORKER_CMD_LARGEST_RECORD] = {};
    std::memcpy(record, &first, 4);
    std::memcpy(record + 4, &value, 4);
    R_AddWorkerCmd(type, record);
  }
  // The value at the front of a whole record: a queue of records reads its
  // full size, a queue of values its first word.
  static void addValue(int32_t type, uintptr_t value) {
    unsigned char record[R_WORKER_CMD_LARGEST_RECORD] = {};
    std::memcpy(record, &value, sizeof(value));
    R_AddWorkerCmd(type, record);
  }
  static int32_t pending(int32_t type) { return R_GetWorkerCmdQueue(type)->pendingCount.load(); }
  static int32_t ranCount(int32_t type) {
    int32_t n = 0;
    for (const Ran& r : g_ran) n += r.type == type;
    return n;
  }
};

TEST_F(WorkerQueues, QueuesHaveTheirSizesAndNamesAndStartEmpty) {
  struct Case {
    int32_t type;
    const char* name;
    uint32_t recordSize;
    uint32_t capacity;
  };
  const Case cases[] = {
      {WRKCMD_PHYSICS, "physics", 16, 16},         {WRKCMD_DPVS_ENT, "dpvs ent", 32, 3072},
      {WRKCMD_TRACE, "trace", 368, 32},            {WRKCMD_GLASS, "glass", 4, 1},
      {WRKCMD_FX_PASS5, "fx pass 5", 48, 6},       {WRKCMD_GEN_DRAWSURFS, "gen drawsurfs", 48, 4},
      {WRKCMD_STREAM_TABULATION, "stream tabulation", 136, 1},
      {WRKCMD_DRAW, "draw", 32, 170},              {WRKCMD_ADD_MODELS_TO_SCENE, "add models to scene", 32, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WorkerCmdQueue* q = R_GetWorkerCmdQueue(c.type);
    EXPECT_STREQ(workerCmdQueueNames[c.type], c.name);
    EXPECT_EQ(q->recordSize, c.recordSize);
    EXPECT_EQ(q->capacity, c.capacity);
    EXPECT_EQ(q->bufferSize, c.recordSize * c.capacity);
    EXPECT_EQ(q->writeOffset.load(), static_cast<int32_t>(q->bufferSize));
    EXPECT_EQ(q->pendingCount.load(), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 64, 0u);
  }
  EXPECT_EQ(R_GetWorkerCmdQueue(R_WORKER_CMD_TYPES), nullptr);
}

TEST_F(WorkerQueues, CommandsWaitUntilSomeoneWaitsAndRunInOrder) {
  R_SetWorkerCmdHandler(WRKCMD_CELL_DYN_BRUSH, recordJob<WRKCMD_CELL_DYN_BRUSH>);
  // More than one lap of a small ring: the offsets wrap.
  for (uint32_t round = 0; round < 3; ++round) {
    for (uint32_t i = 0; i < 300; ++i) add(WRKCMD_CELL_DYN_BRUSH, 0, round * 1000 + i);
    EXPECT_TRUE(g_ran.empty());
    R_WaitWorkerCmdQueue(WRKCMD_CELL_DYN_BRUSH);
    ASSERT_EQ(g_ran.size(), 300u);
    for (uint32_t i = 0; i < 300; ++i) EXPECT_EQ(g_ran[i].value, round * 1000 + i);
    g_ran.clear();
    EXPECT_EQ(pending(WRKCMD_CELL_DYN_BRUSH), 0);
  }
  // The ring's write counter stays bounded.
  const WorkerCmdQueue* q = R_GetWorkerCmdQueue(WRKCMD_CELL_DYN_BRUSH);
  EXPECT_LE(q->writeOffset.load(), static_cast<int32_t>(2 * q->bufferSize));
}

TEST_F(WorkerQueues, TenReadyAreOneBatchFewerAreTakenOneAtATime) {
  R_SetWorkerCmdHandler(WRKCMD_CELL_DYN_MODEL, recordJob<WRKCMD_CELL_DYN_MODEL>);
  struct Case {
    uint32_t ready;
    uint32_t allowBatch;
    size_t ranByOneTake;
  };
  const Case cases[] = {{10, 1, 10}, {8, 1, 1}, {9, 1, 1}, {12, 1, 10}, {10, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ready);
    g_ran.clear();
    for (uint32_t i = 0; i < c.ready; ++i) add(WRKCMD_CELL_DYN_MODEL, 0, i);
    EXPECT_EQ(R_TakeWorkerCmds(WRKCMD_CELL_DYN_MODEL, c.allowBatch), 1u);
    EXPECT_EQ(g_ran.size(), c.ranByOneTake);
    for (size_t i = 0; i < g_ran.size(); ++i) EXPECT_EQ(g_ran[i].value, i);
    EXPECT_EQ(pending(WRKCMD_CELL_DYN_MODEL), static_cast<int32_t>(c.ready - c.ranByOneTake));
    R_DrainWorkerCmdQueue(WRKCMD_CELL_DYN_MODEL);
    EXPECT_EQ(g_ran.size(), c.ready);
  }
  EXPECT_EQ(R_TakeWorkerCmds(WRKCMD_CELL_DYN_MODEL, 1), 0u);
}

TEST_F(WorkerQueues, AFullQueueWithoutThreadsRunsTheCommandAtOnceEvenWhenRefused) {
  R_SetWorkerCmdHandler(WRKCMD_ADD_BSP, recordValueJob<WRKCMD_ADD_BSP>);
  R_SetWorkerCmdHandler(WRKCMD_CELL_STATIC, recordJob<WRKCMD_CELL_STATIC>);
  ASSERT_EQ(R_GetWorkerThreadCount(), 0);
  const uint32_t warningsBefore = R_GetWorkerQueueFullWarningCount();
  add(WRKCMD_CELL_STATIC, 0, 7);  // "add bsp" is refused while it is pending
  addValue(WRKCMD_ADD_BSP, 1);
  EXPECT_TRUE(g_ran.empty());
  addValue(WRKCMD_ADD_BSP, 2);  // the queue holds one: this one runs now
  ASSERT_EQ(g_ran.size(), 1u);
  EXPECT_EQ(g_ran[0].type, WRKCMD_ADD_BSP);
  EXPECT_EQ(g_ran[0].value, 2u);
  EXPECT_EQ(R_GetWorkerQueueFullWarningCount(), warningsBefore + 1);
  EXPECT_EQ(pending(WRKCMD_ADD_BSP), 1);
  R_WaitAllWorkerCmds();
  // The blocked command runs only after the one it waits for.
  ASSERT_EQ(g_ran.size(), 3u);
  EXPECT_EQ(g_ran[1].type, WRKCMD_CELL_STATIC);
  EXPECT_EQ(g_ran[2].value, 1u);
}

TEST_F(WorkerQueues, CapacityOneQueuesHoldOneCommandQueuedOrRunning) {
  const int32_t types[] = {WRKCMD_GLASS, WRKCMD_ADD_BSP, WRKCMD_COMPUTE_CMDS, WRKCMD_ADD_SCENE_ENT,
                           WRKCMD_ADD_MODELS_TO_SCENE};
  for (int32_t type : types) {
    SCOPED_TRACE(workerCmdQueueNames[type]);
    g_ran.clear();
    R_SetWorkerCmdHandler(type, [](const void*) { g_ran.push_back({-1, 0}); });
    addValue(type, 1);
    EXPECT_EQ(pending(type), 1);
    addValue(type, 2);  // nothing refuses it: run by the producer
    EXPECT_EQ(g_ran.size(), 1u);
    EXPECT_EQ(pending(type), 1);
    R_WaitWorkerCmdQueue(type);
    EXPECT_EQ(g_ran.size(), 2u);
    EXPECT_EQ(pending(type), 0);
  }
}

TEST_F(WorkerQueues, PhysicsKindOneRunsWhilePassFiveIsPendingKindZeroDoesNot) {
  R_SetWorkerCmdHandler(WRKCMD_PHYSICS, recordJob<WRKCMD_PHYSICS>);
  R_SetWorkerCmdHandler(WRKCMD_FX_PASS5, recordJob<WRKCMD_FX_PASS5>);
  add(WRKCMD_FX_PASS5, 0, 50);
  add(WRKCMD_PHYSICS, 1, 11);
  add(WRKCMD_PHYSICS, 0, 10);
  EXPECT_EQ(R_TakeWorkerCmds(WRKCMD_PHYSICS, 1), 1u);
  EXPECT_EQ(R_TakeWorkerCmds(WRKCMD_PHYSICS, 1), 0u);
  ASSERT_EQ(g_ran.size(), 1u);
  EXPECT_EQ(g_ran[0].value, 11u);
  EXPECT_EQ(R_TakeWorkerCmds(WRKCMD_FX_PASS5, 1), 1u);
  EXPECT_EQ(R_TakeWorkerCmds(WRKCMD_PHYSICS, 1), 1u);
  ASSERT_EQ(g_ran.size(), 3u);
  EXPECT_EQ(g_ran[2].value, 10u);
}

TEST_F(WorkerQueues, GenDrawSurfsStageOneWaitsForTheRenderThreadToTakeThePreviousList) {
  R_SetWorkerCmdHandler(WRKCMD_GEN_DRAWSURFS, recordJob<WRKCMD_GEN_DRAWSURFS>);
  static int previousList;
  Sys_SubmitRenderCommands(&previousList);
  add(WRKCMD_GEN_DRAWSURFS, 1, 1);
  // Nothing it depends on is pending, yet nothing runs.
  EXPECT_EQ(R_ProcessWorkerCmdsUntil(nullptr, 0), 0u);
  EXPECT_TRUE(g_ran.empty());
  EXPECT_EQ(pending(WRKCMD_GEN_DRAWSURFS), 1);
  EXPECT_EQ(Sys_TakeRenderCommands(), &previousList);
  EXPECT_EQ(R_ProcessWorkerCmdsUntil(nullptr, 0), 0u);
  EXPECT_EQ(g_ran.size(), 1u);
}

TEST_F(WorkerQueues, StagesOfGenDrawSurfsWaitForTheirQueues) {
  struct Case {
    uint32_t stage;
    int32_t dependency;
  };
  const Case cases[] = {{0, WRKCMD_ADD_SCENE_ENT}, {0, WRKCMD_FX_PASS0}, {1, WRKCMD_SKIN_MODEL},
                        {1, WRKCMD_FX_SHADOW_VERTS}, {2, WRKCMD_MARK_VERTS}, {3, WRKCMD_FX_VERTS},
                        {7, WRKCMD_FX_VERTS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stage << " " << workerCmdQueueNames[c.dependency]);
    unsigned char record[48] = {};
    std::memcpy(record, &c.stage, 4);
    EXPECT_FALSE(R_IsWorkerCmdBlocked(WRKCMD_GEN_DRAWSURFS, record));
    unsigned char dependency[R_WORKER_CMD_LARGEST_RECORD] = {};
    R_AddWorkerCmd(c.dependency, dependency);
    EXPECT_TRUE(R_IsWorkerCmdBlocked(WRKCMD_GEN_DRAWSURFS, record));
    R_WaitAllWorkerCmds();
  }
}

// The effects' stage test: blocked until the stage byte shows the awaited
// stage, then never again.
TEST_F(WorkerQueues, EffectsPassesWaitForTheirStageOnce) {
  uint8_t stage = 0;
  unsigned char record[48] = {};
  WorkerFxStageHeader header{nullptr, 0, 2, &stage};
  std::memcpy(record, &header, sizeof(header));
  EXPECT_TRUE(R_IsWorkerCmdBlocked(WRKCMD_FX_PASS0, record));
  stage = 2;
  EXPECT_FALSE(R_IsWorkerCmdBlocked(WRKCMD_FX_PASS0, record));
  stage = 3;
  EXPECT_FALSE(R_IsWorkerCmdBlocked(WRKCMD_FX_PASS0, record));
}

// A wait inside a job for an empty queue leaves the outer wait's steering.
TEST_F(WorkerQueues, AWaitOnAnEmptyQueueLeavesThePriorityQueueAlone) {
  static int32_t seenInside;
  static int32_t seenAfterInnerWait;
  R_SetWorkerCmdHandler(WRKCMD_SKIN_MODEL, [](const void*) {
    seenInside = R_GetWorkerPriorityQueue();
    R_WaitWorkerCmdQueue(WRKCMD_CELL_STATIC);
    seenAfterInnerWait = R_GetWorkerPriorityQueue();
  });
  add(WRKCMD_SKIN_MODEL, 0, 0);
  R_WaitWorkerCmdQueue(WRKCMD_SKIN_MODEL);
  EXPECT_EQ(seenInside, WRKCMD_SKIN_MODEL);
  EXPECT_EQ(seenAfterInnerWait, WRKCMD_SKIN_MODEL);
  EXPECT_EQ(R_GetWorkerPriorityQueue(), -1);
}

TEST_F(WorkerQueues, TheFrontEndWaitLeavesPhysicsAndTheBackendQueues) {
  R_SetWorkerCmdHandler(WRKCMD_PHYSICS, recordJob<WRKCMD_PHYSICS>);
  R_SetWorkerCmdHandler(WRKCMD_CELL_SCENE_ENT, recordJob<WRKCMD_CELL_SCENE_ENT>);
  R_SetWorkerCmdHandler(WRKCMD_ADD_MODELS_TO_SCENE, recordJob<WRKCMD_ADD_MODELS_TO_SCENE>);
  add(WRKCMD_PHYSICS, 1, 0);
  add(WRKCMD_CELL_SCENE_ENT, 0, 1);
  add(WRKCMD_ADD_MODELS_TO_SCENE, 0, 2);
  R_WaitFrontEndWorkerCmds();
  EXPECT_EQ(pending(WRKCMD_CELL_SCENE_ENT), 0);
  // What else ran did so only on the way; the queues outside were not waited
  // for, and the draining runs only its own queue.
  R_DrainWorkerCmdQueue(WRKCMD_ADD_MODELS_TO_SCENE);
  EXPECT_EQ(pending(WRKCMD_ADD_MODELS_TO_SCENE), 0);
  R_WaitAllWorkerCmds();
  EXPECT_EQ(ranCount(WRKCMD_PHYSICS), 1);
  EXPECT_EQ(R_GetWorkerPriorityQueue(), -1);
}

TEST_F(WorkerQueues, ADrawListWaitEndsWhenItsDrawJobClearsTheWord) {
  static std::atomic<uint32_t> words[4];
  words[2].store(1);
  R_SetWorkerCmdHandler(WRKCMD_DRAW, [](const void*) { words[2].store(0); });
  unsigned char record[32] = {};
  R_AddWorkerCmd(WRKCMD_DRAW, record);
  R_WaitDrawListWorkerCmds(words, 2);
  EXPECT_EQ(words[2].load(), 0u);
  EXPECT_EQ(pending(WRKCMD_DRAW), 0);
}

TEST_F(WorkerQueues, ValueQueuesAndQueriesAndDroppedTraces) {
  R_SetWorkerCmdHandler(WRKCMD_GLASS, recordValueJob<WRKCMD_GLASS>);
  R_SetWorkerCmdHandler(WRKCMD_TRACE, recordJob<WRKCMD_TRACE>);
  const uint32_t system = 3;
  R_AddWorkerCmd(WRKCMD_GLASS, &system);
  EXPECT_TRUE(R_GlassWorkerCmdsPending());
  EXPECT_FALSE(R_BoundEntWorkerCmdsPending());
  EXPECT_FALSE(R_LuiGcWorkerCmdsPending());
  add(WRKCMD_TRACE, 0, 9);
  R_WaitAllWorkerCmds();
  EXPECT_FALSE(R_GlassWorkerCmdsPending());
  ASSERT_EQ(g_ran.size(), 1u);  // the trace was taken and dropped
  EXPECT_EQ(g_ran[0].type, WRKCMD_GLASS);
  EXPECT_EQ(g_ran[0].value, 3u);
}

// A batch leaves the queue as the same records added one by one would: the
// same ring state, the same records queued, the same ones run at once by a
// full queue, in the same order. The ring is first moved to a start
// position and filled with records that stay queued.
// A take finds its slot by a multiplication instead of a division: the
// remainder for every queue's capacity, at the ends of the count's range,
// around each multiple of the capacity and where the count wraps.
TEST_F(WorkerQueues, TheSlotOfAReadCountIsItsRemainderByTheCapacity) {
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int32_t type = 0; type < R_WORKER_CMD_TYPES; ++type) {
    const WorkerCmdQueue* q = R_GetWorkerCmdQueue(type);
    const uint32_t cap = q->capacity;
    SCOPED_TRACE(testing::Message() << workerCmdQueueNames[type] << ", capacity " << cap);
    const uint32_t span = static_cast<uint32_t>(q->readSpan);
    ASSERT_EQ(q->readSpan % cap, 0u);
    ASSERT_GT(q->readSpan + cap, 0xFFFFFFFFull);
    std::vector<uint32_t> tickets = {0u, 1u, 2u, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000000u, 0x7FFFFFFFu};
    for (uint32_t k : {1u, 2u, 3u, 1000u, 0xFFFFFFFFu / cap})
      for (uint32_t d : {0u, 1u, 2u}) {
        tickets.push_back(k * cap - d);
        tickets.push_back(k * cap + d);
      }
    for (uint32_t d = 0; d < 4; ++d) tickets.push_back(span - d);
    for (int32_t i = 0; i < 2000; ++i) tickets.push_back(next());
    for (uint32_t t : tickets) ASSERT_EQ(R_WorkerCmdSlot(*q, t), t % cap) << "ticket " << t;
  }
}

// A batch's run against the same records added one by one: the same
// records run at once and later, and the queue left the same.
template <typename Result>
void expectSameQueueResult(const Result& batch, const Result& one) {
  EXPECT_EQ(batch.ranAtOnce, one.ranAtOnce);
  EXPECT_EQ(batch.ranLater, one.ranLater);
  EXPECT_EQ(batch.pendingAfter, one.pendingAfter);
  EXPECT_EQ(batch.writeOffset, one.writeOffset);
  EXPECT_EQ(batch.commitOffset, one.commitOffset);
  EXPECT_EQ(batch.readIndex, one.readIndex);
}

TEST_F(WorkerQueues, ABatchQueuesAndOverflowsAsItsRecordsAddedOneByOneWould) {
  constexpr int32_t TYPE = WRKCMD_CELL_DYN_BRUSH;  // 16-byte records, 512 of them
  R_SetWorkerCmdHandler(TYPE, recordJob<TYPE>);
  struct Case {
    uint32_t start;   // records added and drained first
    uint32_t queued;  // records queued before the batch, left in place
    uint32_t count;
  };
  const Case cases[] = {
      {0, 0, 10},  {505, 0, 20},  // across the ring's end
      {0, 500, 20},               // room for twelve: eight run at once
      {0, 512, 3},                // full: every one runs at once
      {0, 0, 512}, {100, 0, 512},  // the whole ring, from its start and from inside
      {511, 0, 1},  {512, 0, 1},  {3, 509, 7}};
  struct Result {
    std::vector<uint32_t> ranAtOnce;
    std::vector<uint32_t> ranLater;
    int32_t pendingAfter, writeOffset;
    uint32_t commitOffset, readIndex;
  };
  auto run = [&](const Case& c, bool batch) {
    R_InitWorkerCmdQueues();
    g_ran.clear();
    for (uint32_t i = 0; i < c.start; ++i) add(TYPE, 0, 0);
    R_DrainWorkerCmdQueue(TYPE);
    g_ran.clear();
    for (uint32_t i = 0; i < c.queued; ++i) add(TYPE, 0, 100000 + i);
    std::vector<Record16> records(c.count);
    for (uint32_t i = 0; i < c.count; ++i) records[i] = Record16{i * 3, i, {~i, i ^ 0x5A5A5A5Au}};
    if (batch)
      R_AddWorkerCmds(TYPE, records.data(), c.count, sizeof(Record16));
    else
      for (const Record16& r : records) R_AddWorkerCmd(TYPE, &r);
    Result out;
    for (const Ran& r : g_ran) out.ranAtOnce.push_back(r.value);
    out.pendingAfter = pending(TYPE);
    g_ran.clear();
    R_DrainWorkerCmdQueue(TYPE);
    for (const Ran& r : g_ran) out.ranLater.push_back(r.value);
    const WorkerCmdQueue* q = R_GetWorkerCmdQueue(TYPE);
    out.writeOffset = q->writeOffset.load();
    out.commitOffset = q->commitOffset.load();
    out.readIndex = q->readIndex.load();
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << ", queued " << c.queued << ", count " << c.count);
    const Result one = run(c, false);
    const Result batch = run(c, true);
    expectSameQueueResult(batch, one);
    // And what the rules say: the room is filled, the rest ran at once in
    // order, then the queue's own records and the batch's in order.
    const uint32_t room = 512 - c.queued;
    const uint32_t fits = std::min(room, c.count);
    ASSERT_EQ(batch.ranAtOnce.size(), c.count - fits);
    for (uint32_t i = 0; i < c.count - fits; ++i) EXPECT_EQ(batch.ranAtOnce[i], fits + i);
    EXPECT_EQ(batch.pendingAfter, static_cast<int32_t>(c.queued + fits));
    ASSERT_EQ(batch.ranLater.size(), c.queued + fits);
    for (uint32_t i = 0; i < c.queued; ++i) EXPECT_EQ(batch.ranLater[i], 100000 + i);
    for (uint32_t i = 0; i < fits; ++i) EXPECT_EQ(batch.ranLater[c.queued + i], i);
    EXPECT_EQ(batch.commitOffset, batch.readIndex % 512 * 16);
    EXPECT_LE(batch.writeOffset, static_cast<int32_t>(2 * 512 * 16));
  }
}

// The same on queues with a blocked test, whose records move in 64-bit
// words ("cell static", 24 bytes) or in the 32-bit words their test reads
// ("draw", 32 bytes): every byte of every record reaches its job, across
// the ring's end too, and a full queue without worker threads runs the rest
// at once in order, as single adds would.
TEST_F(WorkerQueues, ABatchOnABlockedTestQueueMovesWholeRecordsAsSingleAddsWould) {
  static std::vector<std::vector<uint8_t>> seen;
  static uint32_t recordBytes;
  struct Case {
    int32_t type;
    uint32_t start;   // records added and drained first
    uint32_t queued;  // records queued before the batch, left in place
    uint32_t count;
  };
  const Case cases[] = {{WRKCMD_CELL_STATIC, 250, 0, 12},   {WRKCMD_CELL_STATIC, 0, 250, 20},
                        {WRKCMD_CELL_STATIC, 7, 0, 256},    {WRKCMD_DRAW, 165, 0, 9},
                        {WRKCMD_DRAW, 3, 160, 30},          {WRKCMD_DRAW, 0, 0, 170}};
  struct Result {
    std::vector<std::vector<uint8_t>> ranAtOnce, ranLater;
    int32_t pendingAfter, writeOffset;
    uint32_t commitOffset, readIndex;
  };
  for (const Case& c : cases) {
    const uint32_t size = R_GetWorkerCmdSize(c.type);
    recordBytes = size;
    SCOPED_TRACE(testing::Message() << workerCmdQueueNames[c.type] << ": start " << c.start << ", queued "
                                    << c.queued << ", count " << c.count);
    auto run = [&](bool batch) {
      R_InitWorkerCmdQueues();
      R_SetWorkerCmdHandler(c.type, [](const void*) {});
      std::vector<uint8_t> zero(size, 0);
      for (uint32_t i = 0; i < c.start; ++i) R_AddWorkerCmd(c.type, zero.data());
      R_DrainWorkerCmdQueue(c.type);
      R_SetWorkerCmdHandler(c.type, [](const void* r) {
        const auto* b = static_cast<const uint8_t*>(r);
        seen.emplace_back(b, b + recordBytes);
      });
      seen.clear();
      std::vector<uint8_t> bytes((c.queued + c.count) * size);
      // The draw test compares a record's first 64 bits with the frame the
      // render thread executes (none here): any value runs.
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
      for (uint32_t i = 0; i < c.queued; ++i) R_AddWorkerCmd(c.type, bytes.data() + i * size);
      const uint8_t* records = bytes.data() + c.queued * size;
      if (batch)
        R_AddWorkerCmds(c.type, records, c.count, size);
      else
        for (uint32_t i = 0; i < c.count; ++i) R_AddWorkerCmd(c.type, records + i * size);
      Result out;
      out.ranAtOnce = seen;
      out.pendingAfter = pending(c.type);
      seen.clear();
      R_DrainWorkerCmdQueue(c.type);
      out.ranLater = seen;
      const WorkerCmdQueue* q = R_GetWorkerCmdQueue(c.type);
      out.writeOffset = q->writeOffset.load();
      out.commitOffset = q->commitOffset.load();
      out.readIndex = q->readIndex.load();
      // What the rules say: the room filled, the rest run at once in order,
      // then the queued records and the batch's in order, each whole.
      const uint32_t capacity = q->capacity;
      const uint32_t fits = std::min(capacity - c.queued, c.count);
      EXPECT_EQ(out.ranAtOnce.size(), c.count - fits);
      EXPECT_EQ(out.ranLater.size(), c.queued + fits);
      auto expected = [&](uint32_t index) {  // record index among all the bytes
        return std::vector<uint8_t>(bytes.begin() + index * size, bytes.begin() + (index + 1) * size);
      };
      for (uint32_t i = 0; i < out.ranAtOnce.size(); ++i)
        EXPECT_EQ(out.ranAtOnce[i], expected(c.queued + fits + i)) << "run at once " << i;
      for (uint32_t i = 0; i < out.ranLater.size(); ++i) EXPECT_EQ(out.ranLater[i], expected(i)) << "run later " << i;
      return out;
    };
    const Result one = run(false);
    const Result batch = run(true);
    expectSameQueueResult(batch, one);
  }
}

// Each record of a batch is whole: every word reaches its job, an owner's
// shorter record (also one of a size that is not whole words) is padded
// with zeros, and a stride shorter than a record queues nothing.
TEST_F(WorkerQueues, BatchRecordsArriveWholeAndPaddedAndABadStrideQueuesNothing) {
  static std::vector<std::vector<uint8_t>> seen;
  seen.clear();
  constexpr int32_t TYPE = WRKCMD_CELL_GLASS;  // 32-byte records
  auto keep = [](const void* r) {
    const auto* b = static_cast<const uint8_t*>(r);
    seen.emplace_back(b, b + 32);
  };
  struct Case {
    uint32_t ownerSize;
    uint32_t stride;
    bool queues;
  };
  const Case cases[] = {{32, 32, true}, {32, 40, true}, {8, 24, true}, {6, 6, true}, {30, 31, true},
                        {32, 16, false}, {8, 7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "owner " << c.ownerSize << ", stride " << c.stride);
    seen.clear();
    R_SetQueuedWorkerCmdHandler(TYPE, keep, c.ownerSize);
    constexpr uint32_t COUNT = 5;
    // Exactly the batch's bytes, so that a read past them is a sanitizer's
    // finding.
    std::vector<uint8_t> bytes((COUNT - 1) * c.stride + c.ownerSize);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    R_AddWorkerCmds(TYPE, bytes.data(), COUNT, c.stride);
    EXPECT_EQ(pending(TYPE), c.queues ? static_cast<int32_t>(COUNT) : 0);
    R_WaitAllWorkerCmds();
    if (!c.queues) {
      EXPECT_TRUE(seen.empty());
      continue;
    }
    ASSERT_EQ(seen.size(), COUNT);
    for (uint32_t r = 0; r < COUNT; ++r)
      for (uint32_t b = 0; b < 32; ++b)
        EXPECT_EQ(seen[r][b], b < c.ownerSize ? bytes[r * c.stride + b] : 0) << "record " << r << ", byte " << b;
  }
  // A single add of an owner record that is not whole words reads no byte
  // past it either.
  seen.clear();
  R_SetQueuedWorkerCmdHandler(TYPE, keep, 6);
  const std::vector<uint8_t> six = {1, 2, 3, 4, 5, 6};
  R_AddWorkerCmd(TYPE, six.data());
  R_WaitAllWorkerCmds();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(seen[0].begin(), seen[0].begin() + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0}));
}

TEST_F(WorkerQueues, AShorterOwnerRecordIsReadOnlyToItsSize) {
  static uint32_t seen[4];
  ASSERT_EQ(R_GetWorkerCmdSize(WRKCMD_CELL_GLASS), 32u);
  R_SetQueuedWorkerCmdHandler(WRKCMD_CELL_GLASS, [](const void* r) { std::memcpy(seen, r, sizeof(seen)); }, 8);
  const uint32_t owner[2] = {5, 6};  // an 8-byte record: nothing past it is read
  R_AddWorkerCmd(WRKCMD_CELL_GLASS, owner);
  R_WaitAllWorkerCmds();
  EXPECT_EQ(seen[0], 5u);
  EXPECT_EQ(seen[1], 6u);
  EXPECT_EQ(seen[2], 0u);
  // A record larger than the queue's is refused.
  R_SetQueuedWorkerCmdHandler(WRKCMD_GLASS, recordValueJob<WRKCMD_GLASS>, 8);
  const uint32_t one = 1;
  R_AddWorkerCmd(WRKCMD_GLASS, &one);
  R_WaitAllWorkerCmds();
  EXPECT_TRUE(g_ran.empty());
}

}  // namespace
