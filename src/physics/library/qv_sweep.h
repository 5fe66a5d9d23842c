// Sweeps and separating functions. A sweep is the motion of a body over
// what remains of a step: its centre of mass moves on a straight line and its
// orientation blends linearly (then normalised) from the pose at fraction
// alpha0 to the pose at the end of the step. A separating function measures,
// as a scalar function of time, how far apart two moving convex point sets
// are along one direction that a distance result picked: a point axis, a face
// normal of either shape or the cross product of an edge of each. The time of
// impact root-finds on it.
#pragma once

#include <cstdint>

#include "physics/library/qv_distance.h"

struct qvSweep {
  qvVec c;            // centre of mass at the end of the step (world)
  qvVec q;            // orientation at the end of the step
  qvVec localCenter;  // centre of mass in the body frame
  qvVec c0;           // centre at alpha0
  qvVec q0;           // orientation at alpha0
  qvVec alpha0;       // splatted fraction of the step at which c0 and q0 hold
};

// The pose at fraction beta of the sweep: orientation normalise(q0 + (q' -
// q0) beta), q' being q or -q whichever lies on q0's side; position the
// blended centre minus the rotated local centre.
qvTransform qvSweep_GetTransform(const qvSweep& sweep, float beta);
// Moves the sweep's start forward to fraction alpha of the step. Nothing
// changes when alpha is not beyond alpha0 or alpha0 is within epsilon of 1.
void qvSweep_Advance(qvSweep* sweep, float alpha);

enum qvSeparationType : uint32_t {
  QV_SEPARATION_POINTS = 0,
  QV_SEPARATION_FACE_OF_A = 1,
  QV_SEPARATION_FACE_OF_B = 2,
  QV_SEPARATION_EDGE_PAIR = 3,
};

struct qvSeparationFunction {
  const qvDistanceProxy* proxyA;
  const qvDistanceProxy* proxyB;
  qvSweep sweepA;
  qvSweep sweepB;
  uint32_t type;     // qvSeparationType
  qvVec localPoint;  // face types: a point of the face in its shape's frame
  // Points: the world axis. Faces: the normal in the face's shape frame. Edge
  // pair: the world direction the edges' cross product must point along.
  qvVec axis;
  qvVec edgeA;  // edge pair: edge directions in A's and B's frames
  qvVec edgeB;
};

// Builds the function from a distance result computed at fraction t1 (its
// witness points, normal and simplex cache). A three-point simplex with two
// distinct vertices on each side gives an edge pair only when allowEdges is
// set. A cache of no or four points leaves the function as it was.
void qvSeparationFunction_Initialize(qvSeparationFunction* function, const qvDistanceOutput& distance,
                                     const qvDistanceProxy* proxyA, const qvSweep& sweepA,
                                     const qvDistanceProxy* proxyB, const qvSweep& sweepB, bool allowEdges,
                                     float t1);
// The smallest separation along the function's direction at fraction t and
// the vertex indices that give it (-1 for the face side). False, with
// separation 0 and both indices -1, when an edge pair has turned parallel or
// against its reference direction.
bool qvSeparationFunction_FindMinSeparation(const qvSeparationFunction* function, float* separation,
                                            int32_t* indexA, int32_t* indexB, float t);
// The separation of the given vertices at fraction t; false as above.
bool qvSeparationFunction_Evaluate(const qvSeparationFunction* function, float* separation, int32_t indexA,
                                   int32_t indexB, float t);
