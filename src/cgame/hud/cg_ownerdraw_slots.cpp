// The action slots of the directional pad with their highlight arrows and
// ammunition counts, the current weapon's HUD icon, a plain material item,
// the low-ammunition warning and the weapon questions of the HUD scripts.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bgame/bg_ammo.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_actionslots.h"
#include "cgame/cg_draw2d.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_nightvision.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_weapon_select.h"
#include "cgame/hud/cg_hudelem.h"
#include "cgame/hud/cg_ownerdraw.h"
#include "cgame/hud/cg_ownerdraw_local.h"
#include "core/dvars/dvar.h"
#include "core/text/localize.h"
#include "database/records/db_records.h"

using namespace cgod;

// Draws the pad's slots, the weapon icon and the low-ammunition warning from the predicted player
// state, and answers the scripts' questions about stock, heat and overheating.
// CG_DrawActionSlotBackground appears while some slot is active and puts an arrow at each selected
// one; CG_DrawActionSlot brightens a selected slot and adds its count. A forced material, kept per
// client and slot, overrides both the activity test and the icon. CG_GetLowAmmoWarning settles
// whether to warn, the text key and the pulsing colour in one call, and CG_DrawLowAmmoWarning
// localizes and draws what it returns.
CgAmmoDvars cg_ammoDvars;

namespace {

constexpr float FLT_MAX_VALUE = 3.4028235e38f;
// Zero means no override, so material index 0 itself cannot be forced. Statics start at zero,
// which leaves every slot on its own icon until a setter call.
uint32_t forcedMaterials[CG_MAX_LOCAL_CLIENTS][ACTION_SLOT_COUNT];

// Position and size are fractions of the background item's rectangle, and st holds s0, t0, s1, t1
// in the order drawPic takes them.
struct ArrowRow {
  float x, y, w, h;
  float st[4];
  bool exchanged;
};
// Indexed by slot number, so the row order must match the slots. One arrow picture serves all
// four: t running from 1 to 0 flips it, and the exchanged rows turn it on its side through
// drawPicAlt.
constexpr ArrowRow ARROWS[ACTION_SLOT_COUNT] = {
    {0.25f, 0.12f, 0.5f, 0.25f, {0, 0, 1, 1}, false},
    {0.25f, 0.63f, 0.5f, 0.25f, {0, 1, 1, 0}, false},
    {0.12f, 0.25f, 0.25f, 0.5f, {0, 0, 1, 1}, true},
    {0.63f, 0.25f, 0.25f, 0.5f, {0, 1, 1, 0}, true},
};

// Null covers both a missing player state and a slot out of range, so callers need only the one
// check before using either pointer.
const PlayerActionSlot* slotOf(const PlayerState* ps, int32_t slot) {
  return ps && slot >= 0 && slot < ACTION_SLOT_COUNT ? &ps->actionSlots[slot] : nullptr;
}
uint32_t forcedOf(int32_t lc, int32_t slot) {
  return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS && slot >= 0 && slot < ACTION_SLOT_COUNT ? forcedMaterials[lc][slot]
                                                                                       : 0;
}
// Only the index bits decide: a value with other bits set but a zero index still counts as no
// weapon.
bool valid(uint32_t weapon) { return (weapon & WEAPON_INDEX_MASK) != 0; }

// The first held weapon with an alternate mode (0 none).
uint32_t heldAltWeapon(const PlayerState* ps) {
  // Array order decides when several held weapons have an alternate mode.
  for (uint32_t w : ps->heldWeapons)
    if (valid(w) && BG_WeaponHasAltMode(w)) return w;
  return 0;
}

// Dvar colours are stored as bytes, so 204 becomes 0.8. Without a dvar the fallback is copied
// instead.
void colorOf(const dvar* d, float* out, const float* fallback) {
  for (int i = 0; i < 4; ++i) out[i] = d ? float(d->current.color[i]) / 255.0f : fallback[i];
}

// The left edge stays put and wide icons grow to the right. A 40 by 40 rectangle at y 100 becomes
// 80 by 40 for ratio 1, and 80 by 20 at y 110 for ratio 2, which keeps it centred in height.
void drawSlotIcon(const CgOwnerDrawArgs& a, const Material* icon, int32_t ratio, const float* color) {
  if (!icon) return;
  float y = a.rect.y, w = a.rect.w, h = a.rect.h;
  if (ratio == 1) {
    w *= 2.0f;
  } else if (ratio == 2) {
    w *= 2.0f;
    h *= 0.5f;
    y += a.rect.h * 0.25f;
  }
  drawPic(a, a.rect.x, y, w, h, 0, 0, 1, 1, color, icon);
}

const Material* slotIcon(uint32_t weapon, bool alt, int32_t* ratio) {
  *ratio = BG_GetWeaponActionSlotIconRatio(weapon, alt);
  return BG_GetWeaponActionSlotIcon(weapon, alt);
}

}  // namespace

