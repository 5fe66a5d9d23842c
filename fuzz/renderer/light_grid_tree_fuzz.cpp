// libFuzzer target of the light grid's trees: the input gives a tree's
// header fields, its nodes and its leaf data, each an array of exactly its
// own bytes, and a few cells to look up. Every read must stay inside them
// (the sanitizers watch), and a lookup that finds nothing answers entry 0.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "renderer/front/r_light_grid_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  LightGridTree tree{};
  tree.majorAxis = uint8_t(data[0] % 4);
  tree.depth = uint8_t(data[1] % 6);
  tree.present = 1;
  for (int k = 0; k < 3; ++k) tree.maximum[k] = int32_t(data[2 + k]) + 1;
  tree.entryBits = data[5] % 40;
  tree.subEntryBits = data[6] % 20;
  const size_t nodeCount = std::min<size_t>(data[7] % 32 + 1, (size - 16) / 4);
  std::vector<uint32_t> nodes(nodeCount);
  if (nodeCount) std::memcpy(nodes.data(), data + 16, nodeCount * 4);
  const size_t rest = 16 + nodeCount * 4;
  std::vector<uint8_t> leaf(data + rest, data + size);
  tree.nodes = nodes.data();
  tree.nodeCount = uint32_t(nodes.size());
  tree.data = leaf.empty() ? nullptr : leaf.data();
  tree.dataSize = uint32_t(leaf.size());
  R_InitLightGridMaskTables();
  R_ClearLightGridCaches();
  for (uint32_t i = 0; i < 8; ++i) {
    const uint16_t cell[3] = {uint16_t(data[8 + i] % (tree.maximum[0] + 2)), uint16_t(data[15 - i] % (tree.maximum[1] + 2)),
                              uint16_t(i % (tree.maximum[2] + 1))};
    LightGridSample s;
    const bool found = R_LightGridLookupTree(&tree, cell, &s);
    if (found != (s.entry != 0)) std::abort();
    LightGridSample again;
    if (R_LightGridLookupTree(&tree, cell, &again) != found || again.entry != s.entry) std::abort();
  }
  return 0;
}
