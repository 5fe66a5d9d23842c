// Stages 1 to 3 of one full view's draw-list submission: every scene list
// the stages copy holds surfaces (about 3,000 in all), the view records
// its lists on workers so each stage queues its "draw" passes, and the
// queued jobs are drained on this thread after the stages (not timed).
// Target under 100 us per view.
// Run a Release build: ./q7_renderer_drawlists_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_workers.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

void BM_SubmitViewStages(benchmark::State& state) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Dvar_Init();
  R_InitWorkerCmdQueues();
  R_SetWorkerCmdHandler(WRKCMD_DRAW, [](const void* r) {
    static_cast<const GfxDrawListCmd*>(r)->inProgress->store(0, std::memory_order_relaxed);
  });
  R_InitSceneSurfaceLists();
  // The lists the stages copy, with a full view's share of surfaces.
  for (int32_t list : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 17, 18}) {
    const uint32_t n = std::min(R_GetSceneSurfaceListCapacity(list), 256u);
    DrawSurf* surfs = R_GetSceneSurfaceList(list);
    for (uint32_t i = 0; i < n; ++i) surfs[i] = DrawSurf{i, uint64_t(list) << 40 | i};
    R_SetSceneSurfaceListCount(list, n);
  }
  auto frame = std::make_unique<GfxBackEndData>();
  auto view = std::make_unique<GfxViewInfo>();
  view->frame = frame.get();
  view->viewFlags = GFX_VIEW_LISTS_ON_WORKERS | GFX_VIEW_BALANCED_OPAQUE_LISTS;
  view->setup.hudOutline.enabled = 1;
  view->setup.velocityNeeded = 1;
  for (auto _ : state) {
    frame->queuedPassCount = 0;
    R_InitViewDrawLists(view.get());
    R_SubmitLitLists(view.get());
    R_SubmitEmissiveLists(view.get());
    R_SetupCodeMeshLists(view.get());
    R_SubmitPostOpaqueLists(view.get());
    R_SubmitPostEffectList(view.get());
    benchmark::ClobberMemory();
    state.PauseTiming();
    R_WaitWorkerCmdQueueMainThread(WRKCMD_DRAW);
    state.ResumeTiming();
  }
  state.counters["passes"] = frame->queuedPassCount;
  state.counters["surfs"] = R_GetFrameDrawSurfCount();
  R_SetWorkerCmdHandler(WRKCMD_DRAW, nullptr);
  R_ResetSceneSurfaceListCounts();
  Dvar_Shutdown();
}
BENCHMARK(BM_SubmitViewStages);

}  // namespace

BENCHMARK_MAIN();
