// 500 reactive models of 8 bones evaluated against a full block: 15 sphere
// effectors (the first few touching the models) and 4 helicopters. Target
// under 1 ms for the 500.
// Run a Release build: ./q7_renderer_reactive_motion_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <vector>

#include "renderer/front/r_reactive_motion.h"

namespace {

// Times 500 calls of R_EvalReactiveModel per iteration, which share one model description and
// differ only in their matrix and output slot. The wind, sphere and helicopter block is set and
// the reactive frame begun once, before the loop, so neither is in the figure.
void BM_EvalReactiveModels500x8(benchmark::State& state) {
  ReactiveMotionBlock b{};
  b.windDir[0] = 0.6f, b.windDir[2] = 0.8f;
  b.windStrength = 1.0f;
  b.windAreaScale = b.windAmplitudeScale = 1.0f;
  b.windTime = 12.5f;
  b.velocityTailScale = 2.0f;
  b.effectorStrengthScale = 50.0f;
  b.sphereCount = 15;
  for (uint32_t e = 0; e < 15; ++e) {
    // Spheres stand at x = 0, 40 and so on to 560, while the models reach x = 2994, so most models
    // lie beyond the last sphere.
    b.spheres[e][0] = 40.0f * float(e);
    b.spheres[e][1] = 10.0f;
    b.spheres[e][2] = 20.0f;
    b.spheres[e][3] = 40.0f;
    b.spheres[e][4] = 1.0f;
    b.spheres[e][7] = 0.5f;
  }
  b.helicopterCount = 4;
  for (uint32_t h = 0; h < 4; ++h) {
    b.helicopters[h][0] = 300.0f * float(h);
    b.helicopters[h][2] = 500.0f;
    b.helicopters[h][3] = 800.0f;
    for (int k = 4; k < 8; ++k) b.helicopters[h][k] = 5.0f;
  }
  R_SetReactiveMotionBlock(&b);
  R_BeginReactiveFrame();
  constexpr uint32_t MODELS = 500, BONES = 8;
  std::vector<float> rest(4 * BONES);
  // Four floats a bone, matching restStride; bone 3 rests at z = 24.
  for (uint32_t i = 0; i < BONES; ++i) rest[4 * i + 2] = 8.0f * float(i);
  RReactiveModelData model{};
  model.boneCount = BONES;
  model.restPositions = rest.data();
  model.restStride = 4;
  model.factors[0] = model.factors[1] = model.factors[2] = model.factors[3] = 1.0f;
  model.extent[0] = model.extent[1] = model.extent[2] = 30.0f;
  std::vector<float> matrices(MODELS * 16, 0.0f);
  for (uint32_t m = 0; m < MODELS; ++m) {
    // Sixteen floats a model, with the translation from element 12: model 10 stands at x = 60, y =
    // 3.
    float* mat = &matrices[16 * m];
    mat[0] = mat[5] = mat[10] = 1.0f;
    mat[12] = 6.0f * float(m);  // a row of models along x through the effectors
    mat[13] = float(m % 7);
  }
  // The slot size is in bytes and the vector holds floats, hence the division by 4 here and in the
  // output index.
  std::vector<float> out(MODELS * R_REACTIVE_SLOT_BYTES / 4);
  for (auto _ : state) {
    for (uint32_t m = 0; m < MODELS; ++m)
      R_EvalReactiveModel(&model, reinterpret_cast<const float (*)[4]>(&matrices[16 * m]), 1.0f, BONES,
                          &out[m * R_REACTIVE_SLOT_BYTES / 4]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  R_ShutdownReactiveMotion();
}
BENCHMARK(BM_EvalReactiveModels500x8)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
