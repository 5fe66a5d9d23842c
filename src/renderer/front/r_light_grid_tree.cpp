// The light grid's trees, leaf blocks and caches.
#include "renderer/front/r_light_grid_tree.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

constexpr float GRID_HALF_RANGE = 131072.0f;
// Leaf offsets have 24 bits, so no real one can equal this marker.
constexpr uint32_t NO_OCTANT_DATA = 0xFFFFFFFFu;

constexpr uint8_t MORTON[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
constexpr uint8_t PATTERNS[16][4] = {
    {0, 1, 4, 5},   {2, 3, 6, 7},   {8, 9, 12, 13}, {10, 11, 14, 15}, {0, 2, 8, 10}, {1, 3, 9, 11},
    {4, 6, 12, 14}, {5, 7, 13, 15}, {0, 1, 2, 3},   {1, 4, 3, 6},     {4, 5, 6, 7},  {2, 3, 8, 9},
    {6, 7, 12, 13}, {8, 9, 10, 11}, {9, 12, 11, 14}, {12, 13, 14, 15}};

// Per byte value: its set bits' count and positions, ascending.
struct MaskTables {
  uint8_t count[256];
  uint8_t positions[256][8];
  std::atomic<bool> built{false};
};
MaskTables g_masks;

// One decoded 4 by 4 block with its full key. Trees share the cache, so the key includes the
// tree's address. It does not cover the tree's contents: new data behind the same address needs
// R_ClearLightGridCaches.
struct BlockRecord {
  const LightGridTree* tree;  // the layer the block belongs to
  uint16_t x, y, z;
  uint16_t maskLow, maskHigh;
  uint32_t entries[R_LIGHT_GRID_BLOCK_CELLS];
  uint16_t subEntries[R_LIGHT_GRID_BLOCK_CELLS];
  uint8_t axis;
  uint8_t valid;
};
struct BlockEntry {
  std::atomic<uint32_t> lock{0};
  BlockRecord record{};
};
struct FxEntry {
  std::atomic<uint32_t> lock{0};
  uint16_t x = 0, y = 0, z = 0;
  uint8_t value = 0;
  uint8_t valid = 0;
};
BlockEntry g_blocks[R_LIGHT_GRID_CACHE_ENTRIES];
FxEntry g_fx[R_LIGHT_GRID_CACHE_ENTRIES];

constexpr uint32_t LOCK_FREE = 0, LOCK_READ = 1, LOCK_WRITE = 2;
// One attempt, no waiting. Both lock values exclude everyone else, so two readers also shut each
// other out. A caller that fails treats the entry as a miss or skips its store, which costs time
// but not correctness. Acquire pairs with the release below, so the holder sees the complete
// record written before.
bool take(std::atomic<uint32_t>& lock, uint32_t as) {
  uint32_t expected = LOCK_FREE;
  return lock.compare_exchange_strong(expected, as, std::memory_order_acquire, std::memory_order_relaxed);
}
void release(std::atomic<uint32_t>& lock) { lock.exchange(LOCK_FREE, std::memory_order_release); }

// Bits needed for v - 1, at least 1; 0 for 0.
uint32_t widthFor(uint32_t v) {
  if (v == 0) return 0;
  const uint32_t top = v - 1;
  // The count of leading zeros is undefined for 0, so a top of 0 is handled apart. Examples: 1 and
  // 2 need 1 bit, 3 needs 2, 16 needs 4 and 32 needs 5.
  return top == 0 ? 1 : 32 - uint32_t(__builtin_clz(top));
}

// Index 0 is reserved for the value 0, so real values count from 1: with base 100, index 1 is 100
// and index 3 is 102.
uint32_t resolved(const LightGridPalette& p, uint32_t i) { return i == 0 ? 0 : p.base - 1 + i; }

// A header palette: flags name its base, default and list. False when a
// width passes 32 bits or the default lies past the list.
bool readPalette(LightGridBitReader* r, uint32_t valueBits, uint8_t flags, uint8_t baseFlag, uint8_t defaultFlag,
                 uint8_t listFlag, uint32_t plainWidth, LightGridPalette* p) {
  *p = LightGridPalette{};
  // Fields must be read in the order they are stored: base, width, default, list. The width is
  // stored less one: for 20 value bits it takes 5 bits and yields 1 to 32. Running out of data is
  // not reported here, so the caller has to test r.overrun.
  if (flags & baseFlag) {
    if (valueBits > 32) return false;
    p->base = R_BitReaderRead(r, valueBits);
    p->width = R_BitReaderRead(r, widthFor(valueBits)) + 1;
  } else {
    p->width = plainWidth;
  }
  if (p->width > 32) return false;
  if (flags & defaultFlag) p->defaultIndex = R_BitReaderRead(r, p->width);
  if (flags & listFlag) {
    p->listCount = R_BitReaderRead(r, 4) + 1;
    p->listBits = widthFor(p->listCount);
    // Place 0 always means 0 and is not stored. A stored count of 2 makes a list of 3 with 2-bit
    // indices, and just two values follow.
    p->resolvedList[0] = 0;
    for (uint32_t i = 1; i < p->listCount; ++i) p->resolvedList[i] = resolved(*p, R_BitReaderRead(r, p->width));
    // With a list, the default is a place in it and no longer an offset from the base, so it must
    // be below the count.
    if (p->defaultIndex >= p->listCount) return false;
    p->resolvedDefault = p->resolvedList[p->defaultIndex];
  } else {
    p->resolvedDefault = resolved(*p, p->defaultIndex);
  }
  return true;
}

// One channel of a child block: offset and width, default index, runs.
struct ChildChannel {
  // Kept one too high: 0 counts from zero, and n counts from the palette's base + n - 1.
  uint32_t offset;
  uint32_t width;
  uint32_t defaultIndex;
  uint32_t cells[R_LIGHT_GRID_BLOCK_CELLS];
};

// Type 0 gives all 16 cells their own values, and type 2 does so for the masked cells; both end
// the channel. Type 1 gives one value to 2 or 3 slots, type 3 gives one to the masked cells, and a
// bit then tells whether another run follows. Cells no run names keep the default filled in by the
// caller, and a later run overwrites an earlier one.
bool readRuns(LightGridBitReader* r, uint32_t width, uint32_t* cells) {
  for (int32_t guard = 0; guard < 64; ++guard) {
    const uint32_t type = R_BitReaderRead(r, 2);
    if (type == 0) {
      for (uint32_t s = 0; s < 16; ++s) cells[s] = R_BitReaderRead(r, width);
      return !r->overrun;
    }
    if (type == 1) {
      const uint32_t count = R_BitReaderRead(r, 1) + 2;
      uint32_t slots[3];
      for (uint32_t k = 0; k < count; ++k) slots[k] = R_BitReaderRead(r, 4);
      const uint32_t value = R_BitReaderRead(r, width);
      for (uint32_t k = 0; k < count; ++k) cells[slots[k]] = value;
    } else {
      const uint32_t mask = R_LightGridReadMaskA(r);
      if (type == 2) {
        for (uint32_t s = 0; s < 16; ++s)
          if (mask & (1u << s)) cells[s] = R_BitReaderRead(r, width);
        return !r->overrun;
      }
      const uint32_t value = R_BitReaderRead(r, width);
      for (uint32_t s = 0; s < 16; ++s)
        if (mask & (1u << s)) cells[s] = value;
    }
    if (r->overrun) return false;
    if (R_BitReaderRead(r, 1) == 0) return !r->overrun;
  }
  // More runs than cells can use: damaged data.
  return false;
}

bool readChildChannel(LightGridBitReader* r, const LightGridPalette& p, uint8_t flags, uint8_t ownFlag,
                      uint8_t defaultFlag, uint8_t runsFlag, ChildChannel* c) {
  // The child's own offset and width win over the palette's list, and the list wins over the plain
  // palette width.
  if (flags & ownFlag) {
    c->offset = R_BitReaderRead(r, p.width);
    c->width = R_BitReaderRead(r, widthFor(p.width)) + 1;
  } else if (p.listCount) {
    c->offset = 1;
    c->width = p.listBits;
  } else {
    c->offset = p.base != 0 ? 1 : 0;
    c->width = p.width;
  }
  if (c->width > 32) return false;
  if (flags & defaultFlag) {
    c->defaultIndex = R_BitReaderRead(r, c->width);
  } else if (p.listCount) {
    c->defaultIndex = p.defaultIndex;
  } else if (p.resolvedDefault != 0) {
    const uint32_t o = c->offset == 0 ? 0 : c->offset - 1 + p.base;
    // Turns the default value back into an index that resolveChannel maps to it. With base 100,
    // child offset 2 and default 102, counting starts at 101, so the index is 2, and 2 - 1 + 101
    // is 102 again.
    c->defaultIndex = p.resolvedDefault - o + 1;
  } else {
    c->defaultIndex = 0;
  }
  // Must come before the runs, which write only the cells they name.
  for (uint32_t& v : c->cells) v = c->defaultIndex;
  if (flags & runsFlag) return readRuns(r, c->width, c->cells);
  return true;
}

// Indices into values: through the palette's list when the child's width
// is the list's, else counted from the child's offset. False for an index
// past the list.
bool resolveChannel(const LightGridPalette& p, const ChildChannel& c, uint32_t* out) {
  // A child with a width of its own still uses the list if that width can hold a list index: with
  // 3 list bits, a width of 5 goes through the list and a width of 2 counts from the offset.
  const bool list = p.listBits != 0 && p.listBits <= c.width;
  const uint32_t o = c.offset == 0 ? 0 : c.offset - 1 + p.base;
  for (uint32_t s = 0; s < 16; ++s) {
    const uint32_t i = c.cells[s];
    if (list) {
      // A list of 5 needs 3 bits, which can also express 5 to 7; such indices would read past the
      // list's entries.
      if (i >= p.listCount) return false;
      out[s] = p.resolvedList[i];
    } else {
      out[s] = i == 0 ? 0 : i - 1 + o;
    }
  }
  return true;
}

// Each select bit picks one of the four slots in the pattern's row: code 0 with select 5 takes the
// first and third, slots 0 and 4, which is mask 0x11. The code must be below 16, as a 4-bit read
// ensures.
uint32_t patternMask(uint32_t code, uint32_t select) {
  uint32_t m = 0;
  for (uint32_t j = 0; j < 4; ++j)
    if (select & (1u << j)) m |= 1u << PATTERNS[code][j];
  return m;
}

// Different blocks may share an entry, so a hit must compare the whole key. Bits shifted out here
// only affect how the blocks spread.
uint32_t blockHash(uint32_t a, uint32_t b, uint32_t c) { return (a ^ (b << 11) ^ (c << 22)) % R_LIGHT_GRID_CACHE_ENTRIES; }

}  // namespace

