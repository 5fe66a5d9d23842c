// Surface technique selection: plain, flag-tested and lit choices by kind,
// the lit table's light-combination offsets and override, the light-set
// decoding, and the batches outside the lit table.
#include <gtest/gtest.h>

#include <cstring>

#include "lighting_fixture.h"
#include "renderer/back/draw/r_pass_records.h"

namespace {

// These tests pick techniques through R_SelectSurfaceTechnique and read the result from the
// device, or read entries straight out of the lit table. One material record in the fixture stands
// for every batch: lookup ignores the index it is given and returns g_material, so only the kind,
// light set and flag bits of a key matter. The lit table is a snapshot of the lights and the view,
// so a test changes those first and rebuilds the table before it reads an entry. The selection
// settings and the lookup outlive a test, so they are reset on both sides of it.
Material* g_material = nullptr;
Material* lookup(uint32_t) { return g_material; }

// The kind starts at bit 7, the light set at bit 13 and the material index, fixed at 5, at bit 34.
// Kind 63 fills bits 7 to 12 and set 0x3FFFF fills bits 13 to 30, so neither runs into the flags
// at bits 31 to 33, which callers pass in bits.
uint64_t keyOf(uint32_t kind, uint32_t lightSet = 0, uint64_t bits = 0) {
  return (uint64_t(kind) << 7) | (uint64_t(lightSet) << 13) | (uint64_t(5) << 34) | bits;
}

class TechniqueSelection : public ::testing::Test, public LitScene {
 protected:
  void SetUp() override {
    R_ResetTechniqueSelection();
    R_SetDistortionEnabled(true);
    std::memset(&material, 0, sizeof(material));
    // The new set is value-initialised, so every technique pointer is null and a type has a
    // technique only after give has filled it.
    set = std::make_unique<GfxTechniqueSet>();
    material.techniqueSet = set.get();
    g_material = reinterpret_cast<Material*>(&material);
    R_SetBatchMaterialLookup(lookup);
  }
  void TearDown() override {
    // The lookup would go on returning the address of a record that dies with the fixture, so it
    // is taken out here.
    R_SetBatchMaterialLookup(nullptr);
    R_ResetTechniqueSelection();
  }
  // Giving the same index again overwrites the slot, flags included. The pointer in the set stays
  // valid because the storage is the fixture's own array.
  GfxTechnique* give(uint32_t index, uint16_t flags = 0) {
    techniques[index] = GfxTechnique{};
    techniques[index].flags = flags;
    set->techniques[index] = &techniques[index];
    return &techniques[index];
  }
  bool select(uint32_t type, uint64_t key) {
    const GfxTechniqueBatch batch{context(), &view, type};
    // Set before the call, so that a null material afterwards shows that the refusal cleared it.
    device->material = reinterpret_cast<const Material*>(&material);
    return R_SelectSurfaceTechnique(&batch, key);
  }
  // Each kind owns one block of the table and the light set is the offset in it. The set includes
  // the dynamic bank, which starts at bit 15.
  uint16_t entry(uint32_t kind, uint32_t lightSet) const {
    return view.litTable->entries[(kind << R_LIT_KIND_SHIFT) + lightSet];
  }

