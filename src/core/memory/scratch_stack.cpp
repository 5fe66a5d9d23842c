// The scratch stack.
#include "core/memory/scratch_stack.h"

#include <atomic>

#include "core/error.h"
#include "core/hook_records.h"
#include "core/memory/mem_alloc.h"
#include "platform/shim/win32/threads.h"
#include "platform/shim/win32/vmem.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"

namespace {

constexpr uint64_t PAGE = SHIM_VM_PAGE_SIZE;

constexpr uint64_t roundUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }
constexpr uint64_t roundDown(uint64_t v, uint64_t a) { return v / a * a; }

struct ScratchState {
  uint8_t* base;
  // Each end publishes its top before it looks at the other's, so two
  // threads growing at once cannot both miss the overlap.
  std::atomic<uint64_t> lowTop;
  uint64_t lowHighWater;
  std::atomic<uint64_t> highTop;
  uint64_t highLowWater;
  // The one thread that holds blocks at the high end, 0 while it holds none.
  // The high end has no lock: a second thread there would take blocks out
  // from under the first.
  std::atomic<uint32_t> highOwner;
};
ScratchState g_scratch;
ScratchStackRenderHooks g_renderHooks;

void commitSpan(uint64_t begin, uint64_t end) {
  if (end > begin) Mem_CommitOrDie(g_scratch.base + begin, end - begin);
}

void decommitSpan(uint64_t begin, uint64_t end) {
  if (end > begin) ShimVm_Decommit(g_scratch.base + begin, end - begin);
}

[[noreturn]] void overlap(uint64_t size, uint64_t low, uint64_t high) {
  Sys_Error("ScratchStack_Alloc failed on %i bytes (total %i bytes, low %i bytes, high %i bytes)",
            static_cast<int32_t>(size), static_cast<int32_t>(SCRATCH_STACK_SIZE),
            static_cast<int32_t>(low), static_cast<int32_t>(SCRATCH_STACK_SIZE - high));
}

void lowAlloc(ScratchStackBlock* block, uint64_t size) {
  uint64_t old = g_scratch.lowTop.load();
  uint64_t top = old + size;
  g_scratch.lowTop.store(top);
  uint64_t high = g_scratch.highTop.load();
  if (top > high || top > SCRATCH_STACK_SIZE) {
    g_scratch.lowTop.store(old);
    overlap(size, top, high);
  }
  if (top > g_scratch.lowHighWater) {
    commitSpan(g_scratch.lowHighWater, top);
    g_scratch.lowHighWater = top;
  }
  block->offset = old;
  block->size = size;
}

// Value of highTop when the high end holds no block.
constexpr uint64_t HIGH_BASE = SCRATCH_STACK_SIZE - SCRATCH_STACK_GRANULARITY;

[[noreturn]] void secondOwner(uint32_t owner) {
  Sys_Error("ScratchStack: thread %u uses the high end while thread %u holds blocks there",
            ShimThread_CurrentId(), owner);
}

// Makes the calling thread the high end's owner, or ends the program when
// another thread holds blocks there.
void claimHighEnd() {
  const uint32_t self = ShimThread_CurrentId();
  uint32_t owner = 0;
  if (!g_scratch.highOwner.compare_exchange_strong(owner, self) && owner != self) secondOwner(owner);
}

// The owner's blocks are all gone once the top is back at the base.
void releaseHighEndIfEmpty() {
  if (g_scratch.highTop.load() >= HIGH_BASE) g_scratch.highOwner.store(0);
}

void highAlloc(ScratchStackBlock* block, uint64_t size) {
  claimHighEnd();
  uint64_t old = g_scratch.highTop.load();
  if (size > old) overlap(size, g_scratch.lowTop.load(), 0);
  uint64_t top = old - size;
  g_scratch.highTop.store(top);
  uint64_t low = g_scratch.lowTop.load();
  if (low > top) {
    g_scratch.highTop.store(old);
    overlap(size, low, top);
  }
  if (top < g_scratch.highLowWater) {
    commitSpan(top, g_scratch.highLowWater);
    g_scratch.highLowWater = top;
  }
  block->offset = old;
  block->size = size;
}

}  // namespace

void ScratchStack_Init() {
  if (!g_scratch.base) {
    g_scratch.base = static_cast<uint8_t*>(ShimVm_Reserve(SCRATCH_STACK_SIZE));
    if (!g_scratch.base) Sys_OutOfMemError(MEM_OOM_PAGE_COMMIT);
  } else {
    // A second start-up: give back what the previous one left committed.
    ScratchStack_Shutdown();
  }
  g_scratch.lowHighWater = 0;
  g_scratch.highLowWater = SCRATCH_STACK_SIZE;
  ScratchStack_Reset();
}

