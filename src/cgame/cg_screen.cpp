// Screen projection, turned pictures and quads, lines and the fade colour.
#include "cgame/cg_screen.h"

#include <cmath>

#include "cgame/cg_draw2d.h"
#include "cgame/cg_playerview.h"
#include "cgame/cg_snapshot.h"
#include "renderer/r_public.h"

namespace {

// Callers pass degrees while std::sin and std::cos take radians; 90 degrees becomes about 1.5708.
constexpr float DEG_TO_RAD = 0.017453292f;

// Queues the quad of four pixel corners with the material's current
// flipbook cell as its texture rectangle.
void queueQuad(const float (*verts)[2], const float* color, const Material* material) {
  float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  R_ApplyMaterialAtlasTexCoords(material, &rect[0], &rect[1], &rect[2], &rect[3]);
  R_AddCmdDrawQuadPicEx(verts, rect, color, material);
}

// Turns corner offsets in virtual units and takes them back to pixels, so
// that a turned picture keeps its shape where pixels are not square.
void turnCorners(const CgPlacementMetrics& m, float cx, float cy, const float (*virt)[2], float angle,
                 float (*out)[2]) {
  const float s = std::sin(angle * DEG_TO_RAD);
  const float c = std::cos(angle * DEG_TO_RAD);
  // Real pixels per virtual unit: a scale of 0.5 gives 2. A scale of 0 or less falls back to 1,
  // which keeps the division away from zero.
  const float toRealX = m.scaleToVirtual[0] > 0.0f ? 1.0f / m.scaleToVirtual[0] : 1.0f;
  const float toRealY = m.scaleToVirtual[1] > 0.0f ? 1.0f / m.scaleToVirtual[1] : 1.0f;
  for (int i = 0; i < 4; ++i) {
    // Screen y grows downwards, so a positive angle turns clockwise as seen: at 90 degrees the
    // offset (1, 0) becomes (0, 1), below the centre.
    const float x = virt[i][0] * c - virt[i][1] * s;
    const float y = virt[i][0] * s + virt[i][1] * c;
    // The centre is already in pixels; only the turned offset is scaled back.
    out[i][0] = cx + x * toRealX;
    out[i][1] = cy + y * toRealY;
  }
}

float fadeColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace

bool CG_WorldDirToScreen(int32_t localClientNum, const ScreenPlacement* placement, const float* viewDir, float* out) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  const CgPlacementMetrics m = CG_GetPlacementMetrics(placement);
  const float width = m.viewportSize[0];
  const float height = m.viewportSize[1];
  const float forward = viewDir[0];
  const float left = viewDir[1];
  const float up = viewDir[2];
  // Without a client state or a positive tangent the view counts as 90 degrees wide (tangent 1),
  // so the projection never divides by zero.
  const float tanX = cgs && cgs->refdef.tanHalfFovX > 0.0f ? cgs->refdef.tanHalfFovX : 1.0f;
  const float tanY = cgs && cgs->refdef.tanHalfFovY > 0.0f ? cgs->refdef.tanHalfFovY : 1.0f;
  // A direction exactly sideways (forward 0) cannot be divided by and is handled with those behind
  // the eye.
  if (forward > 0.0f) {
    // Left is positive while x grows to the right, hence the subtraction. With tanX 1, forward 1,
    // left 0.5 and a width of 1920, x is (1 - 0.5) * 960 = 480.
    out[0] = (1.0f - left / tanX / forward) * width * 0.5f;
    out[1] = (1.0f - up / tanY / forward) * height * 0.5f;
    return true;
  }
  // Behind the eye: placed on or beyond the border in the direction the
  // point lies, never at the centre where it would read as "ahead".
  if (left == 0.0f) {
    out[0] = width * 0.5f;
    // With a height of 1080, a point above lands at -1080 and one below or straight behind at
    // 2160.
    out[1] = up > 0.0f ? -height : 2.0f * height;
  } else if (up == 0.0f) {
    out[0] = left < 0.0f ? 2.0f * width : -width;
    out[1] = height * 0.5f;
  } else {
    // The smaller ratio takes one axis a full viewport size away from the centre, which is half a
    // viewport past the border, and keeps the direction. For 1920 x 1080 with left 1 and up 1 the
    // scale is 1080, giving (-120, -540).
    const float scale = std::fmin(std::fabs(height / up), std::fabs(width / left));
    out[0] = width * 0.5f - left * scale;
    out[1] = height * 0.5f - up * scale;
  }
  return false;
}

bool CG_WorldPosToScreenCentered(int32_t localClientNum, const float* world, float* out) {
  const ScreenPlacement* placement = CG_GetActivePlacement(localClientNum);
  const CgPlacementMetrics m = CG_GetPlacementMetrics(placement);
  float screen[2];
  const bool inFront = CG_WorldPosToScreen(localClientNum, placement, world, screen);
  // The centre is subtracted in pixels before scaling: pixel 1440 of 1920 at a scale of 1/3 gives
  // 160 units right of the centre.
  out[0] = (screen[0] - m.viewportSize[0] * 0.5f) * m.scaleToVirtual[0];
  out[1] = (screen[1] - m.viewportSize[1] * 0.5f) * m.scaleToVirtual[1];
  return inFront;
}

