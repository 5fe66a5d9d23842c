// A frame record's lighting view and lit technique table.
#include "renderer/back/draw/r_frame_lighting.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_surface_lights.h"
#include "renderer/back/draw/r_technique_select.h"
#include "renderer/front/r_world.h"
#include "renderer/r_backend.h"

namespace {

struct FrameLighting {
  GfxLightingView view{};
  GfxLightingWorld world{};
  GfxFrameLights lights{};
  std::vector<GfxLightSetRecord> sets;
  std::vector<GfxPrimaryLight> primaries;
  bool hasWorld = false;  // published with `built`
  std::atomic<bool> built{false};
};

// Made on first use: the records are large and most tests never draw lit.
// Never freed: a render thread still drawing while the process exits reads
// them.
FrameLighting* records() {
  static FrameLighting* const r = new FrameLighting[2];
  return r;
}

uint32_t recordOf(const GfxBackEndData* frame) { return frame ? frame->recordIndex & 1 : 0; }

// The world's records in the forms the lighting reads.
void copyWorld(FrameLighting& f, const GfxWorldFront* w) {
  f.sets.clear();
  f.primaries.clear();
  f.world = GfxLightingWorld{};
  f.hasWorld = w != nullptr;
  if (!w) return;
  const uint32_t setCount = w->lightSets ? std::min(w->lightSetCount, R_LIGHT_SET_BANK_SIZE) : 0;
  f.sets.resize(setCount);
  for (uint32_t i = 0; i < setCount; ++i) {
    const GfxLightSet& from = w->lightSets[i];
    GfxLightSetRecord& to = f.sets[i];
    to.count = std::min<uint8_t>(from.count, uint8_t(R_MAX_SURFACE_LIGHTS));
    std::copy(from.lights, from.lights + 4, to.lights);
  }
  f.world.staticSets = f.sets.data();
  f.world.staticSetCount = setCount;
  f.world.firstExtraLight = w->firstSingleLight;
  f.world.falloffTableSize = 1.0f;
  const uint32_t lightCount =
      w->primaryLights ? std::min<uint32_t>(w->primaryLightCount, R_PRIMARY_LIGHT_ID_LIMIT) : 0;
  f.primaries.resize(lightCount);
  for (uint32_t l = 0; l < lightCount; ++l) {
    const GfxWorldPrimaryLight& from = w->primaryLights[l];
    GfxPrimaryLight& to = f.primaries[l];
    to = GfxPrimaryLight{};
    to.type = from.type;
    std::copy(from.color, from.color + 3, to.color);
    std::copy(from.dir, from.dir + 3, to.dir);
    std::copy(from.origin, from.origin + 3, to.origin);
    to.radius = from.radius;
    to.cosOuter = from.coneCos;
    to.cosInner = from.coneCos;
    to.diffuseW = 1.0f;
    to.specularW = 1.0f;
    to.spotShadowIndex = R_NO_SPOT_SHADOW;
  }
}

}  // namespace

void R_BuildFrameLighting(const GfxBackEndData* frame) {
  FrameLighting& f = records()[recordOf(frame)];
  const GfxWorldFront* w = R_GetWorld();
  copyWorld(f, w);
  f.lights = GfxFrameLights{};
  f.lights.lights = f.primaries.empty() ? nullptr : f.primaries.data();
  f.lights.lightCount = uint32_t(f.primaries.size());
  f.lights.diffuseScale = 1.0f;
  f.lights.specularScale = 1.0f;
  f.view = GfxLightingView{};
  f.view.world = &f.world;
  f.view.frame = &f.lights;
  f.view.litTable = R_GetLitTechniqueTable(frame);
  // The static sets and the single lights after them (at least one set, so
  // that set 0 has its entry).
  const uint32_t singles = w && w->primaryLightCount > w->firstSingleLight ? w->primaryLightCount - w->firstSingleLight : 0;
  f.view.lightSetCount = std::clamp<uint32_t>(f.world.staticSetCount + singles, 1u, R_LIGHT_SET_BANK_SIZE);
  f.view.scaleA[0] = f.view.scaleA[1] = 1.0f;
  f.view.scaleB[0] = f.view.scaleB[1] = 1.0f;
  R_BuildLitTechniqueTable(f.view.litTable, &f.view);
  f.built.store(true, std::memory_order_release);
}

const GfxLightingView* R_GetFrameLighting(const GfxBackEndData* frame) {
  FrameLighting& f = records()[recordOf(frame)];
  return f.built.load(std::memory_order_acquire) ? &f.view : nullptr;
}

void R_SetWorldLightingSource(GfxSourceState* source, const GfxBackEndData* frame) {
  if (!source) return;
  // Without a record there is nothing to take: the front end may be
  // building either one.
  if (!frame) {
    source->worldLighting = nullptr;
    return;
  }
  FrameLighting& f = records()[recordOf(frame)];
  const bool built = f.built.load(std::memory_order_acquire);
  source->worldLighting = built && f.hasWorld ? &f.world : nullptr;
}

void R_ResetFrameLighting() {
  for (int32_t r = 0; r < 2; ++r) {
    FrameLighting& f = records()[r];
    f.built.store(false, std::memory_order_relaxed);
    f.sets.clear();
    f.primaries.clear();
  }
}
