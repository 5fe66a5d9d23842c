// Subdivision surface buffers and the compute commands that evaluate them.
#include "renderer/front/r_subdiv.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/memory/static_state.h"
#include "platform/win/sys_messages.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_device_steps.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_warnings.h"
#include "renderer/back/frame/rb_cmdbuf.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

constexpr int32_t WARN_COMPUTE_OVERFLOW = 105;
// Level record fields (see the level counts).
constexpr size_t LEVEL_FACE_COUNT = 0x08;
constexpr size_t LEVEL_PATCH_COUNT = 0x0C;
constexpr size_t LEVEL_FACE_POINT_BYTES = 0x1C;
constexpr size_t LEVEL_EDGE_POINT_COUNT = 0x20;
constexpr size_t LEVEL_VERTEX_POINT_BYTES = 0x34;
constexpr size_t LEVEL_NORMAL_COUNT = 0x38;
constexpr size_t LEVEL_NORMAL_BYTES = 0x3C;
constexpr size_t LEVEL_TRANSITION_COUNT = 0x40;
constexpr size_t LEVEL_FACE_INDICES = 0x50;
constexpr size_t LEVEL_PATCH_INDICES = 0x58;
constexpr size_t LEVEL_PATCH_FLAGS = 0x60;
constexpr size_t LEVEL_FACE_POINTS = 0x68;
constexpr size_t LEVEL_EDGE_POINTS = 0x70;
constexpr size_t LEVEL_VERTEX_POINTS = 0x78;
constexpr size_t LEVEL_NORMALS = 0x80;
constexpr size_t LEVEL_TRANSITION_POINTS = 0x88;
constexpr size_t LEVEL_PATCH_CONES = 0x90;
constexpr size_t CACHE_BUFFER = 0x08;
constexpr size_t CACHE_VIEW = 0x10;
// A buffer larger than this is not made (damaged counts).
constexpr uint64_t MAX_BUFFER_BYTES = 0x40000000;
constexpr uint32_t MAX_TRACKED_WORDS = 8192;

template <typename T>
T readAt(const void* record, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof(v));
  return v;
}

template <typename T>
void writeAt(void* record, size_t offset, T value) {
  std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof(value));
}

const uint8_t* subdivRecordOf(const XSurface* surface) {
  return surface ? readAt<const uint8_t*>(surface, R_SURFACE_SUBDIV_OFFSET) : nullptr;
}

uint8_t* levelRecord(const XSurface* surface, uint32_t level) {
  const uint8_t* subdiv = subdivRecordOf(surface);
  if (!subdiv || level >= R_GetSubdivLevelCount(surface)) return nullptr;
  uint8_t* levels = readAt<uint8_t*>(subdiv, 0);
  return levels ? levels + size_t(level) * R_SUBDIV_LEVEL_BYTES : nullptr;
}

size_t slotOffset(uint32_t slot) { return R_SUBDIV_LEVEL_SLOTS_OFFSET + 8u * slot; }

uint32_t roundUp16(uint64_t bytes) { return bytes > MAX_BUFFER_BYTES ? 0u : uint32_t((bytes + 15u) & ~uint64_t{15}); }
uint32_t capped(uint64_t bytes) { return bytes > MAX_BUFFER_BYTES ? 0u : uint32_t(bytes); }

void nameObject(ID3D11DeviceChild* object, const char* label) {
  if (object && label) object->SetPrivateData(WKPDID_D3DDebugObjectName, uint32_t(std::strlen(label)), label);
}

