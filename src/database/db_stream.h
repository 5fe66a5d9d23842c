// The database thread's side of image streaming: the stream lock and the
// stream critical section, the update step that quantises the priorities,
// picks a batch and reads it, the request ring of part reads that sweeps one
// file forward in 4 KB windows, the reads of the parts the loaded zones
// require, and the wait for urgent parts at a level start. Also the frame
// time that paces the priorities.
//
// Threads: reads run on the database thread inside the stream critical
// section. Another thread that wants the section raises the pause counter
// first, so a batch in flight gives up promptly. The stream lock keeps the
// quantisation apart from the tabulation's writes.
#pragma once

#include <atomic>
#include <cstdint>

struct XZoneFile;

void Stream_SetFrameMsec(int32_t msec);
int32_t Stream_GetFrameMsec();

inline constexpr int32_t STREAM_RING_SIZE = 256;
// Look-ahead: a request other than the next to be read gets its buffer only
// when its part starts this close after the window's start.
inline constexpr uint64_t STREAM_LOOKAHEAD = 0x40000;
// A zlib part may leave this many of its bytes unread (its stream trailer).
inline constexpr uint64_t STREAM_ZLIB_SLACK = 32;
// Urgent: a quantised priority at most this (0.5).
inline constexpr int32_t STREAM_URGENT_QUANTISED = 8192;

// ======== locks (any thread) ========

// The stream lock: taken by compare-and-swap, again and again by the thread
// that holds it (a per-thread depth); a waiter sleeps 1 ms between tries.
void DB_StreamLock();
void DB_StreamUnlock();
// Without waiting: false when another thread holds it.
bool DB_StreamTryLock();
bool DB_StreamOwnsLock();
// The lock's flag as a queued tabulation carries it: the worker queue takes
// it when the command starts (and is blocked while someone else holds it),
// the tabulation clears it when it ends. Null when this thread already holds
// the lock or another one holds it now (the frame then goes without).
std::atomic<uint32_t>* DB_StreamLockForWorker();

// The stream critical section. Entering first lets the render device go and
// holds the pause counter up while it waits; it returns what letting the
// device go returned.
int32_t DB_StreamEnterCriticalSection();
void DB_StreamLeaveCriticalSection();
bool DB_StreamOwnsCriticalSection();
// The pause counter: non-zero while another thread wants the section or the
// zone list (a batch in flight gives up).
void DB_StreamRaisePause();
void DB_StreamLowerPause();
// Raises the pause and returns once no batch is in flight (a device reset
// releases textures a batch could be filling); DB_StreamLowerPause ends it.
void DB_StreamPauseAndWaitIdle();
int32_t DB_StreamGetPauseCount();

// ======== the database thread, once per wake ========

bool DB_StreamHasWork();
void DB_StreamUpdate();
// The next inline tabulation seeds the world distances (a level start).
void DB_StreamMarkSeed();
bool DB_StreamTakeSeedRequest();

// ======== zone changes ========

// Under the stream lock: the requirements, readiness and candidates for the
// loaded zones; no update pending.
void DB_StreamRebuild(bool transient);
// Reads every required part that is not resident, now.
void DB_StreamLoadRequiredParts();

// ======== level start ========

// Until no part is both missing and urgent (or an urgent part found no
// memory). Without force, nothing when the level asked for no stream sync.
void DB_StreamWaitUrgentParts(bool force);
// Compressed bytes of the required parts not resident.
uint64_t DB_StreamRequiredBytesMissing();
// The same over the parts not resident whose priority is below 0.5, set as
// the load progress's stream-sync total while it is tracked.
uint64_t DB_StreamUrgentBytesMissing();
void DB_StreamRecordUrgentBytesMissing();

// ======== batches and part reads ========

// One request of the ring: the part and the stream buffer it reads into.
struct StreamReadRequest {
  uint32_t part;
  void* buffer;
  uint32_t size;
};
// Counters only grow and are taken modulo the ring's size.
struct DBStreamRing {
  StreamReadRequest requests[STREAM_RING_SIZE];
  uint32_t written;
  uint32_t allocated;
  uint32_t done;
  uint32_t issueLimit;
  uint64_t readPosition;   // where the reader's decompression stands in the file
  uint64_t windowStart;    // the start of the window last issued
  bool gaveUp;
};
DBStreamRing* DB_GetStreamRing();

// Reads the selected batch (with none: lets the renderer's updates through
// and waits a little).
void DB_StreamReadBatch();
// False when 256 requests are outstanding or the reader's window cannot
// take the part's range.
bool DB_StreamQueuePartRead(uint32_t part);
// Reads what it can of the queued requests; false when it gave the batch
// up. async: the batch's own priorities and pauses apply; drain: until
// every request is read.
bool DB_StreamProcessReads(bool async, bool drain);
// The image file a part's request reads from (the batch's, or the required
// parts' current one): begun with the fast-file reader.
void DB_StreamBeginFile(XZoneFile* file);
void DB_StreamEndFile();

// Resets the ring, the counters and the flags (database start).
void DB_StreamInitReads();
