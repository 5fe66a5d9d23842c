// Test controls that script what the layer answers (query results, present
// results, a full-screen state the system changed) and reach into a
// resource's texels, and the counts of a kept frame.
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/d3d11/d3d11_local.h"

namespace shimd3d {

namespace {
// Shared by the scripting calls, which write it, and the layer's query and present code, which
// reads it. Every access below holds the lock. The query fields stay in force until overwritten,
// while each entry in presents is used once, front first.
struct Scripts {
  std::mutex lock;
  uint32_t notReadyAnswers = 0;
  bool scriptSamples = false;
  uint64_t samples = 0;
  std::deque<HRESULT> presents;
};
Scripts& scripts() {
  // Built on the first call, which the language makes thread-safe, and shared by the whole
  // process.
  static Scripts s;
  return s;
}

// Rows of a subresource as the caller sees them: the payload of each row
// (texels or blocks) without the layout's padding.
uint64_t rowPayload(const ResourceCore& r, const Subresource& s) {
  if (r.dimension == D3D11_RESOURCE_DIMENSION_BUFFER) return s.size;
  const FormatInfo& fi = formatInfo(r.format);
  // Block widths round up, so a partly covered block still counts: a width of 5 gives (5 + 3) / 4
  // = 2 blocks.
  const uint32_t units = fi.kind == FK_BLOCK ? (s.width + 3) / 4 : s.width;
  return uint64_t(units) * fi.bytes;
}
uint32_t rowCount(const ResourceCore& r, const Subresource& s) {
  return r.dimension == D3D11_RESOURCE_DIMENSION_BUFFER ? 1 : s.rows;
}
uint32_t sliceCount(const ResourceCore& r, const Subresource& s) {
  return r.dimension == D3D11_RESOURCE_DIMENSION_BUFFER ? 1 : s.depth;
}
}  // namespace

// Copies all three values under one lock, so a caller never sees half of a new script. Reading
// uses nothing up.
void scriptedQueryAnswers(uint32_t* notReady, bool* scriptSamples, uint64_t* samples) {
  Scripts& s = scripts();
  std::lock_guard<std::mutex> hold(s.lock);
  *notReady = s.notReadyAnswers;
  *scriptSamples = s.scriptSamples;
  *samples = s.samples;
}

// Removes the oldest scripted result and hands it over. With none left it returns false and leaves
// *result untouched.
bool takeScriptedPresent(HRESULT* result) {
  Scripts& s = scripts();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.presents.empty()) return false;
  *result = s.presents.front();
  s.presents.pop_front();
  return true;
}

}  // namespace shimd3d

using namespace shimd3d;

void ShimD3D_ScriptQueryAnswers(uint32_t notReadyAnswers, bool scriptSamples, uint64_t samples) {
  Scripts& s = scripts();
  std::lock_guard<std::mutex> hold(s.lock);
  s.notReadyAnswers = notReadyAnswers;
  s.scriptSamples = scriptSamples;
  s.samples = samples;
}

void ShimD3D_ScriptPresentResults(const HRESULT* results, uint32_t count) {
  Scripts& s = scripts();
  std::lock_guard<std::mutex> hold(s.lock);
  // A new script replaces what is left of the old one instead of adding to it; with null results
  // the queue stays empty.
  s.presents.clear();
  if (results) s.presents.assign(results, results + count);
}

uint32_t ShimD3D_ScriptedPresentsLeft() {
  Scripts& s = scripts();
  std::lock_guard<std::mutex> hold(s.lock);
  return uint32_t(s.presents.size());
}

void ShimD3D_SetSwapChainFullscreen(IDXGISwapChain* chain, bool fullscreen) {
  if (!chain) return;
  auto* c = static_cast<SwapChainImpl*>(chain);
  // Leaving full screen gives back the chain's internal reference to its output and clears the
  // pointer, so it isn't released twice. Entering sets no output.
  if (!fullscreen && c->fullscreenOutput) {
    c->fullscreenOutput->releaseInternal();
    c->fullscreenOutput = nullptr;
  }
  c->fullscreen = fullscreen;
}

bool ShimD3D_ReadTexels(ID3D11Resource* resource, uint32_t subresource, std::vector<uint8_t>* out) {
  ResourceCore* r = resourceOf(resource);
  Subresource* s = r ? r->sub(subresource) : nullptr;
  // On failure *out keeps its old contents.
  if (!s || s->mapped || !out) return false;
  const uint64_t row = rowPayload(*r, *s);
  const uint32_t rows = rowCount(*r, *s), slices = sliceCount(*r, *s);
  out->resize(row * rows * slices);
  const uint8_t* src = s->data();
  // Copies row by row because the source steps by its pitches and the output is packed. With
  // 12-byte rows, 4 rows a slice, rowPitch 16 and slicePitch 64, row 2 of slice 1 goes from offset
  // 96 to offset 72.
  for (uint32_t z = 0; z < slices; ++z)
    for (uint32_t y = 0; y < rows; ++y)
      std::memcpy(out->data() + (uint64_t(z) * rows + y) * row,
                  src + uint64_t(z) * s->slicePitch + uint64_t(y) * s->rowPitch, row);
  return true;
}

bool ShimD3D_WriteTexels(ID3D11Resource* resource, uint32_t subresource, const std::vector<uint8_t>& texels) {
  ResourceCore* r = resourceOf(resource);
  Subresource* s = r ? r->sub(subresource) : nullptr;
  if (!s || s->mapped) return false;
  const uint64_t row = rowPayload(*r, *s);
  const uint32_t rows = rowCount(*r, *s), slices = sliceCount(*r, *s);
  // Checked before any copying, so a wrong size changes nothing.
  if (texels.size() != row * rows * slices) return false;
  uint8_t* dst = s->data();
  // The reverse of the copy in ShimD3D_ReadTexels; padding between rows is left as it was.
  for (uint32_t z = 0; z < slices; ++z)
    for (uint32_t y = 0; y < rows; ++y)
      std::memcpy(dst + uint64_t(z) * s->slicePitch + uint64_t(y) * s->rowPitch,
                  texels.data() + (uint64_t(z) * rows + y) * row, row);
  return true;
}

ShimD3DFrameCounts ShimD3D_CountFrame(const ShimD3DFrame& frame) {
  ShimD3DFrameCounts c{};
  c.draws = uint32_t(frame.draws.size());
  c.liveObjects = frame.liveObjects;
  for (const ShimD3DCallRecord& r : frame.calls) {
    // Relies on the order of ShimD3DOp: the state-setting values come first and this one is the
    // last of them. A new state op must go before it to be counted.
    if (r.op <= SHIM_D3D_OP_SET_DEPTH_STENCIL_STATE) ++c.stateChanges;
    // Joins the low and high words: c = 16 and d = 1 add 4294967312 bytes.
    if (r.op == SHIM_D3D_OP_MAP) c.bytesMapped += uint64_t(r.c) | uint64_t(r.d) << 32;
  }
  return c;
}
