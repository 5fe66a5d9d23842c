// Draw-surface templates, depth keys and the depth order of the world's
// translucent surfaces.
#include "renderer/front/r_drawsurf.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "renderer/front/r_world.h"

namespace {

// Packs materials and world surfaces into sortable two-word draw records, and orders the world's
// depth-sorted surfaces from far to near. R_BeginDepthSortFrame copies the two settings into
// g_depthSort, and R_CalcDepthSortKey reads them there, so the frame's copy must be taken before
// keys are computed. Both sort functions turn surfaces into key and index entries through
// surfaceKey, then run the same stable merge sort with R_CompareDepthOrderEntries. One fills the
// world's own order table, the other rewrites a caller's pointer list.
DvarKeptLookup s_depthSortEnable{"r_depthSortEnable"};
DvarKeptLookup s_depthSortRange{"r_depthSortRange"};

// Written by the thread that sets up each view, read by the workers that
// compute sort keys meanwhile (the effects' translucent pass): each field
// is one atomic word.
struct DepthSortFrame {
  std::atomic<bool> enable{true};
  std::atomic<float> range{25000.0f};
  std::atomic<bool> seen{false};
  // Steps whenever the enable or the range takes another value.
  std::atomic<uint32_t> generation{0};
  void set(bool e, float r) {
    // The range is compared by its bits, so a NaN equals itself and does not step the generation
    // on each call.
    const bool same = enable.load(std::memory_order_relaxed) == e &&
                      std::bit_cast<uint32_t>(range.load(std::memory_order_relaxed)) == std::bit_cast<uint32_t>(r);
    enable.store(e, std::memory_order_relaxed);
    range.store(r, std::memory_order_relaxed);
    seen.store(true, std::memory_order_relaxed);
    // The step comes after the stores with release order: a worker that reads the new generation
    // through the acquire load also sees the new enable and range.
    if (!same) generation.fetch_add(1, std::memory_order_release);
  }
};
DepthSortFrame g_depthSort;

// Key 0 sorts first and 0xFFFF last. Late materials get 0xFFFF even while depth sorting is off.
uint16_t surfaceKey(const GfxWorldFront* world, uint32_t surface, const float* viewOrigin) {
  const GfxSurface& s = world->surfaces[surface];
  if (!(s.flags & SURFACE_FLAG_DEPTH_SORTED)) return 0;
  // The template's sort value is the material's sort byte.
  const uint8_t sortByte = static_cast<uint8_t>(DrawSurf_SortKey(world->drawSurfs[surface]));
  if (sortByte >= world->lateSortThreshold) return 0xFFFF;
  return static_cast<uint16_t>(R_CalcDepthSortKey(world->bounds[surface].centre, viewOrigin, sortByte));
}

// Stable merge sort with a scratch of (n + 1) / 2 entries: the left half
// is moved out and merged back in front of the right half.
template <typename T, typename Less>
void mergeSort(T* items, size_t count, T* scratch, Less less) {
  // Both recursive calls can share one scratch because they run one after the other. Five items
  // split into 3 and 2, so 3 scratch entries are enough.
  if (count < 2) return;
  const size_t left = (count + 1) / 2;
  mergeSort(items, left, scratch, less);
  mergeSort(items + left, count - left, scratch, less);
  if (!less(items[left], items[left - 1])) return;  // already in order
  std::copy(items, items + left, scratch);
  // Writing in place cannot overrun unread right-hand items, since out stays at or below b.
  // Right-hand leftovers already stand where they belong, and a tie takes the left item, which
  // keeps the sort stable.
  size_t a = 0, b = left, out = 0;
  while (a < left && b < count) items[out++] = less(items[b], scratch[a]) ? items[b++] : scratch[a++];
  while (a < left) items[out++] = scratch[a++];
}

}  // namespace

uint32_t R_DepthPrepassClass(bool hasPrepassTechnique, uint8_t stateFlags, uint32_t techniqueFlags) {
  if (!hasPrepassTechnique || (stateFlags & 0x4)) return 3;
  return (techniqueFlags & 0x4) ? 0 : 1;
}

DrawSurf R_BuildMaterialDrawSurf(uint32_t sortedIndex, uint8_t sortByte, uint8_t firstFlagsByte, uint32_t prepassClass) {
  if (sortedIndex >= R_MAX_SORTED_MATERIALS && sortByte != R_LATE_MATERIAL_SORT)
    Com_Error(ERR_FATAL, "Exceeded limit of %d sorted materials.", static_cast<int32_t>(R_MAX_SORTED_MATERIALS));
  // 8191 is the largest value the 13-bit material field holds, and ordinary indices end at 8190,
  // so late materials never share an index with them.
  const uint64_t index = sortByte == R_LATE_MATERIAL_SORT ? R_LATE_MATERIAL_INDEX : sortedIndex;
  DrawSurf s{};
  s.fields = (index << drawsurf::MATERIAL_SHIFT) | ((uint64_t{prepassClass} & 3) << drawsurf::PREPASS_SHIFT) |
             (uint64_t{(firstFlagsByte >> 6) & 0x3u} << 25);
  s.sortKey = uint64_t{sortByte} << drawsurf::SORT_KEY_SHIFT;
  return s;
}

