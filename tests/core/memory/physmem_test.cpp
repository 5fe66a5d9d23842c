// Physical-memory regions, their sides and scopes.
#include "core/memory/physmem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "platform/win/sys_threads.h"
#include "mem_test_engine.h"

namespace {

constexpr uint64_t PAGE = 4096;

// The zone loader's answers while a test pretends a zone loads.
bool g_zoneLoading;
int32_t g_zoneSide;
// Both must hold: the flag is set and the calling thread is the database thread. An allocation on
// the main thread is therefore not affected by a test that sets the flag.
bool zoneIsLoadingThread() { return g_zoneLoading && Sys_IsDatabaseThread(); }
int32_t zoneAllocSide() { return g_zoneSide; }
constexpr PMemZoneContext ZONE_CONTEXT = {zoneIsLoadingThread, zoneAllocSide};

// The render device's range allocator: what it was handed.
struct Ranges {
  std::vector<std::pair<uint8_t*, uint8_t*>> added;
  uint64_t total = 0;
};
Ranges g_ranges;
void addRange(uint8_t* start, uint8_t* end) {
  g_ranges.added.emplace_back(start, end);
  g_ranges.total += static_cast<uint64_t>(end - start);
}
uint64_t rangeTotal() { return g_ranges.total; }
void releaseRanges() {
  g_ranges.added.clear();
  g_ranges.total = 0;
}
// Stands in for the renderer's allocator and records each range, so tests can check how often and
// with what the module calls it.
constexpr PMemRangeAllocator RANGE_ALLOCATOR = {addRange, rangeTotal, releaseRanges};

class PMemTest : public ::testing::Test {
 protected:
  // The zone context and range allocator are installed before PMem_Init, so the block meant for
  // the renderer is handed over during the start and g_ranges, just cleared, shows it.
  void SetUp() override {
    Sys_InitMainThread();
    g_zoneLoading = false;
    g_zoneSide = 0;
    PMem_SetZoneContext(&ZONE_CONTEXT);
    g_ranges = Ranges{};
    PMem_SetRangeAllocator(&RANGE_ALLOCATOR);
    PMem_Init();
    primary = PMem_GetSideInfo(0, 0).base;
    secondary = PMem_GetSideInfo(1, 0).base;
  }
  // Shuts down while both tables are still installed, then takes them out, so no test leaves its
  // callbacks behind.
  void TearDown() override {
    PMem_Shutdown();
    PMem_SetZoneContext(nullptr);
    PMem_SetRangeAllocator(nullptr);
  }
  // Positions are offsets from the region's base. Side 0 starts at 0 and grows upwards; side 1
  // starts at the region's size and grows downwards.
  uint64_t pos(int32_t region, int32_t side) { return PMem_GetSideInfo(region, side).position; }

