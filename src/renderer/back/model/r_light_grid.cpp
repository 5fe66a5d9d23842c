// Light-grid lookups for models and effects, the lighting requests the
// model lighting cache completes, the effects' cell cache and the lights'
// falloff.
#include "renderer/back/model/r_light_grid.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

#include "core/dvars/dvar.h"
#include "core/math/math_half.h"
#include "renderer/back/draw/r_surface_lights.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_light_grid_tree.h"
#include "renderer/front/r_light_volume.h"
#include "renderer/front/r_sh_lighting.h"
#include "renderer/front/r_warnings.h"

namespace {

// One cached cell, linked into two lists by record index rather than by pointer: its hash bucket's
// chain and the recency order. NONE ends either list.
struct CacheRecord {
  uint32_t cell[3];
  GfxLightGridCellData data;
  uint32_t hashPrev, hashNext;
  // Kept with the record so that eviction can repair the bucket's head without hashing the cell
  // again.
  uint32_t bucket;
  uint32_t older, newer;  // older: the next free record while free
  uint16_t marker;
};

// A fixed pool of records with a hash table over it. A record is either on the free list, which
// starts at freeHead and runs through older, or in one bucket chain and in the recency list
// between newest and oldest. count covers the records in use.
struct LightGridCache {
  uint32_t buckets[R_LIGHT_GRID_CACHE_BUCKETS];
  CacheRecord records[R_LIGHT_GRID_CACHE_RECORDS];
  uint32_t freeHead;
  uint32_t newest;
  uint32_t oldest;
  uint32_t count;
  // The thread whose lighting pass holds the cache (0: none). The cache has
  // no lock of its own, and the effects' passes that bracket their lookups
  // with it run on several workers at once: the first to open its bracket
  // uses the cache, and a pass beside it samples the grid uncached.
  std::atomic<uintptr_t> owner;
};

// This thread's mark as the cache's owner.
uintptr_t cacheOwnerMark() {
  // Live threads each have their own copy of this byte, so its address tells them apart, and as it
  // is not null, 0 is left to mean no owner. The value of the byte plays no part.
  static thread_local const char mark = 0;
  return reinterpret_cast<uintptr_t>(&mark);
}

struct LightGridState {
  // The grid belongs to the caller: shutdown forgets the pointer but deletes only the cache.
  GfxLightGrid* grid;
  LightGridCache* cache;
  // Two queues: the front end fills one while the back end reads the
  // other. The word holds the queue being filled (bit 31) and the slots
  // reserved in it (a count past the limit reserved nothing); a queue is
  // read once every reserved slot has been written.
  GfxLightingRequest requests[2][R_MAX_LIGHTING_REQUESTS];
  // Queue and count share one word so that a single atomic step reserves a slot in the right
  // queue. For example 0x80000005 means queue 1 is being filled and five slots have been asked
  // for.
  std::atomic<uint32_t> requestWord;
  // Finished slots per queue, counted apart from the reservations because a slot is reserved
  // before its contents are written.
  std::atomic<uint32_t> requestsWritten[2];
  std::atomic<bool> requestsOpen;
};

LightGridState g_lg;
constexpr uint32_t NONE = R_LIGHT_GRID_CACHE_NONE;
constexpr uint32_t REQUEST_COUNT_MASK = 0x7FFFFFFFu;

bool dvarOn(const dvar* d) { return d && d->current.enabled; }
float dvarFloat(const dvar* d, float dflt) { return d ? d->current.value : dflt; }

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Trilinear weights of a cell's eight corners, which sum to 1. In the corner number, bit 2 is the
// x side, bit 1 the y side and bit 0 the z side, and other functions here decode k the same way.
// With fx 0.25, fy 0.5 and fz 0, corners 0 and 2 get 0.375, corners 4 and 6 get 0.125 and the rest
// 0.
void cornerWeights(float fx, float fy, float fz, float* w) {
  w[0] = (1 - fx) * (1 - fy) * (1 - fz);
  w[1] = (1 - fx) * (1 - fy) * fz;
  w[2] = (1 - fx) * fy * (1 - fz);
  w[3] = (1 - fx) * fy * fz;
  w[4] = fx * (1 - fy) * (1 - fz);
  w[5] = fx * (1 - fy) * fz;
  w[6] = fx * fy * (1 - fz);
  w[7] = fx * fy * fz;
}

// Null stands for no grid, no set table or a number past its end, so callers must test the result
// before reading ids.
const GfxPrimaryLightSet* setOf(const GfxLightGrid* grid, uint32_t set) {
  return grid && grid->sets && set < grid->setCount ? &grid->sets[set] : nullptr;
}

// Reserved lights take the top reservedLightCount ids, from this one up to R_LIGHT_GRID_LIGHT_IDS
// - 1.
uint32_t firstReservedId(const GfxLightGrid* grid) { return R_LIGHT_GRID_LIGHT_IDS - grid->reservedLightCount; }

void decodeEntry(const GfxLightGrid* grid, uint32_t entry, float (*c)[3]) {
  if (grid && grid->entryCount && grid->entries && entry < grid->entryCount) {
    std::memcpy(c, grid->entries[entry].coeffs, sizeof(float) * R_LIGHT_GRID_COEFFS * 3);
    return;
  }
  // No entries (or none of that number): white ambient, nothing else.
  std::memset(c, 0, sizeof(float) * R_LIGHT_GRID_COEFFS * 3);
  c[0][0] = c[0][1] = c[0][2] = 1.0f;
}

const GfxPrimaryLight* lightOf(const GfxLightGrid* grid, uint32_t id) {
  return grid && grid->lights && id < grid->lightCount ? &grid->lights[id] : nullptr;
}

// Tells whether corner k of the cell around the point lies in the light's bounds. An id without a
// light fails; a directional light, or a grid without volumes, passes without a bounds test.
bool cornerInLightVolume(const GfxLightGrid* grid, uint32_t id, int32_t k, const float* point) {
  const GfxPrimaryLight* light = lightOf(grid, id);
  if (!light) return false;
  if (light->type == R_LIGHT_DIRECTIONAL) return true;
  // floor, not truncation, keeps negative coordinates in the right cell: x = -10 gives a low side
  // of -32 and, with bit 2 of k set, a high side of 0.
  const float p[3] = {std::floor(point[0] / 32.0f) * 32.0f + ((k & 4) ? 32.0f : 0.0f),
                      std::floor(point[1] / 32.0f) * 32.0f + ((k & 2) ? 32.0f : 0.0f),
                      std::floor(point[2] / 64.0f) * 64.0f + ((k & 1) ? 64.0f : 0.0f)};
  if (!grid->volumes) return true;
  const GfxLightGridVolume& v = grid->volumes[id];
  // Inverted x bounds mean that no box applies, so the corner is accepted.
  if (v.mins[0] > v.maxs[0]) return true;
  for (int i = 0; i < 3; ++i)
    if (p[i] < v.mins[i] || p[i] > v.maxs[i]) return false;
  return true;
}

// What the eight corners add up to for one point: the chosen light set, the sums behind its
// factor, and the distinct entries with their unnormalised weights. Eight slots are enough, as a
// corner adds at most one entry.
struct MergeResult {
  uint32_t set;
  float ownSum, volumeSum, total;
  uint32_t count;
  uint32_t entries[8];
  float weights[8];
};

// Samples the grid at the point, settles which light set the model gets, then sorts the corners by
// how they relate to that set while merging their entries.
void mergeCorners(const GfxLightGrid* grid, const float* point, uint32_t defaultSet, uint32_t fallback,
                  MergeResult* m) {
  float w[8];
  GfxLightGridCorner corners[8];
  uint16_t inRange = 0;
  *m = MergeResult{};
  uint32_t s = R_LightGridSamplePoint(grid, point, fallback, w, corners, &inRange, 0);
  if (R_IsReservedLightSet(grid, s)) {
    const uint32_t id = grid->sets[s].ids[0];
    // Turns a reserved light's id into a small number counted from 1. With two reserved lights, id
    // R_LIGHT_GRID_LIGHT_IDS - 2 becomes 1 and R_LIGHT_GRID_LIGHT_IDS - 1 becomes 2.
    s = id - (R_LIGHT_GRID_LIGHT_IDS - 1 - grid->reservedLightCount);
  } else if (s == 0 && grid->hasDefaultSet && defaultSet != R_LIGHT_GRID_NO_SET) {
    s = defaultSet;
  }
  m->set = s;
  for (int32_t k = 0; k < 8; ++k) {
    // Entry 0 marks a corner with nothing to blend, so it adds to none of the sums, total
    // included.
    if (!corners[k].entry) continue;
    const float wk = w[k];
    if (R_PrimaryLightSetsOverlap(grid, corners[k].lightSet, s)) {
      // The corner's byte scales its share: a weight of 0.5 with byte 128 adds about 0.251.
      m->ownSum += (static_cast<float>(corners[k].weightByte) / 255.0f) * wk;
    } else if (s != 0 && R_IsReservedLightSet(grid, corners[k].lightSet)) {
      // A corner with a reserved set counts against the chosen set only where one of that set's
      // lights could reach it by its volume. The break keeps a corner from being counted once per
      // light.
      if (const GfxPrimaryLightSet* own = setOf(grid, s)) {
        for (uint32_t i = 0; i < own->count && i < 4; ++i)
          if (cornerInLightVolume(grid, own->ids[i], k, point)) {
            m->volumeSum += wk;
            break;
          }
      }
    }
    m->total += wk;
    // Corners sharing an entry are folded together, so weights of 0.25 and 0.5 for the same entry
    // become one weight of 0.75 and the entry is blended once.
    uint32_t u = 0;
    while (u < m->count && m->entries[u] != corners[k].entry) ++u;
    if (u == m->count) {
      m->entries[m->count] = corners[k].entry;
      m->weights[m->count++] = 0.0f;
    }
    m->weights[u] += wk;
  }
}

// The short form of the lighting: the colour of coefficient 0 with the set factor in the fourth
// half.
void writeHalves(const float (*c)[3], float factor, uint16_t* out) {
  out[0] = FloatToHalf(c[0][0]);
  out[1] = FloatToHalf(c[0][1]);
  out[2] = FloatToHalf(c[0][2]);
  out[3] = FloatToHalf(factor);
}

// ---- cache links ----

void unlinkRecency(LightGridCache& c, uint32_t i) {
  CacheRecord& r = c.records[i];
  // A record without a neighbour on one side is that end of the list, so the end moves instead of
  // a neighbour's link.
  if (r.older != NONE) c.records[r.older].newer = r.newer;
  else c.oldest = r.newer;
  if (r.newer != NONE) c.records[r.newer].older = r.older;
  else c.newest = r.older;
  r.older = r.newer = NONE;
}

// The record must already be out of the list. Its older link is taken from newest before newest is
// overwritten, and in an empty list the record becomes the oldest too.
void linkNewest(LightGridCache& c, uint32_t i) {
  CacheRecord& r = c.records[i];
  r.older = c.newest;
  r.newer = NONE;
  if (c.newest != NONE) c.records[c.newest].newer = i;
  c.newest = i;
  if (c.oldest == NONE) c.oldest = i;
}

}  // namespace

