// The recording device's objects: reference counts and the live-object
// registry, refused calls and injected faults, the machine, and the parts
// every resource and view shares.
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/shim/d3d11/d3d11_local.h"

namespace shimd3d {

namespace {

// ---- errors ----

thread_local std::string t_lastError;
// Counts the reasons of all threads, while the text of the last one is kept per thread.
std::atomic<uint64_t> g_errorCount{0};

// Shared by fail and complain, which each own the va_list. The text is cut to fit the buffer, and
// each new reason replaces the thread's previous one.
void keepReason(const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof(text), fmt, ap);
  t_lastError = text;
  g_errorCount.fetch_add(1, std::memory_order_relaxed);
}

// ---- faults ----

struct Fault {
  bool armed = false;
  // Calls still to be let through before the fault fires.
  uint32_t skip = 0;
  HRESULT result = S_OK;
};
// One slot per kind of call plus one pending removal, where S_OK means none is pending.
struct Faults {
  std::mutex lock;
  Fault calls[SHIM_D3D_CALL_COUNT];
  HRESULT removalAtPresent = S_OK;
};
Faults& faults() {
  static Faults* f = new Faults;  // never destroyed: see store() in frames.cpp
  return *f;
}

// ---- the registry ----

struct Registry {
  // Guards the list and the count, as well as the prevLive, nextLive and listed members that the
  // objects themselves carry.
  std::mutex lock;
  // The links are inside the objects, so publishing needs no allocation and unlinking needs no
  // search.
  Object* first = nullptr;
  Object* last = nullptr;
  uint32_t count = 0;
};
Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: see store() in frames.cpp
  return *r;
}
// Ids go up in the order of construction, starting at 1.
std::atomic<uint32_t> g_nextId{1};

// ---- the machine ----

const DXGI_MODE_DESC* defaultModes(uint32_t* count) {
  // Built once and kept, so the pointer returned stays valid. Seven sizes, two rates and two
  // formats make 28 modes, grouped by format and then by size.
  static std::vector<DXGI_MODE_DESC> modes = [] {
    const uint32_t sizes[][2] = {{640, 480},   {800, 600},   {1024, 768},  {1280, 720},
                                 {1280, 1024}, {1600, 900},  {1920, 1080}};
    std::vector<DXGI_MODE_DESC> out;
    for (DXGI_FORMAT f : {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM})
      for (const auto& s : sizes) {
        // 60000/1001 is the 59.94 Hz rate, listed beside the exact 60 Hz one.
        out.push_back({s[0], s[1], {60000, 1001}, f, DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE,
                       DXGI_MODE_SCALING_UNSPECIFIED});
        out.push_back({s[0], s[1], {60, 1}, f, DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE, DXGI_MODE_SCALING_UNSPECIFIED});
      }
    return out;
  }();
  *count = uint32_t(modes.size());
  return modes.data();
}

