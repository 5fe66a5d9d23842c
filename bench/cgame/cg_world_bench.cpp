// The client's collision world: 1000 box entities linked into the tree over
// a floor of 4096 x 4096 units; a point trace through them (world pass and
// the tree walk), a box trace, and the area query of a 512-unit box.
// Run a Release build: ./cgame_world_bench --benchmark_min_time=1s
#include <benchmark/benchmark.h>

#include "bgame_test_env.h"
#include "cgame/cg_public.h"
#include "cgame/cg_world.h"

namespace {

constexpr int32_t ENTITIES = 1000;

struct TreeWorld {
  TestMapBuilder map;
  TreeWorld() {
    BgTest_StartEngine();
    map.addFloor(0.0f, -2048.0f, -2048.0f, 2048.0f, 2048.0f);
    map.install();
    // A grid of actors 128 units apart.
    for (int32_t i = 0; i < ENTITIES; ++i) {
      ClientEntity* cent = CG_GetEntity(100 + i);
      cent->inUse = 1;
      cent->currentState.eType = ET_ACTOR;
      cent->currentState.modelWord = 16u | 1u << 8 | 104u << 16;
      cent->lerpOrigin[0] = -2000.0f + 128.0f * float(i % 32);
      cent->lerpOrigin[1] = -2000.0f + 128.0f * float(i / 32);
      CG_LinkEntityForCollision(0, 100 + i);
    }
  }
};

TreeWorld& world() {
  static TreeWorld w;
  return w;
}

void BM_PointTraceThroughTree(benchmark::State& state) {
  world();
  const float start[3] = {-1500.0f, -1400.0f, 40.0f}, end[3] = {-900.0f, -1100.0f, 30.0f};
  TraceResult r;
  for (auto _ : state) {
    CG_Trace(&r, start, end, nullptr, int32_t(ENTITYNUM_NONE), 0xFFFFFFFFu);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PointTraceThroughTree);

// The world pass alone, for the share of the tree walk above.
void BM_PointTraceWorldOnly(benchmark::State& state) {
  world();
  const float start[3] = {-1500.0f, -1400.0f, 40.0f}, end[3] = {-900.0f, -1100.0f, 30.0f};
  TraceResult r;
  for (auto _ : state) {
    CG_TraceWorld(&r, start, end, nullptr, 0xFFFFFFFFu, nullptr);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PointTraceWorldOnly);

void BM_BoxTraceThroughTree(benchmark::State& state) {
  world();
  const float start[3] = {-1500.0f, -1400.0f, 40.0f}, end[3] = {-900.0f, -1100.0f, 30.0f};
  const bounds box = {{0.0f, 0.0f, 0.0f}, {8.0f, 8.0f, 8.0f}};
  TraceResult r;
  for (auto _ : state) {
    CG_Trace(&r, start, end, &box, int32_t(ENTITYNUM_NONE), 0xFFFFFFFFu);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_BoxTraceThroughTree);

void BM_AreaEntities512(benchmark::State& state) {
  world();
  const float centre[3] = {-700.0f, -700.0f, 36.0f}, half[3] = {256.0f, 256.0f, 256.0f};
  uint16_t list[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(CG_AreaEntities(centre, half, list, 64, 0xFFFFFFFFu));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AreaEntities512);

}  // namespace

BENCHMARK_MAIN();
