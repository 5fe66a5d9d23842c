// The deferred contexts that worker threads record draw lists into: the
// pool of the device's 11 deferred contexts with a busy flag each, the
// per-list slot that carries a recorded command list to the render thread,
// and the holder that makes the render thread draw a list itself.
#pragma once

#include <atomic>
#include <cstdint>

#include "renderer/device/r_init.h"
#include "renderer/r_shared_records.h"

class ID3D11DeviceContext;

// (GfxDrawListSlot, one per draw-list id of a frame record:
// r_shared_records.h.)

// Each of the device's deferred contexts has a busy flag (set while a
// worker records into it) and a claim word (set from the acquire until the
// backend has executed the command list the context produced): a context
// is taken again only when both are clear.
struct GfxDeferredContextPool {
  std::atomic<uint32_t> busy[R_DEFERRED_CONTEXT_COUNT];
  std::atomic<uint32_t> claim[R_DEFERRED_CONTEXT_COUNT];
};
GfxDeferredContextPool* R_GetDeferredContextPool();

// Takes the first free pool context for the slot: scans slots 0 to 10 for
// one whose busy flag is clear and whose claim word it changes from 0 to 1
// by compare-and-swap, marks it busy and fills the slot with the index and
// the context. While every context is taken it scans again at once.
void R_AcquireDeferredContext(GfxDrawListSlot* slot);
// Finishes the slot's command list into it (the context's state not kept)
// and clears the context's busy flag.
void R_FinishDeferredContext(GfxDrawListSlot* slot);
// The backend has executed the list recorded in that pool context: its
// claim word is cleared and the context may be taken again.
void R_ReleaseDeferredContextClaim(uint32_t poolIndex);

// What a draw routine draws into: a worker's deferred context or the
// immediate context when the render thread draws a list itself.
struct GfxContextHolder {
  ID3D11DeviceContext* context;
};
// Stores the immediate context pointer (the single-context mode).
void R_GetImmediateContext(GfxContextHolder* holder);
