// The load progress the loading screen shows while a level loads: one value
// from 0 to 1 that climbs smoothly toward an estimate.
//
// When the level's zone list is known a plan of weighted stages is built:
// one stage per zone to read, two streaming stages, an optional transient
// zone stage with its streaming stage, and an optional stream-sync stage.
// Together the stages make up half of the bar; the other half is the
// renderer's shader-upload completion. The fast-file reader, the database
// thread and the streaming code report into the current stage. Tracking is
// forgiving: a report that does not fit the plan ends the tracking (the bar
// then shows what was completed plus the upload share) instead of failing.
//
// Every function may be called on any thread; the record is guarded by one
// lock of its own. The displayed value is moved by the main thread.
#pragma once

#include <cstdint>

struct XZoneInfo;

// ---------------------------------------------------------------------------
// Limits and the level list's sizes
// ---------------------------------------------------------------------------

// Stages of one plan; zones beyond the room the fixed stages leave get no
// stage of their own (a report for one then ends the tracking).
inline constexpr uint32_t DB_LOAD_PROGRESS_MAX_STAGES = 32;
// How far the displayed value may rise per update while stages remain.
inline constexpr float DB_LOAD_PROGRESS_STEP = 0.01f;
// Shader uploads are tracked once the queue runs this far ahead of the done
// count; a short queue says nothing about the level.
inline constexpr uint32_t DB_LOAD_PROGRESS_UPLOAD_LEAD = 400;

// What the level's zone list plans with: the level zone's expected size,
// the transient stage of a level listed in "sp/levels_transient.csv", and the
// stream-sync stage of a level not listed in "sp/levels_nostreamsync.csv".
inline constexpr uint64_t DB_LEVEL_ZONE_EXPECTED_BYTES = 0xE800000;
inline constexpr uint64_t DB_LOAD_PROGRESS_TRANSIENT_BYTES = 26214400;
inline constexpr uint64_t DB_LOAD_PROGRESS_SYNC_BYTES = 0x500000;

enum DBLoadStageKind : uint32_t {
  DB_LOAD_STAGE_ZONE = 0,
  DB_LOAD_STAGE_STREAM = 1,
  DB_LOAD_STAGE_SYNC = 2,
};

struct DBLoadStage {
  uint32_t kind;    // DBLoadStageKind
  float weight;     // share of the bar
  uint64_t total;   // bytes expected in the stage; 0 = unknown
  uint32_t key;     // DB_LoadProgressKey of the zone name (or "transient"); 0 otherwise
};

// h = (h * 16777619) XOR byte over the name, from 0 (32-bit arithmetic).
uint32_t DB_LoadProgressKey(const char* name);

// ---------------------------------------------------------------------------
// The plan
// ---------------------------------------------------------------------------

// Clears the whole record: nothing is tracked, the bar shows 0.
void DB_ResetLoadProgress();
// Builds the plan for count zones with their expected sizes (in one unit
// with the sizes DB_LoadProgressZoneHeader reports), then the transient
// and stream-sync stages when their byte counts are not 0. A plan whose
// weights are all 0 gives the whole bar to the shader uploads.
void DB_BeginLoadProgress(const XZoneInfo* zones, const uint64_t* sizes, uint32_t count, uint64_t transientBytes,
                          uint64_t syncBytes);
// True when no plan is being tracked (finished, abandoned or none).
bool DB_LoadProgressFinished();

// ---------------------------------------------------------------------------
// Reports
// ---------------------------------------------------------------------------

// The database thread begins a zone of the given allocation flags. "dev_"
// zones, patch zones and language zones are not tracked; a transient zone
// (flags 0x40 or 0x80) matches the transient stage.
void DB_LoadProgressZoneStarted(const char* name, uint32_t flags);
// The fast-file reader read the tracked zone's header: its size and the
// bytes that follow the zone (moved to the next streaming stage).
void DB_LoadProgressZoneHeader(uint64_t zoneSize, uint64_t extraBytes);
void DB_LoadProgressAddZoneBytes(uint64_t bytes);
void DB_LoadProgressZoneDone();
// Streaming stages: the total, bytes streamed (from any thread), done.
void DB_LoadProgressSetStreamTotal(uint64_t bytes);
void DB_LoadProgressAddStreamBytes(int32_t bytes);
void DB_LoadProgressStreamDone();
// The stream-sync stage: its total is bytes minus those counted so far.
void DB_LoadProgressSetSyncTotal(uint64_t bytes);
void DB_LoadProgressAddSyncBytes(uint64_t bytes);
void DB_LoadProgressSyncDone();
// The renderer's shader uploads: done of queued.
void DB_LoadProgressTrackRatio(uint32_t done, uint32_t queued);

// ---------------------------------------------------------------------------
// The loading screen (main thread, once per frame)
// ---------------------------------------------------------------------------

// Recomputes the estimate and moves the displayed value toward it.
void DB_UpdateLoadProgress();
// The displayed value, 0 to 1.
float DB_GetLoadProgress();

// ---------------------------------------------------------------------------
// Inspection (tests, tools)
// ---------------------------------------------------------------------------

struct DBLoadProgressState {
  uint32_t count;
  uint32_t current;
  float accumulated;
  float estimate;
  float displayed;
  float uploadRatio;
  float uploadShare;
  DBLoadStage stages[DB_LOAD_PROGRESS_MAX_STAGES];
};
void DB_GetLoadProgressState(DBLoadProgressState* out);
