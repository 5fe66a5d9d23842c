// The view model's additive and swimming layers, its part models, the
// knife blade and the alternate-mode release, on the weapon tests' engine:
// a writer-made weapon whose list has the layers' leaves drives hand 0's
// tree, the player state is set by hand, and the layers run as the hand's
// animation runs them at the end of its update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/xanim.h"
#include "anim/xanim_update.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_handoff.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_event.h"
#include "cgame/cg_viewmodel.h"
#include "cgame/cg_viewmodel_anim.h"
#include "cgame/cg_viewmodel_dvars.h"
#include "cgame/cg_viewmodel_info.h"
#include "cgame/cg_viewmodel_layers.h"
#include "cgame/cg_viewmodel_parts.h"
#include "cgame/cg_weapon_select.h"
#include "core/calllog.h"
#include "core/dvars/dvar.h"
#include "script/scr_stringlist.h"
#include "support/expect_error.h"
#include "weapon_test_env.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"

namespace {

// Seconds each tree step covers. It has to agree with the 50 ms that frame() adds to both clocks
// and with the frameTime set in SetUp(); a change to one alone would make blends and timers run at
// different speeds.
constexpr float STEP = 0.05f;

// Fixture that drives hand 0 without a running game. A test makes a weapon, calls hold() to build
// the tree, edits ps_, runs the layers with frame() or layersOnly(), then reads goals, weights,
// rates and times back from the tree. The view model and client game state are globals shared
// between tests, so SetUp() clears them and TearDown() puts them back.
class ViewModelLayers : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    XAnimInit();
    BG_RegisterDvars();
    CG_RegisterViewModelDvars();
    CG_ClearViewModelInfo(0);
    CG_ClearViewModelAnimState(0);
    CG_ClearViewModelLayerState(0);
    // An all-zero drag point is also what leaving the alternate mode returns to, so a test starts
    // with no point carried over from an earlier one.
    float* drag = CG_GetSwimDragPoint(0);
    drag[0] = drag[1] = drag[2] = 0.0f;
    cgs_ = CG_GetClientGameState(0);
    // Copied before the fields below are overwritten, so TearDown() can restore what was there.
    savedCgs_ = *cgs_;
    cgs_->time = 5000;
    cgs_->frameTime = 50;
    cgs_->prevPlayerState = nullptr;
    cgs_->predictedMoveFlags = 0;
    hands_ = models_.model("vm_hands", {"tag_weapon", "tag_clip", "tag_knife_attach"});
    view_ = models_.model("vm_rifle", {"tag_origin"});
    // Added here so that withSwim() can find the attachment by name whenever a test asks for it.
    add(attachment("swim", 1));
  }
  // The order matters: the hands let go of their pointers first, then the objects and trees behind
  // them are freed, and the anim system shuts down only when no tree is left.
  void TearDown() override {
    for (int32_t hand = 0; hand < 2; ++hand) {
      CgViewModelHand* h = CG_GetViewModelHand(0, hand);
      h->dobj = nullptr;
      h->tree = nullptr;
    }
    // hold() appends one tree and one object at a time, so the same index in both containers is a
    // matching pair. A test that calls hold() per case leaves several pairs here.
    for (size_t i = 0; i < trees_.size(); ++i) {
      DObjFree(&objs_[i]);
      XAnimFreeTree(trees_[i], nullptr);
    }
    // Some tests change these two dvars, and dvars outlive the fixture.
    Dvar_SetIntByName("cg_crawlBlendTime", 250);
    Dvar_SetIntByName("player_meleeForceAlternate", 0);
    *cgs_ = savedCgs_;
    CG_ClearViewModelInfo(0);
    CG_ClearViewModelLayerState(0);
    XAnimShutdown();
    WeaponTest::TearDown();
  }

  XAnim* anim(const std::string& name, uint16_t frames, uint8_t flags = 0) {
    return anims_.anim(name, frames, {}, flags);
  }

  // A weapon whose main list has the idle, every layer leaf and the extra
  // slots given.
  uint32_t makeWeapon(const char* name, std::vector<std::pair<int32_t, XAnim*>> slots = {},
                      void (*extra)(WeaponDefBuilder&) = nullptr) {
    // The weapon def receives raw pointers into this list and into the view model pair below, so
    // both live in fixture members and not on this function's stack.
    auto& list = lists_.emplace_back(WEAPON_ANIM_COUNT, nullptr);
    list[1] = anim(std::string(name) + "_idle", 30, XANIM_FLAG_LOOPING);
    // Fills the leaf slot of each additive group, so a layer that stays at weight 0 does so by its
    // own rule and not for want of an anim.
    for (const ViewModelAdditiveGroup& g : CG_VIEWMODEL_ADDITIVE_GROUP_TABLE)
      list[g.first] = anim(std::string(name) + "_" + std::to_string(g.first), 30);
    // Runs after the idle and the leaves are filled in, so a slot passed by the test replaces a
    // default one.
    for (const auto& [slot, a] : slots) list[size_t(slot)] = a;
    viewModels_.push_back({view_, view_});
    WeaponDefBuilder& w = weapon(name).fullAuto();
    w.set<const XAnim**>(WEAPON_FIELD_ANIMS, list.data())
        .set<XModel* const*>(WEAPON_FIELD_VIEW_MODELS, viewModels_.back().data())
        .set<XModel*>(WEAPON_FIELD_HANDS_MODEL, hands_)
        .set<int32_t>(WEAPON_FIELD_ADS_TRANS_IN_TIME, 250);
    // Runs after the defaults and before the weapon is added, so it can override any field set
    // above. It is a plain function pointer, which means a lambda passed here cannot capture.
    if (extra) extra(w);
    add(w);
    const uint32_t index = BG_RegisterWeapon(BG_GetWeaponDefName(w.def()), nullptr);
    BG_RelinkWeaponDefs();
    return index;
  }
  uint32_t withSwim(uint32_t weapon) {
    // EXPECT is used because an ASSERT needs a function that returns void. A missing combination
    // is reported, but the call below still runs.
    const int32_t combo = BG_GetAttachmentCombination(" swim", 0, nullptr);
    EXPECT_GE(combo, 1);
    return BG_MakeWeapon(weapon, 0, 0, uint32_t(combo));
  }

  // The player holds the weapon; hand 0's tree is built over its table.
  void hold(uint32_t weapon) {
    // The whole player state starts over, so flags, velocity and angles that a test needs must be
    // set after hold(), not before.
    ps_ = PlayerState{};
    ps_.weapon = weapon;
    ps_.groundEntityNum = 3998;
    ps_.moveSpeedScale = 1.0f;
    ps_.commandTime = 1000;
    ASSERT_TRUE(BG_AddWeaponToFirstFreeSlot(&ps_, weapon));
    BG_SetClipAmmoForWeapon(&ps_, weapon, false, 20, 0);
    BG_BuildPlayerWeaponAnims(&ps_);
    CG_RegisterWeapon(&ps_, weapon);
    CG_GetViewModelInfo(0)->builtWeapon = weapon;
    XAnimTree* tree = XAnimCreateTree(CG_GetViewModelInfo(0)->tables[0].anims(), XAnimBuilder::allocate);
    trees_.push_back(tree);
    // A deque keeps the addresses of its elements when it grows at the end. The hand stores a
    // pointer to this object while later hold() calls append more, so a vector would leave
    // dangling pointers.
    DObj& obj = objs_.emplace_back();
    // The hands are the root and the rifle hangs from their tag_weapon, which is why SetUp() gives
    // the hands model that tag.
    DObjModelEntry entries[2] = {{hands_, 0, 0}, {view_, ScrString_Find("tag_weapon"), 0}};
    DObjCreate(entries, 2, tree, &obj, 4001);
    CgViewModelHand* h = CG_GetViewModelHand(0, 0);
    h->dobj = &obj;
    h->tree = tree;
    h->currentWeaponAnim = -1;
    // With a blend time of 0 the idle takes full weight at once, so each held weapon starts from a
    // tree where only the idle plays.
    XAnimSetGoalWeight(&obj, CG_VM_SLOT_IDLE, 1.0f, 0.0f, 1.0f, 0, 0, true);
    CG_SetViewModelWeapon(0, weapon);
  }

  // One frame: the layers, then the tree's step; client time moves on.
  void frame(uint32_t prevSlot = CG_VM_SLOT_IDLE) {
    *CG_GetPredictedPlayerState(0) = ps_;
    // The layers only set goals; the tree step after them moves the weights toward those goals.
    // Stepping first would make every weight lag one frame behind the player state.
    CG_UpdateViewModelLayers(0, &ps_, 0, ps_.weapon, prevSlot);
    XAnimUpdate(obj(), STEP, false, 0);
    cgs_->time += 50;
    ps_.commandTime += 50;
  }
  void layersOnly() {
    *CG_GetPredictedPlayerState(0) = ps_;
    // No tree step and no clock change follow, so a test can read the goals just as the layers set
    // them, or call the layers again at the same moment.
    CG_UpdateViewModelLayers(0, &ps_, 0, ps_.weapon, CG_VM_SLOT_IDLE);
  }
  // Puts a slot at full weight and at a chosen point of its anim. The time is set after the step,
  // because the step would otherwise move the anim on past it.
  void play(uint32_t slot, float time) {
    XAnimSetGoalWeight(obj(), slot, 1.0f, 0.0f, 1.0f, 0, 0, true);
    XAnimUpdate(obj(), STEP, false, 0);
    XAnimSetTime(tree(), slot, time);
  }

  // The readers below look the hand up on each call, so after another hold() they read the new
  // tree.
  DObj* obj() { return CG_GetViewModelHand(0, 0)->dobj; }
  XAnimTree* tree() { return CG_GetViewModelHand(0, 0)->tree; }
  float goalW(uint32_t slot) { return XAnimGetGoalWeight(tree(), slot); }
  float goalT(uint32_t slot) { return XAnimGetGoalTime(tree(), slot); }
  // The weight reached so far, as opposed to goalW(), the weight being blended toward. Right after
  // layersOnly() the two can differ.
  float weight(uint32_t slot) { return XAnimGetWeight(tree(), slot); }
  float rate(uint32_t slot) { return XAnimGetRate(tree(), slot); }
  float time(uint32_t slot) { return XAnimGetTime(tree(), slot); }

  XAnimBuilder anims_;
  XModelBuilder models_;
  std::deque<std::vector<const XAnim*>> lists_;
  std::deque<std::vector<XModel*>> viewModels_;
  std::vector<XAnimTree*> trees_;
  std::deque<DObj> objs_;
  XModel* hands_ = nullptr;
  XModel* view_ = nullptr;
  PlayerState ps_{};
  ClientGameState* cgs_ = nullptr;
  ClientGameState savedCgs_{};
};

