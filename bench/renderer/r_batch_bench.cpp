// 100,000 stretched pictures through R_BatchStretchPic on the recording
// device, in runs of one material with 8 materials in turn, each run drawn
// when the next material begins (one index-ring map, one vertex-ring map
// and one draw per flush). The device keeps only the last frame, presented
// after every 10,000 pictures. Target: under 4 ms for the 100,000 with
// their flushes (40 ns a picture) with the device's call log off
// (BM_RunsOf8LogOff); the runs with the log on show what recording every
// call for replay adds, and BM_RunsOf100 the cost with fewer flushes.
// Run a Release build: ./q7_renderer_batch_bench
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_prim2d.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/draw/r_vertex_formats.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_state_objects.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

constexpr uint32_t PICTURES = 100000;
constexpr uint32_t MATERIALS = 8;
constexpr uint32_t PER_FRAME = 10000;

struct BenchMaterial {
  alignas(16) uint8_t techniqueBytes[sizeof(GfxTechnique) + sizeof(GfxTechniquePass)] = {};
  GfxTechniqueSet set{};
  GfxMaterialRecord record{};
  GfxStateBits stateBits{};
};

struct Scene {
  ID3D11VertexShader* vsObject = nullptr;
  ID3D11PixelShader* psObject = nullptr;
  GfxShaderRecord vs{}, ps{};
  GfxVertexDeclRecord decl{};
  ID3D11DepthStencilState* depthStencil[R_STENCIL_MODE_COUNT] = {};
  ID3D11BlendState* blend = nullptr;
  GfxStateSet states{};
  BenchMaterial materials[MATERIALS];
  std::unique_ptr<GfxSourceState> source = std::make_unique<GfxSourceState>();
};

void build(Scene& s) {
  // Shader bytes the device does not rasterise: the cost measured is the
  // batch's and the calls', not the pixels'.
  static const uint8_t code[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ID3D11Device* d = R_GetCreatedDevice();
  d->CreateVertexShader(code, sizeof(code), nullptr, &s.vsObject);
  d->CreatePixelShader(code, sizeof(code), nullptr, &s.psObject);
  s.vs = {"bench_vs", s.vsObject, code, sizeof(code), 0};
  s.ps = {"bench_ps", s.psObject, nullptr, 0, 0};
  s.decl.inputCount = 1;
  R_CreateInputLayoutsForShader(s.decl.inputs, 1, s.decl.layouts, &s.vs);
  for (ID3D11DepthStencilState*& x : s.depthStencil) x = R_CreateDepthStencilState(0, 0);
  D3D11_BLEND_DESC desc;
  const uint32_t opaque[3] = {0x0F000000, 0x0F000000, 0x0F000000};
  R_BlendDescFromBits(&desc, opaque);
  d->CreateBlendState(&desc, &s.blend);
  s.states = {s.depthStencil, R_STENCIL_MODE_COUNT, &s.blend, 1};
  R_SetStateSets(&s.states, 1);
  for (BenchMaterial& m : s.materials) {
    GfxTechnique* t = reinterpret_cast<GfxTechnique*>(m.techniqueBytes);
    t->name = "bench_2d";
    t->passCount = 1;
    t->passes[0].vertexShader = &s.vs;
    t->passes[0].vertexDecl = &s.decl;
    t->passes[0].pixelShader = &s.ps;
    m.stateBits.words[3] = m.stateBits.words[4] = m.stateBits.words[5] = 0x0F000000;
    m.set.techniques[R_TECHNIQUE_2D] = t;
    m.record.name = "bench_2d";
    m.record.techniqueSet = &m.set;
    m.record.stateBits = &m.stateBits;
    m.record.stateBitsCount = 1;
  }
  GfxDeviceState* device = R_GetImmediateDeviceState();
  device->context = R_GetCreatedContext();
  R_ResetDeviceState(device);
  R_InitSourceState(s.source.get(), R_GetCodeInputTemplate(), false);
  R_SetBatchDrawContext(s.source.get());
  R_ResetSurfaceBatch();
  const GfxDrawContext c{s.source.get(), device};
  R_SetRenderTarget(c, R_RENDERTARGET_SCENE);
  R_SetTargetViewport(s.source.get(), R_RENDERTARGET_SCENE);
  R_SetFullTargetViewRect(s.source.get());
  R_Set2DMode(s.source.get());
}

void release(Scene& s) {
  R_ResetSurfaceBatch();
  R_SetBatchDrawContext(nullptr);
  R_ReleaseInputLayouts(s.decl.layouts);
  R_ResetDeviceState(R_GetImmediateDeviceState());
  R_SetStateSets(nullptr, 0);
  for (ID3D11DepthStencilState* x : s.depthStencil) x->Release();
  s.blend->Release();
  s.vsObject->Release();
  s.psObject->Release();
}

void run(benchmark::State& state, uint32_t runLength, bool log) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  TestStartRenderDevice();
  R_InitCodeInputs();
  ShimD3D_SetFramesKept(1);
  R_LockGfxContext();
  Scene s;
  build(s);
  ShimD3D_SetCallLog(log);
  uint64_t pictures = 0;
  for (auto _ : state) {
    for (uint32_t n = 0; n < PICTURES; n += PER_FRAME) {
      for (uint32_t i = 0; i < PER_FRAME; ++i) {
        const uint32_t k = n + i;
        const Material* m = reinterpret_cast<const Material*>(&s.materials[(k / runLength) % MATERIALS].record);
        const float x = float(k % 600), y = float((k / 600) % 440);
        R_BatchStretchPic(m, x, y, 32, 32, 0, 0, 1, 1, 0xFFFFFFFF);
      }
      R_EndBatchSurface();
      state.PauseTiming();
      R_GetWindowSwapChain(0)->Present(0, 0);
      state.ResumeTiming();
    }
    pictures += PICTURES;
  }
  state.counters["ns_per_picture"] =
      benchmark::Counter(double(pictures), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(int64_t(pictures));
  ShimD3D_SetCallLog(true);
  release(s);
  R_UnlockGfxContext();
  TestStopRenderDevice();
}

void BM_RunsOf100(benchmark::State& state) { run(state, 100, true); }
void BM_RunsOf8(benchmark::State& state) { run(state, 8, true); }
void BM_RunsOf100LogOff(benchmark::State& state) { run(state, 100, false); }
void BM_RunsOf8LogOff(benchmark::State& state) { run(state, 8, false); }
BENCHMARK(BM_RunsOf100)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RunsOf8)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RunsOf100LogOff)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RunsOf8LogOff)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
