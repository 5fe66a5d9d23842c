// Render state: state words to bound objects, stencil modes, surface
// stencil marks, the sRGB switch and the sampler objects.
#include "renderer/back/draw/r_render_state.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/print.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_state_objects.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_warnings.h"

namespace {

// The zones' sets unless a caller installed others.
const GfxStateSet* g_stateSets = R_GetZoneStateSets();
// Every use of a record's stateSet is tested against this count, so it changes together with
// g_stateSets.
uint32_t g_stateSetCount = R_ZONE_STATE_SET_COUNT;

// Sampler words without address bits; R_UpdateSamplerFilters fills them before
// R_CreateSamplerStates turns them into objects.
uint32_t g_samplerRows[R_SAMPLER_ROW_COUNT];
float g_mipBias = 0.0f;
// Indexed by sampler byte: the low five bits pick the row, and bits 0x20, 0x40 and 0x80 select
// clamp over wrap for U, V and W. The table owns one reference to each object; unused bytes stay
// null.
ID3D11SamplerState* g_samplers[R_SAMPLER_STATE_COUNT];

constexpr uint8_t STENCIL_BYTES[R_STENCIL_MODE_COUNT] = {0, 16, 4, 2, 18, 0, 16, 255, 255, 255};

// Copies the byte into the three low bytes and keeps the top one: byte 18 gives 0x121212 below it.
// The third byte is later passed as the stencil reference.
uint32_t stencilWord2(uint32_t word2, uint8_t byte) {
  return (word2 & 0xFF000000u) | uint32_t(byte) * 0x010101u;
}

// Depth write is forced for the marking modes and for passes that opt in
// while the source state asks for it.
uint32_t forceDepthWrite(const GfxSourceState* s, uint32_t mode, uint32_t word1, uint32_t word3) {
  if (mode >= 3 || ((s->flags & R_SOURCE_FLAG_FORCE_DEPTH_WRITE) && (word3 & R_STATE3_FORCE_DEPTH_WRITE)))
    word1 |= R_STATE1_DEPTH_WRITE;
  return word1;
}

// R_BindTargetViews keeps the plain colour view for these formats even when sRGB writing is
// requested.
bool isFloatFormat(uint32_t format) {
  return format == DXGI_FORMAT_R16G16B16A16_FLOAT || format == DXGI_FORMAT_R16G16_FLOAT ||
         format == DXGI_FORMAT_R16_FLOAT;
}

// The index is masked to four bits and the table has 16 entries, so no input reads past it.
D3D11_BLEND colourFactor(uint32_t f) {
  static constexpr D3D11_BLEND map[16] = {
      D3D11_BLEND_ZERO,           D3D11_BLEND_ZERO,           D3D11_BLEND_ONE,           D3D11_BLEND_SRC_COLOR,
      D3D11_BLEND_INV_SRC_COLOR,  D3D11_BLEND_SRC_ALPHA,      D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_DEST_ALPHA,
      D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_DEST_COLOR,     D3D11_BLEND_INV_DEST_COLOR, D3D11_BLEND_SRC1_COLOR,
      D3D11_BLEND_INV_SRC1_COLOR, D3D11_BLEND_SRC1_ALPHA,     D3D11_BLEND_INV_SRC1_ALPHA, D3D11_BLEND_ZERO};
  return map[f & 15];
}
// Direct3D does not accept colour factors in the alpha slots, so each becomes its alpha
// counterpart: 3 (source colour) gives source alpha. Factors that are already valid there fall
// through to colourFactor.
D3D11_BLEND alphaFactor(uint32_t f) {
  switch (f & 15) {
    case 3: case 5: return D3D11_BLEND_SRC_ALPHA;
    case 4: case 6: return D3D11_BLEND_INV_SRC_ALPHA;
    case 9: return D3D11_BLEND_DEST_ALPHA;
    case 10: return D3D11_BLEND_INV_DEST_ALPHA;
    case 11: case 13: return D3D11_BLEND_SRC1_ALPHA;
    case 12: case 14: return D3D11_BLEND_INV_SRC1_ALPHA;
    default: return colourFactor(f);
  }
}
// The codes 1 to 5 equal the D3D11_BLEND_OP values and are cast directly; 0, 6 and 7 become add.
D3D11_BLEND_OP blendOp(uint32_t op) {
  return op >= 1 && op <= 5 ? D3D11_BLEND_OP(op) : D3D11_BLEND_OP_ADD;
}

}  // namespace

