// The bone controllers of client models on a model of the test's own: the
// local poses the turret, vehicle and rotating controllers write, and the
// root placement relative to the view origin; and the skeleton passes of
// turret, vehicle, actor and corpse entities' models.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "anim/xanim.h"
#include "anim/xmodel.h"
#include "cg_test_skel_scratch.h"
#include "cgame/cg_controllers.h"
#include "cgame/cg_public.h"
#include "cgame/cg_tags.h"
#include "cgame/cg_vehicle_hooks.h"
#include "core/memory/scratch_stack.h"
#include "renderer/back/material/r_model_services.h"
#include "script/scr_stringlist.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"

namespace {

constexpr int32_t BONES = 8;

class Controllers : public ::testing::Test {
 protected:
  void SetUp() override {
    ownStrings = !ScrString_IsInitialized();
    if (ownStrings) ScrString_Init();
    XModel* m = models.model("controlled", {"tag_origin", "b1", "b2", "b3", "b4", "b5", "b6", "b7"}, 1,
                             {1, 1, 1, 1, 1, 1, 1});
    DObjModelEntry entry{m, 0, 0};
    DObjCreate(&entry, 1, nullptr, &obj, 0);
    buffer.assign(size_t(DObjGetSkelAllocSize(&obj)) / sizeof(DObjAnimMat) + 1, DObjAnimMat{});
    DObjSkelExists(&obj, 1);
    DObjSetSkel(&obj, buffer.data(), 1);
    mask.assign(DOBJ_BONE_MASK_WORDS, 0);
    for (int32_t b = 0; b < BONES; ++b) mask[0] |= 0x80000000u >> b;
    ent = CgControlledEntity{};
    noBones(ent);
  }
  void TearDown() override {
    DObjFree(&obj);
    if (ownStrings) ScrString_Shutdown();
  }
  static void noBones(CgControlledEntity& e) {
    CgTurretControl& t = e.turret;
    t.pitchBoneA = t.pitchBoneB = t.yawBone = t.offsetBone = t.rollBone = CG_NO_BONE_AT_ALL;
    CgVehicleControl& v = e.vehicle;
    v.bodyBone = v.turretBone = v.barrelBone = v.tiltBone = CG_NO_BONE;
    std::memset(v.wheelBones, CG_NO_BONE, sizeof(v.wheelBones));
    std::memset(v.linkBones, CG_NO_BONE, sizeof(v.linkBones));
  }
  bool posed(int32_t bone) { return DObjSkelIsBonePosed(&obj, bone); }
  // The bone's local rotation is that of the angles.
  void expectAngles(int32_t bone, float pitch, float yaw, float roll) {
    ASSERT_TRUE(posed(bone)) << bone;
    const float angles[3] = {pitch, yaw, roll};
    float q[4];
    AnglesToQuatScalar(q, angles);
    const float* got = buffer[size_t(bone)].quat;
    const float dot = q[0] * got[0] + q[1] * got[1] + q[2] * got[2] + q[3] * got[3];
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f) << "bone " << bone << " wants " << pitch << " " << yaw << " " << roll;
  }
  XModelBuilder models;
  bool ownStrings = false;
  DObj obj{};
  std::vector<DObjAnimMat> buffer;
  std::vector<uint32_t> mask;
  CgControlledEntity ent;
};

TEST_F(Controllers, ATurretWithoutAYawBoneTurnsItsPitchBonesInYawToo) {
  ent.type = CG_CONTROLLED_TURRET;
  ent.turret.aimAngles[0] = 10.0f;
  ent.turret.aimAngles[1] = 40.0f;
  ent.turret.pitchOffset = 4.0f;
  ent.turret.pitchBoneA = 2;
  ent.turret.pitchBoneB = 3;
  ent.turret.offsetBone = 4;
  ent.turret.rollBone = 5;
  ent.turret.barrelRoll = 30.0f;
  CG_DoControllers(&ent, &obj, mask.data(), nullptr);
  expectAngles(2, 6.0f, 40.0f, 0.0f);
  expectAngles(3, 6.0f, 40.0f, 0.0f);
  expectAngles(4, 4.0f, 0.0f, 0.0f);
  expectAngles(5, 0.0f, 0.0f, 30.0f);
  EXPECT_FALSE(posed(1));
}

