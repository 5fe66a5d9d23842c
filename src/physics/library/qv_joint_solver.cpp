// The joint dispatchers and the helpers the joint kinds share.
#include "physics/library/qv_joint_solver.h"

#include "physics/library/qv_body.h"
#include "physics/library/qv_index_pool.h"
#include "physics/library/qv_math.h"

namespace {

// Adapts a kind's typed operations to the table's untyped record.
template <class T, void (*F)(T*, const qvBody*, const qvBody*, qvJoint*, const qvSolverData&)>
void prepareOf(void* r, const qvBody* a, const qvBody* b, qvJoint* j, const qvSolverData& d) {
  // The cast is sound only because the joint's kind picks both the table row and the pool the
  // record comes from. A row out of kind order would read a record as the wrong type.
  F(static_cast<T*>(r), a, b, j, d);
}
template <class T, void (*F)(T*, const qvSolverData&, qvJoint*)>
void passOf(void* r, const qvSolverData& d, qvJoint* j) {
  F(static_cast<T*>(r), d, j);
}
// The mouse joint pulls body B alone, so its prepare never sees body A.
void prepareMouse(void* r, const qvBody*, const qvBody* b, qvJoint* j, const qvSolverData& d) {
  qvMouseJoint_Prepare(static_cast<qvMouseJoint*>(r), b, j, d);
}

template <class T, void (*P)(T*, const qvBody*, const qvBody*, qvJoint*, const qvSolverData&),
          void (*V)(T*, const qvSolverData&, qvJoint*), void (*X)(T*, const qvSolverData&, qvJoint*)>
constexpr qvJointKindOps opsOf() {
  return {&prepareOf<T, P>, &passOf<T, V>, &passOf<T, X>};
}

// Indexed by kind - 1.
constexpr qvJointKindOps KIND_OPS[7] = {
    opsOf<qvDistanceJoint, &qvDistanceJoint_Prepare, &qvDistanceJoint_SolveVelocity, &qvDistanceJoint_SolvePosition>(),
    {&prepareMouse, &passOf<qvMouseJoint, &qvMouseJoint_SolveVelocity>, nullptr},
    opsOf<qvPlaneJoint, &qvPlaneJoint_Prepare, &qvPlaneJoint_SolveVelocity, &qvPlaneJoint_SolvePosition>(),
    opsOf<qvRevoluteJoint, &qvRevoluteJoint_Prepare, &qvRevoluteJoint_SolveVelocity, &qvRevoluteJoint_SolvePosition>(),
    opsOf<qvShoulderJoint, &qvShoulderJoint_Prepare, &qvShoulderJoint_SolveVelocity, &qvShoulderJoint_SolvePosition>(),
    opsOf<qvSphericalJoint, &qvSphericalJoint_Prepare, &qvSphericalJoint_SolveVelocity,
          &qvSphericalJoint_SolvePosition>(),
    opsOf<qvWeldJoint, &qvWeldJoint_Prepare, &qvWeldJoint_SolveVelocity, &qvWeldJoint_SolvePosition>(),
};

// Guards every table and pool lookup below. The kind is unsigned, so subtracting the first kind
// from 0 would wrap to a huge index instead of going negative.
bool validKind(uint32_t kind) { return kind >= QV_JOINT_DISTANCE && kind <= QV_JOINT_WELD; }

// Call only after validKind has accepted the joint's kind, since the pool index is not checked
// here.
void* recordOf(const qvJoint* j, qvIndexPool* kindPools) {
  return qvIndexPool_Record(&kindPools[j->kind - QV_JOINT_DISTANCE], static_cast<int32_t>(j->kindRecord));
}

}  // namespace

void qvJoint_Prepare(qvJoint* j, qvIndexPool* kindPools, const qvBody* a, const qvBody* b, const qvSolverData& data) {
  // The copies are made before the kind check, so they happen for any kind. They must precede the
  // kind's prepare and the position passes; qvJoint_SolvePointPosition reads masses and inertias
  // from the joint, not from the bodies.
  j->inverseMassA = a->inverseMass;
  j->inverseMassB = b->inverseMass;
  j->localInverseInertiaA = a->localInverseInertia;
  j->localInverseInertiaB = b->localInverseInertia;
  if (!validKind(j->kind)) return;
  const qvJointKindOps& ops = KIND_OPS[j->kind - QV_JOINT_DISTANCE];
  if (ops.prepare) ops.prepare(recordOf(j, kindPools), a, b, j, data);
}

void qvJoint_SolveVelocity(qvJoint* j, qvIndexPool* kindPools, const qvSolverData& data) {
  if (!validKind(j->kind)) return;
  const qvJointKindOps& ops = KIND_OPS[j->kind - QV_JOINT_DISTANCE];
  if (ops.solveVelocity) ops.solveVelocity(recordOf(j, kindPools), data, j);
}

