// The readers of a frame skeleton whose roots a controller placed in the
// world relative to the view origin: a turret without an animation tree,
// far from the world's origin and from the view, is read by every reader
// of its bones once with its skeleton in model space and once placed. Each
// reader gives the same world (or model-space) answer both times; one that
// missed the placement would be off by the view origin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "anim/anim_public.h"
#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "anim/xmodel.h"
#include "cg_test_skel_scratch.h"
#include "cgame/cg_controllers.h"
#include "cgame/cg_effects_hooks.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_tags.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "effects/fx_system.h"
#include "effects/marks/fx_marks_draw.h"
#include "renderer/back/material/r_model_services.h"
#include "script/scr_stringlist.h"
#include "xmodel_builder.h"

namespace {

constexpr int32_t TURRET = 70;
constexpr int32_t BONES = 5;
const char* const TAGS[BONES] = {"tag_origin", "tag_aim", "tag_aim_animated", "tag_aim_pivot", "tag_flash"};
constexpr float VIEW[3] = {5000.0f, -3000.0f, 200.0f};
constexpr float ORIGIN[3] = {5130.0f, -2940.0f, 260.0f};
constexpr float ANGLES[3] = {4.0f, 35.0f, -6.0f};

// What every reader answered for the turret's bones in one frame.
struct Readings {
  float tagAxis[BONES][3][3];
  float tagOrigin[BONES][3];
  float orientationOrigin[BONES][3];  // CG_GetDObjBoneOrientation (effect bolts)
  float calcOrigin[BONES][3];         // DObjCalcBoneMatrix placed by the entity (vehicle camera and sound)
  float calcAxis[BONES][3][3];
  float calcManyOrigin[BONES][3];     // DObjCalcBoneMatrices (actors' bone sets)
  float poseBounds[6];                // DObjGetPoseBounds (physics, render bounds): model space
  float rendererWorld[BONES][3];      // the renderer's placement of the computed pose
  float markMatrix[BONES][4][3];      // the impact marks' drawing: base pose to the world now
  bool markDrawn[BONES];
};

class SkeletonPlacement : public CgSkeletonTest {
 protected:
  void SetUp() override {
    CgSkeletonTest::SetUp();
    CG_InstallEffectsHooks();
    XModel* m = models.model("placed_gun", {TAGS[0], TAGS[1], TAGS[2], TAGS[3], TAGS[4]});
    const float locals[BONES][3] = {{0, 0, 0}, {12, 0, 6}, {0, 3, 0}, {8, -2, 1}, {24, 0, 2}};
    for (int32_t b = 1; b < BONES; ++b) XModelBuilder::setLocalPose(m, b, locals[b]);
    XModelBuilder::computeBasePose(m);
    const float half[3] = {2.0f, 1.5f, 1.0f};
    for (int32_t b = 0; b < BONES; ++b) {
      const float offset[3] = {1.0f, 0.5f * float(b), 0.0f};
      models.setHitVolume(m, b, offset, half);
    }
    DObjModelEntry entry{m, 0, 0};
    obj = Com_ClientDObjCreate(&entry, 1, nullptr, TURRET);
    ASSERT_NE(obj, nullptr);
    cent = CG_GetEntity(TURRET);
    cent->nextState.eType = CG_CONTROLLED_TURRET;
    const uint8_t bones[5] = {1, 2, 3, 4, 255};
    std::memcpy(cent->turretBones, bones, sizeof(bones));
    cent->turretAngles[0] = 10.0f;
    cent->turretAngles[1] = 40.0f;
    std::memcpy(cent->lerpOrigin, ORIGIN, sizeof(ORIGIN));
    std::memcpy(cent->lerpAngles, ANGLES, sizeof(ANGLES));
    std::memcpy(CG_GetClientGameState(0)->refdef.origin, VIEW, sizeof(VIEW));
    for (int32_t b = 0; b < BONES; ++b) all[0] |= 0x80000000u >> b;
  }
  void TearDown() override {
    cent->nextState.eType = 0;
    std::memset(cent->turretBones, 0, sizeof(cent->turretBones));
    std::memset(cent->turretAngles, 0, sizeof(cent->turretAngles));
    std::memset(cent->lerpOrigin, 0, sizeof(cent->lerpOrigin));
    std::memset(cent->lerpAngles, 0, sizeof(cent->lerpAngles));
    std::memset(CG_GetClientGameState(0)->refdef.origin, 0, sizeof(VIEW));
    Com_SafeClientDObjFree(TURRET);
    CG_RemoveEffectsHooks();
    CgSkeletonTest::TearDown();
  }

