// Vehicle script methods: resolution, the table by id, and driving.
#include "vehicle/veh_script_methods.h"
#include "vehicle/veh_track.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "bgame/bg_entity_state.h"
#include "core/math/math_angles.h"
#include "game/g_entity.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"
#include "vehicle/veh_contact.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_heli_methods.h"
#include "vehicle/veh_move.h"
#include "vehicle/veh_occupants.h"
#include "vehicle/veh_path.h"
#include "vehicle/veh_path_drive.h"
#include "vehicle/veh_path_nodes.h"
#include "vehicle/veh_physveh.h"
#include "vehicle/veh_public.h"
#include "vehicle/veh_script_control.h"
#include "vehicle/veh_script_fields.h"

namespace {

// Gives scripts control of vehicle entities through handlers called by numeric id. Each handler
// resolves self to an entity and its Vehicle record, reads its arguments from the script stack,
// then writes modes, goals, speeds or poses into that record or pushes a value back. The handlers
// share no state of their own, only the record and its entity. Scr_Error can return to the caller,
// so a handler that must not go on has to return by itself. The table near the end ties handlers
// to ids, and VehScr_RegisterMethods hands it, with the control table, to the script system.
constexpr float MPH_TO_UNITS = PHYSVEH_MPH_TO_IPS;
// The inverse of 17.6 inches per second for one mile per hour: a speed of 176 units per second is
// reported to the script as 10.
constexpr float UNITS_TO_MPH = 0.056818184f;
// Second flag word bits the methods set.
constexpr uint32_t EFLAGS2_SCRIPT_20 = 0x20;
constexpr uint32_t EFLAGS2_SCRIPT_80 = 0x80;

// Brings an angle into the range from -180 up to but not including 180. For 270, floor(0.75 + 0.5)
// is 1, so one full turn is taken off and -90 is left; 180 itself becomes -180.
float wrap(float a) { return a - 360.0f * std::floor(a / 360.0f + 0.5f); }

// Self and its record; null after a script error.
Vehicle* vehicleOf(ScrEntRef self) {
  // The script error has been raised by the time null comes back, so callers only have to return.
  GameEntity* ent = VehScr_GetVehicleEnt(self);
  return ent ? ent->vehicle : nullptr;
}

// The index counts from zero: given(2) is true when the script passed at least three arguments.
bool given(uint32_t index) { return Scr_GetNumParam() > index; }

bool finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Projects the world velocity on the three body axes of veh->angles. The result is a stored copy,
// so it has to be worked out again after a write to velocity or angles if getLocalVelocity is to
// agree with them.
void localFromVelocity(Vehicle* veh) {
  Axis axis;
  AnglesToAxis(veh->angles, axis);
  for (int i = 0; i < 3; ++i)
    veh->localVelocity[i] = axis[i][0] * veh->velocity[0] + axis[i][1] * veh->velocity[1] + axis[i][2] * veh->velocity[2];
}

// ---- drive modes and paths -------------------------------------------------------------

void setStopNode(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  const int32_t node = Scr_GetVehicleNode(0);
  // A negative number means the argument gave no node; the stop node set earlier then stays in
  // force.
  if (node < 0) return;
  // The field is 16 bits wide and signed, so node numbers have to stay below 32768; -1 is the
  // value VEH_InitEntity stores for no stop node.
  veh->stopNode = static_cast<int16_t>(node);
}

void setWaitSpeed(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  veh->waitSpeed = Scr_GetFloat(0) * MPH_TO_UNITS;
  if (veh->waitSpeed < 0.0f) Scr_Error();
}

void startPlayerDrive(ScrEntRef self, uint32_t) {
  GameEntity* ent = VehScr_GetVehicleEnt(self);
  if (!ent) return;
  // Player drive needs somebody in the vehicle, and this is tested before the current drive is
  // stopped, so a refused call leaves the vehicle driving as it was.
  if (!VEH_GetOccupant(ent)) {
    Scr_Error();
    return;
  }
  // The stop comes first and the new mode last, so that the stop cannot undo the mode set here.
  VEH_StopDriving(ent);
  ent->vehicle->moveMode = VEH_MODE_PLAYER;
}

// Track drive from the segment given: a physics vehicle only.
void startTrack(ScrEntRef self, uint32_t) {
  GameEntity* ent = VehScr_GetVehicleEnt(self);
  if (!ent) return;
  if (!ent->vehicle->physVehicle) {
    Scr_Error();
    return;
  }
  const int32_t segment = VehTrack_GetSegmentArg(0);
  if (segment < 0) return;
  // The track position is set before the mode, so track mode is not entered without a segment to
  // drive on.
  VehTrack_SetPosition(ent->vehicle, static_cast<uint32_t>(segment));
  ent->vehicle->moveMode = VEH_MODE_TRACK;
}

void stopDriving(ScrEntRef self, uint32_t) {
  if (GameEntity* ent = VehScr_GetVehicleEnt(self)) VEH_StopDriving(ent);
}

// Starts path driving, either at the node given or, without an argument, from the path position
// the vehicle already has. The second form is an error when that position has no node yet.
void startPath(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  VehiclePathPos* pos = VEH_GetPathPos(veh);
  if (given(0)) {
    const int32_t node = Scr_GetVehicleNode(0);
    if (node < 0) return;
    if (!VehPathPos_InitAtNode(pos, node)) {
      Scr_Error();
      return;
    }
    // The path position was just placed on the node; giving it the vehicle's own pose makes the
    // drive begin where the vehicle stands instead of at the node.
    std::memcpy(pos->origin, veh->origin, sizeof(pos->origin));
    std::memcpy(pos->angles, veh->angles, sizeof(pos->angles));
  } else if (pos->node < 0) {
    Scr_Error();
    return;
  }
  VehPathPos_ClearEnd(pos);
  // The path speed starts from the current speed, so a vehicle already moving at 300 units per
  // second does not begin the path from rest.
  veh->pathSpeed = veh->speed;
  // A physics vehicle whose path type is not 1 follows the path with its throttle fully open. A
  // vehicle without physics, or one with path type 1, gets the path drive mode and its throttle is
  // left alone.
  if (veh->pathType != 1 && veh->physVehicle) {
    veh->moveMode = VEH_MODE_PATH_FOLLOW;
    veh->throttle = 1.0f;
  } else {
    veh->moveMode = VEH_MODE_PATH_DRIVE;
  }
}

void setPathSegment(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  const int32_t a = Scr_GetVehicleNode(0);
  // The second argument is read only when the first one gave a node, and the segment is set only
  // when both did.
  const int32_t b = a >= 0 ? Scr_GetVehicleNode(1) : -1;
  if (a < 0 || b < 0) return;
  VehPathPos_InitSegment(VEH_GetPathPos(veh), a, b);
}

void getPathNode(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  const VehiclePathPos* pos = VEH_GetPathPos(veh);
  // Without a current node nothing is pushed, so the call yields no value for the script.
  if (pos->node >= 0) Scr_AddEntityNum(static_cast<uint32_t>(pos->node), VEH_ENTITY_CLASS_NODE);
}

// Sends the vehicle to a point at a speed, with an optional direction. The mode is switched last:
// a negative speed leaves the old mode in place, although the goal position and target speed have
// been overwritten by then.
void driveToGoal(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  Scr_GetVector(0, veh->goalPos);
  veh->speedMode = 1;
  veh->targetSpeed = Scr_GetFloat(1) * MPH_TO_UNITS;
  if (veh->targetSpeed < 0.0f) {
    Scr_Error();
    return;
  }
  if (given(2)) {
    float d[3];
    Scr_GetVector(2, d);
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A zero vector is divided by 1 and stays zero; dividing by its length would fill the
    // direction with NaN.
    if (len == 0.0f) len = 1.0f;
    for (int i = 0; i < 3; ++i) veh->goalDirection[i] = d[i] / len;
  }
  veh->moveMode = VEH_MODE_GOAL;
}

void setEntityFlag80(ScrEntRef self, uint32_t) {
  // Self is resolved here and not through VehScr_GetVehicleEnt: an entity with a vehicle record is
  // enough, whatever its type and classname. Exactly one argument is required.
  if (Scr_EntRefClass(self) != 0) {
    Scr_Error();
    return;
  }
  GameEntity* ent = G_GetEntity(Scr_EntRefNum(self));
  if (!ent || !ent->vehicle || Scr_GetNumParam() != 1) {
    Scr_Error();
    return;
  }
  if (Scr_GetInt(0))
    ent->vehState.eFlags2 |= EFLAGS2_SCRIPT_80;
  else
    ent->vehState.eFlags2 &= ~EFLAGS2_SCRIPT_80;
}

void setEntityFlag20(ScrEntRef self, uint32_t) {
  if (GameEntity* ent = VehScr_GetVehicleEnt(self)) ent->vehState.eFlags2 |= EFLAGS2_SCRIPT_20;
}
void clearEntityFlag20(ScrEntRef self, uint32_t) {
  if (GameEntity* ent = VehScr_GetVehicleEnt(self)) ent->vehState.eFlags2 &= ~EFLAGS2_SCRIPT_20;
}

// ---- speeds --------------------------------------------------------------------------------

// Shared by the two speed setters; false after a script error.
// Each failed range test stores its fallback first, so that a script that
// runs with errors disabled goes on with sound values.
bool scriptSetSpeed(Vehicle* veh) {
  const VehicleDef* def = VEH_DefOf(veh);
  bool ok = true;
  // The setters that name a target speed store 1 here, while resumePathSpeed stores 2.
  veh->speedMode = 1;
  veh->targetSpeed = Scr_GetFloat(0) * MPH_TO_UNITS;
  if (veh->targetSpeed < 0.0f) {
    veh->targetSpeed = 0.0f;
    ok = false;
    Scr_Error();
  }
  // Without a second argument the acceleration from earlier calls stays, and the test below then
  // applies to that kept value.
  if (given(1)) veh->accel = Scr_GetFloat(1) * MPH_TO_UNITS;
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  // The fallback is one mile per hour per second.
  if (!(veh->accel > 0.0f)) {
    veh->accel = MPH_TO_UNITS;
    ok = false;
    Scr_Error();
  }
  // A helicopter that is speeding up has its acceleration capped at the target speed: a target of
  // 20 mph with an acceleration of 50 is stored as 20. When it slows down, the value stays as
  // given.
  if (def && def->type == VEH_TYPE_HELICOPTER && veh->targetSpeed > veh->speed && veh->accel > veh->targetSpeed)
    veh->accel = veh->targetSpeed;
  if (!given(2)) {
    // Half of the acceleration after the cap above, so the 20 of that example gives a deceleration
    // of 10.
    veh->decel = veh->accel * 0.5f;
  } else {
    veh->decel = Scr_GetFloat(2) * MPH_TO_UNITS;
    if (!(veh->decel > 0.0f)) {
      veh->decel = MPH_TO_UNITS;
      ok = false;
      Scr_Error();
    }
  }
  return ok;
}

void setSpeed(ScrEntRef self, uint32_t) {
  if (Vehicle* veh = vehicleOf(self)) scriptSetSpeed(veh);
}

// Jumps to the speed at once instead of accelerating to it. If one of the values was refused, the
// vehicle keeps its motion, though the fallbacks are already stored.
void setSpeedImmediate(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh || !scriptSetSpeed(veh)) return;
  const VehicleDef* def = VEH_DefOf(veh);
  const GameEntity* ent = veh->ent;
  float d[3];
  // The default direction is the entity's forward axis. A helicopter flying to a goal uses the
  // line to that goal instead, unless it is exactly on the goal, where no direction can be worked
  // out.
  AngleVectors(ent->currentAngles, d, nullptr, nullptr);
  if (def && def->type == VEH_TYPE_HELICOPTER && veh->moveMode == VEH_MODE_GOAL) {
    float g[3];
    for (int i = 0; i < 3; ++i) g[i] = veh->heliControl.goal[i] - ent->currentOrigin[i];
    const float len = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    if (len > 0.0f)
      for (int i = 0; i < 3; ++i) d[i] = g[i] / len;
  }
  // Speed and path speed change together with the target, so neither is left to ramp up from its
  // old value.
  veh->speed = veh->pathSpeed = veh->targetSpeed;
  for (int i = 0; i < 3; ++i) veh->velocity[i] = d[i] * veh->targetSpeed;
  // The physics vehicle has to be given the velocity as well, since writing the record does not
  // reach it.
  if (veh->physVehicle) PhysVeh_SetVelocity(veh->physVehicle, veh->velocity);
}

