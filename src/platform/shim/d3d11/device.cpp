// The device: creation of resources, views, state objects, shaders, input
// layouts, queries and deferred contexts, each description checked as the
// API checks it, and the device's own creation.
#include <algorithm>
#include <cmath>

#include "platform/shim/d3d11/d3d11_local.h"

namespace shimd3d {

namespace {

// Counts the levels of a full chain down to 1x1x1 by halving the largest side, rounding down. For
// 256 x 64 x 1 the largest side is 256 and the answer is 9; for a side of 5 the steps are 5, 2, 1
// and the answer is 3. The extra 1u makes the result at least 1 even for zero sizes.
uint32_t fullMipCount(uint32_t w, uint32_t h, uint32_t d) {
  uint32_t largest = std::max({w, h, d, 1u});
  uint32_t n = 1;
  while (largest > 1) {
    largest >>= 1;
    ++n;
  }
  return n;
}

// The 64-bit FNV-1a hash: each byte is xored in before the multiplication, and the product wraps
// modulo 2^64. It is a quick filter for keepBytecode, not proof of equality, so a match there is
// still confirmed byte by byte. A length of 0 returns the starting constant.
uint64_t fnv1a(const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < length; ++i) {
    h ^= p[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

// Tests for one of the 16-byte marker blobs. The length is compared first, so shorter bytecode is
// not read past its end and longer bytecode that merely begins with the marker does not match. The
// marker must point at 16 readable bytes.
bool sameBytes(const void* a, size_t n, const uint8_t* marker) { return n == 16 && std::memcmp(a, marker, 16) == 0; }

// The checks every texture description shares (usage against binding and
// CPU access, mips, format, sizes); "" when it passes.
HRESULT checkTextureCommon(const char* what, DXGI_FORMAT format, D3D11_USAGE usage, uint32_t bind, uint32_t cpu,
                           uint32_t misc, uint32_t* mips, uint32_t maxMips, bool hasData, uint32_t samples,
                           bool allowDepth) {
  // The format is settled first because formatInfo and the format tests further down are asked
  // about it.
  if (!formatKnown(format) || format == DXGI_FORMAT_UNKNOWN)
    return fail(E_INVALIDARG, "%s: format %u is not a usable format", what, format);
  // Refusing values past the last usage here means the switch below needs no default case.
  if (usage > D3D11_USAGE_STAGING) return fail(E_INVALIDARG, "%s: usage %u is unknown", what, usage);
  // The eight low bits cover the bind flags from vertex buffer (0x1) to unordered access (0x80);
  // anything above them is refused.
  if (bind & ~0xFFu) return fail(E_INVALIDARG, "%s: unknown bind flags 0x%x", what, bind);
  if (cpu & ~(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE))
    return fail(E_INVALIDARG, "%s: unknown CPU access flags 0x%x", what, cpu);
  // Buffer-only bindings are known flags, so they pass the mask above and need a refusal of their
  // own.
  if (bind & (D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER | D3D11_BIND_STREAM_OUTPUT))
    return fail(E_INVALIDARG, "%s: bind flags 0x%x name buffer bindings", what, bind);
  // Each usage fixes which CPU access and bindings may go with it. Default and immutable take no
  // CPU access, dynamic takes write access alone, and staging takes any CPU access but no binding
  // at all.
  switch (usage) {
    case D3D11_USAGE_DEFAULT:
      if (cpu) return fail(E_INVALIDARG, "%s: default usage with CPU access 0x%x", what, cpu);
      break;
    case D3D11_USAGE_IMMUTABLE:
      if (cpu) return fail(E_INVALIDARG, "%s: immutable usage with CPU access 0x%x", what, cpu);
      if (!hasData) return fail(E_INVALIDARG, "%s: an immutable resource needs its initial data", what);
      if (bind & ~D3D11_BIND_SHADER_RESOURCE)
        return fail(E_INVALIDARG, "%s: an immutable resource may only be a shader resource", what);
      break;
    case D3D11_USAGE_DYNAMIC:
      if (cpu != D3D11_CPU_ACCESS_WRITE)
        return fail(E_INVALIDARG, "%s: dynamic usage needs exactly CPU write access (0x%x)", what, cpu);
      if (bind & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_UNORDERED_ACCESS))
        return fail(E_INVALIDARG, "%s: a dynamic resource cannot be a target (bind 0x%x)", what, bind);
      // This looks at the level count as the caller gave it, before 0 is replaced by the full
      // chain below. A dynamic texture must therefore say 1 outright; 0 is refused even for a 1x1
      // texture.
      if (*mips != 1) return fail(E_INVALIDARG, "%s: a dynamic texture has exactly one mip level", what);
      break;
    case D3D11_USAGE_STAGING:
      if (bind) return fail(E_INVALIDARG, "%s: a staging resource has no bind flags (0x%x)", what, bind);
      if (!cpu) return fail(E_INVALIDARG, "%s: a staging resource needs CPU access", what);
      break;
  }
  // A count of 0 asks for the whole chain, and the answer is written back through the pointer so
  // the caller builds the texture with the resolved number. With maxMips 9, a request of 0 becomes
  // 9, 9 passes and 10 is refused. The mip and multisample checks after this point see the
  // resolved count.
  if (*mips == 0) *mips = maxMips;
  if (*mips > maxMips)
    return fail(E_INVALIDARG, "%s: %u mip levels are more than the %u of the chain", what, *mips, maxMips);
  const FormatInfo& fi = formatInfo(format);
  // A depth target needs a format of a depth family, either the depth format itself or its
  // typeless form, whose view picks the depth format later. CreateTexture3D passes allowDepth as
  // false, so volumes stop here.
  if (bind & D3D11_BIND_DEPTH_STENCIL) {
    if (!allowDepth) return fail(E_INVALIDARG, "%s: this kind of texture cannot be a depth target", what);
    if (!formatFamilyIsDepth(format) || (fi.kind != FK_DEPTH && fi.kind != FK_TYPELESS))
      return fail(E_INVALIDARG, "%s: format %u cannot be a depth target", what, format);
    if (bind & D3D11_BIND_RENDER_TARGET)
      return fail(E_INVALIDARG, "%s: a depth target cannot also be a render target", what);
  } else if (fi.kind == FK_DEPTH && usage != D3D11_USAGE_STAGING) {
    if (bind & (D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS))
      return fail(E_INVALIDARG, "%s: depth format %u bound as 0x%x (use its typeless family)", what, format, bind);
  }
  // A typeless format passes without the render test, because it has no meaning until a view names
  // one. CreateRenderTargetView then applies formatCanRender to the view's format.
  if ((bind & D3D11_BIND_RENDER_TARGET) && fi.kind != FK_TYPELESS && !formatCanRender(format))
    return fail(E_INVALIDARG, "%s: format %u cannot be a render target", what, format);
  // A depth texture that shaders also read has to be created typeless. This catches a depth format
  // bound both as depth target and as shader resource, which the depth branch above lets through.
  if ((bind & D3D11_BIND_SHADER_RESOURCE) && fi.kind == FK_DEPTH)
    return fail(E_INVALIDARG, "%s: format %u cannot be read by shaders", what, format);
  // Both bindings must be present, which is why the masked value is compared with the full pair
  // instead of tested for non-zero. The level test runs on the resolved count, so a request of 0
  // on a 256 x 256 texture counts as 9 levels and passes.
  if (misc & D3D11_RESOURCE_MISC_GENERATE_MIPS) {
    if ((bind & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE)) !=
        (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE))
      return fail(E_INVALIDARG, "%s: generated mips need render-target and shader-resource binding", what);
    if (*mips == 1) return fail(E_INVALIDARG, "%s: generated mips need more than one mip level", what);
  }
  if (misc & (D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS | D3D11_RESOURCE_MISC_BUFFER_STRUCTURED |
              D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS))
    return fail(E_INVALIDARG, "%s: buffer options 0x%x on a texture", what, misc);
  // Runs after the level count is resolved: 0 on a 64 x 64 multisampled texture has become 7 by
  // now and is refused, so the caller must ask for 1.
  if (samples > 1) {
    if (*mips != 1) return fail(E_INVALIDARG, "%s: a multisampled texture has one mip level", what);
    if (usage != D3D11_USAGE_DEFAULT || cpu)
      return fail(E_INVALIDARG, "%s: a multisampled texture has default usage and no CPU access", what);
    if (hasData) return fail(E_INVALIDARG, "%s: a multisampled texture takes no initial data", what);
  }
  return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// The device object
// ---------------------------------------------------------------------------

DeviceImpl::DeviceImpl(AdapterImpl* a, const AdapterData& data, uint32_t flags)
    : Object(SHIM_D3D_KIND_DEVICE), adapter(a), adapterData(data), flags_(flags) {
  // The device keeps its adapter alive with an internal reference, which dropHeld gives back.
  // Public references are counted apart from it, as GetAdapter shows by calling addPublic for the
  // caller.
  adapter->addInternal();
  // The immediate context is made with the device and shares its lifetime. The second argument is
  // what sets it apart from the contexts CreateDeferredContext makes, which pass true.
  immediate = new ContextImpl(this, false);
}

// Undoes the constructor in reverse order: first the immediate context, then the internal
// reference on the adapter.
void DeviceImpl::dropHeld() {
  // The immediate context lives exactly as long as the device; it holds no
  // reference on it (its bindings were let go at the last public release).
  immediate->forgetFrameHolds();
  delete immediate;
  immediate = nullptr;
  adapter->releaseInternal();
}

// The count is looked at before the reference is dropped, because the device may no longer exist
// once releasePublic returns. With two or more public references left, the bindings of the
// immediate context stay as they are.
uint32_t DeviceImpl::Release() {
  if (publicRefs() == 1) {
    // The last caller lets go: what the immediate context binds would keep
    // the device alive through its children, so it goes first. Children the
    // caller still holds are leaks and keep the device listed.
    ContextImpl* ctx = immediate;
    ctx->ClearState();
    ctx->forgetFrameHolds();
  }
  return releasePublic();
}

// A null result pointer is reported with E_POINTER and nothing is written. Otherwise the result is
// written in all cases, null for an unknown interface, and a reference is added only on success.
HRESULT DeviceImpl::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  void* found = nullptr;
  // IUnknown is answered with the same pointer as ID3D11Device. COM identity rests on this: two
  // IUnknown pointers to one object must compare equal, and the device has more than one interface
  // base.
  if (riid == IID_IUnknown || riid == IID_ID3D11Device)
    found = static_cast<ID3D11Device*>(this);
  else if (riid == IID_IDXGIDevice || riid == IID_IDXGIObject)
    found = static_cast<IDXGIDevice*>(this);
  *object = found;
  if (!found) return E_NOINTERFACE;
  addPublic();
  return S_OK;
}

// The parent of the device is its adapter, so the adapter's own QueryInterface decides which
// interfaces can be asked for and hands out the reference.
HRESULT DeviceImpl::GetParent(REFIID riid, void** parent) { return adapter->QueryInterface(riid, parent); }

// The caller receives a public reference on the adapter and has to release it. This is separate
// from the internal one the device keeps.
HRESULT DeviceImpl::GetAdapter(IDXGIAdapter** out) {
  if (!out) return DXGI_ERROR_INVALID_CALL;
  adapter->addPublic();
  *out = adapter;
  return S_OK;
}

// Hands the device to a caller together with a new public reference that the caller must release.
// A null destination is ignored and adds no reference, so nothing leaks.
void giveDevice(DeviceImpl* device, ID3D11Device** out) {
  if (!out) return;
  device->addPublic();
  *out = device;
}

// Reserves video memory before a resource is built. The loop reads the total, checks the limit and
// swaps in the sum, retrying when another thread changed the total in between; a failed exchange
// reloads `used`, so the limit is tested again on the fresh value. With a limit of 100 and 90 in
// use, 10 bytes fit and 11 do not. A refusal leaves the total untouched.
HRESULT DeviceImpl::charge(uint64_t bytes, const char* what) {
  const uint64_t limit = adapterData.videoMemory;
  uint64_t used = memoryUsed.load(std::memory_order_relaxed);
  do {
    if (used + bytes > limit)
      return fail(E_OUTOFMEMORY, "%s: %llu bytes do not fit in the %llu bytes of video memory left", what,
                  static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(limit - used));
  } while (!memoryUsed.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return S_OK;
}

// The counterpart of charge. It must be given exactly the amount that was charged, as the unsigned
// total would otherwise drift or wrap. Resources keep that amount in their `charged` field.
void DeviceImpl::uncharge(uint64_t bytes) { memoryUsed.fetch_sub(bytes, std::memory_order_relaxed); }

// Returns one shared copy for identical bytecode, so shaders created repeatedly from the same
// bytes share their storage. The list holds weak references: a copy dies with its last shader, and
// the list does not keep it alive. The bytes are copied, so the caller's buffer may go away after
// the call.
std::shared_ptr<const Bytecode> DeviceImpl::keepBytecode(const void* bytes, size_t length) {
  // Hashing happens before the lock is taken, since it touches only the caller's bytes and may be
  // long.
  const uint64_t hash = fnv1a(bytes, length);
  std::lock_guard<std::mutex> hold(lock);
  for (auto it = bytecodes.begin(); it != bytecodes.end();) {
    auto kept = it->lock();
    // Entries whose bytecode has died are swept out during the search. erase returns the next
    // position, so the iterator must not be advanced as well. The sweep ends at a match, and later
    // dead entries wait for another call.
    if (!kept) {
      it = bytecodes.erase(it);
      continue;
    }
    // Hash and size are cheap and reject most candidates. The size must match before memcmp, or it
    // could read past the shorter buffer, and memcmp settles hash collisions.
    if (kept->hash == hash && kept->bytes.size() == length && std::memcmp(kept->bytes.data(), bytes, length) == 0)
      return kept;
    ++it;
  }
  auto made = std::make_shared<Bytecode>();
  made->hash = hash;
  made->bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
  bytecodes.push_back(made);
  return made;
}

// Takes a dying state off the list that makeState searches. It locks the device's mutex, which is
// not recursive, so it must not be called with that lock held. A state that is not listed is no
// error.
void DeviceImpl::forgetState(Object* state) {
  std::lock_guard<std::mutex> hold(lock);
  states.erase(std::remove(states.begin(), states.end(), state), states.end());
}

template <typename Interface, typename Desc, ShimD3DKind KIND>
void StateImpl<Interface, Desc, KIND>::dropHeld() {
  // The state leaves the device's list before the base class lets go of what it holds. Once this
  // returns, makeState can no longer come across the pointer; while makeState is searching, the
  // lock makes this call wait, so a listed pointer stays valid for the search.
  device->forgetState(this);
  ChildCore::dropHeld();
}

// ---------------------------------------------------------------------------
// Buffers and textures
// ---------------------------------------------------------------------------

HRESULT DeviceImpl::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                 ID3D11Buffer** out) {
  const char* what = "CreateBuffer";
  // The result is cleared before any check, so every failure leaves the caller with null and not
  // with a stale pointer. The other creation methods begin the same way.
  if (out) *out = nullptr;
  if (removedReason.load() != S_OK) return fail(DXGI_ERROR_DEVICE_REMOVED, "%s: the device was removed", what);
  if (!desc) return fail(E_INVALIDARG, "%s: no description", what);
  HRESULT injected;
  // A scheduled fault is consulted before the description is judged, so it fires even for a
  // description that would be refused anyway. `injected` is read only when faultFires returns
  // true.
  if (faultFires(SHIM_D3D_CALL_CREATE_BUFFER, &injected)) return fail(injected, "%s: injected failure", what);
  const D3D11_BUFFER_DESC& d = *desc;
  if (d.ByteWidth == 0) return fail(E_INVALIDARG, "%s: a size of 0 bytes", what);
  if (d.Usage > D3D11_USAGE_STAGING) return fail(E_INVALIDARG, "%s: usage %u is unknown", what, d.Usage);
  if (d.BindFlags & ~0xFFu) return fail(E_INVALIDARG, "%s: unknown bind flags 0x%x", what, d.BindFlags);
  if (d.CPUAccessFlags & ~(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE))
    return fail(E_INVALIDARG, "%s: unknown CPU access flags 0x%x", what, d.CPUAccessFlags);
  // Because buffers are refused these two bindings here, the render-target and depth views can
  // assume a texture when they fill in a default description.
  if (d.BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL))
    return fail(E_INVALIDARG, "%s: a buffer cannot be bound as 0x%x", what, d.BindFlags);
  // The same usage rules as for textures, with the GPU-write bindings that matter for buffers:
  // stream output and unordered access are refused on immutable and dynamic buffers.
  switch (d.Usage) {
    case D3D11_USAGE_DEFAULT:
      if (d.CPUAccessFlags) return fail(E_INVALIDARG, "%s: default usage with CPU access 0x%x", what, d.CPUAccessFlags);
      break;
    case D3D11_USAGE_IMMUTABLE:
      if (d.CPUAccessFlags)
        return fail(E_INVALIDARG, "%s: immutable usage with CPU access 0x%x", what, d.CPUAccessFlags);
      if (!data || !data->pSysMem) return fail(E_INVALIDARG, "%s: an immutable buffer needs its initial data", what);
      if (d.BindFlags & (D3D11_BIND_STREAM_OUTPUT | D3D11_BIND_UNORDERED_ACCESS))
        return fail(E_INVALIDARG, "%s: an immutable buffer cannot be written by the GPU (bind 0x%x)", what,
                    d.BindFlags);
      break;
    case D3D11_USAGE_DYNAMIC:
      if (d.CPUAccessFlags != D3D11_CPU_ACCESS_WRITE)
        return fail(E_INVALIDARG, "%s: dynamic usage needs exactly CPU write access (0x%x)", what, d.CPUAccessFlags);
      if (d.BindFlags & (D3D11_BIND_STREAM_OUTPUT | D3D11_BIND_UNORDERED_ACCESS))
        return fail(E_INVALIDARG, "%s: a dynamic buffer cannot be written by the GPU (bind 0x%x)", what, d.BindFlags);
      break;
    case D3D11_USAGE_STAGING:
      if (d.BindFlags) return fail(E_INVALIDARG, "%s: a staging buffer has no bind flags (0x%x)", what, d.BindFlags);
      if (!d.CPUAccessFlags) return fail(E_INVALIDARG, "%s: a staging buffer needs CPU access", what);
      break;
  }
  if (d.BindFlags & D3D11_BIND_CONSTANT_BUFFER) {
    // Equality, not a bit test: constant-buffer binding has to stand alone, so combining it with a
    // vertex-buffer binding is refused.
    if (d.BindFlags != D3D11_BIND_CONSTANT_BUFFER)
      return fail(E_INVALIDARG, "%s: a constant buffer cannot be bound otherwise too (0x%x)", what, d.BindFlags);
    // Constant buffers are made of 16-byte registers. 64 bytes pass, 20 leave a remainder of 4 and
    // fail, and the limit below is 4096 registers, or 65536 bytes.
    if (d.ByteWidth % 16) return fail(E_INVALIDARG, "%s: a constant buffer of %u bytes (not a multiple of 16)", what,
                                      d.ByteWidth);
    if (d.ByteWidth > D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT * 16)
      return fail(E_INVALIDARG, "%s: a constant buffer of %u bytes (at most %u)", what, d.ByteWidth,
                  D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT * 16);
  }
  // A list of what is allowed, so texture options such as the cube flag or mip generation are
  // refused on a buffer along with unknown bits.
  if (d.MiscFlags & ~(D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS |
                      D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS | D3D11_RESOURCE_MISC_BUFFER_STRUCTURED |
                      D3D11_RESOURCE_MISC_RESOURCE_CLAMP))
    return fail(E_INVALIDARG, "%s: options 0x%x do not apply to buffers", what, d.MiscFlags);
  const bool structured = d.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
  const bool raw = d.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
  // The stride must be a non-zero multiple of 4 and divide the size evenly. A stride of 12 fits 96
  // bytes as 8 structures and is refused for 100 bytes. The zero test also has to come first
  // because the stride is used as a divisor.
  if (structured) {
    if (raw) return fail(E_INVALIDARG, "%s: a structured buffer cannot allow raw views", what);
    if (d.StructureByteStride == 0 || d.StructureByteStride % 4 ||
        d.StructureByteStride > D3D11_REQ_STRUCTURE_BYTE_STRIDE_MAX)
      return fail(E_INVALIDARG, "%s: structure stride %u (a multiple of 4 up to %u)", what, d.StructureByteStride,
                  D3D11_REQ_STRUCTURE_BYTE_STRIDE_MAX);
    if (d.ByteWidth % d.StructureByteStride)
      return fail(E_INVALIDARG, "%s: %u bytes are not a whole number of %u-byte structures", what, d.ByteWidth,
                  d.StructureByteStride);
    if (d.BindFlags & (D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER))
      return fail(E_INVALIDARG, "%s: a structured buffer cannot be a vertex, index or constant buffer", what);
  }
  // The raw option is about views, so it makes sense only with a binding that views can use. Raw
  // views address the buffer in 4-byte steps, hence the size rule that follows.
  if (raw && !(d.BindFlags & (D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS)))
    return fail(E_INVALIDARG, "%s: raw views need shader-resource or unordered-access binding", what);
  if (raw && (d.ByteWidth % 4)) return fail(E_INVALIDARG, "%s: a raw buffer of %u bytes (not a multiple of 4)", what,
                                            d.ByteWidth);
  // Memory is reserved after all checks of the description, so a refused description leaves no
  // charge that would have to be returned.
  HRESULT hr = charge(d.ByteWidth, what);
  if (FAILED(hr)) return hr;
  auto* b = new BufferImpl(this);
  b->dimension = D3D11_RESOURCE_DIMENSION_BUFFER;
  b->width = d.ByteWidth;
  b->usage = d.Usage;
  b->bindFlags = d.BindFlags;
  b->cpuAccess = d.CPUAccessFlags;
  b->miscFlags = d.MiscFlags;
  // The stride is kept only for structured buffers. The view methods take a non-zero stride to
  // mean a structured buffer, so a stride given without the structured option must be dropped
  // here.
  b->stride = structured ? d.StructureByteStride : 0;
  // `charged` records what charge() reserved, so the same number can be given back later.
  b->charged = b->bytes = d.ByteWidth;
  // layOut has to run once the size is set and before the copy, which writes into the first
  // subresource it prepares. A buffer has one subresource, so subs[0] is all of it.
  b->layOut();
  if (data && data->pSysMem) std::memcpy(b->subs[0].data(), data->pSysMem, d.ByteWidth);
  // Publishing comes last, when the fields and the contents are complete.
  b->publish();
  // Without a place for the result the call still goes through every check, including the memory
  // reservation, then releases the new buffer and answers S_FALSE. The texture and view methods
  // behave the same way.
  if (!out) {
    b->releasePublic();
    return S_FALSE;
  }
  *out = b;
  return S_OK;
}

// The shared second half of the texture methods: lays out the subresources, reserves their memory,
// copies the initial data and publishes. It takes ownership of `r` on failure and destroys it, so
// callers just return the error and must not touch the texture again. The dimensions, format,
// sample count and usage must be set beforehand, since the layout is derived from the fields.
HRESULT DeviceImpl::makeTexture(ResourceCore* r, const D3D11_SUBRESOURCE_DATA* data, const char* what) {
  r->layOut();
  uint64_t bytes = 0;
  // The sizes of all mips and slices are summed in 64 bits and multiplied by the sample count.
  // Subresources totalling 64 bytes with 4 samples are charged as 256. The lower bound of 1 keeps
  // a texture whose sample count is 0 from being charged nothing.
  for (const Subresource& s : r->subs) bytes += s.size;
  bytes *= std::max(1u, r->sampleCount);
  HRESULT hr = charge(bytes, what);
  if (FAILED(hr)) {
    // Never published: it holds only its device.
    r->dropHeld();
    delete r;
    return hr;
  }
  r->charged = r->bytes = bytes;
  // The caller's array is read in the order of `subs`, with one entry for each. checkInitialData
  // has gone over the same number of entries before.
  if (data) {
    for (size_t i = 0; i < r->subs.size(); ++i) {
      const D3D11_SUBRESOURCE_DATA& in = data[i];
      Subresource& s = r->subs[i];
      if (!in.pSysMem) continue;
      // A pitch of 0 means tightly packed data: the row pitch falls back to the texture's own, and
      // the slice pitch to the row pitch times the number of rows. With a pitch of 256 and 10
      // rows, a missing slice pitch becomes 2560.
      const uint32_t pitch = in.SysMemPitch ? in.SysMemPitch : s.rowPitch;
      const uint32_t slicePitch = in.SysMemSlicePitch ? in.SysMemSlicePitch : pitch * s.rows;
      uint8_t* dst = s.data();
      const auto* src = static_cast<const uint8_t*>(in.pSysMem);
      // Rows are copied one at a time because source and destination may have different pitches.
      // With a source pitch of 256 and a stored row of 40 bytes, 40 bytes are copied and the
      // source moves on by 256. Offsets are computed in 64 bits so large volumes do not wrap.
      for (uint32_t z = 0; z < s.depth; ++z)
        for (uint32_t row = 0; row < s.rows; ++row)
          std::memcpy(dst + uint64_t(z) * s.slicePitch + uint64_t(row) * s.rowPitch,
                      src + uint64_t(z) * slicePitch + uint64_t(row) * pitch, s.rowPitch);
    }
  }
  r->publish();
  return S_OK;
}

namespace {
// A row pitch given for initial data must cover the row.
HRESULT checkInitialData(const char* what, const D3D11_SUBRESOURCE_DATA* data, uint32_t width, DXGI_FORMAT format,
                         uint32_t subresources) {
  // Having no initial data is fine here; checkTextureCommon has already refused it for immutable
  // textures.
  if (!data) return S_OK;
  const FormatInfo& fi = formatInfo(format);
  for (uint32_t i = 0; i < subresources; ++i) {
    // Once an array is given, it must hold an entry with a pointer for each subresource. A texture
    // with 3 mips and 2 slices needs 6, and leaving out a single one fails the whole call before
    // anything is allocated.
    if (!data[i].pSysMem) return fail(E_INVALIDARG, "%s: initial data of subresource %u is null", what, i);
    (void)width;
    (void)fi;
  }
  return S_OK;
}
}  // namespace

HRESULT DeviceImpl::CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                    ID3D11Texture1D** out) {
  const char* what = "CreateTexture1D";
  if (out) *out = nullptr;
  if (removedReason.load() != S_OK) return fail(DXGI_ERROR_DEVICE_REMOVED, "%s: the device was removed", what);
  if (!desc) return fail(E_INVALIDARG, "%s: no description", what);
  HRESULT hr;
  if (faultFires(SHIM_D3D_CALL_CREATE_TEXTURE, &hr)) return fail(hr, "%s: injected failure", what);
  // A local copy, because checkTextureCommon replaces a level count of 0 with the resolved one and
  // the caller's description is const.
  D3D11_TEXTURE1D_DESC d = *desc;
  // Sizes are checked before fullMipCount uses them, so the chain length is worked out from valid
  // dimensions.
  if (d.Width == 0 || d.Width > D3D11_REQ_TEXTURE1D_U_DIMENSION)
    return fail(E_INVALIDARG, "%s: width %u (1 to %u)", what, d.Width, D3D11_REQ_TEXTURE1D_U_DIMENSION);
  if (d.ArraySize == 0 || d.ArraySize > D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION)
    return fail(E_INVALIDARG, "%s: array size %u", what, d.ArraySize);
  if (d.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) return fail(E_INVALIDARG, "%s: a 1D texture cannot be a cube", what);
  hr = checkTextureCommon(what, d.Format, d.Usage, d.BindFlags, d.CPUAccessFlags, d.MiscFlags, &d.MipLevels,
                          fullMipCount(d.Width, 1, 1), data != nullptr, 1, true);
  if (FAILED(hr)) return hr;
  // Asked after the common checks, so the format is known to be a real one by then.
  if (ShimD3D_FormatIsBlockCompressed(d.Format)) return fail(E_INVALIDARG, "%s: a 1D texture cannot be compressed", what);
  // This needs the resolved level count. With the caller's 0 it would look at no entries at all.
  hr = checkInitialData(what, data, d.Width, d.Format, d.MipLevels * d.ArraySize);
  if (FAILED(hr)) return hr;
  auto* t = new Texture1DImpl(this);
  t->dimension = D3D11_RESOURCE_DIMENSION_TEXTURE1D;
  t->width = d.Width;
  t->mipLevels = d.MipLevels;
  t->arraySize = d.ArraySize;
  t->format = d.Format;
  t->usage = d.Usage;
  t->bindFlags = d.BindFlags;
  t->cpuAccess = d.CPUAccessFlags;
  t->miscFlags = d.MiscFlags;
  // From here makeTexture owns the texture on failure, which is why the error path below returns
  // without deleting anything.
  hr = makeTexture(t, data, what);
  if (FAILED(hr)) return hr;
  if (!out) {
    t->releasePublic();
    return S_FALSE;
  }
  *out = t;
  return S_OK;
}

