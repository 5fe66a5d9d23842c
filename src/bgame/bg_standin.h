// Test controls of the shared game code stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

#include <cstdint>

// Whether the weapon of that index (bits 0-8) stops the player while it
// fires (its definition byte is not known yet).
void BG_StandInSetWeaponFreezeWhenFiring(uint32_t index, bool freeze);

void BG_StandInReset();
