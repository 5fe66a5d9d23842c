// The renderer frame start's calls into the backend.
#include "renderer/device/r_frame_start.h"

#include <atomic>

#include "platform/win/sys_threads.h"
#include "renderer/device/r_device_steps.h"
#include "renderer/r_public.h"

namespace {
// Set on the database thread as materials come and go, taken on the main
// thread at a frame's start.
std::atomic<bool> g_materialsChanged{false};
std::atomic<bool> g_startupBlock{false};
}  // namespace

void R_InvalidateMaterialSort() { g_materialsChanged.store(true, std::memory_order_release); }

bool R_MaterialSortPending() { return g_materialsChanged.load(std::memory_order_acquire); }

void R_SetMaterialSortStartupBlock(bool blocked) { g_startupBlock.store(blocked); }

bool R_CheckMaterialSortAtFrameStart() {
  if (g_startupBlock.load() || !g_materialsChanged.load(std::memory_order_acquire) || !Sys_IsDatabaseReady())
    return false;
  g_materialsChanged.store(false);
  R_SortMaterials();
  return true;
}
