// GPU buffers and the GPU memory total.
#include "renderer/device/r_buffers.h"
#include "renderer/front/r_reactive_motion.h"
#include "renderer/device/r_vendor.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/dvars/dvar.h"
#include "platform/win/sys_messages.h"
#include "renderer/device/r_device_steps.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_subdiv.h"
#include "renderer/r_public.h"

namespace {

// Running byte total of the buffers made through R_CreateGpuBuffer. It is atomic, so adds and
// subtracts from different threads are not lost. It is unsigned, so each subtraction must match an
// earlier add or the total wraps to a huge value.
std::atomic<uint64_t> g_gpuMemory{0};
RDynamicBuffers g_dynamic{};
RParticleCloudBuffers g_clouds{};

ID3D11Device* device() { return R_GetCreatedDevice(); }
// The asset loaders create nothing unless both hold: the renderer is being loaded for and a device
// exists. Otherwise the handles they clear stay null, and later code must accept null handles.
bool loading() { return R_LoadForRenderer() && device(); }

void name(ID3D11DeviceChild* object, const char* label) {
  // The label's length goes without its terminating zero. A null object is ignored, so callers may
  // name a view without checking that its creation worked.
  if (object && label) object->SetPrivateData(WKPDID_D3DDebugObjectName, uint32_t(std::strlen(label)), label);
}

// Handles inside loaded records lie at 4-aligned places: written whole.
template <typename T>
void store(void* out, T* value) {
  // Copies the handle itself, not what it points to. A plain pointer assignment would need 8-byte
  // alignment, which a 4-aligned slot in a 64-bit process does not promise. Passing nullptr clears
  // the slot, but T must then be spelled out because it cannot be deduced.
  if (out) std::memcpy(out, &value, sizeof(value));
}

template <typename T>
void releaseView(T*& view) {
  if (view) view->Release();
  view = nullptr;
}

// For buffers counted in the memory total. The reference parameter lets it null the owner's
// handle, so a second shutdown finds nothing to release.
void releaseCounted(ID3D11Buffer*& buffer) {
  if (buffer) R_ReleaseGpuBuffer(buffer);
  buffer = nullptr;
}

ID3D11Buffer* createBuffer(const D3D11_BUFFER_DESC& desc, const void* data, const char* label) {
  ID3D11Buffer* buffer = nullptr;
  if (FAILED(R_CreateGpuBuffer(&desc, data, &buffer))) return nullptr;
  name(buffer, label);
  return buffer;
}

// A raw view addresses the buffer as 32-bit words, hence the typeless R32 format and the division
// by 4: 48 bytes give 12 elements. The view keeps its own reference on the buffer, so the buffer
// lives until both are released.
ID3D11ShaderResourceView* rawView(ID3D11Buffer* buffer, uint32_t byteCount, const char* label) {
  D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
  desc.Format = DXGI_FORMAT_R32_TYPELESS;
  desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
  desc.BufferEx = {0, byteCount / 4, D3D11_BUFFEREX_SRV_FLAG_RAW};
  ID3D11ShaderResourceView* view = nullptr;
  const HRESULT hr = device()->CreateShaderResourceView(buffer, &desc, &view);
  if (hr == E_OUTOFMEMORY) Sys_OutOfMemError(R_OUT_OF_VIDEO_MEMORY);
  if (FAILED(hr)) return nullptr;
  name(view, label);
  return view;
}

void* mapped(ID3D11Buffer* buffer) {
  if (!buffer) return nullptr;
  // Discarding gives up the old content, so the caller has to write everything it wants the GPU to
  // read.
  return R_MapBuffer(R_GetCreatedContext(), buffer, 0, D3D11_MAP_WRITE_DISCARD);
}

}  // namespace

// ===========================================================================
// The GPU memory total
// ===========================================================================

uint64_t R_GetGpuMemoryTotal() { return g_gpuMemory.load(); }
void R_AddGpuMemory(uint64_t bytes) { g_gpuMemory.fetch_add(bytes); }
void R_SubtractGpuMemory(uint64_t bytes) { g_gpuMemory.fetch_sub(bytes); }
// Buffers still alive keep their size to subtract later, so a reset belongs where no counted
// buffer remains.
void R_ResetGpuMemoryTotal() { g_gpuMemory.store(0); }

// ===========================================================================
// Creation and release
// ===========================================================================

