// Contact solver: set-up with warm starting, velocity iterations with
// friction patches, storing impulses, position iterations.
#include "physics/library/qv_contact_solver.h"

#include "physics/library/qv_body.h"
#include "physics/library/qv_contact.h"
#include "physics/library/qv_math.h"
#include "physics/library/qv_memory.h"
#include "physics/library/qv_world.h"

namespace {

// 1/x by the refined estimate, 0 unless |x| > QV_TINY.
float guardedInverse(float x) {
  // QV_TINY keeps a near-zero x out of the reciprocal estimate. Callers read the 0 as an effective
  // mass that yields no impulse.
  const float magnitude = x < 0.0f ? -x : x;
  return magnitude > QV_TINY ? qvVec_X(qvVec_RcpNewton(qvVec_Splat(x))) : 0.0f;
}

qvVec mul(const qvMat33& m, qvVec v) { return qvMat33_MulVec(m, v); }

// Sums two matrices row by row; the rolling set-up uses it to add both bodies' inverse inertias.
qvMat33 addRows(const qvMat33& a, const qvMat33& b) {
  return {{qvVec_Add(a.row[0], b.row[0]), qvVec_Add(a.row[1], b.row[1]), qvVec_Add(a.row[2], b.row[2])}};
}

// Scales by the refined inverse square root of the four-lane squared length, so q must not be the
// zero quaternion.
qvVec normalizeQuat(qvVec q) { return qvVec_Mul(q, qvVec_RsqrtNewton(qvVec_Dot4(q, q))); }

// The orientation turned by the angular impulse theta: q + 0.5 (theta, 0) q.
qvVec turn(qvVec q, qvVec theta) {
  // This is a first-order step, so the sum grows slightly longer than 1 and must be normalized.
  // From the identity, a theta of (0, 0, 0.2) gives (0, 0, 0.1, 1) before scaling. Theta is in
  // world axes, which is why it multiplies from the left, and its w lane must be 0 to form a pure
  // quaternion.
  return normalizeQuat(qvVec_Add(q, qvVec_Scale(qvQuat_Multiply(qvVec_ClearW(theta), q), 0.5f)));
}

// m R(q) (I^-1 (R(q)^T v)) with the body's own inverse inertia rows.
qvVec applyLocalInverse(qvVec q, const qvMat33& localInverse, float mass, qvVec v) {
  // The position stage turns bodies between points, which would make a stored world-space inverse
  // inertia stale. Carrying v into the body's frame and back with the current q avoids that. The
  // mass factor matches the scaling used in the position point's effective mass.
  return qvVec_Scale(qvQuat_Rotate(q, mul(localInverse, qvQuat_RotateInverse(q, v))), mass);
}

float lane(qvVec v, int i) { return qvVec_Lane(v, i); }

// The soft contact's frequency turned into an angular frequency, as the spring and damper formulas
// need.
constexpr float SOFT_OMEGA = QV_TWO_PI * QV_SOFT_FREQUENCY;

}  // namespace

// Counts manifolds and points first so that each array is allocated once at its exact size. The
// contact list is only borrowed and must outlive the solver. Manifold and point counts must not
// change before the constraints are initialized, because that pass fills the arrays without
// checking bounds.
void qvContactSolver_Create(qvContactSolver* s, const qvWorld* w, const int32_t* contacts, int32_t count,
                            qvStackAllocator* stack) {
  s->contacts = contacts;
  s->contactCount = count;
  int32_t manifolds = 0, points = 0;
  const qvIndexPool* pool = &w->pools[QV_POOL_CONTACTS];
  for (int32_t i = 0; i < count; ++i) {
    const qvContact* c = qvIndexPool_Get<qvContact>(pool, contacts[i]);
    manifolds += c->manifoldCount;
    for (int32_t m = 0; m < c->manifoldCount; ++m) points += c->manifolds[m].pointCount;
  }
  s->constraintCount = manifolds;
  s->pointCount = points;
  s->velocityConstraints = static_cast<qvContactVelocityConstraint*>(
      qvStackAllocator_Alloc(stack, manifolds * static_cast<int32_t>(sizeof(qvContactVelocityConstraint))));
  s->positionConstraints = static_cast<qvContactPositionConstraint*>(
      qvStackAllocator_Alloc(stack, manifolds * static_cast<int32_t>(sizeof(qvContactPositionConstraint))));
  s->velocityPoints = static_cast<qvContactVelocityPoint*>(
      qvStackAllocator_Alloc(stack, points * static_cast<int32_t>(sizeof(qvContactVelocityPoint))));
  s->positionPoints = static_cast<qvContactPositionPoint*>(
      qvStackAllocator_Alloc(stack, points * static_cast<int32_t>(sizeof(qvContactPositionPoint))));
}

