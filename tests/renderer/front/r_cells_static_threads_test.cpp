// "cell static" on the worker threads: 256 jobs for the cells of a world of
// 5,000 static models, over several view kinds and plane sets at once,
// mark exactly what the same jobs mark one after another on one thread.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "test_world.h"

namespace {

void registerDvars() {
  Dvar_Init();
  if (!Dvar_FindVar("sys_smp_allowed")) Dvar_RegisterBool("sys_smp_allowed", true, 0);
  static const char* const NAMES[R_WORKER_THREAD_COUNT] = {
      "r_smp_worker_thread0", "r_smp_worker_thread1", "r_smp_worker_thread2", "r_smp_worker_thread3",
      "r_smp_worker_thread4", "r_smp_worker_thread5", "r_smp_worker_thread6", "r_smp_worker_thread7"};
  for (const char* name : NAMES) Dvar_RegisterBool(name, true, 0);
}

struct Snapshot {
  std::vector<std::vector<uint32_t>> models, surfaces;
};
Snapshot snapshot(const std::vector<int32_t>& kinds) {
  Snapshot s;
  for (int32_t k : kinds) {
    const uint32_t* m = R_GetStaticModelVisBits(k);
    const uint32_t* f = R_GetSurfaceVisBits(k);
    s.models.emplace_back(m, m + R_GetStaticModelVisWordCount());
    s.surfaces.emplace_back(f, f + R_GetSurfaceVisWordCount());
  }
  return s;
}

TEST(CellsStaticThreads, JobsOnEightWorkersMarkWhatOneThreadMarks) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  registerDvars();
  Sys_Milliseconds();
  Sys_InitWorkerWakeEvent();
  R_InitWorkerThreads();
  for (int32_t i = 0; i < R_WORKER_THREAD_COUNT; ++i) Sys_ResumeThreadSlot(THREAD_CONTEXT_WORKER0 + i);

  TestWorldShape shape;
  shape.cellsX = 5;
  shape.cellsY = 4;
  shape.staticModelsPerCell = 250;
  shape.staticModelHalfSize = 3.0f;
  shape.taggedEvery = 5;
  shape.taggedState = 1;
  TestWorld world(shape);
  char error[160];
  ASSERT_TRUE(R_CheckWorld(world.front(), error, sizeof(error))) << error;
  R_SetWorld(world.front());
  R_SetLightingState(1);

  // Plane sets: half-spaces through the grid in several directions.
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::vector<std::vector<DpvsPlane>> sets(8);
  for (auto& set : sets) {
    set.resize(4);
    for (DpvsPlane& p : set) {
      const float a = 3.14159265f * unit(rng);
      p.normal[0] = std::cos(a);
      p.normal[1] = std::sin(a);
      p.normal[2] = 0.0f;
      p.dist = 400.0f * unit(rng) + 300.0f;
    }
  }
  const std::vector<int32_t> kinds = {0, 1, 5, 12};
  std::vector<GfxCellStaticCmd> cmds;
  const GfxWorldFront* w = R_GetWorld();
  for (int32_t j = 0; j < 256; ++j) {
    const uint32_t cell = static_cast<uint32_t>(j % 20);
    const auto& set = sets[static_cast<size_t>(j / 20) % sets.size()];
    cmds.push_back(GfxCellStaticCmd{set.data(), w->statics.trees[cell], static_cast<uint8_t>(set.size()), 0,
                                    static_cast<uint16_t>(kinds[static_cast<size_t>(j) % kinds.size()]), cell});
  }
  auto prepare = [] {
    R_ClearFrameVisibility();
    // Kinds 0 and 1 honour their masks: open them (kind 1 keeps odd models
    // hidden to show the masks are read).
    R_OpenOcclusionMasks(0);
    R_OpenOcclusionMasks(1);
    uint32_t* mask = R_GetOcclusionStaticModelMask(1);
    for (uint32_t i = 0; i < R_GetOcclusionStaticModelMaskWords(); ++i) mask[i] = 0xAAAAAAAAu;
  };
  prepare();
  for (const GfxCellStaticCmd& cmd : cmds) R_CullCellStaticGeometry(&cmd);
  const Snapshot single = snapshot(kinds);

  // Four passes at least; more while the main thread happened to run every
  // job itself (a loaded machine may keep the workers from waking in time).
  for (int32_t pass = 0; pass < 4 || (R_GetWorkerThreadRunCount(WRKCMD_CELL_STATIC) == 0 && pass < 200); ++pass) {
    prepare();
    for (const GfxCellStaticCmd& cmd : cmds) R_AddWorkerCmd(WRKCMD_CELL_STATIC, &cmd);
    R_WaitWorkerCmdQueueMainThread(WRKCMD_CELL_STATIC);
    const Snapshot threaded = snapshot(kinds);
    for (size_t k = 0; k < kinds.size(); ++k) {
      EXPECT_EQ(threaded.models[k], single.models[k]) << "pass " << pass << " kind " << kinds[k];
      EXPECT_EQ(threaded.surfaces[k], single.surfaces[k]) << "pass " << pass << " kind " << kinds[k];
    }
  }
  uint32_t marked = 0;
  for (uint32_t word : single.models[0]) marked += static_cast<uint32_t>(__builtin_popcount(word));
  EXPECT_GT(marked, 100u);
  EXPECT_LT(marked, world.staticModelCount()) << "the planes cut some models away";
  EXPECT_GT(R_GetWorkerThreadRunCount(WRKCMD_CELL_STATIC), 0u) << "the workers ran some of the jobs";

  R_SetLightingState(0);
  R_SetWorld(nullptr);
  R_ShutdownWorkerThreads();
  Sys_ResetThreadsForTest();
}

}  // namespace