HRESULT R_CreateGpuBuffer(const D3D11_BUFFER_DESC* desc, const void* initialData, ID3D11Buffer** out) {
  *out = nullptr;
  ID3D11Device* d = device();
  if (!d) return E_FAIL;
  const D3D11_SUBRESOURCE_DATA data{initialData, 0, 0};
  // With no initial data the descriptor pointer itself must be null. Passing a descriptor that
  // holds a null pointer would be refused by the device.
  const HRESULT hr = d->CreateBuffer(desc, initialData ? &data : nullptr, out);
  if (hr == E_OUTOFMEMORY) Sys_OutOfMemError(R_OUT_OF_VIDEO_MEMORY);
  if (FAILED(hr)) {
    *out = nullptr;
    return hr;
  }
  // Counted only after success, using the requested width. The release functions read the same
  // width back from the buffer, so nobody has to store sizes next to the handles.
  R_AddGpuMemory(desc->ByteWidth);
  return hr;
}

uint32_t R_GetGpuBufferSize(ID3D11Buffer* buffer) {
  if (!buffer) return 0;
  D3D11_BUFFER_DESC desc{};
  buffer->GetDesc(&desc);
  return desc.ByteWidth;
}

// Returns the references left. Only the last one lowers the total, matching the single add at
// creation: a 4096-byte buffer with two references returns 1 and changes nothing, then returns 0
// and takes off 4096.
uint32_t R_ReleaseGpuBuffer(ID3D11Buffer* buffer) {
  if (!buffer) return 0;
  // Read before Release, because the object may be gone afterwards.
  const uint32_t width = R_GetGpuBufferSize(buffer);
  const uint32_t left = buffer->Release();
  if (left == 0) R_SubtractGpuMemory(width);
  return left;
}

void R_ReleaseGpuBufferUntracked(ID3D11Buffer* buffer) {
  if (!buffer) return;
  // Subtracts the size whatever references remain, unlike R_ReleaseGpuBuffer. Use it once per
  // buffer, or the same bytes are taken off twice.
  R_SubtractGpuMemory(R_GetGpuBufferSize(buffer));
  buffer->Release();
}

// ===========================================================================
// Loaded assets
// ===========================================================================

void R_LoadIndexBuffer(void* slot, const uint16_t* indices, int32_t indexCount) {
  // Cleared before the early return, so a slot in a loaded record never keeps the bytes it was
  // loaded with as if they were a handle.
  store<ID3D11Buffer>(slot, nullptr);
  if (!loading()) return;
  // No indices ask for a 0-byte buffer, which the device refuses: the
  // handle stays null and nothing is counted.
  const D3D11_BUFFER_DESC desc{uint32_t(std::max(indexCount, 0)) * 2u, D3D11_USAGE_IMMUTABLE,
                               D3D11_BIND_INDEX_BUFFER | D3D11_BIND_SHADER_RESOURCE, 0,
                               D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS, 0};
  store(slot, createBuffer(desc, indices, "Load_IndexBuffer"));
}

void R_LoadVertexBuffer(void* slot, const void* data, int32_t byteCount) {
  store<ID3D11Buffer>(slot, nullptr);
  // An immutable buffer must get its content at creation, so without data there is nothing to
  // create.
  if (!loading() || !data) return;
  const D3D11_BUFFER_DESC desc{uint32_t(std::max(byteCount, 0)), D3D11_USAGE_IMMUTABLE,
                               D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_SHADER_RESOURCE, 0,
                               D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS, 0};
  store(slot, createBuffer(desc, data, "Load_VertexBuffer"));
}

void R_LoadStructuredBuffer(void* out, const void* data, uint32_t elementCount, const char* label) {
  // Zero elements return before the slot is written, so it keeps its value. From one element on,
  // it is cleared first as in the other loaders.
  if (elementCount == 0) return;
  store<ID3D11Buffer>(out, nullptr);
  if (!loading()) return;
  const D3D11_BUFFER_DESC desc{elementCount * R_STRUCTURED_STRIDE, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
                               0, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, R_STRUCTURED_STRIDE};
  store(out, createBuffer(desc, data, label));
}

