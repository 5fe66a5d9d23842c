// The compute dispatch context, vendor UAV overlap, the direct compute
// wrappers and the GPU buffer and view helpers.
#include "renderer/back/draw/r_compute_context.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "renderer/device/r_buffers.h"
#include "renderer/device/r_init.h"
#include "renderer/r_public.h"

namespace {

// Keeps the compute stage's wanted bindings apart from those last sent, so a dispatch sends the
// device only what changed. The setters write the wanted tables and widen a dirty range;
// R_FlushComputeContext compares that range with the sent tables, issues the calls, and runs ahead
// of each R_DispatchCompute. R_BeginComputeContext and R_EndComputeContext bracket the work and
// hold the graphics lock between them when the context is the immediate one. The overlap settings,
// barrier shader and barrier count are shared by all contexts. The R_Cs wrappers go straight to a
// device record's context and leave these tables alone, and the remaining helpers create and
// release buffers, textures and their views.
ID3D11ShaderResourceView* const NO_RESOURCES[R_COMPUTE_SRV_SLOTS] = {};
ID3D11UnorderedAccessView* const NO_UAVS[R_COMPUTE_UAV_SLOTS] = {};

GfxUavOverlapSettings g_overlap{};
const GfxComputeShader* g_barrierShader = nullptr;
std::atomic<uint32_t> g_barrierCount{0};

// False for a null context and for any context but the created one, so other contexts neither take
// the lock nor use the vendor overlap.
bool isImmediate(ID3D11DeviceContext* c) { return c && c == R_GetCreatedContext(); }

// Grows the range to cover the new slots and whatever lies between. From empty {9, 0}, slots 2 to
// 4 give {2, 5}; adding slot 7 then gives {2, 8}.
void widen(GfxComputeDirty& d, uint32_t first, uint32_t count) {
  d.first = uint8_t(std::min<uint32_t>(d.first, first));
  d.end = uint8_t(std::max<uint32_t>(d.end, first + count));
}
// With first at the slot count and end at 0, the min and max in widen take the next range exactly
// as it is.
void empty(GfxComputeDirty& d, uint32_t slots) { d.first = uint8_t(slots), d.end = 0; }

// Copies the changed wanted slots of the dirty range into the sent table;
// the span of changed slots, or false when none changed.
template <typename T>
bool collect(GfxComputeDirty& d, uint32_t slots, T* const* wanted, T** sent, uint32_t* first, uint32_t* last) {
  // A slot set and then set back before the flush compares equal here and costs no device call.
  bool changed = false;
  for (uint32_t i = d.first; i < d.end && i < slots; ++i) {
    if (wanted[i] == sent[i]) continue;
    sent[i] = wanted[i];
    // The span runs from the first changed slot to the last. If slots 1 and 3 changed, the caller
    // sends 1 to 3; slot 2 goes again with the value it already had, which the sent table still
    // holds.
    if (!changed) *first = i;
    *last = i;
    changed = true;
  }
  // The range is emptied even when nothing changed, since each slot in it now matches the sent
  // table.
  empty(d, slots);
  return changed;
}

ID3D11ComputeShader* csOf(const GfxComputeShader* s) { return s ? s->cs : nullptr; }

// Needs the immediate context, the overlap setting, and a vendor flag together with that vendor's
// extension. When it holds, vendor() is not null.
bool overlapWorks(const GfxComputeContext* cc) {
  if (!isImmediate(cc->context) || !g_overlap.overlap) return false;
  return (g_overlap.nvidia && g_overlap.nvidiaExtension) || (g_overlap.amd && g_overlap.amdExtension);
}
// NVIDIA is taken first when both are present. The fallback may be null, so callers check
// overlapWorks first or test the result.
const GfxUavOverlapVendor* vendor() {
  return g_overlap.nvidia && g_overlap.nvidiaExtension ? g_overlap.nvidiaExtension : g_overlap.amdExtension;
}

}  // namespace

// ===========================================================================
// The dispatch context
// ===========================================================================

