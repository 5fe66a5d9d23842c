// Left-hand IK on an arm model:
//   0 tag_origin, 1 j_shoulder_le, 2 j_elbow_le, 3 j_wrist_le, 4 j_finger_le
//   (each the child of the one before), 5 tag_ik_target (under the origin)
// posed by hand in model space, and on a tree of three leaves: 1 "grab"
// and 2 "hold" animate the elbow, 3 "nod" animates no arm bone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "anim/dobj_skel.h"
#include "anim/xanim_ik.h"
#include "game/builtins/scr_const_strings.h"
#include "xanim_play_fixture.h"

namespace {

class XAnimIkTest : public XAnimPlayTest {
 public:
  static constexpr uint32_t SHOULDER = 1, ELBOW = 2, WRIST = 3, FINGER = 4, TARGET = 5;
  static constexpr uint32_t GRAB = 1, HOLD = 2, NOD = 3;

 protected:
  void SetUp() override {
    // The base set-up comes first because it starts the dvar system that the registration below
    // uses.
    XAnimPlayTest::SetUp();
    Scr_InitConstStrings();
    useIk = Dvar_RegisterBool("r_useXAnimIK", true, 0);
    // The last list gives how far back each bone's parent is: bone 4 goes back 1 to the wrist,
    // while bone 5 goes back 5 to the origin.
    arm = b.model("arm", {"tag_origin", "j_shoulder_le", "j_elbow_le", "j_wrist_le", "j_finger_le", "tag_ik_target"},
                  1, {1, 1, 1, 1, 5});
    t = ab.anims(4);
    XAnimSetNodeChildren(t, 0, 1, 3, 0);
    grab = ab.anim("grab", 30, {{"j_elbow_le", XANIM_PART_QUAT, XANIM_PART_NO_TRANS, 2}});
    hold = ab.anim("hold", 30, {{"j_elbow_le", XANIM_PART_QUAT, XANIM_PART_NO_TRANS, 2}});
    // The arm model has no "spine" bone, so this leaf plays without touching the arm.
    nod = ab.anim("nod", 30, {{"spine", XANIM_PART_QUAT, XANIM_PART_NO_TRANS, 2}});
    XAnimSetLeafParts(t, GRAB, grab);
    XAnimSetLeafParts(t, HOLD, hold);
    XAnimSetLeafParts(t, NOD, nod);
    ttree = XAnimCreateTree(t, XAnimBuilder::allocate);
    DObjModelEntry entry{arm, 0, 0};
    DObjCreate(&entry, 1, ttree, &d, 6);
    XAnimIK_InitConfig();
    // Identity rotations at the origin for the six bones, with two entries to spare. The DObj is
    // handed a pointer into this vector, so the vector must not be resized while the DObj uses it.
    mats.assign(8, DObjAnimMat{{0, 0, 0, 1}, {0, 0, 0}, 2.0f});
    DObjSetSkel(&d, mats.data(), 1);
  }
  // The tree has to be freed before the base tear-down, which checks that every anim info is back
  // on the free list.
  void TearDown() override {
    XAnimIK_ClearConfig();
    XAnimFreeTree(ttree, nullptr);
    DObjFree(&d);
    Scr_ClearConstStrings();
    XAnimPlayTest::TearDown();
  }

