// Physical memory: one large reservation divided into a primary and a
// secondary region, each allocated from both ends (side 0 grows up from the
// region's start, side 1 down from its end). Allocations are grouped into
// named scopes so that a zone's or start-up's memory is released at once.
// Scopes are named by the address of their name text, not its content.
#pragma once

#include <cstdint>

inline constexpr uint64_t PMEM_RESERVE_SIZE = 0xA0000000;
inline constexpr uint64_t PMEM_SECONDARY_SIZE = 0x200000;
inline constexpr uint64_t PMEM_PRIMARY_SIZE = PMEM_RESERVE_SIZE - PMEM_SECONDARY_SIZE;
// The committed block handed to the render device's range allocator.
inline constexpr uint64_t PMEM_RANGE_BLOCK_SIZE = 0x10000000;
// Depth of each side's scope stack.
inline constexpr int32_t PMEM_STACK_SIZE = 32;

// Allocation types (fourth argument of PMem_Alloc): 5 takes the secondary
// region with the side by context; 2, 4 and 6 the primary region's low side;
// 3 its high side; any other value (commonly 1) the primary region with the
// side by context. Side by context: the zone's side while the database
// thread loads zones, else side 0 for the default usage tag and side 1 for
// any other tag.
// The usage tag of ordinary data: outside zone loading it selects side 0,
// any other tag side 1.
inline constexpr int32_t PMEM_TAG_DEFAULT = 4;

inline constexpr int32_t PMEM_SIDE_LOW = 0;
inline constexpr int32_t PMEM_SIDE_HIGH = 1;

// The zone loader's context: while the database thread loads zones, its
// allocations of the context-chosen types go to the side chosen for the
// zone being loaded. Unset members mean no zone is loading.
struct PMemZoneContext {
  bool (*isLoadingThread)();    // DB_IsLoadingThread
  int32_t (*getZoneAllocSide)(); // DB_GetZoneAllocSide
};
void PMem_SetZoneContext(const PMemZoneContext* context);

// The render device's range allocator (the image streaming arena), which
// receives the committed range block; the renderer installs it when it
// starts. A block committed before is handed over when the allocator is
// installed; the release tells it the block is gone.
struct PMemRangeAllocator {
  void (*addMemoryRange)(uint8_t* start, uint8_t* end);  // R_StreamAddFreeRange
  uint64_t (*getMemoryRangeTotal)();                      // R_StreamArenaBytes
  void (*releaseMemoryRanges)();                          // R_StreamReleaseRanges
};
void PMem_SetRangeAllocator(const PMemRangeAllocator* allocator);

// Reserves the regions and hands a committed block of
// PMEM_RANGE_BLOCK_SIZE bytes to the render device's range allocator.
void PMem_Init();
// Releases the reservation and the range block (restarts and tests).
void PMem_Shutdown();

// Never null: the sides meeting ends the program (code 7). Memory is zero
// only where its pages are fresh.
void* PMem_Alloc(uint64_t size, uint64_t alignment, int32_t usageTag, int32_t type);
void* PMem_AllocPrimary(uint64_t size, uint64_t alignment, int32_t usageTag);

// Scopes are opened and closed on both regions at once. Opening more than
// PMEM_STACK_SIZE scopes on a side, or freeing a name that is not open,
// raises the common error.
void PMem_BeginAlloc(const char* name, int32_t side);
void PMem_EndAlloc(const char* name, int32_t side);
void PMem_Free(const char* name, int32_t side);
// 1 when p was the newest allocation of its side and was given back.
int32_t PMem_FreeTop(void* p, uint64_t size, uint64_t alignment, int32_t usageTag, int32_t type);

uint8_t* PMem_GetSecondaryRegion(uint64_t* size);
// What the range allocator holds in all (0 without one).
uint64_t PMem_GetRangeAllocatorTotal();

// A side of a region (diagnostics and tests): region 0 primary, 1 secondary.
struct PMemSideInfo {
  uint8_t* base;       // the region's base
  uint64_t position;   // offset from the base
  uint32_t scopeCount;
  const char* name;    // current scope name, null between scopes
};
PMemSideInfo PMem_GetSideInfo(int32_t region, int32_t side);
