// Helicopter attitude in scripted flight: the yaw it turns to (look-at,
// goal or target yaw, the way it flies), the rate-limited angle
// controllers, and the lean into its acceleration.
#include <algorithm>
#include <cmath>

#include "core/math/math_angles.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "script/scr_stringlist.h"
#include "vehicle/veh_control_math.h"
#include "vehicle/veh_heli.h"

namespace {

constexpr float FRAME = 0.05f;
constexpr float DEG2RAD_F = 3.14159265358979f / 180.0f;
// The forward lean of a helicopter at its tilt speed, in units per frame of
// acceleration.
constexpr float FORWARD_BIAS = 5.0f;
// A stop-at-goal helicopter without hover radius levels out this close and
// this slow (10 mph).
constexpr float LEVEL_DIST = 15.0f;
constexpr float LEVEL_SPEED = 176.0f;
// Swinging around a reached yaw happens at this share of the acceleration.
constexpr float DAMPED_SHARE = 0.2f;
constexpr float YAW_EPSILON = 0.001f;

// Wraps to the range from -180 up to but not including 180: 190 becomes -170, and 180 itself
// becomes -180.
float wrap180(float a) { return 360.0f * (a / 360.0f - std::floor(a / 360.0f + 0.5f)); }

// Zero counts as positive, so a zero difference still yields a direction.
float sign(float v) { return v >= 0.0f ? 1.0f : -1.0f; }

// clamp(v, 0, ref) / ref; a reference of 0 counts as reached by anything.
float shareOf(float v, float ref) {
  if (ref <= 0.0f) return v > 0.0f ? 1.0f : 0.0f;
  return std::clamp(v, 0.0f, ref) / ref;
}

}  // namespace

void VEH_HeliAngleControl(int32_t axis, float target, float accel, float decel, float overshoot,
                          HelicopterControl* c) {
  float& a = c->angles[axis];
  float& w = c->angularVelocity[axis];
  const float limit = c->maxRates[axis];
  const float delta = wrap180(target - a);
  const auto snap = [&] {
    a = target;
    w = 0.0f;
  };
  // Within 0.01 degrees and 0.05 degrees per second the axis counts as arrived, which ends endless
  // tiny corrections.
  if (delta * delta < 0.0001f && w * w < 0.0025f) {
    snap();
    return;
  }
  float aim = sign(delta) * limit;
  float rate = accel;
  // The stopping angle is w * w / (2 * decel), cut by the overshoot share. At 30 degrees per
  // second and a decel of 60 it is 7.5 degrees; an overshoot of 0.2 delays braking until 6 remain,
  // so the axis swings past. A decel of 0 never brakes here.
  if (w * delta >= 0.0f && decel > 0.0f &&
      (std::fabs(w) / decel) * (std::fabs(w) * 0.5f) * (1.0f - overshoot) >= std::fabs(delta)) {
    aim = 0.0f;
    rate = decel;
  }
  // Snaps only if one frame's rate change could stop the turn and one frame's turn would pass the
  // target.
  if (rate * FRAME > std::fabs(w) && std::fabs(w) * FRAME > std::fabs(delta)) {
    snap();
    return;
  }
  w = Vehicle_StepToward(w, aim, rate, FRAME);
  // Strict turns land on the target even at a rate too high to stop, so they never swing past it.
  if (c->strictTurns && std::fabs(w) * FRAME >= std::fabs(delta)) {
    snap();
    return;
  }
  a = wrap180(a + w * FRAME);
}

float VEH_HeliYawTarget(HelicopterControl* c, const float* way) {
  if (c->hasLookAt) {
    const float d[3] = {c->lookAtPoint[0] - c->origin[0], c->lookAtPoint[1] - c->origin[1], 0.0f};
    return VecToYaw(d);
  }
  // With both yaws set, strict turns choose neither here and fall through to the timed choice
  // below.
  if (c->strictTurns) {
    if (c->hasGoalYaw && !c->hasTargetYaw) return c->goalYaw;
    if (c->hasTargetYaw && !c->hasGoalYaw) return c->targetYaw;
  }
  const bool hovering = c->mode == 2;
  if (c->hasGoalYaw && (c->braking || hovering)) {
    const float delta = std::fabs(wrap180(c->goalYaw - c->angles[1]));
    const float yawSpeed = c->maxRates[1];
    // Time to spin up to full yaw speed and down again, both at yawAccel. With speed 60 and accel
    // 30 that is 4 s covering 120 degrees; a 180 degree turn adds 60 / 60, giving 5 s. The goal
    // yaw is taken once the turn needs at least as long as the stop.
    float t = c->yawAccel > 0.0f ? yawSpeed / c->yawAccel * 2.0f : 0.0f;
    const float stop = c->goalDecel > 0.0f ? c->speed / c->goalDecel : 0.0f;
    const float covered = yawSpeed * 0.5f * t;
    if (stop > t && delta > covered && yawSpeed > 0.0f) t += (delta - covered) / yawSpeed;
    if (t >= stop) return c->goalYaw;
  }
  if (c->hasTargetYaw) return c->targetYaw;
  if (hovering) return c->angles[1];
  // A way straight up or down has no heading of its own.
  if (way[0] == 0.0f && way[1] == 0.0f) return c->angles[1];
  return VecToYaw(way);
}

