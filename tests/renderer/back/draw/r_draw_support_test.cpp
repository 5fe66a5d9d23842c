// The draw routines' support: vertex types by format kind, the previous
// world matrix of a placement, the skinned velocity constant and its
// version, the particle-cloud part constants and the billboard axes (with
// directions whose projection is negative).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "core/dvars/dvar.h"
#include "renderer/back/draw/r_draw_support.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/model/r_subdiv_compute.h"
#include "renderer/front/r_dvars.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"

namespace {

// These tests call the draw support routines on a real source state and device state, then read
// back the constants and versions they left. A routine writes a row in the source's constant table
// and raises that row's version; the tests watch both, because an unchanged version means that
// nothing was written. SetUp makes both states anew, so no constant or flag passes from one test
// to the next, while the dvars are registered once for the suite and keep their values. A test
// that depends on a dvar therefore sets it first.
class DrawSupport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Another suite in the same process may have started these systems already, so each is started
    // only when it is not up yet. Both come before R_RegisterDvars, which needs the dvar system.
    if (!ScrString_IsInitialized()) ScrString_Init();
    if (!Dvar_IsInitialized()) Dvar_Init();
    R_RegisterDvars();
  }
  void SetUp() override {
    source = std::make_unique<GfxSourceState>();
    R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
    device = std::make_unique<GfxDeviceState>();
    R_ResetDeviceState(device.get());
  }
  GfxDrawContext ctx() { return {source.get(), device.get()}; }
  // The pointer goes into the source state itself, so a row fetched once shows later writes too.
  const float* constant(uint32_t id) { return source->input.consts[id]; }
  // Returned by value, so a saved version stays as it was. The counter has 16 bits and can wrap,
  // so tests compare for equal or different, never for greater.
  uint16_t version(uint32_t id) { return source->constVersions[id]; }
  std::unique_ptr<GfxSourceState> source;
  std::unique_ptr<GfxDeviceState> device;
};

TEST_F(DrawSupport, VertexTypesFollowTheFormatKind) {
  struct Case {
    uint8_t kind;
    uint32_t type;
  };
  // Kinds 27, 29 and 31 to 34 have a type of their own. The others here share type 6, including 28
  // and 30 inside the range and 0, 35 and 255 outside it.
  const Case cases[] = {{27, 7}, {28, 6}, {29, 8}, {30, 6}, {31, 10}, {32, 11},
                        {33, 12}, {34, 13}, {35, 6}, {0, 6}, {255, 6}};
  // The cast makes a failure print the kind as a number; a uint8_t would be streamed as a
  // character.
  for (const Case& c : cases) EXPECT_EQ(R_VertexTypeForFormatKind(c.kind), c.type) << int(c.kind);

  // Through the device state: the current material's technique set.
  auto record = std::make_unique<GfxMaterialRecord>();
  std::memset(static_cast<void*>(record.get()), 0, sizeof(GfxMaterialRecord));
  auto set = std::make_unique<GfxTechniqueSet>();
  std::memset(static_cast<void*>(set.get()), 0, sizeof(GfxTechniqueSet));
  record->techniqueSet = set.get();
  // The device state keeps a plain pointer and reads the record through the Material type, so the
  // record and its technique set must live until the last call below.
  device->material = reinterpret_cast<const Material*>(record.get());
  set->worldVertexFormat = 30;
  R_SetVertexFormatFromMaterial(device.get());
  EXPECT_EQ(device->vertexFormat, 6u);
  set->worldVertexFormat = 33;
  R_SetVertexFormatFromMaterial(device.get());
  EXPECT_EQ(device->vertexFormat, 12u);
  // The format still holds 12 from the step before, so reading 6 afterwards proves that a missing
  // material writes the default rather than leaving the old value.
  device->material = nullptr;
  R_SetVertexFormatFromMaterial(device.get());
  EXPECT_EQ(device->vertexFormat, 6u);
}

