// 10,000 allocations and frees of 64 KiB to 1 MiB in a 256 MiB streaming
// arena kept nearly full, so that the allocator has to move
// blocks together (the copies performed as the main-thread step would).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "platform/win/sys_threads.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_stream.h"

namespace {

// Far more numbers than live blocks: requests average about 544 KiB, so roughly 420 of them fill
// the 224 MiB in use.
constexpr uint32_t IMAGES = 2048;
GfxImage g_images[IMAGES];

GfxImage* imageByNumber(uint32_t n) { return n < IMAGES ? &g_images[n] : nullptr; }
// The inverse of imageByNumber. An address outside g_images gives R_STREAM_MAX_IMAGES, which is no
// image's number here.
uint32_t numberOfImage(const GfxImage* image) {
  const ptrdiff_t n = image - g_images;
  return n >= 0 && n < ptrdiff_t(IMAGES) ? uint32_t(n) : R_STREAM_MAX_IMAGES;
}
const uint16_t* noCandidates(int32_t* count) {
  *count = 0;
  return nullptr;
}
int32_t priority(uint32_t) { return 0; }
bool isResident(uint32_t) { return false; }
void clearResident(uint32_t) {}
void uploadsDone() {}
constexpr RStreamDatabaseHooks HOOKS{imageByNumber, numberOfImage, noCandidates, priority,
                                     isResident,    clearResident, uploadsDone};

void BM_StreamArenaAllocFree(benchmark::State& state) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  // Static, because the library may call this function several times while it settles the
  // iteration count; the 256 MiB are then allocated and zeroed once.
  static std::vector<uint8_t> arena(256u << 20);
  R_StreamReleaseRanges();
  R_StreamSetDatabaseHooks(&HOOKS);
  R_StreamAddFreeRange(arena.data(), arena.data() + arena.size());
  constexpr int32_t OPERATIONS = 10000;
  constexpr uint64_t KEEP_FREE = 32u << 20;
  int64_t moves = 0, refused = 0;
  for (auto _ : state) {
    // Reseeded on each iteration, so every run starts from the same random sequence.
    std::mt19937 random(11);
    std::vector<uint32_t> live;
    uint32_t next = 0;
    for (int32_t i = 0; i < OPERATIONS; ++i) {
      // Frees in a random order keep the arena fragmented.
      while (!live.empty() && (R_StreamFreeBytes() < KEEP_FREE || random() % 3 == 0)) {
        // Frees are forced while under 32 MiB is free; above that each draw frees with a chance of
        // one in three, about half a free per allocation, so the arena fills up to the limit. The
        // last entry replaces the removed one, as order does not matter.
        const size_t k = random() % live.size();
        R_StreamFreeImageData(&g_images[live[k]]);
        live[k] = live.back();
        live.pop_back();
      }
      // Sizes run from 65,536 to 1,048,575 bytes.
      const uint32_t bytes = (64u << 10) + uint32_t(random() % ((1u << 20) - (64u << 10)));
      uint8_t* at = R_StreamAlloc(bytes, 0);
      moves += R_StreamGetCounts().copies;
      if (R_StreamGetCounts().copies) R_StreamProcessPending();
      if (!at) {
        ++refused;
        continue;
      }
      uint32_t n = next++ % IMAGES;
      R_StreamFreeImageData(&g_images[n]);
      // Once the numbers wrap, image n may still be live. Its old entry must go, or the list would
      // hold n twice and one entry would outlive the block it stood for.
      for (size_t k = 0; k < live.size(); ++k)
        if (live[k] == n) {
          live[k] = live.back();
          live.pop_back();
          break;
        }
      R_StreamInstallBlock(&g_images[n], at, bytes);
      live.push_back(n);
    }
    state.PauseTiming();
    // Emptying the arena is not timed, and lets the next iteration begin with no live images.
    for (uint32_t n : live) R_StreamFreeImageData(&g_images[n]);
    R_StreamProcessPending();
    state.ResumeTiming();
  }
  state.counters["moves_per_run"] = double(moves) / double(state.iterations());
  state.counters["refused_per_run"] = double(refused) / double(state.iterations());
  R_StreamReleaseRanges();
  R_StreamSetDatabaseHooks(nullptr);
}
BENCHMARK(BM_StreamArenaAllocFree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
