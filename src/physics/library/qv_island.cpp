// Island solve, the continuous sub-step solve, contact reports and the
// island's memory.
#include "physics/library/qv_island.h"

#include <cstring>

#include "physics/library/qv_body.h"
#include "physics/library/qv_contact.h"
#include "physics/library/qv_contact_listener.h"
#include "physics/library/qv_diag.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_joint_solver.h"
#include "physics/library/qv_math.h"
#include "physics/library/qv_world.h"

namespace {

// Advances a group of bodies, with the contacts and joints listed for it, through one step. Init
// copies the index lists and takes working arrays from the world's stack; entry i of positions,
// velocities and inverse inertias belongs to entry i of the body list. Both solve functions load
// the bodies into these arrays, let the constraint solvers work on them and write finite results
// back. Report reads the contact solver's constraints, so it must run after a solve and before
// Release.
qvMat33 zeroRows() { return {{qvVec_Zero(), qvVec_Zero(), qvVec_Zero()}}; }

template <class T>
T* take(qvStackAllocator* stack, int32_t count) {
  return static_cast<T*>(qvStackAllocator_Alloc(stack, count * static_cast<int32_t>(sizeof(T))));
}

// Rows of the cross-product matrix of a times m: row i of skew(a) m.
qvMat33 skewTimes(qvVec a, const qvMat33& m) {
  // For a = (0, 0, 1) the rows become -m1, m0 and 0, a quarter turn about z.
  const float x = qvVec_X(a), y = qvVec_Y(a), z = qvVec_Z(a);
  return {{qvVec_Sub(qvVec_Scale(m.row[2], y), qvVec_Scale(m.row[1], z)),
           qvVec_Sub(qvVec_Scale(m.row[0], z), qvVec_Scale(m.row[2], x)),
           qvVec_Sub(qvVec_Scale(m.row[1], x), qvVec_Scale(m.row[0], y))}};
}

// Rows of the cross-product matrix of a.
qvMat33 skew(qvVec a) {
  const float x = qvVec_X(a), y = qvVec_Y(a), z = qvVec_Z(a);
  return {{qvVec_Set(0, -z, y), qvVec_Set(z, 0, -x), qvVec_Set(-y, x, 0)}};
}

// One Newton step of I (w' - w) + h w' x (I w') = 0 in body coordinates.
qvVec gyroscopic(qvVec w, qvVec q, const qvMat33& inertia, float h) {
  // In body coordinates the inertia tensor is constant, so the local one can be used as stored.
  const qvVec wb = qvQuat_RotateInverse(q, w);
  const qvVec iw = qvMat33_MulVec(inertia, wb);
  const qvVec f = qvVec_Scale(qvVec_Cross(wb, iw), h);
  const qvMat33 a = skewTimes(wb, inertia);
  const qvMat33 b = skew(iw);
  qvMat33 j;
  for (int r = 0; r < 3; ++r) j.row[r] = qvVec_Add(inertia.row[r], qvVec_Scale(qvVec_Sub(a.row[r], b.row[r]), h));
  const qvVec next = qvVec_Sub(wb, qvMat33_Solve(j, f));
  return qvQuat_Rotate(q, next);
}

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// v limited to length limit (refined reciprocal square root).
qvVec limitSpeed(qvVec v, float limit) {
  const float lengthSq = qvVec_LengthSq3f(v);
  // Written as a negated test so that a NaN length also returns v unchanged. For v = (3, 4, 0) and
  // limit 2, 25 > 4 and the factor is 2 / 5, giving (1.2, 1.6, 0).
  if (!(lengthSq > limit * limit)) return v;
  return qvVec_Scale(v, limit * qvVec_X(qvVec_RsqrtNewton(qvVec_Splat(lengthSq))));
}

void integrate(qvIslandPosition* p, qvIslandVelocity* v, const qvBody* b, float h) {
  // One bad component in either vector stops the body altogether, so it keeps its pose for this
  // step instead of spreading NaNs.
  if (!qvVec_IsFinite3(v->v) || !qvVec_IsFinite3(v->w)) v->v = v->w = qvVec_Zero();
  // Limiting comes before the move, so the centre travels at most about maxLinearSpeed * h. The
  // limited values stay in v and are what the caller writes back.
  v->v = limitSpeed(v->v, b->maxLinearSpeed);
  v->w = limitSpeed(v->w, b->maxAngularSpeed);
  p->c = qvVec_Add(p->c, qvVec_Scale(v->v, h));
  // First-order step q + h/2 (w, 0) q, which lengthens q a little: identity with w = (0, 0, 2) and
  // h = 0.01 gives (0, 0, 0.01, 1), squared length 1.0001. Hence the normalisation below, skipped
  // when the length is too near zero to divide by.
  const qvVec q = qvVec_Add(p->q, qvVec_Scale(qvQuat_Multiply(qvVec_ClearW(v->w), p->q), 0.5f * h));
  const float lengthSq = qvVec_X(qvVec_Dot4(q, q));
  p->q = lengthSq > QV_TINY ? qvVec_Mul(q, qvVec_RsqrtNewton(qvVec_Splat(lengthSq))) : q;
}

// The solved pose and velocities back into the body, where finite.
void writeBack(qvBody* b, const qvIslandPosition& p, const qvIslandVelocity& v) {
  if (qvVec_IsFinite3(p.c) && qvVec_IsFinite4(p.q)) {
    b->sweep.q = b->transform.q = p.q;
    b->sweep.c = p.c;
    // The solver moves the centre of mass, the transform holds the body origin. Unrotated, centre
    // (5, 0, 0) with local centre (1, 0, 0) puts the origin at (4, 0, 0).
    b->transform.p = qvVec_Sub(p.c, qvQuat_Rotate(p.q, b->sweep.localCenter));
  }
  if (qvVec_IsFinite3(v.v) && qvVec_IsFinite3(v.w)) {
    b->linearVelocity = v.v;
    b->angularVelocity = v.w;
  }
}

// Hands out pointers to the island's own arrays, so what the joint and contact solvers write
// through it is what integrate and writeBack later read.
qvSolverData solverData(qvIsland* is) {
  qvSolverData d;
  d.step = is->step;
  d.positions = is->positions;
  d.velocities = is->velocities;
  d.inverseInertias = is->inverseInertias;
  d.bodies = is->bodies;
  d.contacts = is->contacts;
  return d;
}

// Positions, velocities and world inverse inertias of the island bodies,
// without integrating.
void loadBody(qvIsland* is, int32_t i, qvBody* b) {
  is->positions[i] = {b->sweep.c, b->sweep.q};
  switch (qvBody_Kind(b)) {
    case QV_BODY_STATIC:
      is->velocities[i] = {qvVec_Zero(), qvVec_Zero()};
      is->inverseInertias[i] = zeroRows();
      break;
    case QV_BODY_KINEMATIC:
      is->velocities[i] = {b->linearVelocity, b->angularVelocity};
      // A kinematic body keeps its velocity, but its zero inverse inertia means angular impulses
      // cannot change its spin.
      is->inverseInertias[i] = zeroRows();
      break;
    default:
      is->velocities[i] = {b->linearVelocity, b->angularVelocity};
      // Rotates the local inverse inertia into world axes at the current orientation; it is not
      // refreshed here as the solve turns the body.
      is->inverseInertias[i] = qvMat33_TransformTensor(qvMat33_FromQuat(b->sweep.q), b->localInverseInertia);
      break;
  }
}

// Must run before writeBack replaces c and q, so that the sweep spans from the pose before the
// step to the solved one.
void startSweep(qvBody* b) {
  b->sweep.c0 = b->sweep.c;
  b->sweep.q0 = b->sweep.q;
  b->sweep.alpha0 = qvVec_Zero();
}

}  // namespace

