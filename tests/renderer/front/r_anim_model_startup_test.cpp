// The test level's animated model through the engine's start-up: the
// server's script model plays its looping animation, the client game keeps
// a copy of its DObj whose animation advances every client frame and
// submits it as a scene entity, and the renderer describes it once a
// frame, skins its processor-skinned surface into the skinned-vertex cache
// and adds its surfaces to the camera's regions 0 and 3 and to the sun
// partitions' shadow casters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_surfaces.h"
#include "anim/xanim.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_public.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/records/db_records.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_entity_vis.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_sun_shadow.h"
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

// The entity whose server DObj is the level's animated model (-1: none).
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

// Whether the list holds a draw surface of that surface record.
bool holds(const DrawSurf* surfs, uint32_t count, uint16_t record) {
  for (uint32_t j = 0; surfs && j < count; ++j)
    if ((surfs[j].fields & 0xFFFF) == record) return true;
  return false;
}

bool inCameraRegion(int32_t region, uint16_t record) {
  const int32_t list = R_SceneListForCameraRegion(region);
  return list >= 0 && holds(R_GetSceneSurfaceList(list), R_GetSceneSurfaceListCount(list), record);
}

// The model's pose of this frame, as the renderer built it.
std::vector<float> poseOf(uint32_t sceneIndex) {
  const float* pose = R_GetSceneDObjPose(sceneIndex);
  return std::vector<float>(pose, pose + 16);
}

TEST(AnimModelStartup, TheLevelsAnimatedModelIsPosedSkinnedAndListedEveryFrame) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    // The processor path: compute skinning is on by default, and
    // subdivision on the asynchronous compute path turns it on as well.
    Dvar_SetBoolByName("r_useComputeSkinning", false);
    Dvar_SetBoolByName("r_asyncCompute", false);
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    EXPECT_GT(DObjSurfaces_ModelCount(), 0) << "the world's load described the models' surfaces";
    const int32_t ent = findAnimEntity();
    ASSERT_GE(ent, 0) << "the level's load spawned the animated script model";

    std::vector<float> lastPose;
    float lastTime = -1.0f;
    int32_t sunFrames = 0;
    for (int32_t frame = 0; frame < 8; ++frame) {
      const uint32_t skinRuns = R_GetSkinModelRunCount();
      ASSERT_NO_FATAL_FAILURE(runFrames(1));
      SCOPED_TRACE(frame);
      // The client's own copy, with a tree of its own playing the loop.
      DObj* client = Com_GetClientDObj(ent, 0);
      ASSERT_NE(client, nullptr) << "the client copied the server's DObj";
      ASSERT_NE(client, Com_GetServerDObj(ent));
      ASSERT_NE(client->tree, nullptr);
      ASSERT_NE(client->tree, Com_GetServerDObj(ent)->tree);
      const float time = XAnimGetTime(client->tree, 1);
      if (lastTime >= 0.0f) {
        EXPECT_NE(time, lastTime) << "the client advanced the loop";
      }
      lastTime = time;

      // A scene DObj at the entity's place, described once with its two
      // surfaces.
      const int32_t si = sceneIndexOf(ent);
      ASSERT_GE(si, 0) << "the client game submitted the model";
      const GfxSceneEntity& se = R_GetSceneDObjs()[si];
      EXPECT_EQ(se.obj, client);
      for (int32_t c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(se.origin[c], TEST_LEVEL_ANIM_MODEL_ORIGIN[c]);
      EXPECT_EQ(R_GetSceneDObjStateWord(uint32_t(si))->load(), R_DOBJ_STATE_DESCRIBED + 2);
      const std::vector<float> pose = poseOf(uint32_t(si));
      if (!lastPose.empty()) {
        EXPECT_NE(std::memcmp(pose.data() + 8, lastPose.data() + 8, 4 * sizeof(float)), 0)
            << "the turning bone's pose moved since the last frame";
      }
      lastPose = pose;

      // Its processor-skinned vertices are in the cache.
      EXPECT_GT(R_GetSkinModelRunCount(), skinRuns) << "\"skin model\" ran";
      RDObjSurfaceRecords records{};
      ASSERT_TRUE(R_GetDObjSurfaceRecords(uint32_t(si), &records));
      EXPECT_EQ(records.count, 2u);
      EXPECT_EQ(records.cacheVertices, uint32_t(TEST_LEVEL_ANIM_CPU_VERTICES));
      ASSERT_NE(records.cacheOffset, 0xFFFFFFFFu);
      const SkinnedVertex* cache = R_GetSkinnedVertexCache();
      ASSERT_NE(cache, nullptr);
      // The vertices stand at the model's place (x 120), relative to the
      // frame's skinning offset.
      const SkinnedVertex* mine = cache + records.cacheOffset / sizeof(SkinnedVertex);
      bool somewhere = false;
      for (int32_t v = 0; v < TEST_LEVEL_ANIM_CPU_VERTICES; ++v)
        somewhere |= std::isfinite(mine[v].position[0]) && mine[v].position[0] != 0.0f;
      EXPECT_TRUE(somewhere) << "the skinned vertices were written";

      // Surface 0 (opaque) in region 0, surface 1 (translucent) in region 3.
      RModelSurfaceInput inputs[2];
      ASSERT_EQ(R_GetDObjSurfaceInputs(uint32_t(si), inputs, 2), 2);
      EXPECT_GE(inputs[0].kind, 0) << "skinned on the processor";
      EXPECT_EQ(inputs[1].kind, R_SURF_ENTRY_HIDDEN - 1) << "one bone's transform";
      EXPECT_TRUE(inCameraRegion(0, inputs[0].recordIndex));
      EXPECT_TRUE(inCameraRegion(3, inputs[1].recordIndex));

      // The sun partitions that see it carry it as a caster. The pass view is
      // the render thread's: read once it has executed the frame.
      R_SyncRenderThread();
      const GfxScenePassView* view = R_GetScenePassView(0);
      ASSERT_NE(view, nullptr);
      ASSERT_NE(view->info, nullptr);
      for (int32_t k = 1; k <= R_GetSunShadowPartitionCount(0); ++k) {
        const uint8_t* vis = R_GetSceneEntVisBytes(k);
        if (!vis || vis[ent] != 1) continue;
        const GfxDrawList& casters = view->info->drawLists.lists[25 + k - 1];
        EXPECT_TRUE(holds(casters.surfs, casters.surfCount, inputs[0].recordIndex)) << "partition " << k;
        ++sunFrames;
      }
    }
    std::printf("animated model entity %d, client loop time %g, sun partition caster frames %d\n", ent, lastTime,
                sunFrames);
  });
}

}  // namespace
