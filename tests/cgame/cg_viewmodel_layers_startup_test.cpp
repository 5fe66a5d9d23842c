// The view model's additive layers in the started engine: after Com_Init
// and "map" of a writer-made level whose floor has a surface type (on the
// built-in test level's floor a landing raises no landing event) the
// player holds a rifle whose anim list has the crawl, jump and landing
// leaves (and a move scale: a scale of 0 holds the player still); keys bound to
// "goprone" and "+forward" lay the player down and crawl him through the
// client's input and the server's player move, and the client game's frame
// blends the crawl pairs in on hand 0 (entity 4000) and out again when he
// stops; back on his feet, a key bound to "+gostand" jumps, the jump leaf
// plays and the landing cuts it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/xanim.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "cg_level_frames.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_viewmodel.h"
#include "cgame/cg_viewmodel_info.h"
#include "cgame/cg_viewmodel_layers.h"
#include "collision/cm_contents.h"
#include "core/com_events.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "test_level_content.h"
#include "test_map_builder.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/test_engine.h"
#include "weapon_def_builder.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"

namespace {

constexpr char LEVEL[] = "vm_layers_level";
constexpr int32_t FLOOR_SURFACE = 7;
constexpr const char* ENTITY_STRING =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 0\"\n\"angle\" \"0\"\n}\n";
constexpr const char* SCRIPT = R"(
file maps/vm_layers_level
func main
  CheckArgumentCount
  ReturnNothing
)";

bool writeLevel(const std::filesystem::path& install, std::string* error) {
  TestMapBuilder map;
  map.setEntityString(ENTITY_STRING);
  const uint16_t floor = map.addMaterial("floor", uint32_t(FLOOR_SURFACE) << SURF_TYPE_SHIFT, TEST_CONTENTS_SOLID);
  map.addFloor(0.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f, floor);
  TestLevelContent content;
  content.name = LEVEL;
  content.map = &map;
  content.scripts = SCRIPT;
  return TestLevel_WriteZone(install, content, error);
}

PlayerState& serverPlayerState() { return G_GetEntity(0)->client->ps; }
const PlayerState& predicted() { return *CG_GetPredictedPlayerState(0); }

void key(int32_t k, bool down) { Sys_QueEvent(ShimClock_Milliseconds(), SE_KEY, k, down ? 1 : 0, 0, nullptr); }

