// Body operations beyond single fields: mass from fixtures and explicit mass
// data, kind changes, teleports, waking and sleeping, activation, forces and
// impulses, joint-chain conditioning, the continuous-collision candidate
// test and the proxy update after a step.
#include "physics/library/qv_body.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_joint.h"
#include "physics/library/qv_math.h"
#include "physics/library/qv_world.h"

namespace {

qvMat33 zeroRows() { return {{qvVec_Zero(), qvVec_Zero(), qvVec_Zero()}}; }

qvMat33 scaleRows(const qvMat33& m, float s) {
  return {{qvVec_Scale(m.row[0], s), qvVec_Scale(m.row[1], s), qvVec_Scale(m.row[2], s)}};
}

float determinant(const qvMat33& m) { return qvVec_Dot3f(m.row[0], qvVec_Cross(m.row[1], m.row[2])); }

float element(const qvMat33& m, int r, int c) { return qvVec_Lane(m.row[r], c); }

// Finite rows, a finite non-negative determinant, and equal pairs of
// off-diagonal elements.
bool validInertia(const qvMat33& m) {
  for (const qvVec& row : m.row)
    if (!qvVec_IsFinite3(row)) return false;
  const float det = determinant(m);
  // A zero determinant must pass: static and kinematic bodies carry all-zero tensors, and
  // qvBody_ConditionJointChain runs this test on them while it rescales a chain.
  if (!qvFloat_IsFinite(det) || det < 0.0f) return false;
  // The comparison is exact, with no tolerance, so a tensor whose mirrored elements differ only by
  // rounding is refused.
  return element(m, 0, 1) == element(m, 1, 0) && element(m, 0, 2) == element(m, 2, 0) &&
         element(m, 1, 2) == element(m, 2, 1);
}

// Gives null both for a stale handle and for a locked world, so callers that create or destroy
// proxies and contacts need one test. The world pointer comes from the resolve and may be used
// only when the result is not null.
qvBody* forChange(qvHandle h, qvWorld** world) {
  qvBody* b = qvBody_Resolve(h, world);
  return b && !qvWorld_IsLocked(*world) ? b : nullptr;
}

qvFixture* fixtureAt(qvWorld* w, int32_t index) { return qvIndexPool_Get<qvFixture>(&w->pools[QV_POOL_FIXTURES], index); }

template <class F>
void forEachFixture(qvWorld* w, const qvBody* b, F f) {
  for (int32_t i = b->firstFixture; i >= 0;) {
    qvFixture* fixture = fixtureAt(w, i);
    // The link is read before the callback runs, so the callback may change or unlink the fixture
    // it is handed without breaking the walk.
    const int32_t next = fixture->next;
    f(fixture);
    i = next;
  }
}

// Call this after every change of localCenter. The body origin stays where it is and the world
// centre moves. Both ends of the sweep are set, because qvBody_SynchronizeFixtures rebuilds the
// start pose from c0 and localCenter; an old c0 with a new localCenter would shift that pose.
void updateCenter(qvBody* b) {
  b->sweep.c = b->sweep.c0 = qvVec_Add(b->transform.p, qvQuat_Rotate(b->sweep.q, b->sweep.localCenter));
}

void teleport(qvWorld* w, qvBody* b, qvVec rotation, qvVec position) {
  // The rotation may have any length clearly above zero, since it is normalised here: (0, 0, 0, 2)
  // has squared length 4, is multiplied by about 1/2 and becomes (0, 0, 0, 1). A zero rotation has
  // to be refused by the caller.
  const qvVec q = qvVec_Mul(rotation, qvVec_RsqrtNewton(qvVec_Dot4(rotation, rotation)));
  b->transform.q = b->sweep.q = b->sweep.q0 = q;
  b->transform.p = position;
  // Start and end of the sweep become equal, so the jump is not seen as motion. Velocities, the
  // sleep flag and existing contacts are left as they were.
  b->sweep.c = b->sweep.c0 = qvVec_Add(position, qvQuat_Rotate(q, b->sweep.localCenter));
  forEachFixture(w, b, [&](qvFixture* f) {
    if (f->proxy >= 0) qvFixture_MoveProxy(w, f, b->transform);
  });
}

void stopMotion(qvBody* b) { b->linearVelocity = b->angularVelocity = b->force = b->torque = qvVec_Zero(); }

// The no-wake rule of the force and impulse operations: false when the
// body stays asleep.
bool readyForForce(qvBody* b, uint8_t noWake) {
  // Waking comes before the caller adds its force or impulse, because qvBody_WakeUp zeroes
  // velocities, force and torque and would otherwise erase what was just added.
  if (!noWake && (b->flags & QV_BODY_ASLEEP)) qvBody_WakeUp(b);
  return !(b->flags & QV_BODY_ASLEEP);
}

// The world-space inverse inertia applied to v: R (I^-1 (R^T v)).
qvVec applyInverseInertia(const qvBody* b, qvVec v) {
  // The inverse inertia is stored in body axes, so it needs no update when the body turns; the
  // vector is brought into those axes and back instead. A zero tensor gives zero, which keeps
  // impulses from spinning static and kinematic bodies.
  const qvVec local = qvQuat_RotateInverse(b->transform.q, v);
  return qvQuat_Rotate(b->transform.q, qvMat33_MulVec(b->localInverseInertia, local));
}

qvBody* bodyAt(qvWorld* w, int32_t index) { return qvIndexPool_Get<qvBody>(&w->pools[QV_POOL_BODIES], index); }

// ---- joint-chain walk ----------------------------------------------------------

// A list of body slots with inline room, growing on the library heap.
class BodyList {
 public:
  BodyList() : data_(inline_) {}
  ~BodyList() {
    if (data_ != inline_) qvFree(data_);
  }
  // Copying is disabled because data_ may point into the object's own inline array, and a copied
  // heap pointer would be freed twice.
  BodyList(const BodyList&) = delete;
  BodyList& operator=(const BodyList&) = delete;

