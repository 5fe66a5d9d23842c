// The first-person weapon's frame and save: "cg_drawGun" off, the hands in
// the scene by zoom, flash-while-zoomed and residency, their render flags
// and dual-wield spacing, the flash visibility, beam flashes started once
// per hand, shell ejections of a frame without a drawn weapon, "cg_brass"
// off, and the save's counts and indices at their limits.
#include "cgame/cg_view_weapon.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_weapon_extras.h"
#include "cgame/cg_weapon_select.h"
#include "cgame/cg_weapon_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bgame_test_env.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_standin.h"
#include "cgame/cg_local_entities.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_standin.h"
#include "cgame/cg_viewmodel.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "game/g_client_services.h"
#include "anim/dobj_pool.h"
#include "anim/dobj.h"
#include "bgame/bg_weapon_view.h"
#include "bgame/bg_weapons.h"
#include "core/math/math_angles.h"
#include "core/memory/scratch_stack.h"
#include "xmodel_builder.h"
#include "cgame/cg_media.h"
#include "cgame/cg_motiontracker.h"
#include "cgame/cg_playerview.h"
#include "cgame/cg_viewmodel_info.h"
#include "renderer/r_standin.h"
#include "anim/dobj_bones.h"
#include "cg_test_skel_scratch.h"
#include "cg_test_tag_models.h"
#include "cgame/cg_effects_hooks.h"
#include "effects/fx_defs.h"
#include "support/effects/fx_pending_requests.h"
#include "effects/fx_standin.h"
#include "script/scr_stringlist.h"

namespace {

// The index whose weapon fields the fixture fills. It cannot be 0, which the frame code takes as
// no weapon held.
constexpr uint32_t GUN = 1;
FxEffectDef followingEffect() { return FX_TestFollowingEffect("view weapon"); }
// The effects are told apart by address, so they are file-scope objects whose addresses hold for
// the whole run.
FxEffectDef flashSlot = followingEffect(), brassSlot = followingEffect(), lastBrassSlot = followingEffect();
const FxEffectDef* flashFx() { return &flashSlot; }

// Sets up one bullet weapon with a flash and a brass effect, tagged models for both hands, and
// recorders for bolted effects and scene calls. A test raises request flags on the player's
// entity, runs a piece of the weapon frame, then checks what was recorded and which flags remain.
class ViewWeapon : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    CG_RegisterDvars();
    CG_StandInResetWeaponServices();
    CG_EventStandInReset();
    CG_EventStandInRecorder().enable(true);
    CG_ResetViewWeapon(0);
    // Beam end times count from this clock, so a beam started now ends at 1000 +
    // CG_BEAM_FLASH_MSEC.
    CG_SetClientGameTime(0, 1000);
    BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
    BgTest_Weapons().set(GUN, WEAPON_FIELD_VIEW_FLASH, flashFx());
    BgTest_Weapons().set(GUN, WEAPON_FIELD_EFFECT_KIND4, &brassSlot);
    // Entity 0 is the local player's own entity, whose flags carry the flash and brass requests.
    cent = CG_GetEntity(0, 0);
    cent->flags = 0;
    cent->currentState.number = 0;
    // The hands' models carry the tags the flashes and casings go on.
    tags = std::make_unique<CgTestTagModels>();
    // 4000 and 4001 are the entity numbers of the view models of hand 0 and hand 1; the expected
    // plays name them.
    for (int32_t hand : {4000, 4001}) tags->give(hand, {"tag_origin", "tag_flash", "tag_brass", "j_gun"});
    FX_ClearBeams();
    // The bolted plays go through the real spawn: the client game answers
    // the hands' bones.
    boltedPlays = std::make_unique<CgTestBoltedPlays>();
  }
  // GoogleTest runs this even after a fatal assertion ended the test, so the hooks, recorders and
  // dvars listed here are put back on that path too.
  void TearDown() override {
    freeHands();
    // Some tests register tables that are locals of the test body. They are gone by now, so the
    // pointers are dropped before anything can call through them.
    CG_SetViewWeaponDefValues(nullptr);
    CG_SetViewWeaponStreamHooks(nullptr);
    CG_SetWeaponViewQueries(nullptr);
    R_StandInRecorder().enable(false);
    R_StandInRecorder().clear();
    Dvar_SetBoolByName("viewModelHacks", true);
    Dvar_SetBoolByName("depthSortViewmodel", false);
    CG_EventStandInRecorder().enable(false);
    CG_EventStandInReset();
    CG_StandInResetWeaponServices();
    Dvar_SetBoolByName("cg_drawGun", true);
    Dvar_SetBoolByName("cg_brass", true);
    tags.reset();
    FX_ClearBeams();
    boltedPlays.reset();
    BgameTest::TearDown();
  }
  // The effects bolted since the last clear, as "<effect> <entity> <tag>"
  // with the tag named by the entity's model.
  static std::vector<std::string> plays() {
    std::vector<std::string> out;
    for (const FxTestBolt& r : FX_TestBoltedPlays()) {
      const DObj* obj = Com_GetClientDObj(int32_t(r.entityNum), 0);
      // The tag is looked up by bone index in the model the entity has now, so plays must be read
      // before that model is freed or replaced; otherwise the tag reads "?".
      const char* tag = obj ? DObjGetBoneName(obj, int32_t(r.boneIndex)) : nullptr;
      char text[128];
      std::snprintf(text, sizeof(text), "%p %u %s", static_cast<const void*>(r.def), r.entityNum, tag ? tag : "?");
      out.push_back(text);
    }
    return out;
  }
  // Clears events, beams and bolted plays together, so the next check counts only what follows.
  static void clearRecords() {
    CG_EventStandInRecorder().clear();
    FX_ClearBeams();
    FX_TestClearPlays();
  }
  std::unique_ptr<CgTestTagModels> tags;
  std::unique_ptr<CgTestBoltedPlays> boltedPlays;
  static size_t playsWith(const char* tag) {
    size_t n = 0;
    // Counts by substring of the whole text, so a tag name must not also match another tag that is
    // in use.
    for (const std::string& p : plays()) n += p.find(tag) != std::string::npos;
    return n;
  }
  // The player holding the gun in the predicted state the frame reads.
  void holdGun() {
    PlayerState* ps = CG_GetPredictedPlayerState(0);
    ps->weapon = GUN;
    ps->pmType = 0;
    ps->eFlags = 0;
    ClientGameState* cgs = CG_GetClientGameState(0);
    cgs->clientNum = 0;
  }
  // The tagged models as the hands' view models (hand 1 only when asked).
  void giveHands(int32_t count) {
    for (int32_t hand = 0; hand < count; ++hand) {
      DObj* obj = tags->give(CG_GetViewModelHandEntityNum(0, hand), {"tag_origin", "tag_flash", "tag_brass", "j_gun"});
      // A fatal assertion only leaves this helper, not the test. Callers therefore wrap the call
      // in ASSERT_NO_FATAL_FAILURE, or they would go on without a hand model.
      ASSERT_NE(obj, nullptr);
      CG_GetViewModelHand(0, hand)->dobj = obj;
    }
    // Cleared before it is enabled, so the setup itself leaves no scene calls in the record.
    R_StandInRecorder().clear();
    R_StandInRecorder().enable(true);
  }
  void freeHands() {
    for (int32_t hand = 0; hand < 2; ++hand) {
      CgViewModelHand* h = CG_GetViewModelHand(0, hand);
      // Clearing the pointer after the free makes a second call harmless: a test may free the
      // hands itself and TearDown then finds nothing to do.
      if (!h->dobj) continue;
      Com_SafeClientDObjFree(CG_GetViewModelHandEntityNum(0, hand));
      h->dobj = nullptr;
    }
  }
  struct SceneAdd {
    const void* pose;
    int32_t entity;
    uint32_t flags;
    uint32_t renderByte;
  };
  // Reads the scene calls back from the recorder's text. The number of fields is checked, so a
  // change of the recorded argument list fails here instead of giving shifted values.
  static std::vector<SceneAdd> sceneAdds() {
    std::vector<SceneAdd> out;
    for (const StandInCall& c : R_StandInRecorder().calls()) {
      if (c.name != "R_AddViewModelDObjToScene") continue;
      void* obj = nullptr;
      SceneAdd a{};
      // These five are scanned only to reach the render byte, which is the last field.
      float x, y, z, t;
      int32_t flag;
      void* pose = nullptr;
      EXPECT_EQ(std::sscanf(c.args.c_str(), "%p %p %d %u %g %g %g %g %d %u", &obj, &pose, &a.entity, &a.flags, &x,
                            &y, &z, &t, &flag, &a.renderByte),
                10);
      a.pose = pose;
      out.push_back(a);
    }
    return out;
  }
  ClientEntity* cent = nullptr;
};

