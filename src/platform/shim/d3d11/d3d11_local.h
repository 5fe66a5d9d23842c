// What the recording device's files share: the object core with its two
// reference counts and the live-object registry, resources and their
// storage, views, the format table, the machine, faults and errors, and the
// frame store. Not an interface: d3d11.h is.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/shim/d3d11/d3d11.h"

namespace shimd3d {

// ---------------------------------------------------------------------------
// Errors and faults
// ---------------------------------------------------------------------------

// Keeps the reason for ShimD3D_LastError and answers hr.
HRESULT fail(HRESULT hr, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A refused call without a result (a void method): only the reason.
void complain(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// True (with the result) when an injected fault fires for this call. Tested
// in line: with no fault armed, a call pays one load for it.
extern std::atomic<bool> g_anyFault;
bool armedFaultFires(ShimD3DCall call, HRESULT* result);
inline bool faultFires(ShimD3DCall call, HRESULT* result) {
  return g_anyFault.load(std::memory_order_relaxed) && armedFaultFires(call, result);
}
// The removal a test asked for at the next present (S_OK: none); taken.
HRESULT takePendingRemoval();
// What tests scripted: the extra not-ready answers and occlusion samples of
// queries ended now, and the next present's result (false: none scripted).
void scriptedQueryAnswers(uint32_t* notReady, bool* scriptSamples, uint64_t* samples);
bool takeScriptedPresent(HRESULT* result);

// ---------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------

// Every object of the layer. The count word holds the public references in
// its high half and the internal ones (views, bindings, command lists,
// children's hold on their device) in its low half, so that one atomic step
// decides the last release whichever kind it is.
class Object {
 public:
  Object(ShimD3DKind kind);
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  uint32_t addPublic() { return uint32_t((refs_.fetch_add(PUBLIC, std::memory_order_relaxed) + PUBLIC) >> 32); }
  // A public reference unless the object is already on its way out.
  bool tryAddPublic();
  uint32_t releasePublic();
  void addInternal() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void releaseInternal();
  uint32_t publicRefs() const { return uint32_t(refs_.load(std::memory_order_relaxed) >> 32); }
  uint32_t internalRefs() const { return uint32_t(refs_.load(std::memory_order_relaxed) & 0xFFFFFFFFu); }

  uint32_t id() const { return id_; }
  ShimD3DKind kind() const { return kind_; }
  // Video memory charged to the object (resources).
  uint64_t bytes = 0;
  std::string name;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> privateData;

  // Registers the object as live (once it is fully made).
  void publish();
  // Lets go of what the object holds, before it is freed (outside the
  // registry's lock).
  virtual void dropHeld() {}

  Object* prevLive = nullptr;
  Object* nextLive = nullptr;
  bool listed = false;

  // The device of a device child. Its immediate context alone counts its
  // bindings of the object here (see BindingHolds).
  const void* bindingHome = nullptr;
  uint32_t immediateBinds = 0;  // that context's slots that bind it
  int32_t immediateHeld = -1;   // its place among that context's holds; -1: not held

 private:
  static constexpr uint64_t PUBLIC = uint64_t{1} << 32;
  void destroy();
  std::atomic<uint64_t> refs_{PUBLIC};
  uint32_t id_;
  ShimD3DKind kind_;
};

// For a pointer that may be null.
inline void holdInternal(Object* o) {
  if (o) o->addInternal();
}
inline void dropInternal(Object* o) {
  if (o) o->releaseInternal();
}
Object* objectOf(const IUnknown* unknown);
inline uint32_t idOf(const Object* o) { return o ? o->id() : 0; }

// The shared private-data and name handling of device children.
HRESULT setPrivateData(Object* o, REFGUID guid, uint32_t size, const void* data);
HRESULT getPrivateData(Object* o, REFGUID guid, uint32_t* size, void* data);

class DeviceImpl;
class ContextImpl;
// Hands the caller one more reference to the device.
void giveDevice(DeviceImpl* device, ID3D11Device** out);

// The IUnknown part of every object: the counts, and QueryInterface through
// the class's findInterface, which names what the class offers.
template <typename Interface, typename Self>
class Unknown : public Interface {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    void* found = self().findInterface(riid);
    *object = found;
    if (!found) return E_NOINTERFACE;
    self().addPublic();
    return S_OK;
  }
  uint32_t AddRef() override { return self().addPublic(); }
  uint32_t Release() override { return self().releasePublic(); }

 protected:
  Self& self() { return static_cast<Self&>(*this); }
};

// Device children hold their device (internally) for their life.
template <typename Interface, typename Self>
class Child : public Unknown<Interface, Self> {
 public:
  void GetDevice(ID3D11Device** out) override { giveDevice(this->self().device, out); }
  HRESULT SetPrivateData(REFGUID guid, uint32_t size, const void* data) override {
    return setPrivateData(&this->self(), guid, size, data);
  }
  HRESULT GetPrivateData(REFGUID guid, uint32_t* size, void* data) override {
    return getPrivateData(&this->self(), guid, size, data);
  }
};

// ---------------------------------------------------------------------------
// Formats
// ---------------------------------------------------------------------------

enum FormatKind : uint8_t {
  FK_NONE,
  FK_TYPELESS,
  FK_UNORM,
  FK_SNORM,
  FK_UINT,
  FK_SINT,
  FK_FLOAT,
  FK_SRGB,
  FK_DEPTH,     // a depth (and stencil) format
  FK_PACKED,    // packed or shared-exponent colour
  FK_BLOCK,     // block compressed
  FK_VIEWONLY,  // a view format of a depth family (R24_UNORM_X8 and others)
};
struct FormatInfo {
  uint8_t bytes;  // per element, per block when compressed
  FormatKind kind;
  DXGI_FORMAT family;
  uint8_t channels;
};
const FormatInfo& formatInfo(DXGI_FORMAT format);
bool formatKnown(DXGI_FORMAT format);
bool formatIsDepth(DXGI_FORMAT format);
bool formatFamilyIsDepth(DXGI_FORMAT format);  // a typeless family of a depth format
bool formatCanRender(DXGI_FORMAT format);
bool formatCanDisplay(DXGI_FORMAT format);
bool formatCanVertex(DXGI_FORMAT format);
bool formatCanSample(DXGI_FORMAT format);  // typed, not depth
// A view format for a resource format: equal, or a typed member of the
// resource's typeless family.
bool viewFormatFits(DXGI_FORMAT resource, DXGI_FORMAT view);
uint32_t formatSupport(DXGI_FORMAT format);
// Texel conversion for the rasteriser, copies and pictures (false for
// formats the layer does not convert).
bool decodeTexel(DXGI_FORMAT format, const uint8_t* texel, float rgba[4]);
bool encodeTexel(DXGI_FORMAT format, const float rgba[4], uint8_t* texel);
bool decodeDepth(DXGI_FORMAT format, const uint8_t* texel, float* depth, uint8_t* stencil);
bool encodeDepth(DXGI_FORMAT format, float depth, const uint8_t* stencil, uint8_t* texel);
float halfToFloat(uint16_t h);
uint16_t floatToHalf(float f);
// The 8-bit unsigned normalised conversions every 8-bit format uses, here so
// the rasteriser's per-pixel path and the general converters agree exactly.
inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
inline uint8_t toUnorm8(float v) { return uint8_t(clamp01(v) * 255.0f + 0.5f); }
// v / 255.0f for every byte, worked out once: the look-up spares the
// rasteriser a division for each channel it reads.
extern const std::array<float, 256> UNORM8_FLOAT;
inline float fromUnorm8(uint8_t v) { return UNORM8_FLOAT[v]; }

// ---------------------------------------------------------------------------
// Resources
// ---------------------------------------------------------------------------

// Depth-only draws into a subresource that are not drawn yet: a draw of
// the pass-through shader that writes depth and no colour, while no
// occlusion query counts its samples, changes nothing but the depth
// texels, so it waits until something reads them (a read-back, a copy, a
// draw that tests against them, a frame's picture being read) and is
// dropped unseen when a clear overwrites them first. Each keeps what the
// rasteriser needs of the pipeline and its triangles' clip-space
// positions, and names the one before it on the same texels; the chain is
// never changed once made, so a frame's picture may share it.
struct DeferredDepthDraw {
  std::shared_ptr<const DeferredDepthDraw> previous;
  uint32_t chain = 1;  // draws in the chain up to and with this one
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;  // the depth view's
  D3D11_COMPARISON_FUNC func = D3D11_COMPARISON_LESS;
  D3D11_CULL_MODE cull = D3D11_CULL_BACK;
  bool frontCounterClockwise = false;
  bool depthClip = true;
  D3D11_VIEWPORT viewport{};
  int32_t clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
  std::vector<float> positions;  // x, y, z, w of three corners a triangle
};
using DeferredDepth = std::shared_ptr<const DeferredDepthDraw>;
// Chains longer than this are drawn at once rather than grown: a target
// drawn into frame after frame without a clear or a read keeps its memory
// bounded.
inline constexpr uint32_t MAX_DEFERRED_DEPTH_DRAWS = 32;
// Draws a chain, oldest first, into depth texels of width x height laid out
// in rows of rowPitch bytes.
void drawDeferredDepth(const DeferredDepthDraw& last, uint8_t* texels, uint32_t rowPitch, uint32_t width,
                       uint32_t height);
// Whether depth-only draws wait for a reader (ShimD3D_SetDepthDrawsDeferred)
// and how many were deferred, and drawn when read.
extern std::atomic<bool> g_deferDepthDraws;
extern std::atomic<uint64_t> g_depthDrawsDeferred, g_depthDrawsDrawnLate;

// One subresource's texels. Storage is made on the first write that needs
// it: until then (and after a whole clear) the subresource is one repeated
// texel, so that render targets nobody draws into cost no memory; one
// drawn into keeps its storage through later clears. The texels are those
// of `bytes` (or the repeated texel) with the deferred depth draws on them:
// data() draws those first, a whole clear drops them.
struct Subresource {
  uint32_t width = 0, height = 0, depth = 1;
  uint32_t rowPitch = 0, slicePitch = 0;  // bytes of a row of texels (or blocks), of a depth slice
  uint32_t rows = 0;                      // rows of texels (or blocks)
  uint64_t size = 0;
  std::vector<uint8_t> bytes;  // the texels, unless `repeated`
  uint8_t fill[16] = {};
  uint8_t fillSize = 1;
  bool repeated = true;  // every texel is `fill` (`bytes` may keep stale storage)
  bool mapped = false;
  D3D11_MAP mapType = D3D11_MAP_READ;
  DeferredDepth deferredDepth;

  uint8_t* data();
  const uint8_t* read() { return data(); }
  void setFill(const uint8_t* texel, uint32_t texelBytes);
  // Every texel is `fill`, with nothing deferred on it.
  bool plainFill() const { return repeated && !deferredDepth; }
};
// Writes `texel` (texelBytes of 1 to 16) over every whole texel of the
// size bytes at out.
void fillTexels(uint8_t* out, uint64_t size, const uint8_t* texel, uint32_t texelBytes);

class ResourceCore : public Object {
 public:
  ResourceCore(ShimD3DKind kind, DeviceImpl* device);
  void dropHeld() override;

  DeviceImpl* device;
  D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
  uint32_t width = 1, height = 1, depth = 1, mipLevels = 1, arraySize = 1;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  uint32_t sampleCount = 1, sampleQuality = 0;
  D3D11_USAGE usage = D3D11_USAGE_DEFAULT;
  uint32_t bindFlags = 0, cpuAccess = 0, miscFlags = 0, stride = 0;
  std::vector<Subresource> subs;
  uint32_t mappedCount = 0;
  bool isBackBuffer = false;
  uint64_t charged = 0;  // bytes taken off the device's video memory

  Subresource* sub(uint32_t index) { return index < subs.size() ? &subs[index] : nullptr; }
  uint32_t subIndex(uint32_t mip, uint32_t slice) const { return mip + slice * mipLevels; }
  // Lays the subresources out from the description.
  void layOut();
};

ResourceCore* resourceOf(ID3D11Resource* resource);

class BufferImpl final : public Child<ID3D11Buffer, BufferImpl>, public ResourceCore {
 public:
  explicit BufferImpl(DeviceImpl* d) : ResourceCore(SHIM_D3D_KIND_BUFFER, d) {}
  void GetType(D3D11_RESOURCE_DIMENSION* out) override { *out = D3D11_RESOURCE_DIMENSION_BUFFER; }
  void GetDesc(D3D11_BUFFER_DESC* desc) override;
  void* findInterface(REFIID riid);
};
class Texture1DImpl final : public Child<ID3D11Texture1D, Texture1DImpl>, public ResourceCore {
 public:
  explicit Texture1DImpl(DeviceImpl* d) : ResourceCore(SHIM_D3D_KIND_TEXTURE1D, d) {}
  void GetType(D3D11_RESOURCE_DIMENSION* out) override { *out = D3D11_RESOURCE_DIMENSION_TEXTURE1D; }
  void GetDesc(D3D11_TEXTURE1D_DESC* desc) override;
  void* findInterface(REFIID riid);
};
class Texture2DImpl final : public Child<ID3D11Texture2D, Texture2DImpl>, public ResourceCore {
 public:
  explicit Texture2DImpl(DeviceImpl* d) : ResourceCore(SHIM_D3D_KIND_TEXTURE2D, d) {}
  void GetType(D3D11_RESOURCE_DIMENSION* out) override { *out = D3D11_RESOURCE_DIMENSION_TEXTURE2D; }
  void GetDesc(D3D11_TEXTURE2D_DESC* desc) override;
  void* findInterface(REFIID riid);
};
class Texture3DImpl final : public Child<ID3D11Texture3D, Texture3DImpl>, public ResourceCore {
 public:
  explicit Texture3DImpl(DeviceImpl* d) : ResourceCore(SHIM_D3D_KIND_TEXTURE3D, d) {}
  void GetType(D3D11_RESOURCE_DIMENSION* out) override { *out = D3D11_RESOURCE_DIMENSION_TEXTURE3D; }
  void GetDesc(D3D11_TEXTURE3D_DESC* desc) override;
  void* findInterface(REFIID riid);
};

// ---------------------------------------------------------------------------
// Views
// ---------------------------------------------------------------------------

// What a view shows of its resource: a format, mips and array slices (or a
// range of buffer elements).
struct ViewRange {
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  uint32_t firstMip = 0, mipCount = 1;
  uint32_t firstSlice = 0, sliceCount = 1;
  uint32_t firstElement = 0, elementCount = 0;
  bool raw = false;
};

class ViewCore : public Object {
 public:
  ViewCore(ShimD3DKind kind, DeviceImpl* device, ResourceCore* resource, ID3D11Resource* asResource);
  void dropHeld() override;
  DeviceImpl* device;
  ResourceCore* resource;
  ID3D11Resource* asResource;  // the same object through its interface
  ViewRange range;
};

class SrvImpl final : public Child<ID3D11ShaderResourceView, SrvImpl>, public ViewCore {
 public:
  SrvImpl(DeviceImpl* d, ResourceCore* r, ID3D11Resource* ar) : ViewCore(SHIM_D3D_KIND_SRV, d, r, ar) {}
  void GetResource(ID3D11Resource** out) override;
  void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) override { *desc = desc_; }
  void* findInterface(REFIID riid);
  D3D11_SHADER_RESOURCE_VIEW_DESC desc_{};
};
class RtvImpl final : public Child<ID3D11RenderTargetView, RtvImpl>, public ViewCore {
 public:
  RtvImpl(DeviceImpl* d, ResourceCore* r, ID3D11Resource* ar) : ViewCore(SHIM_D3D_KIND_RTV, d, r, ar) {}
  void GetResource(ID3D11Resource** out) override;
  void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) override { *desc = desc_; }
  void* findInterface(REFIID riid);
  D3D11_RENDER_TARGET_VIEW_DESC desc_{};
};
class DsvImpl final : public Child<ID3D11DepthStencilView, DsvImpl>, public ViewCore {
 public:
  DsvImpl(DeviceImpl* d, ResourceCore* r, ID3D11Resource* ar) : ViewCore(SHIM_D3D_KIND_DSV, d, r, ar) {}
  void GetResource(ID3D11Resource** out) override;
  void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) override { *desc = desc_; }
  void* findInterface(REFIID riid);
  D3D11_DEPTH_STENCIL_VIEW_DESC desc_{};
};
class UavImpl final : public Child<ID3D11UnorderedAccessView, UavImpl>, public ViewCore {
 public:
  UavImpl(DeviceImpl* d, ResourceCore* r, ID3D11Resource* ar) : ViewCore(SHIM_D3D_KIND_UAV, d, r, ar) {}
  void GetResource(ID3D11Resource** out) override;
  void GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC* desc) override { *desc = desc_; }
  void* findInterface(REFIID riid);
  D3D11_UNORDERED_ACCESS_VIEW_DESC desc_{};
};

