// The hunk, its name table, user hunks and the heap and virtual-memory
// helpers.
#include "core/memory/hunk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/error.h"
#include "core/memory/mem_alloc.h"
#include "platform/win/sys_threads.h"
#include "mem_test_engine.h"

namespace {

constexpr uint64_t PAGE = 4096;

// Puts a name entry in low permanent memory, where clearing to a lower mark takes it away.
void* allocLowForNames(int32_t size) { return Hunk_AllocLow(size); }
// Puts a name entry on the C heap, out of reach of hunk clears; the test that uses it has to free
// it.
void* allocHeapForNames(int32_t size) { return std::calloc(1, size); }

// Makes the test's own thread the main thread before the hunk is set up, and gives each test a
// hunk of its own.
class HunkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitMainThread();
    Hunk_Init();
  }
  void TearDown() override { Hunk_Shutdown(); }
};

TEST_F(HunkTest, MarksMoveAndResetOnBothEnds) {
  HunkMarks m = Hunk_GetMarks();
  ASSERT_NE(m.base, nullptr);
  EXPECT_EQ(m.total, HUNK_SIZE);

  uint8_t* low = static_cast<uint8_t*>(Hunk_AllocLow(100));
  EXPECT_EQ(low, m.base);
  EXPECT_EQ(Hunk_GetMarks().lowPermanent, 100u);
  EXPECT_EQ(Hunk_GetMarks().lowTemp, 100u);

  // High: (0 + 31 + 100) rounded down to 32 is 128.
  uint8_t* high = static_cast<uint8_t*>(Hunk_Alloc(100));
  // High marks count bytes back from the hunk's end, so the block starts at the end minus the new
  // mark and its 28 spare bytes lie behind it.
  EXPECT_EQ(high, m.base + HUNK_SIZE - 128);
  EXPECT_EQ(Hunk_GetMarks().highPermanent, 128u);
  EXPECT_EQ(Hunk_GetMarks().highTemp, 128u);
  EXPECT_TRUE(allZero(low, 100));
  EXPECT_TRUE(allZero(high, 100));

  uint64_t mark = Hunk_GetLowMark();
  uint8_t* more = static_cast<uint8_t*>(Hunk_AllocLowAlign(10, 64));
  EXPECT_EQ(more, m.base + 128);  // 100 rounded up to 64
  // The aligned block ended at 138; going back to 100 drops both its 10 bytes and the 28 bytes of
  // padding before it.
  Hunk_ClearToMarkLow(mark);
  EXPECT_EQ(Hunk_GetMarks().lowPermanent, mark);
  EXPECT_EQ(Hunk_GetMarks().lowTemp, mark);

  Hunk_AllocateTempMemoryHigh(40);
  EXPECT_EQ(Hunk_GetMarks().highTemp, 128u + 48u);  // 40 rounded to 16
  // Temporary memory falls back to the permanent mark of 128, not to zero.
  Hunk_ClearTempMemoryHigh();
  EXPECT_EQ(Hunk_GetMarks().highTemp, 128u);

  Hunk_Clear();
  m = Hunk_GetMarks();
  EXPECT_EQ(m.lowPermanent, 0u);
  EXPECT_EQ(m.lowTemp, 0u);
  EXPECT_EQ(m.highPermanent, 0u);
  EXPECT_EQ(m.highTemp, 0u);
}

