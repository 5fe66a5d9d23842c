// Device contexts: the bound state (each binding holds its object), every
// call checked and recorded, CPU access, copies, queries, and deferred
// contexts whose command lists the immediate context replays.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

#include "platform/shim/d3d11/d3d11_local.h"

namespace shimd3d {

namespace {

// Asks for the line `ahead` bytes past `at`, to be written. A hint only:
// any address will do (past the storage too), it never faults.
inline void prefetchForWriting(const void* at, uintptr_t ahead) {
  // The sum is done on integers because the target may lie past the end of the storage, where
  // pointer arithmetic itself would be undefined.
  const auto* p = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(at) + ahead);
#if defined(__x86_64__)
  // The operand only gives the instruction its address; nothing is loaded from it. prefetchw asks
  // for the line in a state ready for writing, which spares a second transfer when another core
  // wrote it last.
  asm volatile("prefetchw %0" : : "m"(*p));
#else
  __builtin_prefetch(p, 1);
#endif
}

// Fields not named here are zero, so callers fill in only what their op uses. What a, b, c, d and
// f mean differs from op to op: the setter that writes them, Replay and applyToPublicState must
// agree.
ShimD3DCallRecord callRecord(ShimD3DOp op, uint32_t stage = 0, uint32_t slot = 0, const Object* object = nullptr) {
  ShimD3DCallRecord r{};
  r.op = op;
  r.stage = uint8_t(stage);
  r.slot = slot;
  r.object = idOf(object);
  return r;
}

// Goes down to the concrete class by the dimension and up again to its interface. The steps
// through the concrete class matter: a pointer may change value at each cast between bases.
// Whatever is not a buffer, 1D or 2D texture is taken for a 3D one.
ID3D11Resource* asResource(ResourceCore* r) {
  switch (r->dimension) {
    case D3D11_RESOURCE_DIMENSION_BUFFER:
      return static_cast<ID3D11Buffer*>(static_cast<BufferImpl*>(r));
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
      return static_cast<ID3D11Texture1D*>(static_cast<Texture1DImpl*>(r));
    case D3D11_RESOURCE_DIMENSION_TEXTURE2D:
      return static_cast<ID3D11Texture2D*>(static_cast<Texture2DImpl*>(r));
    default:
      return static_cast<ID3D11Texture3D*>(static_cast<Texture3DImpl*>(r));
  }
}

// Equal formats pass without a look at their family. One family says nothing of equal storage,
// which is why CopySubresourceRegion also compares block kind and byte size.
bool copyCompatible(DXGI_FORMAT a, DXGI_FORMAT b) {
  return a == b || ShimD3D_FormatFamily(a) == ShimD3D_FormatFamily(b);
}

// Copies one subresource whole, keeping a repeated texel as it is.
void copyWhole(Subresource& dst, Subresource& src) {
  // A source that is one repeated texel hands on just that texel: no storage is read or written,
  // and the destination can be copied on cheaply in its turn.
  if (src.plainFill()) {
    dst.setFill(src.fill, src.fillSize);
    return;
  }
  const uint8_t* from = src.data();
  // The destination is overwritten whole: what was deferred on it is not drawn.
  dst.deferredDepth.reset();
  // The smaller size bounds the copy, so storage of differing sizes is neither read nor written
  // past its end.
  std::memcpy(dst.data(), from, std::min(dst.size, src.size));
}

}  // namespace

// ---------------------------------------------------------------------------
// Binding holds
// ---------------------------------------------------------------------------

void BindingHolds::bindFirst(Object* o) {
  // The reference is taken for any object. The rest is for objects whose bindingHome is this
  // home_: they are also listed in held_, so that an unbind can leave the reference in place and
  // settle() can drop it later. A deferred context passes no home and stops after the reference.
  o->addInternal();
  if (!home_ || o->bindingHome != home_) return;
  // The object remembers its index in held_, which is the size before the push. letGo() finds it
  // by that index without a search, so each move within held_ must update it.
  o->immediateHeld = int32_t(held_.size());
  o->immediateBinds = 1;
  held_.push_back(o);
}

// Removes by moving the last entry into the hole. With A, B, C held and A let go, C takes index 0
// and the list is C, B. When the object is itself the last, it overwrites itself and is popped.
void BindingHolds::letGo(Object* o) {
  Object* last = held_.back();
  held_[size_t(o->immediateHeld)] = last;
  last->immediateHeld = o->immediateHeld;
  held_.pop_back();
  o->immediateHeld = -1;
  // Last, because it may free the object: its index has been read and reset by now.
  o->releaseInternal();
}

// Drops the references of objects that are held but no longer bound anywhere. With A, B, C held
// and B at zero binds, A and C stay at indices 0 and 1 and B is released.
void BindingHolds::settle() {
  if (!idle_) return;
  size_t kept = 0;
  for (Object* o : held_) {
    if (o->immediateBinds) {
      // Compacts in place: kept never runs ahead of the entry being read, so no entry is
      // overwritten before it has been looked at.
      o->immediateHeld = int32_t(kept);
      held_[kept++] = o;
    } else {
      o->immediateHeld = -1;
      going_.push_back(o);
    }
  }
  held_.resize(kept);
  idle_ = 0;
  // Released once the list is whole again: a release may free the object.
  for (Object* o : going_) o->releaseInternal();
  going_.clear();
}

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

ContextImpl::ContextImpl(DeviceImpl* d, bool isDeferred)
    : ChildCore(SHIM_D3D_KIND_CONTEXT, d), deferred(isDeferred), holds(isDeferred ? nullptr : d) {
  // The immediate context is part of its device and keeps no hold on it.
  if (!deferred) d->releaseInternal();
}

// Lets go of everything the context refers to: bindings, the frame's depth view, an unfinished
// list and the queries still waiting. The state is cleared without a record, since a record on a
// deferred context would start a new list.
void ContextImpl::dropHeld() {
  clearStateNow(false);
  forgetFrameHolds();
  // A list recorded and never finished goes with its context: the
  // context's hold on it is the public reference FinishCommandList would
  // have handed over.
  if (recording) {
    recording->releasePublic();
    recording = nullptr;
  }
  // End took one internal reference for each entry in this list; they are given back here when no
  // flush came to do it.
  for (QueryImpl* q : issuedQueries) q->releaseInternal();
  issuedQueries.clear();
  // The immediate context gave up its hold on the device in the constructor. Dropping it again
  // here would take one reference too many.
  if (deferred) ChildCore::dropHeld();
}

void ContextImpl::forgetFrameHolds() {
  if (frame.depthView) {
    DsvImpl* v = frame.depthView;
    // Forgotten before it is released, so that nothing reached from the release finds a view in
    // the frame that may already be gone.
    frame.depthView = nullptr;
    v->releaseInternal();
  }
}

HRESULT ContextImpl::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(riid == IID_IUnknown || riid == IID_ID3D11DeviceChild || riid == IID_ID3D11DeviceContext))
    return E_NOINTERFACE;
  *object = static_cast<ID3D11DeviceContext*>(this);
  AddRef();
  return S_OK;
}

// The immediate context's count is its device's: holding the one keeps the
// other.
uint32_t ContextImpl::AddRef() { return deferred ? addPublic() : device->addPublic(); }
uint32_t ContextImpl::Release() { return deferred ? releasePublic() : device->Release(); }

// Relaxed is enough: the reason is only compared with S_OK here, and no other data is read on the
// strength of it.
bool ContextImpl::removed() const { return device->removedReason.load(std::memory_order_relaxed) != S_OK; }

// ---------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------

void ContextImpl::openFrame() {
  // Runs at the first logged call of a frame. Setters such as OMSetBlendState change the state
  // before they record, so a frame opened by one starts with its effect already in the snapshot;
  // applying the record again gives the same state.
  frame.started = true;
  publicState(state, &frame.startState);
}

namespace {
// Even a list that draws nothing holds some 150 calls (the state resets
// around it), a few of them wide: room for them from the start spares the
// growth copies of every small list.
constexpr size_t LIST_CALLS_RESERVED = 256;
constexpr size_t LIST_WIDE_RESERVED = 32;
constexpr size_t LIST_BYTES_RESERVED = 256;
// Enough for every list of a frame's views and shadow passes in flight at
// once; storage past a few thousand calls goes back to the heap rather
// than stay for one rare list.
constexpr size_t LIST_STORE_SPARES = 64;
// These limits are compared with capacity, not with the number of calls: a short list that
// inherited large storage counts as large.
constexpr size_t LIST_STORE_MAX_CALLS = 16384;
constexpr size_t LIST_STORE_MAX_WIDE = 4096;
constexpr size_t LIST_STORE_MAX_BYTES = 256 << 10;
}  // namespace

void ListStore::take(CommandListImpl* list) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The spare given back last is taken first. Only the moves happen under the lock; a list that
    // finds no spare allocates its storage after the lock is released.
    if (!spares_.empty()) {
      Spare& s = spares_.back();
      list->calls = std::move(s.calls);
      list->wide = std::move(s.wide);
      list->bytes = std::move(s.bytes);
      spares_.pop_back();
      return;
    }
  }
  list->calls.reserve(LIST_CALLS_RESERVED);
  list->wide.reserve(LIST_WIDE_RESERVED);
  list->bytes.reserve(LIST_BYTES_RESERVED);
}

void ListStore::give(CommandListImpl* list) {
  // The list is left with empty arrays whatever happens next. If one of the three is over its
  // limit the whole set is freed on return, before the lock has been touched.
  Spare s{std::move(list->calls), std::move(list->wide), std::move(list->bytes)};
  if (s.calls.capacity() > LIST_STORE_MAX_CALLS || s.wide.capacity() > LIST_STORE_MAX_WIDE ||
      s.bytes.capacity() > LIST_STORE_MAX_BYTES)
    return;
  // Clearing keeps the capacity, which is what makes a spare worth storing.
  s.calls.clear();
  s.wide.clear();
  s.bytes.clear();
  std::lock_guard<std::mutex> hold(lock_);
  // With the store full, s goes back to the heap. It was declared before the lock's guard, so it
  // is destroyed after the guard and the memory is freed outside the lock.
  if (spares_.size() >= LIST_STORE_SPARES) return;
  // One allocation for the full number of spares, at the first give, so that no later push grows
  // the array while the lock is held.
  if (spares_.capacity() == 0) spares_.reserve(LIST_STORE_SPARES);
  spares_.push_back(std::move(s));
}

// A list is begun by the first call recorded into it, not by the context's creation or by the
// previous FinishCommandList. The context owns the new list until it is finished or dropHeld()
// releases it.
CommandListImpl* ContextImpl::recordingList() {
  if (!recording) {
    recording = new CommandListImpl(device);
    device->listStore.take(recording);
  }
  return recording;
}

// The general way to record. The immediate context adds the record to its frame if the log is on,
// and ignores objects and bytes. A deferred one splits the call: the full record goes to wide, the
// payload to bytes, and calls gets a short entry pointing at the record, which keeps the order
// among both sorts of call.
void ContextImpl::record(const ShimD3DCallRecord& rec, Object* o1, Object* o2, const void* bytes, uint32_t size) {
  if (!deferred) {
    // Leaving before openFrame() means that a frame in which the log was off throughout is never
    // started; closeFrame() takes its start state at the end instead.
    if (!callLogOn()) return;
    if (!frame.started) openFrame();
    frame.calls.add(rec);
    return;
  }
  CommandListImpl* list = recordingList();
  // In a wide entry the field a is an index into wide: the third wide call of a list has a = 2. It
  // carries no object of its own, so dropHeld() must look in the wide record for what to release.
  list->calls.add() = ListCall{uint8_t(rec.op), LIST_WIDE, 0, 0, uint32_t(list->wide.size()), 0, nullptr};
  CallRecord& c = list->wide.add();
  c = CallRecord{rec, o1, o2, 0, 0};
  // The list keeps its own references, so the caller may release a resource as soon as the call
  // returns and still execute the list later. CommandListImpl::dropHeld() gives them back.
  holdInternal(o1);
  holdInternal(o2);
  if (bytes && size) {
    // An offset, not a pointer: bytes may move as later calls append to it. After 300 bytes from
    // earlier calls, a payload of 64 gets bytesAt 300 and bytesSize 64.
    c.bytesAt = uint32_t(list->bytes.size());
    c.bytesSize = size;
    const auto* b = static_cast<const uint8_t*>(bytes);
    list->bytes.insert(list->bytes.end(), b, b + size);
  }
}

void ContextImpl::recordSetDeferred(ShimD3DOp op, uint32_t stage, uint32_t slot, Object* o, uint32_t a,
                                    uint32_t b) {
  // The common case alone in line, needing no registers kept across a call.
  CommandListImpl* list = recording;
  // True for the first call of a list and whenever the array is full. The other function makes
  // room and comes back here, by which time neither holds.
  if (__builtin_expect(!list || list->calls.full(), 0)) return recordSetMakingRoom(op, stage, slot, o, a, b);
  ListCall& c = list->calls.addInRoom();
  // The slot is kept in 16 bits and the stage in the flags, so a caller with a larger slot must
  // use record() instead, as Unmap does for subresources above 0xFFFF.
  c = ListCall{uint8_t(op), uint8_t(stage), uint16_t(slot), idOf(o), a, b, o};
  // The storage was last written and read on other threads: the line some
  // calls on is asked for, for writing, while these calls are made.
  prefetchForWriting(&c, 17 * sizeof(ListCall));
  holdInternal(o);
}

void ContextImpl::recordSetMakingRoom(ShimD3DOp op, uint32_t stage, uint32_t slot, Object* o, uint32_t a,
                                      uint32_t b) {
  CommandListImpl* list = recordingList();
  // After this there is a list with room for one more call, so the call below takes the short path
  // and the two functions do not go round more than once.
  list->calls.reserve(list->calls.size() + 1);
  recordSetDeferred(op, stage, slot, o, a, b);
}

void CommandListImpl::dropHeld() {
  // In the order the calls named them, as the calls would have let go.
  for (const ListCall& c : calls) {
    // A wide entry names up to two objects in its wide record, a slot entry one in itself. Each
    // was held once when it was recorded and is dropped once here, so an object named by ten calls
    // is released ten times.
    if (c.flags & LIST_WIDE) {
      dropInternal(wide[c.a].obj);
      dropInternal(wide[c.a].obj2);
    } else {
      dropInternal(c.obj);
    }
  }
  // Before the device's hold goes: the store is the device's.
  device->listStore.give(this);
  ChildCore::dropHeld();
}

// ---------------------------------------------------------------------------
// Shaders and their slots
// ---------------------------------------------------------------------------

void ContextImpl::setShader(ShimD3DStage stage, ShaderCore* shader) {
  // A deferred context binds as well as records: its own draw checks, Get calls and read-write
  // conflict tests look at this state, not at the list.
  bind(state.stages[stage].shader, shader);
  recordSet(SHIM_D3D_OP_SET_SHADER, stage, 0, shader);
}

namespace {
// True when the caller may go on. A non-zero count refuses the call, and the shader bound before
// it stays bound.
bool linkageUnused(const char* what, uint32_t count) {
  if (count) {
    complain("%s: class instances are not supported", what);
    return false;
  }
  return true;
}
}  // namespace