TEST_F(DrawSupport, ThePreviousWorldMatrixIsTheRotationAndTheOriginFromThePreviousEye) {
  source->prevEyeOrigin[0] = 100.0f, source->prevEyeOrigin[1] = -50.0f, source->prevEyeOrigin[2] = 10.0f;
  // A quarter turn about z; the placement's scale is not applied.
  const float h = std::sqrt(0.5f);
  // The quaternion (0, 0, h, h) turns x onto y, hence the first row (0, 1, 0). The origin less the
  // previous eye is (101 - 100, -48 + 50, 13 - 10) = (1, 2, 3), the last row. Had the scale of 5
  // been applied, the rotation rows would hold fives.
  const GfxPlacement p{{0.0f, 0.0f, h, h}, {101.0f, -48.0f, 13.0f}, 5.0f};
  const uint16_t before = source->constVersions[CONST_SRC_CODE_PREV_FRAME_WORLD_MATRIX];
  R_SetPrevWorldMatrixFromPlacement(source.get(), &p);
  const float* m = R_GetPrevWorldMatrixForWrite(source.get());
  const float expected[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6f) << i;
  EXPECT_NE(source->constVersions[CONST_SRC_CODE_PREV_FRAME_WORLD_MATRIX], before);
}

TEST_F(DrawSupport, EqualSkinnedVelocityInputsKeepTheConstantsVersion) {
  // The scales as their dvars hold them: the model's on, the view model's
  // off.
  Dvar_SetBoolByName("r_mbDebugModelVelocityScalar", true);
  // The two dvars are set to opposite values so that the first component tells which of them was
  // read: 1 for the model, 0 for the view model.
  Dvar_SetBoolByName("r_mbDebugViewModelVelocityScalar", false);
  const uint32_t id = CONST_SRC_CODE_MODEL_VELOCITY_SKINNED_PARMS;
  // Without a previous offset the fourth component falls back to the current one, 640.
  R_SetSkinnedVelocityInputs(ctx(), 640, nullptr, false);
  EXPECT_FLOAT_EQ(constant(id)[0], 1.0f);
  EXPECT_FLOAT_EQ(constant(id)[1], 0.0f);
  EXPECT_FLOAT_EQ(constant(id)[2], 32.0f);
  EXPECT_FLOAT_EQ(constant(id)[3], 640.0f);
  const uint16_t v = version(id);
  R_SetSkinnedVelocityInputs(ctx(), 640, nullptr, false);
  EXPECT_EQ(version(id), v);
  // The previous frame's offset, and the view model's scale.
  const uint32_t previous = 96;
  // The last argument selects the view model's scale, and the offset now comes from the pointer:
  // 96 replaces 640.
  R_SetSkinnedVelocityInputs(ctx(), 640, &previous, true);
  EXPECT_FLOAT_EQ(constant(id)[0], 0.0f);
  EXPECT_FLOAT_EQ(constant(id)[3], 96.0f);
  EXPECT_NE(version(id), v);

  // Subdivision: (attributes + 16) x vertices + offset, stride 16; an
  // all-ones previous offset is none.
  const uint32_t invalid = 0xFFFFFFFFu;
  // The pointer is not null here, but its value marks no previous data, so the current offset is
  // used: (12 + 16) x 50 + 1000 = 2400.
  R_SetSkinnedSubdivVelocityInputs(ctx(), 1000, 12, 50, &invalid, false);
  EXPECT_FLOAT_EQ(constant(id)[2], 16.0f);
  EXPECT_FLOAT_EQ(constant(id)[3], 28.0f * 50.0f + 1000.0f);
  const uint32_t previousVertices = 200;
  R_SetSkinnedSubdivVelocityInputs(ctx(), 1000, 12, 50, &previousVertices, false);
  // A valid previous offset replaces only the added term: 1400 + 200 = 1600.
  EXPECT_FLOAT_EQ(constant(id)[3], 28.0f * 50.0f + 200.0f);
  const uint16_t w = version(id);
  R_SetSkinnedSubdivVelocityInputs(ctx(), 1000, 12, 50, &previousVertices, false);
  EXPECT_EQ(version(id), w);
}

