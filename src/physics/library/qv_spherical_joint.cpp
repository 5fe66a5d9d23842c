// The spherical joint, a ball joint: the anchors coincide and rotation is
// free, except for an optional friction torque that resists the bodies'
// relative turning with an impulse capped at h times that torque. Only the
// anchors' separation is corrected in the position pass.
#include "physics/library/qv_body.h"
#include "physics/library/qv_joint_solver.h"

namespace {

// A point impulse P and an angular impulse F.
void apply(const qvJoint* base, const qvSolverData& data, const qvSphericalJoint* j, qvVec P, qvVec F) {
  // References into the shared velocity array: what is written here is what the next joint or pass
  // reads.
  qvIslandVelocity& va = data.velocities[base->islandIndexA];
  qvIslandVelocity& vb = data.velocities[base->islandIndexB];
  va.v = qvVec_Sub(va.v, qvVec_Scale(P, base->inverseMassA));
  vb.v = qvVec_Add(vb.v, qvVec_Scale(P, base->inverseMassB));
  // The arm rows turn the point impulse into its angular part about each centre of mass, while F
  // is angular already. A receives the negative of what B receives, which keeps the pair's total
  // momentum unchanged.
  const qvVec turnA = qvVec_Add(qvMat33_MulVec(j->armRowsA, P), F);
  const qvVec turnB = qvVec_Add(qvMat33_MulVec(j->armRowsB, P), F);
  va.w = qvVec_Sub(va.w, qvMat33_MulVec(data.inverseInertias[base->islandIndexA], turnA));
  vb.w = qvVec_Add(vb.w, qvMat33_MulVec(data.inverseInertias[base->islandIndexB], turnB));
}

}  // namespace

// Must run before the velocity and position passes, which read the local centres, arm rows and
// masses stored here.
void qvSphericalJoint_Prepare(qvSphericalJoint* j, const qvBody* a, const qvBody* b, qvJoint* base,
                              const qvSolverData& data) {
  j->localCenterA = a->sweep.localCenter;
  j->localCenterB = b->sweep.localCenter;
  const int32_t ia = base->islandIndexA, ib = base->islandIndexB;
  const qvMat33& iA = data.inverseInertias[ia];
  const qvMat33& iB = data.inverseInertias[ib];
  // The arms use the orientations held at this moment and stay fixed through the velocity passes.
  j->armRowsA = qvJoint_ArmRows(qvJoint_Arm(data.positions[ia].q, j->localAnchorA, j->localCenterA));
  j->armRowsB = qvJoint_ArmRows(qvJoint_Arm(data.positions[ib].q, j->localAnchorB, j->localCenterB));
  j->pointMass =
      qvMat33_Invert(qvJoint_PointMatrix(base->inverseMassA, base->inverseMassB, j->armRowsA, iA, j->armRowsB, iB));
  // Without friction the old impulse is dropped, or the warm start below would still apply it.
  // frictionMass may then be stale, but the velocity pass reads it only under this same test.
  if (j->maxMotorTorque > 0.0f)
    j->frictionMass = qvMat33_Invert(qvMat33_Add(iA, iB));
  else
    j->frictionImpulse = qvVec_Zero();

  if (!data.step.warmStarting) {
    j->pointImpulse = j->frictionImpulse = qvVec_Zero();
    return;
  }
  // An impulse is force times time, so the stored ones are rescaled when the step length changes.
  // The scaled values remain the running totals that later passes add to.
  j->pointImpulse = qvVec_Mul(j->pointImpulse, data.step.dtRatio);
  j->frictionImpulse = qvVec_Mul(j->frictionImpulse, data.step.dtRatio);
  apply(base, data, j, j->pointImpulse, j->frictionImpulse);
}

void qvSphericalJoint_SolveVelocity(qvSphericalJoint* j, const qvSolverData& data, qvJoint* base) {
  qvIslandVelocity& va = data.velocities[base->islandIndexA];
  qvIslandVelocity& vb = data.velocities[base->islandIndexB];
  // Velocity of B's anchor minus that of A's, spin included; the joint wants it to be zero.
  const qvVec cdot = qvVec_Sub(qvVec_Add(vb.v, qvMat33_MulTransposeVec(j->armRowsB, vb.w)),
                               qvVec_Add(va.v, qvMat33_MulTransposeVec(j->armRowsA, va.w)));
  const qvVec P = qvMat33_MulVec(j->pointMass, qvVec_Neg(cdot));
  j->pointImpulse = qvVec_Add(j->pointImpulse, P);
  // This changes va and vb through the array, so the friction below sees the corrected spins.
  apply(base, data, j, P, qvVec_Zero());

  if (j->maxMotorTorque > 0.0f) {
    qvVec F = qvVec_Add(j->frictionImpulse, qvMat33_MulVec(j->frictionMass, qvVec_Sub(va.w, vb.w)));
    // The cap holds for the step's total, not for one pass. With a limit of 2, a total of 1.5 and
    // a further 1 asked for in the same direction, F is cut from 2.5 to 2 and only 0.5 is applied.
    const float limit = qvVec_X(data.step.dt) * j->maxMotorTorque;
    const float lengthSq = qvVec_LengthSq3f(F);
    if (lengthSq > limit * limit && lengthSq > QV_TINY)
      F = qvVec_Scale(F, limit * qvVec_X(qvVec_RsqrtNewtonIncrement(qvVec_Splat(lengthSq))));
    F = qvVec_ClearW(F);
    const qvVec change = qvVec_Sub(F, j->frictionImpulse);
    va.w = qvVec_Sub(va.w, qvMat33_MulVec(data.inverseInertias[base->islandIndexA], change));
    vb.w = qvVec_Add(vb.w, qvMat33_MulVec(data.inverseInertias[base->islandIndexB], change));
    j->frictionImpulse = F;
  }
}

void qvSphericalJoint_SolvePosition(qvSphericalJoint* j, const qvSolverData& data, qvJoint* base) {
  qvJoint_SolvePointPosition(data.positions[base->islandIndexA], data.positions[base->islandIndexB], j->localAnchorA,
                             j->localCenterA, j->localAnchorB, j->localCenterB, base);
}
