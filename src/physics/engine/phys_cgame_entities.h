// The row through which the client entity walk asks physics for its
// entities' bodies and ragdolls (and keeps them across a level save).
// Installed while the client worlds exist.
#pragma once


void Phys_InstallClientEntityHooks();
// The row removed (the client worlds are going away).
void Phys_RemoveClientEntityHooks();

// The row through which the client game's collision world keeps its
// entities' physics proxies (cg_world.h); installed and removed with the
// client worlds.
void Phys_InstallClientProxyHooks();
void Phys_RemoveClientProxyHooks();
