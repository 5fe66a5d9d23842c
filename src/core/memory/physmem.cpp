// Physical-memory regions and their scopes.
#include "core/memory/physmem.h"

#include "core/error.h"
#include "core/hook_records.h"
#include "core/memory/mem_alloc.h"
#include "platform/shim/win32/vmem.h"
#include "platform/win/sys_messages.h"

namespace {

// Hands out memory from two address ranges, each filled from both ends: the low side grows up from
// offset 0 and the high side grows down from the range's size. An allocation resolves its
// arguments to a region and a side, moves that side's position and commits the pages it touches.
// Scopes record the positions of one side in both regions, and freeing a scope moves them back and
// decommits what lay beyond. PMem_Init must run before allocations and scopes, and all state sits
// in one global that takes no lock here. A separate block is passed to an installable range
// allocator.
constexpr uint64_t PAGE = SHIM_VM_PAGE_SIZE;

// Works for any non-zero step: roundUp(100, 64) is 163 / 64 * 64 = 128, and roundDown(950, 64) is
// 896.
constexpr uint64_t roundUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }
constexpr uint64_t roundDown(uint64_t v, uint64_t a) { return v / a * a; }

// An open scope: the side's position when it began, to which PMem_Free returns. The name pointer
// is kept as passed and is the scope's identity.
struct Scope {
  const char* name;
  uint64_t position;
};

// One end of a region. The position is an offset from the region's base: the end of the used run
// on the low side, its start on the high side.
struct Side {
  const char* name;
  uint32_t scopeCount;
  uint64_t position;
  Scope stack[PMEM_STACK_SIZE];
};

struct Region {
  uint8_t* base;
  uint64_t size;
  Side sides[2];
};

struct PMemState {
  // Doubles as the initialised flag that requireInit tests.
  uint8_t* reservation;
  uint8_t* rangeBlock;
  Region regions[2];  // primary, secondary
  PMemZoneContext zone;
  PMemRangeAllocator rangeAllocator;
  bool rangeHandedOver;
};
PMemState g_pmem;

void requireInit(const char* who) {
  if (!g_pmem.reservation) Com_Error(ERR_FATAL, "\x1f%s: physical memory is not initialised", who);
}

void checkSide(const char* who, int32_t side) {
  if (side != PMEM_SIDE_LOW && side != PMEM_SIDE_HIGH)
    Com_Error(ERR_FATAL, "\x1f%s: bad side %i", who, side);
}

// A loading thread's zone side overrides the usage tag, but only when both callbacks are
// installed. Otherwise the default tag goes low and the other tags go high.
int32_t sideByContext(int32_t usageTag) {
  const PMemZoneContext& z = g_pmem.zone;
  if (z.isLoadingThread && z.getZoneAllocSide && z.isLoadingThread())
    return z.getZoneAllocSide() ? PMEM_SIDE_HIGH : PMEM_SIDE_LOW;
  return usageTag == PMEM_TAG_DEFAULT ? PMEM_SIDE_LOW : PMEM_SIDE_HIGH;
}

// Types 2 to 6 fix the region, and all of them but 5 fix the side too. Other types use the primary
// region with the side taken from the context.
void select(int32_t usageTag, int32_t type, Region** region, int32_t* side) {
  switch (type) {
    case 5:
      *region = &g_pmem.regions[1];
      *side = sideByContext(usageTag);
      break;
    case 2:
    case 4:
    case 6:
      *region = &g_pmem.regions[0];
      *side = PMEM_SIDE_LOW;
      break;
    case 3:
      *region = &g_pmem.regions[0];
      *side = PMEM_SIDE_HIGH;
      break;
    default:
      *region = &g_pmem.regions[0];
      *side = sideByContext(usageTag);
      break;
  }
}