void ContextImpl::VSSetShader(ID3D11VertexShader* s, ID3D11ClassLinkage* const*, uint32_t n) {
  if (linkageUnused("VSSetShader", n)) setShader(SHIM_D3D_STAGE_VS, s ? static_cast<VertexShaderImpl*>(s) : nullptr);
}
void ContextImpl::HSSetShader(ID3D11HullShader* s, ID3D11ClassLinkage* const*, uint32_t n) {
  if (linkageUnused("HSSetShader", n)) setShader(SHIM_D3D_STAGE_HS, s ? static_cast<HullShaderImpl*>(s) : nullptr);
}
void ContextImpl::DSSetShader(ID3D11DomainShader* s, ID3D11ClassLinkage* const*, uint32_t n) {
  if (linkageUnused("DSSetShader", n)) setShader(SHIM_D3D_STAGE_DS, s ? static_cast<DomainShaderImpl*>(s) : nullptr);
}
void ContextImpl::GSSetShader(ID3D11GeometryShader* s, ID3D11ClassLinkage* const*, uint32_t n) {
  if (linkageUnused("GSSetShader", n))
    setShader(SHIM_D3D_STAGE_GS, s ? static_cast<GeometryShaderImpl*>(s) : nullptr);
}
void ContextImpl::PSSetShader(ID3D11PixelShader* s, ID3D11ClassLinkage* const*, uint32_t n) {
  if (linkageUnused("PSSetShader", n)) setShader(SHIM_D3D_STAGE_PS, s ? static_cast<PixelShaderImpl*>(s) : nullptr);
}
void ContextImpl::CSSetShader(ID3D11ComputeShader* s, ID3D11ClassLinkage* const*, uint32_t n) {
  if (linkageUnused("CSSetShader", n))
    setShader(SHIM_D3D_STAGE_CS, s ? static_cast<ComputeShaderImpl*>(s) : nullptr);
}

void ContextImpl::setConstantBuffers(ShimD3DStage stage, uint32_t start, uint32_t count, ID3D11Buffer* const* b) {
  // The sum is made in 64 bits: start 0xFFFFFFFF with count 2 would wrap to 1 in 32 bits and pass.
  // A null array is accepted only with a count of zero. The whole call is refused before any slot
  // changes.
  if (start + uint64_t(count) > D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT || (count && !b)) {
    complain("SetConstantBuffers: slots %u..%u (at most %u)", start, start + count,
             D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    BufferImpl* buffer = b[i] ? static_cast<BufferImpl*>(b[i]) : nullptr;
    if (buffer && !(buffer->bindFlags & D3D11_BIND_CONSTANT_BUFFER)) {
      complain("SetConstantBuffers: buffer %u is not a constant buffer", buffer->id());
      // A buffer of the wrong kind does not end the call: its slot is bound to nothing, and that
      // is also what is recorded, so a replay arrives at the same bindings.
      buffer = nullptr;
    }
    // The range check above keeps start + i inside the table. After binding slot 2 the end mark
    // below is at least 3; it rises with higher slots and is not lowered by an unbind, so
    // clearStateNow() can rely on everything above it being empty.
    bind(state.stages[stage].constantBuffers[start + i], buffer);
    if (buffer)
      state.stages[stage].constantBuffersEnd = std::max(state.stages[stage].constantBuffersEnd, start + i + 1);
    recordSet(SHIM_D3D_OP_SET_CONSTANT_BUFFER, stage, start + i, buffer);
  }
}

namespace {
// Whether two views reach a common subresource of one resource.
bool viewsOverlap(const ViewCore* a, const ViewCore* b) {
  // Views of different resources cannot meet, and an empty binding meets nothing. The callers lean
  // on this and pass null targets and views as they are.
  if (!a || !b || a->resource != b->resource) return false;
  const ViewRange &x = a->range, &y = b->range;
  // Half-open ranges meet when each starts before the other ends: mips 0..1 against mips 1..3
  // gives 0 < 4 and 1 < 2. Both the mips and the slices must meet, so reading mip 0 while drawing
  // to mip 1 is no conflict.
  const bool mips = x.firstMip < y.firstMip + y.mipCount && y.firstMip < x.firstMip + x.mipCount;
  const bool slices = x.firstSlice < y.firstSlice + y.sliceCount && y.firstSlice < x.firstSlice + x.sliceCount;
  return mips && slices;
}
// A depth view that only reads may be sampled while bound.
bool writesDepth(const DsvImpl* d) { return d && d->desc_.Flags == 0; }
}  // namespace

bool ContextImpl::boundForWriting(const ViewCore* view) const {
  for (const RtvImpl* t : state.renderTargets)
    if (viewsOverlap(t, view)) return true;
  return writesDepth(state.depthView) && viewsOverlap(state.depthView, view);
}

void ContextImpl::setShaderResources(ShimD3DStage stage, uint32_t start, uint32_t count,
                                     ID3D11ShaderResourceView* const* v) {
  if (start + uint64_t(count) > D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT || (count && !v)) {
    complain("SetShaderResources: slots %u..%u (at most %u)", start, start + count,
             D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    SrvImpl* view = v[i] ? static_cast<SrvImpl*>(v[i]) : nullptr;
    // This is one half of the rule that a subresource is not read and written at once;
    // OMSetRenderTargets has the other. Here the new reader gives way, there the old one.
    if (view && boundForWriting(view)) {
      // As the API does: the view is not bound while its resource is written.
      complain("SetShaderResources: slot %u reads resource %u while it is bound for writing", start + i,
               view->resource->id());
      view = nullptr;
    }
    // The refused view has become null by now, so the slot is emptied rather than left with its
    // former view.
    bind(state.stages[stage].views[start + i], view);
    if (view) state.stages[stage].viewsEnd = std::max(state.stages[stage].viewsEnd, start + i + 1);
    // One record for each slot, whatever the width of the call. Setting three views gives three
    // records, each of which Replay can make again as a call with a count of 1.
    recordSet(SHIM_D3D_OP_SET_SHADER_RESOURCE, stage, start + i, view);
  }
}

void ContextImpl::setSamplers(ShimD3DStage stage, uint32_t start, uint32_t count, ID3D11SamplerState* const* s) {
  if (start + uint64_t(count) > D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT || (count && !s)) {
    complain("SetSamplers: slots %u..%u (at most %u)", start, start + count, D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    SamplerStateImpl* sampler = s[i] ? static_cast<SamplerStateImpl*>(s[i]) : nullptr;
    bind(state.stages[stage].samplers[start + i], sampler);
    // The mark follows bound samplers only; a null in a high slot leaves it as it was.
    if (sampler) state.stages[stage].samplersEnd = std::max(state.stages[stage].samplersEnd, start + i + 1);
    recordSet(SHIM_D3D_OP_SET_SAMPLER, stage, start + i, sampler);
  }
}

void ContextImpl::CSSetUnorderedAccessViews(uint32_t start, uint32_t count, ID3D11UnorderedAccessView* const* views,
                                            const uint32_t*) {
  if (start + uint64_t(count) > D3D11_PS_CS_UAV_REGISTER_COUNT || (count && !views)) {
    complain("CSSetUnorderedAccessViews: slots %u..%u (at most %u)", start, start + count,
             D3D11_PS_CS_UAV_REGISTER_COUNT);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    UavImpl* view = views[i] ? static_cast<UavImpl*>(views[i]) : nullptr;
    // There is no high-water mark for these slots: clearStateNow() goes through the whole table.
    // The last parameter, the initial counts, is not used.
    bind(state.uavs[start + i], view);
    recordSet(SHIM_D3D_OP_SET_UAV, SHIM_D3D_STAGE_CS, start + i, view);
  }
}

void ContextImpl::VSGetShader(ID3D11VertexShader** shader, ID3D11ClassLinkage**, uint32_t* count) {
  // No shader here can have class instances, since the setters refuse them, so the count is zero
  // even when the caller passes no place for the shader.
  if (count) *count = 0;
  if (!shader) return;
  auto* s = static_cast<VertexShaderImpl*>(state.stages[SHIM_D3D_STAGE_VS].shader);
  // The caller receives a public reference and must release it. An unbound stage yields null and
  // no reference.
  if (s) s->addPublic();
  *shader = s;
}

void ContextImpl::PSGetShader(ID3D11PixelShader** shader, ID3D11ClassLinkage**, uint32_t* count) {
  if (count) *count = 0;
  if (!shader) return;
  auto* s = static_cast<PixelShaderImpl*>(state.stages[SHIM_D3D_STAGE_PS].shader);
  if (s) s->addPublic();
  *shader = s;
}

void ContextImpl::PSGetShaderResources(uint32_t start, uint32_t count, ID3D11ShaderResourceView** views) {
  // Out of range, the call returns without touching the caller's array.
  if (!views || start + uint64_t(count) > D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT) return;
  for (uint32_t i = 0; i < count; ++i) {
    SrvImpl* v = state.stages[SHIM_D3D_STAGE_PS].views[start + i];
    // Each view returned gets its own reference, so the same view in two slots has to be released
    // twice.
    if (v) v->addPublic();
    views[i] = v;
  }
}

// ---------------------------------------------------------------------------
// Input assembler, rasterizer, output merger
// ---------------------------------------------------------------------------

void ContextImpl::IASetInputLayout(ID3D11InputLayout* layout) {
  InputLayoutImpl* l = layout ? static_cast<InputLayoutImpl*>(layout) : nullptr;
  bind(state.layout, l);
  recordSet(SHIM_D3D_OP_SET_INPUT_LAYOUT, 0, 0, l);
}

void ContextImpl::IASetVertexBuffers(uint32_t start, uint32_t count, ID3D11Buffer* const* buffers,
                                     const uint32_t* strides, const uint32_t* offsets) {
  // The three arrays are read in step, so one missing array refuses the call unless the count is
  // zero.
  if (start + uint64_t(count) > D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT || (count && (!buffers || !strides || !offsets))) {
    complain("IASetVertexBuffers: slots %u..%u (at most %u)", start, start + count,
             D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    BufferImpl* b = buffers[i] ? static_cast<BufferImpl*>(buffers[i]) : nullptr;
    if (b && !(b->bindFlags & D3D11_BIND_VERTEX_BUFFER)) {
      complain("IASetVertexBuffers: buffer %u is not a vertex buffer", b->id());
      // As with constant buffers, the slot is emptied and the remaining slots are still set.
      b = nullptr;
    }
    const uint32_t slot = start + i;
    bind(state.vertexBuffers[slot], b);
    if (b) state.vertexBuffersEnd = std::max(state.vertexBuffersEnd, slot + 1);
    // Stride and offset are stored even when the slot holds no buffer, so the state and the record
    // carry the values the caller gave.
    state.strides[slot] = strides[i];
    state.offsets[slot] = offsets[i];
    recordSet(SHIM_D3D_OP_SET_VERTEX_BUFFER, 0, slot, b, strides[i], offsets[i]);
  }
}

void ContextImpl::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, uint32_t offset) {
  BufferImpl* b = buffer ? static_cast<BufferImpl*>(buffer) : nullptr;
  // Unlike a vertex buffer of the wrong kind, a wrong index buffer refuses the whole call, and the
  // former buffer, format and offset stay in force.
  if (b && !(b->bindFlags & D3D11_BIND_INDEX_BUFFER)) {
    complain("IASetIndexBuffer: buffer %u is not an index buffer", b->id());
    return;
  }
  // The format is checked only together with a buffer: unbinding with null and an unknown format
  // is allowed and clears the binding.
  if (b && format != DXGI_FORMAT_R16_UINT && format != DXGI_FORMAT_R32_UINT) {
    complain("IASetIndexBuffer: index format %u (R16_UINT or R32_UINT)", format);
    return;
  }
  bind(state.indexBuffer, b);
  state.indexFormat = format;
  state.indexOffset = offset;
  recordSet(SHIM_D3D_OP_SET_INDEX_BUFFER, 0, 0, b, format, offset);
}

void ContextImpl::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  // The values let through are 0 to 5, 10 to 13 and the patch lists 33 to 64. Zero, undefined, may
  // be set; draw() then drops draws until a real topology follows.
  if (topology > D3D11_PRIMITIVE_TOPOLOGY_32_CONTROL_POINT_PATCHLIST || (topology > 13 && topology < 33) ||
      topology == 6 || topology == 7 || topology == 8 || topology == 9) {
    complain("IASetPrimitiveTopology: topology %u", topology);
    return;
  }
  state.topology = topology;
  recordSet(SHIM_D3D_OP_SET_TOPOLOGY, 0, 0, nullptr, topology);
}

void ContextImpl::IAGetIndexBuffer(ID3D11Buffer** buffer, DXGI_FORMAT* format, uint32_t* offset) {
  if (buffer) {
    // The reference is added before the pointer is handed out, and only if there is a buffer. Each
    // of the three outputs may be null on its own.
    if (state.indexBuffer) state.indexBuffer->addPublic();
    *buffer = state.indexBuffer;
  }
  if (format) *format = state.indexFormat;
  if (offset) *offset = state.indexOffset;
}

void ContextImpl::RSSetState(ID3D11RasterizerState* s) {
  RasterizerStateImpl* r = s ? static_cast<RasterizerStateImpl*>(s) : nullptr;
  bind(state.rasterizer, r);
  recordSet(SHIM_D3D_OP_SET_RASTERIZER_STATE, 0, 0, r);
}

void ContextImpl::RSSetViewports(uint32_t count, const D3D11_VIEWPORT* viewports) {
  if (count > D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE || (count && !viewports)) {
    complain("RSSetViewports: %u viewports (at most %u)", count,
             D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE);
    return;
  }
  // All viewports are checked before the first is stored, so one bad entry leaves the whole former
  // set in place.
  for (uint32_t i = 0; i < count; ++i) {
    const D3D11_VIEWPORT& v = viewports[i];
    if (v.Width < 0 || v.Height < 0 || v.MinDepth < 0 || v.MaxDepth > 1 || v.MinDepth > v.MaxDepth) {
      complain("RSSetViewports: viewport %u is %g x %g with depths %g..%g", i, v.Width, v.Height, v.MinDepth,
               v.MaxDepth);
      return;
    }
  }
  // Entries past the new count keep their old numbers in the table; the count says which are in
  // use.
  state.viewportCount = count;
  for (uint32_t i = 0; i < count; ++i) state.viewports[i] = viewports[i];
  // Three viewports make three records with slots 0, 1 and 2. A count of zero still makes one, so
  // that the call shows in the log and a replay removes the viewports.
  for (uint32_t i = 0; i < std::max(count, 1u); ++i) {
    ShimD3DCallRecord r = callRecord(SHIM_D3D_OP_SET_VIEWPORTS, 0, i);
    // In these records object is not an id but the count of the whole call, repeated in each.
    // Replay and applyToPublicState read it as such.
    r.object = count;
    if (count) {
      const D3D11_VIEWPORT& v = viewports[i];
      r.f[0] = v.TopLeftX, r.f[1] = v.TopLeftY, r.f[2] = v.Width, r.f[3] = v.Height, r.f[4] = v.MinDepth,
      r.f[5] = v.MaxDepth;
    }
    record(r, nullptr, nullptr);
  }
}

void ContextImpl::RSSetScissorRects(uint32_t count, const D3D11_RECT* rects) {
  if (count > D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE || (count && !rects)) {
    complain("RSSetScissorRects: %u rectangles (at most %u)", count,
             D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE);
    return;
  }
  state.scissorCount = count;
  for (uint32_t i = 0; i < count; ++i) state.scissors[i] = rects[i];
  for (uint32_t i = 0; i < std::max(count, 1u); ++i) {
    ShimD3DCallRecord r = callRecord(SHIM_D3D_OP_SET_SCISSORS, 0, i);
    r.object = count;
    if (count) {
      // The signed edges travel as unsigned words and are cast back on replay: -5 becomes
      // 0xFFFFFFFB and then -5 again.
      r.a = uint32_t(rects[i].left), r.b = uint32_t(rects[i].top), r.c = uint32_t(rects[i].right),
      r.d = uint32_t(rects[i].bottom);
    }
    record(r, nullptr, nullptr);
  }
}

void ContextImpl::RSGetViewports(uint32_t* count, D3D11_VIEWPORT* viewports) {
  if (!count) return;
  // Without an array the call only reports how many viewports are set.
  if (!viewports) {
    *count = state.viewportCount;
    return;
  }
  // Writes no more than the caller has room for and then reports the number written: room for 4
  // with 2 set gives 2.
  const uint32_t n = std::min(*count, state.viewportCount);
  for (uint32_t i = 0; i < n; ++i) viewports[i] = state.viewports[i];
  *count = n;
}

void ContextImpl::OMSetRenderTargets(uint32_t count, ID3D11RenderTargetView* const* views,
                                     ID3D11DepthStencilView* depth) {
  if (count > D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT || (count && !views)) {
    complain("OMSetRenderTargets: %u targets (at most %u)", count, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT);
    return;
  }
  DsvImpl* dsv = depth ? static_cast<DsvImpl*>(depth) : nullptr;
  // Targets must agree in size (and samples) with each other and the depth.
  uint32_t w = 0, h = 0;
  auto sizeOf = [](ViewCore* v, uint32_t* ow, uint32_t* oh) {
    *ow = std::max(1u, v->resource->width >> v->range.firstMip);
    *oh = std::max(1u, v->resource->height >> v->range.firstMip);
  };
  // This pass only checks. Empty slots are skipped and w stays 0 until a target is found, so the
  // first real one sets the size for the rest and for the depth target.
  for (uint32_t i = 0; i < count; ++i) {
    if (!views[i]) continue;
    uint32_t vw, vh;
    // The size is that of the mip the view starts at, not of the texture: a 256 wide texture seen
    // from mip 2 counts as 64, and no side falls below 1.
    sizeOf(static_cast<RtvImpl*>(views[i]), &vw, &vh);
    if (w && (vw != w || vh != h)) {
      complain("OMSetRenderTargets: target %u is %u x %u, the first %u x %u", i, vw, vh, w, h);
      return;
    }
    w = vw, h = vh;
  }
  if (dsv && w) {
    uint32_t vw, vh;
    sizeOf(dsv, &vw, &vh);
    if (vw != w || vh != h) {
      complain("OMSetRenderTargets: the depth target is %u x %u, the colour targets %u x %u", vw, vh, w, h);
      return;
    }
  }
  // A resource bound for reading is unbound from every stage once it is
  // bound for writing, as the API does.
  for (uint32_t st = 0; st < SHIM_D3D_STAGE_COUNT; ++st)
    for (uint32_t slot = 0; slot < state.stages[st].viewsEnd; ++slot) {
      SrvImpl* read = state.stages[st].views[slot];
      if (!read) continue;
      // The test uses the new targets from the arguments, as the state still holds the old ones. A
      // depth view with read-only flags does not count as a writer, and the loop over the targets
      // stops at the first hit.
      bool hit = writesDepth(dsv) && viewsOverlap(dsv, read);
      for (uint32_t i = 0; i < count && !hit; ++i) hit = views[i] && viewsOverlap(static_cast<RtvImpl*>(views[i]), read);
      if (!hit) continue;
      complain("OMSetRenderTargets: resource %u is bound for reading at stage %u slot %u; the view is unbound",
               read->resource->id(), st, slot);
      bind(state.stages[st].views[slot], static_cast<SrvImpl*>(nullptr));
      // The unbind is recorded ahead of the targets. When a list is replayed the slot is therefore
      // already empty by the time the targets are set, and the conflict is not found and reported
      // a second time.
      recordSet(SHIM_D3D_OP_SET_SHADER_RESOURCE, st, slot, nullptr);
    }
  // Worked out again with each change of targets; draw() uses it to tell which depth view belongs
  // to the picture on screen.
  targetsBackBuffer = false;
  // Runs over all the slots, not just count of them: setting one target unbinds the others that an
  // earlier call left.
  for (uint32_t i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
    RtvImpl* v = i < count && views[i] ? static_cast<RtvImpl*>(views[i]) : nullptr;
    bind(state.renderTargets[i], v);
    targetsBackBuffer = targetsBackBuffer || (v && v->resource->isBackBuffer);
  }
  bind(state.depthView, dsv);
  // At least one record, so that binding a depth view alone, or nothing, is kept too.
  for (uint32_t i = 0; i < std::max(count, 1u); ++i) {
    RtvImpl* v = i < count ? state.renderTargets[i] : nullptr;
    ShimD3DCallRecord r = callRecord(SHIM_D3D_OP_SET_RENDER_TARGETS, 0, i, v);
    r.object2 = idOf(dsv);
    r.a = count;
    // Each record carries the depth view's id, but just the first holds the object. Replay takes
    // the depth view from that first record.
    record(r, v, i == 0 ? dsv : nullptr);
  }
}

void ContextImpl::OMGetRenderTargets(uint32_t count, ID3D11RenderTargetView** views, ID3D11DepthStencilView** depth) {
  if (views)
    for (uint32_t i = 0; i < std::min(count, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT); ++i) {
      RtvImpl* v = state.renderTargets[i];
      // The caller gets a reference to each view it is given, and null for an empty slot.
      if (v) v->addPublic();
      views[i] = v;
    }
  if (depth) {
    if (state.depthView) state.depthView->addPublic();
    *depth = state.depthView;
  }
}

void ContextImpl::OMSetBlendState(ID3D11BlendState* s, const float factor[4], uint32_t sampleMask) {
  BlendStateImpl* b = s ? static_cast<BlendStateImpl*>(s) : nullptr;
  bind(state.blend, b);
  // A null factor stands for 1, 1, 1, 1, as in the API. The record takes its values from the
  // state, so a replay passes the four numbers and not a null.
  for (int i = 0; i < 4; ++i) state.blendFactor[i] = factor ? factor[i] : 1.0f;
  state.sampleMask = sampleMask;
  ShimD3DCallRecord r = callRecord(SHIM_D3D_OP_SET_BLEND_STATE, 0, 0, b);
  for (int i = 0; i < 4; ++i) r.f[i] = state.blendFactor[i];
  r.a = sampleMask;
  record(r, b, nullptr);
}

void ContextImpl::OMSetDepthStencilState(ID3D11DepthStencilState* s, uint32_t stencilRef) {
  DepthStencilStateImpl* d = s ? static_cast<DepthStencilStateImpl*>(s) : nullptr;
  bind(state.depthState, d);
  state.stencilRef = stencilRef;
  recordSet(SHIM_D3D_OP_SET_DEPTH_STENCIL_STATE, 0, 0, d, stencilRef);
}

// ---------------------------------------------------------------------------
// Draws
// ---------------------------------------------------------------------------

void ContextImpl::draw(const RasterDraw& d) {
  // A reason set here means the draw does nothing. It still gets its record, with dropped set,
  // when the log is on, so a reader of the frame sees the call that was made.
  const char* why = nullptr;
  if (!state.stages[SHIM_D3D_STAGE_VS].shader)
    why = "no vertex shader is bound";
  else if (state.topology == D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED)
    why = "no primitive topology is set";
  else if ((d.kind == SHIM_D3D_DRAW_INDEXED || d.kind == SHIM_D3D_DRAW_INDEXED_INSTANCED) && !state.indexBuffer)
    why = "no index buffer is bound";
  if (why) complain("Draw: %s; the draw is dropped", why);
  // Vertex buffers without a layout to read them: the API draws, and reports.
  if (!why && !state.layout)
    for (const BufferImpl* b : state.vertexBuffers)
      if (b) {
        complain("Draw: vertex buffers are bound without an input layout");
        break;
      }
  // A deferred draw is recorded even after a complaint. It goes through this function again when
  // the list runs and is judged there by the immediate context's state.
  if (deferred) {
    // The kind of draw travels in the slot field, and Replay::wide() turns it back into the same
    // RasterDraw. The base vertex is cast to unsigned and back, which keeps negative values.
    ShimD3DCallRecord r = callRecord(SHIM_D3D_OP_DRAW, 0, d.kind);
    r.a = d.count;
    r.b = d.instances;
    r.c = d.start;
    r.d = uint32_t(d.baseVertex);
    // A list's draw has no number in a frame yet: the field keeps its
    // first instance until the list runs.
    r.draw = d.startInstance;
    record(r, nullptr, nullptr);
    return;
  }
  // With the log off the draw still runs, without its record.
  ShimD3DDrawRecord unlogged{};
  ShimD3DDrawRecord* dr = &unlogged;
  if (callLogOn()) {
    if (!frame.started) openFrame();
    // The draw's number is its index in frame.draws, and call is its index in frame.calls, taken
    // before the call is added. The two lists refer to each other by these numbers.
    const uint32_t number = uint32_t(frame.draws.size());
    dr = &frame.draws.emplace_back();
    dr->call = uint32_t(frame.calls.size());
    frame.calls.addDraw(d.kind, number);
  }
  dr->kind = d.kind;
  dr->dropped = why != nullptr;
  // Stays false unless the rasteriser below says otherwise: a draw can be valid, neither dropped
  // nor rasterised.
  dr->rasterised = false;
  dr->count = d.count;
  dr->instances = d.instances;
  dr->start = d.start;
  dr->baseVertex = d.baseVertex;
  dr->startInstance = d.startInstance;
  dr->pixelsWritten = 0;
  if (why) return;
  // The depth target drawn into with the back buffer is the frame's.
  if (state.depthView && targetsBackBuffer && frame.depthView != state.depthView) {
    // The frame keeps one depth view. If several are drawn into together with the back buffer, the
    // last one wins and the earlier is released here.
    forgetFrameHolds();
    frame.depthView = state.depthView;
    // A reference of the frame's own: the view may be unbound and released before closeFrame()
    // reads its texels.
    frame.depthView->addInternal();
  }
  ShaderCore* vs = state.stages[SHIM_D3D_STAGE_VS].shader;
  // Only vertex shaders with this marker are run in software. With any other shader the draw
  // counts and is recorded but touches no pixel.
  if (vs->marker == MARKER_VS_PASSTHROUGH) {
    uint64_t written = 0, passed = 0;
    dr->rasterised = rasterise(*this, d, &written, &passed);
    dr->pixelsWritten = written;
    // The queries are given passed, not written; the two counts come out of the rasteriser
    // separately. Every occlusion query begun and not yet ended adds the same draw, so nested
    // queries each see it.
    for (QueryImpl* q : occlusionQueries) q->samples += passed;
  }
}

void ContextImpl::Draw(uint32_t vertexCount, uint32_t startVertex) {
  draw({SHIM_D3D_DRAW, vertexCount, 1, startVertex, 0, 0});
}
void ContextImpl::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) {
  draw({SHIM_D3D_DRAW_INDEXED, indexCount, 1, startIndex, 0, baseVertex});
}
void ContextImpl::DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                                uint32_t startInstance) {
  draw({SHIM_D3D_DRAW_INSTANCED, vertexCount, instanceCount, startVertex, startInstance, 0});
}
void ContextImpl::DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                                       int32_t baseVertex, uint32_t startInstance) {
  // RasterDraw takes the start instance before the base vertex, the reverse of this function's
  // parameters. Swapping the last two would still compile.
  draw({SHIM_D3D_DRAW_INDEXED_INSTANCED, indexCount, instanceCount, startIndex, startInstance, baseVertex});
}
void ContextImpl::DrawIndexedInstancedIndirect(ID3D11Buffer* args, uint32_t offset) {
  BufferImpl* b = args ? static_cast<BufferImpl*>(args) : nullptr;
  // The five 32-bit arguments take 20 bytes. The sum is made in 64 bits so that an offset close to
  // 4 GiB cannot wrap round and pass.
  if (!b || !(b->miscFlags & D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS) || uint64_t(offset) + 20 > b->width) {
    complain("DrawIndexedInstancedIndirect: the arguments buffer does not allow indirect draws at byte %u", offset);
    return;
  }
  // The counts come from the buffer's bytes (what the CPU last wrote).
  uint32_t a[5];
  std::memcpy(a, b->subs[0].data() + offset, sizeof(a));
  // In the buffer the base vertex is the fourth word and the start instance the fifth, hence a[4]
  // ahead of a[3] here. The base vertex is signed.
  draw({SHIM_D3D_DRAW_INDIRECT, a[0], a[1], a[2], a[4], int32_t(a[3])});
}