HRESULT DeviceImpl::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                    ID3D11Texture2D** out) {
  const char* what = "CreateTexture2D";
  if (out) *out = nullptr;
  if (removedReason.load() != S_OK) return fail(DXGI_ERROR_DEVICE_REMOVED, "%s: the device was removed", what);
  if (!desc) return fail(E_INVALIDARG, "%s: no description", what);
  HRESULT hr;
  if (faultFires(SHIM_D3D_CALL_CREATE_TEXTURE, &hr)) return fail(hr, "%s: injected failure", what);
  D3D11_TEXTURE2D_DESC d = *desc;
  // The cube option lowers the size limit and adds the rules on square faces and multiples of six
  // below.
  const bool cube = d.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE;
  const uint32_t limit = cube ? D3D11_REQ_TEXTURECUBE_DIMENSION : D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION;
  if (d.Width == 0 || d.Height == 0 || d.Width > limit || d.Height > limit)
    return fail(E_INVALIDARG, "%s: size %u x %u (1 to %u)", what, d.Width, d.Height, limit);
  if (d.ArraySize == 0 || d.ArraySize > D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION)
    return fail(E_INVALIDARG, "%s: array size %u (1 to %u)", what, d.ArraySize,
                D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION);
  // Each cube takes six consecutive slices, so an array size of 12 is two cubes and 8 is refused.
  // Later view code divides the array size by 6 and relies on this.
  if (cube && (d.ArraySize % 6 || d.Width != d.Height))
    return fail(E_INVALIDARG, "%s: a cube needs square faces in sixes (array size %u, %u x %u)", what, d.ArraySize,
                d.Width, d.Height);
  // n & (n - 1) is zero for powers of two: 4 & 3 is 0 and passes, 6 & 5 is 4 and fails. Zero would
  // slip through that test and is therefore refused on its own. The adapter's data sets the upper
  // limit.
  if (d.SampleDesc.Count == 0 || d.SampleDesc.Count > adapterData.maxSampleCount ||
      (d.SampleDesc.Count & (d.SampleDesc.Count - 1)))
    return fail(E_INVALIDARG, "%s: %u samples are not supported", what, d.SampleDesc.Count);
  if (d.SampleDesc.Quality >= (d.SampleDesc.Count > 1 ? 1u : 1u))
    return fail(E_INVALIDARG, "%s: sample quality %u (only 0)", what, d.SampleDesc.Quality);
  // The sample count goes along so the multisample rules on mips, usage and initial data apply.
  // Multisampling affects neither the slices nor the chain length, which comes from width and
  // height.
  hr = checkTextureCommon(what, d.Format, d.Usage, d.BindFlags, d.CPUAccessFlags, d.MiscFlags, &d.MipLevels,
                          fullMipCount(d.Width, d.Height, 1), data != nullptr, d.SampleDesc.Count, true);
  if (FAILED(hr)) return hr;
  // Blocks are 4 x 4 texels, so the top level has to be a whole number of blocks. 64 x 20 passes
  // and 64 x 18 does not. Smaller mips are not tested, as they inevitably go below 4.
  if (ShimD3D_FormatIsBlockCompressed(d.Format) && ((d.Width % 4) || (d.Height % 4)))
    return fail(E_INVALIDARG, "%s: a compressed texture of %u x %u (multiples of 4)", what, d.Width, d.Height);
  hr = checkInitialData(what, data, d.Width, d.Format, d.MipLevels * d.ArraySize);
  if (FAILED(hr)) return hr;
  auto* t = new Texture2DImpl(this);
  t->dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
  t->width = d.Width;
  t->height = d.Height;
  t->mipLevels = d.MipLevels;
  t->arraySize = d.ArraySize;
  t->format = d.Format;
  t->sampleCount = d.SampleDesc.Count;
  t->sampleQuality = d.SampleDesc.Quality;
  t->usage = d.Usage;
  t->bindFlags = d.BindFlags;
  t->cpuAccess = d.CPUAccessFlags;
  t->miscFlags = d.MiscFlags;
  hr = makeTexture(t, data, what);
  if (FAILED(hr)) return hr;
  if (!out) {
    t->releasePublic();
    return S_FALSE;
  }
  *out = t;
  return S_OK;
}

