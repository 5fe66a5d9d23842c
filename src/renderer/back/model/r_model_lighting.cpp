// The model lighting cache. Dynamic slots: a ring of four free masks (bit
// set = free); a slot may be taken only while the current mask and the two
// before it all show it free, so a slot the GPU may still read from one of
// the two previous frames is never overwritten. Static slots: handed out
// once, reclaimed through a stack after 4 unused frames.
#include "renderer/back/model/r_model_lighting.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_half.h"
#include "core/memory/mem_alloc.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_settings.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_probes.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"
#include "renderer/r_public.h"

namespace {

// Gives models a 4x4x4 block each in a 3D lighting atlas and keeps that atlas filled. A handle is
// the slot number plus one, 0 meaning none; static slots come first and dynamic ones after them.
// R_ModelLightingFrameStart turns the mask ring, the alloc functions then hand out handles and
// sample light, and R_UpdateModelLightingCache turns the queued requests into blocks in a CPU
// shadow and copies the changed rows through a staging texture to the GPU. Slot state lives in
// g_ml and is changed under CRITSECT_MODEL_LIGHTING, which one thread may enter more than once.
constexpr float NEVER_SAMPLED = FLT_MAX;
constexpr int32_t RING = 4;

struct StaticModelSlot {
  uint32_t owner;     // static model index, ~0 when none
  uint32_t lastUsed;  // frame
  // Keeps a handle from being pushed twice, so the reclaim stack cannot outgrow its array of one
  // entry per static slot.
  bool onStack;
};

struct ModelLightingState {
  bool ready;
  GfxModelLightingSizes sizes;
  uint32_t words;  // N / 32
  // dynamic slots
  float (*positions)[3];
  // One 8-byte record per dynamic slot: the light number in the first two bytes, the probe number
  // in byte 4.
  uint64_t* values;
  // The four half floats R_GetModelLighting returned for the slot.
  uint64_t* gridResults;
  uint32_t* freeMasks[RING];
  // Slots sampled with an ambient or forced offset; they are invalidated at the start of a frame
  // whose lighting state changed.
  uint32_t* dirty;
  int32_t current;
  // The mask word where the last free slot was found; the next search begins there.
  uint32_t searchStart;
  // Set by the first search that fails and kept until the next frame start, so later calls do not
  // scan the masks again.
  bool full;
  // Lowered only while its dvar is on; otherwise it stays at the full slot count.
  uint32_t lowWater;
  uint32_t frame;
  bool stateChanged;  // the lighting state changed for this frame
  // static slots
  uint32_t nextStatic;  // handle
  uint16_t* reclaim;
  uint32_t reclaimCount;
  StaticModelSlot* staticSlots;  // S, by handle - 1
  // static models of the map
  const GfxStaticModelDrawInst* models;
  const GfxStaticModelLighting* modelLighting;
  uint32_t modelCount;
  uint16_t* modelHandles;
  // One bit per model that was given a slot since the mask was last cleared.
  uint32_t* litMask;
  // Indexed model * 2 + which: the first buffer can be rewritten, the second is immutable.
  ID3D11Buffer** buffers;  // two a model
  bool staticDirty;
  // atlas
  GfxImage atlas;
  ID3D11Texture3D* atlasTexture;
  ID3D11Texture3D* staging[2];
  int32_t stagingIndex;
  // For each staging texture, the rows its latest upload changed. Both ends are first rows of a
  // 4-row block; a high of -1 means none.
  int32_t rangeLow[2], rangeHigh[2];
  // A CPU copy of the whole atlas. Staging rows are filled from here, so either texture can catch
  // up on blocks it missed.
  uint8_t* shadow;
  uint32_t rowPitch, slicePitch;
  GfxModelLightingRecord* records;  // R_MAX_LIGHTING_REQUESTS
  // The scene's models: each entity's handle, kept between frames.
  uint16_t entityHandles[R_MODEL_LIGHTING_ENTITIES];
};

ModelLightingState g_ml;

bool dvarOn(const dvar* d) { return d && d->current.enabled; }
int32_t dvarInt(const dvar* d, int32_t dflt) { return d ? d->current.integer : dflt; }
float dvarFloat(const dvar* d, float dflt) { return d ? d->current.value : dflt; }

template <typename T>
T* reserve(size_t count) {
  return static_cast<T*>(Mem_VirtualAlloc(count * sizeof(T)));
}
void release(void* p) {
  if (p) Mem_VirtualFree(p);
}

// Static handles run from 1 to staticSlots and dynamic ones follow, so handle 0 fails the first
// test.
bool isDynamic(uint16_t handle) {
  return handle > g_ml.sizes.staticSlots && handle <= g_ml.sizes.staticSlots + g_ml.sizes.dynamicSlots;
}
// Valid only for a handle that passed isDynamic; a lower one would wrap below zero.
uint32_t dynamicIndex(uint16_t handle) { return handle - g_ml.sizes.staticSlots - 1u; }

// The mask of a number of frames ago, 0 being this frame. RING is added first so the sum stays
// positive: current 1 and back 2 give (1 + 4 - 2) % 4 = 3.
uint32_t* ringMask(int32_t back) { return g_ml.freeMasks[(g_ml.current + RING - back) % RING]; }

void setBit(uint32_t* mask, uint32_t i) { mask[i >> 5] |= 1u << (i & 31); }
void clearBit(uint32_t* mask, uint32_t i) { mask[i >> 5] &= ~(1u << (i & 31)); }

// No real position equals FLT_MAX, and its squared distance overflows to infinity, so both the
// exact and the distance test in R_AllocModelLighting ask for a new sample.
void invalidate(uint32_t d) {
  for (float& c : g_ml.positions[d]) c = NEVER_SAMPLED;
}

// The model's first constant buffer with its constants for its handle now,
// held for the caller (null when the map has no buffers on a device). Runs
// under the cache's section; the device call comes after it is left, so no
// thread waits for the GPU context while it holds the section.
ID3D11Buffer* staticConstantsToWrite(uint32_t staticModel, float (&constants)[20]) {
  if (!g_ml.buffers || !g_ml.buffers[staticModel * 2] || !R_GetCreatedContext()) return nullptr;
  R_StaticModelConstants(g_ml.models[staticModel], g_ml.modelLighting ? &g_ml.modelLighting[staticModel] : nullptr,
                         g_ml.modelHandles[staticModel], constants);
  ID3D11Buffer* buffer = g_ml.buffers[staticModel * 2];
  // The reference keeps the buffer alive after the section is left, even if another thread
  // releases the model buffers; writeStaticConstants gives it back.
  buffer->AddRef();
  return buffer;
}

void writeStaticConstants(ID3D11Buffer* buffer, const float (&constants)[20]) {
  if (!buffer) return;
  R_LockGfxContext();
  // Without a context the write is skipped, but the Release below still runs to balance the
  // AddRef.
  if (ID3D11DeviceContext* context = R_GetCreatedContext())
    context->UpdateSubresource(buffer, 0, nullptr, constants, 0, 0);
  R_UnlockGfxContext();
  buffer->Release();
}

// 0 makes R_AllocStaticModelLighting look for a slot. Other models start at 1, a non-zero handle
// that makes it return at once without giving them one.
uint16_t staticModelStartHandle(uint32_t i) {
  return (g_ml.models[i].flags & R_SMODEL_FLAG_CACHE_LIT) ? 0 : 1;
}

}  // namespace

