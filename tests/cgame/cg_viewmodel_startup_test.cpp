// The view model in the started engine: after Com_Init and "map" of the
// built-in test level, a weapon with view and hands models and a small idle
// anim is given to the player; the client game's frames build hand 0's DObj
// (entity 4000) of the hands and the weapon once, rebuild it once when the
// weapon changes, build and free hand 1 with the dual-wield state, keep the
// hidden-bone list and switch the scope parts at full ADS.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_weapons.h"
#include "cg_level_frames.h"
#include "cgame/cg_predicted.h"
#include "client/cl_cgame_handoff.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_viewmodel.h"
#include "cgame/cg_viewmodel_dvars.h"
#include "cgame/cg_viewmodel_info.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "script/scr_stringlist.h"
#include "weapon_def_builder.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"

namespace {

struct Weapons {
  XAnimBuilder anims;
  XModelBuilder models;
  std::deque<WeaponDefBuilder> defs;
  std::deque<std::vector<const XAnim*>> lists;
  std::deque<std::vector<XModel*>> viewModels;
  XModel* hands = nullptr;
  const XAnim* toggle = nullptr;

  // A 1 s idle; with a sight toggle, a 0.2 s anim in slot 47.
  uint32_t add(const char* name, XModel* view, bool sightToggle = false) {
    auto& list = lists.emplace_back(WEAPON_ANIM_COUNT, nullptr);
    list[1] = anims.anim(std::string(name) + "_idle", 30);
    if (sightToggle) list[CG_TRANSITION_IN_SLOT] = toggle = anims.anim(std::string(name) + "_toggle", 6);
    viewModels.push_back({view, view});
    WeaponDefBuilder& def = defs.emplace_back(name);
    def.fullAuto()
        .set<const XAnim**>(WEAPON_FIELD_ANIMS, list.data())
        .set<XModel* const*>(WEAPON_FIELD_VIEW_MODELS, viewModels.back().data())
        .set<XModel*>(WEAPON_FIELD_HANDS_MODEL, hands);
    return BG_SetupWeaponDef(def.def(), nullptr, true);
  }
};

PlayerState& serverPlayerState() { return G_GetEntity(0)->client->ps; }

void hold(uint32_t weapon, uint8_t dual) {
  SV_WaitServer();
  PlayerState& ps = serverPlayerState();
  if (!BG_PlayerHasWeapon(&ps, weapon)) {
    ASSERT_TRUE(BG_AddWeaponToFirstFreeSlot(&ps, weapon));
  }
  BG_PlayerHasWeapon(&ps, weapon)->dualUse = dual;
  ps.weapon = weapon;
  // The player's commands carry the weapon from now on.
  CL_SetWeaponSelectState(0, weapon, 0, 0);
}

// Frames until the client's predicted player holds the weapon as asked.
void runUntilHeld(uint32_t weapon, uint8_t dual) {
  for (int32_t i = 0; i < 100; ++i) {
    const PlayerState* ps = CG_GetPredictedPlayerState(0);
    const HeldWeaponState* held = ps ? BG_PlayerHasWeapon(ps, weapon) : nullptr;
    if (ps && ps->weapon == weapon && held && held->dualUse == dual) break;
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  }
  SV_WaitServer();
  ASSERT_EQ(CG_GetPredictedPlayerState(0)->weapon, weapon) << "server " << serverPlayerState().weapon << " cl "
                                                            << CG_GetClientGameState(0)->snap;
  ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
}

bool hasModel(const DObj* obj, const XModel* model) {
  for (int32_t i = 0; obj && i < DObjGetNumModels(obj); ++i)
    if (DObjGetModel(obj, i) == model) return true;
  return false;
}

TEST(ViewModelStartup, TheHeldWeaponsHandsAreBuiltOnceAndRebuiltOnAChange) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    ASSERT_TRUE(G_GetEntity(0)->client);
    Weapons w;
    w.hands = w.models.model("vm_hands_test", {"tag_origin", "tag_weapon", "tag_scope_ads_on", "tag_scope_ads_off",
                                               "j_thumb", "j_index"});
    XModel* rifleView = w.models.model("vm_rifle_test", {"tag_weapon_root", "tag_clip"});
    XModel* pistolView = w.models.model("vm_pistol_test", {"tag_weapon_root", "tag_slide"});
    SV_WaitServer();
    const uint32_t rifle = w.add("vm_rifle", rifleView);
    const uint32_t pistol = w.add("vm_pistol", pistolView, true);
    ASSERT_NE(rifle, 0u);
    const int32_t handEntity = CG_GetViewModelHandEntityNum(0, 0);
    EXPECT_EQ(handEntity, 4000);
    const int32_t buildsBefore = CG_GetViewModelBuildCount(0);

