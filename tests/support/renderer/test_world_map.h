// A TestWorld as a zone's "gfx_map" asset: the cells, portals, BSP, cull
// spheres, surfaces with their bounds and ranges, and the sort thresholds,
// laid out as the fast file stores them.
#pragma once

#include <cstdint>
#include <vector>

class FFZone;
class TestWorld;
struct TestWorldShape;
struct GfxMap;
struct Material;
struct XModel;

// The world under assetName ("maps/<map>.d3dbsp"), its opaque surfaces on
// `opaque` and its translucent panes on `translucent`; the materials get
// the world's sort bytes. The caller lists the map with addAsset.
// With models, static model m is drawn as models[m % size] at its
// bounds' centre (unscaled, never culled by distance).
GfxMap* TestWorld_WriteMap(TestWorld& world, FFZone* zone, const char* assetName, Material* opaque,
                           Material* translucent, const std::vector<XModel*>& models = {});
// A whole fast file of zone `zoneName` holding the world of `shape` as
// "maps/<mapName>.d3dbsp" with an opaque and a translucent material;
// stored (the bytes lie as the loader reads them) unless `compressed`
// (LZ4 blocks).
std::vector<uint8_t> TestWorld_WriteMapZone(const TestWorldShape& shape, const char* zoneName, const char* mapName,
                                            bool compressed = false);
// The same of a world built (and perhaps broken) by the caller.
std::vector<uint8_t> TestWorld_WriteMapZone(TestWorld& world, const char* zoneName, const char* mapName,
                                            bool compressed = false);
// Sets the sort byte the renderer reads of a material record.
void TestWorld_SetMaterialSort(Material* material, uint8_t sortByte);
// Sets the camera region byte the renderer reads of a material record.
void TestWorld_SetMaterialCameraRegion(Material* material, uint8_t region);
// The material's first shadow flag (its surfaces cast shadows).
void TestWorld_SetMaterialCastsShadow(Material* material);
