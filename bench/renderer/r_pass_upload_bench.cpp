// 100,000 draws of a 4-pass technique, each pass with 24 arguments (4 per
// primitive, 4 per object, 16 stable: constants, a literal, code and
// material textures and samplers), through the calling order of every draw
// path on the recording device's immediate context: set-up, layout, the
// three uploads, the draw. BM_TwoObjectConstantsChangePerDraw changes two
// per-object constants every draw; BM_NothingChanges changes nothing, and
// counts the Maps issued after the first draw (expected 0). The upload
// cost per draw is ns_per_draw less that of the same run without uploads;
// target under 150 ns (the uploads of the four passes).
// The UploadsOnly runs time the three uploads alone: each pass is made
// current by its field (what the set-up's first step does) and nothing
// else is called, so that the figure is the uploads' and the Maps they
// issue, without the set-up and the draw; StableOnly times the stable
// upload alone. The Maps are the recording device's: its Map and Unmap
// are in every figure, and with its call log on (the runs not named
// LogOff) it also writes each Map and Unmap into the frame's call log.
// Those figures come from separate runs, so that the code of the two loops
// lies apart and their difference moves with where it lies.
// BM_UploadCostInDrawLoop measures it in one loop instead: each frame of
// draws is drawn twice in turn, once with the uploads and once without
// (which first alternates), both timed, and upload_ns_per_draw is the
// difference per draw; the same with the call log off.
// Run a Release build: ./q7_renderer_pass_upload_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_pass.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/draw/r_slots.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_vertex_formats.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_state_objects.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

constexpr uint16_t ZONE = 2;
constexpr uint32_t TECH_TYPE = 3;
constexpr uint32_t PASSES = 4;
constexpr uint32_t DRAWS = 100000;
constexpr uint32_t DRAWS_PER_FRAME = 5000;

ShaderArgument codeConst(uint16_t dest, uint16_t id, uint8_t rows) {
  ShaderArgument a{};
  a.kind = SHADER_ARG_CODE_CONST;
  a.stageMask = SHADER_STAGE_VERTEX | SHADER_STAGE_PIXEL;
  a.dest = dest;
  a.u.codeConst = {id, 0, rows};
  return a;
}
ShaderArgument slotArg(uint8_t kind, uint16_t dest, uint32_t id) {
  ShaderArgument a{};
  a.kind = kind;
  a.stageMask = SHADER_STAGE_PIXEL;
  a.dest = dest;
  a.u.codeId = id;
  return a;
}

struct Scene {
  alignas(16) uint8_t techniqueBytes[sizeof(GfxTechnique) + PASSES * sizeof(GfxTechniquePass)] = {};
  GfxTechnique* technique = reinterpret_cast<GfxTechnique*>(techniqueBytes);
  GfxTechniqueSet set{};
  GfxMaterialRecord material{};
  GfxStateBits stateBits[PASSES] = {};
  GfxShaderRecord vs{}, ps{};
  GfxVertexDeclRecord decl{};
  GfxMaterialTexture textures[4] = {};
  std::vector<ShaderArgument> args;
  void* handles[3][1] = {};
  ID3D11DepthStencilState* depthStencil[R_STENCIL_MODE_COUNT] = {};
  ID3D11BlendState* blend = nullptr;
  GfxStateSet states{};
  ID3D11Buffer* indices = nullptr;
  ID3D11Buffer* vertices = nullptr;
  std::unique_ptr<GfxSourceState> source = std::make_unique<GfxSourceState>();
  GfxDeviceState* device = nullptr;
};