// ===========================================================================
// State sets
// ===========================================================================

void R_SetStateSets(const GfxStateSet* sets, uint32_t count) {
  // Null restores the zone sets and ignores count. The array is referenced, not copied, so a
  // caller's sets must outlive their use here.
  g_stateSets = sets ? sets : R_GetZoneStateSets();
  g_stateSetCount = sets ? count : R_ZONE_STATE_SET_COUNT;
}

// Checks the depth-stencil index of every mode, not just the current one, so the verdict stays
// good when the source state changes mode. The rasterizer index needs no check because
// R_ApplyStateBits masks it.
bool R_StateBitsInRange(const GfxStateBits* r) {
  if (!r || r->stateSet >= g_stateSetCount) return false;
  const GfxStateSet& set = g_stateSets[r->stateSet];
  for (uint8_t index : r->depthStencil)
    if (index >= set.depthStencilCount) return false;
  return r->blend < set.blendCount;
}

// Modes 1, 3, 4 and 6 keep only part of the low byte of the word and replace the stencil operation
// above it; 7 and 8 add theirs to the word as it is. Other modes return the word unchanged.
uint32_t R_StencilModeDepthBits(uint32_t mode, uint32_t w1) {
  switch (mode) {
    case 1: return (w1 & 0xBFu) | R_STENCIL_REPLACE_ALWAYS;
    case 3: case 4: case 6: return (w1 & 0xBEu) | (R_STENCIL_REPLACE_ALWAYS | R_STATE1_DEPTH_WRITE);
    case 7: return w1 | R_STENCIL_INCREMENT_ALWAYS;
    case 8: return (w1 & ~R_STATE1_DEPTH_TEST_MASK) | R_STENCIL_INCREMENT_ALWAYS;
    default: return w1;
  }
}

uint8_t R_StencilModeByte(uint32_t mode) { return mode < R_STENCIL_MODE_COUNT ? STENCIL_BYTES[mode] : 0; }

// ===========================================================================
// Applying records
// ===========================================================================

void R_ApplyStateBits(GfxDrawContext c, const uint32_t* n, const GfxStateBits* record) {
  GfxDeviceState* d = c.device;
  uint32_t* cur = d->appliedStateBits;
  ID3D11DeviceContext* ctx = d->context;
  // Only bits under the blend mask count, so a difference elsewhere in words 3 to 5 does not
  // rebind the blend object.
  const bool blendChanged = (((n[3] ^ cur[3]) | (n[4] ^ cur[4]) | (n[5] ^ cur[5])) & R_BLEND_WORD_MASK) != 0;
  if ((n[0] ^ cur[0]) & R_STATE0_SRGB_WRITE) R_SetSrgbWrite(c, n[0]);
  // A forgotten object (after a reset) binds at the next record whatever
  // its bits say, since the context's default need not match them.
  if (((n[0] ^ cur[0]) & (R_STATE0_CULL_MASK | R_STATE0_WIREFRAME)) || ((n[1] ^ cur[1]) & R_STATE1_DEPTH_BIAS_MASK) ||
      !d->rasterizerState) {
    ID3D11RasterizerState* rs = R_GetRasterizerState(record->rasterizer & 31);
    // A null result is bound even when the cached pointer is also null, because a null cache means
    // the bound object is unknown.
    if (rs != d->rasterizerState || !rs) {
      ctx->RSSetState(rs);
      d->rasterizerState = rs;
    }
  }
  // R_SetPassStateBits can be called without the checked variant, so ranges are tested again here;
  // an index out of range leaves the bound depth-stencil or blend object in place.
  const bool inRange = record->stateSet < g_stateSetCount;
  if (((n[1] ^ cur[1]) & ~R_STATE1_DEPTH_BIAS_MASK) || ((n[2] ^ cur[2]) & 0xFFFFFFu)) {
    uint32_t mode = c.source->depthStencilMode;
    if (mode >= R_STENCIL_MODE_COUNT) mode = 0;
    // Modes 0 and 1 have separate entries for passes that write depth: mode 1 with depth write
    // reads depthStencil[6].
    if ((n[1] & R_STATE1_DEPTH_WRITE) && mode < 2) mode += 5;
    const uint8_t index = record->depthStencil[mode];
    if (inRange && index < g_stateSets[record->stateSet].depthStencilCount) {
      ID3D11DepthStencilState* ds = g_stateSets[record->stateSet].depthStencil[index];
      const uint32_t ref = (n[2] >> 16) & 0xFF;
      // The reference is set by the same call as the object, so a new reference alone also needs
      // the call.
      if (ds != d->depthStencilState || ref != d->stencilRef) {
        ctx->OMSetDepthStencilState(ds, ref);
        d->depthStencilState = ds;
        d->stencilRef = ref;
      }
    }
  }
  if (blendChanged || !d->blendState) {
    if (inRange && record->blend < g_stateSets[record->stateSet].blendCount) {
      ID3D11BlendState* bs = g_stateSets[record->stateSet].blend[record->blend];
      if (bs != d->blendState || !bs) {
        // The factor and sample mask reach the context only along with a blend object. Code that
        // changes either must also clear d->blendState, as R_ResetBlendFactor does.
        ctx->OMSetBlendState(bs, d->blendFactor, d->sampleMask);
        d->blendState = bs;
      }
    }
  }
  // Stores the words as patched for the stencil mode, not the record's own, so later comparisons
  // are made against what was really requested.
  std::memcpy(cur, n, sizeof(d->appliedStateBits));
}

