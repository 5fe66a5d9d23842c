// Jitters, impulse waves and bullet impacts: the records they keep and the
// forces and impulses their formulas give.
#include <cmath>

#include "bgame/bg_random.h"
#include "physics/engine/phys_contact_effects.h"
#include "physics/engine/phys_impulse.h"
#include "physics/library/qv_math.h"
#include "phys_test_env.h"

namespace {

class PhysImpulseTest : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    noDrag();
    Phys_CreateClientWorlds();
    Phys_CreateServerWorld();
  }
  static constexpr PhysWorldId W = PHYS_ID_CLIENT_ENTS;

  // A report of one point between the bodies' first fixtures.
  static qvContactReport reportBetween(PhysObjHandle a, PhysObjHandle b, float normalZ, qvVec point) {
    qvContactReport r;
    std::memset(&r, 0, sizeof(r));
    r.fixtureA = qvBody_GetFirstFixture(Phys_ToLib(a));
    r.fixtureB = qvBody_GetFirstFixture(Phys_ToLib(b));
    r.normal = qvVec_Set(0, std::sqrt(1.0f - normalZ * normalZ), normalZ);
    r.points[r.pointCount++].position = point;
    return r;
  }
  static qvVec force(PhysObjHandle h) { return body(h)->force; }

  // F = (1 / k) f 1000 / minStep sqrt(2 g v / s) for the point p.
  static float expectedJitterForce(PhysWorldId world, PhysObjHandle h, qvVec p, float s, float v) {
    const qvHandle b = Phys_ToLib(h);
    const float m = qvBody_GetMass(b), M = 200.0f;
    const float f = 1.0f - std::pow(std::fmin(m, M) / M, 3.0f);
    const qvVec arm =
        qvQuat_RotateInverse(qvBody_GetOrientation(b), qvVec_Cross(qvVec_Sub(p, qvBody_GetWorldCenter(b)), qvVec_Set(0, 0, 1)));
    const float k = qvBody_GetInverseMass(b) + std::fabs(qvVec_Dot3f(arm, qvMat33_MulVec(qvBody_GetInverseInertia(b), arm)));
    return (1.0f / k) * f * 1000.0f / static_cast<float>(Phys_GetMinStepMsec(world)) * std::sqrt(2.0f * 800.0f * v / s);
  }
};

// ---- jitter ----------------------------------------------------------------------

TEST_F(PhysImpulseTest, ASeventeenthJitterReplacesTheSixteenth) {
  for (int i = 0; i < 17; ++i) {
    const float origin[3] = {static_cast<float>(i), 0, 0};
    Phys_AddJitter(W, origin, 1, 2, 3, 4);
  }
  const PhysWorld& w = g_phys.worlds[W];
  EXPECT_EQ(w.jitterCount, 16);
  EXPECT_EQ(w.jitters[14].origin[0], 14.0f);
  EXPECT_EQ(w.jitters[15].origin[0], 16.0f);
  EXPECT_EQ(w.jitters[15].innerRadius, 1.0f);
  EXPECT_EQ(w.jitters[15].outerRadius, 2.0f);
  EXPECT_EQ(w.jitters[15].minDisplacement, 3.0f);
  EXPECT_EQ(w.jitters[15].maxDisplacement, 4.0f);
  // The run of steps forgets them.
  Phys_RunToTimeNow(W, 17);
  EXPECT_EQ(w.jitterCount, 0);
}

TEST_F(PhysImpulseTest, AJitterWakesTheDynamicBodiesWithinItsReach) {
  const PhysObjHandle near = box(W, 50, 0, 8, 8, preset(10.0f));
  const PhysObjHandle far = box(W, 300, 0, 8, 8, preset(10.0f));
  Phys_ObjSetAsleep(W, near, true);
  Phys_ObjSetAsleep(W, far, true);
  Phys_AddJitter(W, PHYS_TEST_ZERO, 10, 100, 1, 2);
  EXPECT_FALSE(Phys_ObjIsAsleep(W, near));
  EXPECT_TRUE(Phys_ObjIsAsleep(W, far));
}