  void push(int32_t v) {
    // A full list doubles: the entries are copied before the old block is released, and the inline
    // array is never passed to qvFree.
    if (count_ == capacity_) {
      const int32_t grown = capacity_ * 2;
      auto* p = static_cast<int32_t*>(qvAlloc(grown * static_cast<int32_t>(sizeof(int32_t)), QV_ALIGNMENT));
      for (int32_t i = 0; i < count_; ++i) p[i] = data_[i];
      if (data_ != inline_) qvFree(data_);
      data_ = p;
      capacity_ = grown;
    }
    data_[count_++] = v;
  }
  // The list must not be empty; callers test count() first.
  int32_t pop() { return data_[--count_]; }
  int32_t count() const { return count_; }
  int32_t operator[](int32_t i) const { return data_[i]; }

 private:
  int32_t inline_[QV_CHAIN_INLINE_BODIES];
  int32_t* data_;
  int32_t count_ = 0;
  int32_t capacity_ = QV_CHAIN_INLINE_BODIES;
};

qvJoint* jointAt(qvWorld* w, int32_t index) { return qvIndexPool_Get<qvJoint>(&w->pools[QV_POOL_JOINTS], index); }

template <class F>
void forEachJointEdge(qvWorld* w, const qvBody* b, F f) {
  // An edge number encodes both the joint and which of its two sides belongs to this body; side ^
  // 1 is then the body at the other end. The next link is read after the callback, unlike in
  // forEachFixture, so the callback must not destroy or relink the joint.
  for (int32_t e = b->firstJointEdge; e >= 0;) {
    qvJoint* j = jointAt(w, qvJointEdge_Joint(e));
    const int32_t side = qvJointEdge_Side(e);
    f(j, side);
    e = j->edge[side].next;
  }
}

// Depth-first walk over joints that lists each reachable body once, whatever its kind, so it also
// passes through static bodies. Bit 0 of collected marks the bodies found and is still set on
// return; chainMass has to clear it before another walk can start.
void collectChain(qvWorld* w, int32_t start, BodyList* list) {
  BodyList stack;
  bodyAt(w, start)->collected |= 1;
  stack.push(start);
  while (stack.count() > 0) {
    const int32_t index = stack.pop();
    list->push(index);
    forEachJointEdge(w, bodyAt(w, index), [&](qvJoint* j, int32_t side) {
      const int32_t other = j->edge[side ^ 1].body;
      qvBody* ob = bodyAt(w, other);
      if (ob->collected & 1) return;
      // Marked when pushed, not when popped, so a body reachable by two joints cannot be on the
      // stack twice and loops of joints end.
      ob->collected |= 1;
      stack.push(other);
    });
  }
}

// Sums the masses and, in the same pass, clears the mark bit of every listed body. The chain code
// depends on this side effect after each of its two walks.
float chainMass(qvWorld* w, const BodyList& list) {
  float m = 0.0f;
  for (int32_t i = 0; i < list.count(); ++i) {
    qvBody* b = bodyAt(w, list[i]);
    b->collected &= static_cast<uint8_t>(~1);
    m += b->mass;
  }
  return m;
}

// The largest distance from the body's centre of mass to the anchor of one
// of its joints on its side.
float largestAnchorDistance(qvWorld* w, const qvBody* b) {
  float d = 0.0f;
  forEachJointEdge(w, b, [&](qvJoint* j, int32_t side) {
    qvVec anchor;
    // Joints that report no local anchor for this side do not count; a body with no usable anchor
    // gets distance 0.
    if (!qvJoint_GetLocalAnchor(w, j, side, &anchor)) return;
    const float len = qvVec_X(qvVec_Length3(qvVec_Sub(anchor, b->sweep.localCenter)));
    if (len > d) d = len;
  });
  return d;
}

void conditionBody(qvWorld* w, qvBody* b, const qvBody* parent, float a, float ratio) {
  const float d = largestAnchorDistance(w, b);
  float largest = element(b->localInertia, 0, 0);
  if (element(b->localInertia, 1, 1) > largest) largest = element(b->localInertia, 1, 1);
  if (element(b->localInertia, 2, 2) > largest) largest = element(b->localInertia, 2, 2);
  // The radius of gyration for the largest diagonal element, sqrt(I / m). With mass 2 and a
  // largest element of 8 it is sqrt(8 * 0.5) = 2. It is 0 for a massless body.
  const float g = qvVec_X(qvVec_Sqrt(qvVec_Splat(largest * b->inverseMass)));
  float f = a;
  // Inertia is raised further when an anchor lies outside that radius: d = 6 and g = 2 give f = 9
  // * a. The g > 0 test keeps a massless or inertia-free body from dividing by zero.
  if (d > g && g > 0.0f) f = (d / g) * (d / g) * a;
  const float own = b->mass;
  // A massless body has nothing to cap (and no ratio to scale by).
  if (parent && parent->mass > 0.0f && own > 0.0f) {
    // Inertia follows the mass down and then takes the factor f. With own = 10, a parent of mass 2
    // and ratio 3, the mass is capped at 6, inertia is multiplied by 0.6 * f and its inverse by 1
    // / (0.6 * f), so the two stay inverse to each other.
    const float capped = own < parent->mass * ratio ? own : parent->mass * ratio;
    b->localInertia = scaleRows(b->localInertia, capped * f / own);
    b->localInverseInertia = scaleRows(b->localInverseInertia, own / (capped * f));
    b->mass = capped;
    b->inverseMass = 1.0f / capped;
  } else {
    // Taken for the first body and for one reached from a massless parent such as a static body:
    // the mass stays and only the inertia is scaled.
    b->localInertia = scaleRows(b->localInertia, f);
    b->localInverseInertia = scaleRows(b->localInverseInertia, 1.0f / f);
  }
}

struct WalkEntry {
  int32_t body;
  int32_t parent;  // -1 for the first
};

}  // namespace

