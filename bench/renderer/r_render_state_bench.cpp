// A pass's state bits applied for 1,000,000 draws cycling through 8
// records whose words all differ but whose objects are shared, so every
// call runs the whole change detection and only the first binds anything.
// The device calls made are counted through the recording device and
// reported beside the time. Target under 15 ns per call.
// Run a Release build: ./q7_renderer_render_state_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_state_objects.h"
#include "support/renderer/test_render_device.h"

namespace {

void BM_SetPassStateBitsCycling(benchmark::State& state) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  TestStartRenderDevice();
  R_InitCodeInputs();
  ID3D11DeviceContext* context = nullptr;
  R_GetCreatedDevice()->CreateDeferredContext(0, &context);
  auto source = std::make_unique<GfxSourceState>();
  auto device = std::make_unique<GfxDeviceState>();
  R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
  device->context = context;
  R_ResetDeviceState(device.get());
  ID3D11DepthStencilState* ds = R_GetDefaultDepthStencilState();
  ID3D11BlendState* blend = nullptr;
  D3D11_BLEND_DESC desc;
  const uint32_t words[3] = {0x0F000000, 0x0F000000, 0x0F000000};
  R_BlendDescFromBits(&desc, words);
  R_GetCreatedDevice()->CreateBlendState(&desc, &blend);
  ID3D11DepthStencilState* dsArray[1] = {ds};
  ID3D11BlendState* blendArray[1] = {blend};
  const GfxStateSet set{dsArray, 1, blendArray, 1};
  R_SetStateSets(&set, 1);
  GfxStateBits records[8] = {};
  for (uint32_t i = 0; i < 8; ++i) {
    records[i].words[1] = i << 8;                   // stencil operations (change detection)
    records[i].words[3] = 0x0F000000 | (i << 12);   // blend bits
  }
  const GfxDrawContext c{source.get(), device.get()};
  uint64_t draws = 0;
  for (auto _ : state) {
    for (uint32_t i = 0; i < 1000000; ++i) R_SetPassStateBits(c, &records[i & 7]);
    draws += 1000000;
    benchmark::ClobberMemory();
  }
  ID3D11CommandList* list = nullptr;
  context->FinishCommandList(0, &list);
  R_LockGfxContext();
  R_GetCreatedContext()->ExecuteCommandList(list, 0);
  R_GetWindowSwapChain(0)->Present(0, 0);
  R_UnlockGfxContext();
  ShimD3DFrame frame;
  ShimD3D_LastFrame(&frame);
  uint64_t calls = 0;
  for (const ShimD3DCallRecord& r : frame.calls) calls += r.deferred != 0;
  state.counters["ns_per_call"] =
      benchmark::Counter(double(draws), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["device_calls"] = double(calls);
  state.SetItemsProcessed(int64_t(draws));
  if (list) list->Release();
  context->Release();
  blend->Release();
  R_SetStateSets(nullptr, 0);
  TestStopRenderDevice();
}
BENCHMARK(BM_SetPassStateBitsCycling)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