// ===========================================================================
// Grid and weights
// ===========================================================================

void R_SetLightGrid(GfxLightGrid* grid) {
  // Only the pointer is kept, so the grid has to outlive its use here.
  g_lg.grid = grid;
  R_ClearLightGridVisCache();
  // The block cache keys blocks by their coordinates alone: another grid's
  // trees must not answer from it.
  R_ClearLightGridCaches();
}
GfxLightGrid* R_GetLightGrid() { return g_lg.grid; }

void R_LightGridCellOf(const float* point, bool clamp, int32_t* cell) {
  for (int i = 0; i < 3; ++i) {
    // With clamp off, a point outside the grid yields a cell outside it too, instead of being
    // pulled to the border cell.
    const float v = clamp ? clampf(point[i], -R_LIGHT_GRID_HALF_RANGE, R_LIGHT_GRID_HALF_RANGE) : point[i];
    const int32_t shift = i == 2 ? R_LIGHT_GRID_CELL_Z_SHIFT : R_LIGHT_GRID_CELL_XY_SHIFT;
    // Far outside the range the float cannot be taken as an integer.
    const float f = clampf(std::floor(v), -1.0e9f, 1.0e9f);
    cell[i] = (static_cast<int32_t>(f) + R_LIGHT_GRID_OFFSET) >> shift;
  }
}

// The weights come from the point's fraction within the given cell, so cell must be the one
// holding the point, or they leave the range 0 to 1. If the shifted x divided by 32 is 100.25 and
// cell[0] is 100, fx is 0.25. The z fraction is returned.
float R_LightGridCellWeights(const float* point, const int32_t* cell, float* weights) {
  const float fx = (point[0] + R_LIGHT_GRID_HALF_RANGE) / 32.0f - static_cast<float>(cell[0]);
  const float fy = (point[1] + R_LIGHT_GRID_HALF_RANGE) / 32.0f - static_cast<float>(cell[1]);
  const float fz = (point[2] + R_LIGHT_GRID_HALF_RANGE) / 64.0f - static_cast<float>(cell[2]);
  cornerWeights(fx, fy, fz, weights);
  return fz;
}