// ---------------------------------------------------------------------------
// States, shaders, layouts, queries
// ---------------------------------------------------------------------------

class ChildCore : public Object {
 public:
  ChildCore(ShimD3DKind kind, DeviceImpl* device);
  void dropHeld() override;
  DeviceImpl* device;
};

template <typename Interface, typename Desc, ShimD3DKind KIND>
class StateImpl final : public Child<Interface, StateImpl<Interface, Desc, KIND>>, public ChildCore {
 public:
  StateImpl(DeviceImpl* d, const Desc& desc) : ChildCore(KIND, d), desc_(desc) {}
  void GetDesc(Desc* out) override { *out = desc_; }
  void* findInterface(REFIID riid) {
    if (riid == IID_IUnknown || riid == IID_ID3D11DeviceChild) return static_cast<Interface*>(this);
    return nullptr;
  }
  void dropHeld() override;
  Desc desc_;
};
using BlendStateImpl = StateImpl<ID3D11BlendState, D3D11_BLEND_DESC, SHIM_D3D_KIND_BLEND_STATE>;
using DepthStencilStateImpl =
    StateImpl<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC, SHIM_D3D_KIND_DEPTH_STENCIL_STATE>;
using RasterizerStateImpl = StateImpl<ID3D11RasterizerState, D3D11_RASTERIZER_DESC, SHIM_D3D_KIND_RASTERIZER_STATE>;
using SamplerStateImpl = StateImpl<ID3D11SamplerState, D3D11_SAMPLER_DESC, SHIM_D3D_KIND_SAMPLER_STATE>;

