// Static geometry and dynamic entities of the visible cells on the calling
// thread: the tree walk against a brute-force test of every item, its
// lighting-state and occlusion filters, the recursive fallback of wide
// trees, the eye volumes, the dynamic-entity jobs, the frame's clears and
// the world checks that refuse damaged trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "renderer/device/r_mdao.h"
#include "renderer/front/r_brush_models.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/r_public.h"
#include "test_world.h"

namespace {

// Bits run from the top of each word down: item 0 is 0x80000000 of word 0, and item 35 is
// 0x10000000 of word 1. setRowBit and the 0xAAAAAAAA masks below rely on the same order.
bool bitSet(const uint32_t* bits, uint32_t i) { return (bits[i >> 5] & (0x80000000u >> (i & 31))) != 0; }

// Tags are packed two bits each, sixteen to a word, counted from the low end, which is the
// opposite direction to the visibility bits. Item 17 is word 1 shifted right by 2. A world with no
// tag array reads as tag 0 throughout, meaning untagged.
uint32_t tagOf(const TestWorld& world, uint32_t s) {
  const auto& tags = world.lightingTags();
  return tags.empty() ? 0 : (tags[s >> 4] >> (2 * (s & 15))) & 3u;
}

// The box is given by centre and half size, and plane normals point to the kept side. A box counts
// as outside only when it lies wholly behind one single plane, so one that misses the planes'
// common volume near a corner is still kept. No planes means never outside.
bool outside(const float* c, const float* h, const std::vector<DpvsPlane>& planes) {
  for (const DpvsPlane& p : planes) {
    const float d = c[0] * p.normal[0] + c[1] * p.normal[1] + c[2] * p.normal[2] + p.dist;
    // The half size projected on the normal, so d + r is the signed distance of the box's foremost
    // corner. Touching counts as outside: centre x = -5 with half size 5 against x >= 0 gives -5 +
    // 5 = 0 and is cut.
    const float r = h[0] * std::fabs(p.normal[0]) + h[1] * std::fabs(p.normal[1]) + h[2] * std::fabs(p.normal[2]);
    if (d + r <= 0.0f) return true;
  }
  return false;
}

// Shared set-up for tests that run the culling jobs directly on the calling thread. A test usually
// builds a TestWorld, passes it to Use, opens the occlusion masks, runs jobs and then reads the
// visibility bits or bytes back. The world must stay alive while the jobs read it.
class CellsStatic : public ::testing::Test {
 protected:
  void SetUp() override {
    const GfxBrushModel table[8]{};
    R_SetBrushModels(table, 8);  // zeroed models 0-7
    Dvar_Init();
    // The pointer is kept so that the eye volume test can switch the dvar from case to case.
    useDpvsCullDist_ = Dvar_RegisterBool("r_umbraUseDpvsCullDist", false, 0);
    R_InitWorkerCmdQueues();
    R_SetLightingState(0);
  }
  void TearDown() override {
    // The wait comes first so that no worker command is still out when the entity source and the
    // world are taken away.
    R_WaitAllWorkerCmds();
    R_SetDynEntSource(nullptr);
    R_SetWorld(nullptr);
    R_SetBrushModels(nullptr, 0);
    R_SetLightingState(0);
    Dvar_Shutdown();
  }
  // The assertion is fatal only to this helper: on a refused world it returns before R_SetWorld,
  // and the calling test body carries on.
  void Use(TestWorld& world) {
    char error[160];
    ASSERT_TRUE(R_CheckWorld(world.front(), error, sizeof(error))) << error;
    R_SetWorld(world.front());
    // This also zeroes the occlusion masks, which closes them. A test that expects marks in view
    // kinds 0 to 3 has to open the masks after this call.
    R_ClearFrameVisibility();
  }
  static void CullCell(const TestWorld& world, int32_t cell, const std::vector<DpvsPlane>& planes, int32_t kind) {
    // The tree pointer is taken from the current world, so Use must have run first. An empty plane
    // set is passed as a null pointer with count 0. The command borrows the caller's planes, which
    // is fine here because the job finishes before the call returns.
    const GfxWorldFront* w = R_GetWorld();
    GfxCellStaticCmd cmd{planes.empty() ? nullptr : planes.data(), w->statics.trees[cell],
                         static_cast<uint8_t>(planes.size()), 0, static_cast<uint16_t>(kind),
                         static_cast<uint32_t>(cell)};
    (void)world;
    R_CullCellStaticGeometry(&cmd);
  }
  // What every item of the cell must come to, tested one by one.
  static void ExpectBruteForce(const TestWorld& world, int32_t cell, const std::vector<DpvsPlane>& planes, int32_t kind,
                               uint32_t state, const std::string& what) {
    // Only items listed for this cell are checked, and both directions count: a missing bit and an
    // extra bit each fail. The occlusion masks are left out of the expectation, so callers must
    // have opened them.
    const uint32_t* models = R_GetStaticModelVisBits(kind);
    const uint32_t* surfaces = R_GetSurfaceVisBits(kind);
    for (uint32_t m : world.cellStaticModels(cell)) {
      const GfxStaticModelBounds& b = world.staticModelBounds()[m];
      const uint32_t tag = tagOf(world, m);
      // Tag 0 shows in every lighting state, any other tag only in its own: a model tagged 2 is
      // hidden in states 0 and 1 and shown in state 2. Surfaces, checked below, have no such
      // filter.
      const bool expected = (tag == 0 || tag == state) && !outside(b.centre, b.halfSize, planes);
      ASSERT_EQ(bitSet(models, m), expected) << what << ": static model " << m << " of cell " << cell;
    }
    const GfxWorldFront* w = R_GetWorld();
    for (uint32_t s : world.cellSurfaces(cell)) {
      const GfxCullBox& b = w->statics.surfaceBoxes[s];
      ASSERT_EQ(bitSet(surfaces, s), !outside(b.centre, b.halfSize, planes)) << what << ": surface " << s;
    }
  }
  dvar* useDpvsCullDist_ = nullptr;
};

// Random planes through points of the world's box, some far outside so
// both whole-inside and whole-outside nodes occur.
std::vector<DpvsPlane> randomPlanes(std::mt19937& rng, const TestWorld& world) {
  const TestWorldShape& s = world.shape();
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int32_t> count(1, 8);
  std::vector<DpvsPlane> planes(static_cast<size_t>(count(rng)));
  for (DpvsPlane& p : planes) {
    // Halving z makes the planes lean towards upright, so they tend to cut across the grid of
    // cells rather than along it. Braced initialisers are evaluated left to right, so a fixed seed
    // draws the same planes on each run.
    float n[3] = {unit(rng), unit(rng), 0.5f * unit(rng)};
    // The small addend keeps the division below from dividing by zero. It leaves the normal a hair
    // short of unit length, which does no harm because the distance is computed from the same
    // shortened normal.
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) + 1e-6f;
    // The factor runs from -0.1 to 1.1 of the world's extent. For the test level, 512 units wide
    // from x = -64, the point's x falls between -115.2 and 499.2.
    const float at[3] = {s.origin[0] + (0.5f + 0.6f * unit(rng)) * s.cellsX * s.cellSize,
                         s.origin[1] + (0.5f + 0.6f * unit(rng)) * s.cellsY * s.cellSize, s.origin[2] + 64.0f};
    for (int32_t k = 0; k < 3; ++k) p.normal[k] = n[k] / len;
    // Chosen so that normal · at + dist is zero, which puts the point on the plane.
    p.dist = -(p.normal[0] * at[0] + p.normal[1] * at[1] + p.normal[2] * at[2]);
  }
  return planes;
}

