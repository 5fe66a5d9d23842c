// Allocation hooks, block allocator and stack allocator.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "physics/library/qv_memory.h"
#include "qv_test_support.h"

namespace {

using QvMemoryTest = QvTest;

// ---- block allocator --------------------------------------------------------

struct ClassCase {
  // In the table below, blocksPerChunk equals 3840 / classSize rounded down: 3840 / 224 gives 17
  // and 3840 / 448 gives 8.
  int32_t size;
  int32_t classSize;
  int32_t blocksPerChunk;
};

TEST_F(QvMemoryTest, BlockRequestsTakeTheSmallestClassThatHoldsThem) {
  // The sizes sit on and around class limits: 16 still fits the 16-byte class and 17 moves up to
  // 32, just as 512 and 513 fall on either side of a limit.
  const ClassCase cases[] = {
      {1, 16, 240},    {16, 16, 240},  {17, 32, 120},  {64, 64, 60},   {97, 128, 30},  {161, 192, 20},
      {200, 224, 17},  {256, 256, 15}, {300, 320, 12}, {400, 448, 8},  {512, 512, 7},  {513, 768, 5},
      {1000, 1280, 3}, {1280, 1280, 3},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(QV_BLOCK_CLASS_SIZES[qvBlockAllocator_ClassOf(c.size)], c.classSize);
    qvBlockAllocator a;
    qvBlockAllocator_Init(&a);
    // A whole chunk's blocks come from one chunk, then the next request
    // opens a second one.
    std::vector<void*> blocks;
    for (int32_t i = 0; i < c.blocksPerChunk; ++i) blocks.push_back(qvBlockAllocator_Alloc(&a, c.size, true));
    EXPECT_EQ(a.chunkCount, 1);
    EXPECT_EQ(a.chunks[0].blockSize, c.classSize);
    EXPECT_EQ(a.chunks[0].blockCount, c.blocksPerChunk);
    for (int32_t i = 0; i < c.blocksPerChunk; ++i) {
      // In address order, each a class size apart, 16-byte aligned.
      EXPECT_EQ(static_cast<uint8_t*>(blocks[i]), static_cast<uint8_t*>(a.chunks[0].blocks) + i * c.classSize);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % 16, 0u);
    }
    // The first chunk has no block left, so this one request must open the second.
    qvBlockAllocator_Alloc(&a, c.size, true);
    EXPECT_EQ(a.chunkCount, 2);
    qvBlockAllocator_Clear(&a);
  }
}

TEST_F(QvMemoryTest, BlockAllocatorEdgeSizes) {
  qvBlockAllocator a;
  qvBlockAllocator_Init(&a);
  // A zero-size request yields null and takes no chunk, and the matching free of null with size 0
  // must be accepted.
  EXPECT_EQ(qvBlockAllocator_Alloc(&a, 0, true), nullptr);
  qvBlockAllocator_Free(&a, nullptr, 0, true);
  // Init may already have used the heap, so the count is taken as a difference from here.
  const int64_t before = CountingHeap::Get().allocations;
  void* direct = qvBlockAllocator_Alloc(&a, 1281, true);
  EXPECT_EQ(CountingHeap::Get().allocations, before + 1);
  EXPECT_EQ(a.chunkCount, 0) << "a 1281-byte request bypasses the classes";
  qvBlockAllocator_Free(&a, direct, 1281, true);
  // The direct block goes back to the heap at once. The size passed to Free has to match the one
  // given to Alloc, as it is what tells a direct block from a pooled one.
  EXPECT_EQ(CountingHeap::Get().frees, 1);
  // 1280 is the largest pooled size, one byte below the direct request above.
  void* biggest = qvBlockAllocator_Alloc(&a, 1280, true);
  EXPECT_EQ(a.chunkCount, 1);
  EXPECT_EQ(a.chunks[0].blockCount, 3);
  qvBlockAllocator_Free(&a, biggest, 1280, true);
  qvBlockAllocator_Clear(&a);
}

TEST_F(QvMemoryTest, FreedBlocksAreReusedBeforeANewChunk) {
  qvBlockAllocator a;
  qvBlockAllocator_Init(&a);
  void* x = qvBlockAllocator_Alloc(&a, 100, false);
  void* y = qvBlockAllocator_Alloc(&a, 100, false);
  // Writes over the whole request while the block is in use, so the reuse below can't depend on
  // what the block held before it was freed.
  std::memset(x, 0xAB, 100);
  // y goes first and x second, which leaves x at the head of the free list.
  qvBlockAllocator_Free(&a, y, 100, false);
  qvBlockAllocator_Free(&a, x, 100, false);
  // 100, 120 and 97 bytes all fall in the 128-byte class, so they share one free list although the
  // sizes differ.
  EXPECT_EQ(qvBlockAllocator_Alloc(&a, 120, false), x) << "last freed, first reused, within the same class";
  EXPECT_EQ(qvBlockAllocator_Alloc(&a, 97, false), y);
  // Another class keeps its own list.
  void* small = qvBlockAllocator_Alloc(&a, 16, false);
  EXPECT_NE(small, x);
  // One chunk serves the 128-byte class and one the 16-byte class. The two reused blocks opened
  // none.
  EXPECT_EQ(a.chunkCount, 2);
  qvBlockAllocator_Clear(&a);
}

