// Hostile zones of the per-map records: path trees nested past their depth
// limit, tree links naming other data, a collision model whose geometry
// follows in the temporary block, counts past the data and random flips.
// Each ends in the engine's error (or, for a flip the format does not
// notice, a zone whose assets can be walked) and nothing reads outside its
// memory (the sanitizer build runs these too).
#include <cstring>
#include <random>

#include "ff_sound_names.h"

namespace {

const char* const DISC_ERROR = "Disc read error 'hostile'";

class FFMapRecordsHostile : public FFTest {
 protected:
  void expectRefused(const std::vector<uint8_t>& file, const char* what) {
    const int32_t zones = DB_GetZoneCount();
    const FFLoad r = load(file, "hostile");
    EXPECT_TRUE(r.failed && r.fatal) << what;
    EXPECT_EQ(r.error, DISC_ERROR) << what;
    EXPECT_FALSE(DB_IsExclusiveHeld()) << what;
    EXPECT_EQ(DB_GetZoneCount(), zones) << what;
  }
  void expectLoads(const std::vector<uint8_t>& file, const char* what) {
    const FFLoad r = load(file, "hostile");
    EXPECT_FALSE(r.failed) << what << ": " << r.error;
    unloadAll();
  }
};

// Path data with one tree whose first child follows, whose first child
// follows, ... depth trees in all, the last a leaf.
PathData* treeChain(FFZone& z, int depth) {
  PathData* p = z.make<PathData>();
  p->name = z.keep("paths");
  p->treeCount = 1;
  p->trees = z.make<PathNodeTree>();
  PathNodeTree* t = p->trees;
  for (int i = 1; i < depth; ++i) {
    t->axis = i % 3;
    t = t->children[i % 2] = z.make<PathNodeTree>();
  }
  t->axis = -1;
  return p;
}

// The zone content of a chain of depth trees, as the writer makes it.
std::vector<uint8_t> chainContent(int depth, const FFWriteOptions& o) {
  FFZone z("hostile");
  z.addAsset(ASSET_TYPE_AIPATHS, treeChain(z, depth));
  (void)z.write(o);
  return z.writer().content();
}

// The content of a chain of depth trees (SHORT_CHAIN more than a multiple of
// the chain's period), made by repeating the records of a short written
// chain in front of its leaf. The writer recurses once per level, and a
// sanitizer that keeps the call stack of every allocation would keep
// depth-long stacks for each of the chain's trees; the loader still meets
// every level.
constexpr int CHAIN_PERIOD = 6;  // axis i % 3 and child slot i % 2 repeat
constexpr int SHORT_CHAIN = 16;
std::vector<uint8_t> spliceChain(int depth, const FFWriteOptions& o) {
  const std::vector<uint8_t> a = chainContent(SHORT_CHAIN, o);
  const std::vector<uint8_t> b = chainContent(SHORT_CHAIN + CHAIN_PERIOD, o);
  // The first difference past the block sizes: where a's leaf meets b's
  // further trees.
  size_t leaf = sizeof(XFile);
  while (leaf < a.size() && a[leaf] == b[leaf]) ++leaf;
  const size_t period = b.size() - a.size();
  std::vector<uint8_t> out(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(leaf));
  const int repeats = (depth - SHORT_CHAIN) / CHAIN_PERIOD;
  for (int i = 0; i < repeats; ++i)
    out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(leaf),
               b.begin() + static_cast<std::ptrdiff_t>(leaf + period));
  out.insert(out.end(), a.begin() + static_cast<std::ptrdiff_t>(leaf), a.end());
  const size_t sizeAt = offsetof(XFile, blockSize) + sizeof(uint64_t) * XFILE_BLOCK_LARGE;
  uint64_t size;
  std::memcpy(&size, &out[sizeAt], sizeof(size));
  size += period * static_cast<uint64_t>(repeats);
  std::memcpy(&out[sizeAt], &size, sizeof(size));
  return out;
}

