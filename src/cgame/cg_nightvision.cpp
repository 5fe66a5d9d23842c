// Night vision: the goggles' timing comes from six durations of the current
// weapon's definition; the fades follow the time spent in the wear and
// remove states.
#include "cgame/cg_nightvision.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_fields.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_fogsets.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_vision.h"
#include "core/dvars/dvar.h"

namespace {

// The dual-wield twin of a duration lies this far after it.
constexpr uint32_t DUAL_WIELD_TWIN_BYTES = 300;
constexpr uint32_t PS3_NIGHT_VISION_FORCED = 0x4000;

// One record per local client. The WasOn bytes hold what the last CG_UpdateFogOverrides saw, so a
// switch shows as a difference from them. A pending byte stays set from the set call to the clear
// call, through any number of switches, so the fog comes back whenever its mode does.
struct NightVisionFogState {
  uint8_t nightVisionWasOn;
  uint8_t thermalWasOn;
  uint8_t thermalFogPending;
  uint8_t nightFogPending;
  // What the override slot held just before an install; restore puts it back. Both modes share
  // this one copy.
  GfxFogBlock savedOverrideFog;
  GfxFogBlock thermalFog;
  GfxFogBlock nightFog;
  // Blend length of the thermal fog, used for blending in as well as for blending back out;
  // nightFogMs works alike.
  int32_t thermalFogMs;
  int32_t nightFogMs;
  float digitalDistortion;
  float digitalDistortionRate;
};
NightVisionFogState states[CG_MAX_LOCAL_CLIENTS];

// Looked up by name: the registry may be started again under the module.
float dvarSeconds(const char* name, float fallback) {
  // The fallbacks passed in equal the registered defaults (0.1 and 0.3), so the fades also work
  // while the dvar doesn't exist.
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.value : fallback;
}
// A missing dvar counts as effects enabled.
bool effectsDisabled() {
  const dvar* d = Dvar_FindVar("nightVisionDisableEffects");
  return d && d->current.enabled;
}

NightVisionFogState* stateOf(int32_t lc) { return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS ? &states[lc] : nullptr; }


// Wear time, wear fade-out end, wear power-up, remove time, remove
// power-down, remove fade-in start.
struct NightVisionTiming {
  // All in ms. Entries 0 to 2 count from the start of the wear state, 3 to 5 from the start of the
  // remove state; 0 and 3 are the full lengths from which the time left is subtracted.
  int32_t t[6];
};

const PlayerState* playerOf(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  return cgs ? &cgs->predictedPlayerState : nullptr;
}

// On false, out is left unwritten, so callers must test the result before they read it.
bool timingOf(const PlayerState& ps, NightVisionTiming* out) {
  if (ps.weapon == 0) return false;
  const WeaponDef* def = BG_GetWeaponDef(ps.weapon, (ps.weaponFlags & WF_ALT_MODE) != 0);
  if (!def) return false;
  // The six durations lie side by side as 4-byte integers. For a dual-wield variant the third one
  // (i = 2) is read at the field's offset + 300 + 8.
  const uint32_t base = WEAPON_FIELD_NIGHT_VISION_ON_TIME + (BG_WeaponDualWieldVariant(&ps) ? DUAL_WIELD_TWIN_BYTES : 0);
  for (uint32_t i = 0; i < 6; ++i) out->t[i] = BG_ReadWeaponDefRaw<int32_t>(def, base + i * 4);
  return true;
}

// ms since the state began, when the player is in one of the two states.
bool elapsedInState(const PlayerState& ps, const NightVisionTiming& tm, uint32_t* stateOut, int32_t* e) {
  const uint32_t s = ps.weaponHands[0].weaponState;
  // Time still to run in the state, so elapsed is the full length minus it: a wear time of 1500
  // with 1100 left gives 400.
  const int32_t left = ps.weaponHands[0].weaponTime;
  if (s == WS_NIGHTVISION_WEAR) {
    *e = tm.t[0] - left;
  } else if (s == WS_NIGHTVISION_REMOVE) {
    *e = tm.t[3] - left;
  } else {
    // Neither output is written in another state.
    return false;
  }
  *stateOut = s;
  return true;
}

// A ratio over a length of 0 is an immediate cut.
float ramp(float num, float lengthMs) {
  // Written as a negated test so that a NaN length ends here too, along with zero and negative
  // ones.
  if (!(lengthMs > 0.0f)) return 1.0f;
  return std::clamp(num / lengthMs, 0.0f, 1.0f);
}

void install(int32_t lc, NightVisionFogState& s, const GfxFogBlock& fog, int32_t ms) {
  // Must come before the set below, or the saved copy would be the new fog itself and restore
  // would change nothing.
  if (const GfxFogBlock* current = R_GetFogSlot(lc, R_FOG_SLOT_OVERRIDE)) s.savedOverrideFog = *current;
  R_SetFogSlot(lc, &fog, R_FOG_SLOT_OVERRIDE);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  // The blend starts at the current client time, or at 0 without a client game.
  R_BlendFogSlot(lc, R_FOG_SLOT_OVERRIDE, cgs ? cgs->time : 0, ms);
}
// Undoes install by blending back to the saved block. The copy isn't used up, so calling this
// again sets the same fog.
void restore(int32_t lc, NightVisionFogState& s, int32_t ms) {
  R_SetFogSlot(lc, &s.savedOverrideFog, R_FOG_SLOT_OVERRIDE);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  R_BlendFogSlot(lc, R_FOG_SLOT_OVERRIDE, cgs ? cgs->time : 0, ms);
}

bool thermalOn(int32_t lc) {
  const VisionState* vs = CG_GetVisionState(lc);
  return vs && vs->thermalActive;
}

// Rounds to the nearest ms, halves upward: 0.0625 s is 62.5 ms and gives 63. Values past either
// end are pinned to the int32 limits, because converting an out-of-range double is undefined.
int32_t toMs(float seconds) {
  const double ms = std::floor(double(seconds) * 1000.0 + 0.5);
  // Only NaN differs from itself; it becomes 0 ms.
  if (!(ms == ms)) return 0;
  return ms > 2147483647.0 ? INT32_MAX : ms < -2147483648.0 ? INT32_MIN : int32_t(ms);
}

void storeOverride(GfxFogBlock* dst, const GfxFogBlock* src) {
  *dst = src ? *src : GfxFogBlock{};
  // Start and end times that came with the source block are dropped; install passes the blend its
  // own start and length.
  CG_SetFogBlockWord(dst, FOG_WORD_START_TIME, 0);
  CG_SetFogBlockWord(dst, FOG_WORD_END_TIME, 0);
}

}  // namespace

