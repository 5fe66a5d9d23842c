// Wheeled vehicles: the default record and the set-up's refusals, rest
// lengths, layout and drive shares; the drive curve; the drive and brake
// the inputs give; and cars stepped on a ground: settling on their springs,
// driving, braking, the handbrake, wheels in the air and at the end of their
// ray, steering, anti-roll, and grounds that are pushed or stay put.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "physics/library/qv_vehicle.h"
#include "qv_scene_fixtures.h"

namespace {

// The rest length, the weight on a wheel and the height at which a car is placed are all derived
// from these values, so changing one shifts the expectations of several tests.
constexpr float CAR_MASS = 100.0f;
constexpr float STIFFNESS = 965.0f;
constexpr float DAMPING = 200.0f;
constexpr float RADIUS = 10.0f;
constexpr float TOP_OFFSET = 5.0f;
constexpr float TRAVEL = 15.0f;
constexpr float ATTACH_BELOW = 15.0f;  // attach points below the body origin

// Four wheels: front pair steered (side 0 left, side 1 right), rear pair
// driven.
struct CarDef {
  // def.axles points into this same object. A copied CarDef would still point at the array of the
  // one it was copied from, so build it in place and keep it alive until qvVehicle_Init has
  // returned.
  qvAxleDef axles[2];
  qvVehicleDef def;
  CarDef(qvHandle body, float frontDrive = 0.0f, float rearDrive = 1.0f) {
    // Clears the fields that the loop below does not set.
    std::memset(axles, 0, sizeof(axles));
    for (int a = 0; a < 2; ++a) {
      axles[a].wheelCount = 2;
      for (int k = 0; k < 2; ++k) {
        qvWheelDef& w = axles[a].wheels[k];
        // Left is up x forward = (0, 0, 1) x (1, 0, 0) = +y, so side 0 sits at y = 25 and side 1
        // at y = -25.
        w.attachPoint = qvVec_Set(a == 0 ? 35.0f : -35.0f, k == 0 ? 25.0f : -25.0f, -ATTACH_BELOW);
        w.radius = RADIUS;
        // A weight relative to the other wheels, not a force: the set-up turns the weights into
        // shares of the whole drive.
        w.driveWeight = a == 0 ? frontDrive : rearDrive;
        w.side = static_cast<uint32_t>(k);
        w.topOffset = TOP_OFFSET;
        w.travel = TRAVEL;
        w.stiffness = STIFFNESS;
        w.damping = DAMPING;
        w.lateralFriction = 1.0f;
        w.longitudinalFriction = 1.0f;
        w.steered = a == 0;
      }
    }
    def.up = qvVec_Set(0, 0, 1);
    def.forward = qvVec_Set(1, 0, 0);
    def.body = body;
    def.rayFilter = {0xFFFFFFFFu, 0xFFFFFFFFu, 0};
    def.axles = axles;
    def.axleCount = 2;
  }
};

// Reads the tuning from a freshly constructed vehicle, so the tests that start from it follow a
// change of the defaults.
qvVehicleTuning DefaultTuning() {
  qvVehicle v;
  qvVehicle_Construct(&v);
  return v.tuning;
}

// The length by which a quarter of the car's weight compresses one spring. As this is also the
// spring's rest length, a settled car has a suspension length of 0.
float RestLength() { return CAR_MASS * GRAVITY / STIFFNESS / 4.0f; }
float WeightPerWheel() { return CAR_MASS * GRAVITY / 4.0f; }

class QvVehicleTest : public QvSceneTest {
 protected:
  void TearDown() override {
    chassis_.clear();
    QvSceneTest::TearDown();
  }
  // A box body 100 x 60 x 20 of mass CAR_MASS whose origin is at (x, y, z).
  qvHandle Chassis(uint16_t w, float x, float y, float z, qvVec q = qvVec_Set(0, 0, 0, 1)) {
    // Each box has its own allocation, because the fixture is given the address of its data.
    // Growing the vector moves the pointers but leaves the boxes where they are.
    chassis_.emplace_back(new BoxData(qvVec_Set(50, 30, 10)));
    qvBodyDef def = BodyAt(x, y, z);
    def.orientation = q;
    const qvHandle b = qvBody_Create(w, def);
    qvBody_CreateFixture(b, PolytopeFixture(&chassis_.back()->data, 0.0f));
    // Inertia of a solid box about its centre, m / 12 times the sum of the squares of the two
    // other full sizes. About x that is 100 / 12 * (3600 + 400), roughly 33333.
    const float m = CAR_MASS / 12.0f;
    const qvMat33 inertia{{qvVec_Set(m * (60 * 60 + 20 * 20), 0, 0), qvVec_Set(0, m * (100 * 100 + 20 * 20), 0),
                           qvVec_Set(0, 0, m * (100 * 100 + 60 * 60))}};
    qvBody_SetMassData(b, CAR_MASS, qvVec_Zero(), inertia);
    return b;
  }
  // A car standing on a flat static ground with its springs at rest length.
  void MakeCar(qvVehicle* v, uint16_t* world, float frontDrive = 0.0f, float rearDrive = 1.0f) {
    *world = MakeScene();
    Ground(*world, 0.0f, 1.0f);
    // The attach points end up exactly one rest length above the ground at z = 0. The wheel radius
    // plays no part: the suspension length runs from the attach point to the ground hit.
    const qvHandle body = Chassis(*world, 0, 0, ATTACH_BELOW + RestLength());
    CarDef car(body, frontDrive, rearDrive);
    qvVehicle_Construct(v);
    qvVehicle_Init(v, car.def, DefaultTuning());
    // A failed ASSERT leaves only this function, which must return void for it; the calling test
    // carries on.
    ASSERT_EQ(v->wheelCount, 4);
  }
  // The vehicle goes first in each step: it changes the velocities of the bodies, and the world
  // step then moves them. Both must get the same h, since the vehicle turns its forces into
  // impulses with it.
  static void Drive(qvVehicle* v, uint16_t world, int32_t steps, float h = STEP) {
    for (int32_t i = 0; i < steps; ++i) {
      qvVehicle_Step(v, h);
      Step(world, 1, h);
    }
  }
  // The forward axis is turned into the world before the dot product, so the result is signed and
  // goes negative when the car rolls backwards.
  static float ForwardSpeed(const qvVehicle& v) {
    return qvVec_Dot3f(qvBody_GetLinearVelocity(v.body), qvQuat_Rotate(qvBody_GetOrientation(v.body), v.forward));
  }

