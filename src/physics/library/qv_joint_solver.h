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
#include "physics/library/qv_math.h"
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
// Limits closer than these count as equal: the joint is held at the one
// value (twice the linear slop; 4 degrees).
inline constexpr float QV_JOINT_EQUAL_TRANSLATIONS = 2.0f * QV_JOINT_LINEAR_SLOP;
inline constexpr float QV_JOINT_EQUAL_ANGLES = 0.06981318f;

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
// v (x, y, z; w cleared) scaled to unit length by the refined reciprocal
// square root of its squared length; the caller has ruled out zero.
qvVec qvJoint_Normalize(qvVec v);
// The anchor arm R(q)(anchor - centre).
qvVec qvJoint_Arm(qvVec q, qvVec anchor, qvVec center);
inline qvVec qvQuat_Conjugate(qvVec q) { return qvVec_Mul(q, qvVec_Set(-1.0f, -1.0f, -1.0f, 1.0f)); }

// The cross-product rows of an arm r (row i = e_i x r): qvMat33_MulVec of
// the rows and an impulse P gives r x P, qvMat33_MulTransposeVec of the rows
// and an angular velocity w gives w x r.
qvMat33 qvJoint_ArmRows(qvVec r);
// The point matrix K3 P = (mA + mB) P + (IA (rA x P)) x rA + (IB (rB x P)) x rB
// from the two bodies' arm rows and world inverse inertias.
qvMat33 qvJoint_PointMatrix(float mA, float mB, const qvMat33& armRowsA, const qvMat33& iA, const qvMat33& armRowsB,
                            const qvMat33& iB);
// The point lock's position block: the anchors' separation is removed by
// one solve of K3 at the current positions, which moves the centres and
// turns the orientations. Returns the K3 it solved with.
qvMat33 qvJoint_SolvePointPosition(qvIslandPosition& pa, qvIslandPosition& pb, qvVec localAnchorA, qvVec localCenterA,
                                   qvVec localAnchorB, qvVec localCenterB, const qvJoint* joint);

// Angles about a frame axis: a wraps into [-pi, pi] by one turn either way.
float qvJoint_WrapAngle(float a);
// 2 atan2(z, w) of a relative rotation, wrapped.
float qvJoint_AxisAngle(qvVec qRel);
// The rotation that takes frame A onto frame B, conj(frameA) frameB.
inline qvVec qvJoint_RelativeRotation(qvVec frameA, qvVec frameB) {
  return qvQuat_Multiply(qvQuat_Conjugate(frameA), frameB);
}
// The rotation lock's error in world axes: R(frame A) applied to the vector
// part of 2 conj(qRel) ((0, 0, 0, 1) - qRel), qRel taken with w >= 0; for a
// small turn of B by angle a about n it is about -a n.
qvVec qvJoint_RotationError(qvVec frameA, qvVec frameB);

// The limit-state move of a prepare for the current value c (a translation
// or a wrapped angle); equalBelow is the spread under which the limits count
// as equal. Clears or keeps the accumulated impulse as the state requires.
void qvJoint_UpdateLimitState(uint32_t* state, float* impulse, float c, float lower, float upper, float equalBelow);
// The accumulated limit impulse after adding lambda in a state above 1:
// free when equal, kept >= 0 at the lower limit and <= 0 at the upper one.
float qvJoint_AccumulateLimit(uint32_t state, float impulse, float lambda);
// The position error of a limit for the current value c, or false when
// there is none to correct (also for state 0).
bool qvJoint_LimitError(uint32_t state, float c, float lower, float upper, float slop, float maxCorrection,
                        float* error);
// The motor's goal speed for a current value c; mode 0 and unknown modes
// give 0 and clear the accumulated motor impulse.
float qvJoint_MotorGoal(uint32_t mode, float target, float current, float speed, float inverseDt, float* impulse);

// ---- the kinds' per-step operations ------------------------------------------
// Prepare: geometry and effective masses from the positions at the start of
// the step, then the warm-start impulses. The velocity pass runs once per
// velocity iteration, the position pass once per position iteration.

void qvDistanceJoint_Prepare(qvDistanceJoint* joint, const qvBody* bodyA, const qvBody* bodyB, qvJoint* base,
                             const qvSolverData& data);
void qvDistanceJoint_SolveVelocity(qvDistanceJoint* joint, const qvSolverData& data, qvJoint* base);
void qvDistanceJoint_SolvePosition(qvDistanceJoint* joint, const qvSolverData& data, qvJoint* base);

// Reads only body B; has no position pass.
void qvMouseJoint_Prepare(qvMouseJoint* joint, const qvBody* bodyB, qvJoint* base, const qvSolverData& data);
void qvMouseJoint_SolveVelocity(qvMouseJoint* joint, const qvSolverData& data, qvJoint* base);

void qvPlaneJoint_Prepare(qvPlaneJoint* joint, const qvBody* bodyA, const qvBody* bodyB, qvJoint* base,
                          const qvSolverData& data);
void qvPlaneJoint_SolveVelocity(qvPlaneJoint* joint, const qvSolverData& data, qvJoint* base);
void qvPlaneJoint_SolvePosition(qvPlaneJoint* joint, const qvSolverData& data, qvJoint* base);

void qvRevoluteJoint_Prepare(qvRevoluteJoint* joint, const qvBody* bodyA, const qvBody* bodyB, qvJoint* base,
                             const qvSolverData& data);
void qvRevoluteJoint_SolveVelocity(qvRevoluteJoint* joint, const qvSolverData& data, qvJoint* base);
void qvRevoluteJoint_SolvePosition(qvRevoluteJoint* joint, const qvSolverData& data, qvJoint* base);

void qvShoulderJoint_Prepare(qvShoulderJoint* joint, const qvBody* bodyA, const qvBody* bodyB, qvJoint* base,
                             const qvSolverData& data);
void qvShoulderJoint_SolveVelocity(qvShoulderJoint* joint, const qvSolverData& data, qvJoint* base);
void qvShoulderJoint_SolvePosition(qvShoulderJoint* joint, const qvSolverData& data, qvJoint* base);

void qvSphericalJoint_Prepare(qvSphericalJoint* joint, const qvBody* bodyA, const qvBody* bodyB, qvJoint* base,
                              const qvSolverData& data);
void qvSphericalJoint_SolveVelocity(qvSphericalJoint* joint, const qvSolverData& data, qvJoint* base);
void qvSphericalJoint_SolvePosition(qvSphericalJoint* joint, const qvSolverData& data, qvJoint* base);

void qvWeldJoint_Prepare(qvWeldJoint* joint, const qvBody* bodyA, const qvBody* bodyB, qvJoint* base,
                         const qvSolverData& data);
void qvWeldJoint_SolveVelocity(qvWeldJoint* joint, const qvSolverData& data, qvJoint* base);
void qvWeldJoint_SolvePosition(qvWeldJoint* joint, const qvSolverData& data, qvJoint* base);
