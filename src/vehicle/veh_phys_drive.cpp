// Physics-vehicle drive control: path following, steering toward a point,
// idling and the stick steering the drive input keeps across frames.
#include "vehicle/veh_phys_drive.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/math_angles.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "script/scr_stringlist.h"
#include "vehicle/veh_craft.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_dvars.h"
#include "vehicle/veh_occupants.h"
#include "vehicle/veh_path.h"
#include "vehicle/veh_physveh.h"
#include "vehicle/veh_public.h"

namespace {

// Turns path following, idling or the driver's stick into one drive input per vehicle and hands it
// to the craft code or the physics vehicle. The three Think functions are the entries: the path
// one falls back to idling when no path is left, otherwise steers to the lookahead point, while
// the player one reads the stick, then settles steering, then speeds, then boost. All of them
// write the vehicle's own driveInput, whose steering value survives between frames as the start of
// the next step. Positive steering is to the left throughout.
constexpr float FRAME = 0.05f;
constexpr float PI = 3.14159265358979f;
// Rolling backward faster than this counts as reversing for the steering.
constexpr float REVERSE_STEER_SPEED = -8.8f;

// Without a def each setting reads as 0, so callers must cope with a zero steering limit or rate.
float defFloat(const Vehicle* veh, size_t offset) {
  const VehicleDef* def = VEH_DefOf(veh);
  return def ? VEH_DefRead<float>(def, offset) : 0.0f;
}
int32_t typeOf(const Vehicle* veh) {
  const VehicleDef* def = VEH_DefOf(veh);
  return def ? def->type : -1;
}
// Gives 0 for 0, which the steering relies on to tell resting in the middle from leaning to a
// side.
float sign(float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }
// Brings an angle into [-180, 180): 190 becomes -170, and 180 itself becomes -180.
float wrap(float a) { return a - 360.0f * std::floor(a / 360.0f + 0.5f); }

// Stick bytes, the driver's view yaw and buttons of one frame.
struct PlayerStick {
  int32_t F = 0, S = 0;
  float viewYaw = 0.0f;
  uint32_t buttons = 0;
};

float maxSpeedOf(const Vehicle* veh) { return veh->physVehicle ? PhysVeh_GetMaxSpeed(veh->physVehicle) : 0.0f; }
float maxReverseOf(const Vehicle* veh) {
  return veh->physVehicle ? PhysVeh_GetMaxReverseSpeed(veh->physVehicle) : 0.0f;
}
// Forward speed over the top speed, -1..1 (0 without a top speed).
float speedFraction(const Vehicle* veh) {
  const float top = maxSpeedOf(veh);
  return top > 0.0f ? std::clamp(veh->localVelocity[0] / top, -1.0f, 1.0f) : 0.0f;
}
// A sum rather than a vector length, capped at 1: 64 on both axes already counts as a full push.
float stickMagnitude(int32_t F, int32_t S) {
  return std::clamp(std::fabs(static_cast<float>(S)) / 127.0f + std::fabs(static_cast<float>(F)) / 127.0f, 0.0f, 1.0f);
}
// The angle from the vehicle's heading to where the stick points in the
// driver's view.
float wishDelta(const Vehicle* veh, int32_t F, int32_t S, float viewYaw) {
  // Stick right gives a positive angle here while yaw grows to the left, hence the subtraction
  // below. With view and heading both 0, a push to the right (F 0, S 127) gives -90. A centred
  // stick gives the view direction.
  const float a = std::atan2(static_cast<float>(S), static_cast<float>(F)) * (180.0f / PI);
  return wrap(viewYaw - a - veh->prevAngles[1]);
}
// Behind: the wished direction lies outside the half turn ahead, widened
// when moving forward and narrowed when backing.
bool wishAhead(const Vehicle* veh, float delta) { return std::fabs(delta) < 90.0f + 15.0f * speedFraction(veh); }

PlayerStick readStick(const Vehicle* veh) {
  PlayerStick st;
  // With no driver the view is the vehicle's own heading, so the wished turn comes out as 0.
  st.viewYaw = veh->prevAngles[1];
  const GameEntity* driver = VEH_GetOccupant(veh->ent);
  const GameClient* c = driver ? driver->client : nullptr;
  if (!c) return st;
  // Set before the blocked check, so a driver without input still supplies his view yaw.
  st.viewYaw = c->ps.viewAngles[1];
  // A driver whose input is blocked or who rides unattached gives none.
  if ((c->ps.eFlags & VEH_CLIENT_UNATTACHED_FLAG) || (c->ps.otherFlags & PF2_VEHICLE_INPUT_BLOCKED)) return st;
  st.F = c->lastCmd.forwardMove;
  st.S = c->lastCmd.rightMove;
  st.buttons = c->lastCmd.buttons;
  return st;
}

// The stick turned from the driver's view into the vehicle's frame.
void stickIntoVehicleFrame(const Vehicle* veh, float viewYaw, int32_t* F, int32_t* S) {
  float vf[3], vr[3], f[3], r[3];
  YawVectors(viewYaw, vf, vr);
  YawVectors(veh->angles[1], f, r);
  const float s = static_cast<float>(*S) / 127.0f, fw = static_cast<float>(*F) / 127.0f;
  const float world[2] = {vf[0] * fw + vr[0] * s, vf[1] * fw + vr[1] * s};
  *F = static_cast<int32_t>((world[0] * f[0] + world[1] * f[1]) * 127.0f);
  *S = static_cast<int32_t>((world[0] * r[0] + world[1] * r[1]) * 127.0f);
}

}  // namespace