void R_LightGridPointWeights(const float* point, float* weights) {
  float p[3];
  // The clamped copy feeds both the cell and the fractions. Mixing it with the raw point would
  // give weights outside 0 to 1 beyond the border.
  for (int i = 0; i < 3; ++i) p[i] = clampf(point[i], -R_LIGHT_GRID_HALF_RANGE, R_LIGHT_GRID_HALF_RANGE);
  int32_t cell[3];
  R_LightGridCellOf(p, false, cell);
  R_LightGridCellWeights(p, cell, weights);
}

// A set is reserved when its one light has an id in the reserved range; a set of two or more
// lights is not, whatever ids it holds.
bool R_IsReservedLightSet(const GfxLightGrid* grid, uint32_t set) {
  const GfxPrimaryLightSet* s = setOf(grid, set);
  return s && s->count == 1 && s->ids[0] >= firstReservedId(grid) && s->ids[0] < R_LIGHT_GRID_LIGHT_IDS;
}

// True if the sets are the same number or share a light id. Set 0 matches only itself, and at most
// four ids of a set are compared.
bool R_PrimaryLightSetsOverlap(const GfxLightGrid* grid, uint32_t a, uint32_t b) {
  if (a == b) return true;
  if (a == 0 || b == 0) return false;
  const GfxPrimaryLightSet* sa = setOf(grid, a);
  const GfxPrimaryLightSet* sb = setOf(grid, b);
  if (!sa || !sb || sa->count == 0) return false;
  for (uint32_t i = 0; i < sa->count && i < 4; ++i)
    for (uint32_t j = 0; j < sb->count && j < 4; ++j)
      if (sa->ids[i] == sb->ids[j]) return true;
  return false;
}

// ===========================================================================
// Model lookups
// ===========================================================================

bool R_LightGridEntriesFromShBlocks(const ShBlockThresholds& thresholds, const uint32_t* offsets, uint32_t count,
                                    const uint8_t* data, uint32_t size, GfxLightGridEntry* out, uint32_t* badEntry) {
  for (uint32_t e = 0; e < count; ++e) {
    ShCoefficients sh{};
    // The offset is tested before size - offsets[e] is formed, so the unsigned difference cannot
    // wrap and the decoder gets just the bytes left. On failure the entries before the bad one
    // have already been written to out.
    if (!offsets || !data || offsets[e] >= size ||
        R_DecodeShBlockBounded(thresholds, data + offsets[e], size - offsets[e], &sh) == 0) {
      if (badEntry) *badEntry = e;
      return false;
    }
    // The decoder's coefficient order differs from the grid's, so the table gives the place for
    // each one.
    for (int32_t k = 0; k < R_LIGHT_GRID_COEFFS; ++k)
      for (int32_t j = 0; j < 3; ++j) out[e].coeffs[R_LIGHT_GRID_FROM_SH[k]][j] = sh.c[k][j];
  }
  return true;
}

void R_BlendLightGridEntries(const GfxLightGrid* grid, const uint32_t* entries, const float* weights, uint32_t count,
                             float scale, float (*coeffs)[3]) {
  // A lone entry is copied with its weight and scale ignored. That agrees with the normalised
  // case, where they cancel: a weight of 0.4 with a scale of 1 / 0.4 is 1.
  if (count == 1) {
    decodeEntry(grid, entries[0], coeffs);
    return;
  }
  // Summed in a local block the compiler keeps apart from the caller's.
  float sum[R_LIGHT_GRID_COEFFS * 3] = {};
  float fallback[R_LIGHT_GRID_COEFFS][3];
  for (uint32_t i = 0; i < count && i < 8; ++i) {
    const float w = weights[i] * scale;
    if (w == 0.0f) continue;
    const float* c;
    // Entries in the table are read in place; the copy through fallback is needed only when the
    // number has no entry.
    if (grid && grid->entryCount && grid->entries && entries[i] < grid->entryCount) {
      c = &grid->entries[entries[i]].coeffs[0][0];
    } else {
      decodeEntry(grid, entries[i], fallback);
      c = &fallback[0][0];
    }
    for (int k = 0; k < R_LIGHT_GRID_COEFFS * 3; ++k) sum[k] += w * c[k];
  }
  std::memcpy(coeffs, sum, sizeof(sum));
}

void R_AdjustLightGridLighting(const GfxLightGrid* grid, uint32_t firstEntry, float (*coeffs)[3],
                               const float* position, const float* ambientOffset, const float* forcedOffset) {
  // Without a position nothing below runs, the tweaks included.
  if (!position) return;
  // The model-lighting sum needs an offset, plus either the dvar or a forced offset, which
  // overrides the dvar. Lighting whose first entry is the grid's default entry is left without it.
  if ((ambientOffset || forcedOffset) && (dvarOn(rdv.r_heroLighting) || forcedOffset) &&
      (!grid || firstEntry != grid->defaultEntry)) {
    // The model-lighting sum (the ambient colour, then the hero lights
    // reaching the position) is built on a zero set and added, so the
    // grid's own coefficients are never reordered.
    ShCoefficients add{};
    // When both offsets are given, the ambient one is used as the colour and the forced one only
    // serves to get past the dvar.
    R_AddModelLighting(&add, ShModelLightingRequest{position, ambientOffset ? ambientOffset : forcedOffset, nullptr});
    for (int k = 0; k < R_LIGHT_GRID_COEFFS; ++k)
      for (int j = 0; j < 3; ++j) coeffs[R_LIGHT_GRID_FROM_SH[k]][j] += add.c[k][j];
  }
  if (dvarOn(rdv.r_lightGridEnableTweaks) && dvarOn(rdv.r_lightGridUseTweakedValues)) {
    const float intensity = dvarFloat(rdv.r_lightGridIntensity, 1.0f);
    const float contrast = dvarFloat(rdv.r_lightGridContrast, 1.0f);
    float c0[3];
    // Saved first because the loop overwrites coefficient 0 on its first pass, while the later
    // ones still need the original as their pivot.
    std::memcpy(c0, coeffs[0], sizeof(c0));
    // Contrast stretches the distance from coefficient 0. With c0 0.5, a coefficient of 0.2 and
    // intensity 1, contrast 0 gives 0.2 back and contrast 1 gives (0.2 - 0.5) * 2 + 0.5 = -0.1.
    for (int k = 0; k < R_LIGHT_GRID_COEFFS; ++k)
      for (int j = 0; j < 3; ++j) coeffs[k][j] = (coeffs[k][j] * intensity - c0[j]) * (contrast + 1.0f) + c0[j];
  }
}

