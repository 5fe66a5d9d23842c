// The frame's flare list. One pass writes it at a time, but tests and the
// backend read it from other threads, so claims and reads take the lock.
#include "renderer/front/r_flares.h"

#include <mutex>

#include "core/memory/static_state.h"
#include "renderer/front/r_warnings.h"

namespace {

struct FlareList {
  std::mutex lock;
  bool open;
  uint32_t vertCount;
  uint32_t indexCount;
  uint32_t surfCount;
  GfxCodeMeshVertex verts[R_MAX_FLARE_VERTS];
  uint16_t indices[R_MAX_FLARE_INDICES];
  GfxFlareSurf surfs[R_MAX_FLARE_SURFS];
};
constinit StaticState<FlareList> g_flares;

}  // namespace

void R_BeginFlareList() {
  FlareList& f = g_flares.value;
  std::lock_guard<std::mutex> hold(f.lock);
  f.open = true;
  f.vertCount = f.indexCount = f.surfCount = 0;
}

void R_EndFlareList() {
  FlareList& f = g_flares.value;
  std::lock_guard<std::mutex> hold(f.lock);
  f.open = false;
}

bool R_FlareListOpen() {
  FlareList& f = g_flares.value;
  std::lock_guard<std::mutex> hold(f.lock);
  return f.open;
}

bool R_ReserveFlareSpace(uint32_t vertexCount, uint32_t indexCount, uint32_t* outFirstVertex,
                         uint16_t** outIndices) {
  FlareList& f = g_flares.value;
  std::lock_guard<std::mutex> hold(f.lock);
  if (!f.open) return false;
  if (vertexCount > R_MAX_FLARE_VERTS - f.vertCount) {
    R_WarnOncePerFrame(R_WARN_MAX_FLARE_VERTS);
    return false;
  }
  if (indexCount > R_MAX_FLARE_INDICES - f.indexCount) {
    R_WarnOncePerFrame(R_WARN_MAX_FLARE_INDICES);
    return false;
  }
  if (outFirstVertex) *outFirstVertex = f.vertCount;
  if (outIndices) *outIndices = f.indices + f.indexCount;
  f.vertCount += vertexCount;
  f.indexCount += indexCount;
  return true;
}

GfxCodeMeshVertex* R_GetFlareVerts() { return g_flares.value.verts; }
uint16_t* R_GetFlareIndexBase() { return g_flares.value.indices; }

void R_AddFlareSurf(const Material* material, uint32_t firstIndex, uint32_t triCount, uint32_t vertCount) {
  FlareList& f = g_flares.value;
  std::lock_guard<std::mutex> hold(f.lock);
  if (!f.open || firstIndex > f.indexCount || triCount * 3 > f.indexCount - firstIndex ||
      f.surfCount >= R_MAX_FLARE_SURFS || triCount > 0xFFFF || vertCount > 0xFFFF) {
    R_WarnOncePerFrame(R_WARN_TOO_MANY_FLARES);
    return;
  }
  f.surfs[f.surfCount++] =
      GfxFlareSurf{material, firstIndex, static_cast<uint16_t>(triCount), static_cast<uint16_t>(vertCount)};
}

uint32_t R_GetFlareVertCount() {
  std::lock_guard<std::mutex> hold(g_flares.value.lock);
  return g_flares.value.vertCount;
}
uint32_t R_GetFlareIndexCount() {
  std::lock_guard<std::mutex> hold(g_flares.value.lock);
  return g_flares.value.indexCount;
}
uint32_t R_GetFlareSurfCount() {
  std::lock_guard<std::mutex> hold(g_flares.value.lock);
  return g_flares.value.surfCount;
}
const GfxFlareSurf* R_GetFlareSurfs() { return g_flares.value.surfs; }