void R_SetPassStateBits(GfxDrawContext c, const GfxStateBits* record) {
  uint32_t w[6];
  // The patches go into a copy because the record is shared and R_SetSurfaceStencil reads its
  // original words later.
  std::memcpy(w, record->words, sizeof(w));
  const uint32_t mode = c.source->depthStencilMode;
  // Modes 0 and 5 keep the record's own stencil settings; the others get the mode's operation and
  // its byte.
  if (mode != 0 && mode != 5 && mode < R_STENCIL_MODE_COUNT) {
    w[1] = R_StencilModeDepthBits(mode, w[1]);
    w[2] = stencilWord2(w[2], STENCIL_BYTES[mode]);
  }
  w[1] = forceDepthWrite(c.source, mode, w[1], w[3]);
  // Kept by pointer for R_SetSurfaceStencil, so the record must stay alive while surfaces of this
  // pass are drawn.
  c.device->passStateBits = record;
  R_ApplyStateBits(c, w, record);
}

bool R_SetPassStateBitsChecked(GfxDrawContext c, const GfxStateBits* record, uint8_t* check, const char* material,
                               const char* technique) {
  // The mark is shared by every thread drawing the pass: it is published
  // once, and only the thread that publishes a refusal warns of it.
  std::atomic_ref<uint8_t> mark(*check);
  uint8_t seen = mark.load(std::memory_order_acquire);
  if (seen == R_STATE_BITS_UNCHECKED) {
    // Several threads may work this out at once. A thread that loses the exchange has seen loaded
    // with the winner's verdict, so the test below still uses a published value. Once published,
    // the verdict is not computed again while the mark holds it.
    const uint8_t verdict = R_StateBitsInRange(record) ? R_STATE_BITS_VALID : R_STATE_BITS_INVALID;
    if (mark.compare_exchange_strong(seen, verdict, std::memory_order_acq_rel)) {
      seen = verdict;
      if (verdict == R_STATE_BITS_INVALID)
        Com_PrintWarning(R_WARNING_CHANNEL,
                         "Material '%s', technique '%s': its state bits name objects its state set does not have; "
                         "the pass is not drawn\n",
                         material ? material : "?", technique ? technique : "?");
    }
  }
  if (seen != R_STATE_BITS_VALID) return false;
  R_SetPassStateBits(c, record);
  return true;
}

