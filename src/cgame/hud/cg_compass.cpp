// The compass and the full map: the level's map record, dvars, geometry,
// fade, and the owner-drawn frame, map, player arrow, rose, grid rulers,
// grid readouts and location selector.
#include "cgame/hud/cg_compass.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cgame/cg_draw2d.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_motiontracker.h"
#include "cgame/cg_public.h"
#include "cgame/cg_screen.h"
#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_compass_objectives.h"
#include "cgame/hud/cg_ownerdraw_local.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/math/math_angles.h"
#include "renderer/device/r_2d.h"
#include "renderer/device/r_font.h"
#include "renderer/r_public.h"

// Draws the compass and the full map, which share their drawing code and differ by a layout
// argument. The level's north and map strings are parsed into a record per local client; a typical
// draw then takes the fade, works out the item's rectangle, projects a world position or the map
// texture through that record and sends the picture to the 2D drawing code. North has to be parsed
// before the map, because the map's size is measured along it. The fade follows from a stamp in
// the menu state, so the draws keep no state of their own.
CgCompassDvars cg_compassDvars;

namespace {

constexpr int32_t HUD_MATERIAL_FLAGS = 7;
constexpr float DEG_TO_RAD = 0.017453292f;
constexpr int32_t FADE_OUT_MS = 700;
constexpr int32_t READOUT_MAX_CHARS = 10;
constexpr const char* ZERO_SIZE = "Compass ownerdraw had width or height of 0";

CgCompassMap g_maps[CG_MAX_LOCAL_CLIENTS];

// The fallback serves while the dvar pointer is null. Those given for the compass dvars repeat the
// defaults registered below, so both places have to change together.
float valueOf(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
bool onOf(const dvar* d, bool fallback) { return d ? d->current.enabled : fallback; }

float compassSize() { return valueOf(cg_compassDvars.compassSize, 1.0f); }
float maxRange() { return valueOf(cg_compassDvars.compassMaxRange, 3500.0f); }
bool rotates() { return onOf(cg_compassDvars.compassRotation, true); }
// The first two numbers are the readout at the world origin, the third is the world units in one
// grid cell.
void gridOf(float* out) {
  const dvar* d = cg_compassDvars.compassCoords;
  out[0] = d ? d->current.vector[0] : 740.0f;
  out[1] = d ? d->current.vector[1] : 3590.0f;
  out[2] = d ? d->current.vector[2] : 400.0f;
}

// An index without a record gets a neutral one, with north along +x and a size of 1000 by 1000, so
// that the divisions by width and height stay defined.
const CgCompassMap& mapOf(int32_t lc) {
  static const CgCompassMap none{0.0f, {1.0f, 0.0f}, nullptr, {0.0f, 0.0f}, 1000.0f, 1000.0f};
  const CgCompassMap* m = CG_GetCompassMap(lc);
  return m ? *m : none;
}
const ClientGameState* cgsOf(int32_t lc) { return CG_GetClientGameState(lc); }
float viewYaw(int32_t lc) {
  const ClientGameState* cgs = cgsOf(lc);
  return cgs ? cgs->viewAngles[1] : 0.0f;
}
const float* viewOrigin(int32_t lc) {
  static const float zero[3] = {};
  const ClientGameState* cgs = cgsOf(lc);
  return cgs ? cgs->refdef.origin : zero;
}

// An angle in degrees brought into [-180, 180).
float normalise180(float angle) { return angle - 360.0f * std::floor((angle + 180.0f) / 360.0f); }

// The item's rectangle record and the parent origin the menus added to it.
struct ItemGeometry {
  CgOwnerDrawRectDef item;
  float parent[2];
};
ItemGeometry geometryOf(const CgOwnerDrawArgs& a) {
  ItemGeometry g{a.rect, {0.0f, 0.0f}};
  // a.rect already includes the menu's offset, so the difference from the item's own rectangle is
  // the parent origin: 130 against 30 gives 100. Without an item rectangle the drawn one serves,
  // with a parent origin of 0.
  if (a.itemRect) {
    g.item = *a.itemRect;
    g.item.horzAlign = a.rect.horzAlign;
    g.item.vertAlign = a.rect.vertAlign;
    g.parent[0] = a.rect.x - a.itemRect->x;
    g.parent[1] = a.rect.y - a.itemRect->y;
  }
  return g;
}
CgCompassRect dimensionsOf(const CgOwnerDrawArgs& a, int32_t layout) {
  const ItemGeometry g = geometryOf(a);
  return CG_CompassCalcDimensions(layout, mapOf(a.localClientNum), g.parent, g.item);
}

void colorWithAlpha(const float* in, float alpha, float* out) {
  out[0] = in[0];
  out[1] = in[1];
  out[2] = in[2];
  out[3] = alpha;
}

const Material* hudMaterial(const char* name) { return R_RegisterMaterial(name, HUD_MATERIAL_FLAGS); }
const Material* orDefault(const Material* m) { return m ? m : hudMaterial("$default"); }

// The rotated-texture quad over a rectangle: texture centre, half extents
// and turn; through the projection quad when there is one.
void drawTurnedTexture(const CgOwnerDrawArgs& a, const CgCompassRect& r, const float* centre, const float* half,
                       float angle, const float* color, const Material* m, const float* quad) {
  CG_CompassDrawQuadTexture(a, r, r, centre, half, angle, color, m, quad);
}

// Text with its baseline at virtual (x, y), at a scale of the font's own
// size, turned by angle degrees.
void drawScaledText(const CgOwnerDrawArgs& a, const char* text, float x, float y, float scale, float angle,
                    const float* color) {
  if (!a.font || !text[0]) return;
  const ScreenPlacement* placement = CG_GetActivePlacement(a.localClientNum);
  float w = 0.0f, h = 0.0f;
  CG_PlaceRect(placement, &x, &y, &w, &h, a.rect.horzAlign, a.rect.vertAlign);
  // The vertical factor is used for both axes, so the letters keep their shape on a stretched
  // screen.
  const float real = scale * CG_GetPlacementMetrics(placement).scaleToReal[1];
  R_AddCmdDrawText(text, READOUT_MAX_CHARS, a.font, x, y, real, real, angle, color, a.textStyle);
}
// Measures with the same character limit as drawScaledText and stays in virtual units, so the
// result can be added to an item's x or y.
float scaledWidth(const CgOwnerDrawArgs& a, const char* text, float scale) {
  return a.font ? float(R_TextWidth(text, READOUT_MAX_CHARS, a.font)) * scale : 0.0f;
}
float fontHeight(const CgOwnerDrawArgs& a) { return a.font && a.font->pixelHeight > 0 ? float(a.font->pixelHeight) : 0.0f; }

}  // namespace

CgCompassRect CG_CompassItemDimensions(const CgOwnerDrawArgs& a, int32_t layout) { return dimensionsOf(a, layout); }
const float* CG_CompassViewOrigin(int32_t lc) { return viewOrigin(lc); }
float CG_CompassViewYaw(int32_t lc) { return viewYaw(lc); }
const Material* CG_CompassMaterial(const char* name) { return orDefault(hudMaterial(name)); }

// ---- the level's compass map -------------------------------------------------------

const CgCompassMap* CG_GetCompassMap(int32_t lc) {
  return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS ? &g_maps[lc] : nullptr;
}

void CG_ParseCompassNorth(int32_t lc) {
  if (lc < 0 || lc >= CG_MAX_LOCAL_CLIENTS) return;
  CgCompassMap& m = g_maps[lc];
  const char* text = CG_GetConfigString(CG_CS_COMPASS_NORTH);
  m.northYaw = text ? float(std::atof(text)) : 0.0f;
  m.north[0] = std::cos(m.northYaw * DEG_TO_RAD);
  m.north[1] = std::sin(m.northYaw * DEG_TO_RAD);
  CG_ParseCompassMap(lc);
}

void CG_ParseCompassMap(int32_t lc) {
  if (lc < 0 || lc >= CG_MAX_LOCAL_CLIENTS) return;
  CgCompassMap& m = g_maps[lc];
  const char* p = CG_GetConfigString(CG_CS_COMPASS_MAP);
  if (!p) p = "";
  // The material's name, then x0 y0 x1 y1; a missing number reads as 0.
  char name[64] = "";
  float v[4] = {};
  for (int32_t token = 0; token < 5; ++token) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
    const size_t length = size_t(p - start);
    if (token == 0) {
      // A name of 64 characters or more is dropped whole rather than cut, which leaves no
      // material; the map is then drawn with the default one.
      if (length < sizeof(name)) {
        std::memcpy(name, start, length);
        name[length] = '\0';
      }
    } else if (length > 0) {
      char number[32];
      const size_t n = std::min(length, sizeof(number) - 1);
      std::memcpy(number, start, n);
      number[n] = '\0';
      v[token - 1] = float(std::atof(number));
    }
  }
  m.material = name[0] ? hudMaterial(name) : nullptr;
  m.origin[0] = v[0];
  m.origin[1] = v[1];
  const float dx = v[2] - v[0], dy = v[3] - v[1];
  const float c = m.north[0], s = m.north[1];
  // The corner offset is projected on east (s, -c) and on south (-c, -s). With north at yaw 0,
  // corners (1000, 500) and (-1000, -500) give dx = -2000 and dy = -1000, hence a width of 1000
  // and a height of 2000. Both are positive when the first corner is the north-west one.
  m.width = dx * s - dy * c;
  m.height = -(dy * s + dx * c);
  // Zero would break the divisions in the projections, so coinciding or missing corners get a size
  // of 1000.
  if (m.width == 0.0f) m.width = 1000.0f;
  if (m.height == 0.0f) m.height = 1000.0f;
}

