// Skeleton calculation: frame stamps, the early return, hierarchy masks with
// attach and duplicate bones, controllers, the normalisation, the IK hooks, the
// previous skeleton, and the pose buffer on the main thread and elsewhere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "anim_pose_env.h"
#include "core/memory/scratch_stack.h"
#include "platform/shim/win32/threads.h"
#include "platform/win/sys_threads.h"

namespace {

using namespace pose_env;

// Exercises the skeleton calculation on a small body model, alone or with a second model joined to
// it, and compares the resulting bone matrices with positions worked out by hand. A typical test
// builds a DObj with a pose buffer, optionally claims bones and writes their local poses, then
// computes a mask of bones and reads the matrices back. Claims have to come before the
// calculation, because a bone already computed is not computed again until the skeleton's bits are
// cleared or its stamp changes. Later tests cover the IK hooks, the saved previous skeleton and
// where each kind of thread takes its temporary pose buffer.
uint32_t bit(int32_t b) { return 0x80000000u >> (b & 31); }
// Builds a full-length mask; bone 4 gives 0x08000000 in word 0. Bone numbers must lie from 0 to
// DOBJ_BONE_MASK_WORDS * 32 - 1, since the index is not checked.
std::vector<uint32_t> maskOf(std::initializer_list<int32_t> bones) {
  std::vector<uint32_t> m(DOBJ_BONE_MASK_WORDS, 0);
  for (int32_t b : bones) m[b >> 5] |= bit(b);
  return m;
}

void expectTrans(const DObjAnimMat& m, float x, float y, float z) {
  EXPECT_NEAR(m.trans[0], x, 1e-4f);
  EXPECT_NEAR(m.trans[1], y, 1e-4f);
  EXPECT_NEAR(m.trans[2], z, 1e-4f);
}

// Yaw 90 degrees as stored i16.
constexpr int16_t YAW90[4] = {0, 0, 23170, 23170};

// Fixture for a three-bone body and a two-bone gun. Tests that want no animation tree call
// makeStatic, which also records that TearDown must free the DObj; the skeleton hooks are reset
// there too, so one test's hooks do not reach the next.
class DObjSkelTest : public PoseTest {
 protected:
  // body: tag_origin, spine (base offset (0, 0, 10), yaw 90), head (base
  // offset (5, 0, 0)); gun: tag_gun, barrel (base offset (1, 0, 0)).
  void SetUp() override {
    PoseTest::SetUp();
    // The model's arrays have no entry for the root: the first four quats belong to spine,
    // trans[0..2] to spine and trans[3..5] to head. 23170 / 32767 is about 0.7071, the sine and
    // cosine of 45 degrees, hence a 90 degree yaw.
    std::copy(YAW90, YAW90 + 4, body->quats);
    const float spine[3] = {0, 0, 10}, head[3] = {5, 0, 0};
    std::copy(spine, spine + 3, body->trans);
    std::copy(head, head + 3, body->trans + 3);
    gun = b.model("gun", {"tag_gun", "barrel"});
    // The gun's first trans entry is barrel's, as its root tag_gun has none.
    gun->trans[0] = 1.0f;
  }
  void TearDown() override {
    DObjSetSkelHooks(nullptr);
    if (staticMade) DObjFree(&obj);
    PoseTest::TearDown();
  }
  // A DObj without a tree; the gun hangs from `attach` when given.
  void makeStatic(const char* attach = nullptr, XModel* second = nullptr) {
    // The second model's bones are numbered after the body's three, so its root is bone 3. Without
    // an attach name its entry carries name 0.
    std::vector<DObjModelEntry> entries{{body, 0, 0}};
    if (second) entries.push_back({second, attach ? XModelBuilder::name(attach) : 0, 0});
    DObjCreate(entries.data(), int32_t(entries.size()), nullptr, &obj, 0);
    staticMade = true;
    // The buffer is attached under stamp 1, the stamp the validity checks below compare against.
    attachBuffer(1);
  }
  // The mask is taken by value because DObjCalcSkel adds ancestors to it. The caller's vector
  // stays as it was and can be used again, while the widened mask is kept in lastMask.
  void compute(std::vector<uint32_t> mask) {
    DObjCalcSkel(&obj, mask.data());
    lastMask = mask;
  }
  XModel* gun = nullptr;
  bool staticMade = false;
  std::vector<uint32_t> lastMask;
};

TEST_F(DObjSkelTest, BonesChainParentBeforeChildThroughRotationsAndOffsets) {
  makeStatic();
  compute(maskOf({HEAD}));
  EXPECT_EQ(lastMask[0], bit(0) | bit(SPINE) | bit(HEAD)) << "the mask gains the ancestors";
  expectTrans(bone(SPINE), 0, 0, 10);
  // head's offset (5, 0, 0) turned by spine's yaw of 90 degrees.
  expectTrans(bone(HEAD), 0, 5, 10);
  EXPECT_NEAR(bone(HEAD).transWeight, 2.0f, 1e-4f) << "2 / |q|^2 of a unit rotation";
  EXPECT_TRUE(DObjSkelAreBonesUpToDate(&obj, maskOf({0, SPINE, HEAD}).data()));
}

TEST_F(DObjSkelTest, AMaskOfComputedBonesReturnsBeforeThePose) {
  makeStatic();
  compute(maskOf({HEAD}));
  // A pose the calculation would not produce: if head were computed again, these nines would be
  // overwritten.
  skel[HEAD] = DObjAnimMat{{9, 9, 9, 9}, {9, 9, 9}, 9};
  uint32_t posed[DOBJ_BONE_MASK_WORDS];
  DObjGetPosedBits(&obj, posed);
  const uint64_t lowTop = ScratchStack_GetMarks().lowTop;
  compute(maskOf({HEAD}));
  EXPECT_EQ(skel[HEAD].trans[0], 9.0f) << "nothing computed again";
  uint32_t after[DOBJ_BONE_MASK_WORDS];
  DObjGetPosedBits(&obj, after);
  EXPECT_EQ(std::memcmp(posed, after, sizeof(posed)), 0);
  EXPECT_EQ(ScratchStack_GetMarks().lowTop, lowTop);
}

TEST_F(DObjSkelTest, AnAttachedModelsBoneComputesTheAttachBoneAndItsAncestors) {
  makeStatic("head", gun);
  ASSERT_EQ(obj.numBones, 5);
  uint32_t hierarchy[DOBJ_BONE_MASK_WORDS];
  // Bone 4 is barrel. Its chain runs through tag_gun (3) to the attach bone head (2), then spine
  // (1) and tag_origin (0), which is every bone of the DObj.
  DObjGetHierarchyBits(&obj, 4, hierarchy);
  EXPECT_EQ(hierarchy[0], bit(0) | bit(1) | bit(2) | bit(3) | bit(4));
  compute(maskOf({4}));
  EXPECT_EQ(lastMask[0], hierarchy[0]);
  expectTrans(bone(3), 0, 5, 10);  // tag_gun sits on head
  expectTrans(bone(4), 0, 6, 10);  // barrel's (1, 0, 0) turned by head's yaw
  DObjGetHierarchyBits(&obj, 9, hierarchy);
  EXPECT_EQ(hierarchy[0], 0u) << "a bone beyond the last model";
}

TEST_F(DObjSkelTest, ADuplicateBoneHoldsExactlyTheMatrixOfTheBoneItDuplicates) {
  // The overlay's root shares the name spine with a body bone, so bone 3 duplicates bone 1 and
  // extra becomes bone 4 below it.
  XModel* overlay = b.model("overlay", {"spine", "extra"});
  overlay->trans[0] = 2.0f;
  makeStatic(nullptr, overlay);
  ASSERT_TRUE(DObjIsDuplicateBone(&obj, 3));
  compute(maskOf({4}));
  EXPECT_NE(lastMask[0] & bit(SPINE), 0u) << "the duplicated bone is an ancestor";
  EXPECT_EQ(std::memcmp(&bone(3), &bone(SPINE), sizeof(DObjAnimMat)), 0);
  expectTrans(bone(4), 0, 2, 10);  // (2, 0, 0) turned by spine's yaw
}

TEST_F(DObjSkelTest, AClaimedBoneKeepsTheControllersLocalPose) {
  makeStatic();
  const std::vector<uint32_t> mask = maskOf({0, SPINE, HEAD});
  const float trans[3] = {0, 0, 3}, angles[3] = {0, -90, 0};
  // Angles are in degrees with yaw at index 1. Setting them claims the bone, which is why the
  // explicit claim that follows is refused.
  ASSERT_TRUE(DObjSetLocalBoneAngles(&obj, mask.data(), SPINE, trans, angles));
  EXPECT_FALSE(DObjClaimBone(&obj, mask.data(), SPINE)) << "claimed once";
  EXPECT_FALSE(DObjClaimBone(&obj, mask.data(), 7)) << "not in the mask";
  // The weight is still 0 at this point; it is the calculation that normalises the rotation and
  // fills the weight in.
  EXPECT_EQ(bone(SPINE).transWeight, 0.0f);
  compute(mask);
  // The controller's yaw of -90 replaced the base yaw of 90; its
  // translation adds to the base offset.
  expectTrans(bone(SPINE), 0, 0, 13);
  // Head's offset (5, 0, 0) turned by -90 degrees is (0, -5, 0), added to spine's height of 10 + 3
  // = 13.
  expectTrans(bone(HEAD), 0, -5, 13);
}

TEST_F(DObjSkelTest, AModelSpaceRotationIgnoresTheParentsWhileTheTranslationFollows) {
  makeStatic();
  const std::vector<uint32_t> mask = maskOf({0, SPINE, HEAD});
  // The four halves already make a unit quaternion (4 * 0.25 = 1), so normalising changes nothing
  // and exact comparison works.
  const float trans[3] = {0, 0, 0}, q[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  DObjSetModelSpaceBone(&obj, mask.data(), HEAD, trans, q);
  DObjSetModelSpaceBone(&obj, mask.data(), 254, trans, q);  // ignored
  compute(mask);
  EXPECT_EQ(bone(HEAD).quat[0], 0.5f);
  EXPECT_EQ(bone(HEAD).quat[3], 0.5f);
  // The position still comes from spine: (5, 0, 0) turned by its 90 degree yaw, plus (0, 0, 10).
  expectTrans(bone(HEAD), 0, 5, 10);
}

// Hamilton product, written out independently of the engine's.
void hamilton(const float* a, const float* b, float* out) {
  out[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
  out[1] = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
  out[2] = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
  out[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
}

TEST_F(DObjSkelTest, ARootFrameBoneTurnsItsLocalRotationIntoTheFrameOfBoneZero) {
  makeStatic();
  const std::vector<uint32_t> mask = maskOf({0, SPINE, HEAD});
  const float zero[3] = {0, 0, 0}, rootYaw[3] = {0, 90, 0}, headRoll[3] = {0, 0, 90};
  DObjSetLocalBoneAngles(&obj, mask.data(), 0, zero, rootYaw);
  DObjSetLocalBoneAngles(&obj, mask.data(), HEAD, zero, headRoll);
  // Both are copied before the calculation, which replaces the local poses in the buffer with
  // model-space ones.
  const DObjAnimMat q0 = bone(0), local = bone(HEAD);
  obj.skel.rootFrameBits[0] = bit(HEAD);
  compute(mask);
  // Q0 L conj(Q0), then the parent's (spine's) rotation.
  const float conj0[4] = {-q0.quat[0], -q0.quat[1], -q0.quat[2], q0.quat[3]};
  float t[4], u[4], expected[4];
  hamilton(q0.quat, local.quat, t);
  hamilton(t, conj0, u);
  hamilton(u, bone(SPINE).quat, expected);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(bone(HEAD).quat[i], expected[i], 1e-5f) << i;
  // The ordinary parent-times-local product is worked out as well, to show the chosen angles can
  // tell the two rules apart: about (0.71, 0) against (0, 0.71) in x and y, a summed difference
  // near 1.41.
  float plain[4];
  hamilton(bone(SPINE).quat, local.quat, plain);
  EXPECT_GT(std::fabs(plain[0] - expected[0]) + std::fabs(plain[1] - expected[1]), 0.1f) << "differs from P L";
}

TEST_F(DObjSkelTest, AZeroQuaternionBecomesTheIdentityWithTransWeightTwo) {
  makeStatic();
  const std::vector<uint32_t> mask = maskOf({0});
  // Claiming the root makes the calculation take the hand-written pose below instead of the base
  // pose. A zero quaternion has no length to divide by, so 2 / |q|^2 cannot be used for it.
  ASSERT_TRUE(DObjClaimBone(&obj, mask.data(), 0));
  skel[0] = DObjAnimMat{{0, 0, 0, 0}, {1, 2, 3}, 0};
  compute(mask);
  EXPECT_EQ(bone(0).quat[3], 1.0f);
  EXPECT_EQ(bone(0).transWeight, 2.0f);
  expectTrans(bone(0), 1, 2, 3);
}

TEST_F(DObjSkelTest, BoneComputedByTheCallerIsLeftAlone) {
  makeStatic();
  const std::vector<uint32_t> mask = maskOf({0, SPINE, HEAD});
  // True does not prove that the bone was marked: it is also the answer for a bone outside the
  // mask. DObjClaimBone answers false in that case.
  EXPECT_TRUE(DObjSetBoneComputed(&obj, mask.data(), 9)) << "outside the mask";
  ASSERT_TRUE(DObjSetBoneComputed(&obj, mask.data(), HEAD));
  EXPECT_FALSE(DObjSetBoneComputed(&obj, mask.data(), HEAD)) << "posed now";
  // The caller supplies the finished matrix, with the weight of 2 that belongs to a unit rotation,
  // since the calculation does not touch this bone.
  skel[HEAD] = DObjAnimMat{{0, 0, 0, 1}, {7, 7, 7}, 2};
  compute(mask);
  expectTrans(bone(HEAD), 7, 7, 7);
}

TEST_F(DObjSkelTest, ANewStampClearsTheSkeletonAndReportsNone) {
  makeStatic();
  compute(maskOf({HEAD}));
  ASSERT_TRUE(DObjSkelExists(&obj, 1));
  // This query has a side effect: asking with another stamp drops the matrices and both bit masks,
  // as the next checks show. The check with stamp 1 therefore has to come first.
  EXPECT_FALSE(DObjSkelExists(&obj, 2));
  EXPECT_EQ(DObjGetBoneMatrices(&obj), nullptr);
  uint32_t computed[DOBJ_BONE_MASK_WORDS], posed[DOBJ_BONE_MASK_WORDS];
  DObjGetSkelBits(&obj, computed, posed);
  for (int w = 0; w < DOBJ_BONE_MASK_WORDS; ++w) {
    EXPECT_EQ(computed[w], 0u);
    EXPECT_EQ(posed[w], 0u);
  }
  EXPECT_FALSE(DObjSkelIsValid(&obj, 2));
  // Stamp 2 becomes valid only once a buffer is attached under it.
  DObjSetSkel(&obj, skel.data(), 2);
  EXPECT_TRUE(DObjSkelIsValid(&obj, 2));
}

TEST_F(DObjSkelTest, InvalidateKeepsOnlyControllerPosesNotYetComputed) {
  makeStatic();
  compute(maskOf({SPINE}));
  const std::vector<uint32_t> headOnly = maskOf({HEAD});
  // Head is now posed but not computed, while spine is both; invalidating drops spine and keeps
  // head's claim.
  ASSERT_TRUE(DObjClaimBone(&obj, headOnly.data(), HEAD));
  DObjSkelInvalidate(&obj);
  EXPECT_TRUE(DObjSkelIsBonePosed(&obj, HEAD));
  EXPECT_FALSE(DObjSkelIsBonePosed(&obj, SPINE));
  EXPECT_FALSE(DObjSkelIsBoneUpToDate(&obj, SPINE));
}

TEST_F(DObjSkelTest, AllocSizeCountsMatricesAndTargetsInSteps32) {
  b.setBlendShapes(body, 1, 3);
  makeStatic();
  // Three matrices of 32 bytes take 96; the targets push the size past that, and it rounds up to
  // 128.
  EXPECT_EQ(DObjGetSkelAllocSize(&obj), 3 * 32 + 32) << "3 matrices and 3 targets, rounded up";
}

TEST_F(DObjSkelTest, AnimatedPoseFeedsTheSkeleton) {
  setRotationKey(anims[LEAF_A], XANIM_PART_CONST_QUAT, 0, {0, 0, 0, 32767});
  setConstTranslation(anims[LEAF_A], 0, 0, 4);
  // Built with an animation tree rather than through makeStatic, so staticMade stays false and
  // this fixture's TearDown does not free the DObj itself.
  makeObj({body});
  play(LEAF_A, 1.0f);
  compute(maskOf({HEAD}));
  // spine: the animation's identity replaces its base yaw, and its (0, 0, 4)
  // adds to the base offset; head follows unturned.
  expectTrans(bone(SPINE), 0, 0, 14);
  expectTrans(bone(HEAD), 5, 0, 14);
}

TEST_F(DObjSkelTest, TheModelsScaleAppliesToAnimatedTranslationsUnlessTheBoneIsExcluded) {
  XModelWriteField(body, XMODEL_SCALE_OFFSET, 2.0f);
  makeStatic();
  const std::vector<uint32_t> mask = maskOf({0, SPINE, HEAD});
  const float trans[3] = {0, 0, 3};
  DObjSetLocalBoneAngles(&obj, mask.data(), SPINE, trans, nullptr);
  compute(mask);
  // Only the controller's translation is scaled, not the base offset: 10 + 2 * 3 = 16.
  expectTrans(bone(SPINE), 0, 0, 16);

  XModelWriteField(body, XMODEL_NO_SCALE_BITS_OFFSET, bit(SPINE));
  // Without clearing the bits, spine would still count as posed, and neither the second controller
  // pose nor the second calculation would take effect.
  DObjSkelClearBits(&obj);
  DObjSetLocalBoneAngles(&obj, mask.data(), SPINE, trans, nullptr);
  compute(mask);
  expectTrans(bone(SPINE), 0, 0, 13);
}

TEST_F(DObjSkelTest, BaseSkeletonAndBaseBoneMatrixFollowTheBasePose) {
  makeStatic("head", gun);
  const std::vector<uint32_t> mask = maskOf({4});
  // The calculation gets a temporary copy, since the mask is const here; the copy lives until the
  // call has returned.
  DObjCalcBaseSkel(&obj, std::vector<uint32_t>(mask).data());
  expectTrans(bone(4), 0, 6, 10);
  DObjAnimMat m;
  DObjGetBaseBoneMatrix(&obj, 4, &m);
  expectTrans(m, 0, 6, 10);
  // Barrel has no rotation of its own, so it shows spine's yaw passed down through head and
  // tag_gun.
  EXPECT_NEAR(m.quat[2], 23170.0f / 32767.0f, 1e-5f);
}

TEST_F(DObjSkelTest, SeveralBoneMatricesInOnePassLeaveTheSkeletonAsItWas) {
  makeStatic("head", gun);
  // Deliberately not in bone order: result i must belong to bones[i], and barrel is asked for
  // before its ancestor spine.
  const uint8_t bones[] = {HEAD, 4, SPINE};
  DObjAnimMat many[3];
  ASSERT_TRUE(DObjCalcBoneMatrices(&obj, bones, 3, many));
  EXPECT_FALSE(DObjSkelIsBoneUpToDate(&obj, HEAD)) << "computed in a scratch skeleton";
  for (int32_t i = 0; i < 3; ++i) {
    DObjAnimMat one;
    ASSERT_TRUE(DObjCalcBoneMatrix(&obj, bones[i], &one));
    for (int32_t k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(many[i].trans[k], one.trans[k]) << int(bones[i]);
  }
  expectTrans(many[0], 0, 5, 10);
  // A bone the DObj lacks: nothing written.
  const uint8_t outside[] = {SPINE, 200};
  DObjAnimMat untouched[2] = {};
  EXPECT_FALSE(DObjCalcBoneMatrices(&obj, outside, 2, untouched));
  EXPECT_EQ(untouched[0].trans[2], 0.0f);
}

// ======== hooks ========

struct HookLog {
  static inline std::vector<std::string> calls;
};

TEST_F(DObjSkelTest, TheIkLevelsRunThroughTheirHooksInOrder) {
  makeStatic();
  HookLog::calls.clear();
  DObjSkelHooks hooks{};
  hooks.handIkPrepare = [](DObj*, XAnimIKState* s, uint32_t*) {
    // The weight serves as a marker: apply logs its plain name only if it receives the state that
    // prepare wrote.
    s->weight = 0.5f;
    HookLog::calls.push_back("prepare");
  };
  hooks.handIkApply = [](DObj*, XAnimIKState* s, const uint32_t*) {
    HookLog::calls.push_back(s->weight == 0.5f ? "apply" : "apply without state");
  };
  hooks.ikAddBoneBits = [](uint32_t*, const DObjIkInfo*) { HookLog::calls.push_back("ik bits"); };
  hooks.ikCalcWeights = [](DObj*, float*) { HookLog::calls.push_back("ik weights"); };
  // Two levels: tag_origin and spine, then head.
  hooks.ikRunLevel = [](DObj* o, const float*, int32_t level, const uint32_t* work, uint32_t* out) {
    HookLog::calls.push_back("level " + std::to_string(level));
    if (level == 2) return false;
    // A level reports the bones it handles: 0xC0000000 is bones 0 and 1, 0x20000000 is bone 2.
    // Returning false ends the run, so level 2 is still logged but handles nothing.
    out[0] = work[0] & (level == 0 ? 0xC0000000u : 0x20000000u);
    // Level 1 holds head, whose parent spine must already be finished by level 0.
    if (level == 1 && !DObjSkelIsBoneUpToDate(o, SPINE)) HookLog::calls.push_back("spine missing");
    return true;
  };
  DObjSetSkelHooks(&hooks);
  int ikRecord = 0;
  // Any non-null pointer turns the IK path on, and these hooks never look inside it. It is set
  // back to null before the DObj is freed.
  obj.ikInfo = reinterpret_cast<DObjIkInfo*>(&ikRecord);
  compute(maskOf({HEAD}));
  obj.ikInfo = nullptr;
  const std::vector<std::string> expected{"prepare", "ik bits", "ik weights", "level 0", "level 1", "level 2",
                                          "apply"};
  EXPECT_EQ(HookLog::calls, expected);
  expectTrans(bone(HEAD), 0, 5, 10);
}

// ======== previous skeleton ========

TEST_F(DObjSkelTest, ThePreviousSkeletonIsFoundWhileRecentAndOfTheSameBoneCount) {
  DObjModelEntry entry{body, 0, 0};
  DObj* pooled = Com_ClientDObjCreate(&entry, 1, nullptr, 5);
  ASSERT_NE(pooled, nullptr);
  std::vector<DObjAnimMat> buffer(4);
  DObjSetSkel(pooled, buffer.data(), 10);
  std::vector<uint32_t> mask = maskOf({HEAD});
  DObjCalcSkel(pooled, mask.data());
  DObjSavePrevSkel(pooled);
  // The skeleton was saved under stamp 10 and may be 2 old: 12 - 10 = 2 is accepted, 13 - 10 = 3
  // is not.
  EXPECT_NE(DObjGetPrevSkel(pooled, 12, 2), nullptr);
  EXPECT_EQ(DObjGetPrevSkel(pooled, 13, 2), nullptr) << "too old";
  // A record now holding a DObj of another bone count.
  pooled->numBones = 2;
  EXPECT_EQ(DObjGetPrevSkel(pooled, 11, 2), nullptr);
  pooled->numBones = 3;
  DObjClearPrevSkel(pooled);
  EXPECT_EQ(DObjGetPrevSkel(pooled, 11, 2), nullptr);
  EXPECT_EQ(DObjGetPrevSkel(&obj, 11, 2), nullptr) << "not a pool record";
  Com_SafeClientDObjFree(5);
}

// ======== threads ========

TEST_F(DObjSkelTest, TheMainThreadTakesThePoseBufferFromTheScratchStackAndOthersFromTheirStack) {
  makeStatic("head", gun);
  const ScratchStackMarks before = ScratchStack_GetMarks();
  compute(maskOf({4}));
  EXPECT_GE(ScratchStack_GetMarks().lowHighWater, before.lowTop + sizeof(XAnimCalcBuffer)) << "taken on the main thread";
  EXPECT_EQ(ScratchStack_GetMarks().lowTop, before.lowTop) << "and given back";

  const DObjAnimMat expected = bone(4);
  // Otherwise the worker would find the bones up to date and return early, and the comparison
  // below would pass without a calculation.
  DObjSkelClearBits(&obj);
  const auto highBefore = ScratchStack_GetMarks().highTop;
  std::thread worker([&] {
    std::vector<uint32_t> mask = maskOf({4});
    DObjCalcSkel(&obj, mask.data());
  });
  worker.join();
  EXPECT_EQ(ScratchStack_GetMarks().highTop, highBefore) << "an unnamed thread leaves the scratch stack alone";
  EXPECT_EQ(std::memcmp(&bone(4), &expected, sizeof(expected)), 0);
}

TEST_F(DObjSkelTest, TheServerThreadTakesThePoseBufferFromTheHighEnd) {
  makeStatic("head", gun);
  // The thread function captures nothing and takes only an integer, so it reaches the DObj and
  // reports back through statics. They are set anew on each run because they keep their values.
  static DObj* target;
  static bool ranAsServer;
  target = &obj;
  ranAsServer = false;
  const ScratchStackMarks before = ScratchStack_GetMarks();
  ShimThread* server = Sys_CreateThread(
      [](uint32_t) {
        ranAsServer = Sys_IsServerThread();
        std::vector<uint32_t> mask = maskOf({4});
        DObjCalcSkel(target, mask.data());
      },
      THREAD_CONTEXT_SERVER);
  ASSERT_NE(server, nullptr);
  ShimThread_Resume(server);
  // Joining first makes sure the calculation is over before the flag, the marks and the bones are
  // read.
  ShimThread_Join(server);
  ShimThread_Close(server);
  const ScratchStackMarks after = ScratchStack_GetMarks();
  EXPECT_TRUE(ranAsServer);
  EXPECT_EQ(after.highTop, before.highTop) << "given back";
  // The high end grows downwards, so the lowest mark reached must lie at least one pose buffer
  // below the starting top.
  EXPECT_LE(after.highLowWater, before.highTop - sizeof(XAnimCalcBuffer)) << "taken from the high end";
  EXPECT_EQ(after.lowTop, before.lowTop);
  expectTrans(bone(4), 0, 6, 10);
}

}  // namespace
