// The small-block heap: best fit, split, merge, frontiers, bad frees, and a
// randomised run checked against a model of the live blocks.
#include "core/memory/small_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/print.h"
#include "mem_test_engine.h"

namespace {

constexpr uint64_t HDR = SMALLHEAP_HEADER_SIZE;

// The 24 bytes in front of a block, as the tests read them. In an allocated block link holds the
// address of the owning heap; in a free block it holds the next free block.
struct Header {
  uint64_t link, size;
  uint32_t magic, gap;
};

// The fields are copied out one at a time because a header need not be 8-byte aligned. After a
// 4-byte first block, for example, the next header lies at start + 28.
Header headerAt(const uint8_t* at) {
  Header h;
  std::memcpy(&h.link, at, 8);
  std::memcpy(&h.size, at + 8, 8);
  std::memcpy(&h.magic, at + 16, 4);
  std::memcpy(&h.gap, at + 20, 4);
  return h;
}

// Finds the header from a payload address. The four bytes just before the payload hold the gap
// that alignment put between header and payload. With a gap of 0 they are the header's own gap
// field, at offset 20 of 24.
const uint8_t* headerOf(const void* payload) {
  uint32_t gap;
  std::memcpy(&gap, static_cast<const uint8_t*>(payload) - 4, 4);
  return static_cast<const uint8_t*>(payload) - gap - HDR;
}

// Free blocks of a heap as (header address, size), in list order.
std::vector<std::pair<uint64_t, uint64_t>> freeBlocks(const SmallHeap& heap) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (const uint8_t* at = heap.freeList; at; at = reinterpret_cast<const uint8_t*>(headerAt(at).link))
    out.push_back({reinterpret_cast<uint64_t>(at), headerAt(at).size});
  return out;
}

std::string g_printed;
// Appends, so several messages from one call are all kept. Tests clear g_printed before the call
// they look at.
void capture(int32_t, const char* text) { g_printed += text; }

// Gives each test an empty arena with one heap, up, growing from the low end. A test that needs
// the opposite direction adds its own heap with -1.
class SmallHeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SmallHeapArena_Init(&arena, storage, sizeof(storage));
    SmallHeap_Init(&up, &arena, 1);
    start = reinterpret_cast<uint64_t>(storage);
  }
  alignas(64) uint8_t storage[64 * 1024];
  SmallHeapArena arena;
  SmallHeap up;
  uint64_t start = 0;
};

TEST_F(SmallHeapTest, OneByteTakesAHeaderAndFourBytes) {
  void* p = SmallHeap_Alloc(&up, 1, 4);
  EXPECT_EQ(reinterpret_cast<uint64_t>(p), start + HDR);
  // One byte is rounded up to 4, and with the 24-byte header the block takes 28 bytes. usedBytes
  // counts the header too.
  EXPECT_EQ(up.frontier, start + 28);
  EXPECT_EQ(SmallHeap_GetSize(p), 4u);
  EXPECT_EQ(up.usedBlocks, 1);
  EXPECT_EQ(up.usedBytes, 28u);
  Header h = headerAt(headerOf(p));
  EXPECT_EQ(h.magic, SMALLHEAP_MAGIC_ALLOCATED);
  EXPECT_EQ(h.link, reinterpret_cast<uint64_t>(&up));
}

TEST_F(SmallHeapTest, FreeingTheNewestBlockMovesTheFrontierBack) {
  // Block a takes 24 + 100 bytes, so b begins at start + 124, and freeing b must bring the
  // frontier back there.
  void* a = SmallHeap_Alloc(&up, 100, 4);
  uint64_t afterA = up.frontier;
  void* b = SmallHeap_Alloc(&up, 50, 4);
  SmallHeap_Free(b);
  EXPECT_EQ(up.frontier, afterA);
  EXPECT_EQ(up.freeList, nullptr);
  void* c = SmallHeap_Alloc(&up, 50, 4);
  // Block c still lies between a and the frontier, so a's space can't go back to the arena yet.
  SmallHeap_Free(a);  // older: stays on the free list
  EXPECT_EQ(up.freeBlocks, 1);
  EXPECT_EQ(freeBlocks(up).size(), 1u);
  EXPECT_EQ(freeBlocks(up)[0].first, start);
  SmallHeap_Free(c);  // now both merge and go back to the arena
  EXPECT_EQ(up.frontier, start);
  EXPECT_EQ(up.freeList, nullptr);
  EXPECT_EQ(up.usedBytes + up.freeBytes, 0u);
}

