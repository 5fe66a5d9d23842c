// Clearing memory by giving its pages back: the range reads zero, and not a
// byte outside it changes, whatever its alignment and wherever the memory
// comes from.
#include "core/memory/mem_alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/shim/win32/vmem.h"

namespace {

constexpr size_t PAGE = SHIM_VM_PAGE_SIZE;
constexpr size_t SPAN = 6 * PAGE;

alignas(PAGE) uint8_t g_static[SPAN];

struct ClearCase {
  size_t offset;
  size_t size;
};

void expectClearedExactly(uint8_t* base, ClearCase c) {
  std::memset(base, 0xAB, SPAN);
  Mem_ClearPages(base + c.offset, c.size);
  for (size_t i = 0; i < SPAN; ++i) {
    const bool inside = i >= c.offset && i < c.offset + c.size;
    ASSERT_EQ(base[i], inside ? 0 : 0xAB) << "byte " << i << " of a clear of " << c.size << " at " << c.offset;
  }
  // The pages given back are as writable as before.
  std::memset(base, 0x5C, SPAN);
  for (size_t i = 0; i < SPAN; ++i) ASSERT_EQ(base[i], 0x5C);
}

constexpr ClearCase CASES[] = {
    {0, SPAN},                       // whole pages only
    {PAGE, 3 * PAGE},                // whole pages inside
    {17, 4 * PAGE + 100},            // ragged at both ends
    {PAGE - 1, PAGE + 2},            // one whole page between two bytes
    {PAGE + 5, 100},                 // inside one page
    {3 * PAGE - 64, 128},            // across a boundary, no whole page
    {2 * PAGE, 0},                   // nothing
};

TEST(MemClearPages, ClearsExactlyTheRangeOfStaticStorage) {
  for (const ClearCase& c : CASES) expectClearedExactly(g_static, c);
}

TEST(MemClearPages, ClearsExactlyTheRangeOfTheHeap) {
  // One page more than the span, so that the cases fall on unaligned
  // addresses too.
  std::unique_ptr<uint8_t[]> heap(new uint8_t[SPAN + PAGE]);
  for (const ClearCase& c : CASES) expectClearedExactly(heap.get() + 8, c);
}

TEST(MemClearPages, ClearsExactlyTheRangeOfAVirtualAllocation) {
  uint8_t* p = static_cast<uint8_t*>(Mem_VirtualAlloc(SPAN));
  for (size_t i = 0; i < SPAN; ++i) ASSERT_EQ(p[i], 0) << "fresh memory is zero";
  for (const ClearCase& c : CASES) expectClearedExactly(p, c);
  Mem_VirtualFree(p);
  Mem_ClearPages(nullptr, PAGE);  // no memory: nothing happens
}

}  // namespace
