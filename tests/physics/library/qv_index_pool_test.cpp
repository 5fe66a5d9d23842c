// Index pools: allocation order, growth, liveness and the end-of-step
// reorder of the free list.
#include <gtest/gtest.h>

#include <vector>

#include "physics/library/qv_index_pool.h"
#include "qv_test_support.h"

namespace {

// The index field among later fields, as fixtures and joints keep it.
struct Record {
  // Three floats put the index field at offset 12 rather than 0, so the pool can find it only
  // through the layout that MakePool passes.
  float payload[3];
  uint32_t poolIndex;
  uint64_t tail;
};

using QvIndexPoolTest = QvTest;

// Capacity 0 is allowed and gives a pool without records. The caller owns the result and ends with
// qvIndexPool_Destroy.
qvIndexPool MakePool(int32_t capacity) {
  qvIndexPool pool;
  qvIndexPool_Init(&pool, QV_POOL_LAYOUT(Record, poolIndex), capacity);
  return pool;
}

TEST_F(QvIndexPoolTest, AnEmptyPoolGrowsByHalves) {
  qvIndexPool pool = MakePool(0);
  EXPECT_EQ(pool.records, nullptr);
  EXPECT_EQ(pool.freeHead, -1);
  EXPECT_EQ(pool.dirtyBound, -1);
  // Entry i is the capacity once i + 1 records are live. A full pool adds half its capacity,
  // rounded down: 9 + 4 = 13, then 13 + 6 = 19. From 0, where half would add nothing, it goes to
  // 2.
  const int32_t expected[] = {2, 2, 3, 4, 6, 6, 9, 9, 9, 13, 13, 13, 13, 19};
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(expected)); ++i) {
    EXPECT_EQ(qvIndexPool_Alloc(&pool), i);
    EXPECT_EQ(pool.capacity, expected[i]) << "after allocation " << i;
    EXPECT_EQ(pool.count, i + 1);
    // Nothing is freed in this test, so the high-water mark moves in step with the count.
    EXPECT_EQ(pool.highWater, i + 1);
  }
  qvIndexPool_Destroy(&pool);
  EXPECT_EQ(pool.capacity, 0);
  EXPECT_EQ(pool.freeHead, -1);
}

TEST_F(QvIndexPoolTest, GrowthKeepsRecordContents) {
  qvIndexPool pool = MakePool(2);
  for (int32_t i = 0; i < 2; ++i) {
    // Both places are filled, so the third allocation below has to grow the pool. The values
    // written depend on the index, which would expose records that changed places.
    const int32_t index = qvIndexPool_Alloc(&pool);
    qvIndexPool_Get<Record>(&pool, index)->payload[0] = 10.0f + static_cast<float>(index);
    qvIndexPool_Get<Record>(&pool, index)->tail = 0x1234u + static_cast<uint64_t>(index);
  }
  EXPECT_EQ(qvIndexPool_Alloc(&pool), 2);
  EXPECT_EQ(pool.capacity, 3);
  // The alignment has to hold for the enlarged block too, not just for the first one.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.records) % 16, 0u);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_FLOAT_EQ(qvIndexPool_Get<Record>(&pool, i)->payload[0], 10.0f + static_cast<float>(i));
    EXPECT_EQ(qvIndexPool_Get<Record>(&pool, i)->tail, 0x1234u + static_cast<uint64_t>(i));
    EXPECT_TRUE(qvIndexPool_IsLive(&pool, i));
  }
  EXPECT_EQ(qvIndexPool_Get<Record>(&pool, 2)->tail, 0u) << "new records start zeroed";
  qvIndexPool_Destroy(&pool);
}

TEST_F(QvIndexPoolTest, LivenessIsTheIndexFieldHoldingItsOwnIndex) {
  qvIndexPool pool = MakePool(4);
  // A free record keeps the next free index in the same field, so slot 0 of a fresh pool does not
  // hold 0 and reads as free.
  EXPECT_FALSE(qvIndexPool_IsLive(&pool, 0));
  const int32_t a = qvIndexPool_Alloc(&pool);
  EXPECT_TRUE(qvIndexPool_IsLive(&pool, a));
  EXPECT_EQ(qvIndexPool_Get<Record>(&pool, a)->poolIndex, static_cast<uint32_t>(a));
  qvIndexPool_Free(&pool, a);
  EXPECT_FALSE(qvIndexPool_IsLive(&pool, a));
  // With capacity 4 the valid indices are 0 to 3; -1 and 4 are the nearest values outside, and
  // must be answered without touching a record.
  EXPECT_FALSE(qvIndexPool_IsLive(&pool, -1));
  EXPECT_FALSE(qvIndexPool_IsLive(&pool, 4));
  EXPECT_EQ(pool.count, 0);
  qvIndexPool_Destroy(&pool);
}

TEST_F(QvIndexPoolTest, ADoubleFreeIsRefused) {
  qvIndexPool pool = MakePool(4);
  const int32_t a = qvIndexPool_Alloc(&pool);
  const int32_t b = qvIndexPool_Alloc(&pool);
  qvIndexPool_Free(&pool, a);
  qvIndexPool_Free(&pool, a);
  // Two live records less one real free leave 1; a counted second free would give 0.
  EXPECT_EQ(pool.count, 1);
  // Had the second free linked a again, two owners would get it.
  const int32_t c = qvIndexPool_Alloc(&pool);
  const int32_t d = qvIndexPool_Alloc(&pool);
  EXPECT_NE(c, d);
  EXPECT_NE(c, b);
  EXPECT_NE(d, b);
  qvIndexPool_Destroy(&pool);
}

