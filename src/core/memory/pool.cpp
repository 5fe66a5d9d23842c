// The free-list pool.
#include "core/memory/pool.h"

#include <cstring>

#include "core/error.h"

namespace {

// The link is copied out with memcpy, so an element need not be aligned for a pointer.
void* nextOf(void* element) {
  void* next;
  std::memcpy(&next, element, sizeof(next));
  return next;
}

void setNext(void* element, void* next) { std::memcpy(element, &next, sizeof(next)); }

}  // namespace

void Pool_Init(FreeListPool* pool, void* buffer, int32_t elementSize, int32_t count) {
  if (elementSize < static_cast<int32_t>(sizeof(void*)) || count < 0)
    Com_Error(ERR_FATAL, "\x1fPool_Init: %i elements of %i bytes cannot form a free list", count,
              elementSize);
  // Going on with no elements would write a link one element before the buffer.
  if (count == 0) return;
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  // Three elements of 16 bytes link offset 0 to 16 and 16 to 32; the one at 32 then takes the old
  // free head below.
  for (int32_t i = 0; i + 1 < count; ++i)
    setNext(bytes + static_cast<int64_t>(i) * elementSize, bytes + static_cast<int64_t>(i + 1) * elementSize);
  setNext(bytes + static_cast<int64_t>(count - 1) * elementSize, pool->freeHead);
  pool->freeHead = buffer;
  if (!pool->firstBuffer) pool->firstBuffer = buffer;
  pool->elementSize = elementSize;
  pool->totalBytes += static_cast<uint32_t>(count) * static_cast<uint32_t>(elementSize);
}

void* Pool_Alloc(FreeListPool* pool) {
  void* element = pool->freeHead;
  if (!element) return nullptr;
  pool->freeHead = nextOf(element);
  ++pool->inUse;
  return element;
}

// The freed element is the next one handed out. It must come from this pool and be in use, since
// nothing here checks that.
void Pool_Free(void* element, FreeListPool* pool) {
  setNext(element, pool->freeHead);
  pool->freeHead = element;
  --pool->inUse;
}