void ContextImpl::Dispatch(uint32_t x, uint32_t y, uint32_t z) {
  // Without a shader the call complains and is recorded all the same. No compute work is run in
  // either case: the record is the whole effect.
  if (!state.stages[SHIM_D3D_STAGE_CS].shader) complain("Dispatch: no compute shader is bound");
  ShimD3DCallRecord r = callRecord(SHIM_D3D_OP_DISPATCH);
  r.a = x, r.b = y, r.c = z;
  record(r, nullptr, nullptr);
}

void ContextImpl::DispatchIndirect(ID3D11Buffer* args, uint32_t offset) {
  BufferImpl* b = args ? static_cast<BufferImpl*>(args) : nullptr;
  if (!b || !(b->miscFlags & D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS) || uint64_t(offset) + 12 > b->width) {
    complain("DispatchIndirect: the arguments buffer does not allow indirect dispatches at byte %u", offset);
    return;
  }
  // Slot 1 tells an indirect dispatch from a direct one, which leaves it 0. The record then holds
  // the byte offset and the arguments buffer in place of the three group counts.
  ShimD3DCallRecord r = callRecord(SHIM_D3D_OP_DISPATCH, 0, 1, b);
  r.a = offset;
  record(r, b, nullptr);
}

// ---------------------------------------------------------------------------
// Clears
// ---------------------------------------------------------------------------

namespace {
// Fills one view's subresources with a texel.
void fillView(ViewCore* v, const uint8_t* texel, uint32_t texelBytes) {
  ResourceCore* r = v->resource;
  // Each slice with each mip of the view's range becomes a fill. A subresource the resource does
  // not have is passed over.
  for (uint32_t s = v->range.firstSlice; s < v->range.firstSlice + v->range.sliceCount; ++s)
    for (uint32_t m = v->range.firstMip; m < v->range.firstMip + v->range.mipCount; ++m)
      if (Subresource* sub = r->sub(r->subIndex(m, s))) sub->setFill(texel, texelBytes);
}
}  // namespace

void ContextImpl::ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) {
  if (!view || !color) {
    complain("ClearRenderTargetView: no view or no colour");
    return;
  }
  auto* v = static_cast<RtvImpl*>(view);
  ShimD3DCallRecord r = callRecord(SHIM_D3D_OP_CLEAR_RENDER_TARGET, 0, 0, v);
  for (int i = 0; i < 4; ++i) r.f[i] = color[i];
  if (deferred) {
    record(r, v, nullptr);
    return;
  }
  record(r, v, nullptr);
  // Room for the widest texel, 16 bytes, and zero to begin with, so the bytes that an encoding
  // does not set are defined.
  uint8_t texel[16] = {};
  const FormatInfo& fi = formatInfo(v->range.format);
  if (!encodeTexel(v->range.format, color, texel)) {
    // A format the layer does not convert: each channel as its bytes allow.
    if (fi.kind == FK_UINT || fi.kind == FK_SINT) {
      // The low byte of each channel is set, the rest stays zero. With two channels in four bytes
      // the step is 2, and the colour 3, 7 becomes the bytes 03 00 07 00.
      for (uint32_t i = 0; i < fi.channels && i * (fi.bytes / std::max<uint32_t>(fi.channels, 1)) < 16; ++i)
        texel[i * (fi.bytes / fi.channels)] = uint8_t(color[i]);
    }
  }
  // A whole-resource clear becomes a repeated texel; a sub-range of a 3D
  // texture or a buffer view writes its texels.
  fillView(v, texel, fi.bytes);
}

