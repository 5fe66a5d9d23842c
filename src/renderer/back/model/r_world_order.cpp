// World surface ordering, keys, masks, light lists and the preparation.
//
// The order of a range is a stable sort by (sort byte, light index, sorted
// index). Moving surfaces one out-of-order block at a time and renumbering
// the whole index lists at every step costs time quadratic in the surface
// count; the same result comes from one stable sort of the range and one
// pass over each index list through the resulting permutation.
#include "renderer/back/model/r_world_order.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

#include "renderer/back/draw/r_world_draw.h"
#include "renderer/back/material/r_material.h"
#include "renderer/front/r_world.h"
#include "renderer/r_public.h"

namespace {

// Puts a loaded world's surfaces into draw order and rebuilds the data that depends on their
// positions. Requests only set flags in g_order; the frame start takes them and runs either a full
// preparation, with the render thread paused, or a refresh that resets the surface states alone. A
// full one sorts the ranges and renumbers the stored indices first, because keys, masks and light
// lists are all built by position, and the light lists also read the finished keys. The functions
// in g_order.keys supply the material data for both sorting and keys.
uint64_t sortTemplateWord0(const Material* m) {
  const RMaterialTemplates* t = m ? R_GetMaterialTemplates(m) : nullptr;
  return t ? t->drawSurf : 0;
}
uint64_t sortTemplateWord1(const Material* m) {
  const RMaterialTemplates* t = m ? R_GetMaterialTemplates(m) : nullptr;
  return t ? t->sortKey : 0;
}
constexpr GfxWorldMaterialKeys MATERIAL_SORT_KEYS{sortTemplateWord0, sortTemplateWord1, R_GetSortedMaterialSortByte};

struct OrderState {
  GfxWorldMaterialKeys keys = MATERIAL_SORT_KEYS;
  GfxWorldPrepareCounts counts{};
  // Set by the world load and the material sort (main thread), taken at
  // the frame start (main thread).
  bool pending = false;
  // Later refresh requests leave this set, so a full preparation once asked for is not weakened
  // before it runs.
  bool pendingFull = false;
  // The drawing records of the ordered world (installed with it).
  std::vector<GfxWorldDrawSurface> drawSurfaces;
  std::vector<GfxWorldDrawBounds> drawBounds;
};
OrderState g_order;

constexpr uint64_t KEY_LIGHT_MASK = ~((uint64_t(1) << 46) - 1);  // bits 46-63
constexpr uint64_t KEY_LIGHTMAP_BITS = uint64_t(0x1F) << 25;     // bits 25-29
// The sorted index is bits 30 to 42 of template word 0. The order key takes nothing else from that
// word.
constexpr uint32_t SORTED_INDEX_SHIFT = 30;
constexpr uint32_t SORTED_INDEX_MASK = 0x1FFF;
constexpr uint8_t FLAG_SURFACE_MASK = 0x01;
constexpr uint32_t EXTRA_MASK_LIMIT = 5;

// The world's own range (brush model 0, or the whole table).
void ownRange(const GfxWorldSurfaceTables* t, uint32_t* first, uint32_t* end) {
  *first = 0;
  *end = t->surfaceCount;
  // Both ends are held inside the table, so callers can index without further checks. With 100
  // surfaces and a model 0 of 20 starting at 90, the range is 90 to 99.
  if (t->brushModels && t->brushModelCount > 0) {
    *first = std::min(t->brushModels[0].firstSurface, t->surfaceCount);
    *end = *first + std::min<uint32_t>(t->brushModels[0].surfaceCount, t->surfaceCount - *first);
  }
}

// newOf maps an old offset in the range to the new one. Apply it once per sort: a rewritten index
// looks like an old one and would be moved again.
void renumberList(uint32_t* list, uint32_t count, uint32_t start, uint32_t end, const std::vector<uint32_t>& newOf) {
  if (!list) return;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t x = list[k];
    if (x >= start && x < end) list[k] = start + newOf[x - start];
  }
}

void renumberLightLists(GfxLightSurfaceList* lists, uint32_t lightCount, uint32_t start, uint32_t end,
                        const std::vector<uint32_t>& newOf) {
  if (!lists) return;
  for (uint32_t l = 0; l < lightCount; ++l) renumberList(lists[l].surfaces, lists[l].count, start, end, newOf);
}

