// The database thread's streaming step: locks, the update, batches read
// through the request ring, required parts and the urgent-part wait.
#include "database/db_stream.h"

#include <algorithm>

#include "core/com_clock.h"
#include "core/error.h"
#include "database/db_file.h"
#include "database/db_image_stream.h"
#include "database/db_load_progress.h"
#include "database/db_packed_sounds.h"
#include "database/db_public.h"
#include "database/db_stream_info.h"
#include "database/db_stream_priority.h"
#include "database/db_stream_sched.h"
#include "database/records/db_records.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_image_stream.h"
#include "renderer/r_public.h"

namespace {

int32_t g_streamFrameMsec;

// ---- locks ----
std::atomic<uint32_t> g_lockFlag{0};
thread_local int32_t t_lockDepth;
thread_local bool t_ownsSection;
std::atomic<int32_t> g_pauseCount{0};

// ---- reads ----
DBStreamRing g_ring;
std::atomic<bool> g_seedRequested{false};

constexpr int32_t WAIT_ROUNDS = 5;
constexpr uint32_t WAIT_MSEC = 10;
constexpr uint32_t URGENT_POLL_MSEC = 20;
constexpr uint32_t URGENT_FAILED_GRACE_MSEC = 50;
constexpr uint32_t PART_SIZE_MASK = 0x3FFFFFF;
constexpr float URGENT_PRIORITY = 0.5f;

uint32_t imageOf(uint32_t part) { return part % STREAM_MAX_IMAGES; }
int32_t levelOf(uint32_t part) { return static_cast<int32_t>(part / STREAM_MAX_IMAGES); }

const StreamPartLocation& locationOf(uint32_t part) {
  return DB_GetStreamTables()->locations[imageOf(part) * STREAM_PART_LEVELS + levelOf(part)];
}
bool isResident(uint32_t part) { return DB_StreamBitTest(DB_GetStreamTables()->resident, part); }
bool isRequired(uint32_t part) { return DB_StreamBitTest(DB_GetStreamTables()->required, part); }
bool isLocked(uint32_t part) { return DB_StreamBitTest(DB_GetStreamTables()->locked, part); }

// Bytes of the image's parts 0 to level together (0 below level 0 or
// without an image record).
uint32_t cumulativeBytes(const GfxImage* image, int32_t level) {
  if (!image || level < 0) return 0;
  return image->streamParts[level].sizeAndLevels & PART_SIZE_MASK;
}

// A pause of a thread while it waits for another thread's work (the
// renderer's, the tabulation's, the database thread's reads). How long that
// takes is not game time: under the virtual clock of the tests the pause is
// real time and leaves the clock where it is, since the main thread's
// frames read the same clock. The waits keep their lengths, on a real clock.
void waitForOtherThread(uint32_t ms) { ShimClock_SleepReal(ms); }

// While the pause counter stays 0, the renderer's updates go through and
// the thread waits a little (memory may come free).
void waitForRenderer() {
  R_StreamFlushPending();
  for (int32_t i = 0; i < WAIT_ROUNDS && g_pauseCount.load() == 0; ++i) waitForOtherThread(WAIT_MSEC);
}

StreamReadRequest& slot(uint32_t counter) { return g_ring.requests[counter % STREAM_RING_SIZE]; }

// Requests not yet allocated are dropped; the batch is given up.
bool giveUp() {
  g_ring.written = g_ring.allocated;
  g_ring.issueLimit = g_ring.allocated;
  g_ring.gaveUp = true;
  return g_ring.allocated != g_ring.done;
}

// The window of every request written since the last one.
void issueWindow() {
  DB_ReaderBeginRange();
  g_ring.issueLimit = g_ring.written;
  g_ring.windowStart = DB_ReaderGetOffset();
  if (DB_ReaderTakeSeek()) g_ring.readPosition = g_ring.windowStart;
  // A read of an abandoned window still in flight is dropped for this one.
  DB_ReaderIssueRead();
}

// Allocates buffers up to the issue limit; false when an allocation failed
// (the batch is then given up).
bool allocateBuffers(bool async, bool* allocatedAny) {
  const DBStreamSchedule* sched = DB_GetStreamSchedule();
  bool previousOk = false;
  while (g_ring.allocated < g_ring.issueLimit) {
    StreamReadRequest& r = slot(g_ring.allocated);
    const StreamPartLocation& l = locationOf(r.part);
    if (g_ring.allocated != g_ring.done && l.start >= g_ring.windowStart + STREAM_LOOKAHEAD) break;
    const GfxImage* image = DB_GetImageAtIndex(imageOf(r.part));
    const uint32_t size = cumulativeBytes(image, levelOf(r.part));
    const int32_t priority = async ? sched->quantised[r.part] : STREAM_THRESHOLD_NONE;
    uint8_t* buffer = nullptr;
    if (!async || R_StreamCanFit(size, priority)) buffer = R_StreamAlloc(size, priority);
    if (!buffer) {
      if (priority <= STREAM_URGENT_QUANTISED) DB_GetStreamSchedule()->urgentFailed = true;
      if (!previousOk) waitForRenderer();
      return false;
    }
    if (!DB_LoadProgressFinished() && !isRequired(r.part) && sched->priority[r.part] < URGENT_PRIORITY)
      DB_LoadProgressAddSyncBytes(l.end - l.start);
    r.buffer = buffer;
    r.size = size;
    ++g_ring.allocated;
    previousOk = true;
    *allocatedAny = true;
  }
  return true;
}

// Decompresses the next request's part into its buffer and hands it to
// the renderer.
void readNext(bool flushed) {
  StreamReadRequest& r = slot(g_ring.done++);
  const uint32_t image = imageOf(r.part);
  const int32_t level = levelOf(r.part);
  GfxImage* record = DB_GetImageAtIndex(image);
  const StreamPartLocation& l = locationOf(r.part);
  // The image's earlier level must be on its texture before new data
  // takes its place.
  if (R_StreamHasPending(image)) {
    R_StreamFlushPending();
    flushed = true;
  }
  const uint32_t upper = cumulativeBytes(record, level);
  const uint32_t lower = cumulativeBytes(record, level - 1);
  // Parts overlapping or out of order, or sizes that shrink, are bad data.
  if (!record || l.start < g_ring.readPosition || upper < lower || upper > r.size) DB_ReaderFatal();
  DB_ReaderBeginDecompressUnsigned();
  DB_ReadXFileRaw(nullptr, l.start - g_ring.readPosition);
  // Space given back by the flush is written only once the GPU is done.
  if (flushed) R_StreamWaitFreedMemory();
  DB_ReadXFile(r.buffer, upper - lower);
  const uint64_t used = DB_ReaderGetTotalIn();
  const uint64_t expected = l.end - l.start;
  if (used != expected) {
    // zlib may stop short of its stream's trailer.
    if (DB_GetCompressionType() == DB_FF_COMPRESSION_ZLIB && used < expected && expected - used < STREAM_ZLIB_SLACK)
      DB_ReadXFileRaw(nullptr, expected - used);
    else
      DB_ReaderFatal();
  }
  g_ring.readPosition = l.end;
  DB_ReaderEndDecompress();
  R_StreamInstallBlock(record, static_cast<uint8_t*>(r.buffer), r.size);
  r.buffer = nullptr;
  // A full pending list refuses the level as a failed read would.
  if (!R_QueueLevelUpload(record, level)) return;
  DBStreamTables* t = DB_GetStreamTables();
  for (int32_t below = 0; below <= level; ++below) DB_StreamBitSet(t->resident, DB_ImagePartSlot(image, below));
}

}  // namespace