// Besides clearing the flag and the sleep timer this zeroes velocities and pending force and
// torque, so a body wakes at rest. It does so even if the body was already awake.
void qvBody_WakeUp(qvBody* b) {
  b->flags &= static_cast<uint8_t>(~QV_BODY_ASLEEP);
  b->sleepTime = 0.0f;
  stopMotion(b);
}

// ---- teleports, sleep, activity, kind ------------------------------------------

void qvBody_SetPosition(qvHandle h, qvVec position) {
  qvWorld* w;
  qvBody* b = qvBody_Resolve(h, &w);
  if (!b) return;
  if (!qvVec_IsFinite3(position)) {
    qvLog("Bad argument passed to qvBody_SetPosition: p=[%g, %g, %g]\n", static_cast<double>(qvVec_X(position)),
          static_cast<double>(qvVec_Y(position)), static_cast<double>(qvVec_Z(position)));
    return;
  }
  // Tested after the argument check, so a bad position is logged even while the world is locked; a
  // good one is then ignored silently.
  if (qvWorld_IsLocked(w)) return;
  teleport(w, b, b->sweep.q, position);
}

void qvBody_SetTransform(qvHandle h, const qvTransform& xf) {
  qvWorld* w;
  qvBody* b = qvBody_Resolve(h, &w);
  if (!b) return;
  // The squared length must exceed QV_TINY because teleport divides by the length; the quaternion
  // need not be normalised.
  if (!qvVec_IsFinite4(xf.q) || !(qvVec_X(qvVec_Dot4(xf.q, xf.q)) > QV_TINY) || !qvVec_IsFinite3(xf.p)) {
    qvLog("Bad arguments passed to qvBody_SetTransform: q=[%g, %g, %g, %g], p=[%g, %g, %g]\n",
          static_cast<double>(qvVec_X(xf.q)), static_cast<double>(qvVec_Y(xf.q)),
          static_cast<double>(qvVec_Z(xf.q)), static_cast<double>(qvVec_W(xf.q)),
          static_cast<double>(qvVec_X(xf.p)), static_cast<double>(qvVec_Y(xf.p)),
          static_cast<double>(qvVec_Z(xf.p)));
    return;
  }
  if (qvWorld_IsLocked(w)) return;
  teleport(w, b, xf.q, xf.p);
}

