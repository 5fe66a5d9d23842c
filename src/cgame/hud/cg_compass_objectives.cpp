// The current objectives on the compass and map, the tickertape, the
// distance item and the on-screen follow markers.
#include "cgame/hud/cg_compass_objectives.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_actionslots.h"
#include "cgame/cg_draw2d.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_game_message_hooks.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "cgame/hud/cg_compass.h"
#include "cgame/hud/cg_hud_services.h"
#include "cgame/hud/cg_hudelem.h"
#include "cgame/hud/cg_objectives.h"
#include "cgame/hud/cg_ownerdraw_local.h"
#include "cgame/hud/cg_waypoints.h"
#include "core/dvars/dvar.h"
#include "core/math/math_angles.h"
#include "core/text/localize.h"
#include "renderer/device/r_2d.h"
#include "renderer/device/r_font.h"

// Draws the current objectives in four forms: icons on the compass or map, markers on the heading
// strip, a distance readout and markers in the 3D view. Each pass walks the objective slots and
// their positions afresh and resolves them through one shared helper, which prefers a tracked
// entity and falls back to fixed coordinates. Distances start as world units from the compass view
// origin and become metres before they are shown or compared with the nearby and detail limits,
// while the range fade and the height limits stay in world units. The 3D markers also write fade
// state and timer back into the objective record, so that pass changes what it draws from.
CgCompassObjectiveDvars cg_compassObjectiveDvars;