// Orders start..end-1; renumbers the index lists when asked. The scratch
// lives only for the call: the ordering runs once per map.
bool orderRange(GfxWorldSurfaceTables* t, uint32_t start, uint32_t end, bool renumber) {
  if (!t->surfaces || end <= start + 1) return false;
  const uint32_t n = end - start;
  // Each pair is (key, old offset). Keys 5, 3, 5 sort to (3,1), (5,0), (5,2), so the second part
  // tells which old surface belongs at place k. No two pairs are equal, which is why plain
  // std::sort is enough.
  std::vector<std::pair<uint64_t, uint32_t>> order(n);
  for (uint32_t k = 0; k < n; ++k) order[k] = {R_WorldSurfaceOrderKey(t->surfaces[start + k]), k};
  // Equal keys keep their order: the position is the last part of the key.
  if (std::is_sorted(order.begin(), order.end())) return false;
  std::sort(order.begin(), order.end());
  std::vector<GfxSurface> surfaces(t->surfaces + start, t->surfaces + end);
  for (uint32_t k = 0; k < n; ++k) t->surfaces[start + k] = surfaces[order[k].second];
  if (t->surfaceBounds) {
    std::vector<GfxSurfaceBounds> bounds(t->surfaceBounds + start, t->surfaceBounds + end);
    for (uint32_t k = 0; k < n; ++k) t->surfaceBounds[start + k] = bounds[order[k].second];
  }
  if (renumber) {
    std::vector<uint32_t> newOf(n);
    // order leads from new place to old, but the lists need old to new, so it is inverted. For
    // keys 5, 3, 5 newOf is 1, 0, 2: with start 10, a stored 10 becomes 11 and a stored 11 becomes
    // 10.
    for (uint32_t k = 0; k < n; ++k) newOf[order[k].second] = k;
    renumberList(t->cellSurfaceIndices, t->cellSurfaceIndexCount, start, end, newOf);
    renumberLightLists(t->optimizedLightSurfaceLists, t->staticLightCount, start, end, newOf);
  }
  return true;
}

void addToLightList(uint32_t light, uint32_t index, void* argument) {
  auto* t = static_cast<GfxWorldSurfaceTables*>(argument);
  if (!t->lightSurfaceLists || light >= t->staticLightCount) return;
  GfxLightSurfaceList& list = t->lightSurfaceLists[light];
  // An entry without a list, or a full one, takes nothing more.
  if (!list.surfaces || list.count >= list.capacity) return;
  list.surfaces[list.count++] = index;
}

// The world's drawing records in the new order: layer, index range and
// probe-and-lightmap key of each surface, its culling box.
void installDrawData(const GfxWorldSurfaceTables& t) {
  // The installed record points into these vectors, and resizing may move their storage, so the
  // pointers are handed over again after each build.
  g_order.drawSurfaces.resize(t.surfaceCount);
  g_order.drawBounds.resize(t.surfaceCount);
  for (uint32_t i = 0; i < t.surfaceCount; ++i) {
    const GfxSurface& s = t.surfaces[i];
    const uint16_t key = uint16_t(s.lighting[1] << 8 | s.lighting[0]);
    g_order.drawSurfaces[i] = GfxWorldDrawSurface{0, s.vertexBase, 0.0f, s.firstIndex, s.triCount, key};
    GfxWorldDrawBounds& b = g_order.drawBounds[i];
    b = GfxWorldDrawBounds{};
    if (t.surfaceBounds) {
      const GfxCullBox box = R_SurfaceCullBox(t.surfaceBounds[i]);
      std::memcpy(b.centre, box.centre, sizeof(b.centre));
      std::memcpy(b.halfExtent, box.halfSize, sizeof(b.halfExtent));
    }
  }
  GfxWorldDrawData data{g_order.drawSurfaces.data(), g_order.drawBounds.data(), t.surfaceCount, nullptr, nullptr,
                        nullptr};
  R_GetWorldGeometryBuffers(&data.vertexBuffer, &data.secondVertexBuffer, &data.indexBuffer);
  R_SetWorldDrawData(&data);
}

