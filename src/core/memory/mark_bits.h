// Which records of a large static array a process has handed out.
//
// A record never handed out is still as static storage left it (zero), so
// a reset clears only the marked records: a test process or a fuzz input
// then writes the pages of the few records it used instead of the whole
// array's. Marks are never taken back, as a pointer handed out before a
// reset may still be written after it.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

template <uint32_t Count>
struct Mem_MarkBits {
  std::atomic<uint32_t> words[(Count + 31) / 32];

  // Whether record i (below Count) is marked; what the marking thread wrote
  // before Mark is visible to a thread that sees the mark.
  bool IsMarked(uint32_t i) const { return (words[i / 32].load(std::memory_order_acquire) >> (i % 32)) & 1u; }
  void Mark(uint32_t i) { words[i / 32].fetch_or(1u << (i % 32), std::memory_order_release); }

  // fn(i) for every marked record, lowest first.
  template <typename Fn>
  void ForEachMarked(Fn&& fn) const {
    for (uint32_t w = 0; w < std::size(words); ++w) {
      for (uint32_t bits = words[w].load(std::memory_order_acquire); bits != 0; bits &= bits - 1)
        fn(w * 32 + uint32_t(std::countr_zero(bits)));
    }
  }
};