void CG_RegisterAmmoDvars() {
  CgAmmoDvars& d = cg_ammoDvars;
  d.ammoCounterHide = Dvar_RegisterBool("ammoCounterHide", false, 64);
  d.showDebugAmmoCounter = Dvar_RegisterBool("showDebugAmmoCounter", false, 64);
  d.actionSlotsHide = Dvar_RegisterBool("actionSlotsHide", false, 64);
  d.lowAmmoWarningColor1 = Dvar_RegisterColor("lowAmmoWarningColor1", 0.7f, 0.7f, 0.7f, 0.8f, 0);
  d.lowAmmoWarningColor2 = Dvar_RegisterColor("lowAmmoWarningColor2", 1, 1, 1, 1, 0);
  // Frequency and maximum cannot go below zero and the minimum cannot exceed 1, but nothing here
  // keeps the minimum under the maximum. Swapped ends only invert the wave in
  // CG_GetLowAmmoWarning.
  d.lowAmmoWarningPulseFreq = Dvar_RegisterFloat("lowAmmoWarningPulseFreq", 2.3f, 0.0f, FLT_MAX_VALUE, 0);
  d.lowAmmoWarningPulseMax = Dvar_RegisterFloat("lowAmmoWarningPulseMax", 1.5f, 0.0f, FLT_MAX_VALUE, 0);
  d.lowAmmoWarningPulseMin = Dvar_RegisterFloat("lowAmmoWarningPulseMin", 0.0f, -FLT_MAX_VALUE, 1.0f, 0);
  d.lowAmmoWarningNoReloadColor1 = Dvar_RegisterColor("lowAmmoWarningNoReloadColor1", 0.7f, 0.7f, 0.3f, 0.7f, 0);
  d.lowAmmoWarningNoReloadColor2 = Dvar_RegisterColor("lowAmmoWarningNoReloadColor2", 0.7f, 0.7f, 0.3f, 1.0f, 0);
  d.lowAmmoWarningNoAmmoColor1 = Dvar_RegisterColor("lowAmmoWarningNoAmmoColor1", 0.8f, 0.25f, 0.3f, 0.8f, 0);
  d.lowAmmoWarningNoAmmoColor2 = Dvar_RegisterColor("lowAmmoWarningNoAmmoColor2", 1.0f, 0.25f, 0.3f, 1.0f, 0);
}

// Passing 0 removes the override; a client or slot out of range is ignored.
void CG_SetActionSlotForcedMaterial(int32_t lc, int32_t slot, uint32_t materialIndex) {
  if (lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS && slot >= 0 && slot < ACTION_SLOT_COUNT)
    forcedMaterials[lc][slot] = materialIndex;
}

bool CG_ActionSlotIsActive(int32_t lc, int32_t slot) {
  const PlayerState* ps = predicted(lc);
  const PlayerActionSlot* s = slotOf(ps, slot);
  if (!s) return false;
  // Tested before the type, so a forced slot is active even when it holds nothing.
  if (forcedOf(lc, slot)) return true;
  switch (s->type) {
    case ACTION_SLOT_WEAPON:
      return valid(s->parm) && BG_PlayerHasWeapon(ps, s->parm) && !BG_IsFlaggedWeaponOutOfAmmo(ps, s->parm);
    // The toggle needs a weapon in hand and no ladder, but the weapon with the alternate mode may
    // be any held one.
    case ACTION_SLOT_ALT_WEAPON_TOGGLE:
      return valid(ps->weapon) && !(ps->pmFlags & PMF_LADDER) && heldAltWeapon(ps) != 0;
    case ACTION_SLOT_NIGHT_VISION:
      return true;
    default:
      return false;
  }
}