// ---- dvars --------------------------------------------------------------------------

void CG_RegisterCompassDvars() {
  constexpr float BIG = FLT_MAX;
  CgCompassDvars& d = cg_compassDvars;
  d.compass = Dvar_RegisterBool("compass", true, 64);
  d.compassSize = Dvar_RegisterFloat("compassSize", 1.0f, 0.0f, BIG, 1);
  d.compassMinRange = Dvar_RegisterFloat("compassMinRange", 0.0001f, 0.0001f, BIG, 0);
  d.compassMinRadius = Dvar_RegisterFloat("compassMinRadius", 0.0001f, 0.0001f, BIG, 0);
  CG_RegisterCompassMaxRange();
  d.compassSoundPingFadeTime = Dvar_RegisterFloat("compassSoundPingFadeTime", 2.0f, 0.01f, 10.0f, 4);
  d.compassClampIcons = Dvar_RegisterBool("compassClampIcons", true, 4);
  d.compassFriendlyWidth = Dvar_RegisterFloat("compassFriendlyWidth", 18.75f, 0.0f, BIG, 0);
  d.compassFriendlyHeight = Dvar_RegisterFloat("compassFriendlyHeight", 18.75f, 0.0f, BIG, 0);
  d.compassPlayerWidth = Dvar_RegisterFloat("compassPlayerWidth", 18.75f, 0.0f, BIG, 0);
  d.compassPlayerHeight = Dvar_RegisterFloat("compassPlayerHeight", 18.75f, 0.0f, BIG, 0);
  d.compassCoords = Dvar_RegisterVec3("compassCoords", 740.0f, 3590.0f, 400.0f, 0.0f, BIG, 0);
  d.compassECoordCutoff = Dvar_RegisterFloat("compassECoordCutoff", 37.0f, 0.0f, BIG, 0);
  d.compassRotation = Dvar_RegisterBool("compassRotation", true, 0);
  d.compassTickertapeStretch = Dvar_RegisterFloat("compassTickertapeStretch", 0.85f, 0.01f, 1.0f, 68);
  d.compassRadarPingFadeTime = Dvar_RegisterFloat("compassRadarPingFadeTime", 4.0f, 0.01f, 60.0f, 4);
  d.compassRadarLineThickness = Dvar_RegisterFloat("compassRadarLineThickness", 0.4f, 0.01f, 10.0f, 4);
  d.cg_hudMapRadarLineThickness = Dvar_RegisterFloat("cg_hudMapRadarLineThickness", 0.15f, 0.01f, 10.0f, 4);
  d.cg_hudMapFriendlyWidth = Dvar_RegisterFloat("cg_hudMapFriendlyWidth", 15.0f, 0.0f, BIG, 0);
  d.cg_hudMapFriendlyHeight = Dvar_RegisterFloat("cg_hudMapFriendlyHeight", 15.0f, 0.0f, BIG, 0);
  d.cg_hudMapPlayerWidth = Dvar_RegisterFloat("cg_hudMapPlayerWidth", 20.0f, 0.0f, BIG, 0);
  d.cg_hudMapPlayerHeight = Dvar_RegisterFloat("cg_hudMapPlayerHeight", 20.0f, 0.0f, BIG, 0);
  d.cg_hudMapBorderWidth = Dvar_RegisterFloat("cg_hudMapBorderWidth", 2.0f, 0.0f, BIG, 0);
  d.compassHideVehicles = Dvar_RegisterBool("compassHideVehicles", false, 68);
  d.compassHideSansObjectivePointer = Dvar_RegisterBool("compassHideSansObjectivePointer", false, 68);
  CG_RegisterCompassObjectiveDvars();
  CG_RegisterMotionTrackerDvars();
}