// An immutable buffer over `stored` bytes of data, zero past them up to its
// width (the GPU reads whole 16-byte elements; the file stores fewer bytes).
ID3D11Buffer* makeBuffer(uint32_t width, uint32_t bind, const void* data, uint64_t stored, const char* label) {
  if (width == 0 || !data) return nullptr;
  std::vector<uint8_t> padded;
  const void* init = data;
  if (stored < width) {
    padded.assign(width, 0);
    std::memcpy(padded.data(), data, size_t(stored));
    init = padded.data();
  }
  // Raw views need a shader-resource binding; a plain index buffer has none.
  const uint32_t misc = (bind & D3D11_BIND_SHADER_RESOURCE) ? D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS : 0u;
  const D3D11_BUFFER_DESC desc{width, D3D11_USAGE_IMMUTABLE, bind, 0, misc, 0};
  ID3D11Buffer* buffer = nullptr;
  if (FAILED(R_CreateGpuBuffer(&desc, init, &buffer))) return nullptr;
  nameObject(buffer, label);
  return buffer;
}

ID3D11ShaderResourceView* makeRawView(ID3D11Buffer* buffer, uint32_t width, const char* label) {
  ID3D11Device* device = R_GetCreatedDevice();
  if (!buffer || !device) return nullptr;
  D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
  desc.Format = DXGI_FORMAT_R32_TYPELESS;
  desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
  desc.BufferEx = {0, width / 4, D3D11_BUFFEREX_SRV_FLAG_RAW};
  ID3D11ShaderResourceView* view = nullptr;
  const HRESULT hr = device->CreateShaderResourceView(buffer, &desc, &view);
  if (hr == E_OUTOFMEMORY) Sys_OutOfMemError(R_OUT_OF_VIDEO_MEMORY);
  if (FAILED(hr)) return nullptr;
  nameObject(view, label);
  return view;
}

// A data buffer kept only through its view: the creation reference goes
// once the view holds the buffer.
void makeDataView(uint8_t* level, uint32_t slot, uint32_t width, const void* data, uint64_t stored,
                  const char* bufferLabel, const char* viewLabel) {
  ID3D11Buffer* buffer = makeBuffer(width, D3D11_BIND_SHADER_RESOURCE, data, stored, bufferLabel);
  ID3D11ShaderResourceView* view = makeRawView(buffer, width, viewLabel);
  if (buffer) {
    if (view)
      buffer->Release();
    else
      R_ReleaseGpuBuffer(buffer);
  }
  writeAt<void*>(level, slotOffset(slot), view);
}

void releaseBufferSlot(uint8_t* record, size_t offset) {
  if (auto* buffer = readAt<ID3D11Buffer*>(record, offset)) R_ReleaseGpuBuffer(buffer);
  writeAt<void*>(record, offset, nullptr);
}

// A view that may hold the last reference of its buffer: the buffer is let
// go through the counted release so that its width leaves the total.
void releaseViewSlot(uint8_t* record, size_t offset) {
  if (auto* view = readAt<ID3D11ShaderResourceView*>(record, offset)) {
    ID3D11Resource* resource = nullptr;
    view->GetResource(&resource);
    view->Release();
    if (resource) R_ReleaseGpuBuffer(static_cast<ID3D11Buffer*>(resource));
  }
  writeAt<void*>(record, offset, nullptr);
}

struct SubdivState {
  GfxComputeCmdBuffer* stream;  // a test's own; null: the frame's
  std::atomic<uint32_t> staticWords[R_SUBDIV_MAX_STATIC_MODELS];
  // Words with bits set this frame, cleared between frames.
  std::atomic<uint32_t> trackedCount;
  std::atomic<uint32_t>* tracked[MAX_TRACKED_WORDS];
};
constinit StaticState<SubdivState> g_subdiv;

std::atomic<uint32_t>* requestWord(const XModel* model, int32_t lod, const GfxSubdivEntity* entity,
                                   const GfxSubdivRequestInfo* info) {
  SubdivState& s = g_subdiv.value;
  if (entity && (entity->flags & R_SUBDIV_ENTITY_STATIC_MODEL)) {
    if (!info || info->staticModelIndex >= R_SUBDIV_MAX_STATIC_MODELS) return nullptr;
    return &s.staticWords[info->staticModelIndex];
  }
  if (!model || lod < 0 || lod >= R_XMODEL_MAX_LODS) return nullptr;
  auto* at = reinterpret_cast<uint8_t*>(const_cast<XModel*>(model)) + R_XMODEL_LODS_OFFSET +
             size_t(lod) * R_XMODEL_LOD_BYTES + R_XMODEL_LOD_REQUEST_OFFSET;
  return reinterpret_cast<std::atomic<uint32_t>*>(at);
}

