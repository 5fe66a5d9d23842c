// Model surfaces into the scene lists: record sizes, the camera regions of
// a scene DObj's surfaces, the translucent sort key, the second records of
// subdivision surfaces and their motion-blur copies, the outline and
// obstruct copies, thermal vision, the mended region byte and full lists.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_scene_ent.h"

namespace {

// Feeds hand-built surface inputs to the functions that turn model surfaces into draw records,
// then reads the records back from the scene lists or a caller's array. Materials made here carry
// a sorted index that later identifies which material a record was drawn with. The fixture
// installs a lookup of copy materials, and its helpers open region cursors, add one entity's
// surfaces and close the cursors. Counts are read after closing. The lists are global state, so
// they are set up before each fixture test and emptied between runs within a test.
RModelSurfaceMaterial material(const char* name, uint8_t region, uint32_t sortedIndex, uint8_t sortByte = 4) {
  RModelSurfaceMaterial m{};
  m.name = name;
  m.drawTemplate = R_BuildMaterialDrawSurf(sortedIndex, sortByte, 0, 1);
  m.cameraRegion = region;
  m.sortByte = sortByte;
  return m;
}

// The table is built once, on first use, and lives until the program ends, so pointers handed out
// by the lookup stay valid; map nodes do not move. Each colour takes two sorted indices, outline
// then obstruct: colour 1 gets 100 and 101, colour 2 gets 102 and 103, colour 3 gets 104 and 105.
// Indexing with a name that is not in the table would insert a blank material, so tests must spell
// names exactly.
std::map<std::string, RModelSurfaceMaterial>& copies() {
  static std::map<std::string, RModelSurfaceMaterial> m = [] {
    std::map<std::string, RModelSurfaceMaterial> out;
    uint32_t index = 100;
    for (int c = 1; c <= 7; ++c) {
      const std::string n = std::to_string(c);
      out["m/hud_outline_stencil_0" + n] = material("outline", 9, index++);
      out["m/hud_obstruct_0" + n] = material("obstruct", 4, index++);
    }
    out["dof_depthhack"] = material("dof", 10, 200);
    out["m/thermalbody_default"] = material("thermal", 0, 201);
    return out;
  }();
  return m;
}

class ModelSurfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    R_InitSceneSurfaceLists();
    // The source is static because its address is handed over here and the lookup is needed later,
    // when a test adds surfaces. An unknown name gives null rather than a blank entry, since find
    // does not insert.
    static const RModelCopyMaterials source = {[](const char* name) -> const RModelSurfaceMaterial* {
      auto it = copies().find(name);
      return it == copies().end() ? nullptr : &it->second;
    }};
    R_SetModelCopyMaterials(&source);
    settings_.hudOutlineEnabled = true;
    settings_.subsurfaceScattering = true;
    // With 8 and 60, a translucent sort byte from 9 to 59 takes the depth key, and bytes outside
    // that range take a fixed key.
    settings_.earlySortThreshold = 8;
    settings_.lateSortThreshold = 60;
    ent_ = GfxSceneEntity{};
    ent_.firstSurfaceRecord = 0;
    // Read back from bits 16 to 23 of a skinned record's fields.
    ent_.instanceTag = 0x22;
    // Only makes the pointer non-null. It is the entity's own address and no DObj, so nothing
    // reached from these tests may read through it.
    ent_.obj = reinterpret_cast<const DObj*>(&ent_);
  }
  // Withdraws the lookup and empties the lists, because both outlive the fixture and would carry
  // over into the next test.
  void TearDown() override {
    R_SetModelCopyMaterials(nullptr);
    R_ResetSceneSurfaceListCounts();
  }
  // The whole open, add, close sequence for one entity. Leave out slots when no surface needs
  // previous-frame vertices. A second call in the same test appends after the first unless the
  // counts are reset.
  void run(const RModelSurfaceInput* surfaces, int32_t count, uint32_t depthKey = 0x1234,
           const int32_t* slots = nullptr) {
    RRegionCursors cursors;
    R_OpenRegionCursors(&cursors);
    R_AddDObjSurfacesCamera(settings_, ent_, surfaces, count, 0x10, &cursors, depthKey, slots);
    R_CloseRegionCursors(&cursors);
  }
  // Goes through the region's list index, which is not always the region number: region 9 is list
  // 8 and region 11 is list 17. Regions without a list, such as 8 and 13, must not be passed.
  static uint32_t regionCount(int32_t region) { return R_GetSceneSurfaceListCount(R_SceneListForCameraRegion(region)); }
  // Does no range check, so callers assert the region's count before reading a record.
  static const DrawSurf& inRegion(int32_t region, uint32_t i) {
    return R_GetSceneSurfaceList(R_SceneListForCameraRegion(region))[i];
  }
  // The type sits in bits 1 to 5 of the sort key, above bit 0. A key ending in 0x17 gives 0x17 >>
  // 1 = 11, the first rigid subdivision type.
  static uint32_t typeOf(const DrawSurf& s) { return uint32_t((s.sortKey >> 1) & 0x1F); }

  RModelOutlineSettings settings_{};
  GfxSceneEntity ent_{};
};