void ContextImpl::ClearDepthStencilView(ID3D11DepthStencilView* view, uint32_t flags, float depthValue,
                                        uint8_t stencil) {
  if (!view) {
    complain("ClearDepthStencilView: no view");
    return;
  }
  // A bad flag or depth is refused before the record is made, so the log and a deferred list hold
  // only clears that can be carried out.
  if (flags & ~(D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL)) {
    complain("ClearDepthStencilView: flags 0x%x", flags);
    return;
  }
  if ((flags & D3D11_CLEAR_DEPTH) && (depthValue < 0.0f || depthValue > 1.0f)) {
    complain("ClearDepthStencilView: depth %g outside 0..1", depthValue);
    return;
  }
  auto* v = static_cast<DsvImpl*>(view);
  ShimD3DCallRecord r = callRecord(SHIM_D3D_OP_CLEAR_DEPTH_STENCIL, 0, 0, v);
  r.a = flags;
  r.b = stencil;
  r.f[0] = depthValue;
  record(r, v, nullptr);
  // A clear with no flags is accepted and recorded, and does nothing further.
  if (deferred || !flags) return;
  ResourceCore* res = v->resource;
  const FormatInfo& fi = formatInfo(v->range.format);
  for (uint32_t s = v->range.firstSlice; s < v->range.firstSlice + v->range.sliceCount; ++s) {
    // A depth view reaches one mip, its first, and the slices of its range.
    Subresource* sub = res->sub(res->subIndex(v->range.firstMip, s));
    if (!sub) continue;
    // Both parts cleared, or a format with no second part to preserve: the result is the same
    // texel everywhere and can be stored as a fill.
    if ((flags & (D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL)) == (D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL) ||
        fi.channels == 1) {
      uint8_t texel[16] = {};
      encodeDepth(v->range.format, (flags & D3D11_CLEAR_DEPTH) ? depthValue : 0.0f,
                  (flags & D3D11_CLEAR_STENCIL) ? &stencil : nullptr, texel);
      // Stencil alone on a format that has only depth: there is nothing to clear, and the depth
      // must not be replaced by the 0.0 encoded above.
      if (!(flags & D3D11_CLEAR_DEPTH) && fi.channels == 1) continue;
      sub->setFill(texel, fi.bytes);
      continue;
    }
    // Only one of depth and stencil: each texel keeps the other. Deferred
    // depth draws write depth alone, so a depth clear overwrites all they
    // would have written: they are dropped, not drawn.
    if (flags & D3D11_CLEAR_DEPTH) sub->deferredDepth.reset();
    // From here on the texels are needed one by one, as the part not being cleared may differ from
    // texel to texel.
    uint8_t* p = sub->data();
    for (uint64_t at = 0; at + fi.bytes <= sub->size; at += fi.bytes) {
      float d;
      uint8_t st;
      // Depth and stencil share a texel, so it is taken apart, one half is replaced and both are
      // put together again. Stencil 5 with depth 0.25, cleared to depth 1, becomes depth 1 with
      // stencil 5.
      decodeDepth(v->range.format, p + at, &d, &st);
      if (flags & D3D11_CLEAR_DEPTH) d = depthValue;
      if (flags & D3D11_CLEAR_STENCIL) st = stencil;
      encodeDepth(v->range.format, d, &st, p + at);
    }
  }
}

void ContextImpl::ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView* view, const uint32_t values[4]) {
  if (!view || !values) {
    complain("ClearUnorderedAccessViewUint: no view or no values");
    return;
  }
  auto* v = static_cast<UavImpl*>(view);
  ShimD3DCallRecord r = callRecord(SHIM_D3D_OP_CLEAR_UAV, 0, 0, v);
  r.a = values[0], r.b = values[1], r.c = values[2], r.d = values[3];
  record(r, v, nullptr);
  if (deferred) return;
  if (v->resource->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
    const uint32_t bytes = v->range.raw ? 4 : (v->resource->stride ? 4 : formatInfo(v->range.format).bytes);
    // Elements are four bytes in a raw view, the structure's stride in a structured buffer and one
    // texel otherwise. With stride 16, first element 2 and three elements, the clear starts at
    // byte 32 and writes 12 words.
    const uint32_t elementBytes = v->range.raw ? 4 : (v->resource->stride ? v->resource->stride : bytes);
    uint8_t* p = v->resource->subs[0].data() + uint64_t(v->range.firstElement) * elementBytes;
    for (uint64_t i = 0; i < uint64_t(v->range.elementCount) * elementBytes / 4; ++i)
      std::memcpy(p + i * 4, &values[0], 4);
    return;
  }
  uint8_t texel[16];
  std::memcpy(texel, values, 16);
  fillView(v, texel, formatInfo(v->range.format).bytes);
}

void ContextImpl::ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView* view, const float values[4]) {
  if (!view || !values) {
    complain("ClearUnorderedAccessViewFloat: no view or no values");
    return;
  }
  auto* v = static_cast<UavImpl*>(view);
  // Slot 1 marks the clear that takes floats; the one that takes integers leaves 0. Replay picks
  // between the two functions by it, since they share an op.
  ShimD3DCallRecord r = callRecord(SHIM_D3D_OP_CLEAR_UAV, 0, 1, v);
  for (int i = 0; i < 4; ++i) r.f[i] = values[i];
  record(r, v, nullptr);
  if (deferred || v->resource->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) return;
  uint8_t texel[16] = {};
  encodeTexel(v->range.format, values, texel);
  fillView(v, texel, formatInfo(v->range.format).bytes);
}

// ---------------------------------------------------------------------------
// CPU access
// ---------------------------------------------------------------------------

HRESULT ContextImpl::Map(ID3D11Resource* resource, uint32_t subresource, D3D11_MAP type, uint32_t flags,
                         D3D11_MAPPED_SUBRESOURCE* mapped) {
  const char* what = "Map";
  // Emptied before any check, so a caller that ignores the error finds a null pointer and not an
  // old mapping.
  if (mapped) *mapped = D3D11_MAPPED_SUBRESOURCE{};
  ResourceCore* r = resourceOf(resource);
  if (!r) return fail(E_INVALIDARG, "%s: no resource", what);
  Subresource* sub = r->sub(subresource);
  if (!sub) return fail(E_INVALIDARG, "%s: subresource %u of %zu", what, subresource, r->subs.size());
  if (removed()) return fail(DXGI_ERROR_DEVICE_REMOVED, "%s: the device was removed", what);
  HRESULT hr;
  // A test can make the call fail here. The injected failure comes after the resource and the
  // removed device have been checked, and before anything has been changed.
  if (faultFires(SHIM_D3D_CALL_MAP, &hr)) return fail(hr, "%s: injected failure", what);
  if (flags & ~D3D11_MAP_FLAG_DO_NOT_WAIT) return fail(E_INVALIDARG, "%s: flags 0x%x", what, flags);
  switch (type) {
    case D3D11_MAP_READ:
    case D3D11_MAP_WRITE:
    case D3D11_MAP_READ_WRITE: {
      if (deferred) return fail(E_INVALIDARG, "%s: a deferred context maps only for discard or no-overwrite", what);
      if (r->usage != D3D11_USAGE_STAGING)
        return fail(E_INVALIDARG, "%s: map type %u needs a staging resource (usage %u)", what, type, r->usage);
      // The access bits the map type calls for. Reading and writing needs both: a staging resource
      // made for reading alone fails the test below.
      const uint32_t need = (type == D3D11_MAP_READ ? D3D11_CPU_ACCESS_READ : 0) |
                            (type == D3D11_MAP_WRITE ? D3D11_CPU_ACCESS_WRITE : 0) |
                            (type == D3D11_MAP_READ_WRITE ? D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE : 0);
      if ((r->cpuAccess & need) != need)
        return fail(E_INVALIDARG, "%s: map type %u needs CPU access 0x%x (the resource has 0x%x)", what, type, need,
                    r->cpuAccess);
      break;
    }
    case D3D11_MAP_WRITE_DISCARD:
      if (r->usage != D3D11_USAGE_DYNAMIC)
        return fail(E_INVALIDARG, "%s: write-discard needs a dynamic resource (usage %u)", what, r->usage);
      break;
    case D3D11_MAP_WRITE_NO_OVERWRITE:
      if (r->usage != D3D11_USAGE_DYNAMIC || r->dimension != D3D11_RESOURCE_DIMENSION_BUFFER ||
          (r->bindFlags & D3D11_BIND_CONSTANT_BUFFER))
        return fail(E_INVALIDARG, "%s: no-overwrite needs a dynamic vertex, index or shader-resource buffer", what);
      // The discard is remembered by resource, not by subresource, and FinishCommandList forgets
      // it. A buffer discarded in the previous list has to be discarded again in this one.
      if (deferred && std::find(discardedThisList.begin(), discardedThisList.end(), r) == discardedThisList.end())
        return fail(D3D11_ERROR_DEFERRED_CONTEXT_MAP_WITHOUT_INITIAL_DISCARD,
                    "%s: a deferred context maps with no-overwrite only after a discard in the same list", what);
      break;
    default:
      return fail(E_INVALIDARG, "%s: map type %u is unknown", what, type);
  }
  // The last check that needs no context. From here on the mapping is entered in the books, so a
  // caller with nowhere to receive the pointer must have been turned away.
  if (!mapped) return fail(E_INVALIDARG, "%s: nowhere to put the mapping", what);
  if (deferred) {
    // A deferred context keeps its own table of mappings and leaves sub->mapped alone, as the
    // resource itself is not touched while recording.
    for (const DeferredMap& m : deferredMaps)
      if (m.resource == r && m.subresource == subresource)
        return fail(E_INVALIDARG, "%s: subresource %u is already mapped", what, subresource);
    if (type == D3D11_MAP_WRITE_DISCARD &&
        std::find(discardedThisList.begin(), discardedThisList.end(), r) == discardedThisList.end())
      discardedThisList.push_back(r);
    // Held until the matching Unmap, because the caller may release the resource while it is still
    // writing.
    r->addInternal();
    // The caller writes into a zeroed block of the subresource's size, not into the resource. Its
    // address stays good when deferredMaps grows or loses another entry: moving a vector keeps its
    // storage where it is.
    deferredMaps.push_back(DeferredMap{r, subresource, std::vector<uint8_t>(sub->size)});
    mapped->pData = deferredMaps.back().bytes.data();
  } else {
    if (sub->mapped) return fail(E_INVALIDARG, "%s: subresource %u is already mapped", what, subresource);
    sub->mapped = true;
    sub->mapType = type;
    // Counted for the whole resource as well, so that CopyResource can refuse one with any
    // subresource mapped without looking through them all.
    ++r->mappedCount;
    mapped->pData = sub->data();
    if (callLogOn()) {
      if (!frame.started) openFrame();
      // The common record (no flags, a size and a subresource that fit)
      // goes packed into the frame, without building the public one.
      if (!flags && subresource <= 0xFFFF && sub->size <= UINT32_MAX) {
        frame.calls.addSized(SHIM_D3D_OP_MAP, 0, subresource, r->id(), type, uint32_t(sub->size));
      } else {
        ShimD3DCallRecord rec = callRecord(SHIM_D3D_OP_MAP, 0, subresource, r);
        rec.a = type;
        rec.b = flags;
        // A size beyond 32 bits is split: 0x100000010 is recorded as c = 16 and d = 1.
        rec.c = uint32_t(sub->size);
        rec.d = uint32_t(sub->size >> 32);
        record(rec, r, nullptr);
      }
    }
  }
  mapped->RowPitch = sub->rowPitch;
  mapped->DepthPitch = sub->slicePitch;
  return S_OK;
}

void ContextImpl::Unmap(ID3D11Resource* resource, uint32_t subresource) {
  ResourceCore* r = resourceOf(resource);
  if (!r) {
    complain("Unmap: no resource");
    return;
  }
  if (deferred) {
    // The resource and the subresource must both match, since one texture may have several of its
    // subresources mapped at once.
    auto it = std::find_if(deferredMaps.begin(), deferredMaps.end(),
                           [&](const DeferredMap& m) { return m.resource == r && m.subresource == subresource; });
    if (it == deferredMaps.end()) {
      complain("Unmap: subresource %u is not mapped", subresource);
      return;
    }
    // The bytes written reach the resource when the list is executed.
    ShimD3DCallRecord rec = callRecord(SHIM_D3D_OP_UPDATE_SUBRESOURCE, 0, subresource, r);
    // The value 1 tells Replay that the bytes are a whole subresource from a map. An
    // UpdateSubresource leaves 0 here, or 2 with a box.
    rec.a = 1;
    // The record copies the bytes and takes its own hold on the resource. Only then may the map's
    // hold and its block go, in the two lines below.
    record(rec, r, nullptr, it->bytes.data(), uint32_t(it->bytes.size()));
    it->resource->releaseInternal();
    deferredMaps.erase(it);
    return;
  }
  Subresource* sub = r->sub(subresource);
  if (!sub || !sub->mapped) {
    complain("Unmap: subresource %u is not mapped", subresource);
    return;
  }
  sub->mapped = false;
  --r->mappedCount;
  // The slot call has 16 bits for the subresource; a higher number goes through the full record,
  // which has 32.
  if (subresource <= 0xFFFF) recordSet(SHIM_D3D_OP_UNMAP, 0, subresource, r);
  else record(callRecord(SHIM_D3D_OP_UNMAP, 0, subresource, r), r, nullptr);
}

void ContextImpl::writeSubresource(ResourceCore* r, uint32_t subresource, const D3D11_BOX* box, const uint8_t* data,
                                   uint32_t rowPitch, uint32_t depthPitch) {
  Subresource& s = r->subs[subresource];
  uint8_t* dst = s.data();
  // For a buffer the box counts bytes and only its left and right matter. data points at the first
  // byte to be written, not at the start of the buffer.
  if (r->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
    const uint32_t left = box ? box->left : 0;
    const uint32_t right = box ? box->right : r->width;
    std::memcpy(dst + left, data, right - left);
    return;
  }
  const FormatInfo& fi = formatInfo(r->format);
  // Compressed formats are stored as blocks of 4 x 4 texels, so for them rows and columns below
  // count blocks.
  const uint32_t unit = fi.kind == FK_BLOCK ? 4 : 1;
  // The left edge rounds down and the right edge up: texels 4 to 10 of a compressed row are blocks
  // 1 and 2, that is left 1 and right 3. Without a box the row is as wide as its storage.
  const uint32_t left = box ? box->left / unit : 0, right = box ? (box->right + unit - 1) / unit : s.rowPitch / fi.bytes;
  const uint32_t top = box ? box->top / unit : 0, bottom = box ? (box->bottom + unit - 1) / unit : s.rows;
  const uint32_t front = box ? box->front : 0, back = box ? box->back : s.depth;
  const uint32_t rowBytes = (right - left) * fi.bytes;
  // A zero pitch means tightly packed data. With 8-byte blocks, a region of 16 x 8 texels has rows
  // of 32 bytes and slices of 64. Replay depends on this when it passes 0, 0.
  if (!rowPitch) rowPitch = rowBytes;
  if (!depthPitch) depthPitch = rowPitch * (bottom - top);
  for (uint32_t z = front; z < back; ++z)
    for (uint32_t y = top; y < bottom; ++y)
      std::memcpy(dst + uint64_t(z) * s.slicePitch + uint64_t(y) * s.rowPitch + uint64_t(left) * fi.bytes,
                  data + uint64_t(z - front) * depthPitch + uint64_t(y - top) * rowPitch, rowBytes);
}

