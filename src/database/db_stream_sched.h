// Image stream scheduling: the part priorities as integers, every
// streamable part ordered by them (the candidate list, which the renderer's
// stream memory also walks to choose what to evict), and the choice of one
// batch of parts that lie close together in one file.
//
// A quantised priority is priority x 16384 truncated; smaller is wanted
// more. The tables are process-wide and belong to the database thread; the
// renderer reads the candidate list and the quantised priorities.
#pragma once

#include <atomic>
#include <cstdint>

#include "database/db_image_stream.h"

struct XZoneFile;

inline constexpr float STREAM_PRIORITY_UNWANTED = 127.0f;
inline constexpr int32_t STREAM_QUANTUM = 16384;
inline constexpr int32_t STREAM_THRESHOLD_NONE = -127 * STREAM_QUANTUM;
inline constexpr int32_t STREAM_MAX_BATCH = 512;
// A batch spans at most this far after its anchor; the anchor prefers a
// part this little before the current one when both precede the disc head.
inline constexpr uint64_t STREAM_BATCH_SPAN = 0x280000;
inline constexpr uint64_t STREAM_ANCHOR_BACKSTEP = 0x200000;

struct DBStreamSchedule {
  float priority[STREAM_PART_SLOTS];
  int32_t quantised[STREAM_PART_SLOTS];
  uint16_t candidates[STREAM_PART_SLOTS];
  int32_t candidateCount;
  uint32_t queued[STREAM_PART_WORDS];
  uint16_t batch[STREAM_MAX_BATCH];
  int32_t batchCount;
  XZoneFile* batchFile;
  // Read by the tabulation's reselect check on a worker while the database
  // thread starts and ends batches.
  std::atomic<int32_t> threshold;
  std::atomic<bool> reselect;
  std::atomic<bool> urgentFailed;
};
static_assert(STREAM_PART_SLOTS <= 65536, "candidate entries are 16-bit part slots");

DBStreamSchedule* DB_GetStreamSchedule();

// At database start: no batch, every priority unwanted; installs the
// candidate list as the renderer's eviction order.
void DB_StreamInit();
// Every part priority unwanted.
void DB_StreamResetPriorities();
// A level start or map restart: every priority unwanted, the tabulation's
// reset flag set, the urgent-failed note cleared.
void DB_StreamReset();
void DB_StreamQuantizePriorities();
// The candidate list afresh: every part of every level a streamable
// material has not completed, once.
void DB_StreamBuildCandidates();
// Sorts the candidates and picks the batch (batchFile null: none).
void DB_StreamSelectBatch(bool force, const XZoneFile* headFile, uint64_t headPosition);
// Keeps in the candidate list only the resident parts that are not
// required (what the renderer may evict while required parts are read).
void DB_StreamKeepEvictable();
