// 2D primitive builders and full-screen passes.
#include "renderer/back/draw/r_prim2d.h"

#include <algorithm>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/material/r_material.h"
#include "renderer/device/r_font.h"
#include "renderer/front/r_dvars.h"

namespace {

// Read only while g_materialsInstalled is true; otherwise R_GetPrimMaterials takes the rows from
// the built-in table.
GfxPrimMaterials g_materials{};
bool g_materialsInstalled = false;
GfxUiBlurFunction g_uiBlur = nullptr;

// Rows of the built-in material table.
constexpr int32_t ROW_WHITE = 1;
constexpr int32_t ROW_LINE = 8;
constexpr int32_t ROW_LINE_NODEPTH = 9;
constexpr int32_t ROW_FEEDBACK_REPLACE = 47;
// The stencil mode of view borders; past the table it draws as mode 0.
constexpr uint32_t BORDER_STENCIL_MODE = 'a';
// The code constant the texture scale-offset lives in.
constexpr uint32_t TEXTURE_SCALE_OFFSET = CONST_SRC_CODE_TEXCOORD_CLAMP_0;

// Builders take their vertex and index positions from this surface only after the room test,
// because a restart there may change the counts.
GfxBatchSurface& batch() { return *R_GetBatchSurface(); }

// The resident check, the 2D technique and the room test of the shared
// protocol; false when nothing is to be drawn.
bool beginShape(const Material* material, bool residentOnly, uint32_t vertices, uint32_t indices) {
  // A false answer comes before any batch is begun, so the caller must return without writing
  // vertices.
  if (!material) return false;
  // With residentOnly a picture that is still streaming is left out; the other callers (glyphs,
  // transposed pictures, cube, borders) draw regardless.
  if (residentOnly && R_MaterialWaitsForStreaming(material)) return false;
  // The batch is begun before the room test, so that the test measures the surface this material
  // will really be written to.
  R_BeginBatchSurface(material, R_TECHNIQUE_2D);
  // Room is asked for the whole shape at once, so its vertices and the indices that name them end
  // up in the same batch.
  if (!R_BatchHasRoom(&batch(), vertices, indices)) R_RestartBatchSurface();
  return true;
}

// With the current material: only the room test.
void makeRoom(uint32_t vertices, uint32_t indices) {
  // No material is begun here: the caller must already have an open batch, as R_DrawText3D has
  // before its first letter.
  if (!R_BatchHasRoom(&batch(), vertices, indices)) R_RestartBatchSurface();
}

// Sets w to 1, so a vertex that needs another w, as in R_BatchGlyphQuadTransformed, has to be
// written by hand.
void setVertex(GfxBatchVertex* v, float x, float y, float z, float s, float t, uint32_t color) {
  *v = GfxBatchVertex{{x, y, z, 1.0f}, color, {s, t}, R_BATCH_NORMAL_2D};
}

// Four corners and their texture coordinates, as two triangles.
void appendQuad(const float (*xy)[2], const float (*st)[2], uint32_t color, float z) {
  // The caller has already made room for 4 vertices and 6 indices; nothing is checked here.
  GfxBatchSurface& b = batch();
  const uint32_t n = b.vertexCount;
  for (uint32_t k = 0; k < 4; ++k) setVertex(&b.vertices[n + k], xy[k][0], xy[k][1], z, st[k][0], st[k][1], color);
  // The corners run round the outline, and both triangles share the diagonal from corner 0 to
  // corner 2. With 8 vertices already in the batch the indices are 11, 8, 10 and 10, 8, 9. Corners
  // given in another order would fold the quad or turn its winding.
  uint16_t* i = &b.indices[b.indexCount];
  i[0] = uint16_t(n + 3), i[1] = uint16_t(n), i[2] = uint16_t(n + 2);
  i[3] = uint16_t(n + 2), i[4] = uint16_t(n), i[5] = uint16_t(n + 1);
  b.vertexCount += 4;
  b.indexCount += 6;
}

// Corner order is (x, y), then along the width, the opposite corner, then back along the width;
// the st array has to follow the same order.
void appendRect(float x, float y, float w, float h, const float (*st)[2], uint32_t color) {
  const float xy[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  appendQuad(xy, st, color, 0.0f);
}

// A zero, negative or NaN aspect fails the comparison and becomes 1, so glyphs are never scaled by
// an unset value.
float pixelAspect() {
  const float p = R_GetBatchDrawContext().source->aspect2D;
  return p > 0.0f ? p : 1.0f;
}

// Common path of both public glyph builders: sn and cs turn the glyph, and p is the pixel aspect
// that R_GlyphTurn takes along with the size.
void glyphQuad(const Material* material, float x, float y, float w, float h, float dl, float dr, float dx, float tx0,
               float ty0, float tx1, float ty1, float sn, float cs, uint32_t color, float p, float z) {
  if (!beginShape(material, false, 4, 6)) return;
  R_AppendGlyphQuad(&batch(), x, y, R_GlyphTurn(w, h, sn, cs, p), dl, dr, dx, tx0, ty0, tx1, ty1, color, z);
}

// The viewport follows the target in the same step, so that later drawing does not keep the extent
// of the target bound before.
void bindTarget(GfxDrawContext c, uint32_t target) {
  R_SetRenderTarget(c, target);
  R_SetTargetViewport(c.source, target);
}

const Material* builtin(int32_t row) { return R_GetBuiltinMaterial(row); }

}  // namespace

// The set is copied, so the caller's struct may go away, but the materials it points to must stay
// alive. Null drops the set and brings the built-in rows back.
void R_SetPrimMaterials(const GfxPrimMaterials* materials) {
  g_materialsInstalled = materials != nullptr;
  g_materials = materials ? *materials : GfxPrimMaterials{};
}

GfxPrimMaterials R_GetPrimMaterials() {
  // The built-in table exists once the renderer has started; until then
  // (and after it is emptied) the rows are asked each time.
  if (g_materialsInstalled) return g_materials;
  // The values are positional and must follow the field order of GfxPrimMaterials; the white row
  // fills two of the fields.
  return {builtin(ROW_WHITE), builtin(ROW_FEEDBACK_REPLACE), builtin(ROW_WHITE), builtin(ROW_LINE),
          builtin(ROW_LINE_NODEPTH)};
}

// ===========================================================================
// Quad and shape builders
// ===========================================================================

void R_BatchStretchPic(const Material* material, float x, float y, float w, float h, float tx0, float ty0, float tx1,
                       float ty1, uint32_t color) {
  if (!beginShape(material, true, 4, 6)) return;
  const float st[4][2] = {{tx0, ty0}, {tx1, ty0}, {tx1, ty1}, {tx0, ty1}};
  appendRect(x, y, w, h, st, color);
}

void R_BatchStretchPicTransposed(const Material* material, float x, float y, float w, float h, float tx0, float ty0,
                                 float tx1, float ty1, uint32_t color) {
  if (!beginShape(material, false, 4, 6)) return;
  // The texture is flipped about its diagonal: s now follows y and t follows x, so the corner at
  // (x + w, y) gets (tx0, ty1) instead of (tx1, ty0).
  const float st[4][2] = {{tx0, ty0}, {tx0, ty1}, {tx1, ty1}, {tx1, ty0}};
  appendRect(x, y, w, h, st, color);
}

void R_BatchStretchPicRecord(const GfxStretchPicRecord* r) {
  // The record brings its four corners ready made, so the shape need not be an upright rectangle;
  // the texture is always laid over it whole.
  if (!r || !beginShape(r->material, true, 4, 6)) return;
  static constexpr float ST[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
  appendQuad(r->corners, ST, r->color, 0.0f);
}

void R_BatchCoverTriangle(const Material* material, float x, float y, float w, float h, float tx0, float ty0,
                          float tx1, float ty1, uint32_t color) {
  // One triangle with legs 2w and 2h contains the whole rectangle, which avoids the diagonal seam
  // of a quad. Half of its area lies outside the rectangle and is not cut here, so it suits
  // rectangles that fill the target, where the viewport clips the rest.
  if (!beginShape(material, true, 3, 3)) return;
  GfxBatchSurface& b = batch();
  const uint32_t n = b.vertexCount;
  setVertex(&b.vertices[n], x, y, 0.0f, tx0, ty0, color);
  // With tx0 0 and tx1 1 the coordinate runs from 0 to 2 over a width of 2w, so it is exactly 1 at
  // x + w, the edge of the rectangle.
  setVertex(&b.vertices[n + 1], x + 2.0f * w, y, 0.0f, 2.0f * tx1, ty0, color);
  setVertex(&b.vertices[n + 2], x, y + 2.0f * h, 0.0f, tx0, 2.0f * ty1, color);
  uint16_t* i = &b.indices[b.indexCount];
  i[0] = uint16_t(n), i[1] = uint16_t(n + 1), i[2] = uint16_t(n + 2);
  b.vertexCount += 3;
  b.indexCount += 3;
}

void R_BatchParallelogram(const float* o, const float* a, const float* e, float tx0, float ty0, float tx1, float ty1,
                          uint32_t color) {
  // Only room is made: the quad joins the batch that is open, with that batch's material.
  makeRoom(4, 6);
  GfxBatchSurface& b = batch();
  const uint32_t n = b.vertexCount;
  // The corners are o, o + a, o + a + e and o + e, the same round order as appendQuad. They are
  // written here because appendQuad gives all four corners one z, while these may each have their
  // own.
  const float corners[4][3] = {{o[0], o[1], o[2]},
                               {o[0] + a[0], o[1] + a[1], o[2] + a[2]},
                               {o[0] + a[0] + e[0], o[1] + a[1] + e[1], o[2] + a[2] + e[2]},
                               {o[0] + e[0], o[1] + e[1], o[2] + e[2]}};
  const float st[4][2] = {{tx0, ty0}, {tx1, ty0}, {tx1, ty1}, {tx0, ty1}};
  for (uint32_t k = 0; k < 4; ++k)
    setVertex(&b.vertices[n + k], corners[k][0], corners[k][1], corners[k][2], st[k][0], st[k][1], color);
  uint16_t* i = &b.indices[b.indexCount];
  i[0] = uint16_t(n + 3), i[1] = uint16_t(n), i[2] = uint16_t(n + 2);
  i[3] = uint16_t(n + 2), i[4] = uint16_t(n), i[5] = uint16_t(n + 1);
  b.vertexCount += 4;
  b.indexCount += 6;
}

void R_BatchGlyphQuad(const Material* material, float x, float y, float w, float h, float dl, float dr, float dx,
                      float tx0, float ty0, float tx1, float ty1, float sn, float cs, uint32_t color) {
  // Flat 2D text: the turn is corrected by the source state's pixel aspect and z is 0.
  glyphQuad(material, x, y, w, h, dl, dr, dx, tx0, ty0, tx1, ty1, sn, cs, color, pixelAspect(), 0.0f);
}

void R_BatchGlyphQuadDepth(const Material* material, float x, float y, float w, float h, float dl, float dr, float dx,
                           float tx0, float ty0, float tx1, float ty1, float sn, float cs, uint32_t color, float z) {
  // Here the aspect is fixed at 1, so the source state's 2D aspect has no effect, and the caller
  // chooses z.
  glyphQuad(material, x, y, w, h, dl, dr, dx, tx0, ty0, tx1, ty1, sn, cs, color, 1.0f, z);
}

void R_BatchGlyphQuadTransformed(float x, float y, float w, float h, float tx0, float ty0, float tx1, float ty1,
                                 uint32_t color, const float (*m)[4]) {
  makeRoom(4, 6);
  GfxBatchSurface& b = batch();
  const uint32_t n = b.vertexCount;
  const float xy[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  const float st[4][2] = {{tx0, ty0}, {tx1, ty0}, {tx1, ty1}, {tx0, ty1}};
  for (uint32_t k = 0; k < 4; ++k) {
    GfxBatchVertex& v = b.vertices[n + k];
    // The corner is taken as the row vector (x, y, 0, 1) times m. Row 2 is left out because z is
    // 0, and the resulting w is kept, so a perspective matrix works.
    for (int j = 0; j < 4; ++j) v.xyzw[j] = xy[k][0] * m[0][j] + xy[k][1] * m[1][j] + m[3][j];
    v.color = color;
    v.texCoord[0] = st[k][0], v.texCoord[1] = st[k][1];
    v.normal = R_BATCH_NORMAL_2D;
  }
  uint16_t* i = &b.indices[b.indexCount];
  i[0] = uint16_t(n + 3), i[1] = uint16_t(n), i[2] = uint16_t(n + 2);
  i[3] = uint16_t(n + 2), i[4] = uint16_t(n), i[5] = uint16_t(n + 1);
  b.vertexCount += 4;
  b.indexCount += 6;
}

void R_BatchUnitCube(const Material* material, bool inside) {
  // Four vertices for each of six faces instead of eight shared ones, because a cube corner has
  // different texture coordinates on each face it touches.
  if (!beginShape(material, false, 24, 36)) return;
  // Per face: its centre, then tangents U and V with V x U the outward
  // normal; corner (u, v) of texture (0, 0), (0, 1), (1, 0), (1, 1) is
  // centre + (2u - 1) U + (2v - 1) V.
  static constexpr float FACES[6][3][3] = {
      {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},   {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, -1, 0}, {-1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}},   {{0, 0, -1}, {0, -1, 0}, {1, 0, 0}}};
  static constexpr float UV[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  GfxBatchSurface& b = batch();
  for (const auto& f : FACES) {
    const uint32_t n = b.vertexCount;
    for (uint32_t k = 0; k < 4; ++k) {
      // Maps 0 and 1 to -1 and 1, so the cube reaches from -1 to 1 on each axis and has sides of
      // length 2. On the first face corner (0, 0) becomes (1, -1, -1).
      const float u = 2.0f * UV[k][0] - 1.0f, v = 2.0f * UV[k][1] - 1.0f;
      float p[3];
      for (int c = 0; c < 3; ++c) p[c] = f[0][c] + u * f[1][c] + v * f[2][c];
      setVertex(&b.vertices[n + k], p[0], p[1], p[2], UV[k][0], UV[k][1], R_COLOR_WHITE);
    }
    static constexpr uint16_t OUTSIDE[6] = {0, 1, 2, 2, 1, 3};
    // The same two triangles with the opposite winding, so that back-face culling keeps the faces
    // seen from within the cube.
    static constexpr uint16_t INSIDE[6] = {0, 2, 1, 2, 3, 1};
    const uint16_t* order = inside ? INSIDE : OUTSIDE;
    for (uint32_t k = 0; k < 6; ++k) b.indices[b.indexCount + k] = uint16_t(n + order[k]);
    // Raised inside the loop because the next face takes its first vertex number from this count.
    b.vertexCount += 4;
    b.indexCount += 6;
  }
}

// Neither a material nor room is asked for: the caller must have begun a batch and reserved 4
// vertices and 6 indices.
void R_WriteQuad(float x, float y, float w, float h, float tx0, float ty0, float tx1, float ty1, uint32_t color) {
  const float st[4][2] = {{tx0, ty0}, {tx1, ty0}, {tx1, ty1}, {tx0, ty1}};
  appendRect(x, y, w, h, st, color);
}

// ===========================================================================
// Full-screen and viewport passes
// ===========================================================================

void R_GetPassRenderSize(uint16_t* width, uint16_t* height) {
  // The scene target's size is preferred; if either side is zero, both are replaced by the current
  // target's size. That can be zero too, so callers guard their divisions.
  R_GetRenderTargetSize(R_RENDERTARGET_SCENE, width, height);
  if (*width && *height) return;
  const GfxSourceState* s = R_GetBatchDrawContext().source;
  *width = s->targetWidth;
  *height = s->targetHeight;
}

void R_ResetTextureScaleOffset(GfxSourceState* s) {
  const float* v = s->input.consts[TEXTURE_SCALE_OFFSET];
  // The neutral value is offset 0, 0 and scale 1, 1; when it is already in place the constant is
  // not set again.
  if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 1.0f && v[3] == 1.0f) return;
  R_SetCodeConstant(s, TEXTURE_SCALE_OFFSET, 0.0f, 0.0f, 1.0f, 1.0f);
}

void R_DrawFullTargetQuad(const Material* material, uint32_t color) {
  const GfxDrawContext c = R_GetBatchDrawContext();
  // Ends what earlier callers left pending, so that those shapes are not drawn with the 2D mode
  // set next.
  R_EndBatchSurface();
  R_Set2DMode(c.source);
  // The size is that of the target current at this moment, so the target must be bound before the
  // call.
  R_BatchCoverTriangle(material, 0.0f, 0.0f, float(c.source->targetWidth), float(c.source->targetHeight), 0.0f, 0.0f,
                       1.0f, 1.0f, color);
  R_EndBatchSurface();
}

void R_DrawFullScreenPass(const Material* material) {
  R_ResetTextureScaleOffset(R_GetBatchDrawContext().source);
  R_DrawFullTargetQuad(material, R_COLOR_WHITE);
}

// Unlike R_DrawFullScreenPass this leaves the texture scale-offset as it is, so a value set by the
// caller or by an earlier pass applies.
void R_DrawFullScreenPassColour(const Material* material, uint32_t color) { R_DrawFullTargetQuad(material, color); }

void R_DrawClipQuad(const Material* material, float tx0, float ty0, float tx1, float ty1, uint32_t color) {
  R_EndBatchSurface();
  // The rectangle spans -1 to 1 on both axes and no 2D mode is set, so the target's size in pixels
  // plays no part; the material has to accept such positions.
  R_BatchStretchPic(material, -1.0f, -1.0f, 2.0f, 2.0f, tx0, ty0, tx1, ty1, color);
  R_EndBatchSurface();
}

void R_DrawClipPass(const Material* material) {
  R_ResetTextureScaleOffset(R_GetBatchDrawContext().source);
  R_DrawClipQuad(material, 0.0f, 0.0f, 1.0f, 1.0f, R_COLOR_WHITE);
}

void R_DrawFullScreenPicture(const Material* material, float x, float y, float w, float h, float tx0, float ty0,
                             float tx1, float ty1) {
  const GfxDrawContext c = R_GetBatchDrawContext();
  R_ResetTextureScaleOffset(c.source);
  R_EndBatchSurface();
  R_Set2DMode(c.source);
  R_BatchStretchPic(material, x, y, w, h, tx0, ty0, tx1, ty1, R_COLOR_WHITE);
  R_EndBatchSurface();
}

void R_GetViewportTexRect(const GfxPassView* view, float* tx0, float* ty0, float* tx1, float* ty1) {
  uint16_t w, h;
  R_GetPassRenderSize(&w, &h);
  // A size of zero is divided by as 1. With a render size of 1280 by 720, a viewport at 640, 0 of
  // 640 by 720 gives the texture rectangle 0.5, 0 to 1, 1.
  const float W = w ? float(w) : 1.0f, H = h ? float(h) : 1.0f;
  *tx0 = float(view->viewport[0]) / W;
  *ty0 = float(view->viewport[1]) / H;
  *tx1 = *tx0 + float(view->viewport[2]) / W;
  *ty1 = *ty0 + float(view->viewport[3]) / H;
}

void R_DrawViewportPass(const Material* material, const GfxPassView* view) {
  float tx0, ty0, tx1, ty1;
  R_GetViewportTexRect(view, &tx0, &ty0, &tx1, &ty1);
  const GfxSourceState* s = R_GetBatchDrawContext().source;
  const float wt = float(s->targetWidth), ht = float(s->targetHeight);
  // The fractions are multiplied by the target's size, so the view keeps its place when the target
  // is smaller than the scene. The view at 640 of 1280 lands at x 320 with width 320 on a target
  // 640 wide.
  R_DrawFullScreenPicture(material, tx0 * wt, ty0 * ht, (tx1 - tx0) * wt, (ty1 - ty0) * ht, tx0, ty0, tx1, ty1);
}

void R_DrawViewportClipPass(const Material* material, const GfxPassView* view) {
  float tx0, ty0, tx1, ty1;
  R_GetViewportTexRect(view, &tx0, &ty0, &tx1, &ty1);
  R_ResetTextureScaleOffset(R_GetBatchDrawContext().source);
  // The quad fills the whole clip range; the view only selects which part of the texture is spread
  // over it.
  R_DrawClipQuad(material, tx0, ty0, tx1, ty1, R_COLOR_WHITE);
}

namespace {
bool viewCoversTarget(const GfxPassView* view) {
  const GfxSourceState* s = R_GetBatchDrawContext().source;
  // Only the sizes are compared. The target's sizes are cast because the viewport holds signed
  // 16-bit values.
  return view->viewport[2] == int16_t(s->targetWidth) && view->viewport[3] == int16_t(s->targetHeight);
}
}  // namespace

void R_DrawViewPass(const Material* material, const GfxPassView* view) {
  if (viewCoversTarget(view))
    R_DrawFullScreenPass(material);
  else
    R_DrawViewportPass(material, view);
}

void R_DrawViewClipPass(const Material* material, const GfxPassView* view) {
  if (viewCoversTarget(view))
    R_DrawClipPass(material);
  else
    R_DrawViewportClipPass(material, view);
}

void R_DrawTargetRect(const Material* material, uint32_t color, float sx, float sy, const int16_t* rect, bool inTarget,
                      bool keepOrigin) {
  const GfxDrawContext c = R_GetBatchDrawContext();
  GfxSourceState* s = c.source;
  const float wt = float(s->targetWidth), ht = float(s->targetHeight);
  uint16_t rw, rh;
  R_GetPassRenderSize(&rw, &rh);
  // The unit of rect depends on inTarget: pixels of the current target when set, pixels of the
  // pass render size otherwise.
  const float dw = inTarget ? wt : float(rw), dh = inTarget ? ht : float(rh);
  // Tested before any state is touched, so an empty size draws nothing and leaves the open batch
  // alone.
  if (dw <= 0.0f || dh <= 0.0f) return;
  const float x = rect[0], y = rect[1], w = rect[2], h = rect[3];
  float tx0 = x / dw, ty0 = y / dh, tx1 = (x + w) / dw, ty1 = (y + h) / dh;
  // The scale works from the rectangle's own first corner, or from the texture's origin. For tx0
  // 0.5, tx1 1 and sx 0.5 the first gives 0.5 to 0.75, the second 0.25 to 0.5.
  if (keepOrigin) {
    tx1 = tx0 + (tx1 - tx0) * sx;
    ty1 = ty0 + (ty1 - ty0) * sy;
  } else {
    tx0 *= sx, tx1 *= sx;
    ty0 *= sy, ty1 *= sy;
  }
  R_EndBatchSurface();
  R_Set2DMode(s);
  // In this case the origin of rect only selects texture; the quad itself is placed at the
  // target's corner.
  if (inTarget) {
    if (w == wt && h == ht)
      R_BatchCoverTriangle(material, 0.0f, 0.0f, w, h, tx0, ty0, tx1, ty1, color);
    else
      R_BatchStretchPic(material, 0.0f, 0.0f, w, h, tx0, ty0, tx1, ty1, color);
    R_EndBatchSurface();
    return;
  }
  // Turns render pixels into target pixels: a 1920 wide scene on a 960 wide target gives 0.5.
  const float fx = wt / dw, fy = ht / dh;
  const float aspect = s->aspect2D;
  // The position is already scaled to the target, so the 2D aspect is held at 1 for this quad. It
  // is put back only after the batch has ended, because the batch is pending until then.
  s->aspect2D = 1.0f;
  R_BatchStretchPic(material, x * fx, y * fy, w * fx, h * fy, tx0, ty0, tx1, ty1, color);
  R_EndBatchSurface();
  s->aspect2D = aspect;
}

void R_DrawTargetRectWhite(const Material* material, const int16_t* rect, bool inTarget) {
  R_DrawTargetRect(material, R_COLOR_WHITE, 1.0f, 1.0f, rect, inTarget, false);
}

void R_DrawQuadWithState(const Material* material, uint32_t color, const GfxCodeTextureOverride* override, float x0,
                         float y0, float x1, float y1, float tx0, float ty0, float tx1, float ty1) {
  const GfxDrawContext c = R_GetBatchDrawContext();
  GfxSourceState* s = c.source;
  // Pending shapes must be finished with the code textures they were built for, before the
  // override replaces them.
  R_EndBatchSurface();
  // The override holds for this quad only: the command state's own code
  // textures come back afterwards.
  const uint32_t count = override ? std::min<uint32_t>(override->count, 4) : 0;
  GfxImage* saved[4] = {};
  uint8_t savedSampler[4] = {};
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t id = override->entries[k].id;
    // An id outside the table is passed over both here and when restoring, so its saved entry is
    // never used.
    if (id >= R_CODE_TEXTURE_COUNT) continue;
    saved[k] = R_GetCodeTexture(s, id, &savedSampler[k]);
    R_SetCodeImageTexture(s, id, override->entries[k].image, override->entries[k].sampler);
  }
  R_BatchStretchPic(material, x0, y0, x1 - x0, y1 - y0, tx0, ty0, tx1, ty1, color);
  // Ends the batch while the override still holds; restoring first would draw the quad with the
  // old textures.
  R_EndBatchSurface();
  // Undone in reverse so that two entries with the same id work: the second entry saved the first
  // one's image, and only the last step, for entry 0, brings the original back.
  for (uint32_t k = count; k-- > 0;) {
    const uint32_t id = override->entries[k].id;
    if (id < R_CODE_TEXTURE_COUNT) R_SetCodeImageTexture(s, id, saved[k], savedSampler[k]);
  }
  // The state is left with no view mode and with its viewport marked as not set, so a caller that
  // needs its former mode has to set it again.
  s->viewMode = R_VIEW_MODE_NONE;
  s->flags = uint8_t((s->flags | R_SOURCE_FLAG_VIEWPORT_DIRTY) & ~R_SOURCE_FLAG_VIEWPORT_SET);
}

// Null removes the function; R_DrawUiBlur then stretches the plain copy.
void R_SetUiBlurFunction(GfxUiBlurFunction blur) { g_uiBlur = blur; }

namespace {
const HookRecordRegistration R_SET_UI_BLUR_FUNCTION_RECORD{
    "R_SetUiBlurFunction", [] { return hookRecord(&g_uiBlur); },
    HOOK_POINTER(GfxUiBlurFunction, blur, HOOK_USE_NEEDED)};
}  // namespace

void R_DrawUiBlur(const int16_t* rect, float width, float height, uint32_t sourceTarget) {
  const int32_t mode = rdv.r_uiBlurDstMode ? rdv.r_uiBlurDstMode->current.integer : 0;
  const float radius = rdv.r_blurdstGaussianBlurRadius ? rdv.r_blurdstGaussianBlurRadius->current.value : 0.0f;
  // Written as a negated comparison so that a NaN radius also stops here. A missing dvar reads as
  // 0 and so draws nothing.
  if ((mode != 2 && mode != 3) || !(radius > 0.0f)) return;
  const Material* stretch = R_GetPrimMaterials().stretch;
  const GfxRenderTarget* source = R_GetRenderTarget(sourceTarget);
  const GfxRenderTarget* copy = R_GetRenderTarget(R_RENDERTARGET_HDR_POSTFX_0);
  // All that the copy needs is checked before the first state change, so giving up here leaves the
  // bound target and the batch as they were.
  if (!stretch || !source || !source->image || !copy || !copy->image) return;
  const GfxDrawContext c = R_GetBatchDrawContext();
  const uint8_t sampler = R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_FEEDBACK);
  R_EndBatchSurface();
  // The source is copied to another target first, because Direct3D 11 does not allow a texture to
  // be read while it is bound as the render target, and the result goes back into the source.
  bindTarget(c, R_RENDERTARGET_HDR_POSTFX_0);
  R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_FEEDBACK, source->image, sampler);
  R_DrawFullScreenPass(stretch);
  const GfxRenderTarget* blurred = R_GetRenderTarget(R_RENDERTARGET_HDR_POSTFX_1);
  // The blur runs only when its destination has an image. If it is absent or answers false, the
  // copy is used below, so the drawing still happens but without blur.
  const bool intoPingPong = g_uiBlur && blurred && blurred->image &&
                            g_uiBlur(c, R_RENDERTARGET_HDR_POSTFX_0, R_RENDERTARGET_HDR_POSTFX_1, radius, rect);
  // Bound again because the copy above, and perhaps the blur, moved to other targets.
  bindTarget(c, sourceTarget);
  // Mode 3 replaces the target's pixels; the others blend, which the
  // stretch material's state carries.
  R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_FEEDBACK, intoPingPong ? blurred->image : copy->image, sampler);
  R_Set2DMode(c.source);
  // The whole image is stretched over width by height from the target's corner; rect goes to the
  // blur function alone.
  R_BatchStretchPic(stretch, 0.0f, 0.0f, width, height, 0.0f, 0.0f, 1.0f, 1.0f, R_COLOR_WHITE);
  R_EndBatchSurface();
}