// ===========================================================================
// Sizes and addressing
// ===========================================================================

GfxModelLightingSizes R_ModelLightingSizes(uint32_t blockCount) {
  // Clamps the block count, then picks the smallest power of two that holds the dynamic slots and
  // at least the minimum of static ones; the static slots get all that is left over.
  if (blockCount < 1) blockCount = 1;
  if (blockCount > R_MODEL_LIGHTING_MAX_BLOCKS) blockCount = R_MODEL_LIGHTING_MAX_BLOCKS;
  GfxModelLightingSizes s{};
  s.dynamicSlots = blockCount * R_MODEL_LIGHTING_DYNAMIC_PER_BLOCK;
  // A power of two gets one bit more than it needs, which leaves as many static slots: 4096
  // dynamic slots give 13 bits and 8192 in total.
  s.bits = static_cast<uint32_t>(std::bit_width(s.dynamicSlots));
  while ((1u << s.bits) - s.dynamicSlots < R_MODEL_LIGHTING_MIN_STATIC) ++s.bits;
  s.totalSlots = 1u << s.bits;
  s.staticSlots = s.totalSlots - s.dynamicSlots;
  // A row of blocks holds 256 slots and is 4 texels high, so the height is total * 4 / 256, or
  // total / 64: 8192 slots need 128 rows.
  s.atlasHeight = 1u << (s.bits - 6);
  s.texelHeight = 1.0f / static_cast<float>(s.atlasHeight);
  return s;
}

void R_GetBaseLightingCoords(uint16_t handle, float* out) {
  const GfxModelLightingSizes s = g_ml.ready ? g_ml.sizes : R_ModelLightingSizes(R_MODEL_LIGHTING_DEFAULT_BLOCKS);
  // Handle 0 gets the coordinates of slot 0 rather than wrapping.
  const uint32_t slot = handle ? handle - 1u : 0u;
  const uint32_t column = (slot % R_MODEL_LIGHTING_SLOTS_PER_ROW) * 4;
  const uint32_t row = (slot >> 8) * 4;
  // Adding 2 moves from the block's corner to its centre: handle 258 is slot 257, column 4 and row
  // 4, so its centre lies at texel (6, 6).
  out[0] = static_cast<float>(column + 2) / static_cast<float>(R_MODEL_LIGHTING_ATLAS_WIDTH);
  out[1] = static_cast<float>(row + 2) * s.texelHeight;
  out[2] = 0.5f;
  out[3] = 1.0f;
}

void R_SetBaseLightingCoords(uint16_t handle, GfxSourceState* state) {
  float c[4];
  R_GetBaseLightingCoords(handle, c);
  R_SetCodeConstant(state, CONST_SRC_CODE_BASE_LIGHTING_COORDS, c[0], c[1], c[2], c[3]);
}

void R_SetLightProbeAmbient(const uint16_t* halves, GfxSourceState* state) {
  R_SetCodeConstant(state, CONST_SRC_CODE_LIGHT_PROBE_AMBIENT, HalfToFloat(halves[0]), HalfToFloat(halves[1]),
                    HalfToFloat(halves[2]), HalfToFloat(halves[3]));
}

void R_SetModelLightingViewParms(GfxModelLightingViewParms* out) {
  const GfxModelLightingSizes s = g_ml.ready ? g_ml.sizes : R_ModelLightingSizes(R_MODEL_LIGHTING_DEFAULT_BLOCKS);
  out->atlas = g_ml.atlasTexture ? &g_ml.atlas : nullptr;
  // 1.5 texels from the centre reach the centres of the block's outer texels, so filtering stays
  // out of the neighbouring blocks. In depth this is 1.5 / 4 = 0.375.
  out->scale[0] = 1.5f / static_cast<float>(R_MODEL_LIGHTING_ATLAS_WIDTH);
  out->scale[1] = 1.5f / static_cast<float>(s.atlasHeight);
  out->scale[2] = 0.375f;
}

// ===========================================================================
// Start-up and shutdown
// ===========================================================================

void R_InitModelLightingCache() { R_InitModelLightingCacheWithBlocks(R_MODEL_LIGHTING_DEFAULT_BLOCKS); }

