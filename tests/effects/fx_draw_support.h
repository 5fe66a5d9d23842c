// What the draw-pass tests share: effect definitions with one visual
// sample, a camera looking along +x, and a sprite drawer of the tests' own
// that prepares, culls and writes one quad per element through the batch
// (the real sprite drawers live elsewhere), noting what it saw.
#pragma once

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "effects/fx_camera.h"
#include "effects/fx_defs.h"
#include "effects/fx_draw.h"
#include "effects/fx_system.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/r_fx_services.h"

struct FxTestDef {
  FxEffectDef def{};
  std::vector<FxElemDef> elems;
  std::vector<FxElemVisStateSample> samples;
  explicit FxTestDef(std::vector<uint8_t> types, const char* name = "draw_test") {
    elems.resize(types.size());
    samples.resize(types.size());
    for (size_t i = 0; i < types.size(); ++i) {
      FxElemDef& e = elems[i];
      std::memset(&e, 0, sizeof(e));
      e.elemType = types[i];
      e.visualCount = 1;
      e.lifeSpanMsec = {1000, 0};
      e.spawn = {1, 0};
      e.shadowAlphaScale = 1.0f;
      FxElemVisStateSample& s = samples[i];
      std::memset(&s, 0, sizeof(s));
      // Colours blend from a to b by a random fraction: both white.
      for (float& c : s.a.color) c = 1.0f;
      for (float& c : s.b.color) c = 1.0f;
      s.a.width = s.a.height = 1.0f;
      s.a.scale = 1.0f;
      e.visSamples = reinterpret_cast<FxSecondSample*>(&s);
    }
    def.name = name;
    def.elemDefCountOneShot = static_cast<int32_t>(types.size());
    def.elemDefs = elems.data();
  }
};

// A live effect of the definition, every element drawn with the material,
// standing at (x, 0, 0) in all three of its frames.
inline FxEffect* FxTest_MakeEffect(FxSystem* system, FxTestDef& d, Material* material, float x) {
  for (FxElemDef& e : d.elems) e.visual.material = material;
  FxEffect* effect = FX_AllocEffect(system);
  FX_SetupNewEffect(system, effect, &d.def, 0, nullptr, 1);
  FX_PublishNewEffects(system);
  const FxSpatialFrame atX{{0, 0, 0, 1}, {x, 0, 0}};
  for (FxSpatialFrame* f : {&effect->frameAtSpawn, &effect->frameNow, &effect->framePrev}) *f = atX;
  return effect;
}

inline FxCamera FxTest_CameraAlongX() {
  FxCameraView view{};
  view.axis[0][0] = view.axis[1][1] = view.axis[2][2] = 1.0f;
  view.tanHalfFov[0] = view.tanHalfFov[1] = 1.0f;
  FxCamera camera{};
  FX_BuildCamera(&view, 0.0f, 0, &camera);
  return camera;
}

// What the tests' drawer saw of one element.
struct FxTestDrawn {
  uint32_t elemHandle;
  int32_t cascade;
  float msecElapsed;
  float normTime;
  float fadeFactor;
  float alpha;
  float origin[3];
  bool culled;
};
inline std::mutex g_fxTestDrawnLock;
inline std::vector<FxTestDrawn> g_fxTestDrawn;
// Off: the drawer notes nothing (the benchmark).
inline bool g_fxTestNoteDrawn = true;

inline void FxTest_SpriteDrawer(FxDrawState* ds) {
  FX_SetupElemLifeTime(ds, ds->elem->msecBegin, nullptr);
  FX_GetElemWorldOrigin(ds, ds->elem->origin);
  FX_SetupElemVisualState(ds);
  bool culled = FX_CullElemSphere(ds);
  if (!culled) culled = FX_CullElemByAlpha(ds);
  if (g_fxTestNoteDrawn) {
    std::lock_guard<std::mutex> hold(g_fxTestDrawnLock);
    g_fxTestDrawn.push_back(FxTestDrawn{ds->elemHandle, ds->cascade, ds->msecElapsed, ds->normTime, ds->fadeFactor,
                                        ds->visState.color[3], {ds->origin[0], ds->origin[1], ds->origin[2]},
                                        culled});
  }
  if (culled || !ds->buffer) return;
  uint32_t base = 0;
  uint16_t first = 0;
  uint16_t* indices = nullptr;
  if (!R_ReserveCodeMeshSpace(ds->buffer, 4, 6, 0, &base, &first, &indices, nullptr)) return;
  GfxCodeMeshVertex* v = R_GetCodeMeshVerts(ds->buffer, base) + first;
  for (int32_t k = 0; k < 4; ++k) {
    std::memset(&v[k], 0, sizeof(v[k]));
    std::memcpy(v[k].xyzw, ds->origin, 3 * sizeof(float));
  }
  const uint16_t tri[6] = {first, uint16_t(first + 1), uint16_t(first + 2), uint16_t(first + 2), uint16_t(first + 3),
                           first};
  std::memcpy(indices, tri, sizeof(tri));
  const uint16_t key = R_GetCodeMeshBufferIndex(ds->buffer) == R_CODE_MESH_TRANSLUCENT
                           ? uint16_t(R_CalcDepthSortKey(ds->effect->frameNow.origin, ds->camera->origin,
                                                         ds->elemDef->sortOrder))
                           : 0;
  const FxVisual* visual = FX_GetElemVisual(ds->elemDef, ds->randomSeed);
  FX_BeginBatch(ds->buffer, indices, &ds->system->codeMeshBatch, visual ? visual->material : nullptr, base,
                ds->effect->def->name, key);
  ds->system->codeMeshBatch.indexCount += 6;
}

inline std::vector<FxTestDrawn> FxTest_TakeDrawn() {
  std::lock_guard<std::mutex> hold(g_fxTestDrawnLock);
  std::vector<FxTestDrawn> out;
  out.swap(g_fxTestDrawn);
  return out;
}
