// Virtual memory in place of the Windows reserve/commit calls. Reserved
// address space is inaccessible until committed; a decommitted page gives its
// memory back and reads as zero when committed again.
#pragma once

#include <cstddef>

inline constexpr size_t SHIM_VM_PAGE_SIZE = 4096;

// Reserves size bytes of address space (rounded up to pages); nullptr when
// the system refuses.
void* ShimVm_Reserve(size_t size);
// Makes [addr, addr+size) readable and writable; false when the system
// refuses. Both ends are widened to page boundaries.
bool ShimVm_Commit(void* addr, size_t size);
// Gives the pages' memory back; the range stays reserved.
void ShimVm_Decommit(void* addr, size_t size);
// Releases a whole reservation made by ShimVm_Reserve.
void ShimVm_Release(void* addr, size_t size);
