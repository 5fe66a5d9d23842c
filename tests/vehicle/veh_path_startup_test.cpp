// A level whose map holds a chain of vehicle path nodes (with a notify node
// and a loop back) and a vehicle, through the engine's own start-up: the
// nodes spawn from the map's blocks and are linked when the map's entities
// exist; the vehicle's path position then follows the chain over the game
// frames of the headless server, sending "trigger" for each node it passes,
// and the next map's spawn discards the nodes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/common/test_env.h"
#include "core/error.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_messages.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"
#include "vehicle/veh_path.h"
#include "vehicle/veh_path_nodes.h"
#include "vehicle/veh_path_watch.h"
#include "vehicle/veh_public.h"
#include "veh_zone_writer.h"

namespace {

// start -> n1 -> (notify) -> n2 -> n3; 20 mph (352 units/s), lookahead 0.5.
constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"info_vehicle_node\"\n\"targetname\" \"start\"\n\"target\" \"n1\"\n"
    "\"origin\" \"0 0 16\"\n\"speed\" \"20\"\n\"lookahead\" \"0.5\"\n}\n"
    "{\n\"classname\" \"info_vehicle_node\"\n\"targetname\" \"n1\"\n\"target\" \"note\"\n\"origin\" \"200 0 16\"\n}\n"
    "{\n\"classname\" \"info_vehicle_node_notify\"\n\"targetname\" \"note\"\n\"target\" \"n2\"\n"
    "\"origin\" \"300 0 16\"\n}\n"
    "{\n\"classname\" \"Info_Vehicle_Node_Rotate\"\n\"targetname\" \"n2\"\n\"target\" \"n3\"\n"
    "\"origin\" \"400 0 16\"\n\"angles\" \"0 45 0\"\n}\n"
    "{\n\"classname\" \"info_vehicle_node\"\n\"targetname\" \"n3\"\n\"origin\" \"400 200 16\"\n\"speed\" \"20\"\n"
    "\"lookahead\" \"0.5\"\n}\n"
    "{\n\"classname\" \"info_vehicle_nodes\"\n\"targetname\" \"not_a_node\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"path_jeep\"\n\"model\" \"path_car\"\n"
    "\"origin\" \"0 0 16\"\n}\n";

// Writes and loads a zone with the two models and two vehicle definitions that the level needs.
// The map's script_vehicle block asks for "path_jeep" and "path_car" by name, so this has to run
// before the server spawns the map. Each kind of asset is also added under "defaultvehicle".
void loadVehicleZone(const std::filesystem::path& install) {
  FFZone z("path_vehicle_content");
  const char* wheels[] = {"tag_wheel_front_left", "tag_wheel_front_right", "tag_wheel_back_left",
                          "tag_wheel_back_right"};
  for (const char* name : {"path_car", "defaultvehicle"}) {
    // tag_origin goes in first, so wheel i of the list becomes bone i + 1; the offsets below count
    // on that order.
    std::vector<std::string> bones = {"tag_origin"};
    for (const char* w : wheels) bones.push_back(w);
    XModel* m = z.makeModel(name, bones, nullptr, {});
    for (int32_t i = 0; i < 4; ++i) {
      // The first two wheels are the front pair at +40 and the others sit at -40; even i is left
      // at +20 and odd i is right at -20. Wheel 3, back right, therefore gets -40 and -20.
      m->baseMat[i + 1].values[4] = i < 2 ? 40.0f : -40.0f;
      m->baseMat[i + 1].values[5] = i % 2 ? -20.0f : 20.0f;
    }
    z.addAsset(ASSET_TYPE_XMODEL, m);
  }
  for (const char* name : {"path_jeep", "defaultvehicle"}) {
    VehicleDef* v = z.make<VehicleDef>();
    v->name = z.keep(name);
    v->type = 0;
    v->health = 300;
    z.addAsset(ASSET_TYPE_VEHICLE, v);
  }
  VehTest_WriteAndLoadZone(install, z, "path_vehicle_content");
}

// The trigger observer is a lambda without captures, so it can only reach a list with static
// lifetime. The list is never cleared in run, whose last check compares all of it.
std::vector<std::pair<int32_t, int32_t>>& triggers() {
  static std::vector<std::pair<int32_t, int32_t>> list;
  return list;
}

// Returns the first entity in use of the vehicle type, which is enough because the map holds one
// script_vehicle. Null means that none spawned.
GameEntity* findVehicle() {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* e = G_GetEntity(i);
    if (e->inUse && e->eType == ET_VEHICLE) return e;
  }
  return nullptr;
}

// Looks the index up by targetname, so the link checks don't depend on the order in which the
// blocks were spawned. Returns -1 when no node has the name.
int32_t nodeNamed(const char* name) {
  for (int32_t i = 0; i < VehicleNode_Count(); ++i)
    if (!std::strcmp(ScrString_GetTextOrNull(VehicleNode_Get(i)->targetname), name)) return i;
  return -1;
}

