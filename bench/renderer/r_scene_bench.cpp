// The main thread's part of one view of an empty scene: the scene copy,
// the view parameters, the 21 view steps and the four "gen drawsurfs"
// stages, which with no worker threads the final wait runs here as well.
// Target under 50 us per view.
// Run a Release build: ./q7_renderer_scene_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include "core/dvars/dvar.h"
#include "core/memory/scratch_stack.h"
#include "renderer/device/r_2d.h"
#include "renderer/front/r_scene.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

void BM_RenderSceneEmpty(benchmark::State& state) {
  Dvar_Init();
  ScratchStack_Init();
  RefDef refdef{};
  refdef.width = 1280;
  refdef.height = 720;
  refdef.view.tanHalfFovX = 1.0f;
  refdef.view.tanHalfFovY = 0.5625f;
  refdef.view.axis[0][0] = refdef.view.axis[1][1] = refdef.view.axis[2][2] = 1.0f;
  refdef.view.zNear = 4.0f;
  R_BeginFrame();
  GfxBackEndData* frame = R_GetFrameData();
  for (auto _ : state) {
    // One view per pass of the same frame.
    frame->viewCount = 0;
    frame->viewParmsUsed = 0;
    int32_t index = -1;
    R_AllocViewIndex(&index);
    R_RenderScene(0, &refdef, index, 1.0f, 0);
    benchmark::ClobberMemory();
  }
  R_EndFrame();
  ScratchStack_Shutdown();
  Dvar_Shutdown();
}
BENCHMARK(BM_RenderSceneEmpty);

}  // namespace

BENCHMARK_MAIN();