namespace {
// A box inside a subresource (texels; bytes for buffers).
bool boxFits(ResourceCore* r, const Subresource& s, const D3D11_BOX& b) {
  // Refuses empty and inverted boxes first, so the widths computed from a box that passed are at
  // least 1 and do not wrap.
  if (b.left >= b.right || b.top >= b.bottom || b.front >= b.back) return false;
  // With bottom and back equal to 1, the test above leaves 0 as the only possible top and front.
  if (r->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) return b.right <= r->width && b.bottom == 1 && b.back == 1;
  return b.right <= s.width && b.bottom <= s.height && b.back <= s.depth;
}
}  // namespace

void ContextImpl::UpdateSubresource(ID3D11Resource* resource, uint32_t subresource, const D3D11_BOX* box,
                                    const void* data, uint32_t rowPitch, uint32_t depthPitch) {
  ResourceCore* r = resourceOf(resource);
  const char* what = "UpdateSubresource";
  if (!r || !data) return complain("%s: no resource or no data", what);
  Subresource* s = r->sub(subresource);
  if (!s) return complain("%s: subresource %u of %zu", what, subresource, r->subs.size());
  // This is also the reason that what a deferred map wrote is not replayed through here: such
  // resources are dynamic, and this check would turn them away.
  if (r->usage != D3D11_USAGE_DEFAULT)
    return complain("%s: only default-usage resources are updated (usage %u)", what, r->usage);
  if (r->sampleCount > 1 || (r->bindFlags & D3D11_BIND_DEPTH_STENCIL))
    return complain("%s: multisampled and depth resources cannot be updated", what);
  if (box && (r->bindFlags & D3D11_BIND_CONSTANT_BUFFER))
    return complain("%s: a constant buffer is updated whole", what);
  if (box && !boxFits(r, *s, *box)) return complain("%s: the box lies outside subresource %u", what, subresource);
  if (s->mapped) return complain("%s: subresource %u is mapped", what, subresource);
  ShimD3DCallRecord rec = callRecord(SHIM_D3D_OP_UPDATE_SUBRESOURCE, 0, subresource, r);
  // The record has room for three of the box's six edges. That is enough for a buffer, which
  // Replay rebuilds from left and right; a texture's box travels whole, behind its texels.
  if (box) rec.a = 2, rec.b = box->left, rec.c = box->top, rec.d = box->right;
  if (deferred) {
    // The bytes are copied into the list, laid out tightly.
    std::vector<uint8_t> packed;
    const FormatInfo& fi = formatInfo(r->format);
    if (r->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
      const uint32_t left = box ? box->left : 0, right = box ? box->right : r->width;
      // Only the bytes of the range are kept. Data for bytes 64 to 96 of a buffer takes 32 bytes
      // in the list.
      packed.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + (right - left));
    } else {
      D3D11_BOX whole{0, 0, 0, s->width, s->height, s->depth};
      const D3D11_BOX& b = box ? *box : whole;
      const uint32_t unit = fi.kind == FK_BLOCK ? 4 : 1;
      const uint32_t rowBytes = (b.right - b.left + unit - 1) / unit * fi.bytes;
      const uint32_t rows = (b.bottom - b.top + unit - 1) / unit;
      // The caller's pitches are used to read and then dropped: rows of 20 useful bytes spaced 32
      // apart are stored 20 apart, and the replay passes pitches of 0 to match.
      const uint32_t rp = rowPitch ? rowPitch : rowBytes, dp = depthPitch ? depthPitch : rp * rows;
      for (uint32_t z = 0; z < b.back - b.front; ++z)
        for (uint32_t y = 0; y < rows; ++y) {
          const auto* p = static_cast<const uint8_t*>(data) + uint64_t(z) * dp + uint64_t(y) * rp;
          packed.insert(packed.end(), p, p + rowBytes);
        }
      // The box goes last, so Replay finds it by counting back from the end without knowing how
      // many texel bytes come first. A call without a box stores the whole subresource as one.
      D3D11_BOX kept = b;
      packed.insert(packed.end(), reinterpret_cast<const uint8_t*>(&kept),
                    reinterpret_cast<const uint8_t*>(&kept) + sizeof(kept));
    }
    record(rec, r, nullptr, packed.data(), uint32_t(packed.size()));
    return;
  }
  // Recorded only once every check has passed, so a refused update leaves no trace in the frame.
  record(rec, r, nullptr);
  writeSubresource(r, subresource, box, static_cast<const uint8_t*>(data), rowPitch, depthPitch);
}

// ---------------------------------------------------------------------------
// Copies
// ---------------------------------------------------------------------------

void ContextImpl::CopyResource(ID3D11Resource* destination, ID3D11Resource* source) {
  ResourceCore* d = resourceOf(destination);
  ResourceCore* s = resourceOf(source);
  const char* what = "CopyResource";
  if (!d || !s) return complain("%s: no destination or no source", what);
  if (d == s) return complain("%s: a resource copied onto itself", what);
  // Equal mip levels and array sizes also mean equally many subresources, which lets the loop at
  // the end walk both arrays by one index.
  if (d->dimension != s->dimension || d->width != s->width || d->height != s->height || d->depth != s->depth ||
      d->mipLevels != s->mipLevels || d->arraySize != s->arraySize || d->sampleCount != s->sampleCount)
    return complain("%s: resources %u and %u differ in kind or size", what, d->id(), s->id());
  if (!copyCompatible(d->format, s->format))
    return complain("%s: formats %u and %u are not of one family", what, d->format, s->format);
  if (d->usage == D3D11_USAGE_IMMUTABLE) return complain("%s: the destination is immutable", what);
  // A mapped subresource is in the caller's hands, and copying could catch it half written. One
  // mapped subresource anywhere in either resource is enough to refuse.
  if (d->mappedCount || s->mappedCount) return complain("%s: a resource is mapped", what);
  ShimD3DCallRecord rec = callRecord(SHIM_D3D_OP_COPY_RESOURCE, 0, 0, d);
  rec.object2 = s->id();
  record(rec, d, s);
  // A deferred context stops after recording. Replay calls this function again on the immediate
  // one, so all the checks are made a second time, against the resources as they are then.
  if (deferred) return;
  for (size_t i = 0; i < d->subs.size(); ++i) copyWhole(d->subs[i], s->subs[i]);
}

void ContextImpl::CopySubresourceRegion(ID3D11Resource* destination, uint32_t destinationSubresource, uint32_t x,
                                        uint32_t y, uint32_t z, ID3D11Resource* source, uint32_t sourceSubresource,
                                        const D3D11_BOX* box) {
  ResourceCore* d = resourceOf(destination);
  ResourceCore* s = resourceOf(source);
  const char* what = "CopySubresourceRegion";
  if (!d || !s) return complain("%s: no destination or no source", what);
  Subresource* ds = d->sub(destinationSubresource);
  Subresource* ss = s->sub(sourceSubresource);
  if (!ds || !ss) return complain("%s: subresource %u or %u does not exist", what, destinationSubresource,
                                  sourceSubresource);
  // Textures of different dimensions may be mixed, such as a slice of a 3D texture into a 2D one.
  // Only a buffer with a texture is refused.
  if (d->dimension != s->dimension && !(d->dimension != D3D11_RESOURCE_DIMENSION_BUFFER &&
                                        s->dimension != D3D11_RESOURCE_DIMENSION_BUFFER))
    return complain("%s: a buffer and a texture", what);
  if (!copyCompatible(d->format, s->format))
    return complain("%s: formats %u and %u are not of one family", what, d->format, s->format);
  // The rows are copied by the source's layout: a family whose typeless
  // member is kept as plain texels and whose typed ones as blocks (the
  // compressed families) would write the source's wider rows past the
  // destination's.
  const FormatInfo& sourceInfo = formatInfo(s->format);
  const FormatInfo& destinationInfo = formatInfo(d->format);
  if (d->dimension != D3D11_RESOURCE_DIMENSION_BUFFER &&
      (sourceInfo.bytes != destinationInfo.bytes ||
       (sourceInfo.kind == FK_BLOCK) != (destinationInfo.kind == FK_BLOCK)))
    return complain("%s: formats %u and %u are laid out differently", what, d->format, s->format);
  if (d->usage == D3D11_USAGE_IMMUTABLE) return complain("%s: the destination is immutable", what);
  if (d->sampleCount != s->sampleCount) return complain("%s: sample counts differ", what);
  if (ds->mapped || ss->mapped) return complain("%s: a subresource is mapped", what);
  if (d == s && destinationSubresource == sourceSubresource) return complain("%s: a region copied onto itself", what);
  // Without a box the whole source is meant: all bytes of a buffer, or the subresource at the size
  // of its own mip.
  D3D11_BOX b = box ? *box
                    : (s->dimension == D3D11_RESOURCE_DIMENSION_BUFFER ? D3D11_BOX{0, 0, 0, s->width, 1, 1}
                                                                       : D3D11_BOX{0, 0, 0, ss->width, ss->height,
                                                                                   ss->depth});
  // Comes before the subtraction below, which would wrap with an inverted box.
  if (!boxFits(s, *ss, b)) return complain("%s: the source box lies outside subresource %u", what, sourceSubresource);
  // The extents are 64 bits wide so that x + w cannot wrap: x = 0xFFFFFFF0 with w = 32 stays above
  // any width and is refused.
  const uint64_t w = b.right - b.left, h = b.bottom - b.top, dep = b.back - b.front;
  const bool fits = d->dimension == D3D11_RESOURCE_DIMENSION_BUFFER
                        ? x + w <= d->width
                        : (x + w <= ds->width && y + h <= ds->height && z + dep <= ds->depth);
  if (!fits) return complain("%s: the copy does not fit at %u, %u, %u", what, x, y, z);
  ShimD3DCallRecord rec = callRecord(SHIM_D3D_OP_COPY_SUBRESOURCE_REGION, 0, destinationSubresource, d);
  rec.object2 = s->id();
  rec.a = destinationSubresource, rec.b = sourceSubresource, rec.c = x, rec.d = y;
  // For readers of the record. The replay takes z from the payload, where it is still an integer.
  rec.f[0] = float(z);
  if (deferred) {
    // Replay::wide() declares the same structure and copies these bytes back into it, so the two
    // declarations must be changed together. The box is stored filled in, even when the caller
    // passed none.
    struct Args {
      uint32_t x, y, z;
      D3D11_BOX box;
    } args{x, y, z, b};
    record(rec, d, s, &args, sizeof(args));
    return;
  }
  record(rec, d, s);
  if (d->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
    std::memmove(ds->data() + x, ss->data() + b.left, w);
    return;
  }
  // A whole subresource between equal sizes can go as one piece, and a source that is a repeated
  // texel then stays one instead of being written out.
  if (!box && x == 0 && y == 0 && z == 0 && ds->size == ss->size) {
    copyWhole(*ds, *ss);
    return;
  }
  const FormatInfo& fi = formatInfo(s->format);
  const uint32_t unit = fi.kind == FK_BLOCK ? 4 : 1;
  // Texels rounded up to blocks: in a compressed format 10 texels are 3 blocks, and the row loop
  // below counts rows of blocks in the same way. For other formats unit is 1 and nothing changes.
  const uint64_t rowBytes = (w + unit - 1) / unit * fi.bytes;
  const uint8_t* src = ss->data();
  uint8_t* dst = ds->data();
  for (uint64_t k = 0; k < dep; ++k)
    for (uint64_t row = 0; row < (h + unit - 1) / unit; ++row)
      std::memmove(dst + (z + k) * ds->slicePitch + (y / unit + row) * ds->rowPitch + (x / unit) * fi.bytes,
                   src + (b.front + k) * ss->slicePitch + (b.top / unit + row) * ss->rowPitch +
                       (b.left / unit) * fi.bytes,
                   rowBytes);
}

void ContextImpl::ResolveSubresource(ID3D11Resource* destination, uint32_t destinationSubresource,
                                     ID3D11Resource* source, uint32_t sourceSubresource, DXGI_FORMAT format) {
  ResourceCore* d = resourceOf(destination);
  ResourceCore* s = resourceOf(source);
  const char* what = "ResolveSubresource";
  if (!d || !s) return complain("%s: no destination or no source", what);
  Subresource* ds = d->sub(destinationSubresource);
  Subresource* ss = s->sub(sourceSubresource);
  if (!ds || !ss) return complain("%s: subresource %u or %u does not exist", what, destinationSubresource,
                                  sourceSubresource);
  // The single-sampled side must be the destination; a copy between two resources with one sample
  // each belongs to CopySubresourceRegion and is refused here.
  if (s->sampleCount < 2 || d->sampleCount != 1)
    return complain("%s: the source must be multisampled and the destination not (%u, %u)", what, s->sampleCount,
                    d->sampleCount);
  if (ds->width != ss->width || ds->height != ss->height) return complain("%s: the sizes differ", what);
  // The caller names the typed format to read both resources as. It must suit each of them and be
  // typed itself, since typeless texels have no values to resolve.
  if (!viewFormatFits(d->format, format) || !viewFormatFits(s->format, format) ||
      formatInfo(format).kind == FK_TYPELESS)
    return complain("%s: format %u fits neither resource", what, format);
  ShimD3DCallRecord rec = callRecord(SHIM_D3D_OP_RESOLVE_SUBRESOURCE, 0, destinationSubresource, d);
  rec.object2 = s->id();
  rec.a = destinationSubresource, rec.b = sourceSubresource, rec.c = format;
  record(rec, d, s);
  // Every sample holds the pixel's value: the resolve is a copy.
  if (!deferred) copyWhole(*ds, *ss);
}

