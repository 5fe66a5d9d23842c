// Stand-in answers to what effects ask of the renderer: recorded, with a
// white light grid until a world's grid is loaded (then the grid answers),
// no dynamic lights.
#include <atomic>

#include "renderer/back/post/r_occlusion_queries.h"
#include "renderer/back/model/r_light_grid.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_sun_shadow.h"
#include "renderer/r_fx_services.h"
#include "renderer/r_backend.h"
#include "renderer/r_fx_standin.h"

namespace {

StandInRecorder g_recorder;
// Used only while no light grid is loaded or when the caller passes no point.
float g_lightGrid[3] = {1.0f, 1.0f, 1.0f};

// Lets a null point be recorded as zeros instead of being dereferenced in the argument list.
float at(const float* v, int i) { return v ? v[i] : 0.0f; }

}  // namespace

StandInRecorder& R_FxStandInRecorder() { return g_recorder; }
void R_FxStandInSetLightGridColor(const float* color) {
  for (int i = 0; i < 3; ++i) g_lightGrid[i] = color ? color[i] : 1.0f;
}

void R_SampleLightGridAtPoint(const float* point, uint8_t mode, float scale, float* outColor, uint32_t flags) {
  // Recorded before the source of the answer is chosen, so the log looks the same with or without
  // a loaded grid.
  if (g_recorder.enabled())
    g_recorder.record("R_SampleLightGridAtPoint", "%g %g %g %u %g %u", at(point, 0), at(point, 1), at(point, 2), mode,
                      scale, flags);
  // With a light grid loaded the grid answers; the cell cache serves the
  // lookups of mode 1.
  if (R_GetLightGrid() && point) {
    R_GetFxLighting(point, mode == 1, scale, outColor);
    return;
  }
  // A colour of 0.5 with scale 2 answers 1.0; nothing is clamped.
  for (int i = 0; i < 3; ++i) outColor[i] = g_lightGrid[i] * scale;
}

void R_AddDynamicLightsToPoint(const float* point, float scale, float* color) {
  if (g_recorder.enabled())
    g_recorder.record("R_AddDynamicLightsToPoint", "%g %g %g %g", at(point, 0), at(point, 1), at(point, 2), scale);
  if (point && color) R_AddFxLightingAtPoint(point, scale, color);
}


void R_BeginLightGridAccess() {
  if (g_recorder.enabled()) g_recorder.record("R_BeginLightGridAccess");
  R_EnableLightGridCache();
}

void R_EndLightGridAccess() {
  if (g_recorder.enabled()) g_recorder.record("R_EndLightGridAccess");
  R_DisableLightGridCache();
}

// ---------------------------------------------------------------------------
// What effects tests see of the code-mesh buffers: each buffer's surfaces
// since its last claim, watched through the buffers' test controls, which
// are installed by the first of these calls.
// ---------------------------------------------------------------------------

#include <mutex>
#include <vector>

#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"

namespace {

// One buffer's state since its last claim. The AtLock counts are baselines to subtract from the
// buffer's running counts, while claims keeps growing until the reset.
struct Watched {
  std::vector<CodeMeshDrawSurf> surfs;
  uint32_t vertsAtLock, indicesAtLock, argsAtLock;
  int32_t claims;
};
Watched g_watched[R_CODE_MESH_BUFFER_COUNT];
// Columns are surfaces, vertices, indices and arguments. The rows are written out, so the
// assertion below stops the build if the buffer count changes; an added row would otherwise start
// at 0 instead of -1.
int32_t g_limits[R_CODE_MESH_BUFFER_COUNT][4] = {
    {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}};
static_assert(R_CODE_MESH_BUFFER_COUNT == 5);
RCodeMeshTestControls g_controls{};

bool validIndex(int32_t index) { return index >= 0 && index < R_CODE_MESH_BUFFER_COUNT; }

// Starts a new record for a claimed buffer. With 100 vertices at the claim and 160 now,
// R_FxStandInCodeMesh reports 60.
void onLock(int32_t n) {
  Watched& w = g_watched[n];
  w.surfs.clear();
  w.vertsAtLock = R_GetCodeMeshVertexCount(n);
  w.indicesAtLock = R_GetCodeMeshIndexCount(n);
  w.argsAtLock = R_GetCodeMeshArgCount(n);
  ++w.claims;
}
// Stores a copy, so the record does not depend on how long the caller's surface lives.
void onSurf(int32_t n, const CodeMeshDrawSurf* surf) { g_watched[n].surfs.push_back(*surf); }

// Can be called repeatedly: it sets the callbacks and limits again and leaves renderingOff and
// nonEffectMaterial as they were.
void install() {
  g_controls.onLock = onLock;
  g_controls.onSurf = onSurf;
  g_controls.limits = g_limits;
  R_SetCodeMeshTestControls(&g_controls);
}

}  // namespace

