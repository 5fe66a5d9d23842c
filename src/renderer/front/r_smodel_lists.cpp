// Static-model surface lists: buckets, group streams, delayed entries,
// instance batches and the instancing rule.
#include "renderer/front/r_smodel_lists.h"

#include <algorithm>
#include <cstring>

#include "renderer/back/material/r_material.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_warnings.h"

namespace {

// Picked by the low flag bits of an instance. The distance is divided by the factor, so index 6
// (1.0) changes nothing, index 15 (4.0) makes a model at 1000 count as 250, and index 0 (0.25) as
// 4000.
constexpr float DISTANCE_FACTORS[16] = {0.25f, 0.375f, 0.5f,  0.625f, 0.75f, 0.875f, 1.0f, 1.125f,
                                        1.25f, 1.5f,   1.75f, 2.0f,   2.5f,  3.0f,   3.5f, 4.0f};
static_assert(R_SMODEL_GROUP_MAX - 1 <= (SMODEL_KEY_COUNT_MASK >> SMODEL_KEY_COUNT_SHIFT),
              "a group's size - 1 fits its count field");

// Copied bytewise because headers need not be aligned: a group's 2-byte surfaces can leave the
// next header at any even offset.
void storeKey(uint8_t* at, StaticModelKey key) { std::memcpy(at, &key, sizeof key); }
StaticModelKey loadKey(const uint8_t* at) {
  StaticModelKey key;
  std::memcpy(&key, at, sizeof key);
  return key;
}
void storeSurf(uint8_t* at, uint16_t surf) { std::memcpy(at, &surf, sizeof surf); }

// The surface breaks ties, so the result does not depend on the order in which std::partition left
// the entries.
bool entryLess(const StaticModelDelayedEntry& a, const StaticModelDelayedEntry& b) {
  if (a.key != b.key) return R_StaticModelKeyLess(a.key, b.key);
  return a.surf < b.surf;
}

// Sorting puts equal keys side by side, which is what lets them share a group. Entries that no
// longer fit the stream are dropped by the add, which gives the warning.
void appendSorted(StaticModelBucket* bucket, StaticModelDelayedEntry* entries, uint32_t count) {
  R_SortStaticModelEntries(entries, 0, count);
  for (uint32_t i = 0; i < count; ++i) R_AddStaticModelToGroup(bucket, entries[i].key, entries[i].surf);
}

}  // namespace

float R_StaticModelDistanceFactor(uint16_t flags) { return DISTANCE_FACTORS[flags & SMODEL_FLAG_DIST_FACTOR_MASK]; }

// A null stream leaves no room and a null delayed array no capacity, so adds to such a bucket fail
// with a warning and write nothing.
void R_InitStaticModelBucket(StaticModelBucket* bucket, uint8_t* stream, uint32_t streamBytes,
                             StaticModelDelayedEntry* delayed, uint32_t delayedCapacity) {
  bucket->groupKey = SMODEL_KEY_NONE;
  bucket->groupHeader = nullptr;
  bucket->groupCount = 0;
  bucket->streamStart = stream;
  bucket->cursor = stream;
  bucket->streamEnd = stream ? stream + streamBytes : stream;
  bucket->minDelayedKey = SMODEL_KEY_NONE;
  bucket->delayed = delayed;
  bucket->delayedCount = 0;
  bucket->delayedCapacity = delayed ? delayedCapacity : 0;
}

// The header is first stored with a count field of 0, meaning one surface, so only larger groups
// are rewritten: 5 surfaces store 4. Until this runs, the header in the stream understates the
// group. Closing with no open group changes nothing.
void R_CloseStaticModelGroup(StaticModelBucket* bucket) {
  if (bucket->groupHeader && bucket->groupCount > 1)
    storeKey(bucket->groupHeader,
             bucket->groupKey | (static_cast<uint64_t>(bucket->groupCount - 1) << SMODEL_KEY_COUNT_SHIFT));
  bucket->groupHeader = nullptr;
  bucket->groupKey = SMODEL_KEY_NONE;
  bucket->groupCount = 0;
}

