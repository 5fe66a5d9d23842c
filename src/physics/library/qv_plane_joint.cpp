// The plane joint, a slider: body B keeps the orientation the two frames
// give it relative to body A and moves relative to A only along the z axis
// of A's joint frame, where a translation limit and a linear motor act.
//
// Rows: one axial row along the slide axis z (motor, then limit), three
// angular rows locking the rotation, two perpendicular rows along the
// frame's x and y. The linear rows' lever on body A is taken about the
// point g = (cB - cA) + rA, built from A's own arm: a row with axis a has
// levers a x g on A and rB x a on B, and its impulse s moves vA by -mA s a,
// vB by +mB s a, wA by +s IA (a x g) and wB by +s IB (rB x a).
#include "physics/library/qv_body.h"
#include "physics/library/qv_joint_solver.h"

namespace {

// World-space quantities for one pose of the two bodies. They go stale as soon as either body
// moves or turns, which is why the position pass computes them more than once.
struct Geometry {
  qvVec x, y, z;  // frame A's axes in world
  qvVec rA, rB;
  qvVec g;  // (cB - cA) + rA
  qvVec d;  // (cB + rB) - (cA + rA)
  float t;  // translation along z
};

// Depends on the local centres that qvPlaneJoint_Prepare copies into the joint. The rows of the
// frame matrix are the images of frame A's axes, so the joint's axes turn with body A. The offset
// d splits into the free part t along z and the errors along x and y.
Geometry geometry(const qvPlaneJoint* j, const qvIslandPosition& pa, const qvIslandPosition& pb) {
  Geometry s;
  const qvMat33 frame = qvMat33_FromQuat(qvQuat_Multiply(pa.q, j->frameA));
  s.x = frame.row[0];
  s.y = frame.row[1];
  s.z = frame.row[2];
  s.rA = qvJoint_Arm(pa.q, j->localAnchorA, j->localCenterA);
  s.rB = qvJoint_Arm(pb.q, j->localAnchorB, j->localCenterB);
  s.g = qvVec_ClearW(qvVec_Add(qvVec_Sub(pb.c, pa.c), s.rA));
  s.d = qvVec_ClearW(qvVec_Sub(qvVec_Add(pb.c, s.rB), qvVec_Add(pa.c, s.rA)));
  s.t = qvVec_Dot3f(s.d, s.z);
  return s;
}

// Velocity change along a row per unit impulse: both inverse masses plus each lever's
// inverse-inertia term. Its inverse turns a row velocity into the impulse that cancels it.
float rowK(float mA, float mB, const qvMat33& iA, const qvMat33& iB, qvVec leverA, qvVec leverB) {
  return mA + mB + qvVec_Dot3f(leverA, qvMat33_MulVec(iA, leverA)) + qvVec_Dot3f(leverB, qvMat33_MulVec(iB, leverB));
}

// The perpendicular rows' levers and inverted 2x2 matrix for the geometry.
void perpendicularRows(qvPlaneJoint* j, const Geometry& s, float mA, float mB, const qvMat33& iA, const qvMat33& iB) {
  j->axisX = s.x;
  j->axisY = s.y;
  j->leverXA = qvVec_Cross(s.x, s.g);
  j->leverXB = qvVec_Cross(s.rB, s.x);
  j->leverYA = qvVec_Cross(s.y, s.g);
  j->leverYB = qvVec_Cross(s.rB, s.y);
  const float k11 = rowK(mA, mB, iA, iB, j->leverXA, j->leverXB);
  const float k22 = rowK(mA, mB, iA, iB, j->leverYA, j->leverYB);
  // The coupling term has no mass part because x and y are perpendicular; only the levers link the
  // two rows.
  const float k12 = qvVec_Dot3f(j->leverXA, qvMat33_MulVec(iA, j->leverYA)) +
                    qvVec_Dot3f(j->leverXB, qvMat33_MulVec(iB, j->leverYB));
  const float inv = qvJoint_InverseMass(k11 * k22 - k12 * k12);
  // The symmetric inverse is kept as (xx, xy, yy). For k11 = 4, k22 = 3, k12 = 2 the determinant
  // is 8, and with inv = 1/8 the entries are 0.375, -0.25 and 0.5.
  j->perpendicularMass[0] = inv * k22;
  j->perpendicularMass[1] = -inv * k12;
  j->perpendicularMass[2] = inv * k11;
}

// An impulse s on the axial row.
void applyAxial(const qvPlaneJoint* j, const qvJoint* base, const qvSolverData& data, float s) {
  qvIslandVelocity& va = data.velocities[base->islandIndexA];
  qvIslandVelocity& vb = data.velocities[base->islandIndexB];
  va.v = qvVec_Sub(va.v, qvVec_Scale(j->slideAxis, base->inverseMassA * s));
  vb.v = qvVec_Add(vb.v, qvVec_Scale(j->slideAxis, base->inverseMassB * s));
  // Body A receives -s z at arm g, whose torque g x (-s z) equals s (z x g). The lever already
  // holds that sign, so both angular updates add.
  va.w = qvVec_Add(va.w, qvVec_Scale(qvMat33_MulVec(data.inverseInertias[base->islandIndexA], j->axialLeverA), s));
  vb.w = qvVec_Add(vb.w, qvVec_Scale(qvMat33_MulVec(data.inverseInertias[base->islandIndexB], j->axialLeverB), s));
}

// Impulses px, py on the perpendicular rows.
void applyPerpendicular(const qvPlaneJoint* j, const qvJoint* base, const qvSolverData& data, float px, float py) {
  qvIslandVelocity& va = data.velocities[base->islandIndexA];
  qvIslandVelocity& vb = data.velocities[base->islandIndexB];
  const qvVec P = qvVec_Add(qvVec_Scale(j->axisX, px), qvVec_Scale(j->axisY, py));
  va.v = qvVec_Sub(va.v, qvVec_Scale(P, base->inverseMassA));
  vb.v = qvVec_Add(vb.v, qvVec_Scale(P, base->inverseMassB));
  const qvVec la = qvVec_Add(qvVec_Scale(j->leverXA, px), qvVec_Scale(j->leverYA, py));
  const qvVec lb = qvVec_Add(qvVec_Scale(j->leverXB, px), qvVec_Scale(j->leverYB, py));
  va.w = qvVec_Add(va.w, qvMat33_MulVec(data.inverseInertias[base->islandIndexA], la));
  vb.w = qvVec_Add(vb.w, qvMat33_MulVec(data.inverseInertias[base->islandIndexB], lb));
}

// Rate at which B moves along the slide axis relative to A. It uses the same levers as applyAxial,
// so an impulse of minus axialMass times this value brings the row to rest.
float axialCdot(const qvPlaneJoint* j, const qvIslandVelocity& va, const qvIslandVelocity& vb) {
  return qvVec_Dot3f(j->slideAxis, qvVec_Sub(vb.v, va.v)) + qvVec_Dot3f(j->axialLeverA, va.w) +
         qvVec_Dot3f(j->axialLeverB, vb.w);
}

}  // namespace

