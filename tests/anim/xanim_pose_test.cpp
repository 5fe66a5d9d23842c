// Pose calculation: decoding at a time, blends, pass-through, additive
// layers, layer overflow, the default pose and opposite quaternions.
#include <gtest/gtest.h>

#include <cmath>

#include "anim_pose_env.h"

namespace {

using namespace pose_env;

// A packed component of 32767 stands for 1.0, so 16384 * S is 0.50002 and 23170 * S is 0.70711.
// Writing expected values as units times S keeps the rounding of the stored key in them.
constexpr float S = 1.0f / 32767.0f;

// Compares component by component with w last, and the sign counts: q and -q do not match although
// they are one rotation. The default tolerance is about a third of a packed step (3.05e-5), so a
// key that is one unit off is caught.
void expectQuat(const DObjAnimMat& m, float x, float y, float z, float w, float tol = 1e-5f) {
  EXPECT_NEAR(m.quat[0], x, tol);
  EXPECT_NEAR(m.quat[1], y, tol);
  EXPECT_NEAR(m.quat[2], z, tol);
  EXPECT_NEAR(m.quat[3], w, tol);
}

// Looks at the offset alone. Whether weight reached the bone is a separate question, which the
// tests answer through transWeight.
void expectTrans(const DObjAnimMat& m, float x, float y, float z, float tol = 1e-5f) {
  EXPECT_NEAR(m.trans[0], x, tol);
  EXPECT_NEAR(m.trans[1], y, tol);
  EXPECT_NEAR(m.trans[2], z, tol);
}

// Hamilton product, written out independently of the engine's.
void hamilton(const float* q, const float* r, float* out) {
  // Components are x, y, z, w, and out must not overlap q or r, which are still read after out[0]
  // is written. The product depends on the order: (0, 0, c, c) times (c, 0, 0, c) with c = 0.7071
  // gives (0.5, 0.5, 0.5, 0.5), while the swapped product has y = -0.5.
  out[0] = q[3] * r[0] + r[3] * q[0] + q[1] * r[2] - q[2] * r[1];
  out[1] = q[3] * r[1] + r[3] * q[1] + q[2] * r[0] - q[0] * r[2];
  out[2] = q[3] * r[2] + r[3] * q[2] + q[0] * r[1] - q[1] * r[0];
  out[3] = q[3] * r[3] - q[0] * r[0] - q[1] * r[1] - q[2] * r[2];
}

// Fixture for poses made from constant keys. A test fills the leaves' keys, builds the object,
// plays leaves at chosen weights and calls poseAll, then reads the bone records. Constant keys
// make the result independent of the play time, so only weights and layering decide it.
class XAnimPoseTest : public PoseTest {
 protected:
  // Takes the rotation as packed x, y, z, w units and the translation as plain floats. It
  // overwrites key 0 of the leaf's constant tracks, so the leaf must have been built with both
  // kinds of constant part.
  void setLeaf(uint32_t leaf, const std::vector<int16_t>& q, float x, float y, float z) {
    setRotationKey(anims[leaf], XANIM_PART_CONST_QUAT, 0, q);
    setConstTranslation(anims[leaf], x, y, z);
  }
};

TEST_F(XAnimPoseTest, OneWeightedLeafGivesItsValuesWithTransWeightOne) {
  // About 60 degrees around z: the half angle has sine 0.5 and cosine 0.866, which are 16384 and
  // 28378 in packed units.
  setLeaf(LEAF_A, {0, 0, 16384, 28378}, 1.0f, 2.0f, 3.0f);
  makeObj({body});
  play(LEAF_A, 1.0f);
  poseAll();
  expectQuat(bone(SPINE), 0.0f, 0.0f, 16384 * S, 28378 * S);
  expectTrans(bone(SPINE), 1.0f, 2.0f, 3.0f);
  EXPECT_FLOAT_EQ(bone(SPINE).transWeight, 1.0f);
  // The first bone owns the highest bit of word 0, so 0xE0000000 covers bones 0, 1 and 2:
  // tag_origin, spine and head.
  EXPECT_EQ(obj.skel.posedBits[0] & 0xE0000000u, 0xE0000000u) << "the asked bones are posed";
}

TEST_F(XAnimPoseTest, TwoLeavesBlendByTheirWeights) {
  setLeaf(LEAF_A, {0, 0, 0, 32767}, 4.0f, 0.0f, 0.0f);
  setLeaf(LEAF_B, {0, 0, 32767, 0}, 0.0f, 8.0f, 0.0f);
  makeObj({body});
  play(LEAF_A, 0.25f);
  play(LEAF_B, 0.75f);
  poseAll();
  // The weighted average, not normalised.
  expectQuat(bone(SPINE), 0.0f, 0.0f, 0.75f, 0.25f);
  // 0.25 * 4 = 1 and 0.75 * 8 = 6. The weights add up to 1, which is also why transWeight comes
  // out as 1.
  expectTrans(bone(SPINE), 1.0f, 6.0f, 0.0f);
  EXPECT_FLOAT_EQ(bone(SPINE).transWeight, 1.0f);
}

// A blend node with one weighted child has nothing to blend, so the child's own weight drops out
// and the node's weight takes its place. The translation therefore stays at the full 5.
TEST_F(XAnimPoseTest, ASingleWeightedChildPassesItsNodesWeight) {
  setLeaf(LEAF_G, {0, 0, 0, 32767}, 5.0f, 0.0f, 0.0f);
  makeObj({body});
  play(LEAF_G, 0.2f);
  poseAll();
  EXPECT_FLOAT_EQ(bone(SPINE).transWeight, 1.0f) << "contributes with the node's weight 1, not 0.2";
  expectTrans(bone(SPINE), 5.0f, 0.0f, 0.0f);
}

TEST_F(XAnimPoseTest, ANestedBlendIsMergedThroughItsOwnLayer) {
  setLeaf(LEAF_A, {0, 0, 0, 32767}, 0.0f, 0.0f, 0.0f);
  setLeaf(LEAF_G, {0, 0, 0, 32767}, 4.0f, 0.0f, 0.0f);
  setLeaf(LEAF_H, {0, 0, 0, 32767}, 0.0f, 4.0f, 0.0f);
  makeObj({body});
  play(LEAF_A, 0.5f);
  play(LEAF_G, 0.5f);
  play(LEAF_H, 0.5f);
  // Set after the plays, because playing a leaf leaves its node at weight 1, as the single-child
  // test shows. With 0.5 here the node and LEAF_A share the root equally.
  XAnimGetInfo(XAnimGetInfoIndex(tree, BLEND))->state.weight = 0.5f;
  poseAll();
  // Half of a, half of the mean of g and h.
  expectTrans(bone(SPINE), 1.0f, 1.0f, 0.0f);
  // The tolerance is 1e-3 here, about 33 packed steps, so this line checks the rotation more
  // loosely than the other tests do.
  expectQuat(bone(SPINE), 0.0f, 0.0f, 0.0f, 1.0f, 1e-3f);
  EXPECT_FLOAT_EQ(bone(SPINE).transWeight, 1.0f);
}

// An additive needs a base pose to be added to. Without a weighted ordinary child the bone counts
// as unmoved, so both the additive's rotation and its offset of 2 must be absent from the result.
TEST_F(XAnimPoseTest, AdditivesAddOnlyAfterAWeightedNonAdditiveChild) {
  setLeaf(LEAF_A, {0, 0, 23170, 23170}, 1.0f, 0.0f, 0.0f);
  setLeaf(LEAF_ADD, {23170, 0, 0, 23170}, 0.0f, 2.0f, 0.0f);
  makeObj({body});
  // Only the additive is weighted: nothing moves spine, which gets its
  // default pose.
  play(LEAF_ADD, 1.0f);
  poseAll();
  expectQuat(bone(SPINE), 0.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(bone(SPINE).transWeight, 0.0f);

  // A zero-weight child before the additive changes nothing.
  play(LEAF_A, 1.0f).state.weight = 0.0f;
  // Bones marked as posed are not computed again. Without clearing the marks, the second poseAll
  // would leave the first results in place and the checks below would pass without testing
  // anything.
  DObjSkelClearBits(&obj);
  poseAll();
  expectQuat(bone(SPINE), 0.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(bone(SPINE).transWeight, 0.0f);
}

struct AdditiveCase {
  float additiveWeight;
};

// WithParamInterface adds GetParam to the existing fixture without bringing in a second test base
// class.
class XAnimAdditiveTest : public XAnimPoseTest, public ::testing::WithParamInterface<AdditiveCase> {};

TEST_P(XAnimAdditiveTest, TheAdditiveRotationIsMovedFromIdentityByItsWeightAndAppliedAfterTheBase) {
  const float w = GetParam().additiveWeight;
  setLeaf(LEAF_A, {0, 0, 23170, 23170}, 1.0f, 0.0f, 0.0f);
  setLeaf(LEAF_ADD, {23170, 0, 0, 23170}, 0.0f, 2.0f, 0.0f);
  makeObj({body});
  play(LEAF_A, 1.0f);
  play(LEAF_ADD, 1.0f);
  // The weight goes on the additive node while its leaf stays at 1, so w scales the whole additive
  // layer.
  XAnimGetInfo(XAnimGetInfoIndex(tree, ADDITIVE))->state.weight = w;
  poseAll();
  // The additive layer holds w x its rotation; |a| = w.
  const float c = 23170 * S;
  const float base[4] = {0.0f, 0.0f, c, c};
  // Moves the layer's rotation toward identity by the missing weight: w = 1 gives the plain
  // rotation (c, 0, 0, c), and w = 0.5 gives (0.354, 0, 0, 0.854). The halved result is not of
  // unit length, and the pose is expected to keep it that way.
  const float r[4] = {w * c, 0.0f, 0.0f, 1.0f + (w * c - w)};
  float expected[4];
  // The base is the left factor. For w = 0.5 the product is about (0.25, 0.25, 0.604, 0.604); with
  // the factors swapped, y would turn negative.
  hamilton(base, r, expected);
  expectQuat(bone(SPINE), expected[0], expected[1], expected[2], expected[3]);
  // The additive's offset is scaled and added, not averaged with the base: at w = 0.5 the bone
  // gets y = 1 and keeps the base's x = 1.
  expectTrans(bone(SPINE), 1.0f, 2.0f * w, 0.0f);
  EXPECT_FLOAT_EQ(bone(SPINE).transWeight, 1.0f) << "the additive leaves the base's translation weight";
}

// At weight 1 the shift from identity cancels out, so the 0.5 case is the one that exercises it.
INSTANTIATE_TEST_SUITE_P(Weights, XAnimAdditiveTest, ::testing::Values(AdditiveCase{1.0f}, AdditiveCase{0.5f}));

TEST_F(XAnimPoseTest, OppositeQuaternionsOfOneRotationAddUp) {
  setLeaf(LEAF_A, {0, 0, 23170, 23170}, 0.0f, 0.0f, 0.0f);
  // The negated key of LEAF_A, which is the same rotation. A plain weighted sum would give 0.5q -
  // 0.5q = 0 and lose the rotation, so one of the two has to be flipped before adding.
  setLeaf(LEAF_B, {0, 0, -23170, -23170}, 0.0f, 0.0f, 0.0f);
  makeObj({body});
  play(LEAF_A, 0.5f);
  play(LEAF_B, 0.5f);
  poseAll();
  // The result carries the sign of LEAF_A's key, not that of LEAF_B's.
  expectQuat(bone(SPINE), 0.0f, 0.0f, 23170 * S, 23170 * S);
}

TEST_F(XAnimPoseTest, UnmovedBonesGetTheDefaultPoseAndUnaskedBonesAreLeftAlone) {
  // spine's and head's base rotations.
  const int16_t spineBase[4] = {0, 0, 16384, 28378}, headBase[4] = {16384, 0, 0, 28378};
  std::copy(spineBase, spineBase + 4, body->quats);
  // The array holds four values a bone and starts at spine, since tag_origin has no entry: spine
  // is at offset 0 and head at offset 4.
  std::copy(headBase, headBase + 4, body->quats + 4);
  setLeaf(LEAF_A, {0, 0, 0, 32767}, 1.0f, 1.0f, 1.0f);
  makeObj({body});
  play(LEAF_A, 1.0f);
  // 9 cannot come out of a pose here, so a record that still holds it was not written.
  skel[0] = DObjAnimMat{{9, 9, 9, 9}, {9, 9, 9}, 9};
  skel[2] = skel[0];
  pose({0x40000000u, 0, 0, 0, 0, 0, 0, 0});  // spine only
  EXPECT_EQ(skel[0].quat[0], 9.0f) << "a bone not asked for keeps its record";
  EXPECT_EQ(skel[2].quat[0], 9.0f);

  // tag_origin and head: no animation moves them.
  pose({0xA0000000u, 0, 0, 0, 0, 0, 0, 0});
  expectQuat(bone(0), 0.0f, 0.0f, 0.0f, 1.0f);
  expectTrans(bone(0), 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(bone(0).transWeight, 0.0f);
  expectQuat(bone(HEAD), 16384 * S, 0.0f, 0.0f, 28378 * S);
  EXPECT_EQ(bone(HEAD).transWeight, 0.0f);
  // The posed marks are deliberately kept between the two pose calls, so spine's weight of 1 has
  // to survive the second one.
  EXPECT_EQ(bone(SPINE).transWeight, 1.0f) << "posed in the first pass, not again";
}

TEST_F(XAnimPoseTest, WithoutATreeEveryAskedBoneGetsItsDefaultPose) {
  const int16_t spineBase[4] = {0, 0, 16384, 28378};
  std::copy(spineBase, spineBase + 4, body->quats);
  // Built directly instead of through makeObj, and nothing is played, so the default pose is the
  // sole source for the bones.
  create(&obj, {body});
  attachBuffer(1);
  poseAll();
  expectQuat(bone(0), 0.0f, 0.0f, 0.0f, 1.0f);
  expectQuat(bone(SPINE), 0.0f, 0.0f, 16384 * S, 28378 * S);
  DObjFree(&obj);
}

// ======== decoding at a time ========

struct KeyCase {
  uint16_t numFrames;
  // An index, not a count: 2 means three keys. The cases below divide evenly (300 / 50 = 6 frames
  // a segment), which keeps x = time x lastKey exact.
  uint16_t lastKey;  // keys at frames k * numFrames / lastKey
  // A fraction of the whole animation: 0.1 of 30 frames is frame 3.
  float time;
};

class XAnimKeySearchTest : public PoseTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(XAnimKeySearchTest, AKeyedRotationInterpolatesItsTwoKeys) {
  const KeyCase c = GetParam();
  // Key k is (k, k + 1, k + 2, k + 3): the value grows with the frame, so
  // x = time x lastKey whichever table kind finds the key.
  XAnim* anim = ab.anim("keyed", c.numFrames, {{"spine", XANIM_PART_QUAT, XANIM_PART_NO_TRANS, c.lastKey}});
  XAnimSetLeafParts(table, LEAF_A, anim);
  makeObj({body});
  play(LEAF_A, 1.0f, c.time);
  poseAll();
  // For {30, 2, 0.1} frame 3 lies 3 / 15 = 0.2 of the way from key 0 to key 1, and 0.1 * 2 gives
  // the same 0.2.
  const float x = c.time * float(c.lastKey);
  // Neighbouring keys differ by one packed step, so the 2e-6 tolerance, about 0.07 of a step,
  // exposes a search that is one key off. The keys are far from unit length, so this also shows
  // that a single leaf's rotation is not normalised.
  expectQuat(bone(SPINE), x * S, (x + 1) * S, (x + 2) * S, (x + 3) * S, 2e-6f);
  EXPECT_FLOAT_EQ(bone(SPINE).transWeight, 1.0f);
}

// The times also reach late segments: 0.99 of 300 frames is frame 297, halfway between key 49 at
// 294 and key 50 at 300.
INSTANTIATE_TEST_SUITE_P(Tables, XAnimKeySearchTest,
                         ::testing::Values(KeyCase{30, 2, 0.1f}, KeyCase{30, 2, 0.75f},           // u8 frames
                                           KeyCase{30, 30, 0.55f}, KeyCase{300, 50, 0.37f},       // u16 frames
                                           KeyCase{300, 50, 0.99f}, KeyCase{600, 300, 0.2f},      // coarse
                                           KeyCase{600, 300, 0.9f}, KeyCase{1024, 512, 0.6f}));  // coarse, 3 blocks

TEST_F(PoseTest, TimeOneUsesTheLastKeysWhileJustBelowInterpolates) {
  XAnim* anim = ab.anim("end", 30, {{"spine", XANIM_PART_QUAT, XANIM_PART_NO_TRANS, 2}});
  setRotationKey(anim, XANIM_PART_QUAT, 1, {0, 0, 0, 32767});
  setRotationKey(anim, XANIM_PART_QUAT, 2, {32767, 0, 0, 0});
  XAnimSetLeafParts(table, LEAF_A, anim);
  makeObj({body});
  XAnimInfo& in = play(LEAF_A, 1.0f, 1.0f);
  poseAll();
  // Compared for equality, because at time 1 the last key is taken as it is, with no trace of key
  // 1.
  EXPECT_EQ(bone(SPINE).quat[3], 0.0f) << "exactly the last key";
  EXPECT_EQ(bone(SPINE).quat[0], 1.0f);

  // Slightly below 1, so the frame is just under 30 and key 1 keeps a share of roughly 2e-7. That
  // is tiny but must not be rounded away, hence the strict comparisons below.
  in.state.currentAnimTime = 0.9999999f;
  DObjSkelClearBits(&obj);
  poseAll();
  EXPECT_GT(bone(SPINE).quat[3], 0.0f) << "between keys 1 and 2";
  EXPECT_LT(bone(SPINE).quat[0], 1.0f);
  EXPECT_NEAR(bone(SPINE).quat[0], 1.0f, 1e-5f);
}

TEST_F(PoseTest, TimesOutsideZeroToOneAndShortTablesStayInsideTheKeys) {
  // Times a damaged save could bring back; u8, u16 and coarse tables.
  XAnim* anims3[] = {ab.anim("t8", 30, {{"spine", XANIM_PART_QUAT, XANIM_PART_TRANS, 2}}),
                     ab.anim("t16", 300, {{"spine", XANIM_PART_QUAT, XANIM_PART_TRANS, 50}}),
                     ab.anim("tc", 600, {{"spine", XANIM_PART_QUAT, XANIM_PART_TRANS, 300}})};
  XAnimSetLeafParts(table, LEAF_A, anims3[0]);
  XAnimSetLeafParts(table, LEAF_B, anims3[1]);
  XAnimSetLeafParts(table, LEAF_G, anims3[2]);
  makeObj({body});
  XAnimInfo* infos[] = {&play(LEAF_A, 1.0f), &play(LEAF_B, 1.0f), &play(LEAF_G, 1.0f)};
  // One time past the end, one too large for an integer frame number, one before the start, and
  // NaN, for which ordered comparisons are false, so a plain range check can let it through.
  for (float t : {1.5f, 1e30f, -0.5f, std::nanf("")}) {
    for (XAnimInfo* in : infos) in->state.currentAnimTime = t;
    DObjSkelClearBits(&obj);
    poseAll();
    // The values are not compared. What counts is that the pass finishes and marks the three
    // bones.
    EXPECT_EQ(obj.skel.posedBits[0] & 0xE0000000u, 0xE0000000u) << t;
  }
}

TEST_F(PoseTest, AFrameTableEndingBeforeTheLastFrameUsesItsLastSegment) {
  // Keys at frames 0, 5 and 10 of 30: frame 27 lies past the table, in no
  // segment; the search must still answer the last one (keys 1 and 2).
  XAnim* anim = ab.anim("short", 30, {{"spine", XANIM_PART_QUAT, XANIM_PART_NO_TRANS, 2}});
  // The track exposes its frame table as const, so the cast is needed to shorten the table in
  // place.
  uint8_t* frames = const_cast<uint8_t*>(trackOf(anim, XANIM_PART_QUAT).frames8);
  frames[1] = 5;
  frames[2] = 10;
  XAnimSetLeafParts(table, LEAF_A, anim);
  makeObj({body});
  play(LEAF_A, 1.0f, 0.9f);
  poseAll();
  // Key 1 is (1, 2, 3, 4), key 2 (2, 3, 4, 5), with f = (27 - 5) / 5.
  EXPECT_NEAR(bone(SPINE).quat[0], (1.0f + 4.4f) * S, 1e-6f);
  // f is 4.4 and is not clamped to 1, so the segment is extended beyond its end: w = 4 + 4.4 * (5
  // - 4) = 8.4 units.
  EXPECT_NEAR(bone(SPINE).quat[3], (4.0f + 4.4f) * S, 1e-6f);
}

TEST_F(PoseTest, TranslationKindsAddTheirWeightAndPartsOfMissingBonesGoNowhere) {
  XAnim* anim = ab.anim("trans", 30,
                        {{"spine", XANIM_PART_NO_ROT, XANIM_PART_SMALL_TRANS, 2},
                         {"head", XANIM_PART_CONST_YAW, XANIM_PART_NO_TRANS},
                         {"tail", XANIM_PART_NO_ROT, XANIM_PART_CONST_TRANS}});
  XAnimSetLeafParts(table, LEAF_A, anim);
  makeObj({body});
  // 0.25 of 30 frames is frame 7.5, halfway from key 0 to key 1, which gives half of (1, 2, 3).
  play(LEAF_A, 1.0f, 0.25f);
  poseAll();
  // Small keys (k, 2k, 3k) at frames 0, 15, 30; min 0, size 1.
  expectTrans(bone(SPINE), 0.5f, 1.0f, 1.5f);
  expectQuat(bone(SPINE), 0.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(bone(SPINE).transWeight, 1.0f);
  expectQuat(bone(HEAD), 0.0f, 0.0f, 0.0f, 1.0f);  // constant yaw (0, 32767)
  EXPECT_FLOAT_EQ(bone(HEAD).transWeight, 1.0f) << "no translation still counts its weight";
  expectTrans(bone(HEAD), 0.0f, 0.0f, 0.0f);
}

// ======== layers ========

// A chain of six nested blends on a 254-bone model: node k (entry 2k) blends
// leaf k (entry 2k + 1) with node k + 1; every node but the root is a second
// child, so it sums into a pushed layer.
class XAnimLayerTest : public PoseTest {};

TEST_F(XAnimLayerTest, FiveNestedLayersFitOnA254BoneModelAndTheSixthIsSkipped) {
  // Entries 0 to 14: the even ones up to 12 are the nodes, the odd ones and 14 are the leaves.
  // Node 6 (entry 12) has two leaves, 13 and 14, and ends the chain.
  table = ab.anims(15);
  for (uint32_t k = 0; k <= 6; ++k) XAnimSetNodeChildren(table, 2 * k, 2 * k + 1, 2, 0);
  for (uint32_t k = 0; k <= 7; ++k) {
    const std::string boneName = "b" + std::to_string(10 + k);
    // Leaf k moves bone 10 + k and no other, so that bone's transWeight tells whether the leaf was
    // reached.
    XAnim* anim = ab.anim("layer" + std::to_string(k), 30, {{boneName, XANIM_PART_NO_ROT, XANIM_PART_CONST_TRANS}});
    XAnimSetLeafParts(table, k == 7 ? 14 : 2 * k + 1, anim);
  }
  XAnimSetupSync(table);
  XModel* big = b.chain("big", "b", 254);
  makeObj({big});
  ASSERT_EQ(obj.numBones, 254);
  for (uint32_t k = 0; k <= 7; ++k) play(k == 7 ? 14 : 2 * k + 1, 1.0f);
  poseAll();
  // Leaf 0 sums at the root, and leaves 1 to 5 each sit in a pushed layer. Five layers of 254
  // bones take 1270 records; a sixth would bring that to 1524.
  for (int32_t k = 0; k <= 5; ++k)
    EXPECT_GT(bone(10 + k).transWeight, 0.0f) << "leaf " << k << " reached through layer records " << 254 * (k - 1);
  // Both leaves hang under node 6, whose push is the sixth. The skipped subtree must leave its
  // bones at the default pose, not half summed.
  for (int32_t k = 6; k <= 7; ++k) {
    EXPECT_EQ(bone(10 + k).transWeight, 0.0f) << "leaf " << k << " lies below the overflowing push";
    expectQuat(bone(10 + k), 0.0f, 0.0f, 0.0f, 1.0f);
  }
}

// Multiplying by the square root turns the check into a relative error. An absolute bound of 2e-3
// would allow a 20 percent error at 1e4, where the result is 0.01.
TEST(XAnimFastInvSqrtTest, OneNewtonStepIsCloseToTheExactValue) {
  for (float x : {0.25f, 1.0f, 2.0f, 10.0f, 1e4f}) EXPECT_NEAR(XAnimFastInvSqrt(x) * std::sqrt(x), 1.0f, 2e-3f) << x;
}

}  // namespace