void qvIsland_Init(qvIsland* is, qvWorld* w, const qvIslandSearch& s) {
  is->world = static_cast<int16_t>(w->index);
  is->gravity = w->gravity;
  // These are bare addresses of pool storage. A pool that grows frees its old block, so no body,
  // joint, fixture or contact may be allocated while the island is in use.
  is->bodies = reinterpret_cast<qvBody*>(w->pools[QV_POOL_BODIES].records);
  is->bodyHighWater = w->pools[QV_POOL_BODIES].highWater;
  is->joints = reinterpret_cast<qvJoint*>(w->pools[QV_POOL_JOINTS].records);
  is->jointHighWater = w->pools[QV_POOL_JOINTS].highWater;
  is->fixtures = reinterpret_cast<qvFixture*>(w->pools[QV_POOL_FIXTURES].records);
  is->contacts = reinterpret_cast<qvContact*>(w->pools[QV_POOL_CONTACTS].records);
  is->listener = w->contactListener;
  is->stack = &w->stackAllocator;
  is->profile[0] = &w->profile.islandSetup;
  is->profile[1] = &w->profile.islandVelocity;
  is->profile[2] = &w->profile.islandPosition;
  // First of the consecutive joint-kind pools; indexing from here depends on the order of
  // qvPoolKind.
  is->jointKindPools = &w->pools[QV_POOL_DISTANCE_JOINTS];
  is->step = s.step;
  is->bodyCount = s.bodyCount;
  is->contactCount = s.contactCount;
  is->jointCount = s.jointCount;
  is->next = nullptr;

  // One block holds the three lists end to end, so Release frees it through bodyList alone.
  int32_t* lists = take<int32_t>(is->stack, s.bodyCount + s.contactCount + s.jointCount);
  is->bodyList = lists;
  is->contactList = lists + s.bodyCount;
  is->jointList = is->contactList + s.contactCount;
  if (s.bodyCount) std::memcpy(is->bodyList, s.bodies, sizeof(int32_t) * s.bodyCount);
  if (s.contactCount) std::memcpy(is->contactList, s.contacts, sizeof(int32_t) * s.contactCount);
  if (s.jointCount) std::memcpy(is->jointList, s.joints, sizeof(int32_t) * s.jointCount);
  is->positions = take<qvIslandPosition>(is->stack, s.bodyCount);
  is->velocities = take<qvIslandVelocity>(is->stack, s.bodyCount);
  is->inverseInertias = take<qvMat33>(is->stack, s.bodyCount);
  qvContactSolver_Create(&is->contactSolver, w, is->contactList, s.contactCount, is->stack);
}

