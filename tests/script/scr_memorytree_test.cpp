// Script memory tree: size classes, alignment, hints, exhaustion and
// lock-free use from several threads.
#include "script/scr_memorytree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "scr_test_engine.h"

namespace {

class MemoryTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScrTest_StartEngine();
    MT_Init();
  }
  void TearDown() override { ScrTest_StopEngine(); }
};

using MemoryTreeDeathTest = MemoryTreeTest;

struct SizeCase {
  int32_t bytes;
  uint32_t sizeClass;
  uint32_t firstIndex;  // first block of the class after MT_Init
};

// The first block of each class is its first aligned slot past unit 0; whole
// word classes skip word 0, which holds unit 0.
constexpr SizeCase kSizeCases[] = {
    {0, 0, 1},        {1, 0, 1},         {16, 0, 1},       {17, 1, 2},       {32, 1, 2},
    {33, 2, 4},       {64, 2, 4},        {65, 3, 8},       {128, 3, 8},      {129, 4, 16},
    {256, 4, 16},     {257, 5, 32},      {512, 5, 32},     {513, 6, 64},     {1024, 6, 64},
    {4096, 8, 256},   {65536, 12, 4096}, {65537, 13, 8192}, {131071, 13, 8192},
};

TEST_F(MemoryTreeTest, SizeClassesAndFirstBlocks) {
  for (const SizeCase& c : kSizeCases) {
    SCOPED_TRACE(c.bytes);
    MT_Init();
    EXPECT_EQ(MT_GetSize(c.bytes, MT_TYPE_STRING), c.sizeClass);
    EXPECT_EQ(MT_AllocIndex(c.bytes, MT_TYPE_STRING), c.firstIndex);
  }
}

TEST_F(MemoryTreeTest, BlocksAreAlignedToTheirClassAndNeverUnitZero) {
  for (const SizeCase& c : kSizeCases) {
    if (c.bytes > 4096) continue;  // big ones are covered by the first-block table
    SCOPED_TRACE(c.bytes);
    MT_Init();
    const uint32_t units = 1u << c.sizeClass;
    for (int i = 0; i < 20; ++i) {
      const uint32_t index = MT_AllocIndex(c.bytes, MT_TYPE_VECTOR);
      EXPECT_NE(index, 0u);
      EXPECT_EQ(index % units, 0u);
      EXPECT_EQ(MT_Alloc(c.bytes, MT_TYPE_VECTOR), static_cast<void*>(MT_GetBase() + size_t(index + units) * 16))
          << "consecutive blocks of one class follow each other";
    }
  }
}

TEST_F(MemoryTreeTest, MixedBlocksDoNotOverlap) {
  // Fill each block with its own byte, then check nothing was overwritten.
  struct Block {
    uint8_t* p;
    int32_t bytes;
    uint8_t tag;
  };
  std::vector<Block> blocks;
  std::mt19937 rng(7);
  const uint32_t before = MT_GetFreeUnitCount();
  for (int i = 0; i < 3000; ++i) {
    const int32_t bytes = 1 + static_cast<int32_t>(rng() % (i % 50 == 0 ? 4096 : 200));
    auto* p = static_cast<uint8_t*>(MT_Alloc(bytes, MT_TYPE_VECTOR));
    const auto tag = static_cast<uint8_t>(i);
    std::memset(p, tag, static_cast<size_t>(bytes));
    blocks.push_back({p, bytes, tag});
    if (i % 3 == 0) {  // free some as we go, so later blocks reuse holes
      const size_t victim = rng() % blocks.size();
      MT_Free(blocks[victim].p, blocks[victim].bytes);
      blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(victim));
    }
  }
  for (const Block& b : blocks) {
    ASSERT_TRUE(MT_Contains(b.p));
    for (int32_t k = 0; k < b.bytes; ++k) ASSERT_EQ(b.p[k], b.tag);
  }
  for (const Block& b : blocks) MT_Free(b.p, b.bytes);
  EXPECT_EQ(MT_GetFreeUnitCount(), before);
}

TEST_F(MemoryTreeTest, FreeThenAllocReturnsTheSameBlock) {
  for (int32_t bytes : {8, 20, 100, 300, 1000, 4000, 131071}) {
    SCOPED_TRACE(bytes);
    MT_Init();
    for (int i = 0; i < 5; ++i) MT_AllocIndex(bytes, MT_TYPE_STRING);
    const uint32_t index = MT_AllocIndex(bytes, MT_TYPE_STRING);
    MT_FreeIndex(index, bytes);
    EXPECT_EQ(MT_AllocIndex(bytes, MT_TYPE_STRING), index);
    // A free a few words below the hint pulls it back at once.
    if (bytes <= 1000) {
      const uint32_t next = MT_AllocIndex(bytes, MT_TYPE_STRING);
      MT_FreeIndex(index, bytes);
      EXPECT_EQ(MT_AllocIndex(bytes, MT_TYPE_STRING), index);
      EXPECT_GT(next, index);
    }
  }
}

