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

// The busy flags (0 free, 1 claimed) of the device's deferred contexts.
struct GfxDeferredContextPool {
  std::atomic<uint32_t> busy[R_DEFERRED_CONTEXT_COUNT];
};
GfxDeferredContextPool* R_GetDeferredContextPool();

// Claims the first free pool context for the slot: scans the busy flags
// from 0 and takes one by compare-and-swap 0 -> 1, scanning again at once
// while all are claimed; the slot gets the index and the context.
void R_AcquireDeferredContext(GfxDrawListSlot* slot);
// Finishes the slot's command list into it (the context's state not kept)
// and gives the pool context back.
void R_FinishDeferredContext(GfxDrawListSlot* slot);

// What a draw routine draws into: a worker's deferred context or the
// immediate context when the render thread draws a list itself.
struct GfxContextHolder {
  ID3D11DeviceContext* context;
};
void R_UseImmediateContext(GfxContextHolder* holder);
