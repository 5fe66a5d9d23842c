// Weapon names on the client: the localized display name of every weapon
// (refilled when the weapon set changes), the localized attachment names
// under a 1-based index the client gives the loaded attachments, and the
// display name of a weapon composed with its attachments.
#pragma once

#include <cstdint>

struct Material;
struct WeaponAttachment;
struct WeaponDef;

// The attachments that get a display name; later ones have none.
inline constexpr int32_t CG_MAX_ATTACHMENT_NAMES = 128;
inline constexpr int32_t CG_WEAPON_NAME_SLOTS = 360;

void CG_CacheWeaponNames(int32_t localClientNum);
// The cached display name of a weapon index ("" when none is cached).
const char* CG_GetCachedWeaponName(uint32_t weaponIndex);
// The hint icon of a weapon index, from the table's entry index + 4.
const Material* CG_GetWeaponHintIcon(uint32_t weaponIndex);
// Null for no attachment and for one past the 128 the index holds.
const char* CG_GetAttachmentDisplayName(const WeaponAttachment* attachment);
// The attachment's 1-based index, 0 while it has none.
int32_t CG_GetAttachmentNameIndex(const WeaponAttachment* attachment);
// Forgets the index and the cached names (the client game's shutdown).
void CG_ClearWeaponNames();
// The composed name, always terminated within size (nothing written for a
// size of 0); answers the buffer.
char* CG_GetWeaponDisplayName(uint32_t weapon, bool useAlt, char* buffer, int32_t size);
// The weapon in use: the predicted player's, or the turret's while the
// player uses one.
const WeaponDef* CG_GetCurrentWeaponDef(int32_t localClientNum);
char* CG_GetCurrentWeaponName(int32_t localClientNum, char* buffer, int32_t size);
// Asks the streamer for the models the held weapon shows in first person.
void CG_StreamHeldWeaponModels(int32_t localClientNum, uint32_t weapon);