// Null gives the built-in machine: one adapter with one 1920x1080 output. Otherwise the caller's
// description is turned into MachineData, whose mode lists are copies.
std::shared_ptr<const MachineData> makeMachine(const ShimD3DMachine* m) {
  auto out = std::make_shared<MachineData>();
  if (!m) {
    uint32_t modeCount = 0;
    const DXGI_MODE_DESC* modes = defaultModes(&modeCount);
    OutputData o{"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, true, 1, {modes, modes + modeCount}};
    AdapterData a{"Q7 Recording Adapter", 0x7151, 0x0011, 2ull << 30, 0, 4ull << 30, D3D_FEATURE_LEVEL_11_0, 8, {o}};
    out->adapters.push_back(a);
    return out;
  }
  out->remoteSession = m->remoteSession;
  // A null array counts as empty whatever its count says; the outputs below are treated the same
  // way.
  for (uint32_t i = 0; i < m->adapterCount && m->adapters; ++i) {
    const ShimD3DAdapterInfo& ai = m->adapters[i];
    AdapterData a{ai.description ? ai.description : "",
                  ai.vendorId,
                  ai.deviceId,
                  ai.dedicatedVideoMemory,
                  ai.dedicatedSystemMemory,
                  ai.sharedSystemMemory,
                  ai.maxFeatureLevel,
                  ai.maxSampleCount ? ai.maxSampleCount : 1,
                  {}};
    for (uint32_t k = 0; k < ai.outputCount && ai.outputs; ++k) {
      const ShimD3DOutputInfo& oi = ai.outputs[k];
      OutputData o{oi.name ? oi.name : "", oi.desktop, oi.attachedToDesktop, oi.monitor, {}};
      if (oi.modes) o.modes.assign(oi.modes, oi.modes + oi.modeCount);
      a.outputs.push_back(std::move(o));
    }
    out->adapters.push_back(std::move(a));
  }
  return out;
}

// The machine is replaced as a whole and never changed in place. Whoever holds the old shared
// pointer can go on reading it without the lock.
struct MachineHolder {
  std::mutex lock;
  std::shared_ptr<const MachineData> machine = makeMachine(nullptr);
};
MachineHolder& machineHolder() {
  static MachineHolder* h = new MachineHolder;  // never destroyed: see store() in frames.cpp
  return *h;
}

}  // namespace

// A quick test that spares the lock while no fault was ever set. It stays true after a fault has
// fired, and only ShimD3D_ClearFaults resets it.
std::atomic<bool> g_anyFault{false};

// Hands hr back so that a refused call can record its reason and return in one statement.
HRESULT fail(HRESULT hr, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  keepReason(fmt, ap);
  va_end(ap);
  return hr;
}

// The same record for callers that have no HRESULT to return.
void complain(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  keepReason(fmt, ap);
  va_end(ap);
}

// Lets the chosen number of calls pass, fires once and disarms itself. With skip 2, the first two
// calls go through, the third gets the result and the fourth goes through again. *result is
// written only on true.
bool armedFaultFires(ShimD3DCall call, HRESULT* result) {
  if (call >= SHIM_D3D_CALL_COUNT) return false;
  Faults& f = faults();
  std::lock_guard<std::mutex> hold(f.lock);
  Fault& c = f.calls[call];
  if (!c.armed) return false;
  if (c.skip > 0) {
    --c.skip;
    return false;
  }
  c.armed = false;
  *result = c.result;
  return true;
}

// Takes the pending reason and clears it under one lock, so a removal is reported once even if two
// threads ask.
HRESULT takePendingRemoval() {
  if (!g_anyFault.load(std::memory_order_relaxed)) return S_OK;
  Faults& f = faults();
  std::lock_guard<std::mutex> hold(f.lock);
  const HRESULT r = f.removalAtPresent;
  f.removalAtPresent = S_OK;
  return r;
}

// Returns a shared pointer, so the data outlives a later ShimD3D_SetMachine for as long as the
// caller keeps it.
std::shared_ptr<const MachineData> currentMachine() {
  MachineHolder& h = machineHolder();
  std::lock_guard<std::mutex> hold(h.lock);
  return h.machine;
}

// ---------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------

Object::Object(ShimD3DKind kind) : id_(g_nextId.fetch_add(1, std::memory_order_relaxed)), kind_(kind) {}

Object::~Object() = default;

// Adds the object at the end of the registry, so the list is in order of publishing. Call it once
// per object: a second call would overwrite its links and break the list. An object never
// published is simply missing from the reports.
void Object::publish() {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  prevLive = r.last;
  nextLive = nullptr;
  if (r.last)
    r.last->nextLive = this;
  else
    r.first = this;
  r.last = this;
  listed = true;
  ++r.count;
}

