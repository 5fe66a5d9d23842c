// Drawing 2,048 world marks (two triangles and four points each) whose
// vertices are already in the vertex cache: each frame copies them into
// the frame's mapped mark buffer (on the recording device) and writes
// their indices and surfaces. The aim is under
// 1 ms a frame.
#include <benchmark/benchmark.h>

#include "effects/marks/fx_marks.h"
#include "effects/marks/fx_marks_draw.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/frame/rb_cmdbuf.h"
#include "renderer/back/model/r_dynamic_buffer.h"
#include "renderer/back/model/r_marks.h"
#include "renderer/r_backend.h"
#include "support/renderer/test_render_device.h"

namespace {

uint32_t markVertexCount() {
  return R_GetRecordMeshForWrite(R_GetCommandListIndex(), R_MARK_MESH_SLOT)->vertexBuffer.used / R_MARK_VERT_BYTES;
}

void BM_DrawWorldMarksFromCache(benchmark::State& state) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  TestStartRenderDevice();
  FX_InitMarksSystem(0);
  FxMarksSystem* s = FX_GetMarksSystem(0);
  static uint8_t material[64];
  const float axis[3] = {0, 1, 0};
  const float white[4] = {1, 1, 1, 1};
  for (uint32_t i = 0; i < FX_MARKS_LIMIT; ++i) {
    const float origin[3] = {float(i % 64) * 10.0f, float(i / 64) * 10.0f, 0};
    FxMarkPoint points[4];
    for (int k = 0; k < 4; ++k)
      points[k] = FxMarkPoint{{origin[0] + float(k & 1), origin[1] + float(k >> 1), 0}, {0, 0}, {0, 0, 1}};
    FxMarkTri tris[2]{};
    tris[0].indices[0] = 0, tris[0].indices[1] = 1, tris[0].indices[2] = 2;
    tris[1].indices[0] = 2, tris[1].indices[1] = 1, tris[1].indices[2] = 3;
    tris[0].context.lightingHandle = tris[1].context.lightingHandle = i & 7;
    FX_AllocAndLinkMark(0, 2, 4, reinterpret_cast<const Material*>(material), 0, 0, 0, tris, points, origin, 4.0f,
                        axis, white, 0);
  }
  if (s->allocedMarkCount != FX_MARKS_LIMIT) state.SkipWithError("the marks were not all made");
  R_ResetFrameMarks(R_GetCommandListIndex());
  FX_GenerateWorldMarkVerts(nullptr);  // fills the cache
  for (auto _ : state) {
    R_ResetFrameMarks(R_GetCommandListIndex());
    FX_GenerateWorldMarkVerts(nullptr);
    benchmark::DoNotOptimize(markVertexCount());
  }
  if (markVertexCount() != 4 * FX_MARKS_LIMIT) state.SkipWithError("not every mark was drawn");
  R_ResetFrameMarks(R_GetCommandListIndex());
  TestStopRenderDevice();
  state.SetItemsProcessed(state.iterations() * FX_MARKS_LIMIT);
}
BENCHMARK(BM_DrawWorldMarksFromCache)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
