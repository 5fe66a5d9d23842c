// Model-defined IK chains on the builder's IK models: the shared records and
// their limits, the levels chains run at, the weights from notetracks, the
// reach, arm, foot, pelvis and expression solvers, and the ground patch.
//   ikArm:  0 tag_origin, 1 clavicle, 2 upperarm, 3 forearm, 4 hand,
//           5 tag_target, 6 tag_hint
//   footLeg: 0 tag_origin, 1 pelvis, 2 hip, 3 knee, 4 foot, 5 toe
//   expressionBone: 0 tag_origin, 1 base, 2 driven
#include <gtest/gtest.h>

#include <bit>
#include <deque>
#include <cmath>
#include <string>
#include <vector>

#include "anim/dobj_ik.h"
#include "anim/dobj_skel.h"
#include "anim/xanim_expression.h"
#include "cgame/cg_public.h"
#include "collision/cm_public.h"
#include "core/memory/scratch_stack.h"
#include "database/records/db_records.h"
#include "test_map_builder.h"
#include "xanim_play_fixture.h"

namespace {

// Expression programs are streams of 32-bit words, so a float constant goes in as its bit pattern.
// A numeric conversion would turn 8.0f into the word 8 instead of 0x41000000.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

float dist(const float* a, const float* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Bone 0 is the top bit of word 0, so masks read from the left: bone 3 is 0x10000000 in word 0 and
// bone 33 is 0x40000000 in word 1.
bool hasBit(const uint32_t* mask, int32_t bone) { return (mask[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }

// A test builds a tree with treeOf(), binds DObjs to it with make(), puts the leaves in place with
// play() and reads the posed bones from frame(). The fixture owns the DObjs, one tree and one
// matrix buffer, so a pointer returned by frame() holds only until the next call of frame().
class DObjIkTest : public XAnimPlayTest {
 protected:
  void SetUp() override {
    XAnimPlayTest::SetUp();
    // DObjCalcSkel takes its pose buffer from the scratch stack, so the stack has to exist before
    // the first frame() call.
    ScratchStack_Init();
    // The ground traces are the client game's, as its start-up installs them.
    CG_InstallAnimHooks();
  }
  void TearDown() override {
    ScratchStack_Shutdown();
    // DObjs go before the tree they play. Some tests have already freed a few of these themselves,
    // so the second DObjFree must not release a record again.
    for (DObj& d : dobjs) DObjFree(&d);
    dobjs.clear();
    if (ikTree) XAnimFreeTree(ikTree, nullptr);
    // Checked after the last DObj is freed and before the base class takes the module down, so a
    // reference leaked by any test of this fixture shows up in that test.
    EXPECT_EQ(DObjIkGetUsedRecordCount(), 0) << "every record went back to the pool";
    XAnimPlayTest::TearDown();
  }

  // References returned here stay valid while more DObjs are made, because a deque does not move
  // its elements when it grows at the end. A vector would break tests that hold several at once.
  DObj& make(const std::vector<XModel*>& models, XAnimTree* t = nullptr) {
    DObj& d = dobjs.emplace_back();
    std::vector<DObjModelEntry> entries;
    for (XModel* m : models) entries.push_back({m, 0, 0});
    DObjCreate(entries.data(), int32_t(entries.size()), t, &d, 0);
    return d;
  }

  // A tree of one node over `leaves` leaves, each playing its animation.
  XAnimTree* treeOf(const std::vector<XAnim*>& leaves) {
    // Node 0 is the root and the leaves are numbered from 1, hence one node more than there are
    // animations. Callers of play() count leaves the same way.
    XAnims* table = ab.anims(uint32_t(leaves.size() + 1));
    XAnimSetNodeChildren(table, 0, 1, uint32_t(leaves.size()), 0);
    for (size_t i = 0; i < leaves.size(); ++i) XAnimSetLeafParts(table, uint32_t(i + 1), leaves[i]);
    // Only the latest tree is remembered for TearDown. A test that builds several has to free each
    // one itself and clear ikTree.
    ikTree = XAnimCreateTree(table, XAnimBuilder::allocate);
    return ikTree;
  }
  // Leaf i plays at `weight` and time fraction `time`.
  void play(DObj& d, uint32_t leaf, float weight, float time) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(XAnimSetGoalWeight(&d, leaf, weight, 0.0f, 1.0f, 0, 0, false), XANIM_RESULT_OK);
    XAnimInfo* in = XAnimGetInfo(XAnimGetInfoIndex(d.tree, leaf));
    // Weight and time are written straight into the state, so the leaf stands at the wanted point
    // without any animation update having run.
    in->state.weight = weight;
    in->state.currentAnimTime = time;
  }
  XAnim* noteAnim(const std::string& name, const std::vector<std::pair<std::string, float>>& notes) {
    // The footLeg model has no "spine" bone, so on it the animation carries notetracks and leaves
    // the base pose as it is. That keeps the expected foot and pelvis positions simple.
    XAnim* a = ab.anim(name, 30, {{"spine", XANIM_PART_QUAT, XANIM_PART_NO_TRANS, 2}});
    if (!notes.empty()) ab.notetracks(a, notes);
    return a;
  }

  // One frame's skeleton of every bone.
  const DObjAnimMat* frame(DObj& d, const std::vector<std::pair<int32_t, std::vector<float>>>& moved = {}) {
    // The buffer is filled again on each call, with unit rotations at the origin, so nothing of
    // the previous frame can pass for a result of this one.
    mats.assign(size_t(d.numBones) + 1, DObjAnimMat{{0, 0, 0, 1}, {0, 0, 0}, 2.0f});
    // A new stamp together with cleared bits makes the bones count as not yet computed. State that
    // the chains keep in the DObj itself lives on from frame to frame.
    DObjSetSkel(&d, mats.data(), ++stamp);
    DObjSkelClearBits(&d);
    uint32_t mask[DOBJ_BONE_MASK_WORDS] = {};
    // Sets one bit per bone from the top down: a six-bone leg gives 0xFC000000.
    for (int32_t b = 0; b < d.numBones; ++b) mask[b >> 5] |= 0x80000000u >> (b & 31);
    // The local offsets have to be in place before DObjCalcSkel, which builds the pose and runs
    // the chains on it.
    for (const auto& [bone, trans] : moved) EXPECT_TRUE(DObjSetLocalBoneAngles(&d, mask, bone, trans.data(), nullptr));
    DObjCalcSkel(&d, mask);
    return mats.data();
  }

  // A ground patch made by hand for yaw 0 (u = x / 30 from corner 0 at the
  // origin): height + slopeAlongX * x.
  static void setGround(DObj& d, float height, float slopeAlongX = 0.0f) {
    ASSERT_NE(d.ikInfo, nullptr);
    ASSERT_EQ(d.ikInfo->numGroundSamplers, 1);
    // The patch lives in the DObj's own IK state at the slot its record assigned, so two DObjs
    // sharing a record still stand on different ground.
    float* p = d.ikState + d.ikInfo->groundSampler.stateSlot;
    for (int i = 0; i < DOBJ_IK_GROUND_SLOTS; ++i) p[i] = 0.0f;
    p[2] = 0.0f;            // s / 30
    p[3] = -1.0f / 30.0f;  // -c / 30
    p[4] = height;
    // The entry is the rise across the 30-unit edge. With a slope of 0.2 it is 6, and at x = 15,
    // where u = 0.5, the ground is 3 higher, which is 0.2 x 15.
    p[5] = 30.0f * slopeAlongX;  // u = x / 30
  }

  std::deque<DObj> dobjs;
  XAnimTree* ikTree = nullptr;
  std::vector<DObjAnimMat> mats;
  uint32_t stamp = 0;
};

// ======== records ========

TEST_F(DObjIkTest, OneRecordPerModelOrder) {
  // A foot definition brings a pelvis chain with it, so the leg alone has two chains and the leg
  // with the arm has three.
  XModel* leg = b.footLeg("leg");
  XModel* arm = b.ikArm("arm");
  b.setIkDefs(arm, {{1, {"hand", "tag_target", "tag_hint"}, {}}});
  DObj& a = make({leg});
  DObj& c = make({leg});
  ASSERT_NE(a.ikInfo, nullptr);
  EXPECT_EQ(a.ikInfo, c.ikInfo) << "the same model list shares one record";
  EXPECT_EQ(a.ikInfo->refCount, 2);
  DObj& legArm = make({leg, arm});
  DObj& armLeg = make({arm, leg});
  ASSERT_NE(legArm.ikInfo, nullptr);
  ASSERT_NE(armLeg.ikInfo, nullptr);
  EXPECT_NE(legArm.ikInfo, armLeg.ikInfo) << "another order builds another record";
  EXPECT_NE(legArm.ikInfo, a.ikInfo);
  EXPECT_EQ(legArm.ikInfo->numChains, 3) << "pelvis, foot and arm";
  // Four DObjs, three records: the shared one of the two single legs and one for each order of leg
  // and arm.
  EXPECT_EQ(DObjIkGetUsedRecordCount(), 3);

  // The copy is placed in the fixture's list as well, so TearDown releases its reference even if
  // the test stops early.
  DObj& copy = dobjs.emplace_back();
  DObjCopy(&a, &copy);
  EXPECT_EQ(copy.ikInfo, a.ikInfo);
  EXPECT_EQ(a.ikInfo->refCount, 3) << "a copy holds a reference";
  DObjFree(&a);
  DObjFree(&c);
  // Three holders less two leaves one, so the record is still in use; the count of used records
  // drops only with the free of the copy below.
  EXPECT_EQ(copy.ikInfo->refCount, 1);
  EXPECT_EQ(DObjIkGetUsedRecordCount(), 3);
  DObjFree(&copy);
  EXPECT_EQ(DObjIkGetUsedRecordCount(), 2) << "the last release frees the record";

  DObj& plain = make({b.chain("plain", "p", 3)});
  EXPECT_EQ(plain.ikInfo, nullptr) << "a model without definitions has no record";
}

TEST_F(DObjIkTest, ModelsHungFromOtherBonesGetTheirOwnRecord) {
  XModel* leg = b.footLeg("leg");
  XModel* arm = b.ikArm("arm");
  b.setIkDefs(arm, {{0, {"hand", "tag_target"}, {}}});
  // The explicit reference return type matters: with a deduced type the lambda would return a
  // plain copy of the DObj that points at the record without being counted in refCount.
  auto attached = [&](const char* bone) -> DObj& {
    DObj& d = dobjs.emplace_back();
    const DObjModelEntry entries[2] = {{leg, 0, 0}, {arm, XModelBuilder::name(bone), 0}};
    DObjCreate(entries, 2, nullptr, &d, 0);
    return d;
  };
  DObj& onPelvis = attached("pelvis");
  DObj& again = attached("pelvis");
  DObj& onHip = attached("hip");
  ASSERT_NE(onPelvis.ikInfo, nullptr);
  EXPECT_EQ(onPelvis.ikInfo, again.ikInfo);
  // The arm's bones have other parents: sharing the record would run its
  // chains on the wrong hierarchy.
  EXPECT_NE(onPelvis.ikInfo, onHip.ikInfo);
  // The leg has six bones, 0 to 5, so the arm's root is bone 6 of the DObj. Its parent is the
  // attach bone: 1 for the pelvis, 2 for the hip.
  EXPECT_EQ(onPelvis.ikInfo->parents[6], 1) << "the arm's root hangs from the pelvis";
  EXPECT_EQ(onHip.ikInfo->parents[6], 2);
}

TEST_F(DObjIkTest, AReloadReleasesTheRecordAndTheRestoreSharesItAgain) {
  XModel* leg = b.footLeg("leg");
  DObj& a = make({leg});
  DObj& c = make({leg});
  // The pointer is kept aside to watch the count while a has let go of the record. The record
  // stays in use meanwhile because c still holds it: 2, then 1, then 2 again.
  DObjIkInfo* info = a.ikInfo;
  DObjReleaseForReload(&a);
  EXPECT_EQ(info->refCount, 1);
  DObjRestoreAfterReload(&a);
  EXPECT_EQ(a.ikInfo, c.ikInfo);
  EXPECT_EQ(info->refCount, 2);
}

TEST_F(DObjIkTest, The65thRecordIsRefusedAndItsSkeletonComputesWithoutIk) {
  // Driven bone's x set to 8 by its expression.
  const std::vector<uint32_t> program = {XEXPR_PUSH_CONSTANT, bits(8.0f), XEXPR_STORE_REGISTER, 4, XEXPR_END};
  for (int32_t i = 0; i < DOBJ_IK_POOL_SIZE; ++i) {
    // Each model is a different one, so no two of these DObjs can share a record and the pool
    // really fills up.
    DObj& d = make({b.expressionBone("m" + std::to_string(i), program)});
    ASSERT_NE(d.ikInfo, nullptr) << i;
  }
  EXPECT_EQ(DObjIkGetUsedRecordCount(), DOBJ_IK_POOL_SIZE);
  XModel* last = b.expressionBone("last", program);
  DObj& refused = make({last});
  EXPECT_EQ(refused.ikInfo, nullptr);
  const DObjAnimMat* m = frame(refused);
  // The driven bone's base pose is (5, 0, 10). Reading 5 rather than 8 shows that the skeleton was
  // still computed, just without the expression.
  EXPECT_NEAR(m[2].trans[0], 5.0f, 1e-4f) << "the base pose, no expression";
  EXPECT_NEAR(m[2].trans[2], 10.0f, 1e-4f);

  // The front DObj is the sole holder of its record, so one free makes room. The refused DObj is
  // left alone; a new one of the same model is made to get the record.
  DObjFree(&dobjs.front());
  DObj& again = make({last});
  ASSERT_NE(again.ikInfo, nullptr) << "a freed record is handed out again";
  EXPECT_NEAR(frame(again)[2].trans[0], 8.0f, 1e-4f);
}

TEST_F(DObjIkTest, AFullRecordOrALongModelListGivesNoRecord) {
  const std::vector<uint32_t> nop = {XEXPR_END};
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back("b" + std::to_string(i));
  XModel* eight = b.model("eight", names);
  XModel* nine = b.model("nine", names);
  std::vector<XModelBuilder::IkDef> defs;
  // Definition i moves bone i + 1 and reads bone i, so the chains are stacked one below another
  // down the model. The program stops at once; only the number of chains matters here.
  for (int i = 0; i < DOBJ_IK_MAX_CHAINS; ++i) defs.push_back({4, {names[i + 1], names[i]}, nop});
  b.setIkDefs(eight, defs);
  defs.push_back({4, {names[9], names[8]}, nop});
  b.setIkDefs(nine, defs);
  DObj& ok = make({eight});
  ASSERT_NE(ok.ikInfo, nullptr);
  EXPECT_EQ(ok.ikInfo->numChains, DOBJ_IK_MAX_CHAINS);
  EXPECT_EQ(make({nine}).ikInfo, nullptr) << "a ninth chain";
  // The record taken for the nine-chain model must be given back when building fails, or each such
  // DObj would use up a place in the pool.
  EXPECT_EQ(DObjIkGetUsedRecordCount(), 1) << "the refused record went back";

  // Two feet share the pelvis chain and the ground sampler (26 of the 32
  // slots); six more chains fill the record.
  XModel* legs = b.model("legs", {"tag_origin", "pelvis", "hipL", "kneeL", "footL", "hipR", "kneeR", "footR"}, 1,
                         {1, 1, 1, 1, 4, 1, 1});
  // The offsets add up to the same standing leg on both sides: the pelvis at 40, the knee at 21
  // and the foot at 2, with the hips 5 to either side. The parent distance of 4 hangs hipR from
  // the pelvis, not from footL.
  const float pelvis[3] = {0, 0, 40}, hip[3] = {0, 5, 0}, knee[3] = {1, 0, -19}, foot[3] = {-1, 0, -19},
              hipR[3] = {0, -5, 0};
  for (int32_t bone : {1, 2, 3, 4, 5, 6, 7}) {
    const float* t = bone == 1 ? pelvis : bone == 2 ? hip : bone == 5 ? hipR : (bone == 3 || bone == 6) ? knee : foot;
    XModelBuilder::setLocalPose(legs, bone, t);
  }
  b.setIkDefs(legs, {{2, {"footL"}, {}}, {2, {"footR"}, {}}});
  DObj& two = make({legs});
  ASSERT_NE(two.ikInfo, nullptr);
  // One pelvis chain serves both feet. A pelvis chain for each foot would make four.
  EXPECT_EQ(two.ikInfo->numChains, 3);
  EXPECT_EQ(two.ikInfo->numGroundSamplers, 1);

  std::vector<XModel*> many(DOBJ_IK_MAX_MODELS + 1, b.chain("link", "l", 1));
  // The first model has to define a chain. Without it the list would get no record at any length,
  // and the limit would go untested.
  many[0] = b.footLeg("first");
  EXPECT_EQ(make(many).ikInfo, nullptr) << "more models than a record remembers";
  // One model less is exactly DOBJ_IK_MAX_MODELS, the longest list that still gets a record.
  many.pop_back();
  EXPECT_NE(make(many).ikInfo, nullptr);
}

TEST_F(DObjIkTest, DefinitionsWithMissingBonesAddNothing) {
  XModel* arm = b.ikArm("arm");
  b.setIkDefs(arm, {{0, {"hand", "no_such_bone"}, {}},     // target missing
                    {0, {"upperarm", "tag_target"}, {}},  // its topmost bone has no parent
                    {2, {"hand"}, {}},                    // a leg without tag_origin is fine here,
                    {0, {"hand", "tag_target"}, {}}});
  // From the hand a reach can go up over forearm and upperarm with the clavicle still above. From
  // the upperarm only clavicle and tag_origin are left, so that definition is dropped and the
  // valid ones are kept.
  DObj& d = make({arm});
  ASSERT_NE(d.ikInfo, nullptr);
  // The foot finds hip, knee and foot (upperarm, forearm, hand) and
  // "tag_origin": pelvis and foot, and the last reach.
  EXPECT_EQ(d.ikInfo->numChains, 3);

  XModel* bare = b.chain("bare", "x", 3);
  // The end bone x2 sits just two bones below the root, so the topmost bone of its reach has no
  // parent and the model's only definition falls away.
  b.setIkDefs(bare, {{0, {"x2", "x0"}, {}}});
  EXPECT_EQ(make({bare}).ikInfo, nullptr) << "no chain: no record";
}

// ======== levels ========

TEST_F(DObjIkTest, AChainBelowAnotherRunsOneLevelLaterAfterTheBonesBetween) {
  // A straight chain of bones: in the base pose a is at (0, 0, 10), and b, c and d follow at x =
  // 5, 10 and 15.
  XModel* m = b.model("four", {"tag_origin", "a", "b", "c", "d"});
  const float up[3] = {0, 0, 10}, step[3] = {5, 0, 0};
  XModelBuilder::setLocalPose(m, 1, up);
  for (int32_t bone = 2; bone <= 4; ++bone) XModelBuilder::setLocalPose(m, bone, step);
  // The lower chain first: the scheduling puts it after the upper one.
  b.setIkDefs(m, {{4, {"d", "c"}, {XEXPR_PUSH_CONSTANT, bits(3.0f), XEXPR_STORE_REGISTER, 5, XEXPR_END}},
                  {4, {"b", "a"}, {XEXPR_PUSH_CONSTANT, bits(8.0f), XEXPR_STORE_REGISTER, 4, XEXPR_END}}});
  DObj& d = make({m});
  ASSERT_NE(d.ikInfo, nullptr);
  const DObjIkInfo& info = *d.ikInfo;
  EXPECT_EQ(info.chains[0].moved[0], 2) << "the chain on b comes first";
  EXPECT_EQ(info.chains[1].moved[0], 4);
  // levelStart[l] is the index of the first chain of level l, and the next entry ends it. Entries
  // past the last used level repeat the chain count, so those levels are empty.
  EXPECT_EQ(info.levelStart[0], 0);
  EXPECT_EQ(info.levelStart[1], 1);
  EXPECT_EQ(info.levelStart[2], 2);
  for (int32_t l = 3; l < DOBJ_IK_MAX_LEVELS; ++l) EXPECT_EQ(info.levelStart[l], 2);
  EXPECT_EQ(info.levelBones[0][0], 0xE0000000u) << "tag_origin, a, b";
  // Bones 3 and 4 are 0x10000000 and 0x08000000. They wait for the second level because they hang
  // below b, which the first level moves.
  EXPECT_EQ(info.levelBones[1][0], 0x18000000u) << "c and d after the chain on b";
  EXPECT_TRUE(hasBit(info.chains[1].requiredBits, 0) && hasBit(info.chains[1].requiredBits, 3));

  const DObjAnimMat* s = frame(d);
  EXPECT_NEAR(s[2].trans[0], 8.0f, 1e-4f);
  EXPECT_NEAR(s[3].trans[0], 13.0f, 1e-4f) << "c follows the moved b";
  // Moving b from 5 to 8 carries c to 13 and d to 18. The lower chain then sets only d's y, so its
  // x keeps what it took over from its parents.
  EXPECT_NEAR(s[4].trans[0], 18.0f, 1e-4f);
  EXPECT_NEAR(s[4].trans[1], 3.0f, 1e-4f);

  // A chain reading a bone below the one it moves can never run.
  XModel* loop = b.model("loop", {"tag_origin", "a", "b", "c"});
  b.setIkDefs(loop, {{4, {"a", "c"}, {XEXPR_END}}});
  EXPECT_EQ(make({loop}).ikInfo, nullptr);
}

TEST_F(DObjIkTest, AskingForABoneBelowAChainComputesWhatTheChainReads) {
  // 0 tag_origin, 1 a, 2 side (under tag_origin), 3 b (under a), 4 c; the
  // chain on b reads side, which is no ancestor of c.
  XModel* m = b.model("side", {"tag_origin", "a", "side", "b", "c"}, 1, {1, 2, 2, 1});
  const float up[3] = {0, 0, 10}, side[3] = {0, 7, 0}, step[3] = {5, 0, 0};
  XModelBuilder::setLocalPose(m, 1, up);
  XModelBuilder::setLocalPose(m, 2, side);
  XModelBuilder::setLocalPose(m, 3, step);
  XModelBuilder::setLocalPose(m, 4, step);
  // b.x = side.y (the input's registers 7 .. 12: translation at 10 .. 12).
  b.setIkDefs(m, {{4, {"b", "side"}, {XEXPR_PUSH_REGISTER, 11, XEXPR_STORE_REGISTER, 4, XEXPR_END}}});
  DObj& d = make({m});
  ASSERT_NE(d.ikInfo, nullptr);
  // The skeleton is set up by hand because frame() asks for all bones, which would compute side
  // anyway and hide what this test is after.
  mats.assign(6, DObjAnimMat{{0, 0, 0, 1}, {0, 0, 0}, 2.0f});
  DObjSetSkel(&d, mats.data(), 1);
  uint32_t mask[DOBJ_BONE_MASK_WORDS] = {0x08000000u};  // c only
  DObjCalcSkel(&d, mask);
  // The mask is both input and output: DObjCalcSkel adds the bones it needs. Here c needs b, and
  // the chain on b needs side.
  EXPECT_TRUE(hasBit(mask, 2)) << "the chain's input joined the mask";
  // Register 11 is the input's y, so b.x becomes 7 in place of its base 5, and c lands 5 further
  // at 12.
  EXPECT_NEAR(mats[3].trans[0], 7.0f, 1e-4f);
  EXPECT_NEAR(mats[4].trans[0], 12.0f, 1e-4f);
}

// ======== weights ========

struct WeightCase {
  const char* what;
  // Notetrack names with their times, given as fractions of the animation like the time below.
  std::vector<std::pair<std::string, float>> notes;
  float time;
  // Expected for both chains of the leg. Blends follow the curve S(t) = 3t² - 2t³: at 0.3 a
  // blend-out from 0.2 to 0.6 is a quarter done, S(0.25) = 0.15625, which leaves 0.84375. Two
  // notes at one time span no length, so the later state counts at once.
  float weight;
};

TEST_F(DObjIkTest, WeightsFollowTheNotetracks) {
  const WeightCase cases[] = {
      {"no notetrack: the default state, active", {}, 0.3f, 1.0f},
      {"active until inactive", {{"foot_ik_inactive", 0.5f}}, 0.25f, 1.0f},
      {"inactive after it", {{"foot_ik_inactive", 0.5f}}, 0.75f, 0.0f},
      {"ends in inactive", {{"foot_ik_active", 0.1f}, {"foot_ik_inactive", 0.5f}}, 1.0f, 0.0f},
      {"half-way blending in", {{"foot_ik_blend_in", 0.2f}, {"foot_ik_active", 0.6f}}, 0.4f, 0.5f},
      {"active toward a blend-in", {{"foot_ik_blend_in", 0.2f}, {"foot_ik_active", 0.6f}}, 0.1f, 0.5f},
      {"blending out", {{"foot_ik_blend_out", 0.2f}, {"foot_ik_inactive", 0.6f}}, 0.3f, 0.84375f},
      {"other names count for nothing", {{"footstep", 0.1f}, {"foot_ik_inactive", 0.9f}}, 0.5f, 1.0f},
      {"two at one time", {{"foot_ik_blend_in", 0.5f}, {"foot_ik_active", 0.5f}}, 0.5f, 1.0f},
  };
  XModel* leg = b.footLeg("leg");
  int32_t n = 0;
  for (const WeightCase& c : cases) {
    SCOPED_TRACE(c.what);
    XAnimTree* t = treeOf({noteAnim("w" + std::to_string(n++), c.notes)});
    DObj& d = make({leg}, t);
    play(d, 1, 1.0f, c.time);
    float w[DOBJ_IK_MAX_CHAINS];
    DObjIkCalcWeights(&d, w);
    EXPECT_NEAR(w[0], c.weight, 1e-5f) << "pelvis";
    EXPECT_NEAR(w[1], c.weight, 1e-5f) << "foot";
    // The DObj goes first, since it refers to the tree. Clearing ikTree afterwards keeps TearDown
    // from freeing the same tree twice.
    DObjFree(&d);
    XAnimFreeTree(t, nullptr);
    ikTree = nullptr;
  }
}

TEST_F(DObjIkTest, ABlendNodeWeighsItsChildrenAndNoTreeGivesZero) {
  XModel* leg = b.footLeg("leg");
  DObj& none = make({leg});
  // Filled with 9 beforehand so that the zeros checked below must have been written by the call,
  // for unused chains as well.
  float w[DOBJ_IK_MAX_CHAINS] = {9, 9, 9, 9, 9, 9, 9, 9};
  DObjIkCalcWeights(&none, w);
  for (float x : w) EXPECT_EQ(x, 0.0f);

  XAnimTree* t = treeOf({noteAnim("on", {}), noteAnim("off", {{"foot_ik_inactive", 0.0f}})});
  DObj& d = make({leg}, t);
  play(d, 1, 0.25f, 0.5f);
  play(d, 2, 0.5f, 0.5f);
  DObjIkCalcWeights(&d, w);
  // (0.25 x 1 + 0.5 x 0) / 0.75 = 1/3. Without dividing by the summed weight the result would be
  // 0.25.
  EXPECT_NEAR(w[1], 0.25f / 0.75f, 1e-5f) << "shares of the children's summed weight";
  EXPECT_EQ(w[2], 0.0f) << "no third chain";
}

// ======== solvers ========

TEST_F(DObjIkTest, TheReachChainPutsTheHandBackOnTheMovedTarget) {
  XModel* arm = b.ikArm("arm");
  b.setIkDefs(arm, {{0, {"hand", "tag_target"}, {}}});
  DObj& d = make({arm});
  ASSERT_NE(d.ikInfo, nullptr);
  EXPECT_EQ(d.ikInfo->chains[0].kind, DOBJ_IK_REACH);
  // The hand sits at (6.5, 3, 0) from the target in the base pose; the
  // target moves from (25, 0, 0) to (20, 5, 0) (a local pose adds to the
  // base translation).
  const DObjAnimMat* s = frame(d, {{5, {-5, 5, 0}}});
  // The hand keeps its base offset from the target: (20, 5, 0) + (6.5, 3, 0). That point is about
  // 25.8 from the clavicle, inside the arm's straight length of 29.96.
  const float wanted[3] = {26.5f, 8, 0};
  EXPECT_LT(dist(s[4].trans, wanted), 0.05f);
  EXPECT_NEAR(dist(s[1].trans, s[2].trans), 10.0f, 1e-3f) << "bone lengths kept";
  EXPECT_NEAR(dist(s[3].trans, s[4].trans), 10.0f, 1e-3f);
  const float clavicle[3] = {2, 0, 0};
  EXPECT_LT(dist(s[1].trans, clavicle), 1e-4f) << "the top of the chain stays";
}

TEST_F(DObjIkTest, TheArmBendsToATargetInReachAndStretchesTowardOneBeyond) {
  XModel* arm = b.ikArm("arm");
  b.setIkDefs(arm, {{1, {"hand", "tag_target", "tag_hint"}, {}}});
  DObj& d = make({arm});
  ASSERT_NE(d.ikInfo, nullptr);
  const DObjIkChain& chain = d.ikInfo->chains[0];
  EXPECT_EQ(chain.kind, DOBJ_IK_ARM);
  EXPECT_GT(chain.inCurve.scale, 0.0f);
  // The straight length is the sum of the three bones below the clavicle: 10 + sqrt(9.5² + 3²) +
  // 10 = 29.96.
  EXPECT_NEAR(chain.outCurve.offset + chain.outCurve.scale, 29.96f, 0.01f) << "the straight reach";

  const float clavicle[3] = {2, 0, 0};
  {
    const DObjAnimMat* s = frame(d, {{5, {-13, 4, 0}}});  // target (12, 4, 0), wanted hand (18.5, 7, 0): 17.9 away
    const float wanted[3] = {18.5f, 7, 0};
    EXPECT_LT(dist(s[4].trans, wanted), 0.3f);
    EXPECT_NEAR(dist(s[2].trans, s[3].trans), std::sqrt(9.5f * 9.5f + 9.0f), 1e-3f);
    EXPECT_GT(s[3].trans[1], 3.0f) << "the elbow bends toward the hint";
  }
  {
    const DObjAnimMat* s = frame(d, {{5, {15, 0, 0}}});  // target (40, 0, 0), wanted (46.5, 3, 0): out of reach
    float dir[3], want[3];
    for (int i = 0; i < 3; ++i) dir[i] = s[4].trans[i] - clavicle[i];
    const float wanted[3] = {46.5f, 3, 0};
    for (int i = 0; i < 3; ++i) want[i] = wanted[i] - clavicle[i];
    // The wanted point is about 44.6 from the clavicle, more than the 29.96 the arm can span, so
    // the hand stops at full length.
    EXPECT_NEAR(dist(s[4].trans, clavicle), 29.96f, 0.05f) << "straight";
    const float l1 = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
    const float l2 = std::sqrt(want[0] * want[0] + want[1] * want[1]);
    // This is the cosine of the angle between the actual and the wanted direction. Two components
    // are enough because the arm, the target and the clavicle all have z = 0 here.
    EXPECT_NEAR((dir[0] * want[0] + dir[1] * want[1]) / (l1 * l2), 1.0f, 1e-4f) << "toward the target";
  }
}

TEST_F(DObjIkTest, AnExpressionReadsTheAnimTimeAndItsInputs) {
  // driven.x = base.z (register 7 + 5 = 12) + animTime.
  const std::vector<uint32_t> program = {XEXPR_PUSH_REGISTER, 12, XEXPR_PUSH_REGISTER, 0, XEXPR_ADD,
                                         XEXPR_STORE_REGISTER, 4, XEXPR_END};
  DObj& d = make({b.expressionBone("e", program)});
  // Register 0 takes this value from the DObj, which has no tree. The program adds it to the base
  // bone's z of 10, giving 11.5.
  d.animTime = 1.5f;
  const DObjAnimMat* s = frame(d);
  EXPECT_NEAR(s[2].trans[0], 11.5f, 1e-4f);
  EXPECT_NEAR(s[2].transWeight, 2.0f, 1e-6f);

  // A program that faults leaves the bone as posed.
  DObj& bad = make({b.expressionBone("bad", {XEXPR_ADD, XEXPR_END})});
  // XEXPR_ADD finds nothing on the stack, so the program stores no result and the driven bone
  // keeps its base x of 5.
  EXPECT_NEAR(frame(bad)[2].trans[0], 5.0f, 1e-4f);
}

struct FootCase {
  const char* what;
  float ground;  // flat ground height
  float time;    // on a blend-in from 0 to 1: weight S(time)
  // The foot rests 2 above its ground, so full weight on ground at 7 gives 9 and half weight gives
  // 2 + 3.5 = 5.5. The shin is sqrt(362), about 19 long, which puts -10 within the limit and -25
  // past it.
  float footZ;   // expected
};

TEST_F(DObjIkTest, TheFootStandsOnGroundAboveItWithinItsLimits) {
  const FootCase cases[] = {
      {"ground 7 above: lifted onto it", 7.0f, 1.0f, 9.0f},
      {"half weight: half-way", 7.0f, 0.5f, 5.5f},
      {"ground below by less than the shin: not moved", -10.0f, 1.0f, 2.0f},
      {"ground a shin or more below: no correction", -25.0f, 1.0f, 2.0f},
      {"ground at the foot's base height: not moved", 0.0f, 1.0f, 2.0f},
  };
  XModel* leg = b.footLeg("leg");
  XAnimTree* t = treeOf({noteAnim("walk", {{"foot_ik_blend_in", 0.0f}, {"foot_ik_active", 1.0f}})});
  int32_t n = 0;
  for (const FootCase& c : cases) {
    SCOPED_TRACE(c.what);
    DObj& d = make({leg}, t);
    // The leaf's state belongs to the tree, which all the cases share, so it is started once and
    // later cases only move its time.
    if (n++ == 0) play(d, 1, 1.0f, c.time);
    XAnimGetInfo(XAnimGetInfoIndex(t, 1))->state.currentAnimTime = c.time;
    setGround(d, c.ground);
    const DObjAnimMat* s = frame(d);
    EXPECT_NEAR(s[4].trans[2], c.footZ, 0.02f);
    EXPECT_NEAR(s[4].trans[0], 0.0f, 0.02f);
    EXPECT_NEAR(s[4].trans[1], 5.0f, 0.02f);
    const float hip[3] = {0, 5, 40};
    EXPECT_LT(dist(s[2].trans, hip), 1e-4f) << "the hip stays";
    // Hip to knee and knee to foot are both (±1, 0, -19), of length sqrt(1 + 361). The lift must
    // come from bending the knee, not from shortening a bone.
    EXPECT_NEAR(dist(s[2].trans, s[3].trans), std::sqrt(362.0f), 1e-3f);
    EXPECT_NEAR(dist(s[3].trans, s[4].trans), std::sqrt(362.0f), 1e-3f);
    EXPECT_NEAR(s[0].trans[2], 0.0f, 1e-5f) << "flat ground: the pelvis stays";
    DObjFree(&d);
  }
}

TEST_F(DObjIkTest, ASlopedFootIsTurnedOntoTheGround) {
  XModel* leg = b.footLeg("leg");
  XAnimTree* t = treeOf({noteAnim("stand", {})});
  DObj& d = make({leg}, t);
  play(d, 1, 1.0f, 0.5f);
  setGround(d, 0.0f, 0.2f);  // rising along +x
  const DObjAnimMat* s = frame(d);
  // The foot's up axis leans back against the slope: (-0.2, 0, 1).
  float up[3];
  const float* q = s[4].quat;
  // This is the third column of the rotation matrix of the quaternion (x, y, z, w), that is, the
  // foot's own z axis in model space.
  up[0] = 2 * (q[0] * q[2] + q[3] * q[1]);
  up[1] = 2 * (q[1] * q[2] - q[3] * q[0]);
  up[2] = 1 - 2 * (q[0] * q[0] + q[1] * q[1]);
  // The axis has unit length while (-0.2, 0, 1) has not, so the ratio is compared instead of the
  // component.
  EXPECT_NEAR(up[0] / up[2], -0.2f, 1e-3f);
  EXPECT_NEAR(up[1], 0.0f, 1e-4f);
}

struct PelvisCase {
  const char* what;
  float slope;  // rise per unit along x
  float time;   // weight S(time)
  // The depth is 4 x min(1, 16 x (1 - cos angle)) x weight. At 30 degrees 16 x 0.134 passes 1 and
  // is capped, giving 4; at 10 degrees 16 x 0.0152 = 0.243 gives about 0.97.
  float lowered;
};

TEST_F(DObjIkTest, ThePelvisSettlesFourUnitsLowerOnSteepSlopes) {
  const PelvisCase cases[] = {
      {"flat", 0.0f, 1.0f, 0.0f},
      {"30 degrees: the full 4 units", 0.57735f, 1.0f, 4.0f},
      {"30 degrees at half weight", 0.57735f, 0.5f, 2.0f},
      {"10 degrees: 16 x (1 - cos)", 0.17633f, 1.0f, 4.0f * 16.0f * (1.0f - std::cos(0.17453292f))},
  };
  XModel* leg = b.footLeg("leg");
  XAnimTree* t = treeOf({noteAnim("walk", {{"foot_ik_blend_in", 0.0f}, {"foot_ik_active", 1.0f}})});
  int32_t n = 0;
  for (const PelvisCase& c : cases) {
    SCOPED_TRACE(c.what);
    DObj& d = make({leg}, t);
    if (n++ == 0) play(d, 1, 1.0f, c.time);
    XAnimGetInfo(XAnimGetInfoIndex(t, 1))->state.currentAnimTime = c.time;
    setGround(d, 0.0f, c.slope);
    float z = 0.0f;
    // The pelvis approaches its depth over many frames, with the progress kept in the DObj's
    // state, so the same DObj is run until it has settled. Bone 0 is read because the whole model
    // is lowered with it.
    for (int32_t f = 0; f < 300; ++f) z = frame(d)[0].trans[2];
    EXPECT_NEAR(-z, c.lowered, 0.02f);
    DObjFree(&d);
  }
}

TEST_F(DObjIkTest, InactiveFeetAndPelvisLeaveTheLegAlone) {
  XModel* leg = b.footLeg("leg");
  XAnimTree* t = treeOf({noteAnim("jump", {{"foot_ik_active", 0.0f}, {"foot_ik_inactive", 0.5f}})});
  DObj& d = make({leg}, t);
  play(d, 1, 1.0f, 0.75f);
  // Ground that would lift the foot by 7 and lower the pelvis by the full 4 units, were the weight
  // at 0.75 not zero. The frames that follow give a gradual drift time to show.
  setGround(d, 7.0f, 0.57735f);
  const DObjAnimMat* s = nullptr;
  for (int32_t f = 0; f < 50; ++f) s = frame(d);
  EXPECT_NEAR(s[0].trans[2], 0.0f, 1e-6f);
  EXPECT_NEAR(s[4].trans[2], 2.0f, 1e-4f);
}

// ======== ground ========

TEST_F(DObjIkTest, TheGroundPatchFollowsTracedSlopes) {
  TestMapBuilder map;
  // z = 0.25 x over the square, a wedge above z = -60.
  map.addSlope(-100, 100, -100, 100, -60, -25, 25);
  map.install();
  XModel* leg = b.footLeg("leg");
  DObj& d = make({leg});
  for (float yaw : {0.0f, 30.0f, 135.0f}) {
    SCOPED_TRACE(yaw);
    // The sampling origin, the yaw of the patch and the reference origin that heights are measured
    // from. The surface is the same at each yaw, so the results must not depend on it.
    const DObjIkPlacement place{{2, 3, 10}, yaw, {0, 0, 0}};
    DObjIkSampleGroundAll(&d, place);
    const float points[3][3] = {{2, 3, 10}, {8, -5, 0}, {-10, 9, 0}};
    float h0 = 0.0f;
    for (const float* p : points) {
      float n[3];
      // The eighth of a unit is measured along the surface normal. Straight up it is 0.125 x
      // sqrt(1 + 0.25²), about 0.1289, which is added to the expected height.
      const float h = DObjIkGroundEval(&d, d.ikInfo->groundSampler.stateSlot, p, n);
      // The traces stop an eighth of a unit short of the surface.
      EXPECT_NEAR(h, 0.25f * p[0] + 0.125f / std::sqrt(1.0f / 1.0625f), 0.005f);
      if (p == points[0]) h0 = h;
      // Comparing with the first point cancels the trace gap, so the slope itself can be held to a
      // tighter tolerance.
      EXPECT_NEAR(h - h0, 0.25f * (p[0] - points[0][0]), 1e-3f);
      // The normal is left unnormalized with z = 1, so its x is minus the slope.
      EXPECT_NEAR(n[0], -0.25f, 1e-3f);
      EXPECT_NEAR(n[1], 0.0f, 1e-3f);
      EXPECT_EQ(n[2], 1.0f);
    }
  }
  // Heights are taken relative to the reference origin.
  const DObjIkPlacement shifted{{2, 3, 10}, 0.0f, {0, 0, 4}};
  DObjIkSampleGroundAll(&d, shifted);
  float n[3];
  const float h = DObjIkGroundEval(&d, d.ikInfo->groundSampler.stateSlot, shifted.origin, n);
  // The slope at x = 2 is 0.5 high; less the reference height of 4 and plus the trace gap this is
  // about -3.37.
  EXPECT_NEAR(h, 0.5f - 4.0f + 0.1289f, 0.005f);
  CM_Shutdown();
}

}  // namespace