TEST_F(Controllers, ATurretsYawBoneTakesTheYawFromItsPitchBones) {
  ent.type = CG_CONTROLLED_TURRET;
  ent.turret.aimAngles[0] = 10.0f;
  ent.turret.aimAngles[1] = 40.0f;
  ent.turret.yawBone = 1;
  ent.turret.pitchBoneA = 2;
  CG_DoControllers(&ent, &obj, mask.data(), nullptr);
  expectAngles(1, 0.0f, 40.0f, 0.0f);
  expectAngles(2, 10.0f, 0.0f, 0.0f);
}

TEST_F(Controllers, AVehicleWithoutSuspensionSetsOnlyItsBodyTurretAndBarrel) {
  ent.type = CG_CONTROLLED_VEHICLE;
  CgVehicleControl& v = ent.vehicle;
  v.bodyPitch = 1820;  // 10 degrees
  v.turretYaw = 16384;
  v.barrelPitch = -3640;
  v.bodyBone = 1;
  v.turretBone = 2;
  v.barrelBone = 3;
  v.tiltBone = 4;
  v.wheelBones[0] = 5;
  v.suspensionHeight = CG_VEHICLE_NO_SUSPENSION;
  CG_DoControllers(&ent, &obj, mask.data(), nullptr);
  expectAngles(1, 1820.0f * CG_SHORT_ANGLE_TO_DEGREES, 0.0f, 0.0f);
  expectAngles(2, 0.0f, 90.0f, 0.0f);
  expectAngles(3, -3640.0f * CG_SHORT_ANGLE_TO_DEGREES, 0.0f, 0.0f);
  EXPECT_FALSE(posed(4)) << "no tilt";
  EXPECT_FALSE(posed(5)) << "the wheel keeps its animation";
}

TEST_F(Controllers, TheTiltBoneCorrectsAPitchOf30ByOnly20AndTheWheelsTravelUp) {
  ent.type = CG_CONTROLLED_VEHICLE;
  ent.angles[0] = 30.0f;
  ent.angles[2] = -4.0f;
  CgVehicleControl& v = ent.vehicle;
  v.tiltBone = 1;
  v.suspensionHeight = 10.0f;
  v.wheelBones[0] = 2;
  v.wheelCompression[0] = 65535;  // fully compressed
  v.wheelBones[3] = 3;
  v.wheelCompression[3] = 0;
  v.steeringYaw = 8192;
  v.linkBones[0][3] = 4;
  v.linkBones[1][3] = 5;
  v.linkBones[2][3] = 6;
  v.linkAnglesA[3] = 1820;
  v.linkAnglesB[3] = 3640;
  CG_DoControllers(&ent, &obj, mask.data(), nullptr);
  expectAngles(1, -20.0f, 0.0f, 4.0f);
  // Wheel 0 steers; its travel max(1 * 50, 30) = 50 moves it 10 down the
  // body's up axis; wheel 3 travels 30 and rises 10.
  expectAngles(2, 0.0f, 45.0f, 0.0f);
  EXPECT_NEAR(buffer[2].trans[2], -10.0f, 1e-4f);
  expectAngles(3, 0.0f, 0.0f, 0.0f);
  EXPECT_NEAR(buffer[3].trans[2], 10.0f, 1e-4f);
  expectAngles(4, 1820.0f * CG_SHORT_ANGLE_TO_DEGREES, 0.0f, 0.0f);
  expectAngles(5, 3640.0f * CG_SHORT_ANGLE_TO_DEGREES, 0.0f, 0.0f);
  expectAngles(6, -3640.0f * CG_SHORT_ANGLE_TO_DEGREES, 0.0f, 0.0f);
  EXPECT_NEAR(buffer[6].trans[2], 10.0f, 1e-4f) << "the links follow their wheel";
}

// A wheel hanging from a bone its base pose turns: the travel along the
// body's up axis is written in that parent's frame, so the skeleton still
// moves the wheel straight up or down the model.
TEST_F(Controllers, AWheelsTravelIsWrittenInItsParentBonesFrame) {
  auto* base = const_cast<DObjAnimMat*>(XModelGetBasePose(DObjGetFirstModel(&obj)));
  ASSERT_NE(base, nullptr);
  // Bone 1 (the wheel's parent) is turned a quarter about x: its y axis
  // points up the model, its z axis down the model's y.
  const float half = std::sqrt(0.5f);
  const float quarter[4] = {half, 0.0f, 0.0f, half};
  std::memcpy(base[1].quat, quarter, sizeof(quarter));
  ent.type = CG_CONTROLLED_VEHICLE;
  CgVehicleControl& v = ent.vehicle;
  v.suspensionHeight = 10.0f;
  v.wheelBones[0] = 2;
  v.wheelCompression[0] = 0;  // travel max(0, 30): 10 up the model
  CG_DoControllers(&ent, &obj, mask.data(), nullptr);
  ASSERT_TRUE(posed(2));
  EXPECT_NEAR(buffer[2].trans[0], 0.0f, 1e-4f);
  EXPECT_NEAR(buffer[2].trans[1], 10.0f, 1e-4f) << "up the model is the parent's y";
  EXPECT_NEAR(buffer[2].trans[2], 0.0f, 1e-4f);
}

