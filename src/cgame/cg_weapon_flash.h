// The muzzle flash at the weapon's flash tag and the shell casing at
// "tag_brass", on a view-model hand or the firing entity's model.
#pragma once

#include <cstdint>

// "cg_brass" (casings on or off); the view-model dvars' registration calls it.
void CG_RegisterBrassDvar();

void CG_PlayWeaponFlash(int32_t localClientMask, int32_t entityNum, uint32_t weapon, bool alt, int32_t weaponModelIndex,
                        bool firstPerson, const char* flashTag, bool fullyAimed);
// A weapon index at or past the loaded weapons raises code 1 and plays
// nothing (while casings are on).
void WeaponEjectBrass(int32_t localClientMask, int32_t entityNum, uint32_t weapon, bool alt, bool lastShot,
                      bool firstPerson);
void WeaponEjectBrassLeftHand(int32_t localClientMask, int32_t entityNum, uint32_t weapon, bool alt, bool lastShot);