void warnOverflow() { R_WarnOncePerFrame(WARN_COMPUTE_OVERFLOW); }

template <typename T>
T* allocCmd(GfxComputeCmdBuffer* stream) {
  void* at = stream ? R_AllocComputeCmd(stream, sizeof(T)) : nullptr;
  if (!at) {
    warnOverflow();
    return nullptr;
  }
  std::memset(at, 0, sizeof(T));
  return static_cast<T*>(at);
}

bool link(GfxComputeCmdBuffer* stream, int32_t list, void* cmd) {
  if (R_LinkComputeCmd(stream, list, cmd)) return true;
  warnOverflow();
  return false;
}

int32_t clampLevel(const XSurface* surface, int32_t level) {
  const int32_t count = int32_t(R_GetSubdivLevelCount(surface));
  return std::clamp(level, 0, std::min(count - 1, R_SUBDIV_MAX_LEVEL));
}

bool linkInstanceLists(GfxComputeCmdBuffer* stream, int32_t level, void* cmd) {
  for (int32_t k = 0; k <= level; ++k)
    if (!link(stream, R_SubdivInstanceList(k), cmd)) return false;
  return true;
}

GfxSubdivInstanceCmd* newInstance(GfxComputeCmdBuffer* stream, uint32_t kind, const XSurface* surface,
                                  int32_t level) {
  auto* cmd = allocCmd<GfxSubdivInstanceCmd>(stream);
  if (!cmd) return nullptr;
  cmd->kind = kind;
  cmd->level = uint32_t(level);
  cmd->surface = surface;
  return cmd;
}

}  // namespace

// ===========================================================================
// Level records
// ===========================================================================

uint32_t R_GetSubdivLevelCount(const XSurface* surface) {
  return subdivRecordOf(surface) ? readAt<uint8_t>(surface, R_SURFACE_SUBDIV_LEVELS_OFFSET) : 0u;
}

bool R_GetSubdivLevelCounts(const XSurface* surface, uint32_t level, GfxSubdivLevelCounts* out) {
  const uint8_t* l = levelRecord(surface, level);
  if (!l || !out) return false;
  out->faceCount = readAt<uint32_t>(l, LEVEL_FACE_COUNT);
  out->regularPatchCount = readAt<uint32_t>(l, LEVEL_PATCH_COUNT);
  out->facePointBytes = readAt<uint32_t>(l, LEVEL_FACE_POINT_BYTES);
  out->edgePointCount = readAt<uint32_t>(l, LEVEL_EDGE_POINT_COUNT);
  out->vertexPointBytes = readAt<uint32_t>(l, LEVEL_VERTEX_POINT_BYTES);
  out->normalCount = readAt<uint32_t>(l, LEVEL_NORMAL_COUNT);
  out->normalBytes = readAt<uint32_t>(l, LEVEL_NORMAL_BYTES);
  out->transitionPointCount = readAt<uint32_t>(l, LEVEL_TRANSITION_COUNT);
  out->hasCones = readAt<const void*>(l, LEVEL_PATCH_CONES) != nullptr;
  return true;
}

void* R_GetSubdivLevelObject(const XSurface* surface, uint32_t level, GfxSubdivLevelSlot slot) {
  const uint8_t* l = levelRecord(surface, level);
  return l && slot < R_SUBDIV_LEVEL_SLOTS ? readAt<void*>(l, slotOffset(slot)) : nullptr;
}

