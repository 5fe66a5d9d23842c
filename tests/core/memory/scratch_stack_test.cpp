// The scratch stack: the main thread's low end and the other threads' high
// end.
#include "core/memory/scratch_stack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/win/sys_threads.h"
#include "mem_test_engine.h"

namespace {

constexpr uint64_t PAGE = 4096;

class ScratchStackTest : public ::testing::Test {
 protected:
  // The calling thread is registered as the main thread before the stack is set up. The tests then
  // expect its blocks at the low end.
  void SetUp() override {
    Sys_InitMainThread();
    ScratchStack_Init();
  }
  void TearDown() override { ScratchStack_Shutdown(); }
};

TEST_F(ScratchStackTest, FirstBlocksAfterAResetSitPastTheReservedSlots) {
  ScratchStackBlock block{};
  // One byte is rounded up to a 128-byte block. It starts at 128 because the first 128 bytes are
  // reserved.
  ScratchStack_Alloc(&block, 1);
  EXPECT_EQ(block.offset, 128u);
  EXPECT_EQ(block.size, 128u);
  uint8_t* base = ScratchStack_GetMarks().base;
  EXPECT_EQ(ScratchStack_GetPtr(&block), base + 128);
  ScratchStack_Free(&block);
  EXPECT_EQ(block.size, 0u);

  // For a block at the high end the offset marks its upper edge, so the pointer is offset minus
  // size: SCRATCH_STACK_SIZE - 128 - 128. Here too the outermost 128 bytes are reserved.
  Sys_RunAsThreadSlot(THREAD_CONTEXT_SERVER, [&] {
    ScratchStackBlock other{};
    ScratchStack_Alloc(&other, 1);
    EXPECT_EQ(other.offset, SCRATCH_STACK_SIZE - 128);
    EXPECT_EQ(other.size, 128u);
    EXPECT_EQ(ScratchStack_GetPtr(&other), base + SCRATCH_STACK_SIZE - 256);
    std::memset(ScratchStack_GetPtr(&other), 0x33, 128);
    ScratchStack_Free(&other);
  });
  EXPECT_EQ(ScratchStack_GetMarks().highTop, SCRATCH_STACK_SIZE - 128);
}

TEST_F(ScratchStackTest, FreeingABlockReleasesEverythingTakenAfterIt) {
  ScratchStackBlock a{}, b{}, c{};
  // Sizes round up to multiples of 128: 200 becomes 256, 300 becomes 384 and 10 becomes 128. The
  // blocks therefore start at 128, 384 and 768, and the top ends at 896.
  ScratchStack_Alloc(&a, 200);
  ScratchStack_Alloc(&b, 300);
  ScratchStack_Alloc(&c, 10);
  EXPECT_EQ(a.size, 256u);
  EXPECT_EQ(b.offset, a.offset + 256);
  EXPECT_EQ(ScratchStack_GetTop(), c.offset + 128);
  // Only the oldest block is freed, yet the top drops to its offset, which gives up b and c as
  // well.
  ScratchStack_Free(&a);
  EXPECT_EQ(ScratchStack_GetTop(), a.offset);
  // A handle that holds nothing frees nothing.
  ScratchStackBlock empty{};
  ScratchStack_Free(&empty);
  EXPECT_EQ(ScratchStack_GetTop(), a.offset);

  // A saved top can be put back directly, releasing the later block without going through its
  // handle.
  uint64_t top = ScratchStack_GetTop();
  ScratchStack_Alloc(&b, 1000);
  ScratchStack_SetTop(top);
  EXPECT_EQ(ScratchStack_GetTop(), top);
}

// The render thread must not draw from pages that go away: the trim takes
// its screen updates away and gives back exactly as many.
int32_t g_renderNesting;
std::vector<int32_t> g_renderCalls;
TEST_F(ScratchStackTest, TrimSuspendsTheRenderThreadsScreenUpdates) {
  g_renderNesting = 3;
  g_renderCalls.clear();
  // The first hook takes the whole nesting count and returns it; the second receives that count
  // back. With a nesting of 3 the recorded calls are -3 and then 3.
  ScratchStack_SetRenderHooks({[] {
                                 const int32_t n = g_renderNesting;
                                 g_renderNesting = 0;
                                 g_renderCalls.push_back(-n);
                                 return n;
                               },
                               [](int32_t count) {
                                 g_renderCalls.push_back(count);
                                 g_renderNesting += count;
                               }});
  ScratchStack_Trim();
  // The hooks are cleared so that trims in later tests don't run them.
  ScratchStack_SetRenderHooks({});
  EXPECT_EQ(g_renderCalls, (std::vector<int32_t>{-3, 3}));
  EXPECT_EQ(g_renderNesting, 3);
}

TEST_F(ScratchStackTest, TrimGivesBackPagesSoTheyReadAsZero) {
  ScratchStackBlock big{};
  ScratchStack_Alloc(&big, 8 * PAGE);
  EXPECT_GE(ScratchStack_GetMarks().lowHighWater, big.offset + 8 * PAGE);
  std::memset(ScratchStack_GetPtr(&big), 0x77, 8 * PAGE);
  ScratchStack_Free(&big);
  ScratchStack_Trim();
  ScratchStackMarks m = ScratchStack_GetMarks();
  // With the block freed, the trim pulls the high-water mark down to the current top.
  EXPECT_EQ(m.lowHighWater, m.lowTop);
  ScratchStack_Alloc(&big, 8 * PAGE);
  // The first page holds the reserved slot and stays committed; the rest
  // came back fresh.
  uint8_t* p = static_cast<uint8_t*>(ScratchStack_GetPtr(&big));
  // The block starts at offset 128, so p + PAGE is offset 4224, inside the second page. The
  // checked range ends at 4224 + 28672 - 128 = 32768, exactly the end of the eighth page.
  EXPECT_TRUE(allZero(p + PAGE, 7 * PAGE - 128));
  ScratchStack_Free(&big);

  // TearDown shuts the stack down once more after this, so a repeated shutdown has to be harmless.
  ScratchStack_Shutdown();
  m = ScratchStack_GetMarks();
  EXPECT_EQ(m.lowTop, 0u);
  EXPECT_EQ(m.lowHighWater, 0u);
  EXPECT_EQ(m.highTop, SCRATCH_STACK_SIZE);
  EXPECT_EQ(m.highLowWater, SCRATCH_STACK_SIZE);
}

TEST_F(ScratchStackTest, TheTwoEndsMayMeetButNotCross) {
  ScratchStackBlock all{};
  // The two reserved slots take 256 bytes, so this is the largest block that fits. It brings the
  // low top up to the high top at SCRATCH_STACK_SIZE - 128.
  ScratchStack_Alloc(&all, SCRATCH_STACK_SIZE - 256);
  EXPECT_EQ(ScratchStack_GetMarks().lowTop, ScratchStack_GetMarks().highTop);
  ScratchStack_Free(&all);

  EXPECT_DEATH(
      {
        ScratchStackBlock b{};
        ScratchStack_Alloc(&b, SCRATCH_STACK_SIZE - 255);
      },
      "ScratchStack_Alloc failed on 1310592 bytes");
  // Off the main thread the fatal message shows only in the message box.
  EXPECT_DEATH(MemTest_RunToFatalExit([] {
                 ScratchStackBlock low{};
                 // The low half runs from 128 to 655488. An equal block taken down from the high
                 // top at 1310592 would begin at 655232, so the two would overlap by 256 bytes.
                 ScratchStack_Alloc(&low, SCRATCH_STACK_SIZE / 2);
                 Sys_RunAsThreadSlot(THREAD_CONTEXT_DATABASE, [] {
                   ScratchStackBlock high{};
                   ScratchStack_Alloc(&high, SCRATCH_STACK_SIZE / 2);
                 });
               }),
               "ScratchStack_Alloc failed on 655360 bytes");
}

TEST_F(ScratchStackTest, OneOtherThreadAtATimeHoldsTheHighEnd) {
  // Threads taking turns, each freeing what it took, share the high end.
  for (int32_t slot : {THREAD_CONTEXT_SERVER, THREAD_CONTEXT_DATABASE, THREAD_CONTEXT_SERVER}) {
    // The server slot has a second turn after the database slot, so the high end must change hands
    // in both directions. Freeing a also releases b, which leaves the end empty for the next
    // thread.
    Sys_RunAsThreadSlot(slot, [] {
      ScratchStackBlock a{}, b{};
      ScratchStack_Alloc(&a, 300);
      ScratchStack_Alloc(&b, 10);
      ScratchStack_Free(&a);
    });
  }
  EXPECT_EQ(ScratchStack_GetMarks().highTop, SCRATCH_STACK_SIZE - 128);

  // A second thread while the first still holds a block is fatal.
  EXPECT_DEATH(MemTest_RunToFatalExit([] {
                 // The flag makes the second thread wait until the owner has its block. Without it
                 // the second thread could get to the high end first.
                 std::atomic<bool> held{false};
                 std::thread owner([&] {
                   ScratchStackBlock block{};
                   ScratchStack_Alloc(&block, 256);
                   held = true;
                   // The owner never returns, so its block stays held while the other thread
                   // allocates.
                   for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
                 });
                 // Destroying a std::thread that is still joinable calls std::terminate, which
                 // would end the process without the expected message.
                 owner.detach();
                 while (!held) std::this_thread::yield();
                 Sys_RunAsThreadSlot(THREAD_CONTEXT_DATABASE, [] {
                   ScratchStackBlock other{};
                   ScratchStack_Alloc(&other, 128);
                 });
               }),
               "ScratchStack: thread [0-9]+ uses the high end while thread [0-9]+ holds blocks there");
}

}  // namespace
