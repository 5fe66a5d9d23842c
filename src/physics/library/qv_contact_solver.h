// The contact solver: sequential impulses over the manifolds of one island's
// touching contacts, interleaved with the joints inside the island solve.
// Friction is a patch per manifold (a two-axis tangent impulse at the
// points' centroid, a twist impulse about the normal and a rolling impulse,
// all bounded by the manifold's summed normal impulse). Manifolds with a
// kinematic first body, or between dynamic bodies whose masses differ by
// more than QV_SOFT_MASS_RATIO, are solved as soft springs and skip the
// position pass. All memory comes from the world's stack allocator.
#pragma once

#include <cstdint>

#include "physics/library/qv_manifold.h"
#include "physics/library/qv_time_step.h"

struct qvWorld;
struct qvStackAllocator;

// Penetration the position pass leaves alone (0.5 cm).
inline constexpr float QV_CONTACT_LINEAR_SLOP = 0.19685039f;
// Approach speed (1 m/s) above which restitution applies.
inline constexpr float QV_RESTITUTION_THRESHOLD = 39.37008f;
inline constexpr float QV_SOFT_FREQUENCY = 20.0f;  // Hz
inline constexpr float QV_SOFT_DAMPING_RATIO = 0.7f;
// Separations below this count as this much in a soft contact's bias.
inline constexpr float QV_SOFT_PENETRATION_LIMIT = -0.25f;
inline constexpr float QV_SOFT_MASS_RATIO = 10.0f;
inline constexpr float QV_TWIST_RADIUS_FACTOR = 0.5f;
// The position pass reports success when no point is deeper than this
// (-1.5 slop).
inline constexpr float QV_CONTACT_SOLVED_SEPARATION = -0.29527558f;

struct alignas(16) qvContactVelocityConstraint {
  qvMat33 inverseInertiaA;
  qvMat33 inverseInertiaB;
  qvMat33 rollingMass;  // inverse of the summed inverse inertias, zero without rolling resistance
  qvVec normal;         // from A towards B
  qvVec tangent1;
  qvVec tangent2;
  qvVec anchor;  // centroid of the points
  qvVec rAxT1, rBxT1;
  qvVec iBrBxT1, iArAxT1;
  qvVec rAxT2, rBxT2;
  qvVec iArAxT2, iBrBxT2;
  qvVec masses;          // inverse mass A, inverse mass B, mass A, mass B
  qvVec patchImpulse;    // tangent 1, tangent 2, twist
  qvVec rollingImpulse;
  qvVec tangentMass;     // inverse of the 2x2 tangent matrix (m11, m12, m22), twist mass
  qvVec frictionLimits;  // friction, twist friction, rolling resistance
  qvManifold* manifold;
  int32_t fixtureA, fixtureB;
  int32_t indexA, indexB;
  int32_t firstPoint;
  int32_t pointCount;
};

struct alignas(16) qvContactVelocityPoint {
  qvVec rAxN;
  qvVec iArAxN;
  qvVec rBxN;
  qvVec iBrBxN;
  qvVec normalTerms;  // effective mass, softness gamma, velocity bias, accumulated impulse
  qvVec reportTerms;  // 1 for a new point, normal velocity and tangential speed at set-up
};

struct alignas(16) qvContactPositionConstraint {
  qvMat33 localInverseInertiaA;
  qvMat33 localInverseInertiaB;
  qvVec normal;
  qvVec masses;
  int32_t indexA, indexB;
  int32_t firstPoint;
  int32_t pointCount;  // 0 for a soft manifold
};

struct alignas(16) qvContactPositionPoint {
  qvVec localPointA;
  qvVec localPointB;
  float separation;  // at set-up
  float mass;        // effective position mass
};

struct qvContactSolver {
  const int32_t* contacts;
  int32_t contactCount;
  qvContactVelocityConstraint* velocityConstraints;
  qvContactPositionConstraint* positionConstraints;
  qvContactVelocityPoint* velocityPoints;
  qvContactPositionPoint* positionPoints;
  int32_t constraintCount;
  int32_t pointCount;
};

// Counts manifolds and points over the contacts and takes the four arrays.
void qvContactSolver_Create(qvContactSolver* solver, const qvWorld* world, const int32_t* contacts, int32_t count,
                            qvStackAllocator* stack);
// Returns the arrays in reverse order and clears the fields.
void qvContactSolver_Destroy(qvContactSolver* solver, qvStackAllocator* stack);
// Builds every constraint from the island's arrays and warm-starts it.
void qvContactSolver_InitVelocityConstraints(qvContactSolver* solver, const qvSolverData& data);
void qvContactSolver_SolveVelocityConstraints(qvContactSolver* solver, const qvSolverData& data);
void qvContactSolver_StoreImpulses(qvContactSolver* solver);
// One position pass with the Baumgarte factor beta (splatted); true when no
// point is deeper than QV_CONTACT_SOLVED_SEPARATION.
bool qvContactSolver_SolvePositionConstraints(qvContactSolver* solver, const qvSolverData& data, qvVec beta);