TEST_F(Controllers, ARotatingModelTurnsBoneZeroUnlessItsModeIsZero) {
  ent.type = CG_CONTROLLED_ROTATING;
  ent.rotating.mode = 0;
  ent.rotating.angle1 = 90.0f;
  CG_DoControllers(&ent, &obj, mask.data(), nullptr);
  EXPECT_FALSE(posed(0)) << "mode 0 leaves the model alone";
  ent.rotating.mode = 1;
  ent.rotating.height = 12.0f;
  CG_DoControllers(&ent, &obj, mask.data(), nullptr);
  ASSERT_TRUE(posed(0));
  const float s = std::sin(90.0f * 3.14159265f / 360.0f);
  EXPECT_NEAR(buffer[0].quat[1], s, 1e-5f);
  EXPECT_NEAR(buffer[0].quat[3], s, 1e-5f);
  EXPECT_NEAR(buffer[0].trans[2], 12.0f, 1e-5f);
}

TEST_F(Controllers, RootsArePlacedRelativeToTheViewOriginUnlessAnimationPosedEveryBone) {
  ent.type = 1;
  ent.origin[0] = 100.0f;
  ent.origin[1] = 50.0f;
  ent.angles[1] = 90.0f;
  const float view[3] = {10.0f, 0.0f, 0.0f};
  // Animation posed every bone: nothing placed.
  for (int32_t b = 0; b < BONES; ++b) DObjClaimBone(&obj, mask.data(), b);
  buffer[0].trans[0] = 7.0f;
  CG_DoControllers(&ent, &obj, mask.data(), view);
  EXPECT_FLOAT_EQ(buffer[0].trans[0], 7.0f);
  // Nothing posed: every bone takes the entity's placement less the view.
  DObjSkelClearAll(&obj);
  CG_DoControllers(&ent, &obj, mask.data(), view);
  expectAngles(0, 0.0f, 90.0f, 0.0f);
  EXPECT_NEAR(buffer[0].trans[0], 90.0f, 1e-4f);
  EXPECT_NEAR(buffer[0].trans[1], 50.0f, 1e-4f);
}

