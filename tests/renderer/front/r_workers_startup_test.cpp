// The worker threads through the engine's start-up on a four-processor
// machine, and the test level's physics commands on them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "physics/engine/phys_world.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/threads.h"
#include "platform/win/sys_threads.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_workers.h"

namespace {

TEST(WorkerThreadsStartup, FourProcessorsMakeEightSuspendedWorkersAndRunTwo) {
  ShimProcess_SetAffinityMaskForTest(0xF);
  TestRunInStartedEngine([](const TestInstallFolder&) {
    EXPECT_EQ(Sys_GetCpuCount(), 4);
    EXPECT_EQ(R_GetWorkerThreadCount(), 8);
    for (int32_t i = 0; i < R_WORKER_THREAD_COUNT; ++i) {
      SCOPED_TRACE(i);
      ShimThread* thread = Sys_GetThreadHandle(THREAD_CONTEXT_WORKER0 + i);
      ASSERT_NE(thread, nullptr);
      EXPECT_EQ(ShimThread_GetSuspendCount(thread) == 0, i < 2);
    }
    EXPECT_TRUE(Dvar_GetBoolByName("r_smp_worker_thread1"));
    EXPECT_FALSE(Dvar_GetBoolByName("r_smp_worker_thread2"));

    // The level's frames queue physics on queue 0: each frame's screen
    // refresh first drains what the frame before queued, so at most the
    // frame's own run is left. Who runs a command is the scheduler's
    // choice (a waiting main thread runs it too), so the frames alone
    // prove nothing about the workers.
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_TRUE(Phys_WorldExists(PHYS_ID_RAGDOLLS));
    for (int i = 0; i < 40; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      EXPECT_LE(R_GetWorkerCmdQueue(WRKCMD_PHYSICS)->pendingCount.load(), 1);
    }
    Phys_WaitForWorkerCmds();
    const int32_t stepped = Phys_GetCurTime(PHYS_ID_RAGDOLLS);
    EXPECT_GT(stepped, 0);

    // With nothing else taking commands, only a running worker can take
    // this one.
    const uint32_t before = R_GetWorkerThreadRunCount(WRKCMD_PHYSICS);
    Phys_QueueRunToTime(PHYS_ID_RAGDOLLS, stepped + 100);
    for (int i = 0; i < 10000 && R_GetWorkerThreadRunCount(WRKCMD_PHYSICS) == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(R_GetWorkerThreadRunCount(WRKCMD_PHYSICS), before);
    Phys_WaitForWorkerCmds();
    EXPECT_EQ(Phys_GetCurTime(PHYS_ID_RAGDOLLS), stepped + 100);
  });
  ShimProcess_SetAffinityMaskForTest(0);
}

}  // namespace
