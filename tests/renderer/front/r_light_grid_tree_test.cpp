// The light grid's trees: the bit count, the mask codes, leaf blocks with
// runs of each kind, the tree walk's edge cases, the layer fallback, the
// caches, and the reads of damaged data that must stay inside it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "renderer/back/model/r_light_grid.h"
#include "renderer/front/r_light_grid_tree.h"
#include "support/renderer/light_grid_bits.h"
#include "renderer/front/r_world.h"
#include "test_light_grid.h"
#include "test_world.h"

namespace {

TEST(LightGridBits, CountBelowAndTheReader) {
  struct Case {
    uint32_t mask, position, count;
  };
  const Case cases[] = {{0xFF, 0, 0}, {0xFF, 4, 4}, {0xF0F0F0F0u, 32, 16}, {0xFFFFFFFFu, 31, 31},
                        {0x80000001u, 31, 1}, {0x00010000u, 17, 1}, {0x0000FFFFu, 16, 16}};
  for (const Case& c : cases) EXPECT_EQ(R_CountBitsBelow(c.mask, c.position), c.count) << std::hex << c.mask;
  const uint8_t data[2] = {0xB5, 0x01};  // 1011 0101, 0000 0001
  LightGridBitReader r{data, 2, 0, false};
  EXPECT_EQ(R_BitReaderRead(&r, 3), 0x5u);
  EXPECT_EQ(R_BitReaderRead(&r, 6), 0x36u);  // 10110 from the first byte, then 1
  R_BitReaderAlign(&r);
  EXPECT_EQ(r.bit, 16u);
  EXPECT_FALSE(r.overrun);
  EXPECT_EQ(R_BitReaderRead(&r, 1), 0u);
  EXPECT_TRUE(r.overrun) << "past the data";
}

TEST(LightGridBits, MaskCodes) {
  struct Case {
    bool codeB;
    std::vector<std::pair<uint32_t, uint32_t>> bits;
    uint32_t mask;
    const char* what;
  };
  const Case cases[] = {
      {false, {{1, 1}, {0, 4}, {0, 1}, {0x5, 4}}, 0x0011, "A: pattern 0, selection 0101: slots 0 and 4"},
      {false, {{1, 1}, {0, 4}, {1, 1}, {0x5, 4}}, 0xFFEE, "A: the same inverted"},
      {false, {{0, 1}, {0x1234, 16}}, 0x1234, "A: raw"},
      {false, {{1, 1}, {9, 4}, {0, 1}, {0xF, 4}}, (1u << 1) | (1u << 4) | (1u << 3) | (1u << 6), "A: pattern 9"},
      {true, {{1, 2}}, 0xFFFF, "B: all cells"},
      {true, {{0, 2}, {0x8001, 16}}, 0x8001, "B: raw"},
      {true, {{2, 2}, {4, 4}, {0x3, 4}}, 0x0005, "B: column x = 0, first two"},
      {true, {{3, 2}, {4, 4}, {0x3, 4}}, 0xFFFA, "B: the same complemented"},
  };
  R_InitLightGridMaskTables();
  for (const Case& c : cases) {
    TestBitWriter w;
    for (auto [v, n] : c.bits) w.put(v, n);
    LightGridBitReader r{w.bytes.data(), uint32_t(w.bytes.size()), 0, false};
    EXPECT_EQ(c.codeB ? R_LightGridReadMaskB(&r) : R_LightGridReadMaskA(&r), c.mask) << c.what;
    EXPECT_FALSE(r.overrun) << c.what;
  }
}

// One block of 4 x 4 x 1 cells: a one-level tree whose node holds octant 0.
// Header: entry base 10 and width 4, sub-entry base 2 and width 1; the
// child: two cells (slots 3 and 5) of index 7, then slots 0 and 15 of
// index 2, and every flag bit set.
struct SmallTree {
  std::vector<uint32_t> nodes{0x01000000u};
  std::vector<uint8_t> data;
  LightGridTree tree{};
  explicit SmallTree(uint8_t headerFlags = 1 | 8) {
    TestBitWriter child;
    child.put(4 | 64, 8);  // entry runs, flag mask low
    child.put(1, 2);       // run: listed cells
    child.put(0, 1);       // two of them
    child.put(3, 4);
    child.put(5, 4);
    child.put(7, 4);       // the value
    child.put(1, 1);       // another run
    child.put(3, 2);       // mask code A, one value
    child.put(0, 1);
    child.put(0x8001, 16);
    child.put(2, 4);
    child.put(0, 1);       // the last run
    child.put(1, 2);       // mask code B: every cell
    child.align();
    TestBitWriter leaf;
    leaf.put(headerFlags, 8);
    leaf.put(uint32_t(child.bytes.size()), 7);
    if (headerFlags & 1) {
      leaf.put(10, 8);  // entry base
      leaf.put(3, 3);   // width - 1
    }
    if (headerFlags & 8) {
      leaf.put(2, 4);  // sub-entry base
      leaf.put(0, 2);  // width - 1
    }
    leaf.append(child.bytes);
    data = leaf.bytes;
    tree.majorAxis = 1;
    tree.depth = 0;
    tree.present = 1;
    tree.maximum[0] = tree.maximum[1] = 3;
    tree.entryBits = 8;
    tree.subEntryBits = 4;
    relink();
  }
  void relink() {
    tree.nodes = nodes.data();
    tree.nodeCount = uint32_t(nodes.size());
    tree.data = data.data();
    tree.dataSize = uint32_t(data.size());
  }
};

TEST(LightGridTrees, ABlockOfRunsDecodesIntoItsCells) {
  R_ClearLightGridCaches();
  SmallTree t;
  struct Case {
    uint16_t x, y;
    uint32_t entry;
  };
  // Index i is entry i - 1 + 10; index 0 stays 0.
  const Case cases[] = {{1, 1, 16}, {3, 0, 16}, {0, 0, 11}, {3, 3, 11}, {2, 0, 0}, {0, 3, 0}};
  for (int pass = 0; pass < 2; ++pass)  // the second from the cache
    for (const Case& c : cases) {
      const uint16_t cell[3] = {c.x, c.y, 0};
      LightGridSample s;
      EXPECT_EQ(R_LightGridLookupTree(&t.tree, cell, &s), c.entry != 0) << c.x << "," << c.y;
      EXPECT_EQ(s.entry, c.entry) << c.x << "," << c.y << " pass " << pass;
      EXPECT_EQ(s.subEntry, 0u);
      EXPECT_EQ(s.flags, 1u) << "the low half of the flag mask";
    }
}

TEST(LightGridTrees, EdgesOfTheWalk) {
  R_ClearLightGridCaches();
  SmallTree t;
  LightGridSample s;
  const uint16_t outside[3] = {4, 0, 0};
  s.entry = 99;
  EXPECT_FALSE(R_LightGridLookupTree(&t.tree, outside, &s));
  EXPECT_EQ(s.entry, 0u) << "outside the tree: a zeroed result";
  // An octant the node lacks: a second level whose root lists octant 1 only.
  SmallTree deep;
  deep.nodes = {0x02000001u, 0x01000000u};
  deep.tree.depth = 1;
  deep.tree.maximum[0] = deep.tree.maximum[1] = 15;
  deep.relink();
  // Block x 0 takes octant 0 at the top level (absent); block x 2 octant 1,
  // then the leaf's octant 0.
  const uint16_t absent[3] = {1, 1, 0}, present[3] = {9, 1, 0};
  EXPECT_FALSE(R_LightGridLookupTree(&deep.tree, absent, &s));
  EXPECT_EQ(s.entry, 0u);
  EXPECT_TRUE(R_LightGridLookupTree(&deep.tree, present, &s));
  EXPECT_EQ(s.entry, 16u);
  // A header with no flags: entry width 16, sub-entry width 1; a child of
  // size 0 gives every cell entry 0.
  SmallTree plain(0);
  plain.data = {0x00, 0x00};  // flags 0, child size 0
  plain.relink();
  const uint16_t cell[3] = {1, 1, 0};
  EXPECT_FALSE(R_LightGridLookupTree(&plain.tree, cell, &s));
  LightGridPalettes palettes;
  LightGridBlock block;
  ASSERT_TRUE(R_LightGridDecodeLeafBlock(&plain.tree, 1, 0, 0, &palettes, &block));
  EXPECT_EQ(palettes.entries.width, 16u);
  EXPECT_EQ(palettes.subEntries.width, 1u);
  for (uint32_t e : block.entries) EXPECT_EQ(e, 0u);
}

TEST(LightGridTrees, DamagedDataIsReadOnlyInsideItsArrays) {
  LightGridSample s;
  const uint16_t cell[3] = {1, 1, 0};
  struct Case {
    const char* what;
    void (*damage)(SmallTree&);
  };
  const Case cases[] = {
      {"data cut inside the child block", [](SmallTree& t) { t.data.resize(t.data.size() - 2); }},
      {"a leaf offset past the data", [](SmallTree& t) { t.nodes[0] = 0x01000000u | 4000u; }},
      {"a child index past the nodes",
       [](SmallTree& t) {
         t.nodes = {0x01000005u};
         t.tree.depth = 1;
       }},
      {"an entry width past 32 bits", [](SmallTree& t) { t.tree.entryBits = 40; }},
      {"a child size past the data", [](SmallTree& t) { t.data[1] = 0x7F; }},
  };
  for (const Case& c : cases) {
    R_ClearLightGridCaches();
    SmallTree t;
    c.damage(t);
    t.relink();
    s.entry = 99;
    EXPECT_FALSE(R_LightGridLookupTree(&t.tree, cell, &s)) << c.what;
    EXPECT_EQ(s.entry, 0u) << c.what;
    // Nothing was cached: a sound tree's lookup decodes its own block.
    SmallTree good;
    EXPECT_TRUE(R_LightGridLookupTree(&good.tree, cell, &s)) << c.what;
    EXPECT_EQ(s.entry, 16u) << c.what;
  }
  // A palette index past the header's list: list of three (two bits a
  // cell), a child whose runs name index 3.
  TestBitWriter child;
  child.put(4, 8);
  child.put(0, 2);  // sixteen values
  for (int k = 0; k < 16; ++k) child.put(3, 2);
  child.align();
  TestBitWriter leaf;
  leaf.put(4, 8);  // a list
  leaf.put(uint32_t(child.bytes.size()), 7);
  leaf.put(2, 4);  // three values
  leaf.put(5, 16);
  leaf.put(6, 16);
  leaf.append(child.bytes);
  SmallTree listed;
  listed.data = leaf.bytes;
  listed.relink();
  R_ClearLightGridCaches();
  EXPECT_FALSE(R_LightGridLookupTree(&listed.tree, cell, &s));
}

TEST(LightGridTrees, TheCurrentLayerFallsBackToLayerZero) {
  R_ClearLightGridCaches();
  SmallTree base, layer, empty(0);
  // Layer 1 covers cells 4-7 along x only; layer 2 has a tree of no data.
  layer.tree.minimum[0] = 4;
  layer.tree.maximum[0] = 7;
  empty.data = {0x00, 0x00};
  empty.relink();
  LightGridTree trees[3] = {base.tree, layer.tree, empty.tree};
  const uint16_t inLayer[3] = {5, 1, 0}, inBase[3] = {1, 1, 0};
  LightGridSample s;
  EXPECT_TRUE(R_LightGridLookup(trees, 3, 1, inLayer, &s));
  EXPECT_EQ(s.entry, 16u) << "the layer's own entry";
  EXPECT_FALSE(R_LightGridLookup(trees, 3, 0, inLayer, &s)) << "layer 0 does not cover it";
  EXPECT_TRUE(R_LightGridLookup(trees, 3, 1, inBase, &s));
  EXPECT_EQ(s.entry, 16u) << "outside layer 1: layer 0's";
  EXPECT_TRUE(R_LightGridLookup(trees, 3, 2, inBase, &s));
  EXPECT_EQ(s.entry, 16u) << "layer 2 present but empty there: layer 0's";
  trees[1].present = 0;
  EXPECT_FALSE(R_LightGridLookup(trees, 3, 1, inLayer, &s)) << "an absent layer: layer 0 alone";
  EXPECT_FALSE(R_LightGridLookup(trees, 3, 7, inLayer, &s)) << "a layer past the trees";
}

TEST(LightGridTrees, TheEffectsCacheKeepsOneByteAnEightUnitCell) {
  R_ClearLightGridCaches();
  const float a[3] = {100.0f, 200.0f, 300.0f}, sameCell[3] = {101.0f, 203.0f, 300.5f}, other[3] = {108.5f, 200, 300};
  uint8_t v = 0;
  EXPECT_FALSE(R_FxLightCacheFind(a, &v));
  R_FxLightCacheStore(a, 42);
  ASSERT_TRUE(R_FxLightCacheFind(sameCell, &v));
  EXPECT_EQ(v, 42);
  EXPECT_FALSE(R_FxLightCacheFind(other, &v));
  uint16_t cell[3];
  R_LightGridTreeCellOf(a, cell);
  EXPECT_EQ(cell[0], uint16_t((131072 + 100) >> 5));
  EXPECT_EQ(cell[2], uint16_t((131072 + 300) >> 6));
}

// The world checks of the light grid's trees: a world whose tree could not
// be walked within its tables is refused with the fault named; a world of
// sound trees (or none) passes, and its cells read back what was written.
TEST(LightGridTrees, TheWorldChecksRefuseDamagedTrees) {
  std::vector<TestLightGridCell> cells;
  for (uint16_t x = 100; x < 110; ++x)
    for (uint16_t z = 7; z < 9; ++z) cells.push_back(TestLightGridCell{x, 40, z, uint32_t(x * 3 + z), uint16_t(z), 1});
  TestLightGridTree encoded;
  TestLightGrid_Encode(cells, 3, &encoded);
  struct Case {
    const char* name;
    void (*damage)(LightGridTree& t);
    const char* message;  // null: the world passes
  };
  const Case cases[] = {
      {"sound", [](LightGridTree&) {}, nullptr},
      {"absent", [](LightGridTree& t) { t = LightGridTree{}; }, nullptr},
      {"no nodes", [](LightGridTree& t) { t.nodes = nullptr; }, "has no nodes"},
      {"major axis 0", [](LightGridTree& t) { t.majorAxis = 0; }, "major axis 0"},
      {"major axis 4", [](LightGridTree& t) { t.majorAxis = 4; }, "major axis 4"},
      {"depth 16", [](LightGridTree& t) { t.depth = 16; }, "depth 16"},
      {"33-bit entries", [](LightGridTree& t) { t.entryBits = 33; }, "values of 33 bits"},
      {"33-bit sub-entries", [](LightGridTree& t) { t.subEntryBits = 33; }, "values of 33 bits"},
      {"bounds out of order", [](LightGridTree& t) { t.minimum[2] = t.maximum[2] + 1; }, "out of order on axis 2"},
  };
  for (const Case& c : cases) {
    TestWorld world;
    for (uint32_t layer = 0; layer < R_WORLD_LIGHT_GRID_LAYERS; ++layer) {
      world.front()->lightGridTrees[layer] = encoded.tree;
      if (layer == 1) c.damage(world.front()->lightGridTrees[layer]);
    }
    char error[200] = "";
    const bool ok = R_CheckWorld(world.front(), error, sizeof(error));
    if (!c.message) {
      EXPECT_TRUE(ok) << c.name << ": " << error;
      continue;
    }
    EXPECT_FALSE(ok) << c.name;
    EXPECT_NE(std::string(error).find("light grid layer 1"), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(std::string(error).find(c.message), std::string::npos) << c.name << ": " << error;
  }
  // The written cells read back; their neighbours in the bounds have none.
  R_ClearLightGridCaches();
  for (uint16_t x = 99; x <= 110; ++x)
    for (uint16_t z = 6; z <= 9; ++z) {
      const uint16_t cell[3] = {x, 40, z};
      LightGridSample s{};
      const bool inside = x >= 100 && x < 110 && z >= 7 && z < 9;
      EXPECT_EQ(R_LightGridLookupTree(&encoded.tree, cell, &s), inside) << x << " " << z;
      EXPECT_EQ(s.entry, inside ? uint32_t(x * 3 + z) : 0u) << x << " " << z;
      if (inside) {
        EXPECT_EQ(s.subEntry, z);
        EXPECT_EQ(s.flags, 1);
      }
    }
}


// The grid's coefficient blocks are checked against their data: a block
// that starts or ends past it, a missing offset table or too many entries
// refuse the world with the entry named.
TEST(LightGridTrees, TheWorldChecksRefuseEntryBlocksPastTheirData) {
  std::vector<uint32_t> offsets;
  std::vector<uint8_t> data;
  TestLightGrid_EncodeEntries(4, &offsets, &data);
  struct Case {
    const char* name;
    uint32_t count;
    int32_t offsetOfLast;  // -1: as encoded
    uint32_t size;
    bool offsets;
    const char* message;  // null: the world passes
  };
  const uint32_t whole = uint32_t(data.size());
  const Case cases[] = {
      {"sound", 4, -1, whole, true, nullptr},
      {"none", 0, -1, 0, false, nullptr},
      {"last block cut short", 4, -1, whole - 2, true, "entry 3 has a coefficient block past"},
      {"offset at the end", 4, int32_t(whole), whole, true, "entry 3 has a coefficient block past"},
      {"offset far past", 4, 0x7FFFFFFF, whole, true, "entry 3 has a coefficient block past"},
      {"one header byte left", 4, int32_t(whole - 1), whole, true, "entry 3 has a coefficient block past"},
      {"no offsets", 4, -1, whole, false, "no offsets for 4 entries"},
      {"too many", R_MAX_LIGHT_GRID_ENTRIES + 1, -1, whole, false, "entries (at most"},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> table = offsets;
    if (c.offsetOfLast >= 0) table[3] = uint32_t(c.offsetOfLast);
    TestWorld world;
    GfxWorldFront* w = world.front();
    w->gridShThresholds = TEST_LIGHT_GRID_SH_THRESHOLDS;
    w->gridEntryCount = c.count;
    w->gridEntryOffsets = c.offsets ? table.data() : nullptr;
    w->gridEntryData = data.data();
    w->gridEntryDataSize = c.size;
    char error[200] = "";
    const bool ok = R_CheckWorld(w, error, sizeof(error));
    if (!c.message) {
      EXPECT_TRUE(ok) << c.name << ": " << error;
      continue;
    }
    EXPECT_FALSE(ok) << c.name;
    EXPECT_NE(std::string(error).find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