  Readings read() {
    Readings r{};
    CgModelPose pose;
    CG_ModelPoseFromAngles(ORIGIN, ANGLES, &pose);
    for (int32_t b = 0; b < BONES; ++b) {
      EXPECT_TRUE(CG_GetEntityTagMatrix(0, TURRET, TAGS[b], r.tagAxis[b], r.tagOrigin[b])) << TAGS[b];
      float axis[3][3];
      EXPECT_TRUE(CG_GetDObjBoneOrientation(0, obj, b, axis, r.orientationOrigin[b])) << TAGS[b];
      DObjAnimMat mat{};
      EXPECT_TRUE(DObjCalcBoneMatrix(obj, b, &mat)) << TAGS[b];
      CG_PlaceBoneMatrix(&pose, &mat, r.calcAxis[b], r.calcOrigin[b]);
    }
    const uint8_t set[BONES] = {0, 1, 2, 3, 4};
    DObjAnimMat many[BONES];
    EXPECT_TRUE(DObjCalcBoneMatrices(obj, set, BONES, many));
    for (int32_t b = 0; b < BONES; ++b) CG_PlaceBoneMatrix(&pose, &many[b], nullptr, r.calcManyOrigin[b]);
    DObjGetPoseBounds(obj, r.poseBounds);
    const FxCamera camera{};  // no view offset: the marks are drawn in the world
    for (int32_t b = 0; b < BONES; ++b) r.markDrawn[b] = FX_GetMarkBoneMatrix(&camera, obj, 0, uint32_t(b), r.markMatrix[b]);
    // The renderer places a computed pose by the scene entity's placement,
    // or by the offset its roots were placed against.
    const RModelServices* sv = R_GetModelServices();
    const DObjAnimMat* mats = DObjGetBoneMatrices(obj);
    float offset[3];
    const bool placed = sv && sv->placementOffset && sv->placementOffset(obj, offset);
    for (int32_t b = 0; b < BONES && mats; ++b) {
      if (placed) {
        for (int32_t i = 0; i < 3; ++i) r.rendererWorld[b][i] = offset[i] + mats[b].trans[i];
      } else {
        CG_PlaceBoneMatrix(&pose, &mats[b], nullptr, r.rendererWorld[b]);
      }
    }
    return r;
  }