GfxSubdivLevelSizes R_SubdivLevelBufferSizes(const GfxSubdivLevelCounts& c) {
  GfxSubdivLevelSizes s{};
  const uint64_t patches = c.regularPatchCount;
  s.patchIndices = capped(patches * 32);
  s.patchFlags = capped((patches + 3) / 4 * 16);
  s.patchCones = c.hasCones ? capped(patches * 32) : 0;
  s.faceIndices = capped(uint64_t{c.faceCount} * 12);
  s.facePoints = roundUp16(c.facePointBytes);
  s.edgePoints = capped((uint64_t{c.edgePointCount} + 1) / 2 * 16);
  s.vertexPoints = roundUp16(c.vertexPointBytes);
  s.normals = c.normalCount ? roundUp16(c.normalBytes) : 0;
  s.transitionPoints = capped((uint64_t{c.transitionPointCount} + 3) / 4 * 16);
  return s;
}

// ===========================================================================
// Load hooks
// ===========================================================================

void R_LoadSubdivCacheBuffer(void* cacheRecord) {
  if (!cacheRecord) return;
  uint32_t size = readAt<uint32_t>(cacheRecord, 0);
  writeAt<void*>(cacheRecord, CACHE_BUFFER, nullptr);
  writeAt<void*>(cacheRecord, CACHE_VIEW, nullptr);
  if (size == 0 || size > MAX_BUFFER_BYTES || !R_GetCreatedDevice()) return;
  // The cache is written by the evaluation shaders and read as vertices.
  size = (size + 3u) & ~3u;
  const D3D11_BUFFER_DESC desc{size, D3D11_USAGE_DEFAULT, R_SUBDIV_CACHE_BIND_FLAGS, 0,
                               D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS, 0};
  ID3D11Buffer* buffer = nullptr;
  if (FAILED(R_CreateGpuBuffer(&desc, nullptr, &buffer))) return;
  nameObject(buffer, "subdivCache");
  writeAt<void*>(cacheRecord, CACHE_BUFFER, buffer);
  writeAt<void*>(cacheRecord, CACHE_VIEW, makeRawView(buffer, size, "subdivCacheView"));
}