void resumePathSpeed(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  veh->speedMode = 2;
  veh->accel = Scr_GetFloat(0) * MPH_TO_UNITS;
  if (veh->accel < 0.0f) Scr_Error();
}

void setAccel(ScrEntRef self, uint32_t) {
  // This is the value that a later setSpeed without a second argument goes on using.
  if (Vehicle* veh = vehicleOf(self)) veh->accel = Scr_GetFloat(0) * MPH_TO_UNITS;
}
void setDecel(ScrEntRef self, uint32_t) {
  // To last, this has to be called after setSpeed, which replaces the deceleration each time, from
  // its third argument or as half of the acceleration.
  if (Vehicle* veh = vehicleOf(self)) veh->decel = Scr_GetFloat(0) * MPH_TO_UNITS;
}
void getSpeed(ScrEntRef self, uint32_t) {
  if (Vehicle* veh = vehicleOf(self)) Scr_AddFloat(veh->speed * UNITS_TO_MPH);
}
void getGoalSpeed(ScrEntRef self, uint32_t) {
  if (Vehicle* veh = vehicleOf(self)) Scr_AddFloat(veh->targetSpeed * UNITS_TO_MPH);
}
void getMaxSpeed(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  const VehicleDef* def = VEH_DefOf(veh);
  // The limit is read from the definition, not from the vehicle, so speeds set by scripts do not
  // change it. Without a definition the result is 0.
  Scr_AddFloat((def ? VEH_DefRateLimit(def, 0) : 0.0f) * UNITS_TO_MPH);
}
void getVelocity(ScrEntRef self, uint32_t) {
  // Vectors are pushed in units per second, without the conversion to miles per hour that the
  // single speeds get.
  if (Vehicle* veh = vehicleOf(self)) Scr_AddVector(veh->velocity);
}
void getLocalVelocity(ScrEntRef self, uint32_t) {
  if (Vehicle* veh = vehicleOf(self)) Scr_AddVector(veh->localVelocity);
}
void getSteerFraction(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  const VehicleDef* def = VEH_DefOf(veh);
  const float limit = def ? VEH_DefSteerDisplayLimit(def) : 0.0f;
  // A steer angle of 15 against a limit of 30 gives 0.5. A limit of 0 gives 0, which avoids the
  // division.
  Scr_AddFloat(limit > 0.0f ? veh->ent->vehState.steerAngle / limit : 0.0f);
}
void getThrottle(ScrEntRef self, uint32_t) {
  if (Vehicle* veh = vehicleOf(self)) Scr_AddFloat(veh->throttle);
}

