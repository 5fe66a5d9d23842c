// The scene-object hooks the scene benchmarks install: every object holds one
// model (a zeroed record) of radius 4 at level of detail 0, has a tree where
// its fake says so, and has no physics, fade, head or material overrides.
#pragma once

#include <cstring>

#include "renderer/front/r_scene_ent.h"

struct BenchFakeDObj {
  bool tree;
};

alignas(16) inline unsigned char g_benchSceneModel[0x400];

// The record to install (adjust, then R_SetSceneDObjHooks).
inline RSceneDObjHooks BenchSceneDObjHooks() {
  RSceneDObjHooks d{};
  d.numModels = [](const DObj*) { return 1; };
  d.model = [](const DObj*, int32_t) { return reinterpret_cast<const XModel*>(&g_benchSceneModel); };
  d.hasTree = [](const DObj* o) { return reinterpret_cast<const BenchFakeDObj*>(o)->tree; };
  d.hasPhysics = [](const DObj*) { return false; };
  d.radius = [](const DObj*) { return 8.0f; };
  d.fadeFlag = [](const DObj*) -> uint8_t { return 0; };
  d.fadeValue = [](const DObj*) { return 1.0f; };
  d.hasHeadFlag = [](const DObj*) { return false; };
  d.registerMaterialOverrides = [](const DObj*) {};
  d.bounds = [](const DObj*, float* box) { std::memset(box, 0, 6 * sizeof(float)); };
  d.modelRadius = [](const XModel*) { return 4.0f; };
  d.modelLod = [](const XModel*, float, float) { return 0; };
  d.lowerStreamingDistance = [](const XModel*, float) {};
  return d;
}