// Extends the open group if the key matches and it isn't full, otherwise closes it and opens
// another, possibly with the same key. Returns false, with a warning, when the surface does not
// fit.
bool R_AddStaticModelToGroup(StaticModelBucket* bucket, StaticModelKey key, uint16_t surf) {
  const size_t room = static_cast<size_t>(bucket->streamEnd - bucket->cursor);
  if (bucket->groupHeader && key == bucket->groupKey && bucket->groupCount < R_SMODEL_GROUP_MAX) {
    if (room < sizeof(uint16_t)) {
      R_CloseStaticModelGroup(bucket);
      R_WarnOncePerFrame(R_WARN_SMODEL_STREAM);
      return false;
    }
    storeSurf(bucket->cursor, surf);
    bucket->cursor += sizeof(uint16_t);
    ++bucket->groupCount;
    return true;
  }
  R_CloseStaticModelGroup(bucket);
  // A new group needs room for its header and one surface together, so the stream never ends in a
  // bare header.
  if (room < R_SMODEL_GROUP_HEADER_BYTES + sizeof(uint16_t)) {
    R_WarnOncePerFrame(R_WARN_SMODEL_STREAM);
    return false;
  }
  bucket->groupHeader = bucket->cursor;
  bucket->groupKey = key;
  bucket->groupCount = 1;
  storeKey(bucket->cursor, key);
  storeSurf(bucket->cursor + R_SMODEL_GROUP_HEADER_BYTES, surf);
  bucket->cursor += R_SMODEL_GROUP_HEADER_BYTES + sizeof(uint16_t);
  return true;
}

// Closes the open group first, as its count is not in the stream yet, then returns the bytes used.
uint32_t R_FinishStaticModelStream(StaticModelBucket* bucket) {
  R_CloseStaticModelGroup(bucket);
  return static_cast<uint32_t>(bucket->cursor - bucket->streamStart);
}

// Holds a surface back until a flush. Returns false and drops it when the array is full.
bool R_DelayStaticModelSurf(StaticModelBucket* bucket, StaticModelKey key, uint16_t surf) {
  if (bucket->delayedCount >= bucket->delayedCapacity) {
    R_WarnOncePerFrame(R_WARN_SMODEL_DELAYED);
    return false;
  }
  StaticModelDelayedEntry& e = bucket->delayed[bucket->delayedCount++];
  e = StaticModelDelayedEntry{};
  e.surf = surf;
  e.key = key;
  // Keeping the smallest key lets a flush skip the bucket without looking at its entries.
  if (R_StaticModelKeyLess(key, bucket->minDelayedKey)) bucket->minDelayedKey = key;
  return true;
}

// Writes out the held entries of each bucket that order at or before the limit and keeps the rest.
// The limit is key with its material field replaced by sortedIndex, so a caller may pass a key
// without a material.
void R_FlushDelayedStaticModelSurfs(StaticModelBucket* buckets, int32_t count, StaticModelKey key,
                                    uint32_t sortedIndex) {
  const StaticModelKey limit =
      (key & ~SMODEL_KEY_MATERIAL_MASK) | (static_cast<uint64_t>(sortedIndex & 0x1FFFu) << SMODEL_KEY_MATERIAL_SHIFT);
  for (int32_t b = 0; b < count; ++b) {
    StaticModelBucket* bucket = &buckets[b];
    if (bucket->delayedCount == 0 || R_StaticModelKeyLess(limit, bucket->minDelayedKey)) continue;
    StaticModelDelayedEntry* const first = bucket->delayed;
    StaticModelDelayedEntry* const end = first + bucket->delayedCount;
    // Entries equal to the limit are flushed too, so they can share a group with the surface the
    // caller adds next.
    StaticModelDelayedEntry* const split =
        std::partition(first, end, [limit](const StaticModelDelayedEntry& e) { return !R_StaticModelKeyLess(limit, e.key); });
    const uint32_t flushed = static_cast<uint32_t>(split - first);
    // The rest stays, moved to the front once the flushed part is written.
    appendSorted(bucket, first, flushed);
    StaticModelKey smallest = SMODEL_KEY_NONE;
    uint32_t kept = 0;
    for (StaticModelDelayedEntry* e = split; e != end; ++e) {
      if (R_StaticModelKeyLess(e->key, smallest)) smallest = e->key;
      // The target lies behind the source because at least one entry was flushed, so nothing is
      // overwritten before it is read.
      first[kept++] = *e;
    }
    bucket->delayedCount = kept;
    bucket->minDelayedKey = smallest;
  }
}