void R_PackLightGridCoeffs(const float (*coeffs)[3], float setFactor, GfxPackedLighting* out) {
  for (int k = 0; k < R_LIGHT_GRID_COEFFS; ++k) {
    for (int j = 0; j < 3; ++j) out->halves[k][j] = FloatToHalf(coeffs[k][j]);
    out->halves[k][3] = 0;
  }
  // Has to follow the loop, which zeroes the fourth half of each coefficient.
  out->halves[0][3] = FloatToHalf(setFactor);
}

// Blends, adjusts and then writes whichever outputs are not null. Queued requests are completed
// through this same path, so they repeat the steps of an immediate lookup.
void R_LightingFromGridEntries(const GfxLightGrid* grid, const uint32_t* entries, const float* weights,
                               uint32_t count, float setFactor, float scale, const float* position,
                               const float* ambientOffset, const float* forcedOffset, GfxPackedLighting* packedOut,
                               uint16_t* halfOut) {
  float c[R_LIGHT_GRID_COEFFS][3];
  R_BlendLightGridEntries(grid, entries, weights, count, scale, c);
  R_AdjustLightGridLighting(grid, count ? entries[0] : 0, c, position, ambientOffset, forcedOffset);
  if (halfOut) writeHalves(c, setFactor, halfOut);
  if (packedOut) R_PackLightGridCoeffs(c, setFactor, packedOut);
}

// Finds a model's lighting at one point, writes the short form if halfOut is given, and queues the
// full computation under id unless id is R_LIGHTING_NO_ID. Returns the light set chosen, or 0 when
// there is no grid or the default entry had to be used.
uint32_t R_GetModelLightGridLighting(GfxLightGrid* grid, const float* point, uint32_t defaultSet, uint16_t id,
                                     const float* ambientOffset, const float* forcedOffset, uint16_t* halfOut,
                                     uint32_t fallback) {
  if (!grid) {
    float c[R_LIGHT_GRID_COEFFS][3];
    decodeEntry(nullptr, 0, c);
    if (halfOut) writeHalves(c, 0.0f, halfOut);
    return 0;
  }
  MergeResult m;
  mergeCorners(grid, point, defaultSet, fallback, &m);
  float factor = 0.0f;
  if (m.set != 0) {
    // The share of the chosen set against the corners that are in its lights' volumes but hold
    // reserved sets: 0.6 of its own and 0.2 of the others give 0.75. With neither sum, the factor
    // is 0 and no division takes place.
    if (m.volumeSum != 0.0f) factor = m.ownSum / (m.ownSum + m.volumeSum);
    else factor = m.ownSum != 0.0f ? 1.0f : 0.0f;
  }
  // No corner gave any weight, so 1 / total cannot be formed. The caller's fallback entry comes
  // first, at full factor and with the set kept; 0 means there is no fallback.
  if (m.count == 0 || m.total <= 0.0f) {
    if (fallback && fallback < grid->entryCount) {
      const float one = 1.0f;
      R_LightingFromGridEntries(grid, &fallback, &one, 1, 1.0f, 1.0f, nullptr, nullptr, nullptr, nullptr, halfOut);
      if (id != R_LIGHTING_NO_ID)
        R_QueueLightingRequest(&fallback, &one, 1, 1.0f, 1.0f, id, nullptr, nullptr, nullptr);
      return m.set;
    }
    const uint32_t entry = grid->defaultEntry;
    const float one = 1.0f;
    R_LightingFromGridEntries(grid, &entry, &one, 1, factor, 1.0f, nullptr, nullptr, nullptr, nullptr, halfOut);
    if (id != R_LIGHTING_NO_ID) R_QueueLightingRequest(&entry, &one, 1, factor, 1.0f, id, nullptr, nullptr, nullptr);
    return 0;
  }
  // Makes up for empty corners: if the occupied ones hold 0.8 of the weight, the scale is 1.25.
  const float scale = 1.0f / m.total;
  float c[R_LIGHT_GRID_COEFFS][3];
  R_BlendLightGridEntries(grid, m.entries, m.weights, m.count, scale, c);
  // A null position makes R_AdjustLightGridLighting return at once, so without an ambient offset
  // the coefficients stay as blended.
  const float* position = ambientOffset ? point : nullptr;
  R_AdjustLightGridLighting(grid, m.entries[0], c, position, ambientOffset, forcedOffset);
  if (halfOut) writeHalves(c, factor, halfOut);
  if (id != R_LIGHTING_NO_ID)
    R_QueueLightingRequest(m.entries, m.weights, m.count, factor, scale, id, position, ambientOffset, forcedOffset);
  return m.set;
}

uint32_t R_GetModelLighting(GfxLightGrid* grid, const float* pointA, const float* pointB, uint32_t defaultSet,
                            uint16_t id, const float* ambientOffset, const float* forcedOffset, uint16_t* halfOut,
                            uint32_t fallback) {
  const float dx = pointA[0] - pointB[0], dy = pointA[1] - pointB[1], dz = pointA[2] - pointB[2];
  // Compares squared distance, so points closer than about 0.001 units count as one and cost a
  // single lookup.
  if (pointA != pointB && dx * dx + dy * dy + dz * dz >= 1.0000001e-6f) {
    // With two points the work is split: pointB supplies the request queued under id, while pointA
    // supplies halfOut and the returned set and queues nothing.
    R_GetModelLightGridLighting(grid, pointB, defaultSet, id, ambientOffset, forcedOffset, nullptr, fallback);
    return R_GetModelLightGridLighting(grid, pointA, defaultSet, R_LIGHTING_NO_ID, ambientOffset, forcedOffset,
                                       halfOut, fallback);
  }
  return R_GetModelLightGridLighting(grid, pointA, defaultSet, id, ambientOffset, forcedOffset, halfOut, fallback);
}