// A weapon slot follows the weapon selection, which may differ from ps->weapon. The toggle counts
// as selected as soon as a held weapon has an alternate mode; whether that mode is on is left to
// CG_ActionSlotIsInUse.
bool CG_ActionSlotIsSelected(int32_t lc, int32_t slot) {
  const PlayerState* ps = predicted(lc);
  const PlayerActionSlot* s = slotOf(ps, slot);
  if (!s) return false;
  switch (s->type) {
    case ACTION_SLOT_WEAPON:
      return valid(s->parm) && CG_GetWeaponSelection(lc) == s->parm;
    case ACTION_SLOT_ALT_WEAPON_TOGGLE:
      return valid(ps->weapon) && heldAltWeapon(ps) != 0;
    case ACTION_SLOT_NIGHT_VISION:
      return CG_NightVisionOn(lc);
    default:
      return false;
  }
}

bool CG_ActionSlotIsInUse(int32_t lc, int32_t slot) {
  // This return also guards the code below: a selected slot implies a player state and a valid
  // slot, so ps and s are not checked again.
  if (!CG_ActionSlotIsSelected(lc, slot)) return false;
  const PlayerState* ps = predicted(lc);
  const PlayerActionSlot* s = slotOf(ps, slot);
  switch (s->type) {
    case ACTION_SLOT_WEAPON: {
      if (CG_GetWeaponSelection(lc) == s->parm) return true;
      const WeaponDef* def = BG_GetWeaponDef(ps->weapon, BG_IsAltWeaponActive(ps));
      return def && def->inventoryType == 4;
    }
    case ACTION_SLOT_ALT_WEAPON_TOGGLE:
      // Being able to switch is enough for selected; in use needs the mode to be on.
      return (ps->weaponFlags & WF_ALT_MODE) != 0;
    case ACTION_SLOT_NIGHT_VISION:
      return CG_NightVisionOn(lc);
    default:
      return false;
  }
}

void CG_DrawActionSlot(const CgOwnerDrawArgs& a, int32_t slot) {
  const PlayerState* ps = predicted(a.localClientNum);
  const PlayerActionSlot* s = slotOf(ps, slot);
  if (!s) return;
  float color[4] = {a.color[0], a.color[1], a.color[2], a.color[3]};
  if (CG_ActionSlotIsSelected(a.localClientNum, slot)) {
    // Selection overrides the item's alpha, so a selected slot shows even when the item is fully
    // faded. The colour gain is not clamped here: 0.5 becomes 0.6 and 1.0 becomes 1.2.
    color[3] = 1.0f;
    for (int i = 0; i < 3; ++i) color[i] *= 1.2f;
  } else if (color[3] == 0.0f) {
    return;
  }
  // Comes before the type switch, so a forced material replaces the icon of any slot type and
  // draws no ammunition count.
  if (const uint32_t forced = forcedOf(a.localClientNum, slot)) {
    drawPic(a, a.rect.x, a.rect.y, a.rect.w, a.rect.h, 0, 0, 1, 1, color,
            CG_GetConfigstringMaterial(a.localClientNum, int32_t(forced)));
    return;
  }
  uint32_t weapon = 0;
  bool alt = false;
  int32_t ratio = 0;
  switch (s->type) {
    case ACTION_SLOT_NIGHT_VISION:
      drawPic(a, a.rect.x, a.rect.y, a.rect.w, a.rect.h, 0, 0, 1, 1, color, material("dpad_nightvision"));
      return;
    case ACTION_SLOT_WEAPON:
      weapon = s->parm;
      if (!valid(weapon) || !BG_PlayerHasWeapon(ps, weapon) || BG_IsFlaggedWeaponOutOfAmmo(ps, weapon)) return;
      // The alternate mode belongs to the weapon in hand. A slot holding another weapon must keep
      // its normal icon and count while that mode is on.
      alt = BG_IsAltWeaponActive(ps) && weapon == ps->weapon;
      drawSlotIcon(a, slotIcon(weapon, alt, &ratio), ratio, color);
      break;
    case ACTION_SLOT_ALT_WEAPON_TOGGLE:
      if (!valid(ps->weapon) || (ps->pmFlags & PMF_LADDER)) return;
      // The weapon in hand is preferred; otherwise the first held weapon with an alternate mode
      // lends its icon and count.
      weapon = BG_WeaponHasAltMode(ps->weapon) ? ps->weapon : heldAltWeapon(ps);
      if (!valid(weapon)) return;
      alt = true;
      drawSlotIcon(a, slotIcon(weapon, true, &ratio), ratio, color);
      break;
    default:
      return;
  }
  if (!BG_GetWeaponActionSlotShowsAmmo(weapon, alt)) return;
  // Attachments that give the alternate mode can ask for no count, which matters only on the
  // toggle slot.
  if (s->type == ACTION_SLOT_ALT_WEAPON_TOGGLE && BG_IsAltModeFromAttachment(weapon) &&
      BG_AltAttachmentHidesAmmoCount(weapon))
    return;
  const int32_t total = BG_GetTotalAmmo(ps, weapon, alt);
  // The icon is already drawn at this point, so only the number turns reddish; alpha stays as it
  // was.
  if (total == 0) color[0] = 0.7f, color[1] = 0.4f, color[2] = 0.4f;
  char text[16];
  // Padding to three characters keeps short numbers aligned to the right: 7 prints with two
  // leading spaces.
  std::snprintf(text, sizeof(text), "%3i", total);
  // The count starts 13 units left of the icon's right edge. With x 10 and width 40 that is 37;
  // both wide ratios double the icon's width, so the next line moves it to 77, again 13 short of
  // the edge at 90.
  float x = a.rect.x + a.rect.w - 13.0f;
  if (ratio == 1 || ratio == 2) x += a.rect.w;
  drawText(a, text, x + a.textX, a.rect.y + a.rect.h + 3.0f + a.textY, color);
}