void qvPlaneJoint_Prepare(qvPlaneJoint* j, const qvBody* a, const qvBody* b, qvJoint* base, const qvSolverData& data) {
  // Must come before the geometry call, which reads these copies; the position pass relies on them
  // too, since it is given no bodies.
  j->localCenterA = a->sweep.localCenter;
  j->localCenterB = b->sweep.localCenter;
  const int32_t ia = base->islandIndexA, ib = base->islandIndexB;
  const float mA = base->inverseMassA, mB = base->inverseMassB;
  const qvMat33& iA = data.inverseInertias[ia];
  const qvMat33& iB = data.inverseInertias[ib];
  const Geometry s = geometry(j, data.positions[ia], data.positions[ib]);

  j->slideAxis = s.z;
  j->axialLeverA = qvVec_Cross(s.z, s.g);
  j->axialLeverB = qvVec_Cross(s.rB, s.z);
  j->axialMass = qvJoint_InverseMass(rowK(mA, mB, iA, iB, j->axialLeverA, j->axialLeverB));
  // This call and the limit update receive pointers to the stored impulses, so they must run
  // before the warm start below reads those values.
  j->motorGoalSpeed = qvJoint_MotorGoal(j->motorMode, j->motorTarget, s.t, j->motorSpeed,
                                        qvVec_X(data.step.inverseDt), &j->motorImpulse);
  qvJoint_UpdateLimitState(&j->limitState, &j->limitImpulse, s.t, j->lowerTranslation, j->upperTranslation,
                           QV_JOINT_EQUAL_TRANSLATIONS);
  // When the summed inverse inertia is singular, for instance with two bodies that cannot rotate,
  // the inverse is zero and the rotation lock applies no impulse.
  j->angularMass = qvMat33_Invert(qvMat33_Add(iA, iB));
  perpendicularRows(j, s, mA, mB, iA, iB);

  // The solver accumulates into these impulses, so without warm starting they must start from
  // zero. The velocities are left untouched.
  if (!data.step.warmStarting) {
    j->angularImpulse = qvVec_Zero();
    j->perpendicularImpulse[0] = j->perpendicularImpulse[1] = 0.0f;
    j->motorImpulse = j->limitImpulse = 0.0f;
    return;
  }
  // The stored totals are scaled before they are applied, so they match what the velocities
  // received: a motor impulse of 4 with ratio 0.5 is both stored and applied as 2. Later clamps
  // act on these totals.
  const float ratio = qvVec_X(data.step.dtRatio);
  j->angularImpulse = qvVec_Mul(j->angularImpulse, data.step.dtRatio);
  j->perpendicularImpulse[0] *= ratio;
  j->perpendicularImpulse[1] *= ratio;
  j->motorImpulse *= ratio;
  j->limitImpulse *= ratio;
  // Motor and limit share one axis and one pair of levers, so their impulses can be applied as a
  // sum.
  applyAxial(j, base, data, j->motorImpulse + j->limitImpulse);
  qvIslandVelocity& va = data.velocities[ia];
  qvIslandVelocity& vb = data.velocities[ib];
  va.w = qvVec_Sub(va.w, qvMat33_MulVec(iA, j->angularImpulse));
  vb.w = qvVec_Add(vb.w, qvMat33_MulVec(iB, j->angularImpulse));
  applyPerpendicular(j, base, data, j->perpendicularImpulse[0], j->perpendicularImpulse[1]);
}

