// Cinematics in the started engine: start-up starts the cinematic thread,
// the backend frame's cinematic update hands requests over, a video plays
// to its end, and loading the test level plays the loading movie that
// "video/cin_levels.txt" of the built-in content names for it; a level save
// records the playing cinematic and its load keeps it to start later.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "client/cl_cinematic.h"
#include "client/cl_connection.h"
#include "client/cl_public.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/error.h"
#include "game/g_save.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/device/r_image.h"
#include "renderer/r_cinematic.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "support/video/test_video.h"

namespace {

// Common frames until the condition holds; real time bounds the wait.
template <typename F>
bool framesUntil(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    ShimClock_AdvanceMs(16);
    Com_Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The player's per-frame update runs where the backend frame begins, on
// the thread that executes it. The video is watched there, just before the
// update takes the frame's request: a stop the client frame asked for is
// handed over in that same update, which may come before the common frame
// returns, and the thread closes the video at once; a look between common
// frames may come after the close.
struct Watch {
  std::atomic<uint32_t> lastFrame{0};
  std::atomic<bool> viewsGotDeviceTexture{false};
};
Watch g_watch;
RCinematicHooks g_installed{};

void watchingUpdate(int32_t force) {
  if (R_Cinematic_IsOpen()) {
    const uint32_t frame = R_Cinematic_GetCurrentFrame();
    uint32_t seen = g_watch.lastFrame.load();
    while (frame > seen && !g_watch.lastFrame.compare_exchange_weak(seen, frame)) {
    }
  }
  // The planes are textures of the render device, handed to the views by
  // the last backend frame.
  GfxImage* views[R_CINEMATIC_IMAGE_COUNT];
  R_GetPublishedCinematicImages(views);
  const GfxImage* y = R_GetCinematicImage(R_CINEMATIC_IMAGE_Y);
  if (y && y->texture && y->view && R_GetCinematicTextureCount() > 0 && views[R_CINEMATIC_IMAGE_Y] == y)
    g_watch.viewsGotDeviceTexture = true;
  g_installed.updateFrame(force);
}

// The hooks start-up installed, with the watch in front of the update.
void watchThePlayer() {
  const HookRecordRegistration* record = Hook_FindRecord("RCinematicHooks");
  ASSERT_NE(record, nullptr);
  g_installed = *static_cast<const RCinematicHooks*>(record->read());
  ASSERT_NE(g_installed.updateFrame, nullptr) << "start-up installs the player's update";
  RCinematicHooks watched = g_installed;
  watched.updateFrame = watchingUpdate;
  R_SetCinematicHooks(&watched);
}

std::string playing() {
  char name[CINEMATIC_NAME_SIZE] = {};
  uint32_t time = 0;
  return R_Cinematic_GetPlaying(name, sizeof(name), &time) ? name : "";
}

TEST(CinematicInEngine, PlaysAVideoAndTheLoadingMovieOfALevel) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    ASSERT_NE(Sys_GetThreadHandle(THREAD_CONTEXT_CINEMATIC), nullptr) << "start-up starts the cinematic thread";
    const auto videos = install.path() / "raw" / "video";
    // The videos play at the virtual clock's pace, 16 ms a common frame: at
    // 120 frames a second a frame or two of video comes in each common
    // frame, so that the cases stay short where drawing the full-screen
    // video is slow (the sanitizers).
    TestVideo_Write(videos, "testvideo", {.frames = 8, .rate = 120});
    // Start-up queues the intro chain; it ends at once on an install
    // without those videos, and the client is back at the menu.
    ASSERT_TRUE(framesUntil([] {
      return !CL_GetCinematicChainEntry() && CL_GetConnectionState(0) == CA_DISCONNECTED && !CIN_IsPlayingOrPending();
    }));
    // "cinematic" takes the client to its cinematic state, plays the video
    // and returns when it has finished; the frames are watched on the way.
    ASSERT_NO_FATAL_FAILURE(watchThePlayer());
    Cbuf_ExecuteText(0, 0, "cinematic testvideo\n");
    EXPECT_EQ(CL_GetConnectionState(0), CA_CINEMATIC);
    EXPECT_TRUE(framesUntil([] { return CL_GetConnectionState(0) == CA_DISCONNECTED; }));
    EXPECT_EQ(g_watch.lastFrame.load(), 8u) << "the video played to its end";
    EXPECT_TRUE(g_watch.viewsGotDeviceTexture.load());
    // The end stops the playback; the thread closes it at its next pass.
    EXPECT_TRUE(framesUntil([] { return !CIN_IsPlayingOrPending(); }));
    EXPECT_EQ(playing(), "");

    TestVideo_Write(videos, "load_test_level", {.frames = 12, .rate = 120});
    g_watch.lastFrame = 0;
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running"));
    // Once play runs, the HUD frame stops a finished cinematic.
    EXPECT_TRUE(framesUntil([] {
      return g_watch.lastFrame.load() == 12u || (R_Cinematic_IsOpen() && R_Cinematic_IsFinished());
    }));
    EXPECT_EQ(g_watch.lastFrame.load(), 12u) << "the level's own movie played";
    R_Cinematic_StopPlayback();
    EXPECT_TRUE(framesUntil([] { return !R_Cinematic_IsOpen(); }));

    // A level save records the playing cinematic; loading the save keeps it
    // to start once play begins.
    EXPECT_FALSE(R_Cinematic_StartDeferred()) << "nothing restored yet";
    R_Cinematic_StartPlayback("testvideo", CINEMATIC_LOOP, 0);
    ASSERT_TRUE(framesUntil([] { return playing() == "testvideo"; }));
    SV_WaitServer();
    ASSERT_GE(SV_QueueSaveRequest("cinematic_save", "Cinematic", "", 1, 0, true), 0);
    ASSERT_TRUE(SV_ProcessSaveRequests());
    ASSERT_TRUE(SaveGame_Commit());
    R_Cinematic_StopPlayback();
    EXPECT_TRUE(framesUntil([] { return !R_Cinematic_IsOpen(); }));
    Cbuf_ExecuteText(0, 0, "loadgame cinematic_save\n");
    for (int32_t i = 0; i < 4; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
    }
    SV_WaitServer();
    ASSERT_STREQ(Com_GetErrorText(), "");
    EXPECT_STREQ(G_GetSaveToLoad(), "save/cinematic_save.svg");
    R_Cinematic_StopPlayback();
    EXPECT_TRUE(framesUntil([] { return !R_Cinematic_IsOpen(); }));
    ASSERT_TRUE(R_Cinematic_StartDeferred()) << "the save's cinematic waits to start";
    EXPECT_TRUE(framesUntil([] { return playing() == "testvideo"; }));
    EXPECT_FALSE(R_Cinematic_StartDeferred()) << "it starts once";
    R_Cinematic_StopPlayback();
    EXPECT_TRUE(framesUntil([] { return !R_Cinematic_IsOpen(); }));
    R_SetCinematicHooks(&g_installed);
  });
}

}  // namespace
