// The box physics gives an animated model without a collmap: the bounds of
// the hit volumes of its bones that are not hidden, in the pose the frame
// computed (the base pose for bones it did not), and the 50-unit box for a
// model without any volume.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "anim/anim_public.h"
#include "anim/dobj_skel.h"
#include "anim_test_env.h"
#include "core/dvars/dvar.h"
#include "database/records/db_records.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_local.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
#include "physics/library/qv_body.h"

namespace {

constexpr float IDENTITY[4] = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr float ZERO[3] = {0.0f, 0.0f, 0.0f};
constexpr float PHYSICS_SKIN = 0.5f;

class DObjPoseBoundsTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    Dvar_Init();
    Phys_Init();
    Phys_CreateClientWorlds();
    std::memset(&preset, 0, sizeof(preset));
    preset.mass = 10.0f;
    preset.friction = 0.5f;
    preset.contents = 0xFFFFFFFFu;
    preset.bulletForceScale = 1.0f;
    // A chain along x: bone i at (10 i, 0, 0) in the base pose.
    body = b.model("body", {"root", "b1", "b2"});
    DObjAnimMat* base = reinterpret_cast<DObjAnimMat*>(body->baseMat);
    for (int32_t i = 0; i < 3; ++i) base[i].trans[0] = 10.0f * float(i);
  }
  void TearDown() override {
    DObjFree(&obj);
    Phys_Shutdown();
    Dvar_Shutdown();
    AnimTest::TearDown();
  }

  void volume(int32_t bone, float hx, float hy, float hz) {
    const float offset[3] = {0, 0, 0}, half[3] = {hx, hy, hz};
    b.setHitVolume(body, bone, offset, half, 0);
  }
  // The local box of a physics object made for the DObj (the library
  // grows a polytope by its skin, under half a unit).
  qvAABB physicsBox() {
    const PhysObjHandle h = Phys_ObjCreate(PHYS_ID_CLIENT_ENTS, ZERO, IDENTITY, ZERO, &preset);
    Phys_ObjSetDObjCollision(PHYS_ID_CLIENT_ENTS, h, &obj, false);
    const qvAABB box = qvBody_GetLocalBounds(Phys_ToLib(h));
    Phys_ObjDestroy(PHYS_ID_CLIENT_ENTS, h);
    return box;
  }

  PhysPreset preset;
  XModel* body = nullptr;
  DObj obj{};
};

TEST_F(DObjPoseBoundsTest, TheHitVolumesOfTheBasePoseMakeTheBox) {
  volume(0, 2, 3, 4);
  volume(2, 1, 1, 1);
  create(&obj, {body});
  float bounds[6];
  DObjGetPoseBounds(&obj, bounds);
  // x -2 .. 21, y -3 .. 3, z -4 .. 4.
  const float want[6] = {9.5f, 0, 0, 11.5f, 3, 4};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(bounds[i], want[i], 1e-5f) << i;
  const qvAABB box = physicsBox();
  EXPECT_NEAR(qvVec_X(box.lower), -2.0f, PHYSICS_SKIN);
  EXPECT_NEAR(qvVec_X(box.upper), 21.0f, PHYSICS_SKIN);
  EXPECT_NEAR(qvVec_Z(box.upper), 4.0f, PHYSICS_SKIN);
}

TEST_F(DObjPoseBoundsTest, AComputedBoneCountsInItsPoseAndAHiddenBoneNotAtAll) {
  volume(0, 1, 1, 1);
  volume(2, 1, 1, 1);
  create(&obj, {body});
  // The frame computed bone 2 raised 30 and turned a quarter about z, its
  // volume stretched along x.
  volume(2, 5, 1, 1);
  std::vector<DObjAnimMat> mats(DObjGetSkelAllocSize(&obj) / sizeof(DObjAnimMat) + 1);
  DObjSetSkel(&obj, mats.data(), 7);
  uint32_t mask[DOBJ_BONE_MASK_WORDS] = {0xE0000000u};
  DObjCalcBaseSkel(&obj, mask);
  mats[2] = DObjAnimMat{{0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)}, {20.0f, 0.0f, 30.0f}, 2.0f};
  float bounds[6];
  DObjGetPoseBounds(&obj, bounds);
  // Bone 0: -1 .. 1 on every axis; bone 2: x 19 .. 21, y -5 .. 5, z 29 .. 31.
  EXPECT_NEAR(bounds[0], 10.0f, 1e-4f);
  EXPECT_NEAR(bounds[3], 11.0f, 1e-4f);
  EXPECT_NEAR(bounds[4], 5.0f, 1e-4f);
  EXPECT_NEAR(bounds[2], 15.0f, 1e-4f);
  EXPECT_NEAR(bounds[5], 16.0f, 1e-4f);
  EXPECT_NEAR(qvVec_Z(physicsBox().upper), 31.0f, PHYSICS_SKIN);
  // Hiding bone 2 leaves bone 0's box.
  uint32_t hide[DOBJ_BONE_MASK_WORDS] = {0x80000000u >> 2};
  DObjSetHidePartBits(&obj, hide);
  DObjGetPoseBounds(&obj, bounds);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(bounds[i], 0.0f, 1e-5f);
    EXPECT_NEAR(bounds[3 + i], 1.0f, 1e-5f);
  }
  EXPECT_NEAR(qvVec_Z(physicsBox().upper), 1.0f, PHYSICS_SKIN);
}

TEST_F(DObjPoseBoundsTest, AModelWithoutVolumesGetsTheFiftyUnitBox) {
  create(&obj, {body});
  float bounds[6];
  DObjGetPoseBounds(&obj, bounds);
  for (float v : bounds) EXPECT_EQ(v, 0.0f);
  const qvAABB box = physicsBox();
  EXPECT_NEAR(qvVec_X(box.upper), 50.0f, 0.5f);
  EXPECT_NEAR(qvVec_Z(box.lower), -50.0f, 0.5f);
}

}  // namespace