TEST_F(SmallHeapTest, AdjacentFreeBlocksMergeCountingTheHeaderBetween) {
  void* a = SmallHeap_Alloc(&up, 40, 4);
  void* b = SmallHeap_Alloc(&up, 60, 4);
  // Block c keeps a and b away from the frontier. Without it, freeing them would move the frontier
  // back and leave no free block to examine.
  void* c = SmallHeap_Alloc(&up, 8, 4);
  SmallHeap_Free(b);
  SmallHeap_Free(a);
  auto blocks = freeBlocks(up);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].first, start);
  // The header of b becomes payload of the merged block: 40 + 24 + 60 = 124. freeBytes also counts
  // the one remaining header, giving 148.
  EXPECT_EQ(blocks[0].second, 40u + HDR + 60u);
  EXPECT_EQ(up.freeBlocks, 1);
  EXPECT_EQ(up.freeBytes, 40u + 60u + 2 * HDR);
  SmallHeap_Free(c);
}

TEST_F(SmallHeapTest, BestFitTakesTheSmallestBlockThatHolds) {
  void* big = SmallHeap_Alloc(&up, 64, 4);
  // The small separators stay allocated so that the two freed blocks neither merge with each other
  // nor return to the arena.
  void* sep1 = SmallHeap_Alloc(&up, 4, 4);
  void* small = SmallHeap_Alloc(&up, 32, 4);
  void* sep2 = SmallHeap_Alloc(&up, 4, 4);
  SmallHeap_Free(big);
  SmallHeap_Free(small);
  // A request for 30 is rounded up to 32 and fits the smaller block exactly, so the 64-byte one is
  // passed over although it is free too.
  EXPECT_EQ(SmallHeap_Alloc(&up, 30, 4), small);
  // 64 cannot be split for 40 and another header, so it is taken whole.
  void* again = SmallHeap_Alloc(&up, 40, 4);
  EXPECT_EQ(again, big);
  // Taking 40 from 64 leaves 24 bytes, just a header with no payload. The caller gets all 64, and
  // GetSize reports that instead of the 40 requested.
  EXPECT_EQ(SmallHeap_GetSize(again), 64u);
  (void)sep1;
  (void)sep2;
}

TEST_F(SmallHeapTest, LargeFreeBlockIsSplitAndTheRestStaysFree) {
  void* big = SmallHeap_Alloc(&up, 1000, 4);
  void* sep = SmallHeap_Alloc(&up, 4, 4);
  SmallHeap_Free(big);
  void* p = SmallHeap_Alloc(&up, 100, 4);
  EXPECT_EQ(p, big);
  EXPECT_EQ(SmallHeap_GetSize(p), 100u);
  auto blocks = freeBlocks(up);
  ASSERT_EQ(blocks.size(), 1u);
  // The rest starts right after the 100 bytes taken and pays for its own header: 1000 - 100 - 24 =
  // 876.
  EXPECT_EQ(blocks[0].first, reinterpret_cast<uint64_t>(p) + 100);
  EXPECT_EQ(blocks[0].second, 1000u - 100u - HDR);
  (void)sep;
}

TEST_F(SmallHeapTest, AlignedPayloadsRecordTheirGap) {
  // This block moves the frontier to start + 28, so the next payload can't sit directly behind its
  // header and still be aligned to 256.
  SmallHeap_Alloc(&up, 4, 4);
  void* p = SmallHeap_Alloc(&up, 10, 256);
  EXPECT_EQ(reinterpret_cast<uint64_t>(p) % 256, 0u);
  Header h = headerAt(headerOf(p));
  EXPECT_EQ(h.magic, SMALLHEAP_MAGIC_ALLOCATED);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(p) - headerOf(p), static_cast<int64_t>(HDR + h.gap));
  EXPECT_EQ(h.size, 12u);
  SmallHeap_Free(p);
  // The frontier returns to where it stood before p, so the alignment gap is given back along with
  // the header and payload.
  EXPECT_EQ(up.frontier, start + 28);
}

