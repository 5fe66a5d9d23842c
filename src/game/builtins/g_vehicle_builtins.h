// What the builtin tables ask of the vehicles, which sit above the game and
// install the row in their start-up (VEH_Init): the routines of the vehicle
// node functions (a null member runs as a routine not built yet) and the
// vehicle methods' routines. (The vehicle nodes' code fields go through the
// class-field registrars.)
#pragma once

#include "script/scr_stack.h"

struct GScrVehicleBuiltins {
  ScrBuiltin getVehicleNode;       // function 0x1e7
  ScrBuiltin getVehicleNodeArray;  // function 0x1e8
  ScrBuiltin getAllVehicleNodes;   // function 0x1e9
  // Registers the vehicle methods' routines by id, after the tables (every
  // link).
  void (*registerMethods)();
  ScrBuiltin getVehicleTrackSegment;       // function 0xc8
  ScrBuiltin getVehicleTrackSegmentArray;  // function 0xc9
  ScrBuiltin getAllVehicleTrackSegments;   // function 0xca
  ScrBuiltin getVehicleSpawnerArray;  // function 0x1c2
  ScrBuiltin getVehicleCount;         // function 0x1ea
  ScrBuiltin precacheVehicle;         // function 0x1eb
  ScrBuiltin spawnVehicle;            // function 0x1ec
  ScrBuiltin getVehicleArray;         // function 0x1ed
  ScrBuiltin useVehicle;              // method 0x820b
  ScrBuiltin leaveVehicle;            // method 0x820c
};
void GScr_SetVehicleBuiltins(const GScrVehicleBuiltins* row);  // null: none
// The vehicles' method routines (nothing without the row).
void GScr_RegisterVehicleScriptMethods();
