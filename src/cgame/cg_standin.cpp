// Recording stand-ins of the client game's snapshot processing.
#include "cgame/cg_standin.h"

#include "cgame/cg_public.h"
#include "core/calllog.h"

void CG_ProcessSnapshot(int32_t localClientNum) {
  CallLog_Recordf("CG_ProcessSnapshot %d", localClientNum);
  // The commands the snapshot's hand-over brought, in order.
  CG_ExecuteNewServerCommands(localClientNum);
}
