// Scene entity submission through the engine's start-up on the built-in
// test level with nothing made in memory: the level arms the player with
// its carbine, whose view model is in the level's content, its actor wears
// its model and its door is a brush-model mover. Each frame the view model
// (a scene DObj outside every cell), the actor's DObj and the door's brush
// reach the scene arrays; once the level puts the actor into the renderer
// world's cells, the cells its box touches hold it and no others; the
// camera regions receive the frame's surfaces. Placed behind an interior
// wall (out of the player's sight through the cells' openings), the actor's
// merged bytes stay 0 and the client game's mark of it is 1 (tested, not
// seen; shadows off, since the sun's partitions see past the wall);
// placed in view its mark is 2 and its model's closest use falls.
// One case a program (ENGINE_CASE): the engine starts once a process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "anim/dobj.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_posing.h"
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
#include "renderer/front/r_entity_merge.h"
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

void setDvar(const char* name, int32_t value) {
  Cbuf_ExecuteText(0, 0, (std::string("set ") + name + " " + std::to_string(value) + "\n").c_str());
}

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

// Starts the level, lets it arm the player with the carbine and waits for
// its actor; *actor gets the actor's entity number.
void startLevelWithCarbine(const TestInstallFolder& install, int32_t* actor) {
  TestLevel_LoadCommonZone(install.path());
  setDvar(TEST_LEVEL_ACTOR_MODEL_DVAR, 1);  // the actor spawns with its body
  Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
  ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
  ASSERT_NO_FATAL_FAILURE(runFrames(4));
  ASSERT_NE(R_GetWorld(), nullptr);
  ASSERT_LE(R_GetWorld()->cellCount, 32u) << "the cell masks below hold every cell";

  // The level arms the player with its carbine.
  const uint32_t carbine = BG_FindWeaponByName(TEST_LEVEL_CARBINE);
  ASSERT_NE(carbine, 0u) << "the level's carbine is registered";
  setDvar(TEST_LEVEL_GIVE_CARBINE_DVAR, 1);
  for (int32_t i = 0; i < 100 && BG_GetWeaponIndex(CG_GetPredictedPlayerState(0)->weapon) != carbine; ++i)
    ASSERT_NO_FATAL_FAILURE(runFrames(1));
  ASSERT_EQ(BG_GetWeaponIndex(CG_GetPredictedPlayerState(0)->weapon), carbine) << "the level armed the player";

  // The actor comes with the level's script.
  *actor = -1;
  for (int32_t i = 0; i < 100 && (*actor = findActor()) < 0; ++i) ASSERT_NO_FATAL_FAILURE(runFrames(1));
  ASSERT_GE(*actor, 0) << "the level's actor has a client model";
}

// Asks the level to place the actor (1 in view, 2 behind the wall) and
// waits until the client game has it there.
void placeActor(int32_t actor, int32_t how, const float* where) {
  setDvar(TEST_LEVEL_PLACE_ACTOR_DVAR, how);
  const ClientEntity* cent = CG_GetEntity(0, actor);
  for (int32_t i = 0; i < 100 && (cent->lerpOrigin[0] != where[0] || cent->lerpOrigin[1] != where[1]); ++i)
    ASSERT_NO_FATAL_FAILURE(runFrames(1));
  ASSERT_FLOAT_EQ(cent->lerpOrigin[0], where[0]) << "the level teleported the actor";
  ASSERT_FLOAT_EQ(cent->lerpOrigin[1], where[1]);
  ASSERT_NO_FATAL_FAILURE(runFrames(2));
}