// ===========================================================================
// View borders
// ===========================================================================

void R_BatchBorderQuads(const Material* material, const int32_t* in, const int32_t* out, uint32_t mask,
                        uint32_t color) {
  struct Piece {
    uint32_t sides;
    int32_t x0, y0, x1, y1;
  };
  // Both rectangles are left, top, right, bottom. Side pieces span the inner edge only and the
  // corners are pieces of their own, so nothing overlaps. With inner 100, 50, 500, 350 and outer
  // 90, 40, 510, 360 the left piece is 90, 50 to 100, 350 and the top left corner 90, 40 to 100,
  // 50.
  const Piece pieces[8] = {
      {R_BORDER_LEFT, out[0], in[1], in[0], in[3]},
      {R_BORDER_TOP, in[0], out[1], in[2], in[1]},
      {R_BORDER_RIGHT, in[2], in[1], out[2], in[3]},
      {R_BORDER_BOTTOM, in[0], in[3], in[2], out[3]},
      {R_BORDER_LEFT | R_BORDER_TOP, out[0], out[1], in[0], in[1]},
      {R_BORDER_TOP | R_BORDER_RIGHT, in[2], out[1], out[2], in[1]},
      {R_BORDER_RIGHT | R_BORDER_BOTTOM, in[2], in[3], out[2], out[3]},
      {R_BORDER_BOTTOM | R_BORDER_LEFT, out[0], in[3], in[0], out[3]},
  };
  for (const Piece& p : pieces) {
    // A corner needs both of its sides in the mask. Pieces without width or height are skipped.
    if ((mask & p.sides) != p.sides || p.x1 <= p.x0 || p.y1 <= p.y0) continue;
    // Room is tested for each piece, so a restart can fall between two pieces but not within one.
    if (!beginShape(material, false, 4, 6)) return;
    const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    appendRect(float(p.x0), float(p.y0), float(p.x1 - p.x0), float(p.y1 - p.y0), st, color);
  }
}