// The argument reads opposite to the method's name: nonzero puts the body to sleep, zero wakes it.
// A call that asks for the present state changes nothing, so velocities survive it; a real change
// in either direction zeroes all motion.
void qvBody_SetAwake(qvHandle h, uint8_t asleep) {
  qvWorld* w;
  qvBody* b = qvBody_Resolve(h, &w);
  if (!b) return;
  const bool now = (b->flags & QV_BODY_ASLEEP) != 0;
  if (now == (asleep != 0)) return;
  stopMotion(b);
  if (asleep) {
    b->flags |= QV_BODY_ASLEEP;
  } else {
    b->flags &= static_cast<uint8_t>(~QV_BODY_ASLEEP);
    b->sleepTime = 0.0f;
  }
}

void qvBody_SetSleepingAllowed(qvHandle h, uint8_t allowed) {
  qvWorld* w;
  qvBody* b = qvBody_Resolve(h, &w);
  if (!b) return;
  const bool now = (b->flags & QV_BODY_SLEEPING_ALLOWED) != 0;
  if (now == (allowed != 0)) return;
  // Withdrawing the permission from a sleeping body wakes it at once, which leaves it with zero
  // velocity.
  if (!allowed && (b->flags & QV_BODY_ASLEEP)) qvBody_WakeUp(b);
  b->flags = allowed ? static_cast<uint8_t>(b->flags | QV_BODY_SLEEPING_ALLOWED)
                     : static_cast<uint8_t>(b->flags & ~QV_BODY_SLEEPING_ALLOWED);
}

void qvBody_SetActive(qvHandle h, uint8_t active) {
  qvWorld* w;
  qvBody* b = forChange(h, &w);
  if (!b) return;
  const bool now = (b->flags & QV_BODY_ACTIVE) != 0;
  if (now == (active != 0)) return;
  if (active) {
    b->flags |= QV_BODY_ACTIVE;
    forEachFixture(w, b, [&](qvFixture* f) { qvFixture_CreateProxy(w, f, b->transform, true); });
    w->flags |= QV_WORLD_NEW_FIXTURES;
  } else {
    b->flags &= static_cast<uint8_t>(~QV_BODY_ACTIVE);
    forEachFixture(w, b, [&](qvFixture* f) {
      // Contacts go first, while the fixture still has its proxy.
      qvFixture_DestroyContacts(w, f);
      qvFixture_DestroyProxy(w, f);
    });
  }
}

