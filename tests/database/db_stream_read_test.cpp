// Part reads over a pack the test writes: batches read through the request
// ring into the streaming arena and handed to the renderer, the compressed
// sizes checked, the ring's limit, eviction under a small texture budget,
// pauses that give a batch up, required parts, the update step, its waits
// on other threads (no game time under the virtual clock) and the
// urgent-part wait. No device exists here: the renderer's step gives each
// level's data back without a texture, and the GPU total is what a test
// adds to it.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "database/db_image_stream.h"
#include "database/db_public.h"
#include "database/db_stream.h"
#include "database/db_stream_priority.h"
#include "database/db_stream_sched.h"
#include "database/records/db_records.h"
#include "ff_pack.h"
#include "ff_test_env.h"
#include "ff_writer.h"
#include "platform/shim/win32/clock.h"
#include "db_real_time_waits.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_image_stream.h"
#include "support/expect_error.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t SIZE_MASK = 0x3FFFFFF;

class StreamReads : public FFTest {
 protected:
  void SetUp() override {
    FFTest::SetUp();
    DB_ResetImageStreamTables();
    DB_StreamInit();
    DB_StreamInitReads();
    DB_StreamSetResetFlag(false);
    arena_.assign(ARENA_BYTES, 0);
    R_StreamAddFreeRange(arena_.data(), arena_.data() + arena_.size());
    DB_InitBlockInflate();
    dir_ = fs::temp_directory_path() / ("q7_streamreads_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    for (int32_t i = 0; i < 2; ++i) {
      files_[i] = XZoneFile{};
      files_[i].fd = -1;
      std::snprintf(files_[i].name, sizeof(files_[i].name), "imagefile%d", i + 1);
    }
  }
  void TearDown() override {
    DB_StreamEndFile();
    R_StreamShutdown();
    R_StreamReleaseRanges();
    R_StreamSetBudgetLimit(0);
    R_ResetGpuMemoryTotal();
    for (XZoneFile& f : files_)
      if (f.fd >= 0) close(f.fd);
    for (uint32_t i = 0; i < 300; ++i)
      if (GfxImage* image = DB_GetImageAtIndex(i)) std::memset(image->streamParts, 0, sizeof(image->streamParts));
    DB_ResetImageStreamTables();
    DB_StreamInit();
    DB_StreamInitReads();
    DB_InitBlockInflate();
    fs::remove_all(dir_);
    FFTest::TearDown();
  }

