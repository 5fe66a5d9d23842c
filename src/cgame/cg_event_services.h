// What the entity events, their effects and the entity-type handlers ask of
// the client game's other parts (weapon media, sound plays, tags, the view
// model, weapon fire and impacts, shields, weapon selection, the mech suit,
// the detonator, vehicles, the HUD, scriptable entities, reactive motion)
// and of the physics above the client game. Those parts are not built yet:
// each call is a recording stand-in (cg_event_services_standin.cpp, test
// controls in cg_event_standin.h) that its part replaces.
#pragma once

#include <cstdint>

#include "cgame/cg_sound_play.h"
#include "cgame/cg_tags.h"

struct ClientEntity;
struct EntityState;
struct FxEffectDef;
struct SoundAliasList;
struct SoundAlias;

// Surface types the per-surface tables hold.
inline constexpr int32_t CG_SURFACE_COUNT = 53;

// ---- weapon media -----------------------------------------------------------

// The sounds of a weapon definition the events play; each has a non-player
// and a player variant.
enum CgWeaponSound : int32_t {
  CG_WSND_ITEM_PICKUP,
  CG_WSND_AMMO_PICKUP,
  CG_WSND_EMPTY_FIRE,
  CG_WSND_ADS_REQUIRED,
  CG_WSND_RELOAD,
  CG_WSND_RELOAD_EMPTY,
  CG_WSND_RELOAD_START,
  CG_WSND_RELOAD_END,
  CG_WSND_RAISE,
  CG_WSND_FIRST_RAISE,
  CG_WSND_PUTAWAY,
  CG_WSND_ALT_SWITCH,
  CG_WSND_PULLBACK,
  CG_WSND_RECHAMBER,
  CG_WSND_MELEE_SWIPE,
  CG_WSND_MELEE_HIT,
  CG_WSND_MELEE_MISS,
  CG_WSND_NIGHTVISION_ON,
  CG_WSND_NIGHTVISION_OFF,
  CG_WSND_PROJECTILE_EXPLOSION,
  CG_WSND_DUD,
  CG_WSND_PROJECTILE,
  CG_WSND_IGNITION,
  CG_WSND_OFFHAND_PREPARE,  // the event sound of an offhand's preparation, [1] its second form
  CG_WSND_COUNT
};
enum CgWeaponEffect : int32_t {
  CG_WFX_PROJECTILE_EXPLOSION,
  CG_WFX_DUD,
  CG_WFX_TRAIL,
  CG_WFX_TRAIL_ALT,
  CG_WFX_IGNITION,
  CG_WFX_SECOND,
  CG_WFX_COUNT
};
// What the events read of a weapon definition (already resolved through the
// alternate weapon when the alternate mode is asked for and named).
struct CgEventWeaponInfo {
  const SoundAliasList* sounds[CG_WSND_COUNT][2];  // [sound][0 non-player, 1 player]
  const SoundAliasList* bounceSounds[CG_SURFACE_COUNT];
  const SoundAliasList* rollSounds[CG_SURFACE_COUNT];
  const FxEffectDef* effects[CG_WFX_COUNT];
  int32_t weaponClass;
  bool offhand;
  bool knife;
  bool suppressEmptyFireSound;
  bool altModeAttachment;  // carries an attachment of type 1
  bool hasFlybySound;
  bool spinningBarrel;
  bool hasViewModelAnim[2];  // 62 night-vision wear, 63 remove
  int32_t barrelMode;        // 0 one flash tag, 1 two
  int32_t projectileKind;    // 3 and 6: delayed ignition
  int32_t ignitionDelayMs;
  float explosionRadius;
  int32_t explosionDamage[2];
  float reactive[5];  // envelope amplitude, frequency, oscillation amplitude, exponent, duration
  float meleeRange;
  float barrelSpinSpeed;
  // Impacts of weapons that bring their own sounds: a per-surface table, or
  // one custom sound for every surface.
  const SoundAliasList* impactSounds[CG_SURFACE_COUNT];
  const SoundAliasList* customImpactSound;
  // Positive: the effect volumes react along the weapon's bullet paths.
  int32_t bulletPathEffects;
};
// False: the weapon has no definition (nothing of it plays).
bool CG_GetEventWeaponInfo(uint32_t weapon, bool altMode, CgEventWeaponInfo* out);

// ---- the client's sound media -----------------------------------------------------
// (The effects and the impact table are the map's media, cg_media.h.)
// A per-surface sound of one of the named surface-sound tables
// ("bullet_large", "melee_knife_hit", "slide_start_plr", ...).
const SoundAliasList* CG_GetSurfaceSound(const char* table, int32_t surface);
// The cached sound of a sound index (1 to 511), null when none (the map
// start's sound cache, cg_start.cpp).
const SoundAlias* CG_PickCachedSoundAlias(int32_t soundIndex, int32_t selector);