// The root placement over the fixture's model (bone 0 its root, the others
// a chain of children): entity at (100, 50, 0) turned 90 degrees in yaw,
// view origin (10, 0, 0).
TEST_F(Controllers, RootPlacementMovesOnlyTheRootsThatAnimationLeft) {
  ent.type = 1;
  ent.origin[0] = 100.0f;
  ent.origin[1] = 50.0f;
  ent.angles[1] = 90.0f;
  const float view[3] = {10.0f, 0.0f, 0.0f};
  const float rootTrans[3] = {1.0f, 2.0f, 3.0f};
  const float rootAngles[3] = {0.0f, 30.0f, 0.0f};
  const float childTrans[3] = {4.0f, 0.0f, 0.0f};
  const float childAngles[3] = {10.0f, 0.0f, 0.0f};
  enum Setup { NOTHING_POSED, CONTROLLER_POSED_ROOT, ANIMATION_POSED_ALL, ANIMATION_POSED_ROOT, CONTROLLER_POSED_CHILD };
  struct Case {
    const char* name;
    Setup setup;
    bool rootPosed;      // bone 0 posed afterwards
    float rootYaw;       // its rotation then (degrees of yaw)
    float rootAt[3];     // and its translation
    bool childrenPosed;  // bones 1 and 3 (never touched by a controller here)
  };
  const Case cases[] = {
      {"a free root is claimed at the entity less the view", NOTHING_POSED, true, 90.0f, {90.0f, 50.0f, 0.0f}, false},
      {"a root a controller posed is carried by the entity", CONTROLLER_POSED_ROOT, true, 120.0f, {88.0f, 51.0f, 3.0f},
       false},
      {"animation posed every bone: nothing moves", ANIMATION_POSED_ALL, true, 0.0f, {7.0f, 0.0f, 0.0f}, true},
      {"animation posed the root: it stays", ANIMATION_POSED_ROOT, true, 0.0f, {7.0f, 0.0f, 0.0f}, false},
      {"a child a controller posed keeps its own pose", CONTROLLER_POSED_CHILD, true, 90.0f, {90.0f, 50.0f, 0.0f},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DObjSkelClearAll(&obj);
    std::fill(buffer.begin(), buffer.end(), DObjAnimMat{});
    uint32_t before[DOBJ_BONE_MASK_WORDS] = {};
    const float animated[3] = {7.0f, 0.0f, 0.0f};
    switch (c.setup) {
      case NOTHING_POSED:
        break;
      case CONTROLLER_POSED_ROOT:
        ASSERT_TRUE(DObjSetLocalBoneAngles(&obj, mask.data(), 0, rootTrans, rootAngles));
        break;
      case ANIMATION_POSED_ALL:
        for (int32_t b = 0; b < BONES; ++b) DObjSetLocalBoneAngles(&obj, mask.data(), b, animated, nullptr);
        DObjGetPosedBits(&obj, before);
        break;
      case ANIMATION_POSED_ROOT:
        DObjSetLocalBoneAngles(&obj, mask.data(), 0, animated, nullptr);
        DObjGetPosedBits(&obj, before);
        break;
      case CONTROLLER_POSED_CHILD:
        ASSERT_TRUE(DObjSetLocalBoneAngles(&obj, mask.data(), 2, childTrans, childAngles));
        break;
    }
    CG_PlaceRootBones(&ent, &obj, mask.data(), before, view);
    ASSERT_EQ(posed(0), c.rootPosed);
    expectAngles(0, 0.0f, c.rootYaw, 0.0f);
    for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(buffer[0].trans[k], c.rootAt[k], 1e-4f) << k;
    // The children are left for the animation or the base pose: their
    // local poses hang from the root, which carries them.
    EXPECT_EQ(posed(1), c.childrenPosed);
    EXPECT_EQ(posed(3), c.childrenPosed);
    if (c.setup == CONTROLLER_POSED_CHILD) {
      expectAngles(2, 10.0f, 0.0f, 0.0f);
      for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(buffer[2].trans[k], childTrans[k], 1e-6f) << k;
    }
  }
}

// A model hung from no bone starts a tree of its own and is placed with the
// first model's roots; one hung from a bone is carried by that bone.
TEST_F(Controllers, RootPlacementTakesTheRootsOfModelsHungFromNothing) {
  XModel* first = models.model("placed_first", {"p_root", "p_child"});
  XModel* loose = models.model("placed_loose", {"l_root"});
  XModel* hung = models.model("placed_hung", {"h_root"});
  DObjModelEntry entries[3] = {{first, 0, 0}, {loose, 0, 0}, {hung, XModelBuilder::name("p_child"), 0}};
  DObj three{};
  DObjCreate(entries, 3, nullptr, &three, 0);
  ASSERT_EQ(DObjGetNumBones(&three), 4);
  std::vector<DObjAnimMat> mats(size_t(DObjGetSkelAllocSize(&three)) / sizeof(DObjAnimMat) + 1, DObjAnimMat{});
  DObjSkelExists(&three, 1);
  DObjSetSkel(&three, mats.data(), 1);
  uint32_t all[DOBJ_BONE_MASK_WORDS] = {0xF0000000u};
  const uint32_t none[DOBJ_BONE_MASK_WORDS] = {};
  ent.origin[2] = 30.0f;
  const float view[3] = {0.0f, 0.0f, 10.0f};
  CG_PlaceRootBones(&ent, &three, all, none, view);
  EXPECT_TRUE(DObjSkelIsBonePosed(&three, 0));
  EXPECT_FALSE(DObjSkelIsBonePosed(&three, 1)) << "a child";
  EXPECT_TRUE(DObjSkelIsBonePosed(&three, 2)) << "the root of a model hung from nothing";
  EXPECT_FALSE(DObjSkelIsBonePosed(&three, 3)) << "the root of a model hung from a bone";
  EXPECT_NEAR(mats[0].trans[2], 20.0f, 1e-5f);
  EXPECT_NEAR(mats[2].trans[2], 20.0f, 1e-5f);
  DObjFree(&three);
}

// The client game's skeleton passes over client models of the test's own,
// with the frame's skeleton scratch.
class SkeletonPass : public CgSkeletonTest {
 protected:
  static uint32_t allBones(const DObj* obj) {
    uint32_t all = 0;
    for (int32_t b = 0; b < DObjGetNumBones(obj); ++b) all |= 0x80000000u >> b;
    return all;
  }
  // The bone's matrix turned as the angles turn (either sign of the
  // quaternion).
  static void expectTurned(const DObjAnimMat& m, float pitch, float yaw, float roll, const char* name) {
    const float angles[3] = {pitch, yaw, roll};
    float q[4];
    AnglesToQuatScalar(q, angles);
    const float* got = m.quat;
    const float len = std::sqrt(got[0] * got[0] + got[1] * got[1] + got[2] * got[2] + got[3] * got[3]);
    ASSERT_GT(len, 0.0f) << name;
    EXPECT_NEAR(std::fabs(q[0] * got[0] + q[1] * got[1] + q[2] * got[2] + q[3] * got[3]) / len, 1.0f, 1e-5f)
        << name << " wants " << pitch << " " << yaw << " " << roll;
  }
  XModelBuilder models;
};

// The client game's skeleton pass of a turret entity's model runs the
// turret controller from the entity's aim and cached bones; the impact
// marks' base pose of the model takes the same values from the entity.
TEST_F(SkeletonPass, ATurretEntitysModelAimsByItsAngles) {
  XModel* m = models.model("turret", {"tag_origin", "tag_aim", "tag_aim_animated", "tag_aim_pivot", "tag_flash"});
  constexpr int32_t TURRET = 60;
  DObjModelEntry entry{m, 0, 0};
  DObj* obj = Com_ClientDObjCreate(&entry, 1, nullptr, TURRET);
  ASSERT_NE(obj, nullptr);
  ClientEntity* cent = CG_GetEntity(TURRET);
  cent->nextState.eType = CG_CONTROLLED_TURRET;
  cent->turretAngles[0] = 0.0f;
  cent->turretAngles[1] = 90.0f;
  const uint8_t bones[5] = {1, 2, 255, 4, 255};
  std::memcpy(cent->turretBones, bones, sizeof(bones));
  uint32_t mask[DOBJ_BONE_MASK_WORDS] = {};
  mask[0] = 0x80000000u >> 1;
  const DObjAnimMat* mats = CG_DObjCalcSkel(nullptr, obj, mask);
  ASSERT_NE(mats, nullptr);
  // Yaw 90 without a yaw bone: the aim bone turns a quarter about z.
  EXPECT_NEAR(std::fabs(mats[1].quat[2]), std::sqrt(0.5f), 1e-4f);
  EXPECT_NEAR(std::fabs(mats[1].quat[3]), std::sqrt(0.5f), 1e-4f);

  // The impact marks' base pose of the model (no tree): the frame's
  // skeleton, computed under the entity's controllers, then as it is.
  CgTestSkelScratch::nextFrame();
  cent->turretAngles[1] = 180.0f;
  CgControlledEntity ent;
  ASSERT_TRUE(CG_GetControlledEntity(TURRET, &ent));
  EXPECT_EQ(ent.type, CG_CONTROLLED_TURRET);
  uint32_t all[DOBJ_BONE_MASK_WORDS] = {};
  all[0] = allBones(obj);
  DObjAnimMat* base = CG_DObjCalcBaseSkel(&ent, obj, all, nullptr);
  ASSERT_NE(base, nullptr);
  EXPECT_NEAR(std::fabs(base[1].quat[2]), 1.0f, 1e-4f) << "the controller turned the aim bone half round";
  EXPECT_EQ(CG_DObjCalcBaseSkel(&ent, obj, all, nullptr), base);
  cent->nextState.eType = 0;
  std::memset(cent->turretBones, 0, sizeof(cent->turretBones));
  Com_SafeClientDObjFree(TURRET);
}

// The renderer's pose of a scene model (the animation code's render
// services, with the model's lock held), as its own thread asks for it.
const DObjAnimMat* rendererPose(DObj* obj, uint32_t* mask) {
  const RModelServices* sv = R_GetModelServices();
  if (!sv || !sv->computePose) return nullptr;
  sv->lockSkeleton(obj);
  const float* pose = sv->computePose(obj, mask);
  sv->unlockSkeleton(obj);
  return reinterpret_cast<const DObjAnimMat*>(pose);
}

// A model a controller drives, about to be drawn: with an animation tree the
// main thread poses its whole skeleton; without one the client game keeps
// the controllers' values and the renderer's pose of the model runs them
// from that copy, not from what the main thread wrote since. Other models
// are neither posed nor kept, and the renderer poses them without
// controllers.
TEST_F(SkeletonPass, AControlledModelIsPosedBeforeItIsDrawnOrByTheRendererFromTheValuesKeptThen) {
  XModel* m = models.model("gun", {"tag_origin", "tag_aim", "tag_aim_animated", "tag_aim_pivot", "tag_flash"});
  XAnimBuilder anims;
  XAnimTree* tree = XAnimCreateTree(anims.anims(1), XAnimBuilder::allocate);
  ASSERT_NE(tree, nullptr);
  constexpr int32_t BARE = 62, ANIMATED = 64;
  DObjModelEntry entry{m, 0, 0};
  ASSERT_NE(Com_ClientDObjCreate(&entry, 1, nullptr, BARE), nullptr);
  ASSERT_NE(Com_ClientDObjCreate(&entry, 1, tree, ANIMATED), nullptr);
  const uint8_t bones[5] = {1, 2, 255, 4, 255};
  struct Case {
    const char* name;
    int32_t entity;
    uint8_t type;
    bool posedNow, kept;
    float drawnYaw;  // the aim bone's yaw as the renderer poses it
  };
  const Case cases[] = {
      {"a turret without a tree", BARE, CG_CONTROLLED_TURRET, false, true, 90.0f},
      {"a turret with a tree", ANIMATED, CG_CONTROLLED_TURRET, true, false, 90.0f},
      {"a general entity", BARE, 0, false, false, 0.0f},
      {"an actor standing", BARE, CG_CONTROLLED_ROTATING, false, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DObj* obj = Com_GetClientDObj(c.entity, 0);
    ClientEntity* cent = CG_GetEntity(c.entity);
    std::memcpy(cent->turretBones, bones, sizeof(bones));
    cent->turretAngles[1] = 90.0f;
    cent->nextState.eType = c.type;
    CgTestSkelScratch::nextFrame();
    uint32_t stamp = 0;
    ASSERT_TRUE(CG_GetSkelTimeStamp(&stamp));
    CG_PoseControlledModel(0, c.entity);
    uint32_t all[DOBJ_BONE_MASK_WORDS] = {};
    all[0] = allBones(obj);
    EXPECT_EQ(DObjSkelIsValid(obj, stamp) && DObjSkelAreBonesUpToDate(obj, all), c.posedNow);
    CgControlledEntity kept;
    EXPECT_EQ(CG_GetSceneControls(obj, stamp, &kept), c.kept);
    // The main thread goes on: the aim moves before the renderer poses.
    cent->turretAngles[1] = 180.0f;
    const DObjAnimMat* mats = rendererPose(obj, all);
    ASSERT_NE(mats, nullptr);
    expectTurned(mats[1], 0.0f, c.drawnYaw, 0.0f, c.name);
    cent->nextState.eType = 0;
    std::memset(cent->turretBones, 0, sizeof(cent->turretBones));
    cent->turretAngles[1] = 0.0f;
  }
  // A copy is of its frame only and of the model it was kept for.
  CgControlledEntity kept;
  uint32_t stamp = 0;
  ASSERT_TRUE(CG_GetSkelTimeStamp(&stamp));
  EXPECT_FALSE(CG_GetSceneControls(Com_GetClientDObj(BARE, 0), stamp, &kept)) << "none kept this frame";
  EXPECT_TRUE(CG_GetSceneControls(Com_GetClientDObj(BARE, 0), stamp - 3, &kept)) << "its own frame's";
  EXPECT_FALSE(CG_GetSceneControls(Com_GetClientDObj(ANIMATED, 0), stamp - 3, &kept)) << "another model";
  Com_SafeClientDObjFree(BARE);
  Com_SafeClientDObjFree(ANIMATED);
  XAnimFreeTree(tree, nullptr);
}

// The renderer poses a kept model on its own thread while the main thread
// goes on writing the entity's controller values: the pose reads only the
// copy (a read of the entity would race the writes), and every bone of it
// carries the aim kept.
TEST_F(SkeletonPass, TheRenderersPoseOfAKeptModelReadsNothingTheMainThreadWrites) {
  XModel* m = models.model("gun", {"tag_origin", "tag_aim", "tag_aim_animated", "tag_aim_pivot", "tag_flash"});
  constexpr int32_t GUN = 65;
  DObjModelEntry entry{m, 0, 0};
  DObj* obj = Com_ClientDObjCreate(&entry, 1, nullptr, GUN);
  ASSERT_NE(obj, nullptr);
  ClientEntity* cent = CG_GetEntity(GUN);
  const uint8_t bones[5] = {1, 2, 255, 4, 255};
  std::memcpy(cent->turretBones, bones, sizeof(bones));
  cent->nextState.eType = CG_CONTROLLED_TURRET;
  uint32_t all[DOBJ_BONE_MASK_WORDS] = {};
  all[0] = allBones(obj);
  for (int32_t frame = 0; frame < 20; ++frame) {
    CgTestSkelScratch::nextFrame();
    const float yaw = float(frame * 10);
    cent->turretAngles[0] = 0.0f;
    cent->turretAngles[1] = yaw;
    CG_PoseControlledModel(0, GUN);
    DObjAnimMat drawn{};
    std::atomic<bool> started{false};
    std::thread renderer([&] {
      started.store(true);
      if (const DObjAnimMat* mats = rendererPose(obj, all)) drawn = mats[1];
    });
    while (!started.load()) std::this_thread::yield();
    for (int32_t i = 0; i < 200; ++i) {
      cent->turretAngles[0] = float(i);
      cent->turretAngles[1] = yaw + float(i);
    }
    renderer.join();
    expectTurned(drawn, 0.0f, yaw, 0.0f, "the aim kept");
  }
  cent->nextState.eType = 0;
  std::memset(cent->turretBones, 0, sizeof(cent->turretBones));
  std::memset(cent->turretAngles, 0, sizeof(cent->turretAngles));
  Com_SafeClientDObjFree(GUN);
}

// An actor's or corpse's model turns its root bone by the plant its fade
// mode names (one angle, or pitch and roll) and sinks by the plant's
// height; standing (mode 0) it keeps its pose.
TEST_F(SkeletonPass, APlantedBodyTurnsItsRootByThePlantsAnglesAndHeight) {
  XModel* m = models.model("body", {"tag_origin", "j_spine"}, 1, {1});
  constexpr int32_t BODY = 63;
  DObjModelEntry entry{m, 0, 0};
  DObj* obj = Com_ClientDObjCreate(&entry, 1, nullptr, BODY);
  ASSERT_NE(obj, nullptr);
  ClientEntity* cent = CG_GetEntity(BODY);
  struct Case {
    const char* name;
    uint8_t type, mode;
    float height, angle1, angle2;
    float pitch, roll;  // the root's turn
  };
  const Case cases[] = {
      {"a standing actor", CG_CONTROLLED_ROTATING, 0, -6.0f, 20.0f, 10.0f, 0.0f, 0.0f},
      {"an actor in one angle", CG_CONTROLLED_ROTATING, 1, -6.0f, 20.0f, 10.0f, 20.0f, 0.0f},
      {"a corpse in two angles", CG_CONTROLLED_ROTATING_ALT, 2, -6.0f, 20.0f, 10.0f, 20.0f, 10.0f},
  };
  for (const Case& c : cases) {
    cent->nextState.eType = c.type;
    cent->actorFadeMode = c.mode;
    cent->actorFade[0] = c.height;
    cent->actorFade[1] = c.angle1;
    cent->actorFade[2] = c.angle2;
    CgTestSkelScratch::nextFrame();
    uint32_t all[DOBJ_BONE_MASK_WORDS] = {};
    all[0] = allBones(obj);
    const DObjAnimMat* mats = CG_DObjCalcSkel(nullptr, obj, all);
    ASSERT_NE(mats, nullptr) << c.name;
    // Two angles: (sin b cos a, cos b sin a, -sin b sin a, cos b cos a),
    // a turn by the pitch about y after the roll about x.
    const float a = c.pitch * 3.14159265f / 360.0f, b = c.roll * 3.14159265f / 360.0f;
    const float want[4] = {std::sin(b) * std::cos(a), std::cos(b) * std::sin(a), -std::sin(b) * std::sin(a),
                           std::cos(b) * std::cos(a)};
    const float* got = mats[0].quat;
    const float len = std::sqrt(got[0] * got[0] + got[1] * got[1] + got[2] * got[2] + got[3] * got[3]);
    EXPECT_NEAR(std::fabs(want[0] * got[0] + want[1] * got[1] + want[2] * got[2] + want[3] * got[3]) / len, 1.0f,
                1e-5f)
        << c.name;
    EXPECT_NEAR(mats[0].trans[2], c.mode ? c.height : 0.0f, 1e-4f) << c.name;
  }
  cent->nextState.eType = 0;
  cent->actorFadeMode = 0;
  std::memset(cent->actorFade, 0, sizeof(cent->actorFade));
  Com_SafeClientDObjFree(BODY);
}

// What the vehicles' row hands the controller of a vehicle entity's model.
int32_t g_vehicleAsks = 0;
bool g_vehicleHasRecord = true;
bool vehicleControls(int32_t, const ClientEntity*, CgVehicleControl* out) {
  ++g_vehicleAsks;
  if (!g_vehicleHasRecord) return false;
  *out = CgVehicleControl{};
  out->bodyBone = out->turretBone = out->barrelBone = CG_NO_BONE;
  std::memset(out->wheelBones, CG_NO_BONE, sizeof(out->wheelBones));
  std::memset(out->linkBones, CG_NO_BONE, sizeof(out->linkBones));
  out->tiltBone = 2;
  out->suspensionHeight = 10.0f;
  out->wheelBones[0] = 3;
  out->wheelCompression[0] = 0;  // 10 up
  return true;
}

// The client game's skeleton pass of a vehicle entity's model takes the
// vehicle's values from the vehicles' row: the tilt bone corrects the
// entity's 30-degree pitch by 20 and the wheel rises by its travel. Other
// entity types never ask the row; without a row or a record the model keeps
// its base pose.
TEST_F(SkeletonPass, AVehicleEntitysModelTiltsAndMovesItsWheelsFromTheVehiclesValues) {
  XModel* m = models.model("vehicle", {"tag_origin", "tag_body", "tag_mobile_cover_upright", "tag_wheel_front_left"},
                           1, {1, 2, 3});
  const float wheelAt[3] = {40.0f, 20.0f, 0.0f};
  XModelBuilder::setLocalPose(m, 3, wheelAt);
  XModelBuilder::computeBasePose(m);
  constexpr int32_t VEHICLE = 61;
  DObjModelEntry entry{m, 0, 0};
  DObj* obj = Com_ClientDObjCreate(&entry, 1, nullptr, VEHICLE);
  ASSERT_NE(obj, nullptr);
  ClientEntity* cent = CG_GetEntity(VEHICLE);
  cent->lerpAngles[0] = 30.0f;
  CgVehicleHooks row{};
  row.pose = vehicleControls;
  struct Case {
    const char* name;
    uint8_t type;
    bool row, record;
    int32_t asks;
    bool controlled;
  };
  const Case cases[] = {
      {"a vehicle", CG_CONTROLLED_VEHICLE, true, true, 1, true},
      {"a vehicle corpse", CG_CONTROLLED_VEHICLE_CORPSE, true, true, 1, true},
      {"a vehicle without a record", CG_CONTROLLED_VEHICLE, true, false, 1, false},
      {"no vehicles installed", CG_CONTROLLED_VEHICLE, false, true, 0, false},
      {"another type", 13, true, true, 0, false},
  };
  for (const Case& c : cases) {
    CG_SetVehicleHooks(c.row ? &row : nullptr);
    g_vehicleAsks = 0;
    g_vehicleHasRecord = c.record;
    cent->nextState.eType = c.type;
    CgTestSkelScratch::nextFrame();
    uint32_t all[DOBJ_BONE_MASK_WORDS] = {};
    all[0] = 0xF0000000u;
    const DObjAnimMat* mats = CG_DObjCalcSkel(nullptr, obj, all);
    ASSERT_NE(mats, nullptr) << c.name;
    EXPECT_EQ(g_vehicleAsks, c.asks) << c.name;
    const float tilt[3] = {c.controlled ? -20.0f : 0.0f, 0.0f, 0.0f};
    float q[4];
    AnglesToQuatScalar(q, tilt);
    // A controlled model without a tree is placed in the world: its bones
    // are read back in model space.
    EXPECT_EQ(DObjSkelGetPlacementOffset(obj, nullptr), c.controlled) << c.name;
    DObjAnimMat tiltBone, wheel;
    DObjSkelBoneToModel(obj, &mats[2], &tiltBone);
    DObjSkelBoneToModel(obj, &mats[3], &wheel);
    const float* got = tiltBone.quat;
    EXPECT_NEAR(std::fabs(q[0] * got[0] + q[1] * got[1] + q[2] * got[2] + q[3] * got[3]), 1.0f, 1e-5f) << c.name;
    EXPECT_NEAR(wheel.trans[0], 40.0f, 1e-4f) << c.name;
    EXPECT_NEAR(wheel.trans[2], c.controlled ? 10.0f : 0.0f, 1e-4f) << c.name;
  }
  CG_SetVehicleHooks(nullptr);
  cent->nextState.eType = 0;
  cent->lerpAngles[0] = 0.0f;
  Com_SafeClientDObjFree(VEHICLE);
}

}  // namespace
