// Traces through a generated map of 10,000 brushes and about 100,000 terrain
// triangles: rays, box sweeps (a cube, whose capsule is a sphere) and capsule
// sweeps (a player-sized box), each as long random sweeps across the map and
// as short player-movement sweeps near the ground, plus position tests,
// sight traces (with and without their blocker hints) and point contents.
// Run a Release build: ./collision_trace_bench --benchmark_min_time=1s
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "collision/cm_public.h"
#include "test_map_builder.h"

namespace {

constexpr float MAP_HALF = 4096.0f;
constexpr int GRID = 224;  // terrain cells per side: 2 * 224 * 224 = 100,352 triangles
constexpr int BRUSHES = 10000;
constexpr int TRACE_COUNT = 8192;

struct Rng {
  uint32_t state;
  float next(float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(state >> 8) / float(1u << 24);
  }
};

float terrainHeight(float x, float y) {
  return 96.0f * std::sin(x * 0.0011f) * std::cos(y * 0.0013f) + 24.0f * std::sin((x + y) * 0.007f);
}

struct Sweep {
  float start[3], end[3];
};

struct BenchMap {
  TestMapBuilder builder;
  std::vector<Sweep> longSweeps, shortSweeps;

  BenchMap() {
    CmTest_StartEngine();
    Rng rng{2024};
    // Terrain in patches of 8 x 8 cells, with walkable edges.
    constexpr float CELL = 2.0f * MAP_HALF / float(GRID);
    const uint16_t ground = builder.addMaterial("ground", 0x1, TEST_CONTENTS_SOLID);
    for (int pi = 0; pi < GRID; pi += 8)
      for (int pj = 0; pj < GRID; pj += 8) {
        builder.beginPatch(ground);
        for (int i = pi; i < std::min(GRID, pi + 8); ++i)
          for (int j = pj; j < std::min(GRID, pj + 8); ++j) {
            const float x0 = -MAP_HALF + CELL * float(i), y0 = -MAP_HALF + CELL * float(j);
            const float x1 = x0 + CELL, y1 = y0 + CELL;
            const float p0[3] = {x0, y0, terrainHeight(x0, y0)}, p1[3] = {x1, y0, terrainHeight(x1, y0)};
            const float p2[3] = {x1, y1, terrainHeight(x1, y1)}, p3[3] = {x0, y1, terrainHeight(x0, y1)};
            builder.addQuad(p0, p1, p2, p3, TEST_EDGE_AB | TEST_EDGE_AC | TEST_EDGE_BC);
          }
      }
    // Crates, walls and ramps standing on the terrain.
    for (int b = 0; b < BRUSHES; ++b) {
      const float x = rng.next(-MAP_HALF + 64.0f, MAP_HALF - 64.0f), y = rng.next(-MAP_HALF + 64.0f, MAP_HALF - 64.0f);
      const float z = terrainHeight(x, y) - 16.0f;
      const float sx = rng.next(8.0f, 48.0f), sy = rng.next(8.0f, 48.0f), sz = rng.next(16.0f, 160.0f);
      const float mins[3] = {x - sx, y - sy, z}, maxs[3] = {x + sx, y + sy, z + sz};
      if (b % 5 == 0) {
        const float n[3] = {-0.5f, 0.0f, 0.8660254f};
        builder.addCutBox(mins, maxs, {{{n[0], n[1], n[2]}, n[0] * mins[0] + n[2] * (z + sz * 0.5f)}});
      } else {
        builder.addBox(mins, maxs);
      }
    }
    builder.install();
    for (int i = 0; i < TRACE_COUNT; ++i) {
      Sweep s;
      for (int k = 0; k < 2; ++k) {
        s.start[k] = rng.next(-MAP_HALF, MAP_HALF);
        s.end[k] = s.start[k] + rng.next(-1024.0f, 1024.0f);
      }
      s.start[2] = terrainHeight(s.start[0], s.start[1]) + rng.next(40.0f, 400.0f);
      s.end[2] = terrainHeight(s.end[0], s.end[1]) + rng.next(-100.0f, 300.0f);
      longSweeps.push_back(s);
      Sweep m;
      m.start[0] = rng.next(-MAP_HALF, MAP_HALF);
      m.start[1] = rng.next(-MAP_HALF, MAP_HALF);
      m.start[2] = terrainHeight(m.start[0], m.start[1]) + 40.0f;
      const float a = rng.next(0.0f, 6.2831853f);
      m.end[0] = m.start[0] + 32.0f * std::cos(a);
      m.end[1] = m.start[1] + 32.0f * std::sin(a);
      m.end[2] = m.start[2] - rng.next(0.0f, 24.0f);
      shortSweeps.push_back(m);
    }
    std::printf("map: %u brushes, %u triangles, %u partitions, %u nodes, %u leafs\n", builder.brushCount(),
                builder.triangleCount(), builder.partitionCount(), builder.nodeCount(), builder.leafCount());
  }
};

BenchMap& benchMap() {
  static BenchMap* map = new BenchMap;
  return *map;
}

const CmBounds RAY = {};
const CmBounds CUBE = {{0.0f, 0.0f, 0.0f}, {8.0f, 8.0f, 8.0f}};
const CmBounds PLAYER = {{0.0f, 0.0f, 0.0f}, {15.0f, 15.0f, 36.0f}};

void traceSet(benchmark::State& state, const std::vector<Sweep>& sweeps, const CmBounds& box, bool positionTest) {
  size_t i = 0;
  int64_t hits = 0;
  for (auto _ : state) {
    const Sweep& s = sweeps[i++ % sweeps.size()];
    TraceResult r;
    CM_BoxTrace(&r, s.start, positionTest ? s.start : s.end, &box, TEST_CONTENTS_SOLID, nullptr);
    hits += r.fraction < 1.0f || r.startSolid;
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["hit%"] = benchmark::Counter(100.0 * double(hits) / double(state.iterations()));
}

void BM_RayLong(benchmark::State& state) { traceSet(state, benchMap().longSweeps, RAY, false); }
void BM_BoxSweepLong(benchmark::State& state) { traceSet(state, benchMap().longSweeps, CUBE, false); }
void BM_CapsuleSweepLong(benchmark::State& state) { traceSet(state, benchMap().longSweeps, PLAYER, false); }
void BM_RayShort(benchmark::State& state) { traceSet(state, benchMap().shortSweeps, RAY, false); }
void BM_BoxSweepShort(benchmark::State& state) { traceSet(state, benchMap().shortSweeps, CUBE, false); }
void BM_CapsuleSweepShort(benchmark::State& state) { traceSet(state, benchMap().shortSweeps, PLAYER, false); }
void BM_CapsulePositionTest(benchmark::State& state) { traceSet(state, benchMap().shortSweeps, PLAYER, true); }

// Sight traces over the same sweeps: the first blocker is enough; "hinted"
// passes each sweep's blocker from the previous round back as its hint.
void sightSet(benchmark::State& state, const std::vector<Sweep>& sweeps, const CmBounds& box, bool hinted) {
  std::vector<uint32_t> hints(sweeps.size(), 0);
  size_t i = 0;
  int64_t blocked = 0;
  for (auto _ : state) {
    const size_t k = i++ % sweeps.size();
    const Sweep& s = sweeps[k];
    const uint32_t id = CM_BoxSightTrace(hinted ? hints[k] : 0, s.start, s.end, &box, 0, TEST_CONTENTS_SOLID, nullptr);
    hints[k] = id;
    blocked += id != 0;
    benchmark::DoNotOptimize(id);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["blocked%"] = benchmark::Counter(100.0 * double(blocked) / double(state.iterations()));
}

void BM_SightRayLong(benchmark::State& state) { sightSet(state, benchMap().longSweeps, RAY, false); }
void BM_SightRayLongHinted(benchmark::State& state) { sightSet(state, benchMap().longSweeps, RAY, true); }
void BM_SightCapsuleLong(benchmark::State& state) { sightSet(state, benchMap().longSweeps, PLAYER, false); }
void BM_SightCapsuleLongHinted(benchmark::State& state) { sightSet(state, benchMap().longSweeps, PLAYER, true); }
void BM_SightRayShort(benchmark::State& state) { sightSet(state, benchMap().shortSweeps, RAY, false); }

void BM_PointContents(benchmark::State& state) {
  const std::vector<Sweep>& sweeps = benchMap().longSweeps;
  size_t i = 0;
  for (auto _ : state) {
    const uint32_t c = CM_PointContents(0, sweeps[i++ % sweeps.size()].end);
    benchmark::DoNotOptimize(c);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RayLong);
BENCHMARK(BM_BoxSweepLong);
BENCHMARK(BM_CapsuleSweepLong);
BENCHMARK(BM_RayShort);
BENCHMARK(BM_BoxSweepShort);
BENCHMARK(BM_CapsuleSweepShort);
BENCHMARK(BM_CapsulePositionTest);
BENCHMARK(BM_SightRayLong);
BENCHMARK(BM_SightRayLongHinted);
BENCHMARK(BM_SightCapsuleLong);
BENCHMARK(BM_SightCapsuleLongHinted);
BENCHMARK(BM_SightRayShort);
BENCHMARK(BM_PointContents);

}  // namespace

BENCHMARK_MAIN();
