// What the client's key commands run in the client game: the four action
// slots ("+actionslot 1" to "+actionslot 4" press and release slots 0 to 3)
// and the weapon cycle ("weapnext", "weapprev").
#pragma once

#include <cstdint>

void CG_ActionSlotDown(int32_t localClientNum, int32_t slot);
void CG_ActionSlotUp(int32_t localClientNum, int32_t slot);
void CG_CycleWeaponCommand(int32_t localClientNum, bool forward);
