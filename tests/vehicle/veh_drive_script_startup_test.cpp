// A level's script drives a physics car round a loop of vehicle path nodes
// through the engine's own start-up: the script puts the car on the loop's
// first node, starts it along the path at a speed it sets, and records each
// node's "trigger" in a level field as the car passes it. Over 400 game
// frames of the headless server the car passes every node in the loop's
// order and stays on the floor. The same script asks where the car would
// stand on a node without moving it, and its methods refuse a spawner;
// sent to a goal point with a jolt, the car then drives itself there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/common/test_env.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_load.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_level_content.h"
#include "test_map_builder.h"
#include "vehicle/veh_path.h"
#include "vehicle/veh_physveh.h"
#include "vehicle/veh_public.h"
#include "veh_level_start.h"
#include "veh_zone_writer.h"

namespace {

// Level fields the script writes.
constexpr uint32_t RECORD_FIELD = 4700;     // the nodes passed, as base-4 digits
constexpr uint32_t COUNT_FIELD = 4701;      // how many
constexpr uint32_t PLACEMENT_FIELD = 4702;  // [origin, angles] on the third node
constexpr uint32_t STARTED_FIELD = 4703;    // set once the drive has started
constexpr uint32_t DONE_FIELD = 4704;       // set when a method case ran to its end

// One watcher per node: on each "trigger" (the car as its argument) the
// record gains the node's digit.
std::string watcher(int32_t node) {
  return "func watch" + std::to_string(node) +
         "\n"
         "  CheckArgumentCount\n"
         "again:\n"
         "  PushString \"trigger\"\n"
         "  PushSelf\n"
         "  WaitForNotify\n"
         "  DropArguments\n"
         "  PushU8 4\n"
         "  LoadLevelField 4700\n"
         "  Mul\n"
         "  PushU8 " +
         std::to_string(node) +
         "\n"
         "  Add\n"
         "  StoreLevelField 4700\n"
         "  PushU8 1\n"
         "  LoadLevelField 4701\n"
         "  Add\n"
         "  StoreLevelField 4701\n"
         "  BranchBack @again\n";
}

std::string node(int32_t i) {
  return "  PushString \"targetname\"\n  PushString \"loop" + std::to_string(i) + "\"\n  InvokeBuiltin2 0x1E7\n";
}

// drive (self: the car): the record starts empty; the placement on loop2;
// watchers on the four nodes; onto loop0 (0x827d), along the path from
// there (0x827f) at 10 mph, 5 mph/s (0x8283).
std::string levelScript() {
  std::string s = "file maps/sp_drivepath\nfunc drive\n  CheckArgumentCount\n";
  s += "  PushZero\n  StoreLevelField 4700\n  PushZero\n  StoreLevelField 4701\n";
  s += node(2) + "  PushSelf\n  InvokeBuiltinMethod1 0x827E\n  StoreLevelField 4702\n";
  for (int32_t i = 0; i < 4; ++i) s += node(i) + "  SpawnMethodThread watch" + std::to_string(i) + " 0\n  PopTop\n";
  s += node(0) + "  PushSelf\n  InvokeBuiltinMethod1 0x827D\n  PopTop\n";
  s += node(0) + "  PushSelf\n  InvokeBuiltinMethod1 0x827F\n  PopTop\n";
  s += "  PushF32 5\n  PushF32 10\n  PushSelf\n  InvokeBuiltinMethod2 0x8283\n  PopTop\n";
  s += "  PushU8 1\n  StoreLevelField 4703\n  ReturnNothing\n";
  // speed (self: any entity): its speed (0x8286) into the started field.
  s += "func speed\n  CheckArgumentCount\n  PushSelf\n  InvokeBuiltinMethod0 0x8286\n  StoreLevelField 4703\n"
       "  ReturnNothing\n";
  // goal (self: the car): a jolt from below its origin (0x8254), the
  // client's speed value of 10 mph (0x8488), then off to (300, 0, 0) at
  // 10 mph (0x8229).
  s += "func goal\n  CheckArgumentCount\n";
  s += "  PushF32 1\n  PushVectorConstant 0 0 -100\n  PushSelf\n  InvokeBuiltinMethod2 0x8254\n  PopTop\n";
  s += "  PushF32 10\n  PushSelf\n  InvokeBuiltinMethod1 0x8488\n  PopTop\n";
  s += "  PushF32 10\n  PushVectorConstant 300 0 0\n  PushSelf\n  InvokeBuiltinMethod2 0x8229\n  PopTop\n";
  s += "  ReturnNothing\n";
  // The method cases, one function each, closing with a store into the
  // done field.
  auto method = [&](const char* name, const std::string& body) {
    s += std::string("func ") + name + "\n  CheckArgumentCount\n  PushZero\n  StoreLevelField 4704\n" + body +
         "  PushU8 1\n  StoreLevelField 4704\n  ReturnNothing\n";
  };
  method("speedOnly", "  PushF32 10\n  PushSelf\n  InvokeBuiltinMethod1 0x8283\n  PopTop\n");
  method("speedAccel", "  PushF32 50\n  PushF32 20\n  PushSelf\n  InvokeBuiltinMethod2 0x8283\n  PopTop\n");
  method("startPath", node(0) + "  PushSelf\n  InvokeBuiltinMethod1 0x827F\n  PopTop\n");
  method("nanVelocity", "  PushVectorConstant 10 nan 0\n  PushSelf\n  InvokeBuiltinMethod1 0x83B5\n  PopTop\n");
  method("infVelocity", "  PushVectorConstant inf 0 0\n  PushSelf\n  InvokeBuiltinMethod1 0x83B5\n  PopTop\n");
  method("timedMove",
         "  PushF32 0\n  PushF32 0\n  PushVectorConstant 0 0 0\n  PushVectorConstant 100 0 0\n  PushSelf\n"
         "  InvokeBuiltinMethod4 0x828D\n  PopTop\n");
  method("teleportToNode", node(1) + "  PushSelf\n  InvokeBuiltinMethod1 0x827D\n  PopTop\n");
  for (int32_t i = 0; i < 4; ++i) s += watcher(i);
  return s;
}

// The car, and a square loop of path nodes on the floor, 600 on a side.
constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"drive_physcar\"\n\"model\" \"drive_physcar\"\n"
    "\"origin\" \"0 0 40\"\n\"angles\" \"0 30 0\"\n}\n"
    "{\n\"classname\" \"info_vehicle_node\"\n\"targetname\" \"loop0\"\n\"target\" \"loop1\"\n"
    "\"origin\" \"-300 -300 0\"\n\"speed\" \"10\"\n\"lookahead\" \"0.5\"\n}\n"
    "{\n\"classname\" \"info_vehicle_node\"\n\"targetname\" \"loop1\"\n\"target\" \"loop2\"\n"
    "\"origin\" \"300 -300 0\"\n\"speed\" \"10\"\n\"lookahead\" \"0.5\"\n}\n"
    "{\n\"classname\" \"info_vehicle_node\"\n\"targetname\" \"loop2\"\n\"target\" \"loop3\"\n"
    "\"origin\" \"300 300 0\"\n\"speed\" \"10\"\n\"lookahead\" \"0.5\"\n}\n"
    "{\n\"classname\" \"info_vehicle_node\"\n\"targetname\" \"loop3\"\n\"target\" \"loop0\"\n"
    "\"origin\" \"-300 300 0\"\n\"speed\" \"10\"\n\"lookahead\" \"0.5\"\n}\n";

void loadVehicleZone(const std::filesystem::path& install) {
  FFZone z("drivecar_content");
  VehTest_AddPhysCar(z, "drive_physcar", "drive_speed");
  z.addRawFile("vehicle/drive_speed", "GRAPH_FLOAT_FILE2 0 1 1 1");
  VehTest_WriteAndLoadZone(install, z, "drivecar_content");
}

GameEntity* findVehicle() {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* e = G_GetEntity(i);
    if (e->inUse && e->eType == ET_VEHICLE) return e;
  }
  return nullptr;
}

