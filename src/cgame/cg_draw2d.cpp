/*
 * Queues textured 2D pictures and quads for the renderer, turning virtual coordinates into real
 * ones on the way. A draw call takes one path: the rectangle or the corners go through the
 * installed placement hooks, the texture coordinates go through the material's atlas step, and one
 * renderer command is added. The hook row is the only state here, shared by the placement helpers
 * and by the active-placement and metrics queries. It has to be installed before drawing for
 * alignment codes to have an effect; with no row, or with a null placement, coordinates go on
 * unchanged.
 */
#include "cgame/cg_draw2d.h"
#include "core/hook_records.h"

#include "renderer/r_public.h"

namespace {

// Starts with null pointers, and each user tests the one pointer it needs, so a partly filled row
// works: its null entries fall back to the unplaced behaviour.
CgPlacementHooks hooks{};

void placeRect(const ScreenPlacement* placement, float* x, float* y, float* w, float* h, int32_t horzAlign,
               int32_t vertAlign) {
  // The rectangle is edited in place through the four pointers. When the hook or the placement is
  // null they are left alone, so the caller carries on with its own numbers.
  if (hooks.applyRect && placement) hooks.applyRect(placement, x, y, w, h, horzAlign, vertAlign);
}

float placeX(const ScreenPlacement* placement, float x, int32_t horzAlign) {
  // The && binds tighter than the ?:, so both the hook and the placement must be present,
  // otherwise x comes back as given.
  return hooks.applyX && placement ? hooks.applyX(placement, x, horzAlign) : x;
}

float placeY(const ScreenPlacement* placement, float y, int32_t vertAlign) {
  return hooks.applyY && placement ? hooks.applyY(placement, y, vertAlign) : y;
}

// The corners placed; the texture rectangle moved to the flipbook cell.
void placeQuad(const ScreenPlacement* placement, const CgQuadCorners& in, int32_t horzAlign, int32_t vertAlign,
               const float* rectIn, const Material* material, float (*out)[4], float* rect) {
  // Only x and y are placed. The corner's own s and t are copied as they are; the atlas step below
  // works on the separate texture rectangle.
  for (int i = 0; i < 4; ++i) {
    out[i][0] = placeX(placement, in.v[i][0], horzAlign);
    out[i][1] = placeY(placement, in.v[i][1], vertAlign);
    out[i][2] = in.v[i][2];
    out[i][3] = in.v[i][3];
  }
  // A null rectIn means the whole texture: indices 0 and 1 give 0 and indices 2 and 3 give 1, so
  // the rectangle is 0, 0, 1, 1. Copying first also keeps the atlas step from writing into the
  // caller's array.
  for (int i = 0; i < 4; ++i) rect[i] = rectIn ? rectIn[i] : (i < 2 ? 0.0f : 1.0f);
  R_ApplyMaterialAtlasTexCoords(material, &rect[0], &rect[1], &rect[2], &rect[3]);
}

}  // namespace

// The row is copied, so the caller's struct need not outlive the call. Null puts back the empty
// row.
void CG_SetPlacementHooks(const CgPlacementHooks* row) { hooks = row ? *row : CgPlacementHooks{}; }

namespace {
// The lambda takes the address of the live row. CG_SetPlacementHooks assigns into that same
// object, so the address stays right when the row is replaced.
const HookRecordRegistration CG_PLACEMENT_HOOKS_RECORD{
    "CgPlacementHooks", [] { return hookRecord(&hooks); },
    HOOK_MEMBERS(CgPlacementHooks,
                 HOOK_NEEDED(applyX),
                 HOOK_NEEDED(applyY),
                 HOOK_NEEDED(applyRect),
                 HOOK_NEEDED(activePlacement),
                 HOOK_NEEDED(metrics))};
}  // namespace

// A null result may be handed straight to the draws below, which then leave coordinates unplaced.
const ScreenPlacement* CG_GetActivePlacement(int32_t localClientNum) {
  return hooks.activePlacement ? hooks.activePlacement(localClientNum) : nullptr;
}

CgPlacementMetrics CG_GetPlacementMetrics(const ScreenPlacement* placement) {
  // The defaults are written before the hook runs, so a field that the hook does not set keeps its
  // 640 x 480 value with a scale of 1.
  CgPlacementMetrics m{.scaleToVirtual = {1.0f, 1.0f},
                       .viewportSize = {640.0f, 480.0f},
                       .safeMinVirtual = {0.0f, 0.0f},
                       .safeMaxVirtual = {640.0f, 480.0f},
                       .subScreenLeft = 0.0f,
                       .scaleToReal = {1.0f, 1.0f},
                       .scaleToFull = {1.0f, 1.0f},
                       .safeMinReal = {0.0f, 0.0f},
                       .safeMaxReal = {640.0f, 480.0f}};
  if (placement && hooks.metrics) hooks.metrics(placement, &m);
  return m;
}

