// The wheeled-vehicle simulation over a body of the server's physics world:
// a car built from wheel descriptors before its world ever stepped gets
// springs for its weight and settles on them over the floor
// with every wheel reporting the floor and a compression between its
// limits, the throttle with an engine force drives it forward, and
// descriptions the simulation cannot drive leave it inert.
#include <cmath>

#include "physics/engine/phys_vehicle_sim.h"
#include "phys_test_env.h"

namespace {

constexpr PhysWorldId S = PHYS_ID_SERVER;
constexpr float STEP = 1.0f / 60.0f;
constexpr float STIFFNESS = 4000.0f;

class PhysVehicleSimTest : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    noDrag();
    Phys_CreateServerWorld();
    ground = floorAt(S, 0.0f, 2048.0f);
    // The wheels grip by the ground's friction.
    Phys_ObjSetFriction(S, ground, 1.0f);
  }

  // The height at which the springs carry the car's weight: the library's
  // springs push back by the weight where the ground meets the wheels'
  // centres, 15 below the body's origin.
  static float restHeight() { return 15.0f; }

  // A box body 100 x 60 x 20 of mass 100 standing on its springs, with
  // four wheels: the front pair steered, the back pair driven.
  void makeCar(PhysVehSim* veh, int32_t frontWheels = 2) {
    const float origin[3] = {0.0f, 0.0f, restHeight()};
    body = Phys_ObjCreate(S, origin, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, preset(100.0f, 0.5f));
    const PhysBounds box = {{0, 0, 0}, {50, 30, 10}};
    Phys_ObjAddBox(S, body, &box, false);
    Phys_ObjSetMass(S, body, 100.0f);
    PhysVehSim_Construct(veh);
    PhysVehSimParams params{};
    params.tuning = veh->sim.tuning;
    params.up[2] = 1.0f;
    params.forward[0] = 1.0f;
    params.world = S;
    params.body = body;
    params.axleCount = 2;
    params.axleWheelCounts[0] = frontWheels;
    params.axleWheelCounts[1] = 2;
    PhysVehSimWheelDesc wheels[4]{};
    for (int32_t i = 0; i < 4; ++i) {
      PhysVehSimWheelDesc& w = wheels[i];
      const bool front = i < 2;
      w.position[0] = front ? 35.0f : -35.0f;
      w.position[1] = i % 2 == 0 ? 25.0f : -25.0f;
      // Below the body's box, so that the springs alone carry it.
      w.position[2] = -15.0f;
      w.radius = 10.0f;
      w.steer = front ? 1.0f : 0.0f;
      w.side = static_cast<uint32_t>(i % 2);
      w.reach = 30.0f;
      w.stiffness = STIFFNESS;
      w.damping = 400.0f;
      w.lateralFriction = 1.0f;
      w.longitudinalFriction = 1.0f;
      w.back = front ? 0 : 1;
      w.driven = front ? 0 : 1;
    }
    PhysVehSim_Init(veh, &params, wheels);
  }

  void run(PhysVehSim* veh, int32_t steps) {
    for (int32_t i = 0; i < steps; ++i) {
      PhysVehSim_Step(veh, STEP);
      Phys_RunFrame(S, STEP);
    }
  }

  PhysObjHandle ground = 0;
  PhysObjHandle body = 0;
};

TEST_F(PhysVehicleSimTest, ACarSettlesOnItsSpringsAndEveryWheelReportsTheFloor) {
  PhysVehSim veh;
  makeCar(&veh);
  ASSERT_EQ(veh.wheelCount, 4);
  run(&veh, 240);
  float v[3];
  Phys_ObjGetLinearVelocity(S, body, v);
  EXPECT_NEAR(v[2], 0.0f, 0.5f) << "at rest";
  const float height = z(S, body);
  EXPECT_GT(height, 12.0f) << "carried by the springs, its box clear of the floor";
  EXPECT_NEAR(height, restHeight(), 2.0f);
  for (int32_t i = 0; i < 4; ++i) {
    const PhysVehSimWheelState& w = veh.wheels[i];
    EXPECT_TRUE(w.contact) << "wheel " << i;
    EXPECT_EQ(w.touchedBody, ground) << "wheel " << i;
    EXPECT_GT(w.contactValue, 0.0f) << "wheel " << i << " compressed";
    EXPECT_LT(w.contactValue, 1.0f) << "wheel " << i << " not bottomed out";
    EXPECT_GE(w.suspensionLength, w.suspensionMin);
    EXPECT_LE(w.suspensionLength, w.suspensionMax);
  }
}

TEST_F(PhysVehicleSimTest, TheThrottleWithAnEngineForceDrivesTheCarForward) {
  PhysVehSim veh;
  makeCar(&veh);
  run(&veh, 120);
  veh.throttle = 1.0f;
  veh.engineForce = 5000.0f;
  run(&veh, 120);
  float p[3], v[3];
  Phys_ObjGetPosition(S, body, p);
  Phys_ObjGetLinearVelocity(S, body, v);
  EXPECT_GT(v[0], 10.0f) << "moving forward";
  EXPECT_GT(p[0], 10.0f);
  EXPECT_NEAR(p[1], 0.0f, 1.0f) << "straight ahead";
}

TEST_F(PhysVehicleSimTest, DescriptionsItCannotDriveLeaveTheSimulationInert) {
  struct Case {
    const char* what;
    int32_t frontWheels;
    bool withBody;
  };
  const Case cases[] = {
      {"an axle of no wheel", 0, true},
      {"an axle of three wheels", 3, true},
      {"no body", 2, false},
  };
  for (const Case& c : cases) {
    PhysVehSim veh;
    makeCar(&veh, c.frontWheels);
    if (!c.withBody) {
      PhysVehSimParams params{};
      params.tuning = veh.sim.tuning;
      params.up[2] = 1.0f;
      params.forward[0] = 1.0f;
      params.world = S;
      params.axleCount = 1;
      params.axleWheelCounts[0] = 2;
      const PhysVehSimWheelDesc wheels[2]{};
      PhysVehSim_Init(&veh, &params, wheels);
    }
    EXPECT_EQ(veh.wheelCount, 0) << c.what;
    const float before = z(S, body);
    veh.throttle = 1.0f;
    veh.engineForce = 5000.0f;
    PhysVehSim_Step(&veh, STEP);
    EXPECT_FALSE(veh.wheels[0].contact) << c.what;
    EXPECT_EQ(z(S, body), before) << c.what << ": the step touched nothing";
    Phys_ObjDestroy(S, body);
  }
}

}  // namespace
