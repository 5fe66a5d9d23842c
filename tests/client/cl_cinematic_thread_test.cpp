// The cinematic thread against the main thread: requests, stops, pauses,
// queues and render frames from the main thread while the thread plays,
// with the waits that hand a request over. The textures are made on the
// recording render device: the thread maps and copies them while the main
// thread binds them and the backend frame's start hands them to the views.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "client/cl_cinematic.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/text/com_parse.h"
#include "platform/win/sys_threads.h"
#include "platform/shim/d3d11/d3d11.h"
#include "renderer/r_cinematic.h"
#include "script/scr_stringlist.h"
#include "support/renderer/test_render_device.h"
#include "support/video/test_video.h"

namespace {

template <typename F>
bool waitFor(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    R_Cinematic_UpdateFrame(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(CinematicThread, RequestsStopsAndPausesWhileThePlayerPlays) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Com_InitParseSessions();
  ScrString_Init();
  Dvar_Init();
  TestInstallFolder install;
  TestVideo_Write(install.path() / "raw" / "video", "loop", {.frames = 20, .rate = 120});
  TestVideo_Write(install.path() / "raw" / "video", "short", {.frames = 3, .rate = 120});
  const uint32_t liveBefore = ShimD3D_LiveObjectCount();
  TestStartRenderDevice();
  const uint64_t errorsBefore = ShimD3D_ErrorCount();
  R_Cinematic_Init();

  // A forced frame waits until the thread has taken the request.
  R_Cinematic_StartPlayback("loop", CINEMATIC_LOOP, 0);
  R_Cinematic_UpdateFrame(1);
  EXPECT_TRUE(R_Cinematic_IsOpen());
  EXPECT_TRUE(waitFor([] { return R_Cinematic_GetCurrentFrame() > 3; }));

  for (int32_t i = 0; i < 200; ++i) {
    switch (i % 8) {
      case 0:
        R_Cinematic_StartPlayback("loop", CINEMATIC_LOOP, static_cast<uint32_t>(i));
        break;
      case 1:
        R_Cinematic_SetPauseState(i % 3 == 0 ? CINEMATIC_PAUSED : CINEMATIC_PLAYING, i % 2 == 0);
        break;
      case 2:
        R_Cinematic_StopPlayback();
        break;
      case 3:
        R_Cinematic_StartPlayback("short", CINEMATIC_SYNC_START, 0);
        break;
      case 4:
        R_Cinematic_Queue("loop", CINEMATIC_LOOP, 0.5f);
        break;
      case 5:
        R_Cinematic_StartQueued();
        break;
      case 6:
        R_Cinematic_StartPlayback("loop:12", CINEMATIC_LOOP, 0);
        break;
      default:
        R_Cinematic_SetPauseState(CINEMATIC_PLAYING, true);
        break;
    }
    R_Cinematic_UpdateFrame(i % 16 == 0 ? 1 : 0);
    R_Cinematic_SyncStart();
    char name[CINEMATIC_NAME_SIZE];
    uint32_t time = 0;
    (void)R_Cinematic_GetPlaying(name, sizeof(name), &time);
    (void)R_Cinematic_IsPlaying();
    (void)R_Cinematic_IsFinished();
    (void)R_Cinematic_GetCurrentTime();
    (void)R_Cinematic_IsActiveForRenderer();
    R_Cinematic_DrawFullscreen();
    R_PublishCinematicImages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(R_GetCinematicTextureCount(), 0) << "the videos were decoded into device textures";

  // The short video ends on its own.
  R_Cinematic_StartPlayback("short", 0, 0);
  R_Cinematic_UpdateFrame(1);
  EXPECT_TRUE(waitFor([] { return R_Cinematic_IsFinished(); }));
  EXPECT_FALSE(R_Cinematic_IsPlaying());

  // A device reset while a video plays goes through the hooks start-up
  // installed: paused meanwhile, the earlier state back afterwards.
  R_Cinematic_StartPlayback("loop", CINEMATIC_LOOP, 0);
  R_Cinematic_UpdateFrame(1);
  R_Cinematic_SetPauseState(CINEMATIC_PAUSED, true);
  R_ResetDevice();
  EXPECT_EQ(R_Cinematic_GetPauseState(), CINEMATIC_PAUSED);
  R_Cinematic_SetPauseState(CINEMATIC_PLAYING, true);
  R_ResetDevice();
  EXPECT_EQ(R_Cinematic_GetPauseState(), CINEMATIC_PLAYING);
  const uint32_t frame = R_Cinematic_GetCurrentFrame();
  EXPECT_TRUE(waitFor([&] { return R_Cinematic_GetCurrentFrame() != frame; })) << "it plays on after the reset";

  R_Cinematic_StopPlayback();
  R_Cinematic_UpdateFrame(1);
  EXPECT_FALSE(R_Cinematic_IsOpen());
  EXPECT_TRUE(waitFor([] { return R_Cinematic_IsIdle(); }));
  R_Cinematic_Shutdown();
  EXPECT_EQ(R_GetCinematicTextureCount(), 0);
  EXPECT_EQ(ShimD3D_ErrorCount(), errorsBefore) << ShimD3D_LastError();
  TestStopRenderDevice();
  EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << ShimD3D_DescribeLiveObjects();
}

}  // namespace