// Answers the tests set for the weapon values the definition lacks, the
// reticle zoom and the streamer.
float g_zoom;
// The lambdas below capture nothing and read these globals at each call, so a test changes an
// answer without registering a table again. The fixture does not reset them; a test that sets one
// puts it back.
bool g_flashWhileZoomed;
bool g_resident = true;
float g_spacing;

const CgViewWeaponDefValues* testDefValues() {
  // Static, so the table's address stays valid after the function returns.
  static const CgViewWeaponDefValues row = [] {
    CgViewWeaponDefValues v{};
    v.flashWhileZoomed = [](uint32_t, bool) { return g_flashWhileZoomed; };
    v.dualWieldSpacing = [](uint32_t, bool) { return g_spacing; };
    // A value that is easy to recognise; the scene test looks for 7 in the recorded call.
    v.viewModelRenderByte = [](uint32_t, bool) { return uint8_t(7); };
    return v;
  }();
  return &row;
}
const CgWeaponViewQueries* testZoom() {
  static const CgWeaponViewQueries row = [] {
    CgWeaponViewQueries q{};
    q.reticleZoom = [](int32_t) { return g_zoom; };
    return q;
  }();
  return &row;
}
const CgViewWeaponStreamHooks* testStream() {
  static const CgViewWeaponStreamHooks row = [] {
    CgViewWeaponStreamHooks h{};
    h.touchDObj = [](const DObj*) { return g_resident; };
    return h;
  }();
  return &row;
}

CgViewModelPlacement placementAt(float x, float y, float z) {
  CgViewModelPlacement p{};
  p.origin[0] = x;
  p.origin[1] = y;
  p.origin[2] = z;
  // With the fourth component at 1 and the others at 0, this is the quaternion of no rotation.
  p.quat[3] = 1.0f;
  return p;
}

TEST_F(ViewWeapon, EachRequestedHandFlashesOnItsViewModelAndTheFlagsClear) {
  struct Case {
    uint32_t flags;
    bool visible;
    std::vector<int32_t> entities;
  };
  // The fourth case asks for both hands while the flash is not visible: nothing plays, yet both
  // requests are used up. A request that stayed would flash late, once the weapon is visible
  // again.
  const Case cases[] = {
      {CG_ENT_FLASH_HAND0, true, {4000}},
      {CG_ENT_FLASH_HAND1, true, {4001}},
      {CG_ENT_FLASH_HAND0 | CG_ENT_FLASH_HAND1, true, {4000, 4001}},
      {CG_ENT_FLASH_HAND0 | CG_ENT_FLASH_HAND1, false, {}},  // zoomed without flash-while-zoomed
      {0, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " " << c.visible);
    clearRecords();
    // The snapshot flag stands for the unrelated bits, which clearing the requests must not touch.
    cent->flags = c.flags | CG_ENT_IN_SNAPSHOT;
    CG_ViewWeaponFlash(0, cent, GUN, false, 0, true, c.visible);
    std::vector<int32_t> entities;
    for (const std::string& p : plays()) {
      void* def = nullptr;
      int32_t entity = -1;
      char tag[64] = {};
      ASSERT_EQ(std::sscanf(p.c_str(), "%p %d %63s", &def, &entity, tag), 3);
      EXPECT_EQ(def, static_cast<const void*>(flashFx()));
      EXPECT_STREQ(tag, "tag_flash");
      entities.push_back(entity);
    }
    // The vectors are compared in order, so hand 0 has to play before hand 1.
    EXPECT_EQ(entities, c.entities);
    EXPECT_EQ(cent->flags, CG_ENT_IN_SNAPSHOT) << "both flash flags cleared, the rest kept";
  }
}

TEST_F(ViewWeapon, ABeamFlashStartsOncePerHandWhileItsStartedFlagStays) {
  cent->flags = CG_ENT_FLASH_HAND0;
  CG_ViewWeaponBeamFlash(0, cent, GUN, false, 0, true, true);
  // Equality with the whole word shows two things at once: the request is gone and the started
  // flag has taken its place.
  EXPECT_EQ(cent->flags, CG_ENT_BEAM_STARTED_HAND0);
  LocalEntity* le = CG_FindLocalEntity(0, 0, LOCAL_ENTITY_BEAM);
  ASSERT_NE(le, nullptr);
  EXPECT_EQ(le->effect, flashFx());
  EXPECT_EQ(le->endTime, 1000 + CG_BEAM_FLASH_MSEC);
  EXPECT_EQ(le->effectEntityNum, 4000);
  // The next request of the same hand starts nothing new.
  CG_SetClientGameTime(0, 1050);
  // The request is added to the word and not assigned, because the started flag in it is what
  // suppresses a second start.
  cent->flags |= CG_ENT_FLASH_HAND0;
  CG_ViewWeaponBeamFlash(0, cent, GUN, false, 0, true, true);
  // A restart at time 1050 would have moved the end to 1050 + CG_BEAM_FLASH_MSEC.
  EXPECT_EQ(le->endTime, 1000 + CG_BEAM_FLASH_MSEC) << "not started again";
  EXPECT_EQ(cent->flags, CG_ENT_BEAM_STARTED_HAND0);
  // The second hand starts on hand 0's view model, in the same record.
  cent->flags |= CG_ENT_FLASH_HAND1;
  CG_ViewWeaponBeamFlash(0, cent, GUN, false, 0, true, true);
  EXPECT_EQ(cent->flags, CG_ENT_BEAM_STARTED_HAND0 | CG_ENT_BEAM_STARTED_HAND1);
  // The same record is found again, so the player has one beam record for both hands, and the
  // second start only renews its end time.
  EXPECT_EQ(CG_FindLocalEntity(0, 0, LOCAL_ENTITY_BEAM), le);
  EXPECT_EQ(le->endTime, 1050 + CG_BEAM_FLASH_MSEC);
  EXPECT_EQ(le->effectEntityNum, 4000);
}

