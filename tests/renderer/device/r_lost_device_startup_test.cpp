// Lost-device recovery through the engine's own start-up and the test
// level on the recording device: after a presentation that loses the
// device, the world's GPU objects made in code (the static models'
// constant buffers) are made again from what the world keeps, the world
// and its static models are drawn again with them, and the fast file's
// world geometry is still the one drawn; the message pump at the event
// loop recovers a loss by itself (threads). One engine case a binary: each
// starts the whole engine.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_window.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/draw/r_draw_routines.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_static_models.h"
#include "renderer/back/model/r_model_lighting.h"
#include "renderer/device/r_lost_device.h"
#include "renderer/front/r_world.h"
#include "renderer/r_public.h"
#include "support/server/test_level_content.h"

namespace {

struct Runs {
  std::mutex lock;
  std::set<uint32_t> firstIndices;
};
Runs& runs() {
  static Runs r;
  return r;
}
void recordRun(const GfxRoutineDraw& d) {
  if (std::string(d.routine) != "world run") return;
  std::lock_guard<std::mutex> hold(runs().lock);
  runs().firstIndices.insert(d.baseIndex);
}

void frames(int count) {
  for (int i = 0; i < count; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
}

// What the last presented frame drew: the world runs' first indices taken
// by indexed draws from the world's index buffer, and the static models
// drawn with a constant buffer of the given set at vertex slot 0.
struct Drawn {
  std::set<uint32_t> worldStarts;
  std::set<uint32_t> staticModels;
};
Drawn lastFrameDraws(ID3D11Buffer* worldIndices, const std::map<uint32_t, uint32_t>& modelOfBuffer) {
  Drawn out;
  const std::vector<ShimD3DFrame> recent = ShimD3D_RecentFrames();
  if (recent.empty()) return out;
  const ShimD3DFrame& last = recent.back();
  for (size_t k = 0; k < last.draws.size(); ++k) {
    const ShimD3DDrawRecord& d = last.draws[k];
    if (d.kind != SHIM_D3D_DRAW_INDEXED || d.dropped) continue;
    ShimD3DPipelineState state{};
    if (!ShimD3D_DrawState(last, uint32_t(k), &state)) continue;
    if (worldIndices && state.indexBuffer == ShimD3D_ObjectId(worldIndices)) out.worldStarts.insert(d.start);
    const auto it = modelOfBuffer.find(state.stages[SHIM_D3D_STAGE_VS].constantBuffers[0]);
    if (it != modelOfBuffer.end()) out.staticModels.insert(it->second);
  }
  return out;
}

std::map<uint32_t, uint32_t> constantBufferIds() {
  std::map<uint32_t, uint32_t> ids;
  const GfxStaticModelDrawData* data = R_GetStaticModelDrawData();
  for (uint32_t i = 0; i < data->instanceCount; ++i)
    if (data->constantsA[i]) ids[ShimD3D_ObjectId(data->constantsA[i])] = i;
  return ids;
}

#if ENGINE_CASE == 1
TEST(LostDeviceInEngine, TheWorldAndItsStaticModelsAreDrawnAgainAfterARecovery) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    // Model 0 carries subdivision data: without subdivision its static
    // models draw in the plain streams, each with its own constants.
    Dvar_SetBoolByName("r_subdiv", false);
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    frames(6);
    R_SyncRenderThread();
    ID3D11Buffer* vertices = nullptr;
    ID3D11Buffer* second = nullptr;
    ID3D11Buffer* indices = nullptr;
    R_GetWorldGeometryBuffers(&vertices, &second, &indices);
    ASSERT_NE(indices, nullptr);
    const uint32_t indexBufferId = ShimD3D_ObjectId(indices);
    const std::map<uint32_t, uint32_t> before = constantBufferIds();
    ASSERT_EQ(before.size(), size_t(TEST_LEVEL_WORLD_STATIC_MODELS));
    const Drawn drawnBefore = lastFrameDraws(indices, before);
    ASSERT_FALSE(drawnBefore.worldStarts.empty()) << "the world draws before the loss";
    ASSERT_FALSE(drawnBefore.staticModels.empty()) << "static models draw before the loss";

    const uint32_t recoveries = R_GetDeviceRecoveryCount();
    ShimD3D_FailCall(SHIM_D3D_CALL_PRESENT, 0, DXGI_ERROR_DEVICE_REMOVED);
    for (int i = 0; i < 100 && R_GetDeviceRecoveryCount() == recoveries; ++i) frames(1);
    ASSERT_EQ(R_GetDeviceRecoveryCount(), recoveries + 1);
    EXPECT_FALSE(R_IsDeviceLost());
    frames(6);
    R_SyncRenderThread();

    // The constant buffers were made again: new objects, each holding what
    // the old one held, and the drawing data names them.
    const GfxStaticModelDrawData* data = R_GetStaticModelDrawData();
    ASSERT_EQ(data->instanceCount, uint32_t(TEST_LEVEL_WORLD_STATIC_MODELS));
    const std::map<uint32_t, uint32_t> after = constantBufferIds();
    ASSERT_EQ(after.size(), before.size()) << "every static model has its buffer again";
    for (const auto& [id, model] : after) {
      EXPECT_EQ(before.count(id), 0u) << "static model " << model << " kept a buffer of the lost device";
      EXPECT_EQ(data->constantsA[model], R_GetStaticModelConstantBuffer(model, 0)) << model;
      EXPECT_EQ(data->constantsB[model], R_GetStaticModelConstantBuffer(model, 1)) << model;
      ASSERT_NE(data->constantsB[model], nullptr) << model;
    }
    // The world still draws from the fast file's geometry, its runs as
    // before, and the static models with their new buffers.
    R_GetWorldGeometryBuffers(&vertices, &second, &indices);
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(ShimD3D_ObjectId(indices), indexBufferId);
    runs().firstIndices.clear();
    R_SetRoutineDrawTrace(recordRun);
    frames(1);
    R_SyncRenderThread();
    R_SetRoutineDrawTrace(nullptr);
    const Drawn drawnAfter = lastFrameDraws(indices, after);
    EXPECT_FALSE(drawnAfter.worldStarts.empty()) << "the world is not drawn after the recovery";
    {
      std::lock_guard<std::mutex> hold(runs().lock);
      EXPECT_FALSE(runs().firstIndices.empty());
      for (uint32_t start : runs().firstIndices)
        EXPECT_TRUE(drawnAfter.worldStarts.count(start)) << "world run from index " << start << " not issued";
    }
    EXPECT_FALSE(drawnAfter.staticModels.empty()) << "no static model drawn with its new constants";
    EXPECT_EQ(drawnAfter.staticModels, drawnBefore.staticModels) << "the same static models draw from the same view";
    EXPECT_TRUE(Dvar_GetBoolByName("sv_running"));
  });
}

