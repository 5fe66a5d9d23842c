// The pushed craft over the vehicle tests' world: the control schemes of
// the diveboat, hover craft and jetbike, and the forces of the hover craft
// and jetbike with their hover power off, read back as the change of the
// body's velocity (no world step runs between).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bgame/bg_player_state.h"
#include "core/dvars/dvar.h"
#include "game/g_public.h"
#include "physics/engine/phys_collision.h"
#include "physics/library/qv_polytope_builders.h"
#include "support/bgame/usercmd_builder.h"
#include "vehicle/veh_craft.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_dvars.h"
#include "vehicle/veh_physveh.h"
#include "veh_test_env.h"

namespace {

constexpr PhysWorldId S = PHYS_ID_SERVER;
constexpr float ZERO[3] = {0, 0, 0};
// The force tests make a single call with this step and no world step, so a force F shows up as a
// velocity change of F * DT / mass.
constexpr float DT = 1.0f / 60.0f;

class CraftControlsTest : public VehicleTest {
 protected:
  // The scheme dvars must be registered before a test can select a scheme with Dvar_SetInt.
  void SetUp() override {
    VehicleTest::SetUp();
    VEH_RegisterDvars();
  }
};

TEST_F(CraftControlsTest, DiveboatSchemes) {
  struct Case {
    int32_t scheme;
    UserCmd cmd;
    float throttle, steer, dive;
  };
  // Each axis is a signed value over 128. Scheme 0 steers by yawMove (-64 / 128 = -0.5), schemes 1
  // and 2 by the side move with its sign turned (-32 / 128 = -0.25). The stick is only half
  // forward, so a throttle of 1.0 in schemes 1 and 2 has to come from the buttons.
  UserCmd stick = UserCmdBuilder().move(64, 32).buttons(0x1 | 0x800).build();
  stick.yawMove = -64;
  const Case cases[] = {
      {0, stick, 0.5f, -0.5f, 1.0f},
      {1, stick, 1.0f, -0.25f, 0.0f},
      {1, UserCmdBuilder().buttons(0x400).build(), 0.0f, 0.0f, 1.0f},
      {2, stick, 1.0f, -0.25f, 1.0f},
  };
  for (const Case& c : cases) {
    Dvar_SetInt(vehDiveboatControlScheme, c.scheme);
    DiveboatControls out{};
    VEH_DiveboatReadControls(&c.cmd, &out);
    EXPECT_FLOAT_EQ(out.throttle, c.throttle) << c.scheme;
    EXPECT_FLOAT_EQ(out.steer, c.steer) << c.scheme;
    EXPECT_FLOAT_EQ(out.dive, c.dive) << c.scheme;
    // The reader stamps the controls with the game time; the jetbike's step compares such a stamp
    // to tell fresh input from stale.
    EXPECT_EQ(out.time, G_GetTime());
  }
}

TEST_F(CraftControlsTest, JetbikeOpposedButtonsCancel) {
  Dvar_SetInt(vehJetbikeControlScheme, 2);
  JetbikeControls out{};
  // All four buttons together sum to nothing on both axes, while the side move still steers: -(64
  // / 128) = -0.5.
  UserCmd cmd = UserCmdBuilder().buttons(0x1 | 0x800 | 0x4000 | 0x8000).move(0, 64).build();
  VEH_JetbikeReadControls(&cmd, &out);
  EXPECT_FLOAT_EQ(out.throttle, 0.0f);
  EXPECT_FLOAT_EQ(out.strafe, 0.0f);
  EXPECT_FLOAT_EQ(out.steer, -0.5f);
  // One of each: the square's corner, pushed out along the diagonal by the
  // full-strength stretch.
  cmd = UserCmdBuilder().buttons(0x1 | 0x4000).build();
  VEH_JetbikeReadControls(&cmd, &out);
  EXPECT_GT(out.throttle, 0.0f);
  EXPECT_FLOAT_EQ(out.strafe, -out.throttle);
  Dvar_SetInt(vehJetbikeControlScheme, 1);
  // Here 0x1 and 0x20 oppose each other. The same output is reused and still holds a positive
  // throttle, so the zero below proves that the field was written.
  cmd = UserCmdBuilder().buttons(0x1 | 0x20).build();
  VEH_JetbikeReadControls(&cmd, &out);
  EXPECT_FLOAT_EQ(out.throttle, 0.0f);
}

TEST_F(CraftControlsTest, JetbikeSquaresTheDiagonal) {
  Dvar_SetInt(vehJetbikeControlScheme, 0);
  // forward 0.7109, strafe 0.7109: the full diagonal of the stick.
  JetbikeControls out{};
  // 91 / 128 = 0.7109 on each axis, with the side move's sign turned. Plain division would stop
  // there; the stretch takes both axes to about 1. The tolerance leaves room for 0.7109 * sqrt(2)
  // = 1.0054.
  UserCmd cmd = UserCmdBuilder().move(91, -91).build();
  VEH_JetbikeReadControls(&cmd, &out);
  EXPECT_NEAR(out.throttle, 1.0f, 0.01f);
  EXPECT_NEAR(out.strafe, 1.0f, 0.01f);
  // The axes alone are not stretched.
  cmd = UserCmdBuilder().move(64, 0).build();
  VEH_JetbikeReadControls(&cmd, &out);
  EXPECT_FLOAT_EQ(out.throttle, 0.5f);
  EXPECT_FLOAT_EQ(out.strafe, 0.0f);
}

TEST_F(CraftControlsTest, HoverReadsTheStickAsItIs) {
  UserCmd cmd = UserCmdBuilder().move(-64, 64).build();
  cmd.pitchMove = 32;
  // The largest positive signed byte gives 127 / 128 = 0.9921875, so full stick to this side stays
  // just short of 1.
  cmd.yawMove = 127;
  HoverControls out{};
  VEH_HoverReadControls(&cmd, &out);
  EXPECT_FLOAT_EQ(out.forward, -0.5f);
  EXPECT_FLOAT_EQ(out.side, -0.5f);
  EXPECT_FLOAT_EQ(out.stickV, 0.25f);
  EXPECT_NEAR(out.stickH, 0.9921875f, 1e-6f);
}

// ---- forces ---------------------------------------------------------------------------------

class CraftForceTest : public VehicleTest {
 protected:
  // Gives the "car4_phys" model a one-box collision shape before any test calls make(), which
  // creates its body from that model. The chain of model, collmap_, piece_ and hull_ points into
  // the fixture itself, so these members have to outlive the bodies.
  void SetUp() override {
    VehicleTest::SetUp();
    VEH_RegisterDvars();
    qvPolytopeData_Init(&hull_);
    qvPolytopeData_SetBox(&hull_, {qvVec_Set(0, 0, 0, 1), qvVec_Set(0, 0, 12)}, qvVec_Set(45, 25, 6));
    piece_ = &hull_;
    collmap_ = PhysCollmap{};
    collmap_.name = "car4_phys";
    collmap_.geomCount = 1;
    collmap_.geoms = &piece_;
    auto* m = static_cast<XModel*>(DB_FindAssetHeader(ASSET_TYPE_XMODEL, "car4_phys", false).data);
    m->physCollmap = &collmap_;
  }
  // Bodies go first, while the hull they were made from still exists; then the pool is reset and
  // the hull's storage released. The null check covers a vehicle whose body could not be created.
  void TearDown() override {
    for (Vehicle* v : made_) {
      if (v->physVehicle) PhysVeh_Destroy(v->physVehicle);
      v->physVehicle = nullptr;
    }
    PhysVeh_InitPool();
    qvPolytopeData_Clear(&hull_);
    VehicleTest::TearDown();
  }
  // A record of the definition with a body of its own, high in the air.
  Vehicle* make(const char* defName) {
    // Successive calls within a test take records 0, 1, 2 and so on; the record is cleared before
    // its entity, definition and body are filled in.
    Vehicle* veh = VEH_GetVehicle(static_cast<int32_t>(made_.size()));
    *veh = Vehicle{};
    veh->ent = G_Spawn();
    veh->defIndex = VEH_GetDefIndex(defName);
    // set() writes through this pointer, so it needs an earlier make() and changes the definition
    // of the vehicle made last.
    def_ = VEH_GetVehicleDef(veh->defIndex);
    const float origin[3] = {0, 0, 500};
    // The zero angles line the body's axes up with the world's, which lets the tests read v[0] as
    // forward speed.
    veh->physVehicle = PhysVeh_Create(origin, ZERO, G_ModelIndex("car4_phys"), veh->ent->number, &def_->phys, nullptr);
    made_.push_back(veh);
    return veh;
  }
  void set(size_t offset, float value) { VEH_DefWrite(def_, offset, value); }
  void velocity(const Vehicle* veh, float* out) { Phys_ObjGetLinearVelocity(S, veh->physVehicle->body, out); }
  void angular(const Vehicle* veh, float* out) { Phys_ObjGetAngularVelocity(S, veh->physVehicle->body, out); }
  void setVelocity(Vehicle* veh, float x, float y, float z) {
    const float v[3] = {x, y, z};
    Phys_ObjSetLinearVelocity(S, veh->physVehicle->body, v);
    // Clears the spin left by an earlier call, so an angular velocity read later comes from the
    // forces applied after this reset.
    Phys_ObjSetAngularVelocity(S, veh->physVehicle->body, ZERO);
    // No world step runs to refresh the vehicle's own copy of the velocity, so it is written here.
    // World values can stand in for local ones because the body is unrotated.
    std::memcpy(veh->physVehicle->localVelocity, v, sizeof(v));
  }
  float mass(const Vehicle* veh) { return PhysVeh_GetMass(veh->physVehicle); }