TEST_F(ViewWeapon, BrassOfAFrameWithoutADrawnWeaponIsDroppedAndTheLastShotPicksItsEffect) {
  cent->flags = CG_ENT_BRASS_HAND0 | CG_ENT_BRASS_LAST_SHOT;
  // The last argument says whether the weapon is drawn. When it is not, the requests are cleared,
  // the last-shot mark with them, and no shell appears.
  CG_ViewWeaponBrass(0, cent, GUN, false, true, false);
  EXPECT_EQ(cent->flags, 0u);
  EXPECT_TRUE(plays().empty());
  cent->flags = CG_ENT_BRASS_HAND0 | CG_ENT_BRASS_HAND1;
  CG_ViewWeaponBrass(0, cent, GUN, false, true, true);
  EXPECT_EQ(cent->flags, 0u);
  EXPECT_EQ(playsWith("tag_brass"), 2u);
  // A last shot's brass: the last-shot effect when the weapon has both forms.
  const auto* last = &lastBrassSlot;
  // The two last-shot effects are pointers at byte offsets 16 and 24 from the field of the
  // ordinary brass effect. Both are filled here, which is the condition for using them.
  BgTest_Weapons().set(GUN, WEAPON_FIELD_EFFECT_KIND4 + 2 * 8, last);
  BgTest_Weapons().set(GUN, WEAPON_FIELD_EFFECT_KIND4 + 3 * 8, last);
  clearRecords();
  cent->flags = CG_ENT_BRASS_HAND1 | CG_ENT_BRASS_LAST_SHOT;
  CG_ViewWeaponBrass(0, cent, GUN, false, true, true);
  ASSERT_EQ(plays().size(), 1u);
  char expected[32];
  std::snprintf(expected, sizeof(expected), "%p 4001", static_cast<const void*>(last));
  // rfind with position 0 matches only at the start, so this checks the effect and the entity and
  // leaves the tag name open.
  EXPECT_EQ(plays()[0].rfind(expected, 0), 0u) << plays()[0];
  EXPECT_EQ(cent->flags, 0u);
  // "cg_brass" off: no shell, but the flash still plays.
  Dvar_SetBoolByName("cg_brass", false);
  clearRecords();
  cent->flags = CG_ENT_BRASS_HAND0 | CG_ENT_FLASH_HAND0;
  // Flash and brass are separate calls on the same flag word, each clearing its own requests,
  // which is why the word ends at 0 after both.
  CG_ViewWeaponFlash(0, cent, GUN, false, 0, true, true);
  CG_ViewWeaponBrass(0, cent, GUN, false, true, true);
  EXPECT_EQ(playsWith("tag_brass"), 0u);
  EXPECT_EQ(playsWith("tag_flash"), 1u);
  EXPECT_EQ(cent->flags, 0u);
}

TEST_F(ViewWeapon, WithDrawGunOffNothingFlashesTheBrassClearsAndTheLensResets) {
  holdGun();
  // The getter hands out a const lens. The test writes to it so that a return to the default
  // values can be seen.
  CgViewModelLens* lens = const_cast<CgViewModelLens*>(CG_GetViewModelLens(0));
  lens->fStop = 4.0f;
  lens->focusDistance = 100.0f;
  // A hand model is present, so an empty scene comes from the dvar and not from a missing model.
  ASSERT_NO_FATAL_FAILURE(giveHands(1));
  Dvar_SetBoolByName("cg_drawGun", false);
  cent->flags = CG_ENT_FLASH_HAND0 | CG_ENT_BRASS_HAND0;
  CG_AddViewWeapon(0);
  EXPECT_TRUE(plays().empty());
  EXPECT_TRUE(sceneAdds().empty()) << "nothing in the scene";
  EXPECT_EQ(cent->flags & (CG_ENT_FLASH_HAND0 | CG_ENT_BRASS_HAND0), 0u);
  EXPECT_FLOAT_EQ(lens->fStop, CG_VIEWMODEL_DEFAULT_FSTOP);
  EXPECT_FLOAT_EQ(lens->focusDistance, CG_VIEWMODEL_DEFAULT_FOCUS_DISTANCE);
  // Drawn again: both play.
  Dvar_SetBoolByName("cg_drawGun", true);
  // The first frame used up the requests, so they are raised again before the second.
  cent->flags = CG_ENT_FLASH_HAND0 | CG_ENT_BRASS_HAND0;
  CG_AddViewWeapon(0);
  EXPECT_EQ(playsWith("tag_flash"), 1u);
  EXPECT_EQ(playsWith("tag_brass"), 1u);
  EXPECT_EQ(sceneAdds().size(), 1u);
}

// Drawn is the draw flag without the reticle zoom; the flash shows unless
// zoomed, or zoomed with a weapon that flashes while zoomed; a hand whose
// images are not resident is not drawn, yet its flash and brass play.
TEST_F(ViewWeapon, TheHandsReachTheSceneByDrawFlagZoomAndResidency) {
  holdGun();
  ASSERT_NO_FATAL_FAILURE(giveHands(1));
  CG_SetViewWeaponDefValues(testDefValues());
  CG_SetWeaponViewQueries(testZoom());
  CG_SetViewWeaponStreamHooks(testStream());
  struct Case {
    bool drawFlag;
    float zoom;
    bool flashWhileZoomed;
    bool resident;
    size_t adds, flashes, brass;
  };
  // With zoom 1 and flash-while-zoomed the hand and the brass are left out but the flash plays: 0,
  // 1, 0. A zoom of 0.5 does the same, so a partial zoom already hides the hand. Without the draw
  // flag the result is 0, 0, 0, even for a weapon that flashes while zoomed.
  const Case cases[] = {
      {true, 0.0f, false, true, 1, 1, 1},   {false, 0.0f, false, true, 0, 0, 0},
      {true, 1.0f, false, true, 0, 0, 0},   {true, 1.0f, true, true, 0, 1, 0},
      {true, 0.5f, true, true, 0, 1, 0},    {true, 0.0f, false, false, 0, 1, 1},
      {false, 1.0f, true, true, 0, 0, 0},
  };
  const CgViewModelPlacement p = placementAt(1.0f, 2.0f, 3.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.drawFlag << " " << c.zoom << " " << c.flashWhileZoomed << " " << c.resident);
    g_zoom = c.zoom;
    g_flashWhileZoomed = c.flashWhileZoomed;
    g_resident = c.resident;
    R_StandInRecorder().clear();
    FX_ClearBeams();
    FX_TestClearPlays();
    cent->flags = CG_ENT_FLASH_HAND0 | CG_ENT_BRASS_HAND0;
    CG_AddPlayerWeapon(0, &p, CG_GetPredictedPlayerState(0), cent, c.drawFlag);
    const std::vector<SceneAdd> adds = sceneAdds();
    ASSERT_EQ(adds.size(), c.adds);
    if (!adds.empty()) {
      EXPECT_EQ(adds[0].entity, CG_VIEWMODEL_SCENE_ENTITY_HAND0);
      EXPECT_EQ(adds[0].pose, static_cast<const void*>(CG_GetViewModelPose(0, 0)));
      EXPECT_EQ(adds[0].renderByte, 7u);
    }
    EXPECT_EQ(playsWith("tag_flash"), c.flashes);
    EXPECT_EQ(playsWith("tag_brass"), c.brass);
    EXPECT_EQ(cent->flags, 0u) << "requests cleared whatever played";
  }
  // Back to the values the globals start with, since other tests use the same tables.
  g_zoom = 0.0f;
  g_flashWhileZoomed = false;
  g_resident = true;
}

// A hand that is not resident is left out of the scene but its pose record
// still moves on: the previous placement is the last frame's.
TEST_F(ViewWeapon, ANonResidentHandIsNotDrawnButItsPoseRecordAdvances) {
  holdGun();
  ASSERT_NO_FATAL_FAILURE(giveHands(1));
  CG_SetViewWeaponStreamHooks(testStream());
  g_resident = false;
  const CgViewModelPlacement first = placementAt(10.0f, 0.0f, 0.0f);
  const CgViewModelPlacement second = placementAt(20.0f, 0.0f, 0.0f);
  CG_AddPlayerWeapon(0, &first, CG_GetPredictedPlayerState(0), cent, true);
  CG_AddPlayerWeapon(0, &second, CG_GetPredictedPlayerState(0), cent, true);
  EXPECT_TRUE(sceneAdds().empty());
  const CgViewModelPose* pose = CG_GetViewModelPose(0, 0);
  EXPECT_FLOAT_EQ(pose->origin[0], 20.0f);
  // After frames at 10 and 20 the record holds 20 as the current and 10 as the previous origin,
  // although neither frame was drawn.
  EXPECT_FLOAT_EQ(pose->prevOrigin[0], 10.0f);
  g_resident = true;
  const CgViewModelPlacement third = placementAt(30.0f, 0.0f, 0.0f);
  CG_AddPlayerWeapon(0, &third, CG_GetPredictedPlayerState(0), cent, true);
  ASSERT_EQ(sceneAdds().size(), 1u);
  // The first drawn frame starts from 20, the place of the undrawn frame before it. Had the record
  // stood still, the hand would seem to have jumped from an older place.
  EXPECT_FLOAT_EQ(pose->prevOrigin[0], 20.0f);
}

