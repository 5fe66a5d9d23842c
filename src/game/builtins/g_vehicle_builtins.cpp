// The builtins whose routines the vehicles own: the table rows point here,
// and each call goes on to the routine the vehicles installed.
#include "game/builtins/g_vehicle_builtins.h"

#include "core/hook_records.h"
#include "game/builtins/scr_builtin_routines.h"
#include "script/scr_variable.h"

namespace {

// Gives script stable entry points for vehicle routines that are installed at run time. A single
// row of function pointers is filled by GScr_SetVehicleBuiltins, and each wrapper passes its
// member to one of two forwarders, which call it or fall back to a not-built handler. The row is
// read at the time of the call, so a newly installed one takes effect at once.
GScrVehicleBuiltins vehicleBuiltins;

void forward(ScrBuiltin routine, ScrEntRef self, uint32_t id) {
  if (routine)
    routine(self, id);
  else
    GScr_NotBuilt(self, id);
}

// Kept apart from forward because methods have their own index and their own fallback.
void forwardMethod(ScrBuiltin routine, ScrEntRef self, uint32_t index) {
  if (routine)
    routine(self, index);
  else
    GScr_NotBuiltMethod(self, index);
}

}  // namespace

// Copies the row, so the caller's need not outlive the call. Null empties every member, and later
// script calls reach the fallbacks.
void GScr_SetVehicleBuiltins(const GScrVehicleBuiltins* row) { vehicleBuiltins = row ? *row : GScrVehicleBuiltins{}; }

namespace {
// Holds a function that looks up the row, not a copy, so what it yields follows later installs.
const HookRecordRegistration G_SCR_VEHICLE_BUILTINS_RECORD{
    "GScrVehicleBuiltins", [] { return hookRecord(&vehicleBuiltins); },
    HOOK_MEMBERS(GScrVehicleBuiltins,
                 HOOK_NEEDED(getVehicleNode),
                 HOOK_NEEDED(getVehicleNodeArray),
                 HOOK_NEEDED(getAllVehicleNodes),
                 HOOK_NEEDED(registerMethods),
                 HOOK_NEEDED(getVehicleTrackSegment),
                 HOOK_NEEDED(getVehicleTrackSegmentArray),
                 HOOK_NEEDED(getAllVehicleTrackSegments),
                 HOOK_NEEDED(getVehicleSpawnerArray),
                 HOOK_NEEDED(getVehicleCount),
                 HOOK_NEEDED(precacheVehicle),
                 HOOK_NEEDED(spawnVehicle),
                 HOOK_NEEDED(getVehicleArray),
                 HOOK_NEEDED(useVehicle),
                 HOOK_NEEDED(leaveVehicle))};
}  // namespace

// An empty member is fine to pass on: forward tests it before calling.
void GScr_GetVehicleNode(ScrEntRef self, uint32_t id) { forward(vehicleBuiltins.getVehicleNode, self, id); }
void GScr_GetVehicleNodeArray(ScrEntRef self, uint32_t id) { forward(vehicleBuiltins.getVehicleNodeArray, self, id); }
void GScr_GetAllVehicleNodes(ScrEntRef self, uint32_t id) { forward(vehicleBuiltins.getAllVehicleNodes, self, id); }

void GScr_GetVehicleTrackSegment(ScrEntRef self, uint32_t id) {
  forward(vehicleBuiltins.getVehicleTrackSegment, self, id);
}
void GScr_GetVehicleTrackSegmentArray(ScrEntRef self, uint32_t id) {
  forward(vehicleBuiltins.getVehicleTrackSegmentArray, self, id);
}
void GScr_GetAllVehicleTrackSegments(ScrEntRef self, uint32_t id) {
  forward(vehicleBuiltins.getAllVehicleTrackSegments, self, id);
}

void GScr_GetVehicleSpawnerArray(ScrEntRef self, uint32_t id) {
  forward(vehicleBuiltins.getVehicleSpawnerArray, self, id);
}
void GScr_GetVehicleCount(ScrEntRef self, uint32_t id) { forward(vehicleBuiltins.getVehicleCount, self, id); }
void GScr_PrecacheVehicle(ScrEntRef self, uint32_t id) { forward(vehicleBuiltins.precacheVehicle, self, id); }
void GScr_SpawnVehicle(ScrEntRef self, uint32_t id) { forward(vehicleBuiltins.spawnVehicle, self, id); }
void GScr_GetVehicleArray(ScrEntRef self, uint32_t id) { forward(vehicleBuiltins.getVehicleArray, self, id); }

// These two are methods called on an entity, so they pass a method index, not a builtin id.
void GScr_UseVehicle(ScrEntRef self, uint32_t index) { forwardMethod(vehicleBuiltins.useVehicle, self, index); }
void GScr_LeaveVehicle(ScrEntRef self, uint32_t index) { forwardMethod(vehicleBuiltins.leaveVehicle, self, index); }

// Without an installed routine this does nothing and reports nothing, so the row must be set first
// for the methods to be registered.
void GScr_RegisterVehicleScriptMethods() {
  if (vehicleBuiltins.registerMethods) vehicleBuiltins.registerMethods();
}