void R_BeginComputeContext(GfxComputeContext* cc, GfxDeviceState* device) {
  // Zeroed sent tables stand for a device with nothing bound: a wanted slot left null equals its
  // sent slot and is not sent.
  std::memset(cc, 0, sizeof(*cc));
  cc->device = device;
  cc->context = device ? device->context : nullptr;
  empty(cc->cbDirty, R_COMPUTE_CB_SLOTS);
  empty(cc->srvDirty, R_COMPUTE_SRV_SLOTS);
  empty(cc->uavDirty, R_COMPUTE_UAV_SLOTS);
  // Held until R_EndComputeContext, so each begin on the immediate context needs its matching end.
  if (isImmediate(cc->context)) R_LockGfxContext();
}

// Unbinds the views so that later passes can use the same resources in another role. Constant
// buffers and the shader stay bound, and an open overlap is not closed here, so R_EndUavOverlap
// belongs before this call.
void R_EndComputeContext(GfxComputeContext* cc) {
  if (cc->context) {
    cc->context->CSSetShaderResources(0, R_COMPUTE_SRV_SLOTS, NO_RESOURCES);
    cc->context->CSSetUnorderedAccessViews(0, R_COMPUTE_UAV_SLOTS, NO_UAVS, nullptr);
  }
  // The sent tables must follow the unbinding above, or a later flush would take the old views as
  // still bound.
  std::memset(cc->sentResources, 0, sizeof(cc->sentResources));
  std::memset(cc->sentUavs, 0, sizeof(cc->sentUavs));
  if (isImmediate(cc->context)) R_UnlockGfxContext();
  // The context pointer is left in place; only the device record is dropped.
  cc->device = nullptr;
}

// Takes effect at the next flush. The pointer is kept, so the shader record must outlive its use
// here.
void R_SetComputeShader(GfxComputeContext* cc, const GfxComputeShader* shader) { cc->shader = shader; }

// The tables hold plain pointers and take no reference, so the caller keeps the objects alive
// while they are listed. A range that runs past the table is dropped whole, not cut short: first 8
// with count 2 sets nothing, as there are 9 slots.
void R_SetComputeConstantBuffers(GfxComputeContext* cc, uint32_t first, uint32_t count, ID3D11Buffer* const* b) {
  if (first + count > R_COMPUTE_CB_SLOTS) return;
  std::memcpy(cc->constantBuffers + first, b, count * sizeof(*b));
  widen(cc->cbDirty, first, count);
}

void R_SetComputeResources(GfxComputeContext* cc, uint32_t first, uint32_t count,
                           ID3D11ShaderResourceView* const* v) {
  if (first + count > R_COMPUTE_SRV_SLOTS) return;
  std::memcpy(cc->resources + first, v, count * sizeof(*v));
  widen(cc->srvDirty, first, count);
}

void R_SetComputeUavs(GfxComputeContext* cc, uint32_t first, uint32_t count, ID3D11UnorderedAccessView* const* v) {
  if (first + count > R_COMPUTE_UAV_SLOTS) return;
  std::memcpy(cc->uavs + first, v, count * sizeof(*v));
  widen(cc->uavDirty, first, count);
}

void R_ClearComputeResources(GfxComputeContext* cc, uint32_t first, uint32_t count) {
  // The null table is as long as the slot table, and the setter checks the range before it copies,
  // so no read goes past its end.
  R_SetComputeResources(cc, first, count, NO_RESOURCES);
}

void R_ClearComputeUavs(GfxComputeContext* cc, uint32_t first, uint32_t count) {
  R_SetComputeUavs(cc, first, count, NO_UAVS);
}