void R_InitModelLightingCacheWithBlocks(uint32_t blockCount) {
  // A second start drops the old arrays first, since the sizes may differ.
  if (g_ml.ready) R_FreeModelLightingCache();
  g_ml.sizes = R_ModelLightingSizes(blockCount);
  const uint32_t n = g_ml.sizes.dynamicSlots;
  // Whole mask words only, so the dynamic slot count has to be a multiple of 32.
  g_ml.words = n / 32;
  g_ml.positions = reserve<float[3]>(n);
  g_ml.values = reserve<uint64_t>(n);
  g_ml.gridResults = reserve<uint64_t>(n);
  for (auto& m : g_ml.freeMasks) m = reserve<uint32_t>(g_ml.words);
  g_ml.dirty = reserve<uint32_t>(g_ml.words);
  g_ml.reclaim = reserve<uint16_t>(g_ml.sizes.staticSlots);
  g_ml.staticSlots = reserve<StaticModelSlot>(g_ml.sizes.staticSlots);
  // 32768 bytes are one texel row across all four slices: 1024 texels * 8 bytes * 4.
  g_ml.shadow = reserve<uint8_t>(size_t(g_ml.sizes.atlasHeight) * 32768u);
  g_ml.records = reserve<GfxModelLightingRecord>(R_MAX_LIGHTING_REQUESTS);
  g_ml.rowPitch = R_MODEL_LIGHTING_ATLAS_WIDTH * 8;
  g_ml.slicePitch = g_ml.rowPitch * g_ml.sizes.atlasHeight;
  // A low above the high is an empty range, so the first upload merges nothing from the other
  // texture.
  g_ml.rangeLow[0] = g_ml.rangeLow[1] = static_cast<int32_t>(g_ml.sizes.atlasHeight);
  g_ml.rangeHigh[0] = g_ml.rangeHigh[1] = -1;
  g_ml.lowWater = n;
  // Must come before the reset, which returns early while the cache is not ready and would leave
  // the masks and slots unset.
  g_ml.ready = true;
  R_ResetModelLightingCache();
  R_SetLightingRequestsOpen(true);
}

void R_FreeModelLightingCache() {
  if (!g_ml.ready) return;
  // Requests are closed before the arrays behind them go.
  R_SetLightingRequestsOpen(false);
  release(g_ml.positions);
  release(g_ml.values);
  release(g_ml.gridResults);
  for (auto& m : g_ml.freeMasks) release(m);
  release(g_ml.dirty);
  release(g_ml.reclaim);
  release(g_ml.staticSlots);
  release(g_ml.shadow);
  release(g_ml.records);
  // The textures and static buffers have their own release; what is left
  // of the cache goes.
  ID3D11Texture3D* atlas = g_ml.atlasTexture;
  ID3D11Texture3D* staging0 = g_ml.staging[0];
  ID3D11Texture3D* staging1 = g_ml.staging[1];
  GfxImage image = g_ml.atlas;
  const GfxStaticModelDrawInst* models = g_ml.models;
  const GfxStaticModelLighting* lighting = g_ml.modelLighting;
  uint32_t modelCount = g_ml.modelCount;
  uint16_t* handles = g_ml.modelHandles;
  uint32_t* lit = g_ml.litMask;
  ID3D11Buffer** buffers = g_ml.buffers;
  // Drops the freed pointers, ready and the frame counter in one step. The device objects and the
  // map's static model fields were saved above and are put back, because other functions release
  // them.
  g_ml = ModelLightingState{};
  g_ml.atlasTexture = atlas;
  g_ml.staging[0] = staging0;
  g_ml.staging[1] = staging1;
  g_ml.atlas = image;
  g_ml.models = models;
  g_ml.modelLighting = lighting;
  g_ml.modelCount = modelCount;
  g_ml.modelHandles = handles;
  g_ml.litMask = lit;
  g_ml.buffers = buffers;
}

bool R_ModelLightingCacheReady() { return g_ml.ready; }
const GfxModelLightingSizes* R_GetModelLightingSizes() { return g_ml.ready ? &g_ml.sizes : nullptr; }

void R_InitModelLightingImagesNow() {
  ID3D11Device* device = R_GetCreatedDevice();
  // Does nothing when the atlas already exists, so a repeated call leaks no texture.
  if (!device || g_ml.atlasTexture) return;
  // Before the cache is started the default block count decides the height; the upload later
  // relies on the atlas height matching the cache's sizes.
  const GfxModelLightingSizes s = g_ml.ready ? g_ml.sizes : R_ModelLightingSizes(R_MODEL_LIGHTING_DEFAULT_BLOCKS);
  D3D11_TEXTURE3D_DESC desc{};
  desc.Width = R_MODEL_LIGHTING_ATLAS_WIDTH;
  desc.Height = s.atlasHeight;
  desc.Depth = 4;
  desc.MipLevels = 1;
  desc.Format = DXGI_FORMAT_R16G16B16A16_FLOAT;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  if (FAILED(device->CreateTexture3D(&desc, nullptr, &g_ml.atlasTexture))) {
    g_ml.atlasTexture = nullptr;
    return;
  }
  static const char NAME[] = "<model lighting>";
  g_ml.atlasTexture->SetPrivateData(WKPDID_D3DDebugObjectName, sizeof(NAME) - 1, NAME);
  ID3D11ShaderResourceView* view = nullptr;
  if (FAILED(device->CreateShaderResourceView(g_ml.atlasTexture, nullptr, &view))) view = nullptr;
  desc.Usage = D3D11_USAGE_STAGING;
  // D3D11 allows no bind flags on a staging texture, so the atlas description is changed here
  // before it is reused.
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  // A staging texture that fails stays null; uploads that fall on it still update the shadow but
  // copy nothing.
  for (auto& t : g_ml.staging)
    if (FAILED(device->CreateTexture3D(&desc, nullptr, &t))) t = nullptr;
  g_ml.atlas = GfxImage{};
  g_ml.atlas.texture = g_ml.atlasTexture;
  g_ml.atlas.view = view;
  g_ml.atlas.width = R_MODEL_LIGHTING_ATLAS_WIDTH;
  g_ml.atlas.height = static_cast<uint16_t>(s.atlasHeight);
  g_ml.atlas.depth = 4;
}

void R_ReleaseModelLightingImagesNow() {
  if (g_ml.atlas.view) g_ml.atlas.view->Release();
  if (g_ml.atlasTexture) g_ml.atlasTexture->Release();
  for (auto& t : g_ml.staging)
    if (t) t->Release();
  g_ml.atlasTexture = nullptr;
  g_ml.staging[0] = g_ml.staging[1] = nullptr;
  g_ml.atlas = GfxImage{};
}

GfxImage* R_GetModelLightingImage() { return g_ml.atlasTexture ? &g_ml.atlas : nullptr; }

// ===========================================================================
// Reset and frame turnover
// ===========================================================================