// Frees in the reverse order of the allocations in Create, as a stack allocator needs. Impulses
// have to be stored before this, since they live in the velocity arrays until then.
void qvContactSolver_Destroy(qvContactSolver* s, qvStackAllocator* stack) {
  qvStackAllocator_Free(stack, s->positionPoints);
  qvStackAllocator_Free(stack, s->velocityPoints);
  qvStackAllocator_Free(stack, s->positionConstraints);
  qvStackAllocator_Free(stack, s->velocityConstraints);
  *s = qvContactSolver{};
}

// Builds the velocity and position constraints in one walk over contacts, manifolds and points,
// with running indices that match the counts made in Create. With warm starting it also applies
// last step's impulses straight to the island velocities, so it must run once, before the first
// velocity iteration.
void qvContactSolver_InitVelocityConstraints(qvContactSolver* s, const qvSolverData& data) {
  const float h = lane(data.step.dt, 0);
  const float ratio = lane(data.step.dtRatio, 0);
  const bool warm = data.step.warmStarting != 0;
  int32_t constraint = 0, point = 0;
  for (int32_t ci = 0; ci < s->contactCount; ++ci) {
    qvContact* c = &data.contacts[s->contacts[ci]];
    const qvBody* a = &data.bodies[c->bodyA];
    const qvBody* b = &data.bodies[c->bodyB];
    const int32_t ia = c->islandIndexA, ib = c->islandIndexB;
    const float mA = a->inverseMass, mB = b->inverseMass;
    const float massA = a->mass, massB = b->mass;
    const qvMat33 iA = data.inverseInertias[ia];
    const qvMat33 iB = data.inverseInertias[ib];
    const qvVec cA = data.positions[ia].c, qA = data.positions[ia].q;
    const qvVec cB = data.positions[ib].c, qB = data.positions[ib].q;
    // Working copies: every manifold of this contact adds its warm-start impulses to them, and
    // they are written back after the last one so that later contacts sharing a body see the
    // change.
    qvVec vA = data.velocities[ia].v, wA = data.velocities[ia].w;
    qvVec vB = data.velocities[ib].v, wB = data.velocities[ib].w;
    const int32_t kindA = qvBody_Kind(a), kindB = qvBody_Kind(b);
    const bool bothDynamic = kindA == QV_BODY_DYNAMIC && kindB == QV_BODY_DYNAMIC;
    // A soft contact acts as a damped spring instead of a rigid stop. It is chosen when body A is
    // kinematic, or when both bodies are dynamic and one outweighs the other by more than
    // QV_SOFT_MASS_RATIO.
    const bool soft = kindA == QV_BODY_KINEMATIC ||
                      (bothDynamic && (massB * QV_SOFT_MASS_RATIO < massA || massA * QV_SOFT_MASS_RATIO < massB));

    for (int32_t mi = 0; mi < c->manifoldCount; ++mi) {
      qvManifold* m = &c->manifolds[mi];
      qvContactVelocityConstraint& vc = s->velocityConstraints[constraint];
      qvContactPositionConstraint& pc = s->positionConstraints[constraint];
      ++constraint;
      const qvVec n = m->normal;
      vc.inverseInertiaA = iA;
      vc.inverseInertiaB = iB;
      vc.normal = n;
      // Lane order is inverse mass A, inverse mass B, mass A, mass B; both solving stages read the
      // lanes by these numbers.
      vc.masses = qvVec_Set(mA, mB, massA, massB);
      vc.manifold = m;
      vc.fixtureA = c->fixtureA;
      vc.fixtureB = c->fixtureB;
      vc.indexA = ia;
      vc.indexB = ib;
      vc.firstPoint = point;
      vc.pointCount = m->pointCount;
      pc.localInverseInertiaA = a->localInverseInertia;
      pc.localInverseInertiaB = b->localInverseInertia;
      pc.normal = n;
      pc.masses = vc.masses;
      pc.indexA = ia;
      pc.indexB = ib;
      pc.firstPoint = point;
      // A soft contact resolves its depth through the velocity bias, so a count of 0 makes the
      // position stage skip it. Its position points are still filled, which keeps the point index
      // shared by both arrays in step.
      pc.pointCount = soft ? 0 : m->pointCount;

      qvVec anchor = qvVec_Zero();
      for (int32_t k = 0; k < m->pointCount; ++k) {
        const qvManifoldPoint& mp = m->points[k];
        qvContactVelocityPoint& vp = s->velocityPoints[point];
        qvContactPositionPoint& pp = s->positionPoints[point];
        ++point;
        const qvVec p = mp.position;
        anchor = qvVec_Add(anchor, p);
        const qvVec rA = qvVec_Sub(p, cA), rB = qvVec_Sub(p, cB);
        // Both local points come from the same world point, so their offset along the normal
        // starts at zero and later measures only how far the bodies have moved since set-up.
        pp.localPointA = qvQuat_RotateInverse(qA, rA);
        pp.localPointB = qvQuat_RotateInverse(qB, rB);
        pp.separation = mp.separation;

        vp.rAxN = qvVec_Cross(rA, n);
        vp.rBxN = qvVec_Cross(rB, n);
        vp.iArAxN = mul(iA, vp.rAxN);
        vp.iBrBxN = mul(iB, vp.rBxN);
        const float angularA = qvVec_Dot3f(vp.rAxN, vp.iArAxN);
        const float angularB = qvVec_Dot3f(vp.rBxN, vp.iBrBxN);
        // Relative normal velocity gained per unit of normal impulse; its inverse is the impulse
        // that removes one unit of velocity. If it is about zero, the mass becomes 0 and the point
        // applies nothing.
        const float kNormal = mA + mB + angularA + angularB;
        float normalMass = guardedInverse(kNormal);
        float gamma = 0.0f, bias = 0.0f;
        if (soft) {
          // Stiffness and damping are scaled by the effective mass, so the spring keeps the same
          // frequency and damping ratio whatever the bodies weigh.
          const float springK = normalMass * SOFT_OMEGA * SOFT_OMEGA;
          const float damping = 2.0f * normalMass * QV_SOFT_DAMPING_RATIO * SOFT_OMEGA;
          // Gamma is the softness of an implicit spring step. It is added to the inverse mass
          // below and fed back with the accumulated impulse during solving, so those two uses must
          // stay paired.
          gamma = guardedInverse(h * (damping + h * springK));
          // Takes the larger of the two, so penetration past the limit does not strengthen the
          // spring's push any further.
          const float depth = mp.separation > QV_SOFT_PENETRATION_LIMIT ? mp.separation : QV_SOFT_PENETRATION_LIMIT;
          bias = depth * h * springK * gamma;
          normalMass = guardedInverse(kNormal + gamma);
        }
        // Each body's terms are multiplied by its own mass, which takes the mass ratio out of the
        // position correction. For inverse masses 0.25 and 1 with masses 4 and 1 and no angular
        // part, the sum is 1 + 1 = 2, so each body moves half the error.
        const float positionK = massA * (mA + angularA) + massB * (mB + angularB);
        pp.mass = positionK > QV_TINY ? qvVec_X(qvVec_RcpNewton(qvVec_Splat(positionK))) : 0.0f;

        const qvVec vRel = qvVec_Sub(qvVec_Add(vB, qvVec_Cross(wB, rB)), qvVec_Add(vA, qvVec_Cross(wA, rA)));
        const float vn = qvVec_Dot3f(n, vRel);
        // vn is negative when the bodies approach. With restitution 0.5 and vn -10, if that is
        // past the threshold, the bias gains -5 and the solver aims for a separating speed of 5.
        // Slower approaches get no bounce.
        if (vn < -QV_RESTITUTION_THRESHOLD) bias += c->restitution * vn;

        float impulse = 0.0f;
        if (warm) {
          impulse = mp.normalImpulse * ratio;
          // The normal points from A to B, so A receives the negative impulse and B the positive
          // one. The same signs hold throughout the solver.
          const qvVec P = qvVec_Scale(n, impulse);
          vA = qvVec_Sub(vA, qvVec_Scale(P, mA));
          wA = qvVec_Sub(wA, qvVec_Scale(vp.iArAxN, impulse));
          vB = qvVec_Add(vB, qvVec_Scale(P, mB));
          wB = qvVec_Add(wB, qvVec_Scale(vp.iBrBxN, impulse));
        }
        // Lanes: effective mass, softness, bias, accumulated impulse. The last one is rewritten by
        // each velocity iteration and finally stored in the manifold.
        vp.normalTerms = qvVec_Set(normalMass, gamma, bias, impulse);
        const float tangential = qvVec_X(qvVec_Length3(qvVec_Sub(vRel, qvVec_Scale(n, vn))));
        // Records whether the point is new, and its normal and tangential speeds from before its
        // own warm-start impulse. The solving passes here do not read them.
        vp.reportTerms = qvVec_Set(mp.isNew ? 1.0f : 0.0f, vn, tangential, 0.0f);
      }

      // Friction acts at the average of the points rather than at each one. The test avoids
      // dividing by zero for a manifold without points.
      anchor = m->pointCount > 0 ? qvVec_Scale(anchor, 1.0f / static_cast<float>(m->pointCount)) : anchor;
      vc.anchor = anchor;
      const float ny = qvVec_Y(n);
      // Picks a perpendicular that cannot degenerate: if |ny| is at most 0.5, x and z together
      // hold at least 0.75 of the unit normal's squared length. For n = (0, 1, 0) the first form
      // gives t1 = (1, 0, 0), and the cross product gives t2 = (0, 0, -1).
      const qvVec t1 = (ny > 0.5f || ny < -0.5f) ? qvVec_Normalize3(qvVec_Set(ny, -qvVec_X(n), 0))
                                                  : qvVec_Normalize3(qvVec_Set(qvVec_Z(n), 0, -qvVec_X(n)));
      const qvVec t2 = qvVec_Cross(n, t1);
      vc.tangent1 = qvVec_ClearW(t1);
      vc.tangent2 = qvVec_ClearW(t2);
      const qvVec rA = qvVec_Sub(anchor, cA), rB = qvVec_Sub(anchor, cB);
      vc.rAxT1 = qvVec_Cross(rA, t1);
      vc.rBxT1 = qvVec_Cross(rB, t1);
      vc.rAxT2 = qvVec_Cross(rA, t2);
      vc.rBxT2 = qvVec_Cross(rB, t2);
      vc.iArAxT1 = mul(iA, vc.rAxT1);
      vc.iBrBxT1 = mul(iB, vc.rBxT1);
      vc.iArAxT2 = mul(iA, vc.rAxT2);
      vc.iBrBxT2 = mul(iB, vc.rBxT2);
      const float k11 = mA + mB + qvVec_Dot3f(vc.rAxT1, vc.iArAxT1) + qvVec_Dot3f(vc.rBxT1, vc.iBrBxT1);
      const float k22 = mA + mB + qvVec_Dot3f(vc.rAxT2, vc.iArAxT2) + qvVec_Dot3f(vc.rBxT2, vc.iBrBxT2);
      const float k12 = qvVec_Dot3f(vc.rAxT1, vc.iArAxT2) + qvVec_Dot3f(vc.rBxT1, vc.iBrBxT2);
      // The two tangent directions are coupled through rotation, so they are solved together with
      // a symmetric 2x2 inverse. A near-zero determinant leaves the inverse at zero, and the
      // iterations then only clamp the impulse already held.
      const float det = k11 * k22 - k12 * k12;
      const float detMagnitude = det < 0.0f ? -det : det;
      float m11 = 0.0f, m12 = 0.0f, m22 = 0.0f;
      if (detMagnitude > QV_TINY) {
        const float inv = 1.0f / det;
        m11 = k22 * inv;
        m12 = -k12 * inv;
        m22 = k11 * inv;
      }
      const float twistK = qvVec_Dot3f(n, mul(iA, n)) + qvVec_Dot3f(n, mul(iB, n));
      const float twistMass = twistK > QV_TINY ? 1.0f / twistK : 0.0f;
      vc.tangentMass = qvVec_Set(m11, m12, m22, twistMass);

      float spread = 0.0f;
      for (int32_t k = 0; k < m->pointCount; ++k)
        spread += qvVec_LengthSq3f(qvVec_Sub(m->points[k].position, anchor));
      spread = m->pointCount > 0 ? spread / static_cast<float>(m->pointCount) : 0.0f;
      // The twist limit grows with the root mean square distance of the points from the anchor. A
      // single point lies on its own anchor, so it gets a spread of 0 and resists no twist.
      const float twistFriction = QV_TWIST_RADIUS_FACTOR * c->friction * qvVec_X(qvVec_Sqrt(qvVec_Splat(spread)));
      vc.frictionLimits = qvVec_Set(c->friction, twistFriction, c->rollingResistance, 0.0f);
      // Inverted only when rolling resistance is positive; the solver tests the same value before
      // using this matrix.
      vc.rollingMass = c->rollingResistance > 0.0f ? qvMat33_Invert(addRows(iA, iB))
                                                   : qvMat33{{qvVec_Zero(), qvVec_Zero(), qvVec_Zero()}};

      if (warm) {
        // The old friction impulse is kept as a world vector because the tangents may differ from
        // last step's. Projecting it on the new pair recovers the two components.
        const float f1 = qvVec_Dot3f(m->tangentImpulse, t1) * ratio;
        const float f2 = qvVec_Dot3f(m->tangentImpulse, t2) * ratio;
        const float twist = m->twistImpulse * ratio;
        const qvVec rolling = qvVec_Scale(m->rollingImpulse, ratio);
        vc.patchImpulse = qvVec_Set(f1, f2, twist, 0.0f);
        vc.rollingImpulse = rolling;
        const qvVec P = qvVec_Add(qvVec_Scale(t1, f1), qvVec_Scale(t2, f2));
        vA = qvVec_Sub(vA, qvVec_Scale(P, mA));
        vB = qvVec_Add(vB, qvVec_Scale(P, mB));
        const qvVec twistN = qvVec_Scale(n, twist);
        const qvVec angA = qvVec_Add(qvVec_Add(qvVec_Scale(vc.rAxT1, f1), qvVec_Scale(vc.rAxT2, f2)),
                                     qvVec_Add(twistN, rolling));
        const qvVec angB = qvVec_Add(qvVec_Add(qvVec_Scale(vc.rBxT1, f1), qvVec_Scale(vc.rBxT2, f2)),
                                     qvVec_Add(twistN, rolling));
        wA = qvVec_Sub(wA, mul(iA, angA));
        wB = qvVec_Add(wB, mul(iB, angB));
      } else {
        // The iterations add to these accumulators, so without warm starting they must begin at
        // zero.
        vc.patchImpulse = qvVec_Zero();
        vc.rollingImpulse = qvVec_Zero();
      }
    }
    data.velocities[ia].v = vA;
    data.velocities[ia].w = wA;
    data.velocities[ib].v = vB;
    data.velocities[ib].w = wB;
  }
}