// The view kind decides whether occlusion masks apply: kinds 0 to 3 have them, higher kinds do
// not. The state is the lighting state that tagged models are compared with.
struct BruteCase {
  const char* name;
  TestWorldShape shape;
  int32_t kind;
  uint32_t state;
};

// Four cells in a row along x. The origin at -64 puts the middle of cell 0 at x = 0, which the eye
// volume test uses for its cutting plane, and model 0 carries tag 2, which the filter test
// confirms.
TestWorldShape testLevelShape() {
  TestWorldShape s;
  s.cellsX = 4;
  s.cellsY = 1;
  s.cellSize = 128.0f;
  s.origin[0] = s.origin[1] = -64.0f;
  s.origin[2] = 0.0f;
  s.staticModelsPerCell = 4;
  s.taggedEvery = 4;
  s.taggedState = 2;
  return s;
}
// Branching and leaf size shape the tree and not its contents. Sixteen children per node with one
// item per leaf gives the wide nodes that push the walk past its stack, while 5 x 4 cells of 250
// give the 5,000 models.
TestWorldShape manyModels(int32_t cellsX, int32_t cellsY, int32_t perCell, int32_t branching, int32_t leaf) {
  TestWorldShape s;
  s.cellsX = cellsX;
  s.cellsY = cellsY;
  s.staticModelsPerCell = perCell;
  s.staticModelHalfSize = 3.0f;
  s.taggedEvery = 7;
  s.taggedState = 1;
  s.treeBranching = branching;
  s.treeLeafItems = leaf;
  return s;
}

