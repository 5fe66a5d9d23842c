// Physics vehicles over the server's physics world: the wheel layout checks
// of the set-up, a car dropped on a floor settling level on its four
// wheels, the take-off and landing notifies, and the level save of a
// record with the refusals of a section that does not fit the restored
// level.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/memory/memfile.h"
#include "physics/engine/phys_collision.h"
#include "physics/library/qv_polytope_builders.h"
#include "game/g_level.h"
#include "game/g_spawn.h"
#include "support/expect_error.h"
#include "vehicle/veh_contact.h"
#include "vehicle/veh_path.h"
#include "vehicle/veh_phys_drive.h"
#include "veh_test_env.h"

namespace {

constexpr PhysWorldId S = PHYS_ID_SERVER;
constexpr float STEP = 1.0f / 60.0f;
constexpr float IDENTITY[4] = {0, 0, 0, 1};
constexpr float ZERO[3] = {0, 0, 0};

struct NotifySeen {
  std::string name;
  int32_t entnum;
};
std::vector<NotifySeen>& seen() {
  static std::vector<NotifySeen> s;
  return s;
}

class PhysVehicleTest : public VehicleTest {
 protected:
  void SetUp() override {
    VehicleTest::SetUp();
    seen().clear();
    G_SetNotifyObserver([](const GameEntity* ent, ScrString name, uint32_t) {
      seen().push_back({ScrString_GetText(name), ent->number});
    });
    // The car's body: a box above its wheels (tags at height 0, radius 10).
    qvPolytopeData_Init(&hull_);
    qvPolytopeData_SetBox(&hull_, {qvVec_Set(0, 0, 0, 1), qvVec_Set(0, 0, 12)}, qvVec_Set(45, 25, 6));
    piece_ = &hull_;
    collmap_ = PhysCollmap{};
    collmap_.name = "car4_phys";
    collmap_.geomCount = 1;
    collmap_.geoms = &piece_;
    auto* m = static_cast<XModel*>(DB_FindAssetHeader(ASSET_TYPE_XMODEL, "car4_phys", false).data);
    m->physCollmap = &collmap_;
    model_ = G_ModelIndex("car4_phys");
    // A floor whose top is at height 0.
    floor_ = Phys_ObjCreate(S, FLOOR_CENTRE, IDENTITY, ZERO, nullptr);
    const PhysBounds b = {{0, 0, 0}, {4096, 4096, 16}};
    Phys_ObjAddBox(S, floor_, &b, false);
    Phys_ObjSetFriction(S, floor_, 1.0f);
    def_ = *VEH_GetVehicleDef(VEH_GetDefIndex("phys_boat"));
    // A flat speed graph of 2 mph.
    graph_ = GraphFloat{};
    graph_.knotCount = 2;
    graph_.knots[0][0] = 0.0f;
    graph_.knots[0][1] = 2.0f;
    graph_.knots[1][0] = 1.0f;
    graph_.knots[1][1] = 2.0f;
    graph_.scale = 1.0f;
  }
  void TearDown() override {
    G_SetNotifyObserver(nullptr);
    // The bodies share the box's arrays: they go first.
    for (PhysObjHandle h : bodies_) Phys_ObjDestroy(S, h);
    PhysVeh_InitPool();
    qvPolytopeData_Clear(&hull_);
    VehicleTest::TearDown();
  }

  void setDef(size_t offset, float value) { std::memcpy(reinterpret_cast<uint8_t*>(&def_) + offset, &value, 4); }
  void setDriveType(uint32_t type) { def_.phys.driveType = type; }

  // A physics vehicle of the fixture's definition for an entity of its own.
  PhysVehicle* make(float z, const std::vector<VehTestTag>& wheels = {VEH_TEST_WHEELS.begin(), VEH_TEST_WHEELS.begin() + 4},
                    bool* valid = nullptr) {
    GameEntity* ent = G_Spawn();
    const float origin[3] = {0, 0, z};
    PhysVehicle* pv = PhysVeh_Create(origin, ZERO, model_, ent->number, &def_.phys, &graph_);
    if (!pv) return nullptr;
    bodies_.push_back(pv->body);
    for (size_t w = 0; w < wheels.size(); ++w) PhysVeh_SetWheel(pv, static_cast<int32_t>(w), wheels[w].pos);
    const bool ok = PhysVeh_Setup(pv);
    if (valid) *valid = ok;
    return pv;
  }
  void frames(PhysVehicle* pv, int32_t n) {
    uint32_t surfaces[6];
    for (int32_t f = 0; f < n; ++f)
      for (int32_t i = 0; i < 3; ++i) {
        PhysVeh_Update(pv, STEP, surfaces, suspension_);
        Phys_RunFrame(S, STEP);
      }
  }
  // Nodes every 100 units along +x at 15 mph.
  static void straightNodes() {
    for (int32_t i = 0; i < 6; ++i) {
      SpawnVars vars{};
      auto add = [&](const std::string& k, const std::string& v) {
        SpawnVar& var = vars.vars[vars.count++];
        var.key = ScrString_InternLowercase(k.c_str(), 0);
        var.value = vars.text + vars.textUsed;
        std::memcpy(vars.text + vars.textUsed, v.c_str(), v.size() + 1);
        vars.textUsed += int32_t(v.size() + 1);
      };
      add("classname", "info_vehicle_node");
      add("targetname", "s" + std::to_string(i));
      if (i < 5) add("target", "s" + std::to_string(i + 1));
      add("origin", std::to_string(100 * i + 200) + " 0 0");
      add("speed", "15");
      add("lookahead", "1");
      VehicleNode_SpawnFromVars(&vars);
      G_ClearSpawnVars(&vars);
    }
    VehicleNode_LinkAll();
  }
  int32_t count(const char* name) const {
    int32_t n = 0;
    for (const NotifySeen& s : seen()) n += s.name == name ? 1 : 0;
    return n;
  }

