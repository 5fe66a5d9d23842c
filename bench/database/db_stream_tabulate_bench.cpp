// One frame's stream tabulation over a level-sized scene: 2000 streamable
// materials of four images each (8000 images) and 500 models of eight
// materials each, every model reported at a distance; then the scheduler's
// quantising, candidate build and batch choice over the same parts.
#include <benchmark/benchmark.h>

#include <vector>

#include "database/db_file.h"
#include "database/db_image_stream.h"
#include "database/db_stream_priority.h"
#include "database/db_stream_sched.h"

namespace {

constexpr uint32_t MATERIALS = 2000;
constexpr uint32_t MODELS = 500;
constexpr uint32_t IMAGES_PER_MATERIAL = 4;
constexpr uint32_t MATERIALS_PER_MODEL = 8;

struct Scene {
  std::vector<uint16_t> imageLists;
  std::vector<ModelStreamMaterial> modelMaterials;
  XZoneFile files[4]{};

  Scene() : imageLists(MATERIALS * IMAGES_PER_MATERIAL * 2), modelMaterials(MODELS * MATERIALS_PER_MODEL) {
    DB_ResetImageStreamTables();
    DB_StreamInit();
    DB_StreamInitTabulation();
    DBStreamTables* t = DB_GetStreamTables();
    for (uint32_t m = 0; m < MATERIALS; ++m) {
      MaterialStreamInfo& info = t->materials[m];
      uint16_t* list = &imageLists[m * IMAGES_PER_MATERIAL * 2];
      for (uint32_t k = 0; k < IMAGES_PER_MATERIAL; ++k) {
        const uint32_t image = m * IMAGES_PER_MATERIAL + k;
        list[k] = list[k + IMAGES_PER_MATERIAL] = static_cast<uint16_t>(image);
        t->diagonal[image] = static_cast<float>(256 << (k % 3));
        for (int32_t l = 0; l < STREAM_PART_LEVELS; ++l)
          t->locations[image * STREAM_PART_LEVELS + l] = {static_cast<uint64_t>(image) * 0x40000 + l * 0x10000,
                                                          static_cast<uint64_t>(image) * 0x40000 + (l + 1) * 0x10000,
                                                          &files[image % 4]};
      }
      info.images = list;
      info.imageCount = IMAGES_PER_MATERIAL;
      for (int32_t l = 0; l < STREAM_PART_LEVELS; ++l) {
        info.levelRunStart[l] = static_cast<uint16_t>(l < 2 ? 0 : IMAGES_PER_MATERIAL);
        info.levelRunLength[l] = IMAGES_PER_MATERIAL;
      }
      info.invSmallestDiagonal = 1.0f / 256.0f;
      DB_StreamBitSet(t->streamable, m);
      t->materialState[m] = {16.0f, STREAM_TEXEL_AT_REST, 16.0f, 5.0f};
    }
    for (uint32_t model = 0; model < MODELS; ++model) {
      ModelStreamMaterial* list = &modelMaterials[model * MATERIALS_PER_MODEL];
      for (uint32_t k = 0; k < MATERIALS_PER_MODEL; ++k)
        list[k] = {static_cast<uint16_t>((model * 13 + k * 251) % MATERIALS), 4096};
      t->models[model] = {MATERIALS_PER_MODEL, list, 1.0f / 2000.0f};
      t->modelState[model] = {STREAM_DISTANCE_FAR, STREAM_DISTANCE_FAR, STREAM_DISTANCE_FAR, STREAM_DISTANCE_FAR,
                              32.0f};
      DB_StreamBitSet(t->hasStreamInfo, model);
    }
  }
  ~Scene() {
    DB_ResetImageStreamTables();
    DB_StreamInit();
  }
  static void report(uint32_t frame) {
    for (uint32_t model = 0; model < MODELS; ++model)
      DB_StreamReportModelDistance(model, static_cast<float>((model * 37 + frame * 11) % 4000), 1.0f);
    DB_StreamFoldFrameDistances();
  }
};

void BM_Tabulate(benchmark::State& state) {
  Scene scene;
  uint32_t frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Scene::report(frame++);
    state.ResumeTiming();
    const StreamTabulateRequest request{16, nullptr, 0, 0};
    DB_StreamTabulate(&request);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * MATERIALS);
}
BENCHMARK(BM_Tabulate)->Unit(benchmark::kMicrosecond);

void BM_QuantiseAndSelect(benchmark::State& state) {
  Scene scene;
  Scene::report(0);
  const StreamTabulateRequest request{16, nullptr, 0, 0};
  DB_StreamTabulate(&request);
  DB_StreamBuildCandidates();
  for (auto _ : state) {
    DB_StreamQuantizePriorities();
    DB_StreamSelectBatch(false, &scene.files[0], 0);
    benchmark::DoNotOptimize(DB_GetStreamSchedule()->batchCount);
  }
  state.counters["candidates"] = DB_GetStreamSchedule()->candidateCount;
  state.counters["batch"] = DB_GetStreamSchedule()->batchCount;
}
BENCHMARK(BM_QuantiseAndSelect)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
