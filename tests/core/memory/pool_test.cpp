// The free-list pool and the immutable pool.
#include "core/memory/pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "core/memory/immutable_pool.h"
#include "mem_test_engine.h"

namespace {

// ---- free-list pool -------------------------------------------------------------

TEST(FreeListPoolTest, ElementsComeInAddressOrderAndReturnAsTheHead) {
  alignas(8) uint8_t buffer[4 * 16];
  FreeListPool pool{};
  // Elements are 16 bytes each, so the four of them fill the buffer and totalBytes is 4 * 16 = 64.
  Pool_Init(&pool, buffer, 16, 4);
  EXPECT_EQ(pool.firstBuffer, buffer);
  EXPECT_EQ(pool.totalBytes, 64u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Pool_Alloc(&pool), buffer + 16 * i);
  EXPECT_EQ(pool.inUse, 4);

  // The fifth request finds the free list empty. It must return null and leave inUse at 4, since
  // nothing was handed out.
  EXPECT_EQ(Pool_Alloc(&pool), nullptr);
  EXPECT_EQ(pool.inUse, 4);

  // Freed elements come back last in, first out. The frees go 32 then 16, so offset 16 is the head
  // and the two allocations below return 16 before 32.
  Pool_Free(buffer + 32, &pool);
  Pool_Free(buffer + 16, &pool);
  EXPECT_EQ(pool.inUse, 2);
  EXPECT_EQ(Pool_Alloc(&pool), buffer + 16);
  EXPECT_EQ(Pool_Alloc(&pool), buffer + 32);
}

TEST(FreeListPoolTest, AddedBufferGoesAheadOfTheOldFreeList) {
  alignas(8) uint8_t first[2 * 8], second[2 * 8];
  FreeListPool pool{};
  Pool_Init(&pool, first, 8, 2);
  Pool_Alloc(&pool);  // first[0]; first[8] stays free
  // A second Pool_Init on a pool already in use adds a buffer instead of starting over.
  // firstBuffer keeps naming the first one, and totalBytes grows from 16 to 32.
  Pool_Init(&pool, second, 8, 2);
  EXPECT_EQ(pool.firstBuffer, first);
  EXPECT_EQ(pool.totalBytes, 32u);
  EXPECT_EQ(Pool_Alloc(&pool), second);
  EXPECT_EQ(Pool_Alloc(&pool), second + 8);
  EXPECT_EQ(Pool_Alloc(&pool), first + 8);
  EXPECT_EQ(Pool_Alloc(&pool), nullptr);
}

// ---- immutable pool ----------------------------------------------------------------

class ImmutablePoolTest : public ::testing::Test {
 protected:
  // Every test starts on a freshly set up pool. The exact indices expected further down, beginning
  // at 1, depend on that.
  void SetUp() override { ImmutablePool_Init(); }
  void TearDown() override { ImmutablePool_Shutdown(); }
};

TEST_F(ImmutablePoolTest, EqualRecordsShareOneEntry) {
  const char a[] = "bone weights";
  uint16_t first = ImmutablePool_Intern(a, sizeof(a));
  ASSERT_NE(first, 0);
  // The bytes are copied to another address, so a match shows that entries are compared by content
  // and not by pointer.
  char copy[sizeof(a)];
  std::memcpy(copy, a, sizeof(a));
  uint16_t second = ImmutablePool_Intern(copy, sizeof(copy));
  EXPECT_EQ(second, first);
  EXPECT_EQ(ImmutablePool_GetRefCount(first), 2u);
  EXPECT_EQ(std::memcmp(ImmutablePool_GetEntry(first), a, sizeof(a)), 0);
  EXPECT_EQ(ImmutablePool_GetLength(first), sizeof(a));

  // Same length, other bytes: another entry.
  const char b[] = "bone Weights";
  EXPECT_NE(ImmutablePool_Intern(b, sizeof(b)), first);

  // Index 0 means "no entry": interning zero bytes yields it, and looking it up gives null.
  EXPECT_EQ(ImmutablePool_Intern(a, 0), 0);
  EXPECT_EQ(ImmutablePool_GetEntry(0), nullptr);
}

TEST_F(ImmutablePoolTest, LastReleaseFreesAndTheClassReusesTheStorage) {
  uint8_t bytes[40];
  std::memset(bytes, 7, sizeof(bytes));
  uint16_t holderA = ImmutablePool_Intern(bytes, sizeof(bytes));
  uint16_t holderB = holderA;
  // Copying the index into holderB adds no reference by itself; AddRef on the holder does.
  ImmutablePool_AddRef(&holderB);
  EXPECT_EQ(ImmutablePool_GetRefCount(holderA), 2u);
  ImmutablePool_Release(&holderB);
  EXPECT_EQ(holderB, holderA);  // not the last reference: the holder stays
  // The index is saved first because the last release sets its holder to 0.
  uint16_t index = holderA;
  ImmutablePool_Release(&holderA);
  EXPECT_EQ(holderA, 0);

  // Other bytes of the same class take the freed entry.
  uint8_t other[33];
  std::memset(other, 9, sizeof(other));
  // Both lengths need two units: (40 + 47) / 32 = 2 and (33 + 47) / 32 = 2. That puts them in one
  // class, so the freed index is handed out again.
  EXPECT_EQ(ImmutablePool_Intern(other, sizeof(other)), index);
  uint16_t none = 0;
  ImmutablePool_Release(&none);
  ImmutablePool_AddRef(&none);
  EXPECT_EQ(none, 0);
}

TEST_F(ImmutablePoolTest, IndicesFollowTheBumpCounterByClassUnits) {
  uint8_t bytes[2160] = {1};
  uint16_t a = ImmutablePool_Intern(bytes, 16);  // (16 + 47) / 32 = 1 unit
  bytes[0] = 2;
  uint16_t b = ImmutablePool_Intern(bytes, 17);  // 2 units
  bytes[0] = 3;
  uint16_t c = ImmutablePool_Intern(bytes, 2160);  // 68 units
  bytes[0] = 4;
  uint16_t d = ImmutablePool_Intern(bytes, 1);
  // Each index is the previous one plus the units the previous entry took: 1, then 1 + 1 = 2, then
  // 2 + 2 = 4, then 4 + 68 = 72.
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 4);
  EXPECT_EQ(d, 72);
}

