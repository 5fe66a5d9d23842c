// The vehicle script methods of the turret, the weapon, the occupants, the
// direct control of physics vehicles, the plane's overrides and the
// per-type values: rows the vehicle method table registers by id.
#pragma once

#include <cstdint>
#include <span>

#include "script/scr_stack.h"

struct VehScrControlRow {
  ScrBuiltin handler;
  uint32_t id;
};
std::span<const VehScrControlRow> VehScr_ControlMethods();