void R_LoadSubdivLevelBuffers(XSurface* surface) {
  const uint32_t levels = R_GetSubdivLevelCount(surface);
  for (uint32_t i = 0; i < levels; ++i) {
    uint8_t* l = levelRecord(surface, i);
    if (!l) return;
    // The stored slot values mean nothing: every slot starts empty.
    for (uint32_t slot = 0; slot < R_SUBDIV_LEVEL_SLOTS; ++slot) writeAt<void*>(l, slotOffset(slot), nullptr);
  }
  if (!R_LoadForRenderer() || !R_GetCreatedDevice()) return;
  for (uint32_t i = 0; i < levels; ++i) {
    uint8_t* l = levelRecord(surface, i);
    GfxSubdivLevelCounts c{};
    R_GetSubdivLevelCounts(surface, i, &c);
    const GfxSubdivLevelSizes s = R_SubdivLevelBufferSizes(c);
    const uint64_t patches = c.regularPatchCount;
    if (s.patchIndices) {
      ID3D11Buffer* indices = makeBuffer(s.patchIndices, D3D11_BIND_INDEX_BUFFER | D3D11_BIND_SHADER_RESOURCE,
                                         readAt<const void*>(l, LEVEL_PATCH_INDICES), patches * 32,
                                         "regularPatchIndices");
      writeAt<void*>(l, slotOffset(R_SUBDIV_SLOT_PATCH_INDICES), indices);
      writeAt<void*>(l, slotOffset(R_SUBDIV_SLOT_PATCH_INDEX_VIEW),
                     makeRawView(indices, s.patchIndices, "regularPatchIndexBufferView"));
      makeDataView(l, R_SUBDIV_SLOT_PATCH_FLAGS_VIEW, s.patchFlags, readAt<const void*>(l, LEVEL_PATCH_FLAGS),
                   patches * 4, "regularPatchFlags", "regularPatchFlagsView");
      if (s.patchCones)
        makeDataView(l, R_SUBDIV_SLOT_PATCH_CONES_VIEW, s.patchCones, readAt<const void*>(l, LEVEL_PATCH_CONES),
                     patches * 32, "regularPatchCones", "regularPatchConesView");
    }
    if (s.faceIndices)
      writeAt<void*>(l, slotOffset(R_SUBDIV_SLOT_FACE_INDICES),
                     makeBuffer(s.faceIndices, D3D11_BIND_INDEX_BUFFER, readAt<const void*>(l, LEVEL_FACE_INDICES),
                                uint64_t{c.faceCount} * 12, "faceIndices"));
    // The stored arrays hold whole words of the byte counts.
    if (s.facePoints)
      makeDataView(l, R_SUBDIV_SLOT_FACE_POINTS_VIEW, s.facePoints, readAt<const void*>(l, LEVEL_FACE_POINTS),
                   c.facePointBytes / 4 * 4, "facePoints", "facePointsView");
    if (s.edgePoints)
      makeDataView(l, R_SUBDIV_SLOT_EDGE_POINTS_VIEW, s.edgePoints, readAt<const void*>(l, LEVEL_EDGE_POINTS),
                   uint64_t{c.edgePointCount} * 8, "edgePoints", "edgePointsView");
    if (s.vertexPoints)
      makeDataView(l, R_SUBDIV_SLOT_VERTEX_POINTS_VIEW, s.vertexPoints, readAt<const void*>(l, LEVEL_VERTEX_POINTS),
                   c.vertexPointBytes / 4 * 4, "vertexPoints", "vertexPointsView");
    if (s.normals)
      makeDataView(l, R_SUBDIV_SLOT_NORMALS_VIEW, s.normals, readAt<const void*>(l, LEVEL_NORMALS),
                   c.normalBytes / 4 * 4, "normals", "normalsView");
    if (s.transitionPoints)
      makeDataView(l, R_SUBDIV_SLOT_TRANSITION_VIEW, s.transitionPoints,
                   readAt<const void*>(l, LEVEL_TRANSITION_POINTS), uint64_t{c.transitionPointCount} * 4,
                   "transitionPoints", "transitionPointsView");
  }
}

void R_ReleaseSubdivCacheBuffer(void* cacheRecord) {
  if (!cacheRecord) return;
  auto* record = static_cast<uint8_t*>(cacheRecord);
  if (auto* view = readAt<IUnknown*>(record, CACHE_VIEW)) view->Release();
  writeAt<void*>(record, CACHE_VIEW, nullptr);
  releaseBufferSlot(record, CACHE_BUFFER);
}

void R_ReleaseSurfaceSubdivBuffers(void* surface) {
  auto* s = static_cast<XSurface*>(surface);
  const uint8_t* subdiv = subdivRecordOf(s);
  if (!subdiv) return;
  const uint32_t levels = R_GetSubdivLevelCount(s);
  for (uint32_t i = 0; i < levels; ++i) {
    uint8_t* l = levelRecord(s, i);
    if (!l) break;
    // The index view holds the index buffer, which keeps its own reference.
    if (auto* view = readAt<IUnknown*>(l, slotOffset(R_SUBDIV_SLOT_PATCH_INDEX_VIEW))) view->Release();
    writeAt<void*>(l, slotOffset(R_SUBDIV_SLOT_PATCH_INDEX_VIEW), nullptr);
    releaseBufferSlot(l, slotOffset(R_SUBDIV_SLOT_PATCH_INDICES));
    releaseBufferSlot(l, slotOffset(R_SUBDIV_SLOT_FACE_INDICES));
    for (uint32_t slot : {R_SUBDIV_SLOT_PATCH_FLAGS_VIEW, R_SUBDIV_SLOT_PATCH_CONES_VIEW,
                          R_SUBDIV_SLOT_FACE_POINTS_VIEW, R_SUBDIV_SLOT_EDGE_POINTS_VIEW,
                          R_SUBDIV_SLOT_VERTEX_POINTS_VIEW, R_SUBDIV_SLOT_NORMALS_VIEW,
                          R_SUBDIV_SLOT_TRANSITION_VIEW})
      releaseViewSlot(l, slotOffset(slot));
  }
  R_ReleaseSubdivCacheBuffer(const_cast<uint8_t*>(subdiv) + R_SUBDIV_CACHE_RECORD_OFFSET);
}

