// The world's brush-model table (r_brush_models.h).
#include "renderer/front/r_brush_models.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/memory/static_state.h"
#include "renderer/front/r_world.h"

namespace {

struct BrushModelTable {
  GfxBrushModel models[R_MAX_BRUSH_MODELS];
  uint32_t count;
};
constinit StaticState<BrushModelTable> g_brushes;

float boxRadius(const GfxBrushModel& b) {
  float far[3];
  for (int32_t k = 0; k < 3; ++k) far[k] = std::fabs(b.localCenter[k]) + b.localHalfSize[k];
  return std::sqrt(far[0] * far[0] + far[1] * far[1] + far[2] * far[2]);
}

}  // namespace

void R_SetBrushModels(const GfxBrushModel* records, uint32_t count) {
  BrushModelTable& t = g_brushes.value;
  t.count = records ? (count < R_MAX_BRUSH_MODELS ? count : R_MAX_BRUSH_MODELS) : 0;
  std::memset(static_cast<void*>(t.models), 0, sizeof(t.models));
  if (t.count) std::memcpy(static_cast<void*>(t.models), records, sizeof(GfxBrushModel) * t.count);
  for (uint32_t i = 0; i < t.count; ++i)
    if (!(t.models[i].radius > 0.0f)) t.models[i].radius = boxRadius(t.models[i]);
}

bool R_CheckBrushModels(const GfxBrushModel* records, uint32_t count, uint32_t surfaceCount, char* error,
                        size_t errorSize) {
  auto fail = [&](const char* fmt, uint32_t a, uint32_t b) {
    if (error && errorSize) std::snprintf(error, errorSize, fmt, a, b);
    return false;
  };
  if (count > R_MAX_BRUSH_MODELS) return fail("%u brush models (at most %u)", count, R_MAX_BRUSH_MODELS);
  if (count && !records) return fail("%u brush models without their records", count, 0);
  for (uint32_t i = 0; i < count; ++i) {
    GfxBrushModel b;
    std::memcpy(&b, &records[i], sizeof(b));
    if (uint64_t{b.firstSurface} + b.surfaceCount > surfaceCount)
      return fail("brush model %u names surfaces past the %u of the world", i, surfaceCount);
    for (int32_t k = 0; k < 3; ++k)
      if (!(b.localHalfSize[k] >= 0.0f)) return fail("brush model %u has a negative box on axis %u", i, uint32_t(k));
  }
  return true;
}

GfxBrushModel* R_GetBrushModel(uint32_t index) {
  BrushModelTable& t = g_brushes.value;
  return index < t.count ? &t.models[index] : nullptr;
}

uint32_t R_GetBrushModelCount() { return g_brushes.value.count; }

const GfxSurface* R_GetBrushModelSurfaces(const GfxBrushModel* brush, uint32_t* outCount) {
  *outCount = 0;
  const GfxWorldFront* w = R_GetWorld();
  if (!brush || !w || !w->surfaces) return nullptr;
  if (uint64_t{brush->firstSurface} + brush->surfaceCount > w->surfaceCount) return nullptr;
  *outCount = brush->surfaceCount;
  return brush->surfaceCount ? w->surfaces + brush->firstSurface : nullptr;
}
