// The per-frame pose guard on the calling thread: the states it moves
// through, the answers of later callers with and without the wait flag,
// the bounds against the brute-force box of the transformed bone boxes,
// and the shadow pose's use and release hooks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "pose_fixture.h"
#include "skinning_fixture.h"

namespace {

// Each test gets a fresh model, state word and instance. The services table is a member because
// R_SetModelServices is given its address, so it has to live until TearDown puts the earlier table
// back.
class ModelPose : public ::testing::Test {
 protected:
  void SetUp() override {
    g_testPoseModel = &model;
    before = R_GetModelServices();
    services = TestPoseServices();
    R_SetModelServices(&services);
    R_SetModelPoseOriginOffset(nullptr);
    inst = GfxModelPoseInstance{TestPoseObj(), &state, {}, {}, nullptr};
  }
  void TearDown() override {
    R_SetModelServices(before);
    R_SetModelPoseOriginOffset(nullptr);
    g_testPoseModel = nullptr;
  }
  // n bones, every one in the mask, random poses and boxes.
  void randomModel(int32_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    model.bones = n;
    // Eight floats a bone pose and six a bone box. A box is its centre in floats 0-2 and its half
    // size in 3-5.
    model.pose.assign(8 * size_t(n), 0.0f);
    model.boxes.assign(6 * size_t(n), 0.0f);
    for (int32_t b = 0; b < n; ++b) {
      TestRandomPose(rng, &model.pose[8 * b], 30.0f);
      for (int c = 0; c < 3; ++c) {
        model.boxes[6 * b + c] = 2.0f * u(rng);
        // A half size of at least 0.1, so no box is flat or turned inside out.
        model.boxes[6 * b + 3 + c] = 0.1f + std::fabs(u(rng));
      }
      // Bone 0 is the top bit of word 0; bone 33 is 0x40000000 in word 1. Bits are only added
      // here, which is why a test that builds several models calls model.reset() before each.
      model.mask[b >> 5] |= 0x80000000u >> (b & 31);
    }
  }
  TestPoseModel model;
  RModelServices services{};
  const RModelServices* before = nullptr;
  std::atomic<uint32_t> state{0};
  GfxModelPoseInstance inst{};
};

TEST_F(ModelPose, FirstCallerComputesLaterCallersWaitOrGoWithout) {
  randomModel(3, 1);
  DObj* obj = nullptr;
  const float* pose = R_PrepareModelPose(&inst, &obj, false);
  EXPECT_EQ(pose, model.pose.data());
  EXPECT_EQ(obj, TestPoseObj());
  EXPECT_EQ(state.load(), R_SKIN_STATE_POSED);
  EXPECT_EQ(model.locks.load(), 1);
  EXPECT_EQ(model.unlocks.load(), 1);
  // Cleared so that the next check shows the refused call handed out no instance; the pointer from
  // the first call would hide that.
  obj = nullptr;
  EXPECT_EQ(R_PrepareModelPose(&inst, &obj, false), nullptr) << "no wait flag: none";
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(R_PrepareModelPose(&inst, &obj, true), model.pose.data());
  EXPECT_EQ(obj, TestPoseObj());
  EXPECT_EQ(model.computed.load(), 1);
  // The next frame's reset: computed again.
  state = R_SKIN_STATE_NONE;
  EXPECT_EQ(R_PrepareModelPose(&inst, &obj, true), model.pose.data());
  EXPECT_EQ(model.computed.load(), 2);
}

// Two ways to NO_POSE. An empty mask ends before the pose is asked for (computed 0); a failing
// pose is asked for once (computed 1).
TEST_F(ModelPose, NoMaskOrNoPoseLeavesTheInstanceWithoutOne) {
  struct Case {
    const char* name;
    bool emptyMask, poseFails;
    int computed;
  };
  for (const Case& c : {Case{"empty mask", true, false, 0}, Case{"no pose", false, true, 1}}) {
    SCOPED_TRACE(c.name);
    model.reset();
    randomModel(2, 3);
    if (c.emptyMask) std::memset(model.mask, 0, sizeof(model.mask));
    model.poseFails = c.poseFails;
    state = R_SKIN_STATE_NONE;
    DObj* obj = nullptr;
    EXPECT_EQ(R_PrepareModelPose(&inst, &obj, true), nullptr);
    EXPECT_EQ(obj, TestPoseObj()) << "the computing caller gets the instance";
    EXPECT_EQ(state.load(), R_SKIN_STATE_NO_POSE);
    EXPECT_EQ(model.computed.load(), c.computed);
    // Whatever was locked must be unlocked on the failing paths too.
    EXPECT_EQ(model.locks.load(), model.unlocks.load());
    obj = nullptr;
    EXPECT_EQ(R_PrepareModelPose(&inst, &obj, true), nullptr) << "state 4: none, even waiting";
    EXPECT_EQ(obj, nullptr);
  }
}

TEST_F(ModelPose, BoundsAreTheBoxOfTheTransformedBoneBoxes) {
  for (uint32_t seed = 0; seed < 20; ++seed) {
    SCOPED_TRACE(seed);
    model.reset();
    // Seed 0 gives 1 bone, seed 1 gives 8 and seed 17 gives 1 + 119 % 40 = 40, so some models
    // reach into the second mask word.
    randomModel(1 + int32_t(seed * 7 % 40), seed);
    // Some bones out of the mask: their boxes do not count.
    model.mask[0] &= ~0x50000000u;
    // The bits cleared above are bones 1 and 3. Bone 0 stays in for each model, so there is always
    // a box to bound.
    if (model.bones == 1) model.mask[0] = 0x80000000u;
    const float offset[3] = {100.0f, -50.0f, 7.0f};
    R_SetModelPoseOriginOffset(offset);
    state = R_SKIN_STATE_NONE;
    ASSERT_NE(R_PrepareModelPose(&inst, nullptr, false), nullptr);
    // The limits start inside out, so the first corner replaces them.
    double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
    for (int32_t b = 0; b < model.bones; ++b) {
      if (!(model.mask[b >> 5] & (0x80000000u >> (b & 31)))) continue;
      const float* p = &model.pose[8 * b];
      const TestMat4 m = TestPoseMatrix(p);
      const float* box = &model.boxes[6 * b];
      for (int corner = 0; corner < 8; ++corner) {
        double v[3];
        // Bit c of the corner number picks the side on axis c: corner 5 is +x, -y, +z.
        for (int c = 0; c < 3; ++c) v[c] = box[c] + ((corner >> c) & 1 ? box[3 + c] : -box[3 + c]);
        for (int j = 0; j < 3; ++j) {
          // Row vectors: rows 0-2 of the matrix are the bone's axes and row 3 its translation. The
          // origin offset is added after the transform, so it is not rotated.
          const double w = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j] + m[3][j] + offset[j];
          lo[j] = std::min(lo[j], w);
          hi[j] = std::max(hi[j], w);
        }
      }
    }
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(inst.boundsCentre[c], (lo[c] + hi[c]) / 2, 1e-3);
      EXPECT_NEAR(inst.boundsHalfSize[c], (hi[c] - lo[c]) / 2, 1e-3);
    }
  }
}