void VEH_PhysApplyDriveInput(Vehicle* veh, const PhysVehDriveInput* input, bool) {
  // The jetbike, hover craft and diveboat turn the input into their own
  // controls.
  if (VEH_CraftSetDriveInput(veh, input)) return;
  if (veh->physVehicle) PhysVeh_SetDriveInput(veh->physVehicle, input);
}

// Steers by the angle between heading and point, measured from the leading axle: the front one
// going forward, the back one in reverse. Without a physics vehicle the entity origin is used, and
// the zero half track keeps beside false.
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
  // In the beside case steer stays 0 and the bias is not added either.
  if (!beside) {
    // In reverse the angle is measured from the tail, so a point straight behind needs no
    // steering. This must follow fd and sd, which need the true direction.
    if (reverse) {
      d[0] = -d[0];
      d[1] = -d[1];
    }
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    if (len == 0.0f) len = 1.0f;
    const float n[2] = {d[0] / len, d[1] / len};
    // Rounding can push the dot product just past 1, where acos would return NaN.
    const float c = std::clamp(f[0] * n[0] + f[1] * n[1], -1.0f, 1.0f);
    const float overSteer = veh_dvars.veh_aiOverSteerScale ? veh_dvars.veh_aiOverSteerScale->current.value : 1.0f;
    steer = std::acos(c) * (180.0f / PI) * overSteer;
    if (r[0] * n[0] + r[1] * n[1] > 0.0f) steer = -steer;
    // Rolling backward, the same wheel angle swings the nose the other way, so the sign flips even
    // when the gear is still forward.
    if (reverse || veh->localVelocity[0] < REVERSE_STEER_SPEED) steer = -steer;
    steer += bias * maxSteer;
    // Cars take steering as a fraction of 45 degrees, others in degrees up to the def's limit. For
    // a car 9 degrees becomes 0.2, and anything under 0.9 degrees is dropped to 0.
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

// Needs a valid node that is not at the path's end; otherwise it idles. The lookahead point must
// be updated before it is steered to.
void VEH_PhysThinkPath(Vehicle* veh) {
  VehiclePathPos* pos = VEH_GetPathPos(veh);
  if (pos->node < 0 || VehPathPos_AtEnd(pos)) {
    VEH_PhysThinkIdle(veh);
    return;
  }
  float target = 0.0f, reverseSpeed = 0.0f, brake = 0.0f;
  // A held vehicle gets zero speeds and brake but still steers toward its path, and any speed
  // override is cancelled.
  if (veh->physVehicle && PhysVeh_IsHeld(veh->physVehicle)) {
    veh->speedMode = 0;
  } else {
    float v;
    // Mode 1 takes the vehicle's own target speed; any other mode falls back to the path's speed
    // and is reset to 0.
    if (veh->speedMode == 1) {
      v = veh->targetSpeed;
    } else {
      v = veh->pathSpeed;
      veh->speedMode = 0;
    }
    if (veh->transmission != 0) {
      reverseSpeed = veh->throttle * v;
      // The reverse speed is multiplied by this brake later, so it has to be 1 for the full speed
      // to get through.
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
  // The left flag wins when both are set.
  in.steering = (flags & VEH_ENT_FLAG_STEER_LEFT) ? maxSteer : ((flags & VEH_ENT_FLAG_STEER_RIGHT) ? -maxSteer : 0.0f);
  in.targetSpeed = 0.0f;
  in.reverseSpeed = 0.0f;
  in.boost = 0.0f;
  in.stick = 0.0f;
  in.brake = veh->brake;
  VEH_PhysApplyDriveInput(veh, &in, true);
}

// Moves the kept steering angle toward the squared stick times the limit, which makes small pushes
// finer: x 0.5 with a limit of 40 aims at 10. A steer speed of 0 sets the angle at once.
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
  // The angle is already at or past the wished one on the same side, so it eases back at the
  // return speed.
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

// Works on the -1..1 scale that cars use, not in degrees.
void VEH_PhysSteerSimple(Vehicle* veh, float x) {
  float& c = veh->driveInput.steering;
  c = ApproachValueLinear(sign(x) * x * x, c, defFloat(veh, VEH_DEF_STEER_SPEED), FRAME);
  if (std::fabs(c) < 0.05f) c = 0.0f;
}

void VEH_PhysSteerRelative(Vehicle* veh, int32_t F, int32_t S, float viewYaw) {
  float delta = wishDelta(veh, F, S, viewYaw);
  // A wish behind is steered to as a reverse toward it.
  if (!wishAhead(veh, delta)) delta = wrap(delta - 180.0f);
  const float maxDiff = defFloat(veh, VEH_DEF_VIEW_STEER_MAX_DIFF);
  // std::clamp needs ordered bounds, so neither this def value nor the steering limit may be
  // negative.
  delta = std::clamp(delta, -maxDiff, maxDiff);
  const float maxSteer = defFloat(veh, VEH_DEF_MAX_STEER);
  // Subtracting the yaw rate damps the turn: full stick, 30 degrees off and already turning at 20
  // leaves 10.
  const float e = std::clamp(stickMagnitude(F, S) * delta - veh->angVelocity[1], -maxSteer, maxSteer);
  float& steering = veh->driveInput.steering;
  // Also keeps a zero limit out of the division below.
  if (std::fabs(e) < 1.0f || maxSteer <= 0.0f) {
    steering = 0.0f;
    return;
  }
  float k = std::fabs(e / maxSteer) * defFloat(veh, VEH_DEF_STEER_SPEED);
  const float fullScaleSpeed = defFloat(veh, VEH_DEF_HIGH_SPEED_STEER_SPEED);
  if (fullScaleSpeed > 0.0f) {
    const float t = std::clamp(veh->speed / fullScaleSpeed, 0.0f, 1.0f);
    // The scale is the part taken away here: 0.3 leaves 0.7 at full speed.
    k *= std::clamp(1.0f - t * defFloat(veh, VEH_DEF_HIGH_SPEED_STEER_SCALE), 0.0f, 1.0f);
  }
  // At least 0.1 toward the wished side, so a small error still turns the vehicle.
  steering = std::copysign(std::max(k, 0.1f), e);
}

// Builds the wished speed from the current one. At 100 with an acceleration of 200, a full push
// ahead asks for 110, while a push behind asks for -100 and counts as braking. A result of 0 or
// less goes out as a positive reverse speed.
bool VEH_PhysThrottleRelative(Vehicle* veh, int32_t F, int32_t S, float viewYaw) {
  PhysVehDriveInput& in = veh->driveInput;
  const float v = veh->localVelocity[0];
  const bool ahead = wishAhead(veh, wishDelta(veh, F, S, viewYaw));
  const bool moving = std::fabs(v) > 10.0f;
  const float a = defFloat(veh, VEH_DEF_VIEW_THROTTLE_ACCEL);
  const float m = stickMagnitude(F, S);
  float u;
  bool braking = false;
  if (moving && v > 0.0f) {
    braking = !ahead;
    u = ahead ? v + a * FRAME : v - a;
  } else if (moving) {
    braking = ahead;
    u = ahead ? v + a : v - a * FRAME;
  } else {
    u = ahead ? v + a * FRAME : v - a * FRAME;
  }
  const float top = maxSpeedOf(veh);
  // The forward top speed bounds both directions, and without a physics vehicle it is 0, so no
  // speed is asked for.
  u = std::clamp(u * m, -top, top);
  if (u > 0.0f) {
    veh->throttle = m;
    in.targetSpeed = u;
    veh->brake = 0.0f;
    in.reverseSpeed = 0.0f;
  } else {
    veh->brake = m;
    veh->throttle = 0.0f;
    in.targetSpeed = 0.0f;
    in.reverseSpeed = -u;
  }
  in.brake = braking ? m : 0.0f;
  return braking;
}

// True for a nearly full stick while the real speed is within 100 of both the top speed and the
// commanded one. It reads the speeds in driveInput, so the throttle has to be settled first.
bool VEH_PhysTopSpeedPush(const Vehicle* veh, int32_t F, int32_t S) {
  if (std::min(1.0f, std::fabs(static_cast<float>(S)) / 127.0f + std::fabs(static_cast<float>(F)) / 127.0f) < 0.9f)
    return false;
  const float v = std::fabs(veh->localVelocity[0]);
  const PhysVehDriveInput& in = veh->driveInput;
  const float commanded = in.targetSpeed != 0.0f ? in.targetSpeed : in.reverseSpeed;
  return std::fabs(v - maxSpeedOf(veh)) < 100.0f && std::fabs(v - commanded) < 100.0f;
}

void VEH_PhysThinkPlayer(Vehicle* veh) {
  PhysVehDriveInput& in = veh->driveInput;
  const PlayerStick st = readStick(veh);
  const int32_t type = typeOf(veh);
  const VehicleDef* def = VEH_DefOf(veh);
  const bool viewRelative = def && VEH_DefViewRelativeSteering(def);
  // The relative steering and throttle read the stick as the driver holds
  // it in his view; the others read it turned into the vehicle's frame.
  int32_t F = st.F, S = st.S;
  if (viewRelative) stickIntoVehicleFrame(veh, st.viewYaw, &F, &S);
  const float f = static_cast<float>(F) / 127.0f, s = static_cast<float>(S) / 127.0f;
  const float maxSteer = defFloat(veh, VEH_DEF_MAX_STEER);

  if (type != VEH_TYPE_PHYS_CAR) {
    // Negated because stick right is positive while steering is positive to the left.
    VEH_PhysSteerFromStick(veh, -s);
    const float scale = defFloat(veh, VEH_DEF_HIGH_SPEED_STEER_SCALE);
    const float scaleSpeed = defFloat(veh, VEH_DEF_HIGH_SPEED_STEER_SPEED);
    if (scale != 1.0f && scaleSpeed > 0.0f) {
      const float k = std::clamp(veh->speed / scaleSpeed, 0.0f, 1.0f);
      // The scale is the part kept here: 0.3 leaves 0.3 of the angle at full speed, blending from
      // 1 at standstill.
      in.steering *= scale * k + (1.0f - k);
    }
    in.stick = f * f * sign(f) * maxSteer;
  } else if (viewRelative) {
    VEH_PhysSteerRelative(veh, st.F, st.S, st.viewYaw);
  } else {
    VEH_PhysSteerSimple(veh, -s);
  }

  bool apply = true;
  // Tested before the relative throttle, so the buttons take over the speeds from the stick on
  // these types.
  if (type != VEH_TYPE_PHYS_CAR && (st.buttons & VEH_BUTTON_TRIGGER_DRIVE)) {
    veh->throttle = (st.buttons & VEH_BUTTON_ATTACK) ? 1.0f : 0.0f;
    veh->brake = (st.buttons & VEH_BUTTON_BRAKE) ? 1.0f : 0.0f;
    in.brake = veh->brake;
    in.targetSpeed = veh->throttle * maxSpeedOf(veh);
    in.reverseSpeed = veh->brake * maxReverseOf(veh);
  } else if (viewRelative) {
    VEH_PhysThrottleRelative(veh, st.F, st.S, st.viewYaw);
    apply = false;
  } else if (F < 1) {
    veh->throttle = 0.0f;
    in.targetSpeed = 0.0f;
    veh->brake = -static_cast<float>(F) / 127.0f;
    in.brake = veh->brake;
    in.reverseSpeed = veh->brake * maxReverseOf(veh);
  } else {
    veh->brake = 0.0f;
    in.brake = 0.0f;
    in.reverseSpeed = 0.0f;
    veh->throttle = f;
    in.targetSpeed = f * maxSpeedOf(veh);
  }

  in.boost = 0.0f;
  if (type == VEH_TYPE_PHYS_CAR && viewRelative) {
    const LevelLocals* level = G_GetLevel();
    const float duration = defFloat(veh, VEH_DEF_BOOST_DURATION);
    const float coolDown = defFloat(veh, VEH_DEF_BOOST_COOLDOWN);
    // Starting needs a commanded speed, so this must come after the throttle. With a duration of 2
    // s and a cooldown of 5 s, a start at 10000 sets the ready time to 17000.
    if (level->time >= veh->boostReadyTime && duration > 0.0f &&
        (in.targetSpeed != 0.0f || in.reverseSpeed != 0.0f) && (st.buttons & VEH_BUTTON_BOOST)) {
      veh->boostReadyTime = level->time + static_cast<int32_t>((duration + coolDown) * 1000.0f);
      Scr_Notify(veh->ent, ScrString_InternConst("veh_boost_activated"), 0);
    }
    // The end is derived from the ready time instead of being stored: 17000 less 5000 is 12000.
    // The end notify goes out once, in the frame whose time reaches 12000 while the previous time
    // was still below it.
    const int32_t boostEnd = veh->boostReadyTime - static_cast<int32_t>(coolDown * 1000.0f);
    if (level->time < boostEnd) {
      // Adding the current speed plus 10 keeps the commanded speed above the real one, so the
      // drive keeps pushing for the whole boost.
      if (in.reverseSpeed != 0.0f)
        in.reverseSpeed += veh->speed + 10.0f;
      else
        in.targetSpeed += veh->speed + 10.0f;
      in.boost = defFloat(veh, VEH_DEF_BOOST_VALUE);
    } else {
      // It ran out during this frame.
      if (boostEnd > level->previousTime) Scr_Notify(veh->ent, ScrString_InternConst("veh_boost_deactivated"), 0);
      if (VEH_PhysTopSpeedPush(veh, st.F, st.S)) in.boost = VEH_TOP_SPEED_PUSH_BOOST;
    }
  }

  // Copied last, once whichever branch ran has settled the throttle.
  in.throttle = veh->throttle;
  VEH_PhysApplyDriveInput(veh, &in, apply);
}
