// The renderer's world map: a writer-made zone loaded through the engine's
// loader, its members read back, the GPU-buffer and occlusion hooks in
// load order, the run-time arrays in zeroed block-2 memory in their order
// and alignments, vertex data read only for instances that have their own,
// and the walk marking the images, materials and models the map names.
#include <cstring>

#include "ff_asset_env.h"

namespace {

template <typename T>
T* counting(FFZone& z, size_t count, uint32_t seed) {
  T* p = z.make<T>(count);
  for (size_t i = 0; i < count; ++i) p[i] = static_cast<T>(seed + i);
  return p;
}

template <typename T>
bool isCounting(const T* p, size_t count, uint32_t seed) {
  if (!p) return false;
  for (size_t i = 0; i < count; ++i)
    if (p[i] != static_cast<T>(seed + i)) return false;
  return true;
}

struct MapShape {
  uint32_t cellCount = 2;
  uint32_t firstLayer = 0;
  uint32_t layerCount = 2;
};

// A small map with every member that takes data holding some.
GfxMap* makeMap(FFZone& z, const MapShape& shape = {}) {
  GfxImage* imgA = z.makeImage("map_img_a", {1, 2, 3, 4});
  GfxImage* imgB = z.makeImage("map_img_b", {5, 6, 7, 8});
  Material* matA = z.makeMaterial("map_mat_a", nullptr, {imgA});
  Material* matB = z.makeMaterial("map_mat_b", nullptr, {});
  GfxMap* m = z.make<GfxMap>();
  m->name = z.keep("maps/sp_test.d3dbsp");
  m->baseName = z.keep("sp_test");
  m->tableRecordCount = 2;
  m->tableValueCount = 3;
  m->materialRecordCount = 2;
  m->imageEntryCount = 1;
  m->imageEntries = z.make<GfxMapImageEntry>();
  m->imageEntries->valueCount = 2;
  m->imageEntries->values = counting<uint32_t>(z, 2, 0x100);
  m->imageEntries->image = imgA;
  m->tables.cellCount = shape.cellCount;
  m->tables.records = counting<uint8_t>(z, 40, 0x10);
  m->tables.values = counting<uint16_t>(z, 3, 0x200);
  m->tables.runtime = z.make<uint32_t>(1);  // listed; no bytes follow
  const uint32_t cells = shape.cellCount;
  if (cells) {
    m->cellCounts = z.make<uint32_t>(cells);
    m->cellLists = z.make<GfxMapCellList>(cells);
    m->cells = z.make<GfxMapCell>(cells);
    for (uint32_t c = 0; c < cells; ++c) {
      m->cellCounts[c] = c + 1;
      GfxMapCellRecord* r = m->cellLists[c].records = z.make<GfxMapCellRecord>(c + 1);
      for (uint32_t k = 0; k <= c; ++k) {
        r[k].valueCount = static_cast<uint16_t>(k + 1);
        r[k].values = counting<uint16_t>(z, k + 1, 0x300 + 0x10 * c + k);
      }
    }
    m->cells[0].itemCount = 1;
    m->cells[0].items = z.make<GfxMapCellItem>();
    m->cells[0].items->blockCount = 1;
    m->cells[0].items->data = counting<uint8_t>(z, 12, 0x40);
    m->cells[0].firstByteCount = 3;
    m->cells[0].firstBytes = counting<uint8_t>(z, 3, 0x50);
    m->cells[cells - 1].secondByteCount = 2;
    m->cells[cells - 1].secondBytes = counting<uint8_t>(z, 2, 0x60);
  }
  m->namedEntryCount = 1;
  m->namedEntries = z.make<GfxMapNamedEntry>();
  m->namedEntries->name = z.keep("named_0");
  m->namedEntries->valueCount = 2;
  m->namedEntries->values = counting<uint32_t>(z, 2, 0x400);
  m->sixteenByteCount = 1;
  m->sixteenByteRecords = counting<uint8_t>(z, 16, 0x70);

  GfxMapDraw& d = m->draw;
  d.imageCount = 1;
  d.images = z.make<GfxImage*>();
  d.images[0] = imgB;
  d.drawLists = z.make<GfxMapDrawList>();
  d.drawLists->listCount = 1;
  d.drawLists->lists = z.make<GfxMapIndexList>();
  d.drawLists->lists->count = 3;
  d.drawLists->lists->indices = counting<uint16_t>(z, 3, 0x500);
  d.drawRuntime = z.make<uint8_t>(24);
  d.recordCount = 2;
  d.records = counting<uint8_t>(z, 24, 0x80);
  d.recordBytes = counting<uint8_t>(z, 2, 0x90);
  d.imagePairCount = 1;
  d.imagePairs = z.make<GfxMapImagePair>();
  d.imagePairs->first = imgA;
  d.imagePairs->second = imgB;
  d.pairRuntime = z.make<uint8_t>(24);
  d.pairRuntime2 = z.make<uint8_t>(24);
  d.firstImage = imgB;
  d.vertexCount = 2;
  d.vertexBuffer0.data = counting<uint8_t>(z, 88, 0xA0);
  d.vertexBytes = 16;
  d.vertexBuffer1.data = counting<uint8_t>(z, 16, 0xB0);
  d.indexCount = 3;
  d.indices = counting<uint16_t>(z, 3, 0x600);

  GfxMapGrid& g = m->grid;
  g.lowerY = 2;
  g.upperY = 5;
  g.upperX = 100;  // not the axis
  g.axis = 1;
  g.axisValues = counting<uint16_t>(z, 4, 0x700);
  g.byteCount = 2;
  g.bytes = counting<uint8_t>(z, 2, 0xC0);
  g.nodeCount = 1;
  g.nodes = counting<uint8_t>(z, 336, 0);
  g.smallCount = 2;
  g.smallValues = counting<uint32_t>(z, 2, 0x800);
  g.entries[1].valueCount = 1;
  g.entries[1].values = counting<uint32_t>(z, 1, 0x900);
  g.entries[1].byteCount = 2;
  g.entries[1].bytes = counting<uint8_t>(z, 2, 0xD0);

  m->ninetySixByteCount = 1;
  m->ninetySixByteRecords = counting<uint8_t>(z, 96, 1);
  m->materialEntryCount = 1;
  m->materialEntries = z.make<GfxMapMaterialEntry>();
  m->materialEntries->material = matA;
  m->materialPair.first = matA;
  m->materialPair.second = matB;
  m->image = imgA;
  m->firstLayer = shape.firstLayer;
  m->layerCount = shape.layerCount;
  m->cellBits = z.make<uint32_t>(1);
  m->cellBitRow = z.make<uint32_t>(1);
  m->sixByteRecords = z.make<uint8_t>(1);
  m->values = z.make<uint32_t>(1);
  m->layerBlocks = z.make<uint32_t>(1);
  m->layerSixByteValues = z.make<uint32_t>(1);
  m->layerValues = z.make<uint32_t>(1);
  m->sixByteIndices = z.make<uint16_t>(1);
  m->surfaceLists = z.make<GfxMapSurfaceList>(shape.layerCount);
  m->moreSurfaceLists = z.make<GfxMapSurfaceList>(shape.layerCount);
  m->nestedTables = z.make<GfxMapNestedTable>(shape.layerCount);
  m->surfaceLists[0].valueCount = 2;
  m->surfaceLists[0].values = counting<uint32_t>(z, 2, 0xA00);
  m->moreSurfaceLists[shape.layerCount - 1].indexCount = 3;
  m->moreSurfaceLists[shape.layerCount - 1].indices = counting<uint16_t>(z, 3, 0xB00);
  m->nestedTables[0].count = 1;
  m->nestedTables[0].records = z.make<GfxMapNestedRecord>();
  m->nestedTables[0].records->count = 1;
  m->nestedTables[0].records->data = counting<uint8_t>(z, 20, 0xE0);

  GfxMapModels& mo = m->models;
  mo.instanceCount = 2;
  mo.lightingViewCount = 2;
  mo.thirdCount = 1;
  mo.fourthCount = 1;
  mo.fifthCount = 1;
  mo.gridWidth = 2;
  mo.gridHeight = 2;
  for (int i = 0; i < 3; ++i) mo.rt0[i] = mo.rt1[i] = mo.rt10[i] = mo.rt11[i] = z.make<uint32_t>(2);
  for (int i = 0; i < 9; ++i) mo.rt4[i] = mo.rt5[i] = mo.rt6[i] = mo.rt7[i] = mo.rt8[i] = mo.rt9[i] = z.make<uint32_t>(1);
  mo.rt2 = mo.rt3 = mo.rt12 = mo.rt13 = mo.rt15 = mo.rt16 = z.make<uint32_t>(4);
  mo.rt14 = z.make<uint8_t>(32);
  mo.rt17 = z.make<uint64_t>(1);
  mo.blobs0 = mo.blobs1 = z.make<ByteBlobPtr>(2);
  mo.fourthValues = counting<uint32_t>(z, 1, 0xC00);
  mo.fourthPairs = counting<uint32_t>(z, 2, 0xC10);
  mo.instanceValues = counting<uint32_t>(z, 3, 0xD00);
  mo.thirdValues = counting<uint32_t>(z, 1, 0xD10);
  mo.instanceNines = counting<uint32_t>(z, 18, 0xE00);
  mo.materials = z.make<GfxMapMaterialRecord>(2);
  mo.materials[1].material = matB;
  mo.materialData = counting<uint8_t>(z, 64, 2);
  mo.instances = z.make<GfxMapModelInstance>(2);
  mo.instances[0].model = z.makeModel("map_model", {"tag_origin"}, nullptr, {});
  mo.instances[0].flags = 0x81;
  mo.instances[1].flags = 0x01;
  mo.vertexData = z.make<GfxMapVertexData>(2);
  mo.vertexData[0].vertexCount = 3;
  mo.vertexData[0].data = counting<uint8_t>(z, 60, 0x11);
  // The second instance has no vertex data of its own: whatever its entry
  // holds, nothing of it is written or read.
  mo.vertexData[1].vertexCount = 5;
  mo.vertexData[1].data = counting<uint8_t>(z, 100, 0x22);
  mo.lightingViews = z.make<GfxMapLightingView>(2);
  mo.lightingViews[0].vertexDataIndex = 0;
  mo.lightingViews[0].cache.size = 64;
  mo.lightingViews[1].vertexDataIndex = 1;

  GfxMapShadowTables& s = m->shadows;
  s.firstCount = 1;
  s.secondCount = 1;
  s.sixByteCount = 2;
  s.valueCount = 3;
  s.cellFirst = z.make<uint32_t>(1);
  s.cellSecond = z.make<uint32_t>(1);
  for (int i = 0; i < 3; ++i) s.first[i] = s.second[i] = z.make<uint8_t>(1);
  s.firstMore = s.secondMore = z.make<uint8_t>(1);

  m->sixtyEightByteCount = 1;
  m->sixtyEightByteRecords = counting<uint8_t>(z, 68, 3);
  m->occlusionBytes = 32;
  m->occlusionData = counting<uint8_t>(z, 32, 0xF0);
  m->imageRecordCount = 1;
  m->imageRecords = z.make<GfxMapImageRecord>();
  m->imageRecords->image = imgB;
  for (int i = 0; i < 4; ++i) m->names.names[i] = z.keep("map_name_" + std::to_string(i));
  return m;
}

class FFWorldMap : public FFTest {
 protected:
  const GfxMap* loadMap(const MapShape& shape = {}) {
    FFZone z("worldmap_zone");
    z.addAsset(ASSET_TYPE_GFX_MAP, makeMap(z, shape));
    const std::vector<uint8_t> file = z.write(options(FFCompression::BLOCKS_LZ4));
    runtimeBytes = z.writer().blockSizes()[XFILE_BLOCK_RUNTIME];
    CallLog_Clear();
    const FFLoad r = load(file, "worldmap_zone");
    if (r.failed) {
      ADD_FAILURE() << r.error;
      return nullptr;
    }
    zone = r.zone;
    return FFTest_Find<GfxMap>(ASSET_TYPE_GFX_MAP, "maps/sp_test.d3dbsp");
  }
  uint64_t runtimeBytes = 0;
  uint16_t zone = 0;
};

TEST_F(FFWorldMap, EveryMemberReadsBackAsWritten) {
  const GfxMap* m = loadMap();
  ASSERT_NE(m, nullptr);
  const GfxImage* imgA = FFTest_Find<GfxImage>(ASSET_TYPE_IMAGE, "map_img_a");
  const GfxImage* imgB = FFTest_Find<GfxImage>(ASSET_TYPE_IMAGE, "map_img_b");
  const Material* matA = FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "map_mat_a");
  const Material* matB = FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "map_mat_b");
  ASSERT_TRUE(imgA && imgB && matA && matB);
  EXPECT_STREQ(FFTest_Get(m->baseName), "sp_test");
  EXPECT_TRUE(isCounting(FFTest_Get(m->imageEntries[0].values), 2, 0x100u));
  EXPECT_EQ(FFTest_Get(m->imageEntries[0].image), imgA);
  EXPECT_TRUE(isCounting(FFTest_Get(m->tables.records), 40, 0x10u));
  EXPECT_TRUE(isCounting(FFTest_Get(m->tables.values), 3, 0x200u));
  // Each cell's list holds as many records as its count says.
  const GfxMapCellList* lists = FFTest_Get(m->cellLists);
  ASSERT_NE(lists, nullptr);
  for (uint32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(m->cellCounts[c], c + 1);
    const GfxMapCellRecord* r = FFTest_Get(lists[c].records);
    ASSERT_NE(r, nullptr);
    for (uint32_t k = 0; k <= c; ++k) EXPECT_TRUE(isCounting(FFTest_Get(r[k].values), k + 1, 0x300u + 0x10 * c + k));
  }
  EXPECT_TRUE(isCounting(FFTest_Get(FFTest_Get(m->cells[0].items)->data), 12, 0x40u));
  EXPECT_TRUE(isCounting(FFTest_Get(m->cells[0].firstBytes), 3, 0x50u));
  EXPECT_TRUE(isCounting(FFTest_Get(m->cells[1].secondBytes), 2, 0x60u));
  EXPECT_STREQ(FFTest_Get(m->namedEntries[0].name), "named_0");
  EXPECT_TRUE(isCounting(FFTest_Get(m->namedEntries[0].values), 2, 0x400u));
  EXPECT_TRUE(isCounting(FFTest_Get(m->sixteenByteRecords), 16, 0x70u));
  // Draw data.
  const GfxMapDraw& d = m->draw;
  EXPECT_EQ(FFTest_Get(FFTest_Get(d.images)[0]), imgB);
  EXPECT_TRUE(isCounting(FFTest_Get(FFTest_Get(FFTest_Get(d.drawLists)->lists)->indices), 3, 0x500u));
  EXPECT_TRUE(isCounting(FFTest_Get(d.records), 24, 0x80u));
  EXPECT_TRUE(isCounting(FFTest_Get(d.recordBytes), 2, 0x90u));
  EXPECT_EQ(FFTest_Get(FFTest_Get(d.imagePairs)->first), imgA);
  EXPECT_EQ(FFTest_Get(FFTest_Get(d.imagePairs)->second), imgB);
  EXPECT_EQ(FFTest_Get(d.firstImage), imgB);
  EXPECT_EQ(FFTest_Get(d.secondImage), nullptr);
  EXPECT_TRUE(isCounting(FFTest_Get(d.vertexBuffer0.data), 88, 0xA0u));
  EXPECT_TRUE(isCounting(FFTest_Get(d.vertexBuffer1.data), 16, 0xB0u));
  EXPECT_TRUE(isCounting(FFTest_Get(d.indices), 3, 0x600u));
  // Grid data: the axis's extent counts the first values.
  EXPECT_TRUE(isCounting(FFTest_Get(m->grid.axisValues), 4, 0x700u));
  EXPECT_TRUE(isCounting(FFTest_Get(m->grid.bytes), 2, 0xC0u));
  EXPECT_TRUE(isCounting(FFTest_Get(m->grid.nodes), 336, 0u));
  EXPECT_TRUE(isCounting(FFTest_Get(m->grid.smallValues), 2, 0x800u));
  EXPECT_TRUE(isCounting(FFTest_Get(m->grid.entries[1].values), 1, 0x900u));
  EXPECT_TRUE(isCounting(FFTest_Get(m->grid.entries[1].bytes), 2, 0xD0u));
  EXPECT_TRUE(isCounting(FFTest_Get(m->ninetySixByteRecords), 96, 1u));
  EXPECT_EQ(FFTest_Get(FFTest_Get(m->materialEntries)->material), matA);
  EXPECT_EQ(FFTest_Get(m->materialPair.first), matA);
  EXPECT_EQ(FFTest_Get(m->materialPair.second), matB);
  EXPECT_EQ(FFTest_Get(m->image), imgA);
  EXPECT_TRUE(isCounting(FFTest_Get(m->surfaceLists[0].values), 2, 0xA00u));
  EXPECT_TRUE(isCounting(FFTest_Get(m->moreSurfaceLists[1].indices), 3, 0xB00u));
  EXPECT_TRUE(isCounting(FFTest_Get(FFTest_Get(m->nestedTables[0].records)->data), 20, 0xE0u));
  // Static models.
  const GfxMapModels& mo = m->models;
  EXPECT_TRUE(isCounting(FFTest_Get(mo.fourthValues), 1, 0xC00u));
  EXPECT_TRUE(isCounting(FFTest_Get(mo.fourthPairs), 2, 0xC10u));
  EXPECT_TRUE(isCounting(FFTest_Get(mo.instanceValues), 3, 0xD00u));
  EXPECT_TRUE(isCounting(FFTest_Get(mo.thirdValues), 1, 0xD10u));
  EXPECT_TRUE(isCounting(FFTest_Get(mo.instanceNines), 18, 0xE00u));
  EXPECT_EQ(FFTest_Get(FFTest_Get(mo.materials)[1].material), matB);
  EXPECT_TRUE(isCounting(FFTest_Get(mo.materialData), 64, 2u));
  const GfxMapModelInstance* inst = FFTest_Get(mo.instances);
  EXPECT_EQ(FFTest_Get(inst[0].model), FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "map_model"));
  const GfxMapVertexData* vd = FFTest_Get(mo.vertexData);
  EXPECT_TRUE(isCounting(FFTest_Get(vd[0].data), 60, 0x11u));
  EXPECT_EQ(FFTest_Get(vd[1].buffer), nullptr);
  EXPECT_TRUE(isCounting(FFTest_Get(m->sixtyEightByteRecords), 68, 3u));
  EXPECT_TRUE(isCounting(FFTest_Get(m->occlusionData), 32, 0xF0u));
  EXPECT_EQ(FFTest_Get(m->occlusion), nullptr);  // the headless renderer makes none
  EXPECT_EQ(FFTest_Get(FFTest_Get(m->imageRecords)->image), imgB);
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(FFTest_Get(m->names.names[i]), ("map_name_" + std::to_string(i)).c_str());
}