void R_ComputeRequestLighting(const GfxLightingRequest* r, GfxPackedLighting* out) {
  // A request holds its position by value, so a marker in the first component stands for the null
  // pointer; the offsets use flags for the same purpose.
  const float* position = r->position[0] == R_LIGHTING_NO_POSITION ? nullptr : r->position;
  R_LightingFromGridEntries(g_lg.grid, r->entries, r->weights, r->count, r->setFactor, r->weightScale, position,
                            r->hasAmbientOffset ? r->ambientOffset : nullptr,
                            r->hasForcedOffset ? r->forcedOffset : nullptr, out, nullptr);
}

// ===========================================================================
// Requests
// ===========================================================================

void R_SetLightingRequestsOpen(bool open) { g_lg.requestsOpen.store(open); }

// Copies a lookup's inputs into a slot of the queue being filled. Several threads may call it at
// once, as each gets its own slot. Returns false when requests are closed, the id is
// R_LIGHTING_NO_ID or the queue is full.
bool R_QueueLightingRequest(const uint32_t* entries, const float* weights, uint32_t count, float setFactor,
                            float scale, uint16_t id, const float* position, const float* ambientOffset,
                            const float* forcedOffset) {
  if (!g_lg.requestsOpen.load() || id == R_LIGHTING_NO_ID) return false;
  // One atomic add returns both the queue and a slot number no other caller gets. It also counts
  // calls that find the queue full, which is why readers of the count cap it.
  const uint32_t word = g_lg.requestWord.fetch_add(1);
  const uint32_t half = word >> 31, n = word & REQUEST_COUNT_MASK;
  if (n >= R_MAX_LIGHTING_REQUESTS) {
    R_WarnOncePerFrame(R_WARN_LIGHTING_REQUESTS);
    return false;
  }
  GfxLightingRequest& r = g_lg.requests[half][n];
  // Slots are reused, so flags left from an earlier request must be cleared before the optional
  // parts are filled in.
  r = GfxLightingRequest{};
  r.id = id;
  if (count > 8) count = 8;
  r.count = static_cast<uint8_t>(count);
  for (uint32_t i = 0; i < count; ++i) {
    r.entries[i] = entries[i];
    r.weights[i] = weights[i];
  }
  r.setFactor = setFactor;
  r.weightScale = scale;
  if (position) {
    std::memcpy(r.position, position, sizeof(r.position));
  } else {
    r.position[0] = R_LIGHTING_NO_POSITION;
  }
  if (ambientOffset) {
    std::memcpy(r.ambientOffset, ambientOffset, sizeof(r.ambientOffset));
    r.hasAmbientOffset = 1;
  }
  if (forcedOffset) {
    std::memcpy(r.forcedOffset, forcedOffset, sizeof(r.forcedOffset));
    r.hasForcedOffset = 1;
  }
  // Must come after the last write to the slot: the release pairs with the acquire in
  // R_TakeLightingRequests, which lets the reader see the finished request.
  g_lg.requestsWritten[half].fetch_add(1, std::memory_order_release);
  return true;
}

// Hands over the filled queue and turns producers to the other one. The returned array stays
// untouched until the next call, which opens it for filling again, so the reader must be done by
// then. Calls must not overlap each other.
uint32_t R_TakeLightingRequests(const GfxLightingRequest** out) {
  // Only this call changes the queue bit, so the one read first is the one
  // the exchange gives back.
  const uint32_t half = g_lg.requestWord.load() >> 31;
  // Switches the queue and zeroes the count in one step, so no reservation falls between the two.
  // A word of 3 becomes 0x80000000, and three requests are handed over from queue 0.
  const uint32_t word = g_lg.requestWord.exchange((half ^ 1u) << 31);
  const uint32_t n = std::min<uint32_t>(word & REQUEST_COUNT_MASK, R_MAX_LIGHTING_REQUESTS);
  // A producer that reserved a slot before the switch may still be writing.
  while (g_lg.requestsWritten[half].load(std::memory_order_acquire) < n) std::this_thread::yield();
  // Cleared while producers are on the other queue, so the count starts from 0 when this one is
  // filled again.
  g_lg.requestsWritten[half].store(0, std::memory_order_relaxed);
  *out = g_lg.requests[half];
  return n;
}
uint32_t R_GetLightingRequestCount() {
  return std::min<uint32_t>(g_lg.requestWord.load() & REQUEST_COUNT_MASK, R_MAX_LIGHTING_REQUESTS);
}

// ===========================================================================
// Effects
// ===========================================================================

namespace {

// Lighting for points the grid does not cover: the default colour, and the lights of the default
// set in equal parts.
void defaultFxLighting(const GfxLightGrid* grid, float scale, float* color, GfxFxLightList* list) {
  list->count = 0;
  for (int j = 0; j < 3; ++j) color[j] = grid->defaultColor[j] * scale * 0.001f;
  const uint32_t set = grid->defaultSet;
  // The subtraction wraps set 0 to 65535, so one comparison rejects both 0 and values such as
  // 32768, while 1 to 32767 pass.
  if (static_cast<uint16_t>(set - 1u) > 32766 || R_IsReservedLightSet(grid, set)) return;
  const GfxPrimaryLightSet* s = setOf(grid, set);
  if (!s || s->count == 0) return;
  for (uint32_t i = 0; i < s->count && i < 4; ++i) {
    const GfxPrimaryLight* light = lightOf(grid, s->ids[i]);
    if (!light) continue;
    list->lights[list->count] = light;
    // Divided by the set's full count: two lights get 0.5 each, and the share of a light that was
    // skipped is not handed to the others.
    list->weights[list->count++] = 1.0f / static_cast<float>(s->count);
  }
}

}  // namespace