void setGoalYaw(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  const VehicleDef* def = VEH_DefOf(veh);
  const int32_t type = def ? def->type : -1;
  // Allowed for a physics car in path drive mode and for type 11 in whatever mode. A missing
  // definition counts as type -1 and is therefore refused.
  if (!((type == VEH_TYPE_PHYS_CAR && veh->moveMode == VEH_MODE_PATH_DRIVE) || type == VEH_TYPE_11)) {
    Scr_Error();
    return;
  }
  veh->targetYawActive = 1;
  veh->targetYaw = wrap(Scr_GetFloat(0));
  if (given(1)) {
    veh->targetYawRate = Scr_GetFloat(1);
    if (veh->targetYawRate < 0.0f) Scr_Error();
  } else {
    // Without a second argument the turn rate comes from the definition, so a rate from an earlier
    // call does not carry over.
    veh->targetYawRate = def ? VEH_DefRateLimit(def, 3) : 0.0f;
  }
}

// ---- teleports -------------------------------------------------------------------------------

void teleport(Vehicle* veh, const float* origin, const float* angles, bool keepLocal, bool keepPhysics) {
  GameEntity* ent = veh->ent;
  // The bit is flipped, not set, so that each teleport leaves it different from before, even when
  // one follows another.
  ent->s.eFlags ^= EF_TELEPORT_BIT;
  // Keeps the motion the same as seen from the vehicle: with forward speed 100 at yaw 0, a
  // teleport to yaw 90 turns the velocity (100, 0, 0) into (0, 100, 0). This must run before
  // veh->angles is overwritten, because the old axes come from there.
  if (keepLocal) {
    Axis oldAxis, newAxis;
    AnglesToAxis(veh->angles, oldAxis);
    AnglesToAxis(angles, newAxis);
    float local[3], localAng[3];
    for (int i = 0; i < 3; ++i) {
      local[i] = oldAxis[i][0] * veh->velocity[0] + oldAxis[i][1] * veh->velocity[1] + oldAxis[i][2] * veh->velocity[2];
      localAng[i] = oldAxis[i][0] * veh->angVelocity[0] + oldAxis[i][1] * veh->angVelocity[1] +
                    oldAxis[i][2] * veh->angVelocity[2];
    }
    std::memcpy(veh->localVelocity, local, sizeof(local));
    for (int k = 0; k < 3; ++k) {
      // The local parts are put back together along the new axes, which reverses the projection
      // above for the new orientation.
      veh->velocity[k] = local[0] * newAxis[0][k] + local[1] * newAxis[1][k] + local[2] * newAxis[2][k];
      veh->angVelocity[k] = localAng[0] * newAxis[0][k] + localAng[1] * newAxis[1][k] + localAng[2] * newAxis[2][k];
    }
  }
  std::memcpy(veh->origin, origin, sizeof(veh->origin));
  std::memcpy(veh->angles, angles, sizeof(veh->angles));
  // Entity pose and previous pose are moved to the target first, so that the wheel steps below
  // work at the new place.
  VEH_UpdateEntityPose(ent, veh->origin, veh->velocity, veh->angles);
  std::memcpy(veh->prevOrigin, origin, sizeof(veh->prevOrigin));
  std::memcpy(veh->prevAngles, angles, sizeof(veh->prevAngles));
  VEH_UpdateWheelHeights(ent);
  const VehicleDef* def = VEH_DefOf(veh);
  if (def && (def->type == VEH_TYPE_CAR || def->type == VEH_TYPE_PHYS_CAR)) VEH_PlaceOnWheels(ent, 0);
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  // Standing the vehicle on its wheels can change its origin and angles, so the pose is published
  // again from the record. Making the previous pose equal to the current one keeps the jump from
  // counting as movement.
  VEH_UpdateEntityPose(ent, veh->origin, zero, veh->angles);
  std::memcpy(veh->prevOrigin, veh->origin, sizeof(veh->prevOrigin));
  std::memcpy(veh->prevAngles, veh->angles, sizeof(veh->prevAngles));
  // keepPhysics decides only what the physics vehicle starts with; the velocities in the record
  // stay as they are either way.
  if (veh->physVehicle)
    PhysVeh_Teleport(veh->physVehicle, veh->origin, veh->angles, keepPhysics ? veh->velocity : zero,
                     keepPhysics ? veh->angVelocity : zero);
}

