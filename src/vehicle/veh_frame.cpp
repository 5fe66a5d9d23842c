// The vehicles' part of every server frame: the pre-think pass that runs
// each vehicle's drive-mode update, the physics sub-steps, and the thinks
// of vehicle entities that read the result back into the entity.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/math_angles.h"
#include "core/math/math_vector.h"
#include "database/records/db_records.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_slide.h"
#include "vehicle/veh_contact.h"
#include "vehicle/veh_craft.h"
#include "vehicle/veh_move.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_heli.h"
#include "vehicle/veh_kinematic.h"
#include "vehicle/veh_local.h"
#include "vehicle/veh_path.h"
#include "vehicle/veh_path_drive.h"
#include "vehicle/veh_phys_drive.h"
#include "vehicle/client/cg_vehicle.h"
#include "vehicle/veh_physveh.h"

namespace {

// The vehicle updates integrate over one server frame.
constexpr float FRAMES_PER_SECOND = 20.0f;
// Each think adds this to the current game time to schedule the next one. An entity that leaves
// its think early is not rescheduled by it.
constexpr int32_t THINK_INTERVAL_MS = VEH_THINK_INTERVAL_MS;
// Below this forward speed (0.1 mph) a physics vehicle reports standing.
constexpr float MIN_REPORTED_SPEED = 1.76f;
// A timed move still runs while more than this many seconds are left.
constexpr float TIMED_MOVE_EPSILON = 0.001f;
// Most the shown steer angle moves per think toward the drive input.
constexpr float STEER_DISPLAY_STEP = 5.0f;
// The shown steer angle per degree of yaw change in one frame.
constexpr float STEER_DISPLAY_SCALE = 10.0f;

// Scratch of one vehicle's pass: its path position and kinematic block as
// they were before it moved, for the overlap undo of the path drive.
struct FrameScratch {
  uint8_t pathPos[sizeof(Vehicle::pathPos)];
  // A raw copy of a byte range inside Vehicle, found by offset and size. Moving or resizing
  // members in that range requires the two constants to change with it.
  uint8_t kinematic[VEH_KINEMATIC_SIZE];
  bool onGround;
  bool onWalkableGround;
};
FrameScratch g_scratch;

// Brings an angle into -180 up to but not including 180. For 190, 0.528 less the floored 1 is
// -0.472, which gives -170; 180 itself becomes -180.
float wrap180(float a) { return 360.0f * (a / 360.0f - std::floor(a / 360.0f + 0.5f)); }


// A vehicle without a definition gives -1, which callers can compare with the types without a null
// check.
int32_t typeOf(const Vehicle* veh) {
  const VehicleDef* def = VEH_DefOf(veh);
  return def ? def->type : -1;
}

// While a physics vehicle plays a script-driven animation the animation
// moves it (mode 1), except in the modes that keep their own control.
void fixUpMode(Vehicle* veh) {
  const bool animated = VEH_EntAnimScripted(veh->ent);
  if (animated && veh->physVehicle) {
    // Helicopters keep goal and path drive, other types path drive and path follow, so a
    // helicopter following a path is handed to the animation while a car is not. The replaced mode
    // is not remembered: when the animation ends, the vehicle goes to no mode.
    const uint32_t m = veh->moveMode;
    if (typeOf(veh) == VEH_TYPE_HELICOPTER) {
      if (m != VEH_MODE_GOAL && m != VEH_MODE_PATH_DRIVE) veh->moveMode = VEH_MODE_ANIM_SCRIPTED;
    } else if (m != VEH_MODE_PATH_DRIVE && m != VEH_MODE_PATH_FOLLOW) {
      veh->moveMode = VEH_MODE_ANIM_SCRIPTED;
    }
  } else if (veh->moveMode == VEH_MODE_ANIM_SCRIPTED) {
    veh->moveMode = VEH_MODE_NONE;
  }
}

// Sizes the box from the wheel tag farthest from the origin, plus one unit of margin. A tag at
// (40, 30, 0) is 50 away, so r is 51. Cars, walkers and rovers get that cube raised by r, spanning
// heights 0 to 102 with its base at the origin; helicopters get it centred. Without wheels the
// smallest half size of the entity's box makes the cube, and other wheeled types keep the zeroed
// box.
void setBoxByWheels(Vehicle* veh, int32_t type) {
  const GameEntity* ent = veh->ent;
  float r = 0.0f;
  bool anyWheel = false;
  for (int32_t w = 0; w < VEH_WHEEL_COUNT; ++w) {
    if (veh->wheelTagBones[w] < 0) continue;
    float p[3];
    VEH_GetWheelTagPos(ent, w, p);
    r = std::max(r, std::sqrt(Vec3Dot(p, p)));
    anyWheel = true;
  }
  std::memset(veh->traceCentre, 0, sizeof(veh->traceCentre));
  std::memset(veh->traceHalfSize, 0, sizeof(veh->traceHalfSize));
  if (!anyWheel) {
    const float m = std::min({ent->box.halfSize[0], ent->box.halfSize[1], ent->box.halfSize[2]});
    for (float& h : veh->traceHalfSize) h = m;
    return;
  }
  r += 1.0f;
  if (type == VEH_TYPE_CAR || type == VEH_TYPE_PHYS_CAR || type == VEH_TYPE_WALKER || type == VEH_TYPE_ROVER) {
    veh->traceCentre[2] = r;
    for (float& h : veh->traceHalfSize) h = r;
  } else if (type == VEH_TYPE_HELICOPTER) {
    for (float& h : veh->traceHalfSize) h = r;
  }
}

void setTraceBox(Vehicle* veh) {
  const int32_t type = typeOf(veh);
  const GameEntity* ent = veh->ent;
  if (type == VEH_TYPE_STATIC) {
    std::memset(veh->traceCentre, 0, sizeof(veh->traceCentre));
    std::memset(veh->traceHalfSize, 0, sizeof(veh->traceHalfSize));
  } else if (type == VEH_TYPE_PLANE) {
    std::memcpy(veh->traceCentre, ent->box.midPoint, sizeof(veh->traceCentre));
    std::memcpy(veh->traceHalfSize, ent->box.halfSize, sizeof(veh->traceHalfSize));
    const float* h = ent->box.halfSize;
    // Caps the horizontal half size by the height, so long wings do not widen the box. Half sizes
    // 200, 300 and 40 give 40 both ways, and being square the box needs no turning with the
    // plane's yaw.
    const float xy = std::max(std::min(h[0], h[2]), std::min(h[1], h[2]));
    veh->traceHalfSize[0] = xy;
    veh->traceHalfSize[1] = xy;
  } else {
    setBoxByWheels(veh, type);
  }
}

void updateSteerAngle(Vehicle* veh) {
  GameEntity* ent = veh->ent;
  const VehicleDef* def = VEH_DefOf(veh);
  const float limit = def ? VEH_DefSteerDisplayLimit(def) : 0.0f;
  float& shown = ent->vehState.steerAngle;
  // A missing definition also gives a zero limit, so def is non-null past this return.
  if (limit == 0.0f) {
    shown = 0.0f;
    return;
  }
  if (veh->physVehicle && !VEH_EntAnimScripted(ent)) {
    if (def->type == VEH_TYPE_PHYS_CAR) {
      shown = 0.0f;
      return;
    }
    const float goal = veh->driveInput.steering;
    // Eases toward the drive input: from 0 to a goal of 12 the angle shows 5, 10, then 12.
    shown += std::clamp(goal - shown, -STEER_DISPLAY_STEP, STEER_DISPLAY_STEP);
    return;
  }
  // A body without live physics steering shows its yaw change since the frame began. Wrapping
  // matters at the half turn: from 179 to -179 is 2 degrees, not -358, and shows as 20 before the
  // limit. Driving backward flips the sign.
  float y = wrap180(veh->angles[1] - veh->prevAngles[1]);
  Axis axis;
  AnglesToAxis(veh->angles, axis);
  y *= Vec3Dot(axis[0], veh->velocity) < 0.0f ? -STEER_DISPLAY_SCALE : STEER_DISPLAY_SCALE;
  shown = std::clamp(y, -limit, limit);
}

// Reads back the physics result into the record (think step 2).
void readPhysics(Vehicle* veh, int32_t type, const VehicleDef* def) {
  GameEntity* ent = veh->ent;
  PhysVehicle* pv = veh->physVehicle;
  // Comes before the acceleration is read back below, so that the value read belongs to this
  // frame.
  PhysVeh_UpdateAcceleration(pv, FRAMES_PER_SECOND);
  const bool onPath = veh->moveMode == VEH_MODE_PATH_DRIVE || veh->moveMode == VEH_MODE_PATH_FOLLOW;
  PhysVeh_GetState(pv, veh->origin, veh->angles, veh->velocity, !onPath);
  PhysVeh_GetLocalVelocity(pv, veh->localVelocity);
  PhysVeh_GetLocalAcceleration(pv, veh->localAcceleration);
  if (type == VEH_TYPE_PHYS_CAR && VEH_DefViewRelativeSteering(def))
    AnglesSubtract(veh->angles, veh->prevAngles, veh->angVelocity);
  if (type == VEH_TYPE_BOAT && veh->moveMode == VEH_MODE_PATH_DRIVE) veh->localVelocity[1] = -veh->localVelocity[1];
  const float forward = std::fabs(veh->localVelocity[0]);
  // Speed is the size of the forward velocity, so reversing also reports a positive number.
  veh->speed = forward < MIN_REPORTED_SPEED ? 0.0f : forward;
  if (def->collisionSound && veh->collisionImpact > 0.0f) {
    const float full = def->collisionFullImpact;
    // The impact is scaled to one byte: 50 out of a full impact of 200 is 0.25, sent as 63. A full
    // impact of zero sends the maximum for any hit.
    const float f = full > 0.0f ? std::clamp(veh->collisionImpact / full, 0.0f, 1.0f) : 1.0f;
    VEH_AddEvent(ent, EV_VEHICLE_COLLISION, static_cast<uint32_t>(static_cast<int32_t>(f * 255.0f)));
  }
  // The flag is only set here; VEH_Think clears it before the call, so a landed vehicle loses it.
  if (PhysVeh_GetWheelsTouching(pv) == 0) ent->vehState.eFlags2 |= VEH_EFLAGS2_IN_AIR;
  if (veh->moveMode == VEH_MODE_PATH_FOLLOW) {
    // The path position follows the driving axle.
    VehiclePathPos* pos = VEH_GetPathPos(veh);
    if (pos->node < 0) return;
    VehiclePathPos old;
    // The old position is kept because placing the path position overwrites it, and the trigger
    // check needs both ends of the movement.
    std::memcpy(&old, pos, sizeof(old));
    float at[3];
    if (veh->transmission != 0)
      PhysVeh_GetBackAxleWorld(pv, at);
    else
      PhysVeh_GetFrontAxleWorld(pv, at);
    const bool reverse = veh->pathDirection != 0;
    VehPathPos_PlaceAt(pos, at, veh->angles, reverse);
    VehPathPos_TriggerCrossed(&old, pos, ent->number, -1, false, reverse);
    if (VehPathPos_AtEnd(pos)) Scr_Notify(ent, ScrString_InternConst("reached_end_node"), 0);
  }
}

void touchAndTriggers(GameEntity* ent) {
  VEH_TouchEntities(ent);
  // Touching other entities can free this one, so its triggers run only while it is still in use.
  // Callers check again afterward for the same reason.
  if (ent->inUse) G_TouchTriggers(ent);
}

}  // namespace