  uint8_t* primary = nullptr;
  uint8_t* secondary = nullptr;
};

TEST_F(PMemTest, RegionsSplitTheReservationAndTheRangeBlockGoesToTheRenderer) {
  EXPECT_EQ(secondary, primary + PMEM_PRIMARY_SIZE);
  EXPECT_EQ(pos(0, 0), 0u);
  EXPECT_EQ(pos(0, 1), PMEM_PRIMARY_SIZE);
  EXPECT_EQ(pos(1, 1), PMEM_SECONDARY_SIZE);
  uint64_t size = 0;
  EXPECT_EQ(PMem_GetSecondaryRegion(&size), secondary);
  EXPECT_EQ(size, 0x200000u);
  EXPECT_EQ(PMem_GetRangeAllocatorTotal(), PMEM_RANGE_BLOCK_SIZE);
  // An ASSERT, because the next check reads the first entry.
  ASSERT_EQ(g_ranges.added.size(), 1u);
  EXPECT_EQ(static_cast<uint64_t>(g_ranges.added[0].second - g_ranges.added[0].first), PMEM_RANGE_BLOCK_SIZE);
}

// The renderer starts after physical memory: the block committed first is
// handed over when its allocator arrives, once.
TEST_F(PMemTest, ARangeAllocatorInstalledLaterGetsTheBlockOnce) {
  // SetUp has already started the module with an allocator, so it is shut down and started again
  // without one.
  PMem_Shutdown();
  PMem_SetRangeAllocator(nullptr);
  g_ranges = Ranges{};
  PMem_Init();
  EXPECT_EQ(PMem_GetRangeAllocatorTotal(), 0u);
  PMem_SetRangeAllocator(&RANGE_ALLOCATOR);
  // The second installation must not hand the block over again, or the renderer would count the
  // same memory twice.
  PMem_SetRangeAllocator(&RANGE_ALLOCATOR);
  EXPECT_EQ(g_ranges.added.size(), 1u);
  EXPECT_EQ(PMem_GetRangeAllocatorTotal(), PMEM_RANGE_BLOCK_SIZE);
}

TEST_F(PMemTest, TypeAndTagChooseRegionAndSide) {
  // Type 1 lets the tag decide: 1028 goes high, the default tag low. Type 2 stays low even with
  // 1028, and type 3 goes high even with the default tag. Type 5 uses the secondary region, where
  // the default tag is low and tag 9 high.
  struct Case {
    int32_t type, tag, region, side;
  } cases[] = {
      {1, PMEM_TAG_DEFAULT, 0, 0}, {1, 1028, 0, 1}, {2, 1028, 0, 0}, {3, PMEM_TAG_DEFAULT, 0, 1},
      {4, 7, 0, 0},                {6, 7, 0, 0},    {5, PMEM_TAG_DEFAULT, 1, 0}, {5, 9, 1, 1},
  };
  for (const Case& c : cases) {
    // Read anew for each case, because earlier cases have moved the same sides.
    uint64_t before = pos(c.region, c.side);
    uint8_t* p = static_cast<uint8_t*>(PMem_Alloc(100, 16, c.tag, c.type));
    uint8_t* base = c.region ? secondary : primary;
    if (c.side == 0) {
      // The low side rounds its position up to the alignment. With 100 bytes already used, the
      // block starts at 112 and the position becomes 212.
      EXPECT_EQ(p, base + ((before + 15) & ~15ull)) << "type " << c.type << " tag " << c.tag;
      EXPECT_EQ(pos(c.region, 0), static_cast<uint64_t>(p - base) + 100);
    } else {
      // The high side takes off the size first and then rounds down: from position 1000 a block of
      // 100 starts at 896, which is also the new position.
      EXPECT_EQ(p, base + ((before - 100) & ~15ull)) << "type " << c.type << " tag " << c.tag;
      EXPECT_EQ(pos(c.region, 1), static_cast<uint64_t>(p - base));
    }
    // Writes the whole block, which would fault if its pages were not committed.
    std::memset(p, 1, 100);
  }
  uint8_t* p = static_cast<uint8_t*>(PMem_AllocPrimary(8, 8, 1028));
  EXPECT_EQ(p - primary, static_cast<int64_t>(pos(0, 1)));
}

TEST_F(PMemTest, ZoneLoadingPicksTheZonesSideExceptForTheHighType) {
  g_zoneLoading = true;
  g_zoneSide = 0;
  // Runs the lambda in the database thread's slot, without which the zone context would not apply.
  Sys_RunAsThreadSlot(THREAD_CONTEXT_DATABASE, [&] {
    uint64_t low = pos(0, 0);
    PMem_Alloc(64, 4, 1028, 1);  // tag 1028 would be high outside zone loading
    EXPECT_EQ(pos(0, 0), low + 64);
    uint64_t high = pos(0, 1);
    // Type 3 goes to the high side although the zone asks for side 0.
    PMem_Alloc(64, 4, PMEM_TAG_DEFAULT, 3);
    EXPECT_EQ(pos(0, 1), high - 64);
  });
  // The main thread is not the loading thread.
  uint64_t high = pos(0, 1);
  // The flag is still set, but this thread is not the loading one, so tag 1028 means the high side
  // again.
  PMem_Alloc(64, 4, 1028, 1);
  EXPECT_EQ(pos(0, 1), high - 64);
}

TEST_F(PMemTest, FreeingAHighScopeReleasesBothRegionsHighSidesOnly) {
  static const char* const INIT = "$init";
  static const char* const INIT2 = "$init2";
  // A scope covers its side in both regions, which is why one free further down resets the high
  // position of each.
  PMem_BeginAlloc(INIT, 0);
  PMem_BeginAlloc(INIT2, 1);
  EXPECT_EQ(PMem_GetSideInfo(0, 1).name, INIT2);
  EXPECT_EQ(PMem_GetSideInfo(1, 1).scopeCount, 1u);
  // Five bytes over three pages leave the position at 12,293, so closing the scope has something
  // to round: it goes to 16,384, four pages.
  uint8_t* low = static_cast<uint8_t*>(PMem_Alloc(3 * PAGE + 5, 16, PMEM_TAG_DEFAULT, 1));
  uint8_t* high = static_cast<uint8_t*>(PMem_Alloc(3 * PAGE, 16, 1028, 1));
  uint8_t* high2 = static_cast<uint8_t*>(PMem_Alloc(2 * PAGE, 16, 9, 5));
  std::memset(low, 0xAA, 3 * PAGE + 5);
  std::memset(high, 0xBB, 3 * PAGE);
  std::memset(high2, 0xCC, 2 * PAGE);
  PMem_EndAlloc(INIT, 0);
  PMem_EndAlloc(INIT2, 1);
  EXPECT_EQ(pos(0, 0), 4 * PAGE);  // rounded up to a page at the scope's end
  EXPECT_EQ(PMem_GetSideInfo(0, 0).name, nullptr);

  PMem_Free(INIT2, 1);
  EXPECT_EQ(pos(0, 1), PMEM_PRIMARY_SIZE);
  EXPECT_EQ(pos(1, 1), PMEM_SECONDARY_SIZE);
  EXPECT_EQ(PMem_GetSideInfo(0, 1).scopeCount, 0u);
  EXPECT_EQ(pos(0, 0), 4 * PAGE);
  // The last byte of the low block still has its pattern, so the high free did not touch the low
  // side's pages.
  EXPECT_EQ(low[3 * PAGE + 4], 0xAA);

  // The high memory comes back fresh.
  uint8_t* again = static_cast<uint8_t*>(PMem_Alloc(3 * PAGE, 16, 1028, 1));
  // The same address shows that the position went back; the zeros show that the old 0xBB pages
  // were really given up.
  EXPECT_EQ(again, high);
  EXPECT_TRUE(allZero(again, 3 * PAGE));
  uint8_t* again2 = static_cast<uint8_t*>(PMem_Alloc(2 * PAGE, 16, 9, 5));
  EXPECT_EQ(again2, high2);
  EXPECT_TRUE(allZero(again2, 2 * PAGE));

  PMem_Free(INIT, 0);
  EXPECT_EQ(pos(0, 0), 0u);
  uint8_t* low2 = static_cast<uint8_t*>(PMem_Alloc(PAGE, 16, PMEM_TAG_DEFAULT, 1));
  EXPECT_TRUE(allZero(low2, PAGE));
}

TEST_F(PMemTest, ScopesAreNamedByAddressAndCheckedOnFree) {
  static const char NAME[] = "zone";
  // Same text at another address, so a free that compared the characters would wrongly find the
  // scope.
  char copy[] = "zone";
  PMem_BeginAlloc(NAME, 0);
  std::string text = errorOf([&] { PMem_Free(copy, 0); });
  EXPECT_NE(text.find("PMem_Free: no scope 'zone' is open on side 0"), std::string::npos);
  text = errorOf([&] { PMem_Free(NAME, 1); });
  EXPECT_NE(text.find("side 1"), std::string::npos);
  // The two refused frees have left the open scope as it was.
  EXPECT_EQ(PMem_GetSideInfo(0, 0).scopeCount, 1u);
  // A scope may be freed without having been closed by PMem_EndAlloc.
  PMem_Free(NAME, 0);
  EXPECT_EQ(PMem_GetSideInfo(0, 0).scopeCount, 0u);
  EXPECT_NE(errorOf([&] { PMem_Free(NAME, 0); }), "");
}

TEST_F(PMemTest, ScopeStackHoldsThirtyTwoScopesPerSide) {
  // Static, because scopes are known by their name's address: each name needs its own storage for
  // as long as its scope is open.
  static char names[33][8];
  for (int i = 0; i < 32; ++i) {
    std::snprintf(names[i], sizeof(names[i]), "s%d", i);
    PMem_BeginAlloc(names[i], 1);
  }
  std::snprintf(names[32], sizeof(names[32]), "s32");
  std::string text = errorOf([] { PMem_BeginAlloc(names[32], 1); });
  EXPECT_NE(text.find("PMem_BeginAlloc: scope 's32' exceeds the 32 scopes of side 1"), std::string::npos);
  // The refused scope must not be counted in either region, or the two stacks would no longer
  // match.
  EXPECT_EQ(PMem_GetSideInfo(0, 1).scopeCount, 32u);
  EXPECT_EQ(PMem_GetSideInfo(1, 1).scopeCount, 32u);
  // The other side is independent.
  PMem_BeginAlloc(names[32], 0);
  // Freed from the newest to the oldest, so each free takes the top of the stack.
  for (int i = 31; i >= 0; --i) PMem_Free(names[i], 1);
  EXPECT_EQ(PMem_GetSideInfo(0, 1).scopeCount, 0u);
}

TEST_F(PMemTest, FreeTopGivesBackOnlyTheNewestBlockOfItsSide) {
  uint8_t* a = static_cast<uint8_t*>(PMem_Alloc(2 * PAGE, PAGE, PMEM_TAG_DEFAULT, 1));
  uint8_t* b = static_cast<uint8_t*>(PMem_Alloc(2 * PAGE, PAGE, PMEM_TAG_DEFAULT, 1));
  // Block b lies above a, so a is not the newest; the call returns 0 and moves nothing.
  EXPECT_EQ(PMem_FreeTop(a, 2 * PAGE, PAGE, PMEM_TAG_DEFAULT, 1), 0);
  // Dirties the block, so the zeros found after it is allocated again prove that its pages are
  // fresh.
  std::memset(b, 0x42, 2 * PAGE);
  EXPECT_EQ(PMem_FreeTop(b, 2 * PAGE, PAGE, PMEM_TAG_DEFAULT, 1), 1);
  EXPECT_EQ(pos(0, 0), 2 * PAGE);
  uint8_t* b2 = static_cast<uint8_t*>(PMem_Alloc(2 * PAGE, PAGE, PMEM_TAG_DEFAULT, 1));
  EXPECT_EQ(b2, b);
  EXPECT_TRUE(allZero(b2, 2 * PAGE));

  uint8_t* h = static_cast<uint8_t*>(PMem_Alloc(PAGE, PAGE, 1, 3));
  // FreeTop finds the side from the same tag and type as the allocation, so both calls must be
  // given the same values.
  EXPECT_EQ(PMem_FreeTop(h, PAGE, PAGE, 1, 3), 1);
  EXPECT_EQ(pos(0, 1), PMEM_PRIMARY_SIZE);
}

TEST_F(PMemTest, SidesMeetingEndTheProgram) {
  // The out-of-memory box is the only place the code shows.
  EXPECT_EXIT(
      {
        MemTest_ShowFatalBoxes();
        PMem_Alloc(PMEM_PRIMARY_SIZE + 1, 1, PMEM_TAG_DEFAULT, 2);
      },
      ::testing::ExitedWithCode(255), "\\(7\\)");
  // Each block would fit into the empty region by itself. Half from below and half plus one byte
  // from above cross by a single byte, which must already be fatal.
  EXPECT_EXIT(
      {
        MemTest_ShowFatalBoxes();
        PMem_Alloc(PMEM_SECONDARY_SIZE / 2, 1, PMEM_TAG_DEFAULT, 5);
        PMem_Alloc(PMEM_SECONDARY_SIZE / 2 + 1, 1, 1, 5);
      },
      ::testing::ExitedWithCode(255), "\\(7\\)");
}

}  // namespace