void ContextImpl::GenerateMips(ID3D11ShaderResourceView* view) {
  if (!view) return complain("GenerateMips: no view");
  auto* v = static_cast<SrvImpl*>(view);
  ResourceCore* r = v->resource;
  // The resource must have been created for this; the flag is asked of the resource, not of the
  // view.
  if (!(r->miscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS))
    return complain("GenerateMips: resource %u was made without generated mips", r->id());
  record(callRecord(SHIM_D3D_OP_GENERATE_MIPS, 0, 0, v), v, nullptr);
  if (deferred) return;
  const DXGI_FORMAT f = v->range.format;
  const uint32_t tb = formatInfo(f).bytes;
  // The mips go upwards because each is made from the one just before it: mip 2 averages what this
  // loop has written to mip 1. The view's first mip is only read.
  for (uint32_t slice = v->range.firstSlice; slice < v->range.firstSlice + v->range.sliceCount; ++slice)
    for (uint32_t m = v->range.firstMip + 1; m < v->range.firstMip + v->range.mipCount; ++m) {
      Subresource& big = r->subs[r->subIndex(m - 1, slice)];
      Subresource& small = r->subs[r->subIndex(m, slice)];
      const uint8_t* src = big.data();
      uint8_t* dst = small.data();
      for (uint32_t y = 0; y < small.height; ++y)
        for (uint32_t x = 0; x < small.width; ++x) {
          float sum[4] = {}, c[4];
          int n = 0;
          for (uint32_t dy = 0; dy < 2; ++dy)
            for (uint32_t dx = 0; dx < 2; ++dx) {
              // Each small texel covers two by two of the larger mip. The clamp serves sides that
              // are already 1 wide: both columns are then column 0, counted twice, and the average
              // is still right.
              const uint32_t sx = std::min(big.width - 1, x * 2 + dx), sy = std::min(big.height - 1, y * 2 + dy);
              // The first texel of a format that cannot be decoded ends the whole call, before
              // anything has been written.
              if (!decodeTexel(f, src + uint64_t(sy) * big.rowPitch + uint64_t(sx) * tb, c)) return;
              for (int i = 0; i < 4; ++i) sum[i] += c[i];
              ++n;
            }
          // Four samples were added, repeated ones included, so this is a plain mean: 0, 0, 1 and
          // 1 give 0.5.
          for (float& s : sum) s /= float(n);
          encodeTexel(f, sum, dst + uint64_t(y) * small.rowPitch + uint64_t(x) * tb);
        }
    }
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

namespace {
// Events and timestamps mark a single moment: Begin refuses them, and End accepts them without a
// Begin.
bool hasBegin(D3D11_QUERY q) { return q != D3D11_QUERY_EVENT && q != D3D11_QUERY_TIMESTAMP; }
std::atomic<uint64_t> g_clockTicks{0};
}  // namespace

void ContextImpl::Begin(ID3D11Asynchronous* async) {
  if (!async) return complain("Begin: no query");
  // Goes through ID3D11Query first, as the pointer handed in is to a base interface and the
  // implementation is reached from the derived one.
  auto* q = static_cast<QueryImpl*>(static_cast<ID3D11Query*>(async));
  if (!hasBegin(q->desc_.Query)) return complain("Begin: query type %u has only an end", q->desc_.Query);
  if (q->phase.load() == QUERY_BUILDING) return complain("Begin: query %u is already begun", q->id());
  record(callRecord(SHIM_D3D_OP_BEGIN_QUERY, 0, 0, q), q, nullptr);
  // A deferred context only records. The phase belongs to the immediate one, which changes it when
  // the list runs.
  if (deferred) return;
  q->phase.store(QUERY_BUILDING);
  // A query begun again starts from nothing. From now until End, draw() adds the passed samples of
  // every rasterised draw to it.
  q->samples = 0;
  if (q->desc_.Query == D3D11_QUERY_OCCLUSION || q->desc_.Query == D3D11_QUERY_OCCLUSION_PREDICATE)
    occlusionQueries.push_back(q);
}

void ContextImpl::End(ID3D11Asynchronous* async) {
  if (!async) return complain("End: no query");
  auto* q = static_cast<QueryImpl*>(static_cast<ID3D11Query*>(async));
  // The phase is checked on the immediate context alone: while a list is recorded the query has
  // not been begun yet, even if its Begin is in the same list.
  if (!deferred && hasBegin(q->desc_.Query) && q->phase.load() != QUERY_BUILDING)
    return complain("End: query %u was not begun", q->id());
  record(callRecord(SHIM_D3D_OP_END_QUERY, 0, 0, q), q, nullptr);
  if (deferred) return;
  occlusionQueries.erase(std::remove(occlusionQueries.begin(), occlusionQueries.end(), q), occlusionQueries.end());
  // A made-up clock that advances 1000 with every End: the first reads 1000, the next 2000.
  // Against the frequency of 1000000000 that GetData reports, two neighbouring Ends are one
  // microsecond apart.
  q->timestamp = g_clockTicks.fetch_add(1000) + 1000;
  uint32_t notReady = 0;
  bool scriptSamples = false;
  uint64_t samples = 0;
  scriptedQueryAnswers(&notReady, &scriptSamples, &samples);
  q->notReadyLeft.store(notReady);
  // A test's scripted sample count replaces what the draws added up to.
  if (scriptSamples) q->samples = samples;
  // A query ended twice in a row is already in the list with its reference, and is not added
  // again. One begun anew in between has left the ISSUED phase and gets a second entry with a
  // second reference; completeQueries() gives back one for each entry.
  if (q->phase.exchange(QUERY_ISSUED) != QUERY_ISSUED) {
    q->addInternal();
    issuedQueries.push_back(q);
  }
}

HRESULT ContextImpl::GetData(ID3D11Asynchronous* async, void* data, uint32_t size, uint32_t flags) {
  const char* what = "GetData";
  if (deferred) return fail(DXGI_ERROR_INVALID_CALL, "%s: a deferred context has no results", what);
  if (!async) return fail(E_INVALIDARG, "%s: no query", what);
  auto* q = static_cast<QueryImpl*>(static_cast<ID3D11Query*>(async));
  if (flags & ~D3D11_ASYNC_GETDATA_DONOTFLUSH) return fail(E_INVALIDARG, "%s: flags 0x%x", what, flags);
  // Asking with size 0 and no pointer is allowed and only tells whether the result is there. Any
  // other size must match the query type exactly.
  if ((size && !data) || (size && size != q->GetDataSize()))
    return fail(E_INVALIDARG, "%s: %u bytes asked for a result of %u", what, size, q->GetDataSize());
  if (removed()) return fail(DXGI_ERROR_DEVICE_REMOVED, "%s: the device was removed", what);
  const uint8_t phase = q->phase.load();
  if (phase == QUERY_IDLE || phase == QUERY_BUILDING)
    return fail(DXGI_ERROR_INVALID_CALL, "%s: query %u was not ended", what, q->id());
  // The first ask after End gets S_FALSE even though it completes the query, so callers go through
  // their wait loop at least once. With the do-not-flush flag the phase does not move here, and a
  // Flush has to do it.
  if (phase == QUERY_ISSUED) {
    // The work before End is handed over now: the next ask finds it done.
    if (!(flags & D3D11_ASYNC_GETDATA_DONOTFLUSH)) completeQueries();
    return S_FALSE;
  }
  // A wait loop's retries that a test scripted.
  for (uint32_t left = q->notReadyLeft.load(); left > 0;)
    if (q->notReadyLeft.compare_exchange_weak(left, left - 1)) return S_FALSE;
  // The caller only wanted to know whether the result is ready. It is, and the scripted retries
  // above have been used up.
  if (!data) return S_OK;
  switch (q->desc_.Query) {
    case D3D11_QUERY_EVENT: {
      // The API's answer is a four-byte BOOL, hence int32_t and not bool.
      const int32_t done = 1;
      std::memcpy(data, &done, sizeof(done));
      break;
    }
    case D3D11_QUERY_OCCLUSION:
      std::memcpy(data, &q->samples, sizeof(uint64_t));
      break;
    case D3D11_QUERY_OCCLUSION_PREDICATE: {
      // Any sample that passed makes the predicate true; the answer is again four bytes wide.
      const int32_t any = q->samples > 0;
      std::memcpy(data, &any, sizeof(any));
      break;
    }
    case D3D11_QUERY_TIMESTAMP:
      std::memcpy(data, &q->timestamp, sizeof(uint64_t));
      break;
    case D3D11_QUERY_TIMESTAMP_DISJOINT: {
      // One tick is a nanosecond, and the clock is reported as not disjoint, so callers may use
      // the timestamps between.
      const D3D11_QUERY_DATA_TIMESTAMP_DISJOINT d{1000000000ull, 0};
      std::memcpy(data, &d, sizeof(d));
      break;
    }
    case D3D11_QUERY_PIPELINE_STATISTICS:
      std::memset(data, 0, size);
      break;
  }
  return S_OK;
}

void ContextImpl::completeQueries() {
  for (QueryImpl* q : issuedQueries) {
    uint8_t issued = QUERY_ISSUED;
    // Moves only queries that are still waiting. One that was begun again since its End is in the
    // BUILDING phase; the exchange fails and leaves it there.
    q->phase.compare_exchange_strong(issued, QUERY_READY);
    // The reference End took. The query is not used after this line, as it may be gone.
    q->releaseInternal();
  }
  issuedQueries.clear();
}

// ---------------------------------------------------------------------------
// State reset, flush
// ---------------------------------------------------------------------------

void ContextImpl::clearStateNow(bool recordIt) {
  // Every list a deferred context finishes and every list the immediate
  // one runs clears the state, most of it already clear: the view tables
  // (three quarters of the state), the constant buffers, the samplers and
  // the vertex buffers are unbound up to their high-water marks only, the
  // slots above them being empty, and the state is then put back
  // to its defaults field by field around the tables, now all empty,
  // rather than by a copy of a whole default state.
  for (StageBinding& s : state.stages) {
    // The cast gives bind() a null of the slot's own type, from which it can tell what it is
    // working on.
    bind(s.shader, static_cast<ShaderCore*>(nullptr));
    for (uint32_t i = 0; i < s.constantBuffersEnd; ++i) bind(s.constantBuffers[i], static_cast<BufferImpl*>(nullptr));
    for (uint32_t i = 0; i < s.viewsEnd; ++i) bind(s.views[i], static_cast<SrvImpl*>(nullptr));
    for (uint32_t i = 0; i < s.samplersEnd; ++i) bind(s.samplers[i], static_cast<SamplerStateImpl*>(nullptr));
    // Set here as the tables are emptied; resetUnboundState() puts the other end marks back to
    // zero.
    s.viewsEnd = 0;
  }
  for (auto*& u : state.uavs) bind(u, static_cast<UavImpl*>(nullptr));
  bind(state.layout, static_cast<InputLayoutImpl*>(nullptr));
  for (uint32_t i = 0; i < state.vertexBuffersEnd; ++i) bind(state.vertexBuffers[i], static_cast<BufferImpl*>(nullptr));
  bind(state.indexBuffer, static_cast<BufferImpl*>(nullptr));
  bind(state.rasterizer, static_cast<RasterizerStateImpl*>(nullptr));
  for (auto*& r : state.renderTargets) bind(r, static_cast<RtvImpl*>(nullptr));
  bind(state.depthView, static_cast<DsvImpl*>(nullptr));
  bind(state.blend, static_cast<BlendStateImpl*>(nullptr));
  bind(state.depthState, static_cast<DepthStencilStateImpl*>(nullptr));
  // Every binding must have gone through bind() by now. This writes over the pointers without
  // releasing anything, so one still set would keep its reference for good.
  resetUnboundState(state);
  // Objects that were unbound but kept on hold until now are released here, once no slot refers to
  // them.
  holds.settle();
  targetsBackBuffer = false;
  if (recordIt) record(callRecord(SHIM_D3D_OP_CLEAR_STATE), nullptr, nullptr);
}

void ContextImpl::ClearState() { clearStateNow(true); }

void ContextImpl::Flush() {
  record(callRecord(SHIM_D3D_OP_FLUSH), nullptr, nullptr);
  // Gives back the holds on objects that are no longer bound. Completing the queries as well means
  // that a GetData after a Flush finds them ready without flushing itself.
  holds.settle();
  if (!deferred) completeQueries();
}

void ContextImpl::SetMarker(const char* name) {
  if (!name) name = "";
  ShimD3DCallRecord r = callRecord(SHIM_D3D_OP_MARKER);
  if (deferred) {
    // The length includes the closing zero, so Replay can use the stored bytes as a string where
    // they lie.
    record(r, nullptr, nullptr, name, uint32_t(std::strlen(name) + 1));
    return;
  }
  if (!callLogOn()) return;
  if (!frame.started) openFrame();
  // The text goes into frame.markers and the record keeps its index there, as a record has fields
  // for numbers only.
  r.a = uint32_t(frame.markers.size());
  frame.markers.emplace_back(name);
  frame.calls.add(r);
}

// ---------------------------------------------------------------------------
// Command lists
// ---------------------------------------------------------------------------

HRESULT ContextImpl::FinishCommandList(int32_t restoreDeferredContextState, ID3D11CommandList** list) {
  if (!deferred) return fail(DXGI_ERROR_INVALID_CALL, "FinishCommandList: the immediate context records no list");
  if (!list) return fail(E_INVALIDARG, "FinishCommandList: nowhere to put the list");
  *list = nullptr;
  // A map still open has bytes that are not in the list yet; they would be missing from it. The
  // recording is left untouched, so the caller can unmap and finish again.
  if (!deferredMaps.empty())
    return fail(DXGI_ERROR_INVALID_CALL, "FinishCommandList: %zu subresources are still mapped", deferredMaps.size());
  // No calls since the last finish means no list was begun, so an empty one is made: the caller
  // receives a list either way.
  CommandListImpl* l = recording ? recording : new CommandListImpl(device);
  // The context must forget the list before passing it on, or the next call would be added to a
  // list that is already finished.
  recording = nullptr;
  discardedThisList.clear();
  // The list holds its objects; the context's hold on the list goes to the
  // caller as its public reference.
  l->publish();
  *list = l;
  // With the list detached, nothing is recorded for this clear. If the caller asks for the state
  // to be restored, the bindings simply stay as they are.
  if (!restoreDeferredContextState) clearStateNow(false);
  return S_OK;
}

void ContextImpl::restoreState(const ContextState& saved) {
  for (uint32_t st = 0; st < SHIM_D3D_STAGE_COUNT; ++st) {
    const StageBinding& b = saved.stages[st];
    // The state is put back through the ordinary setters, so every binding is held, checked and
    // recorded like a caller's own. ExecuteCommandList has cleared the state just before, which is
    // why empty slots can be skipped.
    setShader(ShimD3DStage(st), b.shader);
    for (uint32_t i = 0; i < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT; ++i)
      if (b.constantBuffers[i]) {
        // The setter wants an array of interface pointers; this local is an array of one, already
        // converted from the implementation's pointer.
        ID3D11Buffer* buf = b.constantBuffers[i];
        setConstantBuffers(ShimD3DStage(st), i, 1, &buf);
      }
    for (uint32_t i = 0; i < D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT; ++i)
      if (b.views[i]) {
        ID3D11ShaderResourceView* v = b.views[i];
        setShaderResources(ShimD3DStage(st), i, 1, &v);
      }
    for (uint32_t i = 0; i < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT; ++i)
      if (b.samplers[i]) {
        ID3D11SamplerState* s = b.samplers[i];
        setSamplers(ShimD3DStage(st), i, 1, &s);
      }
  }
  for (uint32_t i = 0; i < D3D11_PS_CS_UAV_REGISTER_COUNT; ++i)
    if (saved.uavs[i]) {
      ID3D11UnorderedAccessView* u = saved.uavs[i];
      CSSetUnorderedAccessViews(i, 1, &u, nullptr);
    }
  IASetInputLayout(saved.layout);
  IASetPrimitiveTopology(saved.topology);
  for (uint32_t i = 0; i < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++i)
    if (saved.vertexBuffers[i]) {
      ID3D11Buffer* b = saved.vertexBuffers[i];
      IASetVertexBuffers(i, 1, &b, &saved.strides[i], &saved.offsets[i]);
    }
  if (saved.indexBuffer) IASetIndexBuffer(saved.indexBuffer, saved.indexFormat, saved.indexOffset);
  RSSetState(saved.rasterizer);
  RSSetViewports(saved.viewportCount, saved.viewports);
  RSSetScissorRects(saved.scissorCount, saved.scissors);
  // The saved array holds implementation pointers, and the setter takes interface pointers. They
  // are converted one by one, since the array itself cannot be cast.
  ID3D11RenderTargetView* rts[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
  for (uint32_t i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) rts[i] = saved.renderTargets[i];
  // All the slots are passed, the empty ones as null, so the log shows this call with the full
  // number of targets whatever the original count was.
  OMSetRenderTargets(D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT, rts, saved.depthView);
  OMSetBlendState(saved.blend, saved.blendFactor, saved.sampleMask);
  OMSetDepthStencilState(saved.depthState, saved.stencilRef);
}

// Makes a list's calls again on the immediate context. run() sends each entry to slot() or wide().
// The two also call each other, and this ends because the ops that wide() passes to slot() are
// exactly those slot() handles itself.
struct Replay {
  static void run(ContextImpl& c, const CommandListImpl& list);
  __attribute__((always_inline)) static inline void slot(ContextImpl& c, const CommandListImpl& list,
                                                        const ListCall& call);
  static void wide(ContextImpl& c, const CommandListImpl& list, const CallRecord& call);
};

namespace {
// The record a slot call had: the one its call made, with its numbers.
CallRecord wideRecordOf(const ListCall& call) {
  ShimD3DCallRecord r{};
  r.op = ShimD3DOp(call.op);
  // The flags byte holds the stage and the LIST_WIDE mark; the mask leaves the stage.
  r.stage = call.flags & PACKED_STAGE_MASK;
  r.slot = call.slot;
  r.object = call.object;
  r.a = call.a;
  r.b = call.b;
  return CallRecord{r, call.obj, nullptr, 0, 0};
}
}  // namespace

void Replay::run(ContextImpl& c, const CommandListImpl& list) {
  // Every call the frame records from here on is the list's.
  const size_t before = c.frame.calls.size();
  for (const ListCall& call : list.calls) {
    // The list was written on another thread: its lines are asked for
    // ahead of the calls that read them.
    __builtin_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(&call) + 16 * sizeof(ListCall)));
    if (call.flags & LIST_WIDE)
      wide(c, list, list.wide[call.a]);
    else
      slot(c, list, call);
  }
  c.frame.calls.markDeferred(before);
}

