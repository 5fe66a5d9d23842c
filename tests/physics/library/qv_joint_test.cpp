// Joints: creation with its refusals, the bodies' joint lists, contacts
// removed between jointed bodies and sought again after, waking, anchor
// arms, the kinds' set-ups and the settings by kind.
#include <gtest/gtest.h>

#include <vector>

#include "qv_world_fixtures.h"

namespace {

using QvJointTest = QvWorldTest;

// The frames remain zero, unlike those of KindDef. That is enough here, since these tests check
// bookkeeping and never step the world. By default the joined bodies do not collide.
qvJointDef Def(uint32_t kind, qvHandle a, qvHandle b, uint8_t collide = 0) {
  qvJointDef d{};
  d.kind = kind;
  d.bodyA = a;
  d.bodyB = b;
  d.collideConnected = collide;
  return d;
}

// The joints in a body's list, newest first, as (joint, side).
std::vector<std::pair<int32_t, int32_t>> Edges(const qvWorld* w, const qvBody* b) {
  std::vector<std::pair<int32_t, int32_t>> out;
  // An edge number packs the joint's index with the side, 0 for body A and 1 for body B; a
  // negative number ends the list.
  for (int32_t e = b->firstJointEdge; e >= 0;) {
    const qvJoint* j = qvIndexPool_Get<qvJoint>(&w->pools[QV_POOL_JOINTS], qvJointEdge_Joint(e));
    out.emplace_back(qvJointEdge_Joint(e), qvJointEdge_Side(e));
    // Each joint sits in two lists at once, so the link must be taken from this body's side; the
    // other side leads into the other body's list.
    const int32_t next = j->edge[qvJointEdge_Side(e)].next;
    if (next >= 0) {
      const qvJoint* n = qvIndexPool_Get<qvJoint>(&w->pools[QV_POOL_JOINTS], qvJointEdge_Joint(next));
      // Destruction unlinks through the previous links, so a walk forward alone would miss a
      // broken one.
      EXPECT_EQ(n->edge[qvJointEdge_Side(next)].previous, e) << "broken back link";
    }
    e = next;
  }
  return out;
}

TEST_F(QvJointTest, CreationRefusesWhatCannotBeJointed) {
  const uint16_t id = MakeWorld();
  const uint16_t other = MakeWorld();
  const qvHandle a = qvBody_Create(id, BodyAt(0, 0, 0));
  const qvHandle b = qvBody_Create(id, BodyAt(1, 0, 0));
  const qvHandle elsewhere = qvBody_Create(other, BodyAt(0, 0, 0));
  const qvHandle gone = qvBody_Create(id, BodyAt(0, 0, 0));
  // Leaves a handle that is not null but stale, which is a different case from the null handle
  // below.
  qvBody_Destroy(gone);
  const qvWorld* w = qvWorld_Get(id);
  struct Case {
    const char* what;
    uint16_t world;
    qvJointDef def;
  };
  // Except in the same-body case, the refusals each spoil one argument of an otherwise valid call.
  // World ids 9 and 200 name no world made here.
  const Case refused[] = {
      {"the same body twice", id, Def(QV_JOINT_REVOLUTE, a, a)},
      {"a body of another world", id, Def(QV_JOINT_REVOLUTE, a, elsewhere)},
      {"a destroyed body", id, Def(QV_JOINT_REVOLUTE, gone, b)},
      {"the null handle", id, Def(QV_JOINT_REVOLUTE, a, QV_NULL_HANDLE)},
      {"kind 0", id, Def(0, a, b)},
      {"kind 8", id, Def(8, a, b)},
      {"no such world", 200, Def(QV_JOINT_REVOLUTE, a, b)},
      {"an empty world slot", 9, Def(QV_JOINT_REVOLUTE, a, b)},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(qvJoint_Create(c.world, c.def), QV_NULL_HANDLE) << c.what;
    // A refusal must leave no trace: neither a counted joint nor an edge on body a, which is valid
    // in most of these cases.
    EXPECT_EQ(w->pools[QV_POOL_JOINTS].count, 0) << c.what;
    EXPECT_EQ(BodyRecord(a)->firstJointEdge, -1) << c.what;
  }
  SetStepping(id, true);
  EXPECT_EQ(qvJoint_Create(id, Def(QV_JOINT_REVOLUTE, a, b)), QV_NULL_HANDLE);
  SetStepping(id, false);
  // The same definition succeeds once the step lock is off, so the lock alone caused the refusal
  // above.
  EXPECT_NE(qvJoint_Create(id, Def(QV_JOINT_REVOLUTE, a, b)), QV_NULL_HANDLE);
}

TEST_F(QvJointTest, JointsWithoutCapacityGrowTheirPools) {
  qvWorldDef def = SmallWorldDef();
  // With no capacity for any kind, the first joint of each must make its own pool grow from
  // nothing.
  for (uint32_t& c : def.jointCapacities) c = 0;
  const uint16_t id = qvWorld_Create(def);
  const qvHandle a = qvBody_Create(id, BodyAt(0, 0, 0));
  const qvHandle b = qvBody_Create(id, BodyAt(1, 0, 0));
  for (uint32_t kind = QV_JOINT_DISTANCE; kind <= QV_JOINT_WELD; ++kind) {
    // All the joints tie the same two bodies, which is allowed: a pair may have several joints.
    const qvHandle j = qvJoint_Create(id, Def(kind, a, b, 1));
    ASSERT_NE(j, QV_NULL_HANDLE) << kind;
    EXPECT_EQ(qvJoint_GetBodyA(j), a);
    EXPECT_EQ(qvJoint_GetBodyB(j), b);
  }
  const qvWorld* w = qvWorld_Get(id);
  // Seven kinds, one joint each: the shared pool holds all 7, while each kind's own pool holds 1.
  EXPECT_EQ(w->pools[QV_POOL_JOINTS].count, 7);
  for (int32_t p = QV_POOL_DISTANCE_JOINTS; p <= QV_POOL_WELD_JOINTS; ++p) EXPECT_EQ(w->pools[p].count, 1) << p;
}

TEST_F(QvJointTest, BothBodiesListEveryJointAndLoseItCleanly) {
  const uint16_t id = MakeWorld();
  const qvHandle a = qvBody_Create(id, BodyAt(0, 0, 0));
  const qvHandle b = qvBody_Create(id, BodyAt(1, 0, 0));
  const qvHandle c = qvBody_Create(id, BodyAt(2, 0, 0));
  const qvHandle ab = qvJoint_Create(id, Def(QV_JOINT_SPHERICAL, a, b, 1));
  const qvHandle bc = qvJoint_Create(id, Def(QV_JOINT_SPHERICAL, b, c, 1));
  // Here c is body A and a is body B, so the three joints close a ring in which each body is on
  // side 0 of one joint and side 1 of another.
  const qvHandle ca = qvJoint_Create(id, Def(QV_JOINT_WELD, c, a, 1));
  const qvWorld* w = qvWorld_Get(id);
  using E = std::vector<std::pair<int32_t, int32_t>>;
  const int32_t jab = Slot(ab), jbc = Slot(bc), jca = Slot(ca);
  // New edges go in at the head, so the later joint ca comes first, on side 1, and then ab on side
  // 0.
  EXPECT_EQ(Edges(w, BodyRecord(a)), (E{{jca, 1}, {jab, 0}}));
  EXPECT_EQ(Edges(w, BodyRecord(b)), (E{{jbc, 0}, {jab, 1}}));
  EXPECT_EQ(Edges(w, BodyRecord(c)), (E{{jca, 0}, {jbc, 1}}));
  // This joint is the head of b's list and the tail of c's, so one call tests unlinking at both
  // ends.
  qvJoint_Destroy(bc);
  EXPECT_EQ(Edges(w, BodyRecord(b)), (E{{jab, 1}}));
  EXPECT_EQ(Edges(w, BodyRecord(c)), (E{{jca, 0}}));
  EXPECT_EQ(qvJoint_GetBodyA(bc), QV_NULL_HANDLE) << "stale after destruction";
  // A second destruction through the stale handle must do nothing, and in particular must not
  // disturb the joints still linked.
  qvJoint_Destroy(bc);
  // Destroying a body takes its joints with it.
  qvBody_Destroy(a);
  // The remaining joints ab and ca both touch a, so none is left. Their edges must also leave the
  // lists of b and c, checked below.
  EXPECT_EQ(w->pools[QV_POOL_JOINTS].count, 0);
  EXPECT_EQ(w->pools[QV_POOL_SPHERICAL_JOINTS].count, 0);
  EXPECT_EQ(w->pools[QV_POOL_WELD_JOINTS].count, 0);
  EXPECT_EQ(BodyRecord(b)->firstJointEdge, -1);
  EXPECT_EQ(BodyRecord(c)->firstJointEdge, -1);
}

TEST_F(QvJointTest, AJointWithoutCollisionRemovesTheBodiesContactsWithEachOther) {
  const uint16_t id = MakeWorld();
  const qvHandle a = qvBody_Create(id, BodyAt(0, 0, 0));
  const qvHandle b = qvBody_Create(id, BodyAt(1, 0, 0));
  const qvHandle c = qvBody_Create(id, BodyAt(2, 0, 0));
  const qvHandle a1 = qvBody_CreateFixture(a, SphereFixture(1));
  const qvHandle a2 = qvBody_CreateFixture(a, SphereFixture(1));
  const qvHandle b1 = qvBody_CreateFixture(b, SphereFixture(1));
  const qvHandle b2 = qvBody_CreateFixture(b, SphereFixture(1));
  const qvHandle c1 = qvBody_CreateFixture(c, SphereFixture(1));
  Touch(a1, b1);
  // Named with b's fixture first, so the removal has to recognise the pair of bodies in either
  // order.
  Touch(b2, a2);
  Touch(a1, b2);
  Touch(b1, c1);
  Touch(c1, a2);
  // Three contacts join a with b, and two involve c.
  ASSERT_EQ(ContactCount(id), 5);
  const qvHandle kept = qvJoint_Create(id, Def(QV_JOINT_REVOLUTE, a, b, 1));
  EXPECT_EQ(ContactCount(id), 5) << "collide connected keeps them";
  qvJoint_Destroy(kept);

  qvWorld* w = qvWorld_Get(id);
  // Clears the requests left by the earlier set-up, so that the flag and the move count seen below
  // come from the next joint alone.
  w->flags = 0;
  w->broadPhase.moveCount = 0;
  const qvHandle j = qvJoint_Create(id, Def(QV_JOINT_REVOLUTE, a, b));
  // The three contacts between a and b go, and the two with c stay: 5 - 3 = 2.
  EXPECT_EQ(ContactCount(id), 2);
  // a1 touched only fixtures of b and ends with none; b1 keeps its contact with c1, and c1 keeps
  // both of its own.
  EXPECT_EQ(FixtureRecord(a1)->contactCount, 0);
  EXPECT_EQ(FixtureRecord(b1)->contactCount, 1);
  EXPECT_EQ(FixtureRecord(c1)->contactCount, 2);
  // Creating the joint removes contacts but asks for no new pairs.
  EXPECT_EQ(w->broadPhase.moveCount, 0);

  // Destroying it asks the broad phase for body B's pairs again.
  qvJoint_Destroy(j);
  EXPECT_TRUE(w->flags & QV_WORLD_NEW_FIXTURES);
  // One entry for each of b's two fixtures; the body's fixtures are walked newest first, so b2
  // comes before b1. Queuing one body is enough to find the pairs between the two again.
  ASSERT_EQ(w->broadPhase.moveCount, 2);
  EXPECT_EQ(w->broadPhase.moveBuffer[0], FixtureRecord(b2)->proxy);
  EXPECT_EQ(w->broadPhase.moveBuffer[1], FixtureRecord(b1)->proxy);
}

TEST_F(QvJointTest, DestructionWakesSleepingBodiesOnly) {
  const uint16_t id = MakeWorld();
  const qvHandle a = qvBody_Create(id, BodyAt(0, 0, 0));
  const qvHandle b = qvBody_Create(id, BodyAt(1, 0, 0));
  const qvHandle j = qvJoint_Create(id, Def(QV_JOINT_SPHERICAL, a, b));
  qvBody_SetLinearVelocity(a, qvVec_Set(1, 0, 0));
  // The second argument asks for sleep: 1 puts the body to sleep, as the checks below confirm.
  qvBody_SetAwake(b, 1);
  // Written straight into the record, so that the body sleeps with a velocity and waking has
  // something to clear.
  BodyRecord(b)->linearVelocity = qvVec_Set(2, 0, 0);  // as a solve might leave it
  BodyRecord(b)->sleepTime = 1.0f;
  SetStepping(id, true);
  qvJoint_Destroy(j);
  SetStepping(id, false);
  EXPECT_TRUE(qvBody_IsAsleep(b)) << "refused while stepping";
  // The refused call left the joint alive, so the same handle works now.
  qvJoint_Destroy(j);
  EXPECT_FALSE(qvBody_IsAsleep(b));
  // Waking a sleeping body resets both its velocity and its sleep time.
  EXPECT_VEC3_NEAR(qvBody_GetLinearVelocity(b), 0, 0, 0, 0);
  EXPECT_EQ(BodyRecord(b)->sleepTime, 0.0f);
  // Body a was awake already, so it must keep its velocity; resetting it as well would stop a
  // moving body whenever a joint is destroyed.
  EXPECT_VEC3_NEAR(qvBody_GetLinearVelocity(a), 1, 0, 0, 0);
}

TEST_F(QvJointTest, AnchorArmsMeasureFromTheBodysCentreOfMass) {
  const uint16_t id = MakeWorld();
  const qvHandle a = qvBody_Create(id, BodyAt(0, 0, 0));
  const qvHandle b = qvBody_Create(id, BodyAt(5, 0, 0));
  // Moves b's centre of mass away from its origin, so that arms measured from the origin would
  // give other numbers.
  qvBody_CreateFixture(b, SphereFixture(1, qvVec_Set(0, 1, 0)));  // centre of mass at (0, 1, 0)
  qvJointDef mouse = Def(QV_JOINT_MOUSE, a, b);
  // Seen from the centre of mass at (0, 1, 0), this anchor lies 4 - 1 = 3 away.
  mouse.mouse.localAnchorB = qvVec_Set(0, 4, 0);
  const qvHandle m = qvJoint_Create(id, mouse);
  // A mouse joint has no anchor on body A, so that arm reads as zero.
  EXPECT_EQ(qvJoint_GetAnchorArmA(m), 0.0f);
  EXPECT_FLOAT_EQ(qvJoint_GetAnchorArmB(m), 3.0f);
  qvJointDef distance = Def(QV_JOINT_DISTANCE, a, b);
  // Body a has no fixture and its centre is its origin, so the arm is the length of (3, 4, 0),
  // which is 5.
  distance.distance.localAnchorA = qvVec_Set(3, 4, 0);
  // Less the centre (0, 1, 0) this leaves (0, 0, 2), so the arm is 2 and not the anchor's full
  // length.
  distance.distance.localAnchorB = qvVec_Set(0, 1, 2);
  distance.distance.length = 7;
  const qvHandle d = qvJoint_Create(id, distance);
  EXPECT_FLOAT_EQ(qvJoint_GetAnchorArmA(d), 5.0f);
  EXPECT_FLOAT_EQ(qvJoint_GetAnchorArmB(d), 2.0f);
  EXPECT_EQ(qvJoint_GetAnchorArmB(QV_NULL_HANDLE), 0.0f);
}

TEST_F(QvJointTest, SetUpsCopyTheDefinitionAndClearTheRest) {
  const uint16_t id = MakeWorld();
  const qvHandle a = qvBody_Create(id, BodyAt(0, 0, 0));
  const qvHandle b = qvBody_Create(id, BodyAt(1, 0, 0));
  qvWorld* w = qvWorld_Get(id);
  // Goes from the handle to the joint and on to the record in its kind's pool. The joint must be
  // live. The pointer holds only until a later creation grows that pool.
  auto record = [&](qvHandle j) -> uint8_t* {
    const qvJoint* r = qvWorld_ResolveRecord<qvJoint>(w, QV_POOL_JOINTS, j);
    return qvIndexPool_Record(qvJoint_KindPool(w, r->kind), static_cast<int32_t>(r->kindRecord));
  };
  struct ConeCase {
    float given;
    float stored;
  };
  // Cone angles are clamped to 10 to 170 degrees in radians: 0.05 rises to about 0.1745, 3.5 falls
  // to about 2.967, and 1 passes unchanged.
  for (const ConeCase& c : {ConeCase{0.05f, 0.17453294f}, ConeCase{3.5f, 2.9670596f}, ConeCase{1.0f, 1.0f}}) {
    qvJointDef def = Def(QV_JOINT_SHOULDER, a, b);
    def.shoulder.coneAngle = c.given;
    def.shoulder.enableTwistLimit = 1;
    def.shoulder.motorMode = QV_MOTOR_AT_SPEED;
    const auto* s = reinterpret_cast<qvShoulderJoint*>(record(qvJoint_Create(id, def)));
    EXPECT_FLOAT_EQ(s->coneAngle, c.stored);
    // An enabled limit starts as inactive, whereas the revolute joint below, with its limit off,
    // starts as disabled.
    EXPECT_EQ(s->twistState, QV_LIMIT_INACTIVE);
    EXPECT_EQ(s->swingState, QV_LIMIT_INACTIVE);
    EXPECT_EQ(s->motorMode, QV_MOTOR_AT_SPEED);
    // The motor target starts with w = 1, as a unit quaternion needs; plain clearing would leave
    // no valid rotation.
    EXPECT_EQ(qvVec_W(s->motorTarget), 1.0f);
  }
  // A reused kind record starts again from zero.
  qvJointDef rev = Def(QV_JOINT_REVOLUTE, a, b);
  rev.revolute.lowerAngle = -1;
  rev.revolute.upperAngle = 2;
  rev.revolute.maxMotorTorque = 30;
  const qvHandle first = qvJoint_Create(id, rev);
  // Leaves a value behind in the record that the next joint of this kind takes over. Were it not
  // cleared, the new joint would carry an impulse it never earned into its first step.
  reinterpret_cast<qvRevoluteJoint*>(record(first))->motorImpulse = 9;
  qvJoint_Destroy(first);
  const auto* r = reinterpret_cast<qvRevoluteJoint*>(record(qvJoint_Create(id, rev)));
  EXPECT_EQ(r->motorImpulse, 0.0f);
  EXPECT_EQ(r->limitState, QV_LIMIT_DISABLED);
  EXPECT_EQ(r->lowerAngle, -1.0f);
  EXPECT_EQ(r->maxMotorTorque, 30.0f);
  qvJointDef dist = Def(QV_JOINT_DISTANCE, a, b);
  dist.distance.length = 4;
  const auto* d = reinterpret_cast<qvDistanceJoint*>(record(qvJoint_Create(id, dist)));
  // The single length of the definition is stored in all the lanes checked, ready for vector
  // arithmetic.
  EXPECT_VEC3_NEAR(d->length, 4, 4, 4, 0);
}

TEST_F(QvJointTest, SettersChangeOnlyTheirKindsAndWakeOnlyOnChange) {
  const uint16_t id = MakeWorld();
  const qvHandle a = qvBody_Create(id, BodyAt(0, 0, 0));
  const qvHandle b = qvBody_Create(id, BodyAt(1, 0, 0));
  qvWorld* w = qvWorld_Get(id);
  qvJointDef revDef = Def(QV_JOINT_REVOLUTE, a, b);
  revDef.revolute.maxMotorTorque = 10;
  const qvHandle rev = qvJoint_Create(id, revDef);
  const qvHandle sh = qvJoint_Create(id, Def(QV_JOINT_SHOULDER, a, b));
  const qvHandle sp = qvJoint_Create(id, Def(QV_JOINT_SPHERICAL, a, b));
  const qvHandle pl = qvJoint_Create(id, Def(QV_JOINT_PLANE, a, b));
  const qvHandle weld = qvJoint_Create(id, Def(QV_JOINT_WELD, a, b));
  auto kind = [&](qvHandle j) -> uint8_t* {
    const qvJoint* r = qvWorld_ResolveRecord<qvJoint>(w, QV_POOL_JOINTS, j);
    return qvIndexPool_Record(qvJoint_KindPool(w, r->kind), static_cast<int32_t>(r->kindRecord));
  };
  // Taken after the last joint is created, since a further creation could grow a pool and leave
  // these pointers dangling.
  auto* revolute = reinterpret_cast<qvRevoluteJoint*>(kind(rev));
  auto* shoulder = reinterpret_cast<qvShoulderJoint*>(kind(sh));
  auto* spherical = reinterpret_cast<qvSphericalJoint*>(kind(sp));
  auto* plane = reinterpret_cast<qvPlaneJoint*>(kind(pl));

  auto sleepBoth = [&]() {
    qvBody_SetAwake(a, 1);
    qvBody_SetAwake(b, 1);
  };
  sleepBoth();
  // The last argument is a no-wake flag. It is 0 here, so only the unchanged value 10 keeps the
  // bodies asleep.
  qvJoint_SetMaxMotorTorque(rev, 10, 0);
  EXPECT_TRUE(qvBody_IsAsleep(a)) << "the same torque wakes nothing";
  qvJoint_SetMaxMotorTorque(rev, 20, 1);
  EXPECT_EQ(revolute->maxMotorTorque, 20.0f);
  EXPECT_TRUE(qvBody_IsAsleep(a)) << "no-wake";
  // A changed value without the flag wakes both bodies, not just one of them.
  qvJoint_SetMaxMotorTorque(rev, 25, 0);
  EXPECT_FALSE(qvBody_IsAsleep(a));
  EXPECT_FALSE(qvBody_IsAsleep(b));

  // One setter serves several kinds and picks the field by the joint's kind; the weld joint has no
  // motor, so that call must pass without effect.
  qvJoint_SetMaxMotorTorque(sh, 3, 1);
  qvJoint_SetMaxMotorTorque(sp, 4, 1);
  qvJoint_SetMaxMotorTorque(pl, 5, 1);
  qvJoint_SetMaxMotorTorque(weld, 6, 1);
  EXPECT_EQ(shoulder->maxMotorTorque, 3.0f);
  EXPECT_EQ(spherical->maxMotorTorque, 4.0f);
  EXPECT_EQ(plane->maxMotorForce, 0.0f) << "a plane joint has no motor torque";

  qvJoint_SetMotorMode(pl, QV_MOTOR_TO_TARGET, 1);
  qvJoint_SetMotorMode(rev, QV_MOTOR_AT_SPEED, 1);
  qvJoint_SetMotorMode(sh, QV_MOTOR_TO_TARGET, 1);
  qvJoint_SetMotorMode(sp, QV_MOTOR_TO_TARGET, 1);
  // To a target is 1 and at a speed is 2.
  EXPECT_EQ(plane->motorMode, 1u);
  EXPECT_EQ(revolute->motorMode, 2u);
  EXPECT_EQ(shoulder->motorMode, 1u);

  // A handle of the wrong kind is ignored: writing anyway would change whatever the revolute
  // record keeps in that place.
  qvPlaneJoint_SetMotorTarget(rev, 3, 0);
  qvPlaneJoint_SetMotorTarget(pl, 0.5f, 1);
  EXPECT_EQ(revolute->motorTarget, 0.0f) << "only plane joints take a translation target";
  EXPECT_EQ(plane->motorTarget, 0.5f);

  sleepBoth();
  // The stored speed is zero, and a difference of 1e-8 counts as no change, so nothing is written
  // and no body wakes although waking is allowed.
  qvShoulderJoint_SetMotorSpeed(sh, qvVec_Set(1e-8f, 0, 0), 0);
  EXPECT_EQ(X(shoulder->motorAngularVelocity), 0.0f) << "within epsilon: stored nothing";
  EXPECT_TRUE(qvBody_IsAsleep(a));
  qvShoulderJoint_SetMotorSpeed(sh, qvVec_Set(0, 2, 0), 0);
  EXPECT_VEC3_NEAR(shoulder->motorAngularVelocity, 0, 2, 0, 0);
  EXPECT_FALSE(qvBody_IsAsleep(a));
  const qvVec target = AxisAngle(1, 0, 0, 0.3f);
  qvShoulderJoint_SetMotorTarget(sh, target, 1);
  EXPECT_VEC3_EQ_VEC(shoulder->motorTarget, target, 0);
  // The shoulder setters get joints of two other kinds, and the revolute joint's speed must remain
  // untouched.
  qvShoulderJoint_SetMotorSpeed(rev, qvVec_Set(5, 5, 5), 0);
  qvShoulderJoint_SetMotorTarget(sp, target, 0);
  EXPECT_EQ(revolute->motorSpeed, 0.0f);

  // Setters do not test the step lock, but need a live joint.
  SetStepping(id, true);
  // Unlike creation and destruction, a setter takes effect even while the world is stepping.
  qvJoint_SetMaxMotorTorque(rev, 40, 1);
  SetStepping(id, false);
  EXPECT_EQ(revolute->maxMotorTorque, 40.0f);
  qvJoint_Destroy(rev);
  // With the joint gone its handle is stale, so the setter has to return without writing into the
  // freed record.
  qvJoint_SetMaxMotorTorque(rev, 50, 1);
  EXPECT_EQ(qvJoint_GetBodyB(rev), QV_NULL_HANDLE);
}

}  // namespace
