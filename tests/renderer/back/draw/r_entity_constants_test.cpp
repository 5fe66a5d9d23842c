// Entity surface constants: each written once for a run of one entity's
// batches, the game time recomputed from the view time, the model colour
// by material class and pass layout, the technique flags, the reset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "renderer/back/draw/r_entity_constants.h"
#include "renderer/back/draw/r_pass_records.h"

namespace {

// These tests apply one entity record to a source state and check which constants change, how
// often, and to what values. SetUp gives the record, material and pass known contents, and the
// device state points at the fixture's own material and pass, so a test can alter them between
// calls. The source state remembers the last values applied, which is how a second batch of the
// same entity writes nothing. The reset puts those remembered values back to neutral.
class EntityConstants : public ::testing::Test {
 protected:
  void SetUp() override {
    // The template handed to R_InitSourceState below comes from the code inputs, so these are set
    // up first.
    R_InitCodeInputs();
    source = std::make_unique<GfxSourceState>();
    device = std::make_unique<GfxDeviceState>();
    R_InitSourceState(source.get(), R_GetCodeInputTemplate(), true);
    // Every expected game time below starts from this value. It and the 0.5 offset are exact in
    // binary, so their difference is exactly 99.75.
    source->viewParmsCopy.time = 100.25f;
    std::memset(&material, 0, sizeof(material));
    std::memset(&pass, 0, sizeof(pass));
    device->material = reinterpret_cast<const Material*>(&material);
    device->pass = &pass;
    record = GfxEntityDrawInfo{};
    record.timeOffset = 0.5f;
    record.packedColor = 0xFF804000u;
    record.scriptParm = 0.75f;
    // Eleven different values, so a wrong component shows at once: 0 to 3 are the colour for class
    // 4, 4 to 7 the colour for class 30, and 8 to 10 its emissive.
    const float color[11] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f};
    std::memcpy(reinterpret_cast<uint8_t*>(&record) + offsetof(GfxEntityDrawInfo, modelColorData), color,
                sizeof(color));
  }
  // The class is one byte at a fixed offset in the material. SetUp clears it, so a test that needs
  // a class sets it after SetUp.
  void setClass(uint8_t c) { reinterpret_cast<uint8_t*>(&material)[R_MATERIAL_MODEL_COLOR_CLASS_OFFSET] = c; }
  GfxDrawContext context() { return GfxDrawContext{source.get(), device.get()}; }
  uint16_t version(uint32_t id) const { return source->constVersions[id]; }
  const float* value(uint32_t id) const { return source->input.consts[id]; }

  std::unique_ptr<GfxSourceState> source;
  std::unique_ptr<GfxDeviceState> device;
  GfxMaterialRecord material;
  GfxTechniquePass pass;
  GfxEntityDrawInfo record;
};

TEST_F(EntityConstants, TwoBatchesOfOneEntityWriteEachConstantOnce) {
  const uint16_t time0 = version(CONST_SRC_CODE_GAMETIME);
  const uint16_t color0 = version(CONST_SRC_CODE_GENERIC_MATERIAL_DATA);
  const uint16_t script0 = version(CONST_SRC_CODE_SCRIPT_PARMS);
  EXPECT_TRUE(R_SetEntitySurfaceConstants(source.get(), context(), &record));
  EXPECT_FALSE(R_SetEntitySurfaceConstants(source.get(), context(), &record)) << "the second batch changes nothing";
  // The subtraction is done in int; the cast back to 16 bits keeps the difference right when the
  // version wraps, as from 65535 to 0.
  EXPECT_EQ(uint16_t(version(CONST_SRC_CODE_GAMETIME) - time0), 1);
  EXPECT_EQ(uint16_t(version(CONST_SRC_CODE_GENERIC_MATERIAL_DATA) - color0), 1);
  EXPECT_EQ(uint16_t(version(CONST_SRC_CODE_SCRIPT_PARMS) - script0), 1);
  // 0xFF804000 under a scale of 1: (255, 128, 64, 0) / 255.
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_GENERIC_MATERIAL_DATA)[0], 1.0f);
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_GENERIC_MATERIAL_DATA)[1], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_GENERIC_MATERIAL_DATA)[3], 0.0f);
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_SCRIPT_PARMS)[2], 0.75f);
}

TEST_F(EntityConstants, GameTimeIsTheViewTimeLessTheOffset) {
  ASSERT_TRUE(R_SetSurfaceTimeOffset(source.get(), 0.5f));
  // 100.25 - 0.5 = 99.75: fraction 0.75.
  EXPECT_NEAR(value(CONST_SRC_CODE_GAMETIME)[2], 0.75f, 1e-4f);
  // The first component is the sine of a full turn times the fraction: 0.75 gives -1, and 0.25
  // further down gives 1.
  EXPECT_NEAR(value(CONST_SRC_CODE_GAMETIME)[0], -1.0f, 1e-3f);
  EXPECT_NEAR(value(CONST_SRC_CODE_GAMETIME)[3], 99.75f, 1e-3f);
  ASSERT_TRUE(R_SetSurfaceTimeOffset(source.get(), 0.0f)) << "back to 0 is a change";
  EXPECT_NEAR(value(CONST_SRC_CODE_GAMETIME)[2], 0.25f, 1e-4f);
  EXPECT_NEAR(value(CONST_SRC_CODE_GAMETIME)[0], 1.0f, 1e-3f);
  EXPECT_NEAR(value(CONST_SRC_CODE_GAMETIME)[3], 100.25f, 1e-3f);
  // The offset is compared with the last one applied, so repeating 0 changes nothing, although 0
  // after 0.5 did.
  EXPECT_FALSE(R_SetSurfaceTimeOffset(source.get(), 0.0f));
}

