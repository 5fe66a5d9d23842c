// Model queries: composites answering from their parts, the LOD choice and
// LOD surfaces, collision bounds, and the same questions asked of a DObj:
// contents, LODs from the renderer's settings and the bones of the chosen
// LODs.
#include <gtest/gtest.h>

#include "anim/xmodel.h"
#include "database/db_asset_types.h"
#include "database/db_entries.h"
#include "database/db_image_stream.h"
#include "database/db_stream_priority.h"
#include "anim_test_env.h"

namespace {

using XModelQueries = AnimTest;

TEST_F(XModelQueries, ACompositeAnswersFromItsParts) {
  XModel* upper = b.chain("upper", "u", 3);
  XModel* lower = b.chain("lower", "l", 2);
  XModelBuilder::setBounds(upper, {{0.0f, 0.0f, 10.0f}, {5.0f, 5.0f, 10.0f}});
  XModelBuilder::setBounds(lower, {{0.0f, 2.0f, -4.0f}, {3.0f, 8.0f, 4.0f}});
  b.setBlendShapes(upper, 3, 4);
  b.setBlendShapes(lower, 5, 6);
  upper->physPreset = reinterpret_cast<PhysPreset*>(upper);
  lower->physPreset = reinterpret_cast<PhysPreset*>(lower);
  XModel* whole = b.composite("whole", {upper, lower});
  XModelBuilder::setRadius(whole, 33.0f);

  EXPECT_EQ(XModelNumBones(whole), 5);
  EXPECT_EQ(XModelNumBones(upper), 3);
  XModelBounds box;
  XModelGetBounds(whole, &box);
  // x -5..5, y -6..10, z -8..20.
  EXPECT_FLOAT_EQ(box.midPoint[0], 0.0f);
  EXPECT_FLOAT_EQ(box.midPoint[1], 2.0f);
  EXPECT_FLOAT_EQ(box.midPoint[2], 6.0f);
  EXPECT_FLOAT_EQ(box.halfSize[0], 5.0f);
  EXPECT_FLOAT_EQ(box.halfSize[1], 8.0f);
  EXPECT_FLOAT_EQ(box.halfSize[2], 14.0f);
  EXPECT_EQ(XModelGetBasePose(whole), reinterpret_cast<const DObjAnimMat*>(upper->baseMat));
  EXPECT_EQ(XModelGetPhysPreset(whole), XModelGetPhysPreset(upper));
  EXPECT_EQ(XModelGetBlendShapeWeightCount(whole), 8);
  EXPECT_EQ(XModelGetBlendShapeTargetCount(whole), 10);
  EXPECT_EQ(XModelGetRadius(whole), 33.0f);
  EXPECT_STREQ(XModelGetName(whole), "whole");
}

TEST_F(XModelQueries, TheLodForADistance) {
  XModel* m = b.chain("m", "b", 1);
  EXPECT_EQ(XModelGetLodForDist(m, 0.0f, 0.0f), -1);  // no LOD at all
  b.addLod(m, 100.0f, {});
  b.addLod(m, 200.0f, {});
  b.addLod(m, 400.0f, {});
  const struct {
    float dist, cull;
    int32_t lod;
  } cases[] = {
      {50.0f, 50.0f, 0},   {100.0f, 100.0f, 1}, {150.0f, 150.0f, 1},
      {250.0f, 250.0f, 2},  // the last LOD by the cull distance
      {500.0f, 390.0f, 2},  // beyond every LOD, within the cull distance
      {500.0f, 400.0f, -1}, // every LOD closer and the last not beyond the cull distance
  };
  for (const auto& c : cases) EXPECT_EQ(XModelGetLodForDist(m, c.dist, c.cull), c.lod) << c.dist << " " << c.cull;
  // A LOD count past the records counts as the records.
  m->numLods = 200;
  for (int32_t i = 3; i < XMODEL_MAX_LODS; ++i) m->lodInfo[i].dist = 800.0f;
  EXPECT_EQ(XModelGetLodForDist(m, 1000.0f, 1000.0f), -1);
  EXPECT_EQ(XModelGetLodForDist(m, 1000.0f, 700.0f), XMODEL_MAX_LODS - 1);
}

TEST_F(XModelQueries, LodMaterialsAndSurfaces) {
  XModel* m = b.chain("m", "b", 1);
  Material* near0 = b.material("near0");
  Material* near1 = b.material("near1");
  Material* far0 = b.material("far0");
  b.addLod(m, 100.0f, {near0, near1});
  b.addLod(m, 300.0f, {far0});
  EXPECT_EQ(XModelGetLodSurfaceCount(m, 0), 2);
  EXPECT_EQ(XModelGetLodMaterials(m, 0)[1], near1);
  EXPECT_EQ(XModelGetLodMaterials(m, 1)[0], far0);
  const XSurface* surfs = reinterpret_cast<const XSurface*>(m);
  EXPECT_EQ(XModelGetLodSurfaces(m, &surfs, 1), 1);
  EXPECT_EQ(surfs, nullptr);
  EXPECT_EQ(XModelGetLodMaterials(m, -1), nullptr);
  EXPECT_EQ(XModelGetLodMaterials(m, XMODEL_MAX_LODS), nullptr);
  EXPECT_EQ(XModelGetLodSurfaceCount(m, XMODEL_MAX_LODS), 0);
}

TEST_F(XModelQueries, CollisionBoundsAroundEverySurface) {
  XModel* m = b.chain("m", "b", 1);
  XModelBounds box;
  EXPECT_FALSE(XModelGetCollBounds(m, &box));
  EXPECT_EQ(box.midPoint[0], 0.0f);
  EXPECT_EQ(box.halfSize[2], -131072.0f);
  b.setCollSurfs(m, {{{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}}, {{4.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 1.0f}}});
  ASSERT_TRUE(XModelGetCollBounds(m, &box));
  EXPECT_FLOAT_EQ(box.midPoint[0], 2.0f);
  EXPECT_FLOAT_EQ(box.halfSize[0], 3.0f);
  EXPECT_FLOAT_EQ(box.halfSize[1], 2.0f);
}

TEST_F(XModelQueries, TheModelsOfADObj) {
  XModel* body = b.model("body", {"root", "pelvis", "spine"}, 2);
  XModel* gun = b.chain("gun", "g", 1);
  XModelBuilder::setContents(body, 0x1);
  XModelBuilder::setContents(gun, 0x10);
  b.setBlendShapes(gun, 0, 2);
  DObj obj{};
  create(&obj, {body, gun});
  EXPECT_EQ(DObjGetFirstModel(&obj), body);
  EXPECT_STREQ(DObjGetName(&obj), "body");
  EXPECT_EQ(DObjGetNumRootBones(&obj), 2);
  EXPECT_EQ(DObjGetContents(&obj), 0x11u);
  EXPECT_EQ(DObjGetModelFlags(&obj), 0x11u);
  EXPECT_TRUE(DObjHasContents(&obj, 0x10));
  EXPECT_FALSE(DObjHasContents(&obj, 0x2));
  EXPECT_TRUE(DObjHasBlendShapes(&obj));
  obj.radius = 12.0f;
  XModelBounds box;
  DObjGetRadiusBounds(&obj, &box);
  EXPECT_EQ(box.midPoint[0], 0.0f);
  EXPECT_EQ(box.halfSize[2], 12.0f);
  DObjFree(&obj);

  DObj empty{};
  DObjCreate(nullptr, 0, nullptr, &empty, 0);
  EXPECT_EQ(DObjGetFirstModel(&empty), nullptr);
  EXPECT_EQ(DObjGetName(&empty), nullptr);
  EXPECT_EQ(DObjGetContents(&empty), 0u);
  EXPECT_FALSE(DObjHasBlendShapes(&empty));
  DObjGetBounds(&empty, &box);
  EXPECT_EQ(box.halfSize[0], 0.0f);
  DObjFree(&empty);
}

TEST_F(XModelQueries, DObjLodsFollowTheRenderersSettingsAndNoteTheStreamingDistance) {
  // Pool records, as the database holds them, so the notes reach the
  // models' streaming slots.
  DB_InitPools();
  XModel* body = static_cast<XModel*>(DB_AllocAssetHeaderOfType(ASSET_TYPE_XMODEL));
  XModel* prop = static_cast<XModel*>(DB_AllocAssetHeaderOfType(ASSET_TYPE_XMODEL));
  *body = *b.chain("body", "b", 1);
  *prop = *b.chain("prop", "p", 1);
  XModelBuilder::setLodRampType(prop, 1);
  XModelBuilder::setLodRampType(body, 7);  // unknown ramps use the first
  for (XModel* m : {body, prop}) {
    b.addLod(m, 100.0f, {});
    b.addLod(m, 1000.0f, {});
  }
  ModelStreamState* states = DB_GetStreamTables()->modelState;
  ModelStreamState& bodyState = states[DB_GetXModelIndex(body)];
  ModelStreamState& propState = states[DB_GetXModelIndex(prop)];
  // As the streaming registration of a loaded model leaves them.
  for (ModelStreamState* state : {&bodyState, &propState})
    state->viewDistance = state->frameDistance = state->reportedDistance = STREAM_DISTANCE_FAR;
  bodyState.radius = 6.0f;
  propState.radius = 0.0f;
  RLodSettings lod = *R_GetLodSettings();
  lod.viewOrigin[0] = 10.0f;
  lod.rampScale[0] = 1.0f;
  lod.rampScale[1] = 4.0f;
  lod.rampBias[1] = 20.0f;
  lod.lodScale = 1.0f;
  lod.cullScale = 0.5f;
  lod.streamingFactor = 1.5f;
  R_StandInSetLodSettings(lod);
  DObj obj{};
  create(&obj, {body, prop});
  const float position[3] = {10.0f, 30.0f, 40.0f};  // 50 units away
  uint8_t lods[2];
  DObjGetLods(&obj, position, lods);
  EXPECT_EQ(lods[0], 0);  // 50
  EXPECT_EQ(lods[1], 1);  // 50 * 4 + 20 = 220
  // Noted per model as (distance - radius + 256) x 2 x the streaming factor.
  EXPECT_FLOAT_EQ(bodyState.reportedDistance, (50.0f - 6.0f + 256.0f) * 3.0f);
  EXPECT_FLOAT_EQ(propState.reportedDistance, (220.0f + 256.0f) * 3.0f);
  // Far away, beyond the last LOD by the cull distance: not drawn, and the
  // frame keeps each model's smallest note.
  const float far[3] = {10.0f, 0.0f, 2500.0f};
  DObjGetLods(&obj, far, lods);
  EXPECT_EQ(lods[0], 255);
  EXPECT_EQ(lods[1], 255);
  EXPECT_FLOAT_EQ(bodyState.reportedDistance, (50.0f - 6.0f + 256.0f) * 3.0f);
  EXPECT_FLOAT_EQ(propState.reportedDistance, (220.0f + 256.0f) * 3.0f);
  const float nearer[3] = {10.0f, 0.0f, 10.0f};  // 10 units away
  DObjGetLods(&obj, nearer, lods);
  EXPECT_FLOAT_EQ(bodyState.reportedDistance, (10.0f - 6.0f + 256.0f) * 3.0f);
  EXPECT_FLOAT_EQ(propState.reportedDistance, (60.0f + 256.0f) * 3.0f);
  // The frame's end hands the notes to the frame distances and starts over.
  DB_StreamFoldFrameDistances();
  EXPECT_FLOAT_EQ(bodyState.frameDistance, (10.0f - 6.0f + 256.0f) * 3.0f);
  EXPECT_FLOAT_EQ(bodyState.reportedDistance, STREAM_DISTANCE_FAR);
  DObjFree(&obj);
  DB_FreeAssetHeaderOfType(ASSET_TYPE_XMODEL, body, 0);
  DB_FreeAssetHeaderOfType(ASSET_TYPE_XMODEL, prop, 0);
}

TEST_F(XModelQueries, LodBoneBitsMoveEachModelsPartBitsToItsFirstBone) {
  XModel* body = b.chain("body", "b", 40);
  XModel* gun = b.chain("gun", "g", 3);
  b.addLod(body, 100.0f, {b.material("skin"), b.material("eyes")}, {0, 39});
  b.addLod(gun, 100.0f, {b.material("metal")}, {0, 2});
  DObj obj{};
  create(&obj, {body, gun});
  uint32_t bits[8];
  const uint8_t both[2] = {0, 0};
  EXPECT_EQ(DObjGetLodBoneBits(&obj, bits, both), 3);
  EXPECT_EQ(bits[0], 0x80000000u);
  // Body bone 39, gun bones 0 and 2 at DObj bones 40 and 42.
  EXPECT_EQ(bits[1], 0x01000000u | 0x00800000u | 0x00200000u);
  const uint8_t gunOnly[2] = {255, 0};
  EXPECT_EQ(DObjGetLodBoneBits(&obj, bits, gunOnly), 1);
  EXPECT_EQ(bits[0], 0u);
  EXPECT_EQ(bits[1], 0x00800000u | 0x00200000u);
  const uint8_t none[2] = {255, 255};
  EXPECT_EQ(DObjGetLodBoneBits(&obj, bits, none), 0);
  EXPECT_EQ(bits[1], 0u);
  DObjFree(&obj);
}

}  // namespace