// ---- the pre-think pass ---------------------------------------------------------------

void VEH_RunVehicles() {
  // Goes through the vehicles in a fixed order per entry: save the starting pose, drop a dead
  // occupant, settle the mode, then run the update for that type and mode. The saved pose is what
  // VEH_DeriveVelocities and the steer angle later measure against, so it has to be taken before
  // anything moves.
  for (Vehicle& v : veh_module.vehicles) {
    Vehicle* veh = &v;
    GameEntity* ent = veh->ent;
    if (!ent) continue;
    // Cleared every frame and set again below from the drive input the update leaves behind.
    ent->vehState.eFlags2 &= ~(VEH_EFLAGS2_THROTTLE | VEH_EFLAGS2_BRAKE);
    std::memcpy(veh->prevOrigin, ent->currentOrigin, sizeof(veh->prevOrigin));
    std::memcpy(veh->prevAngles, ent->currentAngles, sizeof(veh->prevAngles));
    std::memcpy(g_scratch.pathPos, veh->pathPos, sizeof(g_scratch.pathPos));
    std::memcpy(g_scratch.kinematic, reinterpret_cast<const uint8_t*>(veh) + VEH_KINEMATIC_OFFSET,
                VEH_KINEMATIC_SIZE);
    g_scratch.onGround = false;
    g_scratch.onWalkableGround = false;
    // A dead occupant is removed before the update, so it no longer drives the vehicle this frame.
    if (GameEntity* occupant = VEH_GetOccupant(ent); occupant && occupant->health <= 0)
      VEH_UnlinkPlayer(ent, occupant);
    fixUpMode(veh);
    // A type and mode pair may have no update function; the vehicle is then left as it is.
    if (const VehicleUpdateFunc f = VEH_GetUpdateFunc(typeOf(veh), veh->moveMode)) f(veh);
    if (veh->moveMode == VEH_MODE_PLAYER) VEH_UpdateViewMode(veh);
    if (veh->physVehicle) {
      // The physics steps write new suspension values, so the old ones are saved first. The impact
      // is reset here so that the following steps report only this frame's collisions.
      std::memcpy(veh->prevWheelSuspension, veh->wheelSuspension, sizeof(veh->prevWheelSuspension));
      veh->collisionImpact = 0.0f;
      if (veh->driveInput.targetSpeed != 0.0f) ent->vehState.eFlags2 |= VEH_EFLAGS2_THROTTLE;
      if (veh->driveInput.brake != 0.0f) ent->vehState.eFlags2 |= VEH_EFLAGS2_BRAKE;
    }
  }
}

