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
      uint32_t free = 0;
      if (g_pool.busy[i].load(std::memory_order_relaxed) != 0) continue;
      // Acquire: what the last holder recorded before its release is seen.
      if (!g_pool.busy[i].compare_exchange_strong(free, 1, std::memory_order_acquire)) continue;
      slot->poolIndex = uint32_t(i);
      slot->context = R_GetDeferredContext(i);
      return;
    }
    // All eleven are recording: at most eleven lists record at once, and
    // each finishes without waiting on another, so the scan starts again.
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

void R_UseImmediateContext(GfxContextHolder* holder) { holder->context = R_GetImmediateContext(); }
