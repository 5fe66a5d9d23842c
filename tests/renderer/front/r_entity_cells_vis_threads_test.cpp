// "cell scene ent" and "dpvs ent" on the eight worker threads: 500 scene
// entities in the 64 cells of a grid, jobs for every cell and four view
// kinds under several plane sets, mark exactly what the same jobs mark one
// after another on one thread, and the client game hears the same.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_entity_cells_vis.h"
#include "renderer/front/r_entity_vis.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "test_world.h"

namespace {

constexpr int32_t ENTITIES = 500;
constexpr int32_t KINDS = 4;

// Zeroed model bytes: the model code reads its level records.
alignas(16) unsigned char g_fakeModel[0x400];
struct FakeDObj {
  int32_t models;
};
FakeDObj g_single{1}, g_animated{1};
std::array<std::array<float, 3>, ENTITIES> g_pos;
std::array<std::atomic<int32_t>, ENTITIES> g_drawn, g_culled;

void registerDvars() {
  Dvar_Init();
  R_RegisterDvars();
  if (!Dvar_FindVar("sys_smp_allowed")) Dvar_RegisterBool("sys_smp_allowed", true, 0);
  static const char* const NAMES[R_WORKER_THREAD_COUNT] = {
      "r_smp_worker_thread0", "r_smp_worker_thread1", "r_smp_worker_thread2", "r_smp_worker_thread3",
      "r_smp_worker_thread4", "r_smp_worker_thread5", "r_smp_worker_thread6", "r_smp_worker_thread7"};
  for (const char* name : NAMES)
    if (!Dvar_FindVar(name)) Dvar_RegisterBool(name, true, 0);
  Dvar_SetIntByName("r_delayAddSceneModels", 0);
}

void installHooks() {
  RSceneDObjHooks d{};
  d.numModels = [](const DObj* o) { return reinterpret_cast<const FakeDObj*>(o)->models; };
  d.model = [](const DObj*, int32_t) { return reinterpret_cast<const XModel*>(&g_fakeModel); };
  d.hasTree = [](const DObj*) { return false; };
  d.hasPhysics = [](const DObj*) { return false; };
  d.radius = [](const DObj*) { return 6.0f; };
  d.fadeFlag = [](const DObj*) -> uint8_t { return 0; };
  d.fadeValue = [](const DObj*) { return 1.0f; };
  d.hasHeadFlag = [](const DObj*) { return false; };
  d.registerMaterialOverrides = [](const DObj*) {};
  d.bounds = [](const DObj*, float* box) {
    const float b[6] = {0, 0, 0, 6, 6, 6};
    std::memcpy(box, b, sizeof(b));
  };
  d.modelRadius = [](const XModel*) { return 4.0f; };
  d.modelLod = [](const XModel*, float, float) { return 0; };
  d.lowerStreamingDistance = [](const XModel*, float) {};
  R_SetSceneDObjHooks(&d);
  RSceneClientHooks c{};
  c.placement = [](const void*, int32_t e, float* origin, float* angles, float* prevOrigin, float* prevAngles) {
    std::memcpy(origin, g_pos[e].data(), 12);
    std::memcpy(prevOrigin, g_pos[e].data(), 12);
    std::memset(angles, 0, 12);
    std::memset(prevAngles, 0, 12);
  };
  c.headQuat = [](const void*, int32_t, const DObj*, float*) { return false; };
  c.setOutsideCells = [](int32_t, int32_t, bool) {};
  R_SetSceneClientHooks(&c);
  static const RClientGameHooks game = [] {
    RClientGameHooks h{};
    h.markEntityDrawn = [](int32_t, int32_t e) { g_drawn[e].fetch_add(1); };
    h.markEntityCulled = [](int32_t, int32_t e) { g_culled[e].fetch_add(1); };
    return h;
  }();
  R_SetClientGameHooks(&game);
}

struct Result {
  std::vector<std::vector<uint8_t>> vis;
  std::vector<int32_t> drawn, culled;
};

Result snapshot() {
  Result r;
  for (int32_t k = 0; k < KINDS; ++k) {
    const uint8_t* v = R_GetSceneEntVisBytes(k);
    r.vis.emplace_back(v, v + ENTITIES);
  }
  for (int32_t e = 0; e < ENTITIES; ++e) {
    r.drawn.push_back(g_drawn[e].exchange(0));
    r.culled.push_back(g_culled[e].exchange(0));
  }
  return r;
}

TEST(CellSceneEntThreads, JobsOnEightWorkersMarkWhatOneThreadMarks) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  ScrString_Init();
  registerDvars();
  Sys_Milliseconds();
  Sys_InitWorkerWakeEvent();
  R_InitWorkerThreads();
  for (int32_t i = 0; i < R_WORKER_THREAD_COUNT; ++i) Sys_ResumeThreadSlot(THREAD_CONTEXT_WORKER0 + i);