void R_LoadStructuredBufferView(void* outView, ID3D11Buffer* buffer, const char* label) {
  if (!buffer) return;
  store<ID3D11ShaderResourceView>(outView, nullptr);
  if (!loading()) return;
  D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
  desc.Format = DXGI_FORMAT_UNKNOWN;
  desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
  // The element count comes from the buffer's own size, so it cannot disagree with what
  // R_LoadStructuredBuffer created: n elements times the stride, divided by the stride, is n
  // again.
  desc.Buffer = {0, R_GetGpuBufferSize(buffer) / R_STRUCTURED_STRIDE};
  ID3D11ShaderResourceView* view = nullptr;
  const HRESULT hr = device()->CreateShaderResourceView(buffer, &desc, &view);
  if (hr == E_OUTOFMEMORY) Sys_OutOfMemError(R_OUT_OF_VIDEO_MEMORY);
  // A failed creation stores null, the same result as not loading at all.
  if (FAILED(hr)) view = nullptr;
  name(view, label);
  store(outView, view);
}

void R_LoadRawBuffer(void* out, const void* data, uint32_t byteCount, const char* label) {
  store<ID3D11Buffer>(out, nullptr);
  if (!loading() || !data) return;
  // Raw views need at least three words.
  const D3D11_BUFFER_DESC desc{std::max(byteCount, R_RAW_BUFFER_MIN_BYTES), D3D11_USAGE_IMMUTABLE,
                               D3D11_BIND_SHADER_RESOURCE, 0,
                               D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS | D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS, 0};
  if (byteCount >= R_RAW_BUFFER_MIN_BYTES) {
    store(out, createBuffer(desc, data, label));
    return;
  }
  // The stored bytes are fewer than the buffer's: the rest is zero.
  uint8_t padded[R_RAW_BUFFER_MIN_BYTES] = {};
  // Only reached when byteCount is below the minimum, so the copy stays inside padded. With 4
  // bytes of data, 8 zero bytes follow.
  std::memcpy(padded, data, byteCount);
  store(out, createBuffer(desc, padded, label));
}

void R_LoadRawBufferView(void* outView, ID3D11Buffer* buffer, const void* data, uint32_t byteCount,
                         const char* label) {
  store<ID3D11ShaderResourceView>(outView, nullptr);
  if (!loading() || !data || byteCount == 0 || !buffer) return;
  // The same rounding up as in R_LoadRawBuffer, so the view spans the padded buffer too. Changing
  // the minimum in one place only would make view and buffer disagree.
  store(outView, rawView(buffer, std::max(byteCount, R_RAW_BUFFER_MIN_BYTES), label));
}

void R_LoadVertexBufferRawView(void* outView, ID3D11Buffer* buffer, uint32_t byteCount, const char* label) {
  store<ID3D11ShaderResourceView>(outView, nullptr);
  if (!loading() || !buffer || byteCount == 0) return;
  // No rounding up here: vertex buffers are created at their exact size, and a larger view would
  // reach past the end.
  store(outView, rawView(buffer, byteCount, label));
}

// ===========================================================================
// Dynamic buffers
// ===========================================================================

namespace {
ID3D11Buffer* createDynamic(uint32_t bind, uint32_t bytes, const char* label) {
  if (!device()) return nullptr;
  // Dynamic usage with CPU write access is what lets the buffer be mapped with discard later. It
  // starts without defined content.
  const D3D11_BUFFER_DESC desc{bytes, D3D11_USAGE_DYNAMIC, bind, D3D11_CPU_ACCESS_WRITE, 0, 0};
  return createBuffer(desc, nullptr, label);
}
}  // namespace

void R_CreateDynamicIndexBuffer(ID3D11Buffer** out, uint32_t bytes, const char* label) {
  *out = loading() ? createDynamic(D3D11_BIND_INDEX_BUFFER, bytes, label) : nullptr;
}

void R_CreateDynamicVertexBuffer(ID3D11Buffer** out, uint32_t bytes, const char* label) {
  *out = loading() ? createDynamic(D3D11_BIND_VERTEX_BUFFER, bytes, label) : nullptr;
}

void R_CreateDynamicConstantBuffer(uint32_t bytes, const char* label, ID3D11Buffer** out) {
  *out = nullptr;
  // Needs only a device, not the renderer-load check that the dynamic index and vertex creators
  // make.
  if (!device()) return;
  // Constant buffer sizes must be multiples of 16, so the size is rounded up: 100 becomes 112, and
  // 112 stays 112. The memory total counts the rounded size.
  const D3D11_BUFFER_DESC desc{(bytes + 15u) & ~15u, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER,
                               D3D11_CPU_ACCESS_WRITE, 0, 0};
  *out = createBuffer(desc, nullptr, label);
}