 private:
  std::vector<std::unique_ptr<BoxData>> chassis_;
};

// ---- set-up --------------------------------------------------------------------

TEST_F(QvVehicleTest, AConstructedVehicleIsInertWithTheDefaultTuning) {
  qvVehicle v;
  // Filled with a non-zero pattern so that a field which Construct forgets shows up below instead
  // of being zero by luck.
  std::memset(static_cast<void*>(&v), 0x5A, sizeof(v));
  qvVehicle_Construct(&v);
  EXPECT_EQ(v.world, QV_VEHICLE_NO_WORLD);
  EXPECT_EQ(v.body, QV_NULL_HANDLE);
  EXPECT_EQ(v.rayFilter.categoryBits, 0xFFFFFFFFu);
  EXPECT_EQ(v.rayFilter.maskBits, 0xFFFFFFFFu);
  EXPECT_EQ(v.rayFilter.group, 0);
  EXPECT_EQ(v.wheelCount + v.axleCount, 0);
  EXPECT_EQ(v.throttle + v.reverse + v.steering + v.timeStep + v.averageSpin + v.throttleOutput, 0.0f);
  const float expected[21] = {0.05f, 0.4f, 0.7f,  364.53818f, 546.80707f, 2187.2283f, 2296.5747f,
                              1.0f,  1.0f, 0.1f,  0.1f,       0.02f,      0.45f,      -0.75f,
                              0.0f,  0.8f, 0.5f,  0.0f,       1.0f,       0.0f,       1.0f};
  // Reads the tuning as 21 floats in a row, so the table follows the order of declaration. Adding,
  // moving or retyping an entry among them must be matched in the table.
  const float* tuning = reinterpret_cast<const float*>(&v.tuning);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(tuning[i], expected[i]) << "tuning entry " << i;
  EXPECT_EQ(v.tuning.staticWeightFriction, 0);
  qvVehicle_Step(&v, STEP);
  EXPECT_EQ(v.timeStep, 0.0f) << "an inert vehicle is not stepped";
}

TEST_F(QvVehicleTest, TheSetUpRefusesWhatItCannotDrive) {
  const uint16_t w = MakeScene();
  const qvHandle body = Chassis(w, 0, 0, 50);
  struct Case {
    const char* what;
    int32_t axles;
    int32_t wheelsOnFirst;
    qvVec forward;
    bool accepted;
  };
  // The rows mark the limits: one to three axles, one or two wheels on an axle, and a forward axis
  // whose dot product with up is not positive. That last test is one-sided: a lean of -0.1 passes
  // while 0.001 is refused.
  const Case cases[] = {
      {"three axles of two wheels", 3, 2, qvVec_Set(1, 0, 0), true},
      {"one axle of one wheel", 1, 1, qvVec_Set(1, 0, 0), true},
      {"forward leaning away from up", 2, 2, qvVec_Normalize3(qvVec_Set(1, 0, -0.1f)), true},
      {"four axles", 4, 2, qvVec_Set(1, 0, 0), false},
      {"no axle", 0, 2, qvVec_Set(1, 0, 0), false},
      {"an axle of three wheels", 2, 3, qvVec_Set(1, 0, 0), false},
      {"an axle of no wheel", 2, 0, qvVec_Set(1, 0, 0), false},
      {"forward leaning towards up", 2, 2, qvVec_Normalize3(qvVec_Set(1, 0, 0.001f)), false},
  };
  for (const Case& c : cases) {
    CarDef car(body);
    // Four filled entries, so that the row with four axles is refused for its count and does not
    // read past the array.
    qvAxleDef axles[4] = {car.axles[0], car.axles[1], car.axles[1], car.axles[1]};
    axles[0].wheelCount = c.wheelsOnFirst;
    car.def.axles = axles;
    car.def.axleCount = c.axles;
    car.def.forward = c.forward;
    qvVehicle v;
    qvVehicle_Construct(&v);
    // Set before Init so that the reset can be seen, also when the set-up refuses.
    v.throttle = 1.0f;
    qvVehicle_Init(&v, car.def, DefaultTuning());
    EXPECT_EQ(v.body != QV_NULL_HANDLE, c.accepted) << c.what;
    EXPECT_EQ(v.throttle, 0.0f) << c.what << ": inputs are reset either way";
    if (!c.accepted) {
      EXPECT_EQ(v.wheelCount, 0) << c.what;
      qvVehicleTuning t = DefaultTuning();
      t.topSpeed = 1.0f;
      qvVehicle_SetTuning(&v, t);
      EXPECT_NE(v.tuning.topSpeed, 1.0f) << c.what << ": an inert vehicle keeps its tuning";
    }
  }
}

TEST_F(QvVehicleTest, TheSetUpBuildsTheWheelsLayoutAndShares) {
  const uint16_t w = MakeScene();
  const qvHandle body = Chassis(w, 0, 0, 50);
  // Sleeping starts out allowed, so the check after Init shows that the set-up is what turns it
  // off.
  EXPECT_TRUE(BodyRecord(body)->flags & QV_BODY_SLEEPING_ALLOWED);
  CarDef car(body, 1.0f, 0.0f);
  qvVehicleTuning tuning = DefaultTuning();
  // A scale other than the default shows where it goes: the vehicle keeps it and the rest length
  // doubles, while the body's own scale becomes 0. The vehicle step applies gravity, and a body
  // scale left in place would count it twice.
  tuning.gravityScale = 2.0f;
  qvVehicle v;
  qvVehicle_Construct(&v);
  qvVehicle_Init(&v, car.def, tuning);
  ASSERT_EQ(v.wheelCount, 4);
  EXPECT_EQ(v.world, w);
  EXPECT_FALSE(BodyRecord(body)->flags & QV_BODY_SLEEPING_ALLOWED);
  EXPECT_EQ(BodyRecord(body)->gravityScale, 0.0f);
  EXPECT_EQ(v.tuning.gravityScale, 2.0f);
  // The weights are 1, 1, 0 and 0 with a sum of 2, so the front wheels get 1 / 2 each.
  const float shares[4] = {0.5f, 0.5f, 0.0f, 0.0f};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(v.wheels[i].restLength, CAR_MASS * 2.0f * GRAVITY / STIFFNESS / 4.0f, 1e-3f);
    EXPECT_EQ(v.wheels[i].suspensionLength, v.wheels[i].restLength);
    // For a radius of 10 this is 1 / 500 = 0.002.
    EXPECT_FLOAT_EQ(v.wheels[i].inverseSpinInertia, 1.0f / (5.0f * RADIUS * RADIUS));
    EXPECT_FLOAT_EQ(v.wheels[i].inverseRadius, 1.0f / RADIUS);
    EXPECT_EQ(v.wheels[i].driveShare, shares[i]);
  }
  // The wheels lie in one array, axle after axle, so the second axle starts behind the two wheels
  // of the first.
  EXPECT_EQ(v.axles[1].firstWheel, 2);
  // Side (up x forward = +y), up and forward coordinates.
  EXPECT_VEC3_NEAR(v.layoutCenter, 0, 0, 0, 1e-5f);
  // The box's bounds carry the polytope's skin.
  EXPECT_VEC3_NEAR(v.layoutHalfExtents, 25, 10 + QV_CM_1, 35, 1e-3f);

