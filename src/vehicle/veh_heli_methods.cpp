// The helicopter's script methods: goals, speeds, yaw behaviour, rate and
// tilt limits, hover and jitter settings, and the look-at entity.
#include "vehicle/veh_heli_methods.h"

#include <cmath>

#include "game/g_entity.h"
#include "script/scr_stack.h"
#include "vehicle/veh_heli.h"
#include "vehicle/veh_public.h"
#include "vehicle/veh_script_methods.h"

namespace {

bool given(uint32_t index) { return Scr_GetNumParam() > index; }
// Lets a script pass undefined to leave out an argument in the middle of the list.
bool defined(uint32_t index) { return given(index) && Scr_GetType(index) != VAR_UNDEFINED; }

Vehicle* vehicleOf(ScrEntRef self) {
  GameEntity* ent = VehScr_GetVehicleEnt(self);
  return ent ? ent->vehicle : nullptr;
}

// Self when it is a helicopter; anything else is a script error.
Vehicle* helicopterOf(ScrEntRef self) {
  // A null vehicle is handed on without raising an error here, so callers just return.
  Vehicle* veh = vehicleOf(self);
  if (!veh) return nullptr;
  const VehicleDef* def = VEH_DefOf(veh);
  if (!def || def->type != VEH_TYPE_HELICOPTER) {
    Scr_Error();
    return nullptr;
  }
  return veh;
}

}  // namespace

void VehScr_HeliSetJitterParams(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  // j is a copy: fields not set below keep their values, and nothing reaches the vehicle until
  // VEH_HeliPutJitter.
  HeliJitter j = VEH_HeliGetJitter(veh);
  Scr_GetVector(0, j.amplitude);
  const float shortest = given(1) ? Scr_GetFloat(1) : 0.5f;
  const float longest = given(2) ? Scr_GetFloat(2) : 1.0f;
  // Scripts give seconds and the fields hold milliseconds, so the defaults are 500 and 1000.
  j.minInterval = static_cast<int32_t>(shortest * 1000.0f);
  j.maxInterval = static_cast<int32_t>(longest * 1000.0f);
  j.nextTime = 0;
  VEH_HeliPutJitter(veh, j);
}

void VehScr_HeliSetHoverParams(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  HelicopterControl& c = veh->heliControl;
  // The radius also decides arrival in VEH_HeliCheckGoal: with zero, a helicopter told to stop
  // must reach speed zero, otherwise it need only be within the radius and below ARRIVE_SPEED.
  // Omitted speed and acceleration keep their old values.
  c.hoverRadius = Scr_GetFloat(0);
  if (given(1)) c.hoverSpeed = Scr_GetFloat(1);
  if (given(2)) c.hoverAccel = Scr_GetFloat(2);
}

void VehScr_HeliSetNearGoalNotifyDist(ScrEntRef self, uint32_t) {
  // Zero turns the notify off. Otherwise VEH_HeliFlyTo sends it on each frame flown toward the
  // goal within this distance, not just the first.
  if (Vehicle* veh = vehicleOf(self)) veh->heliControl.nearGoalDist = Scr_GetFloat(0);
}

void VehScr_HeliSetVehGoalPos(ScrEntRef self, uint32_t) {
  Vehicle* veh = helicopterOf(self);
  if (!veh) return;
  // VEH_HeliSyncFromVehicle copies these three into the flight's limits, and a zero would keep it
  // from speeding up or braking properly. The check comes before any change, so a refused call
  // leaves the current goal alone.
  if (veh->targetSpeed == 0.0f || veh->accel == 0.0f || veh->decel == 0.0f) {
    Scr_Error();
    return;
  }
  float goal[3];
  Scr_GetVector(0, goal);
  const bool stop = given(1) && Scr_GetInt(1) != 0;
  veh->speedMode = 1;
  veh->moveMode = VEH_MODE_GOAL;
  VEH_HeliSetGoal(&veh->heliControl, goal, stop);
}