#if ENGINE_CASE == 1
TEST(SceneEntLevelStartup, TheLevelsCarbineActorAndDoorReachTheSceneEachFrame) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    int32_t actor = -1;
    ASSERT_NO_FATAL_FAILURE(startLevelWithCarbine(install, &actor));
    ASSERT_NO_FATAL_FAILURE(placeActor(actor, 1, TEST_LEVEL_ACTOR_IN_VIEW));
    const ClientEntity* cent = CG_GetEntity(0, actor);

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
      // The opaque region holds the actor's surface and the animated script
      // model's first; every region together also the view model's and the
      // script model's translucent one.
      EXPECT_GE(counts[R_SceneListForCameraRegion(0)], 2u) << "the opaque region took the models' surfaces";
      uint32_t total = 0;
      for (int32_t r = 0; r < R_CAMERA_REGIONS; ++r)
        if (const int32_t list = R_SceneListForCameraRegion(r); list != R_NO_SCENE_LIST) total += counts[list];
      EXPECT_GE(total, 4u) << "the view model, the actor and the script model's two surfaces";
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
#elif ENGINE_CASE == 2
// The merged byte of the actor's scene DObj in a view kind (-1: no scene
// DObj).
int32_t visByte(int32_t actor, int32_t viewKind) {
  const uint16_t index = R_GetEntitySceneDObjMap()[actor];
  if (index == R_NO_SCENE_INDEX) return -1;
  return R_GetSceneDObjVis(viewKind)[index];
}

// The closest use this frame of the actor's first model.
float actorModelClosestUse(int32_t actor) {
  const DObj* obj = Com_GetClientDObj(actor, 0);
  const RSceneDObjHooks& hooks = R_GetSceneDObjHooks();
  if (!obj || DObjGetNumModels(obj) < 1 || !hooks.modelIndex) return -1.0f;
  return R_GetXModelClosestUse(hooks.modelIndex(DObjGetModel(obj, 0)));
}

TEST(SceneEntLevelStartup, AnActorBehindAWallIsTestedAndNotSeenAndInViewIsSeen) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    int32_t actor = -1;
    ASSERT_NO_FATAL_FAILURE(startLevelWithCarbine(install, &actor));
    // Without shadows the camera is the only view that could see it: the
    // sun partitions see past the wall and would mark it drawn.
    Cbuf_ExecuteText(0, 0, "set sm_enable 0\nset sm_sunEnable 0\n");
    ASSERT_NO_FATAL_FAILURE(placeActor(actor, 2, TEST_LEVEL_ACTOR_BEHIND_WALL));
    const int32_t cell = R_CellForPoint(CG_GetEntity(0, actor)->lerpOrigin);
    ASSERT_GE(cell, 0) << "behind the wall is still inside the world's cells";
    float behind = 0.0f;
    for (int32_t frame = 0; frame < 5; ++frame) {
      ASSERT_NO_FATAL_FAILURE(runFrames(1));
      SCOPED_TRACE(frame);
      EXPECT_TRUE(R_IsCellVisible(cell, 0)) << "the walk reaches its cell through the openings";
      for (int32_t view = 0; view < R_SCENE_VIS_VIEWS; ++view)
        EXPECT_EQ(visByte(actor, view), 0) << "its byte of view kind " << view << " stays 0";
      EXPECT_EQ(CG_GetEntityVisibilityMark(0, actor), 1) << "tested and not seen";
      behind = actorModelClosestUse(actor);
    }

    ASSERT_NO_FATAL_FAILURE(placeActor(actor, 1, TEST_LEVEL_ACTOR_IN_VIEW));
    float inView = 0.0f;
    for (int32_t frame = 0; frame < 5; ++frame) {
      ASSERT_NO_FATAL_FAILURE(runFrames(1));
      SCOPED_TRACE(frame);
      EXPECT_EQ(visByte(actor, 0) & 1, 1) << "seen by the camera";
      EXPECT_EQ(CG_GetEntityVisibilityMark(0, actor), 2) << "drawn";
      inView = actorModelClosestUse(actor);
    }
    EXPECT_GE(inView, 0.0f);
    EXPECT_LT(inView, behind) << "its model's closest use falls once it is in view";
    std::printf("actor %d: closest use behind the wall %g, in view %g\n", actor, behind, inView);
  });
}
#endif

}  // namespace
