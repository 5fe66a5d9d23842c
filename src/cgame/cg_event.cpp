// Entity events: the ring and event-entity checks and the dispatcher.
#include "cgame/cg_event.h"
#include "cgame/cg_riotshield.h"
#include "cgame/cg_sound_play.h"
#include "cgame/cg_weapon_select.h"

#include <cstring>

#include "anim/dobj_pool.h"
#include "bgame/bg_client_services.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_events.h"
#include "bgame/bg_weapon_defs.h"
#include "cgame/cg_accessors.h"
#include "cgame/cg_camera_shake.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_fx.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_mech.h"
#include "cgame/cg_media.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_sets.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "sound/frontend/snd_movement.h"
#include "sound/snd_public.h"

namespace {

// Turns event numbers carried by entities, event entities and the player state into sounds,
// effects, camera shakes and HUD hints. All three sources meet in the CG_EntityEvent that takes an
// entity record, which gathers the entity, its state and the weapon into one context and passes it
// to a landing handler or to dispatch. The event's parameter travels inside the entity state, so
// the callers write it there for the length of the call and then restore it. Sequence numbers are
// recorded before playing, so no event is played twice. Hints, landing dips, throw times and slide
// surfaces are kept in one shared event state.
constexpr const char* EVENT_NAMES[EV_COUNT] = {
    "EV_NONE",
    "EV_FOLIAGE_SOUND",
    "EV_STOP_WEAPON_SOUND",
    "EV_SOUND_ALIAS",
    "EV_SOUND_ALIAS_AS_MASTER",
    "EV_SOUND_ALIAS_AT_VIEWHEIGHT",
    "EV_SOUND_ALIAS_SET_PITCH",
    "EV_SOUND_ALIAS_SCALE_PITCH",
    "EV_SOUND_ALIAS_SET_VOLUME",
    "EV_SOUND_ALIAS_SCALE_VOLUME",
    "EV_STOPSOUNDS",
    "EV_STANCE_FORCE_STAND",
    "EV_STANCE_FORCE_CROUCH",
    "EV_STANCE_FORCE_PRONE",
    "EV_STANCE_INVALID",
    "EV_ITEM_PICKUP",
    "EV_AMMO_PICKUP",
    "EV_NOAMMO",
    "EV_NOAMMO_FIREATTEMPT",
    "EV_ADSREQUIRED_FIREATTEMPT",
    "EV_EMPTY_OFFHAND_PRIMARY",
    "EV_EMPTY_OFFHAND_SECONDARY",
    "EV_EMP_OFFHAND",
    "EV_OFFHAND_END_NOTIFY",
    "EV_RESET_ADS",
    "EV_RELOAD",
    "EV_RELOAD_FROM_EMPTY",
    "EV_RELOAD_START",
    "EV_RELOAD_END",
    "EV_RELOAD_START_NOTIFY",
    "EV_RELOAD_ADDAMMO",
    "EV_RAISE_WEAPON",
    "EV_FIRST_RAISE_WEAPON",
    "EV_PUTAWAY_WEAPON",
    "EV_WEAPON_ALT",
    "EV_WEAPON_SWITCH_STARTED",
    "EV_PULLBACK_WEAPON",
    "EV_FIRE_WEAPON_END",
    "EV_FIRE_WEAPON_BEGIN",
    "EV_FIRE_WEAPON",
    "EV_FIRE_WEAPON_LASTSHOT",
    "EV_FIRE_RICOCHET",
    "EV_RECHAMBER_WEAPON",
    "EV_EJECT_BRASS",
    "EV_FIRE_WEAPON_LEFT",
    "EV_FIRE_WEAPON_LASTSHOT_LEFT",
    "EV_EJECT_BRASS_LEFT",
    "EV_FIRE_MELEE_SWIPE",
    "EV_FIRE_MELEE_STAND",
    "EV_FIRE_MELEE_CROUCH",
    "EV_PREP_OFFHAND",
    "EV_USE_OFFHAND",
    "EV_USE_OFFHAND_THROWBACK",
    "EV_SWITCH_OFFHAND",
    "EV_PREP_RIOTSHIELD",
    "EV_LOWER_RIOTSHIELD",
    "EV_STARTDEPLOY_RIOTSHIELD",
    "EV_DEPLOY_RIOTSHIELD",
    "EV_CANNOTPLANT",
    "EV_MELEE_HIT",
    "EV_MELEE_MISS",
    "EV_MELEE_BLOOD",
    "EV_MELEE_BLOOD_STAND",
    "EV_MELEE_BLOOD_CROUCH",
    "EV_FIRE_VEH_TURRET",
    "EV_FIRE_TURRET",
    "EV_FIRE_SENTRY",
    "EV_FIRE_QUADBARREL_1",
    "EV_FIRE_QUADBARREL_2",
    "EV_BULLET_TRACER",
    "EV_BULLET_HIT",
    "EV_BULLET_HIT_EXPLODE",
    "EV_BULLET_HIT_SHIELD",
    "EV_BULLET_HIT_CLIENT_SMALL",
    "EV_BULLET_HIT_CLIENT_LARGE",
    "EV_BULLET_HIT_CLIENT_EXPLODE",
    "EV_BULLET_HIT_CLIENT_SMALL_FATAL",
    "EV_BULLET_HIT_CLIENT_LARGE_FATAL",
    "EV_BULLET_HIT_CLIENT_EXPLODE_FATAL",
    "EV_BULLET_HIT_CLIENT_SHIELD",
    "EV_BEAM_HIT",
    "EV_BEAM_HIT_SHIELD",
    "EV_BULLET_DESTROY_CLIENT_SHIELD",
    "EV_DROP_CLIENT_SHIELD",
    "EV_EXPLOSIVE_IMPACT_ON_SHIELD",
    "EV_EXPLOSIVE_SPLASH_ON_SHIELD",
    "EV_GRENADE_THROW",
    "EV_GRENADE_BOUNCE",
    "EV_GRENADE_STICK",
    "EV_GRENADE_REST",
    "EV_GRENADE_ROLL",
    "EV_GRENADE_EXPLODE",
    "EV_GRENADE_PICKUP",
    "EV_GRENADE_LETGO",
    "EV_ROCKET_EXPLODE",
    "EV_TRAIL_DESTROY",
    "EV_FLASHBANG_EXPLODE",
    "EV_CUSTOM_EXPLODE",
    "EV_CHANGE_TO_DUD",
    "EV_DUD_EXPLODE",
    "EV_DUD_EXPLODE_ONLY",
    "EV_DUD_IMPACT",
    "EV_TROPHY_EXPLODE",
    "EV_MISSILE_HIT_TRAJECTORY",
    "EV_BULLET",
    "EV_PLAY_FX",
    "EV_PLAY_FX_ON_TAG",
    "EV_STOP_FX_ON_TAG",
    "EV_KILL_FX_ON_TAG",
    "EV_PLAY_FX_ON_TAG_FOR_CLIENTS",
    "EV_PLAY_IMPACT_HEAD_FATAL_FX",
    "EV_PHYS_EXPLOSION_SPHERE",
    "EV_PHYS_EXPLOSION_CYLINDER",
    "EV_PHYS_EXPLOSION_JOLT",
    "EV_RADIUSDAMAGE",
    "EV_PHYS_JITTER",
    "EV_EARTHQUAKE",
    "EV_GRENADE_SUICIDE",
    "EV_DETONATE_BY_EMPTY_THROW",
    "EV_DETONATE_BY_DOUBLE_TAP",
    "EV_NIGHTVISION_WEAR",
    "EV_NIGHTVISION_REMOVE",
    "EV_MISSILE_REMOTE_BOOST",
    "EV_PLAY_RUMBLE_ON_ENT",
    "EV_PLAY_RUMBLE_ON_POS",
    "EV_PLAY_RUMBLELOOP_ON_ENT",
    "EV_PLAY_RUMBLELOOP_ON_POS",
    "EV_STOP_RUMBLE",
    "EV_STOP_ALL_RUMBLES",
    "EV_NO_PRIMARY_GRENADE_HINT",
    "EV_NO_SECONDARY_GRENADE_HINT",
    "EV_TARGET_TOO_CLOSE_HINT",
    "EV_TARGET_NOT_ENOUGH_CLEARANCE_HINT",
    "EV_LOCKON_REQUIRED_HINT",
    "EV_VEHICLE_COLLISION",
    "EV_VEHICLE_SUSPENSION_SOFT",
    "EV_VEHICLE_SUSPENSION_HARD",
    "EV_SCUFF_STATIONARY_CROUCH",
    "EV_SCUFF_STATIONARY",
    "EV_SCUFF_CROUCH",
    "EV_SCUFF_RUN",
    "EV_SCUFF_SPRINT",
    "EV_FOOTSTEP_PRONE_ENTER",
    "EV_FOOTSTEP_PRONE_ENTER_FROM_STAND",
    "EV_FOOTSTEP_PRONE_EXIT",
    "EV_FOOTSTEP_CROUCH_ENTER",
    "EV_FOOTSTEP_CROUCH_EXIT",
    "EV_FOOTSTEP_PRONE_STOP",
    "EV_FOOTSTEP_PRONE",
    "EV_FOOTSTEP_CROUCH_WALK",
    "EV_FOOTSTEP_CROUCH_RUN",
    "EV_FOOTSTEP_WALK",
    "EV_FOOTSTEP_RUN",
    "EV_FOOTSTEP_SPRINT",
    "EV_JUMP",
    "EV_HIGHJUMP",
    "EV_SLAM",
    "EV_SLAM_LAND",
    "EV_LANDING_LIGHT",
    "EV_LANDING_MEDIUM",
    "EV_LANDING_HEAVY",
    "EV_LANDING_PAIN",
    "EV_MANTLE_UP_HIGH",
    "EV_MANTLE_UP_MEDIUM",
    "EV_MANTLE_UP_LOW",
    "EV_MANTLE_OVER_HIGH",
    "EV_MANTLE_OVER_MEDIUM",
    "EV_MANTLE_OVER_LOW",
    "EV_MECH_MISSILE_TRACK",
    "EV_SLIDE_START",
    "EV_SLIDE_EASE_OUT",
    "EV_POWER_SLIDE",
    "EV_DODGE",
    "EV_EXO_POWER_NOT_READY",
    "EV_OVERHEAT_WEAPON",
    "EV_SV_OVERHEAT_WEAPON",
    "EV_PHYSICS_IMPACT_SOUND",
    "EV_SCREEN_SHAKE_ON_ENT",
    "EV_SCREEN_SHAKE_ON_POINT",
    "EV_VEHICLE_DAMAGE_SCRIPTABLE",
};

// Handed out by pointer through CG_GetEventState and cleared with memset, so it must remain plain
// data.
CgEventState eventState;

// The sound owner used when a sound belongs to a place and not to the entity that caused it.
constexpr int32_t ENTITY_WORLD = 3998;
// The vehicles' events (their numbers are the vehicle code's).
constexpr uint32_t VEHICLE_EVENT_COLLISION = 134;
constexpr uint32_t VEHICLE_EVENT_SUSPENSION_SOFT = 135;
constexpr uint32_t VEHICLE_EVENT_SUSPENSION_HARD = 136;
// Read from the predicted player's weapon flags; other entities carry their alternate mode in a
// field of their state.
constexpr uint32_t WEAPON_FLAG_ALT = 1u << 14;
// Two bits tested together: either one counts as being on a turret.
constexpr uint32_t ENTITY_FLAGS_TURRET = 0x3000;
// Player-state bits the events read: movement flag 2 (the suit's long
// fall), movement flag 4 (stance refusals show no feedback), and the third
// flag word's bit 1 (steering a remote missile).
constexpr uint32_t PM_FLAG_MECH_FALL = 1u << 2;
constexpr uint32_t PM_FLAG_NO_STANCE_FEEDBACK = 1u << 4;
constexpr uint32_t PS_OTHER_REMOTE_MISSILE = 1u << 1;
// The same bit as CG_MISSILE_LANDED in cg_entity_types.h. The events here set and clear it and
// CG_Missile reads it to end the trail, so both values must change together.
constexpr uint32_t CENT_FLAG_LANDED = 0x10;
constexpr uint32_t CENT_FLAG_BRASS_0 = 0x2000;
constexpr uint32_t CENT_FLAG_BRASS_1 = 0x4000;
// Hints of the HUD the events set.
constexpr int32_t HINT_NO_GRENADE = 2;
constexpr int32_t HINT_TARGET_TOO_CLOSE = 6;
constexpr int32_t HINT_LOCKON_REQUIRED = 7;
constexpr int32_t HINT_NOT_ENOUGH_CLEARANCE = 8;
constexpr int32_t HINT_EMP = 9;
constexpr int32_t HINT_CANNOT_PLANT = 10;

// A record outside the entity array yields the number in its own state, not -1 as in
// cg_entity_types.cpp. The result may thus be out of range, which is why users check it before
// indexing.
int32_t entityNumOf(const ClientEntity* cent) {
  const ClientEntity* first = CG_GetEntity(0);
  const ptrdiff_t n = cent - first;
  if (n >= 0 && n < ptrdiff_t(MAX_GENTITIES)) return int32_t(n);
  return cent->currentState.number;
}

}  // namespace

