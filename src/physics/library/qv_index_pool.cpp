// Index pools of the rigid-body library.
#include "physics/library/qv_index_pool.h"

#include <cstring>

#include "physics/library/qv_diag.h"
#include "physics/library/qv_memory.h"

namespace {

// Keeps records in one block and threads the free ones into a list through the field that marks a
// live record, so the list needs no memory of its own. Init and growth link it in ascending order;
// Alloc pops the head and Free pushes onto it, which can break that order until Reorder restores
// it. Alloc and Free raise the dirty bound, which tells Reorder how much of the list it must
// rebuild.
constexpr int32_t NONE = -1;

void setIndexField(qvIndexPool* pool, int32_t index, int32_t value) {
  uint8_t* p = qvIndexPool_Record(pool, index) + pool->layout.indexOffset;
  const uint32_t v = static_cast<uint32_t>(value);
  std::memcpy(p, &v, sizeof(v));
}

int32_t link(const qvIndexPool* pool, int32_t index) { return static_cast<int32_t>(qvIndexPool_IndexField(pool, index)); }

// A free record links to another record or to -1, never to itself, so its own index can only mean
// live.
bool isLive(const qvIndexPool* pool, int32_t index) { return link(pool, index) == index; }

uint8_t* allocRecords(const qvIndexPool* pool, int32_t capacity) {
  const int32_t bytes = capacity * pool->layout.recordSize;
  auto* records = static_cast<uint8_t*>(qvAlloc(bytes, QV_ALIGNMENT));
  // A zeroed record 0 would read as live, since its index field equals its index; callers must
  // link the new records before liveness is tested.
  std::memset(records, 0, static_cast<size_t>(bytes));
  return records;
}

// Links records [first, end) in ascending order, the last to -1.
void linkAscending(qvIndexPool* pool, int32_t first, int32_t end) {
  for (int32_t i = first; i < end; ++i) setIndexField(pool, i, i + 1 < end ? i + 1 : NONE);
}

// Runs only when no record is free, so the new list is just the added records: 4 live ones grow to
// 6, with 4 -> 5 free. The block moves, so record pointers taken earlier dangle.
void grow(qvIndexPool* pool) {
  const int32_t oldCapacity = pool->capacity;
  int32_t newCapacity = oldCapacity + (oldCapacity >> 1);
  if (newCapacity < 2) newCapacity = 2;
  uint8_t* records = allocRecords(pool, newCapacity);
  if (oldCapacity > 0)
    std::memcpy(records, pool->records, static_cast<size_t>(oldCapacity) * pool->layout.recordSize);
  qvFree(pool->records);
  pool->records = records;
  pool->capacity = newCapacity;
  linkAscending(pool, oldCapacity, newCapacity);
  pool->freeHead = oldCapacity;
  pool->dirtyBound = oldCapacity;
}

}  // namespace

void qvIndexPool_Init(qvIndexPool* pool, qvPoolLayout layout, int32_t capacity) {
  pool->layout = layout;
  pool->count = 0;
  pool->highWater = 0;
  if (capacity <= 0) {
    pool->records = nullptr;
    pool->capacity = 0;
    pool->freeHead = NONE;
    pool->dirtyBound = NONE;
    return;
  }
  pool->capacity = capacity;
  pool->records = allocRecords(pool, capacity);
  linkAscending(pool, 0, capacity);
  pool->freeHead = 0;
  pool->dirtyBound = 0;
}

int32_t qvIndexPool_Alloc(qvIndexPool* pool) {
  if (pool->freeHead == NONE) grow(pool);
  const int32_t index = pool->freeHead;
  // The link must be read before the next line overwrites it with the record's own index.
  pool->freeHead = link(pool, index);
  setIndexField(pool, index, index);
  ++pool->count;
  if (pool->highWater < index + 1) pool->highWater = index + 1;
  if (pool->dirtyBound < index + 1) pool->dirtyBound = index + 1;
  return index;
}

void qvIndexPool_Free(qvIndexPool* pool, int32_t index) {
  // A second free of the same record would link it into the free list twice
  // and hand it out to two owners.
  if (!qvIndexPool_IsLive(pool, index)) {
    qvLog("qvIndexPool_Free: record %d is not live; ignored\n", index);
    return;
  }
  setIndexField(pool, index, pool->freeHead);
  pool->freeHead = index;
  --pool->count;
  if (pool->dirtyBound < index + 1) pool->dirtyBound = index + 1;
}

void qvIndexPool_Reorder(qvIndexPool* pool) {
  if (pool->freeHead == NONE || pool->freeHead == pool->dirtyBound) return;
  // A head above the bound means every record freed since the last ordering was taken again. What
  // is left is the ascending untouched part, so moving the bound is enough.
  if (pool->freeHead > pool->dirtyBound) {
    pool->dirtyBound = pool->freeHead;
    return;
  }
  // Records at or above the dirty bound were neither taken nor freed since
  // the list was last ordered, so the free ones among them are still linked
  // in ascending order: only the part below the bound is rebuilt.
  const int32_t dirty = pool->dirtyBound;
  const int32_t bound = dirty < pool->highWater ? dirty : pool->highWater;
  const int32_t untouchedEnd = dirty < pool->capacity ? dirty : pool->capacity;
  int32_t head = NONE;
  int32_t tail = NONE;
  auto append = [&](int32_t index) {
    if (tail == NONE)
      head = index;
    else
      setIndexField(pool, tail, index);
    tail = index;
  };
  for (int32_t i = 0; i < bound; ++i)
    if (!isLive(pool, i)) append(i);
  for (int32_t i = bound; i < untouchedEnd; ++i) append(i);
  int32_t rest = NONE;
  for (int32_t i = dirty; i < pool->capacity; ++i)
    if (!isLive(pool, i)) {
      rest = i;
      break;
    }
  // With 0 to 4 of 6 records live, freeing 1 then 3 gives 3 -> 1 -> 5 and bound 5. The loops
  // relink 1 -> 3, this line joins 5, and head and bound become 1.
  if (tail != NONE) setIndexField(pool, tail, rest);
  if (head == NONE) head = rest;
  pool->freeHead = head;
  pool->dirtyBound = head;
}

void qvIndexPool_Destroy(qvIndexPool* pool) {
  qvFree(pool->records);
  pool->records = nullptr;
  pool->count = 0;
  pool->capacity = 0;
  pool->highWater = 0;
  pool->freeHead = NONE;
  pool->dirtyBound = NONE;
}
