// Recording stand-in of the renderer. The database's image and buffer hooks
// record their calls and hand over to the real texture and buffer creators
// (which make nothing while `r_loadForRenderer` is off); the other resource
// hooks leave every GPU object slot null, and the records still load; only
// shaders are made, on the recording device, when it exists.
#include "renderer/r_public.h"
#include "renderer/r_material_sort.h"
#include "renderer/back/frame/r_umbra.h"
#include "core/com_clock.h"

#include <algorithm>
#include <cstddef>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/calllog.h"
#include "core/hook_records.h"
#include "renderer/r_standin.h"
#include "renderer/back/post/r_post_opaque.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_quality.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_subdiv.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_world.h"
#include "renderer/r_standin_local.h"
#include "renderer/front/r_water.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/draw/r_vertex_formats.h"

RendererStandInState rStandIn;

namespace {

// Offsets in loaded records that the hooks read and write.
constexpr int32_t GFXIMAGE_NAME_OFFSET = 96;
// The declaration's layout block starts at its inputs; the slots follow.
constexpr int32_t VERTEX_DECL_SLOTS_OFFSET =
    int32_t(offsetof(GfxVertexDeclRecord, layouts) - offsetof(GfxVertexDeclRecord, inputs));
static_assert(VERTEX_DECL_SLOTS_OFFSET == 96);
// Shaders and materials keep their name pointer first.
constexpr int32_t RECORD_NAME_OFFSET = 0;

const char* nameAt(const void* record, int32_t offset) {
  if (!record) return "-";
  const char* name;
  std::memcpy(&name, static_cast<const unsigned char*>(record) + offset, sizeof(name));
  return name ? name : "-";
}

void createShader(const char* hook, RShaderKind kind, void* bytecodeMember, void* shader) {
  CallLog_Recordf("%s %s", hook, nameAt(shader, RECORD_NAME_OFFSET));
  if (rStandIn.shaderObserver) rStandIn.shaderObserver(bytecodeMember, shader);
  R_CreateShaderObject(kind, bytecodeMember, shader);
}

}  // namespace

// =====================================================================
// Device, images and 2D
// =====================================================================

void R_InitImageAllocator() {
  CallLog_Record("R_InitImageAllocator");
  R_InstallCoreHooks();
}

void R_ReleaseTexture(GfxImage* image) {
  CallLog_Record("R_ReleaseTexture");
  R_ReleaseImageResources(image);
}

int32_t R_InitImageStreamState(GfxImage* image, uint8_t* streamState) {
  // The image's own picmip pair: how many of its largest streamed levels
  // the database leaves out. A test may ask for a reduction of its own.
  CallLog_Recordf("R_InitImageStreamState %s", nameAt(image, GFXIMAGE_NAME_OFFSET));
  if (streamState) {
    if (rStandIn.streamReduction) {
      streamState[0] = rStandIn.streamReduction;
      streamState[1] = 0;
    } else if (image) {
      R_ChooseImagePicmip(image, streamState);
    } else {
      streamState[0] = streamState[1] = 0;
    }
  }
  return 0;
}

void R_LoadImageTexture(void* pixelsMember, GfxImage* image) {
  CallLog_Recordf("R_LoadImageTexture %s", nameAt(image, GFXIMAGE_NAME_OFFSET));
  const uint8_t* pixels = nullptr;
  if (pixelsMember) std::memcpy(&pixels, pixelsMember, sizeof(pixels));
  // The file's pixel data size is in the first card-memory word until the
  // texture's estimate replaces it; a water image stores one byte.
  const uint32_t stored = image->semantic == IMG_SEMANTIC_WATER ? 1u : image->pixelDataSize;
  R_LoadImageTextureFromData(pixels, stored, image);
}

void Load_VertexBuffer(void* slot, const void* data, int32_t byteCount) {
  CallLog_Recordf("Load_VertexBuffer %d%s", byteCount, data ? "" : " null");
  R_LoadVertexBuffer(slot, data, byteCount);
}