  GfxMaterialRecord material;
  std::unique_ptr<GfxTechniqueSet> set;
  GfxTechnique techniques[R_TECHNIQUE_TYPE_COUNT];
};

TEST_F(TechniqueSelection, AMissingTechniqueSkipsTheBatchAndLeavesNoMaterial) {
  for (uint32_t type : {0u, 3u, 57u, 40u, R_TECH_LIT}) {
    SCOPED_TRACE(type);
    R_BuildLitTechniqueTable(view.litTable, &view);
    EXPECT_FALSE(select(type, keyOf(0, 1)));
    EXPECT_EQ(device->material, nullptr);
  }
}

// Some kinds add a fixed step to the type: kind 5 takes 40 to 100 (+60) and kind 14 takes it to
// 160 (+120). The key bits replace the type before that step, so type 40 with bit 31 becomes 56
// and kind 7 then gives 56 + 120 = 176. With bits 31 and 32 both set, bit 31 wins: 56, not 55.
TEST_F(TechniqueSelection, IndexesByTypeKindAndKeyBits) {
  struct Case {
    uint32_t type, kind;
    uint64_t bits;
    uint32_t want;
  } cases[] = {
      {0, 0, 0, 0},     {0, 3, 0, 60},           {0, 13, 0, 120},         {40, 0, 0, 40},
      {40, 5, 0, 100},  {40, 14, 0, 160},        {40, 0, 1ull << 32, 55}, {40, 0, 3ull << 31, 56},
      {40, 7, 1ull << 31, 176}, {57, 10, 0, 58}, {57, 12, 0, 58},         {57, 13, 0, 177},
      {57, 14, 0, 178}, {57, 4, 0, 57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " kind " << c.kind);
    // Techniques of earlier cases stay in the set, so a wrong index can still select something;
    // the exact type is what is compared.
    give(c.want);
    ASSERT_TRUE(select(c.type, keyOf(c.kind, 0, c.bits)));
    EXPECT_EQ(device->techniqueType, c.want);
    EXPECT_EQ(device->technique, &techniques[c.want]);
    EXPECT_EQ(device->material, reinterpret_cast<const Material*>(&material));
  }
}

// The order of the give calls carries the test: technique 4 must be absent for the first
// selection, so that the fallback to 1 is taken, and present for the second. At the end 4 still
// exists, yet with the source's switch off type 3 stays 3.
TEST_F(TechniqueSelection, SubdivisionVariantsAndTheirFallback) {
  source->useTessellatedTechniques = 1;
  give(1);
  ASSERT_TRUE(select(3, keyOf(11)));
  EXPECT_EQ(device->techniqueType, 1u) << "type 3 for kind 11 without technique 4 takes 1, not 0";
  give(4);
  ASSERT_TRUE(select(3, keyOf(11)));
  EXPECT_EQ(device->techniqueType, 4u);
  give(2);
  ASSERT_TRUE(select(0, keyOf(10)));
  EXPECT_EQ(device->techniqueType, 2u);
  source->useTessellatedTechniques = 0;
  give(3);
  ASSERT_TRUE(select(3, keyOf(11)));
  EXPECT_EQ(device->techniqueType, 3u);
}

TEST_F(TechniqueSelection, DepthPrepassFlagNeedsTheBuiltInMaterial) {
  material.techniqueSetFlags = R_TECHSET_FLAG_DEPTH_PREPASS;
  give(0);
  // Without the built-in tables the material draws itself.
  ASSERT_TRUE(select(0, keyOf(0)));
  EXPECT_EQ(device->techniqueType, 0u);
}

TEST_F(TechniqueSelection, TechniqueFlagsRefuseOrMark) {
  struct Case {
    const char* what;
    uint32_t index;
    uint16_t flags;
    bool distortion, spotVersion, ok, needsFlag;
  } cases[] = {
      {"distortion off", 40, R_TECHNIQUE_FLAG_DISTORTION, false, false, false, false},
      {"distortion on", 40, R_TECHNIQUE_FLAG_DISTORTION, true, false, true, false},
      {"spot factors none", 9, R_TECHNIQUE_FLAG_SPOT_FACTORS, true, false, false, false},
      {"spot factors set", 9, R_TECHNIQUE_FLAG_SPOT_FACTORS, true, true, true, false},
      {"spot bit on another index", 40, R_TECHNIQUE_FLAG_SPOT_FACTORS, true, false, true, false},
      {"needs flag", 40, R_TECHNIQUE_FLAG_NEEDS_FLAG, true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    R_SetDistortionEnabled(c.distortion);
    give(c.index, c.flags);
    // Versions set by an earlier case would satisfy the spot check, so they are cleared before
    // this case sets its own.
    for (uint32_t id : {6u, 15u, 24u, 33u, 60u, 61u, 62u, 63u}) source->constVersions[id] = 0;
    if (c.spotVersion) source->constVersions[CONST_SRC_CODE_LIGHT_SPOTFACTORS_DB_ARRAY_2] = 1;
    // The flag word lives in the source, which all cases share; a mark left from before would be
    // read as this one's.
    source->techniqueFlags = 0;
    EXPECT_EQ(R_SetupMaterialTechnique(context(), reinterpret_cast<Material*>(&material), c.index), c.ok);
    if (c.ok) {
      EXPECT_EQ(device->techniqueNeedsFlag, c.needsFlag ? 1 : 0);
    }
    EXPECT_EQ((source->techniqueFlags & R_TECH_FLAG_NEEDS_FLAG) != 0, c.needsFlag);
  }
}

// Every wanted value is the default lit technique, 13, plus an offset chosen by the number, type,
// order and shadowing of the set's lights. Kinds 18 and 20 hold no technique whatever the set.
TEST_F(TechniqueSelection, LitTableOffsetsByLightCombination) {
  // Shadow state goes into the table at the build, so both lights are marked before it.
  setShadowed(0);
  setShadowed(3);
  view.shadowsOn = true;
  R_BuildLitTechniqueTable(view.litTable, &view);
  struct Case {
    uint32_t kind, set, want;
  } cases[] = {
      {0, 0, 13},       // no light
      {0, 1, 13 + 3},   // one spot
      {0, 8, 13 + 6},   // one omni
      {0, 9, 13 + 2},   // one shadowed directional counts 4 in mode 3
      {1, 9, 13 + 1},   // but stays 1 in mode 2
      {0, 10, 13 + 3},  // unshadowed spot
      {0, 3, 13 + 11},  // two lights, directional first
      {0, 6, 13 + 10},  // two lights, shadowed spot first
      {0, 7, 13 + 10},
      {0, 11, 13 + 3},  // past the static sets: the first extra light (a spot) alone
      {18, 3, R_TECH_NONE},
      {20, 0, R_TECH_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " set " << c.set);
    EXPECT_EQ(entry(c.kind, c.set), c.want);
  }
}

TEST_F(TechniqueSelection, SetsLedByAReservedLightKeepTheirEntries) {
  // This first build supplies the values that the second one has to leave in place.
  R_BuildLitTechniqueTable(view.litTable, &view);
  EXPECT_EQ(entry(0, 10), 13 + 3);
  lights[4].type = R_LIGHT_OMNI;
  lights[0].type = R_LIGHT_SPOT;
  // Reserved ids are counted down from the limit, so limit minus 2 leaves only lights 0 and 1
  // outside. Set 10 is led by light 4 and keeps the offset 3 of a spot although the light is now
  // an omni; without the reservation it becomes 6.
  world.reservedLights = R_PRIMARY_LIGHT_ID_LIMIT - 2;  // lights above 1 are reserved
  R_BuildLitTechniqueTable(view.litTable, &view);
  EXPECT_EQ(entry(0, 10), 13 + 3) << "first light 4 is reserved: the entry stays";
  EXPECT_EQ(entry(0, 9), 13 + 3) << "first light 0 is not: recomputed as a spot";
  world.reservedLights = 0;
  R_BuildLitTechniqueTable(view.litTable, &view);
  EXPECT_EQ(entry(0, 10), 13 + 6);
}

TEST_F(TechniqueSelection, ShadowedSpotWithCucolorisCountsSeven) {
  GfxImage cucoloris{};
  GfxLightDef withCucoloris = def;
  withCucoloris.cucoloris = &cucoloris;
  lights[1].def = &withCucoloris;
  lights[4].def = &withCucoloris;
  setShadowed(1);
  setShadowed(4);
  view.shadowsOn = true;
  // The alternate lighting moves the base from 13 to 25; the offsets are added to it in the same
  // way.
  view.alternateLighting = true;
  R_BuildLitTechniqueTable(view.litTable, &view);
  EXPECT_EQ(entry(0, 1), 25 + 5) << "one shadowed spot with a cucoloris: type 7, alternate base 25";
  // One set of two lights, 0 and then 4, replaces the static sets, so set 0 is now this pair.
  GfxLightSetRecord pair[1] = {{{0, 4, 0, 0}, 2, 0}};
  world.staticSets = pair;
  world.staticSetCount = 1;
  view.lightSetCount = 1;
  R_BuildLitTechniqueTable(view.litTable, &view);
  EXPECT_EQ(entry(0, 0), 25 + 9) << "a later shadowed cucoloris spot marks the pair";
}

// The two bits above the static set form a mask: bit 15 appends the first dynamic light (3, a
// spot) and bit 16 the second (0, directional). Set 8 holds only omni light 2, so bank 1 decodes
// to 2, 3 and is swapped to 3, 2.
TEST_F(TechniqueSelection, DynamicBanksAppendLightsAndSwapAnOmniPair) {
  view.dynamicLightCount = 2;
  view.dynamicLights[0] = 3;
  view.dynamicLights[1] = 0;
  R_BuildLitTechniqueTable(view.litTable, &view);
  EXPECT_EQ(entry(0, (2u << 15) + 8), 13 + 11) << "omni then directional: swapped, directional first";
  EXPECT_EQ(entry(0, (1u << 15) + 8), 13 + 10) << "omni then spot: swapped, spot first";
  EXPECT_EQ(entry(0, (1u << 15) + 0), 13 + 3) << "no static light, one dynamic spot";
  GfxLightSetRecord out;
  ASSERT_TRUE(R_DecodeLightSetForDraw(&view, (1u << 15) + 8, &out));
  EXPECT_EQ(out.count, 2);
  EXPECT_EQ(out.lights[0], 3);
  EXPECT_EQ(out.lights[1], 2);
  // Four static lights and one dynamic: the fifth is refused at drawing.
  EXPECT_FALSE(R_DecodeLightSetForDraw(&view, (1u << 15) + 7, &out));
  EXPECT_EQ(out.count, 4);
  // Bank 3 has both bits set, so the two lights of set 6 are followed by 3 and then 0.
  R_DecodeLightSet(&out, (3u << 15) + 6, &view);
  EXPECT_EQ(out.count, 4) << "the front end's decode stops at four";
  EXPECT_EQ(out.lights[2], 3);
  EXPECT_EQ(out.lights[3], 0);
}

// The override fills kinds 18 and 20 as well, which otherwise hold R_TECH_NONE. It acts at the
// build, so it has to be set first.
TEST_F(TechniqueSelection, AnOverrideGivesEveryKindItsIndex) {
  R_SetLitTechniqueOverride(40);
  R_BuildLitTechniqueTable(view.litTable, &view);
  for (uint32_t kind = 0; kind < R_LIT_SURFACE_KINDS; ++kind) {
    EXPECT_EQ(entry(kind, 0), 40u);
    EXPECT_EQ(entry(kind, 5), 40u);
  }
  give(40);
  ASSERT_TRUE(select(R_TECH_LIT, keyOf(0, 5)));
  EXPECT_EQ(device->techniqueType, 40u);
  R_ResetTechniqueSelection();
  EXPECT_EQ(R_GetLitTechniqueOverride(), R_TECH_NONE);
  EXPECT_EQ(R_GetDefaultLitTechnique(), 13u);
  EXPECT_EQ(R_GetDefaultLitFallbackTechnique(), 9u);
}

// Only the two fallback techniques exist, so the index from the table finds nothing. The table is
// not rebuilt when the lighting changes: the choice between 9 and 10 is made from the view at
// selection.
TEST_F(TechniqueSelection, LitKindsNineAndFifteenFallBack) {
  R_BuildLitTechniqueTable(view.litTable, &view);
  give(R_TECH_LIT_FALLBACK);
  give(R_TECH_LIT_FALLBACK_ALTERNATE);
  for (uint32_t kind : {9u, 15u}) {
    SCOPED_TRACE(kind);
    view.alternateLighting = false;
    ASSERT_TRUE(select(R_TECH_LIT, keyOf(kind, 1)));
    EXPECT_EQ(device->techniqueType, 9u);
    view.alternateLighting = true;
    ASSERT_TRUE(select(R_TECH_LIT, keyOf(kind, 1)));
    EXPECT_EQ(device->techniqueType, 10u);
  }
  view.alternateLighting = false;
  EXPECT_FALSE(select(R_TECH_LIT, keyOf(8, 1))) << "other kinds do not fall back";
  EXPECT_EQ(device->material, nullptr);
}

TEST_F(TechniqueSelection, ALitBatchMakesItsLightsCurrent) {
  R_BuildLitTechniqueTable(view.litTable, &view);
  give(13 + 3);
  // Set 10 holds light 4 alone, an unshadowed spot, hence technique 16. Bit 33 of the key raises
  // scale flag A and leaves B clear.
  ASSERT_TRUE(select(R_TECH_LIT, keyOf(0, 10, 1ull << 33)));
  EXPECT_EQ(source->currentLightSet, 10u);
  EXPECT_EQ(source->lightIds[0], 4);
  EXPECT_TRUE(source->flags & R_SOURCE_FLAG_LIGHT_SCALE_A);
  EXPECT_FALSE(source->flags & R_SOURCE_FLAG_LIGHT_SCALE_B);
}

TEST_F(TechniqueSelection, KeysOutsideTheLitTableAreSkippedWithOneWarning) {
  R_BuildLitTechniqueTable(view.litTable, &view);
  // With a technique at every index, a refusal below can come only from the table's bounds.
  for (uint32_t i = 0; i < R_TECHNIQUE_TYPE_COUNT; ++i) give(i);
  // The counter runs on across tests, so only the difference is compared.
  const uint32_t before = R_GetOutOfTableBatchCount();
  EXPECT_FALSE(select(R_TECH_LIT, keyOf(21, 0)));
  EXPECT_EQ(device->material, nullptr);
  EXPECT_FALSE(select(R_TECH_LIT, keyOf(63, 0)));
  // 131072 is 1 << 17, one past the last set of bank 3. Added to kind 0 unchecked, it could reach
  // an entry of another kind.
  EXPECT_FALSE(select(R_TECH_LIT, keyOf(0, 131072)));
  EXPECT_FALSE(select(R_TECH_LIT, keyOf(0, 0x3FFFF)));
  EXPECT_EQ(R_GetOutOfTableBatchCount() - before, 4u);
  EXPECT_TRUE(select(R_TECH_LIT, keyOf(20, 0) | (1ull << 31))) << "kind 20 is inside the table";
  // Kind 20's entry is 182, which no technique set holds: refused, not read.
  EXPECT_FALSE(select(R_TECH_LIT, keyOf(20, 0)));
}

}  // namespace