  // A section as the level save writes it, and a load of (a copy of) it.
  std::vector<uint8_t> save(const PhysVehicle* pv) {
    std::vector<uint8_t> buffer(PHYSVEH_RECORD_SIZE * 2 + 4096);
    MemFile f;
    MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
    PhysVeh_Save(pv, &f);
    MemFile_StartSegment(&f, -1);
    buffer.resize(f.size);
    return buffer;
  }
  // The section's plain bytes (the record, then the body's save number),
  // for patching, and their memory file as the save writes it.
  // The record as the save holds it: its bytes, with zeros for the
  // definition's block and graph (addresses a load takes anew), then the
  // body's save number.
  static std::vector<uint8_t> plain(const PhysVehicle* pv) {
    std::vector<uint8_t> b(PHYSVEH_RECORD_SIZE + 4);
    PhysVehicle record;
    std::memcpy(static_cast<void*>(&record), pv, PHYSVEH_RECORD_SIZE);
    record.block = nullptr;
    record.speedGraph = nullptr;
    std::memcpy(b.data(), &record, PHYSVEH_RECORD_SIZE);
    const uint32_t number = Phys_ObjGetSaveNumber(S, pv->body);
    std::memcpy(b.data() + PHYSVEH_RECORD_SIZE, &number, 4);
    return b;
  }
  static std::vector<uint8_t> encode(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> buffer(raw.size() * 2 + 4096);
    MemFile f;
    MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
    MemFile_WriteData(&f, static_cast<int32_t>(raw.size()), raw.data());
    MemFile_StartSegment(&f, -1);
    buffer.resize(f.size);
    return buffer;
  }
  PhysVehicle* load(std::vector<uint8_t> bytes) {
    MemFile f;
    MemFile_InitForReading(&f, bytes.size(), bytes.data(), false);
    try {
      PhysVehicle* pv = PhysVeh_Load(&f, &def_.phys, &graph_);
      MemFile_MoveToSegment(&f, -1);
      return pv;
    } catch (...) {
      // The error path ends the stream the load had open.
      MemFile_Reset();
      throw;
    }
  }

