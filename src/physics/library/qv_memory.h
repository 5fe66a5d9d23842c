// Memory of the rigid-body library. Every allocation goes through one pair of
// replaceable hooks. A world owns a block allocator (small short-lived
// records in fifteen size classes, recycled through free lists), a stack
// allocator (per-step scratch arrays, freed in reverse order, falling back to
// the heap when full) and its index pools (qv_index_pool.h). None of these
// stores is safe for concurrent use: the world's step serialises access.
#pragma once

#include <cstdint>

using qvAllocFunc = void* (*)(int32_t size, int32_t alignment);
using qvFreeFunc = void (*)(void* pointer);

// Alignment of every request the library makes.
inline constexpr int32_t QV_ALIGNMENT = 16;

// ---- hooks ------------------------------------------------------------------

// Installs the hooks (null for either restores the platform's aligned
// allocation and free). The host installs its heap before any world exists.
void qvSetAllocator(qvAllocFunc allocate, qvFreeFunc release);
void* qvAlloc(int32_t size, int32_t alignment);
void qvFree(void* pointer);

// ---- block allocator --------------------------------------------------------

inline constexpr int32_t QV_BLOCK_SIZE_CLASSES = 15;
// The largest block; bigger requests go to the heap when the caller allows it.
inline constexpr int32_t QV_BLOCK_MAX_SIZE = 1280;
// A chunk holds QV_BLOCK_CHUNK_BYTES / (class size) blocks.
inline constexpr int32_t QV_BLOCK_CHUNK_BYTES = 3840;
// Chunk records are allocated, and grow, in steps of this many.
inline constexpr int32_t QV_BLOCK_CHUNK_STEP = 128;
inline constexpr int32_t QV_BLOCK_CLASS_SIZES[QV_BLOCK_SIZE_CLASSES] = {16,  32,  64,  96,  128, 160, 192, 224,
                                                                        256, 320, 384, 448, 512, 768, 1280};
static_assert(QV_BLOCK_CLASS_SIZES[QV_BLOCK_SIZE_CLASSES - 1] == QV_BLOCK_MAX_SIZE);
static_assert(QV_BLOCK_CLASS_SIZES[0] >= 8, "a free block keeps its successor in its first 8 bytes");

struct qvBlockChunk {
  void* blocks;
  int32_t blockSize;
  int32_t blockCount;
};

struct qvBlockAllocator {
  qvBlockChunk* chunks;
  int32_t chunkCount;
  int32_t chunkCapacity;
  void* freeLists[QV_BLOCK_SIZE_CLASSES];
};

void qvBlockAllocator_Init(qvBlockAllocator* allocator);
// A block of at least size bytes (16-byte aligned); null for size 0. With
// allowDirect a size above QV_BLOCK_MAX_SIZE goes straight to qvAlloc;
// callers that pass allowDirect false keep their sizes within the classes
// (a larger one still goes to the heap rather than past the class table).
void* qvBlockAllocator_Alloc(qvBlockAllocator* allocator, int32_t size, bool allowDirect);
// size must be the one given at allocation.
void qvBlockAllocator_Free(qvBlockAllocator* allocator, void* pointer, int32_t size, bool allowDirect);
// Frees every chunk and the chunk records.
void qvBlockAllocator_Clear(qvBlockAllocator* allocator);
// Size class index for a request of 1..QV_BLOCK_MAX_SIZE bytes.
int32_t qvBlockAllocator_ClassOf(int32_t size);

// ---- stack allocator --------------------------------------------------------

struct qvStackEntry {
  uint64_t pointer;
  int32_t size;  // rounded to 16
  uint8_t fromHeap;
};

struct qvStackAllocator {
  uint8_t* buffer;
  int32_t offset;
  int32_t allocation;  // bytes handed out and not yet freed, heap included
  int32_t peak;
  int32_t capacity;
  qvStackEntry* entries;
  int32_t entryCount;
  int32_t entryCapacity;
};

void qvStackAllocator_Init(qvStackAllocator* allocator, int32_t capacityBytes, int32_t entryCapacity);
// size rounded up to 16; null for size 0. When the buffer is full the block
// comes from qvAlloc, the warning of the library goes out (once per process)
// and the overflow is logged once per process.
void* qvStackAllocator_Alloc(qvStackAllocator* allocator, int32_t size);
// pointer must be the most recent live block; null does nothing.
void qvStackAllocator_Free(qvStackAllocator* allocator, void* pointer);
void qvStackAllocator_Destroy(qvStackAllocator* allocator);
