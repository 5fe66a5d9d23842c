/*
 * Writes a test world's in-memory tables as a GfxMap record inside a fast-file zone, so that a
 * generated world can be loaded like a map. TestWorld_WriteMapZone makes the zone and two
 * materials, has TestWorld_WriteMap fill the record, and returns the zone's bytes.
 * TestWorld_WriteMap writes the cells, portals and surfaces itself, then calls the helpers for
 * statics, light grid, probes and light volumes, which rely on the record's cells existing by
 * then. Where a map struct mirrors a renderer struct, the bytes are copied whole and the pointers
 * inside are cleared or replaced by arrays made in the zone.
 */
#include "test_world_map.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "database/db_asset_types.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "renderer/front/r_smodel_lists.h"
#include "test_light_grid.h"
#include "test_world.h"

namespace {

// Copies count elements into zone memory as raw bytes. With a count of 0 the source is not
// touched, so it may be null. Pointers inside T would be copied as they stand, so T should hold
// none that matter.
template <typename T>
uint8_t* bytesOf(FFZone* zone, const T* data, size_t count) {
  uint8_t* out = zone->make<uint8_t>(sizeof(T) * count);
  if (count) std::memcpy(out, data, sizeof(T) * count);
  return out;
}

// The cells' trees, the static models, the eye volumes and the
// dynamic-entity rows, as the map record keeps them.
void writeStatics(TestWorld& world, FFZone* zone, GfxMap* m, const std::vector<XModel*>& models) {
  const GfxWorldFront& w = *world.front();
  const GfxWorldStatics& st = w.statics;
  GfxMapModels& v = m->models;
  v.instanceCount = st.staticModelCount;
  // The bit-set words the map sizes its static-model and surface sets by.
  v.fourthCount = (st.staticModelCount + 31) / 32;
  // Rounds up to whole 32-bit words: 32 surfaces need one word, 33 need two, and none need zero.
  v.fifthCount = (w.surfaceCount + 31) / 32;
  if (st.staticModelCount) {
    v.instanceNines = reinterpret_cast<uint32_t*>(bytesOf(zone, st.staticModelBounds, st.staticModelCount));
    // Two tag words for each word of the static-model set: 40 models give fourthCount 2 and four
    // tag words. The source's lightingTagWords must not be more than that, or the copy would run
    // past the array.
    uint32_t* tags = zone->make<uint32_t>(size_t{2} * v.fourthCount);
    if (st.lightingTags) std::memcpy(tags, st.lightingTags, sizeof(uint32_t) * st.lightingTagWords);
    v.fourthPairs = tags;
  }
  // Without models from the caller the map gets only the bounds and tags, and no draw instances.
  if (st.staticModelCount && !models.empty()) {
    static_assert(sizeof(GfxMapModelInstance) == sizeof(GfxStaticModelDrawInst));
    v.instances = zone->make<GfxMapModelInstance>(st.staticModelCount);
    for (uint32_t i = 0; i < st.staticModelCount; ++i) {
      // Starts zeroed, so writing the diagonal below makes the axis an identity matrix. Each
      // instance stands unrotated at the centre of its bounds.
      GfxStaticModelDrawInst inst{};
      for (int32_t k = 0; k < 3; ++k) {
        inst.origin[k] = st.staticModelBounds[i].centre[k];
        inst.axis[k][k] = 1.0f;
      }
      inst.scale = 1.0f;
      inst.flags = 6;  // distance factor 1
      // The models are dealt out in turn: with two of them, instances 0, 2 and 4 take the first
      // and 1, 3 and 5 the second.
      inst.model = models[i % models.size()];
      std::memcpy(static_cast<void*>(&v.instances[i]), &inst, sizeof(inst));
    }
  }
  v.thirdCount = st.surfaceEntryCount;
  if (st.surfaceEntryCount) {
    v.thirdValues = zone->make<uint32_t>(st.surfaceEntryCount);
    std::memcpy(v.thirdValues, st.surfaceIndices, sizeof(uint32_t) * st.surfaceEntryCount);
  }
  if (st.trees) {
    m->cellCounts = zone->make<uint32_t>(w.cellCount);
    m->cellLists = zone->make<GfxMapCellList>(w.cellCount);
    static_assert(sizeof(GfxMapCellRecord) == sizeof(GfxCellTreeNode));
    for (uint32_t c = 0; c < w.cellCount; ++c) {
      // A cell without a tree is written with count 0 and gets no record list, so its count and
      // list agree.
      const uint32_t count = st.trees[c] ? st.treeNodeCounts[c] : 0;
      m->cellCounts[c] = count;
      if (!count) continue;
      GfxMapCellRecord* records = zone->make<GfxMapCellRecord>(count);
      for (uint32_t k = 0; k < count; ++k) {
        const GfxCellTreeNode& node = st.trees[c][k];
        // The node is copied so that its static-model pointer can be cleared without changing the
        // world. The record then gets its own list, or keeps null when the node has no models.
        GfxCellTreeNode copy = node;
        copy.staticModels = nullptr;
        std::memcpy(static_cast<void*>(&records[k]), &copy, sizeof(copy));
        if (node.staticModelCount) {
          records[k].values = zone->make<uint16_t>(node.staticModelCount);
          std::memcpy(records[k].values, node.staticModels, sizeof(uint16_t) * node.staticModelCount);
        }
      }
      m->cellLists[c].records = records;
    }
  }
  m->eyeVolumeCount = st.eyeVolumeCount;
  if (st.eyeVolumeCount) {
    static_assert(sizeof(GfxMapEyeVolume) == sizeof(GfxEyeVolume));
    m->eyeVolumes = zone->make<GfxMapEyeVolume>(st.eyeVolumeCount);
    for (uint32_t e = 0; e < st.eyeVolumeCount; ++e) {
      // Same pattern as the tree nodes: copy, clear the pointer, then attach a zone copy of the
      // surface list.
      GfxEyeVolume copy = st.eyeVolumes[e];
      copy.surfaces = nullptr;
      std::memcpy(static_cast<void*>(&m->eyeVolumes[e]), &copy, sizeof(copy));
      if (copy.surfaceCount) {
        m->eyeVolumes[e].surfaces = zone->make<uint32_t>(copy.surfaceCount);
        // Reads from the world's volume, because the pointer in the local copy has just been
        // cleared.
        std::memcpy(m->eyeVolumes[e].surfaces, st.eyeVolumes[e].surfaces, sizeof(uint32_t) * copy.surfaceCount);
      }
    }
  }
  // Only the dynamic-entity counts are written; no arrays go with them here.
  m->shadows.firstCount = st.dynModelWords;
  m->shadows.secondCount = st.dynBrushWords;
  m->shadows.sixByteCount = st.dynModelCount;
  m->shadows.valueCount = st.dynBrushCount;
}

// The light grid's trees, one record per layer: the header fields by
// their offsets, the nodes and the leaf data as arrays.
void writeLightGrid(const GfxWorldFront& w, FFZone* zone, GfxMap* m) {
  for (uint32_t layer = 0; layer < R_WORLD_LIGHT_GRID_LAYERS; ++layer) {
    const LightGridTree& t = w.lightGridTrees[layer];
    // A layer that is absent or has no nodes leaves its entry just as the zone made it.
    if (!t.present || !t.nodes || !t.nodeCount) continue;
    GfxMapGridEntry& out = m->grid.entries[layer];
    // These offsets must match the record's layout. From 0x08 to 0x14 there are twelve bytes for
    // the minimum, and the same up to 0x20 for the maximum, so a wider field in LightGridTree
    // would run into the next one.
    uint8_t* raw = reinterpret_cast<uint8_t*>(&out);
    raw[0x00] = t.majorAxis;
    raw[0x01] = t.depth;
    std::memcpy(raw + 0x08, t.minimum, sizeof(t.minimum));
    std::memcpy(raw + 0x14, t.maximum, sizeof(t.maximum));
    std::memcpy(raw + 0x20, &t.entryBits, sizeof(t.entryBits));
    std::memcpy(raw + 0x24, &t.subEntryBits, sizeof(t.subEntryBits));
    out.valueCount = static_cast<int32_t>(t.nodeCount);
    out.values = zone->make<uint32_t>(t.nodeCount);
    std::memcpy(out.values, t.nodes, sizeof(uint32_t) * t.nodeCount);
    out.byteCount = static_cast<int32_t>(t.dataSize);
    // The leaf data is optional: a tree of nodes alone keeps byteCount 0 and no byte array.
    if (t.dataSize) out.bytes = bytesOf(zone, t.data, t.dataSize);
  }
  // Every entry the trees name gets its coefficient block.
  uint32_t largest = 0;
  for (uint32_t layer = 0; layer < R_WORLD_LIGHT_GRID_LAYERS; ++layer)
    largest = std::max(largest, TestLightGrid_LargestEntry(w.lightGridTrees[layer]));
  // When no tree names an entry above 0, the grid is left without coefficients or thresholds.
  if (largest == 0) return;
  std::vector<uint32_t> offsets;
  std::vector<uint8_t> data;
  // Entries are numbered from 0, so a largest entry of 7 needs 8 blocks.
  TestLightGrid_EncodeEntries(largest + 1, &offsets, &data);
  uint8_t* raw = reinterpret_cast<uint8_t*>(&m->grid);
  raw[0x78] = static_cast<uint8_t>(TEST_LIGHT_GRID_SH_THRESHOLDS.t0);
  raw[0x79] = static_cast<uint8_t>(TEST_LIGHT_GRID_SH_THRESHOLDS.t1);
  m->grid.valueCount = largest + 1;
  // Sized by the offsets the encoder returned, not by valueCount, so the copy below always fits.
  m->grid.values = zone->make<uint32_t>(offsets.size());
  std::memcpy(m->grid.values, offsets.data(), sizeof(uint32_t) * offsets.size());
  m->grid.moreByteCount = static_cast<uint32_t>(data.size());
  m->grid.moreBytes = bytesOf(zone, data.data(), data.size());
}

// The reflection probes (each record the probe, then its image: none
// here), their volumes, the probe points and the cells' probe lists.
void writeProbes(const GfxWorldFront& w, FFZone* zone, GfxMap* m) {
  const GfxWorldProbes& p = w.probes;
  static_assert(sizeof(GfxMapProbeVolume) == sizeof(GfxReflectionProbeVolume));
  if (p.probeCount && p.probes) {
    m->imageRecordCount = p.probeCount;
    m->imageRecords = zone->make<GfxMapImageRecord>(p.probeCount);
    for (uint32_t i = 0; i < p.probeCount; ++i) {
      // The probe forms the front of the larger image record. Only sizeof(copy) bytes are written,
      // and the image part after it is left as the zone made it.
      GfxReflectionProbe copy = p.probes[i];
      copy.volumes = nullptr;
      std::memcpy(static_cast<void*>(&m->imageRecords[i]), &copy, sizeof(copy));
      if (!p.probes[i].volumeCount) continue;
      m->imageRecords[i].volumes = zone->make<GfxMapProbeVolume>(copy.volumeCount);
      for (uint32_t v = 0; v < copy.volumeCount; ++v) {
        const GfxReflectionProbeVolume& from = p.probes[i].volumes[v];
        // Volumes are filled field by field because each one needs its own plane array in the
        // zone.
        m->imageRecords[i].volumes[v].planeCount = from.planeCount;
        // A volume without planes still gets an array of one element, so its pointer comes from a
        // real allocation while planeCount stays 0.
        m->imageRecords[i].volumes[v].planes = zone->make<uint16_t>(from.planeCount ? from.planeCount : 1);
        if (from.planeCount) std::memcpy(m->imageRecords[i].volumes[v].planes, from.planes, sizeof(uint16_t) * from.planeCount);
      }
    }
  }
  // Points and their probes are parallel arrays, written together or not at all. The points go out
  // as one flat run of three values each.
  if (p.pointCount && p.points && p.pointProbes) {
    m->probePointCount = p.pointCount;
    m->probePoints = bytesOf(zone, &p.points[0][0], size_t{3} * p.pointCount);
    m->probePointProbes = bytesOf(zone, p.pointProbes, p.pointCount);
  }
  // Runs even when the world has no probes. It fills cells that TestWorld_WriteMap has already
  // made, so it cannot be called before them.
  for (uint32_t c = 0; c < w.cellCount; ++c) {
    const GfxCell& cell = w.cells[c];
    GfxMapCell& out = m->cells[c];
    // A missing list is written as count 0, whatever the cell's own count says, so the record
    // never claims entries it has no array for.
    out.probeCount = cell.probes ? cell.probeCount : 0;
    if (out.probeCount) out.probes = bytesOf(zone, cell.probes, cell.probeCount);
    out.secondProbeCount = cell.secondProbes ? cell.secondProbeCount : 0;
    if (out.secondProbeCount) out.secondProbes = bytesOf(zone, cell.secondProbes, cell.secondProbeCount);
  }
}

// The primary lights' influence volumes: one table in light order, and
// per light of the map its {first, count} pair. No light with volumes:
// the map keeps neither.
static_assert(sizeof(GfxMapLightVolume) == sizeof(GfxLightVolume));
// The copy below takes a volume's leading bytes as one block up to slabCount, which is right only
// while both structs place these fields alike.
static_assert(offsetof(GfxMapLightVolume, planeCount) == offsetof(GfxLightVolume, slabCount));
static_assert(offsetof(GfxMapLightVolume, planes) == offsetof(GfxLightVolume, slabs));
// Pins the places of the map's light fields, so that a change to GfxMap's layout stops the build
// here.
static_assert(offsetof(GfxMap, lightVolumeCount) == 0x680 && offsetof(GfxMap, lightVolumes) == 0x688);
static_assert(offsetof(GfxMap, lightVolumeRanges) == 0x690 && offsetof(GfxMap, primaryLightCount) == 0x03C);
void writeLightVolumes(const GfxWorldFront& w, FFZone* zone, GfxMap* m) {
  if (!w.primaryLights) return;
  uint32_t total = 0;
  // The first pass only counts, since the shared table has to be made at its full size before it
  // is filled.
  for (uint32_t l = 0; l < w.primaryLightCount; ++l)
    if (w.primaryLights[l].volumes) total += w.primaryLights[l].volumeCount;
  if (!total) return;
  m->lightVolumeCount = total;
  m->lightVolumes = zone->make<GfxMapLightVolume>(total);
  // Two words for every light, including those without volumes, so that a light's number indexes
  // its pair directly.
  m->lightVolumeRanges = zone->make<uint32_t>(size_t{2} * w.primaryLightCount);
  uint32_t at = 0;
  for (uint32_t l = 0; l < w.primaryLightCount; ++l) {
    const GfxWorldPrimaryLight& light = w.primaryLights[l];
    const uint32_t count = light.volumes ? light.volumeCount : 0;
    // Volume counts of 2, 0 and 3 give the pairs {0, 2}, {0, 0} and {2, 3} over a table of five. A
    // light without volumes gets first 0, not the current position.
    m->lightVolumeRanges[2 * l] = count ? at : 0;
    m->lightVolumeRanges[2 * l + 1] = count;
    for (uint32_t v = 0; v < count; ++v, ++at) {
      const GfxLightVolume& from = light.volumes[v];
      GfxMapLightVolume& out = m->lightVolumes[at];
      // Stops before slabCount, so the world's slab pointer never reaches the record. The count
      // and the planes are set separately below.
      std::memcpy(static_cast<void*>(&out), &from, offsetof(GfxLightVolume, slabCount));
      out.planeCount = from.slabs ? from.slabCount : 0;
      if (out.planeCount) out.planes = bytesOf(zone, from.slabs, out.planeCount);
    }
  }
}

}  // namespace

