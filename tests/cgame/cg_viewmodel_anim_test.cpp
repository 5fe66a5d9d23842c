// The view model's weapon and ADS animation, the muzzle flash and brass,
// the notetrack reactions and the whizby placement, on the weapon tests'
// engine: a writer-made weapon's anim table drives one hand's tree, the
// player state is set by hand, and the client game's stand-ins record the
// effects, sounds and rumbles.
#include <gtest/gtest.h>

#include "cg_test_sound_plays.h"
#include "cg_test_tag_models.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/xanim.h"
#include "anim/xanim_update.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_event_standin.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_sets.h"
#include "cgame/cg_tags.h"
#include "cgame/cg_viewmodel.h"
#include "cgame/cg_viewmodel_anim.h"
#include "cgame/cg_viewmodel_info.h"
#include "cgame/cg_viewmodel_notes.h"
#include "cgame/cg_weapon_flash.h"
#include "core/dvars/dvar.h"
#include "script/scr_stringlist.h"
#include "sound/frontend/snd_whizby.h"
#include "sound/snd_public.h"
#include "support/expect_error.h"
#include "weapon_test_env.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"

namespace {

// Flag bit that goes beside an animation number in weaponAnim. The hand records the number with
// the bit still on, so a check of currentWeaponAnim has to include it.
constexpr uint32_t TOGGLE = WEAPON_ANIM_TOGGLE;

// Counts exact name matches among the calls recorded since the last CG_EventStandInReset, so after
// SetUp the number covers the running test alone.
int32_t countCalls(const char* name) {
  const auto names = CG_EventStandInRecorder().names();
  return int32_t(std::count(names.begin(), names.end(), std::string(name)));
}

// Fixture for one animated hand. A test makes a weapon with makeWeapon, puts it in the player's
// hands with hold, which builds hand 0's tree, then drives it with frame and reads goal weights
// and times from that tree. Looping tests call makeWeapon and hold again for each case, so earlier
// weapons, trees and objects have to stay valid until TearDown.
class ViewModelAnim : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    XAnimInit();
    Perk_RegisterDvars();
    CG_RegisterBrassDvar();
    CG_ClearViewModelInfo(0);
    CG_ClearViewModelAnimState(0);
    CG_ClearViewModelNotes();
    CG_EventStandInReset();
    CG_EventStandInRecorder().enable(true);
    CgTest_RecordSounds(true);
    // Held in an optional so that it lives from SetUp to TearDown instead of as long as the
    // fixture object.
    bolted_.emplace();
    hands_ = models_.model("vm_hands", {"tag_weapon", "tag_clip"});
    view_ = models_.model("vm_rifle", {"tag_origin"});
  }
  void TearDown() override {
    CgTest_RecordSounds(false);
    bolted_.reset();
    // The hands are reached by client and hand number and outlive the fixture, while their
    // pointers lead into objs_ and trees_. They are cleared before those objects are freed.
    for (int32_t hand = 0; hand < 2; ++hand) {
      CgViewModelHand* h = CG_GetViewModelHand(0, hand);
      h->dobj = nullptr;
      h->tree = nullptr;
    }
    // hold adds one tree and one object together, so the same index names a pair. The object goes
    // first because it was created over the tree, and both go before XAnimShutdown.
    for (size_t i = 0; i < trees_.size(); ++i) {
      DObjFree(&objs_[i]);
      XAnimFreeTree(trees_[i], nullptr);
    }
    CG_EventStandInRecorder().enable(false);
    CG_EventStandInReset();
    CG_ClearViewModelInfo(0);
    XAnimShutdown();
    WeaponTest::TearDown();
  }

  XAnim* anim(const std::string& name, uint16_t frames, uint8_t flags = 0) {
    return anims_.anim(name, frames, {}, flags);
  }

  // A weapon whose main list has the given slots; the player holds it.
  uint32_t makeWeapon(const char* name, std::vector<std::pair<int32_t, XAnim*>> slots,
                      void (*extra)(WeaponDefBuilder&) = nullptr) {
    // The weapon definition keeps the address of this list, so it sits in a deque: adding a later
    // list leaves the earlier ones where they are. Slots nobody fills stay null.
    auto& list = lists_.emplace_back(WEAPON_ANIM_COUNT, nullptr);
    // Slot 1 gets a looping idle for each weapon made here. The caller's slots are copied in
    // afterwards, so an entry for slot 1 would replace it.
    list[1] = idle_ = anim(std::string(name) + "_idle", 30, XANIM_FLAG_LOOPING);
    for (const auto& [slot, a] : slots) list[size_t(slot)] = a;
    viewModels_.push_back({view_, view_});
    WeaponDefBuilder& w = weapon(name).fullAuto();
    w.set<const XAnim**>(WEAPON_FIELD_ANIMS, list.data())
        .set<XModel* const*>(WEAPON_FIELD_VIEW_MODELS, viewModels_.back().data())
        .set<XModel*>(WEAPON_FIELD_HANDS_MODEL, hands_);
    // Runs before add, so the extra fields are in place when the weapon is registered. It is a
    // plain function pointer: a lambda passed here can't capture and has to work with statics and
    // constants.
    if (extra) extra(w);
    add(w);
    // Registration goes by the definition's name, which is why tests that make several weapons
    // give each its own name.
    const uint32_t index = BG_RegisterWeapon(BG_GetWeaponDefName(w.def()), nullptr);
    BG_RelinkWeaponDefs();
    return index;
  }

  // The player holds the weapon; hand 0's tree is built over its table.
  void hold(uint32_t weapon) {
    // Starts from an empty player state, so flags, perks and fractions of a weapon held earlier in
    // the same test are gone.
    ps_ = PlayerState{};
    ps_.weapon = weapon;
    ps_.groundEntityNum = 3998;
    // A failed ASSERT leaves only this function, with no tree built. Callers wrap hold in
    // ASSERT_NO_FATAL_FAILURE so that the test stops there too.
    ASSERT_TRUE(BG_AddWeaponToFirstFreeSlot(&ps_, weapon));
    BG_SetClipAmmoForWeapon(&ps_, weapon, false, 20, 0);
    BG_BuildPlayerWeaponAnims(&ps_);
    // Fills the client's view model info. The tree below is created over tables[0] of that info,
    // so this has to come first.
    CG_RegisterWeapon(&ps_, weapon);
    XAnimTree* tree = XAnimCreateTree(CG_GetViewModelInfo(0)->tables[0].anims(), XAnimBuilder::allocate);
    trees_.push_back(tree);
    // The hand keeps a pointer to this object; the deque keeps that pointer good when hold runs
    // again for another weapon.
    DObj& obj = objs_.emplace_back();
    // The hands are the root model and the rifle hangs from their tag_weapon bone, one of the two
    // bones SetUp gave them.
    DObjModelEntry entries[2] = {{hands_, 0, 0}, {view_, ScrString_Find("tag_weapon"), 0}};
    DObjCreate(entries, 2, tree, &obj, 4001);
    CgViewModelHand* h = CG_GetViewModelHand(0, 0);
    h->dobj = &obj;
    h->tree = tree;
    // No animation counts as current, so the first frame's number is taken as a new one, even 0.
    h->currentWeaponAnim = -1;
    // Puts the idle at full weight with no blend time, so the first animation of a test has a
    // settled pose to blend from.
    XAnimSetGoalWeight(&obj, CG_VM_SLOT_IDLE, 1.0f, 0.0f, 1.0f, 0, 0, true);
    CG_SetViewModelWeapon(0, weapon);
    *CG_GetViewModelFireAnimTimer(0, 0) = 0;
  }

  // One frame: the animation update, then the tree's step.
  void frame(uint32_t weaponAnim, float seconds = 0.05f) {
    ps_.weaponHands[0].weaponAnim = weaponAnim;
    CG_UpdateViewModelHandAnims(0, &ps_, 0);
    CG_ViewModelAnimEndFrame(0, &ps_);
    // The step comes after the update, so a goal time read after frame is already 0.05 s shorter:
    // a blend of 0.2 s reads 0.15. Tests that need the value just as it was set call
    // CG_UpdateViewModelHandAnims directly.
    XAnimUpdate(obj(), seconds, false, 0);
  }

  DObj* obj() { return CG_GetViewModelHand(0, 0)->dobj; }
  XAnimTree* tree() { return CG_GetViewModelHand(0, 0)->tree; }
  // The weight a slot is heading for, not the one it has now: a slot that has just begun to blend
  // in already reads 1.
  float goalW(uint32_t slot) { return XAnimGetGoalWeight(tree(), slot); }
  float goalT(uint32_t slot) { return XAnimGetGoalTime(tree(), slot); }

  XAnimBuilder anims_;
  XModelBuilder models_;
  std::deque<std::vector<const XAnim*>> lists_;
  std::deque<std::vector<XModel*>> viewModels_;
  // Runs parallel to objs_: entry i of one belongs to entry i of the other, and TearDown counts on
  // it.
  std::vector<XAnimTree*> trees_;
  std::deque<DObj> objs_;
  XModel* hands_ = nullptr;
  XModel* view_ = nullptr;
  XAnim* idle_ = nullptr;
  PlayerState ps_{};
  std::optional<CgTestBoltedPlays> bolted_;
};

