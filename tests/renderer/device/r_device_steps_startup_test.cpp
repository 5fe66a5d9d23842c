// The device code's calls into the render backend through the engine's own
// start-up and quit: Com_Init makes the backend's code inputs and built-in
// materials once, then the state objects, the render targets, the
// hemispherical AO's resources, the model lighting images and the skinning
// buffers (made for real), in that order; registration's end lets the
// render thread run; a video restart keeps the device and makes none of them again; the quit
// releases them. No vendor extension is opened. The test level's frames
// raise no device error (threads).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/calllog.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/db_public.h"
#include "platform/shim/d3d11/d3d11.h"
#include "q7sp/test_engine.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "renderer/back/model/r_skinning.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_frame_start.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_state_objects.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

std::vector<std::string> only(const std::vector<std::string>& log, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& line : log)
    if (std::find(names.begin(), names.end(), line) != names.end()) out.push_back(line);
  return out;
}

TEST(DeviceStepsInEngine, StartUpAndQuitCallTheBackendsStepsInTheirOrder) {
  const std::vector<std::string> startSteps = {
      "R_InitBuiltinMaterials",  "R_CreateRasterizerAndDepthStates",
      "R_CreateBackendTargets",   "R_CreateHemiAoResources", "R_CreateParticleCloudBuffers",
      "R_InitModelLightingImages", "R_InitSkinningBuffers"};
  const std::vector<std::string> quitSteps = {"R_ReleaseBackendTargets", "R_ReleaseHemiAoResources",
                                              "R_ReleaseSkinningBuffers", "R_ReleaseModelLightingImages"};
  const std::vector<std::string> vendor = {"R_OpenAmdExtension", "R_ReleaseAmdExtension"};
  std::vector<std::string> all = startSteps;
  all.insert(all.end(), quitSteps.begin(), quitSteps.end());
  all.insert(all.end(), vendor.begin(), vendor.end());
  std::vector<std::string> atStart;
  CallLog_Clear();
  CallLog_Enable(true);
  TestRunInStartedEngine([&](const TestInstallFolder&) {
    atStart = only(CallLog_Entries(), all);
    EXPECT_TRUE(R_IsRenderThreadStarted());
    EXPECT_TRUE(R_IsRendererStarted());
    for (const char* name : {"r_nvidiaGPU", "r_multiGPU", "r_amdGPU"}) EXPECT_FALSE(Dvar_GetBoolByName(name)) << name;
    // What the steps made is there for the backend.
    for (int32_t i = 0; i < R_RASTERIZER_STATE_COUNT; ++i) EXPECT_NE(R_GetRasterizerState(i), nullptr) << i;
    EXPECT_NE(R_GetDefaultDepthStencilState(), nullptr);
    EXPECT_NE(R_GetDynamicBuffers()->instanceTransforms, nullptr);
    EXPECT_NE(R_GetDynamicBuffers()->instanceLighting, nullptr);
    EXPECT_EQ(R_SetSliResourceHint(R_GetCreatedDevice(), R_GetDynamicBuffers()->instanceTransforms), 1);
    EXPECT_NE(R_GetSkinningBuffers()->dualQuats, nullptr);
    EXPECT_NE(R_GetSkinningBuffers()->tensionUavs[R_SKINNING_TENSION_SLOTS - 1], nullptr);
    // A video restart keeps the device: nothing of it is made again.
    const size_t before = CallLog_Entries().size();
    Cbuf_ExecuteText(0, 0, "vid_restart\n");
    DB_SyncZoneLoads();
    std::vector<std::string> restart = CallLog_Entries();
    restart.erase(restart.begin(), restart.begin() + std::min(before, restart.size()));
    EXPECT_EQ(only(restart, all), std::vector<std::string>()) << "made again at the video restart";

    // The test level's frames: no call the device refuses or reports, the
    // materials its zones brought sorted by a frame's start, and each
    // presented frame counted.
    const uint64_t errors = ShimD3D_ErrorCount();
    const uint64_t presented = ShimD3D_PresentedFrameCount();
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    for (int i = 0; i < 20; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    R_SyncRenderThread();
    EXPECT_EQ(ShimD3D_ErrorCount(), errors) << ShimD3D_LastError();
    EXPECT_FALSE(R_MaterialSortPending());
    EXPECT_GT(ShimD3D_PresentedFrameCount(), presented);
    ShimD3DFrame frame;
    ASSERT_TRUE(ShimD3D_LastFrame(&frame));
    const ShimD3DFrameCounts counts = ShimD3D_CountFrame(frame);
    EXPECT_EQ(counts.draws, frame.draws.size());
    EXPECT_GT(counts.liveObjects, 0u);
  });
  CallLog_Enable(false);
  EXPECT_EQ(atStart, startSteps) << "each start-up step once, in order, and no vendor extension";
  std::vector<std::string> seen = only(CallLog_Entries(), all);
  ASSERT_GE(seen.size(), startSteps.size());
  seen.erase(seen.begin(), seen.begin() + std::ptrdiff_t(startSteps.size()));
  EXPECT_EQ(seen, quitSteps) << "the quit releases them, in the release order";
  EXPECT_EQ(R_GetSkinningBuffers()->dualQuats, nullptr);
  CallLog_Clear();
}

}  // namespace