void teleportMethod(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  float origin[3], angles[3];
  Scr_GetVector(0, origin);
  Scr_GetVector(1, angles);
  const bool keepLocal = given(2) && Scr_GetInt(2) != 0;
  const bool keepPhysics = given(3) && Scr_GetInt(3) != 0;
  teleport(veh, origin, angles, keepLocal, keepPhysics);
  // On a path, the path position has to move too, or it would still hold the place before the
  // jump. It takes the pose the script gave, not the one the wheel placement arrived at.
  if (veh->moveMode == VEH_MODE_PATH_DRIVE || veh->moveMode == VEH_MODE_PATH_FOLLOW) {
    VehiclePathPos* pos = VEH_GetPathPos(veh);
    std::memcpy(pos->origin, origin, sizeof(pos->origin));
    std::memcpy(pos->angles, angles, sizeof(pos->angles));
  }
}

void teleportToNode(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  const int32_t node = Scr_GetVehicleNode(0);
  if (node < 0) return;
  VehiclePathPos* pos = VEH_GetPathPos(veh);
  // This works on the vehicle's own path position, so a later startPath without an argument goes
  // on from this node. getNodePlacement uses a scratch position to avoid that.
  if (!VehPathPos_InitAtNode(pos, node)) {
    Scr_Error();
    return;
  }
  float angles[3];
  std::memcpy(angles, pos->angles, sizeof(angles));
  // With a nonzero transmission the vehicle stands turned half round: a node yaw of 90 becomes 270
  // and wraps to -90.
  if (veh->transmission != 0) angles[1] = wrap(angles[1] + 180.0f);
  const float origin[3] = {pos->origin[0], pos->origin[1], pos->origin[2]};
  teleport(veh, origin, angles, false, false);
}

