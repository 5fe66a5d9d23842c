// One empty frame handed to the render thread, executed there and presented
// on the recording device, then waited for: the main thread's round trip,
// which bounds the render thread's CPU for the frame (the target is under
// 30 us with the device keeping no frame records).
// Run a Release build: ./q7_renderer_frame_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "support/renderer/test_render_device.h"

namespace {

struct Engine {
  Engine() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    Dvar_Init();
    R_InitRenderThread();
    TestStartRenderDevice("320x240");
    ShimD3D_SetFramesKept(0);
  }
};

void BM_EmptyFrameOnTheRenderThread(benchmark::State& state) {
  static Engine engine;
  for (auto _ : state) {
    R_BeginFrame();
    R_EndFrame();
    R_SyncRenderThread();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyFrameOnTheRenderThread)->Unit(benchmark::kMicrosecond);

void BM_EmptyFrameOnTheMainThread(benchmark::State& state) {
  static Engine engine;
  Dvar_SetBoolByName("r_smp_backend", false);
  for (auto _ : state) {
    R_BeginFrame();
    R_EndFrame();
  }
  Dvar_SetBoolByName("r_smp_backend", true);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyFrameOnTheMainThread)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