  // Places one bone only, in model space. Its children do not follow and its rotation is kept, so
  // a pose must place each bone it needs.
  void at(uint32_t bone, float x, float y, float z) {
    mats[bone].trans[0] = x;
    mats[bone].trans[1] = y;
    mats[bone].trans[2] = z;
  }
  // The state Prepare leaves at full weight.
  XAnimIKState prepared(float weight = 1.0f) {
    // Filled by hand instead of by XAnimIK_Prepare, so the solver tests need no playing animation.
    XAnimIKState s{};
    s.config = XAnimIK_GetConfig();
    EXPECT_TRUE(XAnimIK_FindBones(&d, &s));
    s.weight = weight;
    uint32_t mask[DOBJ_BONE_MASK_WORDS] = {};
    setBit(s.handChain, WRIST);
    // The third argument is the bone where marking stops: from the shoulder it takes shoulder and
    // elbow but not the wrist or what hangs below it. The hand chain has no stop, so it includes
    // the finger.
    XAnimIK_MarkChain(&d, SHOULDER, WRIST, mask, s.shoulderChain);
    XAnimIK_MarkChain(&d, ELBOW, WRIST, mask, s.elbowChain);
    XAnimIK_MarkChain(&d, WRIST, DOBJ_BONE_NOT_FOUND, mask, s.handChain);
    return s;
  }
  // Bone 0 is the highest bit of the first word; bone 3, for example, is 0x10000000.
  static void setBit(uint32_t* m, uint32_t b) { m[b >> 5] |= 0x80000000u >> (b & 31); }
  static float dist(const float* a, const float* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
  }
  // The angle between the directions from the elbow to the shoulder and to the wrist, in degrees:
  // 180 for a straight arm, 90 for the pose of bentArm. Neither bone may have zero length, since
  // the lengths are divided by.
  float elbowAngle() {
    float u[3], v[3];
    for (int i = 0; i < 3; ++i) {
      u[i] = mats[SHOULDER].trans[i] - mats[ELBOW].trans[i];
      v[i] = mats[WRIST].trans[i] - mats[ELBOW].trans[i];
    }
    const float c = (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (dist(mats[SHOULDER].trans, mats[ELBOW].trans) *
                                                                 dist(mats[WRIST].trans, mats[ELBOW].trans));
    return std::acos(c) * 57.29578f;
  }
  // A bent arm: shoulder at the origin, elbow 10 along x, wrist 10 along y
  // from it, a finger 2 beyond the wrist.
  void bentArm() {
    at(SHOULDER, 0, 0, 0);
    at(ELBOW, 10, 0, 0);
    at(WRIST, 10, 10, 0);
    at(FINGER, 10, 12, 0);
  }
  // Moves only grab to the given time. State and mask start empty on every call, so no weight
  // carries over from an earlier one.
  float ikWeightAt(float time) {
    XAnimSetTime(ttree, GRAB, time);
    XAnimIKState s{};
    uint32_t mask[DOBJ_BONE_MASK_WORDS] = {};
    XAnimIK_Prepare(&d, &s, mask);
    return s.weight;
  }

  XModel* arm = nullptr;
  XAnims* t = nullptr;
  XAnim *grab = nullptr, *hold = nullptr, *nod = nullptr;
  XAnimTree* ttree = nullptr;
  DObj d{};
  std::vector<DObjAnimMat> mats;
  dvar* useIk = nullptr;
};

TEST_F(XAnimIkTest, AnOutOfReachTargetOpensTheElbowTo160DegreesTowardIt) {
  bentArm();
  // The target is sqrt(30² + 10²) = 31.6 from the shoulder. Two bones of 10 opened to 160 degrees
  // span 2 x 10 x sin 80 = 19.7, so the wrist should stop about 11.9 short.
  at(TARGET, 30, 10, 0);
  XAnimIKState s = prepared();
  XAnimIK_SolveArm(&d, mats.data(), XAnimIK_GetConfig(), &s);
  EXPECT_NEAR(elbowAngle(), 160.0f, 0.05f);
  EXPECT_NEAR(dist(mats[SHOULDER].trans, mats[ELBOW].trans), 10.0f, 1e-3f);
  EXPECT_NEAR(dist(mats[WRIST].trans, mats[ELBOW].trans), 10.0f, 1e-3f);
  // The wrist lies on the line from the shoulder to the target.
  const float reach = dist(mats[SHOULDER].trans, mats[WRIST].trans);
  const float toTarget = dist(mats[SHOULDER].trans, mats[TARGET].trans);
  EXPECT_NEAR(dist(mats[WRIST].trans, mats[TARGET].trans), toTarget - reach, 1e-3f);
  EXPECT_NEAR(dist(mats[WRIST].trans, mats[FINGER].trans), 2.0f, 1e-3f) << "the hand moves with the wrist";
}

TEST_F(XAnimIkTest, AReachableTargetBendsTheElbowByTheLawOfCosines) {
  bentArm();
  // The distance from the shoulder is sqrt(144 + 36 + 16) = 14, within the 19.7 that the arm can
  // span.
  at(TARGET, 12, 6, 4);
  // sin 45 = cos 45, so z and w together make a quarter turn about z.
  const float h = std::sqrt(0.5f);
  mats[TARGET].quat[2] = h;
  mats[TARGET].quat[3] = h;
  XAnimIKState s = prepared();
  XAnimIK_SolveArm(&d, mats.data(), XAnimIK_GetConfig(), &s);
  const float reach = dist(mats[SHOULDER].trans, mats[TARGET].trans);
  // With both bones 10 long the cosine is (100 + 100 - 196) / 200 = 0.02, an elbow angle of about
  // 88.9 degrees.
  const float expected = std::acos((100.0f + 100.0f - reach * reach) / 200.0f) * 57.29578f;
  EXPECT_NEAR(elbowAngle(), expected, 0.05f);
  EXPECT_NEAR(dist(mats[WRIST].trans, mats[TARGET].trans), 0.0f, 2e-3f) << "the hand is on the target";
  // ... and turned to its orientation.
  EXPECT_NEAR(std::fabs(mats[WRIST].quat[2]), h, 2e-3f);
  // The signs are dropped because a quaternion and its negation are the same rotation.
  EXPECT_NEAR(std::fabs(mats[WRIST].quat[3]), h, 2e-3f);
  EXPECT_NEAR(dist(mats[WRIST].trans, mats[FINGER].trans), 2.0f, 1e-3f);
}

TEST_F(XAnimIkTest, NotetrackRampsSetTheWeight) {
  grab->ikFlags = 1;
  ASSERT_EQ(XAnimSetGoalWeightAndParents(&d, GRAB, 1.0f, 0.0f, 1.0f, 0, 0, false), XANIM_RESULT_OK);
  EXPECT_EQ(ikWeightAt(0.3f), 1.0f) << "the flag alone: full weight";
  // With only the "in" pair the weight rises from 0 at 0.2 to 1 at 0.4 and then stays: 0.3 is
  // halfway and gives 0.5.
  ab.notetracks(grab, {{"ik_in_start_left_hand", 0.2f}, {"ik_in_end_left_hand", 0.4f}});
  struct Case {
    float time, weight;
  };
  for (const Case& c : {Case{0.1f, 0.0f}, Case{0.3f, 0.5f}, Case{0.5f, 1.0f}}) {
    SCOPED_TRACE(c.time);
    EXPECT_NEAR(ikWeightAt(c.time), c.weight, 1e-5f);
  }
  // The added "out" pair brings the weight down again: 1 until 0.6, 0.5 at 0.7 and 0 from 0.8 on.
  ab.notetracks(grab, {{"ik_in_start_left_hand", 0.2f},
                       {"ik_in_end_left_hand", 0.4f},
                       {"ik_out_start_left_hand", 0.6f},
                       {"ik_out_end_left_hand", 0.8f}});
  for (const Case& c : {Case{0.5f, 1.0f}, Case{0.7f, 0.5f}, Case{0.9f, 0.0f}}) {
    SCOPED_TRACE(c.time);
    EXPECT_NEAR(ikWeightAt(c.time), c.weight, 1e-5f);
  }
}

// grab (IK 1) and hold (IK 0) at 0.5 each average to 0.5; nod, which moves
// no arm bone, does not dilute it.
TEST_F(XAnimIkTest, BlendedLeavesAverageTheirIkWeights) {
  grab->ikFlags = 1;
  for (uint32_t anim : {GRAB, HOLD, NOD})
    ASSERT_EQ(XAnimSetGoalWeightAndParents(&d, anim, 0.5f, 0.0f, 1.0f, 0, 0, false), XANIM_RESULT_OK);
  // (0.5 x 1 + 0.5 x 0) / (0.5 + 0.5) = 0.5. If nod were counted, the divisor would be 1.5 and the
  // result 0.33.
  EXPECT_NEAR(ikWeightAt(0.0f), 0.5f, 1e-6f);
}

TEST_F(XAnimIkTest, TheDvarOffOrTheConfigClearedLeavesTheArm) {
  grab->ikFlags = 1;
  ASSERT_EQ(XAnimSetGoalWeightAndParents(&d, GRAB, 1.0f, 0.0f, 1.0f, 0, 0, false), XANIM_RESULT_OK);
  bentArm();
  at(TARGET, 30, 10, 0);
  const std::vector<DObjAnimMat> animated = mats;
  // Compares elbow and wrist with the pose saved above. The target lies out of the bent arm's
  // line, so an applied solve has to shift at least one of them.
  auto armMoved = [&] {
    for (uint32_t b : {ELBOW, WRIST})
      if (dist(mats[b].trans, animated[b].trans) > 1e-4f) return true;
    return false;
  };
  // The top six bits stand for bones 0 to 5, the whole arm model.
  uint32_t mask[DOBJ_BONE_MASK_WORDS] = {0xFC000000u};
  XAnimIKState s{};
  Dvar_SetBool(useIk, false);
  XAnimIK_Prepare(&d, &s, mask);
  EXPECT_EQ(s.valid, 0u) << "off at the start: nothing prepared";
  Dvar_SetBool(useIk, true);
  XAnimIK_Prepare(&d, &s, mask);
  ASSERT_EQ(s.valid, 1u);
  EXPECT_EQ(s.weight, 1.0f);
  Dvar_SetBool(useIk, false);
  XAnimIK_Apply(&d, &s, mask);
  EXPECT_FALSE(armMoved()) << "off at the end: nothing applied";
  Dvar_SetBool(useIk, true);
  XAnimIK_ClearConfig();
  XAnimIK_Apply(&d, &s, mask);
  EXPECT_FALSE(armMoved());
  XAnimIK_InitConfig();
  // The same state and mask as in the two calls that did nothing. That the arm moves now shows
  // that the switch and the missing configuration held it back, not an unusable state.
  XAnimIK_Apply(&d, &s, mask);
  EXPECT_TRUE(armMoved());
}

TEST_F(XAnimIkTest, AModelWithoutTheFourBonesHasNoIk) {
  XAnimIKState s{};
  s.config = XAnimIK_GetConfig();
  DObj other{};
  create(&other, {body});
  EXPECT_FALSE(XAnimIK_FindBones(&other, &s));
  EXPECT_EQ(s.valid, 0u);
  EXPECT_EQ(s.shoulder, DOBJ_BONE_NOT_FOUND);
  DObjFree(&other);
  // The state of the failed search is used again, so a successful search must replace the
  // not-found indices and not rely on a fresh state.
  ASSERT_TRUE(XAnimIK_FindBones(&d, &s));
  EXPECT_EQ(s.shoulder, SHOULDER);
  EXPECT_EQ(s.target, TARGET);
}

// Only the first 32 children of a blend node count: an IK leaf as the 33rd
// adds nothing.
TEST_F(XAnimIkTest, ChildrenPastThe32ndDoNotCount) {
  XAnims* wide = ab.anims(35);
  XAnimSetNodeChildren(wide, 0, 1, 34, 0);
  for (uint32_t i = 1; i <= 34; ++i) {
    XAnim* a = ab.anim("wide" + std::to_string(i), 30, {{"j_elbow_le", XANIM_PART_QUAT, XANIM_PART_NO_TRANS, 2}});
    // Children start at index 1, so leaf 32 is the 32nd child. It and the two after it ask for IK.
    a->ikFlags = i >= 32 ? 1 : 0;
    XAnimSetLeafParts(wide, i, a);
  }
  XAnimTree* wideTree = XAnimCreateTree(wide, XAnimBuilder::allocate);
  DObj w{};
  DObjModelEntry entry{arm, 0, 0};
  DObjCreate(&entry, 1, wideTree, &w, 7);
  for (uint32_t i = 1; i <= 34; ++i)
    ASSERT_EQ(XAnimSetGoalWeightAndParents(&w, i, 1.0f, 0.0f, 1.0f, 0, 0, false), XANIM_RESULT_OK);
  XAnimIKState s{};
  uint32_t mask[DOBJ_BONE_MASK_WORDS] = {};
  XAnimIK_Prepare(&w, &s, mask);
  // All leaves weigh the same, so one IK leaf among 32 counted gives 1/32. Counting all 34 would
  // give 3/34, about 0.088.
  EXPECT_NEAR(s.weight, 1.0f / 32.0f, 1e-6f) << "the 32nd counts, the 33rd and 34th do not";
  // Freed here because the base tear-down counts the free infos of all trees.
  XAnimFreeTree(wideTree, nullptr);
  DObjFree(&w);
}

TEST_F(XAnimIkTest, TheChainsOfAHandThatFollowsTheTarget) {
  const XAnimIKState s = prepared();
  // Bone 1 is 0x40000000 and bone 2 is 0x20000000. The target, bone 5, is in none of the three
  // chains.
  EXPECT_EQ(s.shoulderChain[0], 0x60000000u) << "shoulder and elbow";
  EXPECT_EQ(s.elbowChain[0], 0x20000000u) << "the elbow alone";
  EXPECT_EQ(s.handChain[0], 0x18000000u) << "wrist and finger";
}

}  // namespace
