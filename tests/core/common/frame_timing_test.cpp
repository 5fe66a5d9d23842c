// Frame timing under the virtual clock: the minimum frame time, the budget,
// the clamp and the smoothing, time scaling and its transitions; and the
// event queue.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/com_clock.h"
#include "core/com_events.h"
#include "core/com_dvars.h"
#include "core/com_frame.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/common/test_env.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "core/memory/scratch_stack.h"

namespace {

class FrameTiming : public ::testing::Test {
 protected:
  TestConsoleInput console_;

  void SetUp() override {
    ShimClock_InstallVirtual(1000);
    Sys_ResetClocks();
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    SL_Init();
    ScratchStack_Init();
    Dvar_Init();
    Com_RegisterDvars();
    Com_InitFrameState();
    Com_ResetFrameClock();
  }
  void TearDown() override {
    Sys_ClearEvents();
    Dvar_Shutdown();
    ScrString_ClearUserState();
    ScratchStack_Shutdown();
    Com_ResetDvarRecords();
    ShimClock_UninstallVirtual();
  }

  static void set(const char* name, const char* value) {
    dvar* d = Dvar_FindVar(name);
    ASSERT_NE(d, nullptr) << name;
    Dvar_SetFromString(d, value);
  }

  // The budget and clamp steps of a frame after ms of real time: its length
  // before the server's adjustment and the smoothing.
  static int32_t frameAfter(uint32_t ms) {
    ShimClock_AdvanceMs(ms);
    return Com_ClampFrameMsec(Com_TakeFrameMsec(Com_FrameMinimumMsec()));
  }
};

TEST_F(FrameTiming, MaxFpsSetsTheFrameBudget) {
  struct Case {
    const char* maxfps;
    int32_t minMsec;
  } cases[] = {{"0", 1}, {"1000", 1}, {"300", 3}, {"60", 16}, {"1", 1000}};
  for (const Case& c : cases) {
    set("com_maxfps", c.maxfps);
    Com_ResetFrameClock();
    EXPECT_EQ(frameAfter(0), c.minMsec) << "com_maxfps " << c.maxfps;
    EXPECT_EQ(Com_GetFrameBudgetRemaining(), c.minMsec) << "com_maxfps " << c.maxfps;
    // The budget is recorded, not slept: the clock has not moved.
    EXPECT_EQ(Com_GetFrameState()->lastFrameTime, static_cast<int32_t>(Sys_Milliseconds()) + c.minMsec);
  }
  // A frame longer than its minimum has no budget left.
  set("com_maxfps", "60");
  Com_ResetFrameClock();
  EXPECT_EQ(frameAfter(25), 25);
  EXPECT_EQ(Com_GetFrameBudgetRemaining(), 0);
}

TEST_F(FrameTiming, VerySlowTimeScaleCapsTheFrameRate) {
  set("timescale", "0.01");
  Com_ModifyMsec(10);  // the scale takes effect on the next frame's budget
  EXPECT_FLOAT_EQ(Com_GetFrameState()->effectiveTimeScale, 0.01f);
  EXPECT_EQ(Com_FrameMinimumMsec(), 333);  // 0.01 x 320 = 3 frames per second
}

TEST_F(FrameTiming, LongFramesAreClamped) {
  // No server: a 20 s stall becomes one 5 s frame.
  EXPECT_EQ(frameAfter(20000), 5000);
  // A running server clamps to com_maxFrameTime.
  Dvar_SetBool(Dvar_FindVar("sv_running"), true);
  set("com_maxFrameTime", "100");
  EXPECT_EQ(frameAfter(20000), 100);
}

TEST_F(FrameTiming, SteadyFramesSmoothToTheirLength) {
  // The three staggered accumulators settle within a few frames; from then
  // on every frame reports the 10 ms that passed.
  std::vector<int32_t> msecs;
  for (int i = 0; i < 12; ++i) {
    const int32_t slot = Com_NextFrameSlot();
    int32_t msec = 10;
    float seconds = 0.01f;
    Com_SmoothFrameTime(slot, msec, 1, &msec, &seconds);
    msecs.push_back(msec);
  }
  EXPECT_EQ(msecs, (std::vector<int32_t>{3, 7, 10, 11, 11, 11, 10, 10, 10, 10, 10, 10}));
}

TEST_F(FrameTiming, FramesOverFortyMillisecondsAreNotSmoothed) {
  const int32_t slot = Com_NextFrameSlot();
  int32_t msec = 45;
  float seconds = 0.045f;
  Com_SmoothFrameTime(slot, msec, 1, &msec, &seconds);
  EXPECT_EQ(msec, 45);
  EXPECT_FLOAT_EQ(seconds, 0.045f);
  // The other slots count 40 ms of it.
  EXPECT_EQ(Com_GetFrameState()->msecAccum[slot], 0);
  EXPECT_EQ(Com_GetFrameState()->msecAccum[(slot + 1) % 3], 40);
}

TEST_F(FrameTiming, TimeScaleCarriesTheFraction) {
  set("timescale", "0.5");
  std::vector<uint32_t> scaled;
  for (int i = 0; i < 6; ++i) scaled.push_back(Com_ModifyMsec(3));
  EXPECT_EQ(scaled, (std::vector<uint32_t>{1, 2, 1, 2, 1, 2}));
  // Every scaled frame is at least 1 ms.
  set("timescale", "0.001");
  EXPECT_EQ(Com_ModifyMsec(3), 1u);
}

TEST_F(FrameTiming, FixedTimeModifyMsecReportsItsScale) {
  set("fixedtime", "50");
  EXPECT_EQ(Com_ModifyMsec(25), 50u);
  EXPECT_FLOAT_EQ(Com_GetFrameState()->effectiveTimeScale, 2.0f);
  EXPECT_FLOAT_EQ(Com_GetTimeScale(), 50.0f);
}

TEST_F(FrameTiming, FullTimeScaleIsExactlyOneWhenUnscaled) {
  EXPECT_EQ(Com_GetFullTimeScale(), 1.0f);
  Com_SetUiTimeScale(0.5f);
  set("timescale", "2");
  EXPECT_FLOAT_EQ(Com_GetFullTimeScale(), 1.0f);
  set("com_timescale", "3");
  EXPECT_FLOAT_EQ(Com_GetFullTimeScale(), 3.0f);
  EXPECT_FLOAT_EQ(Com_GetTimeScaleProduct(), 6.0f);
}

TEST_F(FrameTiming, TimeScaleTransitionReachesItsEnd) {
  Com_StartTimeScaleTransition(1.0f, 0.5f, 1000);
  dvar* comTimescale = Dvar_FindVar("com_timescale");
  Com_ModifyMsec(500);
  EXPECT_NEAR(comTimescale->current.value, 0.75f, 1e-5f);
  Com_ModifyMsec(500);
  EXPECT_FLOAT_EQ(comTimescale->current.value, 0.5f);
  Com_ModifyMsec(500);  // ended: stays at its end value
  EXPECT_FLOAT_EQ(comTimescale->current.value, 0.5f);
}

// In a co-op session the peers' clocks must agree, so a transition applies
// its end value at once.
bool g_coopSession = false;
TEST_F(FrameTiming, CoopSessionTakesTheTransitionsEndAtOnce) {
  Com_SetCoopSessionHook([] { return g_coopSession; });
  dvar* comTimescale = Dvar_FindVar("com_timescale");
  g_coopSession = true;
  Com_StartTimeScaleTransition(1.0f, 0.5f, 1000);
  EXPECT_FLOAT_EQ(comTimescale->current.value, 0.5f);
  Com_ModifyMsec(100);  // no transition runs
  EXPECT_FLOAT_EQ(comTimescale->current.value, 0.5f);
  g_coopSession = false;
  Com_StartTimeScaleTransition(0.5f, 1.0f, 1000);
  Com_ModifyMsec(500);
  EXPECT_NEAR(comTimescale->current.value, 0.75f, 1e-5f);
  Com_SetCoopSessionHook(nullptr);
}

TEST_F(FrameTiming, SlowMotionTransition) {
  Com_StartSlowMotionTransition(1.0f, 0.25f, 300);
  EXPECT_NEAR(Com_GetSlowMotionFrameScale(0.1f), 0.075f, 1e-5f);   // scale 0.75
  EXPECT_NEAR(Com_GetSlowMotionFrameScale(0.1f), 0.05f, 1e-5f);    // scale 0.5
  EXPECT_NEAR(Com_GetSlowMotionFrameScale(0.1f), 0.025f, 1e-5f);   // reached 0.25: ends
  EXPECT_NEAR(Com_GetSlowMotionFrameScale(0.1f), 0.025f, 1e-5f);   // idle at 0.25
  EXPECT_FLOAT_EQ(Com_GetSlowMotionFrameScale(0.0f), 0.001f);      // never below 0.001
  Com_ResetTimeScaleTransitions();
  EXPECT_NEAR(Com_GetSlowMotionFrameScale(0.1f), 0.1f, 1e-6f);
}

// ---------------------------------------------------------------------------
// Event queue

class EventQueue : public FrameTiming {};

char* dupLine(const char* s) {
  char* p = static_cast<char*>(std::malloc(std::strlen(s) + 1));
  std::strcpy(p, s);
  return p;
}

TEST_F(EventQueue, FullQueueDropsTheOldest) {
  for (int32_t i = 0; i < MAX_QUED_EVENTS + 1; ++i) Sys_QueEvent(0, SE_KEY, i, 1, 0, nullptr);
  SysEvent ev = Sys_GetEvent();
  EXPECT_EQ(ev.type, SE_KEY);
  EXPECT_EQ(ev.value, 1);  // event 0 was lost
  int32_t count = 1;
  while (Sys_GetEvent().type != SE_NONE) ++count;
  EXPECT_EQ(count, MAX_QUED_EVENTS);
}

TEST_F(EventQueue, DroppedEventsFreeTheirData) {
  // Leak checking (sanitizer build) catches a dropped line that is not freed.
  for (int32_t i = 0; i < MAX_QUED_EVENTS + 10; ++i)
    Sys_QueEvent(0, SE_CONSOLE, 0, 0, 4, dupLine("abc"));
  Sys_ClearEvents();
  EXPECT_EQ(Sys_GetEvent().type, SE_NONE);
}

TEST_F(EventQueue, TimeZeroMeansNow) {
  Sys_QueEvent(0, SE_CHAR, 'a', 0, 0, nullptr);
  Sys_QueEvent(7, SE_CHAR, 'b', 0, 0, nullptr);
  EXPECT_EQ(Sys_GetEvent().time, Sys_Milliseconds());
  EXPECT_EQ(Sys_GetEvent().time, 7u);
}

// What the event loop hands on: keys and characters to the client, console
// lines to the command buffer as one line each, and, once the queue is empty
// and no server runs, the scratch block for the network packets.
struct Delivered {
  std::vector<std::string> client;
  std::vector<int32_t> packetBlocks;
};
Delivered* g_delivered;

TEST_F(EventQueue, EventsGoToTheClientTheCommandBufferAndTheServer) {
  Delivered delivered;
  g_delivered = &delivered;
  Cbuf_Init();
  Com_SetEventClientHooks(
      {[](int32_t client, int32_t key, int32_t down, uint32_t time) {
         g_delivered->client.push_back("key " + std::to_string(client) + " " + std::to_string(key) + " " +
                                       std::to_string(down) + " " + std::to_string(time));
       },
       [](int32_t client, int32_t key) {
         g_delivered->client.push_back("char " + std::to_string(client) + " " + std::to_string(key));
       }});
  Com_SetNetworkPacketHook([](uint8_t* block, int32_t size) {
    EXPECT_NE(block, nullptr);
    g_delivered->packetBlocks.push_back(size);
  });

  Sys_QueEvent(40, SE_KEY, 'w', 1, 0, nullptr);
  Sys_QueEvent(41, SE_CHAR, 'w', 0, 0, nullptr);
  Sys_QueEvent(42, SE_CONSOLE, 0, 0, 9, dupLine("set a 1"));
  Com_EventLoop();
  EXPECT_EQ(delivered.client, (std::vector<std::string>{"key 0 119 1 40", "char 0 119"}));
  char queued[64];
  const int32_t length = Cbuf_GetText(0, queued, sizeof(queued));
  EXPECT_EQ(std::string(queued, static_cast<size_t>(length)), "set a 1\n");
  EXPECT_EQ(delivered.packetBlocks, (std::vector<int32_t>{NETWORK_PACKET_BLOCK_SIZE}));

  // With the local server running it reads its own packets.
  Dvar_SetBool(Dvar_FindVar("sv_running"), true);
  Com_EventLoop();
  EXPECT_EQ(delivered.packetBlocks.size(), 1u);

  Com_SetEventClientHooks({});
  Com_SetNetworkPacketHook(nullptr);
  Cbuf_Init();
  g_delivered = nullptr;
}

TEST_F(EventQueue, UnknownEventTypeIsFatal) {
  Sys_QueEvent(0, 9, 0, 0, 0, nullptr);
  try {
    Com_EventLoop();
    FAIL() << "no error raised";
  } catch (const ComErrorUnwind& e) {
    EXPECT_EQ(e.code, ERR_FATAL);
    EXPECT_STREQ(Com_GetErrorText(), "\x1f" "Com_EventLoop: bad event type 9");
  }
}

}  // namespace