void CG_RegisterCompassMaxRange() {
  cg_compassDvars.compassMaxRange = Dvar_RegisterFloat("compassMaxRange", 3500.0f, 0.0001f, FLT_MAX, 68);
}

// ---- geometry -----------------------------------------------------------------------

CgCompassRect CG_CompassCalcDimensions(int32_t layout, const CgCompassMap& map, const float* parentOrigin,
                                       const CgOwnerDrawRectDef& item) {
  // The compass layout scales the item by compassSize and leaves out the parent origin; it neither
  // fits the map's shape nor takes off a border.
  if (layout == CG_COMPASS_LAYOUT_COMPASS) {
    const float size = compassSize();
    CgCompassRect r{item.x, item.y, item.w * size, item.h * size};
    if (!(r.w > 0.0f) || !(r.h > 0.0f)) Com_Error(ERR_FATAL, "%s", ZERO_SIZE);
    return r;
  }
  if (!(item.w > 0.0f) || !(item.h > 0.0f)) Com_Error(ERR_FATAL, "%s", ZERO_SIZE);
  CgCompassRect r{item.x + parentOrigin[0], item.y + parentOrigin[1], item.w, item.h};
  const float mapAspect = map.width / map.height;
  const float rectAspect = r.w / r.h;
  // The rectangle shrinks on one axis to the map's shape and is centred on that axis. A 1000 by
  // 2000 map has aspect 0.5; in a 200 by 200 item it becomes 100 wide with x moved by 50.
  if (mapAspect > rectAspect) {
    const float h = rectAspect / mapAspect * r.h;
    r.y += (r.h - h) * 0.5f;
    r.h = h;
  } else {
    const float w = mapAspect / rectAspect * r.w;
    r.x += (r.w - w) * 0.5f;
    r.w = w;
  }
  // The border is at most a quarter of each side, so at least half of each is left. In the example
  // a border of 2 leaves 96 by 196.
  const float b = std::min({valueOf(cg_compassDvars.cg_hudMapBorderWidth, 2.0f), r.w * 0.25f, r.h * 0.25f});
  r.x += b;
  r.y += b;
  r.w -= 2.0f * b;
  r.h -= 2.0f * b;
  return r;
}

