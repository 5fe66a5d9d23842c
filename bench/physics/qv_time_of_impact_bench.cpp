// Time of impact as the continuous stage runs it: a fast sphere, box and
// cylinder each swept past a resting box over one step, turning as they go,
// on a ring of starting placements so that some pairs hit and some miss.
// Run a Release build: ./q7_physics_time_of_impact_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cmath>

#include "physics/library/qv_polytope_builders.h"
#include "physics/library/qv_sphere.h"
#include "physics/library/qv_time_of_impact.h"

namespace {

constexpr int32_t SWEEPS = 256;

struct Scene {
  qvPolytopeData boxData, cylinderData, groundData;
  qvPolytope box, cylinder, ground;
  qvSphere sphere;
  qvSweep sweeps[SWEEPS];
  qvSweep still;

  Scene() {
    qvPolytopeData_Init(&boxData);
    qvPolytopeData_Init(&cylinderData);
    qvPolytopeData_Init(&groundData);
    qvPolytopeData_SetBoxIdentity(&boxData, qvVec_Set(4, 2, 1));
    qvPolytopeData_SetCylinder(&cylinderData, qvVec_Set(0, 0, -3), qvVec_Set(0, 0, 3), 1.5f);
    qvPolytopeData_SetBoxIdentity(&groundData, qvVec_Set(40, 40, 4));
    qvPolytope_Set(&box, &boxData, qvTransform_Identity(), 1.0f, nullptr, true);
    qvPolytope_Set(&cylinder, &cylinderData, qvTransform_Identity(), 1.0f, nullptr, true);
    qvPolytope_Set(&ground, &groundData, qvTransform_Identity(), 1.0f, nullptr, true);
    qvSphere_Set(&sphere, qvVec_Zero(), 1.5f);
    const qvVec identity = qvVec_Set(0, 0, 0, 1);
    still = {qvVec_Zero(), identity, qvVec_Zero(), qvVec_Zero(), identity, qvVec_Zero()};
    // Falling from 30 above to 30 below the ground's top while drifting
    // sideways, one step of a body moving at about 3600 units per second;
    // every third one levels out above the ground and misses.
    for (int32_t i = 0; i < SWEEPS; ++i) {
      const float t = 6.2831855f * static_cast<float>(i) / SWEEPS;
      const qvVec from = qvVec_Set(45.0f * std::cos(t), 45.0f * std::sin(t), 34.0f);
      const qvVec to = qvVec_Set(30.0f * std::cos(t + 0.4f), 30.0f * std::sin(t + 0.4f), i % 3 ? -26.0f : 12.0f);
      const float h = 0.3f * std::sin(3 * t);
      const qvVec q0 = qvVec_Set(0, std::sin(h), 0, std::cos(h));
      const qvVec q1 = qvVec_Set(std::sin(h), 0, 0, std::cos(h));
      sweeps[i] = {to, q1, qvVec_Zero(), from, q0, qvVec_Zero()};
    }
  }
  ~Scene() {
    qvPolytopeData_Clear(&boxData);
    qvPolytopeData_Clear(&cylinderData);
    qvPolytopeData_Clear(&groundData);
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void run(benchmark::State& state, const qvShape* moving) {
  qvTOIInput in;
  qvDistanceProxy_Set(&in.proxyA, &scene().ground);
  qvDistanceProxy_Set(&in.proxyB, moving);
  in.sweepA = scene().still;
  int32_t i = 0;
  uint64_t iterations = 0, hits = 0;
  for (auto _ : state) {
    in.cache = qvSimplexCache_Empty();
    in.sweepB = scene().sweeps[i];
    qvTOIOutput out;
    qvTimeOfImpact(&out, in);
    iterations += static_cast<uint64_t>(out.iterations);
    hits += out.state == QV_TOI_TOUCHING;
    benchmark::DoNotOptimize(out.t);
    i = (i + 1) % SWEEPS;
  }
  state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["iterations"] = benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kAvgIterations);
  state.counters["hit_ratio"] = benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}

void BM_SphereOnGround(benchmark::State& s) { run(s, &scene().sphere); }
void BM_BoxOnGround(benchmark::State& s) { run(s, &scene().box); }
void BM_CylinderOnGround(benchmark::State& s) { run(s, &scene().cylinder); }

BENCHMARK(BM_SphereOnGround);
BENCHMARK(BM_BoxOnGround);
BENCHMARK(BM_CylinderOnGround);

}  // namespace

BENCHMARK_MAIN();
