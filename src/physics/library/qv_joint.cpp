// Joint creation and destruction, the bodies' joint lists, and the queries
// and settings the host calls on joints.
#include "physics/library/qv_joint.h"

#include "physics/library/qv_body.h"
#include "physics/library/qv_contact.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_world.h"

namespace {

// Each helper trusts its index: the slot must come from a live record, an edge or a list, since
// nothing here tests for -1.
qvBody* bodyAt(const qvWorld* w, int32_t i) { return qvIndexPool_Get<qvBody>(&w->pools[QV_POOL_BODIES], i); }
qvJoint* jointAt(const qvWorld* w, int32_t i) { return qvIndexPool_Get<qvJoint>(&w->pools[QV_POOL_JOINTS], i); }
qvFixture* fixtureAt(const qvWorld* w, int32_t i) { return qvIndexPool_Get<qvFixture>(&w->pools[QV_POOL_FIXTURES], i); }
qvContact* contactAt(const qvWorld* w, int32_t i) { return qvIndexPool_Get<qvContact>(&w->pools[QV_POOL_CONTACTS], i); }

// The kind is unsigned, so a 0 fails the lower bound and any wild value fails the upper one. A
// kind must pass this before it is used to pick a pool.
bool validKind(uint32_t kind) { return kind >= QV_JOINT_DISTANCE && kind <= QV_JOINT_WELD; }

// Relies on the seven kind pools lying side by side in the order of qvJointType: QV_JOINT_REVOLUTE
// (4) gives the distance pool's index plus 3. Inserting or reordering a kind means doing the same
// to the pools.
int32_t kindPoolIndex(uint32_t kind) { return QV_POOL_DISTANCE_JOINTS + static_cast<int32_t>(kind - QV_JOINT_DISTANCE); }

template <class T>
T* kindRecord(const qvWorld* w, const qvJoint* j) {
  // T is not compared with j->kind, so the caller must have switched on the kind or tested it
  // first; a wrong T would read another kind's record through the wrong layout.
  return qvIndexPool_Get<T>(&w->pools[kindPoolIndex(j->kind)], static_cast<int32_t>(j->kindRecord));
}

// Expects j->kindRecord to be allocated already. The default branch can stand for the weld joint
// because creation turns away kinds outside 1 to 7 before calling this.
void setup(qvWorld* w, qvJoint* j, const qvJointDef& def) {
  switch (j->kind) {
    case QV_JOINT_DISTANCE:
      qvDistanceJoint_Setup(kindRecord<qvDistanceJoint>(w, j), def);
      break;
    case QV_JOINT_MOUSE:
      qvMouseJoint_Setup(kindRecord<qvMouseJoint>(w, j), def);
      break;
    case QV_JOINT_PLANE:
      qvPlaneJoint_Setup(kindRecord<qvPlaneJoint>(w, j), def);
      break;
    case QV_JOINT_REVOLUTE:
      qvRevoluteJoint_Setup(kindRecord<qvRevoluteJoint>(w, j), def);
      break;
    case QV_JOINT_SHOULDER:
      qvShoulderJoint_Setup(kindRecord<qvShoulderJoint>(w, j), def);
      break;
    case QV_JOINT_SPHERICAL:
      qvSphericalJoint_Setup(kindRecord<qvSphericalJoint>(w, j), def);
      break;
    default:
      qvWeldJoint_Setup(kindRecord<qvWeldJoint>(w, j), def);
      break;
  }
}

// The body a joint definition names, when it is live in this world.
qvBody* bodyOf(const qvWorld* w, qvHandle h) {
  // The lookup below searches w's own pool, so a handle carrying another world's number is refused
  // first; a joint can't span two worlds.
  if (qvHandle_World(h) != w->index) return nullptr;
  return qvWorld_ResolveRecord<qvBody>(w, QV_POOL_BODIES, h);
}

// Pushes the edge at the head of its body's list in constant time. Joint 5, side 1 is edge 5 x 2 +
// 1 = 11, which decodes as 11 >> 1 = 5 and 11 & 1 = 1. Edge 0 is valid (joint 0, side 0), which is
// why list ends are marked by -1 and tested with >= 0.
void linkEdge(qvWorld* w, qvJoint* j, int32_t side) {
  const int32_t edge = static_cast<int32_t>(j->poolIndex) * 2 + side;
  qvBody* b = bodyAt(w, j->edge[side].body);
  const int32_t head = b->firstJointEdge;
  j->edge[side].next = head;
  j->edge[side].previous = -1;
  if (head >= 0) jointAt(w, qvJointEdge_Joint(head))->edge[qvJointEdge_Side(head)].previous = edge;
  b->firstJointEdge = edge;
}

void unlinkEdge(qvWorld* w, qvJoint* j, int32_t side) {
  qvJointEdge& e = j->edge[side];
  // Without a previous edge this one is the head, so the body's own first-edge field has to move
  // on instead of a neighbour's link.
  if (e.previous >= 0)
    jointAt(w, qvJointEdge_Joint(e.previous))->edge[qvJointEdge_Side(e.previous)].next = e.next;
  else
    bodyAt(w, e.body)->firstJointEdge = e.next;
  if (e.next >= 0) jointAt(w, qvJointEdge_Joint(e.next))->edge[qvJointEdge_Side(e.next)].previous = e.previous;
  // Only the links are cleared; the edge keeps its body, which destruction still reads afterwards.
  e.next = e.previous = -1;
}

// Contacts between fixtures of body B and fixtures of body A.
void destroyContactsBetween(qvWorld* w, const qvBody* a, const qvBody* b) {
  // A contact between the two bodies has one of its fixtures on B, so walking B's fixtures alone
  // finds them all.
  for (int32_t fi = b->firstFixture; fi >= 0;) {
    qvFixture* f = fixtureAt(w, fi);
    for (uint32_t edge = static_cast<uint32_t>(f->firstContactEdge); edge != QV_NO_EDGE;) {
      qvContact* c = contactAt(w, qvContactEdge_Contact(edge));
      const uint32_t side = qvContactEdge_Side(edge);
      // Read before the contact may be destroyed, as its edges can't be followed after that.
      const uint32_t next = qvContact_NextEdge(c, side);
      const qvFixture* other = fixtureAt(w, qvContact_Fixture(c, side ^ 1u));
      // The slot number alone doesn't settle it: the fixture must also be attached to a body for
      // the number to be compared with A's slot.
      if (other->body == static_cast<int32_t>(a->slot) && other->attachment == QV_FIXTURE_ON_BODY)
        qvContact_Destroy(w, qvContactEdge_Contact(edge));
      edge = next;
    }
    fi = f->next;
  }
}

void wakeIfAsleep(qvBody* b) {
  if (b->flags & QV_BODY_ASLEEP) qvBody_WakeUp(b);
}

void wakeBoth(qvWorld* w, const qvJoint* j) {
  wakeIfAsleep(bodyAt(w, j->edge[0].body));
  wakeIfAsleep(bodyAt(w, j->edge[1].body));
}

// The kind record of a joint handle when the joint has that kind.
template <class T>
T* ofKind(qvHandle h, uint32_t kind, qvWorld** world, qvJoint** joint) {
  // The world is written as soon as the handle resolves, but the joint only when the kind matches
  // too, so callers use both only after a non-null result.
  qvJoint* j = qvJoint_Resolve(h, world);
  if (!j || j->kind != kind) return nullptr;
  *joint = j;
  return kindRecord<T>(*world, j);
}

// Stores value in field and wakes the bodies, unless it is unchanged.
template <class V>
void store(qvWorld* w, const qvJoint* j, V* field, V value, uint8_t noWake) {
  // Skipping an equal value lets a host set the same number every frame without keeping the bodies
  // awake.
  if (*field == value) return;
  *field = value;
  if (!noWake) wakeBoth(w, j);
}

bool within(qvVec a, qvVec b) { return qvVec_X(qvVec_Length3(qvVec_Sub(a, b))) <= QV_EPSILON; }

void storeVector(qvWorld* w, const qvJoint* j, qvVec* field, qvVec value, uint8_t noWake) {
  // The comparison is with the stored value, and a skipped value isn't stored. A series of tiny
  // changes therefore still takes effect once their sum exceeds QV_EPSILON.
  if (within(*field, value)) return;
  *field = value;
  if (!noWake) wakeBoth(w, j);
}

float anchorArm(qvHandle h, int32_t side) {
  qvWorld* w;
  const qvJoint* j = qvJoint_Resolve(h, &w);
  qvVec anchor;
  // The tests run left to right, so w is read only after the handle has resolved, and the anchor
  // only after it has been filled.
  if (!j || !qvJoint_GetLocalAnchor(w, j, side, &anchor)) return 0.0f;
  const qvBody* b = bodyAt(w, j->edge[side].body);
  return qvVec_X(qvVec_Length3(qvVec_Sub(anchor, b->sweep.localCenter)));
}

qvHandle bodyHandle(qvHandle h, int32_t side) {
  qvWorld* w;
  const qvJoint* j = qvJoint_Resolve(h, &w);
  return j ? qvBody_GetHandle(w, bodyAt(w, j->edge[side].body)) : QV_NULL_HANDLE;
}

}  // namespace

