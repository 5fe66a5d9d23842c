// Waypoints: projection, edge pinning with the pointer, distance scaling,
// the centre fade and the show/hide state machine; the dvars of the
// waypoints, the hud elements and the objective marker.
#include "cgame/hud/cg_waypoints.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "bgame/bg_player_state.h"
#include "bgame/bg_shock.h"
#include "cgame/cg_draw2d.h"
#include "cgame/cg_public.h"
#include "cgame/cg_shellshock.h"
#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_hudelem.h"
#include "core/dvars/dvar.h"
#include "renderer/device/r_2d.h"
#include "renderer/device/r_font.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

// Static storage, so each pointer is null until CG_RegisterWaypointDvars runs. The drawing code
// reads the table through fv and bv, whose fallbacks repeat the registered defaults; change a
// default in both places.
CgWaypointDvars cg_waypointDvars;

namespace {

constexpr float FLOAT_SMALLEST = FLT_MIN;
constexpr float FLOAT_LARGEST = FLT_MAX;
constexpr float SCRPLACE_SCALE = 1.0f;
constexpr int32_t HUD_MATERIAL_FLAGS = 7;
// Counts the terminator: the hud element path rejects a name of 64 characters or more, so 63 is
// the longest that draws.
constexpr int32_t MATERIAL_NAME_SIZE = 64;
// World units between the two points whose projected gap sets the size of an aerial icon.
constexpr float AERIAL_RAISE = 60.0f;
// In real pixels. The threshold dvar may be 0 and the pointer's alpha divides by it, so it is
// raised to this first.
constexpr float MIN_FADE_THRESHOLD = 0.1f;
constexpr int32_t WAYPOINT_TEXT_STYLE = 2;
constexpr float RAD_TO_DEG = 180.0f / float(M_PI);

// A dvar that is not registered yet reads as the fallback, so drawing before registration still
// gets usable numbers.
float fv(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
bool bv(const dvar* d, bool fallback) { return d ? d->current.enabled != 0 : fallback; }

const ClientGameState* cgsOf(int32_t lc) { return CG_GetClientGameState(lc); }

// The active placement's numbers for one draw. Sizes in the dvars are virtual and are multiplied
// by sx or sy to become real pixels; avg serves lengths that belong to neither axis, such as the
// pointer's distance.
struct View {
  float sx, sy;  // virtual-to-real
  float w, h;    // real viewport
  float avg;
  CgPlacementMetrics m;
};
View viewOf(int32_t lc) {
  View v{};
  v.m = CG_GetPlacementMetrics(CG_GetActivePlacement(lc));
  v.sx = v.m.scaleToReal[0];
  v.sy = v.m.scaleToReal[1];
  v.w = v.m.viewportSize[0];
  v.h = v.m.viewportSize[1];
  v.avg = (v.sx + v.sy) * 0.5f;
  return v;
}

// The projection of a point; one behind the eye comes back pushed outside
// the screen in the direction it lies (straight behind: below).
void projectPushed(int32_t lc, const float* world, float* out) {
  // A point the projection accepts is used as it is; the rest of the function handles the ones it
  // refuses.
  if (CG_HudElemProject(lc, world, out)) return;
  const ClientGameState* cgs = cgsOf(lc);
  const ViewDefinition& v = cgs->refdef;
  const float d[3] = {world[0] - v.origin[0], world[1] - v.origin[1], world[2] - v.origin[2]};
  // The offset from the eye measured along the view's left and up axes. Screen x grows to the
  // right and y downwards, so both are negated below.
  const float left = d[0] * v.axis[1][0] + d[1] * v.axis[1][1] + d[2] * v.axis[1][2];
  const float up = d[0] * v.axis[2][0] + d[1] * v.axis[2][1] + d[2] * v.axis[2][2];
  // Dividing by the half-angle tangents turns the sideways offset into screen proportions. A
  // tangent of 0 or less leaves the offset undivided.
  float dx = v.tanHalfFovX > 0.0f ? -left / v.tanHalfFovX : -left;
  float dy = v.tanHalfFovY > 0.0f ? -up / v.tanHalfFovY : -up;
  const float len = std::sqrt(dx * dx + dy * dy);
  // With almost no sideways offset there is no direction to normalise. Written as a negated test
  // so that a NaN length lands here too, and the point goes straight down.
  if (!(len > 1e-4f) || !std::isfinite(len)) {
    dx = 0.0f;
    dy = 1.0f;
  } else {
    dx /= len;
    dy /= len;
  }
  float rect[4];
  CG_HudElemViewRect(lc, rect);
  // Twice the longer side, measured from the centre, lies outside the rectangle whatever the
  // direction: 1920 by 1080 gives 3840 pixels, while a corner is about 1101 away. The edge clamp
  // then has a point to pull back.
  const float reach = (rect[2] > rect[3] ? rect[2] : rect[3]) * 2.0f;
  out[0] = rect[0] + rect[2] * 0.5f + dx * reach;
  out[1] = rect[1] + rect[3] * 0.5f + dy * reach;
}

// Takes the centre of the picture and an angle in degrees; the draw call wants the top left
// corner, hence the half sizes.
void drawRotatedPic(float cx, float cy, float w, float h, float angle, const float* color,
                    const Material* material) {
  CG_DrawStretchPicPhysicalExt(cx - w * 0.5f, cy - h * 0.5f, w, h, 0.0f, 0.0f, 1.0f, 1.0f, angle, color, material);
}

// An icon sized by perspective: the point and one 60 units above it are projected, their gap in
// pixels times the scale dvar gives the size, and the icon sits midway between them. If either
// fails to project nothing is drawn. This path does no pinning, fading or text.
void drawAerial(int32_t lc, const WaypointDrawInfo* info, const View& view) {
  const float high[3] = {info->worldPoint[0], info->worldPoint[1], info->worldPoint[2] + AERIAL_RAISE};
  float a[2], b[2];
  if (!CG_HudElemProject(lc, info->worldPoint, a) || !CG_HudElemProject(lc, high, b)) return;
  float size = std::hypot(a[0] - b[0], a[1] - b[1]) * fv(cg_waypointDvars.waypointAerialIconScale, 4.0f);
  const float lo = view.sx * fv(cg_waypointDvars.waypointAerialIconMinSize, 30.0f);
  const float hi = view.sx * fv(cg_waypointDvars.waypointAerialIconMaxSize, 640.0f);
  // With sx at 1 and the default scale of 4, a gap of 20 pixels gives 80 and stays, while a gap of
  // 5 gives 20 and is raised to 30.
  size = size < lo ? lo : size > hi ? hi : size;
  // A NaN size fails both comparisons of the clamp and comes through unchanged, so it has to be
  // caught here.
  if (!std::isfinite(size) || !std::isfinite(a[0] + b[0]) || !std::isfinite(a[1] + b[1])) return;
  const CgHudElemShellHooks& shell = CG_GetHudElemShellHooks();
  // The height is corrected by the pixel aspect so the icon looks square on pixels that are not;
  // without the hook the ratio counts as 1.
  const float aspect = shell.pixelAspectRatio ? shell.pixelAspectRatio() : 1.0f;
  if (info->icon)
    drawRotatedPic((a[0] + b[0]) * 0.5f, (a[1] + b[1]) * 0.5f, size, size * aspect, 0.0f, info->color, info->icon);
}

}  // namespace

// ---- dvars ------------------------------------------------------------------------

void CG_RegisterWaypointDvars() {
  // A lower bound of FLOAT_SMALLEST keeps a value strictly positive. Where the bound is 0 the
  // reading code has to cope with zero itself, as the alpha threshold and the centre fade radius
  // do.
  CgWaypointDvars& d = cg_waypointDvars;
  d.waypointDebugDraw = Dvar_RegisterBool("waypointDebugDraw", false, 0);
  d.waypointIconWidth = Dvar_RegisterFloat("waypointIconWidth", 36.0f, FLOAT_SMALLEST, FLOAT_LARGEST, 0x44);
  d.waypointIconHeight = Dvar_RegisterFloat("waypointIconHeight", 36.0f, FLOAT_SMALLEST, FLOAT_LARGEST, 0x44);
  d.waypointOffscreenPointerWidth =
      Dvar_RegisterFloat("waypointOffscreenPointerWidth", 25.0f, FLOAT_SMALLEST, FLOAT_LARGEST, 0);
  d.waypointOffscreenPointerHeight =
      Dvar_RegisterFloat("waypointOffscreenPointerHeight", 12.0f, FLOAT_SMALLEST, FLOAT_LARGEST, 0);
  d.waypointOffscreenPointerDistance =
      Dvar_RegisterFloat("waypointOffscreenPointerDistance", 30.0f, FLOAT_SMALLEST, FLOAT_LARGEST, 0);
  d.waypointOffscreenDistanceThresholdAlpha =
      Dvar_RegisterFloat("waypointOffscreenDistanceThresholdAlpha", 30.0f, 0.0f, FLOAT_LARGEST, 0);
  d.waypointOffscreenPadLeft = Dvar_RegisterFloat("waypointOffscreenPadLeft", 15.0f, 0.0f, FLOAT_LARGEST, 0);
  d.waypointOffscreenPadRight = Dvar_RegisterFloat("waypointOffscreenPadRight", 15.0f, 0.0f, FLOAT_LARGEST, 0);
  d.waypointOffscreenPadTop = Dvar_RegisterFloat("waypointOffscreenPadTop", 15.0f, 0.0f, FLOAT_LARGEST, 0);
  d.waypointOffscreenPadBottom = Dvar_RegisterFloat("waypointOffscreenPadBottom", 15.0f, 0.0f, FLOAT_LARGEST, 0);
  d.waypointOffscreenRoundedCorners = Dvar_RegisterBool("waypointOffscreenRoundedCorners", true, 0);
  d.waypointOffscreenCornerRadius =
      Dvar_RegisterFloat("waypointOffscreenCornerRadius", 105.0f, 0.0f, FLOAT_LARGEST, 0);
  d.waypointOffscreenScaleLength =
      Dvar_RegisterFloat("waypointOffscreenScaleLength", 500.0f, FLOAT_SMALLEST, FLOAT_LARGEST, 0);
  d.waypointOffscreenScaleSmallest =
      Dvar_RegisterFloat("waypointOffscreenScaleSmallest", 1.0f, 0.0f, FLOAT_LARGEST, 0);
  d.waypointDistScaleRangeMin = Dvar_RegisterFloat("waypointDistScaleRangeMin", 1000.0f, 0.0f, FLOAT_LARGEST, 0);
  d.waypointDistScaleRangeMax = Dvar_RegisterFloat("waypointDistScaleRangeMax", 3000.0f, 0.0f, FLOAT_LARGEST, 0);
  d.waypointDistScaleSmallest = Dvar_RegisterFloat("waypointDistScaleSmallest", 0.8f, 0.0f, FLOAT_LARGEST, 0);
  d.waypointSplitscreenScale = Dvar_RegisterFloat("waypointSplitscreenScale", 1.4f, 0.1f, FLOAT_LARGEST, 0);
  d.waypointScreenCenterFadeRadius =
      Dvar_RegisterFloat("waypointScreenCenterFadeRadius", 0.0f, 0.0f, 2000.0f, 0);
  d.waypointScreenCenterFadeAdsMin = Dvar_RegisterFloat("waypointScreenCenterFadeAdsMin", 0.0f, 0.0f, 1.0f, 0);
  d.waypointScreenCenterFadeHipMin = Dvar_RegisterFloat("waypointScreenCenterFadeHipMin", 0.2f, 0.0f, 1.0f, 0);
  // Virtual units added to the screen's y, which grows downwards, so the negative default lifts
  // the icon.
  d.waypointTweakY = Dvar_RegisterFloat("waypointTweakY", -17.0f, -FLOAT_LARGEST, FLOAT_LARGEST, 0);
  d.hudElemPausedBrightness = Dvar_RegisterFloat("hudElemPausedBrightness", 0.4f, 0.0f, 1.0f, 0x4);
  d.waypointPlayerOffsetProne = Dvar_RegisterFloat("waypointPlayerOffsetProne", 30.0f, 0.0f, FLOAT_LARGEST, 0x4);
  d.waypointPlayerOffsetCrouch = Dvar_RegisterFloat("waypointPlayerOffsetCrouch", 56.0f, 0.0f, FLOAT_LARGEST, 0x4);
  d.waypointPlayerOffsetStand = Dvar_RegisterFloat("waypointPlayerOffsetStand", 66.0f, 0.0f, FLOAT_LARGEST, 0x4);
  d.objectiveFontSize = Dvar_RegisterFloat("objectiveFontSize", 0.32f, 0.01f, FLOAT_LARGEST, 0x44);
  d.objectiveTextOffsetY = Dvar_RegisterFloat("objectiveTextOffsetY", -14.33f, -FLOAT_LARGEST, FLOAT_LARGEST, 0x4);
  d.waypointOffscreenCircleRadius =
      Dvar_RegisterFloat("waypointOffscreenCircleRadius", 120.0f, 0.0f, FLOAT_LARGEST, 0);
  d.objectiveFadeTooFar = Dvar_RegisterFloat("objectiveFadeTooFar", 25.0f, FLOAT_SMALLEST, FLOAT_LARGEST, 0x44);
  d.objectiveFadeTooClose = Dvar_RegisterFloat("objectiveFadeTooClose", 0.1f, FLOAT_SMALLEST, FLOAT_LARGEST, 0x4);
  // The four fade times are in seconds; CG_WaypointFadeUpdate turns them into milliseconds to
  // compare with its timer.
  d.objectiveFadeTimeGoingOn =
      Dvar_RegisterFloat("objectiveFadeTimeGoingOn", 1.0f, FLOAT_SMALLEST, FLOAT_LARGEST, 0x4);
  d.objectiveFadeTimeGoingOff =
      Dvar_RegisterFloat("objectiveFadeTimeGoingOff", 0.5f, FLOAT_SMALLEST, FLOAT_LARGEST, 0x4);
  d.objectiveFadeTimeWaitOn = Dvar_RegisterFloat("objectiveFadeTimeWaitOn", 2.0f, FLOAT_SMALLEST, FLOAT_LARGEST, 0x44);
  d.objectiveFadeTimeWaitOff =
      Dvar_RegisterFloat("objectiveFadeTimeWaitOff", 2.0f, FLOAT_SMALLEST, FLOAT_LARGEST, 0x44);
  d.objectiveHide = Dvar_RegisterBool("objectiveHide", false, 0x44);
  d.waypointAerialIconScale = Dvar_RegisterFloat("waypointAerialIconScale", 4.0f, FLOAT_SMALLEST, FLOAT_LARGEST, 0x44);
  d.waypointAerialIconMinSize =
      Dvar_RegisterFloat("waypointAerialIconMinSize", 30.0f, FLOAT_SMALLEST, FLOAT_LARGEST, 0x44);
  d.waypointAerialIconMaxSize =
      Dvar_RegisterFloat("waypointAerialIconMaxSize", 640.0f, FLOAT_SMALLEST, FLOAT_LARGEST, 0x44);
}

// ---- pieces -------------------------------------------------------------------------

int32_t CG_ShockFlashRemaining(int32_t lc) {
  const CgShellShockState* shock = CG_GetShellShockState(lc);
  const ClientGameState* cgs = cgsOf(lc);
  if (!shock || !cgs) return 0;
  const ShockParams* params = BG_GetShockParams(shock->slot);
  // Any other kind of shell shock counts as no flash, so waypoints of hud elements keep drawing
  // through it.
  if (!params || params->screenType != SHOCK_SCREEN_FLASHED) return 0;
  // Summed in 64 bits so that start plus duration cannot overflow. A start of 10000 with a
  // duration of 2500 leaves 1500 at time 11000; a shock that has run out gives 0, not a negative
  // number.
  const int64_t left = int64_t(shock->startTime) + shock->duration - cgs->time;
  return left > 0 ? int32_t(left > INT32_MAX ? INT32_MAX : left) : 0;
}

// Works in coordinates relative to the viewport centre. Both straight-edge steps scale x and y by
// the same factor, so the point slides along its line to the centre and keeps its bearing. The
// insets must leave the centre inside the box. dirOut and distOut are written only when the point
// was pinned, so the caller has to initialise them.
bool CG_WaypointClampToEdge(int32_t lc, float* point, float left, float right, float top, float bottom,
                            float cornerRadius, float* dirOut, float* distOut) {
  const View v = viewOf(lc);
  const float cx = v.w * 0.5f, cy = v.h * 0.5f;
  // The insets count from the safe area, not from the viewport border. For a width of 1920, a safe
  // area from 96 to 1824 and insets of 50, minX is 96 + 50 - 960 = -814 and maxX is 814.
  const float minX = v.m.safeMinReal[0] + left - cx;
  const float maxX = cx - (v.w - v.m.safeMaxReal[0]) - right;
  const float minY = v.m.safeMinReal[1] + top - cy;
  const float maxY = cy - (v.h - v.m.safeMaxReal[1]) - bottom;
  const float ox = point[0] - cx, oy = point[1] - cy;
  float x = ox, y = oy;
  bool pinned = false;
  if (x < minX || x > maxX) {
    // With maxX at 814, a point at (1628, 400) gets the factor 0.5 and becomes (814, 200).
    const float s = (x < minX ? minX : maxX) / x;
    x *= s;
    y *= s;
    pinned = true;
  }
  // Tests the y left by the step above. The factor here shrinks x as well, so a point that was
  // over both borders ends inside both.
  if (y < minY || y > maxY) {
    const float s = (y < minY ? minY : maxY) / y;
    x *= s;
    y *= s;
    pinned = true;
  }
  if (bv(cg_waypointDvars.waypointOffscreenRoundedCorners, true)) {
    // The radius comes in virtual units. Below, the corner circle's centre is chosen in the
    // quadrant the point lies in.
    const float rr = (v.sx + v.sy) * cornerRadius * 0.5f;
    const float ccx = x > 0.0f ? maxX - rr : minX + rr;
    const float ccy = y > 0.0f ? maxY - rr : minY + rr;
    const bool beyondX = x > 0.0f ? x > ccx : x < ccx;
    const bool beyondY = y > 0.0f ? y > ccy : y < ccy;
    const float dx = x - ccx, dy = y - ccy;
    const float d = std::sqrt(dx * dx + dy * dy);
    // Only the area past the circle's centre on both axes belongs to the rounded corner; elsewhere
    // the straight borders stand. The point is pulled towards the corner circle's centre, not the
    // screen's, so its bearing may shift a little. A point inside the box but outside the arc
    // counts as pinned too.
    if (beyondX && beyondY && d > rr && d > 0.0f) {
      x = ccx + dx * rr / d;
      y = ccy + dy * rr / d;
      pinned = true;
    }
    // Yellow marks the centre of the corner circle, green the resulting point. The marks need the
    // rounded corners switched on as well.
    if (bv(cg_waypointDvars.waypointDebugDraw, false)) {
      const Material* white = R_RegisterMaterial("white", HUD_MATERIAL_FLAGS);
      const float yellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
      const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
      CG_DrawStretchPicPhysical(ccx + cx - 1.5f, ccy + cy - 1.5f, 3.0f, 3.0f, 0, 0, 1, 1, yellow, white);
      CG_DrawStretchPicPhysical(x + cx - 1.5f, y + cy - 1.5f, 3.0f, 3.0f, 0, 0, 1, 1, green, white);
    }
  }
  // If the scaling gave no finite result the original point is returned. If it was already marked
  // as pinned, the distance below becomes 0 and CG_DrawWaypoint draws no pointer.
  if (!std::isfinite(x) || !std::isfinite(y)) {
    x = ox;
    y = oy;
  }
  point[0] = x + cx;
  point[1] = y + cy;
  if (pinned) {
    // From the pinned point towards the real one. A distance of 0 gives a zero direction instead
    // of a division by zero.
    const float dx = ox - x, dy = oy - y;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (distOut) *distOut = d;
    if (dirOut) {
      dirOut[0] = d > 0.0f ? dx / d : 0.0f;
      dirOut[1] = d > 0.0f ? dy / d : 0.0f;
    }
  }
  return pinned;
}

// An alpha factor from the squared distance to the viewport centre over the squared radius, never
// below a floor. The radius is in real pixels, and its default of 0 turns the fade off. With a
// radius of 100 at the hip, 50 pixels away gives 0.25, while 30 pixels gives 0.09 and is raised to
// the floor of 0.2.
float CG_WaypointCenterFade(int32_t lc, const ScreenPlacement* placement, const float* p) {
  const float r = fv(cg_waypointDvars.waypointScreenCenterFadeRadius, 0.0f);
  if (r <= 0.0f) return 1.0f;
  const CgPlacementMetrics m = CG_GetPlacementMetrics(placement);
  const float dx = p[0] - m.viewportSize[0] * 0.5f, dy = p[1] - m.viewportSize[1] * 0.5f;
  const float d2 = dx * dx + dy * dy;
  if (d2 >= r * r) return 1.0f;
  const float t = d2 / (r * r);
  const ClientGameState* cgs = cgsOf(lc);
  const float a = cgs ? cgs->predictedPlayerState.adsFraction : 0.0f;
  // The floor blends from the hip value to the aiming value as adsFraction goes from 0 to 1. With
  // the defaults, full aim lets a waypoint at the centre vanish.
  const float floor = (1.0f - a) * fv(cg_waypointDvars.waypointScreenCenterFadeHipMin, 0.2f) +
                      a * fv(cg_waypointDvars.waypointScreenCenterFadeAdsMin, 0.0f);
  return t > floor ? t : floor;
}

// The size factor falls in a straight line from 1 at the near range to the smallest value at the
// far range, by 3D distance from the view origin. With the defaults, 2000 units is halfway: 0.5 *
// 0.8 + 0.5 = 0.9.
float CG_WaypointDistanceScale(int32_t lc, const float* worldPoint) {
  const ClientGameState* cgs = cgsOf(lc);
  if (!cgs) return 1.0f;
  const float* o = cgs->refdef.origin;
  const float d = std::sqrt((worldPoint[0] - o[0]) * (worldPoint[0] - o[0]) +
                            (worldPoint[1] - o[1]) * (worldPoint[1] - o[1]) +
                            (worldPoint[2] - o[2]) * (worldPoint[2] - o[2]));
  const float mn = fv(cg_waypointDvars.waypointDistScaleRangeMin, 1000.0f);
  const float mx = fv(cg_waypointDvars.waypointDistScaleRangeMax, 3000.0f);
  const float smallest = fv(cg_waypointDvars.waypointDistScaleSmallest, 0.8f);
  // Tested first, so a near range at or above the far range gives a hard step at the near range
  // instead of a slope.
  if (d <= mn) return 1.0f;
  if (d >= mx) return smallest;
  const float range = mx - mn > 0.0f ? mx - mn : 1.0f;
  const float t = (d - mn) / range;
  return t * smallest + (1.0f - t);
}

// Runs in three stages: outside conditions may force a state, the state's timer advances, then the
// alpha is read from the resulting state. State and timer live in the caller's info, so the caller
// must carry both from frame to frame for the fade to progress.
float CG_WaypointFadeUpdate(int32_t lc, WaypointDrawInfo* info, const float* p) {
  const ClientGameState* cgs = cgsOf(lc);
  const int32_t frame = cgs ? cgs->frameTime : 0;
  const CgPlacementMetrics m = CG_GetPlacementMetrics(CG_GetActivePlacement(lc));
  const bool inside = p[0] >= m.safeMinReal[0] && p[0] <= m.safeMaxReal[0] && p[1] >= m.safeMinReal[1] &&
                      p[1] <= m.safeMaxReal[1];
  const bool hideOnScreen = info->hideWhileOnScreen != 0;
  int32_t state = info->fadeState;
  int32_t timer = info->fadeTimer;
  // Seconds to milliseconds. Zero or less counts as one second, which keeps the divisions for the
  // alpha valid.
  auto ms = [](const dvar* d, float fallback) {
    const float v = fv(d, fallback);
    return (v > 0.0f ? v : 1.0f) * 1000.0f;
  };
  const float goingOn = ms(cg_waypointDvars.objectiveFadeTimeGoingOn, 1.0f);
  const float goingOff = ms(cg_waypointDvars.objectiveFadeTimeGoingOff, 0.5f);
  const float waitOn = ms(cg_waypointDvars.objectiveFadeTimeWaitOn, 2.0f);
  const float waitOff = ms(cg_waypointDvars.objectiveFadeTimeWaitOff, 2.0f);
  if (bv(cg_waypointDvars.objectiveHide, false)) {
    // While the dvar is on, a hidden marker is parked at the very start of its fade in: the timer
    // is set to minus the frame and the switch adds the frame back, giving 0 and alpha 0. It can
    // then fade in at once when the dvar goes off. A fade in already under way finishes, and the
    // shown marker then fades out and parks here.
    if (state == WAYPOINT_FADE_HIDDEN) {
      state = WAYPOINT_FADE_IN;
      timer = -frame;
    } else if (state == WAYPOINT_FADE_IN) {
      if (timer <= 0) timer = -frame;
    } else if (state == WAYPOINT_FADE_SHOWN) {
      state = WAYPOINT_FADE_OUT;
      timer = 0;
    }
  } else if (info->distance > fv(cg_waypointDvars.objectiveFadeTooFar, 25.0f)) {
    // Beyond the far distance a hidden marker skips its wait and starts fading in, and a shown one
    // has its timer restarted every frame. A fade out under way still runs to its end first.
    if (state == WAYPOINT_FADE_HIDDEN) {
      state = WAYPOINT_FADE_IN;
      timer = 0;
    } else if (state == WAYPOINT_FADE_SHOWN) {
      timer = 0;
    }
  }
  switch (state) {
    case WAYPOINT_FADE_HIDDEN:
      // The wait has to be unbroken: being too close, or on screen for a marker that hides there,
      // restarts it before the frame is added.
      if (info->distance < fv(cg_waypointDvars.objectiveFadeTooClose, 0.1f) || (hideOnScreen && inside)) timer = 0;
      timer += frame;
      // Each change of state zeroes the timer, so the alpha has no jump: the new fade in starts at
      // sine 0, the value hidden had.
      if (float(timer) >= waitOff) state = WAYPOINT_FADE_IN, timer = 0;
      break;
    case WAYPOINT_FADE_IN:
      timer += frame;
      if (float(timer) >= goingOn) state = WAYPOINT_FADE_SHOWN, timer = 0;
      break;
    case WAYPOINT_FADE_OUT:
      timer += frame;
      if (float(timer) >= goingOff) state = WAYPOINT_FADE_HIDDEN, timer = 0;
      break;
    default:
      // The time runs only for a marker that hides on screen and is inside the safe area. With the
      // default it fades out after 2 seconds there without a break. Any unknown state value is
      // stepped as shown.
      if (!(hideOnScreen && inside)) timer = 0;
      timer += frame;
      if (float(timer) >= waitOn) state = WAYPOINT_FADE_OUT, timer = 0;
      break;
  }
  info->fadeState = state;
  info->fadeTimer = timer;
  const float halfPi = float(M_PI) * 0.5f;
  switch (state) {
    case WAYPOINT_FADE_SHOWN: return 1.0f;
    case WAYPOINT_FADE_HIDDEN: return 0.0f;
    case WAYPOINT_FADE_IN: {
      const float f = float(timer) / goingOn;
      // A quarter sine, quick at first and easing into full: 500 of 1000 ms gives about 0.71. The
      // fade out mirrors it, so its halfway alpha is about 0.29.
      return std::sin((f < 1.0f ? f : 1.0f) * halfPi);
    }
    case WAYPOINT_FADE_OUT: {
      const float f = float(timer) / goingOff;
      return 1.0f - std::sin((f < 1.0f ? f : 1.0f) * halfPi);
    }
    default: return 1.0f;
  }
}

// ---- one waypoint -------------------------------------------------------------------

void CG_DrawWaypoint(int32_t lc, WaypointDrawInfo* info) {
  // Two positions are kept from here on: screen, the projected point, and icon, which may be
  // pinned to the border. All sizes are turned into real pixels first.
  const ClientGameState* cgs = cgsOf(lc);
  if (!cgs || !info || !info->worldPoint || !info->color) return;
  const View v = viewOf(lc);
  // Every other option of the info except the point, icon and colour is ignored on this path.
  if (info->aerial) {
    drawAerial(lc, info, v);
    return;
  }
  // Sizes.
  float iw = v.sx * fv(cg_waypointDvars.waypointIconWidth, 36.0f);
  float ih = v.sy * fv(cg_waypointDvars.waypointIconHeight, 36.0f);
  if (info->customSize) {
    iw = v.sx * float(info->customWidth);
    ih = v.sy * float(info->customHeight);
  }
  const float pw = v.sx * info->pointerWidth, ph = v.sy * info->pointerHeight;
  const float pd = v.avg * info->pointerDistance;
  float threshold = v.avg * fv(cg_waypointDvars.waypointOffscreenDistanceThresholdAlpha, 30.0f);
  if (threshold < MIN_FADE_THRESHOLD) threshold = MIN_FADE_THRESHOLD;
  // Room for the pointer, which is centred pd beyond the pinned icon and reaches half its height
  // further. At scale 1 with a pointer 12 high and 30 away this is 36; with the padding of 15 the
  // icon stops 51 from the safe edge and the pointer 15 from it.
  const float margin = ph * 0.5f + pd;
  float padLeft = v.sx * fv(cg_waypointDvars.waypointOffscreenPadLeft, 15.0f) + margin;
  float padRight = v.sx * fv(cg_waypointDvars.waypointOffscreenPadRight, 15.0f) + margin;
  float padTop = v.sy * fv(cg_waypointDvars.waypointOffscreenPadTop, 15.0f) + margin;
  float padBottom = v.sy * fv(cg_waypointDvars.waypointOffscreenPadBottom, 15.0f) + margin;

  // The screen point.
  float screen[2];
  if (info->planar) {
    // Planar ignores height and pitch and works like a compass: the yaw between the view and the
    // point becomes a direction from the viewport centre, ahead being up and a point to the right
    // being right. The reach is the longer side, which puts the point outside the viewport in
    // every direction, ready for pinning.
    const ViewDefinition& view = cgs->refdef;
    float dx = info->worldPoint[0] - view.origin[0], dy = info->worldPoint[1] - view.origin[1];
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len > 0.0f) dx /= len, dy /= len;
    const float a = std::atan2(view.axis[0][1], view.axis[0][0]) - std::atan2(dy, dx);
    const float reach = v.w > v.h ? v.w : v.h;
    screen[0] = v.w * 0.5f + reach * std::sin(a);
    screen[1] = v.h * 0.5f - reach * std::cos(a);
  } else {
    projectPushed(lc, info->worldPoint, screen);
  }
  screen[1] += v.sy * info->yTweak;
  // A point the view cannot place (a position of no finite value) draws
  // nothing.
  if (!std::isfinite(screen[0]) || !std::isfinite(screen[1])) return;
  // The clamp moves this copy; screen stays as projected for the fade's on-screen test and for
  // iconAtTruePoint.
  float icon[2] = {screen[0], screen[1]};
  float color[4];
  std::memcpy(color, info->color, sizeof(color));
  // Stepped before the return for onlyOffscreen below, so the timers keep running in frames where
  // no icon is drawn.
  const float fade = info->fadeMachine ? CG_WaypointFadeUpdate(lc, info, screen) : 1.0f;