// Starts from the pass record's words rather than the applied ones, so the mark of the previous
// surface does not carry over to this one.
void R_SetSurfaceStencil(GfxDrawContext c, uint32_t f) {
  GfxDeviceState* d = c.device;
  const GfxStateBits* record = d->passStateBits;
  if (!record) return;
  const GfxSourceState* s = c.source;
  uint32_t w1 = record->words[1], w2 = record->words[2];
  const uint32_t w3 = record->words[3];
  uint32_t mode = s->depthStencilMode;
  if (mode >= R_STENCIL_MODE_COUNT) mode = 0;
  bool marked = false;
  uint32_t pattern = 0, mark = 0;
  // Bits 17 to 19 take precedence over the second group. Bit 18 selects mark 9, otherwise 8; bit
  // 19 alone uses the pattern without the depth-fail part. With the no-surface-stencil flag set,
  // the second group is still tested.
  if ((f & (7u << 17)) && !(s->flags & R_SOURCE_FLAG_NO_SURFACE_STENCIL)) {
    mark = (f & (1u << 18)) ? 9 : 8;
    pattern = (f & (3u << 17)) ? R_STENCIL_REPLACE_ALWAYS_DEPTH_FAIL : R_STENCIL_REPLACE_ALWAYS;
    marked = true;
  } else if (f & (0x1Eu | (1u << 14))) {
    pattern = (mode == 3 || (f & (1u << 14))) ? R_STENCIL_REPLACE_ALWAYS : R_STENCIL_REPLACE_ALWAYS_DEPTH_FAIL;
    // Bits 1 to 3 of f move to bits 5 to 7 of the mark: f = 0x6 in mode 2 gives 4 | 0x60 = 0x64.
    // Bits 4 and 14 cause marking without adding to the value.
    mark = STENCIL_BYTES[mode] | ((f & 0xE) << 4);
    marked = true;
  }
  if (marked) {
    w1 = (w1 & 0xFFu) | pattern;
    w2 = stencilWord2(w2, uint8_t(mark));
  }
  w1 = forceDepthWrite(s, mode, w1, w3);
  uint32_t* cur = d->appliedStateBits;
  // Depth bias is left out of the comparison because it belongs to the rasterizer object, which
  // this function does not touch.
  if (((w1 ^ cur[1]) & ~R_STATE1_DEPTH_BIAS_MASK) == 0 && ((w2 ^ cur[2]) & 0xFFFFFFu) == 0) return;
  // A surface's combination of bits need not be in the record's state set, so the object is looked
  // up by its bits.
  ID3D11DepthStencilState* ds = R_GetDepthStencilStateCached(w1, uint8_t(w2), uint8_t(w2 >> 8));
  const uint32_t ref = (w2 >> 16) & 0xFF;
  if (ds != d->depthStencilState || ref != d->stencilRef) {
    d->context->OMSetDepthStencilState(ds, ref);
    d->depthStencilState = ds;
    d->stencilRef = ref;
  }
  // Recording the changed words lets the next R_ApplyStateBits see the difference and put the
  // pass's own state back.
  cur[1] = w1;
  cur[2] = w2;
}

// ===========================================================================
// sRGB
// ===========================================================================

void R_SetSrgbWrite(GfxDrawContext c, uint32_t word0) {
  GfxDeviceState* d = c.device;
  // sRGB writing applies only to a single bound target; while a target set is bound the request
  // reads as off.
  const uint8_t requested = (word0 & R_STATE0_SRGB_WRITE) && d->renderTargetSet == R_RENDERTARGET_SET_NONE &&
                            d->renderTarget != R_RENDERTARGET_NONE;
  if (requested == d->srgbRequested) return;
  // Stored before the rebind, since R_BindTargetViews reads it to choose the view.
  d->srgbRequested = requested;
  if (d->renderTarget != R_RENDERTARGET_NONE) R_BindTargetViews(c, d->renderTarget);
}

void R_BindTargetViews(GfxDrawContext c, uint32_t target) {
  GfxDeviceState* d = c.device;
  const GfxRenderTarget* rt = R_GetRenderTarget(target);
  if (!rt) return;
  // A request takes effect only if the target has an sRGB view and no float format, so srgbInForce
  // can be false while srgbRequested is true.
  const bool srgb = d->srgbRequested && rt->srgbView && !isFloatFormat(rt->format);
  ID3D11RenderTargetView* colour = srgb ? rt->srgbView : rt->colourView;
  ID3D11DepthStencilView* depth = rt->depthView;
  // Rebuilds the currently bound views from d->renderTarget and srgbInForce to skip a redundant
  // bind. This function never writes d->renderTarget, so on a switch it must still name the
  // previous target when this runs.
  if (d->renderTarget != R_RENDERTARGET_NONE && d->renderTargetSet == R_RENDERTARGET_SET_NONE) {
    const GfxRenderTarget* bound = R_GetRenderTarget(d->renderTarget);
    if (bound && (d->srgbInForce ? bound->srgbView : bound->colourView) == colour && bound->depthView == depth) {
      d->srgbInForce = srgb;
      return;
    }
  }
  d->srgbInForce = srgb;
  if (colour)
    d->context->OMSetRenderTargets(1, &colour, depth);
  else
    d->context->OMSetRenderTargets(0, nullptr, depth);
}

