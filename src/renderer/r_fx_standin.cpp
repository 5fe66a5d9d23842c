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

// ---------------------------------------------------------------------------
// Code-mesh buffers: real memory and limits, claimed by compare-and-swap;
// surfaces are kept for the tests and the frame until the next claim.
// ---------------------------------------------------------------------------

#include <mutex>

#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/front/r_warnings.h"

struct CodeMeshBuffer {
  int32_t index;
  int32_t surfLimit, vertLimit, indexLimit, argLimit;
  int32_t vertCount, indexCount, argCount;
  uint32_t vertexBase;
  int32_t warnSurf, warnVert, warnIndex, warnArg;
  GfxCodeMeshVertex* verts;
  uint16_t* indices;
  uint8_t (*args)[16];
  std::vector<CodeMeshDrawSurf> surfs;
  int32_t claims;
};

namespace {

struct Limits {
  int32_t surfs, verts, indices, args;
  int32_t warnSurf, warnVert, warnIndex, warnArg;
};
constexpr Limits LIMITS[3] = {
    {8832, 70656, 105984, 256, 28, 53, 52, 54},
    {8192, 65536, 98304, 256, 27, 43, 42, 44},
    {2048, 16384, 24576, 2048, 48, 50, 49, 51},
};
const Limits& limitsOf(int32_t index) { return LIMITS[index < 2 ? index : 2]; }

GfxCodeMeshVertex g_vertsTrans[70656];
GfxCodeMeshVertex g_vertsEmissive[65536];
GfxCodeMeshVertex g_vertsShadow[R_SUN_SHADOW_CASCADE_LIMIT][16384];
uint16_t g_indicesTrans[105984];
uint16_t g_indicesEmissive[98304];
uint16_t g_indicesShadow[R_SUN_SHADOW_CASCADE_LIMIT][24576];
uint8_t g_argsTrans[256][16];
uint8_t g_argsEmissive[256][16];
uint8_t g_argsShadow[R_SUN_SHADOW_CASCADE_LIMIT][2048][16];

CodeMeshBuffer g_buffers[R_CODE_MESH_BUFFER_COUNT];
std::atomic<int32_t> g_claims[R_CODE_MESH_BUFFER_COUNT]{};
std::atomic<bool> g_codeMeshOff{false};
int32_t g_limitOverride[R_CODE_MESH_BUFFER_COUNT][4];
std::atomic<bool> g_sunShadows{false};
std::atomic<int32_t> g_cascades{0};
std::atomic<const Material*> g_nonEffectMaterial{nullptr};
std::atomic<float> g_occlusionVisibility{1.0f};
int32_t g_sparkUsers = 0;
int32_t g_sparkMaxUsers = 0;

struct BufferSetUp {
  BufferSetUp() {
    for (int32_t i = 0; i < R_CODE_MESH_BUFFER_COUNT; ++i) {
      CodeMeshBuffer& b = g_buffers[i];
      b.index = i;
      if (i == 0) {
        b.verts = g_vertsTrans, b.indices = g_indicesTrans, b.args = g_argsTrans;
      } else if (i == 1) {
        b.verts = g_vertsEmissive, b.indices = g_indicesEmissive, b.args = g_argsEmissive;
      } else {
        b.verts = g_vertsShadow[i - 2], b.indices = g_indicesShadow[i - 2], b.args = g_argsShadow[i - 2];
      }
      for (int32_t& l : g_limitOverride[i]) l = -1;
    }
  }
};
const BufferSetUp g_setUp;

bool validIndex(int32_t index) { return index >= 0 && index < R_CODE_MESH_BUFFER_COUNT; }
int32_t chosen(int32_t override, int32_t real) { return override >= 0 && override < real ? override : real; }

}  // namespace

bool R_LockCodeMeshBuffer(int32_t owner, int32_t bufferIndex, CodeMeshBuffer** out) {
  if (g_recorder.enabled()) g_recorder.record("R_LockCodeMeshBuffer", "%d %d", owner, bufferIndex);
  if (out) *out = nullptr;
  if (!validIndex(bufferIndex) || g_codeMeshOff.load()) return false;
  int32_t expected = 0;
  if (!g_claims[bufferIndex].compare_exchange_strong(expected, owner > 0 ? owner : 1)) return false;
  CodeMeshBuffer& b = g_buffers[bufferIndex];
  const Limits& l = limitsOf(bufferIndex);
  const int32_t* o = g_limitOverride[bufferIndex];
  b.surfLimit = chosen(o[0], l.surfs);
  b.vertLimit = chosen(o[1], l.verts);
  b.indexLimit = chosen(o[2], l.indices);
  b.argLimit = chosen(o[3], l.args);
  b.warnSurf = l.warnSurf, b.warnVert = l.warnVert, b.warnIndex = l.warnIndex, b.warnArg = l.warnArg;
  b.vertCount = b.indexCount = b.argCount = 0;
  b.vertexBase = 0;
  b.surfs.clear();
  b.surfs.reserve(static_cast<size_t>(b.surfLimit));
  ++b.claims;
  if (out) *out = &b;
  return true;
}