// ===========================================================================
// Compute commands
// ===========================================================================

GfxComputeCmdBuffer* R_GetSubdivCmdBuffer() {
  if (g_subdiv.value.stream) return g_subdiv.value.stream;
  const GfxBackEndData* frame = R_GetFrameData();
  return frame ? R_GetRecordComputeCmds(int32_t(frame->recordIndex)) : nullptr;
}

void R_SetSubdivCmdBuffer(GfxComputeCmdBuffer* buffer) { g_subdiv.value.stream = buffer; }

bool R_SubdivEnabled() { return rdv.r_subdiv && rdv.r_subdiv->current.enabled; }

int32_t R_ChooseSubdivLevel(const XSurface* surface) {
  const int32_t limit = rdv.r_subdivLimit ? rdv.r_subdivLimit->current.integer : 3;
  return clampLevel(surface, limit);
}

bool R_QueueSubdivInstance(GfxComputeCmdBuffer* stream, const XSurface* surface, int32_t level, uint32_t cacheOffset,
                           uint32_t instanceIndex, const GfxSubdivPlacement& placement, float scale) {
  level = clampLevel(surface, level);
  GfxSubdivInstanceCmd* cmd = newInstance(stream, R_SUBDIV_CMD_RIGID, surface, level);
  if (!cmd) return false;
  cmd->cacheOffset = cacheOffset;
  std::memcpy(cmd->rigid.quat, placement.quat, sizeof(cmd->rigid.quat));
  std::memcpy(cmd->rigid.origin, placement.origin, sizeof(cmd->rigid.origin));
  cmd->rigid.instanceIndex = instanceIndex;
  cmd->rigid.scale = scale;
  return linkInstanceLists(stream, level, cmd);
}

bool R_QueueSubdivEvaluation(GfxComputeCmdBuffer* stream, const XSurface* surface, int32_t level,
                             uint32_t cacheOffset, uint32_t outputOffset) {
  level = clampLevel(surface, level);
  GfxSubdivInstanceCmd* cmd = newInstance(stream, R_SUBDIV_CMD_EVALUATE, surface, level);
  if (!cmd) return false;
  cmd->cacheOffset = cacheOffset;
  cmd->evaluate.outputOffset = outputOffset;
  return linkInstanceLists(stream, level, cmd);
}

bool R_QueueSubdivStaticInstance(GfxComputeCmdBuffer* stream, const XSurface* surface, int32_t level,
                                 const uint32_t values[3]) {
  level = clampLevel(surface, level);
  GfxSubdivInstanceCmd* cmd = newInstance(stream, R_SUBDIV_CMD_STATIC, surface, level);
  if (!cmd) return false;
  // The static command's three values follow the level and surface.
  std::memcpy(&cmd->cacheOffset, values, sizeof(uint32_t));
  std::memcpy(cmd->staticModel.values, values + 1, 2 * sizeof(uint32_t));
  return linkInstanceLists(stream, level, cmd);
}

