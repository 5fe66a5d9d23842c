// Vehicle dvars: registered once when the server game registers its dvars;
// read where they are used.
#pragma once

#include "core/dvars/dvar.h"

// Values of vehHelicopterControlsAltitude: where the helicopter's altitude
// control sits.
enum VehHelicopterAltitudeControl : int32_t {
  VEH_ALTITUDE_THUMBSTICK = 0,
  VEH_ALTITUDE_BUMPERS = 1,
  VEH_ALTITUDE_LEFT_TRIGGER_AND_BUMPER = 2,
  VEH_ALTITUDE_BUTTONS = 3,  // the stance buttons: a seated player stands
  VEH_ALTITUDE_LOCKED = 4,
  VEH_ALTITUDE_BUMPERS_SWAPPED = 5,
};

struct VehDvars {
  dvar* vehHelicopterControlsAltitude;
};
// Null until VEH_RegisterDvars has run.
extern VehDvars veh_dvars;

// Registers the vehicle dvars; safe to call again.
void VEH_RegisterDvars();
