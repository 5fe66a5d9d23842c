// The small-block heap.
#include "core/memory/small_heap.h"

#include <cstring>

#include "core/print.h"

namespace {

// Headers sit at any 4-byte boundary, so their fields are read and written
// through copies rather than through a struct pointer.
struct Block {
  // Address of the header; null stands for no block and ends the list walks.
  uint8_t* at;

  uint64_t link() const { return load64(0); }
  void setLink(uint64_t v) const { store64(0, v); }
  uint64_t size() const { return load64(8); }
  void setSize(uint64_t v) const { store64(8, v); }
  uint32_t magic() const { return load32(16); }
  void setMagic(uint32_t v) const { store32(16, v); }
  uint32_t gap() const { return load32(20); }
  void setGap(uint32_t v) const { store32(20, v); }
  uint8_t* payload() const { return at + SMALLHEAP_HEADER_SIZE + gap(); }
  // The gap is added because size leaves it out: size 40 with gap 8 ends 72 bytes after the
  // header's start.
  uint8_t* endOfSpace() const { return at + SMALLHEAP_HEADER_SIZE + gap() + size(); }
  Block next() const { return {reinterpret_cast<uint8_t*>(link())}; }
  explicit operator bool() const { return at != nullptr; }

  uint64_t load64(int off) const {
    uint64_t v;
    std::memcpy(&v, at + off, 8);
    return v;
  }
  uint32_t load32(int off) const {
    uint32_t v;
    std::memcpy(&v, at + off, 4);
    return v;
  }
  void store64(int off, uint64_t v) const { std::memcpy(at + off, &v, 8); }
  void store32(int off, uint32_t v) const { std::memcpy(at + off, &v, 4); }
};

uint64_t addr(const void* p) { return reinterpret_cast<uint64_t>(p); }

uint32_t loadGapBefore(const uint8_t* payload) {
  uint32_t gap;
  std::memcpy(&gap, payload - 4, 4);
  return gap;
}

// With a gap of 0 this word is the header's own gap field and the write only repeats it; otherwise
// it lies inside the gap.
void storeGapBefore(uint8_t* payload, uint32_t gap) { std::memcpy(payload - 4, &gap, 4); }

// The span not taken by either heap.
uint64_t frontierGap(const SmallHeapArena* a) {
  // A side without a heap counts as a frontier at the arena's edge.
  uint64_t low = a->low ? a->low->frontier : a->start;
  uint64_t high = a->high ? a->high->frontier : a->end;
  return high > low ? high - low : 0;
}

// Both heaps draw on the same middle span, so moving one frontier can lower the other's
// leastAvailable as well.
void updateStats(SmallHeap* heap) {
  SmallHeapArena* a = heap->arena;
  uint64_t gap = frontierGap(a);
  SmallHeap* heaps[2] = {a->low, a->high};
  for (SmallHeap* h : heaps) {
    if (!h) continue;
    uint64_t avail = h->freeBytes + gap;
    if (avail < h->leastAvailable) h->leastAvailable = avail;
  }
  if (heap->usedBytes > heap->peakUsedBytes) heap->peakUsedBytes = heap->usedBytes;
}

// Returns a used block (gap already folded in by the caller or not) to the
// free list, merging with its neighbours and with the frontier.
void freeBlock(SmallHeap* heap, Block b) {
  // A free block's size covers all the space behind its header, so the gap moves into it. The end
  // of the block stays where it was.
  b.setSize(b.size() + b.gap());
  b.setGap(0);
  uint64_t extent = b.size() + SMALLHEAP_HEADER_SIZE;
  heap->usedBlocks -= 1;
  heap->usedBytes -= extent;
  heap->freeBlocks += 1;
  heap->freeBytes += extent;
  // A second free of the same payload fails the magic check in findAllocated.
  b.setMagic(SMALLHEAP_MAGIC_FREED);

  // Insert in address order.
  Block prev{nullptr};
  Block cur{heap->freeList};
  while (cur && cur.at < b.at) {
    prev = cur;
    cur = cur.next();
  }
  b.setLink(addr(cur.at));
  if (prev)
    prev.setLink(addr(b.at));
  else
    heap->freeList = b.at;

  // Merge with the following block, then into the preceding one.
  if (cur && b.endOfSpace() == cur.at) {
    // The absorbed header becomes payload: sizes 40 and 16 merge to 80. freeBytes stays as it is,
    // because it already counted both headers.
    b.setSize(b.size() + SMALLHEAP_HEADER_SIZE + cur.size());
    b.setLink(cur.link());
    heap->freeBlocks -= 1;
  }
  Block merged = b;
  if (prev && prev.endOfSpace() == b.at) {
    prev.setSize(prev.size() + SMALLHEAP_HEADER_SIZE + b.size());
    prev.setLink(b.link());
    heap->freeBlocks -= 1;
    merged = prev;
  }

  // Space next to the frontier goes back to the arena at once.
  uint64_t mergedExtent = merged.size() + SMALLHEAP_HEADER_SIZE;
  // After this step no free block touches the frontier, so the other heap can use that space too.
  // An upward heap can only give back its last free block, a downward heap its first.
  if (heap->direction > 0) {
    if (merged.link() == 0 && addr(merged.endOfSpace()) == heap->frontier) {
      // merged is the last block; unlink it from its predecessor.
      if (heap->freeList == merged.at) {
        heap->freeList = nullptr;
      } else {
        // The insertion walk does not give merged's predecessor when merged is prev, so it is
        // looked up again.
        Block p{heap->freeList};
        while (p.link() != addr(merged.at)) p = p.next();
        p.setLink(0);
      }
      heap->frontier = addr(merged.at);
      heap->freeBlocks -= 1;
      heap->freeBytes -= mergedExtent;
    }
  } else {
    if (heap->freeList == merged.at && addr(merged.at) == heap->frontier) {
      heap->freeList = merged.next().at;
      heap->frontier = addr(merged.endOfSpace());
      heap->freeBlocks -= 1;
      heap->freeBytes -= mergedExtent;
    }
  }
  updateStats(heap);
}

// Finds the header of an allocated payload; a null block when the header
// does not hold the allocated magic or does not lie in its heap's memory.
Block findAllocated(const void* p, const char* who) {
  const uint8_t* payload = static_cast<const uint8_t*>(p);
  uint32_t gap = loadGapBefore(payload);
  Block b{const_cast<uint8_t*>(payload) - gap - SMALLHEAP_HEADER_SIZE};
  // The gap is kept both in the header and before the payload, and the two copies must agree. The
  // first test keeps the magic from being read at an address that wrapped below zero.
  if (gap > addr(payload) || b.magic() != SMALLHEAP_MAGIC_ALLOCATED || b.gap() != gap) {
    Com_PrintError(CON_CHANNEL_ERROR, "%s: %p is not an allocated block (magic 0x%08x)\n", who, p,
                   gap > addr(payload) ? 0u : b.magic());
    return {nullptr};
  }
  SmallHeap* heap = reinterpret_cast<SmallHeap*>(b.link());
  if (!heap) {
    Com_PrintError(CON_CHANNEL_ERROR, "%s: %p has no owning heap\n", who, p);
    return {nullptr};
  }
  if (!heap->arena) return b;  // shut down: the caller ignores it
  // An upward heap owns the memory from the arena's start to its frontier, a downward heap that
  // from its frontier to the arena's end.
  bool inside = heap->direction > 0
                    ? addr(b.at) >= heap->arena->start && addr(b.endOfSpace()) <= heap->frontier
                    : addr(b.at) >= heap->frontier && addr(b.endOfSpace()) <= heap->arena->end;
  if (!inside) {
    Com_PrintError(CON_CHANNEL_ERROR, "%s: %p lies outside its heap\n", who, p);
    return {nullptr};
  }
  return b;
}

}  // namespace

