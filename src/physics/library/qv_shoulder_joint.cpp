// The shoulder joint: a ball joint whose rotation is bounded. The anchors
// coincide; the z axis of B's joint frame stays inside a cone about the z
// axis of A's (the swing limit); the twist about that axis may be limited;
// a three-axis motor drives the relative angular velocity or orientation.
//
// Rows: three motor rows, one twist row, one swing row, three point rows.
// The swing row turns about c = zA x zB (normalised); the twist row is the
// rate of the twist angle 2 atan2(z, w) of qRel = (v, w), whose axis is
// t = R(frame A)(w (w ez + v x ez) + z v) / (z^2 + w^2).
#include <cmath>

#include "physics/library/qv_body.h"
#include "physics/library/qv_joint_solver.h"

namespace {

// A snapshot of the joint's angles for one pair of orientations. It goes stale as soon as either
// body is turned.
struct Geometry {
  qvVec frameA;
  qvVec rel;        // conj(frame A) frame B
  qvVec swingAxis;  // zA x zB, normalised when it has a direction
  float swing;      // in [0, pi]
  float twist;      // wrapped
};

// The cross product of the two z axes has the sine of the swing as its length and their dot
// product is the cosine. With zA = (0, 0, 1) and zB = (1, 0, 0) the swing axis is (0, 1, 0), sine
// 1, cosine 0, swing pi/2.
Geometry geometry(const qvShoulderJoint* j, qvVec qA, qvVec qB) {
  Geometry g;
  g.frameA = qvQuat_Multiply(qA, j->frameA);
  const qvVec frameB = qvQuat_Multiply(qB, j->frameB);
  g.rel = qvJoint_RelativeRotation(g.frameA, frameB);
  const qvVec zA = qvQuat_Rotate(g.frameA, qvVec_Set(0, 0, 1));
  const qvVec zB = qvQuat_Rotate(frameB, qvVec_Set(0, 0, 1));
  g.swingAxis = qvVec_ClearW(qvVec_Cross(zA, zB));
  const float cosine = qvVec_Dot3f(zA, zB);
  const float lengthSq = qvVec_LengthSq3f(g.swingAxis);
  float sine = 0.0f;
  // Parallel or opposite axes leave no direction to normalise. The near-zero cross product then
  // stays as it is, sine stays 0, and the sign of the cosine alone puts the swing near 0 or near
  // pi.
  if (lengthSq > QV_TINY) {
    sine = std::sqrt(lengthSq);
    g.swingAxis = qvJoint_Normalize(g.swingAxis);
  }
  g.swing = qvAtan2Approx(sine, cosine);
  g.twist = qvJoint_AxisAngle(g.rel);
  return g;
}

// The result is not a unit vector in general. Without swing, v is along z, the cross product
// vanishes and the axis is zA itself; with swing its length is 1 / cos(swing / 2), about 1.41 at a
// right angle, and it grows without bound towards pi, where z and w both go to zero.
qvVec twistAxis(const Geometry& g) {
  const qvVec v = qvVec_ClearW(g.rel);
  const float z = qvVec_Z(g.rel), w = qvVec_W(g.rel);
  const qvVec ez = qvVec_Set(0, 0, 1);
  const qvVec inner = qvVec_Add(qvVec_Scale(qvVec_Add(qvVec_Scale(ez, w), qvVec_Cross(v, ez)), w), qvVec_Scale(v, z));
  return qvVec_ClearW(qvVec_Scale(qvQuat_Rotate(g.frameA, inner), qvJoint_InverseMass(z * z + w * w)));
}

// The arguments are the inverse inertias already multiplied by the axis, so the dot product is the
// response of both bodies to a unit impulse about it. The axis need not be of unit length, as long
// as the products were made from the same vector.
float rowMass(qvVec axis, qvVec inertiaA, qvVec inertiaB) {
  return qvJoint_InverseMass(qvVec_Dot3f(axis, qvVec_Add(inertiaA, inertiaB)));
}

qvMat33 negated(const qvMat33& m) { return {{qvVec_Neg(m.row[0]), qvVec_Neg(m.row[1]), qvVec_Neg(m.row[2])}}; }

// An impulse s about an axis whose inertia products are given.
void applyAbout(qvIslandVelocity& va, qvIslandVelocity& vb, qvVec inertiaA, qvVec inertiaB, float s) {
  // Equal and opposite: a positive s raises B's rate about the axis relative to A's.
  va.w = qvVec_Sub(va.w, qvVec_Scale(inertiaA, s));
  vb.w = qvVec_Add(vb.w, qvVec_Scale(inertiaB, s));
}

void applyAngular(const qvJoint* base, const qvSolverData& data, qvIslandVelocity& va, qvIslandVelocity& vb,
                  qvVec m) {
  va.w = qvVec_Sub(va.w, qvMat33_MulVec(data.inverseInertias[base->islandIndexA], m));
  vb.w = qvVec_Add(vb.w, qvMat33_MulVec(data.inverseInertias[base->islandIndexB], m));
}

void applyPoint(const qvShoulderJoint* j, const qvJoint* base, qvIslandVelocity& va, qvIslandVelocity& vb, qvVec P) {
  va.v = qvVec_Sub(va.v, qvVec_Scale(P, base->inverseMassA));
  // The signs look reversed because Prepare stores the response rows negated: adding for A and
  // subtracting for B still gives opposite reactions to P.
  va.w = qvVec_Add(va.w, qvMat33_MulVec(j->responseRowsA, P));
  vb.v = qvVec_Add(vb.v, qvVec_Scale(P, base->inverseMassB));
  vb.w = qvVec_Sub(vb.w, qvMat33_MulVec(j->responseRowsB, P));
}

}  // namespace