// Runs one pass of sequential impulses. Each constraint loads its bodies' velocities, corrects
// them and writes them back, so the next constraint works from the result. The normal points come
// last, so friction cannot undo their result within the same constraint.
void qvContactSolver_SolveVelocityConstraints(qvContactSolver* s, const qvSolverData& data) {
  for (int32_t i = 0; i < s->constraintCount; ++i) {
    qvContactVelocityConstraint& vc = s->velocityConstraints[i];
    qvIslandVelocity& va = data.velocities[vc.indexA];
    qvIslandVelocity& vb = data.velocities[vc.indexB];
    qvVec vA = va.v, wA = va.w, vB = vb.v, wB = vb.w;
    const float mA = lane(vc.masses, 0), mB = lane(vc.masses, 1);
    const qvMat33& iA = vc.inverseInertiaA;
    const qvMat33& iB = vc.inverseInertiaB;
    qvContactVelocityPoint* points = &s->velocityPoints[vc.firstPoint];

    float total = 0.0f;
    // The friction limits use the normal impulses from the previous pass or from warm starting. On
    // a first pass without warm starting the total is 0, so rolling, sliding and twist friction
    // are all clamped to nothing.
    for (int32_t k = 0; k < vc.pointCount; ++k) total += lane(points[k].normalTerms, 3);
    const float friction = lane(vc.frictionLimits, 0);
    const float twistFriction = lane(vc.frictionLimits, 1);
    const float rollingResistance = lane(vc.frictionLimits, 2);

    if (rollingResistance > 0.0f) {
      const qvVec old = vc.rollingImpulse;
      // Aims to make both angular velocities equal, then limits the length of the accumulated
      // impulse, not of this pass's change.
      qvVec lambda = qvVec_Add(old, mul(vc.rollingMass, qvVec_Sub(wA, wB)));
      const float limit = rollingResistance * total;
      const float lengthSq = qvVec_LengthSq3f(lambda);
      if (lengthSq > limit * limit && lengthSq > QV_TINY)
        lambda = qvVec_Scale(lambda, limit * qvVec_X(qvVec_RsqrtNewton(qvVec_Splat(lengthSq))));
      vc.rollingImpulse = lambda;
      const qvVec delta = qvVec_Sub(lambda, old);
      wA = qvVec_Sub(wA, mul(iA, delta));
      wB = qvVec_Add(wB, mul(iB, delta));
    }

    {
      const qvVec dv = qvVec_Sub(vB, vA);
      const float cdot1 = qvVec_Dot3f(dv, vc.tangent1) + qvVec_Dot3f(vc.rBxT1, wB) - qvVec_Dot3f(vc.rAxT1, wA);
      const float cdot2 = qvVec_Dot3f(dv, vc.tangent2) + qvVec_Dot3f(vc.rBxT2, wB) - qvVec_Dot3f(vc.rAxT2, wA);
      const float m11 = lane(vc.tangentMass, 0), m12 = lane(vc.tangentMass, 1), m22 = lane(vc.tangentMass, 2);
      const float old1 = lane(vc.patchImpulse, 0), old2 = lane(vc.patchImpulse, 1);
      float l1 = old1 - (m11 * cdot1 + m12 * cdot2);
      float l2 = old2 - (m12 * cdot1 + m22 * cdot2);
      // Clamps the pair to a circle, so friction is equally strong in every tangent direction.
      // With friction 0.5 and total 10 the limit is 5, and a candidate of (6, 8) with length 10 is
      // scaled to (3, 4). The QV_TINY test keeps the inverse square root away from zero.
      const float limit = friction * total;
      const float lengthSq = l1 * l1 + l2 * l2;
      if (lengthSq > limit * limit && lengthSq > QV_TINY) {
        const float scale = limit * qvVec_X(qvVec_RsqrtNewton(qvVec_Splat(lengthSq)));
        l1 *= scale;
        l2 *= scale;
      }
      // Only the change from the accumulated impulse is applied, since the velocities already
      // contain the old part.
      const float d1 = l1 - old1, d2 = l2 - old2;
      const qvVec P = qvVec_Add(qvVec_Scale(vc.tangent1, d1), qvVec_Scale(vc.tangent2, d2));
      vA = qvVec_Sub(vA, qvVec_Scale(P, mA));
      vB = qvVec_Add(vB, qvVec_Scale(P, mB));
      wA = qvVec_Sub(wA, qvVec_Add(qvVec_Scale(vc.iArAxT1, d1), qvVec_Scale(vc.iArAxT2, d2)));
      wB = qvVec_Add(wB, qvVec_Add(qvVec_Scale(vc.iBrBxT1, d1), qvVec_Scale(vc.iBrBxT2, d2)));
      vc.patchImpulse = qvVec_Set(l1, l2, lane(vc.patchImpulse, 2), 0.0f);
    }

    {
      const float old = lane(vc.patchImpulse, 2);
      const float limit = twistFriction * total;
      float lambda = old - lane(vc.tangentMass, 3) * qvVec_Dot3f(qvVec_Sub(wB, wA), vc.normal);
      // Twist about the normal is a single signed number, so a clamp to both sides replaces the
      // length test.
      lambda = lambda > limit ? limit : (lambda < -limit ? -limit : lambda);
      const qvVec delta = qvVec_Scale(vc.normal, lambda - old);
      wA = qvVec_Sub(wA, mul(iA, delta));
      wB = qvVec_Add(wB, mul(iB, delta));
      vc.patchImpulse = qvVec_Set(lane(vc.patchImpulse, 0), lane(vc.patchImpulse, 1), lambda, 0.0f);
    }

    const qvVec n = vc.normal;
    for (int32_t k = 0; k < vc.pointCount; ++k) {
      qvContactVelocityPoint& vp = points[k];
      // Measured from the velocities left by friction and by the points before this one.
      const float cdot = qvVec_Dot3f(n, qvVec_Sub(vB, vA)) + qvVec_Dot3f(vp.rBxN, wB) - qvVec_Dot3f(vp.rAxN, wA);
      const float mass = lane(vp.normalTerms, 0), gamma = lane(vp.normalTerms, 1);
      const float bias = lane(vp.normalTerms, 2), old = lane(vp.normalTerms, 3);
      float lambda = old - mass * (cdot + bias + gamma * old);
      // The accumulated impulse may only push, but a single change can be negative. If old is 3
      // and the new value would be -1, it becomes 0 and the delta of -3 takes back the earlier
      // push.
      lambda = lambda > 0.0f ? lambda : 0.0f;
      const float delta = lambda - old;
      const qvVec P = qvVec_Scale(n, delta);
      vA = qvVec_Sub(vA, qvVec_Scale(P, mA));
      wA = qvVec_Sub(wA, qvVec_Scale(vp.iArAxN, delta));
      vB = qvVec_Add(vB, qvVec_Scale(P, mB));
      wB = qvVec_Add(wB, qvVec_Scale(vp.iBrBxN, delta));
      vp.normalTerms = qvVec_Set(mass, gamma, bias, lambda);
    }
    va.v = vA;
    va.w = wA;
    vb.v = vB;
    vb.w = wB;
  }
}

