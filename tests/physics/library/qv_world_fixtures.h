// Worlds, bodies and fixtures for the rigid-body library tests: plain
// definitions, a fixture that destroys every world a test leaves behind
// (before the heap check), and box data for polytope fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "physics/library/qv_body.h"
#include "physics/library/qv_contact.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_joint.h"
#include "physics/library/qv_polytope_builders.h"
#include "physics/library/qv_world.h"
#include "qv_test_support.h"

inline qvWorldDef SmallWorldDef(uint32_t bodies = 16) {
  qvWorldDef d;
  std::memset(&d, 0, sizeof(d));
  d.gravity = qvVec_Set(0, 0, -386.0f);
  d.bodyCapacity = bodies;
  d.fixtureCapacity = bodies;
  d.convexContactCapacity = 8;
  d.meshContactCapacity = 4;
  for (uint32_t& c : d.jointCapacities) c = 2;
  d.stackBytes = 4096;
  d.stackEntries = 8;
  d.treeNodeCapacity = 32;
  d.moveBufferCapacity = 8;
  d.pairBufferCapacity = 8;
  return d;
}

inline qvBodyDef BodyAt(float x, float y, float z, int32_t kind = QV_BODY_DYNAMIC) {
  qvBodyDef d;
  std::memset(&d, 0, sizeof(d));
  d.position = qvVec_Set(x, y, z);
  d.orientation = qvVec_Set(0, 0, 0, 1);
  d.kind = kind;
  d.inertiaScale = 1.0f;
  d.gravityScale = 1.0f;
  d.sleepingAllowed = 1;
  d.active = 1;
  return d;
}

inline qvFixtureDef SphereFixture(float radius, qvVec center = qvVec_Zero(), float density = 1.0f) {
  qvFixtureDef d;
  std::memset(&d, 0, sizeof(d));
  d.friction = 0.5f;
  d.density = density;
  d.filter = {1u, 0xFFFFFFFFu, 0};
  d.seekPairs = 1;
  d.updateMass = 1;
  d.shapeType = QV_FIXTURE_SPHERE;
  d.sphere.center = center;
  d.sphere.radius = radius;
  return d;
}

inline qvFixtureDef CapsuleFixture(qvVec a, qvVec b, float radius, float density = 1.0f) {
  qvFixtureDef d = SphereFixture(radius, qvVec_Zero(), density);
  d.shapeType = QV_FIXTURE_CAPSULE;
  d.capsule.a = a;
  d.capsule.b = b;
  d.capsule.radius = radius;
  return d;
}

// Box data owned by the test; the polytope copies it.
struct BoxData {
  qvPolytopeData data;
  explicit BoxData(qvVec halfExtents) {
    qvPolytopeData_Init(&data);
    qvPolytopeData_SetBoxIdentity(&data, halfExtents);
  }
  ~BoxData() { qvPolytopeData_Clear(&data); }
  BoxData(const BoxData&) = delete;
  BoxData& operator=(const BoxData&) = delete;
};

inline qvFixtureDef PolytopeFixture(const qvPolytopeData* data, float density = 1.0f,
                                    qvTransform xf = qvTransform_Identity()) {
  qvFixtureDef d = SphereFixture(1.0f, qvVec_Zero(), density);
  d.shapeType = QV_FIXTURE_POLYTOPE;
  d.polytope.data = data;
  d.polytope.transform = xf;
  d.polytope.scale = 1.0f;
  d.polytope.share = 0;
  return d;
}

// Every test starts with an empty world table and leaves one.
class QvWorldTest : public QvTest {
 protected:
  void TearDown() override {
    for (uint16_t i = 0; i < QV_MAX_WORLDS; ++i)
      if (qvWorld* w = qvWorld_Get(i)) {
        qvAtomicStore(&w->stepLock, 0);
        qvWorld_Destroy(i);
      }
    qvSetFilterHook(nullptr);
    QvTest::TearDown();
  }
  uint16_t MakeWorld(uint32_t bodies = 16) {
    const uint16_t w = qvWorld_Create(SmallWorldDef(bodies));
    EXPECT_NE(w, QV_INVALID_WORLD);
    return w;
  }
  // Marks the world as stepping, as it is while its listener runs.
  static void SetStepping(uint16_t world, bool on) { qvAtomicStore(&qvWorld_Get(world)->stepLock, on ? 1u : 0u); }

  static qvBody* BodyRecord(qvHandle h) {
    qvWorld* w;
    return qvBody_Resolve(h, &w);
  }
  static qvFixture* FixtureRecord(qvHandle h) {
    qvWorld* w = qvWorld_FromHandle(h);
    return w ? qvWorld_ResolveRecord<qvFixture>(w, QV_POOL_FIXTURES, h) : nullptr;
  }
  static int32_t Slot(qvHandle h) { return static_cast<int32_t>(qvHandle_Slot(h)); }
  // A contact between two fixtures as the pair update would make it.
  static int32_t Touch(qvHandle a, qvHandle b) {
    return qvContact_Create(qvWorld_FromHandle(a), Slot(a), Slot(b));
  }
  static int32_t ContactCount(uint16_t world) { return qvWorld_Get(world)->pools[QV_POOL_CONTACTS].count; }
};
