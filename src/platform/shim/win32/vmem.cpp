/*
 * Rounds address ranges to whole pages and drives mmap, mprotect, madvise and munmap with them. A
 * range is reserved first, then committed and decommitted in parts, and finally released whole
 * with the size given to the reserve call.
 */
#include "platform/shim/win32/vmem.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

// Widens outward: address 0x1010 with size 0x1000 gives begin 0x1000 and length 0x2000, so
// neighbours sharing an edge page are affected too.
void pageRange(void* addr, size_t size, uintptr_t* begin, size_t* len) {
  uintptr_t b = reinterpret_cast<uintptr_t>(addr) & ~(uintptr_t{SHIM_VM_PAGE_SIZE} - 1);
  uintptr_t e = (reinterpret_cast<uintptr_t>(addr) + size + SHIM_VM_PAGE_SIZE - 1) &
                ~(uintptr_t{SHIM_VM_PAGE_SIZE} - 1);
  *begin = b;
  *len = e - b;
}

}  // namespace

void* ShimVm_Reserve(size_t size) {
  size = (size + SHIM_VM_PAGE_SIZE - 1) & ~(SHIM_VM_PAGE_SIZE - 1);
  void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool ShimVm_Commit(void* addr, size_t size) {
  uintptr_t b;
  size_t len;
  pageRange(addr, size, &b, &len);
  return mprotect(reinterpret_cast<void*>(b), len, PROT_READ | PROT_WRITE) == 0;
}

void ShimVm_Decommit(void* addr, size_t size) {
  uintptr_t b;
  size_t len;
  pageRange(addr, size, &b, &len);
  // Private anonymous pages dropped with MADV_DONTNEED come back zero-filled.
  madvise(reinterpret_cast<void*>(b), len, MADV_DONTNEED);
  mprotect(reinterpret_cast<void*>(b), len, PROT_NONE);
}

void ShimVm_Release(void* addr, size_t size) {
  if (addr) munmap(addr, (size + SHIM_VM_PAGE_SIZE - 1) & ~(SHIM_VM_PAGE_SIZE - 1));
}
