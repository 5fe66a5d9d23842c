// Material registration, the queries of 2D drawing, the atlas, the built-in
// tables with their override materials and records, the material sort and
// its trigger flags, over a small pool reached through the asset hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/calllog.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/model/r_world_order.h"
#include "renderer/device/r_frame_start.h"
#include "renderer/r_material_sort.h"
#include "support/expect_error.h"
#include "material_fixture.h"

namespace {

// Sort byte 60. Materials carrying it get a position in the sorted table, but the index packed
// into their draw surface is 8191 instead of that position.
constexpr uint8_t SORT_NO_INDEX = '<';

// Reads the index back out of the packed draw-surface word, so it shows what drawing would use.
// That can differ from the material's position in the sorted table, as the no-index materials
// show.
uint32_t sortedIndexOf(const Material* m) {
  return uint32_t((R_GetMaterialTemplates(m)->drawSurf & R_DRAWSURF_SORTED_INDEX_MASK) >> R_DRAWSURF_SORTED_INDEX_SHIFT);
}
// The lighting class takes two bits of the same word, 43 and 44, hence the mask of 3 and a range
// of 0 to 3.
uint32_t lightingOf(const Material* m) { return uint32_t((R_GetMaterialTemplates(m)->drawSurf >> 43) & 3); }

// Every built-in name, the default first.
void addBuiltins(MaterialFixturePool& pool, const std::string& skip = "") {
  // Names repeat among the compute rows (93 and 128 share one), so a name can be added here more
  // than once. A technique set serves as the asset, as the tests need an address and not a real
  // shader.
  for (int32_t row = 0; row < R_BUILTIN_COMPUTE_SHADER_COUNT; ++row)
    pool.add(R_ASSET_COMPUTESHADER, R_BuiltinComputeShaderName(row), pool.techSet(R_BuiltinComputeShaderName(row)));
  for (int32_t row = 0; row < R_BUILTIN_MATERIAL_COUNT; ++row) {
    // The name given as skip is left out of the pool, which lets a test start with one built-in
    // material missing.
    const std::string name = R_BuiltinMaterialName(row);
    if (name != skip) pool.material(name, 5);
  }
}

// The pools are local to each test, but the error state, the sort's world lighting and the atlas
// time are global and outlive them. Whatever a test changes there has to be put back before the
// next one runs.
class Materials : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The critical sections and the main thread's registration are process-wide, so they are set
    // up once for the suite, before a test can reach code that locks or asks which thread it is
    // on.
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override { Com_ResetErrorState(); }
  void TearDown() override {
    // Puts the sort back to having no world, the state in which the ordering test below relies on
    // primary slot 13.
    R_SetMaterialSortWorldLighting(false, 0);
    Com_ResetErrorState();
  }
};

TEST_F(Materials, TheBuiltinTablesHaveTheirRowsInOrder) {
  EXPECT_STREQ(R_BuiltinComputeShaderName(0), "subdiv/cs_face_point");
  EXPECT_STREQ(R_BuiltinComputeShaderName(58), "cs_hemi_ao_blur_upsample/main");
  EXPECT_STREQ(R_BuiltinComputeShaderName(58 + 35), "cs_hemi_ao_blur_upsample_ssao/main");
  EXPECT_STREQ(R_BuiltinComputeShaderName(58 + 70), "cs_hemi_ao_blur_upsample_ssao/main");
  EXPECT_STREQ(R_BuiltinComputeShaderName(232), "cs_hemi_ao_blur_upsample_lower_mul_ssao_mdao_dfog_hf/main");
  // Row 232 is the last compute shader. The row after it answers null instead of reading past the
  // table.
  EXPECT_EQ(R_BuiltinComputeShaderName(233), nullptr);
  EXPECT_STREQ(R_BuiltinMaterialName(0), "$default");
  EXPECT_STREQ(R_BuiltinMaterialName(24), "shadowclear");
  EXPECT_STREQ(R_BuiltinMaterialName(85), "postfx_dof");
  EXPECT_STREQ(R_BuiltinMaterialName(88), "postfx_daltonize_dof");
  EXPECT_STREQ(R_BuiltinMaterialName(85 + 107), "postfx_daltonize_chromabhud_dofphy_color2_clut");
  EXPECT_STREQ(R_BuiltinMaterialName(358), "override_material");
  EXPECT_STREQ(R_BuiltinMaterialName(362), "$transient_sync_background");
}