void R_DrawViewBorder(GfxDrawContext c, const GfxPassView* view, uint32_t edgeMask, int32_t hMargin,
                      int32_t vMargin) {
  GfxSourceState* s = c.source;
  const int32_t wt = s->targetWidth, ht = s->targetHeight;
  uint16_t rw, rh;
  R_GetPassRenderSize(&rw, &rh);
  // Both sizes are needed: the render size is divided by below, and an empty target has no room
  // for a border.
  if (!rw || !rh || !wt || !ht) return;
  const int32_t vx = view->viewport[0], vy = view->viewport[1], vw = view->viewport[2], vh = view->viewport[3];
  // Edges are scaled, not widths, so two views that share an edge round it to the same target
  // pixel. An edge at 640 of 1280 falls at 960 on a 1920 wide target.
  const int32_t inner[4] = {vx * wt / rw, vy * ht / rh, (vx + vw) * wt / rw, (vy + vh) * ht / rh};
  // The margins are cut off at the target's bounds.
  const int32_t outer[4] = {std::max(inner[0] - hMargin, 0), std::max(inner[1] - vMargin, 0),
                            std::min(inner[2] + hMargin, wt), std::min(inner[3] + vMargin, ht)};
  uint32_t mask = 0;
  // A side is drawn only where the clamp left some margin: a view that starts at x 0 has outer and
  // inner both 0 and gets no left border.
  if ((edgeMask & R_BORDER_LEFT) && outer[0] < inner[0]) mask |= R_BORDER_LEFT;
  if ((edgeMask & R_BORDER_TOP) && outer[1] < inner[1]) mask |= R_BORDER_TOP;
  if ((edgeMask & R_BORDER_RIGHT) && outer[2] > inner[2]) mask |= R_BORDER_RIGHT;
  if ((edgeMask & R_BORDER_BOTTOM) && outer[3] > inner[3]) mask |= R_BORDER_BOTTOM;
  const Material* border = R_GetPrimMaterials().border;
  if (!mask || !border) return;
  int16_t savedViewport[4];
  std::memcpy(savedViewport, s->viewport, sizeof(savedViewport));
  const uint32_t savedStencil = s->depthStencilMode;
  // Finishes earlier shapes under the old view rectangle and stencil mode.
  R_EndBatchSurface();
  // The borders lie outside the view: they draw over the whole target.
  R_SetFullTargetViewRect(s);
  R_Set2DMode(s);
  s->depthStencilMode = BORDER_STENCIL_MODE;
  R_BatchBorderQuads(border, inner, outer, mask, R_COLOR_WHITE);
  // The borders must be drawn before the stencil mode and the view rectangle are put back, or they
  // would be drawn with the restored ones.
  R_EndBatchSurface();
  s->depthStencilMode = savedStencil;
  R_SetViewRect(s, savedViewport);
}