void qvJoint_SolvePosition(qvJoint* j, qvIndexPool* kindPools, const qvSolverData& data) {
  if (!validKind(j->kind)) return;
  const qvJointKindOps& ops = KIND_OPS[j->kind - QV_JOINT_DISTANCE];
  // The null test matters here: the mouse joint's row has no position operation, so the call is
  // simply skipped for it.
  if (ops.solvePosition) ops.solvePosition(recordOf(j, kindPools), data, j);
}

float qvJoint_InverseMass(float k) {
  // The test is on the magnitude, but the reciprocal is of k itself, so a negative k keeps its
  // sign. A NaN fails the test and gives 0.
  const float magnitude = k < 0.0f ? -k : k;
  return magnitude > QV_TINY ? qvVec_X(qvVec_RcpNewton(qvVec_Splat(k))) : 0.0f;
}

qvMat33 qvJoint_WorldInverseInertia(qvVec q, const qvMat33& localInverse) {
  return qvMat33_TransformTensor(qvMat33_FromQuat(q), localInverse);
}

qvVec qvJoint_Turn(qvVec q, qvVec theta) {
  // A first-order step, exact only in the limit of small turns. From the identity, theta = (0, 0,
  // 0.2) gives (0, 0, 0.1, 1), which after normalising is a turn of 2 atan(0.1), about 0.1993.
  const qvVec t = qvVec_Add(q, qvVec_Scale(qvQuat_Multiply(qvVec_ClearW(theta), q), 0.5f));
  return qvVec_Mul(t, qvVec_RsqrtNewtonIncrement(qvVec_Dot4(t, t)));
}

qvVec qvJoint_Normalize(qvVec v) {
  const qvVec u = qvVec_ClearW(v);
  return qvVec_Mul(u, qvVec_RsqrtNewtonIncrement(qvVec_Dot3(u, u)));
}

// Anchor and centre are both in the body's local frame. The arm starts at the centre because that
// is the point the position entries store and turn about.
qvVec qvJoint_Arm(qvVec q, qvVec anchor, qvVec center) { return qvQuat_Rotate(q, qvVec_ClearW(qvVec_Sub(anchor, center))); }

qvMat33 qvJoint_ArmRows(qvVec r) {
  // For r = (1, 2, 3) the rows are (0, -3, 2), (3, 0, -1) and (-2, 1, 0).
  return {{qvVec_Cross(qvVec_Set(1, 0, 0), r), qvVec_Cross(qvVec_Set(0, 1, 0), r), qvVec_Cross(qvVec_Set(0, 0, 1), r)}};
}

qvMat33 qvJoint_PointMatrix(float mA, float mB, const qvMat33& armRowsA, const qvMat33& iA, const qvMat33& armRowsB,
                            const qvMat33& iB) {
  // With S the rows of an arm r, S P = r x P and (I (r x P)) x r = S^T I S P.
  const qvMat33 k = qvMat33_Add(qvMat33_TransformTensor(armRowsA, iA), qvMat33_TransformTensor(armRowsB, iB));
  // The linear part is the summed inverse mass on the diagonal; two bodies with zero inverse mass
  // and inertia leave a zero matrix, which qvMat33_Solve turns into a zero impulse.
  const float m = mA + mB;
  return {{qvVec_ClearW(qvVec_Add(k.row[0], qvVec_Set(m, 0, 0))), qvVec_ClearW(qvVec_Add(k.row[1], qvVec_Set(0, m, 0))),
           qvVec_ClearW(qvVec_Add(k.row[2], qvVec_Set(0, 0, m)))}};
}

qvMat33 qvJoint_SolvePointPosition(qvIslandPosition& pa, qvIslandPosition& pb, qvVec localAnchorA, qvVec localCenterA,
                                   qvVec localAnchorB, qvVec localCenterB, const qvJoint* j) {
  // Arms and world inertias are all taken before either body is moved, so both corrections below
  // belong to the same configuration.
  const qvVec rA = qvJoint_Arm(pa.q, localAnchorA, localCenterA);
  const qvVec rB = qvJoint_Arm(pb.q, localAnchorB, localCenterB);
  const qvMat33 iA = qvJoint_WorldInverseInertia(pa.q, j->localInverseInertiaA);
  const qvMat33 iB = qvJoint_WorldInverseInertia(pb.q, j->localInverseInertiaB);
  const qvMat33 armA = qvJoint_ArmRows(rA), armB = qvJoint_ArmRows(rB);
  const qvMat33 k = qvJoint_PointMatrix(j->inverseMassA, j->inverseMassB, armA, iA, armB, iB);
  const qvVec d = qvVec_Sub(qvVec_Add(pb.c, rB), qvVec_Add(pa.c, rA));
  // P pushes B against the separation d and A along it. With both inverse masses 1, no rotational
  // part and d = (1, 0, 0), P is (-0.5, 0, 0): A moves +0.5, B moves -0.5 and the gap closes.
  const qvVec P = qvMat33_Solve(k, qvVec_Neg(d));
  pa.c = qvVec_Sub(pa.c, qvVec_Scale(P, j->inverseMassA));
  pa.q = qvJoint_Turn(pa.q, qvVec_Neg(qvMat33_MulVec(iA, qvVec_Cross(rA, P))));
  pb.c = qvVec_Add(pb.c, qvVec_Scale(P, j->inverseMassB));
  pb.q = qvJoint_Turn(pb.q, qvMat33_MulVec(iB, qvVec_Cross(rB, P)));
  return k;
}