  // With all weights at 0 their sum is 0 too, and dividing by it would give shares that are not a
  // number.
  for (auto& axle : car.axles)
    for (auto& wheel : axle.wheels) wheel.driveWeight = 0.0f;
  qvVehicle_Init(&v, car.def, tuning);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(v.wheels[i].driveShare, 0.0f) << "no weight, no drive";
}

// The spin inertia 1 / (5 r^2) has no value for a wheel without a radius:
// such a wheel takes no spin from the drive instead of a spin that is not a
// number.
TEST_F(QvVehicleTest, AWheelWithoutARadiusTakesNoSpin) {
  const uint16_t w = MakeScene();
  const qvHandle body = Chassis(w, 0, 0, 500);  // in the air: nothing overwrites the spin
  CarDef car(body, 1.0f, 1.0f);
  for (auto& axle : car.axles)
    for (auto& wheel : axle.wheels) wheel.radius = 0.0f;
  qvVehicle v;
  qvVehicle_Construct(&v);
  qvVehicle_Init(&v, car.def, DefaultTuning());
  ASSERT_EQ(v.wheelCount, 4);
  EXPECT_EQ(v.wheels[0].inverseSpinInertia, 0.0f);
  // The inputs are set after Init, which resets the throttle.
  v.driveForce = 5000.0f;
  v.throttle = 1.0f;
  Drive(&v, w, 10);
  for (int32_t i = 0; i < 4; ++i) {
    // The equality also catches a spin that is not a number, since such a value compares unequal
    // to 0.
    EXPECT_EQ(v.wheels[i].spinRate, 0.0f) << "wheel " << i;
    EXPECT_EQ(v.wheels[i].rotationAngle, 0.0f) << "wheel " << i;
  }
  EXPECT_EQ(v.averageSpin, 0.0f);
}

