// The revolute joint, a hinge: the anchors coincide and body B turns
// relative to body A only about the z axis of A's joint frame, where an
// angle limit and an angular motor act.
//
// Rows: one axial row about the hinge (motor, then limit), two angular rows
// holding the frames' z axes together, three point rows. The angular rows
// are the rates of the relative rotation's x and y components,
// jk = 0.5 R(frame A)(w ek + v x ek) for qRel = (v, w); they are kept as the
// two columns of a 3x3 matrix whose third column is zero, so that J^T p is
// its product with p and J (IA + IB) J^T its tensor transform.
#include "physics/library/qv_body.h"
#include "physics/library/qv_joint_solver.h"

namespace {

struct Frames {
  qvVec frameA;
  qvVec rel;   // conj(frame A) frame B
  qvVec axis;  // z of frame A in world
};

Frames frames(const qvRevoluteJoint* j, qvVec qA, qvVec qB) {
  Frames f;
  f.frameA = qvQuat_Multiply(qA, j->frameA);
  f.rel = qvJoint_RelativeRotation(f.frameA, qvQuat_Multiply(qB, j->frameB));
  f.axis = qvQuat_Rotate(f.frameA, qvVec_Set(0, 0, 1));
  return f;
}

// The angular rows jx, jy as the columns of a matrix (third column zero).
qvMat33 angularRows(const Frames& f) {
  const qvVec v = qvVec_ClearW(f.rel);
  const float w = qvVec_W(f.rel);
  const qvVec ex = qvVec_Set(1, 0, 0), ey = qvVec_Set(0, 1, 0);
  const qvVec jx = qvVec_Scale(qvQuat_Rotate(f.frameA, qvVec_Add(qvVec_Scale(ex, w), qvVec_Cross(v, ex))), 0.5f);
  const qvVec jy = qvVec_Scale(qvQuat_Rotate(f.frameA, qvVec_Add(qvVec_Scale(ey, w), qvVec_Cross(v, ey))), 0.5f);
  return qvMat33_Transpose({{qvVec_ClearW(jx), qvVec_ClearW(jy), qvVec_Zero()}});
}

float axialMassOf(qvVec axis, const qvMat33& iA, const qvMat33& iB) {
  return qvJoint_InverseMass(qvVec_Dot3f(axis, qvMat33_MulVec(qvMat33_Add(iA, iB), axis)));
}

qvMat33 negated(const qvMat33& m) { return {{qvVec_Neg(m.row[0]), qvVec_Neg(m.row[1]), qvVec_Neg(m.row[2])}}; }

void applyAxial(const qvRevoluteJoint* j, qvIslandVelocity& va, qvIslandVelocity& vb, float s) {
  va.w = qvVec_Sub(va.w, qvVec_Scale(j->inertiaAxisA, s));
  vb.w = qvVec_Add(vb.w, qvVec_Scale(j->inertiaAxisB, s));
}

void applyAngular(const qvRevoluteJoint* j, const qvJoint* base, const qvSolverData& data, qvIslandVelocity& va,
                  qvIslandVelocity& vb, qvVec p) {
  const qvVec jp = qvMat33_MulVec(j->angularRows, p);
  va.w = qvVec_Sub(va.w, qvMat33_MulVec(data.inverseInertias[base->islandIndexA], jp));
  vb.w = qvVec_Add(vb.w, qvMat33_MulVec(data.inverseInertias[base->islandIndexB], jp));
}

// The response rows hold -(I times the arm rows): A's turn for P is their
// product with P, B's the negated product.
void applyPoint(const qvRevoluteJoint* j, const qvJoint* base, qvIslandVelocity& va, qvIslandVelocity& vb, qvVec P) {
  va.v = qvVec_Sub(va.v, qvVec_Scale(P, base->inverseMassA));
  va.w = qvVec_Add(va.w, qvMat33_MulVec(j->responseRowsA, P));
  vb.v = qvVec_Add(vb.v, qvVec_Scale(P, base->inverseMassB));
  vb.w = qvVec_Sub(vb.w, qvMat33_MulVec(j->responseRowsB, P));
}

}  // namespace

