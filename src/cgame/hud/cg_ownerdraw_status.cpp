// The player's status items: the ammunition counter, the weapon panel and
// name, the health bar with its trail and pulse, the sprint meter, the
// stance icon and the two turret heading items.
#include <cmath>
#include <cstdio>

#include "bgame/bg_ammo.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_sprint.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_draw2d.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_weapon_select.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_ownerdraw.h"
#include "cgame/hud/cg_ownerdraw_local.h"
#include "core/dvars/dvar.h"
#include "database/records/db_records.h"

using namespace cgod;

namespace {

// Draws the ammunition, weapon, health, sprint, stance and turret heading items from the predicted
// player state. A state per local client carries what must survive between frames: start times of
// flashes and pulses, the last stance and the health trail. Health, sprint and ammunition fades
// all pass through CG_StatusFadeAlpha, which takes the time an item was last shown. Ammunition and
// weapon items vanish on a turret; the sprint meter and stance icon vanish only when the turret
// does not keep the stance, and the heading items need just that case.
constexpr int32_t CAP = 999;
// The player operates a turret, and keeps his stance on it.
constexpr uint32_t ON_TURRET = EF_VEHICLE_SEAT;
constexpr uint32_t TURRET_KEEPS_STANCE = EF_STANCE_LINKED;
constexpr int32_t RESERVE_FLASH_MS = 800;
// A full bar's worth of trail takes about 833 ms to fall; a 16 ms frame removes 0.0192.
constexpr float TRAIL_FALL_PER_MS = 0.0012f;

CgHudStatusState states[CG_MAX_LOCAL_CLIENTS];

bool onTurret(const PlayerState* ps) { return (ps->eFlags & ON_TURRET) != 0; }
// True only with the turret flag set and the stance flag clear; turretHeading requires the same
// combination.
bool turretHidesMeters(const PlayerState* ps) { return onTurret(ps) && !(ps->eFlags & TURRET_KEEPS_STANCE); }

// Rounds to the nearest millisecond, because a plain cast would lose one whenever the float
// product lands just under the whole number.
int32_t roundMs(float seconds) { return int32_t(std::floor(seconds * 1000.0f + 0.5f)); }

// Without a menu state the stamp is 0, as if the element had been shown at time zero.
int32_t noticeStamp(int32_t lc, CgHudElement element) {
  const CgMenuState* menus = CG_GetMenuState(lc);
  return menus ? menus->noticeStamps[element] : 0;
}

// One dvar is both switch and duration: 0 turns fading off in CG_StatusFadeAlpha, and 2.0 gives
// 2000 ms, of which the last 700 fall.
float healthFade(const CgOwnerDrawArgs& a) {
  const dvar* fade = cg_hudDvars.hud_fade_healthbar;
  return CG_StatusFadeAlpha(a.localClientNum, fade, noticeStamp(a.localClientNum, CG_HUD_HEALTH),
                            roundMs(dvarFloat(fade, 2.0f)));
}

// The mode describes the weapon in hand, while the HUD may already show another, selected one,
// which must then be read in its normal mode.
bool altModeOf(const PlayerState* ps, uint32_t weapon) {
  return BG_IsAltWeaponActive(ps) && weapon == BG_GetPlayerCurrentWeapon(ps);
}

// Shifts the item sideways with the compass size: at size 1.5 and width 40 it moves 14 units
// right, at size 1 not at all. The stance icon and the heading needle share this so that they stay
// together.
void stanceX(const CgOwnerDrawArgs& a, float* x) {
  const float compass = dvarFloat(findDvar("compassSize"), 1.0f);
  // The compass menu's width: the item's own while the compass draws
  // nothing of its own.
  *x = a.rect.x + (compass - 1.0f) * a.rect.w * 0.7f;
}

}  // namespace

// Null for a client out of range; the stored state is shared by several items and changed through
// this pointer.
CgHudStatusState* CG_GetHudStatusState(int32_t lc) {
  return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS ? &states[lc] : nullptr;
}

// The order matters: a paused HUD hides the item even when fading is switched off. The negative
// result of an ended fade becomes 0, so callers can multiply by it.
float CG_StatusFadeAlpha(int32_t lc, const dvar* fade, int32_t shownTime, int32_t totalMs) {
  if (CG_DrawPausedOff()) return 0.0f;
  if (dvarFloat(fade, 1.0f) == 0.0f) return 1.0f;
  const float alpha = fadeAlpha(clientTime(lc), shownTime, totalMs, 700);
  return alpha < 0.0f ? 0.0f : alpha;
}

