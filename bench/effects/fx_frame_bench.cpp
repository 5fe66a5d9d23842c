// One full effect frame with 1,024 live effects and 8,192 elements on the
// renderer's eight workers: the frame opened, the camera handed over, the
// update passes and the four list-1 jobs queued, and the three vertex
// passes drawing the billboards, until every job is done. The aim is under
// 3 ms.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "effects/fx_draw.h"
#include "effects/fx_dvars.h"
#include "effects/fx_frame.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "fx_draw_support.h"
#include "platform/win/sys_threads.h"
#include "renderer/r_fx_standin.h"
#include "renderer/front/r_codemesh.h"
#include "renderer/front/r_workers.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"

namespace {

constexpr int32_t EFFECTS = 1024;
constexpr int32_t ELEMS_PER_EFFECT = 8;

// The eight worker threads as the engine's start-up makes them, running.
void startWorkers() {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  if (!ScrString_IsInitialized()) ScrString_Init();
  Dvar_Init();
  Dvar_RegisterBool("sys_smp_allowed", true, 0);
  static const char* const NAMES[R_WORKER_THREAD_COUNT] = {
      "r_smp_worker_thread0", "r_smp_worker_thread1", "r_smp_worker_thread2", "r_smp_worker_thread3",
      "r_smp_worker_thread4", "r_smp_worker_thread5", "r_smp_worker_thread6", "r_smp_worker_thread7"};
  for (const char* name : NAMES) Dvar_RegisterBool(name, true, 0);
  FX_RegisterDvars();
  Sys_Milliseconds();
  Sys_InitWorkerWakeEvent();
  R_InitWorkerThreads();
  for (int32_t i = 0; i < R_WORKER_THREAD_COUNT; ++i) Sys_ResumeThreadSlot(THREAD_CONTEXT_WORKER0 + i);
}

void BM_EffectFrame1024Effects8192Elements(benchmark::State& state) {
  startWorkers();
  FX_InitSystem(0);
  FxSystem* system = FX_GetSystem(0);
  R_FxStandInResetCodeMesh();
  static FxTestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_SPRITE_BILLBOARD,
                      FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_SPRITE_BILLBOARD,
                      FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_SPRITE_BILLBOARD});
  alignas(16) static unsigned char material[512];
  for (FxElemDef& e : d.elems) {
    e.visual.material = reinterpret_cast<Material*>(material);
    e.lifeSpanMsec = {1 << 28, 0};  // alive for the whole run
  }
  for (int32_t i = 0; i < EFFECTS; ++i) {
    FxEffect* e = FX_AllocEffect(system);
    FX_SetupNewEffect(system, e, &d.def, 0, nullptr, i);
    for (FxSpatialFrame* f : {&e->frameAtSpawn, &e->frameNow, &e->framePrev})
      *f = FxSpatialFrame{{0, 0, 0, 1}, {200.0f + float(i % 32), float(i / 32) - 16.0f, 0}};
    for (int32_t k = 0; k < ELEMS_PER_EFFECT; ++k) {
      const uint32_t h = FX_AllocElem(system, e, 0, k, 0);
      std::memcpy(system->elems[h / 12].origin, e->frameNow.origin, sizeof(float) * 3);
    }
  }
  FX_PublishNewEffects(system);
  FxViewParms view{};
  view.axis[0][0] = view.axis[1][1] = view.axis[2][2] = 1.0f;
  view.tanHalfFov[0] = view.tanHalfFov[1] = 1.0f;
  int32_t now = 16;
  int64_t drawn = 0;
  for (auto _ : state) {
    // Each frame starts with empty code-mesh buffers, as the renderer's
    // frame gives them: otherwise the billboards fill the translucent
    // buffer within two frames and every later one draws nothing.
    R_BeginCodeMeshFrame();
    FX_BeginClientFrame(0);
    FX_BeginFrame(0, now, view.origin, 1.0f);
    FX_SetCamera(0, &view, false);
    FX_QueueUpdatePasses(0);
    R_WaitAllWorkerCmds();
    drawn += R_GetCodeMeshVertexCount(R_CODE_MESH_TRANSLUCENT);
    now += 16;
  }
  state.counters["effects"] = double(FX_LiveEffectCount(system));
  // The translucent vertices of a frame (four per billboard).
  state.counters["vertices"] = double(drawn) / double(state.iterations());
  state.counters["workers"] = double(R_GetWorkerThreadCount());
  FX_ShutdownSystem(0);
}
BENCHMARK(BM_EffectFrame1024Effects8192Elements)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
