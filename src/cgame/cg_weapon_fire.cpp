// Weapon fire effects on the client around a shot.
#include "cgame/cg_weapon_fire.h"
#include "cgame/cg_sound_play.h"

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
#include "anim/dobj_bones.h"
#include "anim/dobj_pool.h"
#include "bgame/bg_random.h"
#include "bgame/bg_trajectory.h"
#include "bgame/bg_weapon_spread.h"
#include "cgame/cg_beam_impacts.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_local_entities.h"
#include "cgame/cg_playerview.h"
#include "cgame/cg_soundcmds.h"
#include "cgame/cg_view.h"
#include "cgame/cg_viewmodel.h"
#include "cgame/cg_weapon_extras.h"
#include "cgame/cg_weapon_flash.h"
#include "cgame/cg_world.h"
#include "cgame/hud/cg_compass_actors.h"
#include "cgame/hud/cg_fire_sounds.h"
#include "collision/cm_public.h"
#include "core/com_clock.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "core/math/math_vector.h"
#include "effects/fx_public.h"
#include "script/scr_stringlist.h"
#include "sound/snd_public.h"

#include <cmath>
#include <cstring>

namespace {

// Turns a shot into what the local client sees, hears and feels: view kick, muzzle flash, brass,
// sound, rumble and compass ping. CG_FireWeapon settles which weapon and mode fired, then hands
// them to the steps in a fixed order; sounds run on through CG_PlayFireSounds and
// CG_PlayFireSoundForType to the scheduler or to a voice at the flash tag. Beam and energy-turret
// weapons instead refresh a local entity in CG_StartLoopFire, whose fields the trace and
// loop-sound functions near the end read back. The shared state is one table of optional
// definition readers and a per-client sound override flag. Melee markers, overheat and projectile
// flyby are separate entry points.
constexpr int32_t ENTITY_COUNT = 4000;
// The player's flags bit that forces the alternate melee.
constexpr uint32_t MELEE_ALTERNATE_FLAG = 0x80000000u;

// The dvar or the player's own flag is enough. A null player state is accepted and leaves the
// decision to the dvar alone.
bool meleeAlternate(const PlayerState* ps) {
  const dvar* d = bg_dvars.player_meleeForceAlternate;
  return (d && d->current.integer != 0) || (ps && (ps->pmFlags & MELEE_ALTERNATE_FLAG));
}

}  // namespace

namespace {

// Starts with no readers, and any of them may stay null. Code that calls one tests it first and
// otherwise behaves as if the weapon had no such data, so a new use needs the same test.
CgWeaponFireDefQueries defQueries{};
// Says per local client whether CG_ChooseFireSound asks the reader of the same name in defQueries.
// The flag alone changes nothing while that reader is null.
bool fireSoundOverride[CG_MAX_LOCAL_CLIENTS];

}  // namespace

const CgWeaponFireDefQueries& CG_GetWeaponFireDefQueries() { return defQueries; }
// Copies the table, so the caller's struct need not outlive the call. Null removes the readers
// again and does not leave the previous ones in place.
void CG_SetWeaponFireDefQueries(const CgWeaponFireDefQueries* queries) {
  defQueries = queries ? *queries : CgWeaponFireDefQueries{};
}

namespace {
const HookRecordRegistration CG_WEAPON_FIRE_DEF_QUERIES_RECORD{
    "CgWeaponFireDefQueries", [] { return hookRecord(&defQueries); },
    HOOK_MEMBERS(CgWeaponFireDefQueries,
                 HOOK_SEAM(revealsSilencedFire),
                 HOOK_SEAM(suppressesFireBrass),
                 HOOK_SEAM(fireSoundOverride),
                 HOOK_SEAM(leftHandFireSoundPlayer),
                 HOOK_SEAM(fireBeginSoundPlayer),
                 HOOK_SEAM(vehicleFlashEffect),
                 HOOK_SEAM(loopFireDef),
                 HOOK_SEAM(adsSpread))};
}  // namespace
void CG_SetFireSoundOverride(int32_t localClientNum, bool on) {
  // An index out of range is ignored here and reads as false in CG_GetFireSoundOverride, so
  // neither function touches memory outside the array.
  if (localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS) fireSoundOverride[localClientNum] = on;
}
bool CG_GetFireSoundOverride(int32_t localClientNum) {
  return localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS && fireSoundOverride[localClientNum];
}

bool CG_ShouldPingCompassForFire(int32_t localClientNum, const ClientEntity*, uint32_t weapon, bool alt) {
  // The type test comes before the silencer test, so a grenade gives no ping whether or not it
  // counts as silenced.
  if (BG_GetWeaponType(weapon, alt) == WEAPTYPE_GRENADE) return false;
  if (!BG_WeaponIsSilenced(weapon, alt)) return true;
  // A silenced shot shows only to a player whose own weapon reveals it.
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  // Without a predicted player or an installed reader a silenced shot stays off the compass.
  if (!ps || !defQueries.revealsSilencedFire) return false;
  // This asks about the weapon the listening player holds, in its current alt mode, not about the
  // weapon that was fired.
  return defQueries.revealsSilencedFire(ps->weapon, (ps->weaponFlags & WF_ALT_MODE) != 0);
}

void CG_AddFirePing(int32_t localClientNum, const ClientEntity* cent, uint32_t weapon, bool alt, const float* origin,
                    int32_t lengthMs) {
  if (!cent) return;
  const uint8_t type = cent->currentState.eType;
  // A turret's shot lights its own compass icon.
  if (type == CG_ET_TURRET) CG_CompassTurretEvent(localClientNum, cent->currentState.number);
  // The turret icon above has its own path; a fire ping is only for players and actors, so a
  // turret's event ends here.
  if (type != ET_PLAYER && type != ET_ACTOR) return;
  if (!CG_ShouldPingCompassForFire(localClientNum, cent, weapon, alt)) return;
  // A length of 0 is kept as given; only a negative one means unknown and takes the default.
  CG_CompassAddFirePing(localClientNum, cent->currentState.number, origin,
                        lengthMs >= 0 ? lengthMs : CG_FIRE_PING_DEFAULT_MSEC);
}

