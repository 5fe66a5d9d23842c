// Plain float-array types shared by the whole engine and the constants that
// make angle conversions agree bit for bit between callers.
#pragma once

#include <cstdint>

// All math types are bare float arrays owned by the caller and passed by
// pointer; outputs are written through caller pointers.
using Vec2 = float[2];
using Vec3 = float[3];
using Vec4 = float[4];
using Quat = float[4];       // x, y, z, w (w last)
using Axis = float[3][3];    // rows: forward, left, up
using Mat43 = float[4][3];   // three axis rows, then the translation row
using Mat44 = float[4][4];   // four rows of four; keep rows 16-byte aligned

// Degrees to radians: the float nearest pi/180.
inline constexpr float DEG2RAD = 0.017453292f;
// Radians to degrees: one ulp below the float nearest 180/pi. Every caller
// uses exactly this value so that results match across modules.
inline constexpr float RAD2DEG = 57.295776f;
inline constexpr float M_PI_F = 3.1415927f;