qvIndexPool* qvJoint_KindPool(qvWorld* w, uint32_t kind) {
  return &w->pools[kindPoolIndex(kind)];
}

// Writes the world only on success, which is why callers may leave their pointer unset and must
// test the result before using it.
qvJoint* qvJoint_Resolve(qvHandle h, qvWorld** world) {
  qvWorld* w = qvWorld_FromHandle(h);
  if (!w) return nullptr;
  qvJoint* j = qvWorld_ResolveRecord<qvJoint>(w, QV_POOL_JOINTS, h);
  if (j) *world = w;
  return j;
}

qvHandle qvJoint_GetHandle(const qvWorld* w, const qvJoint* j) {
  return qvHandle_Make(w->index, j->generation, j->poolIndex);
}

qvHandle qvJoint_Create(uint16_t index, const qvJointDef& def) {
  qvWorld* w = qvWorld_Get(index);
  if (!w || qvWorld_IsLocked(w)) return QV_NULL_HANDLE;
  qvBody* a = bodyOf(w, def.bodyA);
  qvBody* b = bodyOf(w, def.bodyB);
  // A joint of a body with itself would put both its edges in one list,
  // and nothing it constrains could move.
  if (!a || !b || a == b) return QV_NULL_HANDLE;

  qvIndexPool* joints = &w->pools[QV_POOL_JOINTS];
  const int32_t slot = qvIndexPool_Alloc(joints);
  qvJoint* j = jointAt(w, slot);
  // A reused slot may still hold an earlier joint's values, so the common fields are set afresh.
  // The generation is the exception: it carries on from the slot's last use.
  j->kind = def.kind;
  j->edge[0] = {static_cast<int32_t>(a->slot), -1, -1};
  j->edge[1] = {static_cast<int32_t>(b->slot), -1, -1};
  j->localInverseInertiaA = j->localInverseInertiaB = {{qvVec_Zero(), qvVec_Zero(), qvVec_Zero()}};
  j->inverseMassA = j->inverseMassB = 0.0f;
  j->islandIndexA = j->islandIndexB = -1;
  j->islandStamp = 0;
  j->collideConnected = def.collideConnected;
  // Must come before the kind picks a pool. Nothing is linked yet, so returning the slot undoes
  // everything.
  if (!validKind(def.kind)) {
    qvIndexPool_Free(joints, slot);
    return QV_NULL_HANDLE;
  }
  // The set-up finds its record through this index, so the allocation has to come first.
  j->kindRecord = static_cast<uint32_t>(qvIndexPool_Alloc(qvJoint_KindPool(w, def.kind)));
  setup(w, j, def);
  linkEdge(w, j, 0);
  linkEdge(w, j, 1);
  if (!def.collideConnected) destroyContactsBetween(w, a, b);
  // Advanced before the handle is made, so that the new handle differs from those given out for
  // the slot's earlier joints.
  ++j->generation;
  return qvJoint_GetHandle(w, j);
}