// Per-event context: who, which state, which weapon.
struct CgEventContext {
  int32_t local;
  ClientEntity* cent;
  // Points to the live state, not to a copy. Handlers read eventParm through it, so it holds the
  // current event's parameter only during the call.
  EntityState* es;
  int32_t num;
  uint32_t event;
  uint32_t flags;
  // Set when the event came with CG_EVENT_PLAYER. It selects the predicted player's weapon and the
  // player's variant of each sound.
  bool player;
  // True when the entity is the predicted client itself. It is worked out apart from player, so
  // either can hold without the other.
  bool own;
  // Weapon, alternate mode and model index come from the predicted player or from the entity
  // state, depending on player.
  uint32_t weapon;
  bool alt;
  uint8_t modelIndex;
  CgEventWeaponInfo info;
  // When false, info must not be relied on; the weapon sounds are then skipped.
  bool haveInfo;
};

namespace {

// The range test comes first because entityNumOf can return a number taken from a state, which
// need not fit the transition table.
EntityState* stateOf(ClientEntity* cent, int32_t num) {
  if (num >= 0 && num < int32_t(MAX_GENTITIES))
    if (CgEntityTransitionState* ts = CG_GetTransitionState(num)) return &ts->nextState;
  return &cent->currentState;
}

ClientGameState& cgs() { return *CG_GetClientGameState(0); }

// Plays one of the weapon's own sounds: slot 1 for the player, slot 0 for others. Missing weapon
// information or an empty slot means silence, not an error.
void playW(CgEventContext& c, int32_t sound) {
  if (!c.haveInfo) return;
  if (const SoundAliasList* list = c.info.sounds[sound][c.player ? 1 : 0]) CG_PlayEntitySoundAlias(c.local, c.num, list);
}

// The suit's shake of a step or landing, from where the entity is (the
// shake fades with the distance to the view).
void mechShake(CgEventContext& c, int32_t kind) {
  CG_MechLandShake(c.local, &cgs().predictedPlayerState, kind, c.cent->lerpOrigin);
}

// Played at the trajectory's base position, not at the interpolated origin.
void playNamed(CgEventContext& c, const char* npc, const char* plr) {
  CG_PlaySoundAssetByName(c.local, c.num, c.es->pos.trBase, c.player ? plr : npc);
}

// A hint already showing keeps its first time. Hint 7 set at 1000 and again at 1500 still counts
// from 1000, so repeats do not prolong it.
void setHint(int32_t hint) {
  if (eventState.hudHint == hint) return;
  eventState.hudHint = hint;
  eventState.hudHintTime = cgs().time;
}

// `foot` picks the step bank (0 right, 1 left): player movement packs its
// foot toggle into the flag bit of the step events. Entity events scale by
// the mover's speed.
void movementSound(CgEventContext& c, uint32_t event, int32_t surface, int32_t foot = 0) {
  // Surfaces are clamped here, so callers may pass an unpacked parameter straight through.
  SND_PlayMovementSound(c.local, c.num, int32_t(event), CG_ClampSurface(surface), c.player, foot, false);
}

// Only the low byte of the type word is looked at; the upper bits carry other data.
bool hasMovementEffects(const EntityState* es) { return (es->typeWord & 0xff & CG_MOVEMENT_EFFECTS_BIT) != 0; }

// Replaces any dip still under way: time and amount are both overwritten.
void startLandingDip(float amount) {
  eventState.landingDipStart = cgs().time;
  eventState.landingDipAmount = amount;
}

// For the player the damage percentage is turned back into a fall height, from which
// BG_GetLandingDip works out the view dip. Sounds and the landing effect follow for any entity.
void landingPain(CgEventContext& c) {
  const CgLandingPainParm p = CG_UnpackLandingPainParm(c.es->eventParm);
  if (c.player) {
    const float f = float(p.percentage) * 0.01f;
    float height;
    // The suit's long fall is tested before the heavy flag and wins over it. At 50 percent the
    // suit gives 565 units and a heavy landing 214; an ordinary one lies midway between the two
    // damage heights.
    if (cgs().predictedPlayerState.pmFlags & PM_FLAG_MECH_FALL) {
      height = 490.0f + 150.0f * f;
    } else if (p.heavy) {
      height = 128.0f + 172.0f * f;
    } else {
      const float lo = Dvar_GetFloatByName("bg_fallDamageMinHeight");
      const float hi = Dvar_GetFloatByName("bg_fallDamageMaxHeight");
      height = lo + (hi - lo) * f;
    }
    const int32_t dip = BG_GetLandingDip(&cgs().predictedPlayerState, 0, height);
    // Stored negative; a result of zero or less leaves an earlier dip running.
    if (dip > 0) startLandingDip(-float(dip));
  }
  if (hasMovementEffects(c.es)) {
    // The heavy flag changes the sounds only. The landing effect below is that of a painful
    // landing either way.
    if (p.heavy) {
      playNamed(c, "npc_boost_land_hvy", "pc_boost_land_hvy");
      movementSound(c, EV_LANDING_HEAVY, p.surface);
    } else {
      playNamed(c, "npc_boost_land_dmg", "pc_boost_land_dmg");
      movementSound(c, EV_LANDING_PAIN, p.surface);
    }
  }
  CG_LandingEffect(c.local, c.cent, EV_LANDING_PAIN);
}

// Unlike a painful landing, the dip needs no height: the strength in the parameter is used
// directly, so 12 gives a dip of -12.
void landingHeavy(CgEventContext& c) {
  const CgLandingHeavyParm p = CG_UnpackLandingHeavyParm(c.es->eventParm);
  if (c.player) startLandingDip(-float(p.strength));
  mechShake(c, CG_MECH_SHAKE_LARGE_LAND);
  // The heavy landing plays the light boost pair; the heavy pair belongs to
  // a painful landing with its heavy flag.
  if (hasMovementEffects(c.es)) playNamed(c, "npc_boost_land_lt", "pc_boost_land_lt");
  movementSound(c, EV_LANDING_HEAVY, p.surface);
  CG_LandingEffect(c.local, c.cent, EV_LANDING_HEAVY);
}

// Plays an alias by index after choosing a position and an owner for it. An index of 0 stands for
// no sound and is dropped with the others out of range.
void soundAlias(CgEventContext& c, uint32_t event) {
  const int32_t index = c.es->eventParm;
  if (index < 1 || index > CG_MAX_SOUND_INDEX) return;
  float origin[3];
  std::memcpy(origin, c.cent->lerpOrigin, sizeof(origin));
  // A brush model's geometry can lie away from its origin, so the sound goes to the middle of its
  // bounds. Bounds from 100 to 140 on x add 120; without bounds the base position is used.
  if (c.es->modelWord == ES_MODEL_WORD_BRUSH) {
    float mins[3], maxs[3];
    std::memcpy(origin, c.es->pos.trBase, sizeof(origin));
    if (CG_GetBrushModelBounds(c.es->index, mins, maxs))
      for (int32_t i = 0; i < 3; ++i) origin[i] += (mins[i] + maxs[i]) * 0.5f;
  }
  // An event entity only carries the event, so its sound is given to the world and not tied to
  // that entity's number.
  const int32_t owner = c.es->eType >= CG_EVENT_ENTITY_TYPE ? ENTITY_WORLD : c.num;
  // Returns before the view height is added, so a master sound stays at the chosen position.
  if (event == EV_SOUND_ALIAS_AS_MASTER) {
    CG_PlaySoundAliasAsMasterByIndex(c.local, owner, origin, index, 0);
    return;
  }
  if (event == EV_SOUND_ALIAS_AT_VIEWHEIGHT) origin[2] += cgs().predictedPlayerState.viewHeightCurrent;
  CG_PlaySoundAliasByIndex(c.local, owner, origin, index, 0);
}

void soundParameter(CgEventContext& c, uint32_t event) {
  const uint32_t parm = uint32_t(c.es->eventParm);
  // The low 16 bits are the alias index and are checked here, but the whole parameter is passed
  // on, since its upper bits are needed too.
  const int32_t index = int32_t(parm & 0xffff);
  if (index < 1 || index > CG_MAX_SOUND_INDEX) return;
  // The four cases differ in the setter called and in the two numbers that go with it. The default
  // stands for the volume scale, the one event left of those dispatch sends here.
  switch (event) {
    case EV_SOUND_ALIAS_SET_PITCH:
      if (parm) CG_SetEntitySoundParam(c.local, c.num, parm, SND_SetEntityPitch, 2.0f, 0.001f);
      break;
    case EV_SOUND_ALIAS_SCALE_PITCH:
      if (parm) CG_SetEntitySoundParam(c.local, c.num, parm, SND_SetEntityPitchScale, 4.0f, 0.01f);
      break;
    case EV_SOUND_ALIAS_SET_VOLUME:
      CG_SetEntitySoundParam(c.local, c.num, parm, SND_SetEntityVolume, 1.0f, 0.0f);
      break;
    default:
      CG_SetEntitySoundParam(c.local, c.num, parm, SND_SetEntityVolumeScale, 4.0f, 0.0f);
      break;
  }
}

// Builds one fire request. A tag given by the caller is used as it is; with a null tag the event
// parameter decides where the shot leaves the model.
void fireWeapon(CgEventContext& c, uint32_t event, const char* tag, bool withSounds, bool muzzle) {
  // Without a model there is no tag or bone to fire from.
  if (!Com_GetClientDObj(c.num, c.local)) return;
  CgFireRequest r{};
  r.event = event;
  r.weapon = c.weapon;
  r.alt = c.alt;
  r.modelIndex = c.modelIndex;
  r.withSounds = withSounds;
  r.muzzleEffects = muzzle;
  const uint32_t parm = uint32_t(c.es->eventParm);
  r.tagName = tag;
  // -1 means no bone was chosen, so the tag name counts; a valid bone below leaves the tag name
  // null instead.
  r.boneIndex = -1;
  if (!tag) {
    // A zero parameter is the plain case: the context's weapon fires from its default tag.
    if (parm == 0) {
      r.tagName = CG_GetWeaponTracerTag(c.weapon, c.alt);
    } else {
      // The parameter names a bone of the entity's model and the weapon that
      // fires; a bone past the model's bones fires from the default tag.
      const int32_t bone = int32_t(parm & 0xffff) - 1;
      // A parameter of 0x00250004 means weapon 0x25 (37) and bone 3, because the low half counts
      // bones from 1. Alternate mode and model index still come from the context.
      r.weapon = (parm >> 16) & 0x1ff;
      if (bone >= 0 && bone < CG_GetModelBoneCount(c.local, c.num)) {
        r.boneIndex = bone;
      } else {
        // Asks with the weapon from the parameter, not with the context's.
        r.tagName = CG_GetWeaponTracerTag(r.weapon, c.alt);
      }
    }
  }
  CG_FireWeapon(c.local, c.cent, &r);
}

// Named knife sounds are kept for weapons marked as knives, so other melee weapons stay silent
// here.
void knifeSound(CgEventContext& c, const char* npc, const char* plr) {
  if (c.haveInfo && c.info.knife) playNamed(c, npc, plr);
}

void nightVision(CgEventContext& c, bool wear) {
  // Other entities get only the weapon's own sound; the named goggle sounds below are for the
  // player.
  if (!c.player) {
    if (c.haveInfo)
      if (const SoundAliasList* l = c.info.sounds[wear ? CG_WSND_NIGHTVISION_ON : CG_WSND_NIGHTVISION_OFF][0])
        CG_PlayEntitySoundAlias(c.local, c.num, l);
    return;
  }
  // On a turret the named sound plays without asking for a view model animation. Otherwise the
  // weapon must have the matching one, at index 0 for putting on and 1 for taking off.
  const bool onTurret = (c.es->eFlags & ENTITY_FLAGS_TURRET) != 0;
  if (onTurret || (c.haveInfo && c.info.hasViewModelAnim[wear ? 0 : 1]))
    CG_PlaySoundAssetByName(c.local, c.num, cgs().predictedPlayerState.origin,
                            wear ? "item_nightvision_on" : "item_nightvision_off");
  // Comes in addition to the named sound, not instead of it.
  playW(c, wear ? CG_WSND_NIGHTVISION_ON : CG_WSND_NIGHTVISION_OFF);
}

void slideSound(CgEventContext& c, const char* plrTable, const char* npcTable, const char* plrRattle,
                const char* npcRattle, int32_t surface) {
  // The table is picked by viewer and then by surface. A surface without an entry drops this
  // sound, but the gear rattle still plays.
  if (const SoundAliasList* l = CG_GetSurfaceSound(c.player ? plrTable : npcTable, CG_ClampSurface(surface)))
    CG_PlayEntitySoundAlias(c.local, c.num, l);
  CG_PlaySoundAssetByName(c.local, c.num, c.es->pos.trBase, c.player ? plrRattle : npcRattle);
}

// Acts on one event. The meaning of parm depends on the case: a packed surface, a weapon, an
// index, a time or nothing. Numbers without a case are ignored, and the two harder landings are
// taken out before this is called.
void dispatch(CgEventContext& c) {
  const uint32_t event = c.event;
  EntityState* es = c.es;
  const uint32_t parm = uint32_t(es->eventParm);
  // For feedback that belongs on the player's own screen or controls: the event must be a player
  // event and also concern the predicted client.
  const bool ownOnly = c.own && c.player;
  switch (event) {
    case EV_FOLIAGE_SOUND: {
      const char* alias = Dvar_GetStringByName("cg_foliagesnd_alias");
      if (c.player) {
        float forward[3];
        CG_GetEntityViewVectors(c.local, c.num, forward);
        float at[3];
        // For the player the rustle is placed 50 units ahead along the view and owned by the
        // world, so it stays where it was started.
        for (int32_t i = 0; i < 3; ++i) at[i] = es->pos.trBase[i] + forward[i] * 50.0f;
        CG_PlaySoundAssetByName(c.local, ENTITY_WORLD, at, alias);
      } else {
        CG_PlaySoundAssetByName(c.local, c.num, c.cent->lerpOrigin, alias);
      }
      break;
    }
    case EV_STOP_WEAPON_SOUND:
      CG_StopWeaponSoundEvent(c.local, c.cent, c.flags);
      break;
    case EV_SOUND_ALIAS:
    case EV_SOUND_ALIAS_AS_MASTER:
    case EV_SOUND_ALIAS_AT_VIEWHEIGHT:
      soundAlias(c, event);
      break;
    case EV_SOUND_ALIAS_SET_PITCH:
    case EV_SOUND_ALIAS_SCALE_PITCH:
    case EV_SOUND_ALIAS_SET_VOLUME:
    case EV_SOUND_ALIAS_SCALE_VOLUME:
      soundParameter(c, event);
      break;
    case EV_STOPSOUNDS:
      // A zero parameter clears the entity's sounds. Otherwise the index is stored one higher: 8
      // means index 7, while 1 would mean index 0 and does nothing.
      if (parm == 0) {
        CG_ClearEntitySounds(c.num);
      } else if (parm - 1 >= 1 && parm - 1 <= uint32_t(CG_MAX_SOUND_INDEX)) {
        CG_SetEntitySoundValue(c.local, c.num, int32_t(parm) - 1);
      }
      break;
    case EV_STANCE_FORCE_STAND:
    case EV_STANCE_FORCE_CROUCH:
    case EV_STANCE_FORCE_PRONE:
      // The stance is set for any event on the own entity, but the feedback also needs a player
      // event and is withheld for standing up.
      if (c.own) {
        // Subtracting works because stand, crouch and prone follow each other in the event
        // numbering, which yields 0, 1 and 2.
        CG_SetClientStance(c.local, int32_t(event - EV_STANCE_FORCE_STAND));
        if (event != EV_STANCE_FORCE_STAND && ownOnly && !(cgs().predictedPlayerState.pmFlags & PM_FLAG_NO_STANCE_FEEDBACK))
          CG_StanceFeedback(c.local, parm);
      }
      break;
    case EV_STANCE_INVALID:
      if (ownOnly && !(cgs().predictedPlayerState.pmFlags & PM_FLAG_NO_STANCE_FEEDBACK)) CG_StanceFeedback(c.local, parm);
      break;
    case EV_ITEM_PICKUP:
    case EV_AMMO_PICKUP:
      CG_PickupEvent(c.local, c.cent, event, c.flags);
      break;
    case EV_NOAMMO:
      if (c.player) CG_OutOfAmmoEvent(c.local, c.weapon, 0);
      break;
    case EV_NOAMMO_FIREATTEMPT:
      // The click can be suppressed by the weapon; the out-of-ammo handling below still runs. Its
      // last argument tells a fire attempt (1) from merely running dry (0).
      if (!(c.haveInfo && c.info.suppressEmptyFireSound)) playW(c, CG_WSND_EMPTY_FIRE);
      if (c.player) CG_OutOfAmmoEvent(c.local, c.weapon, 1);
      break;
    case EV_ADSREQUIRED_FIREATTEMPT:
      if (c.player && c.haveInfo && c.info.sounds[CG_WSND_ADS_REQUIRED][1])
        CG_PlayEntitySoundAlias(c.local, c.num, c.info.sounds[CG_WSND_ADS_REQUIRED][1]);
      break;
    case EV_EMPTY_OFFHAND_PRIMARY:
    case EV_EMPTY_OFFHAND_SECONDARY:
      if (ownOnly) CG_FlashOffhand(c.local, event);
      break;
    case EV_EMP_OFFHAND:
      // Both the flash and the hint belong to the player's own HUD.
      if (ownOnly) {
        CG_FlashOffhand(c.local, event);
        setHint(HINT_EMP);
      }
      break;
    // These end here without any effect, just as in the default. The overheat that acts is the
    // separate EV_SV_OVERHEAT_WEAPON.
    case EV_OFFHAND_END_NOTIFY:
    case EV_RELOAD_START_NOTIFY:
    case EV_RELOAD_ADDAMMO:
    case EV_WEAPON_SWITCH_STARTED:
    case EV_PREP_RIOTSHIELD:
    case EV_LOWER_RIOTSHIELD:
    case EV_STARTDEPLOY_RIOTSHIELD:
    case EV_GRENADE_SUICIDE:
    case EV_OVERHEAT_WEAPON:
      break;
    case EV_RESET_ADS:
      if (ownOnly) CG_ClearClientAdsToggle(c.local);
      break;
    case EV_RELOAD:
      playW(c, CG_WSND_RELOAD);
      break;
    case EV_RELOAD_FROM_EMPTY:
      playW(c, CG_WSND_RELOAD_EMPTY);
      break;
    case EV_RELOAD_START:
      playW(c, CG_WSND_RELOAD_START);
      break;
    case EV_RELOAD_END:
      playW(c, CG_WSND_RELOAD_END);
      break;
    case EV_RAISE_WEAPON:
      playW(c, CG_WSND_RAISE);
      break;
    case EV_PUTAWAY_WEAPON:
      playW(c, CG_WSND_PUTAWAY);
      break;
    case EV_WEAPON_ALT:
      playW(c, CG_WSND_ALT_SWITCH);
      break;
    case EV_PULLBACK_WEAPON:
      playW(c, CG_WSND_PULLBACK);
      break;
    case EV_RECHAMBER_WEAPON:
      playW(c, CG_WSND_RECHAMBER);
      break;
    case EV_FIRST_RAISE_WEAPON:
      // Falls back to the ordinary raise sound when the weapon has no first-raise sound for this
      // viewer.
      if (c.haveInfo && c.info.sounds[CG_WSND_FIRST_RAISE][c.player ? 1 : 0])
        playW(c, CG_WSND_FIRST_RAISE);
      else
        playW(c, CG_WSND_RAISE);
      break;
    case EV_FIRE_WEAPON_END:
      CG_EndWeaponFireSoundSlots(c.local, c.num);
      break;
    case EV_FIRE_WEAPON_BEGIN:
    case EV_FIRE_WEAPON:
    case EV_FIRE_WEAPON_LASTSHOT:
    case EV_FIRE_WEAPON_LEFT:
    case EV_FIRE_WEAPON_LASTSHOT_LEFT:
      // The null tag lets fireWeapon read tag, bone and weapon from the parameter.
      fireWeapon(c, event, nullptr, true, true);
      break;
    case EV_FIRE_RICOCHET:
      // Naming the tag keeps fireWeapon from reading the parameter as a bone and weapon. The shot
      // is heard but has no muzzle effects.
      fireWeapon(c, event, CG_GetWeaponTracerTag(c.weapon, c.alt), true, false);
      break;
    case EV_EJECT_BRASS:
      // Only marks the entity; the left-hand event sets a bit of its own, so both can be pending
      // together.
      c.cent->flags |= CENT_FLAG_BRASS_0;
      break;
    case EV_EJECT_BRASS_LEFT:
      c.cent->flags |= CENT_FLAG_BRASS_1;
      break;
    case EV_FIRE_MELEE_SWIPE:
      // The swipe uses the weapon's own sound, while the standing and crouched stabs use the named
      // knife sounds. All three then start the swing.
      playW(c, CG_WSND_MELEE_SWIPE);
      CG_MeleeSwing(c.local, c.cent, c.weapon);
      break;
    case EV_FIRE_MELEE_STAND:
      knifeSound(c, "melee_knife_stab_upper_start_npc", "melee_knife_stab_upper_start_plr");
      CG_MeleeSwing(c.local, c.cent, c.weapon);
      break;
    case EV_FIRE_MELEE_CROUCH:
      knifeSound(c, "melee_knife_stab_lower_start_npc", "melee_knife_stab_lower_start_plr");
      CG_MeleeSwing(c.local, c.cent, c.weapon);
      break;
    case EV_PREP_OFFHAND:
      // The offhand cases pass the event's parameter where other cases pass the context's weapon,
      // since the item used need not be the weapon held.
      CG_PlayWeaponEventSound(c.local, c.cent, parm, c.player);
      break;
    case EV_USE_OFFHAND:
    case EV_USE_OFFHAND_THROWBACK:
      CG_PlayWeaponFireSound(c.local, c.cent, parm, c.alt, c.player, event == EV_USE_OFFHAND ? 0 : 1);
      break;
    case EV_SWITCH_OFFHAND:
      if (ownOnly) CG_SetOffhandItem(c.local, parm);
      break;
    case EV_DEPLOY_RIOTSHIELD:
      if (c.player) CG_StartShakeCamera(c.local, 0.35f, 500, c.cent->lerpOrigin, 100.0f);
      break;
    case EV_CANNOTPLANT:
      // The hint goes by the entity alone, not by the player flag, and the refusal sound is played
      // for any entity.
      if (c.own) setHint(HINT_CANNOT_PLANT);
      playW(c, CG_WSND_EMPTY_FIRE);
      break;
    case EV_MELEE_HIT:
    case EV_MELEE_MISS: {
      CG_MeleeImpactSounds(c.local, c.cent, event, c.flags);
      uint32_t target;
      // The struck entity's number sits in the last four bytes of the type data, copied out
      // because the byte array promises no alignment.
      std::memcpy(&target, es->typeData + ES_TYPE_DATA_SIZE - sizeof(target), sizeof(target));
      CG_SetMeleeMarker(c.local, int32_t(target), c.weapon, c.alt, event, parm);
      break;
    }
    case EV_MELEE_BLOOD:
      if (ownOnly) CG_MeleeBloodEvent(c.local, parm);
      break;
    case EV_MELEE_BLOOD_STAND:
    case EV_MELEE_BLOOD_CROUCH:
      if (event == EV_MELEE_BLOOD_STAND)
        knifeSound(c, "melee_knife_stab_upper_hit_npc", "melee_knife_stab_upper_hit_plr");
      else
        knifeSound(c, "melee_knife_stab_lower_hit_npc", "melee_knife_stab_lower_hit_plr");
      // The stab sound is heard from anyone, but the blood is shown only for the player's event.
      if (c.player) CG_MeleeBloodEvent(c.local, parm);
      break;
    case EV_FIRE_VEH_TURRET:
    case EV_FIRE_TURRET:
    case EV_FIRE_SENTRY:
      CG_TurretFireEvent(c.local, c.cent, event);
      break;
    case EV_FIRE_QUADBARREL_1:
      // One event fires two barrels, so the request is made twice with different tags. The second
      // quad-barrel event does the same for the other pair.
      fireWeapon(c, event, "tag_flash", true, true);
      fireWeapon(c, event, "tag_flash_11", true, true);
      break;
    case EV_FIRE_QUADBARREL_2:
      fireWeapon(c, event, "tag_flash_2", true, true);
      fireWeapon(c, event, "tag_flash_22", true, true);
      break;
    case EV_BULLET_TRACER:
      CG_BulletTracerEvent(c.local, c.cent, parm == 0);
      break;
    case EV_BULLET_HIT:
    case EV_BULLET_HIT_EXPLODE:
    case EV_BULLET_HIT_SHIELD:
    case EV_BEAM_HIT:
    case EV_BEAM_HIT_SHIELD:
    case EV_BULLET_HIT_CLIENT_SMALL:
    case EV_BULLET_HIT_CLIENT_LARGE:
    case EV_BULLET_HIT_CLIENT_EXPLODE:
    case EV_BULLET_HIT_CLIENT_SMALL_FATAL:
    case EV_BULLET_HIT_CLIENT_LARGE_FATAL:
    case EV_BULLET_HIT_CLIENT_EXPLODE_FATAL:
      CG_ImpactEvent(c.local, c.cent, event);
      break;
    case EV_BULLET_HIT_CLIENT_SHIELD: {
      // The number of the client whose shield was hit. It is used as a local client number as
      // well, hence the limit and the validity check before the impact is shown.
      const int32_t hit = es->otherEntityNum;
      // The shooter rides in the low half of the type word, the packed hit
      // in the parameter.
      if (hit >= 0 && hit < CG_MAX_LOCAL_CLIENTS && CG_GetEntityIfValid(c.local, hit, true))
        CG_RiotShieldImpactEvent(hit, int32_t(es->typeWord & 0xffff), es->weapon, es->weaponAltMode != 0,
                                 CG_ClampSurface(es->clientByte), 0, parm);
      break;
    }
    case EV_BULLET_DESTROY_CLIENT_SHIELD:
      // Active effects are freed first, so the damage effect started next is not among those
      // removed.
      CG_FreeFirstActiveEffects(c.local);
      CG_PlayBoltedEffectOnTagForMask(c.local, CG_GetMedia()->riotShieldEffects[CG_RIOTFX_SHIELD_DAMAGE],
                                      CG_GetViewModelEntityNum(c.local, 0), CG_GetWeaponTracerTag(c.weapon, c.alt));
      break;
    case EV_DROP_CLIENT_SHIELD:
      CG_FreeFirstActiveEffects(c.local);
      break;
    case EV_EXPLOSIVE_IMPACT_ON_SHIELD:
      if (c.player) CG_ExplosiveImpactOnShieldEvent(c.local);
      break;
    case EV_EXPLOSIVE_SPLASH_ON_SHIELD:
      if (c.player) CG_ExplosiveSplashOnShieldEvent(c.local);
      break;
    case EV_GRENADE_THROW:
      // For a throw the parameter is a time, stored under the thrower's number. The range test is
      // needed because the number may come from the fallback in entityNumOf.
      if (c.num >= 0 && c.num < int32_t(MAX_GENTITIES)) eventState.throwTime[c.num] = int32_t(parm);
      break;
    case EV_GRENADE_STICK:
    case EV_GRENADE_REST:
      // Tells CG_Missile that the grenade has come to rest, which ends its trail on the handler's
      // next run. A bounce leaves the bit alone, so the trail goes on.
      c.cent->flags |= CENT_FLAG_LANDED;
      CG_GrenadeBounceEvent(c.local, c.cent, event, c.weapon, c.alt);
      break;
    case EV_GRENADE_BOUNCE:
      CG_GrenadeBounceEvent(c.local, c.cent, event, c.weapon, c.alt);
      break;
    case EV_GRENADE_ROLL:
      // The roll sound depends on the surface in clientByte and is given to the world at the
      // grenade's current position.
      if (c.haveInfo)
        if (const SoundAliasList* l = c.info.rollSounds[CG_ClampSurface(es->clientByte)])
          CG_PlaySoundAliasByName(c.local, ENTITY_WORLD, c.cent->lerpOrigin, l);
      break;
    case EV_GRENADE_PICKUP:
    case EV_TRAIL_DESTROY:
      // Picked up or stripped of its trail, the missile counts as landed and its trail is stopped
      // in the same way.
      c.cent->flags |= CENT_FLAG_LANDED;
      break;
    case EV_GRENADE_LETGO:
      // Undoes the landed state, so CG_Missile may start a trail again for a grenade let go.
      c.cent->flags &= ~CENT_FLAG_LANDED;
      break;
    case EV_GRENADE_EXPLODE:
    case EV_ROCKET_EXPLODE:
    case EV_FLASHBANG_EXPLODE:
    case EV_CUSTOM_EXPLODE:
    case EV_CHANGE_TO_DUD:
    case EV_DUD_EXPLODE:
    case EV_DUD_EXPLODE_ONLY:
    case EV_DUD_IMPACT:
    case EV_TROPHY_EXPLODE:
      CG_ExplosionEvent(c.local, c.cent, event, c.weapon, c.alt);
      break;
    case EV_MISSILE_HIT_TRAJECTORY:
      CG_BulletTraceEvent(c.local, c.cent);
      break;
    case EV_PLAY_FX:
      CG_PlayFxEvent(c.local, c.cent);
      break;
    case EV_PLAY_FX_ON_TAG:
      CG_PlayFxOnTagEvent(c.local, c.cent);
      break;
    case EV_STOP_FX_ON_TAG:
      // The parameter is an offset from the first effect-on-tag configstring; that string tells
      // which effect to stop.
      CG_StopBoltedEffectFromConfigstring(c.local, c.num, CG_CS_EFFECT_ON_TAG + int32_t(parm));
      break;
    case EV_KILL_FX_ON_TAG:
      CG_KillFxOnTagEvent(c.local, c.cent);
      break;
    case EV_PLAY_FX_ON_TAG_FOR_CLIENTS:
      CG_PlayFxOnTagForClientEvent(c.local, c.cent);
      break;
    case EV_PLAY_IMPACT_HEAD_FATAL_FX:
      CG_HeadFatalFxEvent(c.local, c.cent);
      break;
    case EV_PHYS_EXPLOSION_SPHERE:
    case EV_PHYS_EXPLOSION_CYLINDER:
    case EV_PHYS_EXPLOSION_JOLT:
    case EV_RADIUSDAMAGE:
    case EV_PHYS_JITTER:
    case EV_EARTHQUAKE:
      CG_PhysicsEvent(c.local, c.cent, event);
      break;
    case EV_DETONATE_BY_EMPTY_THROW:
    case EV_DETONATE_BY_DOUBLE_TAP:
      // The last argument tells the two triggers apart: 0 for an empty throw, 1 for a double tap.
      CG_PlayDetonatorSound(c.local, c.cent, c.alt, c.player, event == EV_DETONATE_BY_EMPTY_THROW ? 0 : 1);
      break;
    case EV_NIGHTVISION_WEAR:
    case EV_NIGHTVISION_REMOVE:
      nightVision(c, event == EV_NIGHTVISION_WEAR);
      break;
    case EV_MISSILE_REMOTE_BOOST:
      // Shakes only for the player who is steering a remote missile, and only if the event's
      // entity is that missile.
      if ((cgs().predictedPlayerState.otherFlags & PS_OTHER_REMOTE_MISSILE) &&
          CG_GetRemoteMissileEntityNum(c.local) == c.num) {
        CG_StartShakeCamera(c.local, 0.3f, 1000, cgs().refdef.origin, 0.0f);
        CG_PlaySoundAssetByName(c.local, c.num, c.cent->lerpOrigin, "null");
      }
      break;
    case EV_PLAY_RUMBLE_ON_ENT:
    case EV_PLAY_RUMBLE_ON_POS:
    case EV_PLAY_RUMBLELOOP_ON_ENT:
    case EV_PLAY_RUMBLELOOP_ON_POS:
    case EV_STOP_RUMBLE:
    case EV_STOP_ALL_RUMBLES:
      CG_RumbleEvent(c.local, c.cent, event);
      break;
    case EV_NO_PRIMARY_GRENADE_HINT:
    case EV_NO_SECONDARY_GRENADE_HINT:
      if (ownOnly) {
        // The hint's weapon is written outside setHint, so it follows the newest event even when
        // the hint was already up and kept its time.
        setHint(HINT_NO_GRENADE);
        eventState.hudHintWeapon = event == EV_NO_PRIMARY_GRENADE_HINT ? cgs().predictedPlayerState.offhandPrimary
                                                                        : cgs().predictedPlayerState.offhandSecondary;
      }
      break;
    case EV_TARGET_TOO_CLOSE_HINT:
      if (ownOnly) setHint(HINT_TARGET_TOO_CLOSE);
      break;
    case EV_TARGET_NOT_ENOUGH_CLEARANCE_HINT:
      if (ownOnly) setHint(HINT_NOT_ENOUGH_CLEARANCE);
      break;
    case EV_LOCKON_REQUIRED_HINT:
      if (ownOnly) setHint(HINT_LOCKON_REQUIRED);
      break;
    case VEHICLE_EVENT_COLLISION:
    case VEHICLE_EVENT_SUSPENSION_SOFT:
    case VEHICLE_EVENT_SUSPENSION_HARD:
      CG_VehicleEvent(c.local, c.cent, event, parm);
      break;
    case EV_SCUFF_STATIONARY_CROUCH:
    case EV_SCUFF_STATIONARY: {
      // A scuff on the spot makes two sounds: the scuff itself and then a walking step of the
      // matching stance, for the foot in the flag.
      const CgMovementParm p = CG_UnpackMovementParm(parm);
      movementSound(c, event, p.surface);
      movementSound(c, event == EV_SCUFF_STATIONARY_CROUCH ? EV_FOOTSTEP_CROUCH_WALK : EV_FOOTSTEP_WALK, p.surface,
                    p.flag);
      break;
    }
    case EV_SCUFF_CROUCH:
    case EV_SCUFF_RUN:
    case EV_SCUFF_SPRINT:
      movementSound(c, event, CG_UnpackMovementParm(parm).surface);
      break;
    case EV_FOOTSTEP_WALK:
    case EV_FOOTSTEP_RUN:
    case EV_FOOTSTEP_SPRINT:
      // The shake comes before the suit check below, so it is requested even when the suit plays
      // its own footstep and the case ends early. Walking has no shake.
      if (event == EV_FOOTSTEP_RUN) mechShake(c, CG_MECH_SHAKE_SMALL);
      if (event == EV_FOOTSTEP_SPRINT) mechShake(c, CG_MECH_SHAKE_MED);
      // The suit's code footsteps are the player's own ("_plr") sounds.
      if (c.player && CG_MechFootstep(c.local, &cgs().predictedPlayerState, event)) break;
      [[fallthrough]];
    case EV_FOOTSTEP_PRONE_ENTER:
    case EV_FOOTSTEP_PRONE_ENTER_FROM_STAND:
    case EV_FOOTSTEP_PRONE_EXIT:
    case EV_FOOTSTEP_CROUCH_ENTER:
    case EV_FOOTSTEP_CROUCH_EXIT:
    case EV_FOOTSTEP_PRONE_STOP:
    case EV_FOOTSTEP_PRONE:
    case EV_FOOTSTEP_CROUCH_WALK:
    case EV_FOOTSTEP_CROUCH_RUN: {
      // The flag bit is the foot, 0 for right and 1 for left, and selects the step bank.
      const CgMovementParm p = CG_UnpackMovementParm(parm);
      movementSound(c, event, p.surface, p.flag);
      break;
    }
    case EV_JUMP:
    case EV_HIGHJUMP:
      mechShake(c, CG_MECH_SHAKE_SMALL);
      movementSound(c, event, CG_UnpackMovementParm(parm).surface);
      // Both jumps share shake and sound; only the high jump adds a view effect, and only for the
      // player.
      if (event == EV_HIGHJUMP && c.player) CG_MoveViewEffect(c.local, c.cent, event, false);
      break;
    case EV_SLAM:
      playNamed(c, "npc_boost_slam_start", "pc_boost_slam_start");
      if (c.player) CG_MoveViewEffect(c.local, c.cent, event, false);
      break;
    case EV_SLAM_LAND:
      // The parameter is not packed here: it is the surface itself, clamped in movementSound.
      movementSound(c, event, int32_t(parm));
      CG_LandingEffect(c.local, c.cent, event);
      break;
    case EV_LANDING_LIGHT:
    case EV_LANDING_MEDIUM: {
      const CgMovementParm p = CG_UnpackMovementParm(parm);
      // A medium landing stamps the dip's start time with an amount of 0, which also ends the
      // amount of an earlier dip.
      if (event == EV_LANDING_MEDIUM && c.player) startLandingDip(0.0f);
      mechShake(c, event == EV_LANDING_LIGHT ? CG_MECH_SHAKE_MED : CG_MECH_SHAKE_LARGE);
      // The boost sound is an extra for entities with movement effects; the surface sound and
      // landing effect follow for all.
      if (hasMovementEffects(es)) {
        if (event == EV_LANDING_LIGHT)
          playNamed(c, "npc_boost_land_lt", "pc_boost_land_lt");
        else
          playNamed(c, "npc_boost_land_med", "pc_boost_land_med");
      }
      movementSound(c, event, p.surface);
      CG_LandingEffect(c.local, c.cent, event);
      break;
    }
    case EV_MANTLE_UP_HIGH:
    case EV_MANTLE_UP_MEDIUM:
    case EV_MANTLE_UP_LOW:
    case EV_MANTLE_OVER_HIGH:
    case EV_MANTLE_OVER_MEDIUM:
    case EV_MANTLE_OVER_LOW: {
      // The unpacked surface is not used for the sound, only the kind and the fraction.
      const CgMantleParm p = CG_UnpackMantleParm(parm);
      SND_PlayMantleSound(c.local, c.num, int32_t(event), p.kind, c.player, p.fraction);
      break;
    }
    case EV_MECH_MISSILE_TRACK:
      CG_SetMechTrackedMissile(c.local, c.num);
      break;
    case EV_SLIDE_START:
      // Remembers the surface a slide began on for each entity. Clamping first keeps the value
      // within the surface range before it is narrowed to a byte.
      if (c.num >= 0 && c.num < int32_t(MAX_GENTITIES)) eventState.slideSurface[c.num] = uint8_t(CG_ClampSurface(int32_t(parm)));
      slideSound(c, "slide_start_plr", "slide_start_npc", "gear_rattle_plr_slide_start", "gear_rattle_slide_start",
                 int32_t(parm));
      CG_RumbleOp(c.local, 0, "slide_start", c.num, c.cent->lerpOrigin);
      break;
    case EV_SLIDE_EASE_OUT:
      slideSound(c, "slide_ease_out_plr", "slide_ease_out_npc", "gear_rattle_plr_slide_ease_out",
                 "gear_rattle_slide_ease_out", int32_t(parm));
      break;
    case EV_POWER_SLIDE:
    case EV_DODGE: {
      const CgMovementParm p = CG_UnpackMovementParm(parm);
      // The sound is for any entity, the view effect only for the player who moves.
      movementSound(c, event, p.surface);
      if (c.player) CG_MoveViewEffect(c.local, c.cent, event, false);
      break;
    }
    case EV_EXO_POWER_NOT_READY:
      if (c.player) {
        CG_PlaySoundAssetByName(c.local, c.num, c.cent->lerpOrigin, "exo_power_not_ready");
        CG_StartShakeCamera(c.local, 0.2f, 300, c.cent->lerpOrigin, 300.0f);
      }
      break;
    case EV_SV_OVERHEAT_WEAPON:
      // The heat event concerns the player's own weapon display, so both conditions are required.
      if (ownOnly) CG_WeaponOverheatEvent(c.local, c.cent);
      break;
    case EV_PHYSICS_IMPACT_SOUND: {
      uint32_t set;
      float speed;
      // The first four bytes hold the sound set and the next four the impact speed; the surface
      // comes from clientByte.
      std::memcpy(&set, es->typeData, sizeof(set));
      std::memcpy(&speed, es->typeData + 4, sizeof(speed));
      CG_ScaleSpeedSound(c.local, es->pos.trBase, set, speed, CG_ClampSurface(es->clientByte));
      break;
    }
    case EV_SCREEN_SHAKE_ON_ENT:
    case EV_SCREEN_SHAKE_ON_POINT:
      CG_ScreenShakeEvent(c.local, c.cent, event);
      break;
    case EV_VEHICLE_DAMAGE_SCRIPTABLE:
      CG_ScriptableVehicleDamage(c.local, c.num, parm);
      break;
    default:
      break;
  }
}

}  // namespace

