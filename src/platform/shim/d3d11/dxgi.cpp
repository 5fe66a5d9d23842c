// The DXGI side: the factory with the machine's adapters, outputs and
// display modes, swap chains on the win32 layer's windows, and the two
// entry points that make a factory and a device.
#include <algorithm>

#include "platform/shim/d3d11/d3d11_local.h"
#include "platform/shim/win32/window.h"

namespace shimd3d {

namespace {

// Each byte becomes one char16_t. The step through uint8_t keeps bytes above 0x7F from being
// sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9. Nothing is decoded, so a multi-byte sequence
// turns into several units. The capacity counts the terminator, so 32 keeps at most 31 characters;
// it must be at least 1, because the terminator is written in any case.
void wide(const std::string& text, char16_t* out, size_t capacity) {
  size_t i = 0;
  for (; i + 1 < capacity && i < text.size(); ++i) out[i] = char16_t(uint8_t(text[i]));
  out[i] = 0;
}

// One swap chain per window.
struct Windows {
  std::mutex lock;
  // A window is entered by CreateSwapChain and taken out by SwapChainImpl::dropHeld. The pointers
  // are only compared here, never followed.
  std::vector<ShimWindow*> used;
};
// The list is one for the whole process, so a second factory cannot put another chain on a window
// that is already taken.
Windows& windows() {
  static Windows* w = new Windows;  // never destroyed: see store() in frames.cpp
  return *w;
}

}  // namespace

// ---------------------------------------------------------------------------
// Factory
// ---------------------------------------------------------------------------

FactoryImpl::FactoryImpl() : Object(SHIM_D3D_KIND_FACTORY), machine(currentMachine()) {}

// The cast to the interface happens before the type is lost in void*, so the caller gets a pointer
// it can use as that interface. Null means the interface is not offered.
void* FactoryImpl::findInterface(REFIID riid) {
  if (riid == IID_IUnknown || riid == IID_IDXGIObject || riid == IID_IDXGIFactory || riid == IID_IDXGIFactory1)
    return static_cast<IDXGIFactory*>(this);
  return nullptr;
}

// Each call makes a new object, so asking twice for the same index gives two different pointers.
// The adapter shares the factory's machine data, which keeps its index valid for as long as it
// lives.
HRESULT FactoryImpl::EnumAdapters(uint32_t index, IDXGIAdapter** out) {
  if (!out) return fail(DXGI_ERROR_INVALID_CALL, "EnumAdapters: nowhere to put the adapter");
  *out = nullptr;
  // Running past the end is how a caller's enumeration loop stops, so this goes back plainly and
  // not through fail().
  if (index >= machine->adapters.size()) return DXGI_ERROR_NOT_FOUND;
  auto* a = new AdapterImpl(this, machine, index);
  a->publish();
  *out = a;
  return S_OK;
}

// The association is only recorded here; no window is changed. A null window is accepted and
// clears an earlier association.
HRESULT FactoryImpl::MakeWindowAssociation(ShimWindow* window, uint32_t flags) {
  if (flags & ~(DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER | DXGI_MWA_NO_PRINT_SCREEN))
    return fail(DXGI_ERROR_INVALID_CALL, "MakeWindowAssociation: flags 0x%x", flags);
  if (window && !ShimWnd_IsWindow(window))
    return fail(DXGI_ERROR_INVALID_CALL, "MakeWindowAssociation: not a window");
  // Window and flags are stored under one lock, so they stay a matching pair when two threads call
  // at once.
  std::lock_guard<std::mutex> hold(lock);
  associated = window;
  associationFlags = flags;
  return S_OK;
}

HRESULT FactoryImpl::GetWindowAssociation(ShimWindow** window) {
  if (!window) return fail(DXGI_ERROR_INVALID_CALL, "GetWindowAssociation: nowhere to put the window");
  std::lock_guard<std::mutex> hold(lock);
  *window = associated;
  return S_OK;
}

// The checks come first and claim nothing. After them the window is claimed, the chain is built
// and its back buffer is made, and only then are the caller's description and pointer filled in.
HRESULT FactoryImpl::CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** out) {
  const char* what = "CreateSwapChain";
  if (out) *out = nullptr;
  // An object of another kind makes the cast yield null and is refused below with the missing
  // arguments.
  auto* d = dynamic_cast<DeviceImpl*>(objectOf(device));
  if (!d || !desc || !out) return fail(DXGI_ERROR_INVALID_CALL, "%s: no device, description or answer", what);
  if (d->removedReason.load() != S_OK) return fail(DXGI_ERROR_DEVICE_REMOVED, "%s: the device was removed", what);
  HRESULT hr;
  if (faultFires(SHIM_D3D_CALL_CREATE_SWAP_CHAIN, &hr)) return fail(hr, "%s: injected failure", what);
  // The work is done on a copy, so a failed call leaves the caller's description as it was. On
  // success the copy is written back, with any zero size replaced by the real one.
  DXGI_SWAP_CHAIN_DESC s = *desc;
  if (!s.OutputWindow || !ShimWnd_IsWindow(s.OutputWindow))
    return fail(DXGI_ERROR_INVALID_CALL, "%s: the output window is not a window", what);
  if (s.BufferCount == 0 || s.BufferCount > DXGI_MAX_SWAP_CHAIN_BUFFERS)
    return fail(DXGI_ERROR_INVALID_CALL, "%s: %u buffers (1 to %u)", what, s.BufferCount, DXGI_MAX_SWAP_CHAIN_BUFFERS);
  if (!formatCanDisplay(s.BufferDesc.Format))
    return fail(DXGI_ERROR_INVALID_CALL, "%s: format %u cannot be shown", what, s.BufferDesc.Format);
  if (s.SampleDesc.Count == 0 || s.SampleDesc.Count > d->adapterData.maxSampleCount || s.SampleDesc.Quality)
    return fail(DXGI_ERROR_INVALID_CALL, "%s: %u samples of quality %u", what, s.SampleDesc.Count,
                s.SampleDesc.Quality);
  // The enumeration has a gap at 2, which the upper bound alone would let through.
  if (s.SwapEffect > DXGI_SWAP_EFFECT_FLIP_DISCARD || s.SwapEffect == 2)
    return fail(DXGI_ERROR_INVALID_CALL, "%s: swap effect %u", what, s.SwapEffect);
  if (!s.Windowed && machine->remoteSession)
    return fail(DXGI_ERROR_NOT_CURRENTLY_AVAILABLE, "%s: no full screen in a remote session", what);
  // Each zero side is taken from the window on its own: a request of 0 x 600 on a window 800 wide
  // gives 800 x 600. The floor of 1 keeps an empty window from asking for a texture without size.
  if (s.BufferDesc.Width == 0 || s.BufferDesc.Height == 0) {
    int32_t x, y, w, h;
    ShimWnd_GetRect(s.OutputWindow, &x, &y, &w, &h);
    if (s.BufferDesc.Width == 0) s.BufferDesc.Width = uint32_t(std::max(w, 1));
    if (s.BufferDesc.Height == 0) s.BufferDesc.Height = uint32_t(std::max(h, 1));
  }
  {
    Windows& w = windows();
    // Search and insertion share one hold of the lock. If it were let go between them, two threads
    // could both find the window free and both claim it.
    std::lock_guard<std::mutex> hold(w.lock);
    if (std::find(w.used.begin(), w.used.end(), s.OutputWindow) != w.used.end())
      return fail(E_ACCESSDENIED, "%s: the window already has a swap chain", what);
    w.used.push_back(s.OutputWindow);
  }
  auto* chain = new SwapChainImpl(this, d, s);
  hr = chain->makeBackBuffer();
  if (FAILED(hr)) {
    // The constructor has already taken references on factory and device, and the window is
    // already claimed. dropHeld gives all of that back; without it, a second try on the same
    // window would be refused with E_ACCESSDENIED.
    chain->dropHeld();
    delete chain;
    return hr;
  }
  // From here on this field holds the state, and GetDesc derives Windowed from it.
  chain->fullscreen = !s.Windowed;
  chain->publish();
  *desc = s;
  *out = chain;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Adapters and outputs
// ---------------------------------------------------------------------------

AdapterImpl::AdapterImpl(FactoryImpl* f, std::shared_ptr<const MachineData> m, uint32_t i)
    : Object(SHIM_D3D_KIND_ADAPTER), factory(f), machine(std::move(m)), index(i) {
  // The factory is null for an adapter that D3D11CreateDevice makes by itself. The hold is
  // internal, so it is not counted among the caller's references.
  if (factory) factory->addInternal();
}

void AdapterImpl::dropHeld() {
  if (factory) factory->releaseInternal();
}

void* AdapterImpl::findInterface(REFIID riid) {
  if (riid == IID_IUnknown || riid == IID_IDXGIObject || riid == IID_IDXGIAdapter)
    return static_cast<IDXGIAdapter*>(this);
  return nullptr;
}

HRESULT AdapterImpl::GetParent(REFIID riid, void** parent) {
  if (!parent) return E_POINTER;
  *parent = nullptr;
  // This is the case of an adapter made without a factory, when a device was created with no
  // adapter given.
  if (!factory) return E_NOINTERFACE;
  return factory->QueryInterface(riid, parent);
}

HRESULT AdapterImpl::EnumOutputs(uint32_t i, IDXGIOutput** out) {
  if (!out) return fail(DXGI_ERROR_INVALID_CALL, "EnumOutputs: nowhere to put the output");
  *out = nullptr;
  if (i >= data().outputs.size()) return DXGI_ERROR_NOT_FOUND;
  auto* o = new OutputImpl(this, i);
  o->publish();
  *out = o;
  return S_OK;
}

// The structure is cleared first, so anything not set below reads as zero, including the rest of
// the name buffer.
HRESULT AdapterImpl::GetDesc(DXGI_ADAPTER_DESC* desc) {
  if (!desc) return fail(E_INVALIDARG, "GetDesc: nowhere to put the description");
  *desc = DXGI_ADAPTER_DESC{};
  const AdapterData& a = data();
  wide(a.description, desc->Description, 128);
  desc->VendorId = a.vendorId;
  desc->DeviceId = a.deviceId;
  desc->DedicatedVideoMemory = a.videoMemory;
  desc->DedicatedSystemMemory = a.systemMemory;
  desc->SharedSystemMemory = a.sharedMemory;
  // The LUID is made from the index, starting at 1: adapter 0 gets {1, 0}. No adapter therefore
  // reports an all-zero LUID.
  desc->AdapterLuid = {index + 1, 0};
  return S_OK;
}

// An output keeps its adapter alive, and the adapter keeps its factory, if it has one. A caller
// may thus release both and go on using the output.
OutputImpl::OutputImpl(AdapterImpl* a, uint32_t i) : Object(SHIM_D3D_KIND_OUTPUT), adapter(a), index(i) {
  adapter->addInternal();
}

void OutputImpl::dropHeld() { adapter->releaseInternal(); }

void* OutputImpl::findInterface(REFIID riid) {
  if (riid == IID_IUnknown || riid == IID_IDXGIObject || riid == IID_IDXGIOutput)
    return static_cast<IDXGIOutput*>(this);
  return nullptr;
}

HRESULT OutputImpl::GetParent(REFIID riid, void** parent) { return adapter->QueryInterface(riid, parent); }

HRESULT OutputImpl::GetDesc(DXGI_OUTPUT_DESC* desc) {
  if (!desc) return fail(E_INVALIDARG, "GetDesc: nowhere to put the description");
  *desc = DXGI_OUTPUT_DESC{};
  const OutputData& o = data();
  wide(o.name, desc->DeviceName, 32);
  desc->DesktopCoordinates = o.desktop;
  desc->AttachedToDesktop = o.attached;
  desc->Monitor = o.monitor;
  return S_OK;
}

// Meant to be called twice: without an array it only reports how many modes match, with an array
// it fills it. Formats must match exactly. The flags are checked but do not change which modes are
// found.
HRESULT OutputImpl::GetDisplayModeList(DXGI_FORMAT format, uint32_t flags, uint32_t* count, DXGI_MODE_DESC* modes) {
  const char* what = "GetDisplayModeList";
  if (!count) return fail(DXGI_ERROR_INVALID_CALL, "%s: no count", what);
  if (adapter->machine->remoteSession) {
    *count = 0;
    return fail(DXGI_ERROR_NOT_CURRENTLY_AVAILABLE, "%s: no display modes in a remote session", what);
  }
  if (flags & ~(DXGI_ENUM_MODES_INTERLACED | DXGI_ENUM_MODES_SCALING))
    return fail(DXGI_ERROR_INVALID_CALL, "%s: flags 0x%x", what, flags);
  std::vector<DXGI_MODE_DESC> found;
  for (const DXGI_MODE_DESC& m : data().modes)
    if (m.Format == format) found.push_back(m);
  if (!modes) {
    *count = uint32_t(found.size());
    return S_OK;
  }
  // On the way in, the count is the room in the array; on the way out, it is the number written.
  // With 5 matches and room for 3, three modes are copied, the count becomes 3 and the answer is
  // DXGI_ERROR_MORE_DATA.
  const uint32_t n = std::min<uint32_t>(*count, uint32_t(found.size()));
  std::copy(found.begin(), found.begin() + n, modes);
  *count = n;
  return n < found.size() ? DXGI_ERROR_MORE_DATA : S_OK;
}

// Every mode that passes the format filter is scored by its distance from the request, and the
// lowest score wins. With an unknown format the filter is off and all modes compete; the device is
// only tested for presence.
HRESULT OutputImpl::FindClosestMatchingMode(const DXGI_MODE_DESC* mode, DXGI_MODE_DESC* closest, IUnknown* device) {
  if (!mode || !closest) return fail(DXGI_ERROR_INVALID_CALL, "FindClosestMatchingMode: no mode or answer");
  if (mode->Format == DXGI_FORMAT_UNKNOWN && !device)
    return fail(DXGI_ERROR_INVALID_CALL, "FindClosestMatchingMode: an unknown format needs a device");
  const DXGI_MODE_DESC* best = nullptr;
  uint64_t bestScore = ~0ull;
  for (const DXGI_MODE_DESC& m : data().modes) {
    if (mode->Format != DXGI_FORMAT_UNKNOWN && m.Format != mode->Format) continue;
    // A side of zero in the request means no preference and adds nothing to the score. The 64-bit
    // signed type lets a smaller mode give a negative difference instead of wrapping round.
    const int64_t dw = mode->Width ? int64_t(m.Width) - mode->Width : 0;
    const int64_t dh = mode->Height ? int64_t(m.Height) - mode->Height : 0;
    int64_t dr = 0;
    // Rates are compared in thousandths of a hertz: 60000/1001 becomes 59940 and 60/1 becomes
    // 60000, a difference of 60. A zero denominator on either side leaves the rate out and also
    // avoids dividing by zero.
    if (mode->RefreshRate.Denominator && m.RefreshRate.Denominator)
      dr = int64_t(m.RefreshRate.Numerator) * 1000 / m.RefreshRate.Denominator -
           int64_t(mode->RefreshRate.Numerator) * 1000 / mode->RefreshRate.Denominator;
    // Size weighs far more than rate. For 1920 x 1080 at 60 Hz, the same size at 50 Hz scores
    // 10000, while 1280 x 720 at 60 Hz scores (640 * 640 + 360 * 360) * 1000 = 539200000.
    const uint64_t score = uint64_t(dw * dw + dh * dh) * 1000 + uint64_t(dr < 0 ? -dr : dr);
    // The comparison is strict, so of two modes with equal scores the earlier one in the list is
    // kept.
    if (score < bestScore) bestScore = score, best = &m;
  }
  if (!best) return fail(DXGI_ERROR_NOT_FOUND, "FindClosestMatchingMode: no mode of format %u", mode->Format);
  *closest = *best;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Swap chains
// ---------------------------------------------------------------------------

SwapChainImpl::SwapChainImpl(FactoryImpl* f, DeviceImpl* d, const DXGI_SWAP_CHAIN_DESC& s)
    : Object(SHIM_D3D_KIND_SWAP_CHAIN), factory(f), device(d), desc(s) {
  // The back buffer is not made here because that can fail and a constructor has no result to
  // return; CreateSwapChain calls makeBackBuffer afterwards.
  factory->addInternal();
  device->addInternal();
}

// Undoes the constructor, the window claim and whatever was taken since. It must also work on a
// chain whose back buffer could not be made, hence the null test. The device and factory go last,
// after the objects that depend on them.
void SwapChainImpl::dropHeld() {
  if (backBuffer) backBuffer->releaseInternal();
  if (fullscreenOutput) fullscreenOutput->releaseInternal();
  {
    Windows& w = windows();
    // The inner block ends the lock before the device and factory are released, so no other
    // object's teardown runs while the window list is locked.
    std::lock_guard<std::mutex> hold(w.lock);
    w.used.erase(std::remove(w.used.begin(), w.used.end(), desc.OutputWindow), w.used.end());
  }
  device->releaseInternal();
  factory->releaseInternal();
}

void* SwapChainImpl::findInterface(REFIID riid) {
  if (riid == IID_IUnknown || riid == IID_IDXGIObject || riid == IID_IDXGISwapChain)
    return static_cast<IDXGISwapChain*>(this);
  return nullptr;
}

HRESULT SwapChainImpl::GetParent(REFIID riid, void** parent) { return factory->QueryInterface(riid, parent); }

// Builds one texture from the current desc, whatever BufferCount says. backBuffer is written only
// on success, and an earlier buffer is not released here: ResizeBuffers has to keep hold of it.
HRESULT SwapChainImpl::makeBackBuffer() {
  D3D11_TEXTURE2D_DESC t{};
  t.Width = desc.BufferDesc.Width;
  t.Height = desc.BufferDesc.Height;
  t.MipLevels = 1;
  t.ArraySize = 1;
  t.Format = desc.BufferDesc.Format;
  t.SampleDesc = desc.SampleDesc;
  t.Usage = D3D11_USAGE_DEFAULT;
  // Only these two usages are carried over to bind flags; other usage bits have no effect on the
  // texture.
  t.BindFlags = ((desc.BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT) ? D3D11_BIND_RENDER_TARGET : 0) |
                ((desc.BufferUsage & DXGI_USAGE_SHADER_INPUT) ? D3D11_BIND_SHADER_RESOURCE : 0);
  ID3D11Texture2D* made = nullptr;
  HRESULT hr = device->CreateTexture2D(&t, nullptr, &made);
  if (FAILED(hr)) return hr;
  auto* impl = static_cast<Texture2DImpl*>(made);
  impl->isBackBuffer = true;
  impl->name = "back buffer";
  // The chain's hold is internal: the caller's references are what
  // ResizeBuffers asks to be gone.
  impl->addInternal();
  // This has to follow addInternal. The other way round, the texture would for a moment have no
  // holder at all.
  impl->releasePublic();
  backBuffer = impl;
  return S_OK;
}

// Only the arguments are checked here; the device does the work, since removal and the frame being
// recorded belong to it.
HRESULT SwapChainImpl::Present(uint32_t syncInterval, uint32_t flags) {
  if (syncInterval > 4) return fail(DXGI_ERROR_INVALID_CALL, "Present: sync interval %u (0 to 4)", syncInterval);
  if (flags & ~(DXGI_PRESENT_TEST | DXGI_PRESENT_DO_NOT_SEQUENCE | 0x4u))
    return fail(DXGI_ERROR_INVALID_CALL, "Present: flags 0x%x", flags);
  return device->present(this, syncInterval, flags);
}

HRESULT SwapChainImpl::GetBuffer(uint32_t buffer, REFIID riid, void** surface) {
  if (!surface) return fail(DXGI_ERROR_INVALID_CALL, "GetBuffer: nowhere to put the buffer");
  *surface = nullptr;
  // An index past the count fails here and a valid but non-zero one fails below: in a chain of 2,
  // index 2 stops at this test and index 1 at the next. Both need an answer because a single
  // texture stands for all the buffers.
  if (buffer >= desc.BufferCount && !(buffer == 0))
    return fail(DXGI_ERROR_INVALID_CALL, "GetBuffer: buffer %u of %u", buffer, desc.BufferCount);
  if (buffer != 0)
    return fail(DXGI_ERROR_INVALID_CALL, "GetBuffer: only buffer 0 is reachable with a discarding swap effect");
  // The caller receives a public reference, which must be released before ResizeBuffers will
  // succeed.
  return backBuffer->QueryInterface(riid, surface);
}

// All checks come before the first change, so a refused call leaves the old state in place. The
// state is only recorded; the window is neither moved nor resized.
HRESULT SwapChainImpl::SetFullscreenState(int32_t wanted, IDXGIOutput* target) {
  if (wanted && factory->machine->remoteSession)
    return fail(DXGI_ERROR_NOT_CURRENTLY_AVAILABLE, "SetFullscreenState: no full screen in a remote session");
  if (!wanted && target) return fail(DXGI_ERROR_INVALID_CALL, "SetFullscreenState: a target output for a window");
  OutputImpl* o = target ? dynamic_cast<OutputImpl*>(objectOf(target)) : nullptr;
  if (target && !o) return fail(DXGI_ERROR_INVALID_CALL, "SetFullscreenState: not an output");
  if (wanted && !o && device->adapterData.outputs.empty())
    return fail(DXGI_ERROR_NOT_CURRENTLY_AVAILABLE, "SetFullscreenState: the adapter has no output");
  // The old output can be let go before the new one is taken even when they are the same object,
  // because the caller's own reference keeps the target alive during the call.
  if (fullscreenOutput) {
    fullscreenOutput->releaseInternal();
    fullscreenOutput = nullptr;
  }
  fullscreen = wanted != 0;
  if (o) {
    o->addInternal();
    fullscreenOutput = o;
  }
  return S_OK;
}

// Either pointer may be null if that answer is not wanted. The target can be null in full screen
// too, when SetFullscreenState was called without one.
HRESULT SwapChainImpl::GetFullscreenState(int32_t* state, IDXGIOutput** target) {
  if (state) *state = fullscreen;
  if (target) {
    *target = fullscreenOutput;
    // The caller gets a reference of its own and must release it; the chain's internal hold stays.
    if (fullscreenOutput) fullscreenOutput->addPublic();
  }
  return S_OK;
}

HRESULT SwapChainImpl::GetDesc(DXGI_SWAP_CHAIN_DESC* out) {
  if (!out) return fail(DXGI_ERROR_INVALID_CALL, "GetDesc: nowhere to put the description");
  *out = desc;
  // SetFullscreenState does not touch desc, so the stored Windowed may be out of date and is
  // replaced here.
  out->Windowed = !fullscreen;
  return S_OK;
}

// A count of zero and an unknown format keep the present values, while a zero width or height
// takes the window's size. The flags are always replaced. On failure the chain keeps its old
// buffer and description.
HRESULT SwapChainImpl::ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, DXGI_FORMAT format,
                                     uint32_t flags) {
  if (count > DXGI_MAX_SWAP_CHAIN_BUFFERS) return fail(DXGI_ERROR_INVALID_CALL, "ResizeBuffers: %u buffers", count);
  if (format != DXGI_FORMAT_UNKNOWN && !formatCanDisplay(format))
    return fail(DXGI_ERROR_INVALID_CALL, "ResizeBuffers: format %u cannot be shown", format);
  // Only the chain's own hold may remain: no caller reference, no view, no
  // binding.
  if (backBuffer->publicRefs() || backBuffer->internalRefs() > 1)
    return fail(DXGI_ERROR_INVALID_CALL, "ResizeBuffers: the back buffer is still referenced (%u, %u)",
                backBuffer->publicRefs(), backBuffer->internalRefs() - 1);
  if (width == 0 || height == 0) {
    int32_t x, y, w, h;
    ShimWnd_GetRect(desc.OutputWindow, &x, &y, &w, &h);
    if (!width) width = uint32_t(std::max(w, 1));
    if (!height) height = uint32_t(std::max(h, 1));
  }
  // makeBackBuffer reads desc, so the new values must be stored before it runs; this copy brings
  // the old ones back if it fails.
  DXGI_SWAP_CHAIN_DESC was = desc;
  if (count) desc.BufferCount = count;
  desc.BufferDesc.Width = width;
  desc.BufferDesc.Height = height;
  if (format != DXGI_FORMAT_UNKNOWN) desc.BufferDesc.Format = format;
  desc.Flags = flags;
  // The old texture is kept until the new one exists, so both are alive for a moment. Releasing it
  // earlier would leave the chain without a buffer if creation failed.
  Texture2DImpl* old = backBuffer;
  backBuffer = nullptr;
  HRESULT hr = makeBackBuffer();
  if (FAILED(hr)) {
    desc = was;
    backBuffer = old;
    return hr;
  }
  old->releaseInternal();
  return S_OK;
}

// Only a windowed chain acts on this. In full screen, or with a zero side, nothing happens and the
// call still succeeds. The buffers keep their size until ResizeBuffers is called.
HRESULT SwapChainImpl::ResizeTarget(const DXGI_MODE_DESC* mode) {
  if (!mode) return fail(DXGI_ERROR_INVALID_CALL, "ResizeTarget: no mode");
  if (!fullscreen && mode->Width && mode->Height)
    ShimWnd_Move(desc.OutputWindow, 0, 0, int32_t(mode->Width), int32_t(mode->Height));
  return S_OK;
}

HRESULT SwapChainImpl::GetContainingOutput(IDXGIOutput** output) {
  if (!output) return fail(DXGI_ERROR_INVALID_CALL, "GetContainingOutput: nowhere to put the output");
  *output = nullptr;
  if (fullscreenOutput) {
    fullscreenOutput->addPublic();
    *output = fullscreenOutput;
    return S_OK;
  }
  // Without a chosen output, the adapter's first one is the answer; the window's position is not
  // looked at. An adapter without outputs gives DXGI_ERROR_NOT_FOUND.
  return device->adapter->EnumOutputs(0, output);
}

// The order decides which result wins: device removal, then an injected failure, then a scripted
// failure, then a test present. Only a call that gets past all of them closes the frame.
HRESULT DeviceImpl::present(SwapChainImpl* chain, uint32_t, uint32_t flags) {
  const HRESULT removal = takePendingRemoval();
  if (removal != S_OK) {
    HRESULT none = S_OK;
    // The reason is stored only if none is set yet, so the first one is kept for good. The
    // exchange needs a variable for the expected value, because it overwrites it when it fails.
    removedReason.compare_exchange_strong(none, removal);
  }
  if (removedReason.load() != S_OK)
    return fail(DXGI_ERROR_DEVICE_REMOVED, "Present: the device was removed (0x%08x)", uint32_t(removedReason.load()));
  HRESULT hr;
  if (faultFires(SHIM_D3D_CALL_PRESENT, &hr)) return fail(hr, "Present: injected failure");
  HRESULT scripted = S_OK;
  // A scripted failure returns before the frame is closed. A scripted success lets the frame close
  // as usual and only replaces the value returned at the end.
  const bool isScripted = takeScriptedPresent(&scripted);
  if (isScripted && FAILED(scripted)) return fail(scripted, "Present: scripted result 0x%08x", uint32_t(scripted));
  if (isScripted && (flags & DXGI_PRESENT_TEST)) return scripted;
  // A test present closes no frame and completes no queries; it only tells whether the window is
  // minimized.
  if (flags & DXGI_PRESENT_TEST) return ShimWnd_IsMinimized(chain->desc.OutputWindow) ? DXGI_STATUS_OCCLUDED : S_OK;
  immediate->completeQueries();
  const DXGI_SWAP_EFFECT effect = chain->desc.SwapEffect;
  immediate->closeFrame(chain->id(), chain->backBuffer,
                        effect == DXGI_SWAP_EFFECT_DISCARD || effect == DXGI_SWAP_EFFECT_FLIP_DISCARD);
  // The scripted value goes before the window's real state, so a script can report success for a
  // minimized window or occlusion for a visible one.
  if (isScripted) return scripted;
  return ShimWnd_IsMinimized(chain->desc.OutputWindow) ? DXGI_STATUS_OCCLUDED : S_OK;
}

}  // namespace shimd3d

