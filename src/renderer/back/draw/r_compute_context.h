// The compute dispatch context: wanted and sent tables of compute
// constant buffers, shader resources and unordered-access views with dirty
// ranges, flushed before each dispatch; the vendor UAV-overlap brackets and
// the barrier dispatch; direct uncached compute wrappers on a device-state
// record; GPU buffer and view helpers; the draw-key batching masks.
#pragma once

#include <cstdint>

#include "platform/shim/d3d11/d3d11.h"
#include "renderer/back/draw/r_draw_context.h"

struct GfxBackEndData;

inline constexpr uint32_t R_COMPUTE_CB_SLOTS = 9;
inline constexpr uint32_t R_COMPUTE_SRV_SLOTS = 9;
inline constexpr uint32_t R_COMPUTE_UAV_SLOTS = 8;
inline constexpr const char* R_COMPUTE_BARRIER_SHADER = "cs_fence/cs_nop";

// A compute shader found by name (source file and entry point).
struct GfxComputeShader {
  const char* name;
  ID3D11ComputeShader* cs;
};

struct GfxComputeDirty {
  uint8_t first;  // the slot count while nothing is dirty
  uint8_t end;    // one past the last dirty slot
};

struct GfxComputeContext {
  ID3D11DeviceContext* context;
  GfxDeviceState* device;
  const GfxComputeShader* shader;
  GfxBackEndData* backEndData;
  uint8_t overlapOn;
  ID3D11Buffer* constantBuffers[R_COMPUTE_CB_SLOTS];
  ID3D11ShaderResourceView* resources[R_COMPUTE_SRV_SLOTS];
  ID3D11UnorderedAccessView* uavs[R_COMPUTE_UAV_SLOTS];
  ID3D11Buffer* sentConstantBuffers[R_COMPUTE_CB_SLOTS];
  ID3D11ShaderResourceView* sentResources[R_COMPUTE_SRV_SLOTS];
  ID3D11UnorderedAccessView* sentUavs[R_COMPUTE_UAV_SLOTS];
  const GfxComputeShader* sentShader;
  GfxComputeDirty cbDirty, srvDirty, uavDirty;
};

void R_BeginComputeContext(GfxComputeContext* cc, GfxDeviceState* device);
void R_EndComputeContext(GfxComputeContext* cc);
void R_SetComputeShader(GfxComputeContext* cc, const GfxComputeShader* shader);
void R_SetComputeConstantBuffers(GfxComputeContext* cc, uint32_t first, uint32_t count, ID3D11Buffer* const* buffers);
void R_SetComputeResources(GfxComputeContext* cc, uint32_t first, uint32_t count,
                           ID3D11ShaderResourceView* const* views);
void R_SetComputeUavs(GfxComputeContext* cc, uint32_t first, uint32_t count, ID3D11UnorderedAccessView* const* views);
void R_ClearComputeResources(GfxComputeContext* cc, uint32_t first, uint32_t count);
void R_ClearComputeUavs(GfxComputeContext* cc, uint32_t first, uint32_t count);
void* R_MapComputeConstants(GfxComputeContext* cc, uint32_t slot, ID3D11Buffer* buffer);
void R_UnmapComputeConstants(GfxComputeContext* cc, ID3D11Buffer* buffer);
void R_SetComputeSamplers(GfxComputeContext* cc, uint32_t first, uint32_t count, ID3D11SamplerState* const* samplers);
void R_FlushComputeContext(GfxComputeContext* cc);
void R_DispatchCompute(GfxComputeContext* cc, uint32_t x, uint32_t y, uint32_t z);
void R_ResetComputeBindings(GfxComputeContext* cc);

// ---- vendor UAV overlap ----

// A vendor's overlap brackets (the driver extension's begin and end).
struct GfxUavOverlapVendor {
  void (*begin)(ID3D11DeviceContext* context);
  void (*end)(ID3D11DeviceContext* context);
};
// What the device code latched: r_uav_overlap, r_nvidiaGPU, r_amdGPU, and
// the vendors' extension objects (null where the library is absent).
struct GfxUavOverlapSettings {
  bool overlap;
  bool nvidia;
  bool amd;
  const GfxUavOverlapVendor* nvidiaExtension;
  const GfxUavOverlapVendor* amdExtension;
};
void R_SetUavOverlapSettings(const GfxUavOverlapSettings* settings);
// The barrier shader, found by name at start-up.
void R_SetComputeBarrierShader(const GfxComputeShader* shader);
void R_BeginUavOverlap(GfxComputeContext* cc);
// Closes the overlap when the context opened it.
void R_EndUavOverlap(GfxComputeContext* cc);
void R_ComputeBarrier(GfxComputeContext* cc);
// Barriers run since the process started (whether or not a vendor's
// extension made them a device call).
uint32_t R_ComputeBarrierCount();