// Numbers past the table give a fixed text, so the error message in CG_EntityEvent can print any
// number.
const char* CG_GetEventName(uint32_t event) { return event < EV_COUNT ? EVENT_NAMES[event] : "unknown"; }

// Anything out of range becomes surface 0, so the result can index the per-surface tables
// directly.
int32_t CG_ClampSurface(int32_t surface) { return surface >= 0 && surface < CG_SURFACE_COUNT ? surface : 0; }

// Bits 0 to 5 are the surface, bit 6 the flag, then two four-bit fields. A parameter of 0x45 gives
// surface 5 and flag 1, the left foot.
CgMovementParm CG_UnpackMovementParm(uint32_t parm) {
  return {CG_ClampSurface(int32_t(parm & 0x3f)), int32_t((parm >> 6) & 1), int32_t((parm >> 7) & 0xf),
          int32_t((parm >> 11) & 0xf)};
}

// Bits 6 to 10 hold the strength, 0 to 31. A parameter of 771 is 12 * 64 + 3: strength 12 on
// surface 3.
CgLandingHeavyParm CG_UnpackLandingHeavyParm(uint32_t parm) {
  return {CG_ClampSurface(int32_t(parm & 0x3f)), int32_t((parm >> 6) & 0x1f), int32_t((parm >> 11) & 0xf),
          int32_t((parm >> 15) & 0xf)};
}