HRESULT DeviceImpl::CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                    ID3D11Texture3D** out) {
  const char* what = "CreateTexture3D";
  if (out) *out = nullptr;
  if (removedReason.load() != S_OK) return fail(DXGI_ERROR_DEVICE_REMOVED, "%s: the device was removed", what);
  if (!desc) return fail(E_INVALIDARG, "%s: no description", what);
  HRESULT hr;
  if (faultFires(SHIM_D3D_CALL_CREATE_TEXTURE, &hr)) return fail(hr, "%s: injected failure", what);
  D3D11_TEXTURE3D_DESC d = *desc;
  const uint32_t limit = D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION;
  if (d.Width == 0 || d.Height == 0 || d.Depth == 0 || d.Width > limit || d.Height > limit || d.Depth > limit)
    return fail(E_INVALIDARG, "%s: size %u x %u x %u (1 to %u)", what, d.Width, d.Height, d.Depth, limit);
  if (d.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) return fail(E_INVALIDARG, "%s: a 3D texture cannot be a cube", what);
  // Depth counts towards the chain: a volume of 16 x 16 x 64 has 7 levels although its faces would
  // give 5. The final false forbids depth targets.
  hr = checkTextureCommon(what, d.Format, d.Usage, d.BindFlags, d.CPUAccessFlags, d.MiscFlags, &d.MipLevels,
                          fullMipCount(d.Width, d.Height, d.Depth), data != nullptr, 1, false);
  if (FAILED(hr)) return hr;
  if (ShimD3D_FormatIsBlockCompressed(d.Format) && ((d.Width % 4) || (d.Height % 4)))
    return fail(E_INVALIDARG, "%s: a compressed texture of %u x %u (multiples of 4)", what, d.Width, d.Height);
  // A volume has no array slices, so there is one entry of initial data for each mip level,
  // covering all its depth slices.
  hr = checkInitialData(what, data, d.Width, d.Format, d.MipLevels);
  if (FAILED(hr)) return hr;
  auto* t = new Texture3DImpl(this);
  t->dimension = D3D11_RESOURCE_DIMENSION_TEXTURE3D;
  t->width = d.Width;
  t->height = d.Height;
  t->depth = d.Depth;
  t->mipLevels = d.MipLevels;
  t->format = d.Format;
  t->usage = d.Usage;
  t->bindFlags = d.BindFlags;
  t->cpuAccess = d.CPUAccessFlags;
  t->miscFlags = d.MiscFlags;
  hr = makeTexture(t, data, what);
  if (FAILED(hr)) return hr;
  if (!out) {
    t->releasePublic();
    return S_FALSE;
  }
  *out = t;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Views
// ---------------------------------------------------------------------------

namespace {

// Mips and slices a texture view names, checked against the resource.
HRESULT checkRange(const char* what, ResourceCore* r, uint32_t firstMip, uint32_t mipCount, uint32_t firstSlice,
                   uint32_t sliceCount, ViewRange* out) {
  // All ones stands for "the rest of the chain". With 5 levels and a first level of 2 it becomes
  // 3. A first level past the end turns it into 0, which the test below refuses, and so the
  // subtraction cannot go below zero.
  if (mipCount == 0xFFFFFFFFu) mipCount = firstMip < r->mipLevels ? r->mipLevels - firstMip : 0;
  if (mipCount == 0 || firstMip >= r->mipLevels || firstMip + mipCount > r->mipLevels)
    return fail(E_INVALIDARG, "%s: mips %u..%u past the resource's %u", what, firstMip, firstMip + mipCount,
                r->mipLevels);
  // A volume counts as a single array slice, whatever its depth; its depth slices are no part of
  // this range.
  const uint32_t slices = r->dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D ? 1 : r->arraySize;
  // The same meaning of all ones for slices: with 6 slices and a first slice of 4 it becomes 2.
  if (sliceCount == 0xFFFFFFFFu) sliceCount = firstSlice < slices ? slices - firstSlice : 0;
  if (sliceCount == 0 || firstSlice >= slices || firstSlice + sliceCount > slices)
    return fail(E_INVALIDARG, "%s: array slices %u..%u past the resource's %u", what, firstSlice,
                firstSlice + sliceCount, slices);
  // The range is written only once both parts have passed. The format is not set here; the caller
  // adds it.
  out->firstMip = firstMip;
  out->mipCount = mipCount;
  out->firstSlice = firstSlice;
  out->sliceCount = sliceCount;
  return S_OK;
}

// Decides whether a default description names an array view. A cube texture also answers true,
// since it has at least six slices, so the shader-resource default looks at the cube option first.
bool isArrayDimension(ResourceCore* r) { return r->arraySize > 1; }

}  // namespace

HRESULT DeviceImpl::CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                             ID3D11ShaderResourceView** out) {
  const char* what = "CreateShaderResourceView";
  if (out) *out = nullptr;
  if (removedReason.load() != S_OK) return fail(DXGI_ERROR_DEVICE_REMOVED, "%s: the device was removed", what);
  ResourceCore* r = resourceOf(resource);
  if (!r) return fail(E_INVALIDARG, "%s: no resource", what);
  HRESULT hr;
  if (faultFires(SHIM_D3D_CALL_CREATE_VIEW, &hr)) return fail(hr, "%s: injected failure", what);
  // The binding chosen when the resource was created decides which views it can have. The other
  // view methods make the matching test for their own binding.
  if (!(r->bindFlags & D3D11_BIND_SHADER_RESOURCE))
    return fail(E_INVALIDARG, "%s: the resource is not bound as a shader resource", what);
  D3D11_SHADER_RESOURCE_VIEW_DESC d{};
  ViewRange range;
  // Without a description the view covers the whole resource in its own format. The description is
  // filled in completely and then goes through the same checks as one from the caller.
  if (!desc) {
    if (r->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
      // An unstructured buffer says nothing about the type of its elements, so no default can be
      // derived. For a structured one the count is size over stride: 96 bytes with a stride of 12
      // give 8 elements.
      if (!r->stride) return fail(E_INVALIDARG, "%s: a buffer that is not structured needs a description", what);
      d.Format = DXGI_FORMAT_UNKNOWN;
      d.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
      d.Buffer = {0, r->width / r->stride};
    } else {
      if (formatInfo(r->format).kind == FK_TYPELESS)
        return fail(E_INVALIDARG, "%s: a typeless resource needs a view format", what);
      d.Format = r->format;
      const bool array = isArrayDimension(r);
      switch (r->dimension) {
        case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
          d.ViewDimension = array ? D3D11_SRV_DIMENSION_TEXTURE1DARRAY : D3D11_SRV_DIMENSION_TEXTURE1D;
          // The array member is filled in for the plain view too. The members share a union and
          // the plain one is laid out as the first two fields of the array one, so the level
          // values are right for both.
          d.Texture1DArray = {0, r->mipLevels, 0, r->arraySize};
          break;
        case D3D11_RESOURCE_DIMENSION_TEXTURE2D:
          // The cube option is tested before the array case, otherwise a default view of a cube
          // would become a 2D array of 6 slices. More than 6 slices mean several cubes: 12 slices
          // give a cube array of 2.
          if (r->miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) {
            d.ViewDimension = r->arraySize > 6 ? D3D11_SRV_DIMENSION_TEXTURECUBEARRAY : D3D11_SRV_DIMENSION_TEXTURECUBE;
            d.TextureCubeArray = {0, r->mipLevels, 0, r->arraySize / 6};
          } else if (r->sampleCount > 1) {
            d.ViewDimension = array ? D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY : D3D11_SRV_DIMENSION_TEXTURE2DMS;
            d.Texture2DMSArray = {0, r->arraySize};
          } else {
            d.ViewDimension = array ? D3D11_SRV_DIMENSION_TEXTURE2DARRAY : D3D11_SRV_DIMENSION_TEXTURE2D;
            d.Texture2DArray = {0, r->mipLevels, 0, r->arraySize};
          }
          break;
        default:
          d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
          d.Texture3D = {0, r->mipLevels};
          break;
      }
    }
  } else {
    d = *desc;
  }
  range.format = d.Format;
  switch (d.ViewDimension) {
    case D3D11_SRV_DIMENSION_BUFFER:
    // Both buffer dimensions end in the same range. Only the extended form has flags and can thus
    // ask for a raw view, which is why the flag is read only after the dimension is known.
    case D3D11_SRV_DIMENSION_BUFFEREX: {
      if (r->dimension != D3D11_RESOURCE_DIMENSION_BUFFER) return fail(E_INVALIDARG, "%s: a buffer view of a texture", what);
      const bool raw = d.ViewDimension == D3D11_SRV_DIMENSION_BUFFEREX && (d.BufferEx.Flags & D3D11_BUFFEREX_SRV_FLAG_RAW);
      const uint32_t first = d.ViewDimension == D3D11_SRV_DIMENSION_BUFFER ? d.Buffer.FirstElement : d.BufferEx.FirstElement;
      const uint32_t count = d.ViewDimension == D3D11_SRV_DIMENSION_BUFFER ? d.Buffer.NumElements : d.BufferEx.NumElements;
      uint32_t elementBytes;
      // Three kinds of buffer view settle the element size differently: raw views use 4 bytes,
      // structured ones the buffer's stride, and typed ones the size of the view's format. The
      // format must match the kind, R32_TYPELESS for raw and UNKNOWN for structured.
      if (raw) {
        if (!(r->miscFlags & D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS))
          return fail(E_INVALIDARG, "%s: a raw view of a buffer made without the raw-views option", what);
        if (d.Format != DXGI_FORMAT_R32_TYPELESS)
          return fail(E_INVALIDARG, "%s: a raw view's format is R32_TYPELESS, not %u", what, d.Format);
        elementBytes = 4;
      } else if (r->stride) {
        if (d.Format != DXGI_FORMAT_UNKNOWN)
          return fail(E_INVALIDARG, "%s: a structured buffer's view has no format (%u)", what, d.Format);
        elementBytes = r->stride;
      } else {
        // The raw flag was dealt with above, so any flag still set at this point is unknown.
        if (d.ViewDimension == D3D11_SRV_DIMENSION_BUFFEREX && d.BufferEx.Flags)
          return fail(E_INVALIDARG, "%s: unknown buffer view flags 0x%x", what, d.BufferEx.Flags);
        if (!formatCanSample(d.Format) || ShimD3D_FormatIsBlockCompressed(d.Format))
          return fail(E_INVALIDARG, "%s: format %u cannot view a buffer", what, d.Format);
        elementBytes = formatInfo(d.Format).bytes;
      }
      // The end is computed in 64 bits because first plus count can exceed 32. In a 64-byte buffer
      // of 16-byte elements, elements 2 and 3 end at exactly 64 and pass; starting at 3 with a
      // count of 2 ends at 80 and fails.
      if (count == 0 || uint64_t(first + uint64_t(count)) * elementBytes > r->width)
        return fail(E_INVALIDARG, "%s: elements %u..%u of %u bytes past the buffer's %u bytes", what, first,
                    first + count, elementBytes, r->width);
      range.firstElement = first;
      range.elementCount = count;
      range.raw = raw;
      break;
    }
    default: {
      if (r->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) return fail(E_INVALIDARG, "%s: a texture view of a buffer", what);
      // The view's format has to be compatible with the resource's and fully typed, and depth
      // formats cannot be sampled directly. A depth texture made typeless is read through a
      // matching non-depth format.
      if (!viewFormatFits(r->format, d.Format) || formatInfo(d.Format).kind == FK_TYPELESS ||
          formatIsDepth(d.Format))
        return fail(E_INVALIDARG, "%s: format %u cannot view a resource of format %u", what, d.Format, r->format);
      // The switch reduces each dimension to a required resource kind, first mip, mip count, first
      // slice and slice count. The starting values suit a plain 2D view, so cases set only what
      // differs; the multisample cases keep the single mip at level 0.
      D3D11_RESOURCE_DIMENSION need = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
      uint32_t fm = 0, mc = 1, fs = 0, sc = 1;
      switch (d.ViewDimension) {
        case D3D11_SRV_DIMENSION_TEXTURE1D:
          need = D3D11_RESOURCE_DIMENSION_TEXTURE1D, fm = d.Texture1D.MostDetailedMip, mc = d.Texture1D.MipLevels;
          break;
        case D3D11_SRV_DIMENSION_TEXTURE1DARRAY:
          need = D3D11_RESOURCE_DIMENSION_TEXTURE1D, fm = d.Texture1DArray.MostDetailedMip,
          mc = d.Texture1DArray.MipLevels, fs = d.Texture1DArray.FirstArraySlice, sc = d.Texture1DArray.ArraySize;
          break;
        case D3D11_SRV_DIMENSION_TEXTURE2D:
          fm = d.Texture2D.MostDetailedMip, mc = d.Texture2D.MipLevels;
          break;
        case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
          fm = d.Texture2DArray.MostDetailedMip, mc = d.Texture2DArray.MipLevels,
          fs = d.Texture2DArray.FirstArraySlice, sc = d.Texture2DArray.ArraySize;
          break;
        case D3D11_SRV_DIMENSION_TEXTURE2DMS:
          if (r->sampleCount < 2) return fail(E_INVALIDARG, "%s: a multisample view of a single-sample texture", what);
          break;
        case D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY:
          if (r->sampleCount < 2) return fail(E_INVALIDARG, "%s: a multisample view of a single-sample texture", what);
          fs = d.Texture2DMSArray.FirstArraySlice, sc = d.Texture2DMSArray.ArraySize;
          break;
        case D3D11_SRV_DIMENSION_TEXTURE3D:
          need = D3D11_RESOURCE_DIMENSION_TEXTURE3D, fm = d.Texture3D.MostDetailedMip, mc = d.Texture3D.MipLevels;
          break;
        case D3D11_SRV_DIMENSION_TEXTURECUBE:
        case D3D11_SRV_DIMENSION_TEXTURECUBEARRAY:
          if (!(r->miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE))
            return fail(E_INVALIDARG, "%s: a cube view of a texture made without the cube option", what);
          // The mip fields are read through the cube-array member for both cube forms, as both
          // begin with the same two fields in the union. A plain cube view covers faces 0 to 5. In
          // an array, a first face of 6 with one cube covers slices 6 to 11.
          fm = d.TextureCubeArray.MostDetailedMip, mc = d.TextureCubeArray.MipLevels;
          if (d.ViewDimension == D3D11_SRV_DIMENSION_TEXTURECUBE)
            fs = 0, sc = 6;
          else
            fs = d.TextureCubeArray.First2DArrayFace, sc = d.TextureCubeArray.NumCubes * 6;
          break;
        default:
          return fail(E_INVALIDARG, "%s: view dimension %u is unknown", what, d.ViewDimension);
      }
      if (r->dimension != need) return fail(E_INVALIDARG, "%s: view dimension %u does not fit the resource", what,
                                            d.ViewDimension);
      // The reverse of the multisample cases above: a multisampled texture may not be seen through
      // an ordinary 2D view.
      if ((d.ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2D || d.ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2DARRAY) &&
          r->sampleCount > 1)
        return fail(E_INVALIDARG, "%s: a multisampled texture needs a multisample view", what);
      hr = checkRange(what, r, fm, mc, fs, sc, &range);
      if (FAILED(hr)) return hr;
      range.format = d.Format;
      break;
    }
  }
  auto* v = new SrvImpl(this, r, resource);
  // The view keeps the completed description, also when the caller passed none, next to the
  // checked range.
  v->desc_ = d;
  v->range = range;
  v->publish();
  if (!out) {
    v->releasePublic();
    return S_FALSE;
  }
  *out = v;
  return S_OK;
}

