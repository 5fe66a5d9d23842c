// The world surface ordering as block rotations, step by step: each
// out-of-order position finds the blocks around it, renumbers every index
// list entry that points into them and rotates them in place. Kept as the
// reference the engine's sort-and-renumber ordering must equal, record for
// record and index for index (and as the slow form the benchmark times).
#pragma once

#include <cstdint>

#include "renderer/back/model/r_world_order.h"

namespace world_order_reference {

inline uint64_t keyAt(const GfxWorldSurfaceTables* t, uint32_t p) { return R_WorldSurfaceOrderKey(t->surfaces[p]); }

inline void renumber(uint32_t* list, uint32_t count, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t i) {
  if (!list) return;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t x = list[k];
    if (x < b || x >= d) continue;
    if (x < a)
      list[k] = x - i + c;  // A
    else if (x < i)
      list[k] = x - i + d;  // B
    else if (x < c)
      list[k] = x - i + b;  // C
    else
      list[k] = x - i + a;  // D
  }
}

// Orders start..end-1 of the tables; renumbers the cells' list and the
// optimised light lists when asked. True when anything moved.
inline bool orderRange(GfxWorldSurfaceTables* t, uint32_t start, uint32_t end, bool renumberLists) {
  bool moved = false;
  uint32_t i = start + 1;
  while (i < end) {
    if (!(keyAt(t, i - 1) > keyAt(t, i))) {
      ++i;
      continue;
    }
    const uint64_t prev = keyAt(t, i - 1), here = keyAt(t, i);
    uint32_t a = i - 1;
    while (a > start && keyAt(t, a - 1) == prev) --a;
    uint32_t b = a;
    while (b > start && keyAt(t, b - 1) > here) --b;
    uint32_t c = i;
    while (c < end && keyAt(t, c) == here) ++c;
    uint32_t d = c;
    while (d < end && keyAt(t, d) < here) ++d;
    if (renumberLists) {
      renumber(t->cellSurfaceIndices, t->cellSurfaceIndexCount, a, b, c, d, i);
      if (t->optimizedLightSurfaceLists)
        for (uint32_t l = 0; l < t->staticLightCount; ++l)
          renumber(t->optimizedLightSurfaceLists[l].surfaces, t->optimizedLightSurfaceLists[l].count, a, b, c, d, i);
    }
    R_RotateWorldSurfaces(t, a, i, c);
    R_RotateWorldSurfaces(t, b, a, a + c - i);
    R_RotateWorldSurfaces(t, a + c - i, c, d);
    moved = true;
    i = a + c - i;
  }
  return moved;
}

// The world's own range and then every brush model's.
inline void orderWorld(GfxWorldSurfaceTables* t) {
  uint32_t first = 0, end = t->surfaceCount;
  if (t->brushModels && t->brushModelCount) {
    first = t->brushModels[0].firstSurface;
    end = first + t->brushModels[0].surfaceCount;
  }
  orderRange(t, first, end, true);
  for (uint32_t m = 1; m < t->brushModelCount; ++m)
    orderRange(t, t->brushModels[m].firstSurface, t->brushModels[m].firstSurface + t->brushModels[m].surfaceCount,
               false);
}

}  // namespace world_order_reference
