#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "core/memory/mark_bits.h"

namespace {

std::vector<uint32_t> marked(const Mem_MarkBits<100>& bits) {
  std::vector<uint32_t> out;
  bits.ForEachMarked([&](uint32_t i) { out.push_back(i); });
  return out;
}

// Marks on both sides of each word's edge and at the last record of a count
// that is no multiple of 32 come back once each, lowest first.
TEST(MarkBits, TheWalkGivesEveryMarkedRecordOnceLowestFirst) {
  static Mem_MarkBits<100> bits;
  EXPECT_TRUE(marked(bits).empty()) << "static storage starts unmarked";
  for (uint32_t i : {99u, 64u, 0u, 31u, 32u, 63u, 31u}) bits.Mark(i);
  EXPECT_EQ(marked(bits), (std::vector<uint32_t>{0, 31, 32, 63, 64, 99}));
  EXPECT_TRUE(bits.IsMarked(63));
  EXPECT_FALSE(bits.IsMarked(62));
  EXPECT_FALSE(bits.IsMarked(98));
}

// What a thread wrote before its mark is there for the thread that walks
// the marks, and marks made at once in one word are all kept.
TEST(MarkBits, MarksFromManyThreadsAreAllKeptWithWhatWasWrittenBeforeThem) {
  static Mem_MarkBits<100> bits;
  static uint32_t records[100];
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (uint32_t i = t; i < 100; i += 4) {
        records[i] = i + 1;
        bits.Mark(i);
      }
    });
  }
  std::thread walker([] {
    for (int pass = 0; pass < 200; ++pass) bits.ForEachMarked([](uint32_t i) { EXPECT_EQ(records[i], i + 1); });
  });
  for (std::thread& thread : threads) thread.join();
  walker.join();
  EXPECT_EQ(marked(bits).size(), 100u);
}

}  // namespace
