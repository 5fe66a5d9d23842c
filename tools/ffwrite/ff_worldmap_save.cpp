// The world map's per-cell lists as the loader reads them: the array of
// list pointers (aligned to 128), then each cell's records, as many as the
// cell's entry in the per-cell counts.
#include "ff_records_save.h"
#include "ff_writer.h"

void FF_SaveGfxMapCellLists(FFWriter& w, const GfxMap* map, uint64_t at) {
  const uint64_t cells = map->tables.cellCount;
  const int64_t lists = w.savePointer(at + offsetof(GfxMap, cellLists), map->cellLists, false, 128,
                                      DB_MulCount(cells, sizeof(GfxMapCellList)));
  if (lists < 0) return;
  for (uint64_t i = 0; i < cells; ++i) {
    const uint64_t count = map->cellCounts ? map->cellCounts[i] : 0;
    const GfxMapCellRecord* records = map->cellLists[i].records;
    const int64_t data = w.savePointer(uint64_t(lists) + i * sizeof(GfxMapCellList), records, false, 4,
                                       DB_MulCount(count, sizeof(GfxMapCellRecord)));
    if (data < 0) continue;
    for (uint64_t k = 0; k < count; ++k)
      Save_GfxMapCellRecord(w, &records[k], uint64_t(data) + k * sizeof(GfxMapCellRecord), false);
  }
}
