// Test controls of the shared game code stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

#include <cstdint>

int32_t BG_StandInGetScriptedViewmodelAnimCount();

// Weapon definitions: a field of the definition of index (bits 0-8 of a
// packed weapon) reads the given value; a byte field reads the low byte of
// an integer. Every other field reads 0.
void BG_StandInSetWeaponIntField(uint32_t index, uint32_t fieldId, int32_t value);
void BG_StandInSetWeaponFloatField(uint32_t index, uint32_t fieldId, float value);
void BG_StandInSetWeaponFreezeWhenFiring(uint32_t index, bool freeze);

void BG_StandInReset();
