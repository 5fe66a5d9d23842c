// The sun's per-frame partition set-up for three partitions (target under
// 30 us), and 100,000 light-set lookups in a table of 30,000 records, the
// numbers in shuffled order (target under 2 ms), in a table that repeats
// collections and in one whose collections are distinct.
// Run a Release build: ./q7_renderer_sun_shadow_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "renderer/front/r_light_sets.h"
#include "renderer/front/r_sun_shadow.h"
#include "renderer/front/r_world.h"

namespace {

SunShadowInputs inputs() {
  SunShadowInputs in{};
  in.partitions = 3;
  in.mapSize = 1024;
  in.rows = 3;
  in.usedSize = 1024;
  in.scale = 1.0f;
  in.nearSampleSize = 0.25f;
  in.depthNear = -4000.0f;
  in.depthFar = 4000.0f;
  const float d[3] = {0.3f, -0.5f, 0.8124f};
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (int32_t k = 0; k < 3; ++k) in.sunDir[k] = d[k] / len;
  const float axis[3][3] = {{0.8f, 0.6f, 0}, {-0.6f, 0.8f, 0}, {0, 0, 1}};
  std::memcpy(in.axis, axis, sizeof(axis));
  in.eye[0] = 123.4f;
  in.eye[1] = -56.7f;
  in.eye[2] = 64.0f;
  in.tanHalfFovX = 1.0f;
  in.tanHalfFovY = 0.5625f;
  in.zNear = 4.0f;
  in.shadowDistance = 2000.0f;
  in.frameSampleSize = 0.25f;
  return in;
}

void BM_SetupSunShadowPartitions3(benchmark::State& state) {
  SunShadowInputs in = inputs();
  SunShadowSetup setup;
  float x = 0.0f;
  for (auto _ : state) {
    in.eye[0] = 123.4f + x;  // a moving eye, so nothing is the same twice
    x = x > 100.0f ? 0.0f : x + 0.37f;
    R_ComputeSunShadowPartitions(in, &setup);
    benchmark::DoNotOptimize(setup.part[2].planeCount);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SetupSunShadowPartitions3)->Unit(benchmark::kMicrosecond);

struct LightSetQuery {
  int32_t count;
  uint16_t lights[4];
};

// 100,000 lookups of records drawn from the table, the numbers shuffled.
void runLookups(benchmark::State& state, std::vector<GfxLightSet>& sets, std::mt19937& rng) {
  constexpr uint32_t LOOKUPS = 100000;
  GfxWorldFront world{};
  world.lightSets = sets.data();
  world.lightSetCount = static_cast<uint32_t>(sets.size());
  R_SetWorld(&world);
  R_BuildLightSetIndex();
  std::vector<LightSetQuery> queries(LOOKUPS);
  for (LightSetQuery& q : queries) {
    const GfxLightSet& s = sets[1 + rng() % (sets.size() - 1)];
    q.count = s.count;
    std::copy(s.lights, s.lights + 4, q.lights);
    std::shuffle(q.lights, q.lights + q.count, rng);
  }
  for (auto _ : state) {
    uint32_t found = 0;
    for (const LightSetQuery& q : queries) found += R_FindLightSet(q.count, q.lights) != 0;
    benchmark::DoNotOptimize(found);
  }
  R_SetWorld(nullptr);
}

// A table that names the same few thousand collections many times over.
void BM_FindLightSet100k(benchmark::State& state) {
  constexpr uint32_t RECORDS = 30000;
  std::vector<GfxLightSet> sets(RECORDS);
  std::mt19937 rng(121);
  for (uint32_t r = 1; r < RECORDS; ++r) {
    GfxLightSet& s = sets[r];
    s.count = static_cast<uint8_t>(1 + r % 4);
    uint16_t base = static_cast<uint16_t>(1 + (r * 7) % 1800);
    for (int32_t k = 0; k < s.count; ++k) s.lights[k] = static_cast<uint16_t>(base + 37 * k + (r / 1800));
  }
  runLookups(state, sets, rng);
}
BENCHMARK(BM_FindLightSet100k)->Unit(benchmark::kMillisecond);

// As a map's table is: 30,000 records, (almost) each its own collection of
// primary lights.
void BM_FindLightSet100kDistinct(benchmark::State& state) {
  constexpr uint32_t RECORDS = 30000;
  std::vector<GfxLightSet> sets(RECORDS);
  std::mt19937 rng(122);
  for (uint32_t r = 1; r < RECORDS; ++r) {
    GfxLightSet& s = sets[r];
    s.count = static_cast<uint8_t>(1 + r % 4);
    for (int32_t k = 0; k < s.count; ++k) s.lights[k] = static_cast<uint16_t>(rng() % R_MAX_PRIMARY_LIGHTS);
    std::sort(s.lights, s.lights + s.count);
  }
  runLookups(state, sets, rng);
}
BENCHMARK(BM_FindLightSet100kDistinct)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