TEST_F(PhysImpulseTest, ABodyOnTheGroundIsPushedUpByTheJitterFormula) {
  const PhysObjHandle ground = floorAt(W, 0.0f);
  const PhysObjHandle h = box(W, 0, 0, 8, 8, preset(10.0f));
  const float origin[3] = {0, 0, 0};
  Phys_AddJitter(W, origin, 10, 100, 1, 3);
  uint32_t seed = g_phys.worlds[W].randSeed;
  const qvVec p = qvVec_Set(3, 4, 0);  // 5 from the origin: s = 95
  Phys_ApplyJitter(W, reportBetween(ground, h, 1.0f, p));
  const float v = 1.0f + 2.0f * BG_RandomFloat(&seed);
  EXPECT_EQ(g_phys.worlds[W].randSeed, seed);  // one number per point and jitter
  const float expected = expectedJitterForce(W, h, p, 95.0f, v);
  EXPECT_NEAR(qvVec_Z(force(h)), expected, expected * 1e-4f);
  EXPECT_EQ(qvVec_X(force(h)), 0.0f);
  EXPECT_GT(std::fabs(qvVec_X(body(h)->torque)), 0.0f);  // off centre: it tips

  // The ground as either side; the server world divides by 50 ms.
  const PhysObjHandle sg = floorAt(PHYS_ID_SERVER, 0.0f);
  const PhysObjHandle sh = box(PHYS_ID_SERVER, 0, 0, 8, 8, preset(10.0f));
  Phys_AddJitter(PHYS_ID_SERVER, origin, 10, 100, 2, 2);
  Phys_ApplyJitter(PHYS_ID_SERVER, reportBetween(sh, sg, 0.8f, qvVec_Set(0, 0, 0)));
  const float serverExpected = expectedJitterForce(PHYS_ID_SERVER, sh, qvVec_Set(0, 0, 0), 100.0f, 2.0f);
  EXPECT_NEAR(qvVec_Z(force(sh)), serverExpected, serverExpected * 1e-4f);
}

TEST_F(PhysImpulseTest, NoJitterAtTheEdgeOnSteepContactsOffTheGroundOrForHeavyBodies) {
  const PhysObjHandle ground = floorAt(W, 0.0f);
  const PhysObjHandle h = box(W, 0, 0, 8, 8, preset(10.0f));
  const PhysObjHandle other = box(W, 0, 0, 40, 8, preset(10.0f));
  Phys_AddJitter(W, PHYS_TEST_ZERO, 0, 100, 2, 2);
  const uint32_t seed = g_phys.worlds[W].randSeed;
  Phys_ApplyJitter(W, reportBetween(ground, h, 1.0f, qvVec_Set(100, 0, 0)));  // s = 0
  EXPECT_EQ(g_phys.worlds[W].randSeed, seed);
  Phys_ApplyJitter(W, reportBetween(ground, h, 0.69f, qvVec_Set(1, 0, 0)));  // too steep
  Phys_ApplyJitter(W, reportBetween(other, h, 1.0f, qvVec_Set(1, 0, 0)));    // not on the ground
  EXPECT_EQ(qvVec_Z(force(h)), 0.0f);
  EXPECT_EQ(g_phys.worlds[W].randSeed, seed);
  // Just inside the edge the push is very large: it grows as 1 / sqrt(s).
  const qvVec edge = qvVec_Set(99.999f, 0, 0);
  Phys_ApplyJitter(W, reportBetween(ground, h, 1.0f, edge));
  const float nearEdge = expectedJitterForce(W, h, edge, 100.0f - 99.999f, 2.0f);
  EXPECT_NEAR(qvVec_Z(force(h)), nearEdge, nearEdge * 1e-3f);
  EXPECT_GT(nearEdge, 300.0f * expectedJitterForce(W, h, edge, 95.0f, 2.0f));
  // At or above "phys_jitterMaxMass" the push fades to nothing.
  const PhysObjHandle heavy = box(W, 0, 0, 8, 8, preset(200.0f));
  Phys_ApplyJitter(W, reportBetween(ground, heavy, 1.0f, qvVec_Set(1, 0, 0)));
  EXPECT_EQ(qvVec_Z(force(heavy)), 0.0f);
}

// Through the world's own contact reports: a box resting on the ground
// hops when a jitter is added, and only during the next run of steps. The
// hop is v / s high at a point s inside the jitter's reach, so the box
// stands near the edge of it.
TEST_F(PhysImpulseTest, ARestingBoxHopsAfterAJitter) {
  floorAt(W, 0.0f);
  const PhysObjHandle h = box(W, 0, 0, 8.5f, 8, preset(10.0f));
  int32_t t = 0;
  for (int i = 0; i < 40; ++i) Phys_RunToTimeNow(W, t += 17);
  const float rest = z(W, h);
  ASSERT_NEAR(rest, 8.0f, 1.0f);
  const float origin[3] = {100, 0, 0};
  Phys_AddJitter(W, origin, 0, 109, 20, 20);
  float highest = rest;
  for (int i = 0; i < 30; ++i) {
    Phys_RunToTimeNow(W, t += 17);
    highest = std::fmax(highest, z(W, h));
  }
  EXPECT_GT(highest, rest + 1.0f);
  for (int i = 0; i < 90; ++i) Phys_RunToTimeNow(W, t += 17);
  EXPECT_NEAR(z(W, h), rest, 1.0f);  // down again, and no more hops
}

