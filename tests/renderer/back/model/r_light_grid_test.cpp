// Light-grid lookups on the hand-made grid of light_grid_fixture.h:
// weights and cells, the corner sampler, set factors, model and effect
// lookups against a direct trilinear reference, the cell cache against a
// reference least-recently-used list, the request pool, falloff, the grid
// log and its file name, lighting blocks and the lighting state.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/math/math_half.h"
#include "core/print.h"
#include "support/expect_error.h"
#include "light_grid_fixture.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/model/r_light_grid.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_light_grid_tree.h"
#include "renderer/front/r_sh_lighting.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_fx_services.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"

namespace {

// Filled by capture with the lines of the warning channel, while g_prints takes those and every
// other line too. A test can thus count the warnings alone or find the latest print whatever its
// channel.
std::vector<std::string> g_warnings;
std::vector<std::string> g_prints;  // every channel
void capture(int32_t channel, const char* text) {
  if (channel == R_WARNING_CHANNEL) g_warnings.emplace_back(text);
  g_prints.emplace_back(text);
}

int g_traces = 0;
// At this default no corner is high enough to be obstructed. A test lowers it to put the upper
// corners of a cell out of sight.
float g_blockAboveZ = 1e30f;  // traces towards corners above this are obstructed
// Stands in for the renderer's trace. It looks at nothing but the end point's height and the mask:
// 1 means obstructed, 0 means a free way. The count in g_traces lets tests prove that a cached or
// trace-free lookup made no trace at all.
uint32_t countingTrace(uint32_t, const float*, const float* end, const void*, uint32_t, uint32_t mask) {
  ++g_traces;
  EXPECT_EQ(mask, 8193u);
  return end[2] > g_blockAboveZ ? 1u : 0u;
}

// Gives each test a running light grid, open requests, a counting trace and a captured print sink.
// Most of this is global renderer state, so whatever a test changes beyond what SetUp sets and
// TearDown undoes, dvars above all, the test has to put back itself.
class LightGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    // The dvar system is started once and left running by TearDown, which is why tests that change
    // a dvar set it back before they end.
    if (!Dvar_IsInitialized()) Dvar_Init();
    R_RegisterDvars();
    Dvar_SetBoolByName("r_useLightGridDefaultFXLightingLookup", false);
    // Forgets when warnings were last printed, so that a warning raised in an earlier test cannot
    // hold back the one a later test counts.
    R_ClearWarningTimes();
    g_warnings.clear();
    g_prints.clear();
    // The sink goes in after the lists are cleared and before the grid starts, so the lists hold
    // this test's prints alone.
    Com_SetPrintSink(capture);
    R_InitLightGrid();
    R_SetLightingRequestsOpen(true);
    g_traces = 0;
    g_blockAboveZ = 1e30f;
    R_SetLightGridTrace(countingTrace);
  }
  void TearDown() override {
    R_SetLightGridTrace(nullptr);
    R_SetLightingRequestsOpen(false);
    const GfxLightingRequest* r;
    // The result is dropped on purpose: taking the requests empties the queue, so requests a test
    // left behind are not counted by the next one.
    R_TakeLightingRequests(&r);
    R_ShutdownLightGrid();
    Com_SetPrintSink(nullptr);
  }
};