// Bytecode kept once per hash for every shader made from it.
struct Bytecode {
  uint64_t hash;
  std::vector<uint8_t> bytes;
};
enum ShaderMarker : uint8_t { MARKER_NONE, MARKER_VS_PASSTHROUGH, MARKER_PS_COLOR, MARKER_PS_TEXTURE };

class ShaderCore : public ChildCore {
 public:
  ShaderCore(ShimD3DKind kind, DeviceImpl* device) : ChildCore(kind, device) {}
  std::shared_ptr<const Bytecode> code;
  ShaderMarker marker = MARKER_NONE;
};
template <typename Interface, ShimD3DKind KIND>
class ShaderImpl final : public Child<Interface, ShaderImpl<Interface, KIND>>, public ShaderCore {
 public:
  explicit ShaderImpl(DeviceImpl* d) : ShaderCore(KIND, d) {}
  void* findInterface(REFIID riid) {
    if (riid == IID_IUnknown || riid == IID_ID3D11DeviceChild) return static_cast<Interface*>(this);
    return nullptr;
  }
};
using VertexShaderImpl = ShaderImpl<ID3D11VertexShader, SHIM_D3D_KIND_VERTEX_SHADER>;
using HullShaderImpl = ShaderImpl<ID3D11HullShader, SHIM_D3D_KIND_HULL_SHADER>;
using DomainShaderImpl = ShaderImpl<ID3D11DomainShader, SHIM_D3D_KIND_DOMAIN_SHADER>;
using GeometryShaderImpl = ShaderImpl<ID3D11GeometryShader, SHIM_D3D_KIND_GEOMETRY_SHADER>;
using PixelShaderImpl = ShaderImpl<ID3D11PixelShader, SHIM_D3D_KIND_PIXEL_SHADER>;
using ComputeShaderImpl = ShaderImpl<ID3D11ComputeShader, SHIM_D3D_KIND_COMPUTE_SHADER>;
ShaderCore* shaderCoreOf(const ID3D11DeviceChild* shader);

struct LayoutElement {
  std::string semantic;
  uint32_t semanticIndex;
  DXGI_FORMAT format;
  uint32_t slot;
  uint32_t offset;  // resolved
  bool perInstance;
};
class InputLayoutImpl final : public Child<ID3D11InputLayout, InputLayoutImpl>, public ChildCore {
 public:
  explicit InputLayoutImpl(DeviceImpl* d) : ChildCore(SHIM_D3D_KIND_INPUT_LAYOUT, d) {}
  void* findInterface(REFIID riid) {
    if (riid == IID_IUnknown || riid == IID_ID3D11DeviceChild) return static_cast<ID3D11InputLayout*>(this);
    return nullptr;
  }
  std::vector<LayoutElement> elements;
  const LayoutElement* find(const char* semantic, uint32_t index) const;
};