void CG_PlaceRect(const ScreenPlacement* placement, float* x, float* y, float* w, float* h, int32_t horzAlign,
                  int32_t vertAlign) {
  // Gives callers outside this file the file-local helper, for code that needs the placed
  // rectangle without drawing it.
  placeRect(placement, x, y, w, h, horzAlign, vertAlign);
}

void CG_DrawStretchPicPhysical(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                               const float* color, const Material* material) {
  // The coordinates are by-value parameters, so editing them here does not reach the caller. This
  // must come before the command is queued, because the command is given the edited values.
  R_ApplyMaterialAtlasTexCoords(material, &s0, &t0, &s1, &t1);
  R_AddCmdDrawStretchPic(x, y, w, h, s0, t0, s1, t1, color, material);
}

void CG_DrawStretchPic(const ScreenPlacement* placement, float x, float y, float w, float h, int32_t horzAlign,
                       int32_t vertAlign, float s0, float t0, float s1, float t1, const float* color,
                       const Material* material) {
  // Placement changes only these local copies. The physical form then does the atlas step, which
  // must not be done here as well or the coordinates would be moved twice.
  placeRect(placement, &x, &y, &w, &h, horzAlign, vertAlign);
  CG_DrawStretchPicPhysical(x, y, w, h, s0, t0, s1, t1, color, material);
}

void CG_DrawStretchPicAligned(const ScreenPlacement* placement, float x, float y, float w, float h,
                              int32_t horzAlign, int32_t vertAlign, float s0, float t0, float s1, float t1,
                              const float* color, const Material* material) {
  CG_DrawStretchPic(placement, x, y, w, h, horzAlign, vertAlign, s0, t0, s1, t1, color, material);
}

void CG_DrawStretchPicPhysicalAlt(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                                  const float* color, const Material* material) {
  R_ApplyMaterialAtlasTexCoords(material, &s0, &t0, &s1, &t1);
  // Differs from the plain picture only in the command queued; the atlas step gets the coordinates
  // in their usual order, before the exchange.
  R_AddCmdDrawStretchPicFlipST(x, y, w, h, s0, t0, s1, t1, color, material);
}

void CG_DrawStretchPicAlt(const ScreenPlacement* placement, float x, float y, float w, float h, int32_t horzAlign,
                          int32_t vertAlign, float s0, float t0, float s1, float t1, const float* color,
                          const Material* material) {
  placeRect(placement, &x, &y, &w, &h, horzAlign, vertAlign);
  CG_DrawStretchPicPhysicalAlt(x, y, w, h, s0, t0, s1, t1, color, material);
}

void CG_DrawStretchPicPhysicalExt(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                                  float angle, const float* color, const Material* material) {
  R_ApplyMaterialAtlasTexCoords(material, &s0, &t0, &s1, &t1);
  // The angle goes to the renderer as it is; x, y, w and h describe the rectangle before rotation.
  R_AddCmdDrawStretchPicRotate(x, y, w, h, s0, t0, s1, t1, angle, color, material);
}

void CG_DrawStretchPicExt(const ScreenPlacement* placement, float x, float y, float w, float h, int32_t horzAlign,
                          int32_t vertAlign, float s0, float t0, float s1, float t1, const float* rect2,
                          float angle, const float* color, const Material* material) {
  // Repeats the place and atlas steps instead of calling the physical form, because the command
  // queued here also takes rect2. Only the first texture rectangle is moved by the atlas step;
  // rect2 is passed on untouched.
  placeRect(placement, &x, &y, &w, &h, horzAlign, vertAlign);
  R_ApplyMaterialAtlasTexCoords(material, &s0, &t0, &s1, &t1);
  R_AddCmdDrawStretchPicRotateST(x, y, w, h, s0, t0, s1, t1, rect2, angle, color, material);
}

void CG_DrawQuadPic(const ScreenPlacement* placement, const CgQuadCorners& corners, int32_t horzAlign,
                    int32_t vertAlign, const float* centre, const float* scale, const float* rect, float angle,
                    const float* color, const Material* material) {
  float verts[4][4];
  float texRect[4];
  // Fills both local arrays before the command reads them. The centre, scale and angle bypass
  // placement and go to the renderer as given.
  placeQuad(placement, corners, horzAlign, vertAlign, rect, material, verts, texRect);
  R_AddCmdDrawQuadSTRotate(verts, centre, scale, texRect, angle, color, material);
}

void CG_DrawQuadPicAlt(const ScreenPlacement* placement, const CgQuadCorners& corners, int32_t horzAlign,
                       int32_t vertAlign, const float* rect, const float* color, const Material* material) {
  float verts[4][4];
  float texRect[4];
  // Same preparation as the rotating quad, so a null rect again stands for the whole texture.
  placeQuad(placement, corners, horzAlign, vertAlign, rect, material, verts, texRect);
  R_AddCmdDrawQuadST(verts, texRect, color, material);
}