float randomIn(std::mt19937& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

// ---- weights --------------------------------------------------------------

TEST_F(LightGrid, WeightsOnCornersInsideAndOutsideTheRange) {
  // Cells measure 32 by 32 by 64 units, and in the corner number bit 0 steps z, bit 1 steps y and
  // bit 2 steps x. For {8, 0, 48} the fractions are 0.25, 0 and 0.75, so corner 0 weighs 0.75 *
  // 0.25 = 0.1875, corner 1 weighs 0.75 * 0.75 = 0.5625, corner 4 weighs 0.0625 and corner 5
  // weighs 0.1875.
  struct Case {
    float p[3];
    float want[8];
  } cases[] = {
      {{0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}},
      {{32, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}},  // a corner of the next cell is its corner 0
      {{16, 16, 32}, {0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f}},
      {{8, 0, 48}, {0.1875f, 0.5625f, 0, 0, 0.0625f, 0.1875f, 0, 0}},
      {{200000, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}},  // clamped: corner 0 of the last cell
      {{0, -300000, 0}, {1, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    float w[8];
    R_LightGridPointWeights(c.p, w);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(w[k], c.want[k], 1e-6) << c.p[0] << " " << c.p[1] << " " << c.p[2] << " k" << k;
  }
  // The effect cell is not clamped.
  int32_t cell[3];
  const float far[3] = {200000, 0, 0};
  R_LightGridCellOf(far, false, cell);
  // The second argument of the cell lookup chooses clamping. Unclamped, 200000 + 131072 = 331072
  // gives cell 10346; clamped to 131072 first, the same point gives cell 8192.
  EXPECT_EQ(cell[0], (200000 + 131072) >> 5);
  R_LightGridCellOf(far, true, cell);
  EXPECT_EQ(cell[0], (131072 + 131072) >> 5);
  const float below[3] = {-1.0f, 0, -1.0f};
  R_LightGridCellOf(below, false, cell);
  // -1 becomes 131071 after the offset, and 131071 >> 5 is 4095, the cell just below the origin's
  // 4096. Cutting -1 / 32 towards zero would have put the point in cell 4096. In z the shift is 6,
  // which gives 2047.
  EXPECT_EQ(cell[0], 4095) << "floor, not truncation";
  EXPECT_EQ(cell[2], 2047);
}

TEST_F(LightGrid, LightSetsOverlap) {
  LightGridFixture f;
  // Sets 1 and 2 each share a light with set 3 but none with one another, so overlap does not
  // carry over from pair to pair. Set 0 overlaps nothing but itself. The pairs are tried in both
  // orders because the answer must not depend on the order.
  struct Case {
    uint32_t a, b;
    bool want;
  } cases[] = {{1, 1, true}, {0, 0, true}, {1, 0, false}, {0, 1, false}, {1, 2, false},
               {1, 3, true}, {3, 2, true}, {2, 3, true}};
  for (const Case& c : cases) EXPECT_EQ(R_PrimaryLightSetsOverlap(&f.grid, c.a, c.b), c.want) << c.a << " " << c.b;
}

// ---- the sampler --------------------------------------------------------------

TEST_F(LightGrid, SamplerWithoutEntriesGivesZeroWeightsAndNoSet) {
  LightGridFixture f;
  const float p[3] = {5000, 5000, 0};  // outside the fixture's points
  float w[8];
  GfxLightGridCorner c[8];
  // The sampler reports through this whether the cell is in range, and through its return value
  // the chosen light set, where 0 means no set.
  uint16_t inRange = 0;
  EXPECT_EQ(R_LightGridSamplePoint(&f.grid, p, 0, w, c, &inRange, 0), 0);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(w[k], 0.0f);
    EXPECT_EQ(c[k].entry, 0u);
  }
  EXPECT_EQ(g_traces, 0) << "nothing to trace";
}

TEST_F(LightGrid, SamplerTracesOnceACellAndDropsBlockedCorners) {
  LightGridFixture f;
  // The point lies in the cell from z 0 to 64, so a limit of 32 leaves the lower corners in sight
  // and obstructs the upper ones.
  g_blockAboveZ = 32.0f;  // the upper corners are behind something
  const float p[3] = {10, 10, 20};
  float w[8];
  GfxLightGridCorner c[8];
  uint16_t inRange = 0;
  R_LightGridSamplePoint(&f.grid, p, 0, w, c, &inRange, 0);
  EXPECT_EQ(g_traces, 8);
  EXPECT_EQ(inRange, 1);
  for (int k = 0; k < 8; ++k) {
    // Bit 0 of the corner number is the z step, so the even corners are the lower, visible ones. A
    // blocked corner loses its entry, yet its weight byte stays at 255.
    EXPECT_EQ(c[k].entry != 0, (k & 1) == 0) << k;
    EXPECT_EQ(c[k].weightByte, 255);
  }
  // The second sample of the cell takes the visibility cache.
  float w2[8];
  GfxLightGridCorner c2[8];
  R_LightGridSamplePoint(&f.grid, p, 0, w2, c2, &inRange, 0);
  // The count still stands at eight, so the second call traced nothing, and the loop below shows
  // that the corners it dropped are the same ones.
  EXPECT_EQ(g_traces, 8);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(c2[k].entry, c[k].entry);
}

TEST_F(LightGrid, TraceFreeChoiceIsTheHeaviestCornerUnlessReserved) {
  LightGridFixture f(1, 8);  // ids 2040 and up are light volumes
  // Id 2045 lies in the reserved range that starts at 2040, which makes the whole set a reserved
  // one.
  f.sets.push_back(GfxPrimaryLightSet{{2045, 0, 0, 0}, 1, 0});  // set 4: reserved
  // Corner 4 of cell (4096, 4096, 2048) has set 2, corner 6 the reserved set.
  for (auto& pt : f.points) {
    if (pt.x == 4097 && pt.y == 4096 && pt.z == 2048) pt.lightSet = 2;
    if (pt.x == 4097 && pt.y == 4097 && pt.z == 2048) pt.lightSet = 4;
  }
  // The edits above touch the fixture's own vectors; refresh has to follow before a lookup is made
  // on them.
  f.refresh();
  // For {28, 30, 2} the fractions are 0.875, 0.9375 and about 0.031. Corner 6 weighs about 0.79
  // but is passed over, and corner 2 with about 0.11 beats corner 4 with about 0.05, so set 1 is
  // the answer.
  struct Case {
    float p[3];
    uint16_t want;
  } cases[] = {
      {{28, 2, 2}, 2},   // corner 4 is the heaviest
      {{28, 30, 2}, 1},  // corner 6 is heaviest but reserved: corner 2 outweighs corner 4
      {{2, 2, 2}, 1},    // corner 0
  };
  for (const Case& c : cases) {
    float w[8];
    GfxLightGridCorner corners[8];
    uint16_t inRange = 0;
    // The last argument of 1 asks for the choice without traces. It goes by weights alone, which
    // the trace count after the loop confirms.
    EXPECT_EQ(R_LightGridSamplePoint(&f.grid, c.p, 0, w, corners, &inRange, 1), c.want) << c.p[0] << " " << c.p[1];
  }
  EXPECT_EQ(g_traces, 0) << "trace-free";
}

// ---- model lookups ---------------------------------------------------------------

TEST_F(LightGrid, ModelLookupsEqualTheTrilinearBlendAtRandomPoints) {
  LightGridFixture f;
  // The fixed seed makes a failure repeat with the same points, so the index printed with a failed
  // check is enough to find the point again.
  std::mt19937 rng(7);
  for (int i = 0; i < 1000; ++i) {
    // The upper bounds stay just under 96 and 128, so that the whole cell around a point lies
    // within the fixture's grid points.
    const float p[3] = {randomIn(rng, 0.0f, 95.9f), randomIn(rng, 0.0f, 95.9f), randomIn(rng, 0.0f, 127.9f)};
    uint16_t halves[4];
    // The call answers twice over: at once with the constant coefficient in halves 0 to 2 and the
    // set factor in half 3, and later through a queued request that carries the id and holds what
    // is needed for all nine coefficients.
    ASSERT_EQ(R_GetModelLightGridLighting(&f.grid, p, R_LIGHT_GRID_NO_SET, 7, nullptr, nullptr, halves, 0), 1u);
    const ReferenceBlend ref = ReferenceCorners(p);
    float want[R_LIGHT_GRID_COEFFS][3] = {};
    for (int c = 0; c < ref.count; ++c)
      for (int k = 0; k < R_LIGHT_GRID_COEFFS; ++k)
        for (int j = 0; j < 3; ++j) want[k][j] += ref.weights[c] * LightGridFixture::coeff(ref.entries[c], k, j);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(HalfToFloat(halves[j]), want[0][j], 2e-3) << i;
    EXPECT_EQ(HalfToFloat(halves[3]), 1.0f);
    // The queued request completes to the same nine coefficients.
    const GfxLightingRequest* requests = nullptr;
    // Taking also empties the queue. Without that the second round would find two requests here.
    ASSERT_EQ(R_TakeLightingRequests(&requests), 1u);
    EXPECT_EQ(requests[0].id, 7);
    // Neither offset was passed, so the request is marked as having no position to adjust the
    // lighting at.
    EXPECT_EQ(requests[0].position[0], R_LIGHTING_NO_POSITION);
    GfxPackedLighting packed;
    R_ComputeRequestLighting(&requests[0], &packed);
    for (int k = 0; k < R_LIGHT_GRID_COEFFS; ++k)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(HalfToFloat(packed.halves[k][j]), want[k][j], 2e-3) << i << " " << k;
  }
}

TEST_F(LightGrid, SetFactorIsZeroOneOrTheOwnShareAgainstLightVolumes) {
  // Lower corners lit by light 1 (set 1), upper corners by a light volume
  // (set 4, reserved): the own share is the lower corners' weight.
  struct Case {
    // In z the cell is 64 units high, so at z 16 the lower corners hold 1 - 16/64 = 0.75 of the
    // weight and at z 48 they hold 0.25. The x and y fractions do not matter, since the four
    // corners of a layer share one set.
    const char* what;
    uint16_t lowerSet, upperSet;
    float z;
    float want;
  } cases[] = {
      {"no light set", 0, 0, 16.0f, 0.0f},
      {"own set only", 1, 1, 16.0f, 1.0f},
      {"own and volume", 1, 4, 16.0f, 0.75f},
      {"own and volume, higher", 1, 4, 48.0f, 0.25f},
  };
  for (const Case& c : cases) {
    LightGridFixture f(1, 8);
    f.sets.push_back(GfxPrimaryLightSet{{2045, 0, 0, 0}, 1, 0});
    // The lower layer has z index 2048 and the upper one 2049, so the parity of z tells the two
    // layers apart.
    for (auto& pt : f.points) pt.lightSet = (pt.z % 2 == 0) ? c.lowerSet : c.upperSet;
    f.refresh();
    const float p[3] = {16, 16, c.z};
    uint16_t halves[4];
    R_GetModelLightGridLighting(&f.grid, p, R_LIGHT_GRID_NO_SET, R_LIGHTING_NO_ID, nullptr, nullptr, halves, 0);
    EXPECT_NEAR(HalfToFloat(halves[3]), c.want, 1e-3) << c.what;
  }
}

TEST_F(LightGrid, PointsCloserThanAThousandthAreLookedUpOnce) {
  LightGridFixture f;
  // The request is made at the second point unless the two are one: its
  // first corner's weight tells where.
  struct Case {
    // At z 40 the fraction is 40/64 = 0.625, so corner 0 weighs 0.5 * 0.5 * 0.375 = 0.09375. At z
    // 32 it weighs 0.125. The first case is 0.0005 away from the other point, within the limit of
    // a thousandth.
    float bz;
    float wantWeight;
  } cases[] = {{32.0005f, 0.125f}, {40.0f, 0.25f * 0.375f}};
  for (const Case& c : cases) {
    const float a[3] = {16.0f, 16.0f, 32.0f};
    const float b[3] = {16.0f, 16.0f, c.bz};
    uint16_t halves[4];
    R_GetModelLighting(&f.grid, a, b, R_LIGHT_GRID_NO_SET, 3, nullptr, nullptr, halves, 0);
    const GfxLightingRequest* r = nullptr;
    ASSERT_EQ(R_TakeLightingRequests(&r), 1u) << "one request either way";
    EXPECT_EQ(r[0].id, 3);
    EXPECT_NEAR(r[0].weights[0], c.wantWeight, 1e-3) << c.bz;
  }
}

TEST_F(LightGrid, OffsetsAndTweaksAdjustTheAmbientTerm) {
  LightGridFixture f;
  const float p[3] = {0, 0, 0};  // exactly on the grid point of entry 1
  const float offset[3] = {1.0f, 2.0f, 3.0f};
  // The fourth half of each result is the set factor. The checks here compare the first three,
  // which hold the ambient colour.
  uint16_t plain[4], forced[4], ambient[4];
  R_GetModelLightGridLighting(&f.grid, p, R_LIGHT_GRID_NO_SET, R_LIGHTING_NO_ID, nullptr, nullptr, plain, 0);
  R_GetModelLightGridLighting(&f.grid, p, R_LIGHT_GRID_NO_SET, R_LIGHTING_NO_ID, nullptr, offset, forced, 0);
  EXPECT_EQ(forced[0], plain[0]) << "a forced offset alone gives no adjustment position";
  Dvar_SetBoolByName("r_heroLighting", false);
  R_GetModelLightGridLighting(&f.grid, p, R_LIGHT_GRID_NO_SET, R_LIGHTING_NO_ID, offset, nullptr, ambient, 0);
  EXPECT_EQ(ambient[0], plain[0]) << "an ambient offset needs hero lighting or a forced one";
  // The forced offset merely enables the adjustment; what gets added is the ambient offset, 1, 2
  // and 3 for the three channels.
  R_GetModelLightGridLighting(&f.grid, p, R_LIGHT_GRID_NO_SET, R_LIGHTING_NO_ID, offset, offset, ambient, 0);
  EXPECT_NEAR(HalfToFloat(ambient[0]), HalfToFloat(plain[0]) + 1.0f, 2e-3) << "the ambient offset is added";
  // Halves grow coarser with size, stepping by 1/1024 from 1 to 2 and by 1/512 from 2 to 4, so the
  // larger sum gets twice the margin.
  EXPECT_NEAR(HalfToFloat(ambient[2]), HalfToFloat(plain[2]) + 3.0f, 4e-3);
  // Tweaks: (c * I - c0) * (C + 1) + c0 on every coefficient.
  Dvar_SetBoolByName("r_lightGridEnableTweaks", true);
  Dvar_SetBoolByName("r_lightGridUseTweakedValues", true);
  Dvar_SetFloatByName("r_lightGridIntensity", 2.0f);
  Dvar_SetFloatByName("r_lightGridContrast", 0.0f);
  float c[R_LIGHT_GRID_COEFFS][3];
  const uint32_t entry = 1;
  const float one = 1.0f;
  // Blending the one entry with weight 1 copies its coefficients into c, so the adjustment can be
  // checked without the rounding to halves.
  R_BlendLightGridEntries(&f.grid, &entry, &one, 1, 1.0f, c);
  // Read before the adjustment, which changes c in place.
  const float c0 = c[0][0], c1 = c[1][0];
  R_AdjustLightGridLighting(&f.grid, entry, c, p, nullptr, nullptr);
  EXPECT_FLOAT_EQ(c[0][0], 2.0f * c0);
  // With I = 2 and C = 0 the formula gives (2 * c1 - c0) * 1 + c0. The two c0 terms cancel, so
  // contrast 0 leaves plain scaling.
  EXPECT_FLOAT_EQ(c[1][0], 2.0f * c1 - c0 + c0);
  // TearDown does not reset dvars, so the tweaks are switched off again here.
  Dvar_SetBoolByName("r_lightGridEnableTweaks", false);
  Dvar_SetBoolByName("r_lightGridUseTweakedValues", false);
  Dvar_SetFloatByName("r_lightGridIntensity", 1.0f);
  Dvar_SetFloatByName("r_lightGridContrast", 1.0f);
}

TEST_F(LightGrid, PointsOutsideTheGridTakeTheDefaultEntryOrTheFallback) {
  LightGridFixture f;
  f.grid.defaultEntry = 5;
  const float p[3] = {-5000, 0, 0};
  uint16_t halves[4];
  // The return value is 0 where a point inside the grid gives 1. The lookup still delivers a
  // colour and still queues a request.
  EXPECT_EQ(R_GetModelLightGridLighting(&f.grid, p, R_LIGHT_GRID_NO_SET, 2, nullptr, nullptr, halves, 0), 0u);
  EXPECT_NEAR(HalfToFloat(halves[0]), LightGridFixture::coeff(5, 0, 0), 1e-3);
  const GfxLightingRequest* r = nullptr;
  ASSERT_EQ(R_TakeLightingRequests(&r), 1u);
  EXPECT_EQ(r[0].entries[0], 5u);
  // A fallback entry stands in for the missing corners.
  R_GetModelLightGridLighting(&f.grid, p, R_LIGHT_GRID_NO_SET, 2, nullptr, nullptr, halves, 9);
  // The grid's default entry is still 5 at this point, so the result shows that a fallback passed
  // by the caller goes before it.
  EXPECT_NEAR(HalfToFloat(halves[0]), LightGridFixture::coeff(9, 0, 0), 1e-3);
  R_TakeLightingRequests(&r);
}

// ---- requests -----------------------------------------------------------------

TEST_F(LightGrid, TheRequestAfterTheFrames4096thIsRefusedWithWarning103) {
  // One entry with full weight is the smallest request, enough to fill the queue since the limit
  // counts requests and not their corners.
  const uint32_t entry = 1;
  const float w = 1.0f;
  for (uint32_t i = 0; i < R_MAX_LIGHTING_REQUESTS; ++i)
    ASSERT_TRUE(R_QueueLightingRequest(&entry, &w, 1, 1.0f, 1.0f, 1, nullptr, nullptr, nullptr)) << i;
  EXPECT_FALSE(R_QueueLightingRequest(&entry, &w, 1, 1.0f, 1.0f, 1, nullptr, nullptr, nullptr));
  EXPECT_EQ(R_GetLightingRequestCount(), 4096u) << "the counter stays at the limit";
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_NE(g_warnings[0].find("Lightgrid patch list overflow"), std::string::npos);
  // The queue is closed and then emptied before the last try. With room in it again, the refusal
  // can come from the closing alone.
  R_SetLightingRequestsOpen(false);
  const GfxLightingRequest* r;
  R_TakeLightingRequests(&r);
  EXPECT_FALSE(R_QueueLightingRequest(&entry, &w, 1, 1.0f, 1.0f, 1, nullptr, nullptr, nullptr)) << "closed";
}

// ---- effects ----------------------------------------------------------------------

float referenceFalloff(const GfxPrimaryLight& l, const float* p) {
  const double dx = l.origin[0] - p[0], dy = l.origin[1] - p[1], dz = l.origin[2] - p[2];
  const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (r > l.radius) return 0.0f;
  return float(1.0 - r / l.radius);
}

TEST_F(LightGrid, EffectLookupsEqualTheBlendAndTheLightListAtRandomPoints) {
  LightGridFixture f;
  // Each grid point's set by its z: the lights of set 1 low, of set 3 higher.
  for (auto& pt : f.points) pt.lightSet = pt.z == 2048 ? 1 : 3;
  f.refresh();
  std::mt19937 rng(11);
  const float scale = 2.0f;
  for (int i = 0; i < 1000; ++i) {
    const float p[3] = {randomIn(rng, 0.0f, 95.9f), randomIn(rng, 0.0f, 95.9f), randomIn(rng, 0.0f, 127.9f)};
    // The odd rounds go through the cell cache and the even ones do not, and both must meet the
    // same expected values.
    const bool cached = (i % 2) == 1;
    if (cached) R_EnableLightGridCache();
    float color[3];
    GfxFxLightList list;
    R_GetFxLightGridLighting(p, cached, scale, color, &list);
    R_DisableLightGridCache();
    const ReferenceBlend ref = ReferenceCorners(p);
    float want[3] = {};
    // The expected shares of the two lights. Light 1 is in both sets, so it gathers the weight of
    // all corners; light 2 is only in set 3, so it gathers the corners above the lowest layer.
    float l1 = 0, l2 = 0;
    for (int c = 0; c < ref.count; ++c) {
      for (int j = 0; j < 3; ++j) want[j] += ref.weights[c] * LightGridFixture::coeff(ref.entries[c], 0, j);
      // Entries are numbered from 1 with z running fastest, since 0 means no entry. Taking 1 off
      // and dividing by NZ leaves the corner's z step within the grid.
      const uint32_t z = (ref.entries[c] - 1) % LightGridFixture::NZ;
      l1 += ref.weights[c];
      if (z != 0) l2 += ref.weights[c];
    }
    // Fractions near the origin carry the float steps of 131072 + x.
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(color[j], want[j] * scale * 0.001f, 2e-3 * scale * 0.001f) << i;
    ASSERT_GE(list.count, 1u);
    EXPECT_EQ(list.lights[0], &f.lights[1]);
    // Near 131072 a float steps by 1/64 of a unit. Over a cell 32 wide that shifts a fraction by
    // up to about 0.0005, which the margin has to cover.
    EXPECT_NEAR(list.weights[0], l1, 2e-3) << i;
    if (l2 > 0) {
      ASSERT_EQ(list.count, 2u) << i;
      EXPECT_EQ(list.lights[1], &f.lights[2]);
      EXPECT_NEAR(list.weights[1], l2, 2e-3) << i;
    }
    // With the lights added.
    float full[3];
    // Unlike the grid lookup above, this call also adds the lights: falloff times colour times the
    // light's share, with a further factor of 0.25, and then the same scale and 0.001 as the grid
    // colour.
    R_GetFxLighting(p, false, scale, full);
    for (int j = 0; j < 3; ++j) {
      const float lights = referenceFalloff(f.lights[1], p) * f.lights[1].color[j] * l1 +
                           referenceFalloff(f.lights[2], p) * f.lights[2].color[j] * l2;
      EXPECT_NEAR(full[j], (want[j] + lights * 0.25f) * scale * 0.001f, 2e-3 * (1.0f + lights) * scale * 0.001f) << i;
    }
  }
}

TEST_F(LightGrid, EffectDefaultsWhenNoCornerHasAnEntryOrEveryCornerIsMissing) {
  LightGridFixture f;
  const float outside[3] = {-5000, 0, 0};
  float color[3];
  GfxFxLightList list;
  // The scale of 1000 cancels the factor of 0.001 in the result, so the default colour can be
  // compared as it stands.
  R_GetFxLightGridLighting(outside, false, 1000.0f, color, &list);
  EXPECT_FLOAT_EQ(color[0], 0.5f);
  EXPECT_FLOAT_EQ(color[2], 0.125f);
  ASSERT_EQ(list.count, 1u) << "the default set's light";
  EXPECT_EQ(list.lights[0], &f.lights[1]);
  EXPECT_FLOAT_EQ(list.weights[0], 1.0f);
  // A cached cell whose corners are all visible and all missing.
  GfxLightGridCellData d{};
  // All eight corners are in view but none has an entry. The colour of 9 is put in as a mark: it
  // would show in the result if the lookup blended the cached colours after all.
  d.visibleMask = 0xFF;
  d.missingMask = 0xFF;
  for (auto& c : d.colours) c[0] = c[1] = c[2] = 9.0f;
  const float p[3] = {10, 10, 10};
  int32_t cell[3];
  // The key has to be made as the effect lookup makes it, without clamping. With another key the
  // lookup would miss the cache and take the real entries around the point.
  R_LightGridCellOf(p, false, cell);
  const uint32_t key[3] = {uint32_t(cell[0]), uint32_t(cell[1]), uint32_t(cell[2])};
  R_CacheLightGridCell(key, &d);
  R_EnableLightGridCache();
  // The point itself lies inside the grid, so the default colour can only come from the planted
  // cell.
  R_GetFxLightGridLighting(p, true, 1000.0f, color, &list);
  R_DisableLightGridCache();
  EXPECT_FLOAT_EQ(color[0], 0.5f) << "the default colour, not the cached one";
  // A reserved default set gives no lights.
  f.grid.defaultSet = 0;
  R_GetFxLightGridLighting(outside, false, 1000.0f, color, &list);
  EXPECT_EQ(list.count, 0u);
}

TEST_F(LightGrid, FalloffByLightKind) {
  GfxPrimaryLight omni{};
  omni.type = R_LIGHT_OMNI;
  omni.radius = 100.0f;
  GfxPrimaryLight square = omni;
  square.falloff = 1;
  GfxPrimaryLight spot = omni;
  spot.type = R_LIGHT_SPOT;
  // The light sits at the origin and the direction points from the lit place back to the light, so
  // places along +x are the ones on its axis.
  spot.dir[0] = -1.0f;  // the way from the points below to the light
  spot.cosOuter = 0.5f;
  spot.cosInner = 0.9f;
  spot.exponent = 2;
  GfxPrimaryLight sun{};
  sun.type = R_LIGHT_DIRECTIONAL;
  sun.dir[2] = 1.0f;
  const float up[3] = {0, 0, 1};
  const float side[3] = {1, 0, 0};
  // For the inverse square light at 9 units the value is 1 / (81 + 1), about 0.0122, before it is
  // shifted and rescaled by 1e-4. The spot case at {10, 50, 0} has a cosine of about 0.2, below
  // the outer cosine of 0.5. A null normal leaves the facing term out.
  struct Case {
    const char* what;
    const GfxPrimaryLight* light;
    float p[3];
    const float* normal;
    float want;
  } cases[] = {
      {"sun without normal", &sun, {5, 5, 5}, nullptr, 1.0f},
      {"sun facing", &sun, {5, 5, 5}, up, 1.0f},
      {"sun side on", &sun, {5, 5, 5}, side, 0.0f},
      {"omni half way", &omni, {50, 0, 0}, nullptr, 0.5f},
      {"omni outside", &omni, {101, 0, 0}, nullptr, 0.0f},
      {"omni at its origin", &omni, {0.0001f, 0, 0}, nullptr, 1.0f},
      {"omni facing away", &omni, {50, 0, 0}, side, 0.0f},
      {"inverse square", &square, {9, 0, 0}, nullptr, (1.0f / 82.0f - 1e-4f) / (1.0f - 1e-4f)},
      {"spot on axis", &spot, {50, 0, 0}, nullptr, 0.5f},
      {"spot outside the cone", &spot, {10, 50, 0}, nullptr, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(R_PrimaryLightFalloff(c.light, c.p, c.normal, nullptr), c.want, 1e-5) << c.what;
  // Between the cone's cosines: t^e.
  const float p[3] = {40, 40 * std::tan(std::acos(0.7f)), 0};
  // The point is chosen to lie at cosine 0.7 from the axis, so r is 40 / 0.7, about 57.1, and the
  // distance part is about 0.43. The cone part t is 0.2 / 0.4 = 0.5, and squared by the exponent
  // 0.25, so about 0.107 is expected.
  const float r = std::sqrt(p[0] * p[0] + p[1] * p[1]);
  const float t = (0.7f - 0.5f) / (0.9f - 0.5f);
  EXPECT_NEAR(R_PrimaryLightFalloff(&spot, p, nullptr, nullptr), (1 - r / 100) * t * t, 1e-4);
  // Starts at values the function would not report, so the check also proves that the direction
  // gets written and is not just left as it was.
  float dir[3] = {9, 9, 9};
  R_PrimaryLightFalloff(&omni, p, nullptr, dir);
  EXPECT_EQ(dir[0], 0.0f) << "a point light reports no direction";
  R_PrimaryLightFalloff(&sun, p, nullptr, dir);
  EXPECT_EQ(dir[2], 1.0f);
}

TEST_F(LightGrid, StrongestLightIsLeftOut) {
  GfxPrimaryLight a{}, b{};
  // Directional lights without a normal have a falloff of 1, so colour and weight alone decide
  // which light is the strongest.
  a.type = b.type = R_LIGHT_DIRECTIONAL;
  a.color[0] = 1000;
  b.color[0] = 2000;
  GfxFxLightList list{};
  list.count = 2;
  list.lights[0] = &a;
  list.lights[1] = &b;
  list.weights[0] = 0.2f;
  list.weights[1] = 0.8f;
  const float p[3] = {0, 0, 0};
  float color[3] = {0, 0, 0};
  // 9 is no index in a list of two, so the check shows that the call sets it.
  uint32_t strongest = 9;
  R_AddFxLightListExceptStrongest(p, &list, 1.0f, color, &strongest);
  EXPECT_EQ(strongest, 1u);
  // Light b leads with 2000 * 0.8 against 1000 * 0.2 and is skipped. Only a's share is added: 1000
  // * 0.001 * 0.25 * 0.2 = 0.05.
  EXPECT_FLOAT_EQ(color[0], 1000 * 0.001f * 0.25f * 0.2f);
  float one[3], dir[3];
  R_FxLightContribution(&b, p, 2.0f, one, dir);
  // The contribution of a single light uses neither the list's weight nor the factor of 0.25: 2000
  // * 0.001 * 2 = 4.
  EXPECT_FLOAT_EQ(one[0], 4.0f);
}

TEST_F(LightGrid, PrimaryLightsReachingAPointsSquare) {
  LightGridFixture f;
  struct Case {
    const char* what;
    float p[3];
    float radius;
    bool want;
  } cases[] = {
      {"inside the light's sphere", {10, 10, 10}, 200.0f, true},
      {"the square's edge within reach", {10, 10, 10}, 60.0f, true},
      {"out of reach", {10, 10, 10}, 30.0f, false},
  };
  for (const Case& c : cases) {
    f.lights[1].radius = c.radius;
    // Shrinks the other light so that the answer rests on light 1 alone.
    f.lights[2].radius = 1.0f;
    EXPECT_EQ(R_PrimaryLightReachesPoint(c.p), c.want) << c.what;
  }
  // A directional light is not a light that reaches a square.
  f.lights[1].type = R_LIGHT_DIRECTIONAL;
  // The radius is far more than enough to reach the point, so the refusal below must come from the
  // light's type.
  f.lights[1].radius = 1e6f;
  const float p[3] = {10, 10, 10};
  EXPECT_FALSE(R_PrimaryLightReachesPoint(p));
}

TEST_F(LightGrid, EffectsSampleTheGridOnceOneIsLoaded) {
  const float p[3] = {16, 16, 32};
  float color[3];
  R_SampleLightGridAtPoint(p, 0, 2.0f, color, 0);
  EXPECT_FLOAT_EQ(color[0], 2.0f) << "no grid: white";
  // Building the fixture also makes its grid the loaded one: the same call that gave white a
  // moment ago now gives the grid's colour.
  LightGridFixture f;
  float want[3];
  R_GetFxLighting(p, false, 2.0f, want);
  R_SampleLightGridAtPoint(p, 0, 2.0f, color, 0);
  for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(color[j], want[j]);
  // The effects' bracket turns the cell cache on and off.
  R_BeginLightGridAccess();
  EXPECT_TRUE(R_LightGridCacheEnabled());
  R_SampleLightGridAtPoint(p, 1, 2.0f, color, 0);
  R_EndLightGridAccess();
  EXPECT_FALSE(R_LightGridCacheEnabled());
  // The lookups in mode 0 left nothing in the cache, so the one cell it holds comes from the call
  // in mode 1.
  EXPECT_EQ(R_GetLightGridCacheCount(), 1u) << "mode 1 went through the cache";
}

// ---- the cell cache ------------------------------------------------------------------

TEST_F(LightGrid, CellCacheHitsAndEvictsAsALeastRecentlyUsedList) {
  std::mt19937 rng(3);
  std::list<std::tuple<uint32_t, uint32_t, uint32_t>> order;  // most recent first
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, decltype(order)::iterator> where;
  // One record less than the table has is usable: 4095 cells, as the next test counts out.
  const size_t capacity = R_LIGHT_GRID_CACHE_RECORDS - 1;
  for (int i = 0; i < 100000; ++i) {
    // The ranges allow 20 * 20 * 14 = 5600 different cells, more than the cache holds. The run
    // therefore gets many hits and, once the cache is full, evictions as well.
    const uint32_t cell[3] = {4000 + uint32_t(rng() % 20), 4000 + uint32_t(rng() % 20), 2000 + uint32_t(rng() % 14)};
    const auto key = std::make_tuple(cell[0], cell[1], cell[2]);
    GfxLightGridCellData d;
    const bool hit = R_FindLightGridCell(cell, &d);
    const auto at = where.find(key);
    ASSERT_EQ(hit, at != where.end()) << i;
    if (hit) {
      EXPECT_EQ(d.sets[0], cell[0] ^ cell[1] ^ cell[2]) << "the record's own payload";
      // A hit makes the cell the most recent one in the cache, so the reference moves it to the
      // front too. Splicing keeps list iterators valid, so the map needs no change here.
      order.splice(order.begin(), order, at->second);
    } else {
      GfxLightGridCellData fresh{};
      fresh.sets[0] = cell[0] ^ cell[1] ^ cell[2];
      R_CacheLightGridCell(cell, &fresh);
      // The map entry has to go before the list node does, because its key is read from that node.
      if (order.size() == capacity) {
        where.erase(order.back());
        order.pop_back();
      }
      order.push_front(key);
      where[key] = order.begin();
    }
  }
  EXPECT_EQ(R_GetLightGridCacheCount(), order.size());
  std::vector<uint32_t[3]> cells(order.size());
  // Comparing the whole order, and not just hits and misses, catches a cell in the wrong place
  // even if it would be evicted much later.
  ASSERT_EQ(R_GetLightGridCacheOrder(cells.data(), uint32_t(cells.size())), order.size());
  size_t n = 0;
  for (const auto& k : order) {
    EXPECT_EQ(std::make_tuple(cells[n][0], cells[n][1], cells[n][2]), k) << n;
    ++n;
  }
}

TEST_F(LightGrid, The4096thDistinctCellEvictsTheLeastRecent) {
  GfxLightGridCellData d{};
  // Fills the cache to the brim with cells that differ in x alone. Cell 0 is then the oldest.
  for (uint32_t i = 0; i < 4095; ++i) {
    const uint32_t cell[3] = {i, 7, 9};
    R_CacheLightGridCell(cell, &d);
  }
  EXPECT_EQ(R_GetLightGridCacheCount(), 4095u);
  const uint32_t first[3] = {0, 7, 9}, second[3] = {1, 7, 9};
  // The lookup itself refreshes the cell, which leaves cell 1 as the oldest and so as the one that
  // the next insertion drops.
  ASSERT_TRUE(R_FindLightGridCell(first, &d)) << "cell 0 is now the most recent";
  const uint32_t next[3] = {4095, 7, 9};
  R_CacheLightGridCell(next, &d);
  EXPECT_EQ(R_GetLightGridCacheCount(), 4095u);
  EXPECT_TRUE(R_FindLightGridCell(first, &d));
  EXPECT_FALSE(R_FindLightGridCell(second, &d)) << "the least recent went";
  EXPECT_TRUE(R_FindLightGridCell(next, &d));
  // The products wrap as unsigned 32-bit numbers and the mask keeps the low 16 bits: 0xF45D ^
  // 0x813E ^ 0xFF25 = 0x8A46 for the cell (1, 2, 3).
  EXPECT_EQ(R_LightGridCellHash(1, 2, 3), ((1u * uint32_t(-2979)) ^ (2u * 16543u) ^ (3u * uint32_t(-73))) & 0xFFFFu);
}

// ---- the grid log ------------------------------------------------------------------------

std::vector<uint8_t> logBytes(std::initializer_list<std::array<uint16_t, 3>> points) {
  std::vector<uint8_t> b;
  for (const auto& p : points)
    for (uint16_t v : p) {
      b.push_back(uint8_t(v & 0xFF));
      b.push_back(uint8_t(v >> 8));
    }
  return b;
}

TEST_F(LightGrid, LogFilesLoadOnlyWhenWholeAndStrictlyAscending) {
  // Points are ordered by x, then y, then z, and two equal ones break the order. Seven bytes make
  // one point and a stray byte, so the load takes none of it.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t count;
  } cases[] = {
      {"three points", logBytes({{1, 2, 3}, {1, 2, 4}, {2, 0, 0}}), 3},
      {"seven bytes", std::vector<uint8_t>(7, 1), 0},
      {"empty", {}, 0},
      {"out of order", logBytes({{2, 0, 0}, {1, 2, 3}}), 0},
      {"a duplicate", logBytes({{1, 2, 3}, {1, 2, 3}}), 0},
      {"z decides", logBytes({{5, 5, 1}, {5, 5, 2}}), 2},
  };
  for (const Case& c : cases) {
    R_StartLightGridLog();
    R_LoadLightGridLogBytes(c.bytes.data(), c.bytes.size());
    // 99 is none of the expected counts, so a count that was not written would fail the check.
    uint32_t count = 99;
    R_GetLightGridLog(&count);
    EXPECT_EQ(count, c.count) << c.what;
  }
}

TEST_F(LightGrid, LoggedCornersStaySortedAndUnique) {
  LightGridFixture f;
  R_StartLightGridLog();
  const int32_t cell[3] = {10, 20, 30};
  R_LightGridLogCorners(&f.grid, cell);
  R_LightGridLogCorners(&f.grid, cell);  // a corner logged twice
  const int32_t next[3] = {11, 20, 30};  // shares four corners
  R_LightGridLogCorners(&f.grid, next);
  uint32_t count = 0;
  const GfxLightGridLogEntry* log = R_GetLightGridLog(&count);
  // The first cell gives eight corners. The second one shares the face at x 11 with it and adds
  // the four at x 12, so the log ends at twelve.
  ASSERT_EQ(count, 12u);
  for (uint32_t i = 1; i < count; ++i) {
    const auto a = std::make_tuple(log[i - 1].x, log[i - 1].y, log[i - 1].z);
    const auto b = std::make_tuple(log[i].x, log[i].y, log[i].z);
    EXPECT_LT(a, b) << i;
  }
  EXPECT_EQ(log[0].x, 10);
  EXPECT_EQ(log[count - 1].x, 12);
  // The axis flag swaps which corner bit moves x and y: the same points.
  R_StartLightGridLog();
  f.grid.axisFlag = 1;
  R_LightGridLogCorners(&f.grid, cell);
  // The last point in sorted order has the upper z in either reading of the corner bits, as both
  // bits that the flag swaps belong to x and y.
  EXPECT_EQ(R_GetLightGridLog(&count)[7].z, 31);
  EXPECT_EQ(count, 8u);
  // Sampling logs while r_vc_makelog is on.
  R_StartLightGridLog();
  Dvar_SetIntByName("r_vc_makelog", 1);
  const float p[3] = {10, 10, 10};
  float w[8];
  GfxLightGridCorner c[8];
  uint16_t inRange;
  R_LightGridSamplePoint(&f.grid, p, 0, w, c, &inRange, 1);
  Dvar_SetIntByName("r_vc_makelog", 0);
  R_GetLightGridLog(&count);
  EXPECT_EQ(count, 8u);
}

TEST_F(LightGrid, AFullLogWarnsAndKeepsItsPoints) {
  R_StartLightGridLog();
  for (uint32_t i = 0; i < R_LIGHT_GRID_LOG_MAX; ++i)
    ASSERT_TRUE(R_LogLightGridPoint(uint16_t(i >> 16), uint16_t(i & 0xFFFF), 0, i));
  // This point comes after all the others and is not in the log yet, so it is refused for lack of
  // room and not as a duplicate.
  EXPECT_FALSE(R_LogLightGridPoint(0xFFFF, 0, 0, R_LIGHT_GRID_LOG_MAX));
  uint32_t count = 0;
  R_GetLightGridLog(&count);
  EXPECT_EQ(count, R_LIGHT_GRID_LOG_MAX);
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_NE(g_warnings[0].find("Too many light grid points"), std::string::npos);
}

TEST_F(LightGrid, ShowingTheLogFindsLoggedPointsAroundTheView) {
  LightGridFixture f;
  R_StartLightGridLog();
  const int32_t cell[3] = {4096, 4096, 2048};
  R_LightGridLogCorners(&f.grid, cell);
  const float origin[3] = {0, 0, 0};
  Dvar_SetFromStringByName("r_vc_showlog", "1");
  // With no planes given nothing is clipped, so all corners of the logged cell are counted.
  const uint32_t all = R_ShowLightGridLog(origin, nullptr, 0);
  // A plane that keeps x >= 16 only: the x = 4097 points.
  const float planes[1][4] = {{1, 0, 0, 16}};
  // Grid index 4096 lies at x 0 and 4097 at x 32, so the plane at 16 keeps the four corners on the
  // upper x side.
  const uint32_t half = R_ShowLightGridLog(origin, planes, 1);
  Dvar_SetFromStringByName("r_vc_showlog", "0");
  EXPECT_EQ(R_ShowLightGridLog(origin, nullptr, 0), 0u) << "off";
  EXPECT_EQ(all, 8u);
  EXPECT_EQ(half, 4u);
}

TEST_F(LightGrid, LogFileNames) {
  // The name keeps its directories and gets .grid in place of an extension in its last part. Names
  // that climb with "..", start at a root, carry a drive or are empty are refused.
  struct Case {
    const char* world;
    bool ok;
    const char* want;
  } cases[] = {
      {"maps/sp/docks.d3dbsp", true, "maps/sp/docks.grid"},
      {"maps/sp.v2/docks", true, "maps/sp.v2/docks.grid"},  // a dot in a directory is no extension
      {"maps\\a.b\\c.bsp", true, "maps\\a.b\\c.grid"},
      {"docks", true, "docks.grid"},
      {"../docks.bsp", false, ""},
      {"maps/../../docks.bsp", false, ""},
      {"/etc/docks.bsp", false, ""},
      {"\\docks.bsp", false, ""},
      {"c:docks.bsp", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    char name[64] = "";
    // Starts as true so that the check shows the call clears it, for refused names as well: a
    // refusal and an overlong name are reported apart.
    bool tooLong = true;
    EXPECT_EQ(R_LightGridLogName(c.world, name, sizeof(name), &tooLong), c.ok) << c.world;
    EXPECT_FALSE(tooLong) << c.world;
    if (c.ok) {
      EXPECT_STREQ(name, c.want);
    }
  }
  const std::string fits(58, 'a');  // 58 + 5 = 63
  // 59 + 5 = 64 characters would fill the buffer and leave no place for the terminating zero.
  const std::string over(59, 'a');
  char name[64];
  bool tooLong = false;
  EXPECT_TRUE(R_LightGridLogName((fits + ".bsp").c_str(), name, sizeof(name), &tooLong));
  EXPECT_FALSE(R_LightGridLogName((over + ".bsp").c_str(), name, sizeof(name), &tooLong));
  EXPECT_TRUE(tooLong);
}

TEST_F(LightGrid, LoadingRaisesTheNameErrorOrRefusesAHostileName) {
  const std::string over(59, 'a');
  std::string text;
  uint32_t count = 0;
  // At 2 the load forms the file name: too long is the dropping error.
  Dvar_SetIntByName("r_vc_makelog", 2);
  EXPECT_EQ(ExpectComError([&] { R_LoadLightGridLog((over + ".bsp").c_str()); }, &text), 1);
  EXPECT_NE(text.find("light grid log filename '" + over + ".grid' is too long"), std::string::npos) << text;
  EXPECT_EQ(R_GetLightGridLog(&count), nullptr) << "nothing is logged";
  // At 1 the load reads no file and forms no name: the log starts, and the
  // name fails when it is written.
  Dvar_SetIntByName("r_vc_makelog", 1);
  R_LoadLightGridLog((over + ".bsp").c_str());
  EXPECT_NE(R_GetLightGridLog(&count), nullptr);
  text.clear();
  EXPECT_EQ(ExpectComError([] { R_WriteLightGridLog(); }, &text), 1);
  EXPECT_NE(text.find("is too long"), std::string::npos) << text;
  EXPECT_EQ(R_GetLightGridLog(&count), nullptr) << "released";
  // A name that would leave the game folder: no log at all, no error, at
  // either value.
  for (const int32_t mode : {1, 2}) {
    Dvar_SetIntByName("r_vc_makelog", mode);
    // Counted over all channels, so that the check finds exactly one new line wherever the refusal
    // is printed.
    const size_t warned = g_prints.size();
    R_LoadLightGridLog("../../outside.bsp");
    EXPECT_EQ(R_GetLightGridLog(&count), nullptr) << mode;
    ASSERT_EQ(g_prints.size(), warned + 1) << "one warning at " << mode;
    EXPECT_NE(g_prints.back().find("refusing the world name"), std::string::npos) << g_prints.back();
    R_WriteLightGridLog();  // nothing to write, no world name kept
  }
  // Sampling would go on logging points in later tests if this stayed on.
  Dvar_SetIntByName("r_vc_makelog", 0);
}

// ---- blocks ------------------------------------------------------------------------------

TEST_F(LightGrid, BlockTexelsRepeatTheShellAndTakeThePitches) {
  // Every triple names a texel of the shell; the inner texels repeat the
  // corners of the nearer outer layer.
  struct Inner {
    // The first triple is an inner texel and the second the shell corner it repeats: an inner
    // coordinate of 1 goes to 0 and one of 2 goes to 3 on each axis.
    int x, y, z, sx, sy, sz;
  } inner[] = {{1, 1, 1, 0, 0, 0}, {2, 1, 1, 3, 0, 0}, {1, 2, 1, 0, 3, 0}, {2, 2, 1, 3, 3, 0},
               {1, 1, 2, 0, 0, 3}, {2, 1, 2, 3, 0, 3}, {1, 2, 2, 0, 3, 3}, {2, 2, 2, 3, 3, 3}};
  for (const Inner& i : inner)
    EXPECT_EQ(R_ModelLightingBlockTriple(i.x, i.y, i.z), R_ModelLightingBlockTriple(i.sx, i.sy, i.sz)) << i.x << i.y << i.z;
  // Marks which triples are named by at least one texel of the 4 by 4 by 4 block. A number that no
  // texel names would be lighting computed and never written.
  std::vector<bool> seen(R_LIGHTING_BLOCK_TRIPLES);
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) seen[R_ModelLightingBlockTriple(x, y, z)] = true;
  for (int t = 0; t < R_LIGHTING_BLOCK_TRIPLES; ++t) EXPECT_TRUE(seen[t]) << t;

  // Each value is different, so a texel that took the wrong triple or mixed up its channels is
  // noticed.
  uint16_t triples[R_LIGHTING_BLOCK_TRIPLES][3];
  for (int t = 0; t < R_LIGHTING_BLOCK_TRIPLES; ++t)
    for (int j = 0; j < 3; ++j) triples[t][j] = uint16_t(t * 3 + j);
  // Both pitches are larger than the block needs: a row of four texels takes 32 of 64 bytes and a
  // slice four of five rows. The gaps keep their 0xEE unless the writer runs over.
  const uint32_t rowPitch = 64, slicePitch = 64 * 5;
  std::vector<uint8_t> dest(slicePitch * 4, 0xEE);
  R_SetModelLightingPitch(rowPitch, slicePitch);
  R_WriteModelLightingBlock(triples, 0.5f, dest.data());
  // Reads one channel back: four 16-bit values make a texel of 8 bytes. The copy avoids reading
  // the byte buffer through a pointer of another type.
  auto at = [&](int x, int y, int z, int c) {
    uint16_t v;
    std::memcpy(&v, dest.data() + z * slicePitch + y * rowPitch + x * 8 + c * 2, 2);
    return v;
  };
  // Counting shell texels with x fastest, layer 0 holds 16, and in layer 1 row 0 holds four and
  // row 1 two. Texel (3, 2, 1) is the second of row 2, so its triple is 16 + 4 + 2 + 1 = 23.
  EXPECT_EQ(at(3, 2, 1, 0), 23 * 3);
  // An inner texel: (1, 1, 2) repeats the corner (0, 0, 3), the first texel of the last layer,
  // which is triple 16 + 12 + 12 = 40.
  EXPECT_EQ(at(1, 1, 2, 2), 40 * 3 + 2);
  EXPECT_EQ(at(0, 0, 3, 3), FloatToHalf(0.5f));
  EXPECT_EQ(dest[32], 0xEE) << "past the block's four texels";
  EXPECT_EQ(dest[4 * rowPitch], 0xEE) << "past its four rows";
}

// ---- lighting state ------------------------------------------------------------------------

TEST_F(LightGrid, LightingStatesCompareByKindAndFloats) {
  LightGridFixture f;
  R_SaveGridOutdoorEntry();
  const float nan = std::nanf("");
  // The floats count only for kinds other than 0, which is why the first case differs in all of
  // them and is still unchanged. A NaN is unequal even to itself, so a state that holds one reads
  // as changed each time.
  struct Case {
    const char* what;
    GfxLightingState current, s;
    bool changed;
  } cases[] = {
      {"kind 0 against kind 0", {0, {1, 2, 3}, {1, 1, 1}}, {0, {9, 9, 9}, {0, 0, 0}}, false},
      {"other kinds", {0, {}, {}}, {1, {}, {}}, true},
      {"equal", {2, {1, 2, 3}, {4, 5, 6}}, {2, {1, 2, 3}, {4, 5, 6}}, false},
      {"a colour", {2, {1, 2, 3}, {4, 5, 6}}, {2, {1, 2, 3}, {4, 5, 7}}, true},
      {"a NaN", {2, {nan, 2, 3}, {4, 5, 6}}, {2, {nan, 2, 3}, {4, 5, 6}}, true},
  };
  for (const Case& c : cases) {
    R_SaveGridOutdoorEntry();
    R_ApplyLightingState(&c.current);
    EXPECT_EQ(R_LightingStateChanged(&c.s), c.changed) << c.what;
  }
}

TEST_F(LightGrid, AnOverrideReplacesEntryOneAndKindZeroRestoresIt) {
  LightGridFixture f;
  const float before = f.entries[1].coeffs[0][0];
  // The entry has to be saved before a state is applied, because the override writes over it in
  // place and kind 0 brings back the saved values.
  R_SaveGridOutdoorEntry();
  R_ClearLightingStateChangedFlag();
  const GfxLightingState night{1, {0, 0, 0}, {0.1f, 0.2f, 0.3f}};
  R_ApplyLightingState(&night);
  EXPECT_TRUE(R_LightingStateChangedThisFrame());
  // The state's second colour lands in the constant coefficient of entry 1 and also in the lookup
  // that effects use.
  EXPECT_FLOAT_EQ(f.entries[1].coeffs[0][1], 0.2f);
  EXPECT_FLOAT_EQ(R_GetFxLightingLookup()->color[2], 0.3f);
  EXPECT_EQ(R_GetFxLightingLookup()->entry, 1u);
  EXPECT_EQ(R_GetFxLightingLookup()->mask, 255);
  const GfxLightingState day{0, {}, {}};
  R_ApplyLightingState(&day);
  EXPECT_FLOAT_EQ(f.entries[1].coeffs[0][0], before) << "entry 1 restored";
  EXPECT_FLOAT_EQ(R_GetFxLightingLookup()->color[0], before);
  // Applying the same state again changes nothing.
  f.entries[1].coeffs[0][0] = 42.0f;
  R_ApplyLightingState(&day);
  EXPECT_FLOAT_EQ(f.entries[1].coeffs[0][0], 42.0f);
}


// The adjustment goes through model lighting: a hero light straight above
// the point adds the ambient term, the linear z term and the 3z^2 - 1 term
// in the entry's own places, and nothing along x or y.
TEST_F(LightGrid, HeroLightsReachTheEntryInItsCoefficientOrder) {
  LightGridFixture f;
  GfxHeroLight hero{};
  hero.type = 0;     // omni
  hero.falloff = 0;  // linear
  hero.colour[0] = 8.0f;
  hero.colour[1] = 4.0f;
  hero.colour[2] = 2.0f;
  hero.origin[2] = 50.0f;
  hero.radius = 100.0f;  // half the colour reaches the point
  R_SetHeroLights(&hero, 1);
  const float p[3] = {0, 0, 0};
  const float ambient[3] = {0.5f, 0.5f, 0.5f};
  const uint32_t entry = 1;
  const float one = 1.0f;
  float before[R_LIGHT_GRID_COEFFS][3], off[R_LIGHT_GRID_COEFFS][3], on[R_LIGHT_GRID_COEFFS][3];
  R_BlendLightGridEntries(&f.grid, &entry, &one, 1, 1.0f, before);
  // Both runs start from copies of one blend, since the adjustment changes its coefficients in
  // place.
  std::memcpy(off, before, sizeof(off));
  std::memcpy(on, before, sizeof(on));
  Dvar_SetBoolByName("r_heroLighting", false);
  // Without hero lighting the ambient offset needs a forced one beside it, so the same vector is
  // passed twice. With hero lighting on, the call below can leave it null.
  R_AdjustLightGridLighting(&f.grid, entry, off, p, ambient, ambient);
  Dvar_SetBoolByName("r_heroLighting", true);
  R_AdjustLightGridLighting(&f.grid, entry, on, p, ambient, nullptr);
  Dvar_SetBoolByName("r_heroLighting", false);
  // The hero lights are global and TearDown has no call for them, so they are taken out here.
  R_SetHeroLights(nullptr, 0);
  for (int j = 0; j < 3; ++j) {
    // The light is 50 units away with a radius of 100, so the linear falloff leaves half the
    // colour: 4, 2 and 1 for the three channels.
    const float c = hero.colour[j] * 0.5f;
    SCOPED_TRACE(j);
    EXPECT_FLOAT_EQ(off[0][j], before[0][j] + ambient[j]) << "without hero lighting only the offset";
    for (int k = 1; k < R_LIGHT_GRID_COEFFS; ++k) EXPECT_FLOAT_EQ(off[k][j], before[k][j]);
    // For the first channel c is 4, so the constant term gains about 1 on top of the offset, the z
    // term about 2 and the last one about 0.078 * 2 * 4 = 0.625. The factor of 2 is 3z^2 - 1 for a
    // light straight above, where z is 1.
    EXPECT_NEAR(on[0][j], before[0][j] + ambient[j] + 0.25000036f * c, 1e-5f);
    EXPECT_NEAR(on[2][j], before[2][j] + 0.500001f * c, 1e-5f) << "linear z";
    EXPECT_NEAR(on[6][j], before[6][j] + 0.07812521f * 2.0f * c, 1e-5f) << "3z^2 - 1";
    // These places belong to terms with x or y in them, which are zero for a direction along z.
    for (int k : {1, 3, 4, 5, 7})
      EXPECT_NEAR(on[k][j], before[k][j], 1e-6f) << "coefficient " << k;
    EXPECT_NEAR(on[8][j], before[8][j], 1e-6f);
  }
}

// The loaded world's grid starts its lookups at the renderer's lighting
// state: a point the state's layer holds takes that layer's entry, one it
// lacks falls back to layer 0, and a grid that does not follow the state
// keeps its own layer.
TEST_F(LightGrid, LookupsFollowTheLightingStateAndFallBackToLayerZero) {
  LightGridFixture f;
  TestLightGridTree layers[2];
  // Layer 0 holds two points with entries 5 and 6. Layer 1 holds the first of them alone, with
  // entry 9, so the entry found tells which layer answered.
  TestLightGrid_Encode({{4096, 4096, 2048, 5, 1, 3}, {4097, 4096, 2048, 6, 1, 3}}, 1, &layers[0]);
  TestLightGrid_Encode({{4096, 4096, 2048, 9, 2, 3}}, 1, &layers[1]);
  LightGridTree trees[2] = {layers[0].tree, layers[1].tree};
  f.grid.trees = trees;
  f.grid.treeCount = 2;
  struct Case {
    uint8_t follows;
    uint32_t layer;
    int32_t state;
    uint32_t x;
    uint32_t entry;
  };
  const Case cases[] = {
      {1, 0, 0, 4096, 5}, {1, 0, 1, 4096, 9}, {1, 0, 1, 4097, 6},  // layer 1 lacks x 4097
      {1, 0, 7, 4096, 5},                                          // no such layer
      {0, 0, 1, 4096, 5}, {0, 1, 0, 4096, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "follows " << int(c.follows) << " layer " << c.layer << " state "
                                      << c.state << " x " << c.x);
    f.grid.followsLightingState = c.follows;
    f.grid.layer = c.layer;
    R_SetLightingState(c.state);
    // The cases ask for the same few points again and again, so an answer kept from another state
    // would hide the layer that this case should use.
    R_ClearLightGridCaches();
    GfxLightGridPoint point{};
    EXPECT_TRUE(R_LightGridFindPoint(&f.grid, c.x, 4096, 2048, &point));
    EXPECT_EQ(point.entry, c.entry);
  }
  // The lighting state is global, so it goes back to 0 for the tests after this one.
  R_SetLightingState(0);
}


// Entries decoded from coefficient blocks light every direction as the
// coefficients do (through the entry's own coefficient places); a block
// that reads past the data is refused with its entry's number.
TEST_F(LightGrid, EntriesFromCoefficientBlocksKeepTheIrradianceAndStayInTheirData) {
  R_InitShDirections();
  std::mt19937 rng(7);
  constexpr ShBlockThresholds thresholds{0, 3};
  std::vector<ShCoefficients> want(6);
  std::vector<uint32_t> offsets;
  std::vector<uint8_t> data;
  for (ShCoefficients& c : want) {
    for (int32_t k = 0; k < R_SH_COEFFS; ++k)
      for (int32_t j = 0; j < 3; ++j)  // band 0 is stored unsigned
        c.c[k][j] = randomIn(rng, k == 0 ? 0.0f : -0.5f, 0.5f) * float(1 << (3 * j));
    uint8_t block[R_SH_MAX_BLOCK_BYTES];
    // Blocks lie one after another and their sizes are known only once encoded, so the offset of
    // each is the data's length before it is added.
    offsets.push_back(uint32_t(data.size()));
    const size_t n = R_EncodeShBlock(thresholds, c, block);
    data.insert(data.end(), block, block + n);
  }
  std::vector<GfxLightGridEntry> entries(want.size());
  // No entry has the number 99, so the check after the call shows that success leaves this alone.
  uint32_t bad = 99;
  ASSERT_TRUE(R_LightGridEntriesFromShBlocks(thresholds, offsets.data(), uint32_t(want.size()), data.data(),
                                             uint32_t(data.size()), entries.data(), &bad));
  EXPECT_EQ(bad, 99u);
  for (size_t e = 0; e < want.size(); ++e)
    for (int32_t d = 0; d < R_SH_DIRECTIONS; ++d) {
      // The directions are read from the table that R_InitShDirections filled at the start of the
      // test.
      const float* v = R_GetShDirections()[d];
      const float x = v[0], y = v[1], z = v[2];
      // Written in the entry's own order of places: the constant, then y, z, x, then the five
      // quadratic terms. The hero light test relies on the same places, with z at 2 and 3z^2 - 1
      // at 6.
      const float basis[9] = {1, y, z, x, x * y, y * z, 3 * z * z - 1, x * z, x * x - y * y};
      for (int32_t j = 0; j < 3; ++j) {
        float got = 0;
        for (int32_t k = 0; k < 9; ++k) got += entries[e].coeffs[k][j] * basis[k];
        // Nine coefficients (basis values up to 2) each within one step of
        // the channel's record: 8-bit of scale 1, 12-bit of scale 4 (whose
        // c1 keeps only its high byte), 16-bit of scale 32.
        const float step[3] = {2.0f / 256.0f, 8.0f / 4096.0f, 64.0f / 65536.0f};
        // Comes to about 0.14 for the first channel, 0.066 for the second and 0.018 for the third.
        // The test scales the channels' coefficients by 1, 8 and 64.
        const float tolerance = 18.0f * step[j] + (j == 1 ? 8.0f / 256.0f : 0.0f);
        EXPECT_NEAR(got, R_EvaluateSh(want[e], j, v), tolerance) << e << " " << d << " " << j;
      }
    }
  // The last block one byte short of its data, or its offset past it.
  EXPECT_FALSE(R_LightGridEntriesFromShBlocks(thresholds, offsets.data(), uint32_t(want.size()), data.data(),
                                              uint32_t(data.size() - 2), entries.data(), &bad));
  // Only the last block reaches into the missing bytes, so the entry reported is number 5 and
  // those before it are no cause for the refusal.
  EXPECT_EQ(bad, uint32_t(want.size() - 1));
  // An offset equal to the data's length leaves no bytes for the block. The full length is passed
  // again below, so entry 2 is the one at fault.
  offsets[2] = uint32_t(data.size());
  bad = 99;
  EXPECT_FALSE(R_LightGridEntriesFromShBlocks(thresholds, offsets.data(), uint32_t(want.size()), data.data(),
                                              uint32_t(data.size()), entries.data(), &bad));
  EXPECT_EQ(bad, 2u);
}

}  // namespace