// The result is an offset from the rectangle's centre with y growing downwards. clamped and
// unclamped may each be null. The return value tells whether clamping moved the point.
bool CG_WorldPosToCompass(int32_t layout, const CgCompassMap& map, const CgCompassRect& rect, const float* up,
                          const float* centre, const float* world, float* clamped, float* unclamped) {
  float x, y;
  if (layout == CG_COMPASS_LAYOUT_COMPASS) {
    const float dx = world[0] - centre[0], dy = world[1] - centre[1];
    // On the compass the range spans the rectangle's height. With a height of 100 and a range of
    // 3500, a point 350 units ahead along up gives x = 0 and y = -10.
    const float scale = rect.h / maxRange();
    x = (up[1] * dx - up[0] * dy) * scale;
    y = -(up[1] * dy + up[0] * dx) * scale;
  } else {
    // The full map ignores centre and up. The offset is the point's share of the map's width and
    // height, counted from the first corner, less one half: a quarter of the width in a rectangle
    // 200 wide gives x = -50.
    const float ex = world[0] - map.origin[0], ey = world[1] - map.origin[1];
    const float nx = map.north[0], ny = map.north[1];
    x = ((ny * ex - nx * ey) / map.width - 0.5f) * rect.w;
    y = ((-ny * ey - nx * ex) / map.height - 0.5f) * rect.h;
  }
  if (unclamped) {
    unclamped[0] = x;
    unclamped[1] = y;
  }
  if (!clamped || rect.w < 0.0f || rect.h < 0.0f) {
    if (clamped) {
      clamped[0] = x;
      clamped[1] = y;
    }
    return false;
  }
  bool moved = false;
  const float halfW = rect.w * 0.5f, halfH = rect.h * 0.5f;
  if (std::fabs(x) > halfW) {
    // Both coordinates shrink by the same factor, so the point slides to the edge along its line
    // to the centre and keeps its direction. In a 100 by 100 rectangle (100, 40) becomes (50, 20).
    const float k = halfW / std::fabs(x);
    x *= k;
    y *= k;
    moved = true;
  }
  // y is tested after x has been fitted; this second shrink brings x closer to the centre, so the
  // first fit still holds.
  if (std::fabs(y) > halfH) {
    const float k = halfH / std::fabs(y);
    x *= k;
    y *= k;
    moved = true;
  }
  clamped[0] = x;
  clamped[1] = y;
  return moved;
}

void CG_CompassUpYawVector(int32_t lc, float* out) {
  if (rotates()) {
    YawVectors2D(viewYaw(lc), out, nullptr);
    return;
  }
  const CgCompassMap& m = mapOf(lc);
  out[0] = m.north[0];
  out[1] = m.north[1];
}

void CG_CompassProjectPoint(float* x, float* y, const CgCompassRect& rect, const float* quad) {
  const float u = (*x - rect.x) / rect.w;
  const float v = (*y - rect.y) / rect.h;
  float p[4];
  for (int32_t i = 0; i < 4; ++i) {
    const float c0 = quad[i], c1 = quad[4 + i], c2 = quad[8 + i], c3 = quad[12 + i];
    // Bilinear mix of the four corners in the order top-left, top-right, bottom-right,
    // bottom-left: u = v = 1 leaves c2 alone. Each corner is homogeneous, and the division by the
    // mixed fourth part comes last to keep the perspective.
    p[i] = c0 + (c1 - c0) * u + (c3 - c0) * v + (c0 - c1 + c2 - c3) * u * v;
  }
  *x = p[0] / p[3];
  *y = p[1] / p[3];
}