void qvPlaneJoint_SolveVelocity(qvPlaneJoint* j, const qvSolverData& data, qvJoint* base) {
  qvIslandVelocity& va = data.velocities[base->islandIndexA];
  qvIslandVelocity& vb = data.velocities[base->islandIndexB];
  const float h = qvVec_X(data.step.dt);

  // With equal limits the limit row already fixes the translation, so the motor is skipped. It
  // runs before the limit, which then corrects whatever speed the motor has added.
  if (j->motorMode != QV_MOTOR_OFF && j->limitState != QV_LIMIT_EQUAL) {
    const float limit = h * j->maxMotorForce;
    float impulse = j->motorImpulse - j->axialMass * (axialCdot(j, va, vb) - j->motorGoalSpeed);
    // The clamp acts on the accumulated impulse, not on the increment. With h = 0.02 and a maximum
    // force of 100 the bound is 2; a total of 1.5 that asks for 1 more stops at 2, and only 0.5 is
    // applied.
    impulse = impulse < -limit ? -limit : (impulse > limit ? limit : impulse);
    const float change = impulse - j->motorImpulse;
    j->motorImpulse = impulse;
    applyAxial(j, base, data, change);
  }
  // The comparison depends on the numeric order of the limit states. The row aims at zero axial
  // speed and contains no position term; translation error is left to the position pass.
  if (j->limitState > QV_LIMIT_INACTIVE) {
    const float lambda = -j->axialMass * axialCdot(j, va, vb);
    const float impulse = qvJoint_AccumulateLimit(j->limitState, j->limitImpulse, lambda);
    const float change = impulse - j->limitImpulse;
    j->limitImpulse = impulse;
    applyAxial(j, base, data, change);
  }

  // The impulse (IA + IB)^-1 (wA - wB), subtracted on A and added on B, makes the two angular
  // velocities equal. It is unclamped because the lock acts in both directions.
  const qvVec lambda = qvMat33_MulVec(j->angularMass, qvVec_Sub(va.w, vb.w));
  j->angularImpulse = qvVec_Add(j->angularImpulse, lambda);
  va.w = qvVec_Sub(va.w, qvMat33_MulVec(data.inverseInertias[base->islandIndexA], lambda));
  vb.w = qvVec_Add(vb.w, qvMat33_MulVec(data.inverseInertias[base->islandIndexB], lambda));

  // Read after the angular row, so the perpendicular rows see the updated spins. Both row speeds
  // are taken before either impulse is applied, because the 2x2 matrix solves them together.
  const qvVec dv = qvVec_Sub(vb.v, va.v);
  const float c1 = qvVec_Dot3f(j->axisX, dv) + qvVec_Dot3f(j->leverXA, va.w) + qvVec_Dot3f(j->leverXB, vb.w);
  const float c2 = qvVec_Dot3f(j->axisY, dv) + qvVec_Dot3f(j->leverYA, va.w) + qvVec_Dot3f(j->leverYB, vb.w);
  const float* m = j->perpendicularMass;
  const float px = m[0] * -c1 + m[1] * -c2;
  const float py = m[2] * -c2 + m[1] * -c1;
  j->perpendicularImpulse[0] += px;
  j->perpendicularImpulse[1] += py;
  applyPerpendicular(j, base, data, px, py);
}