TEST_F(QvVehicleTest, TheDriveCurveIsFlatToTheKneeThenFallsToZero) {
  struct Case {
    float speed, force;
  };
  // The knee is at 0.45 * 1000 = 450 and the curve reaches zero 687.5 further on, at 1137.5 and so
  // beyond the top speed. At 800 it gives 500 - 500 * (350 / 687.5)^2, about 370. Past 1137.5 the
  // parabola would go negative, but the force stays 0.
  const auto parabola = [](float x) { return 500.0f - 500.0f / (687.5f * 687.5f) * (x - 450.0f) * (x - 450.0f); };
  const Case cases[] = {{0, 500},         {450, 500},    {451, parabola(451)}, {800, parabola(800)},
                        {1137.5f, 0.0f},  {1500, 0.0f},  {-10, 500}};
  for (const Case& c : cases) EXPECT_NEAR(qvVehicle_DriveForceCurve(c.speed, 1000, 500, 0.45f), c.force, 1e-2f) << c.speed;
}

// ---- drive and brake -----------------------------------------------------------

TEST_F(QvVehicleTest, TheInputsGiveTheDriveAndBrakeOfTheTable) {
  uint16_t w;
  qvVehicle v;
  MakeCar(&v, &w);
  v.driveForce = 4000.0f;
  v.boostDriveForce = 6000.0f;
  // The brake is expected in multiples of the weight on one wheel.
  const float W = WeightPerWheel();
  const float curve100 = qvVehicle_DriveForceCurve(100, v.tuning.topSpeed, 4000, 0.45f);
  struct Case {
    const char* what;
    float throttle, reverse;
    uint8_t handbrake, boost;
    float s0, s;
    float drive, brake;
  };
  // s0 is the speed before drag and s the one after it. The last row brakes with s = -120 although
  // s0 is 2000, so the choice between driving and braking rests on s. In the row with light
  // throttle, 0.8 W scaled by 0.3 would be 0.24 W, less than the coasting brake, so 0.5 W is
  // expected.
  const Case cases[] = {
      {"throttle rolling backwards fast brakes", 1, 0, 0, 0, -200, -200, 0, 0.8f * W},
      {"light throttle rolling backwards brakes at least the coasting brake", 0.3f, 0, 0, 0, -200, -200, 0, 0.5f * W},
      {"throttle rolling backwards slowly drives", 1, 0, 0, 0, -100, -100, curve100, 0},
      {"half throttle forward", 0.5f, 0, 0, 0, 100, 100, 0.5f * curve100, 0},
      {"reverse rolling forwards fast brakes", 0, 1, 0, 0, 200, 200, 0, 0.8f * W},
      {"reverse at exactly the brake speed brakes", 0, 1, 0, 0, QV_VEHICLE_REVERSE_BRAKE_SPEED,
       QV_VEHICLE_REVERSE_BRAKE_SPEED, 0, 0.8f * W},
      {"reverse rolling forwards slowly drives backwards", 0, 0.5f, 0, 0, 100, 100, -0.5f * curve100, 0},
      {"no input coasts", 0, 0, 0, 0, 300, 300, 0, 0.5f * W},
      {"the handbrake replaces the coasting brake", 0, 0, 1, 0, 300, 300, 0, 0.02f * W},
      {"the handbrake brakes under throttle too", 1, 0, 1, 0, 100, 100, curve100, 0.02f * W},
      {"boost drives on the boost curve whatever the pedals", 0, 1, 0, 1, 100, 100,
       qvVehicle_DriveForceCurve(100, v.tuning.boostTopSpeed, 6000, 0.45f), 0},
      {"the drive curve reads the speed before drag", 1, 0, 0, 0, 2000, -120, 0, 0.8f * W},
  };
  for (const Case& c : cases) {
    // Each row writes all four inputs, so nothing carries over from the row before.
    v.throttle = c.throttle;
    v.reverse = c.reverse;
    v.handbrake = c.handbrake;
    v.boost = c.boost;
    const qvVehicleForces f = qvVehicle_DriveAndBrake(&v, c.s0, c.s);
    EXPECT_NEAR(f.drive, c.drive, 0.5f) << c.what;
    EXPECT_NEAR(f.brake, c.brake, 0.5f) << c.what;
  }
}