// Where the vehicle would stand on a node, worked out on its own record
// and then undone: the array [origin, angles].
void getNodePlacement(ScrEntRef self, uint32_t) {
  GameEntity* ent = VehScr_GetVehicleEnt(self);
  if (!ent) return;
  Vehicle* veh = ent->vehicle;
  const int32_t node = Scr_GetVehicleNode(0);
  if (node < 0) return;
  // The node is looked up in a local position, so the path the vehicle is driving stays untouched.
  VehiclePathPos scratch;
  VehPathPos_Reset(&scratch);
  if (!VehPathPos_InitAtNode(&scratch, node)) {
    Scr_Error();
    return;
  }
  static_assert(std::is_trivially_copyable_v<Vehicle>, "the record is copied byte for byte");
  Vehicle saved;
  // The placement routines work on the vehicle's own record, so all of it is kept here and put
  // back below. A return added between the two copies would leave the vehicle at the node.
  std::memcpy(static_cast<void*>(&saved), veh, sizeof(saved));
  std::memcpy(veh->origin, scratch.origin, sizeof(veh->origin));
  std::memcpy(veh->angles, scratch.angles, sizeof(veh->angles));
  if (veh->transmission != 0) veh->angles[1] = wrap(veh->angles[1] + 180.0f);
  std::memcpy(veh->prevOrigin, veh->origin, sizeof(veh->prevOrigin));
  std::memcpy(veh->prevAngles, veh->angles, sizeof(veh->prevAngles));
  VEH_UpdateWheelHeights(ent);
  const VehicleDef* def = VEH_DefOf(veh);
  if (def && (def->type == VEH_TYPE_CAR || def->type == VEH_TYPE_PHYS_CAR)) VEH_PlaceOnWheels(ent, 0);
  float origin[3], angles[3];
  // The result has to be taken out before the record is restored, which overwrites it.
  std::memcpy(origin, veh->origin, sizeof(origin));
  std::memcpy(angles, veh->angles, sizeof(angles));
  std::memcpy(static_cast<void*>(veh), &saved, sizeof(saved));
  // Each vector is pushed and then appended by Scr_AddArray, so the script finds the origin first
  // and the angles second.
  Scr_MakeArray();
  Scr_AddVector(origin);
  Scr_AddArray();
  Scr_AddVector(angles);
  Scr_AddArray();
}