// Corrects poses directly and leaves velocities and accumulated impulses alone. The order is
// limit, rotation, then perpendicular offset, each stage working from the pose the previous one
// left.
void qvPlaneJoint_SolvePosition(qvPlaneJoint* j, const qvSolverData& data, qvJoint* base) {
  qvIslandPosition& pa = data.positions[base->islandIndexA];
  qvIslandPosition& pb = data.positions[base->islandIndexB];
  const float mA = base->inverseMassA, mB = base->inverseMassB;

  if (j->limitState != QV_LIMIT_DISABLED) {
    const Geometry s = geometry(j, pa, pb);
    // The inverse inertias are rebuilt from the current rotations rather than read from the solver
    // data, because this pass turns the bodies as it goes.
    const qvMat33 iA = qvJoint_WorldInverseInertia(pa.q, base->localInverseInertiaA);
    const qvMat33 iB = qvJoint_WorldInverseInertia(pb.q, base->localInverseInertiaB);
    const qvVec leverA = qvVec_Cross(s.z, s.g), leverB = qvVec_Cross(s.rB, s.z);
    const float mass = qvJoint_InverseMass(rowK(mA, mB, iA, iB, leverA, leverB));
    float error;
    if (qvJoint_LimitError(j->limitState, s.t, j->lowerTranslation, j->upperTranslation, QV_JOINT_LINEAR_SLOP,
                           QV_JOINT_MAX_LINEAR_CORRECTION, &error)) {
      // The correction is used once and not accumulated; the same impulse moves both centres and
      // turns both bodies through the axial levers.
      const float i = -QV_JOINT_LIMIT_FACTOR * error * mass;
      pa.c = qvVec_Sub(pa.c, qvVec_Scale(s.z, mA * i));
      pb.c = qvVec_Add(pb.c, qvVec_Scale(s.z, mB * i));
      pa.q = qvJoint_Turn(pa.q, qvVec_Scale(qvMat33_MulVec(iA, leverA), i));
      pb.q = qvJoint_Turn(pb.q, qvVec_Scale(qvMat33_MulVec(iB, leverB), i));
    }
  }

  {
    const qvMat33 iA = qvJoint_WorldInverseInertia(pa.q, base->localInverseInertiaA);
    const qvMat33 iB = qvJoint_WorldInverseInertia(pb.q, base->localInverseInertiaB);
    // The error compares the two joint frames in world space, so the frames, not the bodies
    // themselves, are brought into line. A turns by -IA L and B by +IB L, sharing the error
    // according to their inverse inertias.
    const qvVec e = qvJoint_RotationError(qvQuat_Multiply(pa.q, j->frameA), qvQuat_Multiply(pb.q, j->frameB));
    const qvVec L = qvMat33_MulVec(qvMat33_Invert(qvMat33_Add(iA, iB)), e);
    pa.q = qvJoint_Turn(pa.q, qvVec_Neg(qvMat33_MulVec(iA, L)));
    pb.q = qvJoint_Turn(pb.q, qvMat33_MulVec(iB, L));
  }

  // The turns above moved the anchors and frame A's axes, so the geometry is taken afresh; offsets
  // measured earlier would correct along outdated axes.
  const Geometry s = geometry(j, pa, pb);
  const qvMat33 iA = qvJoint_WorldInverseInertia(pa.q, base->localInverseInertiaA);
  const qvMat33 iB = qvJoint_WorldInverseInertia(pb.q, base->localInverseInertiaB);
  perpendicularRows(j, s, mA, mB, iA, iB);
  // The part of d along z is left out because sliding is free. For d = 0.03 x - 0.01 y + 2 z the
  // errors are 0.03 and -0.01. With unit inverse masses and no lever terms the matrix is (0.5, 0,
  // 0.5), so px = -0.015: A moves 0.015 along x, B moves -0.015, and the gap closes.
  const float c1 = qvVec_Dot3f(s.d, s.x), c2 = qvVec_Dot3f(s.d, s.y);
  const float* m = j->perpendicularMass;
  const float px = m[0] * -c1 + m[1] * -c2;
  const float py = m[2] * -c2 + m[1] * -c1;
  const qvVec P = qvVec_Add(qvVec_Scale(s.x, px), qvVec_Scale(s.y, py));
  pa.c = qvVec_Sub(pa.c, qvVec_Scale(P, mA));
  pb.c = qvVec_Add(pb.c, qvVec_Scale(P, mB));
  const qvVec la = qvVec_Add(qvVec_Scale(j->leverXA, px), qvVec_Scale(j->leverYA, py));
  const qvVec lb = qvVec_Add(qvVec_Scale(j->leverXB, px), qvVec_Scale(j->leverYB, py));
  pa.q = qvJoint_Turn(pa.q, qvMat33_MulVec(iA, la));
  pb.q = qvJoint_Turn(pb.q, qvMat33_MulVec(iB, lb));
}
