// Builders of convex hull data at run time: boxes, sixteen-sided cylinders
// and prisms extruded from convex outlines, with the mass properties that
// polytopes read when they are set from the data. The arrays come from the
// library heap (16-byte aligned, so polytopes may share them) and belong to
// the data record until qvPolytopeData_Clear.
#pragma once

#include <cstdint>

#include "physics/library/qv_polytope.h"

// Smallest half extent of a built box (4 x 0.5 cm).
inline constexpr float QV_BOX_MIN_HALF_EXTENT = 4.0f * QV_CM_HALF;
inline constexpr int32_t QV_CYLINDER_SIDES = 16;
// A prism has 6 half-edges per side and half-edge indices are 8 bits wide.
inline constexpr int32_t QV_PRISM_MAX_POINTS = QV_POLYTOPE_MAX_HALF_EDGES / 6;

// Every pointer, count and value zero; tag -1, sub-tag 0.
void qvPolytopeData_Init(qvPolytopeData* data);
// Returns the arrays to the heap, then resets as qvPolytopeData_Init.
void qvPolytopeData_Clear(qvPolytopeData* data);
void qvPolytopeData_Destroy(qvPolytopeData* data);

// A box of half extents (each raised to at least QV_BOX_MIN_HALF_EXTENT)
// placed by xf.
void qvPolytopeData_SetBox(qvPolytopeData* data, const qvTransform& xf, qvVec halfExtents);
void qvPolytopeData_SetBoxIdentity(qvPolytopeData* data, qvVec halfExtents);
// A sixteen-sided prism of the given radius standing on a, reaching b.
void qvPolytopeData_SetCylinder(qvPolytopeData* data, qvVec a, qvVec b, float radius);
// The outline (counter-clockwise seen from the tip of the unit direction)
// extruded along direction by length. Fewer than three points, more than
// QV_PRISM_MAX_POINTS, or a zero length leave the data empty.
void qvPolytopeData_SetPrism(qvPolytopeData* data, const qvVec* points, uint8_t pointCount, qvVec direction,
                             float length);
// Volume, area, centroid and unit-density inertia from the faces; false when
// the volume is not positive (the values are written all the same).
bool qvPolytopeData_ComputeMassProperties(qvPolytopeData* data);
