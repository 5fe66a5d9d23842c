// The distance joint: two anchor points held at a fixed distance by one
// unclamped row.
#include "physics/library/qv_body.h"
#include "physics/library/qv_joint_solver.h"
#include "physics/library/qv_math.h"

namespace {

// The square of the slop below which the anchors have no direction.
constexpr float SLOP_SQUARED = 0.038750075f;

}  // namespace

// Holds two body anchors at a set distance with one two-sided row, solved in separate velocity and
// position passes. Prepare has to run before the velocity pass, which reads the cached axis,
// levers and mass without refreshing them. The accumulated impulse stays in the joint from step to
// step, so Prepare can start from the last result. The position pass rebuilds arms, axis and
// inertias from the current poses, because corrections move the bodies.
void qvDistanceJoint_Prepare(qvDistanceJoint* j, const qvBody* a, const qvBody* b, qvJoint* base,
                             const qvSolverData& data) {
  j->localCenterA = a->sweep.localCenter;
  j->localCenterB = b->sweep.localCenter;
  const int32_t ia = base->islandIndexA, ib = base->islandIndexB;
  const qvIslandPosition& pa = data.positions[ia];
  const qvIslandPosition& pb = data.positions[ib];
  const qvVec rA = qvJoint_Arm(pa.q, j->localAnchorA, j->localCenterA);
  const qvVec rB = qvJoint_Arm(pb.q, j->localAnchorB, j->localCenterB);
  const qvVec d = qvVec_Sub(qvVec_Add(pb.c, rB), qvVec_Add(pa.c, rA));
  const float mA = base->inverseMassA, mB = base->inverseMassB;
  if (qvVec_LengthSq3f(d) > SLOP_SQUARED) {
    j->axis = qvJoint_Normalize(d);
    j->leverA = qvVec_Cross(rA, j->axis);
    j->leverB = qvVec_Cross(rB, j->axis);
    j->inertiaLeverA = qvMat33_MulVec(data.inverseInertias[ia], j->leverA);
    j->inertiaLeverB = qvMat33_MulVec(data.inverseInertias[ib], j->leverB);
    const float k =
        mA + mB + qvVec_Dot3f(j->leverA, j->inertiaLeverA) + qvVec_Dot3f(j->leverB, j->inertiaLeverB);
    j->mass = qvVec_Splat(qvJoint_InverseMass(k));
  } else {
    // Nearly coincident anchors give no usable axis. With axis, levers and mass at zero, the warm
    // start below and the velocity solve add nothing to either body.
    j->axis = j->leverA = j->leverB = j->inertiaLeverA = j->inertiaLeverB = qvVec_Zero();
    j->mass = qvVec_Zero();
  }
  if (!data.step.warmStarting) {
    j->impulse = qvVec_Zero();
    return;
  }
  // The stored impulse was built up over the previous step, so it is rescaled: with a dtRatio of
  // 0.5, an impulse of 4 restarts as 2. B receives +P and A receives -P.
  j->impulse = qvVec_Mul(j->impulse, data.step.dtRatio);
  const float impulse = qvVec_X(j->impulse);
  const qvVec P = qvVec_Scale(j->axis, impulse);
  qvIslandVelocity& va = data.velocities[ia];
  qvIslandVelocity& vb = data.velocities[ib];
  va.v = qvVec_Sub(va.v, qvVec_Scale(P, mA));
  va.w = qvVec_Sub(va.w, qvVec_Scale(j->inertiaLeverA, impulse));
  vb.v = qvVec_Add(vb.v, qvVec_Scale(P, mB));
  vb.w = qvVec_Add(vb.w, qvVec_Scale(j->inertiaLeverB, impulse));
}

// Cancels the relative speed of the anchors along the cached axis. With a mass of 0.5 and anchors
// parting at 2, lambda is -1, which pulls them together. The sum has no clamp, so the joint can
// both push and pull.
void qvDistanceJoint_SolveVelocity(qvDistanceJoint* j, const qvSolverData& data, qvJoint* base) {
  qvIslandVelocity& va = data.velocities[base->islandIndexA];
  qvIslandVelocity& vb = data.velocities[base->islandIndexB];
  const float cdot = qvVec_Dot3f(j->axis, qvVec_Sub(vb.v, va.v)) + qvVec_Dot3f(j->leverB, vb.w) -
                     qvVec_Dot3f(j->leverA, va.w);
  const float lambda = -qvVec_X(j->mass) * cdot;
  j->impulse = qvVec_Add(j->impulse, qvVec_Splat(lambda));
  va.v = qvVec_Sub(va.v, qvVec_Scale(j->axis, base->inverseMassA * lambda));
  va.w = qvVec_Sub(va.w, qvVec_Scale(j->inertiaLeverA, lambda));
  vb.v = qvVec_Add(vb.v, qvVec_Scale(j->axis, base->inverseMassB * lambda));
  vb.w = qvVec_Add(vb.w, qvVec_Scale(j->inertiaLeverB, lambda));
}

void qvDistanceJoint_SolvePosition(qvDistanceJoint* j, const qvSolverData& data, qvJoint* base) {
  qvIslandPosition& pa = data.positions[base->islandIndexA];
  qvIslandPosition& pb = data.positions[base->islandIndexB];
  const qvVec rA = qvJoint_Arm(pa.q, j->localAnchorA, j->localCenterA);
  const qvVec rB = qvJoint_Arm(pb.q, j->localAnchorB, j->localCenterB);
  const qvVec d = qvVec_Sub(qvVec_Add(pb.c, rB), qvVec_Add(pa.c, rA));
  const float length = qvVec_X(qvVec_Length3(d));
  if (length < QV_JOINT_LINEAR_SLOP) return;
  const qvVec axis = qvJoint_Normalize(d);
  const qvVec leverA = qvVec_Cross(rA, axis), leverB = qvVec_Cross(rB, axis);
  const qvMat33 iA = qvJoint_WorldInverseInertia(pa.q, base->localInverseInertiaA);
  const qvMat33 iB = qvJoint_WorldInverseInertia(pb.q, base->localInverseInertiaB);
  const qvVec iLeverA = qvMat33_MulVec(iA, leverA), iLeverB = qvMat33_MulVec(iB, leverB);
  const float mA = base->inverseMassA, mB = base->inverseMassB;
  const float k = mA + mB + qvVec_Dot3f(leverA, iLeverA) + qvVec_Dot3f(leverB, iLeverB);
  j->mass = qvVec_Splat(qvJoint_InverseMass(k));
  // The whole length error is corrected at once. With unit masses and no lever terms, k is 2 and
  // the mass 0.5; a length of 3 against a target of 2 gives -0.5, so each centre moves 0.5 towards
  // the other.
  const float impulse = -qvVec_X(j->mass) * (length - qvVec_X(j->length));
  const qvVec P = qvVec_Scale(axis, impulse);
  pa.c = qvVec_Sub(pa.c, qvVec_Scale(P, mA));
  pa.q = qvJoint_Turn(pa.q, qvVec_Scale(iLeverA, -impulse));
  pb.c = qvVec_Add(pb.c, qvVec_Scale(P, mB));
  pb.q = qvJoint_Turn(pb.q, qvVec_Scale(iLeverB, impulse));
}
