// What every solver of one step reads: the time step record built at the
// start of a world step, and the per-island solver data through which joints
// and contacts reach the island's compact body arrays.
#pragma once

#include <cstdint>

#include "physics/library/qv_vector.h"

struct qvBody;
struct qvContact;

struct qvTimeStep {
  qvVec dt;          // seconds, all lanes
  qvVec inverseDt;   // 1 / dt, or 0 unless |dt| > QV_TINY
  qvVec dtRatio;     // dt times the previous positive step's inverse dt
  int32_t velocityIterations;
  int32_t positionIterations;
  uint8_t warmStarting;
  uint8_t sleepingAllowed;
  uint8_t clearForces;  // the island solve zeroes force and torque after integrating them
};

// Builds the record: the inverse is the refined reciprocal estimate.
qvTimeStep qvTimeStep_Make(float dt, qvVec previousInverseDt, int32_t velocityIterations, int32_t positionIterations,
                           uint8_t warmStarting, uint8_t sleepingAllowed, uint8_t clearForces);

// Per island body, indexed by its island index.
struct qvIslandPosition {
  qvVec c;  // world centre of mass
  qvVec q;  // orientation
};
struct qvIslandVelocity {
  qvVec v;
  qvVec w;
};

struct qvSolverData {
  qvTimeStep step;
  qvIslandPosition* positions;
  qvIslandVelocity* velocities;
  qvMat33* inverseInertias;  // world inverse inertia at the start of the step
  qvBody* bodies;            // the world's body records
  qvContact* contacts;       // the world's contact records; the contact solver's only
};
