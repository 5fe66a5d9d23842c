// How much of a target a point source (the centre of an explosion, a
// grenade) reaches in straight lines: up to five sample points on the
// target, kept by an optional range and cone, traced from the source. The
// server game's radius damage asks it with its locational trace, the HUD's
// grenade indicator with the client game's line trace; each side installs
// its trace at its start.
#pragma once

#include <cstdint>

// Sample points on a target, at most.
inline constexpr int32_t BG_EXPOSURE_POINTS = 5;
// A projected half size below this samples the target at its middle only.
inline constexpr float BG_EXPOSURE_MIN_HALF_SIZE = 32.0f;
// The cone cosine that switches the cone test off.
inline constexpr float BG_EXPOSURE_NO_CONE = -1.0f;
// The trace kind of the server game's locational trace; other kinds use
// the client game's line trace.
inline constexpr int32_t BG_EXPOSURE_TRACE_LOCATIONAL = 1;

// True when a point trace from start to end, passing the two entities,
// reaches the end.
using BgLocationalTraceFn = bool (*)(const float* start, const float* end, uint16_t ignore0, uint16_t ignore1,
                                     int32_t contentsMask);
// The fraction a line trace from start to end, passing the entity, gets to.
using BgLineTraceFn = float (*)(const float* start, const float* end, uint16_t ignore, int32_t contentsMask);

// The server game and the client game install their traces at their start
// (null removes one). A kind without its trace counts no point as clear.
void BG_SetExposureLocationalTrace(BgLocationalTraceFn trace);
void BG_SetExposureLineTrace(BgLineTraceFn trace);
BgLocationalTraceFn BG_GetExposureLocationalTrace();
BgLineTraceFn BG_GetExposureLineTrace();

// The clear sample points over requiredCount (at least 1; the count stops
// at it). 0 when checkRange is set and the source lies at or beyond range
// from targetBase. useCylinder: five points on an upright target of width
// and height standing on targetBase; else up to five on targetBox (centre,
// then half extents), 1 when the source is exactly at its centre. A cone
// (coneDir unit length, or null) drops points outside coneCos unless coneCos
// is BG_EXPOSURE_NO_CONE. doTraces 0 counts every point the cone keeps.
float BG_GetExposureFraction(uint16_t targetEntityNum, const float* targetBase, const float* targetBox,
                             uint16_t sourceEntityNum, const float* source, bool checkRange, float range,
                             float coneCos, const float* coneDir, bool useCylinder, float width, float height,
                             int32_t contentsMask, int32_t requiredCount, int32_t traceKind, int32_t doTraces);

// The share of an explosion's effect that reaches an upright target (width
// and height, standing on targetBase): 1 within minDistance of the source,
// falling linearly to 0 at radius (nothing at or beyond it), times the
// target's exposure to the source with one clear sample point required.
// coneDegrees is the half angle of the explosion's cone around coneDir
// (0 or below, 180 or above, or no direction: all around). A radius not
// above minDistance reaches only inside minDistance.
float BG_GetRadiusEffectFraction(uint16_t targetEntityNum, const float* targetBase, float width, float height,
                                 uint16_t sourceEntityNum, const float* source, const float* coneDir, float radius,
                                 float coneDegrees, float minDistance, int32_t contentsMask, int32_t traceKind);
