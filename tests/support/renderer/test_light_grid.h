// Light-grid trees written from a table of grid cells, as a map stores
// them: blocks of 4 x 4 cells with sixteen own entries and sub-entries
// each (runs of one kind) and both flag masks raw, under an octree just
// deep enough for the cells' bounds.
#pragma once

#include <cstdint>
#include <vector>

#include "renderer/front/r_light_grid_tree.h"
#include "renderer/front/r_sh_lighting.h"

struct TestLightGridCell {
  uint16_t x, y, z;
  uint32_t entry;     // below 65536
  uint16_t subEntry;
  uint8_t flags;      // bits 0 and 1
};

struct TestLightGridTree {
  std::vector<uint32_t> nodes;
  std::vector<uint8_t> data;
  LightGridTree tree{};
  // Points the tree at the vectors (after a copy or move).
  void link();
};

// The tree over the cells (the last of two cells of the same coordinates
// holds); no cells: a tree that is not present.
void TestLightGrid_Encode(const std::vector<TestLightGridCell>& cells, uint8_t majorAxis, TestLightGridTree* out);

// The lighting entries the test worlds store: entry e's coefficients (the
// three channels of different sizes, so that the blocks use all three
// record kinds under the thresholds below) and the blocks of entries
// 0 .. count - 1, each at its byte offset in data.
inline constexpr ShBlockThresholds TEST_LIGHT_GRID_SH_THRESHOLDS{0, 3};
ShCoefficients TestLightGrid_EntryCoefficients(uint32_t entry);
void TestLightGrid_EncodeEntries(uint32_t count, std::vector<uint32_t>* offsets, std::vector<uint8_t>* data);
// The largest entry any cell of the tree names (0: none); a tree of more
// than 2^22 cells within its bounds is not searched and gives 0.
uint32_t TestLightGrid_LargestEntry(const LightGridTree& tree);