// A value of 2 at exposure 0.5 gives about 1550.
float R_ScaleLightIntensity(float value, float lightExposure) { return value / 0.00064516f * lightExposure; }



RFxCodeMeshRecord R_FxStandInCodeMesh(int32_t bufferIndex) {
  // Comes before the index check, so even a call with an invalid index starts the watching.
  install();
  if (!validIndex(bufferIndex)) return {};
  const Watched& w = g_watched[bufferIndex];
  return RFxCodeMeshRecord{w.surfs, int32_t(R_GetCodeMeshVertexCount(bufferIndex) - w.vertsAtLock),
                           int32_t(R_GetCodeMeshIndexCount(bufferIndex) - w.indicesAtLock),
                           int32_t(R_GetCodeMeshArgCount(bufferIndex) - w.argsAtLock), w.claims};
}
// The vertex number counts from the start of the buffer's memory, not from the last claim; one at
// or past the current count gives a zeroed vertex.
GfxCodeMeshVertex R_FxStandInCodeMeshVertex(int32_t bufferIndex, uint32_t vertex) {
  if (!validIndex(bufferIndex) || vertex >= R_GetCodeMeshVertexCount(bufferIndex)) return {};
  return R_GetCodeMeshVertexSpace(bufferIndex)[vertex];
}
uint16_t R_FxStandInCodeMeshIndex(int32_t bufferIndex, uint32_t index) {
  if (!validIndex(bufferIndex) || index >= R_GetCodeMeshIndexCount(bufferIndex)) return 0;
  return R_GetCodeMeshIndexSpace(bufferIndex)[index];
}
void R_FxStandInSetCodeMeshOff(bool off) {
  g_controls.renderingOff = off;
  install();
}
// 99 is none of the pass owners 1 to 3, and 0 is also the owner the reset puts back.
void R_FxStandInHoldCodeMeshBuffer(int32_t bufferIndex, bool held) { R_SetCodeMeshOwnerForTest(bufferIndex, held ? 99 : 0); }
void R_FxStandInSetCodeMeshLimits(int32_t bufferIndex, int32_t surfs, int32_t verts, int32_t indices, int32_t args) {
  if (!validIndex(bufferIndex)) return;
  const int32_t values[4] = {surfs, verts, indices, args};
  for (int32_t i = 0; i < 4; ++i) g_limits[bufferIndex][i] = values[i];
  install();
}
// The cascade count is ignored when inactive, so (false, 3) passes 0.
void R_FxStandInSetSunShadows(bool active, int32_t cascades) { R_SetSunShadowCascadesForTest(active ? cascades : 0); }
void R_FxStandInSetNonEffectMaterial(const Material* material) {
  g_controls.nonEffectMaterial = material;
  install();
}
void R_FxStandInSetOcclusionVisibility(float visibility) {
  for (int32_t i = 0; i < R_OCCLUSION_QUERY_COUNT; ++i) R_SetOcclusionQueryVisibility(uint16_t(i), visibility);
}
int32_t R_FxStandInSparkMeshUsers() { return R_GetSparkMeshUseCount(); }
int32_t R_FxStandInSparkMeshMaxUsers() { return R_GetSparkMeshMaxUseCount(); }
// Puts the code-mesh watching, limits, controls, sun-shadow override, occlusion visibility and
// sparks back to their starting state. The recorder and the light-grid colour are not touched, so
// a test that changed them must restore them itself.
void R_FxStandInResetCodeMesh() {
  // A running render thread may still be drawing the last handed-over
  // frame, whose spark mesh the reset unmaps.
  R_SyncRenderThreadFrames();
  for (int32_t i = 0; i < R_CODE_MESH_BUFFER_COUNT; ++i) {
    R_SetCodeMeshOwnerForTest(i, 0);
    g_watched[i] = Watched{};
    for (int32_t& l : g_limits[i]) l = -1;
  }
  // This also clears the callbacks and the limits pointer, so install has to follow it; otherwise
  // later claims and surfaces would go unrecorded.
  g_controls = RCodeMeshTestControls{};
  install();
  R_BeginCodeMeshFrame();
  R_SetSunShadowCascadesForTest(-1);
  R_FxStandInSetOcclusionVisibility(1.0f);
  R_ResetFrameSparks(R_GetCommandListIndex());
}