const SoundAliasList* CG_ChooseFireSound(int32_t localClientNum, uint32_t weapon, bool alt, bool firstPerson,
                                         bool lastShot, int32_t hand, int32_t variant, bool begin) {
  // The override is tried before anything else and also applies to third-person shots. A reader
  // that returns null for this weapon lets the normal choice go on.
  if (CG_GetFireSoundOverride(localClientNum) && defQueries.fireSoundOverride)
    if (const SoundAliasList* forced = defQueries.fireSoundOverride(weapon, alt, firstPerson)) return forced;
  // From here each more specific list replaces the one before it, and a missing list leaves the
  // earlier choice standing. The order is the priority: for a left-hand last shot with both lists
  // defined, the last-shot list wins because it is tested later.
  const SoundAliasList* sound = BG_GetFireSound(weapon, alt, variant);
  // Others hear only the general list; the player, left-hand, last-shot and begin variants below
  // are for first person.
  if (!firstPerson) return sound;
  if (const SoundAliasList* player = BG_GetFireSoundPlayer(weapon, alt, variant)) sound = player;
  if (hand == 1 && defQueries.leftHandFireSoundPlayer)
    if (const SoundAliasList* left = defQueries.leftHandFireSoundPlayer(weapon, alt)) sound = left;
  if (lastShot) {
    // The definition may be null, in which case the last shot keeps the sound chosen so far.
    const WeaponDef* def = BG_GetWeaponDef(weapon, alt);
    if (const auto* last = def ? BG_ReadWeaponDefRaw<const SoundAliasList*>(def, WEAPON_FIELD_LAST_SHOT_SOUND_PLAYER)
                               : nullptr)
      sound = last;
  }
  // The begin list would beat the last-shot list, but CG_PlayFireSounds never asks for both: it
  // drops begin when the shot is the last.
  if (begin && defQueries.fireBeginSoundPlayer)
    if (const SoundAliasList* first = defQueries.fireBeginSoundPlayer(weapon, alt)) sound = first;
  return sound;
}

// Marks the entity with flags instead of playing an effect directly. The bits are added with OR,
// so a left-hand shot does not erase the mark of a right-hand shot. The entity must not be null.
void CG_SetWeaponFireFlags(ClientEntity* cent, int32_t hand, bool lastShot, bool ejectsBrass) {
  if (cent->currentState.eFlags & EF_HIDDEN) return;
  cent->flags |= hand == 1 ? CG_ENT_FLASH_HAND1 : CG_ENT_FLASH_HAND0;
  // Without brass the last-shot bit is left out too, since it only qualifies the ejected case.
  if (!ejectsBrass) return;
  cent->flags |= hand == 1 ? CG_ENT_BRASS_HAND1 : CG_ENT_BRASS_HAND0;
  if (lastShot) cent->flags |= CG_ENT_BRASS_LAST_SHOT;
}

// ---- melee ---------------------------------------------------------------------------

void CG_SetMeleeMarker(int32_t localClientNum, int32_t entityNum, uint32_t, bool, uint32_t event, uint32_t parm) {
  // The marker is cleared first, so each early return below leaves the entity without one and no
  // marker from an earlier swing survives.
  CG_SetMeleeMarker(localClientNum, entityNum, 0);
  // With the lowest bit of parm set, the event only clears the marker.
  if (parm & 1) return;
  if (entityNum != CG_GetLocalPlayerEntityNum(localClientNum)) return;
  // Only the local player's alternate melee earns a marker; the normal one is left cleared.
  if (!meleeAlternate(CG_GetPredictedPlayerState(localClientNum))) return;
  // Anything other than EV_MELEE_HIT counts as a miss here.
  CG_SetMeleeMarker(localClientNum, entityNum, event == EV_MELEE_HIT ? CG_MELEE_MARKER_HIT : CG_MELEE_MARKER_MISS);
}

void CG_ClearMeleeMarker(int32_t localClientNum, int32_t entityNum) { CG_SetMeleeMarker(localClientNum, entityNum, 0); }

void CG_ClearMeleeMarkers(int32_t localClientNum) {
  // Covers entity numbers 0 to 3999, so ENTITY_COUNT has to keep up with the highest number that
  // can carry a marker.
  for (int32_t n = 0; n < ENTITY_COUNT; ++n) CG_SetMeleeMarker(localClientNum, n, 0);
}

void CG_MeleeBloodEvent(int32_t localClientNum, uint32_t) {
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  // The alternate melee shows no knife effect, the counterpart of CG_SetMeleeMarker, which marks
  // only that kind.
  if (!ps || meleeAlternate(ps)) return;
  const bool alt = (ps->weaponFlags & WF_ALT_MODE) != 0;
  // A weapon without a knife model has nothing to bolt the effect to.
  if (!BG_GetKnifeModel(ps->weapon, alt)) return;
  const CgMedia* media = CG_GetMedia();
  const bool blood = cg_dvars.cg_blood && cg_dvars.cg_blood->current.enabled;
  // Entry 1 is used with cg_blood on, entry 2 with it off or with the dvar not registered. Either
  // entry may be null, which plays nothing.
  const FxEffectDef* fx = media->fleshEffects[blood ? 1 : 2];
  if (fx) CG_PlayBoltedEffectOnTag(localClientNum, fx, CG_GetViewModelEntityNum(localClientNum, 0), "tag_knife_fx");
}

// ---- the shot ------------------------------------------------------------------------