// The calls a list keeps as slot calls, made again with their numbers.
inline void Replay::slot(ContextImpl& c, const CommandListImpl& list, const ListCall& call) {
  const auto stage = ShimD3DStage(call.flags & PACKED_STAGE_MASK);
  switch (call.op) {
    case SHIM_D3D_OP_SET_SHADER:
      c.setShader(stage, static_cast<ShaderCore*>(call.obj));
      break;
    case SHIM_D3D_OP_SET_CONSTANT_BUFFER: {
      // The null test keeps an empty slot an empty slot: an unbind in the list is replayed as an
      // unbind.
      ID3D11Buffer* b = call.obj ? static_cast<BufferImpl*>(call.obj) : nullptr;
      c.setConstantBuffers(stage, call.slot, 1, &b);
      break;
    }
    case SHIM_D3D_OP_SET_SHADER_RESOURCE: {
      ID3D11ShaderResourceView* v = call.obj ? static_cast<SrvImpl*>(call.obj) : nullptr;
      // Goes through the conflict test again, now against the targets the immediate context has
      // bound at this point in the list.
      c.setShaderResources(stage, call.slot, 1, &v);
      break;
    }
    case SHIM_D3D_OP_SET_SAMPLER: {
      ID3D11SamplerState* s = call.obj ? static_cast<SamplerStateImpl*>(call.obj) : nullptr;
      c.setSamplers(stage, call.slot, 1, &s);
      break;
    }
    case SHIM_D3D_OP_SET_UAV: {
      ID3D11UnorderedAccessView* u = call.obj ? static_cast<UavImpl*>(call.obj) : nullptr;
      c.CSSetUnorderedAccessViews(call.slot, 1, &u, nullptr);
      break;
    }
    case SHIM_D3D_OP_SET_INPUT_LAYOUT:
      c.IASetInputLayout(call.obj ? static_cast<InputLayoutImpl*>(call.obj) : nullptr);
      break;
    case SHIM_D3D_OP_SET_VERTEX_BUFFER: {
      ID3D11Buffer* b = call.obj ? static_cast<BufferImpl*>(call.obj) : nullptr;
      // Stride and offset are read straight from the entry: with a count of 1 their addresses
      // serve as arrays of one.
      c.IASetVertexBuffers(call.slot, 1, &b, &call.a, &call.b);
      break;
    }
    case SHIM_D3D_OP_SET_INDEX_BUFFER:
      // a is the index format and b the byte offset, in the order IASetIndexBuffer recorded them.
      c.IASetIndexBuffer(call.obj ? static_cast<BufferImpl*>(call.obj) : nullptr, DXGI_FORMAT(call.a), call.b);
      break;
    case SHIM_D3D_OP_SET_TOPOLOGY:
      c.IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY(call.a));
      break;
    case SHIM_D3D_OP_SET_RASTERIZER_STATE:
      c.RSSetState(call.obj ? static_cast<RasterizerStateImpl*>(call.obj) : nullptr);
      break;
    case SHIM_D3D_OP_SET_DEPTH_STENCIL_STATE:
      c.OMSetDepthStencilState(call.obj ? static_cast<DepthStencilStateImpl*>(call.obj) : nullptr, call.a);
      break;
    default: {
      // Any other call a context records as a slot call runs as its whole
      // record would. None of them has a record per element, which would
      // be read from the records after it.
      const CallRecord whole = wideRecordOf(call);
      wide(c, list, whole);
      break;
    }
  }
}