// Decommits the whole pages of [begin, end) that belong to the side alone:
// near a full region both sides may share the page where they meet.
void decommitSide(Region& r, int32_t side, uint64_t begin, uint64_t end) {
  // The page holding begin may still carry live data below it, so begin rounds up; the last page
  // rounds up too, as nothing of this side lies beyond it. Freeing from 1.5 to 3.2 pages drops
  // pages 2 and 3, less any page the high side reaches into.
  if (side == PMEM_SIDE_LOW) {
    begin = roundUp(begin, PAGE);
    end = roundUp(end, PAGE);
    uint64_t limit = roundDown(r.sides[1].position, PAGE);
    if (end > limit) end = limit;
  } else {
    // The mirror case: live data lies above end, so the page holding end stays committed.
    begin = roundDown(begin, PAGE);
    end = roundDown(end, PAGE);
    uint64_t limit = roundUp(r.sides[0].position, PAGE);
    if (begin < limit) begin = limit;
  }
  if (end > begin) ShimVm_Decommit(r.base + begin, end - begin);
}

void* allocIn(Region& r, int32_t side, uint64_t size, uint64_t alignment) {
  // A power of two has a single bit set, so clearing its lowest bit must leave zero.
  if (alignment == 0 || (alignment & (alignment - 1)) != 0)
    Com_Error(ERR_FATAL, "\x1fPMem_Alloc: bad alignment %llu", static_cast<unsigned long long>(alignment));
  uint64_t start, end;
  if (side == PMEM_SIDE_LOW) {
    start = roundUp(r.sides[0].position, alignment);
    end = start + size;
    // The first test catches a size so large that the sum wraps round.
    if (end < start || end > r.sides[1].position) Sys_OutOfMemError(MEM_OOM_PHYSICAL);
    r.sides[0].position = end;
  } else {
    // Checked before the subtraction, which would wrap below zero.
    if (size > r.sides[1].position) Sys_OutOfMemError(MEM_OOM_PHYSICAL);
    // Alignment padding falls above the block: from position 1000, 50 bytes aligned to 64 give
    // 950, rounded down to 896, and bytes 946 to 999 stay unused.
    start = roundDown(r.sides[1].position - size, alignment);
    if (r.sides[0].position > start) Sys_OutOfMemError(MEM_OOM_PHYSICAL);
    r.sides[1].position = start;
    end = start + size;
  }
  uint64_t commitBegin = roundDown(start, PAGE), commitEnd = roundUp(end, PAGE);
  if (commitEnd > commitBegin) Mem_CommitOrDie(r.base + commitBegin, commitEnd - commitBegin);
  return r.base + start;
}

}  // namespace

void PMem_SetZoneContext(const PMemZoneContext* context) {
  g_pmem.zone = context ? *context : PMemZoneContext{};
}

namespace {
// The lambda yields the address of the live member; resetKeepingHooks assigns g_pmem in place, so
// that address holds across PMem_Init and PMem_Shutdown.
const HookRecordRegistration PMEM_RANGE_ALLOCATOR_RECORD{
    "PMemRangeAllocator", [] { return hookRecord(&g_pmem.rangeAllocator); },
    HOOK_MEMBERS(PMemRangeAllocator,
                 HOOK_NEEDED(addMemoryRange),
                 HOOK_NEEDED(getMemoryRangeTotal),
                 HOOK_NEEDED(releaseMemoryRanges))};
const HookRecordRegistration PMEM_ZONE_CONTEXT_RECORD{
    "PMemZoneContext", [] { return hookRecord(&g_pmem.zone); },
    HOOK_MEMBERS(PMemZoneContext,
                 HOOK_NEEDED(isLoadingThread),
                 HOOK_NEEDED(getZoneAllocSide))};
}  // namespace