TEST_F(EntityConstants, ModelColourFollowsTheMaterialClassAndPassLayout) {
  struct Case {
    uint8_t modelClass, layout;
    float color[4], emissive[4];
    bool written;
  } cases[] = {
      {4, 0, {0.1f, 0.2f, 0.3f, 0.4f}, {}, true},
      {30, 1, {0.5f, 0.6f, 0.7f, 0.8f}, {0.9f, 1.0f, 1.1f, 0.0f}, true},
      {3, 0, {}, {}, false},
      {0, 1, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.modelClass));
    // Run by hand so that each case starts from fresh states, with no flags or versions left by
    // the case before. It also clears the class and layout, so these are set after it.
    SetUp();
    setClass(c.modelClass);
    pass.perObjectLayout = c.layout;
    const uint16_t before = version(CONST_SRC_CODE_EFFECT_MODEL_COLOR);
    // Class 4 writes no emissive of its own, so the row is zeroed first to give its expected zeros
    // a known start.
    R_SetCodeConstant(source.get(), CONST_SRC_CODE_EFFECT_MODEL_COLOR_EMISSIVE, 0, 0, 0, 0);
    record.flags = R_ENTITY_FLAG_MODEL_COLOR;
    R_SetEntityModelColor(source.get(), context(), &record);
    EXPECT_TRUE(source->techniqueFlags & R_TECH_FLAG_OWN_MODEL_COLOR) << "bit 20 follows the record whatever the class";
    // The record's colours are copied to the source state even for classes that write no constant.
    EXPECT_FLOAT_EQ(source->modelColorData[10], 1.1f);
    if (!c.written) {
      EXPECT_EQ(version(CONST_SRC_CODE_EFFECT_MODEL_COLOR), before);
      continue;
    }
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_EFFECT_MODEL_COLOR)[i], c.color[i]);
      EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_EFFECT_MODEL_COLOR_EMISSIVE)[i], c.emissive[i]);
    }
  }
  record.flags = 0;
  R_SetEntityModelColor(source.get(), context(), &record);
  EXPECT_FALSE(source->techniqueFlags & R_TECH_FLAG_OWN_MODEL_COLOR);
}

TEST_F(EntityConstants, RecordFlagsReplaceOnlyTheirTechniqueBits) {
  // Starting with nearly every bit on shows both halves of the rule: bits of the set that the
  // record lacks must go off, and bits outside the set must stay on.
  source->techniqueFlags = 0xFFFFFFFFu & ~R_TECH_FLAG_OWN_MODEL_COLOR;
  record.flags = (1u << 2) | (1u << 18) | (1u << 5) | (1u << 0);
  R_SetEntitySurfaceConstants(source.get(), context(), &record);
  // The own model colour bit is left out because it follows the record's model colour flag, not
  // this set.
  const uint32_t kept = ~R_ENTITY_TECHNIQUE_FLAG_BITS & ~R_TECH_FLAG_OWN_MODEL_COLOR;
  EXPECT_EQ(source->techniqueFlags & kept, kept) << "bits outside the set stay";
  EXPECT_EQ(source->techniqueFlags & R_ENTITY_TECHNIQUE_FLAG_BITS, (1u << 2) | (1u << 18));
}

TEST_F(EntityConstants, TheMergedBatchResetRestoresNeutralValues) {
  setClass(8);
  R_SetEntitySurfaceConstants(source.get(), context(), &record);
  R_ResetEntitySurfaceConstants(source.get(), context());
  EXPECT_EQ(source->surfaceTimeOffset, 0.0f);
  // The remembered colour of 0 differs from the record's 0xFF804000, so the next batch counts as a
  // change and writes again.
  EXPECT_EQ(source->lastModelColor, 0u);
  EXPECT_EQ(source->lastScriptParm, 0.0f);
  EXPECT_NEAR(value(CONST_SRC_CODE_GAMETIME)[3], 100.25f, 1e-3f);
  EXPECT_FLOAT_EQ(value(CONST_SRC_CODE_EFFECT_MODEL_COLOR)[0], 1.0f) << "class 8 resets to white";
  EXPECT_FALSE(source->techniqueFlags & R_TECH_FLAG_OWN_MODEL_COLOR);
  EXPECT_TRUE(R_SetEntitySurfaceConstants(source.get(), context(), &record)) << "the entity writes again after it";
}

}  // namespace
