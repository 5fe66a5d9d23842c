// The material sort over 8,000 loaded materials of 40 technique sets with
// varied pixel and vertex shaders, sort bytes and stable literal
// arguments (the tests' small pool behind the asset hooks). Target: under
// 30 ms a sort.
// Run a Release build: ./q7_renderer_material_sort_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "renderer/back/material/material_fixture.h"

namespace {

void BM_SortMaterials(benchmark::State& state) {
  MaterialFixturePool pool;
  static float literals[64][4];
  for (int i = 0; i < 64; ++i) literals[i][0] = float(i % 7), literals[i][2] = float(i % 5);
  std::vector<TechSet*> sets;
  for (int s = 0; s < 40; ++s) {
    TechSet* set = pool.techSet("set_" + std::to_string(s));
    std::vector<ShaderArgument> args(2);
    args[0].kind = SHADER_ARG_CODE_CONST;
    args[0].u.codeConst.id = uint16_t(s % 3);
    args[1].kind = SHADER_ARG_LITERAL_CONST;
    args[1].dest = uint16_t(s % 4);
    args[1].u.literal = literals[s];
    for (int slot : {0, 9, 13})
      set->techniques[slot] = pool.technique(uint16_t((s & 1) << 2), uint32_t(1 + s % 11), uint32_t(1 + s % 6), args);
    sets.push_back(set);
  }
  for (int i = 0; i < 8000; ++i) {
    Material* m = pool.material("mat_" + std::to_string(i * 7919 % 8000), uint8_t(i % 12 == 0 ? '<' : i % 9),
                                sets[size_t(i % 40)]);
    m->flags = uint8_t(i % 3 == 0 ? 0x08 : 0);
  }
  for (auto _ : state) R_SortMaterialsNow();
  state.counters["sorted"] = double(R_GetSortedMaterialCount());
}
BENCHMARK(BM_SortMaterials)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