// Returns the write pointer with the buffer still mapped. The caller must call R_UnmapBuffer
// before the GPU uses it. Null means that no buffer was created.
void* R_CreateMappedIndexBuffer(ID3D11Buffer** out, uint32_t bytes, const char* label) {
  *out = createDynamic(D3D11_BIND_INDEX_BUFFER, bytes, label);
  return mapped(*out);
}

void* R_CreateMappedVertexBuffer(ID3D11Buffer** out, uint32_t bytes, const char* label) {
  *out = createDynamic(D3D11_BIND_VERTEX_BUFFER, bytes, label);
  return mapped(*out);
}

void* R_MapBuffer(ID3D11DeviceContext* context, ID3D11Buffer* buffer, uint32_t offset, D3D11_MAP type) {
  D3D11_MAPPED_SUBRESOURCE m{};
  if (!context || FAILED(context->Map(buffer, 0, type, 0, &m)) || !m.pData) R_FatalDirectXError();
  // The whole buffer is mapped and the offset is added on the CPU side. It is not checked against
  // the buffer's size, so the caller keeps offset plus written bytes within it.
  return static_cast<uint8_t*>(m.pData) + offset;
}

void R_UnmapBuffer(ID3D11DeviceContext* context, ID3D11Buffer* buffer) {
  if (context && buffer) context->Unmap(buffer, 0);
}

int32_t R_SetSliResourceHint(ID3D11Device* device, ID3D11Buffer* buffer) {
  // With either setting off no hint is needed, and that counts as success: 1 is returned without
  // calling the vendor library.
  if (!Dvar_GetBoolByName("r_nvidiaGPU") || !Dvar_GetBoolByName("r_multiGPU")) return 1;
  return R_NvidiaSetResourceHint(device, buffer) ? 1 : 0;
}

// Overwrites the set without releasing what it held, so a set in use must go through
// R_ReleaseDynamicBufferSet first. The size field keeps the requested bytes even when the raw
// buffer is rounded up to its minimum.
void R_CreateDynamicBufferSet(DynamicBufferSet* set, uint32_t bytes, bool withRawCopy, bool skipMultiGpuHint) {
  *set = DynamicBufferSet{};
  set->size = bytes;
  R_CreateDynamicVertexBuffer(&set->vertexBuffer, bytes, "Dynamic Vertex Buffer");
  if (!withRawCopy || !device()) return;
  // Dynamic buffers cannot be bound for unordered access, so the copy that shaders write is a
  // second buffer of default usage. It can also serve as a vertex buffer and as indirect draw
  // arguments.
  const D3D11_BUFFER_DESC desc{std::max(bytes, R_RAW_BUFFER_MIN_BYTES), D3D11_USAGE_DEFAULT,
                               D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS, 0,
                               D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS | D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS, 0};
  set->rawBuffer = createBuffer(desc, nullptr, "Dynamic Vertex Raw Buffer");
  if (!set->rawBuffer) return;
  // Each GPU of a group keeps its own copy instead of syncing it.
  if (!skipMultiGpuHint) R_NvidiaSetResourceHint(device(), set->rawBuffer);
  set->rawView = rawView(set->rawBuffer, desc.ByteWidth, "Dynamic Vertex Buffer View");
  D3D11_UNORDERED_ACCESS_VIEW_DESC u{};
  u.Format = DXGI_FORMAT_R32_TYPELESS;
  u.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
  // Covers the same words as the shader view above, taken from the created width and not from the
  // requested bytes.
  u.Buffer = {0, desc.ByteWidth / 4, D3D11_BUFFER_UAV_FLAG_RAW};
  const HRESULT hr = device()->CreateUnorderedAccessView(set->rawBuffer, &u, &set->rawUav);
  if (hr == E_OUTOFMEMORY) Sys_OutOfMemError(R_OUT_OF_VIDEO_MEMORY);
  if (FAILED(hr)) set->rawUav = nullptr;
  name(set->rawUav, "Dynamic Vertex Buffer View");
}