// Rotates in place by cycles: each slot takes the record k places on, wrapping at last, and the
// gcd gives the number of separate cycles. For 0, 2, 6 there are two: 0 takes 2, 2 takes 4, 4
// takes the kept 0, then likewise 1, 3, 5, leaving 2 3 4 5 0 1. The caller has checked the range.
void juggle(GfxWorldSurfaceTables* t, uint32_t first, uint32_t middle, uint32_t last) {
  const uint32_t k = middle - first;
  const uint32_t span = last - first;
  const uint32_t cycles = std::gcd(k, last - middle);
  for (uint32_t c = 0; c < cycles; ++c) {
    const uint32_t startAt = first + c;
    const GfxSurface keptSurface = t->surfaces[startAt];
    GfxSurfaceBounds keptBounds{};
    if (t->surfaceBounds) keptBounds = t->surfaceBounds[startAt];
    uint32_t p = startAt;
    for (;;) {
      uint32_t from = p + k;
      if (from >= last) from -= span;
      if (from == startAt) break;
      t->surfaces[p] = t->surfaces[from];
      if (t->surfaceBounds) t->surfaceBounds[p] = t->surfaceBounds[from];
      p = from;
    }
    t->surfaces[p] = keptSurface;
    if (t->surfaceBounds) t->surfaceBounds[p] = keptBounds;
  }
}

}  // namespace

void R_SetWorldMaterialKeys(const GfxWorldMaterialKeys* keys) { g_order.keys = keys ? *keys : MATERIAL_SORT_KEYS; }

uint64_t R_WorldSurfaceOrderKey(const GfxSurface& s) {
  const uint32_t sorted = uint32_t(g_order.keys.templateWord0(s.material) >> SORTED_INDEX_SHIFT) & SORTED_INDEX_MASK;
  const uint64_t sortByte = g_order.keys.sortByte(sorted);
  // Sort byte 4, light set 2 and sorted index 7 give 4 << 29 | 2 << 13 | 7 = 2147500039. The light
  // set has bits 13 to 28; a wider value would run into the sort byte.
  return sortByte << 29 | uint64_t(R_SurfaceLightSet(s)) << 13 | sorted;
}

bool R_SortWorldSurfaces(GfxWorldSurfaceTables* t) {
  if (!t) return false;
  uint32_t first, end;
  ownRange(t, &first, &end);
  return orderRange(t, first, end, true);
}

// Model 0 is the world's own range and belongs to R_SortWorldSurfaces: sorted here, it would leave
// the index lists naming old positions.
bool R_SortBrushModelSurfaces(GfxWorldSurfaceTables* t, uint32_t model) {
  if (!t || !t->brushModels || model >= t->brushModelCount) return false;
  const GfxBrushModelSurfaces& b = t->brushModels[model];
  if (b.firstSurface >= t->surfaceCount) return false;
  const uint32_t end = b.firstSurface + std::min<uint32_t>(b.surfaceCount, t->surfaceCount - b.firstSurface);
  return orderRange(t, b.firstSurface, end, false);
}

void R_RotateWorldSurfaces(GfxWorldSurfaceTables* t, uint32_t first, uint32_t middle, uint32_t last) {
  if (!t || !t->surfaces || first > middle || middle > last || last > t->surfaceCount) return;
  if (middle == first || middle == last) return;
  juggle(t, first, middle, last);
}

void R_BuildWorldSurfaceKeys(GfxWorldSurfaceTables* t) {
  if (!t || !t->surfaces || !t->surfaceKeys) return;
  uint32_t first, end;
  ownRange(t, &first, &end);
  const uint32_t own = end - first;
  const uint32_t extraCount = std::min(t->extraMaskCount, EXTRA_MASK_LIMIT);
  if (own > 0) {
    // One bit per surface in whole words: 32 surfaces clear one word, 33 clear two. An empty range
    // must not get here, as own - 1 would wrap.
    if (t->surfaceMask) std::memset(t->surfaceMask, 0, sizeof(uint32_t) * (((own - 1) >> 5) + 1));
    if (t->extraSurfaceMasks && extraCount)
      std::memset(t->extraSurfaceMasks, 0, sizeof(uint32_t) * size_t(t->extraMaskCount) * t->extraMaskWords);
  }
  for (uint32_t i = 0; i < t->surfaceCount; ++i) {
    const GfxSurface& s = t->surfaces[i];
    const uint64_t w0 = uint64_t(R_SurfaceLightSet(s)) << 46 | (g_order.keys.templateWord0(s.material) & ~KEY_LIGHT_MASK);
    t->surfaceKeys[i][0] = w0;
    t->surfaceKeys[i][1] = g_order.keys.templateWord1(s.material);
    if (i < first || i >= end || !(w0 & KEY_LIGHTMAP_BITS) || !(s.flags & FLAG_SURFACE_MASK)) continue;
    // The masks count from the world range's start.
    const uint32_t bit = i - first;
    if (t->surfaceMask) t->surfaceMask[bit / 32] |= 1u << (bit % 32);
    // Flag bits 3 to 7 choose the extra masks. Flags 0x19 pass the bit 0 test above and leave 3
    // after the shift, so the surface enters masks 0 and 1; at offset 37 it is bit 5 of word 1.
    const uint32_t extra = s.flags >> 3;
    for (uint32_t k = 0; k < extraCount; ++k)
      if ((extra & (1u << k)) && t->extraSurfaceMasks && bit / 32 < t->extraMaskWords)
        t->extraSurfaceMasks[size_t(k) * t->extraMaskWords + bit / 32] |= 1u << (bit % 32);
  }
}

