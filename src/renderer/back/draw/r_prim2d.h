// 2D primitive builders and full-screen passes over the backend surface
// batch. Every quad builder follows one protocol: (resident builders) a
// material still waiting for streamed images draws nothing; the material
// becomes current with the 2D technique; a batch without room for the
// shape is drawn first; the vertices and indices are appended.
//
// A rectangle (x, y, w, h) has the corners c0 (x, y), c1 (x + w, y),
// c2 (x + w, y + h), c3 (x, y + h); its two triangles are (c3, c0, c2) and
// (c2, c0, c1). Colours are packed RGBA, red in the lowest byte.
//
// The full-screen and viewport passes draw the open batch first, then
// their quad, then the batch again, so that the pass is complete when they
// return. Render thread only, inside the frame's hold of the immediate
// context.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_batch.h"

struct Font;
struct GfxImage;

inline constexpr uint32_t R_COLOR_WHITE = 0xFFFFFFFFu;

// The built-in materials the builders draw with; found in the built-in
// table when first needed, unless a caller installed its own.
struct GfxPrimMaterials {
  const Material* border;       // view borders
  const Material* stretch;      // copies of a target (input: the feedback code texture)
  const Material* debug2D;      // 2D debug points and lines
  const Material* debugDepth;   // 3D debug points and lines, depth-tested
  const Material* debugOverlay; // 3D debug points and lines over everything
};
void R_SetPrimMaterials(const GfxPrimMaterials* materials);  // null: the built-in ones
GfxPrimMaterials R_GetPrimMaterials();

// ---- quad and shape builders ----

void R_BatchStretchPic(const Material* material, float x, float y, float w, float h, float tx0, float ty0, float tx1,
                       float ty1, uint32_t color);
// No resident check; texture (tx0, ty0), (tx0, ty1), (tx1, ty1), (tx1, ty0).
void R_BatchStretchPicTransposed(const Material* material, float x, float y, float w, float h, float tx0, float ty0,
                                 float tx1, float ty1, uint32_t color);
struct GfxStretchPicRecord {
  const Material* material;
  float corners[4][2];  // drawn in this order, texture (0, 0), (1, 0), (1, 1), (0, 1)
  uint32_t color;
};
void R_BatchStretchPicRecord(const GfxStretchPicRecord* record);
// One triangle (x, y), (x + 2w, y), (x, y + 2h) with texture (tx0, ty0),
// (2 tx1, ty0), (tx0, 2 ty1): it covers the rectangle with one primitive.
void R_BatchCoverTriangle(const Material* material, float x, float y, float w, float h, float tx0, float ty0,
                          float tx1, float ty1, uint32_t color);
// With the current material: origin, origin + A, origin + A + B, origin + B.
void R_BatchParallelogram(const float* origin, const float* edgeA, const float* edgeB, float tx0, float ty0, float tx1,
                          float ty1, uint32_t color);
// Text glyphs: dl and dr move the left and right edges down, dx slants the
// top edge, sn and cs turn the quad (the 2D pixel aspect applied).
void R_BatchGlyphQuad(const Material* material, float x, float y, float w, float h, float dl, float dr, float dx,
                      float tx0, float ty0, float tx1, float ty1, float sn, float cs, uint32_t color);
// As R_BatchGlyphQuad without the pixel aspect, at depth z.
void R_BatchGlyphQuadDepth(const Material* material, float x, float y, float w, float h, float dl, float dr, float dx,
                           float tx0, float ty0, float tx1, float ty1, float sn, float cs, uint32_t color, float z);
// The glyph quad of both builders above, written straight into the batch:
// the caller has made its material current and the room for 4 vertices and
// 6 indices. Text lays out thousands of glyphs a frame and writes them
// through this without a call per quad; the turned edges of a glyph's size
// are worked out once for all the quads (shadow, outline, glow) it draws.
struct GfxGlyphTurn {
  float wc, ws;  // the top edge: w cs, w sn p
  float hs, hc;  // the left edge: h sn / p, h cs
};
inline GfxGlyphTurn R_GlyphTurn(float w, float h, float sn, float cs, float p) {
  return {w * cs, w * sn * p, h * sn / p, h * cs};
}
inline void R_AppendGlyphQuad(GfxBatchSurface* b, float x, float y, const GfxGlyphTurn& k, float dl, float dr,
                              float dx, float tx0, float ty0, float tx1, float ty1, uint32_t color, float z) {
  const float right = y + dr + k.ws;
  const uint32_t n = b->vertexCount;
  GfxBatchVertex* v = b->vertices + n;
  v[0] = GfxBatchVertex{{x + dx, y + dl, z, 1.0f}, color, {tx0, ty0}, R_BATCH_NORMAL_2D};
  v[1] = GfxBatchVertex{{x + dx + k.wc, right, z, 1.0f}, color, {tx1, ty0}, R_BATCH_NORMAL_2D};
  v[2] = GfxBatchVertex{{x + k.wc - k.hs, right + k.hc, z, 1.0f}, color, {tx1, ty1}, R_BATCH_NORMAL_2D};
  v[3] = GfxBatchVertex{{x - k.hs, y + dl + k.hc, z, 1.0f}, color, {tx0, ty1}, R_BATCH_NORMAL_2D};
  uint16_t* i = b->indices + b->indexCount;
  i[0] = uint16_t(n + 3), i[1] = uint16_t(n), i[2] = uint16_t(n + 2);
  i[3] = uint16_t(n + 2), i[4] = uint16_t(n), i[5] = uint16_t(n + 1);
  b->vertexCount = n + 4;
  b->indexCount += 6;
}
// With the current material: the rectangle's corners through the matrix
// (row vectors, z 0, w 1).
void R_BatchGlyphQuadTransformed(float x, float y, float w, float h, float tx0, float ty0, float tx1, float ty1,
                                 uint32_t color, const float (*matrix)[4]);
