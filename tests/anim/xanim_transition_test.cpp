// Transitions, dominant leaves and the inspection list on a tree with a
// talking overlay and an additive node:
//   0 root: 1 "idle", 2 moves, 3 additive, 4 "late"
//   2 moves: 5 "walk" (2 s), 6 "run" (2 s), 7 "scripted_talking_hey"
//   3 additive: 8 "twitch"
#include <gtest/gtest.h>

#include <vector>

#include "anim/xanim_transition.h"
#include "game/builtins/scr_const_strings.h"
#include "xanim_play_fixture.h"

namespace {

// Fixture with its own nine-entry table t, tree ttree and object d, apart from those of the base
// fixture. Tests set weights and goals so that the leaf dominant by weight differs from the one
// dominant by goal, may attach transition records to the outgoing animation, and call
// XAnimUpdateTransition. They then read the changed playback states. The last tests push the tree
// into a script array and read the elements back.
class XAnimTransitionTest : public XAnimPlayTest {
 public:
  // Entry indices in t. The children of a node are a run of consecutive entries, so the numbering
  // has to agree with the XAnimSetNodeChildren calls in SetUp.
  static constexpr uint32_t IDLE = 1, MOVES = 2, ADD = 3, LATE = 4, WALK = 5, RUN = 6, TALK = 7, TWITCH = 8;

 protected:
  void SetUp() override {
    XAnimPlayTest::SetUp();
    Scr_InitConstStrings();
    t = ab.anims(9);
    XAnimSetNodeChildren(t, 0, 1, 4, 0);
    XAnimSetNodeChildren(t, MOVES, 5, 3, 0);
    XAnimSetNodeChildren(t, ADD, 8, 1, XANIM_NODE_ADDITIVE);
    // The leaves share one part list, so they all drive spine and differ just in name and length.
    const std::vector<XAnimBuilder::Part> spine = {{"spine", XANIM_PART_QUAT, XANIM_PART_NO_TRANS, 2}};
    XAnimSetLeafParts(t, IDLE, ab.anim("idle", 30, spine, XANIM_FLAG_LOOPING));
    XAnimSetLeafParts(t, LATE, ab.anim("late", 30, spine, XANIM_FLAG_LOOPING));
    XAnimSetLeafParts(t, WALK, ab.anim("walk", 60, spine, XANIM_FLAG_LOOPING));
    XAnimSetLeafParts(t, RUN, ab.anim("run", 60, spine, XANIM_FLAG_LOOPING));
    XAnimSetLeafParts(t, TALK, ab.anim("scripted_talking_hey", 30, spine, XANIM_FLAG_LOOPING));
    XAnimSetLeafParts(t, TWITCH, ab.anim("twitch", 30, spine, XANIM_FLAG_LOOPING));
    // Runs once the nodes and leaves are complete and before a tree is made from the table.
    XAnimSetupSync(t);
    ttree = XAnimCreateTree(t, XAnimBuilder::allocate);
    DObjModelEntry entry{body, 0, 0};
    DObjCreate(&entry, 1, ttree, &d, 5);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: tree and object first, then the script strings, and the base
    // fixture last.
    XAnimFreeTree(ttree, nullptr);
    DObjFree(&d);
    Scr_ClearConstStrings();
    XAnimPlayTest::TearDown();
  }

  // Weight and goal weight now (time 0), parents raised to 1.
  void weight(uint32_t anim, float w) {
    ASSERT_EQ(XAnimSetGoalWeightAndParents(&d, anim, w, 0.0f, 1.0f, 0, 0, false), XANIM_RESULT_OK);
  }
  // Goal weight reached over `time`, the weight left where it was.
  void goal(uint32_t anim, float w, float time) {
    ASSERT_EQ(XAnimSetGoalWeightAndParents(&d, anim, w, time, 1.0f, 0, 0, false), XANIM_RESULT_OK);
  }
  // Gives 0 for an animation without an info, which is also what the dominant leaf functions
  // answer when there is no leaf.
  uint32_t id(uint32_t anim) { return XAnimGetInfoIndex(ttree, anim); }
  // Does no check for index 0, so the animation must have been given a weight or goal first. The
  // reference is into the info itself, and writing through it changes the playback.
  XAnimPlayback& st(uint32_t anim) { return XAnimGetInfo(id(anim))->state; }

