// Physics bones of animated models: a DObj's record and its bodies, the
// first update's teleport and 17 ms step, write-back with the bones that
// follow, the 100-unit leash of kinematic bodies, the limits, and pushes.
#include <cmath>
#include <vector>

#include "anim/dobj.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_view_weapon.h"
#include "database/records/db_records.h"
#include "physics/engine/phys_bones.h"
#include "phys_test_env.h"

namespace {

// Joint definition words: type in word 2, parameters in words 3-8.
struct TestJoint {
  uint32_t word[10];
};

struct TestModel {
  XModel model;
  std::vector<uint8_t> parents;
  std::vector<XModelPhysBone> bones;
  std::vector<uint8_t> info;
};

class PhysBonesTest : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    Phys_CreateClientWorlds();
    std::memset(&spherical_, 0, sizeof(spherical_));
  }
  void TearDown() override {
    DObjPhysics_Free(&obj_);
    Phys_DestroyClientWorlds();
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    setRenderOrigin(zero);
    PhysTest::TearDown();
  }

  // The render origin is the published view's skeleton offset.
  static void setRenderOrigin(const float* origin) {
    std::memcpy(CG_GetClientGameState(0)->refdef.skeletonOffset, origin, 3 * sizeof(float));
  }

  // A chain of `count` bones, each the child of the one before; physics
  // bones on the first `phys` of them, the first kinematic, each later one
  // dynamic and jointed to the one before.
  void makeChain(int32_t count, int32_t phys, const void* joint) {
    std::memset(&m_.model, 0, sizeof(m_.model));
    m_.model.name = "chain";
    m_.model.numBones = static_cast<uint8_t>(count);
    m_.model.numRootBones = 1;
    m_.parents.assign(static_cast<size_t>(count), 1);
    m_.model.parentList = m_.parents.data();
    m_.info.assign(28 * static_cast<size_t>(count), 0);
    m_.model.boneInfo = m_.info.data();
    m_.bones.assign(static_cast<size_t>(phys), XModelPhysBone{});
    for (int32_t i = 0; i < phys; ++i) {
      XModelPhysBone& b = m_.bones[i];
      b.preset = preset_;
      b.kinematicWeight = i == 0 ? 1.0f : 0.0f;
      b.bone = static_cast<uint8_t>(i);
      b.parent = i == 0 ? DOBJ_PHYS_NONE : static_cast<uint8_t>(i - 1);
      b.joint = i == 0 ? nullptr : joint;
    }
    m_.model.numPhysParts = static_cast<uint8_t>(phys);
    m_.model.physParts = reinterpret_cast<XModelPhysPart*>(m_.bones.data());
    modelList_[0] = &m_.model;
    modelList_[1] = nullptr;  // the attach byte area
    std::memset(&obj_, 0, sizeof(obj_));
    obj_.numModels = 1;
    obj_.numBones = static_cast<uint8_t>(count);
    obj_.models = modelList_;
    mats_.assign(static_cast<size_t>(count), DObjAnimMat{{0, 0, 0, 1}, {0, 0, 0}, 2.0f});
    for (int32_t i = 0; i < count; ++i) mats_[i].trans[2] = 100.0f - 10.0f * static_cast<float>(i);
    obj_.skel.mat = mats_.data();
  }
  void chain() {
    preset_ = preset(2.0f);
    makeChain(3, 2, &spherical_);
    DObjPhysics_Create(&obj_);
    ASSERT_TRUE(DObj_HasPhysicsObjects(&obj_));
  }
  PhysWorldId world() const { return PHYS_ID_MODEL_FIRST + obj_.physBones->slot; }
  PhysObjHandle bodyOf(int32_t i) const { return obj_.physBones->body[i]; }
  void position(int32_t i, float* out) const { Phys_ObjGetPosition(world(), bodyOf(i), out); }

  const PhysPreset* preset_ = nullptr;
  TestJoint spherical_;
  TestModel m_;
  XModel* modelList_[2];
  DObj obj_;
  std::vector<DObjAnimMat> mats_;
};