float CG_AmmoDisplayAlpha(int32_t lc) {
  const PlayerState* ps = predicted(lc);
  if (!ps || (ps->weaponFlags & WF_WEAPONS_PUT_AWAY)) return 0.0f;
  CgHudStatusState* s = CG_GetHudStatusState(lc);
  if (!s) return 0.0f;
  const CgHudFrameState* hud = CG_GetHudFrameState(lc);
  // Asking for the alpha also renews the stamp while the ammunition flash is on. The fade
  // therefore counts from the last such frame: 1100 ms at full alpha, then 700 ms falling.
  if (hud && hud->flashState[CG_FLASH_AMMO]) s->ammoShownTime = clientTime(lc);
  return CG_StatusFadeAlpha(lc, cg_hudDvars.hud_fade_ammodisplay, s->ammoShownTime, 1800);
}

// A selected weapon wins over the one in hand, so the HUD shows the new weapon during a switch,
// provided the player holds it.
uint32_t CG_GetHudWeapon(int32_t lc) {
  const PlayerState* ps = predicted(lc);
  if (!ps) return 0;
  const uint32_t selected = CG_GetWeaponSelection(lc);
  if ((selected & WEAPON_INDEX_MASK) != 0 && BG_PlayerHasWeapon(ps, selected)) return selected;
  return ps->weapon;
}

void CG_DrawAmmoCounter(const CgOwnerDrawArgs& in) {
  const PlayerState* ps = predicted(in.localClientNum);
  if (!ps || onTurret(ps)) return;
  const uint32_t weapon = CG_GetHudWeapon(in.localClientNum);
  if ((weapon & WEAPON_INDEX_MASK) == 0) return;
  // The copy lets the counter ignore the item's alpha and draw fully opaque.
  CgOwnerDrawArgs a = in;
  a.color[3] = 1.0f;
  const bool alt = altModeOf(ps, weapon);
  int32_t clip = BG_GetClipAmmoForWeapon(ps, weapon, alt, 0);
  // The second hand is added only for the weapon in hand; a merely selected weapon shows one clip.
  if (BG_PlayerCurrentDualWield(ps) && weapon == BG_GetPlayerCurrentWeapon(ps))
    clip += BG_GetClipAmmoForWeapon(ps, weapon, alt, 1);
  if (clip > CAP) clip = CAP;
  // A negative count marks a weapon without a clip, and 0 is an empty one. The reserve follows the
  // same rule with -1, and the two flags choose the layout below.
  const bool hasClip = clip >= 0;
  int32_t reserve = -1;
  if (BG_WeaponUsesStockAmmo(weapon, alt)) {
    reserve = BG_GetStockAmmo(ps, weapon, alt);
    if (reserve > CAP) reserve = CAP;
  }
  const bool hasReserve = reserve >= 0;
  char reserveText[16], clipText[16];
  std::snprintf(reserveText, sizeof(reserveText), "%2i", hasReserve ? reserve : 0);
  std::snprintf(clipText, sizeof(clipText), "%3i", hasClip ? clip : 0);

  CgHudStatusState* s = CG_GetHudStatusState(in.localClientNum);
  const int32_t now = clientTime(in.localClientNum);
  float flash[4] = {CG_WARNING_COLOR[0], CG_WARNING_COLOR[1], CG_WARNING_COLOR[2], 0.0f};
  bool flashing = false;
  // The flash needs a reserve to draw on, and either hand's low clip starts it.
  if (hasReserve && (CG_IsHandClipLow(ps, weapon, alt, 0) ||
                     (BG_PlayerCurrentDualWield(ps) && CG_IsHandClipLow(ps, weapon, alt, 1)))) {
    // Restarts each time 800 ms have passed, and also when the stored start lies ahead of the
    // clock, which would otherwise push the alpha above 1. A start at 10000 gives 0.75 at 10200.
    if (s->reserveFlashStart > now || now - s->reserveFlashStart > RESERVE_FLASH_MS) s->reserveFlashStart = now;
    float alpha = float(s->reserveFlashStart + RESERVE_FLASH_MS - now) / float(RESERVE_FLASH_MS);
    flash[3] = alpha < a.color[3] ? alpha : a.color[3];
    flashing = true;
  }
  float clipColor[4] = {a.color[0], a.color[1], a.color[2], a.color[3]};
  // A separate test from the flash: low stock recolours the clip number, while a low clip flashes
  // the reserve number.
  if (CG_IsStockLow(ps, weapon, alt)) clipColor[0] = CG_WARNING_COLOR[0], clipColor[1] = CG_WARNING_COLOR[1],
                                      clipColor[2] = CG_WARNING_COLOR[2];
  const float y = a.rect.y;
  // The flash is a second copy over the normal text, so the number stays readable as the flash
  // fades out.
  auto drawReserve = [&](float x) {
    drawText(a, reserveText, x, y, a.color);
    if (flashing) drawText(a, reserveText, x, y, flash);
  };
  // A lone number is centred. With both, the reserve stands left, the clip right, and the bar is
  // centred 5 units left of the middle. A weapon with neither also lands here and shows 0.
  if (!hasReserve) {
    drawText(a, clipText, a.rect.x + (a.rect.w - textWidth(a, clipText)) * 0.5f, y, clipColor);
  } else if (!hasClip) {
    drawReserve(a.rect.x + (a.rect.w - textWidth(a, reserveText)) * 0.5f);
  } else {
    drawReserve(a.rect.x);
    drawText(a, clipText, a.rect.x + a.rect.w - textWidth(a, clipText), y, clipColor);
    drawText(a, "|", a.rect.x + a.rect.w * 0.5f - 5.0f - textWidth(a, "|") * 0.5f, y, clipColor);
  }
}

