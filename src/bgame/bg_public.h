// Shared game code: what the engine core and the asset database use of it.
// Partly a recording stand-in (bg_standin.cpp).
#pragma once

#include <cstdint>

struct XAnim;
struct XModel;
struct WeaponDef;

// Loads "sp/omnvars.csv" into the omnvar table (bg_omnvars.h).
void BG_LoadOmnvarDefs();
// Shutdown of the shared weapon definitions: the count back to 0 (the
// core's owner record calls it through its hook).
void BG_ClearWeaponDefs();
// Adds an animation that carries scripted view-model blend times to the
// registered scripted animations (bg_scripted_anims.h); the database calls
// it for every animation it loads.
void BG_RegisterScriptedAnimParts(XAnim* anim);
// Takes an animation the database releases out of them again.
void BG_UnregisterScriptedAnimParts(const XAnim* anim);
// Recomputes the weapon definitions' links after zones loaded or unloaded;
// the database calls it while it holds asset readers off.
void BG_RelinkWeaponDefs();

// The weapon's view model of a model index (1 the alternate-model variant),
// with its attachments' name overrides; null when the table has none.
const XModel* BG_GetWeaponViewModel(uint32_t weapon, bool useAlt, int32_t modelIndex);
// The world model's index for the weapon value (bg_weapon_sounds.cpp).
void BG_GetWeaponWorldModelIndex(const WeaponDef* weaponDef, uint32_t weapon, int32_t* outIndex);