// ---- sound plays ------------------------------------------------------------------
// The plays by alias list, by name and by sound index: cg_sound_play.h.
// Stops the entity's sounds of a sound index.
void CG_SetEntitySoundValue(int32_t localClientNum, int32_t entityNum, int32_t soundIndex);
// CG_ScaleSpeedSound: cg_sound_sets.h. CG_PlayWeaponEventSound and
// CG_PlayWeaponFireSound: cg_accessors.h.
void CG_PlayDetonatorSound(int32_t localClientNum, ClientEntity* cent, bool alt, bool player, int32_t skip);

// ---- tags and the view model ------------------------------------------------------
// The bolted effects on tags: cg_tags.h.
void CG_StopBoltedEffectFromConfigstring(int32_t localClientNum, int32_t entityNum, int32_t configstring);
// The world position of a tag of the entity's model; false without one.
bool CG_GetTagPosition(int32_t localClientNum, int32_t entityNum, const char* tagName, float* out);
// The bone of that name in the entity's model (-1: none).
int32_t CG_FindModelBone(int32_t entityNum, const char* boneName);
// The number of bones of the entity's model (0: no model).
int32_t CG_GetModelBoneCount(int32_t localClientNum, int32_t entityNum);
int32_t CG_GetViewModelEntityNum(int32_t localClientNum, int32_t hand);
// Records a view effect on the view model; false when the view model has
// no "tag_camera".
bool CG_RecordViewModelEffect(int32_t localClientNum, const FxEffectDef* def);
void CG_GetEntityEyePosition(int32_t localClientNum, int32_t entityNum, float* out);
void CG_GetEntityViewVectors(int32_t localClientNum, int32_t entityNum, float* forward);
// The default flash tag of a weapon ("tag_flash", "tag_flash_launcher",
// "tag_flash_silenced").
const char* CG_GetWeaponTracerTag(uint32_t weapon, bool alt);

// ---- weapon fire, impacts and shields (their own parts) -----------------------------
struct CgFireRequest {
  uint32_t event;
  const char* tagName;  // null: the bone below
  int32_t boneIndex;
  uint32_t weapon;
  bool alt;
  uint8_t modelIndex;
  bool withSounds;
  bool muzzleEffects;
  uint8_t fireVariant;   // 0, 1 or 2: the rumble's variant (the events pass 0)
  uint8_t flashVariant;  // kept on the entity with its fire flags
};
// The shot's effects (cg_weapon_fire.h tells the sequence).
void CG_FireWeapon(int32_t localClientNum, ClientEntity* cent, const CgFireRequest* request);
struct CgImpactRequest {
  uint32_t event;
  int32_t shooter;
  int32_t hitEntity;
  uint32_t weapon;
  bool alt;
  uint8_t modelIndex;
  const uint8_t* typeData;
  float position[3];
  float normal[3];
  int32_t surface;
  uint8_t thirdByte;
  uint32_t flagWord;
  float start[3];  // character hits: the shot start
};
void CG_BulletHitEvent(int32_t localClientNum, const CgImpactRequest* request);
// The beam impacts and character hits: cg_beam_impacts.h.
// The riot shield's hits and explosions: cg_riotshield.h.
void CG_FreeFirstActiveEffects(int32_t localClientNum);
// CG_GetImpactEffectAndSound: cg_bullet_impacts.h.
void CG_PhysicsExplosion(int32_t localClientNum, int32_t kind, const float* origin, float inner, float outer,
                         const float* direction, float magnitude);
void CG_BulletTraceEvent(int32_t localClientNum, ClientEntity* cent);
void CG_BulletTracerEvent(int32_t localClientNum, ClientEntity* cent, bool askFirst);
void CG_SetOffhandItem(int32_t localClientNum, uint32_t weapon);
uint32_t CG_GetOffhandItem(int32_t localClientNum);
// The weapon selection (CG_OutOfAmmoEvent, CG_GetWeaponSelection): cg_weapon_select.h.
void CG_MeleeBloodEvent(int32_t localClientNum, uint32_t parm);
void CG_SetMeleeMarker(int32_t localClientNum, int32_t entityNum, uint32_t weapon, bool alt, uint32_t event,
                       uint32_t parm);
void CG_ClearMeleeMarker(int32_t localClientNum, int32_t entityNum);
void CG_MeleeTraceEffects(int32_t localClientNum, int32_t entityNum, uint32_t weapon);
void CG_MeleeBulletPathEffects(const float* start, const float* end);
void CG_WeaponOverheatEvent(int32_t localClientNum, ClientEntity* cent);

// ---- the client shell's input state ------------------------------------------------
void CG_SetClientStance(int32_t localClientNum, int32_t stance);
void CG_ClearClientAdsToggle(int32_t localClientNum);