TEST_F(Materials, TheEmptyNameIsTheDefaultWithoutALookup) {
  MaterialFixturePool pool;
  addBuiltins(pool);
  R_InitBuiltinMaterialTables();
  Material* def = R_GetBuiltinMaterial(0);
  // Filling the tables looks names up as well, so the counter is cleared after it. A zero below
  // then speaks for the empty name alone.
  pool.finds = 0;
  EXPECT_EQ(R_RegisterMaterialByName(""), def);
  EXPECT_EQ(pool.finds, 0);
  // A missing name is the default too; the plain lookup answers null.
  EXPECT_EQ(R_RegisterMaterialByName("no_such_material"), def);
  EXPECT_EQ(R_FindMaterial("no_such_material"), nullptr);
  EXPECT_EQ(R_RegisterMaterialByName("shadowclear"), R_GetBuiltinMaterial(24));
  EXPECT_EQ(R_GetDefaultMaterial(), def);
  EXPECT_TRUE(R_MaterialIsDefaultMaterial(def));
  // Another material is default only when it shares all three tables.
  Material* other = pool.material("other");
  // The test goes by content and not by address: this material has its own record but still shares
  // its tables with the default. Replacing just the technique set is enough to end that.
  EXPECT_TRUE(R_MaterialIsDefaultMaterial(other));
  other->techniqueSet = pool.techSet("lit");
  EXPECT_FALSE(R_MaterialIsDefaultMaterial(other));
}

TEST_F(Materials, AMissingBuiltinNameStopsTheStart) {
  struct Case {
    const char* missing;
    const char* message;
  };
  const Case cases[] = {{"shadowclear", "Could not find material 'shadowclear'"},
                        {"$transient_sync_background", "Could not find material '$transient_sync_background'"}};
  for (const Case& c : cases) {
    // A fresh pool for each case, so that exactly one name is missing and the message can be tied
    // to it. The two cases are an early row, 24, and a late one, 362, so the check must run
    // through the table.
    MaterialFixturePool pool;
    addBuiltins(pool, c.missing);
    std::string text;
    EXPECT_EQ(ExpectComError([] { R_InitBuiltinMaterialTables(); }, &text), ERR_FATAL);
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
  MaterialFixturePool pool;
  addBuiltins(pool);
  // The skip argument covers materials only, so the compute shader is taken out after the pool has
  // been filled.
  pool.remove(R_ASSET_COMPUTESHADER, "cs_fence/cs_nop");
  std::string text;
  EXPECT_EQ(ExpectComError([] { R_InitBuiltinMaterialTables(); }, &text), ERR_FATAL);
  EXPECT_NE(text.find("Could not find compute shader 'cs_fence/cs_nop'"), std::string::npos) << text;
}

TEST_F(Materials, OverrideMaterialsAreCopiesInThePoolsFirstSlots) {
  MaterialFixturePool pool;
  addBuiltins(pool);
  R_InitBuiltinMaterialTables();
  const Material* source = R_FindMaterial("override_material");
  // The first, second and last of the 512 override slots.
  for (int32_t n : {0, 1, 511}) {
    Material* m = R_GetOverrideMaterial(n);
    // Override N is pool entry N, so its material index equals its override number. The sort's
    // override block depends on this.
    ASSERT_EQ(m, pool.at(uint32_t(n)));
    EXPECT_EQ(m->info.name, std::string("mtl_ovrd_") + std::to_string(n));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(m)[9], '?');
    EXPECT_EQ(m->techniqueSet, source->techniqueSet);
    EXPECT_EQ(R_FindOverrideMaterialSlot(m), n);
  }
  // A slot is found from its address alone; anything else is no slot.
  EXPECT_EQ(R_FindOverrideMaterialSlot(source), -1);
  EXPECT_EQ(R_FindOverrideMaterialSlot(nullptr), -1);
  // Eight bytes past the start of slot 1 is still inside the block, and dividing the offset by the
  // record size would give 1. The lookup must also refuse an offset that is not a whole number of
  // records.
  EXPECT_EQ(R_FindOverrideMaterialSlot(reinterpret_cast<const Material*>(
                reinterpret_cast<const uint8_t*>(R_GetOverrideMaterial(1)) + 8)),
            -1);
  EXPECT_EQ(R_GetThermalDefaultMaterial(), R_FindMaterial("m/thermalbody_default"));
  // The override records: 2048 on the free list, then none; a returned
  // record is handed out again.
  std::vector<void*> records;
  while (void* r = R_AllocOverrideRecord()) records.push_back(r);
  ASSERT_EQ(records.size(), size_t(R_OVERRIDE_RECORD_COUNT));
  // A set drops duplicates, so equal sizes prove that no record was handed out twice.
  EXPECT_EQ(std::set<void*>(records.begin(), records.end()).size(), records.size());
  // The free list is empty at this point, so the next allocation can only return this record,
  // whatever order the list works in.
  R_FreeOverrideRecord(records[7]);
  EXPECT_EQ(R_AllocOverrideRecord(), records[7]);
  int outside = 0;
  R_FreeOverrideRecord(&outside);  // not of the pool: ignored
  // The list was empty again before the foreign pointer was passed in. A null here shows that the
  // pointer was not linked into it.
  EXPECT_EQ(R_AllocOverrideRecord(), nullptr);
}

