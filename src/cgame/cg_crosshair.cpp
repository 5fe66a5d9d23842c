// The crosshair, the turret and scope reticles, the sight overlay, the
// scope rectangle and the HUD's night-vision flag.
#include "cgame/cg_crosshair.h"

#include <algorithm>
#include <cmath>

#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_overrides.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapon_spread.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_draw2d.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_indicators.h"
#include "cgame/cg_nightvision.h"
#include "cgame/cg_playerview.h"
#include "cgame/cg_public.h"
#include "cgame/cg_screen.h"
#include "cgame/cg_shellshock.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_view.h"
#include "cgame/hud/cg_hud_services.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/math/math_angles.h"

namespace {

// Turns the predicted player state and the weapon definition into the quads that mark the aim
// point. CG_DrawCrosshair picks one path: the weapon of a used turret or vehicle, a vehicle seat,
// or the player's own weapon. It copies the weapon's values into a CgWeaponHud, resolves a colour,
// then draws. The target flags, night-vision flag and scope rectangle live in one slot per local
// client. Their getters return what was last stored, so the matching set, setup or update call has
// to run first.
constexpr int32_t ALIGN_CENTER = 2;
// Half the virtual screen: the crosshair's offsets and spread are measured
// in these units from the centre.
constexpr float HALF_VIRTUAL_WIDTH = 320.0f;
constexpr float HALF_VIRTUAL_HEIGHT = 240.0f;
// Reticles up to this size are one quadrant drawn four times mirrored.
constexpr float QUADRANT_RETICLE_WIDTH = 320.0f;
constexpr float QUADRANT_RETICLE_HEIGHT = 240.0f;
// Compared with the height of the client's viewport; a height of exactly 480 still counts as low.
constexpr float LOW_RES_SCREEN_HEIGHT = 480.0f;
constexpr float MIN_VISIBLE_ALPHA = 0.01f;
// Spread angles near a right angle would put the pieces at infinity.
constexpr float MAX_SPREAD_ANGLE = 89.0f;
constexpr float DEG_TO_RAD = 0.017453292f;
// Player-state flags the crosshair reads beside the shared ones.
constexpr uint32_t CROSSHAIR_AT_FULL_AIM_BIT = 0x200000;  // the crosshair stays at full aim
// Tested against weaponFlags, whereas the bit above is tested against eFlags; the two fields must
// not be swapped.
constexpr uint32_t FRIEND_UNDER_CROSSHAIR_BIT = 0x8;

// All zeroes is the valid idle state: no target, night vision off, rectangle inactive.
// CG_ResetCrosshair relies on that, so a new field should also mean "nothing" at zero.
struct CrosshairState {
  uint8_t target;
  int32_t nightVision;
  CgReticleRect reticleRect;
};
CrosshairState states[CG_MAX_LOCAL_CLIENTS];

// The one place the client number is range-checked. With null, setters do nothing and getters
// return zero or an inactive rectangle.
CrosshairState* stateOf(int32_t lc) { return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS ? &states[lc] : nullptr; }

// Turns NaN and infinity into 0, which the "greater than zero" size tests then reject, so a bad
// size draws nothing.
float finite(float v) { return std::isfinite(v) ? v : 0.0f; }
// A dvar pointer that is still null yields the caller's fallback instead of being dereferenced.
bool dvarOn(const dvar* d, bool fallback) { return d ? d->current.enabled != 0 : fallback; }
float dvarFloat(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
// A dvar another module registers, found once it exists.
bool namedDvarOn(const dvar*& cache, const char* name, bool fallback) {
  // A failed lookup is repeated on the next call; once found, the pointer is kept for good.
  if (!cache) cache = Dvar_FindVar(name);
  return dvarOn(cache, fallback);
}
const dvar* drawCrosshairDvar = nullptr;
int32_t paused() {
  // The common dvar wins when it exists, then the client game's own; with neither the game counts
  // as running. Callers treat any non-zero value as paused.
  const dvar* d = com_dvars.cl_paused ? com_dvars.cl_paused : cg_dvars.cl_paused;
  return d ? d->current.integer : 0;
}

const PlayerState* predicted(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  return cgs ? &cgs->predictedPlayerState : nullptr;
}

// The weapon the crosshair belongs to: the used turret's or vehicle's, else
// the player's own in its current mode.
uint32_t crosshairWeapon(const PlayerState* ps, bool* alternate) {
  // The alternate-mode bit is read only for the player's own weapon; a used entity's weapon is
  // looked up in its normal mode.
  if (ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON) {
    *alternate = false;
    return CG_GetUsedEntityWeapon(ps);
  }
  *alternate = (ps->weaponFlags & WF_ALT_MODE) != 0;
  return ps->weapon;
}

// The view kick as a fraction of the half screen height.
float viewKick(int32_t lc) {
  const CgViewState* view = CG_GetViewState(lc);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  // The negated comparison also catches NaN, which "<= 0" would let through to the division.
  if (!view || !cgs || !(cgs->refdef.tanHalfFovY > 0.0f)) return 0.0f;
  // Dividing by the tangent of the half field of view makes the result independent of zoom. A kick
  // pitch of -5 degrees with tanHalfFovY 0.5 gives 0.0875 / 0.5 = 0.175; callers negate it and
  // multiply by 240, moving the crosshair 42 units up.
  return finite(std::tan(-view->kickAngles[0] * DEG_TO_RAD) / cgs->refdef.tanHalfFovY);
}

void drawCentered(const ScreenPlacement* pl, const Material* material, float w, float h, float cx, float cy,
                  const float* color) {
  // A missing picture has to stop here: fillRect passes a null material on purpose to get a plain
  // coloured area.
  if (!material || !(w > 0.0f) || !(h > 0.0f)) return;
  CG_DrawStretchPic(pl, cx - w * 0.5f, cy - h * 0.5f, w, h, ALIGN_CENTER, ALIGN_CENTER, 0.0f, 0.0f, 1.0f, 1.0f, color,
                    material);
}

void fillRect(const ScreenPlacement* pl, float x0, float y0, float x1, float y1, const float* color) {
  // Empty and inverted rectangles are normal input, as when a reticle reaches past the edge of the
  // screen and leaves no band to fill.
  if (x1 <= x0 || y1 <= y0) return;
  CG_DrawStretchPic(pl, x0, y0, x1 - x0, y1 - y0, ALIGN_CENTER, ALIGN_CENTER, 0.0f, 0.0f, 1.0f, 1.0f, color, nullptr);
}

const Material* reticleMaterial(const CgWeaponHud& h, bool zoomed, const ScreenPlacement* pl) {
  // The zoomed picture is used only while zoomed; the next line falls back to it when it is the
  // only one, so a weapon with either picture still shows a reticle.
  const Material* m = zoomed && h.reticleZoomed ? h.reticleZoomed : h.reticle;
  if (!m) m = h.reticleZoomed;
  // Comes last because the low-resolution picture replaces either of the others, zoomed or not.
  if (h.reticleLowRes && CG_GetPlacementMetrics(pl).viewportSize[1] <= LOW_RES_SCREEN_HEIGHT) m = h.reticleLowRes;
  return m;
}

// The full-screen reticle: four mirrored quadrants (or one large picture)
// around the centre, the rest of the screen filled.
void drawTurretReticle(const ScreenPlacement* pl, const CgWeaponHud& h, bool zoomed, float cx, float cy,
                       const float* color) {
  const Material* m = reticleMaterial(h, zoomed, pl);
  const float w = finite(h.reticleSize[0]);
  const float ht = finite(h.reticleSize[1]);
  // Returns before the fill as well, so a weapon without a usable reticle does not black out the
  // screen.
  if (!m || !(w > 0.0f) || !(ht > 0.0f)) return;
  float halfW, halfH;
  // Both sides must fit. A 200x200 picture is one quadrant and covers 400x400 in all; a 640x480
  // picture is drawn once and reaches 320 and 240 from the centre.
  if (w <= QUADRANT_RETICLE_WIDTH && ht <= QUADRANT_RETICLE_HEIGHT) {
    // The texture's bottom right corner meets the centre point. The other three calls swap the
    // start and end texture coordinates on one or both axes, so that same corner meets the centre
    // from each side.
    CG_DrawStretchPic(pl, cx - w, cy - ht, w, ht, ALIGN_CENTER, ALIGN_CENTER, 0.0f, 0.0f, 1.0f, 1.0f, color, m);
    CG_DrawStretchPic(pl, cx, cy - ht, w, ht, ALIGN_CENTER, ALIGN_CENTER, 1.0f, 0.0f, 0.0f, 1.0f, color, m);
    CG_DrawStretchPic(pl, cx - w, cy, w, ht, ALIGN_CENTER, ALIGN_CENTER, 0.0f, 1.0f, 1.0f, 0.0f, color, m);
    CG_DrawStretchPic(pl, cx, cy, w, ht, ALIGN_CENTER, ALIGN_CENTER, 1.0f, 1.0f, 0.0f, 0.0f, color, m);
    halfW = w;
    halfH = ht;
  } else {
    drawCentered(pl, m, w, ht, cx, cy, color);
    halfW = w * 0.5f;
    halfH = ht * 0.5f;
  }
  const CgPlacementMetrics metrics = CG_GetPlacementMetrics(pl);
  // Half the viewport in virtual units, measured rather than taken as 320 because it depends on
  // the viewport's shape. 1280 pixels at 0.5 units per pixel give an edge at 320.
  const float edgeX = metrics.viewportSize[0] * metrics.scaleToVirtual[0] * 0.5f;
  const float edgeY = metrics.viewportSize[1] * metrics.scaleToVirtual[1] * 0.5f;
  // Black with the reticle's own alpha, so the surround fades in together with the scope picture.
  const float fill[4] = {0.0f, 0.0f, 0.0f, color[3]};
  // The side bands take the full height and the other two only the gap between them, so no area is
  // blended twice while translucent. The bands follow the centre: with cx 10, halfW 200 and edgeX
  // 320, the left one runs from -320 to -190 and the right one from 210 to 320.
  fillRect(pl, -edgeX, -edgeY, cx - halfW, edgeY, fill);
  fillRect(pl, cx + halfW, -edgeY, edgeX, edgeY, fill);
  fillRect(pl, cx - halfW, -edgeY, cx + halfW, cy - halfH, fill);
  fillRect(pl, cx - halfW, cy + halfH, cx + halfW, edgeY, fill);
}

void drawAdsOverlay(const ScreenPlacement* pl, const CgWeaponHud& h, float fraction, const float* center,
                    const float* color) {
  // The overlay stands in for the gun model, so it appears only when the gun is not drawn; an
  // unregistered dvar counts as drawn.
  if (dvarOn(cg_dvars.cg_drawGun, true) || fraction >= 1.0f) return;
  // Shrinks from 1.5 times its size as aiming starts, through 1.0 at half aim, towards 0.5 just
  // before full aim.
  const float scale = 1.5f - fraction;
  drawCentered(pl, h.overlay, finite(h.overlaySize[0]) * scale, finite(h.overlaySize[1]) * scale, center[0],
               center[1], color);
}

void drawCrosshairCenter(const ScreenPlacement* pl, const PlayerState* ps, uint32_t weapon, bool alt,
                         const CgWeaponHud& h, const float* center, float scale, const float* color) {
  float size = finite(h.centerSize) * scale;
  // Added after scaling, so aiming in does not shrink the growth: a chargeTime of 500 adds 5
  // units. Negative times count as 0.
  if (h.charge && BG_GetWeaponType(weapon, alt) == WEAPTYPE_GRENADE) size += float(std::max(0, ps->chargeTime)) / 100.0f;
  drawCentered(pl, h.crosshairCenter, size, size, center[0], center[1], color);
}

// Equals 1 - (1 - f)^3: fast at first, then flattening out. 0 stays 0, 0.5 becomes 0.875 and 1
// stays 1.
float easeOut(float f) { return f * f * f - 3.0f * f * f + 3.0f * f; }

void drawCrosshairPieces(int32_t lc, const ScreenPlacement* pl, const PlayerState* ps, uint32_t weapon, bool alt,
                         const CgWeaponHud& h, const float* center, float scale, const float* baseColor) {
  if (!h.crosshair) return;
  // Damage feedback dims the pieces, never below "cg_crosshairAlphaMin".
  const float damage = 1.0f - float(ps->damageCount) / 255.0f;
  // The minimum limits the damage factor, not the final alpha. A damageCount of 204 gives 0.2,
  // raised to 0.5 by default; with a base alpha of 0.4 the pieces are then drawn at 0.2.
  const float alpha = baseColor[3] * std::max(damage, dvarFloat(cg_dvars.cg_crosshairAlphaMin, 0.5f));
  if (alpha < MIN_VISIBLE_ALPHA) return;
  const float size = finite(h.pieceSize) * scale;
  if (!(size > 0.0f)) return;
  // The spread distance is not multiplied by scale, which shrinks only the size of each piece.
  const float r = CG_GetCrosshairSpreadOffset(lc, weapon, alt);
  float color[4] = {baseColor[0], baseColor[1], baseColor[2], alpha};
  const float cx = center[0];
  const float cy = center[1];
  if (h.charge && BG_GetWeaponType(weapon, alt) == WEAPTYPE_GRENADE) {
    // One texture quadrant per piece, each fading in with its share of the charge.
    const float quads[4][6] = {{-1, -1, 0.0f, 0.0f, 0.5f, 0.5f},
                               {0, -1, 0.5f, 0.0f, 1.0f, 0.5f},
                               {0, 0, 0.5f, 0.5f, 1.0f, 1.0f},
                               {-1, 0, 0.0f, 0.5f, 0.5f, 1.0f}};
    // The rows run clockwise from the top left, and the index is also the piece number passed to
    // CG_GetChargePieceFill, so their order decides the order in which the quarters appear. The
    // first two columns are offsets in piece sizes, the last four texture coordinates.
    for (int32_t i = 0; i < 4; ++i) {
      const float fill = CG_GetChargePieceFill(ps, weapon, alt, i);
      if (fill <= 0.0f) continue;
      color[3] = alpha * easeOut(fill);
      CG_DrawStretchPic(pl, cx + quads[i][0] * size, cy + quads[i][1] * size, size, size, ALIGN_CENTER, ALIGN_CENTER,
                        quads[i][2], quads[i][3], quads[i][4], quads[i][5], color, h.crosshair);
    }
    return;
  }
  // Each row holds a direction in x and y and the picture's rotation in degrees; the unrotated
  // picture is the top piece.
  static constexpr float STRAIGHT[4][3] = {{0, -1, 0.0f}, {1, 0, 90.0f}, {0, 1, 180.0f}, {-1, 0, 270.0f}};
  // Both axes get the full distance, so diagonal pieces sit further out: an r of 10 puts them
  // about 14.1 units from the centre.
  static constexpr float DIAGONAL[4][3] = {{-1, -1, 315.0f}, {1, -1, 45.0f}, {1, 1, 135.0f}, {-1, 1, 225.0f}};
  const float (*layout)[3] = h.diagonal ? DIAGONAL : STRAIGHT;
  // Only charge weapons fill their pieces part-way (the branch above): these
  // are all full.
  for (int32_t i = 0; i < 4; ++i) {
    const float px = cx + layout[i][0] * r;
    const float py = cy + layout[i][1] * r;
    CG_DrawRotatedPic(pl, px - size * 0.5f, py - size * 0.5f, size, size, ALIGN_CENTER, ALIGN_CENTER, layout[i][2],
                      color, h.crosshair);
  }
}

}  // namespace

// ---- the weapon's values --------------------------------------------------------------

CgWeaponHud CG_GetWeaponHud(uint32_t weapon, bool alt) {
  // Zeroed first, so the early return for weapon index 0 hands back null materials, zero sizes and
  // false flags, which the draw helpers treat as nothing to draw.
  CgWeaponHud h{};
  if (BG_GetWeaponIndex(weapon) == 0) return h;
  // The constants are plain byte offsets into the definition, so the compiler cannot tell a
  // float's offset from a byte's. Each getter must match the type noted beside its offset in the
  // header.
  h.crosshair = BG_GetWeaponDefMaterialField(weapon, alt, CG_WEAPON_HUD_CROSSHAIR);
  h.crosshairCenter = BG_GetWeaponDefMaterialField(weapon, alt, CG_WEAPON_HUD_CROSSHAIR_CENTER);
  h.reticle = BG_GetWeaponDefMaterialField(weapon, alt, CG_WEAPON_HUD_RETICLE);
  h.reticleZoomed = BG_GetWeaponDefMaterialField(weapon, alt, CG_WEAPON_HUD_RETICLE_ZOOMED);
  h.reticleLowRes = BG_GetWeaponDefMaterialField(weapon, alt, CG_WEAPON_HUD_RETICLE_LOW_RES);
  h.indicatorIcon = BG_GetWeaponIndicatorIcon(weapon, alt);
  h.overlay = BG_GetWeaponDefMaterialField(weapon, alt, CG_WEAPON_HUD_OVERLAY);
  // Sizes from a definition are kept finite so that no draw gets a
  // non-finite quad.
  h.pieceSize = finite(BG_GetWeaponDefFloatField(weapon, alt, CG_WEAPON_HUD_PIECE_SIZE));
  h.centerSize = finite(BG_GetWeaponDefFloatField(weapon, alt, CG_WEAPON_HUD_CENTER_SIZE));
  h.spreadFactor = finite(BG_GetWeaponDefFloatField(weapon, alt, CG_WEAPON_HUD_SPREAD_FACTOR));
  h.minDistance = finite(BG_GetWeaponDefFloatField(weapon, alt, CG_WEAPON_HUD_MIN_DISTANCE));
  h.reticleSize[0] = finite(BG_GetWeaponDefFloatField(weapon, alt, CG_WEAPON_HUD_RETICLE_WIDTH));
  h.reticleSize[1] = finite(BG_GetWeaponDefFloatField(weapon, alt, CG_WEAPON_HUD_RETICLE_HEIGHT));
  h.overlaySize[0] = finite(BG_GetWeaponDefFloatField(weapon, alt, CG_WEAPON_HUD_OVERLAY_WIDTH));
  h.overlaySize[1] = finite(BG_GetWeaponDefFloatField(weapon, alt, CG_WEAPON_HUD_OVERLAY_HEIGHT));
  h.explosionRadius = BG_GetWeaponExplosionRadius(weapon, alt);
  h.explosionCone = finite(BG_GetWeaponExplosionCone(weapon, alt));
  h.diagonal = BG_GetWeaponDefByteField(weapon, alt, CG_WEAPON_HUD_DIAGONAL) != 0;
  h.charge = BG_GetWeaponDefByteField(weapon, alt, CG_WEAPON_HUD_CHARGE) != 0;
  h.spreadScalesPieces = BG_GetWeaponDefByteField(weapon, alt, CG_WEAPON_HUD_SPREAD_SCALES_PIECES) != 0;
  h.colorEnabled = BG_GetWeaponDefByteField(weapon, alt, CG_WEAPON_HUD_COLOR_ENABLED) != 0;
  h.crosshairInSights = BG_GetWeaponDefByteField(weapon, alt, CG_WEAPON_HUD_CROSSHAIR_IN_SIGHTS) != 0;
  h.noCrosshairDetonating = BG_GetWeaponDefByteField(weapon, alt, CG_WEAPON_HUD_NO_CROSSHAIR_DETONATING) != 0;
  h.indicatorEnabled = BG_GetWeaponDefByteField(weapon, alt, CG_WEAPON_HUD_INDICATOR_ENABLED) != 0;
  return h;
}

// ---- colours ---------------------------------------------------------------------------

void CG_SetCrosshairTarget(int32_t lc, uint8_t flags) {
  // Replaces the whole set of flags rather than adding to it, so passing 0 clears the target. The
  // value stays until the next call or reset.
  if (CrosshairState* s = stateOf(lc)) s->target = flags;
}
uint8_t CG_GetCrosshairTarget(int32_t lc) {
  const CrosshairState* s = stateOf(lc);
  return s ? s->target : 0;
}

int32_t CG_GetCrosshairColor(int32_t lc, float alpha, float* color) {
  // All four components are written before the first return, so the colour is usable even when the
  // result is neutral.
  color[0] = color[1] = color[2] = 1.0f;
  color[3] = alpha * dvarFloat(cg_dvars.cg_crosshairAlpha, 1.0f);
  const PlayerState* ps = predicted(lc);
  if (!ps) return CG_CROSSHAIR_NEUTRAL;
  bool alt = false;
  const uint32_t weapon = crosshairWeapon(ps, &alt);
  if (BG_GetWeaponIndex(weapon) == 0 || !BG_GetWeaponDefByteField(weapon, alt, CG_WEAPON_HUD_COLOR_ENABLED))
    return CG_CROSSHAIR_NEUTRAL;
  const uint8_t target = CG_GetCrosshairTarget(lc);
  const dvar* teamColor = nullptr;
  int32_t result = CG_CROSSHAIR_NEUTRAL;
  // Friend is tested first and wins if both target bits are set. Only the enemy colour can be
  // switched off by a dvar.
  if ((target & CG_CROSSHAIR_TARGET_FRIEND) || (ps->weaponFlags & FRIEND_UNDER_CROSSHAIR_BIT)) {
    teamColor = cg_dvars.cg_ColorBlind_MyTeam;
    result = CG_CROSSHAIR_FRIEND;
  } else if ((target & CG_CROSSHAIR_TARGET_ENEMY) && dvarOn(cg_dvars.cg_crosshairEnemyColor, true)) {
    teamColor = cg_dvars.cg_ColorBlind_EnemyTeam;
    result = CG_CROSSHAIR_ENEMY;
  }
  // Only red, green and blue are replaced; the alpha computed above stays.
  if (teamColor)
    for (int i = 0; i < 3; ++i) color[i] = teamColor->current.vector[i];
  return result;
}

// ---- the crosshair ----------------------------------------------------------------------

void CG_GetAimPointOffset(int32_t lc, float* offset) {
  offset[0] = 0.0f;
  // The offset used when the dynamic crosshair is off: the kick moves the point vertically only.
  // Negative y is up.
  offset[1] = -viewKick(lc) * HALF_VIRTUAL_HEIGHT;
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!cgs || !dvarOn(cg_dvars.cg_crosshairDynamic, false)) return;
  const ViewDefinition& v = cgs->refdef;
  float dir[3];
  AngleVectors(cgs->predictedPlayerState.viewAngles, dir, nullptr, nullptr);
  // Projects the player's aim direction onto the rendered view's forward, left and up axes, which
  // may differ from the aim itself.
  const float forward = dir[0] * v.axis[0][0] + dir[1] * v.axis[0][1] + dir[2] * v.axis[0][2];
  const float left = dir[0] * v.axis[1][0] + dir[1] * v.axis[1][1] + dir[2] * v.axis[1][2];
  const float up = dir[0] * v.axis[2][0] + dir[1] * v.axis[2][1] + dir[2] * v.axis[2][2];
  // Drops the kick offset, since the projection replaces it. An aim direction at or behind the
  // view plane has no screen position and leaves the point at the centre.
  offset[0] = offset[1] = 0.0f;
  if (!(forward > 0.0f) || !(v.tanHalfFovX > 0.0f) || !(v.tanHalfFovY > 0.0f)) return;
  // Perspective division scaled to virtual units. With tanHalfFovX 1 and left/forward 0.1 the
  // result is -32, that is 32 units left of the centre.
  offset[0] = -HALF_VIRTUAL_WIDTH * (left / forward) / v.tanHalfFovX;
  offset[1] = -HALF_VIRTUAL_HEIGHT * (up / forward) / v.tanHalfFovY;
}

