// Recording stand-in of the weapon cycle: the weapon selection's own
// module replaces it. Each call is written to the call log.
#include "cgame/cg_weapon_commands.h"

#include "core/calllog.h"

void CG_CycleWeaponCommand(int32_t localClientNum, bool forward) {
  CallLog_Recordf("CG_CycleWeaponCommand %d %d", localClientNum, forward ? 1 : 0);
}