// Has to run before SolveVelocity, which reads the axes, masses and limit states set here. The
// rows come first and the warm start last, because the stored impulses are applied through the new
// rows.
void qvShoulderJoint_Prepare(qvShoulderJoint* j, const qvBody* a, const qvBody* b, qvJoint* base,
                             const qvSolverData& data) {
  j->localCenterA = a->sweep.localCenter;
  j->localCenterB = b->sweep.localCenter;
  const int32_t ia = base->islandIndexA, ib = base->islandIndexB;
  const qvIslandPosition& pa = data.positions[ia];
  const qvIslandPosition& pb = data.positions[ib];
  const qvMat33& iA = data.inverseInertias[ia];
  const qvMat33& iB = data.inverseInertias[ib];
  const float mA = base->inverseMassA, mB = base->inverseMassB;

  if (j->motorMode != QV_MOTOR_OFF) j->motorMass = qvMat33_Invert(qvMat33_Add(iA, iB));
  if (j->motorMode == QV_MOTOR_TO_TARGET) {
    // The bodies' own orientations, not the frames': the target is B's
    // orientation relative to A.
    qvVec rel = qvQuat_Multiply(qvQuat_Conjugate(pa.q), pb.q);
    // A quaternion and its negative are the same rotation; taking the sign nearer the target makes
    // the motor go the short way. For target (0, 0, 0, 1) and rel (0, 0, 0.1, -0.995), the flip
    // gives e a z of +0.1; without it the motor would push the other way.
    if (qvVec_X(qvVec_Dot4(j->motorTarget, rel)) < 0.0f) rel = qvVec_Neg(rel);
    const qvVec e = qvQuat_Multiply(qvVec_Sub(j->motorTarget, rel), qvQuat_Conjugate(rel));
    // The vector part of e is the sine of half the remaining angle along its axis, hence the 2: an
    // error of 0.2 rad gives 2 x 0.0998, about 0.2. Dividing by the step makes it a speed, of
    // which the motor factor takes a share.
    const float gain = 2.0f * qvVec_X(data.step.inverseDt) * QV_JOINT_MOTOR_FACTOR;
    j->motorGoal = qvVec_Add(qvQuat_Rotate(pa.q, qvVec_Scale(qvVec_ClearW(e), gain)), j->motorAngularVelocity);
  } else if (j->motorMode == QV_MOTOR_AT_SPEED) {
    j->motorGoal = qvQuat_Rotate(pa.q, qvVec_ClearW(j->motorAngularVelocity));
  } else {
    j->motorGoal = qvVec_Zero();
  }
  // Clearing the total keeps the warm start below from replaying an old motor impulse, as that
  // applies motorImpulse whatever the mode.
  if (j->motorMode == QV_MOTOR_OFF) j->motorImpulse = qvVec_Zero();

  const Geometry g = geometry(j, pa.q, pb.q);
  if (j->twistState != QV_LIMIT_DISABLED) {
    qvJoint_UpdateLimitState(&j->twistState, &j->twistImpulse, g.twist, j->twistLower, j->twistUpper,
                             QV_JOINT_EQUAL_ANGLES);
    // Near a full swing the twist is not defined well: the rows of the last
    // step stand in.
    if (j->twistState != QV_LIMIT_INACTIVE && g.swing < QV_SHOULDER_MAX_CONE) {
      j->twistAxis = twistAxis(g);
      j->inertiaTwistA = qvMat33_MulVec(iA, j->twistAxis);
      j->inertiaTwistB = qvMat33_MulVec(iB, j->twistAxis);
      j->twistMass = rowMass(j->twistAxis, j->inertiaTwistA, j->inertiaTwistB);
    }
  } else {
    // The warm start applies the twist row without looking at its state, so a disabled limit must
    // hold a zero impulse.
    j->twistImpulse = 0.0f;
  }

  // Reaching the cone angle exactly already activates the row. The impulse is kept only while the
  // limit stays active from step to step; a fresh contact starts from zero.
  if (g.swing >= j->coneAngle) {
    if (j->swingState != QV_LIMIT_AT_UPPER) j->swingImpulse = 0.0f;
    j->swingState = QV_LIMIT_AT_UPPER;
    j->swingAxis = g.swingAxis;
    j->inertiaSwingA = qvMat33_MulVec(iA, g.swingAxis);
    j->inertiaSwingB = qvMat33_MulVec(iB, g.swingAxis);
    j->swingMass = rowMass(g.swingAxis, j->inertiaSwingA, j->inertiaSwingB);
  } else {
    j->swingState = QV_LIMIT_INACTIVE;
    j->swingImpulse = 0.0f;
  }

  j->armRowsA = qvJoint_ArmRows(qvJoint_Arm(pa.q, j->localAnchorA, j->localCenterA));
  j->armRowsB = qvJoint_ArmRows(qvJoint_Arm(pb.q, j->localAnchorB, j->localCenterB));
  j->responseRowsA = negated(qvMat33_Multiply(iA, j->armRowsA));
  j->responseRowsB = negated(qvMat33_Multiply(iB, j->armRowsB));
  // The point rows are inverted as one 3x3 block, since an impulse at an off-centre anchor along
  // one axis can move the anchor along the others too.
  j->pointMass = qvMat33_Invert(qvJoint_PointMatrix(mA, mB, j->armRowsA, iA, j->armRowsB, iB));

  // All rows are ready at this point, so only the totals are reset. SolveVelocity adds to them and
  // clamps them, so they must match what the velocities already contain.
  if (!data.step.warmStarting) {
    j->pointImpulse = j->motorImpulse = qvVec_Zero();
    j->twistImpulse = j->swingImpulse = 0.0f;
    return;
  }
  const float ratio = qvVec_X(data.step.dtRatio);
  j->pointImpulse = qvVec_Mul(j->pointImpulse, data.step.dtRatio);
  j->motorImpulse = qvVec_Mul(j->motorImpulse, data.step.dtRatio);
  j->twistImpulse *= ratio;
  j->swingImpulse *= ratio;
  qvIslandVelocity& va = data.velocities[ia];
  qvIslandVelocity& vb = data.velocities[ib];
  // From here on the velocities include the stored totals, which is why SolveVelocity applies only
  // the changes to them.
  applyPoint(j, base, va, vb, j->pointImpulse);
  applyAngular(base, data, va, vb, j->motorImpulse);
  applyAbout(va, vb, j->inertiaTwistA, j->inertiaTwistB, j->twistImpulse);
  applyAbout(va, vb, j->inertiaSwingA, j->inertiaSwingB, j->swingImpulse);
}

