// The vehicle entity's code fields as a running script reads and writes
// them (programs assembled from text): speeds in mph and read-only, the
// path type's switch between drive and follow, the transmission's time of
// change, the throttle only in path follow, the top speed of a vehicle
// without physics; and the precache function outside the level's start.
#include <gtest/gtest.h>

#include <cstring>

#include "builtin_call.h"
#include "game/builtins/scr_builtin_routines.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "script/scr_asm_fixture.h"
#include "database/records/db_records.h"
#include "script/scr_const_strings.h"
#include "vehicle/veh_local.h"
#include "vehicle/veh_path.h"
#include "vehicle/veh_physveh.h"
#include "vehicle/veh_script_fields.h"
#include "vehicle/veh_script_methods.h"

namespace {

// Runs small assembled functions with the vehicle entity as self and compares what they log with
// the fields of the vehicle behind it. Each function either logs fields through built-in 1 or does
// one store or call and then logs "stored", so a log of one line shows that the thread got past
// that step. The program is loaded before the vehicle fields are added, because the field names
// are resolved against the names the loaded image uses. run() clears the log first, so its result
// covers that run alone.
constexpr const char* PROGRAM = R"(
func readSpeed
  CheckArgumentCount
  LoadSelfField veh_speed
  InvokeBuiltin1 1
  PopTop
  LoadSelfField veh_pathtype
  InvokeBuiltin1 1
  PopTop
  LoadSelfField veh_transmission
  InvokeBuiltin1 1
  PopTop
  LoadSelfField veh_topspeed
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func writeSpeed
  CheckArgumentCount
  PushU8 5
  StoreSelfField veh_speed
  PushString "stored"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func follow
  CheckArgumentCount
  PushString "follow"
  StoreSelfField veh_pathtype
  PushString "stored"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func reverse
  CheckArgumentCount
  PushString "reverse"
  StoreSelfField veh_transmission
  PushString "stored"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func throttle
  CheckArgumentCount
  PushU8 2
  StoreSelfField veh_throttle
  PushString "stored"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func topspeed
  CheckArgumentCount
  PushU8 20
  StoreSelfField veh_topspeed
  PushString "stored"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func precache
  CheckArgumentCount
  PushString "nosuchvehicle"
  InvokeBuiltin1 0x1EB
  PopTop
  PushString "stored"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
)";

// The lambda given to VEH_AddScriptFields captures nothing and reaches the loaded image through
// this pointer. It refers to a fixture member and is good only while that test runs.
const ScrAsmImage* g_image;

class VehicleFieldScriptTest : public ScrAsmTest {
 protected:
  void SetUp() override {
    ScrAsmTest::SetUp();
    Scr_MakeConstStrings();
    G_InitEntities();
    // The constant strings stay until the VM's end.
    freeUnits_ = MT_GetFreeUnitCount();
    load(PROGRAM);
    g_image = &image_;
    VEH_Init();
    // Maps a field's text to the number the loaded program uses for it; a name the program never
    // mentions gives 0.
    VEH_AddScriptFields([](const char* text) -> uint32_t {
      const auto it = g_image->canonicalNames.find(text);
      return it != g_image->canonicalNames.end() ? it->second : 0u;
    });
    // The id has to match the one that the precache function in PROGRAM invokes.
    Scr_RegisterBuiltin(GScr_PrecacheVehicle, 0, 0x1EB);
    def_ = VehicleDef{};
    veh_module.defs[1] = &def_;
    ent_ = G_Spawn();
    ent_->eType = ET_VEHICLE;
    ScrString_Set(&ent_->classname, scr_const.script_vehicle);
    veh_ = VEH_GetVehicle(0);
    std::memset(static_cast<void*>(veh_), 0, sizeof(*veh_));
    veh_->ent = ent_;
    veh_->defIndex = 1;
    VehPathPos_Reset(VEH_GetPathPos(veh_));
    ent_->vehicle = veh_;
    *G_GetLevel() = LevelLocals{};
    // A recognisable time: a change of transmission is expected to be stamped with 500.
    G_GetLevel()->time = 500;
    // Precaching is allowed while this is set; the precache test clears it.
    G_GetLevel()->initializing = 1;
  }
  void TearDown() override {
    // Tests point this at a plain byte buffer, so it is cleared before VEH_Shutdown could take it
    // for a real physics vehicle.
    veh_->physVehicle = nullptr;
    veh_->ent = nullptr;
    ent_->vehicle = nullptr;
    veh_module.defs[1] = nullptr;
    VEH_Shutdown();
    Scr_FreeEntityNum(ent_->number, SCR_CLASS_ENTITY);
    G_InitEntities();
    *G_GetLevel() = LevelLocals{};
    ScrAsmTest::TearDown();
  }
  std::vector<std::string> run(const char* function) {
    log().clear();
    // Runs the function with no arguments and frees the thread number it returns, so runs do not
    // pile up threads.
    Scr_FreeThread(Scr_ExecEntThreadNum(ent_->number, SCR_CLASS_ENTITY, fn(function), 0));
    return log();
  }