// The draw buffers as their data arrives, then each used vertex data's
// buffer, the lighting views (the second names skipped data: no bytes), the
// subdivision caches and last the occlusion object.
TEST_F(FFWorldMap, HooksRunInLoadOrder) {
  ASSERT_NE(loadMap(), nullptr);
  const std::vector<std::string> expected = {
      "Load_VertexBuffer 88",          "Load_VertexBuffer 16",
      "Load_IndexBuffer 3",            "Load_VertexBuffer 60",
      "R_CreateBufferView lightingValuesView 60", "R_CreateSubdivCacheBuffer 64",
      "R_CreateBufferView lightingValuesView 0",  "R_CreateSubdivCacheBuffer 0",
      "R_CreateOcclusionData 32"};
  EXPECT_EQ(FFTest_HooksOf({"Load_VertexBuffer", "Load_IndexBuffer", "R_CreateBufferView lightingValuesView",
                            "R_CreateSubdivCacheBuffer", "R_CreateOcclusionData"}),
            expected);
}

// The run-time arrays take zeroed block-2 memory in processing order, each
// at its alignment, and the block holds exactly them.
TEST_F(FFWorldMap, RunTimeArraysTakeBlockTwoInOrderAndAlignment) {
  const GfxMap* m = loadMap();
  ASSERT_NE(m, nullptr);
  const XBlock& block = DB_GetZoneFileBlocks(zone)[XFILE_BLOCK_RUNTIME];
  ASSERT_EQ(block.size, runtimeBytes);
  uint64_t at = 0;
  int index = 0;
  auto next = [&](const void* p, uint32_t align, uint64_t bytes) {
    SCOPED_TRACE(index++);
    at = (at + align - 1) & ~uint64_t{align - 1};
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<const uint8_t*>(p) - block.data, static_cast<ptrdiff_t>(at));
    for (uint64_t i = 0; i < bytes; ++i) ASSERT_EQ(static_cast<const uint8_t*>(p)[i], 0);
    at += bytes;
  };
  const uint32_t cells = 2, layers = 1;  // (layer count - first layer - 1)
  next(FFTest_Get(m->tables.runtime), 4, cells * 512 * 4);
  next(FFTest_Get(m->draw.drawRuntime), 4, 24);
  next(FFTest_Get(m->draw.pairRuntime), 4, 24);
  next(FFTest_Get(m->draw.pairRuntime2), 4, 24);
  next(FFTest_Get(m->cellBits), 4, (cells + 31) / 32 * cells * 4);
  next(FFTest_Get(m->cellBitRow), 4, (cells + 31) / 32 * 4);
  next(FFTest_Get(m->sixByteRecords), 4, 6 * 2);
  next(FFTest_Get(m->values), 4, 3 * 4);
  next(FFTest_Get(m->layerBlocks), 4, layers * 8192 * 4);
  next(FFTest_Get(m->layerSixByteValues), 4, layers * 2 * 4);
  next(FFTest_Get(m->layerValues), 4, layers * 3 * 4);
  next(FFTest_Get(m->sixByteIndices), 2, 2 * 2);
  const GfxMapModels& mo = m->models;
  for (int i = 0; i < 3; ++i) next(FFTest_Get(mo.rt0[i]), 128, 4);
  for (int i = 0; i < 3; ++i) next(FFTest_Get(mo.rt1[i]), 128, 4);
  next(FFTest_Get(mo.rt2), 128, 4);
  next(FFTest_Get(mo.rt3), 128, 4);
  for (uint32_t* const* rows : {mo.rt4, mo.rt5, mo.rt6, mo.rt7, mo.rt8, mo.rt9})
    for (int i = 0; i < 9; ++i) next(FFTest_Get(rows[i]), 128, 4);
  for (int i = 0; i < 3; ++i) next(FFTest_Get(mo.rt10[i]), 128, 8);
  for (int i = 0; i < 3; ++i) next(FFTest_Get(mo.rt11[i]), 128, 4);
  next(FFTest_Get(mo.rt12), 128, 8);
  next(FFTest_Get(mo.rt13), 128, 4);
  next(FFTest_Get(mo.rt14), 8, 16 * 2);
  next(FFTest_Get(mo.rt15), 128, 4);
  next(FFTest_Get(mo.rt16), 128, 2 * 2 * 4);
  next(FFTest_Get(mo.rt17), 4, 8);
  // Zeroed blob pointers: none of them takes a byte.
  next(FFTest_Get(mo.blobs0), 8, 16);
  next(FFTest_Get(mo.blobs1), 8, 16);
  const GfxMapShadowTables& s = m->shadows;
  next(FFTest_Get(s.cellFirst), 4, cells * 1 * 4);
  next(FFTest_Get(s.cellSecond), 4, cells * 1 * 4);
  for (int i = 0; i < 3; ++i) next(FFTest_Get(s.first[i]), 16, 32);
  for (int i = 0; i < 3; ++i) next(FFTest_Get(s.second[i]), 16, 32);
  next(FFTest_Get(s.firstMore), 16, 32);
  next(FFTest_Get(s.secondMore), 16, 32);
  EXPECT_EQ(at, block.size);
}