TEST_F(MemoryTreeTest, DistantFreesPullTheHintBackOnlyWithEnoughCredit) {
  // Units 1..3200: the class-0 hint ends at word 100.
  for (uint32_t u = 1; u <= 3200; ++u) ASSERT_EQ(MT_AllocIndex(16, MT_TYPE_STRING), u);
  // Frees in word 0, 100 words below the hint: each adds 8 to the credit.
  for (uint32_t u = 1; u <= 12; ++u) MT_FreeIndex(u, 16);
  EXPECT_EQ(MT_AllocIndex(16, MT_TYPE_STRING), 3201u) << "credit 96 is not enough for a distance of 100";
  MT_FreeIndex(13, 16);  // credit would be 104 > 100: the hint moves to word 0
  EXPECT_EQ(MT_AllocIndex(16, MT_TYPE_STRING), 1u);

  // A close free pulls the hint back at once.
  MT_Init();
  for (uint32_t u = 1; u <= 32 * 5; ++u) MT_AllocIndex(16, MT_TYPE_STRING);
  MT_FreeIndex(40, 16);  // word 1, hint at word 5
  EXPECT_EQ(MT_AllocIndex(16, MT_TYPE_STRING), 40u);
}

TEST_F(MemoryTreeTest, ResetHintsRestartsTheSearchAtTheStart) {
  for (uint32_t u = 1; u <= 3200; ++u) MT_AllocIndex(16, MT_TYPE_STRING);
  MT_FreeIndex(5, 16);  // far below the hint, no credit yet: hint stays
  MT_ResetHints();
  EXPECT_EQ(MT_AllocIndex(16, MT_TYPE_STRING), 5u);
}

TEST_F(MemoryTreeTest, FitsInPlaceComparesClasses) {
  EXPECT_TRUE(MT_FitsInPlace(20, 30, MT_TYPE_STRING));
  EXPECT_FALSE(MT_FitsInPlace(20, 40, MT_TYPE_STRING));
  EXPECT_TRUE(MT_FitsInPlace(64, 33, MT_TYPE_STRING));
  EXPECT_TRUE(MT_FitsInPlace(1, 16, MT_TYPE_STRING));
}

TEST_F(MemoryTreeTest, ContainsOnlyTheRegion) {
  const char* base = MT_GetBase();
  EXPECT_TRUE(MT_Contains(base));
  EXPECT_TRUE(MT_Contains(base + MT_MEMORY_SIZE - 1));
  EXPECT_FALSE(MT_Contains(base + MT_MEMORY_SIZE));
  EXPECT_FALSE(MT_Contains(base - 1));
  int local = 0;
  EXPECT_FALSE(MT_Contains(&local));
}

TEST_F(MemoryTreeTest, WholeTreeCanBeFilledAndEmptied) {
  const uint32_t units = MT_UNIT_COUNT - 1;
  EXPECT_EQ(MT_GetFreeUnitCount(), units);
  for (uint32_t u = 1; u <= units; ++u) ASSERT_EQ(MT_AllocIndex(16, MT_TYPE_STRING), u);
  EXPECT_EQ(MT_GetFreeUnitCount(), 0u);
  for (uint32_t u = 1; u <= units; ++u) MT_FreeIndex(u, 16);
  EXPECT_EQ(MT_GetFreeUnitCount(), units);
  // The largest class fits 31 times (the first 128 KB hold unit 0).
  for (uint32_t i = 1; i <= 31; ++i) ASSERT_EQ(MT_AllocIndex(131071, MT_TYPE_STRING), i * 8192);
}

constexpr const char* kTreeFailure =
    "failed memory allocation of %d bytes in memory tree allocator for script string usage of type '%d'";

std::string treeFailure(const char* where, int bytes, int type) {
  char text[256];
  std::snprintf(text, sizeof(text), kTreeFailure, bytes, type);
  return std::string(where) + ": " + text;
}

TEST_F(MemoryTreeDeathTest, OversizedRequestIsFatalAndNamesTheLimit) {
  EXPECT_DEATH(MT_GetSize(131072, MT_TYPE_STRING),
               treeFailure("MT_GetSize: max allocation size of 131072 bytes exceeded", 131072, 8));
  EXPECT_DEATH(MT_AllocIndex(200000, MT_TYPE_VECTOR),
               treeFailure("MT_GetSize: max allocation size of 131072 bytes exceeded", 200000, 2));
}