// Gives memory back in the reverse of the order Init took it, as a stack allocator needs; the
// contact solver, created last, goes first.
void qvIsland_Release(qvIsland* is) {
  qvContactSolver_Destroy(&is->contactSolver, is->stack);
  qvStackAllocator_Free(is->stack, is->inverseInertias);
  qvStackAllocator_Free(is->stack, is->velocities);
  qvStackAllocator_Free(is->stack, is->positions);
  qvStackAllocator_Free(is->stack, is->bodyList);
  is->inverseInertias = nullptr;
  is->velocities = nullptr;
  is->positions = nullptr;
  is->bodyList = is->contactList = is->jointList = nullptr;
}

void qvIsland_Solve(void* argument) {
  auto* is = static_cast<qvIsland*>(argument);
  const float h = qvVec_X(is->step.dt);
  qvTimer timer;
  qvTimer_Start(&timer);

  for (int32_t i = 0; i < is->bodyCount; ++i) {
    qvBody* b = &is->bodies[is->bodyList[i]];
    // Static bodies are loaded too, because constraints may refer to their entries.
    loadBody(is, i, b);
    const int32_t kind = qvBody_Kind(b);
    if (kind == QV_BODY_STATIC) continue;
    if (kind == QV_BODY_DYNAMIC) {
      qvIslandVelocity& v = is->velocities[i];
      const qvMat33& W = is->inverseInertias[i];
      // Multiplying by mass here and by inverse mass below cancels for gravity but not for the
      // applied force: mass 2, gravity -10, h 0.01 gives -20 * 0.01 * 0.5 = -0.1.
      const qvVec weight = qvVec_Scale(is->gravity, b->gravityScale * b->mass);
      v.v = qvVec_Add(v.v, qvVec_Scale(qvVec_Add(weight, b->force), h * b->inverseMass));
      v.w = qvVec_Add(v.w, qvVec_Scale(qvMat33_MulVec(W, b->torque), h));
      v.w = gyroscopic(v.w, b->sweep.q, b->localInertia, h);
      if (is->step.clearForces) b->force = b->torque = qvVec_Zero();
      // The clamp makes strong damping stop a body instead of reversing it: with h 0.02, damping 5
      // leaves a factor 0.9, while damping 60 would give -0.2 and becomes 0.
      v.v = qvVec_Scale(v.v, clamp01(1.0f - h * b->linearDamping));
      v.w = qvVec_Scale(v.w, clamp01(1.0f - h * b->angularDamping));
    }
    startSweep(b);
  }

  const qvSolverData data = solverData(is);
  for (int32_t i = 0; i < is->jointCount; ++i) {
    qvJoint* j = &is->joints[is->jointList[i]];
    qvJoint_Prepare(j, is->jointKindPools, &is->bodies[j->edge[0].body], &is->bodies[j->edge[1].body], data);
  }
  qvContactSolver_InitVelocityConstraints(&is->contactSolver, data);
  // The counter belongs to the world and is shared by its islands, hence the atomic add.
  qvAtomicAddFloat(is->profile[0], qvTimer_GetMilliseconds(&timer));
  qvTimer_Start(&timer);

  for (int32_t it = 0; it < is->step.velocityIterations; ++it) {
    for (int32_t i = 0; i < is->jointCount; ++i)
      qvJoint_SolveVelocity(&is->joints[is->jointList[i]], is->jointKindPools, data);
    // Contacts come after joints in each iteration, so the last correction before integration is
    // theirs.
    qvContactSolver_SolveVelocityConstraints(&is->contactSolver, data);
  }
  qvContactSolver_StoreImpulses(&is->contactSolver);

  // Poses move only after the velocity iterations, so the motion already respects the constraints.
  for (int32_t i = 0; i < is->bodyCount; ++i) {
    const qvBody* b = &is->bodies[is->bodyList[i]];
    if (qvBody_Kind(b) != QV_BODY_STATIC) integrate(&is->positions[i], &is->velocities[i], b, h);
  }
  qvAtomicAddFloat(is->profile[1], qvTimer_GetMilliseconds(&timer));
  qvTimer_Start(&timer);

  const qvVec beta = qvVec_Splat(QV_BAUMGARTE);
  for (int32_t it = 0; it < is->step.positionIterations; ++it) {
    for (int32_t i = 0; i < is->jointCount; ++i)
      qvJoint_SolvePosition(&is->joints[is->jointList[i]], is->jointKindPools, data);
    qvContactSolver_SolvePositionConstraints(&is->contactSolver, data, beta);
  }

  for (int32_t i = 0; i < is->bodyCount; ++i) {
    qvBody* b = &is->bodies[is->bodyList[i]];
    if (qvBody_Kind(b) != QV_BODY_STATIC) writeBack(b, is->positions[i], is->velocities[i]);
  }

  if (is->step.sleepingAllowed && is->bodyCount > 0) {
    // The island sleeps as a whole, so its least rested body decides: sleep times 0.6 and 0.1 give
    // 0.1. A single body that moves too fast or may not sleep sets it to 0.
    float minTime = QV_FLT_MAX;
    for (int32_t i = 0; i < is->bodyCount; ++i) {
      qvBody* b = &is->bodies[is->bodyList[i]];
      if (qvBody_Kind(b) == QV_BODY_STATIC) continue;
      const qvIslandVelocity& v = is->velocities[i];
      if ((b->flags & QV_BODY_SLEEPING_ALLOWED) && qvVec_LengthSq3f(v.w) <= QV_ANGULAR_SLEEP_TOLERANCE_SQ &&
          qvVec_LengthSq3f(v.v) <= QV_LINEAR_SLEEP_TOLERANCE_SQ) {
        b->sleepTime += h;
        if (b->sleepTime < minTime) minTime = b->sleepTime;
      } else {
        b->sleepTime = 0.0f;
        minTime = 0.0f;
      }
    }
    if (minTime >= QV_TIME_TO_SLEEP) {
      for (int32_t i = 0; i < is->bodyCount; ++i) {
        qvBody* b = &is->bodies[is->bodyList[i]];
        if (qvBody_Kind(b) == QV_BODY_STATIC || (b->flags & QV_BODY_ASLEEP)) continue;
        b->flags |= QV_BODY_ASLEEP;
        // Clearing velocities and forces lets the body start from rest when it is woken.
        b->linearVelocity = b->angularVelocity = b->force = b->torque = qvVec_Zero();
      }
    }
  }
  qvAtomicAddFloat(is->profile[2], qvTimer_GetMilliseconds(&timer));
}