void qvBody_SetType(qvHandle h, int32_t kind) {
  qvWorld* w;
  qvBody* b = forChange(h, &w);
  // Setting the present kind again is ignored, so masses, contacts and accumulated forces are kept
  // in that case.
  if (!b || kind < 0 || kind >= 3 || kind == qvBody_Kind(b)) return;
  b->kind = static_cast<uint32_t>(kind);
  if (kind == QV_BODY_STATIC || kind == QV_BODY_KINEMATIC) {
    // Only a static body loses its velocity; a kinematic one has no mass either but keeps moving
    // at the velocity it had.
    if (kind == QV_BODY_STATIC) b->linearVelocity = b->angularVelocity = qvVec_Zero();
    b->mass = b->inverseMass = 0.0f;
    b->localInertia = b->localInverseInertia = zeroRows();
  } else {
    // Mass is computed afresh from the fixtures, so values given earlier through
    // qvBody_SetMassData are lost, and a body without dense fixtures becomes dynamic with mass 0.
    qvBody_ResetMassData(w, b);
  }
  b->force = b->torque = qvVec_Zero();
  forEachFixture(w, b, [&](qvFixture* f) {
    // Contacts formed under the old kind are dropped, and the proxies are touched without being
    // recreated.
    qvFixture_DestroyContacts(w, f);
    qvFixture_TouchProxy(w, f);
  });
  w->flags |= QV_WORLD_NEW_FIXTURES;
}

// ---- mass ------------------------------------------------------------------------

void qvBody_ResetMassData(qvWorld* w, qvBody* b) {
  float mass = 0.0f;
  qvMat33 inertia = zeroRows();
  qvVec weighted = qvVec_Zero();
  // Without fixtures these stay at the largest float and 0, so qvBody_NeedsContinuous answers
  // false. Fixtures without density still count for both, though not for mass.
  float smallest = QV_FLT_MAX, reach = 0.0f;
  forEachFixture(w, b, [&](qvFixture* f) {
    if (f->shape && qvFloat_IsFinite(f->density) && f->density > 0.0f) {
      const qvMassData m = qvShape_ComputeMass(f->shape, f->density);
      for (int r = 0; r < 3; ++r) inertia.row[r] = qvVec_Add(inertia.row[r], m.inertia.row[r]);
      mass += m.mass;
      weighted = qvVec_Add(weighted, qvVec_Scale(m.center, m.mass));
    }
    if (f->innerRadius < smallest) smallest = f->innerRadius;
    if (f->reach > reach) reach = f->reach;
  });
  b->smallestFixtureRadius = smallest;
  b->largestFixtureReach = reach;

  if (!qvFloat_IsFinite(mass) || !(mass > QV_TINY)) {
    b->mass = b->inverseMass = 0.0f;
    b->sweep.localCenter = qvVec_Zero();
  } else {
    b->mass = mass;
    b->inverseMass = 1.0f / mass;
    // Masses 1 and 3 at x = 0 and x = 4 sum to weighted x = 12 and mass 4, so the centre is at x =
    // 3.
    b->sweep.localCenter = qvVec_ClearW(qvVec_Scale(weighted, 1.0f / mass));
    // The negative mass makes the parallel-axis shift subtract: in that example 4 * 3^2 = 36
    // leaves the yy and zz elements.
    inertia = qvInertia_Translate(inertia, b->sweep.localCenter, -mass);
  }
  const float det = determinant(inertia);
  if (!qvFloat_IsFinite(det) || !(det > QV_TINY)) {
    b->localInertia = b->localInverseInertia = zeroRows();
  } else {
    // Scaled before inverting, so the stored inverse belongs to the scaled tensor.
    b->localInertia = scaleRows(inertia, b->inertiaScale);
    b->localInverseInertia = qvMat33_Invert(b->localInertia);
  }
  updateCenter(b);
}