  TestWorldShape shape;
  shape.cellsX = 8;
  shape.cellsY = 8;
  shape.origin[0] = shape.origin[1] = -1024.0f;
  TestWorld world(shape);
  char error[160];
  ASSERT_TRUE(R_CheckWorld(world.front(), error, sizeof(error))) << error;
  R_SetWorld(world.front());
  R_InitSceneBuffers(nullptr);
  installHooks();
  R_ResetSceneEntities();
  R_ResetLocalClientLinks(0);
  R_BeginScene(0);
  R_ClearScene();
  R_ResetEntityIndexMaps();

  // A third animated models, a third single models, a third boxes, each
  // well inside one cell so that every entity is linked into one cell.
  std::mt19937 rng(160);
  std::uniform_real_distribution<float> inCell(-100.0f, 100.0f);
  std::vector<std::array<float, 6>> boxes(ENTITIES);
  const float lighting[3] = {};
  for (int32_t e = 0; e < ENTITIES; ++e) {
    const auto c = world.cellCentre(e % 64);
    g_pos[e] = {c[0] + inCell(rng), c[1] + inCell(rng), c[2]};
    switch (e % 3) {
      case 0:
        R_AddDObjToScene(reinterpret_cast<const DObj*>(&g_animated), nullptr, e, RF_ALWAYS_SCENE_DOBJ, lighting,
                         0.0f, 0);
        R_LinkEntitySphere(0, e, g_pos[e].data(), 6.0f);
        break;
      case 1:
        R_AddDObjToScene(reinterpret_cast<const DObj*>(&g_single), nullptr, e, 0, lighting, 0.0f, 0);
        R_LinkEntitySphere(0, e, g_pos[e].data(), 4.0f);
        break;
      default:
        boxes[e] = {g_pos[e][0], g_pos[e][1], g_pos[e][2], 8.0f, 8.0f, 8.0f};
        R_LinkEntityBox(0, e, boxes[e].data());
        break;
    }
  }
  ASSERT_EQ(R_GetSceneDObjCount() + R_GetSceneModelCount(), uint32_t(ENTITIES - ENTITIES / 3));

  // Plane sets: half-spaces through the grid; every cell and kind once.
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::vector<std::vector<DpvsPlane>> sets(KINDS);
  for (auto& set : sets) {
    set.resize(3);
    for (DpvsPlane& p : set) {
      const float a = 3.14159265f * unit(rng);
      p.normal[0] = std::cos(a);
      p.normal[1] = std::sin(a);
      p.normal[2] = 0.0f;
      p.dist = 600.0f * unit(rng) + 500.0f;
    }
  }
  std::vector<GfxCellDynCmd> cmds;
  for (uint16_t kind = 0; kind < KINDS; ++kind)
    for (uint32_t cell = 0; cell < 64; ++cell)
      cmds.push_back(GfxCellDynCmd{sets[kind].data(), cell, 3, uint8_t(cell % 5 == 0 ? 3 : 0), kind});

  for (const GfxCellDynCmd& cmd : cmds) R_CellSceneEntJob(&cmd);
  const Result single = snapshot();
  // Three passes at least; more while the main thread happened to run every
  // job itself (a loaded machine may keep the workers from waking in time).
  for (int32_t pass = 0; pass < 3 || (R_GetWorkerThreadRunCount(WRKCMD_CELL_SCENE_ENT) == 0 && pass < 200);
       ++pass) {
    R_ClearEntityVisibility();
    for (const GfxCellDynCmd& cmd : cmds) R_AddWorkerCmd(WRKCMD_CELL_SCENE_ENT, &cmd);
    R_WaitWorkerCmdQueueMainThread(WRKCMD_CELL_SCENE_ENT);
    R_WaitWorkerCmdQueueMainThread(WRKCMD_DPVS_ENT);
    const Result threaded = snapshot();
    EXPECT_EQ(threaded.vis, single.vis) << "pass " << pass;
    EXPECT_EQ(threaded.drawn, single.drawn) << "pass " << pass;
    EXPECT_EQ(threaded.culled, single.culled) << "pass " << pass;
  }
  // Every entity is in one cell: one job per kind saw it, so the client
  // game heard of an animated model once per kind.
  int32_t seen = 0, unseen = 0;
  for (int32_t e = 0; e < ENTITIES; ++e) {
    for (int32_t k = 0; k < KINDS; ++k) (single.vis[k][e] ? seen : unseen) += 1;
    if (e % 3 == 0) {
      EXPECT_EQ(single.drawn[e] + single.culled[e], KINDS) << e;
    }
  }
  EXPECT_GT(seen, 200);
  EXPECT_GT(unseen, 100) << "the planes cut some entities away";
  EXPECT_GT(R_GetWorkerThreadRunCount(WRKCMD_CELL_SCENE_ENT), 0u) << "the workers ran some of the jobs";

  R_ResetSceneEntities();
  R_SetClientGameHooks(nullptr);
  R_SetSceneDObjHooks(nullptr);
  R_SetSceneClientHooks(nullptr);
  R_FreeSceneBuffers();
  R_SetWorld(nullptr);
  R_ShutdownWorkerThreads();
  Sys_ResetThreadsForTest();
}

}  // namespace