void CG_DrawRotatedPicPhysical(const ScreenPlacement* placement, float x, float y, float w, float h, float angle,
                               const float* color, const Material* material) {
  const CgPlacementMetrics m = CG_GetPlacementMetrics(placement);
  // Half sizes go to virtual units because turnCorners expects them there; at angle 0 its scaling
  // back cancels this one.
  const float hw = w * 0.5f * m.scaleToVirtual[0];
  const float hh = h * 0.5f * m.scaleToVirtual[1];
  const float corners[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
  float verts[4][2];
  turnCorners(m, x + w * 0.5f, y + h * 0.5f, corners, angle, verts);
  queueQuad(verts, color, material);
}

void CG_DrawRotatedPic(const ScreenPlacement* placement, float x, float y, float w, float h, int32_t horzAlign,
                       int32_t vertAlign, float angle, const float* color, const Material* material) {
  // CG_PlaceRect rewrites the rectangle in place, and the physical form then takes the result as
  // pixels.
  CG_PlaceRect(placement, &x, &y, &w, &h, horzAlign, vertAlign);
  CG_DrawRotatedPicPhysical(placement, x, y, w, h, angle, color, material);
}

void CG_DrawRotatedQuadPhysical(const ScreenPlacement* placement, float centerX, float centerY,
                                const float (*corners)[2], float angle, const float* color, const Material* material) {
  const CgPlacementMetrics m = CG_GetPlacementMetrics(placement);
  float virt[4][2];
  for (int i = 0; i < 4; ++i) {
    // These are offsets from the centre, not positions, so they are scaled without any origin.
    virt[i][0] = corners[i][0] * m.scaleToVirtual[0];
    virt[i][1] = corners[i][1] * m.scaleToVirtual[1];
  }
  float verts[4][2];
  turnCorners(m, centerX, centerY, virt, angle, verts);
  queueQuad(verts, color, material);
}

void CG_DrawQuadRect(const ScreenPlacement* placement, float x, float y, float w, float h, int32_t horzAlign,
                     int32_t vertAlign, const float* color, const Material* material) {
  CG_PlaceRect(placement, &x, &y, &w, &h, horzAlign, vertAlign);
  const float verts[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  queueQuad(verts, color, material);
}

void CG_DrawLine(const ScreenPlacement* placement, float x0, float y0, float x1, float y1, float thickness,
                 int32_t horzAlign, int32_t vertAlign, const float* color, const Material* material) {
  float w0 = 0.0f, h0 = 0.0f, w1 = 0.0f, h1 = 0.0f;
  // Each end is placed as a rectangle without size. The thickness does not go through the
  // placement, so it widens the placed line as given.
  CG_PlaceRect(placement, &x0, &y0, &w0, &h0, horzAlign, vertAlign);
  CG_PlaceRect(placement, &x1, &y1, &w1, &h1, horzAlign, vertAlign);
  const float dx = x1 - x0;
  const float dy = y1 - y0;
  const float length = std::sqrt(dx * dx + dy * dy);
  // A zero-length line has no direction to widen across.
  if (!(length > 0.0f)) return;
  const float half = thickness * 0.5f;
  // (-dy, dx) / length is the unit vector across the line. A line from (0, 0) to (10, 0) with
  // thickness 4 gets the normal (0, 2) and corners at y 2 and -2.
  const float nx = -dy / length * half;
  const float ny = dx / length * half;
  const float verts[4][2] = {{x0 + nx, y0 + ny}, {x1 + nx, y1 + ny}, {x1 - nx, y1 - ny}, {x0 - nx, y0 - ny}};
  queueQuad(verts, color, material);
}

const float* CG_FadeColor(int32_t now, int32_t startTime, int32_t totalTime, int32_t fadeTime) {
  if (startTime == 0) return nullptr;
  // The 64-bit difference cannot overflow. A start still ahead of now gives a negative elapsed
  // time and thus more time left than totalTime.
  const int64_t elapsed = int64_t(now) - startTime;
  if (elapsed >= totalTime) return nullptr;
  const int64_t left = int64_t(totalTime) - elapsed;
  fadeColor[0] = fadeColor[1] = fadeColor[2] = 1.0f;
  // With totalTime 3000 and fadeTime 500, at 2750 ms 250 are left and alpha is 0.5. A fadeTime of
  // 0 keeps alpha at 1 until the end and avoids the division.
  fadeColor[3] = fadeTime > 0 && left < fadeTime ? float(left) / float(fadeTime) : 1.0f;
  return fadeColor;
}