// Cells are 32 units wide in x and y and 64 high in z, counted from the low corner of the range:
// coordinate 0 gives 4096 in x and 2048 in z. Points outside are clamped to the edge, so the
// largest result, 8192, fits 16 bits.
void R_LightGridTreeCellOf(const float* point, uint16_t* out) {
  for (int32_t k = 0; k < 3; ++k) {
    const float v = std::clamp(point[k], -GRID_HALF_RANGE, GRID_HALF_RANGE) + GRID_HALF_RANGE;
    const uint32_t c = uint32_t(std::floor(v));
    out[k] = uint16_t(c >> (k == 2 ? 6 : 5));
  }
}

// Lowest bit first: from the byte 0xB4, a read of 3 bits gives 4 and the next 5 bits give 22. Past
// the end it returns the bits found so far and sets overrun, which stays set, so decoders can read
// several fields and test once. A width over 32 also sets it, and a width of 0 returns 0 without
// moving.
uint32_t R_BitReaderRead(LightGridBitReader* r, uint32_t n) {
  uint32_t value = 0;
  for (uint32_t k = 0; k < n && k < 32; ++k) {
    const uint32_t byte = r->bit >> 3;
    if (byte >= r->size) {
      r->overrun = true;
      return value;
    }
    value |= uint32_t((r->data[byte] >> (r->bit & 7)) & 1u) << k;
    ++r->bit;
  }
  if (n > 32) r->overrun = true;
  return value;
}

