// Image stream scheduling: quantising, the candidate order and the batch.
#include "database/db_stream_sched.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>

#include "database/db_asset_types.h"
#include "database/db_stream.h"
#include "database/db_stream_priority.h"
#include "database/records/db_records.h"
#include "renderer/device/r_image_stream.h"
#include "renderer/front/r_client_services.h"
#include "renderer/r_public.h"

namespace {

// Shared state of the scheduling: float priorities are quantised to integers, the streamable
// materials' parts become a candidate list, and DB_StreamSelectBatch sorts that list in place and
// picks one batch from one file. Quantising has to come before selecting, because selection and
// the renderer's eviction order read only the quantised values. The same list serves eviction once
// DB_StreamKeepEvictable has cut it down.
DBStreamSchedule g_sched;

constexpr int32_t URGENT_QUANTISED = STREAM_QUANTUM / 2;  // 0.5

// A part number is level x STREAM_MAX_IMAGES + image, so subtracting STREAM_MAX_IMAGES gives the
// same image one level lower. The location table is laid out the other way round, image first,
// hence the conversion in locationOf.
uint32_t imageOf(uint32_t part) { return part % STREAM_MAX_IMAGES; }
int32_t levelOf(uint32_t part) { return static_cast<int32_t>(part / STREAM_MAX_IMAGES); }

const StreamPartLocation& locationOf(uint32_t part) {
  return DB_GetStreamTables()->locations[imageOf(part) * STREAM_PART_LEVELS + levelOf(part)];
}

bool isResident(uint32_t part) { return DB_StreamBitTest(DB_GetStreamTables()->resident, part); }

// Testing one level down is enough because evictPart clears every level above a dropped one; level
// 0 rests on nothing.
bool lowerResident(uint32_t part) { return levelOf(part) == 0 || isResident(part - STREAM_MAX_IMAGES); }

// Two parts by where they lie: one file by start, the head's file first,
// then a fixed order of the files.
struct ByLocation {
  const XZoneFile* head;
  bool operator()(uint16_t a, uint16_t b) const {
    const StreamPartLocation& la = locationOf(a);
    const StreamPartLocation& lb = locationOf(b);
    if (la.file == lb.file) return la.start < lb.start;
    if (la.file == head) return true;
    if (lb.file == head) return false;
    return std::less<const XZoneFile*>()(la.file, lb.file);
  }
};

// The larger operand comes first because the offsets are unsigned and a negative difference would
// wrap.
uint64_t distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

// The renderer's eviction order: its view of the candidate list.
const uint16_t* evictionCandidates(int32_t* count) {
  *count = g_sched.candidateCount;
  return g_sched.candidates;
}
int32_t evictionPriority(uint32_t part) { return g_sched.quantised[part]; }
GfxImage* imageByNumber(uint32_t number) { return number < STREAM_MAX_IMAGES ? DB_GetImageAtIndex(number) : nullptr; }
// A null image or a number out of range answers R_STREAM_MAX_IMAGES, one past the last valid
// number.
uint32_t numberOfImage(const GfxImage* image) {
  const uint32_t number = image ? DB_GetImageIndex(image) : STREAM_MAX_IMAGES;
  return number < STREAM_MAX_IMAGES ? number : R_STREAM_MAX_IMAGES;
}
// The renderer applied texture updates: which materials are ready changed.
void updatesApplied() { DB_UpdateMaterialStreamReadiness(); }
// A dropped part and every part above it of its image are gone.
void evictPart(uint32_t part) {
  DBStreamTables* t = DB_GetStreamTables();
  // Dropping level 1, for example, clears level 1 and up and leaves level 0 resident.
  for (int32_t level = levelOf(part); level < STREAM_PART_LEVELS; ++level)
    DB_StreamBitClear(t->resident, DB_ImagePartSlot(imageOf(part), level));
}

}  // namespace

DBStreamSchedule* DB_GetStreamSchedule() { return &g_sched; }

// Only the float priorities change; the quantised copies keep their old values until
// DB_StreamQuantizePriorities runs.
void DB_StreamResetPriorities() {
  for (float& p : g_sched.priority) p = STREAM_PRIORITY_UNWANTED;
}

void DB_StreamReset() {
  // The database thread may still be seeding the last set's priorities
  // under the stream lock after it handed the set back.
  DB_StreamLock();
  DB_StreamResetPriorities();
  DB_StreamSetResetFlag(true);
  g_sched.urgentFailed = false;
  DB_StreamUnlock();
}