TEST_F(MemoryTreeDeathTest, ExhaustionIsFatal) {
  EXPECT_DEATH(
      {
        for (int i = 0; i < 32; ++i) MT_AllocIndex(131071, MT_TYPE_VECTOR);
      },
      treeFailure("MT_AllocIndex", 131071, 2));
  EXPECT_DEATH(
      {
        for (uint32_t u = 0; u < MT_UNIT_COUNT; ++u) MT_AllocIndex(10, MT_TYPE_THREAD_STACK);
      },
      treeFailure("MT_AllocIndex", 10, 1));
}

TEST_F(MemoryTreeDeathTest, FragmentedTreeHasNoAlignedPair) {
  // Every unit in use, then every odd unit freed: half the tree is free but no
  // aligned pair of units is.
  for (uint32_t u = 1; u < MT_UNIT_COUNT; ++u) MT_AllocIndex(16, MT_TYPE_STRING);
  for (uint32_t u = 1; u < MT_UNIT_COUNT; u += 2) MT_FreeIndex(u, 16);
  EXPECT_EQ(MT_GetFreeUnitCount(), MT_UNIT_COUNT / 2);
  EXPECT_DEATH(MT_AllocIndex(32, MT_TYPE_ANIM_STATE), treeFailure("MT_AllocIndex", 32, 6));
  EXPECT_NE(MT_AllocIndex(16, MT_TYPE_STRING), 0u);
}

TEST_F(MemoryTreeDeathTest, FreeOfWhatIsNoLiveBlockIsFatal) {
  const uint32_t index = MT_AllocIndex(32, MT_TYPE_STRING);
  MT_FreeIndex(index, 32);
  EXPECT_DEATH(MT_FreeIndex(index, 32), "MT_FreeIndex: block 2 of 32 bytes is already free");
  EXPECT_DEATH(MT_FreeIndex(0, 16), "MT_FreeIndex: bad block 0");
  EXPECT_DEATH(MT_FreeIndex(3, 32), "MT_FreeIndex: bad block 3");
  EXPECT_DEATH(MT_FreeIndex(MT_UNIT_COUNT, 16), "MT_FreeIndex: bad block");
  const uint32_t big = MT_AllocIndex(1000, MT_TYPE_STRING);
  MT_FreeIndex(big, 1000);
  EXPECT_DEATH(MT_FreeIndex(big, 1000), "is already free");
  int local = 0;
  EXPECT_DEATH(MT_Free(&local, 16), "is not memory tree memory");
}

TEST_F(MemoryTreeTest, ThreadsAllocateAndFreeConcurrently) {
  // Each thread stamps its blocks with its own id and checks them before the
  // free: a block handed to two threads at once shows up as a foreign stamp.
  constexpr int kThreads = 8;
  constexpr int kRounds = 4000;
  const uint32_t before = MT_GetFreeUnitCount();
  std::atomic<int> corrupt{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &corrupt] {
      std::mt19937 rng(static_cast<uint32_t>(t) * 977u + 1u);
      struct Held {
        uint32_t* p;
        int32_t bytes;
        uint32_t stamp;
      };
      std::vector<Held> held;
      for (int r = 0; r < kRounds; ++r) {
        const uint32_t pick = rng() % 100;
        const int32_t bytes = pick < 70 ? 4 + static_cast<int32_t>(rng() % 60)
                              : pick < 97 ? 64 + static_cast<int32_t>(rng() % 400)
                                          : 600 + static_cast<int32_t>(rng() % 3000);
        auto* p = static_cast<uint32_t*>(MT_Alloc(bytes, MT_TYPE_VECTOR));
        const auto stamp = static_cast<uint32_t>(t * 100000 + r);
        for (int32_t k = 0; k < bytes / 4; ++k) p[k] = stamp;
        held.push_back({p, bytes, stamp});
        if (held.size() > 40 || (rng() & 1)) {
          const size_t victim = rng() % held.size();
          const Held h = held[victim];
          for (int32_t k = 0; k < h.bytes / 4; ++k) {
            if (h.p[k] != h.stamp) corrupt.fetch_add(1);
          }
          MT_Free(h.p, h.bytes);
          held[victim] = held.back();
          held.pop_back();
        }
      }
      for (const Held& h : held) MT_Free(h.p, h.bytes);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(corrupt.load(), 0);
  EXPECT_EQ(MT_GetFreeUnitCount(), before);
}

}  // namespace