// ----- weapon animation -----

TEST_F(ViewModelAnim, AnIdleWaitsForTheRunningFireSlotAndAnIdleAgainStartsAtOnce) {
  // The two idle requests differ in number only: 0 waits for the fire slot, 1 starts at once. The
  // blend is read for the second one alone.
  struct Case {
    uint32_t idleAnim;
    bool idleAtOnce;
    float blend;
  };
  const Case cases[] = {{0, false, 0.0f}, {1, true, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idleAnim);
    // The fire time of 100 is what makes idle 0 wait here. The next test sets no fire time and
    // sees the fire slot cut instead.
    const uint32_t w = makeWeapon(c.idleAnim ? "rifle_b" : "rifle_a", {{3, anim("fire", 15)}},
                                  [](WeaponDefBuilder& d) { d.set<int32_t>(WEAPON_FIELD_FIRE_ANIM_TIME, 100); });
    ASSERT_NO_FATAL_FAILURE(hold(w));
    // Weapon animation 2 plays table slot 3, the fire slot. Animation numbers and slots are two
    // separate numberings throughout these tests.
    frame(2);
    ASSERT_EQ(goalW(CG_VM_SLOT_FIRE), 1.0f) << "the fire anim started";
    EXPECT_EQ(goalW(CG_VM_SLOT_IDLE), 0.0f);
    frame(c.idleAnim | TOGGLE);
    if (!c.idleAtOnce) {
      // While the idle waits, the hand records -1 instead of the requested number. The request
      // therefore still looks new on the following frames, and the same weaponAnim starts it
      // later.
      EXPECT_EQ(CG_GetViewModelHand(0, 0)->currentWeaponAnim, -1) << "waiting for the fire slot";
      EXPECT_EQ(goalW(CG_VM_SLOT_IDLE), 0.0f) << "nothing new starts";
      // At most 20 frames of 0.05 s, one second in all, so a fire slot that never ends fails the
      // next check instead of looping forever.
      for (int32_t i = 0; i < 20 && goalW(CG_VM_SLOT_IDLE) == 0.0f; ++i) frame(c.idleAnim | TOGGLE);
      EXPECT_EQ(goalW(CG_VM_SLOT_IDLE), 1.0f) << "the idle starts once the fire slot has ended";
      EXPECT_EQ(CG_GetViewModelHand(0, 0)->currentWeaponAnim, int32_t(c.idleAnim | TOGGLE));
    } else {
      EXPECT_EQ(goalW(CG_VM_SLOT_IDLE), 1.0f);
      EXPECT_NEAR(goalT(CG_VM_SLOT_IDLE), c.blend - 0.05f, 1e-4f) << "blended over 0.5 s (one 0.05 s step passed)";
    }
  }
}

