// Trajectory evaluation: position and velocity of every trajectory type
// with a velocity rule, at times before, inside and after the duration.
// Run a Release build: ./bgame_trajectory_bench --benchmark_min_time=1s
#include <benchmark/benchmark.h>

#include "bgame/bg_trajectory.h"

namespace {

constexpr uint32_t TYPES[] = {TR_STATIONARY, TR_INTERPOLATE, TR_LINEAR,   TR_LINEAR_STOP,
                              TR_SINE,       TR_GRAVITY,     TR_GRAVITY_FIXED, TR_ACCELERATE,
                              TR_DECELERATE, TR_LINEAR_LATE, TR_GRAVITY_LATE,  TR_FIXED};
constexpr int32_t TIMES[] = {500, 1200, 1700, 4000};

Trajectory make(uint32_t type) {
  Trajectory tr{};
  tr.trType = type;
  tr.trTime = 1000;
  tr.trDuration = 1500;
  tr.trBase[0] = 10.0f, tr.trBase[1] = -20.0f, tr.trBase[2] = 300.0f;
  tr.trDelta[0] = 120.0f, tr.trDelta[1] = 40.0f, tr.trDelta[2] = 250.0f;
  return tr;
}

// One evaluation of the position per item.
void BM_EvaluatePosition(benchmark::State& state) {
  const Trajectory tr = make(static_cast<uint32_t>(state.range(0)));
  float out[3];
  int64_t n = 0;
  for (auto _ : state) {
    BG_EvaluateTrajectory(&tr, TIMES[n++ & 3], out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

// Position and velocity together (what an interpolated entity asks), per
// type, counted as two evaluations.
void BM_EvaluatePositionAndVelocity(benchmark::State& state) {
  const Trajectory tr = make(static_cast<uint32_t>(state.range(0)));
  float pos[3], vel[3];
  int64_t n = 0;
  for (auto _ : state) {
    const int32_t time = TIMES[n++ & 3];
    BG_EvaluateTrajectory(&tr, time, pos);
    BG_EvaluateTrajectoryDelta(&tr, time, vel);
    benchmark::DoNotOptimize(pos);
    benchmark::DoNotOptimize(vel);
  }
  state.SetItemsProcessed(2 * state.iterations());
}

// A mix of every type, as a frame's entities would be.
void BM_EvaluateMixedTypes(benchmark::State& state) {
  Trajectory trs[sizeof(TYPES) / sizeof(TYPES[0])];
  for (size_t i = 0; i < sizeof(TYPES) / sizeof(TYPES[0]); ++i) trs[i] = make(TYPES[i]);
  float pos[3], vel[3];
  int64_t n = 0;
  for (auto _ : state) {
    const Trajectory& tr = trs[n % 12];
    const int32_t time = TIMES[(n / 12) & 3];
    ++n;
    BG_EvaluateTrajectory(&tr, time, pos);
    BG_EvaluateTrajectoryDelta(&tr, time, vel);
    benchmark::DoNotOptimize(pos);
    benchmark::DoNotOptimize(vel);
  }
  state.SetItemsProcessed(2 * state.iterations());
}

void allTypes(benchmark::internal::Benchmark* b) {
  for (uint32_t type : TYPES) b->Arg(type);
}

BENCHMARK(BM_EvaluatePosition)->Apply(allTypes);
BENCHMARK(BM_EvaluatePositionAndVelocity)->Apply(allTypes);
BENCHMARK(BM_EvaluateMixedTypes);

}  // namespace

BENCHMARK_MAIN();
