// Deferred contexts for draw lists recorded on worker threads.
#include "renderer/front/r_deferred_context.h"

#include "core/print.h"
#include "platform/shim/d3d11/d3d11.h"
#include "renderer/r_backend.h"

namespace {
GfxDeferredContextPool g_pool{};
}  // namespace

GfxDeferredContextPool* R_GetDeferredContextPool() { return &g_pool; }

void R_AcquireDeferredContext(GfxDrawListSlot* slot) {
  for (;;) {
    for (int32_t i = 0; i < R_DEFERRED_CONTEXT_COUNT; ++i) {
      if (g_pool.busy[i].load(std::memory_order_acquire) != 0) continue;
      uint32_t unclaimed = 0;
      // Acquire: what the last holder recorded, and the backend's execution
      // of its list, happen before this worker records.
      if (!g_pool.claim[i].compare_exchange_strong(unclaimed, 1, std::memory_order_acquire)) continue;
      g_pool.busy[i].store(1, std::memory_order_relaxed);
      slot->poolIndex = uint32_t(i);
      slot->context = R_GetDeferredContext(i);
      return;
    }
    // All eleven are recording or waiting for the backend: each list is
    // finished and executed without waiting on another, so the scan starts
    // again.
  }
}

void R_FinishDeferredContext(GfxDrawListSlot* slot) {
  slot->commandList = nullptr;
  if (slot->context) {
    const HRESULT hr = slot->context->FinishCommandList(0, &slot->commandList);
    if (FAILED(hr)) {
      Com_PrintWarning(8, "FinishCommandList failed: %s\n", R_ErrorText(hr));
      slot->commandList = nullptr;
    }
  }
  if (slot->poolIndex < uint32_t(R_DEFERRED_CONTEXT_COUNT))
    g_pool.busy[slot->poolIndex].exchange(0, std::memory_order_release);
}

void R_ReleaseDeferredContextClaim(uint32_t poolIndex) {
  if (poolIndex < uint32_t(R_DEFERRED_CONTEXT_COUNT)) g_pool.claim[poolIndex].store(0, std::memory_order_release);
}

void R_GetImmediateContext(GfxContextHolder* holder) { holder->context = R_GetImmediateContext(); }
