// Occupants of vehicles: the links between a vehicle and its rider.
#pragma once

#include <cstdint>

#include "script/scr_value.h"

struct GameEntity;
struct Vehicle;

// Bits of the rider's flag word (PlayerState::eFlags) besides
// VEH_PLAYER_IN_VEHICLE_FLAG.
inline constexpr uint32_t VEH_CLIENT_TURRET_FLAGS = 0x3000;  // a turret is in use
inline constexpr uint32_t VEH_CLIENT_DRIVING_FLAG = 0x1000000;
inline constexpr uint32_t VEH_CLIENT_UNATTACHED_FLAG = 0x2000000;
// Bit of the rider's second flag word (PlayerState::otherFlags): the mouse
// steers the vehicle.
inline constexpr uint32_t VEH_CLIENT_STEER_FLAG = 0x80000;
// The button that toggles the view in view mode "both".
inline constexpr uint32_t VEH_BUTTON_VIEW_TOGGLE = 0x4;

// The checks both links share, each failing with the common error code 1:
// the player already rides or has an owner, the vehicle has an owner, the
// vehicle has no tag_player. A turret the player uses is released.
void VEH_LinkCommonChecks(GameEntity* vehicleEnt, GameEntity* player);
// Seats the player on tag_player; the vehicle drives in player mode unless
// it already drives another way; "vehicle_mount" with the player.
void VEH_LinkPlayer(GameEntity* vehicleEnt, GameEntity* player);
// Pairs player and vehicle without attaching his body or any client field.
void VEH_LinkPlayerUnattached(GameEntity* vehicleEnt, GameEntity* player);
// Ends either link; a seated player leaves at tag_detach (else on top of the
// vehicle's trace box); "vehicle_dismount" with the player.
void VEH_UnlinkPlayer(GameEntity* vehicleEnt, GameEntity* player);
// Using a vehicle entity: a rider gets out, any other player gets in;
// entities without a client are ignored.
void VEH_Use(GameEntity* vehicleEnt, GameEntity* user);
// The entity handler's use slot of vehicle entities.
void VEH_UseHandler(GameEntity* self, GameEntity* other, GameEntity* activator);
// Methods 0x820b (vehicle entity, [flag]) and 0x820c (vehicle entity) on a
// player: a script seats him in the vehicle (its drive mode the player's)
// or takes him out; an entity that is no vehicle changes nothing.
void VehScr_UseVehicle(ScrEntRef self, uint32_t index);
void VehScr_LeaveVehicle(ScrEntRef self, uint32_t index);
// The driver's view choice under vehCam_mode; in "both" one press of the
// view toggle flips the view once.
void VEH_UpdateViewMode(Vehicle* veh);