void qvIsland_SolveContinuous(void* argument) {
  auto* is = static_cast<qvIsland*>(argument);
  const float h = qvVec_X(is->step.dt);
  // Only loads: forces, gravity and damping are not applied in the sub-step, and joints are not
  // solved.
  for (int32_t i = 0; i < is->bodyCount; ++i) loadBody(is, i, &is->bodies[is->bodyList[i]]);

  const qvSolverData data = solverData(is);
  qvContactSolver_InitVelocityConstraints(&is->contactSolver, data);
  for (int32_t it = 0; it < is->step.velocityIterations; ++it)
    qvContactSolver_SolveVelocityConstraints(&is->contactSolver, data);
  const qvVec beta = qvVec_Splat(QV_BAUMGARTE_CONTINUOUS);
  // Stops as soon as the solver returns true, unlike qvIsland_Solve, which runs all its position
  // iterations.
  for (int32_t it = 0; it < is->step.positionIterations; ++it)
    if (qvContactSolver_SolvePositionConstraints(&is->contactSolver, data, beta)) break;

  if (is->bodyCount == 0) return;
  // Only the first body in the list is moved and written back; the others serve as the other side
  // of its contacts and keep their poses and velocities.
  qvBody* b = &is->bodies[is->bodyList[0]];
  qvIslandPosition p = is->positions[0];
  if (qvVec_IsFinite3(p.c) && qvVec_IsFinite4(p.q)) {
    // The corrected pose becomes the start of the sweep as well; the writeBack at the end moves
    // only c and q, leaving the sweep to cover the rest of the motion.
    b->sweep.c0 = b->sweep.c = p.c;
    b->sweep.q0 = b->sweep.q = b->transform.q = p.q;
    b->transform.p = qvVec_Sub(p.c, qvQuat_Rotate(p.q, b->sweep.localCenter));
  }
  if (qvBody_Kind(b) == QV_BODY_STATIC) return;
  qvIslandVelocity v = is->velocities[0];
  // Reads the pose back from the body, so a correction that was not finite is dropped and
  // integration starts from the body's previous pose.
  p = {b->sweep.c, b->sweep.q};
  integrate(&p, &v, b, h);
  writeBack(b, p, v);
}

