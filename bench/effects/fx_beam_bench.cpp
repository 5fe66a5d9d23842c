// The frame's beams at their limit: 48 rounded beams of 32 segments (33
// rings of 17 vertices each) built across the view into the emissive
// code-mesh buffer. The aim is under 500 µs. 48 such tubes need 147,456
// indices, more than the emissive buffer's 98,304: the beams are built in
// two lists of 24, each into an emptied buffer, and both are timed.
#include <benchmark/benchmark.h>

#include <cstring>

#include "effects/fx_beam.h"
#include "effects/fx_system.h"
#include "fx_draw_support.h"
#include "renderer/r_fx_standin.h"

namespace {

void BM_FortyEightRoundedBeams(benchmark::State& state) {
  alignas(16) static unsigned char material[512];
  static FxBeamList lists[2];
  for (int32_t i = 0; i < FX_BEAM_LIMIT; ++i) {
    FxBeamList& list = lists[i % 2];
    list.count = FX_BEAM_LIMIT / 2;
    FxBeam& b = list.beams[i / 2];
    b = FxBeam{};
    b.kind = FX_BEAM_KIND_BEAM;
    const float y = float(i) - 24.0f;
    const float start[3] = {40.0f, y, -10.0f}, end[3] = {400.0f, y * 4.0f, 30.0f};
    std::memcpy(b.start, start, sizeof(start));
    std::memcpy(b.end, end, sizeof(end));
    for (int32_t k = 0; k < 2; ++k)
      for (int32_t c = 0; c < 4; ++c) b.colors[k][c] = 0.5f + 0.25f * float(k);
    b.width = 1.0f;
    b.endWidth = 3.0f;
    b.texOffset = 0.1f;
    b.material = reinterpret_cast<const Material*>(material);
    b.segmentCount = 32;
    b.rounded = 1;
  }
  const FxCamera camera = FxTest_CameraAlongX();
  int32_t drawn = 0;
  int32_t vertices = 0;
  for (auto _ : state) {
    drawn = vertices = 0;
    for (const FxBeamList& list : lists) {
      state.PauseTiming();
      R_FxStandInResetCodeMesh();
      CodeMeshBuffer* buffer = nullptr;
      R_LockCodeMeshBuffer(2, R_CODE_MESH_EMISSIVE, &buffer);
      state.ResumeTiming();
      drawn += FX_DrawBeams(buffer, &list, &camera);
      benchmark::DoNotOptimize(drawn);
      state.PauseTiming();
      R_UnlockCodeMeshBuffer(buffer);
      vertices += R_FxStandInCodeMesh(R_CODE_MESH_EMISSIVE).vertexCount;
      state.ResumeTiming();
    }
  }
  state.counters["beams"] = double(drawn);
  state.counters["vertices"] = double(vertices);
  R_FxStandInResetCodeMesh();
}
BENCHMARK(BM_FortyEightRoundedBeams)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
