// The joint framework: joints join their bodies' islands, a joint to a
// static body moves only the other body, warm starting scales or clears the
// carried impulses, and kinds outside the table do nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qv_joint_fixtures.h"

namespace {

using QvJointSolverTest = QvJointKindTest;

// Both anchors sit at the body origins, so the joint holds the distance between the two body
// positions. Fields not set here stay zero from the memset.
qvJointDef DistanceJoint(qvHandle a, qvHandle b, float length) {
  qvJointDef j;
  std::memset(&j, 0, sizeof(j));
  j.kind = QV_JOINT_DISTANCE;
  j.bodyA = a;
  j.bodyB = b;
  j.distance.localAnchorA = qvVec_Zero();
  j.distance.localAnchorB = qvVec_Zero();
  j.distance.length = length;
  return j;
}

// Measures between body origins, which is what DistanceJoint constrains.
float Distance(qvHandle a, qvHandle b) {
  return std::sqrt(qvVec_LengthSq3f(qvVec_Sub(qvBody_GetPosition(a), qvBody_GetPosition(b))));
}

TEST_F(QvJointSolverTest, APendulumSwingsOnItsJointAndTheStaticAnchorStaysPut) {
  const uint16_t w = MakeScene();
  // Pivot and balls start level at height 100, 50 apart, so both joints begin at their exact
  // length and gravity alone sets the chain swinging.
  const qvHandle pivot = qvBody_Create(w, BodyAt(0, 0, 100, QV_BODY_STATIC));
  const qvHandle bob = Ball(w, 50, 0, 100, 2.0f);
  const qvHandle second = Ball(w, 100, 0, 100, 2.0f);
  ASSERT_NE(qvJoint_Create(w, DistanceJoint(pivot, bob, 50.0f)), QV_NULL_HANDLE);
  ASSERT_NE(qvJoint_Create(w, DistanceJoint(bob, second, 50.0f)), QV_NULL_HANDLE);
  // Records the jobs of a single step. The default dispatcher goes back in before the long run,
  // which needs no recording.
  RecordingDispatcher recorder;
  World(w)->jobDispatcher = &recorder;
  Step(w);
  World(w)->jobDispatcher = qvDefaultJobDispatcher_Get();
  std::vector<std::vector<int32_t>> islands;
  for (const auto& stage : recorder.stages)
    for (const auto& job : stage.jobs)
      if (job.function == &qvIsland_Solve) islands.push_back(job.islandBodies);
  ASSERT_EQ(islands.size(), 1u) << "the joints tie both balls into one island";
  // The static pivot is listed in the island along with the two balls.
  EXPECT_EQ(islands[0].size(), 3u);

  float lowest = 100.0f;
  for (int32_t i = 0; i < 90; ++i) {
    Step(w);
    lowest = std::min(lowest, Z(qvBody_GetPosition(second)));
    // The solver iterates, so the length is held within 1 percent of 50 rather than exactly.
    EXPECT_NEAR(Distance(pivot, bob), 50.0f, 0.5f) << "step " << i;
    EXPECT_NEAR(Distance(bob, second), 50.0f, 0.5f) << "step " << i;
  }
  // The tolerance is zero because a static body must not move at all.
  EXPECT_VEC3_NEAR(qvBody_GetPosition(pivot), 0, 0, 100, 0);
  EXPECT_LT(lowest, 20.0f) << "the chain swung down";
}

TEST_F(QvJointSolverTest, WarmStartingScalesTheCarriedImpulseOrClearsIt) {
  const uint16_t w = MakeScene();
  qvWorld_SetGravity(w, qvVec_Zero());
  const qvHandle a = Ball(w, 0, 0, 0, 2.0f);
  const qvHandle b = Ball(w, 30, 0, 0, 2.0f);
  const qvHandle joint = qvJoint_Create(w, DistanceJoint(a, b, 30.0f));
  ASSERT_NE(joint, QV_NULL_HANDLE);
  // The pointer stays good for both passes, as no further joint is created that could grow the
  // pool and move its records.
  auto* record = Kind<qvDistanceJoint>(joint);
  for (const uint8_t warm : {uint8_t{0}, uint8_t{1}}) {
    // Prepare scales or clears the impulse in place, so each pass has to fill it again.
    record->impulse = qvVec_Splat(10.0f);
    // The step ratio of 0.5 turns the carried 10 into 5 when warm. The island works on its own
    // velocity arrays, so the bodies' records stay at rest and the second pass starts from zero
    // velocity again.
    TwoBodyIsland island(joint, warm, 0.5f);
    island.Prepare();
    EXPECT_EQ(island.joint->inverseMassA, BodyRecord(a)->inverseMass);
    const float expected = warm ? 5.0f : 0.0f;
    EXPECT_NEAR(X(record->impulse), expected, 1e-5f);
    // The impulse acts along x from a to b: A receives it negated and B as it stands, each times
    // its own inverse mass.
    EXPECT_NEAR(X(island.velocities[0].v), -expected * BodyRecord(a)->inverseMass, 1e-4f);
    EXPECT_NEAR(X(island.velocities[1].v), expected * BodyRecord(b)->inverseMass, 1e-4f);
  }
}

TEST_F(QvJointSolverTest, KindsOutsideTheTableDoNothing) {
  const uint16_t w = MakeScene();
  const qvHandle a = Ball(w, 0, 0, 0, 2.0f);
  const qvHandle b = Ball(w, 30, 0, 0, 2.0f);
  // The length of 20 differs from the actual distance of 30, so a distance solve run by mistake
  // would move the bodies and show up below.
  const qvHandle joint = qvJoint_Create(w, DistanceJoint(a, b, 20.0f));
  ASSERT_NE(joint, QV_NULL_HANDLE);
  // The real kinds run from 1 to 7; these are the neighbours on either side.
  for (const uint32_t kind : {0u, 8u}) {
    TwoBodyIsland island(joint, 1, 1.0f);
    // Only a copy gets the bad kind. The world's own record keeps its real one and can be resolved
    // again in the next pass.
    qvJoint j = *island.joint;
    j.kind = kind;
    // A velocity other than zero also exposes a pass that clears or changes it without being asked
    // to.
    island.velocities[0].v = qvVec_Set(1, 2, 3);
    qvJoint_Prepare(&j, island.pools, BodyRecord(a), BodyRecord(b), island.data);
    qvJoint_SolveVelocity(&j, island.pools, island.data);
    qvJoint_SolvePosition(&j, island.pools, island.data);
    EXPECT_VEC3_NEAR(island.velocities[0].v, 1, 2, 3, 0);
    EXPECT_VEC3_NEAR(island.velocities[1].v, 0, 0, 0, 0);
    EXPECT_VEC3_NEAR(island.positions[1].c, 30, 0, 0, 0);
  }
}

// ---- every kind ------------------------------------------------------------------

// What a kind carries from step to step, and a definition under which every
// carried impulse survives prepare (motors on, limits held equal, body B
// beyond the shoulder's cone).
struct CarriedCase {
  const char* name;
  uint32_t kind;
  // Starting orientation of body B relative to an unrotated static body A; only the shoulder case
  // needs a tilt.
  qvVec orientationB;
  void (*configure)(qvJointDef*);
  // Writes the value into each carried impulse of the kind's record. The record is passed untyped
  // so that one table can serve all the record types, and each lambda casts to its own.
  void (*fill)(void* record, float value);
  // Returns the impulses that fill set, as a flat list. A field left out here would go unchecked.
  std::vector<float> (*read)(const void* record);
};

std::vector<float> Lanes3(qvVec v) { return {X(v), Y(v), Z(v)}; }
template <class... V>
std::vector<float> Join(V... parts) {
  // The fold below appends the parts from left to right, so the result keeps the order of the
  // arguments.
  std::vector<float> out;
  (out.insert(out.end(), parts.begin(), parts.end()), ...);
  return out;
}

// The mouse joint has no entry, so the scaling test that loops over this table does not cover it.
const CarriedCase CARRIED[] = {
    {"distance", QV_JOINT_DISTANCE, qvVec_Set(0, 0, 0, 1), [](qvJointDef* d) { d->distance.length = 30.0f; },
     [](void* r, float v) { static_cast<qvDistanceJoint*>(r)->impulse = qvVec_Splat(v); },
     [](const void* r) { return std::vector<float>{X(static_cast<const qvDistanceJoint*>(r)->impulse)}; }},
    {"plane", QV_JOINT_PLANE, qvVec_Set(0, 0, 0, 1),
     [](qvJointDef* d) {
       // Both limit bounds stay at the zeros from KindDef, which makes them equal and keeps the
       // limit impulse in play.
       d->plane.enableLimit = 1;
       d->plane.motorMode = QV_MOTOR_AT_SPEED;
       d->plane.maxMotorForce = 100.0f;
     },
     [](void* r, float v) {
       auto* p = static_cast<qvPlaneJoint*>(r);
       p->angularImpulse = qvVec_Set(v, v, v);
       p->perpendicularImpulse[0] = p->perpendicularImpulse[1] = v;
       p->motorImpulse = p->limitImpulse = v;
     },
     [](const void* r) {
       auto* p = static_cast<const qvPlaneJoint*>(r);
       return Join(Lanes3(p->angularImpulse),
                   std::vector<float>{p->perpendicularImpulse[0], p->perpendicularImpulse[1], p->motorImpulse,
                                      p->limitImpulse});
     }},
    {"revolute", QV_JOINT_REVOLUTE, qvVec_Set(0, 0, 0, 1),
     [](qvJointDef* d) {
       // As for the plane joint, equal zero bounds hold the limit while the motor runs.
       d->revolute.enableLimit = 1;
       d->revolute.motorMode = QV_MOTOR_AT_SPEED;
       d->revolute.maxMotorTorque = 100.0f;
     },
     [](void* r, float v) {
       auto* p = static_cast<qvRevoluteJoint*>(r);
       // The z lane stays 0 and is not read back: z is the hinge axis, served by the motor and
       // limit impulses instead.
       p->angularImpulse = qvVec_Set(v, v, 0);
       p->pointImpulse = qvVec_Set(v, v, v);
       p->motorImpulse = p->limitImpulse = v;
     },
     [](const void* r) {
       auto* p = static_cast<const qvRevoluteJoint*>(r);
       return Join(std::vector<float>{X(p->angularImpulse), Y(p->angularImpulse)}, Lanes3(p->pointImpulse),
                   std::vector<float>{p->motorImpulse, p->limitImpulse});
     }},
    {"shoulder", QV_JOINT_SHOULDER, AxisAngle(1, 0, 0, 0.3f),
     [](qvJointDef* d) {
       d->shoulder.enableTwistLimit = 1;
       // Body B is tilted about x, so its twist about z is zero and lies inside this narrow band;
       // the twist impulse must survive there too.
       d->shoulder.twistLower = -0.01f;
       d->shoulder.twistUpper = 0.01f;
       // The tilt of 0.3 radians exceeds the smallest cone, so the swing limit is really violated
       // and its impulse has a reason to be kept.
       d->shoulder.coneAngle = QV_SHOULDER_MIN_CONE;
       d->shoulder.motorMode = QV_MOTOR_AT_SPEED;
       d->shoulder.maxMotorTorque = 100.0f;
     },
     [](void* r, float v) {
       auto* p = static_cast<qvShoulderJoint*>(r);
       p->pointImpulse = p->motorImpulse = qvVec_Set(v, v, v);
       p->twistImpulse = p->swingImpulse = v;
       // Marks the swing limit as already reached, as after a step in which the cone held body B,
       // so that the swing impulse counts as carried over.
       p->swingState = QV_LIMIT_AT_UPPER;
     },
     [](const void* r) {
       auto* p = static_cast<const qvShoulderJoint*>(r);
       return Join(Lanes3(p->pointImpulse), Lanes3(p->motorImpulse),
                   std::vector<float>{p->twistImpulse, p->swingImpulse});
     }},
    {"spherical", QV_JOINT_SPHERICAL, qvVec_Set(0, 0, 0, 1), [](qvJointDef* d) { d->spherical.maxMotorTorque = 100.0f; },
     [](void* r, float v) {
       auto* p = static_cast<qvSphericalJoint*>(r);
       p->pointImpulse = p->frictionImpulse = qvVec_Set(v, v, v);
     },
     [](const void* r) {
       auto* p = static_cast<const qvSphericalJoint*>(r);
       return Join(Lanes3(p->pointImpulse), Lanes3(p->frictionImpulse));
     }},
    {"weld", QV_JOINT_WELD, qvVec_Set(0, 0, 0, 1), [](qvJointDef*) {},
     [](void* r, float v) {
       auto* p = static_cast<qvWeldJoint*>(r);
       p->angularImpulse = p->linearImpulse = qvVec_Set(v, v, v);
     },
     [](const void* r) {
       auto* p = static_cast<const qvWeldJoint*>(r);
       return Join(Lanes3(p->angularImpulse), Lanes3(p->linearImpulse));
     }},
};

// Gives the untyped kind record for the table's fill and read. The handle must be live, as the
// result of the resolve is used without a test.
void* RecordOf(qvHandle joint) {
  qvWorld* w;
  const qvJoint* j = qvJoint_Resolve(joint, &w);
  return qvIndexPool_Record(qvJoint_KindPool(w, j->kind), static_cast<int32_t>(j->kindRecord));
}

TEST_F(QvJointSolverTest, EveryKindScalesItsCarriedImpulsesByTheStepRatioOrClearsThem) {
  for (const CarriedCase& c : CARRIED) {
    const uint16_t w = Weightless();
    const qvHandle a = Pinned(w, 0, 0, 0);
    const qvHandle b = Unit(w, 30, 0, 0, c.orientationB);
    qvJointDef def = KindDef(c.kind, a, b);
    c.configure(&def);
    const qvHandle joint = qvJoint_Create(w, def);
    ASSERT_NE(joint, QV_NULL_HANDLE) << c.name;
    for (const uint8_t warm : {uint8_t{0}, uint8_t{1}}) {
      // Refilled in each pass, since Prepare changes the record itself: 8 times the ratio 0.5
      // gives the 4 expected when warm.
      c.fill(RecordOf(joint), 8.0f);
      TwoBodyIsland island(joint, warm, 0.5f);
      island.Prepare();
      for (const float v : c.read(RecordOf(joint)))
        EXPECT_NEAR(v, warm ? 4.0f : 0.0f, 1e-4f) << c.name << (warm ? " warm" : " cold");
      // Only Prepare has run and the bodies started at rest, so any velocity comes from the
      // carried impulses. For the distance joint an impulse of 4 on mass 1 gives speed 4, hence 16
      // here.
      const float moved = qvVec_LengthSq3f(island.velocities[1].v) + qvVec_LengthSq3f(island.velocities[1].w);
      if (warm)
        EXPECT_GT(moved, 1.0f) << c.name << ": the carried impulses reach body B before the first iteration";
      else
        EXPECT_EQ(moved, 0.0f) << c.name;
      EXPECT_EQ(qvVec_LengthSq3f(island.velocities[0].v) + qvVec_LengthSq3f(island.velocities[0].w), 0.0f)
          << c.name << ": the static body takes nothing";
    }
    qvWorld_Destroy(w);
  }
}

TEST_F(QvJointSolverTest, AJointToAStaticBodyMovesOnlyTheDynamicOneInBothPhases) {
  for (uint32_t kind = QV_JOINT_DISTANCE; kind <= QV_JOINT_WELD; ++kind)
    for (const bool staticFirst : {true, false}) {
      // The mouse joint pulls body B alone: only the order with B dynamic.
      if (kind == QV_JOINT_MOUSE && !staticFirst) continue;
      const uint16_t w = Weightless();
      const qvHandle pinned = Pinned(w, 0, 0, 0);
      // The body starts displaced, turned and moving, so that each kind finds both a velocity and
      // a position error to work on.
      const qvHandle free = Unit(w, 3, 1, 2, AxisAngle(0, 1, 0, 0.4f));
      qvBody_SetLinearVelocity(free, qvVec_Set(5, -4, 3));
      qvBody_SetAngularVelocity(free, qvVec_Set(1, 2, -3));
      qvJointDef def = KindDef(kind, staticFirst ? pinned : free, staticFirst ? free : pinned);
      // The body is the square root of 14, about 3.74, from the origin, so a length of 1 leaves a
      // clear error.
      def.distance.length = 1.0f;  // the distance joint's; other kinds keep their zeros
      if (kind == QV_JOINT_MOUSE) {
        def.mouse.target = qvVec_Set(-2, 0, 0);
        def.mouse.maxForce = 1000.0f;
        def.mouse.frequency = 2.0f;
        def.mouse.dampingRatio = 0.5f;
      }
      const qvHandle joint = qvJoint_Create(w, def);
      ASSERT_NE(joint, QV_NULL_HANDLE);
      TwoBodyIsland island(joint);
      // Island index 0 is body A and 1 is body B, so the order of the definition decides which
      // side is static.
      const int fixed = staticFirst ? 0 : 1, moving = 1 - fixed;
      // Copied before Prepare, because warm starting there may already change velocities.
      const qvIslandPosition start = island.positions[moving];
      const qvIslandVelocity before = island.velocities[moving];
      island.Prepare();
      island.SolveVelocity(VELOCITY_ITERATIONS);
      island.SolvePosition(POSITION_ITERATIONS);
      const std::string what = "kind " + std::to_string(kind) + (staticFirst ? " static A" : " static B");
      SCOPED_TRACE(what);
      EXPECT_VEC3_NEAR(island.velocities[fixed].v, 0, 0, 0, 0);
      EXPECT_VEC3_NEAR(island.velocities[fixed].w, 0, 0, 0, 0);
      EXPECT_VEC3_NEAR(island.positions[fixed].c, 0, 0, 0, 0);
      EXPECT_VEC3_NEAR(island.positions[fixed].q, 0, 0, 0, 0);
      // The vector check covers just x, y and z, so w is compared separately; together they say
      // that the static body did not turn.
      EXPECT_EQ(qvVec_W(island.positions[fixed].q), 1.0f) << what;
      const float dv = qvVec_LengthSq3f(qvVec_Sub(island.velocities[moving].v, before.v)) +
                       qvVec_LengthSq3f(qvVec_Sub(island.velocities[moving].w, before.w));
      EXPECT_GT(dv, 0.01f) << what << ": the dynamic body's velocities are constrained";
      // The mouse joint is held to the velocity check alone; no position correction is asked of
      // it.
      if (kind != QV_JOINT_MOUSE) {
        const float dp = qvVec_LengthSq3f(qvVec_Sub(island.positions[moving].c, start.c)) +
                         qvVec_LengthSq3f(qvVec_Sub(island.positions[moving].q, start.q));
        EXPECT_GT(dp, 1e-4f) << what << ": and its position corrected";
      }
      qvWorld_Destroy(w);
    }
}

// A bob hung 50 from a static pivot, let go level with it, swings for
// 10,000 steps; whatever holds it keeps the bob's centre 50 from the pivot.
TEST_F(QvJointSolverTest, APendulumKeepsItsLengthOverTenThousandSteps) {
  // Frames whose z axis is the world y axis: the revolute joint's hinge, and
  // the shoulder's cone axis, about which the bob turns as it swings.
  const qvVec zToY = AxisAngle(1, 0, 0, -QV_HALF_PI);
  // These are the kinds that leave the bob free to swing. KindDef gives the shoulder its widest
  // cone.
  for (const uint32_t kind : {QV_JOINT_DISTANCE, QV_JOINT_REVOLUTE, QV_JOINT_SHOULDER, QV_JOINT_SPHERICAL}) {
    const uint16_t w = MakeScene();
    const qvHandle pivot = Pinned(w, 0, 0, 100);
    const qvHandle bob = Unit(w, 50, 0, 100);
    qvJointDef def = KindDef(kind, pivot, bob);
    if (kind == QV_JOINT_DISTANCE) {
      def.distance.length = 50.0f;
    } else {
      // The bob starts at x = 50, so an anchor 50 back along its own x axis falls on the pivot at
      // (0, 0, 100).
      SetAnchors(&def, qvVec_Zero(), qvVec_Set(-50, 0, 0));
    }
    // A turn of -90 degrees about x takes (0, 0, 1) to (0, 1, 0). Both bodies start unrotated, so
    // the same frame serves both.
    if (kind == QV_JOINT_REVOLUTE) def.revolute.frameA = def.revolute.frameB = zToY;
    if (kind == QV_JOINT_SHOULDER) def.shoulder.frameA = def.shoulder.frameB = zToY;
    ASSERT_NE(qvJoint_Create(w, def), QV_NULL_HANDLE);
    float worst = 0.0f, lowest = 100.0f;
    for (int32_t i = 0; i < 10000; ++i) {
      Step(w);
      const float length = std::sqrt(qvVec_LengthSq3f(qvVec_Sub(qvBody_GetWorldCenter(bob), qvVec_Set(0, 0, 100))));
      // Keeps the largest error of the whole run, so a drift that later corrects itself still
      // counts.
      worst = std::max(worst, std::fabs(length - 50.0f));
      lowest = std::min(lowest, Z(qvBody_GetWorldCenter(bob)));
    }
    EXPECT_LT(worst, 0.01f) << "kind " << kind;
    // A bob on its joint bottoms out at 100 - 50 = 50, so a height below 51 shows that it really
    // passed the bottom.
    EXPECT_LT(lowest, 51.0f) << "kind " << kind << ": the bob swung through the bottom";
    // A held bob cannot end noticeably below 50; a lower height would mean that it came off its
    // joint.
    EXPECT_GT(Z(qvBody_GetWorldCenter(bob)), 49.0f) << "kind " << kind;
    qvWorld_Destroy(w);
  }
}

}  // namespace