struct ReorderCase {
  const char* name;
  int32_t capacity;
  int32_t live;                  // records 0 .. live-1 allocated first
  std::vector<int32_t> freed;    // then freed in this order
  std::vector<int32_t> expected; // allocations after the reorder
};

TEST_F(QvIndexPoolTest, ReorderHandsOutTheLowestFreeIndexFirst) {
  // In the first case 0 to 7 are live and 5, 2, 7 are freed, so 2, 5, 7 come back in ascending
  // order, then the unused 8 and 9, and 10 only by growth.
  const ReorderCase cases[] = {
      {"holes below the bound", 10, 8, {5, 2, 7}, {2, 5, 7, 8, 9, 10}},
      {"single hole", 4, 4, {1}, {1, 4}},
      {"everything freed", 5, 5, {4, 0, 2, 1, 3}, {0, 1, 2, 3, 4, 5}},
      {"holes and the untouched tail", 12, 6, {3, 0}, {0, 3, 6, 7}},
      {"nothing freed", 6, 3, {}, {3, 4, 5, 6}},
  };
  for (const ReorderCase& c : cases) {
    SCOPED_TRACE(c.name);
    qvIndexPool pool = MakePool(c.capacity);
    // Stops the test on a mismatch, since the freed lists name records by these indices.
    for (int32_t i = 0; i < c.live; ++i) ASSERT_EQ(qvIndexPool_Alloc(&pool), i);
    for (int32_t i : c.freed) qvIndexPool_Free(&pool, i);
    qvIndexPool_Reorder(&pool);
    for (int32_t expected : c.expected) EXPECT_EQ(qvIndexPool_Alloc(&pool), expected);
    qvIndexPool_Destroy(&pool);
  }
}

TEST_F(QvIndexPoolTest, ReorderAfterEveryStepKeepsTheFreeListAscending) {
  // A longer run: allocate and free in a scrambled pattern, reorder as the
  // step does, and check the free list against the set of free indices.
  qvIndexPool pool = MakePool(3);
  // The test's own model of which indices are live, kept apart from the pool and compared with it
  // after each step.
  std::vector<bool> live;
  uint32_t seed = 12345;
  // A fixed seed and 32-bit wraparound give the same sequence on every run, so a failing step can
  // be repeated.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int32_t step = 0; step < 50; ++step) {
    for (int32_t k = 0; k < 6; ++k) {
      if (next() % 3 != 0) {
        const int32_t i = qvIndexPool_Alloc(&pool);
        if (static_cast<int32_t>(live.size()) <= i) live.resize(i + 1, false);
        ASSERT_FALSE(live[i]) << "index " << i << " handed out twice";
        live[i] = true;
      } else {
        std::vector<int32_t> alive;
        for (int32_t i = 0; i < static_cast<int32_t>(live.size()); ++i)
          if (live[i]) alive.push_back(i);
        // With nothing to free, the turn is simply spent.
        if (alive.empty()) continue;
        const int32_t i = alive[next() % alive.size()];
        qvIndexPool_Free(&pool, i);
        live[i] = false;
      }
    }
    qvIndexPool_Reorder(&pool);
    std::vector<int32_t> chain;
    // Follows the links stored in the index fields of free records; the unsigned field is cast
    // back so that the end mark compares equal to -1.
    for (int32_t i = pool.freeHead; i != -1; i = static_cast<int32_t>(qvIndexPool_IndexField(&pool, i))) {
      chain.push_back(i);
      // A chain longer than the capacity must repeat an index, so this ends a walk that would
      // otherwise never stop.
      ASSERT_LE(chain.size(), static_cast<size_t>(pool.capacity)) << "free list loops";
    }
    std::vector<int32_t> freeSet;
    // Indices at or past the model's size were never handed out, so they count as free. The set is
    // built in ascending order, so the comparison checks the order of the chain as well as its
    // members.
    for (int32_t i = 0; i < pool.capacity; ++i)
      if (i >= static_cast<int32_t>(live.size()) || !live[i]) freeSet.push_back(i);
    EXPECT_EQ(chain, freeSet) << "step " << step;
    int32_t liveCount = 0;
    for (bool b : live) liveCount += b ? 1 : 0;
    EXPECT_EQ(pool.count, liveCount);
  }
  qvIndexPool_Destroy(&pool);
}

TEST_F(QvIndexPoolTest, ReorderWithoutChangesDoesNothing) {
  qvIndexPool pool = MakePool(4);
  qvIndexPool_Reorder(&pool);  // free head 0 == dirty bound 0
  EXPECT_EQ(pool.freeHead, 0);
  for (int32_t i = 0; i < 4; ++i) qvIndexPool_Alloc(&pool);
  qvIndexPool_Reorder(&pool);  // no free record
  EXPECT_EQ(pool.freeHead, -1);
  qvIndexPool_Destroy(&pool);
}

}  // namespace