TEST_F(ViewWeapon, TheRenderFlagsFollowTheViewModelDvarsAndTheSecondFlagWord) {
  holdGun();
  ASSERT_NO_FATAL_FAILURE(giveHands(1));
  struct Case {
    bool hacks, depthSort;
    uint32_t eFlags;
    uint32_t flags;
  };
  // The view-model dvar brings in 0x1400, and bit 0x1 joins it only while depth sorting is off.
  // Depth sorting alone adds nothing. Bit 17 of eFlags adds 0x8000 independently of both, so the
  // last case is 0x1401 + 0x8000 = 0x9401.
  const Case cases[] = {
      {true, false, 0, 0x1401}, {true, true, 0, 0x1400}, {false, false, 0, 0},
      {false, true, 1u << 17, 0x8000}, {true, false, 1u << 17, 0x9401},
  };
  const CgViewModelPlacement p = placementAt(0.0f, 0.0f, 0.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hacks << " " << c.depthSort << " " << c.eFlags);
    Dvar_SetBoolByName("viewModelHacks", c.hacks);
    Dvar_SetBoolByName("depthSortViewmodel", c.depthSort);
    CG_GetPredictedPlayerState(0)->eFlags = c.eFlags;
    R_StandInRecorder().clear();
    CG_AddPlayerWeapon(0, &p, CG_GetPredictedPlayerState(0), cent, true);
    const std::vector<SceneAdd> adds = sceneAdds();
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].flags, c.flags);
  }
  // The predicted player state is shared with the other tests, so the flag is taken out again.
  CG_GetPredictedPlayerState(0)->eFlags = 0;
}

// Dual wield: hand 0 at +d along the view's right, hand 1 at -1.7 d from
// the same placement; each hand is its own scene entity.
TEST_F(ViewWeapon, DualWieldedHandsSitAtPlusDAndMinusOnePointSevenD) {
  holdGun();
  PlayerState* ps = CG_GetPredictedPlayerState(0);
  // Dual use is stored in the player's record of the weapon, so the weapon must be in a slot
  // before the next line can look that record up.
  ASSERT_TRUE(BG_AddWeaponToFirstFreeSlot(ps, GUN));
  BG_PlayerHasWeapon(ps, GUN)->dualUse = 1;
  ps->viewAngles[0] = ps->viewAngles[2] = 0.0f;
  ps->viewAngles[1] = 90.0f;  // looking along +y: the right is +x
  ASSERT_NO_FATAL_FAILURE(giveHands(2));
  CG_SetViewWeaponDefValues(testDefValues());
  // Along the right axis, here +x, hand 0 goes to 100 + 10 = 110 and hand 1 to 100 - 1.7 * 10 =
  // 83. The y and z of the placement stay as they are.
  g_spacing = 10.0f;
  const CgViewModelPlacement p = placementAt(100.0f, 50.0f, 60.0f);
  CG_AddPlayerWeapon(0, &p, ps, cent, true);
  const CgViewModelPose* left = CG_GetViewModelPose(0, 1);
  const CgViewModelPose* right = CG_GetViewModelPose(0, 0);
  EXPECT_NEAR(right->origin[0], 110.0f, 1e-3f);
  EXPECT_NEAR(right->origin[1], 50.0f, 1e-3f);
  EXPECT_NEAR(left->origin[0], 83.0f, 1e-3f);
  EXPECT_NEAR(left->origin[1], 50.0f, 1e-3f);
  EXPECT_NEAR(left->origin[2], 60.0f, 1e-3f);
  const std::vector<SceneAdd> adds = sceneAdds();
  ASSERT_EQ(adds.size(), 2u);
  EXPECT_EQ(adds[0].entity, CG_VIEWMODEL_SCENE_ENTITY_HAND0);
  EXPECT_EQ(adds[1].entity, CG_VIEWMODEL_SCENE_ENTITY_HAND1);
  EXPECT_EQ(adds[1].pose, static_cast<const void*>(left));
  // A single weapon: hand 0 at the placement, no second hand.
  BG_PlayerHasWeapon(ps, GUN)->dualUse = 0;
  R_StandInRecorder().clear();
  // Hand 1 still has its model here; it is the cleared dual use that keeps it out of the scene and
  // removes the offset of hand 0.
  CG_AddPlayerWeapon(0, &p, ps, cent, true);
  EXPECT_NEAR(right->origin[0], 100.0f, 1e-3f);
  EXPECT_EQ(sceneAdds().size(), 1u);
  g_spacing = 0.0f;
  ps->viewAngles[1] = 0.0f;
}

// Every frame with a weapon keeps its view model, knife and extra part
// model wanted by the streamer, and the night-vision model with them.
std::vector<const XModel*> g_touched;

TEST_F(ViewWeapon, TheHeldWeaponsModelsAreTouchedForStreamingEachFrame) {
  holdGun();
  XModelBuilder models;
  XModel* view = models.model("vm_stream_gun", {"tag_origin"});
  XModel* knife = models.model("vm_stream_knife", {"tag_origin"});
  // Static, because a lambda without captures can name a static local but not an ordinary one.
  static XModel* part;
  part = models.model("vm_stream_part", {"tag_origin"});
  // One view model for each hand. Both entries are the same model, and the expected list has it
  // once.
  XModel* views[2] = {view, view};
  BgTest_Weapons().set(GUN, WEAPON_FIELD_VIEW_MODELS, static_cast<XModel* const*>(views));
  BgTest_Weapons().set(GUN, WEAPON_FIELD_KNIFE_MODEL, knife);
  CgViewWeaponDefValues values{};
  values.extraPartModel = [](uint32_t, bool) -> const XModel* { return part; };
  CG_SetViewWeaponDefValues(&values);
  CgViewWeaponStreamHooks hooks{};
  hooks.touchModel = [](const XModel* m) { g_touched.push_back(m); };
  CG_SetViewWeaponStreamHooks(&hooks);
  CgMedia* media = CG_GetMutableMedia();
  // The media table is shared, so the real pointer is kept and put back at the end.
  const XModel* nightVision = media->nightVisionModel;
  media->nightVisionModel = knife + 1;  // any distinct record
  g_touched.clear();
  CG_AddViewWeapon(0);
  // The list is compared in order: view model, extra part, knife, then night vision.
  const std::vector<const XModel*> want = {view, part, knife, knife + 1};
  EXPECT_EQ(g_touched, want);
  // Without a weapon only the night-vision model.
  g_touched.clear();
  CG_GetPredictedPlayerState(0)->weapon = 0;
  CG_AddViewWeapon(0);
  EXPECT_EQ(g_touched, std::vector<const XModel*>{knife + 1});
  media->nightVisionModel = nightVision;
  // The array and the models belong to this function. The weapon fields go back to null so that no
  // later frame reads them after they are gone.
  BgTest_Weapons().set(GUN, WEAPON_FIELD_VIEW_MODELS, static_cast<XModel* const*>(nullptr));
  BgTest_Weapons().set(GUN, WEAPON_FIELD_KNIFE_MODEL, static_cast<XModel*>(nullptr));
}