void CG_RegisterNightVisionDvars() {
  Dvar_RegisterFloat("nightVisionFadeInOutTime", 0.1f, 0.0f, 10000.0f, 0x40);
  Dvar_RegisterFloat("nightVisionPowerOnTime", 0.3f, 0.0f, 10000.0f, 0x40);
  Dvar_RegisterBool("nightVisionDisableEffects", false, 0x40);
}

// Clears this module's record only; the renderer's fog slot keeps what it holds.
void CG_ResetNightVision(int32_t lc) {
  if (NightVisionFogState* s = stateOf(lc)) {
    *s = NightVisionFogState{};
    s->digitalDistortionRate = 1.0f;
  }
}

bool CG_NightVisionActive(int32_t lc) {
  const auto connected = CG_GetClientHooks().localClientConnected;
  if (!connected || !connected(lc)) return false;
  if (effectsDisabled()) return false;
  const VisionState* vs = CG_GetVisionState(lc);
  if (vs && (vs->thermalActive || vs->missileCamActive)) return false;
  const PlayerState* ps = playerOf(lc);
  if (!ps) return false;
  NightVisionTiming tm;
  uint32_t state = 0;
  int32_t e = 0;
  // While the goggles go on or come off, the elapsed time decides and the weapon flag is not
  // looked at. With a fade-out end of 600, wearing reports true from ms 600 on; with a power-down
  // of 500, removing reports true up to and including ms 500.
  if (timingOf(*ps, &tm) && elapsedInState(*ps, tm, &state, &e))
    return state == WS_NIGHTVISION_WEAR ? e >= tm.t[1] : !(e > tm.t[4]);
  return (ps->weaponFlags & WF_NIGHT_VISION) != 0;
}

// The forced flag bypasses the connection, dvar and thermal tests of CG_NightVisionActive.
bool CG_NightVisionOn(int32_t lc) {
  if (CG_NightVisionActive(lc)) return true;
  const PlayerState* ps = playerOf(lc);
  return ps && (ps->otherFlags & PS3_NIGHT_VISION_FORCED) != 0;
}