// ---- velocities and timed moves --------------------------------------------------------------

void scriptSetVelocity(ScrEntRef self, bool add) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  // Physics vehicles are refused; setSpeedImmediate is the method here that passes a new velocity
  // on to them.
  if (veh->physVehicle) {
    Scr_Error();
    return;
  }
  float v[3], w[3];
  Scr_GetVector(0, v);
  const bool withAngular = given(1);
  // w stays unset without a second argument, so each use of it is guarded by withAngular.
  if (withAngular) Scr_GetVector(1, w);
  // Everything is checked before anything is stored.
  if (!finite3(v) || (withAngular && !finite3(w))) {
    Scr_Error();
    return;
  }
  for (int i = 0; i < 3; ++i) veh->velocity[i] = add ? veh->velocity[i] + v[i] : v[i];
  // Needed because getLocalVelocity reads the stored local copy.
  localFromVelocity(veh);
  if (withAngular)
    for (int i = 0; i < 3; ++i) veh->angVelocity[i] = add ? veh->angVelocity[i] + w[i] : w[i];
}
void setVelocity(ScrEntRef self, uint32_t) { scriptSetVelocity(self, false); }
void addVelocity(ScrEntRef self, uint32_t) { scriptSetVelocity(self, true); }

void startTimedMove(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  float origin[3], angles[3];
  Scr_GetVector(0, origin);
  Scr_GetVector(1, angles);
  const float endSpeed = Scr_GetFloat(2);
  const float value = Scr_GetFloat(3);
  // The end speed is passed on as the script gave it, without the conversion from miles per hour
  // used by the speed setters.
  VEH_StartTimedMove(veh, origin, angles, endSpeed, value);
}

