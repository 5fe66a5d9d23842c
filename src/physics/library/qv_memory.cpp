// Allocation hooks, block allocator and stack allocator of the rigid-body
// library.
#include "physics/library/qv_memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "physics/library/qv_diag.h"

namespace {

// Requests below one byte give null. Alignments smaller than a pointer are raised to pointer size,
// and the mask in the rounding works only for powers of two: 20 bytes at alignment 16 become (20 +
// 15) & ~15 = 32.
void* platformAlloc(int32_t size, int32_t alignment) {
  if (size < 1) return nullptr;
  const size_t align = alignment < static_cast<int32_t>(sizeof(void*)) ? sizeof(void*) : static_cast<size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const size_t rounded = (static_cast<size_t>(size) + align - 1) & ~(align - 1);
  return std::aligned_alloc(align, rounded);
}

void platformFree(void* pointer) { std::free(pointer); }

// Null means the platform's functions are used. qvFree consults the hook installed at the time of
// the free, so a block must be released under the same pair that allocated it.
std::atomic<qvAllocFunc> allocHook{nullptr};
std::atomic<qvFreeFunc> freeHook{nullptr};

// Smallest class holding each request size 1..1280 (entry 0 unused). Built
// once per process; worlds created on several threads at once may race to
// build it, hence the once flag.
uint8_t sizeClassOf[QV_BLOCK_MAX_SIZE + 1];
std::once_flag sizeTableBuilt;

void buildSizeTable() {
  int32_t cls = 0;
  for (int32_t size = 1; size <= QV_BLOCK_MAX_SIZE; ++size) {
    // One step up per size is enough because sizes rise by one and the class sizes are strictly
    // increasing: 16 stays in class 0, 17 moves to class 1 (32 bytes), 33 to class 2 (64 bytes).
    if (size > QV_BLOCK_CLASS_SIZES[cls]) ++cls;
    sizeClassOf[size] = static_cast<uint8_t>(cls);
  }
}

constexpr int32_t roundUp16(int32_t size) { return (size + 15) & ~15; }

// Links a fresh chunk's blocks in address order; returns the first.
void* takeNewChunk(qvBlockAllocator* a, int32_t cls) {
  // Growing moves only the records; the blocks they point to stay where they are, so pointers
  // already handed out remain valid. The same path rebuilds the table from capacity 0 after
  // qvBlockAllocator_Clear.
  if (a->chunkCount == a->chunkCapacity) {
    const int32_t newCapacity = a->chunkCapacity + QV_BLOCK_CHUNK_STEP;
    auto* grown = static_cast<qvBlockChunk*>(qvAlloc(newCapacity * static_cast<int32_t>(sizeof(qvBlockChunk)), QV_ALIGNMENT));
    if (a->chunkCount > 0) std::memcpy(grown, a->chunks, sizeof(qvBlockChunk) * a->chunkCount);
    std::memset(grown + a->chunkCount, 0, sizeof(qvBlockChunk) * (newCapacity - a->chunkCount));
    qvFree(a->chunks);
    a->chunks = grown;
    a->chunkCapacity = newCapacity;
  }
  const int32_t blockSize = QV_BLOCK_CLASS_SIZES[cls];
  // The division drops any remainder and only whole blocks are requested: class size 448 gives 8
  // blocks and a 3584-byte chunk, class size 1280 gives 3 blocks and the full 3840.
  const int32_t blockCount = QV_BLOCK_CHUNK_BYTES / blockSize;
  auto* blocks = static_cast<uint8_t*>(qvAlloc(blockCount * blockSize, QV_ALIGNMENT));
  qvBlockChunk& chunk = a->chunks[a->chunkCount++];
  chunk.blocks = blocks;
  chunk.blockSize = blockSize;
  chunk.blockCount = blockCount;
  for (int32_t i = 0; i < blockCount - 1; ++i) {
    void* next = blocks + (i + 1) * blockSize;
    std::memcpy(blocks + i * blockSize, &next, sizeof(next));
  }
  // The null link in the last block ends the list; qvBlockAllocator_Alloc takes a null head as the
  // signal to fetch another chunk.
  void* last = nullptr;
  std::memcpy(blocks + (blockCount - 1) * blockSize, &last, sizeof(last));
  return blocks;
}

// Reads the link kept in a free block's first bytes. It is meaningful only until the block is
// handed out, because the caller's data then overwrites it.
void* nextFree(void* block) {
  void* next;
  std::memcpy(&next, block, sizeof(next));
  return next;
}

}  // namespace

