// The portal walk over grid worlds: which cells the walk reaches from an
// eye, with which planes each is activated, the dvars that cut it short,
// the portals' own limits, and the checks that refuse a damaged world.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "core/dvars/dvar.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_probes.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "test_world.h"
#include "test_world_fuzz.h"

namespace {

// Drives the portal walk from a fixture and checks what it leaves behind. The walking tests build
// a TestWorld, change it if needed, pass it to Use, which checks and installs it, and then call
// Walk. Results come back two ways: the cell bits of view 0 say which cells were reached, and the
// traced activations say in what order, how often and with how many planes. Other tests call the
// point lookup or the world check directly, with no walk.
struct Activation {
  int32_t cell;
  int32_t planeCount;
  int32_t skipCount;
};
// Global because the trace hook is a plain function with no argument for a fixture pointer.
std::vector<Activation> g_activations;

// The plane pointer is dropped on purpose: the walk reuses its plane pool, so the counts alone
// stay meaningful after it.
void traceActivation(int32_t, int32_t cell, const DpvsPlane*, int32_t planeCount, int32_t skipCount) {
  g_activations.push_back({cell, planeCount, skipCount});
}

class PortalWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    Dvar_Init();
    R_RegisterWarningDvars();
    R_ClearWarningTimes();
    // Handles are kept for dvars that tests switch; those registered below without one stay at
    // their defaults through the walks.
    skipPvs_ = Dvar_RegisterBool("r_skipPvs", false, 0);
    singleCell_ = Dvar_RegisterBool("r_singleCell", false, 0);
    // The default 0 means no limit.
    walkLimit_ = Dvar_RegisterInt("r_portalWalkLimit", 0, 0, 100, 0);
    Dvar_RegisterInt("r_portalMinRecurseDepth", 0, 0, 100, 0);
    Dvar_RegisterFloat("r_zfar", 0.0f, 0.0f, FLT_MAX, 0);
    Dvar_RegisterFloat("r_portalBevels", 0.7f, 0.0f, 1.0f, 0);
    Dvar_RegisterBool("r_portalBevelsOnly", false, 0);
    minClip_ = Dvar_RegisterFloat("r_portalMinClipArea", 0.0f, 0.0f, 1.0f, 0);
    Dvar_RegisterFloat("r_znear", 4.0f, 0.001f, 10000.0f, 0);
    R_InitWorkerCmdQueues();
    R_ClearFrustums();
    g_activations.clear();
    R_SetCellActivationTrace(traceActivation);
  }
  void TearDown() override {
    R_WaitAllWorkerCmds();
    R_SetCellActivationTrace(nullptr);
    R_SetWorld(nullptr);
    R_ClearFrustums();
    Dvar_Shutdown();
  }
  // Changes to the world's tables belong before this call, so that the check sees them. A failed
  // ASSERT returns from Use alone: the calling test goes on, with this world not installed.
  void Use(TestWorld& world) {
    char error[128];
    ASSERT_TRUE(R_CheckWorld(world.front(), error, sizeof(error))) << error;
    R_SetWorld(world.front());
  }
  // A 90-degree view from eye along the yaw (degrees about +z).
  void Walk(const std::array<float, 3>& eye, float yawDegrees) {
    RefDef refdef{};
    refdef.width = 640;
    refdef.height = 480;
    refdef.view.tanHalfFovX = 1.0f;
    // 0.75 is 480 / 640, the vertical tangent that matches a horizontal one of 1 (45 degrees to
    // either side).
    refdef.view.tanHalfFovY = 0.75f;
    std::memcpy(refdef.view.origin, eye.data(), sizeof(float) * 3);
    const float a = yawDegrees * 3.14159265f / 180.0f;
    // Rows are forward, left and up: yaw 90 gives forward (0, 1, 0) and left (-1, 0, 0).
    const float axis[3][3] = {{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}};
    std::memcpy(refdef.view.axis, axis, sizeof(axis));
    R_BuildViewParms(&refdef, &view_);
    // The frustum and planes are derived from view_, so they are rebuilt for every eye before the
    // walk uses them.
    R_SetupViewFrustum(&view_, 0);
    R_SetupViewPlanes(&view_);
    g_activations.clear();
    R_ComputeWorldVisibility(&view_, 0, 0);
    // The jobs are drained here and not left to TearDown: a test's world is a local, destroyed
    // before TearDown runs.
    R_WaitAllWorkerCmds();
  }
  std::vector<int32_t> VisibleCells(const TestWorld& world) const {
    std::vector<int32_t> out;
    // Bits run from the top of each word down: cell 0 is 0x80000000 of word 0, cell 33 is
    // 0x40000000 of word 1. Cells come out in ascending order, whatever order the walk took, so
    // tests can compare whole lists.
    const uint32_t* bits = R_GetViewCellBits(0);
    for (int32_t c = 0; c < world.shape().cellsX * world.shape().cellsY; ++c)
      if (bits[c >> 5] & (0x80000000u >> (c & 31))) out.push_back(c);
    return out;
  }
  // A cell that was not activated has no entry, and indexing the returned map with it gives 0.
  std::map<int32_t, int32_t> ActivationCounts() const {
    std::map<int32_t, int32_t> out;
    for (const Activation& a : g_activations) ++out[a.cell];
    return out;
  }

  dvar* skipPvs_;
  dvar* singleCell_;
  dvar* walkLimit_;
  dvar* minClip_;
  GfxViewParms view_{};
};