// Negative kinds select special record layouts, while 0 and 7 share one size. The result is in
// bytes and record indices count units of 4, so a 56-byte record spans 14 units and an 88-byte one
// 22.
TEST(ModelSurfRecords, RecordSizes) {
  EXPECT_EQ(R_ModelSurfaceRecordBytes(-3), 4u);
  EXPECT_EQ(R_ModelSurfaceRecordBytes(-4), 88u);
  // Kind -5: 56 + 2 x 32 bytes, 30 record-index units.
  EXPECT_EQ(R_ModelSurfaceRecordBytes(-5), 120u);
  EXPECT_EQ(R_ModelSurfaceRecordBytes(-5) / 4, 30u);
  EXPECT_EQ(R_ModelSurfaceRecordBytes(0), 56u);
  EXPECT_EQ(R_ModelSurfaceRecordBytes(7), 56u);
}

// Pins the list sizes and the step from region to list. Regions 8 and 13 have no list, so list
// numbers fall behind region numbers after 7 and then jump: region 11 uses list 17 with 3072
// records, region 12 list 18 with 1024.
TEST(ModelSurfLists, CapacitiesAndRegions) {
  R_InitSceneSurfaceLists();
  const uint32_t expected[R_SCENE_SURFACE_LISTS] = {8192, 256,  2048, 2048, 8192, 64,  768, 256, 256, 8,
                                                    4096, 8192, 16384, 896, 896,  896, 896, 3072, 1024};
  for (int32_t i = 0; i < R_SCENE_SURFACE_LISTS; ++i) EXPECT_EQ(R_GetSceneSurfaceListCapacity(i), expected[i]) << i;
  EXPECT_EQ(R_SceneListForCameraRegion(8), R_NO_SCENE_LIST);
  EXPECT_EQ(R_SceneListForCameraRegion(9), 8);
  EXPECT_EQ(R_SceneListForCameraRegion(11), 17);
  EXPECT_EQ(R_SceneListForCameraRegion(12), 18);
  EXPECT_EQ(R_SceneListForCameraRegion(13), R_NO_SCENE_LIST);
}

