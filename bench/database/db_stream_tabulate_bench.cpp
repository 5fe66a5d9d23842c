// One frame's stream tabulation over a level-sized scene: 2000 streamable
// materials of four images each (8000 images) and 500 models of eight
// materials each, every model reported at a distance; then the scheduler's
// quantising, candidate build and batch choice over the same parts; and the
// reads of one batch from a pack file.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "core/memory/physmem.h"
#include "core/memory/scratch_stack.h"
#include "database/db_asset_types.h"
#include "database/db_entries.h"
#include "database/db_stream.h"
#include "database/db_zone.h"
#include "database/records/db_records.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_image_stream.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"

#include "database/db_file.h"
#include "database/db_image_stream.h"
#include "database/db_stream_priority.h"
#include "database/db_stream_sched.h"

namespace {

// Scene fills the process-wide stream tables with made-up materials, images and models, and
// report() feeds them one frame of model distances. BM_Tabulate times a tabulation after each new
// set of distances, while BM_QuantiseAndSelect tabulates once and then times the scheduler on that
// result. BM_ReadBatch does without Scene: it writes a real pack file, enters its parts in the
// same tables and times the reads alone. Because the tables are shared, each benchmark resets them
// before filling them.
constexpr uint32_t MATERIALS = 2000;
constexpr uint32_t MODELS = 500;
constexpr uint32_t IMAGES_PER_MATERIAL = 4;
constexpr uint32_t MATERIALS_PER_MODEL = 8;

struct Scene {
  // The stream tables are given raw pointers into these members, so the vectors must not be
  // resized after construction and the Scene must outlive every use of the tables. The destructor
  // resets the tables for the same reason.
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
        // Each material's list holds its four images twice, which is why imageLists has a factor
        // of two. Material 1 gets 4, 5, 6, 7, 4, 5, 6, 7.
        list[k] = list[k + IMAGES_PER_MATERIAL] = static_cast<uint16_t>(image);
        // The diagonals run 256, 512, 1024 and 256 again for k from 0 to 3, so the smallest in
        // every material is 256, which invSmallestDiagonal below has to match.
        t->diagonal[image] = static_cast<float>(256 << (k % 3));
        // Parts are 0x10000 bytes long and follow one another, with images 0x40000 apart. Image 1
        // at level 2 covers 0x60000 up to 0x70000 in files[1].
        for (int32_t l = 0; l < STREAM_PART_LEVELS; ++l)
          t->locations[image * STREAM_PART_LEVELS + l] = {static_cast<uint64_t>(image) * 0x40000 + l * 0x10000,
                                                          static_cast<uint64_t>(image) * 0x40000 + (l + 1) * 0x10000,
                                                          &files[image % 4]};
      }
      info.images = list;
      info.imageCount = IMAGES_PER_MATERIAL;
      for (int32_t l = 0; l < STREAM_PART_LEVELS; ++l) {
        // Levels 0 and 1 use the first copy of the images, and higher levels start at entry 4, the
        // second copy. With a run length of 4, both stay inside the eight entries.
        info.levelRunStart[l] = static_cast<uint16_t>(l < 2 ? 0 : IMAGES_PER_MATERIAL);
        info.levelRunLength[l] = IMAGES_PER_MATERIAL;
      }
      info.invSmallestDiagonal = 1.0f / 256.0f;
      DB_StreamBitSet(t->streamable, m);
      t->materialState[m] = {16.0f, STREAM_TEXEL_AT_REST, 16.0f, 5.0f};
    }
    for (uint32_t model = 0; model < MODELS; ++model) {
      ModelStreamMaterial* list = &modelMaterials[model * MATERIALS_PER_MODEL];
      // The step of 251 keeps the eight materials of one model distinct, since 7 * 251 = 1757 is
      // below 2000. Model 0 gets 0, 251, 502 and so on up to 1757, and different models may share
      // materials.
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
  // Reports a distance from 0 to 3999 for every model, then folds them once all are in. Model 200
  // in frame 0 gets 7400 % 4000 = 3400, and each further frame moves it by 11 before wrapping.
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
    // Reporting is kept out of the timing but done before every tabulation, so each iteration
    // works on changed distances.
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
  // The candidate list is built once, before the loop; the iterations repeat only the quantising
  // and the batch choice.
  for (auto _ : state) {
    DB_StreamQuantizePriorities();
    DB_StreamSelectBatch(false, &scene.files[0], 0);
    benchmark::DoNotOptimize(DB_GetStreamSchedule()->batchCount);
  }
  state.counters["candidates"] = DB_GetStreamSchedule()->candidateCount;
  state.counters["batch"] = DB_GetStreamSchedule()->batchCount;
}
BENCHMARK(BM_QuantiseAndSelect)->Unit(benchmark::kMicrosecond);

// A batch of 512 parts of 4 KB each, zlib-compressed in one pack file,
// read through the request ring into the images' stream buffers.
constexpr uint32_t READ_PARTS = 512;
constexpr uint32_t READ_PART_BYTES = 4096;