bool R_QueueSubdivRefinement(GfxComputeCmdBuffer* stream, const XSurface* surface, uint32_t skinnedOffset,
                             int32_t level, uint32_t outputOffset) {
  level = clampLevel(surface, level);
  auto* cmd = allocCmd<GfxSubdivRefineCmd>(stream);
  if (!cmd) return false;
  cmd->skinnedOffset = skinnedOffset;
  cmd->level = uint32_t(level);
  cmd->outputOffset = outputOffset;
  cmd->surface = surface;
  if (!link(stream, R_SUBDIV_LIST_REFINE, cmd)) return false;
  for (int32_t k = 0; k <= level; ++k) {
    GfxSubdivLevelCounts c{};
    if (!R_GetSubdivLevelCounts(surface, uint32_t(k), &c)) break;
    if (c.faceCount && !link(stream, R_SubdivFaceList(k), cmd)) return false;
    if (c.edgePointCount && !link(stream, R_SubdivEdgeList(k), cmd)) return false;
    if (c.vertexPointBytes && !link(stream, R_SubdivVertexList(k), cmd)) return false;
    if (k == level) {
      if (c.transitionPointCount && !link(stream, R_SubdivTransitionList(k), cmd)) return false;
      if (c.regularPatchCount && !link(stream, R_SubdivPatchList(k), cmd)) return false;
    }
  }
  return true;
}

// ===========================================================================
// Requests
// ===========================================================================

bool R_RequestModelSubdiv(const XModel* model, int32_t lod, const GfxSubdivEntity* entity,
                          const GfxSubdivRequestInfo* info) {
  std::atomic<uint32_t>* word = requestWord(model, lod, entity, info);
  if (!word) return true;  // nothing to request of
  const uint32_t bit = 1u << uint32_t(lod < 0 ? 0 : lod);
  uint32_t old = word->load();
  do {
    if (old & bit) return true;
  } while (!word->compare_exchange_weak(old, old | bit));
  // The first bit of the word this frame: the word is cleared between frames.
  if (old == 0) {
    SubdivState& s = g_subdiv.value;
    const uint32_t at = s.trackedCount.fetch_add(1);
    if (at < MAX_TRACKED_WORDS) {
      s.tracked[at] = word;
    } else {
      // Untracked bits would stay set for good: the request is taken back.
      s.trackedCount.fetch_sub(1);
      word->fetch_and(~bit);
      warnOverflow();
      return false;
    }
  }
  if (!model) return true;
  const uint8_t* lodRecord = reinterpret_cast<const uint8_t*>(model) + R_XMODEL_LODS_OFFSET +
                             size_t(lod) * R_XMODEL_LOD_BYTES;
  const uint16_t count = readAt<uint16_t>(lodRecord, 0x04);
  const auto* surfaces = readAt<const uint8_t*>(lodRecord, 0x30);
  if (!surfaces) return true;
  GfxComputeCmdBuffer* stream = R_GetSubdivCmdBuffer();
  for (uint16_t i = 0; i < count; ++i) {
    const auto* surface = reinterpret_cast<const XSurface*>(surfaces + size_t(i) * R_XSURFACE_BYTES);
    if (R_GetSubdivLevelCount(surface) == 0) continue;
    auto* cmd = allocCmd<GfxSubdivRequestCmd>(stream);
    if (!cmd) return false;
    cmd->surface = surface;
    cmd->entity = entity;
    cmd->staticModelIndex = info ? info->staticModelIndex : R_SUBDIV_NO_STATIC_MODEL;
    cmd->lod = uint32_t(lod);
    if (!link(stream, R_SUBDIV_LIST_REQUESTS, cmd)) return false;
  }
  return true;
}

uint32_t R_GetSubdivRequestBits(const XModel* model, int32_t lod, const GfxSubdivEntity* entity,
                                const GfxSubdivRequestInfo* info) {
  const std::atomic<uint32_t>* word = requestWord(model, lod, entity, info);
  return word ? word->load() : 0u;
}

void R_ClearSubdivRequests() {
  SubdivState& s = g_subdiv.value;
  const uint32_t n = std::min(s.trackedCount.load(), MAX_TRACKED_WORDS);
  for (uint32_t i = 0; i < n; ++i)
    if (s.tracked[i]) s.tracked[i]->store(0);
  s.trackedCount.store(0);
}
