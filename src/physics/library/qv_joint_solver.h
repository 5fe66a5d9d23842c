// The joint solver framework: what the island solve calls on every joint of
// an island. Each kind has a prepare that runs once per step (geometry and
// effective masses from the positions at the start of the step, then the
// warm-start impulses), a velocity pass per velocity iteration and a
// position pass per position iteration; the three dispatchers below find a
// joint's kind record and call its kind's operation from a table. Joints are
// solved one at a time in the island's joint order and write the island's
// velocity and position entries of their two bodies directly.
#pragma once

#include <cstdint>

#include "physics/library/qv_joint.h"
#include "physics/library/qv_time_step.h"

// Joint position constants: slops, largest limit corrections per pass and
// the correction factor of limit rows.
inline constexpr float QV_JOINT_LINEAR_SLOP = 0.19685039f;
inline constexpr float QV_JOINT_ANGULAR_SLOP = 0.03490659f;
inline constexpr float QV_JOINT_MAX_LINEAR_CORRECTION = 0.25f;
inline constexpr float QV_JOINT_MAX_ANGULAR_CORRECTION = 0.5235988f;
inline constexpr float QV_JOINT_LIMIT_FACTOR = 0.2f;
// The step factor of a motor driving to its target.
inline constexpr float QV_JOINT_MOTOR_FACTOR = 0.2f;

// A kind's three solver operations; any may be null (the mouse joint has no
// position pass). record is the kind's own record.
struct qvJointKindOps {
  void (*prepare)(void* record, const qvBody* bodyA, const qvBody* bodyB, qvJoint* joint, const qvSolverData& data);
  void (*solveVelocity)(void* record, const qvSolverData& data, qvJoint* joint);
  void (*solvePosition)(void* record, const qvSolverData& data, qvJoint* joint);
};

// Copies both bodies' inverse masses and local inverse inertias into the
// joint, then runs the kind's prepare. kindPools are the world's seven
// joint-kind pools in kind order. A kind outside 1 to 7 does nothing.
void qvJoint_Prepare(qvJoint* joint, qvIndexPool* kindPools, const qvBody* bodyA, const qvBody* bodyB,
                     const qvSolverData& data);
void qvJoint_SolveVelocity(qvJoint* joint, qvIndexPool* kindPools, const qvSolverData& data);
void qvJoint_SolvePosition(qvJoint* joint, qvIndexPool* kindPools, const qvSolverData& data);

// ---- helpers the kinds share ------------------------------------------------

// 1/k by the refined estimate, 0 unless |k| > QV_TINY.
float qvJoint_InverseMass(float k);
// R(q) I^-1 R(q)^T of a local inverse inertia at orientation q.
qvMat33 qvJoint_WorldInverseInertia(qvVec q, const qvMat33& localInverse);
// normalise(q + 0.5 (theta, 0) q), by the refined reciprocal square root.
qvVec qvJoint_Turn(qvVec q, qvVec theta);

// ---- distance joint ------------------------------------------------------------

void qvDistanceJoint_Prepare(qvDistanceJoint* joint, const qvBody* bodyA, const qvBody* bodyB, qvJoint* base,
                             const qvSolverData& data);
void qvDistanceJoint_SolveVelocity(qvDistanceJoint* joint, const qvSolverData& data, qvJoint* base);
void qvDistanceJoint_SolvePosition(qvDistanceJoint* joint, const qvSolverData& data, qvJoint* base);
