// Hit-volume traces of a posed DObj: a chain of bones along +x, each with a
// 4-unit box when the test gives it one, traced along the x axis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "anim/dobj_skel.h"
#include "anim/xmodel_fields.h"
#include "anim/xmodel_trace.h"
#include "anim_test_env.h"

namespace {

class DObjTraceTest : public AnimTest {
 protected:
  static constexpr int32_t BONES = 5;

  void SetUp() override {
    AnimTest::SetUp();
    body = b.model("body", {"root", "b1", "b2", "b3", "b4"});
    for (uint32_t i = 0; i < 256; ++i) modes[i] = 2;
  }
  void TearDown() override {
    DObjFree(&obj);
    AnimTest::TearDown();
  }

  // The DObj with every bone at (10 * bone, 0, 0), unrotated.
  void pose() {
    create(&obj, {body});
    mats.assign(64, DObjAnimMat{{0, 0, 0, 1}, {0, 0, 0}, 2.0f});
    for (int32_t i = 0; i < BONES; ++i) mats[i].trans[0] = 10.0f * float(i);
    DObjSetSkel(&obj, mats.data(), 1);
  }
  void volume(int32_t bone, uint8_t cls, float half = 2.0f) {
    const float offset[3] = {0, 0, 0};
    const float size[3] = {half, half, half};
    b.setHitVolume(body, bone, offset, size, cls);
  }
  DObjTraceResult trace(const float* start, const float* end, float fraction = 1.0f) {
    DObjTraceResult r{};
    r.fraction = fraction;
    DObjTraceBoneVolumes(&obj, start, end, modes, &r);
    return r;
  }
  DObjTraceResult alongX(float fraction = 1.0f) {
    const float s[3] = {-100, 0, 0}, e[3] = {100, 0, 0};
    return trace(s, e, fraction);
  }