// ---- hooks ------------------------------------------------------------------

void qvSetAllocator(qvAllocFunc allocate, qvFreeFunc release) {
  allocHook.store(allocate, std::memory_order_release);
  freeHook.store(release, std::memory_order_release);
}

void* qvAlloc(int32_t size, int32_t alignment) {
  if (qvAllocFunc hook = allocHook.load(std::memory_order_acquire)) return hook(size, alignment);
  return platformAlloc(size, alignment);
}

void qvFree(void* pointer) {
  if (!pointer) return;
  if (qvFreeFunc hook = freeHook.load(std::memory_order_acquire)) {
    hook(pointer);
    return;
  }
  platformFree(pointer);
}

// ---- block allocator --------------------------------------------------------

void qvBlockAllocator_Init(qvBlockAllocator* a) {
  // Chunk records are reserved up front, but no block memory is taken until a class is first used.
  a->chunkCapacity = QV_BLOCK_CHUNK_STEP;
  a->chunkCount = 0;
  a->chunks = static_cast<qvBlockChunk*>(qvAlloc(QV_BLOCK_CHUNK_STEP * static_cast<int32_t>(sizeof(qvBlockChunk)), QV_ALIGNMENT));
  std::memset(a->chunks, 0, sizeof(qvBlockChunk) * QV_BLOCK_CHUNK_STEP);
  for (void*& head : a->freeLists) head = nullptr;
  std::call_once(sizeTableBuilt, buildSizeTable);
}

int32_t qvBlockAllocator_ClassOf(int32_t size) {
  std::call_once(sizeTableBuilt, buildSizeTable);
  return sizeClassOf[size];
}

// A size above the largest class is served by the heap even without
// allowDirect: the class table has no entry for it.
void* qvBlockAllocator_Alloc(qvBlockAllocator* a, int32_t size, bool allowDirect) {
  (void)allowDirect;
  if (size <= 0) return nullptr;
  if (size > QV_BLOCK_MAX_SIZE) return qvAlloc(size, QV_ALIGNMENT);
  // The table is read here without the once flag, so qvBlockAllocator_Init must have run first.
  const int32_t cls = sizeClassOf[size];
  if (void* head = a->freeLists[cls]) {
    a->freeLists[cls] = nextFree(head);
    return head;
  }
  // The class list is empty at this point, so replacing its head loses nothing. The first block
  // goes to the caller and the list starts at the second.
  void* first = takeNewChunk(a, cls);
  a->freeLists[cls] = nextFree(first);
  return first;
}

void qvBlockAllocator_Free(qvBlockAllocator* a, void* pointer, int32_t size, bool allowDirect) {
  (void)allowDirect;
  if (size <= 0 || !pointer) return;
  if (size > QV_BLOCK_MAX_SIZE) {
    qvFree(pointer);
    return;
  }
  // The size alone selects the list, as blocks carry no header. A block allocated for 40 bytes
  // belongs to class 2 (64 bytes); freeing it as 100 would put it on the 128-byte list and later
  // hand out too little memory.
  const int32_t cls = sizeClassOf[size];
  void* head = a->freeLists[cls];
  // The freed block becomes the new head, so the next request of this class gets it back first.
  // Its first bytes are overwritten here.
  std::memcpy(pointer, &head, sizeof(head));
  a->freeLists[cls] = pointer;
}

// Every block cut from a chunk becomes invalid, whether or not it was freed. Requests above
// QV_BLOCK_MAX_SIZE have no chunk record and must be freed one by one by their owners.
void qvBlockAllocator_Clear(qvBlockAllocator* a) {
  for (int32_t i = 0; i < a->chunkCount; ++i) qvFree(a->chunks[i].blocks);
  qvFree(a->chunks);
  a->chunks = nullptr;
  a->chunkCount = 0;
  a->chunkCapacity = 0;
  for (void*& head : a->freeLists) head = nullptr;
}

// ---- stack allocator --------------------------------------------------------

