// Scene entity submission through the engine's start-up on the built-in
// test level with nothing made in memory: the level arms the player with
// its carbine, whose view model is in the level's content, its actor wears
// its model and its door is a brush-model mover. Each frame the view model
// (a scene DObj outside every cell), the actor's DObj and the door's brush
// reach the scene arrays; once the level puts the actor into the renderer
// world's cells, the cells its box touches hold it and no others; the
// camera regions receive the frame's surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_viewmodel.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "game/g_entity.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_world.h"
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

void setDvar(const char* name) { Cbuf_ExecuteText(0, 0, (std::string("set ") + name + " 1\n").c_str()); }

const GfxSceneEntity* sceneDObjOf(int32_t entityNum) {
  for (uint32_t i = 0; i < R_GetSceneDObjCount(); ++i)
    if (int32_t(R_SceneEntityNum(R_GetSceneDObjs()[i].packed)) == entityNum) return &R_GetSceneDObjs()[i];
  return nullptr;
}

bool sceneBrushOf(int32_t entityNum) {
  for (uint32_t i = 0; i < R_GetSceneBrushCount(); ++i)
    if (R_GetSceneBrushes()[i].entityNum == entityNum) return true;
  return false;
}

// The first actor with a client model (-1: none).
int32_t findActor() {
  for (int32_t e = 0; e < 1024; ++e) {
    const ClientEntity* cent = CG_GetEntity(0, e);
    if (cent && cent->currentState.eType == ET_ACTOR && Com_GetClientDObj(e, 0)) return e;
  }
  return -1;
}

// Cells the box (centre, half size) reaches through the world's tree.
uint32_t cellsTouched(const float* box) {
  uint32_t bits = 0;
  R_ForEachCellTouchingBox(
      box, [](void* context, uint32_t cell) { *static_cast<uint32_t*>(context) |= 1u << cell; }, &bits);
  return bits;
}

TEST(SceneEntLevelStartup, TheLevelsCarbineActorAndDoorReachTheSceneEachFrame) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    ASSERT_NE(R_GetWorld(), nullptr);
    ASSERT_LE(R_GetWorld()->cellCount, 32u) << "the cell masks below hold every cell";

    // The level arms the player with its carbine.
    const uint32_t carbine = BG_FindWeaponByName(TEST_LEVEL_CARBINE);
    ASSERT_NE(carbine, 0u) << "the level's carbine is registered";
    setDvar(TEST_LEVEL_GIVE_CARBINE_DVAR);
    for (int32_t i = 0; i < 100 && BG_GetWeaponIndex(CG_GetPredictedPlayerState(0)->weapon) != carbine; ++i)
      ASSERT_NO_FATAL_FAILURE(runFrames(1));
    ASSERT_EQ(BG_GetWeaponIndex(CG_GetPredictedPlayerState(0)->weapon), carbine) << "the level armed the player";

    // The actor comes with the level's script; then the level places it
    // before the player.
    int32_t actor = -1;
    for (int32_t i = 0; i < 100 && (actor = findActor()) < 0; ++i) ASSERT_NO_FATAL_FAILURE(runFrames(1));
    ASSERT_GE(actor, 0) << "the level's actor has a client model";
    setDvar(TEST_LEVEL_PLACE_ACTOR_DVAR);
    const ClientEntity* cent = CG_GetEntity(0, actor);
    for (int32_t i = 0; i < 100 && cent->lerpOrigin[0] != TEST_LEVEL_ACTOR_IN_VIEW[0]; ++i)
      ASSERT_NO_FATAL_FAILURE(runFrames(1));
    ASSERT_FLOAT_EQ(cent->lerpOrigin[0], TEST_LEVEL_ACTOR_IN_VIEW[0]) << "the level teleported the actor";
    ASSERT_NO_FATAL_FAILURE(runFrames(2));

    const int32_t door = 3;  // the level's spawn order
    uint32_t counts[R_SCENE_SURFACE_LISTS]{};
    for (int32_t frame = 0; frame < 10; ++frame) {
      ASSERT_NO_FATAL_FAILURE(runFrames(1));
      SCOPED_TRACE(frame);
      EXPECT_FALSE(R_AreSceneAddsDelayed()) << "the frame ended its deferred adds";
      const GfxSceneEntity* vm = sceneDObjOf(3999);
      ASSERT_NE(vm, nullptr) << "the carbine's view model is a scene DObj every frame";
      EXPECT_EQ(R_GetFirstViewModel(), int32_t(vm - R_GetSceneDObjs()));
      EXPECT_TRUE(CG_IsEntityOutsideCells(3999));
      EXPECT_FALSE(R_IsEntityLinked(0, 3999)) << "a view model is in no cell";

      EXPECT_TRUE(R_EntityHasSceneDObj(actor) || R_GetEntitySceneModelMap()[actor] != R_NO_SCENE_INDEX)
          << "the actor " << actor << " reached the arrays";
      EXPECT_TRUE(sceneBrushOf(door)) << "the door's brush reached the arrays";

      // The actor's link: the rows of the cells its box touches, no others.
      ASSERT_TRUE(R_IsEntityLinked(0, actor));
      float box[6];
      const float* linked = R_GetEntityLinkBox(0, actor);
      if (linked) {
        std::copy(linked, linked + 6, box);
      } else {
        const float r = R_GetEntityLinkRadius(0, actor);
        box[0] = cent->lerpOrigin[0], box[1] = cent->lerpOrigin[1], box[2] = cent->lerpOrigin[2];
        box[3] = box[4] = box[5] = r;
      }
      const uint32_t touched = cellsTouched(box);
      EXPECT_NE(touched, 0u) << "the placed actor stands in the world's cells";
      EXPECT_NE(touched & (1u << R_CellForPoint(cent->lerpOrigin)), 0u);
      // Sphere links fill rows 0..cellCount-1, box links the rows after.
      const uint32_t cells = R_GetWorld()->cellCount, first = linked ? cells : 0u;
      for (uint32_t c = 0; c < cells; ++c) {
        EXPECT_EQ(R_IsEntityInCellRow(0, actor, first + c), (touched >> c & 1u) != 0) << "cell " << c;
        EXPECT_FALSE(R_IsEntityInCellRow(0, actor, (linked ? 0u : cells) + c)) << "the other kind's row " << c;
      }

      for (int32_t l = 0; l < R_SCENE_SURFACE_LISTS; ++l) counts[l] = R_GetSceneSurfaceListCount(l);
      EXPECT_GT(counts[R_SceneListForCameraRegion(0)], 0u) << "the opaque region took the models' surfaces";
    }
    std::printf("scene: %u DObjs, %u models, %u brushes; surfaces by camera region:", R_GetSceneDObjCount(),
                R_GetSceneModelCount(), R_GetSceneBrushCount());
    for (int32_t r = 0; r < R_CAMERA_REGIONS; ++r) {
      const int32_t list = R_SceneListForCameraRegion(r);
      std::printf(" %d:%u", r, list == R_NO_SCENE_LIST ? 0u : counts[list]);
    }
    std::printf("\n");
  });
}

}  // namespace
