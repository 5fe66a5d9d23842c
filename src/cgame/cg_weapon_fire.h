// A shot on the client: the fire events' sequence (view kick, loop-fire
// record, fire flags the view weapon plays from, muzzle flash and casing,
// fire sounds with the compass ping a firing soldier makes, rumble), the
// loop-fire beam's trace and sounds, the projectile's flyby, and the small
// weapon events around it: overheat, the melee markers and knife blood.
// Main thread only.
#pragma once

#include <cstdint>

struct ClientEntity;
struct EntityState;
struct FxEffectDef;
struct LocalEntity;
struct SoundAliasList;
struct CgFireRequest;

// A fire ping lasts the fire sound's length, this long when it is unknown.
inline constexpr int32_t CG_FIRE_PING_DEFAULT_MSEC = 1500;

// Whether a shot of the weapon shows on the compass: never for grenades,
// always when not silenced, and a silenced shot only while the player's own
// weapon reveals silenced fire.
bool CG_ShouldPingCompassForFire(int32_t localClientNum, const ClientEntity* cent, uint32_t weapon, bool alt);
// The compass ping of a player's or actor's shot at the sound's position;
// lengthMs < 0: the sound's length is not known.
void CG_AddFirePing(int32_t localClientNum, const ClientEntity* cent, uint32_t weapon, bool alt, const float* origin,
                    int32_t lengthMs);

// The fire sound: while the override flag is set the weapon's override for
// first person or not wins; else the fire sound with its first-person forms
// (player, left-hand player for hand 1, last shot, begin) when asked and set.
const SoundAliasList* CG_ChooseFireSound(int32_t localClientNum, uint32_t weapon, bool alt, bool firstPerson,
                                         bool lastShot, int32_t hand, int32_t variant, bool begin = false);
// The client game's fire-sound override flag (off at start).
void CG_SetFireSoundOverride(int32_t localClientNum, bool on);
bool CG_GetFireSoundOverride(int32_t localClientNum);

// The fire flags of a hand's shot (hidden entities get none): the flash, the
// shell ejection unless the weapon suppresses it, and the last shot.
void CG_SetWeaponFireFlags(ClientEntity* cent, int32_t hand, bool lastShot, bool ejectsBrass);

// Melee markers: ';' after a hit, '<' after a miss, one per entity.
inline constexpr uint8_t CG_MELEE_MARKER_HIT = ';';
inline constexpr uint8_t CG_MELEE_MARKER_MISS = '<';
// CG_SetMeleeMarker and CG_ClearMeleeMarker of the events:
// cg_event_services.h; CG_ClearMeleeMarkers: cg_init_services.h.

// ---- the shot ------------------------------------------------------------------------

// Definition values of a shot that this engine's weapon record does not
// carry; a row may be installed (null members, or no row: no weapon reveals
// silenced fire or suppresses its casing, no override, left-hand or begin
// sound, no vehicle-turret flash, no loop-fire definition, and the ADS
// spread is the hip minimum).
struct CgLoopFireDef {
  bool viewOnly;  // starts only in the player's own view
  const SoundAliasList* startSound[2];  // [0 others, 1 first person]
  const SoundAliasList* loopSound[2];
  const SoundAliasList* endSound[2];
};
struct CgWeaponFireDefQueries {
  bool (*revealsSilencedFire)(uint32_t weapon, bool alt);
  bool (*suppressesFireBrass)(uint32_t weapon, bool alt);
  const SoundAliasList* (*fireSoundOverride)(uint32_t weapon, bool alt, bool firstPerson);
  const SoundAliasList* (*leftHandFireSoundPlayer)(uint32_t weapon, bool alt);
  const SoundAliasList* (*fireBeginSoundPlayer)(uint32_t weapon, bool alt);
  const FxEffectDef* (*vehicleFlashEffect)(uint32_t weapon, bool alt);
  bool (*loopFireDef)(uint32_t weapon, bool alt, CgLoopFireDef* out);
  bool (*adsSpread)(uint32_t weapon, bool alt, float* outDegrees);
};
const CgWeaponFireDefQueries& CG_GetWeaponFireDefQueries();
void CG_SetWeaponFireDefQueries(const CgWeaponFireDefQueries* queries);  // null: none