// ===========================================================================
// Blend descriptions and resets
// ===========================================================================

void R_BlendDescFromBits(D3D11_BLEND_DESC* out, const uint32_t* words) {
  std::memset(out, 0, sizeof(*out));
  const uint32_t w0 = words[0] & R_BLEND_WORD_MASK, w1 = words[1] & R_BLEND_WORD_MASK,
                 w2 = words[2] & R_BLEND_WORD_MASK;
  // One word per target for the first three targets; a difference in any masked bit turns
  // independent blending on.
  out->IndependentBlendEnable = !(w0 == w1 && w1 == w2);
  bool anyBlends = false;
  for (uint32_t t = 0; t < 3; ++t) {
    // Word layout from the low end: source, destination, operation at bit 8, alpha source at 12,
    // alpha destination at 16, alpha operation at 20, write mask at 24. 0x0F000165 is source
    // alpha, inverse source alpha, add, all channels, with alpha following colour.
    const uint32_t w = words[t];
    D3D11_RENDER_TARGET_BLEND_DESC& rt = out->RenderTarget[t];
    const uint32_t op = (w >> 8) & 7;
    rt.RenderTargetWriteMask = uint8_t((w >> 24) & 15);
    rt.BlendEnable = op != 0;
    rt.SrcBlend = colourFactor(w & 15);
    rt.DestBlend = colourFactor((w >> 4) & 15);
    rt.BlendOp = blendOp(op);
    // A zero alpha operation means alpha has no settings of its own and reuses the colour ones,
    // converted by alphaFactor.
    if ((w >> 20) & 7) {
      rt.SrcBlendAlpha = alphaFactor((w >> 12) & 15);
      rt.DestBlendAlpha = alphaFactor((w >> 16) & 15);
      rt.BlendOpAlpha = blendOp((w >> 20) & 7);
    } else {
      rt.SrcBlendAlpha = alphaFactor(w & 15);
      rt.DestBlendAlpha = alphaFactor((w >> 4) & 15);
      rt.BlendOpAlpha = rt.BlendOp;
    }
    // The colour operation alone decides whether the target blends; without it, alpha settings are
    // replaced by neutral ones too.
    if (!op) {
      rt.SrcBlend = rt.SrcBlendAlpha = D3D11_BLEND_ONE;
      rt.DestBlend = rt.DestBlendAlpha = D3D11_BLEND_ZERO;
      rt.BlendOp = rt.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    }
    anyBlends |= op != 0;
  }
  // Independent blending needs target 0 to blend when any other does.
  if (out->IndependentBlendEnable && anyBlends && !out->RenderTarget[0].BlendEnable) {
    // One times source plus zero times destination writes the source unchanged, so enabling this
    // does not alter target 0's output.
    D3D11_RENDER_TARGET_BLEND_DESC& rt = out->RenderTarget[0];
    rt.BlendEnable = 1;
    rt.SrcBlend = rt.SrcBlendAlpha = D3D11_BLEND_ONE;
    rt.DestBlend = rt.DestBlendAlpha = D3D11_BLEND_ZERO;
    rt.BlendOp = rt.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  }
  // Zero is not a valid blend factor or operation, so the unused targets need real values; their
  // write masks stay 0 from the memset.
  for (uint32_t t = 3; t < 8; ++t) {
    D3D11_RENDER_TARGET_BLEND_DESC& rt = out->RenderTarget[t];
    rt.SrcBlend = rt.SrcBlendAlpha = D3D11_BLEND_ONE;
    rt.DestBlend = rt.DestBlendAlpha = D3D11_BLEND_ZERO;
    rt.BlendOp = rt.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  }
}

