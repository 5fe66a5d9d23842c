// Render state: a pass's six state words turned into bound rasterizer,
// depth-stencil and blend objects with change detection against the device
// state, the stencil modes that rewrite a pass's depth-stencil words, the
// per-surface stencil marks, the sRGB write switch and the 256 sampler
// objects addressed by a sampler byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/shim/d3d11/d3d11.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/device/r_state_objects.h"

// ---------------------------------------------------------------------------
// State words
// ---------------------------------------------------------------------------

inline constexpr uint32_t R_STENCIL_MODE_COUNT = 10;

// One record per technique pass, as a material stores it.
struct GfxStateBits {
  uint32_t words[6];  // raster, depth-stencil, stencil masks, blend of targets 0-2
  uint16_t stateSet;
  uint8_t depthStencil[R_STENCIL_MODE_COUNT];  // object index per stencil mode
  uint8_t blend;
  uint8_t rasterizer;  // low 5 bits
  uint8_t reserved[2];
};
static_assert(sizeof(GfxStateBits) == 40);
static_assert(offsetof(GfxStateBits, stateSet) == 24);
static_assert(offsetof(GfxStateBits, depthStencil) == 26);
static_assert(offsetof(GfxStateBits, blend) == 36);
static_assert(offsetof(GfxStateBits, rasterizer) == 37);

// Word 0.
inline constexpr uint32_t R_STATE0_CULL_MASK = 0x18;
inline constexpr uint32_t R_STATE0_WIREFRAME = 0x20;
// Word 1.
inline constexpr uint32_t R_STATE1_DEPTH_WRITE = 0x1;
inline constexpr uint32_t R_STATE1_DEPTH_TEST_MASK = 0xE;
inline constexpr uint32_t R_STATE1_DEPTH_BIAS_MASK = 0x30;
// The stencil patterns of the mode table and the surface marks.
inline constexpr uint32_t R_STENCIL_REPLACE_ALWAYS = 0xE02E0240;
inline constexpr uint32_t R_STENCIL_REPLACE_ALWAYS_DEPTH_FAIL = 0xE02E8240;
inline constexpr uint32_t R_STENCIL_INCREMENT_ALWAYS = 0xE03E0341;
// Word 3: the pass opts into the depth-write forcing rule.
inline constexpr uint32_t R_STATE3_FORCE_DEPTH_WRITE = 1u << 28;
// The blend bits that take part in the blend object.
inline constexpr uint32_t R_BLEND_WORD_MASK = 0x0F7FF7FF;
// Source-state flag bits read here.
inline constexpr uint8_t R_SOURCE_FLAG_FORCE_DEPTH_WRITE = 0x40;
inline constexpr uint8_t R_SOURCE_FLAG_NO_SURFACE_STENCIL = 0x80;

// The state sets the records address by zone index: the zones' own
// (R_GetZoneStateSets, kept by the zone-state hooks) unless a caller
// installs others; null restores the zones' sets.
void R_SetStateSets(const GfxStateSet* sets, uint32_t count);

// Whether a record's state set and object indices are all in range.
bool R_StateBitsInRange(const GfxStateBits* record);

// Word 1 under a stencil mode, and the mode's stencil byte (0 for modes
// that are not applied).
uint32_t R_StencilModeDepthBits(uint32_t mode, uint32_t word1);
uint8_t R_StencilModeByte(uint32_t mode);

// Binds what changed between the device state's words and `words`; the
// objects come from `record`. A record out of range binds no depth-stencil
// or blend object.
void R_ApplyStateBits(GfxDrawContext context, const uint32_t* words, const GfxStateBits* record);
// A pass's record under the source state's stencil mode.
void R_SetPassStateBits(GfxDrawContext context, const GfxStateBits* record);
// What a pass remembers of its record's check.
enum GfxStateBitsCheck : uint8_t {
  R_STATE_BITS_UNCHECKED = 0,
  R_STATE_BITS_VALID = 1,
  R_STATE_BITS_INVALID = 2,
};
// As R_SetPassStateBits, after checking the record once (the mark lives
// in the pass). A record out of range warns once, naming the material and
// technique, and the pass must draw nothing: false.
bool R_SetPassStateBitsChecked(GfxDrawContext context, const GfxStateBits* record, uint8_t* check,
                               const char* material, const char* technique);
// The current pass's depth-stencil part with the surface's stencil marks.
void R_SetSurfaceStencil(GfxDrawContext context, uint32_t surfaceFlags);

// sRGB writes count only while one target is bound by id.
void R_SetSrgbWrite(GfxDrawContext context, uint32_t word0);
void R_BindTargetViews(GfxDrawContext context, uint32_t target);

// Blend description of the three blend words.
void R_BlendDescFromBits(D3D11_BLEND_DESC* out, const uint32_t* blendWords);

void R_ResetBlendFactor(GfxDeviceState* device);
void R_ResetStateObjects(GfxDeviceState* device);

// ---------------------------------------------------------------------------
// Samplers
// ---------------------------------------------------------------------------

inline constexpr uint32_t R_SAMPLER_ROW_COUNT = 24;
inline constexpr uint8_t R_SAMPLER_BORDER = 24;
inline constexpr uint32_t R_SAMPLER_STATE_COUNT = 256;
// Mip modes of r_texFilterMipMode.
inline constexpr int32_t R_MIP_MODE_UNCHANGED = 0;
inline constexpr int32_t R_MIP_MODE_FORCE_TRILINEAR = 1;
inline constexpr int32_t R_MIP_MODE_FORCE_BILINEAR = 2;
inline constexpr int32_t R_MIP_MODE_OFF = 3;

// The filter dvars as the rows are built from them.
struct GfxSamplerFilterSettings {
  int32_t anisoMax;
  int32_t anisoMin;
  int32_t mipMode;
  bool disable;
  float mipBias;
};
void R_GetSamplerFilterSettings(GfxSamplerFilterSettings* out);
// The 24 filter words of the settings.
void R_BuildSamplerRows(const GfxSamplerFilterSettings* settings, uint32_t* rows);
void R_SamplerDescFromBits(D3D11_SAMPLER_DESC* out, uint32_t word);
// Rows from the dvars, the mip bias latched, then the objects made again.
void R_UpdateSamplerFilters();
void R_CreateSamplerStates();
void R_ReleaseSamplerStates();
uint32_t R_GetSamplerRow(uint32_t row);
// Null for a byte with no object.
ID3D11SamplerState* R_GetSamplerState(uint8_t samplerByte);

// ---------------------------------------------------------------------------
// The GPU frame fence, under its critical section
// ---------------------------------------------------------------------------

void R_LockGpuFence();
void R_UnlockGpuFence();