// Clears both heap slots, so it has to run before any SmallHeap_Init on the arena.
void SmallHeapArena_Init(SmallHeapArena* arena, void* base, uint64_t size) {
  arena->start = addr(base);
  arena->end = addr(base) + size;
  arena->low = nullptr;
  arena->high = nullptr;
}

void SmallHeap_Init(SmallHeap* heap, SmallHeapArena* arena, int32_t direction) {
  *heap = {};
  heap->arena = arena;
  heap->direction = direction;
  // Bit 1 tells the directions apart: it is set in -1, where all bits are set, and clear in 1.
  if (direction & 2) {
    arena->high = heap;
    heap->frontier = arena->end;
  } else {
    arena->low = heap;
    heap->frontier = arena->start;
  }
  // Needs the frontier and the arena slot set above, since frontierGap reads both.
  heap->leastAvailable = frontierGap(arena);
}

// Headers of blocks still out keep pointing at this struct, so it must stay in place as long as
// late frees can arrive. The null arena is what marks them as late.
void SmallHeap_Shutdown(SmallHeap* heap) {
  if (heap->arena) {
    if (heap->arena->low == heap) heap->arena->low = nullptr;
    if (heap->arena->high == heap) heap->arena->high = nullptr;
  }
  int32_t direction = heap->direction;
  *heap = {};
  heap->direction = direction;
}