namespace {

// The one local client's mask ("all local clients" of the effects).
constexpr int32_t ALL_LOCAL_CLIENTS = 1;
constexpr uint32_t PS_LAST_ROUND = 1u << 9;       // weapon flags: the round fired is the last
constexpr uint32_t CENT_RIDDEN_TURRET = 0x400;    // client flags of a ridden vehicle with a gunner
constexpr uint8_t ET_SCRIPT_VEHICLE = 5;
constexpr uint8_t ET_LOOP_FIRE_EXTRA = 57;
constexpr uint32_t BEAM_CONTENTS = 0x280E831;
constexpr float BEAM_RANGE = 8192.0f;
constexpr int32_t LOOP_FIRE_HOLD_MSEC = 100;
// Voices count from 0, so "none" has to be negative. CG_PlayLoopFireStartSound shifts by one where
// 0 must mean none.
constexpr int32_t NO_VOICE = -1;

// A range test that relies on the left-hand events being consecutive in the event enum. An event
// inserted between the two ends would count as left-handed.
bool isLeftHandEvent(uint32_t event) { return event >= EV_FIRE_WEAPON_LEFT && event <= EV_EJECT_BRASS_LEFT; }
bool isLastShotEvent(uint32_t event) {
  return event == EV_FIRE_WEAPON_LASTSHOT || event == EV_FIRE_WEAPON_LASTSHOT_LEFT;
}
// Both parts are needed: the flag says the player operates a turret or vehicle weapon, the link
// says which one. A link alone could be to something the player merely rides.
bool playerUses(const PlayerState* ps, int32_t entityNum) {
  return ps && (ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON) && ps->linkedEntityNum == uint32_t(entityNum);
}
// CG_FireWeapon uses this to start the loop-fire record and CG_PlayFireSoundForType uses it to
// skip the single-shot sound. Sharing one test keeps a weapon from getting both sounds or neither.
bool loopFireWeapon(uint32_t weapon, bool alt) {
  const int32_t cls = BG_GetWeaponClass(weapon, alt);
  return cls == WEAPCLASS_BEAM || (cls == WEAPCLASS_TURRET && BG_GetWeaponType(weapon, alt) == WEAPTYPE_ENERGY);
}
int32_t timeNow(int32_t localClientNum) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  return cgs ? cgs->time : CG_CurrentTime();
}
// Falls back to the client time while there is no snapshot, so a caller gets a usable time in
// either case.
int32_t serverTime(int32_t localClientNum) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  return cgs && cgs->snap ? int32_t(cgs->snap->serverTime) : timeNow(localClientNum);
}

// Plays a weapon sound for the entity: the voice, or -1.
int32_t playWeaponSound(int32_t entityNum, const float* origin, const SoundAliasList* list) {
  if (!list) return NO_VOICE;
  const SoundAlias* alias = SND_PickSoundAlias(list, entityNum);
  if (!alias) return NO_VOICE;
  return SND_PlaySoundAliasAtOrigin(alias, entityNum, origin, 0, 0, 0, 0);
}

// The flash tag's name for a request that names a bone of the entity's model.
const char* requestTag(int32_t localClientNum, int32_t entityNum, const CgFireRequest* r, uint32_t weapon, bool alt) {
  // The choice goes from the explicit name to the bone index to the weapon's own tracer tag. A
  // negative index means no bone was named, and a missing model or an empty bone name also ends at
  // the weapon's tag.
  if (r->tagName) return r->tagName;
  if (r->boneIndex >= 0)
    if (const DObj* obj = Com_GetClientDObj(entityNum, localClientNum))
      if (const char* name = DObjGetBoneName(obj, r->boneIndex); name && name[0]) return name;
  return CG_GetWeaponTracerTag(weapon, alt);
}

// The tag's world origin and axis on an entity's model.
bool tagOrientation(int32_t localClientNum, int32_t entityNum, const char* tag, float* origin, float (*axis)[3]) {
  const DObj* obj = Com_GetClientDObj(entityNum, localClientNum);
  // Tag names are looked up as script strings, so before the string table exists no tag can be
  // found. On false the caller must not use origin or axis.
  if (!obj || !tag || !ScrString_IsInitialized()) return false;
  const ScrString name = ScrString_Find(tag);
  uint8_t bone = 254;
  if (!name || !DObjGetBoneIndex(obj, name, &bone)) return false;
  return FX_GetBoneWorldMatrix(localClientNum, entityNum, bone, axis, origin);
}

void applyViewKick(int32_t localClientNum, bool inView, int32_t hand, int32_t entityNum) {
  CgViewState* vs = CG_GetViewState(localClientNum);
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  // The kick is skipped unless the shot is in the player's own view and both states exist.
  if (!vs || !ps || !inView) return;
  // The kick draws from the shot's own seed: the player's command time.
  uint32_t seed = uint32_t(ps->commandTime) ^ (uint32_t(entityNum) << 16);
  float gunKick[2] = {0.0f, 0.0f};
  float kick[3] = {0.0f, 0.0f, 0.0f};
  // Needs gunKick as an output, but only the view part is applied here.
  BG_CalculateWeaponKick(ps, gunKick, kick, vs->kickCenterSpeeds, &seed, hand);
  // Added to the running velocity, not assigned, so shots in quick succession build up.
  for (int32_t i = 0; i < 3; ++i) vs->kickVelocity[i] += kick[i];
}

}  // namespace