// The views go before the raw buffer they refer to. Their references are then gone when the buffer
// is released, so its count can reach zero and its bytes leave the memory total.
void R_ReleaseDynamicBufferSet(DynamicBufferSet* set) {
  releaseCounted(set->vertexBuffer);
  releaseView(set->rawView);
  releaseView(set->rawUav);
  releaseCounted(set->rawBuffer);
}

// Picks how many buffer sets to use. The name must match exactly, and null matches nothing: "SMAA
// T2x" gives 3 whatever the limit, while an empty name gives 2 with limit 0 and 3 with any other
// limit.
int32_t R_DynamicBufferSetCountFor(const char* postAA, int32_t mbLimit) {
  static const char* const TEMPORAL[] = {"SMAA T2x", "Filmic SMAA 1x", "Filmic SMAA T2x"};
  for (const char* t : TEMPORAL)
    if (postAA && std::strcmp(postAA, t) == 0) return 3;
  return mbLimit != 0 ? 3 : 2;
}

const RDynamicBuffers* R_GetDynamicBuffers() { return &g_dynamic; }

// Run once between shutdowns, since the handles are overwritten and not released. The set count is
// settled first because the loop below creates only that many sets, so a later change of either
// setting has no effect until the next start.
void R_InitDynamicBuffers() {
  RDynamicBuffers& b = g_dynamic;
  const dvar* postAA = Dvar_FindVar("r_postAA");
  b.setCount = R_DynamicBufferSetCountFor(postAA ? Dvar_EnumCurrentName(postAA) : "",
                                          Dvar_GetIntByName("r_mbLimit"));
  R_CreateDynamicBufferSet(&b.vertexRing, R_DYNAMIC_VERTEX_RING_BYTES, false, true);
  for (int32_t i = 0; i < b.setCount; ++i) R_CreateDynamicBufferSet(&b.sets[i], R_DYNAMIC_SET_BYTES, true, true);
  b.indexRing = DynamicIndexRing{0, R_DYNAMIC_INDEX_CAPACITY, nullptr};
  R_CreateDynamicIndexBuffer(&b.indexRing.buffer, R_DYNAMIC_INDEX_BYTES, "Dynamic Index Buffer");
  R_CreateDynamicConstantBuffer(R_INSTANCE_TRANSFORM_BUFFER_BYTES, "Instance Transforms", &b.instanceTransforms);
  R_CreateDynamicConstantBuffer(R_INSTANCE_LIGHTING_BUFFER_BYTES, "Instance Lighting", &b.instanceLighting);
  for (uint32_t i = 0; i < R_REACTIVE_SETS; ++i) R_CreateReactiveBuffers(R_GetReactiveSet(i));
}

void R_ShutdownDynamicBuffers() {
  RDynamicBuffers& b = g_dynamic;
  R_ReleaseDynamicBufferSet(&b.vertexRing);
  // Walks the whole array and not just setCount entries. Sets that were never created hold null
  // handles, which the release helpers skip.
  for (DynamicBufferSet& s : b.sets) R_ReleaseDynamicBufferSet(&s);
  releaseCounted(b.indexRing.buffer);
  // The backend's device-state reset binds the two instance buffers on the
  // immediate context: unbound first, so that their release frees them.
  if ((b.instanceTransforms || b.instanceLighting) && R_GetCreatedContext()) {
    ID3D11Buffer* none[2] = {nullptr, nullptr};
    R_LockGfxContext();
    // Clears vertex shader constant slots 6 and 7 in one call, under the context lock because the
    // immediate context is not free-threaded.
    R_GetCreatedContext()->VSSetConstantBuffers(6, 2, none);
    R_UnlockGfxContext();
  }
  releaseCounted(b.instanceTransforms);
  releaseCounted(b.instanceLighting);
  // The reactive sets go with their buffers (made again at the next start).
  R_ShutdownReactiveMotion();
  b = RDynamicBuffers{};
}

// ===========================================================================
// Particle clouds
// ===========================================================================

const RParticleCloudBuffers* R_GetParticleCloudBuffers() { return &g_clouds; }

// Orders by distance from the origin. Squared lengths give the same order as true lengths and save
// the square roots: (1,0,0) against (0,2,0) compares 1 with 4 and returns -1.
int32_t R_CompareCloudDistance(const float* a, const float* b) {
  const float la = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
  const float lb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
  if (la < lb) return -1;
  if (la > lb) return 1;
  return 0;
}