TEST_F(PhysBonesTest, ACreatedRecordHasOneBodyPerPhysicsBoneAndTheMasks) {
  chain();
  const DObjPhysBones* r = obj_.physBones;
  EXPECT_EQ(r->count, 2);
  EXPECT_TRUE(Phys_ObjIsKinematic(world(), bodyOf(0)));
  EXPECT_FALSE(Phys_ObjIsKinematic(world(), bodyOf(1)));
  EXPECT_NE(r->joint[1], 0u);
  EXPECT_EQ(r->joint[0], 0u);
  uint32_t mask[8];
  ASSERT_TRUE(DObjPhysics_GetBoneMask(&obj_, mask));
  // Bones 0 (kinematic), 1 (dynamic) and 2 (follows bone 1).
  EXPECT_EQ(mask[0], 0xE0000000u);
  EXPECT_EQ(r->followerOfBone[2], 1);
  EXPECT_EQ(r->followerOfBone[1], DOBJ_PHYS_NONE);
  // No collmap and no bone bounds: the unit-sphere-like inertia, no fixtures.
  float inertia[9];
  Phys_ObjGetInertia(world(), bodyOf(1), inertia);
  EXPECT_NEAR(inertia[0], 2.0f * 2.0f / 3.0f, 1e-4f);
  EXPECT_NEAR(inertia[4], 2.0f * 2.0f / 3.0f, 1e-4f);
  EXPECT_EQ(body(bodyOf(1))->firstFixture, -1);
}

TEST_F(PhysBonesTest, TheFirstUpdateTeleportsToThePoseAndStepsSeventeenMilliseconds) {
  chain();
  const float origin[3] = {10.0f, 0.0f, 0.0f};
  setRenderOrigin(origin);
  DObjPhysics_AdvanceTime(1000);
  mats_[0].trans[0] = mats_[1].trans[0] = 5.0f;  // the animated pose moved since creation
  DObjPhysics_Update(&obj_);
  EXPECT_EQ(Phys_GetPrevTime(world()), 983);
  EXPECT_EQ(Phys_GetCurTime(world()), 1000);
  float p[3];
  position(0, p);
  EXPECT_NEAR(p[0], 15.0f, 1e-3f);
  EXPECT_NEAR(p[2], 100.0f, 1e-3f);
  // The simulated bone is written back relative to the render origin, and
  // its follower moves with it.
  EXPECT_NEAR(mats_[1].trans[0], 5.0f, 1.0f);
  EXPECT_NEAR(mats_[1].trans[2], 90.0f, 1.0f);
  EXPECT_NEAR(mats_[2].trans[2] - mats_[1].trans[2], -10.0f, 0.05f);
}

// Each stepping update keeps the local player's body in the client's
// physics world up to date.
int32_t g_playerBodyUpdates;

TEST_F(PhysBonesTest, AStepKeepsThePlayersBodyInTheClientWorld) {
  CgEntityPhysicsHooks physics{};
  physics.playerBody = [](int32_t entityNum, const float*, const float*, int32_t, uint32_t contents) {
    EXPECT_EQ(entityNum, 0);
    EXPECT_EQ(contents, CG_PLAYER_BODY_CONTENTS);
    ++g_playerBodyUpdates;
  };
  CG_SetEntityPhysicsHooks(&physics);
  static const CgClientHooks connected = [] {
    CgClientHooks h{};
    h.localClientConnected = [](int32_t n) { return n == 0; };
    return h;
  }();
  CG_SetClientHooks(&connected);
  g_playerBodyUpdates = 0;
  chain();
  DObjPhysics_AdvanceTime(100);
  DObjPhysics_Update(&obj_);
  EXPECT_EQ(g_playerBodyUpdates, 1);
  DObjPhysics_Update(&obj_);
  EXPECT_EQ(g_playerBodyUpdates, 1) << "no step at the same time";
  DObjPhysics_AdvanceTime(50);
  DObjPhysics_Update(&obj_);
  EXPECT_EQ(g_playerBodyUpdates, 2);
  CG_SetClientHooks(nullptr);
  CG_SetEntityPhysicsHooks(nullptr);
}

TEST_F(PhysBonesTest, AnUpdateAtTheSameTimeOnlyWritesTheBonesBack) {
  chain();
  DObjPhysics_AdvanceTime(100);
  DObjPhysics_Update(&obj_);
  const int32_t steps = stepCount(world());
  float p[3];
  position(1, p);
  mats_[1].trans[0] = 55.0f;  // the animation's pose, overwritten again
  DObjPhysics_Update(&obj_);
  EXPECT_EQ(stepCount(world()), steps);
  EXPECT_NEAR(mats_[1].trans[0], p[0], 1e-3f);
}