// ---- impulse waves ---------------------------------------------------------------------

TEST_F(PhysImpulseTest, SixteenWavesRunAtOnceAndAnExpiredOneGivesUpItsSlot) {
  CG_SetClientGameTime(0, 1000);
  for (int i = 0; i < 16; ++i) {
    const float origin[3] = {static_cast<float>(i), 0, 0};
    Phys_AddImpulseWave(W, origin, 100, 1, i == 5 ? 50 : 500);
  }
  const float seventeenth[3] = {99, 0, 0};
  Phys_AddImpulseWave(W, seventeenth, 100, 1, 500);
  const PhysWorld& w = g_phys.worlds[W];
  for (const PhysImpulseWave& wave : w.waves) {
    EXPECT_EQ(wave.active, 1);
    EXPECT_NE(wave.origin[0], 99.0f);
  }
  EXPECT_EQ(w.waves[3].startTime, 1000);
  EXPECT_FLOAT_EQ(w.waves[3].invRadius, 0.01f);
  CG_SetClientGameTime(0, 1051);  // wave 5 has outlived its 50 ms
  Phys_AddImpulseWave(W, seventeenth, 100, 1, 500);
  EXPECT_EQ(w.waves[5].origin[0], 99.0f);
  EXPECT_EQ(w.waves[5].startTime, 1051);
  // The server world's waves run on the level time.
  G_SetTime(7000);
  Phys_AddImpulseWave(PHYS_ID_SERVER, seventeenth, 100, 1, 500);
  EXPECT_EQ(g_phys.worlds[PHYS_ID_SERVER].waves[0].startTime, 7000);
  G_SetTime(0);
  // Destroying any world clears the waves of all of them.
  Phys_DestroyServerWorld(false);
  EXPECT_EQ(w.waves[0].active, 0);
}

TEST_F(PhysImpulseTest, AWavePushesDynamicBodiesOutwardByItsTravellingCosine) {
  const PhysObjHandle h = box(W, 120, 0, 0, 8, preset(10.0f));
  const PhysObjHandle kinematic = Phys_ObjCreate(W, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, nullptr);
  const float at[3] = {0, 80, 0};
  Phys_ObjSetPosition(W, kinematic, at);
  const PhysBounds b = {{0, 0, 0}, {8, 8, 8}};
  Phys_ObjAddBox(W, kinematic, &b, false);
  CG_SetClientGameTime(0, 1000);
  Phys_AddImpulseWave(W, PHYS_TEST_ZERO, 500, 2, 1000);
  CG_SetClientGameTime(0, 1250);
  Phys_ApplyImpulseWaves(W);
  // phase = d 2 pi / 400 - 2 pi t = 0.6 pi - 0.5 pi; the fixture weighs the
  // whole body, so the force is cos(phase) amplitude 1000.
  const float expected = std::cos(0.1f * 3.14159265f) * 2.0f * 1000.0f;
  EXPECT_NEAR(qvVec_X(force(h)), expected, 1.0f);
  EXPECT_NEAR(qvVec_Y(force(h)), 0.0f, 1e-3f);
  EXPECT_EQ(qvVec_Y(force(kinematic)), 0.0f);
  // Outside its duration the wave is over.
  CG_SetClientGameTime(0, 2001);
  Phys_ApplyImpulseWaves(W);
  EXPECT_EQ(g_phys.worlds[W].waves[0].active, 0);
}

TEST_F(PhysImpulseTest, TheWaveCosineFollowsTheCosineOverManyTurns) {
  const PhysObjHandle h = box(W, 0, 0, 0, 4, preset(1.0f));
  CG_SetClientGameTime(0, 0);
  Phys_AddImpulseWave(W, PHYS_TEST_ZERO, 2000, 1, 100000);
  for (float d : {10.0f, 95.0f, 180.0f, 333.0f, 620.0f, 1200.0f}) {
    const float to[3] = {d, 0, 0};
    Phys_ObjSetPosition(W, h, to);
    body(h)->force = qvVec_Zero();
    Phys_ApplyImpulseWaves(W);
    const float expected = std::cos(d * 2.0f * 3.14159265f / 400.0f) * 1000.0f;
    EXPECT_NEAR(qvVec_X(force(h)), expected, 2.0f) << d;
  }
}

// ---- bullets ------------------------------------------------------------------------------

