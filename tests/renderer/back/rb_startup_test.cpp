// The render thread through the engine's own start-up: every common frame's
// record is issued (handed over early, counted by the frame limiter),
// executed once on the render thread, and presented
// on the recording device; with r_smp_backend off the same frames run on the main
// thread, and setting it again hands them back.
#include <gtest/gtest.h>

#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/back/frame/rb_present.h"
#include "renderer/back/frame/rb_thread.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/r_backend.h"
#include "renderer/r_cinematic.h"
#include "renderer/r_public.h"

namespace {

struct Counts {
  uint32_t executed, offThread, rendererFrames;
  uint64_t presented;
  uint32_t early, limited, unpresented, timedPresents, cinematicUpdates;
};
Counts now() {
  R_SyncRenderThread();
  const RGpuFrameCounters gpu = R_GetGpuFrameCounters();
  return {R_GetBackendFramesExecuted(), R_GetBackendFramesExecutedOffThread(), R_GetFrameCount(),
          ShimD3D_PresentedFrameCount(), R_GetFramesHandedOverEarly(), gpu.issued, gpu.issued - gpu.presented,
          R_GetPresentTimes().count, R_GetCinematicTextureUpdateCount()};
}

void runFrames(int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
  }
}

TEST(RenderThreadInEngine, TwoHundredFramesRunOnTheRenderThreadAndWithoutTheSmpBackendOnTheMainThread) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    ASSERT_TRUE(R_IsRenderThreadStarted());
    EXPECT_FALSE(R_IsRenderThreadPaused()) << "registration ended: the render thread owns the device";
    EXPECT_FALSE(R_HoldsDeviceLock());
    runFrames(2);  // the full-screen state settles
    const Counts before = now();
    runFrames(200);
    const Counts threaded = now();
    const uint32_t frames = threaded.rendererFrames - before.rendererFrames;
    EXPECT_GE(frames, 200u) << "every common frame refreshes the screen";
    EXPECT_EQ(threaded.executed - before.executed, frames) << "each record executed once";
    EXPECT_EQ(threaded.offThread, before.offThread) << "all of them on the render thread";
    EXPECT_EQ(threaded.presented - before.presented, uint64_t(frames)) << "and presented";
    EXPECT_FALSE(R_IsFrameOpen());
    // The screen refresh issues each frame before its end: with the zone
    // loads applied the render thread takes it early; the limiter counted
    // every one, and each present was timed and settled it.
    EXPECT_EQ(threaded.early - before.early, frames) << "handed over early";
    EXPECT_EQ(threaded.limited - before.limited, frames) << "counted by the frame limiter";
    EXPECT_EQ(threaded.unpresented, 0u);
    EXPECT_EQ(threaded.timedPresents - before.timedPresents, frames);
    EXPECT_EQ(threaded.cinematicUpdates - before.cinematicUpdates, frames) << "the cinematic update of each frame";

    Dvar_SetBoolByName("r_smp_backend", false);
    runFrames(200);
    const Counts onMain = now();
    const uint32_t mainFrames = onMain.rendererFrames - threaded.rendererFrames;
    EXPECT_EQ(onMain.executed - threaded.executed, mainFrames);
    EXPECT_EQ(onMain.offThread - threaded.offThread, mainFrames) << "the main thread executed them";
    EXPECT_EQ(onMain.presented - threaded.presented, uint64_t(mainFrames));
    EXPECT_TRUE(R_IsRenderThreadPaused());
    EXPECT_EQ(onMain.early, threaded.early) << "no hand-over without the render thread";
    EXPECT_EQ(onMain.limited - threaded.limited, mainFrames);
    EXPECT_EQ(onMain.unpresented, 0u);
    EXPECT_EQ(onMain.cinematicUpdates - threaded.cinematicUpdates, mainFrames);

    Dvar_SetBoolByName("r_smp_backend", true);
    runFrames(20);
    const Counts back = now();
    EXPECT_EQ(back.offThread, onMain.offThread) << "threaded again";
    EXPECT_FALSE(R_IsRenderThreadPaused());
    EXPECT_EQ(back.presented - onMain.presented, uint64_t(back.rendererFrames - onMain.rendererFrames));
  });
}

}  // namespace