namespace {

// The block goes to the range allocator once, whichever of the two comes
// first: the block's commit or the allocator's installation.
void handOverRangeBlock() {
  if (!g_pmem.rangeBlock || g_pmem.rangeHandedOver || !g_pmem.rangeAllocator.addMemoryRange) return;
  g_pmem.rangeAllocator.addMemoryRange(g_pmem.rangeBlock, g_pmem.rangeBlock + PMEM_RANGE_BLOCK_SIZE);
  g_pmem.rangeHandedOver = true;
}

// What survives PMem_Init and PMem_Shutdown: the installed hooks.
void resetKeepingHooks() {
  const PMemZoneContext zone = g_pmem.zone;
  const PMemRangeAllocator allocator = g_pmem.rangeAllocator;
  g_pmem = {};
  g_pmem.zone = zone;
  g_pmem.rangeAllocator = allocator;
}

}  // namespace

// Null clears the callbacks, after which the hand-over does nothing.
void PMem_SetRangeAllocator(const PMemRangeAllocator* allocator) {
  g_pmem.rangeAllocator = allocator ? *allocator : PMemRangeAllocator{};
  handOverRangeBlock();
}

void PMem_Init() {
  if (g_pmem.reservation) PMem_Shutdown();
  resetKeepingHooks();
  g_pmem.reservation = static_cast<uint8_t*>(ShimVm_Reserve(PMEM_RESERVE_SIZE));
  if (!g_pmem.reservation) Sys_OutOfMemError(MEM_OOM_PHYSICAL);
  Region& primary = g_pmem.regions[0];
  primary.base = g_pmem.reservation;
  primary.size = PMEM_PRIMARY_SIZE;
  Region& secondary = g_pmem.regions[1];
  secondary.base = g_pmem.reservation + PMEM_PRIMARY_SIZE;
  secondary.size = PMEM_SECONDARY_SIZE;
  for (Region& r : g_pmem.regions) {
    r.sides[0].position = 0;
    r.sides[1].position = r.size;
  }
  g_pmem.rangeBlock = static_cast<uint8_t*>(ShimVm_Reserve(PMEM_RANGE_BLOCK_SIZE));
  // Committed whole at once, unlike the regions, and before the hand-over, so the allocator
  // receives usable memory.
  if (!g_pmem.rangeBlock || !ShimVm_Commit(g_pmem.rangeBlock, PMEM_RANGE_BLOCK_SIZE))
    Sys_OutOfMemError(MEM_OOM_PHYSICAL);
  handOverRangeBlock();
}

void PMem_Shutdown() {
  if (g_pmem.reservation) ShimVm_Release(g_pmem.reservation, PMEM_RESERVE_SIZE);
  if (g_pmem.rangeBlock) {
    // The allocator drops its ranges while the block is still mapped; the release follows.
    if (g_pmem.rangeHandedOver && g_pmem.rangeAllocator.releaseMemoryRanges)
      g_pmem.rangeAllocator.releaseMemoryRanges();
    ShimVm_Release(g_pmem.rangeBlock, PMEM_RANGE_BLOCK_SIZE);
  }
  resetKeepingHooks();
}

void* PMem_Alloc(uint64_t size, uint64_t alignment, int32_t usageTag, int32_t type) {
  requireInit("PMem_Alloc");
  Region* region;
  int32_t side;
  select(usageTag, type, &region, &side);
  return allocIn(*region, side, size, alignment);
}

void* PMem_AllocPrimary(uint64_t size, uint64_t alignment, int32_t usageTag) {
  requireInit("PMem_AllocPrimary");
  return allocIn(g_pmem.regions[0], sideByContext(usageTag), size, alignment);
}

void PMem_BeginAlloc(const char* name, int32_t side) {
  requireInit("PMem_BeginAlloc");
  checkSide("PMem_BeginAlloc", side);
  // Both regions are checked before either is changed, so a scope is pushed on both stacks or on
  // neither.
  for (const Region& r : g_pmem.regions)
    if (r.sides[side].scopeCount >= static_cast<uint32_t>(PMEM_STACK_SIZE))
      Com_Error(ERR_FATAL, "\x1fPMem_BeginAlloc: scope '%s' exceeds the %i scopes of side %i", name,
                PMEM_STACK_SIZE, side);
  for (Region& r : g_pmem.regions) {
    Side& s = r.sides[side];
    s.name = name;
    s.stack[s.scopeCount++] = {name, s.position};
  }
}