TEST_F(SmallHeapTest, ReallocKeepsContentsAndTheSameSizeKeepsThePointer) {
  uint8_t* p = static_cast<uint8_t*>(SmallHeap_Alloc(&up, 16, 4));
  for (int i = 0; i < 16; ++i) p[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(SmallHeap_Realloc(&up, p, 16, 4), p);
  SmallHeap_Alloc(&up, 4, 4);  // keeps p from growing in place at the frontier
  uint8_t* q = static_cast<uint8_t*>(SmallHeap_Realloc(&up, p, 64, 4));
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q, p);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(q[i], i);
  // GetSize reports 0 for a block that is no longer allocated, which lets the test see that the
  // move released the old one.
  EXPECT_EQ(SmallHeap_GetSize(p), 0u);  // the old block was freed
  // The request equals the whole arena, so with a header it can never fit. Failure returns null
  // and leaves q allocated, so the caller must not overwrite its only pointer with the result.
  EXPECT_EQ(SmallHeap_Realloc(&up, q, sizeof(storage), 4), nullptr);
  EXPECT_EQ(SmallHeap_GetSize(q), 64u);  // kept on failure
  // With a null pointer Realloc acts as a plain allocation.
  void* fresh = SmallHeap_Realloc(&up, nullptr, 8, 4);
  EXPECT_NE(fresh, nullptr);
}

TEST_F(SmallHeapTest, BadFreesAreReportedAndLeaveTheHeapAlone) {
  g_printed.clear();
  Com_SetPrintSink(capture);
  void* a = SmallHeap_Alloc(&up, 32, 4);
  void* b = SmallHeap_Alloc(&up, 32, 4);
  // Zeroing b settles what the free inside the block will find. For the address b + 8 the gap is
  // read at b + 4 and the magic at b, both 0 now.
  std::memset(b, 0, 32);
  SmallHeap_Free(a);
  // Copies the counters and, below, the free list, so that the state after the bad frees can be
  // compared with the state before them.
  SmallHeap before = up;
  auto listBefore = freeBlocks(up);

  SmallHeap_Free(a);  // twice
  EXPECT_NE(g_printed.find("is not an allocated block"), std::string::npos);
  g_printed.clear();
  // Freeing at offset 32 leaves enough room in front for a 24-byte header, so looking for one
  // stays inside the array.
  alignas(8) uint8_t foreign[64] = {};
  EXPECT_EQ(SmallHeap_FreeAndGetHeap(foreign + 32), nullptr);  // never allocated
  EXPECT_NE(g_printed.find("is not an allocated block"), std::string::npos);
  g_printed.clear();
  SmallHeap_Free(static_cast<uint8_t*>(b) + 8);  // inside a block
  EXPECT_NE(g_printed.find("SmallHeap_Free"), std::string::npos);
  Com_SetPrintSink(nullptr);

  EXPECT_EQ(up.frontier, before.frontier);
  EXPECT_EQ(up.usedBlocks, before.usedBlocks);
  EXPECT_EQ(up.freeBlocks, before.freeBlocks);
  EXPECT_EQ(freeBlocks(up), listBefore);
  // Block b must still be freed normally after the bad attempt inside it.
  EXPECT_EQ(SmallHeap_FreeAndGetHeap(b), &up);
}

TEST_F(SmallHeapTest, AfterShutdownFreesAreIgnored) {
  void* p = SmallHeap_Alloc(&up, 8, 4);
  SmallHeap_Shutdown(&up);
  EXPECT_EQ(arena.low, nullptr);
  // The header of p still names its heap, so the heap is returned, but the block isn't put on the
  // free list.
  EXPECT_EQ(SmallHeap_FreeAndGetHeap(p), &up);
  EXPECT_EQ(up.freeList, nullptr);
  EXPECT_EQ(SmallHeap_Alloc(&up, 8, 4), nullptr);
}