// 1 is a clear view and 0 is black. Whatever keeps the timing from being read (no player, no
// weapon, another weapon state) gives 1, so the view can't get stuck dark.
float CG_NightVisionFade(int32_t lc) {
  const PlayerState* ps = playerOf(lc);
  if (!ps) return 1.0f;
  NightVisionTiming tm;
  if (!timingOf(*ps, &tm)) return 1.0f;
  uint32_t state = 0;
  int32_t e = 0;
  if (!elapsedInState(*ps, tm, &state, &e)) return 1.0f;
  const float fadeMs = dvarSeconds("nightVisionFadeInOutTime", 0.1f) * 1000.0f;
  if (state == WS_NIGHTVISION_WEAR) {
    // With a fade-out end of 600, a power-up of 900, a fade of 100 ms and a power-on of 300 ms: ms
    // 400 is clamped to 1, ms 550 gives 0.5, 600 to 900 is black, and 1050 is back at 0.5.
    if (e <= tm.t[1]) return ramp(float(tm.t[1] - e), fadeMs);
    if (e < tm.t[2]) return 0.0f;
    return ramp(float(e - tm.t[2]), dvarSeconds("nightVisionPowerOnTime", 0.3f) * 1000.0f);
  }
  // Removal has no fade-out: the view cuts to black at the power-down time and only the return is
  // ramped, from the fade-in start.
  if (e < tm.t[4]) return 1.0f;
  if (e < tm.t[5]) return 0.0f;
  return ramp(float(e - tm.t[5]), fadeMs);
}

bool CG_NightVisionState(int32_t lc, float* fade) {
  if (fade) *fade = CG_NightVisionFade(lc);
  return CG_NightVisionOn(lc);
}

bool CG_NightVisionDark(int32_t lc) {
  const PlayerState* ps = playerOf(lc);
  if (!ps) return false;
  NightVisionTiming tm;
  uint32_t state = 0;
  int32_t e = 0;
  if (!timingOf(*ps, &tm) || !elapsedInState(*ps, tm, &state, &e)) return false;
  // The first 100 ms of wearing don't count, so a fade-out end below 101 gives no dark time at all
  // in this state.
  if (state == WS_NIGHTVISION_WEAR) return e >= 101 && e <= tm.t[1];
  return e >= tm.t[4];
}

void CG_SetNightFog(int32_t lc, float secs, const GfxFogBlock* fog) {
  NightVisionFogState* s = stateOf(lc);
  if (!s) return;
  s->nightFogPending = 1;
  storeOverride(&s->nightFog, fog);
  s->nightFogMs = toMs(secs);
  // CG_UpdateFogOverrides acts only on a switch, so fog set while the mode is already on has to be
  // installed here.
  if (CG_NightVisionOn(lc)) install(lc, *s, s->nightFog, s->nightFogMs);
}

void CG_SetThermalFog(int32_t lc, float secs, const GfxFogBlock* fog) {
  NightVisionFogState* s = stateOf(lc);
  if (!s) return;
  s->thermalFogPending = 1;
  storeOverride(&s->thermalFog, fog);
  s->thermalFogMs = toMs(secs);
  if (thermalOn(lc)) install(lc, *s, s->thermalFog, s->thermalFogMs);
}

void CG_ClearNightFog(int32_t lc) {
  NightVisionFogState* s = stateOf(lc);
  if (!s || !s->nightFogPending) return;
  // With the mode off there is nothing to undo, since switching it off has already restored the
  // saved fog.
  if (CG_NightVisionOn(lc)) restore(lc, *s, s->nightFogMs);
  s->nightFogPending = 0;
}

void CG_ClearThermalFog(int32_t lc) {
  NightVisionFogState* s = stateOf(lc);
  if (!s || !s->thermalFogPending) return;
  if (thermalOn(lc)) restore(lc, *s, s->thermalFogMs);
  s->thermalFogPending = 0;
}

// Meant to run every frame, as it compares each mode with the previous call.
void CG_UpdateFogOverrides(int32_t lc) {
  NightVisionFogState* s = stateOf(lc);
  if (!s) return;
  const bool night = CG_NightVisionOn(lc);
  if (night != bool(s->nightVisionWasOn) && s->nightFogPending) {
    if (night)
      install(lc, *s, s->nightFog, s->nightFogMs);
    else
      restore(lc, *s, s->nightFogMs);
  }
  // Recorded even with no override pending; otherwise fog set later would meet an outdated value
  // and be taken for a switch.
  s->nightVisionWasOn = night ? 1 : 0;
  const bool thermal = thermalOn(lc);
  if (thermal != bool(s->thermalWasOn) && s->thermalFogPending) {
    if (thermal)
      install(lc, *s, s->thermalFog, s->thermalFogMs);
    else
      restore(lc, *s, s->thermalFogMs);
  }
  s->thermalWasOn = thermal ? 1 : 0;
}

void CG_SetDigitalDistortion(int32_t lc, float amount, float rate) {
  if (NightVisionFogState* s = stateOf(lc)) {
    s->digitalDistortion = amount;
    s->digitalDistortionRate = rate;
  }
}

// An invalid client reads as amount 0 and rate 1, the same values a reset leaves. rate may be
// null.
float CG_GetDigitalDistortion(int32_t lc, float* rate) {
  const NightVisionFogState* s = stateOf(lc);
  if (rate) *rate = s ? s->digitalDistortionRate : 1.0f;
  return s ? s->digitalDistortion : 0.0f;
}
