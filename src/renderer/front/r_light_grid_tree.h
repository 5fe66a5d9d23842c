// The map's compressed light grid: one octree of 32-bit nodes per lighting
// layer over cells of 32 x 32 x 64 units, whose leaves are bit-packed
// blocks of 4 x 4 cells. A lookup gives a cell's entry, sub-entry and two
// flag bits; decoded blocks stay in a 509-entry cache so that neighbouring
// lookups do not decode them again, and a second cache keeps one byte per
// 8-unit cell for the effects. Every read of map data stays inside its
// array: a block that would read outside gives entry 0 and is not cached.
//
// Lookups run on any thread at once: each cache entry has its own lock
// word, taken only by one compare-and-swap (readers 1, writers 2); a lost
// race is a miss or a skipped store. Trees are read-only while loaded.
#pragma once

#include <cstddef>
#include <cstdint>

// One lighting layer's tree.
struct LightGridTree {
  uint8_t majorAxis;  // 1, 2 or 3: the order the block cache hashes in
  uint8_t depth;      // D: D + 1 levels of nodes
  uint8_t pad[2];
  uint32_t present;   // non-zero when the layer has a tree
  int32_t minimum[3];
  int32_t maximum[3];
  uint32_t entryBits;
  uint32_t subEntryBits;
  const uint32_t* nodes;
  uint32_t nodeCount;
  uint32_t dataSize;
  const uint8_t* data;
};

struct LightGridSample {
  uint32_t entry;  // 0: no data
  uint16_t subEntry;
  uint8_t flags;   // bit 0 and bit 1 of the cell's flag mask
  uint8_t pad;
};
static_assert(sizeof(LightGridSample) == 8);

inline constexpr uint32_t R_LIGHT_GRID_CACHE_ENTRIES = 509;
inline constexpr int32_t R_LIGHT_GRID_BLOCK_CELLS = 16;

// Cell coordinates of a world point: clamped to +-131072, offset, floored,
// x and y shifted by 5, z by 6.
void R_LightGridTreeCellOf(const float* point, uint16_t* out);

// The bit reader: n bits from the lowest unread bit upwards (the first bit
// read is bit 0). Past the data every bit reads 0 and overrun is set.
struct LightGridBitReader {
  const uint8_t* data;
  uint32_t size;  // bytes
  uint32_t bit;   // position
  bool overrun;
};
uint32_t R_BitReaderRead(LightGridBitReader* reader, uint32_t n);
void R_BitReaderReadArray(LightGridBitReader* reader, uint32_t n, uint32_t count, uint32_t* out);
void R_BitReaderAlign(LightGridBitReader* reader);

// Set bits of mask below position.
uint32_t R_CountBitsBelow(uint32_t mask, uint32_t position);
// Built once at renderer start; later calls return at once.
void R_InitLightGridMaskTables();
// The Morton slot of block-local (x, y), each 0-3.
uint32_t R_LightGridSlot(uint32_t x, uint32_t y);
// The two cell-mask codes of the leaf format.
uint32_t R_LightGridReadMaskA(LightGridBitReader* reader);
uint32_t R_LightGridReadMaskB(LightGridBitReader* reader);

// A leaf header's palette: width, list, resolved list and default.
struct LightGridPalette {
  uint32_t base;
  uint32_t width;
  uint32_t defaultIndex;
  uint32_t listCount;  // 0: no list
  uint32_t listBits;
  uint32_t resolvedList[16];
  uint32_t resolvedDefault;
};
struct LightGridPalettes {
  LightGridPalette entries;
  LightGridPalette subEntries;
};
// One decoded block: 16 entries and sub-entries by slot, the flag mask.
struct LightGridBlock {
  uint32_t entries[R_LIGHT_GRID_BLOCK_CELLS];
  uint16_t subEntries[R_LIGHT_GRID_BLOCK_CELLS];
  uint32_t flagMask;
};
// Decodes the octant's child block of the leaf at the offset; false (and
// a zeroed block) when any read would leave the data or a value is out of
// range.
bool R_LightGridDecodeLeafBlock(const LightGridTree* tree, uint32_t childMask, uint32_t octant, uint32_t leafOffset,
                                LightGridPalettes* palettes, LightGridBlock* cells);

// The cell's sample in one tree; true when the entry is non-zero.
bool R_LightGridLookupTree(const LightGridTree* tree, const uint16_t* cell, LightGridSample* out);
// The cell's sample in the trees of the layers: the current layer's tree
// when it is present and has an entry there, else layer 0's.
bool R_LightGridLookup(const LightGridTree* trees, uint32_t treeCount, uint32_t layer, const uint16_t* cell,
                       LightGridSample* out);
// Both caches emptied (the backend's model-lighting reset, a new map).
void R_ClearLightGridCaches();

// The effects' per-8-unit-cell byte.
bool R_FxLightCacheFind(const float* point, uint8_t* out);
void R_FxLightCacheStore(const float* point, uint8_t value);