void R_BitReaderReadArray(LightGridBitReader* r, uint32_t n, uint32_t count, uint32_t* out) {
  for (uint32_t i = 0; i < count; ++i) out[i] = R_BitReaderRead(r, n);
}

// Moves to the next byte boundary, or stays if already on one: bit 13 becomes 16, and 16 stays 16.
void R_BitReaderAlign(LightGridBitReader* r) { r->bit = (r->bit + 7) & ~7u; }

uint32_t R_CountBitsBelow(uint32_t mask, uint32_t position) {
  // A shift by 32 is undefined, so positions from 32 up take the whole mask.
  const uint32_t below = position >= 32 ? mask : mask & ((1u << position) - 1u);
  // Multiply-and-modulo counts of each 16-bit half (12 bits at a time).
  auto count12 = [](uint64_t v) { return uint32_t(((v * 0x1001001001001ull) & 0x84210842108421ull) % 0x1F); };
  // The multiplication lays out copies of the 12 bits so that the mask keeps each bit once, at
  // places 5 apart. As 32 leaves 1 modulo 31, the remainder is their sum, and 12 at most stays
  // below 31. The upper 4 bits of a half go through a second call.
  auto count16 = [&](uint32_t h) { return count12(h & 0xFFF) + count12(h >> 12); };
  return count16(below & 0xFFFF) + count16(below >> 16);
}