  XModelBuilder models;
  DObj* obj = nullptr;
  ClientEntity* cent = nullptr;
  uint32_t all[DOBJ_BONE_MASK_WORDS] = {};
};

void expectNear3(const float* got, const float* want, float tolerance, const char* what, int32_t bone) {
  for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " bone " << bone << " axis " << i;
}

TEST_F(SkeletonPlacement, EveryReaderOfAPlacedSkeletonAnswersAsItDidForTheModelSpaceOne) {
  ASSERT_NE(R_GetModelServices(), nullptr) << "the animation code's render services";
  // The model-space skeleton: the controllers' values without the
  // placement.
  CgControlledEntity ent;
  ASSERT_TRUE(CG_GetControlledEntity(TURRET, &ent));
  ASSERT_TRUE(ent.placeRoots) << "a controlled model without a tree is placed";
  for (int32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(ent.viewOrigin[i], VIEW[i]);
  ent.placeRoots = 0;
  CgTestSkelScratch::nextFrame();
  ASSERT_NE(CG_DObjCalcBaseSkel(&ent, obj, all, nullptr), nullptr);
  ASSERT_FALSE(DObjSkelGetPlacementOffset(obj, nullptr));
  const Readings before = read();

  // The same frame's values, through the client game's own skeleton pass:
  // the roots are placed against the view origin.
  CgTestSkelScratch::nextFrame();
  ASSERT_NE(CG_DObjCalcSkel(nullptr, obj, all), nullptr);
  float offset[3];
  ASSERT_TRUE(DObjSkelGetPlacementOffset(obj, offset));
  expectNear3(offset, VIEW, 0.0f, "the recorded offset", 0);
  const DObjAnimMat* mats = DObjGetBoneMatrices(obj);
  const float rootRel[3] = {ORIGIN[0] - VIEW[0], ORIGIN[1] - VIEW[1], ORIGIN[2] - VIEW[2]};
  expectNear3(mats[0].trans, rootRel, 1e-3f, "the root, view-relative", 0);
  const Readings after = read();

  // World positions keep float precision at 6000 units from the origin.
  constexpr float AT = 2e-3f;
  for (int32_t b = 0; b < BONES; ++b) {
    expectNear3(after.tagOrigin[b], before.tagOrigin[b], AT, "tag origin", b);
    for (int32_t r = 0; r < 3; ++r) expectNear3(after.tagAxis[b][r], before.tagAxis[b][r], 1e-5f, "tag axis", b);
    expectNear3(after.orientationOrigin[b], before.orientationOrigin[b], AT, "bone orientation", b);
    expectNear3(after.calcOrigin[b], before.calcOrigin[b], AT, "bone matrix", b);
    for (int32_t r = 0; r < 3; ++r) expectNear3(after.calcAxis[b][r], before.calcAxis[b][r], 1e-5f, "bone axis", b);
    expectNear3(after.calcManyOrigin[b], before.calcManyOrigin[b], AT, "bone set", b);
    expectNear3(after.rendererWorld[b], before.rendererWorld[b], AT, "renderer", b);
  }
  for (int32_t i = 0; i < 6; ++i) EXPECT_NEAR(after.poseBounds[i], before.poseBounds[i], AT) << "pose bounds " << i;
  // The marks' drawing takes a mark from the base pose to the bone's world
  // place now: inverse base rotation, the world rotation, the world origin.
  const DObjAnimMat* basePose = XModelGetBasePose(DObjGetFirstModel(obj));
  for (int32_t b = 0; b < BONES; ++b) {
    ASSERT_TRUE(after.markDrawn[b]) << b;
    float inverse[4], invAxis[3][3], want[4][3];
    QuatInverse(basePose[b].quat, inverse);
    UnitQuatToAxis(inverse, invAxis);
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t c = 0; c < 3; ++c)
        want[r][c] = invAxis[r][0] * before.tagAxis[b][0][c] + invAxis[r][1] * before.tagAxis[b][1][c] +
                     invAxis[r][2] * before.tagAxis[b][2][c];
    for (int32_t c = 0; c < 3; ++c)
      want[3][c] = before.tagOrigin[b][c] - (basePose[b].trans[0] * want[0][c] + basePose[b].trans[1] * want[1][c] +
                                             basePose[b].trans[2] * want[2][c]);
    for (int32_t r = 0; r < 3; ++r) expectNear3(after.markMatrix[b][r], want[r], 1e-4f, "mark rotation", b);
    expectNear3(after.markMatrix[b][3], want[3], AT, "mark origin", b);
  }
  // The aim is in the answers: the flash tag is not where the unaimed
  // base pose would put it.
  float flat[3];
  CgModelPose pose;
  CG_ModelPoseFromAngles(ORIGIN, ANGLES, &pose);
  DObjAnimMat base;
  DObjGetBaseBoneMatrix(obj, 4, &base);
  CG_PlaceBoneMatrix(&pose, &base, nullptr, flat);
  const float d[3] = {after.tagOrigin[4][0] - flat[0], after.tagOrigin[4][1] - flat[1], after.tagOrigin[4][2] - flat[2]};
  EXPECT_GT(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1.0f);
}

// A frame's skeleton stays relative to the view origin its first placing
// pass recorded: a later pass of the frame, for other bones and under a
// view that moved, places against the same origin; the next frame takes
// the new one.
TEST_F(SkeletonPlacement, LaterPassesOfAFramePlaceAgainstTheOriginTheFirstRecorded) {
  CgTestSkelScratch::nextFrame();
  uint32_t first[DOBJ_BONE_MASK_WORDS] = {0x80000000u >> 1};
  ASSERT_NE(CG_DObjCalcSkel(nullptr, obj, first), nullptr);
  float offset[3];
  ASSERT_TRUE(DObjSkelGetPlacementOffset(obj, offset));
  CG_GetClientGameState(0)->refdef.origin[0] = VIEW[0] + 64.0f;
  float flash[3];
  ASSERT_TRUE(CG_GetEntityTagPos(0, TURRET, TAGS[4], flash));
  float again[3];
  ASSERT_TRUE(DObjSkelGetPlacementOffset(obj, again));
  expectNear3(again, VIEW, 0.0f, "the first pass's origin", 0);
  // The same flash tag in a frame placed against the moved view.
  CgTestSkelScratch::nextFrame();
  float moved[3];
  ASSERT_TRUE(CG_GetEntityTagPos(0, TURRET, TAGS[4], moved));
  ASSERT_TRUE(DObjSkelGetPlacementOffset(obj, again));
  EXPECT_FLOAT_EQ(again[0], VIEW[0] + 64.0f);
  expectNear3(moved, flash, 2e-3f, "the tag in the world", 4);
}

// A model-space matrix read back from a placed skeleton undoes the
// placement (rotations keep their length and weight).
TEST_F(SkeletonPlacement, AModelSpaceMatrixIsReadBackFromAPlacedOne) {
  CgTestSkelScratch::nextFrame();
  CgControlledEntity ent;
  ASSERT_TRUE(CG_GetControlledEntity(TURRET, &ent));
  ent.placeRoots = 0;
  ASSERT_NE(CG_DObjCalcBaseSkel(&ent, obj, all, nullptr), nullptr);
  std::vector<DObjAnimMat> model(DObjGetBoneMatrices(obj), DObjGetBoneMatrices(obj) + BONES);
  CgTestSkelScratch::nextFrame();
  ASSERT_TRUE(CG_GetControlledEntity(TURRET, &ent));
  ASSERT_NE(CG_DObjCalcBaseSkel(&ent, obj, all, CG_ControlledViewOrigin(&ent)), nullptr);
  ASSERT_TRUE(DObjSkelGetPlacementOffset(obj, nullptr));
  const DObjAnimMat* mats = DObjGetBoneMatrices(obj);
  for (int32_t b = 0; b < BONES; ++b) {
    DObjAnimMat back;
    DObjSkelBoneToModel(obj, &mats[b], &back);
    expectNear3(back.trans, model[size_t(b)].trans, 2e-3f, "model-space position", b);
    const float* q = back.quat;
    const float* w = model[size_t(b)].quat;
    const float dot = q[0] * w[0] + q[1] * w[1] + q[2] * w[2] + q[3] * w[3];
    const float lq = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    const float lw = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + w[3] * w[3]);
    EXPECT_NEAR(std::fabs(dot) / (lq * lw), 1.0f, 1e-5f) << "model-space rotation of bone " << b;
    EXPECT_FLOAT_EQ(back.transWeight, mats[b].transWeight);
  }
  // Clearing the skeleton's bits forgets the placement with them.
  DObjSkelClearAll(obj);
  EXPECT_FALSE(DObjSkelGetPlacementOffset(obj, nullptr));
}

}  // namespace
