// Test controls of the client-game frame's recording stand-ins. Only tests
// include this header.
#pragma once

#include <cstdint>

// What the weapon selection answers.
void CG_StandInSetSelectWeaponResult(bool ok);