TEST_F(HunkTest, PagesGivenBackReadAsZeroWhenCommittedAgain) {
  // Low permanent memory, cleared to a mark, then reused by a temporary
  // block (which is not cleared on allocation).
  uint8_t* low = static_cast<uint8_t*>(Hunk_AllocLow(3 * PAGE));
  std::memset(low, 0xAB, 3 * PAGE);
  Hunk_ClearToMarkLow(0);
  // A 32-byte header precedes the data, so header and data together cover the same three pages
  // that were filled with 0xAB.
  uint8_t* temp = static_cast<uint8_t*>(Hunk_AllocateTempMemory(3 * PAGE - 32));
  EXPECT_EQ(temp, low + 32);
  EXPECT_TRUE(allZero(temp, 3 * PAGE - 32));

  // A freed temporary block.
  std::memset(temp, 0xCD, 3 * PAGE - 32);
  Hunk_FreeTempMemory(temp);
  temp = static_cast<uint8_t*>(Hunk_AllocateTempMemory(3 * PAGE - 32));
  EXPECT_TRUE(allZero(temp, 3 * PAGE - 32));
  Hunk_ClearTempMemory();

  // High temporary memory released in bulk.
  uint8_t* high = static_cast<uint8_t*>(Hunk_AllocateTempMemoryHigh(2 * PAGE));
  std::memset(high, 0xEF, 2 * PAGE);
  Hunk_ClearTempMemoryHigh();
  // The same two pages come back; had they stayed committed, they would still read 0xEF.
  high = static_cast<uint8_t*>(Hunk_AllocateTempMemoryHigh(2 * PAGE));
  EXPECT_TRUE(allZero(high, 2 * PAGE));

  // The whole hunk after Hunk_Clear.
  Hunk_ClearTempMemoryHigh();
  // A page-aligned block of one page at the very end of the hunk, so that the temporary block
  // after the clear lands on the same address.
  uint8_t* perm = static_cast<uint8_t*>(Hunk_AllocAlign(static_cast<int32_t>(PAGE), 4096));
  std::memset(perm, 0x11, PAGE);
  Hunk_Clear();
  high = static_cast<uint8_t*>(Hunk_AllocateTempMemoryHigh(static_cast<int32_t>(PAGE)));
  EXPECT_EQ(high, perm);
  EXPECT_TRUE(allZero(high, PAGE));
}

TEST_F(HunkTest, TemporaryBlocksAreFreedNewestFirst) {
  // Moves the low mark to 8, off a 16-byte boundary, so the alignment checks below do not pass by
  // chance.
  Hunk_AllocLow(8);
  uint64_t permanent = Hunk_GetMarks().lowPermanent;
  void* a = Hunk_AllocateTempMemory(100);
  void* b = Hunk_AllocateTempMemory(5000);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);

  // The older block first is refused and changes nothing.
  uint64_t before = Hunk_GetMarks().lowTemp;
  EXPECT_NE(errorOf([&] { Hunk_FreeTempMemory(a); }).find("is not the most recent temporary block"),
            std::string::npos);
  EXPECT_EQ(Hunk_GetMarks().lowTemp, before);

  // Freed in reverse order, the blocks bring the mark back to exactly 8, alignment padding
  // included.
  Hunk_FreeTempMemory(b);
  Hunk_FreeTempMemory(a);
  EXPECT_EQ(Hunk_GetMarks().lowTemp, permanent);

  // Freed twice: its header is no longer live.
  EXPECT_NE(errorOf([&] { Hunk_FreeTempMemory(a); }).find("bad magic with pointer"), std::string::npos);
}

TEST_F(HunkTest, FreeTempMemoryTellsForeignPointersFromBadHeaders) {
  // A local variable's address lies outside the hunk, which must give a different message from a
  // bad header inside it.
  int onTheHeap = 0;
  std::string text = errorOf([&] { Hunk_FreeTempMemory(&onTheHeap); });
  EXPECT_NE(text.find("is not a hunk-allocated pointer"), std::string::npos);
  EXPECT_EQ(text[0], '\x1f');

  uint8_t* temp = static_cast<uint8_t*>(Hunk_AllocateTempMemory(256));
  // This address is in the hunk but in the middle of the block's data, with no block header in
  // front of it.
  text = errorOf([&] { Hunk_FreeTempMemory(temp + 64); });
  EXPECT_NE(text.find("bad magic with pointer"), std::string::npos);
  EXPECT_EQ(text[0], '\x1f');
  // The refused call did not harm the real block, which can still be freed.
  Hunk_FreeTempMemory(temp);
}