// One pass over the rows, each working on the velocities the previous one left. The point rows
// come last, so later motor or limit impulses do not disturb the anchors within a pass.
void qvShoulderJoint_SolveVelocity(qvShoulderJoint* j, const qvSolverData& data, qvJoint* base) {
  qvIslandVelocity& va = data.velocities[base->islandIndexA];
  qvIslandVelocity& vb = data.velocities[base->islandIndexB];
  const float h = qvVec_X(data.step.dt);

  if (j->motorMode != QV_MOTOR_OFF && j->maxMotorTorque > 0.0f) {
    const qvVec cdot = qvVec_Sub(qvVec_Sub(vb.w, va.w), j->motorGoal);
    qvVec impulse = qvVec_Add(j->motorImpulse, qvMat33_MulVec(j->motorMass, qvVec_Neg(cdot)));
    const float limit = h * j->maxMotorTorque;
    const float lengthSq = qvVec_LengthSq3f(impulse);
    // The limit bounds the length of the total and keeps its direction, instead of cutting each
    // axis: with a limit of 3, (3, 4, 0) of length 5 becomes (1.8, 2.4, 0). The strict comparison
    // also keeps a zero length out of the reciprocal root.
    if (lengthSq > limit * limit)
      impulse = qvVec_Scale(impulse, limit * qvVec_X(qvVec_RsqrtNewtonIncrement(qvVec_Splat(lengthSq))));
    impulse = qvVec_ClearW(impulse);
    // The change is taken against the old total, so it must be applied before the total is
    // overwritten.
    applyAngular(base, data, va, vb, qvVec_Sub(impulse, j->motorImpulse));
    j->motorImpulse = impulse;
  }
  // This relies on the order of the limit states: those in which the row acts compare greater than
  // QV_LIMIT_INACTIVE.
  if (j->twistState > QV_LIMIT_INACTIVE) {
    const float lambda = -j->twistMass * qvVec_Dot3f(j->twistAxis, qvVec_Sub(vb.w, va.w));
    const float impulse = qvJoint_AccumulateLimit(j->twistState, j->twistImpulse, lambda);
    applyAbout(va, vb, j->inertiaTwistA, j->inertiaTwistB, impulse - j->twistImpulse);
    j->twistImpulse = impulse;
  }
  if (j->swingState == QV_LIMIT_AT_UPPER) {
    float impulse = j->swingImpulse - j->swingMass * qvVec_Dot3f(j->swingAxis, qvVec_Sub(vb.w, va.w));
    // A positive impulse about zA x zB would open the swing further, so the total may only be
    // negative or zero. The clamp is on the total, not the step: a total of -2 with a correction
    // of +3 ends at 0 and applies +2, taking back earlier push.
    if (impulse > 0.0f) impulse = 0.0f;
    applyAbout(va, vb, j->inertiaSwingA, j->inertiaSwingB, impulse - j->swingImpulse);
    j->swingImpulse = impulse;
  }

  // The velocity of B's anchor minus that of A's, each the centre's velocity plus the part due to
  // the turn. These rows hold in both directions, so their impulse is not clamped.
  const qvVec cdot = qvVec_Sub(qvVec_Add(vb.v, qvMat33_MulTransposeVec(j->armRowsB, vb.w)),
                               qvVec_Add(va.v, qvMat33_MulTransposeVec(j->armRowsA, va.w)));
  const qvVec P = qvMat33_MulVec(j->pointMass, qvVec_Neg(cdot));
  j->pointImpulse = qvVec_Add(j->pointImpulse, P);
  applyPoint(j, base, va, vb, P);
}