TEST_F(QvVehicleTest, TheSteeringSplitsTheDriveBetweenTheSides) {
  uint16_t w;
  qvVehicle v;
  MakeCar(&v, &w);
  // The factors are 1 - 0.5 * 1 and 1 + 0.5 * 1. They add up to 2, so the pair keeps its total
  // drive while the side towards the turn gets less. A side other than 0 or 1 is left at 1.
  v.tuning.driveSplit = 0.5f;
  v.steering = 1.0f;
  EXPECT_FLOAT_EQ(qvVehicle_DriveSplit(&v, &v.wheels[0]), 0.5f);
  EXPECT_FLOAT_EQ(qvVehicle_DriveSplit(&v, &v.wheels[1]), 1.5f);
  v.wheels[1].side = 7;
  EXPECT_FLOAT_EQ(qvVehicle_DriveSplit(&v, &v.wheels[1]), 1.0f);
}

// ---- stepping on a ground --------------------------------------------------------

TEST_F(QvVehicleTest, ACarSettlesWhereItsSpringsCarryItsWeight) {
  uint16_t w;
  qvVehicle v;
  MakeCar(&v, &w);
  // Long enough for the springs to stop swinging; the car starts with them at rest length, where
  // they carry nothing.
  Drive(&v, w, 300);
  EXPECT_NEAR(Z(qvBody_GetLinearVelocity(v.body)), 0.0f, 0.01f);
  float carried = 0.0f;
  for (int32_t i = 0; i < 4; ++i) {
    const qvWheel& wheel = v.wheels[i];
    ASSERT_TRUE(wheel.contact) << "wheel " << i;
    // The spring pushes back by stiffness x (rest length - length).
    EXPECT_NEAR(wheel.suspensionLength, wheel.restLength - WeightPerWheel() / STIFFNESS, 0.01f) << "wheel " << i;
    EXPECT_NEAR(wheel.suspensionSpeed, 0.0f, 0.01f);
    // Impulses, not forces: over one step the four together must cancel the weight times STEP.
    carried += wheel.suspensionImpulse;
  }
  EXPECT_NEAR(carried, CAR_MASS * GRAVITY * STEP, 0.01f * CAR_MASS * GRAVITY * STEP);
  EXPECT_NEAR(qvVec_W(qvBody_GetOrientation(v.body)), 1.0f, 1e-5f) << "level";
  EXPECT_NEAR(X(qvBody_GetPosition(v.body)), 0.0f, 1e-3f) << "not crept away";
}

