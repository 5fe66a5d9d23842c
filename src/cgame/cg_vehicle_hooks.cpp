#include "cgame/cg_vehicle_hooks.h"

namespace {
const CgVehicleHooks* g_vehicleHooks = nullptr;
}

void CG_SetVehicleHooks(const CgVehicleHooks* hooks) { g_vehicleHooks = hooks; }
const CgVehicleHooks* CG_GetVehicleHooks() { return g_vehicleHooks; }