void VEH_StepPhysics(float dt) {
  for (Vehicle& veh : veh_module.vehicles) {
    if (!veh.ent || !veh.physVehicle) continue;
    // Told to the body even when it sleeps, since the awake test comes after. Sleeping bodies get
    // no step at all, which is why code that gives a craft new input also wakes it.
    PhysVeh_SetAnimScripted(veh.physVehicle, VEH_EntAnimScripted(veh.ent));
    if (!PhysVeh_IsAwake(veh.physVehicle)) continue;
    // The jetbike, hover craft and diveboat push their bodies themselves;
    // every other type takes the common step.
    if (!VEH_CraftStep(&veh, dt)) PhysVeh_Update(veh.physVehicle, dt, veh.wheelSurfaces, veh.wheelSuspension);
    VEH_BoatBounce(&veh, dt);
  }
}

// ---- the common drive-mode updates --------------------------------------------------------

void VEH_UpdateAnimScripted(Vehicle* veh) {
  // The animation moves the entity, and the vehicle and its body follow. Pose comes first, then
  // the velocities derived from it, then the teleport that hands both to the body.
  GameEntity* ent = veh->ent;
  std::memcpy(veh->origin, ent->currentOrigin, sizeof(veh->origin));
  std::memcpy(veh->angles, ent->currentAngles, sizeof(veh->angles));
  VEH_DeriveVelocities(veh);
  if (veh->physVehicle) PhysVeh_Teleport(veh->physVehicle, veh->origin, veh->angles, veh->velocity, veh->angVelocity);
  veh->driveInput = PhysVehDriveInput{};
  // The measured forward speed becomes the target, so a moving animated physics vehicle also
  // raises the throttle flag in VEH_RunVehicles.
  veh->driveInput.targetSpeed = veh->localVelocity[0];
}

