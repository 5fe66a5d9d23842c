// User hunks: private arenas made of a chain of reserved chunks, each
// committed page by page as its position advances.
#include <cstring>

#include "core/error.h"
#include "core/memory/hunk.h"
#include "core/memory/mem_alloc.h"
#include "platform/shim/win32/vmem.h"
#include "platform/win/sys_messages.h"

namespace {

// Serves allocations by advancing a position through a reserved chunk and committing pages just
// ahead of it. The first chunk's header doubles as the handle: it points at the chunk in use and
// holds the size, name and type that later chunks copy. Allocation chains a new chunk when the
// current one is full, while reset and destroy walk that chain to give chunks back. Nothing here
// locks, so callers must not use one user hunk from two threads at once.
constexpr uint64_t PAGE = SHIM_VM_PAGE_SIZE;

constexpr uint64_t roundUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

uint64_t addr(const void* p) { return reinterpret_cast<uint64_t>(p); }

// Reserves one chunk and commits its header page.
HunkUser* newChunk(uint64_t size, const char* name, bool fixed, int32_t type) {
  void* base = ShimVm_Reserve(size);
  if (!base) Sys_OutOfMemError(MEM_OOM_PAGE_COMMIT);
  Mem_CommitOrDie(base, HUNK_USER_HEADER_SIZE);
  HunkUser* chunk = static_cast<HunkUser*>(base);
  chunk->current = chunk;
  chunk->next = nullptr;
  chunk->maxSize = size;
  chunk->end = addr(base) + size;
  chunk->pos = addr(base) + HUNK_USER_HEADER_SIZE;
  chunk->name = name;
  chunk->fixed = fixed ? 1 : 0;
  chunk->type = type;
  return chunk;
}

void releaseChunk(HunkUser* chunk) { ShimVm_Release(chunk, chunk->maxSize); }

}  // namespace

HunkUser* Hunk_UserCreate(int32_t chunkSize, const char* name, bool fixed, int32_t type) {
  if (chunkSize <= 0) Com_Error(ERR_FATAL, "\x1fHunk_UserCreate: bad chunk size %i for '%s'", chunkSize, name);
  // A fixed hunk reserves its header on top of chunkSize, while a growable one pays for the header
  // out of chunkSize.
  uint64_t size = static_cast<uint64_t>(chunkSize) + (fixed ? HUNK_USER_HEADER_SIZE : 0);
  return newChunk(size, name, fixed, type);
}

void* Hunk_UserAlloc(HunkUser* user, int32_t size, int32_t alignment) {
  if (size < 0 || alignment <= 0 || (alignment & (alignment - 1)) != 0 ||
      alignment > static_cast<int32_t>(PAGE))
    Com_Error(ERR_FATAL, "\x1fHunk_UserAlloc: bad request of %i bytes aligned to %i for '%s'", size,
              alignment, user->name);
  HunkUser* chunk = user->current;
  uint64_t start = roundUp(chunk->pos, alignment);
  uint64_t end = start + size;
  // What is left of the old chunk is abandoned, since later requests look only at the current one.
  // The size check below ensures that a fresh chunk fits the request, so the loop grows at most
  // once.
  while (end > chunk->end) {
    if (user->fixed) Com_Error(ERR_FATAL, "Hunk_UserAlloc: out of memory for '%s'", user->name);
    // A fresh chunk starts page-aligned, so this is exactly what one can
    // hold; a request above it would grow chunks forever.
    uint64_t fits = user->maxSize - roundUp(HUNK_USER_HEADER_SIZE, alignment);
    if (static_cast<uint64_t>(size) > fits)
      Com_Error(ERR_FATAL,
                "\x1fHunk_UserAlloc: %i bytes for '%s' exceed the chunk size of %llu bytes", size,
                user->name, static_cast<unsigned long long>(user->maxSize));
    HunkUser* grown = newChunk(user->maxSize, user->name, false, user->type);
    grown->next = chunk->next;
    chunk->next = grown;
    user->current = grown;
    chunk = grown;
    start = roundUp(chunk->pos, alignment);
    end = start + size;
  }
  // Pages up to pos rounded up are already committed, so only those beyond are added. With
  // 4096-byte pages, 5000 bytes taken at offset 64 end at 5064, which commits offsets 4096 to
  // 8192.
  uint64_t commitFrom = roundUp(chunk->pos, PAGE);
  uint64_t commitTo = roundUp(end, PAGE);
  if (commitTo > commitFrom)
    Mem_CommitOrDie(reinterpret_cast<void*>(commitFrom), commitTo - commitFrom);
  chunk->pos = end;
  return reinterpret_cast<void*>(start);
}

char* Hunk_CopyString(HunkUser* user, const char* text) {
  size_t len = std::strlen(text);
  char* copy = static_cast<char*>(Hunk_UserAlloc(user, static_cast<int32_t>(len + 1), 1));
  std::memcpy(copy, text, len + 1);
  return copy;
}

// Moves the first chunk's position but not current, so a hunk that has grown keeps allocating from
// its later chunk. Bytes past the mark keep their old contents.
void Hunk_UserSetPos(HunkUser* user, const void* pos) {
  uint64_t at = addr(pos);
  if (at < addr(user) + HUNK_USER_HEADER_SIZE || at > user->end)
    Com_Error(ERR_FATAL, "\x1fHunk_UserSetPos: position %p is outside '%s'", pos, user->name);
  user->pos = at;
}

void Hunk_UserReset(HunkUser* user) {
  for (HunkUser* chunk = user->next; chunk;) {
    // The link lives in the chunk being released, so it is read first.
    HunkUser* next = chunk->next;
    releaseChunk(chunk);
    chunk = next;
  }
  user->next = nullptr;
  user->current = user;
  uint8_t* base = reinterpret_cast<uint8_t*>(user);
  if (user->maxSize > PAGE) ShimVm_Decommit(base + PAGE, user->maxSize - PAGE);
  // The first page holds the live header and stays committed, so the rest of it is cleared by
  // hand.
  std::memset(base + HUNK_USER_HEADER_SIZE, 0, PAGE - HUNK_USER_HEADER_SIZE);
  user->pos = addr(user) + HUNK_USER_HEADER_SIZE;
}

void Hunk_UserDestroy(HunkUser* user) {
  if (!user) return;
  // Later chunks first: reverse the chain behind the first chunk, then
  // release it from its end.
  HunkUser* reversed = nullptr;
  for (HunkUser* chunk = user->next; chunk;) {
    HunkUser* next = chunk->next;
    chunk->next = reversed;
    reversed = chunk;
    chunk = next;
  }
  while (reversed) {
    HunkUser* next = reversed->next;
    releaseChunk(reversed);
    reversed = next;
  }
  releaseChunk(user);
}
