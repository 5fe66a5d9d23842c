/*
 * Turns a table of grid cells into the packed octree that the renderer's light-grid reader walks,
 * and makes lighting entries to go with it. Encoding first gathers the cells into 4 x 4 blocks in
 * a map, then Builder recurses from the root, appending node words and leaf bytes to the output's
 * two vectors. Only when both have stopped growing does link store their addresses in the tree.
 * The entry functions are deterministic, so a test can compute the expected coefficients again,
 * and the search for the largest entry goes through the renderer's own lookup.
 */
#include "test_light_grid.h"
#include "light_grid_bits.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace {

using BitWriter = TestBitWriter;

constexpr uint32_t VALUE_BITS = 16;
constexpr uint32_t WIDTH_BITS = 4;  // the bits of a width - 1 below 16

// Interleaves the low two bits of x and y, x first: (3, 1) gives 1 + 2 + 4 = 7.
uint32_t mortonSlot(uint32_t x, uint32_t y) {
  return (x & 1) | ((y & 1) << 1) | (((x >> 1) & 1) << 2) | (((y >> 1) & 1) << 3);
}

// One 4 x 4 layer of cells, indexed by mortonSlot. Flag bit 0 of slot s is mask bit s, and flag
// bit 1 is mask bit s + 16. Slots that no cell fills stay zero.
struct Block {
  uint32_t entries[16] = {};
  uint32_t subEntries[16] = {};
  uint32_t flagMask = 0;
};
using BlockKey = std::tuple<uint32_t, uint32_t, uint32_t>;  // bx, by, z'

// The size is the same for any block: 560 bits, or 70 bytes, which fits the 7-bit size field in
// the leaf header.
std::vector<uint8_t> childBlock(const Block& b) {
  BitWriter w;
  w.put(4 | 32 | 64 | 128, 8);  // entry runs, sub-entry runs, both masks
  w.put(0, 2);                  // a run of sixteen own values
  for (uint32_t v : b.entries) w.put(v, VALUE_BITS);
  w.put(0, 2);
  for (uint32_t v : b.subEntries) w.put(v, VALUE_BITS);
  w.put(0, 2);
  w.put(b.flagMask & 0xFFFF, 16);
  w.put(0, 2);
  w.put(b.flagMask >> 16, 16);
  w.align();
  return w.bytes;
}

struct Builder {
  const std::map<BlockKey, Block>& blocks;
  TestLightGridTree* out;

  // Tells whether a block lies in the cube of this size, upper bounds excluded. Units are blocks
  // in x and y but single cells in z.
  bool any(uint32_t x0, uint32_t y0, uint32_t z0, uint32_t size) const {
    for (const auto& [key, block] : blocks) {
      const auto [x, y, z] = key;
      if (x >= x0 && x < x0 + size && y >= y0 && y < y0 + size && z >= z0 && z < z0 + size) return true;
    }
    return false;
  }