enum QueryPhase : uint8_t { QUERY_IDLE, QUERY_BUILDING, QUERY_ISSUED, QUERY_READY };
class QueryImpl final : public Child<ID3D11Query, QueryImpl>, public ChildCore {
 public:
  QueryImpl(DeviceImpl* d, const D3D11_QUERY_DESC& desc) : ChildCore(SHIM_D3D_KIND_QUERY, d), desc_(desc) {}
  uint32_t GetDataSize() override;
  void GetDesc(D3D11_QUERY_DESC* out) override { *out = desc_; }
  void* findInterface(REFIID riid) {
    if (riid == IID_IUnknown || riid == IID_ID3D11DeviceChild) return static_cast<ID3D11Query*>(this);
    return nullptr;
  }
  D3D11_QUERY_DESC desc_;
  std::atomic<uint8_t> phase{QUERY_IDLE};
  uint64_t samples = 0;  // occlusion: samples that passed since Begin
  uint64_t timestamp = 0;
  std::atomic<uint32_t> notReadyLeft{0};  // scripted S_FALSE answers still to give
};

// ---------------------------------------------------------------------------
// The recorded call stream
// ---------------------------------------------------------------------------

// A call as a context keeps it: the public record, and for replay from a
// command list the objects themselves and any bytes the call carried.
struct CallRecord {
  ShimD3DCallRecord rec;
  Object* obj;   // as the call named it
  Object* obj2;
  uint32_t bytesAt;  // offset in the stream's byte store (UpdateSubresource data, marker names)
  uint32_t bytesSize;
};

// A call as a command list keeps it. Most of a list's calls set a slot
// (below 0x10000) to an object with up to two numbers: a draw's bindings
// and the resets around each draw list. Those keep the object they hold
// beside their numbers, in 24 bytes, written by worker threads on every
// list of every frame. Any other call keeps its whole record among the
// list's wide records, which this one names (LIST_WIDE, `a` its index); a
// call with a record per element (viewports, scissors, render targets)
// has them consecutive there.
struct ListCall {
  uint8_t op;
  uint8_t flags;  // the stage (PACKED_STAGE_MASK), LIST_WIDE
  uint16_t slot;
  uint32_t object;
  uint32_t a, b;
  Object* obj;  // held; none for a wide call, whose record holds its objects
};
static_assert(sizeof(ListCall) == 24);

// A command list's records, appended one at a time on the recording
// thread: the append is a check and a store, the growth (doubling, the
// records copied) out of line. For records that copy as bytes.
template <typename T>
class ListArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  ListArray() = default;
  ListArray(ListArray&& o) noexcept { swap(o); }
  ListArray& operator=(ListArray&& o) noexcept {
    swap(o);
    return *this;
  }
  void swap(ListArray& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
  }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  const T* begin() const { return data_.get(); }
  const T* end() const { return data_.get() + size_; }
  const T& operator[](size_t i) const { return data_[i]; }
  // The record at the end, its fields as they were; its place is its size
  // before the call.
  __attribute__((always_inline)) T& add() {
    if (size_ == capacity_) grow(capacity_ + 1);
    return data_[size_++];
  }
  // The same when there is room for it (not full()).
  __attribute__((always_inline)) T& addInRoom() { return data_[size_++]; }
  bool full() const { return size_ == capacity_; }
  void reserve(size_t capacity) {
    if (capacity > capacity_) grow(capacity);
  }
  // Empties the array, keeping its storage.
  void clear() { size_ = 0; }

 private:
  __attribute__((noinline)) void grow(size_t atLeast) {
    const size_t capacity = std::max(atLeast, capacity_ * 2);
    std::unique_ptr<T[]> data(new T[capacity]);
    if (size_) std::memcpy(data.get(), data_.get(), size_ * sizeof(T));
    data_ = std::move(data);
    capacity_ = capacity;
  }
  std::unique_ptr<T[]> data_;
  size_t size_ = 0, capacity_ = 0;
};

// Every call of the immediate context goes into its frame's stream, so the
// records are small: a call that sets a slot to an object with up to two
// numbers (what a draw loop makes) and a draw take 16 bytes; a call with
// more arguments keeps its whole record among the stream's wide records,
// which the packed one names. A call with a third number but no second
// (a Map: its type and size) packs too, the third in the second's place
// (PACKED_C_IN_B). A draw's counts are those of its draw record.
// The public records are made from these when a frame is read.
struct PackedCall {
  uint8_t op;
  uint8_t flags;  // the stage (PACKED_STAGE_MASK), PACKED_WIDE, PACKED_DEFERRED
  uint16_t slot;
  uint32_t object;
  uint32_t a, b;  // wide: a indexes the wide records; a draw: a is its number
};
static_assert(sizeof(PackedCall) == 16);
// Whether immediate contexts record their calls (ShimD3D_SetCallLog).
extern std::atomic<bool> g_callLog;
inline bool callLogOn() { return g_callLog.load(std::memory_order_relaxed); }

inline constexpr uint8_t PACKED_STAGE_MASK = 0x07;
inline constexpr uint8_t PACKED_C_IN_B = 0x20;
inline constexpr uint8_t PACKED_WIDE = 0x40;
inline constexpr uint8_t PACKED_DEFERRED = 0x80;
inline constexpr uint8_t LIST_WIDE = 0x40;
static_assert(SHIM_D3D_STAGE_COUNT <= PACKED_STAGE_MASK + 1);
static_assert(SHIM_D3D_OP_COUNT <= 0xFF);