TEST_F(FFMapRecordsHostile, PathTreesNestAsDeepAsTheLimitAndNoDeeper) {
  for (int depth : {DB_MAX_PATH_TREE_DEPTH, DB_MAX_PATH_TREE_DEPTH + 1}) {
    SCOPED_TRACE(depth);
    FFZone z("hostile");
    z.addAsset(ASSET_TYPE_AIPATHS, treeChain(z, depth));
    if (depth <= DB_MAX_PATH_TREE_DEPTH)
      expectLoads(z.write(options(FFCompression::STORED)), "tree");
    else
      expectRefused(z.write(options(FFCompression::STORED)), "tree");
  }
  // Far deeper than the limit: a chain deep enough to overflow the stack of
  // a loader that followed it. The splice makes what the writer makes.
  const FFWriteOptions stored = options(FFCompression::STORED);
  ASSERT_EQ(spliceChain(SHORT_CHAIN + 2 * CHAIN_PERIOD, stored), chainContent(SHORT_CHAIN + 2 * CHAIN_PERIOD, stored));
  static_assert((DB_MAX_PATH_TREE_DEPTH - SHORT_CHAIN) % CHAIN_PERIOD == 0);
  expectLoads(FF_PackFastFile(spliceChain(DB_MAX_PATH_TREE_DEPTH, stored), "hostile", stored), "spliced tree");
  static_assert((100000 - SHORT_CHAIN) % CHAIN_PERIOD == 0);
  expectRefused(FF_PackFastFile(spliceChain(100000, stored), "hostile", stored), "deep tree");
  // A tree list's trees count from the list's own depth.
  FFZone z("hostile");
  PathData* p = treeChain(z, DB_MAX_PATH_TREE_DEPTH + 1);
  p->treeListCount = 1;
  p->treeLists = z.make<PathNodeTreeList>();
  p->treeLists[0].treeCount = 1;
  p->treeLists[0].trees = p->trees;
  p->treeCount = 0;
  p->trees = nullptr;
  z.addAsset(ASSET_TYPE_AIPATHS, p);
  expectRefused(z.write(options(FFCompression::STORED)), "tree list");
}

template <typename T>
void patch(std::vector<uint8_t>& content, uint64_t at, T value) {
  ASSERT_LE(at + sizeof(T), content.size());
  std::memcpy(&content[at], &value, sizeof(T));
}

// A child link must name a tree node: not raw bytes of the path data, not
// a node of another kind, not the middle of a node.
TEST_F(FFMapRecordsHostile, TreeLinksNamingOtherDataAreRefused) {
  FFZone z("hostile");
  PathData* p = treeChain(z, 2);
  p->bytes20Count = 64;
  p->bytes20 = z.make<uint8_t>(64);
  p->treeCount = 2;
  PathNodeTree* trees = z.make<PathNodeTree>(2);
  trees[0] = p->trees[0];
  trees[1].axis = 0;
  trees[1].children[1] = trees[0].children[1];  // named by offset: loads
  p->trees = trees;
  z.addAsset(ASSET_TYPE_AIPATHS, p);
  const std::vector<uint8_t> file = z.write(options(FFCompression::STORED));
  expectLoads(file, "as written");
  const std::vector<uint8_t> content = z.writer().content();
  // The second tree's link at +0x10 holds an encoded offset into block 3.
  const uint64_t trees1 = [&] {
    for (uint64_t at = 0; at + 24 <= content.size(); ++at) {
      int32_t axis;
      uint64_t link0, link1;
      std::memcpy(&axis, &content[at], 4);
      std::memcpy(&link0, &content[at + 8], 8);
      std::memcpy(&link1, &content[at + 16], 8);
      if (axis == 0 && link0 == 0 && link1 >> 32 == XFILE_BLOCK_LARGE) return at;
    }
    return uint64_t{0};
  }();
  ASSERT_NE(trees1, 0u);
  uint64_t link;
  std::memcpy(&link, &content[trees1 + 16], 8);
  for (int64_t delta : {int64_t{4}, int64_t{-40}, int64_t{-4096}}) {
    SCOPED_TRACE(delta);
    std::vector<uint8_t> bad = content;
    patch<uint64_t>(bad, trees1 + 16, link + static_cast<uint64_t>(delta));
    expectRefused(FF_PackFastFile(bad, "hostile", options(FFCompression::STORED)), "link");
  }
}