  // Fills the node already reserved at this index. bit is the side of one octant, so the node
  // spans 2 * bit from its origin. The word holds the child mask in its top 8 bits and, below, the
  // first child's index or, for a leaf, a byte offset into data; both must stay under 2^24.
  void fill(uint32_t node, uint32_t bit, uint32_t x0, uint32_t y0, uint32_t z0) {
    uint32_t mask = 0;
    for (uint32_t o = 0; o < 8; ++o)
      if (any(x0 + ((o & 1) ? bit : 0), y0 + ((o & 2) ? bit : 0), z0 + ((o & 4) ? bit : 0), bit)) mask |= 1u << o;
    if (bit == 1) {
      // A leaf: its header (entry base 1 and width 16, sub-entry base 1
      // and width 16), the children's sizes, then the children.
      BitWriter w;
      std::vector<std::vector<uint8_t>> children;
      // Octant order matters: sizes and blocks are stored only for set mask bits, in that order.
      // An octant here is a single block, so a set bit means at() finds its key.
      for (uint32_t o = 0; o < 8; ++o)
        if (mask & (1u << o)) children.push_back(childBlock(blocks.at({x0 + (o & 1), y0 + ((o >> 1) & 1), z0 + ((o >> 2) & 1)})));
      w.put(1 | 8, 8);
      for (const auto& c : children) w.put(uint32_t(c.size()), 7);
      w.put(1, VALUE_BITS);
      w.put(VALUE_BITS - 1, WIDTH_BITS);
      w.put(1, VALUE_BITS);
      w.put(VALUE_BITS - 1, WIDTH_BITS);
      w.align();
      // This bypasses the writer's bit count, so nothing may be put into w afterwards.
      for (const auto& c : children) w.bytes.insert(w.bytes.end(), c.begin(), c.end());
      out->nodes[node] = (mask << 24) | uint32_t(out->data.size());
      out->data.insert(out->data.end(), w.bytes.begin(), w.bytes.end());
      return;
    }
    const uint32_t first = uint32_t(out->nodes.size());
    out->nodes[node] = (mask << 24) | first;
    // Siblings must be adjacent, so all their slots are reserved before the recursion appends
    // deeper nodes. With octants 1 and 4 set, they land at first and first + 1.
    out->nodes.resize(out->nodes.size() + size_t(__builtin_popcount(mask)));
    uint32_t k = 0;
    const uint32_t half = bit >> 1;
    for (uint32_t o = 0; o < 8; ++o)
      if (mask & (1u << o))
        fill(first + k++, half, x0 + ((o & 1) ? bit : 0), y0 + ((o & 2) ? bit : 0), z0 + ((o & 4) ? bit : 0));
  }
};

}  // namespace

void TestLightGridTree::link() {
  tree.nodes = nodes.empty() ? nullptr : nodes.data();
  tree.nodeCount = uint32_t(nodes.size());
  tree.data = data.empty() ? nullptr : data.data();
  tree.dataSize = uint32_t(data.size());
}

// majorAxis is only recorded; blocks group x and y by fours and take one z layer each, whatever
// its value.
void TestLightGrid_Encode(const std::vector<TestLightGridCell>& cells, uint8_t majorAxis, TestLightGridTree* out) {
  *out = TestLightGridTree{};
  if (cells.empty()) {
    out->link();
    return;
  }
  LightGridTree& t = out->tree;
  t.majorAxis = majorAxis;
  t.entryBits = VALUE_BITS;
  t.subEntryBits = VALUE_BITS;
  for (int32_t k = 0; k < 3; ++k) {
    t.minimum[k] = 0x7FFFFFFF;
    t.maximum[k] = -1;
  }
  for (const TestLightGridCell& c : cells) {
    const int32_t v[3] = {c.x, c.y, c.z};
    for (int32_t k = 0; k < 3; ++k) {
      t.minimum[k] = std::min(t.minimum[k], v[k]);
      t.maximum[k] = std::max(t.maximum[k], v[k]);
    }
  }
  // Blocks start at multiples of 4 so that a cell's slot (taken from its
  // own coordinates) is its place in its block.
  t.minimum[0] &= ~3;
  t.minimum[1] &= ~3;
  std::map<BlockKey, Block> blocks;
  for (const TestLightGridCell& c : cells) {
    // With a smallest x of 6 rounded down to 4, a cell at x = 9 falls in block (9 - 4) >> 2 = 1,
    // column 9 & 3 = 1.
    const BlockKey key{uint32_t(c.x - t.minimum[0]) >> 2, uint32_t(c.y - t.minimum[1]) >> 2,
                       uint32_t(c.z - t.minimum[2])};
    Block& b = blocks[key];
    const uint32_t slot = mortonSlot(c.x & 3, c.y & 3);
    b.entries[slot] = c.entry;
    b.subEntries[slot] = c.subEntry;
    // Clears both flags first, so a repeated cell leaves nothing of the earlier one behind.
    b.flagMask &= ~((1u << slot) | (1u << (slot + 16)));
    if (c.flags & 1) b.flagMask |= 1u << slot;
    if (c.flags & 2) b.flagMask |= 1u << (slot + 16);
  }
  uint32_t extent = 0;
  for (const auto& [key, block] : blocks)
    extent = std::max({extent, std::get<0>(key), std::get<1>(key), std::get<2>(key)});
  // Finds the smallest depth whose root spans every block index. An extent of 5 gives depth 2, a
  // root of 8 blocks a side; an extent of 0 gives depth 0, where the root is itself a leaf.
  uint32_t depth = 0;
  while ((extent >> (depth + 1)) != 0) ++depth;
  t.depth = uint8_t(depth);
  t.present = 1;
  // fill writes to an existing node, so the root needs its place first.
  out->nodes.resize(1);
  Builder{blocks, out}.fill(0, 1u << depth, 0, 0, 0);
  out->link();
}