void Stream_SetFrameMsec(int32_t msec) { g_streamFrameMsec = msec; }
int32_t Stream_GetFrameMsec() { return g_streamFrameMsec; }

// ===========================================================================
// Locks
// ===========================================================================

bool DB_StreamTryLock() {
  if (t_lockDepth > 0) {
    ++t_lockDepth;
    return true;
  }
  uint32_t free = 0;
  if (!g_lockFlag.compare_exchange_strong(free, 1)) return false;
  t_lockDepth = 1;
  return true;
}

void DB_StreamLock() {
  while (!DB_StreamTryLock()) waitForOtherThread(1);
}

void DB_StreamUnlock() {
  if (t_lockDepth <= 0) return;
  if (--t_lockDepth == 0) g_lockFlag.store(0);
}

bool DB_StreamOwnsLock() { return t_lockDepth > 0; }

std::atomic<uint32_t>* DB_StreamLockForWorker() {
  if (t_lockDepth > 0 || g_lockFlag.load() != 0) return nullptr;
  return &g_lockFlag;
}

int32_t DB_StreamEnterCriticalSection() {
  const int32_t yielded = R_YieldDeviceOwnership();
  g_pauseCount.fetch_add(1);
  Sys_EnterCriticalSection(CRITSECT_DATABASE_STREAM);
  t_ownsSection = true;
  g_pauseCount.fetch_sub(1);
  return yielded;
}

void DB_StreamLeaveCriticalSection() {
  t_ownsSection = false;
  Sys_LeaveCriticalSection(CRITSECT_DATABASE_STREAM);
}

bool DB_StreamOwnsCriticalSection() { return t_ownsSection; }

void DB_StreamLeaveCriticalSectionIfOwner() {
  if (t_ownsSection) DB_StreamLeaveCriticalSection();
}

