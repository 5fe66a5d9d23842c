// The per-map records: writer-made zones of a collision map, AI paths, map
// entities, added map entities, the common world, glass and an effect map,
// loaded through the engine's loader. Fields read back as written; the
// collision map's geometry points at the collision model's own copy; the
// run-time arrays take zeroed block 2 memory and no file bytes; the add
// steps' hooks run; the walks mark what the records name.
#include <algorithm>
#include <cstring>
#include <string>

#include "collision/cm_public.h"
#include "database/db_fx_map.h"
#include "core/com_world.h"
#include "renderer/back/frame/r_spot_shadow.h"
#include "renderer/front/r_sun_shadow.h"
#include "ff_sound_names.h"

namespace {

// The reference points into the loaded zone's own block table, so use it before the zone is
// unloaded. The tests compare addresses against it to tell which block a loaded pointer landed in.
const XBlock& zoneBlock(const char* zone, uint32_t block) {
  return DB_GetZoneFileBlocks(DB_FindZoneRecord(zone))[block];
}

// A value at a place of the stream's 4-byte alignment.
template <typename T>
T copyAt(const void* p, size_t offset) {
  // memcpy reads the value without needing p + offset to suit T. A plain cast would be an
  // unaligned access for an eight-byte T, such as the polytope's vertex pointer read further down.
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(p) + offset, sizeof(v));
  return v;
}

// Makes count objects of T and fills them with bytes that count up from first, so a check can name
// any byte by its offset: byte i reads back as first + i. Use it for types whose contents are
// plain data. A pointer or count inside T would receive pattern bytes too.
template <typename T>
T* bytesOf(FFZone& z, size_t count, uint8_t first) {
  T* p = z.make<T>(count);
  uint8_t* b = reinterpret_cast<uint8_t*>(p);
  // The cast keeps the low eight bits, so a long run wraps past 255 to 0. The longest run here,
  // 192 bytes from 0x03, ends at 0xC2 and does not wrap.
  for (size_t i = 0; i < sizeof(T) * count; ++i) b[i] = static_cast<uint8_t>(first + i);
  return p;
}

// A small world: two planes, a material, a brush-tree node listing brushes
// and one holding a split, a brush, a triangle with its border and
// partition, and a static model.
void fillGeometry(FFZone& z, CollisionGeometry* g) {
  // Each count is set next to the array it sizes, and the two must agree, because the checks after
  // the load index by these sizes. Both the collision map and the added entities use these values,
  // so a change here shows up in both tests.
  g->planeCount = 2;
  g->planes = z.make<CmPlane>(2);
  // Plane 0 keeps its zeros and plane 1 carries the values. A wrong plane size on the way through
  // the file would then show as a wrong dist.
  g->planes[1].dist = 64.0f;
  g->planes[1].type = PLANE_NON_AXIAL;
  g->materialCount = 1;
  g->materials = z.make<CmMaterial>();
  g->materials[0].name = z.keep("mtl_concrete");
  g->materials[0].contents = 1;
  g->leafBrushNodeCount = 2;
  g->leafBrushNodes = z.make<CmBrushTreeNode>(2);
  // A positive count means the node's data is a pointer to that many brush indices. The second
  // index, 7, is the one read back.
  g->leafBrushNodes[0].brushCount = 2;
  g->leafBrushNodes[0].data.brushes = z.make<uint16_t>(2);
  g->leafBrushNodes[0].data.brushes[1] = 7;
  g->leafBrushNodes[1].brushCount = -1;  // a split: its eight bytes are raw
  // The split shares its eight bytes with the brushes pointer of the other kind of node. After the
  // load dist is expected at byte 8 of the node and range at byte 12, unchanged, which would fail
  // if they were treated as a pointer.
  g->leafBrushNodes[1].data.split.dist = 1.5f;
  g->leafBrushNodes[1].data.split.range = 0.25f;
  g->leafBrushCount = 3;
  g->leafBrushes = z.make<uint16_t>(3);
  g->leafBrushes[2] = 9;
  g->aabbTreeCount = 1;
  g->aabbTrees = bytesOf<CmTriangleTreeNode>(z, 1, 0x10);
  g->staticModelNodeCount = 1;
  g->staticModelNodes = bytesOf<CmStaticModelTreeNode>(z, 1, 0x30);
  g->brushSideCount = 1;
  g->brushSides = bytesOf<CmBrushSide>(z, 1, 0x50);
  g->brushEdgeCount = 2;
  g->brushEdges = bytesOf<uint8_t>(z, 2, 0x60);
  g->brushCount = 1;
  g->brushes = z.make<CmBrush>();
  // The brush points into the geometry's own side and edge arrays instead of at copies. The loaded
  // brush must share them in the same way, which the collision map test checks by comparing
  // addresses.
  g->brushes[0].sides = g->brushSides;
  g->brushes[0].edges = g->brushEdges;
  // Row 1, column 2 is the sixth 16-bit entry, ten bytes into the table: (1 * 3 + 2) * 2. The
  // check after the load reads it at that offset.
  g->brushes[0].axialMaterial[1][2] = 3;
  g->brushBounds = bytesOf<CmBounds>(z, 1, 0x70);
  g->brushContents = z.make<uint32_t>();
  g->brushContents[0] = 0x11;
  g->vertexCount = 3;
  // Nine floats make three vertices of three coordinates, 36 bytes in all. The pattern's last byte
  // is 0x90 + 35 = 0xB3.
  g->vertices = reinterpret_cast<float(*)[3]>(bytesOf<float>(z, 9, 0x90));
  g->triangleCount = 1;
  g->triangleIndices = z.make<uint16_t>(3);
  g->triangleIndices[2] = 2;
  // The size comes from CM_WalkableBitBytes instead of a number written here, so the array follows
  // the collision code's own rule. The check of byte 3 needs at least four bytes even for a single
  // triangle.
  g->triangleEdgeWalkable = bytesOf<uint8_t>(z, CM_WalkableBitBytes(1), 0xB0);
  g->borderCount = 1;
  g->borders = bytesOf<CmBorderStrip>(z, 1, 0xC0);
  g->partitionCount = 1;
  g->partitions = z.make<CmTrianglePartition>();
  g->partitions[0].triangleCount = 1;
  // Shares the geometry's border array, as the brush does with its sides. The loaded partition
  // must point at the loaded borders.
  g->partitions[0].borders = g->borders;
  g->staticModelCount = 1;
  g->staticModels = z.make<CmStaticModel>();
  // The model is an asset with its own name. Tests find it by that name after the load and expect
  // this pointer to lead to the same record.
  g->staticModels[0].model = z.makeModel("cm_static_model", {"tag_origin"}, nullptr, {});
  g->staticModels[0].layer = 2;
}