TEST_F(HunkTest, PermanentHighAllocationAbandonsTemporaryHighMemory) {
  Hunk_AllocateTempMemoryHigh(1000);
  EXPECT_GT(Hunk_GetMarks().highTemp, Hunk_GetMarks().highPermanent);
  // The new block is measured from the permanent mark, not the temporary one, so the mark is 64
  // and not above 1000. It takes over bytes of the temporary block, whose pointer must not be used
  // from here on.
  uint8_t* block = static_cast<uint8_t*>(Hunk_Alloc(64));
  HunkMarks m = Hunk_GetMarks();
  EXPECT_EQ(m.highPermanent, 64u);
  EXPECT_EQ(m.highTemp, m.highPermanent);
  EXPECT_EQ(block, m.base + m.total - m.highPermanent);
}

TEST_F(HunkTest, PermanentLowAllocationRefusesLiveTemporaryBlocks) {
  void* temp = Hunk_AllocateTempMemory(64);
  // Unlike the high end, the low end raises an error here: permanent memory would grow into the
  // live temporary block. Once that block is freed, the same request succeeds.
  EXPECT_NE(errorOf([] { Hunk_AllocLow(16); }).find("temporary memory is in use"), std::string::npos);
  Hunk_FreeTempMemory(temp);
  EXPECT_NE(Hunk_AllocLow(16), nullptr);
}

TEST_F(HunkTest, OverflowEndsTheProgramWithTheAllocatorsMessage) {
  // A death test runs its statement in a child process, so the marks here do not move and each
  // case starts from an empty hunk. The request is 16 MB plus one byte, 16777217.
  EXPECT_DEATH(Hunk_AllocLow(static_cast<int32_t>(HUNK_SIZE) + 1),
               "Hunk_AllocLowAlign failed on 16777217 bytes \\(total 16 MB, low 16 MB, high 0 MB\\)");
  EXPECT_DEATH(Hunk_Alloc(static_cast<int32_t>(HUNK_SIZE) + 1),
               "Hunk_AllocAlign failed on 16777217 bytes");
  EXPECT_DEATH(Hunk_AllocateTempMemoryHigh(static_cast<int32_t>(HUNK_SIZE) + 1),
               "Hunk_AllocateTempMemoryHigh: failed on 16777217 bytes");
  // The high end holds 8 MB, which leaves 8388608 bytes. The temporary block needs its 32-byte
  // header as well, 8388640 in all, and so falls 32 bytes short. The message gives the size with
  // the header.
  EXPECT_DEATH(
      {
        Hunk_Alloc(static_cast<int32_t>(HUNK_SIZE / 2));
        Hunk_AllocateTempMemory(static_cast<int32_t>(HUNK_SIZE / 2));
      },
      "Hunk_AllocateTempMemory: failed on 8388640 bytes \\(total 16 MB, low 8 MB, high 8 MB\\), needs "
      "32 more hunk bytes");
}

TEST_F(HunkTest, TheTwoEndsMayFillTheHunkToAPage) {
  Hunk_AllocLow(static_cast<int32_t>(HUNK_SIZE / 2));
  // Half the hunk is a whole number of pages, so no rounding is added and the two ends meet with
  // no gap between them.
  Hunk_AllocAlign(static_cast<int32_t>(HUNK_SIZE / 2), 4096);
  HunkMarks m = Hunk_GetMarks();
  EXPECT_EQ(m.lowPermanent + m.highPermanent, HUNK_SIZE);
}