void DB_StreamRaisePause() { g_pauseCount.fetch_add(1); }
void DB_StreamLowerPause() { g_pauseCount.fetch_sub(1); }

void DB_StreamPauseAndWaitIdle() {
  DB_StreamRaisePause();
  // A batch runs inside the section and gives up once it sees the pause:
  // having been inside once, no batch is left in flight. (The thread that
  // runs one itself has nothing to wait for.)
  if (t_ownsSection) return;
  Sys_EnterCriticalSection(CRITSECT_DATABASE_STREAM);
  Sys_LeaveCriticalSection(CRITSECT_DATABASE_STREAM);
}
int32_t DB_StreamGetPauseCount() { return g_pauseCount.load(); }

// ===========================================================================
// The update
// ===========================================================================

void DB_StreamInitReads() {
  g_ring = DBStreamRing{};
  g_pauseCount.store(0);
  g_seedRequested.store(false);
}

DBStreamRing* DB_GetStreamRing() { return &g_ring; }

bool DB_StreamHasWork() {
  if (DB_StreamGetPendingUpdates() == 0) return false;
  if (g_pauseCount.load() != 0) {
    DB_StreamClearPendingUpdates();
    return false;
  }
  return true;
}

void DB_StreamUpdate() {
  if (DB_StreamGetPendingUpdates() == 0) return;
  if (g_pauseCount.load() != 0) {
    DB_StreamClearPendingUpdates();
    return;
  }
  Sys_EnterCriticalSection(CRITSECT_DATABASE_STREAM);
  t_ownsSection = true;
  const bool paused = g_pauseCount.load() != 0;
  if (paused) DB_StreamClearPendingUpdates();
  if (paused || DB_StreamGetPendingUpdates() == 0) {
    DB_StreamLeaveCriticalSection();
    return;
  }
  if (!DB_StreamTryLock()) {
    DB_StreamLeaveCriticalSection();
    waitForOtherThread(1);
    return;
  }
  DB_StreamLowerPendingUpdates();
  DB_StreamQuantizePriorities();
  DB_StreamUnlock();
  uint64_t headPosition = 0;
  const XZoneFile* head = DB_ReaderGetHeadFile(&headPosition);
  DB_StreamSelectBatch(DB_StreamGetResetFlag(), head, headPosition);
  DB_StreamReadBatch();
  DB_StreamLowerPendingUpdates();
  DB_StreamLeaveCriticalSection();
}

void DB_StreamMarkSeed() {
  if (DB_StreamGetResetFlag()) g_seedRequested.store(true);
}

bool DB_StreamTakeSeedRequest() { return g_seedRequested.exchange(false); }

// ===========================================================================
// Batches and part reads
// ===========================================================================

void DB_StreamBeginFile(XZoneFile* file) {
  DB_ReaderAttach(file);
  g_ring.readPosition = 0;
  g_ring.gaveUp = false;
}

void DB_StreamEndFile() { DB_ReaderClear(); }

bool DB_StreamQueuePartRead(uint32_t part) {
  if (g_ring.written - g_ring.done >= static_cast<uint32_t>(STREAM_RING_SIZE)) return false;
  const StreamPartLocation& l = locationOf(part);
  if (DB_ReaderAddRange(l.start, l.end) != 0) return false;
  slot(g_ring.written) = StreamReadRequest{part, nullptr, 0};
  ++g_ring.written;
  return true;
}

bool DB_StreamProcessReads(bool async, bool drain) {
  const DBStreamSchedule* sched = DB_GetStreamSchedule();
  for (;;) {
    if (g_ring.done == g_ring.issueLimit) {
      if (g_ring.written == g_ring.issueLimit) return !g_ring.gaveUp;
      issueWindow();
    }
    if (async && (g_pauseCount.load() != 0 || sched->reselect)) {
      if (!giveUp()) return false;
    }
    bool allocatedAny = false;
    if (!allocateBuffers(async, &allocatedAny)) {
      if (!giveUp()) return false;
    }
    if (allocatedAny) R_StreamFlushPending();
    if (g_ring.done == g_ring.allocated) continue;  // nothing to read yet: the next window
    readNext(allocatedAny);
    const bool remaining = g_ring.done != g_ring.written;
    if (!remaining) continue;
    if (!drain && !DB_ReaderHasRead()) return !g_ring.gaveUp;
  }
}

void DB_StreamReadBatch() {
  DBStreamSchedule* sched = DB_GetStreamSchedule();
  if (!sched->batchFile) {
    waitForRenderer();
    return;
  }
  DB_StreamBeginFile(sched->batchFile);
  for (int32_t i = 0; i < sched->batchCount; ++i) {
    while (!DB_StreamQueuePartRead(sched->batch[i])) {
      if (!DB_StreamProcessReads(true, false)) {
        DB_StreamEndFile();
        sched->threshold = STREAM_THRESHOLD_NONE;
        return;
      }
    }
  }
  DB_StreamProcessReads(true, true);
  DB_StreamEndFile();
  sched->threshold = STREAM_THRESHOLD_NONE;
}