  // Edge.
  bool pinned = false;
  float dir[2] = {0.0f, 0.0f};
  float dist = 0.0f;
  float rotation = 0.0f;
  if (info->pinToEdge) {
    float r = fv(cg_waypointDvars.waypointOffscreenCornerRadius, 105.0f);
    if (info->circleEdge) {
      // Replaces the padding so the box reaches r virtual units from the centre on each axis, less
      // the safe area's margin. With equal scales and no margin the corner radius equals half the
      // box, and the border is a full circle. That needs the rounded corners dvar on.
      r = fv(cg_waypointDvars.waypointOffscreenCircleRadius, 120.0f);
      padLeft = padRight = v.w * 0.5f - r * v.sx;
      padTop = padBottom = v.h * 0.5f - r * v.sy;
    }
    pinned = CG_WaypointClampToEdge(lc, icon, padLeft, padRight, padTop, padBottom, r, dir, &dist);
  }
  if (pinned && dist > 0.0f) {
    // Degrees clockwise from up, as the arguments are swapped and y is negated: up gives 0, right
    // gives 90.
    const float angle = std::atan2(dir[0], -dir[1]) * RAD_TO_DEG;
    if (info->rotateAtEdge) {
      // Here the icon itself turns towards the point and no separate pointer is drawn, so the
      // crossfade does not apply either.
      rotation = angle + 180.0f;
    } else {
      float pointerColor[4];
      std::memcpy(pointerColor, color, sizeof(pointerColor));
      if (info->pointerOpaque) pointerColor[3] = 1.0f;
      // The pointer fades in as the real point moves away from the border. With an opaque colour,
      // 12 pixels of a threshold of 30 gives the pointer 0.4 and, when crossfading, the icon 0.6;
      // past the threshold the icon is gone.
      if (dist < threshold) {
        pointerColor[3] *= dist / threshold;
        if (info->crossfadeAtEdge) color[3] = 1.0f - pointerColor[3];
      } else if (info->crossfadeAtEdge) {
        color[3] = 0.0f;
      }
      // The pointer is drawn in this block and needs the fade now; the icon gets its own further
      // down.
      if (info->fadeMachine) pointerColor[3] *= fade;
      const float length = v.avg * fv(cg_waypointDvars.waypointOffscreenScaleLength, 500.0f);
      const float smallest = fv(cg_waypointDvars.waypointOffscreenScaleSmallest, 1.0f);
      // The pinned icon shrinks with the distance past the border. With a smallest value of 0.5,
      // 250 of 500 gives 0.75; the default of 1 keeps the size.
      const float s = dist < length ? (dist / length) * smallest + (1.0f - dist / length) : smallest;
      iw *= s;
      ih *= s;
      drawRotatedPic(icon[0] + dir[0] * pd, icon[1] + dir[1] * pd, pw, ph, angle, pointerColor,
                     info->pointerMaterial);
    }
  }
  if (!pinned && info->onlyOffscreen && !info->iconAtTruePoint) return;
  // The pointer stays at the border while icon and text go back to the projected point. The colour
  // is copied afresh, or the crossfade would have hidden them.
  if (info->iconAtTruePoint) {
    icon[0] = screen[0];
    icon[1] = screen[1];
    std::memcpy(color, info->color, sizeof(color));
  }
  // For a marker that hides on screen the fade replaces the alpha, dropping both the colour's own
  // and the crossfade's; otherwise it multiplies.
  if (info->fadeMachine) color[3] = info->hideWhileOnScreen ? fade : color[3] * fade;
  if (!info->noDistanceScale) {
    const float s = CG_WaypointDistanceScale(lc, info->worldPoint);
    iw *= s;
    ih *= s;
  }
  // Measured from where the icon is drawn, so a pinned icon is judged by its place on the border.
  if (info->centerFade) color[3] *= CG_WaypointCenterFade(lc, CG_GetActivePlacement(lc), icon);
  if (info->icon) drawRotatedPic(icon[0], icon[1], iw, ih, rotation, color, info->icon);
  if (info->text) {
    const CgHudElemShellHooks& shell = CG_GetHudElemShellHooks();
    const CgHudElemUiHooks& ui = CG_GetHudElemUiHooks();
    const Font* font = ui.fontHandle ? ui.fontHandle(0) : nullptr;
    if (!font || !shell.drawTextPhysical) return;
    const float y = icon[1] + fv(cg_waypointDvars.objectiveTextOffsetY, -14.33f) * v.sy;
    const float size = fv(cg_waypointDvars.objectiveFontSize, 0.32f);
    const float xScale = SCRPLACE_SCALE * size * v.sx, yScale = SCRPLACE_SCALE * size * v.sy;
    // Centres the text on the icon: a width of 100 at size 0.32 and sx 2 starts 32 pixels to the
    // left. The text shares the icon's final colour but not its distance or edge scaling.
    const float x = icon[0] - float(R_TextWidth(info->text, 0, font)) * xScale * 0.5f;
    shell.drawTextPhysical(info->text, 0, font, x, y, xScale, yScale, color, WAYPOINT_TEXT_STYLE, nullptr);
  }
}