// Blends the colour of the eight corners around the point and gathers their lights with weights
// into outList, which may be null. What is cached is the cell's corner data, not the result, so
// points in the same cell still get their own weights.
void R_GetFxLightGridLighting(const float* point, bool useCache, float scale, float* outColor,
                              GfxFxLightList* outList) {
  GfxFxLightList scratch;
  GfxFxLightList* list = outList ? outList : &scratch;
  list->count = 0;
  const GfxLightGrid* grid = g_lg.grid;
  if (!grid) {
    for (int j = 0; j < 3; ++j) outColor[j] = scale * 0.001f;
    return;
  }
  int32_t icell[3];
  R_LightGridCellOf(point, false, icell);
  const uint32_t cell[3] = {static_cast<uint32_t>(icell[0]), static_cast<uint32_t>(icell[1]),
                            static_cast<uint32_t>(icell[2])};
  // The cache is used only by the thread that holds its bracket; other threads go on to sample the
  // grid.
  const bool caching =
      useCache && g_lg.cache && g_lg.cache->owner.load(std::memory_order_acquire) == cacheOwnerMark();
  GfxLightGridCellData d;
  float w[8];
  if (!(caching && R_FindLightGridCell(cell, &d))) {
    GfxLightGridCorner corners[8];
    uint16_t inRange = 0;
    R_LightGridSamplePoint(grid, point, 0, w, corners, &inRange, 0);
    bool any = false;
    for (const auto& c : corners) any = any || c.entry != 0;
    if (!any) {
      defaultFxLighting(grid, scale, outColor, list);
      return;
    }
    d = GfxLightGridCellData{};
    for (int32_t k = 0; k < 8; ++k) {
      if (corners[k].entry) {
        float c[R_LIGHT_GRID_COEFFS][3];
        decodeEntry(grid, corners[k].entry, c);
        for (int j = 0; j < 3; ++j) d.colours[k][j] = grid->entryCount >= 2 ? c[0][j] : 0.0f;
        d.sets[k] = corners[k].lightSet;
        d.weightBytes[k] = corners[k].weightByte;
      } else {
        // An empty corner is filled with the grid's defaults at full weight and noted in
        // missingMask, so the blend below can either use it or leave it out.
        for (int j = 0; j < 3; ++j) d.colours[k][j] = grid->defaultColor[j];
        d.sets[k] = grid->defaultSet;
        d.weightBytes[k] = 255;
        d.missingMask |= static_cast<uint8_t>(1u << k);
      }
      if (corners[k].visibilityMask) d.visibleMask |= static_cast<uint8_t>(1u << k);
    }
    // The sampler drops corners of weight below 0.001 for this point; the
    // cell's record serves every point of the cell, so a cell sampled so
    // near a face is not kept (its dropped corners would read as missing).
    bool dropped = false;
    int32_t sampled[3];
    R_LightGridCellOf(point, true, sampled);
    // A corner that reads empty here but has a point in the grid was dropped for its small weight,
    // and that keeps the cell out of the cache.
    for (int32_t k = 0; k < 8 && caching && !dropped; ++k) {
      GfxLightGridPoint found{};
      dropped = !corners[k].entry &&
                R_LightGridFindPoint(grid, uint32_t(sampled[0] + ((k >> 2) & 1)),
                                     uint32_t(sampled[1] + ((k >> 1) & 1)), uint32_t(sampled[2] + (k & 1)), &found);
    }
    if (caching && !dropped) R_CacheLightGridCell(cell, &d);
  }
  // Computed afresh on both paths: a cache hit has not filled w, and after sampling this replaces
  // the sampler's weights.
  R_LightGridPointWeights(point, w);
  float f = 1.0f;
  // If some corner is visible, the missing ones lose their weight and the rest is scaled up: with
  // 0.6 on missing corners, f is 1 / 0.4 = 2.5. If none is visible, f stays 1 and the default
  // colours blend in.
  if (d.visibleMask) {
    double sum = 0.0;
    for (int32_t k = 0; k < 8; ++k) {
      if (d.missingMask & (1u << k)) w[k] = 0.0f;
      sum += w[k];
    }
    // Practically all the weight was on missing corners, so dividing by the sum would blow up; the
    // defaults are used instead.
    if (sum < 1e-6) {
      defaultFxLighting(grid, scale, outColor, list);
      return;
    }
    f = static_cast<float>(1.0 / sum);
  }
  // Sums in registers, not through the caller's memory.
  float r = 0.0f, g = 0.0f, b = 0.0f;
  for (int32_t k = 0; k < 8; ++k) {
    const float wk = w[k] * f;
    r += wk * d.colours[k][0];
    g += wk * d.colours[k][1];
    b += wk * d.colours[k][2];
  }
  const float acc[3] = {r, g, b};
  const uint32_t firstReserved = firstReservedId(grid);
  for (int32_t k = 0; k < 8; ++k) {
    const float wk = (static_cast<float>(d.weightBytes[k]) / 255.0f) * w[k] * f;
    const GfxPrimaryLightSet* s = setOf(grid, d.sets[k]);
    if (!s) continue;
    for (uint32_t i = 0; i < s->count && i < 4; ++i) {
      const uint32_t id = s->ids[i];
      const GfxPrimaryLight* light = lightOf(grid, id);
      if (!light) continue;
      uint32_t at = 0;
      while (at < list->count && list->lights[at] != light) ++at;
      // A light met at several corners has its weights summed in one slot. Light 0, ids from the
      // reserved range up and lights past the list's capacity are not added, but a light already
      // listed goes on gathering weight when the list is full.
      if (at < list->count) {
        list->weights[at] += wk;
      } else if (id >= 1 && id < R_LIGHT_GRID_FIRST_UNUSED_ID && id < firstReserved &&
                 list->count < R_FX_LIGHT_LIST_MAX) {
        list->lights[list->count] = light;
        list->weights[list->count++] = wk;
      }
    }
  }
  for (int j = 0; j < 3; ++j) outColor[j] = acc[j] * scale * 0.001f;
}

// The grid call must come first, since it sets outColor and fills the list, and the lights are
// then added on top.
void R_GetFxLighting(const float* point, bool useCache, float scale, float* outColor) {
  GfxFxLightList list;
  R_GetFxLightGridLighting(point, useCache, scale, outColor, &list);
  R_AddFxLightList(point, &list, scale, outColor);
}

void R_AddFxLightList(const float* point, const GfxFxLightList* list, float scale, float* color) {
  for (uint32_t i = 0; i < list->count; ++i) {
    const GfxPrimaryLight* l = list->lights[i];
    const float a = R_PrimaryLightFalloff(l, point, nullptr, nullptr);
    // Adds to color rather than setting it, so the caller must have put the base colour there.
    for (int j = 0; j < 3; ++j) color[j] += a * l->color[j] * scale * 0.001f * 0.25f * list->weights[i];
  }
}

// Adds the listed lights but for the one with the greatest weight, whose index goes to
// outStrongest so that the caller can treat it separately. On a tie the earlier light wins.
void R_AddFxLightListExceptStrongest(const float* point, const GfxFxLightList* list, float scale, float* color,
                                     uint32_t* outStrongest) {
  uint32_t strongest = 0;
  float best = 0.0f;
  for (uint32_t i = 0; i < list->count; ++i)
    if (list->weights[i] > best) {
      best = list->weights[i];
      strongest = i;
    }
  if (outStrongest) *outStrongest = strongest;
  for (uint32_t i = 0; i < list->count; ++i) {
    // If no weight is above 0, no light is left out, although outStrongest still reports index 0.
    if (best > 0.0f && i == strongest) continue;
    const GfxPrimaryLight* l = list->lights[i];
    const float a = R_PrimaryLightFalloff(l, point, nullptr, nullptr);
    for (int j = 0; j < 3; ++j) color[j] += a * l->color[j] * scale * 0.001f * 0.25f * list->weights[i];
  }
}