// Builds the part that both tests need: a name, the entity text and the trigger tables. The entry,
// script and node tables are left for the caller to fill, and the collision map test leaves them
// empty.
MapEnts* makeMapEnts(FFZone& z, const std::string& name, const std::string& text) {
  MapEnts* e = z.make<MapEnts>();
  e->name = z.keep(name);
  e->entityStringLength = static_cast<int32_t>(text.size());
  // The bytes are stored without a terminator and the length counts the characters alone, so a
  // reader must go by entityStringLength. An empty text gives a null pointer with length 0.
  e->entityString = text.empty() ? nullptr : reinterpret_cast<char*>(z.keepBytes({text.begin(), text.end()}));
  e->triggers.modelCount = 2;
  e->triggers.models = bytesOf<CmTriggerModel>(z, 2, 0x20);
  e->triggers.hullCount = 1;
  e->triggers.hulls = bytesOf<CmTriggerHull>(z, 1, 0x40);
  return e;
}

// Adds nothing to FFTest; it gives these tests a suite name of their own.
class FFMapRecords : public FFTest {};

// Fills a collision map, writes it as one zone, loads that and compares the result with what was
// put in. Most arrays hold a value in a later element or byte, so a wrong element size or a short
// read fails as well as a wrong pointer.
TEST_F(FFMapRecords, CollisionMapReadsBackAndItsGeometryIsTheCollisionModelsCopy) {
  FFZone z("cm_zone");
  ColMap* m = z.make<ColMap>();
  m->name = z.keep("cm_test");
  fillGeometry(z, &m->world);
  m->geometry = &m->world;  // the stored copy of the world's tables
  m->nodeCount = 1;
  m->nodes = z.make<CmNode>();
  // Points at the second plane inside the world's array, not at a plane of its own. The loaded
  // node must therefore point 20 bytes, one plane, past the start of the loaded array.
  m->nodes[0].plane = &m->world.planes[1];
  m->nodes[0].children[1] = -3;
  m->leafCount = 1;
  m->leafs = bytesOf<CmLeaf>(z, 1, 0x01);
  m->modelCount = 2;
  m->models = z.make<CModel>(2);
  m->models[0].geometry = &m->world;  // the map's geometry, through its alias slot
  // This model's geometry stays null, so the two models cover both a shared pointer and an absent
  // one.
  m->models[1].leaf.brushContents = 5;
  // The entities get a name different from the map's, so they can be looked up on their own and
  // compared with the map's pointer.
  m->mapEnts = makeMapEnts(z, "cm_test_ents", "{\n\"classname\" \"worldspawn\"\n}");
  m->areaCount = 1;
  m->areas = z.make<CmArea>();
  m->areas[0].name = z.keep("area_north");
  m->areas[0].scale = 2.0f;
  m->areaTriggers.slabCount = 1;
  m->areaTriggers.slabs = bytesOf<CmTriggerBand>(z, 1, 0xA0);
  // Ten entries in the first dynamic-entity list, one in the second.
  m->dynEntCount0 = 10;
  m->dynEntCount1 = 1;
  ColMapModelEntry* defs = z.make<ColMapModelEntry>(10);
  // Entry 3 alone gets a model and data. The loader has to step over three empty entries at the
  // right size to find them.
  defs[3].model = z.makeModel("cm_dyn_model", {"tag_origin"}, nullptr, {});
  defs[3].data48 = bytesOf<uint8_t>(z, 44, 0x30);
  m->dynEntDefs0 = defs;
  m->dynEntDefs1 = z.make<ColMapModelEntry>();
  m->dynEntPoses0 = z.make<uint8_t>(360);   // run-time: nothing of it is written
  // Sized by the second list's count, while the poses above go by the first's. If the counts were
  // swapped, block 2 would need 36 + 400 = 436 bytes instead of 400.
  m->dynEntClients1 = z.make<uint8_t>(40);
  m->reservedEntityNameCount = 2;
  uint32_t* reserved = z.make<uint32_t>(2);
  // The values are the writer's numbers for the strings. The check after the load therefore
  // compares the text behind the loaded value and not the number itself.
  reserved[0] = z.scriptString("reserved_a");
  reserved[1] = z.scriptString("reserved_b");
  m->reservedEntityNames = reserved;
  // groupData is raw storage inside the map, and this type gives it a layout. The loaded map is
  // read through the same cast.
  ColMapGroupData* groups = reinterpret_cast<ColMapGroupData*>(m->groupData);
  groups->groupSet.groupCount = 1;
  groups->groupSet.groups = z.make<ColMapGroup>();
  groups->groupSet.groups[0].valueCount = 2;
  // Two values take eight bytes, four each, so the last byte is 0xE0 + 7 = 0xE7.
  groups->groupSet.groups[0].values = bytesOf<uint8_t>(z, 8, 0xE0);
  groups->entryCount = 1;
  groups->entries = bytesOf<uint8_t>(z, 40, 0x05);
  m->checksum = 0xC0FFEE;
  z.addAsset(ASSET_TYPE_COL_MAP_SP, m);
  const std::vector<uint8_t> file = z.write(options(FFCompression::BLOCKS_LZ4));
  // Block 2 holds the two run-time arrays (10 x 36 and 1 x 40 bytes) and
  // nothing else.
  EXPECT_EQ(z.writer().blockSizes()[XFILE_BLOCK_RUNTIME], 400u);
  // Cleared just before the load, so the count of 1 expected below covers this load alone.
  CallLog_Clear();
  const FFLoad r = load(file, "cm_zone");
  // An assertion, not an expectation, because everything below follows pointers that exist only
  // after a successful load.
  ASSERT_FALSE(r.failed) << r.error;
  // The end of the load rebuilt the scriptables' run-time tables for the
  // added map, and took the flag down.
  const std::vector<std::string> log = CallLog_Entries();
  EXPECT_EQ(std::count(log.begin(), log.end(), "Scriptable_BuildRuntimeTables"), 1);
  EXPECT_FALSE(DB_TakeColMapAdded());

  const ColMap* c = FFTest_Find<ColMap>(ASSET_TYPE_COL_MAP_SP, "cm_test");
  ASSERT_NE(c, nullptr);
  const XBlock& large = zoneBlock("cm_zone", XFILE_BLOCK_LARGE);
  // The geometry and the model that named it through its slot point at the
  // collision model's copy, never into the zone.
  EXPECT_EQ(FFTest_Get(c->geometry), CM_GetColMapGlobalCollisionTables());
  EXPECT_FALSE(FFTest_Within(FFTest_Get(c->geometry), large, 1));
  ASSERT_EQ(c->modelCount, 2u);
  const dbrec::CModel* models = reinterpret_cast<const dbrec::CModel*>(FFTest_Get(c->models));
  EXPECT_EQ(static_cast<const void*>(FFTest_Get(models[0].geometry)), CM_GetColMapGlobalCollisionTables());
  EXPECT_EQ(FFTest_Get(models[1].geometry), nullptr);
  // Adds the leaf's offset in the model to the field's offset in the leaf, which reaches the
  // nested value without forming a reference to a possibly misaligned CModel.
  EXPECT_EQ(copyAt<uint32_t>(&models[1], offsetof(CModel, leaf) + offsetof(CmLeaf, brushContents)), 5u);

  // The embedded world, member by member.
  // Loaded records lie at 4-aligned places: they are read through the
  // loader's own (4-aligned) structures, or copied out.
  const MapCollisionTables& w = *reinterpret_cast<const MapCollisionTables*>(&c->world);
  ASSERT_EQ(w.planeCount, 2);
  const CmPlane* planes = reinterpret_cast<const CmPlane*>(FFTest_Get(w.planes));
  EXPECT_EQ(planes[1].dist, 64.0f);
  EXPECT_EQ(planes[1].type, PLANE_NON_AXIAL);
  EXPECT_STREQ(FFTest_Get(FFTest_Get(w.materials)[0].name), "mtl_concrete");
  const MapCollisionIndexList* nodes = FFTest_Get(w.lists.nodes);
  EXPECT_EQ(FFTest_Get(nodes[0].indices)[1], 7);
  // Offset 8 is where the other node keeps its pointer to the indices, so the split's floats must
  // still be there as they were written.
  EXPECT_EQ(copyAt<float>(&nodes[1], 8), 1.5f);  // a split's raw bytes
  EXPECT_EQ(copyAt<float>(&nodes[1], 12), 0.25f);
  EXPECT_EQ(FFTest_Get(w.lists.indices)[2], 9);
  // An address with remainder 0 lies on a 16-byte boundary. The brushes and their bounds below are
  // held to 128 bytes, so loading these arrays at merely 4-aligned places would fail.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(FFTest_Get(w.aabbTrees.entries)) % 16, 0u);
  EXPECT_EQ(FFTest_Get(w.aabbTrees.entries)[31], 0x10 + 31);
  EXPECT_EQ(FFTest_Get(w.staticModelTree.entries)[27], 0x30 + 27);
  const MapCollisionEntry48* brushes = FFTest_Get(w.brushData.brushes);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(brushes) % 128, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(FFTest_Get(w.brushData.bounds)) % 128, 0u);
  EXPECT_EQ(FFTest_Get(brushes[0].sides), FFTest_Get(w.brushData.sides));  // shared with the side array
  EXPECT_EQ(FFTest_Get(brushes[0].edges), FFTest_Get(w.brushData.edges));
  EXPECT_EQ(copyAt<uint16_t>(&brushes[0], offsetof(CmBrush, axialMaterial) + 10), 3);
  EXPECT_EQ(FFTest_Get(w.brushData.contents)[0], 0x11u);
  EXPECT_EQ(FFTest_Get(w.mesh.vertices)[35], 0x90 + 35);
  EXPECT_EQ(FFTest_Get(w.mesh.indices)[2], 2);
  EXPECT_EQ(FFTest_Get(w.mesh.walkable)[3], 0xB3);
  // The loader's structure calls the partition's border pointer data; it is compared with the
  // mesh's border array to show that the sharing survived.
  EXPECT_EQ(FFTest_Get(FFTest_Get(w.mesh.partitions)[0].data), FFTest_Get(w.mesh.borders));
  const XModel* staticModel = FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "cm_static_model");
  ASSERT_NE(staticModel, nullptr);
  const MapCollisionModelRef* staticModels = FFTest_Get(w.staticModels.models);
  EXPECT_EQ(FFTest_Get(staticModels[0].model), staticModel);
  EXPECT_EQ(copyAt<uint8_t>(&staticModels[0], offsetof(CmStaticModel, layer)), 2);

  // A node's plane is one of the world's planes.
  const dbrec::ColMap& d = *reinterpret_cast<const dbrec::ColMap*>(c);
  EXPECT_EQ(FFTest_Get(FFTest_Get(d.nodes)[0].plane), FFTest_Get(w.planes) + 20);
  // children holds 16-bit values, so children[1] lies two bytes past children[0]. The negative
  // value must keep its sign.
  EXPECT_EQ(copyAt<int16_t>(FFTest_Get(d.nodes), offsetof(CmNode, children) + 2), -3);
  EXPECT_EQ(FFTest_Get(d.leafs)[43], 0x01 + 43);
  const MapEnts* ents = FFTest_Find<MapEnts>(ASSET_TYPE_MAP_ENTS, "cm_test_ents");
  ASSERT_NE(ents, nullptr);
  EXPECT_EQ(FFTest_Get(c->mapEnts), ents);
  EXPECT_STREQ(FFTest_Get(FFTest_Get(d.areas)[0].name), "area_north");
  EXPECT_EQ(copyAt<float>(FFTest_Get(d.areas), offsetof(CmArea, scale)), 2.0f);
  EXPECT_EQ(FFTest_Get(d.areaTriggers.slabs)[19], 0xA0 + 19);

  const ColMapModelEntry* loadedDefs = static_cast<const ColMapModelEntry*>(FFTest_Get(c->dynEntDefs0));
  EXPECT_EQ(FFTest_Get(loadedDefs[3].model), FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "cm_dyn_model"));
  EXPECT_EQ(FFTest_Get(loadedDefs[3].data48)[43], 0x30 + 43);
  EXPECT_NE(FFTest_Get(c->dynEntDefs1), nullptr);
  const XBlock& runtime = zoneBlock("cm_zone", XFILE_BLOCK_RUNTIME);
  const uint8_t* poses = static_cast<const uint8_t*>(FFTest_Get(c->dynEntPoses0));
  const uint8_t* clients = static_cast<const uint8_t*>(FFTest_Get(c->dynEntClients1));
  // The poses come first and fill 10 * 36 = 360 bytes, so the clients start at offset 360 and
  // their 40 bytes end the block. Exchanging the order in which the loader hands out the arrays
  // would break both lines.
  EXPECT_EQ(poses, runtime.data);
  EXPECT_EQ(clients, runtime.data + 360);
  EXPECT_TRUE(FFTest_Within(clients, runtime, 40));
  // The assertion stops at the first byte that is not zero, and the streamed index tells which one
  // it was.
  for (int i = 0; i < 360; ++i) ASSERT_EQ(poses[i], 0) << i;
  // These four run-time arrays were left null in the source map. They must stay null although both
  // entry counts are above zero.
  for (const void* p : {FFTest_Get(c->dynEntPoses1), FFTest_Get(c->dynEntClients0), FFTest_Get(c->dynEntColls0),
                        FFTest_Get(c->dynEntColls1)})
    EXPECT_EQ(p, nullptr);

  EXPECT_STREQ(ScrString_GetText(FFTest_Get(c->reservedEntityNames)[1]), "reserved_b");
  const ColMapGroupData* g = reinterpret_cast<const ColMapGroupData*>(c->groupData);
  EXPECT_EQ(FFTest_Get(FFTest_Get(g->groupSet.groups)[0].values)[7], 0xE7);
  EXPECT_EQ(FFTest_Get(g->entries)[39], 0x05 + 39);
  EXPECT_EQ(c->checksum, 0xC0FFEEu);

  // The walk reaches the static model, the entities and the dynamic
  // entities' model.
  EXPECT_TRUE(FFTest_WalkFrom(ASSET_TYPE_COL_MAP_SP, "cm_test"));
  for (const auto& [type, name] : {std::pair{ASSET_TYPE_XMODEL, "cm_static_model"}, std::pair{ASSET_TYPE_XMODEL, "cm_dyn_model"},
                                   std::pair{ASSET_TYPE_MAP_ENTS, "cm_test_ents"}, std::pair{ASSET_TYPE_COL_MAP_SP, "cm_test"}})
    EXPECT_TRUE(FFTest_Marked(type, name)) << name;
}