  // walk playing, run coming in: the transition runs between two siblings.
  void walkToRun() {
    weight(WALK, 1.0f);
    XAnimSetTime(ttree, WALK, 0.3f);
    // RUN starts from 0, so WALK is still dominant by weight while RUN is dominant by goal. The
    // goal times differ (0.2 and 0.5) so that tests can see which one was used.
    goal(RUN, 1.0f, 0.2f);
    goal(WALK, 0.0f, 0.5f);
  }

  void setTransitions(uint32_t fromAnim, std::vector<ScrAnimTransition> records) {
    // The table keeps a bare pointer to the records, so they live in a member and not in a local.
    // A second call replaces the array, and the pointer and count are set again right after.
    transitions = std::move(records);
    t->transitions = transitions.data();
    t->transitionCount = uint32_t(transitions.size());
    // The chain starts at record 0 and goes on through each record's next index. Just this
    // animation's entry is linked.
    t->entries[fromAnim].firstTransition = 0;
  }
  // The default next of -1 ends the chain. A toAnim of 0 matches whatever animation comes in.
  static ScrAnimTransition record(uint32_t toAnim, uint32_t flags, float start = 0, float delay = 0,
                                  float duration = 0, float rate = 1, int32_t next = -1) {
    // The struct has the flags after the rate, while the helper takes them second, so the order
    // changes here.
    return ScrAnimTransition{0, toAnim, start, delay, duration, rate, flags, next};
  }