void VEH_UpdatePathDrive(Vehicle* veh) { VEH_PathDrive(veh); }

// First tries to move the vehicle along its path with a working copy of the path position. If that
// step declines, the physics drive takes over and nothing below runs. The earlier path speed is
// saved because the notifies compare against it after the step.
void VEH_UpdatePathFollow(Vehicle* veh) {
  VehiclePathPos copy;
  std::memcpy(&copy, VEH_GetPathPos(veh), sizeof(copy));
  const float previous = veh->pathSpeed;
  bool crossed = false;
  if (!VEH_PathFollowStep(veh, &copy, &crossed)) {
    // Nothing else moves it: the vehicle drives itself along the path.
    VEH_PhysThinkPath(veh);
    return;
  }
  VEH_PathNotifies(veh, crossed, previous);
  if (veh->physVehicle) PhysVeh_Teleport(veh->physVehicle, veh->origin, veh->angles, veh->velocity, veh->angVelocity);
  veh->driveInput = PhysVehDriveInput{};
  veh->driveInput.targetSpeed = veh->localVelocity[0];
}

// A physics vehicle steers itself to the script's goal point at the goal
// speed, backing up when its transmission is in reverse.
void VEH_UpdateGoalDrive(Vehicle* veh) {
  // Without a physics body this mode does nothing.
  if (!veh->physVehicle) return;
  if (veh->transmission != 0)
    VEH_PhysSteerToPoint(veh, veh->goalPos, 0.0f, 0.0f, veh->targetSpeed, 1.0f);
  else
    VEH_PhysSteerToPoint(veh, veh->goalPos, 0.0f, veh->targetSpeed, 0.0f, veh->brake);
}
void VEH_UpdatePlayerDrive(Vehicle* veh) {
  if (veh->physVehicle)
    VEH_PhysThinkPlayer(veh);
  else
    VEH_PlayerDriveScripted(veh);
}