void ScratchStack_Shutdown() {
  if (!g_scratch.base) return;
  g_scratch.lowTop.store(0);
  g_scratch.highTop.store(SCRATCH_STACK_SIZE);
  g_scratch.highOwner.store(0);
  ScratchStack_Trim();
}

void ScratchStack_Reset() {
  g_scratch.lowTop.store(0);
  g_scratch.highTop.store(SCRATCH_STACK_SIZE);
  g_scratch.highOwner.store(0);
  ScratchStack_Trim();
  // The first 128 bytes of each end stay reserved, so offset 0 never names a
  // live block.
  g_scratch.lowTop.store(SCRATCH_STACK_GRANULARITY);
  g_scratch.highTop.store(SCRATCH_STACK_SIZE - SCRATCH_STACK_GRANULARITY);
  commitSpan(0, SCRATCH_STACK_GRANULARITY);
  commitSpan(SCRATCH_STACK_SIZE - SCRATCH_STACK_GRANULARITY, SCRATCH_STACK_SIZE);
  g_scratch.lowHighWater = SCRATCH_STACK_GRANULARITY;
  g_scratch.highLowWater = SCRATCH_STACK_SIZE - SCRATCH_STACK_GRANULARITY;
}

void ScratchStack_SetRenderHooks(const ScratchStackRenderHooks& hooks) { g_renderHooks = hooks; }

namespace {
const HookRecordRegistration SCRATCH_STACK_RENDER_HOOKS_RECORD{
    "ScratchStackRenderHooks", [] { return hookRecord(&g_renderHooks); },
    HOOK_MEMBERS(ScratchStackRenderHooks,
                 HOOK_NEEDED(popAllRenderThreadUpdates),
                 HOOK_NEEDED(pushRenderThreadUpdates))};
}  // namespace

void ScratchStack_Trim() {
  if (!g_scratch.base) return;
  const int32_t updates = g_renderHooks.popAllRenderThreadUpdates ? g_renderHooks.popAllRenderThreadUpdates() : 0;
  uint64_t low = g_scratch.lowTop.load();
  uint64_t high = g_scratch.highTop.load();
  decommitSpan(roundUp(low, PAGE), roundUp(g_scratch.lowHighWater, PAGE));
  decommitSpan(roundDown(g_scratch.highLowWater, PAGE), roundDown(high, PAGE));
  g_scratch.lowHighWater = low;
  g_scratch.highLowWater = high;
  if (g_renderHooks.pushRenderThreadUpdates) g_renderHooks.pushRenderThreadUpdates(updates);
}

void ScratchStack_Alloc(ScratchStackBlock* block, uint64_t size) {
  if (!g_scratch.base) Com_Error(ERR_FATAL, "\x1fScratchStack_Alloc: the scratch stack is not initialised");
  size = roundUp(size, SCRATCH_STACK_GRANULARITY);
  if (Sys_IsMainThread())
    lowAlloc(block, size);
  else
    highAlloc(block, size);
}

void* ScratchStack_GetPtr(const ScratchStackBlock* block) {
  if (Sys_IsMainThread()) return g_scratch.base + block->offset;
  return g_scratch.base + block->offset - block->size;
}

void ScratchStack_Free(ScratchStackBlock* block) {
  if (!block->size) return;
  if (Sys_IsMainThread()) {
    g_scratch.lowTop.store(block->offset);
  } else {
    claimHighEnd();
    g_scratch.highTop.store(block->offset);
    releaseHighEndIfEmpty();
  }
  block->size = 0;
}

uint64_t ScratchStack_GetTop() {
  return Sys_IsMainThread() ? g_scratch.lowTop.load() : g_scratch.highTop.load();
}

void ScratchStack_SetTop(uint64_t top) {
  if (Sys_IsMainThread()) {
    g_scratch.lowTop.store(top);
    return;
  }
  if (top == g_scratch.highTop.load()) return;  // nothing changes hands
  claimHighEnd();
  g_scratch.highTop.store(top);
  releaseHighEndIfEmpty();
}

bool ScratchStack_IsReady() { return g_scratch.base != nullptr; }

ScratchStackMarks ScratchStack_GetMarks() {
  return {g_scratch.base, g_scratch.lowTop.load(), g_scratch.lowHighWater, g_scratch.highTop.load(),
          g_scratch.highLowWater};
}