// ---- direct wrappers (uncached but for the shader) ----

void R_CsDispatch(GfxDeviceState* d, uint32_t x, uint32_t y, uint32_t z);
void R_CsSetConstantBuffers(GfxDeviceState* d, uint32_t first, uint32_t count, ID3D11Buffer* const* buffers);
void R_CsSetUavs(GfxDeviceState* d, uint32_t first, uint32_t count, ID3D11UnorderedAccessView* const* views);
void R_CsSetSamplers(GfxDeviceState* d, uint32_t first, uint32_t count, ID3D11SamplerState* const* samplers);
void R_CsSetShader(GfxDeviceState* d, ID3D11ComputeShader* shader);
void R_CsSetResources(GfxDeviceState* d, uint32_t first, uint32_t count, ID3D11ShaderResourceView* const* views);
void R_CsUnbindUavs(GfxDeviceState* d);
void R_CsUnbindResources(GfxDeviceState* d);

// ---- GPU buffers and views ----

inline constexpr uint32_t R_GPU_BUFFER_MIN_SIZE = 12;
HRESULT R_CreateConstantBuffer(uint32_t size, D3D11_USAGE usage, const void* data, const char* name,
                               ID3D11Buffer** out);
// Dynamic constant buffers come from the device layer (R_CreateDynamicConstantBuffer).
ID3D11Buffer* R_AllocGpuBuffer(uint32_t size, uint32_t bindFlags, D3D11_USAGE usage, const void* data,
                               const char* name, ID3D11Buffer** out);
HRESULT R_CreateStructuredBuffer(uint32_t count, uint32_t stride, uint32_t bindFlags, D3D11_USAGE usage,
                                 const void* data, ID3D11Buffer** out);
HRESULT R_CreateRawBufferView(ID3D11Buffer* buffer, const char* name, ID3D11ShaderResourceView** out);
HRESULT R_CreateRawBufferUav(ID3D11Buffer* buffer, const char* name, ID3D11UnorderedAccessView** out);
// Formats: the four-channel 32-bit ones, R32_FLOAT and R32_UINT; others
// are refused with E_INVALIDARG.
HRESULT R_CreateTypedBufferView(ID3D11Buffer* buffer, DXGI_FORMAT format, ID3D11ShaderResourceView** out);
HRESULT R_CreateTypedBufferUav(ID3D11Buffer* buffer, DXGI_FORMAT format, ID3D11UnorderedAccessView** out);
HRESULT R_CreateStructuredBufferView(ID3D11Buffer* buffer, uint32_t stride, ID3D11ShaderResourceView** out);
HRESULT R_CreateStructuredBufferUav(ID3D11Buffer* buffer, uint32_t stride, ID3D11UnorderedAccessView** out);
struct GfxUavTexture {
  ID3D11Texture2D* texture;
  ID3D11ShaderResourceView* view;
  ID3D11UnorderedAccessView* uav;
  uint32_t width, height, arraySize;
};
HRESULT R_CreateUavTexture(uint32_t width, uint32_t height, uint32_t arraySize, DXGI_FORMAT format,
                           const char* name, GfxUavTexture* out);
void R_ReleaseUavTexture(GfxUavTexture* texture);
void R_ReleaseAndClearGpuBuffer(ID3D11Buffer** buffer);
template <typename T>
void R_ReleaseAndClear(T** object) {
  if (*object) (*object)->Release(), *object = nullptr;
}

// ---- draw-key batching masks and the colour-map name hash ----

struct GfxDrawKeyMask {
  uint64_t low, high;
};
inline constexpr GfxDrawKeyMask R_DRAW_KEY_MASK_SHARED = {0xFFFFFFFFFFFF0000ull, 0x3FFFFF};
inline constexpr GfxDrawKeyMask R_DRAW_KEY_MASK_LIT = {0xFFFFFFFFFF000000ull, 0x3FFFFF};
inline constexpr GfxDrawKeyMask R_DRAW_KEY_MASK_UNLIT = {0xFFFFFFFFC1000000ull, 0x3FFFFF};
// Case-insensitive material-argument name hash: h = (c | 32) ^ h * 33.
constexpr uint32_t R_ArgNameHash(const char* name) {
  uint32_t h = 0;
  for (; *name; ++name) h = (uint32_t(uint8_t(*name)) | 32u) ^ (h * 33u);
  return h;
}
inline constexpr uint32_t R_COLOR_MAP_HASH = R_ArgNameHash("colorMap");