TEST_F(ModelPose, MergingIntoAnEmptyBoxTakesTheBoxWhole) {
  float centre[3] = {0, 0, 0};
  float half[3] = {R_EMPTY_BOX_HALF_EXTENT, R_EMPTY_BOX_HALF_EXTENT, R_EMPTY_BOX_HALF_EXTENT};
  const float c1[3] = {5, -3, 2}, h1[3] = {1, 2, 3};
  R_MergeBoneBox(centre, half, c1, h1);
  for (int c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(centre[c], c1[c]);
    EXPECT_FLOAT_EQ(half[c], h1[c]);
  }
  // A box inside changes nothing; one beside grows it to cover both.
  const float inside[3] = {5, -3, 2}, small[3] = {0.5f, 0.5f, 0.5f};
  R_MergeBoneBox(centre, half, inside, small);
  for (int c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(centre[c], c1[c]);
    EXPECT_FLOAT_EQ(half[c], h1[c]);
  }
  const float beside[3] = {10, -3, 2}, one[3] = {1, 1, 1};
  R_MergeBoneBox(centre, half, beside, one);
  // Along x the boxes span 4..6 and 9..11. Together that is 4..11: centre 7.5, half size 3.5.
  EXPECT_FLOAT_EQ(centre[0], 7.5f);
  EXPECT_FLOAT_EQ(half[0], 3.5f);
}

// What the callback saw: how often it ran and the pose of its last call. The test passes its
// address as the context.
struct ShadowAdds {
  int calls = 0;
  const float* pose = nullptr;
};
void addShadowSurfaces(void* context, DObj*, const float* pose) {
  auto* a = static_cast<ShadowAdds*>(context);
  ++a->calls;
  a->pose = pose;
}

// The callback runs only when there is a pose. A failed computation calls the release hook once
// instead, and a later call in the same frame neither computes nor releases again.
TEST_F(ModelPose, ShadowPoseUsesThePoseOrReleasesAFailedOne) {
  randomModel(2, 9);
  ShadowAdds adds;
  R_PrepareEntityShadowPose(&inst, addShadowSurfaces, &adds);
  EXPECT_EQ(adds.calls, 1);
  EXPECT_EQ(adds.pose, model.pose.data());
  EXPECT_EQ(model.used.load(), 1);
  EXPECT_EQ(model.released.load(), 0);
  // Posed already: the same pose, used again.
  R_PrepareEntityShadowPose(&inst, addShadowSurfaces, &adds);
  EXPECT_EQ(adds.calls, 2);
  EXPECT_EQ(model.computed.load(), 1);

  // A computation that fails hands the instance back; once the state is 4
  // nothing more is asked.
  state = R_SKIN_STATE_NONE;
  model.poseFails = true;
  R_PrepareEntityShadowPose(&inst, addShadowSurfaces, &adds);
  EXPECT_EQ(adds.calls, 2);
  EXPECT_EQ(model.released.load(), 1);
  R_PrepareEntityShadowPose(&inst, addShadowSurfaces, &adds);
  EXPECT_EQ(model.released.load(), 1);
  EXPECT_EQ(model.computed.load(), 2);
}

}  // namespace