// Without a body all motion values go to zero, and an animated vehicle then copies its entity's
// pose. It still reports no velocity, because nothing is derived from that movement.
void VEH_UpdateIdle(Vehicle* veh) {
  if (veh->physVehicle) {
    VEH_PhysThinkIdle(veh);
    return;
  }
  veh->speed = 0.0f;
  veh->pathSpeed = 0.0f;
  std::memset(veh->velocity, 0, sizeof(veh->velocity));
  std::memset(veh->localVelocity, 0, sizeof(veh->localVelocity));
  std::memset(veh->acceleration, 0, sizeof(veh->acceleration));
  std::memset(veh->localAcceleration, 0, sizeof(veh->localAcceleration));
  std::memset(veh->angVelocity, 0, sizeof(veh->angVelocity));
  if (VEH_EntAnimScripted(veh->ent)) {
    std::memcpy(veh->origin, veh->ent->currentOrigin, sizeof(veh->origin));
    std::memcpy(veh->angles, veh->ent->currentAngles, sizeof(veh->angles));
  }
}

// Measures motion as the change since the start of the frame times 20. Moving 10 units along x
// gives a velocity of 200; if it was 180 before, the acceleration is 400, and a 3 degree turn
// gives 60 degrees per second. Origin and angles must already hold the new pose. The old velocity
// is copied out first because the loop overwrites it.
void VEH_DeriveVelocities(Vehicle* veh) {
  Axis axis;
  AnglesToAxis(veh->angles, axis);
  float before[3];
  std::memcpy(before, veh->velocity, sizeof(before));
  for (int i = 0; i < 3; ++i) veh->velocity[i] = (veh->origin[i] - veh->prevOrigin[i]) * FRAMES_PER_SECOND;
  for (int i = 0; i < 3; ++i) veh->localVelocity[i] = Vec3Dot(axis[i], veh->velocity);
  for (int i = 0; i < 3; ++i) veh->acceleration[i] = (veh->velocity[i] - before[i]) * FRAMES_PER_SECOND;
  for (int i = 0; i < 3; ++i) veh->localAcceleration[i] = Vec3Dot(axis[i], veh->acceleration);
  AnglesSubtract(veh->angles, veh->prevAngles, veh->angVelocity);
  for (float& a : veh->angVelocity) a *= FRAMES_PER_SECOND;
}

