// The world's set-up from a "gfx_map" record: the front end's view of it,
// the draw-surface table built from the surfaces' materials, the release,
// and a world that fails its checks refused with the map's name.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "database/records/db_records.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_probes.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/r_public.h"
#include "support/expect_error.h"
#include "test_world.h"

namespace {

const GfxMap* g_map = nullptr;
std::string g_asked;

// The world record over a TestWorld's tables, as the loader leaves one.
struct MapOver {
  explicit MapOver(TestWorld& world) {
    const GfxWorldFront& w = *world.front();
    std::memset(materials, 0, sizeof(materials));
    reinterpret_cast<uint8_t*>(&materials[0].info)[9] = TEST_WORLD_OPAQUE_SORT;
    reinterpret_cast<uint8_t*>(&materials[1].info)[9] = TEST_WORLD_TRANSLUCENT_SORT;
    std::memset(&map, 0, sizeof(map));
    map.name = "maps/mp_over.d3dbsp";
    map.planeCount = static_cast<int32_t>(w.planeCount);
    map.nodeCount = static_cast<int32_t>(w.nodeCount);
    map.surfaceCount = w.surfaceCount;
    map.primaryLightCount = 1;
    map.lateSortThreshold = TEST_WORLD_LATE_SORT;
    map.tables.cellCount = w.cellCount;
    map.tables.planes = reinterpret_cast<uint8_t*>(const_cast<GfxMapPlane*>(w.planes));
    map.tables.nodes = const_cast<uint16_t*>(w.nodes);
    map.cells = reinterpret_cast<GfxMapCell*>(w.cells);
    surfaces.assign(w.surfaces, w.surfaces + w.surfaceCount);
    for (GfxSurface& s : surfaces)
      s.material = &materials[(s.flags & SURFACE_FLAG_DEPTH_SORTED) ? 1 : 0];
    drawSurfs.assign(w.surfaceCount, DrawSurf{});
    map.models.surfaces = reinterpret_cast<GfxMapSurface*>(surfaces.data());
    map.models.surfaceBounds = reinterpret_cast<uint8_t*>(const_cast<GfxSurfaceBounds*>(w.bounds));
    map.models.drawSurfs = reinterpret_cast<uint8_t*>(drawSurfs.data());
    map.models.r1First = w.rangeFirst[WORLD_RANGE_R1];
    map.models.r1End = w.rangeEnd[WORLD_RANGE_R1];
    map.models.r2First = map.models.r2End = w.rangeEnd[WORLD_RANGE_R2];
    map.models.r3First = map.models.r3End = w.rangeEnd[WORLD_RANGE_R3];
    map.models.r4First = w.rangeFirst[WORLD_RANGE_R4];
    map.models.r4End = w.rangeEnd[WORLD_RANGE_R4];
    map.models.r5First = map.models.r5End = w.rangeEnd[WORLD_RANGE_R5];
  }
  GfxMap map;
  Material materials[2];
  std::vector<GfxSurface> surfaces;
  std::vector<DrawSurf> drawSurfs;
};

class WorldLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    Dvar_Init();
    R_RegisterWarningDvars();
    R_InitWorkerCmdQueues();
    static constexpr RWorldSource SOURCE{[](const char* name) -> const GfxMap* {
      g_asked = name;
      return g_map;
    }};
    R_SetWorldSource(&SOURCE);
  }
  void TearDown() override {
    R_ClearWorld();
    R_SetWorldSource(nullptr);
    g_map = nullptr;
    Dvar_Shutdown();
  }
};

TEST_F(WorldLoad, TheMapsWorldBecomesTheFrontEndsAndGoesWithItsAsset) {
  TestWorld world;
  MapOver over(world);
  g_map = &over.map;
  uint32_t checksum = 7;
  R_LoadWorld("mp_over", &checksum);
  EXPECT_EQ(g_asked, "maps/mp_over.d3dbsp");
  ASSERT_NE(R_GetWorld(), nullptr);
  const GfxWorldFront* w = R_GetWorld();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->cellCount, 4u);
  EXPECT_EQ(w->surfaceCount, world.surfaceCount());
  EXPECT_EQ(w->rangeEnd[WORLD_RANGE_R4], world.surfaceCount());
  // The draw-surface table: the materials in order of first use, their
  // sort bytes in the second word.
  EXPECT_EQ(w->materialCount, 2u);
  const uint32_t pane = w->rangeFirst[WORLD_RANGE_R4];
  EXPECT_EQ(DrawSurf_MaterialSortedIndex(over.drawSurfs[0]), 0u);
  EXPECT_EQ(DrawSurf_SortKey(over.drawSurfs[0]), TEST_WORLD_OPAQUE_SORT);
  EXPECT_EQ(DrawSurf_MaterialSortedIndex(over.drawSurfs[pane]), 1u);
  EXPECT_EQ(DrawSurf_SortKey(over.drawSurfs[pane]), TEST_WORLD_TRANSLUCENT_SORT);
  const auto centre = world.cellCentre(2);
  EXPECT_EQ(R_CellForPoint(centre.data()), 2);
  // Another asset's release leaves the world; its own takes it away.
  GfxMap other{};
  R_ReleaseWorldResources(&other);
  EXPECT_NE(R_GetWorld(), nullptr);
  R_ReleaseWorldResources(&over.map);
  EXPECT_EQ(R_GetWorld(), nullptr);
  EXPECT_EQ(R_CellForPoint(centre.data()), -1);
}