ScrValue levelField(uint32_t field) { return Scr_EvalFieldValue(Scr_GetVarPub().levelId, field); }

int32_t levelInt(uint32_t field) {
  const ScrValue v = levelField(field);
  return v.type == VAR_INTEGER ? v.u.intValue : -1;
}

// Game frames until `count` more have run (bounded), calling `each` after each.
template <typename F>
int32_t gameFrames(int32_t count, F each) {
  int32_t frames = 0;
  int32_t lastTime = G_GetTime();
  for (int32_t i = 0; frames < count && i < 40 * count; ++i) {
    ShimClock_AdvanceMs(10);
    Com_Frame();
    SV_WaitServer();
    if (G_GetTime() == lastTime) continue;
    lastTime = G_GetTime();
    ++frames;
    each();
  }
  return frames;
}

uint32_t scriptFunction(const char* name) {
  Scr_BeginLoadScripts();
  const bool loaded = Scr_LoadScript("maps/sp_drivepath") != 0;
  const uint32_t handle = loaded ? Scr_GetFunctionHandle("maps/sp_drivepath", Scr_GetCanonicalName(name)) : 0;
  Scr_EndLoadScripts();
  return handle;
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  loadVehicleZone(install.path());
  TestMapBuilder map;
  TestLevel_DescribeMap(&map);
  map.setEntityString(ENTITY_TEXT);
  std::string error;
  ASSERT_TRUE(VehTest_StartLevel(install.path(), "sp_drivepath", map, levelScript(), &error)) << error;
  GameEntity* car = findVehicle();
  ASSERT_NE(car, nullptr);
  Vehicle* veh = car->vehicle;
  ASSERT_NE(veh, nullptr);
  PhysVehicle* pv = veh->physVehicle;
  ASSERT_NE(pv, nullptr);
  // Let it settle on its wheels where the map put it.
  ASSERT_EQ(gameFrames(40, [] {}), 40);

  // A spawner's classname is "script_vehicle" too, but its methods are refused.
  const uint32_t speed = scriptFunction("speed");
  ASSERT_NE(speed, 0u);
  car->eType = ET_VEHICLE_SPAWNER;
  Scr_FreeThread(Scr_ExecEntThread(car, speed, 0));
  car->eType = ET_VEHICLE;
  EXPECT_EQ(levelField(STARTED_FIELD).type, VAR_UNDEFINED) << "the error ended the thread before the store";

  const uint32_t drive = scriptFunction("drive");
  ASSERT_NE(drive, 0u);
  Scr_FreeThread(Scr_ExecEntThread(car, drive, 0));
  ASSERT_EQ(levelInt(STARTED_FIELD), 1) << "the drive script ran to its end";
  EXPECT_EQ(veh->moveMode, VEH_MODE_PATH_FOLLOW) << "a physics car follows its path";
  EXPECT_FLOAT_EQ(veh->throttle, 1.0f);
  EXPECT_FLOAT_EQ(veh->targetSpeed, 176.0f);
  EXPECT_NEAR(veh->origin[0], -300.0f, 0.5f) << "on the first node";
  EXPECT_NEAR(veh->origin[1], -300.0f, 0.5f);

  // The placement on the third node: where the node is, facing on to the
  // fourth, the car itself not moved by the question.
  const ScrValue placement = levelField(PLACEMENT_FIELD);
  ASSERT_EQ(placement.type, VAR_POINTER);
  const uint32_t list = placement.u.pointerValue;
  const ScrValue where = Scr_GetVariableValue(list, Scr_FindArrayVariable(list, 0));
  const ScrValue facing = Scr_GetVariableValue(list, Scr_FindArrayVariable(list, 1));
  ASSERT_EQ(where.type, VAR_VECTOR);
  ASSERT_EQ(facing.type, VAR_VECTOR);
  EXPECT_NEAR(where.u.vectorValue[0], 300.0f, 0.5f);
  EXPECT_NEAR(where.u.vectorValue[1], 300.0f, 0.5f);
  EXPECT_NEAR(std::remainder(facing.u.vectorValue[1] - 180.0f, 360.0f), 0.0f, 0.5f) << "toward the fourth node";
  Scr_RemoveRefToValue(where);
  Scr_RemoveRefToValue(facing);
  Scr_RemoveRefToValue(placement);

  float lowest = 1e9f, highest = -1e9f;
  ASSERT_EQ(gameFrames(400,
                       [&] {
                         float origin[3], angles[3], v[3];
                         PhysVeh_GetState(pv, origin, angles, v, false);
                         lowest = std::min(lowest, origin[2]);
                         highest = std::max(highest, origin[2]);
                       }),
            400);
  const int32_t count = levelInt(COUNT_FIELD);
  int32_t record = levelInt(RECORD_FIELD);
  ASSERT_GE(count, 5) << "every node passed, round the loop";
  ASSERT_LE(count, 15) << "the record holds fifteen digits";
  std::vector<int32_t> passed(static_cast<size_t>(count));
  for (int32_t k = count - 1; k >= 0; --k) {
    passed[static_cast<size_t>(k)] = record % 4;
    record /= 4;
  }
  // Two nodes passed within one frame are reported farthest first: put such
  // a pair back in the loop's order before checking it.
  for (size_t k = 1; k + 1 < passed.size(); ++k)
    if (passed[k] == (passed[k - 1] + 2) % 4 && passed[k + 1] == (passed[k - 1] + 1) % 4)
      std::swap(passed[k], passed[k + 1]);
  std::string order;
  for (const int32_t p : passed) order += char('0' + p);
  EXPECT_EQ(passed[0], 1) << "the first node ahead of the start; passed " << order;
  for (size_t k = 1; k < passed.size(); ++k)
    EXPECT_EQ(passed[k], (passed[k - 1] + 1) % 4) << "in order, at " << k << "; passed " << order;
  EXPECT_GT(lowest, -3.0f) << "never below the floor";
  EXPECT_LT(highest, 3.0f) << "never off it";
  EXPECT_EQ(veh->moveMode, VEH_MODE_PATH_FOLLOW);

  // Sent to a goal by the script, the car drives itself there.
  const uint32_t goal = scriptFunction("goal");
  ASSERT_NE(goal, 0u);
  Scr_FreeThread(Scr_ExecEntThread(car, goal, 0));
  EXPECT_EQ(veh->moveMode, VEH_MODE_GOAL);
  EXPECT_FLOAT_EQ(veh->targetSpeed, 176.0f);
  EXPECT_FLOAT_EQ(veh->pushAmount, 1.0f) << "the jolt started";
  EXPECT_FLOAT_EQ(car->vehState.speedValue, 176.0f);
  float nearest = 1e9f;
  ASSERT_EQ(gameFrames(200,
                       [&] {
                         const float dx = car->currentOrigin[0] - 300.0f, dy = car->currentOrigin[1];
                         nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy));
                       }),
            200);
  EXPECT_LT(nearest, 80.0f) << "it reached its goal";
  EXPECT_EQ(veh->moveMode, VEH_MODE_GOAL);

  // The driving methods' cases through the level's script, on the car.
  auto runMethod = [&](const char* name) {
    const uint32_t f = scriptFunction(name);
    EXPECT_NE(f, 0u) << name;
    if (f) Scr_FreeThread(Scr_ExecEntThread(car, f, 0));
    return levelInt(DONE_FIELD) == 1;
  };
  // Without an acceleration and none stored: refused, 1 mph/s kept; then
  // half of it for the deceleration.
  veh->accel = 0.0f;
  runMethod("speedOnly");
  EXPECT_FLOAT_EQ(veh->accel, 17.6f);
  EXPECT_FLOAT_EQ(veh->targetSpeed, 176.0f);
  EXPECT_TRUE(runMethod("speedOnly"));
  EXPECT_FLOAT_EQ(veh->decel, 8.8f);
  // A helicopter at 10 mph going to 20 at 50 mph/s: capped at 352.
  VehicleDef* def = VEH_GetVehicleDef(veh->defIndex);
  ASSERT_NE(def, nullptr);
  const int32_t type = def->type;
  def->type = VEH_TYPE_HELICOPTER;
  veh->speed = 176.0f;
  EXPECT_TRUE(runMethod("speedAccel"));
  def->type = type;
  EXPECT_FLOAT_EQ(veh->accel, 352.0f);
  // "follow" drives a physics car itself at full throttle; "constrained"
  // moves it along the path.
  veh->pathType = 1;
  EXPECT_TRUE(runMethod("startPath"));
  EXPECT_EQ(veh->moveMode, VEH_MODE_PATH_DRIVE);
  veh->pathType = 0;
  veh->throttle = 0.0f;
  EXPECT_TRUE(runMethod("startPath"));
  EXPECT_EQ(veh->moveMode, VEH_MODE_PATH_FOLLOW);
  EXPECT_FLOAT_EQ(veh->throttle, 1.0f);
  // A velocity that is not finite is refused before anything is stored.
  veh->moveMode = VEH_MODE_NONE;
  float before[3];
  std::memcpy(before, veh->velocity, sizeof(before));
  runMethod("nanVelocity");
  runMethod("infVelocity");
  EXPECT_EQ(std::memcmp(before, veh->velocity, sizeof(before)), 0);
  // A timed move of 100 units from 20 units a second to a stop takes 10 s;
  // from a standstill the shortest, 0.05 s.
  const float at[3] = {0, 0, 0};
  std::memcpy(veh->origin, at, sizeof(at));
  std::memcpy(car->currentOrigin, at, sizeof(at));
  veh->speed = 20.0f;
  EXPECT_TRUE(runMethod("timedMove"));
  EXPECT_NEAR(veh->timedMoveTotal, 10.0f, 1e-4f);
  veh->speed = 0.0f;
  EXPECT_TRUE(runMethod("timedMove"));
  EXPECT_NEAR(veh->timedMoveTotal, 0.05f, 1e-4f);
  // Onto a node in reverse: facing back along the node's direction (loop1
  // looks toward loop2, +y).
  veh->timedMoveTimeLeft = 0.0f;
  veh->transmission = 1;
  EXPECT_TRUE(runMethod("teleportToNode"));
  EXPECT_NEAR(std::remainder(veh->angles[1] + 90.0f, 360.0f), 0.0f, 0.5f) << "faces -y";
  veh->transmission = 0;
}

TEST(VehicleDriveScriptStartup, ALevelScriptDrivesAPhysicsCarRoundALoopOfNodesInOrder) { TestRunInStartedEngine(run); }

}  // namespace