// Takes a public reference only while some reference still exists. A plain add could revive an
// object whose count has already reached zero and which is being destroyed. A failed exchange
// reloads v, so the zero test is repeated.
bool Object::tryAddPublic() {
  uint64_t v = refs_.load(std::memory_order_relaxed);
  while (v != 0) {
    if (refs_.compare_exchange_weak(v, v + PUBLIC, std::memory_order_relaxed)) return true;
  }
  return false;
}

// One 64-bit value holds both counts, public in the upper half and internal in the lower, so a
// single atomic step shows when both are gone. With one public and two internal references this
// returns 0, but the object lives on.
uint32_t Object::releasePublic() {
  const uint64_t before = refs_.fetch_sub(PUBLIC, std::memory_order_acq_rel);
  // Worked out from the value the subtraction returned; reading refs_ again could touch an object
  // that another thread has just deleted.
  const uint64_t after = before - PUBLIC;
  if (after == 0) destroy();
  return uint32_t(after >> 32);
}

void Object::releaseInternal() {
  // The old value 1 means that this was the last reference and that no public one is left.
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
}

void Object::destroy() {
  if (listed) {
    Registry& r = registry();
    // Held only while unlinking. dropHeld may release the last reference to another object, whose
    // own destroy takes this same lock, so calling it with the lock held would deadlock.
    std::lock_guard<std::mutex> hold(r.lock);
    if (prevLive)
      prevLive->nextLive = nextLive;
    else
      r.first = nextLive;
    if (nextLive)
      nextLive->prevLive = prevLive;
    else
      r.last = prevLive;
    listed = false;
    --r.count;
  }
  // Called before the delete because a virtual call from the base destructor would no longer reach
  // the derived class.
  dropHeld();
  delete this;
}

// A cast across from the interface to the Object base. It needs the run-time type, and gives null
// for an interface that belongs to something else.
Object* objectOf(const IUnknown* unknown) {
  return unknown ? dynamic_cast<Object*>(const_cast<IUnknown*>(unknown)) : nullptr;
}

// Stores a copy of the bytes under the GUID, replacing an earlier entry. A null pointer with size
// 0 removes the entry, while a null pointer with a size is refused.
HRESULT setPrivateData(Object* o, REFGUID guid, uint32_t size, const void* data) {
  if (size && !data) return fail(E_INVALIDARG, "SetPrivateData: %u bytes from a null pointer", size);
  // The debug name is also kept as a string for the live-object reports. Callers may or may not
  // count the terminator in the size, so trailing zeros are taken off.
  if (guid == WKPDID_D3DDebugObjectName) {
    o->name.assign(static_cast<const char*>(data), size);
    while (!o->name.empty() && o->name.back() == '\0') o->name.pop_back();
  }
  auto it = std::find_if(o->privateData.begin(), o->privateData.end(),
                         [&](const auto& p) { return p.first == guid.value; });
  if (!data) {
    if (it != o->privateData.end()) o->privateData.erase(it);
    return S_OK;
  }
  const auto* b = static_cast<const uint8_t*>(data);
  if (it != o->privateData.end())
    it->second.assign(b, b + size);
  else
    o->privateData.emplace_back(guid.value, std::vector<uint8_t>(b, b + size));
  return S_OK;
}

// Follows the usual two-step use: null data asks for the size, and a second call fetches the
// bytes. A buffer that is too small gets the needed size and no data.
HRESULT getPrivateData(Object* o, REFGUID guid, uint32_t* size, void* data) {
  if (!size) return fail(E_INVALIDARG, "GetPrivateData: no size");
  auto it = std::find_if(o->privateData.begin(), o->privateData.end(),
                         [&](const auto& p) { return p.first == guid.value; });
  if (it == o->privateData.end()) {
    *size = 0;
    // An ordinary answer and not a refused call, so it is returned without fail and does not raise
    // the error count.
    return DXGI_ERROR_NOT_FOUND;
  }
  if (!data) {
    *size = uint32_t(it->second.size());
    return S_OK;
  }
  if (*size < it->second.size()) {
    *size = uint32_t(it->second.size());
    return DXGI_ERROR_MORE_DATA;
  }
  std::memcpy(data, it->second.data(), it->second.size());
  *size = uint32_t(it->second.size());
  return S_OK;
}