TEST_F(CellsStatic, MarkedBitsEqualABruteForceTestOfEveryItem) {
  const BruteCase cases[] = {
      {"the test level's world", testLevelShape(), 0, 0},
      {"the test level's world in lighting state 2", testLevelShape(), 0, 2},
      {"5,000 static models", manyModels(5, 4, 250, 2, 4), 0, 1},
      {"5,000 static models, a sun partition", manyModels(5, 4, 250, 2, 4), 2, 0},
      {"wide nodes that overflow the stack", manyModels(2, 1, 400, 16, 1), 7, 1},
  };
  for (const BruteCase& c : cases) {
    TestWorld world(c.shape);
    Use(world);
    R_SetLightingState(static_cast<int32_t>(c.state));
    // No occlusion restriction: the masks are open.
    for (int32_t k = 0; k < 4; ++k) R_OpenOcclusionMasks(k);
    // Seeded anew for each case, so adding or reordering cases does not change the planes another
    // case gets.
    std::mt19937 rng(1234);
    for (int32_t round = 0; round < 24; ++round) {
      R_ClearFrameVisibility();
      // The clear just above closed the masks again; without this, the cases of kinds 0 and 2
      // would mark nothing.
      for (int32_t k = 0; k < 4; ++k) R_OpenOcclusionMasks(k);
      const std::vector<DpvsPlane> planes = randomPlanes(rng, world);
      const int32_t cells = c.shape.cellsX * c.shape.cellsY;
      // The cells are all culled before any is checked, so a job that wiped bits set by an earlier
      // cell would be caught.
      for (int32_t cell = 0; cell < cells; ++cell) CullCell(world, cell, planes, c.kind);
      for (int32_t cell = 0; cell < cells; ++cell)
        ExpectBruteForce(world, cell, planes, c.kind, c.state, std::string(c.name) + " round " + std::to_string(round));
    }
  }
}

TEST_F(CellsStatic, WithoutPlanesEverythingTheFiltersAllowIsMarked) {
  struct Case {
    const char* name;
    int32_t state;
    bool maskEvenOnly;  // occlusion masks with only even items visible
    int32_t kind;
  };
  const Case cases[] = {
      {"state 0, open masks", 0, false, 0},
      {"state 1 hides the models tagged 2", 1, false, 0},
      {"state 2 shows them", 2, false, 0},
      {"masks keep the even items", 0, true, 1},
      {"a light's view has no masks", 0, true, 9},
  };
  TestWorldShape shape = testLevelShape();
  TestWorld world(shape);
  Use(world);
  for (const Case& c : cases) {
    R_ClearFrameVisibility();
    R_SetLightingState(c.state);
    for (int32_t k = 0; k < 4; ++k) {
      // Opened in each case, since the clear closed them and an earlier case may have left only
      // even items.
      R_OpenOcclusionMasks(k);
      if (!c.maskEvenOnly) continue;
      uint32_t* m = R_GetOcclusionStaticModelMask(k);
      uint32_t* s = R_GetOcclusionSurfaceMask(k);
      // 0xA is binary 1010, and item 0 is the top bit, so this pattern keeps items 0, 2, 4 and so
      // on.
      for (uint32_t w = 0; w < R_GetOcclusionStaticModelMaskWords(); ++w) m[w] = 0xAAAAAAAAu;
      for (uint32_t w = 0; w < R_GetSurfaceVisWordCount(); ++w) s[w] = 0xAAAAAAAAu;
    }
    for (int32_t cell = 0; cell < 4; ++cell) CullCell(world, cell, {}, c.kind);
    // Kind 1 reads its masks, kind 9 has none, so the same even-only masks must change the first
    // result and leave the second alone.
    const bool masked = c.maskEvenOnly && c.kind < 4;
    for (uint32_t m = 0; m < world.staticModelCount(); ++m) {
      const uint32_t tag = tagOf(world, m);
      // The two filters add up: with even-only masks in state 0, model 0 passes the mask but stays
      // hidden by its tag of 2, and an untagged odd model is hidden by the mask.
      const bool expected = (tag == 0 || tag == static_cast<uint32_t>(c.state)) && (!masked || m % 2 == 0);
      EXPECT_EQ(bitSet(R_GetStaticModelVisBits(c.kind), m), expected) << c.name << ": model " << m;
    }
    for (uint32_t s = 0; s < world.surfaceCount(); ++s)
      EXPECT_EQ(bitSet(R_GetSurfaceVisBits(c.kind), s), !masked || s % 2 == 0) << c.name << ": surface " << s;
  }
  // The tagged model of cell 0 is model 0.
  EXPECT_EQ(tagOf(world, 0), 2u);
}