void VehScr_HeliSetGoalYaw(ScrEntRef self, uint32_t) {
  // The target yaw is not cleared here, unlike in VEH_HeliSetGoalWithOptions. Either yaw, or a
  // look-at entity, makes strictApproach skip the turn in place.
  if (Vehicle* veh = helicopterOf(self)) VEH_HeliSetGoalYaw(&veh->heliControl, Scr_GetFloat(0));
}
void VehScr_HeliClearGoalYaw(ScrEntRef self, uint32_t) {
  if (Vehicle* veh = helicopterOf(self)) VEH_HeliClearGoalYaw(&veh->heliControl);
}
void VehScr_HeliSetTargetYaw(ScrEntRef self, uint32_t) {
  if (Vehicle* veh = helicopterOf(self)) VEH_HeliSetTargetYaw(&veh->heliControl, Scr_GetFloat(0));
}
void VehScr_HeliClearTargetYaw(ScrEntRef self, uint32_t) {
  if (Vehicle* veh = helicopterOf(self)) VEH_HeliClearTargetYaw(&veh->heliControl);
}

void VehScr_HeliSetGoalWithOptions(ScrEntRef self, uint32_t) {
  Vehicle* veh = helicopterOf(self);
  if (!veh) return;
  if (Scr_GetNumParam() < 13) {
    Scr_Error();
    return;
  }
  HeliGoalOptions o{};
  Scr_GetVector(0, o.goal);
  o.hasSpeed = defined(1);
  if (o.hasSpeed) o.speed = Scr_GetFloat(1);
  // Acceleration and deceleration take effect only together with a speed. A speed of 40 alone gets
  // an acceleration of 15 mph per second, as a quarter would be only 10, and a deceleration of
  // half that, 7.5.
  o.hasAccel = defined(2);
  if (o.hasAccel) o.accel = Scr_GetFloat(2);
  o.hasDecel = defined(3);
  if (o.hasDecel) o.decel = Scr_GetFloat(3);
  // Arguments 4 and 5 choose the role of the yaw in argument 6. A true argument 4 makes it the
  // goal yaw; a false one, or just a defined argument 5, makes it the target yaw; with both
  // undefined, both yaws are cleared.
  o.hasUseAsGoalYaw = defined(4);
  if (o.hasUseAsGoalYaw) o.useAsGoalYaw = Scr_GetInt(4) != 0;
  o.hasTargetYawFlag = defined(5);
  o.yaw = Scr_GetFloat(6);
  o.hasTiltSpeed = defined(7);
  if (o.hasTiltSpeed) o.tiltSpeed = Scr_GetFloat(7);
  // One true flag among arguments 8 to 12 is enough to stop at the goal.
  for (uint32_t i = 0; i < 5; ++i) o.stopFlags[i] = Scr_GetInt(8 + i) != 0;
  o.hasStrict = Scr_GetNumParam() == 14 && defined(13);
  if (o.hasStrict) o.strict = Scr_GetInt(13) != 0;
  // Must come before the options: VEH_HeliSetSpeed compares with the current speed, and without a
  // speed option the limits written back below must be the vehicle's own.
  VEH_HeliSyncFromVehicle(veh);
  veh->speedMode = 1;
  veh->moveMode = VEH_MODE_GOAL;
  HelicopterControl& c = veh->heliControl;
  VEH_HeliSetGoalWithOptions(&c, o);
  // The next think copies these from the vehicle into the control again, so without this the new
  // limits would be lost.
  veh->targetSpeed = c.goalSpeed;
  veh->accel = c.goalAccel;
  veh->decel = c.goalDecel;
}

void VehScr_HeliSetLookAtEnt(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  if (veh->moveMode == VEH_MODE_PLAYER || veh->ent->health <= 0) {
    Scr_Error();
    return;
  }
  GameEntity* target = Scr_GetEntity(0);
  if (!target) {
    Scr_Error();
    return;
  }
  // Stored one above the entity number so that zero can mean none: entity 5 is kept as 6, and
  // VEH_HeliSyncFromVehicle subtracts the one again.
  veh->turretTargetHandle = static_cast<uint16_t>(target->number + 1);
}