// Every held weapon asks for its first-person models, the view model's
// custom models with them; the tracker's materials only when a model shows
// the tracker's screen.
TEST_F(ViewWeapon, HeldWeaponsStreamTheirModelsCustomModelsAndTheTrackerScreen) {
  holdGun();
  XModelBuilder models;
  XModel* view = models.model("vm_held_gun", {"tag_origin"});
  XModel* knife = models.model("vm_held_knife", {"tag_origin"});
  XModel* custom = models.model("vm_held_custom", {"tag_origin"});
  XModel* plainHands = models.model("vm_held_hands", {"tag_origin"});
  // The extra tag is the only difference between the two hands models, so it alone decides whether
  // the tracker's materials are requested.
  XModel* screenHands = models.model("vm_held_screen_hands", {"tag_origin", "tag_screen_tl"});
  XModel* views[2] = {view, view};
  BgTest_Weapons().set(GUN, WEAPON_FIELD_VIEW_MODELS, static_cast<XModel* const*>(views));
  BgTest_Weapons().set(GUN, WEAPON_FIELD_KNIFE_MODEL, knife);
  static int32_t materials;
  CgViewWeaponStreamHooks hooks{};
  hooks.touchModel = [](const XModel* m) { g_touched.push_back(m); };
  hooks.touchMaterial = [](const Material*) { ++materials; };
  CG_SetViewWeaponStreamHooks(&hooks);
  // The tracker's materials exist, registered afresh.
  static Material trackerMaterial{};
  // Every material name resolves to the same record, so the tracker has materials to ask for; the
  // reset on the next line makes it look them up again through this function.
  R_StandInSetMaterialLookup([](const char*) { return &trackerMaterial; });
  CG_MotionTrackerReset();
  CgViewModelInfo* info = CG_GetViewModelInfo(0);
  XModel* const handsBefore = info->handsModel;
  // The other custom slots are not filled, so one custom model is expected, ahead of the view
  // model and the knife.
  info->customModels[3] = custom;
  struct Case {
    XModel* hands;
    bool trackerMaterials;
  };
  for (const Case& c : {Case{plainHands, false}, Case{screenHands, true}}) {
    info->handsModel = c.hands;
    g_touched.clear();
    // The counter is static and would otherwise carry over from the case before.
    materials = 0;
    CG_StreamHeldWeaponModels(0, GUN);
    EXPECT_EQ(g_touched, (std::vector<const XModel*>{custom, view, knife}));
    // How many materials are touched is left open; what counts is whether there are some or none.
    EXPECT_EQ(materials > 0, c.trackerMaterials);
  }
  g_touched.clear();
  CG_StreamHeldWeaponModels(0, 0);
  EXPECT_TRUE(g_touched.empty()) << "an empty slot asks for nothing";
  info->customModels[3] = nullptr;
  // The view-model info, the material lookup, the tracker and the weapon fields all outlive the
  // test while the models do not, so each is put back here.
  info->handsModel = handsBefore;
  R_StandInSetMaterialLookup(nullptr);
  CG_MotionTrackerReset();
  BgTest_Weapons().set(GUN, WEAPON_FIELD_VIEW_MODELS, static_cast<XModel* const*>(nullptr));
  BgTest_Weapons().set(GUN, WEAPON_FIELD_KNIFE_MODEL, static_cast<XModel*>(nullptr));
}

// The record for the shared weapon-position code: the frame's values, the
// restart flag on a view reset, the weapon-bob time advanced only while
// the player does not aim, and the motion state kept from the last frame.
TEST_F(ViewWeapon, TheWeaponViewInputCarriesTheFrameAndAdvancesTheBobTimeOnlyUnaimed) {
  holdGun();
  ClientGameState* cgs = CG_GetClientGameState(0);
  PlayerState* ps = CG_GetPredictedPlayerState(0);
  // With the scale at 1 a frame of 50 ms moves the bob time by exactly 50.
  ps->breathSwayScale = 1.0f;
  cgs->frameTime = 50;
  cgs->time = 7000;
  struct Case {
    float ads;
    uint8_t viewReset;
    int32_t advance;
    uint32_t flags;
  };
  // An aim fraction of 0.5 already stops the bob time, so it halts as soon as aiming begins and is
  // not scaled by the fraction. Only the case with a view reset carries the restart flag.
  for (const Case& c : {Case{0.0f, 0, 50, 0u}, Case{0.5f, 1, 0, WEAPON_VIEW_RESET_SWAY}, Case{1.0f, 0, 0, 0u}}) {
    SCOPED_TRACE(c.ads);
    // Filling the input writes to the player state, so the bob time is set back to 1000 for each
    // case.
    ps->weaponSwayTime = 1000;
    ps->adsFraction = c.ads;
    cgs->viewReset = c.viewReset;
    WeaponViewState in{};
    CG_FillWeaponViewInput(cgs, &in);
    EXPECT_EQ(ps->weaponSwayTime, 1000 + c.advance);
    EXPECT_EQ(in.ps, ps);
    // The frame time goes over in seconds, 50 ms as 0.05, while the time next to it stays in
    // milliseconds.
    EXPECT_FLOAT_EQ(in.frameTime, 0.05f);
    EXPECT_EQ(in.time, 7000);
    EXPECT_EQ(in.flags, c.flags);
  }
  cgs->viewReset = 0;
  ps->adsFraction = 0.0f;
  // A frame's sway remembers the view angles it saw.
  ps->viewAngles[0] = 10.0f;
  ps->viewAngles[1] = 20.0f;
  CG_AddViewWeapon(0);
  // A fresh record, so the angles found in it come from the state kept by the frame above and not
  // from an earlier fill.
  WeaponViewState next{};
  CG_FillWeaponViewInput(cgs, &next);
  EXPECT_FLOAT_EQ(next.lastViewAngles[0], 10.0f);
  EXPECT_FLOAT_EQ(next.lastViewAngles[1], 20.0f);
  ps->viewAngles[0] = ps->viewAngles[1] = 0.0f;
}

// A drawn view model's lens goes from the script's view-model lens at the
// hip to the weapon's aimed lens by the aim fraction.
TEST_F(ViewWeapon, TheDrawnViewModelsLensBlendsTheScriptLensToTheWeaponsByAim) {
  holdGun();
  ASSERT_NO_FATAL_FAILURE(giveHands(1));
  CG_SetWeaponViewQueries(testZoom());
  // No reticle zoom, so the hand is still drawn at full aim; an undrawn hand would leave the lens
  // alone.
  g_zoom = 0.0f;
  CgViewWeaponDefValues values{};
  values.aimViewModelLens = [](uint32_t, bool, CgViewModelLens* out) {
    *out = CgViewModelLens{10.0f, 100.0f, 2.0f, 50.0f};
    return true;
  };
  CG_SetViewWeaponDefValues(&values);
  PlayerState* ps = CG_GetPredictedPlayerState(0);
  ps->scriptLens.viewModelDofStart = 0.0f;
  ps->scriptLens.viewModelDofEnd = 20.0f;
  ps->scriptLens.viewModelFStop = 8.0f;
  ps->scriptLens.viewModelFocusDistance = 30.0f;
  struct Case {
    float ads;
    CgViewModelLens want;
  };
  const CgViewModelPlacement p = placementAt(0.0f, 0.0f, 0.0f);
  const CgViewModelLens* lens = CG_GetViewModelLens(0);
  // Each value is blended on its own. At 0.5 the start is (0 + 10) / 2 = 5, the end (20 + 100) / 2
  // = 60, the f-stop (8 + 2) / 2 = 5 and the focus (30 + 50) / 2 = 40.
  for (const Case& c : {Case{0.0f, {0.0f, 20.0f, 8.0f, 30.0f}}, Case{0.5f, {5.0f, 60.0f, 5.0f, 40.0f}},
                        Case{1.0f, {10.0f, 100.0f, 2.0f, 50.0f}}}) {
    SCOPED_TRACE(c.ads);
    ps->adsFraction = c.ads;
    CG_AddPlayerWeapon(0, &p, ps, cent, true);
    EXPECT_FLOAT_EQ(lens->dofStart, c.want.dofStart);
    EXPECT_FLOAT_EQ(lens->dofEnd, c.want.dofEnd);
    EXPECT_FLOAT_EQ(lens->fStop, c.want.fStop);
    EXPECT_FLOAT_EQ(lens->focusDistance, c.want.focusDistance);
  }
  // Not drawn: the lens stays as the frame set it.
  CG_ResetViewWeapon(0);
  // The aim fraction is still 1 from the last case, so a blend would have given the weapon's
  // f-stop of 2 and not the default.
  CG_AddPlayerWeapon(0, &p, ps, cent, false);
  EXPECT_FLOAT_EQ(lens->fStop, CG_VIEWMODEL_DEFAULT_FSTOP);
  EXPECT_FLOAT_EQ(lens->focusDistance, CG_VIEWMODEL_DEFAULT_FOCUS_DISTANCE);
  ps->adsFraction = 0.0f;
  ps->scriptLens = PlayerScriptLens{};
}

