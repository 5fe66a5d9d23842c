// Recording stand-ins of what the map start's initialisation asks of
// modules not built yet (cg_init_services.h): each call goes to the call
// log.
#include "cgame/cg_init_services.h"

#include "core/calllog.h"

void CG_ResetOmnvars(int32_t localClientNum) { CallLog_Recordf("CG_ResetOmnvars %d", localClientNum); }
void CG_StartEffectsSystem(int32_t localClientNum) { CallLog_Recordf("CG_StartEffectsSystem %d", localClientNum); }
void CG_SetOnlinePresence(const char* text) { CallLog_Recordf("CG_SetOnlinePresence %s", text ? text : ""); }
void CG_StartOnlineMap(int32_t localClientNum) { CallLog_Recordf("CG_StartOnlineMap %d", localClientNum); }
