// The HUD's fade dvars, the blood overlay, the sprint meter's colour and
// the low-clip tests.
#include "cgame/cg_hudstate.h"

#include "bgame/bg_ammo.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_sprint.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/memory/memfile.h"
#include "renderer/r_public.h"

CgHudDvars cg_hudDvars{};

namespace {

struct BloodOverlay {
  float alpha;
  bool shown = true;
};
BloodOverlay blood{};
CgActiveRumbles activeRumbles[CG_MAX_LOCAL_CLIENTS]{};
const CgHudHooks NO_HOOKS{};
// Never null, because CG_SetHudHooks puts the empty table in for null; users need to test only the
// member. The caller's table is kept by address and must stay alive while installed.
const CgHudHooks* hooks = &NO_HOOKS;

// The fallback serves for the time before CG_RegisterHudFadeDvars has run, when the dvar pointers
// are still null.
float floatOf(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
void vec4Of(const dvar* d, const float* fallback, float* out) {
  for (int32_t i = 0; i < 4; ++i) out[i] = d ? d->current.vector[i] : fallback[i];
}

// These three repeat the defaults registered for the sprint meter's colours below. Change both
// together, or the meter's colour will depend on whether the dvars are registered.
constexpr float FULL[4] = {0.8f, 0.8f, 0.8f, 0.8f};
constexpr float EMPTY[4] = {0.7f, 0.5f, 0.2f, 0.8f};
constexpr float DISABLED[4] = {0.8f, 0.1f, 0.1f, 0.2f};

}  // namespace

void CG_RegisterHudFadeDvars() {
  CgHudDvars& d = cg_hudDvars;
  d.hud_fade_ammodisplay = Dvar_RegisterFloat("hud_fade_ammodisplay", 8.0f, 0.0f, 30.0f, 0x44);
  d.hud_fade_healthbar = Dvar_RegisterFloat("hud_fade_healthbar", 2.0f, 0.0f, 30.0f, 0x1);
  d.hud_fade_compass = Dvar_RegisterFloat("hud_fade_compass", 8.0f, 0.0f, 30.0f, 0x44);
  d.hud_fade_stance = Dvar_RegisterFloat("hud_fade_stance", 1.7f, 0.0f, 30.0f, 0x44);
  d.hud_fade_offhand = Dvar_RegisterFloat("hud_fade_offhand", 8.0f, 0.0f, 30.0f, 0x44);
  d.hud_fade_sprint = Dvar_RegisterFloat("hud_fade_sprint", 1.7f, 0.0f, 30.0f, 0x1);
  d.hud_health_startpulse_injured = Dvar_RegisterFloat("hud_health_startpulse_injured", 1.0f, 0.0f, 1.1f, 0x1);
  d.hud_health_startpulse_critical = Dvar_RegisterFloat("hud_health_startpulse_critical", 0.33f, 0.0f, 1.1f, 0x1);
  d.hud_health_pulserate_injured = Dvar_RegisterFloat("hud_health_pulserate_injured", 1.0f, 0.1f, 3.0f, 0x1);
  d.hud_health_pulserate_critical = Dvar_RegisterFloat("hud_health_pulserate_critical", 0.5f, 0.1f, 3.0f, 0x1);
  d.hud_deathQuoteFadeTime = Dvar_RegisterInt("hud_deathQuoteFadeTime", 1000, 0, 100000, 0x1);
  d.hud_letterBoxFadeTime = Dvar_RegisterInt("hud_letterBoxFadeTime", 1000, 0, 100000, 0x1);
  d.hud_bloodOverlayLerpRate = Dvar_RegisterFloat("hud_bloodOverlayLerpRate", 0.3f, 0.0f, 100.0f, 0x4);
  d.cg_sprintMeterFullColor = Dvar_RegisterVec4("cg_sprintMeterFullColor", 0.8f, 0.8f, 0.8f, 0.8f, 0.0f, 1.0f, 0x1);
  d.cg_sprintMeterEmptyColor = Dvar_RegisterVec4("cg_sprintMeterEmptyColor", 0.7f, 0.5f, 0.2f, 0.8f, 0.0f, 1.0f, 0x1);
  d.cg_sprintMeterDisabledColor =
      Dvar_RegisterVec4("cg_sprintMeterDisabledColor", 0.8f, 0.1f, 0.1f, 0.2f, 0.0f, 1.0f, 0x1);
  d.hud_forceMantleHint = Dvar_RegisterBool("hud_forceMantleHint", false, 0x40);
}

void CG_SetHudHooks(const CgHudHooks* h) { hooks = h ? h : &NO_HOOKS; }

namespace {
const HookRecordRegistration CG_HUD_HOOKS_RECORD{
    "CgHudHooks", [] { return hookRecord(hooks); },
    HOOK_MEMBERS(CgHudHooks,
                 HOOK_NEEDED(health))};
}  // namespace

// The result lies in 0 to 1: 25 of 100 gives 0.25 and 150 of 100 is cut to 1. Without a health
// hook both numbers stay 0, which reads as no health and also avoids dividing by zero.
float CG_GetHealthFraction(int32_t lc, const PlayerState* ps) {
  if (!ps || ps->pmType == CG_PM_DEAD) return 0.0f;
  int32_t health = 0, maxHealth = 0;
  if (hooks->health) hooks->health(lc, &health, &maxHealth);
  if (health == 0 || maxHealth == 0) return 0.0f;
  const float f = float(health) / float(maxHealth);
  return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

// The overlay's strength is one minus the health fraction. It rises to a higher target at once but
// sinks to a lower one gradually. At rate 0.3 a 50 ms frame takes off 0.015, so full healing from
// 0.75 leaves 0.735 after that frame.
void CG_DrawBloodOverlay(int32_t lc, const PlayerState* ps, const CgHudRect& rect, const float* color,
                         const Material* material) {
  if (!ps) return;
  const uint8_t type = ps->pmType;
  // These types return before the strength is updated, so it neither rises nor fades meanwhile and
  // goes on from its old value afterwards. 5 is CG_PM_DEAD.
  if (type == 2 || type == 3 || type == 5 || type == 6) return;
  const float target = 1.0f - CG_GetHealthFraction(lc, ps);
  if (blood.alpha > target) {
    const float rate = floatOf(cg_hudDvars.hud_bloodOverlayLerpRate, 0.3f);
    if (rate > 0.0f) {
      const ClientGameState* cgs = CG_GetClientGameState(lc);
      // Milliseconds to seconds. Without a client state no time passes and the strength holds.
      const float seconds = cgs ? float(cgs->frameTime) * 0.001f : 0.0f;
      blood.alpha -= seconds * rate;
      // A long frame could step past the target, so the fade stops there.
      if (blood.alpha < target) blood.alpha = target;
    } else {
      // A rate of zero would never fade the overlay, so it means an immediate drop instead.
      blood.alpha = target;
    }
  } else if (target > blood.alpha) {
    blood.alpha = target;
  }
  // Tested after the update, so a hidden overlay keeps following health and has the right strength
  // when it is shown again.
  if (blood.alpha == 0.0f || !blood.shown) return;
  // The caller gives only red, green and blue; the fourth component of its colour is ignored in
  // favour of the overlay's strength.
  const float c[4] = {color ? color[0] : 1.0f, color ? color[1] : 1.0f, color ? color[2] : 1.0f, blood.alpha};
  R_AddCmdDrawStretchPic(rect.x, rect.y, rect.w, rect.h, 0.0f, 0.0f, 1.0f, 1.0f, c, material);
}

void CG_ResetBloodOverlay() { blood.alpha = 0.0f; }
float CG_GetBloodOverlayAlpha() { return blood.alpha; }
void CG_SetBloodOverlayShown(bool shown) { blood.shown = shown; }

void CG_GetSprintMeterColor(int32_t time, const PlayerState* ps, float* color) {
  if (!ps || !color) return;
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  const WeaponDef* def = BG_GetWeaponDef(weapon, BG_IsAltWeaponActive(ps));
  const float duration = def ? def->sprintDurationScale * 4000.0f : 0.0f;
  float full[4];
  vec4Of(cg_hudDvars.cg_sprintMeterFullColor, FULL, full);
  // Only three components are written, so the caller's alpha survives. Returning on a zero
  // duration also protects the division further down.
  if (ps->pmType == CG_PM_DEAD || duration == 0.0f) {
    for (int32_t i = 0; i < 3; ++i) color[i] = full[i];
    return;
  }
  const int32_t left = BG_GetSprintTimeLeft(ps, time);
  // An empty meter takes the disabled colour outright instead of the empty end of the blend, so
  // the colour jumps when the last sprint time is used up.
  if (left == 0) {
    vec4Of(cg_hudDvars.cg_sprintMeterDisabledColor, DISABLED, color);
    return;
  }
  float empty[4];
  vec4Of(cg_hudDvars.cg_sprintMeterEmptyColor, EMPTY, empty);
  // With a duration scale of 1 the full time is 4000, so 1000 left gives 0.25 and, with the
  // default colours, a red of 0.7 + 0.1 * 0.25 = 0.725.
  const float f = float(left) / duration;
  for (int32_t i = 0; i < 4; ++i) color[i] = empty[i] + (full[i] - empty[i]) * f;
}

// Low means a fifth of the clip or less: for a clip of 30 the limit is 6, so 6 rounds are low and
// 7 are not. A clip size of 0 with no rounds counts as low here, unlike in CG_IsHandClipLow.
bool CG_IsClipLow(const PlayerState* ps, uint32_t weapon) {
  if (!ps || weapon == 0) return false;
  const bool alt = BG_IsAltWeaponActive(ps);
  int32_t clip = BG_GetClipSize(ps, weapon, alt);
  if (clip < 0) return false;
  if (clip > 999) clip = 999;
  int32_t ammo = BG_GetClipAmmoForWeapon(ps, weapon, alt, 0);
  if (ammo > 999) ammo = 999;
  return float(clip) * 0.2f >= float(ammo);
}

bool CG_IsCurrentClipLow(const PlayerState* ps) { return ps && CG_IsClipLow(ps, BG_GetPlayerCurrentWeapon(ps)); }

// Looks up the hand's count directly in the player's clip records and compares it with the
// weapon's own fraction: at 0.25 a clip of 40 warns from 10 rounds down. Hands other than 0 and 1
// are refused because the number indexes the count array.
bool CG_IsHandClipLow(const PlayerState* ps, uint32_t weapon, bool alternate, int32_t hand) {
  if (!ps || weapon == 0 || hand < 0 || hand > 1) return false;
  const WeaponDef* def = BG_GetWeaponDef(weapon, alternate);
  if (!def || def->noLowAmmoWarning) return false;
  // Only an existing clip record counts: a weapon the player never loaded
  // has no rounds to warn about.
  const AmmoKey key = BG_GetClipIndexForWeapon(weapon, alternate);
  const ClipEntry* entry = nullptr;
  for (const ClipEntry& c : ps->clips)
    if (BG_AmmoKeysEqual(c.key, key)) {
      entry = &c;
      break;
    }
  if (!entry) return false;
  int32_t ammo = entry->count[hand];
  if (ammo < 0) return false;
  if (ammo > 999) ammo = 999;
  int32_t clip = BG_GetClipSize(ps, weapon, alternate);
  if (clip > 999) clip = 999;
  // Without this a weapon with no clip and no rounds would compare 0 with 0 and warn.
  if (clip <= 0) return false;
  return float(clip) * def->lowAmmoWarningThreshold >= float(ammo);
}

bool CG_IsCurrentHandClipLow(const PlayerState* ps, int32_t hand) {
  return ps && CG_IsHandClipLow(ps, BG_GetPlayerCurrentWeapon(ps), BG_IsAltWeaponActive(ps), hand);
}

CgActiveRumbles* CG_GetActiveRumbles(int32_t lc) {
  return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS ? &activeRumbles[lc] : nullptr;
}

// The format is the count followed by that many raw CgActiveRumble records, so the struct's layout
// is part of the save format. Loading fills a local copy and replaces the stored set only at the
// end.
void CG_ArchiveActiveRumbles(int32_t lc, MemFile* file) {
  CgActiveRumbles* stored = CG_GetActiveRumbles(lc);
  if (!stored || !file) return;
  if (MemFile_IsWriting(file)) {
    int32_t count = stored->count;
    MemFile_WriteData(file, sizeof(count), &count);
    for (int32_t i = 0; i < count; ++i) MemFile_WriteData(file, sizeof(CgActiveRumble), &stored->rumbles[i]);
    return;
  }
  // Everything is checked before anything is stored.
  CgActiveRumbles loaded{};
  MemFile_ReadData(file, sizeof(loaded.count), &loaded.count);
  if (file->failed) return;
  // The count bounds the writes into the fixed array below, so it must be checked before the loop.
  // The code relies on Com_Error with ERR_DROP not returning.
  if (loaded.count < 0 || loaded.count > CG_MAX_ACTIVE_RUMBLES)
    Com_Error(ERR_DROP, "Invalid save file (%d active rumbles)", loaded.count);
  for (int32_t i = 0; i < loaded.count; ++i) {
    CgActiveRumble& r = loaded.rumbles[i];
    MemFile_ReadData(file, sizeof(CgActiveRumble), &r);
    if (file->failed) return;
    if (r.rumbleIndex < 0 || r.rumbleIndex >= CG_RUMBLE_TYPES)
      Com_Error(ERR_DROP, "Invalid save file (rumble index %d)", r.rumbleIndex);
    if (r.entityNum < 0 || r.entityNum >= int32_t(MAX_GENTITIES))
      Com_Error(ERR_DROP, "Invalid save file (rumble entity %d)", r.entityNum);
  }
  *stored = loaded;
}

// The overlay's strength is one value shared by the local clients while rumbles are kept per
// client, so a number out of range still clears the overlay.
void CG_ClearHudState(int32_t lc) {
  CG_ResetBloodOverlay();
  if (CgActiveRumbles* r = CG_GetActiveRumbles(lc)) *r = CgActiveRumbles{};
}