void R_UnlockCodeMeshBuffer(CodeMeshBuffer* buffer) {
  if (!buffer) return;
  if (g_recorder.enabled())
    g_recorder.record("R_UnlockCodeMeshBuffer", "%d %d %d %d", buffer->index, static_cast<int32_t>(buffer->surfs.size()),
                      buffer->vertCount, buffer->indexCount);
  g_claims[buffer->index].store(0);
}

int32_t R_GetCodeMeshBufferIndex(const CodeMeshBuffer* buffer) { return buffer->index; }

bool R_ReserveCodeMeshSpace(CodeMeshBuffer* b, int32_t vertexCount, int32_t indexCount, int32_t argCount,
                            uint32_t* outVertexBase, uint16_t* outFirstVertex, uint16_t** outFirstIndex,
                            int32_t* outFirstArg) {
  if (vertexCount < 0 || indexCount < 0 || argCount < 0) return false;
  if (b->vertCount + vertexCount > b->vertLimit) {
    R_WarnOncePerFrame(b->warnVert);
    return false;
  }
  if (b->indexCount + indexCount > b->indexLimit) {
    R_WarnOncePerFrame(b->warnIndex);
    return false;
  }
  if (b->argCount + argCount > b->argLimit) {
    R_WarnOncePerFrame(b->warnArg);
    return false;
  }
  // 16-bit indices reach 65535 vertices past the base.
  if (static_cast<uint32_t>(b->vertCount) + static_cast<uint32_t>(vertexCount) - b->vertexBase > 65535u)
    b->vertexBase = static_cast<uint32_t>(b->vertCount);
  if (outVertexBase) *outVertexBase = b->vertexBase;
  if (outFirstVertex) *outFirstVertex = static_cast<uint16_t>(static_cast<uint32_t>(b->vertCount) - b->vertexBase);
  if (outFirstIndex) *outFirstIndex = b->indices + b->indexCount;
  if (outFirstArg) *outFirstArg = b->argCount;
  b->vertCount += vertexCount;
  b->indexCount += indexCount;
  b->argCount += argCount;
  return true;
}

bool R_ReserveCodeMeshArgs(CodeMeshBuffer* b, int32_t count, int32_t* outFirstArg) {
  if (count < 0 || b->argCount + count > b->argLimit) {
    R_WarnOncePerFrame(b->warnArg);
    return false;
  }
  if (outFirstArg) *outFirstArg = b->argCount;
  b->argCount += count;
  return true;
}

GfxCodeMeshVertex* R_GetCodeMeshVerts(CodeMeshBuffer* buffer, uint32_t vertexBase) {
  return buffer->verts + vertexBase;
}
uint8_t* R_GetCodeMeshArg(CodeMeshBuffer* buffer, int32_t slot) { return buffer->args[slot]; }
uint16_t* R_GetCodeMeshIndexBase(CodeMeshBuffer* buffer) { return buffer->indices; }

void R_AddCodeMeshDrawSurf(CodeMeshBuffer* b, const CodeMeshDrawSurf* surf) {
  if (b->index == R_CODE_MESH_EMISSIVE && (!surf->material || surf->material == g_nonEffectMaterial.load())) {
    R_WarnOncePerFrame(34, surf->material ? R_MaterialName(surf->material) : "<none>", surf->name ? surf->name : "");
    return;
  }
  if (static_cast<int32_t>(b->surfs.size()) >= b->surfLimit) {
    R_WarnOncePerFrame(b->warnSurf);
    return;
  }
  b->surfs.push_back(*surf);
}

bool R_SunShadowsActive() { return g_sunShadows.load(); }
int32_t R_GetSunShadowCascadeCount() {
  const int32_t n = g_cascades.load();
  return n < 0 ? 0 : n > R_SUN_SHADOW_CASCADE_LIMIT ? R_SUN_SHADOW_CASCADE_LIMIT : n;
}
float R_ScaleLightIntensity(float value, float lightExposure) { return value / 0.00064516f * lightExposure; }