// ---------------------------------------------------------------------------
// Device children, resources, views
// ---------------------------------------------------------------------------

ChildCore::ChildCore(ShimD3DKind kind, DeviceImpl* d) : Object(kind), device(d) {
  bindingHome = d;
  // A child keeps its device alive by an internal reference, which dropHeld gives back. The
  // application may therefore release the device before its children.
  d->addInternal();
}
void ChildCore::dropHeld() { device->releaseInternal(); }

ResourceCore::ResourceCore(ShimD3DKind kind, DeviceImpl* d) : Object(kind), device(d) {
  bindingHome = d;
  d->addInternal();
}

void ResourceCore::dropHeld() {
  // The memory is given back while the device is certain to exist; the release on the next line
  // may be the one that destroys it.
  if (charged) device->uncharge(charged);
  device->releaseInternal();
}

// Works out the size and pitches of each subresource from the resource's fields, which must be set
// beforehand. The order is all mips of slice 0, then all of slice 1, which matches D3D11's index
// mip + slice * mipLevels.
void ResourceCore::layOut() {
  subs.clear();
  const FormatInfo& fi = formatInfo(format);
  const bool block = fi.kind == FK_BLOCK;
  // For a buffer, width is its size in bytes, and the whole of it is one row of one subresource.
  if (dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
    Subresource s;
    s.width = width;
    s.rowPitch = width;
    s.slicePitch = width;
    s.rows = 1;
    s.size = width;
    subs.push_back(std::move(s));
    return;
  }
  for (uint32_t slice = 0; slice < arraySize; ++slice)
    for (uint32_t mip = 0; mip < mipLevels; ++mip) {
      Subresource s;
      // Each level halves, rounding down, but no side goes below 1: 10x4 gives 5x2, 2x1 and 1x1.
      s.width = std::max(1u, width >> mip);
      s.height = std::max(1u, height >> mip);
      s.depth = std::max(1u, depth >> mip);
      if (block) {
        // Rows are counted in 4x4 blocks, and a partly covered block takes its full size. A width
        // of 10 needs 3 blocks, so 24 bytes per row with 8-byte blocks.
        s.rowPitch = std::max(1u, (s.width + 3) / 4) * fi.bytes;
        s.rows = std::max(1u, (s.height + 3) / 4);
      } else {
        s.rowPitch = s.width * fi.bytes;
        s.rows = s.height;
      }
      s.slicePitch = s.rowPitch * s.rows;
      s.size = uint64_t(s.slicePitch) * s.depth;
      // Kept between 1 and 16, the most a fill holds. An unknown format has 0 bytes and gets 1, so
      // fillTexels does not divide by zero.
      s.fillSize = uint8_t(std::min<uint32_t>(std::max<uint32_t>(fi.bytes, 1), 16));
      subs.push_back(std::move(s));
    }
}

// Repeats a texel over the buffer. Bytes at the end that do not make up a whole texel are left as
// they are.
void fillTexels(uint8_t* out, uint64_t size, const uint8_t* texel, uint32_t texelBytes) {
  if (texelBytes <= 1) {
    std::memset(out, texel[0], size);
    return;
  }
  // One texel, then what is filled copied after itself: a few copies for a
  // whole target cleared every frame.
  const uint64_t whole = size / texelBytes * texelBytes;
  // With less room than one texel, the copy below would write past the end.
  if (!whole) return;
  std::memcpy(out, texel, texelBytes);
  // The filled part doubles each time: for 20 bytes of a 4-byte texel the copies are 4, 8 and then
  // 4 bytes. Each copies at most what is already filled, so source and target never overlap.
  for (uint64_t done = texelBytes; done < whole; done *= 2) std::memcpy(out + done, out, std::min(done, whole - done));
}