void Load_IndexBuffer(void* slot, const uint16_t* indices, int32_t indexCount) {
  CallLog_Recordf("Load_IndexBuffer %d%s", indexCount, indices ? "" : " null");
  R_LoadIndexBuffer(slot, indices, indexCount);
}

// The database's buffer hooks (their calls stay recorded for the loaders'
// tests) answer through the GPU buffer creators: vertex-buffer views are
// raw views of the vertex buffer, element buffers structured buffers of
// 32-byte elements, data buffers raw buffers.
void R_CreateBufferView(void* viewSlot, void* buffer, uint32_t byteSize, const char* label) {
  CallLog_Recordf("R_CreateBufferView %s %u", label, byteSize);
  R_LoadVertexBufferRawView(viewSlot, static_cast<ID3D11Buffer*>(buffer), byteSize, label);
}

void R_CreateElementBuffer(void* bufferSlot, const void* data, uint32_t count, const char* label) {
  CallLog_Recordf("R_CreateElementBuffer %s %u", label, count);
  R_LoadStructuredBuffer(bufferSlot, data, count, label);
}

void R_CreateElementBufferView(void* viewSlot, const void* bufferSlot, const char* label) {
  CallLog_Recordf("R_CreateElementBufferView %s", label);
  ID3D11Buffer* buffer = nullptr;
  if (bufferSlot) std::memcpy(&buffer, bufferSlot, sizeof(buffer));
  R_LoadStructuredBufferView(viewSlot, buffer, label);
}

void R_CreateDataBuffer(void* bufferSlot, const void* data, uint32_t byteSize, const char* label) {
  CallLog_Recordf("R_CreateDataBuffer %s %u%s", label, byteSize, data ? "" : " null");
  R_LoadRawBuffer(bufferSlot, data, byteSize, label);
}

void R_CreateDataBufferView(void* viewSlot, void* buffer, const void* data, uint32_t byteSize, const char* label) {
  CallLog_Recordf("R_CreateDataBufferView %s %u%s", label, byteSize, data ? "" : " null");
  R_LoadRawBufferView(viewSlot, static_cast<ID3D11Buffer*>(buffer), data, byteSize, label);
}


// =====================================================================
// Front end
// =====================================================================

namespace {
// The renderer's frame count: the main thread counts it, and warnings on
// the render thread and the workers read it.
std::atomic<uint32_t> g_frameCount{0};
}  // namespace

void R_SetFrameTime(int32_t frameTime) {
  CallLog_Recordf("R_SetFrameTime %d", frameTime);
  rStandIn.frameTime = frameTime;
  const uint32_t frameCount = g_frameCount.fetch_add(1, std::memory_order_relaxed) + 1;
  // A frame that never reaches the backend must not hold its frame count
  // back.
  R_NoteRendererFrame(frameCount);
}

int32_t R_GetFrameTime() { return rStandIn.frameTime; }
uint32_t R_GetFrameCount() { return g_frameCount.load(std::memory_order_relaxed); }

namespace {

// The frame record's rate: the server thread reads it while tests reset
// the plain stand-in record, so it lives apart.
std::atomic<float> g_frameRate{1.0f};

}  // namespace

float R_GetFrameRate() { return g_frameRate.load(std::memory_order_relaxed); }

void R_StandInSetFrameRate(float rate) { g_frameRate.store(rate, std::memory_order_relaxed); }

bool R_HasDeferredWork() { return rStandIn.deferredWork; }


// The backend keeps nothing of a world yet: the release is recorded.
void R_ReleaseWorldBackendState(const GfxMap*) { CallLog_Record("R_ReleaseWorldResources"); }
void R_WriteVisibilityLog(const float* eye, const DpvsPlane*, int32_t planeCount) {
  CallLog_Recordf("R_WriteVisibilityLog %g %g %g %d", eye[0], eye[1], eye[2], planeCount);
}

