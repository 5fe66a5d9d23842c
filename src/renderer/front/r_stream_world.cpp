// The world's side of image streaming's view and seed queries: plain walks
// of the tables the world already keeps, read from the stream tabulation's
// worker thread while the world is set up (the tables do not change then).
#include "renderer/front/r_stream_world.h"

#include <algorithm>
#include <cmath>

#include "renderer/front/r_brush_models.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/r_public.h"

namespace {

// The camera's view kind and visibility set: what "drawn this frame" means
// for streaming.
constexpr int32_t CAMERA_VIEW = 0;

// Bits run from the most significant down: for i = 35 the word is 1 and the mask 0x80000000 >> 3 =
// 0x10000000. A null set or an index past its words reads as not set, so the view query treats
// such an item as not drawn and still reports it.
bool bitSet(const uint32_t* bits, uint32_t words, uint32_t i) {
  if (!bits || (i >> 5) >= words) return false;
  // The relaxed load reads a whole word even if another thread is setting bits in it, but it
  // orders no other memory.
  return (__atomic_load_n(&bits[i >> 5], __ATOMIC_RELAXED) & (0x80000000u >> (i & 31))) != 0;
}

float distanceBetween(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The world's own surfaces: brush model 0's run when the world has brush
// models, else every surface.
void ownSurfaceRange(const GfxWorldFront& w, uint32_t* first, uint32_t* end) {
  *first = 0;
  *end = w.surfaceCount;
  if (R_GetBrushModelCount() == 0) return;
  // Both ends are clamped to the surface table: with 1000 surfaces, a run of 200 from 900 gives
  // 900 to 1000. If model 0 cannot be had, the full range set above stands.
  if (const GfxBrushModel* own = R_GetBrushModel(0)) {
    *first = std::min(own->firstSurface, w.surfaceCount);
    *end = std::min(own->firstSurface + own->surfaceCount, w.surfaceCount);
  }
}

// A surface's material list: its material (a world surface names one).
void reportSurface(const GfxWorldFront& w, uint32_t s, float distance, const RStreamWorldSink& sink) {
  // The one-element list lives on this stack frame, so a sink must copy the pointer if it needs it
  // after the call.
  const Material* materials[1] = {w.surfaces[s].material};
  // R_StreamBrushSurfaces does not test the bounds table itself and relies on this check.
  if (!materials[0] || !w.bounds) return;
  const GfxSurfaceBounds& b = w.bounds[s];
  sink.surface(materials, b.density, 1, distance, static_cast<float>(b.radius), sink.argument);
}

}  // namespace

void R_StreamQueryView(const float* origin, float radius, const RStreamWorldSink& sink) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w || !origin) return;
  const GfxWorldStatics& st = w->statics;
  // Each sink callback is optional: a null one skips its whole pass.
  if (sink.staticModel && st.staticModelInsts) {
    const uint32_t* drawn = R_GetStaticModelVisBits(CAMERA_VIEW);
    const uint32_t words = R_GetStaticModelVisWordCount();
    for (uint32_t i = 0; i < st.staticModelCount; ++i) {
      const GfxStaticModelDrawInst& inst = st.staticModelInsts[i];
      if (!inst.model || bitSet(drawn, words, i)) continue;
      const float d = distanceBetween(origin, inst.origin);
      // The distance is to the model's origin, not its bounds, so a large model reaching into the
      // sphere from an origin outside it is left out.
      if (d <= radius) sink.staticModel(inst.model, d, inst.scale, sink.argument);
    }
  }
  if (sink.surface && w->surfaces && w->bounds) {
    const uint32_t* drawn = R_GetSurfaceVisBits(CAMERA_VIEW);
    const uint32_t words = R_GetSurfaceVisWordCount();
    uint32_t first = 0, end = 0;
    ownSurfaceRange(*w, &first, &end);
    for (uint32_t s = first; s < end; ++s) {
      if (bitSet(drawn, words, s)) continue;
      // Measured to the centre of the bounds; the surface's own radius does not widen the test but
      // is handed to the sink.
      const float d = distanceBetween(origin, w->bounds[s].centre);
      if (d <= radius) reportSurface(*w, s, d, sink);
    }
  }
}

void R_StreamBrushSurfaces(uint32_t brush, const RStreamWorldSink& sink) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w || !sink.surface || !w->surfaces || brush >= R_GetBrushModelCount()) return;
  const GfxBrushModel* model = R_GetBrushModel(brush);
  if (!model) return;
  uint32_t count = 0;
  const GfxSurface* surfaces = R_GetBrushModelSurfaces(model, &count);
  if (!surfaces) return;
  // The pointer difference gives the world surface index, which also selects the bounds entry;
  // this needs the run to lie inside the world's surface array.
  const uint32_t first = static_cast<uint32_t>(surfaces - w->surfaces);
  for (uint32_t k = 0; k < count; ++k) reportSurface(*w, first + k, 0.0f, sink);
}

void R_StreamSeedWorld(const RStreamWorldSink& sink) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w) return;
  const GfxWorldStatics& st = w->statics;
  if (sink.staticModel && st.staticModelInsts)
    for (uint32_t i = 0; i < st.staticModelCount; ++i)
      if (st.staticModelInsts[i].model)
        sink.staticModel(st.staticModelInsts[i].model, 0.0f, st.staticModelInsts[i].scale, sink.argument);
  if (sink.surface && w->surfaces && w->bounds) {
    uint32_t first = 0, end = 0;
    ownSurfaceRange(*w, &first, &end);
    for (uint32_t s = first; s < end; ++s) reportSurface(*w, s, 0.0f, sink);
  }
  const RDynEntSource& dyn = R_GetDynEntSource();
  if (sink.dynModel && dyn.modelPlacement)
    for (uint32_t d = 0; d < st.dynModelCount; ++d) {
      // Reset for each entity, so a model from an earlier one is never reported again.
      const XModel* model = nullptr;
      float origin[3], quat[4];
      if (dyn.modelPlacement(d, &model, origin, quat) && model) sink.dynModel(model, sink.argument);
    }
}
