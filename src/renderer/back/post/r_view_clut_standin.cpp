// Recording stand-in of the view's colour look-up table update: each call
// is counted, nothing is bound.
#include "renderer/back/post/r_view_clut.h"
#include "renderer/back/post/r_view_clut_standin.h"

#include <atomic>

namespace {
std::atomic<uint32_t> g_updates{0};
}  // namespace

void R_UpdateViewClut(GfxDrawContext, const GfxScenePassView*) { g_updates.fetch_add(1, std::memory_order_relaxed); }

uint32_t R_GetViewClutUpdateCount() { return g_updates.load(std::memory_order_relaxed); }
