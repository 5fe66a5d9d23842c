// Test controls of the client-game frame's recording stand-ins. Only tests
// include this header.
#pragma once

#include <cstdint>

// What the weapon selection answers.
void CG_StandInSetSelectWeaponResult(bool ok);
// What the night-vision state answers (until set: off, and the fade 1 of
// a picture that is not darkened).
void CG_StandInSetNightVision(bool on, float fade);
