// Euler angle conversions.
#include "core/math/math_angles.h"

#include <cmath>

#include "core/math/math_quat.h"
#include "core/math/math_vector.h"

// Converts between Euler angles, direction vectors and axis rows, and moves values or angles
// toward a target. Angles are held as pitch, yaw, roll, in degrees unless a name says radians, and
// positive pitch points down. Axis rows are forward, left and up. The axis-to-angle functions take
// pitch and yaw from the forward row first, because the roll can be measured only once those two
// are undone.
float AngleDelta(float a, float b) {
  // The factor is 1/360, and subtracting the nearest whole turn leaves the short way round: 350
  // against 10 gives 0.944 - 1 turns, so -20. An exact half turn comes out as -180.
  const float t = (a - b) * 0.0027777778f;
  return (t - std::floor(t + 0.5f)) * 360.0f;
}

void AnglesSubtract(const float* a, const float* b, float* out) {
  out[0] = AngleDelta(a[0], b[0]);
  out[1] = AngleDelta(a[1], b[1]);
  out[2] = AngleDelta(a[2], b[2]);
}

void AngleVectors(const float* angles, float* forward, float* right, float* up) {
  const float pitch = angles[0] * DEG2RAD;
  const float yaw = angles[1] * DEG2RAD;
  const float sp = std::sin(pitch), cp = std::cos(pitch);
  const float sy = std::sin(yaw), cy = std::cos(yaw);
  if (forward) {
    forward[0] = cp * cy;
    forward[1] = cp * sy;
    forward[2] = -sp;
  }
  // Roll matters only to right and up, so a caller wanting forward alone skips its sine and
  // cosine. Roll is read after forward is written, so forward must not overlap angles when right
  // or up is requested.
  if (!right && !up) return;
  const float roll = angles[2] * DEG2RAD;
  const float sr = std::sin(roll), cr = std::cos(roll);
  if (right) {
    right[0] = cr * sy - sr * sp * cy;
    right[1] = -cr * cy - sr * sp * sy;
    right[2] = -sr * cp;
  }
  if (up) {
    up[0] = cr * sp * cy + sr * sy;
    up[1] = cr * sp * sy - sr * cy;
    up[2] = cr * cp;
  }
}

void AnglesToAxis(const float* angles, Axis out) {
  Quat q;
  AnglesToQuat(angles, q);
  UnitQuatToAxis(q, out);
}

void RadiansToAxis(const float* radians, Axis out) {
  Quat q;
  RadiansToQuat(radians, q);
  UnitQuatToAxis(q, out);
}

void YawVectors(float yaw, float* forward, float* right) {
  const float r = yaw * DEG2RAD;
  const float c = std::cos(r), s = std::sin(r);
  if (forward) Vec3Set(forward, c, s, 0.0f);
  if (right) Vec3Set(right, s, -c, 0.0f);
}

void YawVectors2D(float yaw, float* forward, float* right) {
  const float r = yaw * DEG2RAD;
  const float c = std::cos(r), s = std::sin(r);
  if (forward) { forward[0] = c; forward[1] = s; }
  if (right) { right[0] = s; right[1] = -c; }
}

void YawToAxis(float yaw, Axis out) {
  const float r = yaw * DEG2RAD;
  const float c = std::cos(r), s = std::sin(r);
  Vec3Set(out[0], c, s, 0.0f);
  // The left row, the negative of the right vector YawVectors gives.
  Vec3Set(out[1], -s, c, 0.0f);
  Vec3Set(out[2], 0.0f, 0.0f, 1.0f);
}

// The transpose of YawToAxis for the same yaw, so the two are not interchangeable: each undoes the
// other's turn.
void YawToRotationMatrix(Axis out, float yaw) {
  const float r = yaw * DEG2RAD;
  const float c = std::cos(r), s = std::sin(r);
  Vec3Set(out[0], c, -s, 0.0f);
  Vec3Set(out[1], s, c, 0.0f);
  Vec3Set(out[2], 0.0f, 0.0f, 1.0f);
}