// The fire events' entry: the weapon's view kick on the local player, the
// loop-fire record of beam and energy-turret weapons, the fire flags, the
// muzzle flash and casing, the fire sounds and the fire rumble. Weapon 0
// stands for the entity's own weapon (its alternate flag and model byte
// too). A weapon index past the loaded weapons raises
// "CG_FireWeapon: base weapon >= BG_GetNumWeapons()" (code 1) and plays
// nothing. (Declared with its request in cg_event_services.h.)

// Flash and casing of a turret in use, of an actor riding a vehicle whose
// weapon has a vehicle-turret flash, or of a vehicle or actor.
void CG_PlayWeaponFlashAndBrass(int32_t localClientNum, const EntityState* es, const char* flashTag, uint32_t weapon,
                                bool alt, int32_t weaponModelIndex);
// The shot's fire sounds: a last-shot event, or in view the player's
// last-round flag, is a last shot; a first shot (EV_FIRE_WEAPON_BEGIN) that
// is not the last asks for the begin sound.
void CG_PlayFireSounds(int32_t localClientNum, ClientEntity* cent, uint32_t event, const char* flashTag,
                       uint32_t weapon, bool alt, bool inView, int32_t hand);
// Beam and energy-turret weapons play nothing here; every other fire type
// one sound per shot.
void CG_PlayFireSoundForType(int32_t localClientNum, ClientEntity* cent, uint32_t event, const char* flashTag,
                             uint32_t weapon, bool alt, bool inView, int32_t hand, bool lastShot, bool begin);
// One fire sound at the flash tag (view model in view, the entity's model,
// else its trajectory), with the shooter's compass ping: the voice, or -1.
int32_t CG_PlayWeaponFireSoundAtTag(int32_t localClientNum, ClientEntity* cent, uint32_t event, const char* flashTag,
                                    uint32_t weapon, bool alt, bool inView, bool firstPerson, bool lastShot,
                                    int32_t hand, bool begin);
// The fire rumble of the variant (2, 1, else the default; each falls back
// on the default) on the local client, in view or for the vehicle the player
// drives or the turret it uses.
void CG_PlayFireRumble(int32_t localClientNum, const ClientEntity* cent, uint32_t weapon, bool alt, bool inView,
                       int32_t fireVariant);
// Starts or refreshes the entity's loop-fire record (a kind-1 local
// entity); null when nothing starts.
LocalEntity* CG_StartLoopFire(int32_t localClientNum, ClientEntity* cent, uint32_t weapon, bool alt, bool inView,
                              const char* flashTag, bool localView, int32_t hand, int32_t fireVariant);

// The loop-fire beam's trace for one frame from the player's eye: false
// without the local view or when the flash tag of hand 0's view model has no
// world placement. The seed is the record's fire time, so one fire event
// spreads the same way every frame; world hits go to the beam impact code
// unless skipImpact is set or the game is paused.
bool CG_UpdateBeamTraceFrom(int32_t localClientNum, const ClientEntity* cent, uint32_t weapon, bool alt,
                            const char* flashTag, bool localView, uint32_t seed, bool skipImpact, float* outStart,
                            float* outEnd, float* outFraction);
// The spread cone's end point: radius tan(inner)*range + r*(tan(outer) -
// tan(inner))*range, roll minRoll + r*(maxRoll - minRoll) (degrees), the
// roll drawn first.
void CG_RandomSpreadEnd(uint32_t* seed, const float* origin, const float* forward, const float* right,
                        const float* up, float innerSpread, float outerSpread, float range, float minRoll,
                        float maxRoll, float* outEnd);

// The local player's weapon overheating (EV_SV_OVERHEAT_WEAPON): its
// overheat sound at the entity and its effect at "tag_weapon".
// (CG_WeaponOverheatEvent is declared in cg_event_services.h.)
