// Drive control of physics vehicles: every 50-ms frame the vehicle's drive
// input is rebuilt from its source (the path position ahead, a goal point,
// idling) and handed to the physics vehicle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vehicle/veh_def.h"

struct PhysVehDriveInput;
struct Vehicle;
struct VehicleDef;

// The definition's steering block (degrees, degrees per second).
inline constexpr size_t VEH_DEF_MAX_STEER = 484;
inline constexpr size_t VEH_DEF_STEER_SPEED = 488;
inline constexpr size_t VEH_DEF_STEER_RETURN_SPEED = 492;
inline constexpr size_t VEH_DEF_HIGH_SPEED_STEER_SCALE = 496;
inline constexpr size_t VEH_DEF_HIGH_SPEED_STEER_SPEED = 500;
static_assert(VEH_DEF_MAX_STEER == VEH_DEF_STEER_DISPLAY_LIMIT &&
                  VEH_DEF_HIGH_SPEED_STEER_SPEED + 4 <= offsetof(VehicleDef, effects200),
              "the steering block lies in the record's padding after the shown steer limit");
// Entity flag bits that hold an idle vehicle's wheels turned left / right.
inline constexpr uint32_t VEH_ENT_FLAG_STEER_LEFT = 1u << 26;
inline constexpr uint32_t VEH_ENT_FLAG_STEER_RIGHT = 1u << 27;

void VEH_PhysThinkPath(Vehicle* veh);
void VEH_PhysThinkIdle(Vehicle* veh);
// Steers toward a point (x, y) at the given speeds.
void VEH_PhysSteerToPoint(Vehicle* veh, const float* point, float bias, float targetSpeed, float reverseSpeed,
                          float brake);
void VEH_PhysApplyDriveInput(Vehicle* veh, const PhysVehDriveInput* input, bool flag);
// The stick steering of the drive input toward x (-1..1) over one frame.
void VEH_PhysSteerFromStick(Vehicle* veh, float x);
void VEH_PhysSteerSimple(Vehicle* veh, float x);
