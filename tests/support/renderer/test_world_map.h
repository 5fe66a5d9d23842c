// A TestWorld as a zone's "gfx_map" asset: the cells, portals, BSP, cull
// spheres, surfaces with their bounds and ranges, and the sort thresholds,
// laid out as the fast file stores them.
#pragma once

#include <cstdint>

class FFZone;
class TestWorld;
struct GfxMap;
struct Material;

// The world under assetName ("maps/<map>.d3dbsp"), its opaque surfaces on
// `opaque` and its translucent panes on `translucent`; the materials get
// the world's sort bytes. The caller lists the map with addAsset.
GfxMap* TestWorld_WriteMap(TestWorld& world, FFZone* zone, const char* assetName, Material* opaque,
                           Material* translucent);
// Sets the sort byte the renderer reads of a material record.
void TestWorld_SetMaterialSort(Material* material, uint8_t sortByte);