#endif

#if ENGINE_CASE == 2
// The window message pump at the event loop (no wait around it) recovers
// the device by itself, with the backend's bindings let go; the frames that
// follow present again.
TEST(LostDeviceInEngine, TheMessagePumpAtTheEventLoopRecoversALoss) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    frames(4);
    R_SyncRenderThread();
    const uint32_t recoveries = R_GetDeviceRecoveryCount();
    ASSERT_NE(R_GetImmediateDeviceState()->vertexShader, nullptr) << "the frames drew";
    R_MarkDeviceLost();
    EXPECT_FALSE(Sys_PumpMessages()) << "the pump answers that this frame's work is skipped";
    EXPECT_EQ(R_GetDeviceRecoveryCount(), recoveries + 1) << "the pump recovered";
    // The shaders were made again: nothing the backend believes bound is
    // left from before.
    EXPECT_EQ(R_GetImmediateDeviceState()->vertexShader, nullptr);
    EXPECT_EQ(R_GetImmediateDeviceState()->pixelShader, nullptr);
    EXPECT_FALSE(R_IsDeviceLost());
    EXPECT_TRUE(Sys_PumpMessages());
    const uint64_t presented = ShimD3D_PresentedFrameCount();
    frames(4);
    R_SyncRenderThread();
    EXPECT_GT(ShimD3D_PresentedFrameCount(), presented);
    EXPECT_EQ(R_GetDeviceRecoveryCount(), recoveries + 1) << "one loss, one recovery";
  });
}

#endif

}  // namespace
