// The HUD's offhand items and the detonator's sound.
#include "cgame/cg_offhand.h"

#include <cmath>
#include <cstdio>

#include "bgame/bg_ammo.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_play.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"

namespace {

constexpr float TWO_PI = 6.28318530717958647692f;

const CgOffhandHooks NO_HOOKS{};
// Points at the empty table rather than at null, so users test only the member they call. An
// installed table is kept by pointer, not copied, and must outlive its use here.
const CgOffhandHooks* hooks = &NO_HOOKS;
int32_t flashStart[CG_MAX_LOCAL_CLIENTS]{};

// A missing dvar reads as off, so CG_OffhandItemsVisible hides the items until cg_drawpaused
// exists.
bool dvarOn(const char* name) {
  const dvar* d = Dvar_FindVar(name);
  return d && d->current.enabled;
}
float dvarFloat(const char* name, float fallback) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.value : fallback;
}

// The first hand's rounds in the weapon's clip record (0 without one).
int32_t clipCount(const PlayerState* ps, uint32_t weapon) {
  return weapon ? BG_GetClipAmmoForKey(ps, BG_GetClipIndexForWeapon(weapon, false), 0) : 0;
}

// Both outputs are zeroed first: callers pass uninitialised locals, and without the hook they must
// read as no override.
void overrides(int32_t lc, uint16_t* lethal, uint16_t* tactical) {
  *lethal = *tactical = 0;
  if (hooks->iconOverrides) hooks->iconOverrides(lc, lethal, tactical);
}

// An override wins outright. If its configstring gives no material the result is null, without
// falling back to the weapon's own icon.
const Material* iconOf(int32_t lc, int32_t overrideIndex, uint32_t weapon) {
  if (overrideIndex != 0) return hooks->configstringMaterial ? hooks->configstringMaterial(lc, overrideIndex) : nullptr;
  return weapon && hooks->weaponHudIcon ? hooks->weaponHudIcon(weapon) : nullptr;
}

}  // namespace

void CG_SetOffhandHooks(const CgOffhandHooks* h) { hooks = h ? h : &NO_HOOKS; }

namespace {
const HookRecordRegistration CG_OFFHAND_HOOKS_RECORD{
    "CgOffhandHooks", [] { return hookRecord(hooks); },
    HOOK_MEMBERS(CgOffhandHooks,
                 HOOK_UNOWNED(drawText),
                 HOOK_UNOWNED(drawMaterialRect),
                 HOOK_UNOWNED(configstringMaterial),
                 HOOK_UNOWNED(weaponHudIcon),
                 HOOK_UNOWNED(iconOverrides),
                 HOOK_UNOWNED(detonatorSound))};
}  // namespace

// An out-of-range client is ignored here and reads as 0 in CG_GetOffhandFlashStart, the same value
// a reset stores.
void CG_StartOffhandFlash(int32_t lc, int32_t time) {
  if (lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS) flashStart[lc] = time;
}
int32_t CG_GetOffhandFlashStart(int32_t lc) { return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS ? flashStart[lc] : 0; }
void CG_ResetOffhandHud(int32_t lc) { CG_StartOffhandFlash(lc, 0); }

// The common gate of the three owner draws. It also refuses a null ps or color, which is why they
// may read both freely after it.
bool CG_OffhandItemsVisible(const PlayerState* ps, const float* color) {
  if (!ps || !color) return false;
  if (ps->pmType >= CG_OFFHAND_HIDDEN_PM_TYPE) return false;
  if (ps->weaponFlags & CG_OFFHAND_HIDE_WEAPON_FLAG) return false;
  // The show bit cancels this hide bit only; the pmType and weapon flag tests above still hide the
  // items.
  if ((ps->otherFlags & CG_OFFHAND_HIDE_OTHER_FLAG) && !(ps->otherFlags & CG_OFFHAND_SHOW_OTHER_FLAG)) return false;
  if (!dvarOn("cg_drawpaused")) return false;
  return color[3] != 0.0f;
}

void CG_OwnerDrawOffhandAmmo(int32_t lc, const PlayerState* ps, const CgOwnerDrawRect& rect, float scale,
                             const float* color, int32_t style, uint32_t weapon) {
  if (!CG_OffhandItemsVisible(ps, color) || !hooks->drawText) return;
  const int32_t count = clipCount(ps, weapon);
  // Wide enough for any 32-bit count: the longest, -2147483648, takes 12 bytes with its
  // terminator.
  char text[16];
  std::snprintf(text, sizeof(text), "%i", count);
  // A copy, because the caller's colour is const; an empty clip replaces red, green and blue and
  // leaves the alpha.
  float c[4] = {color[0], color[1], color[2], color[3]};
  if (count == 0)
    for (int32_t i = 0; i < 3; ++i) c[i] = CG_OFFHAND_EMPTY_COLOR[i];
  hooks->drawText(lc, text, rect.x, rect.y, scale, c, style);
}