  // The image's part at level holds `own` bytes of its own (a pattern of
  // the part slot), stored in pack `pack` as the process's compression
  // packs them, with `slack` bytes after them that the part's range counts.
  uint16_t part(uint32_t image, int32_t level, uint32_t own, float priority, int32_t pack = 0, uint32_t slack = 0) {
    GfxImage* record = DB_GetImageAtIndex(image);
    // No device: the records hold no texture the renderer could release.
    record->texture = nullptr;
    record->view = record->alternateView = nullptr;
    const uint32_t below = level ? record->streamParts[level - 1].sizeAndLevels & SIZE_MASK : 0;
    record->streamParts[level].width = static_cast<uint16_t>(16 << level);
    record->streamParts[level].height = static_cast<uint16_t>(16 << level);
    record->streamParts[level].sizeAndLevels = (1u << 26) | (below + own);
    const uint32_t slot = DB_ImagePartSlot(image, level);
    const std::vector<uint8_t> raw = FF_PatternBytes(own, slot);
    std::vector<uint8_t> stored = compression_ == DB_FF_COMPRESSION_ZLIB ? FF_Deflate(raw.data(), raw.size()) : raw;
    stored.resize(stored.size() + slack, 0);
    const FFPack::Range r = packs_[pack].add(stored, 16);
    DB_GetStreamTables()->locations[image * STREAM_PART_LEVELS + level] = {r.offset, r.offset + r.length,
                                                                           &files_[pack]};
    DB_GetStreamSchedule()->priority[slot] = priority;
    return static_cast<uint16_t>(slot);
  }
  void compression(uint32_t type) {
    compression_ = type;
    DB_SetCompressionType(type);
  }
  void writePacks() {
    for (int32_t i = 0; i < 2; ++i) {
      const fs::path path = dir_ / (std::string(files_[i].name) + ".pak");
      ASSERT_TRUE(packs_[i].write(path.string()));
      files_[i].fd = open(path.c_str(), O_RDONLY);
      ASSERT_GE(files_[i].fd, 0);
    }
  }
  static void candidates(const std::vector<uint16_t>& parts) {
    DBStreamSchedule* s = DB_GetStreamSchedule();
    s->candidateCount = static_cast<int32_t>(parts.size());
    if (!parts.empty()) std::memcpy(s->candidates, parts.data(), parts.size() * sizeof(uint16_t));
    DB_StreamQuantizePriorities();
  }
  static bool resident(uint32_t slot) { return DB_StreamBitTest(DB_GetStreamTables()->resident, slot); }
  // Waits for the urgent parts on a thread of its own while this one plays
  // the database thread's part: updates until the wait has its answer.
  static void waitUrgentPartsWhileUpdating() {
    std::atomic<bool> finished{false};
    std::thread waiter([&finished] {
      DB_StreamWaitUrgentParts(true);
      finished.store(true);
    });
    while (!finished.load()) {
      DB_StreamRequestUpdate();
      DB_StreamUpdate();
      std::this_thread::yield();
    }
    waiter.join();
  }
  // The level reached the renderer: resident, and once the renderer's next
  // step ran, its upload done and its arena space given back.
  static void expectHandedOver(uint32_t image, int32_t level) {
    R_StreamFlushPending();
    EXPECT_TRUE(resident(DB_ImagePartSlot(image, level))) << image << " level " << level;
    EXPECT_FALSE(R_StreamHasPending(image)) << image;
    EXPECT_EQ(R_StreamBlockOf(image, nullptr), nullptr) << image;
  }
  void readBatch(const std::vector<uint16_t>& list) {
    candidates(list);
    DB_StreamSelectBatch(false, nullptr, 0);
    DB_StreamReadBatch();
  }

  static constexpr size_t ARENA_BYTES = 1 << 20;
  std::vector<uint8_t> arena_;
  fs::path dir_;
  XZoneFile files_[2];
  FFPack packs_[2];
  uint32_t compression_ = 0;
};

TEST_F(StreamReads, ABatchReadsEachPartIntoItsImagesBufferAndHandsItToTheRenderer) {
  compression(DB_FF_COMPRESSION_ZLIB);
  const uint16_t a0 = part(1, 0, 3000, 0.2f);
  const uint16_t a1 = part(1, 1, 9000, 0.3f);
  const uint16_t b0 = part(2, 0, 5000, 0.25f);
  writePacks();
  readBatch({a1, b0, a0});
  EXPECT_EQ(DB_GetStreamSchedule()->batchCount, 3);
  for (uint16_t p : {a0, a1, b0}) EXPECT_TRUE(resident(p)) << p;
  expectHandedOver(1, 1);
  expectHandedOver(2, 0);
  EXPECT_EQ(R_StreamFreeBytes(), ARENA_BYTES);
  EXPECT_EQ(DB_GetStreamSchedule()->threshold, STREAM_THRESHOLD_NONE);
  const DBStreamRing* ring = DB_GetStreamRing();
  EXPECT_EQ(ring->written, 3u);
  EXPECT_EQ(ring->done, 3u);
}

TEST_F(StreamReads, CompressedBytesMustFillTheRangeSaveAShortZlibTrailer) {
  struct Case {
    uint32_t compression;
    uint32_t slack;
    bool accepted;
  };
  const Case cases[] = {
      {DB_FF_COMPRESSION_ZLIB, 10, true},
      {DB_FF_COMPRESSION_ZLIB, 40, false},
      {DB_FF_COMPRESSION_STORED, 10, false},
      {DB_FF_COMPRESSION_STORED, 0, true},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    compression(c.compression);
    const uint16_t p = part(1, 0, 4000, 0.2f, 0, c.slack);
    const uint16_t next = part(2, 0, 2000, 0.2f);
    writePacks();
    if (c.accepted) {
      readBatch({p, next});
      EXPECT_TRUE(resident(p)) << c.compression << " " << c.slack;
      // The read position moved past the slack: the next part reads right.
      expectHandedOver(2, 0);
    } else {
      const std::string message = ExpectFatalError([&] { readBatch({p, next}); });
      EXPECT_EQ(message, "Disc read error 'imagefile1'") << c.compression << " " << c.slack;
      EXPECT_FALSE(resident(p));
      DB_ReaderEndDecompress();
    }
  }
}

