// Ragdoll definitions as the console commands build them: each command's
// argument checks and what it stores, and the binding of a definition's
// names to canonical strings.
#include <gtest/gtest.h>

#include <cmath>

#include "ragdoll_test_env.h"

namespace {

// Runs console command lines against the global definition table and checks what each one stored
// or refused. Commands build on each other: bones come first, joints refer to bones, and limits
// refer to joints by index. Ragdoll_BindDef then turns the stored names into counted strings and
// resolves the base-lerp bones, and ragdoll_clear undoes both. Refusals are seen only as counts or
// values that did not change, so tests count from an empty table and the order of the lines
// matters.
constexpr float PI_F = 3.14159265f;

class RagdollDefs : public ::testing::Test {
 protected:
  void SetUp() override { env.start(); }
  void TearDown() override { env.stop(); }
  // Returns a reference into the shared table, so every call sees what the latest command left
  // there.
  static RagdollDef& def(int32_t d = 0) { return g_ragdoll.defs[d]; }
  RagdollEnv env;
};

TEST_F(RagdollDefs, BoneLinesAreCheckedBeforeTheyAreAppended) {
  struct Case {
    const char* line;
    bool added;
  };
  // The arguments after the definition are name, second name, radius, center fraction, mass, one
  // more number, parent, flip and shape, then optionally axis, length and side offset. The rows
  // share definition 0, so a parent is checked against the bones added by earlier rows: with one
  // bone stored, parent 0 passes and 1 does not.
  const Case cases[] = {
      {"ragdoll_bone 0 j_root none 5 0.5 10 0.6 -1 0 box", true},
      {"ragdoll_bone 0 j_a j_b 5 0.5 10 0.6 1 0 box", false},  // parent = current count
      {"ragdoll_bone 0 j_a j_b 5 0.5 10 0.6 -2 0 box", false},
      {"ragdoll_bone 0 j_a j_b 5 0.5 0 0.6 0 0 box", false},   // no mass
      {"ragdoll_bone 0 j_a j_b 5 0.5 10 0.6 0 0 sphere", false},  // no such shape
      {"ragdoll_bone 0 j_a j_b 5 0.5 10 0.6 0 0 cap 3", false},   // axis 3
      {"ragdoll_bone 0 j_a j_b 5 0.5 10 0.6 0 0 cap -1", false},  // no axis at all
      {"ragdoll_bone 0 j_a j_b 5 0.5 10 0.6 0 0", false},         // too few arguments
      {"ragdoll_bone 3 j_a j_b 5 0.5 10 0.6 -1 0 box", false},    // no definition 3
      {"ragdoll_bone -1 j_a j_b 5 0.5 10 0.6 -1 0 box", false},
      {"ragdoll_bone 0 j_a j_b 5 0.5 -10 0.6 0 1 Nothing", true},  // any n... is shape 0
  };
  int32_t expected = 0;
  for (const Case& c : cases) {
    RagdollEnv::run(c.line);
    // A bool adds 0 or 1, so a refused row expects the count to stay where it was.
    expected += c.added;
    EXPECT_EQ(def().boneCount, expected) << c.line;
  }
  for (int32_t d = 1; d < RAGDOLL_DEF_COUNT; ++d) EXPECT_EQ(def(d).boneCount, 0);
  // Only the first and last rows were accepted, so index 1 is the last row. Its mass of -10 was
  // stored as given; the mass check turned away the 0.
  const RagdollBoneDef& last = def().bones[1];
  EXPECT_EQ(last.shape, RAGDOLL_SHAPE_NONE);
  EXPECT_EQ(last.flip, 1);
  EXPECT_EQ(last.parent, 0);
  EXPECT_FLOAT_EQ(last.mass, -10.0f);
  EXPECT_EQ(last.length, -1.0f);
  EXPECT_EQ(last.category, 0xFFFFFFFFu);
  EXPECT_EQ(last.mask, 0x0280E491u);
}

TEST_F(RagdollDefs, SeventeenBonesFitAndTheEighteenthIsIgnored) {
  RagdollEnv::chainDef(1, 17);
  EXPECT_EQ(def(1).boneCount, 17);
  RagdollEnv::run("ragdoll_bone 1 j_x none 2 0.5 10 0.5 0 0 box");
  EXPECT_EQ(def(1).boneCount, 17);
  // Index 16 is the seventeenth bone. Its name shows that the refused line did not overwrite the
  // last entry.
  EXPECT_STREQ(def(1).bones[16].name, "j_b16");
}

TEST_F(RagdollDefs, BoneShapesReadTheirAxisLengthAndOffset) {
  RagdollEnv::run("ragdoll_bone 0 a_bone_name_longer_than_nineteen j_b 3 0.25 10 0.5 -1 0 CYL 2 12.5 1.5");
  RagdollEnv::run("ragdoll_bone 0 j_c j_d 3 0.25 10 0.5 0 0 cap 1");
  // Of the three values after the shape, a box drops axis 2 and length 7 but keeps the side offset
  // of 4.
  RagdollEnv::run("ragdoll_bone 0 j_e j_f 3 0.25 10 0.5 1 0 box 2 7 4");
  ASSERT_EQ(def().boneCount, 3);
  const RagdollBoneDef* b = def().bones;
  EXPECT_STREQ(b[0].name, "a_bone_name_longer_");  // 19 characters kept
  EXPECT_EQ(std::strlen(b[0].name), 19u);
  EXPECT_EQ(b[0].shape, RAGDOLL_SHAPE_CYLINDER);
  EXPECT_EQ(b[0].axisIndex, 2);
  EXPECT_FLOAT_EQ(b[0].length, 12.5f);
  EXPECT_FLOAT_EQ(b[0].sideOffset, 1.5f);
  EXPECT_FLOAT_EQ(b[0].radius, 3.0f);
  EXPECT_FLOAT_EQ(b[0].centerFraction, 0.25f);
  EXPECT_EQ(b[1].shape, RAGDOLL_SHAPE_CAPSULE);
  EXPECT_EQ(b[1].axisIndex, 1);
  EXPECT_EQ(b[1].length, 0.0f) << "an axis without a length reads the missing length as 0";
  // A box keeps its measured length and axis 0 whatever follows.
  EXPECT_EQ(b[2].shape, RAGDOLL_SHAPE_BOX);
  EXPECT_EQ(b[2].axisIndex, 0);
  EXPECT_EQ(b[2].length, -1.0f);
  EXPECT_FLOAT_EQ(b[2].sideOffset, 4.0f);
}

TEST_F(RagdollDefs, JointsNeedABoneOtherThanTheRootAndAKnownKind) {
  RagdollEnv::chainDef(0, 3);
  const int32_t before = def().jointCount;  // chainDef added 2 hinges
  ASSERT_EQ(before, 2);
  // Four refusals: bone 0 is the root, bone 3 is past the last index 2, "ball" is no known kind,
  // and the last line has no kind.
  RagdollEnv::run("ragdoll_joint 0 0 hinge");
  RagdollEnv::run("ragdoll_joint 0 3 hinge");
  RagdollEnv::run("ragdoll_joint 0 1 ball");
  RagdollEnv::run("ragdoll_joint 0 2");
  EXPECT_EQ(def().jointCount, before);
  // Kinds match in either case, and "None" still adds an entry. New joints go after the chain's
  // two, at indices 2 and 3.
  RagdollEnv::run("ragdoll_joint 0 2 SWIVEL");
  RagdollEnv::run("ragdoll_joint 0 1 None");
  ASSERT_EQ(def().jointCount, before + 2);
  EXPECT_EQ(def().joints[2].bone, 2);
  EXPECT_EQ(def().joints[2].kind, RAGDOLL_JOINT_SWIVEL);
  EXPECT_EQ(def().joints[3].kind, RAGDOLL_JOINT_NONE);
  // Bone 257 reads as the byte 1.
  RagdollEnv::run("ragdoll_joint 0 257 hinge");
  // 257 - 256 = 1, which is a valid bone of this chain, so the joint is added instead of refused.
  EXPECT_EQ(def().joints[4].bone, 1);
}

TEST_F(RagdollDefs, LimitsStoreTheirAxisAndClampedRadians) {
  RagdollEnv::chainDef(0, 2);
  // The values after the joint index are axis, friction, and the lowest and highest angle in
  // degrees. -270 is clamped to -180 and stored as -PI, while 45 is in range and becomes about
  // 0.785.
  RagdollEnv::run("ragdoll_limit 0 0 -z 0.7 -270 45");
  RagdollEnv::run("ragdoll_limit 0 0 x 0.1 -30 400");
  RagdollEnv::run("ragdoll_limit 0 0 -Y 0 0 0");
  RagdollEnv::run("ragdoll_limit 0 0 n 0 0 0");  // a fourth limit
  RagdollEnv::run("ragdoll_limit 0 1 x 0 0 0");  // no joint 1
  RagdollEnv::run("ragdoll_limit 0 -1 x 0 0 0");
  const RagdollJointDef& j = def().joints[0];
  ASSERT_EQ(j.limitCount, 3u);
  EXPECT_EQ(j.limitAxis[0][0], 0.0f);
  EXPECT_EQ(j.limitAxis[0][1], 0.0f);
  EXPECT_EQ(j.limitAxis[0][2], -1.0f);
  EXPECT_FLOAT_EQ(j.limitFriction[0], 0.7f);
  EXPECT_FLOAT_EQ(j.minAngle[0], -PI_F);
  EXPECT_FLOAT_EQ(j.maxAngle[0], 45.0f * 0.017453292f);
  EXPECT_FLOAT_EQ(j.minAngle[1], -30.0f * 0.017453292f);
  EXPECT_FLOAT_EQ(j.maxAngle[1], PI_F);
  EXPECT_EQ(j.limitAxis[2][1], -1.0f);

  // Unknown axis names leave the joint alone.
  RagdollEnv::run("ragdoll_joint 0 1 swivel");
  // Joint 1 exists since the command above, so these lines can be refused only for their axis
  // name.
  RagdollEnv::run("ragdoll_limit 0 1 w 0 0 0");
  RagdollEnv::run("ragdoll_limit 0 1 --x 0 0 0");
  EXPECT_EQ(def().joints[1].limitCount, 0u);
}

TEST_F(RagdollDefs, BaseLerpBonesClampTheirTimeOrTakeTheSetting) {
  // Set before the commands, since a line without a time stores this value as its own.
  RagdollEnv::setInt("ragdoll_baselerp_time", 777);
  RagdollEnv::run("ragdoll_baselerp_bone 0 j_hand 50");
  RagdollEnv::run("ragdoll_baselerp_bone 0 j_foot");
  RagdollEnv::run("ragdoll_baselerp_bone 0 j_head 9000 3");
  RagdollEnv::run("ragdoll_baselerp_bone 0");
  ASSERT_EQ(def().baseLerpBoneCount, 3);
  // Times are held between 100 and 6000 milliseconds: 50 is raised to 100 and 9000 is lowered to
  // 6000.
  EXPECT_EQ(def().baseLerpBones[0].lerpMsec, 100);
  EXPECT_EQ(def().baseLerpBones[1].lerpMsec, 777);
  EXPECT_EQ(def().baseLerpBones[2].lerpMsec, 6000);
  EXPECT_EQ(def().baseLerpBones[0].boneIndex, 0);
  // The index is stored although the definition has no bones yet; binding is what checks it.
  EXPECT_EQ(def().baseLerpBones[2].boneIndex, 3);
  for (int i = 0; i < 7; ++i) RagdollEnv::run("ragdoll_baselerp_bone 0 j_more");
  // Three entries plus seven more would make ten, but the list stops at nine and drops the last.
  EXPECT_EQ(def().baseLerpBoneCount, 9);
}

TEST_F(RagdollDefs, SelfPairsHitLocationsAndClear) {
  RagdollEnv::chainDef(2, 3);
  RagdollEnv::run("ragdoll_selfpair 2 0 2");
  // A chain of three has bones 0 to 2, so a pair naming bone 3 is refused.
  RagdollEnv::run("ragdoll_selfpair 2 0 3");
  EXPECT_EQ(def(2).selfPairCount, 1);
  EXPECT_EQ(def(2).selfPairs[0][1], 2);

  for (int32_t h = 0; h < RAGDOLL_HITLOC_COUNT; ++h) EXPECT_EQ(def(2).hitLocMap[h], -1);
  RagdollEnv::run("ragdoll_hitloc_mapping 2 1 TORSO_UPPER");
  RagdollEnv::run("ragdoll_hitloc_mapping 2 2 soft");
  RagdollEnv::run("ragdoll_hitloc_mapping 2 2 elbow");
  // The map is indexed by hit location and holds the bone, the reverse of the command's argument
  // order. The unknown "elbow" changes nothing.
  EXPECT_EQ(def(2).hitLocMap[4], 1);
  EXPECT_EQ(def(2).hitLocMap[21], 2);

  ASSERT_TRUE(Ragdoll_BindDef(2));
  // Copied before the clear, which empties the bone entries; the count taken next already includes
  // the bind's own reference.
  const ScrString name = def(2).bones[0].nameString;
  ASSERT_NE(name, 0u);
  const uint32_t refs = ScrString_GetRefCount(name);
  RagdollEnv::run("ragdoll_clear 2");
  EXPECT_EQ(def(2).boneCount, 0);
  EXPECT_EQ(def(2).jointCount, 0);
  EXPECT_EQ(def(2).bound, 0);
  EXPECT_EQ(def(2).hitLocMap[4], -1);
  EXPECT_EQ(ScrString_GetRefCount(name), refs - 1) << "the bind's reference is given back";
}

TEST_F(RagdollDefs, BindingMakesNamesAndFindsBaseLerpBones) {
  EXPECT_FALSE(Ragdoll_BindDef(0)) << "no bones";
  // Definition 3 is outside the table, and binding answers false for it as it does for an empty
  // definition.
  EXPECT_FALSE(Ragdoll_BindDef(3));
  RagdollEnv::run("ragdoll_bone 0 j_pelvis j_spine 5 0.5 10 0.5 -1 0 box");
  RagdollEnv::run("ragdoll_bone 0 j_spine NONE 5 0.5 10 0.5 0 0 box");
  RagdollEnv::run("ragdoll_baselerp_bone 0 j_spine");
  // The base-lerp bone's name exists once the bones' names were made;
  // before any bind it must already be known.
  const ScrString spine = ScrString_Intern("j_spine", 0);
  ASSERT_TRUE(Ragdoll_BindDef(0));
  EXPECT_EQ(def().bones[0].secondNameString, spine);
  EXPECT_EQ(def().bones[1].secondNameString, 0u);
  // The search goes by second name: bone 1 is itself called j_spine, yet bone 0 is found.
  EXPECT_EQ(def().baseLerpBones[0].boneIndex, 0) << "the first bone whose second name it is";
  EXPECT_TRUE(def().bound);
  // Gives back the reference taken by the test's own intern call.
  ScrString_RemoveRefToString(spine);

  RagdollEnv::run("ragdoll_bone 1 j_a j_b 5 0.5 10 0.5 -1 0 box");
  RagdollEnv::run("ragdoll_baselerp_bone 1 j_never_made_anywhere");
  // No bone has this name and nothing interned it, so the base-lerp entry cannot be resolved and
  // the whole bind fails.
  EXPECT_FALSE(Ragdoll_BindDef(1));
  RagdollEnv::run("ragdoll_clear 1");
  RagdollEnv::run("ragdoll_bone 1 j_a j_b 5 0.5 10 0.5 -1 0 box");
  RagdollEnv::run("ragdoll_baselerp_bone 1 j_b 200 5");  // bone 5 does not exist
  // j_b is the second name of bone 0, but the explicit index 5 is what counts, and with one bone
  // it is out of range.
  EXPECT_FALSE(Ragdoll_BindDef(1));
}

}  // namespace