TEST_F(QvVehicleTest, ThrottleDrivesTheCarForwardAndItsWheelsRoll) {
  uint16_t w;
  qvVehicle v;
  MakeCar(&v, &w);
  // Lets the car settle first, so that the drive starts with the wheels loaded.
  Drive(&v, w, 60);
  v.driveForce = 5000.0f;
  v.throttle = 1.0f;
  Drive(&v, w, 120);
  // The drive pushes at the wheels, below the centre of mass: the car
  // squats, and its springs, along the body's up axis, then push a little
  // backwards.
  const float speed = ForwardSpeed(v);
  // Force / mass * time = 5000 / 100 * 2 = 100 is the speed without any loss, so the car may not
  // reach it but must get past 80.
  EXPECT_LT(speed, 5000.0f / CAR_MASS * 2.0f);
  EXPECT_GT(speed, 0.8f * 5000.0f / CAR_MASS * 2.0f);
  EXPECT_GT(X(qvBody_GetPosition(v.body)), 50.0f);
  EXPECT_NEAR(Y(qvBody_GetPosition(v.body)), 0.0f, 0.5f) << "straight ahead";
  EXPECT_EQ(v.throttleOutput, 1.0f);
  // A wheel that rolls without slipping spins at speed / radius. This holds for the front wheels
  // too, which get no drive and are turned by the ground alone.
  for (int32_t i = 0; i < 4; ++i) EXPECT_NEAR(v.wheels[i].spinRate, speed / RADIUS, 0.5f) << "wheel " << i;
  EXPECT_GT(v.averageSpin, 0.0f);
}

TEST_F(QvVehicleTest, TheCoastingBrakeStopsACarFarSoonerThanTheHandbrake) {
  int32_t stopped[2] = {0, 0};
  // The value is both the input and the index into stopped.
  for (const uint8_t handbrake : {uint8_t{0}, uint8_t{1}}) {
    uint16_t w;
    qvVehicle v;
    MakeCar(&v, &w);
    Drive(&v, w, 60);
    // Given straight to the body once the car has settled, so both runs brake from the same speed.
    qvBody_SetLinearVelocity(v.body, qvVec_Set(200, 0, 0));
    v.handbrake = handbrake;
    int32_t steps = 0;
    // The cap ends the loop if the car does not stop; the last check of the test tells a real stop
    // from reaching the cap.
    while (ForwardSpeed(v) > 1.0f && steps < 2000) {
      Drive(&v, w, 1);
      ++steps;
      if (handbrake) {
        EXPECT_EQ(v.wheels[2].spinRate, 0.0f) << "rear wheels lock";
        EXPECT_EQ(v.wheels[3].spinRate, 0.0f);
        EXPECT_GT(v.wheels[0].spinRate, 0.0f) << "steered wheels roll on";
      }
    }
    stopped[handbrake] = steps;
    EXPECT_NEAR(Y(qvBody_GetPosition(v.body)), 0.0f, 0.5f);
    // Each pass builds its own scene and gives it back here.
    qvWorld_Destroy(w);
  }
  EXPECT_LT(stopped[0], 60) << "the coasting brake locks the wheels to the grip limit";
  EXPECT_GT(stopped[1], 3 * stopped[0]);
  EXPECT_LT(stopped[1], 2000);
}