// Corrects the island positions in place and leaves the velocities alone. Twist, swing and anchors
// are handled in turn, each from the orientations the one before has left.
void qvShoulderJoint_SolvePosition(qvShoulderJoint* j, const qvSolverData& data, qvJoint* base) {
  qvIslandPosition& pa = data.positions[base->islandIndexA];
  qvIslandPosition& pb = data.positions[base->islandIndexB];

  if (j->twistState != QV_LIMIT_DISABLED) {
    const Geometry g = geometry(j, pa.q, pb.q);
    float error;
    if (g.swing < QV_SHOULDER_MAX_CONE &&
        qvJoint_LimitError(j->twistState, g.twist, j->twistLower, j->twistUpper, QV_JOINT_ANGULAR_SLOP,
                           QV_JOINT_MAX_ANGULAR_CORRECTION, &error)) {
      // The inverse inertias are rebuilt for the current orientations, which change with each
      // correction.
      const qvMat33 iA = qvJoint_WorldInverseInertia(pa.q, base->localInverseInertiaA);
      const qvMat33 iB = qvJoint_WorldInverseInertia(pb.q, base->localInverseInertiaB);
      const qvVec t = twistAxis(g);
      const qvVec itA = qvMat33_MulVec(iA, t), itB = qvMat33_MulVec(iB, t);
      const float i = -QV_JOINT_LIMIT_FACTOR * error * rowMass(t, itA, itB);
      // The bodies turn in opposite senses, each by its own inverse inertia, so one with zero
      // inverse inertia stays put.
      pa.q = qvJoint_Turn(pa.q, qvVec_Scale(itA, -i));
      pb.q = qvJoint_Turn(pb.q, qvVec_Scale(itB, i));
    }
  }

  {
    // Measured again because the twist correction may have turned both bodies. The test uses the
    // current swing, not swingState, so a cone passed since Prepare is corrected as well.
    const Geometry g = geometry(j, pa.q, pb.q);
    if (g.swing >= j->coneAngle) {
      const qvMat33 iA = qvJoint_WorldInverseInertia(pa.q, base->localInverseInertiaA);
      const qvMat33 iB = qvJoint_WorldInverseInertia(pb.q, base->localInverseInertiaB);
      float error = g.swing - j->coneAngle - QV_JOINT_ANGULAR_SLOP;
      // An overshoot within the slop gives no correction, and a large one is spread over several
      // calls by the upper bound.
      error = error < 0.0f ? 0.0f : (error > QV_JOINT_MAX_ANGULAR_CORRECTION ? QV_JOINT_MAX_ANGULAR_CORRECTION : error);
      const qvVec icA = qvMat33_MulVec(iA, g.swingAxis), icB = qvMat33_MulVec(iB, g.swingAxis);
      const float i = -QV_JOINT_LIMIT_FACTOR * error * rowMass(g.swingAxis, icA, icB);
      pa.q = qvJoint_Turn(pa.q, qvVec_Scale(icA, -i));
      pb.q = qvJoint_Turn(pb.q, qvVec_Scale(icB, i));
    }
  }

  // Comes last because turning the bodies moves their anchors. The matrix it returns replaces the
  // one from Prepare, which builds a new one when it next runs.
  j->pointMass =
      qvJoint_SolvePointPosition(pa, pb, j->localAnchorA, j->localCenterA, j->localAnchorB, j->localCenterB, base);
}