TEST_F(WorldLoad, AMapWithoutAWorldDrawsNoneAndABadWorldEndsTheMap) {
  R_LoadWorld("nothing_here", nullptr);
  EXPECT_EQ(R_GetWorld(), nullptr);
  TestWorld world;
  world.cells()[2].portals[0].targetCell = 1024;
  MapOver over(world);
  g_map = &over.map;
  std::string text;
  const ComErrorRecoveryPoint recovery;  // where the frame's guard would stand
  EXPECT_EQ(ExpectComError([] { R_LoadWorld("mp_broken", nullptr); }, &text), ERR_DROP);
  EXPECT_NE(text.find("mp_broken"), std::string::npos) << text;
  EXPECT_NE(text.find("cell 1024"), std::string::npos) << text;
  EXPECT_EQ(R_GetWorld(), nullptr);
}

// The portals' leading fields belong to the walk; a damaged file's values
// there (a hull block, a parent, the queued and on-path marks) are not
// taken, since the first walk would follow them.
TEST_F(WorldLoad, APortalsWalkStateFromTheFileStartsClear) {
  TestWorld world;
  GfxPortal& stored = world.cells()[1].portals[0];
  stored.flags = PORTAL_FLAG_QUEUED | PORTAL_FLAG_ON_PATH | PORTAL_FLAG_DISABLED;
  stored.depth = 9;
  stored.hullPointCount = 64;
  stored.hull = reinterpret_cast<float (*)[2]>(uintptr_t{0x28});
  stored.parent = &world.cells()[2].portals[0];
  MapOver over(world);
  g_map = &over.map;
  R_LoadWorld("mp_over", nullptr);
  const GfxWorldFront* w = R_GetWorld();
  ASSERT_NE(w, nullptr);
  const GfxPortal& taken = w->cells[1].portals[0];
  EXPECT_EQ(taken.flags, 0);
  EXPECT_EQ(taken.depth, 0);
  EXPECT_EQ(taken.hullPointCount, 0);
  EXPECT_EQ(taken.hull, nullptr);
  EXPECT_EQ(taken.parent, nullptr);
  // What the map does own is kept.
  EXPECT_EQ(taken.targetCell, stored.targetCell);
  EXPECT_EQ(taken.vertexCount, stored.vertexCount);
  EXPECT_EQ(std::memcmp(taken.plane, stored.plane, sizeof(taken.plane)), 0);
}

// The map's portal groups are read with the world, take their names'
// script strings, and a group naming a portal its cell lacks ends the map.
TEST_F(WorldLoad, PortalGroupsAreReadResolvedAndChecked) {
  static constexpr RPortalGroupNames NAMES{[](const char* name) -> uint32_t {
    return std::strcmp(name, "door") == 0 ? 41u : 0u;
  }};
  R_SetPortalGroupNames(&NAMES);
  TestWorld world;
  MapOver over(world);
  uint32_t pairs[2] = {1u | (0u << 16), 2u | (1u << 16)};
  GfxMapNamedEntry groups[2]{};
  groups[0].name = "door";
  groups[0].values = pairs;
  groups[0].valueCount = 2;
  groups[1].name = "other";
  over.map.namedEntryCount = 2;
  over.map.namedEntries = groups;
  g_map = &over.map;
  R_LoadWorld("mp_over", nullptr);
  const GfxWorldFront* w = R_GetWorld();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->portalGroupCount, 2u);
  EXPECT_EQ(w->portalGroups[0].nameId, 41u);
  EXPECT_EQ(w->portalGroups[1].nameId, 0u);
  ASSERT_EQ(w->portalGroups[0].pairCount, 2);
  EXPECT_EQ(w->portalGroups[0].pairs[1].cell, 2);
  EXPECT_EQ(w->portalGroups[0].pairs[1].portal, 1);
  R_EnablePortalGroup(41, false);
  EXPECT_TRUE(w->cells[1].portals[0].flags & PORTAL_FLAG_DISABLED);
  EXPECT_TRUE(w->cells[2].portals[1].flags & PORTAL_FLAG_DISABLED);
  R_ClearWorld();
  pairs[1] = 2u | (7u << 16);
  std::string text;
  const ComErrorRecoveryPoint recovery;
  EXPECT_EQ(ExpectComError([] { R_LoadWorld("mp_broken", nullptr); }, &text), ERR_DROP);
  EXPECT_NE(text.find("portal group 0 names portal 7 past its cell's portals"), std::string::npos) << text;
  EXPECT_EQ(R_GetWorld(), nullptr);
  R_SetPortalGroupNames(nullptr);
}

}  // namespace