// Writes a single byte of the material's info by its offset and leaves its neighbours alone, as do
// the two setters after it. A change to that struct's layout would need new offsets here.
void TestWorld_SetMaterialSort(Material* material, uint8_t sortByte) {
  reinterpret_cast<uint8_t*>(&material->info)[9] = sortByte;
}

// ORs one bit in, so the other flags of that byte survive. Nothing here clears it again.
void TestWorld_SetMaterialCastsShadow(Material* material) { reinterpret_cast<uint8_t*>(&material->info)[8] |= 0x40; }

void TestWorld_SetMaterialCameraRegion(Material* material, uint8_t region) {
  reinterpret_cast<uint8_t*>(&material->info)[10] = region;
}

GfxMap* TestWorld_WriteMap(TestWorld& world, FFZone* zone, const char* assetName, Material* opaque,
                           Material* translucent, const std::vector<XModel*>& models) {
  // Changes the caller's two materials, not copies, so a different sort byte has to be set after
  // this call to last.
  TestWorld_SetMaterialSort(opaque, TEST_WORLD_OPAQUE_SORT);
  TestWorld_SetMaterialSort(translucent, TEST_WORLD_TRANSLUCENT_SORT);
  const GfxWorldFront& w = *world.front();
  GfxMap* m = zone->make<GfxMap>();
  // The name is kept in the zone, so the caller's string may be a temporary.
  m->name = zone->keep(assetName);
  m->planeCount = static_cast<int32_t>(w.planeCount);
  m->nodeCount = static_cast<int32_t>(w.nodeCount);
  m->surfaceCount = w.surfaceCount;
  m->primaryLightCount = w.primaryLightCount;
  m->lightSetCount = w.lightSetCount;
  m->firstSingleLight = w.firstSingleLight;
  m->earlySortThreshold = w.earlySortThreshold;
  m->lateSortThreshold = w.lateSortThreshold;
  m->tables.cellCount = w.cellCount;
  m->tables.planes = bytesOf(zone, w.planes, w.planeCount);
  uint16_t* nodes = zone->make<uint16_t>(w.nodeCount);
  std::memcpy(nodes, w.nodes, sizeof(uint16_t) * w.nodeCount);
  m->tables.nodes = nodes;
  // Made before the portal loop and before writeProbes, which both fill these cells in place.
  m->cells = zone->make<GfxMapCell>(w.cellCount);
  static_assert(sizeof(GfxMapCell) == sizeof(GfxCell) && sizeof(GfxMapPortal) == sizeof(GfxPortal));
  for (uint32_t c = 0; c < w.cellCount; ++c) {
    const GfxCell& cell = w.cells[c];
    GfxMapCell& out = m->cells[c];
    std::memcpy(&out, &cell, offsetof(GfxCell, portalCount));  // the bounds
    out.portalCount = cell.portalCount;
    if (!cell.portalCount) continue;
    out.portals = zone->make<GfxMapPortal>(cell.portalCount);
    for (uint32_t p = 0; p < cell.portalCount; ++p) {
      // Works on a copy so the world stays usable. Flags, depth, hull and parent are cleared to
      // keep values and pointers of the running world out of the record.
      GfxPortal copy = cell.portals[p];
      copy.flags = 0;
      copy.depth = copy.hullPointCount = 0;
      copy.hull = nullptr;
      copy.parent = nullptr;
      // The vertex pointer is saved before it is cleared, because the zone copy is made from it
      // afterwards.
      float (*vertices)[3] = copy.vertices;
      copy.vertices = nullptr;
      std::memcpy(&out.portals[p], &copy, sizeof(copy));
      // One element here is a whole float[3], so four vertices copy 48 bytes.
      out.portals[p].vertices = bytesOf(zone, vertices, cell.portals[p].vertexCount);
    }
  }
  // The surfaces' geometry: 44-byte vertices with the position first, and
  // the 16-bit index buffer their first indices point into.
  const std::vector<float>& positions = world.positions();
  // Positions are a flat list of x, y and z: twelve floats make four vertices.
  const uint32_t vertexCount = static_cast<uint32_t>(positions.size() / 3);
  m->draw.vertexCount = vertexCount;
  // Only the first 12 bytes of each vertex are filled from the world: vertex 2 starts at byte 88
  // and its position ends at byte 100. The other 32 bytes are not written here.
  m->draw.vertexBuffer0.data = zone->make<uint8_t>(size_t{44} * vertexCount);
  for (uint32_t i = 0; i < vertexCount; ++i)
    std::memcpy(m->draw.vertexBuffer0.data + size_t{44} * i, &positions[3 * i], sizeof(float) * 3);
  const std::vector<uint16_t>& indices = world.indices();
  m->draw.indexCount = static_cast<uint32_t>(indices.size());
  m->draw.indices = zone->make<uint16_t>(indices.size());
  std::memcpy(m->draw.indices, indices.data(), sizeof(uint16_t) * indices.size());
  // The brush models, as the 96-byte records the loader copies.
  if (!world.brushModels().empty()) {
    m->ninetySixByteCount = static_cast<int32_t>(world.brushModels().size());
    m->ninetySixByteRecords = bytesOf(zone, world.brushModels().data(), world.brushModels().size());
  }
  m->cullSphereCount = w.cullSphereCount;
  if (w.cullSphereCount) m->cullSpheres = bytesOf(zone, w.cullSpheres, w.cullSphereCount);
  GfxMapModels& v = m->models;
  // The world keeps its surface ranges in arrays indexed by range, while the map has a separate
  // first and end field for each.
  v.r1First = w.rangeFirst[WORLD_RANGE_R1];
  v.r1End = w.rangeEnd[WORLD_RANGE_R1];
  v.r2First = w.rangeFirst[WORLD_RANGE_R2];
  v.r2End = w.rangeEnd[WORLD_RANGE_R2];
  v.r3First = w.rangeFirst[WORLD_RANGE_R3];
  v.r3End = w.rangeEnd[WORLD_RANGE_R3];
  v.r4First = w.rangeFirst[WORLD_RANGE_R4];
  v.r4End = w.rangeEnd[WORLD_RANGE_R4];
  v.r5First = w.rangeFirst[WORLD_RANGE_R5];
  v.r5End = w.rangeEnd[WORLD_RANGE_R5];
  v.surfaces = zone->make<GfxMapSurface>(w.surfaceCount);
  for (uint32_t s = 0; s < w.surfaceCount; ++s) {
    // The world's material pointer must not go into the zone. It is cleared in the copy, and the
    // record then gets one of the caller's two materials, chosen by the surface's depth-sorted
    // flag.
    GfxSurface copy = w.surfaces[s];
    copy.material = nullptr;
    std::memcpy(&v.surfaces[s], &copy, sizeof(copy));
    v.surfaces[s].material = (w.surfaces[s].flags & SURFACE_FLAG_DEPTH_SORTED) ? translucent : opaque;
  }
  // Parallel to the surfaces: entry s holds the bounds of surface s.
  v.surfaceBounds = bytesOf(zone, w.bounds, w.surfaceCount);
  v.drawSurfs = zone->make<uint8_t>(1);  // listed; no bytes follow
  // These come after the counts and cells above. The helpers fill parts of the same record and
  // return nothing, so an absent table shows only as a count left at its initial value.
  writeStatics(world, zone, m, models);
  writeLightGrid(w, zone, m);
  writeProbes(w, zone, m);
  writeLightVolumes(w, zone, m);
  // The portal groups: a name and its {cell, portal} pairs as 32-bit words
  // (the cell in the low half); the name ids are the engine's to find.
  if (w.portalGroupCount) {
    m->namedEntryCount = static_cast<int32_t>(w.portalGroupCount);
    m->namedEntries = zone->make<GfxMapNamedEntry>(w.portalGroupCount);
    for (uint32_t g = 0; g < w.portalGroupCount; ++g) {
      const GfxPortalGroup& group = w.portalGroups[g];
      GfxMapNamedEntry& out = m->namedEntries[g];
      out.name = group.name ? zone->keep(group.name) : nullptr;
      out.valueCount = group.pairCount;
      // At least one word is made, so an empty group still has an array behind its count of 0.
      out.values = zone->make<uint32_t>(group.pairCount ? group.pairCount : 1);
      // Cell 3 with portal 1 packs to 0x00010003.
      for (uint32_t k = 0; k < group.pairCount; ++k)
        out.values[k] = uint32_t(group.pairs[k].cell) | (uint32_t(group.pairs[k].portal) << 16);
    }
  }
  return m;
}

