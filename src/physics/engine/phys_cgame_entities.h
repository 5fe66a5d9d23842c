// The row through which the client entity walk asks physics for its
// entities' bodies and ragdolls (and keeps them across a level save).
// Installed while the client worlds exist.
#pragma once

#include <cstdint>

void Phys_InstallClientEntityHooks();
// The row removed and the bodies forgotten (their world is going away).
void Phys_RemoveClientEntityHooks();
// The body the row keeps for a client entity (0: none); tests look at it.
uint64_t Phys_GetClientEntityBody(int32_t entityNum);
