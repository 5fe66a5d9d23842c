// The renderer's world map: a writer-made zone loaded through the engine's
// loader, its members read back, the GPU-buffer and occlusion hooks in
// load order, the run-time arrays in zeroed block-2 memory in their order
// and alignments, vertex data read only for instances that have their own,
// and the walk marking the images, materials and models the map names.
#include <cstring>

#include "ff_records_c_env.h"

namespace {

// Fixture that builds one map zone per test, loads it through the engine and hands back the loaded
// map. It also keeps two values for the block tests: the loaded zone, used to look up its memory
// blocks, and the run-time block size taken from the writer. Both stay at zero until loadMap runs,
// so a test calls it first.
class FFWorldMap : public FFTest {
 protected:
  // Writes a map of the given shape into a new LZ4-compressed zone and loads it back. On a failed
  // load it records the loader's error and returns null, so callers guard the result with
  // ASSERT_NE before they read through it.
  const GfxMap* loadMap(const MapShape& shape = {}) {
    FFZone z("worldmap_zone");
    z.addAsset(ASSET_TYPE_GFX_MAP, makeMap(z, shape));
    const std::vector<uint8_t> file = z.write(options(FFCompression::BLOCKS_LZ4));
    runtimeBytes = z.writer().blockSizes()[XFILE_BLOCK_RUNTIME];
    // Clearing here keeps whatever was logged while the zone was built out of HooksRunInLoadOrder,
    // which compares the log with an exact list.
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
  // References are compared by address with the assets found by name. This shows that the map
  // points at the registered asset itself, not at another one with equal contents.
  const GfxImage* imgA = FFTest_Find<GfxImage>(ASSET_TYPE_IMAGE, "map_img_a");
  const GfxImage* imgB = FFTest_Find<GfxImage>(ASSET_TYPE_IMAGE, "map_img_b");
  const Material* matA = FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "map_mat_a");
  const Material* matB = FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "map_mat_b");
  ASSERT_TRUE(imgA && imgB && matA && matB);
  EXPECT_STREQ(FFTest_Get(m->baseName), "sp_test");
  // isCounting takes an element count and a first value. The first values differ from array to
  // array, so a member that picked up another array's data fails here even if the lengths agree.
  EXPECT_TRUE(isCounting(FFTest_Get(m->imageEntries[0].values), 2, 0x100u));
  EXPECT_EQ(FFTest_Get(m->imageEntries[0].image), imgA);
  EXPECT_TRUE(isCounting(FFTest_Get(m->tables.planes), 40, 0x10u));
  EXPECT_TRUE(isCounting(FFTest_Get(m->tables.nodes), 3, 0x200u));
  // Each cell's list holds as many records as its count says.
  const GfxMapCellList* lists = FFTest_Get(m->cellLists);
  ASSERT_NE(lists, nullptr);
  for (uint32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(m->cellCounts[c], c + 1);
    const GfxMapCellRecord* r = FFTest_Get(lists[c].records);
    ASSERT_NE(r, nullptr);
    // Record k of cell c holds k + 1 values. For c = 1 that is one value from 0x310 and then two
    // from 0x311, so a loader that used one fixed length for all records would fail.
    for (uint32_t k = 0; k <= c; ++k) EXPECT_TRUE(isCounting(FFTest_Get(r[k].values), k + 1, 0x300u + 0x10 * c + k));
  }
  EXPECT_TRUE(isCounting(FFTest_Get(FFTest_Get(m->cells[0].portals)->vertices), 12, 0x40u));
  EXPECT_TRUE(isCounting(FFTest_Get(m->cells[0].probes), 3, 0x50u));
  EXPECT_TRUE(isCounting(FFTest_Get(m->cells[1].secondProbes), 2, 0x60u));
  EXPECT_STREQ(FFTest_Get(m->namedEntries[0].name), "named_0");
  EXPECT_TRUE(isCounting(FFTest_Get(m->namedEntries[0].values), 2, 0x400u));
  EXPECT_TRUE(isCounting(FFTest_Get(m->cullSpheres), 16, 0x70u));
  // Draw data.
  const GfxMapDraw& d = m->draw;
  // The inner call yields the array and the outer one resolves the element, because the array's
  // elements are themselves references.
  EXPECT_EQ(FFTest_Get(FFTest_Get(d.images)[0]), imgB);
  EXPECT_TRUE(isCounting(FFTest_Get(FFTest_Get(FFTest_Get(d.drawLists)->lists)->indices), 3, 0x500u));
  EXPECT_TRUE(isCounting(FFTest_Get(d.records), 24, 0x80u));
  EXPECT_TRUE(isCounting(FFTest_Get(d.recordBytes), 2, 0x90u));
  EXPECT_EQ(FFTest_Get(FFTest_Get(d.imagePairs)->first), imgA);
  EXPECT_EQ(FFTest_Get(FFTest_Get(d.imagePairs)->second), imgB);
  EXPECT_EQ(FFTest_Get(d.firstImage), imgB);
  // A null reference has to come back as null and not resolve to some default image.
  EXPECT_EQ(FFTest_Get(d.secondImage), nullptr);
  EXPECT_TRUE(isCounting(FFTest_Get(d.vertexBuffer0.data), 88, 0xA0u));
  EXPECT_TRUE(isCounting(FFTest_Get(d.vertexBuffer1.data), 16, 0xB0u));
  EXPECT_TRUE(isCounting(FFTest_Get(d.indices), 3, 0x600u));
  // Grid data: the axis's extent counts the first values.
  EXPECT_TRUE(isCounting(FFTest_Get(m->grid.axisValues), 4, 0x700u));
  EXPECT_TRUE(isCounting(FFTest_Get(m->grid.bytes), 2, 0xC0u));
  EXPECT_TRUE(isCounting(FFTest_Get(m->grid.nodes), 336, 0u));
  EXPECT_TRUE(isCounting(FFTest_Get(m->grid.smallValues), 2, 0x800u));
  // The second entry is checked because its arrays come out right only if the loader followed the
  // pointers of each entry, not just those of the first.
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
  EXPECT_EQ(FFTest_Get(FFTest_Get(mo.surfaces)[1].material), matB);
  EXPECT_TRUE(isCounting(FFTest_Get(mo.surfaceBounds), 64, 2u));
  const GfxMapModelInstance* inst = FFTest_Get(mo.instances);
  EXPECT_EQ(FFTest_Get(inst[0].model), FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "map_model"));
  const GfxMapVertexData* vd = FFTest_Get(mo.vertexData);
  // Only the first instance has vertex data of its own. The second entry keeps a null buffer,
  // which is why HooksRunInLoadOrder expects a 60 and later a 0.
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
  // The numbers are the sizes EveryMemberReadsBackAsWritten reads: 88, 16 and 60 bytes of vertex
  // data and 32 of occlusion data. The index buffer's 3 counts indices, not bytes, since values
  // from 0x600 up do not fit in one byte.
  const std::vector<std::string> expected = {
      "Load_VertexBuffer 88",          "Load_VertexBuffer 16",
      "Load_IndexBuffer 3",            "Load_VertexBuffer 60",
      "R_CreateBufferView lightingValuesView 60", "R_CreateSubdivCacheBuffer 64",
      "R_CreateBufferView lightingValuesView 0",  "R_CreateSubdivCacheBuffer 0",
      "R_CreateOcclusionData 32"};
  // The log is narrowed to the named hooks. A hook newly added to the loader stays unnoticed here
  // until its name joins this list.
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
  // The loader must set aside exactly as much as the writer worked out, or the two disagree about
  // some array's size or alignment.
  ASSERT_EQ(block.size, runtimeBytes);
  uint64_t at = 0;
  int index = 0;
  // Checks one array against the running offset and then moves past it, so the calls below must
  // stay in processing order. A failed ASSERT leaves only the lambda, without advancing, and later
  // offsets then fail too. The first traced index is the one to look at.
  auto next = [&](const void* p, uint32_t align, uint64_t bytes) {
    SCOPED_TRACE(index++);
    // Rounds up to the alignment, which must be a power of two. After sixByteIndices the offset is
    // 36996, and the 128-byte alignment of rt0 moves it to 37120.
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
  // Each row has one bit per cell, rounded up to whole 32-bit words. Two cells need one word per
  // row, so two rows take 8 bytes; 33 cells would need two words per row.
  next(FFTest_Get(m->cellBits), 4, (cells + 31) / 32 * cells * 4);
  next(FFTest_Get(m->cellBitRow), 4, (cells + 31) / 32 * 4);
  next(FFTest_Get(m->sixByteRecords), 4, 6 * 2);
  next(FFTest_Get(m->values), 4, 3 * 4);
  next(FFTest_Get(m->layerBlocks), 4, layers * 8192 * 4);
  next(FFTest_Get(m->layerSixByteValues), 4, layers * 2 * 4);
  next(FFTest_Get(m->layerValues), 4, layers * 3 * 4);
  next(FFTest_Get(m->sixByteIndices), 2, 2 * 2);
  const GfxMapModels& mo = m->models;
  // Each array is only 4 bytes long but starts on its own 128-byte boundary, so 124 bytes of
  // padding lie between neighbours.
  for (int i = 0; i < 3; ++i) next(FFTest_Get(mo.rt0[i]), 128, 4);
  for (int i = 0; i < 3; ++i) next(FFTest_Get(mo.rt1[i]), 128, 4);
  next(FFTest_Get(mo.rt2), 128, 4);
  next(FFTest_Get(mo.rt3), 128, 4);
  // All nine arrays of one member come before the first of the next.
  for (uint32_t* const* rows : {mo.rt4, mo.rt5, mo.rt6, mo.rt7, mo.rt8, mo.rt9})
    for (int i = 0; i < 9; ++i) next(FFTest_Get(rows[i]), 128, 4);
  for (int i = 0; i < 3; ++i) next(FFTest_Get(mo.rt10[i]), 128, 8);
  for (int i = 0; i < 3; ++i) next(FFTest_Get(mo.rt11[i]), 128, 4);
  next(FFTest_Get(mo.rt12), 128, 8);
  next(FFTest_Get(mo.rt13), 128, 4);
  next(FFTest_Get(mo.drawSurfs), 8, 16 * 2);
  next(FFTest_Get(mo.rt15), 128, 4);
  next(FFTest_Get(mo.rt16), 128, 2 * 2 * 4);
  next(FFTest_Get(mo.rt17), 4, 8);
  // Zeroed blob pointers: none of them takes a byte.
  next(FFTest_Get(mo.blobs0), 8, 16);
  next(FFTest_Get(mo.blobs1), 8, 16);
  const GfxMapShadowTables& s = m->shadows;
  next(FFTest_Get(s.cellFirst), 4, cells * 1 * 4);
  next(FFTest_Get(s.cellSecond), 4, cells * 1 * 4);
  // The alignment changes to 16 here. The preceding small arrays end 72 bytes past a 128-byte
  // boundary, so the first of these starts at 80, and the rest follow without gaps.
  for (int i = 0; i < 3; ++i) next(FFTest_Get(s.first[i]), 16, 32);
  for (int i = 0; i < 3; ++i) next(FFTest_Get(s.second[i]), 16, 32);
  next(FFTest_Get(s.firstMore), 16, 32);
  next(FFTest_Get(s.secondMore), 16, 32);
  // An unlisted array in the middle would shift the offsets after it, but one at the very end
  // shows up only in this comparison.
  EXPECT_EQ(at, block.size);
}

