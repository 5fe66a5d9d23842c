// Script-moved vehicles along their paths: the path drive of drive mode 2,
// the path-follow step shared with drive mode 3, the timed moves a script
// starts ("orientto_complete"), the turn to a goal yaw ("rotatedone") and
// the path notifies ("reached_wait_node", "reached_end_node",
// "reached_wait_speed"). One call is one 50-ms server frame.
#pragma once

#include <cstdint>

struct Vehicle;
struct VehicleDef;
struct VehiclePathPos;

// Bit of the entity's second flag word while a script-driven animation
// moves a path-following vehicle.
inline constexpr uint32_t VEH_EFLAGS2_ANIM_ON_PATH = 0x1000;
// The path-position flag marking that an animation ran to the path's end.
inline constexpr uint16_t VEHPATHPOS_FLAG_ANIM_END = 2;

void VEH_PathDrive(Vehicle* veh);
// True when a timed move or a script-driven animation moved the vehicle.
bool VEH_PathFollowStep(Vehicle* veh, VehiclePathPos* copy, bool* crossed);
void VEH_PlaceOnPath(Vehicle* veh, VehiclePathPos* copy, bool* crossed);
void VEH_PathNotifies(Vehicle* veh, bool crossed, float previousPathSpeed);

// A move to the goal pose in a time from the distance and the two speeds
// (goal speed in miles per hour).
void VEH_StartTimedMove(Vehicle* veh, const float* goalOrigin, const float* goalAngles, float goalSpeedMph,
                        float goalAngularSpeed);
bool VEH_TimedMoveRunning(const Vehicle* veh);
void VEH_TimedMoveStep(Vehicle* veh);
// One step of a block (current 3, goal 3, current speed, goal speed).
void VEH_TimedMoveAxis(Vehicle* veh, float* block, bool angles);
// End of every think: the shown body motion scaled by the time left, and
// the timer.
void VEH_TimedMoveScale(Vehicle* veh);
void VEH_TimedMoveTimer(Vehicle* veh);

void VEH_TurnToGoalYaw(Vehicle* veh, const VehicleDef* def);

// A script-moved vehicle (with a borrowed collision brush) that touches the
// box of a player-driven vehicle goes back to its pose at the frame's start
// and stops.
struct GameEntity;
void VEH_UndoOverlap(GameEntity* ent);