TEST_F(SmallHeapTest, TwoHeapsShareAnArenaWithoutCrossing) {
  SmallHeap down;
  SmallHeap_Init(&down, &arena, -1);
  EXPECT_EQ(arena.high, &down);
  uint8_t* d = static_cast<uint8_t*>(SmallHeap_Alloc(&down, 10, 16));
  EXPECT_EQ(reinterpret_cast<uint64_t>(d) % 16, 0u);
  EXPECT_LE(reinterpret_cast<uint64_t>(d) + 10, start + sizeof(storage));
  // In the downward heap the header sits directly before the payload with no gap, and the frontier
  // is the address of that header.
  EXPECT_EQ(down.frontier, reinterpret_cast<uint64_t>(d) - HDR);
  int ups = 0, downs = 0;
  while (SmallHeap_Alloc(&up, 1000, 8)) ++ups;
  while (SmallHeap_Alloc(&down, 1000, 8)) ++downs;
  EXPECT_GT(ups, 0);
  EXPECT_LE(up.frontier, down.frontier);
  // Both loops ran until an allocation failed, so the space left must be smaller than one more
  // block: 1000 bytes, a header and up to 8 for alignment.
  EXPECT_LT(down.frontier - up.frontier, 1000 + HDR + 8);
  EXPECT_LE(up.leastAvailable, down.frontier - up.frontier);
  EXPECT_GE(up.peakUsedBytes, up.usedBytes);
  SmallHeap_Free(d);
}

// ---- randomised run against a model of the live blocks ---------------------------

struct Live {
  // The size asked for, not the rounded one in the header. The map holding these records is keyed
  // by payload address.
  uint64_t size;
  uint8_t fill;
  SmallHeap* heap;
};

// Recounts one heap from the model and from its free list, then compares the totals with the
// heap's own counters. A failed ASSERT only leaves this function, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
void checkHeap(const SmallHeap& heap, const std::map<uint64_t, Live>& live, uint64_t arenaStart,
               uint64_t arenaEnd) {
  uint64_t usedBytes = 0;
  int32_t usedBlocks = 0;
  for (const auto& [p, info] : live) {
    // The model holds the blocks of both heaps, so those of the other one are skipped.
    if (info.heap != &heap) continue;
    const uint8_t* h = headerOf(reinterpret_cast<void*>(p));
    Header hd = headerAt(h);
    ASSERT_EQ(hd.magic, SMALLHEAP_MAGIC_ALLOCATED);
    // The header may record more than was requested, through rounding or because a free block was
    // taken whole.
    ASSERT_GE(hd.size, info.size);
    usedBytes += HDR + hd.gap + hd.size;
    ++usedBlocks;
  }
  ASSERT_EQ(heap.usedBlocks, usedBlocks);
  ASSERT_EQ(heap.usedBytes, usedBytes);
  auto blocks = freeBlocks(heap);
  uint64_t freeBytes = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    auto [at, size] = blocks[i];
    ASSERT_EQ(headerAt(reinterpret_cast<const uint8_t*>(at)).magic, SMALLHEAP_MAGIC_FREED);
    freeBytes += HDR + size;
    if (i + 1 < blocks.size()) {
      // The comparison is strict because equality would mean two touching blocks that were not
      // merged. A free block at 0 with size 40 ends at 64, so the next must start beyond 64.
      ASSERT_LT(at + HDR + size, blocks[i + 1].first) << "unmerged or overlapping free blocks";
    }
  }
  ASSERT_EQ(heap.freeBlocks, static_cast<int32_t>(blocks.size()));
  ASSERT_EQ(heap.freeBytes, freeBytes);
  // Everything between the heap's edge and its frontier is a block.
  uint64_t span = heap.direction > 0 ? heap.frontier - arenaStart : arenaEnd - heap.frontier;
  ASSERT_EQ(usedBytes + freeBytes, span);
  // A free block touching the frontier should have gone back to the arena. For the upward heap
  // that would be the last block in the list, for the downward heap the first.
  if (!blocks.empty()) {
    if (heap.direction > 0)
      ASSERT_NE(blocks.back().first + HDR + blocks.back().second, heap.frontier);
    else
      ASSERT_NE(blocks.front().first, heap.frontier);
  }
}