void R_ResetModelLightingCache() {
  CriticalSectionScope hold(CRITSECT_MODEL_LIGHTING);
  // Runs even when the cache itself is not ready.
  R_ClearLightGridVisCache();
  if (!g_ml.ready) return;
  // All bits set in all four masks makes every dynamic slot free at once, without the usual wait
  // of two frames.
  for (auto* m : g_ml.freeMasks) std::memset(m, 0xFF, g_ml.words * sizeof(uint32_t));
  std::memset(g_ml.dirty, 0, g_ml.words * sizeof(uint32_t));
  g_ml.searchStart = 0;
  g_ml.full = false;
  for (uint32_t d = 0; d < g_ml.sizes.dynamicSlots; ++d) invalidate(d);
  for (uint32_t i = 0; i < g_ml.modelCount && g_ml.modelHandles; ++i) g_ml.modelHandles[i] = staticModelStartHandle(i);
  for (uint32_t s = 0; s < g_ml.sizes.staticSlots; ++s) g_ml.staticSlots[s] = StaticModelSlot{~0u, 0, false};
  g_ml.reclaimCount = 0;
  // Handles start at 1 because 0 means no slot.
  g_ml.nextStatic = 1;
  std::memset(g_ml.entityHandles, 0, sizeof(g_ml.entityHandles));
}

void R_ResetModelLightingCache(int32_t localClientNum, int32_t entityNum) {
  // One model's record lets its slot go: the client game clears the handle
  // it keeps, and the slot returns through the free-mask ring.
  if (const auto reset = R_GetClientGameHooks().resetEntityLightingCache) reset(localClientNum, entityNum);
  // The client hook above runs before the section is entered. No mask bit is touched here: the
  // slot becomes free because later frames no longer mark it as used.
  if (entityNum >= 0 && uint32_t(entityNum) < R_MODEL_LIGHTING_ENTITIES) {
    CriticalSectionScope hold(CRITSECT_MODEL_LIGHTING);
    g_ml.entityHandles[entityNum] = 0;
  }
}

void R_ModelLightingFrameStart() {
  CriticalSectionScope hold(CRITSECT_MODEL_LIGHTING);
  if (!g_ml.ready) return;
  ++g_ml.frame;
  g_ml.full = false;
  // The oldest mask becomes this frame's and starts all free; slots kept or taken during the frame
  // clear their bits. A slot last used in frame 10 is still blocked in 12 and can be taken in 13.
  g_ml.current = (g_ml.current + 1) % RING;
  std::memset(ringMask(0), 0xFF, g_ml.words * sizeof(uint32_t));
  // Copied for the whole frame before the flag is cleared, so changes raised later count for the
  // next one.
  g_ml.stateChanged = R_LightingStateChangedThisFrame();
  R_ClearLightingStateChangedFlag();
  // A missing dvar counts as on.
  const bool cache = !rdv.r_cacheModelLighting || dvarOn(rdv.r_cacheModelLighting);
  if (cache) {
    if (g_ml.stateChanged) {
      // Visits the set bits from the lowest up; bits & (bits - 1) removes the one just handled.
      for (uint32_t w = 0; w < g_ml.words; ++w)
        for (uint32_t bits = g_ml.dirty[w]; bits; bits &= bits - 1) invalidate(w * 32 + std::countr_zero(bits));
    }
  } else {
    // With caching off every slot forgets its position, so each model is sampled afresh.
    for (uint32_t d = 0; d < g_ml.sizes.dynamicSlots; ++d) invalidate(d);
  }
  // Static slots unused for 4 frames go back on the reclaim stack once.
  for (uint32_t s = 0; s + 1 < g_ml.nextStatic && s < g_ml.sizes.staticSlots; ++s) {
    StaticModelSlot& slot = g_ml.staticSlots[s];
    // The unsigned difference stays right when the frame counter wraps.
    if (slot.owner == ~0u || slot.onStack || g_ml.frame - slot.lastUsed < R_STATIC_LIGHTING_RECLAIM_FRAMES) continue;
    // The owner keeps its handle and its block while the slot is on the stack; it loses them only
    // when another model takes the slot.
    slot.onStack = true;
    g_ml.reclaim[g_ml.reclaimCount++] = static_cast<uint16_t>(s + 1);
  }
}

uint32_t R_GetModelLightingFrame() { return g_ml.frame; }

// ===========================================================================
// Dynamic slots
// ===========================================================================