TEST_F(PhysImpulseTest, ABulletThroughTheCentreGivesOnlyALinearPush) {
  setDvar("phys_bulletUpBias", 0.0f);
  setDvar("phys_bulletSpinScale", -1.0f);  // the hit moves to the centre of mass
  const PhysObjHandle h = box(W, 0, 0, 0, 8, preset(10.0f));
  const float hit[3] = {0, 6, 3}, dir[3] = {1, 0, 0};
  Phys_ObjBulletImpact(W, h, hit, dir, PHYS_BULLET_SPEED, 0.5f);
  float v[3], w[3];
  Phys_ObjGetLinearVelocity(W, h, v);
  Phys_ObjGetAngularVelocity(W, h, w);
  EXPECT_NEAR(v[0], 0.5f * 1000.0f / 10.5f, 1e-3f);  // J = m k S / (m + 0.5)
  EXPECT_EQ(v[1], 0.0f);
  for (float c : w) EXPECT_NEAR(c, 0.0f, 1e-5f);
}

TEST_F(PhysImpulseTest, ABulletOffTheCentreAlsoSpinsTheBodyAndShareTheImpulseByTheLever) {
  setDvar("phys_bulletUpBias", 0.0f);
  setDvar("phys_bulletSpinScale", 0.0f);
  const PhysObjHandle h = box(W, 0, 0, 0, 8, preset(10.0f));
  const float hit[3] = {0, 5, 0}, dir[3] = {1, 0, 0};
  float inertia[9];
  Phys_ObjGetInertia(W, h, inertia);
  const float m = 10.0f, lever = 5.0f, izz = inertia[8];
  const float impulse = m * 1.0f * 1000.0f / (m + 0.5f + 0.5f * m * lever * lever / izz);
  Phys_ObjBulletImpact(W, h, hit, dir, 1000.0f, 1.0f);
  float v[3], w[3];
  Phys_ObjGetLinearVelocity(W, h, v);
  Phys_ObjGetAngularVelocity(W, h, w);
  EXPECT_NEAR(v[0], impulse / m, 1e-3f);
  EXPECT_NEAR(w[2], -lever * impulse / izz, 1e-4f);  // (0, 5, 0) x (J, 0, 0)
  // The spin scale lengthens the lever: 1 + 3 times the arm.
  setDvar("phys_bulletSpinScale", 3.0f);
  const PhysObjHandle g = box(W, 100, 0, 0, 8, preset(10.0f));
  const float hit2[3] = {100, 1.25f, 0};
  Phys_ObjBulletImpact(W, g, hit2, dir, 1000.0f, 1.0f);
  Phys_ObjGetLinearVelocity(W, g, v);
  EXPECT_NEAR(v[0], impulse / m, 1e-3f);
}

TEST_F(PhysImpulseTest, TheUpBiasTiltsThePushAndABodyAlreadyThatFastIsNotPushed) {
  setDvar("phys_bulletSpinScale", -1.0f);
  const PhysObjHandle h = box(W, 0, 0, 0, 8, preset(10.0f));
  const float dir[3] = {1, 0, 0};
  Phys_ObjBulletImpact(W, h, PHYS_TEST_ZERO, dir, 1000.0f, 1.0f);  // bias 0.5
  float v[3];
  Phys_ObjGetLinearVelocity(W, h, v);
  EXPECT_NEAR(v[2] / v[0], 0.5f, 1e-4f);
  const float speed = std::sqrt(v[0] * v[0] + v[2] * v[2]);
  EXPECT_NEAR(speed, 10.0f * 1000.0f / 10.5f / 10.0f, 1e-2f);

  // Moving along the push at the bullet's speed already: nothing.
  const PhysObjHandle g = box(W, 100, 0, 0, 8, preset(10.0f));
  setDvar("phys_bulletUpBias", 0.0f);
  const float fast[3] = {1000, 0, 0};
  Phys_ObjSetLinearVelocity(W, g, fast);
  Phys_ObjBulletImpact(W, g, PHYS_TEST_ZERO, dir, 1000.0f, 1.0f);
  Phys_ObjGetLinearVelocity(W, g, v);
  EXPECT_EQ(v[0], 1000.0f);
  // A little slower: only the difference pushes.
  const float slower[3] = {990, 0, 0};
  Phys_ObjSetLinearVelocity(W, g, slower);
  Phys_ObjBulletImpact(W, g, PHYS_TEST_ZERO, dir, 1000.0f, 1.0f);
  Phys_ObjGetLinearVelocity(W, g, v);
  EXPECT_NEAR(v[0], 990.0f + 10.0f / 10.5f, 1e-3f);
}

}  // namespace