// Run after the last velocity iteration. It writes through the manifold pointers taken at set-up,
// so the manifolds must stay in place until then.
void qvContactSolver_StoreImpulses(qvContactSolver* s) {
  for (int32_t i = 0; i < s->constraintCount; ++i) {
    const qvContactVelocityConstraint& vc = s->velocityConstraints[i];
    qvManifold* m = vc.manifold;
    for (int32_t k = 0; k < vc.pointCount; ++k)
      m->points[k].normalImpulse = lane(s->velocityPoints[vc.firstPoint + k].normalTerms, 3);
    // Combined into one world vector so that the next set-up can project it on whatever tangents
    // it picks.
    m->tangentImpulse = qvVec_Add(qvVec_Scale(vc.tangent1, lane(vc.patchImpulse, 0)),
                                  qvVec_Scale(vc.tangent2, lane(vc.patchImpulse, 1)));
    m->twistImpulse = lane(vc.patchImpulse, 2);
    m->rollingImpulse = vc.rollingImpulse;
  }
}

// One pass that moves the poses directly and leaves velocities alone. The result reflects
// separations measured before each point's own correction, so a pass that starts too deep returns
// false even if it repairs everything.
bool qvContactSolver_SolvePositionConstraints(qvContactSolver* s, const qvSolverData& data, qvVec beta) {
  float smallest = 0.0f;
  const float b = qvVec_X(beta);
  for (int32_t i = 0; i < s->constraintCount; ++i) {
    const qvContactPositionConstraint& pc = s->positionConstraints[i];
    if (pc.pointCount == 0) continue;
    qvIslandPosition& pa = data.positions[pc.indexA];
    qvIslandPosition& pb = data.positions[pc.indexB];
    const float mA = lane(pc.masses, 0), mB = lane(pc.masses, 1);
    const float massA = lane(pc.masses, 2), massB = lane(pc.masses, 3);
    const qvVec n = pc.normal;
    for (int32_t k = 0; k < pc.pointCount; ++k) {
      const qvContactPositionPoint& pp = s->positionPoints[pc.firstPoint + k];
      const qvVec pA = qvVec_Add(pa.c, qvQuat_Rotate(pa.q, pp.localPointA));
      const qvVec pB = qvVec_Add(pb.c, qvQuat_Rotate(pb.q, pp.localPointB));
      // The normal stays fixed from set-up, while the anchors follow the current poses. Starting
      // from a separation of -0.5, bodies moved 0.2 apart along n now read -0.3.
      const float separation = qvVec_Dot3f(qvVec_Sub(pB, pA), n) + pp.separation;
      if (separation < smallest) smallest = separation;
      // Only penetration beyond the slop is corrected, and only the fraction beta of it. With beta
      // 0.2, a point 1 deeper than the slop gives C = -0.2. The clamp below stops separated points
      // from being pulled together.
      float C = b * (separation + QV_CONTACT_LINEAR_SLOP);
      C = C < 0.0f ? C : 0.0f;
      const qvVec P = qvVec_Scale(n, -pp.mass * C);
      // The arms must be taken before the centres move below, because both rotations depend on
      // them.
      const qvVec rA = qvVec_Sub(pA, pa.c), rB = qvVec_Sub(pB, pb.c);
      // Inverse mass times mass is the linear share that matches the mass-weighted sum behind
      // pp.mass. The poses are updated in place, so the next point is measured from the corrected
      // bodies.
      pa.c = qvVec_Sub(pa.c, qvVec_Scale(P, mA * massA));
      pa.q = turn(pa.q, qvVec_Neg(applyLocalInverse(pa.q, pc.localInverseInertiaA, massA, qvVec_Cross(rA, P))));
      pb.c = qvVec_Add(pb.c, qvVec_Scale(P, mB * massB));
      pb.q = turn(pb.q, applyLocalInverse(pb.q, pc.localInverseInertiaB, massB, qvVec_Cross(rB, P)));
    }
  }
  return smallest >= QV_CONTACT_SOLVED_SEPARATION;
}
