// The weld joint locks body B's anchor and frame to body A's. Each half of
// the lock, angular and linear, is rigid (frequency 0) or a spring-damper
// solved as a softened row per axis: with m the axis' diagonal element of
// the rigid inverse, omega = 2 pi f, k = omega^2 m, the softness is
// gamma = 1 / (h (2 m z omega + h k)) and the bias C gamma h k for error C.
// Only rigid halves are corrected in the position pass; a soft half relies
// on its bias.
#include "physics/library/qv_body.h"
#include "physics/library/qv_joint_solver.h"

namespace {

// A frequency above 0 softens its half; anything else (0, a negative value,
// a value that is not a number) makes the half rigid, in prepare and in the
// position pass alike, so no half is ever left without correction.
bool soft(float frequency) { return frequency > 0.0f; }

struct Softness {
  qvVec gamma;
  qvVec biasFactor;  // h k gamma per axis
};

// Per-axis softness of a half whose rigid inverse is m.
Softness softness(const qvMat33& m, float frequency, float dampingRatio, float h) {
  const float omega = QV_TWO_PI * frequency;
  float gamma[3], factor[3];
  for (int i = 0; i < 3; ++i) {
    const float mi = qvVec_Lane(m.row[i], i);
    const float k = omega * omega * mi;
    gamma[i] = qvJoint_InverseMass(h * (2.0f * dampingRatio * omega * mi + h * k));
    factor[i] = gamma[i] * h * k;
  }
  return {qvVec_Set(gamma[0], gamma[1], gamma[2]), qvVec_Set(factor[0], factor[1], factor[2])};
}

qvMat33 plusDiagonal(const qvMat33& k, qvVec d) {
  return {{qvVec_Add(k.row[0], qvVec_Set(qvVec_X(d), 0, 0)), qvVec_Add(k.row[1], qvVec_Set(0, qvVec_Y(d), 0)),
           qvVec_Add(k.row[2], qvVec_Set(0, 0, qvVec_Z(d)))}};
}

}  // namespace

void qvWeldJoint_Prepare(qvWeldJoint* j, const qvBody* a, const qvBody* b, qvJoint* base, const qvSolverData& data) {
  j->localCenterA = a->sweep.localCenter;
  j->localCenterB = b->sweep.localCenter;
  const int32_t ia = base->islandIndexA, ib = base->islandIndexB;
  const qvIslandPosition& pa = data.positions[ia];
  const qvIslandPosition& pb = data.positions[ib];
  const qvMat33& iA = data.inverseInertias[ia];
  const qvMat33& iB = data.inverseInertias[ib];
  const float h = qvVec_X(data.step.dt);

  const qvMat33 angular = qvMat33_Add(iA, iB);
  const qvMat33 rigidAngular = qvMat33_Invert(angular);
  if (soft(j->angularFrequency)) {
    const qvVec e = qvJoint_RotationError(qvQuat_Multiply(pa.q, j->frameA), qvQuat_Multiply(pb.q, j->frameB));
    const Softness s = softness(rigidAngular, j->angularFrequency, j->angularDampingRatio, h);
    j->angularGamma = s.gamma;
    j->angularBias = qvVec_Neg(qvVec_Mul(e, s.biasFactor));
    j->angularMass = qvMat33_Invert(plusDiagonal(angular, s.gamma));
  } else {
    j->angularGamma = j->angularBias = qvVec_Zero();
    j->angularMass = rigidAngular;
  }

  const qvVec rA = qvJoint_Arm(pa.q, j->localAnchorA, j->localCenterA);
  const qvVec rB = qvJoint_Arm(pb.q, j->localAnchorB, j->localCenterB);
  j->armRowsA = qvJoint_ArmRows(rA);
  j->armRowsB = qvJoint_ArmRows(rB);
  const qvMat33 k3 = qvJoint_PointMatrix(base->inverseMassA, base->inverseMassB, j->armRowsA, iA, j->armRowsB, iB);
  const qvMat33 rigidLinear = qvMat33_Invert(k3);
  if (soft(j->linearFrequency)) {
    const qvVec c = qvVec_ClearW(qvVec_Sub(qvVec_Add(pb.c, rB), qvVec_Add(pa.c, rA)));
    const Softness s = softness(rigidLinear, j->linearFrequency, j->linearDampingRatio, h);
    j->linearGamma = s.gamma;
    j->linearBias = qvVec_Mul(c, s.biasFactor);
    j->linearMass = qvMat33_Invert(plusDiagonal(k3, s.gamma));
  } else {
    j->linearGamma = j->linearBias = qvVec_Zero();
    j->linearMass = rigidLinear;
  }

  if (!data.step.warmStarting) {
    j->angularImpulse = j->linearImpulse = qvVec_Zero();
    return;
  }
  j->angularImpulse = qvVec_Mul(j->angularImpulse, data.step.dtRatio);
  j->linearImpulse = qvVec_Mul(j->linearImpulse, data.step.dtRatio);
  const qvVec L = j->angularImpulse, P = j->linearImpulse;
  qvIslandVelocity& va = data.velocities[ia];
  qvIslandVelocity& vb = data.velocities[ib];
  va.v = qvVec_Sub(va.v, qvVec_Scale(P, base->inverseMassA));
  va.w = qvVec_Sub(va.w, qvMat33_MulVec(iA, qvVec_Add(L, qvVec_Cross(rA, P))));
  vb.v = qvVec_Add(vb.v, qvVec_Scale(P, base->inverseMassB));
  vb.w = qvVec_Add(vb.w, qvMat33_MulVec(iB, qvVec_Add(L, qvVec_Cross(rB, P))));
}

