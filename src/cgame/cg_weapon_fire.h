// The small weapon events of the client game around a shot: the compass ping
// a firing soldier makes, the fire sound's choice, the fire flags the view
// weapon plays from, the melee markers, knife blood and the overheat of the
// local player's weapon. Main thread only.
#pragma once

#include <cstdint>

struct ClientEntity;
struct SoundAliasList;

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

// The fire sound: the first-person forms when asked and set, the left-hand
// player sound for hand 1.
const SoundAliasList* CG_ChooseFireSound(int32_t localClientNum, uint32_t weapon, bool alt, bool firstPerson,
                                         bool lastShot, int32_t hand, int32_t variant);

// The fire flags of a hand's shot (hidden entities get none): the flash, the
// shell ejection unless the weapon suppresses it, and the last shot.
void CG_SetWeaponFireFlags(ClientEntity* cent, int32_t hand, bool lastShot, bool ejectsBrass);

// Melee markers: ';' after a hit, '<' after a miss, one per entity.
inline constexpr uint8_t CG_MELEE_MARKER_HIT = ';';
inline constexpr uint8_t CG_MELEE_MARKER_MISS = '<';
// CG_SetMeleeMarker and CG_ClearMeleeMarker of the events:
// cg_event_services.h; CG_ClearMeleeMarkers: cg_init_services.h.