// No cells: no memory for the cell bits; one layer past the first: the
// three layer arrays are empty.
TEST_F(FFWorldMap, EmptyCountsTakeNoBlockTwoMemory) {
  const GfxMap* m = loadMap(MapShape{0, 1, 2});
  ASSERT_NE(m, nullptr);
  const XBlock& block = DB_GetZoneFileBlocks(zone)[XFILE_BLOCK_RUNTIME];
  auto offset = [&](const void* p) { return static_cast<const uint8_t*>(p) - block.data; };
  // The tables' run-time values, both cell-bit arrays and the three layer
  // arrays take nothing: each begins where the one before ended.
  EXPECT_EQ(offset(FFTest_Get(m->draw.drawRuntime)), 0);
  EXPECT_EQ(offset(FFTest_Get(m->cellBits)), 72);
  EXPECT_EQ(offset(FFTest_Get(m->cellBitRow)), 72);
  EXPECT_EQ(offset(FFTest_Get(m->sixByteRecords)), 72);
  EXPECT_EQ(offset(FFTest_Get(m->layerBlocks)), 72 + 12 + 12);
  EXPECT_EQ(offset(FFTest_Get(m->layerSixByteValues)), 72 + 12 + 12);
  EXPECT_EQ(offset(FFTest_Get(m->layerValues)), 72 + 12 + 12);
  EXPECT_EQ(offset(FFTest_Get(m->sixByteIndices)), 72 + 12 + 12);
  EXPECT_EQ(FFTest_Get(m->cellLists), nullptr);
}

TEST_F(FFWorldMap, TheWalkMarksWhatTheMapNames) {
  ASSERT_NE(loadMap(), nullptr);
  ASSERT_TRUE(FFTest_WalkFrom(ASSET_TYPE_GFX_MAP, "maps/sp_test.d3dbsp"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_GFX_MAP, "maps/sp_test.d3dbsp"));
  for (const char* image : {"map_img_a", "map_img_b"}) EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_IMAGE, image)) << image;
  for (const char* material : {"map_mat_a", "map_mat_b"})
    EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_MATERIAL, material)) << material;
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_XMODEL, "map_model"));
}

}  // namespace
