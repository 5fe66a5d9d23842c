// Effects, impact effect tables and particle simulation animations:
// writer-made zones loaded through the engine's loader, their members read
// back, effects named by text resolved to the effects of those names (or
// the default effect), the renderer hooks of what they refer to in load
// order, and the walk marking what an effect refers to.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "effects/fx_defs.h"
#include "ff_fx_sound_env.h"

namespace {

void fill(void* p, size_t size, int seed) {
  uint8_t* b = static_cast<uint8_t*>(p);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 5);
}

bool holds(const void* p, size_t size, int seed) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  if (!b) return false;
  for (size_t i = 0; i < size; ++i)
    if (b[i] != static_cast<uint8_t>(seed + i * 5)) return false;
  return true;
}

template <typename T>
T* filled(FFZone& z, size_t count, int seed) {
  T* p = z.make<T>(count);
  fill(p, sizeof(T) * count, seed);
  return p;
}

constexpr uint64_t FOLLOW = DB_PTR_FOLLOW;

// Two effects with elements of every kind, a third sharing a mesh, and the
// records they refer to. "fx/burst" comes first and names "fx/trail",
// which loads after it, a name no zone has, and itself.
struct EffectZone {
  FFZone z{"fx_zone"};
  FxElementMesh* mesh;

  EffectZone() {
    FFTest_AddDefaults(z);
    Material* spark = z.makeMaterial("mc/spark", nullptr, {});
    Material* glow = z.makeMaterial("mc/glow", nullptr, {});
    Material* decal = z.makeMaterial("mc/decal", nullptr, {});
    XModel* debris = z.makeModel("mdl_debris", {"tag_origin"}, nullptr, {});
    LightDef* flash = FFTest_Named<LightDef>(z, "light_flash");
    flash->attenuation.image = z.makeImage("img_falloff", {1, 2, 3});
    ParticleSimAnimation* smoke = FFTest_Named<ParticleSimAnimation>(z, "psa_smoke");
    smoke->material = z.makeMaterial("mc/psa", nullptr, {});
    smoke->firstCount = 2;
    smoke->firstTable = filled<ParticleSimFirstEntry>(z, 2, 1);
    smoke->secondCount = 3;
    smoke->secondTable = filled<ParticleSimSecondEntry>(z, 3, 2);
    smoke->thirdCount = 1;
    smoke->thirdTable = filled<ParticleSimThirdEntry>(z, 1, 3);

    FxEffectDef* trail = FFTest_Effect(z, "fx/trail", 3, 2, 2);
    FxEffectDef* burst = FFTest_Effect(z, "fx/burst", 2, 0, 1);
    FxElemDef* b = burst->elemDefs;
    b[0].elemType = 11;
    b[0].visualCount = 1;
    b[0].visual.model = debris;
    b[0].velIntervalCount = 1;
    b[0].velSamples = filled<FxFirstSample>(z, 2, 4);
    fill(b[0].visSamples, sizeof(FxSecondSample), 5);
    b[0].linkedEffects[0] = trail;
    b[0].linkedEffects[2] = FFTest_Named<FxEffectDef>(z, "fx/never");
    b[0].extraByte = filled<uint8_t>(z, 1, 0x5A);
    b[1].elemType = 15;
    b[1].visualCount = 2;
    b[1].markVisuals = z.make<FxMarkVisual>(2);
    b[1].markVisuals[0].material = spark;
    b[1].markVisuals[0].secondMaterial = glow;
    b[1].markVisuals[1].material = decal;
    b[2].elemType = 16;
    b[2].visualCount = 3;
    b[2].visualArray = z.make<FxVisual>(3);
    b[2].visualArray[0].effect = trail;
    b[2].visualArray[1].effect = burst;
    b[2].extraByte = filled<uint8_t>(z, 1, 0x11);

    FxElemDef* t = trail->elemDefs;
    t[0].elemType = 5;
    t[0].visualCount = 1;
    t[0].visual.material = spark;
    mesh = z.make<FxElementMesh>();
    mesh->vertexCount = 2;
    mesh->vertices = filled<FxMeshVertex>(z, 2, 6);
    mesh->indexCount = 3;
    mesh->indices = filled<uint16_t>(z, 3, 7);
    t[0].mesh = mesh;
    t[1].elemType = 6;
    t[1].visualCount = 2;
    t[1].visualArray = z.make<FxVisual>(2);
    t[1].visualArray[0].material = spark;
    t[1].visualArray[1].material = glow;
    FxElementCurves* curves = z.make<FxElementCurves>();
    curves->countB = 1;
    curves->countC = 2;
    curves->countD = 3;
    curves->curveA = filled<uint32_t>(z, 1, 8);
    curves->curveB = filled<uint32_t>(z, 2, 9);
    curves->curveC = filled<uint32_t>(z, 3, 10);
    curves->curveD = filled<uint32_t>(z, 4, 11);
    t[1].curves = curves;
    t[2].elemType = 7;
    t[2].visual.particleSim = smoke;
    t[2].extraByte = filled<uint8_t>(z, 1, 0xA7);
    t[3].elemType = 10;
    t[3].visualCount = 1;
    t[3].visual.material = glow;
    t[3].extra52 = filled<uint8_t>(z, 52, 12);
    // A raw visual: even bytes that look like the follow marker stay.
    t[4].elemType = 12;
    t[4].visualCount = 1;
    std::memcpy(t[4].visual.raw, &FOLLOW, 8);
    t[4].extra16 = filled<uint8_t>(z, 16, 13);
    t[5].elemType = 13;
    t[5].visualCount = 1;
    t[5].visual.lightDef = flash;
    t[5].extra48 = filled<uint8_t>(z, 48, 14);
    t[6].elemType = 17;
    t[6].visualCount = 2;
    t[6].visualArray = z.make<FxVisual>(2);
    t[6].visualArray[0].text = z.keep("tag_a");
    t[6].visualArray[1].text = z.keep("tag_b");

    FxEffectDef* twin = FFTest_Effect(z, "fx/trail_twin", 1);
    twin->elemDefs[0].elemType = 5;
    twin->elemDefs[0].visual.material = decal;
    twin->elemDefs[0].mesh = mesh;

    z.addAsset(ASSET_TYPE_FX, burst);
    z.addAsset(ASSET_TYPE_FX, trail);
    z.addAsset(ASSET_TYPE_FX, twin);
  }
};

