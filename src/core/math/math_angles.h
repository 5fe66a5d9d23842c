// Euler angles (pitch, yaw, roll in degrees) and their conversions to and from
// directions and axes. World frame: right-handed, z up, yaw 0 faces +x,
// positive pitch looks down, positive roll turns the right vector down.
#pragma once

#include "core/math/math_types.h"

// Difference a - b wrapped into [-180, 180).
float AngleDelta(float a, float b);
void AnglesSubtract(const float* a, const float* b, float* out);
// Forward, right and up of the angles (C library sine and cosine); any
// output may be null.
void AngleVectors(const float* angles, float* forward, float* right, float* up);
// Axis rows forward, left, up of the angles, through the quaternion and the
// polynomial sine; may differ from AngleVectors in the last bits.
void AnglesToAxis(const float* angles, Axis out);
void RadiansToAxis(const float* radians, Axis out);
void YawVectors(float yaw, float* forward, float* right);
void YawVectors2D(float yaw, float* forward, float* right);
void YawToAxis(float yaw, Axis out);
void YawToRotationMatrix(Axis out, float yaw);
// Pitch and yaw in [0, 360); straight up is pitch 270, straight down and the
// zero vector pitch 90.
void VecToAngles(const float* dir, float* angles);
// Pitch in [-90, 90], yaw in (-180, 180].
void VecToAnglesSigned(const float* dir, float* angles);
float VecToPitch(const float* dir);
float VecToYaw(const float* dir);
float VecToYawSigned(const float* dir);
// Pitch and yaw from the forward row, roll in [-180, 180) from the left row.
void AxisToAngles(const Axis axis, float* angles);
void AxisToSignedAngles(const Axis axis, float* angles);
void AnglesProjectOntoPlane(const float* in, const float* normal, float* out);
float PitchForYawOnNormal(float yaw, const float* normal);
void AngleRatesToAngularVelocity(const float* rates, const float* angles, float* out);
float ApproachValue(float target, float current, float rate, float deltaTime);
float ApproachValueLinear(float target, float current, float rate, float deltaTime);
float ApproachAngle(float target, float current, float rate, float deltaTime);
float ApproachAngleLinear(float target, float current, float rate, float deltaTime);