    ASSERT_NO_FATAL_FAILURE(hold(rifle, 0));
    ASSERT_NO_FATAL_FAILURE(runUntilHeld(rifle, 0));
    const DObj* hand = Com_GetClientDObj(handEntity, 0);
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(CG_GetViewModelHand(0, 0)->dobj, hand);
    EXPECT_EQ(DObjGetModel(hand, 0), w.hands);
    EXPECT_TRUE(hasModel(hand, rifleView));
    EXPECT_EQ(Com_GetClientDObj(CG_GetViewModelHandEntityNum(0, 1), 0), nullptr) << "one hand without dual wield";
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(5));
    EXPECT_EQ(CG_GetViewModelBuildCount(0) - buildsBefore, 1) << "built once and kept over the frames";

    ASSERT_NO_FATAL_FAILURE(hold(pistol, 0));
    ASSERT_NO_FATAL_FAILURE(runUntilHeld(pistol, 0));
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(5));
    EXPECT_EQ(CG_GetViewModelBuildCount(0) - buildsBefore, 2) << "rebuilt once for the new weapon";
    hand = Com_GetClientDObj(handEntity, 0);
    EXPECT_TRUE(hasModel(hand, pistolView));
    EXPECT_FALSE(hasModel(hand, rifleView));

    // Dual wield builds the second hand; back to one weapon frees it.
    ASSERT_NO_FATAL_FAILURE(hold(pistol, 1));
    ASSERT_NO_FATAL_FAILURE(runUntilHeld(pistol, 1));
    EXPECT_NE(Com_GetClientDObj(CG_GetViewModelHandEntityNum(0, 1), 0), nullptr);
    EXPECT_NE(CG_GetViewModelHand(0, 1)->tree, nullptr);
    ASSERT_NO_FATAL_FAILURE(hold(pistol, 0));
    ASSERT_NO_FATAL_FAILURE(runUntilHeld(pistol, 0));
    EXPECT_EQ(Com_GetClientDObj(CG_GetViewModelHandEntityNum(0, 1), 0), nullptr);
    EXPECT_EQ(CG_GetViewModelHand(0, 1)->dobj, nullptr);
    EXPECT_EQ(CG_GetViewModelHand(0, 1)->tree, nullptr);
    EXPECT_NE(Com_GetClientDObj(handEntity, 0), nullptr);

    // Slot 47 half through its 0.2 s anim, no attachment time: 1/6 s is
    // longer than the 0.1 s left, so the rate is 0.6 and the state 2.
    {
      CgViewModelHand* h = CG_GetViewModelHand(0, 0);
      PlayerState* predicted = CG_GetPredictedPlayerState(0);
      predicted->weaponAnimTables[0][CG_TRANSITION_IN_SLOT] = w.toggle;
      XAnimSetGoalWeight(h->dobj, CG_TRANSITION_IN_SLOT, 1.0f, 0.0f, 1.0f, 0, 0, true);
      XAnimSetTime(h->tree, CG_TRANSITION_IN_SLOT, 0.5f);
      EXPECT_FLOAT_EQ(CG_GetViewModelAnimTime(0, 0, CG_TRANSITION_IN_SLOT), 0.5f);
      EXPECT_FLOAT_EQ(CG_GetViewModelAnimTime(0, 0, CG_TRANSITION_OUT_SLOT), -1.0f) << "no weight: -1";
      CgTransition t{1.0f, 0};
      CG_UpdateTransitionRate(predicted, h->tree, 0, false, &t);
      EXPECT_NEAR(t.rate, 0.6f, 1e-5f);
      EXPECT_EQ(t.state, 2);
      XAnimSetTime(h->tree, CG_TRANSITION_IN_SLOT, 1.0f);
      CG_UpdateTransitionRate(predicted, h->tree, 0, false, &t);
      EXPECT_FLOAT_EQ(t.rate, 1.0f);
      EXPECT_EQ(t.state, 1) << "finished";
      XAnimSetGoalWeight(h->dobj, CG_TRANSITION_IN_SLOT, 0.0f, 0.0f, 1.0f, 0, 0, false);
    }

    // The hidden-bone list: fifteen names at most, each hidden on the hand.
    DObj* obj = CG_GetViewModelHand(0, 0)->dobj;
    const ScrString thumb = XModelBuilder::name("j_thumb");
    EXPECT_EQ(CG_HideViewModelBone(0, thumb), 0);
    EXPECT_TRUE(CG_IsDObjBoneHidden(obj, thumb));
    EXPECT_EQ(CG_HideViewModelBone(0, thumb), 0) << "a listed name keeps its place";
    for (int32_t i = 1; i < CG_VIEWMODEL_HIDDEN_BONES; ++i)
      EXPECT_EQ(CG_HideViewModelBone(0, XModelBuilder::name(("extra_bone_" + std::to_string(i)).c_str())), i);
    const ScrString index = XModelBuilder::name("j_index");
    EXPECT_EQ(CG_HideViewModelBone(0, index), CG_VIEWMODEL_HIDDEN_BONES) << "a 16th name is ignored";
    EXPECT_FALSE(CG_IsDObjBoneHidden(obj, index));
    CG_UnhideViewModelBone(0, XModelBuilder::name("never_listed"));
    EXPECT_EQ(CG_GetHiddenViewModelBoneCount(0), CG_VIEWMODEL_HIDDEN_BONES);
    CG_UnhideViewModelBone(0, thumb);
    EXPECT_FALSE(CG_IsDObjBoneHidden(obj, thumb));
    EXPECT_EQ(CG_GetHiddenViewModelBoneCount(0), CG_VIEWMODEL_HIDDEN_BONES - 1);

    // The scope parts switch only above 0.99 of the ADS fraction.
    const ScrString on = XModelBuilder::name("tag_scope_ads_on");
    const ScrString off = XModelBuilder::name("tag_scope_ads_off");
    struct Case {
      float ads;
      bool adsParts;
    };
    for (const Case& c : {Case{0.99f, false}, Case{1.0f, true}, Case{0.5f, false}}) {
      CG_GetPredictedPlayerState(0)->adsFraction = c.ads;
      CG_UpdateViewModelWeapon(0);
      EXPECT_EQ(CG_IsDObjBoneHidden(obj, on), !c.adsParts) << c.ads;
      EXPECT_EQ(CG_IsDObjBoneHidden(obj, off), c.adsParts) << c.ads;
    }
    // The test's models go with it: no DObj may keep them.
    CG_FreeViewModels(0);
  });
}

}  // namespace
