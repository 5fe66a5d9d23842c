// The world map's per-cell lists and the menus' item parents.
#include "database/records/db_records.h"

// Loads the map's array of per-cell lists, then each cell's own records, so the outer array has to
// be in place before its members are read. Separately, it sets the parent of a kept menu's items.
void DB_LoadGfxMapCellLists(GfxMap* map) {
  const uint64_t cells = GfxMap_CurrentCellCount(map);
  if (!DB_LoadInlinePointer(&map->cellLists, 128, DB_MulCount(cells, sizeof(GfxMapCellList)))) return;
  auto* lists = static_cast<GfxMapCellList*>(DB_ReadPointer(&map->cellLists));
  const auto* counts = static_cast<const uint32_t*>(DB_ReadPointer(&map->cellCounts));
  for (uint64_t i = 0; i < cells; ++i) {
    // Without per-cell counts every list is empty.
    const uint64_t count = counts ? counts[i] : 0;
    // A false return skips this cell alone; the cells after it still load.
    if (!DB_LoadInlinePointer(&lists[i].records, 4, DB_MulCount(count, sizeof(GfxMapCellRecord)))) continue;
    Load_GfxMapCellRecordArray(static_cast<GfxMapCellRecord*>(DB_ReadPointer(&lists[i].records)), false, count);
  }
}

void DB_SetMenuItemParents(MenuDef* kept, MenuDef* entryHeader) {
  if (!kept || kept->itemCount <= 0) return;
  ItemDef* const* items = static_cast<ItemDef* const*>(DB_ReadPointer(&kept->items));
  if (!items) return;
  for (int32_t i = 0; i < kept->itemCount; ++i) {
    ItemDef* item = static_cast<ItemDef*>(DB_ReadPointer(&items[i]));
    // The parent is entryHeader, not kept, although the items are read through kept.
    if (item) DB_WritePointer(&item->parent, entryHeader);
  }
}