// The mech suit hides the view weapon while "mechHide" is on: in the suit
// the flash and brass go as with the gun not drawn.
TEST_F(ViewWeapon, InTheMechSuitWithMechHideOnNothingFlashes) {
  holdGun();
  PlayerState* ps = CG_GetPredictedPlayerState(0);
  ps->pmFlags |= PMF_MECH;
  ASSERT_NE(Dvar_FindVar("mechHide"), nullptr);
  Dvar_SetBoolByName("mechHide", true);
  cent->flags = CG_ENT_FLASH_HAND0 | CG_ENT_BRASS_HAND0;
  CG_AddViewWeapon(0);
  EXPECT_TRUE(plays().empty());
  Dvar_SetBoolByName("mechHide", false);
  // The same requests with the dvar off do play, so the silence above was due to the suit together
  // with the dvar and not to the setup.
  cent->flags = CG_ENT_FLASH_HAND0 | CG_ENT_BRASS_HAND0;
  CG_AddViewWeapon(0);
  EXPECT_EQ(playsWith("tag_flash"), 1u);
  // TearDown does not handle this dvar or the player's flag, so both are put back here.
  Dvar_SetBoolByName("mechHide", true);
  ps->pmFlags &= ~PMF_MECH;
}

// ---- view-linked entities -----------------------------------------------------------

TEST_F(ViewWeapon, AViewLinkedEntityFollowsTheViewAndOneWhoseTagIsOnNeitherHandIsSkipped) {
  Com_InitDObjs();
  // The linked entities get objects without models, which is enough for them to be placed.
  ASSERT_NE(Com_ClientDObjCreate(nullptr, 0, nullptr, 50), nullptr);
  ASSERT_NE(Com_ClientDObjCreate(nullptr, 0, nullptr, 51), nullptr);
  // Hand 0 has a view model, but not the tag.
  CG_GetViewModelHand(0, 0)->dobj = Com_ClientDObjCreate(nullptr, 0, nullptr, CG_GetViewModelHandEntityNum(0, 0));
  ASSERT_NE(CG_GetViewModelHand(0, 0)->dobj, nullptr);
  ClientGameState* cgs = CG_GetClientGameState(0);
  // With no previous player state and an interpolation of 1, the current records are used as they
  // stand.
  cgs->prevPlayerState = nullptr;
  cgs->frameInterpolation = 1.0f;
  std::memset(cgs->refdef.axis, 0, sizeof(cgs->refdef.axis));
  // An identity view axis: the offset of 10 along the view's forward is 10 along the world's x,
  // which gives 100 + 10 = 110.
  for (int32_t i = 0; i < 3; ++i) cgs->refdef.axis[i][i] = 1.0f;
  cgs->refdef.origin[0] = 100.0f;
  cgs->refdef.origin[1] = 0.0f;
  cgs->refdef.origin[2] = 60.0f;
  PlayerState* ps = CG_GetPredictedPlayerState(0);
  ps->viewLinkedEntityCount = 2;
  // A tag of 0 links the entity to the view itself. The second record names a tag that exists as a
  // string but on no hand model.
  ps->viewLinkedEntities[0] = ViewLinkedEntity{{10.0f, 0.0f, 0.0f}, {0, 0, 0}, 0, 50, 0};
  ps->viewLinkedEntities[1] = ViewLinkedEntity{{0, 0, 0}, {0, 0, 0}, ScrString_InternConst("tag_nowhere"), 51, 0};
  for (int32_t n : {50, 51}) {
    ClientEntity* e = CG_GetEntity(0, n);
    e->flags = CG_ENT_IN_SNAPSHOT | CG_ENT_VIEW_LINKED | CG_ENT_VIEW_LINKED_TAG;
    // A marker no placement here would produce, so an entity that was skipped can be told from one
    // that was placed.
    e->lerpOrigin[0] = e->lerpOrigin[1] = e->lerpOrigin[2] = -1.0f;
  }
  CG_AddViewLinkedEntities(0);
  const ClientEntity* onView = CG_GetEntity(0, 50);
  EXPECT_NEAR(onView->lerpOrigin[0], 110.0f, 1e-3f);
  EXPECT_NEAR(onView->lerpOrigin[2], 60.0f, 1e-3f);
  EXPECT_EQ(onView->flags & (CG_ENT_VIEW_LINKED | CG_ENT_VIEW_LINKED_TAG), 0u);
  const ClientEntity* lost = CG_GetEntity(0, 51);
  // The flags go even though the entity was not placed, so a link that failed does not stay marked
  // for a later frame.
  EXPECT_EQ(lost->flags, CG_ENT_IN_SNAPSHOT) << "both view-linked flags cleared";
  EXPECT_EQ(lost->lerpOrigin[0], -1.0f) << "not placed";
  // The count goes to 0 before the two objects are freed, so the player state no longer points at
  // entities without one.
  ps->viewLinkedEntityCount = 0;
  Com_SafeClientDObjFree(50);
  Com_SafeClientDObjFree(51);
}