void VecToAngles(const float* dir, float* angles) {
  float yaw, pitch;
  if (dir[0] == 0.0f && dir[1] == 0.0f) {
    yaw = 0.0f;
    // Straight up is 270, the same turn as -90. A zero vector also lands here and gets 90.
    pitch = dir[2] > 0.0f ? 270.0f : 90.0f;
  } else {
    yaw = std::atan2(dir[1], dir[0]) * RAD2DEG;
    if (yaw < 0.0f) yaw += 360.0f;
    const float forward = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
    // Negated because upward directions have negative pitch: (1, 0, 1) gives -45, then 315 after
    // the wrap.
    pitch = std::atan2(dir[2], forward) * -RAD2DEG;
    if (pitch < 0.0f) pitch += 360.0f;
  }
  angles[0] = pitch;
  angles[1] = yaw;
  angles[2] = 0.0f;
}

void VecToAnglesSigned(const float* dir, float* angles) {
  float yaw, pitch;
  if (dir[0] == 0.0f && dir[1] == 0.0f) {
    yaw = 0.0f;
    // Matches VecToAngles except that angles stay signed, so straight up is -90 instead of 270.
    pitch = dir[2] > 0.0f ? -90.0f : 90.0f;
  } else {
    yaw = std::atan2(dir[1], dir[0]) * RAD2DEG;
    const float forward = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
    pitch = std::atan2(dir[2], forward) * -RAD2DEG;
  }
  angles[0] = pitch;
  angles[1] = yaw;
  angles[2] = 0.0f;
}

float VecToPitch(const float* dir) {
  float angles[3];
  VecToAngles(dir, angles);
  return angles[0];
}

float VecToYaw(const float* dir) {
  if (dir[0] == 0.0f && dir[1] == 0.0f) return 0.0f;
  float yaw = std::atan2(dir[1], dir[0]) * RAD2DEG;
  if (yaw < 0.0f) yaw += 360.0f;
  return yaw;
}

float VecToYawSigned(const float* dir) {
  if (dir[0] == 0.0f && dir[1] == 0.0f) return 0.0f;
  return std::atan2(dir[1], dir[0]) * RAD2DEG;
}

namespace {

// Roll from the left row once pitch and yaw are known: the row is turned
// back by -yaw about z and -pitch about y, leaving only the roll.
float rollFromLeft(const float* left, float pitch, float yaw) {
  const float yr = -yaw * DEG2RAD;
  const float pr = -pitch * DEG2RAD;
  const float cy = std::cos(yr), sy = std::sin(yr);
  const float cp = std::cos(pr), sp = std::sin(pr);
  const float a = left[0] * cy - left[1] * sy;
  const float b = left[1] * cy + left[0] * sy;
  const float along = left[2] * sp + a * cp;
  const float up = left[2] * cp - a * sp;
  // With only the vertical part left, the row points straight up or down, a quarter turn of roll.
  if (b == 0.0f && along == 0.0f) return up > 0.0f ? 90.0f : -90.0f;
  const float r = std::atan2(up, std::sqrt(b * b + along * along)) * -RAD2DEG;
  // The arctangent covers only a quarter turn either way, so a negative b, meaning upside down,
  // needs the other half: b = -0.866 and up = 0.5 give r = -30 and a roll of 150.
  if (b < 0.0f) return r < 0.0f ? r + 180.0f : r - 180.0f;
  return -r;
}

}  // namespace

void AxisToAngles(const Axis axis, float* angles) {
  float a[3];
  VecToAngles(axis[0], a);
  angles[0] = a[0];
  angles[1] = a[1];
  // The up row is never read; the axis is taken to be orthonormal and right-handed.
  angles[2] = rollFromLeft(axis[1], a[0], a[1]);
}

void AxisToSignedAngles(const Axis axis, float* angles) {
  float a[3];
  VecToAnglesSigned(axis[0], a);
  angles[0] = a[0];
  angles[1] = a[1];
  angles[2] = rollFromLeft(axis[1], a[0], a[1]);
}