class FFFx : public FFFxSoundTest {};

TEST_F(FFFx, EveryMemberReadsBackAsWritten) {
  EffectZone ez;
  const FFLoad r = load(ez.z.write(options(FFCompression::STORED)), "fx_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const FxEffectDef* burst = FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx/burst");
  const FxEffectDef* trail = FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx/trail");
  ASSERT_NE(burst, nullptr);
  ASSERT_NE(trail, nullptr);
  const Material* spark = FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "mc/spark");
  const Material* glow = FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "mc/glow");

  // Counts 2, 0 and 1 read three elements.
  ASSERT_EQ(burst->elemDefCountLooping + burst->elemDefCountOneShot + burst->elemDefCountEmission, 3);
  const FxElemDef* b = FFTest_Get(burst->elemDefs);
  EXPECT_EQ(FFTest_Get(b[0].visual.model), FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "mdl_debris"));
  EXPECT_TRUE(holds(FFTest_Get(b[0].velSamples), 2 * sizeof(FxFirstSample), 4));
  EXPECT_TRUE(holds(FFTest_Get(b[0].visSamples), sizeof(FxSecondSample), 5));
  // A name loaded later in the zone is that effect; a name no zone has is
  // a default made under the name; a null name stays null.
  EXPECT_EQ(FFTest_Get(b[0].linkedEffects[0]), trail);
  EXPECT_EQ(FFTest_Get(b[0].linkedEffects[1]), nullptr);
  const FxEffectDef* never = FFTest_Get(b[0].linkedEffects[2]);
  ASSERT_NE(never, nullptr);
  EXPECT_EQ(never, FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx/never"));
  EXPECT_TRUE(DB_IsAssetDefault(ASSET_TYPE_FX, "fx/never"));
  EXPECT_EQ(*FFTest_Get(b[0].extraByte), 0x5A);
  const FxMarkVisual* marks = FFTest_Get(b[1].markVisuals);
  EXPECT_EQ(FFTest_Get(marks[0].material), spark);
  EXPECT_EQ(FFTest_Get(marks[0].secondMaterial), glow);
  EXPECT_EQ(FFTest_Get(marks[1].material), FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "mc/decal"));
  EXPECT_EQ(FFTest_Get(marks[1].secondMaterial), nullptr);
  EXPECT_EQ(FFTest_Get(b[1].extraByte), nullptr);
  // Visual effects by name, itself among them.
  const FxVisual* named = FFTest_Get(b[2].visualArray);
  EXPECT_EQ(FFTest_Get(named[0].effect), trail);
  EXPECT_EQ(FFTest_Get(named[1].effect), burst);
  EXPECT_EQ(FFTest_Get(named[2].effect), nullptr);
  EXPECT_EQ(*FFTest_Get(b[2].extraByte), 0x11);

  const FxElemDef* t = FFTest_Get(trail->elemDefs);
  EXPECT_EQ(FFTest_Get(t[0].visual.material), spark);
  const FxElementMesh* mesh = FFTest_Get(t[0].mesh);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->vertexCount, 2);
  EXPECT_TRUE(holds(FFTest_Get(mesh->vertices), 2 * sizeof(FxMeshVertex), 6));
  EXPECT_TRUE(holds(FFTest_Get(mesh->indices), 6, 7));
  EXPECT_EQ(FFTest_Get(t[1].visualArray[0].material), spark);
  EXPECT_EQ(FFTest_Get(t[1].visualArray[1].material), glow);
  const FxElementCurves* curves = FFTest_Get(t[1].curves);
  EXPECT_TRUE(holds(FFTest_Get(curves->curveA), 4, 8));
  EXPECT_TRUE(holds(FFTest_Get(curves->curveB), 8, 9));
  EXPECT_TRUE(holds(FFTest_Get(curves->curveC), 12, 10));
  EXPECT_TRUE(holds(FFTest_Get(curves->curveD), 16, 11));
  const ParticleSimAnimation* smoke = FFTest_Find<ParticleSimAnimation>(ASSET_TYPE_PARTICLESIMANIMATION, "psa_smoke");
  ASSERT_NE(smoke, nullptr);
  EXPECT_EQ(FFTest_Get(t[2].visual.particleSim), smoke);
  EXPECT_EQ(*FFTest_Get(t[2].extraByte), 0xA7);
  EXPECT_EQ(FFTest_Get(smoke->material), FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "mc/psa"));
  EXPECT_TRUE(holds(FFTest_Get(smoke->firstTable), 2 * sizeof(ParticleSimFirstEntry), 1));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(FFTest_Get(smoke->firstTable)) % 32, 0u);
  EXPECT_TRUE(holds(FFTest_Get(smoke->secondTable), 3 * sizeof(ParticleSimSecondEntry), 2));
  EXPECT_TRUE(holds(FFTest_Get(smoke->thirdTable), sizeof(ParticleSimThirdEntry), 3));
  EXPECT_EQ(FFTest_Get(t[3].visual.material), glow);
  EXPECT_TRUE(holds(FFTest_Get(t[3].extra52), 52, 12));
  // Type 12's slot is not processed.
  EXPECT_EQ(std::memcmp(t[4].visual.raw, &FOLLOW, 8), 0);
  EXPECT_TRUE(holds(FFTest_Get(t[4].extra16), 16, 13));
  const LightDef* flash = FFTest_Find<LightDef>(ASSET_TYPE_LIGHTDEF, "light_flash");
  EXPECT_EQ(FFTest_Get(t[5].visual.lightDef), flash);
  EXPECT_EQ(FFTest_Get(flash->attenuation.image), FFTest_Find<GfxImage>(ASSET_TYPE_IMAGE, "img_falloff"));
  EXPECT_TRUE(holds(FFTest_Get(t[5].extra48), 48, 14));
  EXPECT_STREQ(FFTest_Get(t[6].visualArray[0].text), "tag_a");
  EXPECT_STREQ(FFTest_Get(t[6].visualArray[1].text), "tag_b");

  // The twin's mesh is the first's, shared by offset.
  const FxEffectDef* twin = FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx/trail_twin");
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(FFTest_Get(twin->elemDefs[0].mesh), mesh);
}

