// The view model in the started engine: after Com_Init and "map" of the
// built-in test level, weapons with view and hands models and small anims
// are given to the player; the client game's frames build hand 0's DObj
// (entity 4000) of the hands and the weapon once and rebuild it once when
// the weapon changes; an alternate toggle keeps the eleven listed slots on
// the new trees; dual wield builds hand 1, whose trees and hand 0's read
// back equal from a level save, and a single weapon frees it again; the
// hidden-bone list holds fifteen names; the scope parts switch above 0.99
// of the ADS fraction; the sight toggle's transition rate; a finished
// anim's "end" notetrack runs the end handlers from the frame; the view
// weapon stores the view's angles without a weapon; the frames hand both
// hands to the renderer's scene with the view-model flags, none with
// "cg_drawGun" off.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "cg_level_frames.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_view_weapon.h"
#include "cgame/cg_viewmodel.h"
#include "cgame/cg_viewmodel_dvars.h"
#include "cgame/cg_viewmodel_info.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "cgame/cg_start.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "core/memory/memfile.h"
#include "server/sv_local.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "core/dvars/dvar.h"
#include "renderer/r_standin.h"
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

// The player is given the weapon and the client game selects it: the
// player's next commands ask for it and the server's move raises it.
void hold(uint32_t weapon, uint8_t dual) {
  SV_WaitServer();
  PlayerState& ps = serverPlayerState();
  if (!BG_PlayerHasWeapon(&ps, weapon)) {
    ASSERT_TRUE(BG_AddWeaponToFirstFreeSlot(&ps, weapon));
  }
  BG_PlayerHasWeapon(&ps, weapon)->dualUse = dual;
  // Rounds in both hands: an empty weapon would be put away.
  BG_SetClipAmmoForWeapon(&ps, weapon, false, 20, 0);
  BG_SetClipAmmoForWeapon(&ps, weapon, false, 20, 1);
  CG_GetFrameState()->selectedWeapon = weapon;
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

// The bytes of a hand's tree as the level save writes them.
std::vector<uint8_t> treeBytes(int32_t hand) {
  static uint8_t buffer[1 << 16];
  MemFile out{};
  MemFile_InitForWriting(&out, sizeof(buffer), buffer, true, false);
  XAnimSaveTree(CG_GetViewModelHand(0, hand)->dobj, &out);
  MemFile_StartSegment(&out, -1);
  return std::vector<uint8_t>(buffer, buffer + out.size);
}

bool hasModel(const DObj* obj, const XModel* model) {
  for (int32_t i = 0; obj && i < DObjGetNumModels(obj); ++i)
    if (DObjGetModel(obj, i) == model) return true;
  return false;
}

// The hands the frames handed to the renderer: entity number, render
// flags, DObj and pose record of each R_AddViewModelDObjToScene.
struct SceneHand {
  const void* obj;
  const void* pose;
  int32_t entity;
  uint32_t flags;
};
std::vector<SceneHand> sceneHands() {
  std::vector<SceneHand> out;
  for (const StandInCall& c : R_StandInRecorder().calls()) {
    if (c.name != "R_AddViewModelDObjToScene") continue;
    SceneHand h{};
    void* obj = nullptr;
    void* pose = nullptr;
    float x, y, z, t;
    int32_t flag;
    uint32_t render;
    if (std::sscanf(c.args.c_str(), "%p %p %d %u %g %g %g %g %d %u", &obj, &pose, &h.entity, &h.flags, &x, &y, &z,
                    &t, &flag, &render) != 10)
      continue;
    h.obj = obj;
    h.pose = pose;
    out.push_back(h);
  }
  return out;
}

// Runs frames with the renderer's recorder on: the hands added.
std::vector<SceneHand> framesScene(int32_t frames) {
  R_StandInRecorder().clear();
  R_StandInRecorder().enable(true);
  CgTest_RunFrames(frames);
  R_StandInRecorder().enable(false);
  std::vector<SceneHand> out = sceneHands();
  R_StandInRecorder().clear();
  return out;
}

std::vector<int32_t> g_endCalls;  // handler number * 10 + hand

void endCall(int32_t which, int32_t hand) { g_endCalls.push_back(which * 10 + hand); }

// The engine starts once per test program: these run at the end of the
// test below, with its sight-toggle weapon held in one hand.
void checkPlacementAndEndNotetracks() {
  // The frame placed the view model at the view (a player standing still
  // has no lag or sway offset) with the view's angles turned by the idle
  // drift of the shared weapon sway (well within a degree); a weapon
  // without ADS view fractions stores the base angles (zero).
  {
    const ClientGameState* cgs = CG_GetClientGameState(0);
    const CgViewModelPlacement* p = CG_GetViewModelPlacement(0);
    ASSERT_NE(p, nullptr);
    for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(p->origin[i], cgs->refdef.origin[i], 1e-3f) << i;
    Axis got, want;
    UnitQuatToAxis(p->quat, got);
    AnglesToAxis(cgs->viewAngles, want);
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(got[r][k], want[r][k], 0.0175f) << r << k;
    EXPECT_FLOAT_EQ(CG_GetAdsViewModelState(0)->storedAngles[0], 0.0f);
    EXPECT_FLOAT_EQ(CG_GetAdsViewModelState(0)->storedAngles[1], 0.0f);
  }

  CgViewModelEndHandlers handlers{};
  handlers.weaponAnimEnd = [](int32_t, const PlayerState*, int32_t hand, uint32_t, bool) { endCall(1, hand); };
  handlers.animSetEnd = [](int32_t, const PlayerState*, int32_t hand, uint32_t, bool) { endCall(2, hand); };
  handlers.stateEnd = [](int32_t, const PlayerState*, int32_t hand, uint32_t, bool) { endCall(3, hand); };
  handlers.handAnimEnd = [](int32_t, const PlayerState*, int32_t hand, uint32_t, bool) { endCall(4, hand); };
  CG_SetViewModelEndHandlers(&handlers);
  ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(3));

  // The 0.2 s toggle anim plays with a notify and ends within a few frames.
  CgViewModelHand* h = CG_GetViewModelHand(0, 0);
  ASSERT_NE(h->dobj, nullptr);
  XAnimSetGoalWeight(h->dobj, CG_TRANSITION_IN_SLOT, 1.0f, 0.0f, 1.0f, 0, 1, true);
  g_endCalls.clear();
  for (int32_t i = 0; i < 20 && g_endCalls.empty(); ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  ASSERT_EQ(g_endCalls.size(), 4u) << "one end, once";
  EXPECT_EQ(g_endCalls, (std::vector<int32_t>{10, 20, 30, 40})) << "in order, hand 0";

  // The frame's notes stand until the next upkeep: a dead player's run
  // nothing, a living one's run the handlers again.
  g_endCalls.clear();
  PlayerState* predicted = CG_GetPredictedPlayerState(0);
  const auto pmType = predicted->pmType;
  predicted->pmType = 2;
  CG_ProcessViewModelEndNotetracks(0);
  predicted->pmType = pmType;
  EXPECT_TRUE(g_endCalls.empty());
  CG_ProcessViewModelEndNotetracks(0);
  EXPECT_EQ(g_endCalls.size(), 4u);
  CG_SetViewModelEndHandlers(nullptr);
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

    // Each frame hands the hand to the renderer as scene entity 3999 with
    // the view-model flags (hacks on, no depth sort) and its pose record;
    // with "cg_drawGun" off nothing is added.
    {
      const std::vector<SceneHand> added = framesScene(3);
      ASSERT_EQ(added.size(), 3u);
      for (const SceneHand& h : added) {
        EXPECT_EQ(h.entity, CG_VIEWMODEL_SCENE_ENTITY_HAND0);
        EXPECT_EQ(h.flags, CG_VIEWMODEL_RENDER_FLAGS | CG_VIEWMODEL_RENDER_NO_DEPTH_SORT);
        EXPECT_EQ(h.obj, static_cast<const void*>(hand));
        EXPECT_EQ(h.pose, static_cast<const void*>(CG_GetViewModelPose(0, 0)));
      }
      const CgViewModelPose* pose = CG_GetViewModelPose(0, 0);
      const CgViewModelPlacement* placement = CG_GetViewModelPlacement(0);
      for (int32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(pose->origin[i], placement->origin[i]) << i;
      Dvar_SetBoolByName("cg_drawGun", false);
      EXPECT_TRUE(framesScene(2).empty());
      Dvar_SetBoolByName("cg_drawGun", true);
    }

    ASSERT_NO_FATAL_FAILURE(hold(pistol, 0));
    ASSERT_NO_FATAL_FAILURE(runUntilHeld(pistol, 0));
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(5));
    EXPECT_EQ(CG_GetViewModelBuildCount(0) - buildsBefore, 2) << "rebuilt once for the new weapon";
    hand = Com_GetClientDObj(handEntity, 0);
    EXPECT_TRUE(hasModel(hand, pistolView));
    EXPECT_FALSE(hasModel(hand, rifleView));

    // Toggling the alternate mode builds new trees that keep the listed
    // slots' weights and times; other slots start over.
    {
      CgViewModelHand* h = CG_GetViewModelHand(0, 0);
      XAnimSetGoalWeight(h->dobj, 35, 0.6f, 0.0f, 1.0f, 0, 0, true);
      XAnimSetTime(h->tree, 35, 0.4f);
      XAnimSetGoalWeight(h->dobj, 166, 0.3f, 0.0f, 1.0f, 0, 0, true);
      XAnimSetGoalWeight(h->dobj, 24, 0.6f, 0.0f, 1.0f, 0, 0, true);
      PlayerState* predicted = CG_GetPredictedPlayerState(0);
      const uint32_t flags = predicted->weaponFlags;
      predicted->weaponFlags |= WF_ALT_MODE;
      const int32_t builds = CG_GetViewModelBuildCount(0);
      CG_UpdateViewModelWeapon(0);
      predicted->weaponFlags = flags;
      EXPECT_EQ(CG_GetViewModelBuildCount(0), builds + 1);
      EXPECT_EQ(CG_GetViewModelInfo(0)->builtAlt, 1);
      EXPECT_FLOAT_EQ(XAnimGetWeight(h->tree, 35), 0.6f);
      EXPECT_FLOAT_EQ(XAnimGetTime(h->tree, 35), 0.4f);
      EXPECT_FLOAT_EQ(XAnimGetWeight(h->tree, 166), 0.3f);
      EXPECT_FLOAT_EQ(XAnimGetWeight(h->tree, 24), 0.0f) << "not a kept slot";
      EXPECT_FLOAT_EQ(XAnimGetWeight(h->tree, CG_WEAPON_ANIM_IDLE), 1.0f);
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
      EXPECT_EQ(CG_GetViewModelInfo(0)->builtAlt, 0) << "back with the player's own mode";
    }

    // Dual wield builds the second hand; back to one weapon frees it.
    ASSERT_NO_FATAL_FAILURE(hold(pistol, 1));
    ASSERT_NO_FATAL_FAILURE(runUntilHeld(pistol, 1));
    EXPECT_NE(Com_GetClientDObj(CG_GetViewModelHandEntityNum(0, 1), 0), nullptr);
    EXPECT_NE(CG_GetViewModelHand(0, 1)->tree, nullptr);
    {
      // Both hands reach the scene, hand 1 as entity 3998.
      const std::vector<SceneHand> added = framesScene(1);
      ASSERT_EQ(added.size(), 2u);
      EXPECT_EQ(added[0].entity, CG_VIEWMODEL_SCENE_ENTITY_HAND0);
      EXPECT_EQ(added[1].entity, CG_VIEWMODEL_SCENE_ENTITY_HAND1);
      EXPECT_EQ(added[1].obj, static_cast<const void*>(CG_GetViewModelHand(0, 1)->dobj));
    }

    // A level save read back gives both hands' trees as they were.
    ASSERT_EQ(CG_GetPredictedPlayerState(0)->weapon, pistol);
    for (int32_t hand = 0; hand < 2; ++hand)
      XAnimSetGoalWeight(CG_GetViewModelHand(0, hand)->dobj, 35, 0.25f + 0.5f * float(hand), 0.0f, 1.0f, 0, 0, true);
    const std::vector<uint8_t> trees[2] = {treeBytes(0), treeBytes(1)};
    ASSERT_GE(SV_QueueSaveRequest("cg_viewmodel_save", "View Model", "", 1, 0, true), 0);
    ASSERT_TRUE(SV_ProcessSaveRequests());
    EXPECT_EQ(CG_GetViewModelHand(0, 1)->dobjPresent, 1) << "flagged by the save";
    for (int32_t hand = 0; hand < 2; ++hand)
      XAnimSetGoalWeight(CG_GetViewModelHand(0, hand)->dobj, 35, 0.0f, 0.0f, 1.0f, 0, 0, false);
    ASSERT_NE(treeBytes(0), trees[0]);
    {
      SaveGameRecord* save = SaveGame_GetCurrent();
      ASSERT_NE(save, nullptr);
      MemFile reading{};
      MemFile_InitForReading(&reading, save->header.bodySize, save->memFile.buffer, save->header.compressed != 0);
      const int32_t builds = CG_GetViewModelBuildCount(0);
      CG_SaveRestore(&reading);
      MemFile_MoveToSegment(&reading, -1);
      EXPECT_EQ(CG_GetViewModelBuildCount(0), builds + 1) << "the restore builds the hands with new trees";
      EXPECT_EQ(CG_GetViewModelHand(0, 0)->dobjPresent, 1);
      EXPECT_EQ(CG_GetViewModelHand(0, 1)->dobjPresent, 1);
    }
    for (int32_t hand = 0; hand < 2; ++hand) {
      ASSERT_NE(CG_GetViewModelHand(0, hand)->dobj, nullptr) << hand;
      EXPECT_EQ(treeBytes(hand), trees[hand]) << "hand " << hand;
      EXPECT_FLOAT_EQ(XAnimGetWeight(CG_GetViewModelHand(0, hand)->tree, 35), 0.25f + 0.5f * float(hand));
    }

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
    ASSERT_NO_FATAL_FAILURE(runUntilHeld(pistol, 0));
    ASSERT_NO_FATAL_FAILURE(checkPlacementAndEndNotetracks());
    // The test's models go with it: no DObj may keep them.
    CG_FreeViewModels(0);
  });
}

}  // namespace
