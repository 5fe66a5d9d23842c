// String interning pool.
#include "core/math/string_pool.h"

#include <cstring>

namespace {

const char kEmptyString[1] = "";

inline int asciiLower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Case-folded so that texts differing only in case share a bucket; the
// chain comparison still tells them apart.
uint32_t bucketFor(const char* text) {
  uint32_t h = 0;
  for (int i = 0; text[i]; ++i) {
    h += static_cast<uint32_t>(asciiLower(static_cast<signed char>(text[i])) * (119 + i));
  }
  return h & (STRING_POOL_BUCKET_COUNT - 1);
}

}  // namespace

const char* StringPool_Intern(const char* text, StringPool* pool, StringPoolAllocFn alloc) {
  if (!text || !pool) return nullptr;
  if (!*text) return kEmptyString;
  StringPoolEntry** link = &pool->buckets[bucketFor(text)];
  for (StringPoolEntry* e = *link; e; e = e->next) {
    if (std::strcmp(e->text, text) == 0) return e->text;
    link = &e->next;
  }
  const size_t len = std::strlen(text);
  char* copy = static_cast<char*>(alloc(len + 1, 1));
  std::memcpy(copy, text, len + 1);
  // The entry holds pointers, so it needs pointer alignment on this
  // platform.
  auto* entry = static_cast<StringPoolEntry*>(alloc(sizeof(StringPoolEntry), alignof(StringPoolEntry)));
  entry->next = nullptr;
  entry->text = copy;
  *link = entry;
  ++pool->count;
  return copy;
}

void StringPool_Clear(StringPool* pool) {
  for (StringPoolEntry*& b : pool->buckets) b = nullptr;
  pool->count = 0;
}