void CG_FireWeapon(int32_t localClientNum, ClientEntity* cent, const CgFireRequest* r) {
  if (!cent || !r) return;
  EntityState* es = &cent->currentState;
  uint32_t weapon = r->weapon;
  bool alt = r->alt;
  int32_t modelIndex = r->modelIndex;
  // A weapon index of 0 means the request names no weapon. Weapon, alt mode and model are then
  // taken together from the entity, so the three belong to the same gun.
  if (BG_GetWeaponIndex(weapon) == 0) {
    weapon = es->weapon;
    alt = es->weaponAltMode != 0;
    modelIndex = es->weaponModelIndex;
  }
  // Tested again because the entity may hold no weapon either; then there is nothing to show.
  if (BG_GetWeaponIndex(weapon) == 0) return;
  // The index must lie below the number of loaded weapons before any definition is looked up with
  // it.
  if (BG_GetWeaponIndex(weapon) >= BG_GetNumWeapons()) {
    Com_Error(ERR_DROP, "\x1f" "CG_FireWeapon: base weapon >= BG_GetNumWeapons()");
    return;
  }
  const int32_t num = es->number;
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  const bool localView = num == CG_GetLocalPlayerEntityNum(localClientNum);
  // A turret has its own entity number, so it is in view when the local player operates it. For
  // other shooters the entity must be the local player.
  const bool inView = es->eType == CG_ET_TURRET ? playerUses(ps, num) : localView;
  const int32_t hand = isLeftHandEvent(r->event) ? 1 : 0;
  const char* tag = requestTag(localClientNum, num, r, weapon, alt);

  // The view model is put in its current placement before the steps below read tags from it;
  // otherwise the sound would start from where the gun was before.
  if (inView && ps) {
    const int32_t viewModel = CG_GetViewModelEntityNum(localClientNum, hand);
    if (DObj* obj = Com_GetClientDObj(viewModel, localClientNum))
      if (const CgViewModelPlacement* place = CG_GetViewModelPlacement(localClientNum)) {
        Axis axis;
        UnitQuatToAxis(place->quat, axis);
        CG_SetViewModelPlacement(obj, localClientNum, hand, place->origin, axis);
      }
    // For the player's own gun the predicted alt mode replaces that of the request, so the effects
    // match what the player holds. A turret is not the held weapon and keeps the requested mode.
    if (es->eType != CG_ET_TURRET) {
      alt = (ps->weaponFlags & WF_ALT_MODE) != 0;
      modelIndex = es->weaponModelIndex;
    }
  }
  // Depends on the entity being the local player, so a shot from an operated turret gives no view
  // kick here.
  if (localView) applyViewKick(localClientNum, inView, hand, num);
  if (loopFireWeapon(weapon, alt))
    CG_StartLoopFire(localClientNum, cent, weapon, alt, inView, tag, localView, hand, r->fireVariant);
  if (!(es->eFlags & EF_HIDDEN)) {
    // Brass is the default; only an installed reader that says so suppresses it.
    const bool ejects = !(defQueries.suppressesFireBrass && defQueries.suppressesFireBrass(weapon, alt));
    CG_SetWeaponFireFlags(cent, hand, isLastShotEvent(r->event), ejects);
    cent->flashVariant = r->flashVariant;
  }
  if (r->muzzleEffects) CG_PlayWeaponFlashAndBrass(localClientNum, es, tag, weapon, alt, modelIndex);
  // A ricochet event still passes through the visual steps and the rumble but makes no fire sound.
  if (r->withSounds && r->event != EV_FIRE_RICOCHET)
    CG_PlayFireSounds(localClientNum, cent, r->event, tag, weapon, alt, inView, hand);
  CG_PlayFireRumble(localClientNum, cent, weapon, alt, inView, r->fireVariant);
}

void CG_PlayWeaponFlashAndBrass(int32_t localClientNum, const EntityState* es, const char* flashTag, uint32_t weapon,
                                bool alt, int32_t modelIndex) {
  if (!es) return;
  const int32_t num = es->number;
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  if (es->eType == CG_ET_TURRET && (es->eFlags & EF_TURRET_OR_VEHICLE_WEAPON)) {
    // The turret's flash is first person only for the player who operates it; the aimed argument
    // is set only when the sights are fully up.
    const bool own = playerUses(ps, num);
    CG_PlayWeaponFlash(ALL_LOCAL_CLIENTS, num, weapon, alt, modelIndex, own, flashTag,
                       ps && ps->adsFraction == 1.0f);
    WeaponEjectBrass(ALL_LOCAL_CLIENTS, num, weapon, alt, false, own);
    return;
  }
  // A player entity ends here, since its flash comes from the flags that CG_SetWeaponFireFlags
  // set.
  if (es->eType != CG_ET_TURRET && es->eType != ET_VEHICLE && es->eType != ET_ACTOR) return;
  // An actor riding a vehicle may use the vehicle's own flash effect. The number must lie below
  // ENTITYNUM_WORLD to name a real entity.
  if (es->eType == ET_ACTOR && es->otherEntityNum < ENTITYNUM_WORLD && defQueries.vehicleFlashEffect) {
    const ClientEntity* ridden = CG_GetEntityIfValid(localClientNum, es->otherEntityNum, true);
    const uint8_t type = ridden ? ridden->currentState.eType : 0;
    if (ridden && (type == ET_SCRIPT_VEHICLE || type == ET_VEHICLE) && (ridden->flags & CENT_RIDDEN_TURRET))
      if (const FxEffectDef* fx = defQueries.vehicleFlashEffect(weapon, alt)) {
        float origin[3];
        Axis axis;
        // The origin comes from the actor's flash tag, but the effect is played for the vehicle.
        // If the tag cannot be found, control falls through to the ordinary flash and brass below,
        // so the shot is still shown.
        if (tagOrientation(localClientNum, num, flashTag, origin, axis)) {
          FX_PlayEntityEffect(localClientNum, fx, timeNow(localClientNum), static_cast<int16_t>(es->otherEntityNum),
                              origin, axis, ENTITYNUM_NONE, true);
          return;
        }
      }
  }
  // The local player's own first-person flash plays from the fire flags.
  CG_PlayWeaponFlash(ALL_LOCAL_CLIENTS, num, weapon, alt, modelIndex, false, flashTag, false);
  WeaponEjectBrass(ALL_LOCAL_CLIENTS, num, weapon, alt, false, false);
}

