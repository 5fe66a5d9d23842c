// Sun overrides and the evaluation of a moving sun direction.
#include "renderer/front/r_sun_override.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "renderer/front/r_view.h"

namespace {

// Holds the sun overrides in force and answers which direction, colour and intensity they give.
// The setters write one shared struct under one mutex, and direction, colour and intensity each
// have their own active flag, so resetting one leaves the others in force. A moving direction is
// stored as its two ends and its times. R_SunOverrideGetDirection works out the direction for the
// time asked, so nothing has to advance the move from frame to frame.
SunOverrideState g_sun{};
// The client game writes on the main thread while the server's scriptable
// entities read on theirs.
std::mutex g_lock;

// A null input gives zeros, so a setter called without a vector stores (0, 0, 0).
void copy3(const float* in, float* out) {
  out[0] = in ? in[0] : 0.0f;
  out[1] = in ? in[1] : 0.0f;
  out[2] = in ? in[2] : 0.0f;
}

// In double: the squares of very large or very small floats leave the
// float range.
void normalizeOrZero(const double* in, float* out) {
  // A zero or infinite length cannot be divided by; the vector is then passed on as it is, merely
  // narrowed to float.
  const double len = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
  for (int i = 0; i < 3; ++i) out[i] = len > 0.0 && std::isfinite(len) ? float(in[i] / len) : float(in[i]);
}
void normalizeOrZero(float* v) {
  const double d[3] = {v[0], v[1], v[2]};
  normalizeOrZero(d, v);
}

// The shared trajectory kinds the moving sun uses: linear (2), accelerating
// (7) and decelerating (8), base B from t0 over duration ms with velocity
// V (units a second).
enum TrajectoryKind { TRAJ_LINEAR = 2, TRAJ_ACCELERATE = 7, TRAJ_DECELERATE = 8 };
void evalTrajectory(TrajectoryKind kind, const double* base, double t0, double duration, const double* velocity,
                    double t, double* out) {
  // The velocity is the cruising velocity in all three kinds. A ramp changes the speed by speed /
  // duration each second, so it covers half of what cruising would: 10 units a second over 2000 ms
  // gives a = 5 and 5 * 2 * 2 / 2 = 10 units, and braking gives 20 - 10 = 10 as well.
  const double speed = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
  if (kind == TRAJ_LINEAR) {
    const double s = (t - t0) / 1000.0;
    for (int i = 0; i < 3; ++i) out[i] = base[i] + velocity[i] * s;
    return;
  }
  if (duration <= 0.0 || speed <= 0.0) {
    for (int i = 0; i < 3; ++i) out[i] = base[i];
    return;
  }
  // Time past the phase is held at its end. Time before t0 is not held, so the caller must pick
  // the phase that t lies in.
  const double tau = (std::min(t, t0 + duration) - t0) / 1000.0;
  const double a = speed / (duration / 1000.0);
  for (int i = 0; i < 3; ++i) {
    const double unit = velocity[i] / speed;
    out[i] = kind == TRAJ_ACCELERATE ? base[i] + unit * a * tau * tau * 0.5
                                     : base[i] + velocity[i] * tau - unit * a * tau * tau * 0.5;
  }
}

}  // namespace

