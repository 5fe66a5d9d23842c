// The client game's copies of the map's primary lights.
#include "cgame/cg_primary_lights.h"

#include <vector>

#include "renderer/front/r_dlights.h"
#include "renderer/front/r_primary_lights.h"
#include "renderer/front/r_scene_services.h"

namespace {

std::vector<SceneLight> g_lights;

}  // namespace

void CG_CopyWorldPrimaryLights() {
  // The renderer writes one record per light of its world: the room comes
  // from the same count, read once the world is loaded.
  std::vector<SceneLight> lights(R_GetWorldPrimaryLightCount());
  const uint32_t written = lights.empty() ? 0 : R_CopyWorldPrimaryLights(lights.data());
  lights.resize(written < lights.size() ? written : lights.size());
  g_lights.swap(lights);
}

uint32_t CG_GetScenePrimaryLightCount() { return static_cast<uint32_t>(g_lights.size()); }

SceneLight* CG_GetScenePrimaryLight(uint32_t index) { return index < g_lights.size() ? &g_lights[index] : nullptr; }

void CG_ClearScenePrimaryLights() { std::vector<SceneLight>().swap(g_lights); }