// ----- crawling -----

TEST_F(ViewModelLayers, CrawlingSplitsTheLoopsByDirectionAtTheirRates) {
  struct Case {
    const char* name;
    float velocity[3];
    // There is no right rate because no case strafes right. loopRate is compared in the forward
    // and backward cases and leftRate in the strafing one, since the other leaves have no weight.
    float loopWeight, loopRate, leftWeight, leftRate, rightWeight;
  };
  // At yaw 0 the view looks along +x and its right is -y; full speed is
  // cg_crawlMaxSpeed (27.5).
  const Case cases[] = {
      {"forward", {27.5f, 0, 0}, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f},
      {"strafing left", {0, 27.5f, 0}, 0.0f, -1.0f, 1.0f, 1.0f, 0.0f},
      {"backward", {-27.5f, 0, 0}, 1.0f, -1.0f, 0.0f, 1.0f, 0.0f},
  };
  const uint32_t w = makeWeapon("crawler");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Holding the weapon again builds a fresh tree, so the weights of one direction do not bleed
    // into the next case.
    ASSERT_NO_FATAL_FAILURE(hold(w));
    ps_.pmFlags = PMF_PRONE;
    std::copy(c.velocity, c.velocity + 3, ps_.velocity);
    ASSERT_TRUE(CG_ViewModelIsCrawling(&ps_, 0));
    // Eight frames make 0.4 s, longer than the 0.25 s blend, so the crawl-in has reached full
    // weight before it is checked.
    for (int32_t i = 0; i < 8; ++i) frame();
    layersOnly();
    EXPECT_FLOAT_EQ(weight(CG_VM_CRAWL_IN), 1.0f) << "the crawl-in blended in over 0.25 s";
    EXPECT_FLOAT_EQ(rate(CG_VM_CRAWL_IN), 1.0f) << "full speed plays it at rate 1";
    EXPECT_FLOAT_EQ(goalW(CG_VM_CRAWL_LOOP), c.loopWeight);
    EXPECT_FLOAT_EQ(goalW(CG_VM_CRAWL_LEFT), c.leftWeight);
    EXPECT_FLOAT_EQ(goalW(CG_VM_CRAWL_RIGHT), c.rightWeight);
    // A leaf without weight has no playback to read a rate from.
    if (c.loopWeight > 0.0f) {
      EXPECT_FLOAT_EQ(rate(CG_VM_CRAWL_LOOP), c.loopRate);
    }
    if (c.leftWeight > 0.0f) {
      EXPECT_FLOAT_EQ(rate(CG_VM_CRAWL_LEFT), c.leftRate);
    }
  }
}