float CG_GetCrosshairSpreadOffset(int32_t lc, uint32_t weapon, bool alt) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!cgs) return 0.0f;
  const PlayerState& ps = cgs->predictedPlayerState;
  if (BG_GetWeaponIndex(weapon) == 0) return 0.0f;
  const float spreadFactor = finite(BG_GetWeaponDefFloatField(weapon, alt, CG_WEAPON_HUD_SPREAD_FACTOR));
  const float minDistance = finite(BG_GetWeaponDefFloatField(weapon, alt, CG_WEAPON_HUD_MIN_DISTANCE));
  float minSpread = 0.0f;
  float maxSpread = 0.0f;
  BG_GetSpreadForWeapon(&ps, weapon, &minSpread, &maxSpread);
  // Maps aimSpreadScale from 0..255 to 0..1, which then blends between the weapon's smallest and
  // largest spread.
  const float spread = std::clamp(ps.aimSpreadScale / 255.0f, 0.0f, 1.0f);
  float angle = finite((minSpread + (maxSpread - minSpread) * spread) * spreadFactor);
  angle = std::clamp(angle, -MAX_SPREAD_ANGLE, MAX_SPREAD_ANGLE);
  const float tanY = cgs->refdef.tanHalfFovY > 0.0f ? cgs->refdef.tanHalfFovY : 1.0f;
  // Projects the spread angle onto the screen. A spread from 2 to 6 degrees at half scale with
  // factor 1 gives 4 degrees; with tanY 0.5 that is 0.0699 * 240 / 0.5, about 33.6 units.
  const float distance = std::tan(angle * DEG_TO_RAD) * HALF_VIRTUAL_HEIGHT / tanY;
  return std::max(distance, minDistance);
}

