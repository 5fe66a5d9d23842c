// What the alternate-mode release asks of the client's weapon selection:
// the weapon chosen now with its alternate flag, and a request to select a
// weapon in a mode. The selection's own module answers them; until it
// exists a stand-in does (cg_viewmodel_select_standin.cpp).
#pragma once

#include <cstdint>

// The selected weapon (0 none); *outAlt its alternate flag.
uint32_t CG_ViewModelSelectedWeapon(int32_t localClientNum, bool* outAlt);
// Asks the selection for the weapon with the alternate flag; true when the
// selection is (now) that weapon.
bool CG_ViewModelRequestWeapon(int32_t localClientNum, uint32_t weapon, bool alt);