// A model's own geometry would lie in the temporary block, freed with the
// load: the engine refuses the zone rather than keep a dangling pointer.
TEST_F(FFMapRecordsHostile, ACollisionModelWhoseGeometryFollowsIsRefused) {
  for (bool ownGeometry : {false, true}) {
    SCOPED_TRACE(ownGeometry);
    FFZone z("hostile");
    ColMap* m = z.make<ColMap>();
    m->name = z.keep("cm_hostile");
    m->geometry = &m->world;
    m->modelCount = 1;
    m->models = z.make<CModel>();
    m->models[0].geometry = ownGeometry ? z.make<CollisionGeometry>() : &m->world;
    z.addAsset(ASSET_TYPE_COL_MAP_SP, m);
    if (ownGeometry)
      expectRefused(z.write(options(FFCompression::STORED)), "own geometry");
    else
      expectLoads(z.write(options(FFCompression::STORED)), "the map's geometry");
  }
}

// The geometry may name only the slot of collision tables: not the slot of
// an image's pixel bytes (which would pass raw bytes, in the temporary
// block at that, for tables full of pointers).
TEST_F(FFMapRecordsHostile, GeometryNamingAnotherKindOfAliasedDataIsRefused) {
  for (bool mapGeometry : {false, true}) {
    SCOPED_TRACE(mapGeometry);
    FFZone z("hostile");
    GfxImage* image = z.makeImage("hostile_image", std::vector<uint8_t>(256, 0xFD));
    z.addAsset(ASSET_TYPE_IMAGE, image);
    ColMap* m = z.make<ColMap>();
    m->name = z.keep("cm_hostile");
    m->geometry = &m->world;
    m->modelCount = 1;
    m->models = z.make<CModel>();
    CollisionGeometry* pixels = reinterpret_cast<CollisionGeometry*>(const_cast<uint8_t*>(image->pixels));
    if (mapGeometry)
      m->geometry = pixels;
    else
      m->models[0].geometry = pixels;
    z.addAsset(ASSET_TYPE_COL_MAP_SP, m);
    expectRefused(z.write(options(FFCompression::STORED)), "pixels");
  }
}