// The inertia is stored as given, so it must already be about localCenter, in body axes;
// inertiaScale is not applied here. Any invalid argument leaves the body untouched, without a log
// line. Mass and inertia are judged separately, and either one below its threshold becomes zero
// with its inverse.
void qvBody_SetMassData(qvHandle h, float mass, qvVec localCenter, const qvMat33& inertia) {
  qvWorld* w;
  qvBody* b = qvBody_Resolve(h, &w);
  if (!b || !qvFloat_IsFinite(mass) || mass < 0.0f || !qvVec_IsFinite3(localCenter) || !validInertia(inertia)) return;
  if (mass >= QV_TINY) {
    b->mass = mass;
    b->inverseMass = 1.0f / mass;
  } else {
    b->mass = b->inverseMass = 0.0f;
  }
  b->sweep.localCenter = qvVec_ClearW(localCenter);
  if (determinant(inertia) > QV_TINY) {
    b->localInertia = inertia;
    b->localInverseInertia = qvMat33_Invert(inertia);
  } else {
    b->localInertia = b->localInverseInertia = zeroRows();
  }
  updateCenter(b);
}

// ---- forces and impulses -----------------------------------------------------------

void qvBody_ApplyForce(qvHandle h, qvVec force, qvVec point, uint8_t noWake) {
  qvWorld* w;
  qvBody* b = qvBody_Resolve(h, &w);
  // readyForForce stands last, so a call with bad arguments does not wake the body.
  if (!b || !qvVec_IsFinite3(force) || !qvVec_IsFinite3(point) || !readyForForce(b, noWake)) return;
  b->force = qvVec_Add(b->force, force);
  // The lever arm starts at the centre of mass, not the body origin. Centre (1, 0, 0), point (1,
  // 2, 0) and force (3, 0, 0) give the arm (0, 2, 0) and the torque (0, 0, -6).
  b->torque = qvVec_Add(b->torque, qvVec_Cross(qvVec_Sub(point, b->sweep.c), force));
}

void qvBody_ApplyTorque(qvHandle h, qvVec torque, uint8_t noWake) {
  qvWorld* w;
  qvBody* b = qvBody_Resolve(h, &w);
  if (!b || !qvVec_IsFinite3(torque) || !readyForForce(b, noWake)) return;
  b->torque = qvVec_Add(b->torque, torque);
}

void qvBody_ApplyLinearImpulse(qvHandle h, qvVec impulse, qvVec point, uint8_t noWake) {
  qvWorld* w;
  qvBody* b = qvBody_Resolve(h, &w);
  if (!b || !qvVec_IsFinite3(impulse) || !qvVec_IsFinite3(point) || !readyForForce(b, noWake)) return;
  // Velocity changes at once instead of accumulating: an impulse of 6 on mass 3 adds 2. An inverse
  // mass of 0 leaves the velocity alone.
  b->linearVelocity = qvVec_Add(b->linearVelocity, qvVec_Scale(impulse, b->inverseMass));
  const qvVec angular = qvVec_Cross(qvVec_Sub(point, b->sweep.c), impulse);
  b->angularVelocity = qvVec_Add(b->angularVelocity, applyInverseInertia(b, angular));
}

void qvBody_ApplyAngularImpulse(qvHandle h, qvVec impulse, uint8_t noWake) {
  qvWorld* w;
  qvBody* b = qvBody_Resolve(h, &w);
  if (!b || !qvVec_IsFinite3(impulse) || !readyForForce(b, noWake)) return;
  b->angularVelocity = qvVec_Add(b->angularVelocity, applyInverseInertia(b, impulse));
}

// ---- joint chains --------------------------------------------------------------------