namespace {
constexpr uint32_t CLOUD_VERTS = 4, CLOUD_INDICES = 6, SPARK_VERTS = 8, SPARK_INDICES = 18;

template <uint32_t N>
struct VertexGroup {
  // Lets the flat vertex array be sorted as blocks of N. This relies on the block being exactly N
  // vertices with no padding.
  ParticleCloudVertex v[N];
};

template <uint32_t N>
void sortGroups(void* base) {
  auto* groups = static_cast<VertexGroup<N>*>(base);
  // The first vertex can stand for its group because every vertex of a group holds the same
  // centre. The sort is stable and both arrays get the same centres, so group n is the same
  // particle in the cloud and spark buffers.
  std::stable_sort(groups, groups + R_PARTICLE_CLOUD_COUNT, [](const VertexGroup<N>& a, const VertexGroup<N>& b) {
    return R_CompareCloudDistance(a.v[0].xyz, b.v[0].xyz) < 0;
  });
}
}  // namespace

void R_InitParticleCloudBuffers() {
  RParticleCloudBuffers& c = g_clouds;
  if (!device()) return;
  R_LockGfxContextForThread();
  auto* cloudVerts = static_cast<ParticleCloudVertex*>(
      R_CreateMappedVertexBuffer(&c.cloudVerts, R_PARTICLE_CLOUD_COUNT * CLOUD_VERTS * 20, "Particle Cloud Verts"));
  auto* cloudIndices = static_cast<uint16_t*>(
      R_CreateMappedIndexBuffer(&c.cloudIndices, R_PARTICLE_CLOUD_COUNT * CLOUD_INDICES * 2, "Particle Cloud Indices"));
  auto* sparkIndices = static_cast<uint16_t*>(R_CreateMappedIndexBuffer(
      &c.sparkIndices, R_PARTICLE_CLOUD_COUNT * SPARK_INDICES * 2, "Particle Spark Cloud Indices"));
  auto* sparkVerts = static_cast<ParticleCloudVertex*>(R_CreateMappedVertexBuffer(
      &c.sparkVerts, R_PARTICLE_CLOUD_COUNT * SPARK_VERTS * 20, "Particle Spark Cloud Verts"));
  // One missing buffer skips the filling of all four. Those that were mapped are still unmapped
  // below.
  if (cloudVerts && cloudIndices && sparkIndices && sparkVerts) {
    static const float CLOUD_UV[CLOUD_VERTS][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    // Two triangles sharing the edge between corners 1 and 2.
    static const uint16_t CLOUD_TRI[CLOUD_INDICES] = {0, 1, 2, 2, 1, 3};
    static const float SPARK_UV[SPARK_VERTS][2] = {{0, 0},       {1, 0},       {0, 0.3333f}, {1, 0.3333f},
                                                   {0, 0.6667f}, {1, 0.6667f}, {0, 1},       {1, 1}};
    // Three stacked quads over four rows of two vertices, each quad reusing the row before it. The
    // second quad, for example, is 2,4,3 and 3,4,5, between the texture heights 0.3333 and 0.6667.
    static const uint16_t SPARK_TRI[SPARK_INDICES] = {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5, 4, 6, 5, 5, 6, 7};
    for (uint32_t x = 0; x < 8; ++x)
      for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t z = 0; z < 16; ++z) {
          // Numbers the 8 x 8 x 16 cells without gaps: the last one, 7, 7, 15, gives 896 + 112 +
          // 15 = 1023. The largest spark index is then 7 + 8 * 1023 = 8191, well within 16 bits.
          const uint32_t n = x * 128 + y * 16 + z;
          // Fifteen bits of the C generator, as the layout expects: each
          // coordinate stays within [-1, 1] whatever the runtime's range.
          const float r1 = float(std::rand() & 0x7FFF) / 32767.0f;
          const float r2 = float(std::rand() & 0x7FFF) / 32767.0f;
          const float r3 = float(std::rand() & 0x7FFF) / 32767.0f;
          // One random point per grid cell, which spreads the particles more evenly than free
          // random points. A cell is 0.25 wide in x and y and 0.125 in z: x = 7 with r1 = 1 gives
          // 8 * 0.25 - 1 = 1, the upper edge.
          const float centre[3] = {(r1 + float(x)) * 0.25f - 1.0f, (r2 + float(y)) * 0.25f - 1.0f,
                                   (r3 + float(z)) * 0.125f - 1.0f};
          for (uint32_t i = 0; i < CLOUD_VERTS; ++i)
            cloudVerts[n * CLOUD_VERTS + i] = {{centre[0], centre[1], centre[2]}, {CLOUD_UV[i][0], CLOUD_UV[i][1]}};
          for (uint32_t i = 0; i < CLOUD_INDICES; ++i)
            cloudIndices[n * CLOUD_INDICES + i] = uint16_t(CLOUD_TRI[i] + 4 * n);
          for (uint32_t i = 0; i < SPARK_VERTS; ++i)
            sparkVerts[n * SPARK_VERTS + i] = {{centre[0], centre[1], centre[2]}, {SPARK_UV[i][0], SPARK_UV[i][1]}};
          for (uint32_t i = 0; i < SPARK_INDICES; ++i)
            sparkIndices[n * SPARK_INDICES + i] = uint16_t(SPARK_TRI[i] + 8 * n);
        }
    // Nearest first; groups move whole, so the indices stay valid.
    sortGroups<CLOUD_VERTS>(cloudVerts);
    sortGroups<SPARK_VERTS>(sparkVerts);
  }
  ID3D11DeviceContext* context = R_GetCreatedContext();
  // Buffers that were not created are null here, and R_UnmapBuffer skips them.
  for (ID3D11Buffer* b : {c.cloudVerts, c.cloudIndices, c.sparkIndices, c.sparkVerts}) R_UnmapBuffer(context, b);
  R_UnlockGfxContext();
}

