/*
 * Holds the installed row of vehicle callbacks and hands it to the rest of the client game; it
 * keeps the caller's pointer, so the row must stay alive while installed.
 */
#include "cgame/cg_vehicle_hooks.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_snapshot.h"
#include "core/hook_records.h"

namespace {
const CgVehicleHooks* g_vehicleHooks = nullptr;
}

void CG_SetVehicleHooks(const CgVehicleHooks* hooks) { g_vehicleHooks = hooks; }

namespace {
const HookRecordRegistration CG_VEHICLE_HOOKS_RECORD{
    "CgVehicleHooks", [] { return hookRecord(g_vehicleHooks); },
    HOOK_MEMBERS(CgVehicleHooks,
                 HOOK_NEEDED(registerDvars),
                 HOOK_NEEDED(reset),
                 HOOK_NEEDED(setDef),
                 HOOK_NEEDED(spawn),
                 HOOK_NEEDED(update),
                 HOOK_NEEDED(event),
                 HOOK_NEEDED(archive),
                 HOOK_NEEDED(view),
                 HOOK_NEEDED(visionSet),
                 HOOK_NEEDED(mapFov),
                 HOOK_NEEDED(pose))};
}  // namespace
const CgVehicleHooks* CG_GetVehicleHooks() { return g_vehicleHooks; }

// Reports the entity to the vehicles as local client 0, and does nothing when no row or no spawn
// member is installed.
void CG_VehicleClientInit(int32_t entityNum) {
  if (const CgVehicleHooks* h = CG_GetVehicleHooks(); h && h->spawn) h->spawn(0, CG_GetEntity(entityNum));
}