float CG_GetChargePieceFill(const PlayerState* ps, uint32_t weapon, bool alt, int32_t piece) {
  // The same two conditions as the charge branch in drawCrosshairPieces; they must stay in step.
  if (BG_GetWeaponIndex(weapon) == 0 || !BG_GetWeaponDefByteField(weapon, alt, CG_WEAPON_HUD_CHARGE) ||
      BG_GetWeaponType(weapon, alt) != WEAPTYPE_GRENADE)
    return 1.0f;
  const int32_t fuse = BG_GetFuseTime(weapon, alt, false);
  // The charge is the share of the fuse time already held; a fuse of zero or less counts as no
  // charge and avoids the division.
  const float charge = fuse > 0 ? std::clamp(float(ps->chargeTime) / float(fuse), 0.0f, 1.0f) : 0.0f;
  // Each piece covers one quarter of the charge. With chargeTime 1500 and a fuse of 4000 the
  // charge is 0.375: piece 0 is full, piece 1 has 0.125 left and is half full, pieces 2 and 3 are
  // empty.
  const float rest = charge - 0.25f * float(piece);
  if (rest >= 0.25f) return 1.0f;
  return rest > 0.0f ? rest * 4.0f : 0.0f;
}

void CG_DrawCrosshair(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!cgs) return;
  const PlayerState* ps = &cgs->predictedPlayerState;
  const ScreenPlacement* pl = CG_GetActivePlacement(lc);
  const bool flashShock = CG_GetShockFlashTime(lc) > 0;
  static const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};

  if (ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON) {
    const CgWeaponHud h = CG_GetWeaponHud(CG_GetUsedEntityWeapon(ps), false);
    // The reticle is drawn before the flash and pause tests, so neither of them hides it.
    if (h.reticle || h.reticleZoomed) {
      drawTurretReticle(pl, h, CG_IsZoomed(lc), 0.0f, 0.0f, WHITE);
      return;
    }
    if (flashShock || paused() != 0 || ps->linkedEntityNum == ENTITYNUM_NONE) return;
    if (!dvarOn(cg_dvars.cg_drawTurretCrosshair, true) || !namedDvarOn(drawCrosshairDvar, "cg_drawCrosshair", true)) return;
    float color[4];
    CG_GetCrosshairColor(lc, 1.0f, color);
    // One picture without spread, moved only by the view kick.
    drawCentered(pl, h.crosshair, h.pieceSize, h.pieceSize, 0.0f, -viewKick(lc) * HALF_VIRTUAL_HEIGHT, color);
    return;
  }
  // This seat case draws a single picture fixed at the centre and returns before the aim offset,
  // spread and aiming steps below.
  if ((ps->eFlags & EF_VEHICLE_SEAT) && !(ps->eFlags & EF_STANCE_LINKED)) {
    const CgWeaponHud h = CG_GetWeaponHud(CG_GetUsedEntityWeapon(ps), false);
    float color[4];
    CG_GetCrosshairColor(lc, 1.0f, color);
    drawCentered(pl, h.crosshair, h.pieceSize, h.pieceSize, 0.0f, 0.0f, color);
    return;
  }
  const uint32_t weapon = ps->weapon;
  const bool alt = (ps->weaponFlags & WF_ALT_MODE) != 0;
  // This gate also covers the scope reticle below, not just the crosshair.
  if (BG_GetWeaponIndex(weapon) == 0 || !CG_ShouldDrawCrosshair(lc, ps)) return;
  const CgWeaponHud h = CG_GetWeaponHud(weapon, alt);
  float center[2];
  CG_GetAimPointOffset(lc, center);
  float zoom = 0.0f;
  float a = 1.0f;
  // Cross-fades the two: at zoom 0.25 the reticle has alpha 0.25 and the crosshair 0.75 of its
  // own. At full zoom the crosshair's alpha is 0 and the visibility test below ends the pass.
  if (CG_GetReticleZoom(lc, &zoom)) {
    const float reticleColor[4] = {1.0f, 1.0f, 1.0f, zoom};
    drawTurretReticle(pl, h, true, center[0], center[1], reticleColor);
    a = 1.0f - zoom;
  }
  // Placed after the reticle so that a scope stays on screen during a pause or a flash.
  if (flashShock || paused() != 0) return;
  float color[4];
  CG_GetCrosshairColor(lc, a, color);
  if (color[3] < MIN_VISIBLE_ALPHA) return;
  const float ads = ps->adsFraction;
  if (ads >= 1.0f && !(ps->eFlags & CROSSHAIR_AT_FULL_AIM_BIT)) {
    // At full aim the sights take over unless the weapon keeps its
    // crosshair in them; without the gun drawn only the overlay remained,
    // and that is gone at full aim.
    if (!dvarOn(cg_dvars.cg_drawGun, true) || !h.crosshairInSights) return;
  }
  float scale = 1.0f;
  if (ads > 0.0f) {
    drawAdsOverlay(pl, h, ads, center, color);
    // Only weapons with this flag shrink their crosshair while aiming: at a fraction of 0.25 the
    // scale is 0.75, and at full aim it is 0.
    if (h.spreadScalesPieces) scale = std::clamp(1.0f - ads, 0.0f, 1.0f);
  }
  // Drawn after the overlay and before the pieces, so later pictures lie on top of earlier ones.
  drawCrosshairCenter(pl, ps, weapon, alt, h, center, scale, color);
  drawCrosshairPieces(lc, pl, ps, weapon, alt, h, center, scale, color);
}