TEST_F(ViewModelLayers, AStoppedCrawlBlendsOutWithinTheBlendTimeAndCutsAfterIt) {
  struct Case {
    int32_t sinceLastCrawl;
    float blend;
  };
  // With a blend time of 300 ms, a crawl that ended 100 ms ago still gets the full 0.3 s blend,
  // while one that ended 400 ms ago is past the window and is cut with a blend of 0.
  Dvar_SetIntByName("cg_crawlBlendTime", 300);
  const uint32_t w = makeWeapon("crawler");
  for (const Case& c : {Case{100, 0.3f}, Case{400, 0.0f}}) {
    SCOPED_TRACE(c.sinceLastCrawl);
    ASSERT_NO_FATAL_FAILURE(hold(w));
    ps_.pmFlags = PMF_PRONE;
    ps_.velocity[0] = 27.5f;
    for (int32_t i = 0; i < 8; ++i) frame();
    const int32_t last = CG_GetViewModelLayerState(0)->crawlStartTime;
    // crawlStartTime moves along with each crawling frame, so it holds the time of the last one.
    // In the first case the eighth frame runs at 5350 and frame() then advances the clock to 5400.
    ASSERT_EQ(last, cgs_->time - 50);
    ASSERT_GT(weight(CG_VM_CRAWL_LOOP), 0.0f);
    ps_.velocity[0] = 0.0f;
    // Places the clock relative to the last crawling frame, which may jump it forward by several
    // frames, so only the age of the crawl differs between the cases.
    cgs_->time = last + c.sinceLastCrawl;
    layersOnly();
    for (uint32_t slot : {CG_VM_CRAWL_IN_NODE, CG_VM_CRAWL_IN, CG_VM_CRAWL_LOOP_NODE, CG_VM_CRAWL_LOOP}) {
      EXPECT_EQ(goalW(slot), 0.0f) << slot;
      EXPECT_NEAR(goalT(slot), c.blend, 1e-5f) << slot;
    }
  }
}

TEST_F(ViewModelLayers, TheCrawlBlendOutsAdsBoundIsAThousandTimesTheAdsInSpeed) {
  // The bound is 1000 / (ADS-in time in ms) seconds: with a usual ADS-in
  // time it is far above any crawl blend; only a very slow ADS-in bites.
  Dvar_SetIntByName("cg_crawlBlendTime", 300);
  struct Case {
    int32_t adsInMs;
    float blend;
  };
  // At 250 ms the bound is 1000 / 250 = 4 s and the 0.3 s blend time wins; at 5000 ms it is 1000 /
  // 5000 = 0.2 s and the bound wins.
  const Case cases[] = {{250, 0.3f}, {5000, 0.2f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adsInMs);
    const uint32_t w = makeWeapon(c.adsInMs == 250 ? "usual" : "slow");
    ASSERT_NO_FATAL_FAILURE(hold(w));
    WeaponDef* def = const_cast<WeaponDef*>(BG_GetWeaponDef(w, false));
    // Written straight into the finished def because makeWeapon() gives each weapon an ADS-in time
    // of 250 ms.
    BG_WriteWeaponDefRaw<int32_t>(def, WEAPON_FIELD_ADS_TRANS_IN_TIME, c.adsInMs);
    ps_.adsFraction = 0.5f;
    EXPECT_FLOAT_EQ(CG_ViewModelCrawlBlendOut(&ps_, 0, w, 0.1f), c.blend);
    ps_.adsFraction = 0.0f;
    EXPECT_FLOAT_EQ(CG_ViewModelCrawlBlendOut(&ps_, 0, w, 0.1f), 0.3f) << "no bound without aiming";
  }
}