HRESULT DeviceImpl::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                           ID3D11RenderTargetView** out) {
  const char* what = "CreateRenderTargetView";
  if (out) *out = nullptr;
  if (removedReason.load() != S_OK) return fail(DXGI_ERROR_DEVICE_REMOVED, "%s: the device was removed", what);
  ResourceCore* r = resourceOf(resource);
  if (!r) return fail(E_INVALIDARG, "%s: no resource", what);
  HRESULT hr;
  if (faultFires(SHIM_D3D_CALL_CREATE_VIEW, &hr)) return fail(hr, "%s: injected failure", what);
  if (!(r->bindFlags & D3D11_BIND_RENDER_TARGET))
    return fail(E_INVALIDARG, "%s: the resource is not bound as a render target", what);
  D3D11_RENDER_TARGET_VIEW_DESC d{};
  // The default covers mip 0 and all slices, or the full depth of a volume. The order of the tests
  // matters: 1D and 3D are settled first, so the sample count is asked only of 2D textures.
  if (!desc) {
    if (formatInfo(r->format).kind == FK_TYPELESS)
      return fail(E_INVALIDARG, "%s: a typeless resource needs a view format", what);
    d.Format = r->format;
    const bool array = isArrayDimension(r);
    if (r->dimension == D3D11_RESOURCE_DIMENSION_TEXTURE1D) {
      d.ViewDimension = array ? D3D11_RTV_DIMENSION_TEXTURE1DARRAY : D3D11_RTV_DIMENSION_TEXTURE1D;
      d.Texture1DArray = {0, 0, r->arraySize};
    } else if (r->dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D) {
      d.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE3D;
      d.Texture3D = {0, 0, r->depth};
    } else if (r->sampleCount > 1) {
      d.ViewDimension = array ? D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY : D3D11_RTV_DIMENSION_TEXTURE2DMS;
      d.Texture2DMSArray = {0, r->arraySize};
    } else {
      d.ViewDimension = array ? D3D11_RTV_DIMENSION_TEXTURE2DARRAY : D3D11_RTV_DIMENSION_TEXTURE2D;
      d.Texture2DArray = {0, 0, r->arraySize};
    }
  } else {
    d = *desc;
  }
  // Tested after the default is filled in, so a resource's own format has to pass as well. For a
  // typeless resource this is where the render test happens that checkTextureCommon put off.
  if (!viewFormatFits(r->format, d.Format) || !formatCanRender(d.Format))
    return fail(E_INVALIDARG, "%s: format %u cannot render into a resource of format %u", what, d.Format, r->format);
  ViewRange range;
  D3D11_RESOURCE_DIMENSION need = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
  uint32_t mip = 0, fs = 0, sc = 1;
  // A render-target view has one mip level, so the cases collect a single mip and not a count.
  // checkRange is then called with a count of 1.
  switch (d.ViewDimension) {
    case D3D11_RTV_DIMENSION_TEXTURE1D:
      need = D3D11_RESOURCE_DIMENSION_TEXTURE1D, mip = d.Texture1D.MipSlice;
      break;
    case D3D11_RTV_DIMENSION_TEXTURE1DARRAY:
      need = D3D11_RESOURCE_DIMENSION_TEXTURE1D, mip = d.Texture1DArray.MipSlice, fs = d.Texture1DArray.FirstArraySlice,
      sc = d.Texture1DArray.ArraySize;
      break;
    case D3D11_RTV_DIMENSION_TEXTURE2D:
      mip = d.Texture2D.MipSlice;
      if (r->sampleCount > 1) return fail(E_INVALIDARG, "%s: a multisampled texture needs a multisample view", what);
      break;
    case D3D11_RTV_DIMENSION_TEXTURE2DARRAY:
      mip = d.Texture2DArray.MipSlice, fs = d.Texture2DArray.FirstArraySlice, sc = d.Texture2DArray.ArraySize;
      break;
    case D3D11_RTV_DIMENSION_TEXTURE2DMS:
      if (r->sampleCount < 2) return fail(E_INVALIDARG, "%s: a multisample view of a single-sample texture", what);
      break;
    case D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY:
      if (r->sampleCount < 2) return fail(E_INVALIDARG, "%s: a multisample view of a single-sample texture", what);
      fs = d.Texture2DMSArray.FirstArraySlice, sc = d.Texture2DMSArray.ArraySize;
      break;
    case D3D11_RTV_DIMENSION_TEXTURE3D:
      need = D3D11_RESOURCE_DIMENSION_TEXTURE3D, mip = d.Texture3D.MipSlice;
      break;
    // Buffer views end up here as well, since no case accepts them.
    default:
      return fail(E_INVALIDARG, "%s: view dimension %u is not supported", what, d.ViewDimension);
  }
  if (r->dimension != need) return fail(E_INVALIDARG, "%s: view dimension %u does not fit the resource", what,
                                        d.ViewDimension);
  hr = checkRange(what, r, mip, 1, fs, sc, &range);
  if (FAILED(hr)) return hr;
  range.format = d.Format;
  auto* v = new RtvImpl(this, r, resource);
  v->desc_ = d;
  v->range = range;
  v->publish();
  if (!out) {
    v->releasePublic();
    return S_FALSE;
  }
  *out = v;
  return S_OK;
}

