// Light-grid tree data written by hand for tests and benchmarks: a bit
// writer in the reader's order and a full tree of many blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "renderer/front/r_light_grid_tree.h"

// Bits written from the lowest bit of each byte upwards, as the reader
// takes them.
class TestBitWriter {
 public:
  void put(uint32_t value, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) {
      if (bit_ % 8 == 0) bytes.push_back(0);
      if (value & (1u << k)) bytes.back() |= uint8_t(1u << (bit_ % 8));
      ++bit_;
    }
  }
  void align() { bit_ = (bit_ + 7) & ~7u; }
  void append(const std::vector<uint8_t>& more) {
    align();
    bytes.insert(bytes.end(), more.begin(), more.end());
    bit_ = uint32_t(bytes.size()) * 8;
  }
  std::vector<uint8_t> bytes;

 private:
  uint32_t bit_ = 0;
};

// A tree of depth 2 over 4 x 4 x 4 blocks (16 x 16 x 4 cells): every node
// full, each leaf's eight child blocks of sixteen own values, the values
// told apart by leaf, octant and slot.
struct TestBigLightGridTree {
  std::vector<uint32_t> nodes;
  std::vector<uint8_t> data;
  LightGridTree tree{};
  TestBigLightGridTree() {
    nodes.push_back(0xFF000001u);  // root: eight children from node 1
    for (uint32_t i = 0; i < 8; ++i) nodes.push_back(0xFF000000u | (9 + 8 * i));
    for (uint32_t leaf = 0; leaf < 64; ++leaf) {
      nodes.push_back(0xFF000000u | uint32_t(data.size()));
      TestBitWriter w;
      w.put(1, 8);  // an entry base
      std::vector<std::vector<uint8_t>> children;
      for (uint32_t o = 0; o < 8; ++o) {
        TestBitWriter c;
        c.put(4, 8);
        c.put(0, 2);
        for (uint32_t s = 0; s < 16; ++s) c.put((leaf * 8 + o + s) % 250 + 1, 8);
        c.align();
        children.push_back(c.bytes);
      }
      for (const auto& c : children) w.put(uint32_t(c.size()), 7);
      w.put(1, 16);  // base 1
      w.put(7, 4);   // width 8
      w.align();
      for (const auto& c : children) w.bytes.insert(w.bytes.end(), c.begin(), c.end());
      data.insert(data.end(), w.bytes.begin(), w.bytes.end());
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
