// Scene entity submission through the engine's start-up on the built-in
// test level, the player holding an in-memory weapon with its view model:
// every frame hands the view model to the scene arrays (a scene DObj of
// entity 3999 outside every cell) and ends its deferred adds; an actor
// with a client model reaches them too and is linked into the cell it
// stands in; the scene buffers exist from the renderer's start.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_viewmodel.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_world.h"
#include "server/sv_public.h"
#include "test_level_content.h"
#include "weapon_def_builder.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"

namespace {

void runFrames(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
  SV_WaitServer();
}

// The scene DObj of an entity this frame, or null.
const GfxSceneEntity* sceneDObjOf(int32_t entityNum) {
  for (uint32_t i = 0; i < R_GetSceneDObjCount(); ++i)
    if (int32_t(R_SceneEntityNum(R_GetSceneDObjs()[i].packed)) == entityNum) return &R_GetSceneDObjs()[i];
  return nullptr;
}

// The first entity of the type with a client model (-1: none).
int32_t findModelled(uint8_t eType) {
  for (int32_t e = 0; e < 1024; ++e) {
    const ClientEntity* cent = CG_GetEntity(0, e);
    if (cent && cent->currentState.eType == eType && Com_GetClientDObj(e, 0)) return e;
  }
  return -1;
}

TEST(SceneEntStartup, TheTestLevelsViewModelAndActorReachTheSceneEachFrame) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    EXPECT_TRUE(R_SceneBuffersReady()) << "allocated by the renderer's start";
    TestLevel_LoadCommonZone(install.path());
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    ASSERT_NE(R_GetWorld(), nullptr);

    // A weapon with its view model and hands, held by the player.
    XAnimBuilder anims;
    XModelBuilder models;
    XModel* hands = models.model("vm_hands_scene", {"tag_origin", "tag_weapon"});
    XModel* view = models.model("vm_rifle_scene", {"tag_weapon_root"});
    std::vector<const XAnim*> list(WEAPON_ANIM_COUNT, nullptr);
    list[1] = anims.anim("vm_rifle_scene_idle", 30);
    XModel* viewModels[2] = {view, view};
    SV_WaitServer();
    WeaponDefBuilder def("vm_rifle_scene");
    def.fullAuto()
        .set<const XAnim**>(WEAPON_FIELD_ANIMS, list.data())
        .set<XModel* const*>(WEAPON_FIELD_VIEW_MODELS, viewModels)
        .set<XModel*>(WEAPON_FIELD_HANDS_MODEL, hands);
    const uint32_t rifle = BG_SetupWeaponDef(def.def(), nullptr, true);
    ASSERT_NE(rifle, 0u);
    PlayerState& ps = G_GetEntity(0)->client->ps;
    ASSERT_TRUE(BG_AddWeaponToFirstFreeSlot(&ps, rifle));
    BG_SetClipAmmoForWeapon(&ps, rifle, false, 20, 0);
    CG_GetFrameState()->selectedWeapon = rifle;
    for (int32_t i = 0; i < 100 && CG_GetPredictedPlayerState(0)->weapon != rifle; ++i)
      ASSERT_NO_FATAL_FAILURE(runFrames(1));
    ASSERT_EQ(CG_GetPredictedPlayerState(0)->weapon, rifle);

    // Entities with a client model this frame (the client game builds the
    // models of view weapons; the others' models come with their posing).
    const int32_t actor = findModelled(13);
    uint32_t dobjs = 0, models_ = 0, brushes = 0;
    for (int32_t frame = 0; frame < 10; ++frame) {
      ASSERT_NO_FATAL_FAILURE(runFrames(1));
      SCOPED_TRACE(frame);
      EXPECT_FALSE(R_AreSceneAddsDelayed()) << "the frame ended its deferred adds";
      const GfxSceneEntity* vm = sceneDObjOf(3999);
      ASSERT_NE(vm, nullptr) << "the view model is a scene DObj every frame";
      EXPECT_EQ(R_GetFirstViewModel(), int32_t(vm - R_GetSceneDObjs()));
      EXPECT_EQ(R_GetViewModelCount(), 1u);
      EXPECT_TRUE(CG_IsEntityOutsideCells(3999));
      if (actor >= 0) {
        const bool asDObj = R_EntityHasSceneDObj(actor);
        const bool asModel = R_GetEntitySceneModelMap()[actor] != R_NO_SCENE_INDEX;
        EXPECT_TRUE(asDObj || asModel) << "the actor " << actor << " reached the arrays";
        // The level's actor starts outside the renderer world's cells: a
        // link then holds it in no row; inside, its cell's row holds it.
        const ClientEntity* cent = CG_GetEntity(0, actor);
        const int32_t cell = R_CellForPoint(cent->lerpOrigin);
        if (cell >= 0) {
          EXPECT_TRUE(R_IsEntityLinked(0, actor)) << "the actor is linked into the cells it touches";
          EXPECT_TRUE(R_IsEntityInCellRow(0, actor, uint32_t(cell))) << "its sphere row holds it";
        } else {
          for (uint32_t row = 0; row < R_GetEntityCellRowCount(); ++row)
            EXPECT_FALSE(R_IsEntityInCellRow(0, actor, row)) << "outside every cell, yet in row " << row;
        }
      }
      dobjs = R_GetSceneDObjCount();
      models_ = R_GetSceneModelCount();
      brushes = R_GetSceneBrushCount();
    }
    std::printf("scene per frame: %u DObjs, %u models, %u brushes; actor entity with a model: %d\n", dobjs,
                models_, brushes, actor);
  });
}

}  // namespace
