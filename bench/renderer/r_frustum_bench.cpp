// The outline hull of a clipped portal: 64 points, target under 2 us per
// hull (the copy of the points, which the hull moves in place, included).
// Run a Release build: ./q7_renderer_frustum_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>

#include "renderer/front/r_frustum.h"

namespace {

// Half the points on a circle (the outline), half inside it, shuffled.
void MakePoints(float (*points)[2]) {
  std::mt19937 rng(64);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int32_t i = 0; i < CONVEX_HULL_MAX_POINTS; ++i) {
    const float a = 6.2831855f * unit(rng);
    const float r = (i & 1) ? 100.0f : 100.0f * std::sqrt(unit(rng)) * 0.95f;
    points[i][0] = 500.0f + r * std::cos(a);
    points[i][1] = -300.0f + r * std::sin(a);
  }
}

void BM_ConvexHull2D64(benchmark::State& state) {
  float source[CONVEX_HULL_MAX_POINTS][2];
  MakePoints(source);
  float points[CONVEX_HULL_MAX_POINTS][2];
  float hull[CONVEX_HULL_MAX_POINTS][2];
  for (auto _ : state) {
    std::memcpy(points, source, sizeof(points));
    benchmark::DoNotOptimize(points);
    benchmark::DoNotOptimize(ConvexHull2D(points, CONVEX_HULL_MAX_POINTS, hull));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ConvexHull2D64);

}  // namespace

BENCHMARK_MAIN();
