// State objects the device makes for the backend: the 32 rasterizer
// objects (index = cull bits + 4 x depth-bias level + 16 x wireframe), the
// default depth-stencil object of state words 0, the depth-stencil objects
// built from a pass's state words, and the on-demand cache of those keyed
// by the depth-stencil word without its depth-bias bits and the stencil
// masks.
#pragma once

#include <cstdint>

class ID3D11RasterizerState;
class ID3D11DepthStencilState;

inline constexpr int32_t R_RASTERIZER_STATE_COUNT = 32;
// The cache's bound. The API keeps at most 4096 distinct depth-stencil
// objects per device, which the materials' own state sets share; the
// stencil-mode rewrites that reach the cache come to a few dozen pairs, so
// a quarter of the API's limit is far above any real need. A pair past the
// bound is not cached: it draws with the default object, and one warning
// says so.
inline constexpr int32_t R_DEPTH_STENCIL_CACHE_SIZE = 1024;
// Depth-stencil word (state word 1) bits: 0 depth write, 1-3 depth test,
// 4-5 the depth-bias level (a rasterizer field), 6 and 7 front and back
// stencil, then the stencil operations and functions.
inline constexpr uint32_t R_DEPTH_BIAS_BITS = 0x30;

// The depth-stencil object of state word 1 and stencil masks (word 2's low
// two bytes); null when the device refuses it.
ID3D11DepthStencilState* R_CreateDepthStencilState(uint32_t word1, uint32_t word2);

// The cached object of the pair, made on first use; the default object
// when the cache is full or the device refused it.
ID3D11DepthStencilState* R_GetDepthStencilStateCached(uint32_t word1, uint8_t readMask, uint8_t writeMask);
int32_t R_GetDepthStencilCacheCount();

ID3D11RasterizerState* R_GetRasterizerState(int32_t index);
// Rasterizer index of state words 0 and 1.
constexpr int32_t R_RasterizerIndex(uint32_t word0, uint32_t word1) {
  return int32_t(((word0 >> 3) & 3) + 4 * ((word1 >> 4) & 3) + 16 * ((word0 >> 5) & 1));
}
ID3D11DepthStencilState* R_GetDefaultDepthStencilState();

// Made with the device and released with it (every cached object too).
bool R_CreateStateObjects();
void R_ReleaseStateObjects();