using namespace shimd3d;

// ===========================================================================
// Entry points
// ===========================================================================

HRESULT CreateDXGIFactory(REFIID riid, void** factory) {
  if (!factory) return fail(E_INVALIDARG, "CreateDXGIFactory: nowhere to put the factory");
  *factory = nullptr;
  // Only the two factory interfaces are accepted here, although findInterface would also answer
  // for IUnknown and IDXGIObject.
  if (!(riid == IID_IDXGIFactory || riid == IID_IDXGIFactory1))
    return fail(E_NOINTERFACE, "CreateDXGIFactory: not a factory interface");
  HRESULT hr;
  if (faultFires(SHIM_D3D_CALL_CREATE_FACTORY, &hr)) return fail(hr, "CreateDXGIFactory: injected failure");
  auto* f = new FactoryImpl();
  f->publish();
  *factory = static_cast<IDXGIFactory*>(f);
  return S_OK;
}

// Arguments are checked first, then the adapter and feature level are settled, and only then is
// anything created. The device and context pointers are cleared at the start, so they are null
// after any failure.
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void* software, uint32_t flags,
                          const D3D_FEATURE_LEVEL* featureLevels, uint32_t featureLevelCount, uint32_t sdkVersion,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** context) {
  const char* what = "D3D11CreateDevice";
  if (device) *device = nullptr;
  if (context) *context = nullptr;
  if (sdkVersion != D3D11_SDK_VERSION) return fail(E_INVALIDARG, "%s: SDK version %u (7)", what, sdkVersion);
  // Adapter and driver type must agree: a given adapter goes with the unknown type, and no adapter
  // goes with the hardware type. The three tests together refuse every other pairing.
  if (adapter && driverType != D3D_DRIVER_TYPE_UNKNOWN)
    return fail(E_INVALIDARG, "%s: an adapter is given with driver type %u (it must be unknown)", what, driverType);
  if (!adapter && driverType == D3D_DRIVER_TYPE_UNKNOWN)
    return fail(E_INVALIDARG, "%s: driver type unknown without an adapter", what);
  if (!adapter && driverType != D3D_DRIVER_TYPE_HARDWARE)
    return fail(DXGI_ERROR_UNSUPPORTED, "%s: only hardware devices exist here (driver type %u)", what, driverType);
  if (software) return fail(E_INVALIDARG, "%s: a software rasteriser module is given", what);
  if (featureLevels && featureLevelCount == 0) return fail(E_INVALIDARG, "%s: an empty feature level list", what);
  HRESULT hr;
  if (faultFires(SHIM_D3D_CALL_CREATE_DEVICE, &hr)) return fail(hr, "%s: injected failure", what);
  AdapterImpl* a = adapter ? dynamic_cast<AdapterImpl*>(objectOf(adapter)) : nullptr;
  if (adapter && !a) return fail(E_INVALIDARG, "%s: not an adapter", what);
  // A given adapter brings its own machine data, because its index refers to that list. The
  // current machine is used only when no adapter is given, and then its first adapter is taken.
  std::shared_ptr<const MachineData> machine = a ? a->machine : currentMachine();
  const uint32_t index = a ? a->index : 0;
  if (index >= machine->adapters.size()) return fail(DXGI_ERROR_UNSUPPORTED, "%s: the machine has no adapter", what);
  const AdapterData& data = machine->adapters[index];
  // The only level made is 11.0: it must be asked for (the default list
  // asks for it) and the adapter must reach it.
  static const D3D_FEATURE_LEVEL defaults[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
  const D3D_FEATURE_LEVEL* levels = featureLevels ? featureLevels : defaults;
  const uint32_t levelCount = featureLevels ? featureLevelCount : 3;
  bool asked = false;
  // The position in the list does not matter: {10.1, 11.0} yields 11.0 just as {11.0, 10.1} does.
  for (uint32_t i = 0; i < levelCount; ++i) asked = asked || levels[i] == D3D_FEATURE_LEVEL_11_0;
  if (!asked || data.maxFeatureLevel < D3D_FEATURE_LEVEL_11_0)
    return fail(E_INVALIDARG, "%s: feature level 11.0 is not asked for or not reached (adapter 0x%x)", what,
                data.maxFeatureLevel);
  if (featureLevel) *featureLevel = D3D_FEATURE_LEVEL_11_0;
  // With neither pointer given, the call is a probe: the feature level has been reported, nothing
  // is created, and S_FALSE tells this apart from a real creation.
  if (!device && !context) return S_FALSE;
  AdapterImpl* own = a;
  if (!own) {
    // There is no factory to hand over, so GetParent on this adapter answers E_NOINTERFACE.
    own = new AdapterImpl(nullptr, machine, index);
    own->publish();
  } else {
    // The added reference balances the releasePublic below; without it, that call would use up the
    // caller's own reference.
    own->addPublic();
  }
  auto* d = new DeviceImpl(own, data, flags);
  own->releasePublic();  // the device holds it internally now
  d->publish();
  // The context is fetched before the device reference may be given up below, so a caller who
  // wants only the context already holds it by then.
  if (context) {
    d->GetImmediateContext(context);
  }
  if (device)
    *device = d;
  else
    d->Release();
  return S_OK;
}