TEST_F(StreamReads, The257thOutstandingRequestWaitsForARead) {
  compression(DB_FF_COMPRESSION_STORED);
  std::vector<uint16_t> parts;
  for (uint32_t i = 0; i <= STREAM_RING_SIZE; ++i) parts.push_back(part(1 + i, 0, 16, 0.2f));
  writePacks();
  DB_StreamBeginFile(&files_[0]);
  for (int32_t i = 0; i < STREAM_RING_SIZE; ++i) ASSERT_TRUE(DB_StreamQueuePartRead(parts[i])) << i;
  EXPECT_FALSE(DB_StreamQueuePartRead(parts.back()));
  EXPECT_TRUE(DB_StreamProcessReads(false, false));
  EXPECT_GT(DB_GetStreamRing()->done, 0u);
  EXPECT_TRUE(DB_StreamQueuePartRead(parts.back()));
  EXPECT_TRUE(DB_StreamProcessReads(false, true));
  DB_StreamEndFile();
  for (uint16_t p : parts) EXPECT_TRUE(resident(p)) << p;
  expectHandedOver(1 + STREAM_RING_SIZE, 0);
}

TEST_F(StreamReads, AWantedPartEvictsALessWantedOneAndAnUnaskedPartEvictsNothing) {
  compression(DB_FF_COMPRESSION_STORED);
  const uint16_t far = part(1, 0, 0x2000, 8.0f);
  const uint16_t near = part(2, 0, 0x2000, 0.2f);
  const uint16_t unasked = part(3, 0, 0x2000, STREAM_PRIORITY_UNWANTED);
  writePacks();
  // The budget holds one texture of 0x2000 bytes: the far part's.
  R_StreamSetBudgetLimit(0x3000);
  readBatch({far});
  ASSERT_TRUE(resident(far));
  DB_GetImageAtIndex(1)->cardMemory[0] = 0x2000;
  R_AddGpuMemory(0x2000);
  // The 0.2 part finds the budget full: the 8.0 part is dropped, and the
  // answer sends the batch back to be tried again.
  readBatch({near, far});
  EXPECT_FALSE(resident(far));
  EXPECT_FALSE(resident(near));
  EXPECT_TRUE(DB_GetStreamSchedule()->urgentFailed.load());
  EXPECT_EQ(DB_GetImageAtIndex(1)->cardMemory[0], 0u) << "dropped to nothing";
  // Its texture released, the near part fits.
  R_SubtractGpuMemory(0x2000);
  readBatch({near, far});
  EXPECT_TRUE(resident(near));
  EXPECT_FALSE(resident(far));
  expectHandedOver(2, 0);
  DB_GetImageAtIndex(2)->cardMemory[0] = 0x2000;
  R_AddGpuMemory(0x2000);
  // Nothing is less wanted than a part no tabulation asked for: its batch is
  // given up and the wanted part stays.
  readBatch({near, unasked});
  EXPECT_EQ(DB_GetStreamSchedule()->batchFile, &files_[0]);
  EXPECT_FALSE(resident(unasked));
  EXPECT_TRUE(resident(near));
  EXPECT_TRUE(DB_GetStreamRing()->gaveUp);
}

TEST_F(StreamReads, APauseOrAReselectGivesTheBatchUp) {
  compression(DB_FF_COMPRESSION_STORED);
  const uint16_t p = part(1, 0, 0x1000, 0.2f);
  writePacks();
  for (bool pause : {true, false}) {
    candidates({p});
    DB_StreamSelectBatch(false, nullptr, 0);
    if (pause)
      DB_StreamRaisePause();
    else
      DB_GetStreamSchedule()->reselect = true;
    DB_StreamReadBatch();
    EXPECT_FALSE(resident(p)) << pause;
    EXPECT_EQ(DB_GetStreamSchedule()->threshold, STREAM_THRESHOLD_NONE);
    if (pause) DB_StreamLowerPause();
  }
  // Without either the same batch reads.
  readBatch({p});
  EXPECT_TRUE(resident(p));
}