// Calls the region rule directly, without lists or cursors, so a failure points at the choice of
// region and not at the writing of records.
TEST_F(ModelSurfsTest, CameraRegionRules) {
  struct Case {
    const char* what;
    uint8_t region;
    uint32_t flags;
    bool constants, sss;
    int32_t expected;
  };
  // The outline colour starts at bit 1 of the flags, so colour 3 is 3 << 1 = 6. It moves an opaque
  // surface to region 6, but bit 14 or 0x80000 sends it to region 2 instead. Translucent region 3
  // is not moved by the colour, and region 5 is not moved by bit 15.
  const Case cases[] = {
      {"opaque", 0, 0, false, true, 0},
      {"subsurface stays", 1, 0, false, true, 1},
      {"subsurface off", 1, 0, false, false, 0},
      {"subsurface of a constants entity with 0x20000", 1, 0x20000, true, true, 0},
      {"depth hack opaque", 0, RF_DEPTH_HACK, false, true, 6},
      {"depth hack subsurface", 1, RF_DEPTH_HACK, false, true, 7},
      {"bit 15", 0, RF_REGION_12, false, true, 12},
      {"bit 15 keeps region 5", 5, RF_REGION_12, false, true, 5},
      {"outlined colour 3", 0, 3u << 1, false, true, 6},
      {"outlined with bit 14", 0, (3u << 1) | RF_HUD_OUTLINE_VARIANT, false, true, 2},
      {"outline list mode with 0x80000", 0, (3u << 1) | 0x80000, false, true, 2},
      {"translucent", 3, 3u << 1, false, true, 3},
      {"mended byte 14", 14, 0, false, true, R_CAMERA_REGION_NONE},
      {"mended byte 255", 255, 0, false, true, R_CAMERA_REGION_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Changes only this test's settings, since gtest builds a new fixture object for each test.
    settings_.subsurfaceScattering = c.sss;
    EXPECT_EQ(R_DObjSurfaceCameraRegion(settings_, c.region, c.flags, c.constants, true, false), c.expected);
  }
}

TEST_F(ModelSurfsTest, TranslucentThresholdsInRegion3) {
  struct Case {
    uint8_t sortByte;
    uint32_t key;
  };
  // Both thresholds are inclusive: 8 already gives key 0 and 60 already gives 0xFFFF. 9 and 59 are
  // the outermost bytes that still sort by depth and keep the key passed to run.
  const Case cases[] = {{8, 0}, {7, 0}, {9, 0x1234}, {59, 0x1234}, {60, 0xFFFF}, {61, 0xFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.sortByte));
    // Without this the second case would find two records, and record 0 would still be the first
    // case's.
    R_ResetSceneSurfaceListCounts();
    const RModelSurfaceMaterial m = material("glass", 3, 20, c.sortByte);
    const RModelSurfaceInput s{&m, -4, 0, 0xFFFF, false};
    run(&s, 1);
    ASSERT_EQ(regionCount(3), 1u);
    EXPECT_EQ(DrawSurf_SortKey(inRegion(3, 0)), c.key);
  }
}