// ---- mech suit, vehicles, scriptables ---------------------------------------------
// The mech suit's shakes, footsteps, offhand flash and tracked missile: cg_mech.h.
void CG_VehicleEvent(int32_t localClientNum, ClientEntity* cent, uint32_t event, uint32_t parm);
int32_t CG_VehicleBarrelMode(int32_t entityNum);
// The vehicle's trophy definition: explosion effect, launcher effect and up
// to four launcher tags (null ends the list); false without a definition.
struct CgTrophyDef {
  const FxEffectDef* explosion;
  const FxEffectDef* launcher;
  const char* tags[4];
};
bool CG_GetVehicleTrophyDef(int32_t entityNum, CgTrophyDef* out);
void CG_ScriptableExplosion(int32_t localClientNum, int32_t entityNum, uint32_t weapon, const float* origin,
                            float radius, int32_t damageA, int32_t damageB);
void CG_ScriptableMelee(int32_t localClientNum, int32_t entityNum);
void CG_ScriptableVehicleDamage(int32_t localClientNum, int32_t entityNum, uint32_t parm);

// ---- HUD -------------------------------------------------------------------------
void CG_FlashOffhand(int32_t localClientNum, uint32_t event);
void CG_EndWeaponFireSoundSlots(int32_t localClientNum, int32_t entityNum);
// CG_CompassAddFirePing: hud/cg_compass_actors.h.
// A firing turret's compass record takes the shot's time:
// CG_CompassTurretEvent, hud/cg_compass_actors.h.
void CG_HudGrenadeIndicator(int32_t localClientNum, int32_t entityNum);
void CG_HudTurretRecord(int32_t localClientNum, int32_t entityNum);
// Rumble operations: kind 0 on the entity, 1 at a position, 2 and 3 their
// loops, 4 stop one, 5 stop all.
void CG_RumbleOp(int32_t localClientNum, int32_t kind, const char* name, int32_t entityNum, const float* origin);

// ---- reactive motion ------------------------------------------------------------
// False: refused (while 3 impulses are live).
bool CG_AddReactiveMotionImpulse(int32_t localClientNum, const float* origin, int32_t startTime, float strength,
                                 const float* values);

// ---- scene --------------------------------------------------------------------------
// CG_GetRenderFlagsForEntity: cg_posing.h.
void CG_AddModelToScene(int32_t localClientNum, int32_t entityNum, uint32_t renderFlags, const float* lightingOrigin);
void CG_AddBrushToScene(int32_t entityNum, uint16_t brushModel, const float* origin, const float* angles,
                        uint32_t renderFlags);
// The local box (mins, maxs) of a brush model; false without one.
bool CG_GetBrushModelBounds(uint16_t brushModel, float* mins, float* maxs);
void CG_LinkBrushModel(int32_t entityNum, const float* mins, const float* maxs, const float* origin,
                       const float* quat);
int32_t CG_GetWorldLockCount();
// The model's local bounds (centre and half extents); false without a model.
bool CG_GetModelBounds(int32_t entityNum, float* centre, float* halfSize);
void CG_MoveClientCollisionModel(int32_t localClientNum, ClientEntity* cent);
bool CG_HasClientCollisionModel(const ClientEntity* cent);
void CG_RegisterEntityLaser(int32_t localClientNum, int32_t entityNum);
void CG_UpdateProjectileFlybySound(int32_t localClientNum, ClientEntity* cent);
// The turret's spin fraction (0..1) of the entity's barrel.
float CG_GetTurretSpinFraction(const ClientEntity* cent);
void CG_TurretSoundsAndFlash(int32_t localClientNum, ClientEntity* cent, int32_t barrelMode);
void CG_AimTurretAtPlayer(int32_t localClientNum, ClientEntity* cent);
bool CG_PlayerInTurretView(int32_t localClientNum, int32_t entityNum);
void CG_RunVehicleHandler(int32_t localClientNum, ClientEntity* cent, bool addToScene, bool relink);
// Primary lights: the map's count, its definition, whether scriptables drive
// the light this frame, and the runtime record the light writes.
struct CgPrimaryLightDef {
  float origin[3];
  float direction[3];
  float coneLimit;  // cosine
  float maxTravel;
};
struct CgPrimaryLightRuntime {
  float color[3];
  float direction[3];
  float origin[3];
  float radius;
  float cosOuter;
  float cosInner;
  int32_t exponent;
  uint8_t flags;
};
int32_t CG_GetPrimaryLightCount();
const CgPrimaryLightDef* CG_GetPrimaryLightDef(int32_t index);
CgPrimaryLightRuntime* CG_GetPrimaryLightRuntime(int32_t index);
bool CG_IsPrimaryLightScriptDriven(int32_t index);
void CG_MarkPrimaryLightChanged(int32_t index);

// The remote missile the local player steers (-1 none).
int32_t CG_GetRemoteMissileEntityNum(int32_t localClientNum);