TEST_F(ImmutablePoolTest, LimitsEndTheProgram) {
  static uint8_t big[2161];
  EXPECT_DEATH(ImmutablePool_Intern(big, 2161), "Immutable object is too big: 2161 bytes \\(2160 allowed\\)");
  EXPECT_DEATH(
      {
        for (int i = 0; i < 200; ++i) {
          // The counter goes into the leading bytes to make every record different. Equal records
          // would share one entry and the pool would never fill up.
          big[0] = static_cast<uint8_t>(i);
          big[1] = static_cast<uint8_t>(i >> 8);
          ImmutablePool_Intern(big, 2160);
        }
      },
      "Out of immutable memory pool");
}

TEST_F(ImmutablePoolTest, ConcurrentInternsAgreeOnIndicesAndCounts) {
  constexpr int THREADS = 4, RECORDS = 50, ROUNDS = 20;
  std::vector<uint16_t> seen[THREADS];
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t, &seen] {
      for (int round = 0; round < ROUNDS; ++round)
        for (int r = 0; r < RECORDS; ++r) {
          uint32_t record[4] = {static_cast<uint32_t>(r), 1, 2, 3};
          uint16_t index = ImmutablePool_Intern(record, sizeof(record));
          // Each thread appends only to its own vector, so no lock is needed. One round is enough
          // to record the index of each record.
          if (round == 0) seen[t].push_back(index);
        }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 1; t < THREADS; ++t) EXPECT_EQ(seen[t], seen[0]);
  // Nothing is released, so every record ends with one reference per intern: 4 threads * 20 rounds
  // = 80.
  for (uint16_t index : seen[0]) EXPECT_EQ(ImmutablePool_GetRefCount(index), uint32_t{THREADS * ROUNDS});
}

}  // namespace