  XModel* body = nullptr;
  DObj obj{};
  std::vector<DObjAnimMat> mats;
  uint8_t modes[256];
};

// Bone 2 (class 3) is entered at 0.59, bone 4 (class 5) at 0.69.
TEST_F(DObjTraceTest, AHigherModeWinsWhenEnteredBeforeTheEntryLimit) {
  volume(2, 3);
  volume(4, 5);
  modes[3] = 3;
  modes[5] = 5;
  pose();
  struct Case {
    float limit;
    uint8_t part;
    float fraction;
  };
  for (const Case& c : {Case{1.0f, 4, 0.69f}, Case{0.65f, 2, 0.59f}}) {
    SCOPED_TRACE(c.limit);
    const DObjTraceResult r = alongX(c.limit);
    EXPECT_EQ(r.partIndex, c.part);
    EXPECT_NEAR(r.fraction, c.fraction, 1e-6f);
    EXPECT_EQ(r.partName, body->boneNames[c.part]);
    EXPECT_EQ(r.normal[0], -1.0f);
  }
}

TEST_F(DObjTraceTest, OfEqualModesTheNearerWins) {
  volume(2, 3);
  volume(4, 3);
  modes[3] = 3;
  pose();
  EXPECT_EQ(alongX().partIndex, 2);
  // Backwards the later bone is the nearer one.
  const float s[3] = {100, 0, 0}, e[3] = {-100, 0, 0};
  EXPECT_EQ(trace(s, e).partIndex, 4);
}

TEST_F(DObjTraceTest, Mode1TakesTheClassOfTheNearestAncestorWithAnother) {
  volume(4, 9);
  modes[7] = 4;
  modes[9] = 1;
  body->partClassification[1] = 7;
  body->partClassification[2] = 9;
  body->partClassification[3] = 9;
  pose();
  const DObjTraceResult r = alongX();
  EXPECT_EQ(r.partIndex, 4);
  EXPECT_EQ(r.partClass, 7);
  // A root bone of mode 1 without an attach bone is class 0.
  body->partClassification[1] = 9;
  body->partClassification[0] = 9;
  modes[0] = 6;
  EXPECT_EQ(alongX().partClass, 0);
}

// 202 is hit like a priority-2 bone but leaves the best at 2, so a mode-3
// bone further on still replaces it; a mode-3 bone in its place would not.
TEST_F(DObjTraceTest, Mode202NeverRaisesTheBest) {
  volume(2, 10);
  volume(4, 11);
  modes[11] = 3;
  struct Case {
    uint8_t firstMode;
    uint8_t part;
  };
  for (const Case& c : {Case{202, 4}, Case{3, 2}, Case{2, 4}}) {
    SCOPED_TRACE(int(c.firstMode));
    modes[10] = c.firstMode;
    DObjFree(&obj);
    pose();
    EXPECT_EQ(alongX().partIndex, c.part);
  }
  // A mode below 2 is never tested.
  modes[10] = 0;
  modes[11] = 0;
  EXPECT_EQ(alongX().partIndex, DOBJ_TRACE_NO_PART);
}

TEST_F(DObjTraceTest, AStartInsideABoxHitsOnlyWhenHeadingForTheOrigin) {
  volume(2, 0, 5.0f);
  pose();
  const float inside[3] = {20, 1, 0};
  const float away[3] = {100, 1, 0};
  DObjTraceResult r = trace(inside, away);
  EXPECT_EQ(r.partIndex, DOBJ_TRACE_NO_PART);
  EXPECT_EQ(r.fraction, 1.0f);
  const float toward[3] = {-50, 1, 0};
  r = trace(inside, toward);
  EXPECT_EQ(r.partIndex, 2);
  EXPECT_EQ(r.fraction, 0.0f);
  EXPECT_NEAR(r.normal[0], 20.0f / std::sqrt(401.0f), 1e-6f);
  EXPECT_NEAR(r.normal[1], 1.0f / std::sqrt(401.0f), 1e-6f);
  EXPECT_EQ(r.normal[2], 0.0f);
}

TEST_F(DObjTraceTest, HiddenBonesIgnoredModelsAndMissingPosesAreNotHit) {
  volume(2, 0);
  pose();
  const float down[3] = {20, 0, 50}, up[3] = {20, 0, -50};
  DObjTraceResult r = trace(down, up);
  ASSERT_EQ(r.partIndex, 2);
  EXPECT_NEAR(r.fraction, 0.48f, 1e-6f);
  EXPECT_EQ(r.normal[2], 1.0f);
  obj.hidePartBits[0] = 0x80000000u >> 2;
  EXPECT_EQ(trace(down, up).partIndex, DOBJ_TRACE_NO_PART);
  obj.hidePartBits[0] = 0;
  obj.ignoreCollision = 1;
  EXPECT_EQ(trace(down, up).partIndex, DOBJ_TRACE_NO_PART);
  obj.ignoreCollision = 0;
  DObjSetSkel(&obj, nullptr, 2);
  EXPECT_EQ(trace(down, up).partIndex, DOBJ_TRACE_NO_PART);
}

// A bone turned a quarter about z: its box's y face looks down -x.
TEST_F(DObjTraceTest, TheNormalIsTheHitAxisOfTheBoneRotation) {
  const float offset[3] = {0, 0, 0}, size[3] = {1, 4, 1};
  b.setHitVolume(body, 2, offset, size, 0);
  pose();
  const float h = std::sqrt(0.5f);
  mats[2].quat[2] = h;
  mats[2].quat[3] = h;
  const DObjTraceResult r = alongX();
  ASSERT_EQ(r.partIndex, 2);
  EXPECT_NEAR(r.fraction, (100.0f + 16.0f) / 200.0f, 1e-6f) << "the 4-unit half extent lies along x now";
  EXPECT_NEAR(r.normal[0], -1.0f, 1e-6f);
  EXPECT_NEAR(r.normal[1], 0.0f, 1e-6f);
}

TEST_F(DObjTraceTest, WithoutACollisionLodTheSurfaceTraceAnswersMinusOne) {
  pose();
  body->pad_0x201[0] = 0xFF;
  EXPECT_EQ(XModelGetCollLod(body), -1);
  DObjTraceResult r{};
  r.fraction = 0.75f;
  const float s[3] = {-100, 0, 0}, e[3] = {100, 0, 0};
  EXPECT_EQ(DObjTraceModelSurfaces(&obj, 0, 0, &r, mats.data(), s, e, 0xFFFFFFFFu), -1);
  EXPECT_EQ(r.fraction, 0.75f);
}

TEST_F(DObjTraceTest, BoneVolumeBoundsInTheBasePose) {
  pose();
  float bounds[6];
  DObjGetBoneVolumeBounds(&obj, bounds);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(bounds[i], 0.0f);
    EXPECT_EQ(bounds[3 + i], -131072.0f);
  }
  const float offset[3] = {1, 0, 0}, size[3] = {1, 2, 3};
  b.setHitVolume(body, 0, offset, size, 0);
  b.setHitVolume(body, 2, offset, size, 0);
  // Bone 2's base pose: at (10, 0, 0), turned a quarter about z.
  DObjAnimMat* base = reinterpret_cast<DObjAnimMat*>(body->baseMat);
  base[2].trans[0] = 10.0f;
  base[2].quat[2] = std::sqrt(0.5f);
  base[2].quat[3] = std::sqrt(0.5f);
  DObjGetBoneVolumeBounds(&obj, bounds);
  // Bone 0: x 0..2, y -2..2, z -3..3; bone 2: centre (10, 1, 0), x 8..12, y 0..2.
  EXPECT_NEAR(bounds[0], 6.0f, 1e-5f);
  EXPECT_NEAR(bounds[3], 6.0f, 1e-5f);
  EXPECT_NEAR(bounds[1], 0.0f, 1e-5f);
  EXPECT_NEAR(bounds[4], 2.0f, 1e-5f);
  EXPECT_NEAR(bounds[5], 3.0f, 1e-5f);
  // A hidden bone is left out.
  obj.hidePartBits[0] = 0x80000000u >> 2;
  DObjGetBoneVolumeBounds(&obj, bounds);
  EXPECT_NEAR(bounds[0], 1.0f, 1e-5f);
  EXPECT_NEAR(bounds[3], 1.0f, 1e-5f);
}

