// A frame's 6,144 impact marks reserved and registered from 8 threads,
// each taking the mark write phase in turn for 768 marks of 4 vertices and
// 6 indices, then the world list put in draw order (the target is under
// 1 ms for the whole).
// Run a Release build: ./q7_renderer_marks_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win/sys_threads.h"
#include "renderer/back/model/r_marks.h"
#include "renderer/r_backend.h"
#include "support/renderer/test_render_device.h"

namespace {

constexpr int32_t THREADS = 8;
constexpr uint32_t MARKS_PER_THREAD = R_MARK_MAX_SURFS / THREADS;

struct Engine {
  Engine() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    TestStartRenderDevice("320x240");
  }
};

void addMarks(int32_t thread) {
  uint32_t done = 0;
  while (done < MARKS_PER_THREAD) {
    if (!R_BeginMarkMeshes()) {
      std::this_thread::yield();
      continue;
    }
    // A batch of marks per phase, as an effects job writes its share.
    for (uint32_t i = 0; i < 64 && done < MARKS_PER_THREAD; ++i, ++done) {
      uint16_t first = 0;
      uint16_t* indices = nullptr;
      if (!R_ReserveMarkVertsAndIndices(4, &first, 6, &indices)) break;
      const uint16_t quad[6] = {uint16_t(first + 3), first, uint16_t(first + 2), uint16_t(first + 2), first,
                                uint16_t(first + 1)};
      for (int32_t k = 0; k < 6; ++k) indices[k] = quad[k];
      const GfxMarkDesc desc{1, 0, uint16_t(thread), 0, done};
      R_AddMarkSurface(nullptr, &desc, indices, 6);
    }
    R_EndMarkMeshes();
  }
}

void BM_MarksFromEightThreadsThenSorted(benchmark::State& state) {
  static Engine engine;
  std::vector<GfxMarkSurface> out(R_MARK_MAX_SURFS);
  for (auto _ : state) {
    R_ResetFrameMarks(R_GetCommandListIndex());
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < THREADS; ++t) threads.emplace_back(addMarks, t);
    for (std::thread& t : threads) t.join();
    GfxSortedMarks sorted{out.data(), 0};
    R_SortWorldMarks(&sorted, R_MARK_MAX_SURFS);
    benchmark::DoNotOptimize(sorted.count);
    if (sorted.count != R_MARK_MAX_SURFS) state.SkipWithError("marks were lost");
  }
  state.SetItemsProcessed(state.iterations() * R_MARK_MAX_SURFS);
}
BENCHMARK(BM_MarksFromEightThreadsThenSorted)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The sort alone.
void BM_SortWorldMarks(benchmark::State& state) {
  std::vector<GfxMarkSurface> in(R_MARK_MAX_SURFS), out(R_MARK_MAX_SURFS);
  for (uint32_t i = 0; i < R_MARK_MAX_SURFS; ++i)
    in[i].packed = uint64_t((i * 2654435761u) % 8192) << R_MARK_PACKED_MATERIAL_SHIFT;
  for (auto _ : state) {
    R_SortMarkRecords(in.data(), R_MARK_MAX_SURFS, 2000, 4000, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SortWorldMarks)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