uint16_t R_AllocModelLighting(const float* lightingOrigin, const float* samplePos, uint16_t* handle,
                              RModelLightSampleFn sample, const void* arg, uint64_t* outRecord,
                              const float* ambientOffset, const float* forcedOffset, bool moving) {
  // The scene's camera jobs and the glass jobs take slots on several
  // workers at once.
  CriticalSectionScope hold(CRITSECT_MODEL_LIGHTING);
  if (!g_ml.ready) return 0;
  // 1. Keep the slot while the model stays put.
  // The default lookup point blocks reuse in the frame it takes effect
  // (the frame settings raise it when its point changed), not for as long
  // as its switch is on: the switch is on by default, and would make every
  // model take a fresh slot each frame.
  const GfxLightGridLookupOverride* lookup = R_GetModelLightingLookupOverride();
  // A changed lighting state or an active lookup point makes the stored sample stale even if the
  // model has not moved.
  if (handle && isDynamic(*handle) && !g_ml.stateChanged && !(lookup && lookup->active)) {
    const uint32_t d = dynamicIndex(*handle);
    const float* p = g_ml.positions[d];
    bool resample;
    if (moving) {
      const float dx = samplePos[0] - p[0], dy = samplePos[1] - p[1], dz = samplePos[2] - p[2];
      const float distSq = dx * dx + dy * dy + dz * dz;
      resample = false;
      // The limit is a squared distance, so moves under 0.01 units reuse the sample. The negated
      // test sends a NaN distance to the branch below.
      if (!(distSq < 0.0001f)) {
        const int32_t period = dvarInt(rdv.r_lightCacheLessFrequentPeriod, 4);
        const float maxDist = dvarFloat(rdv.r_lightCacheLessFrequentMaxDistance, 0.0f);
        // Adding the slot index spreads the resampling over the frames: with period 4, slot 6 is
        // due in frame 10, as 16 % 4 is 0, and slot 7 in frame 9. Between turns the old sample
        // holds while the move is under the maximum distance; its fallback of 0 resamples every
        // time.
        resample = (period > 0 && (g_ml.frame + d) % static_cast<uint32_t>(period) == 0) ||
                   !(distSq < maxDist * maxDist);
      }
    } else {
      // A model that does not move must match exactly.
      resample = !(samplePos[0] == p[0] && samplePos[1] == p[1] && samplePos[2] == p[2]);
    }
    if (!resample) {
      // Marks the slot as used this frame; without it the slot would look free two frames later
      // while the model still holds it.
      clearBit(ringMask(0), d);
      if (outRecord) *outRecord = g_ml.values[d];
      return *handle;
    }
  }
  // 2-4. A slot free in this and the two previous frames.
  if (g_ml.full) return 0;
  if (dvarOn(rdv.r_showModelLightingLowWaterMark)) {
    uint32_t freeCount = 0;
    for (uint32_t w = 0; w < g_ml.words; ++w)
      freeCount += static_cast<uint32_t>(std::popcount(ringMask(0)[w] & ringMask(1)[w] & ringMask(2)[w]));
    if (freeCount < g_ml.lowWater) g_ml.lowWater = freeCount;
  }
  uint32_t d = ~0u;
  for (uint32_t i = 0; i < g_ml.words; ++i) {
    const uint32_t w = (g_ml.searchStart + i) % g_ml.words;
    const uint32_t freeBits = ringMask(0)[w] & ringMask(1)[w] & ringMask(2)[w];
    if (!freeBits) continue;
    // Picks the highest free bit: 0x14 has 27 leading zeros, so 31 - 27 is bit 4, and in word 2
    // that is slot 68.
    d = w * 32 + (31 - static_cast<uint32_t>(std::countl_zero(freeBits)));
    g_ml.searchStart = w;
    break;
  }
  if (d == ~0u) {
    g_ml.full = true;
    R_WarnOncePerFrame(R_WARN_MODEL_LIGHT_CACHE);
    return 0;
  }
  // 5. Take it.
  clearBit(ringMask(0), d);
  // The position sampled is the one the next call compares with, not the lighting origin.
  for (int i = 0; i < 3; ++i) g_ml.positions[d][i] = samplePos[i];
  const uint16_t h = static_cast<uint16_t>(g_ml.sizes.staticSlots + d + 1);
  if (handle) *handle = h;
  // 6. Sample.
  uint8_t record[8] = {};
  const GfxWorldFront* world = R_GetWorld();
  record[4] = world ? R_ProbeForPoint(samplePos) : 0;
  // With 0 the sample routine picks the light first and the grid lookup is told of it. With 1 the
  // lookup's answer is used and the routine is the fallback when that is 0. Other values use the
  // lookup alone.
  const int32_t fast = dvarInt(rdv.r_fastModelPrimaryLightCheck, 1);
  uint32_t light = 0;
  if (fast == 0 && sample) light = sample(samplePos, arg);
  uint16_t halves[4] = {};
  const uint32_t found =
      R_GetModelLighting(R_GetLightGrid(), lightingOrigin, samplePos, light ? light : R_LIGHT_GRID_NO_SET, h,
                         ambientOffset, forcedOffset, halves, 0);
  if (fast == 0) {
    // the routine's light stands
  } else {
    light = found;
    if (fast == 1 && found == 0 && sample) light = sample(samplePos, arg);
  }
  // Keeps 16 bits of the light. The copy fills bytes 0 to 3 and leaves the probe number in byte 4
  // alone.
  const uint32_t low = light & 0xFFFFu;
  std::memcpy(record, &low, sizeof(low));
  std::memcpy(&g_ml.gridResults[d], halves, sizeof(halves));
  // 7. Moving inputs make the sample dirty.
  if (ambientOffset || forcedOffset)
    setBit(g_ml.dirty, d);
  else
    clearBit(g_ml.dirty, d);
  std::memcpy(&g_ml.values[d], record, sizeof(record));
  if (outRecord) *outRecord = g_ml.values[d];
  return h;
}

namespace {
uint32_t lightAtPoint(const float* position, const void*) {
  float weights[8];
  GfxLightGridCorner corners[8];
  uint16_t inRange = 0;
  const GfxLightGrid* grid = R_GetLightGrid();
  // No grid gives 0, the same answer as no light found.
  if (!grid) return 0;
  return R_LightGridSamplePoint(grid, position, 0, weights, corners, &inRange, 1);
}
uint32_t lightOfStaticModel(const float*, const void* arg) {
  // The argument carries the model's index in the pointer value itself and is not to be
  // dereferenced.
  const uint32_t i = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
  return g_ml.models && i < g_ml.modelCount ? g_ml.models[i].lightSet : 0;
}
uint32_t lightWithRadius(const float* position, const void* arg) {
  // The strongest set among the point and the corners of its radius box.
  const float radius = *static_cast<const float*>(arg);
  uint32_t best = lightAtPoint(position, nullptr);
  // The corners are tried only while the result is 0, and the first one that finds a set ends the
  // search. The bits of k choose the signs: 5 is +x, -y, +z.
  for (int k = 0; k < 8 && !best; ++k) {
    const float p[3] = {position[0] + ((k & 4) ? radius : -radius), position[1] + ((k & 2) ? radius : -radius),
                        position[2] + ((k & 1) ? radius : -radius)};
    best = lightAtPoint(p, nullptr);
  }
  return best;
}
}  // namespace

uint16_t R_AllocModelLightingAtPoint(const float* origin, uint16_t* handle, uint64_t* outRecord, bool moving) {
  // No offsets are passed, so these slots are not marked dirty.
  return R_AllocModelLighting(origin, origin, handle, lightAtPoint, nullptr, outRecord, nullptr, nullptr, moving);
}