void R_InitLightGridMaskTables() {
  if (g_masks.built.load(std::memory_order_acquire)) return;
  for (uint32_t v = 0; v < 256; ++v) {
    uint8_t n = 0;
    for (uint8_t b = 0; b < 8; ++b)
      if (v & (1u << b)) g_masks.positions[v][n++] = b;
    g_masks.count[v] = n;
  }
  // Set last, with release, so a thread that sees the flag also sees filled tables. It does not
  // keep two first callers apart: the first call has to finish before another thread makes one.
  g_masks.built.store(true, std::memory_order_release);
}

uint32_t R_LightGridSlot(uint32_t x, uint32_t y) { return MORTON[(x & 3) + 4 * (y & 3)]; }

// A leading bit chooses between 16 plain bits and a pattern of 9 bits: code, invert, select. The
// reads must stay in that order.
uint32_t R_LightGridReadMaskA(LightGridBitReader* r) {
  if (R_BitReaderRead(r, 1) == 0) return R_BitReaderRead(r, 16);
  const uint32_t code = R_BitReaderRead(r, 4);
  const uint32_t invert = R_BitReaderRead(r, 1);
  const uint32_t m = patternMask(code, R_BitReaderRead(r, 4));
  return invert ? ~m & 0xFFFFu : m;
}

uint32_t R_LightGridReadMaskB(LightGridBitReader* r) {
  switch (R_BitReaderRead(r, 2)) {
    case 0:
      return R_BitReaderRead(r, 16);
    case 1:
      return 0xFFFFu;
    case 2: {
      // Read in its own statement because C++ leaves the order of argument evaluation open, and
      // the code comes before the select bits in the stream.
      const uint32_t code = R_BitReaderRead(r, 4);
      return patternMask(code, R_BitReaderRead(r, 4));
    }
    default: {
      const uint32_t code = R_BitReaderRead(r, 4);
      return ~patternMask(code, R_BitReaderRead(r, 4)) & 0xFFFFu;
    }
  }
}

// Reads the leaf's shared header (flags, child sizes, both palettes), skips to the octant's child
// block and decodes its 16 cells against the palettes. The cells are filled only at the very end,
// so on failure they are all zero, while the palettes may be partly filled.
bool R_LightGridDecodeLeafBlock(const LightGridTree* t, uint32_t childMask, uint32_t octant, uint32_t leafOffset,
                                LightGridPalettes* palettes, LightGridBlock* cells) {
  *cells = LightGridBlock{};
  *palettes = LightGridPalettes{};
  if (!t->data || leafOffset >= t->dataSize || octant > 7) return false;
  LightGridBitReader r{t->data + leafOffset, t->dataSize - leafOffset, 0, false};
  const uint8_t flags = uint8_t(R_BitReaderRead(&r, 8));
  uint32_t sizes[8] = {};
  for (uint32_t o = 0; o < 8; ++o)
    if (childMask & (1u << o)) sizes[o] = R_BitReaderRead(&r, 7);
  if (!readPalette(&r, t->entryBits, flags, 1, 2, 4, 16, &palettes->entries) ||
      !readPalette(&r, t->subEntryBits, flags, 8, 16, 32, 1, &palettes->subEntries) || r.overrun)
    return false;
  R_BitReaderAlign(&r);
  uint32_t at = r.bit >> 3;
  // Child blocks follow the header in octant order, and absent ones have size 0: with sizes 10, 0
  // and 20, octant 2 starts 10 bytes in.
  for (uint32_t o = 0; o < octant; ++o) at += sizes[o];
  const uint32_t size = sizes[octant];
  // The first test keeps the subtraction in the second from wrapping.
  if (at > r.size || size > r.size - at) return false;
  // The child block is read within its own bytes.
  LightGridBitReader c{r.data + at, size, 0, false};
  // A size of 0 is valid: no flag is set, nothing is read, and all cells take the palettes'
  // defaults.
  const uint8_t childFlags = size ? uint8_t(R_BitReaderRead(&c, 8)) : 0;
  ChildChannel entries{}, subEntries{};
  if (!readChildChannel(&c, palettes->entries, childFlags, 1, 2, 4, &entries) ||
      !readChildChannel(&c, palettes->subEntries, childFlags, 8, 16, 32, &subEntries))
    return false;
  uint32_t mask = 0;
  // Bit s of the low half and bit s of the high half are the two flags of slot s. A half without
  // its mask stays 0.
  if (childFlags & 64) mask |= R_LightGridReadMaskB(&c);
  if (childFlags & 128) mask |= R_LightGridReadMaskB(&c) << 16;
  if (c.overrun) return false;
  uint32_t values[16], subValues[16];
  if (!resolveChannel(palettes->entries, entries, values) ||
      !resolveChannel(palettes->subEntries, subEntries, subValues))
    return false;
  std::copy(values, values + 16, cells->entries);
  for (uint32_t s = 0; s < 16; ++s) cells->subEntries[s] = uint16_t(subValues[s]);
  cells->flagMask = mask;
  return true;
}

