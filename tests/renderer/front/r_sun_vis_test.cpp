// The sun's cell table over grid worlds: the rows a sun walk and the
// connectivity fill give, the sun-lit cells, the need for the sun shadow
// and the partitions' cell activation with and without strict culling.
#include <gtest/gtest.h>

#include <cfloat>
#include <set>
#include <vector>

#include "core/dvars/dvar.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_sun_vis.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "test_world.h"

namespace {

std::vector<int32_t> g_activated;
void traceActivation(int32_t, int32_t cell, const DpvsPlane*, int32_t, int32_t) { g_activated.push_back(cell); }

std::set<uint32_t> rowCells(uint32_t cell, uint32_t cellCount) {
  std::set<uint32_t> out;
  const uint32_t* row = R_GetSunVisibilityRow(cell);
  if (!row) return out;
  for (uint32_t c = 0; c < cellCount; ++c)
    if (row[c >> 5] & (0x80000000u >> (c & 31))) out.insert(c);
  return out;
}

class SunVisibility : public ::testing::Test {
 protected:
  void SetUp() override {
    Dvar_Init();
    R_RegisterWarningDvars();
    geomOpt_ = Dvar_RegisterBool("r_useShadowGeomOpt", true, 0);
    strict_ = Dvar_RegisterBool("sm_strictCull", true, 0);
    R_InitWorkerCmdQueues();
    R_ClearFrustums();
    g_activated.clear();
    R_SetCellActivationTrace(traceActivation);
  }
  void TearDown() override {
    R_WaitAllWorkerCmds();
    R_SetCellActivationTrace(nullptr);
    R_SetWorld(nullptr);
    R_ClearFrustums();
    Dvar_Shutdown();
  }
  static TestWorldShape row(float dx, float dy, float dz) {
    TestWorldShape shape;
    shape.sun = true;
    shape.sunDirection[0] = dx;
    shape.sunDirection[1] = dy;
    shape.sunDirection[2] = dz;
    return shape;
  }
  dvar* geomOpt_ = nullptr;
  dvar* strict_ = nullptr;
};

// A row of four cells; the sun stands high towards +x: through the opening
// of a cell's +x wall the sun reaches the next cell, but the prism through
// that opening rises past the wall after it.
TEST_F(SunVisibility, TheWalkMarksTheCellsTowardsTheSun) {
  TestWorld world(row(0.48f, 0.36f, 0.8f));
  R_SetWorld(world.front());
  R_BuildSunVisibility();
  ASSERT_EQ(R_GetSunVisibilityRowWords(), 1u);
  const std::vector<std::set<uint32_t>> expected = {{0, 1}, {1, 2}, {2, 3}, {3}};
  for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(rowCells(c, 4), expected[c]) << "cell " << c;
  EXPECT_TRUE(g_activated.empty()) << "the table's walk activates no cell";
}

// A sun almost level along +x sees through every opening in the row.
TEST_F(SunVisibility, ALowSunReachesDownTheRow) {
  TestWorld world(row(1.0f, 0.0f, 0.02f));
  R_SetWorld(world.front());
  R_BuildSunVisibility();
  EXPECT_EQ(rowCells(0, 4), (std::set<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(rowCells(2, 4), (std::set<uint32_t>{2, 3}));
}

// The start cell's portals are taken whole: even a sun almost straight up
// (whose prism through any opening never meets another opening) crosses
// into the cells beside the start through the portals facing it.
TEST_F(SunVisibility, TheStartCellsPortalsAreNotClipped) {
  TestWorldShape shape = row(0.05f, 0.05f, 1.0f);
  shape.cellsY = 2;
  TestWorld world(shape);
  R_SetWorld(world.front());
  R_BuildSunVisibility();
  const int32_t start = world.cellIndex(1, 0);
  EXPECT_EQ(rowCells(uint32_t(start), 8), (std::set<uint32_t>{uint32_t(start), uint32_t(world.cellIndex(2, 0)),
                                                                uint32_t(world.cellIndex(1, 1))}));
}

// The fill follows every portal: disabled ones and those facing away
// from the sun alike. Without the fill the disabled portal stops the walk.
TEST_F(SunVisibility, TheFillCrossesDisabledPortalsAndFacesAway) {
  TestWorld world(row(1.0f, 0.0f, 0.02f));
  world.portalBetween(1, 2)->flags |= PORTAL_FLAG_DISABLED;
  world.front()->shadowGeometry = 1;
  R_SetWorld(world.front());
  R_BuildSunVisibility();
  for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(rowCells(c, 4), (std::set<uint32_t>{0, 1, 2, 3})) << c;
  Dvar_SetBool(geomOpt_, false);
  R_BuildSunVisibility();
  EXPECT_EQ(rowCells(0, 4), (std::set<uint32_t>{0, 1}));
}

TEST_F(SunVisibility, SunLitCellsAndTheNeedForTheShadow) {
  TestWorld world(row(0.48f, 0.36f, 0.8f));
  R_SetWorld(world.front());
  R_BuildSunLitCells();
  ASSERT_NE(R_GetSunLitCells(), nullptr);
  EXPECT_EQ(R_GetSunLitCells()[0], 0xF0000000u) << "every floor is lit by light 1";
  EXPECT_TRUE(R_IsSunShadowNeeded(1, false, 0));
  EXPECT_FALSE(R_IsSunShadowNeeded(2, true, 0));
  EXPECT_FALSE(R_IsSunShadowNeeded(0, false, 0));
}

// No directional light: an empty table and sun-lit set; strict culling
// then activates no cell for a partition.
TEST_F(SunVisibility, NoDirectionalLightGivesEmptyTables) {
  TestWorld world;  // no primary lights
  R_SetWorld(world.front());
  R_BuildSunVisibility();
  R_BuildSunLitCells();
  for (uint32_t c = 0; c < 4; ++c) EXPECT_TRUE(rowCells(c, 4).empty());
  ASSERT_NE(R_GetSunLitCells(), nullptr);
  EXPECT_EQ(R_GetSunLitCells()[0], 0u);
  CullFrustum record{};
  const uint32_t camera[1] = {0xF0000000u};
  R_AddSunPartitionCellsFrom(&record, 1, camera);
  EXPECT_TRUE(g_activated.empty());
}

// Strict culling keeps a partition to the union of the rows of the cells
// the camera sees; the box test then drops the cells outside a plane.
TEST_F(SunVisibility, StrictCullingLimitsPartitionsToTheRows) {
  TestWorld world(row(0.48f, 0.36f, 0.8f));
  R_SetWorld(world.front());
  R_BuildSunVisibility();
  CullFrustum record{};
  const uint32_t camera[1] = {0x80000000u};  // the camera sees cell 0
  R_AddSunPartitionCellsFrom(&record, 2, camera);
  EXPECT_EQ(g_activated, (std::vector<int32_t>{0, 1}));
  g_activated.clear();
  Dvar_SetBool(strict_, false);
  R_AddSunPartitionCellsFrom(&record, 2, camera);
  EXPECT_EQ(g_activated, (std::vector<int32_t>{0, 1, 2, 3}));
  // A plane keeping x >= the third cell's start.
  g_activated.clear();
  record.planeCount = 1;
  record.planes[0] = DpvsPlane{{1, 0, 0}, -(world.front()->cells[2].centre[0] - world.front()->cells[2].halfSize[0])};
  R_AddSunPartitionCellsFrom(&record, 2, camera);
  EXPECT_EQ(g_activated, (std::vector<int32_t>{2, 3}));
}

TEST(SunVisibilityBox, BoxOutsidePlane) {
  const float centre[3] = {0, 0, 0}, half[3] = {1, 2, 3};
  struct Case {
    DpvsPlane plane;
    bool outside;
  } cases[] = {
      {{{1, 0, 0}, -0.5f}, false}, {{{1, 0, 0}, -1.0f}, true},  {{{1, 0, 0}, -1.01f}, true},
      {{{0, -1, 0}, -1.9f}, false}, {{{0, 0, 1}, 3.0f}, false}, {{{0, 0, -1}, -3.0f}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(R_BoxOutsidePlane(centre, half, c.plane), c.outside) << c.plane.dist;
}

}  // namespace
