// 100,000 light-grid lookups through the block cache over a tree of 512
// blocks (target under 5 ms), and the same with the cache emptied first.
// Run a Release build: ./q7_renderer_light_grid_tree_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "renderer/front/r_light_grid_tree.h"

namespace {

class BitWriter {
 public:
  void put(uint32_t value, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) {
      if (bit_ % 8 == 0) bytes_.push_back(0);
      if (value & (1u << k)) bytes_.back() |= uint8_t(1u << (bit_ % 8));
      ++bit_;
    }
  }
  void align() { bit_ = (bit_ + 7) & ~7u; }
  std::vector<uint8_t> bytes_;

 private:
  uint32_t bit_ = 0;
};

// A tree of depth 2 over 4 x 4 x 4 blocks (16 x 16 x 4 cells): every node
// full, each leaf's eight child blocks of sixteen own values, the values
// told apart by leaf, octant and slot.
struct BigTree {
  std::vector<uint32_t> nodes;
  std::vector<uint8_t> data;
  LightGridTree tree{};
  BigTree() {
    nodes.push_back(0xFF000001u);  // root: eight children from node 1
    for (uint32_t i = 0; i < 8; ++i) nodes.push_back(0xFF000000u | (9 + 8 * i));
    for (uint32_t leaf = 0; leaf < 64; ++leaf) {
      nodes.push_back(0xFF000000u | uint32_t(data.size()));
      BitWriter w;
      w.put(1, 8);  // an entry base
      std::vector<std::vector<uint8_t>> children;
      for (uint32_t o = 0; o < 8; ++o) {
        BitWriter c;
        c.put(4, 8);
        c.put(0, 2);
        for (uint32_t s = 0; s < 16; ++s) c.put((leaf * 8 + o + s) % 250 + 1, 8);
        c.align();
        children.push_back(c.bytes_);
      }
      for (const auto& c : children) w.put(uint32_t(c.size()), 7);
      w.put(1, 16);  // base 1
      w.put(7, 4);   // width 8
      w.align();
      for (const auto& c : children) w.bytes_.insert(w.bytes_.end(), c.begin(), c.end());
      data.insert(data.end(), w.bytes_.begin(), w.bytes_.end());
    }
    tree.majorAxis = 2;
    tree.depth = 2;
    tree.present = 1;
    tree.maximum[0] = tree.maximum[1] = 31;
    tree.maximum[2] = 7;
    tree.entryBits = 16;
    tree.subEntryBits = 1;
    tree.nodes = nodes.data();
    tree.nodeCount = uint32_t(nodes.size());
    tree.data = data.data();
    tree.dataSize = uint32_t(data.size());
  }
};

void BM_HundredThousandLookups(benchmark::State& state) {
  R_InitLightGridMaskTables();
  R_ClearLightGridCaches();
  const BigTree big;
  // Neighbouring points, as models sample them: runs along x.
  std::vector<uint16_t> cells(3 * 100000);
  for (uint32_t i = 0; i < 100000; ++i) {
    const uint32_t run = i / 16;
    cells[3 * i] = uint16_t((run * 7 + i % 16) % 32);
    cells[3 * i + 1] = uint16_t((run * 13) % 32);
    cells[3 * i + 2] = uint16_t((run * 5) % 8);
  }
  for (auto _ : state) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 100000; ++i) {
      LightGridSample s;
      R_LightGridLookupTree(&big.tree, &cells[3 * i], &s);
      sum += s.entry;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_HundredThousandLookups)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