uint16_t R_AllocEntityModelLighting(uint32_t entityNum, const float* origin, uint64_t* outRecord, bool moving) {
  if (!origin) return 0;
  // The reset and the other scene jobs touch the same slot state.
  CriticalSectionScope hold(CRITSECT_MODEL_LIGHTING);
  if (!g_ml.ready) return 0;
  // Entity numbers past the table get a throwaway handle, so each call for them takes a new slot.
  uint16_t once = 0;
  uint16_t* handle = entityNum < R_MODEL_LIGHTING_ENTITIES ? &g_ml.entityHandles[entityNum] : &once;
  // R_AllocModelLighting enters the same section again on this thread; the outer hold keeps the
  // entity's handle and the slot state in step.
  const uint16_t h = R_AllocModelLightingAtPoint(origin, handle, outRecord, moving);
  // A model the cache could not take keeps no stale handle.
  if (h == 0) *handle = 0;
  return h;
}

uint16_t R_GetEntityModelLightingHandle(uint32_t entityNum) {
  CriticalSectionScope hold(CRITSECT_MODEL_LIGHTING);
  return g_ml.ready && entityNum < R_MODEL_LIGHTING_ENTITIES ? g_ml.entityHandles[entityNum] : 0;
}

uint16_t R_AllocModelLightingForStaticModel(const float* origin, uint32_t staticModel, uint16_t* handle,
                                            uint64_t* outRecord) {
  // Passes moving as false, so the slot is reused only at exactly the same origin.
  return R_AllocModelLighting(origin, origin, handle, lightOfStaticModel,
                              reinterpret_cast<const void*>(uintptr_t(staticModel)), outRecord, nullptr, nullptr,
                              false);
}

uint16_t R_AllocModelLightingWithRadius(const float* origin, float radius, uint16_t* handle, uint64_t* outRecord,
                                        bool moving) {
  // Pointing at the parameter is fine because the sampler is called only during this call.
  return R_AllocModelLighting(origin, origin, handle, lightWithRadius, &radius, outRecord, nullptr, nullptr, moving);
}

uint64_t R_GetModelLightingValue(uint16_t handle) {
  // Static handles and handle 0 read as 0.
  return g_ml.ready && isDynamic(handle) ? g_ml.values[dynamicIndex(handle)] : 0;
}
uint64_t R_GetModelLightingGridResult(uint16_t handle) {
  return g_ml.ready && isDynamic(handle) ? g_ml.gridResults[dynamicIndex(handle)] : 0;
}
uint32_t R_GetModelLightingLowWaterMark() { return g_ml.lowWater; }
bool R_ModelLightingFull() { return g_ml.full; }

// ===========================================================================
// Static models
// ===========================================================================

void R_StaticModelConstants(const GfxStaticModelDrawInst& m, const GfxStaticModelLighting* lighting,
                            uint16_t handle, float* out) {
  float a[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) a[r][c] = m.axis[r][c] * m.scale;
  // Writes the scaled axes as columns with the origin in the fourth: row 0 is axis0.x, axis1.x,
  // axis2.x, origin.x. The last row is 0, 0, 0, 1.
  for (int row = 0; row < 3; ++row) {
    out[row * 4 + 0] = a[0][row];
    out[row * 4 + 1] = a[1][row];
    out[row * 4 + 2] = a[2][row];
    out[row * 4 + 3] = m.origin[row];
  }
  out[12] = out[13] = out[14] = 0.0f;
  out[15] = 1.0f;
  // The last four of the 20 floats carry the lighting in one of three forms, tested in order; they
  // stay zero when none applies.
  float* v = out + 16;
  v[0] = v[1] = v[2] = v[3] = 0.0f;
  if ((m.flags & 0x100) && lighting && lighting->words[4] != R_SMODEL_NO_LIGHTING_ENTRY) {
    // The words go in as raw bits, with the second pair ahead of the first.
    const uint32_t order[4] = {lighting->words[2], lighting->words[3], lighting->words[0], lighting->words[1]};
    std::memcpy(v, order, sizeof(order));
  } else if ((m.flags & 0x20) && lighting) {
    // Here the first 8 bytes of the entry are four half floats.
    uint16_t halves[4];
    std::memcpy(halves, lighting->words, sizeof(halves));
    for (int i = 0; i < 4; ++i) v[i] = HalfToFloat(halves[i]);
  } else if (m.flags & R_SMODEL_FLAG_CACHE_LIT) {
    // This form depends on the handle, so the constants have to be written again whenever the
    // model changes slot.
    R_GetBaseLightingCoords(handle, v);
  }
}

bool R_CreateStaticModelBuffers(const GfxStaticModelDrawInst* models, const GfxStaticModelLighting* lighting,
                                uint32_t count) {
  CriticalSectionScope hold(CRITSECT_MODEL_LIGHTING);
  if (g_ml.modelHandles) {
    // R_ReleaseStaticModelBuffers enters the section itself, so it is left for that call and taken
    // again before the new set is stored.
    Sys_LeaveCriticalSection(CRITSECT_MODEL_LIGHTING);
    R_ReleaseStaticModelBuffers();
    Sys_EnterCriticalSection(CRITSECT_MODEL_LIGHTING);
  }
  if (!models || count == 0) return true;
  // Both tables are pointed to, not copied, so they must stay in place until the buffers are
  // released.
  g_ml.models = models;
  g_ml.modelLighting = lighting;
  g_ml.modelCount = count;
  g_ml.modelHandles = static_cast<uint16_t*>(Mem_AllocZeroed(count * sizeof(uint16_t)));
  // Rounded up to whole words: 33 models need 2.
  g_ml.litMask = static_cast<uint32_t*>(Mem_AllocZeroed(((count + 31) / 32) * sizeof(uint32_t)));
  g_ml.buffers = static_cast<ID3D11Buffer**>(Mem_AllocZeroed(size_t(count) * 2 * sizeof(ID3D11Buffer*)));
  for (uint32_t i = 0; i < count; ++i) g_ml.modelHandles[i] = staticModelStartHandle(i);
  ID3D11Device* device = R_GetCreatedDevice();
  // Without a device the handles and masks still work, and the empty buffer array can be filled
  // later by R_RecreateStaticModelConstantBuffers.
  if (!device) return true;
  for (uint32_t i = 0; i < count; ++i) {
    float constants[20];
    R_StaticModelConstants(models[i], lighting ? &lighting[i] : nullptr, g_ml.modelHandles[i], constants);
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = R_SMODEL_CONSTANT_BYTES;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    D3D11_SUBRESOURCE_DATA data{};
    data.pSysMem = constants;
    for (int which = 0; which < 2; ++which) {
      // The first copy needs default usage, because UpdateSubresource rewrites it when the model
      // gets a slot; an immutable buffer keeps its first contents.
      desc.Usage = which == 0 ? D3D11_USAGE_DEFAULT : D3D11_USAGE_IMMUTABLE;
      if (FAILED(device->CreateBuffer(&desc, &data, &g_ml.buffers[i * 2 + which]))) g_ml.buffers[i * 2 + which] = nullptr;
    }
  }
  return true;
}