// Bits 6 to 12 are the percentage and bit 13 the heavy flag. 11396 is 8192 + 50 * 64 + 4: a heavy
// landing at 50 percent on surface 4.
CgLandingPainParm CG_UnpackLandingPainParm(uint32_t parm) {
  return {CG_ClampSurface(int32_t(parm & 0x3f)), int32_t((parm >> 6) & 0x7f), ((parm >> 13) & 1) != 0,
          int32_t((parm >> 14) & 0xf), int32_t((parm >> 18) & 0xf)};
}

// The middle 16 bits are a fixed-point fraction in which 16384 is 1.0, so 8192 gives 0.5 and the
// largest value lies just below 4. The surface starts at bit 20.
CgMantleParm CG_UnpackMantleParm(uint32_t parm) {
  return {int32_t(parm & 0xf), float((parm >> 4) & 0xffff) / 16384.0f, CG_ClampSurface(int32_t((parm >> 20) & 0x3f))};
}

CgEventState* CG_GetEventState() { return &eventState; }

// The effects keep state of their own, so both must be cleared together at a reset.
void CG_ResetEventState() {
  std::memset(&eventState, 0, sizeof(eventState));
  CG_ResetEventEffects();
}

// Common end of every event path. It expects the event's parameter to be in the entity state
// already and builds a fresh context for each call.
void CG_EntityEvent(int32_t localClientNum, ClientEntity* cent, uint32_t event, uint32_t eventFlags) {
  if (!cent || event == EV_NONE) return;
  // EV_BULLET has a name but cannot be played through this path, so it raises the same drop error
  // as a number past the table.
  if (event >= EV_COUNT || event == EV_BULLET)
    Com_Error(ERR_DROP, "\x1fUnknown event: '%s'", CG_GetEventName(event));
  const ClientGameState* state = CG_GetClientGameState(localClientNum);
  if (!state) return;
  CgEventContext c{};
  c.local = localClientNum;
  c.cent = cent;
  c.num = entityNumOf(cent);
  c.es = stateOf(cent, c.num);
  c.event = event;
  c.flags = eventFlags;
  c.player = (eventFlags & CG_EVENT_PLAYER) != 0;
  // Compared with the predicted client number, whatever the flags say.
  c.own = c.num == state->predictedPlayerState.clientNum;
  if (c.player) {
    // A player event uses the predicted weapon, which can be ahead of what the entity state
    // reports. The world model index does not apply and is 0.
    c.weapon = state->predictedPlayerState.weapon;
    c.alt = (state->predictedPlayerState.weaponFlags & WEAPON_FLAG_ALT) != 0;
    c.modelIndex = 0;
  } else {
    c.weapon = c.es->weapon;
    c.alt = c.es->weaponAltMode != 0;
    c.modelIndex = c.es->weaponModelIndex;
  }
  // Looked up once for the whole event, after weapon and mode are settled; the sound helpers rely
  // on this result.
  c.haveInfo = CG_GetEventWeaponInfo(c.weapon, c.alt, &c.info);
  // Heavy and painful landings pack their parameters differently from the other movement events,
  // so they have handlers of their own and skip dispatch.
  if (event == EV_LANDING_HEAVY) {
    landingHeavy(c);
    return;
  }
  if (event == EV_LANDING_PAIN) {
    landingPain(c);
    return;
  }
  dispatch(c);
}

