// Scene entities into the surface lists through the engine's start-up on
// the built-in test level: every frame runs the real "add scene ent" job,
// each animated model a view sees is posed and described once that frame
// (its state word at 4 or above) and the next frame starts it afresh; it
// is lit from the model-lighting cache through a slot its entity keeps.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/model/r_model_lighting.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_entity_vis.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_scene_ent_lists.h"
#include "renderer/front/r_xmodel_surfs.h"
#include "server/sv_public.h"
#include "level_writer.h"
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

TEST(SceneEntListsStartup, TheFrameAddsSceneEntitiesAndDescribesSeenModelsOnce) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    uint32_t described = 0;
    uint32_t lit = 0;
    uint32_t kept = 0;
    // Per entity the handle and lighting origin of the frame before.
    std::map<uint32_t, std::pair<uint16_t, std::array<float, 3>>> before;
    ASSERT_TRUE(R_ModelLightingCacheReady());
    for (int32_t frame = 0; frame < 5; ++frame) {
      const uint32_t runs = R_GetSceneEntCameraRunCount();
      ASSERT_NO_FATAL_FAILURE(runFrames(1));
      SCOPED_TRACE(frame);
      EXPECT_GT(R_GetSceneEntCameraRunCount(), runs) << "\"add scene ent\" ran its real job";
      const uint8_t* vis = R_GetSceneEntVisBytes(0);
      ASSERT_NE(vis, nullptr);
      for (uint32_t i = 0; i < R_GetSceneDObjCount(); ++i) {
        const GfxSceneEntity& e = R_GetSceneDObjs()[i];
        if (!e.obj || vis[R_SceneEntityNum(e.packed)] != R_ENTITY_VIS_SEEN) continue;
        EXPECT_GE(R_GetSceneDObjStateWord(i)->load(), R_DOBJ_STATE_DESCRIBED) << "a seen model is described";
        ++described;
        // Lit from the model-lighting cache: a slot of its own entity, whose
        // light is the light set its surfaces take.
        const uint32_t entity = R_SceneEntityNum(e.packed);
        const uint16_t handle = R_GetSceneDObjLightingHandle(i);
        EXPECT_NE(handle, 0u) << "a seen model holds a model-lighting slot";
        if (handle == 0) continue;
        ++lit;
        EXPECT_EQ(R_GetEntityModelLightingHandle(entity), handle);
        EXPECT_EQ(R_GetSceneDObjLightSet(i), uint16_t(R_GetModelLightingValue(handle) & 0xFFFFu));
        const std::array<float, 3> origin{e.lightingOrigin[0], e.lightingOrigin[1], e.lightingOrigin[2]};
        auto last = before.find(entity);
        if (last != before.end() && last->second.second == origin) {
          EXPECT_EQ(handle, last->second.first) << "a model that stayed put keeps its slot";
          ++kept;
        }
        before[entity] = {handle, origin};
      }
    }
    EXPECT_GT(lit, 0u) << "the level's animated model is lit from the cache";
    std::printf("scene DObjs %u, seen and described over 5 frames %u, lit from the cache %u, slot kept %u\n",
                R_GetSceneDObjCount(), described, lit, kept);
  });
}

}  // namespace