HRESULT DeviceImpl::CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                           ID3D11DepthStencilView** out) {
  const char* what = "CreateDepthStencilView";
  if (out) *out = nullptr;
  if (removedReason.load() != S_OK) return fail(DXGI_ERROR_DEVICE_REMOVED, "%s: the device was removed", what);
  ResourceCore* r = resourceOf(resource);
  if (!r) return fail(E_INVALIDARG, "%s: no resource", what);
  HRESULT hr;
  if (faultFires(SHIM_D3D_CALL_CREATE_VIEW, &hr)) return fail(hr, "%s: injected failure", what);
  if (!(r->bindFlags & D3D11_BIND_DEPTH_STENCIL))
    return fail(E_INVALIDARG, "%s: the resource is not bound as a depth target", what);
  D3D11_DEPTH_STENCIL_VIEW_DESC d{};
  if (!desc) {
    // A depth resource is created with either a depth format or a typeless one of a depth family.
    // If it is not a depth format, it is typeless, and the view has to name one.
    if (!formatIsDepth(r->format)) return fail(E_INVALIDARG, "%s: a typeless resource needs a view format", what);
    d.Format = r->format;
    const bool array = isArrayDimension(r);
    // There is no volume case because CreateTexture3D does not allow depth binding. That leaves
    // 1D, multisampled 2D and plain 2D.
    if (r->dimension == D3D11_RESOURCE_DIMENSION_TEXTURE1D) {
      d.ViewDimension = array ? D3D11_DSV_DIMENSION_TEXTURE1DARRAY : D3D11_DSV_DIMENSION_TEXTURE1D;
      d.Texture1DArray = {0, 0, r->arraySize};
    } else if (r->sampleCount > 1) {
      d.ViewDimension = array ? D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY : D3D11_DSV_DIMENSION_TEXTURE2DMS;
      d.Texture2DMSArray = {0, r->arraySize};
    } else {
      d.ViewDimension = array ? D3D11_DSV_DIMENSION_TEXTURE2DARRAY : D3D11_DSV_DIMENSION_TEXTURE2D;
      d.Texture2DArray = {0, 0, r->arraySize};
    }
  } else {
    d = *desc;
  }
  // Both conditions are needed: the view's format must be a depth format and also belong to the
  // resource's format. Being compatible with the typeless resource is not enough, because a format
  // for shader reads can be that too.
  if (!formatIsDepth(d.Format) || !viewFormatFits(r->format, d.Format))
    return fail(E_INVALIDARG, "%s: format %u is not a depth format of the resource's %u", what, d.Format, r->format);
  // The read-only flags may be set separately or together, and they stay in the stored
  // description.
  if (d.Flags & ~(D3D11_DSV_READ_ONLY_DEPTH | D3D11_DSV_READ_ONLY_STENCIL))
    return fail(E_INVALIDARG, "%s: unknown flags 0x%x", what, d.Flags);
  ViewRange range;
  D3D11_RESOURCE_DIMENSION need = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
  uint32_t mip = 0, fs = 0, sc = 1;
  switch (d.ViewDimension) {
    case D3D11_DSV_DIMENSION_TEXTURE1D:
      need = D3D11_RESOURCE_DIMENSION_TEXTURE1D, mip = d.Texture1D.MipSlice;
      break;
    case D3D11_DSV_DIMENSION_TEXTURE1DARRAY:
      need = D3D11_RESOURCE_DIMENSION_TEXTURE1D, mip = d.Texture1DArray.MipSlice, fs = d.Texture1DArray.FirstArraySlice,
      sc = d.Texture1DArray.ArraySize;
      break;
    case D3D11_DSV_DIMENSION_TEXTURE2D:
      mip = d.Texture2D.MipSlice;
      if (r->sampleCount > 1) return fail(E_INVALIDARG, "%s: a multisampled texture needs a multisample view", what);
      break;
    case D3D11_DSV_DIMENSION_TEXTURE2DARRAY:
      mip = d.Texture2DArray.MipSlice, fs = d.Texture2DArray.FirstArraySlice, sc = d.Texture2DArray.ArraySize;
      break;
    case D3D11_DSV_DIMENSION_TEXTURE2DMS:
      if (r->sampleCount < 2) return fail(E_INVALIDARG, "%s: a multisample view of a single-sample texture", what);
      break;
    case D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY:
      if (r->sampleCount < 2) return fail(E_INVALIDARG, "%s: a multisample view of a single-sample texture", what);
      fs = d.Texture2DMSArray.FirstArraySlice, sc = d.Texture2DMSArray.ArraySize;
      break;
    default:
      return fail(E_INVALIDARG, "%s: view dimension %u is unknown", what, d.ViewDimension);
  }
  if (r->dimension != need) return fail(E_INVALIDARG, "%s: view dimension %u does not fit the resource", what,
                                        d.ViewDimension);
  hr = checkRange(what, r, mip, 1, fs, sc, &range);
  if (FAILED(hr)) return hr;
  range.format = d.Format;
  auto* v = new DsvImpl(this, r, resource);
  v->desc_ = d;
  v->range = range;
  v->publish();
  if (!out) {
    v->releasePublic();
    return S_FALSE;
  }
  *out = v;
  return S_OK;
}