void CG_PlayFireSoundForType(int32_t localClientNum, ClientEntity* cent, uint32_t event, const char* tag,
                             uint32_t weapon, bool alt, bool inView, int32_t hand, bool lastShot, bool begin) {
  // Beam and energy-turret weapons sound through their loop-fire record.
  if (loopFireWeapon(weapon, alt)) return;
  // Another soldier's automatic and burst fire sounds at the weapon's own
  // interval through the scheduler, however its events arrive. Turrets and
  // vehicles keep one sound per shot: their barrels take turns per event.
  const int32_t type = BG_GetWeaponFireType(weapon, alt);
  // Type 0 stands in for a missing entity; the null case is finally caught in
  // CG_PlayWeaponFireSoundAtTag.
  const uint8_t shooter = cent ? cent->currentState.eType : 0;
  if (cent && !inView && (shooter == ET_PLAYER || shooter == ET_ACTOR) &&
      (type == WEAPON_FIRETYPE_FULLAUTO || (type >= 2 && type <= 5))) {
    // The scheduler gets what it needs to play the sound later: event, alt mode, last-shot mark
    // and tag. The begin mark is not carried along.
    const CgFireSoundPassThrough pass{uint8_t(event), uint8_t(alt ? 1 : 0), 0, 0, uint8_t(lastShot ? 1 : 0), tag};
    CG_ScheduleFireSound(localClientNum, cent->currentState.number, weapon, hand, pass, false);
    return;
  }
  // A shot in view asks for the first-person lists; any other gets the world list.
  CG_PlayWeaponFireSoundAtTag(localClientNum, cent, event, tag, weapon, alt, inView, inView, lastShot, hand, begin);
}

void CG_PlayFireSounds(int32_t localClientNum, ClientEntity* cent, uint32_t event, const char* tag, uint32_t weapon,
                       bool alt, bool inView, int32_t hand) {
  bool lastShot = isLastShotEvent(event);
  // The event may not tell that a round was the last, so for the player's own shot the predicted
  // weapon flags are asked too. For other shooters only the event counts.
  if (inView && !lastShot) {
    const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
    lastShot = ps && (ps->weaponFlags & PS_LAST_ROUND);
  }
  const bool begin = event == EV_FIRE_WEAPON_BEGIN && !lastShot;
  CG_PlayFireSoundForType(localClientNum, cent, event, tag, weapon, alt, inView, hand, lastShot, begin);
}

int32_t CG_PlayWeaponFireSoundAtTag(int32_t localClientNum, ClientEntity* cent, uint32_t, const char* flashTag,
                                    uint32_t weapon, bool alt, bool inView, bool firstPersonAsked, bool lastShot,
                                    int32_t hand, bool begin) {
  if (!cent) return NO_VOICE;
  // The two arguments differ in effect: either selects the first-person list, but only inView
  // decides where the sound is placed.
  const bool firstPerson = inView || firstPersonAsked;
  const SoundAliasList* sound = CG_ChooseFireSound(localClientNum, weapon, alt, firstPerson, lastShot, hand, 0, begin);
  if (!sound) return NO_VOICE;
  const EntityState& es = cent->currentState;
  float at[3];
  bool placed = false;
  if (inView) {
    const int32_t viewModel = CG_GetViewModelEntityNum(localClientNum, hand);
    // In view, the sound comes from the gun on the view model. Without a tag it falls back to the
    // entity's trajectory at client time, so a position is always set before it is used.
    placed = flashTag && CG_GetTagPosition(localClientNum, viewModel, flashTag, at);
    if (!placed) BG_EvaluateTrajectory(&es.pos, timeNow(localClientNum), at);
  } else {
    // The world model's tag is tried only for entity types below 16; the rest, and a failed
    // lookup, use the trajectory at the snapshot's server time.
    placed = es.eType < 16 && flashTag && CG_GetTagPosition(localClientNum, es.number, flashTag, at);
    if (!placed) BG_EvaluateTrajectory(&es.pos, serverTime(localClientNum), at);
  }
  const int32_t voice = playWeaponSound(es.number, at, sound);
  // The ping comes after the sound because its length is taken from the voice. It also runs when
  // no voice started; the length is then the default.
  if (es.eType == ET_PLAYER || es.eType == ET_ACTOR)
    CG_CompassPingForWeaponSound(localClientNum, cent, weapon, alt, at, voice);
  return voice;
}

void CG_PlayFireRumble(int32_t localClientNum, const ClientEntity* cent, uint32_t weapon, bool alt, bool inView,
                       int32_t fireVariant) {
  if (!cent) return;
  // The returned name may point into this buffer, so the buffer has to live until CG_RumbleOp has
  // been called.
  char buffer[128];
  const char* name = nullptr;
  if (fireVariant == 2) name = BG_GetFireRumbleVariant2(weapon, alt, buffer, sizeof(buffer));
  if (fireVariant == 1) name = BG_GetFireRumbleVariant1(weapon, alt, buffer, sizeof(buffer));
  // A variant without a rumble of its own falls back to the weapon's base rumble, which is also
  // the one for variant 0.
  if (!name || !name[0]) name = BG_GetFireRumble(weapon, alt, buffer, sizeof(buffer));
  if (!name || !name[0]) return;
  const EntityState& es = cent->currentState;
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  const bool used = ps && ps->linkedEntityNum == uint32_t(es.number);
  // A shot by a ridden vehicle is felt only from a vehicle seat; being linked to the vehicle is
  // not enough.
  const bool drives = es.eType == ET_VEHICLE && used && (ps->eFlags & EF_VEHICLE_SEAT);
  const bool mans = es.eType == CG_ET_TURRET && playerUses(ps, es.number);
  if (!inView && !drives && !mans) return;
  const int32_t player = CG_GetLocalPlayerEntityNum(localClientNum);
  // The rumble plays at the player's position, not at the gun. The entity's origin serves only
  // while there is no predicted state.
  CG_RumbleOp(localClientNum, 0, name, player, ps ? ps->origin : cent->lerpOrigin);
}