// Makes the buffer wanted in the slot and maps it for writing. The discard map needs a dynamic
// buffer and drops its old contents, so the caller writes everything the shader reads. Null means
// the map failed; the buffer then stays wanted in the slot and must not be unmapped. Unmap it
// before the dispatch that reads it.
void* R_MapComputeConstants(GfxComputeContext* cc, uint32_t slot, ID3D11Buffer* buffer) {
  R_SetComputeConstantBuffers(cc, slot, 1, &buffer);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(cc->context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return nullptr;
  return mapped.pData;
}

void R_UnmapComputeConstants(GfxComputeContext* cc, ID3D11Buffer* buffer) { cc->context->Unmap(buffer, 0); }

// Samplers have no table here: they reach the device at once, without waiting for a flush. The
// device record's context is preferred, and the stored one serves when there is no record.
void R_SetComputeSamplers(GfxComputeContext* cc, uint32_t first, uint32_t count, ID3D11SamplerState* const* s) {
  ID3D11DeviceContext* c = cc->device ? cc->device->context : cc->context;
  c->CSSetSamplers(first, count, s);
}

// The order matters. D3D11 does not let a resource be bound for reading and writing at once, so
// old reads go before new UAVs, and new UAVs replace old ones before new reads are bound. That
// lets a buffer written by one dispatch be read by the next, once its UAV slot is cleared or
// replaced.
void R_FlushComputeContext(GfxComputeContext* cc) {
  ID3D11DeviceContext* c = cc->context;
  uint32_t first = 0, last = 0;
  if (collect(cc->cbDirty, R_COMPUTE_CB_SLOTS, cc->constantBuffers, cc->sentConstantBuffers, &first, &last))
    c->CSSetConstantBuffers(first, last - first + 1, cc->sentConstantBuffers + first);
  if (collect(cc->uavDirty, R_COMPUTE_UAV_SLOTS, cc->uavs, cc->sentUavs, &first, &last)) {
    // A resource still bound for reading must not meet itself bound for
    // writing: every bound resource goes first.
    int32_t lo = -1, hi = -1;
    // Clearing the sent entries also makes a dirty slot that wants the same view compare as
    // changed below, so it is bound again after the UAVs.
    for (uint32_t i = 0; i < R_COMPUTE_SRV_SLOTS; ++i) {
      if (!cc->sentResources[i]) continue;
      cc->sentResources[i] = nullptr;
      if (lo < 0) lo = int32_t(i);
      hi = int32_t(i);
    }
    // One call covers the span from the lowest bound slot to the highest; slots between them that
    // were already null are set to null again.
    if (lo >= 0) c->CSSetShaderResources(uint32_t(lo), uint32_t(hi - lo + 1), NO_RESOURCES);
    c->CSSetUnorderedAccessViews(first, last - first + 1, cc->sentUavs + first, nullptr);
  }
  if (collect(cc->srvDirty, R_COMPUTE_SRV_SLOTS, cc->resources, cc->sentResources, &first, &last))
    c->CSSetShaderResources(first, last - first + 1, cc->sentResources + first);
  if (cc->shader != cc->sentShader) {
    // Compared by record, not by device shader. A null record unbinds the compute shader.
    c->CSSetShader(csOf(cc->shader), nullptr, 0);
    cc->sentShader = cc->shader;
  }
}

void R_DispatchCompute(GfxComputeContext* cc, uint32_t x, uint32_t y, uint32_t z) {
  R_FlushComputeContext(cc);
  cc->context->Dispatch(x, y, z);
}

// Marks all slots dirty and flushes at once, so the device is unbound on return. Only slots whose
// sent entry is not null lead to a call.
void R_ResetComputeBindings(GfxComputeContext* cc) {
  std::memset(cc->constantBuffers, 0, sizeof(cc->constantBuffers));
  std::memset(cc->resources, 0, sizeof(cc->resources));
  std::memset(cc->uavs, 0, sizeof(cc->uavs));
  cc->cbDirty = {0, R_COMPUTE_CB_SLOTS};
  cc->srvDirty = {0, R_COMPUTE_SRV_SLOTS};
  cc->uavDirty = {0, R_COMPUTE_UAV_SLOTS};
  cc->shader = nullptr;
  R_FlushComputeContext(cc);
}

// ===========================================================================
// UAV overlap
// ===========================================================================

void R_SetUavOverlapSettings(const GfxUavOverlapSettings* s) { g_overlap = s ? *s : GfxUavOverlapSettings{}; }
void R_SetComputeBarrierShader(const GfxComputeShader* shader) { g_barrierShader = shader; }

void R_BeginUavOverlap(GfxComputeContext* cc) {
  if (!overlapWorks(cc)) return;
  vendor()->begin(cc->context);
  // Set only when the vendor's begin was called, so R_EndUavOverlap and R_ComputeBarrier know
  // whether there is a bracket to close.
  cc->overlapOn = 1;
}

void R_EndUavOverlap(GfxComputeContext* cc) {
  // Goes by the context's own flag and not the settings, so a bracket opened earlier is still
  // closed after the overlap setting is turned off.
  if (!cc->overlapOn) return;
  if (const GfxUavOverlapVendor* v = vendor()) v->end(cc->context);
  cc->overlapOn = 0;
}

uint32_t R_ComputeBarrierCount() { return g_barrierCount.load(std::memory_order_relaxed); }

void R_ComputeBarrier(GfxComputeContext* cc) {
  // Counted before any test, so the number does not depend on the vendor. Relaxed order is enough
  // for a plain tally that guards no other data.
  g_barrierCount.fetch_add(1, std::memory_order_relaxed);
  if (overlapWorks(cc)) {
    // The bracket is closed around the barrier dispatch, as work inside it may overlap, and opened
    // again only if it was open before.
    const bool wasOn = cc->overlapOn;
    if (wasOn) {
      vendor()->end(cc->context);
      cc->overlapOn = 0;
    }
    cc->context->CSSetShader(csOf(g_barrierShader), nullptr, 0);
    cc->context->Dispatch(1, 1, 1);
    // The barrier shader went to the device past the tables, so the wanted shader is put back and
    // noted as sent. Without this the next flush could find nothing changed and dispatch with the
    // barrier shader.
    cc->context->CSSetShader(csOf(cc->shader), nullptr, 0);
    cc->sentShader = cc->shader;
    if (wasOn) {
      vendor()->begin(cc->context);
      cc->overlapOn = 1;
    }
  }
  // Binds slot 0 again with the view it already has, so the sent table stays right. This depends
  // on the NVIDIA flag alone, not on the extension or the overlap setting.
  if (g_overlap.nvidia) cc->context->CSSetUnorderedAccessViews(0, 1, cc->sentUavs, nullptr);
}

// ===========================================================================
// Direct wrappers
// ===========================================================================

void R_CsDispatch(GfxDeviceState* d, uint32_t x, uint32_t y, uint32_t z) { d->context->Dispatch(x, y, z); }
void R_CsSetConstantBuffers(GfxDeviceState* d, uint32_t first, uint32_t count, ID3D11Buffer* const* b) {
  d->context->CSSetConstantBuffers(first, count, b);
}
void R_CsSetUavs(GfxDeviceState* d, uint32_t first, uint32_t count, ID3D11UnorderedAccessView* const* v) {
  d->context->CSSetUnorderedAccessViews(first, count, v, nullptr);
}
void R_CsSetSamplers(GfxDeviceState* d, uint32_t first, uint32_t count, ID3D11SamplerState* const* s) {
  ID3D11SamplerState* copy[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT];
  // The count is cut to the stage's 16 sampler slots so the local copy cannot overflow.
  count = std::min<uint32_t>(count, D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT);
  std::memcpy(copy, s, count * sizeof(*s));
  d->context->CSSetSamplers(first, count, copy);
}
void R_CsSetShader(GfxDeviceState* d, ID3D11ComputeShader* shader) {
  if (d->computeShader == shader) return;
  d->computeShader = shader;
  d->context->CSSetShader(shader, nullptr, 0);
}
void R_CsSetResources(GfxDeviceState* d, uint32_t first, uint32_t count, ID3D11ShaderResourceView* const* v) {
  d->context->CSSetShaderResources(first, count, v);
}
void R_CsUnbindUavs(GfxDeviceState* d) { d->context->CSSetUnorderedAccessViews(0, R_COMPUTE_UAV_SLOTS, NO_UAVS, nullptr); }
void R_CsUnbindResources(GfxDeviceState* d) { d->context->CSSetShaderResources(0, R_COMPUTE_SRV_SLOTS, NO_RESOURCES); }

// ===========================================================================
// GPU buffers and views
// ===========================================================================

HRESULT R_CreateConstantBuffer(uint32_t size, D3D11_USAGE usage, const void* data, const char*, ID3D11Buffer** out) {
  // CPU write access goes with dynamic usage only, as D3D11 requires. The size is passed on as
  // given, and D3D11 wants a multiple of 16 for constant buffers.
  const D3D11_BUFFER_DESC desc{size, usage, D3D11_BIND_CONSTANT_BUFFER,
                               usage == D3D11_USAGE_DYNAMIC ? uint32_t(D3D11_CPU_ACCESS_WRITE) : 0u, 0, 0};
  return R_CreateGpuBuffer(&desc, data, out);
}

ID3D11Buffer* R_AllocGpuBuffer(uint32_t size, uint32_t bindFlags, D3D11_USAGE usage, const void* data, const char*,
                               ID3D11Buffer** out) {
  // Initial data shorter than the raised size would be read past its end.
  uint8_t padded[R_GPU_BUFFER_MIN_SIZE] = {};
  // With 4 bytes of data, those 4 are copied, 8 zero bytes follow, and the buffer is made 12 bytes
  // long. Larger sizes use the caller's data directly.
  if (data && size < R_GPU_BUFFER_MIN_SIZE) std::memcpy(padded, data, size), data = padded;
  const D3D11_BUFFER_DESC desc{std::max(size, R_GPU_BUFFER_MIN_SIZE), usage, bindFlags,
                               usage == D3D11_USAGE_DYNAMIC ? uint32_t(D3D11_CPU_ACCESS_WRITE) : 0u,
                               D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS | D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS, 0};
  ID3D11Buffer* buffer = nullptr;
  if (FAILED(R_CreateGpuBuffer(&desc, data, &buffer))) buffer = nullptr;
  // The result is both stored and returned, and is null in both places on failure. The caller owns
  // the buffer.
  if (out) *out = buffer;
  return buffer;
}

HRESULT R_CreateStructuredBuffer(uint32_t count, uint32_t stride, uint32_t bindFlags, D3D11_USAGE usage,
                                 const void* data, ID3D11Buffer** out) {
  // The byte size is count times stride, so 100 elements of 32 bytes make 3200. The stride is
  // stored in the buffer, and structured views must match it.
  const D3D11_BUFFER_DESC desc{count * stride, usage, bindFlags,
                               usage == D3D11_USAGE_DYNAMIC ? uint32_t(D3D11_CPU_ACCESS_WRITE) : 0u,
                               D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, stride};
  return R_CreateGpuBuffer(&desc, data, out);
}

// A raw view counts 4-byte words, so a 64-byte buffer gives 16 elements. The buffer must allow raw
// views, as those from R_AllocGpuBuffer do.
HRESULT R_CreateRawBufferView(ID3D11Buffer* buffer, const char*, ID3D11ShaderResourceView** out) {
  D3D11_SHADER_RESOURCE_VIEW_DESC d{};
  d.Format = DXGI_FORMAT_R32_TYPELESS;
  d.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
  d.BufferEx = {0, R_GetGpuBufferSize(buffer) / 4, D3D11_BUFFEREX_SRV_FLAG_RAW};
  return R_GetCreatedDevice()->CreateShaderResourceView(buffer, &d, out);
}

HRESULT R_CreateRawBufferUav(ID3D11Buffer* buffer, const char*, ID3D11UnorderedAccessView** out) {
  D3D11_UNORDERED_ACCESS_VIEW_DESC d{};
  d.Format = DXGI_FORMAT_R32_TYPELESS;
  d.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
  d.Buffer = {0, R_GetGpuBufferSize(buffer) / 4, D3D11_BUFFER_UAV_FLAG_RAW};
  return R_GetCreatedDevice()->CreateUnorderedAccessView(buffer, &d, out);
}

namespace {
// Zero marks a format the typed views refuse, which also keeps it from being used as a divisor.
uint32_t typedElementBytes(DXGI_FORMAT f) {
  switch (f) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: case DXGI_FORMAT_R32G32B32A32_UINT: return 16;
    case DXGI_FORMAT_R32_FLOAT: case DXGI_FORMAT_R32_UINT: return 4;
    default: return 0;
  }
}
}  // namespace