// ----- jumping and landing -----

TEST_F(ViewModelLayers, ALandingCutsARunningJumpAndAJumpCutsARunningLanding) {
  const uint32_t w = makeWeapon("jumper");
  {
    SCOPED_TRACE("landing during a jump");
    ASSERT_NO_FATAL_FAILURE(hold(w));
    ps_.pmFlags = PMF_JUMPING;
    // A jump time equal to the command time makes the jump start on this very frame.
    ps_.jumpTime = ps_.commandTime;
    frame();
    ASSERT_FLOAT_EQ(goalW(CG_VM_JUMP), 1.0f) << "the jump began";
    // The landing bit is set in the new state but cleared in the remembered flags on the next
    // line, and that difference is what makes it a fresh landing.
    ps_.pmFlags |= PMF_TIME_LAND;
    cgs_->predictedMoveFlags = 0;
    layersOnly();
    EXPECT_EQ(goalW(CG_VM_LAND), 1.0f) << "the landing began";
    EXPECT_EQ(goalW(CG_VM_JUMP_HIGH), 0.0f);
    for (uint32_t slot : {CG_VM_JUMP_NODE, CG_VM_JUMP}) {
      EXPECT_EQ(goalW(slot), 0.0f) << slot;
      EXPECT_FLOAT_EQ(goalT(slot), 0.25f) << slot;
    }
  }
  {
    SCOPED_TRACE("jump during a landing");
    ASSERT_NO_FATAL_FAILURE(hold(w));
    ps_.pmFlags = PMF_TIME_LAND;
    frame();
    ASSERT_FLOAT_EQ(goalW(CG_VM_LAND), 1.0f);
    // Here the bit is in the remembered flags too, so the landing is an old one and only the jump
    // is new. Without this line both would start on the same frame.
    cgs_->predictedMoveFlags = PMF_TIME_LAND;
    ps_.pmFlags = PMF_JUMPING | PMF_TIME_LAND;
    ps_.jumpTime = ps_.commandTime;
    layersOnly();
    EXPECT_EQ(goalW(CG_VM_JUMP), 1.0f);
    EXPECT_EQ(goalW(CG_VM_LAND_DOWN), 0.0f);
    for (uint32_t slot : {CG_VM_LAND_NODE, CG_VM_LAND}) {
      EXPECT_EQ(goalW(slot), 0.0f) << slot;
      EXPECT_FLOAT_EQ(goalT(slot), 0.25f) << slot;
    }
  }
}

TEST_F(ViewModelLayers, AimingFlattensTheJumpAndTheLandingButNeverToNothing) {
  struct Case {
    float ads, weight;
  };
  const uint32_t w = makeWeapon("jumper");
  // The weight follows 1 - ads with a floor of 0.05: half aimed gives 0.5, and fully aimed gives
  // 0.05 where the plain formula would give 0.
  for (const Case& c : {Case{0.0f, 1.0f}, Case{0.5f, 0.5f}, Case{1.0f, 0.05f}}) {
    SCOPED_TRACE(c.ads);
    ASSERT_NO_FATAL_FAILURE(hold(w));
    ps_.adsFraction = c.ads;
    ps_.pmFlags = PMF_JUMPING;
    ps_.highJumpFlags = 0x2;  // a boost jump takes the second leaf
    ps_.jumpTime = ps_.commandTime;
    layersOnly();
    EXPECT_NEAR(goalW(CG_VM_JUMP_HIGH), c.weight, 1e-6f);
    EXPECT_EQ(goalW(CG_VM_JUMP), 0.0f);
    // A landing through the view's landing time with a downward offset.
    CgEventState* ev = CG_GetEventState();
    ev->landingDipStart = cgs_->time;
    // The negative amount selects the downward landing leaf, so the other landing leaf is expected
    // to stay at 0.
    ev->landingDipAmount = -4.0f;
    layersOnly();
    // This state is global and TearDown() does not reset it, so it is put back here; otherwise the
    // next case would start with a landing already running.
    ev->landingDipStart = 0;
    ev->landingDipAmount = 0.0f;
    EXPECT_NEAR(goalW(CG_VM_LAND_DOWN), c.weight, 1e-6f);
    EXPECT_EQ(goalW(CG_VM_LAND), 0.0f);
  }
}

// ----- the prone drop and the walk -----

TEST_F(ViewModelLayers, TheProneDropFiresOnceOnTheFrameThatCrossesFortyFivePercent) {
  const uint32_t w = makeWeapon("dropper");
  ASSERT_NO_FATAL_FAILURE(hold(w));
  ps_.viewHeightLerpTarget = CG_VM_PRONE_VIEW_HEIGHT;
  ps_.viewHeightLerpTime = ps_.commandTime;
  const int32_t d = PM_ViewHeightLerpDuration(&ps_, CG_VM_PRONE_VIEW_HEIGHT, true);
  ASSERT_GT(d, 0);
  int32_t fired = 0, firedAt = -1;
  // Runs 200 ms past the end of the drop so that a second firing would be counted too.
  for (int32_t e = 0; e <= d + 200; e += 50) {
    layersOnly();
    // A start shows as full goal with the anim still at time 0. The tree step below then moves the
    // time on, so later frames of the same drop are not counted again.
    if (goalW(CG_VM_PRONE_DROP) == 1.0f && time(CG_VM_PRONE_DROP) == 0.0f) {
      ++fired;
      firedAt = e;
    }
    XAnimUpdate(obj(), STEP, false, 0);
    ps_.commandTime += 50;
  }
  EXPECT_EQ(fired, 1);
  // The percentage is an integer division. If the drop took 400 ms, the frame at 150 ms would give
  // 37 and the one at 200 ms would give 50, so it would fire at 200. The next line checks that the
  // frame before was still under 45.
  EXPECT_GE(firedAt * 100 / d, 45);
  EXPECT_LT((firedAt - 50) * 100 / d, 45);
}