void Replay::wide(ContextImpl& c, const CommandListImpl& list, const CallRecord& call) {
  const ShimD3DCallRecord& r = call.rec;
  switch (r.op) {
    case SHIM_D3D_OP_SET_SHADER:
    case SHIM_D3D_OP_SET_CONSTANT_BUFFER:
    case SHIM_D3D_OP_SET_SHADER_RESOURCE:
    case SHIM_D3D_OP_SET_SAMPLER:
    case SHIM_D3D_OP_SET_UAV:
    case SHIM_D3D_OP_SET_INPUT_LAYOUT:
    case SHIM_D3D_OP_SET_VERTEX_BUFFER:
    case SHIM_D3D_OP_SET_INDEX_BUFFER:
    case SHIM_D3D_OP_SET_TOPOLOGY:
    case SHIM_D3D_OP_SET_RASTERIZER_STATE:
    case SHIM_D3D_OP_SET_DEPTH_STENCIL_STATE:
      // Recorded as slot calls; a whole record of one runs as they do.
      slot(c, list, ListCall{uint8_t(r.op), r.stage, uint16_t(r.slot), r.object, r.a, r.b, call.obj});
      break;
    case SHIM_D3D_OP_SET_VIEWPORTS:
      // One call made several records. The first gathers them all and makes the call once; the
      // others come by later in the list and are passed over here.
      if (r.slot == 0) {
        // The call's viewports follow one per record; gather them.
        D3D11_VIEWPORT vps[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE];
        const uint32_t n = std::min<uint32_t>(r.object, D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE);
        // The records of one call lie next to each other in list.wide, because the setter adds
        // them in one loop with nothing in between. This walk depends on that, so call must be the
        // element in the list and not a copy.
        const CallRecord* at = &call;
        for (uint32_t i = 0; i < n; ++i, ++at)
          vps[i] = {at->rec.f[0], at->rec.f[1], at->rec.f[2], at->rec.f[3], at->rec.f[4], at->rec.f[5]};
        c.RSSetViewports(n, vps);
      }
      break;
    case SHIM_D3D_OP_SET_SCISSORS:
      if (r.slot == 0) {
        D3D11_RECT rects[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE];
        // object is the count of rectangles. With zero there is one record and n is 0, so the
        // replay removes all the scissors.
        const uint32_t n = std::min<uint32_t>(r.object, D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE);
        const CallRecord* at = &call;
        for (uint32_t i = 0; i < n; ++i, ++at)
          rects[i] = {int32_t(at->rec.a), int32_t(at->rec.b), int32_t(at->rec.c), int32_t(at->rec.d)};
        c.RSSetScissorRects(n, rects);
      }
      break;
    case SHIM_D3D_OP_SET_RENDER_TARGETS:
      if (r.slot == 0) {
        ID3D11RenderTargetView* rts[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
        const uint32_t n = std::min<uint32_t>(r.a, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT);
        const CallRecord* at = &call;
        // A binding of depth alone has a count of 0 but still one record. The loop then stores no
        // target, and the depth view is taken from that record below.
        for (uint32_t i = 0; i < std::max(n, 1u); ++i, ++at)
          if (i < n) rts[i] = at->obj ? static_cast<RtvImpl*>(at->obj) : nullptr;
        c.OMSetRenderTargets(n, rts, call.obj2 ? static_cast<DsvImpl*>(call.obj2) : nullptr);
      }
      break;
    case SHIM_D3D_OP_SET_BLEND_STATE:
      // The record always has four factors, the defaults included, so there is no null to pass on.
      c.OMSetBlendState(call.obj ? static_cast<BlendStateImpl*>(call.obj) : nullptr, r.f, r.a);
      break;
    case SHIM_D3D_OP_DRAW:
      // The draw field holds the first instance here and not a number in a frame. draw() gives the
      // replayed draw its number as it adds it.
      c.draw({ShimD3DDrawKind(r.slot), r.a, r.b, r.c, r.draw, int32_t(r.d)});
      break;
    case SHIM_D3D_OP_DISPATCH:
      if (r.slot == 1)
        c.DispatchIndirect(static_cast<BufferImpl*>(call.obj), r.a);
      else
        c.Dispatch(r.a, r.b, r.c);
      break;
    case SHIM_D3D_OP_CLEAR_RENDER_TARGET:
      c.ClearRenderTargetView(static_cast<RtvImpl*>(call.obj), r.f);
      break;
    case SHIM_D3D_OP_CLEAR_DEPTH_STENCIL:
      c.ClearDepthStencilView(static_cast<DsvImpl*>(call.obj), r.a, r.f[0], uint8_t(r.b));
      break;
    case SHIM_D3D_OP_CLEAR_UAV:
      if (r.slot == 1)
        c.ClearUnorderedAccessViewFloat(static_cast<UavImpl*>(call.obj), r.f);
      else {
        // The four integer words of the clear were spread over a to d and are put together again
        // for the call.
        const uint32_t v[4] = {r.a, r.b, r.c, r.d};
        c.ClearUnorderedAccessViewUint(static_cast<UavImpl*>(call.obj), v);
      }
      break;
    case SHIM_D3D_OP_UPDATE_SUBRESOURCE: {
      auto* res = static_cast<ResourceCore*>(call.obj);
      const uint8_t* bytes = list.bytes.data() + call.bytesAt;
      // Such bytes go straight into storage. The resource is dynamic, since a deferred map allows
      // nothing else, and UpdateSubresource accepts only default usage.
      if (r.a == 1) {
        // What a deferred map wrote: the whole subresource.
        Subresource& s = res->subs[r.slot];
        std::memcpy(s.data(), bytes, std::min<uint64_t>(s.size, call.bytesSize));
        ShimD3DCallRecord rec = r;
        c.record(rec, res, nullptr);
      } else if (res->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
        // Left was recorded in b and right in d; c held the top, which a buffer has no use for.
        // Without a box the call covers the whole width.
        D3D11_BOX b{r.a == 2 ? r.b : 0, 0, 0, r.a == 2 ? r.d : res->width, 1, 1};
        c.UpdateSubresource(asResource(res), r.slot, r.a == 2 ? &b : nullptr, bytes, 0, 0);
      } else {
        D3D11_BOX b;
        // Read from the end of the payload, where UpdateSubresource put the box. It is copied out
        // because nothing aligns it within the byte array.
        std::memcpy(&b, bytes + call.bytesSize - sizeof(b), sizeof(b));
        c.UpdateSubresource(asResource(res), r.slot, &b, bytes, 0, 0);
      }
      break;
    }
    case SHIM_D3D_OP_COPY_RESOURCE:
      c.CopyResource(asResource(static_cast<ResourceCore*>(call.obj)),
                     asResource(static_cast<ResourceCore*>(call.obj2)));
      break;
    case SHIM_D3D_OP_COPY_SUBRESOURCE_REGION: {
      struct Args {
        uint32_t x, y, z;
        D3D11_BOX box;
      } args;
      // The structure must match the one CopySubresourceRegion wrote. Copying it out makes the
      // alignment of the payload irrelevant.
      std::memcpy(&args, list.bytes.data() + call.bytesAt, sizeof(args));
      c.CopySubresourceRegion(asResource(static_cast<ResourceCore*>(call.obj)), r.a, args.x, args.y, args.z,
                              asResource(static_cast<ResourceCore*>(call.obj2)), r.b, &args.box);
      break;
    }
    case SHIM_D3D_OP_RESOLVE_SUBRESOURCE:
      c.ResolveSubresource(asResource(static_cast<ResourceCore*>(call.obj)), r.a,
                           asResource(static_cast<ResourceCore*>(call.obj2)), r.b, DXGI_FORMAT(r.c));
      break;
    case SHIM_D3D_OP_GENERATE_MIPS:
      c.GenerateMips(static_cast<SrvImpl*>(call.obj));
      break;
    case SHIM_D3D_OP_BEGIN_QUERY:
      c.Begin(static_cast<QueryImpl*>(call.obj));
      break;
    case SHIM_D3D_OP_END_QUERY:
      c.End(static_cast<QueryImpl*>(call.obj));
      break;
    case SHIM_D3D_OP_CLEAR_STATE:
      c.ClearState();
      break;
    case SHIM_D3D_OP_FLUSH:
      c.Flush();
      break;
    case SHIM_D3D_OP_MARKER:
      // The text was stored with its closing zero, so it can be read in place; the list outlives
      // the call.
      c.SetMarker(reinterpret_cast<const char*>(list.bytes.data() + call.bytesAt));
      break;
    default:
      break;
  }
}

void ContextImpl::ExecuteCommandList(ID3D11CommandList* list, int32_t restoreContextState) {
  if (!list) return complain("ExecuteCommandList: no list");
  auto* l = static_cast<CommandListImpl*>(list);
  if (deferred) {
    // A deferred context takes the list's calls into its own.
    for (const ListCall& call : l->calls) {
      if (!(call.flags & LIST_WIDE)) {
        // Slot calls are taken over as they are. Each gets a new reference in this context's list,
        // so the source list may be released afterwards.
        recordSetDeferred(ShimD3DOp(call.op), call.flags & PACKED_STAGE_MASK, call.slot, call.obj, call.a, call.b);
        continue;
      }
      const CallRecord& w = l->wide[call.a];
      // The payload is copied into this list's own bytes and gets a new offset there; the old
      // bytesAt would point into the other list.
      record(w.rec, w.obj, w.obj2, w.bytesSize ? l->bytes.data() + w.bytesAt : nullptr, w.bytesSize);
    }
    return;
  }
  // Made only when it is restored: a default state is a clear of its
  // whole size.
  std::unique_ptr<ContextState> kept;
  if (restoreContextState) {
    // A plain copy of pointers that holds nothing by itself. The clear before the list runs may
    // drop the last reference to a binding, hence the holds taken on each of them below.
    kept = std::make_unique<ContextState>(state);
    const ContextState& saved = *kept;
    // Keep the bindings alive while the list runs.
    for (const StageBinding& s : saved.stages) {
      holdInternal(s.shader);
      for (auto* b : s.constantBuffers) holdInternal(b);
      for (auto* v : s.views) holdInternal(v);
      for (auto* x : s.samplers) holdInternal(x);
    }
    for (auto* u : saved.uavs) holdInternal(u);
    holdInternal(saved.layout);
    for (auto* b : saved.vertexBuffers) holdInternal(b);
    holdInternal(saved.indexBuffer);
    holdInternal(saved.rasterizer);
    for (auto* r : saved.renderTargets) holdInternal(r);
    holdInternal(saved.depthView);
    holdInternal(saved.blend);
    holdInternal(saved.depthState);
  }
  // Logged before the list's own calls, so a reader of the frame meets the execution first and
  // then, marked as deferred, what it did.
  ShimD3DCallRecord r = callRecord(SHIM_D3D_OP_EXECUTE_COMMAND_LIST, 0, 0, l);
  r.a = restoreContextState != 0;
  record(r, l, nullptr);
  // A list runs from the default state, as it was recorded.
  clearStateNow(true);
  // Runs the calls in the order they were recorded, through the same functions a caller uses:
  // checks, complaints, drawing and logging all happen now, against the resources' present
  // contents.
  Replay::run(*this, *l);
  // What the list bound does not leak out: the caller is left with a default state, or with its
  // own once that is restored.
  clearStateNow(true);
  if (restoreContextState) {
    const ContextState& saved = *kept;
    // The setters take holds of their own, so the temporary ones below may be dropped only after
    // this. Each drop there answers one hold taken above; a field added to one block has to be
    // added to the other.
    restoreState(saved);
    for (const StageBinding& s : saved.stages) {
      dropInternal(s.shader);
      for (auto* b : s.constantBuffers) dropInternal(b);
      for (auto* v : s.views) dropInternal(v);
      for (auto* x : s.samplers) dropInternal(x);
    }
    for (auto* u : saved.uavs) dropInternal(u);
    dropInternal(saved.layout);
    for (auto* b : saved.vertexBuffers) dropInternal(b);
    dropInternal(saved.indexBuffer);
    dropInternal(saved.rasterizer);
    for (auto* rt : saved.renderTargets) dropInternal(rt);
    dropInternal(saved.depthView);
    dropInternal(saved.blend);
    dropInternal(saved.depthState);
  }
}

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------

void ContextImpl::closeFrame(uint32_t swapChainId, ResourceCore* backBuffer, bool discards) {
  // What the frame let go of goes now, as a present frees what the GPU no
  // longer uses.
  holds.settle();
  // The frame that last fell out of the store lends its storage to this one.
  StoredFrame stored = std::move(spare_);
  // A moved-from frame may still have numbers in it; it is replaced by an empty one until
  // storeFrame() fills spare_ again.
  spare_ = StoredFrame{};
  ShimD3DFrame& f = stored.frame;
  f.number = nextFrameNumber();
  f.swapChain = swapChainId;
  f.liveObjects = ShimD3D_LiveObjectCount();
  // A frame in which nothing was logged has no start state yet; it gets the state as it is now.
  if (!frame.started) publicState(state, &frame.startState);
  // Swapped, not copied: the stored frame takes this frame's records, and this frame gets the old
  // storage, which is cleared further down and keeps its capacity for the next round.
  std::swap(stored.calls, frame.calls);
  std::swap(f.draws, frame.draws);
  std::swap(f.markers, frame.markers);
  f.startState = frame.startState;
  // The pictures go into the storage of the old ones (of the same size
  // from frame to frame); a target that was only cleared keeps its texel.
  // Depth-only draws still deferred on a target stay so in the picture:
  // they are drawn when the frame is read, not for every frame presented.
  auto picture = [](Subresource* sub, DXGI_FORMAT format, std::vector<uint8_t>* out, uint8_t* fill,
                    uint8_t* fillSize, DeferredDepth* draws) {
    *fillSize = 0;
    draws->reset();
    // No target leaves an empty picture. With one, exactly one of two results is set: a fill size
    // with no texels, or texels with a fill size of zero.
    if (!sub) return out->clear();
    *draws = sub->deferredDepth;
    if (!sub->repeated) return packStoredTexels(*sub, format, out);
    std::memcpy(fill, sub->fill, sizeof(sub->fill));
    *fillSize = sub->fillSize;
    out->clear();
  };
  Subresource* color = backBuffer ? backBuffer->sub(0) : nullptr;
  f.colorWidth = color ? color->width : 0, f.colorHeight = color ? color->height : 0;
  f.colorFormat = color ? backBuffer->format : DXGI_FORMAT_UNKNOWN;
  const uint32_t colorBytes = formatInfo(f.colorFormat).bytes;
  // Only depth views defer draws; a colour target never holds any.
  if (color && color->deferredDepth) color->data();
  // The storage can change hands only if the contents may be lost, are real texels and not a fill,
  // and lie without gaps in a single slice. A row of 1920 texels of 4 bytes must have a pitch of
  // exactly 7680.
  if (color && discards && !color->repeated && color->depth == 1 && colorBytes &&
      color->rowPitch == color->width * colorBytes && color->size == uint64_t(color->rowPitch) * color->height) {
    // The back buffer's texels are the picture already: the frame takes
    // them rather than a copy, and leaves its old storage for the next.
    stored.colorFillSize = 0;
    f.color.swap(color->bytes);
    // The back buffer now owns the old picture's storage, which may have another size or content.
    // The fill makes it zero in every byte, whatever was swapped in.
    const uint8_t black[16] = {};
    color->setFill(black, colorBytes);
  } else {
    DeferredDepth none;
    // The colour target's deferred draws were carried out above, so the list this returns is not
    // needed.
    picture(color, f.colorFormat, &f.color, stored.colorFill, &stored.colorFillSize, &none);
  }
  DsvImpl* v = frame.depthView;
  // The picture shows one subresource, the first mip and slice of the view. v is null if no draw
  // used a depth view together with the back buffer, and the sizes below are then 0.
  Subresource* depth = v ? v->resource->sub(v->resource->subIndex(v->range.firstMip, v->range.firstSlice)) : nullptr;
  f.depthWidth = depth ? depth->width : 0, f.depthHeight = depth ? depth->height : 0;
  f.depthFormat = depth ? v->range.format : DXGI_FORMAT_UNKNOWN;
  picture(depth, f.depthFormat, &f.depth, stored.depthFill, &stored.depthFillSize, &stored.depthDraws);
  // Only now: the depth picture has just been read through this view.
  forgetFrameHolds();
  frame.calls.clear();
  frame.draws.clear();
  frame.markers.clear();
  frame.started = false;
  std::string base;
  // The files are written before the frame is moved into the store; after the move, stored has
  // nothing left to show.
  if (framePngWanted(f.number, &base)) ShimD3D_WriteFramePngs(publicFrame(stored), base.c_str());
  storeFrame(std::move(stored), &spare_);
}

void fillPicture(uint32_t width, uint32_t height, DXGI_FORMAT format, const uint8_t* texel, uint32_t texelBytes,
                 std::vector<uint8_t>* out) {
  const uint32_t tb = formatInfo(format).bytes;
  // Unknown and compressed formats have no single texel to repeat and give an empty picture, not
  // an error.
  if (!tb || formatInfo(format).kind == FK_BLOCK) return out->clear();
  // A picture of 4 x 2 texels of 4 bytes takes 32 bytes. The width is widened first, so the
  // product is made in 64 bits.
  out->resize(uint64_t(width) * height * tb);
  fillTexels(out->data(), out->size(), texel, texelBytes);
}

void packStoredTexels(const Subresource& sub, DXGI_FORMAT format, std::vector<uint8_t>* out) {
  const uint32_t tb = formatInfo(format).bytes;
  // A repeated texel has no picture in its storage. The caller keeps the texel instead, and
  // fillPicture() can spread it out when it is wanted.
  if (!tb || formatInfo(format).kind == FK_BLOCK || sub.repeated) return out->clear();
  const uint64_t row = uint64_t(sub.width) * tb;
  out->resize(row * sub.height);
  // Reads bytes and not data(): the stored texels are wanted as they lie, with deferred depth
  // draws still undrawn.
  const uint8_t* src = sub.bytes.data();
  if (sub.rowPitch == row) {
    std::memcpy(out->data(), src, out->size());
    return;
  }
  // Rows with padding are moved together: 10 texels of 4 bytes in a pitch of 64 take 40 bytes each
  // in the picture.
  for (uint32_t y = 0; y < sub.height; ++y) std::memcpy(out->data() + y * row, src + uint64_t(y) * sub.rowPitch, row);
}

// ---------------------------------------------------------------------------
// Public state
// ---------------------------------------------------------------------------

void defaultPublicState(ShimD3DPipelineState* out) {
  *out = ShimD3DPipelineState{};
  // Not everything in a default state is zero: the blend factors are 1 and the sample mask has all
  // its bits set.
  for (float& f : out->blendFactor) f = 1.0f;
  out->sampleMask = 0xFFFFFFFFu;
}

namespace {
// Static: its padding is zero too, as a cleared state's.
constinit const ContextState DEFAULT_STATE{};
}  // namespace

void resetUnboundState(ContextState& s) {
  for (uint32_t st = 0; st < SHIM_D3D_STAGE_COUNT; ++st) {
    StageBinding& b = s.stages[st];
    // The views are the one table not written here. They must be null already, which is why
    // clearStateNow() unbinds them first; calling this on a state with views bound would leave
    // them in place.
    const StageBinding& d = DEFAULT_STATE.stages[st];
    b.shader = nullptr;
    std::memcpy(b.constantBuffers, d.constantBuffers, sizeof(b.constantBuffers));
    std::memcpy(b.samplers, d.samplers, sizeof(b.samplers));
    b.viewsEnd = 0;
    b.constantBuffersEnd = 0;
    b.samplersEnd = 0;
  }
  // What follows the stages, in one copy.
  constexpr size_t rest = offsetof(ContextState, uavs);
  static_assert(rest == sizeof(ContextState::stages), "the stages lead the state");
  std::memcpy(reinterpret_cast<uint8_t*>(&s) + rest, reinterpret_cast<const uint8_t*>(&DEFAULT_STATE) + rest,
              sizeof(ContextState) - rest);
}

void publicState(const ContextState& s, ShimD3DPipelineState* out) {
  // Starts from the defaults, since the view tables below are copied only up to their end marks
  // and the slots above must read as empty.
  defaultPublicState(out);
  for (uint32_t st = 0; st < SHIM_D3D_STAGE_COUNT; ++st) {
    const StageBinding& b = s.stages[st];
    ShimD3DStageState& o = out->stages[st];
    o.shader = idOf(b.shader);
    for (uint32_t i = 0; i < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT; ++i)
      o.constantBuffers[i] = idOf(b.constantBuffers[i]);
    // Slots from viewsEnd up hold nothing, so they are not visited; viewsEnd may still count slots
    // that were emptied since.
    for (uint32_t i = 0; i < b.viewsEnd; ++i) o.views[i] = idOf(b.views[i]);
    for (uint32_t i = 0; i < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT; ++i) o.samplers[i] = idOf(b.samplers[i]);
  }
  for (uint32_t i = 0; i < D3D11_PS_CS_UAV_REGISTER_COUNT; ++i) out->computeUavs[i] = idOf(s.uavs[i]);
  out->inputLayout = idOf(s.layout);
  out->topology = s.topology;
  for (uint32_t i = 0; i < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++i)
    out->vertexBuffers[i] = {idOf(s.vertexBuffers[i]), s.strides[i], s.offsets[i]};
  out->indexBuffer = idOf(s.indexBuffer);
  out->indexFormat = s.indexFormat;
  out->indexOffset = s.indexOffset;
  out->rasterizerState = idOf(s.rasterizer);
  out->viewportCount = s.viewportCount;
  std::copy(std::begin(s.viewports), std::end(s.viewports), out->viewports);
  out->scissorCount = s.scissorCount;
  std::copy(std::begin(s.scissors), std::end(s.scissors), out->scissors);
  for (uint32_t i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) out->renderTargets[i] = idOf(s.renderTargets[i]);
  out->depthStencilView = idOf(s.depthView);
  out->blendState = idOf(s.blend);
  std::copy(std::begin(s.blendFactor), std::end(s.blendFactor), out->blendFactor);
  out->sampleMask = s.sampleMask;
  out->depthStencilState = idOf(s.depthState);
  out->stencilRef = s.stencilRef;
}

void applyToPublicState(const ShimD3DCallRecord& r, ShimD3DPipelineState* s) {
  // The stage indexes an array below, so a number beyond the last stage is brought down to it and
  // cannot reach past the end. The slots are checked case by case, and a slot out of range is
  // ignored.
  const uint32_t stage = std::min<uint32_t>(r.stage, SHIM_D3D_STAGE_COUNT - 1);
  switch (r.op) {
    case SHIM_D3D_OP_SET_SHADER:
      // Applies one record to a state made of ids. Starting from a frame's start state and
      // applying its calls in order gives the state at any call, without the objects having to
      // exist any more.
      s->stages[stage].shader = r.object;
      break;
    case SHIM_D3D_OP_SET_CONSTANT_BUFFER:
      if (r.slot < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT) s->stages[stage].constantBuffers[r.slot] = r.object;
      break;
    case SHIM_D3D_OP_SET_SHADER_RESOURCE:
      if (r.slot < D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT) s->stages[stage].views[r.slot] = r.object;
      break;
    case SHIM_D3D_OP_SET_SAMPLER:
      if (r.slot < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT) s->stages[stage].samplers[r.slot] = r.object;
      break;
    case SHIM_D3D_OP_SET_UAV:
      if (r.slot < D3D11_PS_CS_UAV_REGISTER_COUNT) s->computeUavs[r.slot] = r.object;
      break;
    case SHIM_D3D_OP_SET_INPUT_LAYOUT:
      s->inputLayout = r.object;
      break;
    case SHIM_D3D_OP_SET_VERTEX_BUFFER:
      if (r.slot < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT) s->vertexBuffers[r.slot] = {r.object, r.a, r.b};
      break;
    case SHIM_D3D_OP_SET_INDEX_BUFFER:
      s->indexBuffer = r.object, s->indexFormat = DXGI_FORMAT(r.a), s->indexOffset = r.b;
      break;
    case SHIM_D3D_OP_SET_TOPOLOGY:
      s->topology = D3D11_PRIMITIVE_TOPOLOGY(r.a);
      break;
    case SHIM_D3D_OP_SET_RASTERIZER_STATE:
      s->rasterizerState = r.object;
      break;
    case SHIM_D3D_OP_SET_VIEWPORTS:
      // object is the count of the whole call here. Each of its records sets it to the same value,
      // so the state is complete after the last of them.
      s->viewportCount = r.object;
      // A call with no viewports makes a single record whose numbers mean nothing: the count
      // becomes 0 and the table is left alone.
      if (r.slot < D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE && r.object)
        s->viewports[r.slot] = {r.f[0], r.f[1], r.f[2], r.f[3], r.f[4], r.f[5]};
      break;
    case SHIM_D3D_OP_SET_SCISSORS:
      s->scissorCount = r.object;
      if (r.slot < D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE && r.object)
        s->scissors[r.slot] = {int32_t(r.a), int32_t(r.b), int32_t(r.c), int32_t(r.d)};
      break;
    case SHIM_D3D_OP_SET_RENDER_TARGETS:
      // The first record of a call empties all targets, and the rest fill their own slots. Going
      // from three targets to one, slots 1 and 2 are thus cleared although no record names them.
      if (r.slot == 0) {
        for (uint32_t& t : s->renderTargets) t = 0;
        s->depthStencilView = r.object2;
      }
      if (r.slot < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT) s->renderTargets[r.slot] = r.object;
      break;
    case SHIM_D3D_OP_SET_BLEND_STATE:
      s->blendState = r.object;
      for (int i = 0; i < 4; ++i) s->blendFactor[i] = r.f[i];
      s->sampleMask = r.a;
      break;
    case SHIM_D3D_OP_SET_DEPTH_STENCIL_STATE:
      s->depthStencilState = r.object, s->stencilRef = r.a;
      break;
    case SHIM_D3D_OP_CLEAR_STATE:
      defaultPublicState(s);
      break;
    // Draws, copies, clears and queries change no binding, so they leave the state as it is.
    default:
      break;
  }
}

}  // namespace shimd3d

using namespace shimd3d;

void ShimD3D_GetContextState(ID3D11DeviceContext* context, ShimD3DPipelineState* out) {
  if (!out) return;
  // No context reads as one with nothing bound, so the caller always gets a complete state if it
  // gave a place for it.
  if (!context) {
    defaultPublicState(out);
    return;
  }
  // Works for deferred contexts too: they keep their bindings while recording, so this shows what
  // the next recorded draw would use.
  publicState(static_cast<ContextImpl*>(context)->state, out);
}
