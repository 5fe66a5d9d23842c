// The sun's shadow through the engine's start-up on the built-in test
// level: the load builds the sun's cell table and light-set index from the
// level's primary lights, and each frame the camera's two partitions get
// their views, planes and scissors and activate the cells that can cast
// into what the camera sees ("sm_strictCull" keeps them to the rows of the
// visible cells).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_shadow_lights.h"
#include "renderer/front/r_sun_shadow.h"
#include "renderer/front/r_sun_vis.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/r_fx_services.h"
#include "server/sv_public.h"
#include "level_writer.h"
#include "test_level_content.h"
#include "test_world.h"

namespace {

std::set<std::pair<int32_t, int32_t>> g_activated;  // (view kind, cell)
void traceActivation(int32_t viewKind, int32_t cell, const DpvsPlane*, int32_t, int32_t) {
  if (viewKind >= 1 && viewKind <= 3) g_activated.insert({viewKind, cell});
}

void runFrames(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
  SV_WaitServer();
}

bool bit(const uint32_t* bits, uint32_t i) { return (bits[i >> 5] & (0x80000000u >> (i & 31))) != 0; }

TEST(SunShadowStartup, TheTestLevelsSunGetsItsPartitionsAndCells) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(runFrames(3));
    const GfxWorldFront* w = R_GetWorld();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->primaryLights, nullptr) << "the level's common world gave its lights";
    EXPECT_EQ(w->sunLightCount, 1u);
    EXPECT_EQ(R_FirstDynamicPrimaryLight(), TEST_LEVEL_SPOT_LIGHT);
    EXPECT_EQ(w->primaryLights[TEST_LEVEL_SPOT_LIGHT].type, R_WORLD_LIGHT_SPOT);
    // The spot light above cell 1 reaches the static models on that floor
    // and none two cells away.
    const TestWorld reference(TestLevel_RendererWorldShape());
    ASSERT_FALSE(reference.cellStaticModels(1).empty());
    uint32_t lit = 0;
    for (uint32_t m : reference.cellStaticModels(1)) lit += R_StaticModelLightBit(m, 0, TEST_LEVEL_SPOT_LIGHT) ? 1 : 0;
    EXPECT_GT(lit, 0u);
    for (uint32_t m : reference.cellStaticModels(3)) EXPECT_FALSE(R_StaticModelLightBit(m, 0, TEST_LEVEL_SPOT_LIGHT));

    // The load's table: from each cell the sun reaches the next one down
    // the row, whose far wall the prism through the opening rises past.
    for (uint32_t c = 0; c < w->cellCount; ++c) {
      const uint32_t* row = R_GetSunVisibilityRow(c);
      ASSERT_NE(row, nullptr);
      for (uint32_t k = 0; k < w->cellCount; ++k)
        EXPECT_EQ(bit(row, k), k == c || k == c + 1) << "row " << c << " cell " << k;
    }
    ASSERT_NE(R_GetSunLitCells(), nullptr);
    EXPECT_EQ(R_GetSunLitCells()[0], 0xF0000000u) << "every floor is sun-lit";

    // The frame's partitions (two by default).
    g_activated.clear();
    R_SetCellActivationTrace(traceActivation);
    ASSERT_NO_FATAL_FAILURE(runFrames(2));
    ASSERT_EQ(R_GetSunShadowPartitionCount(0), 2);
    // The effects draw their shadow quads into as many cascades.
    EXPECT_TRUE(R_SunShadowsActive());
    EXPECT_EQ(R_GetSunShadowCascadeCount(), 2);
    const SunShadowSetup* s = R_GetSunShadowSetup(0);
    ASSERT_NE(s, nullptr);
    for (int32_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const SunShadowPartition& p = s->part[i];
      EXPECT_GE(p.planeCount, 4u) << "at least the four edge planes";
      EXPECT_GT(p.scissor[2], 0);
      EXPECT_GT(p.scissor[3], 0);
      EXPECT_NE(p.viewProjection[0][0], 0.0f);
      const CullFrustum* record = R_GetCullFrustum(0, i + 1);
      EXPECT_EQ(record->planeCount, p.planeCount);
      EXPECT_EQ(record->exclusionMask, CULL_PARTITION_EXCLUSION_MASK);
    }
    EXPECT_FLOAT_EQ(s->part[1].texelSize, 4.0f * s->part[0].texelSize);

    // Strict culling: every activated cell lies in a row of a visible cell.
    const uint32_t* camera = R_GetViewCellBits(0);
    std::set<int32_t> rows;
    for (uint32_t c = 0; c < w->cellCount; ++c)
      if (bit(camera, c))
        for (uint32_t k = 0; k < w->cellCount; ++k)
          if (bit(R_GetSunVisibilityRow(c), k)) rows.insert(int32_t(k));
    ASSERT_FALSE(rows.empty());
    ASSERT_FALSE(g_activated.empty()) << "the partitions activated their cells";
    std::set<int32_t> strictCells;
    for (const auto& [kind, cell] : g_activated) {
      EXPECT_TRUE(rows.count(cell)) << "kind " << kind << " cell " << cell;
      strictCells.insert(cell);
    }
    // The casters: partition 0's surface bits hold surfaces of its cells.
    const uint32_t* casters = R_GetSurfaceVisBits(1);
    uint32_t casterCount = 0;
    for (uint32_t sfc = 0; sfc < w->surfaceCount; ++sfc) casterCount += bit(casters, sfc) ? 1 : 0;
    EXPECT_GT(casterCount, 0u) << "the partition's cell jobs found casters";

    Dvar_SetBoolByName("sm_strictCull", false);
    g_activated.clear();
    ASSERT_NO_FATAL_FAILURE(runFrames(2));
    std::set<int32_t> looseCells;
    for (const auto& [kind, cell] : g_activated) looseCells.insert(cell);
    for (int32_t cell : strictCells) EXPECT_TRUE(looseCells.count(cell)) << cell;
    R_SetCellActivationTrace(nullptr);
    Dvar_SetBoolByName("sm_strictCull", true);
    std::printf("camera rows %zu cells, strict %zu, loose %zu, partition 0 casters %u\n", rows.size(),
                strictCells.size(), looseCells.size(), casterCount);
  });
}

}  // namespace