// ---- the scope rectangle and night vision -------------------------------------------------

void CG_SetupReticleRect(int32_t lc) {
  CrosshairState* s = stateOf(lc);
  const PlayerState* ps = predicted(lc);
  if (!s) return;
  // Cleared before any test, so each early return below leaves the rectangle inactive instead of
  // keeping an old one.
  s->reticleRect = CgReticleRect{};
  if (!ps || !CG_GetReticleZoom(lc, nullptr)) return;
  bool alt = false;
  const uint32_t weapon = crosshairWeapon(ps, &alt);
  const CgWeaponHud h = CG_GetWeaponHud(weapon, alt);
  // The reverse of the quadrant test in drawTurretReticle: only a reticle drawn as one large
  // picture gets a rectangle.
  if (!(h.reticleSize[0] > QUADRANT_RETICLE_WIDTH || h.reticleSize[1] > QUADRANT_RETICLE_HEIGHT)) return;
  const ScreenPlacement* pl = CG_GetActivePlacement(lc);
  float x = -h.reticleSize[0] * 0.5f, y = -h.reticleSize[1] * 0.5f, w = h.reticleSize[0], ht = h.reticleSize[1];
  // Converts the four values in place from centred virtual units to viewport pixels; the clipping
  // below depends on that.
  CG_PlaceRect(pl, &x, &y, &w, &ht, ALIGN_CENTER, ALIGN_CENTER);
  const CgPlacementMetrics m = CG_GetPlacementMetrics(pl);
  const float x0 = std::max(x, 0.0f);
  const float y0 = std::max(y, 0.0f);
  // Clips by edges, then takes the size from them. An x of -40 with w 720 in a 640-pixel viewport
  // runs from 0 to 640, so the stored width is 640.
  const float x1 = std::min(x + w, m.viewportSize[0]);
  const float y1 = std::min(y + ht, m.viewportSize[1]);
  if (x1 <= x0 || y1 <= y0) return;
  s->reticleRect = CgReticleRect{true, x0, y0, x1 - x0, y1 - y0};
}

CgReticleRect CG_GetReticleRect(int32_t lc) {
  // Returns a copy of what the last setup stored; nothing is recomputed here.
  const CrosshairState* s = stateOf(lc);
  return s ? s->reticleRect : CgReticleRect{};
}

// Draws nothing itself: the pass only refreshes the stored rectangle.
void CG_DrawScopeReticlePass(int32_t lc) { CG_SetupReticleRect(lc); }

void CG_UpdateNightVisionFlag(int32_t lc) {
  // Takes a sample of the night-vision state, so CG_GetNightVisionFlag does not see a change until
  // this runs again.
  if (CrosshairState* s = stateOf(lc)) s->nightVision = CG_NightVisionOn(lc) ? 1 : 0;
}
int32_t CG_GetNightVisionFlag(int32_t lc) {
  const CrosshairState* s = stateOf(lc);
  return s ? s->nightVision : 0;
}

void CG_ResetCrosshair(int32_t lc) {
  // Clears one client's slot only; the cached dvar pointer is shared by the clients and is kept.
  if (CrosshairState* s = stateOf(lc)) *s = CrosshairState{};
}
