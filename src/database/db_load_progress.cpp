// The load progress: a plan of weighted stages advanced by the zone
// loader's and the streaming code's reports, and the displayed value the
// loading screen reads.
//
// Invariant: the weights of a plan sum to 1 - uploadShare (0.5, or 0 for a
// plan of zero weights), accumulated is the sum of the weights of the
// stages before current, and current >= count means nothing is tracked.
#include "database/db_load_progress.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/text/com_string.h"
#include "database/db_public.h"

namespace {

constexpr uint32_t KEY_PRIME = 16777619;
constexpr const char* TRANSIENT_KEY_NAME = "transient";
constexpr const char* DEV_ZONE_PREFIX = "dev_";
// Flags of a transient zone (either slot).
constexpr uint32_t TRANSIENT_ZONE_FLAGS = DB_ZONE_TRANSIENT_A | DB_ZONE_TRANSIENT_B;
// Stages a plan always appends after its zones (two streaming stages), and
// those the optional transient (zone and streaming) and sync stages take.
constexpr uint32_t FIXED_STREAM_STAGES = 2;
constexpr uint32_t TRANSIENT_STAGES = 2;
constexpr uint32_t SYNC_STAGES = 1;
static_assert(FIXED_STREAM_STAGES + TRANSIENT_STAGES + SYNC_STAGES < DB_LOAD_PROGRESS_MAX_STAGES);

struct LoadProgress {
  DBLoadStage stages[DB_LOAD_PROGRESS_MAX_STAGES];
  uint32_t count;
  uint32_t current;
  float accumulated;
  float estimate;
  float displayed;
  bool zoneActive;     // the current zone stage's zone is being read
  bool transientMode;  // and it is a transient zone
  uint64_t zoneBytes;
  uint64_t streamBytes;
  uint64_t syncBytes;
  uint32_t uploadBase;  // 0 until upload tracking began
  float uploadRatio;
  float uploadShare;
};

std::mutex g_lock;
LoadProgress g_progress;

using Guard = std::lock_guard<std::mutex>;

bool tracking() { return g_progress.current < g_progress.count; }
DBLoadStage& currentStage() { return g_progress.stages[g_progress.current]; }

// Called with the lock held: a report that does not fit the plan.
void abandon() {
  g_progress.current = g_progress.count;
  g_progress.zoneActive = false;
  g_progress.transientMode = false;
}

// True when a plan is tracked and its current stage is of the kind; a
// report of another kind abandons the plan.
bool atStage(DBLoadStageKind kind) {
  if (!tracking()) return false;
  if (currentStage().kind == kind) return true;
  abandon();
  return false;
}

void completeStage() {
  g_progress.accumulated += currentStage().weight;
  ++g_progress.current;
  g_progress.zoneActive = false;
  g_progress.transientMode = false;
}

void append(DBLoadStageKind kind, float weight, uint32_t key) {
  g_progress.stages[g_progress.count++] = DBLoadStage{kind, weight, 0, key};
}

bool untrackedZone(const char* name) {
  return I_strnicmp(name, DEV_ZONE_PREFIX, static_cast<int32_t>(std::strlen(DEV_ZONE_PREFIX))) == 0 ||
         DB_IsPatchZoneName(name) || DB_IsLocalizedZoneName(name);
}

uint64_t counterOf(const DBLoadStage& stage) {
  switch (stage.kind) {
    case DB_LOAD_STAGE_ZONE: return g_progress.zoneBytes;
    case DB_LOAD_STAGE_STREAM: return g_progress.streamBytes;
    default: return g_progress.syncBytes;
  }
}

}  // namespace

uint32_t DB_LoadProgressKey(const char* name) {
  uint32_t h = 0;
  for (const char* p = name ? name : ""; *p; ++p) h = (h * KEY_PRIME) ^ static_cast<uint8_t>(*p);
  return h;
}

// ===========================================================================
// The plan
// ===========================================================================

void DB_ResetLoadProgress() {
  Guard guard(g_lock);
  g_progress = LoadProgress{};
}

