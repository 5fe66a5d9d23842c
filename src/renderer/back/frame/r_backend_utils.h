// Small operations several backend passes share: view and rectangle
// tests, the screen capture into the saved-screen target, a buffer-range
// copy, the cursors of a list's merge arrays, the velocity resolve passes,
// the AO tweak values of a view and the unpacking of an 11:11:10 pixel.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/frame/r_scene_passes.h"

class ID3D11Buffer;
class ID3D11DeviceContext;
struct GfxRenderTarget;

// The view's scene viewport starts at (0, 0) and has the render size.
bool R_ViewCoversRenderArea(const GfxScenePassView* view);
// The bound target of the device state has the view's target size.
bool R_ViewMatchesTarget(GfxDrawContext context, const GfxScenePassView* view);
// a becomes a ∩ b; (b.x, b.y, 0, 0) when they do not overlap.
void R_IntersectRect(int16_t* a, const int16_t* b);
// The colour target bound on the context resolved into the destination's
// texture in the bound view's format (copied when the bound target is not
// multisampled: there is nothing to resolve).
void R_ResolveBoundColourInto(GfxDrawContext context, uint32_t destination);
// The colour target bound on the context resolved (or copied, when it is
// not multisampled) into the saved-screen target, whose record it returns.
GfxRenderTarget* R_CaptureSavedScreen(GfxDrawContext context);
void R_CopyBufferRange(ID3D11DeviceContext* context, ID3D11Buffer* destination, uint32_t destinationOffset,
                       ID3D11Buffer* source, uint32_t sourceOffset, uint32_t bytes);

// A draw list's merge arrays: 4-byte sort entries (with the base they
// index), a second 4-byte array, then arrays of 16-, 32-, 24- and 8-byte
// entries.
struct GfxListArrays {
  const uint32_t* sortEntries;
  const void* sortBase;
  uint32_t sortCount;
  const uint32_t* second;
  uint32_t secondCount;
  const uint8_t* entries16;
  uint32_t count16;
  const uint8_t* entries32;
  uint32_t count32;
  const uint8_t* entries24;
  uint32_t count24;
  const uint8_t* entries8;
  uint32_t count8;
};
// Begin and end of each array. The 4-byte arrays are set only with more
// than one entry (else both null, so merged drawing passes them over) and
// end at their last entry; the others end one past their last.
struct GfxListCursor {
  const uint32_t* sortBegin;
  const uint32_t* sortEnd;
  const void* sortBase;
  const uint32_t* secondBegin;
  const uint32_t* secondEnd;
  const uint8_t* begin16;
  const uint8_t* end16;
  const uint8_t* begin32;
  const uint8_t* end32;
  const uint8_t* begin24;
  const uint8_t* end24;
  const uint8_t* begin8;
  const uint8_t* end8;
};
void R_InitListCursor(GfxListCursor* cursor, const GfxListArrays* list);
// The sort entries and the 16- and 32-byte arrays only.
void R_InitListCursorShort(GfxListCursor* cursor, const GfxListArrays* list);

// The velocity resolve: which suite targets and which material pair the
// passes took (tests read it).
struct GfxVelocityResolve {
  uint32_t suite[3];
  uint32_t pair;          // 0, 1 or 2
  bool drewCopy;          // the pair's second material before the first
  uint32_t copyTarget;    // where the second material was drawn
  uint32_t resolveModeDuring;
};
GfxVelocityResolve R_ResolveVelocityPasses(GfxDrawContext context, const GfxScenePassView* view, uint32_t source,
                                           uint32_t destinationA, uint32_t destinationB, uint32_t velocityModeField);

// The AO values of a view that the tweak dvars may replace.
struct GfxAoViewSettings {
  float diminish;
  float blurSharpness;
  float blurStep;
};
void R_SetupAoViewSettings(GfxAoViewSettings* out, float viewDiminish);

void R_UnpackR11G11B10(uint32_t packed, float* out);