// Tries the cache, then walks the tree and decodes the block. The result tells whether the entry
// is non-zero, so the sub-entry and flags may be filled even when it is false.
bool R_LightGridLookupTree(const LightGridTree* t, const uint16_t* cell, LightGridSample* out) {
  *out = LightGridSample{};
  if (!t || !t->present || !t->nodes || t->nodeCount == 0) return false;
  for (int32_t k = 0; k < 3; ++k)
    if (int32_t(cell[k]) < t->minimum[k] || int32_t(cell[k]) > t->maximum[k]) return false;
  // A block spans 4 by 4 cells in x and y and one in z. It is counted from the tree's minimum, but
  // the slot uses the cell's absolute low bits, so the two agree only when the minimum x and y are
  // multiples of 4.
  const int32_t bx = (int32_t(cell[0]) - t->minimum[0]) >> 2;
  const int32_t by = (int32_t(cell[1]) - t->minimum[1]) >> 2;
  const int32_t bz = int32_t(cell[2]) - t->minimum[2];
  const uint32_t slot = R_LightGridSlot(cell[0] & 3, cell[1] & 3);
  uint32_t a, b, c;
  // The axis only changes the order of coordinates in the hash, and so the cache entry used; the
  // walk below does not depend on it.
  if (t->majorAxis == 1) {
    a = uint32_t(bx), b = uint32_t(bz), c = uint32_t(by);
  } else if (t->majorAxis == 2) {
    a = uint32_t(by), b = uint32_t(bx), c = uint32_t(bz);
  } else {
    a = uint32_t(bz), b = uint32_t(by), c = uint32_t(bx);
  }
  BlockEntry& e = g_blocks[blockHash(a, b, c)];
  if (take(e.lock, LOCK_READ)) {
    const BlockRecord& rec = e.record;
    const bool hit = rec.valid && rec.tree == t && rec.axis == t->majorAxis && rec.x == uint16_t(bx) &&
                     rec.y == uint16_t(by) && rec.z == uint16_t(bz);
    if (hit) {
      out->entry = rec.entries[slot];
      out->subEntry = rec.subEntries[slot];
      out->flags = uint8_t(((rec.maskLow >> slot) & 1u) | (((rec.maskHigh >> slot) & 1u) << 1));
    }
    release(e.lock);
    // A cached block with a zero entry in this slot also ends here, with false and without a walk.
    if (hit) return out->entry != 0;
  }
  // The walk: one octant bit of each local coordinate per level.
  uint32_t node = 0;
  // Starts at the highest coordinate bit: depth 2 tests 4, 2 and 1, which covers block coordinates
  // 0 to 7 in three levels.
  uint32_t bit = t->depth < 31 ? 1u << t->depth : 0;
  uint32_t leafOffset = NO_OCTANT_DATA, octant = 0, mask = 0;
  for (uint32_t level = 0; level <= t->depth; ++level, bit >>= 1) {
    if (node >= t->nodeCount) return false;
    const uint32_t word = t->nodes[node];
    // The top 8 bits mark which octants exist. The low 24 hold the index of the first child or, on
    // the last level, the leaf's byte offset.
    mask = word >> 24;
    octant = ((uint32_t(bz) & bit) ? 4 : 0) | ((uint32_t(by) & bit) ? 2 : 0) | ((uint32_t(bx) & bit) ? 1 : 0);
    // Empty octants leave before the store below, so they are not cached and each lookup walks to
    // them again.
    if (!(mask & (1u << octant))) return false;
    if (level == t->depth) {
      leafOffset = word & 0xFFFFFFu;
      break;
    }
    // Only existing children are stored, side by side: with mask 0x2D, octant 3 has octants 0 and
    // 2 before it and is first child + 2.
    node = (word & 0xFFFFFFu) + R_CountBitsBelow(mask, octant);
  }
  if (leafOffset == NO_OCTANT_DATA) return false;
  LightGridPalettes palettes;
  LightGridBlock block;
  if (!R_LightGridDecodeLeafBlock(t, mask, octant, leafOffset, &palettes, &block)) return false;
  out->entry = block.entries[slot];
  out->subEntry = block.subEntries[slot];
  out->flags = uint8_t(((block.flagMask >> slot) & 1u) | (((block.flagMask >> (slot + 16)) & 1u) << 1));
  // The answer is already in out, so a busy entry just goes without the store. Key and data change
  // under the same lock, so no reader can match a half-written record.
  if (take(e.lock, LOCK_WRITE)) {
    BlockRecord& rec = e.record;
    rec.tree = t;
    rec.x = uint16_t(bx);
    rec.y = uint16_t(by);
    rec.z = uint16_t(bz);
    rec.axis = t->majorAxis;
    rec.valid = 1;
    std::copy(block.entries, block.entries + 16, rec.entries);
    std::copy(block.subEntries, block.subEntries + 16, rec.subEntries);
    rec.maskLow = uint16_t(block.flagMask & 0xFFFF);
    rec.maskHigh = uint16_t(block.flagMask >> 16);
    release(e.lock);
  }
  return out->entry != 0;
}

