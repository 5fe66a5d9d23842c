// The weapon modules that take part in the state machine's pass (switching,
// reloading, offhand, movement-driven states, aiming, melee, scripted
// actions) each fill their own entries of one hook record; installing it
// puts them all in place at once. Server game and client game install it at
// their start, so both sides predict the same states.
#pragma once

struct BgWeaponStateHooks;

// Fills `hooks` with every built-in weapon module's entries (entries no
// module owns stay null).
void BG_FillWeaponModuleHooks(BgWeaponStateHooks* hooks);
// Installs the record BG_FillWeaponModuleHooks gives.
void BG_InstallWeaponModules();