void CG_DrawWeaponPanel(const CgOwnerDrawArgs& a) {
  const PlayerState* ps = predicted(a.localClientNum);
  if (!ps || onTurret(ps)) return;
  const uint32_t weapon = CG_GetHudWeapon(a.localClientNum);
  if ((weapon & WEAPON_INDEX_MASK) == 0) return;
  float color[4] = {a.color[0], a.color[1], a.color[2], a.color[3]};
  // Only the first hand is tested, unlike the counter's flash.
  if (CG_IsHandClipLow(ps, weapon, altModeOf(ps, weapon), 0))
    color[0] = CG_WARNING_COLOR[0], color[1] = CG_WARNING_COLOR[1], color[2] = CG_WARNING_COLOR[2];
  drawPic(a, a.rect.x, a.rect.y, a.rect.w, a.rect.h, 0, 0, 1, 1, color, itemMaterial(a));
}

void CG_DrawWeaponName(const CgOwnerDrawArgs& a, bool needsAlpha) {
  const PlayerState* ps = predicted(a.localClientNum);
  if (!ps || onTurret(ps) || (ps->weaponFlags & WF_WEAPONS_PUT_AWAY)) return;
  // Callers that pass needsAlpha also lose the name on a vehicle or turret weapon.
  if (needsAlpha && (a.color[3] <= 0.0f || (ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON))) return;
  const uint32_t weapon = CG_GetHudWeapon(a.localClientNum);
  if ((weapon & WEAPON_INDEX_MASK) == 0) return;
  const char* name = weaponDisplayName(weapon, (ps->weaponFlags & WF_ALT_MODE) != 0);
  // The text ends 28 units inside the right edge, so longer names grow to the left.
  drawText(a, name, a.rect.x + a.rect.w - 28.0f - textWidth(a, name), a.rect.y, a.color);
}

void CG_DrawWeaponNameBackdrop(const CgOwnerDrawArgs& a) {
  const PlayerState* ps = predicted(a.localClientNum);
  if (!ps || onTurret(ps) || CG_DrawPausedOff()) return;
  const uint32_t weapon = CG_GetHudWeapon(a.localClientNum);
  if ((weapon & WEAPON_INDEX_MASK) == 0) return;
  // The extra 36 units cover the name's 28 unit margin and leave 8 units to its left, so this
  // number and the one in CG_DrawWeaponName must change together.
  const float width = textWidth(a, weaponDisplayName(weapon, (ps->weaponFlags & WF_ALT_MODE) != 0)) + 36.0f;
  drawPic(a, a.rect.x + a.rect.w - width, a.rect.y, width, a.rect.h, 0, 0, 1, 1, a.color, itemMaterial(a));
}