// Gives the real texels, catching up on work that was put off. A clear is only noted by setFill
// and written out here, and the deferred depth draws follow. They must come second, since they
// were made on top of the cleared texels.
uint8_t* Subresource::data() {
  if (repeated) {
    bytes.resize(size);
    fillTexels(bytes.data(), size, fill, fillSize);
    repeated = false;
  }
  if (deferredDepth) {
    // Taken out of the member before drawing, so the next call finds nothing left to draw.
    const DeferredDepth draws = std::move(deferredDepth);
    deferredDepth.reset();
    drawDeferredDepth(*draws, bytes.data(), rowPitch, width, height);
  }
  return bytes.data();
}

// Notes a clear without touching the texels, so its cost does not depend on the size of the
// target. Until data() is called, bytes may still hold the old contents.
void Subresource::setFill(const uint8_t* texel, uint32_t texelBytes) {
  texelBytes = std::min<uint32_t>(texelBytes, 16);
  std::memcpy(fill, texel, texelBytes);
  fillSize = uint8_t(texelBytes);
  bool same = true;
  for (uint32_t i = 1; i < texelBytes; ++i) same = same && texel[i] == texel[0];
  // A texel whose bytes are all alike, such as 0 or opaque white in 8-bit channels, is kept as a
  // single byte so that the fill becomes a memset.
  if (same) fillSize = 1;
  // Repeated again; the storage stays for the next draw into it. What was
  // deferred on the old texels is overwritten unseen.
  repeated = true;
  deferredDepth.reset();
}

// Goes from the public interface to the shared core. The cast takes two steps, through the exact
// interface named by GetType, so that the compiler can adjust the pointer. The resource must be
// one of this layer's own, since a static_cast does not check.
ResourceCore* resourceOf(ID3D11Resource* resource) {
  if (!resource) return nullptr;
  D3D11_RESOURCE_DIMENSION d = D3D11_RESOURCE_DIMENSION_UNKNOWN;
  resource->GetType(&d);
  switch (d) {
    case D3D11_RESOURCE_DIMENSION_BUFFER:
      return static_cast<BufferImpl*>(static_cast<ID3D11Buffer*>(resource));
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
      return static_cast<Texture1DImpl*>(static_cast<ID3D11Texture1D*>(resource));
    case D3D11_RESOURCE_DIMENSION_TEXTURE2D:
      return static_cast<Texture2DImpl*>(static_cast<ID3D11Texture2D*>(resource));
    case D3D11_RESOURCE_DIMENSION_TEXTURE3D:
      return static_cast<Texture3DImpl*>(static_cast<ID3D11Texture3D*>(resource));
    default:
      return nullptr;
  }
}

void BufferImpl::GetDesc(D3D11_BUFFER_DESC* d) {
  *d = D3D11_BUFFER_DESC{width, usage, bindFlags, cpuAccess, miscFlags, stride};
}
void Texture1DImpl::GetDesc(D3D11_TEXTURE1D_DESC* d) {
  *d = D3D11_TEXTURE1D_DESC{width, mipLevels, arraySize, format, usage, bindFlags, cpuAccess, miscFlags};
}
void Texture2DImpl::GetDesc(D3D11_TEXTURE2D_DESC* d) {
  *d = D3D11_TEXTURE2D_DESC{width,   height, mipLevels, arraySize, format, {sampleCount, sampleQuality},
                            usage,   bindFlags, cpuAccess, miscFlags};
}
void Texture3DImpl::GetDesc(D3D11_TEXTURE3D_DESC* d) {
  *d = D3D11_TEXTURE3D_DESC{width, height, depth, mipLevels, format, usage, bindFlags, cpuAccess, miscFlags};
}

