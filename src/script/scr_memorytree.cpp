// Script memory tree: a bitmap over 16-byte units, one bit per unit (1 free),
// with per-class search hints. Unit u is bit 31 - (u % 32) of word u / 32, so
// the lowest unit of a word is its most significant bit and a block of class
// c < 5 is an aligned run of 2^c bits counted from the top of one word;
// classes 5 and up are runs of whole words.
//
// Each thread searches from hints of its own: the thread that initialised
// the tree starts where the tree's rules say (word 0), every other thread in
// a region of its own, so that threads allocating and freeing at once work
// on different bitmap words (and cache lines) instead of taking turns on the
// same ones. One thread alone sees exactly the tree's rules.
#include "script/scr_memorytree.h"

#include <atomic>
#include <bit>
#include <cstdio>
#include <thread>

#include "core/error.h"

namespace {

// The in-word class masks: a block of class c at position 0 of a word.
constexpr uint32_t kClassMasks[5] = {0x80000000u, 0xC0000000u, 0xF0000000u, 0xFF000000u, 0xFFFF0000u};
constexpr uint32_t kWordClassLimit = 5;  // classes below this live inside one word

// Threads beyond this many share regions (and hints stay per thread).
constexpr uint32_t kThreadRegions = 16;
constexpr uint32_t kRegionWords = MT_BITMAP_WORDS / kThreadRegions;
static_assert(kRegionWords % 16 == 0, "regions start on their own cache lines of the bitmap");

// The bitmap words carry the ordering of the blocks' contents.
struct MemoryTree {
  alignas(64) char memory[MT_MEMORY_SIZE];
  std::atomic<uint32_t> bitmap[MT_BITMAP_WORDS];
  // Bumped by every reset of the hints; a thread whose hints are older
  // starts again from its region's start.
  std::atomic<uint32_t> epoch{1};
  // The thread that initialised the tree searches from word 0.
  std::atomic<std::thread::id> firstThread;
  std::atomic<uint32_t> nextRegion{1};
};

MemoryTree g_tree;

struct ThreadHints {
  uint32_t epoch = 0;
  uint32_t start = 0;  // first word of the thread's region
  uint32_t hint[MT_SIZE_CLASS_COUNT];
  uint32_t credit[MT_SIZE_CLASS_COUNT];
};

thread_local ThreadHints t_hints;

// This thread's hints, reset to its region's start after a reset of the tree.
ThreadHints& hints() {
  ThreadHints& h = t_hints;
  const uint32_t epoch = g_tree.epoch.load(std::memory_order_acquire);
  if (h.epoch != epoch) [[unlikely]] {
    if (g_tree.firstThread.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
      h.start = 0;
    } else if (h.epoch == 0 || h.start == 0) {
      const uint32_t region = g_tree.nextRegion.fetch_add(1, std::memory_order_relaxed);
      h.start = (1 + (region - 1) % (kThreadRegions - 1)) * kRegionWords;
    }
    for (uint32_t c = 0; c < MT_SIZE_CLASS_COUNT; ++c) {
      h.hint[c] = h.start;
      h.credit[c] = 0;
    }
    h.epoch = epoch;
  }
  return h;
}

// The failure text of the tree; the leading 0x1F marks an engine text that is
// shown as it stands.
constexpr const char* kFailureFormat =
    "\x1f%s: failed memory allocation of %d bytes in memory tree allocator for script string usage of type '%d'\n";

[[noreturn]] void sizeExceeded(int32_t bytes, int32_t type) {
  char what[96];
  std::snprintf(what, sizeof(what), "MT_GetSize: max allocation size of %d bytes exceeded", MT_MAX_ALLOC_SIZE);
  Sys_Error(kFailureFormat, what, bytes, type);
}

// Bits marking the first (most significant) bit of every aligned run of 2^c
// free bits in `word`, c < 5.
uint32_t alignedRuns(uint32_t word, uint32_t c) {
  uint32_t runs = word;
  if (c >= 1) runs = runs & (runs << 1) & 0xAAAAAAAAu;
  if (c >= 2) runs = runs & (runs << 2) & 0x88888888u;
  if (c >= 3) runs = runs & (runs << 4) & 0x80808080u;
  if (c >= 4) runs = runs & (runs << 8) & 0x80008000u;
  return runs;
}

uint32_t allocInWord(ThreadHints& h, uint32_t c) {
  const uint32_t start = h.hint[c] & (MT_BITMAP_WORDS - 1);
  uint32_t w = start;
  do {
    uint32_t bits = g_tree.bitmap[w].load(std::memory_order_relaxed);
    const uint32_t runs = alignedRuns(bits, c);
    if (runs != 0) {
      const uint32_t pos = static_cast<uint32_t>(std::countl_zero(runs));
      const uint32_t claimed = kClassMasks[c] >> pos;
      // A lost race moves the walk on; the other thread made progress.
      if (g_tree.bitmap[w].compare_exchange_strong(bits, bits & ~claimed, std::memory_order_acq_rel,
                                                   std::memory_order_relaxed)) {
        h.hint[c] = w;
        return w * 32 + pos;
      }
    }
    w = (w + 1) & (MT_BITMAP_WORDS - 1);
  } while (w != start);
  return 0;
}

uint32_t allocWords(ThreadHints& h, uint32_t c) {
  const uint32_t k = 1u << (c - kWordClassLimit);
  const uint32_t start = h.hint[c] & (MT_BITMAP_WORDS - 1) & ~(k - 1);
  uint32_t cand = start;
  do {
    bool allFree = true;
    for (uint32_t i = 0; i < k; ++i) {
      if (g_tree.bitmap[cand + i].load(std::memory_order_relaxed) != 0xFFFFFFFFu) {
        allFree = false;
        break;
      }
    }
    if (allFree) {
      uint32_t claimed = 0;
      for (; claimed < k; ++claimed) {
        uint32_t expected = 0xFFFFFFFFu;
        if (!g_tree.bitmap[cand + claimed].compare_exchange_strong(expected, 0, std::memory_order_acq_rel,
                                                                   std::memory_order_relaxed)) {
          break;
        }
      }
      if (claimed == k) {
        h.hint[c] = cand;
        return cand * 32;
      }
      for (uint32_t i = 0; i < claimed; ++i) g_tree.bitmap[cand + i].store(0xFFFFFFFFu, std::memory_order_release);
    }
    cand = (cand + k) & (MT_BITMAP_WORDS - 1);
  } while (cand != start);
  return 0;
}

// Lets a free below the hint pull the search back: at once when it is close,
// after enough credit has gathered when it is far.
void pullHint(ThreadHints& h, uint32_t c, uint32_t w) {
  const int32_t d = static_cast<int32_t>(h.hint[c]) - static_cast<int32_t>(w);
  if (d < 1) return;
  const uint32_t t = h.credit[c] + 8;
  if (static_cast<uint32_t>(d) < t) {
    h.hint[c] = w;
    h.credit[c] = 0;
  } else {
    h.credit[c] = t;
  }
}

}  // namespace