void DB_BeginLoadProgress(const XZoneInfo* zones, const uint64_t* sizes, uint32_t count, uint64_t transientBytes,
                          uint64_t syncBytes) {
  Guard guard(g_lock);
  g_progress = LoadProgress{};
  const uint32_t fixed = FIXED_STREAM_STAGES + (transientBytes ? TRANSIENT_STAGES : 0) + (syncBytes ? SYNC_STAGES : 0);
  const uint32_t zoneStages = zones && sizes ? std::min(count, DB_LOAD_PROGRESS_MAX_STAGES - fixed) : 0;
  for (uint32_t i = 0; i < zoneStages; ++i)
    append(DB_LOAD_STAGE_ZONE, static_cast<float>(sizes[i]), DB_LoadProgressKey(zones[i].name));
  for (uint32_t i = 0; i < FIXED_STREAM_STAGES; ++i) append(DB_LOAD_STAGE_STREAM, 0.0f, 0);
  if (transientBytes) {
    append(DB_LOAD_STAGE_ZONE, static_cast<float>(transientBytes), DB_LoadProgressKey(TRANSIENT_KEY_NAME));
    append(DB_LOAD_STAGE_STREAM, 0.0f, 0);
  }
  if (syncBytes) append(DB_LOAD_STAGE_SYNC, static_cast<float>(syncBytes), 0);

  double sum = 0.0;
  for (uint32_t i = 0; i < g_progress.count; ++i) sum += g_progress.stages[i].weight;
  if (sum > 0.0) {
    // The stages make up half of the bar, the shader uploads the other.
    for (uint32_t i = 0; i < g_progress.count; ++i)
      g_progress.stages[i].weight = static_cast<float>(g_progress.stages[i].weight / (2.0 * sum));
    g_progress.uploadShare = 0.5f;
  } else {
    // Nothing to weigh the stages by: the uploads alone move the bar.
    g_progress.uploadShare = 1.0f;
  }
}

bool DB_LoadProgressFinished() {
  Guard guard(g_lock);
  return !tracking();
}

// ===========================================================================
// Reports
// ===========================================================================

void DB_LoadProgressZoneStarted(const char* name, uint32_t flags) {
  if (!name) name = "";
  if (untrackedZone(name)) return;
  Guard guard(g_lock);
  if (!tracking()) return;
  if (currentStage().kind != DB_LOAD_STAGE_ZONE) {
    abandon();
    return;
  }
  g_progress.transientMode = (flags & TRANSIENT_ZONE_FLAGS) != 0;
  const uint32_t key = DB_LoadProgressKey(g_progress.transientMode ? TRANSIENT_KEY_NAME : name);
  if (key != currentStage().key) {
    abandon();
    return;
  }
  g_progress.zoneActive = true;
}

void DB_LoadProgressZoneHeader(uint64_t zoneSize, uint64_t extraBytes) {
  Guard guard(g_lock);
  if (!atStage(DB_LOAD_STAGE_ZONE)) return;
  // A zone the plan does not track (a language or patch zone read before
  // the level's own) leaves the plan as it is.
  if (!g_progress.zoneActive) return;
  uint32_t m = g_progress.count - 1;
  for (uint32_t i = g_progress.current + 1; i < g_progress.count; ++i) {
    if (g_progress.stages[i].kind == DB_LOAD_STAGE_STREAM) {
      m = i;
      break;
    }
  }
  g_progress.streamBytes = 0;
  g_progress.zoneBytes = 0;
  if (g_progress.transientMode) extraBytes = zoneSize / 4;
  DBLoadStage& zone = currentStage();
  DBLoadStage& stream = g_progress.stages[m];
  zone.total = zoneSize;
  stream.total += extraBytes;
  const double all = static_cast<double>(zoneSize) + static_cast<double>(extraBytes);
  if (all > 0.0 && &stream != &zone) {
    const double w = zone.weight;
    zone.weight = static_cast<float>(w * static_cast<double>(zoneSize) / all);
    stream.weight += static_cast<float>(w * static_cast<double>(extraBytes) / all);
  }
}

