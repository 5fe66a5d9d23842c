// The world step: boxes that come to rest and sleep, friction on slopes,
// restitution, soft contacts, islands sharing static ground, the job splits,
// bullets stopped by continuous collision, steps without time, and the
// island solve's guards (speed limits, non-finite velocities, forces).
#include <gtest/gtest.h>

#include <cmath>

#include "physics/library/qv_contact_manager.h"
#include "qv_scene_fixtures.h"

namespace {

using QvWorldStepTest = QvSceneTest;

// A box of half extent 10 comes to rest with the two polytope skins
// overlapping by the slop.
constexpr float REST_HEIGHT = 10.0f + 2.0f * QV_POLYTOPE_RADIUS - QV_LINEAR_SLOP;


// Compares squared speeds with squared tolerances, which saves the roots. A box that slides slowly
// but still spins, or the reverse, does not count as still.
bool Still(qvHandle b) {
  return qvVec_LengthSq3f(qvBody_GetLinearVelocity(b)) <= QV_LINEAR_SLEEP_TOLERANCE_SQ &&
         qvVec_LengthSq3f(qvBody_GetAngularVelocity(b)) <= QV_ANGULAR_SLEEP_TOLERANCE_SQ;
}

TEST_F(QvWorldStepTest, ADroppedBoxComesToRestAndSleepsHalfASecondAfterItStops) {
  const uint16_t w = MakeScene();
  Ground(w);
  const qvHandle box = Box(w, 0, 0, 40);
  int32_t lastMoving = -1, sleptAt = -1;
  // Stops at the first sleeping step or gives up after 600. lastMoving is overwritten by each
  // later moving step, so a bounce restarts the count: if step 50 is the last that moves, steps 51
  // to 80 are the 30 still ones and the box sleeps in step 80.
  for (int32_t i = 0; i < 600 && sleptAt < 0; ++i) {
    Step(w);
    if (qvBody_IsAsleep(box))
      sleptAt = i;
    else if (!Still(box))
      lastMoving = i;
  }
  ASSERT_GE(sleptAt, 0) << "the box never fell asleep";
  EXPECT_GT(lastMoving, 10) << "it fell first";
  // 0.5 s of stillness is 30 steps of 1/60 s; the step whose speed first
  // counts as still already adds its time.
  EXPECT_NEAR(sleptAt - lastMoving, 30, 1);
  EXPECT_NEAR(Z(qvBody_GetPosition(box)), REST_HEIGHT, 0.05f) << "resting on the skins, within the slop";
  EXPECT_NEAR(X(qvBody_GetPosition(box)), 0.0f, 0.05f);
  EXPECT_VEC3_NEAR(qvBody_GetLinearVelocity(box), 0, 0, 0, 0);
}

TEST_F(QvWorldStepTest, ARestingBoxIsHeldByItsWeightWithoutFriction) {
  const uint16_t w = MakeScene();
  Ground(w);
  const qvHandle box = Box(w, 0, 0, 10.0f);
  // A sleeping box builds no island, and 120 steps are long enough to fall asleep, so without this
  // the measured step would have no solved impulses to read.
  qvBody_SetSleepingAllowed(box, 0);
  Step(w, 120);
  // Attached after the settling steps, so the reports hold the one measured step and nothing from
  // the landing.
  RecordingListener listener;
  qvWorld_SetContactListener(w, &listener);
  Step(w);
  ASSERT_EQ(listener.reports.size(), 1u);
  const qvContactReport& r = listener.reports[0];
  EXPECT_EQ(r.pointCount, 4);
  float sum = 0.0f;
  for (int32_t i = 0; i < r.pointCount; ++i) sum += r.points[i].normalImpulse;
  // To cancel gravity over one step the ground must give mass x gravity x time. The four points
  // are summed because the solver may share the load between them unevenly.
  const float weightTimesStep = qvBody_GetMass(box) * GRAVITY * STEP;
  EXPECT_NEAR(sum, weightTimesStep, 0.01f * weightTimesStep);
  EXPECT_NEAR(std::sqrt(qvVec_LengthSq3f(r.tangentImpulse)), 0.0f, 0.01f * weightTimesStep);
  // From the ground (the first shape) towards the box.
  EXPECT_VEC3_NEAR(r.normal, 0, 0, 1, 1e-4f);
  // The world lives on until TearDown while the listener is a local, so it is detached before it
  // goes out of scope.
  qvWorld_SetContactListener(w, nullptr);
}

struct SlopeCase {
  const char* name;
  float degrees;
  float friction;
  bool sticks;
};

class QvSlopeTest : public QvSceneTest, public ::testing::WithParamInterface<SlopeCase> {};

TEST_P(QvSlopeTest, ABoxOnASlopeSticksOnlyWhileFrictionHoldsIt) {
  const SlopeCase& c = GetParam();
  const uint16_t w = MakeScene();
  const float angle = c.degrees * QV_PI / 180.0f;
  Ground(w, angle, c.friction);
  const qvVec q = AxisAngle(1, 0, 0, angle);
  // Moves the box 10 units, its half extent, along the tilted normal, so its lower face starts in
  // the slope's plane. At 30 degrees the start is (0, -5, 8.66).
  const qvVec start = qvQuat_Rotate(q, qvVec_Set(0, 0, 10.0f));
  const qvHandle box = Box(w, X(start), Y(start), Z(start), 10.0f, 0.01f, c.friction, q);
  Step(w, 90);
  // Measures the whole displacement over 1.5 s. The two bounds lie far apart, so the small
  // settling of a box that sticks cannot be mistaken for a slide.
  const float moved = std::sqrt(qvVec_LengthSq3f(qvVec_Sub(qvBody_GetPosition(box), start)));
  if (c.sticks)
    EXPECT_LT(moved, 1.0f);
  else
    EXPECT_GT(moved, 20.0f);
}

// GoogleTest builds the test names from the lambda's result, so each case needs a unique name made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, QvSlopeTest,
                         ::testing::Values(SlopeCase{"FrictionAboveTheSlope", 20.0f, 0.6f, true},
                                           SlopeCase{"NoFriction", 20.0f, 0.0f, false},
                                           SlopeCase{"FrictionBelowTheSlope", 30.0f, 0.3f, false},
                                           SlopeCase{"SteepButRough", 35.0f, 1.0f, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Above the threshold the expected speed is approach x restitution, as in 200 x 0.5 = 100. At 30
// in/s the contact counts as slow, so even a restitution of 1 gives 0.
struct BounceCase {
  const char* name;
  float approach;  // downward speed, in/s
  float restitution;
  float expected;  // upward speed after the impact
  float tolerance;
};

class QvBounceTest : public QvSceneTest, public ::testing::WithParamInterface<BounceCase> {};

TEST_P(QvBounceTest, FastApproachesBounceWithTheRestitutionSlowOnesDoNot) {
  const BounceCase& c = GetParam();
  const uint16_t w = MakeScene();
  // Without gravity the ball keeps its speed after the impact, so the reading does not depend on
  // which of the 20 steps the impact fell in.
  qvWorld_SetGravity(w, qvVec_Zero());
  Ground(w);
  // The gap below the ball is 0.5 units. The slowest case covers 30 / 60 = 0.5 units a step, so
  // all cases reach the ground early in the 20 steps.
  const qvHandle ball = Ball(w, 0, 0, 5.5f, 5.0f, c.restitution);
  qvBody_SetLinearVelocity(ball, qvVec_Set(0, 0, -c.approach));
  Step(w, 20);
  EXPECT_NEAR(Z(qvBody_GetLinearVelocity(ball)), c.expected, c.tolerance);
  EXPECT_GT(Z(qvBody_GetPosition(ball)), 4.0f) << "never through the ground";
}

INSTANTIATE_TEST_SUITE_P(Cases, QvBounceTest,
                         ::testing::Values(BounceCase{"HalfRestitution", 200.0f, 0.5f, 100.0f, 5.0f},
                                           BounceCase{"FullRestitution", 120.0f, 1.0f, 120.0f, 6.0f},
                                           BounceCase{"NoRestitution", 200.0f, 0.0f, 0.0f, 2.0f},
                                           BounceCase{"BelowTheThreshold", 30.0f, 1.0f, 0.0f, 2.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QvWorldStepTest, BodiesOfVeryDifferentMassesMeetThroughSoftContacts) {
  const uint16_t w = MakeScene();
  // With no gravity and no starting speed, whatever parts the boxes comes from the contacts alone.
  qvWorld_SetGravity(w, qvVec_Zero());
  // The heavy box starts 1.5 units deep in the light one, both at rest.
  const float touching = 20.0f + 2.0f * QV_POLYTOPE_RADIUS;
  // Equal sizes make the mass ratio the density ratio: 20 to 1 for this pair and 2 to 1 for the
  // even one, on either side of the ten to one limit. Both overlap by the same 1.5 units, so their
  // gaps can be compared directly.
  const qvHandle light = Box(w, 0, 0, 0, 10.0f, 0.001f);
  const qvHandle heavy = Box(w, 0, 0, touching - 1.5f, 10.0f, 0.02f);
  const qvHandle evenA = Box(w, 200, 0, 0, 10.0f, 0.001f);
  const qvHandle evenB = Box(w, 200, 0, touching - 1.5f, 10.0f, 0.002f);
  RecordingDispatcher recorder;
  // The recorder is a local, so the default dispatcher is put back as soon as the recorded steps
  // are over; the world must not keep a pointer to it.
  World(w)->jobDispatcher = &recorder;
  Step(w, 2);
  World(w)->jobDispatcher = qvDefaultJobDispatcher_Get();
  int32_t manifolds = 0, soft = 0;
  for (const auto& stage : recorder.stages)
    for (const auto& job : stage.jobs)
      if (job.function == &qvIsland_Solve) manifolds += job.manifolds, soft += job.softManifolds;
  EXPECT_EQ(manifolds, 4) << "two pairs over two steps";
  EXPECT_EQ(soft, 2) << "only the pair whose masses differ by more than ten times";

  // The rigid pair is pushed apart by the position pass at once; the soft
  // pair only by the spring, over several steps.
  auto gap = [](qvHandle a, qvHandle b) { return Z(qvBody_GetPosition(b)) - Z(qvBody_GetPosition(a)); };
  EXPECT_LT(gap(light, heavy), gap(evenA, evenB));
  Step(w, 10);
  // The gap started 1.5 short of touching and must now be within 0.3 of it.
  EXPECT_GT(gap(light, heavy), touching - 0.3f) << "the spring corrected the penetration";
  // The light box is pushed down and the heavy one up, so the difference of their z velocities is
  // the speed at which they separate.
  const float parting = Z(qvBody_GetLinearVelocity(heavy)) - Z(qvBody_GetLinearVelocity(light));
  EXPECT_LT(parting, 30.0f) << "damped: the spring does not throw them apart";
}

TEST_F(QvWorldStepTest, TwoBoxesApartFormTwoIslandsThatBothHoldTheGround) {
  const uint16_t w = MakeScene();
  const qvHandle ground = Ground(w);
  const qvHandle a = Box(w, -200, 0, 10.0f);
  const qvHandle b = Box(w, 200, 0, 10.0f);
  RecordingDispatcher recorder;
  World(w)->jobDispatcher = &recorder;
  Step(w);
  World(w)->jobDispatcher = qvDefaultJobDispatcher_Get();
  std::vector<std::vector<int32_t>> islands;
  for (const auto& stage : recorder.stages)
    for (const auto& job : stage.jobs)
      if (job.function == &qvIsland_Solve) islands.push_back(job.islandBodies);
  // If the static ground joined what touches it, both boxes would share one island of three
  // bodies. Instead each search starts at its box and ends at the ground, which is therefore
  // listed in both islands, after the box.
  ASSERT_EQ(islands.size(), 2u);
  EXPECT_EQ(islands[0], (std::vector<int32_t>{Slot(a), Slot(ground)}));
  EXPECT_EQ(islands[1], (std::vector<int32_t>{Slot(b), Slot(ground)}));
}

TEST_F(QvWorldStepTest, AWorldAsleepBuildsNoIslands) {
  const uint16_t w = MakeScene();
  Ground(w);
  const qvHandle box = Box(w, 0, 0, 10.0f);
  // Two seconds, well over the half second of stillness that sleep takes; the assertion below
  // makes sure the recorded step starts with the box asleep.
  Step(w, 120);
  ASSERT_TRUE(qvBody_IsAsleep(box));
  RecordingDispatcher recorder;
  World(w)->jobDispatcher = &recorder;
  Step(w);
  World(w)->jobDispatcher = qvDefaultJobDispatcher_Get();
  EXPECT_TRUE(recorder.StagesOf(&qvIsland_Solve).empty());
  EXPECT_TRUE(qvBody_IsAsleep(box));
}

// jobs is n over perJob rounded up: 100 contacts at 32 a job make (100 + 31) / 32 = 4, the last
// one holding 4.
struct SplitCase {
  int32_t n;
  int32_t perJob;
  int32_t jobs;
};

TEST_F(QvWorldStepTest, ContactAndImpactWorkIsCutAsTheStageSizesSay) {
  // The share stays at 32 up to 16384 contacts, which already makes 512 jobs. At 20000 it grows to
  // 40, and the count stays bounded at 500.
  for (const SplitCase& c : {SplitCase{100, 32, 4}, SplitCase{16384, 32, 512}, SplitCase{20000, 40, 500}}) {
    EXPECT_EQ(qvWorld_ContactJobSize(c.n), c.perJob) << c.n;
    EXPECT_EQ((c.n + c.perJob - 1) / c.perJob, c.jobs);
  }
  // Impact work starts from a smaller share of 8. 3000 bodies at 12 a job make the 250 jobs that
  // the next test looks for in a real step.
  for (const SplitCase& c : {SplitCase{20, 8, 3}, SplitCase{2048, 8, 256}, SplitCase{3000, 12, 250}})
    EXPECT_EQ(qvWorld_ImpactJobSize(c.n), c.perJob) << c.n;

  // The collide stage of a real step: contacts whose fixtures are far
  // apart, each destroyed by its job.
  for (const SplitCase& c : {SplitCase{100, 32, 4}, SplitCase{20000, 40, 500}}) {
    const uint16_t w = MakeScene(400);
    // Each row body is paired with all 100 bodies on the right: 1 row gives 100 contacts and 200
    // rows give 20000. The larger scene needs 300 bodies, within the capacity of 400.
    const int32_t rows = c.n / 100;
    std::vector<qvHandle> left, right;
    for (int32_t i = 0; i < rows; ++i) {
      const qvHandle b = qvBody_Create(w, BodyAt(static_cast<float>(i) * 50.0f, 0, 0));
      left.push_back(qvBody_CreateFixture(b, SphereFixture(1.0f)));
    }
    for (int32_t i = 0; i < 100; ++i) {
      const qvHandle b = qvBody_Create(w, BodyAt(static_cast<float>(i) * 50.0f, 5000.0f, 0));
      right.push_back(qvBody_CreateFixture(b, SphereFixture(1.0f)));
    }
    // The two groups are 5000 units apart, too far for the pair update to join them, so the
    // contacts are made directly. The step then finds the fixtures apart and destroys the
    // contacts.
    for (qvHandle l : left)
      for (qvHandle r : right) ASSERT_GE(Touch(l, r), 0);
    ASSERT_EQ(World(w)->pools[QV_POOL_CONTACTS].highWater, c.n);
    RecordingDispatcher recorder;
    World(w)->jobDispatcher = &recorder;
    Step(w);
    World(w)->jobDispatcher = qvDefaultJobDispatcher_Get();
    ASSERT_FALSE(recorder.stages.empty());
    // The stage is picked by position and not by its function, so this relies on the collide stage
    // being the first one the step dispatches.
    EXPECT_EQ(recorder.stages[0].jobs.size(), static_cast<size_t>(c.jobs));
    EXPECT_EQ(ContactCount(w), 0) << "every job destroyed the contacts of its range";
    // A lower bound, because the peak covers all stages of the step and another one may have used
    // more jobs.
    EXPECT_GE(World(w)->statistics.peakJobs, c.jobs);
    qvWorld_Destroy(w);
  }
}

TEST_F(QvWorldStepTest, ThreeThousandFastBodiesMakeTwoHundredAndFiftyImpactJobs) {
  const uint16_t w = MakeScene(3100);
  qvWorld_SetGravity(w, qvVec_Zero());
  for (int32_t i = 0; i < 3000; ++i) {
    // Rows of 55 with 12 units between centers. The balls have radius 1 and all move at the same
    // velocity, so they do not meet and the impact work is purely the 3000 bodies.
    const qvHandle b = Ball(w, 0, static_cast<float>(i % 55) * 12.0f, static_cast<float>(i / 55) * 12.0f, 1.0f);
    qvBody_SetLinearVelocity(b, qvVec_Set(1000, 0, 0));
  }
  Step(w);
  RecordingDispatcher recorder;
  World(w)->jobDispatcher = &recorder;
  Step(w);
  World(w)->jobDispatcher = qvDefaultJobDispatcher_Get();
  ASSERT_EQ(World(w)->continuousCount, 3000);
  bool found = false;
  // Looks for the size alone, since any stage of exactly 250 jobs fits 3000 bodies at 12 a job.
  for (const auto& stage : recorder.stages) found = found || stage.jobs.size() == 250u;
  EXPECT_TRUE(found) << "one stage of 250 jobs of 12 bodies";
}

// continuous goes to qvWorld_SetContinuous as it is; stopped picks which side of the wall the
// bullet must end on.
struct BulletCase {
  const char* name;
  uint8_t continuous;
  bool stopped;
};

class QvBulletTest : public QvSceneTest, public ::testing::WithParamInterface<BulletCase> {};

TEST_P(QvBulletTest, AFastBulletStopsAtAThinWallOnlyWithContinuousCollision) {
  const BulletCase& c = GetParam();
  const uint16_t w = MakeScene();
  qvWorld_SetGravity(w, qvVec_Zero());
  qvWorld_SetContinuous(w, c.continuous);
  // The wall reaches from 59.2 to 60.8. The bullet goes from 0 to 66.7 in its first step, so the
  // positions at the ends of its steps do not touch the wall, and only a check along the motion
  // can find it.
  BoxData wall(qvVec_Set(0.8f, 100.0f, 100.0f));
  const qvHandle wallBody = qvBody_Create(w, BodyAt(60.0f, 0, 0, QV_BODY_STATIC));
  qvBody_CreateFixture(wallBody, PolytopeFixture(&wall.data, 0.0f));
  const qvHandle bullet = Ball(w, 0, 0, 0, 0.5f);
  qvBody_SetLinearVelocity(bullet, qvVec_Set(4000.0f, 0, 0));  // 66.7 units per step
  Step(w, 10);
  const float x = X(qvBody_GetPosition(bullet));
  if (c.stopped) {
    // The ball's center can reach 60 - 0.8 - 0.5 = 58.7 when it touches the wall; 0.3 is left for
    // slop. The lower bound of 55 catches a bullet that stopped too early or bounced back.
    EXPECT_LT(x, 60.0f - 0.8f - 0.5f + 0.3f) << "in front of the wall";
    EXPECT_GT(x, 55.0f);
    EXPECT_LT(X(qvBody_GetLinearVelocity(bullet)), 1.0f);
  } else {
    EXPECT_GT(x, 61.0f) << "through the wall";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, QvBulletTest,
                         ::testing::Values(BulletCase{"Continuous", 1, true}, BulletCase{"Discrete", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A bouncing ball between two walls 4 units apart, fast enough (at its
// speed limit) to meet them dozens of times in one step: it takes twelve sub-steps and then
// finishes its motion unchecked rather than take a thirteenth.
TEST_F(QvWorldStepTest, AFastBodyTakesNoMoreThanTwelveSubStepsInOneStep) {
  const uint16_t w = MakeScene();
  qvWorld_SetGravity(w, qvVec_Zero());
  BoxData wall(qvVec_Set(1.0f, 50.0f, 50.0f));
  // The inner faces are at -2 and 2, so a ball of radius 1 has 2 units to travel between hits. Its
  // 78 units would mean about 39 hits, far more than the sub-steps allowed.
  for (float x : {-3.0f, 3.0f}) qvBody_CreateFixture(qvBody_Create(w, BodyAt(x, 0, 0, QV_BODY_STATIC)),
                                                      PolytopeFixture(&wall.data, 0.0f));
  const qvHandle ball = Ball(w, 0, 0, 0, 1.0f, 1.0f);
  qvBody_SetSleepingAllowed(ball, 0);
  qvBody_SetLinearVelocity(ball, qvVec_Set(4700.0f, 0, 0));  // 78 units per step
  RecordingDispatcher recorder;
  World(w)->jobDispatcher = &recorder;
  Step(w);
  World(w)->jobDispatcher = qvDefaultJobDispatcher_Get();
  const std::vector<size_t> subSteps = recorder.StagesOf(&qvIsland_SolveContinuous);
  // Compares with twelve entries of 1, so it checks both the number of passes and that each one
  // solved a single job.
  EXPECT_EQ(subSteps, std::vector<size_t>(QV_MAX_CONTINUOUS_SUB_STEPS, 1u)) << "one sub-island per pass";
  qvWorld* world = nullptr;
  const qvBody* b = qvBody_Resolve(ball, &world);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->continuousSubSteps, QV_MAX_CONTINUOUS_SUB_STEPS);
  EXPECT_FLOAT_EQ(qvVec_X(b->sweep.alpha0), 1.0f) << "moved to the end of its motion";
}

TEST_F(QvWorldStepTest, AFastBodyOnManyStaticBodiesSolvesItsSubStepAgainstTheFirstOnes) {
  const uint16_t w = MakeScene(128);
  qvWorld_SetGravity(w, qvVec_Zero());
  // 49 pillars whose tops form the plane z = 0, a wide box resting on all
  // of them and a wall just ahead of it, which it meets while still on
  // every pillar.
  BoxData pillar(qvVec_Set(4, 4, 4));
  for (int32_t i = 0; i < 49; ++i) {
    // A 7 by 7 grid with centers from -30 to 30. The half extent of 4 around z = -4 puts the tops
    // at 0, and the box, reaching 40 to each side, covers them all.
    const qvHandle p = qvBody_Create(w, BodyAt((i % 7 - 3) * 10.0f, (i / 7 - 3) * 10.0f, -4.0f, QV_BODY_STATIC));
    qvFixtureDef f = PolytopeFixture(&pillar.data, 0.0f);
    // Without friction on the pillars or the box, the pillars do not slow it before it meets the
    // wall.
    f.friction = 0.0f;
    qvBody_CreateFixture(p, f);
  }
  BoxData wall(qvVec_Set(2, 100, 100));
  // The wall's face is at 45 and the box's at 40, so the wall is met after 5 of the 50 units of
  // the step, while all pillars are still underneath.
  const qvHandle wallBody = qvBody_Create(w, BodyAt(47, 0, 0, QV_BODY_STATIC));
  qvBody_CreateFixture(wallBody, PolytopeFixture(&wall.data, 0.0f));
  // The same resting height as REST_HEIGHT with 40 in place of 10: the skins overlap by the slop
  // from the start.
  const qvHandle box = Box(w, 0, 0, 40.0f + 2.0f * QV_POLYTOPE_RADIUS - QV_LINEAR_SLOP, 40.0f, 0.01f, 0.0f);
  qvBody_SetSleepingAllowed(box, 0);
  // One step at rest settles the box on the pillars before it is launched.
  Step(w);
  qvBody_SetLinearVelocity(box, qvVec_Set(3000.0f, 0, 0));  // 50 units per step
  RecordingDispatcher recorder;
  World(w)->jobDispatcher = &recorder;
  Step(w, 3);
  World(w)->jobDispatcher = qvDefaultJobDispatcher_Get();
  // Keeps the largest sub-island of all three steps. 49 pillars and the wall are more bodies than
  // one sub-island takes, so the limit has to show here.
  size_t largest = 0;
  for (const auto& stage : recorder.stages)
    for (const auto& job : stage.jobs)
      if (job.function == &qvIsland_SolveContinuous) largest = std::max(largest, job.islandBodies.size());
  EXPECT_EQ(largest, static_cast<size_t>(QV_SUB_ISLAND_MAX_CONTACTS + 1)) << "the fast body and 35 others";
  // x is the box's center, which stands at 45 - 40 = 5 when its face meets the wall. The lower
  // bound of 2 shows that it did move.
  EXPECT_LT(X(qvBody_GetPosition(box)), 45.0f - 40.0f + 0.5f) << "stopped at the wall";
  EXPECT_GT(X(qvBody_GetPosition(box)), 2.0f);
}

TEST_F(QvWorldStepTest, AStepWithoutTimeReportsEveryManifoldWithoutImpulsesAndMovesNothing) {
  const uint16_t w = MakeScene();
  Ground(w);
  const qvHandle a = Box(w, -100, 0, 10.0f);
  const qvHandle b = Ball(w, 100, 0, 5.0f, 5.0f);
  qvBody_SetSleepingAllowed(a, 0);
  // Ten real steps give the contacts impulses and known points, so the zeros and the missing NEW
  // flag below come from the step without time. Ten is also too few for the ball to fall asleep.
  Step(w, 10);
  const qvVec pa = qvBody_GetPosition(a), pb = qvBody_GetPosition(b);
  // qvTimeStep_Make takes this value from the step before. A step without time has no usable
  // inverse, so it must leave the stored one for the next real step.
  const float inverse = X(World(w)->previousInverseDt);
  RecordingListener listener;
  qvWorld_SetContactListener(w, &listener);
  for (float dt : {0.0f, -0.01f}) {
    // Clears the reports of the previous round, so that each of the two step lengths has to
    // produce its own two.
    listener.reports.clear();
    qvWorld_Step(w, dt, VELOCITY_ITERATIONS, POSITION_ITERATIONS, 1);
    ASSERT_EQ(listener.reports.size(), 2u) << "one per manifold of every contact";
    for (const qvContactReport& r : listener.reports) {
      EXPECT_GT(r.pointCount, 0);
      for (int32_t i = 0; i < r.pointCount; ++i) {
        EXPECT_EQ(r.points[i].normalImpulse, 0.0f);
        EXPECT_EQ(r.points[i].normalVelocity, 0.0f);
        EXPECT_EQ(r.points[i].flags & QV_REPORT_POINT_NEW, 0);
      }
    }
  }
  EXPECT_VEC3_EQ_VEC(qvBody_GetPosition(a), pa, 0);
  EXPECT_VEC3_EQ_VEC(qvBody_GetPosition(b), pb, 0);
  EXPECT_EQ(X(World(w)->previousInverseDt), inverse);
  EXPECT_EQ(World(w)->profile.solve, 0.0f);
  qvWorld_SetContactListener(w, nullptr);
}

// Changes from inside a report are refused: the world is stepping.
class MeddlingListener final : public qvContactListener {
 public:
  uint16_t world = 0;
  // Starts at 0, so the check after the step also fails if no report arrived at all.
  uint32_t refusal = 0;
  void Report(const qvContactReport&) override { refusal = qvWorld_SetGravity(world, qvVec_Set(0, 0, 99)); }
};

TEST_F(QvWorldStepTest, AListenerCannotChangeTheWorldThatReportsToIt) {
  const uint16_t w = MakeScene();
  Ground(w);
  Box(w, 0, 0, 10.0f);
  MeddlingListener listener;
  listener.world = w;
  qvWorld_SetContactListener(w, &listener);
  Step(w);
  EXPECT_NE(listener.refusal, 0u);
  // An error code alone would not prove that nothing was written, so the gravity itself is
  // compared as well.
  EXPECT_VEC3_NEAR(qvWorld_GetGravity(w), 0, 0, -GRAVITY, 0);
  qvWorld_SetContactListener(w, nullptr);
  qvWorld_Step(200, STEP, 8, 2, 1);  // an index out of range does nothing
}

TEST_F(QvWorldStepTest, IslandsStillFormAfterTheStampWrapsAround) {
  const uint16_t w = MakeScene();
  Ground(w);
  const qvHandle box = Box(w, 0, 0, 10.0f);
  qvBody_SetSleepingAllowed(box, 0);
  // Leaves ordinary low stamps on the bodies and the contact, the range that the stamp comes back
  // to after it wraps.
  Step(w, 5);
  // The largest 32-bit signed value: the next stamp cannot be found by adding one and has to start
  // over.
  World(w)->islandStamp = 0x7FFFFFFF;
  Step(w, 60);
  EXPECT_LT(World(w)->islandStamp, 100);
  // If marks from before the wrap passed for current ones, the box or its contact could be left
  // out of the island, and the box would not be held at this height.
  EXPECT_NEAR(Z(qvBody_GetPosition(box)), REST_HEIGHT, 0.05f) << "still held by the ground";
}

TEST_F(QvWorldStepTest, ABodyThatMayNotSleepKeepsItsWholeIslandAwake) {
  const uint16_t w = MakeScene();
  Ground(w);
  const qvHandle bottom = Box(w, 0, 0, 10.0f);
  // The centers are 20 apart, twice the half extent, so the boxes touch and share an island.
  const qvHandle top = Box(w, 0, 0, 30.0f);
  qvBody_SetSleepingAllowed(bottom, 0);
  // Three seconds, six times the stillness that sleep takes. The top box may sleep by itself, so
  // the one thing keeping it awake is the bottom box.
  Step(w, 180);
  EXPECT_FALSE(qvBody_IsAsleep(top));
  qvBody_SetSleepingAllowed(bottom, 1);
  Step(w, 60);
  EXPECT_TRUE(qvBody_IsAsleep(top));
  EXPECT_TRUE(qvBody_IsAsleep(bottom));
}

TEST_F(QvWorldStepTest, SpeedsAreLimitedAndNonFiniteVelocitiesStopTheBody) {
  const uint16_t w = MakeScene();
  qvWorld_SetGravity(w, qvVec_Zero());
  const qvHandle fast = Ball(w, 0, 0, 0, 1.0f);
  qvBody_SetLinearVelocity(fast, qvVec_Set(10000.0f, 0, 0));
  Step(w);
  // Unlimited, the ball would cover 10000 / 60 = 167 units. The distance matches the limit, so the
  // speed is cut before the position moves and not just afterwards.
  EXPECT_NEAR(X(qvBody_GetPosition(fast)), QV_DEFAULT_MAX_LINEAR_SPEED * STEP, 0.01f);
  EXPECT_NEAR(X(qvBody_GetLinearVelocity(fast)), QV_DEFAULT_MAX_LINEAR_SPEED, 0.5f);

  const qvHandle broken = Ball(w, 0, 500, 0, 1.0f);
  // Written straight into the record, so the NaN reaches the solver whatever the setter would do
  // with it.
  BodyRecord(broken)->linearVelocity = qvVec_Set(std::nanf(""), 0, 0);
  Step(w);
  EXPECT_VEC3_NEAR(qvBody_GetLinearVelocity(broken), 0, 0, 0, 0);
  EXPECT_VEC3_NEAR(qvBody_GetPosition(broken), 0, 500, 0, 0);
}

TEST_F(QvWorldStepTest, ForcesActForOneStepWhenTheStepClearsThem) {
  for (uint8_t clear : {uint8_t{1}, uint8_t{0}}) {
    const uint16_t w = MakeScene();
    qvWorld_SetGravity(w, qvVec_Zero());
    const qvHandle b = Ball(w, 0, 0, 0, 5.0f);
    const float mass = qvBody_GetMass(b);
    // 60 x mass over 1/60 s adds a speed of 1. Pushing at the center adds no spin. A second step
    // adds another 1 only if the force was kept, hence 1 or 2 at the end.
    qvBody_ApplyForce(b, qvVec_Set(60.0f * mass, 0, 0), qvBody_GetWorldCenter(b), 0);
    qvWorld_Step(w, STEP, 8, 2, clear);
    EXPECT_NEAR(X(qvBody_GetLinearVelocity(b)), 1.0f, 1e-4f);
    qvWorld_Step(w, STEP, 8, 2, clear);
    EXPECT_NEAR(X(qvBody_GetLinearVelocity(b)), clear ? 1.0f : 2.0f, 1e-4f);
    qvWorld_Destroy(w);
  }
}

TEST_F(QvWorldStepTest, TwistFrictionStopsASpinningBoxAndRollingResistanceARollingBall) {
  const uint16_t w = MakeScene();
  Ground(w, 0.0f, 0.5f);
  const qvHandle top = Box(w, -100, 0, REST_HEIGHT);
  qvBody_SetSleepingAllowed(top, 0);
  qvBody_SetAngularVelocity(top, qvVec_Set(0, 0, 10.0f));
  const qvHandle ball = qvBody_Create(w, BodyAt(100, 0, 5.2f));
  qvFixtureDef f = SphereFixture(5.0f, qvVec_Zero(), 0.01f);
  f.rollingCoefficient = 0.05f;
  qvBody_CreateFixture(ball, f);
  qvBody_SetSleepingAllowed(ball, 0);
  // The comparison ball: it gets the same launch but no rolling coefficient, so a difference
  // between the two comes down to the rolling resistance.
  const qvHandle freeBall = Ball(w, 100, 100, 5.2f, 5.0f);
  qvBody_SetSleepingAllowed(freeBall, 0);
  // Both balls start 0.2 above the ground and are given two steps to come down before they are
  // launched.
  Step(w, 2);
  qvBody_SetLinearVelocity(ball, qvVec_Set(50.0f, 0, 0));
  // Rolling without slipping: 10 rad/s times the radius of 5 is the linear speed of 50, and a turn
  // about +y rolls towards +x. The point on the ground is at rest, so sliding friction has nothing
  // to slow.
  qvBody_SetAngularVelocity(ball, qvVec_Set(0, 10.0f, 0));
  qvBody_SetLinearVelocity(freeBall, qvVec_Set(50.0f, 0, 0));
  qvBody_SetAngularVelocity(freeBall, qvVec_Set(0, 10.0f, 0));
  Step(w, 240);
  EXPECT_LT(std::fabs(Z(qvBody_GetAngularVelocity(top))), 0.05f) << "twist friction";
  EXPECT_NEAR(X(qvBody_GetPosition(top)), -100.0f, 0.5f) << "it spun in place";
  EXPECT_LT(std::fabs(X(qvBody_GetLinearVelocity(ball))), 0.5f) << "rolling resistance";
  EXPECT_GT(X(qvBody_GetLinearVelocity(freeBall)), 40.0f) << "without it the ball keeps rolling";
}

TEST_F(QvWorldStepTest, WithoutWarmStartingEveryStepStartsFromNoImpulse) {
  for (const uint8_t warm : {uint8_t{1}, uint8_t{0}}) {
    const uint16_t w = MakeScene();
    qvWorld_SetWarmStarting(w, warm);
    const qvHandle ground = Ground(w);
    const qvHandle box = Box(w, 0, 0, REST_HEIGHT);
    qvBody_SetSleepingAllowed(box, 0);
    Step(w, 60);
    ASSERT_EQ(ContactCount(w), 1);
    // The world is new and holds one contact, so that contact is in slot 0; the contact list
    // passed to the search names the same slot.
    qvContact* c = qvIndexPool_Get<qvContact>(&World(w)->pools[QV_POOL_CONTACTS], 0);
    // Set up the island's constraints as the next step would.
    c->islandIndexA = 0;
    // These indices must follow the order of the bodies array below, ground first and box second,
    // because the solver reads positions and velocities through them.
    c->islandIndexB = 1;
    const int32_t bodies[2] = {Slot(ground), Slot(box)};
    const int32_t contacts[1] = {0};
    qvIslandSearch search{qvTimeStep_Make(STEP, World(w)->previousInverseDt, 8, 2, warm, 1, 1), bodies, 2, contacts, 1,
                          nullptr, 0};
    qvIsland island;
    qvIsland_Init(&island, World(w), search);
    for (int32_t i = 0; i < 2; ++i) {
      const qvBody* b = BodyRecord(i == 0 ? ground : box);
      island.positions[i] = {b->sweep.c, b->sweep.q};
      // Zero velocities mean that any speed found later was put there by the carried impulses. The
      // zero inverse inertias keep those impulses from turning the bodies.
      island.velocities[i] = {qvVec_Zero(), qvVec_Zero()};
      island.inverseInertias[i] = {{qvVec_Zero(), qvVec_Zero(), qvVec_Zero()}};
    }
    const qvSolverData data{island.step, island.positions, island.velocities, island.inverseInertias, island.bodies,
                            island.contacts};
    qvContactSolver_InitVelocityConstraints(&island.contactSolver, data);
    ASSERT_EQ(island.contactSolver.pointCount, 4);
    float carried = 0.0f;
    // Lane 3 of a point's normal terms holds its accumulated normal impulse. After 60 steps at
    // rest, the four add up to the box's weight times the step.
    for (int32_t i = 0; i < 4; ++i) carried += qvVec_Lane(island.contactSolver.velocityPoints[i].normalTerms, 3);
    const float weightTimesStep = qvBody_GetMass(box) * GRAVITY * STEP;
    if (warm) {
      EXPECT_NEAR(carried, weightTimesStep, 0.02f * weightTimesStep);
      EXPECT_GT(Z(island.velocities[1].v), 0.0f) << "applied before the first iteration";
    } else {
      // Exactly zero, with no tolerance: without warm starting the impulse of the last step must
      // be dropped, not just reduced.
      EXPECT_EQ(carried, 0.0f);
      EXPECT_EQ(Z(island.velocities[1].v), 0.0f);
    }
    // The island was set up on this world, so it is released before the world is destroyed.
    qvIsland_Release(&island);
    qvWorld_Destroy(w);
  }
}

TEST_F(QvWorldStepTest, ASettledSceneStepsWithoutTouchingTheHeap) {
  const uint16_t w = MakeScene();
  // Asleep, the scene would build no islands, and the count would say nothing about the solver's
  // own use of the heap.
  qvWorld_SetSleepingAllowed(w, 0);
  Ground(w);
  // A pyramid of 4 + 3 + 2 + 1 = 10 boxes. Neighbors are 21 apart, one unit clear of each other,
  // and each row is shifted by half of that: the first has its centers at -31.5 to 31.5, the
  // second at -21 to 21.
  for (int32_t row = 0; row < 4; ++row)
    for (int32_t i = 0; i < 4 - row; ++i) Box(w, (i - 1.5f + 0.5f * row) * 21.0f, 0, 10.0f + row * 20.5f);
  // Gives buffers that grow on demand time to reach their final size, so the baseline is taken
  // after the last expected allocation.
  Step(w, 120);
  const int64_t before = CountingHeap::Get().allocations;
  Step(w, 60);
  EXPECT_EQ(CountingHeap::Get().allocations, before);
  EXPECT_TRUE(Warnings().empty()) << "the stack allocator never overflowed";
}

}  // namespace