TEST(SmallHeapModelTest, RandomSequenceKeepsBlocksDisjointIntactAndAccounted) {
  static uint8_t storage[256 * 1024];
  SmallHeapArena arena;
  SmallHeapArena_Init(&arena, storage, sizeof(storage));
  SmallHeap up, down;
  SmallHeap_Init(&up, &arena, 1);
  SmallHeap_Init(&down, &arena, -1);
  const uint64_t arenaStart = reinterpret_cast<uint64_t>(storage);
  const uint64_t arenaEnd = arenaStart + sizeof(storage);

  // The fixed seed makes every run take the same steps, so a failure can be repeated.
  std::mt19937 rng(12345);
  std::map<uint64_t, Live> live;
  int nulls = 0;
  for (int step = 0; step < 20000; ++step) {
    // Five values in ten allocate, four free and one reallocates. With no live blocks every value
    // allocates, since there is nothing to pick.
    int action = static_cast<int>(rng() % 10);
    if (action < 5 || live.empty()) {
      SmallHeap* heap = rng() % 2 ? &up : &down;
      // One request in four may reach 3999 bytes, the others stay below 200, and 0 is possible.
      // Alignments run from 1 to 128.
      uint64_t size = rng() % 4 == 0 ? rng() % 4000 : rng() % 200;
      uint64_t align = uint64_t{1} << (rng() % 8);
      uint8_t* p = static_cast<uint8_t*>(SmallHeap_Alloc(heap, size, align));
      if (!p) {
        ++nulls;
        continue;
      }
      uint64_t at = reinterpret_cast<uint64_t>(p);
      ASSERT_EQ(at % align, 0u);
      ASSERT_GE(at, arenaStart + HDR);
      ASSERT_LE(at + size, arenaEnd);
      // Disjoint from the neighbours in address order.
      auto next = live.lower_bound(at);
      if (next != live.end()) {
        // The next block's header, not its payload, bounds this one, because writing over that
        // header would break the later free.
        ASSERT_GE(reinterpret_cast<uint64_t>(headerOf(reinterpret_cast<void*>(next->first))), at + size);
      }
      if (next != live.begin()) {
        auto prev = std::prev(next);
        ASSERT_LE(prev->first + prev->second.size, reinterpret_cast<uint64_t>(headerOf(p)));
      }
      uint8_t fill = static_cast<uint8_t>(rng());
      std::memset(p, fill, size);
      live[at] = {size, fill, heap};
    } else if (action < 9) {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      const uint8_t* p = reinterpret_cast<const uint8_t*>(it->first);
      // The fill must have survived every operation since it was written. A heap that put a header
      // or link into a live block would show up here.
      for (uint64_t i = 0; i < it->second.size; ++i) ASSERT_EQ(p[i], it->second.fill);
      ASSERT_EQ(SmallHeap_FreeAndGetHeap(const_cast<uint8_t*>(p)), it->second.heap);
      live.erase(it);
    } else {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      // Copied because erasing the entry below invalidates the iterator, while the old values are
      // still needed.
      Live old = it->second;
      uint64_t size = rng() % 300;
      uint8_t* q = static_cast<uint8_t*>(SmallHeap_Realloc(old.heap, reinterpret_cast<void*>(it->first), size, 4));
      // A failed reallocation keeps the old block, so the model stays as it is.
      if (!q) continue;
      // Only the shorter of the two sizes is preserved: shrinking 200 to 50 compares 50 bytes,
      // growing 50 to 200 also 50.
      uint64_t kept = old.size < size ? old.size : size;
      for (uint64_t i = 0; i < kept; ++i) ASSERT_EQ(q[i], old.fill);
      // Erasing comes before the insert because q may equal the old address. The other way round,
      // the new record would be the one removed.
      live.erase(it);
      // Bytes beyond the kept part have no defined value yet, so the whole block is filled again
      // for later checks.
      std::memset(q, old.fill, size);
      live[reinterpret_cast<uint64_t>(q)] = {size, old.fill, old.heap};
    }
    ASSERT_LE(up.frontier, down.frontier);
    if (step % 50 == 0) {
      ASSERT_NO_FATAL_FAILURE(checkHeap(up, live, arenaStart, arenaEnd));
      ASSERT_NO_FATAL_FAILURE(checkHeap(down, live, arenaStart, arenaEnd));
    }
  }
  EXPECT_GT(nulls, 0);  // the run reached the arena's limit

  // The survivors are freed in address order, not in the order they were made. Merging must still
  // bring both frontiers back to the arena's edges.
  for (const auto& [p, info] : live) SmallHeap_Free(reinterpret_cast<void*>(p));
  EXPECT_EQ(up.frontier, arenaStart);
  EXPECT_EQ(down.frontier, arenaEnd);
  EXPECT_EQ(up.freeList, nullptr);
  EXPECT_EQ(down.freeList, nullptr);
  EXPECT_EQ(up.usedBytes + up.freeBytes + down.usedBytes + down.freeBytes, 0u);
}

}  // namespace