TEST_F(PortalWalk, PointsFindTheirCells) {
  TestWorldShape shape;
  shape.cellsX = 3;
  shape.cellsY = 2;
  TestWorld world(shape);
  Use(world);
  for (int32_t c = 0; c < 6; ++c) {
    const auto p = world.cellCentre(c);
    EXPECT_EQ(R_CellForPoint(p.data()), c);
  }
  // These points leave the grid past its low x side, below the floor, above the ceiling and past
  // its high x side; -1 stands for no cell.
  for (const auto& p : {std::array<float, 3>{-600, 0, 10}, {0, 0, -5}, {0, 0, 500}, {1000, 0, 10}})
    EXPECT_EQ(R_CellForPoint(p.data()), -1) << p[0] << " " << p[2];
  R_SetWorld(nullptr);
  const auto p = world.cellCentre(0);
  EXPECT_EQ(R_CellForPoint(p.data()), -1);
}

TEST_F(PortalWalk, DownTheRowEveryCellBehindAnOpeningIsReached) {
  TestWorld world;
  Use(world);
  Walk(world.cellCentre(0), 0.0f);
  EXPECT_EQ(VisibleCells(world), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(R_GetLastWalkStartCell(0), 0);
  // The eye's cell is activated with the view's planes, all skipped by the
  // scene-entity job; cells behind portals with their own planes.
  ASSERT_FALSE(g_activations.empty());
  EXPECT_EQ(g_activations[0].cell, 0);
  EXPECT_EQ(g_activations[0].skipCount, g_activations[0].planeCount);
  for (size_t i = 1; i < g_activations.size(); ++i) EXPECT_EQ(g_activations[i].skipCount, 0);
  // Looking back at the end wall: no portal in view.
  Walk(world.cellCentre(0), 180.0f);
  EXPECT_EQ(VisibleCells(world), (std::vector<int32_t>{0}));
  // Every portal's walk state is clear again.
  for (GfxCell& c : world.cells())
    for (uint32_t p = 0; p < c.portalCount; ++p) {
      // These fields live in the world's portals, not in the walk, so anything left set would
      // still be there when the next walk starts.
      EXPECT_EQ(c.portals[p].flags & (PORTAL_FLAG_QUEUED | PORTAL_FLAG_ON_PATH), 0);
      EXPECT_EQ(c.portals[p].hull, nullptr);
    }
}

TEST_F(PortalWalk, TheDvarsAndAnEyeOutsideEveryCell) {
  TestWorld world;
  Use(world);
  Walk({-2000.0f, 0.0f, 64.0f}, 0.0f);
  EXPECT_EQ(VisibleCells(world), (std::vector<int32_t>{0, 1, 2, 3}));
  // Exactly one activation per cell: with no starting cell the walk does not go through portals,
  // and every cell gets the view's own planes.
  EXPECT_EQ(g_activations.size(), 4u);
  for (const Activation& a : g_activations) EXPECT_EQ(a.skipCount, a.planeCount);
  Dvar_SetBool(skipPvs_, true);
  Walk(world.cellCentre(0), 0.0f);
  EXPECT_TRUE(VisibleCells(world).empty());
  EXPECT_TRUE(g_activations.empty());
  // Dvars keep their value between walks, so each switch is undone before the next one is tried
  // alone.
  Dvar_SetBool(skipPvs_, false);
  Dvar_SetBool(singleCell_, true);
  Walk(world.cellCentre(1), 0.0f);
  EXPECT_EQ(VisibleCells(world), (std::vector<int32_t>{1}));
  EXPECT_EQ(R_GetWalkPlanes()->farPlanePtr, nullptr);
  Dvar_SetBool(singleCell_, false);
  // A limit of 3 expands at most two portals.
  Dvar_SetInt(walkLimit_, 3);
  Walk(world.cellCentre(0), 0.0f);
  EXPECT_LE(R_GetPortalWalkExpandedCount(), 2);
  // Cells 1 and 2 take one portal each; cell 3 would need a third expansion.
  EXPECT_EQ(VisibleCells(world), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(PortalWalk, DistanceLimitsAndCullSpheres) {
  TestWorld world;
  world.cullSpheres().push_back({{0, 0, 0}, 1.0f});
  // Centred on the eye used below, so this sphere holds it; the first sphere, of size 1, lies more
  // than 380 units away.
  world.cullSpheres().push_back({{-384, 0, 64}, 100.0f * 100.0f});
  // The sphere table has grown since the world was built, so it is linked again before Use checks
  // it.
  world.relink();
  Use(world);
  GfxPortal* first = world.portalBetween(0, 1);
  ASSERT_NE(first, nullptr);
  struct Case {
    const char* name;
    // The eye is 128 units from the portal: 200 lets it through, 100 does not, and 0 turns the
    // test off.
    uint16_t limit;
    // Bit 0x8000 marks a sphere and the rest is its index: 0x8001 is sphere 1. A marked sphere
    // replaces the distance test, which is why a limit of 1 still passes at 128 units. Without the
    // bit, the limit of 200 decides.
    uint16_t sphere;
    bool reached;
  } cases[] = {
      {"no limit", 0, 0, true},
      {"limit past the eye's distance", 200, 0, true},
      {"limit short of it", 100, 0, false},
      {"sphere away from the eye", 1, 0x8000, false},
      {"sphere holding the eye", 1, 0x8001, true},
      {"sphere word without its bit", 200, 0x0000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    first->distanceLimit = c.limit;
    first->cullSphere = c.sphere;
    Walk(world.cellCentre(0), 0.0f);  // 128 units from the portal
    const std::vector<int32_t> cells = VisibleCells(world);
    // Cell 1 is enough to look for, as the cells further on are reached through it.
    EXPECT_EQ(std::find(cells.begin(), cells.end(), 1) != cells.end(), c.reached);
  }
}

TEST_F(PortalWalk, AnEyeInsideAPortalGoesOnWithTheNearPlaneAppended) {
  TestWorld world;
  Use(world);
  // On the wall between cells 0 and 1, inside the opening, looking along +x.
  Walk({-256.0f, 0.0f, 64.0f}, 0.0f);
  // A point exactly on the shared wall belongs to cell 0, so the walk starts there and must cross
  // the portal the eye is in.
  ASSERT_EQ(R_CellForPoint(std::array<float, 3>{-256.0f, 0.0f, 64.0f}.data()), 0);
  ASSERT_GE(g_activations.size(), 2u);
  EXPECT_EQ(g_activations[0].cell, 0);
  EXPECT_EQ(g_activations[1].cell, 1);
  EXPECT_EQ(g_activations[1].planeCount, g_activations[0].planeCount + 1);
  // The skip count stays while the plane count grows by one, so the appended plane falls after the
  // skipped ones and is the one left to test.
  EXPECT_EQ(g_activations[1].skipCount, g_activations[0].skipCount);
  EXPECT_EQ(VisibleCells(world), (std::vector<int32_t>{0, 1, 2, 3}));
  // The portal holding the eye was never queued: no parent.
  EXPECT_EQ(world.portalBetween(0, 1)->parent, nullptr);
}

TEST_F(PortalWalk, ACellReachedTwiceIsActivatedTwice) {
  TestWorldShape shape;
  shape.cellsX = shape.cellsY = 2;
  // Wide openings, with a 90-degree view centred on yaw 45, keep both ways out of cell 0 in sight.
  shape.openingHalfWidth = 100.0f;
  TestWorld world(shape);
  Use(world);
  // From the corner of cell 0 looking at the far corner: cell 3 is seen
  // through cell 1 and through cell 2.
  Walk({-500.0f, -120.0f, 64.0f}, 45.0f);
  const std::vector<int32_t> cells = VisibleCells(world);
  EXPECT_EQ(cells, (std::vector<int32_t>{0, 1, 2, 3}));
  // The cell bits can't show a second visit, so the trace is counted instead: one activation for
  // each route, with its own planes.
  EXPECT_EQ(ActivationCounts()[3], 2);
}

TEST_F(PortalWalk, MendedWorldsAreRefused) {
  struct Case {
    const char* name;
    // The first case writes cellCount + 1 + the number of planes. Node values above cellCount name
    // planes, so with 4 cells 5 is plane 0, and the value written is the first one past the table.
    void (*damage)(TestWorld&);
    const char* words;
  } cases[] = {
      {"a plane index past the table",
       [](TestWorld& w) { w.nodes()[0] = static_cast<uint16_t>(w.front()->cellCount + 1 + w.planes().size()); },
       "plane"},
      {"a back child outside the stream", [](TestWorld& w) { w.nodes()[1] = 60000; }, "outside the stream"},
      {"a portal to cell 1024", [](TestWorld& w) { w.cells()[0].portals[0].targetCell = 1024; }, "cell 1024"},
      {"a cull sphere past its table",
       [](TestWorld& w) { w.cells()[1].portals[0].cullSphere = 0x8000 | 3; },
       "cull sphere 3"},
      {"1025 cells", [](TestWorld& w) { w.front()->cellCount = 1025; }, "1025 cells"},
      {"2042 primary lights", [](TestWorld& w) { w.front()->primaryLightCount = 2042; }, "2042 primary lights"},
      {"a surface range past the surfaces", [](TestWorld& w) { w.front()->rangeEnd[WORLD_RANGE_R4] += 1; },
       "surface range 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world for each case, so that one damage can't cause the refusal expected of another.
    TestWorld world;
    c.damage(world);
    char error[160] = "";
    EXPECT_FALSE(R_CheckWorld(world.front(), error, sizeof(error)));
    EXPECT_NE(std::strstr(error, c.words), nullptr) << error;
  }
  // The undamaged world passes, which ties the refusals above to the damage done.
  TestWorld sound;
  char error[160] = "";
  EXPECT_TRUE(R_CheckWorld(sound.front(), error, sizeof(error))) << error;
}

}  // namespace

namespace {

// The fuzz target's body on pseudo-random inputs: refused or walked.
TEST_F(PortalWalk, DamagedWorldsAreRefusedOrWalkedSafely) {
  TestWorldFuzz_RegisterDvars();
  // No trace here, or g_activations would grow through all the rounds.
  R_SetCellActivationTrace(nullptr);
  // A fixed seed gives the same inputs on every run, so a failing round can be repeated.
  uint32_t state = 12345;
  int32_t walked = 0, refused = 0;
  for (int32_t round = 0; round < 1500; ++round) {
    // Lengths run from 64 to 191 bytes, then start over.
    std::vector<uint8_t> input(64 + round % 128);
    for (uint8_t& b : input) {
      state = state * 1664525u + 1013904223u;
      // The top byte is taken because the low bits of such a generator repeat quickly: the lowest
      // merely alternates.
      b = static_cast<uint8_t>(state >> 24);
    }
    (TestWorldFuzz_RunOne(input.data(), input.size()) ? walked : refused)++;
  }
  // Both outcomes must occur, or the rounds would have exercised just one side of the check.
  EXPECT_GT(walked, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace

// A portal group switched off hides the cells behind its portals from the
// walk; switched on again they come back; an unknown name changes nothing.
TEST_F(PortalWalk, APortalGroupSwitchedOffHidesTheCellsBehindIt) {
  TestWorld world;
  GfxPortal* forward = world.portalBetween(1, 2);
  GfxPortal* back = world.portalBetween(2, 1);
  ASSERT_NE(forward, nullptr);
  ASSERT_NE(back, nullptr);
  GfxCell& cell1 = world.cells()[1];
  GfxCell& cell2 = world.cells()[2];
  // A pair is a cell and a portal's index within that cell, found here by pointer difference. An
  // opening has one portal for each direction, so the group names both.
  const GfxPortalGroupPair pairs[2] = {{1, uint16_t(forward - cell1.portals)}, {2, uint16_t(back - cell2.portals)}};
  GfxPortalGroup groups[2]{};
  groups[0].nameId = 7;  // a group of no portals before the real one
  groups[1].nameId = 9;
  groups[1].pairs = pairs;
  groups[1].pairCount = 2;
  // The world points at these local arrays, so they have to last through every walk below.
  world.front()->portalGroups = groups;
  world.front()->portalGroupCount = 2;
  Use(world);
  // 9 is the group's nameId, not its index, which is 1.
  R_EnablePortalGroup(9, false);
  EXPECT_TRUE(forward->flags & PORTAL_FLAG_DISABLED);
  EXPECT_TRUE(back->flags & PORTAL_FLAG_DISABLED);
  Walk(world.cellCentre(0), 0.0f);
  // Cell 3 goes too, although its own portals are still enabled: the way to it leads through cell
  // 2.
  EXPECT_EQ(VisibleCells(world), (std::vector<int32_t>{0, 1}));
  R_EnablePortalGroup(1234, true);
  Walk(world.cellCentre(0), 0.0f);
  EXPECT_EQ(VisibleCells(world), (std::vector<int32_t>{0, 1}));
  R_EnablePortalGroup(9, true);
  EXPECT_FALSE(forward->flags & PORTAL_FLAG_DISABLED);
  Walk(world.cellCentre(0), 0.0f);
  EXPECT_EQ(VisibleCells(world), (std::vector<int32_t>{0, 1, 2, 3}));
}

// Portal groups naming a cell or a portal past the tables are refused.
TEST_F(PortalWalk, PortalGroupsNamingMissingPortalsAreRefused) {
  TestWorld world;
  struct Case {
    // The default world has cells 0 to 3, so cell 4 is the first one missing; the second pair has
    // a valid cell and a bad portal index.
    GfxPortalGroupPair pair;
    const char* message;
  };
  const Case cases[] = {
      {{4, 0}, "portal group 0 names cell 4 past the cells"},
      {{1, 9}, "portal group 0 names portal 9 past its cell's portals"},
  };
  for (const Case& c : cases) {
    GfxPortalGroup group{};
    group.pairs = &c.pair;
    group.pairCount = 1;
    world.front()->portalGroups = &group;
    world.front()->portalGroupCount = 1;
    char error[128] = "";
    EXPECT_FALSE(R_CheckWorld(world.front(), error, sizeof(error)));
    EXPECT_STREQ(error, c.message);
  }
  // The last group was local to the loop, so the world must stop pointing at it.
  world.front()->portalGroupCount = 0;
  world.front()->portalGroups = nullptr;
}
