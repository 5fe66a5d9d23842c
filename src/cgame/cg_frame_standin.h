// Test controls of the client-game frame's recording stand-ins. Only tests
// include this header.
#pragma once

#include <cstdint>

// The entities the process-list stand-in hands the frame (at most 64).
void CG_StandInSetProcessList(const uint16_t* entities, int32_t count);
// What the weapon selection answers.
void CG_StandInSetSelectWeaponResult(bool ok);