void CG_DrawHealthBar(const CgOwnerDrawArgs& a) {
  if (!dvarOn(cg_dvars.cg_drawHealth, false)) return;
  const PlayerState* ps = predicted(a.localClientNum);
  CgHudStatusState* s = CG_GetHudStatusState(a.localClientNum);
  if (!ps || !s) return;
  const float f = CG_GetHealthFraction(a.localClientNum, ps);
  // The bar takes its alpha from the fade alone; the item's own alpha is not used. While it is
  // faded out the function returns early and the trail stays where it was.
  const float alpha = healthFade(a);
  if (alpha <= 0.0f) return;
  const Material* m = itemMaterial(a);
  if (f > 0.0f) {
    float color[4] = {a.color[0], a.color[1], a.color[2], alpha};
    // Above half health red and blue shrink towards full health: the factor is 0.5 at 0.75 and 0
    // at 1. Below it green drops instead, from 1 to 0.75 at a quarter. For a green of 1 both
    // formulas meet at one half, so there is no jump.
    if (f > 0.5f) {
      color[0] *= (1.0f - f) * 2.0f;
      color[2] *= (1.0f - f) * 2.0f;
    } else {
      color[1] = (f + 0.2f) * color[1] + 0.3f;
    }
    // The texture is cut at f as well, so the picture is cropped and not squeezed.
    drawPic(a, a.rect.x, a.rect.y, f * a.rect.w, a.rect.h, 0, 0, f, 1, color, m);
  }
  // The trail holds one frame above the new health, then falls to it.
  if (s->healthTrail > f) {
    // The first frame after a loss only sets the flag; later frames lower the trail by the frame
    // time, so this must run once per frame for an even fall.
    if (!s->trailHeld) {
      s->trailHeld = true;
    } else {
      s->healthTrail -= TRAIL_FALL_PER_MS * float(frameTime(a.localClientNum));
    }
  }
  // Catches both a trail that fell past the health and health that rose above it. Clearing the
  // flag gives the next loss its held frame again.
  if (s->healthTrail <= f) {
    s->healthTrail = f;
    s->trailHeld = false;
    return;
  }
  const float red[4] = {1, 0, 0, alpha};
  // Starts where the bar ends and continues its texture coordinates, so both read as one picture.
  drawPic(a, a.rect.x + f * a.rect.w, a.rect.y, (s->healthTrail - f) * a.rect.w, a.rect.h, f, 0, s->healthTrail, 1,
          red, m);
}

void CG_DrawHealthPulse(const CgOwnerDrawArgs& a) {
  if (!dvarOn(cg_dvars.cg_drawHealth, false)) return;
  const PlayerState* ps = predicted(a.localClientNum);
  CgHudStatusState* s = CG_GetHudStatusState(a.localClientNum);
  if (!ps || !s) return;
  const float alpha = healthFade(a);
  if (alpha <= 0.0f) return;
  const Material* m = itemMaterial(a);
  const float color[4] = {a.color[0], a.color[1], a.color[2], alpha};
  drawPic(a, a.rect.x, a.rect.y, a.rect.w, a.rect.h, 0, 0, 1, 1, color, m);
  const float h = CG_GetHealthFraction(a.localClientNum, ps);
  if (h <= 0.0f) return;
  // The critical limit is tested first because critical health also lies under the injured one.
  // With the fallback values 0.2 pulses every 0.5 s, 0.6 every second, and full health not at all.
  float rate;
  if (h < dvarFloat(cg_hudDvars.hud_health_startpulse_critical, 0.33f))
    rate = dvarFloat(cg_hudDvars.hud_health_pulserate_critical, 0.5f);
  else if (h < dvarFloat(cg_hudDvars.hud_health_startpulse_injured, 1.0f))
    rate = dvarFloat(cg_hudDvars.hud_health_pulserate_injured, 1.0f);
  else
    return;
  // Despite its name the rate is a period in seconds, so a larger value pulses more slowly. Zero
  // or less stops here, before the division by period.
  const int32_t period = roundMs(rate);
  if (period <= 0) return;
  const int32_t now = clientTime(a.localClientNum);
  if (s->healthPulseStart > now || now - s->healthPulseStart > period) s->healthPulseStart = now;
  float pulse = float(s->healthPulseStart + period - now) / float(period);
  // The pulse may not outshine a picture that is itself fading.
  if (pulse > alpha) pulse = alpha;
  const float warn[4] = {CG_WARNING_COLOR[0], CG_WARNING_COLOR[1], CG_WARNING_COLOR[2], pulse};
  drawPic(a, a.rect.x, a.rect.y, a.rect.w, a.rect.h, 0, 0, 1, 1, warn, m);
}

