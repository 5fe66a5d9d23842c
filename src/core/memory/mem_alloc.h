// Thin helpers over the process heap and the virtual-memory service. When
// the system refuses memory every allocator ends the program through the
// out-of-memory box (Sys_OutOfMemError) with its code.
#pragma once

#include <cstddef>
#include <cstdint>

// Out-of-memory codes (Sys_OutOfMemError): which allocator gave up. They
// are shown to the user beside the out-of-memory text, so their values are
// fixed.
inline constexpr int32_t MEM_OOM_PAGE_COMMIT = 2;   // hunk, user hunk, scratch stack, regions
inline constexpr int32_t MEM_OOM_HEAP = 3;          // Mem_AllocZeroed
inline constexpr int32_t MEM_OOM_VIRTUAL_ALLOC = 5; // Mem_VirtualAlloc
inline constexpr int32_t MEM_OOM_HUNK_RESERVE = 6;  // the hunk's reservation
inline constexpr int32_t MEM_OOM_PHYSICAL = 7;      // physical-memory regions

// Zero-filled memory from the process heap; never null (code 3).
void* Mem_AllocZeroed(size_t size);
void Mem_Free(void* p);

// A fresh reservation of size bytes, fully committed; never null (code 5).
// Mem_VirtualFree releases the whole reservation.
void* Mem_VirtualAlloc(size_t size);
void Mem_VirtualFree(void* p);

// Zeroes [p, p + size) of private anonymous memory (the heap, zero-filled
// static storage, a virtual allocation; never initialised data, whose
// dropped pages would come back from the file): the whole pages inside the
// range go back to the system and read as zero, costing nothing until
// written again; the partial pages at the ends are cleared. For large
// tables cleared at start-up that are mostly never used, where a plain
// clear would write every page.
void Mem_ClearPages(void* p, size_t size);

// Commits [p, p + size) widened to pages; a refusal ends the program with
// code 2. Shared by the stack allocators.
void Mem_CommitOrDie(void* p, size_t size);