bool R_LightGridLookup(const LightGridTree* trees, uint32_t treeCount, uint32_t layer, const uint16_t* cell,
                       LightGridSample* out) {
  *out = LightGridSample{};
  if (!trees || treeCount == 0) return false;
  // A layer answers only with a non-zero entry; otherwise tree 0 decides. That lookup resets out
  // first, so nothing of the layer's result remains.
  if (layer != 0 && layer < treeCount && trees[layer].present && R_LightGridLookupTree(&trees[layer], cell, out))
    return true;
  return R_LightGridLookupTree(&trees[0], cell, out);
}

// Frees the locks without asking who holds them, so no lookup or store may be running. Needed
// whenever tree data changes, since records are matched by the tree's address.
void R_ClearLightGridCaches() {
  for (BlockEntry& e : g_blocks) {
    e.lock.store(LOCK_FREE, std::memory_order_relaxed);
    e.record = BlockRecord{};
  }
  for (FxEntry& e : g_fx) {
    e.lock.store(LOCK_FREE, std::memory_order_relaxed);
    e.x = e.y = e.z = 0;
    e.value = 0;
    e.valid = 0;
  }
}

namespace {
void fxKey(const float* point, uint16_t* key) {
  for (int32_t k = 0; k < 3; ++k) {
    const float v = std::clamp(point[k], -GRID_HALF_RANGE, GRID_HALF_RANGE) + GRID_HALF_RANGE;
    // Cells of 8 units on every axis: coordinate 100 becomes 131172 and then key 16396. All points
    // in a cell share one cached value.
    key[k] = uint16_t(uint32_t(std::floor(v)) >> 3);
  }
}
FxEntry& fxSlot(const uint16_t* key) {
  return g_fx[(uint32_t(key[2]) ^ (uint32_t(key[1]) << 11) ^ (uint32_t(key[0]) << 22)) % R_LIGHT_GRID_CACHE_ENTRIES];
}
}  // namespace

// A miss, or an entry in use by another thread, returns false and leaves out untouched.
bool R_FxLightCacheFind(const float* point, uint8_t* out) {
  uint16_t key[3];
  fxKey(point, key);
  FxEntry& e = fxSlot(key);
  if (!take(e.lock, LOCK_READ)) return false;
  const bool hit = e.valid && e.x == key[0] && e.y == key[1] && e.z == key[2];
  if (hit) *out = e.value;
  release(e.lock);
  return hit;
}

// Replaces whatever the entry held, also for another cell with the same hash. The value is dropped
// if the entry is busy, so a find right after a store may still miss.
void R_FxLightCacheStore(const float* point, uint8_t value) {
  uint16_t key[3];
  fxKey(point, key);
  FxEntry& e = fxSlot(key);
  if (!take(e.lock, LOCK_WRITE)) return;
  e.x = key[0];
  e.y = key[1];
  e.z = key[2];
  e.value = value;
  e.valid = 1;
  release(e.lock);
}