class CallStream {
 public:
  CallStream() = default;
  CallStream(CallStream&& o) noexcept { swap(o); }
  CallStream& operator=(CallStream&& o) noexcept {
    swap(o);
    return *this;
  }
  void swap(CallStream& o) noexcept {
    std::swap(calls_, o.calls_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
    wide_.swap(o.wide_);
  }

  size_t size() const { return size_; }
  // A call that sets `slot` (below 0x10000) of a stage to an object with
  // up to two more numbers.
  __attribute__((always_inline)) void addSlot(ShimD3DOp op, uint32_t stage, uint32_t slot, uint32_t object,
                                              uint32_t a = 0, uint32_t b = 0) {
    if (size_ == capacity_) grow();
    calls_[size_++] = PackedCall{uint8_t(op), uint8_t(stage), uint16_t(slot), object, a, b};
  }
  // A call on `slot` of a stage with a first and a third number (the
  // record's a and c), the second zero.
  __attribute__((always_inline)) void addSized(ShimD3DOp op, uint32_t stage, uint32_t slot, uint32_t object,
                                               uint32_t a, uint32_t c) {
    if (size_ == capacity_) grow();
    calls_[size_++] = PackedCall{uint8_t(op), uint8_t(stage | PACKED_C_IN_B), uint16_t(slot), object, a, c};
  }
  // Draw number `draw` of the frame; its record holds the counts.
  __attribute__((always_inline)) void addDraw(ShimD3DDrawKind kind, uint32_t draw) {
    if (size_ == capacity_) grow();
    calls_[size_++] = PackedCall{uint8_t(SHIM_D3D_OP_DRAW), 0, uint16_t(kind), 0, draw, 0};
  }
  // Any call, packed when its arguments allow.
  void add(const ShimD3DCallRecord& rec);
  // The calls from `from` on were executed from a command list.
  void markDeferred(size_t from) {
    for (size_t i = from; i < size_; ++i) calls_[i].flags |= PACKED_DEFERRED;
  }
  // Empties the stream, keeping its storage.
  void clear() {
    size_ = 0;
    wide_.clear();
  }
  // The public records, the draws' counts taken from their records.
  void expand(const std::vector<ShimD3DDrawRecord>& draws, std::vector<ShimD3DCallRecord>* out) const;

 private:
  void grow();
  std::unique_ptr<PackedCall[]> calls_;
  size_t size_ = 0, capacity_ = 0;
  std::vector<ShimD3DCallRecord> wide_;
};

// The frame the immediate context records until its next present.
struct FrameBuilder {
  CallStream calls;
  std::vector<ShimD3DDrawRecord> draws;
  std::vector<std::string> markers;
  ShimD3DPipelineState startState{};
  bool started = false;
  class DsvImpl* depthView = nullptr;  // the last depth view drawn into with the back buffer; held internally
};

// A presented frame as the store keeps it: the public frame without its
// call records, which stay packed until the frame is read, and without the
// pictures of targets that were one repeated texel (only cleared), which
// are kept as that texel.
// The depth picture is kept as its texels before the depth-only draws
// still deferred on them, with those draws, until the frame is read.
struct StoredFrame {
  ShimD3DFrame frame;
  CallStream calls;
  uint8_t colorFill[16] = {}, depthFill[16] = {};
  uint8_t colorFillSize = 0, depthFillSize = 0;  // 0: the picture is in `frame`
  DeferredDepth depthDraws;
};
// The public frame of a stored one, with its pictures; the deferred depth
// draws are drawn into the stored picture the first time.
ShimD3DFrame publicFrame(StoredFrame& stored);

// ---------------------------------------------------------------------------
// The machine
// ---------------------------------------------------------------------------

struct OutputData {
  std::string name;
  RECT desktop;
  bool attached;
  HMONITOR monitor;
  std::vector<DXGI_MODE_DESC> modes;
};
struct AdapterData {
  std::string description;
  uint32_t vendorId, deviceId;
  uint64_t videoMemory, systemMemory, sharedMemory;
  D3D_FEATURE_LEVEL maxFeatureLevel;
  uint32_t maxSampleCount;
  std::vector<OutputData> outputs;
};
struct MachineData {
  std::vector<AdapterData> adapters;
  bool remoteSession = false;
};
std::shared_ptr<const MachineData> currentMachine();

class FactoryImpl;
class AdapterImpl;

// The rasteriser's entry, called by the immediate context for each draw
// whose vertex shader is the pass-through marker. Answers the samples
// written; false (with a reason) when it could not draw.
struct RasterDraw {
  ShimD3DDrawKind kind;
  uint32_t count, instances, start, startInstance;
  int32_t baseVertex;
};
bool rasterise(ContextImpl& context, const RasterDraw& draw, uint64_t* samplesWritten, uint64_t* samplesPassed);

// Frames: the immediate context hands each finished frame to the store.
// Keeps the frame; the oldest one it drops comes back (its storage reused).
bool storeFrame(StoredFrame&& frame, StoredFrame* dropped);
uint64_t nextFrameNumber();
// Whether the layer writes this frame's pictures itself, and where.
bool framePngWanted(uint64_t number, std::string* base);

// Copies the `bytes` of a subresource that is not one repeated texel
// tightly packed (the picture of a frame) into `out`, which keeps its
// storage, without the depth draws deferred on them; empty for formats
// without texels.
void packStoredTexels(const Subresource& sub, DXGI_FORMAT format, std::vector<uint8_t>* out);
// The packed picture of width x height texels of a format that are all
// `texel` (of texelBytes).
void fillPicture(uint32_t width, uint32_t height, DXGI_FORMAT format, const uint8_t* texel, uint32_t texelBytes,
                 std::vector<uint8_t>* out);


// ---------------------------------------------------------------------------
// Contexts
// ---------------------------------------------------------------------------

// The references a context's slots hold on what they bind. A deferred
// context (or an object of another device) takes an internal reference
// for each binding. The immediate context, which only one thread at a time
// may use, counts its bindings in the object itself and holds one
// reference however many slots bind it; an object that no slot binds any
// more keeps that reference until the context settles (at a present, a
// flush, a state clear and its end), so that a draw loop cycling through
// the same buffers and views never touches their shared counts. An object
// nobody else references goes at once, as the API frees an object when its
// last binding goes.
class BindingHolds {
 public:
  // `home`: the device whose immediate context this is; null for a
  // deferred context.
  explicit BindingHolds(const void* home) : home_(home) {}
  BindingHolds(const BindingHolds&) = delete;
  BindingHolds& operator=(const BindingHolds&) = delete;

  __attribute__((always_inline)) void bind(Object* o) {
    if (home_ && o->bindingHome == home_ && o->immediateHeld >= 0) {
      if (o->immediateBinds++ == 0) --idle_;
      return;
    }
    bindFirst(o);
  }
  __attribute__((always_inline)) void unbind(Object* o) {
    if (!home_ || o->bindingHome != home_) return o->releaseInternal();
    if (--o->immediateBinds) return;
    if (o->publicRefs() == 0) return letGo(o);
    if (++idle_ > IDLE_LIMIT) settle();
  }
  // Lets go of every object that no slot binds.
  void settle();