// The load's picmip of a water record, kept in the call record.
void R_ResizeWaterGrid(void* gridMember) {
  CallLog_Record("R_ResizeWaterGrid");
  R_ApplyLoadedWaterPicmip(gridMember);
}

void R_CreateSubdivCacheBuffer(void* cacheRecord) {
  uint32_t size = 0;
  if (cacheRecord) std::memcpy(&size, cacheRecord, sizeof(size));
  CallLog_Recordf("R_CreateSubdivCacheBuffer %u", size);
  R_LoadSubdivCacheBuffer(cacheRecord);
}

void R_CreateSubdivLevelBuffers(void*, XSurface* surface) {
  CallLog_Record("R_CreateSubdivLevelBuffers");
  R_LoadSubdivLevelBuffers(surface);
}

// =====================================================================
// Backend
// =====================================================================

// The reset is real; like the device steps it keeps its record, through
// which the device reset's order is checked.
void R_ResetAmbientOcclusion() {
  CallLog_Record("R_ResetAmbientOcclusion");
  R_ResetAoState();
}

namespace {
const RModelSource* g_modelSource = nullptr;
const RMaterialSource* g_materialSource = nullptr;
}  // namespace

void R_SetModelSource(const RModelSource* source) { g_modelSource = source; }
void R_SetMaterialSource(const RMaterialSource* source) { g_materialSource = source; }

namespace {
const HookRecordRegistration R_MODEL_SOURCE_RECORD{
    "RModelSource", [] { return hookRecord(g_modelSource); },
    HOOK_MEMBERS(RModelSource,
                 HOOK_NEEDED(find))};
const HookRecordRegistration R_MATERIAL_SOURCE_RECORD{
    "RMaterialSource", [] { return hookRecord(g_materialSource); },
    HOOK_MEMBERS(RMaterialSource,
                 HOOK_NEEDED(find))};
}  // namespace

XModelHandle R_RegisterModel(const char* name) {
  CallLog_Recordf("R_RegisterModel %s", name ? name : "");
  return g_modelSource && name && *name ? g_modelSource->find(name) : nullptr;
}

MaterialHandle R_RegisterMaterial(const char* name, int32_t) {
  CallLog_Recordf("R_RegisterMaterial %s", name ? name : "");
  if (!name) return nullptr;
  // A test's own answers come first; the running engine asks the zones
  // (the empty name is the default material, asked of nobody).
  if (rStandIn.materialLookup) return rStandIn.materialLookup(name);
  if (!*name) return R_GetDefaultMaterial();
  if (g_materialSource)
    if (Material* found = g_materialSource->find(name)) return found;
  return R_RegisterMaterialByName(name);
}

uint8_t R_GetLightingHandleForPoint(const float*) { return rStandIn.lightingHandle; }

void R_MarkMaterialSortDirty() {
  CallLog_Record("R_MarkMaterialSortDirty");
  R_NoteZoneLoaded();
}
bool R_MaterialSortIdle() { return !rStandIn.materialSortBusy && !R_MaterialSortZonePending(); }
void R_ReleaseShader(void* shader) { R_ReleaseShaderObject(shader); }
void R_ReleaseSurfaceBuffers(XSurface* surface) { R_ReleaseLoadedSurfaceBuffers(surface); }
void R_ReleaseVertexDecl(VertexDecl* decl) {
  if (!decl) return;
  ID3D11InputLayout* layouts[VERTEX_DECL_LAYOUT_SLOTS];
  unsigned char* slots = reinterpret_cast<unsigned char*>(decl) + offsetof(GfxVertexDeclRecord, layouts);
  std::memcpy(layouts, slots, sizeof(layouts));
  R_ReleaseInputLayouts(layouts);
  std::memcpy(slots, layouts, sizeof(layouts));
}
void R_ReleaseMaterialConstantBuffers(Material* material) { R_ReleaseMaterialConstantBufferObjects(material); }

