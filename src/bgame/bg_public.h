// Shared game code: what the engine core and the asset database use of it.
// A recording stand-in.
#pragma once

#include <cstdint>

struct XAnim;
struct XModel;
struct WeaponDef;

// Loads "sp/omnvars.csv" into the omnvar table.
void BG_LoadOmnvarDefs();
// Resets the shared weapon definition registration.
void BG_ResetWeaponDefs();
// Remembers an animation's scripted-viewmodel data (its pointer at offset 208)
// in the per-level table when it carries any.
void BG_RegisterScriptedViewmodelAnim(XAnim* anim);
// Re-resolves the weapon definition table after assets changed.
void BG_RefreshWeaponDefs();

// The weapon's shown model for a variant, or null.
const XModel* BG_GetWeaponViewModel(uint32_t weapon, int32_t index, int32_t variant);
// Number of attachments of the weapon and their records (opaque here).
int32_t BG_GetWeaponAttachments(uint32_t weapon, const void** outList);
// Fills the variant index used with the two calls above.
void BG_GetWeaponWorldModelIndex(const WeaponDef* weaponDef, uint32_t weapon, int32_t* outIndex);