TEST_F(ModelSurfsTest, SkinnedSubdivisionSurfacesWithMotionBlur) {
  settings_.separateMotionBlur = true;
  const RModelSurfaceMaterial m = material("skin", 0, 30);
  // Kind 0 makes the surface skinned, 14 is its record index, 3 selects its previous-frame slot
  // and the last value marks it as a subdivision surface, which gives two records instead of one.
  const RModelSurfaceInput s{&m, 0, 14, 3, true};
  int32_t slots[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  run(&s, 1, 0, slots);
  ASSERT_EQ(regionCount(0), 2u);
  EXPECT_EQ(typeOf(inRegion(0, 0)), DRAW_SURF_TYPE_SKINNED_SUBDIV);
  EXPECT_EQ(typeOf(inRegion(0, 1)), DRAW_SURF_TYPE_SKINNED_SUBDIV_2);
  EXPECT_EQ(inRegion(0, 0).fields & 0xFFFF, 14u);
  EXPECT_EQ((inRegion(0, 0).fields >> 16) & 0xFF, 0x22u);
  // The motion-blur copy repeats both records, so one surface ends up as four: two in region 0 and
  // two in region 11.
  ASSERT_EQ(regionCount(11), 2u);
  EXPECT_EQ(typeOf(inRegion(11, 1)), DRAW_SURF_TYPE_SKINNED_SUBDIV_2);
  // Without previous-frame vertices there is no copy.
  R_ResetSceneSurfaceListCounts();
  // The surface holds 3, yet entry 4 is the one that decides here; entry 3 stays 0 and the copy
  // still disappears.
  slots[4] = -1;
  run(&s, 1, 0, slots);
  EXPECT_EQ(regionCount(0), 2u);
  EXPECT_EQ(regionCount(11), 0u);
  // A rigid subdivision surface gets types 11 and 13.
  R_ResetSceneSurfaceListCounts();
  const RModelSurfaceInput rigid{&m, -4, 0, 0xFFFF, true};
  // Separate motion blur is still on, but a rigid surface run without slots leaves region 11
  // empty.
  run(&rigid, 1);
  ASSERT_EQ(regionCount(0), 2u);
  EXPECT_EQ(typeOf(inRegion(0, 0)), DRAW_SURF_TYPE_RIGID_SUBDIV);
  EXPECT_EQ(typeOf(inRegion(0, 1)), DRAW_SURF_TYPE_RIGID_SUBDIV_2);
  EXPECT_EQ(regionCount(11), 0u);
}

TEST_F(ModelSurfsTest, OutlinedEntityOfColour3WithObstruct) {
  ent_.renderFlags = (3u << 1) | RF_HUD_OBSTRUCT;
  const RModelSurfaceMaterial m = material("body", 0, 40);
  // Two surfaces go in but only the first, of kind -4, is drawn. Kind -3 adds neither a main
  // record nor an obstruct copy, hence the counts of 1 below.
  const RModelSurfaceInput s[2] = {{&m, -4, 0, 0xFFFF, false}, {&m, -3, 0, 0xFFFF, false}};
  run(s, 2);
  EXPECT_EQ(regionCount(0), 0u);
  ASSERT_EQ(regionCount(6), 1u);
  ASSERT_EQ(regionCount(4), 1u);
  const DrawSurf& obstruct = inRegion(4, 0);
  // The flags' colour picks the copy material: colour 3 gives the one with sorted index 105. The
  // copy lands in region 4 because that material's own region byte says so.
  EXPECT_EQ(DrawSurf_MaterialSortedIndex(obstruct),
            DrawSurf_MaterialSortedIndex(copies()["m/hud_obstruct_03"].drawTemplate));
  EXPECT_EQ(typeOf(obstruct), DRAW_SURF_TYPE_RIGID);
}

TEST_F(ModelSurfsTest, ThermalVisionUsesTheBodyMaterialExceptOnDepthHack) {
  settings_.thermalVision = true;
  ent_.renderFlags = RF_THERMAL_HOT;
  const RModelSurfaceMaterial plain = material("plain", 0, 50);
  RModelSurfaceMaterial withThermal = material("hot", 0, 51);
  withThermal.hasThermalTechnique = true;
  const RModelSurfaceInput s[2] = {{&plain, -4, 0, 0xFFFF, false}, {&withThermal, -4, 14, 0xFFFF, false}};
  run(s, 2);
  // The plain material is swapped for the thermal body, index 201. The one with a thermal
  // technique of its own goes to region 4 instead and carries 1 in bits 25 and 26.
  ASSERT_EQ(regionCount(0), 1u);
  EXPECT_EQ(DrawSurf_MaterialSortedIndex(inRegion(0, 0)), 201u);
  ASSERT_EQ(regionCount(4), 1u);
  EXPECT_EQ((inRegion(4, 0).fields >> 25) & 3, 1u);
  R_ResetSceneSurfaceListCounts();
  // The hot flag stays set, so the depth hack alone explains why the plain material, index 50, is
  // kept.
  ent_.renderFlags = RF_THERMAL_HOT | RF_DEPTH_HACK;
  run(s, 1);
  ASSERT_EQ(regionCount(6), 1u);
  EXPECT_EQ(DrawSurf_MaterialSortedIndex(inRegion(6, 0)), 50u);
}

TEST_F(ModelSurfsTest, MendedRegionBytesDrawNothing) {
  const RModelSurfaceMaterial a = material("a", 14, 60), b = material("b", 255, 61);
  const RModelSurfaceInput s[2] = {{&a, -4, 0, 0xFFFF, false}, {&b, -4, 14, 0xFFFF, false}};
  run(s, 2);
  // Looks at every list, not just those near the regions used, so a record written through a bad
  // region number would show up.
  for (int32_t i = 0; i < R_SCENE_SURFACE_LISTS; ++i) EXPECT_EQ(R_GetSceneSurfaceListCount(i), 0u) << i;
}

TEST_F(ModelSurfsTest, AFullListStopsTheEntity) {
  // Region 10's list holds 8 records; region 1 256.
  const uint32_t cap = R_GetSceneSurfaceListCapacity(1);
  // Filled before the cursors open, so that they start from this count. With 255 of 256 used, the
  // first surface fits and the other two are dropped; the count must stop at 256 and not reach
  // 258.
  R_SetSceneSurfaceListCount(1, cap - 1);
  const RModelSurfaceMaterial m = material("sss", 1, 70);
  const RModelSurfaceInput s[3] = {{&m, -4, 0, 0xFFFF, false}, {&m, -4, 14, 0xFFFF, false}, {&m, -4, 28, 0xFFFF, false}};
  run(s, 3);
  EXPECT_EQ(R_GetSceneSurfaceListCount(1), cap);
}

TEST_F(ModelSurfsTest, StaticModelCameraForm) {
  const RModelSurfaceMaterial opaque = material("rock", 0, 90), emissive = material("lamp", 4, 91),
                              glass = material("glass", 3, 92, 61);
  // Under the DObj thresholds the lamp's sort byte 4 would give key 0 and the glass's 61 would
  // give 0xFFFF. Both must come out with the depth key instead.
  const RModelSurfaceInput s[3] = {
      {&opaque, -4, 0, 0xFFFF, true}, {&emissive, -4, 14, 0xFFFF, false}, {&glass, -4, 28, 0xFFFF, false}};
  const RModelSurfaceInfo info{1, 0, 0};
  RRegionCursors cursors;
  R_OpenRegionCursors(&cursors);
  // Bit 16: region 4 draws as translucent and region 3 takes the depth key
  // whatever the sort byte; a depth hack moves nothing.
  R_AddXModelSurfacesCamera(settings_, info, s, 3, 0x10, true, &cursors, 0x33, 0, RF_STATIC_TRANSLUCENT, 0x4321);
  R_CloseRegionCursors(&cursors);
  ASSERT_EQ(regionCount(0), 2u);
  EXPECT_EQ(typeOf(inRegion(0, 0)), DRAW_SURF_TYPE_RIGID_SUBDIV);
  EXPECT_EQ(typeOf(inRegion(0, 1)), DRAW_SURF_TYPE_RIGID_SUBDIV_2);
  EXPECT_EQ((inRegion(0, 0).fields >> 24) & 1, 1u);
  EXPECT_EQ(regionCount(6), 0u);
  ASSERT_EQ(regionCount(3), 2u);
  EXPECT_EQ(DrawSurf_SortKey(inRegion(3, 0)), 0x4321u);
  EXPECT_EQ(DrawSurf_SortKey(inRegion(3, 1)), 0x4321u);
  EXPECT_EQ(regionCount(4), 0u);
  // Thermal bits other than exactly 1 keep the model's own material.
  R_ResetSceneSurfaceListCounts();
  settings_.thermalVision = true;
  R_OpenRegionCursors(&cursors);
  // Each call adds the two records of the subdivision surface to the same open cursors. Records 0
  // and 1 come from thermal value 3 and records 2 and 3 from value 1, which is why 0 and 2 are
  // compared.
  R_AddXModelSurfacesCamera(settings_, info, s, 1, 0x10, false, &cursors, 0x33, 3, 0, 0);
  R_AddXModelSurfacesCamera(settings_, info, s, 1, 0x10, false, &cursors, 0x33, 1, 0, 0);
  R_CloseRegionCursors(&cursors);
  ASSERT_EQ(regionCount(0), 4u);
  EXPECT_EQ(DrawSurf_MaterialSortedIndex(inRegion(0, 0)), 90u);
  EXPECT_EQ(DrawSurf_MaterialSortedIndex(inRegion(0, 2)), 201u);
}

TEST_F(ModelSurfsTest, BrushModelCameraFormAndItsCopies) {
  const RModelSurfaceMaterial wall = material("wall", 0, 95), pane = material("pane", 3, 96, 30),
                              none = material("none", 200, 97);
  // The numbers after the material return in the record: the first in the low 16 bits of fields,
  // the second in the five bits from 25, the third in the 18 bits from 46. Region byte 200 gives
  // the third surface no camera record and no copies.
  const RBModelSurfaceInput s[3] = {{&wall, 0, 5, 2}, {&pane, 6, 0, 3}, {&none, 12, 0, 4}};
  RRegionCursors cursors;
  R_OpenRegionCursors(&cursors);
  R_AddBModelSurfacesCamera(settings_, s, 3, &cursors, 0x44, (2u << 1) | RF_HUD_OBSTRUCT, 0x777, true);
  R_CloseRegionCursors(&cursors);
  ASSERT_EQ(regionCount(0), 1u);
  EXPECT_EQ(typeOf(inRegion(0, 0)), DRAW_SURF_TYPE_BMODEL);
  EXPECT_EQ((inRegion(0, 0).fields >> 25) & 0x1F, 5u);
  EXPECT_EQ((inRegion(0, 0).fields >> 46) & 0x3FFFF, 2u);
  ASSERT_EQ(regionCount(3), 1u);
  EXPECT_EQ(inRegion(3, 0).fields & 0xFFFF, 6u);
  EXPECT_EQ(DrawSurf_SortKey(inRegion(3, 0)), 0x777u);
  // Two surfaces are drawn, so each kind of copy has two records: outline in region 9, obstruct in
  // region 4, motion blur in region 11.
  ASSERT_EQ(regionCount(9), 2u);
  EXPECT_EQ(DrawSurf_MaterialSortedIndex(inRegion(9, 0)),
            DrawSurf_MaterialSortedIndex(copies()["m/hud_outline_stencil_02"].drawTemplate));
  EXPECT_EQ(regionCount(4), 2u);
  EXPECT_EQ(regionCount(11), 2u);
  DrawSurf list[4];
  // The light form gives all three surfaces a record, even the one whose region byte kept it out
  // of the camera lists.
  EXPECT_EQ(R_AddBModelSurfaces(s, 3, list, list + 4) - list, 3);
  // The static model's light form: a rigid subdivision surface gives two
  // records; the list's end stops the rest.
  const RModelSurfaceInput statics[2] = {{&wall, -4, 0, 0xFFFF, true}, {&wall, -4, 14, 0xFFFF, false}};
  DrawSurf two[2];
  // The first surface fills both places, so the second finds no room. The returned pointer is one
  // past the last record written.
  EXPECT_EQ(R_AddXModelSurfaces(RModelSurfaceInfo{1, 0, 0}, statics, 2, two, two + 2) - two, 2);
  EXPECT_EQ(typeOf(two[1]), DRAW_SURF_TYPE_RIGID_SUBDIV_2);
  EXPECT_EQ((two[0].fields >> 24) & 1, 1u);
  // The pane's second number is 0, which reads back as 0x1F with all five bits set.
  EXPECT_EQ((list[1].fields >> 25) & 0x1F, 0x1Fu);
}

TEST_F(ModelSurfsTest, LightFormSkipsExcludedTechniqueSets) {
  const RModelSurfaceMaterial a = material("mc/body", 0, 80), b = material("mc/body_clk", 0, 81);
  const RModelSurfaceInput s[3] = {{&a, -4, 0, 0xFFFF, false}, {&b, -4, 14, 0xFFFF, false}, {&a, 0, 28, 0xFFFF, true}};
  DrawSurf list[8];
  // The set whose name contains the excluded text is skipped. The rigid surface then gives one
  // record and the skinned subdivision surface two, so three surfaces make 1 + 0 + 2 = 3 records.
  DrawSurf* end = R_AddDObjSurfaces(ent_, s, 3, list, list + 8, "_clk");
  ASSERT_EQ(end - list, 3);
  EXPECT_EQ(typeOf(list[0]), DRAW_SURF_TYPE_RIGID);
  EXPECT_EQ(typeOf(list[1]), DRAW_SURF_TYPE_SKINNED_SUBDIV);
  EXPECT_EQ(typeOf(list[2]), DRAW_SURF_TYPE_SKINNED_SUBDIV_2);
  EXPECT_EQ((list[0].fields >> 46) & 0x3FFFF, 0x7FFFu);
  // Room for one: the rest is dropped.
  EXPECT_EQ(R_AddDObjSurfaces(ent_, s, 3, list, list + 1, nullptr) - list, 1);
}

}  // namespace