TEST_F(ViewModelAnim, AFireTimeOfZeroCutsTheFireSlotWhenTheIdleComes) {
  const uint32_t w = makeWeapon("rifle", {{3, anim("fire", 15)}});
  ASSERT_NO_FATAL_FAILURE(hold(w));
  frame(2);
  // Reads the present weight, not the goal, to make sure the fire slot is really showing before it
  // is cut.
  ASSERT_GT(XAnimGetWeight(tree(), CG_VM_SLOT_FIRE), 0.0f);
  // Set by hand instead of through frame: no tree step follows, so the goal time below is the very
  // value the update asked for.
  ps_.weaponHands[0].weaponAnim = 0 | TOGGLE;
  CG_UpdateViewModelHandAnims(0, &ps_, 0);
  EXPECT_EQ(goalW(CG_VM_SLOT_FIRE), 0.0f);
  EXPECT_EQ(goalT(CG_VM_SLOT_FIRE), 0.0f) << "no blend";
}

TEST_F(ViewModelAnim, BlendPairsComeFromTheTableAndTheMantleNotetrack) {
  XAnim* mantleWithNote = anim("mantle_a", 30);
  // With start_blend at 0.8 both blends are expected to take 0.2 s; the mantle without that note
  // falls back to 0.1 s out and 0.15 s in.
  anims_.notetracks(mantleWithNote, {{"start_blend", 0.8f}, {"end", 1.0f}});
  // Slot and animation number are both listed, since the update takes the number and the tree is
  // read by slot: sprint is animation 34 in slot 52, the reload 20 in slot 24.
  struct Case {
    const char* name;
    XAnim* from;
    uint32_t fromSlot, fromAnim;
    uint32_t toSlot, toAnim;
    float out, in;
  };
  const Case cases[] = {
      {"sprint to reload", anim("sprint", 30, XANIM_FLAG_LOOPING), 52, 34, 24, 20, 0.2f, 0.1f},
      {"mantle with start_blend 0.8", mantleWithNote, 92, 44, 3, 2, 0.2f, 0.2f},
      {"mantle without", anim("mantle_b", 30), 92, 44, 3, 2, 0.1f, 0.15f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t w =
        makeWeapon(c.name, {{int32_t(c.fromSlot), c.from}, {24, anim("reload", 30)}, {3, anim("fire", 6)}});
    ASSERT_NO_FATAL_FAILURE(hold(w));
    frame(c.fromAnim);
    ASSERT_EQ(goalW(c.fromSlot), 1.0f);
    frame(c.toAnim);
    EXPECT_EQ(goalW(c.fromSlot), 0.0f);
    // Only the step after the switch counts against the blend. For sprint to reload, 0.2 - 0.05
    // leaves 0.15 on the way out and 0.1 - 0.05 leaves 0.05 on the way in.
    EXPECT_NEAR(goalT(c.fromSlot), c.out - 0.05f, 1e-4f) << "blend out (one frame of 0.05 s passed)";
    EXPECT_EQ(goalW(c.toSlot), 1.0f);
    EXPECT_NEAR(goalT(c.toSlot), c.in - 0.05f, 1e-4f) << "blend in";
  }
}

TEST_F(ViewModelAnim, AnimationSixtySixWithoutItsSlotPinsTheRestPose) {
  const uint32_t w = makeWeapon("rifle", {{129, anim("ads_down", 10)}});
  ASSERT_NO_FATAL_FAILURE(hold(w));
  // The list holds an idle and the ADS down anim but nothing for animation 66. The request still
  // has to be recorded as current, with the ADS down slot at full weight.
  frame(66);
  EXPECT_EQ(goalW(CG_VM_SLOT_ADS_DOWN), 1.0f);
  EXPECT_EQ(CG_GetViewModelHand(0, 0)->currentWeaponAnim, 66);
}

TEST_F(ViewModelAnim, AReloadMultiplierOfZeroPlaysReloadsAtRateOneThousand) {
  const uint32_t w = makeWeapon("rifle", {{24, anim("reload", 30)}});
  ASSERT_NO_FATAL_FAILURE(hold(w));
  Dvar_SetFloatByName("perk_weapReloadMultiplier", 0.0f);
  BG_SetPerk(&ps_, 1);
  // The reload rate is asked for with the perk set and the weapon reloading. A multiplier of 0
  // then has to give the fixed, finite rate 1000.
  ps_.weaponHands[0].weaponState = WS_RELOADING;
  EXPECT_EQ(CG_ViewModelAnimRate(&ps_, w, 0, tree()->anims, 24), 1000.0f);
  // With the perk gone the multiplier is still 0 but no longer counts, which ties the 1000 to the
  // perk and not to the dvar alone.
  BG_UnsetPerk(&ps_, 1);
  EXPECT_NE(CG_ViewModelAnimRate(&ps_, w, 0, tree()->anims, 24), 1000.0f);
}

TEST_F(ViewModelAnim, TheAlternatePoseIsLeftOffForTheOffhandThrowAndDetonate) {
  const uint32_t w = makeWeapon("rifle", {{42, anim("alt_pose", 10)}, {60, anim("throw", 10)}, {61, anim("det", 10)}});
  ASSERT_NO_FATAL_FAILURE(hold(w));
  ps_.weaponFlags |= WF_ALT_MODE;
  CG_ViewModelSetAltModePose(0, &ps_, 0, 2, w, true);
  EXPECT_EQ(goalW(CG_VM_SLOT_ALT_POSE), 1.0f) << "another animation shows the pose";
  // Sent with the toggle bit on, so the exception has to hold for the bare animation number under
  // it. The weapon does have a pose in slot 42, so a missing anim isn't the reason for the zero
  // weight.
  for (uint32_t a : {40u, 41u}) {
    CG_ViewModelSetAltModePose(0, &ps_, 0, a | TOGGLE, w, true);
    EXPECT_EQ(goalW(CG_VM_SLOT_ALT_POSE), 0.0f) << a;
    EXPECT_EQ(goalW(CG_VM_SLOT_ALT_POSE_2), 0.0f) << a;
  }
}

// ----- ADS -----

class ViewModelAds : public ViewModelAnim {
 protected:
  // Fills the four ADS slots next to the fire anim: 128 and 129 for up and down, 130 for the aimed
  // shot, 90 for the settle after it.
  uint32_t adsWeapon(void (*extra)(WeaponDefBuilder&) = nullptr) {
    return makeWeapon("ads_rifle",
                      {{3, anim("fire", 6)},
                       {128, anim("ads_up", 10)},
                       {129, anim("ads_down", 10)},
                       {130, anim("ads_fire", 9)},
                       {90, anim("ads_settle", 10)}},
                      extra);
  }
  // The address serves as the identity of a sound list and nothing more. Static members let the
  // captureless lambdas below use it.
  static const SoundAliasList* raise() { return reinterpret_cast<const SoundAliasList*>(&raiseTag); }
  static const SoundAliasList* lower() { return reinterpret_cast<const SoundAliasList*>(&lowerTag); }
  static inline int raiseTag = 0, lowerTag = 0;
  // Sets fraction and ADS flag separately, because the same fraction, say 0.5, occurs on the way
  // up and on the way down and only the flag tells which.
  void adsFrame(float f, bool raising) {
    ps_.adsFraction = f;
    if (raising)
      ps_.pmFlags |= PMF_ADS;
    else
      ps_.pmFlags &= ~PMF_ADS;
    frame(0);
  }
  // A running total for the test, so a raise that plays nothing shows as an unchanged number.
  int32_t sounds(const SoundAliasList* which) {
    return CgTest_CountListPicks(which);
  }
};

TEST_F(ViewModelAds, TheRaiseAndLowerSoundsPlayOncePerRaiseAndLower) {
  const uint32_t w = adsWeapon([](WeaponDefBuilder& d) {
    d.set<const SoundAliasList*>(WEAPON_FIELD_ADS_RAISE_SOUND, raise())
        .set<const SoundAliasList*>(WEAPON_FIELD_ADS_LOWER_SOUND, lower());
  });
  ASSERT_NO_FATAL_FAILURE(hold(w));
  // Five frames of one raise give one sound, so neither the frames in between nor the last one at
  // 1.0 may start it again.
  for (float f : {0.0f, 0.2f, 0.5f, 0.8f, 1.0f}) adsFrame(f, true);
  EXPECT_EQ(sounds(raise()), 1);
  // The latch reads 1 after a completed raise and is back at 0 once the weapon is fully down. It
  // carries over from frame to frame and decides nothing about the pose.
  EXPECT_EQ(CG_GetViewModelAdsSoundLatch(0), 1);
  for (float f : {1.0f, 0.7f, 0.3f, 0.0f}) adsFrame(f, false);
  EXPECT_EQ(sounds(lower()), 1);
  EXPECT_EQ(CG_GetViewModelAdsSoundLatch(0), 0);

  // A raise stopped at 0.5 and lowered from there plays no lower sound,
  // and the next raise no raise sound.
  for (float f : {0.1f, 0.5f}) adsFrame(f, true);
  EXPECT_EQ(sounds(raise()), 2);
  for (float f : {0.5f, 0.2f, 0.0f}) adsFrame(f, false);
  EXPECT_EQ(sounds(lower()), 1);
  for (float f : {0.0f, 0.3f}) adsFrame(f, true);
  EXPECT_EQ(sounds(raise()), 2);
}

TEST_F(ViewModelAds, TheAdsPairIsScrubbedAtTheFractionAndRestsAtRateZero) {
  const uint32_t w = adsWeapon();
  ASSERT_NO_FATAL_FAILURE(hold(w));
  adsFrame(0.0f, false);
  ASSERT_EQ(goalW(CG_VM_SLOT_ADS_DOWN), 1.0f) << "at rest";
  ps_.pmFlags |= PMF_ADS;
  for (float f : {0.25f, 0.6f}) {
    ps_.adsFraction = f;
    // Called without the tree's step, so the times read next are those the update wrote.
    CG_UpdateViewModelHandAnims(0, &ps_, 0);
    EXPECT_FLOAT_EQ(XAnimGetTime(tree(), CG_VM_SLOT_ADS_UP), f);
    // The two anims are scrubbed as mirror images: at a fraction of 0.25 the up anim stands at
    // 0.25 and the down anim at 0.75.
    EXPECT_FLOAT_EQ(XAnimGetTime(tree(), CG_VM_SLOT_ADS_DOWN), 1.0f - f);
    // At rate 0 the tree's own step can't move the pose; it follows the player's fraction alone.
    EXPECT_EQ(XAnimGetRate(tree(), CG_VM_SLOT_ADS_UP), 0.0f);
    EXPECT_EQ(goalW(CG_VM_SLOT_ADS_UP), 1.0f);
  }
}

TEST_F(ViewModelAds, TheSwimAttachmentFreezesTheIdleWhileRaising) {
  const uint32_t w = adsWeapon();
  ASSERT_NO_FATAL_FAILURE(hold(w));
  // The true argument is the swim attachment. The pair is set directly, so no weapon with such an
  // attachment is needed.
  CG_ViewModelSetAdsPair(0.3f, obj(), CG_VM_SLOT_ADS_UP, true, 0.0f);
  EXPECT_EQ(XAnimGetRate(tree(), CG_VM_SLOT_IDLE), 0.0f);
  EXPECT_EQ(XAnimGetTime(tree(), CG_VM_SLOT_IDLE), 0.0f);
  // Turning to the down slot gives the idle its normal rate back; without this it would stay
  // frozen after one raise.
  CG_ViewModelSetAdsPair(0.3f, obj(), CG_VM_SLOT_ADS_DOWN, true, 0.0f);
  EXPECT_EQ(XAnimGetRate(tree(), CG_VM_SLOT_IDLE), 1.0f);
}

TEST_F(ViewModelAds, AnAimedBurstScrubsTheAdsFireSlotOverItsDuration) {
  const uint32_t w = adsWeapon([](WeaponDefBuilder& d) {
    d.set<int32_t>(WEAPON_FIELD_FIRE_ANIM_TIME, 100).set<int32_t>(WEAPON_FIELD_FIRE_DELAY, 50);
    d.set<int32_t>(WEAPON_FIELD_BURST_COUNT, 3);
  });
  ASSERT_NO_FATAL_FAILURE(hold(w));
  ClientGameState* cgs = CG_GetClientGameState(0);
  *CG_GetViewModelFireAnimTimer(0, 0) = 1000;
  struct Case {
    int32_t now;
    float time;
  };
  // The timer holds the start, 1000, and the expected times amount to a duration of 350 ms: 1175
  // is 175 ms in, so 0.5, and 1350 is the end. At 1700 the time stays clamped at 1.0.
  for (const Case& c : {Case{1175, 0.5f}, Case{1350, 1.0f}, Case{1700, 1.0f}}) {
    cgs->time = c.now;
    CG_ViewModelAdsFireAnim(0, &ps_, w, 0, CG_VM_SLOT_ADS_FIRE);
    EXPECT_FLOAT_EQ(XAnimGetTime(tree(), CG_VM_SLOT_ADS_FIRE), c.time) << c.now;
    EXPECT_EQ(goalW(CG_VM_SLOT_ADS_FIRE), 1.0f);
  }
  // The settle: the timer goes -1 then 0 and slot 90 blends in.
  XAnimUpdate(obj(), 0.2f, false, 0);
  CG_ViewModelAdsFireAnim(0, &ps_, w, 0, CG_VM_SLOT_ADS_SETTLE);
  EXPECT_EQ(*CG_GetViewModelFireAnimTimer(0, 0), 0);
  EXPECT_EQ(goalW(CG_VM_SLOT_ADS_SETTLE), 1.0f);
  // The client state is fetched by number and shared with later tests, so the clock is set back.
  cgs->time = 0;
}

TEST_F(ViewModelAds, AFrozenPlayerChangesNoAdsFireOrSettleWeight) {
  const uint32_t w = adsWeapon();
  ASSERT_NO_FATAL_FAILURE(hold(w));
  ps_.pmFlags |= PMF_FROZEN;
  *CG_GetViewModelFireAnimTimer(0, 0) = -1;
  CG_ViewModelAdsFireAnim(0, &ps_, w, 0, CG_VM_SLOT_ADS_SETTLE);
  CG_ViewModelAdsFireAnim(0, &ps_, w, 0, CG_VM_SLOT_ADS_FIRE);
  EXPECT_EQ(goalW(CG_VM_SLOT_ADS_SETTLE), 0.0f);
  EXPECT_EQ(goalW(CG_VM_SLOT_ADS_FIRE), 0.0f);
  EXPECT_EQ(*CG_GetViewModelFireAnimTimer(0, 0), -1) << "the timer is left alone";
}

// ----- flash and brass -----

const FxEffectDef* fx(int i) { return CgTestTagModels::effect(i); }

TEST_F(ViewModelAnim, BrassPicksItsCasingByHandShotAndView) {
  // Four casings in neighbouring pointer fields, 8 bytes apart: view, world, view last shot, world
  // last shot. The effect number in each case below says which field was read.
  const uint32_t full = makeWeapon("full", {}, [](WeaponDefBuilder& d) {
    d.set<const FxEffectDef*>(WEAPON_FIELD_EFFECT_KIND4, fx(0))
        .set<const FxEffectDef*>(WEAPON_FIELD_EFFECT_KIND4 + 8, fx(1))
        .set<const FxEffectDef*>(WEAPON_FIELD_EFFECT_KIND4 + 16, fx(2))
        .set<const FxEffectDef*>(WEAPON_FIELD_EFFECT_KIND4 + 24, fx(3));
  });
  // No last-shot casing for the view. The right hand's last shot then falls back to the ordinary
  // world casing, effect 1, while the left hand still takes the world last-shot one, effect 3.
  const uint32_t worldLastOnly = makeWeapon("world_last", {}, [](WeaponDefBuilder& d) {
    d.set<const FxEffectDef*>(WEAPON_FIELD_EFFECT_KIND4, fx(0))
        .set<const FxEffectDef*>(WEAPON_FIELD_EFFECT_KIND4 + 8, fx(1))
        .set<const FxEffectDef*>(WEAPON_FIELD_EFFECT_KIND4 + 24, fx(3));
  });
  struct Case {
    const char* name;
    uint32_t weapon;
    // firstPerson counts for the right hand alone; the left-hand call has no such argument.
    bool last, firstPerson, left;
    int expected;
  };
  const Case cases[] = {
      {"view", full, false, true, false, 0},
      {"world", full, false, false, false, 1},
      {"view last", full, true, true, false, 2},
      {"world last", full, true, false, false, 3},
      {"last with only the world last-shot casing", worldLastOnly, true, false, false, 1},
      {"left hand last with only the world last-shot casing", worldLastOnly, true, false, true, 3},
  };
  // Entity 7 carries two weapons, each with its "tag_brass" (bones 1 and
  // 3): the left hand's casing leaves from the second.
  CgTestTagModels tags;
  tags.giveParts(7, {{"tag_origin", "tag_brass"}, {"tag_weapon", "tag_brass"}});
  // The entity is in the snapshot, so its bones answer the effects.
  ClientEntity* cent = CG_GetEntity(7);
  cent->inUse = 1;
  cent->flags |= CG_ENT_IN_SNAPSHOT;
  for (const Case& c : cases) {
    CgTestTagModels::clear();
    if (c.left)
      WeaponEjectBrassLeftHand(0, 7, c.weapon, false, c.last);
    else
      WeaponEjectBrass(0, 7, c.weapon, false, c.last, c.firstPerson);
    // Compares the whole list, so a second casing would fail as well. Bones are numbered through
    // both parts: tag_origin 0, tag_brass 1, tag_weapon 2, tag_brass 3.
    EXPECT_EQ(CgTestTagModels::plays(),
              std::vector<std::string>{CgTestTagModels::line(fx(c.expected), 7, c.left ? 3 : 1)})
        << c.name;
  }
  CgTestTagModels::clear();
  cent->inUse = 0;
  cent->flags &= ~CG_ENT_IN_SNAPSHOT;
}

TEST_F(ViewModelAnim, BrassOffEjectsNothingAndABadWeaponIndexRaisesItsError) {
  const uint32_t w = makeWeapon("rifle", {}, [](WeaponDefBuilder& d) {
    d.set<const FxEffectDef*>(WEAPON_FIELD_EFFECT_KIND4 + 8, fx(1));
  });
  // Three past the count of registered weapons, so it can't name one.
  const uint32_t bad = BG_GetNumWeapons() + 3;
  CgTestTagModels tags;
  tags.giveParts(7, {{"tag_origin", "tag_brass"}, {"tag_weapon", "tag_brass"}});
  CgTestTagModels::clear();
  Dvar_SetBoolByName("cg_brass", false);
  WeaponEjectBrass(0, 7, w, false, false, false);
  // With brass off the call returns before it looks at the index, so a bad one passes without an
  // error. Swapping those two checks would break this.
  WeaponEjectBrass(0, 7, bad, false, false, false);
  EXPECT_TRUE(CgTestTagModels::plays().empty()) << "and no error for the bad index";
  Dvar_SetBoolByName("cg_brass", true);
  std::string text;
  EXPECT_EQ(ExpectComError([&] { WeaponEjectBrass(0, 7, bad, false, false, false); }, &text), 1);
  // Each entry point puts its own name in the message, so the text shows which of the two raised
  // it.
  EXPECT_NE(text.find("WeaponEjectBrass: ent->weapon >= BG_GetNumWeapons()"), std::string::npos) << text;
  EXPECT_EQ(ExpectComError([&] { WeaponEjectBrassLeftHand(0, 7, bad, false, false); }, &text), 1);
  EXPECT_NE(text.find("WeaponEjectBrassLeftHand: ent->weapon >= BG_GetNumWeapons()"), std::string::npos) << text;
  EXPECT_TRUE(CgTestTagModels::plays().empty());
}

TEST_F(ViewModelAnim, AFlashPlaysItsLightOnlyWhenTheWeaponHasOneAndFallsBackToTheFirstSet) {
  const uint32_t withLight = makeWeapon("lit", {}, [](WeaponDefBuilder& d) {
    d.set<const FxEffectDef*>(WEAPON_FIELD_VIEW_FLASH, fx(4)).set<const FxEffectDef*>(WEAPON_FIELD_VIEW_FLASH_SECOND, fx(5));
  });
  const uint32_t noLight = makeWeapon("unlit", {}, [](WeaponDefBuilder& d) {
    d.set<const FxEffectDef*>(WEAPON_FIELD_VIEW_FLASH, fx(4));
  });
  CgTestTagModels tags;
  // Bones in order: tag_origin 0, tag_flash 1, j_gun 2. The call names tag_flash alone, yet the
  // light is expected at bone 2.
  tags.give(4000, {"tag_origin", "tag_flash", "j_gun"});
  CgTestTagModels::clear();
  CG_PlayWeaponFlash(0, 4000, withLight, false, 0, true, "tag_flash", false);
  EXPECT_EQ(CgTestTagModels::plays(), (std::vector<std::string>{CgTestTagModels::line(fx(4), 4000, 1),
                                                                CgTestTagModels::line(fx(5), 4000, 2)}))
      << "the flash at its tag, the light at the gun's joint";
  CgTestTagModels::clear();
  // Asks for flash set 1 on a weapon that has only set 0.
  CG_PlayWeaponFlash(0, 4000, noLight, false, 1, true, "tag_flash", false);
  EXPECT_EQ(CgTestTagModels::plays(), std::vector<std::string>{CgTestTagModels::line(fx(4), 4000, 1)})
      << "one effect, and the first set without a second";
  const CgViewModelBolt* recorded = nullptr;
  EXPECT_EQ(CG_GetViewModelBolts(0, 0, &recorded), 0) << "a flash is not recorded on the hand";
  CgTestTagModels::clear();
}

// ----- notetracks -----

TEST_F(ViewModelAnim, NotetracksReachTheirReactionsButEndNever) {
  // Static because the lambda below can't capture them. Static storage also starts at zero, so the
  // last entry of each array stays 0.
  static ScrString notes[3], sounds[3], rumbleNotes[2], rumbles[2];
  notes[0] = ScrString_Intern("clip_out", 0);
  sounds[0] = ScrString_Intern("wpn_clip_out", 0);
  rumbleNotes[0] = ScrString_Intern("clip_out", 0);
  rumbles[0] = ScrString_Intern("damage_light", 0);
  ScrString endNote = ScrString_Intern("end", 0);
  // "end" gets a sound of its own, so its silence below shows that the note is skipped and not
  // merely unlisted.
  notes[1] = endNote;
  sounds[1] = ScrString_Intern("wpn_end", 0);
  const uint32_t w = makeWeapon("rifle", {}, [](WeaponDefBuilder& d) {
    d.set<const ScrString*>(WEAPON_FIELD_NOTETRACK_SOUND_NOTES, notes)
        .set<const ScrString*>(WEAPON_FIELD_NOTETRACK_SOUNDS, sounds)
        .set<const ScrString*>(WEAPON_FIELD_NOTETRACK_RUMBLE_NOTES, rumbleNotes)
        .set<const ScrString*>(WEAPON_FIELD_NOTETRACK_RUMBLES, rumbles)
        .set<const FxEffectDef*>(WEAPON_FIELD_EFFECT_KIND4 + 32, fx(6));
  });
  ASSERT_NO_FATAL_FAILURE(hold(w));
  CgTestTagModels tags;
  tags.give(4001, {"tag_weapon", "tag_clip"});
  CgTestTagModels::clear();
  CG_GetClientGameState(0)->predictedPlayerState = ps_;
  CG_ViewModelNotetrack(0, &ps_, 0, "end");
  EXPECT_TRUE(CG_EventStandInRecorder().names().empty()) << "\"end\" reaches nothing";
  EXPECT_TRUE(CgTestTagModels::plays().empty()) << "\"end\" reaches nothing";
  // Upper case on purpose: the weapon lists "clip_out", so the match has to ignore case.
  CG_ViewModelNotetrack(0, &ps_, 0, "CLIP_OUT");
  EXPECT_EQ(countCalls("CG_RumbleOp"), 1);
  CG_ViewModelNotetrack(0, &ps_, 0, "mag_eject_left");
  EXPECT_EQ(CgTestTagModels::plays(), std::vector<std::string>{CgTestTagModels::line(fx(6), 4001, 1)})
      << "hand 1's entity";
  const CgViewModelBolt* recorded = nullptr;
  // ASSERT, because recorded[0] is read next. Unlike the weapon flash, this effect is kept in the
  // hand's bolt list.
  ASSERT_EQ(CG_GetViewModelBolts(0, 1, &recorded), 1) << "kept for hand 1";
  EXPECT_EQ(recorded[0].effect, fx(6));
  CG_ClearViewModelBolts(0, 1);
  CgTestTagModels::clear();
  CG_GetClientGameState(0)->predictedPlayerState = PlayerState{};
  // One release for each ScrString_Intern above. "clip_out" was interned twice and is released
  // twice; notes[1] shares endNote's reference and is left out.
  for (ScrString s : {notes[0], sounds[0], rumbleNotes[0], rumbles[0], endNote, sounds[1]})
    ScrString_RemoveRefToString(s);
}

TEST_F(ViewModelAnim, AMeleeMarkerIsConsumedByTheFirstReaction) {
  CG_SetMeleeMarker(0, 0, ';');
  CG_MeleeHitReaction(0, 0, 0, false);
  EXPECT_EQ(CG_GetMeleeMarker(0, 0), 0);
  CG_SetMeleeMarker(0, 0, '<');
  // The notetrack path has to use up the marker just as the direct reaction does, or one hit could
  // be answered twice.
  CG_ViewModelNotetrackSpecial(0, "melee_hit_react", 0, false);
  EXPECT_EQ(CG_GetMeleeMarker(0, 0), 0);
}

// ----- whizby -----

TEST(WhizbyPlacement, OnlyBulletsPassingCloseMakeOneAndItMovesToTheZonesDistance) {
  SndWhizbySettings s{};
  s.radii[0] = 40.0f;
  s.radii[1] = 80.0f;
  s.radii[2] = 120.0f;
  s.spreads[0] = s.spreads[1] = s.spreads[2] = 20.0f;
  s.probabilities[0] = 0.0f;
  s.probabilities[1] = 1.0f;
  s.probabilities[2] = 1.0f;  // zone 1 always
  const float listener[3] = {0, 0, 0};
  struct Case {
    const char* name;
    float start[3], end[3];
    bool made;
  };
  // The listener is at the origin and the paths run along x, so the closest point is at x = 0. It
  // is 40 from the muzzle in the first case and beyond the end in the third, which stops at x =
  // -100. The 160 and 161 cases pin the limit: 160 still counts.
  const Case cases[] = {
      {"closest approach 40 from the muzzle", {-40, 100, 0}, {1000, 100, 0}, false},
      {"161 from the listener", {-500, 161, 0}, {500, 161, 0}, false},
      {"past the end", {-500, 100, 0}, {-100, 100, 0}, false},
      {"160 from the listener", {-500, 160, 0}, {500, 160, 0}, true},
      {"100 away", {-500, 100, 0}, {500, 100, 0}, true},
  };
  for (const Case& c : cases) {
    CgWhizbyPlacement at{};
    ASSERT_EQ(CG_PlaceWhizby(c.start, c.end, listener, s, 0.5f, 0.5f, &at), c.made) << c.name;
    if (!c.made) continue;
    EXPECT_EQ(at.zone, 1);
    // Moved onto the same side at 60 units (halfway through zone 1), spread 20 along the path.
    EXPECT_FLOAT_EQ(at.first[1], 60.0f);
    // 40 + 0.5 * (80 - 40) = 60, whether the bullet passed at 160 or at 100. The two points lie 20
    // apart around x = 0, hence -10 and 10.
    EXPECT_FLOAT_EQ(at.second[1], 60.0f);
    EXPECT_FLOAT_EQ(at.first[0], -10.0f);
    EXPECT_FLOAT_EQ(at.second[0], 10.0f);
  }
}

TEST_F(ViewModelAnim, ABandWithoutVariantsPlaysNothingEvenWithAStaleEntry) {
  // A band left with count 0 while its first entry still names a list.
  auto* band = const_cast<CgWhizbyBand*>(CG_GetWhizbyBand(0));
  ASSERT_NE(band, nullptr);
  const CgWhizbyBand saved = *band;
  static int stale = 0;
  band->left[0] = reinterpret_cast<const SoundAliasList*>(&stale);
  band->right[0] = nullptr;
  // The band's own count must decide. The stale pointer in left[0] is a bare address and no real
  // list, and must not be picked.
  band->count = 0;
  // The sound system's table of the band still deals entry 0.
  SND_SetWhizbyTableSizes(1, 0, 0);
  const float a[3] = {1, 2, 3};
  CG_PlayWhizbySounds(0, 5, 0, a, a, false);
  CG_PlayWhizbySounds(0, 5, 3, a, a, false);
  EXPECT_TRUE(CgTest_ListPicks().empty());
  // Same entry, now counted: the left list plays once, which shows that the count was what kept it
  // silent.
  band->count = 1;
  CG_PlayWhizbySounds(0, 5, 0, a, a, false);
  EXPECT_EQ(CgTest_CountListPicks(&stale), 1) << "one variant plays its left list at the first point";
  *band = saved;
  SND_SetWhizbyTableSizes(0, 0, 0);
}

}  // namespace