const float IDENTITY[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Fields not given here start at zero, so a test sets just the colours, flags or atlas values it
// needs. The copies take the size of the members, so both arrays must be at least that long.
GfxParticleCloudParts cloudOf(const float* p0, const float* p1, float e0, float e1) {
  GfxParticleCloudParts c{};
  std::memcpy(c.p0, p0, sizeof(c.p0));
  std::memcpy(c.p1, p1, sizeof(c.p1));
  c.e0 = e0;
  c.e1 = e1;
  return c;
}

TEST_F(DrawSupport, BillboardAxesStretchAlongEveryProjectedDirectionButTheViewAxis) {
  struct Case {
    const char* what;
    float p1[3];
    float e0, e1;
    // Two axes of two components. When stretched, the second runs along the projected direction
    // and the first is perpendicular to it: for direction (0.6, 0.8) they are (0.8, -0.6) x 1 and
    // (0.6, 0.8) x 10.
    float out[4];
  };
  // With the first point at the origin, p1 alone gives the direction.
  const float o[3] = {0, 0, 0};
  const float r = std::sqrt(0.5f);
  const Case cases[] = {
      // Points on the view axis (z here): unstretched.
      {"on the view axis", {0, 0, 5}, 1.0f, 2.0f, {1, 0, 0, 2}},
      {"equal sizes", {3, 4, 0}, 2.0f, 2.0f, {2, 0, 0, 2}},
      {"points that meet", {0.0005f, 0, 0}, 1.0f, 2.0f, {1, 0, 0, 2}},
      // (-0.5, -0.5) after projection: stretched (compared by magnitude).
      {"both negative", {-1, -1, 0}, 1.0f, r, {-r, r, -r, -r}},
      {"one negative, one small", {-1, 0.0001f, 0}, 1.0f, 3.0f, {0.0001f, 1.0f, -3.0f, 0.0003f}},
      {"positive", {3, 4, 0}, 1.0f, 10.0f, {0.8f, -0.6f, 6.0f, 8.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GfxParticleCloudParts cloud = cloudOf(o, c.p1, c.e0, c.e1);
    float out[4];
    R_ParticleCloudBillboardAxes(&cloud, IDENTITY, out);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.out[i], 1e-4f) << i;
  }
}

TEST_F(DrawSupport, CloudPartConstantsRaiseTheirVersionsEvenWhenEqual) {
  const float p0[3] = {0, 0, 10}, p1[3] = {0, 0, 0};
  GfxParticleCloudParts cloud = cloudOf(p0, p1, 3.0f, 4.0f);
  // The first word is the bit pattern of 1.0f. The spark colour is expected to read 1.0, so the
  // bits are carried over and not converted as an integer.
  cloud.colors[0] = 0x3F800000u, cloud.colors[1] = 2, cloud.colors[2] = 3, cloud.colors[3] = 4;
  cloud.flags = R_CLOUD_PART_FLAG_ATLAS | R_CLOUD_PART_FLAG_ATLAS_BLEND;
  cloud.atlasFrameCount = 12;
  cloud.time = 1500.0f;
  source->eyeOrigin[2] = 77.0f;
  auto record = std::make_unique<GfxMaterialRecord>();
  std::memset(static_cast<void*>(record.get()), 0, sizeof(GfxMaterialRecord));
  // Rows and columns differ so that a swap would show: the atlas constant takes columns first,
  // then rows.
  record->atlasRows = 2;
  record->atlasColumns = 4;
  const Material* material = reinterpret_cast<const Material*>(record.get());

  R_SetParticleCloudPartConstants(source.get(), &cloud, material, 0, true);
  const float* m0 = constant(CONST_SRC_CODE_PARTICLE_CLOUD_MATRIX0);
  EXPECT_FLOAT_EQ(m0[0], 3.0f);
  EXPECT_FLOAT_EQ(m0[1], 4.0f);
  const float* vel = constant(CONST_SRC_CODE_PARTICLE_CLOUD_VEL_WORLD);
  EXPECT_FLOAT_EQ(vel[2], 1.0f);  // P0 - P1 normalised
  EXPECT_FLOAT_EQ(constant(CONST_SRC_CODE_PARTICLE_CLOUD_SPARK_COLOR0)[0], 1.0f);
  const float* atlas = constant(CONST_SRC_CODE_PARTICLE_CLOUD_TEXTURE_ATLAS_SETTINGS);
  EXPECT_FLOAT_EQ(atlas[0], 4.0f);
  EXPECT_FLOAT_EQ(atlas[1], 2.0f);
  EXPECT_FLOAT_EQ(atlas[2], 12.0f);
  EXPECT_FLOAT_EQ(atlas[3], 1.0f);
  EXPECT_FLOAT_EQ(constant(CONST_SRC_CODE_PARTICLE_CLOUD_COLOR)[1], 2.0f);
  EXPECT_FLOAT_EQ(constant(CONST_SRC_CODE_PARTICLE_FOUNTAIN_PARM0)[0], 1.0f);
  // The time of 1500 arrives divided by a thousand.
  EXPECT_FLOAT_EQ(constant(CONST_SRC_CODE_PARTICLE_FOUNTAIN_PARM0)[1], 1.5f);
  EXPECT_FLOAT_EQ(constant(CONST_SRC_CODE_PARTICLE_FOUNTAIN_PARM1)[2], -1.0f);
  EXPECT_FLOAT_EQ(constant(CONST_SRC_CODE_PARTICLE_FOUNTAIN_PARM1)[3], 77.0f);

  const uint32_t ids[] = {CONST_SRC_CODE_PARTICLE_CLOUD_MATRIX0, CONST_SRC_CODE_PARTICLE_CLOUD_VEL_WORLD,
                          CONST_SRC_CODE_PARTICLE_CLOUD_SPARK_COLOR0, CONST_SRC_CODE_PARTICLE_CLOUD_COLOR,
                          CONST_SRC_CODE_PARTICLE_FOUNTAIN_PARM0};
  uint16_t before[5];
  // Unlike the skinned velocity constant, these rows are not compared with their old contents, so
  // the same call again must still move every version.
  for (int i = 0; i < 5; ++i) before[i] = version(ids[i]);
  R_SetParticleCloudPartConstants(source.get(), &cloud, material, 0, true);
  for (int i = 0; i < 5; ++i) EXPECT_NE(version(ids[i]), before[i]) << ids[i];

  // Parts 1 and 2 write their own rows only; without the stretch flag the
  // view's billboard axes (points on the identity view's axis here).
  const uint16_t atlasVersion = version(CONST_SRC_CODE_PARTICLE_CLOUD_TEXTURE_ATLAS_SETTINGS);
  // With an identity view matrix, points that differ only in z lie on the view axis. The axes then
  // stay unstretched, (3, 0) and (0, 4), which fill the row of part 2.
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) source->viewParms.viewMatrix[r][k] = IDENTITY[r][k];
  R_SetParticleCloudPartConstants(source.get(), &cloud, material, 2, false);
  const float* m2 = constant(CONST_SRC_CODE_PARTICLE_CLOUD_MATRIX0 + 2);
  EXPECT_FLOAT_EQ(m2[0], 3.0f);
  EXPECT_FLOAT_EQ(m2[3], 4.0f);
  EXPECT_EQ(version(CONST_SRC_CODE_PARTICLE_CLOUD_TEXTURE_ATLAS_SETTINGS), atlasVersion);
}

}  // namespace