void R_ShutdownParticleCloudBuffers() {
  RParticleCloudBuffers& c = g_clouds;
  releaseCounted(c.cloudVerts);
  releaseCounted(c.cloudIndices);
  releaseCounted(c.sparkVerts);
  releaseCounted(c.sparkIndices);
}

// ===========================================================================
// Loaded assets' buffers going with their zone
// ===========================================================================

namespace {

// Where the loaded records keep the handles the creators above filled (the
// fast file's layout; the records lie at 4-aligned places, so every slot is
// read and cleared whole).
constexpr size_t SURFACE_VIEW_SLOTS[] = {0x38, 0x70, 0x88, 0xB0, 0xC0, 0xC8};
constexpr size_t SURFACE_BUFFER_SLOTS[] = {0x30, 0x40, 0x68, 0x80, 0xA8, 0xB8};
constexpr size_t SURFACE_BLEND_SHAPES = 0xD0;
constexpr size_t SURFACE_BLEND_SHAPE_COUNT = 0xD8;
constexpr size_t BLEND_SHAPE_SIZE = 32;
constexpr size_t BLEND_SHAPE_BUFFER = 0x10;
constexpr size_t BLEND_SHAPE_VIEW = 0x18;

constexpr size_t WORLD_BUFFER_SLOTS[] = {0x140, 0x158, 0x170};  // the draw's two vertex buffers, its indices
constexpr size_t WORLD_INSTANCE_COUNT = 0x710;
constexpr size_t WORLD_LIGHTING_VIEW_COUNT = 0x714;
constexpr size_t WORLD_VERTEX_DATA = 0x9C8;
constexpr size_t WORLD_LIGHTING_VIEWS = 0x9D0;
constexpr size_t VERTEX_DATA_SIZE = 24;
constexpr size_t VERTEX_DATA_BUFFER = 0x08;
constexpr size_t LIGHTING_VIEW_SIZE = 40;
constexpr size_t LIGHTING_VIEW_VIEW = 0x08;
constexpr size_t LIGHTING_VIEW_SUBDIV_CACHE = 0x10;
constexpr size_t SUBDIV_CACHE_BUFFER = 0x08;  // after the cache's u32 size

template <typename T>
T readAt(const uint8_t* record, size_t offset) {
  T v;
  std::memcpy(&v, record + offset, sizeof(v));
  return v;
}

void clearAt(uint8_t* record, size_t offset) {
  void* const none = nullptr;
  std::memcpy(record + offset, &none, sizeof(none));
}

void releaseViewAt(uint8_t* record, size_t offset) {
  // Release belongs to IUnknown, so the slot's exact view type does not matter. The slot is
  // cleared afterwards, so releasing the same record again does nothing.
  if (IUnknown* view = readAt<IUnknown*>(record, offset)) view->Release();
  clearAt(record, offset);
}

void releaseBufferAt(uint8_t* record, size_t offset) {
  if (ID3D11Buffer* buffer = readAt<ID3D11Buffer*>(record, offset)) R_ReleaseGpuBuffer(buffer);
  clearAt(record, offset);
}

}  // namespace