void DB_StreamInit() {
  g_sched.candidateCount = 0;
  g_sched.batchCount = 0;
  g_sched.batchFile = nullptr;
  g_sched.threshold = STREAM_THRESHOLD_NONE;
  g_sched.reselect = false;
  g_sched.urgentFailed = false;
  std::memset(g_sched.queued, 0, sizeof(g_sched.queued));
  DB_StreamResetPriorities();
  DB_StreamQuantizePriorities();
  // Image numbers and levels pass through the hooks unconverted, so both sides must have the same
  // limits.
  static_assert(STREAM_MAX_IMAGES == R_STREAM_MAX_IMAGES && STREAM_PART_LEVELS == R_STREAM_LEVELS);
  const RStreamDatabaseHooks hooks{imageByNumber, numberOfImage, evictionCandidates, evictionPriority,
                                   isResident,    evictPart,     updatesApplied};
  R_StreamSetDatabaseHooks(&hooks);
  // The shadow maps' memory changes while streaming is held.
  const RImageStreamingHold hold{[] { DB_StreamEnterCriticalSection(); }, DB_StreamLeaveCriticalSection};
  R_SetImageStreamingHold(&hold);
}

void DB_StreamQuantizePriorities() {
  // The cast truncates toward zero: 0.5 becomes STREAM_QUANTUM / 2, and a negative priority
  // smaller than one quantum step becomes 0, which DB_StreamSelectBatch handles apart from the
  // negative ones.
  for (uint32_t i = 0; i < STREAM_PART_SLOTS; ++i)
    g_sched.quantised[i] = static_cast<int32_t>(g_sched.priority[i] * static_cast<float>(STREAM_QUANTUM));
}

void DB_StreamBuildCandidates() {
  const DBStreamTables* t = DB_GetStreamTables();
  g_sched.candidateCount = 0;
  for (uint32_t m = 0; m < STREAM_MAX_MATERIALS; ++m) {
    if (!DB_StreamBitTest(t->streamable, m)) continue;
    const MaterialStreamInfo& info = t->materials[m];
    for (int32_t level = 0; level < STREAM_PART_LEVELS; ++level) {
      if (DB_StreamBitTest(t->levelComplete[level], m)) continue;
      for (uint32_t k = 0; k < info.levelRunLength[level]; ++k) {
        const uint32_t part = DB_ImagePartSlot(info.images[info.levelRunStart[level] + k], level);
        // An image shared by several materials is listed once, thanks to its queued bit. The bits
        // are only set here, so a part whose bit is still set from an earlier build stays out of
        // the new list.
        if (DB_StreamBitTest(g_sched.queued, part) || DB_StreamBitTest(t->locked, part)) continue;
        DB_StreamBitSet(g_sched.queued, part);
        g_sched.candidates[g_sched.candidateCount++] = static_cast<uint16_t>(part);
      }
    }
  }
}

void DB_StreamKeepEvictable() {
  const DBStreamTables* t = DB_GetStreamTables();
  int32_t kept = 0;
  for (int32_t i = 0; i < g_sched.candidateCount; ++i) {
    const uint16_t part = g_sched.candidates[i];
    // Compacts in place: kept never passes i, so no unread entry is overwritten and the order
    // survives.
    if (isResident(part) && !DB_StreamBitTest(t->required, part)) g_sched.candidates[kept++] = part;
  }
  g_sched.candidateCount = kept;
}