void qvRevoluteJoint_Prepare(qvRevoluteJoint* j, const qvBody* a, const qvBody* b, qvJoint* base,
                             const qvSolverData& data) {
  j->localCenterA = a->sweep.localCenter;
  j->localCenterB = b->sweep.localCenter;
  const int32_t ia = base->islandIndexA, ib = base->islandIndexB;
  const qvIslandPosition& pa = data.positions[ia];
  const qvIslandPosition& pb = data.positions[ib];
  const qvMat33& iA = data.inverseInertias[ia];
  const qvMat33& iB = data.inverseInertias[ib];
  const float mA = base->inverseMassA, mB = base->inverseMassB;

  const Frames f = frames(j, pa.q, pb.q);
  j->hingeAxis = f.axis;
  j->inertiaAxisA = qvMat33_MulVec(iA, f.axis);
  j->inertiaAxisB = qvMat33_MulVec(iB, f.axis);
  j->axialMass = axialMassOf(f.axis, iA, iB);

  j->angularRows = angularRows(f);
  j->angularMass = qvMat22_InvertSymmetric(qvMat33_TransformTensor(j->angularRows, qvMat33_Add(iA, iB)));

  j->armRowsA = qvJoint_ArmRows(qvJoint_Arm(pa.q, j->localAnchorA, j->localCenterA));
  j->armRowsB = qvJoint_ArmRows(qvJoint_Arm(pb.q, j->localAnchorB, j->localCenterB));
  j->responseRowsA = negated(qvMat33_Multiply(iA, j->armRowsA));
  j->responseRowsB = negated(qvMat33_Multiply(iB, j->armRowsB));
  j->pointMass = qvMat33_Invert(qvJoint_PointMatrix(mA, mB, j->armRowsA, iA, j->armRowsB, iB));

  const float angle = qvJoint_AxisAngle(f.rel);
  qvJoint_UpdateLimitState(&j->limitState, &j->limitImpulse, angle, j->lowerAngle, j->upperAngle,
                           QV_JOINT_EQUAL_ANGLES);
  j->motorGoalSpeed = qvJoint_MotorGoal(j->motorMode, j->motorTarget, angle, j->motorSpeed,
                                        qvVec_X(data.step.inverseDt), &j->motorImpulse);

  if (!data.step.warmStarting) {
    j->angularImpulse = j->pointImpulse = qvVec_Zero();
    j->motorImpulse = j->limitImpulse = 0.0f;
    return;
  }
  const float ratio = qvVec_X(data.step.dtRatio);
  j->angularImpulse = qvVec_Mul(j->angularImpulse, data.step.dtRatio);
  j->pointImpulse = qvVec_Mul(j->pointImpulse, data.step.dtRatio);
  j->motorImpulse *= ratio;
  j->limitImpulse *= ratio;
  qvIslandVelocity& va = data.velocities[ia];
  qvIslandVelocity& vb = data.velocities[ib];
  applyPoint(j, base, va, vb, j->pointImpulse);
  applyAngular(j, base, data, va, vb, j->angularImpulse);
  applyAxial(j, va, vb, j->motorImpulse + j->limitImpulse);
}

