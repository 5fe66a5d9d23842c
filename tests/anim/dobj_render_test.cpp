// What the renderer reads of a DObj: the bone masks out and back, the
// second mask's bit order, the fade and head flags, and the hooks DObjInit
// installs answering from the DObj.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_render.h"
#include "anim_test_env.h"
#include "xmodel_builder.h"
#include "renderer/front/r_scene_ent.h"

namespace {

// Checks what the renderer reads from a DObj, using one 40-bone chain model so that the bone masks
// reach into their second word. The fixture builds the DObj before each test and frees it before
// the base class tears down. The tests write masks, fade and flags, then read them back directly
// or through the installed hooks. The last test needs no DObj: it builds a collision surface and
// gathers the triangles a box query reports through a callback.
class DobjRender : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    body = b.chain("body", "b", 40);
    create(&obj, {body});
  }
  void TearDown() override {
    DObjFree(&obj);
    AnimTest::TearDown();
  }
  XModel* body = nullptr;
  DObj obj{};
};

TEST_F(DobjRender, BoneMasksRoundTripAndEitherSideMayBeAbsent) {
  uint32_t computed[DOBJ_BONE_MASK_WORDS], second[DOBJ_BONE_MASK_WORDS];
  for (int i = 0; i < DOBJ_BONE_MASK_WORDS; ++i) {
    computed[i] = 0x1000u * uint32_t(i + 1);
    second[i] = 0;
  }
  // Masks run from the most significant bit: bone 35 is word 35 / 32 = 1, bit 35 % 32 = 3, so the
  // word is 0x10000000.
  second[1] = 0x80000000u >> 3;  // bone 35
  DObjSetBoneMasks(&obj, computed, second);
  uint32_t outComputed[DOBJ_BONE_MASK_WORDS] = {}, outSecond[DOBJ_BONE_MASK_WORDS] = {};
  DObjGetBoneMasks(&obj, outComputed, outSecond);
  EXPECT_EQ(std::memcmp(outComputed, computed, sizeof(computed)), 0);
  EXPECT_EQ(std::memcmp(outSecond, second, sizeof(second)), 0);
  // Only the second mask written: the first keeps its words.
  uint32_t none[DOBJ_BONE_MASK_WORDS] = {};
  DObjSetBoneMasks(&obj, nullptr, none);
  DObjGetBoneMasks(&obj, outComputed, nullptr);
  EXPECT_EQ(std::memcmp(outComputed, computed, sizeof(computed)), 0);
  DObjSetBoneMasks(&obj, nullptr, second);
  EXPECT_TRUE(DObjIsBoneInSecondMask(&obj, 35));
  EXPECT_FALSE(DObjIsBoneInSecondMask(&obj, 34));
  // Bone 3 has the same bit position as bone 35 but lies in word 0, so a lookup that dropped the
  // word index would fail here.
  EXPECT_FALSE(DObjIsBoneInSecondMask(&obj, 3));
  EXPECT_FALSE(DObjIsBoneInSecondMask(&obj, -1));
  EXPECT_FALSE(DObjIsBoneInSecondMask(&obj, DOBJ_BONE_MASK_WORDS * 32));
}

TEST_F(DobjRender, FadeAndHeadFlags) {
  EXPECT_EQ(DObjGetFadeFlag(&obj), 0);
  EXPECT_FLOAT_EQ(DObjGetFadeValue(&obj), 1.17549435e-38f);
  DObjSetFade(&obj, 0.5f, -1.0f, true);
  EXPECT_NE(DObjGetFadeFlag(&obj), 0);
  // The tolerance is one step of 1/255, so 0.5 may come back as 127/255 (0.498) or 128/255
  // (0.502).
  EXPECT_NEAR(DObjGetFadeValue(&obj), 0.5f, 1.0f / 255.0f);
  EXPECT_FALSE(DObjHasHeadFlag(&obj));
  obj.flags |= DOBJ_FLAG_MODEL_FLAG_100;
  EXPECT_TRUE(DObjHasHeadFlag(&obj));
}

TEST_F(DobjRender, TheRendererHooksAnswerFromTheDObj) {
  const RSceneDObjHooks& h = R_GetSceneDObjHooks();
  ASSERT_NE(h.numModels, nullptr);
  EXPECT_EQ(h.numModels(&obj), 1);
  EXPECT_EQ(h.model(&obj, 0), body);
  EXPECT_FALSE(h.hasTree(&obj));
  EXPECT_FALSE(h.hasPhysics(&obj));
  EXPECT_FLOAT_EQ(h.radius(&obj), DObjGetRadius(&obj));
  obj.flags |= DOBJ_FLAG_MODEL_FLAG_100;
  EXPECT_TRUE(h.hasHeadFlag(&obj));
  float box[6];
  h.bounds(&obj, box);
  EXPECT_GE(box[3], 0.0f);
}

// A row of triangles along x: triangle i spans x = i to i + 1.
std::vector<XModelBuilder::Triangle> row(int32_t n) {
  std::vector<XModelBuilder::Triangle> out;
  for (int32_t i = 0; i < n; ++i) {
    const float x = float(i);
    out.push_back({{{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}}});
  }
  return out;
}

// A stopAfter of 0 sets no limit; otherwise the callback asks to stop once that many triangles are
// recorded.
struct Seen {
  std::vector<float> firstX;
  size_t stopAfter = 0;
};

bool collect(void* context, const XModelTriangleVertex* corners) {
  Seen& s = *static_cast<Seen*>(context);
  // In row() the first corner's x equals the triangle's index, so this one float identifies the
  // triangle.
  s.firstX.push_back(corners[0].position[0]);
  return s.stopAfter == 0 || s.firstX.size() < s.stopAfter;
}

TEST_F(DobjRender, TrianglesInABoxAreTheOnesWhoseBoundsTouchIt) {
  XModelBuilder local;
  XModel* m = local.model("tri_row", {"root"});
  XModelBuilder::CollisionList list;
  list.triangles = row(32);
  list.leafSize = 4;
  const XSurface* surface = local.addCollisionSurface(m, {list});
  // In x the box meets triangles 10 (10 to 11), 11 and 12 (12 to 13); triangle 9 ends at 10 and
  // triangle 13 starts at 13, both outside.
  const float mins[3] = {10.5f, -1, -1}, maxs[3] = {12.5f, 2, 1};
  Seen seen;
  EXPECT_TRUE(XModelSurfaceTrianglesInBox(surface, 0, mins, maxs, collect, &seen));
  // Sorted so that the check does not depend on the order in which triangles are visited.
  std::sort(seen.firstX.begin(), seen.firstX.end());
  EXPECT_EQ(seen.firstX, (std::vector<float>{10, 11, 12})) << "the leaves' other triangles are left out";
  Seen once;
  once.stopAfter = 1;
  EXPECT_FALSE(XModelSurfaceTrianglesInBox(surface, 0, mins, maxs, collect, &once));
  EXPECT_EQ(once.firstX.size(), 1u);
  const float far0[3] = {100, 100, 100}, far1[3] = {101, 101, 101};
  Seen none;
  // The result tells whether the query ran to its end, not whether it found something: an empty
  // box still gives true, a stopping callback false.
  EXPECT_TRUE(XModelSurfaceTrianglesInBox(surface, 0, far0, far1, collect, &none));
  EXPECT_TRUE(none.firstX.empty());
}

}  // namespace
