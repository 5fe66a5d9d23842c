// Vehicle dvars.
#include "vehicle/veh_dvars.h"

VehDvars veh_dvars;

namespace {

// Saved with the game and refused to the console while the permit is off.
constexpr uint32_t VEH_DVAR_FLAGS = 0xC4;

constexpr const char* ALTITUDE_CONTROL_NAMES[] = {
    "thumbstick", "bumpers", "left trigger and bumper", "buttons", "locked", "bumper buttons swapped", nullptr,
};

}  // namespace

void VEH_RegisterDvars() {
  veh_dvars.vehHelicopterControlsAltitude =
      Dvar_RegisterEnum("vehHelicopterControlsAltitude", ALTITUDE_CONTROL_NAMES, VEH_ALTITUDE_LEFT_TRIGGER_AND_BUMPER,
                        VEH_DVAR_FLAGS);
}