namespace {

TEST_F(DrawSupport, SkinnedPatchLevelsAdvanceThePatchIndexAndReadThePreviousBaseWithVelocity) {
  GfxSubdivLevel levels[3]{};
  // The empty level in the middle checks that a level without patches adds nothing and does not
  // end the walk.
  levels[0].regularPatchCount = 2;
  levels[1].regularPatchCount = 0;
  levels[2].regularPatchCount = 3;
  GfxSubdivSurface s{};
  s.baseVertexCount = 10;
  s.levelCount = 3;
  s.levels = levels;
  // The level range includes its last level, and each patch moves the index by four: 8 + 4 x (2 +
  // 0 + 3) = 28.
  EXPECT_EQ(R_DrawSkinnedSubdivPatchLevels(ctx(), &s, 0, 2, 8, 65535, nullptr, false, false), 8u + 4 * 5);
  EXPECT_EQ(R_DrawSkinnedSubdivPatchLevels(ctx(), &s, 0, 0, 8, 65535, nullptr, false, false), 8u + 4 * 2);
  // A last level of 7 stops at the three levels that exist, so the result is 4 x 5 = 20.
  EXPECT_EQ(R_DrawSkinnedSubdivPatchLevels(ctx(), &s, 0, 7, 0, 65535, nullptr, false, false), 20u) << "past the last";

  // With velocity: no block reads the current vertices at the base; a block
  // gives the previous frame's base in its second word.
  const uint32_t id = CONST_SRC_CODE_MODEL_VELOCITY_SKINNED_PARMS;
  R_DrawSkinnedSubdivPatchLevels(ctx(), &s, 64, 0, 0, 65535, nullptr, true, false);
  EXPECT_FLOAT_EQ(constant(id)[3], 64.0f);
  // The second word is a plain integer: 4096 becomes 4096.0 in the constant.
  const uint32_t block[2] = {0x3F800000u, 4096};
  R_DrawSkinnedSubdivPatchLevels(ctx(), &s, 64, 0, 0, 3, block, true, false);
  EXPECT_FLOAT_EQ(constant(id)[3], 4096.0f);
  // A position of 65535 has no block, whatever is passed.
  R_DrawSkinnedSubdivPatchLevels(ctx(), &s, 64, 0, 0, 65535, block, true, false);
  // The constant held 4096 before this call, so 64 shows that it was written again from the base.
  EXPECT_FLOAT_EQ(constant(id)[3], 64.0f);
}

}  // namespace