void VehScr_HeliClearLookAtEnt(ScrEntRef self, uint32_t) {
  if (Vehicle* veh = vehicleOf(self)) veh->turretTargetHandle = 0;
}

void VehScr_HeliSetYawSpeed(ScrEntRef self, uint32_t) {
  Vehicle* veh = helicopterOf(self);
  if (!veh) return;
  const float speed = Scr_GetFloat(0);
  const float accel = Scr_GetFloat(1);
  const float decel = given(2) ? Scr_GetFloat(2) : accel;
  const float overshoot = given(3) ? Scr_GetFloat(3) : 0.1f;
  // Deceleration must be above zero while acceleration may be zero, so an acceleration of zero
  // without a third argument is an error, as deceleration defaults to it.
  if (speed < 0.0f || accel < 0.0f || decel <= 0.0f || overshoot < 0.0f || overshoot > 1.0f) {
    Scr_Error();
    return;
  }
  VEH_HeliSetYawSpeed(&veh->heliControl, speed, accel, decel, overshoot);
}

void VehScr_HeliSetTurningAbility(ScrEntRef self, uint32_t) {
  // An unknown name gets the "fast" row. Overshoot is reset to zero.
  if (Vehicle* veh = vehicleOf(self)) VEH_HeliSetYawSpeedByName(&veh->heliControl, Scr_GetString(0));
}

void VehScr_HeliSetMaxPitchRoll(ScrEntRef self, uint32_t) {
  Vehicle* veh = helicopterOf(self);
  if (!veh) return;
  HelicopterControl& c = veh->heliControl;
  c.maxPitch = Scr_GetFloat(0);
  c.maxRoll = Scr_GetFloat(1);
  if (c.maxPitch < 0.0f || c.maxRoll < 0.0f) Scr_Error();
}

void VehScr_HeliSetAirResistance(ScrEntRef self, uint32_t) {
  // Used by VEH_HeliTurnBrake only when the helicopter flies through its goal; one that stops
  // there brakes with a factor of 1.
  if (Vehicle* veh = vehicleOf(self)) veh->heliControl.turnBrakeScale = Scr_GetFloat(0);
}

void VehScr_HeliSetTiltSpeed(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  float mph = Scr_GetFloat(0);
  if (mph < 1.0f) {
    mph = 1.0f;
    Scr_Error();
  }
  VEH_HeliSetTiltSpeed(&veh->heliControl, mph);
}

void VehScr_HeliSetMaxRates(ScrEntRef self, uint32_t) {
  Vehicle* veh = helicopterOf(self);
  if (!veh) return;
  const float pitch = Scr_GetFloat(0), yaw = Scr_GetFloat(1), roll = Scr_GetFloat(2);
  // Checked before storing, so one negative rate leaves all three as they were. The yaw rate
  // shares its field with VehScr_HeliSetYawSpeed, and the later call wins.
  if (pitch < 0.0f || yaw < 0.0f || roll < 0.0f) {
    Scr_Error();
    return;
  }
  VEH_HeliSetMaxRates(&veh->heliControl, pitch, yaw, roll);
}

void VehScr_HeliSetMaxTiltAccel(ScrEntRef self, uint32_t) {
  Vehicle* veh = helicopterOf(self);
  if (!veh) return;
  veh->heliControl.maxTiltAccel = Scr_GetFloat(0);
  if (veh->heliControl.maxTiltAccel < 0.0f) Scr_Error();
}

void VehScr_HeliSetStrictTurns(ScrEntRef self, uint32_t) {
  // Makes VEH_HeliFlyTo turn in place to within about 8 degrees of the way, then correct height to
  // within the hover radius, then fly, planning a stop even for goals it would pass through.
  if (Vehicle* veh = vehicleOf(self)) veh->heliControl.strictTurns = Scr_GetInt(0) != 0 ? 1 : 0;
}