// Makes no device calls. Clearing the cached pointers makes the next R_ApplyStateBits bind the
// rasterizer and blend objects even if the words match.
void R_ResetBlendFactor(GfxDeviceState* d) {
  for (float& f : d->blendFactor) f = 1.0f;
  d->sampleMask = 0xFFFFFFFFu;
  d->rasterizerState = nullptr;
  d->blendState = nullptr;
  d->depthStencilState = nullptr;
}

// Uses the blend factor and sample mask as they stand, so R_ResetBlendFactor belongs before it;
// run afterwards, that would also forget the depth-stencil pointer recorded here.
void R_ResetStateObjects(GfxDeviceState* d) {
  if (!d->context) return;
  d->context->RSSetState(nullptr);
  d->context->OMSetBlendState(nullptr, d->blendFactor, d->sampleMask);
  d->depthStencilState = R_GetDefaultDepthStencilState();
  d->context->OMSetDepthStencilState(d->depthStencilState, d->stencilRef);
}

// ===========================================================================
// Samplers
// ===========================================================================

void R_GetSamplerFilterSettings(GfxSamplerFilterSettings* out) {
  // Before the front end registers them, the defaults.
  out->anisoMax = rdv.r_texFilterAnisoMax ? rdv.r_texFilterAnisoMax->current.integer : 16;
  out->anisoMin = rdv.r_texFilterAnisoMin ? rdv.r_texFilterAnisoMin->current.integer : 1;
  out->mipMode = rdv.r_texFilterMipMode ? rdv.r_texFilterMipMode->current.integer : 0;
  out->disable = rdv.r_texFilterDisable && rdv.r_texFilterDisable->current.enabled;
  out->mipBias = rdv.r_texFilterMipBias ? rdv.r_texFilterMipBias->current.value : 0.0f;
}

void R_BuildSamplerRows(const GfxSamplerFilterSettings* s, uint32_t* rows) {
  static constexpr uint32_t MIP_TABLE[4][3] = {{2, 0, 1}, {2, 1, 1}, {2, 0, 0}, {2, 2, 2}};
  // Both limits end up in 1 to 16 with a no greater than A. A maximum of 8 and minimum of 1 give
  // cap2 = 2, cap4 = 4 and cap16 = 8.
  const uint32_t A = s->anisoMax < 2 ? 1u : uint32_t(std::min(s->anisoMax, 16));
  uint32_t a = std::clamp(uint32_t(std::max(s->anisoMin, 1)), 1u, A);
  // The two digits are the magnification and minification kinds: 1 is linear, 4 anisotropic, 0
  // point.
  uint32_t linear = 0x1100, best = A < 2 ? 0x1100u : 0x4400u;
  uint32_t mipMode = uint32_t(std::clamp(s->mipMode, 0, 3));
  uint32_t cap2 = std::max(a, std::min(A, 2u)), cap4 = std::max(a, std::min(A, 4u)),
           cap16 = std::max(a, std::min(A, 16u));
  uint32_t k2 = a == 1 ? linear : best;
  if (s->disable) {
    a = 1;
    linear = best = k2 = 0;
    mipMode = R_MIP_MODE_OFF;
    cap2 = cap4 = cap16 = 1;
  }
  for (uint32_t r = 0; r < R_SAMPLER_ROW_COUNT; ++r) {
    // The row's group of eight picks the mip column and its place in the group the filter. With
    // maximum 16, minimum 1 and mip mode 0, row 11 is column 1, case 3: 0x4402.
    const uint32_t mip = MIP_TABLE[mipMode][r / 8] << 16;
    uint32_t w = 0;
    switch (r % 8) {
      // With mip kind 2 this row drops to plain linear at anisotropy 1, ignoring the configured
      // minimum.
      case 2: w = (mip >> 16) == 2 ? (linear | 0x20001u) : (mip | k2 | a); break;
      case 3: w = mip | best | cap2; break;
      case 4: w = mip | best | cap4; break;
      case 6: w = mip | best | cap16; break;
      // Bit 27 asks R_SamplerDescFromBits for a comparison filter.
      case 5: w = mip | k2 | 0x08000001u; break;
      default: w = mip | 1u; break;
    }
    rows[r] = w;
  }
}

