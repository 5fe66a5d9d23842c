// The shader preload through the engine's own start-up: the start-up
// zones' materials are queued as they load, and in the start-up menus'
// frames (no 3D scene) their passes are drawn within the budget until the
// queue is empty. The device takes those draws, every one into the preload
// target; a level's scene frames empty the queue (threads).
#include <gtest/gtest.h>

#include "core/commands/cmd.h"
#include "core/error.h"
#include "client/cl_cinematic.h"
#include "database/db_load_progress.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_shader_upload.h"
#include "renderer/device/r_2d.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

// The device's draws since the frames were last cleared, by the colour
// target bound.
struct DeviceDraws {
  uint32_t intoPreloadTarget = 0;
  uint32_t elsewhere = 0;
  uint32_t droppedInPreloadTarget = 0;  // refused by the device
};

DeviceDraws deviceDraws() {
  DeviceDraws out;
  const GfxRenderTarget* target = R_GetRenderTarget(R_SHADER_UPLOAD_TARGET);
  const uint32_t view = target && target->colourView ? ShimD3D_ObjectId(target->colourView) : 0;
  for (const ShimD3DFrame& frame : ShimD3D_RecentFrames())
    for (uint32_t i = 0; i < frame.draws.size(); ++i) {
      ShimD3DPipelineState s;
      if (!ShimD3D_DrawState(frame, i, &s)) continue;
      if (view == 0 || s.renderTargets[0] != view)
        ++out.elsewhere;
      else if (frame.draws[i].dropped)
        ++out.droppedInPreloadTarget;
      else
        ++out.intoPreloadTarget;
    }
  return out;
}

TEST(ShaderUploadStartup, TheStartUpZonesMaterialsArePreloadedInTheMenus) {
  // The preload may begin in the loading screens the render thread draws
  // while the start-up waits for its zones: the device keeps every frame
  // from the process's start, so that its draws are counted from there.
  ShimD3D_SetFramesKept(64);
  TestRunInStartedEngine([](const TestInstallFolder&) {
    EXPECT_EQ(ShaderUpload_GetProgressReport(), &DB_LoadProgressTrackRatio)
        << "the database's loading progress hears of the preload";
    const ShaderUploadCinematicQuery* cinematic = ShaderUpload_GetCinematicQuery();
    ASSERT_NE(cinematic, nullptr) << "the cinematic playback tells the preload of a start";
    EXPECT_EQ(cinematic->isPending, &R_Cinematic_IsPending);
    EXPECT_EQ(cinematic->isFinished, &R_Cinematic_IsFinished);
    const ShaderUploadProgress before = ShaderUpload_GetProgress();
    EXPECT_GT(before.write, 0u) << "the start-up zones queued their materials";
    // The menus' frames draw no 2D here, so nothing is presented while the
    // preload runs: its calls stay on the device until the frame written
    // below presents them.
    const uint64_t presented = ShimD3D_PresentedFrameCount();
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
    // The built-in materials' 2D technique has state bits, a declaration
    // and device objects, so each of them draws its pass; their lit
    // technique has no declaration and is skipped.
    EXPECT_GT(after.drawsIssued, 0u) << "the start-up content's materials were drawn";
    EXPECT_EQ(after.drawsOffTarget, 0u) << "every preload draw into target 99";
    EXPECT_TRUE(after.geometryCreated);
    // One menu frame with 2D presents what the device recorded.
    const Material* white = R_RegisterMaterial("white", 7);
    ASSERT_NE(white, nullptr);
    R_BeginFrame();
    const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    R_AddCmdDrawStretchPic(0, 0, 64, 64, 0, 0, 1, 1, colour, white);
    R_EndFrame();
    R_SyncRenderThread();
    ASSERT_GT(ShimD3D_PresentedFrameCount(), presented);
    const DeviceDraws draws = deviceDraws();
    EXPECT_EQ(draws.intoPreloadTarget, after.drawsIssued)
        << "the device took every preload draw into the preload target";
    EXPECT_EQ(draws.droppedInPreloadTarget, 0u);
    EXPECT_GT(draws.elsewhere, 0u) << "the menu frame's own draw";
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
