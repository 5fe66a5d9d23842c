// Subdivision surface buffers and the compute commands that evaluate them.
#include "renderer/front/r_subdiv.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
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
#include "renderer/back/model/r_subdiv_compute.h"
#include "renderer/back/model/r_subdiv_draw.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_world.h"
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

// A registered surface: its record and its levels' records. Keys are
// published last (release) and read first (acquire), so a reader that
// finds a key sees its filled record; a released slot keeps a tombstone
// so that probes for other surfaces go on past it.
//
// A frame holds record pointers from the front end's lookups until the
// backend has executed it, and two frames may be in flight. A slot given
// up is therefore retired, not freed: its record stays as it was, and a
// registration takes it again only once every frame that could have
// looked it up is done (two frame starts later, or once the frames have
// drained with none being built).
struct SubdivSlot {
  std::atomic<uintptr_t> key;
  uint64_t retiredAt;  // the frame-start count when it was given up
  GfxSubdivSurface record;
  GfxSubdivLevel levels[R_SUBDIV_MAX_LEVELS];
};
constexpr uintptr_t SLOT_TOMBSTONE = 1;  // free for reuse
constexpr uintptr_t SLOT_RETIRED = 2;    // given up, frames may still read it
constexpr uint32_t SLOT_COUNT = 2 * R_SUBDIV_MAX_SURFACES;  // half full at most: short probes

struct SubdivState {
  GfxComputeCmdList* stream;  // a test's own; null: the frame's
  std::atomic<uint32_t> staticWords[R_SUBDIV_MAX_STATIC_MODELS];
  // Words with bits set this frame, cleared between frames.
  std::atomic<uint32_t> trackedCount;
  std::atomic<uint32_t>* tracked[MAX_TRACKED_WORDS];
  SubdivSlot slots[SLOT_COUNT];
  uint32_t registered;
  // Frame starts seen; a drain with no frame being built counts as two.
  std::atomic<uint64_t> frameStarts;
};
constinit StaticState<SubdivState> g_subdiv;

// The frames a retired slot may be read by: the one being built when it
// was given up and the one before it. Each frame start reuses the record
// of the frame two back, which the backend has finished by then.
constexpr uint64_t FRAMES_READING_A_RETIRED_SLOT = 2;

bool slotFree(SubdivSlot& slot) {
  const uintptr_t k = slot.key.load(std::memory_order_acquire);
  if (k == 0 || k == SLOT_TOMBSTONE) return true;
  if (k != SLOT_RETIRED) return false;
  const uint64_t now = g_subdiv.value.frameStarts.load(std::memory_order_seq_cst);
  return now - slot.retiredAt >= FRAMES_READING_A_RETIRED_SLOT;
}

void retireSlot(SubdivSlot& slot) {
  slot.key.store(SLOT_RETIRED, std::memory_order_seq_cst);
  // Read after the key is withdrawn: a lookup that still found it belongs
  // to a frame started no later than this count.
  slot.retiredAt = g_subdiv.value.frameStarts.load(std::memory_order_seq_cst);
}

uint32_t slotHash(const XSurface* surface) {
  uint64_t v = reinterpret_cast<uintptr_t>(surface);
  v ^= v >> 33;
  v *= 0xFF51AFD7ED558CCDull;
  v ^= v >> 33;
  return uint32_t(v) & (SLOT_COUNT - 1);
}
static_assert((SLOT_COUNT & (SLOT_COUNT - 1)) == 0);

SubdivSlot* findSlot(const XSurface* surface) {
  if (!surface) return nullptr;
  SubdivState& s = g_subdiv.value;
  const uintptr_t key = reinterpret_cast<uintptr_t>(surface);
  for (uint32_t i = 0, at = slotHash(surface); i < SLOT_COUNT; ++i, at = (at + 1) & (SLOT_COUNT - 1)) {
    const uintptr_t k = s.slots[at].key.load(std::memory_order_acquire);
    if (k == key) return &s.slots[at];
    if (k == 0) return nullptr;
  }
  return nullptr;
}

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

// The record's data in the list (zeroed); the list warns when it is full.
template <typename T>
T* allocData(GfxComputeCmdList* list) {
  void* at = list ? R_AllocComputeCmdDataAligned(list, sizeof(T), alignof(T)) : nullptr;
  if (!at) {
    if (!list) warnOverflow();
    return nullptr;
  }
  std::memset(at, 0, sizeof(T));
  return static_cast<T*>(at);
}

bool add(GfxComputeCmdList* list, int32_t kind, const void* data) {
  return R_AddComputeCmd(list, uint32_t(kind), data);
}