LocalEntity* CG_StartLoopFire(int32_t localClientNum, ClientEntity* cent, uint32_t weapon, bool alt, bool inView,
                              const char* flashTag, bool localView, int32_t hand, int32_t fireVariant) {
  if (!cent) return nullptr;
  const uint8_t type = cent->currentState.eType;
  if (type >= 16 && type != ET_LOOP_FIRE_EXTRA) return nullptr;
  CgLoopFireDef def{};
  const bool haveDef = defQueries.loopFireDef && defQueries.loopFireDef(weapon, alt, &def);
  // A view-only beam has no record for shots seen from outside. Without a definition the record is
  // made anyway.
  if (haveDef && def.viewOnly && !inView) return nullptr;
  const int32_t num = cent->currentState.number;
  // One beam per entity: a further shot refreshes the existing record, including its hand and tag,
  // and does not add a second one. Null comes back when no new record can be allocated.
  LocalEntity* le = CG_FindLocalEntity(localClientNum, num, LOCAL_ENTITY_BEAM);
  if (!le) {
    le = CG_AllocLocalEntity(localClientNum);
    if (!le) return nullptr;
    le->kind = LOCAL_ENTITY_BEAM;
    le->ownerNum = int16_t(num);
  }
  const int32_t now = timeNow(localClientNum);
  le->pos.trTime = now;
  // Each shot pushes the end out again. A shot at 5000 sets 5100, and the next at 5050 moves it to
  // 5150.
  le->endTime = now + LOOP_FIRE_HOLD_MSEC;
  le->alternate = alt ? 1 : 0;
  le->weapon = weapon;
  le->inView = inView ? 1 : 0;
  // Stored as an interned string handle, with 0 for no tag, so the record does not depend on the
  // lifetime of the caller's pointer.
  le->effectTag = flashTag && ScrString_IsInitialized() ? ScrString_InternConst(flashTag) : 0;
  le->localView = localView ? 1 : 0;
  le->hand = uint8_t(hand);
  le->fireVariant = uint8_t(fireVariant);
  le->loopSoundHandle = 0;
  // Clearing both sound fields lets CG_PlayCachedWeaponSound choose and play the end sound once
  // more for this shot.
  le->impactSound = nullptr;
  le->cachedSound = nullptr;
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  // CG_UpdateBeamTrace uses this as its random seed, so the beam's spread draw stays the same
  // until the next shot. The player's own shots take the command time, others the system clock.
  le->fireTime = inView && ps ? uint32_t(ps->commandTime) : Sys_Milliseconds();
  return le;
}

// ---- the loop-fire beam ------------------------------------------------------------------

void CG_RandomSpreadEnd(uint32_t* seed, const float* origin, const float* forward, const float* right,
                        const float* up, float innerSpread, float outerSpread, float range, float minRoll,
                        float maxRoll, float* outEnd) {
  constexpr float DEG = 3.14159265358979f / 180.0f;
  // The roll is drawn before the radius. Swapping the two draws would move the end point for a
  // given seed.
  float roll = minRoll + BG_RandomFloat(seed) * (maxRoll - minRoll);
  // Brings the roll into 0..360; fmod keeps the sign, so a negative roll needs the extra turn.
  roll = std::fmod(roll, 360.0f);
  if (roll < 0.0f) roll += 360.0f;
  const float inner = std::tan(innerSpread * DEG);
  // Angles become distances at the far end. With an inner spread of 0, an outer of 1 degree and a
  // range of 8192, the edge lies about 143 units out and a draw of 0.5 gives about 71.5. The
  // radius is linear in the draw, so hits gather toward the centre.
  const float radius = inner * range + BG_RandomFloat(seed) * (std::tan(outerSpread * DEG) - inner) * range;
  const float x = radius * std::cos(roll * DEG);
  const float y = radius * std::sin(roll * DEG);
  for (int32_t i = 0; i < 3; ++i) outEnd[i] = origin[i] + range * forward[i] + x * right[i] + y * up[i];
}

bool CG_UpdateBeamTraceFrom(int32_t localClientNum, const ClientEntity* cent, uint32_t weapon, bool alt,
                            const char* flashTag, bool localView, uint32_t seed, bool skipImpact, float* outStart,
                            float* outEnd, float* outFraction) {
  // Only the local player's beam is traced here. On false the caller must not rely on the outputs,
  // because some may be unset.
  if (!localView || !cent) return false;
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  if (!cgs || !ps) return false;
  uint32_t draw = seed;
  BG_AdvanceRandomSeed(&draw);
  float minSpread = 0.0f;
  float maxSpread = 0.0f;
  BG_GetSpreadForWeapon(ps, weapon, &minSpread, &maxSpread);
  if (ps->adsFraction == 1.0f && defQueries.adsSpread) {
    float ads = 0.0f;
    // Fully aimed, only the lower bound is replaced; the aim spread scale can still widen the beam
    // toward maxSpread.
    if (defQueries.adsSpread(weapon, alt, &ads)) minSpread = ads;
  }
  const float s = ps->aimSpreadScale / 255.0f;
  // With bounds of 1 and 5 degrees, a scale of 0 gives 1, 127.5 gives 3 and 255 gives 5.
  const float spread = minSpread + (maxSpread - minSpread) * s;
  float eye[3];
  CG_GetPlayerViewOrigin(localClientNum, ps, eye);
  // Roll is left out, so a tilted view does not turn the spread pattern.
  const float angles[3] = {cgs->viewAngles[0], cgs->viewAngles[1], 0.0f};
  float forward[3];
  float right[3];
  float up[3];
  AngleVectors(angles, forward, right, up);
  float end[3];
  CG_RandomSpreadEnd(&draw, eye, forward, right, up, 0.0f, spread, BEAM_RANGE, 0.0f, 360.0f, end);
  TraceResult trace{};
  // The trace starts at the eye and passes over the shooter, so the beam lands where the player
  // looks and not where the barrel points.
  CG_TraceLocational(&trace, eye, end, cent->currentState.number, BEAM_CONTENTS);
  for (int32_t i = 0; i < 3; ++i) outEnd[i] = eye[i] + (end[i] - eye[i]) * trace.fraction;
  const int32_t viewModel = CG_GetViewModelEntityNum(localClientNum, 0);
  float origin[3];
  Axis axis;
  if (!tagOrientation(localClientNum, viewModel, flashTag, origin, axis)) return false;
  // The visible beam starts at the gun's flash tag although the trace began at the eye; both meet
  // at outEnd.
  Vec3Copy(origin, outStart);
  if (outFraction) *outFraction = trace.fraction;
  const bool paused = cg_dvars.cl_paused && cg_dvars.cl_paused->current.integer != 0;
  // Impacts are made here only for hits on the world or on no entity, and not while paused, when
  // the same beam would otherwise keep leaving impacts.
  if (!skipImpact && !paused && (trace.hitId == ENTITYNUM_WORLD || trace.hitId == ENTITYNUM_NONE))
    CG_BeamTraceImpact(localClientNum, cent->currentState.number, trace.hitId, weapon, alt, outEnd, trace.normal,
                       int32_t((trace.surfaceFlags >> 20) & 0x3f), 0, trace.contents);
  return true;
}

