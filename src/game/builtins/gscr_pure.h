// The pure script builtins: math, geometry, type tests and conversions,
// array key walks, vectors and angles, trajectories, splines, strings and
// string-table lookups. None keeps state or touches the game world; each
// reads its arguments from the script stack and pushes at most one result.
// A failed check is a script error (Scr_Error), after which the routine
// returns without a result.
#pragma once

#include <cstdint>

#include "script/scr_value.h"

// Texts the string builtins build are limited to this many bytes with the
// terminator: a result of 1024 characters or more is a script error.
inline constexpr uint32_t GSCR_MAX_STRING_RESULT = 1024;
// SortByDistance reads at most this many elements (scratch for their
// positions is sized by it).
inline constexpr uint32_t GSCR_SORT_BY_DISTANCE_MAX = 4000;

// ======== math (gscr_math.cpp) ========
// Angles in degrees at the script interface.
void GScr_Sin(ScrEntRef self, uint32_t id);
void GScr_Cos(ScrEntRef self, uint32_t id);
void GScr_Tan(ScrEntRef self, uint32_t id);    // a cosine of exactly 0 is a script error
void GScr_ASin(ScrEntRef self, uint32_t id);   // value outside -1..1 is a script error
void GScr_ACos(ScrEntRef self, uint32_t id);
void GScr_ATan(ScrEntRef self, uint32_t id);
void GScr_ATan2(ScrEntRef self, uint32_t id);  // (y, x)
void GScr_Abs(ScrEntRef self, uint32_t id);
void GScr_Min(ScrEntRef self, uint32_t id);    // b when equal
void GScr_Max(ScrEntRef self, uint32_t id);    // a when equal
void GScr_Floor(ScrEntRef self, uint32_t id);
void GScr_Ceil(ScrEntRef self, uint32_t id);
void GScr_Exp(ScrEntRef self, uint32_t id);
void GScr_Log(ScrEntRef self, uint32_t id);
void GScr_Pow(ScrEntRef self, uint32_t id);
void GScr_Sqrt(ScrEntRef self, uint32_t id);
void GScr_Squared(ScrEntRef self, uint32_t id);
void GScr_Clamp(ScrEntRef self, uint32_t id);  // (value, min, max)
void GScr_AngleClamp360(ScrEntRef self, uint32_t id);
void GScr_AngleClamp180(ScrEntRef self, uint32_t id);
void GScr_Distance(ScrEntRef self, uint32_t id);
void GScr_Distance2D(ScrEntRef self, uint32_t id);
void GScr_DistanceSquared(ScrEntRef self, uint32_t id);
void GScr_Distance2DSquared(ScrEntRef self, uint32_t id);
// (a, b, p): a = b is a script error.
void GScr_VectorFromLineToPoint(ScrEntRef self, uint32_t id);
void GScr_PointOnSegmentNearestToPoint(ScrEntRef self, uint32_t id);
// (a0, a1, b0, b1): array [s, t] of the closest points' segment parameters.
void GScr_SegmentsClosestParams(ScrEntRef self, uint32_t id);
// (x, points): points are vectors or [key, value] pairs, keys not decreasing.
void GScr_PiecewiseLinearLookup(ScrEntRef self, uint32_t id);
void GScr_FractalNoise2D(ScrEntRef self, uint32_t id);

// ======== types, conversions, arrays (gscr_math.cpp) ========
void GScr_IsDefined(ScrEntRef self, uint32_t id);
void GScr_IsString(ScrEntRef self, uint32_t id);
void GScr_IsRemovedEntity(ScrEntRef self, uint32_t id);
void GScr_IsMissileEntity(ScrEntRef self, uint32_t id);
// Strings through their leading decimal digits, floats toward zero.
void GScr_Int(ScrEntRef self, uint32_t id);
void GScr_Float(ScrEntRef self, uint32_t id);
void GScr_AlwaysFalse(ScrEntRef self, uint32_t id);
void GScr_Assert(ScrEntRef self, uint32_t id);
void GScr_GetArrayKeys(ScrEntRef self, uint32_t id);
void GScr_GetFirstArrayKey(ScrEntRef self, uint32_t id);
void GScr_GetNextArrayKey(ScrEntRef self, uint32_t id);
// (array, origin, [max distance], [skip bad elements]).
void GScr_SortByDistance(ScrEntRef self, uint32_t id);