int32_t clampLevel(const XSurface* surface, int32_t level) {
  const int32_t count = int32_t(R_GetSubdivLevelCount(surface));
  return std::clamp(level, 0, std::max(0, std::min(count - 1, R_SUBDIV_MAX_LEVEL)));
}

// A tessellation-factor record of the surface into 3 + 6k for k up to the
// level; null when the surface has no registered record.
bool queueFactors(GfxComputeCmdList* list, const GfxSubdivSurface* surface, int32_t level,
                  const GfxTessFactorCmd& cmd) {
  auto* data = allocData<GfxTessFactorCmd>(list);
  if (!data) return false;
  *data = cmd;
  data->surface = surface;
  data->drawnLevel = uint32_t(level);
  for (int32_t k = 0; k <= level; ++k)
    if (!add(list, R_SubdivInstanceList(k), data)) return false;
  return true;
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
  R_RegisterSubdivSurface(surface);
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
  R_UnregisterSubdivSurface(s);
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
// Surface records
// ===========================================================================

// The level record's counts as the passes read them. The stored data gives
// the point counts by entries (face indices, edge points) or by bytes of
// 16-byte entries (face and vertex points); a level's refined vertices are
// its face, edge and vertex points, placed after the previous level's (the
// base vertices come first). The pass-through values are not stored: the
// shaders read 0.
bool R_BuildSubdivSurface(const XSurface* surface, GfxSubdivSurface* out, GfxSubdivLevel* levels,
                          uint32_t levelCapacity) {
  const uint32_t count = std::min(std::min(R_GetSubdivLevelCount(surface), levelCapacity), R_SUBDIV_MAX_LEVELS);
  if (!surface || !out || !levels || count == 0) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(surface);
  *out = GfxSubdivSurface{};
  out->surfaceFlags = bytes[0];
  out->baseVertexCount = readAt<uint16_t>(surface, 0x02);
  out->levelCount = count;
  out->levels = levels;
  out->packedVertices = readAt<ID3D11ShaderResourceView*>(surface, 0x38);
  out->lightmapStream = readAt<ID3D11ShaderResourceView*>(surface, 0x88);
  const uint8_t* subdiv = subdivRecordOf(surface);
  if (subdiv) {
    GfxSubdivCacheRecord cache{};
    std::memcpy(&cache, subdiv + R_SUBDIV_CACHE_RECORD_OFFSET, sizeof(cache));
    out->vertices.buffer = static_cast<ID3D11Buffer*>(cache.buffer);
    out->vertices.view = static_cast<ID3D11ShaderResourceView*>(cache.view);
  }
  const uint8_t sections = bytes[0x06];
  uint64_t offset = out->baseVertexCount;
  for (uint32_t i = 0; i < count; ++i) {
    GfxSubdivLevelCounts c{};
    R_GetSubdivLevelCounts(surface, i, &c);
    const uint8_t* l = levelRecord(surface, i);
    GfxSubdivLevel& lv = levels[i];
    lv = GfxSubdivLevel{};
    lv.parts = readAt<const GfxSubdivLevelPart*>(l, 0x00);
    lv.partCount = lv.parts ? sections : 0;
    lv.quadCount = c.faceCount;
    lv.regularPatchCount = c.regularPatchCount;
    lv.faceCount = c.facePointBytes / 16;
    lv.edgeCount = c.edgePointCount;
    lv.vertexCount = c.vertexPointBytes / 16;
    lv.normalCount = c.normalCount;
    lv.transitionCount = c.transitionPointCount;
    const uint64_t refined = uint64_t{lv.faceCount} + lv.edgeCount + lv.vertexCount;
    lv.outputVertexCount = refined > 0xFFFFFFu ? 0 : uint32_t(refined);
    lv.outputVertexOffset = offset > 0xFFFFFFu ? 0 : uint32_t(offset);
    offset += lv.outputVertexCount;
    auto object = [&](GfxSubdivLevelSlot slot) { return R_GetSubdivLevelObject(surface, i, slot); };
    lv.patchIndexBuffer = static_cast<ID3D11Buffer*>(object(R_SUBDIV_SLOT_PATCH_INDICES));
    lv.triangleIndexBuffer = static_cast<ID3D11Buffer*>(object(R_SUBDIV_SLOT_FACE_INDICES));
    lv.patchViews[0] = static_cast<ID3D11ShaderResourceView*>(object(R_SUBDIV_SLOT_PATCH_INDEX_VIEW));
    lv.patchViews[1] = static_cast<ID3D11ShaderResourceView*>(object(R_SUBDIV_SLOT_PATCH_FLAGS_VIEW));
    lv.thirdPatchView = static_cast<ID3D11ShaderResourceView*>(object(R_SUBDIV_SLOT_PATCH_CONES_VIEW));
    lv.topologyViews[0] = static_cast<ID3D11ShaderResourceView*>(object(R_SUBDIV_SLOT_FACE_POINTS_VIEW));
    lv.topologyViews[1] = static_cast<ID3D11ShaderResourceView*>(object(R_SUBDIV_SLOT_EDGE_POINTS_VIEW));
    lv.topologyViews[2] = static_cast<ID3D11ShaderResourceView*>(object(R_SUBDIV_SLOT_VERTEX_POINTS_VIEW));
    lv.topologyViews[3] = static_cast<ID3D11ShaderResourceView*>(object(R_SUBDIV_SLOT_NORMALS_VIEW));
    lv.transitionView = static_cast<ID3D11ShaderResourceView*>(object(R_SUBDIV_SLOT_TRANSITION_VIEW));
  }
  return true;
}

const GfxSubdivSurface* R_RegisterSubdivSurface(const XSurface* surface) {
  if (!surface || R_GetSubdivLevelCount(surface) == 0) return nullptr;
  R_SetSubdivSurfaceLookup(R_FindSubdivSurface);
  SubdivState& s = g_subdiv.value;
  SubdivSlot* known = findSlot(surface);
  if (known) {
    // Frames running meanwhile may read the record: it is never rewritten
    // in place. The same data keeps it; changed data (buffers made again)
    // goes into a fresh slot, published before the old one is given up,
    // whose record stays as it was for the frames still reading it.
    thread_local std::unique_ptr<SubdivSlot> scratch;
    if (!scratch) scratch = std::make_unique<SubdivSlot>();
    if (!R_BuildSubdivSurface(surface, &scratch->record, scratch->levels, R_SUBDIV_MAX_LEVELS)) return &known->record;
    scratch->record.levels = known->levels;
    bool same = scratch->record == known->record;
    for (uint32_t l = 0; same && l < scratch->record.levelCount; ++l) same = scratch->levels[l] == known->levels[l];
    if (same) return &known->record;
  } else if (s.registered >= R_SUBDIV_MAX_SURFACES) {
    return nullptr;
  }
  for (uint32_t i = 0, at = slotHash(surface); i < SLOT_COUNT; ++i, at = (at + 1) & (SLOT_COUNT - 1)) {
    SubdivSlot& slot = s.slots[at];
    if (&slot == known || !slotFree(slot)) continue;
    if (!R_BuildSubdivSurface(surface, &slot.record, slot.levels, R_SUBDIV_MAX_LEVELS)) return nullptr;
    slot.key.store(reinterpret_cast<uintptr_t>(surface), std::memory_order_release);
    if (known)
      retireSlot(*known);
    else
      ++s.registered;
    return &slot.record;
  }
  return known ? &known->record : nullptr;
}

void R_UnregisterSubdivSurface(const XSurface* surface) {
  SubdivSlot* slot = findSlot(surface);
  if (!slot) return;
  // The record is left as it stands for the frames still reading it.
  retireSlot(*slot);
  --g_subdiv.value.registered;
}

void R_NoteSubdivFrameStart() { g_subdiv.value.frameStarts.fetch_add(1, std::memory_order_seq_cst); }

void R_NoteSubdivFramesDrained() {
  g_subdiv.value.frameStarts.fetch_add(FRAMES_READING_A_RETIRED_SLOT, std::memory_order_seq_cst);
}

const GfxSubdivSurface* R_FindSubdivSurface(const XSurface* surface) {
  SubdivSlot* slot = findSlot(surface);
  return slot ? &slot->record : nullptr;
}

// ===========================================================================
// Compute commands
// ===========================================================================

GfxComputeCmdList* R_GetSubdivCmdBuffer() {
  if (g_subdiv.value.stream) return g_subdiv.value.stream;
  GfxBackEndData* frame = R_GetFrameData();
  return frame && frame->computeCmds.base ? &frame->computeCmds : nullptr;
}

void R_SetSubdivCmdBuffer(GfxComputeCmdList* list) { g_subdiv.value.stream = list; }

bool R_SubdivEnabled() { return rdv.r_subdiv && rdv.r_subdiv->current.enabled; }

int32_t R_ChooseSubdivLevel(const XSurface* surface) {
  const int32_t limit = rdv.r_subdivLimit ? rdv.r_subdivLimit->current.integer : 3;
  return clampLevel(surface, limit);
}

bool R_QueueSubdivInstance(GfxComputeCmdList* stream, const XSurface* surface, int32_t level, uint32_t cacheOffset,
                           uint32_t, const GfxSubdivPlacement& placement, float scale) {
  const GfxSubdivSurface* record = R_LookupSubdivSurface(surface);
  if (!record) return true;
  GfxTessFactorCmd cmd{};
  cmd.kind = R_TESS_WORLD;
  cmd.factorBase = cacheOffset;
  std::memcpy(cmd.world.rotation, placement.quat, sizeof(cmd.world.rotation));
  for (int i = 0; i < 3; ++i) cmd.world.position[i] = float(placement.origin[i]) * (1.0f / 4096.0f);
  cmd.world.part = -1;
  cmd.world.scale = scale;
  return queueFactors(stream, record, clampLevel(surface, level), cmd);
}

bool R_QueueSubdivEvaluation(GfxComputeCmdList* stream, const XSurface* surface, int32_t level,
                             uint32_t cacheOffset, uint32_t outputOffset) {
  const GfxSubdivSurface* record = R_LookupSubdivSurface(surface);
  if (!record) return true;
  GfxTessFactorCmd cmd{};
  cmd.kind = R_TESS_SKINNED;
  cmd.factorBase = cacheOffset;
  cmd.skinned.vertexOffset = outputOffset;
  return queueFactors(stream, record, clampLevel(surface, level), cmd);
}

bool R_QueueSubdivStaticInstance(GfxComputeCmdList* stream, const XSurface* surface, int32_t level,
                                 const uint32_t values[3]) {
  const GfxSubdivSurface* record = R_LookupSubdivSurface(surface);
  if (!record) return true;
  const GfxWorldFront* world = R_GetWorld();
  // An instance the world does not hold cannot be placed: the caller draws
  // it without subdivision.
  if (!values || !world || !world->statics.staticModelInsts || values[0] >= world->statics.staticModelCount)
    return false;
  const GfxStaticModelDrawInst& inst = world->statics.staticModelInsts[values[0]];
  GfxTessFactorCmd cmd{};
  cmd.kind = R_TESS_STATIC_MODEL;
  std::memcpy(cmd.instance.origin, inst.origin, sizeof(cmd.instance.origin));
  std::memcpy(cmd.instance.axes, inst.axis, sizeof(cmd.instance.axes));
  cmd.instance.scale = inst.scale;
  // The vertex-lit form writes into the instance's model-lighting cache
  // entry, which is not reachable from here: the instance's factors are
  // computed over the surface's own vertices.
  cmd.instance.flags = 0;
  cmd.instance.lighting = nullptr;
  return queueFactors(stream, record, clampLevel(surface, level), cmd);
}

bool R_QueueSubdivRefinement(GfxComputeCmdList* stream, const XSurface* surface, uint32_t skinnedOffset,
                             int32_t level, uint32_t outputOffset) {
  const GfxSubdivSurface* record = R_LookupSubdivSurface(surface);
  if (!record) return true;
  level = clampLevel(surface, level);
  auto* unpack = allocData<GfxSubdivUnpackCmd>(stream);
  if (!unpack) return false;
  *unpack = GfxSubdivUnpackCmd{record, record->baseVertexCount, skinnedOffset, outputOffset};
  if (!add(stream, R_SUBDIV_LIST_REFINE, unpack)) return false;
  auto* pass = allocData<GfxSubdivLevelCmd>(stream);
  if (!pass) return false;
  *pass = GfxSubdivLevelCmd{record, outputOffset};
  for (int32_t k = 0; k <= level && uint32_t(k) < record->levelCount && record->levels; ++k) {
    const GfxSubdivLevel& lv = record->levels[k];
    if (lv.faceCount && !add(stream, R_SubdivFaceList(k), pass)) return false;
    if (lv.edgeCount && !add(stream, R_SubdivEdgeList(k), pass)) return false;
    if (lv.vertexCount && !add(stream, R_SubdivVertexList(k), pass)) return false;
    if (k == level) {
      if (lv.transitionCount && !add(stream, R_SubdivTransitionList(k), pass)) return false;
      if (lv.normalCount && !add(stream, R_SubdivNormalList(k), pass)) return false;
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
  GfxComputeCmdList* stream = R_GetSubdivCmdBuffer();
  for (uint16_t i = 0; i < count; ++i) {
    const auto* surface = reinterpret_cast<const XSurface*>(surfaces + size_t(i) * R_XSURFACE_BYTES);
    if (R_GetSubdivLevelCount(surface) == 0) continue;
    const GfxSubdivSurface* record = R_LookupSubdivSurface(surface);
    if (!record) continue;
    auto* cmd = allocData<GfxSubdivSurfaceCmd>(stream);
    if (!cmd) return false;
    // The whole surface into its own vertex buffer: an instance lit from
    // the model-lighting cache has no entry reachable from a request.
    *cmd = GfxSubdivSurfaceCmd{record, nullptr};
    if (!add(stream, R_SUBDIV_LIST_REQUESTS, cmd)) return false;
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