TEST_F(HunkTest, NameTableFindsByKindAndNameWithoutCase) {
  const char* stored = Hunk_SetDataForName(0, "maps/Test.gsc", 11, allocLowForNames);
  EXPECT_STREQ(stored, "maps/Test.gsc");
  // The returned name is the table's own copy, in the memory the callback supplied.
  EXPECT_TRUE(Hunk_Contains(stored));
  Hunk_SetDataForName(1, "maps/test.gsc", 22, allocLowForNames);
  // The kind is part of the key: one name, compared without case, gives 11 under kind 0 and 22
  // under kind 1.
  EXPECT_EQ(Hunk_FindDataForName(0, "MAPS/TEST.GSC"), 11u);
  EXPECT_EQ(Hunk_FindDataForName(1, "maps/test.gsc"), 22u);
  // Zero stands for not found, so a stored value of 0 could not be told from a missing name.
  EXPECT_EQ(Hunk_FindDataForName(2, "maps/test.gsc"), 0u);
  EXPECT_EQ(Hunk_FindDataForName(0, "maps/other"), 0u);
  // A newer entry under the same key goes first in its bucket.
  Hunk_SetDataForName(0, "maps/test.gsc", 33, allocLowForNames);
  EXPECT_EQ(Hunk_FindDataForName(0, "maps/test.gsc"), 33u);
}

TEST_F(HunkTest, ClearingToAMarkForgetsOnlyTheNamesStoredAboveIt) {
  Hunk_SetDataForName(0, "below", 1, allocLowForNames);
  uint64_t mark = Hunk_GetLowMark();
  Hunk_SetDataForName(0, "above", 2, allocLowForNames);
  void* onHeap = const_cast<char*>(Hunk_SetDataForName(0, "heap", 3, allocHeapForNames));
  // Entries above the mark must leave the table along with their memory, or a later lookup would
  // follow links into released pages.
  Hunk_ClearToMarkLow(mark);
  EXPECT_EQ(Hunk_FindDataForName(0, "below"), 1u);
  EXPECT_EQ(Hunk_FindDataForName(0, "above"), 0u);
  EXPECT_EQ(Hunk_FindDataForName(0, "heap"), 3u);

  // The low end goes back to zero, which takes "below" too; the heap entry lies outside the hunk
  // and stays.
  Hunk_Clear();
  EXPECT_EQ(Hunk_FindDataForName(0, "below"), 0u);
  EXPECT_EQ(Hunk_FindDataForName(0, "heap"), 3u);
  // The name text starts 17 bytes into its entry, and free needs the pointer that calloc returned.
  std::free(static_cast<char*>(onHeap) - 17);
}

// ---- user hunks ---------------------------------------------------------------

TEST(HunkUserTest, NonFixedUserHunkGrowsAChunkWhenARequestDoesNotFit) {
  HunkUser* user = Hunk_UserCreate(0x10000, "growing", false, 3);
  uint8_t* a = static_cast<uint8_t*>(Hunk_UserAlloc(user, 0x8000, 4));
  EXPECT_EQ(a, reinterpret_cast<uint8_t*>(user) + HUNK_USER_HEADER_SIZE);
  EXPECT_EQ(user->current, user);
  std::memset(a, 1, 0x8000);
  // 0x8000 bytes are in use and 0x9000 more would make 0x11000, past the 0x10000 chunk, so a
  // second chunk is linked and becomes current.
  uint8_t* b = static_cast<uint8_t*>(Hunk_UserAlloc(user, 0x9000, 4));
  ASSERT_NE(user->next, nullptr);
  EXPECT_EQ(user->current, user->next);
  EXPECT_EQ(b, reinterpret_cast<uint8_t*>(user->next) + HUNK_USER_HEADER_SIZE);
  EXPECT_EQ(user->next->type, 3);
  EXPECT_STREQ(user->next->name, "growing");
  EXPECT_TRUE(allZero(b, 0x9000));
  Hunk_UserDestroy(user);
}

TEST(HunkUserTest, FixedUserHunkStopsWithItsName) {
  HunkUser* user = Hunk_UserCreate(0x1000, "fixedOne", true, 0);
  // Created fixed, it holds the full chunk size past its header.
  EXPECT_NE(Hunk_UserAlloc(user, 0x1000, 1), nullptr);
  // The chunk is full to its last byte, and a fixed hunk may not add another.
  std::string text = errorOf([&] { Hunk_UserAlloc(user, 1, 1); });
  EXPECT_NE(text.find("Hunk_UserAlloc: out of memory for 'fixedOne'"), std::string::npos);
  EXPECT_EQ(user->next, nullptr);
  Hunk_UserDestroy(user);
}