TEST_F(FFFx, WhatEffectsReferToLoadsInElementOrder) {
  EffectZone ez;
  const FFLoad r = load(ez.z.write(options(FFCompression::BLOCKS_LZ4)), "fx_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const std::vector<std::string> expected = {
      // fx/burst: its mark visuals.
      "R_CreateMaterialConstantBuffers mc/spark 0",
      "R_CreateMaterialConstantBuffers mc/glow 0",
      "R_CreateMaterialConstantBuffers mc/decal 0",
      // fx/trail: the particle simulation's material, the light's image.
      "R_CreateMaterialConstantBuffers mc/psa 0",
      "R_LoadImageTexture img_falloff",
      "R_InitImageStreamState img_falloff",
  };
  EXPECT_EQ(FFTest_Hooks(), expected);
}

TEST_F(FFFx, TheWalkMarksWhatAnEffectRefersToAndTheEffectsItNames) {
  EffectZone ez;
  const FFLoad r = load(ez.z.write(options(FFCompression::ZLIB)), "fx_zone");
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_TRUE(FFTest_WalkFrom(ASSET_TYPE_FX, "fx/burst"));
  struct Case {
    XAssetType type;
    const char* name;
    bool marked;
  };
  const Case cases[] = {
      {ASSET_TYPE_FX, "fx/burst", true},
      {ASSET_TYPE_XMODEL, "mdl_debris", true},
      {ASSET_TYPE_MATERIAL, "mc/spark", true},
      {ASSET_TYPE_MATERIAL, "mc/decal", true},
      // Named effects are walked like references: the default made for a
      // missing name too, so that unloading another zone keeps it.
      {ASSET_TYPE_FX, "fx/trail", true},
      {ASSET_TYPE_FX, "fx/never", true},
      {ASSET_TYPE_PARTICLESIMANIMATION, "psa_smoke", true},
      {ASSET_TYPE_MATERIAL, "mc/psa", true},
      {ASSET_TYPE_LIGHTDEF, "light_flash", true},
      {ASSET_TYPE_IMAGE, "img_falloff", true},
      {ASSET_TYPE_FX, "fx/trail_twin", false},
      {ASSET_TYPE_FX, FFTEST_DEFAULT_FX, false},
  };
  for (const Case& c : cases) EXPECT_EQ(FFTest_Marked(c.type, c.name), c.marked) << c.name;
}

