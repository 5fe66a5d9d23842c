// Weapon-name arguments shared by the weapon builtins' files (not an
// interface: only gscr_*.cpp include it).
#pragma once

#include <cstdint>

#include "script/scr_value.h"

struct GameEntity;

namespace gscr {

// A full weapon name rebuilt or printed here is cut at this many bytes.
inline constexpr int32_t WEAPON_NAME_BUFFER = 1024;

struct WeaponArg {
  const char* name;
  uint32_t weapon;  // packed; 0 for "none" or a name that gives no weapon
  bool alt;         // the name begins with "alt_" (any case)
};

// Whether the text begins with "alt_" in any case.
bool weaponNameAsksAlt(const char* name);
// The argument turned into a packed weapon, unchecked.
WeaponArg weaponArg(uint32_t arg);
// The name test: a weapon's complete name rebuilt from the packed value
// and the "alt_" request must equal the argument byte for byte; a name
// that gives no weapon must be "none" in any case. False after the script
// error.
bool checkedWeaponArg(uint32_t arg, WeaponArg* out);

}  // namespace gscr
