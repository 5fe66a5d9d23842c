// Stand-in answers to what effects ask of the renderer: recorded, with a
// white light grid, no dynamic lights and a scene entity for every client.
#include <atomic>

#include "renderer/front/r_dlights.h"
#include "renderer/r_fx_services.h"
#include "renderer/r_fx_standin.h"

namespace {

StandInRecorder g_recorder;
std::atomic<bool> g_sceneEntitiesExist{true};
float g_lightGrid[3] = {1.0f, 1.0f, 1.0f};

float at(const float* v, int i) { return v ? v[i] : 0.0f; }

}  // namespace

StandInRecorder& R_FxStandInRecorder() { return g_recorder; }
void R_FxStandInSetSceneEntitiesExist(bool exist) { g_sceneEntitiesExist.store(exist); }
void R_FxStandInSetLightGridColor(const float* color) {
  for (int i = 0; i < 3; ++i) g_lightGrid[i] = color ? color[i] : 1.0f;
}

void R_SampleLightGridAtPoint(const float* point, uint8_t mode, float scale, float* outColor, uint32_t flags) {
  if (g_recorder.enabled())
    g_recorder.record("R_SampleLightGridAtPoint", "%g %g %g %u %g %u", at(point, 0), at(point, 1), at(point, 2), mode,
                      scale, flags);
  for (int i = 0; i < 3; ++i) outColor[i] = g_lightGrid[i] * scale;
}

void R_AddDynamicLightsToPoint(const float* point, float scale, float* color) {
  if (g_recorder.enabled())
    g_recorder.record("R_AddDynamicLightsToPoint", "%g %g %g %g", at(point, 0), at(point, 1), at(point, 2), scale);
  if (point && color) R_AddFxLightingAtPoint(point, scale, color);
}

bool R_SceneEntityExists(int32_t clientNum) {
  if (g_recorder.enabled()) g_recorder.record("R_SceneEntityExists", "%d", clientNum);
  return g_sceneEntitiesExist.load();
}

void R_FreeOcclusionQuery(uint16_t handle) {
  if (g_recorder.enabled()) g_recorder.record("R_FreeOcclusionQuery", "%u", handle);
}

void R_BeginLightGridAccess() {
  if (g_recorder.enabled()) g_recorder.record("R_BeginLightGridAccess");
}

void R_EndLightGridAccess() {
  if (g_recorder.enabled()) g_recorder.record("R_EndLightGridAccess");
}
