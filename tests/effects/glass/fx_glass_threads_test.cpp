// The glass pool on the engine's threads for 1,000 frames of the test
// level (the ThreadSanitizer run): the server's glass states shatter the
// panes on the main thread, through the client game, while the worker
// command "glass" and the renderer's glass-vertex job read the pool every
// frame; map restarts bring the panes back.
#include <gtest/gtest.h>

#include <atomic>

#include "cg_level_frames.h"
#include "cgame/cg_glass.h"
#include "client/cl_main.h"
#include "core/commands/cmd.h"
#include "effects/glass/fx_glass.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_workers.h"
#include "server/sv_public.h"
#include "level_writer.h"
#include "test_level_content.h"

namespace {

constexpr int32_t FRAMES = 1000;
constexpr int32_t ROUND = 50;

std::atomic<uint64_t> g_reads{0};
std::atomic<uint32_t> g_mostPieces{0};

// What the glass readers look at: every live piece's place, state and
// geometry block.
void readPool(const void*) {
  const GlassSystem* gs = Glass_GetSystem();
  if (!gs || !gs->active) return;
  uint32_t pieces = 0;
  uint64_t sum = 0;
  for (uint32_t slot = 0; slot < gs->pieceLimit; ++slot) {
    if (!Glass_IsSlotLive(gs, slot)) continue;
    const GlassPieceState& s = gs->states[slot];
    for (uint32_t k = 0; k < Glass_PieceUnits(s); ++k) sum += gs->geoData[s.geoDataStart + k];
    sum += uint64_t(gs->places[slot].radius);
    ++pieces;
  }
  g_reads.fetch_add(1 + (sum & 0), std::memory_order_relaxed);
  uint32_t most = g_mostPieces.load(std::memory_order_relaxed);
  while (pieces > most && !g_mostPieces.compare_exchange_weak(most, pieces)) {
  }
}

TEST(GlassThreads, PanesShatterOnTheMainThreadWhileTheGlassJobsReadThePool) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    R_SetWorkerCmdHandler(WRKCMD_GLASS, readPool);
    R_SetWorkerCmdHandler(WRKCMD_GLASS_VERTS, readPool);
    for (int32_t i = 0; i < FRAMES; ++i) {
      if (i % ROUND == 0) {
        ASSERT_NO_FATAL_FAILURE(CgTest_ServerBreaksGlass((i / ROUND) % 2));
      }
      if (i % ROUND == ROUND / 2) {
        SV_WaitServer();
        CL_GetStatic()->cgameMapStarted = false;
        Cbuf_ExecuteText(0, 0, "map_restart\n");
      }
      ShimClock_AdvanceMs(16);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    SV_WaitServer();
    R_WaitWorkerCmdQueueMainThread(WRKCMD_GLASS_VERTS);
    R_WaitWorkerCmdQueueMainThread(WRKCMD_GLASS);
    EXPECT_GT(g_reads.load(), uint64_t(FRAMES));
    EXPECT_GT(g_mostPieces.load(), TEST_LEVEL_GLASS_PANES) << "the readers saw shards";
    const GlassSystem* gs = Glass_GetSystem();
    ASSERT_NE(gs, nullptr);
    EXPECT_LE(gs->activePieceCount, gs->pieceLimit);
    EXPECT_LE(gs->geoDataCount, gs->geoDataLimit);
  });
}

}  // namespace