void R_CreateVertexShader(void* bytecode, VertexShader* shader) { createShader("R_CreateVertexShader", R_SHADER_VERTEX, bytecode, shader); }
void R_CreatePixelShader(void* bytecode, PixelShader* shader) { createShader("R_CreatePixelShader", R_SHADER_PIXEL, bytecode, shader); }
void R_CreateHullShader(void* bytecode, HullShader* shader) { createShader("R_CreateHullShader", R_SHADER_HULL, bytecode, shader); }
void R_CreateDomainShader(void* bytecode, DomainShader* shader) { createShader("R_CreateDomainShader", R_SHADER_DOMAIN, bytecode, shader); }
void R_CreateComputeShader(void* bytecode, ComputeShader* shader) { createShader("R_CreateComputeShader", R_SHADER_COMPUTE, bytecode, shader); }

void R_CreateVertexDeclLayouts(void* layoutBlock, uint8_t streamCount, const VertexShader* vertexShader) {
  CallLog_Recordf("R_CreateVertexDeclLayouts %u %s", streamCount, nameAt(vertexShader, RECORD_NAME_OFFSET));
  if (!layoutBlock) return;
  // The block lies in a loaded record, which may be only 4-aligned: the
  // inputs and the slots are copied whole.
  unsigned char* block = static_cast<unsigned char*>(layoutBlock);
  GfxVertexInput inputs[R_VERTEX_DECL_MAX_INPUTS];
  std::memcpy(inputs, block, sizeof(inputs));
  GfxShaderRecord shader{};
  if (vertexShader) std::memcpy(&shader, vertexShader, sizeof(shader));
  ID3D11InputLayout* layouts[VERTEX_DECL_LAYOUT_SLOTS];
  R_CreateInputLayoutsForShader(inputs, streamCount, layouts, vertexShader ? &shader : nullptr);
  std::memcpy(block + VERTEX_DECL_SLOTS_OFFSET, layouts, sizeof(layouts));
}

void R_CreateMaterialConstantBuffers(uint8_t* constantBufferCount, Material* material) {
  CallLog_Recordf("R_CreateMaterialConstantBuffers %s %u", nameAt(material, RECORD_NAME_OFFSET),
                  constantBufferCount ? *constantBufferCount : 0u);
  R_CreateMaterialConstantBufferObjects(material);
}

void R_CreateOcclusionData(void** objectSlot, const void* data, uint32_t byteCount) {
  CallLog_Recordf("R_CreateOcclusionData %u%s", byteCount, data ? "" : " null");
  R_InitUmbraQueries(objectSlot, data, byteCount);
}

// =====================================================================
// Test control
// =====================================================================

void R_StandInSetMaterialLookup(Material* (*lookup)(const char* name)) { rStandIn.materialLookup = lookup; }
void R_StandInSetLodSettings(const RLodSettings& settings) { R_OverrideLodSettings(settings); }
void R_StandInSetLightingHandle(uint8_t handle) { rStandIn.lightingHandle = handle; }
void R_StandInSetStreamReduction(uint8_t parts) { rStandIn.streamReduction = parts; }
void R_StandInSetDeferredWork(bool pending) { rStandIn.deferredWork = pending; }
void R_StandInSetMaterialSortBusy(bool busy) { rStandIn.materialSortBusy = busy; }
void R_StandInSetWorldSetUp(bool setUp) { R_ForceWorldSetUp(setUp); }
void R_StandInSetShaderObserver(void (*observer)(void* bytecodeMember, const void* shader)) {
  rStandIn.shaderObserver = observer;
}
void R_StandInReset() {
  rStandIn = RendererStandInState{};
  g_frameCount.store(0, std::memory_order_relaxed);
  R_OverrideLodSettings({{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}, 1.0f, 1.0f, 1.0f});
  R_ForceWorldSetUp(false);
  g_frameRate.store(1.0f, std::memory_order_relaxed);
}