void CG_OwnerDrawOffhandFlash(int32_t lc, const PlayerState* ps, const CgOwnerDrawRect& rect, const float* color,
                              const Material* material, uint32_t weapon) {
  if (!CG_OffhandItemsVisible(ps, color) || !hooks->drawMaterialRect) return;
  // Nothing is drawn while the client has no offhand item selected. The weapon argument only
  // decides the empty tint below.
  if (BG_GetWeaponIndex(CG_GetOffhandItem(lc)) == 0) return;
  float c[4] = {color[0], color[1], color[2], color[3]};
  if (BG_GetClipAmmoForWeapon(ps, weapon, false, 0) == 0)
    for (int32_t i = 0; i < 3; ++i) c[i] = CG_OFFHAND_EMPTY_COLOR[i];
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  // Seconds since the flash began; without a client game it is 0, the start of a flash.
  const float e = cgs ? float(cgs->time - CG_GetOffhandFlashStart(lc)) / 1000.0f : 0.0f;
  // Once the flash time has passed, the alpha stays at the caller's value.
  if (e < dvarFloat("hud_flash_time_offhand", 2.0f)) {
    const float period = dvarFloat("hud_flash_period_offhand", 0.5f);
    // A cosine between 0 and 1 scales the alpha. With a period of 0.5 it is full at e = 0, zero at
    // 0.25 and full again at 0.5, so the default 2 seconds hold four whole cycles and end at full
    // alpha without a jump. A period of 0 would divide by zero, so it leaves the alpha steady.
    if (period > 0.0f) c[3] = (std::cos(e * TWO_PI / period) * 0.5f + 0.5f) * color[3];
  }
  hooks->drawMaterialRect(lc, rect.x, rect.y, rect.w, rect.h, c, material);
}

// Unlike the flash and the count, this draws in the caller's colour even when the clip is empty,
// and draws nothing if no material is found.
void CG_OwnerDrawOffhandIcon(int32_t lc, const PlayerState* ps, const CgOwnerDrawRect& rect, const float* color,
                             uint32_t weapon, int32_t iconOverride) {
  if (!CG_OffhandItemsVisible(ps, color) || !hooks->drawMaterialRect) return;
  const Material* material = iconOf(lc, iconOverride, weapon);
  if (!material) return;
  hooks->drawMaterialRect(lc, rect.x, rect.y, rect.w, rect.h, color, material);
}

int32_t CG_GetOffhandAmmo(int32_t lc, const PlayerState* ps, uint32_t weapon) {
  if (!ps) return 0;
  uint16_t lethal, tactical;
  overrides(lc, &lethal, &tactical);
  // A scripted icon override makes the slot count as one item whatever the clip holds. The lethal
  // override applies to offhandPrimary and the tactical one to offhandSecondary, the same pairing
  // as in the two icon queries below.
  if (weapon == ps->offhandPrimary && lethal != 0) return 1;
  if (weapon == ps->offhandSecondary && tactical != 0) return 1;
  return clipCount(ps, weapon);
}

const Material* CG_GetLethalOffhandIcon(int32_t lc, const PlayerState* ps) {
  if (!ps) return nullptr;
  uint16_t lethal, tactical;
  overrides(lc, &lethal, &tactical);
  return iconOf(lc, lethal, ps->offhandPrimary);
}

const Material* CG_GetTacticalOffhandIcon(int32_t lc, const PlayerState* ps) {
  if (!ps) return nullptr;
  uint16_t lethal, tactical;
  overrides(lc, &lethal, &tactical);
  return iconOf(lc, tactical, ps->offhandSecondary);
}

// The empty-throw and double-tap detonations: the player's own event plays
// the player variant of the current weapon's detonator, another's the
// event weapon's; the double tap (skip) plays nothing.
void CG_PlayDetonatorSound(int32_t lc, ClientEntity* cent, bool alt, bool player, int32_t skip) {
  if (skip || !cent || !hooks->detonatorSound) return;
  const SoundAliasList* sound = nullptr;
  if (player) {
    const ClientGameState* cgs = CG_GetClientGameState(lc);
    if (!cgs) return;
    // The weapon comes from the predicted state here and from the entity's next state in the other
    // branch, but either way the sound plays on the event's entity.
    sound = hooks->detonatorSound(BG_GetPlayerCurrentWeapon(&cgs->predictedPlayerState), alt, true);
  } else {
    sound = hooks->detonatorSound(cent->nextState.weapon, alt, false);
  }
  if (sound) CG_PlayEntitySoundAlias(lc, cent->nextState.number, sound);
}