void R_FlushAllDelayedStaticModelSurfs(StaticModelBucket* buckets, int32_t count) {
  for (int32_t b = 0; b < count; ++b) {
    StaticModelBucket* bucket = &buckets[b];
    appendSorted(bucket, bucket->delayed, bucket->delayedCount);
    bucket->delayedCount = 0;
    bucket->minDelayedKey = SMODEL_KEY_NONE;
  }
}

// Sorts the half-open range from first to end; an empty range is left alone.
void R_SortStaticModelEntries(StaticModelDelayedEntry* entries, uint32_t first, uint32_t end) {
  if (end > first) std::sort(entries + first, entries + end, entryLess);
}

// Reads a finished stream group by group and stops at the first one that is cut short or has any
// of its top five header bits set. Groups before that point have already been visited by then. An
// empty stream succeeds, and badOffset is written only on failure.
bool R_WalkStaticModelStream(const uint8_t* stream, uint32_t bytes, StaticModelGroupVisit visit, void* context,
                             uint32_t* badOffset) {
  uint32_t at = 0;
  uint16_t surfs[R_SMODEL_GROUP_MAX];
  while (at < bytes) {
    if (bytes - at < R_SMODEL_GROUP_HEADER_BYTES + sizeof(uint16_t)) break;
    const StaticModelKey header = loadKey(stream + at);
    if (header >> 59) break;
    const uint32_t n = static_cast<uint32_t>((header & SMODEL_KEY_COUNT_MASK) >> SMODEL_KEY_COUNT_SHIFT) + 1;
    if (bytes - at - R_SMODEL_GROUP_HEADER_BYTES < n * sizeof(uint16_t)) break;
    std::memcpy(surfs, stream + at + R_SMODEL_GROUP_HEADER_BYTES, n * sizeof(uint16_t));
    if (visit) visit(context, header, surfs, n);
    at += R_SMODEL_GROUP_HEADER_BYTES + n * static_cast<uint32_t>(sizeof(uint16_t));
  }
  if (at == bytes) return true;
  if (badOffset) *badOffset = at;
  return false;
}

void R_InitStaticModelBatchSet(StaticModelBatchSet* set, StaticModelEmit emit, void* context) {
  set->mask = 0;
  for (StaticModelBatch& b : set->batches) b.count = 0;
  set->emit = emit;
  set->context = context;
}

// The position is not checked, so callers limit the level first. Subdivision is stored less one: 3
// becomes 2, while 0 and 1 both become 0. A batch that fills up is emitted at once and emptied, so
// there is always room for the next model.
void R_QueueStaticModelInstance(StaticModelBatchSet* set, int32_t position, uint16_t model, uint8_t subdivCount) {
  StaticModelBatch& batch = set->batches[position];
  batch.models[batch.count] = model;
  batch.subdiv[batch.count] = subdivCount ? static_cast<uint8_t>(subdivCount - 1) : 0;
  ++batch.count;
  set->mask |= R_StaticModelPositionBit(position);
  if (batch.count == R_SMODEL_BATCH_MAX) {
    const uint64_t bit = R_StaticModelPositionBit(position);
    if (set->emit) set->emit(set->context, set, bit);
    batch.count = 0;
    set->mask &= ~bit;
  }
}

