// Small operations shared by the backend passes.
#include "renderer/back/frame/r_backend_utils.h"

#include <algorithm>

#include "core/dvars/dvar.h"
#include "core/math/math_pack.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/front/r_dvars.h"

namespace {

// Leaves the last entry outside the range: a count of 5 gives base to base + 4, which is four
// entries. A null base, or a count of 0 or 1, gives a null pair, so a reader comparing begin with
// end finds nothing.
template <typename T>
void span4(const uint32_t* base, uint32_t count, const uint32_t** begin, const uint32_t** end) {
  if (base && count > 1) {
    *begin = base;
    *end = base + (count - 1);
  } else {
    *begin = nullptr;
    *end = nullptr;
  }
}

// Unlike span4 this keeps the full count: 3 entries of 24 bytes end 72 bytes past base. The
// product is taken in size_t so that a large count does not wrap at 32 bits.
void spanBytes(const uint8_t* base, uint32_t count, uint32_t size, const uint8_t** begin, const uint8_t** end) {
  *begin = base;
  *end = base ? base + size_t(count) * size : nullptr;
}

}  // namespace

// The viewport must start at 0, 0 and have exactly the scene target's size; a view of the right
// size at an offset does not count.
bool R_ViewCoversRenderArea(const GfxScenePassView* v) {
  uint16_t w = 0, h = 0;
  R_GetRenderTargetSize(R_RENDERTARGET_SCENE, &w, &h);
  return v->sceneViewport[0] == 0 && v->sceneViewport[1] == 0 && v->sceneViewport[2] == int16_t(w) &&
         v->sceneViewport[3] == int16_t(h);
}

// Compares sizes only, so two different targets of equal size match. No device or no bound target
// gives false.
bool R_ViewMatchesTarget(GfxDrawContext c, const GfxScenePassView* v) {
  if (!c.device || c.device->renderTarget == R_RENDERTARGET_NONE) return false;
  uint16_t bw = 0, bh = 0, vw = 0, vh = 0;
  R_GetRenderTargetSize(c.device->renderTarget, &bw, &bh);
  R_GetRenderTargetSize(v->sceneTarget, &vw, &vh);
  return bw == vw && bh == vh;
}

// Rectangles are x, y, width, height, and the result replaces a. With a = {0, 0, 100, 100} and b =
// {50, 20, 100, 40} the edges are 50, 20, 100, 60, giving {50, 20, 50, 40}. Edges are summed in 32
// bits because x + width can pass the int16_t range.
void R_IntersectRect(int16_t* a, const int16_t* b) {
  const int32_t x0 = std::max<int32_t>(a[0], b[0]);
  const int32_t y0 = std::max<int32_t>(a[1], b[1]);
  const int32_t x1 = std::min<int32_t>(a[0] + a[2], b[0] + b[2]);
  const int32_t y1 = std::min<int32_t>(a[1] + a[3], b[1] + b[3]);
  // Rectangles that only touch count as empty too; the result is then b's origin with zero size,
  // never a negative one.
  if (x1 <= x0 || y1 <= y0) {
    a[0] = b[0];
    a[1] = b[1];
    a[2] = 0;
    a[3] = 0;
    return;
  }
  a[0] = int16_t(x0);
  a[1] = int16_t(y0);
  a[2] = int16_t(x1 - x0);
  a[3] = int16_t(y1 - y0);
}

void R_ResolveBoundColourInto(GfxDrawContext c, uint32_t destination) {
  ID3D11DeviceContext* context = c.device ? c.device->context : nullptr;
  const GfxRenderTarget* dst = R_GetRenderTarget(destination);
  if (!context || !dst || !dst->colourView) return;
  ID3D11RenderTargetView* rtv = nullptr;
  // This call and both GetResource calls add a reference, which the releases at the end give back;
  // an early return placed between them would leak.
  context->OMGetRenderTargets(1, &rtv, nullptr);
  if (!rtv) return;
  ID3D11Resource* src = nullptr;
  ID3D11Resource* out = nullptr;
  rtv->GetResource(&src);
  dst->colourView->GetResource(&out);
  D3D11_RENDER_TARGET_VIEW_DESC view{};
  rtv->GetDesc(&view);
  D3D11_TEXTURE2D_DESC srcDesc{}, outDesc{};
  // A resource that is not a 2D texture leaves its description zeroed, so its size cannot equal a
  // real texture's.
  if (auto* t = dynamic_cast<ID3D11Texture2D*>(src)) t->GetDesc(&srcDesc);
  if (auto* t = dynamic_cast<ID3D11Texture2D*>(out)) t->GetDesc(&outDesc);
  // Neither call scales, so on a size mismatch the destination keeps its old content.
  if (src && out && src != out && srcDesc.Width == outDesc.Width && srcDesc.Height == outDesc.Height) {
    // A multisampled source cannot be copied into a single-sampled texture and has to be resolved.
    // The format comes from the view, since the texture itself may be typeless.
    if (srcDesc.SampleDesc.Count > 1)
      context->ResolveSubresource(out, 0, src, 0, view.Format);
    else
      context->CopySubresourceRegion(out, 0, 0, 0, 0, src, 0, nullptr);
  }
  if (src) src->Release();
  if (out) out->Release();
  rtv->Release();
}