// Every family of the per-map records in one zone.
std::vector<uint8_t> everyFamily(FFZone& z, const FFWriteOptions& o) {
  ColMap* m = z.make<ColMap>();
  m->name = z.keep("cm_flip");
  m->world.planeCount = 2;
  m->world.planes = z.make<CmPlane>(2);
  m->world.leafBrushNodeCount = 1;
  m->world.leafBrushNodes = z.make<CmBrushTreeNode>();
  m->world.leafBrushNodes[0].brushCount = 2;
  m->world.leafBrushNodes[0].data.brushes = z.make<uint16_t>(2);
  m->world.staticModelCount = 1;
  m->world.staticModels = z.make<CmStaticModel>();
  m->world.staticModels[0].model = z.makeModel("flip_model", {"tag_origin"}, nullptr, {});
  m->geometry = &m->world;
  m->nodeCount = 1;
  m->nodes = z.make<CmNode>();
  m->nodes[0].plane = &m->world.planes[1];
  m->modelCount = 1;
  m->models = z.make<CModel>();
  m->models[0].geometry = &m->world;
  m->dynEntCount0 = 2;
  m->dynEntDefs0 = z.make<ColMapModelEntry>(2);
  m->dynEntPoses0 = z.make<uint8_t>(72);
  m->reservedEntityNameCount = 1;
  m->reservedEntityNames = z.make<uint32_t>();
  m->reservedEntityNames[0] = z.scriptString("flip_name");
  MapEnts* e = z.make<MapEnts>();
  e->name = z.keep("flip_ents");
  e->entityStringLength = 4;
  e->entityString = reinterpret_cast<char*>(z.keepBytes({'{', ' ', ' ', '}'}));
  e->triggers.modelCount = 1;
  e->triggers.models = z.make<CmTriggerModel>();
  m->mapEnts = e;
  z.addAsset(ASSET_TYPE_COL_MAP_SP, m);

  PathData* p = treeChain(z, 4);
  p->nodeCount = 1;
  p->nodes = z.make<PathNode>();
  p->nodes[0].names[0] = z.scriptString("flip_node");
  p->nodes[0].linkCount = 1;
  p->nodes[0].links = z.make<uint8_t>(12);
  z.addAsset(ASSET_TYPE_AIPATHS, p);

  ComMap* cm = z.make<ComMap>();
  cm->name = z.keep("flip_com");
  cm->primaryLightCount = 1;
  cm->primaryLights = z.make<ComMapEntry>();
  cm->primaryLights[0].defName = z.keep("flip_light");
  z.addAsset(ASSET_TYPE_COM_MAP, cm);

  GlassMap* g = z.make<GlassMap>();
  g->name = z.keep("flip_glass");
  g->data = z.make<GlassMapData>();
  g->data->entryCount = 1;
  g->data->entries = z.make<GlassMapEntry>();
  g->data->entries[0].valueCount = 1;
  g->data->entries[0].values = z.make<uint16_t>();
  z.addAsset(ASSET_TYPE_GLASS_MAP, g);

  FxMap* f = z.make<FxMap>();
  f->name = z.keep("flip_fx");
  f->data.entryCount = 1;
  f->data.entries = z.make<FxMapEntry>();
  f->data.entries[0].sounds[1] = z.makeSoundName("snd_flip");
  f->data.pieceCount = 2;
  f->data.pieceStates = z.make<uint8_t>(64);
  f->data.pieceWords = z.make<uint32_t>(4);
  z.addAsset(ASSET_TYPE_FX_MAP, f);

  AddonMapEnts* a = z.make<AddonMapEnts>();
  a->name = z.keep("flip_addon");
  a->geometry = z.make<CollisionGeometry>();
  a->modelCount = 1;
  a->models = z.make<CModel>();
  a->models[0].geometry = a->geometry;
  z.addAsset(ASSET_TYPE_ADDON_MAP_ENTS, a);
  return z.write(o);
}

TEST_F(FFMapRecordsHostile, CountsPastTheDataAreRefused) {
  FFZone z("hostile");
  everyFamily(z, options(FFCompression::STORED));
  const std::vector<uint8_t> content = z.writer().content();
  // The entity text's length (the map entities' header follows the
  // collision map's data; its text is "{  }").
  uint64_t lengthAt = 0;
  for (uint64_t at = 8; at + 4 <= content.size(); ++at)
    if (std::memcmp(&content[at], "{  }", 4) == 0) {
      for (uint64_t h = at; h >= 16; --h) {
        int32_t len;
        std::memcpy(&len, &content[h], 4);
        uint64_t text;
        std::memcpy(&text, &content[h - 8], 8);
        if (len == 4 && text == DB_PTR_FOLLOW) {
          lengthAt = h;
          break;
        }
      }
      break;
    }
  ASSERT_NE(lengthAt, 0u);
  for (int32_t len : {int32_t{0x7FFFFFFF}, int32_t{-1}}) {
    SCOPED_TRACE(len);
    std::vector<uint8_t> bad = content;
    patch<int32_t>(bad, lengthAt, len);
    expectRefused(FF_PackFastFile(bad, "hostile", options(FFCompression::STORED)), "entity text");
  }
}

TEST_F(FFMapRecordsHostile, RandomFlipsEndInTheEngineErrorOrAUsableZone) {
  FFSoundNames sounds({"snd_flip"});
  const int32_t zones = DB_GetZoneCount();
  std::mt19937 rng(1812);
  int failures = 0, loads = 0;
  for (FFCompression c : {FFCompression::STORED, FFCompression::BLOCKS_LZ4}) {
    DB_InitBlockInflate();
    FFZone z("hostile");
    const std::vector<uint8_t> file = everyFamily(z, options(c));
    expectLoads(file, "as written");
    loadRandomFlips(file, rng, zones, 150, &failures, &loads);
  }
  EXPECT_GT(failures, 0);
  EXPECT_GT(loads, 0);
}

}  // namespace