// Plays the events added to the entity's ring since the last check, oldest first.
// lastEventSequence records how far the ring was read.
void CG_CheckEntityEvents(int32_t localClientNum, ClientEntity* cent, uint32_t eventFlags) {
  const int32_t num = entityNumOf(cent);
  CgEntityTransitionState* ts = CG_GetTransitionState(num);
  if (!ts) return;
  EntityState& es = ts->nextState;
  const int32_t s = es.eventSequence;
  int32_t last = int32_t(ts->lastEventSequence);
  if (s == last) return;
  // A sequence of 0 means the ring was started over; the record follows and nothing is played.
  if (s == 0) {
    ts->lastEventSequence = 0;
    return;
  }
  // At most the four newest; a sequence that went backwards counts from 0.
  // Differences in 64 bits: the counters may wrap.
  int64_t gap = int64_t(s) - int64_t(last);
  if (gap < 0) gap = int64_t(s);
  // A negative sequence after a step backwards plays nothing.
  if (gap < 0) gap = 0;
  if (gap > ES_EVENT_COUNT) gap = ES_EVENT_COUNT;
  // The subtraction is unsigned so that it wraps cleanly when the counter does.
  const uint32_t first = uint32_t(s) - uint32_t(gap);
  const int32_t savedParm = es.eventParm;
  // The sequence is recorded first: an event whose effects raise an error
  // is not played again by the next walk.
  ts->lastEventSequence = uint32_t(s);
  // The destructor puts the parameter back however the loop is left, also when an error unwinds
  // through it.
  struct Restore {
    EntityState& es;
    int32_t parm;
    ~Restore() { es.eventParm = parm; }
  } restore{es, savedParm};
  for (int64_t k = 0; k < gap; ++k) {
    // The mask maps a sequence number to its ring slot and needs ES_EVENT_COUNT to be a power of
    // two. With four slots, events 6 to 9 sit in slots 2, 3, 0 and 1.
    const uint32_t slot = (first + uint32_t(k)) & uint32_t(ES_EVENT_COUNT - 1);
    // The handlers take the parameter from the state, so each slot's value is placed there before
    // its event is played.
    es.eventParm = int32_t(es.eventParms[slot]);
    CG_EntityEvent(localClientNum, cent, es.events[slot], eventFlags);
  }
}