// One light's colour at the point, written rather than added, without the list weight or the
// factor 0.25 that the list functions apply.
void R_FxLightContribution(const GfxPrimaryLight* light, const float* point, float scale, float* outColor,
                           float* outDir) {
  const float a = R_PrimaryLightFalloff(light, point, nullptr, outDir);
  for (int j = 0; j < 3; ++j) outColor[j] = a * light->color[j] * scale * 0.001f;
}

// Returns how much of the light arrives at the point, from 0 to 1 for a local light. A normal adds
// the cosine term; without one, facing is ignored.
float R_PrimaryLightFalloff(const GfxPrimaryLight* light, const float* point, const float* normal, float* outDir) {
  if (light->type == R_LIGHT_DIRECTIONAL) {
    if (outDir) std::memcpy(outDir, light->dir, sizeof(float) * 3);
    if (!normal) return 1.0f;
    return clampf(normal[0] * light->dir[0] + normal[1] * light->dir[1] + normal[2] * light->dir[2], 0.0f, 1.0f);
  }
  // Only the directional case gives a direction back; for other types outDir is zero on return.
  if (outDir) outDir[0] = outDir[1] = outDir[2] = 0.0f;
  const float d[3] = {light->origin[0] - point[0], light->origin[1] - point[1], light->origin[2] - point[2]};
  const float distSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  if (distSq > light->radius * light->radius) return 0.0f;
  const float r = std::sqrt(distSq);
  // Almost at the light the division by r would be unstable, so full strength is returned before
  // the falloff and cone are looked at.
  if (r < 0.001f) return 1.0f;
  float l[3] = {d[0] / r, d[1] / r, d[2] / r};
  // With a direction asked for, the light's own direction stands in for
  // the way to the light.
  if (outDir) std::memcpy(l, light->dir, sizeof(l));
  float a = normal ? clampf(normal[0] * l[0] + normal[1] * l[1] + normal[2] * l[2], 0.0f, 1.0f) : 1.0f;
  if (light->falloff == 0) {
    // Linear falloff: at 25 units from a light of radius 100 the factor is 0.75.
    a *= 1.0f - clampf(r / light->radius, 0.0f, 1.0f);
  } else {
    // Inverse-square falloff, shifted and scaled to run from 1 at the light to 0 at the radius.
    // With radius 10, inv is 0.01, and at distance 3 the factor is (0.1 - 0.01) / 0.99, about
    // 0.091. The floor of 1.01 keeps 1 - inv from reaching 0.
    const float big = light->radius > 1.01f ? light->radius : 1.01f;
    const float inv = 1.0f / (big * big);
    a *= clampf((1.0f / (distSq + 1.0f) - inv) / (1.0f - inv), 0.0f, 1.0f);
  }
  if (light->type == R_LIGHT_SPOT) {
    const float c = l[0] * light->dir[0] + l[1] * light->dir[1] + l[2] * light->dir[2];
    if (c <= light->cosOuter) return 0.0f;
    if (c < light->cosInner) {
      // c lies strictly between the two cosines here, so the divisor is positive. With cosOuter
      // 0.5, cosInner 0.9 and c 0.7, t is 0.5, and exponent 2 gives 0.25; exponent 0 leaves the
      // light at full strength up to the outer edge.
      const float t = (c - light->cosOuter) / (light->cosInner - light->cosOuter);
      float p = 1.0f;
      for (uint32_t i = 0; i < light->exponent && i < 64; ++i) p *= t;
      a *= p;
    }
  }
  return a;
}

// Opens the bracket if nobody holds the cache; otherwise it changes nothing and does not wait.
// Brackets are not counted, so after two calls on one thread a single R_DisableLightGridCache
// releases the cache.
void R_EnableLightGridCache() {
  if (!g_lg.cache) return;
  uintptr_t none = 0;
  g_lg.cache->owner.compare_exchange_strong(none, cacheOwnerMark(), std::memory_order_acq_rel);
}
void R_DisableLightGridCache() {
  if (!g_lg.cache) return;
  uintptr_t self = cacheOwnerMark();
  // The exchange succeeds only for the owner, so a pass that never got the cache cannot close
  // another thread's bracket.
  g_lg.cache->owner.compare_exchange_strong(self, 0, std::memory_order_acq_rel);
}
// True when any thread holds the cache, not just the calling one.
bool R_LightGridCacheEnabled() { return g_lg.cache && g_lg.cache->owner.load(std::memory_order_acquire) != 0; }

// Tells whether a local light's sphere touches a flat box around the point, 64 units in x and y
// and none in z. Directional lights do not count, and neither do points whose set is a reserved
// one.
bool R_PrimaryLightReachesPoint(const float* point) {
  const GfxLightGrid* grid = g_lg.grid;
  if (!grid) return false;
  float w[8];
  GfxLightGridCorner corners[8];
  uint16_t inRange = 0;
  const uint32_t set = R_LightGridSamplePoint(grid, point, 0, w, corners, &inRange, 0);
  const LightBox box{{point[0], point[1], point[2]}, {64.0f, 64.0f, 0.0f}};
  auto reaches = [&](const GfxPrimaryLight* l) {
    if (!l || l->type == R_LIGHT_DIRECTIONAL) return false;
    return !R_BoxOutsideSphere(&box, l->origin, l->radius * l->radius);
  };
  if (set == 0) {
    // No set recorded: any light of the grid's table that reaches the box.
    for (uint32_t id = 1; id < grid->lightCount && id < firstReservedId(grid); ++id)
      if (reaches(&grid->lights[id])) return true;
    return false;
  }
  const GfxPrimaryLightSet* s = setOf(grid, set);
  if (set <= grid->reservedLightCount || R_IsReservedLightSet(grid, set) || !s || s->count == 0) return false;
  for (uint32_t i = 0; i < s->count && i < 4; ++i)
    if (reaches(lightOf(grid, s->ids[i]))) return true;
  return false;
}

// ===========================================================================
// The cell cache
// ===========================================================================