float qvJoint_WrapAngle(float a) {
  // One turn is enough only for inputs within three half turns of zero. An angle of 4.0 becomes
  // about -2.283.
  if (a < -QV_PI) return a + QV_TWO_PI;
  if (a > QV_PI) return a - QV_TWO_PI;
  return a;
}

// Twice the arctangent lies within one full turn of zero, so the single wrap suffices. It also
// makes a quaternion and its negative, which are the same rotation, give the same angle.
float qvJoint_AxisAngle(qvVec qRel) { return qvJoint_WrapAngle(2.0f * qvAtan2Approx(qvVec_Z(qRel), qvVec_W(qRel))); }

qvVec qvJoint_RotationError(qvVec frameA, qvVec frameB) {
  qvVec rel = qvJoint_RelativeRotation(frameA, frameB);
  // Both signs of the quaternion are the same rotation, but the vector part changes sign with it.
  // Without the flip the error could point the wrong way and drive the frames apart.
  if (qvVec_W(rel) < 0.0f) rel = qvVec_Neg(rel);
  const qvVec e = qvQuat_Multiply(qvQuat_Conjugate(rel), qvVec_Sub(qvVec_Set(0, 0, 0, 1), rel));
  return qvQuat_Rotate(frameA, qvVec_ClearW(qvVec_Add(e, e)));
}

void qvJoint_UpdateLimitState(uint32_t* state, float* impulse, float c, float lower, float upper, float equalBelow) {
  if (*state == QV_LIMIT_DISABLED) {
    *impulse = 0.0f;
    return;
  }
  const float spread = upper - lower;
  // The equal state keeps the accumulated impulse whatever state came before, since its impulse
  // may have either sign.
  if ((spread < 0.0f ? -spread : spread) < equalBelow) {
    *state = QV_LIMIT_EQUAL;
  } else if (c <= lower) {
    // The impulse survives for warm starting only if the joint was already at this limit. One
    // built up in another state may have a sign this limit does not allow.
    if (*state != QV_LIMIT_AT_LOWER) *impulse = 0.0f;
    *state = QV_LIMIT_AT_LOWER;
  } else if (c >= upper) {
    // The same rule as at the lower limit, with the allowed sign reversed.
    if (*state != QV_LIMIT_AT_UPPER) *impulse = 0.0f;
    *state = QV_LIMIT_AT_UPPER;
  } else {
    *state = QV_LIMIT_INACTIVE;
    *impulse = 0.0f;
  }
}

float qvJoint_AccumulateLimit(uint32_t state, float impulse, float lambda) {
  // The running total is clamped, not lambda, so a later iteration can take back earlier impulse.
  // At the lower limit, 3 with a lambda of -5 gives 0, a real change of -3.
  const float sum = impulse + lambda;
  if (state == QV_LIMIT_AT_LOWER) return sum > 0.0f ? sum : 0.0f;
  if (state == QV_LIMIT_AT_UPPER) return sum < 0.0f ? sum : 0.0f;
  return sum;
}

bool qvJoint_LimitError(uint32_t state, float c, float lower, float upper, float slop, float maxCorrection,
                        float* error) {
  auto clamp = [](float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); };
  // Apart from disabled and equal, the stored state is not consulted: c is compared with the
  // limits afresh, as position passes move the bodies after prepare has set the state. A violation
  // smaller than the slop returns true with an error of 0.
  if (state == QV_LIMIT_DISABLED) return false;
  if (state == QV_LIMIT_EQUAL)
    *error = clamp(c, -maxCorrection, maxCorrection);
  else if (c <= lower)
    *error = clamp(c - lower + slop, -maxCorrection, 0.0f);
  else if (c >= upper)
    *error = clamp(c - upper - slop, 0.0f, maxCorrection);
  else
    return false;
  return true;
}

float qvJoint_MotorGoal(uint32_t mode, float target, float current, float speed, float inverseDt, float* impulse) {
  // Aims to close a fifth of the remaining gap per step. A gap of 0.5 at 60 steps per second gives
  // 0.5 * 60 * 0.2 = 6 per second, or 0.1 in one step, plus the given speed.
  if (mode == QV_MOTOR_TO_TARGET) return (target - current) * inverseDt * QV_JOINT_MOTOR_FACTOR + speed;
  if (mode == QV_MOTOR_AT_SPEED) return speed;
  *impulse = 0.0f;
  return 0.0f;
}
