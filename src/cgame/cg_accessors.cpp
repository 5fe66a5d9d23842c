// Small client-game operations.
#include "cgame/cg_accessors.h"

#include <cctype>
#include <cstdlib>

#include "bgame/bg_ammo.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_handoff.h"
#include "cgame/cg_media.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_soundcmds.h"
#include "cgame/cg_public.h"
#include "cgame/cg_start.h"
#include "cgame/cg_view.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"

void CG_StopBoltedEffectFromConfigstring(int32_t lc, int32_t entityNum, int32_t configstring) {
  const char* text = CL_GetConfigstring(configstring);
  // Three digits first; a shorter text or one without them names nothing.
  int32_t number = 0;
  for (int32_t i = 0; i < 3; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return;
    number = number * 10 + (text[i] - '0');
  }
  // Numbered from 1: "000" is no effect.
  const FxEffectDef* def = CG_GetMediaConfigstringEffect(number);
  if (!def) return;
  CG_StopBoltedEffectOnTag(lc, def, entityNum, text + 3);
}

namespace {

int32_t offhandAmmo(int32_t localClientNum, bool force, uint32_t PlayerState::*offhand) {
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  if (!ps) return 0;
  const int32_t ammo = BG_GetTotalAmmo(ps, ps->*offhand, false);
  if (force) return ammo;
  const bool inSeat = (ps->eFlags & EF_VEHICLE_SEAT) != 0 && (ps->eFlags & EF_STANCE_LINKED) == 0;
  const CgShellHandOff* h = CG_GetShellHandOff(localClientNum);
  const bool hidden = h && h->hudHidesOffhands;
  if (ps->pmType < 5 && ps->weaponFlags < 128 && !inSeat && !hidden) return ammo;
  return 0;
}

}  // namespace

int32_t CG_GetPlayerFragAmmo(int32_t localClientNum, bool force) {
  return offhandAmmo(localClientNum, force, &PlayerState::offhandPrimary);
}

int32_t CG_GetPlayerSmokeAmmo(int32_t localClientNum, bool force) {
  return offhandAmmo(localClientNum, force, &PlayerState::offhandSecondary);
}

float CG_GetAdsFraction(int32_t localClientNum) {
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  return ps ? ps->adsFraction : 0.0f;
}

int32_t BG_GetAmmoNotInClip(const PlayerState* ps, uint32_t weapon, bool useAlt) {
  if (!ps) return 0;
  return BG_GetAmmoForKey(ps, BG_GetAmmoIndexForWeapon(weapon, useAlt));
}

void CG_SendSoundLengthCommand(int32_t owner, int32_t soundIndex, int32_t always, int32_t side) {
  CG_SendSoundNotice(owner, soundIndex, always != 0, side);
}

float CG_GetCrosshairVerticalOffset() {
  const dvar* d = Dvar_FindVar("cg_crosshairVerticalOffset");
  return d ? d->current.value : 0.0f;
}

bool CG_IsMissileCameraActive(int32_t localClientNum) {
  const CgViewState* vs = CG_GetViewState(localClientNum);
  return vs && vs->missileCameraActive != 0;
}

bool CG_IsTimeBeforeOldTime(int32_t localClientNum, int32_t time) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  return cgs && time < cgs->oldTime;
}

bool CG_EntityHasStateFlag1(const ClientEntity* cent) { return cent && (cent->currentState.eFlags & 0x2u) != 0; }

void CG_ClearSunPosition(int32_t localClientNum) {
  if (CgViewState* vs = CG_GetViewState(localClientNum)) {
    for (float& v : vs->sunPosition) v = 0.0f;
  }
}