// ======== vectors, angles, trajectories, splines (gscr_vector.cpp) ========
void GScr_Length(ScrEntRef self, uint32_t id);
void GScr_Length2D(ScrEntRef self, uint32_t id);
void GScr_LengthSquared(ScrEntRef self, uint32_t id);
void GScr_Length2DSquared(ScrEntRef self, uint32_t id);
void GScr_Closer(ScrEntRef self, uint32_t id);
void GScr_VectorDot(ScrEntRef self, uint32_t id);
void GScr_VectorCross(ScrEntRef self, uint32_t id);
void GScr_AxisVectorsToAngles(ScrEntRef self, uint32_t id);
void GScr_VectorNormalize(ScrEntRef self, uint32_t id);
void GScr_VectorToAngles(ScrEntRef self, uint32_t id);
void GScr_VectorToYaw(ScrEntRef self, uint32_t id);
void GScr_VectorLerp(ScrEntRef self, uint32_t id);
void GScr_AnglesToUp(ScrEntRef self, uint32_t id);
void GScr_AnglesToRight(ScrEntRef self, uint32_t id);
void GScr_AnglesToForward(ScrEntRef self, uint32_t id);
void GScr_AnglesDelta(ScrEntRef self, uint32_t id);
void GScr_CombineAngles(ScrEntRef self, uint32_t id);
void GScr_TransformMove(ScrEntRef self, uint32_t id);
void GScr_RotateVector(ScrEntRef self, uint32_t id);
void GScr_RotatePointAroundDir(ScrEntRef self, uint32_t id);
void GScr_AveragePoint(ScrEntRef self, uint32_t id);
void GScr_AverageNormal(ScrEntRef self, uint32_t id);
void GScr_AnglesToAxisArray(ScrEntRef self, uint32_t id);
void GScr_InvertAngles(ScrEntRef self, uint32_t id);
void GScr_RotateVectorInverted(ScrEntRef self, uint32_t id);
void GScr_TransformRelative(ScrEntRef self, uint32_t id);
void GScr_ClampVectorLength(ScrEntRef self, uint32_t id);
// Division by zero is not guarded: it gives the float result.
void GScr_TrajectoryInitialVelocity(ScrEntRef self, uint32_t id);
void GScr_TrajectoryMinimumSpeed(ScrEntRef self, uint32_t id);
void GScr_TrajectoryLaunchAngle(ScrEntRef self, uint32_t id);
void GScr_TrajectoryFlightTime(ScrEntRef self, uint32_t id);
void GScr_TrajectoryHeightAtTime(ScrEntRef self, uint32_t id);
// Over the collision map's spline table: an id, node or t outside its range
// is a script error.
void GScr_GetSplineCount(ScrEntRef self, uint32_t id);
void GScr_GetSplineNodeCount(ScrEntRef self, uint32_t id);
void GScr_GetSplineValue(ScrEntRef self, uint32_t id);
void GScr_GetSplineNodeInt(ScrEntRef self, uint32_t id);
void GScr_GetSplineNodeLabel(ScrEntRef self, uint32_t id);
void GScr_GetSplineNodeFloat(ScrEntRef self, uint32_t id);
void GScr_GetSplineNodePosition(ScrEntRef self, uint32_t id);
void GScr_GetSplineNodeCorridor(ScrEntRef self, uint32_t id);
void GScr_GetSplineNodeVector(ScrEntRef self, uint32_t id);
void GScr_GetSplineNodeFloat2(ScrEntRef self, uint32_t id);
void GScr_GetSplinePosition(ScrEntRef self, uint32_t id);
void GScr_GetSplineTangent(ScrEntRef self, uint32_t id);
void GScr_GetSplineCorridor(ScrEntRef self, uint32_t id);

// ======== strings, type tests, string tables (gscr_string.cpp) ========
void GScr_IsSubStr(ScrEntRef self, uint32_t id);
void GScr_StrEndsWith(ScrEntRef self, uint32_t id);
// (text, start, [end]): a start at or past the end of the text gives "", a
// negative start is a script error.
void GScr_GetSubStr(ScrEntRef self, uint32_t id);
void GScr_ToLower(ScrEntRef self, uint32_t id);
void GScr_StrTok(ScrEntRef self, uint32_t id);
void GScr_StrICmp(ScrEntRef self, uint32_t id);
void GScr_IsVector(ScrEntRef self, uint32_t id);
void GScr_IsNumber(ScrEntRef self, uint32_t id);
void GScr_IsArray(ScrEntRef self, uint32_t id);
void GScr_GetAnimName(ScrEntRef self, uint32_t id);
// Lookups push nothing (undefined) when the table is missing or a default.
void GScr_TableLookup(ScrEntRef self, uint32_t id);
void GScr_TableLookupIString(ScrEntRef self, uint32_t id);
void GScr_TableLookupRowNum(ScrEntRef self, uint32_t id);
void GScr_TableLookupInRange(ScrEntRef self, uint32_t id);
void GScr_TableLookupInSection(ScrEntRef self, uint32_t id);
void GScr_TableGetSectionRows(ScrEntRef self, uint32_t id);
