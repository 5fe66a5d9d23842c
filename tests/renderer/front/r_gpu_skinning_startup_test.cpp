// The test level's animated model skinned by compute passes through the
// engine's start-up: with r_useComputeSkinning set, the description of its
// processor-skinned surface queues a skinning record into the frame's
// compute command list instead of the "skin model" job, the backend runs
// it, and the surface still reaches the camera's opaque region. Turning the
// dvar off hands the surface back to the processor on the next frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/records/db_records.h"
#include "level_writer.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/draw/r_compute_context.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/model/r_skinning.h"
#include "renderer/back/model/r_subdiv_compute.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_xmodel_surfs.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

void runFrames(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
  SV_WaitServer();
}

bool isAnimModel(const DObj* obj) {
  const XModel* model = obj && DObjGetNumModels(obj) > 0 ? DObjGetModel(obj, 0) : nullptr;
  return model && std::strcmp(model->name, TEST_LEVEL_ANIM_MODEL) == 0;
}

int32_t findAnimEntity() {
  for (int32_t e = 0; e < 1024; ++e)
    if (isAnimModel(Com_GetServerDObj(e))) return e;
  return -1;
}

int32_t sceneIndexOf(int32_t entityNum) {
  for (uint32_t i = 0; i < R_GetSceneDObjCount(); ++i)
    if (int32_t(R_SceneEntityNum(R_GetSceneDObjs()[i].packed)) == entityNum) return int32_t(i);
  return -1;
}

bool inCameraRegion(int32_t region, uint16_t record) {
  const int32_t list = R_SceneListForCameraRegion(region);
  if (list < 0) return false;
  const DrawSurf* surfs = R_GetSceneSurfaceList(list);
  const uint32_t count = R_GetSceneSurfaceListCount(list);
  for (uint32_t j = 0; surfs && j < count; ++j)
    if ((surfs[j].fields & 0xFFFF) == record) return true;
  return false;
}

// Dispatches of the frame's calls made while that compute shader was bound.
int32_t dispatchesWith(const ShimD3DFrame& frame, const ID3D11ComputeShader* cs) {
  uint32_t bound = 0;
  int32_t n = 0;
  for (const ShimD3DCallRecord& c : frame.calls) {
    if (c.op == SHIM_D3D_OP_SET_SHADER && c.stage == SHIM_D3D_STAGE_CS) bound = c.object;
    n += c.op == SHIM_D3D_OP_DISPATCH && bound != 0 && bound == ShimD3D_ObjectId(cs);
  }
  return n;
}

TEST(GpuSkinningStartup, TheLevelsAnimatedModelIsSkinnedByComputeEveryFrameWhileTheDvarIsOn) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    Dvar_SetBoolByName("r_useComputeSkinning", true);
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    const int32_t ent = findAnimEntity();
    ASSERT_GE(ent, 0) << "the level's load spawned the animated script model";

    const uint64_t errors = ShimD3D_ErrorCount();
    const auto* skin = static_cast<const GfxComputeShader*>(R_FindBuiltinComputeShader("cs_skinning/cs_skin_main_dqb"));
    ASSERT_NE(skin, nullptr);
    int32_t framesWithSkinDispatch = 0;
    const GfxGpuSkinningCounts start = R_GetGpuSkinningCounts();
    const uint32_t computeRunsAtStart = R_GetComputeCmdStats().executed;
    constexpr int32_t FRAMES = 6;
    for (int32_t frame = 0; frame < FRAMES; ++frame) {
      SCOPED_TRACE(frame);
      const uint32_t skinRuns = R_GetSkinModelRunCount();
      const uint32_t queued = R_GetGpuSkinningCounts().queued;
      ASSERT_NO_FATAL_FAILURE(runFrames(1));
      const int32_t si = sceneIndexOf(ent);
      ASSERT_GE(si, 0) << "the client game submitted the model";
      EXPECT_EQ(R_GetSceneDObjStateWord(uint32_t(si))->load(), R_DOBJ_STATE_DESCRIBED + 2)
          << "described with both surfaces";
      EXPECT_GE(R_GetGpuSkinningCounts().queued, queued + 1) << "its skinned surface was queued for compute";
      EXPECT_EQ(R_GetSkinModelRunCount(), skinRuns) << "no processor skinning beside it";

      // The cache space the compute output fills, and the record the
      // skinning record was made from.
      RDObjSurfaceRecords records{};
      ASSERT_TRUE(R_GetDObjSurfaceRecords(uint32_t(si), &records));
      EXPECT_EQ(records.cacheVertices, uint32_t(TEST_LEVEL_ANIM_CPU_VERTICES));
      ASSERT_NE(records.cacheOffset, 0xFFFFFFFFu);
      RModelSurfaceInput inputs[2];
      ASSERT_EQ(R_GetDObjSurfaceInputs(uint32_t(si), inputs, 2), 2);
      EXPECT_EQ(inputs[0].kind, int32_t(records.cacheOffset)) << "the output offset is its cache space";
      EXPECT_TRUE(inCameraRegion(0, inputs[0].recordIndex)) << "the compute-skinned surface is drawn";
      ShimD3DFrame presented;
      if (ShimD3D_LastFrame(&presented) && dispatchesWith(presented, skin->cs) > 0) ++framesWithSkinDispatch;
    }
    EXPECT_EQ(ShimD3D_ErrorCount(), errors) << ShimD3D_LastError();
    // The code zone's shader was loaded before the device was made and has
    // its object from the device's start: the skinning is dispatched.
    ASSERT_NE(skin->cs, nullptr);
    EXPECT_GE(framesWithSkinDispatch, FRAMES - 1) << "the skinning shader was dispatched on the device";
    // The backend runs each frame's compute list; the last frame's may
    // still be on its way when the loop ends.
    const GfxGpuSkinningCounts end = R_GetGpuSkinningCounts();
    EXPECT_GE(end.queued - start.queued, uint32_t(FRAMES));
    EXPECT_GE(end.executed - start.executed, uint32_t(FRAMES - 1)) << "the queued records were run";
    EXPECT_GE(R_GetComputeCmdStats().executed - computeRunsAtStart, uint32_t(FRAMES - 1));

    // Off again: the next frame's description goes back to "skin model".
    Dvar_SetBoolByName("r_useComputeSkinning", false);
    Dvar_SetBoolByName("r_asyncCompute", false);
    ASSERT_NO_FATAL_FAILURE(runFrames(1));
    const uint32_t skinRuns = R_GetSkinModelRunCount();
    const uint32_t queued = R_GetGpuSkinningCounts().queued;
    ASSERT_NO_FATAL_FAILURE(runFrames(2));
    EXPECT_GT(R_GetSkinModelRunCount(), skinRuns) << "\"skin model\" ran again";
    EXPECT_EQ(R_GetGpuSkinningCounts().queued, queued) << "nothing queued for compute";
    std::printf("compute skinning records queued %u, run %u over %d frames; skin shader object %s\n",
                end.queued - start.queued, end.executed - start.executed, FRAMES, skin->cs ? "made" : "missing");
  });
}

}  // namespace