bool VEH_AnimScriptedActive(const Vehicle* veh) {
  // The animation's time left is not tracked yet: the animation counts as
  // moving the vehicle while the entity has one.
  return VEH_EntAnimScripted(veh->ent);
}

// Accepts a null entity or one without a vehicle and then does nothing.
void VEH_StopDriving(GameEntity* vehicleEnt) {
  Vehicle* veh = vehicleEnt ? vehicleEnt->vehicle : nullptr;
  if (!veh) return;
  veh->moveMode = VEH_MODE_NONE;
  // A helicopter's player flight starts again from its current lean.
  if (typeOf(veh) == VEH_TYPE_HELICOPTER) VEH_HeliInitTilt(vehicleEnt);
}

// Splits a vector into forward and right parts of the first yaw and rebuilds it along the second,
// leaving height alone. From yaw 0 to yaw 90, (10, 0, 5) becomes (0, 10, 5). Pitch and roll are
// ignored. Both parts are computed before out is written, so in and out may be the same array.
void VEH_RotateByYawDelta(const float* anglesA, const float* anglesB, const float* in, float* out) {
  float forward[3];
  float right[3];
  YawVectors(anglesA[1], forward, right);
  const float f = in[0] * forward[0] + in[1] * forward[1];
  const float r = in[0] * right[0] + in[1] * right[1];
  YawVectors(anglesB[1], forward, right);
  out[0] = f * forward[0] + r * right[0];
  out[1] = f * forward[1] + r * right[1];
  out[2] = in[2];
}

// ---- thinks -------------------------------------------------------------------------------

void VEH_FirstThink(GameEntity* ent) {
  // Runs once to set up what later thinks rely on: trace box, wheel heights, barrel length and a
  // starting pose. It then hands the entity over to the regular vehicle handler.
  Vehicle* veh = ent->vehicle;
  if (!veh) return;
  setTraceBox(veh);
  for (int32_t w = 0; w < VEH_WHEEL_COUNT; ++w) {
    float p[3];
    if (VEH_GetBoneWorldPos(ent, veh->wheelTagBones[w], p)) veh->wheelHeights[w] = p[2];
  }
  float flash[3];
  float barrel[3];
  // If either bone is missing, the barrel length keeps its earlier value.
  if (VEH_GetBoneWorldPos(ent, veh->flashTagBones[VEH_FLASH_TAG], flash) &&
      VEH_GetBoneWorldPos(ent, veh->tagBones[VEH_TAG_BARREL], barrel)) {
    float d[3] = {flash[0] - barrel[0], flash[1] - barrel[1], flash[2] - barrel[2]};
    veh->barrelLength = std::sqrt(Vec3Dot(d, d));
  }
  // The wheeled types stand on the ground by their wheels from the start.
  if (const int32_t type = typeOf(veh); type == VEH_TYPE_CAR || type == VEH_TYPE_PHYS_CAR) VEH_PlaceOnWheels(ent, 0);
  VEH_UpdateEntityPose(ent, veh->origin, veh->velocity, veh->angles);
  // Making the previous pose equal to the current one keeps the placement from looking like a
  // sudden jump in speed.
  std::memcpy(veh->prevOrigin, veh->origin, sizeof(veh->prevOrigin));
  std::memcpy(veh->prevAngles, veh->angles, sizeof(veh->prevAngles));
  touchAndTriggers(ent);
  if (!ent->inUse || ent->vehicle != veh) return;
  ent->handler = ENT_HANDLER_VEHICLE;
  ent->nextthink = G_GetTime() + THINK_INTERVAL_MS;
}