TEST_F(CellsStatic, ACellWithoutATreeMarksNothing) {
  TestWorldShape shape = testLevelShape();
  shape.cellTrees = false;
  TestWorld world(shape);
  Use(world);
  // With the masks open, an empty result can only come from the missing tree.
  for (int32_t k = 0; k < 4; ++k) R_OpenOcclusionMasks(k);
  const GfxCellStaticCmd cmd{nullptr, nullptr, 0, 0, 0, 0};
  R_CullCellStaticGeometry(&cmd);
  for (uint32_t w = 0; w < R_GetSurfaceVisWordCount(); ++w) EXPECT_EQ(R_GetSurfaceVisBits(0)[w], 0u);
}

TEST_F(CellsStatic, EyeVolumesMarkTheirSurfacesThroughThePlanes) {
  TestWorldShape shape = testLevelShape();
  TestWorld world(shape);
  Use(world);
  // Everything behind the plane x = 0 is cut: the walls of cell 0 at x = -64
  // stay, the floor (centre x = 0) straddles it and stays too.
  const DpvsPlane keepWest{{-1.0f, 0.0f, 0.0f}, 0.0f};
  struct Case {
    const char* name;
    std::array<float, 3> eye;
    bool useDpvsCullDist;
    bool closedMasks;
    bool expectAny;
  };
  const Case cases[] = {
      {"inside cell 0's volume", world.cellCentre(0), false, false, true},
      {"outside every volume", {0.0f, 0.0f, 500.0f}, false, false, false},
      {"closed masks hide them", world.cellCentre(0), false, true, false},
      {"r_umbraUseDpvsCullDist ignores the masks", world.cellCentre(0), true, true, true},
  };
  for (const Case& c : cases) {
    R_ClearFrameVisibility();
    // Closed masks need no writing: leaving them as the frame clear set them is enough.
    for (int32_t k = 0; k < 4; ++k)
      if (!c.closedMasks) R_OpenOcclusionMasks(k);
    // Set in every case, so none inherits the value of the one before.
    Dvar_SetBool(useDpvsCullDist_, c.useDpvsCullDist);
    // No cell is culled in this test, so any surface bit found below was set by the eye volumes.
    R_MarkEyeVolumeSurfaces(c.eye.data(), &keepWest, 1);
    const GfxWorldFront* w = R_GetWorld();
    std::vector<DpvsPlane> planes{keepWest};
    for (uint32_t s = 0; s < world.surfaceCount(); ++s) {
      const bool inCell0 = std::find(world.cellSurfaces(0).begin(), world.cellSurfaces(0).end(), s) !=
                           world.cellSurfaces(0).end();
      const GfxCullBox& b = w->statics.surfaceBoxes[s];
      // Only cell 0's volume holds the eye, so surfaces of the other cells must stay unmarked even
      // where the plane would keep them.
      const bool expected = c.expectAny && inCell0 && !outside(b.centre, b.halfSize, planes);
      EXPECT_EQ(bitSet(R_GetSurfaceVisBits(0), s), expected) << c.name << ": surface " << s;
    }
    // Static models are not the volumes' business.
    for (uint32_t m = 0; m < world.staticModelCount(); ++m) EXPECT_FALSE(bitSet(R_GetStaticModelVisBits(0), m));
  }
}

// The dynamic entities' source: spheres and brush models the tests set,
// with the calls counted.
struct DynEnts {
  // Centre x, y, z and radius, indexed by dynamic model id.
  std::vector<std::array<float, 4>> spheres;
  // Brush model index for each dynamic brush id.
  std::vector<int32_t> brushes;
  int32_t brushCalls = 0;
};
// Global because the source's callbacks are lambdas without captures and can reach only static
// storage. Tests that use it assign a fresh DynEnts first, or they would see the spheres and call
// count of an earlier test.
DynEnts g_dyn;

