// Small client-game operations.
#include "cgame/cg_accessors.h"

#include <cctype>
#include <cstdlib>

#include "bgame/bg_ammo.h"
#include "bgame/bg_events.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapon_sounds.h"
#include "bgame/bg_weapons.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_handoff.h"
#include "cgame/cg_media.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_play.h"
#include "cgame/cg_soundcmds.h"
#include "cgame/cg_public.h"
#include "cgame/cg_servercmds.h"
#include "cgame/cg_start.h"
#include "cgame/cg_view.h"
#include "cgame/cg_mech.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"

// Answers small questions about a local client's player, view and weapons, and plays or stops the
// sounds and effects tied to them. Many functions fetch a record, read one field and fall back to
// a plain default when the record is missing. The two offhand counts share one helper, the weapon
// sounds and the trace callback share one entity-type test, and the weapon zoom and byte readers
// go through one held-weapon lookup. Nothing is stored here: writes go to the server-command
// state, the view state, or the holder and player state that the trace callback is given.
void CG_StopBoltedEffectFromConfigstring(int32_t lc, int32_t entityNum, int32_t configstring) {
  const char* text = CL_GetConfigstring(configstring);
  // Three digits first; a shorter text or one without them names nothing.
  int32_t number = 0;
  for (int32_t i = 0; i < 3; ++i) {
    // The terminator of a short text is no digit either, so the loop returns there and never reads
    // past the end. The cast is needed because isdigit is undefined for negative char values.
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return;
    // Builds the number from the left: "012" gives 0, then 1, then 12.
    number = number * 10 + (text[i] - '0');
  }
  // Numbered from 1: "000" is no effect.
  const FxEffectDef* def = CG_GetMediaConfigstringEffect(number);
  if (!def) return;
  // For "012tag_x" the tag handed on is "tag_x".
  CG_StopBoltedEffectOnTag(lc, def, entityNum, text + 3);
}