void VEH_UndoOverlap(GameEntity* ent) {
  // Only a vehicle that borrowed a collision brush can be stuck in another.
  if (ent->solid != SOLID_MODEL) return;
  Vehicle* veh = ent->vehicle;
  // Tests only against other vehicles that a player is driving, and stops at the first contact.
  for (const Vehicle& other : veh_module.vehicles) {
    if (!other.ent || &other == veh || other.moveMode != VEH_MODE_PLAYER) continue;
    const float r = std::max(other.traceHalfSize[0], other.traceHalfSize[1]);
    // The box gets 64 units of room on every side: a half size of 51 becomes 115. The larger
    // horizontal half size serves both axes, because the box is not turned with the vehicle.
    const float half[3] = {r + 64.0f, r + 64.0f, std::max(r, other.traceHalfSize[2]) + 64.0f};
    float mins[3], maxs[3];
    for (int i = 0; i < 3; ++i) {
      const float c = other.ent->currentOrigin[i] + other.traceCentre[i];
      mins[i] = c - half[i];
      maxs[i] = c + half[i];
    }
    if (!G_EntityContact(mins, maxs, ent)) continue;
    // Back to where the frame started, standing.
    std::memcpy(veh->pathPos, g_scratch.pathPos, sizeof(veh->pathPos));
    std::memcpy(reinterpret_cast<uint8_t*>(veh) + VEH_KINEMATIC_OFFSET, g_scratch.kinematic, VEH_KINEMATIC_SIZE);
    VEH_UpdateEntityPose(ent, veh->origin, veh->velocity, veh->angles);
    veh->speed = 0.0f;
    veh->pathSpeed = 0.0f;
    return;
  }
}

void VEH_Think(GameEntity* ent) {
  Vehicle* veh = ent->vehicle;
  if (!veh) return;
  const VehicleDef* def = VEH_DefOf(veh);
  const int32_t type = def ? def->type : -1;
  ent->vehState.team = static_cast<int32_t>(veh->team);
  GameEntity* occupant = VEH_GetOccupant(ent);
  ent->vehState.eFlags2 &= ~VEH_EFLAGS2_IN_AIR;
  // Physics is read back only when it moved the vehicle. During an animation or a timed move with
  // more than 0.001 s left, the pose in the record stands, and reading the body would overwrite
  // it.
  if (veh->physVehicle && def && !VEH_AnimScriptedActive(veh) && std::fabs(veh->timedMoveTimeLeft) <= TIMED_MOVE_EPSILON)
    readPhysics(veh, type, def);
  else if (veh->moveMode == VEH_MODE_PATH_DRIVE)
    veh->speed = veh->pathSpeed;
  // Publishes the pose after the read-back and before touches, turret and sway, which work from
  // the entity's new place.
  VEH_UpdateEntityPose(ent, veh->origin, veh->velocity, veh->angles);
  if (type != VEH_TYPE_STATIC && !veh->physVehicle &&
      (veh->moveMode == VEH_MODE_PATH_DRIVE || veh->moveMode == VEH_MODE_PATH_FOLLOW))
    VEH_UndoOverlap(ent);
  // Gives the rider the vehicle's velocity, unless the tested movement flag is set.
  if (occupant && occupant->client && !(occupant->client->ps.pmFlags & 0x4))
    std::memcpy(occupant->client->ps.velocity, veh->velocity, sizeof(veh->velocity));
  touchAndTriggers(ent);
  // A touch can free the entity or take its vehicle away, so nothing after this uses either
  // without this check.
  if (!ent->inUse || ent->vehicle != veh) return;
  veh->turretTraceBlocked = 0;
  VEH_UpdatePlayerTurretAim(ent);
  VEH_UpdateTurret(ent);
  VEH_UpdateBodySway(veh);
  updateSteerAngle(veh);
  VEH_CheckSuspensionEvents(ent);
  // Sent as whole thousandths: a travel of 0.25 becomes 250, and finer parts are cut off.
  ent->vehState.suspension = def ? static_cast<int32_t>(VEH_DefSuspensionTravel(def) * 1000.0f) : 0;
  VEH_TimedMoveScale(veh);
  VEH_TimedMoveTimer(veh);
  // Packed last so that the client state includes the turret, steering and timed move results of
  // this same think.
  VEH_PackClientState(ent);
  ent->nextthink = G_GetTime() + THINK_INTERVAL_MS;
}