TEST_F(QvVehicleTest, AWheelInTheAirKeepsItsSpinLessAtMostTheBrake) {
  const uint16_t w = MakeScene();
  // The scene has no ground at all, so the rays find nothing to hit.
  const qvHandle body = Chassis(w, 0, 0, 500);
  CarDef car(body);
  qvVehicle v;
  qvVehicle_Construct(&v);
  qvVehicle_Init(&v, car.def, DefaultTuning());
  for (int32_t i = 0; i < 4; ++i) v.wheels[i].spinRate = 30.0f;
  // With no input the coasting brake acts, half the weight on a wheel. Over one step it may take
  // at most brake * STEP / RADIUS from the spin.
  const float brake = 0.5f * WeightPerWheel();
  float previous = 30.0f;
  for (int32_t s = 0; s < 10; ++s) {
    qvVehicle_Step(&v, STEP);
    Step(w);
    const qvWheel& wheel = v.wheels[0];
    EXPECT_FALSE(wheel.contact);
    EXPECT_EQ(wheel.suspensionLength, wheel.restLength);
    EXPECT_EQ(wheel.groundBody, QV_NULL_HANDLE);
    EXPECT_LT(wheel.spinRate, previous);
    EXPECT_GE(wheel.spinRate, previous - brake * STEP / RADIUS);
    EXPECT_GT(wheel.spinRate, 0.0f);
    previous = wheel.spinRate;
  }
  // Ten steps have run but only nine steps' worth of speed is asked for, which leaves room for
  // drag. The body's own gravity scale is 0, so the fall comes from the vehicle step.
  EXPECT_LT(Z(qvBody_GetLinearVelocity(body)), -GRAVITY * 9 * STEP) << "the step applies gravity itself";
}

TEST_F(QvVehicleTest, AWheelHittingAtTheRaysEndIsPulledDown) {
  const uint16_t w = MakeScene();
  Ground(w, 0.0f, 1.0f);
  // The rays reach TOP_OFFSET + TRAVEL below their start (1.5 rest lengths
  // are shorter): put the ground just inside that.
  const float reach = TOP_OFFSET + std::max(TRAVEL, 1.5f * RestLength());
  // The attach points lie at reach - TOP_OFFSET - 0.01 and the rays start TOP_OFFSET above them. A
  // ray is therefore reach long from a height of reach - 0.01, and ends 0.01 below the surface.
  const qvHandle body = Chassis(w, 0, 0, ATTACH_BELOW - TOP_OFFSET + reach - 0.01f);
  CarDef car(body);
  qvVehicle v;
  qvVehicle_Construct(&v);
  qvVehicle_Init(&v, car.def, DefaultTuning());
  // One vehicle step without a world step: the body has not moved, so the measured length is still
  // the one set up above.
  qvVehicle_Step(&v, STEP);
  const qvWheel& wheel = v.wheels[0];
  ASSERT_TRUE(wheel.contact);
  EXPECT_NEAR(wheel.suspensionLength, reach - TOP_OFFSET, 0.02f);
  // The signs are opposite: a positive bias goes with a negative impulse, which draws the body
  // towards the ground. A spring that carries weight has a positive impulse.
  EXPECT_GT(wheel.suspensionBias, 0.0f);
  EXPECT_LT(wheel.suspensionImpulse, 0.0f) << "longer than its rest length: the spring pulls";
}

TEST_F(QvVehicleTest, SteeredWheelsTurnLessAtSpeed) {
  uint16_t w;
  qvVehicle v;
  MakeCar(&v, &w);
  v.wheels[1].steeringInverted = 1;
  v.steering = 0.5f;
  // At rest the full angle is 0.4, so a steering of 0.5 gives 0.2. The wheel's forward axis turns
  // by that angle towards +y, and its side axis stays a quarter turn ahead of it.
  qvVehicle_Step(&v, STEP);
  EXPECT_NEAR(v.wheels[0].steeringAngle, 0.4f * 0.5f, 1e-5f) << "at rest";
  EXPECT_NEAR(v.wheels[1].steeringAngle, -0.4f * 0.5f, 1e-5f) << "inverted";
  EXPECT_EQ(v.wheels[2].steeringAngle, 0.0f) << "not steered";
  EXPECT_VEC3_NEAR(v.wheels[0].wheelForward, std::cos(0.2f), std::sin(0.2f), 0, 1e-5f);
  EXPECT_VEC3_NEAR(v.wheels[0].wheelSide, -std::sin(0.2f), std::cos(0.2f), 0, 1e-5f);
  // Halfway to top speed the angle is the mean of the two tuning entries.
  qvBody_SetLinearVelocity(v.body, qvVec_Set(0.5f * v.tuning.topSpeed, 0, 0));
  qvVehicle_Step(&v, STEP);
  // Here a is 0.5, so the angle is (0.5 * 0.4 + 0.5 * 0.05) * 0.5 = 0.1125.
  const float a = std::min(std::fabs(0.5f * v.tuning.topSpeed) / v.tuning.topSpeed, 1.0f);
  EXPECT_NEAR(v.wheels[0].steeringAngle, ((1 - a) * 0.4f + a * 0.05f) * 0.5f, 1e-3f);
}