const RDynEntSource DYN_SOURCE{
    [](uint32_t id, float* out) {
      if (id >= g_dyn.spheres.size()) return false;
      std::memcpy(out, g_dyn.spheres[id].data(), sizeof(float) * 4);
      return true;
    },
    [](uint32_t id) {
      // Counted before the range check, so a lookup that yields -1 counts too.
      ++g_dyn.brushCalls;
      return id < g_dyn.brushes.size() ? g_dyn.brushes[id] : -1;
    },
    nullptr};

void setRowBit(uint32_t* row, uint32_t b) { row[b >> 5] |= 0x80000000u >> (b & 31); }

TEST_F(CellsStatic, DynamicModelsAreTestedByTheirSpheres) {
  TestWorldShape shape = testLevelShape();
  shape.dynModels = 40;
  TestWorld world(shape);
  Use(world);
  g_dyn = DynEnts{};
  // Against the plane x >= 0: inside, outside, touching (outside), straddling.
  g_dyn.spheres = {{{10, 0, 0, 1}}, {{-10, 0, 0, 1}}, {{-5, 0, 0, 5}}, {{-2, 0, 0, 5}}};
  // The filler spheres lie well inside the plane. Model 4 can therefore stay invisible only
  // because the cell's row does not name it, not because the plane cut it.
  g_dyn.spheres.resize(40, {{100, 0, 0, 1}});
  R_SetDynEntSource(&DYN_SOURCE);
  uint32_t* row = R_GetDynModelCellBits(1);
  ASSERT_NE(row, nullptr);
  for (uint32_t b : {0u, 1u, 2u, 3u, 35u}) setRowBit(row, b);
  const DpvsPlane east{{1.0f, 0.0f, 0.0f}, 0.0f};
  // The fields after the planes are the cell, the plane count, a zero and the view kind: cell 1,
  // one plane, kind 2.
  const GfxCellDynCmd cmd{&east, 1, 1, 0, 2};
  R_CellDynModelJob(&cmd);
  const uint8_t* bytes = R_GetDynModelVisBytes(2);
  // Centre distance plus radius must exceed zero: 10 + 1 = 11 is visible, -10 + 1 = -9 is not, -5
  // + 5 = 0 only touches and is not, -2 + 5 = 3 is.
  const uint8_t expected[] = {1, 0, 0, 1};
  for (uint32_t b = 0; b < 4; ++b) EXPECT_EQ(bytes[b], expected[b]) << "dynamic model " << b;
  EXPECT_EQ(bytes[35], 1) << "the row's second word";
  EXPECT_EQ(bytes[4], 0) << "not in the cell's row";
  EXPECT_EQ(R_GetDynModelVisBytes(0)[0], 0) << "another view kind";
  // No planes: every model of the row is visible.
  const GfxCellDynCmd none{nullptr, 1, 0, 0, 3};
  R_CellDynModelJob(&none);
  for (uint32_t b : {0u, 1u, 2u, 3u, 35u}) EXPECT_EQ(R_GetDynModelVisBytes(3)[b], 1) << b;
}