void R_ReleaseStaticModelBuffers() {
  CriticalSectionScope hold(CRITSECT_MODEL_LIGHTING);
  if (g_ml.buffers)
    for (uint32_t i = 0; i < g_ml.modelCount * 2; ++i)
      if (g_ml.buffers[i]) g_ml.buffers[i]->Release();
  Mem_Free(g_ml.buffers);
  Mem_Free(g_ml.modelHandles);
  Mem_Free(g_ml.litMask);
  g_ml.buffers = nullptr;
  g_ml.modelHandles = nullptr;
  g_ml.litMask = nullptr;
  // With the model table gone, R_UpdateStaticModelLighting returns at once.
  g_ml.models = nullptr;
  g_ml.modelLighting = nullptr;
  g_ml.modelCount = 0;
  g_ml.staticDirty = false;
}

void R_ReleaseStaticModelConstantBuffers() {
  CriticalSectionScope hold(CRITSECT_MODEL_LIGHTING);
  if (!g_ml.buffers) return;
  for (uint32_t i = 0; i < g_ml.modelCount * 2; ++i) {
    if (g_ml.buffers[i]) g_ml.buffers[i]->Release();
    // The array itself and the handles stay, so the buffers can be created again in the same
    // places.
    g_ml.buffers[i] = nullptr;
  }
}

void R_RecreateStaticModelConstantBuffers() {
  CriticalSectionScope hold(CRITSECT_MODEL_LIGHTING);
  ID3D11Device* device = R_GetCreatedDevice();
  if (!g_ml.buffers || !g_ml.models || !device) return;
  for (uint32_t i = 0; i < g_ml.modelCount; ++i) {
    // The slot each model holds now: its lighting coordinates stay valid
    // because the cache's own state went through the reset untouched.
    float constants[20];
    R_StaticModelConstants(g_ml.models[i], g_ml.modelLighting ? &g_ml.modelLighting[i] : nullptr,
                           g_ml.modelHandles[i], constants);
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = R_SMODEL_CONSTANT_BYTES;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    D3D11_SUBRESOURCE_DATA data{};
    data.pSysMem = constants;
    for (int which = 0; which < 2; ++which) {
      ID3D11Buffer*& slot = g_ml.buffers[i * 2 + which];
      // A buffer that still exists is kept, so only the gaps are filled and no reference is lost.
      if (slot) continue;
      desc.Usage = which == 0 ? D3D11_USAGE_DEFAULT : D3D11_USAGE_IMMUTABLE;
      if (FAILED(device->CreateBuffer(&desc, &data, &slot))) slot = nullptr;
    }
  }
}

bool R_AllocStaticModelLighting(uint32_t staticModel) {
  float constants[20];
  ID3D11Buffer* rewrite = nullptr;
  {
    // The camera jobs of several views take static slots on their workers
    // at once, and the render thread re-samples the lit models meanwhile.
    CriticalSectionScope hold(CRITSECT_MODEL_LIGHTING);
    if (!g_ml.ready || staticModel >= g_ml.modelCount) return false;
    uint16_t& handle = g_ml.modelHandles[staticModel];
    if (handle) {
      // A model that holds handle 1 only as its start value does not own that slot, and the owner
      // test keeps it from refreshing another model's use.
      if (handle <= g_ml.sizes.staticSlots && g_ml.staticSlots[handle - 1].owner == staticModel)
        g_ml.staticSlots[handle - 1].lastUsed = g_ml.frame;
      return true;
    }
    uint16_t slot = 0;
    // Fresh slots go first; reclaimed ones are taken only when those have run out.
    if (g_ml.nextStatic <= g_ml.sizes.staticSlots) {
      slot = static_cast<uint16_t>(g_ml.nextStatic++);
    } else {
      while (g_ml.reclaimCount > 0) {
        const uint16_t candidate = g_ml.reclaim[--g_ml.reclaimCount];
        StaticModelSlot& s = g_ml.staticSlots[candidate - 1];
        s.onStack = false;
        // The owner used it this frame after it was pushed, so it is passed over. With onStack
        // cleared, a later frame start can push it again.
        if (s.lastUsed == g_ml.frame) continue;  // used again this frame
        slot = candidate;
        break;
      }
      // No slot is left, and the model's handle stays 0, so a later call tries again.
      if (!slot) return false;
    }
    StaticModelSlot& s = g_ml.staticSlots[slot - 1];
    // The former owner is sent back to 0 and will ask for a slot again. The bound check skips
    // owners outside the current model table.
    if (s.owner != ~0u && s.owner < g_ml.modelCount && s.owner != staticModel) g_ml.modelHandles[s.owner] = 0;
    // Must be set before staticConstantsToWrite, which works out the lighting coordinates from the
    // stored handle.
    handle = slot;
    rewrite = staticConstantsToWrite(staticModel, constants);
    s.owner = staticModel;
    g_ml.litMask[staticModel >> 5] |= 1u << (staticModel & 31);
    // Tells the next R_UpdateStaticModelLighting that there is something to sample; it then goes
    // through the whole lit mask.
    g_ml.staticDirty = true;
    s.lastUsed = g_ml.frame;
  }
  writeStaticConstants(rewrite, constants);
  return true;
}

uint16_t R_GetStaticModelLightingHandle(uint32_t staticModel) {
  CriticalSectionScope hold(CRITSECT_MODEL_LIGHTING);
  return g_ml.modelHandles && staticModel < g_ml.modelCount ? g_ml.modelHandles[staticModel] : 0;
}