// Path data: nodes with their script strings (the word at 0x38 only when
// the data's byte at 0x18 is 0), trees with leaves, followed children and
// children named again by offset, tree lists, raw arrays and the texts.
PathData* makePaths(FFZone& z, uint8_t byte18) {
  // byte18 decides what the first node's word at 0x38 holds. The test builds the data once with 0
  // and once with 1, and all other contents stay the same.
  PathData* p = z.make<PathData>();
  p->name = z.keep("paths_test");
  // Zero is the value that makes the word at 0x38 a script string, whatever the field's name
  // suggests.
  p->scriptStringsAt38 = byte18;
  p->nodeCount = 2;
  p->nodes = z.make<PathNode>(2);
  p->nodes[0].names[0] = z.scriptString("node_target");
  p->nodes[0].names[4] = z.scriptString("node_script");
  // With a nonzero byte18 the word is a plain number and must come back as 0x12345678. Translating
  // it as a script string would change it.
  p->nodes[0].name38 = byte18 == 0 ? z.scriptString("node_38") : 0x12345678u;
  p->nodes[1].linkCount = 2;
  // Two links take 24 bytes, twelve each, so reading byte 23 back proves that both were loaded.
  p->nodes[1].links = bytesOf<uint8_t>(z, 24, 0x40);
  p->bytes20Count = 3;
  p->bytes20 = bytesOf<uint8_t>(z, 3, 0x20);
  p->bytes90Count = 5;
  p->bytes90 = bytesOf<uint8_t>(z, 5, 0x90);
  // One leaf is used by two trees. It must be loaded once, with both parents pointing at the same
  // address afterwards.
  PathNodeTree* leaf = z.make<PathNodeTree>();
  // A negative axis marks a leaf, whose words hold a count and a node list. With 0 or above, the
  // same words are the two children.
  leaf->axis = -1;
  leaf->leaf.nodeCount = 2;
  leaf->leaf.nodes = z.make<uint16_t>(2);
  leaf->leaf.nodes[1] = 1;
  p->treeCount = 3;
  p->trees = z.make<PathNodeTree>(3);
  p->trees[0].axis = 1;
  p->trees[0].children[0] = leaf;  // follows here
  p->trees[1].axis = 0;
  p->trees[1].children[1] = leaf;  // named again by its offset
  p->trees[2].axis = -1;           // a leaf, whatever its words look like
  p->trees[2].leaf.nodeCount = 1;
  p->trees[2].leaf.nodes = z.make<uint16_t>();
  p->trees[2].leaf.nodes[0] = 4;
  p->treeListCount = 1;
  p->treeLists = z.make<PathNodeTreeList>();
  p->treeLists[0].treeCount = 1;
  p->treeLists[0].trees = z.make<PathNodeTree>();
  // A leaf again, but with a value other than -1 and no nodes, so the loader must test for a
  // negative axis and not for -1 alone.
  p->treeLists[0].trees[0].axis = -5;
  p->texts[0] = z.keep("first text");
  // Filling slots 0 and 31 and leaving those between null shows that the whole array is walked and
  // that a null slot does not shift later texts.
  p->texts[31] = z.keep("last text");
  return p;
}

