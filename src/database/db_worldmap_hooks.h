// Hand-written parts of the world map's and the menus' record code: counts
// the map keeps in its embedded records, the vertex data only instances
// with their own vertices have, the lighting views' buffers, the per-cell
// lists (each counted by the cell's entry in the per-cell counts), and the
// parents of a menu's items. Included at the end of
// database/records/db_records.h, where the record types are complete;
// include that header instead of this one.
#pragma once

#include <cstdint>

#include "database/db_load.h"

// The map being processed (loaded, walked or written) keeps its cell count
// in its first tables and two counts of its own in its shadow tables.
inline uint32_t GfxMap_CurrentCellCount(const void*) {
  const GfxMap* map = DBCursor<GfxMap>::current;
  return map ? map->tables.cellCount : 0;
}
inline uint32_t GfxMap_SixByteCount(const void*) {
  const GfxMap* map = DBCursor<GfxMap>::current;
  return map ? map->shadows.sixByteCount : 0;
}
inline uint32_t GfxMap_ValueCount(const void*) {
  const GfxMap* map = DBCursor<GfxMap>::current;
  return map ? map->shadows.valueCount : 0;
}

// 44-byte vertices; a count too large for the buffer's size only comes with
// no data (the array refuses it otherwise), which makes no buffer.
inline int32_t GfxMapDraw_VertexBytes(uint32_t vertexCount) {
  return static_cast<int32_t>(static_cast<uint32_t>(44u * vertexCount));
}

// The model instance of the vertex data's index, when the models of the map
// being processed have it.
inline const GfxMapModelInstance* GfxMapVertexData_Instance(const GfxMapVertexData* data) {
  const GfxMapModels* models = DBCursor<GfxMapModels>::current;
  if (!models) return nullptr;
  const auto* first = static_cast<const GfxMapVertexData*>(DB_ReadPointer(&models->vertexData));
  const auto* instances = static_cast<const GfxMapModelInstance*>(DB_ReadPointer(&models->instances));
  if (!first || !instances || data < first) return nullptr;
  const uint64_t index = static_cast<uint64_t>(data - first);
  return index < models->instanceCount ? &instances[index] : nullptr;
}
// 1 when the instance of the same index has its own vertex data.
inline uint32_t GfxMapVertexData_IsUsed(const GfxMapVertexData* data) {
  const GfxMapModelInstance* instance = GfxMapVertexData_Instance(data);
  return instance && (instance->flags & 0x80) ? 1u : 0u;
}
inline int32_t GfxMapVertexData_Bytes(const GfxMapVertexData* data) {
  return static_cast<int32_t>(static_cast<uint32_t>(20u * data->vertexCount));
}

// The vertex data a lighting view names, or null.
inline const GfxMapVertexData* GfxMapLightingView_Data(const GfxMapLightingView* view) {
  const GfxMapModels* models = DBCursor<GfxMapModels>::current;
  if (!models || view->vertexDataIndex >= models->instanceCount) return nullptr;
  const auto* data = static_cast<const GfxMapVertexData*>(DB_ReadPointer(&models->vertexData));
  return data ? &data[view->vertexDataIndex] : nullptr;
}
inline void* GfxMapLightingView_Buffer(const GfxMapLightingView* view) {
  const GfxMapVertexData* data = GfxMapLightingView_Data(view);
  return data ? DB_ReadPointer(&data->buffer) : nullptr;
}
// Skipped vertex data holds no vertices.
inline uint32_t GfxMapLightingView_Bytes(const GfxMapLightingView* view) {
  const GfxMapVertexData* data = GfxMapLightingView_Data(view);
  return data && GfxMapVertexData_IsUsed(data) ? static_cast<uint32_t>(20u * data->vertexCount) : 0;
}

// The add step's work for a menu: each item of the kept menu gets the
// entry's header as its parent.
void DB_SetMenuItemParents(MenuDef* kept, MenuDef* entryHeader);