void qvStackAllocator_Init(qvStackAllocator* s, int32_t capacityBytes, int32_t entryCapacity) {
  s->buffer = static_cast<uint8_t*>(qvAlloc(capacityBytes, QV_ALIGNMENT));
  s->offset = 0;
  s->allocation = 0;
  s->peak = 0;
  s->capacity = capacityBytes;
  s->entryCount = 0;
  s->entryCapacity = entryCapacity;
  s->entries = static_cast<qvStackEntry*>(qvAlloc(entryCapacity * static_cast<int32_t>(sizeof(qvStackEntry)), QV_ALIGNMENT));
}

void* qvStackAllocator_Alloc(qvStackAllocator* s, int32_t size) {
  if (size <= 0) return nullptr;
  const int32_t rounded = roundUp16(size);
  if (s->entryCount == s->entryCapacity) {
    // A definition may start with no entries at all; doubling 0 would never
    // make room.
    const int32_t newCapacity = s->entryCapacity > 0 ? s->entryCapacity * 2 : 1;
    auto* grown = static_cast<qvStackEntry*>(qvAlloc(newCapacity * static_cast<int32_t>(sizeof(qvStackEntry)), QV_ALIGNMENT));
    if (s->entryCount > 0) std::memcpy(grown, s->entries, sizeof(qvStackEntry) * s->entryCount);
    qvFree(s->entries);
    s->entries = grown;
    s->entryCapacity = newCapacity;
  }
  // The reference is taken only after the table may have been reallocated; taken earlier, it could
  // point into the freed table.
  qvStackEntry& entry = s->entries[s->entryCount];
  void* block;
  // The offset stays a multiple of 16 because only rounded sizes are added. With capacity 1024 and
  // offset 960, a request of 100 rounds to 112 and goes to the heap; the offset does not move, so
  // a later request of 64 still fits.
  if (s->offset + rounded <= s->capacity) {
    block = s->buffer + s->offset;
    s->offset += rounded;
    entry.fromHeap = 0;
  } else {
    block = qvAlloc(size, QV_ALIGNMENT);
    entry.fromHeap = 1;
    qvWarning("The Quillon stack capacity of %d bytes exceeded. Contact %s\n", s->capacity, qvGetSupportContact());
    char text[QV_MESSAGE_SIZE];
    std::snprintf(text, sizeof(text), "The Quillon stack capacity of %d bytes exceeded. Contact %s\n", s->capacity,
                  qvGetSupportContact());
    qvDiag_LogStackWarningOnce(text);
  }
  entry.pointer = reinterpret_cast<uint64_t>(block);
  // Heap blocks record the rounded size too, so the free subtracts exactly what was added to the
  // allocation total.
  entry.size = rounded;
  s->allocation += rounded;
  // Heap overflow counts towards the peak, so the peak is the buffer capacity that would have held
  // every request so far.
  if (s->allocation > s->peak) s->peak = s->allocation;
  ++s->entryCount;
  return block;
}

void qvStackAllocator_Free(qvStackAllocator* s, void* pointer) {
  if (!pointer) return;
  // Frees come strictly in reverse order; anything else would unwind the
  // wrong block and hand out live memory again.
  if (s->entryCount == 0 || s->entries[s->entryCount - 1].pointer != reinterpret_cast<uint64_t>(pointer)) {
    qvLog("qvStackAllocator_Free: %p is not the newest live block; ignored\n", pointer);
    return;
  }
  const qvStackEntry& entry = s->entries[s->entryCount - 1];
  if (entry.fromHeap)
    qvFree(pointer);
  else
    s->offset -= entry.size;
  // The entry is still read here, so the count drops last; the next allocation reuses this slot.
  s->allocation -= entry.size;
  --s->entryCount;
}

// Only the buffer and the entry table are released. Blocks that went to the heap are returned by
// qvStackAllocator_Free, so all live blocks must be freed before this call. The peak is kept and
// stays readable.
void qvStackAllocator_Destroy(qvStackAllocator* s) {
  qvFree(s->entries);
  qvFree(s->buffer);
  s->entries = nullptr;
  s->buffer = nullptr;
  s->entryCount = 0;
  s->entryCapacity = 0;
  s->offset = 0;
  s->allocation = 0;
  s->capacity = 0;
}