void R_UpdateStaticModelLighting() {
  CriticalSectionScope hold(CRITSECT_MODEL_LIGHTING);
  if (!g_ml.staticDirty || !g_ml.models) return;
  g_ml.staticDirty = false;
  GfxLightGrid* grid = R_GetLightGrid();
  for (uint32_t i = 0; i < g_ml.modelCount; ++i) {
    if (!(g_ml.litMask[i >> 5] & (1u << (i & 31)))) continue;
    const uint16_t h = g_ml.modelHandles[i];
    // A model that lost its slot may still have its lit bit set.
    if (!h) continue;
    uint16_t halves[4];
    R_GetModelLighting(grid, g_ml.models[i].origin, g_ml.models[i].origin, g_ml.models[i].lightSet, h, nullptr,
                       nullptr, halves, 0);
  }
}

void R_ClearStaticModelLitMask() {
  if (g_ml.litMask) std::memset(g_ml.litMask, 0, ((g_ml.modelCount + 31) / 32) * sizeof(uint32_t));
}

ID3D11Buffer* R_GetStaticModelConstantBuffer(uint32_t staticModel, int32_t which) {
  if (!g_ml.buffers || staticModel >= g_ml.modelCount || which < 0 || which > 1) return nullptr;
  return g_ml.buffers[staticModel * 2 + which];
}

// ===========================================================================
// Upload
// ===========================================================================

void R_UploadModelLighting(const GfxModelLightingRecord* records, uint32_t count) {
  if (!g_ml.ready || count == 0) return;
  // The two staging textures take turns, so one can be written while the GPU may still be copying
  // from the other.
  const int32_t index = (g_ml.stagingIndex + 1) % 2;
  g_ml.stagingIndex = index;
  ID3D11DeviceContext* context = R_GetCreatedContext();
  ID3D11Texture3D* staging = g_ml.staging[index];
  R_LockGfxContext();
  D3D11_MAPPED_SUBRESOURCE mapped{};
  const bool isMapped =
      context && staging && SUCCEEDED(context->Map(staging, 0, D3D11_MAP_WRITE, 0, &mapped)) && mapped.pData;
  // The shadow keeps its own tight pitches; the mapped rows are copied
  // with the texture's.
  R_SetModelLightingPitch(g_ml.rowPitch, g_ml.slicePitch);
  int32_t low = static_cast<int32_t>(g_ml.sizes.atlasHeight), high = -1;
  uint16_t triples[R_LIGHTING_BLOCK_TRIPLES][3];
  for (uint32_t i = 0; i < count; ++i) {
    const GfxModelLightingRecord& r = records[i];
    if (!r.changed || r.slot >= g_ml.sizes.totalSlots) continue;
    // Slot 600 lies in block row 600 >> 8 = 2, texel row 8, and at block column 88, which is byte
    // 2816 of the row.
    const int32_t row = static_cast<int32_t>((r.slot >> 8) * 4);
    R_LightingBlockTriples(&r.packed, triples);
    // The shadow is written even when mapping failed.
    R_WriteModelLightingBlock(triples, r.setFactor,
                              g_ml.shadow + (r.slot % R_MODEL_LIGHTING_SLOTS_PER_ROW) * 32 + size_t(g_ml.rowPitch) * row);
    if (row < low) low = row;
    if (row > high) high = row;
  }
  // Stored before the merge below, so each range covers only its own upload's changes.
  g_ml.rangeLow[index] = low;
  g_ml.rangeHigh[index] = high;
  const int32_t other = 1 - index;
  // This texture was last filled two uploads ago and lacks what went into the other one since, so
  // that range is copied again from the shadow.
  if (g_ml.rangeHigh[other] >= 0) {
    if (g_ml.rangeLow[other] < low) low = g_ml.rangeLow[other];
    if (g_ml.rangeHigh[other] > high) high = g_ml.rangeHigh[other];
  }
  if (isMapped) {
    if (high >= low) {
      // The high mark is the first row of a block, so 4 is added to take in all its rows.
      const uint32_t last = std::min<uint32_t>(static_cast<uint32_t>(high) + 4, g_ml.sizes.atlasHeight);
      for (uint32_t slice = 0; slice < 4; ++slice)
        for (uint32_t row = static_cast<uint32_t>(low); row < last; ++row)
          std::memcpy(static_cast<uint8_t*>(mapped.pData) + size_t(mapped.DepthPitch) * slice +
                          size_t(mapped.RowPitch) * row,
                      g_ml.shadow + size_t(g_ml.slicePitch) * slice + size_t(g_ml.rowPitch) * row, g_ml.rowPitch);
    }
    // D3D11 needs the staging texture unmapped before it can be the source of a copy.
    context->Unmap(staging, 0);
    if (g_ml.atlasTexture) context->CopyResource(g_ml.atlasTexture, staging);
  }
  R_UnlockGfxContext();
}

void R_UpdateModelLightingCache() {
  if (!g_ml.ready) return;
  const GfxLightingRequest* requests = nullptr;
  const uint32_t count = R_TakeLightingRequests(&requests);
  for (uint32_t i = 0; i < count; ++i) {
    GfxModelLightingRecord& r = g_ml.records[i];
    r = GfxModelLightingRecord{};
    // An id of 0 wraps to slot 65535, but changed is then false and the upload skips the record.
    r.slot = static_cast<uint16_t>(requests[i].id - 1u);
    r.changed = requests[i].id != 0;
    r.setFactor = requests[i].setFactor;
    R_ComputeRequestLighting(&requests[i], &r.packed);
  }
  R_UploadModelLighting(g_ml.records, count);
}

// Null while the cache is not started.
const uint8_t* R_GetModelLightingShadow() { return g_ml.shadow; }

// Only the lowest bit of the staging number counts. After an upload without changes, low is the
// atlas height and high is -1.
void R_GetModelLightingUploadRange(int32_t staging, int32_t* low, int32_t* high) {
  *low = g_ml.rangeLow[staging & 1];
  *high = g_ml.rangeHigh[staging & 1];
}