HRESULT R_CreateTypedBufferView(ID3D11Buffer* buffer, DXGI_FORMAT format, ID3D11ShaderResourceView** out) {
  const uint32_t bytes = typedElementBytes(format);
  if (!bytes) return E_INVALIDARG;
  D3D11_SHADER_RESOURCE_VIEW_DESC d{};
  d.Format = format;
  d.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
  // The view covers the whole buffer: 256 bytes are 16 four-channel elements or 64 single ones. A
  // remainder shorter than one element is left out.
  d.Buffer = {0, R_GetGpuBufferSize(buffer) / bytes};
  return R_GetCreatedDevice()->CreateShaderResourceView(buffer, &d, out);
}

HRESULT R_CreateTypedBufferUav(ID3D11Buffer* buffer, DXGI_FORMAT format, ID3D11UnorderedAccessView** out) {
  const uint32_t bytes = typedElementBytes(format);
  if (!bytes) return E_INVALIDARG;
  D3D11_UNORDERED_ACCESS_VIEW_DESC d{};
  d.Format = format;
  d.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
  d.Buffer = {0, R_GetGpuBufferSize(buffer) / bytes, 0};
  return R_GetCreatedDevice()->CreateUnorderedAccessView(buffer, &d, out);
}

HRESULT R_CreateStructuredBufferView(ID3D11Buffer* buffer, uint32_t stride, ID3D11ShaderResourceView** out) {
  if (!stride) return E_INVALIDARG;
  D3D11_SHADER_RESOURCE_VIEW_DESC d{};
  // Structured views carry no format, since the layout comes from the stride. The zero test above
  // guards the division below.
  d.Format = DXGI_FORMAT_UNKNOWN;
  d.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
  d.Buffer = {0, R_GetGpuBufferSize(buffer) / stride};
  return R_GetCreatedDevice()->CreateShaderResourceView(buffer, &d, out);
}

