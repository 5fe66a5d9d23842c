// The script functions that find vehicle nodes, called by their builtin ids
// as a running script calls them: the table rows reach the vehicles' row
// installed by their start-up, and the node class's code fields come from
// the link's field registration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "builtin_call.h"
#include "game/ai/sentient.h"
#include "game/builtins/g_eye_point.h"
#include "game/builtins/g_vehicle_builtins.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_scr_classes.h"
#include "game/g_entity.h"
#include "game/g_spawn.h"
#include "script/scr_const_strings.h"
#include "scr_vm_test.h"
#include "vehicle/veh_path_nodes.h"
#include "vehicle/veh_public.h"

namespace {

constexpr uint32_t GET_VEHICLE_NODE = 0x1e7;
constexpr uint32_t GET_VEHICLE_NODE_ARRAY = 0x1e8;
constexpr uint32_t GET_ALL_VEHICLE_NODES = 0x1e9;

// Sets up three linked nodes on which the expected numbers rest: a is 0, b is 1 and c is 2, in
// spawn order. Nodes a and c share the script_noteworthy value x, while b has none, so one fixture
// offers a unique match, a double match and a node to be skipped.
class VehicleNodeBuiltinTest : public ScrVmTest {
 protected:
  void SetUp() override {
    ScrVmTest::SetUp();
    Scr_MakeConstStrings();
    G_InitEntities();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_AllocClassArrays(c);
    VEH_Init();
    GScr_RegisterMainFunctions();
    GScr_SetupEntityClasses();
    // Restarts the numbering so that the first node spawned below is 0.
    VehicleNode_ResetCount();
    node("a", "x", "info_vehicle_node");
    node("b", "", "info_vehicle_node_rotate");
    node("c", "x", "info_vehicle_node");
    // Comes after the last spawn, when the whole set of nodes exists.
    VehicleNode_LinkAll();
  }
  void TearDown() override {
    // Nodes go first, while the vehicle module and the script system they were set up with are
    // still up; the base class is torn down last.
    VehicleNode_FreeAll();
    Scr_ClearBuiltins();
    VEH_Shutdown();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_FreeClassArrays(c);
    G_InitEntities();
    ScrVmTest::TearDown();
  }

  // Spawns a node from key and value pairs, the form the node spawner takes. The vars live on the
  // stack for just this one call.
  static void node(const char* name, const char* noteworthy, const char* classname) {
    SpawnVars vars{};
    auto add = [&](const std::string& k, const std::string& v) {
      SpawnVar& var = vars.vars[vars.count++];
      var.key = ScrString_InternLowercase(k.c_str(), 0);
      // The value is a pointer into the text buffer of vars itself, so vars must stay where it is
      // until the spawn has read it.
      var.value = vars.text + vars.textUsed;
      std::memcpy(vars.text + vars.textUsed, v.c_str(), v.size() + 1);
      // Counts the terminator as well: "0 0 0" takes 6 bytes, and the next value starts behind it.
      vars.textUsed += int32_t(v.size() + 1);
    };
    add("classname", classname);
    add("targetname", name);
    add("origin", "0 0 0");
    // An empty argument leaves the key out altogether instead of storing an empty value.
    if (*noteworthy) add("script_noteworthy", noteworthy);
    VehicleNode_SpawnFromVars(&vars);
    G_ClearSpawnVars(&vars);
  }
  // Takes the numbers in the order of the returned array, so comparing two vectors checks order as
  // well as membership.
  static std::vector<uint32_t> nodesOf(const BuiltinResult& r) {
    std::vector<uint32_t> out;
    for (const BuiltinResult& e : r.elements) out.push_back(e.entnum);
    return out;
  }
};

TEST_F(VehicleNodeBuiltinTest, OneNodeByTheValueOfAStringField) {
  struct Case {
    const char* value;
    const char* key;
    bool error;
    bool found;
    // Read only when found is set; the 0 in the other rows is no node number.
    uint32_t node;
  };
  const Case cases[] = {
      {"b", "targetname", false, true, 1},
      {"c", "targetname", false, true, 2},
      {"nobody", "targetname", false, false, 0},
      {"x", "script_noteworthy", true, false, 0},  // two nodes hold it
      {"b", "no_such_field", false, false, 0},     // an unknown key finds nothing
      {"1", "speed", true, false, 0},              // not a string field
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + c.key);
    const BuiltinResult r = BuiltinCall(GET_VEHICLE_NODE, {BuiltinArg::String(c.value), BuiltinArg::String(c.key)});
    EXPECT_EQ(r.scriptError, c.error);
    // A raised error leaves no return value to look at.
    if (c.error) continue;
    EXPECT_EQ(r.stackFault, "");
    // No match is an ordinary answer, undefined, whereas two matches raise an error because a
    // single node was asked for.
    if (!c.found) {
      EXPECT_EQ(r.type, VAR_UNDEFINED);
      continue;
    }
    ASSERT_EQ(r.type, VAR_POINTER);
    EXPECT_EQ(r.objectType, VAR_ENTITY);
    EXPECT_EQ(r.entnum, c.node);
  }
}

