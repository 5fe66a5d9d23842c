// What the actor code uses of the anim module and of the game: the knob
// forms of the goal weights, the weight set at once, the asset bytes and
// flags of a table's entries, the model's auxiliary count, and the world
// position of an actor's tag through the server's movement row.
#include <gtest/gtest.h>

#include <cstring>

#include "actor_test_env.h"
#include "anim/xanim_actor_services.h"
#include "bgame/bg_actor_services.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_pmove.h"
#include "game/g_pmove.h"

namespace {

// Adds one lookup to the actor fixture, from an actor through its entity to the server's skeletal
// object, because the anim calls below take that object or its tree and not the actor.
class ActorServicesTest : public ActorTest {
 protected:
  DObj* objOf(Actor* a) { return Com_GetServerDObjForEnt(a->ent); }
};

TEST_F(ActorServicesTest, KnobsFadeTheSiblingsAndTheLocalFormsLeaveTheAncestors) {
  Actor* a = rig().spawn(AI_SPECIES_HUMAN);
  DObj* obj = objOf(a);
  XAnimTree* tree = obj->tree;
  // Only WALK is named, so a goal of 1 read on ROOT can only come from the call working up the
  // parent chain.
  ASSERT_EQ(XAnimSetGoalWeightForDObj(obj, ACTOR_RIG_ANIM_WALK, 1.0f, 0.0f, 1.0f, 0, false), XANIM_RESULT_OK);
  EXPECT_FLOAT_EQ(XAnimGetGoalWeight(tree, ACTOR_RIG_ANIM_ROOT), 1.0f) << "the ancestor was raised";
  // The checks after this read goals, not current weights, so they hold at once although the blend
  // takes 0.2 and no time is advanced here.
  ASSERT_EQ(XAnimSetGoalWeightKnob(obj, ACTOR_RIG_ANIM_IDLE, 1.0f, 0.2f, 1.0f, 0, false), XANIM_RESULT_OK);
  EXPECT_FLOAT_EQ(XAnimGetGoalWeight(tree, ACTOR_RIG_ANIM_IDLE), 1.0f);
  EXPECT_FLOAT_EQ(XAnimGetGoalWeight(tree, ACTOR_RIG_ANIM_WALK), 0.0f) << "the sibling fades";
  // The weight at once, without a blend.
  XAnimSetWeightImmediate(obj, ACTOR_RIG_ANIM_WALK, 0.25f);
  // The knob left WALK with a goal of 0. Reading 0.25 as both weight and goal shows that the
  // immediate set writes the two together, so no later blend pulls the weight back.
  EXPECT_FLOAT_EQ(XAnimGetWeightValue(tree, ACTOR_RIG_ANIM_WALK), 0.25f);
  EXPECT_FLOAT_EQ(XAnimGetGoalWeight(tree, ACTOR_RIG_ANIM_WALK), 0.25f);
  XAnimSetPlaybackRate(tree, ACTOR_RIG_ANIM_WALK, 2.0f);
  EXPECT_FLOAT_EQ(XAnimGetRate(tree, ACTOR_RIG_ANIM_WALK), 2.0f);
  XAnimClearGoalWeights(tree, ACTOR_RIG_ANIM_ROOT, 0.0f);
  EXPECT_FLOAT_EQ(XAnimGetGoalWeight(tree, ACTOR_RIG_ANIM_IDLE), 0.0f) << "descendants cleared too";
  // The local knob fades the siblings too.
  Actor* b = rig().spawn(AI_SPECIES_HUMAN);
  // A second actor brings its own tree. WALK gets a goal of 1 first, otherwise the 0 expected
  // after the knob would prove nothing.
  ASSERT_EQ(XAnimSetGoalWeight(objOf(b), ACTOR_RIG_ANIM_WALK, 1.0f, 0.0f, 1.0f, 0, 0, false), XANIM_RESULT_OK);
  ASSERT_EQ(XAnimSetGoalWeightKnobLocal(objOf(b), ACTOR_RIG_ANIM_IDLE, 0.5f, 0.0f, 1.0f, 0, false), XANIM_RESULT_OK);
  EXPECT_FLOAT_EQ(XAnimGetGoalWeight(objOf(b)->tree, ACTOR_RIG_ANIM_IDLE), 0.5f);
  EXPECT_FLOAT_EQ(XAnimGetGoalWeight(objOf(b)->tree, ACTOR_RIG_ANIM_WALK), 0.0f);
}

TEST_F(ActorServicesTest, EntryBytesAndFlagsComeFromTheAssetOrTheNode) {
  XAnims* anims = rig().anims();
  // The getter returns a const asset, and the cast lets the test mark it in place, where the
  // queries by table index then find the values.
  XAnim* idle = const_cast<XAnim*>(XAnimGetEntryAnim(anims, ACTOR_RIG_ANIM_IDLE));
  idle->scriptByte = 0xA5;
  idle->flags = 1;
  struct Case {
    uint32_t index;
    uint8_t byte;
    bool firstFlag;
    bool notifyCapable;
  };
  // IDLE is the marked asset and WALK an unmarked one, which still counts as notify capable. ROOT
  // is a parent node without an asset, and index 99 must answer zero and false.
  for (const Case c : {Case{ACTOR_RIG_ANIM_IDLE, 0xA5, true, true}, Case{ACTOR_RIG_ANIM_WALK, 0, false, true},
                       Case{ACTOR_RIG_ANIM_ROOT, 0, false, false}, Case{99, 0, false, false}}) {
    EXPECT_EQ(XAnimGetAssetByte(anims, c.index), c.byte) << c.index;
    EXPECT_EQ(XAnimHasFirstFlag(anims, c.index), c.firstFlag) << c.index;
    EXPECT_EQ(XAnimIsNotifyCapable(anims, c.index), c.notifyCapable) << c.index;
  }
  // A node with a sync bit reports notifies; its first flag is its own.
  anims->entries[ACTOR_RIG_ANIM_ROOT].u.animParent.flags |= XANIM_NODE_LOOPSYNC;
  EXPECT_TRUE(XAnimIsNotifyCapable(anims, ACTOR_RIG_ANIM_ROOT));
  EXPECT_TRUE(XAnimHasFirstFlag(anims, ACTOR_RIG_ANIM_ROOT));
  // The entry belongs to the rig's table, not to an actor, so the bit is taken off again. The
  // complement is computed as int or wider, and the cast narrows it to the 16-bit flags.
  anims->entries[ACTOR_RIG_ANIM_ROOT].u.animParent.flags &= uint16_t(~XANIM_NODE_LOOPSYNC);
}

TEST_F(ActorServicesTest, TheModelsAuxiliaryCount) {
  Actor* a = rig().spawn(AI_SPECIES_HUMAN);
  DObj* obj = objOf(a);
  EXPECT_FALSE(DObjHasModelAuxCount(obj));
  XModel* model = DObjGetModel(obj, 0);
  // The count is held by the model that the object refers to, so writing it here changes the
  // object's answer, and it is set back to 0 afterwards.
  model->numEntries208 = 2;
  EXPECT_TRUE(DObjHasModelAuxCount(obj));
  model->numEntries208 = 0;
  EXPECT_FALSE(DObjHasModelAuxCount(nullptr));
}

TEST_F(ActorServicesTest, AnActorsNeckThroughTheServersMovementRow) {
  // The x offset shows that the result is in world space: 64 + 5 gives 69, while the height is
  // just 50 + 10 = 60.
  const float origin[3] = {64.0f, 0.0f, 0.0f};
  Actor* a = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, origin);
  float at[3];
  ASSERT_TRUE(G_DObjGetWorldTagPos(a->ent, ScrString_Find("j_neck"), at));
  // The rig's neck: 5 forward of the spine 50 up, 10 above it.
  EXPECT_NEAR(at[0], 69.0f, 1e-4f);
  EXPECT_NEAR(at[1], 0.0f, 1e-4f);
  EXPECT_NEAR(at[2], 60.0f, 1e-4f);
  const PmoveHandler* row = BG_GetPmoveHandler(PMOVE_HANDLER_SERVER);
  float viaRow[3];
  ASSERT_TRUE(row->tagPosition(a->ent->number, ScrString_Find("j_neck"), viaRow));
  // Byte equality, not a tolerance, requires the row, which takes an entity number, to give
  // exactly the direct call's result.
  EXPECT_EQ(std::memcmp(at, viaRow, sizeof(at)), 0);
  EXPECT_FALSE(G_DObjGetWorldTagPos(a->ent, ScrString_InternConst("tag_missing"), at));
  // This comes last because the earlier lookups need the object. The actor and its entity remain,
  // so only the missing object can make the lookup fail.
  Com_SafeServerDObjFree(a->ent->number);
  EXPECT_FALSE(G_DObjGetWorldTagPos(a->ent, ScrString_Find("j_neck"), at)) << "no skeletal object";
}

}  // namespace

namespace {

TEST(ActorBgServices, TheWeaponStateResetClearsTheFlagsAskedAndReadiesBothHands) {
  PlayerState ps{};
  // Three flags are set but the reset is asked for two, so the third shows that flags outside the
  // mask survive.
  ps.weaponFlags = WF_RELOAD_REQUESTED | WF_OFFHAND_IN_USE | WF_NIGHT_VISION;
  for (WeaponHandState& hand : ps.weaponHands) {
    hand.weaponState = 7;
    hand.weaponTime = 300;
    hand.weaponDelay = 40;
  }
  BG_ResetWeaponStates(&ps, WF_RELOAD_REQUESTED | WF_OFFHAND_IN_USE);
  EXPECT_EQ(ps.weaponFlags, WF_NIGHT_VISION);
  for (const WeaponHandState& hand : ps.weaponHands) {
    EXPECT_EQ(hand.weaponState, 0u);
    EXPECT_EQ(hand.weaponTime, 0);
    EXPECT_EQ(hand.weaponDelay, 40) << "only the state and its time";
  }
}

}  // namespace