ShCoefficients TestLightGrid_EntryCoefficients(uint32_t entry) {
  ShCoefficients c{};
  const float reach[3] = {0.75f, 6.0f, 40.0f};  // below 1, up to 8, above 8
  for (int32_t k = 0; k < R_SH_COEFFS; ++k)
    for (int32_t j = 0; j < 3; ++j) {
      const float t = float((entry * 13u + uint32_t(k) * 7u + uint32_t(j) * 3u) % 31u) / 30.0f;  // 0 .. 1
      // The first coefficient stays positive, and the others run from -reach / 2 to reach / 2.
      // Entry 1, k = 0, j = 1 gives t = 16 / 30 and 6 * 0.65 = 3.9. The pattern repeats every 31
      // entries, so entries 0 and 31 look alike.
      c.c[k][j] = k == 0 ? reach[j] * (0.25f + 0.75f * t) : reach[j] * (t - 0.5f);
    }
  return c;
}

void TestLightGrid_EncodeEntries(uint32_t count, std::vector<uint32_t>* offsets, std::vector<uint8_t>* data) {
  offsets->clear();
  data->clear();
  for (uint32_t e = 0; e < count; ++e) {
    uint8_t block[R_SH_MAX_BLOCK_BYTES] = {};
    const size_t n = R_EncodeShBlock(TEST_LIGHT_GRID_SH_THRESHOLDS, TestLightGrid_EntryCoefficients(e), block);
    // Blocks vary in length, so the offset is taken before the block is appended.
    offsets->push_back(uint32_t(data->size()));
    data->insert(data->end(), block, block + n);
  }
}

uint32_t TestLightGrid_LargestEntry(const LightGridTree& tree) {
  if (!tree.present) return 0;
  uint64_t cells = 1;
  // Widened before subtracting, so that bounds far apart cannot overflow 32 bits.
  for (int32_t k = 0; k < 3; ++k) cells *= uint64_t(int64_t(tree.maximum[k]) - tree.minimum[k] + 1);
  // Bounds of 256 x 256 x 64 cells are exactly 2^22 and are still searched.
  if (cells > (uint64_t{1} << 22)) return 0;
  uint32_t largest = 0;
  for (int32_t z = tree.minimum[2]; z <= tree.maximum[2]; ++z)
    for (int32_t y = tree.minimum[1]; y <= tree.maximum[1]; ++y)
      for (int32_t x = tree.minimum[0]; x <= tree.maximum[0]; ++x) {
        const uint16_t cell[3] = {uint16_t(x), uint16_t(y), uint16_t(z)};
        LightGridSample sample{};
        // Cells within the bounds for which the lookup fails are passed over.
        if (R_LightGridLookupTree(&tree, cell, &sample)) largest = std::max(largest, sample.entry);
      }
  // The lookups filled the shared block cache with this tree's blocks.
  R_ClearLightGridCaches();
  return largest;
}
