// The immutable pool.
#include "core/memory/immutable_pool.h"

#include <atomic>
#include <cstring>

#include "core/error.h"

namespace {

// Units per size class; an entry takes the smallest class that holds
// (length + 47) / 32 units.
constexpr uint16_t CLASS_UNITS[IMMUTABLE_POOL_CLASS_COUNT] = {1,  2,  3,  4,  6,  8,  10, 13,
                                                              16, 20, 25, 31, 38, 46, 56, 68};
static_assert(CLASS_UNITS[IMMUTABLE_POOL_CLASS_COUNT - 1] * IMMUTABLE_POOL_UNIT_SIZE -
                      IMMUTABLE_POOL_HEADER_SIZE ==
                  IMMUTABLE_POOL_MAX_BYTES,
              "largest class");

// Sits in the first 16 bytes of an entry's first unit; the payload follows and runs on through the
// entry's remaining units.
struct EntryHeader {
  std::atomic<uint32_t> refCount;
  uint32_t hash;
  uint32_t length;
  // One field can serve both lists because an entry is unlinked from its bucket before it joins a
  // free list.
  uint16_t next;  // hash chain while live, free list while free
  uint16_t pad;
};
static_assert(sizeof(EntryHeader) == IMMUTABLE_POOL_HEADER_SIZE, "entry header is 16 bytes");

struct alignas(16) Unit {
  uint8_t bytes[IMMUTABLE_POOL_UNIT_SIZE];
};

struct PoolState {
  Unit units[IMMUTABLE_POOL_UNITS + 1];  // unit 0 is never used
  uint32_t used;
  uint16_t freeHeads[IMMUTABLE_POOL_CLASS_COUNT];
  uint16_t buckets[IMMUTABLE_POOL_HASH_SIZE];
  std::atomic<uint32_t> lock;
};
PoolState g_pool;

EntryHeader* header(uint16_t index) { return reinterpret_cast<EntryHeader*>(g_pool.units[index].bytes); }
uint8_t* payload(uint16_t index) { return g_pool.units[index].bytes + IMMUTABLE_POOL_HEADER_SIZE; }

// Spins until the flag goes from 0 to 1. A failed exchange stores the value it saw in expected,
// hence the reset to 0 on each turn. Not recursive: a thread that already holds it would spin
// forever.
void lock() {
  uint32_t expected = 0;
  while (!g_pool.lock.compare_exchange_weak(expected, 1, std::memory_order_acquire)) expected = 0;
}
void unlock() { g_pool.lock.exchange(0, std::memory_order_release); }

uint32_t hashBytes(const uint8_t* bytes, uint32_t length) {
  uint32_t hash = 0;
  for (uint32_t i = 0; i < length; ++i) hash = hash * 31 + bytes[i];
  return hash;
}

// Smallest class holding the units, -1 when none does.
int32_t classFor(uint32_t length) {
  // Header plus payload, rounded up to whole units: 16 bytes need 63 / 32 = 1 unit, 17 bytes need
  // 64 / 32 = 2. A length of 200 needs 7 units and so lands in the 8-unit class.
  uint32_t need = (length + 47) / 32;
  int32_t lo = 0, hi = IMMUTABLE_POOL_CLASS_COUNT;
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    if (CLASS_UNITS[mid] >= need)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo < IMMUTABLE_POOL_CLASS_COUNT ? lo : -1;
}

// A range check only: it accepts freed entries and units in the middle of an entry.
bool validIndex(uint16_t index) { return index != 0 && index <= g_pool.used; }

}  // namespace

// Resets the lock as well without taking it, so no other thread may be using the pool. Indices
// handed out earlier no longer name their records.
void ImmutablePool_Init() {
  std::memset(g_pool.units, 0, sizeof(g_pool.units));
  g_pool.used = 0;
  std::memset(g_pool.freeHeads, 0, sizeof(g_pool.freeHeads));
  std::memset(g_pool.buckets, 0, sizeof(g_pool.buckets));
  g_pool.lock.store(0);
}

void ImmutablePool_Shutdown() { ImmutablePool_Init(); }

uint16_t ImmutablePool_Intern(const void* data, uint32_t length) {
  if (length == 0) return 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t hash = hashBytes(bytes, length);
  uint16_t& bucket = g_pool.buckets[hash & (IMMUTABLE_POOL_HASH_SIZE - 1)];
  lock();
  for (uint16_t i = bucket; i; i = header(i)->next) {
    EntryHeader* h = header(i);
    // Length and hash are cheap filters; the byte comparison decides, so records with colliding
    // hashes stay separate.
    if (h->length == length && h->hash == hash && std::memcmp(payload(i), bytes, length) == 0) {
      h->refCount.fetch_add(1);
      unlock();
      return i;
    }
  }
  int32_t cls = classFor(length);
  if (cls < 0) Sys_Error("Immutable object is too big: %d bytes (%d allowed)\n", static_cast<int32_t>(length), static_cast<int32_t>(IMMUTABLE_POOL_MAX_BYTES));
  // Freed entries are reused only within their own class and are never split or merged.
  uint16_t index = g_pool.freeHeads[cls];
  if (index) {
    g_pool.freeHeads[cls] = header(index)->next;
  } else {
    if (g_pool.used + CLASS_UNITS[cls] > IMMUTABLE_POOL_UNITS) Sys_Error("Out of immutable memory pool\n");
    // Unit 0 is skipped so that index 0 can mean none. In an empty pool, a 3-unit entry gets index
    // 1 and raises used to 3, and the next new entry starts at 4.
    index = static_cast<uint16_t>(g_pool.used + 1);
    g_pool.used += CLASS_UNITS[cls];
  }
  EntryHeader* h = header(index);
  h->refCount.store(1);
  h->hash = hash;
  h->length = length;
  h->next = bucket;
  bucket = index;
  std::memcpy(payload(index), bytes, length);
  unlock();
  return index;
}

const void* ImmutablePool_GetEntry(uint16_t index) { return index ? payload(index) : nullptr; }

uint32_t ImmutablePool_GetLength(uint16_t index) { return validIndex(index) ? header(index)->length : 0; }

uint32_t ImmutablePool_GetRefCount(uint16_t index) {
  return validIndex(index) ? header(index)->refCount.load() : 0;
}

// Takes no lock: the holder's own reference keeps the count above 0, so the entry cannot be freed
// meanwhile.
void ImmutablePool_AddRef(const uint16_t* holder) {
  if (*holder) header(*holder)->refCount.fetch_add(1);
}

void ImmutablePool_Release(uint16_t* holder) {
  uint16_t index = *holder;
  if (!index) return;
  // The last reference is dropped under the lock, so an intern cannot find
  // the entry between its count reaching 0 and its unlinking.
  lock();
  EntryHeader* h = header(index);
  if (h->refCount.fetch_sub(1) == 1) {
    // Follows the links themselves rather than the entries, so removing the bucket's head and
    // removing a later entry are the same store.
    uint16_t* link = &g_pool.buckets[h->hash & (IMMUTABLE_POOL_HASH_SIZE - 1)];
    while (*link && *link != index) link = &header(*link)->next;
    if (*link) *link = h->next;
    // The class isn't stored; the unchanged length gives the same one that was chosen at
    // allocation.
    int32_t cls = classFor(h->length);
    h->next = g_pool.freeHeads[cls];
    g_pool.freeHeads[cls] = index;
    *holder = 0;
  }
  unlock();
}
