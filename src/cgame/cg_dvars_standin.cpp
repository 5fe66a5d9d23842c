// Recording stand-ins of the registration steps of client-game modules that
// are not built yet; each records its call so that the order of
// CG_RegisterDvars can be checked.
#include "cgame/cg_vehicle_hooks.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_motiontracker.h"
#include "core/calllog.h"
#include "effects/fx_vector_field.h"

void CG_RegisterVehicleDvars() {
  CallLog_Record("CG_RegisterVehicleDvars");
  if (const CgVehicleHooks* h = CG_GetVehicleHooks(); h && h->registerDvars) h->registerDvars();
}
void CG_RegisterDynEntDvars() { CallLog_Record("CG_RegisterDynEntDvars"); }
void CG_RegisterSplineDebugDvars() { CallLog_Record("CG_RegisterSplineDebugDvars"); }
void CG_RegisterVectorFieldDvars() {
  CallLog_Record("CG_RegisterVectorFieldDvars");
  VectorField_RegisterDvars();
}