// The pad and its arrows go together: with no active slot neither is drawn, even if a slot would
// count as selected.
void CG_DrawActionSlotBackground(const CgOwnerDrawArgs& a) {
  bool any = false;
  for (int32_t i = 0; i < ACTION_SLOT_COUNT; ++i) any = any || CG_ActionSlotIsActive(a.localClientNum, i);
  if (!any) return;
  // A missing material skips only the pad picture; the arrows below are still drawn.
  if (a.material && a.color[3] != 0.0f)
    drawPic(a, a.rect.x, a.rect.y, a.rect.w, a.rect.h, 0, 0, 1, 1, a.color, a.material);
  // The arrows have their own fixed colour but fade with the item's alpha.
  const float arrowColor[4] = {1.0f, 0.97f, 0.55f, a.color[3]};
  const Material* arrow = material("dpad_arrow");
  for (int32_t i = 0; i < ACTION_SLOT_COUNT; ++i) {
    if (!CG_ActionSlotIsSelected(a.localClientNum, i)) continue;
    const ArrowRow& r = ARROWS[i];
    // For a rectangle at (100, 200) of 80 by 80, the last row gives an arrow at (150.4, 220) of 20
    // by 40.
    const float x = a.rect.x + r.x * a.rect.w, y = a.rect.y + r.y * a.rect.h;
    const float w = r.w * a.rect.w, h = r.h * a.rect.h;
    if (r.exchanged)
      drawPicAlt(a, x, y, w, h, r.st[0], r.st[1], r.st[2], r.st[3], arrowColor, arrow);
    else
      drawPic(a, x, y, w, h, r.st[0], r.st[1], r.st[2], r.st[3], arrowColor, arrow);
  }
}

void CG_DrawMaterialItem(const CgOwnerDrawArgs& a) {
  if (a.color[3] == 0.0f || !a.material) return;
  drawPic(a, a.rect.x, a.rect.y, a.rect.w, a.rect.h, 0, 0, 1, 1, a.color, a.material);
}

