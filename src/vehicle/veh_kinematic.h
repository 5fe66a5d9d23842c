// Player drives of vehicles the physics library does not carry: the plain
// scripted drive of any type without a drive of its own, the walker (type
// 9), the rover (type 10) and the UGV (type 8, also in its physics form).
// Each think turns the driver's sticks and view into a local acceleration
// and an angular acceleration, integrates them over the 50-ms frame and
// moves the body with the kinematic toolkit.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"
#include "collision/cm_public.h"

struct GameEntity;
struct Vehicle;

// The definition's view limits of the walker and rover driver (degrees).
inline constexpr size_t VEH_DEF_TURRET_YAW_LEFT = 1400;  // then yaw right, pitch up, pitch down

// ---- the scripted drive ---------------------------------------------------------------

// Move bytes: forward, right, up (127 while bit 0x800 is held).
void VEH_ScriptedDriveControls(GameEntity* ent, const int32_t* input, float* localAccel, float* angularAccel);
void VEH_PlayerDriveScripted(Vehicle* veh);

// ---- walker and rover ------------------------------------------------------------------

void VEH_WalkerControl(GameEntity* ent, const int32_t* move, float* localAccel, float* angularAccel);
void VEH_RoverControl(GameEntity* ent, const int32_t* move, float* localAccel, float* angularAccel);
void VEH_WalkerThink(Vehicle* veh);
void VEH_RoverThink(Vehicle* veh);
int32_t VEH_WalkerGroundTrace(GameEntity* ent);
// False when the rover lay wholly in solid and could not be freed (the
// scratch then says nothing); groundPoint is where walkable ground was met.
bool VEH_RoverGroundTrace(GameEntity* ent, float* groundPoint);
void VEH_RoverGroundMove(GameEntity* ent, float dt);

struct VehRoverSlideRequest {
  float time;
  bool gravity;
  bool groundPlane;
  bool keepVertical;
  float* origin;
  float* velocity;
  const bounds* box;
  const float* groundNormal;
  uint16_t passEntityNum;
  uint32_t contentMask;
  void (*clipVelocity)(const float* in, const float* normal, float* out);
  int32_t firstTouched;  // out: 3999 none, 3998 the world
  uint8_t* stuck;        // optional out
};
// The slide move with an 18-unit step-up budget; true when it bumped.
bool VEH_RoverSlideMove(VehRoverSlideRequest* r);
void VEH_RoverWheelFollow(GameEntity* ent, int32_t mode, const float* groundPoint);

// ---- UGV ----------------------------------------------------------------------------------

void VEH_UGVThink(Vehicle* veh);
void VEH_UGVStickVelocity(Vehicle* veh, const float* stick, float amount, float speedLimit, float* out);
void VEH_UGVTurnAccel(GameEntity* ent, const float* desired, float* angularAccel);
int32_t VEH_UGVGroundTrace(GameEntity* ent);
void VEH_UGVGroundMoveKeepSpeed(GameEntity* ent, const bounds* box, float step);
void VEH_UGVFollowGround(GameEntity* ent, int32_t mode);
// The square box grown upward from the entity's bounds.
bounds VEH_UGVBox(const GameEntity* ent);

// ---- physics goal and player drives ---------------------------------------------------------

void VEH_Type11GoalDrive(Vehicle* veh);
void VEH_Type13PlayerDrive(Vehicle* veh);

// ---- submarine ---------------------------------------------------------------------------

// Control bytes: pitch stick, yaw stick, thrust, buoyancy (each -127..127).
void VEH_SubmarineReadControls(GameEntity* driver, int32_t* bytes);
// Also writes the vehicle's throttle and brake.
void VEH_SubmarineControlAccel(GameEntity* ent, const int32_t* bytes, float* localAccel, float* angularAccel);
// Five probes (up, down, right, left, forward) push the hull and turn its
// nose away from what they meet.
void VEH_SubmarineProbes(GameEntity* ent, float* localAccel, float* angularAccel);
void VEH_SubmarinePredictCollision(GameEntity* ent);
// The part into the plane removed, no overbounce.
void VEH_SubmarineClipVelocity(const float* in, const float* normal, float* out);
void VEH_SubmarineThink(Vehicle* veh);