namespace {
// The listed interfaces form one chain of single inheritance, so one pointer answers for all of
// them, and asking for IUnknown gives the same address each time. No reference is taken here.
template <typename Interface, typename Self>
void* resourceInterface(Self* self, REFIID riid, REFIID own) {
  if (riid == IID_IUnknown || riid == IID_ID3D11DeviceChild || riid == IID_ID3D11Resource || riid == own)
    return static_cast<Interface*>(self);
  return nullptr;
}
}  // namespace

void* BufferImpl::findInterface(REFIID riid) { return resourceInterface<ID3D11Buffer>(this, riid, IID_ID3D11Buffer); }
void* Texture1DImpl::findInterface(REFIID riid) {
  return resourceInterface<ID3D11Texture1D>(this, riid, IID_ID3D11Texture1D);
}
void* Texture2DImpl::findInterface(REFIID riid) {
  return resourceInterface<ID3D11Texture2D>(this, riid, IID_ID3D11Texture2D);
}
void* Texture3DImpl::findInterface(REFIID riid) {
  return resourceInterface<ID3D11Texture3D>(this, riid, IID_ID3D11Texture3D);
}

// A view holds internal references to both its device and its resource. The application can
// release a texture and still use it through the view.
ViewCore::ViewCore(ShimD3DKind kind, DeviceImpl* d, ResourceCore* r, ID3D11Resource* ar)
    : Object(kind), device(d), resource(r), asResource(ar) {
  bindingHome = d;
  d->addInternal();
  r->addInternal();
}

void ViewCore::dropHeld() {
  resource->releaseInternal();
  device->releaseInternal();
}

namespace {
// By COM rules the pointer handed out carries a public reference that the caller must release. The
// view's internal reference keeps the resource alive, so a plain add is enough even when its
// public count has fallen to 0.
void giveResource(ViewCore* v, ID3D11Resource** out) {
  if (!out) return;
  v->resource->addPublic();
  *out = v->asResource;
}
// The counterpart of resourceInterface for views, with ID3D11View as the shared base.
template <typename Interface, typename Self>
void* viewInterface(Self* self, REFIID riid, REFIID own) {
  if (riid == IID_IUnknown || riid == IID_ID3D11DeviceChild || riid == IID_ID3D11View || riid == own)
    return static_cast<Interface*>(self);
  return nullptr;
}
}  // namespace

void SrvImpl::GetResource(ID3D11Resource** out) { giveResource(this, out); }
void RtvImpl::GetResource(ID3D11Resource** out) { giveResource(this, out); }
void DsvImpl::GetResource(ID3D11Resource** out) { giveResource(this, out); }
void UavImpl::GetResource(ID3D11Resource** out) { giveResource(this, out); }
void* SrvImpl::findInterface(REFIID riid) {
  return viewInterface<ID3D11ShaderResourceView>(this, riid, IID_ID3D11ShaderResourceView);
}
void* RtvImpl::findInterface(REFIID riid) {
  return viewInterface<ID3D11RenderTargetView>(this, riid, IID_ID3D11RenderTargetView);
}
void* DsvImpl::findInterface(REFIID riid) {
  return viewInterface<ID3D11DepthStencilView>(this, riid, IID_ID3D11DepthStencilView);
}
void* UavImpl::findInterface(REFIID riid) {
  return viewInterface<ID3D11UnorderedAccessView>(this, riid, IID_ID3D11UnorderedAccessView);
}

// Semantic names are compared without regard to case, as in HLSL, and the index must match too:
// "texcoord" with index 1 finds TEXCOORD1 but not TEXCOORD0. The pointer refers into elements and
// is null when nothing matches.
const LayoutElement* InputLayoutImpl::find(const char* semantic, uint32_t index) const {
  for (const LayoutElement& e : elements)
    if (e.semanticIndex == index && strcasecmp(e.semantic.c_str(), semantic) == 0) return &e;
  return nullptr;
}