void CG_DrawWeaponHudIcon(const CgOwnerDrawArgs& a) {
  const PlayerState* ps = predicted(a.localClientNum);
  // The icon is hidden on a ladder, as the toggle slot's is.
  if (!ps || a.color[3] == 0.0f || !valid(ps->weapon) || (ps->pmFlags & PMF_LADDER)) return;
  const bool alt = BG_IsAltWeaponActive(ps) && BG_WeaponHasAltMode(ps->weapon);
  int32_t ratio = 0;
  const Material* icon = BG_GetWeaponHudIcon(ps->weapon, alt, &ratio);
  if (!icon) return;
  float x = a.rect.x, y = a.rect.y, w = a.rect.w, h = a.rect.h;
  // Placement turns the virtual rectangle into physical coordinates in place, so the widening
  // below works on physical units and the draw must be the physical one.
  CG_PlaceRect(CG_GetActivePlacement(a.localClientNum), &x, &y, &w, &h, a.rect.horzAlign, a.rect.vertAlign);
  // Wide icons grow to the left and keep their right edge. With x 100 and width 30, ratio 1 spans
  // 70 to 130 and ratio 2 spans 10 to 130.
  if (ratio == 1) {
    x -= w;
    w *= 2.0f;
  } else if (ratio == 2) {
    x -= 3.0f * w;
    w *= 4.0f;
  }
  CG_DrawStretchPicPhysical(x, y, w, h, 0, 0, 1, 1, a.color, icon);
}

// Adds both counts of the first clip entry with the weapon's key, and gives 0 when there is no
// such entry.
int32_t CG_GetClipAmmoTotal(const PlayerState* ps, uint32_t weapon, bool alternate) {
  if (!ps || !valid(weapon)) return 0;
  const AmmoKey key = BG_GetClipIndexForWeapon(weapon, alternate);
  for (const ClipEntry& c : ps->clips)
    if (BG_AmmoKeysEqual(c.key, key) && (c.key.index != 0 || c.key.alt != 0)) return c.count[0] + c.count[1];
  return 0;
}

namespace {

// Two closed ranges: states 14 to 16 lie between them and do not count.
bool handReloading(uint32_t state) { return (state >= 9 && state <= 13) || (state >= 17 && state <= 26); }

// The clip-low test for one hand: the weapon resolved to its alternate
// when that is in use; clip-only weapons are never low here.
bool handClipLow(const PlayerState* ps, uint32_t weapon, bool alt, int32_t hand) {
  const WeaponDef* def = BG_GetWeaponDef(weapon, alt);
  if (!def || def->clipOnly) return false;
  return CG_IsHandClipLow(ps, weapon, alt, hand);
}

}  // namespace