 private:
  // Unbound objects kept before the holds settle by themselves.
  static constexpr uint32_t IDLE_LIMIT = 1024;
  // A binding of an object not held yet, or held per binding.
  void bindFirst(Object* o);
  // Drops the hold of an object that no slot binds.
  void letGo(Object* o);
  const void* home_;
  std::vector<Object*> held_;  // each knows its place (immediateHeld)
  std::vector<Object*> going_;  // settle's scratch
  uint32_t idle_ = 0;           // held objects that no slot binds
};

struct StageBinding {
  ShaderCore* shader = nullptr;
  BufferImpl* constantBuffers[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
  SrvImpl* views[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT] = {};
  SamplerStateImpl* samplers[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT] = {};
  // One past the highest view slot bound since the state was cleared: the
  // slots from it up are empty, and the walks over a stage's 128 view slots
  // (each target binding looks for views it must unbind) stop there.
  uint32_t viewsEnd = 0;
  // The same for the constant buffers and the samplers, where the clears
  // (three for each list run) stop.
  uint32_t constantBuffersEnd = 0;
  uint32_t samplersEnd = 0;
};
// Every pointer of a context's own state is held through its binding holds.
struct ContextState {
  StageBinding stages[SHIM_D3D_STAGE_COUNT];
  UavImpl* uavs[D3D11_PS_CS_UAV_REGISTER_COUNT] = {};
  InputLayoutImpl* layout = nullptr;
  D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  BufferImpl* vertexBuffers[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  uint32_t strides[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  uint32_t offsets[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  uint32_t vertexBuffersEnd = 0;  // one past the highest slot bound since the clear
  BufferImpl* indexBuffer = nullptr;
  DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
  uint32_t indexOffset = 0;
  RasterizerStateImpl* rasterizer = nullptr;
  uint32_t viewportCount = 0;
  D3D11_VIEWPORT viewports[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
  uint32_t scissorCount = 0;
  D3D11_RECT scissors[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
  RtvImpl* renderTargets[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
  DsvImpl* depthView = nullptr;
  BlendStateImpl* blend = nullptr;
  float blendFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  uint32_t sampleMask = 0xFFFFFFFFu;
  DepthStencilStateImpl* depthState = nullptr;
  uint32_t stencilRef = 0;
};
// Puts a state whose object slots are all empty back to the defaults (a
// state equal to ContextState{} byte for byte), without writing its view
// tables, which are empty already.
void resetUnboundState(ContextState& state);
void publicState(const ContextState& state, ShimD3DPipelineState* out);
void defaultPublicState(ShimD3DPipelineState* out);
// One recorded call applied to a state by numbers (replay for DrawState).
void applyToPublicState(const ShimD3DCallRecord& rec, ShimD3DPipelineState* state);

class CommandListImpl final : public Child<ID3D11CommandList, CommandListImpl>, public ChildCore {
 public:
  explicit CommandListImpl(DeviceImpl* d) : ChildCore(SHIM_D3D_KIND_COMMAND_LIST, d) {}
  uint32_t GetContextFlags() override { return 0; }
  void* findInterface(REFIID riid) {
    if (riid == IID_IUnknown || riid == IID_ID3D11DeviceChild) return static_cast<ID3D11CommandList*>(this);
    return nullptr;
  }
  void dropHeld() override;
  ListArray<ListCall> calls;   // in order; the slot calls' objects held
  ListArray<CallRecord> wide;  // the other calls' records, their objects held
  std::vector<uint8_t> bytes;
};

// The storage of lists let go, kept for the next lists: a frame records
// dozens of lists on the workers, and storage new each time has the kernel
// fault in and clear every page of it again. A list's vectors are moved in
// and out whole; what the store keeps is bounded.
class ListStore {
 public:
  // Storage for a new list: a kept one, or one with room for a small list.
  void take(CommandListImpl* list);
  // A list's storage, its contents already let go; the list is left empty.
  void give(CommandListImpl* list);

 private:
  struct Spare {
    ListArray<ListCall> calls;
    ListArray<CallRecord> wide;
    std::vector<uint8_t> bytes;
  };
  std::mutex lock_;
  std::vector<Spare> spares_;
};

class ContextImpl final : public ID3D11DeviceContext, public ChildCore {
 public:
  ContextImpl(DeviceImpl* device, bool deferred);
  void dropHeld() override;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  void GetDevice(ID3D11Device** out) override { giveDevice(device, out); }
  HRESULT SetPrivateData(REFGUID guid, uint32_t size, const void* data) override {
    return setPrivateData(this, guid, size, data);
  }
  HRESULT GetPrivateData(REFGUID guid, uint32_t* size, void* data) override {
    return getPrivateData(this, guid, size, data);
  }

  void VSSetShader(ID3D11VertexShader* s, ID3D11ClassLinkage* const*, uint32_t n) override;
  void HSSetShader(ID3D11HullShader* s, ID3D11ClassLinkage* const*, uint32_t n) override;
  void DSSetShader(ID3D11DomainShader* s, ID3D11ClassLinkage* const*, uint32_t n) override;
  void GSSetShader(ID3D11GeometryShader* s, ID3D11ClassLinkage* const*, uint32_t n) override;
  void PSSetShader(ID3D11PixelShader* s, ID3D11ClassLinkage* const*, uint32_t n) override;
  void CSSetShader(ID3D11ComputeShader* s, ID3D11ClassLinkage* const*, uint32_t n) override;
  void VSSetConstantBuffers(uint32_t start, uint32_t count, ID3D11Buffer* const* b) override {
    setConstantBuffers(SHIM_D3D_STAGE_VS, start, count, b);
  }
  void HSSetConstantBuffers(uint32_t start, uint32_t count, ID3D11Buffer* const* b) override {
    setConstantBuffers(SHIM_D3D_STAGE_HS, start, count, b);
  }
  void DSSetConstantBuffers(uint32_t start, uint32_t count, ID3D11Buffer* const* b) override {
    setConstantBuffers(SHIM_D3D_STAGE_DS, start, count, b);
  }
  void GSSetConstantBuffers(uint32_t start, uint32_t count, ID3D11Buffer* const* b) override {
    setConstantBuffers(SHIM_D3D_STAGE_GS, start, count, b);
  }
  void PSSetConstantBuffers(uint32_t start, uint32_t count, ID3D11Buffer* const* b) override {
    setConstantBuffers(SHIM_D3D_STAGE_PS, start, count, b);
  }
  void CSSetConstantBuffers(uint32_t start, uint32_t count, ID3D11Buffer* const* b) override {
    setConstantBuffers(SHIM_D3D_STAGE_CS, start, count, b);
  }
  void VSSetShaderResources(uint32_t start, uint32_t count, ID3D11ShaderResourceView* const* v) override {
    setShaderResources(SHIM_D3D_STAGE_VS, start, count, v);
  }
  void HSSetShaderResources(uint32_t start, uint32_t count, ID3D11ShaderResourceView* const* v) override {
    setShaderResources(SHIM_D3D_STAGE_HS, start, count, v);
  }
  void DSSetShaderResources(uint32_t start, uint32_t count, ID3D11ShaderResourceView* const* v) override {
    setShaderResources(SHIM_D3D_STAGE_DS, start, count, v);
  }
  void GSSetShaderResources(uint32_t start, uint32_t count, ID3D11ShaderResourceView* const* v) override {
    setShaderResources(SHIM_D3D_STAGE_GS, start, count, v);
  }
  void PSSetShaderResources(uint32_t start, uint32_t count, ID3D11ShaderResourceView* const* v) override {
    setShaderResources(SHIM_D3D_STAGE_PS, start, count, v);
  }
  void CSSetShaderResources(uint32_t start, uint32_t count, ID3D11ShaderResourceView* const* v) override {
    setShaderResources(SHIM_D3D_STAGE_CS, start, count, v);
  }
  void VSSetSamplers(uint32_t start, uint32_t count, ID3D11SamplerState* const* s) override {
    setSamplers(SHIM_D3D_STAGE_VS, start, count, s);
  }
  void HSSetSamplers(uint32_t start, uint32_t count, ID3D11SamplerState* const* s) override {
    setSamplers(SHIM_D3D_STAGE_HS, start, count, s);
  }
  void DSSetSamplers(uint32_t start, uint32_t count, ID3D11SamplerState* const* s) override {
    setSamplers(SHIM_D3D_STAGE_DS, start, count, s);
  }
  void GSSetSamplers(uint32_t start, uint32_t count, ID3D11SamplerState* const* s) override {
    setSamplers(SHIM_D3D_STAGE_GS, start, count, s);
  }
  void PSSetSamplers(uint32_t start, uint32_t count, ID3D11SamplerState* const* s) override {
    setSamplers(SHIM_D3D_STAGE_PS, start, count, s);
  }
  void CSSetSamplers(uint32_t start, uint32_t count, ID3D11SamplerState* const* s) override {
    setSamplers(SHIM_D3D_STAGE_CS, start, count, s);
  }
  void CSSetUnorderedAccessViews(uint32_t start, uint32_t count, ID3D11UnorderedAccessView* const* views,
                                 const uint32_t* initialCounts) override;
  void VSGetShader(ID3D11VertexShader** shader, ID3D11ClassLinkage** instances, uint32_t* count) override;
  void PSGetShader(ID3D11PixelShader** shader, ID3D11ClassLinkage** instances, uint32_t* count) override;
  void PSGetShaderResources(uint32_t start, uint32_t count, ID3D11ShaderResourceView** views) override;

  void IASetInputLayout(ID3D11InputLayout* layout) override;
  void IASetVertexBuffers(uint32_t start, uint32_t count, ID3D11Buffer* const* buffers, const uint32_t* strides,
                          const uint32_t* offsets) override;
  void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, uint32_t offset) override;
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;
  void IAGetIndexBuffer(ID3D11Buffer** buffer, DXGI_FORMAT* format, uint32_t* offset) override;
  void RSSetState(ID3D11RasterizerState* state) override;
  void RSSetViewports(uint32_t count, const D3D11_VIEWPORT* viewports) override;
  void RSSetScissorRects(uint32_t count, const D3D11_RECT* rects) override;
  void RSGetViewports(uint32_t* count, D3D11_VIEWPORT* viewports) override;
  void OMSetRenderTargets(uint32_t count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) override;
  void OMGetRenderTargets(uint32_t count, ID3D11RenderTargetView** views, ID3D11DepthStencilView** depth) override;
  void OMSetBlendState(ID3D11BlendState* state, const float factor[4], uint32_t sampleMask) override;
  void OMSetDepthStencilState(ID3D11DepthStencilState* state, uint32_t stencilRef) override;

  void Draw(uint32_t vertexCount, uint32_t startVertex) override;
  void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override;
  void DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                     uint32_t startInstance) override;
  void DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex, int32_t baseVertex,
                            uint32_t startInstance) override;
  void DrawIndexedInstancedIndirect(ID3D11Buffer* args, uint32_t offset) override;
  void Dispatch(uint32_t x, uint32_t y, uint32_t z) override;
  void DispatchIndirect(ID3D11Buffer* args, uint32_t offset) override;

  void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) override;
  void ClearDepthStencilView(ID3D11DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) override;
  void ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView* view, const uint32_t values[4]) override;
  void ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView* view, const float values[4]) override;