void AnglesProjectOntoPlane(const float* in, const float* normal, float* out) {
  float f[3];
  AngleVectors(in, f, nullptr, nullptr);
  const float d = Vec3Dot(normal, f);
  float p[3];
  // Removes the part of forward along the normal, which must have unit length for the remainder to
  // lie in the plane. The input roll is dropped, and the output roll is 0.
  Vec3Mad(f, -d, normal, p);
  VecToAngles(p, out);
}

float PitchForYawOnNormal(float yaw, const float* normal) {
  // A vertical plane contains the straight-up direction, hence 270, and the division below is
  // avoided.
  if (normal[2] == 0.0f) return 270.0f;
  const float r = yaw * DEG2RAD;
  // Solves for the pitch at which forward is perpendicular to the normal. Only ratios count, so
  // the normal need not be unit length: yaw 0 on (-1, 0, 1) gives -45, facing up the slope.
  return std::atan((std::cos(r) * normal[0] + std::sin(r) * normal[1]) / normal[2]) * 180.0f / M_PI_F;
}

void AngleRatesToAngularVelocity(const float* rates, const float* angles, float* out) {
  const float p = angles[0] * DEG2RAD;
  const float y = angles[1] * DEG2RAD;
  const float rp = rates[0] * DEG2RAD;
  const float ry = rates[1] * DEG2RAD;
  const float rr = rates[2] * DEG2RAD;
  const float cp = std::cos(p), sp = std::sin(p);
  const float cy = std::cos(y), sy = std::sin(y);
  // Sums three spins: roll rate about forward, pitch rate about the yawed left direction, yaw rate
  // about world z. The result is in radians, and the roll angle plays no part.
  out[0] = rr * cy * cp - rp * sy;
  out[1] = rr * sy * cp + rp * cy;
  out[2] = ry - sp * rr;
}

namespace {

float approach(float target, float current, float step) {
  const float gap = target - current;
  // Snapping to the target when the step exceeds the gap prevents overshoot and oscillation around
  // it.
  if (std::fabs(gap) <= 0.001f || std::fabs(step) > std::fabs(gap)) return target;
  return current + step;
}

float wrapAngle(float x) {
  const float t = x / 360.0f;
  return (t - std::floor(t + 0.5f)) * 360.0f;
}

// Moves target by whole turns until target - current lies in [-180, 180].
// Very large gaps are reduced with fmod first so the loops stay short.
float nearestTurn(float target, float current) {
  float d = target - current;
  // Written as a negated test so that NaN enters the branch too. An infinite or huge gap would
  // keep the loops below running forever, since subtracting 360 may not change such a float.
  if (!(std::fabs(d) <= 720.0f)) {
    if (!std::isfinite(d)) return target;
    // A gap of 1000 becomes 280 here, and the loop then makes it -80.
    target = current + std::fmod(d, 360.0f);
  }
  while (target - current > 180.0f) target -= 360.0f;
  while (target - current < -180.0f) target += 360.0f;
  return target;
}

float linearStep(float target, float current, float rate, float deltaTime) {
  const float step = rate * deltaTime;
  // A zero gap picks the negative step, which is harmless because approach returns the target
  // first.
  return (target - current > 0.0f) ? step : -step;
}

}  // namespace

float ApproachValue(float target, float current, float rate, float deltaTime) {
  // The step is a share of the remaining gap, so movement slows near the target; once rate *
  // deltaTime exceeds 1 it lands there at once.
  return approach(target, current, (target - current) * rate * deltaTime);
}

float ApproachValueLinear(float target, float current, float rate, float deltaTime) {
  return approach(target, current, linearStep(target, current, rate, deltaTime));
}

float ApproachAngle(float target, float current, float rate, float deltaTime) {
  // Takes the short way: from 10 toward 350 the target becomes -10, so a rate of 5 over 0.1 steps
  // by -10 to 0.
  target = nearestTurn(target, current);
  return wrapAngle(ApproachValue(target, current, rate, deltaTime));
}

float ApproachAngleLinear(float target, float current, float rate, float deltaTime) {
  target = nearestTurn(target, current);
  // The result is wrapped to -180 up to 180, whatever range the inputs used.
  return wrapAngle(ApproachValueLinear(target, current, rate, deltaTime));
}