void qvBody_ConditionJointChain(qvHandle h, float a, float ratio) {
  qvWorld* w;
  qvBody* start = qvBody_Resolve(h, &w);
  // The comparisons are written so that values below QV_TINY fail; both numbers end up in
  // divisors, through f and the capped mass.
  if (!start || !qvFloat_IsFinite(a) || !qvFloat_IsFinite(ratio) || !(a >= QV_TINY) || !(ratio >= QV_TINY)) return;
  const int32_t first = static_cast<int32_t>(start->slot);

  BodyList chain;
  collectChain(w, first, &chain);
  // Also clears the marks of the first walk, which the second one needs.
  const float before = chainMass(w, chain);

  // Parents before their children: a child is capped against the mass its
  // parent has after its own conditioning.
  BodyList stack;  // pairs (body, parent)
  bodyAt(w, first)->collected |= 1;
  stack.push(-1);
  stack.push(first);
  while (stack.count() > 0) {
    // Braced initialisers are evaluated left to right, so the body, pushed last, is popped first
    // and the parent second. Every push has to keep the order parent, body.
    const WalkEntry e = {stack.pop(), stack.pop()};
    qvBody* b = bodyAt(w, e.body);
    // Bodies that are not dynamic are walked through but left unchanged.
    if (qvBody_Kind(b) == QV_BODY_DYNAMIC) conditionBody(w, b, e.parent >= 0 ? bodyAt(w, e.parent) : nullptr, a, ratio);
    forEachJointEdge(w, b, [&](qvJoint* j, int32_t side) {
      const int32_t other = j->edge[side ^ 1].body;
      if (other == e.parent) return;
      qvBody* ob = bodyAt(w, other);
      if (ob->collected & 1) return;
      // The first body to reach a neighbour becomes its only parent, so in a loop of joints each
      // body is conditioned once.
      ob->collected |= 1;
      stack.push(e.body);
      stack.push(other);
    });
  }
  const float after = chainMass(w, chain);
  // A chain with no mass, such as one of static bodies only, has nothing to restore and would
  // divide by zero.
  if (before == 0.0f || after == 0.0f) return;

  // Brings the total mass back to its value before conditioning. From 10 down to 4 gives s = 2.5:
  // masses and inertias are multiplied by 2.5, their inverses by 0.4. One factor for all bodies
  // keeps the mass ratios just set.
  const float s = before / after;
  for (int32_t i = 0; i < chain.count(); ++i) {
    qvBody* b = bodyAt(w, chain[i]);
    const float mass = b->mass * s, inverseMass = b->inverseMass * (1.0f / s);
    const qvMat33 inertia = scaleRows(b->localInertia, s);
    const qvMat33 inverse = scaleRows(b->localInverseInertia, 1.0f / s);
    // All four results are checked before any is stored, so no body holds a mix of old and new
    // values.
    if (!qvFloat_IsFinite(mass) || mass < 0.0f || !qvFloat_IsFinite(inverseMass) || inverseMass < 0.0f ||
        !validInertia(inertia) || !validInertia(inverse))
      return;
    b->mass = mass;
    b->inverseMass = inverseMass;
    b->localInertia = inertia;
    b->localInverseInertia = inverse;
  }
}

// ---- after the solve ----------------------------------------------------------------

bool qvBody_NeedsContinuous(const qvBody* b, float dt) {
  const qvVec offset = qvVec_Sub(b->transform.p, b->sweep.c);
  // Velocity of the body origin, which differs from that of the centre of mass when the body
  // spins.
  const qvVec vOrigin = qvVec_Add(b->linearVelocity, qvVec_Cross(b->angularVelocity, offset));
  const float spin = qvVec_X(qvVec_Length3(b->angularVelocity));
  const float speed = qvVec_X(qvVec_Length3(vOrigin));
  // Compares a quarter of the smallest radius with an estimate of the farthest travel in dt.
  // Radius 0.4, spin 3, reach 2, speed 4 and dt 0.02 give 0.1 < 0.2, hence true. The comparison is
  // strict, so a body at rest never qualifies.
  return 0.25f * b->smallestFixtureRadius < (spin * b->largestFixtureReach + speed) * dt;
}

void qvBody_SynchronizeFixtures(qvWorld* w, qvBody* b) {
  // The sweep stores centres of mass, so the origin at the start of the step is recovered as c0 -
  // R(q0) * localCenter, the reverse of updateCenter. The end pose is read from transform, which
  // must already hold the result of the step.
  const qvTransform start = {b->sweep.q0, qvVec_Sub(b->sweep.c0, qvQuat_Rotate(b->sweep.q0, b->sweep.localCenter))};
  forEachFixture(w, b, [&](qvFixture* f) {
    if (f->proxy >= 0) qvFixture_MoveProxySwept(w, f, start, b->transform);
  });
}