// ===========================================================================
// Required parts
// ===========================================================================

void DB_StreamLoadRequiredParts() {
  DBStreamSchedule* sched = DB_GetStreamSchedule();
  const DBStreamTables* t = DB_GetStreamTables();
  // 1. Only what the renderer may evict meanwhile stays listed.
  DB_StreamKeepEvictable();
  // 2. The required parts behind them, by file and offset.
  const int32_t kept = sched->candidateCount;
  int32_t appended = kept;
  for (uint32_t part = 0; part < STREAM_PART_SLOTS && appended < static_cast<int32_t>(STREAM_PART_SLOTS); ++part)
    if (DB_StreamBitTest(t->required, part) && locationOf(part).file)
      sched->candidates[appended++] = static_cast<uint16_t>(part);
  std::sort(sched->candidates + kept, sched->candidates + appended, [](uint16_t a, uint16_t b) {
    const StreamPartLocation& la = locationOf(a);
    const StreamPartLocation& lb = locationOf(b);
    if (la.file != lb.file) return std::less<const XZoneFile*>()(la.file, lb.file);
    return la.start < lb.start;
  });
  // 3.
  const bool counting = !DB_IsStreamLoadInterrupted() && !DB_LoadProgressFinished();
  if (counting) DB_LoadProgressSetStreamTotal(DB_StreamRequiredBytesMissing() + DB_GetPackedLoadedSoundList().totalSize);
  // 4.
  XZoneFile* current = nullptr;
  for (int32_t i = kept; i < appended && !DB_IsStreamLoadInterrupted(); ++i) {
    const uint16_t part = sched->candidates[i];
    if (isLocked(part) || isResident(part)) continue;
    const StreamPartLocation& l = locationOf(part);
    if (l.file != current) {
      if (current) {
        DB_StreamProcessReads(false, true);
        DB_StreamEndFile();
      }
      current = l.file;
      DB_StreamBeginFile(current);
    }
    while (!DB_StreamQueuePartRead(part)) DB_StreamProcessReads(false, false);
    if (counting) DB_LoadProgressAddStreamBytes(static_cast<int32_t>(l.end - l.start));
  }
  // 5.
  if (current) {
    DB_StreamProcessReads(false, true);
    DB_StreamEndFile();
  }
  R_StreamFlushPending();
  std::fill(std::begin(sched->queued), std::end(sched->queued), 0u);
  DB_StreamBuildCandidates();
  if (counting) DB_LoadProgressStreamDone();
}

// ===========================================================================
// The level start's wait
// ===========================================================================

uint64_t DB_StreamRequiredBytesMissing() {
  const DBStreamTables* t = DB_GetStreamTables();
  uint64_t bytes = 0;
  for (uint32_t part = 0; part < STREAM_PART_SLOTS; ++part)
    if (DB_StreamBitTest(t->required, part) && !DB_StreamBitTest(t->resident, part)) {
      const StreamPartLocation& l = locationOf(part);
      bytes += l.end - l.start;
    }
  return bytes;
}

namespace {
// A part without a file can never arrive, so it holds no wait up.
bool urgentMissing(uint32_t part) {
  return !isResident(part) && DB_GetStreamSchedule()->priority[part] < URGENT_PRIORITY && locationOf(part).file;
}
}  // namespace

uint64_t DB_StreamUrgentBytesMissing() {
  uint64_t bytes = 0;
  for (uint32_t part = 0; part < STREAM_PART_SLOTS; ++part)
    if (urgentMissing(part)) {
      const StreamPartLocation& l = locationOf(part);
      bytes += l.end - l.start;
    }
  return bytes;
}

void DB_StreamRecordUrgentBytesMissing() {
  if (!DB_LoadProgressFinished()) DB_LoadProgressSetSyncTotal(DB_StreamUrgentBytesMissing());
}

void DB_StreamWaitUrgentParts(bool force) {
  if (!force && DB_GetNoStreamSync()) return;
  DBStreamSchedule* sched = DB_GetStreamSchedule();
  R_PushRenderThreadUpdate();
  sched->urgentFailed = false;
  for (;;) {
    bool missing = false;
    for (uint32_t part = 0; part < STREAM_PART_SLOTS && !missing; ++part) missing = urgentMissing(part);
    if (!missing || sched->urgentFailed) break;
    waitForOtherThread(URGENT_POLL_MSEC);
  }
  DB_LoadProgressSyncDone();
  if (sched->urgentFailed) waitForOtherThread(URGENT_FAILED_GRACE_MSEC);
  R_PopRenderThreadUpdate();
}