// Makes no step-lock test of its own; that is left to the caller. The joint's slot is freed last
// because every step before it still reads the record.
void qvJoint_DestroyRecord(qvWorld* w, int32_t slot) {
  qvJoint* j = jointAt(w, slot);
  qvIndexPool_Free(qvJoint_KindPool(w, j->kind), static_cast<int32_t>(j->kindRecord));
  wakeBoth(w, j);
  unlinkEdge(w, j, 0);
  unlinkEdge(w, j, 1);
  if (!j->collideConnected) {
    const qvBody* b = bodyAt(w, j->edge[1].body);
    // Touching B's proxies is enough, since each pair that may now collide has a fixture on B.
    for (int32_t fi = b->firstFixture; fi >= 0; fi = fixtureAt(w, fi)->next) qvFixture_TouchProxy(w, fixtureAt(w, fi));
    w->flags |= QV_WORLD_NEW_FIXTURES;
  }
  qvIndexPool_Free(&w->pools[QV_POOL_JOINTS], slot);
}

void qvJoint_Destroy(qvHandle h) {
  qvWorld* w;
  qvJoint* j = qvJoint_Resolve(h, &w);
  if (j && !qvWorld_IsLocked(w)) qvJoint_DestroyRecord(w, static_cast<int32_t>(j->poolIndex));
}