// ---- overheat and the projectile's flyby -----------------------------------------------

void CG_WeaponOverheatEvent(int32_t localClientNum, ClientEntity* cent) {
  if (!cent) return;
  const EntityState& es = cent->currentState;
  const uint32_t weapon = es.weapon;
  const bool alt = es.weaponAltMode != 0;
  // The index is checked at both ends before the definition is read; entities without a weapon
  // stop here.
  if (BG_GetWeaponIndex(weapon) == 0 || BG_GetWeaponIndex(weapon) >= BG_GetNumWeapons()) return;
  const WeaponDef* def = BG_GetWeaponDef(weapon, alt);
  if (!def) return;
  // Sound and effect are independent, so a weapon may have either one alone.
  if (const auto* sound = BG_ReadWeaponDefRaw<const SoundAliasList*>(def, WEAPON_FIELD_OVERHEAT_SOUND))
    CG_PlaySoundAliasByName(localClientNum, es.number, cent->lerpOrigin, sound);
  if (const auto* fx = BG_ReadWeaponDefRaw<const FxEffectDef*>(def, WEAPON_FIELD_OVERHEAT_EFFECT))
    CG_PlayBoltedEffectOnTag(localClientNum, fx, es.number, "tag_weapon");
}

namespace {

// 0 below the start fraction, 1 above (1 - end fraction), linear between.
float rampFraction(float f, float start, float endFraction) {
  // The end is given as a distance back from 1. Start 0.2 and end fraction 0.3 ramp from 0.2 to
  // 0.7, so f = 0.45 gives 0.5.
  const float end = 1.0f - endFraction;
  if (f <= start) return 0.0f;
  // The second test also catches an empty ramp, which becomes a plain step and keeps the division
  // below from dividing by zero.
  if (f >= end || end <= start) return 1.0f;
  return (f - start) / (end - start);
}

}  // namespace

void CG_UpdateProjectileFlybySound(int32_t localClientNum, ClientEntity* cent) {
  if (!cent) return;
  ProjectileSoundParams p{};
  if (!CG_GetProjectileSoundParams(cent, &p) || !p.firstAlias) return;
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  const int32_t num = cent->currentState.number;
  // The player steering this missile is spared its flyby, whether linked to it or recorded as its
  // controller.
  if (ps && (ps->otherFlags & POF_REMOTE_MISSILE) &&
      (ps->linkedEntityNum == uint32_t(num) || ps->missileEntityNum == uint32_t(num)))
    return;
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cgs || !(p.maxDistance > 0.0f)) return;
  const float* view = cgs->refdef.origin;
  float toView[3];
  Vec3Sub(view, p.origin, toView);
  // How far ahead of the projectile the viewer is, measured along its path; forward has to be of
  // unit length.
  const float t = Vec3Dot(toView, p.forward);
  const float f = t / p.maxDistance;
  // Silent when the viewer is behind the projectile or beyond maxDistance. A viewer 500 ahead with
  // a maximum of 2000 gives f = 0.25.
  if (f < 0.0f || f > 1.0f) return;
  float closest[3];
  Vec3Mad(p.origin, t, p.forward, closest);
  float off[3];
  Vec3Sub(view, closest, off);
  const float d = Vec3Length(off);
  // The audible zone is a cone whose radius changes with distance ahead. Radii of 200 and 600 at f
  // = 0.25 give a reach of 300, so a viewer 150 off the path has r = 0.5.
  const float reach = p.nearRadius + (p.farRadius - p.nearRadius) * f;
  if (!(reach > 0.0f)) return;
  float r = d / reach;
  if (r > 1.0f) return;
  const float k = p.falloffStart;
  // Up to falloffStart the volume stays at volumeLow; from there it moves to volumeHigh at the
  // cone's edge. With a start of 0.25, r = 0.5 becomes 0.25 / 0.75, about 0.33. A start of 1 or
  // more keeps r at 0 and avoids a division by zero.
  r = (k < 1.0f && k <= r) ? (r - k) / (1.0f - k) : 0.0f;
  const float volume = p.volumeLow + (p.volumeHigh - p.volumeLow) * r;
  float pitch = 1.0f;
  if (p.pitchEnabled)
    pitch = p.pitchLow + (p.pitchHigh - p.pitchLow) * rampFraction(f, p.pitchStartFraction, p.pitchEndFraction);
  if (!p.crossfadeEnabled || !p.secondAlias) {
    SND_PlaySoundAliasWithParams(p.firstAlias, volume, pitch, num, p.origin, 0, 0);
    return;
  }
  const float c = rampFraction(f, p.crossfadeStartFraction, p.crossfadeEndFraction);
  // Two aliases that can blend share one voice, with c as the weight of the second.
  if (SND_AliasesCanBlend(p.firstAlias, p.secondAlias, false)) {
    SND_PlayBlendedSoundAlias(p.firstAlias, p.secondAlias, c, volume, pitch, num, p.origin, 0, 0);
    return;
  }
  // Otherwise each alias gets its own voice and a share of the volume: 0.8 with c = 0.25 plays the
  // second at 0.2 and the first at 0.6. A share too low to hear starts no voice.
  if (volume * c > 0.001f) SND_PlaySoundAliasWithParams(p.secondAlias, volume * c, pitch, num, p.origin, 0, 0);
  if (volume * (1.0f - c) > 0.001f)
    SND_PlaySoundAliasWithParams(p.firstAlias, volume * (1.0f - c), pitch, num, p.origin, 0, 0);
}

