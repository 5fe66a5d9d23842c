// Physics-vehicle drive control: path following, steering toward a point,
// idling and the stick steering the drive input keeps across frames.
#include "vehicle/veh_phys_drive.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/math_angles.h"
#include "game/g_entity.h"
#include "vehicle/veh_craft.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_dvars.h"
#include "vehicle/veh_path.h"
#include "vehicle/veh_physveh.h"
#include "vehicle/veh_public.h"

namespace {

constexpr float FRAME = 0.05f;
constexpr float PI = 3.14159265358979f;
// Rolling backward faster than this counts as reversing for the steering.
constexpr float REVERSE_STEER_SPEED = -8.8f;

float defFloat(const Vehicle* veh, size_t offset) {
  const VehicleDef* def = VEH_DefOf(veh);
  return def ? VEH_DefRead<float>(def, offset) : 0.0f;
}
int32_t typeOf(const Vehicle* veh) {
  const VehicleDef* def = VEH_DefOf(veh);
  return def ? def->type : -1;
}
float sign(float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }

}  // namespace

void VEH_PhysApplyDriveInput(Vehicle* veh, const PhysVehDriveInput* input, bool) {
  // The jetbike, hover craft and diveboat turn the input into their own
  // controls.
  if (VEH_CraftSetDriveInput(veh, input)) return;
  if (veh->physVehicle) PhysVeh_SetDriveInput(veh->physVehicle, input);
}

void VEH_PhysSteerToPoint(Vehicle* veh, const float* point, float bias, float targetSpeed, float reverseSpeed,
                          float brake) {
  PhysVehDriveInput& in = veh->driveInput;
  in.boost = 0.0f;
  const GameEntity* ent = veh->ent;
  float f[3], r[3];
  YawVectors(ent->currentAngles[1], f, r);
  const bool reverse = veh->transmission != 0;
  float p[3] = {ent->currentOrigin[0], ent->currentOrigin[1], ent->currentOrigin[2]};
  float a = 0.0f, b = 0.0f;
  if (const PhysVehicle* pv = veh->physVehicle) {
    if (reverse)
      PhysVeh_GetBackAxleWorld(pv, p);
    else
      PhysVeh_GetFrontAxleWorld(pv, p);
    a = PhysVeh_GetWheelbase(pv);
    b = PhysVeh_GetHalfTrack(pv);
  }
  float d[2] = {point[0] - p[0], point[1] - p[1]};
  const float fd = f[0] * d[0] + f[1] * d[1];
  const float sd = r[0] * d[0] + r[1] * d[1];
  const bool beside = std::fabs(sd) < std::fabs(b) &&
                      ((!reverse && a < 0.0f && fd < 0.0f && fd > a) || (reverse && a > 0.0f && fd > 0.0f && fd < a));
  const float maxSteer = defFloat(veh, VEH_DEF_MAX_STEER);
  float steer = 0.0f;
  if (!beside) {
    if (reverse) {
      d[0] = -d[0];
      d[1] = -d[1];
    }
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    if (len == 0.0f) len = 1.0f;
    const float n[2] = {d[0] / len, d[1] / len};
    const float c = std::clamp(f[0] * n[0] + f[1] * n[1], -1.0f, 1.0f);
    const float overSteer = veh_dvars.veh_aiOverSteerScale ? veh_dvars.veh_aiOverSteerScale->current.value : 1.0f;
    steer = std::acos(c) * (180.0f / PI) * overSteer;
    if (r[0] * n[0] + r[1] * n[1] > 0.0f) steer = -steer;
    if (reverse || veh->localVelocity[0] < REVERSE_STEER_SPEED) steer = -steer;
    steer += bias * maxSteer;
    if (typeOf(veh) == VEH_TYPE_PHYS_CAR) {
      steer = std::clamp(steer / 45.0f, -1.0f, 1.0f);
      if (std::fabs(steer) < 0.02f) steer = 0.0f;
    } else {
      steer = std::clamp(steer, -maxSteer, maxSteer);
    }
  }
  in.steering = steer;
  in.targetSpeed = targetSpeed;
  in.brake = brake;
  in.reverseSpeed = reverseSpeed * brake;
  in.stick = 0.0f;
  VEH_PhysApplyDriveInput(veh, &in, true);
}

void VEH_PhysThinkPath(Vehicle* veh) {
  VehiclePathPos* pos = VEH_GetPathPos(veh);
  if (pos->node < 0 || VehPathPos_AtEnd(pos)) {
    VEH_PhysThinkIdle(veh);
    return;
  }
  float target = 0.0f, reverseSpeed = 0.0f, brake = 0.0f;
  if (veh->physVehicle && PhysVeh_IsHeld(veh->physVehicle)) {
    veh->speedMode = 0;
  } else {
    float v;
    if (veh->speedMode == 1) {
      v = veh->targetSpeed;
    } else {
      v = veh->pathSpeed;
      veh->speedMode = 0;
    }
    if (veh->transmission != 0) {
      reverseSpeed = veh->throttle * v;
      brake = 1.0f;
    } else {
      target = veh->throttle * v;
      brake = veh->brake;
    }
  }
  VehPathPos_UpdateLookahead(pos, 0.0f, veh->pathDirection != 0);
  // The reverse speed reaches the input scaled by the brake there.
  VEH_PhysSteerToPoint(veh, pos->lookaheadPoint, 0.0f, target, reverseSpeed, brake);
}

void VEH_PhysThinkIdle(Vehicle* veh) {
  PhysVehDriveInput& in = veh->driveInput;
  const uint32_t flags = veh->ent->flags;
  const float maxSteer = defFloat(veh, VEH_DEF_MAX_STEER);
  in.steering = (flags & VEH_ENT_FLAG_STEER_LEFT) ? maxSteer : ((flags & VEH_ENT_FLAG_STEER_RIGHT) ? -maxSteer : 0.0f);
  in.targetSpeed = 0.0f;
  in.reverseSpeed = 0.0f;
  in.boost = 0.0f;
  in.stick = 0.0f;
  in.brake = veh->brake;
  VEH_PhysApplyDriveInput(veh, &in, true);
}

void VEH_PhysSteerFromStick(Vehicle* veh, float x) {
  float& c = veh->driveInput.steering;
  const float m = defFloat(veh, VEH_DEF_MAX_STEER);
  const float rate = defFloat(veh, VEH_DEF_STEER_SPEED);
  const float back = defFloat(veh, VEH_DEF_STEER_RETURN_SPEED);
  if (rate == 0.0f) {
    c = sign(x) * x * x * m;
    return;
  }
  if (x == 0.0f) {
    c = ApproachValueLinear(0.0f, c, back, FRAME);
    return;
  }
  const float t = sign(x) * x * x * m;
  const bool towardZeroFirst = x < 0.0f ? c > 0.0f : c < 0.0f;
  const bool returning = x < 0.0f ? c <= t : c >= t;
  if (returning) {
    c = ApproachValueLinear(t, c, back, FRAME);
  } else if (towardZeroFirst) {
    // Still steering the other way: back through the middle, resting at 0
    // for this frame rather than crossing it.
    const float next = ApproachValueLinear(t, c, rate + back, FRAME);
    c = sign(next) == sign(c) ? next : 0.0f;
  } else {
    c = ApproachValueLinear(t, c, rate, FRAME);
  }
}

void VEH_PhysSteerSimple(Vehicle* veh, float x) {
  float& c = veh->driveInput.steering;
  c = ApproachValueLinear(sign(x) * x * x, c, defFloat(veh, VEH_DEF_STEER_SPEED), FRAME);
  if (std::fabs(c) < 0.05f) c = 0.0f;
}
