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
// The player drive's values in the padding after the view-relative flag:
// the largest steering difference of view-relative steering (degrees), the
// acceleration of view-relative throttle (inches/s), the boost's duration
// and cool-down (seconds) and its force per unit of mass.
inline constexpr size_t VEH_DEF_VIEW_STEER_MAX_DIFF = 1160;
inline constexpr size_t VEH_DEF_VIEW_THROTTLE_ACCEL = 1164;
inline constexpr size_t VEH_DEF_BOOST_DURATION = 1168;
inline constexpr size_t VEH_DEF_BOOST_COOLDOWN = 1172;
inline constexpr size_t VEH_DEF_BOOST_VALUE = 1176;
static_assert(VEH_DEF_VIEW_STEER_MAX_DIFF >= VEH_DEF_VIEW_RELATIVE_STEERING + 4 &&
                  VEH_DEF_BOOST_VALUE + 4 <= offsetof(VehicleDef, text568),
              "the player drive's values lie in the record's padding");
// User-command buttons the player drive reads.
inline constexpr uint32_t VEH_BUTTON_ATTACK = 0x1;
inline constexpr uint32_t VEH_BUTTON_BOOST = 0x2;
inline constexpr uint32_t VEH_BUTTON_BRAKE = 0x800000;
inline constexpr uint32_t VEH_BUTTON_TRIGGER_DRIVE = 0x4000000;
// The boost force while the stick holds a vehicle near its top speed.
inline constexpr float VEH_TOP_SPEED_PUSH_BOOST = 600.0f;
// Entity flag bits that hold an idle vehicle's wheels turned left / right.
inline constexpr uint32_t VEH_ENT_FLAG_STEER_LEFT = 1u << 26;
inline constexpr uint32_t VEH_ENT_FLAG_STEER_RIGHT = 1u << 27;

void VEH_PhysThinkPath(Vehicle* veh);
void VEH_PhysThinkIdle(Vehicle* veh);
// Player drive from the driver's last user command: stick or view-relative
// steering and throttle, the trigger drive, and the boost with its
// "veh_boost_activated" / "veh_boost_deactivated" notifies.
void VEH_PhysThinkPlayer(Vehicle* veh);
// Steers toward a point (x, y) at the given speeds.
void VEH_PhysSteerToPoint(Vehicle* veh, const float* point, float bias, float targetSpeed, float reverseSpeed,
                          float brake);
void VEH_PhysApplyDriveInput(Vehicle* veh, const PhysVehDriveInput* input, bool flag);
// The stick steering of the drive input toward x (-1..1) over one frame.
void VEH_PhysSteerFromStick(Vehicle* veh, float x);
void VEH_PhysSteerSimple(Vehicle* veh, float x);
// View-relative steering and throttle from the stick bytes (forward F,
// side S) and the driver's view yaw.
void VEH_PhysSteerRelative(Vehicle* veh, int32_t F, int32_t S, float viewYaw);
// Returns whether it brakes.
bool VEH_PhysThrottleRelative(Vehicle* veh, int32_t F, int32_t S, float viewYaw);
// The stick holds the vehicle near its top speed and the commanded speed.
bool VEH_PhysTopSpeedPush(const Vehicle* veh, int32_t F, int32_t S);
