// The model services the renderer's pose code reaches through its record:
// used bones without the hidden ones, the bone count and boxes, the pose
// computed into the instance's buffer and found again as already computed,
// a level's surfaces and the hidden-part bits.
#include <gtest/gtest.h>

#include <vector>

#include "anim/dobj_render_services.h"
#include "anim_pose_env.h"
#include "renderer/back/material/r_model_services.h"

namespace {

using namespace pose_env;

class RenderServices : public PoseTest {
 protected:
  void SetUp() override {
    PoseTest::SetUp();
    DObj_InstallRenderServices();
    s = R_GetModelServices();
  }
  void TearDown() override {
    R_SetModelServices(nullptr);
    PoseTest::TearDown();
  }
  const RModelServices* s = nullptr;
};

constexpr uint32_t bit(int32_t b) { return 0x80000000u >> (b & 31); }

TEST_F(RenderServices, UsedBonesLeaveHiddenOnesOutAndThePoseIsFoundAgain) {
  makeObj({body});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->boneCount(&obj), 3);
  uint32_t used[R_MODEL_BONE_MASK_WORDS];
  s->usedBones(&obj, used);
  EXPECT_EQ(used[0], bit(0) | bit(SPINE) | bit(HEAD));
  uint32_t hide[DOBJ_BONE_MASK_WORDS] = {bit(HEAD)};
  DObjSetHidePartBits(&obj, hide);
  s->usedBones(&obj, used);
  EXPECT_EQ(used[0], bit(0) | bit(SPINE));
  uint32_t hidden[R_MODEL_BONE_MASK_WORDS];
  s->hidePartBits(&obj, hidden);
  EXPECT_EQ(hidden[0], bit(HEAD));
  // Not computed yet: nothing to find; computed: the instance's buffer.
  EXPECT_EQ(s->computedPose(&obj, used), nullptr);
  s->lockSkeleton(&obj);
  const float* pose = s->computePose(&obj, used);
  s->unlockSkeleton(&obj);
  ASSERT_EQ(pose, reinterpret_cast<const float*>(skel.data()));
  EXPECT_EQ(s->computedPose(&obj, used), pose);
  // Boxes: the models carry no hit volumes, so every box is empty.
  std::vector<float> boxes(6 * 3, 7.0f);
  s->boneBoxes(&obj, boxes.data());
  for (float f : boxes) EXPECT_EQ(f, 0.0f);
  // The pose hold is the instance's lock: taken and given back.
  s->usePose(&obj);
  s->releasePose(&obj);
  s->lockSkeleton(&obj);
  s->unlockSkeleton(&obj);
  // A level's surfaces as the model code answers them.
  const XSurface* surfaces = nullptr;
  const XSurface* expected = nullptr;
  EXPECT_EQ(s->lodSurfaces(body, &surfaces, 0), XModelGetLodSurfaces(body, &expected, 0));
  EXPECT_EQ(surfaces, expected);
}

TEST_F(RenderServices, AnInstanceWithoutABufferHasNoPose) {
  std::vector<DObjModelEntry> entries{{body, 0, 0}};
  DObj bare{};
  DObjCreate(entries.data(), 1, nullptr, &bare, 0);
  uint32_t mask[R_MODEL_BONE_MASK_WORDS] = {bit(0)};
  EXPECT_EQ(s->computePose(&bare, mask), nullptr);
  EXPECT_EQ(s->computedPose(&bare, mask), nullptr);
  DObjFree(&bare);
}

}  // namespace
