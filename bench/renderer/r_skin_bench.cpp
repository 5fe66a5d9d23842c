// CPU skinning of one surface of 50,000 vertices: 60 % with one bone, the
// rest spread over two to four bones; target under 1 ms per surface (20 ns
// a vertex). The vertex rate is reported as items per second.
// Run a Release build: ./q7_renderer_skin_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "renderer/front/r_skin.h"

namespace {

constexpr int32_t VERTICES = 50000;
constexpr int32_t BONES = 64;

// The surface borrows its blend stream from the blend vector beside it, so a copied Fixture would
// still point into the original's storage.
struct Fixture {
  std::vector<SkinnedVertex> in, out;
  std::vector<uint16_t> blend;
  std::vector<RSkinBoneMatrix> mats;
  std::vector<RSkinBoneDualQuat> dqs;
  RSkinSurface surface{};

  Fixture() {
    std::mt19937 rng(50000);
    std::uniform_real_distribution<float> pos(-30.0f, 30.0f);
    std::normal_distribution<float> g;
    mats.resize(BONES);
    dqs.resize(BONES);
    for (int32_t b = 0; b < BONES; ++b) {
      // Four normal deviates scaled to unit length give a rotation with no preferred direction.
      float q[4] = {g(rng), g(rng), g(rng), g(rng)};
      const float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
      for (float& c : q) c /= l;
      const float x = q[0], y = q[1], z = q[2], w = q[3];
      // Each row is the image of one axis, for row vectors multiplied from the left. A quarter
      // turn about z has z = w = 0.7071, which makes the first row {0, 1, 0}: x turns into y. The
      // quaternion below must describe this same rotation, not its inverse.
      const float rows[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                                {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                                {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
      const float t[3] = {pos(rng), pos(rng), pos(rng)};
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) mats[b].rows[r][c] = rows[r][c];
      for (int c = 0; c < 3; ++c) mats[b].rows[3][c] = t[c];
      for (int c = 0; c < 4; ++c) dqs[b].real[c] = q[c];
      // The dual part is half the product of the translation, taken as a pure quaternion, and the
      // rotation, which means rotate first and then translate, as the matrix does. With no
      // rotation (w = 1) and t = {2, 0, 0} it comes to {1, 0, 0, 0}.
      dqs[b].dual[0] = 0.5f * (t[0] * w + t[1] * z - t[2] * y);
      dqs[b].dual[1] = 0.5f * (t[1] * w + t[2] * x - t[0] * z);
      dqs[b].dual[2] = 0.5f * (t[2] * w + t[0] * y - t[1] * x);
      dqs[b].dual[3] = -0.5f * (t[0] * x + t[1] * y + t[2] * z);
    }
    // 50,000 vertices split into 30,000 with one bone and 6,666, 6,666 and 6,668 with two, three
    // and four; the last group takes the division's remainder. The counts are 16-bit signed, so
    // VERTICES above 54,613 would push the first one past 32,767.
    const int32_t one = VERTICES * 6 / 10;
    const int32_t rest = VERTICES - one;
    surface.vertCounts[0] = static_cast<int16_t>(one);
    surface.vertCounts[1] = static_cast<int16_t>(rest / 3);
    surface.vertCounts[2] = static_cast<int16_t>(rest / 3);
    surface.vertCounts[3] = static_cast<int16_t>(rest - 2 * (rest / 3));
    // Vertices are grouped by bone count, and a vertex with b + 1 bones takes 1 + 2b stream
    // entries: its first bone, then a bone and weight pair for each further one.
    for (int32_t b = 0; b < 4; ++b)
      for (int32_t v = 0; v < surface.vertCounts[b]; ++v) {
        // Bones are stored as the index times 64, so the highest, 63, is written as 4032.
        blend.push_back(static_cast<uint16_t>((rng() % BONES) * 64));
        for (int32_t k = 1; k <= b; ++k) {
          blend.push_back(static_cast<uint16_t>((rng() % BONES) * 64));
          // The first bone has no stored weight. Three further weights of at most 16,383 add up to
          // 49,149, below 65,536, so a share is left for it.
          blend.push_back(static_cast<uint16_t>(rng() % (65536 / 4)));
        }
      }
    // Taken only after the last push_back, since a growing vector moves its storage and would
    // leave this pointer dangling.
    surface.blendData = blend.data();
    in.resize(VERTICES);
    out.resize(VERTICES);
    for (SkinnedVertex& v : in) {
      v = SkinnedVertex{{pos(rng), pos(rng), pos(rng)}, 7u, {1u, 2u}, static_cast<uint32_t>(rng()),
                        static_cast<uint32_t>(rng())};
    }
  }
};

void BM_SkinSurfaceVertices50k(benchmark::State& state) {
  // Google Benchmark may call this function several times while it settles the iteration count;
  // the static builds the vertices just once.
  static Fixture f;
  for (auto _ : state) {
    R_SkinSurfaceVertices(f.in.data(), f.surface, f.mats.data(), f.dqs.data(), f.out.data());
    benchmark::DoNotOptimize(f.out.data());
    benchmark::ClobberMemory();
  }
  // Vertices per second; nanoseconds per vertex = 1e9 / items_per_second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * VERTICES);
}
BENCHMARK(BM_SkinSurfaceVertices50k)->Unit(benchmark::kMicrosecond);

// The two halves alone: the one-bone vertices and the blended ones.
void BM_SkinOneBoneRun(benchmark::State& state) {
  static Fixture f;
  const int32_t count = f.surface.vertCounts[0];
  for (auto _ : state) {
    // The one-bone group comes first in both arrays, so neither the vertices nor the stream needs
    // an offset.
    R_SkinVerts1(f.in.data(), f.blend.data(), count, f.mats.data(), f.dqs.data(), f.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_SkinOneBoneRun)->Unit(benchmark::kMicrosecond);

void BM_SkinBlendedRuns(benchmark::State& state) {
  static Fixture f;
  RSkinSurface blended = f.surface;
  blended.vertCounts[0] = 0;
  // One-bone vertices take one stream entry each, so the same 30,000 skips them here and in the
  // vertex array below. The two offsets must move together, or vertices would be blended with
  // their neighbours' bones.
  blended.blendData = f.blend.data() + f.surface.vertCounts[0];
  const int32_t count = R_SkinSurfaceVertexCount(blended);
  const SkinnedVertex* in = f.in.data() + f.surface.vertCounts[0];
  for (auto _ : state) {
    R_SkinSurfaceVertices(in, blended, f.mats.data(), f.dqs.data(), f.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_SkinBlendedRuns)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
