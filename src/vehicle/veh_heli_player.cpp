// Helicopter flight under a player: the driver's command through the
// flight model of the chosen control system, the altitude limits, the soft
// collisions, the move through the world and the collision notifies.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bgame/bg_player_state.h"
#include "core/math/math_angles.h"
#include "game/g_entity.h"
#include "game/g_entity_link.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_random.h"
#include "game/g_traces.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "vehicle/veh_dvars.h"
#include "vehicle/veh_heli.h"
#include "vehicle/veh_move.h"
#include "vehicle/veh_occupants.h"
#include "vehicle/veh_public.h"

namespace {

// Flies a player's helicopter for one frame. VEH_HeliThinkPlayer turns the driver's last command
// into stick bytes and hands them to VEH_HeliFlightModel, which returns an acceleration in the
// craft's yaw frame, a pitch, a roll and a yaw acceleration. The think turns the acceleration into
// world axes, lets the altitude limit and then the soft collision correct it, moves the craft and
// notifies script. The local velocity and tilt left by one think are what the flight models read
// in the next, so the order of these steps matters. The time step is FRAME, 0.05 seconds.
constexpr float FRAME = 0.05f;
constexpr float STICK_MAX = 127.0f;
// The fastest a jitter value changes.
constexpr int32_t JITTER_MIN_INTERVAL_MS = 50;

// The fallback stands in only for a null dvar. A dvar that holds zero returns zero, so callers
// that divide by the result guard against it themselves.
float fdvar(const dvar* d, float fallback = 0.0f) { return d ? d->current.value : fallback; }
bool bdvar(const dvar* d) { return d && d->current.enabled; }
int32_t idvar(const dvar* d, int32_t fallback = 0) { return d ? d->current.integer : fallback; }

// The result lies in -180 up to, but not including, 180: 190 becomes -170, and 180 itself becomes
// -180.
float wrap180(float a) { return 360.0f * (a / 360.0f - std::floor(a / 360.0f + 0.5f)); }
float signOf(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }
float len3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
bool isZero(const float* v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

float approach(float target, float current, float rate) { return ApproachValue(target, current, rate, FRAME); }

int32_t upDownByte(bool up, bool down) {
  if (up && down) return 0;
  if (up) return 127;
  if (down) return -127;
  return 0;
}

struct Limits {
  float speed[3];
  float accel[3];
};

// A push in progress replaces the definition's limits on all three axes, and its values are used
// without the MPH factor. In both cases the forward and side limits are equal, which defaultModel
// relies on when it scales both sticks by speed[0].
Limits limitsOf(const Vehicle* veh, const VehicleDef* def) {
  Limits l;
  if (veh->pushAmount > 0.0f) {
    for (int i = 0; i < 3; ++i) {
      l.speed[i] = veh->pushSpeed;
      l.accel[i] = veh->pushAccel;
    }
    return l;
  }
  const float s = VEH_HeliDef(def, HELI_DEF_MAX_SPEED) * VEH_HELI_MPH;
  const float a = VEH_HeliDef(def, HELI_DEF_MAX_ACCEL) * VEH_HELI_MPH;
  l.speed[0] = l.speed[1] = s;
  l.speed[2] = VEH_HeliDef(def, HELI_DEF_MAX_SPEED_VERTICAL) * VEH_HELI_MPH;
  l.accel[0] = l.accel[1] = a;
  l.accel[2] = VEH_HeliDef(def, HELI_DEF_MAX_ACCEL_VERTICAL) * VEH_HELI_MPH;
  return l;
}

void yawAxes(float yaw, float* forward, float* right) { YawVectors(yaw, forward, right); }

// Here tilt[0] and tilt[2] are the pitch and roll themselves, as shares of their maximum from -1
// to 1. defaultModel keeps world x and y shares in the same stored state.
void viewLockModel(Vehicle* veh, const VehicleDef* def, const UserCmd* cmd, const int32_t* bytes, const float* in,
                   const Limits& lim, float* accel, float* angles) {
  const VehDvars& d = veh_dvars;
  HeliTilt t = VEH_HeliGetTilt(veh);
  const float f = cmd->forwardMove / STICK_MAX;
  const float s = cmd->rightMove / STICK_MAX;
  const float u = cmd->remotePitch / STICK_MAX;
  // Yaw is taken from the raw byte, so the deadzone that VEH_HeliNormalizeSticks applies to out[3]
  // has no effect on it.
  const float h = static_cast<float>(bytes[3]);
  float pitchIn = f;
  // The pitch stick overrides the forward stick until the latter passes half way; then the two are
  // averaged. With u at 0.4 and f at 1.0 the input is 0.7.
  if (u != 0.0f) {
    pitchIn = u;
    if (std::fabs(f) > 0.5f) pitchIn = (u + f) * 0.5f;
  }
  pitchIn *= fdvar(d.vehHelicopterPitchRate);
  const float rollIn = s * fdvar(d.vehHelicopterRollRate);
  if (std::fabs(t.tilt[0]) < fdvar(d.vehHelicopterRightStickDeadzone))
    pitchIn -= approach(0.0f, t.tilt[0], fdvar(d.vehHelicopterPitchReturn));
  // The eased tilt is subtracted from the input and so acts as a spring: with the stick centred,
  // the remaining roll itself drives the craft back to level.
  const float rollReturn = approach(0.0f, t.tilt[2], fdvar(d.vehHelicopterRollReturn));
  const float momentum = std::max(fdvar(d.vehHelicopterTiltMomentum, 1.0f), 0.0001f);
  const float tiltSpeed = fdvar(d.vehHelicopterTiltSpeed);
  // Together k and m make each rate follow tiltSpeed times its input with a lag of momentum
  // seconds. With a tilt speed of 2 and a momentum of 0.5, k is 4 and m is -2, so a full input
  // settles where 4 - 2 * rate is zero, at a rate of 2.
  const float k = tiltSpeed / momentum;
  const float m = -1.0f / momentum;
  const float yawAccel = k * (-(h / STICK_MAX) * fdvar(d.vehHelicopterMaxYawRate)) + m * t.rate[1];
  t.rate[0] += (k * pitchIn + m * t.rate[0]) * FRAME;
  t.rate[1] += yawAccel * FRAME;
  t.rate[2] += (k * (rollIn - rollReturn) + m * t.rate[2]) * FRAME;
  for (int i : {0, 2}) {
    const float sigma = t.rate[i] >= 0.0f ? 1.0f : -1.0f;
    // Room is the distance to the end stop the tilt is moving toward. The cap shrinks as it
    // closes: at a tilt of 0.8 and rising, room is 0.2, c is 0.8 and the cap is 0.488 of the tilt
    // speed, and at 1.0 it is zero, so the tilt eases into its limit.
    const float room = std::clamp(sigma - t.tilt[i], -1.0f, 1.0f);
    const float c = 1.0f - std::fabs(room);
    const float cap = (1.0f - c * c * c) * tiltSpeed;
    t.rate[i] = std::clamp(t.rate[i], -std::fabs(cap), std::fabs(cap));
  }
  for (int i = 0; i < 3; ++i) t.tilt[i] += t.rate[i] * FRAME;
  for (int i : {0, 2}) {
    if (t.tilt[i] > 1.0f || t.tilt[i] < -1.0f) {
      // Only a rate that still pushes outward is cleared; one already leading back from the stop
      // is kept.
      if (t.tilt[i] * t.rate[i] > 0.0f) t.rate[i] = 0.0f;
      t.tilt[i] = std::clamp(t.tilt[i], -1.0f, 1.0f);
    }
  }
  VEH_HeliPutTilt(veh, t);
  angles[0] = t.tilt[0] * VEH_HeliDef(def, HELI_DEF_MAX_PITCH) + fdvar(d.vehHelicopterPitchOffset);
  // Unlike its neighbours this is an acceleration, which the think integrates into the yaw.
  // defaultModel fills the same slot in the same way.
  angles[1] = yawAccel;
  angles[2] = t.tilt[2] * fdvar(d.vehHelicopterMaxRoll);
  accel[0] = fdvar(d.vehHelicopterPitchThrust) * t.tilt[0];
  // The stick adds thrust only once the craft leans the same way, so a reversed stick gives no
  // extra push until the tilt has swung over.
  if (f * t.tilt[0] > 0.0f) accel[0] += std::fabs(t.tilt[0] * lim.accel[0]) * f;
  accel[1] = fdvar(d.vehHelicopterRollThrust) * t.tilt[2];
  if (s * t.tilt[2] > 0.0f) accel[1] += std::fabs(t.tilt[2] * lim.accel[1]) * s;
  accel[2] = in[2] * lim.accel[2];
  const float* v = veh->localVelocity;
  if (!isZero(v)) {
    // Squaring loses the direction of the velocity, so signOf restores it and keeps the drag
    // opposed to the motion.
    accel[0] -= fdvar(d.vehHelicopterForwardDrag) * v[0] * v[0] * signOf(v[0]);
    accel[1] -= fdvar(d.vehHelicopterLateralDrag) * v[1] * v[1] * signOf(v[1]);
    accel[2] -= fdvar(d.vehHelicopterVerticalDrag) * v[2] * v[2] * signOf(v[2]);
  }
  for (int i = 0; i < 3; ++i) accel[i] = VEH_HeliClampAxis(v[i], accel[i], lim.speed[i], lim.accel[i]);
}

void defaultModel(Vehicle* veh, const VehicleDef* def, GameEntity* driver, const float* in, const Limits& lim,
                  bool freeLook, float* accel, float* angles) {
  const VehDvars& dv = veh_dvars;
  HeliTilt t = VEH_HeliGetTilt(veh);
  const float* S = lim.speed;
  const float* A = lim.accel;
  float ratio[3];
  // Acceleration over speed serves as the approach rate, so a craft with strong acceleration for
  // its top speed closes on the wished velocity sooner. The 1.0 avoids dividing by a zero speed
  // limit.
  for (int i = 0; i < 3; ++i) ratio[i] = S[i] != 0.0f ? A[i] / S[i] : 1.0f;
  const float pitchOffset = fdvar(dv.vehHelicopterPitchOffset);
  // The constant pitch offset is taken out so that it doesn't bend the lift forward. Yaw stays
  // zero because the wished velocity is built in the craft's yaw frame, like localVelocity.
  const float upAngles[3] = {veh->prevAngles[0] - pitchOffset, 0.0f, veh->prevAngles[2]};
  float up[3];
  AngleVectors(upAngles, nullptr, nullptr, up);
  float w[3] = {in[0] * S[0], in[1] * S[0], 0.0f};
  for (int i = 0; i < 3; ++i) w[i] += up[i] * (in[2] * S[2]);
  const float* v = veh->localVelocity;
  const float wl = len3(w);
  float along[3] = {0, 0, 0}, rest[3] = {v[0], v[1], v[2]};
  float wishLen = 0.0f, speedAlong = 0.0f;
  // The velocity is split into a part along the wish and the rest. With v (300, 400, 0) and w
  // (600, 0, 0), along is (300, 0, 0) and rest is (0, 400, 0). A wish shorter than 1 counts as
  // none, which leaves the whole velocity in rest to be damped.
  if (wl >= 1.0f) {
    const float wh[3] = {w[0] / wl, w[1] / wl, w[2] / wl};
    speedAlong = v[0] * wh[0] + v[1] * wh[1] + v[2] * wh[2];
    for (int i = 0; i < 3; ++i) {
      along[i] = wh[i] * speedAlong;
      rest[i] = v[i] - along[i];
    }
    wishLen = wl;
  }
  const float decel[2] = {VEH_HeliDef(def, HELI_DEF_DECEL_FORWARD), VEH_HeliDef(def, HELI_DEF_DECEL_SIDE)};
  float damp[2], gain[2];
  for (int i = 0; i < 2; ++i) {
    // Drift across the wish is always damped. The part along it is braked at the decel rate when
    // it already exceeds the wish, and otherwise built up at the plain rate. Braking and gaining
    // are kept apart because the tilt below weighs them differently.
    damp[i] = (approach(0.0f, rest[i], ratio[i] * decel[i]) - rest[i]) / FRAME;
    gain[i] = 0.0f;
    if (wishLen <= speedAlong)
      damp[i] += (approach(w[i], along[i], ratio[i] * decel[i]) - along[i]) / FRAME;
    else
      gain[i] += (approach(w[i], along[i], ratio[i]) - along[i]) / FRAME;
    accel[i] = std::clamp(damp[i] + gain[i], -A[i], A[i]);
    damp[i] = std::clamp(damp[i], -A[i], A[i]);
    gain[i] = std::clamp(gain[i], -A[i], A[i]);
  }
  float vr = ratio[2];
  if ((v[2] > w[2] && v[2] > 0.0f) || (v[2] < w[2] && v[2] < 0.0f)) vr *= VEH_HeliDef(def, HELI_DEF_DECEL_UP);
  accel[2] = std::clamp((approach(w[2], v[2], vr) - v[2]) / FRAME, -A[2], A[2]);

  // Yaw toward the driver's view.
  const float maxYawRate = VEH_HeliDef(def, HELI_DEF_MAX_YAW_RATE);
  const float maxYawAccel = VEH_HeliDef(def, HELI_DEF_MAX_YAW_ACCEL);
  const float yawRateRatio = maxYawRate != 0.0f ? maxYawAccel / maxYawRate : 0.0f;
  const float viewYaw = driver && driver->client ? driver->client->ps.viewAngles[1] : veh->prevAngles[1];
  const float prevYaw = veh->prevAngles[1];
  const float toward = ApproachAngle(viewYaw, prevYaw, yawRateRatio, FRAME);
  // The factor 20 is one over FRAME and turns one frame's step into a rate: a step of 2 degrees
  // asks for 40 degrees per second.
  float wish = std::clamp(wrap180(toward - prevYaw) * 20.0f, -std::fabs(maxYawRate), std::fabs(maxYawRate));
  const float current = veh->angVelocity[1];
  // Only speeding up is eased; slowing the turn goes straight to the wished rate, within the yaw
  // acceleration limit.
  if (std::fabs(current) < std::fabs(wish)) wish = approach(wish, current, yawRateRatio);
  angles[1] = std::clamp((wish - current) / FRAME, -std::fabs(maxYawAccel), std::fabs(maxYawAccel));

  // Tilt targets.
  const float sf = S[0] > 0.0f ? S[0] : VEH_HeliDef(def, HELI_DEF_MAX_SPEED) * VEH_HELI_MPH;
  const float af = A[0] > 0.0f ? A[0] : VEH_HeliDef(def, HELI_DEF_MAX_ACCEL) * VEH_HELI_MPH;
  const auto per = [](float a, float b) { return b != 0.0f ? a / b : 0.0f; };
  const float fromDecel = VEH_HeliDef(def, HELI_DEF_TILT_FROM_DECEL);
  const float fromAccel = VEH_HeliDef(def, HELI_DEF_TILT_FROM_ACCEL);
  const float fromAxes = VEH_HeliDef(def, HELI_DEF_TILT_FROM_CONTROLLER_AXES);
  const float tp = std::clamp(per(damp[0], af) * fromDecel + per(v[0], sf) * fdvar(dv.vehHelicopterTiltFromVelocity) +
                                  per(w[0], sf) * fromAxes + per(gain[0], af) * fromAccel,
                              -1.0f, 1.0f);
  float tr = per(v[1], sf) * VEH_HeliDef(def, HELI_DEF_SIDE_TILT_FROM_VELOCITY) + per(w[1], sf) * fromAxes +
             per(gain[1], af) * fromAccel + per(damp[1], af) * fromDecel;
  // Turning while moving forward banks the craft. At half the maximum yaw rate, with a speed share
  // of 0.25 and a full-speed share of 0.5, the product is 0.5 * 0.5, so a quarter of the
  // definition's factor is taken off the roll.
  if (v[0] > 0.0f && veh->angVelocity[1] != 0.0f) {
    const float full = VEH_HeliDef(def, HELI_DEF_FWD_YAW_TILT_FULL_SPEED);
    tr -= per(veh->angVelocity[1], maxYawRate) * std::min(1.0f, per(per(v[0], sf), full)) *
          VEH_HeliDef(def, HELI_DEF_TILT_FROM_FWD_AND_YAW);
  }
  tr = std::clamp(tr, -1.0f, 1.0f);
  float F[3], R[3];
  yawAxes(veh->prevAngles[1], F, R);
  // The target is turned into world x and y, and the tilt is stored that way, so a lean keeps its
  // world direction while the craft yaws beneath it. It is projected back onto forward and right
  // further down to give pitch and roll.
  const float target[2] = {F[0] * tp + R[0] * tr, F[1] * tp + R[1] * tr};
  const float momentum = VEH_HeliDef(def, HELI_DEF_TILT_MOMENTUM);
  const float tiltSpeed = VEH_HeliDef(def, HELI_DEF_TILT_SPEED);
  float tiltAcc[2];
  for (int i = 0; i < 2; ++i)
    tiltAcc[i] = momentum != 0.0f ? tiltSpeed / momentum * (target[i] - t.tilt[i]) - t.rate[i] / momentum : 0.0f;
  const float maxPitch = VEH_HeliDef(def, HELI_DEF_MAX_PITCH);
  const float fromLook = fdvar(dv.vehHelicopterTiltFromLook);
  if (freeLook && fromLook != 0.0f && fdvar(dv.vehHelicopterMaxPitch) != 0.0f && maxPitch != 0.0f) {
    const float viewPitch = driver && driver->client ? driver->client->ps.viewAngles[0] : 0.0f;
    // This is how far the view pitch lies from the pitch the tilt target would give, as a share of
    // the maximum pitch. The cap bounds how strongly looking up or down can lean the craft.
    float e = wrap180(viewPitch - (tp * maxPitch + pitchOffset)) / maxPitch;
    const float cap = std::fabs(fromLook / maxPitch);
    e = std::clamp(e, -cap, cap);
    const float rate = fdvar(dv.vehHelicopterTiltFromLookRate);
    for (int i = 0; i < 2; ++i) tiltAcc[i] += rate * (F[i] * e - t.tilt[i]);
  }
  for (int i = 0; i < 2; ++i) {
    const float old = t.rate[i];
    t.rate[i] += tiltAcc[i] * FRAME;
    // The mean of the old and new rate moves the tilt. From rest with an acceleration of 2, the
    // rate becomes 0.1 and the tilt grows by 0.0025.
    t.tilt[i] += (old + t.rate[i]) * 0.5f * FRAME;
    if (t.tilt[i] > 1.0f || t.tilt[i] < -1.0f) {
      if (t.tilt[i] * t.rate[i] > 0.0f) t.rate[i] = 0.0f;
      t.tilt[i] = std::clamp(t.tilt[i], -1.0f, 1.0f);
    }
  }
  VEH_HeliPutTilt(veh, t);
  const float fwdPart = t.tilt[0] * F[0] + t.tilt[1] * F[1];
  const float rightPart = t.tilt[0] * R[0] + t.tilt[1] * R[1];
  angles[0] = fwdPart * maxPitch + pitchOffset;
  angles[2] = rightPart * VEH_HeliDef(def, HELI_DEF_MAX_ROLL);

  // A helicopter hanging near still shakes.
  const float threshold = VEH_HeliDef(def, HELI_DEF_HOVER_SPEED_THRESHOLD);
  const float hs = std::sqrt(v[0] * v[0] + v[1] * v[1]);
  if (hs < threshold && threshold > 0.0f) {
    // The shake fades in as the craft slows: with a threshold of 100 and a speed of 25 its share
    // is 0.75. The jitter state advances only below the threshold.
    const float share = (threshold - hs) / threshold;
    HeliJitter j = VEH_HeliGetJitter(veh);
    VEH_HeliUpdateJitter(&j, G_GetTime());
    VEH_HeliPutJitter(veh, j);
    angles[0] += share * j.smoothed[0];
    angles[2] += share * j.smoothed[2];
  }
}

void setViewLimitValues(Vehicle* veh, GameEntity* driver) {
  const VehicleDef* def = VEH_DefOf(veh);
  if (!def || !driver || !driver->client) return;
  float l[8];
  std::memcpy(l, reinterpret_cast<const uint8_t*>(def) + VEH_DEF_VIEW_LIMITS, sizeof(l));
  // Pitch minimum, yaw minimum, pitch maximum, yaw maximum.
  GClientViewClamp& clamp = driver->client->viewClamp;
  // The minimums are negated because the definition holds them as sizes. Goal and current limits
  // are set to the same values, so the new clamp applies at once.
  clamp.goalLimits[0] = -l[2];
  clamp.goalLimits[1] = -l[1];
  clamp.goalLimits[2] = l[3];
  clamp.goalLimits[3] = l[0];
  std::memcpy(clamp.limits, clamp.goalLimits, sizeof(clamp.limits));
}

}  // namespace

// ---- pieces ---------------------------------------------------------------------------------

int32_t VEH_HeliAltitudeByte(const UserCmd* cmd) {
  const uint32_t b = cmd->buttons;
  int32_t v = 0;
  switch (idvar(veh_dvars.vehHelicopterControlsAltitude, VEH_ALTITUDE_LEFT_TRIGGER_AND_BUMPER)) {
    case VEH_ALTITUDE_THUMBSTICK: v = cmd->remotePitch; break;
    case VEH_ALTITUDE_BUMPERS: v = upDownByte(b & 0x4000, b & 0x8000); break;
    case VEH_ALTITUDE_LEFT_TRIGGER_AND_BUMPER: v = upDownByte(b & 0x8000, b & 0x800); break;
    case VEH_ALTITUDE_BUTTONS: v = upDownByte(b & 0x400, b & 0x1300); break;
    // Here up wins when both bumpers are held, whereas upDownByte lets them cancel out.
    case VEH_ALTITUDE_BUMPERS_SWAPPED: v = (b & 0x8000) ? 127 : ((b & 0x4000) ? -127 : 0); break;
    default: v = 0; break;
  }
  if (bdvar(veh_dvars.vehHelicopterInvertUpDown)) v = -v;
  return v;
}

void VEH_HeliNormalizeSticks(const int32_t* bytes, float* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(bytes[i]) / STICK_MAX;
  if (bytes[0] != 0 || bytes[1] != 0) {
    const float f = static_cast<float>(bytes[0]), s = static_cast<float>(bytes[1]);
    // This maps the stick's square range onto a circle. Both axes at 127 give k of about 0.707, so
    // the diagonal has length 1; a straight push has k of 1 and is unchanged.
    const float k = std::max(std::fabs(f), std::fabs(s)) / std::sqrt(f * f + s * s);
    out[0] *= k;
    out[1] *= k;
  }
  if (std::fabs(out[1]) < fdvar(veh_dvars.vehHelicopterStrafeDeadzone)) out[1] = 0.0f;
  if (bdvar(veh_dvars.vehHelicopterScaleMovement)) {
    const float a = std::fabs(out[0]), b = std::fabs(out[1]);
    // The weaker axis shrinks by the gap between the two, which favours straight flight: 0.9 and
    // 0.3 give a scale of 0.4, so the weaker becomes 0.12. Equal axes are left alone.
    const float scale = 1.0f - (std::max(a, b) - std::min(a, b));
    if (a < b)
      out[0] *= scale;
    else if (b < a)
      out[1] *= scale;
  }
  const float dead = fdvar(veh_dvars.vehHelicopterRightStickDeadzone);
  if (std::fabs(out[2]) < dead) out[2] = 0.0f;
  if (std::fabs(out[3]) < dead) out[3] = 0.0f;
}

float VEH_HeliClampAxis(float velocity, float accel, float speedLimit, float accelLimit) {
  const float n = velocity + accel * FRAME;
  float a = std::clamp(accel, -std::fabs(accelLimit), std::fabs(accelLimit));
  // The speed limit acts only on an acceleration that pushes further out. At a velocity of 120
  // with a limit of 100, an acceleration of -50 passes unchanged.
  if (n > speedLimit && a > 0.0f) a = (speedLimit - n) / FRAME;
  if (n < -speedLimit && a < 0.0f) a = (-speedLimit - n) / FRAME;
  return a;
}

void VEH_HeliFlightModel(GameEntity* ent, GameEntity* driver, const UserCmd* cmd, const int32_t* bytes, float* accel,
                         float* angles) {
  Vehicle* veh = ent->vehicle;
  const VehicleDef* def = VEH_DefOf(veh);
  const Limits lim = limitsOf(veh, def);
  float in[4];
  VEH_HeliNormalizeSticks(bytes, in);
  const int32_t system = idvar(veh_dvars.vehHelicopterControlSystem);
  if (system == VEH_HELI_CONTROL_VIEW_LOCK)
    viewLockModel(veh, def, cmd, bytes, in, lim, accel, angles);
  else
    defaultModel(veh, def, driver, in, lim, system == VEH_HELI_CONTROL_FREE_LOOK, accel, angles);
}

void VEH_HeliUpdateJitter(HeliJitter* j, int32_t now) {
  // Two zero intervals mean that no jitter is configured, and the state stays as it is.
  if (j->minInterval == 0 && j->maxInterval == 0) return;
  if (now > j->nextTime) {
    if (j->minInterval < JITTER_MIN_INTERVAL_MS) j->minInterval = JITTER_MIN_INTERVAL_MS;
    // The upper bound is kept at least one above the lower so that the random range is never
    // empty.
    const int32_t hi = std::max(j->maxInterval, j->minInterval + 1);
    const int32_t t = std::max(G_RandomIntRange(j->minInterval, hi), 1);
    j->nextTime = now + t;
    for (int i = 0; i < 3; ++i) {
      const float target = j->amplitude[i] != 0.0f ? G_RandomFloatRange(-j->amplitude[i], j->amplitude[i]) : 0.0f;
      // The step assumes one call every 50 ms. Going from 0 to 1 over 200 ms takes steps of 0.25
      // and arrives after four calls.
      j->step[i] = (target - j->current[i]) * (50.0f / static_cast<float>(t));
    }
  }
  const float jerk = fdvar(veh_dvars.vehHelicopterJitterJerkyness, 0.3f);
  for (int i = 0; i < 3; ++i) {
    j->current[i] += j->step[i];
    j->smoothed[i] = approach(j->current[i], j->smoothed[i], jerk);
  }
}

void VEH_HeliLimitAltitude(GameEntity* ent, float* accel) {
  const Vehicle* veh = ent->vehicle;
  const float l = std::max(fdvar(veh_dvars.vehHelicopterLookaheadTime, 1.0f), 0.0001f);
  const float z = veh->origin[2];
  const float vz = veh->velocity[2];
  const float p = z + vz * l;
  const float maxAlt = fdvar(veh_dvars.vehHelicopterMaxAltitude, HUGE_VALF);
  const float minAlt = fdvar(veh_dvars.vehHelicopterMinAltitude, -HUGE_VALF);
  float limit;
  bool above;
  // The limit acts when the predicted height passes it, or when the craft is already beyond it and
  // isn't accelerating back. The acceleration must be in world axes by now.
  if (p > maxAlt || (z > maxAlt && accel[2] >= 0.0f)) {
    limit = maxAlt;
    above = true;
  } else if (p < minAlt || (z < minAlt && accel[2] <= 0.0f)) {
    limit = minAlt;
    above = false;
  } else {
    return;
  }
  if ((above && accel[2] > 0.0f) || (!above && accel[2] < 0.0f)) accel[2] = 0.0f;
  // This aims for the vertical speed that reaches the limit in the lookahead time. At height 900
  // under a limit of 1000, climbing at 200 with a lookahead of 1, it adds -2000, and one frame
  // later the climb is 100.
  accel[2] += ((limit - z) / l - vz) / FRAME;
}

bool VEH_HeliTrialMove(GameEntity* ent, float* reached) {
  Vehicle* veh = ent->vehicle;
  const float l = fdvar(veh_dvars.vehHelicopterLookaheadTime, 1.0f);
  float origin[3], velocity[3];
  std::memcpy(origin, veh->origin, sizeof(origin));
  std::memcpy(velocity, veh->velocity, sizeof(velocity));
  // Scaling the velocity lets a single frame's slide cover the whole lookahead: with 1 second it
  // is multiplied by 20. Origin and velocity must be restored afterwards, or the trial would
  // become a real move.
  for (float& v : veh->velocity) v *= l / FRAME;
  const bool hit = VEH_SlideMove(ent, 0, FRAME);
  std::memcpy(reached, veh->origin, 3 * sizeof(float));
  std::memcpy(veh->origin, origin, sizeof(origin));
  std::memcpy(veh->velocity, velocity, sizeof(velocity));
  return hit;
}

void VEH_HeliSoftCollision(GameEntity* ent, float* accel) {
  Vehicle* veh = ent->vehicle;
  if (isZero(veh->velocity)) return;
  const float l = std::max(fdvar(veh_dvars.vehHelicopterLookaheadTime, 1.0f), 0.0001f);
  float reached[3];
  if (!VEH_HeliTrialMove(ent, reached)) return;
  float b[3];
  // What remains between the wished end point and the one reached points into the obstacle. Less
  // than one unit of it is ignored.
  for (int i = 0; i < 3; ++i) b[i] = veh->origin[i] + veh->velocity[i] * l - reached[i];
  const float bb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
  if (bb < 1.0f) return;
  const float along = (accel[0] * b[0] + accel[1] * b[1] + accel[2] * b[2]) / bb;
  if (along > 0.0f)
    for (int i = 0; i < 3; ++i) accel[i] -= b[i] * along;
  // After removing the push into the obstacle, this steers the velocity to what the trial
  // achieved. Moving at 200 with only 150 reached in 1 second adds -1000, which is -50 over one
  // frame.
  for (int i = 0; i < 3; ++i) accel[i] += ((reached[i] - veh->origin[i]) / l - veh->velocity[i]) * 20.0f;
}

void VEH_HeliPredictCollision(GameEntity* ent) {
  Vehicle* veh = ent->vehicle;
  const float l = fdvar(veh_dvars.vehHelicopterLookaheadTime, 1.0f);
  if (l == 0.0f || isZero(veh->velocity)) return;
  float end[3];
  for (int i = 0; i < 3; ++i) end[i] = veh->origin[i] + veh->velocity[i] * l;
  bounds box;
  std::memcpy(box.midPoint, ent->box.midPoint, sizeof(box.midPoint));
  std::memcpy(box.halfSize, ent->box.halfSize, sizeof(box.halfSize));
  TraceResult tr{};
  G_TraceCapsule(&tr, veh->origin, end, &box, ent->number, static_cast<int32_t>(ent->clipmask));
  if (tr.fraction >= 1.0f) return;
  // The count passed to Scr_Notify must match the values pushed before it. The notify repeats on
  // each call while the path ahead stays blocked.
  Scr_AddVector(tr.normal);
  Scr_AddVector(veh->velocity);
  Scr_Notify(ent, ScrString_InternConst("veh_predictedcollision"), 2);
}

void VEH_HeliInitTilt(GameEntity* ent) {
  Vehicle* veh = ent ? ent->vehicle : nullptr;
  if (!veh) return;
  float maxPitch = fdvar(veh_dvars.vehHelicopterMaxPitch, 1.0f);
  float maxRoll = fdvar(veh_dvars.vehHelicopterMaxRoll, 1.0f);
  if (maxPitch == 0.0f) maxPitch = 1.0f;
  if (maxRoll == 0.0f) maxRoll = 1.0f;
  float f[3], r[3];
  YawVectors(veh->angles[1], f, r);
  HeliTilt t{};
  // Current pitch and roll become world x and y shares, the form defaultModel stores. At yaw 0, a
  // pitch of 15 with a maximum of 30 gives a tilt[0] of 0.5. The rates start at zero.
  for (int i = 0; i < 3; ++i) t.tilt[i] = f[i] * (veh->angles[0] / maxPitch) + r[i] * (veh->angles[2] / maxRoll);
  VEH_HeliPutTilt(veh, t);
}

void VEH_HeliSetDriverViewLimits(GameEntity* ent) {
  Vehicle* veh = ent ? ent->vehicle : nullptr;
  GameEntity* driver = veh ? VEH_GetOccupant(ent) : nullptr;
  if (!driver || !driver->client) return;
  // Not flown by the driver: his view is his own, unblended.
  driver->client->ps.eFlags &= ~VEH_CLIENT_DRIVING_FLAG;
  driver->client->viewClamp.blend = 0.0f;
  setViewLimitValues(veh, driver);
}

// ---- the think ----------------------------------------------------------------------------------

void VEH_HeliThinkPlayer(Vehicle* veh) {
  GameEntity* ent = veh->ent;
  GameEntity* driver = VEH_GetOccupant(ent);
  if (!driver || !driver->client) return;
  GameClient* client = driver->client;
  client->ps.eFlags |= VEH_CLIENT_DRIVING_FLAG;
  client->viewClamp.blend = 0.0f;
  int32_t bytes[4] = {0, 0, 0, 0};
  UserCmd cmd{};
  // When input is withheld, the command and bytes stay zero but the flight model still runs, so
  // the craft goes on moving under its own damping and limits.
  if (!(client->ps.eFlags & VEH_CLIENT_UNATTACHED_FLAG) && !(client->ps.otherFlags & PF2_VEHICLE_INPUT_BLOCKED)) {
    cmd = client->lastCmd;
    const int32_t altitude = VEH_HeliAltitudeByte(&cmd);
    if (idvar(veh_dvars.vehHelicopterControlSystem) == VEH_HELI_CONTROL_VIEW_LOCK) {
      bytes[0] = cmd.forwardMove;
      bytes[1] = cmd.rightMove;
      bytes[2] = altitude;
      bytes[3] = cmd.remoteYaw;
    } else {
      client->ps.eFlags &= ~VEH_CLIENT_DRIVING_FLAG;
      bytes[0] = cmd.forwardMove;
      bytes[1] = cmd.rightMove;
      bytes[2] = altitude;
    }
    setViewLimitValues(veh, driver);
  }
  float accel[3] = {0, 0, 0}, angles[3] = {0, 0, 0};
  VEH_HeliFlightModel(ent, driver, &cmd, bytes, accel, angles);
  // The yaw must be integrated before the axes below are built, since they use the new heading.
  veh->angVelocity[1] += angles[1] * FRAME;
  veh->angles[1] = wrap180(veh->prevAngles[1] + veh->angVelocity[1] * FRAME);
  veh->angles[0] = angles[0];
  veh->angles[2] = angles[2];
  float f[3], r[3], u[3];
  // Pitch and roll are left out because the models have already turned the tilt into acceleration;
  // a leaning craft's acceleration stays in its yaw frame.
  const float yawOnly[3] = {0.0f, veh->angles[1], 0.0f};
  AngleVectors(yawOnly, f, r, u);
  float world[3];
  for (int i = 0; i < 3; ++i) world[i] = f[i] * accel[0] + r[i] * accel[1] + u[i] * accel[2];
  VEH_HeliLimitAltitude(ent, world);
  if (bdvar(veh_dvars.vehHelicopterSoftCollisions)) VEH_HeliSoftCollision(ent, world);
  for (int i = 0; i < 3; ++i) veh->velocity[i] += world[i] * FRAME;
  if (!isZero(veh->velocity)) {
    float expected[3], before[3];
    for (int i = 0; i < 3; ++i) expected[i] = veh->origin[i] + veh->velocity[i] * FRAME;
    // The slide may alter the velocity, so the speed of impact is kept for the notify.
    std::memcpy(before, veh->velocity, sizeof(before));
    int32_t touched = ENTITYNUM_NONE;
    const bool hit = VEH_SlideMoveReport(ent, 0, FRAME, &touched);
    // A contact that leaves the craft exactly where it was heading is not reported.
    if (hit && std::memcmp(expected, veh->origin, sizeof(expected)) != 0) {
      float dir[3];
      for (int i = 0; i < 3; ++i) dir[i] = veh->origin[i] - expected[i];
      const float l = len3(dir);
      if (l > 0.0f)
        for (float& x : dir) x /= l;
      GameEntity* other = touched >= 0 && touched != ENTITYNUM_WORLD && touched != ENTITYNUM_NONE
                              ? G_GetEntity(static_cast<uint32_t>(touched))
                              : nullptr;
      if (other)
        Scr_AddEntity(other);
      else
        Scr_AddUndefined();
      Scr_AddVector(dir);
      Scr_AddVector(before);
      Scr_Notify(ent, ScrString_InternConst("veh_collision"), 3);
    }
  }
  VEH_HeliPredictCollision(ent);
  float yf[3], yr[3];
  YawVectors(veh->angles[1], yf, yr);
  // The flight models read this in the next think, so it has to follow the slide and use the new
  // yaw. Index 1 is positive to the right.
  veh->localVelocity[0] = yf[0] * veh->velocity[0] + yf[1] * veh->velocity[1];
  veh->localVelocity[1] = yr[0] * veh->velocity[0] + yr[1] * veh->velocity[1];
  veh->localVelocity[2] = veh->velocity[2];
  veh->speed = len3(veh->velocity);
}