TEST_F(VehicleNodeBuiltinTest, ArraysOfMatchesAndOfEveryNodeInIndexOrder) {
  BuiltinResult r = BuiltinCall(GET_VEHICLE_NODE_ARRAY, {BuiltinArg::String("x"), BuiltinArg::String("script_noteworthy")});
  ASSERT_FALSE(r.scriptError);
  EXPECT_EQ(nodesOf(r), (std::vector<uint32_t>{0, 2}));
  r = BuiltinCall(GET_VEHICLE_NODE_ARRAY, {BuiltinArg::String("y"), BuiltinArg::String("script_noteworthy")});
  ASSERT_FALSE(r.scriptError);
  // The type tells an empty array from undefined, which the lookup of one node returns when
  // nothing matches.
  EXPECT_EQ(r.type, VAR_POINTER);
  EXPECT_TRUE(r.elements.empty()) << "no match: an empty array";
  r = BuiltinCall(GET_VEHICLE_NODE_ARRAY, {BuiltinArg::String("x"), BuiltinArg::String("origin")});
  EXPECT_TRUE(r.scriptError) << "a vector field";
  r = BuiltinCall(GET_ALL_VEHICLE_NODES);
  ASSERT_FALSE(r.scriptError);
  EXPECT_EQ(nodesOf(r), (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(VehicleNodeBuiltinTest, WithoutTheVehiclesRowTheRowsAreNotBuilt) {
  // Takes away the row put in by start-up. The next SetUp runs VEH_Init again, so the removal
  // stays within this test.
  GScr_SetVehicleBuiltins(nullptr);
  // The three ids get the same two arguments, though the last one needs none when its row is
  // there.
  for (uint32_t id : {GET_VEHICLE_NODE, GET_VEHICLE_NODE_ARRAY, GET_ALL_VEHICLE_NODES}) {
    const BuiltinResult r = BuiltinCall(id, {BuiltinArg::String("b"), BuiltinArg::String("targetname")});
    EXPECT_TRUE(r.scriptError) << std::hex << id;
  }
}

// The eye point the vehicle nodes' and the actors' aim services share: a
// sentient's eye above its origin, a plain entity's own origin.
TEST_F(VehicleNodeBuiltinTest, TheEyePointOfASentientAndOfAPlainEntity) {
  Sentient_InitGame();
  // Has no sentient, so the lookup falls through to the entity's own origin.
  GameEntity* plain = G_Spawn();
  const float at[3] = {10, 20, 30};
  std::memcpy(plain->currentOrigin, at, sizeof(at));
  float eye[3];
  G_GetEyePoint(plain, eye);
  EXPECT_EQ(eye[0], 10.0f);
  EXPECT_EQ(eye[2], 30.0f) << "no sentient, no eye tag: the origin";
  GameEntity* watcher = G_Spawn();
  std::memcpy(watcher->currentOrigin, at, sizeof(at));
  Sentient* s = Sentient_Alloc(0);
  // Stops the test here, since the next lines use the pointer.
  ASSERT_NE(s, nullptr);
  Sentient_Init(s, watcher, TEAM_AXIS);
  // The eye lookup starts from the entity, so this pointer is what turns watcher into a sentient
  // for it.
  watcher->sentient = s;
  G_GetEyePoint(watcher, eye);
  float origin[3];
  Sentient_GetOrigin(s, origin);
  EXPECT_EQ(eye[0], origin[0]);
  // Measured from the origin the sentient reports, not from the numbers above, so the check covers
  // just the offset.
  EXPECT_EQ(eye[2], origin[2] + 64.0f) << "a sentient without a view: 64 above its origin";
  // Unhooked before the teardown initialises the entities again.
  watcher->sentient = nullptr;
}

}  // namespace
