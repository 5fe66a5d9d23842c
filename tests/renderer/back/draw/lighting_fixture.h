// A small lit scene for the technique and light tests: a world of static
// light sets, a frame of primary lights of each type, a view over them,
// and a source and device state.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "renderer/back/draw/r_surface_lights.h"
#include "renderer/back/draw/r_technique_select.h"

class LitScene {
 public:
  // Lights 0-2 directional, spot, omni; 3-7 spots; 8 a second omni.
  LitScene() {
    R_InitCodeInputs();
    source = std::make_unique<GfxSourceState>();
    device = std::make_unique<GfxDeviceState>();
    R_InitSourceState(source.get(), R_GetCodeInputTemplate(), true);
    lights.resize(9);
    for (size_t i = 0; i < lights.size(); ++i) {
      GfxPrimaryLight& l = lights[i];
      l = GfxPrimaryLight{};
      l.type = i == 0 ? R_LIGHT_DIRECTIONAL : (i == 2 || i == 8) ? R_LIGHT_OMNI : R_LIGHT_SPOT;
      l.color[0] = 1.0f + float(i), l.color[1] = 0.5f, l.color[2] = 0.25f;
      l.dir[0] = 0, l.dir[1] = 0, l.dir[2] = -1;
      l.origin[0] = 100.0f * float(i), l.origin[1] = 10, l.origin[2] = 5;
      l.radius = 200.0f;
      l.physicalSize[0] = 1, l.physicalSize[1] = 2, l.physicalSize[2] = 3, l.physicalSize[3] = 4;
      l.cosOuter = 0.5f, l.cosInner = 0.75f;
      l.exponent = 3;
      l.diffuseW = 0.5f, l.specularW = 0.25f;
      l.spotShadowIndex = R_NO_SPOT_SHADOW;
      l.def = &def;
    }
    def = GfxLightDef{};
    def.falloffPosition = 8;
    world = GfxLightingWorld{};
    world.staticSets = sets;
    world.staticSetCount = SET_COUNT;
    world.firstExtraLight = 1;
    world.falloffTableSize = 16.0f;
    frame = GfxFrameLights{};
    frame.lights = lights.data();
    frame.lightCount = uint32_t(lights.size());
    frame.diffuseScale = 1.0f, frame.specularScale = 1.0f;
    view = GfxLightingView{};
    view.world = &world;
    view.frame = &frame;
    view.litTable = R_GetLitTechniqueTable(nullptr);
    view.lightSetCount = SET_COUNT + 2;
    view.scaleA[0] = 2.0f, view.scaleA[1] = 3.0f;
    view.scaleB[0] = 5.0f, view.scaleB[1] = 7.0f;
    view.time = 10.0f;
  }
  void setShadowed(uint32_t light) { frame.shadowCasting[light / 32] |= 1u << (light % 32); }
  GfxDrawContext context() { return GfxDrawContext{source.get(), device.get()}; }
  const float* value(uint32_t id) const { return source->input.consts[id]; }
  std::vector<uint16_t> versions() const {
    return std::vector<uint16_t>(source->constVersions, source->constVersions + R_CODE_CONSTANT_COUNT);
  }

  // Sets: 0 empty (the "keep" set), 1 {spot 1}, 2 {spot 1}, 3 {dir 0, spot 3},
  // 4 {omni 2, spot 3}, 5 {spot 3, 4, 5}, 6 {spot 3, 4}, 7 {spot 3, 4, 5, 6},
  // 8 {omni 2}, 9 {dir 0}, 10 {spot 4}.
  static constexpr uint32_t SET_COUNT = 11;
  GfxLightSetRecord sets[SET_COUNT] = {
      {{0, 0, 0, 0}, 0, 0}, {{1, 0, 0, 0}, 1, 0}, {{1, 0, 0, 0}, 1, 0}, {{0, 3, 0, 0}, 2, 0},
      {{2, 3, 0, 0}, 2, 0}, {{3, 4, 5, 0}, 3, 0}, {{3, 4, 0, 0}, 2, 0}, {{3, 4, 5, 6}, 4, 0},
      {{2, 0, 0, 0}, 1, 0}, {{0, 0, 0, 0}, 1, 0}, {{4, 0, 0, 0}, 1, 0},
  };
  std::vector<GfxPrimaryLight> lights;
  GfxLightDef def;
  GfxLightingWorld world;
  GfxFrameLights frame;
  GfxLightingView view;
  std::unique_ptr<GfxSourceState> source;
  std::unique_ptr<GfxDeviceState> device;
};
