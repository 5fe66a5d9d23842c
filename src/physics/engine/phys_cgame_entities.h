// The row through which the client entity walk asks physics for its
// entities' bodies and ragdolls (and keeps them across a level save).
// Installed while the client worlds exist.
#pragma once


void Phys_InstallClientEntityHooks();
// The row removed (the client worlds are going away).
void Phys_RemoveClientEntityHooks();