TEST(HunkUserTest, RequestLargerThanAChunkIsRefusedInsteadOfGrowingForever) {
  HunkUser* user = Hunk_UserCreate(0x2000, "small", false, 0);
  // In a growing hunk the header counts against the chunk size, so a request of the full 8192
  // bytes would not fit even an empty chunk. It must be refused before a chunk is added.
  std::string text = errorOf([&] { Hunk_UserAlloc(user, 0x2000, 1); });
  EXPECT_NE(text.find("exceed the chunk size of 8192 bytes"), std::string::npos);
  EXPECT_NE(text.find("'small'"), std::string::npos);
  EXPECT_EQ(user->next, nullptr);
  // The largest request that fits a fresh chunk still works.
  Hunk_UserAlloc(user, 16, 1);
  EXPECT_NE(Hunk_UserAlloc(user, 0x2000 - 64, 1), nullptr);
  Hunk_UserDestroy(user);
}

TEST(HunkUserTest, ResetAndSetPosRewindTheArena) {
  HunkUser* user = Hunk_UserCreate(0x10000, "rewind", false, 0);
  char* s = Hunk_CopyString(user, "hello");
  EXPECT_STREQ(s, "hello");
  // The position is kept as an address in an integer, hence the cast when it is handed back. The
  // string lies before it and is not rewound.
  uint64_t mark = user->pos;
  uint8_t* a = static_cast<uint8_t*>(Hunk_UserAlloc(user, 3 * PAGE, 16));
  std::memset(a, 0x5A, 3 * PAGE);
  Hunk_UserSetPos(user, reinterpret_cast<void*>(mark));
  // The same size and alignment from the same position must give the same address.
  EXPECT_EQ(Hunk_UserAlloc(user, 3 * PAGE, 16), a);
  // The string was the first allocation, so 100 bytes before it is ahead of the memory the arena
  // hands out.
  EXPECT_NE(errorOf([&] { Hunk_UserSetPos(user, s - 100); }).find("is outside 'rewind'"), std::string::npos);

  // The 0x3000 bytes in use plus 0xF000 exceed the 0x10000 chunk.
  Hunk_UserAlloc(user, 0xF000, 16);  // grows a second chunk
  ASSERT_NE(user->next, nullptr);
  Hunk_UserReset(user);
  EXPECT_EQ(user->next, nullptr);
  EXPECT_EQ(user->current, user);
  // Covers the bytes filled with 0x5A above, which must read as zero after the reset.
  uint8_t* again = static_cast<uint8_t*>(Hunk_UserAlloc(user, 4 * PAGE, 1));
  EXPECT_EQ(again, reinterpret_cast<uint8_t*>(user) + HUNK_USER_HEADER_SIZE);
  EXPECT_TRUE(allZero(again, 4 * PAGE));
  Hunk_UserDestroy(user);
}

}  // namespace

namespace {

TEST(MemHelpersTest, HeapAndVirtualAllocationsAreZeroedAndGivenBack) {
  uint8_t* heap = static_cast<uint8_t*>(Mem_AllocZeroed(1000));
  EXPECT_TRUE(allZero(heap, 1000));
  Mem_Free(heap);
  // One byte past three pages, so a fourth page has to be committed.
  uint8_t* vm = static_cast<uint8_t*>(Mem_VirtualAlloc(3 * PAGE + 1));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(vm) % PAGE, 0u);
  EXPECT_TRUE(allZero(vm, 3 * PAGE + 1));
  vm[3 * PAGE] = 1;  // committed through its last byte
  Mem_VirtualFree(vm);
  Mem_VirtualFree(nullptr);
}

}  // namespace