void VEH_HeliYawControl(HelicopterControl* c, float target) {
  const float oldDiff = c->angles[1] - c->goalYaw;
  const bool wasOff = c->hasGoalYaw && std::fabs(oldDiff) > YAW_EPSILON;
  if (std::fabs(target - c->lastYawTarget) > YAW_EPSILON) {
    c->lastYawTarget = target;
    c->yawDamped = 0;
  }
  float accel = c->yawAccel;
  float decel = c->yawDecel;
  if (c->yawDamped) {
    accel *= DAMPED_SHARE;
    decel *= DAMPED_SHARE;
  }
  const float overshoot = c->hasGoalYaw || c->hasTargetYaw ? c->yawOvershoot : 0.0f;
  const float oldRate = c->angularVelocity[1];
  VEH_HeliAngleControl(1, target, accel, decel, overshoot, c);
  const bool atSetYaw = (c->hasGoalYaw && target == c->goalYaw) || (c->hasTargetYaw && target == c->targetYaw);
  // A change of sign in the rate means the yaw swung past its target. Later frames use the reduced
  // acceleration until the target changes.
  if (atSetYaw && oldRate * c->angularVelocity[1] < 0.0f) c->yawDamped = 1;
  if (wasOff) {
    const float newDiff = c->angles[1] - c->goalYaw;
    // Compares with the goal yaw whatever target is being followed, so a look-at turn sweeping
    // across it notifies too. Resting on it does not repeat the notify, because wasOff is then
    // false.
    if ((newDiff * oldDiff < 0.0f || std::fabs(newDiff) < YAW_EPSILON) && c->entity)
      Scr_Notify(c->entity, ScrString_InternConst("goal_yaw"), 0);
  }
}

float VEH_HeliTiltAccel(HelicopterControl* c) {
  if (c->mode != 2) {
    c->hoverSettled = 0;
    return c->goalAccel;
  }
  // Settling latches: once calm, later tilting does not bring back the goal's acceleration until
  // the mode leaves 2.
  if (!c->hoverSettled) {
    const bool calm = std::fabs(c->angles[0]) < 5.0f && std::fabs(c->angles[2]) < 5.0f &&
                      std::fabs(c->angularVelocity[0]) < 3.0f && std::fabs(c->angularVelocity[2]) < 3.0f;
    if (!calm) return c->goalAccel;
    c->hoverSettled = 1;
  }
  return c->hoverAccel;
}

void VEH_HeliUpdateAttitude(HelicopterControl* c, const float* way, float dist) {
  // Yaw goes first because the lean below is resolved along the heading it has just updated.
  VEH_HeliYawControl(c, VEH_HeliYawTarget(c, way));
  const float w[2] = {c->velocity[0], c->velocity[1]};
  const float wl = std::sqrt(w[0] * w[0] + w[1] * w[1]);
  const float r = c->tiltSpeed > 0.0f ? std::min(wl, c->tiltSpeed) / c->tiltSpeed : 1.0f;
  float tiltAcc[3] = {c->accel[0], c->accel[1], c->accel[2]};
  // The bias grows with the square of speed: half the tilt speed adds 1.25 instead of 5. The test
  // also avoids dividing by zero at rest.
  if (wl > 0.0f) {
    tiltAcc[0] += w[0] / wl * FORWARD_BIAS * r * r;
    tiltAcc[1] += w[1] / wl * FORWARD_BIAS * r * r;
  }
  // Vertical acceleration counts in the length, so a steep climb leans less. The 1 keeps the
  // division valid when there is no acceleration.
  float whole = std::sqrt(tiltAcc[0] * tiltAcc[0] + tiltAcc[1] * tiltAcc[1] + tiltAcc[2] * tiltAcc[2]);
  if (whole == 0.0f) whole = 1.0f;
  const float ah[2] = {tiltAcc[0] / whole, tiltAcc[1] / whole};
  const float n = std::sqrt(tiltAcc[0] * tiltAcc[0] + tiltAcc[1] * tiltAcc[1]);
  const float psi = c->angles[1] * DEG2RAD_F;
  // Turns the world direction into the airframe's axes: at yaw 0, world +x gives forward 1 and
  // world +y gives side -1.
  const float forward = std::cos(psi) * ah[0] + std::sin(psi) * ah[1];
  const float side = std::sin(psi) * ah[0] - std::cos(psi) * ah[1];
  float g;
  float k = 1.0f;
  if (c->hoverRadius == 0.0f && c->stopAtGoal && dist < LEVEL_DIST && c->speed < LEVEL_SPEED) {
    g = 0.0f;
  } else {
    const float alpha = n / FRAME;
    const float x = shareOf(alpha, c->tiltAccelRef);
    if (c->braking && alpha > 0.0f) {
      // The lean eases off in the last seconds of braking.
      const float stopTime = wl / alpha;
      // The easing window runs from 3.5 s for faint acceleration to 2.5 s at the reference. At the
      // reference with 1 s left, k is 0.4.
      const float lim = 2.5f * x + 3.5f * (1.0f - x);
      if (lim > stopTime) k = stopTime / lim;
    }
    g = (1.0f - x) * 0.1f + x;
  }
  const float y = shareOf(VEH_HeliTiltAccel(c), c->tiltAccelRef);
  float ca = y * c->maxTiltAccel + (1.0f - y);
  float pitchTarget = forward * k * c->maxPitch * g;
  // A strict look-at replaces the pitch lean by aiming at the point; roll still leans, but at the
  // full tilt acceleration.
  if (c->strictTurns && c->hasLookAt) {
    const float d[3] = {c->lookAtPoint[0] - c->origin[0], c->lookAtPoint[1] - c->origin[1],
                        c->lookAtPoint[2] - c->origin[2]};
    pitchTarget = std::clamp(wrap180(VecToPitch(d)), -c->maxPitch, c->maxPitch);
    ca = c->maxTiltAccel;
  }
  VEH_HeliAngleControl(0, pitchTarget, ca, ca * 0.4f, 0.0f, c);
  VEH_HeliAngleControl(2, side * k * c->maxRoll * g, ca, ca * 0.4f, 0.0f, c);
}