TEST_F(Materials, ImageSizeOnlyForExactlyOneTexture) {
  MaterialFixturePool pool;
  GfxImage image{};
  image.width = 64;
  image.height = 32;
  MaterialTexture textures[2]{};
  textures[0].image = &image;
  textures[1].image = &image;
  struct Case {
    uint8_t count;
    bool ok;
    int32_t w, h;
  };
  for (const Case& c : {Case{0, false, 0, 0}, Case{1, true, 64, 32}, Case{2, false, 0, 0}}) {
    Material* m = pool.material("tex" + std::to_string(c.count));
    m->textureCount = c.count;
    m->textures = textures;
    // Starting from -1 shows that the sizes are written as 0 on failure and not merely left alone.
    int32_t w = -1, h = -1;
    EXPECT_EQ(R_GetMaterialImageSize(m, &w, &h), c.ok) << int(c.count);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
  int32_t w = -1, h = -1;
  // A null material is accepted and treated like one without a usable image: false, with the size
  // zeroed.
  EXPECT_FALSE(R_GetMaterialImageSize(nullptr, &w, &h));
  EXPECT_EQ(w, 0);
}

TEST_F(Materials, TwoDOnlyWhenNoSlotButTheTwoDOneIsSet) {
  MaterialFixturePool pool;
  TechSet* set = pool.techSet("s");
  Material* m = pool.material("m", 0, set);
  // A set with no technique at all counts as 2D only. Slot 8 is the one slot that may be filled
  // without changing the answer.
  EXPECT_TRUE(R_MaterialIs2DOnly(m));
  set->techniques[8] = pool.technique(0);
  EXPECT_TRUE(R_MaterialIs2DOnly(m));
  // Slot 8 stays filled, so having a 2D technique is not enough once another slot is set.
  set->techniques[179] = pool.technique(0);
  EXPECT_FALSE(R_MaterialIs2DOnly(m));
}

TEST_F(Materials, AFourByTwoAtlasAtFifteenFramesShowsCellSevenFrom467Ms) {
  MaterialFixturePool pool;
  Material* m = pool.material("atlas");
  reinterpret_cast<uint8_t*>(m)[10] = 2;  // rows
  reinterpret_cast<uint8_t*>(m)[11] = 4;  // columns
  struct Case {
    int32_t time;
    int32_t column, row;
  };
  // Period 4 x 2 x 1000 / 15 = 533 ms.
  const Case cases[] = {{0, 0, 0}, {466, 2, 1}, {467, 3, 1}, {532, 3, 1}, {533, 0, 0}, {533 + 467, 3, 1}, {70, 1, 0}};
  // The cell is the time within the period times 15 / 1000, rounded down, and cells run along a
  // row first. At 466 ms that is 6.99, cell 6: column 2, row 1. At 467 ms it is 7.005, cell 7:
  // column 3, row 1. At 533 ms the time wraps to 0, and 1000 ms wraps to 467.
  for (const Case& c : cases) {
    R_SetMaterialAtlasTime(c.time);
    float u0, u1, v0, v1;
    R_GetMaterialAtlasTexCoords(m, &u0, &u1, &v0, &v1);
    EXPECT_FLOAT_EQ(u0, 0.25f * float(c.column)) << c.time;
    EXPECT_FLOAT_EQ(u1, 0.25f * float(c.column + 1)) << c.time;
    EXPECT_FLOAT_EQ(v0, 0.5f * float(c.row)) << c.time;
    EXPECT_FLOAT_EQ(v1, 0.5f * float(c.row + 1)) << c.time;
  }
  // One cell, or no rows: unchanged.
  for (uint8_t cols : {1, 0}) {
    // Byte 10 is the row count, so the grids tried are 1 x 1 and 0 x 1. With no rows the period
    // would be zero, so the cell must not be computed from it.
    reinterpret_cast<uint8_t*>(m)[10] = cols;
    reinterpret_cast<uint8_t*>(m)[11] = 1;
    float u0 = 0.1f, u1 = 0.2f, v0 = 0.3f, v1 = 0.4f;
    // Unlike the call above, this one adjusts coordinates the caller supplies, so unchanged inputs
    // show that the atlas was skipped.
    R_ApplyMaterialAtlasCell(m, &u0, &u1, &v0, &v1);
    EXPECT_FLOAT_EQ(u0, 0.1f);
    EXPECT_FLOAT_EQ(v1, 0.4f);
  }
  // The atlas time is global and would carry over into later tests.
  R_SetMaterialAtlasTime(0);
}

// ---- the sort ----

TEST_F(Materials, EqualMaterialsAreOrderedByTechniqueSetNameThenName) {
  MaterialFixturePool pool;
  TechSet* setB = pool.techSet("set_b");
  TechSet* setA = pool.techSet("set_a");
  // Techniques made alike in slot 0 give both sets the same lighting class, which leaves the names
  // to decide.
  for (TechSet* s : {setA, setB}) s->techniques[0] = pool.technique(0);
  Material* m3 = pool.material("zeta", 4, setA);
  Material* m1 = pool.material("beta", 4, setB);
  Material* m2 = pool.material("alpha", 4, setB);
  Material* m0 = pool.material("gamma", 4, setA);
  R_SortMaterialsNow();
  // By material name alone the order would be alpha, beta, gamma, zeta. The set name counts first,
  // so gamma and zeta of set_a come before alpha and beta of set_b.
  EXPECT_EQ(sortedIndexOf(m0), 0u);
  EXPECT_EQ(sortedIndexOf(m3), 1u);
  EXPECT_EQ(sortedIndexOf(m2), 2u);
  EXPECT_EQ(sortedIndexOf(m1), 3u);
  // The sorted table holds pool indices. The 512 override slots come first in the pool, so gamma,
  // the fourth material added, is entry 515.
  EXPECT_EQ(R_GetSortedMaterial(0), uint16_t(m0 - pool.at(0)));
  EXPECT_TRUE(R_CompareMaterials(m0, m3));
  EXPECT_FALSE(R_CompareMaterials(m3, m0));
  // A material must not come before itself: sorting needs a strict order.
  EXPECT_FALSE(R_CompareMaterials(m0, m0));
  // The sort byte sits above the low six bits of the key, so byte 4 gives 256.
  EXPECT_EQ(R_GetMaterialTemplates(m0)->sortKey, uint64_t{4} << 6);
}

TEST_F(Materials, NoIndexMaterialsFollowTheOverrideBlockWithIndex8191) {
  MaterialFixturePool pool;
  // The materials are added out of order, so the positions below can only come from the sort bytes
  // 2, 7, 60 and 61. The override block goes between 7 and 60.
  Material* late = pool.material("late", SORT_NO_INDEX);
  Material* early = pool.material("early", 2);
  Material* middle = pool.material("middle", 7);
  Material* last = pool.material("last", 61);
  R_SortMaterialsNow();
  EXPECT_EQ(sortedIndexOf(early), 0u);
  EXPECT_EQ(sortedIndexOf(middle), 1u);
  EXPECT_EQ(sortedIndexOf(late), 8191u);
  EXPECT_EQ(sortedIndexOf(last), 515u);  // after '<' and the block, with its own index
  // The override block: positions 2 to 513, override slot N at 2 + N.
  EXPECT_EQ(R_GetOverrideSortedIndex(0), 2u);
  EXPECT_EQ(R_GetOverrideSortedIndex(511), 513u);
  // Position 7 belongs to override slot 5, whose pool index is also 5.
  EXPECT_EQ(R_GetSortedMaterial(2 + 5), 5u);
  EXPECT_EQ(R_GetSortedMaterial(514), uint16_t(late - pool.at(0)));
  EXPECT_EQ(R_GetSortedMaterial(515), uint16_t(last - pool.at(0)));
  EXPECT_EQ(R_GetSortedMaterialCount(), 4u + 512u);
  EXPECT_EQ(R_GetSortedMaterialSortByte(1), 7);
  EXPECT_EQ(R_GetSortedMaterialSortByte(514), SORT_NO_INDEX);
  // Category ranges: each sort byte's first position; 9856 after the last.
  EXPECT_EQ(R_GetMaterialCategoryStart(0), 0u);
  EXPECT_EQ(R_GetMaterialCategoryStart(2), 0u);
  // A sort byte that no material has starts where the next one in use does: 3 gives position 1,
  // that of byte 7, and 8 gives 514, past the override block at byte 60.
  EXPECT_EQ(R_GetMaterialCategoryStart(3), 1u);
  EXPECT_EQ(R_GetMaterialCategoryStart(7), 1u);
  EXPECT_EQ(R_GetMaterialCategoryStart(8), 514u);
  EXPECT_EQ(R_GetMaterialCategoryStart(63), 9856u);
  // A reference record of one: the material itself.
  EXPECT_EQ(R_GetMaterialReference(1)->count, 1u);
  EXPECT_EQ(R_GetMaterialReference(1)->materials[0], uint16_t(middle - pool.at(0)));
}

TEST_F(Materials, LightingClassFromTheSlotZeroTechnique) {
  MaterialFixturePool pool;
  TechSet* none = pool.techSet("none");
  TechSet* lit = pool.techSet("lit");
  lit->techniques[0] = pool.technique(0);
  TechSet* unlit = pool.techSet("unlit");
  // This bit belongs to the technique and gives class 0. The same value in a material's own flags,
  // as set on d below, means something else and gives class 3.
  unlit->techniques[0] = pool.technique(0x4);
  Material* a = pool.material("a", 3, none);
  Material* b = pool.material("b", 3, lit);
  Material* c = pool.material("c", 3, unlit);
  Material* d = pool.material("d", 3, lit);
  d->flags = 0x04;  // the technique-set flag forces class 3
  EXPECT_EQ(R_MaterialLightingClass(a), 3);
  EXPECT_EQ(R_MaterialLightingClass(b), 1);
  EXPECT_EQ(R_MaterialLightingClass(c), 0);
  EXPECT_EQ(R_MaterialLightingClass(d), 3);
  R_SortMaterialsNow();
  // All four share sort byte 3, so the lighting class decides next, lowest first: c with 0, b with
  // 1, then a and d with 3.
  EXPECT_EQ(sortedIndexOf(c), 0u);
  EXPECT_EQ(sortedIndexOf(b), 1u);
  EXPECT_GT(sortedIndexOf(a), sortedIndexOf(b));
  EXPECT_EQ(lightingOf(a), 3u);
  EXPECT_EQ(lightingOf(c), 0u);
}

TEST_F(Materials, ShadersAndStableArgumentsOrderMaterialsOfOneClass) {
  MaterialFixturePool pool;
  // The argument keeps a pointer to the four floats, so the arrays passed in must outlive the
  // comparison.
  auto literal = [](uint16_t dest, const float* value) {
    ShaderArgument a{};
    a.kind = SHADER_ARG_LITERAL_CONST;
    a.dest = dest;
    a.u.literal = value;
    return a;
  };
  auto code = [](uint16_t id) {
    ShaderArgument a{};
    a.kind = SHADER_ARG_CODE_CONST;
    a.u.codeConst.id = id;
    return a;
  };
  static const float small[4] = {0, 0, 1, 0}, large[4] = {0, 0, 2, 0};
  struct Case {
    const char* what;
    Technique* first;
    Technique* second;
  };
  // With no world the primary slot is 13.
  const Case cases[] = {
      {"pixel shader id", pool.technique(0, 1, 9), pool.technique(0, 2, 1)},
      {"vertex shader id", pool.technique(0, 3, 1), pool.technique(0, 3, 2)},
      {"code constant count", pool.technique(0, 3, 1, {code(5)}), pool.technique(0, 3, 1, {code(5), code(6)})},
      {"literal value", pool.technique(0, 3, 1, {code(5), literal(2, small)}),
       pool.technique(0, 3, 1, {code(5), literal(2, large)})},
  };
  // Each pair is alike in whatever is compared before its subject. The first has pixel shader ids
  // 1 and 2 but vertex shader ids 9 and 1, so a comes first only if the pixel shader is compared
  // before the vertex shader.
  for (const Case& c : cases) {
    TechSet* sa = pool.techSet("zz");
    TechSet* sb = pool.techSet("aa");  // the name alone would put b first
    sa->techniques[13] = c.first;
    sb->techniques[13] = c.second;
    Material* a = pool.material(std::string("z_") + c.what, 1, sa);
    Material* b = pool.material(std::string("a_") + c.what, 1, sb);
    a->flags = b->flags = 0x08;  // compare the stable arguments
    EXPECT_TRUE(R_CompareMaterials(a, b)) << c.what;
    EXPECT_FALSE(R_CompareMaterials(b, a)) << c.what;
  }
  // Literal destinations are compared in ascending order whatever the
  // records' order.
  TechSet* s1 = pool.techSet("s1");
  TechSet* s2 = pool.techSet("s2");
  // Both sets give destination 1 the small value and destination 9 the large one, and differ only
  // in record order. Comparing record by record would pair 9 with 1 and report a difference.
  s1->techniques[13] = pool.technique(0, 3, 1, {literal(9, large), literal(1, small)});
  s2->techniques[13] = pool.technique(0, 3, 1, {literal(1, small), literal(9, large)});
  Material* x = pool.material("x", 1, s1);
  Material* y = pool.material("y", 1, s2);
  EXPECT_EQ(R_CompareMaterialPassArgs(x, y, 13), 0);
}

TEST_F(Materials, TheSortedMaterialPast8191IsFatal) {
  MaterialFixturePool pool;
  // Starting the numbers at 100000 keeps them six digits long, so the order by name is also the
  // order in which they were added.
  for (uint32_t i = 0; i < R_SORTED_MATERIAL_LIMIT; ++i) pool.material("m" + std::to_string(100000 + i), 1);
  R_SortMaterialsNow();  // 8191 fit
  // The last material added is pool entry 8702 and gets index 8190, the highest usable one,
  // because 8191 marks a material without an index.
  EXPECT_EQ(sortedIndexOf(pool.at(512 + 8190)), 8190u);
  pool.material("one_more", 1);
  std::string text;
  EXPECT_EQ(ExpectComError([] { R_SortMaterialsNow(); }, &text), ERR_FATAL);
  EXPECT_NE(text.find("Exceeded limit of 8191 sorted materials."), std::string::npos) << text;
}

TEST_F(Materials, TheChangeFlagSortsAndAsksForAPreparationTheZoneFlagOnlyForARefresh) {
  MaterialFixturePool pool;
  Material* m = pool.material("m", 1);
  struct Case {
    bool changed, zone, ready, loading;
    int32_t result;
    std::vector<std::string> steps;
    int32_t prepare;  // -1 none asked, 0 a full preparation, 1 a refresh
  };
  const Case cases[] = {
      {true, false, true, false, 2, {"R_SortMaterials"}, 0},
      {true, false, false, false, 0, {}, -1},  // the database is not ready
      {false, true, true, false, 1, {}, 1},
      {false, true, true, true, 0, {}, -1},  // a zone still loading
      {false, false, true, false, 0, {}, -1},
  };
  // Marks the database as ready, which a case may undo for itself.
  Sys_DatabaseCompleted(false);
  for (const Case& c : cases) {
    // Uses up a change flag left by the case before. The zone flag is then cleared directly, so
    // each case starts with neither set.
    R_RunMaterialSortTriggers();
    R_SetMaterialSortZonePending(false);
    if (c.changed) R_MarkMaterialsChanged();
    if (c.zone) R_NoteZoneLoaded();
    if (!c.ready) Sys_ClearDatabaseDone();
    pool.loading = c.loading;
    CallLog_Clear();
    CallLog_Enable(true);
    // The clean-up run above may have asked for a preparation itself. Clearing it means that what
    // is found below comes from the run being tested.
    R_ClearWorldSurfacePreparation();
    EXPECT_EQ(R_RunMaterialSortTriggers(), c.result) << c.changed << c.zone << c.ready << c.loading;
    CallLog_Enable(false);
    EXPECT_EQ(CallLog_Entries(), c.steps);
    // The world's surfaces are prepared at the frame start that follows.
    bool refreshOnly = false;
    const bool pending = R_WorldSurfacePreparationPending(&refreshOnly);
    EXPECT_EQ(pending ? int32_t(refreshOnly) : -1, c.prepare) << c.changed << c.zone;
    // Idleness is checked only where work was done, since a flag that was held back by the
    // database or a loading zone stays pending.
    if (c.result) {
      EXPECT_TRUE(R_MaterialSortIdle());
    }
    // Restores the ready database and ends the loading state, so the clean-up run of the next case
    // is not held back.
    Sys_DatabaseCompleted(false);
    pool.loading = false;
  }
  EXPECT_EQ(sortedIndexOf(m), 0u);
  // A zone's load while materials changed leaves only the change flag.
  R_MarkMaterialsChanged();
  // A full sort already asks for the complete preparation, so the zone's weaker request for a
  // refresh is not recorded beside a pending change.
  R_NoteZoneLoaded();
  EXPECT_FALSE(R_MaterialSortZonePending());
  R_RunMaterialSortTriggers();
  // The zone flag alone holds transient loads back.
  R_NoteZoneLoaded();
  EXPECT_FALSE(R_MaterialSortIdle());
  R_RunMaterialSortTriggers();
  EXPECT_TRUE(R_MaterialSortIdle());
  CallLog_Clear();
}

}  // namespace