TEST(ViewModelLayersStartup, CrawlingBlendsTheCrawlPairsAndALandingCutsTheJump) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    std::string error;
    ASSERT_TRUE(writeLevel(install.path(), &error)) << error;
    Cbuf_ExecuteText(0, 0, (std::string("map ") + LEVEL + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(4));
    ASSERT_TRUE(G_GetEntity(0)->client);
    XAnimBuilder anims;
    XModelBuilder models;
    XModel* hands = models.model("vm_hands_layers", {"tag_origin", "tag_weapon", "tag_clip"});
    XModel* view = models.model("vm_rifle_layers", {"tag_weapon_root"});
    std::vector<const XAnim*> list(WEAPON_ANIM_COUNT, nullptr);
    list[1] = anims.anim("vml_idle", 30, {}, XANIM_FLAG_LOOPING);
    // The additive leaves the layers drive.
    for (uint32_t slot : {CG_VM_CRAWL_IN, CG_VM_CRAWL_LOOP, CG_VM_CRAWL_LEFT, CG_VM_CRAWL_RIGHT, CG_VM_JUMP,
                          CG_VM_JUMP_HIGH, CG_VM_LAND, CG_VM_LAND_DOWN, CG_VM_PRONE_DROP})
      list[slot] = anims.anim("vml_additive_" + std::to_string(slot), 30,
                              {}, slot == CG_VM_CRAWL_LOOP ? XANIM_FLAG_LOOPING : uint8_t(0));
    XModel* views[2] = {view, view};
    SV_WaitServer();
    WeaponDefBuilder def("vm_layers_rifle");
    def.fullAuto()
        .set<const XAnim**>(WEAPON_FIELD_ANIMS, list.data())
        .set<XModel* const*>(WEAPON_FIELD_VIEW_MODELS, views)
        .set<XModel*>(WEAPON_FIELD_HANDS_MODEL, hands)
        .set<float>(WEAPON_FIELD_MOVE_SCALE, 1.0f);  // a scale of 0 would hold the player still
    const uint32_t rifle = BG_SetupWeaponDef(def.def(), nullptr, true);
    ASSERT_NE(rifle, 0u);
    {
      PlayerState& ps = serverPlayerState();
      if (!BG_PlayerHasWeapon(&ps, rifle)) {
        ASSERT_TRUE(BG_AddWeaponToFirstFreeSlot(&ps, rifle));
      }
      BG_SetClipAmmoForWeapon(&ps, rifle, false, 30, 0);
      CG_GetFrameState()->selectedWeapon = rifle;
    }
    for (int32_t i = 0; i < 100 && predicted().weapon != rifle; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_EQ(predicted().weapon, rifle);
    for (int32_t i = 0; i < 100 && predicted().weaponHands[0].weaponState != WS_READY; ++i)
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    CgViewModelHand* hand = CG_GetViewModelHand(0, 0);
    ASSERT_NE(hand->dobj, nullptr);
    ASSERT_EQ(CG_GetViewModelHandEntityNum(0, 0), 4000);
    const auto goal = [hand](uint32_t slot) { return XAnimGetGoalWeight(hand->tree, slot); };
    const auto weight = [hand](uint32_t slot) { return XAnimGetWeight(hand->tree, slot); };
    EXPECT_EQ(goal(CG_VM_CRAWL_IN), 0.0f) << "standing still";

    Cbuf_ExecuteText(0, 0, "bind p goprone\nbind i +forward\nbind o +gostand\n");
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));

    // Down to prone, then crawl forward.
    key('p', true);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    key('p', false);
    for (int32_t i = 0; i < 100 && !(predicted().pmFlags & PMF_PRONE); ++i)
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_NE(predicted().pmFlags & PMF_PRONE, 0u) << "the player lies prone";
    for (int32_t i = 0; i < 40; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));  // the drop settles
    key('i', true);
    bool crawled = false;
    for (int32_t i = 0; i < 100 && !crawled; ++i) {
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      crawled = weight(CG_VM_CRAWL_IN) == 1.0f && goal(CG_VM_CRAWL_LOOP) > 0.0f;
    }
    ASSERT_TRUE(crawled) << "crawling blends the crawl-in and the forward loop in";
    EXPECT_EQ(goal(CG_VM_CRAWL_IN_NODE), 1.0f);
    EXPECT_GT(goal(CG_VM_CRAWL_LOOP_NODE), 0.0f);
    EXPECT_GT(XAnimGetRate(hand->tree, CG_VM_CRAWL_LOOP), 0.0f) << "forward plays the loop forwards";
    key('i', false);
    bool stopped = false;
    for (int32_t i = 0; i < 100 && !stopped; ++i) {
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      stopped = goal(CG_VM_CRAWL_IN) == 0.0f && weight(CG_VM_CRAWL_IN) == 0.0f && weight(CG_VM_CRAWL_LOOP) == 0.0f;
    }
    EXPECT_TRUE(stopped) << "stopping blends the crawl pairs out";
    EXPECT_EQ(goal(CG_VM_CRAWL_IN_NODE), 0.0f);
    EXPECT_EQ(goal(CG_VM_CRAWL_LOOP_NODE), 0.0f);

    // Up again: each press rises one stance.
    for (int32_t n = 0; n < 4 && (predicted().pmFlags & (PMF_PRONE | PMF_DUCKED)); ++n) {
      key('o', true);
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      key('o', false);
      for (int32_t i = 0; i < 30; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    }
    ASSERT_EQ(predicted().pmFlags & (PMF_PRONE | PMF_DUCKED), 0u) << "standing";
    for (int32_t i = 0; i < 20; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));

    // A jump plays the jump leaf; the landing cuts it while it still plays.
    key('o', true);
    bool jumped = false, cut = false;
    for (int32_t i = 0; i < 100 && !cut; ++i) {
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      if (i == 2) key('o', false);
      if (weight(CG_VM_JUMP) > 0.0f && goal(CG_VM_JUMP) > 0.0f) jumped = true;
      cut = jumped && goal(CG_VM_LAND) > 0.0f && goal(CG_VM_JUMP) == 0.0f && goal(CG_VM_JUMP_NODE) == 0.0f;
    }
    EXPECT_TRUE(jumped) << "the jump leaf plays";
    EXPECT_TRUE(cut) << "the landing leaf starts and the jump blends out";
    key('o', false);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    Cbuf_ExecuteText(0, 0, "unbind p\nunbind i\nunbind o\n");
  });
}

}  // namespace