std::vector<uint8_t> TestWorld_WriteMapZone(const TestWorldShape& shape, const char* zoneName, const char* mapName,
                                            bool compressed) {
  // The world need only live for this call, because the result is a finished byte vector.
  TestWorld world(shape);
  return TestWorld_WriteMapZone(world, zoneName, mapName, compressed);
}

std::vector<uint8_t> TestWorld_WriteMapZone(TestWorld& world, const char* zoneName, const char* mapName,
                                            bool compressed) {
  FFZone zone(zoneName);
  Material* opaque = zone.makeMaterial("world_opaque", nullptr, {});
  Material* translucent = zone.makeMaterial("world_glass", nullptr, {});
  // Both materials are listed ahead of the map whose surfaces refer to them.
  zone.addAsset(ASSET_TYPE_MATERIAL, opaque);
  zone.addAsset(ASSET_TYPE_MATERIAL, translucent);
  // A mapName of fuzz_world becomes maps/fuzz_world.d3dbsp. The local string outlives the call
  // that copies it into the zone.
  const std::string name = std::string("maps/") + mapName + ".d3dbsp";
  zone.addAsset(ASSET_TYPE_GFX_MAP, TestWorld_WriteMap(world, &zone, name.c_str(), opaque, translucent));
  FFWriteOptions options;
  // The flag changes only how the finished zone is stored, as LZ4 blocks or as plain bytes; the
  // assets put into it are the same.
  options.compression = compressed ? FFCompression::BLOCKS_LZ4 : FFCompression::STORED;
  return zone.write(options);
}