  VehicleDef def_;
  GameEntity* ent_ = nullptr;
  Vehicle* veh_ = nullptr;
};

TEST_F(VehicleFieldScriptTest, SpeedReadsInMphAndRefusesWrites) {
  // 176 units per second divided by 17.6 is 10 mph.
  veh_->speed = 176.0f;
  veh_->pathType = 1;
  veh_->transmission = 1;
  const std::vector<std::string> read = run("readSpeed");
  // One entry for each field, in the order readSpeed loads them: speed, path type, transmission,
  // top speed.
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[0], "float 10");
  EXPECT_EQ(read[1], "string constrained");
  EXPECT_EQ(read[2], "string reverse");
  EXPECT_EQ(read[3], "float 0") << "no physics vehicle: no top speed";
  // The program stores 5; the field must keep 176, neither 5 nor the 88 that 5 mph would be.
  run("writeSpeed");
  EXPECT_EQ(veh_->speed, 176.0f) << "read-only";
}

TEST_F(VehicleFieldScriptTest, FollowNeedsAPhysicsVehicleAndSwitchesAPathDriveToFollowAtFullThrottle) {
  veh_->pathType = 1;
  veh_->moveMode = VEH_MODE_PATH_DRIVE;
  // The refusal leaves both the path type and the move mode as they were, so a failed store does
  // not switch half way.
  run("follow");
  EXPECT_EQ(veh_->pathType, 1u) << "refused without a physics vehicle";
  EXPECT_EQ(veh_->moveMode, VEH_MODE_PATH_DRIVE);
  // Zeroed storage of the right size and alignment; static, so it outlives the call that uses its
  // address.
  alignas(16) static uint8_t physics[sizeof(PhysVehicle)];
  veh_->physVehicle = reinterpret_cast<PhysVehicle*>(physics);
  ASSERT_EQ(run("follow").size(), 1u);
  EXPECT_EQ(veh_->pathType, 0u);
  EXPECT_EQ(veh_->moveMode, VEH_MODE_PATH_FOLLOW);
  // The throttle was 0 from the memset, so the switch itself must have written 1.
  EXPECT_EQ(veh_->throttle, 1.0f);
}

TEST_F(VehicleFieldScriptTest, TheTransmissionKeepsItsTimeWhenUnchanged) {
  veh_->transmission = 1;
  // Differs from the level's 500, so a needless new stamp would show. Storing "reverse" over
  // reverse keeps 100; the change from 0 below writes 500.
  veh_->transmissionTime = 100;
  ASSERT_EQ(run("reverse").size(), 1u);
  EXPECT_EQ(veh_->transmissionTime, 100);
  veh_->transmission = 0;
  ASSERT_EQ(run("reverse").size(), 1u);
  EXPECT_EQ(veh_->transmission, 1u);
  EXPECT_EQ(veh_->transmissionTime, 500);
}

TEST_F(VehicleFieldScriptTest, TheThrottleIsForPathFollowAndMayExceedOne) {
  alignas(16) static uint8_t physics[sizeof(PhysVehicle)];
  veh_->physVehicle = reinterpret_cast<PhysVehicle*>(physics);
  veh_->moveMode = VEH_MODE_PATH_DRIVE;
  // Refused first while driving the path, then accepted in path follow, where 2 is stored without
  // a cut to 1.
  run("throttle");
  EXPECT_EQ(veh_->throttle, 0.0f) << "refused outside path follow";
  veh_->moveMode = VEH_MODE_PATH_FOLLOW;
  ASSERT_EQ(run("throttle").size(), 1u);
  EXPECT_EQ(veh_->throttle, 2.0f);
  veh_->physVehicle = nullptr;
  // With no physics vehicle there is no top speed to set, and the throttle of 2 must come through
  // unchanged.
  run("topspeed");
  EXPECT_EQ(veh_->throttle, 2.0f);
}

TEST_F(VehicleFieldScriptTest, PrecacheIsRefusedOnceTheLevelHasSpawned) {
  G_GetLevel()->initializing = 0;
  // The direct call shows the error itself; the run through the program shows that the thread
  // continues after it.
  EXPECT_TRUE(BuiltinCall(0x1EB, {BuiltinArg::String("car")}).scriptError);
  ASSERT_EQ(run("precache").size(), 1u) << "the script goes on past the error";
}

}  // namespace