// A record whose tag is on a hand rides the hand's tag where the hand's
// pose record puts it; dropping the parent's yaw keeps the offset along
// the world's axes.
TEST_F(ViewWeapon, AViewLinkedEntityOnAHandTagRidesTheTagOfThePlacedHand) {
  // The tag's place comes from the hand's real skeleton, so the scratch memory and the object
  // system are started here and shut down at the end, in reverse order.
  ScratchStack_Init();
  DObjInit();
  Com_InitDObjs();
  XModelBuilder models;
  XModel* hands = models.model("vm_linked_hands", {"tag_origin", "tag_knife"});
  const float raised[3] = {0.0f, 0.0f, 5.0f};
  // Bone 1 is "tag_knife", raised by 5, which is where the z of 5 in both expected positions comes
  // from.
  XModelBuilder::setLocalPose(hands, 1, raised, nullptr);
  DObjModelEntry entry{hands, 0, 0};
  DObj* hand = Com_ClientDObjCreate(&entry, 1, nullptr, CG_GetViewModelHandEntityNum(0, 0));
  ASSERT_NE(hand, nullptr);
  CG_GetViewModelHand(0, 0)->dobj = hand;
  const float at[3] = {100.0f, 0.0f, 0.0f};
  Axis turned;
  const float yaw90[3] = {0.0f, 90.0f, 0.0f};
  AnglesToAxis(yaw90, turned);
  // The hand stands at (100, 0, 0) and is turned by 90 degrees, so its own forward direction is
  // the world's +y.
  CG_SetViewModelPlacement(hand, 0, 0, at, turned);
  ASSERT_NE(Com_ClientDObjCreate(nullptr, 0, nullptr, 52), nullptr);
  ClientGameState* cgs = CG_GetClientGameState(0);
  cgs->prevPlayerState = nullptr;
  cgs->frameInterpolation = 1.0f;
  PlayerState* ps = CG_GetPredictedPlayerState(0);
  ps->viewLinkedEntityCount = 1;
  struct Case {
    uint16_t linkFlags;
    float x, y, z;
  };
  // The offset is 10 forward. Without flags it turns with the hand, giving (100, 10, 5); link flag
  // 4 drops the yaw and it stays along x, giving (110, 0, 5).
  for (const Case& c : {Case{0, 100.0f, 10.0f, 5.0f}, Case{4, 110.0f, 0.0f, 5.0f}}) {
    SCOPED_TRACE(c.linkFlags);
    ps->viewLinkedEntities[0] =
        ViewLinkedEntity{{10.0f, 0.0f, 0.0f}, {0, 0, 0}, ScrString_InternConst("tag_knife"), 52, c.linkFlags};
    ClientEntity* e = CG_GetEntity(0, 52);
    e->flags = CG_ENT_IN_SNAPSHOT | CG_ENT_VIEW_LINKED;
    CG_AddViewLinkedEntities(0);
    EXPECT_NEAR(e->lerpOrigin[0], c.x, 1e-3f);
    EXPECT_NEAR(e->lerpOrigin[1], c.y, 1e-3f);
    EXPECT_NEAR(e->lerpOrigin[2], c.z, 1e-3f);
    EXPECT_EQ(e->flags & (CG_ENT_VIEW_LINKED | CG_ENT_VIEW_LINKED_TAG), 0u);
  }
  ps->viewLinkedEntityCount = 0;
  Com_SafeClientDObjFree(52);
  // The hand's object must go before the object system shuts down. TearDown frees the hands again
  // and finds the pointer already cleared.
  freeHands();
  DObjShutdown();
  ScratchStack_Shutdown();
}

// ---- the player's body ---------------------------------------------------------------

struct BodyCall {
  char kind;  // 'u' update, 'd' destroy
  int32_t entity;
  int32_t stance;
  uint32_t contents;
  // The x of the origin handed over, enough to see that the body is put where the player is.
  float x;
};
std::vector<BodyCall> bodyCalls;

TEST_F(ViewWeapon, ThePlayersBodyFollowsTheStanceAndGoesForMovementTypesTwoAndThree) {
  CgEntityPhysicsHooks physics{};
  // The lambdas capture nothing and write to the file-scope list, which is cleared before each
  // call under test.
  physics.playerBody = [](int32_t e, const float* origin, const float*, int32_t stance, uint32_t contents) {
    bodyCalls.push_back({'u', e, stance, contents, origin[0]});
  };
  physics.destroyPlayerBody = [](int32_t e) { bodyCalls.push_back({'d', e, 0, 0, 0.0f}); };
  CG_SetEntityPhysicsHooks(&physics);
  static const CgClientHooks connected = [] {
    CgClientHooks h{};
    // Only local client 0 counts as connected, which matters for the call with 1 at the end.
    h.localClientConnected = [](int32_t n) { return n == 0; };
    return h;
  }();
  PlayerState* ps = CG_GetPredictedPlayerState(0);
  ps->clientNum = 0;
  ps->origin[0] = 12.0f;
  struct Case {
    uint8_t pmType;
    uint32_t pmFlags;
    char kind;
    int32_t stance;
  };
  // Standing is stance 0, prone 1 and ducked 2, and prone wins when both flags are set. Types 2
  // and 3 destroy the body, while type 4 updates it again.
  const Case cases[] = {
      {0, 0, 'u', 0}, {0, PMF_PRONE, 'u', 1}, {0, PMF_DUCKED, 'u', 2}, {0, PMF_PRONE | PMF_DUCKED, 'u', 1},
      {2, 0, 'd', 0}, {3, 0, 'd', 0},         {4, 0, 'u', 0},
  };
  bodyCalls.clear();
  CG_UpdatePlayerPhysicsBody(0);
  EXPECT_TRUE(bodyCalls.empty()) << "not connected";
  CG_SetClientHooks(&connected);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.pmType) << " " << c.pmFlags);
    bodyCalls.clear();
    ps->pmType = c.pmType;
    ps->pmFlags = c.pmFlags;
    CG_UpdatePlayerPhysicsBody(0);
    // Exactly one call per update: the body is either moved or destroyed, never both.
    ASSERT_EQ(bodyCalls.size(), 1u);
    EXPECT_EQ(bodyCalls[0].kind, c.kind);
    EXPECT_EQ(bodyCalls[0].entity, 0);
    if (c.kind == 'u') {
      EXPECT_EQ(bodyCalls[0].stance, c.stance);
      EXPECT_EQ(bodyCalls[0].contents, CG_PLAYER_BODY_CONTENTS);
      EXPECT_EQ(bodyCalls[0].x, 12.0f);
    }
  }
  // The effects system's physics step passes 1: still local client 0's
  // one player body.
  ps->pmType = 0;
  ps->pmFlags = 0;
  bodyCalls.clear();
  // Client 1 is not connected according to the hook, so an update for entity 0 shows that the
  // argument does not select the client.
  CG_UpdatePlayerPhysicsBody(1);
  ASSERT_EQ(bodyCalls.size(), 1u);
  EXPECT_EQ(bodyCalls[0].kind, 'u');
  EXPECT_EQ(bodyCalls[0].entity, 0);
  CG_SetClientHooks(nullptr);
  // The table is a local of this test, so it is unregistered before the function returns.
  CG_SetEntityPhysicsHooks(nullptr);
}

// ---- save ------------------------------------------------------------------------------

// A save of the view-weapon state written by hand: the counts and indices
// as given, every other value zero.
std::vector<uint8_t> craftSave(int32_t bones, int32_t customCount, int32_t firstIndex,
                               const std::string& firstName = "part_a") {
  // The writes below have to follow the order in which CG_ArchiveViewWeaponState reads. The format
  // carries no field names, so a value added or moved there must be added or moved here too.
  std::vector<uint8_t> buffer(1 << 15);
  MemFile f;
  MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
  const int32_t zero = 0;
  for (int32_t i = 0; i < 4 + 3; ++i) MemFile_WriteData(&f, 4, &zero);  // the hands, the selection
  std::vector<uint8_t> indicators(CG_HUD_DAMAGE_INDICATOR_BYTES);
  MemFile_WriteData(&f, int32_t(indicators.size()), indicators.data());
  for (int32_t i = 0; i < CG_HOLD_BREATH_VALUES + 1; ++i) MemFile_WriteData(&f, 4, &zero);
  MemFile_WriteData(&f, 4, &bones);
  // A negative count writes no names, so the -1 case is a bare count.
  for (int32_t i = 0; i < bones; ++i) MemFile_WriteString(&f, ("j_bone" + std::to_string(i)).c_str());
  MemFile_WriteData(&f, 4, &zero);
  int32_t indices[16] = {};
  // Only the first of the 16 indices varies; the rest stay 0 and are valid, so a refusal can be
  // traced to this one.
  indices[0] = firstIndex;
  MemFile_WriteData(&f, sizeof(indices), indices);
  std::vector<uint8_t> blocks(2 * CG_VIEW_WEAPON_BLOCK_BYTES);
  MemFile_WriteData(&f, int32_t(blocks.size()), blocks.data());
  MemFile_WriteData(&f, 4, &customCount);
  // All 16 names are written whatever the count is, so the layout does not depend on the count
  // under test.
  for (int32_t i = 0; i < 16; ++i) MemFile_WriteString(&f, i == 0 ? firstName.c_str() : "");
  MemFile_StartSegment(&f, -1);
  // Cut to the bytes in use, so the reader is given the real length of the save and not the whole
  // work buffer.
  buffer.resize(f.size);
  return buffer;
}

