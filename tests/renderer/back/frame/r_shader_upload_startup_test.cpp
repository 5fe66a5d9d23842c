// The shader preload through the engine's own start-up: the start-up
// zones' materials are queued as they load, and in the start-up menus'
// frames (no 3D scene) they are walked within the budget until the queue
// is empty, every draw into the preload target; a level's scene frames
// empty the queue (threads).
#include <gtest/gtest.h>

#include "core/commands/cmd.h"
#include "core/error.h"
#include "client/cl_cinematic.h"
#include "database/db_load_progress.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/frame/r_shader_upload.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

TEST(ShaderUploadStartup, TheStartUpZonesMaterialsArePreloadedInTheMenus) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    EXPECT_EQ(ShaderUpload_GetProgressReport(), &DB_LoadProgressTrackRatio)
        << "the database's loading progress hears of the preload";
    const ShaderUploadCinematicQuery* cinematic = ShaderUpload_GetCinematicQuery();
    ASSERT_NE(cinematic, nullptr) << "the cinematic playback tells the preload of a start";
    EXPECT_EQ(cinematic->isPending, &R_Cinematic_IsPending);
    EXPECT_EQ(cinematic->isFinished, &R_Cinematic_IsFinished);
    const ShaderUploadProgress before = ShaderUpload_GetProgress();
    EXPECT_GT(before.write, 0u) << "the start-up zones queued their materials";
    int frames = 0;
    for (; frames < 200 && !ShaderUpload_IsDone(); ++frames) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      R_SyncRenderThread();
    }
    EXPECT_TRUE(ShaderUpload_IsDone()) << "after " << frames << " frames";
    EXPECT_LE(frames, 20);
    const ShaderUploadProgress after = ShaderUpload_GetProgress();
    // (The start-up content's materials carry placeholder passes without
    // state bits or vertex declarations: they are walked and skipped.)
    EXPECT_EQ(after.drawsOffTarget, 0u) << "every preload draw into target 99";
    EXPECT_TRUE(after.geometryCreated);
    // A level's frames draw a 3D scene: what its zone queued is dropped.
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    for (int i = 0; i < 10; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    R_SyncRenderThread();
    EXPECT_TRUE(ShaderUpload_IsDone());
    EXPECT_EQ(ShaderUpload_GetProgress().write, 0u) << "reset by the scene frames";
  });
}

}  // namespace
