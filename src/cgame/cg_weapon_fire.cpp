// Weapon fire effects on the client around a shot.
#include "cgame/cg_weapon_fire.h"

#include "bgame/bg_dvars.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_fields.h"
#include "bgame/bg_weapon_melee.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapon_sounds.h"
#include "bgame/bg_weapons.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_events.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_init_services.h"
#include "cgame/cg_media.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_view_weapon.h"
#include "cgame/cg_viewmodel_notes.h"
#include "core/dvars/dvar.h"

namespace {

constexpr int32_t ENTITY_COUNT = 4000;
// The player's flags bit that forces the alternate melee.
constexpr uint32_t MELEE_ALTERNATE_FLAG = 0x80000000u;

bool meleeAlternate(const PlayerState* ps) {
  const dvar* d = bg_dvars.player_meleeForceAlternate;
  return (d && d->current.integer != 0) || (ps && (ps->pmFlags & MELEE_ALTERNATE_FLAG));
}

}  // namespace

bool CG_ShouldPingCompassForFire(int32_t localClientNum, const ClientEntity*, uint32_t weapon, bool alt) {
  if (BG_GetWeaponType(weapon, alt) == WEAPTYPE_GRENADE) return false;
  if (!BG_WeaponIsSilenced(weapon, alt)) return true;
  // A silenced shot shows only to a player whose own weapon reveals it;
  // this engine's weapon records carry no such flag, so none does.
  (void)localClientNum;
  return false;
}

void CG_AddFirePing(int32_t localClientNum, const ClientEntity* cent, uint32_t weapon, bool alt, const float* origin,
                    int32_t lengthMs) {
  if (!cent) return;
  const uint8_t type = cent->currentState.eType;
  if (type != ET_PLAYER && type != ET_ACTOR) return;
  if (!CG_ShouldPingCompassForFire(localClientNum, cent, weapon, alt)) return;
  CG_CompassAddFirePing(localClientNum, cent->currentState.number, origin,
                        lengthMs >= 0 ? lengthMs : CG_FIRE_PING_DEFAULT_MSEC);
}

const SoundAliasList* CG_ChooseFireSound(int32_t, uint32_t weapon, bool alt, bool firstPerson, bool lastShot,
                                         int32_t, int32_t variant) {
  const SoundAliasList* sound = BG_GetFireSound(weapon, alt, variant);
  if (!firstPerson) return sound;
  if (const SoundAliasList* player = BG_GetFireSoundPlayer(weapon, alt, variant)) sound = player;
  if (lastShot) {
    const WeaponDef* def = BG_GetWeaponDef(weapon, alt);
    if (const auto* last = def ? BG_ReadWeaponDefRaw<const SoundAliasList*>(def, WEAPON_FIELD_LAST_SHOT_SOUND_PLAYER)
                               : nullptr)
      sound = last;
  }
  return sound;
}

void CG_SetWeaponFireFlags(ClientEntity* cent, int32_t hand, bool lastShot, bool ejectsBrass) {
  if (cent->currentState.eFlags & CG_EF_HIDDEN_BY_CLIENT) return;
  cent->flags |= hand == 1 ? CG_ENT_FLASH_HAND1 : CG_ENT_FLASH_HAND0;
  if (!ejectsBrass) return;
  cent->flags |= hand == 1 ? CG_ENT_BRASS_HAND1 : CG_ENT_BRASS_HAND0;
  if (lastShot) cent->flags |= CG_ENT_BRASS_LAST_SHOT;
}

// ---- melee ---------------------------------------------------------------------------

void CG_SetMeleeMarker(int32_t localClientNum, int32_t entityNum, uint32_t, bool, uint32_t event, uint32_t parm) {
  CG_SetMeleeMarker(localClientNum, entityNum, 0);
  if (parm & 1) return;
  if (entityNum != CG_GetLocalPlayerEntityNum(localClientNum)) return;
  if (!meleeAlternate(CG_GetPredictedPlayerState(localClientNum))) return;
  CG_SetMeleeMarker(localClientNum, entityNum, event == EV_MELEE_HIT ? CG_MELEE_MARKER_HIT : CG_MELEE_MARKER_MISS);
}

void CG_ClearMeleeMarker(int32_t localClientNum, int32_t entityNum) { CG_SetMeleeMarker(localClientNum, entityNum, 0); }

void CG_ClearMeleeMarkers(int32_t localClientNum) {
  for (int32_t n = 0; n < ENTITY_COUNT; ++n) CG_SetMeleeMarker(localClientNum, n, 0);
}

void CG_MeleeBloodEvent(int32_t localClientNum, uint32_t) {
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  if (!ps || meleeAlternate(ps)) return;
  const bool alt = (ps->weaponFlags & WF_ALT_MODE) != 0;
  if (!BG_GetKnifeModel(ps->weapon, alt)) return;
  const CgMedia* media = CG_GetMedia();
  const bool blood = cg_dvars.cg_blood && cg_dvars.cg_blood->current.enabled;
  const FxEffectDef* fx = media->fleshEffects[blood ? 1 : 2];
  if (fx) CG_PlayBoltedEffectOnTag(localClientNum, fx, CG_GetViewModelEntityNum(localClientNum, 0), "tag_knife_fx");
}
