// World surface ordering: once per loaded world, before its surfaces are
// drawn, the world's own surfaces and each brush model's are put into draw
// order (material sort byte, then light index, then material sorted index;
// equal surfaces keep their order), every stored index to a moved surface
// is renumbered, and from the new order come each surface's draw-surface
// key, the visibility masks and the static lights' surface lists.
//
// The ordering works on the world's tables (GfxWorldSurfaceTables): the
// surfaces and their bounds move together; the cells' surface index list
// and the optional optimised light lists are renumbered for the world's
// own range only (brush models are never named by them).
#pragma once

#include <cstdint>

#include "renderer/front/r_world.h"

struct Material;

// What the order and the keys read of a material: its two key-template
// words and the sort byte of a sorted index. The material sort's own by
// default; a null record restores it.
struct GfxWorldMaterialKeys {
  uint64_t (*templateWord0)(const Material* material);
  uint64_t (*templateWord1)(const Material* material);
  uint8_t (*sortByte)(uint32_t sortedIndex);
};
void R_SetWorldMaterialKeys(const GfxWorldMaterialKeys* keys);

// Where a surface sits in the order: sort byte, light index and sorted
// index in one comparable value.
uint64_t R_WorldSurfaceOrderKey(const GfxSurface& surface);

// The operations on a table set. Each returns at once for null tables.
// R_SortWorldSurfaces: the world's own range, renumbering the index lists;
// true when anything moved.
bool R_SortWorldSurfaces(GfxWorldSurfaceTables* tables);
// Brush model `model`'s range (no index list is renumbered); true when
// anything moved. A model past the table moves nothing.
bool R_SortBrushModelSurfaces(GfxWorldSurfaceTables* tables, uint32_t model);
// Rotates positions first..last-1 of the surfaces and their bounds so that
// the record at middle comes first.
void R_RotateWorldSurfaces(GfxWorldSurfaceTables* tables, uint32_t first, uint32_t middle, uint32_t last);
void R_BuildWorldSurfaceKeys(GfxWorldSurfaceTables* tables);
// Rebuilds the static lights' lists through `registerLightSurface` (null:
// the lists stay empty).
void R_BuildLightSurfaceLists(GfxWorldSurfaceTables* tables, GfxLightSurfaceRegistration registerLightSurface);

// The world's preparation over the owner's tables: ordering, keys, light
// lists and lit cells for a newly loaded world (refreshOnly false), and in
// every case the surface states reset. Nothing without a loaded world.
void R_PrepareWorldSurfaces(bool refreshOnly);
// A preparation wanted: a full one (a world was loaded, materials were
// sorted again) outweighs a refresh (a zone finished loading).
void R_RequestWorldSurfacePreparation(bool refreshOnly);
// Forgets a pending one (a world cleared has nothing to prepare).
void R_ClearWorldSurfacePreparation();
// Whether one is pending, and of which form.
bool R_WorldSurfacePreparationPending(bool* refreshOnly);
// The frame start: while a loaded world is present and a preparation is
// pending, the pending state is cleared and the preparation runs, with
// nothing else reading the world meanwhile (the render thread paused and
// the worker commands finished for a full one).
void R_RunPendingWorldSurfacePreparation();
// How many full and refresh-only preparations ran (the frame start's
// road is checked with these).
struct GfxWorldPrepareCounts {
  uint32_t full;
  uint32_t refresh;
};
GfxWorldPrepareCounts R_GetWorldPrepareCounts();