TEST_F(ViewModelLayers, TheWalkFadesOutOverOneHundredFiftyMsAlongSmootherstep) {
  const uint32_t w = makeWeapon("walker");
  ASSERT_NO_FATAL_FAILURE(hold(w));
  PlayerState prev{};
  prev.bobCycle = 30000;
  cgs_->prevPlayerState = &prev;
  ps_.bobCycle = 30000;
  layersOnly();
  EXPECT_EQ(goalW(CG_VM_WALK_NODE), 1.0f);
  // The walk anim is not played but placed by the bob cycle: 30000 of 65535 is about 0.458 of its
  // length.
  EXPECT_FLOAT_EQ(time(CG_VM_WALK), 30000.0f / 65535.0f);
  // The previous state still has a bob cycle, so this is the moment the walk stops, and the next
  // layer call records the start of the fade.
  ps_.bobCycle = 0;
  const int32_t start = cgs_->time;
  struct Case {
    int32_t after;
    float weight;
  };
  // The fade is 1 - (6t^5 - 15t^4 + 10t^3) with t = after / 150. For 30 ms, t is 0.2 and the
  // weight about 0.942. The case at 0 must come first because it records the start; the others may
  // come in any order, as 75 before 30 shows.
  for (const Case& c : {Case{0, 1.0f}, Case{75, 0.5f}, Case{30, 1.0f - (6 * 0.00032f - 15 * 0.0016f + 10 * 0.008f)},
                        Case{150, 0.0f}, Case{300, 0.0f}}) {
    SCOPED_TRACE(c.after);
    cgs_->time = start + c.after;
    layersOnly();
    EXPECT_NEAR(goalW(CG_VM_WALK_NODE), c.weight, 1e-5f);
  }
  // Later calls with a bob cycle of 0 must not move the start, or the fade would never finish.
  EXPECT_EQ(CG_GetViewModelLayerState(0)->walkFadeStart, start);
}

// ----- the empty magazine -----

TEST_F(ViewModelLayers, TheEmptyPoseShowsForAnEmptyClipUnlessBusyOrBlocked) {
  struct Case {
    const char* name;
    int32_t rounds;
    uint32_t weaponAnim;
    float weight;
  };
  const Case cases[] = {{"rounds left", 5, 0, 0.0f}, {"empty at rest", 0, 0, 1.0f}, {"firing", 0, 2, 0.0f},
                        {"raising", 0, 4, 0.0f},     {"reloading", 0, 24, 0.0f}};
  const uint32_t w = makeWeapon("emptied");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(hold(w));
    BG_SetClipAmmoForWeapon(&ps_, w, false, c.rounds, 0);
    // The firing, raising and reloading cases have an empty clip as well, so the weapon anim alone
    // is what keeps the pose off.
    ps_.weaponHands[0].weaponAnim = c.weaponAnim;
    layersOnly();
    EXPECT_EQ(goalW(CG_VM_EMPTY), c.weight);
    EXPECT_EQ(goalW(CG_VM_EMPTY_NODE), c.weight);
  }
}

// ----- swimming -----

class SwimLayers : public ViewModelLayers {
 protected:
  // A failed ASSERT leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
  // to stop the test as well.
  void holdSwimWeapon(bool altMode, std::vector<std::pair<int32_t, XAnim*>> slots = {}) {
    const uint32_t w = withSwim(makeWeapon("swimmer", slots));
    ASSERT_NO_FATAL_FAILURE(hold(w));
    if (altMode) ps_.weaponFlags |= WF_ALT_MODE;
    // hold() built the player's anims before the alternate-mode flag was set, so they are built
    // again with it.
    BG_BuildPlayerWeaponAnims(&ps_);
  }
  // The index runs clockwise from the top: 0 is up, 1 right, 2 down and 3 left.
  float dragWeight(int32_t i) {
    const uint32_t leaves[4] = {CG_VM_DRAG_UP, CG_VM_DRAG_RIGHT, CG_VM_DRAG_DOWN, CG_VM_DRAG_LEFT};
    return goalW(leaves[i]);
  }
};

TEST_F(ViewModelLayers, TheAdsAdditiveFollowsTheFractionUnlessASprintOrDropRuns) {
  const uint32_t w = makeWeapon("aimer", {{52, anim("sprint", 30, XANIM_FLAG_LOOPING)}});
  ASSERT_NO_FATAL_FAILURE(hold(w));
  ps_.adsFraction = 0.4f;
  layersOnly();
  EXPECT_EQ(goalW(CG_VM_ADS_ADDITIVE_NODE), 1.0f);
  EXPECT_EQ(goalW(CG_VM_ADS_ADDITIVE), 1.0f);
  EXPECT_FLOAT_EQ(time(CG_VM_ADS_ADDITIVE), 0.4f);
  EXPECT_EQ(rate(CG_VM_ADS_ADDITIVE), 0.0f) << "scrubbed, never played";
  // Gives slot 52 real weight while the aim fraction stays at 0.4, so the sprint is the only
  // reason for the additive to go off.
  play(52, 0.2f);
  layersOnly();
  EXPECT_EQ(goalW(CG_VM_ADS_ADDITIVE), 0.0f) << "a running sprint loop keeps it off";
}