// Runs the same round trip for both values of byte18. This zone is written uncompressed, whereas
// the other tests here use LZ4 blocks.
TEST_F(FFMapRecords, PathDataReadsBackWithItsTreesAndTheConditionalScriptString) {
  for (uint8_t byte18 : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(byte18);
    FFZone z("paths_zone");
    z.addAsset(ASSET_TYPE_AIPATHS, makePaths(z, byte18));
    const FFLoad r = load(z.write(options(FFCompression::STORED)), "paths_zone");
    ASSERT_FALSE(r.failed) << r.error;
    const PathData* p = FFTest_Find<PathData>(ASSET_TYPE_AIPATHS, "paths_test");
    ASSERT_NE(p, nullptr);
    const PathNode* nodes = FFTest_Get(p->nodes);
    EXPECT_STREQ(ScrString_GetText(nodes[0].names[0]), "node_target");
    EXPECT_STREQ(ScrString_GetText(nodes[0].names[4]), "node_script");
    if (byte18 == 0)
      EXPECT_STREQ(ScrString_GetText(nodes[0].name38), "node_38");
    else
      EXPECT_EQ(nodes[0].name38, 0x12345678u);
    EXPECT_EQ(FFTest_Get(nodes[1].links)[23], 0x40 + 23);
    EXPECT_EQ(FFTest_Get(p->bytes20)[2], 0x22);
    EXPECT_EQ(FFTest_Get(p->bytes90)[4], 0x94);
    const PathNodeTree* trees = FFTest_Get(p->trees);
    const PathNodeTree* leaf = FFTest_Get(trees[0].children[0]);
    ASSERT_NE(leaf, nullptr);
    // The unused child of each tree stays null. The shared leaf sits in slot 0 of one tree and
    // slot 1 of the other, so mixing up the slots would show.
    EXPECT_EQ(FFTest_Get(trees[0].children[1]), nullptr);
    EXPECT_EQ(FFTest_Get(trees[1].children[0]), nullptr);
    EXPECT_EQ(FFTest_Get(trees[1].children[1]), leaf);
    EXPECT_EQ(leaf->axis, -1);
    EXPECT_EQ(FFTest_Get(leaf->leaf.nodes)[1], 1);
    EXPECT_EQ(FFTest_Get(trees[2].leaf.nodes)[0], 4);
    EXPECT_EQ(FFTest_Get(p->treeLists)[0].trees[0].axis, -5);
    EXPECT_STREQ(FFTest_Get(p->texts[0]), "first text");
    EXPECT_STREQ(FFTest_Get(p->texts[31]), "last text");
    EXPECT_EQ(FFTest_Get(p->texts[1]), nullptr);
    EXPECT_TRUE(FFTest_WalkFrom(ASSET_TYPE_AIPATHS, "paths_test"));
    // Both rounds use the same zone and asset names. Unloading here keeps the second round from
    // finding the first round's paths.
    unloadAll();
  }
}

