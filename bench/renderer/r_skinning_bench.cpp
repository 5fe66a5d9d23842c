// The bone transforms skinning computes per model (inverse base x pose as a
// 3 x 4 matrix and its dual quaternion, for 120 bones; target under 10 us),
// the same through the GPU queue's record walk, and blend shapes applied on
// the processor to 8,000 vertices by 4 shapes that each move every vertex
// (target under 150 us; also with shapes of 2,000 vertices each).
// Run a Release build: ./q7_renderer_skinning_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "renderer/back/model/r_skinning.h"
#include "renderer/back/model/skinning_fixture.h"

namespace {

constexpr int32_t BONES = 120;
constexpr int32_t VERTS = 8000;
constexpr int32_t SHAPES = 4;

struct Poses {
  std::vector<float> base, pose;
  Poses() : base(8 * BONES), pose(8 * BONES) {
    std::mt19937 rng(1);
    for (int32_t b = 0; b < BONES; ++b) TestRandomPose(rng, &base[8 * b]), TestRandomPose(rng, &pose[8 * b]);
  }
};

void BM_BoneMatricesAndDualQuats(benchmark::State& state) {
  const Poses p;
  alignas(16) RSkinBoneMatrix m[BONES];
  alignas(16) RSkinBoneDualQuat dq[BONES];
  for (auto _ : state) {
    for (int32_t b = 0; b < BONES; ++b) {
      R_BoneSkinMatrix(&p.base[8 * b], &p.pose[8 * b], &m[b]);
      R_BoneSkinDualQuat(m[b], &dq[b]);
    }
    benchmark::DoNotOptimize(m);
    benchmark::DoNotOptimize(dq);
  }
}
BENCHMARK(BM_BoneMatricesAndDualQuats)->Unit(benchmark::kMicrosecond);

void BM_QueueGpuSkinning120Bones(benchmark::State& state) {
  const Poses p;
  TestSkinSurface s;
  s.setCounts({1}, 1);
  s.blend = {0};
  s.finish();
  TestRecordList list;
  list.skinned(0, p.base.data(), 0, BONES, s.surface());
  uint32_t mask[8];
  std::fill(mask, mask + 8, 0xFFFFFFFFu);
  auto compute = std::make_unique<TestComputeList>();
  for (auto _ : state) {
    compute->used = 0;
    compute->records.clear();
    R_ResetSkinningFrame();
    benchmark::DoNotOptimize(
        R_QueueGpuSkinning(compute->sink(), list.bytes.data(), p.pose.data(), mask, list.count, nullptr, false));
  }
}
BENCHMARK(BM_QueueGpuSkinning120Bones)->Unit(benchmark::kMicrosecond);

void BM_ApplyBlendShapesCpu(benchmark::State& state) {
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> u(-0.1f, 0.1f);
  TestSkinSurface s;
  s.setCounts({uint16_t(VERTS)}, VERTS);
  s.blend.assign(VERTS, 0);
  for (SkinnedVertex& v : s.verts) {
    const float n[3] = {0.0f, 0.0f, 1.0f}, t[3] = {1.0f, 0.0f, 0.0f};
    v.normal = R_PackDirection(n);
    v.tangent = R_PackDirection(t);
  }
  s.shapes.resize(SHAPES);
  s.shapeVerts.resize(SHAPES);
  // Each shape moves every `step`-th vertex, from its own first one.
  const int32_t step = int32_t(state.range(0));
  for (int32_t i = 0; i < SHAPES; ++i) {
    for (int32_t v = i % step; v < VERTS; v += step)
      s.shapeVerts[i].push_back({uint32_t(v), {u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}, 0});
    s.shapes[i].vertCount = int32_t(s.shapeVerts[i].size());
  }
  s.finish();
  const float weights[SHAPES] = {0.2f, 0.4f, 0.6f, 0.8f};
  std::vector<SkinnedVertex> out(VERTS);
  for (auto _ : state) {
    R_ApplyBlendShapesCpu(s.surface(), s.verts.data(), weights, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
// 1: every shape moves all 8,000 vertices; 4: each moves 2,000.
BENCHMARK(BM_ApplyBlendShapesCpu)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