namespace {

// The member pointer selects which offhand weapon is counted, so both public counts keep the same
// hiding rules.
int32_t offhandAmmo(int32_t localClientNum, bool force, uint32_t PlayerState::*offhand) {
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  if (!ps) return 0;
  const int32_t ammo = BG_GetTotalAmmo(ps, ps->*offhand, false);
  // Forcing skips only the hiding tests. A player in a seat with 2 left gets 0 normally and 2 when
  // forced; without a player state the answer is 0 either way.
  if (force) return ammo;
  const bool inSeat = (ps->eFlags & EF_VEHICLE_SEAT) != 0 && (ps->eFlags & EF_STANCE_LINKED) == 0;
  const CgShellHandOff* h = CG_GetShellHandOff(localClientNum);
  // A missing hand-off record counts as not hidden.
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

bool CG_IsPlayerStateInSpecialState(const PlayerState* ps) { return ps && (ps->otherFlags & POF_HIDE_RETICLE_TAGS); }

bool CG_IsPlayerInSpecialState(int32_t localClientNum) {
  return CG_IsPlayerStateInSpecialState(CG_GetPredictedPlayerState(localClientNum));
}

uint32_t CG_GetPredictedWeapon(const ClientGameState* cgs) { return cgs ? cgs->predictedPlayerState.weapon : 0; }

float CG_GetEffectsTimeScale(int32_t localClientNum) {
  const CgServerCommandState* s = CG_GetServerCommandState(localClientNum);
  return s ? s->effectsTimeScale : CG_START_EFFECTS_TIME_SCALE;
}

// The value lives in client 0's state, whichever client is playing. A write while that state is
// missing is dropped, and a read then gives 0.
void CG_SetRestoredValue(int32_t value) {
  if (CgServerCommandState* s = CG_GetServerCommandState(0)) s->restoredValue = value;
}

int32_t CG_GetRestoredValue() {
  const CgServerCommandState* s = CG_GetServerCommandState(0);
  return s ? s->restoredValue : 0;
}

// Reserve ammo is looked up by ammo index, not by weapon, so weapons that share an index report
// the same count.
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

namespace {

// Tests the next state, the same one the callers take the entity number and flags from. Null gives
// false, so a caller may dereference the entity once this has passed.
bool playerOrActor(const ClientEntity* cent) {
  return cent && (cent->nextState.eType == 1 || cent->nextState.eType == 13);
}

}  // namespace

void CG_PlayWeaponEventSound(int32_t lc, ClientEntity* cent, uint32_t weapon, bool second) {
  if (!playerOrActor(cent)) return;
  CgEventWeaponInfo info{};
  if (!CG_GetEventWeaponInfo(weapon, false, &info)) return;
  if (const SoundAliasList* list = info.sounds[CG_WSND_OFFHAND_PREPARE][second ? 1 : 0])
    CG_PlayEntitySoundAlias(lc, cent->nextState.number, list);
}

void CG_PlayWeaponFireSound(int32_t lc, ClientEntity* cent, uint32_t weapon, bool alt, bool ownView,
                            int32_t variant) {
  if (!playerOrActor(cent)) return;
  const int32_t num = cent->nextState.number;
  // A shot that is not from the own view ends in this branch, without the suit's flash or a tag
  // lookup.
  if (!ownView) {
    if (const SoundAliasList* list = BG_GetFireSound(weapon, alt, variant)) CG_PlayEntitySoundAlias(lc, num, list);
    return;
  }
  // Comes before the sound lookup, so the flash event is raised even for a weapon without a player
  // fire sound.
  CG_MechFxEvent(lc, weapon, CG_MECH_FX_OFFHAND_FLASH);
  const SoundAliasList* list = BG_GetFireSoundPlayer(weapon, alt, variant);
  if (!list) return;
  // Starts at the entity, so the position is usable whichever of the tag conditions below fails.
  float at[3] = {cent->lerpOrigin[0], cent->lerpOrigin[1], cent->lerpOrigin[2]};
  const int32_t viewModel = CG_GetViewModelEntityNum(lc, 0);
  const char* tag = CG_GetWeaponTracerTag(weapon, alt);
  float tagAt[3];
  // The tag is read into its own buffer and copied only on success, so a failed lookup cannot
  // disturb the fallback position.
  if (viewModel >= 0 && tag && CG_GetTagPosition(lc, viewModel, tag, tagAt))
    for (int32_t i = 0; i < 3; ++i) at[i] = tagAt[i];
  CG_PlaySoundAliasByName(lc, num, at, list);
}

int32_t CG_TraceHitEventCallback(CgTraceHitHolder* holder, const CgTraceHit* hit) {
  if (!holder || !holder->ps || !hit || !(holder->callbackFlags & CG_TRACE_CALLBACK_REPORT_HIT) || hit->kind != 1)
    return 0;
  // The number must be in range before it is used to fetch the entity; ENTITYNUM_NONE itself is
  // refused.
  if (hit->entityNum < 0 || hit->entityNum >= int32_t(ENTITYNUM_NONE)) return 0;
  const ClientEntity* cent = CG_GetEntity(hit->entityNum);
  if (!playerOrActor(cent)) return 0;
  // The mark is kept in the holder, so a trace through three players adds one event. A holder used
  // for another trace reports again only if this bit has been cleared.
  if (!(holder->callbackFlags & CG_TRACE_CALLBACK_HIT_REPORTED)) {
    BG_AddPlayerStateEvent(CG_TRACE_HIT_EVENT, CG_TRACE_HIT_EVENT_PARM, holder->ps);
    holder->callbackFlags |= CG_TRACE_CALLBACK_HIT_REPORTED;
  }
  // Decided for each accepted hit, including those after the event was already added.
  return (cent->nextState.eFlags & 1u) ? 2 : 0;
}

const HeldWeaponState* BG_GetPlayerWeaponState(const PlayerState* ps, uint32_t weapon) {
  return ps ? BG_PlayerHasWeapon(ps, weapon) : nullptr;
}

uint8_t BG_GetWeaponZoomLevel(const PlayerState* ps, uint32_t weapon) {
  const HeldWeaponState* held = BG_GetPlayerWeaponState(ps, weapon);
  return held ? held->hybridToggle : 0;
}

uint8_t BG_GetWeaponStateByte1(const PlayerState* ps, uint32_t weapon) {
  // Unlike the zoom level above, this refuses definition index 0 before looking at the held
  // weapons.
  if (BG_GetWeaponIndex(weapon) == 0) return 0;
  const HeldWeaponState* held = BG_GetPlayerWeaponState(ps, weapon);
  return held ? held->dualUse : 0;
}
