// Recording stand-in of what the configstring reactions and the state reset
// hand to parts not built yet (cg_configstrings_services.h): each call goes
// to the call log as its name and arguments; a material counts as streamed
// in when it was registered.
#include "cgame/cg_vehicle_hooks.h"
#include "cgame/cg_configstrings_services.h"
#include "core/calllog.h"

void Vehicle_RegisterClientDef(const char* name, int32_t slot) {
  CallLog_Recordf("Vehicle_RegisterClientDef %s %d", name ? name : "", slot);
  if (const CgVehicleHooks* h = CG_GetVehicleHooks(); h && h->setDef) h->setDef(name, slot);
}
bool CG_IsMaterialStreamedIn(const Material* material) { return material != nullptr; }
void DObj_ClearMaterialSwaps(DObj*) { CallLog_Record("DObj_ClearMaterialSwaps"); }
void DObj_SwapMaterial(DObj*, const char* oldName, const char* newName) {
  CallLog_Recordf("DObj_SwapMaterial %s %s", oldName, newName);
}
void VehicleAudio_Reset() {
  CallLog_Record("VehicleAudio_Reset");
  if (const CgVehicleHooks* h = CG_GetVehicleHooks(); h && h->reset) h->reset(0);
}
void CG_ResetPhysicsForRestart(int32_t lc) { CallLog_Recordf("CG_ResetPhysicsForRestart %d", lc); }
void DObjPhysics_ClearClient(int32_t lc) { CallLog_Recordf("DObjPhysics_ClearClient %d", lc); }