uint32_t QueryImpl::GetDataSize() {
  switch (desc_.Query) {
    case D3D11_QUERY_EVENT:
    case D3D11_QUERY_OCCLUSION_PREDICATE:
      // These two report a BOOL, which is four bytes in D3D11; the counters below are 64-bit.
      return sizeof(int32_t);
    case D3D11_QUERY_OCCLUSION:
    case D3D11_QUERY_TIMESTAMP:
      return sizeof(uint64_t);
    case D3D11_QUERY_TIMESTAMP_DISJOINT:
      return sizeof(D3D11_QUERY_DATA_TIMESTAMP_DISJOINT);
    case D3D11_QUERY_PIPELINE_STATISTICS:
      return sizeof(D3D11_QUERY_DATA_PIPELINE_STATISTICS);
  }
  // Query types without a case report a size of 0.
  return 0;
}

ShaderCore* shaderCoreOf(const ID3D11DeviceChild* shader) {
  Object* o = objectOf(shader);
  if (!o) return nullptr;
  // The kind is checked before the static_cast, which would accept any Object. Anything that is
  // not a shader gives null.
  switch (o->kind()) {
    case SHIM_D3D_KIND_VERTEX_SHADER:
    case SHIM_D3D_KIND_HULL_SHADER:
    case SHIM_D3D_KIND_DOMAIN_SHADER:
    case SHIM_D3D_KIND_GEOMETRY_SHADER:
    case SHIM_D3D_KIND_PIXEL_SHADER:
    case SHIM_D3D_KIND_COMPUTE_SHADER:
      return static_cast<ShaderCore*>(o);
    default:
      return nullptr;
  }
}

}  // namespace shimd3d

using namespace shimd3d;

// ===========================================================================
// Test controls
// ===========================================================================

void ShimD3D_SetMachine(const ShimD3DMachine* machine) {
  // Built before the lock is taken, so other threads wait only for the exchange of the pointer. A
  // null machine brings back the built-in one.
  auto m = makeMachine(machine);
  MachineHolder& h = machineHolder();
  std::lock_guard<std::mutex> hold(h.lock);
  h.machine = std::move(m);
}

void ShimD3D_FailCall(ShimD3DCall call, uint32_t skip, HRESULT result) {
  if (call >= SHIM_D3D_CALL_COUNT) return;
  Faults& f = faults();
  std::lock_guard<std::mutex> hold(f.lock);
  // Replaces a fault already set for the same call, including what was left of its skip count.
  f.calls[call] = Fault{true, skip, result};
  g_anyFault.store(true);
}

// The reason waits until takePendingRemoval collects it. S_OK stands for no removal, so passing it
// cancels a pending one.
void ShimD3D_RemoveDeviceAtNextPresent(HRESULT reason) {
  Faults& f = faults();
  std::lock_guard<std::mutex> hold(f.lock);
  f.removalAtPresent = reason;
  g_anyFault.store(true);
}

void ShimD3D_ClearFaults() {
  Faults& f = faults();
  std::lock_guard<std::mutex> hold(f.lock);
  for (Fault& c : f.calls) c = Fault{};
  f.removalAtPresent = S_OK;
  // Cleared last and under the lock, after every slot is empty, which brings back the quick path.
  g_anyFault.store(false);
}

// The text is that of the calling thread. The pointer is good until the same thread records
// another reason or clears it.
const char* ShimD3D_LastError() { return t_lastError.c_str(); }
// Only the text goes; the error count stays as it is.
void ShimD3D_ClearLastError() { t_lastError.clear(); }
uint64_t ShimD3D_ErrorCount() { return g_errorCount.load(); }