void* SmallHeap_Alloc(SmallHeap* heap, uint64_t size, uint64_t alignment) {
  if (!heap->arena || alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  // Also keeps the rounding below from wrapping for sizes close to the 64-bit limit.
  if (size > heap->arena->end - heap->arena->start) return nullptr;
  uint64_t s = (size + 3) & ~uint64_t{3};

  // Best fit; on equal sizes the lowest address stays chosen.
  Block best{nullptr}, bestPrev{nullptr};
  uint64_t bestGap = 0;
  Block prev{nullptr};
  for (Block cur{heap->freeList}; cur; prev = cur, cur = cur.next()) {
    uint64_t space = addr(cur.at) + SMALLHEAP_HEADER_SIZE;
    uint64_t gap = ((space + alignment - 1) & ~(alignment - 1)) - space;
    // The gap depends on where each block lies, so a block large enough for the size alone may
    // still be passed over.
    if (cur.size() >= gap + s && (!best || cur.size() < best.size())) {
      best = cur;
      bestPrev = prev;
      bestGap = gap;
    }
  }

  Block b{nullptr};
  if (best) {
    b = best;
    if (bestPrev)
      bestPrev.setLink(b.link());
    else
      heap->freeList = b.next().at;
    uint64_t extent = b.size() + SMALLHEAP_HEADER_SIZE;
    heap->freeBlocks -= 1;
    heap->freeBytes -= extent;
    heap->usedBlocks += 1;
    heap->usedBytes += extent;
    b.setLink(addr(heap));
    b.setGap(static_cast<uint32_t>(bestGap));
    uint64_t whole = b.size();
    // Splits only if a header and some payload remain. With whole 100, gap 4 and s 40, the rest
    // gets 32 bytes. Otherwise the block keeps the surplus, and its recorded size can exceed s by
    // up to 24.
    if (whole > bestGap + s + SMALLHEAP_HEADER_SIZE) {
      b.setSize(s);
      Block rest{b.endOfSpace()};
      rest.setLink(addr(heap));
      rest.setSize(whole - bestGap - s - SMALLHEAP_HEADER_SIZE);
      rest.setGap(0);
      // The rest is dressed as a used block so that freeBlock can take it, moving its bytes from
      // used to free and merging it with a following free block.
      rest.setMagic(SMALLHEAP_MAGIC_ALLOCATED);
      heap->usedBlocks += 1;  // its bytes are still counted with the block
      freeBlock(heap, rest);
    } else {
      b.setSize(whole - bestGap);
    }
  } else {
    SmallHeapArena* a = heap->arena;
    if (heap->direction > 0) {
      uint64_t bound = a->high ? a->high->frontier : a->end;
      uint64_t at = heap->frontier;
      uint64_t space = at + SMALLHEAP_HEADER_SIZE;
      uint64_t gap = ((space + alignment - 1) & ~(alignment - 1)) - space;
      uint64_t end = space + gap + s;
      // The first test catches an end that wrapped around, the second one that would cross the
      // other heap's frontier.
      if (end < at || end > bound) return nullptr;
      heap->frontier = end;
      b = Block{reinterpret_cast<uint8_t*>(at)};
      b.setSize(s);
      b.setGap(static_cast<uint32_t>(gap));
    } else {
      uint64_t bound = a->low ? a->low->frontier : a->start;
      uint64_t top = heap->frontier;
      // Tested before the subtraction below, so top - s cannot wrap.
      if (top < bound || top - bound < s + SMALLHEAP_HEADER_SIZE) return nullptr;
      uint64_t payload = (top - s) & ~(alignment - 1);
      // Aligning moves the payload further down, so the room for its header is checked again.
      if (payload < bound + SMALLHEAP_HEADER_SIZE) return nullptr;
      uint64_t at = payload - SMALLHEAP_HEADER_SIZE;
      heap->frontier = at;
      b = Block{reinterpret_cast<uint8_t*>(at)};
      // Slack from aligning goes into the size, not into a gap: top 1000, s 20 and alignment 16
      // give payload 976 and size 24.
      b.setSize(top - payload);
      b.setGap(0);
    }
    b.setLink(addr(heap));
    heap->usedBlocks += 1;
    heap->usedBytes += b.size() + b.gap() + SMALLHEAP_HEADER_SIZE;
  }
  b.setMagic(SMALLHEAP_MAGIC_ALLOCATED);
  uint8_t* payload = b.payload();
  // Needed even for a gap of 0, as every later lookup starts from this word.
  storeGapBefore(payload, b.gap());
  updateStats(heap);
  return payload;
}

void SmallHeap_Free(void* payload) { SmallHeap_FreeAndGetHeap(payload); }

SmallHeap* SmallHeap_FreeAndGetHeap(void* payload) {
  if (!payload) return nullptr;
  Block b = findAllocated(payload, "SmallHeap_Free");
  if (!b) return nullptr;
  SmallHeap* heap = reinterpret_cast<SmallHeap*>(b.link());
  // The heap is still returned here, although the block is left as it was.
  if (!heap->arena) return heap;  // its heap was shut down
  freeBlock(heap, b);
  return heap;
}

void* SmallHeap_Realloc(SmallHeap* heap, void* payload, uint64_t size, uint64_t alignment) {
  if (!payload) return SmallHeap_Alloc(heap, size, alignment);
  Block old = findAllocated(payload, "SmallHeap_Realloc");
  if (!old) return nullptr;
  // Compares with the recorded size, which is rounded: a block asked for with 10 bytes holds at
  // least 12, so asking for 10 again moves it.
  if (old.size() == size) return payload;
  // The old block is held until the copy is done, so there must be room for both at once.
  void* fresh = SmallHeap_Alloc(heap, size, alignment);
  if (!fresh) return nullptr;
  std::memcpy(fresh, payload, old.size() < size ? old.size() : size);
  // Frees into the heap named in the old header, which need not be the heap passed in.
  SmallHeap_Free(payload);
  return fresh;
}

// Makes the same magic and gap checks as findAllocated, but prints nothing and does not look at
// the owning heap.
uint64_t SmallHeap_GetSize(const void* payload) {
  const uint8_t* p = static_cast<const uint8_t*>(payload);
  uint32_t gap = loadGapBefore(p);
  if (gap > addr(p)) return 0;
  Block b{const_cast<uint8_t*>(p) - gap - SMALLHEAP_HEADER_SIZE};
  return b.magic() == SMALLHEAP_MAGIC_ALLOCATED && b.gap() == gap ? b.size() : 0;
}
