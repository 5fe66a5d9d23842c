// String interning: each distinct string is stored once and a stable pointer
// to the stored copy is handed out. Memory comes from a caller-supplied
// allocator and is never freed per string; clearing forgets every entry and
// leaves the memory to its owner (typically a hunk that is reset).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int STRING_POOL_BUCKET_COUNT = 32768;
static_assert((STRING_POOL_BUCKET_COUNT & (STRING_POOL_BUCKET_COUNT - 1)) == 0, "bucket mask needs a power of two");

struct StringPoolEntry {
  StringPoolEntry* next;
  const char* text;
};
static_assert(sizeof(StringPoolEntry) == 16);

// Caller-owned; clear it (StringPool_Clear or zero-initialise) before use.
struct StringPool {
  StringPoolEntry* buckets[STRING_POOL_BUCKET_COUNT];
  uint32_t count;
};

// Must return memory of at least size bytes aligned to alignment; it is
// never given back through the pool.
using StringPoolAllocFn = void* (*)(size_t size, size_t alignment);

// The stored copy of text (case-sensitive identity); null for a null text or
// pool; one shared empty string for "" (nothing stored).
const char* StringPool_Intern(const char* text, StringPool* pool, StringPoolAllocFn alloc);
void StringPool_Clear(StringPool* pool);
