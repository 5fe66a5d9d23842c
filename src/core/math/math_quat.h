// Quaternions (x, y, z, w), Hamilton convention. QuatMultiply(a, b) composes
// "first a, then b" (the product b*a). Axis rows of a quaternion are the
// images of the unit x, y and z axes, as for every Axis.
#pragma once

#include "core/math/math_types.h"

void QuatMultiply(const float* a, const float* b, float* out);
void QuatTransform(const float* q, const float* v, float* out);
void RotatePointAroundPivotByQuat(const float* point, const float* q, const float* pivot, float* out);
void QuatInverse(const float* q, float* out);
void AxisAngleToQuat(float radians, const float* axis, float* out);
void QuatToAxisAngle(const float* q, float* radians, float* axis);
void QuatFromTwoVectors(const float* a, const float* b, float* out);
// Opposite vectors give the zero quaternion.
void QuatFromUnitVectors(const float* a, const float* b, float* out);
void QuatLerp(const float* a, const float* b, float t, float* out);
void QuatLerpNormalized(const float* a, const float* b, float t, float* out);
void QuatSlerp(const float* a, const float* b, float t, float* out);
void QuatToAxis(const float* q, Axis out);
void UnitQuatToAxis(const float* q, Axis out);
void QuatToForward(const float* q, float* out);
void UnitQuatToAngles(const float* q, float* angles);
// Yaw in degrees of a rotation about the vertical given as its (z, w) pair.
float YawQuatToAngle(const float* zw);
void AxisToQuat(const Axis axis, float* out);
// From pitch, yaw, roll in degrees, through the polynomial sine; not renormalised.
void AnglesToQuat(const float* angles, float* out);
void AnglesToQuatNormalized(const float* angles, float* out);
// As AnglesToQuat for angles already in radians.
void RadiansToQuat(const float* radians, float* out);