// ---- the loop-fire record's steps in the beam pass ----------------------------------------

namespace {

CgLoopFireDef loopDefOf(const LocalEntity* le) {
  CgLoopFireDef def{};
  // The definition is reset on failure because the reader may have filled part of it. Callers then
  // see null lists and play nothing.
  if (!defQueries.loopFireDef || !defQueries.loopFireDef(le->weapon, le->alternate != 0, &def)) def = CgLoopFireDef{};
  return def;
}
// Slot 0 is the world sound, slot 1 the first-person one. A missing first-person sound falls back
// to the world sound, and the result may still be null.
const SoundAliasList* formOf(const SoundAliasList* const* pair, bool firstPerson) {
  return firstPerson && pair[1] ? pair[1] : pair[0];
}
const char* flashTagOf(const LocalEntity* le) { return le->effectTag ? ScrString_GetText(le->effectTag) : nullptr; }

}  // namespace

bool CG_UpdateBeamTrace(int32_t localClientNum, LocalEntity* le, int32_t pass, CgBeamUpdate* out) {
  const ClientEntity* owner = CG_GetEntity(localClientNum, le->ownerNum);
  // The world hit shows once per frame: the first pass hands it on.
  return CG_UpdateBeamTraceFrom(localClientNum, owner, le->weapon, le->alternate != 0, flashTagOf(le),
                                le->localView != 0, le->fireTime, pass != 0, out->start, out->end, &out->fraction);
}

uint64_t CG_PlayLoopFireStartSound(int32_t localClientNum, LocalEntity* le) {
  const CgLoopFireDef def = loopDefOf(le);
  const bool firstPerson = le->inView != 0;
  ClientEntity* owner = CG_GetEntity(localClientNum, le->ownerNum);
  if (const SoundAliasList* start = formOf(def.startSound, firstPerson)) {
    // The voice is passed on to the ping, so the ping lasts as long as the start sound.
    const int32_t voice = playWeaponSound(le->ownerNum, le->pos.trBase, start);
    const uint8_t type = owner ? owner->currentState.eType : 0;
    if (owner && (type == ET_PLAYER || type == ET_ACTOR))
      CG_CompassPingForWeaponSound(localClientNum, owner, le->weapon, le->alternate != 0, le->pos.trBase, voice);
  }
  const int32_t loop = playWeaponSound(le->ownerNum, le->pos.trBase, formOf(def.loopSound, firstPerson));
  // Shifted by one so that 0 can mean no loop: voice 0 becomes 1. CG_PlayTrackedWeaponSound takes
  // the one off again, and the two must change together.
  return loop < 0 ? 0 : uint64_t(loop) + 1;
}

void CG_PlayTrackedWeaponSound(int32_t localClientNum, LocalEntity* le) {
  // The running loop follows the beam; its compass ping goes with it.
  ClientEntity* owner = CG_GetEntity(localClientNum, le->ownerNum);
  // A handle of 0 means no loop is running, so there is nothing to ping for.
  if (!owner || !le->loopSoundHandle) return;
  const uint8_t type = owner->currentState.eType;
  if (type != ET_PLAYER && type != ET_ACTOR) return;
  CG_CompassPingForWeaponSound(localClientNum, owner, le->weapon, le->alternate != 0, le->pos.trBase,
                               int32_t(le->loopSoundHandle - 1));
}

void CG_PlayCachedWeaponSound(int32_t localClientNum, LocalEntity* le) {
  (void)localClientNum;
  // The beam's end sounds once while it stays short of its range.
  if (le->impactSound) return;
  // The list is looked up once and kept in the record. In view the player's variant comes first,
  // and the world variant fills in when there is none.
  if (!le->cachedSound)
    le->cachedSound = le->inView ? BG_GetTraceEndSoundPlayer(le->weapon, le->alternate != 0) : nullptr;
  if (!le->cachedSound) le->cachedSound = BG_GetTraceEndSound(le->weapon, le->alternate != 0);
  if (!le->cachedSound) return;
  // The sound takes trDelta as a position; in a beam record that field is not a velocity.
  playWeaponSound(le->ownerNum, le->pos.trDelta, le->cachedSound);
  // Does two jobs: it blocks a repeat until CG_StartLoopFire clears it, and it tells
  // CG_StopImpactSound which list to stop.
  le->impactSound = le->cachedSound;
}

void CG_StopLoopFireSound(int32_t localClientNum, LocalEntity* le) {
  const CgLoopFireDef def = loopDefOf(le);
  const bool firstPerson = le->inView != 0;
  // The loop is stopped by its list, not by its handle, so formOf must pick the same form that
  // CG_PlayLoopFireStartSound did.
  if (const SoundAliasList* loop = formOf(def.loopSound, firstPerson))
    CG_StopEntitySounds(localClientNum, le->ownerNum, loop);
  if (const SoundAliasList* end = formOf(def.endSound, firstPerson)) {
    float at[3];
    // The closing sound plays at the owner's present position, not at the beam's stored start.
    CG_CopyEntityOrigin(localClientNum, le->ownerNum, at);
    playWeaponSound(le->ownerNum, at, end);
  }
  // Cleared last, so CG_PlayTrackedWeaponSound gives no more pings for a loop that has ended.
  le->loopSoundHandle = 0;
}

void CG_StopImpactSound(int32_t localClientNum, LocalEntity* le) {
  if (le->impactSound) CG_StopEntitySounds(localClientNum, le->ownerNum, le->impactSound);
}