void R_SetOcclusionQueryOrigin(uint16_t handle, const float* point) {
  if (g_recorder.enabled())
    g_recorder.record("R_SetOcclusionQueryOrigin", "%u %g %g %g", handle, at(point, 0), at(point, 1), at(point, 2));
}
float R_GetOcclusionQueryVisibility(uint16_t) { return g_occlusionVisibility.load(); }

void R_BeginSparkMesh() {
  CriticalSectionScope hold(CRITSECT_SPARK_MESH);
  if (++g_sparkUsers > g_sparkMaxUsers) g_sparkMaxUsers = g_sparkUsers;
}
void R_EndSparkMesh() {
  CriticalSectionScope hold(CRITSECT_SPARK_MESH);
  if (g_sparkUsers > 0) --g_sparkUsers;
}
void R_BeginFlareList() {
  if (g_recorder.enabled()) g_recorder.record("R_BeginFlareList");
}
void R_EndFlareList() {
  if (g_recorder.enabled()) g_recorder.record("R_EndFlareList");
}

RFxCodeMeshRecord R_FxStandInCodeMesh(int32_t bufferIndex) {
  if (!validIndex(bufferIndex)) return {};
  const CodeMeshBuffer& b = g_buffers[bufferIndex];
  return RFxCodeMeshRecord{b.surfs, b.vertCount, b.indexCount, b.argCount, b.claims};
}
GfxCodeMeshVertex R_FxStandInCodeMeshVertex(int32_t bufferIndex, uint32_t vertex) {
  if (!validIndex(bufferIndex) || vertex >= static_cast<uint32_t>(limitsOf(bufferIndex).verts)) return {};
  return g_buffers[bufferIndex].verts[vertex];
}
uint16_t R_FxStandInCodeMeshIndex(int32_t bufferIndex, uint32_t index) {
  if (!validIndex(bufferIndex) || index >= static_cast<uint32_t>(limitsOf(bufferIndex).indices)) return 0;
  return g_buffers[bufferIndex].indices[index];
}
void R_FxStandInSetCodeMeshOff(bool off) { g_codeMeshOff.store(off); }
void R_FxStandInHoldCodeMeshBuffer(int32_t bufferIndex, bool held) {
  if (validIndex(bufferIndex)) g_claims[bufferIndex].store(held ? 99 : 0);
}
void R_FxStandInSetCodeMeshLimits(int32_t bufferIndex, int32_t surfs, int32_t verts, int32_t indices, int32_t args) {
  if (!validIndex(bufferIndex)) return;
  int32_t* o = g_limitOverride[bufferIndex];
  o[0] = surfs, o[1] = verts, o[2] = indices, o[3] = args;
}
void R_FxStandInSetSunShadows(bool active, int32_t cascades) {
  g_sunShadows.store(active);
  g_cascades.store(cascades);
}
void R_FxStandInSetNonEffectMaterial(const Material* material) { g_nonEffectMaterial.store(material); }
void R_FxStandInSetOcclusionVisibility(float visibility) { g_occlusionVisibility.store(visibility); }
int32_t R_FxStandInSparkMeshUsers() {
  CriticalSectionScope hold(CRITSECT_SPARK_MESH);
  return g_sparkUsers;
}
int32_t R_FxStandInSparkMeshMaxUsers() {
  CriticalSectionScope hold(CRITSECT_SPARK_MESH);
  return g_sparkMaxUsers;
}
void R_FxStandInResetCodeMesh() {
  for (int32_t i = 0; i < R_CODE_MESH_BUFFER_COUNT; ++i) {
    g_claims[i].store(0);
    g_buffers[i].surfs.clear();
    g_buffers[i].vertCount = g_buffers[i].indexCount = g_buffers[i].argCount = 0;
    g_buffers[i].claims = 0;
    for (int32_t& l : g_limitOverride[i]) l = -1;
  }
  g_codeMeshOff.store(false);
  g_sunShadows.store(false);
  g_cascades.store(0);
  g_nonEffectMaterial.store(nullptr);
  g_occlusionVisibility.store(1.0f);
  CriticalSectionScope hold(CRITSECT_SPARK_MESH);
  g_sparkUsers = g_sparkMaxUsers = 0;
}