// Returns the error text of the load, empty on success. The bytes are taken by value because the
// reader wants a pointer it may write through, and the caller's copy stays as it was.
std::string load(std::vector<uint8_t> bytes) {
  std::string error;
  try {
    MemFile f;
    MemFile_InitForReading(&f, bytes.size(), bytes.data(), false);
    CG_ArchiveViewWeaponState(0, &f);
    MemFile_MoveToSegment(&f, -1);
  } catch (const ComErrorUnwind&) {
    error = Com_GetErrorText();
    Com_ResetErrorState();
  }
  MemFile_Reset();
  return error;
}

TEST_F(ViewWeapon, TheSavesCountsAndIndicesAreCheckedAtTheirLimits) {
  G_ResetModelIndexMap();
  struct Case {
    int32_t bones, custom, index;
    bool loads;
  };
  // The last accepted and first refused values stand side by side: 15 and 16 hidden bones, 16 and
  // 17 custom models, index 1023 and 1024, and -1 for each.
  const Case cases[] = {
      {15, 16, 0, true},  {16, 16, 0, false}, {-1, 0, 0, false},  {0, 17, 0, false},
      {0, -1, 0, false},  {0, 1, 1023, true}, {0, 1, 1024, false}, {0, 1, -1, false},
      {0, 0, 1024, true},  // an index past the count is never translated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bones << " " << c.custom << " " << c.index);
    CG_ResetViewWeapon(0);
    CgViewWeaponSave* s = CG_GetViewWeaponSave(0);
    // Neither a reset state nor a crafted count has this value, so finding 3 again means the slots
    // were not written.
    s->customModelCount = 3;  // what a refused load must leave
    const std::string error = load(craftSave(c.bones, c.custom, c.index));
    EXPECT_EQ(error.empty(), c.loads) << error;
    if (!c.loads) {
      EXPECT_NE(error.find("Trying to read corrupted file"), std::string::npos) << error;
      EXPECT_EQ(s->customModelCount, 3);
    } else {
      EXPECT_EQ(s->customModelCount, c.custom);
      // The first name is turned into a script string even when the count is 0, because the names
      // are read for all slots.
      EXPECT_NE(s->customPartNames[0], 0u);
    }
    // Checked for refused loads as well, since later frames use this count whatever became of the
    // load.
    EXPECT_LE(CG_GetHiddenViewModelBoneCount(0), CG_VIEWMODEL_HIDDEN_BONES);
  }
}

TEST_F(ViewWeapon, ATagNameWithoutItsEndFailsTheLoadAndKeepsTheSlots) {
  G_ResetModelIndexMap();
  CG_ResetViewWeapon(0);
  CgViewWeaponSave* s = CG_GetViewWeaponSave(0);
  s->customModelCount = 3;
  // Longer than a string the reader collects: its end is never reached.
  const std::string error = load(craftSave(0, 1, 0, std::string(MEMFILE_COLLECT_SIZE, 'a')));
  EXPECT_NE(error.find("Trying to read corrupted file"), std::string::npos) << error;
  EXPECT_EQ(s->customModelCount, 3);
  // One character less leaves room for the terminator within the collecting size, so this name is
  // accepted and its count of 1 replaces the 3.
  EXPECT_EQ(load(craftSave(0, 1, 0, std::string(MEMFILE_COLLECT_SIZE - 1, 'a'))), "") << "the longest that ends";
  EXPECT_EQ(s->customModelCount, 1);
}

TEST_F(ViewWeapon, TheSaveReadsBackWhatItWrote) {
  CgViewWeaponSave* s = CG_GetViewWeaponSave(0);
  // The selection and the hold-breath sounds are written as they stand.
  CG_GetFrameState()->selectedWeapon = 7;
  CG_GetWeaponSelectState(0)->rememberedWeapon = 3;
  CG_GetHoldBreathState(0)->soundDelay = 99;
  CG_GetHoldBreathState(0)->lerp = 0.25f;
  s->damageIndicators[815] = 5;
  // The custom attachment slots are written as they stand: the second
  // slot's offset and angles end the two blocks' second records.
  G_ResetModelIndexMap();
  CG_ResetCustomAttachments(0);
  const float offset[3] = {1, 2, 3}, angles[3] = {4, 5, 6};
  // Slots need a model name and a tag the scripts know.
  CG_SetConfigstring(2431 + 9, "vm_first");
  CG_SetConfigstring(2431 + 7, "vm_part");
  ScrString_InternConst("tag_first");
  ScrString_InternConst("tag_part");
  // No offset and no angles: the slot is expected to hold zeros after the load.
  CG_AddCustomAttachment(0, 9, "tag_first", nullptr, nullptr);
  CG_AddCustomAttachment(0, 7, "tag_part", offset, angles);
  std::vector<uint8_t> buffer(1 << 14);
  MemFile out;
  MemFile_InitForWriting(&out, buffer.size(), buffer.data(), true, false);
  CG_ArchiveViewWeaponState(0, &out);
  MemFile_StartSegment(&out, -1);
  buffer.resize(out.size);
  // Every owner is reset between writing and loading, so what the checks find can only have come
  // from the buffer.
  CG_ResetViewWeapon(0);
  CG_ResetCustomAttachments(0);
  CG_ResetFrameState();
  CG_ResetWeaponSelect();
  CG_ResetHoldBreath();
  EXPECT_EQ(load(buffer), "");
  // The save record is checked as well as the live states: the load fills the record and then
  // passes the values on.
  EXPECT_EQ(s->selectedWeapon, 7);
  EXPECT_EQ(s->holdBreath[2], 99);
  EXPECT_EQ(CG_GetWeaponSelection(0), 7u);
  EXPECT_EQ(CG_GetWeaponSelectState(0)->rememberedWeapon, 3u);
  EXPECT_EQ(CG_GetHoldBreathState(0)->soundDelay, 99);
  EXPECT_FLOAT_EQ(CG_GetHoldBreathState(0)->lerp, 0.25f);
  EXPECT_EQ(s->damageIndicators[815], 5);
  const CgCustomAttachments* c = CG_GetCustomAttachments(0);
  ASSERT_EQ(c->count, 2);
  EXPECT_EQ(c->slots[0].modelIndex, 9);
  EXPECT_EQ(c->slots[1].modelIndex, 7);
  EXPECT_STREQ(ScrString_GetText(c->slots[1].parentTag), "tag_part");
  EXPECT_FLOAT_EQ(c->slots[1].offset[2], 3.0f);
  EXPECT_FLOAT_EQ(c->slots[1].angles[0], 4.0f);
  EXPECT_FLOAT_EQ(c->slots[0].angles[2], 0.0f);
  float lastAngle = 0;
  // A record in a block is three floats, 12 bytes. The second one starts at byte 12 and its third
  // float is 8 further, at byte 20. The second block holds the angles, so the value there is the 6
  // of {4, 5, 6}.
  std::memcpy(&lastAngle, s->blocks[1] + 12 + 8, sizeof(lastAngle));
  EXPECT_FLOAT_EQ(lastAngle, 6.0f);
  CG_ResetCustomAttachments(0);
}

}  // namespace
