// The renderer settings at frame start with nothing changed: every frame
// of the main thread pays for it. With a full omnvar table that does not
// name the lighting state, the name is looked up every frame as well.
// Target under 3 us per call.
// Run a Release build: ./q7_renderer_settings_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "platform/win/sys_threads.h"
#include "renderer/back/frame/r_settings.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

// 330 definitions, none of them the lighting state.
char g_names[330][24];
int32_t findInFullTable(const char* name) {
  for (int32_t i = 0; i < 330; ++i)
    if (std::strcmp(g_names[i], name) == 0) return i;
  return -1;
}
bool readNothing(int32_t, int32_t, uint32_t*, uint32_t*) { return false; }

void BM_ApplyRendererDvarChangesUnchanged(benchmark::State& state) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  TestStartRenderDevice();
  for (int32_t i = 0; i < 330; ++i) std::snprintf(g_names[i], sizeof(g_names[i]), "ui_omnvar_%d", i);
  const RLightingStateOmnvarHooks hooks{findInFullTable, readNothing};
  R_SetLightingStateOmnvarHooks(state.range(0) ? &hooks : nullptr);
  R_ResetRendererSettings();
  // Everything applied once (the first call pauses for the first values).
  R_ApplyRendererDvarChanges();
  R_ResumeRenderThread();
  for (auto _ : state) {
    R_ApplyRendererDvarChanges();
    benchmark::ClobberMemory();
  }
  R_SetLightingStateOmnvarHooks(nullptr);
  TestStopRenderDevice();
}
BENCHMARK(BM_ApplyRendererDvarChangesUnchanged)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
