// Per-thread storage made on first use: each thread gets its own, starting
// as a thread_local of its type would, and keeps it across uses.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "core/memory/thread_storage.h"

namespace {

struct Buffers {
  uint8_t bytes[64 * 1024];
  int32_t uses;
  int32_t start = 7;
};

thread_local std::unique_ptr<Buffers> t_buffers;

Buffers& use() {
  Buffers& b = Mem_ThreadStorage(t_buffers);
  ++b.uses;
  return b;
}

TEST(ThreadStorage, EachThreadGetsItsOwnStorageAsAThreadLocalStartsAndKeepsIt) {
  EXPECT_EQ(t_buffers, nullptr);  // nothing before the first use
  Buffers& first = use();
  EXPECT_EQ(first.start, 7);
  for (uint8_t byte : first.bytes) ASSERT_EQ(byte, 0);
  first.bytes[5] = 9;
  Buffers& again = use();
  EXPECT_EQ(&again, &first);
  EXPECT_EQ(again.uses, 2);
  EXPECT_EQ(again.bytes[5], 9);

  const Buffers* other = nullptr;
  int32_t otherUses = -1;
  uint8_t otherByte = 0xFF;
  std::thread([&] {
    Buffers& b = use();
    other = &b;
    otherUses = b.uses;
    otherByte = b.bytes[5];
  }).join();
  EXPECT_NE(other, &first);
  EXPECT_EQ(otherUses, 1);
  EXPECT_EQ(otherByte, 0);
  EXPECT_EQ(first.uses, 2);
}

}  // namespace