// The camera's cells hand their models' rows to the model-AO gathering:
// each model of the row is placed once a frame, whatever cells name it;
// other view kinds hand nothing.
TEST_F(CellsStatic, TheCamerasCellsHandTheirModelsToTheOccluderGatheringOnce) {
  TestWorldShape shape = testLevelShape();
  shape.dynModels = 40;
  TestWorld world(shape);
  Use(world);
  g_dyn = DynEnts{};
  g_dyn.spheres.resize(40, {{100, 0, 0, 1}});
  R_SetDynEntSource(&DYN_SOURCE);
  // Static so that the callback can reach it without a capture, and cleared below because it would
  // keep its contents if the test were repeated in one process.
  static std::vector<uint32_t> asked;
  asked.clear();
  // Only records which model was asked for. Returning false places nothing, and the model must
  // still not be asked for again that frame.
  const MdaoDynModelSource mdao{[](uint32_t m, const XModel**, float*, float*) {
    asked.push_back(m);
    return false;
  }};
  R_SetMdaoDynModelSource(&mdao);
  GfxViewParms parms{};
  parms.axis[0][0] = parms.axis[1][1] = parms.axis[2][2] = 1.0f;
  parms.tanHalfFovX = parms.tanHalfFovY = 1.0f;
  R_BeginMdaoFrame(0, parms, MdaoSettings{2, 1000.0f, 900.0f, 1.0f, 1.0f});
  for (const uint32_t cell : {1u, 2u}) {
    uint32_t* row = R_GetDynModelCellBits(cell);
    ASSERT_NE(row, nullptr);
    for (uint32_t b : {3u, 35u}) setRowBit(row, b);
  }
  // Kind 2 runs before the camera's jobs. Run after them, it would find the models already taken,
  // and an empty result would prove nothing.
  const GfxCellDynCmd other{nullptr, 1, 0, 0, 2};
  R_CellDynModelJob(&other);
  EXPECT_TRUE(asked.empty()) << "a shadow view gathers nothing";
  const GfxCellDynCmd first{nullptr, 1, 0, 0, 0};
  const GfxCellDynCmd second{nullptr, 2, 0, 0, 0};
  R_CellDynModelJob(&first);
  R_CellDynModelJob(&second);
  // Two cells naming two models each would give four requests; the second cell's pair must be
  // dropped as already handled.
  EXPECT_EQ(asked, (std::vector<uint32_t>{3, 35}));
  // The fixture's TearDown does not reset this source, and it points to a local of this test.
  R_SetMdaoDynModelSource(nullptr);
}

TEST_F(CellsStatic, ADynamicBrushMarkedVisibleIsNotTestedAgain) {
  TestWorldShape shape = testLevelShape();
  shape.dynBrushes = 3;
  TestWorld world(shape);
  Use(world);
  g_dyn = DynEnts{};
  // Dynamic brushes 0 to 2 use brush models 5 to 7, which exist in the table of eight set up by
  // the fixture. Different numbers for the two keep an id from passing for a model index.
  g_dyn.brushes = {5, 6, 7};
  R_SetDynEntSource(&DYN_SOURCE);
  // Along x the boxes span 1 to 3, -3 to -1 and -1 to 1, so against x >= 0 they are inside,
  // outside and straddling.
  const float boxes[3][2][3] = {{{1, -1, 0}, {3, 1, 2}}, {{-3, -1, 0}, {-1, 1, 2}}, {{-1, -1, 0}, {1, 1, 2}}};
  for (int32_t k = 0; k < 3; ++k) {
    GfxBrushModel* brush = R_GetBrushModel(static_cast<uint32_t>(5 + k));
    ASSERT_NE(brush, nullptr);
    std::memcpy(brush->worldMins, boxes[k][0], sizeof(float) * 3);
    std::memcpy(brush->worldMaxs, boxes[k][1], sizeof(float) * 3);
  }
  for (uint32_t cell : {0u, 2u})
    for (uint32_t b = 0; b < 3; ++b) setRowBit(R_GetDynBrushCellBits(cell), b);
  const DpvsPlane east{{1.0f, 0.0f, 0.0f}, 0.0f};
  const GfxCellDynCmd first{&east, 0, 1, 0, 0};
  R_CellDynBrushJob(&first);
  const uint8_t* bytes = R_GetDynBrushVisBytes(0);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 0) << "wholly behind the plane";
  EXPECT_EQ(bytes[2], 1) << "straddling";
  EXPECT_EQ(g_dyn.brushCalls, 3);
  // The other cell's job sees the same brushes: only brush 1 is tested again.
  const GfxCellDynCmd second{nullptr, 2, 0, 0, 0};
  R_CellDynBrushJob(&second);
  // Brushes 0 and 2 are already marked and are passed over before their model is looked up, so the
  // count rises from 3 to 4 and not to 6.
  EXPECT_EQ(g_dyn.brushCalls, 4);
  EXPECT_EQ(bytes[1], 1) << "no planes: visible";
}