// Closes the run but leaves the scope on the stack; its memory stays until PMem_Free.
void PMem_EndAlloc(const char*, int32_t side) {
  requireInit("PMem_EndAlloc");
  checkSide("PMem_EndAlloc", side);
  for (Region& r : g_pmem.regions) {
    Side& s = r.sides[side];
    // Page-aligning the run keeps the next scope's pages apart, so freeing
    // one scope never decommits a page another still uses.
    s.position = side == PMEM_SIDE_LOW ? roundUp(s.position, PAGE) : roundDown(s.position, PAGE);
    s.name = nullptr;
  }
}

void PMem_Free(const char* name, int32_t side) {
  requireInit("PMem_Free");
  checkSide("PMem_Free", side);
  int32_t found[2];
  for (int32_t i = 0; i < 2; ++i) {
    const Side& s = g_pmem.regions[i].sides[side];
    found[i] = -1;
    for (uint32_t k = 0; k < s.scopeCount; ++k) {
      // Names match by pointer, not by text, so the caller passes the same pointer as to
      // PMem_BeginAlloc. With duplicates the oldest scope wins.
      if (s.stack[k].name == name) {
        found[i] = static_cast<int32_t>(k);
        break;
      }
    }
    if (found[i] < 0)
      Com_Error(ERR_FATAL, "\x1fPMem_Free: no scope '%s' is open on side %i", name ? name : "(null)",
                side);
  }
  for (int32_t i = 0; i < 2; ++i) {
    Region& r = g_pmem.regions[i];
    Side& s = r.sides[side];
    // With A, B and C open, freeing B finds index 1: the count drops to 1 and the position returns
    // to where B began.
    Scope& scope = s.stack[found[i]];
    scope.name = nullptr;
    uint64_t saved = scope.position;
    if (s.position != saved) {
      if (side == PMEM_SIDE_LOW)
        decommitSide(r, side, saved, s.position);
      else
        decommitSide(r, side, s.position, saved);
    }
    // Scopes opened after this one lose their memory with it, so they
    // leave the stack too.
    s.scopeCount = static_cast<uint32_t>(found[i]);
    s.position = saved;
  }
}

// Takes back only the side's latest block and returns 0, changing nothing, for another. The tag,
// type and thread context must resolve to the same side as at allocation. Alignment padding is not
// recovered: the block at 896 above moves the position back to 946, not 1000.
int32_t PMem_FreeTop(void* p, uint64_t size, uint64_t, int32_t usageTag, int32_t type) {
  requireInit("PMem_FreeTop");
  Region* region;
  int32_t side;
  select(usageTag, type, &region, &side);
  Region& r = *region;
  Side& s = r.sides[side];
  uint8_t* at = static_cast<uint8_t*>(p);
  if (side == PMEM_SIDE_HIGH) {
    if (r.base + s.position != at || size > r.size - s.position) return 0;
    uint64_t old = s.position;
    s.position += size;
    decommitSide(r, side, old, s.position);
  } else {
    if (size > s.position || r.base + s.position - size != at) return 0;
    uint64_t old = s.position;
    s.position -= size;
    decommitSide(r, side, s.position, old);
  }
  return 1;
}

uint8_t* PMem_GetSecondaryRegion(uint64_t* size) {
  if (size) *size = PMEM_SECONDARY_SIZE;
  return g_pmem.regions[1].base;
}

uint64_t PMem_GetRangeAllocatorTotal() {
  return g_pmem.rangeAllocator.getMemoryRangeTotal ? g_pmem.rangeAllocator.getMemoryRangeTotal() : 0;
}

PMemSideInfo PMem_GetSideInfo(int32_t region, int32_t side) {
  // The masks keep both indices at 0 or 1, whatever is passed.
  const Region& r = g_pmem.regions[region & 1];
  const Side& s = r.sides[side & 1];
  return {r.base, s.position, s.scopeCount, s.name};
}
