// Index pools: the growable record arrays in which a world keeps its bodies,
// fixtures, contacts, contact caches, joints and joint-kind records.
//
// Every record kind carries one u32 index field, at an offset of its own. A
// live record's index field holds its own index; a free record's holds the
// next free index, or QV_POOL_NONE at the end of the free list. Liveness is
// always "index field == own index". Pools grow instead of failing; the
// capacities a world is created with are initial sizes only. At the end of
// every step the free list is put back in ascending order above the lowest
// free index (qvIndexPool_Reorder), so a pool hands out its lowest free
// index first.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t QV_POOL_NONE = 0xFFFFFFFFu;

// The fourteen pools of a world, in the order the world keeps them.
enum qvPoolKind : int32_t {
  QV_POOL_BODIES = 0,
  QV_POOL_RESERVED,  // never allocated from
  QV_POOL_FIXTURES,
  QV_POOL_CONTACTS,
  QV_POOL_MESH_CONTACT_DATA,
  QV_POOL_CONVEX_CONTACT_DATA,
  QV_POOL_JOINTS,
  QV_POOL_DISTANCE_JOINTS,
  QV_POOL_MOUSE_JOINTS,
  QV_POOL_PLANE_JOINTS,
  QV_POOL_REVOLUTE_JOINTS,
  QV_POOL_SHOULDER_JOINTS,
  QV_POOL_SPHERICAL_JOINTS,
  QV_POOL_WELD_JOINTS,
  QV_POOL_KIND_COUNT
};
static_assert(QV_POOL_KIND_COUNT == 14);

// What differs between the pools of two record kinds.
struct qvPoolLayout {
  int32_t recordSize;
  int32_t indexOffset;  // byte offset of the u32 index field
};

// Layout of a record type with the named index field.
#define QV_POOL_LAYOUT(Type, field) \
  (qvPoolLayout{static_cast<int32_t>(sizeof(Type)), static_cast<int32_t>(offsetof(Type, field))})

struct qvIndexPool {
  uint8_t* records;     // 16-byte aligned
  int32_t count;        // live records
  int32_t capacity;     // records allocated
  int32_t highWater;    // one past the highest index ever allocated
  int32_t freeHead;     // first free index, -1 when none
  int32_t dirtyBound;   // one past the highest index allocated or freed since the last reorder
  qvPoolLayout layout;
};

// capacity 0 leaves the pool without storage (free head and dirty bound -1).
void qvIndexPool_Init(qvIndexPool* pool, qvPoolLayout layout, int32_t capacity);
// Takes the free head, growing the pool to max(2, capacity * 3 / 2) first
// when none is free. Never fails. Record contents are left as they were
// (zero for records that were never used), except the index field.
int32_t qvIndexPool_Alloc(qvIndexPool* pool);
void qvIndexPool_Free(qvIndexPool* pool, int32_t index);
void qvIndexPool_Reorder(qvIndexPool* pool);
// Frees the storage and resets the header (count, capacity, high water 0,
// free head -1); for world destruction.
void qvIndexPool_Destroy(qvIndexPool* pool);

inline uint8_t* qvIndexPool_Record(const qvIndexPool* pool, int32_t index) {
  return pool->records + static_cast<ptrdiff_t>(index) * pool->layout.recordSize;
}
inline uint32_t qvIndexPool_IndexField(const qvIndexPool* pool, int32_t index) {
  const uint8_t* p = qvIndexPool_Record(pool, index) + pool->layout.indexOffset;
  uint32_t v;
  __builtin_memcpy(&v, p, sizeof(v));
  return v;
}
// Index within [0, capacity) whose record is live.
inline bool qvIndexPool_IsLive(const qvIndexPool* pool, int32_t index) {
  return index >= 0 && index < pool->capacity && qvIndexPool_IndexField(pool, index) == static_cast<uint32_t>(index);
}
template <class T>
inline T* qvIndexPool_Get(const qvIndexPool* pool, int32_t index) {
  return reinterpret_cast<T*>(qvIndexPool_Record(pool, index));
}