TEST_F(StreamReads, RequiredPartsOfEveryFileAreReadAtOnceAndTheMissingBytesFollow) {
  compression(DB_FF_COMPRESSION_ZLIB);
  const uint16_t a = part(1, 0, 3000, STREAM_PRIORITY_UNWANTED, 1);
  const uint16_t b = part(2, 0, 2000, STREAM_PRIORITY_UNWANTED, 0);
  const uint16_t b1 = part(2, 1, 6000, STREAM_PRIORITY_UNWANTED, 0);
  const uint16_t wanted = part(3, 0, 1000, 0.3f, 1);
  writePacks();
  DBStreamTables* t = DB_GetStreamTables();
  for (uint16_t p : {a, b, b1}) DB_StreamBitSet(t->required, p);
  uint64_t requiredBytes = 0;
  for (uint16_t p : {a, b, b1}) {
    const StreamPartLocation& l = t->locations[(p % STREAM_MAX_IMAGES) * STREAM_PART_LEVELS + p / STREAM_MAX_IMAGES];
    requiredBytes += l.end - l.start;
  }
  EXPECT_EQ(DB_StreamRequiredBytesMissing(), requiredBytes);
  const StreamPartLocation& w = t->locations[3 * STREAM_PART_LEVELS];
  EXPECT_EQ(DB_StreamUrgentBytesMissing(), w.end - w.start);
  DB_StreamLoadRequiredParts();
  for (uint16_t p : {a, b, b1}) EXPECT_TRUE(resident(p)) << p;
  EXPECT_FALSE(resident(wanted));
  expectHandedOver(1, 0);
  expectHandedOver(2, 1);
  EXPECT_EQ(DB_StreamRequiredBytesMissing(), 0u);
}

TEST_F(StreamReads, TheUpdateQuantisesSelectsAndReadsWhilePausesClearTheWork) {
  compression(DB_FF_COMPRESSION_STORED);
  const uint16_t p = part(1, 0, 0x800, 0.4f);
  writePacks();
  DBStreamSchedule* s = DB_GetStreamSchedule();
  s->candidates[0] = p;
  s->candidateCount = 1;
  // A pause answers no work and drops the pending updates.
  DB_StreamRequestUpdate();
  DB_StreamRaisePause();
  EXPECT_FALSE(DB_StreamHasWork());
  EXPECT_EQ(DB_StreamGetPendingUpdates(), 0);
  DB_StreamLowerPause();
  DB_StreamRequestUpdate();
  EXPECT_TRUE(DB_StreamHasWork());
  DB_StreamUpdate();
  EXPECT_TRUE(resident(p));
  EXPECT_EQ(s->quantised[p], static_cast<int32_t>(0.4f * STREAM_QUANTUM));
  EXPECT_EQ(DB_StreamGetPendingUpdates(), 0);
  EXPECT_FALSE(DB_StreamHasWork());
  EXPECT_FALSE(DB_StreamOwnsCriticalSection());
}

TEST_F(StreamReads, TheUrgentWaitEndsWhenThePartArrivesOrFindsNoMemory) {
  compression(DB_FF_COMPRESSION_STORED);
  for (bool memory : {true, false}) {
    TearDown();
    SetUp();
    compression(DB_FF_COMPRESSION_STORED);
    const uint16_t p = part(1, 0, 0x800, 0.1f);
    writePacks();
    DBStreamSchedule* s = DB_GetStreamSchedule();
    s->candidates[0] = p;
    s->candidateCount = 1;
    if (!memory) {
      R_StreamSetBudgetLimit(0x100);
      R_AddGpuMemory(0x100);
    }
    waitUrgentPartsWhileUpdating();
    EXPECT_EQ(resident(p), memory);
    EXPECT_EQ(s->urgentFailed.load(), !memory);
  }
  // Nothing urgent missing: no wait at all.
  DB_StreamResetPriorities();
  DB_StreamWaitUrgentParts(true);
}

}  // namespace

