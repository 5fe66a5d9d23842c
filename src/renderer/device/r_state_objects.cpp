// Rasterizer and depth-stencil objects made by the device for the backend.
#include "renderer/device/r_state_objects.h"

#include <mutex>

#include "core/dvars/dvar.h"
#include "core/print.h"
#include "platform/shim/d3d11/d3d11.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_warnings.h"

namespace {

// Makes the Direct3D 11 state objects that drawing uses and owns them until release. Rasterizer
// objects are made up front, one per index, from the bits of the index and the polygon offset
// settings; depth-stencil objects are made on first request from a packed word and two stencil
// masks, then kept in a fixed array under a lock. Creation has to come first, since it also makes
// the default depth-stencil object that a full cache or a failed request falls back on.
struct CachedDepthStencil {
  uint32_t key;  // word 1 without the bias bits
  uint16_t masks;
  ID3D11DepthStencilState* state;
};

struct StateObjects {
  ID3D11RasterizerState* rasterizer[R_RASTERIZER_STATE_COUNT];
  ID3D11DepthStencilState* defaultDepthStencil;
  // Workers recording draw lists ask at once.
  std::mutex cacheLock;
  CachedDepthStencil cache[R_DEPTH_STENCIL_CACHE_SIZE];
  int32_t cacheCount;
  bool fullWarned;
};
StateObjects g_states{};

// Comparison values 0-7 of the depth test: 0 always, 1 greater, 2 equal,
// 3 greater-equal, 4 less, 5 less-equal, 6 (test off) and 7 always.
D3D11_COMPARISON_FUNC depthFunc(uint32_t test) {
  static constexpr D3D11_COMPARISON_FUNC table[8] = {
      D3D11_COMPARISON_ALWAYS, D3D11_COMPARISON_GREATER,    D3D11_COMPARISON_EQUAL,  D3D11_COMPARISON_GREATER_EQUAL,
      D3D11_COMPARISON_LESS,   D3D11_COMPARISON_LESS_EQUAL, D3D11_COMPARISON_ALWAYS, D3D11_COMPARISON_ALWAYS};
  return table[test & 7];
}
// Stencil operations and functions are the API's values less one.
D3D11_STENCIL_OP stencilOp(uint32_t v) { return D3D11_STENCIL_OP((v & 7) + 1); }
// The mask lets callers pass a shifted word with higher bits still set; 7 becomes 8, the API's
// last value.
D3D11_COMPARISON_FUNC stencilFunc(uint32_t v) { return D3D11_COMPARISON_FUNC((v & 7) + 1); }

void release(auto*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

ID3D11DepthStencilState* R_CreateDepthStencilState(uint32_t word1, uint32_t word2) {
  ID3D11Device* device = R_GetCreatedDevice();
  if (!device) return nullptr;
  D3D11_DEPTH_STENCIL_DESC d{};
  // Bits 1-3 hold the depth test: 0x0D gives test 6, which turns depth off, and depth writes with
  // it, even though bit 0 asks for them.
  const uint32_t test = (word1 >> 1) & 7;
  d.DepthEnable = test != 6;
  d.DepthWriteMask = (word1 & 1) ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
  d.DepthFunc = depthFunc(test);
  d.StencilEnable = (word1 & 0xC0) != 0;
  d.StencilReadMask = uint8_t(word2);
  d.StencilWriteMask = uint8_t(word2 >> 8);
  // The fields are fail, depth fail, pass and function, but the word stores pass lowest: bits 8-10
  // pass, 11-13 fail, 14-16 depth fail, 17-19 function. The back face repeats this 12 bits higher.
  d.FrontFace = {stencilOp(word1 >> 11), stencilOp(word1 >> 14), stencilOp(word1 >> 8), stencilFunc(word1 >> 17)};
  d.BackFace = {stencilOp(word1 >> 23), stencilOp(word1 >> 26), stencilOp(word1 >> 20), stencilFunc(word1 >> 29)};
  ID3D11DepthStencilState* state = nullptr;
  if (FAILED(device->CreateDepthStencilState(&d, &state))) return nullptr;
  return state;
}

ID3D11DepthStencilState* R_GetDepthStencilStateCached(uint32_t word1, uint8_t readMask, uint8_t writeMask) {
  StateObjects& s = g_states;
  // Depth bias belongs to the rasterizer objects, so words that differ only there share one entry.
  const uint32_t key = word1 & ~R_DEPTH_BIAS_BITS;
  // Packed like word 2 of R_CreateDepthStencilState: read mask 0xFF and write mask 0x0F give
  // 0x0FFF.
  const uint16_t masks = uint16_t(readMask | writeMask << 8);
  // Held through the creation too, so two workers asking for the same new state cannot both add
  // it.
  std::lock_guard<std::mutex> hold(s.cacheLock);
  for (int32_t i = 0; i < s.cacheCount; ++i)
    if (s.cache[i].key == key && s.cache[i].masks == masks) return s.cache[i].state;
  if (s.cacheCount >= R_DEPTH_STENCIL_CACHE_SIZE) {
    if (!s.fullWarned) {
      s.fullWarned = true;
      Com_PrintWarning(R_WARNING_CHANNEL, "Depth-stencil state cache full (%d states): drawing with the default state\n",
                       R_DEPTH_STENCIL_CACHE_SIZE);
    }
    return s.defaultDepthStencil;
  }
  ID3D11DepthStencilState* state = R_CreateDepthStencilState(key, masks);
  // A failure is not cached, so the next request tries again.
  if (!state) return s.defaultDepthStencil;
  s.cache[s.cacheCount++] = {key, masks, state};
  return state;
}

int32_t R_GetDepthStencilCacheCount() {
  std::lock_guard<std::mutex> hold(g_states.cacheLock);
  return g_states.cacheCount;
}

ID3D11RasterizerState* R_GetRasterizerState(int32_t index) {
  return index >= 0 && index < R_RASTERIZER_STATE_COUNT ? g_states.rasterizer[index] : nullptr;
}

ID3D11DepthStencilState* R_GetDefaultDepthStencilState() { return g_states.defaultDepthStencil; }

bool R_CreateStateObjects() { return R_CreateRasterizerStates(); }

namespace {
D3D11_RASTERIZER_DESC rasterizerDesc(int32_t i) {
  // Index bits 0-1 are the cull mode, 2-3 the offset level, 4 wireframe: 22 is wireframe, level 1,
  // back faces culled.
  const int32_t cull = i & 3, level = (i >> 2) & 3;
  D3D11_RASTERIZER_DESC d{};
  d.FillMode = (i & 16) ? D3D11_FILL_WIREFRAME : D3D11_FILL_SOLID;
  d.CullMode = cull == 2 ? D3D11_CULL_BACK : cull == 3 ? D3D11_CULL_FRONT : D3D11_CULL_NONE;
  d.FrontCounterClockwise = 0;
  d.DepthClipEnable = 1;
  // With the scissor test on, a scissor rectangle must be set before drawing; Direct3D's default
  // one is empty.
  d.ScissorEnable = 1;
  if (level == 1 || level == 2) {
    d.DepthBias = -level * Dvar_GetIntByName("r_polygonOffsetBias");
    d.SlopeScaledDepthBias = -float(level) * Dvar_GetFloatByName("r_polygonOffsetScale");
    // The clamp is negated along with the bias because Direct3D takes a negative clamp as the
    // bias's lower limit.
    d.DepthBiasClamp = -float(level) * Dvar_GetFloatByName("r_polygonOffsetClamp");
  } else if (level == 3) {
    // The shadow maps' own offset.
    d.DepthBias = -Dvar_GetIntByName("sm_polygonOffsetBias");
    d.SlopeScaledDepthBias = -Dvar_GetFloatByName("sm_polygonOffsetScale");
    d.DepthBiasClamp = -Dvar_GetFloatByName("sm_polygonOffsetClamp");
  }
  return d;
}
bool isShadowRasterizer(int32_t i) { return ((i >> 2) & 3) == 3; }
}  // namespace

bool R_CreateRasterizerStates() {
  StateObjects& s = g_states;
  ID3D11Device* device = R_GetCreatedDevice();
  if (!device) return false;
  for (int32_t i = 0; i < R_RASTERIZER_STATE_COUNT; ++i) {
    const D3D11_RASTERIZER_DESC d = rasterizerDesc(i);
    // Objects made before a failure stay in their slots until R_ReleaseStateObjects frees them.
    if (FAILED(device->CreateRasterizerState(&d, &s.rasterizer[i]))) return false;
  }
  s.defaultDepthStencil = R_CreateDepthStencilState(0, 0);
  return s.defaultDepthStencil != nullptr;
}

uint32_t R_RebuildShadowRasterizerStates() {
  StateObjects& s = g_states;
  ID3D11Device* device = R_GetCreatedDevice();
  if (!device) return 0;
  uint32_t rebuilt = 0;
  for (int32_t i = 0; i < R_RASTERIZER_STATE_COUNT; ++i) {
    if (!isShadowRasterizer(i)) continue;
    const D3D11_RASTERIZER_DESC d = rasterizerDesc(i);
    ID3D11RasterizerState* made = nullptr;
    // A failed creation keeps the object of the old offsets.
    if (FAILED(device->CreateRasterizerState(&d, &made)) || !made) continue;
    // The old object goes only once its replacement exists; pointers fetched earlier must be
    // fetched again.
    release(s.rasterizer[i]);
    s.rasterizer[i] = made;
    ++rebuilt;
  }
  return rebuilt;
}

void R_ReleaseStateObjects() {
  StateObjects& s = g_states;
  R_ReleaseDepthStencilPool();
  for (ID3D11RasterizerState*& r : s.rasterizer) release(r);
  release(s.defaultDepthStencil);
  std::lock_guard<std::mutex> hold(s.cacheLock);
  for (int32_t i = 0; i < s.cacheCount; ++i) release(s.cache[i].state);
  s.cacheCount = 0;
  // Lets a cache that fills up again after this release warn once more.
  s.fullWarned = false;
}