// The text is set to empty before the first test, but color is written only on success, so a
// caller must not read it after false.
bool CG_GetLowAmmoWarning(int32_t lc, int32_t gameTime, const char** text, float* color) {
  *text = "";
  const PlayerState* ps = predicted(lc);
  if (!ps || ps->pmType >= CG_PM_DEAD) return false;
  if (ps->eFlags & (EF_VEHICLE_SEAT | EF_TURRET_OR_VEHICLE_WEAPON)) return false;
  const uint32_t weapon = ps->weapon;
  if (!valid(weapon) || (ps->weaponFlags & (WF_OFFHAND_IN_USE | WF_RELOADS_REFUSED))) return false;
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon);
  if (!held) return false;
  const bool alt = BG_IsAltWeaponActive(ps);
  bool qualifies = false;
  // One hand that is low and not reloading is enough; the second is looked at only for a weapon
  // held in both.
  for (int32_t hand = 0; hand < (held->dualUse ? 2 : 1); ++hand)
    if (!handReloading(ps->weaponHands[hand].weaponState) && handClipLow(ps, weapon, alt, hand)) qualifies = true;
  if (!qualifies) return false;
  if (BG_GetWeaponAmmoCounterSwitch(weapon, alt) == 0) return false;
  const int32_t reserve = BG_GetStockAmmo(ps, weapon, alt);
  const int32_t clips = CG_GetClipAmmoTotal(ps, weapon, alt);
  const dvar *c1, *c2;
  // Reserve decides first, then the clips. A low clip of 5 with 30 in reserve asks for a reload, 5
  // with none says low ammunition, and 0 with none says no ammunition.
  if (reserve > 0) {
    // A single-round weapon would ask for a reload after each shot, so it warns only once its
    // reserve is gone.
    if (BG_GetClipSize(ps, weapon, alt) == 1) return false;
    const auto& hudShell = CG_GetHudElemShellHooks();
    // The hook may be unset; the text without a gamepad is used then.
    const bool pad = hudShell.gamepadEnabled && hudShell.gamepadEnabled(lc);
    *text = pad ? "PLATFORM_RELOAD_GAMEPAD" : "PLATFORM_RELOAD";
    c1 = cg_ammoDvars.lowAmmoWarningColor1;
    c2 = cg_ammoDvars.lowAmmoWarningColor2;
  } else if (clips > 0) {
    *text = "PLATFORM_LOW_AMMO_NO_RELOAD";
    c1 = cg_ammoDvars.lowAmmoWarningNoReloadColor1;
    c2 = cg_ammoDvars.lowAmmoWarningNoReloadColor2;
  } else {
    *text = "WEAPON_NO_AMMO";
    c1 = cg_ammoDvars.lowAmmoWarningNoAmmoColor1;
    c2 = cg_ammoDvars.lowAmmoWarningNoAmmoColor2;
  }
  const float white[4] = {1, 1, 1, 1};
  float from[4], to[4];
  colorOf(c1, from, white);
  colorOf(c2, to, white);
  const float max = dvarFloat(cg_ammoDvars.lowAmmoWarningPulseMax, 1.5f);
  const float min = dvarFloat(cg_ammoDvars.lowAmmoWarningPulseMin, 0.0f);
  // Half the range is the sine's amplitude around the midpoint. The defaults give 0.75, so p
  // swings from 0 to 1.5. The factor 0.0062831854 is two pi per 1000 ms, which makes the frequency
  // cycles per second: 2.3 is one pulse in about 435 ms.
  const float half = (max - min) * 0.5f;
  // Not clamped: with the defaults the colour runs past its second end.
  const float p = std::sin(float(gameTime) * 0.0062831854f * dvarFloat(cg_ammoDvars.lowAmmoWarningPulseFreq, 2.3f)) *
                      half + min + half;
  // Alpha is blended like the other channels, so at p 1.5 the default reload colour reaches an
  // alpha of about 1.1.
  for (int i = 0; i < 4; ++i) color[i] = from[i] + (to[i] - from[i]) * p;
  return true;
}

void CG_DrawLowAmmoWarning(const CgOwnerDrawArgs& a) {
  const char* key;
  float color[4];
  // Key and colour are usable only past this check.
  if (!CG_GetLowAmmoWarning(a.localClientNum, clientTime(a.localClientNum), &key, color)) return;
  if (a.material) drawPic(a, a.rect.x, a.rect.y, a.rect.w, a.rect.h, 0, 0, 1, 1, color, a.material);
  const char* text = Loc_LocalizeTextMessage(key, "low ammo warning", 0);
  drawWrappedText(a, text, a.rect.x + a.textX, a.rect.y + a.textY, a.rect.w, color);
}

// Zero has several meanings: no player, no weapon, a weapon whose counter is switched off, or a
// truly empty reserve.
int32_t CG_GetPlayerStockAmmo(int32_t lc) {
  const PlayerState* ps = predicted(lc);
  if (!ps || !valid(ps->weapon)) return 0;
  const bool alt = (ps->weaponFlags & WF_ALT_MODE) != 0;
  if (BG_GetWeaponAmmoCounterSwitch(ps->weapon, alt) == 0) return 0;
  return BG_GetStockAmmo(ps, ps->weapon, alt);
}

// A weapon in hand with no held entry reads as cold.
float CG_GetWeaponHeatLevel(int32_t lc) {
  const PlayerState* ps = predicted(lc);
  const HeldWeaponState* held = ps && valid(ps->weapon) ? BG_PlayerHasWeapon(ps, ps->weapon) : nullptr;
  return held ? held->heat : 0.0f;
}

// Asks for a running penalty, not for a heat level, so a hot weapon without a penalty is not
// overheated.
bool CG_IsWeaponOverheated(int32_t lc) {
  const PlayerState* ps = predicted(lc);
  const HeldWeaponState* held = ps && valid(ps->weapon) ? BG_PlayerHasWeapon(ps, ps->weapon) : nullptr;
  return held && held->overheatPenaltyTime > 0;
}