// Puts five kinds of map record in one zone and loads them together. Four of them share the name
// maps/test.d3dbsp, so a lookup needs the asset type as well as the name.
TEST_F(FFMapRecords, EntitiesAddedEntitiesCommonWorldGlassAndEffectMapReadBack) {
  // Set up before the load so that the effect map's glass_break can be resolved to an existing
  // sound. The pointer it gives for that name is the one expected in the loaded entry.
  FFSoundNames sounds({"glass_break", "glass_crack"});
  FFZone z("map_zone");
  const std::string text = "{\n\"classname\" \"info_player_start\"\n}\n";
  MapEnts* e = makeMapEnts(z, "maps/test.d3dbsp", text);
  // entryData, scriptTable and nodeTable are raw storage in the record; the casts give each its
  // layout. The checks after the load use the same casts.
  MapEntsEntryData* entry = reinterpret_cast<MapEntsEntryData*>(e->entryData);
  entry->tables.modelCount = 2;  // two entries in each of the eleven arrays
  entry->tables.models = bytesOf<uint8_t>(z, 16, 0x11);
  // One array of each group is filled and the others stay null. A loader that read data for every
  // slot, or skipped none, would lose its place in the stream.
  entry->shortsA[3] = z.make<uint16_t>(2);
  entry->shortsA[3][1] = 0x3131;
  entry->values = z.make<uint32_t>(2);
  entry->values[1] = 0xABCD;
  entry->shortsB[4] = z.make<uint16_t>(2);
  entry->shortsB[4][1] = 0x4141;
  // These bytes have a count of their own, 3, unlike the arrays above, which go by the two models.
  entry->byteCount = 3;
  entry->bytes = bytesOf<uint8_t>(z, 3, 0x77);
  MapEntsScriptTable* scripts = reinterpret_cast<MapEntsScriptTable*>(e->scriptTable);
  scripts->recordCount = 1;
  scripts->records = z.make<MapEntsScriptRecord>();
  scripts->records[0].names[3] = z.scriptString("ents_script");
  MapEntsNodeTable* nodes = reinterpret_cast<MapEntsNodeTable*>(e->nodeTable);
  nodes->nodeCount = 1;
  nodes->nodes = z.make<MapEntsNode>();
  nodes->nodes[0].recordCount = 1;
  nodes->nodes[0].records = z.make<MapEntsNodeRecord>();
  // The record's third pointer, bytes48, is left null between the two that are set. It must load
  // as null without disturbing the bytes36 data.
  nodes->nodes[0].records[0].bytes64 = bytesOf<uint8_t>(z, 64, 0x01);
  nodes->nodes[0].records[0].bytes36 = bytesOf<uint8_t>(z, 36, 0x02);
  z.addAsset(ASSET_TYPE_MAP_ENTS, e);

  AddonMapEnts* a = z.make<AddonMapEnts>();
  a->name = z.keep("maps/test.mapents");
  // The added entities bring tables of their own. Unlike the collision map's geometry, these must
  // stay in the zone's memory after the load, which is checked below against the large block.
  a->geometry = z.make<CollisionGeometry>();
  fillGeometry(z, a->geometry);
  a->modelCount = 2;
  a->models = z.make<CModel>(2);
  a->models[0].geometry = a->geometry;  // shares the tables read before
  a->models[1].geometry = a->geometry;
  a->physModels = bytesOf<uint8_t>(z, 192, 0x03);
  a->polytopeCount = 1;
  qvPolytopeData* poly = z.make<qvPolytopeData>();
  poly->vertexCount = 1;
  poly->vertices = reinterpret_cast<qvVec*>(bytesOf<uint8_t>(z, 16, 0x44));
  a->polytopes = poly;
  z.addAsset(ASSET_TYPE_ADDON_MAP_ENTS, a);

  ComMap* cm = z.make<ComMap>();
  cm->name = z.keep("maps/test.d3dbsp");
  cm->primaryLightCount = 2;
  cm->primaryLights = z.make<ComMapEntry>(2);
  // The values go into the second light. The check reads them through the engine's
  // ComPrimaryLight, one element on, which works only while that type and the stored entry have
  // the same size.
  cm->primaryLights[1].type = PRIMARY_LIGHT_OMNI;
  cm->primaryLights[1].radius = 300.0f;
  cm->primaryLights[1].defName = z.keep("light_omni");
  cm->recordCount = 1;
  cm->records = bytesOf<uint8_t>(z, 10, 0x0A);
  z.addAsset(ASSET_TYPE_COM_MAP, cm);

  GlassMap* gm = z.make<GlassMap>();
  gm->name = z.keep("maps/test.d3dbsp");
  gm->data = z.make<GlassMapData>();
  gm->data->pieceCount = 1;
  gm->data->pieces = bytesOf<uint8_t>(z, 12, 0x0C);
  gm->data->entryCount = 1;
  gm->data->entries = z.make<GlassMapEntry>();
  gm->data->entries[0].name = z.keep("glass_window");
  gm->data->entries[0].scriptName = z.scriptString("glass_script");
  gm->data->entries[0].valueCount = 2;
  gm->data->entries[0].values = z.make<uint16_t>(2);
  gm->data->entries[0].values[1] = 0x2222;
  z.addAsset(ASSET_TYPE_GLASS_MAP, gm);

  FxMap* fm = z.make<FxMap>();
  fm->name = z.keep("maps/test.d3dbsp");
  FxMapData& d = fm->data;
  d.entryCount = 1;
  d.entries = z.make<FxMapEntry>();
  FxMapEntry& glass = d.entries[0];
  PhysPreset* preset = z.make<PhysPreset>();
  preset->name = z.keep("glass_preset");
  glass.physPreset = preset;
  glass.material = z.makeMaterial("mtl_glass", nullptr, {});
  glass.materialBroken = z.makeMaterial("mtl_glass_broken", nullptr, {});
  FxEffectDef* shatter = z.make<FxEffectDef>();
  shatter->name = z.keep("fx_shatter");
  // Slot 2 is used here, and slots 0 and 2 for the sounds, so an empty slot lies before or between
  // used ones and must stay null.
  glass.effects[2] = shatter;
  glass.sounds[0] = z.makeSoundName("glass_break");
  glass.sounds[2] = z.makeSoundName("glass_nobody_has");
  // These counts, not the buffers made below, size the run-time arrays. Five pieces need 5 * 32 =
  // 160 bytes for the states and again for the motion, 5 * 48 = 240 for the places and 5 * 12 = 60
  // for the centers.
  d.pieceCount = 5;
  d.cellCount = 3;
  d.groupCount = 2;
  d.groupWidth = 3;
  // What matters is that these pointers are not null, as their contents are not written. 240 bytes
  // is enough for the largest of the five, piecePlaces.
  for (uint8_t** p : {&d.pieceStates, &d.pieceMotion, &d.piecePlaces, &d.pieceFlags, &d.pieceCenters})
    *p = z.make<uint8_t>(240);
  for (uint32_t** p : {&d.cells, &d.groups, &d.groupCells, &d.pieceWords}) *p = z.make<uint32_t>(8);
  d.recordCount = 2;
  d.recordIndices = z.make<uint16_t>(2);
  d.recordIndices[1] = 0x5151;
  // Two records of 56 bytes each, filled as one run, so the pattern carries on from the first into
  // the second.
  d.records = bytesOf<uint8_t>(z, 112, 0x06);
  z.addAsset(ASSET_TYPE_FX_MAP, fm);

  const std::vector<uint8_t> file = z.write(options(FFCompression::BLOCKS_LZ4));
  // Block 2: the effect map's run-time arrays in their order, aligned:
  // 160 + 160 + 240 + 12 + 8 + 24, pad to 608, 16, 60, pad to 688, 32.
  EXPECT_EQ(z.writer().blockSizes()[XFILE_BLOCK_RUNTIME], 720u);
  CallLog_Clear();
  // The counters may already have moved before this test, so their values are kept here and the
  // check after the load asks for an increase, not for a fixed number.
  const uint32_t sunCacheInits = R_GetSunShadowCacheInitCount();
  const uint32_t spotCacheInits = R_GetSpotShadowCacheInitCount();
  const FFLoad r = load(file, "map_zone");
  ASSERT_FALSE(r.failed) << r.error;

  const MapEnts* le = FFTest_Find<MapEnts>(ASSET_TYPE_MAP_ENTS, "maps/test.d3dbsp");
  ASSERT_NE(le, nullptr);
  // The length is asserted first because the next line uses it to build a string from text that
  // has no terminator.
  ASSERT_EQ(le->entityStringLength, static_cast<int32_t>(text.size()));
  EXPECT_EQ(std::string(FFTest_Get(le->entityString), text.size()), text);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(FFTest_Get(le->triggers.hulls))[31], 0x40 + 31);
  const MapEntsEntryData* le2 = reinterpret_cast<const MapEntsEntryData*>(le->entryData);
  EXPECT_EQ(FFTest_Get(le2->tables.models)[15], 0x11 + 15);
  EXPECT_EQ(FFTest_Get(le2->shortsA[3])[1], 0x3131);
  EXPECT_EQ(FFTest_Get(le2->shortsA[0]), nullptr);
  EXPECT_EQ(FFTest_Get(le2->values)[1], 0xABCDu);
  EXPECT_EQ(FFTest_Get(le2->shortsB[4])[1], 0x4141);
  EXPECT_EQ(FFTest_Get(le2->bytes)[2], 0x79);
  const MapEntsScriptTable* ls = reinterpret_cast<const MapEntsScriptTable*>(le->scriptTable);
  EXPECT_STREQ(ScrString_GetText(FFTest_Get(ls->records)[0].names[3]), "ents_script");
  const MapEntsNodeTable* ln = reinterpret_cast<const MapEntsNodeTable*>(le->nodeTable);
  const MapEntsNodeRecord& rec = FFTest_Get(FFTest_Get(ln->nodes)[0].records)[0];
  EXPECT_EQ(FFTest_Get(rec.bytes64)[63], 0x01 + 63);
  EXPECT_EQ(FFTest_Get(rec.bytes48), nullptr);
  EXPECT_EQ(FFTest_Get(rec.bytes36)[35], 0x02 + 35);

  const AddonMapEnts* la = static_cast<const AddonMapEnts*>(DB_FindAssetHeader(ASSET_TYPE_ADDON_MAP_ENTS, "maps/test.mapents", false).data);
  ASSERT_NE(la, nullptr);
  EXPECT_EQ(la->entityStringLength, 0);
  EXPECT_EQ(FFTest_Get(la->entityString), nullptr);
  const dbrec::AddonMapEnts& da = *reinterpret_cast<const dbrec::AddonMapEnts*>(la);
  const MapCollisionTables* addonGeometry = FFTest_Get(da.geometry);
  ASSERT_NE(addonGeometry, nullptr);
  EXPECT_TRUE(FFTest_Within(addonGeometry, zoneBlock("map_zone", XFILE_BLOCK_LARGE), sizeof(CollisionGeometry)));
  // The second plane begins at byte 20, so this reads the dist of 64 that fillGeometry gave it.
  EXPECT_EQ(copyAt<float>(FFTest_Get(addonGeometry->planes), 20 + offsetof(CmPlane, dist)), 64.0f);
  EXPECT_EQ(FFTest_Get(FFTest_Get(da.models)[0].geometry), addonGeometry);
  EXPECT_EQ(FFTest_Get(FFTest_Get(da.models)[1].geometry), addonGeometry);
  EXPECT_EQ(FFTest_Get(da.physModels)[191], static_cast<uint8_t>(0x03 + 191));
  EXPECT_EQ(FFTest_Get(da.physPieces), nullptr);
  // Copies the vertex pointer out of the polytope record and then reads byte 15 of the one 16-byte
  // vertex. The record itself may lie at a place unsuited to a pointer.
  EXPECT_EQ(copyAt<const uint8_t*>(FFTest_Get(da.polytopes), offsetof(qvPolytopeData, vertices))[15], 0x44 + 15);

  const ComMap* lc = FFTest_Find<ComMap>(ASSET_TYPE_COM_MAP, "maps/test.d3dbsp");
  ASSERT_NE(lc, nullptr);
  const ComPrimaryLight* light = reinterpret_cast<const ComPrimaryLight*>(FFTest_Get(lc->primaryLights)) + 1;
  EXPECT_EQ(light->type, PRIMARY_LIGHT_OMNI);
  EXPECT_EQ(light->radius, 300.0f);
  EXPECT_STREQ(FFTest_Get(FFTest_Get(lc->primaryLights)[1].defName), "light_omni");
  EXPECT_EQ(FFTest_Get(lc->records)[9], 0x0A + 9);

  const GlassMap* lg = FFTest_Find<GlassMap>(ASSET_TYPE_GLASS_MAP, "maps/test.d3dbsp");
  ASSERT_NE(lg, nullptr);
  const GlassMapData* gd = FFTest_Get(lg->data);
  EXPECT_EQ(FFTest_Get(gd->pieces)[11], 0x0C + 11);
  const GlassMapEntry& ge = FFTest_Get(gd->entries)[0];
  EXPECT_STREQ(FFTest_Get(ge.name), "glass_window");
  EXPECT_STREQ(ScrString_GetText(ge.scriptName), "glass_script");
  EXPECT_EQ(FFTest_Get(ge.values)[1], 0x2222);

  const FxMap* lf = FFTest_Find<FxMap>(ASSET_TYPE_FX_MAP, "maps/test.d3dbsp");
  ASSERT_NE(lf, nullptr);
  const FxMapEntry& lge = FFTest_Get(lf->data.entries)[0];
  const PhysPreset* lpreset = FFTest_Find<PhysPreset>(ASSET_TYPE_PHYSPRESET, "glass_preset");
  const Material* lmat = FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "mtl_glass");
  ASSERT_NE(lpreset, nullptr);
  ASSERT_NE(lmat, nullptr);
  EXPECT_EQ(FFTest_Get(lge.physPreset), lpreset);
  EXPECT_EQ(FFTest_Get(lge.material), lmat);
  EXPECT_EQ(FFTest_Get(lge.materialBroken), FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "mtl_glass_broken"));
  EXPECT_EQ(FFTest_Get(lge.effects[2]), FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx_shatter"));
  EXPECT_EQ(FFTest_Get(lge.sounds[0]), sounds["glass_break"]);
  EXPECT_EQ(FFTest_Get(lge.sounds[1]), nullptr);
  // A name no zone provides becomes a default made under that name.
  const SoundAliasList* missing = FFTest_Get(lge.sounds[2]);
  ASSERT_NE(missing, nullptr);
  EXPECT_STREQ(DB_GetXAssetHeaderName(ASSET_TYPE_SOUND, missing), "glass_nobody_has");
  // The preset's header lies before the first material's in the stream.
  EXPECT_LT(static_cast<const void*>(FFTest_Get(lge.physPreset)), static_cast<const void*>(FFTest_Get(lge.material)));
  // The run-time arrays: zeroed block 2 memory in the listed order.
  const XBlock& runtime = zoneBlock("map_zone", XFILE_BLOCK_RUNTIME);
  const FxMapData& ld = lf->data;
  // Each array starts where the one before it ends, except where padding is needed: 580 + 24 = 604
  // moves up to 608, and 624 + 60 = 684 moves up to 688. The groups at 572 show that arrays of
  // words are packed at four bytes.
  const std::pair<const void*, uint64_t> places[] = {
      {FFTest_Get(ld.pieceStates), 0},   {FFTest_Get(ld.pieceMotion), 160}, {FFTest_Get(ld.piecePlaces), 320},
      {FFTest_Get(ld.cells), 560},       {FFTest_Get(ld.groups), 572},      {FFTest_Get(ld.groupCells), 580},
      {FFTest_Get(ld.pieceFlags), 608},  {FFTest_Get(ld.pieceCenters), 624}, {FFTest_Get(ld.pieceWords), 688}};
  for (const auto& [p, offset] : places) EXPECT_EQ(p, runtime.data + offset) << offset;
  // Covers the whole block, so the padding between the arrays must be zero too.
  for (uint64_t i = 0; i < 720; ++i) ASSERT_EQ(runtime.data[i], 0) << i;
  EXPECT_EQ(FFTest_Get(ld.recordIndices)[1], 0x5151);
  EXPECT_EQ(FFTest_Get(ld.records)[111], 0x06 + 111);
  // The same record as the effects code reads it: the map's name and its
  // glass system, with the per-slot arrays sized from the counts.
  const FxMapAsset* asset = DB_FxMapAssetOf(DB_FindAssetHeader(ASSET_TYPE_FX_MAP, "maps/test.d3dbsp", false));
  ASSERT_EQ(static_cast<const void*>(asset), static_cast<const void*>(lf));
  EXPECT_STREQ(FFTest_Get(asset->name), "maps/test.d3dbsp");
  const GlassSystem& system = asset->glass;
  // The counts must agree in both views of the record: one entry gives defCount 1, and five pieces
  // give pieceLimit 5. A field out of place in either structure would break these lines.
  EXPECT_EQ(system.defCount, 1u);
  EXPECT_EQ(system.pieceLimit, 5u);
  EXPECT_EQ(system.pieceWordCount, 2u);
  EXPECT_EQ(system.cellCount, 3u);
  EXPECT_EQ(system.initPieceCount, 2u);
  EXPECT_EQ(FFTest_Get(system.defs)[0].shardPhysPreset, static_cast<const void*>(lpreset));
  // The two views name the same memory differently: places here lies where the other has
  // pieceStates, states where it has pieceMotion, and motions where it has piecePlaces. Go by the
  // offsets, 0, 160 and 320, when matching them.
  EXPECT_EQ(static_cast<const void*>(FFTest_Get(system.places)), runtime.data);
  EXPECT_EQ(static_cast<const void*>(FFTest_Get(system.states)), runtime.data + 5 * sizeof(GlassPiecePlace));
  EXPECT_EQ(static_cast<const void*>(FFTest_Get(system.motions)), runtime.data + 10 * sizeof(GlassPiecePlace));
  EXPECT_EQ(static_cast<const void*>(FFTest_Get(system.cellBits)), runtime.data + 580);
  // The view's lightingHandles are the stored recordIndices, and its initPieces are the stored
  // records.
  EXPECT_EQ(FFTest_Get(system.lightingHandles)[1], 0x5151);
  // The second piece starts at byte 56 and defIndex is at byte 50 of it, so the pattern gives 6 +
  // 56 + 50 = 112.
  EXPECT_EQ(FFTest_Get(system.initPieces)[1].defIndex, 0x06 + 56 + 50);  // the stored bytes count up

  // The common world's add step resets the renderer's shadow caches.
  EXPECT_GT(R_GetSpotShadowCacheInitCount(), spotCacheInits);
  EXPECT_GT(R_GetSunShadowCacheInitCount(), sunCacheInits);

  // Walks: the effect map marks its preset, materials, effect and sounds;
  // the added entities their collision tables' model.
  EXPECT_TRUE(FFTest_WalkFrom(ASSET_TYPE_FX_MAP, "maps/test.d3dbsp"));
  for (const auto& [type, name] : {std::pair{ASSET_TYPE_PHYSPRESET, "glass_preset"}, std::pair{ASSET_TYPE_MATERIAL, "mtl_glass"},
                                   std::pair{ASSET_TYPE_MATERIAL, "mtl_glass_broken"}, std::pair{ASSET_TYPE_FX, "fx_shatter"},
                                   std::pair{ASSET_TYPE_SOUND, "glass_break"}})
    EXPECT_TRUE(FFTest_Marked(type, name)) << name;
  // In this zone the static model is named by the added entities' collision tables alone, so its
  // mark shows that the walk went through the geometry.
  EXPECT_TRUE(FFTest_WalkFrom(ASSET_TYPE_ADDON_MAP_ENTS, "maps/test.mapents"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_XMODEL, "cm_static_model"));
  EXPECT_TRUE(FFTest_WalkFrom(ASSET_TYPE_GLASS_MAP, "maps/test.d3dbsp"));
  EXPECT_TRUE(FFTest_WalkFrom(ASSET_TYPE_MAP_ENTS, "maps/test.d3dbsp"));
}

}  // namespace