void CG_DrawHudElemWaypoint(int32_t lc, const HudElem* e, int32_t boneQueryPermission) {
  // A flashed player sees no hud element waypoints until the flash has run out.
  if (CG_ShockFlashRemaining(lc) > 0) return;
  float color[4];
  if (!CG_GetHudElemColor(lc, e, color)) return;
  // Index 0 stands for no material. The range check must come before the index is added to the
  // configstring base.
  if (e->materialIndex < 1 || e->materialIndex > CG_HUDELEM_MATERIAL_LAST) return;
  const char* name = CG_GetConfigString(CS_HUDELEM_MATERIALS + e->materialIndex);
  const size_t len = std::strlen(name);
  if (len == 0 || len >= size_t(MATERIAL_NAME_SIZE)) return;
  const Material* icon = R_RegisterMaterial(name, HUD_MATERIAL_FLAGS);
  if (!icon || !Material_IsUiOnly(icon)) return;
  float point[3];
  if (!CG_HudElemWorldPosition(lc, e, boneQueryPermission, point)) return;
  // Zeroed first, so the fade machine, text and true-point options stay off for hud elements. The
  // info borrows the addresses of the local point and colour and must not be kept beyond this
  // call.
  WaypointDrawInfo info{};
  info.worldPoint = point;
  info.icon = icon;
  info.color = color;
  info.yTweak = fv(cg_waypointDvars.waypointTweakY, -17.0f);
  info.pointerMaterial = R_RegisterMaterial(CG_WAYPOINT_POINTER_MATERIAL, HUD_MATERIAL_FLAGS);
  info.pointerWidth = fv(cg_waypointDvars.waypointOffscreenPointerWidth, 25.0f);
  info.pointerHeight = fv(cg_waypointDvars.waypointOffscreenPointerHeight, 12.0f);
  info.pointerDistance = fv(cg_waypointDvars.waypointOffscreenPointerDistance, 30.0f);
  const uint32_t f = e->flags;
  info.pinToEdge = (f & HE_FLAG_WAYPOINT_PIN_TO_EDGE) != 0;
  info.crossfadeAtEdge = (f & HE_FLAG_WAYPOINT_CROSSFADE) != 0;
  info.rotateAtEdge = (f & HE_FLAG_WAYPOINT_ROTATE) != 0;
  info.onlyOffscreen = (f & HE_FLAG_WAYPOINT_ONLY_OFFSCREEN) != 0;
  info.centerFade = (f & HE_FLAG_WAYPOINT_CENTER_FADE) != 0;
  info.noDistanceScale = (f & HE_FLAG_WAYPOINT_NO_DIST_SCALE) != 0;
  info.aerial = (f & HE_FLAG_WAYPOINT_AERIAL) != 0;
  info.circleEdge = (f & HE_FLAG_WAYPOINT_CIRCLE_EDGE) != 0;
  info.customSize = (f & HE_FLAG_WAYPOINT_CUSTOM_SIZE) != 0;
  // Read by CG_DrawWaypoint only when the custom size flag is set; they are virtual units.
  info.customWidth = e->width;
  info.customHeight = e->height;
  info.planar = (f & HE_FLAG_WAYPOINT_PLANAR) != 0;
  CG_DrawWaypoint(lc, &info);
}