  qvPolytopeData hull_;
  qvPolytopeData* piece_ = nullptr;
  PhysCollmap collmap_;
  VehicleDef* def_ = nullptr;
  std::vector<Vehicle*> made_;
};

TEST_F(CraftForceTest, HoverBrakesOnlyWithBothInputsReleased) {
  Vehicle* veh = make("phys_hover");
  ASSERT_NE(veh->physVehicle, nullptr);
  set(CRAFT_DEF_BRAKE, 3.0f);
  set(CRAFT_DEF_DRIVE_LIMIT, 1e9f);
  // Inputs of 0.09 still count as released and 0.1 does not, and one held axis is enough to stop
  // the brake.
  const struct {
    float forward, side;
    bool brakes;
  } cases[] = {{0.0f, 0.0f, true}, {0.09f, -0.09f, true}, {0.1f, 0.0f, false}, {0.0f, -0.2f, false}};
  for (const auto& c : cases) {
    // Every case starts again from 100, so the braking of one does not carry into the next. The
    // brake's force is 100 * 3 = 300, which over a step takes 300 / 60 = 5 divided by the mass off
    // the speed.
    setVelocity(veh, 100.0f, 0.0f, 0.0f);
    HoverControls in{};
    in.forward = c.forward;
    in.side = c.side;
    VEH_HoverApplyForces(veh, in, DT);
    float v[3];
    velocity(veh, v);
    // No drive, side or drag forces are set: only the brake acts.
    const float expected = c.brakes ? 100.0f - 100.0f * 3.0f * DT / mass(veh) : 100.0f;
    EXPECT_NEAR(v[0], expected, 1e-3f) << c.forward << " " << c.side;
  }
}

TEST_F(CraftForceTest, HoverWithoutADriverDrivesAlongItsBodyAndCutsTheForceFirst) {
  Vehicle* veh = make("phys_hover");
  ASSERT_NE(veh->physVehicle, nullptr);
  set(CRAFT_DEF_FORWARD_FORCE, 1e6f);
  set(CRAFT_DEF_DRIVE_LIMIT, 2000.0f);
  set(CRAFT_DEF_TOP_SPEED, 1e9f);
  setVelocity(veh, 0, 0, 0);
  HoverControls in{};
  in.forward = 1.0f;
  VEH_HoverApplyForces(veh, in, DT);
  float v[3], w[3];
  velocity(veh, v);
  angular(veh, w);
  // The force of 1e6 is cut to 2000 and gives 2000 / 60 = 33.3 over the mass. Cutting after the
  // multiplication by the step would leave 2000 over the mass, sixty times as much.
  EXPECT_NEAR(v[0], 2000.0f * DT / mass(veh), 1e-3f) << "the limit applies to the force, then the step";
  EXPECT_NEAR(v[1], 0.0f, 1e-4f);
  EXPECT_EQ(VEH_HoverState(veh)->turnAmount, 0.0f) << "no view to turn to";
  // Without a driver's view the direction falls back to the body's forward axis, +x here.
  EXPECT_NEAR(VEH_HoverState(veh)->viewForward[0], 1.0f, 1e-5f);
  // The hover power is off: the no-hover friction is given to the body.
  set(CRAFT_DEF_NO_HOVER_FRICTION, 0.3f);
  // Friction is handed over inside the force call, so a second call is needed after the definition
  // changes.
  VEH_HoverApplyForces(veh, in, DT);
  EXPECT_NEAR(Phys_ObjGetFriction(S, veh->physVehicle->body), 0.3f, 1e-6f);
}

TEST_F(CraftForceTest, HoverPowerMovesToItsTargetAtTheScriptRate) {
  Vehicle* veh = make("phys_hover");
  // A time of zero takes the new power at once.
  VEH_HoverSetPower(veh, 2.0f, 0.0f);
  EXPECT_FLOAT_EQ(VEH_HoverState(veh)->power, 2.0f);
  // With a time, the power stays where it is and a rate without sign is stored: |0 - 2| / 4 = 0.5.
  VEH_HoverSetPower(veh, 0.0f, 4.0f);
  EXPECT_FLOAT_EQ(VEH_HoverState(veh)->power, 2.0f);
  EXPECT_FLOAT_EQ(VEH_HoverState(veh)->powerRate, 0.5f);
}

TEST_F(CraftForceTest, JetbikeOffTheGroundUsesTheOffGroundWeights) {
  Vehicle* veh = make("phys_jet");
  ASSERT_NE(veh->physVehicle, nullptr);
  VEH_JetbikeState(veh)->driveScale = 1.0f;
  set(CRAFT_DEF_FORWARD_FORCE, 6000.0f);
  set(CRAFT_DEF_DRIVE_LIMIT, 1e9f);
  set(CRAFT_DEF_TOP_SPEED, 1000.0f);
  set(CRAFT_DEF_OFF_DRIVE_WEIGHT, 0.25f);
  set(CRAFT_DEF_CONTACT_SCALE, 1.0f);
  setVelocity(veh, 0, 0, 0);
  JetbikeControls in{};
  in.throttle = 1.0f;
  VEH_JetbikeApplyForces(veh, in, DT);
  float v[3];
  velocity(veh, v);
  // 6000 * 0.25 = 1500 of drive, or 25 over the mass after one step.
  EXPECT_NEAR(v[0], 6000.0f * 0.25f * DT / mass(veh), 1e-3f);
  EXPECT_NEAR(VEH_JetbikeState(veh)->driveRatio, 0.25f, 1e-6f);
  // The drag too: at speed 500 the off-ground factor of the drag applies.
  setVelocity(veh, 500, 0, 0);
  VEH_JetbikeApplyForces(veh, JetbikeControls{}, DT);
  velocity(veh, v);
  // The drag constant at which drag equals the forward force at top speed: 6000 / 1000^2 = 0.006.
  const float kd = 6000.0f / (1000.0f * 1000.0f);
  // Three quarters of the drag take the off-ground weight and one quarter does not: 250000 *
  // (0.001125 + 0.0015) = 656.25.
  const float drag = 500.0f * 500.0f * (0.75f * kd * 0.25f + 0.25f * kd);
  EXPECT_NEAR(v[0], 500.0f - drag * DT / mass(veh), 1e-3f);
  // Longer than its limit, the drive is cut to it.
  set(CRAFT_DEF_DRIVE_LIMIT, 100.0f);
  setVelocity(veh, 0, 0, 0);
  VEH_JetbikeApplyForces(veh, in, DT);
  velocity(veh, v);
  // The limit cuts the drive after its weighting: 1500 becomes 100. Cutting 6000 first and
  // weighting afterwards would leave 25.
  EXPECT_NEAR(v[0], 100.0f * DT / mass(veh), 1e-4f);
}

TEST_F(CraftForceTest, JetbikeNoseAlignmentVanishesAtRest) {
  Vehicle* veh = make("phys_jet");
  ASSERT_NE(veh->physVehicle, nullptr);
  set(CRAFT_DEF_TOP_SPEED, 1000.0f);
  set(CRAFT_DEF_ALIGN_OFF, 5000.0f);
  // At rest there is no direction of travel to align with, so the spin must stay at zero.
  setVelocity(veh, 0, 0, 0);
  VEH_JetbikeApplyForces(veh, JetbikeControls{}, DT);
  float w[3];
  angular(veh, w);
  for (float x : w) EXPECT_FLOAT_EQ(x, 0.0f);
  // Sliding sideways, the nose swings into the travel (toward +y: yaw left).
  setVelocity(veh, 0, 300, 0);
  VEH_JetbikeApplyForces(veh, JetbikeControls{}, DT);
  angular(veh, w);
  EXPECT_GT(w[2], 0.0f);
}

TEST_F(CraftForceTest, ASteeringPointOnTheCentreOrNoTopSpeedGivesNoForceRatherThanInfinity) {
  Vehicle* veh = make("phys_jet");
  ASSERT_NE(veh->physVehicle, nullptr);
  set(CRAFT_DEF_STEER_FORCE, 5000.0f);
  set(CRAFT_DEF_PITCH_FORCE, 5000.0f);
  set(CRAFT_DEF_STEER_X, 0.0f);
  set(CRAFT_DEF_TOP_SPEED, 0.0f);
  set(CRAFT_DEF_ALIGN_OFF, 100.0f);
  // The body has to be moving so that drag and alignment have a speed to work with while the top
  // speed is zero.
  setVelocity(veh, 50, 20, 0);
  JetbikeControls in{};
  in.steer = 1.0f;
  in.pitch = 1.0f;
  VEH_JetbikeApplyForces(veh, in, DT);
  float v[3], w[3];
  velocity(veh, v);
  angular(veh, w);
  for (int i = 0; i < 3; ++i) {
    // isfinite rejects NaN, the result of 0 / 0, as well as infinity.
    EXPECT_TRUE(std::isfinite(v[i])) << i;
    EXPECT_TRUE(std::isfinite(w[i])) << i;
  }
}

TEST_F(CraftForceTest, StaleControlsAreZeroedByTheStep) {
  Vehicle* veh = make("phys_jet");
  ASSERT_NE(veh->physVehicle, nullptr);
  VEH_JetbikeState(veh)->driveScale = 1.0f;
  set(CRAFT_DEF_FORWARD_FORCE, 6000.0f);
  set(CRAFT_DEF_DRIVE_LIMIT, 1e9f);
  set(CRAFT_DEF_TOP_SPEED, 1e9f);
  set(CRAFT_DEF_OFF_DRIVE_WEIGHT, 1.0f);
  setVelocity(veh, 0, 0, 0);
  JetbikeState* s = VEH_JetbikeState(veh);
  s->controls.throttle = 1.0f;
  // The step takes its input from the stored state, and a stamp 50 ms behind the game time makes
  // it drop that input.
  s->controls.time = G_GetTime() - 50;
  VEH_JetbikeStep(veh, DT);
  float v[3];
  velocity(veh, v);
  EXPECT_FLOAT_EQ(s->controls.throttle, 0.0f);
  EXPECT_NEAR(v[0], 0.0f, 1e-5f);
  // The stale step zeroed the throttle, so it has to be set again along with a current stamp.
  s->controls.throttle = 1.0f;
  s->controls.time = G_GetTime();
  VEH_JetbikeStep(veh, DT);
  velocity(veh, v);
  EXPECT_GT(v[0], 0.0f) << "this frame's controls drive";
}

}  // namespace