void R_SunOverrideEvalDirection(const float* from, const float* to, int32_t start, int32_t end, int32_t accel,
                                int32_t decel, int32_t time, float* out) {
  const double duration = double(end) - double(start);
  double result[3];
  if (accel > 0 || decel > 0) {
    // A ramp runs at half the peak speed on average, so dist = v * (duration - (accel + decel) /
    // 2), hence v = 2 * dist / cruise below. With 4000 ms, two ramps of 1000 ms and dist 3, cruise
    // is 6000 ms and v is 1 unit a second: 0.5 + 2 + 0.5 = 3.
    const double cruise = 2.0 * duration - double(accel) - double(decel);
    // A move that has no time, or whose phases leave none for the peak
    // speed, cannot be timed: it jumps at its start.
    if (!(duration > 0.0) || !(cruise > 0.0)) {
      const float* at = time < start ? from : to;
      std::memcpy(out, at, sizeof(float) * 3);
      normalizeOrZero(out);
      return;
    }
    const double t = std::clamp(double(time), double(start), double(end));
    double delta[3];
    for (int i = 0; i < 3; ++i) delta[i] = double(to[i]) - double(from[i]);
    double dist = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]);
    // With equal ends delta is zero; a dist of 1 keeps the division defined and the velocity stays
    // zero.
    if (dist == 0.0) dist = 1.0;
    const double v = 2.0 * dist / (cruise * 0.001);
    double velocity[3];
    for (int i = 0; i < 3; ++i) velocity[i] = delta[i] / dist * v;
    const double fromD[3] = {from[0], from[1], from[2]};
    if (t - start < double(accel)) {
      evalTrajectory(TRAJ_ACCELERATE, fromD, start, accel, velocity, t, result);
    } else {
      double p[3];
      if (accel < 1) {
        for (int i = 0; i < 3; ++i) p[i] = from[i];
      } else {
        // Each phase starts at the point where the one before it ended, so the path does not jump
        // at a phase change.
        evalTrajectory(TRAJ_ACCELERATE, fromD, start, accel, velocity, double(start) + accel, p);
      }
      const double linearTime = duration - double(accel) - double(decel);
      if (double(end) - t <= double(decel)) {
        if (decel < 1) {
          for (int i = 0; i < 3; ++i) result[i] = to[i];
        } else {
          const double q[3] = {p[0] + velocity[0] * linearTime * 0.001, p[1] + velocity[1] * linearTime * 0.001,
                               p[2] + velocity[2] * linearTime * 0.001};
          evalTrajectory(TRAJ_DECELERATE, q, double(end) - decel, decel, velocity, t, result);
        }
      } else {
        evalTrajectory(TRAJ_LINEAR, p, double(start) + accel, linearTime, velocity, t, result);
      }
    }
  } else {
    double f;
    if (!(duration > 0.0))
      f = time < start ? 0.0 : 1.0;  // no time to move in: a jump at the start
    else
      f = std::clamp((double(time) - double(start)) / duration, 0.0, 1.0);
    // This walks the straight line between the ends, and normalizing puts it back on the sphere:
    // halfway from (1, 0, 0) to (0, 1, 0) is (0.5, 0.5, 0), which becomes about (0.707, 0.707, 0).
    // The angular speed is therefore not constant.
    for (int i = 0; i < 3; ++i) result[i] = from[i] + (double(to[i]) - double(from[i])) * f;
  }
  normalizeOrZero(result, out);
}

void R_SunOverrideSetDirection(const float* direction, int32_t leavesBake) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_sun.directionActive = true;
  // The target and times of an earlier move stay in the struct; they are not read while this flag
  // is false.
  g_sun.directionMoving = false;
  g_sun.directionLeavesBake = leavesBake != 0;
  copy3(direction, g_sun.fromDirection);
}

void R_SunOverrideMoveDirection(const float* from, const float* to, int32_t startTime, int32_t endTime,
                                int32_t accelTime, int32_t decelTime, int32_t leavesBake) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_sun.directionActive = true;
  g_sun.directionMoving = true;
  g_sun.directionLeavesBake = leavesBake != 0;
  copy3(from, g_sun.fromDirection);
  copy3(to, g_sun.toDirection);
  g_sun.startTime = startTime;
  g_sun.endTime = endTime;
  g_sun.accelTime = accelTime;
  g_sun.decelTime = decelTime;
}

void R_SunOverrideResetDirection() {
  std::lock_guard<std::mutex> hold(g_lock);
  // The bake flag may stay set, which is why R_SunOverrideLeavesBake tests directionActive as
  // well.
  g_sun.directionActive = false;
}

int32_t R_SunOverrideGetDirection(int32_t time, float* out) {
  // The copy keeps both ends and the times of one move together, and the evaluation then runs
  // without holding the lock.
  SunOverrideState s;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    s = g_sun;
  }
  if (!s.directionActive) return 0;
  if (!s.directionMoving) {
    std::memcpy(out, s.fromDirection, sizeof(s.fromDirection));
    return 1;
  }
  R_SunOverrideEvalDirection(s.fromDirection, s.toDirection, s.startTime, s.endTime, s.accelTime, s.decelTime, time,
                             out);
  return 1;
}

void R_SunOverrideSetColour(const float* colour) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_sun.colourActive = true;
  copy3(colour, g_sun.colour);
}
void R_SunOverrideResetColour() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_sun.colourActive = false;
}
int32_t R_SunOverrideGetColour(float* out) {
  std::lock_guard<std::mutex> hold(g_lock);
  // A return of 0 leaves out untouched, so the caller keeps its own colour.
  if (!g_sun.colourActive) return 0;
  std::memcpy(out, g_sun.colour, sizeof(g_sun.colour));
  return 1;
}
void R_SunOverrideSetIntensity(float value) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_sun.intensityActive = true;
  g_sun.intensity = value;
}
int32_t R_SunOverrideGetIntensity(float* out) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_sun.intensityActive) return 0;
  *out = g_sun.intensity;
  return 1;
}
bool R_SunOverrideLeavesBake() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_sun.directionActive && g_sun.directionLeavesBake;
}
void R_SunOverrideClearAll() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_sun = SunOverrideState{};
}
const SunOverrideState* R_GetSunOverrideState() { return &g_sun; }

uint8_t R_SceneSunLightNumber(const GfxSceneLighting* lighting) { return lighting ? lighting->sunPrimaryLightIndex : 0; }
