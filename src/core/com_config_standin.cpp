// The least start-up needs of the hardware presets: no preset table is read
// yet.
#include "core/com_config.h"

#include "core/calllog.h"
#include "core/com_dvars.h"

void Com_ApplyHardwarePresets(int32_t localClientNum, bool restart) {
  CallLog_Recordf("Com_ApplyHardwarePresets %d %d", localClientNum, restart ? 1 : 0);
}

bool Com_CheckConfigureChecksum() { return false; }

bool Sys_HardwareChanged() { return false; }

void Com_ApplyRecommendedSettings() {
  dvar* recommendedSet = Dvar_RegisterBool("com_recommendedSet", false, DVAR_SAVED);
  if (!DvarBool(recommendedSet) || Com_CheckConfigureChecksum()) {
    Com_ApplyHardwarePresets(0, false);
    Dvar_SetBool(recommendedSet, true);
  }
  if (Sys_HardwareChanged()) Com_ApplyHardwarePresets(0, false);
}