// ===========================================================================
// Text in 3D
// ===========================================================================

namespace {
bool isIconGlyph(uint32_t letter) {
  // Codes 7 to 13, 26 and 27 are left out of the ranges and are coloured like ordinary letters.
  return (letter >= 1 && letter <= 6) || (letter >= 14 && letter <= 25) || (letter >= 28 && letter <= 31);
}
}  // namespace

void R_DrawText3D(GfxDrawContext, const Font* font, const char* text, const float* origin, const float* axisX,
                  const float* axisY, uint32_t color) {
  if (!font || !text || !font->material) return;
  float pen[3];
  // The pen starts half a font pixel back along both axes; the axes are the 3D steps for one font
  // pixel, as the glyph sizes below are multiplied by them.
  for (int k = 0; k < 3; ++k) pen[k] = origin[k] - 0.5f * axisX[k] - 0.5f * axisY[k];
  // Begun once for the whole text, since R_BatchParallelogram begins no material of its own.
  R_BeginBatchSurface(font->material, R_TECHNIQUE_2D);
  for (const char* p = text; *p;) {
    int32_t length = 1;
    const uint32_t letter = R_DecodeUtf8Char(p, &length);
    // Steps at least one byte even if the decoder reports no length, so that the loop comes to an
    // end.
    p += length > 0 ? length : 1;
    const Glyph* g = R_GetCharacterGlyph(font, letter);
    // A letter without a glyph takes no space: the pen stays where it is.
    if (!g) continue;
    float corner[3], edgeA[3], edgeB[3];
    for (int k = 0; k < 3; ++k) {
      corner[k] = pen[k] + float(g->x0) * axisX[k] + float(g->y0) * axisY[k];
      edgeA[k] = float(g->pixelWidth) * axisX[k];
      edgeB[k] = float(g->pixelHeight) * axisY[k];
    }
    // Icons keep their own colours: the low 24 bits become white while the top byte stays, so
    // 0x80FF0000 turns into 0x80FFFFFF.
    const uint32_t glyphColor = isIconGlyph(letter) ? (color | 0x00FFFFFFu) : color;
    R_BatchParallelogram(corner, edgeA, edgeB, g->s0, g->t0, g->s1, g->t1, glyphColor);
    // The advance is along axisX only, so the text stays on one line whatever letters it holds.
    for (int k = 0; k < 3; ++k) pen[k] += float(g->dx) * axisX[k];
  }
  R_EndBatchSurface();
}