// Holds the whole scenario in one void function, because a failed ASSERT returns from it and so
// skips the steps that build on the failed one.
void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  loadVehicleZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 1024.0f, 1024.0f);
  map.setEntityString(ENTITY_TEXT);
  TestLevelContent level;
  level.name = "sp_vehiclepath";
  level.map = &map;
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;
  // The second level has a floor and no entity string of its own, so any node still counted after
  // it spawns must come from the first level.
  TestLevelContent bare;
  bare.name = "sp_bare";
  TestMapBuilder bareMap;
  bareMap.addFloor(0.0f, -256.0f, -256.0f, 256.0f, 256.0f);
  bare.map = &bareMap;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), bare, &error)) << error;

  ShimClock_AdvanceMs(10);
  Com_Frame();
  SV_SpawnServer("sp_vehiclepath", false, 0, 0, 1);
  SV_WaitServer();

  // The five are start, n1, note, n2 and n3. The mixed-case rotate classname counts, while
  // info_vehicle_nodes doesn't.
  ASSERT_EQ(VehicleNode_Count(), 5) << "every vehicle-node classname, none of the others";
  const int32_t start = nodeNamed("start"), n1 = nodeNamed("n1"), note = nodeNamed("note"), n2 = nodeNamed("n2"),
                n3 = nodeNamed("n3");
  EXPECT_EQ(VehicleNode_Get(start)->next, n1);
  EXPECT_EQ(VehicleNode_Get(n1)->next, n2) << "the notify node left the chain";
  EXPECT_EQ(VehicleNode_Get(n1)->notify, note);
  EXPECT_EQ(VehicleNode_Get(n2)->next, n3);
  EXPECT_EQ(VehicleNode_Get(n2)->flags, VEHNODE_FLAG_ROTATE);
  // n1 has no speed key, so its speed is blended from start and n3. Both have 20 mph, or 352 units
  // per second, so the blend is 352 wherever n1 lies between them.
  EXPECT_NEAR(VehicleNode_Get(n1)->speed, 352.0f, 1e-3f);

  GameEntity* car = findVehicle();
  ASSERT_NE(car, nullptr);
  Vehicle* veh = car->vehicle;
  ASSERT_NE(veh, nullptr);
  VehiclePathPos* pos = VEH_GetPathPos(veh);
  EXPECT_EQ(pos->node, -1) << "a fresh vehicle is on no path";
  ASSERT_TRUE(VehPathPos_InitAtNode(pos, start));

  // Each game frame: one step of the path position, the notifies of what
  // it passed, and the vehicle placed where the position is.
  VehicleNode_SetTriggerObserver([](int32_t node, int32_t ent) { triggers().push_back({node, ent}); });
  int32_t frames = 0;
  int32_t lastTime = G_GetTime();
  // The pass limit makes a position that never reaches the end fail the checks below instead of
  // hanging the test.
  for (int32_t i = 0; i < 400 && !VehPathPos_AtEnd(pos); ++i) {
    ShimClock_AdvanceMs(10);
    Com_Frame();
    SV_WaitServer();
    // A pass of 10 ms doesn't have to bring a new game frame. Stepping only when the game time has
    // changed keeps it to one path step per game frame.
    if (G_GetTime() == lastTime) continue;
    lastTime = G_GetTime();
    ++frames;
    // The step overwrites the position in place, so the old state is copied first; the crossing
    // check needs both ends of the move.
    VehiclePathPos before = *pos;
    VehPathPos_Step(pos, false);
    VehPathPos_TriggerCrossed(&before, pos, car->number, -1, false, false);
    VEH_UpdateEntityPose(car, pos->origin, veh->velocity, pos->angles);
  }
  VehicleNode_SetTriggerObserver(nullptr);
  EXPECT_TRUE(VehPathPos_AtEnd(pos));
  EXPECT_LT(frames, 80) << "about 600 units at 352 units per second";
  // At 352 units per second a step of 1/20 second covers 17.6 units, and the last step may end
  // that far from n3, so the tolerance is 20.
  EXPECT_NEAR(car->currentOrigin[1], 200.0f, 20.0f);
  EXPECT_NEAR(car->currentOrigin[0], 400.0f, 20.0f);
  // start is missing because the position began on it. note is out of the chain but still fires,
  // halfway between n1 at x 200 and n2 at x 400.
  const std::vector<std::pair<int32_t, int32_t>> want = {
      {n1, car->number}, {note, car->number}, {n2, car->number}, {n3, car->number}};
  EXPECT_EQ(triggers(), want);

  SV_SpawnServer("sp_bare", false, 0, 0, 1);
  SV_WaitServer();
  EXPECT_EQ(VehicleNode_Count(), 0) << "the level's nodes went with it";
}

TEST(VehiclePathStartup, AMapsVehicleNodesLinkAndAPathPositionFollowsThem) {
  TestRunInStartedEngine(run);
}

}  // namespace
