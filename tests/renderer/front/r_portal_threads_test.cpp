// The portal walk while eight worker threads run the cell jobs it queues:
// over a grid of 300 cells with wide openings the walk expands more
// portals than its plane pool holds, so it flushes (waiting for every job
// that reads the pool) and starts again while jobs are still queued. Each
// job reads every plane of its set and checks it against the copy made
// when the job was queued; a plane rewritten under a queued job fails.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "test_world.h"

namespace {

std::atomic<uint32_t> g_jobs{0};
std::atomic<uint32_t> g_mismatches{0};
// What each job's plane set held when the walk handed it over.
std::mutex g_expectedLock;
std::unordered_map<const DpvsPlane*, std::vector<DpvsPlane>> g_expected;

void recordSet(int32_t, int32_t, const DpvsPlane* planes, int32_t planeCount, int32_t) {
  std::lock_guard<std::mutex> hold(g_expectedLock);
  // A set that starts where an earlier one did replaces it: the earlier
  // set's jobs ran before the pool was reused.
  g_expected[planes].assign(planes, planes + planeCount);
}

void readPlanes(const void* record) {
  GfxCellDynCmd cmd;
  std::memcpy(&cmd, record, sizeof(cmd));
  std::vector<DpvsPlane> seen(cmd.planes, cmd.planes + cmd.planeCount);
  std::lock_guard<std::mutex> hold(g_expectedLock);
  const auto it = g_expected.find(cmd.planes);
  if (it == g_expected.end() || it->second.size() < seen.size() ||
      std::memcmp(it->second.data(), seen.data(), sizeof(DpvsPlane) * seen.size()) != 0)
    g_mismatches.fetch_add(1);
  g_jobs.fetch_add(1);
}

void registerDvars() {
  Dvar_Init();
  R_RegisterWarningDvars();
  if (!Dvar_FindVar("sys_smp_allowed")) Dvar_RegisterBool("sys_smp_allowed", true, 0);
  static const char* const NAMES[R_WORKER_THREAD_COUNT] = {
      "r_smp_worker_thread0", "r_smp_worker_thread1", "r_smp_worker_thread2", "r_smp_worker_thread3",
      "r_smp_worker_thread4", "r_smp_worker_thread5", "r_smp_worker_thread6", "r_smp_worker_thread7"};
  for (const char* name : NAMES) Dvar_RegisterBool(name, true, 0);
  Dvar_RegisterBool("r_skipPvs", false, 0);
  Dvar_RegisterBool("r_singleCell", false, 0);
  Dvar_RegisterInt("r_portalWalkLimit", 0, 0, 100, 0);
  Dvar_RegisterInt("r_portalMinRecurseDepth", 0, 0, 100, 0);
  Dvar_RegisterFloat("r_zfar", 0.0f, 0.0f, FLT_MAX, 0);
  Dvar_RegisterFloat("r_portalBevels", 0.7f, 0.0f, 1.0f, 0);
  Dvar_RegisterBool("r_portalBevelsOnly", false, 0);
  Dvar_RegisterFloat("r_portalMinClipArea", 0.0f, 0.0f, 1.0f, 0);
  Dvar_RegisterFloat("r_znear", 4.0f, 0.001f, 10000.0f, 0);
}

TEST(PortalWalkThreads, JobsReadTheirPlaneSetsWhileTheWalkAppendsAndFlushes) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  registerDvars();
  Sys_Milliseconds();
  Sys_InitWorkerWakeEvent();
  R_InitWorkerThreads();
  for (int32_t i = 0; i < R_WORKER_THREAD_COUNT; ++i) Sys_ResumeThreadSlot(THREAD_CONTEXT_WORKER0 + i);
  for (int32_t type : {WRKCMD_CELL_DYN_MODEL, WRKCMD_CELL_SCENE_ENT, WRKCMD_CELL_DYN_BRUSH})
    R_SetWorkerCmdHandler(type, readPlanes);
  R_SetWorkerCmdHandler(WRKCMD_CELL_STATIC, [](const void*) {});
  R_SetWorkerCmdHandler(WRKCMD_CELL_GLASS, [](const void*) {});
  R_SetCellActivationTrace(recordSet);

  TestWorldShape shape;
  shape.cellsX = 20;
  shape.cellsY = 15;
  shape.openingHalfWidth = 110.0f;
  shape.translucentPanes = false;
  TestWorld world(shape);
  R_SetWorld(world.front());
  const GfxViewParms view = TestWorld_LevelView(world.cellCentre(0).data(), 0.6f);
  const uint32_t flushesBefore = R_GetPortalPlaneFlushCount();
  for (int32_t walk = 0; walk < 20; ++walk) {
    {
      // A new walk writes its pool from the start: earlier sets are done.
      R_WaitAllWorkerCmds();
      std::lock_guard<std::mutex> hold(g_expectedLock);
      g_expected.clear();
    }
    R_WalkCellsFromView(view.origin, 0);
  }
  R_WaitAllWorkerCmds();
  EXPECT_GT(R_GetPortalPlaneFlushCount(), flushesBefore) << "the walk must outgrow its plane pool";
  EXPECT_GT(g_jobs.load(), 0u);
  EXPECT_EQ(g_mismatches.load(), 0u);

  R_SetCellActivationTrace(nullptr);
  R_SetWorld(nullptr);
  R_ShutdownWorkerThreads();
  for (int32_t type = 0; type < R_WORKER_CMD_TYPES; ++type) R_SetWorkerCmdHandler(type, nullptr);
  Sys_ResetThreadsForTest();
}

}  // namespace