TEST_F(QvVehicleTest, SteeringTurnsTheCar) {
  uint16_t w;
  qvVehicle v;
  MakeCar(&v, &w);
  Drive(&v, w, 30);
  v.driveForce = 3000.0f;
  v.throttle = 1.0f;
  v.steering = 0.5f;
  Drive(&v, w, 120);
  // The y part of the turned forward axis is the sine of the heading angle on level ground.
  const qvVec heading = qvQuat_Rotate(qvBody_GetOrientation(v.body), qvVec_Set(1, 0, 0));
  EXPECT_GT(Y(heading), 0.1f) << "a positive steering turns towards +y";
  EXPECT_GT(Y(qvBody_GetPosition(v.body)), 1.0f);
}

TEST_F(QvVehicleTest, AntiRollHoldsTheBodyLevelerUnderARollingTorque) {
  float roll[2];
  for (const int anti : {0, 1}) {
    uint16_t w;
    qvVehicle v;
    MakeCar(&v, &w);
    // A frequency of 0 switches the anti-roll off, which gives the run to compare with.
    v.tuning.antiRollFrequency = anti ? 3.0f : 0.0f;
    for (int32_t i = 0; i < 240; ++i) {
      // Applied again before each step, so that the torque acts throughout and the car comes to
      // lean steadily.
      qvBody_ApplyTorque(v.body, qvVec_Set(20000.0f, 0, 0), 0);
      Drive(&v, w, 1);
    }
    const qvVec side = qvQuat_Rotate(qvBody_GetOrientation(v.body), qvVec_Set(0, 1, 0));
    // The height of the side axis is the sine of its tilt, and 0 for a level car.
    roll[anti] = std::fabs(Z(side));
    if (anti) {
      EXPECT_NE(v.axles[0].antiRollImpulse, 0.0f);
      // The two wheels of an axle get equal and opposite shares, so anti-roll turns the body
      // without lifting it or pressing it down.
      EXPECT_EQ(v.wheels[0].antiRollShare, -v.axles[0].antiRollImpulse);
      EXPECT_EQ(v.wheels[1].antiRollShare, v.axles[0].antiRollImpulse);
    } else {
      EXPECT_EQ(v.axles[0].antiRollImpulse, 0.0f);
    }
    qvWorld_Destroy(w);
  }
  EXPECT_GT(roll[0], 0.01f) << "the torque rolls the car on its springs";
  EXPECT_LT(roll[1], 0.8f * roll[0]);
}

TEST_F(QvVehicleTest, ADynamicGroundIsPushedAndAStaticOneNeverMoves) {
  const uint16_t w = MakeScene();
  const qvHandle ground = Ground(w, 0.0f, 1.0f);
  // A loose slab under the front left wheel only.
  const qvHandle slab = Box(w, 35, 25, 2.0f, 2.0f, 0.01f, 1.0f);
  const qvHandle body = Chassis(w, 0, 0, ATTACH_BELOW + RestLength());
  // All four wheels are driven, as the front left one has to push against the slab.
  CarDef car(body, 1.0f, 1.0f);
  qvVehicle v;
  qvVehicle_Construct(&v);
  qvVehicle_Init(&v, car.def, DefaultTuning());
  v.driveForce = 5000.0f;
  v.throttle = 1.0f;
  // The world is not stepped, so the slab's speed below comes from the vehicle step alone: the
  // reaction to the wheel's spring and drive impulses.
  qvVehicle_Step(&v, STEP);
  ASSERT_EQ(v.wheels[0].groundBody, slab);
  EXPECT_EQ(v.wheels[2].groundBody, ground);
  EXPECT_LT(Z(qvBody_GetLinearVelocity(slab)), 0.0f) << "pushed down";
  EXPECT_LT(X(qvBody_GetLinearVelocity(slab)), 0.0f) << "and back, as the wheel drives off it";
  // A tolerance of 0: the static ground must take no impulse at all, although three of the wheels
  // push on it.
  EXPECT_VEC3_NEAR(qvBody_GetLinearVelocity(ground), 0, 0, 0, 0);
  EXPECT_VEC3_NEAR(qvBody_GetAngularVelocity(ground), 0, 0, 0, 0);
}

}  // namespace