void R_SamplerDescFromBits(D3D11_SAMPLER_DESC* out, uint32_t w) {
  std::memset(out, 0, sizeof(*out));
  // Anisotropic minification decides the whole filter. Otherwise each linear kind adds its own
  // bit: 0x1100 gives 0x14, linear minification and magnification with point mips. Mip kinds 0 and
  // 2 both give point here.
  const uint32_t minKind = (w >> 8) & 15, magKind = (w >> 12) & 15, mipKind = (w >> 16) & 15;
  uint32_t filter;
  if (minKind == 4)
    filter = D3D11_FILTER_ANISOTROPIC;
  else
    filter = (minKind == 1 ? 0x10u : 0u) | (magKind == 1 ? 0x4u : 0u) | (mipKind == 1 ? 0x1u : 0u);
  if (w & (1u << 27)) filter |= 0x80u;
  out->Filter = D3D11_FILTER(filter);
  // Zero is not a valid address mode, so callers must add address bits to a row word first. Border
  // mode is 4 and does not fit in two bits, so R_CreateSamplerStates writes it into the
  // description itself.
  out->AddressU = D3D11_TEXTURE_ADDRESS_MODE((w >> 20) & 3);
  out->AddressV = D3D11_TEXTURE_ADDRESS_MODE((w >> 22) & 3);
  out->AddressW = D3D11_TEXTURE_ADDRESS_MODE((w >> 24) & 3);
  out->MipLODBias = g_mipBias;
  out->MaxAnisotropy = (w & 0xFF) ? (w & 0xFF) : 1;
  out->ComparisonFunc = D3D11_COMPARISON_GREATER;
  out->MinLOD = 0.0f;
  out->MaxLOD = FLT_MAX;
}

void R_UpdateSamplerFilters() {
  GfxSamplerFilterSettings s{};
  R_GetSamplerFilterSettings(&s);
  // The rows and the mip bias must both be set before the samplers are created, because the
  // descriptions read them.
  R_BuildSamplerRows(&s, g_samplerRows);
  g_mipBias = s.mipBias;
  R_CreateSamplerStates();
}

void R_ReleaseSamplerStates() {
  // Iterates by reference so that the table entry itself is cleared and a second call releases
  // nothing twice.
  for (ID3D11SamplerState*& s : g_samplers)
    if (s) s->Release(), s = nullptr;
}

// Replaces every object, so pointers obtained earlier from R_GetSamplerState must be fetched
// again. Without a device the table stays empty.
void R_CreateSamplerStates() {
  R_ReleaseSamplerStates();
  ID3D11Device* device = R_GetCreatedDevice();
  if (!device) return;
  constexpr uint32_t WRAP = (1u << 20) | (1u << 22) | (1u << 24);
  for (uint32_t b = 0; b < R_SAMPLER_STATE_COUNT; ++b) {
    D3D11_SAMPLER_DESC desc;
    // Bytes whose row does not exist are skipped, except the one reserved for the transparent
    // black border sampler.
    if ((b & 31) >= R_SAMPLER_ROW_COUNT) {
      if (b != R_SAMPLER_BORDER) continue;
      R_SamplerDescFromBits(&desc, g_samplerRows[1] | WRAP);
      desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_BORDER;
      for (float& f : desc.BorderColor) f = 0.0f;
    } else {
      // Byte 0x23 is row 3 with U clamped (3) and V and W wrapped (1).
      const uint32_t address = ((b & 0x20) ? 3u : 1u) << 20 | ((b & 0x40) ? 3u : 1u) << 22 | ((b & 0x80) ? 3u : 1u) << 24;
      R_SamplerDescFromBits(&desc, g_samplerRows[b & 31] | address);
    }
    if (FAILED(device->CreateSamplerState(&desc, &g_samplers[b]))) g_samplers[b] = nullptr;
  }
}

uint32_t R_GetSamplerRow(uint32_t row) { return row < R_SAMPLER_ROW_COUNT ? g_samplerRows[row] : 0; }

// Returns a borrowed pointer with no added reference; null for a skipped byte or a failed
// creation.
ID3D11SamplerState* R_GetSamplerState(uint8_t b) { return g_samplers[b]; }

// ===========================================================================
// GPU fence
// ===========================================================================

void R_LockGpuFence() { Sys_EnterCriticalSection(CRITSECT_GPU_FRAME_FENCES); }
void R_UnlockGpuFence() { Sys_LeaveCriticalSection(CRITSECT_GPU_FRAME_FENCES); }