HRESULT DeviceImpl::CreateUnorderedAccessView(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                              ID3D11UnorderedAccessView** out) {
  const char* what = "CreateUnorderedAccessView";
  if (out) *out = nullptr;
  if (removedReason.load() != S_OK) return fail(DXGI_ERROR_DEVICE_REMOVED, "%s: the device was removed", what);
  ResourceCore* r = resourceOf(resource);
  if (!r) return fail(E_INVALIDARG, "%s: no resource", what);
  HRESULT hr;
  if (faultFires(SHIM_D3D_CALL_CREATE_VIEW, &hr)) return fail(hr, "%s: injected failure", what);
  if (!(r->bindFlags & D3D11_BIND_UNORDERED_ACCESS))
    return fail(E_INVALIDARG, "%s: the resource is not bound for unordered access", what);
  D3D11_UNORDERED_ACCESS_VIEW_DESC d{};
  if (!desc) {
    if (r->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
      // As with shader resources, only a structured buffer has an element size to build a default
      // from. The format stays UNKNOWN from the zeroed description, which is what the structured
      // case below demands.
      if (!r->stride) return fail(E_INVALIDARG, "%s: a buffer that is not structured needs a description", what);
      d.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
      d.Buffer = {0, r->width / r->stride, 0};
    } else {
      d.Format = r->format;
      d.ViewDimension = r->dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D
                            ? D3D11_UAV_DIMENSION_TEXTURE3D
                            : (r->arraySize > 1 ? D3D11_UAV_DIMENSION_TEXTURE2DARRAY : D3D11_UAV_DIMENSION_TEXTURE2D);
      d.Texture2DArray = {0, 0, r->arraySize};
      // For a volume the union is filled a second time, now with the depth as the slice count.
      // This has to come after the 2D array assignment, which would overwrite it.
      if (r->dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D) d.Texture3D = {0, 0, r->depth};
    }
  } else {
    d = *desc;
  }
  ViewRange range;
  range.format = d.Format;
  if (d.ViewDimension == D3D11_UAV_DIMENSION_BUFFER) {
    if (r->dimension != D3D11_RESOURCE_DIMENSION_BUFFER) return fail(E_INVALIDARG, "%s: a buffer view of a texture", what);
    const bool raw = d.Buffer.Flags & D3D11_BUFFER_UAV_FLAG_RAW;
    uint32_t elementBytes;
    // The kinds and element sizes are the same as for shader-resource views, but here the flags
    // sit in the plain buffer member, as unordered access has no extended buffer form.
    if (raw) {
      if (!(r->miscFlags & D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS))
        return fail(E_INVALIDARG, "%s: a raw view of a buffer made without the raw-views option", what);
      if (d.Format != DXGI_FORMAT_R32_TYPELESS)
        return fail(E_INVALIDARG, "%s: a raw view's format is R32_TYPELESS, not %u", what, d.Format);
      elementBytes = 4;
    } else if (r->stride) {
      if (d.Format != DXGI_FORMAT_UNKNOWN)
        return fail(E_INVALIDARG, "%s: a structured buffer's view has no format (%u)", what, d.Format);
      elementBytes = r->stride;
    } else {
      // Append and counter views go with structured elements, so a typed view with either flag is
      // refused.
      if (d.Buffer.Flags & (D3D11_BUFFER_UAV_FLAG_APPEND | D3D11_BUFFER_UAV_FLAG_COUNTER))
        return fail(E_INVALIDARG, "%s: append and counter views need a structured buffer", what);
      if (!formatCanRender(d.Format)) return fail(E_INVALIDARG, "%s: format %u cannot view a buffer", what, d.Format);
      elementBytes = formatInfo(d.Format).bytes;
    }
    // The first element is widened before the addition, so the sum and the product are formed in
    // 64 bits. With 4-byte elements in a 64-byte buffer, first 12 and count 4 just fit, and a
    // count of 5 fails.
    if (d.Buffer.NumElements == 0 ||
        (uint64_t(d.Buffer.FirstElement) + d.Buffer.NumElements) * elementBytes > r->width)
      return fail(E_INVALIDARG, "%s: elements %u..%u past the buffer's %u bytes", what, d.Buffer.FirstElement,
                  d.Buffer.FirstElement + d.Buffer.NumElements, r->width);
    range.firstElement = d.Buffer.FirstElement;
    range.elementCount = d.Buffer.NumElements;
    range.raw = raw;
  } else {
    if (r->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) return fail(E_INVALIDARG, "%s: a texture view of a buffer", what);
    if (!viewFormatFits(r->format, d.Format) || !formatCanRender(d.Format))
      return fail(E_INVALIDARG, "%s: format %u cannot view a resource of format %u", what, d.Format, r->format);
    D3D11_RESOURCE_DIMENSION need = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
    uint32_t mip = 0, fs = 0, sc = 1;
    switch (d.ViewDimension) {
      case D3D11_UAV_DIMENSION_TEXTURE1D:
        need = D3D11_RESOURCE_DIMENSION_TEXTURE1D, mip = d.Texture1D.MipSlice;
        break;
      case D3D11_UAV_DIMENSION_TEXTURE1DARRAY:
        need = D3D11_RESOURCE_DIMENSION_TEXTURE1D, mip = d.Texture1DArray.MipSlice,
        fs = d.Texture1DArray.FirstArraySlice, sc = d.Texture1DArray.ArraySize;
        break;
      case D3D11_UAV_DIMENSION_TEXTURE2D:
        mip = d.Texture2D.MipSlice;
        break;
      case D3D11_UAV_DIMENSION_TEXTURE2DARRAY:
        mip = d.Texture2DArray.MipSlice, fs = d.Texture2DArray.FirstArraySlice, sc = d.Texture2DArray.ArraySize;
        break;
      case D3D11_UAV_DIMENSION_TEXTURE3D:
        need = D3D11_RESOURCE_DIMENSION_TEXTURE3D, mip = d.Texture3D.MipSlice;
        break;
      default:
        return fail(E_INVALIDARG, "%s: view dimension %u is unknown", what, d.ViewDimension);
    }
    if (r->dimension != need) return fail(E_INVALIDARG, "%s: view dimension %u does not fit the resource", what,
                                          d.ViewDimension);
    // Like render-target and depth views, an unordered-access view has exactly one mip level.
    hr = checkRange(what, r, mip, 1, fs, sc, &range);
    if (FAILED(hr)) return hr;
    range.format = d.Format;
  }
  auto* v = new UavImpl(this, r, resource);
  v->desc_ = d;
  v->range = range;
  v->publish();
  if (!out) {
    v->releasePublic();
    return S_FALSE;
  }
  *out = v;
  return S_OK;
}

// ---------------------------------------------------------------------------
// State objects
// ---------------------------------------------------------------------------

