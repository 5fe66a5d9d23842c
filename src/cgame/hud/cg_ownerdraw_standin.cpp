// Recording stand-ins of the owner draws whose parts are not built yet
// (cg_ownerdraw_services.h) and of the vehicles' HUD items: each call goes
// to the call log.
#include "cgame/hud/cg_ownerdraw_services.h"

#include "core/calllog.h"

void CG_OwnerDrawNotBuilt(const CgOwnerDrawArgs& a, int32_t ownerDraw) {
  CallLog_Recordf("CG_OwnerDraw %d %d", a.localClientNum, ownerDraw);
}

// The client-side vehicles draw no HUD items of their own yet.
void Vehicle_DrawHudOwnerDraw(const CgOwnerDrawArgs& a, int32_t ownerDraw, int32_t compassType) {
  CallLog_Recordf("Vehicle_DrawHudOwnerDraw %d %d %d", a.localClientNum, ownerDraw, compassType);
}
