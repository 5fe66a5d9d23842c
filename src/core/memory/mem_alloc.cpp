// Process-heap and virtual-memory helpers.
#include "core/memory/mem_alloc.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "platform/shim/win32/vmem.h"
#include "platform/win/sys_messages.h"

namespace {

// Mem_VirtualAlloc keeps the reservation's size in a page in front of the
// caller's memory, since releasing a reservation needs its size here.
constexpr size_t VIRTUAL_PREFIX = SHIM_VM_PAGE_SIZE;

}  // namespace

void* Mem_AllocZeroed(size_t size) {
  void* p = std::calloc(1, size ? size : 1);
  if (!p) Sys_OutOfMemError(MEM_OOM_HEAP);
  return p;
}

void Mem_Free(void* p) { std::free(p); }

void* Mem_VirtualAlloc(size_t size) {
  size_t total = VIRTUAL_PREFIX + size;
  void* base = ShimVm_Reserve(total);
  if (!base) Sys_OutOfMemError(MEM_OOM_VIRTUAL_ALLOC);
  if (!ShimVm_Commit(base, total)) {
    ShimVm_Release(base, total);
    Sys_OutOfMemError(MEM_OOM_VIRTUAL_ALLOC);
  }
  std::memcpy(base, &total, sizeof(total));
  return static_cast<char*>(base) + VIRTUAL_PREFIX;
}

void Mem_VirtualFree(void* p) {
  if (!p) return;
  char* base = static_cast<char*>(p) - VIRTUAL_PREFIX;
  size_t total;
  std::memcpy(&total, base, sizeof(total));
  ShimVm_Release(base, total);
}

void Mem_ClearPages(void* p, size_t size) {
  if (!p || !size) return;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(p);
  const uintptr_t end = begin + size;
  const uintptr_t first = (begin + SHIM_VM_PAGE_SIZE - 1) & ~(uintptr_t{SHIM_VM_PAGE_SIZE} - 1);
  const uintptr_t last = end & ~(uintptr_t{SHIM_VM_PAGE_SIZE} - 1);
  // Private anonymous pages dropped with MADV_DONTNEED come back zero-filled;
  // a refusal leaves the plain clear.
  if (first < last && madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0) {
    std::memset(p, 0, first - begin);
    std::memset(reinterpret_cast<void*>(last), 0, end - last);
    return;
  }
  std::memset(p, 0, size);
}

void Mem_CommitOrDie(void* p, size_t size) {
  if (size == 0) return;
  if (!ShimVm_Commit(p, size)) Sys_OutOfMemError(MEM_OOM_PAGE_COMMIT);
}