// When it returns false the output is left untouched, so callers must test the result before
// reading the anchor.
bool qvJoint_GetLocalAnchor(const qvWorld* w, const qvJoint* j, int32_t side, qvVec* anchor) {
  switch (j->kind) {
    case QV_JOINT_DISTANCE: {
      const auto* r = kindRecord<qvDistanceJoint>(w, j);
      *anchor = side ? r->localAnchorB : r->localAnchorA;
      return true;
    }
    case QV_JOINT_MOUSE:
      // Side A of a mouse joint is held by a world target, not by a point on the body.
      if (!side) return false;
      *anchor = kindRecord<qvMouseJoint>(w, j)->localAnchorB;
      return true;
    case QV_JOINT_PLANE: {
      const auto* r = kindRecord<qvPlaneJoint>(w, j);
      *anchor = side ? r->localAnchorB : r->localAnchorA;
      return true;
    }
    case QV_JOINT_REVOLUTE: {
      const auto* r = kindRecord<qvRevoluteJoint>(w, j);
      *anchor = side ? r->localAnchorB : r->localAnchorA;
      return true;
    }
    case QV_JOINT_SHOULDER: {
      const auto* r = kindRecord<qvShoulderJoint>(w, j);
      *anchor = side ? r->localAnchorB : r->localAnchorA;
      return true;
    }
    case QV_JOINT_SPHERICAL: {
      const auto* r = kindRecord<qvSphericalJoint>(w, j);
      *anchor = side ? r->localAnchorB : r->localAnchorA;
      return true;
    }
    case QV_JOINT_WELD: {
      const auto* r = kindRecord<qvWeldJoint>(w, j);
      *anchor = side ? r->localAnchorB : r->localAnchorA;
      return true;
    }
    default:
      return false;
  }
}

qvHandle qvJoint_GetBodyA(qvHandle h) { return bodyHandle(h, 0); }
qvHandle qvJoint_GetBodyB(qvHandle h) { return bodyHandle(h, 1); }
float qvJoint_GetAnchorArmA(qvHandle h) { return anchorArm(h, 0); }
float qvJoint_GetAnchorArmB(qvHandle h) { return anchorArm(h, 1); }

void qvJoint_SetMaxMotorTorque(qvHandle h, float torque, uint8_t noWake) {
  qvWorld* w;
  qvJoint* j = qvJoint_Resolve(h, &w);
  if (!j) return;
  // The plane joint is absent because its motor is bounded by a force, in a field of another name.
  switch (j->kind) {
    case QV_JOINT_REVOLUTE:
      store(w, j, &kindRecord<qvRevoluteJoint>(w, j)->maxMotorTorque, torque, noWake);
      break;
    case QV_JOINT_SHOULDER:
      store(w, j, &kindRecord<qvShoulderJoint>(w, j)->maxMotorTorque, torque, noWake);
      break;
    case QV_JOINT_SPHERICAL:
      store(w, j, &kindRecord<qvSphericalJoint>(w, j)->maxMotorTorque, torque, noWake);
      break;
    default:
      break;
  }
}

void qvJoint_SetMotorMode(qvHandle h, int32_t mode, uint8_t noWake) {
  qvWorld* w;
  qvJoint* j = qvJoint_Resolve(h, &w);
  if (!j) return;
  // Converted up front because store deduces one type from both the field and the value; a signed
  // value beside the unsigned field wouldn't compile.
  const uint32_t m = static_cast<uint32_t>(mode);
  switch (j->kind) {
    case QV_JOINT_PLANE:
      store(w, j, &kindRecord<qvPlaneJoint>(w, j)->motorMode, m, noWake);
      break;
    case QV_JOINT_REVOLUTE:
      store(w, j, &kindRecord<qvRevoluteJoint>(w, j)->motorMode, m, noWake);
      break;
    case QV_JOINT_SHOULDER:
      store(w, j, &kindRecord<qvShoulderJoint>(w, j)->motorMode, m, noWake);
      break;
    default:
      break;
  }
}

void qvPlaneJoint_SetMotorTarget(qvHandle h, float target, uint8_t noWake) {
  qvWorld* w;
  qvJoint* j;
  // Compared exactly, unlike the vector settings below: any difference in the float is stored and
  // wakes the bodies.
  if (auto* r = ofKind<qvPlaneJoint>(h, QV_JOINT_PLANE, &w, &j)) store(w, j, &r->motorTarget, target, noWake);
}

void qvShoulderJoint_SetMotorSpeed(qvHandle h, qvVec angularVelocity, uint8_t noWake) {
  qvWorld* w;
  qvJoint* j;
  if (auto* r = ofKind<qvShoulderJoint>(h, QV_JOINT_SHOULDER, &w, &j))
    storeVector(w, j, &r->motorAngularVelocity, angularVelocity, noWake);
}

// Changes the goal orientation only; whether the motor pursues it depends on the mode set through
// qvJoint_SetMotorMode.
void qvShoulderJoint_SetMotorTarget(qvHandle h, qvVec orientation, uint8_t noWake) {
  qvWorld* w;
  qvJoint* j;
  if (auto* r = ofKind<qvShoulderJoint>(h, QV_JOINT_SHOULDER, &w, &j))
    storeVector(w, j, &r->motorTarget, orientation, noWake);
}