TEST_F(CellsStatic, TheFrameClearAndTheCellBitsClear) {
  TestWorldShape shape = testLevelShape();
  shape.dynModels = 8;
  shape.dynBrushes = 8;
  TestWorld world(shape);
  Use(world);
  for (int32_t k = 0; k < 4; ++k) R_OpenOcclusionMasks(k);
  for (int32_t cell = 0; cell < 4; ++cell) CullCell(world, cell, {}, 0);
  // Marks are set by hand in different view kinds, so a clear that reached only the camera's
  // arrays would be noticed.
  R_GetDynModelVisBytes(1)[3] = 1;
  R_GetDynBrushVisBytes(3)[2] = 1;
  setRowBit(R_GetDynModelCellBits(2), 4);
  setRowBit(R_GetDynBrushCellBits(3), 5);
  *R_GetDynModelDrawCount() = 3;
  R_ClearFrameVisibility();
  EXPECT_EQ(R_GetStaticModelVisBits(0)[0], 0u);
  EXPECT_EQ(R_GetSurfaceVisBits(0)[0], 0u);
  EXPECT_EQ(R_GetOcclusionStaticModelMask(0)[0], 0u);
  EXPECT_EQ(R_GetOcclusionSurfaceMask(3)[0], 0u);
  EXPECT_EQ(R_GetDynModelVisBytes(1)[3], 0);
  EXPECT_EQ(R_GetDynBrushVisBytes(3)[2], 0);
  EXPECT_EQ(*R_GetDynModelDrawCount(), 0u);
  EXPECT_NE(R_GetDynModelCellBits(2)[0], 0u) << "the cells' rows live until the entities move";
  // The rows of cells need this separate call. Leaving it out when entities move would keep them
  // listed in cells they have left.
  R_ClearDynEntCellBits();
  EXPECT_EQ(R_GetDynModelCellBits(2)[0], 0u);
  EXPECT_EQ(R_GetDynBrushCellBits(3)[0], 0u);
}

TEST_F(CellsStatic, TheWorldChecksRefuseDamagedTreesAndLists) {
  struct Case {
    const char* name;
    // Changes one value in a world that is otherwise valid.
    void (*damage)(TestWorld&);
    // A part of the expected error text, so a refusal for some other reason fails the case.
    const char* message;
  };
  // The offsets step by 48 from node to node: -48 on node 1 points back to node 0, and 50 falls
  // between two nodes. The wrapping range starts at 0xFFFFFFF0, where adding a count of 16 gives 0
  // in 32 bits, so a plain check of the sum against the list's end would let it through.
  const Case cases[] = {
      {"a child offset past the block",
       [](TestWorld& w) { w.treeNodes()[0].childOffset = 48 * 1000; }, "child offset outside the tree block"},
      {"a child offset backwards",
       [](TestWorld& w) {
         w.treeNodes()[1].childOffset = -48;
         // Gives the node a child, so that its backward offset is one a walk would follow.
         w.treeNodes()[1].childCount = 1;
       },
       "child offset outside the tree block"},
      {"a child offset between nodes", [](TestWorld& w) { w.treeNodes()[0].childOffset = 50; },
       "child offset outside the tree block"},
      {"a surface range past the index list",
       [](TestWorld& w) { w.treeNodes()[0].surfaceCount = 100000; }, "past the surface index list"},
      {"a surface range that wraps",
       [](TestWorld& w) { w.treeNodes()[0].firstSurface = 0xFFFFFFF0u; }, "past the surface index list"},
      {"a static-model index at the count",
       [](TestWorld& w) { w.staticModelIndices()[0] = static_cast<uint16_t>(w.staticModelCount()); },
       "past the count"},
      {"an index list entry past the surfaces",
       [](TestWorld& w) { w.surfaceIndices()[0] = w.surfaceCount(); }, "past the surfaces"},
      {"an eye volume entry past the list",
       [](TestWorld& w) { w.eyeVolumes()[0].surfaceCount = 1000; }, "surface"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, since the damage stays in the world.
    TestWorld world(testLevelShape());
    char error[200] = "";
    // The world must pass before it is damaged, so that the refusal below can be put down to the
    // damage.
    ASSERT_TRUE(R_CheckWorld(world.front(), error, sizeof(error))) << error;
    c.damage(world);
    world.relink();
    if (std::string(c.name) == "an eye volume entry past the list") {
      // The volume's list keeps its length: point it at a longer one.
      static std::vector<uint32_t> longer(1000, 0);
      // The first 999 entries are valid zeros and only the last is one past the largest allowed
      // index, so the check has to read the list to its end to refuse it.
      longer[999] = world.front()->statics.surfaceEntryCount;
      world.eyeVolumes()[0].surfaces = longer.data();
    }
    EXPECT_FALSE(R_CheckWorld(world.front(), error, sizeof(error))) << c.name;
    EXPECT_NE(std::string(error).find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