namespace {

constexpr float RAD_TO_DEG = 57.29578f;
constexpr float PI = 3.14159265f;
constexpr int32_t CONNECTION_ACTIVE = 6;
constexpr int32_t SUBTITLE_WINDOW = 2;
constexpr uint32_t KEYCATCH_UI = 0x10;
// Besides being the target of the pulse, this is the fixed colour of the distance text under the
// heading strip's markers.
constexpr float PULSE_COLOR[3] = {0.9f, 1.0f, 0.1f};
constexpr float NEARBY_TEXT_SCALE = 0.31f;
constexpr int32_t DISTANCE_WORD_CHARS = 20;
constexpr float WAYPOINT_Y_OFFSET = -5.0f;
// The "Compass" HUD menu's code.
constexpr int32_t HUD_MENU_COMPASS = 2;

// These three readers accept a null dvar, so drawing works before registration. Each reads the
// member that fits the registered type (value for float, integer for int, enabled for bool), so
// changing a dvar's type means changing its reader too.
float valueOf(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
int32_t intOf(const dvar* d, int32_t fallback) { return d ? d->current.integer : fallback; }
bool onOf(const dvar* d, bool fallback) { return d ? d->current.enabled : fallback; }

const CgCompassObjectiveDvars& dv() { return cg_compassObjectiveDvars; }
float iconWidth() { return valueOf(dv().compassObjectiveIconWidth, 24.0f); }
float iconHeight() { return valueOf(dv().compassObjectiveIconHeight, 24.0f); }

bool isCurrent(const CG_Objective& o) { return o.state == CG_OBJECTIVE_CURRENT; }

// With no hook installed this gives 0, which is not CONNECTION_ACTIVE, so an actor is then placed
// by its origin plus offset like any other entity and is not reported as followed.
int32_t connectionState(int32_t lc) {
  const auto state = CG_GetClientHooks().connectionState;
  return state ? state(lc) : 0;
}

// The tracked entity of position index, when it is one the snapshot holds.
const ClientEntity* trackedEntity(int32_t lc, const CG_Objective& o, int32_t index, int32_t* entityNum) {
  // The index is not checked here; position() rejects a bad one before calling.
  const int32_t ref = o.entityNums[index];
  if (ref == 0) return nullptr;
  // The server's reference is the entity number + 1; anything outside the
  // entities proper (the world, none, or beyond) has no origin to follow.
  const int64_t number = int64_t(ref) - 1;
  // With the + 1 encoding, reference 1 names entity 0 and reference ENTITYNUM_WORLD names the last
  // entity accepted. The subtraction is done in 64 bits so the lowest int32 value cannot overflow.
  // A null result sends the caller to the fixed origin.
  if (number < 0 || number >= int64_t(ENTITYNUM_WORLD)) return nullptr;
  *entityNum = int32_t(number);
  return CG_GetEntityIfValid(lc, int32_t(number), true);
}

// Shared by the 2D and 3D lookups. Each branch writes z as well, so out needs room for three
// floats even for a 2D caller, and its contents count only when the result is true.
bool position(int32_t lc, const CG_Objective& o, int32_t index, float* out, bool* followsActor, bool in3D) {
  // Cleared ahead of the range check so that an early return still leaves the caller a defined
  // value.
  if (followsActor) *followsActor = false;
  if (index < 0 || index >= CG_OBJECTIVE_POSITIONS) return false;
  int32_t entityNum = 0;
  if (const ClientEntity* cent = trackedEntity(lc, o, index, &entityNum)) {
    if (cent->currentState.eType == ET_ACTOR && connectionState(lc) == CONNECTION_ACTIVE) {
      std::memcpy(out, cent->lerpOrigin, 3 * sizeof(float));
      if (in3D) out[2] += CG_EntityWaypointHeight(lc, entityNum);
      if (followsActor) *followsActor = true;
    } else {
      for (int32_t k = 0; k < 3; ++k) out[k] = cent->lerpOrigin[k] + o.entityOffsets[index][k];
    }
  } else {
    std::memcpy(out, o.origins[index], 3 * sizeof(float));
  }
  // NaN would pass the zero test below, because comparing it with 0 is false, and would then
  // spread into bearings and screen coordinates.
  if (!std::isfinite(out[0]) || !std::isfinite(out[1]) || !std::isfinite(out[2])) return false;
  // A fixed position of (0, 0, 64) is unused in 2D but counts in 3D, so it can show on the heading
  // strip and not on the map. The test covers tracked entities too, and a rejected one does not
  // fall back to the fixed origin.
  if (out[0] == 0.0f && out[1] == 0.0f && (!in3D || out[2] == 0.0f)) return false;
  return true;
}

// Leaves height out, so standing right above an objective measures close to zero; the height
// difference is judged separately by the Above and Below texts.
float distance2D(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1];
  return std::sqrt(dx * dx + dy * dy);
}
float distance3D(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

const Material* iconOf(int32_t lc, const CG_Objective& o, int32_t fallbackSlot) {
  return CG_GetConfigstringMaterialOr(lc, o.icon, fallbackSlot);
}

// Text with its baseline at virtual (x, y) at a font scale.
void drawTextScaled(const CgOwnerDrawArgs& a, const char* text, int32_t maxChars, float x, float y, float scale,
                    const float* color) {
  // A missing font draws nothing here and measures 0 in widthScaled, so callers can centre text
  // without checking the font themselves.
  if (!a.font || !text || !text[0]) return;
  const ScreenPlacement* placement = CG_GetActivePlacement(a.localClientNum);
  // Only a point needs placing, hence the zero width and height. x and y are this function's own
  // copies, so the caller's virtual coordinates stay as they were.
  float w = 0.0f, h = 0.0f;
  CG_PlaceRect(placement, &x, &y, &w, &h, a.rect.horzAlign, a.rect.vertAlign);
  // The vertical scale is used for both axes, which keeps the glyphs' proportions when the screen
  // stretches the two axes differently.
  const float real = scale * CG_GetPlacementMetrics(placement).scaleToReal[1];
  R_AddCmdDrawText(text, maxChars, a.font, x, y, real, real, 0.0f, color, a.textStyle);
}
float widthScaled(const CgOwnerDrawArgs& a, const char* text, int32_t maxChars, float scale) {
  return a.font ? float(R_TextWidth(text, maxChars, a.font)) * scale : 0.0f;
}

// The item colour drawn toward the pulse colour, its alpha kept.
void pulseColor(const CgOwnerDrawArgs& a, float alpha, float* out) {
  // p swings between 0 (the item's colour) and 1 (the pulse colour). One full swing takes 90 * PI
  // * PI, about 888, steps of the client time. At p = 0.5 an item red of 0.5 becomes 0.5 + (0.9 -
  // 0.5) * 0.5 = 0.7.
  const float p = std::sin(float(cgod::clientTime(a.localClientNum)) / (45.0f * PI)) * 0.5f + 0.5f;
  for (int32_t k = 0; k < 3; ++k) out[k] = a.color[k] + (PULSE_COLOR[k] - a.color[k]) * p;
  out[3] = alpha;
}

// A texture window over the rectangle, through the projection quad when
// there is one.
void drawWindow(const CgOwnerDrawArgs& a, float x, float y, float w, float h, const float* centre, const float* half,
                const float* color, const Material* m, const float* quad) {
  if (!m) return;
  // The whole item's rectangle goes along with the drawn part, since the projection quad belongs
  // to the item and not to the window being drawn.
  const CgCompassRect item{a.rect.x, a.rect.y, a.rect.w, a.rect.h};
  CG_CompassDrawQuadTexture(a, CgCompassRect{x, y, w, h}, item, centre, half, 0.0f, color, m, quad);
}
// A whole material centred on a point of the item.
void drawCentred(const CgOwnerDrawArgs& a, float cx, float cy, float w, float h, const float* color,
                 const Material* m, const float* quad) {
  // Only the centre goes through the quad; width and height are kept, so icons move with the
  // projected strip but are not distorted by it.
  if (quad) {
    const CgCompassRect r{a.rect.x, a.rect.y, a.rect.w, a.rect.h};
    CG_CompassProjectPoint(&cx, &cy, r, quad);
  }
  cgod::drawPic(a, cx - w * 0.5f, cy - h * 0.5f, w, h, 0.0f, 0.0f, 1.0f, 1.0f, color, m);
}

bool subtitlesShown(int32_t lc) {
  // Missing hooks count as no subtitles, so the height hint is then not held back.
  const CgGameMessageHooks* h = CG_GetGameMessageHooks();
  return h && h->windowActive && h->windowActive(lc, SUBTITLE_WINDOW);
}

}  // namespace

// ---- dvars ----------------------------------------------------------------------------

void CG_RegisterCompassObjectiveDvars() {
  // The defaults below are repeated as fallbacks where this code reads the dvars. Change both
  // together, or a value will differ before and after registration.
  constexpr float BIG = FLT_MAX;
  CgCompassObjectiveDvars& d = cg_compassObjectiveDvars;
  d.compassObjectiveWidth = Dvar_RegisterFloat("compassObjectiveWidth", 20.0f, 0.0f, BIG, 0);
  d.compassObjectiveHeight = Dvar_RegisterFloat("compassObjectiveHeight", 20.0f, 0.0f, BIG, 0);
  d.compassObjectiveArrowWidth = Dvar_RegisterFloat("compassObjectiveArrowWidth", 20.0f, 0.0f, BIG, 0);
  d.compassObjectiveArrowHeight = Dvar_RegisterFloat("compassObjectiveArrowHeight", 20.0f, 0.0f, BIG, 0);
  d.compassObjectiveArrowOffset = Dvar_RegisterFloat("compassObjectiveArrowOffset", 2.0f, 0.0f, BIG, 0);
  d.compassObjectiveArrowRotateDist = Dvar_RegisterFloat("compassObjectiveArrowRotateDist", 5.0f, 0.0f, BIG, 0);
  d.compassObjectiveMaxRange = Dvar_RegisterFloat("compassObjectiveMaxRange", 2048.0f, 0.0f, BIG, 0);
  d.compassObjectiveMinAlpha = Dvar_RegisterFloat("compassObjectiveMinAlpha", 1.0f, 0.0f, 1.0f, 0);
  // Zero is allowed and turns the rings off; CG_ObjectiveRing checks for it before dividing by the
  // count.
  d.compassObjectiveNumRings = Dvar_RegisterInt("compassObjectiveNumRings", 10, 0, 20, 0);
  // The upper bound is the largest int32, which is why the end of the ring time is computed in 64
  // bits.
  d.compassObjectiveRingTime = Dvar_RegisterInt("compassObjectiveRingTime", 10000, 0, INT32_MAX, 0);
  d.compassObjectiveRingSize = Dvar_RegisterFloat("compassObjectiveRingSize", 80.0f, 0.0f, BIG, 0);
  d.compassObjectiveTextScale = Dvar_RegisterFloat("compassObjectiveTextScale", 0.3f, 1e-05f, BIG, 0);
  d.compassObjectiveTextHeight = Dvar_RegisterFloat("compassObjectiveTextHeight", 18.0f, 1e-05f, BIG, 0);
  d.compassObjectiveDrawLines = Dvar_RegisterBool("compassObjectiveDrawLines", true, 0);
  d.compassObjectiveIconWidth = Dvar_RegisterFloat("compassObjectiveIconWidth", 24.0f, 0.0f, BIG, 0);
  d.compassObjectiveIconHeight = Dvar_RegisterFloat("compassObjectiveIconHeight", 24.0f, 0.0f, BIG, 0);
  d.compassObjectiveNearbyDist = Dvar_RegisterFloat("compassObjectiveNearbyDist", 8.0f, 0.01f, BIG, 64);
  d.compassObjectiveMinDistRange = Dvar_RegisterFloat("compassObjectiveMinDistRange", 2.0f, 0.01f, BIG, 64);
  d.compassObjectiveDetailDist = Dvar_RegisterFloat("compassObjectiveDetailDist", 10.0f, 0.01f, BIG, 64);
  // The lower limit cannot rise above 0 and the upper limit below cannot fall under it, so a
  // height difference can never count as both above and below.
  d.compassObjectiveMinHeight = Dvar_RegisterFloat("compassObjectiveMinHeight", -70.0f, -BIG, 0.0f, 64);
  d.compassObjectiveMaxHeight = Dvar_RegisterFloat("compassObjectiveMaxHeight", 70.0f, 0.0f, BIG, 64);
}

// ---- positions and distances -----------------------------------------------------------

bool CG_ObjectivePosition2D(int32_t lc, const CG_Objective& o, int32_t index, float* out, bool* followsActor) {
  return position(lc, o, index, out, followsActor, false);
}

bool CG_ObjectivePosition3D(int32_t lc, const CG_Objective& o, int32_t index, float* out, bool* followsActor) {
  return position(lc, o, index, out, followsActor, true);
}

float CG_NearestObjectiveDistance(int32_t lc, float* heightDiff) {
  if (heightDiff) *heightDiff = 0.0f;
  const float* view = CG_CompassViewOrigin(lc);
  // Real distances are never negative, so -1 serves both as "nothing found yet" and as the result
  // when no position counts.
  float best = -1.0f;
  for (int32_t n = 0; n < CG_MAX_OBJECTIVES; ++n) {
    const CG_Objective* o = CG_GetObjective(lc, n);
    if (!o || !isCurrent(*o)) continue;
    for (int32_t i = 0; i < CG_OBJECTIVE_POSITIONS; ++i) {
      float p[3];
      // The 3D lookup is used although the distance is flat, because the height difference needs a
      // proper z.
      if (!CG_ObjectivePosition3D(lc, *o, i, p, nullptr)) continue;
      const float d = distance2D(view, p);
      // The strict comparison keeps the first position found when two are equally far, and the
      // height always belongs to the position that won.
      if (best < 0.0f || d < best) {
        best = d;
        if (heightDiff) *heightDiff = view[2] - p[2];
      }
    }
  }
  return best;
}

void CG_FormatObjectiveDistance(float metres, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  // A NaN or infinite distance is shown as zero, since converting it to an integer further down
  // would be undefined.
  if (!std::isfinite(metres)) metres = 0.0f;
  if (metres < valueOf(dv().compassObjectiveDetailDist, 10.0f)) {
    // Truncated to tenths: 9.96 reads 9.9, never a rounded 10.0.
    const double tenths = std::trunc(double(metres) * 10.0 + 1e-9);
    std::snprintf(buffer, size, "%.1fm", tenths / 10.0);
    return;
  }
  // Capped in double before the cast, because a float cannot hold 2147483647 exactly. The fraction
  // is dropped, so 12.9 reads 12m.
  const double whole = std::trunc(std::min(double(metres), 2147483647.0));
  std::snprintf(buffer, size, "%im", int32_t(whole));
}

// Blends from full alpha to the minimum between the compass range and the objective range. With
// limits of 2048 (compass) and 4096 (objective) and a minimum of 0.5, a distance of 3072 gives t =
// 0.5 and alpha 0.75.
float CG_CompassObjectiveRangeAlpha(float d) {
  const float objectiveMax = valueOf(dv().compassObjectiveMaxRange, 2048.0f);
  const float compassMax = valueOf(cg_compassDvars.compassMaxRange, 3500.0f);
  const float minAlpha = valueOf(dv().compassObjectiveMinAlpha, 1.0f);
  float t;
  // The far test comes first and decides when the objective range is the smaller one. With the
  // fallbacks 2048 and 3500 there is no blend: 2500 already gives t = 1.
  if (d > objectiveMax) {
    t = 1.0f;
  } else if (d < compassMax) {
    t = 0.0f;
  } else {
    if (objectiveMax == compassMax) return 0.0f;
    t = (d - compassMax) / (objectiveMax - compassMax);
  }
  return 1.0f + (minAlpha - 1.0f) * t;
}

bool CG_ObjectiveRingRunning(int32_t now, int32_t start) {
  // A negative start means no ring. A start of 5000 with a ring time of 10000 runs up to 14999. A
  // start still in the future counts as running here, while CG_ObjectiveRing draws nothing for it.
  return start >= 0 && int64_t(now) < int64_t(start) + intOf(dv().compassObjectiveRingTime, 10000);
}

bool CG_ObjectiveRing(int32_t now, int32_t start, float* alpha, float* size) {
  // The outputs are written only when the result is true, so callers must not use them otherwise.
  if (!CG_ObjectiveRingRunning(now, start)) return false;
  const int32_t ringTime = intOf(dv().compassObjectiveRingTime, 10000);
  const int32_t rings = intOf(dv().compassObjectiveNumRings, 10);
  // No rings asked for (or no time to play them in): nothing to divide
  // the ring time by.
  if (rings <= 0 || ringTime <= 0) return false;
  const float period = float(ringTime) / float(rings);
  const float elapsed = float(int64_t(now) - int64_t(start));
  if (elapsed < 0.0f || !(period > 0.0f)) return false;
  // n is the ring being played and f its progress from 0 to 1. With ten rings in 10000, an elapsed
  // time of 2250 gives n = 2 and f = 0.25, so alpha is 0.5 and size 0.25 * 80 * 0.5 = 10 at
  // compass size 1.
  const float n = std::floor(elapsed / period);
  const float f = (elapsed - n * period) / period;
  *alpha = f <= 0.5f ? 2.0f * f : 1.0f - (f - 0.5f) * 2.0f;
  *size = f * valueOf(dv().compassObjectiveRingSize, 80.0f) * valueOf(cg_compassDvars.compassSize, 1.0f);
  // The first ring grows to the full size and those after it to half, so a fresh update stands
  // out.
  if (n >= 1.0f) *size *= 0.5f;
  return true;
}

// ---- the compass and the map -----------------------------------------------------------

void CG_CompassDrawObjectives(const CgOwnerDrawArgs& a, int32_t layout) {
  const int32_t lc = a.localClientNum;
  const float fade = CG_FadeCompass(lc, CG_GetCompassShownTime(lc), layout);
  if (fade == 0.0f) return;
  const CgCompassMap* map = CG_GetCompassMap(lc);
  if (!map) return;
  float up[2];
  CG_CompassUpYawVector(lc, up);
  const CgCompassRect r = CG_CompassItemDimensions(a, layout);
  const float* view = CG_CompassViewOrigin(lc);
  const float iw = iconWidth(), ih = iconHeight();
  const float cx = r.x + r.w * 0.5f, cy = r.y + r.h * 0.5f;
  const bool lines = onOf(dv().compassObjectiveDrawLines, true);
  const Material* lineMaterial = cgod::itemMaterial(a);
  for (int32_t n = 0; n < CG_MAX_OBJECTIVES; ++n) {
    const CG_Objective* o = CG_GetObjective(lc, n);
    if (!o || !isCurrent(*o)) continue;
    const Material* icon = iconOf(lc, *o, 0);
    for (int32_t i = 0; i < CG_OBJECTIVE_POSITIONS; ++i) {
      float p[3];
      if (!CG_ObjectivePosition2D(lc, *o, i, p, nullptr)) continue;
      // The smaller of the two alphas is taken, not their product, so a far icon does not dim
      // twice while the compass fades.
      const float alpha = std::min(CG_CompassObjectiveRangeAlpha(distance2D(view, p)), fade);
      float clamped[2], raw[2];
      // Both results are offsets from the centre of the compass rectangle. The clamped one places
      // the icon; the raw one places the guide lines and tells how far outside the objective lies.
      CG_WorldPosToCompass(layout, *map, r, up, view, p, clamped, raw);
      const float ux = cx + raw[0], uy = cy + raw[1];
      // How far the unclamped icon sticks out of the compass, in icon sizes.
      float f = 0.0f;
      // The icon size dvars may be 0, which would divide by zero. An icon 24 wide whose left edge
      // lies 6 outside gives f = 0.25.
      if (iw > 0.0f) {
        f = std::max(f, (r.x - (ux - iw * 0.5f)) / iw);
        f = std::max(f, ((ux + iw * 0.5f) - (r.x + r.w)) / iw);
      }
      if (ih > 0.0f) {
        f = std::max(f, (r.y - (uy - ih * 0.5f)) / ih);
        f = std::max(f, ((uy + ih * 0.5f) - (r.y + r.h)) / ih);
      }
      f = std::min(f, 1.0f);
      // The lines fade out as the icon leaves: f = 0 gives them the full icon alpha, 0.25 gives
      // half of it and 0.5 or more draws none.
      if (lines && 1.0f - f > 0.5f) {
        const float color[4] = {a.color[0], a.color[1], a.color[2], alpha * (1.0f - f - 0.5f) * 2.0f};
        // An icon centred exactly on an edge already has f = 0.5, so these bounds matter when an
        // icon size is 0 and f was not raised on that axis.
        if (uy >= r.y && uy <= r.y + r.h)
          cgod::drawPic(a, r.x, uy - 1.0f, r.w, 2.0f, 0.0f, 0.0f, 1.0f, 1.0f, color, lineMaterial);
        if (ux >= r.x && ux <= r.x + r.w)
          cgod::drawPic(a, ux, r.y, 2.0f, r.h, 0.0f, 0.0f, 1.0f, 1.0f, color, lineMaterial);
      }
      const float color[4] = {a.color[0], a.color[1], a.color[2], alpha};
      drawCentred(a, cx + clamped[0], cy + clamped[1], iw, ih, color, icon, nullptr);
    }
  }
}

// ---- the tickertape --------------------------------------------------------------------

void CG_CompassDrawTickertape(const CgOwnerDrawArgs& a, const float* quad, bool withObjectives) {
  const int32_t lc = a.localClientNum;
  const float alpha = std::min(CG_GetCompassFadeAlpha(lc), a.color[3]);
  if (alpha <= 0.0f) return;
  const CgCompassMap* map = CG_GetCompassMap(lc);
  if (!map) return;
  const float viewYaw = CG_CompassViewYaw(lc);
  const float stretch = valueOf(cg_compassDvars.compassTickertapeStretch, 0.85f);
  // One texture width stands for a full turn: north at 90 with the view at 0 gives 0.25. The value
  // is passed on unwrapped and can lie outside 0 to 1.
  const float heading = (map->northYaw - viewYaw) / 360.0f;
  const float centre[2] = {heading, 0.5f}, half[2] = {stretch * 0.5f, 0.5f};
  const float tapeColor[4] = {a.color[0], a.color[1], a.color[2], alpha};
  const CgOwnerDrawRectDef& r = a.rect;
  drawWindow(a, r.x, r.y, r.w, r.h, centre, half, tapeColor, cgod::itemMaterial(a), quad);
  if (!withObjectives) return;

  const float* view = CG_CompassViewOrigin(lc);
  const float iw = iconWidth(), ih = iconHeight();
  const float rowY = r.y + r.h * 0.5f;
  // Half the arc the strip shows, in degrees, from the same stretch as the texture window, so
  // markers and tape keep one scale. A stretch of 0.85 shows 153 degrees to each side.
  const float halfArc = stretch * 180.0f;
  const int32_t now = cgod::clientTime(lc);
  const float lineHeight = a.font ? float(a.font->pixelHeight) * a.textScale : 0.0f;
  float nearest = -1.0f, nearestHeight = 0.0f;
  const Material* ring = CG_GetConfigstringMaterialOr(lc, 0, 1);
  for (int32_t n = 0; n < CG_MAX_OBJECTIVES; ++n) {
    const CG_Objective* o = CG_GetObjective(lc, n);
    if (!o || !isCurrent(*o)) continue;
    const Material* icon = iconOf(lc, *o, 0);
    for (int32_t i = 0; i < CG_OBJECTIVE_POSITIONS; ++i) {
      float p[3];
      if (!CG_ObjectivePosition3D(lc, *o, i, p, nullptr)) continue;
      const float metres = distance2D(view, p) * CG_UNITS_TO_METRES;
      // The nearest position is tracked in this loop for the Above and Below hint after it, with
      // the height difference taken from the same position.
      if (nearest < 0.0f || metres < nearest) {
        nearest = metres;
        nearestHeight = view[2] - p[2];
      }
      const float bearing = std::atan2(p[1] - view[1], p[0] - view[0]) * RAD_TO_DEG;
      // Positive: to the left of the view.
      const float offset = AngleDelta(bearing, viewYaw);
      // An objective 76.5 degrees to the left at stretch 0.85 lands at 0.5 - 76.5 / 306 = 0.25 of
      // the width. A zero arc puts every marker in the middle instead of dividing by zero.
      float fraction = halfArc > 0.0f ? 0.5f - offset / (2.0f * halfArc) : 0.5f;
      // Objectives outside the visible arc stick to the nearer end of the strip instead of
      // vanishing.
      fraction = std::clamp(fraction, 0.0f, 1.0f);
      const float x = r.x + fraction * r.w;
      const float markerColor[4] = {a.color[0], a.color[1], a.color[2], alpha};
      drawCentred(a, x, rowY, iw, ih, markerColor, icon, quad);
      char text[32];
      CG_FormatObjectiveDistance(metres, text, sizeof(text));
      const float textColor[4] = {PULSE_COLOR[0], PULSE_COLOR[1], PULSE_COLOR[2], alpha};
      // The text is centred in the item's own units first, and then only its starting point is
      // projected.
      float tx = x - widthScaled(a, text, 0, a.textScale) * 0.5f, ty = rowY + ih * 0.5f + 2.0f + lineHeight;
      if (quad) {
        const CgCompassRect qr{r.x, r.y, r.w, r.h};
        CG_CompassProjectPoint(&tx, &ty, qr, quad);
      }
      drawTextScaled(a, text, 0x7FFFFFFF, tx, ty, a.textScale, textColor);
      float ringAlpha = 0.0f, ringSize = 0.0f;
      // Tested apart from the ring itself, so an update still draws attention to the compass when
      // the ring count is 0.
      if (CG_ObjectiveRingRunning(now, o->changeTime)) CG_NoticeHudElement(lc, HUD_MENU_COMPASS);
      if (CG_ObjectiveRing(now, o->changeTime, &ringAlpha, &ringSize)) {
        const float ringColor[4] = {a.color[0], a.color[1], a.color[2], std::min(ringAlpha, alpha)};
        drawCentred(a, x, rowY, ringSize, ringSize, ringColor, ring, quad);
      }
    }
  }
  // The distance is in metres but the height limits below are in world units, where 70 is about
  // 1.8 metres.
  if (nearest < 0.0f || nearest > valueOf(dv().compassObjectiveNearbyDist, 8.0f) || subtitlesShown(lc)) return;
  const char* key = nullptr;
  if (nearestHeight > valueOf(dv().compassObjectiveMaxHeight, 70.0f))
    key = "CGAME_OBJECTIVE_BELOW";
  else if (nearestHeight < valueOf(dv().compassObjectiveMinHeight, -70.0f))
    key = "CGAME_OBJECTIVE_ABOVE";
  // Between the height limits the strip shows no hint, whereas the distance item says "Nearby" in
  // that case.
  if (!key) return;
  const char* text = Loc_SafeGetLocalizedString(key);
  float color[4];
  pulseColor(a, alpha, color);
  const float w = widthScaled(a, text, 0, NEARBY_TEXT_SCALE);
  drawTextScaled(a, text, 0x7FFFFFFF, r.x + (r.w - w) * 0.5f, r.y - 10.0f, NEARBY_TEXT_SCALE, color);
}

// ---- the distance item ---------------------------------------------------------------

void CG_DrawObjectiveDistance(const CgOwnerDrawArgs& a) {
  const int32_t lc = a.localClientNum;
  const float fade = CG_GetCompassFadeAlpha(lc);
  if (fade == 0.0f) return;
  const float alpha = std::min(a.color[3], fade);
  float height = 0.0f;
  const float units = CG_NearestObjectiveDistance(lc, &height);
  if (units < 0.0f) return;
  const float d = units * CG_UNITS_TO_METRES;
  const CgOwnerDrawRectDef& r = a.rect;
  // At exactly the nearby distance this item still shows the number, while the heading strip
  // already allows its hint.
  if (d < valueOf(dv().compassObjectiveNearbyDist, 8.0f)) {
    const char* word = "Nearby";
    if (height > valueOf(dv().compassObjectiveMaxHeight, 70.0f))
      word = "Below";
    else if (height < valueOf(dv().compassObjectiveMinHeight, -70.0f))
      word = "Above";
    float color[4];
    pulseColor(a, alpha, color);
    const float w = widthScaled(a, word, DISTANCE_WORD_CHARS, a.textScale);
    drawTextScaled(a, word, DISTANCE_WORD_CHARS, r.x + (r.w - w) * 0.5f, r.y, a.textScale, color);
    return;
  }
  char number[32];
  std::snprintf(number, sizeof(number), "%.0f", double(d));
  const float color[4] = {a.color[0], a.color[1], a.color[2], alpha};
  // Only the number is centred; the unit hangs off its right side, so the number stays put in the
  // item.
  const float w = widthScaled(a, number, DISTANCE_WORD_CHARS, a.textScale);
  const float x = r.x + (r.w - w) * 0.5f;
  drawTextScaled(a, number, DISTANCE_WORD_CHARS, x, r.y, a.textScale, color);
  drawTextScaled(a, "m", DISTANCE_WORD_CHARS, x + w + 4.0f, r.y, a.textScale, color);
}

// ---- the follow markers --------------------------------------------------------------

void CG_DrawObjectiveWaypoints(int32_t lc) {
  if (!onOf(cg_compassDvars.compass, true)) return;
  if (CG_ShockFlashRemaining(lc) > 0) return;
  if (CG_KeyCatcherActive(lc, KEYCATCH_UI)) return;
  const float* view = CG_CompassViewOrigin(lc);
  const dvar* colorDvar = cg_dvars.objectiveColor;
  const float color[4] = {colorDvar ? colorDvar->current.vector[0] : 1.0f,
                          colorDvar ? colorDvar->current.vector[1] : 1.0f,
                          colorDvar ? colorDvar->current.vector[2] : 1.0f, valueOf(cg_dvars.objectiveAlpha, 0.6f)};
  const bool hideIcon = onOf(cg_dvars.objectiveHideIcon, false);
  const Material* arrow = cgod::material("objective_onscreen_arrow");
  for (int32_t n = 0; n < CG_MAX_OBJECTIVES; ++n) {
    CG_Objective* o = CG_GetObjective(lc, n);
    if (!o || !isCurrent(*o)) continue;
    const Material* icon = iconOf(lc, *o, o->icon == 0 ? 2 : 0);
    // Filled once per objective and shared by its positions. It stays empty when the configstring
    // is, which lets each position choose its own text below.
    char own[CG_OBJECTIVE_TEXT_SIZE] = "";
    const char* ownText = CG_GetConfigString(CG_CS_OBJECTIVE_TEXTS + n);
    if (ownText && ownText[0]) {
      const char* localized = Loc_LocalizeTextMessage(ownText, "objective text", 0);
      std::snprintf(own, sizeof(own), "%s", localized ? localized : ownText);
    }
    for (int32_t i = 0; i < CG_OBJECTIVE_POSITIONS; ++i) {
      float p[3];
      bool followsActor = false;
      if (!CG_ObjectivePosition3D(lc, *o, i, p, &followsActor)) continue;
      // This distance includes height, unlike the strip and the distance item, so the same
      // objective can read farther here when it lies well above or below.
      const float metres = distance3D(view, p) * CG_UNITS_TO_METRES;
      char text[CG_OBJECTIVE_TEXT_SIZE];
      // The objective's own text wins, then the follow text for an actor, and the distance is the
      // last resort.
      if (own[0])
        std::snprintf(text, sizeof(text), "%s", own);
      else if (followsActor)
        std::snprintf(text, sizeof(text), "%s", Loc_SafeGetLocalizedString("CGAME_OBJECTIVE_FOLLOWTEXT_DEFAULT"));
      else
        CG_FormatObjectiveDistance(metres, text, sizeof(text));
      WaypointDrawInfo info{};
      // worldPoint, color and text point at locals of this function, so the info is valid only
      // during the call below.
      info.worldPoint = p;
      info.icon = hideIcon ? nullptr : icon;
      info.color = color;
      info.text = text;
      info.yTweak = WAYPOINT_Y_OFFSET;
      info.pointerMaterial = arrow;
      info.pointerWidth = valueOf(cg_dvars.objectiveArrowWidth, 32.0f);
      info.pointerHeight = valueOf(cg_dvars.objectiveArrowHeight, 16.0f);
      // The sense is inverted: the pointer is opaque when the alpha dvar is off.
      info.pointerOpaque = onOf(cg_dvars.objectiveAlphaEnabled, false) ? 0 : 1;
      info.pointerDistance = valueOf(cg_waypointDvars.waypointOffscreenPointerDistance, 30.0f);
      info.pinToEdge = 1;
      info.fadeMachine = 1;
      info.distance = metres;
      info.hideWhileOnScreen = followsActor ? 1 : 0;
      // The fade is carried between frames in the objective, so it must be loaded before the draw
      // and stored after it. It is kept per objective and not per position, so several positions
      // of one objective pass the same state along in index order.
      info.fadeState = o->fadeState;
      info.fadeTimer = o->fadeTimer;
      CG_DrawWaypoint(lc, &info);
      o->fadeState = info.fadeState;
      o->fadeTimer = info.fadeTimer;
    }
  }
}

// The HUD frame's follow text is the markers with their texts.
void CG_DrawObjectiveFollowText(int32_t lc) { CG_DrawObjectiveWaypoints(lc); }