void qvRevoluteJoint_SolveVelocity(qvRevoluteJoint* j, const qvSolverData& data, qvJoint* base) {
  qvIslandVelocity& va = data.velocities[base->islandIndexA];
  qvIslandVelocity& vb = data.velocities[base->islandIndexB];
  const float h = qvVec_X(data.step.dt);

  if (j->motorMode != QV_MOTOR_OFF && j->limitState != QV_LIMIT_EQUAL) {
    const float cdot = qvVec_Dot3f(j->hingeAxis, qvVec_Sub(vb.w, va.w));
    const float limit = h * j->maxMotorTorque;
    float impulse = j->motorImpulse - j->axialMass * (cdot - j->motorGoalSpeed);
    impulse = impulse < -limit ? -limit : (impulse > limit ? limit : impulse);
    const float change = impulse - j->motorImpulse;
    j->motorImpulse = impulse;
    applyAxial(j, va, vb, change);
  }
  if (j->limitState > QV_LIMIT_INACTIVE) {
    const float lambda = -j->axialMass * qvVec_Dot3f(j->hingeAxis, qvVec_Sub(vb.w, va.w));
    const float impulse = qvJoint_AccumulateLimit(j->limitState, j->limitImpulse, lambda);
    const float change = impulse - j->limitImpulse;
    j->limitImpulse = impulse;
    applyAxial(j, va, vb, change);
  }

  const qvVec jw = qvMat33_MulTransposeVec(j->angularRows, qvVec_Sub(vb.w, va.w));
  const qvVec p = qvMat33_MulVec(j->angularMass, qvVec_Neg(jw));
  j->angularImpulse = qvVec_Add(j->angularImpulse, p);
  applyAngular(j, base, data, va, vb, p);

  const qvVec cdot = qvVec_Sub(qvVec_Add(vb.v, qvMat33_MulTransposeVec(j->armRowsB, vb.w)),
                               qvVec_Add(va.v, qvMat33_MulTransposeVec(j->armRowsA, va.w)));
  const qvVec P = qvMat33_MulVec(j->pointMass, qvVec_Neg(cdot));
  j->pointImpulse = qvVec_Add(j->pointImpulse, P);
  applyPoint(j, base, va, vb, P);
}

void qvRevoluteJoint_SolvePosition(qvRevoluteJoint* j, const qvSolverData& data, qvJoint* base) {
  qvIslandPosition& pa = data.positions[base->islandIndexA];
  qvIslandPosition& pb = data.positions[base->islandIndexB];

  if (j->limitState != QV_LIMIT_DISABLED) {
    const Frames f = frames(j, pa.q, pb.q);
    float error;
    if (qvJoint_LimitError(j->limitState, qvJoint_AxisAngle(f.rel), j->lowerAngle, j->upperAngle,
                           QV_JOINT_ANGULAR_SLOP, QV_JOINT_MAX_ANGULAR_CORRECTION, &error)) {
      const qvMat33 iA = qvJoint_WorldInverseInertia(pa.q, base->localInverseInertiaA);
      const qvMat33 iB = qvJoint_WorldInverseInertia(pb.q, base->localInverseInertiaB);
      const float i = -QV_JOINT_LIMIT_FACTOR * error * axialMassOf(f.axis, iA, iB);
      pa.q = qvJoint_Turn(pa.q, qvVec_Scale(qvMat33_MulVec(iA, f.axis), -i));
      pb.q = qvJoint_Turn(pb.q, qvVec_Scale(qvMat33_MulVec(iB, f.axis), i));
    }
  }

  {
    // The hinge axes are brought together whichever way round the bodies
    // are: qRel keeps the sign it has.
    const Frames f = frames(j, pa.q, pb.q);
    const qvMat33 iA = qvJoint_WorldInverseInertia(pa.q, base->localInverseInertiaA);
    const qvMat33 iB = qvJoint_WorldInverseInertia(pb.q, base->localInverseInertiaB);
    const qvMat33 rows = angularRows(f);
    const qvMat33 k = qvMat33_TransformTensor(rows, qvMat33_Add(iA, iB));
    const qvVec p = qvMat22_Solve(k, qvVec_Set(-qvVec_X(f.rel), -qvVec_Y(f.rel), 0, 0));
    const qvVec jp = qvMat33_MulVec(rows, p);
    pa.q = qvJoint_Turn(pa.q, qvVec_Neg(qvMat33_MulVec(iA, jp)));
    pb.q = qvJoint_Turn(pb.q, qvMat33_MulVec(iB, jp));
  }

  j->pointMass =
      qvJoint_SolvePointPosition(pa, pb, j->localAnchorA, j->localCenterA, j->localAnchorB, j->localCenterB, base);
}