// corners is the shape to draw, item the rectangle whose corners the projection quad describes, so
// a part of the item can be drawn in its place. The texture coordinates run from 0 to 1 over the
// shape, and centre, half and angle choose the section of the texture shown.
void CG_CompassDrawQuadTexture(const CgOwnerDrawArgs& a, const CgCompassRect& corners, const CgCompassRect& item,
                               const float* centre, const float* half, float angle, const float* color,
                               const Material* m, const float* quad) {
  CgQuadCorners c{};
  const float xs[4] = {corners.x, corners.x + corners.w, corners.x + corners.w, corners.x};
  const float ys[4] = {corners.y, corners.y, corners.y + corners.h, corners.y + corners.h};
  const float ss[4] = {0.0f, 1.0f, 1.0f, 0.0f};
  const float ts[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  for (int32_t i = 0; i < 4; ++i) {
    float x = xs[i], y = ys[i];
    if (quad) CG_CompassProjectPoint(&x, &y, item, quad);
    c.v[i][0] = x;
    c.v[i][1] = y;
    c.v[i][2] = ss[i];
    c.v[i][3] = ts[i];
  }
  const float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  CG_DrawQuadPic(CG_GetActivePlacement(a.localClientNum), c, a.rect.horzAlign, a.rect.vertAlign, centre, half, rect,
                 angle, color, m);
}

// ---- fade and selection ---------------------------------------------------------------

int32_t CG_GetCompassShownTime(int32_t lc) {
  const CgMenuState* menus = CG_GetMenuState(lc);
  return menus ? menus->noticeStamps[CG_HUD_COMPASS] : 0;
}

float CG_FadeCompass(int32_t lc, int32_t shownTime, int32_t layout) {
  if (layout != CG_COMPASS_LAYOUT_COMPASS) return 1.0f;
  const float seconds = valueOf(cg_hudDvars.hud_fade_compass, 8.0f);
  const int32_t total = int32_t(std::floor(double(seconds) * 1000.0 + 0.5));
  // The order of these tests matters: CG_DrawPausedOff hides the compass even with a fade time of
  // 0, and a fade time of 0 keeps it up even without a stamp.
  if (CG_DrawPausedOff()) return 0.0f;
  if (seconds == 0.0f) return 1.0f;
  if (shownTime == 0) return 0.0f;
  const int32_t elapsed = cgod::clientTime(lc) - shownTime;
  if (elapsed >= total) return 0.0f;
  const int32_t remaining = total - elapsed;
  // Full strength until the last 700 ms, then a linear fall. With a fade time of 8 seconds, 350 ms
  // remain 7650 ms after the stamp and the result is 0.5.
  return remaining < FADE_OUT_MS ? float(remaining) / float(FADE_OUT_MS) : 1.0f;
}

float CG_GetCompassFadeAlpha(int32_t lc) {
  return CG_FadeCompass(lc, CG_GetCompassShownTime(lc), CG_COMPASS_LAYOUT_COMPASS);
}

bool CG_IsSelectingLocation(int32_t lc) {
  const ClientGameState* cgs = cgsOf(lc);
  return cgs && cgs->locationSelect.mode != 0;
}

bool CG_IsLocationSelectionDirectional(int32_t lc) {
  const ClientGameState* cgs = cgsOf(lc);
  return cgs && (uint8_t(cgs->locationSelect.mode) & 0x80) != 0;
}

// ---- owner draws ------------------------------------------------------------------------

void CG_CompassDrawBorder(const CgOwnerDrawArgs& a, int32_t layout) {
  const float border = valueOf(cg_compassDvars.cg_hudMapBorderWidth, 2.0f);
  const float fade = CG_FadeCompass(a.localClientNum, CG_GetCompassShownTime(a.localClientNum), layout);
  if (border <= 0.0f || fade == 0.0f) return;
  float color[4];
  colorWithAlpha(a.color, fade, color);
  const CgCompassRect r = dimensionsOf(a, layout);
  const float b = std::min({border, r.w * 0.5f, r.h * 0.5f});
  const float x = r.x, y = r.y, w = r.w, h = r.h, b2 = 2.0f * b;
  struct Piece {
    float x, y, w, h, s0, t0, s1, t1;
  };
  // Each piece is 2b thick and centred on the rectangle's edge, so half of it falls outside. The
  // corners take a quarter of the texture each; the straight pieces sample a line of no width
  // through its middle, stretched along the edge.
  const Piece pieces[8] = {
      {x - b, y + h - b, b2, b2, 0.0f, 0.5f, 0.5f, 1.0f},     // bottom-left
      {x - b, y - b, b2, b2, 0.0f, 0.0f, 0.5f, 0.5f},         // top-left
      {x + w - b, y + h - b, b2, b2, 0.5f, 0.5f, 1.0f, 1.0f}, // bottom-right
      {x + w - b, y - b, b2, b2, 0.5f, 0.0f, 1.0f, 0.5f},     // top-right
      {x - b, y + b, b2, h - b2, 0.0f, 0.5f, 0.5f, 0.5f},     // left
      {x + w - b, y + b, b2, h - b2, 0.5f, 0.5f, 1.0f, 0.5f}, // right
      {x + b, y - b, w - b2, b2, 0.5f, 0.0f, 0.5f, 0.5f},     // top
      {x + b, y + h - b, w - b2, b2, 0.5f, 0.5f, 0.5f, 1.0f}, // bottom
  };
  const Material* m = cgod::itemMaterial(a);
  for (const Piece& p : pieces) cgod::drawPic(a, p.x, p.y, p.w, p.h, p.s0, p.t0, p.s1, p.t1, color, m);
}

void CG_CompassDrawBackground(const CgOwnerDrawArgs& a, int32_t layout) {
  const float fade = CG_FadeCompass(a.localClientNum, CG_GetCompassShownTime(a.localClientNum), layout);
  if (fade == 0.0f) return;
  float color[4];
  colorWithAlpha(a.color, fade, color);
  const CgCompassRect r = dimensionsOf(a, layout);
  cgod::drawPic(a, r.x, r.y, r.w, r.h, 0.0f, 0.0f, 1.0f, 1.0f, color, cgod::itemMaterial(a));
}

void CG_CompassDrawMap(const CgOwnerDrawArgs& a, int32_t layout, const float* quad) {
  const int32_t lc = a.localClientNum;
  const float alpha = CG_FadeCompass(lc, CG_GetCompassShownTime(lc), layout) * a.color[3];
  if (alpha == 0.0f) return;
  const CgCompassMap& m = mapOf(lc);
  float color[4];
  colorWithAlpha(a.color, alpha, color);
  const CgCompassRect r = dimensionsOf(a, layout);
  const Material* material = orDefault(m.material);
  if (layout != CG_COMPASS_LAYOUT_COMPASS) {
    const float centre[2] = {0.5f, 0.5f}, half[2] = {0.5f, 0.5f};
    if (quad)
      drawTurnedTexture(a, r, centre, half, 0.0f, color, material, quad);
    else
      cgod::drawPic(a, r.x, r.y, r.w, r.h, 0.0f, 0.0f, 1.0f, 1.0f, color, material);
    return;
  }
  const float* view = viewOrigin(lc);
  const float dx = view[0] - m.origin[0], dy = view[1] - m.origin[1];
  const float nx = m.north[0], ny = m.north[1];
  // The view's place on the map as a texture coordinate, by the same projection as the full map's
  // in CG_WorldPosToCompass.
  const float centre[2] = {(dx * ny - dy * nx) / m.width, (-dy * ny - dx * nx) / m.height};
  // Half the range as a share of the map: a range of 3500 on a map 7000 wide gives 0.25, so half
  // of the texture's width is visible.
  const float half[2] = {maxRange() * 0.5f / m.width, maxRange() * 0.5f / m.height};
  // With north at yaw 90 and a view at 120 the texture turns by -30; a fixed compass keeps north
  // at the top.
  const float turn = rotates() ? -(viewYaw(lc) - m.northYaw) : 0.0f;
  drawTurnedTexture(a, r, centre, half, turn, color, material, quad);
}

void CG_CompassDrawPlayer(const CgOwnerDrawArgs& a, int32_t layout, const float* quad) {
  const int32_t lc = a.localClientNum;
  if (CG_FadeCompass(lc, CG_GetCompassShownTime(lc), layout) == 0.0f) return;
  const CgCompassMap& m = mapOf(lc);
  const CgCompassRect r = dimensionsOf(a, layout);
  float w, h, cx = r.x + r.w * 0.5f, cy = r.y + r.h * 0.5f;
  if (layout == CG_COMPASS_LAYOUT_COMPASS) {
    w = valueOf(cg_compassDvars.compassPlayerWidth, 18.75f) * compassSize();
    h = valueOf(cg_compassDvars.compassPlayerHeight, 18.75f) * compassSize();
  } else {
    w = valueOf(cg_compassDvars.cg_hudMapPlayerWidth, 20.0f);
    h = valueOf(cg_compassDvars.cg_hudMapPlayerHeight, 20.0f);
    float up[2], placed[2];
    CG_CompassUpYawVector(lc, up);
    CG_WorldPosToCompass(layout, m, r, up, viewOrigin(lc), viewOrigin(lc), placed, nullptr);
    cx += placed[0];
    cy += placed[1];
  }
  // The quad moves the centre alone; the arrow's size and angle stay as they are.
  if (quad) CG_CompassProjectPoint(&cx, &cy, r, quad);
  // On a rotating compass the map turns and the arrow stays upright. Otherwise the arrow turns:
  // north at 90 and a view yaw of -100 give 190, brought to -170.
  const float angle =
      layout == CG_COMPASS_LAYOUT_COMPASS && rotates() ? 0.0f : normalise180(m.northYaw - viewYaw(lc));
  static constexpr float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  CG_DrawRotatedPic(CG_GetActivePlacement(lc), cx - w * 0.5f, cy - h * 0.5f, w, h, a.rect.horzAlign,
                    a.rect.vertAlign, angle, WHITE, orDefault(hudMaterial("cb_compassping_arrow")));
}

void CG_CompassDrawRotatingMaterial(const CgOwnerDrawArgs& a, int32_t layout) {
  const int32_t lc = a.localClientNum;
  const float fade = CG_FadeCompass(lc, CG_GetCompassShownTime(lc), layout);
  if (fade == 0.0f) return;
  const CgCompassRect r = dimensionsOf(a, layout);
  const float centre[2] = {0.5f, 0.5f}, half[2] = {0.5f, 0.5f};
  const float turn = rotates() ? -(viewYaw(lc) - mapOf(lc).northYaw) : 0.0f;
  drawTurnedTexture(a, r, centre, half, turn, a.color, cgod::itemMaterial(a), nullptr);
}

// The view origin is split along east and north, divided by the cell size and shifted by the
// grid's origin. With north at yaw 0, cells of 400 and an origin of (740, 3590), a view at (800,
// 400) gives east 739 and north 3592.
void CG_CompassGridCoords(int32_t lc, float* east, float* north) {
  const CgCompassMap& m = mapOf(lc);
  const float* v = viewOrigin(lc);
  float grid[3];
  gridOf(grid);
  const float z = grid[2] != 0.0f ? grid[2] : 1.0f;
  *east = (v[0] * m.north[1] - v[1] * m.north[0]) / z + grid[0];
  *north = (v[0] * m.north[0] + v[1] * m.north[1]) / z + grid[1];
}

// Splits 3592.25 into 35, 92 and 2500. The first two texts end in a space, which is measured as
// part of them.
void CG_CompassCoordTexts(float coord, char (*out)[16]) {
  const int32_t whole = int32_t(std::trunc(std::clamp(coord, -2.0e9f, 2.0e9f)));
  const int32_t hundreds = whole / 100;
  std::snprintf(out[0], 16, "%i ", hundreds);
  std::snprintf(out[1], 16, "%i ", whole - hundreds * 100);
  char fraction[32];
  std::snprintf(fraction, sizeof(fraction), "%.4f", double(coord) - double(whole));
  std::snprintf(out[2], 16, "%.15s", std::strlen(fraction) > 2 ? fraction + 2 : "");
}

namespace {

// The three readout texts along a line: the hundreds and the decimals at
// the small scale, the two digits between them at the full one.
void drawReadout(const CgOwnerDrawArgs& a, float coord, bool north) {
  const int32_t lc = a.localClientNum;
  const float fade = CG_FadeCompass(lc, CG_GetCompassShownTime(lc), CG_COMPASS_LAYOUT_COMPASS);
  const float pixel = fontHeight(a);
  if (fade == 0.0f || pixel == 0.0f) return;
  float color[4];
  colorWithAlpha(a.color, fade, color);
  const CgCompassRect r = dimensionsOf(a, CG_COMPASS_LAYOUT_COMPASS);
  char texts[3][16];
  CG_CompassCoordTexts(coord, texts);
  if (!north) {
    // The sizes follow from the item's height: 10 units with a 20 pixel font give 0.5 and 0.425.
    // The small hundreds have their baseline at 0.85 of the height, which lines their top up with
    // the item's.
    const float s = r.h / pixel, small = 0.85f * s;
    const float w0 = scaledWidth(a, texts[0], small), w1 = scaledWidth(a, texts[1], s);
    drawScaledText(a, texts[0], r.x, r.y + 0.85f * r.h, small, 0.0f, color);
    drawScaledText(a, texts[1], r.x + w0, r.y + r.h, s, 0.0f, color);
    drawScaledText(a, texts[2], r.x + w0 + w1, r.y + r.h, small, 0.0f, color);
    return;
  }
  // The north readout runs upwards, so its scale comes from the item's width and the measured text
  // widths are subtracted from y.
  const float s = r.w / pixel, small = 0.8f * s;
  const float w0 = scaledWidth(a, texts[0], small), w1 = scaledWidth(a, texts[1], s);
  drawScaledText(a, texts[0], r.x + 0.8f * r.w, r.y + r.h, small, -90.0f, color);
  drawScaledText(a, texts[1], r.x + r.w, r.y + r.h - w0, s, -90.0f, color);
  drawScaledText(a, texts[2], r.x + r.w, r.y + r.h - w0 - w1, small, -90.0f, color);
}

}  // namespace

void CG_CompassDrawEastCoord(const CgOwnerDrawArgs& a, int32_t) {
  float east, north;
  CG_CompassGridCoords(a.localClientNum, &east, &north);
  drawReadout(a, east, false);
}

void CG_CompassDrawNorthCoord(const CgOwnerDrawArgs& a, int32_t) {
  float east, north;
  CG_CompassGridCoords(a.localClientNum, &east, &north);
  drawReadout(a, north, true);
}

namespace {

// What both grid rulers start from: the compass's fade as the colour's
// alpha, the item's rectangle, the grid and the view's grid coordinates.
// False when nothing is to be drawn.
struct Ruler {
  float color[4];
  CgCompassRect r;
  float pixel;
  float grid[3];
  float east, north;
};
bool rulerOf(const CgOwnerDrawArgs& a, Ruler* out) {
  const int32_t lc = a.localClientNum;
  const float fade = CG_FadeCompass(lc, CG_GetCompassShownTime(lc), CG_COMPASS_LAYOUT_COMPASS);
  out->pixel = fontHeight(a);
  if (fade == 0.0f || out->pixel == 0.0f) return false;
  colorWithAlpha(a.color, fade, out->color);
  out->r = dimensionsOf(a, CG_COMPASS_LAYOUT_COMPASS);
  gridOf(out->grid);
  if (!(out->grid[2] > 0.0f)) return false;
  CG_CompassGridCoords(lc, &out->east, &out->north);
  return true;
}

}  // namespace

void CG_CompassDrawEastTicks(const CgOwnerDrawArgs& a, int32_t) {
  Ruler u;
  if (!rulerOf(a, &u)) return;
  const CgCompassRect& r = u.r;
  // Grid coordinate at the left edge, half the range west of the view. With east 739, a range of
  // 3500 and cells of 400 it is 739 - 4.375 = 734.625.
  const float left = u.east - maxRange() / (2.0f * u.grid[2]);
  const float spacing = u.grid[2] * r.w / maxRange();
  const float scale = r.h / u.pixel;
  const float cutoff = r.x + compassSize() * valueOf(cg_compassDvars.compassECoordCutoff, 37.0f);
  const float lastStart = r.x + r.w - scaledWidth(a, "99", scale);
  // Without a positive spacing x would never pass lastStart and the loop would not end.
  if (!(spacing > 0.0f)) return;
  // Counting starts at the first whole line inside the item, here 735; in an item 175 wide the
  // spacing is 20 and the line lands 7.5 from the left. A double holds whole numbers exactly far
  // beyond a float, so each step of 1 takes effect.
  for (double k = std::ceil(double(left));; k += 1.0) {
    const float x = r.x + float(k - double(left)) * spacing;
    // A label that starts too far right to fit two digits ends the loop; those left of the cutoff
    // are passed over.
    if (x > lastStart) break;
    if (x < cutoff) continue;
    char label[16];
    std::snprintf(label, sizeof(label), "%2i", int32_t(std::fmod(k, 100.0)));
    drawScaledText(a, label, x, r.y + r.h, scale, 0.0f, u.color);
  }
}

void CG_CompassDrawNorthTicks(const CgOwnerDrawArgs& a, int32_t) {
  Ruler u;
  if (!rulerOf(a, &u)) return;
  const CgCompassRect& r = u.r;
  const float pixel = u.pixel;
  const float* color = u.color;
  // The ruler counts down from the top edge, half the range north of the view: north 3592 gives
  // 3596.375 and a first line at 3596.
  const float top = u.north + maxRange() / (2.0f * u.grid[2]);
  const float spacing = u.grid[2] * r.h / maxRange();
  if (!(spacing > 0.0f)) return;
  for (double k = std::floor(double(top));; k -= 1.0) {
    char label[16];
    std::snprintf(label, sizeof(label), "%2i", int32_t(std::fmod(k, 100.0)));
    // Each label is scaled to fill the item's width, so the scale is worked out per label; a width
    // of 0 ends the drawing before it is divided by.
    const float width = scaledWidth(a, label, 1.0f);
    if (!(width > 0.0f)) return;
    const float scale = r.w / width;
    const float y = r.y + float(double(top) - k) * spacing;
    if (y > r.y + r.h) break;
    // y is the baseline. A label whose top would rise above the item is passed over, and the lines
    // below it follow.
    if (y < r.y + pixel * scale) continue;
    drawScaledText(a, label, r.x, y, scale, 0.0f, color);
  }
}

void CG_CompassDrawLocationSelector(const CgOwnerDrawArgs& a, int32_t layout) {
  const int32_t lc = a.localClientNum;
  const ClientGameState* cgs = cgsOf(lc);
  if (!cgs) return;
  // The mode packs three values: bits 0 and 1 the selector, bits 2 to 6 the size in 31sts of the
  // rectangle's height, bit 7 the arrow. 0xC1 gives selector 1, size 16/31 and an arrow; in a
  // rectangle 310 high the side is 160.
  const uint8_t mode = uint8_t(cgs->locationSelect.mode);
  if (mode == 0) return;
  const float fraction = float((mode >> 2) & 31) / 31.0f;
  if (fraction == 0.0f) return;
  const CgCompassRect r = dimensionsOf(a, layout);
  const float side = r.h * fraction;
  const float cx = r.x + cgs->locationSelect.selectionX * r.w;
  const float cy = r.y + cgs->locationSelect.selectionY * r.h;
  const char* name = CG_GetConfigString(CG_CS_LOCATION_SELECTORS + (mode & 3));
  const Material* selector = orDefault(name && name[0] ? hudMaterial(name) : nullptr);
  cgod::drawPic(a, cx - side * 0.5f, cy - side * 0.5f, side, side, 0.0f, 0.0f, 1.0f, 1.0f, a.color, selector);
  if (mode & 0x80) {
    // The arrow shares the selector's centre and is five times as large, 800 in the example.
    const float arrow = side * 5.0f;
    CG_DrawRotatedPic(CG_GetActivePlacement(lc), cx - arrow * 0.5f, cy - arrow * 0.5f, arrow, arrow,
                      a.rect.horzAlign, a.rect.vertAlign, cgs->locationSelect.selectionAngle, a.color,
                      orDefault(hudMaterial("map_location_selector_arrow")));
  }
}