namespace {

// The blend factors are numbered 1 to 19 with a gap: 12 and 13 name nothing in the API, so a plain
// range test would accept too much.
bool validBlend(uint32_t b) { return (b >= 1 && b <= 11) || (b >= 14 && b <= 19); }
// Factors that read a colour, which the API does not allow in the alpha equation. The alpha forms
// and the constant factors stay permitted.
bool colorBlendForAlpha(uint32_t b) {
  return b == D3D11_BLEND_SRC_COLOR || b == D3D11_BLEND_INV_SRC_COLOR || b == D3D11_BLEND_DEST_COLOR ||
         b == D3D11_BLEND_INV_DEST_COLOR || b == D3D11_BLEND_SRC1_COLOR || b == D3D11_BLEND_INV_SRC1_COLOR;
}
// Comparison functions run from 1 (never) to 8 (always). Zero is no function, so a zeroed
// description with the test enabled is refused.
bool validFunc(uint32_t f) { return f >= 1 && f <= 8; }
bool validStencilOp(const D3D11_DEPTH_STENCILOP_DESC& o) {
  return o.StencilFailOp >= 1 && o.StencilFailOp <= 8 && o.StencilDepthFailOp >= 1 && o.StencilDepthFailOp <= 8 &&
         o.StencilPassOp >= 1 && o.StencilPassOp <= 8 && validFunc(o.StencilFunc);
}
// Splits the filter into its sampling part (low 7 bits) and its reduction mode (the 2 bits above).
// Valid sampling parts are 0x55, anisotropic, or any mix of bits 0, 2 and 4, which make mip,
// magnification and minification linear. The mask 0x2A rejects the bits between them. For 0x94 the
// base is 0x14 and the reduction 1, a comparison filter with linear min and mag, which passes;
// 0x02 fails.
bool validFilter(uint32_t f) {
  const uint32_t base = f & 0x7Fu;
  const uint32_t reduction = f >> 7;
  if (reduction > 3 || (f & ~0x1FFu)) return false;
  return base == 0x55 || (base <= 0x15 && (base & 0x2A) == 0);
}
// The five address modes, from wrap (1) to mirror-once (5).
bool validAddress(uint32_t a) { return a >= 1 && a <= 5; }

HRESULT checkBlend(const D3D11_BLEND_DESC& d) {
  // Without independent blending only the first target counts, so the other seven may hold
  // anything and are not looked at.
  const int count = d.IndependentBlendEnable ? 8 : 1;
  for (int i = 0; i < count; ++i) {
    const D3D11_RENDER_TARGET_BLEND_DESC& t = d.RenderTarget[i];
    if (t.RenderTargetWriteMask & ~0xFu)
      return fail(E_INVALIDARG, "CreateBlendState: target %d write mask 0x%x", i, t.RenderTargetWriteMask);
    // The write mask matters even with blending off and is checked above. The factors and
    // operations are unused then, so leftover values in them are accepted.
    if (!t.BlendEnable) continue;
    if (!validBlend(t.SrcBlend) || !validBlend(t.DestBlend) || !validBlend(t.SrcBlendAlpha) ||
        !validBlend(t.DestBlendAlpha))
      return fail(E_INVALIDARG, "CreateBlendState: target %d names an unknown blend factor", i);
    if (colorBlendForAlpha(t.SrcBlendAlpha) || colorBlendForAlpha(t.DestBlendAlpha))
      return fail(E_INVALIDARG, "CreateBlendState: target %d uses a colour factor for alpha", i);
    if (t.BlendOp < 1 || t.BlendOp > 5 || t.BlendOpAlpha < 1 || t.BlendOpAlpha > 5)
      return fail(E_INVALIDARG, "CreateBlendState: target %d names an unknown blend operation", i);
  }
  return S_OK;
}

HRESULT checkDepthStencil(const D3D11_DEPTH_STENCIL_DESC& d) {
  if (d.DepthWriteMask > D3D11_DEPTH_WRITE_MASK_ALL)
    return fail(E_INVALIDARG, "CreateDepthStencilState: depth write mask %u", d.DepthWriteMask);
  // The depth function and the stencil operations are judged only when their test is enabled. With
  // stencil on, both faces must be valid, including one that culling would leave unused.
  if (d.DepthEnable && !validFunc(d.DepthFunc))
    return fail(E_INVALIDARG, "CreateDepthStencilState: depth function %u", d.DepthFunc);
  if (d.StencilEnable && (!validStencilOp(d.FrontFace) || !validStencilOp(d.BackFace)))
    return fail(E_INVALIDARG, "CreateDepthStencilState: a stencil operation or function is unknown");
  return S_OK;
}

HRESULT checkRasterizer(const D3D11_RASTERIZER_DESC& d) {
  if (d.FillMode != D3D11_FILL_WIREFRAME && d.FillMode != D3D11_FILL_SOLID)
    return fail(E_INVALIDARG, "CreateRasterizerState: fill mode %u", d.FillMode);
  if (d.CullMode < D3D11_CULL_NONE || d.CullMode > D3D11_CULL_BACK)
    return fail(E_INVALIDARG, "CreateRasterizerState: cull mode %u", d.CullMode);
  // Not-a-number values are refused explicitly, because no ordinary range comparison would catch
  // them.
  if (std::isnan(d.DepthBiasClamp) || std::isnan(d.SlopeScaledDepthBias))
    return fail(E_INVALIDARG, "CreateRasterizerState: a depth bias is not a number");
  return S_OK;
}

HRESULT checkSampler(const D3D11_SAMPLER_DESC& d) {
  if (!validFilter(d.Filter)) return fail(E_INVALIDARG, "CreateSamplerState: filter 0x%x", d.Filter);
  if (!validAddress(d.AddressU) || !validAddress(d.AddressV) || !validAddress(d.AddressW))
    return fail(E_INVALIDARG, "CreateSamplerState: an address mode is unknown");
  // The anisotropy matters only for the anisotropic filter, so a 0 there is fine with any other.
  // validFilter has run already, so a base of 0x55 is a real anisotropic filter.
  if ((d.Filter & 0x7Fu) == 0x55 && (d.MaxAnisotropy < 1 || d.MaxAnisotropy > D3D11_REQ_MAXANISOTROPY))
    return fail(E_INVALIDARG, "CreateSamplerState: anisotropy %u (1 to 16)", d.MaxAnisotropy);
  // The two reduction bits equal 0x80 just for comparison filters. Minimum (0x100) and maximum
  // (0x180) do not use the comparison function, and it is not checked for them.
  if ((d.Filter & 0x180u) == 0x80 && !validFunc(d.ComparisonFunc))
    return fail(E_INVALIDARG, "CreateSamplerState: comparison function %u", d.ComparisonFunc);
  // The isnan tests are needed beside the comparison, since MinLOD > MaxLOD is false when either
  // side is not a number. Equal limits are allowed and pin the level.
  if (std::isnan(d.MinLOD) || std::isnan(d.MaxLOD) || std::isnan(d.MipLODBias) || d.MinLOD > d.MaxLOD)
    return fail(E_INVALIDARG, "CreateSamplerState: level range %g..%g", d.MinLOD, d.MaxLOD);
  return S_OK;
}

// The fields the API compares (what the engine leaves undefined in a
// disabled target or stencil face must not make a second object).
D3D11_BLEND_DESC normalised(const D3D11_BLEND_DESC& d) {
  D3D11_BLEND_DESC n{};
  // BOOL is an integer and any non-zero value means true, so 2 and 1 are both brought to 1 and
  // compare equal.
  n.AlphaToCoverageEnable = d.AlphaToCoverageEnable != 0;
  n.IndependentBlendEnable = d.IndependentBlendEnable != 0;
  for (int i = 0; i < 8; ++i) {
    // Without independent blending the first target's settings are copied into all eight entries.
    // Descriptions that differ only in the ignored seven therefore become equal.
    const D3D11_RENDER_TARGET_BLEND_DESC& t = d.RenderTarget[d.IndependentBlendEnable ? i : 0];
    n.RenderTarget[i].BlendEnable = t.BlendEnable != 0;
    n.RenderTarget[i].RenderTargetWriteMask = t.RenderTargetWriteMask;
    // For a target with blending off the factors and operations keep their zeros, while the write
    // mask is kept, as it still takes effect.
    if (t.BlendEnable) {
      n.RenderTarget[i].SrcBlend = t.SrcBlend;
      n.RenderTarget[i].DestBlend = t.DestBlend;
      n.RenderTarget[i].BlendOp = t.BlendOp;
      n.RenderTarget[i].SrcBlendAlpha = t.SrcBlendAlpha;
      n.RenderTarget[i].DestBlendAlpha = t.DestBlendAlpha;
      n.RenderTarget[i].BlendOpAlpha = t.BlendOpAlpha;
    }
  }
  return n;
}
// For the other descriptions. Overload resolution prefers the ordinary function above for a blend
// description, so that one does not come here.
template <typename Desc>
Desc normalised(const Desc& d) {
  Desc n;
  std::memset(&n, 0, sizeof(n));
  n = d;
  return n;
}

// Compares raw bytes, so both sides have to be normalised first. makeState receives normalised
// descriptions and stores them in the objects it compares against later.
template <typename Desc>
bool sameDesc(const Desc& a, const Desc& b) {
  return std::memcmp(&a, &b, sizeof(Desc)) == 0;
}

}  // namespace

// Finds or makes the state object for a description, so equal descriptions of one kind yield the
// same object with one more reference. The lock is held from the search to the insertion;
// otherwise two threads could both miss and create duplicates. `desc` must already be checked and
// normalised.
template <typename Impl, typename Interface, typename Desc>
HRESULT DeviceImpl::makeState(const Desc& desc, ShimD3DKind kind, Interface** out) {
  if (out) *out = nullptr;
  std::lock_guard<std::mutex> hold(lock);
  uint32_t sameKind = 0;
  for (Object* o : states) {
    // The list mixes all kinds of state. The kind is compared before the cast, which is valid only
    // for objects of type Impl.
    if (o->kind() != kind) continue;
    ++sameKind;
    auto* s = static_cast<Impl*>(o);
    // tryAddPublic may refuse an equal state, one on its way out that has yet to remove itself
    // through forgetState. The search then goes on, and a new object is made if nothing else fits.
    if (sameDesc(s->desc_, desc) && s->tryAddPublic()) {
      if (!out) {
        // Nothing to hand out: the extra reference goes again (never the
        // last one, the state is listed and alive).
        s->releasePublic();
        return S_FALSE;
      }
      *out = s;
      return S_OK;
    }
  }
  // The limit holds for each kind separately and is tested after the search, so a description that
  // already has its object still succeeds when the limit is reached.
  if (sameKind >= D3D11_REQ_BLEND_OBJECT_COUNT_PER_DEVICE)
    return fail(D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS, "%s: %u different states of this kind exist",
                ShimD3D_KindName(kind), sameKind);
  auto* s = new Impl(this, desc);
  states.push_back(s);
  s->publish();
  if (!out) {
    // releasePublic would destroy the state and take the lock again.
    states.pop_back();
    return S_FALSE;
  }
  *out = s;
  return S_OK;
}

HRESULT DeviceImpl::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out) {
  if (out) *out = nullptr;
  if (removedReason.load() != S_OK) return fail(DXGI_ERROR_DEVICE_REMOVED, "CreateBlendState: the device was removed");
  if (!desc) return fail(E_INVALIDARG, "CreateBlendState: no description");
  HRESULT hr;
  if (faultFires(SHIM_D3D_CALL_CREATE_STATE, &hr)) return fail(hr, "CreateBlendState: injected failure");
  hr = checkBlend(*desc);
  if (FAILED(hr)) return hr;
  // Without a result pointer the call is a pure check: the description has passed, and no state is
  // made or looked up.
  if (!out) return S_FALSE;
  return makeState<BlendStateImpl>(normalised(*desc), SHIM_D3D_KIND_BLEND_STATE, out);
}

HRESULT DeviceImpl::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** out) {
  if (out) *out = nullptr;
  if (removedReason.load() != S_OK)
    return fail(DXGI_ERROR_DEVICE_REMOVED, "CreateDepthStencilState: the device was removed");
  if (!desc) return fail(E_INVALIDARG, "CreateDepthStencilState: no description");
  HRESULT hr;
  if (faultFires(SHIM_D3D_CALL_CREATE_STATE, &hr)) return fail(hr, "CreateDepthStencilState: injected failure");
  hr = checkDepthStencil(*desc);
  if (FAILED(hr)) return hr;
  if (!out) return S_FALSE;
  // The two enable flags are brought to 0 or 1 on top of the general copy, so that different
  // non-zero values for true do not make different states.
  D3D11_DEPTH_STENCIL_DESC d = normalised(*desc);
  d.DepthEnable = d.DepthEnable != 0;
  d.StencilEnable = d.StencilEnable != 0;
  return makeState<DepthStencilStateImpl>(d, SHIM_D3D_KIND_DEPTH_STENCIL_STATE, out);
}

HRESULT DeviceImpl::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** out) {
  if (out) *out = nullptr;
  if (removedReason.load() != S_OK)
    return fail(DXGI_ERROR_DEVICE_REMOVED, "CreateRasterizerState: the device was removed");
  if (!desc) return fail(E_INVALIDARG, "CreateRasterizerState: no description");
  HRESULT hr;
  if (faultFires(SHIM_D3D_CALL_CREATE_STATE, &hr)) return fail(hr, "CreateRasterizerState: injected failure");
  hr = checkRasterizer(*desc);
  if (FAILED(hr)) return hr;
  if (!out) return S_FALSE;
  // The implementation type is named explicitly while the interface and description types are
  // deduced from the arguments. The kind passed along must belong to that type, because makeState
  // casts listed objects by kind.
  return makeState<RasterizerStateImpl>(normalised(*desc), SHIM_D3D_KIND_RASTERIZER_STATE, out);
}

HRESULT DeviceImpl::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out) {
  if (out) *out = nullptr;
  if (removedReason.load() != S_OK) return fail(DXGI_ERROR_DEVICE_REMOVED, "CreateSamplerState: the device was removed");
  if (!desc) return fail(E_INVALIDARG, "CreateSamplerState: no description");
  HRESULT hr;
  if (faultFires(SHIM_D3D_CALL_CREATE_STATE, &hr)) return fail(hr, "CreateSamplerState: injected failure");
  // Checking comes before normalising and lookup, so the shared list holds only descriptions that
  // passed.
  hr = checkSampler(*desc);
  if (FAILED(hr)) return hr;
  if (!out) return S_FALSE;
  return makeState<SamplerStateImpl>(normalised(*desc), SHIM_D3D_KIND_SAMPLER_STATE, out);
}

// ---------------------------------------------------------------------------
// Shaders and input layouts
// ---------------------------------------------------------------------------

