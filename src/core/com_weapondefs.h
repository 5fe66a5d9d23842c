// Which side registered the shared weapon definitions (1 is the server
// game), so that only that side's shutdown resets them.
#pragma once

#include <cstdint>

inline constexpr int32_t WEAPON_DEF_OWNER_SERVER = 1;

void Com_SetWeaponDefOwner(int32_t owner);
// Does nothing unless owner is the recorded one; then forgets the owner and
// resets the shared weapon registration.
void Com_ClearWeaponDefOwner(int32_t owner);
int32_t Com_GetWeaponDefOwner();

// The reset of the shared weapon registration (BG_ClearWeaponDefs); the
// shared game code installs it when it starts.
void Com_SetWeaponDefResetHook(void (*resetWeaponDefs)());