  static constexpr float FLOOR_CENTRE[3] = {0, 0, -16};
  qvPolytopeData hull_;
  qvPolytopeData* piece_ = nullptr;
  std::vector<PhysObjHandle> bodies_;
  PhysCollmap collmap_;
  int32_t model_ = 0;
  PhysObjHandle floor_ = 0;
  VehicleDef def_;
  GraphFloat graph_;
  float suspension_[6] = {};
};

TEST_F(PhysVehicleTest, TheDrivenAxleMustStandAUnitFromTheOther) {
  struct Case {
    uint32_t driveType;
    float frontX, backX;
    bool valid;
    float wheelbase;
  };
  const Case cases[] = {
      {1, 0.5f, 0.0f, false, 0.5f},  // rear drive, front wheels half a unit ahead
      {1, 1.0f, 0.0f, true, 1.0f},
      {1, 40.0f, -40.0f, true, 80.0f},
      {0, 1.0f, 0.0f, true, -1.0f},  // front drive: back minus front
      {0, 0.5f, 0.0f, false, -0.5f},
      {2, 2.0f, 0.0f, true, -1.0f},  // all wheels: half of back minus front
      {2, 1.0f, 0.0f, false, -0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("drive " + std::to_string(c.driveType) + " front " + std::to_string(c.frontX));
    setDriveType(c.driveType);
    std::vector<VehTestTag> wheels(VEH_TEST_WHEELS.begin(), VEH_TEST_WHEELS.begin() + 4);
    wheels[0].pos[0] = wheels[1].pos[0] = c.frontX;
    wheels[2].pos[0] = wheels[3].pos[0] = c.backX;
    bool valid = false;
    PhysVehicle* pv = make(40.0f, wheels, &valid);
    ASSERT_NE(pv, nullptr);
    EXPECT_EQ(valid, c.valid);
    EXPECT_FLOAT_EQ(PhysVeh_GetWheelbase(pv), c.wheelbase);
    EXPECT_FLOAT_EQ(PhysVeh_GetHalfTrack(pv), 20.0f);
    EXPECT_EQ(pv->sim.wheelCount, 4);
    PhysVeh_Destroy(pv);
  }
  EXPECT_EQ(PhysVeh_CountInUse(), 0);
}

TEST_F(PhysVehicleTest, ACarDroppedOnTheFloorComesToRestLevelOnItsWheels) {
  PhysVehicle* pv = make(30.0f);
  ASSERT_NE(pv, nullptr);
  EXPECT_FLOAT_EQ(PhysVeh_GetMass(pv), 100.0f) << "the preset's mass";
  frames(pv, 60);
  float origin[3], angles[3], v[3];
  PhysVeh_GetState(pv, origin, angles, v, false);
  EXPECT_EQ(PhysVeh_GetWheelsTouching(pv), 4);
  EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 0.0f, 1.0f) << "at rest";
  const float pitch = std::remainder(angles[0], 360.0f), roll = std::remainder(angles[2], 360.0f);
  EXPECT_NEAR(pitch, 0.0f, 1.0f);
  EXPECT_NEAR(roll, 0.0f, 1.0f);
  EXPECT_GT(origin[2], -6.0f) << "the body's box clear of the floor";
  EXPECT_LT(origin[2], 10.0f) << "carried on its springs";
  for (int32_t w = 0; w < 4; ++w) {
    EXPECT_TRUE(pv->sim.wheels[w].contact) << w;
    EXPECT_GT(suspension_[w], 0.0f) << w;
    EXPECT_LT(suspension_[w], 1.0f) << w;
    EXPECT_TRUE(PhysVeh_IsWheelCompressed(pv, w));
  }
  EXPECT_FALSE(PhysVeh_FrontWheelsAirborne(pv));
  // The loaded springs rest where the floor meets the wheels' centres
  // (length 0), not at their rest length (m g / k / n = 5 here): the
  // suspension values read two thirds of the way from the ray's end (20)
  // to the wheel's top (-10).
  for (int32_t w = 0; w < 4; ++w) {
    EXPECT_NEAR(pv->sim.wheels[w].suspensionLength, 0.0f, 0.5f) << w;
    EXPECT_NEAR(suspension_[w], 2.0f / 3.0f, 0.02f) << w;
  }
  EXPECT_EQ(count("veh_landed"), 1) << "it came down once";
  EXPECT_EQ(count("veh_leftground"), 0);
  // The axle centres follow the body.
  float front[3];
  PhysVeh_GetFrontAxleWorld(pv, front);
  EXPECT_NEAR(front[0], origin[0] + 40.0f, 0.5f);
}

TEST_F(PhysVehicleTest, LeavingTheGroundAndLandingNotifyOnceEach) {
  PhysVehicle* pv = make(0.0f);
  ASSERT_NE(pv, nullptr);
  frames(pv, 20);
  seen().clear();
  // Thrown up and forward, as off a ramp.
  const float up[3] = {0, 0, 120}, angles[3] = {0, 0, 0}, velocity[3] = {200, 0, 100}, rates[3] = {0, 0, 0};
  PhysVeh_Teleport(pv, up, angles, velocity, rates);
  frames(pv, 2);
  EXPECT_EQ(PhysVeh_GetWheelsTouching(pv), 0);
  EXPECT_EQ(count("veh_leftground"), 1);
  EXPECT_EQ(count("veh_landed"), 0);
  frames(pv, 60);
  EXPECT_GT(PhysVeh_GetWheelsTouching(pv), 0);
  EXPECT_EQ(count("veh_leftground"), 1);
  EXPECT_EQ(count("veh_landed"), 1);
  for (const NotifySeen& s : seen()) EXPECT_EQ(s.entnum, pv->entnum);
}

TEST_F(PhysVehicleTest, AFrozenVehicleSavesAndLoadsFrozen) {
  PhysVehicle* pv = make(0.0f);
  ASSERT_NE(pv, nullptr);
  frames(pv, 10);
  PhysVeh_Freeze(pv);
  PhysVeh_SetMaxSpeed(pv, 700.0f);
  const std::vector<uint8_t> bytes = save(pv);
  EXPECT_EQ(bytes, encode(plain(pv))) << "the record's bytes, then the body's save number";
  const PhysObjHandle body = pv->body;
  const int32_t entnum = pv->entnum;
  // The level restore: the pool starts again over the same world, the
  // body woken meanwhile.
  PhysVeh_InitPool();
  Phys_ObjSetAwake(S, body, true);
  ASSERT_TRUE(PhysVeh_IsAwake(pv));
  PhysVehicle* back = load(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->body, body);
  EXPECT_EQ(back->entnum, entnum);
  EXPECT_TRUE(back->flags & PHYSVEH_FLAG_FROZEN);
  EXPECT_FALSE(PhysVeh_IsAwake(back)) << "frozen again";
  EXPECT_FLOAT_EQ(PhysVeh_GetMaxSpeed(back), 700.0f);
  EXPECT_EQ(back->sim.wheelCount, 4) << "the simulation rebuilt";
  EXPECT_EQ(back->block, &def_.phys);
  EXPECT_EQ(PhysVeh_CountInUse(), 1);
  // And it steps.
  PhysVeh_SetAwake(back, true);
  frames(back, 5);
  EXPECT_EQ(PhysVeh_GetWheelsTouching(back), 4);
}

TEST_F(PhysVehicleTest, ASectionThatDoesNotFitTheRestoredLevelFailsTheLoad) {
  PhysVehicle* pv = make(0.0f);
  ASSERT_NE(pv, nullptr);
  const std::vector<uint8_t> good = plain(pv);
  const size_t modelAt = offsetof(PhysVehicle, modelIndex);
  const size_t numberAt = PHYSVEH_RECORD_SIZE;
  auto patched = [&](size_t at, uint32_t value, size_t width) {
    std::vector<uint8_t> b = good;
    std::memcpy(b.data() + at, &value, width);
    return encode(b);
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool fillPool;
    const char* message;  // part of the fatal text
  };
  std::vector<Case> cases;
  cases.push_back({"a body another record owns", encode(good), false, "already belongs"});
  cases.push_back({"a body number naming no body", patched(numberAt, 3999, 4), false, "names no physics body"});
  cases.push_back({"model index 0", patched(modelAt, 0, 2), false, "model index 0"});
  cases.push_back({"a model index past the table", patched(modelAt, 1000, 2), false, "model index 1000"});
  cases.push_back({"an empty pool", encode(good), true, "no free physics-vehicle record"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PhysVehicle*> extra;
    if (c.fillPool || std::string(c.what) != "a body another record owns") {
      // Only the owning case keeps the saved record alive.
      PhysVeh_InitPool();
    }
    if (c.fillPool) {
      while (PhysVeh_CountInUse() < PHYSVEH_POOL_SIZE) {
        PhysVehicle* e = make(500.0f);
        ASSERT_NE(e, nullptr);
        extra.push_back(e);
      }
    }
    const int32_t before = PhysVeh_CountInUse();
    const std::string text = ExpectFatalError([&] { load(c.bytes); });
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_EQ(PhysVeh_CountInUse(), before) << "no record taken";
    for (PhysVehicle* e : extra) PhysVeh_Destroy(e);
  }
  // A cut section ends in the memory file's error, the pool untouched.
  PhysVeh_InitPool();
  std::vector<uint8_t> cut(good.begin(), good.begin() + 100);
  EXPECT_EQ(ExpectComError([&] { load(encode(cut)); }), ERR_DROP);
  EXPECT_EQ(PhysVeh_CountInUse(), 0);
}

TEST_F(PhysVehicleTest, AModelWithoutACollisionMapLeavesNothingBehind) {
  GameEntity* ent = G_Spawn();
  std::string text;
  EXPECT_EQ(ExpectComError([&] { PhysVeh_Create(ZERO, ZERO, G_ModelIndex("car4"), ent->number, &def_.phys, nullptr); },
                           &text),
            ERR_DROP);
  EXPECT_EQ(text, "Vehicle xmodel 'car4' is lacking a phys collmap");
  EXPECT_EQ(PhysVeh_CountInUse(), 0);
}

TEST_F(PhysVehicleTest, TheDriveInputBecomesTheSimulationsControls) {
  setDef(PHYSVEH_DEF_SPEED_KP, 2.0f);
  setDef(PHYSVEH_DEF_SPEED_KI, 0.5f);
  setDef(PHYSVEH_DEF_STEERING, 0.5f);
  struct Case {
    const char* what;
    float speed;  // forward, before the input
    float integral;
    PhysVehDriveInput in;
    float throttle, brake, target, integralAfter, engineForce;
  };
  auto input = [](float target, float reverse, float throttle, float brake) {
    PhysVehDriveInput in{};
    in.targetSpeed = target;
    in.reverseSpeed = reverse;
    in.throttle = throttle;
    in.brake = brake;
    return in;
  };
  // Max speed 1000, mass 100, graph 2 mph: engine force 2 x 17.6 x 100.
  const Case cases[] = {
      {"at the target speed: the integral alone", 100, 3, input(100, 0, 0, 0), 1.5f, 0, 100, 3, 3520},
      {"below it", 0, 0, input(100, 0, 0, 0.25f), 100 * 2.0f / 1000 + 5 * 0.5f, 0.25f, 100, 5, 3520},
      {"a throttle bypasses the controller", 0, 3, input(100, 0, 0.5f, 0), 0.5f, 0, 100, 3, 3520},
      {"reverse", 50, 0, input(0, 100, 0, 0), 0, 150 * 2.0f / 1000, -100, 0, 3520},
      {"no input", 0, 7, input(0, 0, 0, 0), 0, 0, 0, 7, 3520},
      {"above the speed limit", 1200, 0, input(0, 0, 0, 0), 0, 0, 0, 0, 0},
  };
  PhysVehicle* pv = make(200.0f);
  ASSERT_NE(pv, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const float v[3] = {c.speed, 0, 0};
    PhysVeh_SetVelocity(pv, v);
    pv->speedIntegral = c.integral;
    pv->sim.engineForce = -1.0f;
    PhysVeh_SetDriveInput(pv, &c.in);
    EXPECT_NEAR(pv->sim.throttle, c.throttle, 1e-4f);
    EXPECT_NEAR(pv->sim.brake, c.brake, 1e-4f);
    EXPECT_FLOAT_EQ(pv->targetSpeed, c.target);
    EXPECT_FLOAT_EQ(pv->speedIntegral, c.integralAfter);
    EXPECT_NEAR(pv->sim.engineForce, c.engineForce, 0.5f);
  }
  struct Steer {
    float degrees, control;
  };
  const Steer steers[] = {{0.004f, 0.0f}, {-0.005f, 0.0f}, {10.0f, 10.0f * 3.14159265f / 180.0f / 0.5f}, {-10.0f, -0.34906584f}};
  for (const Steer& st : steers) {
    PhysVehDriveInput in{};
    in.steering = st.degrees;
    PhysVeh_SetDriveInput(pv, &in);
    EXPECT_NEAR(pv->sim.steer, st.control, 1e-5f) << st.degrees;
    EXPECT_EQ(pv->steerInput, st.degrees);
  }
  PhysVehDriveInput boost{};
  boost.boost = 3.0f;
  PhysVeh_SetDriveInput(pv, &boost);
  EXPECT_EQ(pv->sim.boost, 1);
  EXPECT_FLOAT_EQ(pv->sim.boostForce, 300.0f);
}

TEST_F(PhysVehicleTest, TheForwardSpeedAndTheVelocityHistory) {
  PhysVehicle* pv = make(200.0f);
  ASSERT_NE(pv, nullptr);
  const float origin[3] = {0, 0, 200}, angles[3] = {0, 90, 0}, v[3] = {5, 10, 0}, rates[3] = {0, 0, 0};
  PhysVeh_Teleport(pv, origin, angles, v, rates);
  float local[3];
  PhysVeh_GetLocalVelocity(pv, local);
  EXPECT_NEAR(local[0], 10.0f, 1e-3f) << "facing +y";
  PhysVeh_SetForwardSpeed(pv, 50.0f);
  float after[3];
  PhysVeh_GetLinearVelocity(pv, after);
  EXPECT_NEAR(after[0], 5.0f, 1e-3f);
  EXPECT_NEAR(after[1], 50.0f, 1e-3f);
  PhysVeh_UpdateAcceleration(pv, 20.0f);
  EXPECT_NEAR(pv->acceleration[1], 40.0f * 20.0f, 0.01f);
  EXPECT_NEAR(pv->localAcceleration[0], 40.0f * 20.0f, 0.01f);
  PhysVeh_GetLocalVelocity(pv, local);
  EXPECT_NEAR(local[0], 50.0f, 1e-3f);
  // Ground drift is no speed of the vehicle's own.
  const float drift[2] = {0, 50};
  PhysVeh_SetGroundDrift(pv, drift);
  PhysVeh_UpdateAcceleration(pv, 20.0f);
  PhysVeh_GetLocalVelocity(pv, local);
  EXPECT_NEAR(local[0], 0.0f, 1e-3f);
  // The speed cap clamps what the state reports and the body keeps.
  const float fast[3] = {0, 8000, 0};
  PhysVeh_SetVelocity(pv, fast);
  float o[3], a[3], out[3];
  PhysVeh_GetState(pv, o, a, out, true);
  EXPECT_NEAR(out[1], 4999.0f, 0.01f);
  PhysVeh_GetLinearVelocity(pv, after);
  EXPECT_NEAR(after[1], 4999.0f, 0.01f);
}

// The drive control of a spawned physics vehicle (the boat's definition
// with a steering block of 30 degrees).
class PhysVehicleDriveTest : public PhysVehicleTest {
 protected:
  void SetUp() override {
    PhysVehicleTest::SetUp();
    ent_ = spawn("phys_boat", "car4_phys");
    veh_ = ent_->vehicle;
    def_ = VEH_GetVehicleDef(veh_->defIndex);
    VEH_DefWrite<float>(def_, VEH_DEF_MAX_STEER, 30.0f);
    VEH_DefWrite<float>(def_, VEH_DEF_STEER_SPEED, 0.0f);
    VEH_DefWrite<float>(def_, VEH_DEF_STEER_RETURN_SPEED, 0.0f);
    VehicleNode_ResetCount();
  }
  void TearDown() override {
    VehicleNode_FreeAll();
    PhysVehicleTest::TearDown();
  }
  GameEntity* ent_ = nullptr;
  Vehicle* veh_ = nullptr;
  VehicleDef* def_ = nullptr;
};

TEST_F(PhysVehicleDriveTest, APathDrivesAtThrottleTimesThePathSpeedEitherWay) {
  straightNodes();
  VehiclePathPos* pos = VEH_GetPathPos(veh_);
  VehPathPos_Reset(pos);
  ASSERT_TRUE(VehPathPos_InitAtNode(pos, 0));
  veh_->throttle = 1.0f;
  veh_->pathSpeed = 264.0f;
  veh_->brake = 0.25f;
  VEH_PhysThinkPath(veh_);
  EXPECT_FLOAT_EQ(veh_->driveInput.targetSpeed, 264.0f);
  EXPECT_FLOAT_EQ(veh_->driveInput.brake, 0.25f);
  EXPECT_FLOAT_EQ(veh_->driveInput.reverseSpeed, 0.0f);
  EXPECT_FLOAT_EQ(veh_->physVehicle->targetSpeed, 264.0f) << "handed to the physics vehicle";
  veh_->transmission = 1;
  VEH_PhysThinkPath(veh_);
  EXPECT_FLOAT_EQ(veh_->driveInput.targetSpeed, 0.0f);
  EXPECT_FLOAT_EQ(veh_->driveInput.reverseSpeed, 264.0f);
  EXPECT_FLOAT_EQ(veh_->driveInput.brake, 1.0f);
  // At the path's end the vehicle idles.
  VehPathPos_Reset(pos);
  veh_->brake = 0.5f;
  VEH_PhysThinkPath(veh_);
  EXPECT_FLOAT_EQ(veh_->driveInput.targetSpeed, 0.0f);
  EXPECT_FLOAT_EQ(veh_->driveInput.reverseSpeed, 0.0f);
  EXPECT_FLOAT_EQ(veh_->driveInput.brake, 0.5f);
}

TEST_F(PhysVehicleDriveTest, SteeringTowardAPoint) {
  struct Case {
    const char* what;
    float x, y;  // the point; the car faces +x, its front axle at x 40
    float steering;
  };
  const Case cases[] = {
      {"ahead", 400, 0, 0},
      {"beside the body", 0, 10, 0},
      {"to the left", 40, 400, 30},  // 90 degrees, clamped to the maximum
      {"slightly right", 400, -40, -6.3401917f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const float point[3] = {c.x, c.y, 0};
    VEH_PhysSteerToPoint(veh_, point, 0.0f, 100.0f, 0.0f, 0.0f);
    EXPECT_NEAR(veh_->driveInput.steering, c.steering, 1e-3f);
    EXPECT_FLOAT_EQ(veh_->driveInput.targetSpeed, 100.0f);
  }
}

TEST_F(PhysVehicleDriveTest, StickSteeringDirectAndRateLimited) {
  VEH_PhysSteerFromStick(veh_, 0.5f);
  EXPECT_FLOAT_EQ(veh_->driveInput.steering, 7.5f) << "steer speed 0: a quarter of the maximum at once";
  VEH_PhysSteerFromStick(veh_, -1.0f);
  EXPECT_FLOAT_EQ(veh_->driveInput.steering, -30.0f);
  // With rates: full left to full right rests at 0 for one frame.
  VEH_DefWrite<float>(def_, VEH_DEF_STEER_SPEED, 600.0f);
  VEH_DefWrite<float>(def_, VEH_DEF_STEER_RETURN_SPEED, 600.0f);
  VEH_PhysSteerFromStick(veh_, 1.0f);
  EXPECT_FLOAT_EQ(veh_->driveInput.steering, 0.0f) << "60 of the way would cross the middle";
  VEH_PhysSteerFromStick(veh_, 1.0f);
  EXPECT_FLOAT_EQ(veh_->driveInput.steering, 30.0f);
  VEH_PhysSteerFromStick(veh_, 0.0f);
  EXPECT_FLOAT_EQ(veh_->driveInput.steering, 0.0f) << "back to the middle at the return speed";
  // Idle: the entity's steering bits hold the wheels over.
  ent_->flags |= VEH_ENT_FLAG_STEER_RIGHT;
  VEH_PhysThinkIdle(veh_);
  EXPECT_FLOAT_EQ(veh_->driveInput.steering, -30.0f);
  ent_->flags |= VEH_ENT_FLAG_STEER_LEFT;
  VEH_PhysThinkIdle(veh_);
  EXPECT_FLOAT_EQ(veh_->driveInput.steering, 30.0f);
}


// The player drive of a physics car from its driver's last user command:
// the car faces yaw 0; the driver's view yaw is set per case.
class PhysVehiclePlayerDriveTest : public PhysVehicleTest {
 protected:
  void SetUp() override {
    PhysVehicleTest::SetUp();
    client_ = GameClient{};
    player_ = G_InitEntity(0);
    player_->client = &client_;
    player_->health = 100;
    ent_ = spawn("phys_car", "car4_phys");
    ent_->ownerNum = player_->number;
    veh_ = ent_->vehicle;
    veh_->moveMode = VEH_MODE_PLAYER;
    def_ = VEH_GetVehicleDef(veh_->defIndex);
    savedDef_ = *def_;
    VEH_DefWrite<float>(def_, VEH_DEF_MAX_STEER, 30.0f);
    VEH_DefWrite<float>(def_, VEH_DEF_STEER_SPEED, 0.0f);
    VEH_DefWrite<float>(def_, VEH_DEF_STEER_RETURN_SPEED, 0.0f);
    VEH_DefWrite<float>(def_, VEH_DEF_VIEW_STEER_MAX_DIFF, 45.0f);
    VEH_DefWrite<float>(def_, VEH_DEF_VIEW_THROTTLE_ACCEL, 50.0f);
    PhysVeh_SetMaxSpeed(veh_->physVehicle, 500.0f);
    level_ = G_GetLevel();
    savedTime_ = level_->time;
    savedPrevious_ = level_->previousTime;
  }
  void TearDown() override {
    level_->time = savedTime_;
    level_->previousTime = savedPrevious_;
    *def_ = savedDef_;
    ent_->ownerNum = ENTITYNUM_NONE;
    player_->client = nullptr;
    PhysVehicleTest::TearDown();
  }
  void command(int8_t forward, int8_t right, uint32_t buttons, float viewYaw) {
    client_.lastCmd.forwardMove = forward;
    client_.lastCmd.rightMove = right;
    client_.lastCmd.buttons = buttons;
    client_.ps.viewAngles[1] = viewYaw;
  }
  void viewRelative(bool on) { VEH_DefWrite<int32_t>(def_, VEH_DEF_VIEW_RELATIVE_STEERING, on ? 1 : 0); }

  GameClient client_{};
  GameEntity* player_ = nullptr;
  GameEntity* ent_ = nullptr;
  Vehicle* veh_ = nullptr;
  VehicleDef* def_ = nullptr;
  VehicleDef savedDef_{};
  LevelLocals* level_ = nullptr;
  int32_t savedTime_ = 0, savedPrevious_ = 0;
};

std::vector<std::string>& boostNotes() {
  static std::vector<std::string> notes;
  return notes;
}

TEST_F(PhysVehiclePlayerDriveTest, TheStickDrivesAndBrakesAndTheTriggerDriveTakesTheButtons) {
  struct Case {
    const char* what;
    int32_t type;
    int8_t forward;
    uint32_t buttons;
    float throttle, target, brake, reverse;
  };
  const float reverseTop = PhysVeh_GetMaxReverseSpeed(veh_->physVehicle);
  const Case cases[] = {
      {"full stick ahead", 1, 127, 0, 1.0f, 500.0f, 0.0f, 0.0f},
      {"full stick back brakes and backs", 1, -127, 0, 0.0f, 0.0f, 1.0f, reverseTop},
      {"stick at rest", 1, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f},
      {"trigger drive: attack", 3, 0, VEH_BUTTON_TRIGGER_DRIVE | VEH_BUTTON_ATTACK, 1.0f, 500.0f, 0.0f, 0.0f},
      {"trigger drive: brake", 3, 127, VEH_BUTTON_TRIGGER_DRIVE | VEH_BUTTON_BRAKE, 0.0f, 0.0f, 1.0f, reverseTop},
      {"a car ignores the trigger bit", 1, 127, VEH_BUTTON_TRIGGER_DRIVE, 1.0f, 500.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    def_->type = c.type;
    command(c.forward, 0, c.buttons, 0.0f);
    VEH_PhysThinkPlayer(veh_);
    EXPECT_FLOAT_EQ(veh_->throttle, c.throttle);
    EXPECT_FLOAT_EQ(veh_->driveInput.throttle, c.throttle);
    EXPECT_FLOAT_EQ(veh_->driveInput.targetSpeed, c.target);
    EXPECT_FLOAT_EQ(veh_->driveInput.brake, c.brake);
    EXPECT_FLOAT_EQ(veh_->driveInput.reverseSpeed, c.reverse);
    EXPECT_FLOAT_EQ(veh_->physVehicle->targetSpeed, c.target > 0.0f ? c.target : -c.reverse)
        << "handed to the physics vehicle";
  }
  // Other types steer from the stick (half right at steer speed 0: a
  // quarter of the maximum, to the right) and give the forward stick's
  // square as the seventh value.
  def_->type = 3;
  command(-64, 64, 0, 0.0f);
  VEH_PhysThinkPlayer(veh_);
  const float half = 64.0f / 127.0f;
  EXPECT_NEAR(veh_->driveInput.steering, -half * half * 30.0f, 1e-4f);
  EXPECT_NEAR(veh_->driveInput.stick, -half * half * 30.0f, 1e-4f);
  // No driver: no input, the car rolls out.
  ent_->ownerNum = ENTITYNUM_NONE;
  def_->type = 1;
  VEH_PhysThinkPlayer(veh_);
  EXPECT_FLOAT_EQ(veh_->driveInput.targetSpeed, 0.0f);
  EXPECT_FLOAT_EQ(veh_->driveInput.reverseSpeed, 0.0f);
}

TEST_F(PhysVehiclePlayerDriveTest, ViewRelativeThrottleBrakesWhenTheDriverWishesBehind) {
  viewRelative(true);
  struct Case {
    const char* what;
    float speed, viewYaw;
    float target, reverse, brake;
  };
  const Case cases[] = {
      {"moving on, looking ahead", 200, 0, 202.5f, 0, 0},
      {"moving on, looking back: brakes", 200, 180, 150, 0, 1},
      {"backing, looking ahead: brakes", -200, 0, 0, 150, 1},
      {"backing, looking back", -200, 180, 0, 202.5f, 0},
      {"standing, looking back", 0, 180, 0, 2.5f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    veh_->localVelocity[0] = c.speed;
    veh_->speed = std::fabs(c.speed);
    command(127, 0, 0, c.viewYaw);
    VEH_PhysThinkPlayer(veh_);
    EXPECT_NEAR(veh_->driveInput.targetSpeed, c.target, 1e-3f);
    EXPECT_NEAR(veh_->driveInput.reverseSpeed, c.reverse, 1e-3f);
    EXPECT_FLOAT_EQ(veh_->driveInput.brake, c.brake);
  }
  // The relative steering turns toward where the stick points in the view:
  // the view 30 degrees left of the heading steers left, an error under a
  // degree not at all.
  VEH_DefWrite<float>(def_, VEH_DEF_STEER_SPEED, 1.0f);
  veh_->localVelocity[0] = 200.0f;
  command(127, 0, 0, 30.0f);
  VEH_PhysThinkPlayer(veh_);
  EXPECT_NEAR(veh_->driveInput.steering, 1.0f, 1e-4f);
  command(127, 0, 0, -0.5f);
  VEH_PhysThinkPlayer(veh_);
  EXPECT_FLOAT_EQ(veh_->driveInput.steering, 0.0f);
}

TEST_F(PhysVehiclePlayerDriveTest, TheBoostNotifiesOnceWhenItStartsAndOnceWhenItRunsOut) {
  viewRelative(true);
  VEH_DefWrite<float>(def_, VEH_DEF_BOOST_DURATION, 1.0f);
  VEH_DefWrite<float>(def_, VEH_DEF_BOOST_COOLDOWN, 2.0f);
  VEH_DefWrite<float>(def_, VEH_DEF_BOOST_VALUE, 40.0f);
  veh_->boostReadyTime = 0;
  boostNotes().clear();
  G_SetNotifyObserver([](const GameEntity*, ScrString name, uint32_t) {
    const std::string text = ScrString_GetText(name);
    if (text.rfind("veh_boost", 0) == 0) boostNotes().push_back(text);
  });
  veh_->localVelocity[0] = 100.0f;
  veh_->speed = 100.0f;
  std::vector<float> boosts;
  // Boost held from 1 s on, for 3.5 s of frames.
  for (int32_t t = 1000; t <= 4500; t += 50) {
    level_->previousTime = t - 50;
    level_->time = t;
    command(127, 0, VEH_BUTTON_BOOST, 0.0f);
    VEH_PhysThinkPlayer(veh_);
    boosts.push_back(veh_->driveInput.boost);
    if (t == 1000) {
      EXPECT_EQ(boostNotes(), std::vector<std::string>{"veh_boost_activated"});
      EXPECT_NEAR(veh_->driveInput.targetSpeed, 102.5f + 110.0f, 1e-3f) << "the speed and 10 on top";
    }
    if (t == 1950) {
      EXPECT_EQ(boostNotes().size(), 1u) << "still boosting";
    }
    if (t == 2000) {
      EXPECT_EQ(boostNotes(), (std::vector<std::string>{"veh_boost_activated", "veh_boost_deactivated"}));
    }
  }
  // 1 s of boost from 1000 to 1950, then the cool-down until 4000, when it
  // starts again.
  EXPECT_FLOAT_EQ(boosts[0], 40.0f);
  EXPECT_FLOAT_EQ(boosts[19], 40.0f);
  EXPECT_FLOAT_EQ(boosts[20], 0.0f);
  EXPECT_FLOAT_EQ(boosts[59], 0.0f);
  EXPECT_FLOAT_EQ(boosts[60], 40.0f);
  EXPECT_EQ(boostNotes(),
            (std::vector<std::string>{"veh_boost_activated", "veh_boost_deactivated", "veh_boost_activated"}));
  EXPECT_EQ(veh_->boostReadyTime, 4000 + 3000);
}


// ---- impacts and impulses ----------------------------------------------------------------

// The fixture's preset with a bullet response, so impact pushes move the body.
class PhysVehicleImpactTest : public PhysVehicleTest {
 protected:
  void SetUp() override {
    PhysVehicleTest::SetUp();
    preset_ = *def_.phys.physPreset;
    preset_.bulletForceScale = 1.0f;
    def_.phys.physPreset = &preset_;
  }
  PhysPreset preset_{};
};

TEST_F(PhysVehicleImpactTest, ALaunchWithoutHorizontalTravelGoesAlongWorldX) {
  setDef(PHYSVEH_DEF_LAUNCH, 0.01f);
  setDef(PHYSVEH_DEF_FREE_MASS, 1.0f);
  PhysVehicle* pv = make(500.0f);
  ASSERT_NE(pv, nullptr);
  pv->maxSpeed = 1000.0f;
  // The impact's own upward bias off, to see the launch's tilt alone.
  Dvar_SetFloatByName("phys_bulletUpBias", 0.0f);
  // Falling straight down: no horizontal direction of travel.
  const float v0[3] = {0.0f, 0.0f, -300.0f};
  Phys_ObjSetLinearVelocity(S, pv->body, v0);
  PhysVeh_Launch(pv);
  EXPECT_TRUE(PhysVeh_IsFreeBody(pv));
  float v[3];
  Phys_ObjGetLinearVelocity(S, pv->body, v);
  EXPECT_GT(v[0], 1.0f);
  EXPECT_NEAR(v[1], 0.0f, 0.01f * v[0]);
  // Along world x, 4.4 degrees up.
  EXPECT_NEAR((v[2] - v0[2]) / v[0], std::tan(4.4f * 3.14159265f / 180.0f), 0.002f);
  Dvar_SetFloatByName("phys_bulletUpBias", 0.5f);
  // Making it free again changes nothing.
  const uint32_t flags = pv->flags;
  PhysVeh_MakeFreeBody(pv);
  EXPECT_EQ(pv->flags, flags);
}

TEST_F(PhysVehicleImpactTest, AMovingVehicleIsLaunchedAlongItsTravelTiltedFourPointFourDegrees) {
  setDef(PHYSVEH_DEF_LAUNCH, 0.01f);
  setDef(PHYSVEH_DEF_FREE_MASS, 1.0f);
  PhysVehicle* pv = make(500.0f);
  ASSERT_NE(pv, nullptr);
  pv->maxSpeed = 1000.0f;
  const float v0[3] = {0.0f, 300.0f, 0.0f};
  Phys_ObjSetLinearVelocity(S, pv->body, v0);
  PhysVeh_Launch(pv);
  float v[3];
  Phys_ObjGetLinearVelocity(S, pv->body, v);
  // The push adds to the travel: more along y, a lift, nothing along x.
  EXPECT_GT(v[1], 300.0f);
  EXPECT_GT(v[2], 0.0f);
  EXPECT_NEAR(v[0], 0.0f, 1.0f);
}

TEST_F(PhysVehicleImpactTest, AHeldVehicleIsNeitherLaunchedNorNotified) {
  PhysVehicle* pv = make(200.0f);
  ASSERT_NE(pv, nullptr);
  PhysVeh_Hold(pv);
  const float at[3] = {0, 0, 0};
  PhysVeh_Collide(pv, at);
  EXPECT_FALSE(PhysVeh_IsFreeBody(pv));
  EXPECT_EQ(count("veh_collision"), 0);
  PhysVeh_Release(pv);
  PhysVeh_Collide(pv, at);
  EXPECT_TRUE(PhysVeh_IsFreeBody(pv));
  EXPECT_EQ(count("veh_collision"), 1);
  // A free body is not launched again.
  PhysVeh_Collide(pv, at);
  EXPECT_EQ(count("veh_collision"), 1);
}

TEST_F(PhysVehicleImpactTest, AContactBelowTheMinimumImpulseIsSilent) {
  PhysVehicle* pv = make(200.0f);
  ASSERT_NE(pv, nullptr);
  const float at[3] = {0, 0, 0};
  const float up[3] = {0, 0, 1};
  PhysVeh_NotifyContact(pv, nullptr, at, up, 59.0f, 10.0f, 0);
  EXPECT_EQ(count("veh_contact"), 0);
  PhysVeh_NotifyContact(pv, nullptr, at, up, 60.0f, 10.0f, 0);
  EXPECT_EQ(count("veh_contact"), 1);
}

TEST_F(PhysVehicleImpactTest, AFreeBodyTakesImpulsesScaledByItsMassFactorNearItsCentre) {
  setDef(PHYSVEH_DEF_FREE_MASS, 2.0f);
  PhysVehicle* a = make(300.0f);
  PhysVehicle* b = make(600.0f);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  PhysVeh_MakeFreeBody(a);
  PhysVeh_MakeFreeBody(b);
  Phys_ObjSetLinearVelocity(S, a->body, ZERO);
  Phys_ObjSetLinearVelocity(S, b->body, ZERO);
  // The same impulse, through the mass factor and directly at the centre.
  const float j[3] = {1000.0f, 0.0f, 0.0f};
  PhysVeh_ApplyImpulseAtPoint(a, j, nullptr);
  float com[3];
  Phys_ObjGetCenterOfMass(S, b->body, com);
  Phys_ObjAddImpulse(S, b->body, com, j);
  float va[3], vb[3];
  Phys_ObjGetLinearVelocity(S, a->body, va);
  Phys_ObjGetLinearVelocity(S, b->body, vb);
  ASSERT_GT(vb[0], 0.0f);
  EXPECT_NEAR(va[0], 2.0f * vb[0], 0.01f * vb[0]);
  // The spread stays within the spin scale: the spin is small, none about
  // the push's own line, and the point lies above the centre, never below.
  float w[3];
  Phys_ObjGetAngularVelocity(S, a->body, w);
  EXPECT_LT(std::fabs(w[0]) + std::fabs(w[1]) + std::fabs(w[2]), 1.0f);
  EXPECT_NEAR(w[0], 0.0f, 1e-4f);
  EXPECT_GE(w[1], -1e-5f);
}

TEST_F(PhysVehicleImpactTest, TheWorldsContactHandlerNotifiesAndLaunchesOnlyOnSideHits) {
  PhysVehicle* pv = make(200.0f);
  ASSERT_NE(pv, nullptr);
  GameEntity* ent = G_GetEntity(static_cast<uint32_t>(pv->entnum));
  ent->vehicle = VEH_AllocVehicle();
  ent->vehicle->ent = ent;
  ent->vehicle->physVehicle = pv;
  ent->vehicle->defIndex = VEH_GetDefIndex("phys_boat");
  // The definition the record names carries the preset's mass of 100.
  const float at[3] = {0, 0, 0};
  const float up[3] = {0, 0, 1};
  const float side[3] = {1, 0, 0};
  const float impulse = 17.6f * 17.6f * 2.0f;
  VEH_PhysicsCollision(pv->body, 0, at, up, impulse, 5.0f, 0, 0);
  EXPECT_EQ(count("veh_contact"), 1);
  EXPECT_NEAR(ent->vehicle->collisionImpact, impulse / 100.0f, 1e-3f);
  EXPECT_FALSE(PhysVeh_IsFreeBody(pv));
  EXPECT_EQ(count("veh_collision"), 0);
  // Either order of the two bodies finds the vehicle.
  VEH_PhysicsCollision(0, pv->body, at, side, impulse, 5.0f, 0, 0);
  EXPECT_TRUE(PhysVeh_IsFreeBody(pv));
  EXPECT_EQ(count("veh_collision"), 1);
  EXPECT_EQ(count("veh_contact"), 2);
  ent->vehicle->ent = nullptr;
  ent->vehicle->physVehicle = nullptr;
  ent->vehicle = nullptr;
}

// A vehicle entity of the fixture's definition around a physics vehicle,
// its box 20 units about its origin.
class PhysVehicleEntityTest : public PhysVehicleImpactTest {
 protected:
  GameEntity* attach(PhysVehicle* pv, const char* defName = "phys_boat") {
    GameEntity* ent = G_GetEntity(static_cast<uint32_t>(pv->entnum));
    ent->vehicle = VEH_AllocVehicle();
    ent->vehicle->ent = ent;
    ent->vehicle->physVehicle = pv;
    ent->vehicle->defIndex = VEH_GetDefIndex(defName);
    float v[3];
    Phys_ObjGetPosition(S, pv->body, v);
    std::memcpy(ent->currentOrigin, v, sizeof(v));
    std::memcpy(ent->absMidPoint, v, sizeof(v));
    ent->absHalfSize[0] = ent->absHalfSize[1] = ent->absHalfSize[2] = 20.0f;
    attached_.push_back(ent);
    return ent;
  }
  void TearDown() override {
    for (GameEntity* ent : attached_) {
      ent->vehicle->ent = nullptr;
      ent->vehicle->physVehicle = nullptr;
      ent->vehicle = nullptr;
    }
    PhysVehicleImpactTest::TearDown();
  }
  // The preset the definitions share, with an explosion response.
  static void explosionResponse(const char* defName, float value) {
    PhysPreset* p = VEH_GetVehicleDef(VEH_GetDefIndex(defName))->phys.physPreset;
    std::memcpy(reinterpret_cast<uint8_t*>(p) + 7 * sizeof(float), &value, sizeof(value));
  }
  static float speedOf(const PhysVehicle* pv) {
    float v[3];
    Phys_ObjGetLinearVelocity(S, pv->body, v);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  }
  std::vector<GameEntity*> attached_;
};

TEST_F(PhysVehicleEntityTest, AnExplosionPushesFullyInsideTheInnerRadiusAndHalfWayOutHalfAsHard) {
  PhysVehicle* pv = make(200.0f);
  ASSERT_NE(pv, nullptr);
  GameEntity* ent = attach(pv);
  explosionResponse("phys_boat", 0.001f);
  const float* o = ent->currentOrigin;
  struct Case {
    float distance;  // from the box's side
    float share;
  };
  // Inner radius 50, outer 150: 10 units away is inside, 100 half way.
  float full = 0.0f;
  for (const Case c : {Case{10.0f, 1.0f}, Case{100.0f, 0.5f}, Case{150.0f, 0.0f}}) {
    Phys_ObjSetLinearVelocity(S, pv->body, ZERO);
    const float at[3] = {o[0] - 20.0f - c.distance, o[1], o[2]};
    Vehicle_ApplyRadiusImpulse(at, 50.0f, 150.0f, 0, 10.0f, nullptr);
    const float speed = speedOf(pv);
    if (c.share == 1.0f) {
      full = speed;
      ASSERT_GT(full, 0.0f);
      // Aimed 24 units above the origin.
      float v[3];
      Phys_ObjGetLinearVelocity(S, pv->body, v);
      EXPECT_NEAR(v[2] / v[0], 24.0f / (20.0f + c.distance), 1e-3f);
    } else {
      EXPECT_NEAR(speed, full * c.share, 1e-3f * full) << c.distance;
    }
  }
  // A held vehicle is not pushed.
  PhysVeh_Hold(pv);
  Phys_ObjSetLinearVelocity(S, pv->body, ZERO);
  const float near[3] = {o[0] - 30.0f, o[1], o[2]};
  Vehicle_ApplyRadiusImpulse(near, 50.0f, 150.0f, 0, 10.0f, nullptr);
  EXPECT_EQ(speedOf(pv), 0.0f);
  PhysVeh_Release(pv);
  explosionResponse("phys_boat", 0.0f);
}

TEST_F(PhysVehicleEntityTest, BulletsPushNothingAndExplosiveHitsPushAtTheirPoint) {
  PhysVehicle* pv = make(200.0f);
  ASSERT_NE(pv, nullptr);
  GameEntity* ent = attach(pv);
  explosionResponse("phys_boat", 0.001f);
  const float dir[3] = {0, 1, 0};
  float com[3];
  Phys_ObjGetCenterOfMass(S, pv->body, com);
  struct Case {
    int32_t mod;
    bool pushes;
  };
  for (const Case c : {Case{VEH_MOD_RIFLE_BULLET, false}, Case{VEH_MOD_CRUSH, false},
                       Case{VEH_MOD_EXPLOSIVE_BULLET, true}, Case{VEH_MOD_PROJECTILE_SPLASH, true},
                       Case{VEH_MOD_EXPLOSIVE, true}}) {
    Phys_ObjSetLinearVelocity(S, pv->body, ZERO);
    Phys_ObjSetAngularVelocity(S, pv->body, ZERO);
    VEH_ApplyDamageImpulse(ent, dir, c.mod, 50, com);
    EXPECT_EQ(speedOf(pv) > 0.0f, c.pushes) << c.mod;
  }
  // At the centre of mass: no spin. The speed is damage x response x force
  // (800) over the mass (100).
  Phys_ObjSetLinearVelocity(S, pv->body, ZERO);
  Phys_ObjSetAngularVelocity(S, pv->body, ZERO);
  VEH_ApplyDamageImpulse(ent, dir, VEH_MOD_PROJECTILE, 50, com);
  EXPECT_NEAR(speedOf(pv), 50.0f * 0.001f * 800.0f / 100.0f, 1e-3f);
  float w[3];
  Phys_ObjGetAngularVelocity(S, pv->body, w);
  EXPECT_NEAR(std::fabs(w[0]) + std::fabs(w[1]) + std::fabs(w[2]), 0.0f, 1e-4f);
  explosionResponse("phys_boat", 0.0f);
}

TEST_F(PhysVehicleEntityTest, ABoatWithBothFrontHullPointsDryGetsNoBounce) {
  PhysVehicle* pv = make(200.0f);
  ASSERT_NE(pv, nullptr);
  GameEntity* ent = attach(pv);
  Vehicle* veh = ent->vehicle;
  VehicleDef* d = VEH_GetVehicleDef(veh->defIndex);
  VEH_DefWrite<float>(d, 128, 100.0f);   // bounce strength range
  VEH_DefWrite<float>(d, 132, 100.0f);
  VEH_DefWrite<float>(d, 136, 10.0f);    // bounce scale
  VEH_DefWrite<float>(d, 140, 100.0f);   // full at 100
  veh->speed = 100.0f;
  veh->bounceStrength = 100.0f;
  veh->bounceAccum = 0.0f;
  // High above the floor: the front wheels touch nothing.
  ASSERT_TRUE(PhysVeh_FrontWheelsAirborne(pv));
  Phys_ObjSetLinearVelocity(S, pv->body, ZERO);
  VEH_BoatBounce(veh, STEP);
  EXPECT_EQ(veh->bounceAccum, 0.0f);
  EXPECT_EQ(speedOf(pv), 0.0f);
  // In the water it bounces: the accumulator grows and lifts the bow.
  pv->sim.wheels[0].contact = 1;
  VEH_BoatBounce(veh, STEP);
  EXPECT_GT(veh->bounceAccum, 0.0f);
  float v[3];
  Phys_ObjGetLinearVelocity(S, pv->body, v);
  EXPECT_GT(v[2], 0.0f);
  // Once rising, dry bows no longer stop it.
  pv->sim.wheels[0].contact = 0;
  const float before = veh->bounceAccum;
  VEH_BoatBounce(veh, STEP);
  EXPECT_GT(veh->bounceAccum, before);
  // Past the strength it ends with the bounce in mph.
  veh->bounceStrength = 0.0f;
  VEH_BoatBounce(veh, STEP);
  EXPECT_EQ(veh->bounceAccum, 0.0f);
  EXPECT_EQ(count("veh_boatbounce"), 1);
  for (size_t o : {128, 132, 136, 140}) VEH_DefWrite<float>(d, o, 0.0f);
}

}  // namespace