void qvWeldJoint_SolveVelocity(qvWeldJoint* j, const qvSolverData& data, qvJoint* base) {
  qvIslandVelocity& va = data.velocities[base->islandIndexA];
  qvIslandVelocity& vb = data.velocities[base->islandIndexB];
  const qvMat33& iA = data.inverseInertias[base->islandIndexA];
  const qvMat33& iB = data.inverseInertias[base->islandIndexB];

  const qvVec angularRhs =
      qvVec_Add(qvVec_Add(qvVec_Sub(vb.w, va.w), j->angularBias), qvVec_Mul(j->angularGamma, j->angularImpulse));
  const qvVec L = qvVec_Neg(qvMat33_MulVec(j->angularMass, angularRhs));
  j->angularImpulse = qvVec_Add(j->angularImpulse, L);
  va.w = qvVec_Sub(va.w, qvMat33_MulVec(iA, L));
  vb.w = qvVec_Add(vb.w, qvMat33_MulVec(iB, L));

  const qvVec cdot = qvVec_Sub(qvVec_Add(vb.v, qvMat33_MulTransposeVec(j->armRowsB, vb.w)),
                               qvVec_Add(va.v, qvMat33_MulTransposeVec(j->armRowsA, va.w)));
  const qvVec linearRhs = qvVec_Add(qvVec_Add(cdot, j->linearBias), qvVec_Mul(j->linearGamma, j->linearImpulse));
  const qvVec P = qvVec_Neg(qvMat33_MulVec(j->linearMass, linearRhs));
  j->linearImpulse = qvVec_Add(j->linearImpulse, P);
  va.v = qvVec_Sub(va.v, qvVec_Scale(P, base->inverseMassA));
  va.w = qvVec_Sub(va.w, qvMat33_MulVec(iA, qvMat33_MulVec(j->armRowsA, P)));
  vb.v = qvVec_Add(vb.v, qvVec_Scale(P, base->inverseMassB));
  vb.w = qvVec_Add(vb.w, qvMat33_MulVec(iB, qvMat33_MulVec(j->armRowsB, P)));
}

void qvWeldJoint_SolvePosition(qvWeldJoint* j, const qvSolverData& data, qvJoint* base) {
  qvIslandPosition& pa = data.positions[base->islandIndexA];
  qvIslandPosition& pb = data.positions[base->islandIndexB];
  if (!soft(j->angularFrequency)) {
    const qvMat33 iA = qvJoint_WorldInverseInertia(pa.q, base->localInverseInertiaA);
    const qvMat33 iB = qvJoint_WorldInverseInertia(pb.q, base->localInverseInertiaB);
    const qvVec e = qvJoint_RotationError(qvQuat_Multiply(pa.q, j->frameA), qvQuat_Multiply(pb.q, j->frameB));
    const qvVec L = qvMat33_Solve(qvMat33_Add(iA, iB), e);
    pa.q = qvJoint_Turn(pa.q, qvVec_Neg(qvMat33_MulVec(iA, L)));
    pb.q = qvJoint_Turn(pb.q, qvMat33_MulVec(iB, L));
  }
  if (!soft(j->linearFrequency))
    qvJoint_SolvePointPosition(pa, pb, j->localAnchorA, j->localCenterA, j->localAnchorB, j->localCenterB, base);
}