// No cells: no memory for the cell bits; one layer past the first: the
// three layer arrays are empty.
TEST_F(FFWorldMap, EmptyCountsTakeNoBlockTwoMemory) {
  // The layer arrays are sized by layer count - first layer - 1, here 2 - 1 - 1 = 0.
  const GfxMap* m = loadMap(MapShape{0, 1, 2});
  ASSERT_NE(m, nullptr);
  const XBlock& block = DB_GetZoneFileBlocks(zone)[XFILE_BLOCK_RUNTIME];
  // Empty arrays still get a pointer to the current position, which makes their offsets
  // comparable. A null pointer would fail the checks.
  auto offset = [&](const void* p) { return static_cast<const uint8_t*>(p) - block.data; };
  // The tables' run-time values, both cell-bit arrays and the three layer
  // arrays take nothing: each begins where the one before ended.
  EXPECT_EQ(offset(FFTest_Get(m->draw.drawRuntime)), 0);
  // The three 24-byte draw arrays come first, hence 72.
  EXPECT_EQ(offset(FFTest_Get(m->cellBits)), 72);
  EXPECT_EQ(offset(FFTest_Get(m->cellBitRow)), 72);
  EXPECT_EQ(offset(FFTest_Get(m->sixByteRecords)), 72);
  // The six-byte records and the values add 12 bytes each, giving 96. The next three offsets stay
  // there because no layer array takes a byte.
  EXPECT_EQ(offset(FFTest_Get(m->layerBlocks)), 72 + 12 + 12);
  EXPECT_EQ(offset(FFTest_Get(m->layerSixByteValues)), 72 + 12 + 12);
  EXPECT_EQ(offset(FFTest_Get(m->layerValues)), 72 + 12 + 12);
  EXPECT_EQ(offset(FFTest_Get(m->sixByteIndices)), 72 + 12 + 12);
  // Unlike the empty run-time arrays, this list reads back as null when there are no cells.
  EXPECT_EQ(FFTest_Get(m->cellLists), nullptr);
}

TEST_F(FFWorldMap, TheWalkMarksWhatTheMapNames) {
  ASSERT_NE(loadMap(), nullptr);
  // The walk starts from the map alone, so the marks below can only be reached through its
  // references.
  ASSERT_TRUE(FFTest_WalkFrom(ASSET_TYPE_GFX_MAP, "maps/sp_test.d3dbsp"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_GFX_MAP, "maps/sp_test.d3dbsp"));
  for (const char* image : {"map_img_a", "map_img_b"}) EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_IMAGE, image)) << image;
  for (const char* material : {"map_mat_a", "map_mat_b"})
    EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_MATERIAL, material)) << material;
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_XMODEL, "map_model"));
}

}  // namespace
