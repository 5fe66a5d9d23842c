// The mouse joint: a soft spring with a capped force that pulls an anchor on
// body B towards a fixed world target, and damps B's rotation a little at
// every step. It acts on body B alone and has no position pass.
#include "physics/library/qv_body.h"
#include "physics/library/qv_joint_solver.h"

namespace {

// Share of body B's angular velocity kept at every prepare.
constexpr float ANGULAR_DAMPING = 0.98f;

}  // namespace

void qvMouseJoint_Prepare(qvMouseJoint* j, const qvBody* b, qvJoint* base, const qvSolverData& data) {
  const int32_t ib = base->islandIndexB;
  const float h = qvVec_X(data.step.dt);
  const float omega = QV_TWO_PI * j->frequency;
  const float mass = b->mass;
  const float damping = 2.0f * mass * j->dampingRatio * omega;
  const float stiffness = mass * omega * omega;
  float gamma = h * (damping + h * stiffness);
  if (gamma > 0.0f) gamma = 1.0f / gamma;
  j->gamma = gamma;
  const float beta = h * stiffness * gamma;

  // Body B's record holds the pose the island started the step with.
  const qvVec qB = b->transform.q;
  const qvVec rB = qvJoint_Arm(qB, j->localAnchorB, b->sweep.localCenter);
  const qvVec anchor = qvVec_Add(b->transform.p, qvQuat_Rotate(qB, qvVec_ClearW(j->localAnchorB)));
  j->bias = qvVec_ClearW(qvVec_Scale(qvVec_Sub(j->target, anchor), beta));

  const qvMat33& iB = data.inverseInertias[ib];
  j->armRows = qvJoint_ArmRows(rB);
  // Row i is I_B (rB x e_i), so the rows weighted by P sum to I_B (rB x P).
  for (int i = 0; i < 3; ++i) j->angularResponseRows.row[i] = qvVec_Neg(qvMat33_MulVec(iB, j->armRows.row[i]));
  // K = (mB + gamma) I + the map P -> (I_B (rB x P)) x rB.
  qvMat33 k = qvMat33_TransformTensor(j->armRows, iB);
  const float diagonal = base->inverseMassB + gamma;
  k.row[0] = qvVec_Add(k.row[0], qvVec_Set(diagonal, 0, 0));
  k.row[1] = qvVec_Add(k.row[1], qvVec_Set(0, diagonal, 0));
  k.row[2] = qvVec_Add(k.row[2], qvVec_Set(0, 0, diagonal));
  j->mass = qvMat33_Invert(k);

  qvIslandVelocity& vb = data.velocities[ib];
  vb.w = qvVec_Scale(vb.w, ANGULAR_DAMPING);
  // The spring's impulse carries over whole, whatever the world's
  // warm-starting setting and the step ratio.
  vb.v = qvVec_Add(vb.v, qvVec_Scale(j->impulse, base->inverseMassB));
  vb.w = qvVec_Add(vb.w, qvMat33_MulTransposeVec(j->angularResponseRows, j->impulse));
}

void qvMouseJoint_SolveVelocity(qvMouseJoint* j, const qvSolverData& data, qvJoint* base) {
  qvIslandVelocity& vb = data.velocities[base->islandIndexB];
  const float h = qvVec_X(data.step.dt);
  const qvVec cdot = qvVec_Add(vb.v, qvMat33_MulTransposeVec(j->armRows, vb.w));
  const qvVec rhs = qvVec_Sub(qvVec_Sub(j->bias, cdot), qvVec_Scale(j->impulse, j->gamma));
  const qvVec old = j->impulse;
  qvVec impulse = qvVec_Add(old, qvMat33_MulVec(j->mass, rhs));
  const float maxImpulse = h * j->maxForce;
  const float lengthSq = qvVec_LengthSq3f(impulse);
  if (lengthSq > maxImpulse * maxImpulse) {
    // A cap of zero (or below) stops the spring outright; the estimate is
    // not asked for the length of a vector too short for it.
    const float scale = maxImpulse > 0.0f ? maxImpulse * qvVec_X(qvVec_RsqrtNewtonIncrement(qvVec_Splat(lengthSq))) : 0.0f;
    impulse = qvVec_Scale(impulse, scale);
  }
  j->impulse = qvVec_ClearW(impulse);
  const qvVec delta = qvVec_Sub(j->impulse, old);
  vb.v = qvVec_Add(vb.v, qvVec_Scale(delta, base->inverseMassB));
  vb.w = qvVec_Add(vb.w, qvMat33_MulTransposeVec(j->angularResponseRows, delta));
}