GfxRenderTarget* R_CaptureSavedScreen(GfxDrawContext c) {
  // The multi-GPU resource brackets of the vendor driver have no
  // counterpart here; the resolve is the same either way.
  R_ResolveBoundColourInto(c, R_RENDERTARGET_SAVED_SCREEN);
  // Returned whether or not the resolve copied anything.
  return R_GetRenderTarget(R_RENDERTARGET_SAVED_SCREEN);
}

void R_CopyBufferRange(ID3D11DeviceContext* context, ID3D11Buffer* destination, uint32_t destinationOffset,
                       ID3D11Buffer* source, uint32_t sourceOffset, uint32_t bytes) {
  if (!context || !destination || !source) return;
  // For buffers the box counts bytes in x, with an exclusive right edge: offset 256 and 64 bytes
  // cover 256 to 319. Bottom and back must be 1, as an empty box copies nothing.
  const D3D11_BOX box{sourceOffset, 0, 0, sourceOffset + bytes, 1, 1};
  context->CopySubresourceRegion(destination, 0, destinationOffset, 0, 0, source, 0, &box);
}

void R_InitListCursor(GfxListCursor* cursor, const GfxListArrays* l) {
  // Must come first: it resets the whole cursor and would wipe the spans set below.
  R_InitListCursorShort(cursor, l);
  span4<uint32_t>(l->second, l->secondCount, &cursor->secondBegin, &cursor->secondEnd);
  spanBytes(l->entries24, l->count24, 24, &cursor->begin24, &cursor->end24);
  spanBytes(l->entries8, l->count8, 8, &cursor->begin8, &cursor->end8);
}

void R_InitListCursorShort(GfxListCursor* cursor, const GfxListArrays* l) {
  *cursor = GfxListCursor{};
  span4<uint32_t>(l->sortEntries, l->sortCount, &cursor->sortBegin, &cursor->sortEnd);
  // Follows the span, so the base is null whenever the sort range is empty.
  cursor->sortBase = cursor->sortBegin ? l->sortBase : nullptr;
  spanBytes(l->entries16, l->count16, 16, &cursor->begin16, &cursor->end16);
  spanBytes(l->entries32, l->count32, 32, &cursor->begin32, &cursor->end32);
}

// Fills the context's generic suite and returns a record of what was chosen. Without a device
// context the binds are skipped, but the suite and the record are still filled.
GfxVelocityResolve R_ResolveVelocityPasses(GfxDrawContext c, const GfxScenePassView* v, uint32_t source,
                                           uint32_t a, uint32_t b, uint32_t modeField) {
  GfxVelocityResolve r{};
  R_SetTargetViewport(c.source, a);
  // A view without width keeps the viewport just set from target a.
  if (v->sceneViewport[2] > 0) R_SetViewRect(c.source, v->sceneViewport);
  uint32_t* suite = c.source->targetSuites[R_RENDERTARGET_SUITE_GENERIC];
  suite[0] = suite[1] = suite[2] = R_RENDERTARGET_NONE;
  c.source->forceTargetSetRebind = 1;
  // Only the low two bits choose: 1 writes b alone, 2 writes a alone, 0 and 3 write both.
  switch (modeField & 3u) {
    case 1:
      suite[0] = b;
      r.pair = 0;
      break;
    case 2:
      suite[0] = a;
      r.pair = 1;
      break;
    default:
      suite[0] = a;
      suite[1] = b;
      r.pair = 2;
      break;
  }
  std::copy(suite, suite + 3, r.suite);
  // The passes read the source through the resolve mode 2.
  r.resolveModeDuring = 2;
  // A source other than a is copied through the whole suite. When the source is a itself, only
  // modes 1 and 3 need a copy, into b alone; otherwise drewCopy stays false.
  if (source != a) {
    if (c.device && c.device->context) R_SetRenderTargetSuite(c, R_RENDERTARGET_SUITE_GENERIC);
    r.drewCopy = true;
    r.copyTarget = R_RENDERTARGET_SUITE_GENERIC;
  } else if (modeField & 1u) {
    if (c.device && c.device->context) R_SetRenderTarget(c, b);
    r.drewCopy = true;
    r.copyTarget = b;
  }
  R_TraceScenePass("R_DrawVelocityResolvePair");
  // Bound again because the copy step may have left b bound alone.
  if (c.device && c.device->context) R_SetRenderTargetSuite(c, R_RENDERTARGET_SUITE_GENERIC);
  return r;
}

void R_SetupAoViewSettings(GfxAoViewSettings* out, float viewDiminish) {
  auto value = [](const dvar* d, float fallback) { return d ? d->current.value : fallback; };
  const bool tweaks = rdv.r_aoUseTweaks && rdv.r_aoUseTweaks->current.enabled;
  // The view's own value holds unless tweaks are on and the dvar exists; the blur values below
  // come from their dvars regardless of the tweak switch.
  out->diminish = tweaks ? value(rdv.r_aoDiminish, viewDiminish) : viewDiminish;
  out->blurSharpness = value(rdv.r_aoBlurSharpness, 0.0f);
  out->blurStep = value(rdv.r_aoBlurStep, 0.0f);
}

void R_UnpackR11G11B10(uint32_t packed, float* out) { UnpackR11G11B10Float(packed, out); }