TEST_F(PhysBonesTest, AKinematicBodyFarFromItsPoseJumpsToOneHundredUnitsCarryingItsChildren) {
  chain();
  DObjPhysics_AdvanceTime(100);
  DObjPhysics_Update(&obj_);
  float before[3];
  position(1, before);
  mats_[0].trans[0] = 300.0f;
  DObjPhysics_AdvanceTime(50);
  DObjPhysics_Update(&obj_);
  // What is left after the jump is covered by the velocity over the step.
  float v[3];
  Phys_ObjGetLinearVelocity(world(), bodyOf(0), v);
  EXPECT_NEAR(v[0], 100.0f * 1000.0f / 50.0f, 0.5f);
  EXPECT_NEAR(v[2], 0.0f, 1e-3f);
  float after[3];
  position(1, after);
  EXPECT_GT(after[0] - before[0], 190.0f);  // carried by the jump of 200
}

TEST_F(PhysBonesTest, ModelsBeyondTheLimitsGetNoRecord) {
  preset_ = preset(1.0f);
  TestJoint revolute = {};
  revolute.word[2] = 1;
  struct Case {
    const char* name;
    int32_t bones, phys;
    uint32_t axisCode;
    bool expected;
  };
  const Case cases[] = {
      {"sixteen physics bones", 20, 16, 2, true},
      {"seventeen physics bones", 20, 17, 2, false},
      {"axis code 5", 4, 3, 5, true},
      {"axis code 6", 4, 3, 6, false},
  };
  for (const Case& c : cases) {
    revolute.word[3] = c.axisCode;
    makeChain(c.bones, c.phys, &revolute);
    DObjPhysics_Create(&obj_);
    EXPECT_EQ(DObj_HasPhysicsObjects(&obj_), c.expected) << c.name;
    DObjPhysics_Free(&obj_);
  }
}

TEST_F(PhysBonesTest, AnExplosionWithoutDirectionBelowTheMinimumLeavesTheBodyAlone) {
  chain();
  DObjPhysics_AdvanceTime(20);
  DObjPhysics_Update(&obj_);
  PhysPreset* p = const_cast<PhysPreset*>(preset_);
  const float scale = 1.0f;
  std::memcpy(reinterpret_cast<uint8_t*>(p) + 28, &scale, sizeof(scale));  // explosion force scale
  float v0[3];
  Phys_ObjGetLinearVelocity(world(), bodyOf(1), v0);
  float at[3];
  position(1, at);
  const float origin[3] = {at[0] - 10.0f, at[1], at[2]};
  // s = strength x scale x mass = 1 x 1 x 2 inside the inner radius.
  DObjPhysics_Explosion(&obj_, false, origin, 50.0f, 100.0f, PHYS_TEST_ZERO, 1.0f, 1.0f, 0.0f, 0.0f, 3.0f);
  float v[3];
  Phys_ObjGetLinearVelocity(world(), bodyOf(1), v);
  EXPECT_EQ(v[0], v0[0]);
  DObjPhysics_Explosion(&obj_, false, origin, 50.0f, 100.0f, PHYS_TEST_ZERO, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f);
  Phys_ObjGetLinearVelocity(world(), bodyOf(1), v);
  EXPECT_NEAR(v[0] - v0[0], 2.0f / 2.0f, 1e-3f);  // impulse 2 on mass 2, away from the origin
}

TEST_F(PhysBonesTest, ABulletPushesOnlyTheBodyOfTheBoneItHits) {
  chain();
  PhysPreset* p = const_cast<PhysPreset*>(preset_);
  p->bulletForceScale = 1.0f;
  float at[3];
  position(1, at);
  const float dir[3] = {1.0f, 0.0f, 0.0f};
  DObjPhysics_BulletImpact(&obj_, 0, 2, at, dir, 1000.0f);  // a follower bone: no body
  float v[3];
  Phys_ObjGetLinearVelocity(world(), bodyOf(1), v);
  EXPECT_EQ(v[0], 0.0f);
  DObjPhysics_BulletImpact(&obj_, 0, 1, at, dir, 1000.0f);
  Phys_ObjGetLinearVelocity(world(), bodyOf(1), v);
  EXPECT_GT(v[0], 0.0f);
}

TEST_F(PhysBonesTest, FreeingDestroysTheBodiesAndReturnsTheRecord) {
  chain();
  const PhysWorldId w = world();
  const PhysObjHandle b1 = bodyOf(1);
  DObjPhysics_Free(&obj_);
  EXPECT_FALSE(DObj_HasPhysicsObjects(&obj_));
  EXPECT_EQ(body(b1), nullptr);
  EXPECT_EQ(qvWorld_GetBodyCount(lib(w)), 1);  // the ground body
  // The record can be taken again.
  DObjPhysics_Create(&obj_);
  EXPECT_TRUE(DObj_HasPhysicsObjects(&obj_));
}

}  // namespace