namespace {

TEST_F(FrameTiming, TimerMeasuresTheTimeStampRate) {
  Sys_InitTimer();
  const double secondsPerTick = 1.0 / static_cast<double>(ShimClock_VirtualTimeStampRate);
  EXPECT_NEAR(Sys_MsecPerTick(), secondsPerTick * 1e3, secondsPerTick * 1e3 * 1e-6);
  EXPECT_NEAR(Sys_UsecPerTick(), secondsPerTick * 1e6, secondsPerTick * 1e6 * 1e-6);
  // The microsecond clock follows the time stamps from the first reading.
  const uint64_t before = Sys_Microseconds();
  ShimClock_AdvanceUs(2500);
  EXPECT_NEAR(static_cast<double>(Sys_Microseconds() - before), 2500.0, 1.0);
}

// On the processor's own counter: the measured rate agrees with one taken
// around the whole measurement, and a counter that ticks through sleep
// states is measured asleep: the quarter second costs no processor time.
TEST_F(FrameTiming, TimerMeasuresTheRealRateAsleep) {
  ShimClock_UninstallVirtual();
  timespec cpuStart{}, cpuEnd{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
  // The wall clock and the stamp read as one moment: a preemption between
  // the two reads (a loaded machine) would count on one side only.
  using Clock = std::chrono::steady_clock;
  auto readPair = [](Clock::time_point* wall, uint64_t* tsc) {
    for (int attempt = 0;; ++attempt) {
      const Clock::time_point before = Clock::now();
      *tsc = ShimClock_TimeStamp();
      const Clock::time_point after = Clock::now();
      *wall = before + (after - before) / 2;
      if (after - before <= std::chrono::microseconds(20) || attempt == 15) return;
    }
  };
  Clock::time_point wallStart, wallEnd;
  uint64_t tscStart = 0, tscEnd = 0;
  readPair(&wallStart, &tscStart);
  Sys_InitTimer();
  readPair(&wallEnd, &tscEnd);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnd);

  const double wallUs = std::chrono::duration<double, std::micro>(wallEnd - wallStart).count();
  EXPECT_GE(wallUs, 250000.0);
  EXPECT_NEAR(Sys_UsecPerTick() * static_cast<double>(tscEnd - tscStart) / wallUs, 1.0, 0.01);
  if (ShimClock_TimeStampIsInvariant()) {
    const double cpuSeconds = static_cast<double>(cpuEnd.tv_sec - cpuStart.tv_sec) +
                              static_cast<double>(cpuEnd.tv_nsec - cpuStart.tv_nsec) * 1e-9;
    EXPECT_LT(cpuSeconds, 0.05);
  }
}

}  // namespace