TEST_F(SwimLayers, AimingUnderwaterFreezesTheIdleAndHandsRunningAnimsBackToIt) {
  ASSERT_NO_FATAL_FAILURE(holdSwimWeapon(false, {{53, anim("sprint_out", 30)}, {40, anim("alt_raise", 30)}}));
  // adsFraction stays 0 after hold(), so the 0.6 expected below can only come from the swim
  // fraction.
  ps_.swimWeaponFraction = 0.6f;  // the swim fraction counts when larger
  play(53, 0.3f);
  // Starts the idle at rate 1 so that the drop to 0 is visibly the layers' work.
  XAnimSetRate(tree(), CG_VM_SLOT_IDLE, 1.0f);
  layersOnly();
  EXPECT_EQ(goalW(CG_VM_ADS_ADDITIVE), 1.0f);
  EXPECT_FLOAT_EQ(time(CG_VM_ADS_ADDITIVE), 0.6f);
  EXPECT_EQ(rate(CG_VM_SLOT_IDLE), 0.0f) << "the idle is frozen";
  EXPECT_EQ(goalW(53), 0.0f);
  EXPECT_FLOAT_EQ(goalT(53), 0.05f) << "slot 53 hands over in 0.05 s";
  EXPECT_EQ(goalW(CG_VM_SLOT_IDLE), 1.0f);
  EXPECT_EQ(goalW(40), 0.0f) << "slot 40 has no weight to hand over";
  ps_.swimWeaponFraction = 0.0f;
  layersOnly();
  EXPECT_EQ(goalW(CG_VM_ADS_ADDITIVE), 0.0f);
  EXPECT_EQ(rate(CG_VM_SLOT_IDLE), 1.0f) << "the idle plays again";
}

TEST_F(SwimLayers, FullAdsPinsTheDragPointToItsTarget) {
  ASSERT_NO_FATAL_FAILURE(holdSwimWeapon(true));
  ps_.adsFraction = 1.0f;
  frame();
  // The first frame set the point; a turn of 40 degrees would now leave it behind, as in the next
  // test, if full aim did not hold it on its target.
  ps_.viewAngles[1] = -40.0f;
  frame();
  layersOnly();
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(dragWeight(i), 0.0f) << i;
}

TEST_F(SwimLayers, TurningRightLeavesTheDragPointToTheLeftUntilItCatchesUp) {
  ASSERT_NO_FATAL_FAILURE(holdSwimWeapon(true));
  frame();
  EXPECT_EQ(dragWeight(3), 0.0f) << "the first frame sets the point";
  // A falling yaw turns the view right, so the point that stays behind lies on the left.
  ps_.viewAngles[1] = -30.0f;
  frame();
  const float first = dragWeight(3);
  EXPECT_GT(first, 0.3f) << "left";
  EXPECT_EQ(dragWeight(1), 0.0f) << "not right";
  float last = first;
  // The view stays still for ten more frames, half a second, so any change in the weight comes
  // from the point catching up.
  for (int32_t i = 0; i < 10; ++i) frame();
  last = dragWeight(3);
  EXPECT_LT(last, first) << "the point catches up at the friction rate";
  EXPECT_GT(last, 0.0f);

  // Leaving the alternate mode forgets the point but keeps the weights.
  ps_.weaponFlags &= ~WF_ALT_MODE;
  layersOnly();
  EXPECT_FLOAT_EQ(dragWeight(3), last);
  const float* p = CG_GetSwimDragPoint(0);
  EXPECT_EQ(p[0], 0.0f);
  EXPECT_EQ(p[1], 0.0f);
  EXPECT_EQ(p[2], 0.0f);
}

TEST_F(SwimLayers, ASuddenStopLowersTheForwardSwimByAtMostTheCatchUpStep) {
  ASSERT_NO_FATAL_FAILURE(holdSwimWeapon(false));
  const float speed = 80.0f;  // player_swimSpeed
  ps_.velocity[0] = speed;
  // Swimming at full speed for long: the smoothed speed has caught up.
  CG_GetViewModelLayerState(0)->swimForwardSpeed = speed;
  layersOnly();
  ASSERT_FLOAT_EQ(time(CG_VM_SWIM_FORWARD), 1.0f);
  EXPECT_EQ(goalW(CG_VM_SWIM_FORWARD), 1.0f);
  ps_.velocity[0] = 0.0f;
  // The largest step: player_swimForwardAnimCatchupMax (200) per second.
  const float maxStep = 200.0f * STEP / speed;
  float before = 1.0f;
  for (int32_t i = 0; i < 6; ++i) {
    layersOnly();
    const float now = time(CG_VM_SWIM_FORWARD);
    EXPECT_LT(now, before) << i;
    EXPECT_LE(before - now, maxStep + 1e-5f) << i;
    before = now;
  }
}