void R_ReleaseLoadedSurfaceBuffers(void* surface) {
  if (!surface) return;
  uint8_t* s = static_cast<uint8_t*>(surface);
  R_ReleaseSurfaceSubdivBuffers(surface);
  // Views first: each holds its buffer.
  for (size_t slot : SURFACE_VIEW_SLOTS) releaseViewAt(s, slot);
  uint8_t* shapes = readAt<uint8_t*>(s, SURFACE_BLEND_SHAPES);
  // The count is trusted only when the array pointer is set. A null array means zero shapes.
  const uint16_t shapeCount = shapes ? readAt<uint16_t>(s, SURFACE_BLEND_SHAPE_COUNT) : 0;
  for (uint16_t i = 0; i < shapeCount; ++i) {
    releaseViewAt(shapes + i * BLEND_SHAPE_SIZE, BLEND_SHAPE_VIEW);
    releaseBufferAt(shapes + i * BLEND_SHAPE_SIZE, BLEND_SHAPE_BUFFER);
  }
  for (size_t slot : SURFACE_BUFFER_SLOTS) releaseBufferAt(s, slot);
}

void R_ReleaseLoadedWorldBuffers(void* map) {
  if (!map) return;
  uint8_t* m = static_cast<uint8_t*>(map);
  if (uint8_t* views = readAt<uint8_t*>(m, WORLD_LIGHTING_VIEWS)) {
    // The view records are an array behind a pointer, while each subdivision cache lies inside its
    // view record. That is why the cache is passed on as an address and not read as a handle.
    const uint32_t count = readAt<uint32_t>(m, WORLD_LIGHTING_VIEW_COUNT);
    for (uint32_t i = 0; i < count; ++i) {
      releaseViewAt(views + size_t(i) * LIGHTING_VIEW_SIZE, LIGHTING_VIEW_VIEW);
      R_ReleaseSubdivCacheBuffer(views + size_t(i) * LIGHTING_VIEW_SIZE + LIGHTING_VIEW_SUBDIV_CACHE);
    }
  }
  if (uint8_t* data = readAt<uint8_t*>(m, WORLD_VERTEX_DATA)) {
    const uint32_t count = readAt<uint32_t>(m, WORLD_INSTANCE_COUNT);
    // The index is widened before the multiplication, so the byte offset is not computed in 32
    // bits.
    for (uint32_t i = 0; i < count; ++i) releaseBufferAt(data + size_t(i) * VERTEX_DATA_SIZE, VERTEX_DATA_BUFFER);
  }
  for (size_t slot : WORLD_BUFFER_SLOTS) releaseBufferAt(m, slot);
}

namespace {
// Calls fn with the address of each lighting view's embedded cache. A null map or a map without
// view records yields no calls.
template <typename Fn>
void forEachWorldSubdivCache(void* map, Fn fn) {
  if (!map) return;
  uint8_t* m = static_cast<uint8_t*>(map);
  uint8_t* views = readAt<uint8_t*>(m, WORLD_LIGHTING_VIEWS);
  if (!views) return;
  const uint32_t count = readAt<uint32_t>(m, WORLD_LIGHTING_VIEW_COUNT);
  for (uint32_t i = 0; i < count; ++i) fn(views + size_t(i) * LIGHTING_VIEW_SIZE + LIGHTING_VIEW_SUBDIV_CACHE);
}
}  // namespace

// Drops just the subdivision cache buffers and leaves the map's other buffers and views alone.
// R_RecreateLoadedWorldGpuOnlyBuffers is the counterpart that fills the emptied caches again.
void R_ReleaseLoadedWorldGpuOnlyBuffers(void* map) { forEachWorldSubdivCache(map, R_ReleaseSubdivCacheBuffer); }
void R_RecreateLoadedWorldGpuOnlyBuffers(void* map) {
  forEachWorldSubdivCache(map, [](uint8_t* cache) {
    // A cache still holding its buffer was not released: keep it.
    if (!readAt<void*>(cache, SUBDIV_CACHE_BUFFER)) R_LoadSubdivCacheBuffer(cache);
  });
}