const char* ShimD3D_KindName(ShimD3DKind kind) {
  // Looked up by the enum's value, so the names must be in the order of ShimD3DKind. A new kind
  // needs its name at the same place.
  static const char* const names[SHIM_D3D_KIND_COUNT] = {
      "factory",       "adapter",       "output",        "device",         "context",
      "swap chain",    "buffer",        "texture 1D",    "texture 2D",     "texture 3D",
      "shader view",   "target view",   "depth view",    "access view",    "blend state",
      "depth state",   "raster state",  "sampler",       "input layout",   "vertex shader",
      "hull shader",   "domain shader", "geometry shader", "pixel shader", "compute shader",
      "query",         "command list"};
  return kind < SHIM_D3D_KIND_COUNT ? names[kind] : "?";
}

// A snapshot in order of publishing. destroy must take the same lock to unlink an object before
// deleting it, so none can vanish during the walk.
std::vector<ShimD3DLiveObject> ShimD3D_LiveObjects() {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  std::vector<ShimD3DLiveObject> out;
  out.reserve(r.count);
  for (Object* o = r.first; o; o = o->nextLive)
    out.push_back({o->id(), o->kind(), o->publicRefs(), o->internalRefs(), o->bytes, o->name});
  return out;
}

uint32_t ShimD3D_LiveObjectCount() {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.count;
}

uint64_t ShimD3D_VideoMemoryUsed() {
  uint64_t total = 0;
  // Adds up a snapshot, so the registry's lock is not held during the sum.
  for (const ShimD3DLiveObject& o : ShimD3D_LiveObjects()) total += o.bytes;
  return total;
}

std::string ShimD3D_DescribeLiveObjects() {
  std::string out;
  char line[256];
  for (const ShimD3DLiveObject& o : ShimD3D_LiveObjects()) {
    std::snprintf(line, sizeof(line), "%s %u %s (%u public, %u internal, %llu bytes)\n", ShimD3D_KindName(o.kind),
                  o.id, o.name.empty() ? "-" : o.name.c_str(), o.publicRefs, o.internalRefs,
                  static_cast<unsigned long long>(o.bytes));
    out += line;
  }
  return out;
}

uint32_t ShimD3D_ObjectId(const IUnknown* object) { return idOf(objectOf(object)); }

// The pointer refers into the object's own string, so it is good only while the object lives and
// its name is not set again.
const char* ShimD3D_ObjectName(const IUnknown* object) {
  const Object* o = objectOf(object);
  return o ? o->name.c_str() : "";
}

// 0 stands for null, for an object that is not a shader and for a shader without code.
uint64_t ShimD3D_ShaderHash(const ID3D11DeviceChild* shader) {
  const ShaderCore* s = shaderCoreOf(shader);
  return s && s->code ? s->code->hash : 0;
}

std::vector<uint8_t> ShimD3D_ShaderBytecode(const ID3D11DeviceChild* shader) {
  const ShaderCore* s = shaderCoreOf(shader);
  // Returns a copy, which stays valid after the shader is released.
  return s && s->code ? s->code->bytes : std::vector<uint8_t>{};
}

const char* ShimD3D_OpName(ShimD3DOp op) {
  // Indexed by the op's value, so these names must follow the order of ShimD3DOp.
  static const char* const names[SHIM_D3D_OP_COUNT] = {
      "SetShader",       "SetConstantBuffer", "SetShaderResource",  "SetSampler",       "SetUnorderedAccessView",
      "SetInputLayout",  "SetVertexBuffer",   "SetIndexBuffer",     "SetTopology",      "SetRasterizerState",
      "SetViewports",    "SetScissorRects",   "SetRenderTargets",   "SetBlendState",    "SetDepthStencilState",
      "Draw",            "Dispatch",          "ClearRenderTarget",  "ClearDepthStencil", "ClearUnorderedAccess",
      "Map",             "Unmap",             "UpdateSubresource",  "CopyResource",     "CopySubresourceRegion",
      "ResolveSubresource", "GenerateMips",   "Begin",              "End",              "ClearState",
      "Flush",           "ExecuteCommandList", "Marker"};
  return op < SHIM_D3D_OP_COUNT ? names[op] : "?";
}