void qvIsland_Report(qvIsland* is) {
  if (!is->listener) return;
  const qvContactSolver& s = is->contactSolver;
  const uint16_t world = static_cast<uint16_t>(is->world);
  for (int32_t i = 0; i < s.constraintCount; ++i) {
    const qvContactVelocityConstraint& vc = s.velocityConstraints[i];
    const qvManifold* m = vc.manifold;
    qvContactReport r;
    // Clears the points beyond pointCount and any padding, so the listener sees no stale stack
    // bytes.
    std::memset(static_cast<void*>(&r), 0, sizeof(r));
    r.normal = vc.normal;
    r.anchor = vc.anchor;
    r.tangentImpulse = m->tangentImpulse;
    const qvFixture& fa = is->fixtures[vc.fixtureA];
    const qvFixture& fb = is->fixtures[vc.fixtureB];
    // The generation in the handle lets a listener that keeps it detect later that the fixture is
    // gone and its slot reused.
    r.fixtureA = qvHandle_Make(world, fa.generation, fa.slot);
    r.fixtureB = qvHandle_Make(world, fb.generation, fb.slot);
    r.pointCount = vc.pointCount;
    for (int32_t k = 0; k < vc.pointCount && k < QV_MANIFOLD_POINTS; ++k) {
      const qvContactVelocityPoint& vp = s.velocityPoints[vc.firstPoint + k];
      qvContactReportPoint& rp = r.points[k];
      rp.position = m->points[k].position;
      rp.normalVelocity = qvVec_Lane(vp.reportTerms, 1);
      rp.tangentSpeed = qvVec_Lane(vp.reportTerms, 2);
      rp.normalImpulse = qvVec_Lane(vp.normalTerms, 3);
      rp.feature = m->points[k].key;
      rp.flags = static_cast<uint8_t>((qvVec_Lane(vp.reportTerms, 0) != 0.0f ? QV_REPORT_POINT_NEW : 0) |
                                      (m->points[k].key.feature.kindA == QV_FEATURE_EDGE ? QV_REPORT_POINT_EDGE_OF_A
                                                                                          : 0));
    }
    // The report is a local rebuilt for each constraint, so a listener must copy whatever it wants
    // to keep.
    is->listener->Report(r);
  }
}