TEST_F(DObjTraceTest, HitBoneBitsHoldTheVolumesAndTheirAncestors) {
  volume(3, 0);
  pose();
  uint32_t mask[DOBJ_BONE_MASK_WORDS];
  DObjGetHitBoneBits(&obj, mask);
  EXPECT_EQ(mask[0], 0xF0000000u) << "bones 0-3";
  const XBoneInfo* infos[BONES];
  DObjGetBoneInfos(&obj, infos);
  EXPECT_EQ(infos[3]->halfSize[0], 2.0f);
  EXPECT_EQ(infos[0]->radiusSq, 0.0f);
}

TEST_F(DObjTraceTest, SurfaceBoneBitsFollowTheContentsAndHiddenBones) {
  XModelBuilder::setContents(body, 0x10);
  b.setCollSurfs(body, {XModelBounds{}, XModelBounds{}});
  // The builder puts them on bone 0; move them to bones 2 and 4.
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t bone = 2 + 2 * i;
    std::memcpy(body->entries208 + i * sizeof(XModelCollSurf) + offsetof(XModelCollSurf, boneIdx), &bone, 4);
  }
  pose();
  uint32_t mask[DOBJ_BONE_MASK_WORDS];
  DObjGetSurfaceBoneBits(&obj, 0x10, mask);
  EXPECT_EQ(mask[0], 0xF8000000u) << "bones 2 and 4 with their ancestors";
  obj.hidePartBits[0] = 0x80000000u >> 4;
  DObjGetSurfaceBoneBits(&obj, 0x10, mask);
  EXPECT_EQ(mask[0], 0xE0000000u);
  DObjGetSurfaceBoneBits(&obj, 0x01, mask);
  EXPECT_EQ(mask[0], 0u) << "other contents";
}

}  // namespace