  XAnims* t = nullptr;
  XAnimTree* ttree = nullptr;
  DObj d{};
  std::vector<ScrAnimTransition> transitions;
};

TEST_F(XAnimTransitionTest, ATalkingOverlayIsNeverDominant) {
  weight(WALK, 0.3f);
  weight(RUN, 0.5f);
  // The overlay has the largest weight on purpose: picking by weight alone would give TALK, but
  // RUN with 0.5 is expected.
  weight(TALK, 0.9f);
  EXPECT_TRUE(XAnimIsScriptedTalking(ttree, id(TALK)));
  EXPECT_FALSE(XAnimIsScriptedTalking(ttree, id(RUN)));
  EXPECT_EQ(XAnimGetDominantLeaf(ttree, ttree->infoRoot), id(RUN));
  EXPECT_EQ(XAnimGetDominantGoalLeaf(ttree, ttree->infoRoot), id(RUN));
}

TEST_F(XAnimTransitionTest, ChildrenFromTheFirstAdditiveNodeOnAreNotConsidered) {
  weight(IDLE, 0.2f);
  weight(TWITCH, 1.0f);
  weight(ADD, 0.5f);
  // LATE is an ordinary leaf, but it comes after ADD among the root's children. Its 0.9 is ignored
  // together with the additive branch, and IDLE wins with 0.2.
  weight(LATE, 0.9f);
  EXPECT_EQ(XAnimGetDominantLeaf(ttree, ttree->infoRoot), id(IDLE));
  // With no child above 0 before the additive node there is no leaf.
  weight(IDLE, 0.0f);
  EXPECT_EQ(XAnimGetDominantLeaf(ttree, ttree->infoRoot), 0u);
}

TEST_F(XAnimTransitionTest, SiblingLeavesTakeTheOutgoingTimesWithFlag64) {
  walkToRun();
  setTransitions(WALK, {record(RUN, SCR_ANIM_TRANSITION_START | SCR_ANIM_TRANSITION_PERCENT)});
  XAnimUpdateTransition(ttree);
  EXPECT_EQ(st(RUN).currentAnimTime, 0.3f);
  // The old time moves along with the current one. If it stayed at 0, the jump would look like 0.3
  // of played time.
  EXPECT_EQ(st(RUN).oldTime, 0.3f);
  // The smaller of 0.2 and 0.5 goes to both leaves, so the two blends end together.
  EXPECT_EQ(st(RUN).goalTime, 0.2f) << "the smaller goal time without flag 4";
  EXPECT_EQ(st(WALK).goalTime, 0.2f);
  EXPECT_EQ(st(MOVES).goalTime, 0.0f) << "the common ancestor is not touched";
}

TEST_F(XAnimTransitionTest, AStartTimeInSecondsOrAsAFraction) {
  // Pins the length that the expected values rest on: a start of 0.5 seconds in 2 seconds is 0.25
  // of the cycle.
  ASSERT_EQ(XAnimGetLength(t, RUN), 2.0f);
  struct Case {
    uint32_t flags;
    float expected;
  };
  // The fraction flag changes how the start is read but does not turn it on, so alone it leaves
  // the time at 0.
  for (const Case& c : {Case{SCR_ANIM_TRANSITION_START, 0.25f},
                        Case{SCR_ANIM_TRANSITION_START | SCR_ANIM_TRANSITION_FRACTION, 0.5f},
                        Case{SCR_ANIM_TRANSITION_FRACTION, 0.0f}}) {
    SCOPED_TRACE(c.flags);
    XAnimClearTree(ttree);
    walkToRun();
    setTransitions(WALK, {record(RUN, c.flags, 0.5f)});
    XAnimUpdateTransition(ttree);
    EXPECT_EQ(st(RUN).currentAnimTime, c.expected);
    EXPECT_EQ(st(RUN).oldTime, c.expected);
  }
  // A start past the end stops just short of it.
  XAnimClearTree(ttree);
  walkToRun();
  setTransitions(WALK, {record(RUN, SCR_ANIM_TRANSITION_START, 5.0f)});
  XAnimUpdateTransition(ttree);
  // 5 seconds of 2 would be 2.5. The result stays below 1, which would be the end of the cycle.
  EXPECT_EQ(st(RUN).currentAnimTime, 0.9999999f);
}

TEST_F(XAnimTransitionTest, TheFirstMatchingRecordWins) {
  walkToRun();
  // Record 0 matches any animation and links to record 1, which names RUN. The first match is used
  // even though the later one is more specific, so the rate is 2 and not 3.
  setTransitions(WALK, {record(0, SCR_ANIM_TRANSITION_RATE | SCR_ANIM_TRANSITION_DURATION, 0, 0, 0.7f, 2.0f, 1),
                        record(RUN, SCR_ANIM_TRANSITION_RATE, 0, 0, 0, 3.0f)});
  XAnimUpdateTransition(ttree);
  EXPECT_EQ(st(RUN).rate, 2.0f);
  EXPECT_EQ(st(RUN).goalTime, 0.7f);
  EXPECT_EQ(st(WALK).goalTime, 0.7f);
  // A record for another animation is passed over for the next.
  XAnimClearTree(ttree);
  walkToRun();
  // Record 0 names IDLE while RUN comes in, so the search follows its next index to record 1.
  setTransitions(WALK, {record(IDLE, SCR_ANIM_TRANSITION_RATE, 0, 0, 0, 2.0f, 1),
                        record(RUN, SCR_ANIM_TRANSITION_RATE, 0, 0, 0, 3.0f)});
  XAnimUpdateTransition(ttree);
  EXPECT_EQ(st(RUN).rate, 3.0f);
}

TEST_F(XAnimTransitionTest, WithoutARecordBothSidesGetTheSmallerGoalTime) {
  walkToRun();
  XAnimUpdateTransition(ttree);
  EXPECT_EQ(st(RUN).goalTime, 0.2f);
  EXPECT_EQ(st(WALK).goalTime, 0.2f);
  // Without a record just the goal times are evened out; the time and rate of the incoming leaf
  // stay as they were.
  EXPECT_EQ(st(RUN).currentAnimTime, 0.0f);
  EXPECT_EQ(st(RUN).rate, 1.0f);
}

// idle out, walk in: the subtrees meet at the root, so the incoming side
// is the node "moves" and its leaf walk; a record naming an ancestor of
// the incoming leaf matches.
TEST_F(XAnimTransitionTest, AcrossSubtreesTheNodeAndTheIncomingLeafChange) {
  weight(IDLE, 1.0f);
  XAnimSetTime(ttree, IDLE, 0.6f);
  goal(WALK, 1.0f, 0.3f);
  // MOVES is put back to 0 and then sent to 1 over 0.3 seconds, so the whole subtree blends in
  // while IDLE goes out.
  weight(MOVES, 0.0f);
  goal(MOVES, 1.0f, 0.3f);
  goal(IDLE, 0.0f, 0.3f);
  // The record names the node MOVES, not the leaf WALK that becomes dominant.
  setTransitions(IDLE, {record(MOVES,
                               SCR_ANIM_TRANSITION_START | SCR_ANIM_TRANSITION_FRACTION | SCR_ANIM_TRANSITION_DELAY |
                                   SCR_ANIM_TRANSITION_HOLD,
                               0.5f, 0.25f)});
  const float moveTime = st(MOVES).currentAnimTime;
  XAnimUpdateTransition(ttree);
  // The start is given as a fraction, so 0.5 is used directly, without dividing by the length of
  // WALK.
  EXPECT_EQ(st(WALK).currentAnimTime, 0.5f);
  EXPECT_EQ(st(MOVES).currentAnimTime, moveTime) << "a node's time is not set";
  EXPECT_EQ(st(MOVES).blendHold, 0.25f);
  EXPECT_EQ(st(WALK).blendHold, 0.25f);
  EXPECT_EQ(st(MOVES).startDelay, 0.25f);
  EXPECT_EQ(st(WALK).startDelay, 0.25f);
  // The delay is for the incoming side, and the outgoing leaf must not wait.
  EXPECT_EQ(st(IDLE).startDelay, 0.0f);
}

TEST_F(XAnimTransitionTest, NothingHappensWhenTheDominantLeafStays) {
  weight(WALK, 1.0f);
  goal(WALK, 1.0f, 0.4f);
  // This record would match any incoming animation, so an unchanged rate shows that no transition
  // was looked up at all.
  setTransitions(WALK, {record(0, SCR_ANIM_TRANSITION_RATE, 0, 0, 0, 2.0f)});
  XAnimUpdateTransition(ttree);
  EXPECT_EQ(st(WALK).rate, 1.0f);
  EXPECT_EQ(st(WALK).goalTime, 0.4f);
}

// One array per node and per reported leaf, in pre-order.
TEST_F(XAnimTransitionTest, TheInspectionListSharesTheWeights) {
  weight(IDLE, 0.5f);
  weight(MOVES, 0.5f);
  weight(WALK, 0.2f);
  weight(RUN, 0.6f);
  weight(TALK, 0.1f);
  weight(TWITCH, 1.0f);
  weight(ADD, 0.4f);
  weight(LATE, 0.0f);
  ScrString done = ScrString_Intern("walk_done", 0);
  // Repeats WALK's weight of 0.2 and adds a notify, so that one of the two leaves has a notify
  // name to report and the other does not.
  ASSERT_EQ(XAnimSetGoalWeight(&d, WALK, 0.2f, 0.0f, 1.0f, done, 0, false), XANIM_RESULT_OK);
  ScrString_RemoveRefToString(done);
  Scr_MakeArray();
  XAnimPushTreeInfo(ttree, ttree->infoRoot, 1.0f, false);
  // The elements go into the array already on the stack, so the depth stays at 1 however many are
  // added.
  ASSERT_EQ(Scr_GetStackDepth(), 1u);
  const uint32_t list = Scr_GetTopValue().u.pointerValue;
  // root, idle, moves, walk, run, talk, additive, twitch (late at 0 left out)
  ASSERT_EQ(Scr_GetArraySize(list), 8u);
  auto element = [&](int32_t i) {
    const ScrValue v = Scr_GetVariableValue(list, Scr_FindArrayVariable(list, i));
    // Reading the variable takes a reference, which is given back at once. The id stays valid
    // because the list still holds the element, so it must not be used after the list is popped.
    Scr_RemoveRefToValue(v);
    return v.u.pointerValue;
  };
  auto number = [&](int32_t i, ScrString key) {
    const uint32_t e = element(i);
    const uint32_t var = Scr_FindVariable(e, key);
    EXPECT_NE(var, 0u) << i;
    // -1 cannot be mistaken for a weight, so a missing key fails the comparison as well as the
    // check above.
    return var ? Scr_GetVariableValue(e, var).u.floatValue : -1.0f;
  };
  auto has = [&](int32_t i, ScrString key) { return Scr_FindVariable(element(i), key) != 0; };
  EXPECT_FALSE(has(0, scr_const.weight)) << "a node reports only its animation";
  EXPECT_TRUE(has(0, scr_const.animation));
  EXPECT_FLOAT_EQ(number(1, scr_const.weight), 0.5f);
  // WALK and RUN split the 0.5 of MOVES by their weights, with TALK left out of the sum: 0.5 * 0.2
  // / 0.8 = 0.125 and 0.5 * 0.6 / 0.8 = 0.375.
  EXPECT_FLOAT_EQ(number(3, scr_const.weight), 0.125f);
  EXPECT_FLOAT_EQ(number(4, scr_const.weight), 0.375f);
  EXPECT_FLOAT_EQ(number(5, scr_const.weight), 0.5f) << "a talking overlay counts at 1";
  EXPECT_FLOAT_EQ(number(7, scr_const.weight), 0.4f) << "an additive child keeps its own weight";
  EXPECT_TRUE(has(3, scr_const.notifyName));
  EXPECT_FALSE(has(4, scr_const.notifyName));
  EXPECT_FLOAT_EQ(number(4, scr_const.rate), 1.0f);
  // The goal weight is reported as it was set, while the weight of the same leaf is scaled to
  // 0.375.
  EXPECT_FLOAT_EQ(number(4, scr_const.goalWeight), 0.6f);
  Scr_PopValue();
  // With includeZero the leaf at weight 0 is reported too.
  Scr_MakeArray();
  XAnimPushTreeInfo(ttree, ttree->infoRoot, 1.0f, true);
  EXPECT_EQ(Scr_GetArraySize(Scr_GetTopValue().u.pointerValue), 9u);
  Scr_PopValue();
}

TEST_F(XAnimTransitionTest, RealTimeDeltaIsTheLastStepInSeconds) {
  weight(WALK, 1.0f);
  XAnimSetTime(ttree, WALK, 0.9f);
  // Lowered directly, so the old time stays at 0.9. The difference of -0.8 becomes 0.2 once the
  // wrap is counted, and 0.2 * 2 seconds is the expected 0.4.
  st(WALK).currentAnimTime = 0.1f;  // wrapped: 0.2 of a 2 s cycle
  Scr_MakeArray();
  // Starts at the leaf itself and not at the root, so element 0 is WALK.
  XAnimPushTreeInfo(ttree, id(WALK), 1.0f, false);
  const uint32_t list = Scr_GetTopValue().u.pointerValue;
  const ScrValue e = Scr_GetVariableValue(list, Scr_FindArrayVariable(list, 0));
  const uint32_t var = Scr_FindVariable(e.u.pointerValue, scr_const.realTimeDelta);
  ASSERT_NE(var, 0u);
  EXPECT_NEAR(Scr_GetVariableValue(e.u.pointerValue, var).u.floatValue, 0.4f, 1e-5f);
  // Released after the delta has been read, since the reference in e belongs to this test.
  Scr_RemoveRefToValue(e);
  Scr_PopValue();
}

}  // namespace