void startEngine() {
  // The benchmark library may call a benchmark function several times while it settles on an
  // iteration count. The static initialiser makes the engine setup run just once for the process.
  static bool started = [] {
    Sys_SetUnattended();
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Com_ResetErrorState();
    ScrString_Init();
    PMem_Init();
    // The streaming arena: what a batch of reads needs at once.
    static std::vector<uint8_t> arena(8u << 20);
    // The arena is static, so the range handed over here stays valid after the lambda returns.
    R_StreamAddFreeRange(arena.data(), arena.data() + arena.size());
    ScratchStack_Init();
    DB_InitPools();
    DB_InitZones();
    return true;
  }();
  (void)started;
}

void BM_ReadBatch(benchmark::State& state) {
  startEngine();
  DB_ResetImageStreamTables();
  DB_StreamInit();
  DB_StreamInitReads();
  DB_StreamSetResetFlag(false);
  DB_InitBlockInflate();
  DB_SetCompressionType(DB_FF_COMPRESSION_ZLIB);
  std::vector<uint8_t> pack;
  XZoneFile file{};
  std::snprintf(file.name, sizeof(file.name), "imagefile1");
  DBStreamTables* t = DB_GetStreamTables();
  DBStreamSchedule* sched = DB_GetStreamSchedule();
  uint64_t compressed = 0;
  for (uint32_t i = 0; i < READ_PARTS; ++i) {
    // Images are numbered 1 to 512, leaving entry 0 unused; the clean-up at the end walks the same
    // range.
    const uint32_t image = 1 + i;
    std::vector<uint8_t> raw(READ_PART_BYTES);
    // The bytes repeat every 61 positions, so each part compresses well, and i shifts the
    // pattern's starting point.
    for (uint32_t k = 0; k < READ_PART_BYTES; ++k) raw[k] = static_cast<uint8_t>((k * 7 + i) % 61);
    // n goes in as the buffer's capacity and comes back as the compressed length. compressBound
    // covers the worst case, and only the first n bytes of z are then appended to the pack.
    uLongf n = compressBound(raw.size());
    std::vector<uint8_t> z(n);
    compress2(z.data(), &n, raw.data(), raw.size(), Z_DEFAULT_COMPRESSION);
    const uint64_t start = pack.size();
    pack.insert(pack.end(), z.begin(), z.begin() + static_cast<long>(n));
    compressed += n;
    GfxImage* record = DB_GetImageAtIndex(image);
    record->streamParts[0].width = 64;
    record->streamParts[0].height = 64;
    // The part's size of 4096 lies below bit 26, and a count of 1 is stored from bit 26 up.
    record->streamParts[0].sizeAndLevels = (1u << 26) | READ_PART_BYTES;
    // pack has already grown by this part, so start and pack.size() bound its compressed bytes,
    // with the end exclusive.
    t->locations[image * STREAM_PART_LEVELS] = {start, pack.size(), &file};
    sched->priority[image] = 0.25f;
    sched->candidates[i] = static_cast<uint16_t>(image);
  }
  // The candidates are entered by hand above, so DB_StreamBuildCandidates is not called here.
  sched->candidateCount = READ_PARTS;
  char path[] = "/tmp/q7_streambenchXXXXXX";
  // The locations already hold the address of file, so the descriptor stored here is visible
  // through them.
  file.fd = mkstemp(path);
  if (file.fd < 0 || write(file.fd, pack.data(), pack.size()) != static_cast<ssize_t>(pack.size())) {
    state.SkipWithError("cannot write the pack");
    return;
  }
  // The open descriptor keeps the data readable after the name is gone, so no temporary file is
  // left behind even if the run is cut short.
  unlink(path);
  for (auto _ : state) {
    state.PauseTiming();
    // Nothing may stay marked resident from the previous iteration, because each one is meant to
    // read all 512 parts again. The batch is also chosen anew, all outside the timing.
    std::fill(std::begin(t->resident), std::end(t->resident), 0u);
    R_StreamShutdown();
    DB_StreamQuantizePriorities();
    DB_StreamSelectBatch(false, nullptr, 0);
    state.ResumeTiming();
    DB_StreamReadBatch();
  }
  // The rates below assume 512 parts per iteration, so a smaller batch would overstate them and is
  // reported as an error.
  if (sched->batchCount != static_cast<int32_t>(READ_PARTS)) state.SkipWithError("the batch is not whole");
  state.SetItemsProcessed(state.iterations() * READ_PARTS);
  // Throughput counts uncompressed bytes: 512 * 4096, or 2 MB per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * READ_PARTS * READ_PART_BYTES);
  state.counters["compressed_kb"] = static_cast<double>(compressed) / 1024.0;
  R_StreamShutdown();
  close(file.fd);
  // The image records belong to the process, not to this function, so the parts written into them
  // are cleared by hand.
  for (uint32_t i = 0; i < READ_PARTS; ++i)
    std::memset(DB_GetImageAtIndex(1 + i)->streamParts, 0, sizeof(GfxImage::streamParts));
  DB_ResetImageStreamTables();
  DB_StreamInit();
  DB_InitBlockInflate();
}
BENCHMARK(BM_ReadBatch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
