// Recording stand-ins of the action slots and the weapon cycle: the action
// slots' and the weapon selection's own modules replace them. Each call is
// written to the call log.
#include "cgame/cg_weapon_commands.h"

#include "core/calllog.h"

void CG_ActionSlotDown(int32_t localClientNum, int32_t slot) {
  CallLog_Recordf("CG_ActionSlotDown %d %d", localClientNum, slot);
}

void CG_ActionSlotUp(int32_t localClientNum, int32_t slot) {
  CallLog_Recordf("CG_ActionSlotUp %d %d", localClientNum, slot);
}

void CG_CycleWeaponCommand(int32_t localClientNum, bool forward) {
  CallLog_Recordf("CG_CycleWeaponCommand %d %d", localClientNum, forward ? 1 : 0);
}
