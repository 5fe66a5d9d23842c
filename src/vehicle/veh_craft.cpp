// The pushed craft's entries from the physics-vehicle drive control and the
// vehicles' physics step, by vehicle type.
#include "vehicle/veh_craft.h"

#include "database/records/db_records.h"
#include "vehicle/veh_public.h"

namespace {

// Without a definition the type is -1, which matches no craft case, so both dispatchers return
// false.
int32_t typeOf(const Vehicle* veh) {
  const VehicleDef* def = VEH_DefOf(veh);
  return def ? def->type : -1;
}

}  // namespace

// True means a craft's own handler took the input; false, also returned without a physics body,
// means nothing was done with it.
bool VEH_CraftSetDriveInput(Vehicle* veh, const PhysVehDriveInput* input) {
  if (!veh->physVehicle) return false;
  switch (typeOf(veh)) {
    case VEH_TYPE_JETBIKE: VEH_JetbikeSetDriveInput(veh, input); return true;
    case VEH_TYPE_HOVER: VEH_HoverSetDriveInput(veh, input); return true;
    case VEH_TYPE_DIVEBOAT: VEH_DiveboatSetDriveInput(veh, input); return true;
    default: return false;
  }
}

// Follows the same rule as the input dispatch, so a vehicle is accepted by both or by neither.
bool VEH_CraftStep(Vehicle* veh, float dt) {
  if (!veh->physVehicle) return false;
  switch (typeOf(veh)) {
    case VEH_TYPE_JETBIKE: VEH_JetbikeStep(veh, dt); return true;
    case VEH_TYPE_HOVER: VEH_HoverStep(veh, dt); return true;
    case VEH_TYPE_DIVEBOAT: VEH_DiveboatStep(veh, dt); return true;
    default: return false;
  }
}