// The database thread's waits for the renderer (nothing to read, or no
// memory) and for a tabulation that holds the stream lock are still taken,
// but under the virtual clock they are no game time: the main thread's
// frames read the same clock, and a wait on another thread would otherwise
// stretch every frame that asks for an update.
TEST_F(StreamReads, TheUpdateWaitsOnOtherThreadsInRealTimeLeavingTheVirtualClockAlone) {
  ShimClock_InstallVirtual(1000);
  DBStreamSchedule* s = DB_GetStreamSchedule();
  s->candidateCount = 0;
  struct Case {
    const char* what;
    bool lockHeld;
    uint32_t leastRealMs;
  };
  for (const Case& c : {Case{"nothing to read: five rounds of 10 ms", false, 45},
                        Case{"the tabulation holds the lock: 1 ms", true, 1}}) {
    std::atomic<uint32_t>* lock = nullptr;
    if (c.lockHeld) {
      lock = DB_StreamLockForWorker();
      ASSERT_NE(lock, nullptr);
      lock->store(1);
    }
    DB_StreamRequestUpdate();
    const uint32_t virtualBefore = ShimClock_Milliseconds();
    const auto realBefore = std::chrono::steady_clock::now();
    DB_StreamUpdate();
    const auto realMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - realBefore).count();
    EXPECT_EQ(ShimClock_Milliseconds(), virtualBefore) << c.what;
    EXPECT_GE(realMs, c.leastRealMs) << c.what << ": the wait is still taken";
    EXPECT_FALSE(DB_StreamOwnsCriticalSection()) << c.what;
    if (lock) {
      EXPECT_GT(DB_StreamGetPendingUpdates(), 0) << "the update waits for the lock's next turn";
      lock->store(0);
    }
    DB_StreamClearPendingUpdates();
  }
  ShimClock_UninstallVirtual();
}

namespace {

// The other waits of the database's users on other threads keep their
// lengths, but on a real clock: a thread waiting for the stream lock, for
// the zone list or for urgent parts (its poll and the grace after a part
// that found no memory) counts no game time under the virtual clock, which
// the main thread's frames read.
TEST_F(StreamReads, WaitsForTheStreamLockTheZoneListAndUrgentPartsAreRealTimeLeavingTheVirtualClockAlone) {
  compression(DB_FF_COMPRESSION_STORED);
  const uint16_t p = part(1, 0, 0x800, 0.1f);
  writePacks();
  DBStreamSchedule* s = DB_GetStreamSchedule();
  s->candidates[0] = p;
  s->candidateCount = 1;
  // No memory for the part: the urgent wait ends with the grace.
  R_StreamSetBudgetLimit(0x100);
  R_AddGpuMemory(0x100);

  static constexpr int32_t HOLD_MS = 30;
  // A lock another thread holds for HOLD_MS of real time.
  auto heldElsewhere = [](void (*take)(), void (*give)(), void (*wait)()) {
    std::atomic<bool> held{false};
    std::thread holder([&] {
      take();
      held.store(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(HOLD_MS));
      give();
    });
    while (!held.load()) std::this_thread::yield();
    wait();
    holder.join();
  };
  DbTest_ExpectRealTimeWaits({
      {"the stream lock held by another thread",
       [&] {
         heldElsewhere(DB_StreamLock, DB_StreamUnlock, [] {
           DB_StreamLock();
           DB_StreamUnlock();
         });
       },
       HOLD_MS - 5},
      {"the zone list held by another thread",
       [&] {
         heldElsewhere(DB_LockZoneList, DB_UnlockZoneList, [] {
           DB_LockZoneList();
           DB_UnlockZoneList();
         });
       },
       HOLD_MS - 5},
      {"an urgent part without memory: the poll, then 50 ms of grace",
       [] {
         StreamReads::waitUrgentPartsWhileUpdating();
         EXPECT_TRUE(DB_GetStreamSchedule()->urgentFailed.load());
       },
       50},
  });
  EXPECT_FALSE(DB_StreamOwnsLock());
  DB_StreamClearPendingUpdates();
}

}  // namespace