namespace {
float sprintFade(const CgOwnerDrawArgs& a) {
  const dvar* fade = cg_hudDvars.hud_fade_sprint;
  return CG_StatusFadeAlpha(a.localClientNum, fade, noticeStamp(a.localClientNum, CG_HUD_SPRINT_METER),
                            roundMs(dvarFloat(fade, 1.7f)));
}
}  // namespace

void CG_DrawSprintMeterBackground(const CgOwnerDrawArgs& a) {
  const PlayerState* ps = predicted(a.localClientNum);
  if (!ps || turretHidesMeters(ps)) return;
  const float fade = sprintFade(a);
  if (fade <= 0.0f) return;
  // The item's alpha is scaled by the fade here, whereas the health items replace it.
  const float color[4] = {a.color[0], a.color[1], a.color[2], a.color[3] * fade};
  drawPic(a, a.rect.x, a.rect.y, a.rect.w, a.rect.h, 0, 0, 1, 1, color, itemMaterial(a));
}

void CG_DrawSprintMeterBar(const CgOwnerDrawArgs& a) {
  const PlayerState* ps = predicted(a.localClientNum);
  if (!ps || turretHidesMeters(ps)) return;
  const float fade = sprintFade(a);
  if (fade <= 0.0f) return;
  const WeaponDef* def = BG_GetWeaponDef(ps->weapon, BG_IsAltWeaponActive(ps));
  const float scale = def ? def->sprintDurationScale : 1.0f;
  // Written as a negated comparison so that a NaN is refused along with zero and negative scales
  // before the division.
  if (!(scale > 0.0f)) return;
  const int32_t now = clientTime(a.localClientNum);
  // A full meter is 4000 ms times the weapon's scale: 3000 ms left at scale 1.5 fills half the
  // bar.
  const float fraction = float(BG_GetSprintTimeLeft(ps, now)) / (scale * 4000.0f);
  if (!(fraction > 0.0f)) return;
  float color[4] = {a.color[0], a.color[1], a.color[2], a.color[3]};
  CG_GetSprintMeterColor(now, ps, color);
  // The fade is applied after the colour call, so it still holds if that call changes the alpha.
  color[3] *= fade;
  const Material* m = a.material ? a.material : material("white");
  drawPic(a, a.rect.x, a.rect.y, fraction * a.rect.w, a.rect.h, 0, 0, fraction, 1, color, m);
}

void CG_DrawStanceIndicator(const CgOwnerDrawArgs& a) {
  if (!dvarOn(cg_dvars.hud_showStance, true)) return;
  const PlayerState* ps = predicted(a.localClientNum);
  CgHudStatusState* s = CG_GetHudStatusState(a.localClientNum);
  if (!ps || !s || turretHidesMeters(ps)) return;
  const int32_t now = clientTime(a.localClientNum);
  const int32_t stance = int32_t(ps->pmFlags & (PMF_PRONE | PMF_DUCKED));
  // A stamp ahead of the clock counts as a change too; otherwise the ages below would be negative
  // and the flash would last too long.
  if (s->stance != stance || s->stanceChangeTime > now) {
    s->stance = stance;
    s->stanceChangeTime = now;
  }
  float x;
  stanceX(a, &x);
  if (dvarOn(cg_dvars.cg_hudStanceHintPrints, false) && now - s->stanceChangeTime < 3000)
    CG_DrawStanceHints(a, x, stance, s->stanceChangeTime);
  // Prone is tested first, so it wins if both flags are set.
  const char* icon = (stance & PMF_PRONE) ? "stance_prone" : (stance & PMF_DUCKED) ? "stance_crouch" : "stance_stand";
  drawPic(a, x, a.rect.y, a.rect.w, a.rect.h, 0, 0, 1, 1, a.color, material(icon));
  if (now - s->stanceChangeTime < 1000) {
    float flash[4] = {1, 1, 1, 1};
    if (const dvar* d = cg_dvars.cg_hudStanceFlash)
      for (int i = 0; i < 4; ++i) flash[i] = float(d->current.color[i]) / 255.0f;
    // The flash falls from 0.8 at the change to 0.4 after 500 ms, and replaces the alpha of the
    // dvar's colour.
    float alpha = float(s->stanceChangeTime + 1000 - now) / 1000.0f * 0.8f;
    flash[3] = alpha > 1.0f ? 1.0f : alpha;
    drawPic(a, x, a.rect.y, a.rect.w, a.rect.h, 0, 0, 1, 1, flash, material("stance_flash"));
  }
}