void DB_LoadProgressAddZoneBytes(uint64_t bytes) {
  Guard guard(g_lock);
  g_progress.zoneBytes += bytes;
}

void DB_LoadProgressZoneDone() {
  Guard guard(g_lock);
  // Zones the plan does not track are done without touching it.
  if (!g_progress.zoneActive) return;
  if (atStage(DB_LOAD_STAGE_ZONE)) completeStage();
}

void DB_LoadProgressSetStreamTotal(uint64_t bytes) {
  Guard guard(g_lock);
  if (atStage(DB_LOAD_STAGE_STREAM)) currentStage().total = bytes;
}

void DB_LoadProgressAddStreamBytes(int32_t bytes) {
  Guard guard(g_lock);
  g_progress.streamBytes += static_cast<uint64_t>(static_cast<int64_t>(bytes));
}

void DB_LoadProgressStreamDone() {
  Guard guard(g_lock);
  if (atStage(DB_LOAD_STAGE_STREAM)) completeStage();
}

void DB_LoadProgressSetSyncTotal(uint64_t bytes) {
  Guard guard(g_lock);
  if (!atStage(DB_LOAD_STAGE_SYNC)) return;
  currentStage().total = bytes > g_progress.syncBytes ? bytes - g_progress.syncBytes : 0;
  g_progress.syncBytes = 0;
}

void DB_LoadProgressAddSyncBytes(uint64_t bytes) {
  Guard guard(g_lock);
  g_progress.syncBytes += bytes;
}

void DB_LoadProgressSyncDone() {
  Guard guard(g_lock);
  if (atStage(DB_LOAD_STAGE_SYNC)) completeStage();
}

void DB_LoadProgressTrackRatio(uint32_t done, uint32_t queued) {
  Guard guard(g_lock);
  if (!g_progress.uploadBase) {
    if (done && uint64_t{queued} > uint64_t{done} + DB_LOAD_PROGRESS_UPLOAD_LEAD) g_progress.uploadBase = done;
    return;
  }
  if (g_progress.uploadBase < done && g_progress.uploadBase < queued) {
    done -= g_progress.uploadBase;
    queued -= g_progress.uploadBase;
  }
  if (!queued) return;
  const float ratio = static_cast<float>(std::min(done, queued)) / static_cast<float>(queued);
  g_progress.uploadRatio = std::max(g_progress.uploadRatio, ratio);
}

// ===========================================================================
// The loading screen
// ===========================================================================

void DB_UpdateLoadProgress() {
  Guard guard(g_lock);
  if (!g_progress.count) return;
  float estimate = g_progress.accumulated;
  if (tracking()) {
    const DBLoadStage& stage = currentStage();
    const uint64_t counter = counterOf(stage);
    if (stage.total) {
      estimate += counter > stage.total
                      ? stage.weight
                      : static_cast<float>(static_cast<double>(counter) / static_cast<double>(stage.total) *
                                           stage.weight);
    }
  }
  estimate += g_progress.uploadRatio * g_progress.uploadShare;
  // Rounding of the weights must not carry the bar past its end.
  estimate = std::clamp(estimate, 0.0f, 1.0f);
  g_progress.estimate = estimate;
  if (!tracking()) {
    g_progress.displayed = estimate;
  } else if (estimate > g_progress.displayed) {
    g_progress.displayed += std::min(estimate - g_progress.displayed, DB_LOAD_PROGRESS_STEP);
  }
}

float DB_GetLoadProgress() {
  Guard guard(g_lock);
  return g_progress.displayed;
}

void DB_GetLoadProgressState(DBLoadProgressState* out) {
  if (!out) return;
  Guard guard(g_lock);
  out->count = g_progress.count;
  out->current = g_progress.current;
  out->accumulated = g_progress.accumulated;
  out->estimate = g_progress.estimate;
  out->displayed = g_progress.displayed;
  out->uploadRatio = g_progress.uploadRatio;
  out->uploadShare = g_progress.uploadShare;
  std::memcpy(out->stages, g_progress.stages, sizeof(out->stages));
}