DrawSurf R_BuildWorldDrawSurf(const DrawSurf& materialTemplate, uint16_t lightSet) {
  // Clears bits 46 and up of the template, so an earlier light set cannot mix with the new one.
  constexpr uint64_t low46 = (1ull << drawsurf::LIGHT_SET_SHIFT) - 1;
  return DrawSurf{(uint64_t{lightSet} << drawsurf::LIGHT_SET_SHIFT) | (materialTemplate.fields & low46),
                  materialTemplate.sortKey};
}

bool R_BeginDepthSortFrame() {
  const bool enable = Dvar_GetKeptBool(&s_depthSortEnable, true);
  const float range = Dvar_GetKeptFloat(&s_depthSortRange, 25000.0f);
  // The old enable must be read before set overwrites it. The first call reports no change, and a
  // changed range only steps the generation.
  const bool changed = g_depthSort.seen.load(std::memory_order_relaxed) &&
                       enable != g_depthSort.enable.load(std::memory_order_relaxed);
  g_depthSort.set(enable, range);
  return changed;
}

void R_SetDepthSortState(bool enable, float range) { g_depthSort.set(enable, range); }
bool R_IsDepthSortEnabled() { return g_depthSort.enable.load(std::memory_order_relaxed); }
uint32_t R_GetDepthSortGeneration() { return g_depthSort.generation.load(std::memory_order_acquire); }

int32_t R_CalcDepthSortKey(const float* point, const float* viewOrigin, uint8_t bias) {
  if (!g_depthSort.enable.load(std::memory_order_relaxed)) return 0;
  const float dx = point[0] - viewOrigin[0], dy = point[1] - viewOrigin[1], dz = point[2] - viewOrigin[2];
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  // A range of 0 puts every point at or beyond it.
  const float range = g_depthSort.range.load(std::memory_order_relaxed);
  float t = range > 0.0f ? 1.0f - d / range : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  // At half the range, 0.5 * 65280 is 32640, and a bias of 10 gives 32650. The largest result,
  // 65280 + 255 = 65535, still fits surfaceKey's 16 bits.
  return static_cast<int32_t>(t * 65280.0f) + bias;
}

bool R_CompareDepthOrderEntries(const GfxWorldFront* world, const GfxDepthOrderEntry& a, const GfxDepthOrderEntry& b) {
  if (a.key != b.key) return a.key < b.key;
  return DrawSurf_Less(world->drawSurfs[a.surface], world->drawSurfs[b.surface]);
}

void R_SortWorldSurfsByDepth(const GfxWorldFront* world, uint32_t first, uint32_t end, const float* viewOrigin) {
  if (!world || first >= end || end > world->surfaceCount) return;
  // Entries are indexed by surface number, so the sorted range occupies the same slots, first to
  // end - 1, of the table.
  for (uint32_t i = first; i < end; ++i) world->depthOrder[i] = GfxDepthOrderEntry{surfaceKey(world, i, viewOrigin), i};
  std::vector<GfxDepthOrderEntry> scratch((end - first + 1) / 2);
  mergeSort(world->depthOrder + first, end - first, scratch.data(),
            [world](const GfxDepthOrderEntry& a, const GfxDepthOrderEntry& b) {
              return R_CompareDepthOrderEntries(world, a, b);
            });
}

void R_SortWorldSurfListByDepth(const GfxWorldFront* world, int32_t first, int32_t end, const GfxSurface** list,
                                const float* viewOrigin) {
  if (!world || !list || first >= end) return;
  const uint32_t r4First = world->rangeFirst[WORLD_RANGE_R4], r4End = world->rangeEnd[WORLD_RANGE_R4];
  const size_t n = static_cast<size_t>(end - first);
  std::vector<GfxDepthOrderEntry> order(n), scratch((n + 1) / 2);
  for (size_t k = 0; k < n; ++k) {
    const uint32_t surface = static_cast<uint32_t>(list[first + k] - world->surfaces);
    const bool keyed = surface >= r4First && surface <= r4End && surface < world->surfaceCount;
    // Surfaces outside the range get key 0, so they come ahead of the keyed ones and are ordered
    // among themselves by their draw records.
    order[k] = GfxDepthOrderEntry{keyed ? surfaceKey(world, surface, viewOrigin) : uint16_t{0}, surface};
  }
  mergeSort(order.data(), n, scratch.data(), [world](const GfxDepthOrderEntry& a, const GfxDepthOrderEntry& b) {
    return R_CompareDepthOrderEntries(world, a, b);
  });
  for (size_t k = 0; k < n; ++k) list[first + k] = world->surfaces + order[k].surface;
}
