// State objects the device makes for the backend: the 32 rasterizer
// objects (index = cull bits + 4 x depth-bias level + 16 x wireframe), the
// default depth-stencil object of state words 0, the depth-stencil objects
// built from a pass's state words, and the on-demand cache of those keyed
// by the depth-stencil word without its depth-bias bits and the stencil
// masks.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/shim/d3d11/d3d11.h"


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

// ===========================================================================
// The pools behind small indices: constant buffers by size in three
// classes, the depth-stencil pool, and the per-technique sets of
// depth-stencil and blend objects that material loading registers under a
// slot and releases when the material's zone goes.
// ===========================================================================

enum RConstantBufferClass : int32_t {
  R_CB_PER_PRIMITIVE = 0,
  R_CB_PER_OBJECT = 1,
  R_CB_STABLE = 2,
  R_CB_CLASS_COUNT = 3,
};
// Slot 0 is each class's own table; slots 1-31 are the techniques' sets.
inline constexpr int32_t R_STATE_SLOT_COUNT = 32;
inline constexpr int32_t R_CB_TABLE_SIZE = 128;
inline constexpr int32_t R_DEPTH_STENCIL_POOL_SIZE = 256;
// The two shared dynamic constant buffers made with the pools.
inline constexpr uint32_t R_SHARED_CB_LARGE_BYTES = 8192;
inline constexpr uint32_t R_SHARED_CB_SMALL_BYTES = 2048;

const char* R_ConstantBufferClassName(int32_t cbClass);

void R_InitConstantBufferPools();
// Every class-table buffer and the shared buffers go (counted).
void R_ReleaseConstantBufferPoolsNow();
// The class table's index of a buffer of that byte size (sizes round up to
// a multiple of 16, as the buffers do): 0 for size 0; a buffer of the size
// in another slot joins the table with one more reference; otherwise a new
// dynamic buffer. The 129th size of a class is the fatal error "Out of %s
// constant buffer size configurations".
uint8_t R_GetConstantBufferIndex(int32_t cbClass, uint32_t size);
// The "per primitive" buffer of that size (null for size 0).
ID3D11Buffer* R_GetConstantBuffer(uint32_t size);
// The class table's buffer at an index (null for 0 or past the count).
ID3D11Buffer* R_GetConstantBufferAt(int32_t cbClass, uint8_t index);
int32_t R_GetConstantBufferCount(int32_t cbClass);
ID3D11Buffer* R_GetSharedConstantBuffer(bool large);
// The buffer a technique pass addresses by its group and index: for group
// 0 the class table's (indices from 1), else the set the zone of that
// index registered (indices from 0); null when there is none.
ID3D11Buffer* R_GetGroupConstantBuffer(int32_t cbClass, uint16_t group, uint8_t index);
// Moves with every change of a class table or a zone's set, so that a
// look-up kept by a pass can tell it is stale (read with every upload).
extern std::atomic<uint32_t> g_constantBufferGeneration;
inline uint32_t R_GetConstantBufferGeneration() { return g_constantBufferGeneration.load(std::memory_order_acquire); }
// Each size's buffer into array: one of that size from any slot of the
// class (one more reference) or a new one; the slot keeps its own list.
void R_RegisterConstantBufferSet(int32_t cbClass, int32_t slot, ID3D11Buffer** array, const uint32_t* sizes,
                                 uint32_t count);
void R_ReleaseConstantBufferSet(int32_t slot);

// The pool index of a depth-stencil key: the state word with its bias bits
// (4 and 5) cleared and the stencil pair (front | back << 8). The 257th
// distinct key is the fatal error "Too many depth stencil states\n".
uint8_t R_GetDepthStencilStateIndex(uint32_t stateWord, uint8_t frontStencil, uint8_t backStencil);
ID3D11DepthStencilState* R_GetDepthStencilState(uint32_t stateWord, uint8_t frontStencil, uint8_t backStencil);
ID3D11DepthStencilState* R_GetDepthStencilStateAt(uint8_t index);
int32_t R_GetDepthStencilPoolCount();

// Blend keys, one u32 per render target: bits 0-3 and 4-7 the source and
// destination colour factors, 8-10 the colour operation (0: blending off),
// 12-15 and 16-19 the alpha factors, 20-22 the alpha operation (0: alpha
// follows bits 0-10), 24-27 the colour write mask.
ID3D11BlendState* R_CreateBlendState(const uint32_t* keys, int32_t count);
// The description R_CreateBlendState hands the device.
void R_BuildBlendDesc(const uint32_t* keys, int32_t count, D3D11_BLEND_DESC* out);

// Per-slot sets: depth-stencil objects from key pairs {state word, stencil
// pair}, blend objects from key triples (render targets 0-2).
void R_RegisterDepthStencilSet(int32_t slot, ID3D11DepthStencilState** array, const uint32_t* keyPairs,
                               uint32_t count);
void R_RegisterBlendStateSet(int32_t slot, ID3D11BlendState** array, const uint32_t* keyTriples, uint32_t count);
void R_ReleaseStateSets(int32_t slot);
// Zones load before the device exists (the code zones): their sets hold
// null objects, made here from the kept keys once it does (and written to
// the zones' handle arrays). The number made; 0 without a device.
uint32_t R_CreateMissingZoneStateObjects();
// The zone's techniques are unloaded: its state sets and buffers go.
void R_ReleaseTechniqueSlot(int32_t slot);
// Objects a slot holds (tests, diagnostics).
struct RStateSlotCounts {
  uint32_t depthStencil;
  uint32_t blend;
  uint32_t constantBuffers[R_CB_CLASS_COUNT];
};
RStateSlotCounts R_GetStateSlotCounts(int32_t slot);
// The technique slot a zone's sets were registered under (0: none).
int32_t R_GetZoneStateSlot(uint16_t zoneIndex);

// The depth-stencil and blend objects one zone's render-state table made,
// as a material's state-bits records address them: a record names its zone
// (the loader writes it), then an object of each kind by index.
struct GfxStateSet {
  ID3D11DepthStencilState* const* depthStencil;
  uint32_t depthStencilCount;
  ID3D11BlendState* const* blend;
  uint32_t blendCount;
};
// One entry per zone index (0: none, always empty).
inline constexpr uint32_t R_ZONE_STATE_SET_COUNT = 33;
// The zones' sets, kept current by the zone-state hooks and the releases:
// an entry changes only while its zone loads or goes, so the draw code
// reads the entries of drawn zones without the lock.
const GfxStateSet* R_GetZoneStateSets();

// The 32 rasterizer states; installs the depth-stencil pool as slot 0 and
// makes the default depth-stencil state.
bool R_CreateRasterizerStates();
// The shadow maps' rasterizer objects (offset level 3) made again from the
// sm_polygonOffset dvars; the number made (0 without a device).
uint32_t R_RebuildShadowRasterizerStates();
// The pool's entries and slot 0's sets go (R_ReleaseStateObjects runs it).
void R_ReleaseDepthStencilPool();