HRESULT R_CreateStructuredBufferUav(ID3D11Buffer* buffer, uint32_t stride, ID3D11UnorderedAccessView** out) {
  if (!stride) return E_INVALIDARG;
  D3D11_UNORDERED_ACCESS_VIEW_DESC d{};
  d.Format = DXGI_FORMAT_UNKNOWN;
  d.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
  d.Buffer = {0, R_GetGpuBufferSize(buffer) / stride, 0};
  return R_GetCreatedDevice()->CreateUnorderedAccessView(buffer, &d, out);
}

// Makes a one-mip texture with a read view and a UAV over all its slices. The record is cleared
// first without releasing anything, so an old texture in it must be released beforehand.
HRESULT R_CreateUavTexture(uint32_t width, uint32_t height, uint32_t arraySize, DXGI_FORMAT format, const char*,
                           GfxUavTexture* out) {
  ID3D11Device* device = R_GetCreatedDevice();
  *out = {};
  D3D11_TEXTURE2D_DESC t{};
  t.Width = width, t.Height = height, t.MipLevels = 1, t.ArraySize = arraySize, t.Format = format;
  t.SampleDesc.Count = 1;
  t.Usage = D3D11_USAGE_DEFAULT;
  t.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
  HRESULT hr = device->CreateTexture2D(&t, nullptr, &out->texture);
  if (FAILED(hr)) return hr;
  out->width = width, out->height = height, out->arraySize = arraySize;
  D3D11_SHADER_RESOURCE_VIEW_DESC s{};
  D3D11_UNORDERED_ACCESS_VIEW_DESC u{};
  s.Format = u.Format = format;
  // The view's dimension has to match the shader's declaration: more than one slice gives array
  // views, and a single slice gives plain 2D views.
  if (arraySize > 1) {
    s.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
    s.Texture2DArray = {0, 1, 0, arraySize};
    u.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2DARRAY;
    u.Texture2DArray = {0, 0, arraySize};
  } else {
    s.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    s.Texture2D = {0, 1};
    u.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
    u.Texture2D = {0};
  }
  hr = device->CreateShaderResourceView(out->texture, &s, &out->view);
  if (SUCCEEDED(hr)) hr = device->CreateUnorderedAccessView(out->texture, &u, &out->uav);
  // Either view may have failed, so whatever was made is released again. The release skips null
  // members, and the size fields keep their values.
  if (FAILED(hr)) R_ReleaseUavTexture(out);
  return hr;
}

// Pointers are cleared as they are released, so a second call does nothing. The sizes are left
// alone.
void R_ReleaseUavTexture(GfxUavTexture* t) {
  R_ReleaseAndClear(&t->uav);
  R_ReleaseAndClear(&t->view);
  R_ReleaseAndClear(&t->texture);
}

// Goes through the buffer layer's release, not the object's own. The comma keeps both steps under
// the test, so a null buffer is skipped.
void R_ReleaseAndClearGpuBuffer(ID3D11Buffer** buffer) {
  if (*buffer) R_ReleaseGpuBuffer(*buffer), *buffer = nullptr;
}