void R_EmitAllStaticModelBatches(StaticModelBatchSet* set) {
  const uint64_t mask = set->mask;
  if (mask == 0) return;
  // The callback sees the counts still intact; they are reset only afterwards. Position p owns bit
  // 63 - p, hence the conversion below.
  if (set->emit) set->emit(set->context, set, mask);
  for (uint64_t m = mask; m; m &= m - 1) set->batches[63 - __builtin_ctzll(m)].count = 0;
  set->mask = 0;
}

// Each test can only rule instancing out. An instance without lighting data counts as having no
// lighting entry: that fails the first flag's test, which wants entry 0, and passes the second's,
// which wants no entry.
bool R_CanInstanceStaticModel(const StaticModelInstanceQuery& q) {
  if (!q.instancedRenderer || q.lodHasSubdiv) return false;
  if (q.lod < static_cast<int32_t>(q.inst->firstInstancedLod)) return false;
  const uint32_t entry = q.lighting ? q.lighting->words[4] : R_SMODEL_NO_LIGHTING_ENTRY;
  if ((q.inst->flags & SMODEL_FLAG_NO_INSTANCE_LIT) && entry != 0) return false;
  return !(q.inst->flags & SMODEL_FLAG_NO_INSTANCE_ENTRY) || entry == R_SMODEL_NO_LIGHTING_ENTRY;
}

// Prefers the sorted index of the asset's current templates and falls back to the surface's own
// draw template if there is no asset or no templates. A null material gives 0.
uint32_t R_StaticModelMaterialSortedIndex(const RModelSurfaceMaterial* material) {
  if (!material) return 0;
  const RMaterialTemplates* t = material->asset ? R_GetMaterialTemplates(material->asset) : nullptr;
  if (t) return uint32_t((t->drawSurf & R_DRAWSURF_SORTED_INDEX_MASK) >> R_DRAWSURF_SORTED_INDEX_SHIFT);
  return DrawSurf_MaterialSortedIndex(material->drawTemplate);
}

// Record layout: surfaces pointer at 0, model count at 8, model indices from 10, then for
// subdivided batches one byte a model, with 4 zeroed bytes a surface added to the size.
int32_t R_WriteStaticModelRecord(uint8_t* pool, uint32_t poolBytes, uint32_t* usedBytes, const StaticModelLodInfo& lod,
                                 const StaticModelBatch& batch, bool subdiv, const char* viewType) {
  const uint32_t n = batch.count;
  const uint32_t surfaces = static_cast<uint32_t>(lod.surfaceCount);
  // Rounds up to 4 bytes: 3 plain models need 10 + 6 = 16, and (6 + 13) & ~3 gives 16. Subdivided
  // with 2 surfaces they need 19, rounded to 20, plus 8, which makes 28.
  const uint32_t bytes = subdiv ? ((3 * n + 13 + 4 * surfaces) & ~3u) : ((2 * n + 13) & ~3u);
  // Checked before anything is written; usedBytes stays as it was, so a smaller record may still
  // fit later.
  if (*usedBytes + bytes > poolBytes) {
    R_WarnOncePerFrame(R_WARN_SMODEL_RECORDS, static_cast<int32_t>(poolBytes), viewType);
    return -1;
  }
  uint8_t* at = pool + *usedBytes;
  std::memset(at, 0, bytes);
  std::memcpy(at, &lod.surfacesRecord, sizeof(void*));
  const uint16_t count = static_cast<uint16_t>(n);
  std::memcpy(at + 8, &count, 2);
  std::memcpy(at + 10, batch.models, 2 * n);
  if (subdiv) std::memcpy(at + 10 + 2 * n, batch.subdiv, n);
  // Sizes are multiples of 4, so the division is exact: a record at byte 28 is unit 7.
  const int32_t unit = static_cast<int32_t>(*usedBytes / 4);
  *usedBytes += bytes;
  return unit;
}