void build(Scene& s) {
  static const uint8_t code[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ID3D11Device* d = R_GetCreatedDevice();
  ID3D11VertexShader* v = nullptr;
  ID3D11PixelShader* p = nullptr;
  d->CreateVertexShader(code, sizeof(code), nullptr, &v);
  d->CreatePixelShader(code, sizeof(code), nullptr, &p);
  s.vs = {"vs_bench", v, code, sizeof(code), 0};
  s.ps = {"ps_bench", p, nullptr, 0, 0};
  s.decl.inputCount = 1;
  R_CreateInputLayoutsForShader(s.decl.inputs, 1, s.decl.layouts, &s.vs);
  for (ID3D11DepthStencilState*& x : s.depthStencil) x = R_CreateDepthStencilState(0, 1);
  D3D11_BLEND_DESC desc;
  const uint32_t opaque[3] = {0x0F000000, 0x0F000000, 0x0F000000};
  R_BlendDescFromBits(&desc, opaque);
  d->CreateBlendState(&desc, &s.blend);
  s.states = {s.depthStencil, R_STENCIL_MODE_COUNT, &s.blend, 1};
  R_SetStateSets(&s.states, 1);
  const uint32_t sizes[1] = {512};
  for (int32_t k = 0; k < 3; ++k) R_CreateZoneStatesKind(ZONE, s.handles[k], sizes, 1, k);
  // Images of the device's own targets (the built-in images come with zones).
  GfxImage* images[4] = {R_GetRenderTarget(R_RENDERTARGET_SCENE)->image,
                         R_GetRenderTarget(R_RENDERTARGET_FLOAT_Z)->image,
                         R_GetRenderTarget(R_RENDERTARGET_POST_EFFECT_0)->image,
                         R_GetRenderTarget(R_RENDERTARGET_POST_EFFECT_1)->image};
  for (uint32_t i = 0; i < 4; ++i) s.textures[i] = {100 + i, 0x08, {0, 0}, 2, {images[i]}};
  // Per primitive: the world-view-projection rows.
  for (uint16_t r = 0; r < 4; ++r) {
    ShaderArgument a = codeConst(uint16_t(r), CONST_SRC_CODE_WORLD_VIEW_PROJECTION_MATRIX0, 1);
    a.u.codeConst.firstRow = uint8_t(r);
    s.args.push_back(a);
  }
  // Per object: four constants, two of which change per draw.
  for (uint16_t i = 0; i < 4; ++i) s.args.push_back(codeConst(i, uint16_t(CONST_SRC_CODE_LIGHT_POSITION + i), 1));
  // Stable: 8 constants, a material constant (in the material's buffers),
  // 3 code textures, 2 material textures, 2 samplers. (A literal would
  // write every draw.)
  for (uint16_t i = 0; i < 8; ++i) s.args.push_back(codeConst(i, uint16_t(CONST_SRC_CODE_FOG + i), 1));
  ShaderArgument materialConst{};
  materialConst.kind = SHADER_ARG_MATERIAL_CONST;
  s.args.push_back(materialConst);
  for (uint16_t i = 0; i < 3; ++i) s.args.push_back(slotArg(SHADER_ARG_CODE_TEXTURE, i, TEXTURE_SRC_CODE_BLACK + i));
  for (uint16_t i = 0; i < 2; ++i) {
    ShaderArgument a = slotArg(SHADER_ARG_MATERIAL_TEXTURE, uint16_t(4 + i), 0);
    a.u.nameHash = 100 + i;
    s.args.push_back(a);
  }
  s.args.push_back(slotArg(SHADER_ARG_CODE_SAMPLER, 0, TEXTURE_SRC_CODE_BLACK));
  ShaderArgument sampler = slotArg(SHADER_ARG_MATERIAL_SAMPLER, 1, 0);
  sampler.u.nameHash = 101;
  s.args.push_back(sampler);
  s.technique->name = "bench";
  s.technique->passCount = PASSES;
  for (uint32_t i = 0; i < PASSES; ++i) {
    GfxTechniquePass& pass = s.technique->passes[i];
    pass.vertexShader = &s.vs;
    pass.vertexDecl = &s.decl;
    pass.pixelShader = &s.ps;
    pass.argCounts[0] = 4, pass.argCounts[1] = 4, pass.argCounts[2] = 16;
    for (uint32_t c = 0; c < 3; ++c) pass.bufferSizes[c] = 512;
    pass.bufferGroup = ZONE;
    pass.args = s.args.data();
    s.stateBits[i].words[3] = s.stateBits[i].words[4] = s.stateBits[i].words[5] = 0x0F000000;
  }
  s.set.techniques[TECH_TYPE] = s.technique;
  s.material.name = "bench";
  s.material.techniqueSet = &s.set;
  s.material.stateBits = s.stateBits;
  s.material.stateBitsCount = PASSES;
  s.material.textures = s.textures;
  s.material.textureCount = 4;
  R_InitSourceState(s.source.get(), R_GetCodeInputTemplate(), false);
  for (uint32_t i = 0; i < 3; ++i) R_SetCodeImageTexture(s.source.get(), TEXTURE_SRC_CODE_BLACK + i, images[i], 0x62);
  s.device = R_GetImmediateDeviceState();
  s.device->context = R_GetCreatedContext();
  R_ResetDeviceState(s.device);
  s.device->material = reinterpret_cast<const Material*>(&s.material);
  s.device->techniqueType = TECH_TYPE;
  s.device->technique = s.technique;
  s.device->vertexFormat = 0;
  // A mesh and a topology: a draw without them is refused by the device
  // (and its complaint would be measured with every draw).
  static const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
  static const uint8_t corners[4 * 32] = {};
  const D3D11_BUFFER_DESC indexDesc{sizeof(quad), D3D11_USAGE_IMMUTABLE, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
  const D3D11_SUBRESOURCE_DATA indexData{quad, 0, 0};
  d->CreateBuffer(&indexDesc, &indexData, &s.indices);
  const D3D11_BUFFER_DESC vertexDesc{sizeof(corners), D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  const D3D11_SUBRESOURCE_DATA vertexData{corners, 0, 0};
  d->CreateBuffer(&vertexDesc, &vertexData, &s.vertices);
  const GfxMeshBuffers mesh{s.indices, s.vertices, 32};
  R_SetMeshBuffers(s.device, &mesh);
  R_SetPrimitiveTopology(s.device, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

void release(Scene& s) {
  R_ReleaseInputLayouts(s.decl.layouts);
  R_ResetDeviceState(s.device);
  R_SetStateSets(nullptr, 0);
  for (ID3D11DepthStencilState* x : s.depthStencil) x->Release();
  s.blend->Release();
  s.vs.object->Release();
  s.ps.object->Release();
  s.indices->Release();
  s.vertices->Release();
  R_ReleaseZoneRenderStates(ZONE);
}

uint32_t mapsIn(const ShimD3DFrame& frame) {
  uint32_t n = 0;
  for (const ShimD3DCallRecord& r : frame.calls) n += r.op == SHIM_D3D_OP_MAP;
  return n;
}

enum class Calls { ALL, NO_UPLOADS, UPLOADS_ONLY, STABLE_ONLY, PAIRED };

void run(benchmark::State& state, bool change, Calls calls, bool log = true) {
  const bool paired = calls == Calls::PAIRED;
  const bool drawing = calls == Calls::ALL || calls == Calls::NO_UPLOADS || paired;
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  TestStartRenderDevice();
  R_InitCodeInputs();
  ShimD3D_SetFramesKept(1);
  R_LockGfxContext();
  Scene s;
  build(s);
  ShimD3D_SetCallLog(log);
  const GfxDrawContext c{s.source.get(), s.device};
  const GfxDrawPrimArgs prims{2, 0, 0};
  uint64_t draws = 0, mapsAfterFirst = 0;
  bool first = true;
  const uint64_t errorsBefore = ShimD3D_ErrorCount();
  // One frame of draws from draw number n on.
  auto drawFrame = [&](uint32_t n, bool uploads) {
    for (uint32_t i = 0; i < DRAWS_PER_FRAME; ++i) {
      if (change) {
        const float x = float(n + i);
        R_SetCodeConstant(s.source.get(), CONST_SRC_CODE_LIGHT_POSITION, x, 0, 0, 1);
        R_SetCodeConstant(s.source.get(), CONST_SRC_CODE_LIGHT_DIFFUSE, 0, x, 0, 1);
      }
      for (uint32_t p = 0; p < PASSES; ++p) {
        if (drawing || first) {
          R_SetupPass(c, p);
          R_SetVertexShaderAndLayout(s.device);
        } else {
          s.device->pass = &s.technique->passes[p];
          s.device->passIndex = p;
        }
        if (uploads) {
          R_UploadStableArgs(c);
          if (calls != Calls::STABLE_ONLY) {
            R_UploadPerObjectArgs(c);
            R_UploadPerPrimArgs(c);
          }
        }
        if (drawing) R_DrawIndexedPrims(s.device, &prims);
      }
      if (first) {
        // The first draw's uploads close a frame of their own.
        R_GetWindowSwapChain(0)->Present(0, 0);
        first = false;
      }
    }
  };
  // Closing the frame and reading its calls back to count the Maps is the
  // benchmark's own bookkeeping, not the draws': not timed.
  auto closeFrame = [&](bool uploads) {
    state.PauseTiming();
    R_GetWindowSwapChain(0)->Present(0, 0);
    ShimD3DFrame frame;
    ShimD3D_LastFrame(&frame);
    if (uploads) mapsAfterFirst += mapsIn(frame);
    state.ResumeTiming();
  };
  // Paired: the time of the frames drawn with and without the uploads.
  using Clock = std::chrono::steady_clock;
  Clock::duration with{}, without{};
  uint32_t frames = 0;
  for (auto _ : state) {
    for (uint32_t n = 0; n < DRAWS; n += DRAWS_PER_FRAME, ++frames) {
      if (!paired) {
        drawFrame(n, calls != Calls::NO_UPLOADS);
        closeFrame(calls != Calls::NO_UPLOADS);
      } else {
        for (uint32_t turn = 0; turn < 2; ++turn) {
          const bool uploads = ((turn + frames) & 1) == 0;
          const Clock::time_point start = Clock::now();
          drawFrame(n, uploads);
          (uploads ? with : without) += Clock::now() - start;
          closeFrame(uploads);
        }
      }
      draws += DRAWS_PER_FRAME;
    }
  }
  if (paired) {
    const double perDraw = 1e9 / double(draws);
    state.counters["ns_per_draw"] = std::chrono::duration<double>(with).count() * perDraw;
    state.counters["ns_per_draw_without_uploads"] = std::chrono::duration<double>(without).count() * perDraw;
    state.counters["upload_ns_per_draw"] = std::chrono::duration<double>(with - without).count() * perDraw;
  } else {
    state.counters["ns_per_draw"] =
        benchmark::Counter(double(draws), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }
  state.counters["maps_per_draw"] = double(mapsAfterFirst) / double(draws);
  state.counters["maps_after_first_draw"] = double(mapsAfterFirst);
  // Calls the device refused while measuring (expected 0).
  state.counters["device_errors"] = double(ShimD3D_ErrorCount() - errorsBefore);
  state.SetItemsProcessed(int64_t(draws));
  ShimD3D_SetCallLog(true);
  release(s);
  R_UnlockGfxContext();
  TestStopRenderDevice();
}

// The upload cost is the difference to the same draws without uploads.
void BM_TwoObjectConstantsChangePerDraw(benchmark::State& state) { run(state, true, Calls::ALL); }
void BM_TwoObjectConstantsChangePerDrawNoUploads(benchmark::State& state) { run(state, true, Calls::NO_UPLOADS); }
void BM_NothingChanges(benchmark::State& state) { run(state, false, Calls::ALL); }
// The same with the device's call log off: what recording the calls adds
// (no Maps can be counted).
void BM_TwoObjectConstantsChangePerDrawLogOff(benchmark::State& state) { run(state, true, Calls::ALL, false); }
void BM_TwoObjectConstantsChangePerDrawNoUploadsLogOff(benchmark::State& state) {
  run(state, true, Calls::NO_UPLOADS, false);
}
// The difference in one loop.
void BM_UploadCostInDrawLoop(benchmark::State& state) { run(state, true, Calls::PAIRED); }
void BM_UploadCostInDrawLoopLogOff(benchmark::State& state) { run(state, true, Calls::PAIRED, false); }
// The uploads alone.
void BM_UploadsOnlyTwoObjectConstantsChange(benchmark::State& state) { run(state, true, Calls::UPLOADS_ONLY); }
void BM_UploadsOnlyTwoObjectConstantsChangeLogOff(benchmark::State& state) {
  run(state, true, Calls::UPLOADS_ONLY, false);
}
void BM_UploadsOnlyNothingChanges(benchmark::State& state) { run(state, false, Calls::UPLOADS_ONLY); }
void BM_StableOnlyNothingChanges(benchmark::State& state) { run(state, false, Calls::STABLE_ONLY); }
BENCHMARK(BM_TwoObjectConstantsChangePerDraw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TwoObjectConstantsChangePerDrawNoUploads)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NothingChanges)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TwoObjectConstantsChangePerDrawLogOff)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TwoObjectConstantsChangePerDrawNoUploadsLogOff)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UploadCostInDrawLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UploadCostInDrawLoopLogOff)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UploadsOnlyTwoObjectConstantsChange)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UploadsOnlyTwoObjectConstantsChangeLogOff)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UploadsOnlyNothingChanges)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StableOnlyNothingChanges)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