TEST_F(SwimLayers, AnAnimInTheMiddleOfItsSuppressionWindowZeroesTheSwimLayers) {
  ASSERT_NO_FATAL_FAILURE(holdSwimWeapon(true, {{24, anim("reload", 30)}}));
  ps_.velocity[0] = 80.0f;
  frame();
  ps_.viewAngles[1] = -30.0f;
  frame();
  // The layers must have weight before the suppression, or the zeros checked at the end would
  // prove nothing.
  ASSERT_GT(dragWeight(3), 0.0f);
  ASSERT_GT(time(CG_VM_SWIM_FORWARD), 0.0f);
  play(24, 0.5f);
  // Turning further would normally push the drag weight up, so a zero shows that the reload
  // overrides it.
  ps_.viewAngles[1] = -60.0f;
  layersOnly();
  EXPECT_EQ(goalW(CG_VM_SWIM_FORWARD), 0.0f);
  EXPECT_EQ(goalW(CG_VM_SWIM_BACKWARD), 0.0f);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(dragWeight(i), 0.0f) << i;
}

// ----- magazine, knife and blade -----

TEST_F(ViewModelLayers, AnEmptyClipShowsTheMagazineOnlyAfterTheClipShownDelay) {
  const uint32_t w = makeWeapon("reloader", {}, [](WeaponDefBuilder& d) { d.set<int32_t>(WEAPON_FIELD_RELOAD_TIME, 2000); });
  ASSERT_NO_FATAL_FAILURE(hold(w));
  const XModel* clip = models_.model("vm_mag", {"tag_origin"});
  struct Case {
    const char* name;
    int32_t rounds;
    uint32_t state;
    int32_t weaponTime;
    bool shown;
  };
  // Elapsed reload time is the 2000 ms reload less weaponTime, and it must exceed the 500 ms
  // delay: 1800 gives 200 and 1500 gives exactly 500, both hidden, while 1400 gives 600 and shows
  // the magazine.
  const Case cases[] = {
      {"rounds in the clip", 10, WS_READY, 0, true},
      {"empty at rest", 0, WS_READY, 0, false},
      {"reload just begun", 0, WS_RELOADING, 1800, false},
      {"reload at the delay", 0, WS_RELOADING, 1500, false},
      {"reload past the delay", 0, WS_RELOADING, 1400, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BG_SetClipAmmoForWeapon(&ps_, w, false, c.rounds, 0);
    ps_.weaponHands[0].weaponState = c.state;
    ps_.weaponHands[0].weaponTime = c.weaponTime;
    EXPECT_EQ(CG_ViewModelClipModelShownFor(&ps_, w, 0, clip, 500), c.shown);
    EXPECT_FALSE(CG_ViewModelClipModelShownFor(&ps_, w, 0, nullptr, 500)) << "no magazine model";
  }
}

// Adds a weapon with a knife model and a melee anim whose notetracks mark where the blade hides
// and shows. melee() then puts the player and the tree at one moment of that anim, and the tests
// ask the part code what it would show.
class KnifeBlade : public ViewModelLayers {
 protected:
  // hide and show are fractions of the anim's length, from 0 to 1, on the same scale as the time
  // given to melee().
  uint32_t knifeWeapon(float hide, float show) {
    XAnim* melee = anim("melee_" + std::to_string(int(hide * 10)) + std::to_string(int(show * 10)), 30);
    anims_.notetracks(melee, {{"blade_hide", hide}, {"blade_show", show}, {"end", 1.0f}});
    knife_ = models_.model("vm_knife", {"tag_knife_attach", "tag_blade"});
    // The lambda below must convert to a plain function pointer and so cannot capture knife_; a
    // static is reachable without capture. It has to be assigned before makeWeapon() runs the
    // lambda.
    static XModel* knife;
    knife = knife_;
    uint32_t w = makeWeapon(("knifer" + std::to_string(int(hide * 10))).c_str(), {{9, melee}}, [](WeaponDefBuilder& d) {
      d.set<XModel*>(WEAPON_FIELD_KNIFE_MODEL, knife);
    });
    return w;
  }
  void melee(float t) {
    ps_.weaponHands[0].weaponAnim = 10;
    // Asks the same mapping the game uses for the slot instead of assuming the list index, so that
    // the anim played is the one the player state names.
    slot_ = uint32_t(BG_MapWeaponAnim(&ps_, 10, ps_.weapon, false, 0, 0));
    play(slot_, t);
    *CG_GetPredictedPlayerState(0) = ps_;
  }
  XModel* knife_ = nullptr;
  uint32_t slot_ = 0;
};

TEST_F(KnifeBlade, TheBladeHidesFromBladeHideToBladeShowInclusive) {
  const uint32_t w = knifeWeapon(0.2f, 0.7f);
  ASSERT_NO_FATAL_FAILURE(hold(w));
  struct Case {
    float t;
    bool hidden;
  };
  // Both ends count as hidden: 0.2 and 0.7 are inside the window, 0.1 and 0.8 outside.
  for (const Case& c : {Case{0.1f, false}, Case{0.2f, true}, Case{0.45f, true}, Case{0.7f, true}, Case{0.8f, false}}) {
    SCOPED_TRACE(c.t);
    melee(c.t);
    EXPECT_EQ(ViewmodelKnifeBladeShouldBeHidden(0, w, 0), c.hidden);
  }
  // Outside melee the blade is never hidden.
  ps_.weaponHands[0].weaponAnim = 0;
  *CG_GetPredictedPlayerState(0) = ps_;
  EXPECT_FALSE(ViewmodelKnifeBladeShouldBeHidden(0, w, 0));
}

TEST_F(KnifeBlade, ForcedAlternateMeleeHidesTheBladeThroughoutTheMeleeAnim) {
  const uint32_t w = knifeWeapon(0.2f, 0.7f);
  ASSERT_NO_FATAL_FAILURE(hold(w));
  Dvar_SetIntByName("player_meleeForceAlternate", 1);
  // All three times lie outside the 0.2 to 0.7 window, so the notetracks alone would leave the
  // blade visible.
  for (float t : {0.0f, 0.1f, 0.9f}) {
    melee(t);
    EXPECT_TRUE(ViewmodelKnifeBladeShouldBeHidden(0, w, 0)) << t;
  }
}

TEST_F(KnifeBlade, AHideAfterTheShowRaisesTheError) {
  const uint32_t w = knifeWeapon(0.7f, 0.2f);
  ASSERT_NO_FATAL_FAILURE(hold(w));
  melee(0.5f);
  std::string text;
  // The error comes from the notetrack order, with the hide at 0.7 and the show at 0.2. The
  // message is checked in two pieces so that the anim's name between them does not matter.
  EXPECT_EQ(ExpectComError([&] { ViewmodelKnifeBladeShouldBeHidden(0, w, 0); }, &text), 1);
  EXPECT_NE(text.find("ViewmodelKnifeBladeShouldBeHidden: Anim '"), std::string::npos) << text;
  EXPECT_NE(text.find("is hiding knife (0.700000) after showing it (0.200000)"), std::string::npos) << text;
}

TEST_F(KnifeBlade, TheKnifeModelIsAPartDuringMeleeOnly) {
  const uint32_t w = knifeWeapon(0.2f, 0.7f);
  ASSERT_NO_FATAL_FAILURE(hold(w));
  *CG_GetPredictedPlayerState(0) = ps_;
  // The result is dropped: this call records the current parts, and the calls after it report
  // differences from that record.
  CG_ViewModelPartsChanged(0, 0);
  EXPECT_FALSE(CG_ViewModelPartsChanged(0, 0)) << "nothing changed since";
  EXPECT_EQ(CG_GetViewModelInfo(0)->knifeModel, nullptr);
  melee(0.1f);
  EXPECT_TRUE(CG_ViewModelPartsChanged(0, 0)) << "the knife comes on for the melee";
  EXPECT_EQ(CG_GetViewModelInfo(0)->knifeModel, knife_);
  // The call that reported the change also stored it, so asking again with the same state gives
  // false.
  EXPECT_FALSE(CG_ViewModelPartsChanged(0, 0));
  ps_.weaponHands[0].weaponAnim = 0;
  *CG_GetPredictedPlayerState(0) = ps_;
  EXPECT_TRUE(CG_ViewModelPartsChanged(0, 0)) << "and goes off after it";
  EXPECT_EQ(CG_GetViewModelInfo(0)->knifeModel, nullptr);
}

TEST_F(ViewModelLayers, AZoomLevelOrReticleChangeIsAPartChange) {
  const uint32_t w = makeWeapon("zoomer");
  ASSERT_NO_FATAL_FAILURE(hold(w));
  *CG_GetPredictedPlayerState(0) = ps_;
  CG_ViewModelPartsChanged(0, 0);
  ASSERT_FALSE(CG_ViewModelPartsChanged(0, 0));
  // The toggle sits on the player's own entry for the weapon, so the state has to be copied to the
  // predicted one again before the part check can see it.
  BG_PlayerHasWeapon(&ps_, w)->hybridToggle = 1;
  *CG_GetPredictedPlayerState(0) = ps_;
  EXPECT_TRUE(CG_ViewModelPartsChanged(0, 0));
  EXPECT_EQ(CG_GetViewModelInfo(0)->zoomLevel, 1);
  EXPECT_FALSE(CG_ViewModelPartsChanged(0, 0));
  // The zoom change is already recorded at this point, so the next true result is due to this flag
  // alone.
  ps_.otherFlags |= 0x400;
  *CG_GetPredictedPlayerState(0) = ps_;
  EXPECT_TRUE(CG_ViewModelPartsChanged(0, 0));
  EXPECT_EQ(CG_GetViewModelInfo(0)->hideReticleTags, 1);
}

// ----- the alternate-mode release -----

TEST_F(ViewModelLayers, ReleasingTheAlternateModeSelectsTheWeaponInTheOtherMode) {
  const uint32_t plain = makeWeapon("plain");
  ASSERT_NO_FATAL_FAILURE(hold(plain));
  CgShellHandOff* handOff = CG_GetShellHandOff(0);
  ASSERT_NE(handOff, nullptr);
  struct Case {
    const char* name;
    uint32_t state, flags;
    bool result;
    uint32_t altAfter;  // the selection's alternate flag afterwards
  };
  // The selection starts in the alternate mode each time: the release asks
  // for the selected weapon with that flag inverted (a weapon without a
  // mode of its own takes it as 0).
  const Case cases[] = {
      {"switching weapons", 3, WF_ALT_MODE, false, 1},
      {"in the alternate mode", WS_READY, WF_ALT_MODE, true, 0},
      {"no weapon has a mode", WS_READY, 0, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CG_GetFrameState()->selectedWeapon = plain;
    handOff->selectionFlag = 1;
    ps_.weaponHands[0].weaponState = c.state;
    ps_.weaponFlags = c.flags;
    *CG_GetPredictedPlayerState(0) = ps_;
    EXPECT_EQ(CG_ReleaseWeaponAltMode(0), c.result);
    EXPECT_EQ(CG_GetWeaponSelection(0), plain);
    EXPECT_EQ(CG_GetWeaponSelectionAltFlag(0), c.altAfter);
  }
  // The selection is global and not covered by TearDown(), so it is cleared by hand for the tests
  // that follow.
  handOff->selectionFlag = 0;
  CG_GetFrameState()->selectedWeapon = 0;
}

}  // namespace