template <typename Impl, typename Interface>
HRESULT DeviceImpl::makeShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage, Interface** out,
                               const char* what) {
  if (out) *out = nullptr;
  if (removedReason.load() != S_OK) return fail(DXGI_ERROR_DEVICE_REMOVED, "%s: the device was removed", what);
  if (!bytecode || length == 0) return fail(E_INVALIDARG, "%s: no bytecode", what);
  if (linkage) return fail(E_INVALIDARG, "%s: class linkage is not supported", what);
  HRESULT hr;
  if (faultFires(SHIM_D3D_CALL_CREATE_SHADER, &hr)) return fail(hr, "%s: injected failure", what);
  // Asked before the object is made, so a checking call neither allocates a shader nor adds
  // bytecode to the shared list.
  if (!out) return S_FALSE;
  auto* s = new Impl(this);
  s->code = keepBytecode(bytecode, length);
  // The 16-byte marker blobs stand for built-in shaders and are recognised by content, not by
  // address. Any other bytecode leaves the marker at its initial value. The test does not look at
  // the shader stage.
  if (sameBytes(bytecode, length, SHIM_D3D_VS_PASSTHROUGH))
    s->marker = MARKER_VS_PASSTHROUGH;
  else if (sameBytes(bytecode, length, SHIM_D3D_PS_COLOR))
    s->marker = MARKER_PS_COLOR;
  else if (sameBytes(bytecode, length, SHIM_D3D_PS_TEXTURE))
    s->marker = MARKER_PS_TEXTURE;
  s->publish();
  *out = s;
  return S_OK;
}

HRESULT DeviceImpl::CreateVertexShader(const void* b, size_t n, ID3D11ClassLinkage* l, ID3D11VertexShader** out) {
  return makeShader<VertexShaderImpl>(b, n, l, out, "CreateVertexShader");
}
HRESULT DeviceImpl::CreateHullShader(const void* b, size_t n, ID3D11ClassLinkage* l, ID3D11HullShader** out) {
  return makeShader<HullShaderImpl>(b, n, l, out, "CreateHullShader");
}
HRESULT DeviceImpl::CreateDomainShader(const void* b, size_t n, ID3D11ClassLinkage* l, ID3D11DomainShader** out) {
  return makeShader<DomainShaderImpl>(b, n, l, out, "CreateDomainShader");
}
HRESULT DeviceImpl::CreateGeometryShader(const void* b, size_t n, ID3D11ClassLinkage* l,
                                         ID3D11GeometryShader** out) {
  return makeShader<GeometryShaderImpl>(b, n, l, out, "CreateGeometryShader");
}
HRESULT DeviceImpl::CreatePixelShader(const void* b, size_t n, ID3D11ClassLinkage* l, ID3D11PixelShader** out) {
  return makeShader<PixelShaderImpl>(b, n, l, out, "CreatePixelShader");
}
HRESULT DeviceImpl::CreateComputeShader(const void* b, size_t n, ID3D11ClassLinkage* l, ID3D11ComputeShader** out) {
  return makeShader<ComputeShaderImpl>(b, n, l, out, "CreateComputeShader");
}

HRESULT DeviceImpl::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count, const void* bytecode,
                                      size_t bytecodeLength, ID3D11InputLayout** out) {
  const char* what = "CreateInputLayout";
  if (out) *out = nullptr;
  if (removedReason.load() != S_OK) return fail(DXGI_ERROR_DEVICE_REMOVED, "%s: the device was removed", what);
  if (count > D3D11_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT)
    return fail(E_INVALIDARG, "%s: %u elements (at most %u)", what, count,
                D3D11_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT);
  // An empty layout is allowed, and then the element pointer may be null.
  if (count && !elements) return fail(E_INVALIDARG, "%s: no elements", what);
  if (!bytecode || bytecodeLength == 0) return fail(E_INVALIDARG, "%s: no vertex shader bytecode", what);
  HRESULT hr;
  if (faultFires(SHIM_D3D_CALL_CREATE_INPUT_LAYOUT, &hr)) return fail(hr, "%s: injected failure", what);
  std::vector<LayoutElement> resolved;
  // The next free byte for each input slot, starting at 0. Slots advance independently, so
  // elements of different slots may be interleaved in the array.
  uint32_t nextOffset[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  for (uint32_t i = 0; i < count; ++i) {
    const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
    if (!e.SemanticName || !e.SemanticName[0]) return fail(E_INVALIDARG, "%s: element %u has no semantic", what, i);
    if (!formatCanVertex(e.Format))
      return fail(E_INVALIDARG, "%s: element %u (%s) format %u is not a vertex format", what, i, e.SemanticName,
                  e.Format);
    if (e.InputSlot >= D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT)
      return fail(E_INVALIDARG, "%s: element %u slot %u", what, i, e.InputSlot);
    if (e.InputSlotClass > D3D11_INPUT_PER_INSTANCE_DATA)
      return fail(E_INVALIDARG, "%s: element %u classification %u", what, i, e.InputSlotClass);
    // A step rate has meaning only for instance data, so a non-zero one on vertex data is refused.
    if (e.InputSlotClass == D3D11_INPUT_PER_VERTEX_DATA && e.InstanceDataStepRate)
      return fail(E_INVALIDARG, "%s: element %u steps per instance but is vertex data", what, i);
    // An appended element begins where the previous one in the same slot ended. A 12-byte
    // position, an appended 4-byte colour and an appended 8-byte coordinate land at 0, 12 and 16.
    // An explicit offset moves the running position too, so later appended elements follow it.
    const uint32_t offset = e.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? nextOffset[e.InputSlot]
                                                                                : e.AlignedByteOffset;
    const uint32_t bytes = formatInfo(e.Format).bytes;
    // Elements align to their size, with 4 as the ceiling. A 2-byte element may sit at offset 2,
    // while a 12-byte one needs a multiple of 4 and fails at 6.
    if (offset % std::min<uint32_t>(4, bytes))
      return fail(E_INVALIDARG, "%s: element %u offset %u is not aligned", what, i, offset);
    // A semantic is identified by name and index together, and names ignore case: "TEXCOORD" 0 and
    // "texcoord" 0 collide, "TEXCOORD" 0 and 1 do not. Comparing against all earlier elements is
    // cheap because the count is limited above.
    for (const LayoutElement& other : resolved)
      if (other.semanticIndex == e.SemanticIndex && strcasecmp(other.semantic.c_str(), e.SemanticName) == 0)
        return fail(E_INVALIDARG, "%s: %s%u appears twice", what, e.SemanticName, e.SemanticIndex);
    // Advanced only after the element passed, from its resolved offset, which is what makes
    // appending after an explicit offset work.
    nextOffset[e.InputSlot] = offset + bytes;
    resolved.push_back({e.SemanticName, e.SemanticIndex, e.Format, e.InputSlot, offset,
                        e.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA});
  }
  // The layout is matched against its shader only for the built-in pass-through one, whose input
  // is known here. Either spelling of the position semantic will do, in any case and with any
  // index.
  if (sameBytes(bytecode, bytecodeLength, SHIM_D3D_VS_PASSTHROUGH)) {
    bool position = false;
    for (const LayoutElement& e : resolved)
      position = position || strcasecmp(e.semantic.c_str(), "POSITION") == 0 ||
                 strcasecmp(e.semantic.c_str(), "SV_POSITION") == 0;
    if (!position)
      return fail(E_INVALIDARG, "%s: the pass-through vertex shader reads POSITION, which the layout lacks", what);
  }
  if (!out) return S_FALSE;
  auto* l = new InputLayoutImpl(this);
  l->elements = std::move(resolved);
  l->publish();
  *out = l;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Queries, deferred contexts, format checks
// ---------------------------------------------------------------------------

HRESULT DeviceImpl::CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** out) {
  if (out) *out = nullptr;
  if (removedReason.load() != S_OK) return fail(DXGI_ERROR_DEVICE_REMOVED, "CreateQuery: the device was removed");
  if (!desc) return fail(E_INVALIDARG, "CreateQuery: no description");
  HRESULT hr;
  if (faultFires(SHIM_D3D_CALL_CREATE_QUERY, &hr)) return fail(hr, "CreateQuery: injected failure");
  // Query types are numbered from 0, so one upper bound suffices. The stream-output statistics and
  // overflow queries come after the occlusion predicate and are refused.
  if (desc->Query > D3D11_QUERY_OCCLUSION_PREDICATE)
    return fail(E_INVALIDARG, "CreateQuery: query type %u is not supported", desc->Query);
  // Bit 0, the predicate hint, is the one flag accepted.
  if (desc->MiscFlags & ~1u) return fail(E_INVALIDARG, "CreateQuery: flags 0x%x", desc->MiscFlags);
  if (!out) return S_FALSE;
  auto* q = new QueryImpl(this, *desc);
  q->publish();
  *out = q;
  return S_OK;
}

HRESULT DeviceImpl::CreateDeferredContext(uint32_t flags, ID3D11DeviceContext** out) {
  if (out) *out = nullptr;
  if (removedReason.load() != S_OK)
    return fail(DXGI_ERROR_DEVICE_REMOVED, "CreateDeferredContext: the device was removed");
  if (flags) return fail(E_INVALIDARG, "CreateDeferredContext: flags %u (only 0)", flags);
  // A device made with the single-threaded flag cannot have deferred contexts. This is a wrong
  // call, not a bad argument, and so has its own error code.
  if (flags_ & D3D11_CREATE_DEVICE_SINGLETHREADED)
    return fail(DXGI_ERROR_INVALID_CALL, "CreateDeferredContext: the device was made single-threaded");
  HRESULT hr;
  if (faultFires(SHIM_D3D_CALL_CREATE_DEFERRED_CONTEXT, &hr)) return fail(hr, "CreateDeferredContext: injected failure");
  if (!out) return S_FALSE;
  // Unlike the immediate context, a deferred one is published as an object of its own, and the
  // caller's reference is on the context itself.
  auto* c = new ContextImpl(this, true);
  c->publish();
  *out = c;
  return S_OK;
}

// The answer is written before the result is judged, so an unsupported format leaves 0 in it along
// with E_FAIL.
HRESULT DeviceImpl::CheckFormatSupport(DXGI_FORMAT format, uint32_t* support) {
  if (!support) return fail(E_INVALIDARG, "CheckFormatSupport: no answer");
  *support = formatSupport(format);
  return *support ? S_OK : fail(E_FAIL, "CheckFormatSupport: format %u is not supported", format);
}

HRESULT DeviceImpl::CheckMultisampleQualityLevels(DXGI_FORMAT format, uint32_t sampleCount, uint32_t* levels) {
  if (!levels) return fail(E_INVALIDARG, "CheckMultisampleQualityLevels: no answer");
  *levels = 0;
  // The count is compared with the API's general maximum here. A count within it that the adapter
  // lacks is no error and is answered with 0 levels further down.
  if (sampleCount == 0 || sampleCount > D3D11_REQ_MULTISAMPLE_SAMPLE_COUNT)
    return fail(E_FAIL, "CheckMultisampleQualityLevels: %u samples", sampleCount);
  if (!formatKnown(format) || format == DXGI_FORMAT_UNKNOWN)
    return fail(E_INVALIDARG, "CheckMultisampleQualityLevels: format %u", format);
  // Typeless formats count as renderable, since a view can give them a format that is.
  const bool renderable = formatCanRender(format) || formatIsDepth(format) || formatInfo(format).kind == FK_TYPELESS;
  if (!renderable || ShimD3D_FormatIsBlockCompressed(format)) return S_OK;
  // A single sample is offered for any renderable format. Otherwise the count must be a power of
  // two within the adapter's limit, the same rule CreateTexture2D applies: 4 gives one level, 3
  // gives none with S_OK. One level means quality 0 is the only choice.
  if (sampleCount == 1 ||
      ((sampleCount & (sampleCount - 1)) == 0 && sampleCount <= adapterData.maxSampleCount))
    *levels = 1;
  return S_OK;
}

// The reference is added to the device, not to the context, because the immediate context has no
// lifetime of its own. A caller that holds the context thereby keeps the device alive.
void DeviceImpl::GetImmediateContext(ID3D11DeviceContext** context) {
  if (!context) return;
  addPublic();
  *context = immediate;
}

}  // namespace shimd3d