void MT_Init() {
  for (auto& word : g_tree.bitmap) word.store(0xFFFFFFFFu, std::memory_order_relaxed);
  g_tree.bitmap[0].store(0x7FFFFFFFu, std::memory_order_relaxed);  // unit 0 is "no block"
  g_tree.firstThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  MT_ResetHints();
}

void MT_ResetHints() { g_tree.epoch.fetch_add(1, std::memory_order_acq_rel); }

uint32_t MT_GetSize(int32_t bytes, int32_t type) {
  if (bytes < 0 || bytes >= MT_MAX_ALLOC_SIZE) sizeExceeded(bytes, type);
  const uint32_t units = (static_cast<uint32_t>(bytes) + MT_UNIT_SIZE - 1) / MT_UNIT_SIZE;
  if (units <= 1) return 0;
  return static_cast<uint32_t>(std::bit_width(units - 1));  // 1 + index of the highest set bit
}

uint32_t MT_AllocIndex(int32_t bytes, int32_t type) {
  const uint32_t c = MT_GetSize(bytes, type);
  ThreadHints& h = hints();
  const uint32_t index = c < kWordClassLimit ? allocInWord(h, c) : allocWords(h, c);
  if (index == 0) Sys_Error(kFailureFormat, "MT_AllocIndex", bytes, type);
  return index;
}

void* MT_Alloc(int32_t bytes, int32_t type) { return MT_IndexToAddress(MT_AllocIndex(bytes, type)); }

void MT_FreeIndex(uint32_t index, int32_t bytes) {
  const uint32_t c = MT_GetSize(bytes, MT_TYPE_FREE_CHECK);
  // Freeing what cannot be a live block would hand the same memory to two
  // users later; stop here instead.
  if (index == 0 || index >= MT_UNIT_COUNT || (index & ((1u << c) - 1)) != 0) {
    Sys_Error("\x1fMT_FreeIndex: bad block %u of %d bytes\n", index, bytes);
  }
  const uint32_t w = index / 32;
  if (c < kWordClassLimit) {
    const uint32_t mask = kClassMasks[c] >> (index % 32);
    const uint32_t old = g_tree.bitmap[w].fetch_or(mask, std::memory_order_release);
    if ((old & mask) != 0) Sys_Error("\x1fMT_FreeIndex: block %u of %d bytes is already free\n", index, bytes);
  } else {
    const uint32_t k = 1u << (c - kWordClassLimit);
    for (uint32_t i = 0; i < k; ++i) {
      if (g_tree.bitmap[w + i].load(std::memory_order_relaxed) != 0) {
        Sys_Error("\x1fMT_FreeIndex: block %u of %d bytes is already free\n", index, bytes);
      }
    }
    for (uint32_t i = 0; i < k; ++i) g_tree.bitmap[w + i].store(0xFFFFFFFFu, std::memory_order_release);
  }
  pullHint(hints(), c, w);
}

void MT_Free(void* address, int32_t bytes) {
  if (!MT_Contains(address)) Sys_Error("\x1fMT_Free: %p is not memory tree memory\n", address);
  const auto offset = static_cast<uintptr_t>(static_cast<char*>(address) - g_tree.memory);
  MT_FreeIndex(static_cast<uint32_t>(offset / MT_UNIT_SIZE), bytes);
}

bool MT_FitsInPlace(int32_t oldSize, int32_t newSize, int32_t type) {
  return MT_GetSize(oldSize, type) >= MT_GetSize(newSize, type);
}

bool MT_Contains(const void* address) {
  const auto p = reinterpret_cast<uintptr_t>(address);
  const auto base = reinterpret_cast<uintptr_t>(g_tree.memory);
  return p >= base && p < base + MT_MEMORY_SIZE;
}

char* MT_GetBase() { return g_tree.memory; }

uint32_t MT_GetFreeUnitCount() {
  uint32_t count = 0;
  for (const auto& word : g_tree.bitmap) count += static_cast<uint32_t>(std::popcount(word.load(std::memory_order_relaxed)));
  return count;
}