// Run this after R_BuildWorldSurfaceKeys, since a surface is registered only if its key has
// lightmap bits. The counts are zeroed before the inputs are checked, so an early return leaves no
// stale indices.
void R_BuildLightSurfaceLists(GfxWorldSurfaceTables* t, GfxLightSurfaceRegistration reg) {
  if (!t) return;
  if (t->lightSurfaceLists)
    for (uint32_t l = 0; l < t->staticLightCount; ++l) t->lightSurfaceLists[l].count = 0;
  if (!reg || !t->surfaces || !t->surfaceKeys || !t->surfaceBounds) return;
  uint32_t first, end;
  ownRange(t, &first, &end);
  for (uint32_t i = first; i < end; ++i)
    if (t->surfaceKeys[i][0] & KEY_LIGHTMAP_BITS) reg(t->surfaces[i], t->surfaceBounds[i], i, addToLightList, t);
}

void R_PrepareWorldSurfaces(bool refreshOnly) {
  GfxWorldSurfaceTables t{};
  if (!R_GetWorldSurfaceTables(&t)) return;
  if (!refreshOnly) {
    bool moved = R_SortWorldSurfaces(&t);
    // The call stands left of || so that every model is sorted even once moved is true. The loop
    // starts at 1 because model 0 was covered by the world's sort.
    for (uint32_t b = 1; b < t.brushModelCount; ++b) moved = R_SortBrushModelSurfaces(&t, b) || moved;
    if (moved) R_WorldSurfacesMoved();
    R_BuildWorldSurfaceKeys(&t);
    R_BuildLightSurfaceLists(&t, R_RegisterLightSurface);
    R_MarkLitSurfaceCells(t);
    installDrawData(t);
    ++g_order.counts.full;
  } else {
    ++g_order.counts.refresh;
  }
  if (t.surfaceStates) {
    uint32_t first, end;
    ownRange(&t, &first, &end);
    // Each state holds an offset within the world's range, not a table index: if the range starts
    // at 10, entry 0 stands for surface 10.
    for (uint32_t i = 0; i < end - first; ++i) {
      t.surfaceStates[i][0] = 0;
      t.surfaceStates[i][1] = i;
    }
  }
}

GfxWorldPrepareCounts R_GetWorldPrepareCounts() { return g_order.counts; }

void R_RequestWorldSurfacePreparation(bool refreshOnly) {
  g_order.pending = true;
  if (!refreshOnly) g_order.pendingFull = true;
}

void R_ClearWorldSurfacePreparation() {
  g_order.pending = false;
  g_order.pendingFull = false;
}

// With nothing pending refreshOnly comes back true, so it means something only when the result is
// true.
bool R_WorldSurfacePreparationPending(bool* refreshOnly) {
  if (refreshOnly) *refreshOnly = !g_order.pendingFull;
  return g_order.pending;
}

void R_RunPendingWorldSurfacePreparation() {
  if (!g_order.pending || !R_GetWorld()) return;
  const bool full = g_order.pendingFull;
  // The flags are cleared before the work, so a request raised during it stays pending for the
  // next frame.
  g_order.pending = false;
  g_order.pendingFull = false;
  if (!full) {
    R_PrepareWorldSurfaces(true);
    return;
  }
  // Surfaces move and the tables grow: nothing may read them meanwhile.
  const int32_t updates = R_PopAllRenderThreadUpdates();
  // The steps are undone in reverse order, and the thread is resumed only if this call paused it.
  const bool paused = R_PauseRenderThread();
  R_WaitAllWorkerCmds();
  R_PrepareWorldSurfaces(false);
  if (paused) R_ResumeRenderThread();
  R_PushRenderThreadUpdates(updates);
}