// A default made for a name stays while the effect naming it is loaded,
// across the purge that unloading another zone runs.
TEST_F(FFFx, ADefaultANamedEffectHoldsSurvivesOtherZonesUnloading) {
  FFZone defaults("fx_defaults");
  FFTest_AddDefaults(defaults);
  ASSERT_FALSE(load(defaults.write(options(FFCompression::STORED)), "fx_defaults").failed);
  FFZone user("fx_user");
  FxEffectDef* fx = FFTest_Effect(user, "fx/user", 1);
  fx->elemDefs[0].linkedEffects[1] = FFTest_Named<FxEffectDef>(user, "fx/absent");
  user.addAsset(ASSET_TYPE_FX, fx);
  // Loaded on the database thread: the default made there is not yet
  // handed out, so only the walk keeps it.
  const FFLoad u = load(user.write(options(FFCompression::STORED)), "fx_user");
  ASSERT_FALSE(u.failed) << u.error;
  FFZone other("fx_other");
  other.addRawFile("other.cfg", "x\n");
  const FFLoad o = load(other.write(options(FFCompression::STORED)), "fx_other");
  ASSERT_FALSE(o.failed);
  const FxEffectDef* absent = FFTest_Get(FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx/user")->elemDefs[0].linkedEffects[1]);
  ASSERT_NE(absent, nullptr);
  DB_UnloadZoneFile(o.zone);
  loaded_.pop_back();
  EXPECT_TRUE(FFTest_HasEntry(ASSET_TYPE_FX, "fx/absent"));
  EXPECT_EQ(FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx/absent"), absent);
  EXPECT_STREQ(FFTest_Get(absent->name), "fx/absent");
}

// Nineteen rows of sixty effect references each, whatever they hold.
TEST_F(FFFx, AnImpactTableReadsNineteenRowsOfSixtyEffects) {
  FFZone z("impact_zone");
  FxEffectDef* hit = FFTest_Effect(z, "fx/hit", 0);
  FxEffectDef* dust = FFTest_Effect(z, "fx/dust", 0);
  ImpactFx* table = FFTest_Named<ImpactFx>(z, "impact_default");
  table->rows = z.make<ImpactFxRow>(19);
  table->rows[0].effects[0] = hit;
  table->rows[7].effects[52] = dust;
  table->rows[18].moreEffects[6] = hit;
  z.addAsset(ASSET_TYPE_IMPACTFX, table);
  const FFLoad r = load(z.write(options(FFCompression::STORED)), "impact_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const ImpactFx* t = FFTest_Find<ImpactFx>(ASSET_TYPE_IMPACTFX, "impact_default");
  ASSERT_NE(t, nullptr);
  const FxEffectDef* lhit = FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx/hit");
  ASSERT_NE(lhit, nullptr);
  EXPECT_EQ(FFTest_Get(t->rows[0].effects[0]), lhit);
  EXPECT_EQ(FFTest_Get(t->rows[7].effects[52]), FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx/dust"));
  EXPECT_EQ(FFTest_Get(t->rows[18].moreEffects[6]), lhit);
  int set = 0;
  for (int row = 0; row < 19; ++row) {
    for (int i = 0; i < 53; ++i) set += FFTest_Get(t->rows[row].effects[i]) != nullptr;
    for (int i = 0; i < 7; ++i) set += FFTest_Get(t->rows[row].moreEffects[i]) != nullptr;
  }
  EXPECT_EQ(set, 3);
  EXPECT_TRUE(FFTest_WalkFrom(ASSET_TYPE_IMPACTFX, "impact_default"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_FX, "fx/dust"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_FX, "fx/hit"));
}

// The particle simulation header lies at the next 32-byte boundary of
// block 0: behind an impact table (16 bytes) and an effect (64), at 96.
TEST_F(FFFx, AParticleSimulationHeaderIsAlignedTo32InTheTemporaryBlock) {
  FFZone z("psa_zone");
  ImpactFx* table = FFTest_Named<ImpactFx>(z, "impact_psa");
  table->rows = z.make<ImpactFxRow>(19);
  FxEffectDef* fx = FFTest_Effect(z, "fx/psa", 1);
  fx->elemDefs[0].elemType = 7;
  fx->elemDefs[0].visual.particleSim = FFTest_Named<ParticleSimAnimation>(z, "psa_a");
  table->rows[0].effects[0] = fx;
  z.addAsset(ASSET_TYPE_IMPACTFX, table);
  const std::vector<uint8_t> file = z.write(options(FFCompression::STORED));
  EXPECT_EQ(z.writer().blockSizes()[XFILE_BLOCK_TEMP], 96u + sizeof(ParticleSimAnimation));
  const FFLoad r = load(file, "psa_zone");
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(FFTest_Get(FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx/psa")->elemDefs[0].visual.particleSim),
            FFTest_Find<ParticleSimAnimation>(ASSET_TYPE_PARTICLESIMANIMATION, "psa_a"));
}

// The one byte of an element without an extra record follows whatever
// non-null value its member holds, unaligned.
TEST_F(FFFx, AnExtraByteFollowsForAnyNonNullValue) {
  FFZone z("byte_zone");
  FxEffectDef* fx = FFTest_Effect(z, "fx/bytes", 2);
  fx->elemDefs[0].elemType = 3;
  fx->elemDefs[0].extraByte = filled<uint8_t>(z, 1, 0x77);
  fx->elemDefs[1].elemType = 4;
  fx->elemDefs[1].extraByte = filled<uint8_t>(z, 1, 0x78);
  fx->elemDefs[1].linkedEffects[0] = fx;
  z.addAsset(ASSET_TYPE_FX, FFTest_Effect(z, FFTEST_DEFAULT_FX, 0));
  z.addAsset(ASSET_TYPE_FX, fx);
  z.write(options(FFCompression::STORED));
  std::vector<uint8_t> content = z.writer().content();
  const uint64_t elements = z.writer().headerOffset(1) + sizeof(FxEffectDef) + sizeof("fx/bytes");
  const uint64_t first = elements + offsetof(FxElemDef, extraByte);
  ASSERT_EQ(FFTest_ReadAt<uint64_t>(content, first), DB_PTR_FOLLOW);
  FFTest_Patch(content, first, uint64_t{0x0000000100000002ull});
  const FFLoad r = load(FF_PackFastFile(content, "byte_zone", options(FFCompression::STORED)), "byte_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const FxEffectDef* loaded = FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx/bytes");
  ASSERT_NE(loaded, nullptr);
  const uint8_t* a = FFTest_Get(loaded->elemDefs[0].extraByte);
  const uint8_t* b = FFTest_Get(loaded->elemDefs[1].extraByte);
  EXPECT_EQ(*a, 0x77);
  EXPECT_EQ(*b, 0x78);
  EXPECT_EQ(FFTest_Get(loaded->elemDefs[1].linkedEffects[0]), loaded);
}

}  // namespace

namespace {

// Effects whose names differ in length by four bytes, so that their element
// arrays, which follow the names at 4-byte alignment, fall at both residues
// modulo 8. Element 0 of each carries an 8-byte marker that finds the
// zone's own copy of its records.
constexpr const char* SKEWED_NAMES[] = {"fx/a", "fx/abcde", "fx/abcdefghi", "fx/abcdefghijklm"};
constexpr int32_t SKEWED_COUNT = 4;
constexpr uint32_t SKEW_MARK = 0x5EED0000u;
constexpr uint32_t SKEW_MARK2 = 0xA1160000u;

struct SkewedZone {
  FFZone z{"fx_skewed"};
  Material* spark;
  Material* glow;

  SkewedZone() {
    FFTest_AddDefaults(z);
    spark = z.makeMaterial("mc/skew_spark", nullptr, {});
    glow = z.makeMaterial("mc/skew_glow", nullptr, {});
    FxEffectDef* defs[SKEWED_COUNT];
    for (int32_t k = 0; k < SKEWED_COUNT; ++k) {
      FxEffectDef* fx = FFTest_Effect(z, SKEWED_NAMES[k], 1, 2);
      defs[k] = fx;
      FxElemDef* e = fx->elemDefs;
      // A runner naming the effects before it, and itself.
      e[0].elemType = FX_ELEM_TYPE_RUNNER;
      e[0].visualCount = 2;
      e[0].visualArray = z.make<FxVisual>(2);
      e[0].visualArray[0].effect = defs[0];
      e[0].visualArray[1].effect = fx;
      e[0].seedOffset = SKEW_MARK + uint32_t(k);
      e[0].reserved300 = SKEW_MARK2 + uint32_t(k);
      e[0].extraByte = nullptr;
      // A decal's pairs of materials.
      e[1].elemType = FX_ELEM_TYPE_DECAL;
      e[1].visualCount = 2;
      e[1].markVisuals = z.make<FxMarkVisual>(2);
      e[1].markVisuals[0].material = spark;
      e[1].markVisuals[1].material = glow;
      e[1].markVisuals[1].secondMaterial = spark;
      e[1].lightScale = 1.5f + float(k);
      // A trail and its mesh.
      e[2].elemType = FX_ELEM_TYPE_TRAIL;
      e[2].visualCount = 1;
      e[2].visual.material = glow;
      FxElementMesh* mesh = z.make<FxElementMesh>();
      mesh->vertexCount = 2;
      mesh->vertices = filled<FxMeshVertex>(z, 2, 20 + k);
      mesh->indexCount = 1;
      mesh->indices = filled<uint16_t>(z, 1, 30 + k);
      e[2].mesh = mesh;
      z.addAsset(ASSET_TYPE_FX, fx);
    }
  }
};

bool aligned8(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 7) == 0; }

// The zone's own copy of element 0 of effect k (found by its marker).
const uint8_t* zoneRecordOf(uint16_t zone, int32_t k) {
  const XBlock* blocks = DB_GetZoneFileBlocks(zone);
  if (!blocks) return nullptr;
  uint8_t marker[8];
  const uint32_t a = SKEW_MARK + uint32_t(k), b = SKEW_MARK2 + uint32_t(k);
  std::memcpy(marker, &a, 4);
  std::memcpy(marker + 4, &b, 4);
  for (uint32_t i = 0; i < MAX_XFILE_COUNT; ++i) {
    const uint8_t* data = blocks[i].data;
    if (!data || blocks[i].size < sizeof(marker)) continue;
    const uint8_t* end = data + blocks[i].size;
    const uint8_t* hit = std::search(data, end, marker, marker + sizeof(marker));
    if (hit != end && hit - data >= ptrdiff_t(offsetof(FxElemDef, seedOffset)))
      return hit - offsetof(FxElemDef, seedOffset);
  }
  return nullptr;
}

}  // namespace

TEST_F(FFFx, ElementRecordsLoadedAtFourByteAlignmentAreReadFromAlignedCopies) {
  SkewedZone sz;
  const std::vector<uint8_t> file = sz.z.write(options(FFCompression::STORED));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const FFLoad r = load(file, "fx_skewed");
    ASSERT_FALSE(r.failed) << r.error;
    const Material* spark = FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "mc/skew_spark");
    const Material* glow = FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "mc/skew_glow");
    const FxEffectDef* first = FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, SKEWED_NAMES[0]);
    ASSERT_NE(first, nullptr);

    int32_t skewedInZone = 0;
    for (int32_t k = 0; k < SKEWED_COUNT; ++k) {
      SCOPED_TRACE(SKEWED_NAMES[k]);
      const FxEffectDef* def = FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, SKEWED_NAMES[k]);
      ASSERT_NE(def, nullptr);
      const uint8_t* inZone = zoneRecordOf(r.zone, k);
      ASSERT_NE(inZone, nullptr);
      if ((reinterpret_cast<uintptr_t>(inZone) & 7) == 4) ++skewedInZone;

      // The definition reads copies, not the zone's records, and every
      // pointer-bearing array it reads is aligned for its pointers.
      const FxElemDef* e = def->elemDefs;
      EXPECT_NE(static_cast<const void*>(e), static_cast<const void*>(inZone));
      ASSERT_TRUE(aligned8(e));
      ASSERT_TRUE(aligned8(e[0].visualArray));
      ASSERT_TRUE(aligned8(e[1].markVisuals));

      // What the effect system reads of them.
      EXPECT_EQ(e[0].seedOffset, SKEW_MARK + uint32_t(k));
      EXPECT_EQ(e[1].lightScale, 1.5f + float(k));
      EXPECT_EQ(e[0].visualArray[0].effect, first);
      EXPECT_EQ(e[0].visualArray[1].effect, def);
      for (int32_t seed : {0, 5000, 16000}) {
        const FxVisual* runner = FX_GetElemVisual(&e[0], seed);
        ASSERT_NE(runner, nullptr);
        EXPECT_TRUE(runner->effect == first || runner->effect == def);
        const FxVisual* mark = FX_GetElemVisual(&e[1], seed);
        ASSERT_NE(mark, nullptr);
        EXPECT_TRUE(mark->material == spark || mark->material == glow);
      }
      EXPECT_EQ(e[1].markVisuals[1].secondMaterial, spark);
      EXPECT_EQ(FX_GetElemVisual(&e[2], 0)->material, glow);
      const FxElementMesh* mesh = FFTest_Get(e[2].mesh);
      ASSERT_NE(mesh, nullptr);
      EXPECT_EQ(FFTest_Get(mesh->vertexCount), 2);
      EXPECT_TRUE(holds(FFTest_Get(mesh->vertices), 2 * sizeof(FxMeshVertex), 20 + k));
      EXPECT_FALSE(FX_EffectDefUsesTimeSeed(def));
    }
    // The names' lengths put some element array at 4 modulo 8.
    EXPECT_GT(skewedInZone, 0);
    EXPECT_EQ(FX_EffectDefCopyCount(r.zone), SKEWED_COUNT);

    // The unload frees the zone's copies (the leak check sees any left),
    // and the next round's load makes fresh ones.
    DB_UnloadZoneFile(r.zone);
    EXPECT_EQ(FX_EffectDefCopyCount(r.zone), 0);
  }
}