  HRESULT Map(ID3D11Resource* resource, uint32_t subresource, D3D11_MAP type, uint32_t flags,
              D3D11_MAPPED_SUBRESOURCE* mapped) override;
  void Unmap(ID3D11Resource* resource, uint32_t subresource) override;
  void UpdateSubresource(ID3D11Resource* resource, uint32_t subresource, const D3D11_BOX* box, const void* data,
                         uint32_t rowPitch, uint32_t depthPitch) override;
  void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override;
  void CopySubresourceRegion(ID3D11Resource* destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                             uint32_t z, ID3D11Resource* source, uint32_t sourceSubresource,
                             const D3D11_BOX* box) override;
  void ResolveSubresource(ID3D11Resource* destination, uint32_t destinationSubresource, ID3D11Resource* source,
                          uint32_t sourceSubresource, DXGI_FORMAT format) override;
  void GenerateMips(ID3D11ShaderResourceView* view) override;

  void Begin(ID3D11Asynchronous* async) override;
  void End(ID3D11Asynchronous* async) override;
  HRESULT GetData(ID3D11Asynchronous* async, void* data, uint32_t size, uint32_t flags) override;
  void ClearState() override;
  void Flush() override;
  HRESULT FinishCommandList(int32_t restoreDeferredContextState, ID3D11CommandList** list) override;
  void ExecuteCommandList(ID3D11CommandList* list, int32_t restoreContextState) override;
  D3D11_DEVICE_CONTEXT_TYPE GetType() override {
    return deferred ? D3D11_DEVICE_CONTEXT_DEFERRED : D3D11_DEVICE_CONTEXT_IMMEDIATE;
  }
  void SetMarker(const char* name) override;

  // The device presented: the frame so far is handed over. A swap chain
  // that discards its back buffer at a present lends the frame the back
  // buffer's texels, and the back buffer starts the next frame black.
  void closeFrame(uint32_t swapChainId, ResourceCore* backBuffer, bool discards);
  // Issued queries become ready (a flush or a present).
  void completeQueries();
  void forgetFrameHolds();

  bool deferred;
  ContextState state;
  BindingHolds holds;  // of what `state` binds
  bool targetsBackBuffer = false;  // a bound target shows the back buffer
  FrameBuilder frame;
  // Deferred contexts: the calls of the command list being recorded, and
  // the resources mapped for writing with the bytes written so far.
  CommandListImpl* recording = nullptr;
  struct DeferredMap {
    ResourceCore* resource;
    uint32_t subresource;
    std::vector<uint8_t> bytes;
  };
  std::vector<DeferredMap> deferredMaps;
  std::vector<ResourceCore*> discardedThisList;
  std::vector<QueryImpl*> issuedQueries;  // held internally until ready
  std::vector<QueryImpl*> occlusionQueries;  // between Begin and End, not held

 private:
  friend struct Replay;
  void setShader(ShimD3DStage stage, ShaderCore* shader);
  void setConstantBuffers(ShimD3DStage stage, uint32_t start, uint32_t count, ID3D11Buffer* const* buffers);
  void setShaderResources(ShimD3DStage stage, uint32_t start, uint32_t count, ID3D11ShaderResourceView* const* views);
  void setSamplers(ShimD3DStage stage, uint32_t start, uint32_t count, ID3D11SamplerState* const* samplers);
  void draw(const RasterDraw& d);
  // Points a slot of `state` at an object (or none) through the holds.
  template <typename T>
  __attribute__((always_inline)) void bind(T*& slot, T* value) {
    if (slot == value) return;
    if (value) holds.bind(value);
    T* old = slot;
    slot = value;
    if (old) holds.unbind(old);
  }
  // Records a call that sets a slot (below 0x10000) to an object with up
  // to two numbers: packed straight into the frame on the immediate
  // context.
  __attribute__((always_inline)) void recordSet(ShimD3DOp op, uint32_t stage, uint32_t slot, Object* o,
                                                uint32_t a = 0, uint32_t b = 0) {
    if (deferred) return recordSetDeferred(op, stage, slot, o, a, b);
    if (!callLogOn()) return;
    if (!frame.started) openFrame();
    frame.calls.addSlot(op, stage, slot, idOf(o), a, b);
  }
  void recordSetDeferred(ShimD3DOp op, uint32_t stage, uint32_t slot, Object* o, uint32_t a, uint32_t b);
  // The same when the list is still to begin or full.
  __attribute__((noinline)) void recordSetMakingRoom(ShimD3DOp op, uint32_t stage, uint32_t slot, Object* o,
                                                     uint32_t a, uint32_t b);
  // Whether a view reaches what the bound colour or writing depth targets do.
  bool boundForWriting(const ViewCore* view) const;
  void clearStateNow(bool recordIt);
  void restoreState(const ContextState& saved);
  void record(const ShimD3DCallRecord& rec, Object* o1, Object* o2, const void* bytes = nullptr,
              uint32_t size = 0);
  void openFrame();
  // The list the deferred context records into, begun on its first call.
  CommandListImpl* recordingList();
  StoredFrame spare_;  // storage of the frame that last fell out of the store
  void replay(const CommandListImpl& list);
  bool removed() const;
  void writeSubresource(ResourceCore* r, uint32_t subresource, const D3D11_BOX* box, const uint8_t* data,
                        uint32_t rowPitch, uint32_t depthPitch);
};

// ---------------------------------------------------------------------------
// The device
// ---------------------------------------------------------------------------

class DeviceImpl final : public ID3D11Device, public IDXGIDevice, public Object {
 public:
  DeviceImpl(AdapterImpl* adapter, const AdapterData& data, uint32_t flags);
  void dropHeld() override;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  uint32_t AddRef() override { return addPublic(); }
  uint32_t Release() override;
  HRESULT GetParent(REFIID riid, void** parent) override;
  HRESULT GetAdapter(IDXGIAdapter** adapter) override;

  HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                       ID3D11Buffer** buffer) override;
  HRESULT CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                          ID3D11Texture1D** texture) override;
  HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                          ID3D11Texture2D** texture) override;
  HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                          ID3D11Texture3D** texture) override;
  HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                   ID3D11ShaderResourceView** view) override;
  HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                 ID3D11RenderTargetView** view) override;
  HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                 ID3D11DepthStencilView** view) override;
  HRESULT CreateUnorderedAccessView(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                    ID3D11UnorderedAccessView** view) override;
  HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override;
  HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) override;
  HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override;
  HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override;
  HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count, const void* bytecode,
                            size_t bytecodeLength, ID3D11InputLayout** layout) override;
  HRESULT CreateVertexShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                             ID3D11VertexShader** shader) override;
  HRESULT CreateHullShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                           ID3D11HullShader** shader) override;
  HRESULT CreateDomainShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                             ID3D11DomainShader** shader) override;
  HRESULT CreateGeometryShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                               ID3D11GeometryShader** shader) override;
  HRESULT CreatePixelShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                            ID3D11PixelShader** shader) override;
  HRESULT CreateComputeShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                              ID3D11ComputeShader** shader) override;
  HRESULT CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query) override;
  HRESULT CreateDeferredContext(uint32_t flags, ID3D11DeviceContext** context) override;
  HRESULT CheckFormatSupport(DXGI_FORMAT format, uint32_t* support) override;
  HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, uint32_t sampleCount, uint32_t* levels) override;
  void GetImmediateContext(ID3D11DeviceContext** context) override;
  D3D_FEATURE_LEVEL GetFeatureLevel() override { return D3D_FEATURE_LEVEL_11_0; }
  uint32_t GetCreationFlags() override { return flags_; }
  HRESULT GetDeviceRemovedReason() override { return removedReason.load(); }

  // Charges a new resource's bytes (E_OUTOFMEMORY past the adapter's video
  // memory) and gives them back.
  HRESULT charge(uint64_t bytes, const char* what);
  void uncharge(uint64_t bytes);
  // Shader bytecode kept once per hash.
  std::shared_ptr<const Bytecode> keepBytecode(const void* bytes, size_t length);
  void forgetState(Object* state);
  HRESULT present(class SwapChainImpl* chain, uint32_t syncInterval, uint32_t flags);

  AdapterImpl* adapter;
  AdapterData adapterData;
  std::atomic<HRESULT> removedReason{S_OK};
  std::atomic<uint64_t> memoryUsed{0};
  ContextImpl* immediate;
  std::mutex lock;  // the state caches and the bytecode store
  std::vector<Object*> states;
  std::vector<std::weak_ptr<const Bytecode>> bytecodes;
  ListStore listStore;

 private:
  template <typename Impl, typename Interface, typename Desc>
  HRESULT makeState(const Desc& desc, ShimD3DKind kind, Interface** out);
  template <typename Impl, typename Interface>
  HRESULT makeShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage, Interface** out,
                     const char* what);
  HRESULT makeTexture(ResourceCore* r, const D3D11_SUBRESOURCE_DATA* data, const char* what);
  uint32_t flags_;
};

// ---------------------------------------------------------------------------
// DXGI
// ---------------------------------------------------------------------------

class FactoryImpl final : public Unknown<IDXGIFactory, FactoryImpl>, public Object {
 public:
  FactoryImpl();
  HRESULT GetParent(REFIID, void** parent) override {
    if (parent) *parent = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT EnumAdapters(uint32_t index, IDXGIAdapter** adapter) override;
  HRESULT MakeWindowAssociation(ShimWindow* window, uint32_t flags) override;
  HRESULT GetWindowAssociation(ShimWindow** window) override;
  HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) override;
  void* findInterface(REFIID riid);
  std::shared_ptr<const MachineData> machine;
  std::mutex lock;
  ShimWindow* associated = nullptr;
  uint32_t associationFlags = 0;
};

class AdapterImpl final : public Unknown<IDXGIAdapter, AdapterImpl>, public Object {
 public:
  AdapterImpl(FactoryImpl* factory, std::shared_ptr<const MachineData> machine, uint32_t index);
  void dropHeld() override;
  HRESULT GetParent(REFIID riid, void** parent) override;
  HRESULT EnumOutputs(uint32_t index, IDXGIOutput** output) override;
  HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override;
  void* findInterface(REFIID riid);
  FactoryImpl* factory;  // held internally (null for a device's own adapter)
  std::shared_ptr<const MachineData> machine;
  uint32_t index;
  const AdapterData& data() const { return machine->adapters[index]; }
};

class OutputImpl final : public Unknown<IDXGIOutput, OutputImpl>, public Object {
 public:
  OutputImpl(AdapterImpl* adapter, uint32_t index);
  void dropHeld() override;
  HRESULT GetParent(REFIID riid, void** parent) override;
  HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override;
  HRESULT GetDisplayModeList(DXGI_FORMAT format, uint32_t flags, uint32_t* count, DXGI_MODE_DESC* modes) override;
  HRESULT FindClosestMatchingMode(const DXGI_MODE_DESC* mode, DXGI_MODE_DESC* closest, IUnknown* device) override;
  void* findInterface(REFIID riid);
  AdapterImpl* adapter;
  uint32_t index;
  const OutputData& data() const { return adapter->data().outputs[index]; }
};

class SwapChainImpl final : public Unknown<IDXGISwapChain, SwapChainImpl>, public Object {
 public:
  SwapChainImpl(FactoryImpl* factory, DeviceImpl* device, const DXGI_SWAP_CHAIN_DESC& desc);
  void dropHeld() override;
  HRESULT GetParent(REFIID riid, void** parent) override;
  HRESULT Present(uint32_t syncInterval, uint32_t flags) override;
  HRESULT GetBuffer(uint32_t buffer, REFIID riid, void** surface) override;
  HRESULT SetFullscreenState(int32_t fullscreen, IDXGIOutput* target) override;
  HRESULT GetFullscreenState(int32_t* fullscreen, IDXGIOutput** target) override;
  HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override;
  HRESULT ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, DXGI_FORMAT format, uint32_t flags) override;
  HRESULT ResizeTarget(const DXGI_MODE_DESC* mode) override;
  HRESULT GetContainingOutput(IDXGIOutput** output) override;
  void* findInterface(REFIID riid);
  HRESULT makeBackBuffer();

  FactoryImpl* factory;
  DeviceImpl* device;
  DXGI_SWAP_CHAIN_DESC desc;
  Texture2DImpl* backBuffer = nullptr;  // held internally
  bool fullscreen = false;
  OutputImpl* fullscreenOutput = nullptr;  // held internally
};

}  // namespace shimd3d