uint32_t R_LightGridCellHash(uint32_t x, uint32_t y, uint32_t z) {
  // Unsigned wrap-around is part of the hash. Cell (1, 1, 0) gives 62557 ^ 16543 = 46274. The
  // 16-bit result indexes the buckets directly, so there must be at least 65536 of them.
  return ((x * static_cast<uint32_t>(-2979)) ^ (y * 16543u) ^ (z * static_cast<uint32_t>(-73))) & 0xFFFFu;
}

// Allocates the cache on first use and puts every record on the free list. It also drops the
// owner, so no thread may be inside its bracket when this runs.
void R_ResetLightGridCache() {
  if (!g_lg.cache) g_lg.cache = new LightGridCache;
  LightGridCache& c = *g_lg.cache;
  for (uint32_t& b : c.buckets) b = NONE;
  for (uint32_t i = 0; i < R_LIGHT_GRID_CACHE_RECORDS; ++i) {
    CacheRecord& r = c.records[i];
    r.cell[0] = r.cell[1] = r.cell[2] = NONE;
    r.hashPrev = r.hashNext = r.bucket = NONE;
    r.data = GfxLightGridCellData{};
    // Chains the records in index order; the last one's link is set to NONE after the loop.
    r.older = i + 1;
    r.newer = i - 1;
    r.marker = 0;
  }
  c.records[R_LIGHT_GRID_CACHE_RECORDS - 1].older = NONE;
  c.freeHead = 0;
  c.newest = c.oldest = NONE;
  c.count = 0;
  c.owner.store(0, std::memory_order_release);
}

// Takes the least recently used record out of the recency list and its bucket chain and puts it at
// the head of the free list. An empty cache is left as it is.
void R_EvictLightGridCacheRecord() {
  if (!g_lg.cache || g_lg.cache->oldest == NONE) return;
  LightGridCache& c = *g_lg.cache;
  const uint32_t o = c.oldest;
  CacheRecord& r = c.records[o];
  // newer must be read before the record's links are reused for the free list below.
  c.oldest = r.newer;
  if (c.oldest != NONE) c.records[c.oldest].older = NONE;
  else c.newest = NONE;
  r.newer = NONE;
  r.older = c.freeHead;
  --c.count;
  c.freeHead = o;
  // A record at the head of its chain hands the bucket to its successor; otherwise its predecessor
  // is linked past it.
  if (r.bucket < R_LIGHT_GRID_CACHE_BUCKETS && c.buckets[r.bucket] == o) c.buckets[r.bucket] = r.hashNext;
  else if (r.hashPrev != NONE) c.records[r.hashPrev].hashNext = r.hashNext;
  if (r.hashNext != NONE) c.records[r.hashNext].hashPrev = r.hashPrev;
  r.hashPrev = r.hashNext = r.bucket = NONE;
  r.cell[0] = r.cell[1] = r.cell[2] = NONE;
  r.data.visibleMask = r.data.missingMask = 0;
  r.marker = 0;
}

// Stores a cell as the newest record. It does not look for an existing one, so callers should have
// missed with R_FindLightGridCell first, or the cell ends up in the chain twice.
void R_CacheLightGridCell(const uint32_t* cell, const GfxLightGridCellData* data) {
  if (!g_lg.cache) R_ResetLightGridCache();
  LightGridCache& c = *g_lg.cache;
  // Evicting one short of the pool's size keeps a record on the free list for the lines below.
  if (c.count >= R_LIGHT_GRID_CACHE_RECORDS - 1) R_EvictLightGridCacheRecord();
  const uint32_t i = c.freeHead;
  if (i == NONE) return;
  CacheRecord& r = c.records[i];
  // Must precede linkNewest, which overwrites older with the recency link.
  c.freeHead = r.older;
  ++c.count;
  const uint32_t bucket = R_LightGridCellHash(cell[0], cell[1], cell[2]);
  r.bucket = bucket;
  r.hashNext = NONE;
  r.hashPrev = NONE;
  if (c.buckets[bucket] == NONE) {
    c.buckets[bucket] = i;
  } else {
    // New records go to the end of the chain, so it has to be walked to its last member.
    uint32_t last = c.buckets[bucket];
    while (c.records[last].hashNext != NONE) last = c.records[last].hashNext;
    c.records[last].hashNext = i;
    r.hashPrev = last;
  }
  linkNewest(c, i);
  std::memcpy(r.cell, cell, sizeof(r.cell));
  r.data = *data;
  r.marker = 1;
}

// Copies the cell's data out and makes the record the newest. Even a lookup therefore rewrites
// links, which is why concurrent passes may not share the cache.
bool R_FindLightGridCell(const uint32_t* cell, GfxLightGridCellData* out) {
  if (!g_lg.cache) return false;
  LightGridCache& c = *g_lg.cache;
  for (uint32_t i = c.buckets[R_LightGridCellHash(cell[0], cell[1], cell[2])]; i != NONE;
       i = c.records[i].hashNext) {
    CacheRecord& r = c.records[i];
    // Different cells can share a bucket, so all three coordinates are compared.
    if (r.cell[0] != cell[0] || r.cell[1] != cell[1] || r.cell[2] != cell[2]) continue;
    *out = r.data;
    if (c.newest != i) {
      unlinkRecency(c, i);
      linkNewest(c, i);
    }
    return true;
  }
  return false;
}

uint32_t R_GetLightGridCacheCount() { return g_lg.cache ? g_lg.cache->count : 0; }

// Lists the cached cells from newest to oldest, stopping at max, and returns how many were
// written; cells must have room for max of them.
uint32_t R_GetLightGridCacheOrder(uint32_t (*cells)[3], uint32_t max) {
  if (!g_lg.cache) return 0;
  uint32_t n = 0;
  for (uint32_t i = g_lg.cache->newest; i != NONE && n < max; i = g_lg.cache->records[i].older, ++n)
    std::memcpy(cells[n], g_lg.cache->records[i].cell, sizeof(cells[n]));
  return n;
}

// Resets both queues to empty with queue 0 being filled. It waits for nobody, so no producer may
// be halfway through a slot.
static void clearLightingRequests() {
  g_lg.requestWord.store(0);
  for (std::atomic<uint32_t>& w : g_lg.requestsWritten) w.store(0);
}

void R_InitLightGrid() {
  R_ResetLightGridCache();
  clearLightingRequests();
}

// The cache pointer is cleared after the delete, so later lookups find no cache and
// R_ResetLightGridCache can allocate a new one.
void R_ShutdownLightGrid() {
  R_FreeLightGridLog();
  delete g_lg.cache;
  g_lg.cache = nullptr;
  g_lg.grid = nullptr;
  clearLightingRequests();
  R_ClearLightGridVisCache();
}
