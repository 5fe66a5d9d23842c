// A full translucent code-mesh buffer: 8,832 quads of 32 materials written
// through one claim and sorted into their view list, once by material
// (depth sorting off) and once by key with random depth values (target:
// under 500 us each).
// Run a Release build: ./q7_renderer_codemesh_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "renderer/back/draw/r_pass_records.h"
#include "renderer/front/r_codemesh.h"
#include "renderer/front/r_drawsurf.h"

namespace {

alignas(16) GfxMaterialRecord g_materials[32];
// The index is the pointer's distance from the start of g_materials, 0 to 31: &g_materials[5]
// gives 5. It holds only for pointers into that array, as all those in writeAndSort are.
uint32_t sortedIndexOf(const Material* m) {
  return uint32_t(reinterpret_cast<const GfxMaterialRecord*>(m) - g_materials);
}

void writeAndSort(benchmark::State& state, bool depthSort) {
  RCodeMeshTestControls controls{};
  controls.sortedIndexOf = sortedIndexOf;
  R_SetCodeMeshTestControls(&controls);
  R_SetDepthSortState(depthSort, 25000.0f);
  // A fixed seed gives both benchmarks the same depths and materials, so their times differ by the
  // sort and not by the input.
  std::mt19937 random(8832);
  std::vector<uint16_t> depth(R_CODE_MESH_TRANS_SURFS);
  std::vector<const Material*> material(R_CODE_MESH_TRANS_SURFS);
  for (uint32_t i = 0; i < R_CODE_MESH_TRANS_SURFS; ++i) {
    depth[i] = uint16_t(random());
    material[i] = reinterpret_cast<const Material*>(&g_materials[random() % 32]);
  }
  static GfxCodeMeshSurf out[R_CODE_MESH_TRANS_SURFS];
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const float color[4] = {1, 1, 1, 1};
  for (auto _ : state) {
    // Every iteration claims and fills the translucent buffer again, so each needs a frame of its
    // own.
    R_BeginCodeMeshFrame();
    CodeMeshBuffer* b = nullptr;
    if (!R_LockCodeMeshBuffer(1, R_CODE_MESH_TRANSLUCENT, &b)) {
      state.SkipWithError("no claim");
      break;
    }
    for (uint32_t i = 0; i < R_CODE_MESH_TRANS_SURFS; ++i) {
      CodeMeshReservation r{};
      // A quad takes 4 vertices and 6 indices, two triangles. A refused reservation ends the fill,
      // and what was written so far is still unlocked and sorted.
      if (!R_ReserveCodeMeshSpace(&r, b, 4, 6, 0)) break;
      const float origin[3] = {float(i), 0, 0};
      R_AddCodeMeshQuad(b, r.baseVertex, r.firstVertex, r.indices, origin, axis, 2, 2, 0, 0, 1, 1, color,
                        material[i]);
      // Must follow the add, which makes the new quad the last surface. The depth goes into bits
      // 48 to 63 and leaves the lower ones as they were: 0x1234 adds 0x1234000000000000. Both
      // modes do this, so the fill costs them the same.
      b->surfaces[b->surfCount - 1].sortKey |= uint64_t(depth[i]) << 48;
    }
    R_UnlockCodeMeshBuffer(b);
    GfxCodeMeshList list{out, 0, R_CODE_MESH_TRANS_SURFS};
    R_SortCodeMeshSurfs(&list, R_CODE_MESH_TRANSLUCENT);
    benchmark::DoNotOptimize(list.count);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * R_CODE_MESH_TRANS_SURFS);
  // controls lives on this stack frame, so the pointer to it is withdrawn before returning, also
  // after a failed claim.
  R_SetCodeMeshTestControls(nullptr);
  R_BeginCodeMeshFrame();
}

void BM_CodeMeshQuadsByMaterial(benchmark::State& state) { writeAndSort(state, false); }
void BM_CodeMeshQuadsDepthSorted(benchmark::State& state) { writeAndSort(state, true); }
BENCHMARK(BM_CodeMeshQuadsByMaterial)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CodeMeshQuadsDepthSorted)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