TEST_F(QvMemoryTest, TheChunkRecordArrayGrowsBy128) {
  qvBlockAllocator a;
  qvBlockAllocator_Init(&a);
  EXPECT_EQ(a.chunkCapacity, 128);
  // Each 1280-byte chunk holds three blocks: 128 chunks are 384 blocks.
  std::vector<void*> blocks;
  for (int32_t i = 0; i < 128 * 3; ++i) blocks.push_back(qvBlockAllocator_Alloc(&a, 1280, false));
  EXPECT_EQ(a.chunkCount, 128);
  // 128 chunks fill the record array exactly, and it must not grow until one more is needed.
  EXPECT_EQ(a.chunkCapacity, 128);
  void* first = a.chunks[0].blocks;
  // Block 385 needs chunk 129, which no longer fits in the records.
  blocks.push_back(qvBlockAllocator_Alloc(&a, 1280, false));
  EXPECT_EQ(a.chunkCount, 129);
  EXPECT_EQ(a.chunkCapacity, 256);
  // Growing moves the records only. The chunk memory stays where it is, so blocks handed out
  // earlier remain valid.
  EXPECT_EQ(a.chunks[0].blocks, first) << "old chunk records are kept";
  // Record 200 lies beyond chunkCount but within the new capacity of 256.
  EXPECT_EQ(a.chunks[200].blocks, nullptr) << "new chunk records start zeroed";
  qvBlockAllocator_Clear(&a);
}