// Jolts the body away from a point.
void jolt(ScrEntRef self, uint32_t) {
  GameEntity* ent = VehScr_GetVehicleEnt(self);
  if (!ent) return;
  float point[3];
  Scr_GetVector(0, point);
  const float strength = Scr_GetFloat(1);
  float factor = 0.0f;
  float option = 0.0f;
  if (given(2)) {
    factor = Scr_GetFloat(2);
    // Accepts 0 to 1 with both ends included; the negated form refuses NaN as well.
    if (!(factor >= 0.0f && factor <= 1.0f)) {
      Scr_Error();
      return;
    }
  }
  if (given(3)) {
    option = Scr_GetFloat(3);
    if (!(option >= 0.0f)) {
      Scr_Error();
      return;
    }
  }
  // The direction runs from the point to the entity. When both are at the same place it stays
  // zero, because the length is replaced by 1.
  float d[3] = {ent->currentOrigin[0] - point[0], ent->currentOrigin[1] - point[1], ent->currentOrigin[2] - point[2]};
  float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (len == 0.0f) len = 1.0f;
  for (float& c : d) c /= len;
  // Only the last option is converted from miles per hour; strength and factor go through
  // unchanged.
  VEH_Jolt(ent, d, strength, factor, option * MPH_TO_UNITS);
}

void setEntitySpeedValue(ScrEntRef self, uint32_t) {
  GameEntity* ent = VehScr_GetVehicleEnt(self);
  if (!ent) return;
  // Goes into the entity's vehicle state, not into the record's speed, so it does not set the
  // vehicle in motion.
  ent->vehState.speedValue = Scr_GetFloat(0) * MPH_TO_UNITS;
}

// Ties a handler to the id scripts call it by. A row added to the table is registered and counted
// without further changes.
struct MethodRow {
  ScrBuiltin handler;
  uint32_t id;
};

