// Recording stand-in of the shared game code.
#include "bgame/bg_public.h"
#include "bgame/bg_standin.h"
#include "bgame/bg_weapons.h"

#include <cstring>
#include <mutex>

namespace {

struct BgState {
  // One bit per weapon index, 32 to a word: index 37 is bit 5 of word 1.
  uint32_t freezeWhenFiring[(WEAPON_INDEX_MASK + 1) / 32];
};
BgState bg;
std::mutex weaponFieldLock;

}  // namespace

bool BG_GetWeaponFreezeMovementWhenFiring(uint32_t weapon, bool altMode) {
  uint32_t index = BG_GetWeaponIndex(weapon);
  // In alt mode the alternate weapon's bit answers only if that weapon has a nonzero index;
  // otherwise the weapon's own bit does.
  if (altMode && BG_GetWeaponIndex(BG_GetAltWeapon(weapon)) != 0) index = BG_GetWeaponIndex(BG_GetAltWeapon(weapon));
  std::lock_guard<std::mutex> hold(weaponFieldLock);
  return (bg.freezeWhenFiring[index / 32] >> (index % 32)) & 1u;
}

void BG_StandInSetWeaponFreezeWhenFiring(uint32_t index, bool freeze) {
  index = BG_GetWeaponIndex(index);
  std::lock_guard<std::mutex> hold(weaponFieldLock);
  if (freeze) bg.freezeWhenFiring[index / 32] |= 1u << (index % 32);
  else bg.freezeWhenFiring[index / 32] &= ~(1u << (index % 32));
}

void BG_StandInReset() {
  std::lock_guard<std::mutex> hold(weaponFieldLock);
  // Value initialization zeroes the whole array, so no weapon freezes until a bit is set again.
  bg = BgState{};
}
