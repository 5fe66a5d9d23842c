// The database thread allocates, installs and queues levels while the main
// thread performs the pending work under the GPU context lock (threads:
// run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "platform/win/sys_threads.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_stream.h"

namespace {

// A second thread makes random allocate, install, queue, drop and flush calls on 64 shared images
// while the main thread keeps processing what is pending. The hooks tie the streamer to g_images
// by index. At the end nothing may be pending and the arena must be wholly free again.
constexpr uint32_t IMAGES = 64;
GfxImage g_images[IMAGES];
std::atomic<int32_t> g_uploadsDone{0};

GfxImage* imageByNumber(uint32_t n) { return n < IMAGES ? &g_images[n] : nullptr; }
uint32_t numberOfImage(const GfxImage* image) {
  const ptrdiff_t n = image - g_images;
  // The signed difference lets a pointer before the array fail the range check instead of wrapping
  // to a large index.
  return n >= 0 && n < ptrdiff_t(IMAGES) ? uint32_t(n) : R_STREAM_MAX_IMAGES;
}
const uint16_t* candidates(int32_t* count) {
  *count = 0;
  return nullptr;
}
int32_t priority(uint32_t) { return 0; }
bool isResident(uint32_t) { return false; }
void clearResident(uint32_t) {}
void uploadsDone() { g_uploadsDone.fetch_add(1); }
constexpr RStreamDatabaseHooks HOOKS{imageByNumber, numberOfImage, candidates, priority,
                                     isResident,    clearResident, uploadsDone};

TEST(StreamArenaThreads, TheDatabaseThreadQueuesWhileTheMainThreadProcesses) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  for (GfxImage& image : g_images) {
    image = GfxImage{};
    image.streamedLevels[0] = {16, 16, (1u << 26) | 1024};
    image.streamedLevels[1] = {32, 32, (2u << 26) | 5120};
  }
  std::vector<uint8_t> arena(1 << 20);
  R_StreamReleaseRanges();
  R_StreamSetDatabaseHooks(&HOOKS);
  R_StreamAddFreeRange(arena.data(), arena.data() + arena.size());
  constexpr int32_t OPERATIONS = 10000;
  std::atomic<bool> done{false};
  std::atomic<int32_t> queued{0};
  std::thread database([&] {
    // The seed fixes the numbers but not the operations: a level is drawn only after a successful
    // allocation, which depends on how much the main thread has given back by then.
    std::mt19937 random(7);
    for (int32_t i = 0; i < OPERATIONS; ++i) {
      GfxImage* image = &g_images[random() % IMAGES];
      switch (random() % 4) {
        case 0:
        case 1: {
          // Sizes run from 64 to 8255, so the two writes below touch different bytes, the first
          // and last of the block.
          const uint32_t bytes = 64 + random() % 8192;
          if (uint8_t* at = R_StreamAlloc(bytes, 0)) {
            at[0] = uint8_t(i);
            at[bytes - 1] = uint8_t(i);
            R_StreamInstallBlock(image, at, bytes);
            if (R_QueueLevelUpload(image, int32_t(random() % 2))) queued.fetch_add(1);
          }
          break;
        }
        case 2: R_QueueLevelDrop(image, 1); break;
        default:
          if (R_StreamHasPending(numberOfImage(image))) R_StreamFlushPending();
          break;
      }
    }
    done.store(true);
  });
  while (!done.load()) {
    R_StreamProcessPending();
    std::this_thread::yield();
  }
  database.join();
  // Work queued after the loop's last pass is still pending here, so one more pass must follow the
  // join.
  R_StreamProcessPending();
  const RStreamCounts counts = R_StreamGetCounts();
  EXPECT_EQ(counts.pending, 0);
  EXPECT_EQ(counts.blocks, 0) << "every upload gave its data back";
  EXPECT_EQ(R_StreamFreeBytes(), arena.size());
  EXPECT_GT(queued.load(), 0);
  EXPECT_GT(g_uploadsDone.load(), 0);
  // The streamer must let go of the arena before the local vector is destroyed.
  R_StreamReleaseRanges();
  R_StreamSetDatabaseHooks(nullptr);
}

}  // namespace