// In id order: the driving, helicopter and spawner methods; the turret,
// weapon, occupant, physics-control and per-type rows follow from
// veh_script_control.cpp.
constexpr MethodRow METHODS[] = {
    {setStopNode, 0x80c5},
    {startPlayerDrive, 0x80c6},
    {startTrack, 0x80c7},
    {setEntityFlag80, 0x80c9},
    {driveToGoal, 0x8229},
    {VehScr_SpawnFromSpawner, 0x822a},
    {VehScr_HeliSetJitterParams, 0x8252},
    {VehScr_HeliSetHoverParams, 0x8253},
    {jolt, 0x8254},
    {VehScr_HeliSetNearGoalNotifyDist, 0x825a},
    {VehScr_HeliSetVehGoalPos, 0x825b},
    {VehScr_HeliSetGoalYaw, 0x825c},
    {VehScr_HeliClearGoalYaw, 0x825d},
    {VehScr_HeliSetTargetYaw, 0x825e},
    {VehScr_HeliClearTargetYaw, 0x825f},
    {VehScr_HeliSetGoalWithOptions, 0x8260},
    {VehScr_HeliSetLookAtEnt, 0x8265},
    {VehScr_HeliClearLookAtEnt, 0x8266},
    {teleportMethod, 0x827c},
    {teleportToNode, 0x827d},
    {getNodePlacement, 0x827e},
    {startPath, 0x827f},
    {setPathSegment, 0x8280},
    {setWaitSpeed, 0x8281},
    {setSpeed, 0x8283},
    {setSpeedImmediate, 0x8284},
    {setGoalYaw, 0x8285},
    {getSpeed, 0x8286},
    {getVelocity, 0x8287},
    {getLocalVelocity, 0x8288},
    {getSteerFraction, 0x8289},
    {getThrottle, 0x828a},
    {setEntityFlag20, 0x828b},
    {clearEntityFlag20, 0x828c},
    {startTimedMove, 0x828d},
    {getGoalSpeed, 0x828e},
    {setAccel, 0x828f},
    {setDecel, 0x8290},
    {resumePathSpeed, 0x8291},
    {VehScr_HeliSetYawSpeed, 0x8292},
    {VehScr_HeliSetTurningAbility, 0x8293},
    {VehScr_HeliSetMaxPitchRoll, 0x8294},
    {VehScr_HeliSetTiltSpeed, 0x8295},
    {VehScr_HeliSetAirResistance, 0x8296},
    {setVelocity, 0x83b5},
    {addVelocity, 0x83b6},
    {stopDriving, 0x8444},
    {setEntitySpeedValue, 0x8488},
    {getMaxSpeed, 0x84ad},
    {VehScr_HeliSetMaxRates, 0x84b1},
    {VehScr_HeliSetMaxTiltAccel, 0x84b2},
    {getPathNode, 0x84bb},
    {VehScr_HeliSetStrictTurns, 0x84e4},
};

}  // namespace

GameEntity* VehScr_GetVehicleEnt(ScrEntRef self) {
  if (Scr_EntRefClass(self) != 0) {
    Scr_Error();
    return nullptr;
  }
  GameEntity* ent = G_GetEntity(Scr_EntRefNum(self));
  // The order matters, because each test reads through the entity the first one proved to exist.
  // The last test also turns away an entity whose vehicle was released, since VEH_FreeVehicle
  // clears that pointer.
  if (!ent || ent->eType == ET_VEHICLE_SPAWNER || ent->classname != scr_const.script_vehicle || !ent->vehicle) {
    Scr_Error();
    return nullptr;
  }
  return ent;
}

void VehScr_RegisterMethods() {
  // Both tables are registered in the same way, so a method can move from one to the other as long
  // as its id stays.
  for (const MethodRow& row : METHODS) Scr_RegisterBuiltin(row.handler, 0, row.id);
  for (const VehScrControlRow& row : VehScr_ControlMethods()) Scr_RegisterBuiltin(row.handler, 0, row.id);
}

int32_t VehScr_MethodCount() {
  return static_cast<int32_t>(sizeof(METHODS) / sizeof(METHODS[0]) + VehScr_ControlMethods().size());
}
