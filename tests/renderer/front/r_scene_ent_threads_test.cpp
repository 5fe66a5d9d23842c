// The deferred scene adds on the worker threads: the main thread queues
// 1536 DObj requests in batches while queue-36 commands carry them out and
// four effects threads add 200 models at once; every entity lands once.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_dvars.h"
#include "script/scr_stringlist.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_workers.h"

namespace {

// The hooks below read only the tree flag. The two instances are const and shared by all threads,
// so reading them needs no lock.
struct FakeDObj {
  bool tree;
};
const FakeDObj g_static{false};
const FakeDObj g_animated{true};
int g_model;

// These hooks run on the main, worker and effects threads at the same time, so they keep no
// counters or lists and write only to the buffers their caller passes.
void installHooks() {
  RSceneDObjHooks d{};
  d.numModels = [](const DObj*) { return 1; };
  d.model = [](const DObj*, int32_t) { return reinterpret_cast<const XModel*>(&g_model); };
  d.hasTree = [](const DObj* o) { return reinterpret_cast<const FakeDObj*>(o)->tree; };
  d.hasPhysics = [](const DObj*) { return false; };
  d.radius = [](const DObj*) { return 8.0f; };
  // The return type is spelled out because a bare 0 would make the lambda return int.
  d.fadeFlag = [](const DObj*) -> uint8_t { return 0; };
  d.fadeValue = [](const DObj*) { return 1.0f; };
  d.hasHeadFlag = [](const DObj*) { return false; };
  d.registerMaterialOverrides = [](const DObj*) {};
  d.bounds = [](const DObj*, float* box) { std::memset(box, 0, 6 * sizeof(float)); };
  d.modelRadius = [](const XModel*) { return 4.0f; };
  d.modelLod = [](const XModel*, float, float) { return 0; };
  d.lowerStreamingDistance = [](const XModel*, float) {};
  R_SetSceneDObjHooks(&d);
  RSceneClientHooks c{};
  c.placement = [](const void*, int32_t entityNum, float* origin, float* angles, float* prevOrigin, float* prevAngles) {
    for (int i = 0; i < 3; ++i) origin[i] = prevOrigin[i] = angles[i] = prevAngles[i] = float(entityNum);
  };
  c.headQuat = [](const void*, int32_t, const DObj*, float*) { return false; };
  c.setOutsideCells = [](int32_t, int32_t, bool) {};
  R_SetSceneClientHooks(&c);
}

void registerWorkerDvars() {
  // An existing dvar is not registered again, but it may hold false, so the value is set in either
  // case.
  if (!Dvar_FindVar("sys_smp_allowed")) Dvar_RegisterBool("sys_smp_allowed", true, 0);
  Dvar_SetBoolByName("sys_smp_allowed", true);
  static const char* const NAMES[R_WORKER_THREAD_COUNT] = {
      "r_smp_worker_thread0", "r_smp_worker_thread1", "r_smp_worker_thread2", "r_smp_worker_thread3",
      "r_smp_worker_thread4", "r_smp_worker_thread5", "r_smp_worker_thread6", "r_smp_worker_thread7"};
  for (const char* name : NAMES)
    if (!Dvar_FindVar(name)) Dvar_RegisterBool(name, true, 0);
}

// Main thread, workers and effects threads append to the same scene arrays. An entry lost or
// written twice under this contention shows up in the per-entity counts at the end.
TEST(SceneEntThreads, DeferredAddsBesideEffectsAdds) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  ScrString_Init();
  Dvar_Init();
  registerWorkerDvars();
  R_RegisterDvars();
  Sys_Milliseconds();
  Sys_InitWorkerWakeEvent();
  R_InitWorkerThreads();
  // The worker slots have to be resumed after their creation before they can take commands from
  // the queue.
  for (int32_t i = 0; i < R_WORKER_THREAD_COUNT; ++i) Sys_ResumeThreadSlot(THREAD_CONTEXT_WORKER0 + i);
  R_InitSceneBuffers(nullptr);
  installHooks();
  R_ResetSceneEntities();

  R_BeginScene(0);
  R_ClearScene();
  R_BeginDeferredSceneAdds();
  // Checked before any effects thread exists: a failed ASSERT returns from the test, and
  // destroying a std::thread that was not joined ends the process.
  ASSERT_TRUE(R_AreSceneAddsDelayed());
  constexpr int32_t REQUESTS = int32_t(R_MAX_DEFERRED_DOBJS);
  constexpr int32_t FX_MODELS = 200;
  // Requests use entities 0 to 1535 and effects 2000 to 2199, so the ranges never overlap and each
  // number must be seen once.
  constexpr int32_t FX_FIRST = 2000;
  std::vector<std::thread> effects;
  for (int32_t t = 0; t < 4; ++t)
    effects.emplace_back([t] {
      // Each thread adds 50 entities; thread 3 ends at 2000 + 150 + 49 = 2199. R_AddDObjToSceneNow
      // skips the deferred list and writes straight to the arrays while queued commands do the
      // same.
      for (int32_t i = 0; i < FX_MODELS / 4; ++i)
        R_AddDObjToSceneNow(reinterpret_cast<const DObj*>(&g_static), nullptr, FX_FIRST + t * (FX_MODELS / 4) + i, 0,
                            nullptr, 0.0f, 0);
    });
  // Every third request is animated: 512 scene DObjs, 1024 scene models.
  for (int32_t i = 0; i < REQUESTS; ++i) {
    const FakeDObj* f = i % 3 == 0 ? &g_animated : &g_static;
    R_AddDObjToScene(reinterpret_cast<const DObj*>(f), nullptr, i, 0, nullptr, 0.0f, 0);
    // Queues six batches of 256, the last at i = 1535. The total equals the list's capacity, so no
    // add has to flush a full list.
    if (i % 256 == 255) R_QueueDeferredSceneAdds();
  }
  for (std::thread& t : effects) t.join();
  // The counts are final only after this call and the joins above it, since either side could
  // still be adding.
  R_EndDeferredSceneAdds();

  EXPECT_EQ(R_GetSceneDObjCount(), 512u);
  EXPECT_EQ(R_GetSceneModelCount(), 1024u + FX_MODELS);
  // Indexed by entity number: 0 would mean a lost add, 2 a duplicate.
  std::vector<int32_t> seen(R_SCENE_MAX_ENTITIES, 0);
  for (uint32_t i = 0; i < R_GetSceneDObjCount(); ++i) ++seen[R_SceneEntityNum(R_GetSceneDObjs()[i].packed)];
  for (uint32_t i = 0; i < R_GetSceneModelCount(); ++i) ++seen[R_SceneEntityNum(R_GetSceneModels()[i].packed)];
  for (int32_t e = 0; e < REQUESTS; ++e) ASSERT_EQ(seen[e], 1) << e;
  for (int32_t e = FX_FIRST; e < FX_FIRST + FX_MODELS; ++e) ASSERT_EQ(seen[e], 1) << e;
  for (int32_t e = 0; e < REQUESTS; ++e) {
    const bool animated = e % 3 == 0;
    // The entity map must agree with the arrays, although its entries were written from different
    // threads.
    EXPECT_EQ(R_EntityHasSceneDObj(e), animated) << e;
  }

  // The workers stop first because their commands use the hooks and the scene buffers that are
  // taken away below.
  R_ShutdownWorkerThreads();
  Sys_ResetThreadsForTest();
  R_ResetSceneEntities();
  R_SetSceneDObjHooks(nullptr);
  R_SetSceneClientHooks(nullptr);
  R_FreeSceneBuffers();
}

}  // namespace