TEST_F(QvMemoryTest, BlockAllocatorsInitialisedOnManyThreadsShareOneTable) {
  // The class table is built on the first initialisation of any allocator;
  // worlds may be created on several threads at once.
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so no lock is needed, and the main thread does the
  // reporting.
  std::vector<int32_t> wrong(8, 0);
  for (int32_t t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      qvBlockAllocator a;
      qvBlockAllocator_Init(&a);
      for (int32_t size = 1; size <= QV_BLOCK_MAX_SIZE; ++size) {
        const int32_t cls = qvBlockAllocator_ClassOf(size);
        // A class is right if it holds the size and the one before it does not: 200 belongs to 224
        // because 192 is too small. A class table seen half built by another thread would show up
        // here.
        if (QV_BLOCK_CLASS_SIZES[cls] < size || (cls > 0 && QV_BLOCK_CLASS_SIZES[cls - 1] >= size)) ++wrong[t];
      }
      void* p = qvBlockAllocator_Alloc(&a, 48, false);
      qvBlockAllocator_Free(&a, p, 48, false);
      qvBlockAllocator_Clear(&a);
    });
  // The threads use wrong by reference, so they must all be joined before the counts are read or
  // the vector goes away.
  for (std::thread& t : threads) t.join();
  for (int32_t t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// ---- stack allocator --------------------------------------------------------

TEST_F(QvMemoryTest, StackRequestsRoundTo16) {
  qvStackAllocator s;
  qvStackAllocator_Init(&s, 256, 4);
  EXPECT_EQ(qvStackAllocator_Alloc(&s, 0), nullptr);
  qvStackAllocator_Free(&s, nullptr);
  void* a = qvStackAllocator_Alloc(&s, 1);
  EXPECT_EQ(a, s.buffer);
  EXPECT_EQ(s.offset, 16);
  // 33 rounds up to 48, which takes the offset from 16 to 64.
  void* b = qvStackAllocator_Alloc(&s, 33);
  EXPECT_EQ(b, s.buffer + 16);
  EXPECT_EQ(s.offset, 64);
  EXPECT_EQ(s.allocation, 64);
  // Blocks are freed newest first, the order the stack requires.
  qvStackAllocator_Free(&s, b);
  qvStackAllocator_Free(&s, a);
  EXPECT_EQ(s.offset, 0);
  EXPECT_EQ(s.allocation, 0);
  // The peak keeps its highest value after the blocks are freed.
  EXPECT_EQ(s.peak, 64);
  qvStackAllocator_Destroy(&s);
}

TEST_F(QvMemoryTest, StackOverflowFallsBackToTheHeapAndWarnsOnce) {
  // The contact text becomes part of the warning, so it has to be set before the overflow.
  qvSetSupportContact("test desk");
  qvStackAllocator s;
  qvStackAllocator_Init(&s, 128, 2);
  void* a = qvStackAllocator_Alloc(&s, 96);
  void* big = qvStackAllocator_Alloc(&s, 64);  // 96 + 64 > 128
  EXPECT_FALSE(big >= s.buffer && big < s.buffer + 128);
  EXPECT_EQ(s.offset, 96) << "a heap block leaves the offset alone";
  // 96 + 32 is exactly 128, so a request that just fills the buffer is still served from it.
  void* fits = qvStackAllocator_Alloc(&s, 32);  // the next smaller one still fits
  EXPECT_EQ(fits, s.buffer + 96);
  // The allocation total includes heap blocks: 96 + 64 + 32 = 192, more than the 128-byte buffer.
  // The peak follows this total, so it shows how much capacity would have been needed.
  EXPECT_EQ(s.allocation, 192);
  EXPECT_EQ(s.peak, 192);
  // It began with room for two entries, and the third allocation made it grow.
  EXPECT_EQ(s.entryCapacity, 4) << "the entry array doubles when full";
  const std::string text = "The Quillon stack capacity of 128 bytes exceeded. Contact test desk\n";
  // ASSERT rather than EXPECT, because the next line reads element 0.
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_EQ(Warnings()[0], text);
  ASSERT_EQ(Logs().size(), 1u);
  EXPECT_EQ(Logs()[0], text);

  // A second overflow neither shows nor logs anything.
  void* again = qvStackAllocator_Alloc(&s, 128);
  EXPECT_EQ(Warnings().size(), 1u);
  EXPECT_EQ(Logs().size(), 1u);

  // Heap and buffer blocks share one order of release. Freeing the heap blocks lowers only the
  // allocation total, while freeing the buffer blocks lowers the offset too, from 128 to 96 to 0.
  qvStackAllocator_Free(&s, again);
  qvStackAllocator_Free(&s, fits);
  qvStackAllocator_Free(&s, big);
  qvStackAllocator_Free(&s, a);
  EXPECT_EQ(s.offset, 0);
  EXPECT_EQ(s.allocation, 0);
  EXPECT_EQ(s.entryCount, 0);
  qvStackAllocator_Destroy(&s);
}

TEST_F(QvMemoryTest, StackFreeOutOfOrderIsRefused) {
  qvStackAllocator s;
  qvStackAllocator_Init(&s, 256, 0);  // no entries to start with: the array still grows
  void* a = qvStackAllocator_Alloc(&s, 16);
  void* b = qvStackAllocator_Alloc(&s, 16);
  qvStackAllocator_Free(&s, a);  // not the newest: would hand b's memory out again
  // The refused call changes nothing but the log: both blocks are still held, and a can be freed
  // later in its proper turn.
  EXPECT_EQ(s.offset, 32);
  EXPECT_EQ(s.entryCount, 2);
  EXPECT_EQ(Logs().size(), 1u);
  qvStackAllocator_Free(&s, b);
  qvStackAllocator_Free(&s, a);
  EXPECT_EQ(s.offset, 0);
  qvStackAllocator_Destroy(&s);
}

TEST_F(QvMemoryTest, LibraryRequestsGoThroughTheHooksWith16ByteAlignment) {
  qvBlockAllocator a;
  qvBlockAllocator_Init(&a);
  qvStackAllocator s;
  qvStackAllocator_Init(&s, 64, 1);
  // 2000 bytes is above the largest class, so this pair reaches the hooks directly.
  qvBlockAllocator_Free(&a, qvBlockAllocator_Alloc(&a, 2000, true), 2000, true);
  // 100 bytes exceeds the 64-byte buffer, so this pair goes to the heap as well.
  qvStackAllocator_Free(&s, qvStackAllocator_Alloc(&s, 100));
  EXPECT_GT(CountingHeap::Get().allocations, 4);
  EXPECT_EQ(CountingHeap::Get().minAlignment, 16);
  qvStackAllocator_Destroy(&s);
  qvBlockAllocator_Clear(&a);
}

TEST_F(QvMemoryTest, WithoutHooksThePlatformAllocatorServes) {
  qvSetAllocator(nullptr, nullptr);
  void* p = qvAlloc(40, 16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  std::memset(p, 1, 40);
  // Freed while the hooks are still unset, so the block returns to the allocator it came from.
  qvFree(p);
  // The counting heap saw no request, so the block did not come through the earlier hooks.
  EXPECT_EQ(CountingHeap::Get().allocations, 0);
}

}  // namespace