namespace {
// The heading difference to the turret in degrees, or false when the
// player operates no turret the items follow.
bool turretHeading(const CgOwnerDrawArgs& a, float* degrees) {
  const PlayerState* ps = predicted(a.localClientNum);
  if (!ps || !onTurret(ps) || (ps->eFlags & TURRET_KEEPS_STANCE)) return false;
  const int32_t entityNum = ps->linkedEntityNum;
  if (entityNum <= 0 || entityNum >= 3998) return false;
  const ClientEntity* cent = CG_GetEntity(entityNum);
  if (!cent || CG_GetEntityType(a.localClientNum, entityNum) != 9 || !(cent->currentState.eFlags & 0x800000))
    return false;
  const ClientGameState* cgs = CG_GetClientGameState(a.localClientNum);
  // Working in turns and taking off the nearest whole one gives the short way round, from -180 up
  // to but not including 180: a difference of 350 becomes -10.
  const float turns = (cgs->viewAngles[1] - cent->lerpAngles[1]) / 360.0f;
  *degrees = (turns - std::floor(turns + 0.5f)) * 360.0f;
  return true;
}
}  // namespace

void CG_DrawTurretHeadingNeedle(const CgOwnerDrawArgs& a) {
  float d;
  if (!turretHeading(a, &d) || !a.material) return;
  float x;
  stanceX(a, &x);
  float y = a.rect.y, w = a.rect.w, h = a.rect.h;
  // The rotated draw takes physical coordinates, so the rectangle is placed here, after the
  // compass shift was added in virtual units.
  CG_PlaceRect(CG_GetActivePlacement(a.localClientNum), &x, &y, &w, &h, a.rect.horzAlign, a.rect.vertAlign);
  CG_DrawStretchPicPhysicalExt(x, y, w, h, 0, 0, 1, 1, d, a.color, a.material);
}

void CG_DrawTurretHeadingQuad(const CgOwnerDrawArgs& a) {
  float d;
  if (!turretHeading(a, &d) || !a.material) return;
  const float cx = a.rect.x + a.rect.w * 0.5f, cy = a.rect.y + a.rect.h * 0.5f;
  const float rad = d * 3.14159265f / 180.0f, c = std::cos(rad), sn = std::sin(rad);
  // The corners lie three quarters of the height above the rectangle's centre and one quarter
  // below it, so the picture turns about a point in its lower part.
  const float offsets[4][2] = {{-a.rect.w * 0.5f, -a.rect.h * 0.75f}, {a.rect.w * 0.5f, -a.rect.h * 0.75f},
                               {a.rect.w * 0.5f, a.rect.h * 0.25f}, {-a.rect.w * 0.5f, a.rect.h * 0.25f}};
  const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  CgQuadCorners q{};
  for (int i = 0; i < 4; ++i) {
    // A plain rotation about the centre: at 90 degrees the corner offset (-w/2, -0.75h) becomes
    // (0.75h, -w/2). Corners stay in virtual units, and the placement is passed on with the draw.
    q.v[i][0] = cx + offsets[i][0] * c - offsets[i][1] * sn;
    q.v[i][1] = cy + offsets[i][0] * sn + offsets[i][1] * c;
    q.v[i][2] = st[i][0];
    q.v[i][3] = st[i][1];
  }
  const float rect[4] = {0, 0, 1, 1};
  CG_DrawQuadPicAlt(CG_GetActivePlacement(a.localClientNum), q, a.rect.horzAlign, a.rect.vertAlign, rect, a.color,
                    a.material);
}
