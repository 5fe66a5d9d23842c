// The distance query as contact generation runs it: sphere against hull and
// hull against hull, each from an empty cache and from the cache the previous
// query of the same pair left, over a ring of placements that keeps the
// shapes apart and turning.
// Run a Release build: ./q7_physics_distance_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cmath>

#include "physics/library/qv_distance.h"
#include "physics/library/qv_polytope.h"
#include "physics/library/qv_polytope_builders.h"
#include "physics/library/qv_sphere.h"

namespace {

// Times qvDistance between a shape fixed at the identity transform and a second one stepped round
// a ring of placements. The benchmarks share one set of shapes and placements, which run() only
// reads. run() feeds each result's cache into the next query or passes an empty one instead, so
// the cached and uncached form of a pair differ only in that input.
constexpr int32_t PLACEMENTS = 256;

struct Hulls {
  qvPolytopeData boxData, cylinderData;
  qvPolytope box, cylinder;
  qvSphere sphere;
  qvTransform placements[PLACEMENTS];

  Hulls() {
    qvPolytopeData_Init(&boxData);
    qvPolytopeData_Init(&cylinderData);
    qvPolytopeData_SetBoxIdentity(&boxData, qvVec_Set(8, 4, 2));
    qvPolytopeData_SetCylinder(&cylinderData, qvVec_Set(0, 0, -6), qvVec_Set(0, 0, 6), 3.0f);
    qvPolytope_Set(&box, &boxData, qvTransform_Identity(), 1.0f, nullptr, true);
    qvPolytope_Set(&cylinder, &cylinderData, qvTransform_Identity(), 1.0f, nullptr, true);
    qvSphere_Set(&sphere, qvVec_Zero(), 2.0f);
    // Successive placements move a little, as a body does between steps.
    for (int32_t i = 0; i < PLACEMENTS; ++i) {
      // The ring's radius of 22 exceeds the reach of two boxes corner to corner, 2 * sqrt(64 + 16
      // + 4) = 18.3. The quaternion turns by t about the unit axis (0.6, 0, 0.8): i = 64 gives h =
      // pi/4, so (0.42, 0, 0.57, 0.71) at (0, 22, -3). Towards i = 255 its w nears -1, the same
      // rotation as w = 1 at i = 0, so the wrap is a small move too.
      const float t = 6.2831855f * static_cast<float>(i) / PLACEMENTS;
      const float h = 0.5f * t;
      placements[i] = {qvVec_Set(std::sin(h) * 0.6f, 0.0f, std::sin(h) * 0.8f, std::cos(h)),
                       qvVec_Set(22.0f * std::cos(t), 22.0f * std::sin(t), 3.0f * std::sin(3 * t))};
    }
  }
  ~Hulls() {
    qvPolytopeData_Clear(&boxData);
    qvPolytopeData_Clear(&cylinderData);
  }
};

Hulls& hulls() {
  // Built on the first call, which comes while run()'s arguments are formed, so construction stays
  // out of the timed loop.
  static Hulls h;
  return h;
}

void run(benchmark::State& state, const qvShape* a, const qvShape* b, bool useCache) {
  qvDistanceInput in;
  qvDistanceProxy_Set(&in.proxyA, a);
  qvDistanceProxy_Set(&in.proxyB, b);
  in.transformA = qvTransform_Identity();
  in.useRadii = 1;
  qvSimplexCache cache = qvSimplexCache_Empty();
  int32_t i = 0;
  uint64_t iterations = 0;
  for (auto _ : state) {
    in.transformB = hulls().placements[i];
    // Even with useCache the first query of a run is cold, as cache starts empty.
    in.cache = useCache ? cache : qvSimplexCache_Empty();
    qvDistanceOutput out;
    qvDistance(&out, in);
    cache = out.cache;
    iterations += out.iterations;
    benchmark::DoNotOptimize(out.distance);
    i = (i + 1) % PLACEMENTS;
  }
  state.counters["simplex_iterations"] =
      benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kAvgIterations);
}

void BM_SphereBox(benchmark::State& s) { run(s, &hulls().box, &hulls().sphere, false); }
void BM_SphereBoxCached(benchmark::State& s) { run(s, &hulls().box, &hulls().sphere, true); }
void BM_SphereCylinder(benchmark::State& s) { run(s, &hulls().cylinder, &hulls().sphere, false); }
void BM_SphereCylinderCached(benchmark::State& s) { run(s, &hulls().cylinder, &hulls().sphere, true); }
// One box serves as both shapes; only transformB sets them apart.
void BM_BoxBox(benchmark::State& s) { run(s, &hulls().box, &hulls().box, false); }
void BM_BoxBoxCached(benchmark::State& s) { run(s, &hulls().box, &hulls().box, true); }
void BM_CylinderCylinder(benchmark::State& s) { run(s, &hulls().cylinder, &hulls().cylinder, false); }
void BM_CylinderCylinderCached(benchmark::State& s) { run(s, &hulls().cylinder, &hulls().cylinder, true); }

BENCHMARK(BM_SphereBox);
BENCHMARK(BM_SphereBoxCached);
BENCHMARK(BM_SphereCylinder);
BENCHMARK(BM_SphereCylinderCached);
BENCHMARK(BM_BoxBox);
BENCHMARK(BM_BoxBoxCached);
BENCHMARK(BM_CylinderCylinder);
BENCHMARK(BM_CylinderCylinderCached);

}  // namespace

BENCHMARK_MAIN();