// Six faces with corners at +-1, white; inside: every face wound the other
// way (seen from within).
void R_BatchUnitCube(const Material* material, bool inside);
// A rectangle appended without the begin and the room test.
void R_WriteQuad(float x, float y, float w, float h, float tx0, float ty0, float tx1, float ty1, uint32_t color);

// ---- full-screen and viewport passes ----

// A view's viewport in render pixels (x, y, w, h).
struct GfxPassView {
  int16_t viewport[4];
};
// The render size views are measured in (the scene target's size).
void R_GetPassRenderSize(uint16_t* width, uint16_t* height);
// The texture scale-offset constant back to (0, 0, 1, 1) (its version
// raised only when it changes).
void R_ResetTextureScaleOffset(GfxSourceState* source);

void R_DrawFullTargetQuad(const Material* material, uint32_t color);
void R_DrawFullScreenPass(const Material* material);
void R_DrawFullScreenPassColour(const Material* material, uint32_t color);
// For vertex shaders that take clip space: the quad (-1, -1, 2, 2).
void R_DrawClipQuad(const Material* material, float tx0, float ty0, float tx1, float ty1, uint32_t color);
void R_DrawClipPass(const Material* material);
void R_DrawFullScreenPicture(const Material* material, float x, float y, float w, float h, float tx0, float ty0,
                             float tx1, float ty1);
void R_GetViewportTexRect(const GfxPassView* view, float* tx0, float* ty0, float* tx1, float* ty1);
void R_DrawViewportPass(const Material* material, const GfxPassView* view);
void R_DrawViewportClipPass(const Material* material, const GfxPassView* view);
// The whole target when its size is the view's, else the view's part.
void R_DrawViewPass(const Material* material, const GfxPassView* view);
void R_DrawViewClipPass(const Material* material, const GfxPassView* view);
// A source rectangle (x, y, w, h) of the bound input, divided by the bound
// target's size (inTarget) or the render size. inTarget: drawn at (0, 0)
// with size (w, h), one cover triangle when that is the whole target;
// else at the rectangle scaled from render to target pixels. keepOrigin
// scales the texture rectangle about its first corner, else every
// coordinate by its scale.
void R_DrawTargetRect(const Material* material, uint32_t color, float texScaleX, float texScaleY, const int16_t* rect,
                      bool inTarget, bool keepOrigin);
void R_DrawTargetRectWhite(const Material* material, const int16_t* rect, bool inTarget);
// Code textures a quad draws with in place of the command state's.
struct GfxCodeTextureOverride {
  uint32_t count;
  struct {
    uint32_t id;  // TEXTURE_SRC_CODE_
    GfxImage* image;
    uint8_t sampler;
  } entries[4];
};
// One quad with the override applied; afterwards the command state has no
// view mode and its viewport is marked changed.
void R_DrawQuadWithState(const Material* material, uint32_t color, const GfxCodeTextureOverride* override, float x0,
                         float y0, float x1, float y1, float tx0, float ty0, float tx1, float ty1);

// The separable blur of a target through a ping-pong target over a
// rectangle; the blur code installs it (none: the copy stays unblurred).
// Blurs target into pingPong over rect; true when pingPong holds the result.
using GfxUiBlurFunction = bool (*)(GfxDrawContext context, uint32_t target, uint32_t pingPong, float radius,
                                   const int16_t* rect);
void R_SetUiBlurFunction(GfxUiBlurFunction blur);
// With r_uiBlurDstMode 2 or 3 and r_blurdstGaussianBlurRadius above 0: the
// source target copied and blurred, then drawn back over (0, 0, w, h).
void R_DrawUiBlur(const int16_t* rect, float width, float height, uint32_t sourceTarget);

// Edge mask bits of view borders.
inline constexpr uint32_t R_BORDER_LEFT = 1;
inline constexpr uint32_t R_BORDER_TOP = 2;
inline constexpr uint32_t R_BORDER_RIGHT = 4;
inline constexpr uint32_t R_BORDER_BOTTOM = 8;
// The quads between an inner and an outer rectangle (x0, y0, x1, y1) on
// the selected sides, with the corners where two selected sides meet.
void R_BatchBorderQuads(const Material* material, const int32_t* inner, const int32_t* outer, uint32_t mask,
                        uint32_t color);
// Borders around the view's rectangle, widened by the margins within the
// bound target.
void R_DrawViewBorder(GfxDrawContext context, const GfxPassView* view, uint32_t edgeMask, int32_t horizontalMargin,
                      int32_t verticalMargin);

// A string as parallelograms in 3D: the pen starts at
// origin - X / 2 - Y / 2 and moves by each glyph's advance along X.
void R_DrawText3D(GfxDrawContext context, const Font* font, const char* text, const float* origin,
                  const float* axisX, const float* axisY, uint32_t color);
