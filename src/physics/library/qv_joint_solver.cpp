// The joint dispatchers and the helpers the joint kinds share.
#include "physics/library/qv_joint_solver.h"

#include "physics/library/qv_body.h"
#include "physics/library/qv_index_pool.h"
#include "physics/library/qv_math.h"

namespace {

// Adapts a kind's typed operations to the table's untyped record.
template <class T, void (*F)(T*, const qvBody*, const qvBody*, qvJoint*, const qvSolverData&)>
void prepareOf(void* r, const qvBody* a, const qvBody* b, qvJoint* j, const qvSolverData& d) {
  F(static_cast<T*>(r), a, b, j, d);
}
template <class T, void (*F)(T*, const qvSolverData&, qvJoint*)>
void passOf(void* r, const qvSolverData& d, qvJoint* j) {
  F(static_cast<T*>(r), d, j);
}

// Indexed by kind - 1. A kind whose operations are null is carried through
// the island with its bodies but applies no impulse.
constexpr qvJointKindOps KIND_OPS[7] = {
    {&prepareOf<qvDistanceJoint, &qvDistanceJoint_Prepare>, &passOf<qvDistanceJoint, &qvDistanceJoint_SolveVelocity>,
     &passOf<qvDistanceJoint, &qvDistanceJoint_SolvePosition>},
    {nullptr, nullptr, nullptr},  // mouse
    {nullptr, nullptr, nullptr},  // plane
    {nullptr, nullptr, nullptr},  // revolute
    {nullptr, nullptr, nullptr},  // shoulder
    {nullptr, nullptr, nullptr},  // spherical
    {nullptr, nullptr, nullptr},  // weld
};

bool validKind(uint32_t kind) { return kind >= QV_JOINT_DISTANCE && kind <= QV_JOINT_WELD; }

void* recordOf(const qvJoint* j, qvIndexPool* kindPools) {
  return qvIndexPool_Record(&kindPools[j->kind - QV_JOINT_DISTANCE], static_cast<int32_t>(j->kindRecord));
}

}  // namespace

void qvJoint_Prepare(qvJoint* j, qvIndexPool* kindPools, const qvBody* a, const qvBody* b, const qvSolverData& data) {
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
  if (ops.solvePosition) ops.solvePosition(recordOf(j, kindPools), data, j);
}

float qvJoint_InverseMass(float k) {
  const float magnitude = k < 0.0f ? -k : k;
  return magnitude > QV_TINY ? qvVec_X(qvVec_RcpNewton(qvVec_Splat(k))) : 0.0f;
}

qvMat33 qvJoint_WorldInverseInertia(qvVec q, const qvMat33& localInverse) {
  return qvMat33_TransformTensor(qvMat33_FromQuat(q), localInverse);
}

qvVec qvJoint_Turn(qvVec q, qvVec theta) {
  const qvVec t = qvVec_Add(q, qvVec_Scale(qvQuat_Multiply(qvVec_ClearW(theta), q), 0.5f));
  return qvVec_Mul(t, qvVec_RsqrtNewtonIncrement(qvVec_Dot4(t, t)));
}
