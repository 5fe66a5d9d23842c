// Debug points, lines and polygon lists.
#include "renderer/back/draw/r_debug_prims.h"

#include <cmath>
#include <cstring>

#include "core/math/math_vector.h"
#include "core/print.h"
#include "renderer/back/draw/r_batch_services.h"
#include "renderer/back/draw/r_code_matrices.h"
#include "renderer/back/draw/r_prim2d.h"
#include "renderer/front/r_warnings.h"

namespace {

// Turns debug points and lines into coloured quads, and polygon lists into plain triangles, in the
// shared surface batch. 2D shapes are built in pixels; 3D ones are transformed to clip space here
// and widened there, so their size on the screen does not change with distance. Each call sets its
// view mode first, then makes room and appends, and ends the batch before it returns. The 3D
// points and lines use the debug camera held here when one is set, while polygon lists do not.
const GfxViewParms* g_debugView = nullptr;

GfxBatchSurface& batch() { return *R_GetBatchSurface(); }

// Must come before each append, because appendQuad writes with no room check of its own. A full
// batch is restarted, which empties it.
void begin(const Material* material, uint32_t vertices, uint32_t indices) {
  R_BeginBatchSurface(material, R_TECHNIQUE_2D);
  if (!R_BatchHasRoom(&batch(), vertices, indices)) R_RestartBatchSurface();
}

// One quad of four clip-space or pixel corners with a colour each.
void appendQuad(const float (*p)[4], const uint32_t* colors) {
  static constexpr float ST[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  GfxBatchSurface& b = batch();
  const uint32_t n = b.vertexCount;
  for (uint32_t k = 0; k < 4; ++k)
    b.vertices[n + k] = GfxBatchVertex{{p[k][0], p[k][1], p[k][2], p[k][3]}, colors[k], {ST[k][0], ST[k][1]},
                                       R_BATCH_NORMAL_2D};
  uint16_t* i = &b.indices[b.indexCount];
  // Two triangles, corners 3, 0, 2 and 2, 0, 1. With 8 vertices already in the batch the indices
  // are 11, 8, 10 and 10, 8, 9.
  i[0] = uint16_t(n + 3), i[1] = uint16_t(n), i[2] = uint16_t(n + 2);
  i[3] = uint16_t(n + 2), i[4] = uint16_t(n), i[5] = uint16_t(n + 1);
  b.vertexCount += 4;
  b.indexCount += 6;
}

// Row vector times the view-projection.
void toClip(const float* xyz, float* out) {
  // Reads the source state's current camera, so R_Setup3DDebugState has to run first. The point's
  // w is taken as 1, and the result is not yet divided by w.
  const Mat44& m = R_GetBatchDrawContext().source->viewParms.viewProjectionMatrix;
  for (int j = 0; j < 4; ++j) out[j] = xyz[0] * m[0][j] + xyz[1] * m[1][j] + xyz[2] * m[2][j] + m[3][j];
}

const Material* debug3DMaterial(bool depthTest) {
  const GfxPrimMaterials m = R_GetPrimMaterials();
  return depthTest ? m.debugDepth : m.debugOverlay;
}

}  // namespace

// Only the pointer is kept, so the view must stay alive. It is copied when the debug mode is
// entered; a change made while that mode is active waits for the next entry. Null means the
// current view's camera.
void R_SetDebugViewParms(const GfxViewParms* view) { g_debugView = view; }

void R_Setup3DDebugState() {
  GfxSourceState* s = R_GetBatchDrawContext().source;
  if (s->viewMode == R_VIEW_MODE_DEBUG_3D) return;
  // Surfaces already queued belong to the old camera and must be drawn before it is replaced.
  R_EndBatchSurface();
  // The debug view replaces the view record's camera for this drawing.
  const GfxViewInfo* view = s->viewInfo;
  if (g_debugView) {
    // The view record is out of the source state while R_Set3DMode runs, so the camera copied
    // below is the one in place. It is put back afterwards.
    s->viewInfo = nullptr;
    s->viewParms = *g_debugView;
  }
  R_SetCodeConstantZeroOne(s, CONST_SRC_CODE_TEXCOORD_CLAMP_0);
  s->viewMode = R_VIEW_MODE_NONE;
  R_Set3DMode(s);
  s->viewInfo = view;
  // Written last, so that the test at the top skips only a finished setup.
  s->viewMode = R_VIEW_MODE_DEBUG_3D;
  s->flags |= R_SOURCE_FLAG_VIEWPORT_DIRTY;
}

void R_DrawDebugPoints2D(uint32_t count, float size, const GfxDebugPoint2D* points) {
  const Material* material = R_GetPrimMaterials().debug2D;
  if (!material || !points || count == 0) return;
  R_Set2DMode(R_GetBatchDrawContext().source);
  // Half the size goes to each side: a point at (100, 50) with size 4 covers 98 to 102 by 48 to 52
  // pixels.
  const float h = 0.5f * size;
  for (uint32_t k = 0; k < count; ++k) {
    begin(material, 4, 6);
    const float x = points[k].xy[0], y = points[k].xy[1];
    const float p[4][4] = {{x - h, y - h, 0, 1}, {x + h, y - h, 0, 1}, {x + h, y + h, 0, 1}, {x - h, y + h, 0, 1}};
    const uint32_t c = points[k].color;
    const uint32_t colors[4] = {c, c, c, c};
    appendQuad(p, colors);
  }
  R_EndBatchSurface();
}

void R_DrawDebugPoints3D(uint32_t count, float size, const GfxDebugPoint3D* points, bool depthTest) {
  const Material* material = debug3DMaterial(depthTest);
  if (!material || !points || count == 0) return;
  R_Setup3DDebugState();
  const GfxSourceState* s = R_GetBatchDrawContext().source;
  // Guards the divisions below against a target with no size.
  if (!s->targetWidth || !s->targetHeight) return;
  // Clip space is 2 units wide, so size over width is already half the quad. For size 8 on a
  // 1280-pixel target that is 0.00625 to each side, or 0.0125 across, which is 8 pixels.
  const float sx = size / float(s->targetWidth), sy = size / float(s->targetHeight);
  for (uint32_t k = 0; k < count; ++k) {
    float c[4];
    toClip(points[k].xyz, c);
    // Multiplying by w cancels the later divide by w, which keeps the point the same size at any
    // depth.
    const float dx = sx * c[3], dy = sy * c[3];
    begin(material, 4, 6);
    // Starts at the larger y because clip space points up while pixels point down; the corners so
    // run in the same screen order as in 2D.
    const float p[4][4] = {{c[0] - dx, c[1] + dy, c[2], c[3]},
                           {c[0] + dx, c[1] + dy, c[2], c[3]},
                           {c[0] + dx, c[1] - dy, c[2], c[3]},
                           {c[0] - dx, c[1] - dy, c[2], c[3]}};
    const uint32_t col = points[k].color;
    const uint32_t colors[4] = {col, col, col, col};
    appendQuad(p, colors);
  }
  R_EndBatchSurface();
}

void R_DrawDebugLines2D(uint32_t count, float width, const GfxDebugLine2D* lines) {
  const Material* material = R_GetPrimMaterials().debug2D;
  if (!material || !lines || count == 0) return;
  R_Set2DMode(R_GetBatchDrawContext().source);
  for (uint32_t k = 0; k < count; ++k) {
    const GfxDebugLine2D& l = lines[k];
    // The line's direction turned a quarter. From (0, 0) to (10, 0) this normalizes to (0, 1), and
    // a width of 2 puts the edges at y = 1 and y = -1.
    float n[2] = {-(l.to[1] - l.from[1]), l.to[0] - l.from[0]};
    Vec2Normalize(n);
    const float ox = 0.5f * width * n[0], oy = 0.5f * width * n[1];
    const float p[4][4] = {{l.from[0] + ox, l.from[1] + oy, 0, 1},
                           {l.to[0] + ox, l.to[1] + oy, 0, 1},
                           {l.to[0] - ox, l.to[1] - oy, 0, 1},
                           {l.from[0] - ox, l.from[1] - oy, 0, 1}};
    // Corners 0 and 3 lie at the start and 1 and 2 at the end, so the colour blends along the line
    // and not across it.
    const uint32_t colors[4] = {l.colors[0], l.colors[1], l.colors[1], l.colors[0]};
    begin(material, 4, 6);
    appendQuad(p, colors);
  }
  R_EndBatchSurface();
}

void R_DrawDebugLines3D(uint32_t count, float width, const GfxDebugLine3D* lines, bool depthTest) {
  const Material* material = debug3DMaterial(depthTest);
  if (!material || !lines || count == 0) return;
  R_Setup3DDebugState();
  const GfxSourceState* s = R_GetBatchDrawContext().source;
  if (!s->targetWidth || !s->targetHeight) return;
  const float wx = width / float(s->targetWidth), wy = width / float(s->targetHeight);
  for (uint32_t k = 0; k < count; ++k) {
    const GfxDebugLine3D& l = lines[k];
    float a[4], b[4];
    toClip(l.from, a);
    toClip(l.to, b);
    // The direction on the screen (ends behind the eye keep their sign).
    const float aw = a[3] != 0.0f ? a[3] : 1.0f, bw = b[3] != 0.0f ? b[3] : 1.0f;
    float n[2] = {-(b[1] / bw - a[1] / aw), b[0] / bw - a[0] / aw};
    Vec2Normalize(n);
    // Each end's offset is scaled by its own w, so both ends have the same width after the divide.
    const float p[4][4] = {{a[0] + n[0] * wx * a[3], a[1] + n[1] * wy * a[3], a[2], a[3]},
                           {b[0] + n[0] * wx * b[3], b[1] + n[1] * wy * b[3], b[2], b[3]},
                           {b[0] - n[0] * wx * b[3], b[1] - n[1] * wy * b[3], b[2], b[3]},
                           {a[0] - n[0] * wx * a[3], a[1] - n[1] * wy * a[3], a[2], a[3]}};
    const uint32_t colors[4] = {l.colors[0], l.colors[1], l.colors[1], l.colors[0]};
    begin(material, 4, 6);
    appendQuad(p, colors);
  }
  R_EndBatchSurface();
}

bool R_DrawDebugPolys(const GfxDebugPolyList* list) {
  // Colours, normals and texture coordinates may be missing, and indices too when their count is
  // 0.
  if (!list || !list->material || !list->positions || (list->indexCount && !list->indices)) return false;
  // A restart only empties the batch: a list larger than the whole batch
  // would still be written past its arrays.
  if (list->vertexCount > R_BATCH_MAX_VERTICES || list->indexCount > R_BATCH_MAX_INDICES) {
    Com_PrintWarning(R_WARNING_CHANNEL,
                     "debug polygon list of %u vertices and %u indices is larger than the surface batch (%u, %u); "
                     "not drawn\n",
                     list->vertexCount, list->indexCount, R_BATCH_MAX_VERTICES, R_BATCH_MAX_INDICES);
    return false;
  }
  GfxSourceState* s = R_GetBatchDrawContext().source;
  // Uses the ordinary 3D mode, so the camera given to R_SetDebugViewParms plays no part here.
  if (list->mode2D)
    R_Set2DMode(s);
  else
    R_Set3DMode(s);
  R_BeginBatchSurface(list->material, list->techniqueType);
  if (!R_BatchHasRoom(&batch(), list->vertexCount, list->indexCount)) R_RestartBatchSurface();
  GfxBatchSurface& b = batch();
  const uint32_t first = b.vertexCount;
  for (uint32_t k = 0; k < list->indexCount; ++k) {
    // An index past the list's own vertices would read another list's.
    const uint32_t index = list->indices[k] < list->vertexCount ? list->indices[k] : 0;
    // List indices count from 0 and are moved past the vertices already in the batch. With 40
    // there and a list of 4, index 2 becomes 42, and a bad index 9 becomes 40.
    b.indices[b.indexCount + k] = uint16_t(first + index);
  }
  for (uint32_t k = 0; k < list->vertexCount; ++k) {
    const float* p = list->positions[k];
    const float* st = list->texCoords ? list->texCoords[k] : nullptr;
    const float* n = list->normals ? list->normals[k] : nullptr;
    // Missing arrays fall back to the normal (0, 0, 1), texture coordinates (0, 0) and white.
    R_WriteMeshVertex(&b.vertices[first + k], p[0], p[1], p[2], 1.0f, n ? n[0] : 0.0f, n ? n[1] : 0.0f,
                      n ? n[2] : 1.0f, st ? st[0] : 0.0f, st ? st[1] : 0.0f,
                      list->colors ? list->colors[k] : R_COLOR_WHITE);
  }
  // The counts move only after both loops, which still need the old ones as their starting points.
  b.vertexCount += list->vertexCount;
  b.indexCount += list->indexCount;
  R_EndBatchSurface();
  return true;
}