void DB_StreamSelectBatch(bool force, const XZoneFile* headFile, uint64_t headPosition) {
  uint16_t* list = g_sched.candidates;
  const int32_t count = g_sched.candidateCount;
  const int32_t* q = g_sched.quantised;
  // 1.
  std::sort(list, list + count, [q](uint16_t a, uint16_t b) { return q[a] != q[b] ? q[a] < q[b] : a < b; });
  // 2. Forcing: the urgent and the wanted parts each swept by location.
  if (force) {
    int32_t u = 0;
    while (u < count && q[list[u]] < URGENT_QUANTISED) ++u;
    int32_t w = u;
    while (w < count && q[list[w]] < STREAM_QUANTUM) ++w;
    std::sort(list, list + u, ByLocation{headFile});
    std::sort(list + u, list + w, ByLocation{headFile});
  }
  // 3. The anchor.
  int32_t anchor = -1;
  bool first = true;
  int32_t firstPriority = 0;
  int32_t limit = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t part = list[i];
    const StreamPartLocation& l = locationOf(part);
    if (isResident(part) || !l.file) continue;
    if (first) {
      first = false;
      firstPriority = q[part];
      // A first priority of 0 or less admits only parts no worse than itself to the anchor search;
      // a positive one allows a quarter quantum of slack.
      limit = firstPriority > 0 ? firstPriority + STREAM_QUANTUM / 4 : firstPriority;
      if (force) {
        // Nothing loadable is urgent or wanted, so forcing is dropped. The sweeps by location
        // reordered only parts below one quantum, so the rest of the list is still in priority
        // order.
        if (firstPriority > STREAM_QUANTUM)
          force = false;
        else
          limit = std::min(limit, STREAM_QUANTUM);
      }
    }
    if (q[part] > limit) break;
    if (!lowerResident(part)) continue;
    bool take = anchor < 0;
    if (!take) {
      const StreamPartLocation& a = locationOf(list[anchor]);
      if (l.file == headFile) {
        // A part in the head's file displaces an anchor in another file, then the nearest to the
        // head wins. The last case steps back behind the head: with the head at 1000 and the
        // anchor at 900, a part at 880 is farther away but is taken if 20 is under
        // STREAM_ANCHOR_BACKSTEP, since a batch only reaches forward from its anchor.
        take = a.file != headFile || distance(l.start, headPosition) < distance(a.start, headPosition) ||
               (l.start < headPosition && a.start < headPosition && l.start < a.start &&
                a.start - l.start < STREAM_ANCHOR_BACKSTEP);
      } else {
        // Outside the head's file the first anchor fixes the file, and only an earlier start in it
        // moves the anchor.
        take = l.file == a.file && l.start < a.start;
      }
    }
    if (take) {
      anchor = i;
      if (force) break;
    }
  }
  // 4.
  if (anchor < 0) {
    // A null batchFile is the sign that nothing was selected; the batch array, its count and the
    // threshold keep their previous values.
    g_sched.batchFile = nullptr;
    return;
  }
  g_sched.reselect = false;
  int32_t batchLimit;
  if (force) {
    batchLimit = STREAM_QUANTUM;
  } else if (firstPriority < 0) {
    batchLimit = -1;
  } else if (firstPriority == 0) {
    batchLimit = 0;
    g_sched.threshold = 0;
  } else {
    // The floor of 1 keeps this case distinct from the threshold 0 above. A first priority of 2
    // quanta gives a threshold of 1.75 and a batch limit of 3 quanta; one of 0.5 gives 0.25 and 1.
    g_sched.threshold = std::max(firstPriority - STREAM_QUANTUM / 4, 1);
    batchLimit = firstPriority > STREAM_QUANTUM ? firstPriority + firstPriority / 2 : std::max(limit, STREAM_QUANTUM);
  }
  // 5.
  const StreamPartLocation anchorAt = locationOf(list[anchor]);
  int32_t n = 0;
  for (int32_t i = 0; i < count && n < STREAM_MAX_BATCH; ++i) {
    const uint16_t part = list[i];
    if (isResident(part)) continue;
    // Stopping here is valid even after the sweeps by location, because a forced batch's limit of
    // one quantum covers every part they reordered.
    if (q[part] > batchLimit) break;
    const StreamPartLocation& l = locationOf(part);
    // The start is compared before the unsigned subtraction, which would otherwise wrap for parts
    // lying before the anchor.
    if (l.file != anchorAt.file || l.start < anchorAt.start || l.start - anchorAt.start >= STREAM_BATCH_SPAN) continue;
    if (!lowerResident(part)) {
      const uint16_t lower = static_cast<uint16_t>(part - STREAM_MAX_IMAGES);
      // A higher level may join only if the level below is already in this batch, so one that
      // comes earlier in the list than its lower level is passed over.
      if (std::find(g_sched.batch, g_sched.batch + n, lower) == g_sched.batch + n) continue;
    }
    g_sched.batch[n++] = part;
  }
  // 6.
  std::sort(g_sched.batch, g_sched.batch + n,
            [](uint16_t a, uint16_t b) { return locationOf(a).start < locationOf(b).start; });
  g_sched.batchCount = n;
  g_sched.batchFile = anchorAt.file;
}