// An event entity holds a single event, encoded in its type. Here lastEventSequence is only a
// mark: 0 for not yet played, 1 for played.
void CG_ProcessEventEntity(int32_t localClientNum, ClientEntity* cent) {
  const int32_t num = entityNumOf(cent);
  CgEntityTransitionState* ts = CG_GetTransitionState(num);
  if (!ts || ts->lastEventSequence != 0) return;
  // Marked before playing, so an error raised by the event cannot make it repeat.
  ts->lastEventSequence = 1;
  // The position must be worked out first, because the handlers read lerpOrigin for sounds and
  // effects.
  CG_CalcEntityLerpPositions(cent);
  // The event number is what the type exceeds the event base by. Flags of 0 make it a non-player
  // event.
  CG_EntityEvent(localClientNum, cent, uint32_t(ts->nextState.eType) - CG_EVENT_ENTITY_TYPE, 0);
}

// The entity walk's and the frame's event check of an entity number.
void CG_CheckEntityEvents(int32_t localClientNum, int32_t entityNum) {
  ClientEntity* cent = CG_GetEntity(entityNum);
  CgEntityTransitionState* ts = CG_GetTransitionState(entityNum);
  if (!cent || !ts) return;
  // The type decides how the event is stored: above the base the entity is itself one event, below
  // it the entity carries a ring.
  if (ts->nextState.eType >= CG_EVENT_ENTITY_TYPE)
    CG_ProcessEventEntity(localClientNum, cent);
  else
    CG_CheckEntityEvents(localClientNum, cent, CG_EVENT_FLAGS_WALK);
}

// Player-state events are not in the entity's ring, so their parameter is lent to the entity state
// for the call. The sequence record is left alone.
void CG_PlayPlayerStateEvent(int32_t localClientNum, int32_t entityNum, uint32_t event, uint32_t parm) {
  ClientEntity* cent = CG_GetEntity(entityNum);
  if (!cent || event == EV_NONE) return;
  EntityState* es = stateOf(cent, entityNum);
  const int32_t saved = es->eventParm;
  // Restores the borrowed field on any way out, so the entity's own parameter survives an error in
  // the handler.
  struct Restore {
    EntityState* es;
    int32_t parm;
    ~Restore() { es->eventParm = parm; }
  } restore{es, saved};
  es->eventParm = int32_t(parm);
  // CG_EVENT_PLAYER makes the handlers use the predicted weapon and the player's sounds.
  CG_EntityEvent(localClientNum, cent, event, CG_EVENT_PLAYER);
}

// An event of the player state, replayed by the frame when the predicted
// state holds events it has not handled yet.
void CG_EntityEvent(int32_t localClientNum, int32_t entityNum, uint32_t event, uint32_t parm) {
  CG_PlayPlayerStateEvent(localClientNum, entityNum, event, parm);
}
